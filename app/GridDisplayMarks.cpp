#include "app/GridDisplayMarks.h"

#include <algorithm>
#include <cmath>

namespace zonda {

std::vector<TGridMark> GridDisplayMarks(const TBeatGrid& grid, double position, int points, double lastFrame) {
  std::vector<TGridMark> marks;
  if (!(grid.BPM > 0.0) || points <= 0 || !std::isfinite(position)) return marks;
  constexpr double kFramesPerPoint = 44100.0 / 200.0;
  // The first point shown, as the deck lays its arrays out.
  auto first = static_cast<int64_t>(std::floor(position * 200.0 / 44100.0)) - points / 2;
  if (first % 2 != 0) first = first / 2 * 2;
  const double from = std::max(0.0, static_cast<double>(first) * kFramesPerPoint);
  double to = static_cast<double>(first + points) * kFramesPerPoint;
  if (lastFrame > 0.0) to = std::min(to, lastFrame + 1.0);
  std::vector<TBeatSection> sections;
  if (grid.Constant || grid.Sections.empty())
    sections.push_back({0.0, grid.BPM, grid.FirstBeatFrame});
  else
    sections = grid.Sections;
  for (size_t s = 0; s < sections.size(); ++s) {
    const TBeatSection& sec = sections[s];
    const double end = s + 1 < sections.size() ? sections[s + 1].StartFrame : to;
    if (!(sec.BPM > 0.0) || end <= from || sec.StartFrame >= to) continue;
    const double period = 2646000.0 / sec.BPM;
    const double start = std::max(from, sec.FirstBeatFrame);
    for (auto n = static_cast<int64_t>(std::ceil((start - sec.FirstBeatFrame) / period));; ++n) {
      const double frame = sec.FirstBeatFrame + static_cast<double>(n) * period;
      if (frame >= std::min(end, to)) break;
      if (frame < from) continue;
      const double point = frame * 200.0 / 44100.0 - static_cast<double>(first);
      marks.push_back({static_cast<int32_t>(std::floor(point / 2.0)), n % 4 == 0});
    }
  }
  return marks;
}

}  // namespace zonda
