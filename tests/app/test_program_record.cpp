// Recording in the running program on a JACK dummy server: the format, a
// quality and the artist chosen in the configuration window's Recording page,
// the REC button's save dialog offering that format first and giving a bare
// name its extension; the file decodes (flac) to exactly the audio the
// recorder took, at the deck's level, with its tags; the choices come back
// after a restart.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "app/ConfigurationDialog.h"
#include "app/MainForm.h"
#include "app/ZondaApp.h"
#include "engine/Recorder.h"
#include "engine/SoundSource.h"
#include "tests/app/ProgramTestSupport.h"
#include "tests/support/EncodedFiles.h"
#include "tests/support/JackClient.h"
#include "tests/support/Require.h"
#include "tests/support/TestFiles.h"

namespace zonda::test {
namespace {

TEST(ProgramRecording, RecButtonRecordsTheConfiguredFormatWithItsTags) {
  ZONDA_REQUIRE_TOOLS("flac");
  if (!HaveMutagen()) ZONDA_SKIP_OR_FAIL("python3-mutagen missing");
  ZONDA_REQUIRE_JACK();
  App();
  setenv("ZONDA_AUDIO", "jack", 1);
  setenv("ZONDA_JACK_CLIENT", ("zonda-rec-" + std::to_string(getpid())).c_str(), 1);
  TInstallation inst;
  const std::string track = inst.File("a.wav");
  WriteDeckWav(track, SineStereo(44100 * 30, 440, 440, 0.5));
  const std::string bare = inst.File("myset");  // no extension: the dialog's format gives it
  {
    TDialogAnswerer boxes;
    TZondaApp z;
    TStartOptions options;
    options.DeckAFile = track;
    ASSERT_EQ(z.Start(options), -1);
    TSoundSource& a = *z.Deck(0);
    ASSERT_TRUE(WaitFor([&] { return a.LoadOk.load() && a.LoadAnnounced.load(); }));

    // The Recording page: FLAC at level 8, an artist.
    TConfiguration& cfg = *z.Configuration();
    ClickSkinButton(z, "menu");
    ASSERT_TRUE(WaitFor([&] { return cfg.isVisible(); }));
    auto* format = cfg.findChild<QComboBox*>("RecordFormatCombo");
    auto* level = cfg.findChild<QSpinBox*>("RecordFlacLevel");
    auto* artist = cfg.findChild<QLineEdit*>("RecordArtist");
    ASSERT_TRUE(format && level && artist);
    EXPECT_EQ(format->currentText(), "WAV") << "the default";
    format->setFocus();
    QTest::keyClick(format, Qt::Key_Down);
    EXPECT_EQ(format->currentText(), "FLAC");
    level->setFocus();
    level->selectAll();
    QTest::keyClicks(level, "8");
    artist->setFocus();
    QTest::keyClicks(artist, "DJ Ola");
    QTest::mouseClick(cfg.findChild<QPushButton*>("OK"), Qt::LeftButton);
    for (const char* line : {"RecordFormat=1", "RecordFlacLevel=8", "RecordArtist=DJ Ola"})
      EXPECT_NE(inst.Settings().find(line), std::string::npos) << line << "\n" << inst.Settings();

    ClickSkinButton(z, "decka_play_pause");
    ASSERT_TRUE(a.Playing.load());
    QStringList filters;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
      if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        filters = dialog->nameFilters();
        dialog->selectFile(QString::fromStdString(bare));
        QMetaObject::invokeMethod(dialog, "accept");
      }
    });
    answer.start(10);
    ClickSkinButton(z, "recording");
    answer.stop();
    TRecorder& recorder = *z.Recorder();
    ASSERT_TRUE(recorder.Recording());
    ASSERT_FALSE(filters.isEmpty());
    EXPECT_EQ(filters.front(), "FLAC (*.flac)") << "the configured format first";
    EXPECT_TRUE(filters.contains("Microsoft WAVE (*.WAV)"));
    EXPECT_EQ(recorder.FileName(), bare + ".flac");
    EXPECT_EQ(recorder.Format(), TRecordFormat::Flac);
    ASSERT_TRUE(WaitFor([&] { return recorder.RecordedBytes() >= 3 * 176400; }, 60000)) << "the recording stalled";
    ClickSkinButton(z, "recording");
    ASSERT_FALSE(recorder.Recording());
    const int64_t frames = recorder.RecordedBytes() / 4;

    const auto decoded = DecodeRecording(bare + ".flac", TRecordFormat::Flac);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(int64_t(decoded->size() / 2), frames) << "every frame the recorder took, no more";
    // The deck's sine (-9 dBFS) through the master, to the last second.
    const double lastSecondDb = RmsDbfs(*decoded, frames - 44100, frames);
    EXPECT_NEAR(lastSecondDb, -9.0, 3.0) << "the deck sounds in the recording";
    EXPECT_EQ(ReadTags(bare + ".flac"), RecordTitle(std::time(nullptr)) + "|DJ Ola");
    EXPECT_TRUE(boxes.texts.empty());
    z.MainForm()->ClosingConfirmed = true;
    z.MainForm()->close();
  }
  {
    // The choices come back.
    TZondaApp z;
    ASSERT_EQ(z.Start({}), -1);
    TConfiguration& cfg = *z.Configuration();
    EXPECT_EQ(cfg.findChild<QComboBox*>("RecordFormatCombo")->currentText(), "FLAC");
    EXPECT_EQ(cfg.findChild<QSpinBox*>("RecordFlacLevel")->value(), 8);
    EXPECT_EQ(cfg.findChild<QLineEdit*>("RecordArtist")->text(), "DJ Ola");
    z.MainForm()->ClosingConfirmed = true;
    z.MainForm()->close();
  }
}

}  // namespace
}  // namespace zonda::test
