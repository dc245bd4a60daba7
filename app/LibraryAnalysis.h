#pragma once
// The library's "Analyse" command behind the scenes: the beat grids and keys
// of a run of songs found one after another on a background thread
// (AnalyseSong: a song the grid store knows is answered from it at once, any
// other decoded and analysed whole, then stored), while the main window goes on.
//
//   TLibraryAnalysis job;
//   job.OnSong = [](const TAnalysedSong& s) { ... s.Index, s.BPM ... };   // main thread
//   job.OnFinished = [](bool cancelled) { ... job.Unopened() ... };       // main thread
//   job.Start({"/music/a.mp3", "/music/b.flac"});
//   job.Cancel();   // stops between two chunks; the song in hand is not stored
//
// The handlers run on the main thread through its event loop. Destroying the
// object (or Stop) cancels and waits for the thread: one chunk at most.
#include <QObject>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace zonda {

struct TAnalysedSong {
  int Index = 0;       // 1-based in the run
  int Count = 0;       // songs in the run
  std::string File;
  bool Finished = false;  // false: started (the progress window names it)
  bool Opened = true;     // false: the file could not be opened
  double BPM = 0.0;       // the grid's tempo, 0 for none
  int Key = -1;           // the musical key (analysis/KeyDetector.h), -1 for none
};

class TLibraryAnalysis : public QObject {
 public:
  explicit TLibraryAnalysis(QObject* parent = nullptr);
  ~TLibraryAnalysis() override;

  // Starts a run; false while one is running or with no files.
  bool Start(std::vector<std::string> files);
  void Cancel() { cancel_.store(true); }
  // Cancels and waits for the thread; no handler is called afterwards.
  void Stop();
  bool Running() const { return running_; }

  // Main thread: every song as it starts and as it ends, then the end of the run.
  std::function<void(const TAnalysedSong&)> OnSong;
  std::function<void(bool cancelled)> OnFinished;

  // The last run's songs that could not be opened, and its finished songs.
  const std::vector<std::string>& Unopened() const { return unopened_; }
  int Finished() const { return finished_; }

 private:
  void Run(std::vector<std::string> files);
  void Post(std::function<void()> fn);
  void Join();

  std::thread thread_;
  std::atomic<bool> cancel_{false};
  std::atomic<uint64_t> run_{0};  // handlers of an older run are dropped
  bool running_ = false;
  std::vector<std::string> unopened_;
  int finished_ = 0;
};

}  // namespace zonda
