// The track overviews in the running program (null audio device, offscreen):
// a deck's overview filled by its worker and drawn in the skin's strip (loud
// parts drawn, the silent part not); a click at a quarter of the strip
// seeking to a quarter of the track; hot cue, cue and loop marks where they
// were set; a right click on a hot cue's mark jumping there; a skin
// written before the element existed loading as before; and the beat
// display's coloured waveform, switched in the configuration window.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>

#include "app/ConfigurationDialog.h"
#include "app/MainForm.h"
#include "app/ZondaApp.h"
#include "engine/SoundSource.h"
#include "skin/ActionTables.h"
#include "skin/ui/TSKINBeatDisplay.h"
#include "skin/ui/TSKINTrackOverview.h"
#include "tests/app/ProgramTestSupport.h"
#include "tests/support/TestFiles.h"

namespace zonda::test {
namespace {

// 60 s: [0, 20) a loud 80 Hz tone, [20, 30) silence, [30, 60) a 5 kHz tone.
std::string WriteToneTrack(const std::string& file) {
  std::vector<int16_t> pcm;
  for (int64_t f = 0; f < 60 * 44100; ++f) {
    const double t = double(f) / 44100.0;
    const double hz = t < 20 ? 80.0 : t < 30 ? 0.0 : 5000.0;
    const double v = hz > 0 ? 0.8 * 32767.0 * std::sin(2.0 * std::numbers::pi * hz * t) : 0.0;
    pcm.push_back(static_cast<int16_t>(std::lround(v)));
    pcm.push_back(static_cast<int16_t>(std::lround(v)));
  }
  WriteDeckWav(file, pcm);
  return file;
}

class ProgramOverview : public TRunningProgram {
 protected:
  TSKINTrackOverview* Strip(int d) {
    for (const auto& s : Form().Skins().Overviews())
      if (s->Deck() == d) return s.get();
    return nullptr;
  }
  bool Ticks(int n) {
    const auto from = Form().State().Ticks;
    return WaitFor([&] { return Form().State().Ticks >= from + n; });
  }
  static bool Near(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }
  static int Distance(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
  }

};

TEST_F(ProgramOverview, ClicksSeekAndTheMarksStandWhereTheyWereSet) {
  Start();
  TSoundSource& a = *z().Deck(0);
  const std::string song = WriteToneTrack(inst_.File("tones.wav"));
  ASSERT_TRUE(Form().load_but_Click(0, song));
  ASSERT_TRUE(WaitFor([&] { return a.LoadOk.load() && a.LoadAnnounced.load(); }));
  TSKINTrackOverview* strip = Strip(0);
  ASSERT_NE(strip, nullptr) << "the default skin has deck A's overview";
  ASSERT_NE(Strip(1), nullptr);
  // The worker reads the whole track for it; the strip follows on the ticks.
  ASSERT_TRUE(WaitFor([&] { return strip->Filled() == kTrackOverviewPoints; }, 120000));
  const double last = a.LastFrame.load();
  const int w = strip->width(), h = strip->height(), m = h / 2;
  ASSERT_GE(w, 100);
  {
    const QImage& pic = strip->Picture();
    const QRgb back = strip->SkinImage()->pixel(strip->Params().up + QPoint(w * 25 / 60, m));
    EXPECT_EQ(pic.pixel(w * 25 / 60, m), back) << "the silent part is not drawn";
    EXPECT_NE(pic.pixel(w * 10 / 60, m), strip->SkinImage()->pixel(strip->Params().up + QPoint(w * 10 / 60, m)));
    // The low part is drawn nearest the low colour, the high part nearest the high colour.
    const QRgb low = ToRgb(strip->Params().lowColor), mid = ToRgb(strip->Params().midColor),
               high = ToRgb(strip->Params().highColor);
    const QRgb bass = pic.pixel(w * 10 / 60, m), treble = pic.pixel(w * 45 / 60, m);
    EXPECT_LT(Distance(bass, low), std::min(Distance(bass, mid), Distance(bass, high))) << std::hex << bass;
    EXPECT_LT(Distance(treble, high), std::min(Distance(treble, mid), Distance(treble, low))) << std::hex << treble;
  }

  // A click at 25 % of the strip: the deck seeks to 25 % of the track.
  QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(w / 4, m));
  ASSERT_TRUE(WaitFor([&] { return !a.SeekPending.load() && Near(a.Position.load(), 0.25 * last, last / w); }))
      << a.Position.load() << " of " << last;
  const double quarter = a.Position.load();
  EXPECT_NEAR(quarter, std::round(double(w / 4) / w * last), 1.0);

  // Hot cue 3 and the cue set there with the skin's buttons.
  ClickSkinButton(z(), "decka_cue3");
  ClickSkinButton(z(), "decka_cue");
  ASSERT_TRUE(WaitFor([&] { return a.CueSlot(3) != 0; }));
  EXPECT_EQ(a.CueSlot(3), int32_t(quarter));
  // Then a click at the middle, and a loop of four beats from there.
  QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(w / 2, m));
  ASSERT_TRUE(WaitFor([&] { return !a.SeekPending.load() && Near(a.Position.load(), 0.5 * last, last / w); }));
  ASSERT_TRUE(a.SetBeatLoop(8));
  ASSERT_TRUE(WaitFor([&] {
    const TOverviewMarks& k = strip->Marks();
    return k.LoopEnd > 0 && k.HotCues[2] == a.CueSlot(3) && Near(k.Position, a.Position.load(), 44100);
  }));
  const TOverviewMarks& marks = strip->Marks();
  EXPECT_EQ(marks.LoopStart, a.LoopStartEff.load());
  EXPECT_EQ(marks.LoopEnd, a.LoopEndEff.load());
  EXPECT_EQ(marks.Cue, a.CuePoint.load());
  EXPECT_EQ(marks.Length, last + 1);
  {
    const QImage& pic = strip->Picture();
    const int hot = strip->XOfFrame(a.CueSlot(3));
    EXPECT_NEAR(hot, w / 4, 1);
    // The cue mark stands on the hot cue's column; the hot cue's numbered box beside it.
    EXPECT_EQ(pic.pixel(hot, m), ToRgb(strip->Params().cueColor));
    int boxPixels = 0;
    for (int x = hot + 1; x < std::min(w, hot + 12); ++x)
      for (int y = h - 6; y < h; ++y) boxPixels += pic.pixel(x, y) == ToRgb(strip->Params().hotCueColor);
    EXPECT_GT(boxPixels, 6) << "hot cue 3's number box";
    // The loop's end line, and the position line at the loop's start.
    const int loopEnd = strip->XOfFrame(a.LoopEndEff.load());
    EXPECT_GT(loopEnd, strip->XOfFrame(a.LoopStartEff.load()));
    EXPECT_EQ(pic.pixel(loopEnd, m), ToRgb(strip->Params().loopColor));
    EXPECT_EQ(pic.pixel(strip->XOfFrame(a.Position.load()), m), ToRgb(strip->Params().cursorColor));
    // The played part is dimmed: the low tone's colour is darker than before.
    EXPECT_LT(qRed(pic.pixel(w * 10 / 60, m)), qRed(ToRgb(strip->Params().lowColor)));
  }

  // A right click on hot cue 3's mark jumps there.
  a.ExitLoopForced();
  QTest::mouseClick(strip, Qt::RightButton, {}, QPoint(strip->XOfFrame(a.CueSlot(3)), m));
  EXPECT_TRUE(WaitFor([&] { return !a.SeekPending.load() && Near(a.Position.load(), a.CueSlot(3), 4410); }))
      << a.Position.load();
}

TEST_F(ProgramOverview, ASkinWithoutTheElementLoadsAsBefore) {
  Start();
  ASSERT_EQ(Form().Skins().Overviews().size(), 2u);
  // The default skin as it was written before overviews: the same description without them.
  const std::string skins = inst_.Tree() + "/skins";
  std::string base;
  for (const auto& e : std::filesystem::directory_iterator(skins))
    if (e.path().extension() == ".xml") base = (e.path().parent_path() / e.path().stem()).string();
  ASSERT_FALSE(base.empty());
  std::ifstream in(base + ".xml");
  std::stringstream old;
  int removed = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.find("<overview") != std::string::npos) {
      ++removed;
      continue;
    }
    old << line << "\n";
  }
  ASSERT_EQ(removed, 2);
  const std::string oldBase = skins + "/oldskin";
  std::ofstream(oldBase + ".xml") << old.str();
  std::filesystem::copy_file(base + ".bmp", oldBase + ".bmp");

  ASSERT_TRUE(Form().Skins().LoadSkin(oldBase)) << Form().Skins().LastError();
  EXPECT_TRUE(Form().Skins().Overviews().empty());
  EXPECT_EQ(Form().Skins().BeatDisplays().size(), 2u);
  // A deck loads and plays its ticks as before.
  TSoundSource& a = *z().Deck(0);
  ASSERT_TRUE(Form().load_but_Click(0, WriteToneTrack(inst_.File("t.wav"))));
  ASSERT_TRUE(WaitFor([&] { return a.LoadOk.load() && a.LoadAnnounced.load(); }));
  ASSERT_TRUE(Ticks(3));
  // And the strips come back with the default skin.
  ASSERT_TRUE(Form().Skins().LoadSkin(base));
  ASSERT_NE(Strip(0), nullptr);
  EXPECT_TRUE(WaitFor([&] { return Strip(0)->Filled() == kTrackOverviewPoints; }, 120000));
}

// The coloured waveform: off, the beat display keeps its one-colour look;
// switched on with its box in the configuration window, the columns ahead of
// the play position take the bass colour in the 80 Hz part and the treble
// colour in the 5 kHz part; switched off again, the one colour comes back.
TEST_F(ProgramOverview, TheColouredWaveformShowsBassAndTrebleInTheirColours) {
  Start();
  TSoundSource& a = *z().Deck(0);
  ASSERT_TRUE(Form().load_but_Click(0, WriteToneTrack(inst_.File("tones.wav"))));
  ASSERT_TRUE(WaitFor([&] { return a.LoadOk.load() && a.LoadAnnounced.load(); }));
  TSKINBeatDisplay* display = nullptr;
  for (const auto& d : Form().Skins().BeatDisplays())
    if (display == nullptr || d->x() < display->x()) display = d.get();  // deck A's is on the left
  ASSERT_NE(display, nullptr);
  TSKINTrackOverview* strip = Strip(0);
  ASSERT_NE(strip, nullptr);
  const int w = display->width(), m = display->height() / 2, ahead = w / 2 + 20;
  const QRgb data = ToRgb(display->Params().dataColor), low = ToRgb(display->Params().lowColor),
             high = ToRgb(display->Params().highColor), mid = ToRgb(display->Params().midColor);
  auto seekTo = [&](double fraction) {
    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(int(fraction * strip->width()), strip->height() / 2));
    return WaitFor([&] { return !a.SeekPending.load() && Near(a.Position.load(), fraction * 60 * 44100, 2 * 44100); });
  };
  auto column = [&] { return display->Picture().pixel(ahead, m); };
  ASSERT_TRUE(WaitFor([&] { return strip->Filled() > 0; }, 120000));
  ASSERT_TRUE(seekTo(10.0 / 60));
  ASSERT_TRUE(WaitFor([&] { return column() == data; }, 60000)) << "the one-colour waveform while the option is off";

  // The box in the configuration window (the main window waits while it is open).
  TConfiguration& cfg = *z().Configuration();
  auto toggle = [&] {
    ClickSkinButton(z(), "menu");
    if (!WaitFor([&] { return cfg.isVisible(); })) return false;
    QCheckBox* box = cfg.Check("disp_colour_wave");
    if (box == nullptr) return false;
    box->click();
    QTest::mouseClick(cfg.findChild<QPushButton*>("OK"), Qt::LeftButton);
    return WaitFor([&] { return !cfg.isVisible(); });
  };
  ASSERT_FALSE(cfg.Check("disp_colour_wave")->isChecked()) << "off by default";
  ASSERT_TRUE(toggle());
  ASSERT_TRUE(display->ColouredWave());
  EXPECT_NE(inst_.Settings().find("DisplayColourWave=1"), std::string::npos);
  ASSERT_TRUE(WaitFor([&] { return Distance(column(), low) < 40; }, 60000)) << std::hex << column();
  ASSERT_TRUE(seekTo(45.0 / 60));
  ASSERT_TRUE(WaitFor([&] {
    const QRgb c = column();
    return Distance(c, high) < std::min(Distance(c, low), Distance(c, mid));
  }, 60000)) << std::hex << column();
  // The silent part [20, 30) draws nothing.
  ASSERT_TRUE(seekTo(25.0 / 60));
  ASSERT_TRUE(WaitFor([&] { return column() == display->SkinImage()->pixel(display->Params().up + QPoint(ahead, m)); },
                      60000));
  ASSERT_TRUE(toggle());
  ASSERT_TRUE(seekTo(10.0 / 60));
  EXPECT_TRUE(WaitFor([&] { return column() == data; }, 60000)) << "the one colour back";
  EXPECT_NE(inst_.Settings().find("DisplayColourWave=0"), std::string::npos);
}

}  // namespace
}  // namespace zonda::test
