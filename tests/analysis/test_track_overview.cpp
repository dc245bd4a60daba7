// The whole-track overview: band levels of generated tracks with known loud,
// silent, low and high parts, fed in pieces as a worker decodes them, and its
// lock-free hand-over to the threads that draw it.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "analysis/SharedOverview.h"
#include "analysis/TrackOverview.h"

namespace zonda {
namespace {

constexpr int64_t kRate = 44100;

// A stereo track of sections: (seconds, frequency Hz, amplitude 0..1); frequency 0 is silence.
struct TSection {
  double Seconds, Hz, Amplitude;
};
std::vector<int16_t> Track(const std::vector<TSection>& sections) {
  std::vector<int16_t> pcm;
  for (const TSection& s : sections) {
    const int64_t frames = static_cast<int64_t>(s.Seconds * kRate);
    for (int64_t f = 0; f < frames; ++f) {
      const double v = s.Hz > 0 ? s.Amplitude * 32767.0 * std::sin(2.0 * std::numbers::pi * s.Hz * f / kRate) : 0.0;
      pcm.push_back(static_cast<int16_t>(std::lround(v)));
      pcm.push_back(static_cast<int16_t>(std::lround(v)));
    }
  }
  return pcm;
}

TTrackOverview Build(const std::vector<int16_t>& pcm, int64_t piece) {
  TTrackOverview o;
  const int64_t frames = static_cast<int64_t>(pcm.size() / 2);
  o.Reset(frames);
  for (int64_t at = 0; at < frames; at += piece) o.Feed(pcm.data() + 2 * at, std::min(piece, frames - at));
  return o;
}

// The points lying wholly inside seconds [from, to) of a track of `total` seconds.
std::vector<TOverviewPoint> Inside(const TTrackOverview& o, double from, double to, double total) {
  std::vector<TOverviewPoint> out;
  for (int32_t i = 0; i < kTrackOverviewPoints; ++i) {
    const double start = double(o.PointStart(i)) / kRate, end = double(o.PointStart(i + 1)) / kRate;
    // A little margin after a section starts: the band filters settle.
    if (start >= from + 0.05 && end <= to && end <= total) out.push_back(o.Points()[static_cast<size_t>(i)]);
  }
  return out;
}

TEST(TrackOverview, LoudSilentLowAndHighPartsLandOnTheirPoints) {
  // 0..4 s a loud 60 Hz tone, 4..6 s silence, 6..9 s a loud 6 kHz tone,
  // 9..12 s a quiet 1 kHz tone.
  const std::vector<int16_t> pcm = Track({{4, 60, 0.9}, {2, 0, 0}, {3, 6000, 0.9}, {3, 1000, 0.2}});
  const TTrackOverview o = Build(pcm, 264600);
  ASSERT_TRUE(o.Complete());
  ASSERT_EQ(o.Filled(), kTrackOverviewPoints);

  const auto bass = Inside(o, 0, 4, 12), silence = Inside(o, 4, 6, 12), treble = Inside(o, 6, 9, 12),
             quiet = Inside(o, 9, 12, 12);
  ASSERT_GT(bass.size(), 300u);
  ASSERT_GT(silence.size(), 150u);
  for (const TOverviewPoint& p : bass) {
    EXPECT_GT(p.Low, 180);  // 0.9 of full scale is 230
    EXPECT_LT(p.High, 10);
    EXPECT_GT(p.Low, 4 * p.Mid);
  }
  // The bass tone's tail dies away within the first 50 ms of the silence.
  for (const TOverviewPoint& p : silence) EXPECT_EQ(p, TOverviewPoint{}) << int(p.Low) << " " << int(p.Mid);
  for (const TOverviewPoint& p : treble) {
    EXPECT_GT(p.High, 180);
    EXPECT_LT(p.Low, 10);
    EXPECT_GT(p.High, 4 * p.Mid);
  }
  for (const TOverviewPoint& p : quiet) {
    EXPECT_GT(p.Mid, 20);
    EXPECT_LT(p.Mid, 60);  // 0.2 of full scale is 51
    EXPECT_LT(p.Low, p.Mid);
    EXPECT_LT(p.High, p.Mid);
  }
}

TEST(TrackOverview, GrowsFromTheLeftAndDoesNotDependOnThePieces) {
  const std::vector<int16_t> pcm = Track({{3, 100, 0.5}, {3, 3000, 0.5}});
  const TTrackOverview whole = Build(pcm, int64_t(pcm.size() / 2));
  for (int64_t piece : {1, 997, 264600}) {
    const TTrackOverview pieces = Build(pcm, piece);
    EXPECT_EQ(pieces.Points(), whole.Points()) << "pieces of " << piece;
  }
  // Half the track fills half the points, from the left.
  TTrackOverview half;
  half.Reset(int64_t(pcm.size() / 2));
  half.Feed(pcm.data(), int64_t(pcm.size() / 4));
  EXPECT_NEAR(half.Filled(), kTrackOverviewPoints / 2, 1);
  EXPECT_FALSE(half.Complete());
  for (int32_t i = 0; i < half.Filled(); ++i) EXPECT_EQ(half.Points()[size_t(i)], whole.Points()[size_t(i)]);
  // Frames past the end change nothing.
  TTrackOverview more = whole;
  more.Feed(pcm.data(), 1000);
  EXPECT_EQ(more.Points(), whole.Points());
}

TEST(TrackOverview, TracksOfAnyLengthFillEveryPoint) {
  struct TCase {
    int64_t Frames;
  };
  for (TCase c : {TCase{0}, TCase{1}, TCase{1000}, TCase{1024}, TCase{1025}, TCase{44100 * 120 + 7}}) {
    TTrackOverview o;
    o.Reset(c.Frames);
    std::vector<int16_t> pcm(static_cast<size_t>(2 * std::min<int64_t>(c.Frames, 100000)), 10000);
    for (int64_t at = 0; at < c.Frames; at += 100000) o.Feed(pcm.data(), std::min<int64_t>(100000, c.Frames - at));
    EXPECT_TRUE(o.Complete()) << c.Frames << " frames";
    EXPECT_EQ(o.Filled(), kTrackOverviewPoints);
    EXPECT_EQ(o.PointStart(kTrackOverviewPoints), c.Frames);
  }
  // The data a track keeps: 3 bytes a point, whatever its length.
  EXPECT_LE(sizeof(TTrackOverview::TPoints), size_t{3 * kTrackOverviewPoints});
}

TEST(SharedOverview, ReadersSeeWhatTheWriterPublishedNeverAMix) {
  // Two tracks whose every point differs: a reader must never see points
  // of both in one copy, nor more points than were filled.
  const std::vector<int16_t> a = Track({{3, 60, 0.9}}), b = Track({{3, 6000, 0.5}});
  const TTrackOverview oa = Build(a, 264600), ob = Build(b, 264600);
  TSharedOverview shared;
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int round = 0; round < 40; ++round) {
      const std::vector<int16_t>& pcm = round % 2 ? b : a;
      TTrackOverview o;
      o.Reset(int64_t(pcm.size() / 2));
      shared.Clear();
      for (int64_t at = 0; at < int64_t(pcm.size() / 2); at += 44100) {
        const int32_t before = o.Filled();
        o.Feed(pcm.data() + 2 * at, 44100);
        shared.Publish(o, before);
      }
    }
    stop.store(true);
  });
  std::vector<TOverviewPoint> copy;
  int reads = 0, wrong = 0;
  while (!stop.load() || reads == 0) {
    const int32_t n = shared.Read(copy);
    ++reads;
    if (copy.size() != size_t(kTrackOverviewPoints)) {
      ++wrong;
      continue;
    }
    if (n < 1) continue;
    const bool isA = copy[size_t(n - 1)].Low > copy[size_t(n - 1)].High;
    const TTrackOverview& expect = isA ? oa : ob;
    for (int32_t i = 0; i < n; ++i) wrong += copy[size_t(i)] != expect.Points()[size_t(i)];
    for (int32_t i = n; i < kTrackOverviewPoints; ++i) wrong += copy[size_t(i)] != TOverviewPoint{};
  }
  writer.join();
  EXPECT_EQ(wrong, 0) << "points wrong in " << reads << " copies";
  EXPECT_TRUE(shared.Complete());
  EXPECT_EQ(shared.Read(copy), kTrackOverviewPoints);
  EXPECT_EQ(copy.back(), ob.Points().back());
}

}  // namespace
}  // namespace zonda
