#include "skin/ui/TSKINTrackOverview.h"

#include <QFont>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace zonda {
namespace {

QRgb Dim(QRgb c) { return qRgb(qRed(c) * 2 / 5, qGreen(c) * 2 / 5, qBlue(c) * 2 / 5); }

QRgb Blend(QRgb under, QRgb over, int alpha) {
  auto mix = [alpha](int a, int b) { return (a * (256 - alpha) + b * alpha) / 256; };
  return qRgb(mix(qRed(under), qRed(over)), mix(qGreen(under), qGreen(over)), mix(qBlue(under), qBlue(over)));
}

}  // namespace

TSKINTrackOverview::TSKINTrackOverview(QWidget* parent, const QImage* skinImage,
                                       const TSKINTrackOverviewParams& params)
    : TSKINControl(parent, skinImage), params_(params), points_(size_t(kTrackOverviewPoints)) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  ApplyHint("TRACK OVERVIEW");
}

void TSKINTrackOverview::SetOverview(std::span<const TOverviewPoint> points, int filled, uint32_t version) {
  version_ = version;
  std::fill(points_.begin(), points_.end(), TOverviewPoint{});
  std::copy_n(points.begin(), std::min(points.size(), points_.size()), points_.begin());
  filled_ = std::clamp(filled, 0, int(std::min(points.size(), points_.size())));
  Refresh();
}

void TSKINTrackOverview::SetMarks(const TOverviewMarks& marks) {
  if (marks == marks_) return;
  marks_ = marks;
  Refresh();
}

int TSKINTrackOverview::XOfFrame(double frame) const {
  if (!(marks_.Length > 0.0) || width() <= 0) return -1;
  return std::clamp(int(std::floor(frame / marks_.Length * width())), 0, width() - 1);
}

double TSKINTrackOverview::FractionOfX(int x) const {
  if (width() <= 0) return 0.0;
  return std::clamp(double(x) / double(width()), 0.0, 1.0);
}

int TSKINTrackOverview::HotCueAt(int x) const {
  int best = 0, bestDistance = 4;
  for (int k = 1; k <= 8; ++k) {
    const double f = marks_.HotCues[size_t(k - 1)];
    if (!(f > 0.0)) continue;
    const int d = std::abs(XOfFrame(f) - x);
    if (d < bestDistance) {
      best = k;
      bestDistance = d;
    }
  }
  return best;
}

void TSKINTrackOverview::Refresh() {
  Compose();
  update();
}

void TSKINTrackOverview::Compose() {
  const int w = width(), h = height();
  if (w <= 0 || h <= 0) return;
  if (picture_.size() != size()) picture_ = QImage(w, h, QImage::Format_RGB32);
  if (picture_.isNull()) return;
  static const QImage kNoSheet;
  const QImage& sheet = skin_ ? *skin_ : kNoSheet;
  CopyRect(picture_, QPoint(0, 0), sheet, QRect((hovered_ || leftPressed_) ? params_.over : params_.up, QSize(w, h)));
  const bool track = marks_.Length > 0.0;

  // The grid's bars, thinned out while they would lie closer than 4 pixels.
  if (track && marks_.Bars.size() > 1) {
    const QRgb bar = ToRgb(params_.barColor);
    size_t step = 1;
    while (step < marks_.Bars.size() && double(w) * double(step) / double(marks_.Bars.size()) < 4.0) step *= 2;
    for (size_t i = 0; i < marks_.Bars.size(); i += step) {
      const int x = XOfFrame(marks_.Bars[i]);
      VerticalSpan(picture_, x, 0, 1, bar);
      VerticalSpan(picture_, x, h - 2, h - 1, bar);
    }
  }
  // The waveform: each column the peaks of its points, its colour the band
  // colours mixed by their levels, dimmed where the deck has played.
  const int m = h / 2;
  const int played = track ? XOfFrame(marks_.Position) : -1;
  const QRgb lowC = ToRgb(params_.lowColor), midC = ToRgb(params_.midColor), highC = ToRgb(params_.highColor);
  for (int x = 0; x < w && filled_ > 0; ++x) {
    const int p0 = int(int64_t(x) * kTrackOverviewPoints / w);
    const int p1 = std::max(p0 + 1, int(int64_t(x + 1) * kTrackOverviewPoints / w));
    if (p1 > filled_) break;  // not read yet
    int low = 0, mid = 0, high = 0;
    for (int p = p0; p < p1; ++p) {
      low = std::max<int>(low, points_[size_t(p)].Low);
      mid = std::max<int>(mid, points_[size_t(p)].Mid);
      high = std::max<int>(high, points_[size_t(p)].High);
    }
    const int peak = std::max({low, mid, high});
    if (peak == 0) continue;
    const int sum = low + mid + high;
    QRgb c = qRgb((qRed(lowC) * low + qRed(midC) * mid + qRed(highC) * high) / sum,
                  (qGreen(lowC) * low + qGreen(midC) * mid + qGreen(highC) * high) / sum,
                  (qBlue(lowC) * low + qBlue(midC) * mid + qBlue(highC) * high) / sum);
    if (x < played) c = Dim(c);
    const int amp = std::max(1, (peak * (m - 1) + 127) / 255);
    VerticalSpan(picture_, x, std::max(0, m - amp), std::min(h - 1, m + amp - 1), c);
  }
  // The loop region, over the waveform.
  if (track && marks_.LoopEnd > marks_.LoopStart) {
    const QRgb loop = ToRgb(params_.loopColor);
    const int x0 = XOfFrame(marks_.LoopStart), x1 = std::max(XOfFrame(marks_.LoopEnd), x0 + 1);
    for (int y = 0; y < h; ++y) {
      auto* line = reinterpret_cast<QRgb*>(picture_.scanLine(y));
      for (int x = x0; x <= x1 && x < w; ++x) line[x] = Blend(line[x], loop, 80);
    }
    VerticalSpan(picture_, x0, 0, h - 1, loop);
    VerticalSpan(picture_, x1, 0, h - 1, loop);
  }
  if (!track) return;
  // Hot cues with their numbers, then the cue point, then the position.
  const QRgb hot = ToRgb(params_.hotCueColor);
  QPainter painter(&picture_);
  QFont font("Small Fonts");
  font.setPixelSize(std::clamp(h / 3, 6, 10));
  painter.setFont(font);
  for (int k = 1; k <= 8; ++k) {
    const double f = marks_.HotCues[size_t(k - 1)];
    if (!(f > 0.0)) continue;
    const int x = XOfFrame(f);
    painter.fillRect(QRect(x, 0, 1, h), QColor(hot));
    const int box = font.pixelSize() + 1;
    const QRect label(std::min(x + 1, w - box), h - box, box - 1, box);
    painter.fillRect(label, QColor(hot));
    painter.setPen(QColor(Dim(hot)));
    painter.drawText(label, Qt::AlignCenter, QString::number(k));
  }
  painter.end();
  if (marks_.Cue > 0.0) {
    const QRgb cue = ToRgb(params_.cueColor);
    const int x = XOfFrame(marks_.Cue);
    VerticalSpan(picture_, x, 0, h - 1, cue);
    for (int i = 1; i <= 3; ++i) FillRect(picture_, QRect(x - i, i - 1, 2 * i + 1, 1), cue);
  }
  FillRect(picture_, QRect(std::min(played, w - 2), 0, 2, h), ToRgb(params_.cursorColor));
}

void TSKINTrackOverview::Seek(int x) {
  if (x == lastSeekX_ || !OnSeek) return;
  lastSeekX_ = x;
  OnSeek(FractionOfX(x));
}

void TSKINTrackOverview::PointerEnter() {
  hovered_ = true;
  Refresh();
}

void TSKINTrackOverview::PointerLeave() {
  hovered_ = false;
  Refresh();
}

void TSKINTrackOverview::mousePressEvent(QMouseEvent* event) {
  const int x = event->position().toPoint().x();
  if (event->button() == Qt::LeftButton) {
    leftPressed_ = true;
    lastSeekX_ = -1;
    Seek(x);
  } else if (event->button() == Qt::RightButton) {
    const int slot = HotCueAt(x);
    if (slot > 0 && OnHotCue) OnHotCue(slot);
  }
}

void TSKINTrackOverview::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  TrackPointer(p);
  if (leftPressed_) Seek(std::clamp(p.x(), 0, std::max(0, width() - 1)));
}

void TSKINTrackOverview::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !leftPressed_) return;
  leftPressed_ = false;
  Refresh();
}

void TSKINTrackOverview::resizeEvent(QResizeEvent*) { Compose(); }

void TSKINTrackOverview::paintEvent(QPaintEvent*) {
  if (picture_.size() != size()) Compose();
  QPainter p(this);
  p.drawImage(0, 0, picture_);
}

}  // namespace zonda
