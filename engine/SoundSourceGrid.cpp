// The deck's beat grid: found in the grid store at load or analysed on the
// worker from a second decoder after the chunks the deck needs, one second
// per pass, so that playing, loading and seeking never wait for it. The same
// pass builds the track's overview, which is stored for the next load.
#include <cmath>

#include "analysis/BeatGridEdit.h"
#include "analysis/BeatGridStore.h"
#include "analysis/FileGridAnalysis.h"
#include "analysis/OverviewStore.h"
#include "engine/SoundSource.h"
#include "platform/ThreadRole.h"

namespace zonda {

void TSoundSource::PublishGrid(const TBeatGrid& grid, bool edited, TGridState state) {
  {
    std::lock_guard guard(GridLock_);
    GridRaw_ = grid;
    GridEdited_ = edited;
  }
  GridState.store(static_cast<int32_t>(state));
  GridVersion.fetch_add(1);
  const TBeatGrid used = Grid();
  GridTempo.store(UseGrid.load() && used.BPM > 0.0 ? used.BPM : 0.0);
}

void TSoundSource::SetUseGrid(bool on) {
  UseGrid.store(on);
  const TBeatGrid used = Grid();
  GridTempo.store(on && used.BPM > 0.0 ? used.BPM : 0.0);
  GridVersion.fetch_add(1);
  WakeEvent.Signal();
}

void TSoundSource::SetGridRange(const TBpmRange& range) {
  {
    std::lock_guard guard(GridLock_);
    GridRange_ = range;
  }
  const TBeatGrid used = Grid();
  GridTempo.store(UseGrid.load() && used.BPM > 0.0 ? used.BPM : 0.0);
  GridVersion.fetch_add(1);
}

TBeatGrid TSoundSource::Grid() const {
  if (GridState.load() != static_cast<int32_t>(TGridState::Ready)) return {};
  std::lock_guard guard(GridLock_);
  return GridEdited_ ? GridRaw_ : FoldIntoRange(GridRaw_, GridRange_);
}

bool TSoundSource::GridEdited() const {
  std::lock_guard guard(GridLock_);
  return GridEdited_;
}

bool TSoundSource::HasGrid() const { return UseGrid.load() && GridTempo.load() > 0.0; }

void TSoundSource::SetGrid(const TBeatGrid& grid, bool edited) {
  ZONDA_EXPECT_NOT_ON(TThreadRole::Audio);
  if (!(grid.BPM > 0.0)) return;
  GridSetByHand_.fetch_add(1);  // an analysis running now must not overwrite it
  PublishGrid(grid, edited, TGridState::Ready);
  if (!FileName.empty()) TBeatGridStore::Shared().Put(FileName, {grid, edited});
}

void TSoundSource::ReanalyseGrid() {
  ZONDA_EXPECT_NOT_ON(TThreadRole::Audio);
  GridReanalyse_.store(true);
  GridState.store(static_cast<int32_t>(TGridState::Analysing));
  GridTempo.store(0.0);
  GridVersion.fetch_add(1);
  WakeEvent.Signal();
}

void TSoundSource::SetPitchFine(double pitch) {
  ZONDA_EXPECT_NOT_ON(TThreadRole::Audio);
  if (!std::isfinite(pitch) || pitch <= -1.0) return;
  PitchFine_.store(pitch);
  TargetSpeed.store(Direction.load() * (1.0 + pitch));
  if (!Held.load()) {
    Coast.store(false);
    Speed.store(TargetSpeed.load());
  }
}

void TSoundSource::ResetGridForLoad() {
  GridLoadGeneration_.fetch_add(1);
  GridReanalyse_.store(false);
  PublishGrid({}, false, TGridState::None);
  Overview.Clear();
}

void TSoundSource::GridStep() {
  // The pass over the whole track runs for the grid's tempo source only: with
  // the tempo per chunk the worker decodes as it always did, nothing more.
  if (!UseGrid.load() || !Loaded.load() || !LoadOk.load()) return;
  if (!GridJob_) {
    GridJob_ = std::make_unique<TFileGridJob>();
    OverviewBuild_ = std::make_unique<TTrackOverview>();
    GridJob_->OnChunk = [this](const int16_t* pcm, int32_t frames) {
      if (!GridJobOverview_) return;
      const int32_t before = OverviewBuild_->Filled();
      OverviewBuild_->Feed(pcm, frames);
      Overview.Publish(*OverviewBuild_, before);
    };
  }
  const uint32_t generation = GridLoadGeneration_.load();
  const bool useGrid = UseGrid.load();
  const bool reanalyse = useGrid && GridReanalyse_.exchange(false);
  TBeatGridStore& store = TBeatGridStore::Shared();
  // One pass reads the whole track: for the overview of every load, and for
  // the grid when the tempo comes from it and the store does not know it.
  bool restart = false, analyse = GridJobAnalyses_ && GridJob_->IsOpen();
  if (OverviewGeneration_ != generation) {
    OverviewGeneration_ = generation;
    Overview.Clear();
    // A song read before shows its stored overview at once.
    if (LoadStoredOverview(TrackFile_, *OverviewBuild_)) Overview.Publish(*OverviewBuild_);
    analyse = false;
    restart = true;
  }
  if (useGrid && (reanalyse || GridJobGeneration_ != generation)) {
    GridJobGeneration_ = generation;
    GridJobSetByHand_ = GridSetByHand_.load();
    bool stored = false;
    if (reanalyse) {
      store.Erase(TrackFile_);
    } else if (auto known = store.Find(TrackFile_)) {
      PublishGrid(known->Grid, known->Edited, TGridState::Ready);
      stored = true;
    }
    if (!stored) {
      GridState.store(static_cast<int32_t>(TGridState::Analysing));
      analyse = true;
      restart = true;
    }
  }
  if (restart) {
    // The grid analysis needs the track from its start, and the overview
    // is built again beside it unless it is complete.
    GridJob_->Close();
    GridJobAnalyses_ = analyse;
    GridJobOverview_ = !Overview.Complete();
    if (!analyse && !GridJobOverview_) return;
    GridJob_->SetAnalyseGrid(analyse);
    if (!GridJob_->Open(TrackFile_)) {
      GridJobOverview_ = false;
      if (analyse) PublishGrid({}, false, TGridState::Ready);  // the deck's own decoder opened it; this one did not
      return;
    }
    if (GridJobOverview_) {
      OverviewBuild_->Reset(GridJob_->TotalFrames());
      Overview.Clear();
    }
  }
  if (!GridJob_->IsOpen()) return;      // finished for this load
  if (GridJobAnalyses_ && !useGrid) return;  // a grid analysis waits while the tempo source is off
  GridJob_->Step();
  if (!GridJob_->Done()) {
    WakeEvent.Signal();  // the next second on the next pass
    return;
  }
  if (GridJobOverview_ && OverviewBuild_->Complete() && GridLoadGeneration_.load() == generation) {
    StoreOverview(TrackFile_, *OverviewBuild_);
    GridJobOverview_ = false;
  }
  if (!GridJobAnalyses_) return;
  const TBeatGrid grid = GridJob_->Result();
  if (GridLoadGeneration_.load() != generation) return;
  if (GridSetByHand_.load() != GridJobSetByHand_) return;  // the DJ set the grid meanwhile
  PublishGrid(grid, false, TGridState::Ready);
  store.Put(TrackFile_, {grid, false});
}

}  // namespace zonda
