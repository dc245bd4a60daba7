// zonda: the two-deck DJ program.
//
//   zonda [FILE] [--deck-a FILE] [--deck-b FILE]
//   zonda --import-data DIR | --help | --version
//
// SIGTERM and SIGINT close the main window as a confirmed exit (no question),
// so the session's end or Ctrl-C still stores song settings and settings.
// While Zonda asks about files it could not save at exit, a signal answers
// Retry. --help, --version and --import-data need no window.
#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/MainForm.h"
#include "app/UserDataImport.h"
#include "app/ZondaApp.h"
#include "platform/ThreadPriority.h"
#include "platform/ThreadRole.h"

namespace {

int gSignalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char c = 1;
  [[maybe_unused]] const ssize_t n = write(gSignalPipe[1], &c, 1);
}

constexpr const char* kUsage =
    "usage: zonda [FILE] [--deck-a FILE] [--deck-b FILE]\n"
    "       zonda --import-data DIR\n"
    "       zonda --help | --version\n"
    "\n"
    "Two-deck DJ mixing program.\n"
    "\n"
    "  FILE               load FILE into deck A (of the running Zonda, when one runs)\n"
    "  --deck-a FILE      load FILE into deck A at start\n"
    "  --deck-b FILE      load FILE into deck B at start\n"
    "  --import-data DIR  copy the lists, song settings and shortcut files of an\n"
    "                     earlier portable Zonda folder DIR into your data folder\n"
    "  --help             this text\n"
    "  --version          the version\n"
    "\n"
    "Environment: ZONDA_AUDIO=null|jack|alsa|portaudio, QT_QPA_PLATFORM,\n"
    "ZONDA_PROGRAM_DIR (another installation folder).\n";

}  // namespace

int main(int argc, char** argv) {
  zonda::SetCurrentThreadRole(zonda::TThreadRole::Main);
  zonda::SetCurrentThreadName("zonda");
  // Answers that need no window.
  const zonda::TStartOptions options = zonda::TZondaApp::ParseArguments(argc, argv);
  if (options.Help || !options.Error.empty()) {
    if (!options.Error.empty()) std::fprintf(stderr, "zonda: unknown argument %s\n", options.Error.c_str());
    std::fputs(kUsage, options.Help ? stdout : stderr);
    return options.Help ? 0 : 2;
  }
  if (options.Version) {
    std::printf("zonda %s\n", zonda::TZondaApp::VersionText());
    return 0;
  }
  if (!options.ImportData.empty()) return zonda::ImportDataCommand(options.ImportData);
  QApplication app(argc, argv);
  zonda::TZondaApp zonda;

  // The signals are caught from before start-up on; one that arrives during
  // start-up closes the window once start-up is over.
  bool started = false, closeWhenStarted = false;
  const auto closeWindow = [&zonda] {
    if (zonda::TMainForm* form = zonda.MainForm()) {
      form->ClosingConfirmed = true;
      form->close();
    }
  };
  std::unique_ptr<QSocketNotifier> notifier;
  if (pipe(gSignalPipe) == 0) {
    notifier = std::make_unique<QSocketNotifier>(gSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [&] {
      char c;
      [[maybe_unused]] const ssize_t n = read(gSignalPipe[0], &c, 1);
      if (zonda.RetrySaveQuestion()) return;  // asked while files could not be saved: try again
      if (!started) {
        closeWhenStarted = true;
        return;
      }
      closeWindow();
    });
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
  }
  const int early = zonda.Start(options);
  if (early >= 0) return early;
  started = true;
  if (closeWhenStarted) QMetaObject::invokeMethod(&app, closeWindow, Qt::QueuedConnection);
  if (std::getenv("ZONDA_TIMING")) {
    std::fprintf(stderr, "zonda: start-up %.1f ms\n", zonda.StartMs());
  }
  const int code = zonda.Exec();
  if (std::getenv("ZONDA_TIMING")) std::fprintf(stderr, "zonda: shutdown %.1f ms\n", zonda.ShutdownMs());
  return code;
}
