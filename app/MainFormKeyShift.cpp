// Key shift on the main window: each deck's key down / up a semitone, key
// match against the other deck and back to the track's own key, from the
// skin's buttons, the keyboard and MIDI alike; the shift read-out ("+2", ""
// without a shift). A deck keeps its shift across loads, as its pitch. d = 0
// deck A, 1 deck B. Main thread.
#include <QTimer>
#include <string>

#include "analysis/KeyDisplay.h"
#include "analysis/KeyShift.h"
#include "app/MainForm.h"
#include "engine/SoundSource.h"

namespace zonda {
namespace {

constexpr int kNoKeyShownMs = 2000;

const char* ShiftTextName(int d) { return d == 0 ? "decka_key_shift" : "deckb_key_shift"; }

}  // namespace

void TMainForm::FillKeyShiftHandlers(TActionTables& t) {
  for (int d = 0; d < 2; ++d) {
    const std::string letter(1, d == 0 ? 'A' : 'B');
    t.FillHandler("KeyDown" + letter + "Click", [this, d](int) {
      if (Attached()) SetKeyShift(d, Deck(d).GetKeyShift() - 1);
    });
    t.FillHandler("KeyUp" + letter + "Click", [this, d](int) {
      if (Attached()) SetKeyShift(d, Deck(d).GetKeyShift() + 1);
    });
    t.FillHandler("KeyMatch" + letter + "Click", [this, d](int) {
      if (Attached()) KeyMatchClick(d);
    });
    t.FillHandler("KeyReset" + letter + "Click", [this, d](int) {
      if (Attached()) SetKeyShift(d, 0);
    });
  }
}

void TMainForm::SetKeyShift(int d, int semitones) {
  Deck(d).SetKeyShift(semitones);
  ShowKeyShift(d);
}

void TMainForm::ShowKeyShift(int d) {
  const int text = actions_->FindTextAction(ShiftTextName(d));
  if (text >= 0) Text(text).SetText(KeyShiftText(Deck(d).GetKeyShift()));
}

// The shift that makes the deck's key mix with the other deck's key as it
// plays (its pitch and shift included). Without both keys nothing changes
// and the read-out says NO KEY for two seconds.
void TMainForm::KeyMatchClick(int d) {
  auto heard = [this](int deck, int shift) {
    const TSoundSource& s = Deck(deck);
    if (!s.LoadOk.load() || s.KeyState.load() != static_cast<int32_t>(TSoundSource::TKeyState::Ready)) return kNoKey;
    return EffectiveKey(s.TrackKey.load(), s.KeyLock.load(), 1.0 + s.PitchFine(), shift).Key;
  };
  const auto shift = KeyMatchShift(heard(1 - d, Deck(1 - d).GetKeyShift()), heard(d, 0));
  if (shift) {
    SetKeyShift(d, *shift);
    return;
  }
  const int text = actions_->FindTextAction(ShiftTextName(d));
  if (text < 0) return;
  Text(text).SetText("NO KEY");
  QTimer::singleShot(kNoKeyShownMs, this, [this, d] {
    if (Attached()) ShowKeyShift(d);
  });
}

}  // namespace zonda
