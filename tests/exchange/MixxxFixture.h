#pragma once
// A Mixxx library database made with the SQLite C API: the tables, columns
// and codes Mixxx 2.3 writes (positions in samples of both channels, the
// beat grid as a BeatGrid-2.0 protobuf blob).
#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace zonda::test {

inline constexpr const char* kMixxxSchema = R"SQL(
CREATE TABLE track_locations (id INTEGER PRIMARY KEY AUTOINCREMENT, location varchar(512) UNIQUE,
  filename varchar(512), directory varchar(512), filesize INTEGER, fs_deleted INTEGER, needs_verification INTEGER);
CREATE TABLE library (id INTEGER PRIMARY KEY AUTOINCREMENT, artist varchar(64), title varchar(64),
  album varchar(64), year varchar(16), genre varchar(64), tracknumber varchar(3), location integer REFERENCES
  track_locations(location), comment varchar(256), url varchar(256), duration float, bitrate integer,
  samplerate integer, cuepoint integer, bpm float, wavesummaryhex blob, channels integer DEFAULT 2,
  datetime_added DEFAULT CURRENT_TIMESTAMP, mixxx_deleted integer, played integer, header_parsed integer DEFAULT 0,
  filetype varchar(8) DEFAULT "?", replaygain float DEFAULT 0, timesplayed integer DEFAULT 0, rating integer
  DEFAULT 0, key varchar(8) DEFAULT "", beats BLOB, beats_version TEXT, composer varchar(64) DEFAULT "",
  bpm_lock INTEGER DEFAULT 0, beats_sub_version TEXT DEFAULT "", keys BLOB, keys_version TEXT,
  keys_sub_version TEXT, key_id INTEGER DEFAULT 0, grouping TEXT DEFAULT "", album_artist TEXT DEFAULT "",
  coverart_source INTEGER DEFAULT 0, coverart_type INTEGER DEFAULT 0, coverart_location TEXT DEFAULT "",
  coverart_hash INTEGER DEFAULT 0, replaygain_peak REAL DEFAULT -1.0, tracktotal TEXT DEFAULT '//',
  color INTEGER);
CREATE TABLE cues (id integer PRIMARY KEY AUTOINCREMENT, track_id integer NOT NULL REFERENCES library(id),
  type integer DEFAULT 0 NOT NULL, position integer DEFAULT -1 NOT NULL, length integer DEFAULT 0 NOT NULL,
  hotcue integer DEFAULT -1 NOT NULL, label text DEFAULT '' NOT NULL, color INTEGER DEFAULT 4294901760 NOT NULL);
CREATE TABLE Playlists (id INTEGER PRIMARY KEY, name varchar(48), position INTEGER, hidden INTEGER DEFAULT 0 NOT NULL,
  date_created datetime, date_modified datetime, locked INTEGER DEFAULT 0);
CREATE TABLE PlaylistTracks (id INTEGER PRIMARY KEY, playlist_id INTEGER REFERENCES Playlists(id),
  track_id INTEGER REFERENCES library(id), position INTEGER, pl_datetime_added TEXT);
CREATE TABLE crates (id integer PRIMARY KEY AUTOINCREMENT, name varchar(48) UNIQUE NOT NULL, count integer DEFAULT 0,
  show integer DEFAULT 1, locked integer DEFAULT 0, autodj_source integer DEFAULT 0);
CREATE TABLE crate_tracks (crate_id integer NOT NULL REFERENCES crates(id), track_id integer NOT NULL
  REFERENCES library(id), UNIQUE (crate_id, track_id));
)SQL";

// The BeatGrid-2.0 blob: bpm { bpm: double } = 1, first_beat { frame_position: int32 } = 2.
inline std::string BeatGridBlob(double bpm, int32_t firstFrame) {
  std::string bpmMsg = "\x09";  // field 1, fixed64
  bpmMsg.append(reinterpret_cast<const char*>(&bpm), 8);
  std::string beat = "\x08";  // field 1, varint
  for (uint32_t v = static_cast<uint32_t>(firstFrame);; v >>= 7) {
    if (v < 0x80) {
      beat += static_cast<char>(v);
      break;
    }
    beat += static_cast<char>((v & 0x7F) | 0x80);
  }
  beat += "\x10\x01";  // enabled = true (field 2), skipped by the reader
  std::string out = "\x0A";
  out += static_cast<char>(bpmMsg.size());
  out += bpmMsg;
  out += "\x12";
  out += static_cast<char>(beat.size());
  out += beat;
  return out;
}

class MixxxDb {
 public:
  explicit MixxxDb(const std::string& file) {
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("cannot create " + file);
    Exec(kMixxxSchema);
  }
  ~MixxxDb() { sqlite3_close(db_); }
  MixxxDb(const MixxxDb&) = delete;
  MixxxDb& operator=(const MixxxDb&) = delete;
  sqlite3* Handle() { return db_; }

  void Exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      const std::string why = message ? message : "?";
      sqlite3_free(message);
      throw std::runtime_error(why + " in " + sql);
    }
  }

  // A track with its location; returns library.id.
  int64_t Track(const std::string& path, const std::string& artist, const std::string& title, double bpm,
                int sampleRate, const std::string& key = "", const std::string& beats = "", bool deleted = false) {
    Bind("INSERT INTO track_locations (location, filename, directory) VALUES (?, '', '')", {path});
    const int64_t loc = sqlite3_last_insert_rowid(db_);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db_,
                       "INSERT INTO library (artist, title, album, genre, duration, bpm, key, samplerate, location, "
                       "mixxx_deleted, beats, beats_version) VALUES (?, ?, 'Album', 'House', 300.5, ?, ?, ?, ?, ?, ?, "
                       "'BeatGrid-2.0')",
                       -1, &s, nullptr);
    sqlite3_bind_text(s, 1, artist.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 2, title.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(s, 3, bpm);
    sqlite3_bind_text(s, 4, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(s, 5, sampleRate);
    sqlite3_bind_int64(s, 6, loc);
    sqlite3_bind_int(s, 7, deleted ? 1 : 0);
    if (beats.empty())
      sqlite3_bind_null(s, 8);
    else
      sqlite3_bind_blob(s, 8, beats.data(), static_cast<int>(beats.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(s) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
    sqlite3_finalize(s);
    return sqlite3_last_insert_rowid(db_);
  }

  // type 1 hot cue, 2 main cue, 4 loop; positions in samples (frames * 2).
  void Cue(int64_t track, int type, int64_t position, int64_t length, int hotcue, const std::string& label = "") {
    Exec("INSERT INTO cues (track_id, type, position, length, hotcue, label) VALUES (" + std::to_string(track) + ", " +
         std::to_string(type) + ", " + std::to_string(position) + ", " + std::to_string(length) + ", " +
         std::to_string(hotcue) + ", '" + label + "')");
  }

  // hidden: 0 a playlist, 1 the Auto DJ queue, 2 the set log.
  int64_t Playlist(const std::string& name, int position, int hidden, const std::vector<int64_t>& tracks) {
    Bind("INSERT INTO Playlists (name, position, hidden) VALUES (?, " + std::to_string(position) + ", " +
             std::to_string(hidden) + ")",
         {name});
    const int64_t id = sqlite3_last_insert_rowid(db_);
    // Inserted last to first: the reader must follow the position column.
    for (size_t i = tracks.size(); i-- > 0;)
      Exec("INSERT INTO PlaylistTracks (playlist_id, track_id, position) VALUES (" + std::to_string(id) + ", " +
           std::to_string(tracks[i]) + ", " + std::to_string(i + 1) + ")");
    return id;
  }

  int64_t Crate(const std::string& name, const std::vector<int64_t>& tracks) {
    Bind("INSERT INTO crates (name) VALUES (?)", {name});
    const int64_t id = sqlite3_last_insert_rowid(db_);
    for (int64_t t : tracks)
      Exec("INSERT INTO crate_tracks (crate_id, track_id) VALUES (" + std::to_string(id) + ", " + std::to_string(t) +
           ")");
    return id;
  }

 private:
  void Bind(const std::string& sql, const std::vector<std::string>& texts) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db_));
    for (size_t i = 0; i < texts.size(); ++i)
      sqlite3_bind_text(s, static_cast<int>(i + 1), texts[i].c_str(), -1, SQLITE_TRANSIENT);
    const int rc = sqlite3_step(s);
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
  }

  sqlite3* db_ = nullptr;
};

}  // namespace zonda::test
