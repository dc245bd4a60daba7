// What the program writes for its user when it ends: the lists, the settings,
// the learned shortcuts (also those of the MIDI input's own file) and the song
// settings and beat grids the decks could not write. A
// file that cannot be written is named with the reason on standard error and
// in a question (Retry / Discard), so nothing is lost without the user knowing.
#include <QMessageBox>
#include <QPushButton>
#include <iostream>

#include "analysis/BeatGridStore.h"
#include "app/MainForm.h"
#include "app/MainFormLists.h"
#include "app/RegQZ.h"
#include "app/ZondaApp.h"
#include "control/ShortcutsFile.h"
#include "engine/SongSettings.h"
#include "platform/ProgramDir.h"

namespace zonda {

std::vector<std::string> TZondaApp::SaveUserData() {
  std::vector<std::string> problems;
  if (form_) {
    for (const std::string& p : form_->Lists().SaveAllLists()) problems.push_back(p);
  }
  if (form_ && reg_) {
    reg_->Failed = 0;  // a retry writes again
    form_->SaveConfiguration(*reg_);
    reg_->Flush();
    if (reg_->Failed) problems.push_back("cannot write the settings file " + reg_->FileName());
  }
  if (actions_) {
    std::string error;
    if (!SaveShortcuts(*actions_, ProgramPath("/shortcuts/lastest_shortcuts.xml"), &error)) problems.push_back(error);
    if (!exitMidiPort_.empty() &&
        !SaveShortcuts(*actions_, PortShortcutsFile(ProgramPath("/shortcuts"), exitMidiPort_), &error)) {
      problems.push_back(error);
    }
  }
  RetryUnsavedSongRecords();
  for (const TUnsavedSongRecord& u : UnsavedSongRecords()) {
    problems.push_back("cannot save the settings of \"" + u.Record.Name + "\" in " + SongSettingsPath() + " (" +
                       u.Reason + ")");
  }
  // Beat grids whose write failed while the program ran go out now.
  TBeatGridStore& grids = TBeatGridStore::Shared();
  if (!grids.Save()) problems.push_back("cannot save the beat grids: " + grids.LastError());
  return problems;
}

void TZondaApp::SaveUserDataAtExit() {
  std::vector<std::string> problems = SaveUserData();
  while (!problems.empty()) {
    QString text = "Zonda could not save:\n";
    for (const std::string& p : problems) {
      std::cerr << "zonda: not saved: " << p << "\n";
      text += "\n" + QString::fromStdString(p);
    }
    text += "\n\nRetry once the folder can be written (free space, permissions), or Discard these changes.";
    std::cerr << "zonda: waiting for Retry or Discard\n" << std::flush;
    QMessageBox box(QMessageBox::Warning, "Zonda", text, QMessageBox::Retry | QMessageBox::Discard);
    box.setObjectName("SaveProblems");
    box.setDefaultButton(QMessageBox::Retry);
    saveQuestion_ = &box;
    const int answer = box.exec();
    saveQuestion_ = nullptr;
    if (answer != QMessageBox::Retry) {
      std::cerr << "zonda: discarded what could not be saved\n";
      ForgetUnsavedSongRecords();
      return;
    }
    problems = SaveUserData();
  }
}

bool TZondaApp::RetrySaveQuestion() {
  if (saveQuestion_ == nullptr) return false;
  saveQuestion_->done(QMessageBox::Retry);
  return true;
}

}  // namespace zonda
