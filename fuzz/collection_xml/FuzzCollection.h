#pragma once
// The checks every collection reader's fuzz target makes: a failure names a
// line and leaves the library empty; a success refers only to tracks it
// holds, and its rekordbox XML reads back with the same tracks, cues and
// playlists.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/CollectionXml.h"

namespace zonda::fuzz {

inline std::size_t CheckPlaylists(const std::vector<TImportedPlaylist>& lists, std::size_t tracks) {
  std::size_t count = 0;
  std::vector<const TImportedPlaylist*> todo;
  for (const TImportedPlaylist& p : lists) todo.push_back(&p);
  while (!todo.empty()) {
    const TImportedPlaylist* p = todo.back();
    todo.pop_back();
    ++count;
    for (std::size_t t : p->Tracks) {
      if (t >= tracks) std::abort();
    }
    for (const TImportedPlaylist& c : p->Children) todo.push_back(&c);
  }
  return count;
}

inline void CheckReader(bool (*read)(std::string_view, TImportedLibrary&, std::string&), const uint8_t* data,
                        std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TImportedLibrary lib;
  std::string error;
  if (!read(bytes, lib, error)) {
    if (error.rfind("line ", 0) != 0 || !lib.Tracks.empty() || !lib.Playlists.empty() || !lib.Warnings.empty()) {
      std::abort();
    }
    return;
  }
  const std::size_t lists = CheckPlaylists(lib.Playlists, lib.Tracks.size());
  TImportedLibrary back;
  if (!ReadRekordboxXml(WriteRekordboxXml(lib), back, error)) std::abort();
  if (back.Tracks.size() != lib.Tracks.size() || CheckPlaylists(back.Playlists, back.Tracks.size()) != lists) {
    std::abort();
  }
  for (std::size_t i = 0; i < lib.Tracks.size(); ++i) {
    if (back.Tracks[i].Path != lib.Tracks[i].Path || back.Tracks[i].Cues.size() != lib.Tracks[i].Cues.size()) {
      std::abort();
    }
  }
}

}  // namespace zonda::fuzz
