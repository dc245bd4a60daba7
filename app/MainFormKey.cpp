// Musical keys in the main window: each deck's key read-out (the key the
// deck plays now) and the lists' Key column following the grid store, both
// in the notation of the settings.
#include "analysis/BeatGridStore.h"
#include "analysis/KeyDisplay.h"
#include "app/MainForm.h"
#include "app/MainFormLists.h"
#include "engine/SoundSource.h"
#include "lists/SongListTemplate.h"
#include "lists/ui/ListeQZ.h"

namespace zonda {
namespace {

TKeyNotation& ListKeyNotation() {
  static TKeyNotation notation = TKeyNotation::Musical;  // main thread
  return notation;
}

}  // namespace

TKeyNotation TMainFormLists::KeyNotation() { return ListKeyNotation(); }

std::string TMainFormLists::StoredKeyText(const std::string& file) {
  if (file.empty()) return {};
  const auto stored = TBeatGridStore::Shared().Find(file);
  if (!stored || !stored->KeyAnalysed) return {};
  return KeyText(stored->Key.Key, ListKeyNotation());
}

std::string TMainFormLists::TagKeyText(const std::string& tag) {
  return KeyText(ParseKey(tag), ListKeyNotation());
}

void TMainFormLists::ConvertKeyCells(TLista& l) {
  if (l.ColumnCount() < ColKey) return;
  for (int r = 1; r <= l.RowCount(); ++r) {
    const std::string_view cell = l.GetCell(r, ColKey);
    if (cell.empty()) continue;
    const std::string text = KeyText(ParseKey(std::string(cell)), ListKeyNotation());
    if (text != cell) l.SetCell(r, ColKey, text);
  }
}

void TMainFormLists::SetKeyNotation(TKeyNotation notation) {
  ListKeyNotation() = notation;
  for (int n = 1; n <= view_->ListCount(); ++n) ConvertKeyCells(*view_->GetList(n));
  view_->Redraw();
}

void TMainFormLists::FollowDeckKeys() {
  if (!form_.Attached()) return;
  for (int d = 0; d < 2; ++d) {
    TSoundSource& deck = form_.Deck(d);
    if (deck.KeyState.load() != static_cast<int32_t>(TSoundSource::TKeyState::Ready) || deck.FileName.empty())
      continue;
    const std::string text = KeyText(deck.TrackKey.load(), ListKeyNotation());
    std::string seen = deck.FileName + '\n' + text;
    if (seen == keySeen_[static_cast<size_t>(d)]) continue;
    keySeen_[static_cast<size_t>(d)] = std::move(seen);
    if (SetSongKey(*view_, deck.FileName, text) > 0) view_->Redraw();
  }
}

void TMainForm::KeyReadouts() {
  for (int d = 0; d < 2; ++d) {
    TSoundSource& deck = Deck(d);
    std::string text;
    if (deck.Loaded.load() && !deck.LoadPending.load() &&
        deck.KeyState.load() == static_cast<int32_t>(TSoundSource::TKeyState::Ready)) {
      const TEffectiveKey key =
          EffectiveKey(deck.TrackKey.load(), deck.KeyLock.load(), 1.0 + deck.PitchFine(), deck.GetKeyShift());
      text = EffectiveKeyText(key, TMainFormLists::KeyNotation());
    }
    TTextAction& readout = Text(state_.Deck[static_cast<size_t>(d)].A.key);
    if (readout.Text() != text) readout.SetText(text);
  }
}

}  // namespace zonda
