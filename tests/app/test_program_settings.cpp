// The settings store in the real program (offscreen, null device): a value
// edited by hand into something unreadable costs only that setting, is named
// on standard error and in one message over the window, and is replaced at
// exit while every other setting is kept; a store that cannot be written is
// named the same way.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QSlider>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "app/ConfigValues.h"
#include "app/ConfigurationDialog.h"
#include "app/MainForm.h"
#include "app/RegQZ.h"
#include "app/ZondaApp.h"
#include "engine/SoundSource.h"
#include "skin/ActionTables.h"
#include "tests/app/ProgramTestSupport.h"

namespace zonda::test {
namespace {

QMessageBox* SettingsMessage(TZondaApp& z) {
  return z.MainForm() ? z.MainForm()->findChild<QMessageBox*>("SettingsProblems") : nullptr;
}

// The names a store holds after the program saved every setting once.
std::set<QString> EverySavedName() {
  TempDir dir;
  const std::string previous = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  {
    TRegQZ reg;
    reg.SetRootKind(2);
    reg.SetKeyPath("\\Software\\Quarnet\\Zonda");
    TConfigValues().Write(reg, 0);
  }
  setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
  QSettings ini(QString::fromStdString(dir.file("Quarnet/Zonda.conf")), QSettings::IniFormat);
  const QStringList keys = ini.allKeys();
  return {keys.begin(), keys.end()};
}

TEST(ProgramSettings, OneUnreadableValueCostsOnlyItsOwnSetting) {
  App();
  setenv("ZONDA_AUDIO", "null", 1);
  TInstallation inst;
  std::filesystem::create_directories(std::filesystem::path(inst.ConfigFile()).parent_path());
  std::ofstream(inst.ConfigFile()) << "[General]\n"
                                      "PitchRange=abc\n"
                                      "BendRange=5\n"
                                      "AutoDjMixingTime=40\n"
                                      "CrossFaderCurve=70\n"
                                      "KeyLockNew=0\n"
                                      "AlternateCueLogic2=1\n"
                                      "AssignKnobA=deckb_volume\n";
  {
    testing::internal::CaptureStderr();
    TZondaApp z;
    const int started = z.Start({});
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_EQ(started, -1);
    // Named once on standard error.
    const std::size_t first = errors.find("PitchRange");
    EXPECT_NE(first, std::string::npos) << errors;
    EXPECT_EQ(errors.find("PitchRange", first + 1), std::string::npos) << errors;

    // The unreadable value is its default (16 %), the others are applied.
    TActionTables& t = *z.Actions();
    EXPECT_EQ(t.Slider(t.FindSliderAction("decka_pitch")).Maximum(), 1600);
    EXPECT_EQ(z.Config().BendRange, 5);
    EXPECT_EQ(z.Config().CrossFaderCurve, 70);
    EXPECT_EQ(t.Text(t.FindTextAction("auto_dj_time")).Text(), "4.0");
    EXPECT_FALSE(z.Deck(0)->KeyLock.load());
    EXPECT_EQ(z.Deck(1)->CueLogic.load(), 2);
    EXPECT_EQ(z.Config().AssignKnob[0], "deckb_volume");
    EXPECT_EQ(z.Configuration()->Slider("bend_range")->value(), 5);

    // One message over the shown window names the setting.
    QMessageBox* box = SettingsMessage(z);
    ASSERT_NE(box, nullptr) << "no message about the settings";
    ASSERT_TRUE(WaitFor([&] { return box->isVisible(); }));
    EXPECT_TRUE(z.MainForm()->isVisible());
    EXPECT_TRUE(box->text().contains("PitchRange")) << box->text().toStdString();
    EXPECT_FALSE(box->text().contains("BendRange")) << box->text().toStdString();
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    EXPECT_TRUE(WaitFor([&] { return SettingsMessage(z) == nullptr || !SettingsMessage(z)->isVisible(); }));
  }
  // After exit the file holds every setting, the unreadable one replaced.
  QSettings ini(QString::fromStdString(inst.ConfigFile()), QSettings::IniFormat);
  EXPECT_EQ(ini.value("PitchRange").toString(), "3");
  EXPECT_EQ(ini.value("BendRange").toString(), "5");
  EXPECT_EQ(ini.value("AutoDjMixingTime").toString(), "40");
  EXPECT_EQ(ini.value("CrossFaderCurve").toString(), "70");
  EXPECT_EQ(ini.value("KeyLockNew").toString(), "0");
  EXPECT_EQ(ini.value("AlternateCueLogic2").toString(), "1");
  EXPECT_EQ(ini.value("AssignKnobA").toString(), "deckb_volume");
  const QStringList stored = ini.allKeys();
  for (const QString& name : EverySavedName()) EXPECT_TRUE(stored.contains(name)) << name.toStdString() << " not saved";

  // The next start reads it all without a message.
  TZondaApp z;
  ASSERT_EQ(z.Start({}), -1);
  QTest::qWait(50);
  EXPECT_EQ(SettingsMessage(z), nullptr);
  EXPECT_EQ(z.Config().BendRange, 5);
}

TEST(ProgramSettings, AStoreThatCannotBeWrittenIsNamed) {
  App();
  setenv("ZONDA_AUDIO", "null", 1);
  TInstallation inst;
  // The configuration folder is a file: the store can be neither made nor written.
  TempDir dir;
  const std::string blocker = dir.file("config");
  std::ofstream(blocker) << "x";
  setenv("XDG_CONFIG_HOME", blocker.c_str(), 1);
  // At exit the program asks again what to do with the settings it could not
  // save: this test discards them.
  int exitQuestions = 0;
  QTimer discard;
  QObject::connect(&discard, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || box->objectName() != "SaveProblems") return;
    ++exitQuestions;
    box->button(QMessageBox::Discard)->click();
  });
  discard.start(10);
  TZondaApp z;
  ASSERT_EQ(z.Start({}), -1);
  QMessageBox* box = SettingsMessage(z);
  ASSERT_NE(box, nullptr) << "the unwritable store went unreported";
  EXPECT_TRUE(box->text().contains(QString::fromStdString(blocker))) << box->text().toStdString();
  EXPECT_TRUE(box->text().contains("not saved")) << box->text().toStdString();
  box->close();
  z.FormClose();
  EXPECT_EQ(exitQuestions, 1);
}

}  // namespace
}  // namespace zonda::test
