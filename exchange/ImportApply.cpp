// An imported collection put into Zonda: its playlists and crates as user
// lists, its tracks' tempo and cues into the song memory, their grids and keys
// into the beat-grid store.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "analysis/BeatGridStore.h"
#include "analysis/KeyDetector.h"
#include "engine/SongSettings.h"
#include "exchange/LibraryImport.h"
#include "lists/ListSet.h"
#include "lists/SongListTemplate.h"
#include "lists/SongRows.h"
#include "platform/AtomicFile.h"
#include "platform/ProgramDir.h"

namespace zonda {
namespace {

namespace fs = std::filesystem;

constexpr double kDeckRate = 44100.0;
constexpr int kFixedLists = 4;
constexpr int kMainCueSlot = 8;  // the slot a song's automatic start cue lives in
constexpr size_t kMissingShown = 10;

std::string MapPath(const std::string& path, const TImportOptions& options) {
  for (const auto& [from, to] : options.PathMap)
    if (!from.empty() && path.compare(0, from.size(), from) == 0) return to + path.substr(from.size());
  return path;
}

// A cue's frame in the deck's 44100 Hz; frame 0 means "empty" in a slot, so
// a cue at the very start is kept one frame later. -1 when out of range.
int32_t SlotFrame(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0.0) return -1;
  const double f = std::round(seconds * kDeckRate);
  if (f >= static_cast<double>(INT32_MAX)) return -1;
  return std::max<int32_t>(1, static_cast<int32_t>(f));
}

// The eight slots a track's cues fill: numbered hot cues 1..8 by their pad,
// the main cue into slot 8 when free (and selected, so a deck loads with it
// as its cue), other hot cues into free slots.
struct TPlacedCues {
  std::array<int32_t, 8> Slots{};
  bool Any = false;
  bool MainCue = false;
  int Dropped = 0;  // hot or memory cues beyond the eight slots
  int Loops = 0;    // the song memory has no place for loops
};

TPlacedCues PlaceCues(const std::vector<TImportedCue>& cues) {
  TPlacedCues p;
  std::vector<const TImportedCue*> rest;
  for (const TImportedCue& c : cues) {
    if (c.Kind == TImportedCueKind::Loop) {
      ++p.Loops;
      continue;
    }
    const int32_t frame = SlotFrame(c.StartSeconds);
    if (frame < 0) continue;
    if (c.Kind == TImportedCueKind::HotCue && c.Slot >= 0 && c.Slot < 8 && p.Slots[static_cast<size_t>(c.Slot)] == 0)
      p.Slots[static_cast<size_t>(c.Slot)] = frame;
    else
      rest.push_back(&c);
  }
  for (const TImportedCue* c : rest) {
    if (c->Kind != TImportedCueKind::Cue || p.MainCue) continue;
    if (p.Slots[kMainCueSlot - 1] == 0) {
      p.Slots[kMainCueSlot - 1] = SlotFrame(c->StartSeconds);
      p.MainCue = true;
    }
  }
  for (const TImportedCue* c : rest) {
    if (c->Kind == TImportedCueKind::Cue) {
      if (!p.MainCue || p.Slots[kMainCueSlot - 1] != SlotFrame(c->StartSeconds)) ++p.Dropped;
      continue;
    }
    const auto free = std::find(p.Slots.begin(), p.Slots.end(), 0);
    if (free == p.Slots.end()) {
      ++p.Dropped;
      continue;
    }
    *free = SlotFrame(c->StartSeconds);
  }
  p.Any = std::any_of(p.Slots.begin(), p.Slots.end(), [](int32_t f) { return f != 0; });
  return p;
}

// What one track brings, decided before anything is written.
struct TTrackPlan {
  std::string Path;  // after the path map
  bool Exists = false;
  TPlacedCues Cues;
  int Key = kNoKey;
  std::optional<TStoredGrid> Grid;      // to put into the store
  std::optional<TStoredGrid> Existing;  // what the store holds for the file
  bool PutKeyOnly = false;              // the key onto a stored grid
  bool Written = false, Kept = false;
};

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string TImportReport::Summary() const {
  std::string s = Plural(static_cast<size_t>(ListsAdded), "list", "lists") + " added with " +
                  Plural(static_cast<size_t>(TracksAdded), "song", "songs") + ".\n";
  s += Plural(static_cast<size_t>(SongMemoryWritten), "song's", "songs'") + " tempo, cues or grid stored";
  if (SongMemoryKept > 0)
    s += "; " + Plural(static_cast<size_t>(SongMemoryKept), "song keeps", "songs keep") +
         " what Zonda already held (import with Overwrite to replace it)";
  s += ".\n";
  if (!MissingFiles.empty()) {
    s += Plural(MissingFiles.size(), "file was", "files were") + " not found (listed all the same):\n";
    for (size_t i = 0; i < MissingFiles.size() && i < kMissingShown; ++i) s += "  " + MissingFiles[i] + "\n";
    if (MissingFiles.size() > kMissingShown) s += "  ...\n";
  }
  for (const std::string& line : Skipped) s += line + "\n";
  return s;
}

TImportReport ApplyImport(const TImportedLibrary& library, TListHolder& lists, const TImportOptions& options) {
  TImportReport report;
  TBeatGridStore& store = TBeatGridStore::Shared();

  // 1. Each track's plan: its path, its cues in slots, its grid and key.
  std::vector<TTrackPlan> plans(library.Tracks.size());
  std::unordered_set<std::string> missingSeen;
  int loops = 0, dropped = 0, keysWithoutGrid = 0, gridsOfMissing = 0;
  for (size_t i = 0; i < library.Tracks.size(); ++i) {
    const TImportedTrack& t = library.Tracks[i];
    TTrackPlan& p = plans[i];
    p.Path = MapPath(t.Path, options);
    std::error_code ec;
    p.Exists = fs::is_regular_file(p.Path, ec);
    if (!p.Exists && missingSeen.insert(p.Path).second) report.MissingFiles.push_back(p.Path);
    p.Cues = PlaceCues(t.Cues);
    loops += p.Cues.Loops;
    dropped += p.Cues.Dropped;
    p.Key = t.Key.empty() ? kNoKey : ParseKey(t.Key);
    const bool hasGrid = t.BPM > 0.0 && t.FirstBeatSeconds >= 0.0 && std::isfinite(t.FirstBeatSeconds);
    if (!p.Exists) {
      // The store keeps grids by the file's size: a missing file has none.
      if (hasGrid) ++gridsOfMissing;
      continue;
    }
    if (hasGrid || p.Key != kNoKey) p.Existing = store.Find(p.Path);
    if (hasGrid) {
      if (p.Existing && !options.Overwrite) {
        p.Kept = true;
      } else {
        TBeatGrid g;
        g.BPM = t.BPM;
        g.FirstBeatFrame = t.FirstBeatSeconds * kDeckRate;
        g.Confidence = 1.0;
        TStoredGrid stored(g, true);  // edited: an analysis keeps it
        if (p.Key != kNoKey) {
          stored.KeyAnalysed = true;
          stored.Key.Key = p.Key;
          stored.Key.Confidence = 1.0;
        }
        p.Grid = stored;
        p.Written = true;
      }
    } else if (p.Key != kNoKey) {
      if (!p.Existing)
        ++keysWithoutGrid;
      else if (p.Existing->KeyAnalysed && !options.Overwrite)
        p.Kept = true;
      else
        p.PutKeyOnly = p.Written = true;
    }
  }

  // 2. The song memory, whole, under its lock: records of songs Zonda knows
  // are kept (or replaced with Overwrite), new songs appended.
  std::unordered_map<std::string, double> recordBpm;  // every record's BPM by name, after the import
  {
    std::lock_guard guard(SongSettingsLock());
    const std::string path = SongSettingsPath();
    std::string bytes, why;
    std::error_code ec;
    if (fs::exists(path, ec) && !ReadWholeFile(path, bytes, &why, uint64_t{1} << 30)) {
      report.Skipped.push_back("Nothing was imported: the song memory cannot be read: " + why);
      return report;
    }
    bytes.resize(bytes.size() / kSongRecordBytes * kSongRecordBytes);  // whole records only
    std::unordered_map<std::string, size_t> byName;
    for (size_t at = 0; at < bytes.size(); at += kSongRecordBytes) {
      const TSongRecord r = DecodeSongRecord(reinterpret_cast<const uint8_t*>(bytes.data() + at));
      if (byName.emplace(r.Name, at).second) recordBpm.emplace(r.Name, r.BPM);
    }
    bool changed = false;
    std::unordered_set<std::string> done;
    for (size_t i = 0; i < library.Tracks.size(); ++i) {
      const TImportedTrack& t = library.Tracks[i];
      TTrackPlan& p = plans[i];
      if (!(t.BPM > 0.0) && !p.Cues.Any) continue;
      const std::string name = SongNameOf(p.Path);
      if (SongNameCharacters(name) < 2 || !done.insert(name).second) continue;
      const auto it = byName.find(name);
      if (it != byName.end() && !options.Overwrite) {
        p.Kept = true;
        continue;
      }
      TSongRecord r;
      if (it != byName.end()) r = DecodeSongRecord(reinterpret_cast<const uint8_t*>(bytes.data() + it->second));
      r.Name = name;
      if (t.BPM > 0.0) r.BPM = t.BPM;
      if (p.Cues.Any) {
        r.Slots = p.Cues.Slots;
        r.SelectedSlot = p.Cues.MainCue ? kMainCueSlot : 1;
      }
      uint8_t out[kSongRecordBytes];
      EncodeSongRecord(r, out);
      if (it != byName.end()) {
        std::memcpy(bytes.data() + it->second, out, kSongRecordBytes);
      } else {
        byName.emplace(name, bytes.size());
        bytes.append(reinterpret_cast<const char*>(out), kSongRecordBytes);
      }
      recordBpm[name] = r.BPM;
      p.Written = changed = true;
    }
    if (changed) fs::create_directories(fs::path(path).parent_path(), ec);  // a data folder not made yet
    if (changed && !WriteFileAtomically(path, bytes, &why)) {
      report.Skipped.push_back("Nothing was imported: the song memory cannot be written: " + why);
      return report;
    }
  }

  // 3. Grids and keys: put together, written once.
  bool gridsPut = false;
  for (TTrackPlan& p : plans) {
    if (p.Grid) {
      store.Put(p.Path, *p.Grid, false);
      gridsPut = true;
    } else if (p.PutKeyOnly) {
      TMusicalKey key;
      key.Key = p.Key;
      key.Confidence = 1.0;
      store.PutKey(p.Path, key, false);
      gridsPut = true;
    }
  }
  if (gridsPut && !store.Save())
    report.Skipped.push_back("The beat grids are kept but not written yet (" + store.LastError() +
                             "); the program writes them with its next save.");
  for (const TTrackPlan& p : plans) {
    if (p.Written)
      ++report.SongMemoryWritten;
    else if (p.Kept)
      ++report.SongMemoryKept;
  }

  // 4. The lists, after the fixed four, named by the source and its folders.
  while (lists.ListCount() < kFixedLists) {
    lists.AppendList();
    TLista& l = lists.ListAt(lists.ListCount());
    MakeSongListTemplate(l);
    l.Name = l.CreatedName = kFixedListNames[lists.ListCount() - 1];
  }
  std::unordered_set<std::string> names;
  for (int n = 1; n <= lists.ListCount(); ++n) names.insert(lists.ListAt(n).Name);
  std::string templateBytes;
  ReadWholeFile(ProgramPath("/lists/default.lst"), templateBytes, nullptr, uint64_t{64} << 20);

  // Row texts as the program shows added files: the grid's tempo, else the song memory's.
  std::unordered_map<std::string, const TTrackPlan*> planByPath;
  for (const TTrackPlan& p : plans) planByPath.emplace(p.Path, &p);
  TSongRowSource source;
  source.LookupBPM = [&](const std::string& file) {
    const auto it = planByPath.find(file);
    if (it != planByPath.end()) {
      const TTrackPlan& p = *it->second;
      const std::optional<TStoredGrid>& grid = p.Grid ? p.Grid : p.Existing;
      if (grid && grid->Grid.BPM > 0.0) return GridBPMText(grid->Grid.BPM);
    }
    const auto r = recordBpm.find(SongNameOf(file));
    return r == recordBpm.end() ? std::string() : SongBPMText(r->second);
  };
  source.LookupKey = [&](const std::string& file) {
    const auto it = planByPath.find(file);
    if (it == planByPath.end()) return std::string();
    const TTrackPlan& p = *it->second;
    if (!options.Overwrite && p.Existing && p.Existing->KeyAnalysed) return KeyName(p.Existing->Key.Key);
    return p.Key != kNoKey ? KeyName(p.Key) : std::string();
  };

  const std::string sourceName = LibrarySourceName(library.Source);
  const auto addList = [&](const TImportedPlaylist& playlist, const std::string& name) {
    std::string unique = name;
    for (int k = 2; names.count(unique); ++k) unique = name + " (" + std::to_string(k) + ")";
    names.insert(unique);
    lists.AppendList();
    TLista& l = lists.ListAt(lists.ListCount());
    if (templateBytes.empty() || !l.LoadFromStream(templateBytes)) MakeSongListTemplate(l);
    l.ClearRows();
    AddKeyColumn(l);
    l.Name = l.CreatedName = unique;
    l.ListTag = 0;
    l.BrowserId = 0;
    ++report.ListsAdded;
    for (size_t index : playlist.Tracks) {
      if (index >= library.Tracks.size()) continue;
      const TImportedTrack& t = library.Tracks[index];
      const std::string& file = plans[index].Path;
      TSongTexts texts;
      if (!t.Artist.empty() && !t.Title.empty())
        texts.DisplayName = t.Artist + " - " + t.Title;
      else if (!t.Artist.empty() || !t.Title.empty())
        texts.DisplayName = t.Artist + t.Title;
      else
        texts.DisplayName = fs::path(file).filename().string();
      texts.Genre = t.Genre;
      texts.Album = t.Album;
      const int rows = l.RowCount();
      AppendSongRow(l, file, true, texts, source);
      if (l.RowCount() > rows) ++report.TracksAdded;
    }
  };
  const auto walk = [&](const auto& self, const TImportedPlaylist& p, const std::string& prefix) -> void {
    const std::string name = prefix + "/" + p.Name;
    if (!p.IsFolder) {
      addList(p, name);
      return;
    }
    for (const TImportedPlaylist& child : p.Children) self(self, child, name);
  };
  for (const TImportedPlaylist& p : library.Playlists) walk(walk, p, sourceName);

  if (loops > 0)
    report.Skipped.push_back(Plural(static_cast<size_t>(loops), "loop", "loops") +
                             " not kept: the song memory holds hot cues, not loops.");
  if (dropped > 0)
    report.Skipped.push_back(Plural(static_cast<size_t>(dropped), "cue", "cues") +
                             " not kept: beyond the eight hot-cue slots.");
  if (gridsOfMissing > 0)
    report.Skipped.push_back(Plural(static_cast<size_t>(gridsOfMissing), "grid", "grids") +
                             " of missing files not stored (their tempo and cues are).");
  if (keysWithoutGrid > 0)
    report.Skipped.push_back(Plural(static_cast<size_t>(keysWithoutGrid), "key", "keys") +
                             " not stored: the song has no beat grid in Zonda yet.");
  return report;
}

}  // namespace zonda
