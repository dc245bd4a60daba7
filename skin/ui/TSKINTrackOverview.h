#pragma once
// TSKINTrackOverview: one deck's whole track in a strip, left to right: the
// overview's three band levels as a waveform mirrored about the middle and
// coloured by what sounds (low, mid and high colours mixed by their
// levels), the part already played dimmed, the grid's bars, the loop region,
// the cue point, the eight hot cues with their numbers and the play position.
// The overview may be partial while the deck reads the track: the columns
// past its filled points stay empty.
//
//   TSKINTrackOverview strip(&window, &skinImage, params);
//   strip.setGeometry(20, 160, 400, 30);
//   strip.SetOverview(points, filled);        // when the deck's overview changed
//   strip.SetMarks(marks);                    // every tick; repaints on a change
//
// Mouse: a left click or drag asks for a seek to that share of the track
// (OnSeek with 0..1); a right click on a hot cue's mark calls OnHotCue with
// its slot. Main thread only.
#include <QImage>
#include <array>
#include <functional>
#include <span>
#include <vector>

#include "analysis/TrackOverview.h"
#include "skin/ui/SkinPaint.h"
#include "skin/ui/TSKINControl.h"

namespace zonda {

struct TSKINTrackOverviewParams {
  QPoint up, over;  // background origins on the sheet
  TColor lowColor = 0, midColor = 0, highColor = 0;
  TColor cursorColor = 0, cueColor = 0, hotCueColor = 0, loopColor = 0, barColor = 0;
};

// What the strip marks, in frames of the track.
struct TOverviewMarks {
  double Length = 0.0;    // frames of the track; 0: no track
  double Position = 0.0;
  double Cue = 0.0;       // 0: none
  std::array<double, 8> HotCues{};  // slots 1..8; 0: empty
  double LoopStart = 0.0, LoopEnd = 0.0;  // LoopEnd <= LoopStart: no loop
  std::vector<double> Bars;  // the first beat of every bar
  bool operator==(const TOverviewMarks&) const = default;
};

class TSKINTrackOverview : public TSKINControl {
 public:
  TSKINTrackOverview(QWidget* parent, const QImage* skinImage, const TSKINTrackOverviewParams& params);

  // The deck the element names ("decka" 0, "deckb" 1, else -1).
  int Deck() const { return deck_; }
  void SetDeck(int deck) { deck_ = deck; }

  // The overview's points (kTrackOverviewPoints of them, the first `filled`
  // valid) and the deck's version of them; repaints.
  void SetOverview(std::span<const TOverviewPoint> points, int filled, uint32_t version = 0);
  uint32_t OverviewVersion() const { return version_; }
  // Repaints when the marks changed.
  void SetMarks(const TOverviewMarks& marks);
  const TOverviewMarks& Marks() const { return marks_; }
  int Filled() const { return filled_; }

  // The column of a frame; the share of the track at a column.
  int XOfFrame(double frame) const;
  double FractionOfX(int x) const;
  // The hot cue slot (1..8) whose mark lies within 3 pixels of column x, 0 for none.
  int HotCueAt(int x) const;

  void Compose();
  const QImage& Picture() const { return picture_; }
  const TSKINTrackOverviewParams& Params() const { return params_; }

  std::function<void(double fraction)> OnSeek;
  std::function<void(int slot)> OnHotCue;

 protected:
  void PointerEnter() override;
  void PointerLeave() override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Refresh();
  void Seek(int x);

  TSKINTrackOverviewParams params_;
  int deck_ = -1;
  std::vector<TOverviewPoint> points_;
  int filled_ = 0;
  uint32_t version_ = ~0u;
  TOverviewMarks marks_;
  bool hovered_ = false, leftPressed_ = false;
  int lastSeekX_ = -1;
  QImage picture_;
};

}  // namespace zonda
