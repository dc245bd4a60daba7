// File URLs, locale-free numbers and capped warnings for the collection readers and writer.
#include "exchange/CollectionParts.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace zonda {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsDriveStart(std::string_view p) {
  return p.size() >= 2 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':' &&
         (p.size() == 2 || p[2] == '/' || p[2] == '\\');
}

}  // namespace

bool FileUrlToPath(std::string_view url, std::string& path) {
  path.clear();
  std::string_view rest = url;
  bool isUrl = false;
  if (rest.size() >= 7 && (rest.substr(0, 7) == "file://" || rest.substr(0, 7) == "FILE://")) {
    isUrl = true;
    rest.remove_prefix(7);
    if (rest.substr(0, 9) == "localhost") rest.remove_prefix(9);
    if (!IsDriveStart(rest) && (rest.empty() || rest[0] != '/')) {
      // file://server/share/x: a network path.
      path = "//";
    }
  } else if (rest.substr(0, 6) == "file:/") {
    isUrl = true;
    rest.remove_prefix(5);
  } else if (rest.empty() || (rest[0] != '/' && !IsDriveStart(rest))) {
    return false;  // another scheme, or a relative path
  }
  // file:///C:/Music is the Windows path "C:/Music". Only a colon written as
  // such marks a drive: "/m%3A/x" stays the path "/m:/x".
  const bool drive = isUrl && rest.size() >= 3 && rest[0] == '/' && rest[2] == ':' &&
                     ((rest[1] >= 'A' && rest[1] <= 'Z') || (rest[1] >= 'a' && rest[1] <= 'z'));
  if (drive) rest.remove_prefix(1);
  path.reserve(path.size() + rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '%' && isUrl) {
      if (i + 2 >= rest.size()) return false;
      const int hi = HexValue(rest[i + 1]);
      const int lo = HexValue(rest[i + 2]);
      if (hi < 0 || lo < 0) return false;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    if (c == '\0') return false;
    path += c;
  }
  return !path.empty() && path != "/" && path != "//";
}

std::string PathToFileUrl(std::string_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = "file://localhost";
  if (path.empty() || path[0] != '/') url += '/';
  // The colon of a drive letter stays a colon; any other is escaped, so a
  // path "/m:/x" does not read back as the drive "m:".
  const bool drive =
      path.size() >= 2 && path[1] == ':' && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char ch = path[i];
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/' || (c == ':' && drive && i == 1);
    if (plain) {
      url += ch;
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 0xF];
    }
  }
  return url;
}

bool ParseNumber(std::string_view text, double& value) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const char c = text.front() == '-' && text.size() > 1 ? text[1] : text.front();
  if (!((c >= '0' && c <= '9') || c == '.')) return false;  // no "inf", "nan"
  double v = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

bool ParseWholeNumber(std::string_view text, long long& value) {
  double v = 0.0;
  if (!ParseNumber(text, v) || v != std::floor(v) || std::fabs(v) > 1e15) return false;
  value = static_cast<long long>(v);
  return true;
}

double FirstBeatAtOrAfterZero(double firstBeatSeconds, double bpm) {
  if (firstBeatSeconds >= 0.0) return firstBeatSeconds;
  if (!(bpm > 0.0)) return -1.0;
  const double beat = 60.0 / bpm;
  const double moved = firstBeatSeconds + std::ceil(-firstBeatSeconds / beat) * beat;
  return moved < 0.0 ? 0.0 : moved;
}

std::string FormatFixed(double value, int decimals) {
  if (!std::isfinite(value)) value = 0.0;
  char buf[400];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return "0";
  std::string s(buf, end);
  if (s.size() > 1 && s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);  // "-0.00"
  return s;
}

void AddImportWarning(TImportedLibrary& library, int line, const std::string& text) {
  if (library.Warnings.size() < kMaxImportedWarnings) {
    library.Warnings.push_back("line " + std::to_string(line) + ": " + text);
  } else if (library.Warnings.size() == kMaxImportedWarnings) {
    library.Warnings.push_back("more lines were skipped; only the first " + std::to_string(kMaxImportedWarnings) +
                               " are listed");
  }
}

}  // namespace zonda
