#pragma once
// The thirteen fields of a file TagLib reads (FLAC, MP4, Opus, WMA, AIFF, WAV,
// and Ogg streams of any codec), before cleaning. Any thread.
#include <string>

#include "lists/tags/TagFields.h"

namespace zonda {

// True when TagLib recognised the file and found a tag.
bool ReadTagLibFields(const std::string& fileName, TTagFields& out);

// Writes the musical key as the INITIALKEY property (TKEY in ID3v2, a comment
// INITIALKEY in FLAC, the format's own key item elsewhere); an empty key
// removes it. False when TagLib cannot open or save the file.
bool WriteTagLibKey(const std::string& fileName, const std::string& key);

}  // namespace zonda
