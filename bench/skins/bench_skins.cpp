// Skin speed: loading the default 1024 x 768 skin, and one repaint (off-screen
// composition plus the copy to the screen surface) of a 300-pixel beat display
// and of a level meter, and of a track overview strip (a 374 x 21 strip with
// a whole track of points, eight hot cues, a loop and 90 bars). The 35 ms
// update tick repaints two displays and four meters, and an overview when
// its track or marks changed.
//
//   ./build.sh bench   (reads the skins the build drew into its installation tree)
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/ProgramDir.h"
#include "skin/ActionTables.h"
#include "skin/ui/TKAVLevel.h"
#include "skin/ui/TSKINBeatDisplay.h"
#include "skin/ui/TSKINTrackOverview.h"
#include "skin/ui/TSkinLoader.h"

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("ZONDA_PROGRAM_DIR", ZONDA_BENCH_PROGRAM_DIR, 0);
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

void BM_LoadSkin1024(benchmark::State& state) {
  App();
  zonda::TActionTables actions;
  QWidget host;
  zonda::TSkinLoader loader(&host, actions);
  const std::string base = zonda::ProgramPath("/skins/zc2000_blue");
  for (auto _ : state) {
    if (!loader.LoadSkin(base)) {
      state.SkipWithError("zc2000_blue not found; set ZONDA_PROGRAM_DIR to the installation tree");
      return;
    }
  }
}
BENCHMARK(BM_LoadSkin1024)->Unit(benchmark::kMillisecond);

void BM_BeatDisplayRepaint300(benchmark::State& state) {
  App();
  QImage sheet(1024, 768, QImage::Format_RGB32);
  sheet.fill(qRgb(8, 10, 14));
  zonda::TSKINBeatDisplayParams p;
  p.dataColor = zonda::MakeColor(58, 160, 255);
  p.cursorColor = zonda::MakeColor(255, 255, 255);
  p.beatDiffVisible = true;
  p.beatDiff = QPoint(250, 4);
  zonda::TSKINBeatDisplay display(nullptr, &sheet, p);
  display.resize(300, 60);
  // 0: beat envelope, 1: standard waveform, 2: the coloured waveform.
  display.SetStandardWave(state.range(0) == 1);
  display.SetColouredWave(state.range(0) == 2);
  std::vector<int16_t> beats(1200), wave(1200);
  std::vector<uint32_t> bands(1200);
  for (int i = 0; i < 1200; ++i) {
    beats[i] = int16_t(i % 44 == 16 ? 56 : 40 * std::exp(-(i % 44) / 9.0));
    wave[i] = int16_t(20000 + 10000 * std::sin(i * 0.3));
    bands[i] = zonda::TOverviewPoint{uint8_t(200 * std::exp(-(i % 44) / 9.0)), uint8_t(90 + 40 * std::sin(i * 0.3)),
                                     uint8_t(60 + (i * 37) % 120)}.Pack();
  }
  QImage screen(300, 60, QImage::Format_RGB32);
  for (auto _ : state) {
    display.SetColourData(bands);
    display.SetDisplayData(beats.data(), beats.size());
    display.SetOverviewData(wave.data(), wave.size());
    QPainter painter(&screen);
    painter.drawImage(0, 0, display.Picture());
    benchmark::DoNotOptimize(screen.constBits());
  }
}
BENCHMARK(BM_BeatDisplayRepaint300)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_MeterRepaint(benchmark::State& state) {
  App();
  zonda::TKAVLevel meter;
  meter.resize(8, 144);
  QImage screen(8, 144, QImage::Format_RGB32);
  double db = -40;
  for (auto _ : state) {
    db = db > 0 ? -40 : db + 1.5;
    meter.SetValueDB(db);
    QPainter painter(&screen);
    painter.drawImage(0, 0, meter.Picture());
    benchmark::DoNotOptimize(screen.constBits());
  }
}
BENCHMARK(BM_MeterRepaint)->Unit(benchmark::kMicrosecond);

void BM_TrackOverviewRepaint(benchmark::State& state) {
  App();
  QImage sheet(1024, 768, QImage::Format_RGB32);
  sheet.fill(qRgb(4, 6, 9));
  zonda::TSKINTrackOverviewParams p;
  p.lowColor = zonda::MakeColor(230, 40, 60);
  p.midColor = zonda::MakeColor(250, 200, 60);
  p.highColor = zonda::MakeColor(70, 170, 255);
  p.cursorColor = zonda::MakeColor(245, 248, 250);
  p.cueColor = zonda::MakeColor(255, 64, 72);
  p.hotCueColor = zonda::MakeColor(80, 230, 110);
  p.loopColor = zonda::MakeColor(255, 176, 32);
  p.barColor = zonda::MakeColor(120, 130, 140);
  zonda::TSKINTrackOverview strip(nullptr, &sheet, p);
  strip.resize(374, 21);
  std::vector<zonda::TOverviewPoint> points(size_t(zonda::kTrackOverviewPoints));
  for (int i = 0; i < zonda::kTrackOverviewPoints; ++i)
    points[size_t(i)] = {uint8_t(120 + 100 * std::sin(i * 0.05)), uint8_t(90 + 60 * std::sin(i * 0.3)),
                         uint8_t(60 + 50 * std::sin(i * 0.7))};
  strip.SetOverview(points, zonda::kTrackOverviewPoints);
  zonda::TOverviewMarks marks;
  marks.Length = 44100.0 * 180;
  marks.Cue = marks.Length * 0.1;
  for (int k = 0; k < 8; ++k) marks.HotCues[size_t(k)] = marks.Length * (0.1 + 0.1 * k);
  marks.LoopStart = marks.Length * 0.5;
  marks.LoopEnd = marks.Length * 0.52;
  for (double f = 0; f < marks.Length; f += 4 * 2646000.0 / 120.0) marks.Bars.push_back(f);
  QImage screen(374, 21, QImage::Format_RGB32);
  double position = 0;
  for (auto _ : state) {
    position = position >= marks.Length ? 0 : position + 44100.0;  // a new position every repaint
    marks.Position = position;
    strip.SetMarks(marks);
    QPainter painter(&screen);
    painter.drawImage(0, 0, strip.Picture());
    benchmark::DoNotOptimize(screen.constBits());
  }
  state.counters["overview_bytes"] = double(sizeof(zonda::TTrackOverview::TPoints));
}
BENCHMARK(BM_TrackOverviewRepaint)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
