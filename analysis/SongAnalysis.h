#pragma once
// A song's whole-track analysis for the library: its beat grid and its
// musical key, from the grid store when known, else decoded once and
// analysed (both from the same pieces; only the key when the grid is stored
// already), then stored.
//
//   TStoredGrid s = AnalyseSong("/music/a.mp3", cancelled, &error);
//   ... s.Grid.BPM ... s.KeyAnalysed ... s.Key.Key ...
//
// Any thread but the audio thread; the store is written now and then
// (TBeatGridStore::SaveIfDue): call its Save() after a run of songs.
#include <functional>
#include <string>

#include "analysis/BeatGridStore.h"

namespace zonda {

// Grid BPM 0 and no key for a file that cannot be opened (then *error is
// set) or when `cancelled` returns true between pieces (then nothing new is
// stored and *error is empty). `progress` hears 0..1 after each piece.
TStoredGrid AnalyseSong(const std::string& file, const std::function<bool()>& cancelled = {},
                        std::string* error = nullptr, const std::function<void(double)>& progress = {});

}  // namespace zonda
