// The whole-track overview through a real deck: built by the deck's worker
// in its background pass over the whole track (with the tempo from the grid),
// although the deck itself only decodes the chunks around its position, and
// replaced by the next load; stored, so that the next load of the song shows
// it at once, and built again when the stored one does not read.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>

#include "analysis/OverviewStore.h"
#include "analysis/TrackOverview.h"
#include "engine/SoundSource.h"
#include "tests/engine/DeckTestSupport.h"

namespace zonda {
namespace {

// Seconds [0, 20) a loud 60 Hz tone, [20, 30) silence, [30, 60) a 6 kHz tone.
std::vector<int16_t> ToneTrack(double lowHz, double highHz) {
  std::vector<int16_t> pcm;
  for (int64_t f = 0; f < 60 * 44100; ++f) {
    const double t = double(f) / 44100.0;
    const double hz = t < 20 ? lowHz : t < 30 ? 0.0 : highHz;
    const double v = hz > 0 ? 0.8 * 32767.0 * std::sin(2.0 * std::numbers::pi * hz * t) : 0.0;
    pcm.push_back(static_cast<int16_t>(std::lround(v)));
    pcm.push_back(static_cast<int16_t>(std::lround(v)));
  }
  return pcm;
}

TTrackOverview Expected(const std::vector<int16_t>& pcm) {
  TTrackOverview o;
  o.Reset(int64_t(pcm.size() / 2));
  o.Feed(pcm.data(), int64_t(pcm.size() / 2));
  return o;
}

TEST(DeckOverview, TheWorkerReadsTheWholeTrackForIt) {
  test::IsolatedProgramDir program;
  const std::vector<int16_t> first = ToneTrack(60, 6000), second = ToneTrack(120, 3000);
  const std::string a = program.dir().file("a.wav"), b = program.dir().file("b.wav");
  test::WriteDeckWav(a, first);
  test::WriteDeckWav(b, second);
  const TTrackOverview wantA = Expected(first), wantB = Expected(second);
  {
    TSoundSource deck(true);
    deck.SetUseGrid(true);
    std::vector<TOverviewPoint> points;
    for (const auto& [file, want] : {std::pair{a, &wantA}, std::pair{b, &wantB}}) {
      ASSERT_TRUE(test::LoadAndWait(deck, file));
      ASSERT_TRUE(test::WaitUntil([&] { return deck.Overview.Complete(); }, 120000));
      ASSERT_EQ(deck.Overview.Read(points), kTrackOverviewPoints);
      for (int32_t i = 0; i < kTrackOverviewPoints; ++i)
        ASSERT_EQ(points[size_t(i)], want->Points()[size_t(i)]) << file << " point " << i;
      // The deck itself holds only the chunks around its position and the pinned ones.
      EXPECT_LT(test::PresentChunks(deck).size(), size_t(deck.ChunkCount.load()));
    }
    // The silent part is empty, the loud ones are not.
    EXPECT_EQ(points[kTrackOverviewPoints * 25 / 60], TOverviewPoint{});
    EXPECT_GT(points[kTrackOverviewPoints * 10 / 60].Low, 150);
    EXPECT_GT(points[kTrackOverviewPoints * 45 / 60].High, 60);
  }
}

TEST(DeckOverview, AStoredOverviewIsShownAtOnceAndADamagedOneBuiltAgain) {
  test::IsolatedProgramDir program;
  const std::vector<int16_t> pcm = ToneTrack(60, 6000);
  const std::string song = program.dir().file("song.wav");
  test::WriteDeckWav(song, pcm);
  const TTrackOverview want = Expected(pcm);
  const std::string stored = StoredOverviewPath(song);
  auto readFile = [](const std::string& f) {
    std::ifstream in(f, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  TSoundSource deck(true);
  deck.SetUseGrid(true);
  std::vector<TOverviewPoint> points;
  auto loadAndRead = [&] {
    if (!test::LoadAndWait(deck, song)) return false;
    if (!test::WaitUntil([&] { return deck.Overview.Complete(); }, 120000)) return false;
    return deck.Overview.Read(points) == kTrackOverviewPoints;
  };
  ASSERT_TRUE(loadAndRead());
  // The file is written right after the last point is published.
  const size_t whole = std::string("Zonda overview 1\n").size() + std::to_string(pcm.size() * 2 + 44).size() + 1 +
                       song.size() + 1 + std::to_string(pcm.size() / 2).size() + 1 + 3 * kTrackOverviewPoints;
  ASSERT_TRUE(test::WaitUntil([&] { return readFile(stored).size() == whole; }, 30000));
  const std::string built = readFile(stored);
  ASSERT_EQ(built.size(), std::string("Zonda overview 1\n").size() + std::to_string(pcm.size() * 2 + 44).size() + 1 +
                              song.size() + 1 + std::to_string(pcm.size() / 2).size() + 1 + 3 * kTrackOverviewPoints)
      << "the overview is stored once complete";

  // Points changed in the store come back as they are: the deck read them, not the track.
  std::string marked = built;
  for (size_t i = marked.size() - 3 * kTrackOverviewPoints; i < marked.size(); ++i) marked[i] = 7;
  std::ofstream(stored, std::ios::binary) << marked;
  ASSERT_TRUE(loadAndRead());
  for (const TOverviewPoint& p : points) ASSERT_EQ(p, (TOverviewPoint{7, 7, 7}));

  // Cut short, another version, or for a song of another size: built again
  // from the track, and stored whole again.
  const std::string otherSize = [&] {
    std::string t = built;
    const size_t at = t.find('\n') + 1;
    t.replace(at, t.find('\n', at) - at, "12");
    return t;
  }();
  for (const std::string& damaged : {built.substr(0, built.size() - 100), "Zonda overview 9" + built.substr(16),
                                     otherSize, std::string()}) {
    std::ofstream(stored, std::ios::binary) << damaged;
    ASSERT_TRUE(loadAndRead());
    for (int32_t i = 0; i < kTrackOverviewPoints; ++i) ASSERT_EQ(points[size_t(i)], want.Points()[size_t(i)]) << i;
    ASSERT_TRUE(test::WaitUntil([&] { return readFile(stored) == built; }, 30000));
  }
}

}  // namespace
}  // namespace zonda
