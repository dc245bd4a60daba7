// A Zonda list as a rekordbox XML collection: its songs with their tempo and
// grid (the grid store, else the song memory) and hot cues (the song memory).
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "analysis/BeatGridStore.h"
#include "analysis/KeyDetector.h"
#include "engine/SongSettings.h"
#include "exchange/CollectionXml.h"
#include "exchange/LibraryImport.h"
#include "lists/Lista.h"
#include "lists/SongListTemplate.h"
#include "platform/AtomicFile.h"

namespace zonda {
namespace {

constexpr double kDeckRate = 44100.0;

// The song memory read once, first record of each name.
using TRecords = std::unordered_map<std::string, TSongRecord>;
TRecords ReadSongMemory() {
  std::string bytes;
  {
    std::lock_guard guard(SongSettingsLock());
    ReadWholeFile(SongSettingsPath(), bytes, nullptr, uint64_t{1} << 30);
  }
  TRecords records;
  for (size_t at = 0; at + kSongRecordBytes <= bytes.size(); at += kSongRecordBytes) {
    TSongRecord r = DecodeSongRecord(reinterpret_cast<const uint8_t*>(bytes.data() + at));
    records.emplace(r.Name, std::move(r));
  }
  return records;
}

TImportedTrack TrackOf(const TLista& list, int row, const TRecords& records) {
  TImportedTrack t;
  t.Path = std::string(list.GetCell(row, ColPath));
  t.SourceId = std::to_string(row);
  // The row's name is "Artist - Title" when the song has both.
  const std::string name(list.GetCell(row, ColName));
  if (const size_t dash = name.find(" - "); dash != std::string::npos) {
    t.Artist = name.substr(0, dash);
    t.Title = name.substr(dash + 3);
  } else {
    t.Title = name;
  }
  t.Genre = std::string(list.GetCell(row, ColGenre));
  t.Album = std::string(list.GetCell(row, ColAlbum));
  if (auto stored = TBeatGridStore::Shared().Find(t.Path)) {
    if (stored->Grid.BPM > 0.0) {
      t.BPM = stored->Grid.BPM;
      t.FirstBeatSeconds = stored->Grid.FirstBeatFrame / kDeckRate;
    }
    if (stored->KeyAnalysed) t.Key = KeyName(stored->Key.Key);
  }
  if (const auto found = records.find(SongNameOf(t.Path)); found != records.end()) {
    const TSongRecord* record = &found->second;
    if (t.BPM <= 0.0 && std::isfinite(record->BPM) && std::fabs(record->BPM) > 0.0 && std::fabs(record->BPM) < 1000.0)
      t.BPM = std::fabs(record->BPM);
    for (int s = 1; s <= 8; ++s) {
      const int32_t frame = record->Slots[static_cast<size_t>(s - 1)];
      if (frame <= 0) continue;
      TImportedCue c;
      // The selected slot 8 is the song's cue point (the main cue); the others are hot cues.
      const bool mainCue = s == 8 && record->SelectedSlot == 8;
      c.Kind = mainCue ? TImportedCueKind::Cue : TImportedCueKind::HotCue;
      c.Slot = mainCue ? -1 : s - 1;
      c.StartSeconds = frame / kDeckRate;
      t.Cues.push_back(c);
    }
  }
  return t;
}

}  // namespace

bool ExportRekordboxXml(const TLista& list, const std::string& outFile, std::string& error) {
  TImportedLibrary lib;
  lib.Source = TLibrarySource::Rekordbox;
  TImportedPlaylist playlist;
  playlist.Name = list.Name.empty() ? "Zonda" : list.Name;
  const TRecords records = ReadSongMemory();
  std::unordered_map<std::string, size_t> byPath;  // a song listed twice is one track of the collection
  for (int row = 1; row <= list.RowCount(); ++row) {
    const std::string path(list.GetCell(row, ColPath));
    if (path.empty()) continue;
    auto [it, added] = byPath.emplace(path, lib.Tracks.size());
    if (added) lib.Tracks.push_back(TrackOf(list, row, records));
    playlist.Tracks.push_back(it->second);
  }
  lib.Playlists.push_back(std::move(playlist));
  std::string why;
  if (!WriteFileAtomically(outFile, WriteRekordboxXml(lib), &why)) {
    error = why;
    return false;
  }
  return true;
}

}  // namespace zonda
