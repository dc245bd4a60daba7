#include "analysis/KeyShift.h"

#include "analysis/KeyDetector.h"

namespace zonda {
namespace {

int Transposed(int key, int semitones) {
  const int mode = key / 12;
  return mode * 12 + ((key % 12 + semitones) % 12 + 12) % 12;
}

}  // namespace

std::optional<int> KeyMatchShift(int leader, int follower) {
  if (leader < 0 || leader > 23 || follower < 0 || follower > 23) return std::nullopt;
  // 0, -1, +1, -2, +2, ...: the first that mixes is the smallest, down first.
  for (int size = 0; size <= 6; ++size) {
    for (int s : {-size, size}) {
      if (KeysMix(leader, Transposed(follower, s))) return s;
    }
  }
  return std::nullopt;  // not reached: a key of either mode mixes within a tritone
}

const char* KeyShiftText(int shift) {
  static constexpr const char* kTexts[] = {"-12", "-11", "-10", "-9", "-8", "-7", "-6", "-5", "-4",
                                           "-3",  "-2",  "-1",  "",   "+1", "+2", "+3", "+4", "+5",
                                           "+6",  "+7",  "+8",  "+9", "+10", "+11", "+12"};
  if (shift < -kMaxKeyShift || shift > kMaxKeyShift) return "";
  return kTexts[shift + kMaxKeyShift];
}

}  // namespace zonda
