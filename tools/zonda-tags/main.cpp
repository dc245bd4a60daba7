// zonda-tags [--notation musical|wheel] FILE...
// zonda-tags [--notation musical|wheel] --set NAME=VALUE [--set NAME=VALUE ...] FILE
//
// Without --set: prints, for each file, the thirteen fields the song lists
// read (ReadTagFields), one "name=value" line each in the order artist,
// title, vendor, link, language, rightsnotice, encoder, composer, track, year,
// album, comment, genre, then the musical key ("key=Am"), with a blank line
// between files.
//
// With --set: writes the named fields (title, artist, album, track, year,
// genre, comment, key) into one MP3 or Ogg Vorbis file through the tag
// editor's save path, keeping everything else in the file; the key alone
// also into FLAC and the other formats TagLib writes. An empty VALUE removes
// the field. A key is read in either notation ("Am", "8A", "D#m") and both
// written and printed in the one --notation names (musical by default; a
// tag's key that does not read as a key is printed as it is). Exit 0 on
// success; 1 when a file cannot be read or written; 2 for wrong usage.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/KeyDisplay.h"
#include "lists/tags/TagEdit.h"
#include "lists/tags/TagFields.h"

namespace {

constexpr const char* kUsage =
    "usage: zonda-tags [--notation musical|wheel] FILE...\n"
    "       zonda-tags [--notation musical|wheel] --set NAME=VALUE [--set NAME=VALUE ...] FILE\n"
    "NAME: title, artist, album, track, year, genre, comment, key\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

zonda::TKeyNotation notation = zonda::TKeyNotation::Musical;

// A key in the notation; a text that is not a key stays as it is.
std::string KeyInNotation(const std::string& text) {
  const int key = zonda::ParseKey(text);
  return key == zonda::kNoKey ? text : zonda::KeyText(key, notation);
}

void Print(const zonda::TTagFields& f) {
  const std::pair<const char*, const std::string*> lines[] = {
      {"artist", &f.Artist},     {"title", &f.Title},       {"vendor", &f.Vendor},     {"link", &f.Link},
      {"language", &f.Language}, {"rightsnotice", &f.RightsNotice}, {"encoder", &f.Encoder},
      {"composer", &f.Composer}, {"track", &f.Track},       {"year", &f.Year},         {"album", &f.Album},
      {"comment", &f.Comment},   {"genre", &f.Genre}};
  for (const auto& [name, value] : lines) std::printf("%s=%s\n", name, value->c_str());
  std::printf("key=%s\n", KeyInNotation(f.Key).c_str());
}

// Puts one NAME=VALUE into the edit; false for an unknown name.
bool AddEdit(zonda::TTagEdit& edit, const std::string& assignment) {
  const std::size_t eq = assignment.find('=');
  if (eq == std::string::npos) return false;
  const std::string name = assignment.substr(0, eq);
  const std::string value = assignment.substr(eq + 1);
  if (name == "key") {
    // Kept as given until the notation is known (it may follow).
    if (!value.empty() && zonda::ParseKey(value) == zonda::kNoKey) return false;
    edit.Key = value;
    return true;
  }
  std::optional<std::string>* field = name == "title"     ? &edit.Title
                                      : name == "artist"  ? &edit.Artist
                                      : name == "album"   ? &edit.Album
                                      : name == "track"   ? &edit.Track
                                      : name == "year"    ? &edit.Year
                                      : name == "genre"   ? &edit.Genre
                                      : name == "comment" ? &edit.Comment
                                                          : nullptr;
  if (!field) return false;
  *field = value;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  zonda::TTagEdit edit;
  bool setting = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      std::printf(
          "\nWithout --set: prints the tag fields the song lists read, one name=value\n"
          "line each, a blank line between files. With --set: writes the named\n"
          "fields into one MP3 or Ogg Vorbis file (the key also into FLAC and the\n"
          "other formats TagLib writes); an empty VALUE removes the field. --notation\n"
          "names keys as musical (Am, F#) or wheel (8A, 2B) names, for --set and printing.\n"
          "Exit status 0 on success, 1 when a file cannot be read or written, 2 for\n"
          "wrong usage.\n");
      return 0;
    } else if (std::strcmp(argv[i], "--notation") == 0) {
      if (i + 1 >= argc) return Usage();
      const std::string n = argv[++i];
      if (n == "musical") {
        notation = zonda::TKeyNotation::Musical;
      } else if (n == "wheel") {
        notation = zonda::TKeyNotation::Wheel;
      } else {
        return Usage();
      }
    } else if (std::strcmp(argv[i], "--set") == 0) {
      if (i + 1 >= argc || !AddEdit(edit, argv[++i])) return Usage();
      setting = true;
    } else if (std::strncmp(argv[i], "--set=", 6) == 0) {
      if (!AddEdit(edit, argv[i] + 6)) return Usage();
      setting = true;
    } else {
      files.emplace_back(argv[i]);
    }
  }
  if (files.empty() || (setting && files.size() != 1)) return Usage();

  if (setting) {
    if (edit.Key && !edit.Key->empty()) edit.Key = KeyInNotation(*edit.Key);
    const bool keyOnly = !edit.Title && !edit.Artist && !edit.Album && !edit.Track && !edit.Year && !edit.Genre &&
                         !edit.Comment;
    if (!zonda::IsEditableTagFile(files[0]) && !keyOnly) {
      std::fprintf(stderr, "zonda-tags: %s: only the key can be written here (other fields: MP3 and Ogg Vorbis)\n",
                   files[0].c_str());
      return 1;
    }
    if (!zonda::SaveTagEdit(files[0], edit)) {
      std::fprintf(stderr, "zonda-tags: cannot save the tag of %s\n", files[0].c_str());
      return 1;
    }
    return 0;
  }
  int status = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i > 0) std::printf("\n");
    std::FILE* probe = std::fopen(files[i].c_str(), "rb");
    if (!probe) {
      std::fprintf(stderr, "zonda-tags: cannot open %s\n", files[i].c_str());
      status = 1;
    } else {
      std::fclose(probe);
    }
    Print(zonda::ReadTagFields(files[i]));
  }
  return status;
}
