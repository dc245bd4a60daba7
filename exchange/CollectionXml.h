#pragma once
// The XML collection formats: readers of rekordbox XML, Traktor NML and
// iTunes/Music library XML into TImportedLibrary, and the rekordbox XML
// writer. The readers take the file's bytes (so fuzzing and tests need no
// files); each fails with a message naming the line, and then leaves library
// empty. Free of Qt.
#include <string>
#include <string_view>

#include "exchange/ImportedLibrary.h"

namespace zonda {

bool ReadRekordboxXml(std::string_view bytes, TImportedLibrary& library, std::string& error);
bool ReadTraktorNml(std::string_view bytes, TImportedLibrary& library, std::string& error);
bool ReadITunesXml(std::string_view bytes, TImportedLibrary& library, std::string& error);

// A rekordbox XML collection of library's tracks and playlists: tempo, grid
// (one TEMPO mark at the first beat) and cues (POSITION_MARK).
std::string WriteRekordboxXml(const TImportedLibrary& library);

}  // namespace zonda
