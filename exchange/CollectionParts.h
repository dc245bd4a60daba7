#pragma once
// Pieces the XML collection readers and the writer share: file URLs, numbers
// written the same in every locale, the size limits and the capped warnings.
#include <cstddef>
#include <string>
#include <string_view>

#include "exchange/ImportedLibrary.h"

namespace zonda {

// Limits a real collection stays far below; beyond them a file is refused.
constexpr std::size_t kMaxImportedTracks = 1'000'000;
constexpr std::size_t kMaxImportedPlaylists = 100'000;
constexpr std::size_t kMaxImportedPlaylistEntries = 20'000'000;
constexpr std::size_t kMaxImportedCuesPerTrack = 1'000;
constexpr std::size_t kMaxImportedWarnings = 1'000;

// "file://localhost/Users/dj/a%20b.mp3" -> "/Users/dj/a b.mp3";
// "file:///C:/Music/x.mp3" -> "C:/Music/x.mp3"; a plain absolute path stays.
// Percent escapes are bytes (UTF-8 sequences come out whole); "+" stays "+".
// False for an empty path, a bad escape, a NUL, or another scheme.
bool FileUrlToPath(std::string_view url, std::string& path);
// The reverse, as rekordbox writes it: "file://localhost/" and the path with
// every byte outside A-Z a-z 0-9 - . _ ~ / percent-escaped (but a drive's colon).
std::string PathToFileUrl(std::string_view path);

// A decimal number (optional sign, fraction, exponent); false for anything
// else, for NaN and infinities. Independent of the C locale.
bool ParseNumber(std::string_view text, double& value);
// A whole number within +-1e15 written as ParseNumber reads it ("3", "-1", "2.0").
bool ParseWholeNumber(std::string_view text, long long& value);
// value with the given count of decimals ("128.00"), independent of the locale.
std::string FormatFixed(double value, int decimals);

// A negative first beat moved forward by whole beats to the first one at or
// after 0; -1 (none) when there is no tempo to step by.
double FirstBeatAtOrAfterZero(double firstBeatSeconds, double bpm);

// Adds "line N: text" to the library's warnings; past the cap one last line says so.
void AddImportWarning(TImportedLibrary& library, int line, const std::string& text);

}  // namespace zonda
