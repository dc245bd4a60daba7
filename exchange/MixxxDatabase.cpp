// The Mixxx library database read into TImportedLibrary through SQLite, read-only.
#include "exchange/MixxxDatabase.h"

#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string_view>

#include "exchange/CollectionReading.h"

namespace zonda {
namespace {

// Cue types as the cues table stores them.
constexpr int kCueHot = 1, kCueMain = 2, kCueLoop = 4;
// playlists.hidden: 0 a playlist of the DJ; 1 the Auto DJ queue, 2 the set log (history).
constexpr int kPlaylistShown = 0;
constexpr int kBusyMs = 2000;

// A table of named lists and the table of their members, read into one folder.
struct TListTables {
  const char* MembersSql;  // (owner id, track id, rowid) in the lists' order
  const char* MembersTable;
  const char* ListsSql;  // (id, name[, hidden])
  const char* Table;
  const char* Folder;       // the folder the lists come in
  const char* UnnamedList;  // "<UnnamedList> <id>" names a list without a name
  bool HasHidden;           // the third column says whether the DJ sees the list
};
constexpr TListTables kPlaylistTables{
    "SELECT playlist_id, track_id, rowid FROM PlaylistTracks ORDER BY playlist_id, position, rowid",
    "PlaylistTracks",
    "SELECT id, name, hidden FROM playlists ORDER BY position, id",
    "playlists",
    "Playlists",
    "Playlist",
    true};
constexpr TListTables kCrateTables{"SELECT crate_id, track_id, rowid FROM crate_tracks ORDER BY crate_id, track_id",
                                   "crate_tracks",
                                   "SELECT id, name FROM crates ORDER BY name, id",
                                   "crates",
                                   "Crates",
                                   "Crate",
                                   false};

struct TStatement {
  sqlite3_stmt* Stmt = nullptr;
  ~TStatement() { sqlite3_finalize(Stmt); }
};

struct TDatabase {
  sqlite3* Db = nullptr;
  ~TDatabase() { sqlite3_close_v2(Db); }
};

std::string Text(sqlite3_stmt* s, int col) {
  const unsigned char* t = sqlite3_column_text(s, col);
  return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(s, col)))
           : std::string();
}

// What SQLite said, in the DJ's words where the cause is common.
std::string Reason(sqlite3* db, int rc) {
  const int primary = rc & 0xFF;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
    return "the database is locked by another program (close Mixxx and try again)";
  if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT)
    return std::string("not a readable SQLite database (") + sqlite3_errstr(rc) + ")";
  return db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
}

// One protobuf field: Value holds a varint or fixed value, Body/Size a length-delimited one.
struct TWireField {
  uint32_t Number = 0;
  uint32_t Wire = 0;
  uint64_t Value = 0;
  const uint8_t* Body = nullptr;
  size_t Size = 0;
};

// Protobuf wire reading, just enough for the beat grid blobs.
struct TWire {
  const uint8_t* At;
  const uint8_t* End;
  bool Varint(uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 64 && At < End; shift += 7) {
      const uint8_t b = *At++;
      v |= static_cast<uint64_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) return true;
    }
    return false;
  }
  // Reads the next field; false when it is damaged.
  bool Field(TWireField& f) {
    uint64_t key = 0;
    if (!Varint(key)) return false;
    f.Number = static_cast<uint32_t>(key >> 3);
    f.Wire = static_cast<uint32_t>(key & 7);
    switch (f.Wire) {
      case 0:
        return Varint(f.Value);
      case 1:
        if (End - At < 8) return false;
        std::memcpy(&f.Value, At, 8);
        At += 8;
        return true;
      case 2: {
        uint64_t n = 0;
        if (!Varint(n) || n > static_cast<uint64_t>(End - At)) return false;
        f.Body = At;
        f.Size = static_cast<size_t>(n);
        At += n;
        return true;
      }
      case 5: {
        if (End - At < 4) return false;
        uint32_t v32 = 0;
        std::memcpy(&v32, At, 4);
        f.Value = v32;
        At += 4;
        return true;
      }
      default:
        return false;
    }
  }
};

// Beat { int32 frame_position = 1; ... }: the frame, false when absent or damaged.
bool BeatFrame(const uint8_t* data, size_t size, double& frame) {
  TWire w{data, data + size};
  bool found = false;
  while (w.At < w.End) {
    TWireField f;
    if (!w.Field(f)) return false;
    if (f.Number == 1 && f.Wire == 0) {
      frame = static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(f.Value)));
      found = true;
    }
  }
  return found;
}

// BeatGrid { Bpm bpm = 1 { double bpm = 1; }; Beat first_beat = 2; } or
// BeatMap { repeated Beat beat = 1; }: the first beat's frame (and the grid's tempo).
bool ParseBeats(std::string_view version, const uint8_t* data, size_t size, double& firstFrame, double& bpm) {
  const bool grid = version.starts_with("BeatGrid-2");
  const bool map = version.starts_with("BeatMap");
  if (!grid && !map) return false;
  TWire w{data, data + size};
  bool haveFirst = false;
  while (w.At < w.End) {
    TWireField f;
    if (!w.Field(f)) return false;
    if (f.Wire != 2) continue;
    if (grid && f.Number == 1) {
      TWire b{f.Body, f.Body + f.Size};
      while (b.At < b.End) {
        TWireField g;
        if (!b.Field(g)) return false;
        if (g.Number == 1 && g.Wire == 1) std::memcpy(&bpm, &g.Value, 8);
      }
    } else if ((grid && f.Number == 2) || (map && f.Number == 1 && !haveFirst)) {
      haveFirst = BeatFrame(f.Body, f.Size, firstFrame);
      if (!haveFirst) return false;
    }
  }
  return haveFirst;
}

class TReader {
 public:
  TReader(const std::string& file, TImportedLibrary& lib) : file_(file), lib_(lib) {}

  bool Run(std::string& error) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file_, ec)) return Fail(error, "", "no such file");
    int rc = sqlite3_open_v2(file_.c_str(), &db_.Db, SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK) return Fail(error, "", Reason(db_.Db, rc));
    sqlite3_busy_timeout(db_.Db, kBusyMs);
    // One snapshot for every table.
    rc = sqlite3_exec(db_.Db, "BEGIN", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return Fail(error, "", Reason(db_.Db, rc));
    // A damaged or locked file fails here, before any table is named.
    {
      TStatement probe;
      rc = sqlite3_prepare_v2(db_.Db, "SELECT count(*) FROM sqlite_master", -1, &probe.Stmt, nullptr);
      if (rc == SQLITE_OK) rc = sqlite3_step(probe.Stmt);
      if (rc != SQLITE_ROW) return Fail(error, "", Reason(db_.Db, rc));
    }
    const bool ok = Tracks(error) && Cues(error) && Lists(kPlaylistTables, error) && Lists(kCrateTables, error);
    sqlite3_exec(db_.Db, "COMMIT", nullptr, nullptr, nullptr);
    return ok;
  }

 private:
  bool Fail(std::string& error, const std::string& where, const std::string& why) {
    error = file_ + ": " + (where.empty() ? "" : where + ": ") + why;
    return false;
  }

  bool Prepare(TStatement& st, const char* sql, const char* table, std::string& error) {
    const int rc = sqlite3_prepare_v2(db_.Db, sql, -1, &st.Stmt, nullptr);
    return rc == SQLITE_OK || Fail(error, std::string("table ") + table, Reason(db_.Db, rc));
  }

  // Steps one row; false at the end (done true) or on an error.
  bool Step(TStatement& st, const char* table, bool& done, std::string& error) {
    const int rc = sqlite3_step(st.Stmt);
    done = rc == SQLITE_DONE;
    if (rc == SQLITE_ROW) return true;
    if (!done) Fail(error, std::string("table ") + table + (row_ > 0 ? ", after row " + std::to_string(row_) : ""),
                    Reason(db_.Db, rc));
    return false;
  }

  void Warn(const char* table, int64_t row, const std::string& why) {
    lib_.Warnings.push_back(file_ + ": table " + table + ", row " + std::to_string(row) + ": " + why);
  }

  bool Tracks(std::string& error) {
    TStatement st;
    if (!Prepare(st,
                 "SELECT library.id, artist, title, album, genre, duration, bpm, key, samplerate, beats, "
                 "beats_version, track_locations.location, mixxx_deleted FROM library "
                 "LEFT JOIN track_locations ON library.location = track_locations.id ORDER BY library.id",
                 "library", error))
      return false;
    bool done = false;
    row_ = 0;
    while (Step(st, "library", done, error)) {
      const int64_t id = sqlite3_column_int64(st.Stmt, 0);
      row_ = id;
      if (sqlite3_column_int(st.Stmt, 12) != 0) continue;  // removed from the Mixxx library
      TImportedTrack t;
      t.SourceId = std::to_string(id);
      t.Path = Text(st.Stmt, 11);
      if (t.Path.empty()) {
        Warn("library", id, "no file location");
        continue;
      }
      t.Artist = Text(st.Stmt, 1);
      t.Title = Text(st.Stmt, 2);
      t.Album = Text(st.Stmt, 3);
      t.Genre = Text(st.Stmt, 4);
      t.DurationSeconds = sqlite3_column_double(st.Stmt, 5);
      t.BPM = sqlite3_column_double(st.Stmt, 6);
      if (!(t.BPM > 0.0 && t.BPM < 1000.0)) t.BPM = 0.0;
      t.Key = Text(st.Stmt, 7);
      int rate = sqlite3_column_int(st.Stmt, 8);
      if (rate <= 0) rate = 44100;
      const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(st.Stmt, 9));
      const size_t blobSize = static_cast<size_t>(sqlite3_column_bytes(st.Stmt, 9));
      if (blob && blobSize > 0) {
        double first = 0.0, gridBpm = 0.0;
        if (ParseBeats(Text(st.Stmt, 10), blob, blobSize, first, gridBpm) && first >= 0.0) {
          t.FirstBeatSeconds = first / rate;
          if (gridBpm > 0.0 && gridBpm < 1000.0) t.BPM = gridBpm;
        }
      }
      rates_[id] = rate;
      index_[id] = lib_.Tracks.size();
      lib_.Tracks.push_back(std::move(t));
    }
    return done;
  }

  bool Cues(std::string& error) {
    TStatement st;
    if (!Prepare(st, "SELECT id, track_id, type, position, length, hotcue, label FROM cues ORDER BY track_id, id",
                 "cues", error))
      return false;
    bool done = false;
    row_ = 0;
    while (Step(st, "cues", done, error)) {
      row_ = sqlite3_column_int64(st.Stmt, 0);
      const auto track = index_.find(sqlite3_column_int64(st.Stmt, 1));
      if (track == index_.end()) continue;  // a cue of a removed track
      const int type = sqlite3_column_int(st.Stmt, 2);
      if (type != kCueHot && type != kCueMain && type != kCueLoop) continue;  // intro, outro, jump, ...
      const double position = sqlite3_column_double(st.Stmt, 3);
      const double length = sqlite3_column_double(st.Stmt, 4);
      if (!(position >= 0.0) || position > 1e12) {
        Warn("cues", row_, "no position");
        continue;
      }
      // Positions count samples of both channels: two per frame.
      const double samplesPerSecond = 2.0 * rates_[track->first];
      TImportedCue c;
      c.Kind = type == kCueHot ? TImportedCueKind::HotCue
               : type == kCueMain ? TImportedCueKind::Cue
                                  : TImportedCueKind::Loop;
      const int hotcue = sqlite3_column_int(st.Stmt, 5);
      c.Slot = hotcue >= 0 ? hotcue : -1;
      c.StartSeconds = position / samplesPerSecond;
      if (c.Kind == TImportedCueKind::Loop) {
        if (!(length > 0.0)) {
          Warn("cues", row_, "a loop without length");
          continue;
        }
        c.EndSeconds = (position + length) / samplesPerSecond;
      }
      c.Name = Text(st.Stmt, 6);
      lib_.Tracks[track->second].Cues.push_back(std::move(c));
    }
    return done;
  }

  // Members of a playlist or crate, from a query of (owner id, track id).
  bool Members(const char* sql, const char* table, std::map<int64_t, std::vector<size_t>>& out, std::string& error) {
    TStatement st;
    if (!Prepare(st, sql, table, error)) return false;
    bool done = false;
    row_ = 0;
    while (Step(st, table, done, error)) {
      row_ = sqlite3_column_int64(st.Stmt, 2);
      const auto track = index_.find(sqlite3_column_int64(st.Stmt, 1));
      if (track == index_.end()) continue;  // removed from the library
      out[sqlite3_column_int64(st.Stmt, 0)].push_back(track->second);
    }
    return done;
  }

  bool Lists(const TListTables& tables, std::string& error) {
    std::map<int64_t, std::vector<size_t>> members;
    if (!Members(tables.MembersSql, tables.MembersTable, members, error)) return false;
    TStatement st;
    if (!Prepare(st, tables.ListsSql, tables.Table, error)) return false;
    TImportedPlaylist folder;
    folder.Name = tables.Folder;
    folder.IsFolder = true;
    bool done = false;
    row_ = 0;
    while (Step(st, tables.Table, done, error)) {
      row_ = sqlite3_column_int64(st.Stmt, 0);
      if (tables.HasHidden && sqlite3_column_int(st.Stmt, 2) != kPlaylistShown) continue;  // Auto DJ queue, set log
      TImportedPlaylist p;
      p.Name = Text(st.Stmt, 1);
      if (p.Name.empty()) p.Name = std::string(tables.UnnamedList) + " " + std::to_string(row_);
      p.Tracks = std::move(members[row_]);
      folder.Children.push_back(std::move(p));
    }
    if (!done) return false;
    if (!folder.Children.empty()) lib_.Playlists.push_back(std::move(folder));
    return true;
  }

  const std::string& file_;
  TImportedLibrary& lib_;
  TDatabase db_;
  int64_t row_ = 0;
  std::map<int64_t, size_t> index_;  // library.id -> index in lib_.Tracks
  std::map<int64_t, int> rates_;     // library.id -> sample rate
};

}  // namespace

bool ReadMixxxDatabase(const std::string& fileName, TImportedLibrary& library, std::string& error) {
  return ReadIntoFreshLibrary(library, TLibrarySource::Mixxx, fileName,
                              [&] { return TReader(fileName, library).Run(error); });
}

}  // namespace zonda
