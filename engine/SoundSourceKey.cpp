// The deck's musical key: found in the grid store at load, or analysed on
// the worker after the grid and the overview (a pass of its own, one piece
// per worker pass, so the grid is never later for it) and stored beside the
// grid.
#include "analysis/BeatGridStore.h"
#include "analysis/FileGridAnalysis.h"
#include "engine/SoundSource.h"

namespace zonda {

void TSoundSource::PublishKey(int32_t key, double confidence) {
  TrackKey.store(key);
  TrackKeyConfidence.store(confidence);
  KeyState.store(static_cast<int32_t>(TKeyState::Ready));
}

void TSoundSource::ResetKeyForLoad() {
  KeyState.store(static_cast<int32_t>(TKeyState::None));
  TrackKey.store(kNoKey);
  TrackKeyConfidence.store(0.0);
}

void TSoundSource::KeyStep() {
  if (!Loaded.load() || !LoadOk.load()) return;
  const uint32_t generation = GridLoadGeneration_.load();
  if (KeyGeneration_ != generation) {
    KeyGeneration_ = generation;
    if (KeyJob_) KeyJob_->Close();
    KeyJobRunning_ = false;
    KeyNeeded_ = false;
    const auto stored = TBeatGridStore::Shared().Find(TrackFile_);
    if (stored && stored->KeyAnalysed) {
      PublishKey(stored->Key.Key, stored->Key.Confidence);
      return;
    }
    KeyNeeded_ = true;
    KeyState.store(static_cast<int32_t>(TKeyState::Analysing));
  }
  if (!KeyNeeded_) return;
  // The grid's pass (grid and overview) goes first; the key waits for it and
  // for the grid's tempo source, and pauses while a reanalysis runs.
  if (!UseGrid.load() || GridState.load() != static_cast<int32_t>(TGridState::Ready)) return;
  if (GridJob_ && GridJob_->IsOpen()) return;
  if (!KeyJob_) {
    KeyJob_ = std::make_unique<TFileGridJob>();
    KeyJob_->SetAnalyseGrid(false);
    KeyJob_->SetAnalyseKey(true);
  }
  if (!KeyJobRunning_) {
    if (!KeyJob_->Open(TrackFile_)) {
      KeyNeeded_ = false;
      PublishKey(kNoKey, 0.0);  // the deck's own decoder opened it; this one did not: nothing stored
      return;
    }
    KeyJobRunning_ = true;
  }
  KeyJob_->Step();
  if (!KeyJob_->Done()) {
    WakeEvent.Signal();  // the next piece on the next pass
    return;
  }
  KeyJobRunning_ = false;
  KeyNeeded_ = false;
  const TMusicalKey key = KeyJob_->KeyResult();
  if (GridLoadGeneration_.load() != generation) return;
  PublishKey(key.Key, key.Key == kNoKey ? 0.0 : key.Confidence);
  TBeatGridStore::Shared().PutKey(TrackFile_, key);
}

}  // namespace zonda
