// The track overviews of the skin: fed from each deck's overview, position,
// cues, loop and grid on every periodic tick; their clicks seek the deck.
#include <algorithm>
#include <cmath>

#include "app/MainForm.h"
#include "engine/SoundSource.h"

namespace zonda {

void TMainForm::ConnectOverviews() {
  for (const auto& strip : Skins().Overviews()) {
    const int d = strip->Deck();
    if (d < 0 || d > 1) continue;
    strip->OnSeek = [this, d](double fraction) { OverviewSeek(d, fraction); };
    strip->OnHotCue = [this, d](int slot) { OverviewHotCue(d, slot); };
  }
}

void TMainForm::OverviewSeek(int d, double fraction) {
  if (!Attached() || d < 0 || d > 1 || !std::isfinite(fraction)) return;
  TSoundSource& deck = Deck(d);
  if (!deck.LoadOk.load()) return;
  const double last = static_cast<double>(deck.LastFrame.load());
  deck.RequestSeek(static_cast<int32_t>(std::llround(std::clamp(fraction, 0.0, 1.0) * last)));
}

void TMainForm::OverviewHotCue(int d, int slot) {
  if (!Attached() || d < 0 || d > 1 || slot < 1 || slot > 8) return;
  TSoundSource& deck = Deck(d);
  const int32_t frame = deck.CueSlot(slot);
  if (deck.LoadOk.load() && frame > 0) deck.RequestSeek(frame);
}

void TMainForm::UpdateOverviews() {
  const auto& strips = Skins().Overviews();
  if (strips.empty()) return;
  for (int d = 0; d < 2; ++d) {
    TSoundSource& deck = Deck(d);
    TOverviewFeed& feed = overviewFeed_[static_cast<size_t>(d)];
    TOverviewMarks marks;
    const bool loaded = deck.LoadOk.load() && !deck.LoadPending.load();
    if (loaded) {
      marks.Length = static_cast<double>(deck.LastFrame.load()) + 1.0;
      marks.Position = deck.Position.load();
      marks.Cue = deck.CuePoint.load();
      for (int k = 1; k <= 8; ++k) marks.HotCues[static_cast<size_t>(k - 1)] = deck.CueSlot(k);
      if (deck.LoopActive.load()) {
        marks.LoopStart = deck.LoopStartEff.load();
        marks.LoopEnd = deck.LoopEndEff.load();
      }
      // The grid's bars: every fourth beat of each tempo section.
      const uint32_t gridVersion = deck.GridVersion.load();
      if (gridVersion != feed.GridVersion) {
        feed.GridVersion = gridVersion;
        feed.Bars.clear();
        const TBeatGrid grid = deck.Grid();
        if (grid.BPM > 0.0) {
          std::vector<TBeatSection> sections;
          if (grid.Constant || grid.Sections.empty())
            sections.push_back({0.0, grid.BPM, grid.FirstBeatFrame});
          else
            sections = grid.Sections;
          for (size_t s = 0; s < sections.size(); ++s) {
            const TBeatSection& sec = sections[s];
            if (!(sec.BPM > 0.0)) continue;
            const double end = s + 1 < sections.size() ? sections[s + 1].StartFrame : marks.Length;
            const double bar = 4.0 * 2646000.0 / sec.BPM;
            for (double f = sec.FirstBeatFrame; f < end && feed.Bars.size() < 20000; f += bar)
              if (f >= sec.StartFrame && f >= 0.0) feed.Bars.push_back(f);
          }
        }
      }
      marks.Bars = feed.Bars;
    } else {
      feed.GridVersion = ~0u;
    }
    const uint32_t version = deck.Overview.Version();
    for (const auto& strip : strips) {
      if (strip->Deck() != d) continue;
      if (strip->OverviewVersion() != version) {
        uint32_t read = 0;
        const int32_t filled = deck.Overview.Read(feed.Points, &read);
        strip->SetOverview(feed.Points, loaded ? filled : 0, read);
      }
      strip->SetMarks(marks);
    }
  }
}

}  // namespace zonda
