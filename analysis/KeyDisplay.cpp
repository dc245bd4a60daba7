#include "analysis/KeyDisplay.h"

#include <cmath>

namespace zonda {

std::string KeyText(int key, TKeyNotation notation) {
  return notation == TKeyNotation::Wheel ? KeyWheelName(key) : KeyName(key);
}

int TransposeKey(int key, int semitones) {
  if (key < 0 || key > 23) return kNoKey;
  const int mode = key < 12 ? 0 : 12;
  const int tonic = ((key - mode + semitones) % 12 + 12) % 12;
  return mode + tonic;
}

TEffectiveKey EffectiveKey(int trackKey, bool keyLock, double rate, int shiftSemitones) {
  TEffectiveKey out;
  if (trackKey < 0 || trackKey > 23) return out;
  double semitones = 0.0;
  if (!keyLock && std::isfinite(rate) && rate > 0.0) semitones = 12.0 * std::log2(rate);
  // Beyond any pitch range: only the semitone within the octave matters.
  semitones = std::fmod(semitones, 12.0);
  const double whole = std::round(semitones);
  out.Cents = static_cast<int>(std::lround((semitones - whole) * 100.0));
  out.Key = TransposeKey(trackKey, static_cast<int>(whole) + shiftSemitones);
  return out;
}

std::string EffectiveKeyText(const TEffectiveKey& key, TKeyNotation notation) {
  std::string text = KeyText(key.Key, notation);
  if (text.empty() || std::abs(key.Cents) <= kShownCents) return text;
  return text + (key.Cents > 0 ? " +" : " -") + std::to_string(std::abs(key.Cents)) + "c";
}

}  // namespace zonda
