#pragma once
// Reading another program's collection file and putting it into Zonda: each
// source playlist or crate becomes a user list under a folder named after the
// source, and the tracks' tempo, grid and cues go into the song memory and the
// beat-grid store. Free of Qt; the window and zonda-lists share it.
//
//   TImportedLibrary lib;
//   std::string error;
//   if (!ReadLibraryFile(path, lib, error)) show(error);     // names the file and line/row
//   TImportOptions o; o.Overwrite = false;
//   o.PathMap.push_back({"C:/Users/dj/Music/", "/home/dj/Music/"});
//   TImportReport r = ApplyImport(lib, lists, o);           // lists: the live lists
//   show(r.Summary());
//
// Main thread (or a tool's only thread).
#include <string>
#include <utility>
#include <vector>

#include "exchange/ImportedLibrary.h"

namespace zonda {

class TListHolder;

// The kind of collection a file holds, from its content (not its name).
TLibrarySource DetectLibrarySource(const std::string& fileName);

// Reads the whole file into library (cleared first). False with a message
// naming the file and the line or row on a file that cannot be read; nothing
// is half-read then.
bool ReadLibraryFile(const std::string& fileName, TImportedLibrary& library, std::string& error);

struct TImportOptions {
  // Replace what Zonda already holds for a song (hot cues, tempo, grid);
  // otherwise only songs Zonda holds nothing for get the imported values.
  bool Overwrite = false;
  // Path prefixes of a library made on another machine: the first pair whose
  // first member starts a track's path replaces it by the second.
  std::vector<std::pair<std::string, std::string>> PathMap;
};

struct TImportReport {
  int ListsAdded = 0;
  int TracksAdded = 0;          // rows put into the new lists
  int SongMemoryWritten = 0;    // songs whose cues or tempo were stored
  int SongMemoryKept = 0;       // songs whose own values were kept (no Overwrite)
  std::vector<std::string> MissingFiles;  // listed in their lists all the same
  std::vector<std::string> Skipped;       // with the reason
  std::string Summary() const;            // a few lines for the DJ
};

TImportReport ApplyImport(const TImportedLibrary& library, TListHolder& lists, const TImportOptions& options);

// A list as a rekordbox XML collection (tracks with tempo, grid and hot cues
// from the song memory and the grid store, and one playlist). False with a
// message when the file cannot be written.
class TLista;
bool ExportRekordboxXml(const TLista& list, const std::string& outFile, std::string& error);

}  // namespace zonda
