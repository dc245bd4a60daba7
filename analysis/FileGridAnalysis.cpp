#include "analysis/FileGridAnalysis.h"

#include <algorithm>

#include "analysis/BeatGridStore.h"
#include "decoding/DataProvider.h"
#include "decoding/core/AudioReadError.h"

namespace zonda {
namespace {

// One second of stereo 16-bit per step: whole seconds fall on exact source
// frames, so the pieces splice as a deck's chunks do, and a step holds the
// process-wide decoder lock (and a deck worker's pass) a sixth as long.
constexpr int32_t kStepBytes = 176400;

}  // namespace

TFileGridJob::TFileGridJob() : provider_(std::make_unique<TDataProvider>()) {}
TFileGridJob::~TFileGridJob() { Close(); }

bool TFileGridJob::Open(const std::string& file) {
  Close();
  file_ = file;
  error_.clear();
  if (!provider_->Open(file)) {
    provider_->Close();
    error_ = "cannot open " + file;
    return false;
  }
  total_ = provider_->PCMLength() / 4 * 4;
  chunks_ = total_ / kStepBytes + (total_ % kStepBytes != 0 ? 1 : 0);
  next_ = 0;
  key_.Reset();
  analyser_.Reset(analyseGrid_ ? total_ / 4 : 0);
  chunk_.assign(kStepBytes / 2, 0);
  open_ = true;
  return true;
}

void TFileGridJob::Close() {
  if (open_) provider_->Close();
  open_ = false;
}

void TFileGridJob::Step() {
  if (Done()) return;
  const int32_t at = next_ * kStepBytes;
  const int32_t keep = std::min(kStepBytes, total_ - at);
  std::fill(chunk_.begin(), chunk_.end(), int16_t{0});
  try {
    provider_->ReadPCM(at, reinterpret_cast<uint8_t*>(chunk_.data()), kStepBytes);
  } catch (const EAudioReadError&) {
    std::fill(chunk_.begin(), chunk_.end(), int16_t{0});
  }
  if (analyseGrid_) analyser_.Feed(chunk_.data(), keep / 4);
  if (OnChunk) OnChunk(chunk_.data(), keep / 4);
  if (analyseKey_) key_.Feed(chunk_.data(), keep / 4);
  if (++next_ >= chunks_) {  // the decoder's file is let go as soon as the track is read
    provider_->Close();
    open_ = false;
  }
}

TBeatGrid GridOfFile(const std::string& file, const std::function<bool()>& cancelled, std::string* error,
                     const std::function<void(double)>& progress) {
  if (error != nullptr) error->clear();
  TBeatGridStore& store = TBeatGridStore::Shared();
  if (auto stored = store.Find(file)) return stored->Grid;
  TFileGridJob job;
  if (!job.Open(file)) {
    if (error != nullptr) *error = job.Error();
    return {};
  }
  while (!job.Done()) {
    if (cancelled && cancelled()) return {};
    job.Step();
    if (progress) progress(job.Progress());
  }
  const TBeatGrid grid = job.Result();
  store.Put(file, {grid, false}, false);
  store.SaveIfDue();
  return grid;
}

}  // namespace zonda
