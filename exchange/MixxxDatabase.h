#pragma once
// The Mixxx library database (SQLite, schema as Mixxx 2.3 writes it): tracks,
// playlists, crates, cue points and hot cues, BPM and the grid's first beat,
// read into TImportedLibrary. The file is opened read-only; a locked or
// damaged database fails with a message naming the file and the table or row.
#include <string>

#include "exchange/ImportedLibrary.h"

namespace zonda {

bool ReadMixxxDatabase(const std::string& fileName, TImportedLibrary& library, std::string& error);

}  // namespace zonda
