#pragma once
// A DJ library read from another program's collection file (rekordbox XML,
// Traktor NML, iTunes/Music XML, the Mixxx SQLite database), in one shape
// for every source, before anything of it reaches Zonda's lists and song
// memory. Plain data, free of Qt.
//
//   TImportedLibrary lib;
//   std::string error;
//   if (!ReadLibraryFile("/home/dj/rekordbox.xml", lib, error)) ... error ...
//   TImportReport r = ApplyImport(lib, lists, options);
#include <cstdint>
#include <string>
#include <vector>

namespace zonda {

enum class TLibrarySource { Unknown, Rekordbox, Traktor, ITunes, Mixxx };

// "rekordbox", "Traktor", "iTunes", "Mixxx": also the folder the source's
// playlists are put under.
const char* LibrarySourceName(TLibrarySource source);

enum class TImportedCueKind { Cue, HotCue, Loop };

struct TImportedCue {
  TImportedCueKind Kind = TImportedCueKind::HotCue;
  int32_t Slot = -1;          // hot cues: 0-based pad number in the source; -1 none
  double StartSeconds = 0.0;  // from the start of the decoded audio
  double EndSeconds = -1.0;   // loops: their end; otherwise -1
  std::string Name;
};

struct TImportedTrack {
  std::string SourceId;   // the source's own id of the track (TrackID, key, row id)
  std::string Path;       // local absolute path, as the source names it once URL-decoded
  std::string Artist, Title, Album, Genre;
  double DurationSeconds = 0.0;
  double BPM = 0.0;               // 0: none
  double FirstBeatSeconds = -1.0; // the grid's first beat; -1 none
  std::string Key;                // as the source writes it ("Am", "8A", ...); "" none
  std::vector<TImportedCue> Cues;
};

// A playlist or crate, or a folder of them (Children, no Tracks).
struct TImportedPlaylist {
  std::string Name;
  bool IsFolder = false;
  std::vector<size_t> Tracks;  // indices into TImportedLibrary::Tracks, in play order
  std::vector<TImportedPlaylist> Children;
};

struct TImportedLibrary {
  TLibrarySource Source = TLibrarySource::Unknown;
  std::string FileName;  // the collection file read
  std::vector<TImportedTrack> Tracks;
  std::vector<TImportedPlaylist> Playlists;  // top level, in the source's order
  // Lines the reader skipped without failing (an entry it could not read),
  // each naming the line or row.
  std::vector<std::string> Warnings;
};

}  // namespace zonda
