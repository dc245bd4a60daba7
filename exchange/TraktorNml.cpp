// The Traktor NML reader: COLLECTION entries (location, info, tempo, key,
// CUE_V2 cues, loops and grid markers) and the PLAYLISTS node tree.
#include <string>
#include <unordered_map>
#include <vector>

#include "exchange/CollectionParts.h"
#include "exchange/CollectionReading.h"
#include "exchange/CollectionXml.h"
#include "exchange/XmlReader.h"

namespace zonda {

namespace {

enum class TPart { Root, Collection, Entry, Playlists, Node, Subnodes, Playlist, ListEntry, Other };

// MUSICAL_KEY VALUE: 0..11 the major keys from C, 12..23 the minor keys from C.
const char* MusicalKeyName(long long value) {
  static const char* const kKeys[24] = {"C",  "Db",  "D",  "Eb",  "E",  "F",  "F#",  "G",  "Ab",  "A",  "Bb",  "B",
                                        "Cm", "C#m", "Dm", "Ebm", "Em", "Fm", "F#m", "Gm", "G#m", "Am", "Bbm", "Bm"};
  return value >= 0 && value < 24 ? kKeys[value] : "";
}

bool IsDriveLetter(const std::string& volume) {
  return volume.size() == 2 && ((volume[0] >= 'A' && volume[0] <= 'Z') || (volume[0] >= 'a' && volume[0] <= 'z')) &&
         volume[1] == ':';
}

class TNmlReader {
 public:
  // The $ROOT folder stands for the top level.
  TNmlReader(std::string_view bytes, TImportedLibrary& library)
      : xml_(bytes), lib_(library), tree_(xml_, library, "$ROOT") {}

  bool Read(std::string& error) {
    return WalkElements(xml_, error, [this] { return Start(); }, [this] { return End(); });
  }

 private:
  TPart Parent() const { return parts_.empty() ? TPart::Other : parts_.back(); }

  bool Start() {
    const std::string& name = xml_.Name();
    TPart part = TPart::Other;
    if (parts_.empty()) {
      if (name != "NML") return xml_.Fail("not a Traktor collection: the root is <" + name + ">"), false;
      part = TPart::Root;
    } else if (Parent() == TPart::Root && name == "COLLECTION") {
      part = TPart::Collection;
    } else if (Parent() == TPart::Root && name == "PLAYLISTS") {
      part = TPart::Playlists;
    } else if (Parent() == TPart::Collection && name == "ENTRY") {
      StartEntry();
      part = TPart::Entry;
    } else if (Parent() == TPart::Entry) {
      EntryChild(name);
    } else if ((Parent() == TPart::Playlists || Parent() == TPart::Subnodes) && name == "NODE") {
      if (!StartNode()) return false;
      part = TPart::Node;
    } else if (Parent() == TPart::Node && name == "SUBNODES") {
      part = TPart::Subnodes;
    } else if (Parent() == TPart::Node && name == "PLAYLIST") {
      part = TPart::Playlist;
    } else if (Parent() == TPart::Playlist && name == "ENTRY") {
      part = TPart::ListEntry;
    } else if (Parent() == TPart::ListEntry && name == "PRIMARYKEY") {
      if (!PlaylistEntry()) return false;
    }
    parts_.push_back(part);
    return true;
  }

  bool End() {
    if (parts_.empty()) return true;
    const TPart part = parts_.back();
    parts_.pop_back();
    if (part == TPart::Entry) return EndEntry();
    if (part == TPart::Node) tree_.Close();
    return true;
  }

  void StartEntry() {
    entry_ = TImportedTrack{};
    entryLine_ = xml_.Line();
    volume_.clear();
    dir_.clear();
    file_.clear();
    musicalKey_ = -1;
    firstGrid_ = -1.0;
    entry_.Title = xml_.Attribute("TITLE");
    entry_.Artist = xml_.Attribute("ARTIST");
  }

  void EntryChild(const std::string& name) {
    double v = 0.0;
    if (name == "LOCATION") {
      volume_ = xml_.Attribute("VOLUME");
      dir_ = xml_.Attribute("DIR");
      file_ = xml_.Attribute("FILE");
    } else if (name == "ALBUM") {
      entry_.Album = xml_.Attribute("TITLE");
    } else if (name == "INFO") {
      entry_.Genre = xml_.Attribute("GENRE");
      if (!xml_.Attribute("KEY").empty()) entry_.Key = xml_.Attribute("KEY");
      if ((ParseNumber(xml_.Attribute("PLAYTIME_FLOAT"), v) || ParseNumber(xml_.Attribute("PLAYTIME"), v)) && v > 0.0) {
        entry_.DurationSeconds = v;
      }
    } else if (name == "TEMPO") {
      if (ParseNumber(xml_.Attribute("BPM"), v) && v > 0.0 && v < 1000.0) entry_.BPM = v;
    } else if (name == "MUSICAL_KEY") {
      if (!ParseWholeNumber(xml_.Attribute("VALUE"), musicalKey_)) musicalKey_ = -1;
    } else if (name == "CUE_V2") {
      Cue();
    }
  }

  void Cue() {
    const int line = xml_.Line();
    double startMs = 0.0;
    double lenMs = 0.0;
    long long type = 0;
    long long hotcue = -1;
    if (!ParseNumber(xml_.Attribute("START"), startMs)) {
      AddImportWarning(lib_, line, "a cue without a valid START skipped");
      return;
    }
    if (!ParseWholeNumber(xml_.Attribute("TYPE"), type)) type = 0;
    if (!ParseNumber(xml_.Attribute("LEN"), lenMs) || lenMs < 0.0) lenMs = 0.0;
    if (xml_.HasAttribute("HOTCUE") &&
        (!ParseWholeNumber(xml_.Attribute("HOTCUE"), hotcue) || hotcue < -1 || hotcue > 1000)) {
      hotcue = -1;
    }
    const double start = startMs / 1000.0;
    if (type == 4 && (firstGrid_ < 0.0 || start < gridStart_)) {
      firstGrid_ = 0.0;
      gridStart_ = start;
      if (hotcue < 0) return;  // a grid marker only
    }
    if (start < 0.0) {
      AddImportWarning(lib_, line, "a cue before the start of the track skipped");
      return;
    }
    if (entry_.Cues.size() >= kMaxImportedCuesPerTrack) {
      AddImportWarning(lib_, line, "more than " + std::to_string(kMaxImportedCuesPerTrack) + " cues; the rest skipped");
      return;
    }
    TImportedCue c;
    c.Name = xml_.Attribute("NAME");
    if (c.Name == "n.n.") c.Name.clear();  // Traktor's name for an unnamed cue
    c.StartSeconds = start;
    c.Slot = static_cast<int32_t>(hotcue);
    if (type == 5 && lenMs > 0.0) {
      c.Kind = TImportedCueKind::Loop;
      c.EndSeconds = (startMs + lenMs) / 1000.0;
    } else {
      c.Kind = hotcue >= 0 ? TImportedCueKind::HotCue : TImportedCueKind::Cue;
    }
    entry_.Cues.push_back(std::move(c));
  }

  bool EndEntry() {
    if (entry_.Key.empty()) entry_.Key = MusicalKeyName(musicalKey_);
    if (firstGrid_ >= 0.0) entry_.FirstBeatSeconds = FirstBeatAtOrAfterZero(gridStart_, entry_.BPM);
    // DIR "/:Users/:dj/:Music/:" is the folder "/Users/dj/Music/".
    std::string dir;
    for (size_t i = 0; i < dir_.size(); ++i) {
      if (dir_[i] == '/' && i + 1 < dir_.size() && dir_[i + 1] == ':') {
        dir += '/';
        ++i;
      } else {
        dir += dir_[i];
      }
    }
    if (file_.empty() || file_.find_first_of(std::string_view("/\0", 2)) != std::string::npos || dir.empty() ||
        dir[0] != '/') {
      AddImportWarning(lib_, entryLine_, "entry \"" + entry_.Title + "\" skipped: no usable LOCATION");
      return true;
    }
    if (lib_.Tracks.size() >= kMaxImportedTracks) {
      return xml_.Fail("more than " + std::to_string(kMaxImportedTracks) + " tracks"), false;
    }
    if (dir.back() != '/') dir += '/';
    entry_.Path = (IsDriveLetter(volume_) ? volume_ : std::string()) + dir + file_;
    // Playlists name a track by VOLUME, DIR and FILE joined as they are written.
    entry_.SourceId = volume_ + dir_ + file_;
    const size_t index = lib_.Tracks.size();
    if (!byKey_.emplace(entry_.SourceId, index).second) {
      AddImportWarning(lib_, entryLine_, "\"" + entry_.SourceId + "\" listed twice; playlists use the first");
    }
    lib_.Tracks.push_back(std::move(entry_));
    entry_ = TImportedTrack{};
    return true;
  }

  // Smart lists and unknown node types hold no entries to take: they are left out.
  bool StartNode() {
    const std::string& type = xml_.Attribute("TYPE");
    return tree_.Open(xml_.Attribute("NAME"), type == "FOLDER", type == "FOLDER" || type == "PLAYLIST") != nullptr;
  }

  bool PlaylistEntry() {
    const TPlaylistTree::TNode* n = tree_.Taking();
    if (n == nullptr || xml_.Attribute("TYPE") != "TRACK") return true;
    const std::string& key = xml_.Attribute("KEY");
    const auto it = byKey_.find(key);
    if (it == byKey_.end()) {
      AddImportWarning(lib_, xml_.Line(), "playlist \"" + n->List.Name + "\": \"" + key + "\" is not in the collection");
      return true;
    }
    return tree_.Add(it->second);
  }

  TXmlReader xml_;
  TImportedLibrary& lib_;
  std::vector<TPart> parts_;
  TPlaylistTree tree_;
  std::unordered_map<std::string, size_t> byKey_;
  TImportedTrack entry_;
  int entryLine_ = 0;
  std::string volume_, dir_, file_;
  long long musicalKey_ = -1;
  double firstGrid_ = -1.0;  // >= 0 once a grid marker was seen
  double gridStart_ = 0.0;
};

}  // namespace

bool ReadTraktorNml(std::string_view bytes, TImportedLibrary& library, std::string& error) {
  return ReadIntoFreshLibrary(library, TLibrarySource::Traktor, library.FileName,
                              [&] { return TNmlReader(bytes, library).Read(error); });
}

}  // namespace zonda
