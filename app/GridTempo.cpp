#include "app/GridTempo.h"

#include <array>
#include <cctype>
#include <cstdio>

namespace zonda {

std::string GridTempoText(double bpm) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", bpm);
  return text;
}

std::optional<double> ParseGridTempo(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  // Whole part: 1..3 digits; then an optional separator and 1..2 decimals.
  long whole = 0, hundredths = 0;
  size_t i = begin, digits = 0;
  for (; i < end && std::isdigit(static_cast<unsigned char>(text[i])) && digits < 4; ++i, ++digits)
    whole = whole * 10 + (text[i] - '0');
  if (digits == 0 || digits > 3) return std::nullopt;
  if (i < end) {
    if (text[i] != '.' && text[i] != ',') return std::nullopt;
    ++i;
    size_t decimals = 0;
    for (; i < end && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++decimals) {
      if (decimals == 2) return std::nullopt;
      hundredths += (text[i] - '0') * (decimals == 0 ? 10 : 1);
    }
    if (decimals == 0 || i != end) return std::nullopt;
  }
  const double bpm = static_cast<double>(whole) + static_cast<double>(hundredths) / 100.0;
  if (bpm < kGridTempoLowest || bpm > kGridTempoHighest) return std::nullopt;
  return bpm;
}

std::span<const TBpmRangeChoice> BpmRangeChoices() {
  static constexpr std::array<TBpmRangeChoice, 4> kChoices = {{
      {"auto", nullptr},
      {"70-140", "70\u2013140"},
      {"85-170", "85\u2013170"},
      {"100-200", "100\u2013200"},
  }};
  return kChoices;
}

}  // namespace zonda
