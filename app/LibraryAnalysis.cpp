#include "app/LibraryAnalysis.h"

#include <QMetaObject>
#include <exception>

#include "analysis/BeatGridStore.h"
#include "analysis/SongAnalysis.h"
#include "platform/ThreadPriority.h"
#include "platform/ThreadRole.h"

namespace zonda {

TLibraryAnalysis::TLibraryAnalysis(QObject* parent) : QObject(parent) {}

TLibraryAnalysis::~TLibraryAnalysis() { Stop(); }

bool TLibraryAnalysis::Start(std::vector<std::string> files) {
  if (running_ || files.empty()) return false;
  Join();  // a finished run's thread
  cancel_.store(false);
  unopened_.clear();
  finished_ = 0;
  running_ = true;
  run_.fetch_add(1);
  thread_ = std::thread([this, files = std::move(files)]() mutable { Run(std::move(files)); });
  return true;
}

void TLibraryAnalysis::Stop() {
  cancel_.store(true);
  Join();
  run_.fetch_add(1);  // what the thread posted last is dropped
  running_ = false;
}

void TLibraryAnalysis::Join() {
  if (thread_.joinable()) thread_.join();
}

void TLibraryAnalysis::Post(std::function<void()> fn) {
  const uint64_t run = run_.load();
  QMetaObject::invokeMethod(
      this,
      [this, run, fn = std::move(fn)] {
        if (run == run_.load()) fn();
      },
      Qt::QueuedConnection);
}

void TLibraryAnalysis::Run(std::vector<std::string> files) {
  SetCurrentThreadName("zonda-analyse");
  SetCurrentThreadRole(TThreadRole::Worker);
  // The decks decode at normal priority; a library scan can wait for them.
  SetCurrentThreadPriority(TThreadPriority::Background);
  const int count = static_cast<int>(files.size());
  bool cancelled = false;
  for (int i = 0; i < count; ++i) {
    if (cancel_.load()) {
      cancelled = true;
      break;
    }
    TAnalysedSong song;
    song.Index = i + 1;
    song.Count = count;
    song.File = files[static_cast<size_t>(i)];
    Post([this, song] {
      if (OnSong) OnSong(song);
    });
    std::string error;
    TStoredGrid analysed;
    try {
      analysed = AnalyseSong(song.File, [this] { return cancel_.load(); }, &error);
    } catch (const std::exception& e) {
      error = e.what();
    }
    // Stopped inside the song: nothing was stored for it, unless its last chunk was in.
    const auto stored = TBeatGridStore::Shared().Find(song.File);
    if (cancel_.load() && error.empty() && !(stored && stored->KeyAnalysed)) {
      cancelled = true;
      break;
    }
    song.Finished = true;
    song.Opened = error.empty();
    song.BPM = analysed.Grid.BPM;
    song.Key = analysed.KeyAnalysed ? analysed.Key.Key : -1;
    Post([this, song] {
      ++finished_;
      if (!song.Opened) unopened_.push_back(song.File);
      if (OnSong) OnSong(song);
    });
  }
  // What the run found is on disk before it says it has ended.
  TBeatGridStore::Shared().Save();
  Post([this, cancelled] {
    Join();
    running_ = false;
    if (OnFinished) OnFinished(cancelled);
  });
}

}  // namespace zonda
