// The iTunes / Music library XML reader: a property list whose Tracks dict
// holds one dict per track and whose Playlists array holds the playlists and
// folders (children name their folder by Parent Persistent ID).
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "exchange/CollectionParts.h"
#include "exchange/CollectionReading.h"
#include "exchange/CollectionXml.h"
#include "exchange/XmlReader.h"

namespace zonda {

namespace {

// One property-list value; dicts keep their keys beside their items.
struct TPlistValue {
  enum class TKind { String, Integer, Real, True, False, Date, Data, Dict, Array };
  TKind Kind = TKind::String;
  std::string Text;
  std::vector<std::string> Keys;   // dicts
  std::vector<TPlistValue> Items;  // dict values and array items

  const TPlistValue* Find(std::string_view key) const {
    if (Kind != TKind::Dict) return nullptr;
    for (size_t i = 0; i < Keys.size(); ++i) {
      if (Keys[i] == key) return &Items[i];
    }
    return nullptr;
  }
  std::string String(std::string_view key) const {
    const TPlistValue* v = Find(key);
    return v != nullptr && v->Kind == TKind::String ? v->Text : std::string();
  }
  bool Number(std::string_view key, double& out) const {
    const TPlistValue* v = Find(key);
    return v != nullptr && (v->Kind == TKind::Integer || v->Kind == TKind::Real) && ParseNumber(v->Text, out);
  }
  bool IsTrue(std::string_view key) const {
    const TPlistValue* v = Find(key);
    return v != nullptr && v->Kind == TKind::True;
  }
  bool Has(std::string_view key) const { return Find(key) != nullptr; }
};

// A playlist as the file lists it, before folders are put together.
struct TFlatPlaylist {
  TImportedPlaylist List;
  std::string Id, ParentId;
  int Line = 0;
  std::vector<size_t> Children;  // indices into the flat list
  bool Placed = false;
};

class TITunesReader {
 public:
  TITunesReader(std::string_view bytes, TImportedLibrary& library) : xml_(bytes), lib_(library) {}

  bool Read(std::string& error) {
    if (!ReadDocument()) {
      error = xml_.Error();
      return false;
    }
    AssemblePlaylists();
    return true;
  }

 private:
  // The next start or end tag; whitespace between them is skipped.
  bool NextTag(TXmlReader::TToken& t) {
    for (;;) {
      t = xml_.Next();
      if (t == TXmlReader::TToken::Error) return false;
      if (t == TXmlReader::TToken::End) return xml_.Fail("the document ends early"), false;
      if (t != TXmlReader::TToken::Text) return true;
      if (xml_.Text().find_first_not_of(" \t\r\n") != std::string::npos)
        return xml_.Fail("text where a value belongs"), false;
    }
  }

  // Reads the dict's next key; false at the dict's end (ended) or on an error.
  bool NextKey(std::string& key, bool& ended) {
    ended = false;
    TXmlReader::TToken t;
    if (!NextTag(t)) return false;
    if (t == TXmlReader::TToken::EndElement) {
      ended = true;
      return false;
    }
    if (xml_.Name() != "key") return xml_.Fail("<" + xml_.Name() + "> where a <key> belongs"), false;
    if (!xml_.ReadElementText(key)) return false;
    if (!NextTag(t)) return false;
    if (t != TXmlReader::TToken::StartElement) return xml_.Fail("a <key> without a value"), false;
    return true;
  }

  // The value whose start tag is current, up to its end tag.
  bool ParseValue(TPlistValue& v) {
    using K = TPlistValue::TKind;
    const std::string name = xml_.Name();
    if (name == "dict" || name == "array") {
      v.Kind = name == "dict" ? K::Dict : K::Array;
      for (;;) {
        if (name == "dict") {
          std::string key;
          bool ended = false;
          if (!NextKey(key, ended)) return ended;
          v.Keys.push_back(std::move(key));
        } else {
          TXmlReader::TToken t;
          if (!NextTag(t)) return false;
          if (t == TXmlReader::TToken::EndElement) return true;
        }
        v.Items.emplace_back();
        if (!ParseValue(v.Items.back())) return false;
      }
    }
    if (name == "true" || name == "false") {
      v.Kind = name == "true" ? K::True : K::False;
      return xml_.SkipElement();
    }
    if (name == "string") {
      v.Kind = K::String;
    } else if (name == "integer") {
      v.Kind = K::Integer;
    } else if (name == "real") {
      v.Kind = K::Real;
    } else if (name == "date") {
      v.Kind = K::Date;
    } else if (name == "data") {
      v.Kind = K::Data;
    } else {
      return xml_.Fail("<" + name + "> is not a property-list value"), false;
    }
    return xml_.ReadElementText(v.Text);
  }

  bool ReadDocument() {
    TXmlReader::TToken t;
    if (!NextTag(t)) return false;
    if (xml_.Name() != "plist") return xml_.Fail("not an iTunes library: the root is <" + xml_.Name() + ">"), false;
    if (!NextTag(t)) return false;
    if (t != TXmlReader::TToken::StartElement || xml_.Name() != "dict") {
      return xml_.Fail("not an iTunes library: no dict in the plist"), false;
    }
    for (;;) {
      std::string key;
      bool ended = false;
      if (!NextKey(key, ended)) {
        if (!ended) return false;
        break;
      }
      bool ok = false;
      if (key == "Tracks" && xml_.Name() == "dict") {
        ok = ReadTracks();
      } else if (key == "Playlists" && xml_.Name() == "array") {
        ok = ReadPlaylists();
      } else {
        ok = xml_.SkipElement();
      }
      if (!ok) return false;
    }
    // </plist>, then the end of the document.
    if (!NextTag(t)) return false;
    if (t == TXmlReader::TToken::StartElement) return xml_.Fail("more than one value in the plist"), false;
    for (;;) {
      t = xml_.Next();
      if (t == TXmlReader::TToken::End) return true;
      if (t == TXmlReader::TToken::Error) return false;
      if (t == TXmlReader::TToken::StartElement) return xml_.Fail("more than one value in the plist"), false;
    }
  }

  bool ReadTracks() {
    for (;;) {
      std::string id;
      bool ended = false;
      if (!NextKey(id, ended)) return ended;
      const int line = xml_.Line();
      TPlistValue v;
      if (!ParseValue(v)) return false;
      if (v.Kind != TPlistValue::TKind::Dict) continue;
      TImportedTrack t;
      t.SourceId = id;
      const std::string location = v.String("Location");
      if (!FileUrlToPath(location, t.Path)) {
        const std::string name = v.String("Name");
        AddImportWarning(lib_, line,
                         "track \"" + name + "\" skipped: " + (location.empty() ? "no file" : "not a local file"));
        continue;
      }
      if (lib_.Tracks.size() >= kMaxImportedTracks) {
        return xml_.Fail("more than " + std::to_string(kMaxImportedTracks) + " tracks"), false;
      }
      t.Title = v.String("Name");
      t.Artist = v.String("Artist");
      t.Album = v.String("Album");
      t.Genre = v.String("Genre");
      double n = 0.0;
      if (v.Number("Total Time", n) && n > 0.0) t.DurationSeconds = n / 1000.0;
      if (v.Number("BPM", n) && n > 0.0 && n < 1000.0) t.BPM = n;
      if (!byId_.emplace(id, lib_.Tracks.size()).second) {
        AddImportWarning(lib_, line, "Track ID " + id + " given twice; playlists use the first");
      }
      lib_.Tracks.push_back(std::move(t));
    }
  }

  bool ReadPlaylists() {
    for (;;) {
      TXmlReader::TToken t;
      if (!NextTag(t)) return false;
      if (t == TXmlReader::TToken::EndElement) return true;
      const int line = xml_.Line();
      TPlistValue v;
      if (!ParseValue(v)) return false;
      if (v.Kind != TPlistValue::TKind::Dict) continue;
      // The lists the program keeps itself: the whole library, Music, Movies, Podcasts ...
      if (v.IsTrue("Master") || v.Has("Distinguished Kind") || v.IsTrue("Music") || v.IsTrue("Movies") ||
          v.IsTrue("TV Shows") || v.IsTrue("Podcasts") || v.IsTrue("Audiobooks") || v.IsTrue("Purchased Music")) {
        continue;
      }
      if (flat_.size() >= kMaxImportedPlaylists) {
        return xml_.Fail("more than " + std::to_string(kMaxImportedPlaylists) + " playlists and folders"), false;
      }
      TFlatPlaylist p;
      p.Line = line;
      p.List.Name = v.String("Name");
      p.List.IsFolder = v.IsTrue("Folder");
      p.Id = v.String("Playlist Persistent ID");
      p.ParentId = v.String("Parent Persistent ID");
      const TPlistValue* items = v.Find("Playlist Items");
      if (!p.List.IsFolder && items != nullptr && items->Kind == TPlistValue::TKind::Array) {
        for (const TPlistValue& item : items->Items) {
          double idNumber = 0.0;
          if (!item.Number("Track ID", idNumber)) continue;
          const auto it = byId_.find(item.Find("Track ID")->Text);
          if (it == byId_.end()) {
            AddImportWarning(
                lib_, line,
                "playlist \"" + p.List.Name + "\": track " + item.Find("Track ID")->Text + " is not in the library");
            continue;
          }
          if (++entries_ > kMaxImportedPlaylistEntries) {
            return xml_.Fail("more than " + std::to_string(kMaxImportedPlaylistEntries) + " playlist entries"), false;
          }
          p.List.Tracks.push_back(it->second);
        }
      }
      flat_.push_back(std::move(p));
    }
  }

  // Puts each playlist under the folder its Parent Persistent ID names.
  void AssemblePlaylists() {
    std::unordered_map<std::string, size_t> folders;
    for (size_t i = 0; i < flat_.size(); ++i) {
      if (flat_[i].List.IsFolder && !flat_[i].Id.empty()) folders.emplace(flat_[i].Id, i);
    }
    std::vector<size_t> top;
    for (size_t i = 0; i < flat_.size(); ++i) {
      const auto it = flat_[i].ParentId.empty() ? folders.end() : folders.find(flat_[i].ParentId);
      if (it == folders.end() || it->second == i) {
        top.push_back(i);
      } else {
        flat_[it->second].Children.push_back(i);
      }
    }
    for (size_t i : top) {
      TImportedPlaylist list;
      if (Build(i, 0, list)) lib_.Playlists.push_back(std::move(list));
    }
    for (const TFlatPlaylist& p : flat_) {
      if (!p.Placed)
        AddImportWarning(lib_, p.Line,
                         "playlist \"" + p.List.Name + "\" skipped: its folders form a loop or nest too deep");
    }
  }

  bool Build(size_t index, int depth, TImportedPlaylist& out) {
    TFlatPlaylist& p = flat_[index];
    if (p.Placed || depth > TXmlReader::kMaxDepth) return false;
    p.Placed = true;
    out = std::move(p.List);
    for (size_t child : p.Children) {
      TImportedPlaylist c;
      if (Build(child, depth + 1, c)) out.Children.push_back(std::move(c));
    }
    return true;
  }

  TXmlReader xml_;
  TImportedLibrary& lib_;
  std::unordered_map<std::string, size_t> byId_;
  std::vector<TFlatPlaylist> flat_;
  size_t entries_ = 0;
};

}  // namespace

bool ReadITunesXml(std::string_view bytes, TImportedLibrary& library, std::string& error) {
  return ReadIntoFreshLibrary(library, TLibrarySource::ITunes, library.FileName,
                              [&] { return TITunesReader(bytes, library).Read(error); });
}

}  // namespace zonda
