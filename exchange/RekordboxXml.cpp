// The rekordbox XML reader: DJ_PLAYLISTS / COLLECTION tracks with their tempo
// marks and position marks, and the PLAYLISTS tree of folders and playlists.
#include <string>
#include <unordered_map>
#include <vector>

#include "exchange/CollectionParts.h"
#include "exchange/CollectionReading.h"
#include "exchange/CollectionXml.h"
#include "exchange/XmlReader.h"

namespace zonda {

namespace {

enum class TPart { Root, Collection, Track, Playlists, Node, Other };

class TRekordboxReader {
 public:
  // rekordbox's ROOT folder stands for the top level.
  TRekordboxReader(std::string_view bytes, TImportedLibrary& library)
      : xml_(bytes), lib_(library), tree_(xml_, library, "ROOT") {}

  bool Read(std::string& error) {
    return WalkElements(xml_, error, [this] { return Start(); }, [this] { return End(); });
  }

 private:
  TPart Parent() const { return parts_.empty() ? TPart::Other : parts_.back(); }

  bool Start() {
    const std::string& name = xml_.Name();
    TPart part = TPart::Other;
    if (parts_.empty()) {
      if (name != "DJ_PLAYLISTS") return xml_.Fail("not a rekordbox collection: the root is <" + name + ">"), false;
      part = TPart::Root;
    } else if (Parent() == TPart::Root && name == "COLLECTION") {
      part = TPart::Collection;
    } else if (Parent() == TPart::Root && name == "PLAYLISTS") {
      part = TPart::Playlists;
    } else if (Parent() == TPart::Collection && name == "TRACK") {
      if (!StartTrack()) return false;
      part = TPart::Track;
    } else if (Parent() == TPart::Track && name == "TEMPO") {
      Tempo();
    } else if (Parent() == TPart::Track && name == "POSITION_MARK") {
      if (!PositionMark()) return false;
    } else if ((Parent() == TPart::Playlists || Parent() == TPart::Node) && name == "NODE") {
      if (!StartNode()) return false;
      part = TPart::Node;
    } else if (Parent() == TPart::Node && name == "TRACK") {
      if (!PlaylistEntry()) return false;
    }
    parts_.push_back(part);
    return true;
  }

  bool End() {
    if (parts_.empty()) return true;
    const TPart part = parts_.back();
    parts_.pop_back();
    if (part == TPart::Track) track_ = kNone;
    if (part == TPart::Node) tree_.Close();
    return true;
  }

  bool StartTrack() {
    track_ = kNone;
    const int line = xml_.Line();
    const std::string& id = xml_.Attribute("TrackID");
    TImportedTrack t;
    if (!FileUrlToPath(xml_.Attribute("Location"), t.Path)) {
      AddImportWarning(lib_, line, "track " + id + " skipped: no usable Location");
      return true;
    }
    if (lib_.Tracks.size() >= kMaxImportedTracks) {
      return xml_.Fail("more than " + std::to_string(kMaxImportedTracks) + " tracks"), false;
    }
    t.SourceId = id;
    t.Title = xml_.Attribute("Name");
    t.Artist = xml_.Attribute("Artist");
    t.Album = xml_.Attribute("Album");
    t.Genre = xml_.Attribute("Genre");
    t.Key = xml_.Attribute("Tonality");
    double v = 0.0;
    if (ParseNumber(xml_.Attribute("TotalTime"), v) && v > 0.0) t.DurationSeconds = v;
    if (ParseNumber(xml_.Attribute("AverageBpm"), v) && v > 0.0 && v < 1000.0) t.BPM = v;
    const size_t index = lib_.Tracks.size();
    if (!id.empty() && !byId_.emplace(id, index).second) {
      AddImportWarning(lib_, line, "TrackID " + id + " given twice; playlists use the first");
    }
    byPath_.emplace(t.Path, index);
    lib_.Tracks.push_back(std::move(t));
    track_ = index;
    firstTempo_ = true;
    return true;
  }

  void Tempo() {
    if (track_ == kNone || !firstTempo_) return;
    TImportedTrack& t = lib_.Tracks[track_];
    double start = 0.0;
    double bpm = 0.0;
    if (!ParseNumber(xml_.Attribute("Inizio"), start)) return;
    firstTempo_ = false;
    if (ParseNumber(xml_.Attribute("Bpm"), bpm) && bpm > 0.0 && bpm < 1000.0) {
      if (t.BPM <= 0.0) t.BPM = bpm;
    } else {
      bpm = t.BPM;
    }
    t.FirstBeatSeconds = FirstBeatAtOrAfterZero(start, bpm);
  }

  bool PositionMark() {
    if (track_ == kNone) return true;
    TImportedTrack& t = lib_.Tracks[track_];
    const int line = xml_.Line();
    long long type = 0;
    long long num = -1;
    double start = 0.0;
    double end = -1.0;
    if (!ParseNumber(xml_.Attribute("Start"), start) || start < 0.0) {
      AddImportWarning(lib_, line, "a position mark without a valid Start skipped");
      return true;
    }
    if (xml_.HasAttribute("Type") && !ParseWholeNumber(xml_.Attribute("Type"), type)) type = 0;
    if (xml_.HasAttribute("Num") && (!ParseWholeNumber(xml_.Attribute("Num"), num) || num < -1 || num > 1000)) {
      AddImportWarning(lib_, line, "a position mark with Num " + xml_.Attribute("Num") + " skipped");
      return true;
    }
    if (t.Cues.size() >= kMaxImportedCuesPerTrack) {
      AddImportWarning(lib_, line,
                       "more than " + std::to_string(kMaxImportedCuesPerTrack) + " marks; the rest skipped");
      return true;
    }
    TImportedCue c;
    c.Name = xml_.Attribute("Name");
    c.StartSeconds = start;
    c.Slot = static_cast<int32_t>(num);
    if (type == 4 && ParseNumber(xml_.Attribute("End"), end) && end > start) {
      c.Kind = TImportedCueKind::Loop;
      c.EndSeconds = end;
    } else {
      c.Kind = num >= 0 ? TImportedCueKind::HotCue : TImportedCueKind::Cue;
    }
    t.Cues.push_back(std::move(c));
    return true;
  }

  bool StartNode() {
    const std::string& type = xml_.Attribute("Type");
    const bool known = type == "0" || type == "1";
    TPlaylistTree::TNode* n = tree_.Open(xml_.Attribute("Name"), type == "0", known);
    if (n == nullptr) return false;
    n->KeyIsPath = xml_.Attribute("KeyType") == "1";  // the playlist names tracks by Location
    if (!known) AddImportWarning(lib_, xml_.Line(), "node \"" + n->List.Name + "\" of unknown type skipped");
    return true;
  }

  bool PlaylistEntry() {
    const TPlaylistTree::TNode* n = tree_.Taking();
    if (n == nullptr) return true;
    const std::string& key = xml_.Attribute("Key");
    size_t index = kNone;
    if (n->KeyIsPath) {
      std::string path;
      if (FileUrlToPath(key, path)) {
        const auto it = byPath_.find(path);
        if (it != byPath_.end()) index = it->second;
      }
    } else {
      const auto it = byId_.find(key);
      if (it != byId_.end()) index = it->second;
    }
    if (index == kNone) {
      AddImportWarning(lib_, xml_.Line(),
                       "playlist \"" + n->List.Name + "\": track " + key + " is not in the collection");
      return true;
    }
    return tree_.Add(index);
  }

  static constexpr size_t kNone = static_cast<size_t>(-1);

  TXmlReader xml_;
  TImportedLibrary& lib_;
  std::vector<TPart> parts_;
  TPlaylistTree tree_;
  std::unordered_map<std::string, size_t> byId_;
  std::unordered_map<std::string, size_t> byPath_;
  size_t track_ = kNone;
  bool firstTempo_ = false;
};

}  // namespace

bool ReadRekordboxXml(std::string_view bytes, TImportedLibrary& library, std::string& error) {
  return ReadIntoFreshLibrary(library, TLibrarySource::Rekordbox, library.FileName,
                              [&] { return TRekordboxReader(bytes, library).Read(error); });
}

}  // namespace zonda
