#pragma once
// Where a deck's beat grid falls on its beat display: the columns of the
// grid's beats among the points the deck fills (two per column, 200 points a
// second, centred on the position and starting on an even point, as
// TSoundSource::FillDisplay lays them out), each beat at the column holding
// its frame, the first of every four beats of a tempo section a bar start.
//
//   auto marks = GridDisplayMarks(deck.Grid(), deck.Position.load(), 600, deck.LastFrame.load());
//
// Pure, any thread.
#include <vector>

#include "analysis/BeatGrid.h"
#include "skin/ActionControl.h"

namespace zonda {

// Beats past lastFrame (when above 0) or before frame 0 are left out.
std::vector<TGridMark> GridDisplayMarks(const TBeatGrid& grid, double position, int points, double lastFrame);

}  // namespace zonda
