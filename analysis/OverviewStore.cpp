#include "analysis/OverviewStore.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/ProgramDir.h"

namespace zonda {
namespace {

constexpr char kHeader[] = "Zonda overview 1";
constexpr size_t kPointBytes = 3 * kTrackOverviewPoints;

uint64_t PathHash(const std::string& s) {  // FNV-1a, 64 bits
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

bool SongSize(const std::string& song, uintmax_t& size) {
  std::error_code ec;
  size = std::filesystem::file_size(song, ec);
  return !ec;
}

}  // namespace

std::string StoredOverviewPath(const std::string& song) {
  char name[32];
  std::snprintf(name, sizeof name, "/%016llx.ovw", static_cast<unsigned long long>(PathHash(song)));
  return ProgramPath("/overviews") + name;
}

bool LoadStoredOverview(const std::string& song, TTrackOverview& overview) {
  uintmax_t size = 0;
  if (!SongSize(song, size)) return false;
  std::ifstream in(StoredOverviewPath(song), std::ios::binary);
  if (!in) return false;
  std::string header, sizeLine, path, framesLine;
  if (!std::getline(in, header) || header != kHeader) return false;
  if (!std::getline(in, sizeLine) || !std::getline(in, path) || !std::getline(in, framesLine)) return false;
  if (path != song || sizeLine != std::to_string(size)) return false;
  int64_t frames = 0;
  {
    std::istringstream f(framesLine);
    if (!(f >> frames) || frames <= 0) return false;
  }
  std::vector<char> bytes(kPointBytes);
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return false;
  TTrackOverview::TPoints points{};
  for (size_t i = 0; i < points.size(); ++i) {
    points[i] = {static_cast<uint8_t>(bytes[3 * i]), static_cast<uint8_t>(bytes[3 * i + 1]),
                 static_cast<uint8_t>(bytes[3 * i + 2])};
  }
  overview.SetComplete(frames, points);
  return true;
}

bool StoreOverview(const std::string& song, const TTrackOverview& overview) {
  uintmax_t size = 0;
  // A path with a line break would not read back: such songs are not stored.
  if (!overview.Complete() || overview.TotalFrames() <= 0 || song.find('\n') != std::string::npos) return false;
  if (!SongSize(song, size)) return false;
  const std::string file = StoredOverviewPath(song);
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
  const std::string temporary = file + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << kHeader << '\n' << size << '\n' << song << '\n' << overview.TotalFrames() << '\n';
    std::vector<char> bytes(kPointBytes);
    for (size_t i = 0; i < overview.Points().size(); ++i) {
      bytes[3 * i] = static_cast<char>(overview.Points()[i].Low);
      bytes[3 * i + 1] = static_cast<char>(overview.Points()[i].Mid);
      bytes[3 * i + 2] = static_cast<char>(overview.Points()[i].High);
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      out.close();
      std::filesystem::remove(temporary, ec);
      return false;
    }
  }
  std::filesystem::rename(temporary, file, ec);
  if (ec) {
    std::filesystem::remove(temporary, ec);
    return false;
  }
  return true;
}

}  // namespace zonda
