// Keys that mix in the lists: the hint cells following the playing deck's
// key, the sort by key compatibility and the Auto-DJ's pick of a song in a
// key that mixes. Main thread.
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/KeyDisplay.h"
#include "app/MainForm.h"
#include "app/MainFormLists.h"
#include "engine/Mixer.h"
#include "engine/SoundSource.h"
#include "lists/SongListTemplate.h"
#include "lists/ui/ListeQZ.h"

namespace zonda {
namespace {

int RowKey(const TLista& l, int row) { return ParseKey(std::string(l.GetCell(row, ColKey))); }

}  // namespace

int TMainFormLists::DeckKey(int d) const {
  if (!form_.Attached()) return kNoKey;
  const TSoundSource& s = form_.Deck(d);
  if (!s.LoadOk.load() || s.LoadPending.load() ||
      s.KeyState.load() != static_cast<int32_t>(TSoundSource::TKeyState::Ready))
    return kNoKey;
  return EffectiveKey(s.TrackKey.load(), s.KeyLock.load(), 1.0 + s.PitchFine(), s.GetKeyShift()).Key;
}

void TMainFormLists::FollowHintKey() {
  int lead = -1;
  if (form_.Attached()) {
    const bool playing[2] = {form_.Deck(0).Playing.load() && DeckKey(0) != kNoKey,
                             form_.Deck(1).Playing.load() && DeckKey(1) != kNoKey};
    if (playing[0] && playing[1]) {
      // Both play: the one the master hears more of (channel fader and crossfader).
      const TKAVMixer* mixer = form_.links_.Mixer;
      const double a = mixer ? mixer->Channels[0].Target.load() : 1.0;
      const double b = mixer ? mixer->Channels[1].Target.load() : 1.0;
      lead = a > b ? 0 : b > a ? 1 : (hintDeck_ >= 0 ? hintDeck_ : 0);
    } else if (playing[0] || playing[1]) {
      lead = playing[0] ? 0 : 1;
    }
  }
  const int key = lead >= 0 ? DeckKey(lead) : kNoKey;
  hintDeck_ = lead;
  if (key == hintKey_) return;
  hintKey_ = key;
  view_->Redraw();
}

bool TMainFormLists::SortByKey() {
  FollowHintKey();
  int lead = hintKey_;
  for (int d = 0; d < 2 && lead == kNoKey; ++d) lead = DeckKey(d);
  if (lead == kNoKey) return false;
  TLista& l = view_->Shown();
  view_->BeginUpdate();
  // A stable partition by rank: each rank's rows move up behind the ones
  // placed before, in their order; the last rank's rows are left where the
  // moves put them, in their order too.
  int next = 1;
  for (int rank = 0; rank < 3; ++rank) {
    for (int p = next; p <= l.RowCount(); ++p) {
      if (KeyMixRank(lead, RowKey(l, p)) != rank) continue;
      l.MoveRow(p, next);
      ++next;
    }
  }
  view_->EndUpdate();
  view_->Redraw();
  return true;
}

bool TMainFormLists::MarkRandomKeyMixRow(int key) {
  if (key == kNoKey || !form_.Attached()) return false;
  TLista& l = view_->Shown();
  std::vector<int> rows;
  for (int r = 1; r <= l.RowCount(); ++r) {
    if (!KeysMix(key, RowKey(l, r))) continue;
    const std::string_view path = l.GetCell(r, ColPath);
    if (path == form_.Deck(0).FileName || path == form_.Deck(1).FileName) continue;
    rows.push_back(r);
  }
  if (rows.empty()) return false;
  l.SetCursor(1, rows[static_cast<size_t>(std::rand()) % rows.size()]);
  return true;
}

}  // namespace zonda
