// zonda-skinview end to end: a screenshot of the default skin, --set
// changing exactly the control it names, and --demo drawing the track
// overviews of both default skins.
#include <gtest/gtest.h>

#include <QImage>

#include "platform/ProgramDir.h"
#include "skin/ActionTables.h"
#include "skin/ui/TSkinLoader.h"
#include "tests/skin/ui/QtApp.h"
#include "tests/support/TestFiles.h"

namespace zonda {
namespace {

TEST(SkinView, ScreenshotAndSetChangeOnlyTheNamedControl) {
  test::QtApp();
  test::TempDir dir;
  const std::string viewer = ProgramPath("/zonda-skinview");
  const std::string skin = ProgramPath("/skins/zc2000_blue");
  const std::string plain = dir.file("plain.png"), set = dir.file("set.png");
  ASSERT_EQ(test::Run("'" + viewer + "' '" + skin + "' --screenshot '" + plain + "' 2>/dev/null"), 0);
  ASSERT_EQ(test::Run("'" + viewer + "' '" + skin + "' --set decka_play_pause=on --screenshot '" + set +
                      "' 2>/dev/null"),
            0);
  const QImage a(QString::fromStdString(plain)), b(QString::fromStdString(set));
  ASSERT_EQ(a.size(), QSize(1024, 768));
  ASSERT_EQ(b.size(), QSize(1024, 768));

  TActionTables actions;
  QWidget host;
  TSkinLoader loader(&host, actions);
  ASSERT_TRUE(loader.LoadSkin(skin));
  const int control = actions.Button(actions.FindButtonAction("decka_play_pause")).ControlIndex();
  ASSERT_GE(control, 0);
  const QRect pad = loader.Buttons()[control]->geometry();
  int inside = 0, outside = 0;
  for (int y = 0; y < 768; ++y)
    for (int x = 0; x < 1024; ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) ++(pad.contains(x, y) ? inside : outside);
  EXPECT_GT(inside, 0);
  EXPECT_EQ(outside, 0);

  EXPECT_NE(test::Run("'" + viewer + "' '" + dir.file("missing") + "' --screenshot '" + plain + "' 2>/dev/null"), 0);
}

// Both default skins with --demo: each deck's overview strip is drawn with
// its sample track (waveform, hot cues, position) where the plain skin shows
// the empty strip.
TEST(SkinView, DemoDrawsTheTrackOverviewsOfBothDefaultSkins) {
  test::QtApp();
  test::TempDir dir;
  const std::string viewer = ProgramPath("/zonda-skinview");
  for (const char* name : {"zc2000_blue", "orvel_green"}) {
    SCOPED_TRACE(name);
    const std::string skin = ProgramPath(std::string("/skins/") + name);
    const std::string plain = dir.file(std::string(name) + "-plain.png"), demo = dir.file(std::string(name) + ".png");
    ASSERT_EQ(test::Run("'" + viewer + "' '" + skin + "' --screenshot '" + plain + "' 2>/dev/null"), 0);
    ASSERT_EQ(test::Run("'" + viewer + "' '" + skin + "' --demo --screenshot '" + demo + "' 2>/dev/null"), 0);
    const QImage a(QString::fromStdString(plain)), b(QString::fromStdString(demo));
    ASSERT_FALSE(a.isNull());
    ASSERT_EQ(a.size(), b.size());

    TActionTables actions;
    QWidget host;
    TSkinLoader loader(&host, actions);
    ASSERT_TRUE(loader.LoadSkin(skin));
    ASSERT_EQ(loader.Overviews().size(), 2u);
    for (const auto& strip : loader.Overviews()) {
      const QRect r = strip->geometry();
      const QRgb hot = ToRgb(strip->Params().hotCueColor), cursor = ToRgb(strip->Params().cursorColor);
      int changed = 0, hotPixels = 0, cursorPixels = 0;
      for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
          const QRgb p = b.pixel(x, y);
          changed += p != a.pixel(x, y);
          hotPixels += p == hot;
          cursorPixels += p == cursor;
        }
      EXPECT_GT(changed, r.width() * r.height() / 3) << "deck " << strip->Deck();
      EXPECT_GE(hotPixels, 4 * r.height()) << "four hot cue lines";
      EXPECT_GE(cursorPixels, 2 * r.height() - 4) << "the position";
    }
  }
}

}  // namespace
}  // namespace zonda
