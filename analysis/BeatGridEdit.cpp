#include "analysis/BeatGridEdit.h"

#include <algorithm>
#include <cmath>

namespace zonda {
namespace {

constexpr double kFramesPerMinute = 2646000.0;

double WrapInto(double frame, double start, double beat) {
  double f = std::fmod(frame - start, beat);
  if (f < 0.0) f += beat;
  return start + f;
}

}  // namespace

TBeatSection GridSectionAt(const TBeatGrid& grid, double frame) {
  TBeatSection s{0.0, grid.BPM, grid.FirstBeatFrame};
  if (!grid.Constant) {
    for (const TBeatSection& section : grid.Sections) {
      if (section.BPM > 0.0 && section.StartFrame <= frame) s = section;
    }
  }
  return s;
}

double GridBPMAt(const TBeatGrid& grid, double frame) {
  return grid.BPM > 0.0 ? GridSectionAt(grid, frame).BPM : 0.0;
}

double GridPhaseAt(const TBeatGrid& grid, double frame) {
  const TBeatSection s = GridSectionAt(grid, frame);
  if (!(s.BPM > 0.0)) return 0.0;
  const double beats = (frame - s.FirstBeatFrame) * s.BPM / kFramesPerMinute;
  const double phase = beats - std::floor(beats);
  return phase >= 1.0 ? 0.0 : phase;
}

double NearestGridBeat(const TBeatGrid& grid, double frame) {
  const TBeatSection s = GridSectionAt(grid, frame);
  if (!(s.BPM > 0.0)) return frame;
  const double beat = kFramesPerMinute / s.BPM;
  return s.FirstBeatFrame + std::round((frame - s.FirstBeatFrame) / beat) * beat;
}

TBeatGrid ScaleGrid(const TBeatGrid& grid, double factor) {
  TBeatGrid g = grid;
  if (!(g.BPM > 0.0) || !(factor >= 0.25 && factor <= 4.0)) return g;
  g.BPM *= factor;
  g.FirstBeatFrame = WrapInto(g.FirstBeatFrame, 0.0, kFramesPerMinute / g.BPM);
  for (TBeatSection& s : g.Sections) {
    s.BPM *= factor;
    s.FirstBeatFrame = WrapInto(s.FirstBeatFrame, s.StartFrame, kFramesPerMinute / s.BPM);
  }
  return g;
}

TBeatGrid ShiftGrid(const TBeatGrid& grid, double beats) {
  TBeatGrid g = grid;
  if (!(g.BPM > 0.0) || !std::isfinite(beats)) return g;
  const double beat = kFramesPerMinute / g.BPM;
  g.FirstBeatFrame = WrapInto(g.FirstBeatFrame + beats * beat, 0.0, beat);
  for (TBeatSection& s : g.Sections) {
    const double b = kFramesPerMinute / s.BPM;
    s.FirstBeatFrame = WrapInto(s.FirstBeatFrame + beats * b, s.StartFrame, b);
  }
  return g;
}

TBeatGrid GridWithTempo(const TBeatGrid& grid, double bpm, double frame) {
  TBeatGrid g;
  if (!(bpm > 0.0) || !std::isfinite(bpm)) return g;
  g.BPM = bpm;
  g.Confidence = grid.Confidence;
  const double anchor = grid.BPM > 0.0 ? NearestGridBeat(grid, frame) : 0.0;
  g.FirstBeatFrame = WrapInto(anchor, 0.0, kFramesPerMinute / bpm);
  return g;
}

}  // namespace zonda
