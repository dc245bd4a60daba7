#include "analysis/BeatGridStore.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/ProgramDir.h"

namespace zonda {
namespace {

constexpr char kHeader[] = "Zonda beat grids 2";
constexpr char kHeaderV1[] = "Zonda beat grids 1";

std::string EscapePath(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

std::string UnescapePath(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

bool ParseDouble(const std::string& s, double& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  v = std::strtod(s.c_str(), &end);
  return errno == 0 && end == s.c_str() + s.size() && std::isfinite(v);
}

std::vector<std::string> Split(const std::string& s, char sep, size_t maxParts) {
  std::vector<std::string> parts;
  size_t from = 0;
  while (parts.size() + 1 < maxParts) {
    const size_t at = s.find(sep, from);
    if (at == std::string::npos) break;
    parts.push_back(s.substr(from, at - from));
    from = at + 1;
  }
  parts.push_back(s.substr(from));
  return parts;
}

}  // namespace

int64_t FileSizeOf(const std::string& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  return ec ? -1 : static_cast<int64_t>(size);
}

TBeatGridStore::TBeatGridStore(std::string path) : path_(std::move(path)) {}

TBeatGridStore& TBeatGridStore::Shared() {
  // The program's folders are fixed for a run; a host that points them
  // elsewhere (tests, an import) gets a store for the new place.
  static std::mutex lock;
  static std::map<std::string, std::unique_ptr<TBeatGridStore>> stores;
  const std::string path = ProgramPath("/beatgrids.txt");
  std::lock_guard guard(lock);
  auto& store = stores[path];
  if (!store) store = std::make_unique<TBeatGridStore>(path);
  return *store;
}

std::string TBeatGridStore::Encode(const std::string& file, int64_t size, const TStoredGrid& s) {
  const TBeatGrid& g = s.Grid;
  char head[160];
  std::snprintf(head, sizeof head, "%lld\t%.6f\t%.3f\t%.3f\t%s\t", static_cast<long long>(size), g.BPM,
                g.FirstBeatFrame, g.Confidence, s.Edited ? "e" : "a");
  std::string line = head;
  if (g.Constant || g.Sections.empty()) {
    line += "-";
  } else {
    for (size_t i = 0; i < g.Sections.size(); ++i) {
      char sec[96];
      std::snprintf(sec, sizeof sec, "%s%.3f:%.6f:%.3f", i > 0 ? "," : "", g.Sections[i].StartFrame,
                    g.Sections[i].BPM, g.Sections[i].FirstBeatFrame);
      line += sec;
    }
  }
  if (!s.KeyAnalysed) {
    line += "\t-\t0";
  } else {
    const std::string name = KeyName(s.Key.Key);
    char conf[32];
    std::snprintf(conf, sizeof conf, "%.3f", name.empty() ? 0.0 : s.Key.Confidence);
    line += "\t" + (name.empty() ? std::string("none") : name) + "\t" + conf;
  }
  return line + "\t" + EscapePath(file);
}

bool TBeatGridStore::Decode(const std::string& line, std::string& file, int64_t& size, TStoredGrid& s,
                            int version) {
  const size_t fields = version >= 2 ? 9 : 7;
  const std::vector<std::string> f = Split(line, '\t', fields);
  if (f.size() != fields || f[fields - 1].empty()) return false;
  double sz = 0;
  s = {};
  if (!ParseDouble(f[0], sz) || sz < 0 || !ParseDouble(f[1], s.Grid.BPM) || !ParseDouble(f[2], s.Grid.FirstBeatFrame) ||
      !ParseDouble(f[3], s.Grid.Confidence))
    return false;
  if (s.Grid.BPM < 0.0 || s.Grid.BPM > 1000.0 || s.Grid.FirstBeatFrame < 0.0) return false;
  if (f[4] != "a" && f[4] != "e") return false;
  s.Edited = f[4] == "e";
  if (f[5] != "-") {
    for (const std::string& part : Split(f[5], ',', 10000)) {
      const std::vector<std::string> v = Split(part, ':', 3);
      TBeatSection sec;
      if (v.size() != 3 || !ParseDouble(v[0], sec.StartFrame) || !ParseDouble(v[1], sec.BPM) ||
          !ParseDouble(v[2], sec.FirstBeatFrame) || !(sec.BPM > 0.0 && sec.BPM <= 1000.0))
        return false;
      s.Grid.Sections.push_back(sec);
    }
    s.Grid.Constant = s.Grid.Sections.size() < 2;
    if (s.Grid.Constant) s.Grid.Sections.clear();
  }
  if (version >= 2 && f[6] != "-") {
    s.KeyAnalysed = true;
    if (f[6] != "none") {
      s.Key.Key = ParseKey(f[6]);
      if (s.Key.Key == kNoKey || !ParseDouble(f[7], s.Key.Confidence) || s.Key.Confidence < 0.0 ||
          s.Key.Confidence > 1.0)
        return false;
    }
  }
  size = static_cast<int64_t>(sz);
  file = UnescapePath(f[fields - 1]);
  return true;
}

void TBeatGridStore::LoadLocked() {
  if (loaded_) return;
  loaded_ = true;
  std::ifstream in(path_, std::ios::binary);
  if (!in) return;  // no file yet: nothing analysed
  std::string line;
  int version = 2;
  if (std::getline(in, line) && line == kHeaderV1) {
    version = 1;  // no keys yet; the next write is version 2
  } else if (!in || line != kHeader) {
    // Not ours (or a newer version): set aside at the first save, never overwritten.
    foreign_ = true;
    error_ = path_ + ": not a beat grid file; it is kept as " + path_ + ".unreadable";
    return;
  }
  while (std::getline(in, line)) {
    std::string file;
    int64_t size = 0;
    TStoredGrid grid;
    if (Decode(line, file, size, grid, version)) entries_[file] = {size, grid};
  }
}

std::optional<TStoredGrid> TBeatGridStore::Find(const std::string& file) {
  const int64_t size = FileSizeOf(file);
  std::lock_guard guard(lock_);
  LoadLocked();
  const auto it = entries_.find(file);
  if (it == entries_.end() || size < 0 || it->second.Size != size) return std::nullopt;
  return it->second.Stored;
}

bool TBeatGridStore::Put(const std::string& file, const TStoredGrid& grid, bool save) {
  const int64_t size = FileSizeOf(file);
  std::lock_guard guard(lock_);
  LoadLocked();
  TEntry& e = entries_[file];
  const auto erased = erased_.find(file);
  if (erased != erased_.end()) {
    if (!e.Stored.KeyAnalysed) e = erased->second;
    erased_.erase(erased);
  }
  const bool keepKey = !grid.KeyAnalysed && e.Stored.KeyAnalysed && e.Size == size;
  const TStoredGrid old = e.Stored;
  e = {size, grid};
  if (keepKey) {
    e.Stored.KeyAnalysed = true;
    e.Stored.Key = old.Key;
  }
  dirty_ = true;
  ++pending_;
  return save ? SaveLocked() : true;
}

bool TBeatGridStore::PutKey(const std::string& file, const TMusicalKey& key, bool save) {
  const int64_t size = FileSizeOf(file);
  std::lock_guard guard(lock_);
  LoadLocked();
  const auto it = entries_.find(file);
  if (it == entries_.end() || size < 0 || it->second.Size != size) return false;
  it->second.Stored.KeyAnalysed = true;
  it->second.Stored.Key = key;
  dirty_ = true;
  ++pending_;
  return save ? SaveLocked() : true;
}

bool TBeatGridStore::Erase(const std::string& file) {
  std::lock_guard guard(lock_);
  LoadLocked();
  const auto it = entries_.find(file);
  if (it == entries_.end()) return true;
  if (it->second.Stored.KeyAnalysed) erased_[file] = it->second;
  entries_.erase(it);
  dirty_ = true;
  return SaveLocked();
}

bool TBeatGridStore::Save() {
  std::lock_guard guard(lock_);
  return SaveLocked();
}

bool TBeatGridStore::SaveIfDue() {
  constexpr int kPuts = 32;
  constexpr int64_t kMs = 10000;
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch()).count();
  std::lock_guard guard(lock_);
  if (pending_ < kPuts && now - lastSaveMs_ < kMs) return true;
  return SaveLocked();
}

bool TBeatGridStore::SaveLocked() {
  if (!dirty_) return true;
  std::string text = std::string(kHeader) + "\n";
  for (const auto& [file, e] : entries_) text += Encode(file, e.Size, e.Stored) + "\n";
  std::string why;
  if (foreign_) {
    std::error_code ec;
    std::filesystem::rename(path_, path_ + ".unreadable", ec);
    if (ec) {
      error_ = path_ + ": cannot set the unreadable file aside: " + ec.message();
      return false;
    }
    foreign_ = false;
  }
  if (!WriteFileAtomically(path_, text, &why)) {
    error_ = path_ + ": " + why;
    return false;
  }
  error_.clear();
  dirty_ = false;
  pending_ = 0;
  lastSaveMs_ = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now().time_since_epoch()).count();
  return true;
}

std::string TBeatGridStore::LastError() {
  std::lock_guard guard(lock_);
  return error_;
}

}  // namespace zonda
