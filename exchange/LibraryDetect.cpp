// Telling a collection file's kind from its content, and reading it whole.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "exchange/CollectionXml.h"
#include "exchange/LibraryImport.h"
#include "exchange/MixxxDatabase.h"
#include "platform/AtomicFile.h"

namespace zonda {
namespace {

// Large collections of 100,000 tracks stay well below this.
constexpr uint64_t kMaxCollectionBytes = uint64_t{1} << 30;
constexpr size_t kSniffBytes = 64 * 1024;

struct TFileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

TLibrarySource DetectLibrarySource(const std::string& fileName) {
  std::unique_ptr<std::FILE, TFileCloser> f(std::fopen(fileName.c_str(), "rb"));
  if (!f) return TLibrarySource::Unknown;
  std::string head(kSniffBytes, '\0');
  head.resize(std::fread(head.data(), 1, head.size(), f.get()));
  static constexpr char kSqlite[] = "SQLite format 3";  // with its terminating zero: 16 bytes
  if (head.size() >= sizeof kSqlite && std::memcmp(head.data(), kSqlite, sizeof kSqlite) == 0)
    return TLibrarySource::Mixxx;
  const std::string_view text(head);
  if (text.find("<DJ_PLAYLISTS") != std::string_view::npos) return TLibrarySource::Rekordbox;
  if (text.find("<NML") != std::string_view::npos) return TLibrarySource::Traktor;
  if (text.find("<plist") != std::string_view::npos && text.find("<key>Tracks</key>") != std::string_view::npos)
    return TLibrarySource::ITunes;
  return TLibrarySource::Unknown;
}

bool ReadLibraryFile(const std::string& fileName, TImportedLibrary& library, std::string& error) {
  library = TImportedLibrary{};
  const TLibrarySource source = DetectLibrarySource(fileName);
  if (source == TLibrarySource::Mixxx) return ReadMixxxDatabase(fileName, library, error);
  std::string bytes, why;
  if (!ReadWholeFile(fileName, bytes, &why, kMaxCollectionBytes)) {
    error = why;  // names the file
    return false;
  }
  bool ok = false;
  switch (source) {
    case TLibrarySource::Rekordbox:
      ok = ReadRekordboxXml(bytes, library, why);
      break;
    case TLibrarySource::Traktor:
      ok = ReadTraktorNml(bytes, library, why);
      break;
    case TLibrarySource::ITunes:
      ok = ReadITunesXml(bytes, library, why);
      break;
    default:
      why = "not a collection Zonda reads (rekordbox XML, Traktor NML, iTunes or Music library XML, Mixxx database)";
      break;
  }
  if (!ok) {
    library = TImportedLibrary{};
    error = fileName + ": " + why;
    return false;
  }
  library.Source = source;
  library.FileName = fileName;
  return true;
}

}  // namespace zonda
