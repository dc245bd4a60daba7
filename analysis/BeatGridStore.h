#pragma once
// The beat grids of the songs analysed so far, in ProgramPath("/beatgrids.txt")
// (the user's data folder), so that a known song is never analysed twice.
// A text file, one song per line after the header "Zonda beat grids 2":
//
//   SIZE <tab> BPM <tab> FIRST-BEAT-FRAME <tab> CONFIDENCE <tab> FLAGS <tab> SECTIONS <tab>
//   KEY <tab> KEY-CONFIDENCE <tab> PATH
//
// SIZE is the file's size in bytes when it was analysed (a file replaced by
// another of another size is analysed again); FLAGS "a" analysed, "e" set
// by the DJ (kept over a new analysis); SECTIONS "-" or
// START:BPM:FIRST,... for a track whose tempo changes; KEY the musical key
// as KeyName spells it ("Am", "F#"), "none" for a track analysed without
// one, "-" not analysed yet; PATH with "\\", tab and newline escaped as
// \\ \t \n. Lines that do not read are skipped. A file with the header
// "Zonda beat grids 1" (lines without the two key fields) still reads: its
// songs have no key yet, and the next write is version 2.
// The file is written whole through a temporary file and a rename; a file
// that does not read as one is set aside as beatgrids.txt.unreadable.
//
//   TBeatGridStore& store = TBeatGridStore::Shared();
//   if (auto g = store.Find("/music/a.mp3")) ... g->Grid ...
//   store.Put("/music/a.mp3", {grid, false});
//
// Any thread but the audio thread: every call takes the store's lock.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "analysis/BeatGrid.h"
#include "analysis/KeyDetector.h"

namespace zonda {

struct TStoredGrid {
  TStoredGrid() = default;
  TStoredGrid(const TBeatGrid& grid, bool edited) : Grid(grid), Edited(edited) {}
  TBeatGrid Grid;       // BPM 0: analysed, no pulse found
  bool Edited = false;  // set by the DJ: a reanalysis asks first
  bool KeyAnalysed = false;  // Key holds the analysis (kNoKey: none found)
  TMusicalKey Key;
};

class TBeatGridStore {
 public:
  explicit TBeatGridStore(std::string path);
  // The program's store in ProgramPath("/beatgrids.txt").
  static TBeatGridStore& Shared();

  // The grid stored for `file` while the file keeps its size.
  std::optional<TStoredGrid> Find(const std::string& file);
  // Stores (and with save, writes the file). False when the write failed;
  // the entry is kept and goes out with the next write. A grid without an
  // analysed key keeps the key stored for the same file (an edited or
  // reanalysed grid does not lose it).
  bool Put(const std::string& file, const TStoredGrid& grid, bool save = true);
  // Stores the key of a song whose grid is stored; false when there is none
  // (or the file changed size since) or the write failed.
  bool PutKey(const std::string& file, const TMusicalKey& key, bool save = true);
  // Forgets the grid; the song's key comes back with its next Put (a
  // reanalysed grid does not analyse the key again).
  bool Erase(const std::string& file);
  bool Save();
  // Saves when enough has changed since the last write (a library scan puts
  // a song at a time: writing the whole file each time would grow with the
  // square of the library). A crash loses at most that much analysis.
  bool SaveIfDue();
  std::string LastError();
  const std::string& Path() const { return path_; }

  static std::string Encode(const std::string& file, int64_t size, const TStoredGrid& grid);
  // A line of a version 2 file, or with version 1 of the older format.
  static bool Decode(const std::string& line, std::string& file, int64_t& size, TStoredGrid& grid,
                     int version = 2);

 private:
  struct TEntry {
    int64_t Size = 0;
    TStoredGrid Stored;
  };
  void LoadLocked();
  bool SaveLocked();

  std::mutex lock_;
  std::string path_;
  bool loaded_ = false;
  bool dirty_ = false;
  int pending_ = 0;  // puts since the last write
  int64_t lastSaveMs_ = 0;
  bool foreign_ = false;  // the file on disk did not read as ours
  std::string error_;
  std::map<std::string, TEntry> entries_;
  std::map<std::string, TEntry> erased_;  // erased songs' keys, for their grid put back (a reanalysis)
};

// The size of a file in bytes, -1 when it cannot be read.
int64_t FileSizeOf(const std::string& file);

}  // namespace zonda
