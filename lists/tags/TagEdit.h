#pragma once
// The tag editor's save path, shared by the editor dialog and zonda-tags:
// writes the edited fields of an MP3 (ID3v2) or Ogg Vorbis file and keeps
// everything else the file holds.
//
//   TTagEdit edit;
//   edit.Title = "New title";               // fields left empty are not touched
//   if (!SaveTagEdit(path, edit)) report("tag_cantsavetag");
//
// An MP3 without an ID3v2 tag gets one holding its ID3v1 fields (which stay
// at the end of the file as they were) with the edits applied. The musical
// key goes into ID3v2 TKEY, the Vorbis comment KEY, and for the formats
// TagLib writes (FLAC, M4A, Opus, AIFF, ...) the INITIALKEY property: there
// the key is the only field written.
//
// Any thread (each call has its own tag objects).
#include <optional>
#include <string>
#include <string_view>

namespace zonda {

struct TTagEdit {
  std::optional<std::string> Title, Artist, Album, Track, Year, Genre, Comment;
  std::optional<std::string> Key;  // as it is to be written ("Am", "8A")
};

// True for the files the editor writes: extension .mp3 or .ogg (any case).
bool IsEditableTagFile(const std::string& fileName);

// The track of an edit: a positive decimal number up to 65535, else 0 (no
// track), so "12a" and "-3" mean none.
int TrackFromText(std::string_view text);

// Writes the edits; false when the file is gone, not editable (other than
// MP3 and Ogg Vorbis: any field but the key), or cannot be written.
bool SaveTagEdit(const std::string& fileName, const TTagEdit& edit);

}  // namespace zonda
