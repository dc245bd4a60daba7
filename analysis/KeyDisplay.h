#pragma once
// A track's key as the DJ reads it: in the chosen notation, and as a deck
// plays it now. No Qt; any thread.
//
//   KeyText(21, TKeyNotation::Musical)   -> "Am"
//   KeyText(21, TKeyNotation::Wheel)     -> "8A"
//   TEffectiveKey k = EffectiveKey(21, false, 1.06, 0);   // key lock off, pitch +6 %
//   EffectiveKeyText(k, TKeyNotation::Musical)            -> "Bbm"
//
// With key lock on a deck plays in the track's key whatever its pitch; with
// key lock off the key follows the speed: 12 * log2(rate) semitones, rounded
// to the nearest semitone, the rest kept in cents ("Am +30c" is A minor
// played 30 cents sharp; within 10 cents of a semitone the cents are left
// out). A key shift (whole semitones through the key lock engine) adds to
// either.
#include <cstdint>
#include <string>

#include "analysis/KeyDetector.h"

namespace zonda {

enum class TKeyNotation : int32_t {
  Musical = 0,  // "Am", "F#", "Ebm"
  Wheel = 1,    // the circle of fifths: "8A", "2B"
};

// The key in the notation; "" for kNoKey or a key out of range.
std::string KeyText(int key, TKeyNotation notation);

// The key `semitones` up (down when negative), same mode; kNoKey stays.
int TransposeKey(int key, int semitones);

struct TEffectiveKey {
  int Key = kNoKey;
  int Cents = 0;  // -50..50 off the key's semitone
};

// The key a deck plays now: the track's key, its key lock, its speed ratio
// (1.06 for pitch +6 %; anything not positive and finite counts as 1) and the
// deck's key shift in semitones.
TEffectiveKey EffectiveKey(int trackKey, bool keyLock, double rate, int shiftSemitones);

// "Am", "Am +30c", "8A -20c"; "" without a key. Cents within 10 of the
// semitone are not shown.
std::string EffectiveKeyText(const TEffectiveKey& key, TKeyNotation notation);

inline constexpr int kShownCents = 10;

}  // namespace zonda
