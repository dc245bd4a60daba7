#pragma once
// Analysing a file's beat grid: the file decoded as a deck decodes it
// (through the decoder front, at the deck rate) and fed to a
// TBeatGridAnalyser, one second per Step(), so a deck worker can interleave it
// with its own decoding and drop it on a new load, and a library scan can
// stop between chunks.
//
//   TFileGridJob job;
//   if (!job.Open("/music/a.mp3")) ... job.Error() ...
//   while (!job.Done()) job.Step();           // or: one Step per idle pass
//   TBeatGrid grid = job.Result();
//
//   // All of it, through the song store: a known song is not decoded again.
//   TBeatGrid g = GridOfFile("/music/a.mp3", cancelled, &error);
//
// One thread at a time per job; any thread but the audio thread.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/BeatGrid.h"
#include "analysis/KeyDetector.h"

namespace zonda {

class TDataProvider;

class TFileGridJob {
 public:
  TFileGridJob();
  ~TFileGridJob();
  TFileGridJob(const TFileGridJob&) = delete;
  TFileGridJob& operator=(const TFileGridJob&) = delete;

  // Opens the file (closing any before). False with Error() when it does not open.
  bool Open(const std::string& file);
  void Close();
  bool IsOpen() const { return open_; }
  // Decodes and analyses the next second; a piece that fails to decode counts
  // as silence, as on a deck.
  void Step();
  bool Done() const { return !open_ || next_ >= chunks_; }
  double Progress() const { return chunks_ > 0 ? std::min(1.0, static_cast<double>(next_) / chunks_) : 1.0; }
  TBeatGrid Result() const { return analyser_.Result(); }
  // Whether Step() also feeds the key analyser (set before Open; off by
  // default: it costs about as much CPU as the grid).
  void SetAnalyseKey(bool on) { analyseKey_ = on; }
  // The track's musical key from the same chunks; no key unless analysed.
  TMusicalKey KeyResult() const { return analyseKey_ ? key_.Result() : TMusicalKey{}; }
  // Whether Step() feeds the grid analyser (set before Open; on by default).
  // Off, a job only decodes, for its OnChunk listener.
  void SetAnalyseGrid(bool on) { analyseGrid_ = on; }
  // Hears every chunk Step() decodes, in track order: its PCM and frames.
  std::function<void(const int16_t* pcm, int32_t frames)> OnChunk;
  int64_t TotalFrames() const { return total_ / 4; }
  const std::string& File() const { return file_; }
  const std::string& Error() const { return error_; }

 private:
  std::unique_ptr<TDataProvider> provider_;
  TBeatGridAnalyser analyser_;
  TKeyAnalyser key_;
  bool analyseKey_ = false;
  std::vector<int16_t> chunk_;
  std::string file_, error_;
  bool open_ = false;
  bool analyseGrid_ = true;
  int32_t total_ = 0;  // PCM bytes
  int32_t chunks_ = 0, next_ = 0;
};

// The grid of a file: the stored one when the file is known (unchanged in
// size), else analysed whole and stored. BPM 0 for a file without a pulse
// or one that cannot be opened (then with *error set) or when `cancelled`
// returns true between chunks (then nothing is stored and *error is empty).
// `progress` hears 0..1 after each chunk. The store is written now and then
// (TBeatGridStore::SaveIfDue); call its Save() after a run of files.
TBeatGrid GridOfFile(const std::string& file, const std::function<bool()>& cancelled = {},
                     std::string* error = nullptr, const std::function<void(double)>& progress = {});

}  // namespace zonda
