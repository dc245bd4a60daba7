// The deck's tempo on its beat grid in the main window: the BPM dialog opened
// on the grid, and the settings the sync code reads. d = 0 deck A, 1 deck B.
// Main thread.
#include "app/ConfigValues.h"
#include "app/EditBPMForm.h"
#include "app/MainForm.h"
#include "engine/SoundSource.h"
#include "skin/LanguageTables.h"

namespace zonda {

void TMainForm::EditTempo(int d) {
  if (!Attached()) return;
  TSoundSource& deck = Deck(d);
  if (!deck.UseGrid.load()) {
    EditBPM(d);
    return;
  }
  TEditBPMform& form = EditBPMform();
  if (!form.Texts) {
    form.Texts = [this](const char* key) { return LanguageText(key, ""); };
    if (links_.Language) links_.Language->RegisterStep(5, [&form](const TLanguageTables&) { form.ApplyGridTexts(); });
  }
  const std::string caption = LanguageText("main_editlockbpm", "Edit / Lock BPM - Deck") + (d == 0 ? " A" : " B");
  form.OpenGrid(d, caption, deck);
  setEnabled(false);
}

bool TMainForm::KeepSync() const { return links_.Config != nullptr && links_.Config->KeepSync; }

}  // namespace zonda
