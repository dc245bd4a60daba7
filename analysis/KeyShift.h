#pragma once
// Key match: the shift that brings a follower next to a leader on the wheel.
//
//   if (auto s = KeyMatchShift(leaderHeard, followerHeardWithoutShift))
//     follower.SetKeyShift(*s);
//
// Keys are numbered as in analysis/KeyDetector.h (0..11 major, 12..23 minor,
// kNoKey). Any thread; pure functions.
#include <optional>

namespace zonda {

inline constexpr int kMaxKeyShift = 12;  // semitones either way

// The shift (-6..6) that makes a follower heard in `follower` (its key with
// everything but the shift: key lock off adds the speed's semitones) mix with
// a leader heard in `leader` (same key, relative, a fifth either way:
// KeysMix): the smallest in size, and of two equally small the one down (a
// transposition down through resampling never folds highs back, and tones
// down sound less strained). nullopt when either key is unknown.
std::optional<int> KeyMatchShift(int leader, int follower);

// "+2", "-1", "" for 0 (or out of -12..12): the shift as the read-out shows it.
const char* KeyShiftText(int shift);

}  // namespace zonda
