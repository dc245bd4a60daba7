#pragma once
// The whole-track overviews of the songs read so far, one small file per
// song in ProgramPath("/overviews/") (the user's data folder), so that a
// known song shows its overview as soon as it is loaded, without the pass
// over the whole track.
//
//   TTrackOverview o;
//   if (!LoadStoredOverview("/music/a.mp3", o)) { ... build it ...; StoreOverview("/music/a.mp3", o); }
//
// A file is named after a hash of the song's path and holds the header
// "Zonda overview 1", the song file's size and path (a file replaced by
// another of another size, or a hash shared by another path, reads as not
// stored), the track's length in frames and the points, 3 bytes each. It is
// written through a temporary file and a rename; one that does not read
// (damaged, cut short, another version) is simply built again.
//
// Any thread but the audio thread (file I/O).
#include <string>

#include "analysis/TrackOverview.h"

namespace zonda {

// The complete overview stored for `song` while the song keeps its size.
bool LoadStoredOverview(const std::string& song, TTrackOverview& overview);
// Stores a complete overview of `song`; false when it is not complete, the
// song cannot be read for its size, or the write failed.
bool StoreOverview(const std::string& song, const TTrackOverview& overview);
// The file that holds (or would hold) `song`'s overview.
std::string StoredOverviewPath(const std::string& song);

}  // namespace zonda
