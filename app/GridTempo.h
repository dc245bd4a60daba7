#pragma once
// A deck's tempo on its beat grid as the windows show and take it: the BPM
// dialog's text of a grid tempo and its reading of a typed one, and the BPM
// ranges the configuration window offers for folding analysed tempos.
//
//   GridTempoText(127.4321)     // "127.43"
//   ParseGridTempo("127,5")     // 127.5; "127.505", "29.99", "abc": nothing
//
// Pure functions, any thread.
#include <optional>
#include <span>
#include <string>

namespace zonda {

// The tempos the BPM dialog takes on the grid.
inline constexpr double kGridTempoLowest = 30.0;
inline constexpr double kGridTempoHighest = 300.0;

// The tempo with two decimals ("128.00").
std::string GridTempoText(double bpm);
// Digits with at most two decimals after "." or "," (spaces around are
// ignored), within 30..300; nothing for anything else.
std::optional<double> ParseGridTempo(const std::string& text);

// A BPM range the configuration window offers: as stored ("auto", "70-140"
// for ParseBpmRange) and as its list shows it (null: the language's "Auto").
struct TBpmRangeChoice {
  const char* Stored;
  const char* Shown;
};
std::span<const TBpmRangeChoice> BpmRangeChoices();

}  // namespace zonda
