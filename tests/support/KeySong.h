#pragma once
// Generated songs in a known key, as deck PCM (44100 Hz stereo 16-bit,
// interleaved), for the key detection tests and benchmarks: a chord
// progression (major I-vi-IV-V, minor i-VI-III-VII or i-iv-V with the
// harmonic minor's leading tone, the tonic held two bars) played by pads,
// a plucked bass on the chord roots and a melody on chord and scale tones,
// optionally over kick, snare and hi-hat, optionally tuned off 440 Hz.
//
//   auto pcm = test::KeySong({.key = 21, .drums = true});   // A minor
//
// Keys are numbered as in analysis/KeyDetector.h: 0..11 major on C..B,
// 12..23 minor.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "tests/support/BeatTrack.h"

namespace zonda::test {

struct KeyRecipe {
  int key = 0;
  double seconds = 20.0;
  double bpm = 120.0;
  double tuningCents = 0.0;  // every pitch moved by this much
  bool drums = false;
  bool harmonicMinor = false;  // minor keys: i-iv-V-i instead of i-VI-III-VII
  uint32_t seed = 1;
  double level = 1.0;          // of the tonal parts
};

namespace key_song_detail {

struct Voice {
  int partials;
  double rolloff;    // amplitude of partial k is rolloff^(k-1)
  double attack;     // seconds
  double decay;      // seconds (time constant), 0 = sustained
};

inline void AddNote(std::vector<double>& mix, double startSeconds, double seconds, double midi, double cents,
                    double amplitude, const Voice& v) {
  const double hz = 440.0 * std::pow(2.0, (midi - 69.0 + cents / 100.0) / 12.0);
  const auto from = static_cast<int64_t>(startSeconds * 44100.0);
  const auto count = static_cast<int64_t>(seconds * 44100.0);
  const double release = 0.03;
  for (int k = 1; k <= v.partials; ++k) {
    const double f = hz * k;
    if (f > 10000.0) break;
    const double a = amplitude * std::pow(v.rolloff, k - 1);
    // A rotating phasor: one complex multiply per sample.
    const double w = 2.0 * std::numbers::pi * f / 44100.0;
    const double cw = std::cos(w), sw = std::sin(w);
    const double fall = v.decay > 0.0 ? std::exp(-1.0 / (44100.0 * v.decay)) : 1.0;
    double re = 1.0, im = 0.0, decay = 1.0;
    for (int64_t i = 0; i < count; ++i) {
      const int64_t at = from + i;
      if (at >= static_cast<int64_t>(mix.size())) break;
      const double t = i / 44100.0;
      double env = std::min(1.0, t / v.attack) * decay;
      decay *= fall;
      const double left = seconds - t;
      if (left < release) env *= left / release;
      mix[static_cast<size_t>(at)] += a * env * im;
      const double nr = re * cw - im * sw;
      im = re * sw + im * cw;
      re = nr;
    }
  }
}

}  // namespace key_song_detail

inline std::vector<int16_t> KeySong(const KeyRecipe& r) {
  using key_song_detail::AddNote;
  using key_song_detail::Voice;
  const bool minor = r.key >= 12;
  const int tonic = r.key % 12;
  const auto frames = static_cast<int64_t>(r.seconds * 44100.0);
  std::vector<double> mix(static_cast<size_t>(frames), 0.0);
  // Chords as (root above the tonic, intervals of third and fifth), a bar each.
  struct Chord {
    int root, third, fifth;
  };
  std::vector<Chord> bars;
  if (!minor) {
    bars = {{0, 4, 7}, {0, 4, 7}, {9, 3, 7}, {5, 4, 7}, {7, 4, 7}};
  } else if (r.harmonicMinor) {
    bars = {{0, 3, 7}, {0, 3, 7}, {5, 3, 7}, {7, 4, 7}, {0, 3, 7}};
  } else {
    bars = {{0, 3, 7}, {0, 3, 7}, {8, 4, 7}, {3, 4, 7}, {10, 4, 7}};
  }
  static constexpr int kMajorScale[7] = {0, 2, 4, 5, 7, 9, 11};
  static constexpr int kMinorScale[7] = {0, 2, 3, 5, 7, 8, 10};
  const int* scale = minor ? kMinorScale : kMajorScale;
  const Voice pad{6, 0.6, 0.08, 0.0};
  const Voice bass{4, 0.5, 0.005, 0.25};
  const Voice lead{3, 0.4, 0.01, 0.5};
  std::mt19937 random(r.seed);
  const double beat = 60.0 / r.bpm;
  const double bar = 4.0 * beat;
  const double level = 0.5 * r.level;
  for (int b = 0; b * bar < r.seconds; ++b) {
    const Chord& c = bars[static_cast<size_t>(b) % bars.size()];
    const double start = b * bar;
    const int root = tonic + c.root;
    // Pads: the triad around middle C.
    const int padRoot = 55 + ((root - 55) % 12 + 12) % 12;
    for (int interval : {0, c.third, c.fifth}) AddNote(mix, start, bar, padRoot + interval, r.tuningCents, 0.08 * level, pad);
    // Bass: the root in octave 2 on every beat.
    const int bassNote = 36 + ((root % 12) + 12) % 12;
    for (int q = 0; q < 4; ++q) AddNote(mix, start + q * beat, beat * 0.9, bassNote, r.tuningCents, 0.3 * level, bass);
    // Melody: a chord tone on beats 1 and 3, a scale tone between.
    for (int q = 0; q < 4; ++q) {
      int pitch;
      if (q % 2 == 0) {
        const int tones[3] = {0, c.third, c.fifth};
        pitch = root + tones[random() % 3];
      } else {
        pitch = tonic + scale[random() % 7];
      }
      const int note = 72 + ((pitch % 12) + 12) % 12;
      AddNote(mix, start + q * beat, beat, note, r.tuningCents, 0.12 * level, lead);
    }
  }
  if (r.drums) {
    const std::vector<int16_t> drums = KickTrack({.seconds = r.seconds,
                                                  .bpm = r.bpm,
                                                  .kickAmplitude = 0.5,
                                                  .hatAmplitude = 0.12,
                                                  .seed = r.seed,
                                                  .snareAmplitude = 0.25});
    for (size_t i = 0; i < mix.size() && 2 * i < drums.size(); ++i) mix[i] += drums[2 * i] / 32768.0;
  }
  std::vector<int16_t> pcm(static_cast<size_t>(frames) * 2);
  for (int64_t f = 0; f < frames; ++f) {
    const double v = std::clamp(mix[static_cast<size_t>(f)], -1.0, 1.0) * 32767.0;
    pcm[static_cast<size_t>(2 * f)] = pcm[static_cast<size_t>(2 * f + 1)] = static_cast<int16_t>(std::lround(v));
  }
  return pcm;
}

}  // namespace zonda::test
