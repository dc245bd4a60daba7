#include "effects/EffectIdent.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

namespace zonda {

namespace {

// "N" as a whole non-negative number; -1 otherwise.
int32_t ListNumber(const std::string& text) {
  int32_t n = -1;
  const char* end = text.data() + text.size();
  auto [at, ec] = std::from_chars(text.data(), end, n);
  return (ec == std::errc() && at == end && n >= 0) ? n : -1;
}

struct TIdentParts {
  std::string Identity, Name;
};

// The identity and the name after the last "|" (names never hold one).
TIdentParts SplitIdent(const std::string& rest) {
  const size_t bar = rest.rfind('|');
  if (bar == std::string::npos) return {rest, {}};
  return {rest.substr(0, bar), rest.substr(bar + 1)};
}

// "ladspa:<library path>:<unique id>" -> library file name and id; empty file name when malformed.
struct TMonikerKey {
  std::string LibraryFile, Id;
};
TMonikerKey KeyOfMoniker(const std::string& moniker) {
  const std::string prefix = "ladspa:";
  const size_t colon = moniker.rfind(':');
  if (moniker.rfind(prefix, 0) != 0 || colon == std::string::npos || colon < prefix.size()) return {};
  const std::string id = moniker.substr(colon + 1);
  if (ListNumber(id) < 0) return {};
  return {std::filesystem::path(moniker.substr(prefix.size(), colon - prefix.size())).filename().string(), id};
}

}  // namespace

std::string MakeEffectIdent(char kind, const std::string& identity, const std::string& name) {
  std::string clean = name;
  std::replace(clean.begin(), clean.end(), '|', '/');
  return std::string(1, kind) + identity + "|" + clean;
}

int32_t FindLadspaEntry(const std::vector<TDxPluginData>& list, const std::string& rest) {
  const int32_t n = ListNumber(rest);
  if (n >= 0) return n < int32_t(list.size()) ? n : -1;
  const std::string moniker = SplitIdent(rest).Identity;
  if (moniker.empty()) return -1;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].MonikerName == moniker) return int32_t(i);
  const TMonikerKey key = KeyOfMoniker(moniker);
  if (key.LibraryFile.empty()) return -1;
  for (size_t i = 0; i < list.size(); ++i) {
    const TMonikerKey other = KeyOfMoniker(list[i].MonikerName);
    if (other.LibraryFile == key.LibraryFile && other.Id == key.Id) return int32_t(i);
  }
  return -1;
}

int32_t FindLv2Entry(const std::vector<TVSTPluginData>& list, const std::string& rest) {
  const int32_t n = ListNumber(rest);
  if (n >= 0) return n < int32_t(list.size()) ? n : -1;
  const std::string uri = SplitIdent(rest).Identity;
  if (uri.empty()) return -1;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].Path == uri) return int32_t(i);
  return -1;
}

bool IsPositionalEffectIdent(const std::string& ident) {
  return ident.size() >= 2 && (ident[0] == '*' || ident[0] == '#') && ListNumber(ident.substr(1)) >= 0;
}

std::string EffectNameOfIdent(const std::string& ident) {
  if (ident.size() < 2) return ident;
  if (ident[0] == '*' || ident[0] == '#') {
    const std::string kind = ident[0] == '*' ? "LADSPA" : "LV2";
    if (IsPositionalEffectIdent(ident)) return kind + " effect number " + ident.substr(1);
    const TIdentParts parts = SplitIdent(ident.substr(1));
    return parts.Name.empty() ? parts.Identity : parts.Name;
  }
  const std::string file = std::filesystem::path(ident).filename().string();
  return file.empty() ? ident : file;
}

}  // namespace zonda
