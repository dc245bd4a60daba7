// Collection import at scale. Modes:
//   bench_exchange generate DIR   writes DIR/collection.xml (rekordbox), DIR/collection.nml
//                                 (Traktor), DIR/library.xml (iTunes), DIR/mixxxdb.sqlite
//   bench_exchange read FILE      ReadLibraryFile, then ApplyImport into a TListVector
//                                 (song memory in $ZONDA_PROGRAM_DIR); prints
//                                 "read_ms apply_ms tracks rows peak_kb"
//   bench_exchange                generates into a temporary folder, then reads each
//                                 file in a process of its own, and has peer.py read
//                                 the same rows with Python, also one process each;
//                                 prints a table and exits 1 when a goal (3 s,
//                                 300 MB, faster than Python) is missed.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "exchange/CollectionXml.h"
#include "exchange/LibraryImport.h"
#include "lists/ListSet.h"
#include "tests/exchange/MixxxFixture.h"

using namespace zonda;

namespace {

constexpr int kTracks = 20000, kPlaylists = 200, kPerPlaylist = 100;

std::string Artist(int i) { return "Artist " + std::to_string(i % 900) + " Ünï"; }
std::string Title(int i) { return "Track " + std::to_string(i) + " Café"; }
std::string Folder(int i) { return "/music/Artist " + std::to_string(i % 900) + " Ünï/"; }
std::string FileName(int i) { return "Track " + std::to_string(i) + " Café.mp3"; }
double Bpm(int i) { return 120.0 + i % 40 + 0.5; }
double FirstBeat(int i) { return 0.05 + (i % 10) * 0.01; }
// Playlist p holds tracks p*100 .. p*100+99, spread over the collection.
int Member(int p, int k) { return (p * kPerPlaylist + k * 37) % kTracks; }

std::string UrlPath(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

void Rekordbox(const std::string& file) {
  TImportedLibrary lib;
  lib.Source = TLibrarySource::Rekordbox;
  for (int i = 0; i < kTracks; ++i) {
    TImportedTrack t;
    t.SourceId = std::to_string(i + 1);
    t.Path = Folder(i) + FileName(i);
    t.Artist = Artist(i);
    t.Title = Title(i);
    t.Album = "Album";
    t.Genre = "House";
    t.DurationSeconds = 300;
    t.BPM = Bpm(i);
    t.FirstBeatSeconds = FirstBeat(i);
    t.Key = "Am";
    t.Cues = {{TImportedCueKind::HotCue, 0, 1.0, -1, "A"},
              {TImportedCueKind::HotCue, 1, 30.0, -1, "B"},
              {TImportedCueKind::HotCue, 2, 60.0, -1, "C"},
              {TImportedCueKind::Cue, -1, 0.5, -1, ""}};
    lib.Tracks.push_back(std::move(t));
  }
  TImportedPlaylist folder;
  folder.Name = "Sets";
  folder.IsFolder = true;
  for (int p = 0; p < kPlaylists; ++p) {
    TImportedPlaylist pl;
    pl.Name = "Set " + std::to_string(p);
    for (int k = 0; k < kPerPlaylist; ++k) pl.Tracks.push_back(static_cast<size_t>(Member(p, k)));
    folder.Children.push_back(std::move(pl));
  }
  lib.Playlists.push_back(std::move(folder));
  std::ofstream(file, std::ios::binary) << WriteRekordboxXml(lib);
}

void Traktor(const std::string& file) {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<NML VERSION=\"19\"><HEAD "
                  "COMPANY=\"www.native-instruments.com\" PROGRAM=\"Traktor\"></HEAD>\n<COLLECTION ENTRIES=\"" +
                  std::to_string(kTracks) + "\">\n";
  auto dir = [](int i) { return "/:music/:Artist " + std::to_string(i % 900) + " Ünï/:"; };
  char num[64];
  for (int i = 0; i < kTracks; ++i) {
    s += "<ENTRY TITLE=\"" + Title(i) + "\" ARTIST=\"" + Artist(i) + "\"><LOCATION DIR=\"" + dir(i) + "\" FILE=\"" +
         FileName(i) + "\" VOLUME=\"C:\" VOLUMEID=\"c\"></LOCATION><ALBUM TITLE=\"Album\"></ALBUM>";
    std::snprintf(num, sizeof num, "%.6f", Bpm(i));
    s += "<INFO BITRATE=\"320000\" GENRE=\"House\" KEY=\"8A\" PLAYTIME=\"300\"></INFO><TEMPO BPM=\"" +
         std::string(num) + "\" BPM_QUALITY=\"100.000000\"></TEMPO>";
    std::snprintf(num, sizeof num, "%.3f", FirstBeat(i) * 1000);
    s += "<CUE_V2 NAME=\"AutoGrid\" DISPL_ORDER=\"0\" TYPE=\"4\" START=\"" + std::string(num) +
         "\" LEN=\"0\" REPEATS=\"-1\" HOTCUE=\"-1\"></CUE_V2>";
    for (int h = 0; h < 3; ++h)
      s += "<CUE_V2 NAME=\"n.n.\" DISPL_ORDER=\"0\" TYPE=\"0\" START=\"" + std::to_string(h == 0 ? 1000 : h * 30000) +
           "\" LEN=\"0\" REPEATS=\"-1\" HOTCUE=\"" + std::to_string(h) + "\"></CUE_V2>";
    s += "</ENTRY>\n";
  }
  s += "</COLLECTION>\n<PLAYLISTS><NODE TYPE=\"FOLDER\" NAME=\"$ROOT\"><SUBNODES COUNT=\"1\"><NODE TYPE=\"FOLDER\" "
       "NAME=\"Sets\"><SUBNODES COUNT=\"" +
       std::to_string(kPlaylists) + "\">\n";
  for (int p = 0; p < kPlaylists; ++p) {
    s += "<NODE TYPE=\"PLAYLIST\" NAME=\"Set " + std::to_string(p) + "\"><PLAYLIST ENTRIES=\"" +
         std::to_string(kPerPlaylist) + "\" TYPE=\"LIST\" UUID=\"" + std::to_string(p) + "\">\n";
    for (int k = 0; k < kPerPlaylist; ++k) {
      const int i = Member(p, k);
      s += "<ENTRY><PRIMARYKEY TYPE=\"TRACK\" KEY=\"C:" + dir(i) + FileName(i) + "\"></PRIMARYKEY></ENTRY>\n";
    }
    s += "</PLAYLIST></NODE>\n";
  }
  s += "</SUBNODES></NODE></SUBNODES></NODE></PLAYLISTS>\n</NML>\n";
  std::ofstream(file, std::ios::binary) << s;
}

void ITunes(const std::string& file) {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<dict>\n"
      "\t<key>Major Version</key><integer>1</integer>\n\t<key>Tracks</key>\n\t<dict>\n";
  for (int i = 0; i < kTracks; ++i) {
    const std::string id = std::to_string(i + 1000);
    s += "\t\t<key>" + id + "</key>\n\t\t<dict>\n\t\t\t<key>Track ID</key><integer>" + id +
         "</integer>\n\t\t\t<key>Name</key><string>" + Title(i) + "</string>\n\t\t\t<key>Artist</key><string>" +
         Artist(i) + "</string>\n\t\t\t<key>Album</key><string>Album</string>\n\t\t\t<key>Genre</key><string>House"
         "</string>\n\t\t\t<key>Total Time</key><integer>300000</integer>\n\t\t\t<key>BPM</key><integer>" +
         std::to_string(static_cast<int>(Bpm(i))) + "</integer>\n\t\t\t<key>Location</key><string>file://" +
         UrlPath(Folder(i) + FileName(i)) + "</string>\n\t\t</dict>\n";
  }
  s += "\t</dict>\n\t<key>Playlists</key>\n\t<array>\n";
  for (int p = 0; p < kPlaylists; ++p) {
    s += "\t\t<dict><key>Name</key><string>Set " + std::to_string(p) +
         "</string><key>Playlist Persistent ID</key><string>P" + std::to_string(p) +
         "</string>\n\t\t\t<key>Playlist Items</key><array>\n";
    for (int k = 0; k < kPerPlaylist; ++k)
      s += "\t\t\t\t<dict><key>Track ID</key><integer>" + std::to_string(Member(p, k) + 1000) + "</integer></dict>\n";
    s += "\t\t\t</array></dict>\n";
  }
  s += "\t</array>\n</dict>\n</plist>\n";
  std::ofstream(file, std::ios::binary) << s;
}

void Mixxx(const std::string& file) {
  std::remove(file.c_str());
  test::MixxxDb db(file);
  db.Exec("BEGIN");
  std::vector<int64_t> ids;
  for (int i = 0; i < kTracks; ++i) {
    const int64_t id = db.Track(Folder(i) + FileName(i), Artist(i), Title(i), Bpm(i), 44100, "Am",
                                test::BeatGridBlob(Bpm(i), static_cast<int32_t>(FirstBeat(i) * 44100)));
    ids.push_back(id);
    db.Cue(id, 2, 44100, 0, -1);
    for (int h = 0; h < 3; ++h) db.Cue(id, 1, 2 * 44100 * (h == 0 ? 1 : h * 30), 0, h);
  }
  for (int p = 0; p < kPlaylists; ++p) {
    std::vector<int64_t> members;
    for (int k = 0; k < kPerPlaylist; ++k) members.push_back(ids[static_cast<size_t>(Member(p, k))]);
    db.Playlist("Set " + std::to_string(p), p, 0, members);
  }
  db.Exec("COMMIT");
}

double Ms(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// The first line a command prints, or "" when it fails.
std::string Output(const std::string& command) {
  std::FILE* p = popen(command.c_str(), "r");
  if (!p) return {};
  char line[256] = {};
  const bool got = std::fgets(line, sizeof line, p) != nullptr;
  const int status = pclose(p);
  return got && status == 0 ? std::string(line) : std::string();
}

int RunAll() {
  char pattern[] = "/tmp/bench_exchange.XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string dir = pattern;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const auto g0 = std::chrono::steady_clock::now();
  if (std::system(("'" + self + "' generate " + dir).c_str()) != 0) return 1;
  std::printf("%d tracks, %d playlists of %d: generated in %.1f s into %s\n", kTracks, kPlaylists, kPerPlaylist,
              Ms(g0, std::chrono::steady_clock::now()) / 1000, dir.c_str());
  std::printf("%-10s %9s %9s %8s %7s %9s | %9s %8s %9s\n", "format", "read ms", "apply ms", "tracks", "rows",
              "peak MB", "python ms", "rows", "peak MB");
  struct Case {
    const char* name;
    const char* file;
    const char* kind;
  };
  bool ok = true;
  for (const Case& c : {Case{"rekordbox", "collection.xml", "xml"}, Case{"Traktor", "collection.nml", "nml"},
                        Case{"iTunes", "library.xml", "plist"}, Case{"Mixxx", "mixxxdb.sqlite", "sqlite"}}) {
    const std::string file = dir + "/" + c.file;
    const std::string home = dir + "/home-" + c.kind;
    std::filesystem::create_directories(home);
    const std::string ours = Output("ZONDA_PROGRAM_DIR='" + home + "' '" + self + "' read '" + file + "'");
    const std::string peer = Output(std::string("python3 '") + ZONDA_EXCHANGE_PEER + "' '" + file + "' " + c.kind);
    double readMs = 0, applyMs = 0, pyMs = 0;
    long tracks = 0, rows = 0, peakKb = 0, pyTracks = 0, pyRows = 0, pyPeakKb = 0;
    if (std::sscanf(ours.c_str(), "%lf %lf %ld %ld %ld", &readMs, &applyMs, &tracks, &rows, &peakKb) != 5 ||
        std::sscanf(peer.c_str(), "%lf %ld %ld %ld", &pyMs, &pyTracks, &pyRows, &pyPeakKb) != 4) {
      std::printf("%-10s failed: %s | %s\n", c.name, ours.c_str(), peer.c_str());
      ok = false;
      continue;
    }
    std::printf("%-10s %9.0f %9.0f %8ld %7ld %9.1f | %9.0f %8ld %9.1f\n", c.name, readMs, applyMs, tracks, rows,
                peakKb / 1024.0, pyMs, pyRows, pyPeakKb / 1024.0);
    ok = ok && readMs + applyMs < 3000 && peakKb < 300 * 1024 && readMs < pyMs && rows == pyRows;
  }
  std::filesystem::remove_all(dir);
  std::printf(ok ? "goals met: under 3 s and 300 MB each, reading faster than Python\n" : "a goal was missed\n");
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (argc == 3 && mode == "generate") {
    const std::string dir = argv[2];
    Rekordbox(dir + "/collection.xml");
    Traktor(dir + "/collection.nml");
    ITunes(dir + "/library.xml");
    Mixxx(dir + "/mixxxdb.sqlite");
    return 0;
  }
  if (argc == 3 && mode == "read") {
    const auto t0 = std::chrono::steady_clock::now();
    TImportedLibrary lib;
    std::string error;
    if (!ReadLibraryFile(argv[2], lib, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    const auto t1 = std::chrono::steady_clock::now();
    TListVector lists;
    const TImportReport r = ApplyImport(lib, lists, {});
    const auto t2 = std::chrono::steady_clock::now();
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("%.0f %.0f %zu %d %ld\n", Ms(t0, t1), Ms(t1, t2), lib.Tracks.size(), r.TracksAdded, ru.ru_maxrss);
    return 0;
  }
  return RunAll();
}
