#pragma once
// TEditBPMform: the small tool box that edits a deck's tempo. One instance
// serves both decks; the main window opens it for a deck, disables itself
// while it is shown and gets the result through OnAccepted.
//
// Per chunk (Open): the BPM as a whole number and its lock.
//
//   form.OnAccepted = [&](int deck, int32_t bpm, bool locked) { ... };
//   form.OnHidden = [&] { mainWindow.setEnabled(true); };
//   form.Open(0, "Edit / Lock BPM - Deck A", 128, true);
//
// Keys: Escape cancels, Enter presses OK (the default button). Any edit of
// the value checks "LOCK". OK refuses a value that is not a whole number in
// 75..150 with a message and stays open. The window's close command is
// refused unless the program is shutting down. Main thread.
//
// On the beat grid (OpenGrid): the grid's tempo with two decimals, and the
// corrections, each applied to the deck at once (TSoundSource::SetGrid, which
// stores the grid as the DJ's): the tempo times 2, 1/2, 2/3, 3/2, 3/4, 4/3
// with the beats kept in place; the beats a hundredth of a beat earlier or
// later; TAP (from the fourth tap on, the tempo of the last taps, the beat
// at the play position kept); Reanalyse (the track analysed again). OK
// applies a typed tempo (30..300, at most two decimals, "." or ","), else
// refuses it with a message; Cancel puts back the grid the dialog opened with.
//
//   form.Clock = [&] { return testSeconds; };   // TAP's clock (tests)
//   form.OpenGrid(0, "Edit / Lock BPM - Deck A", deckA);
#include <QDialog>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "analysis/BeatGrid.h"
#include "analysis/TapTempo.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace zonda {

class TSoundSource;

class TEditBPMform : public QDialog {
 public:
  explicit TEditBPMform(QWidget* parent = nullptr);

  // Shows the dialog for deck (0 A, 1 B), centred on the screen, with the
  // value in the edit box and focus on it.
  void Open(int deck, const std::string& caption, int32_t value, bool locked);
  // The same on the deck's beat grid (source: that deck).
  void OpenGrid(int deck, const std::string& caption, TSoundSource& source);
  int EditedDeck() const { return deck_; }
  bool GridMode() const { return source_ != nullptr; }

  // The captions of the value label, the lock box and the two buttons (the
  // language's texts; an empty one keeps the caption the dialog was made with).
  void SetTexts(const std::string& value, const std::string& lock, const std::string& ok, const std::string& cancel);
  // The grid controls' captions from Texts (again after a language change).
  void ApplyGridTexts();

  void OKClick();
  void CancelClick();
  void BPMeditvalChange();
  // The grid's corrections: kGridScales[index], beats earlier (< 0) or later.
  void ScaleClick(int index);
  void NudgeClick(double beats);
  void TapClick();
  void ReanalyseClick();

  // deck, value, "LOCK" checked.
  std::function<void(int, int32_t, bool)> OnAccepted;
  // After OK or Cancel hid the dialog (the main window enables itself).
  std::function<void()> OnHidden;
  // The message's first part (the language's "entervalidnumber").
  std::function<std::string()> InvalidNumberText;
  // The language's text of a key ("" when it has none: the English caption stays).
  std::function<std::string(const char* key)> Texts;
  // TAP's clock in seconds (a steady clock unless set).
  std::function<double()> Clock;
  bool ShuttingDown = false;

  QLabel* BPMValueLabel = nullptr;
  QLineEdit* BPMeditval = nullptr;
  QCheckBox* BPMchecklock = nullptr;
  QPushButton* OK = nullptr;
  QPushButton* Cancel = nullptr;
  // Beat grid only.
  std::array<QPushButton*, 6> ScaleButtons{};  // in kGridScales order
  QPushButton* EarlierButton = nullptr;
  QPushButton* LaterButton = nullptr;
  QPushButton* TapButton = nullptr;
  QPushButton* ReanalyseButton = nullptr;
  QLabel* GridStatusLabel = nullptr;

 protected:
  void reject() override;                        // Escape
  void closeEvent(QCloseEvent* event) override;  // FormCloseQuery

 private:
  void HideDialog();
  void ShowAt(const std::string& caption);
  void Layout();
  std::string Text(const char* key, const char* fallback) const;
  // The grid as the deck has it now: tempo text, controls, status.
  void ShowGrid(bool text);
  void ApplyGrid(const TBeatGrid& grid);
  bool TrackLoaded() const;

  int deck_ = 0;
  TSoundSource* source_ = nullptr;  // grid mode: the deck edited
  std::string file_;                // its track when the dialog opened
  QWidget* gridPanel_ = nullptr;
  QTimer refresh_;                  // follows the deck's grid while shown
  uint32_t shownVersion_ = 0;
  bool typed_ = false;              // the DJ typed since the tempo was shown
  bool settingText_ = false;        // the dialog itself writes the edit box
  bool changed_ = false;            // the dialog changed the deck's grid
  TBeatGrid original_;              // the grid to put back on Cancel
  bool originalEdited_ = false;     // and whether the DJ had set it
  TTapTempo tap_;
};

}  // namespace zonda
