#pragma once
// Reading and correcting a beat grid: the tempo and beat phase at a frame
// (a grid with tempo sections answers with the section under the frame), and
// the corrections a DJ makes in the BPM dialog: the tempo scaled by a simple
// ratio when the analysis took the wrong multiple, the beats moved by a
// fraction of a beat when they sit beside the music.
//
//   const double bpm = GridBPMAt(grid, frame);           // 0 for an empty grid
//   const double phase = GridPhaseAt(grid, frame);       // 0..1 of the beat
//   grid = ScaleGrid(grid, 2.0 / 3.0);                   // the beats stay anchored
//   grid = ShiftGrid(grid, -0.01);                       // a hundredth earlier
#include "analysis/BeatGrid.h"

namespace zonda {

// The ratios the BPM dialog offers, in its button order.
inline constexpr double kGridScales[] = {2.0, 0.5, 2.0 / 3.0, 1.5, 0.75, 4.0 / 3.0};

// The section (or the whole grid) that holds `frame`: its tempo, first beat.
TBeatSection GridSectionAt(const TBeatGrid& grid, double frame);
double GridBPMAt(const TBeatGrid& grid, double frame);
// How far into its beat `frame` lies, 0 (on a beat) .. 1.
double GridPhaseAt(const TBeatGrid& grid, double frame);
// The frame of the grid's beat nearest to `frame` (frame itself for an empty grid).
double NearestGridBeat(const TBeatGrid& grid, double frame);

// Tempo times `factor` (0.25..4); the first beat keeps its frame, so the
// beats that survive a halving and the old beats under a doubling stay put.
// Sections scale with it. An empty grid stays empty.
TBeatGrid ScaleGrid(const TBeatGrid& grid, double factor);
// Every beat moved by `beats` of a beat (negative: earlier); the first beat
// wraps into the first beat period so it stays at or after frame 0.
TBeatGrid ShiftGrid(const TBeatGrid& grid, double beats);
// A constant grid of `bpm` whose beats keep the phase of `grid` at `frame`
// (a tempo typed or tapped in keeps the beat the DJ hears where it is).
TBeatGrid GridWithTempo(const TBeatGrid& grid, double bpm, double frame);

}  // namespace zonda
