// The rekordbox XML writer: the library's tracks with tempo, grid and cues,
// and its playlists under the ROOT folder, readable by rekordbox and by
// ReadRekordboxXml alike.
#include <cmath>
#include <cstdint>
#include <string>

#include "exchange/CollectionParts.h"
#include "exchange/CollectionXml.h"

namespace zonda {

namespace {

// Length of the valid UTF-8 sequence at s[i], 0 when the bytes there are not one.
size_t Utf8SequenceLength(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  size_t n = 0;
  uint32_t cp = 0;
  uint32_t least = 0;
  if ((c & 0xE0) == 0xC0) {
    n = 2, cp = c & 0x1F, least = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, cp = c & 0x0F, least = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, cp = c & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const auto d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3F);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF) return 0;
  return n;
}

// text as an attribute value: markup characters and line breaks as references,
// other control characters left out (XML cannot hold them), bytes that are not
// UTF-8 as U+FFFD.
void AppendAttribute(std::string& out, const char* name, std::string_view text) {
  out += ' ';
  out += name;
  out += "=\"";
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    const size_t n = Utf8SequenceLength(text, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    if (n > 1) {
      out.append(text, i, n);
      i += n;
      continue;
    }
    ++i;
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default:
        if (static_cast<unsigned char>(c) >= 0x20) out += c;
        break;
    }
  }
  out += '"';
}

void AppendPlaylist(std::string& out, const TImportedPlaylist& list, size_t trackCount, int depth) {
  const std::string indent(static_cast<size_t>(2 * depth), ' ');
  out += indent + "<NODE";
  AppendAttribute(out, "Name", list.Name);
  if (list.IsFolder) {
    AppendAttribute(out, "Type", "0");
    AppendAttribute(out, "Count", std::to_string(list.Children.size()));
    out += ">\n";
    // Deeper folders than any reader accepts are left out.
    if (depth < 200) {
      for (const TImportedPlaylist& child : list.Children) AppendPlaylist(out, child, trackCount, depth + 1);
    }
  } else {
    size_t entries = 0;
    for (size_t t : list.Tracks) entries += t < trackCount ? 1 : 0;
    AppendAttribute(out, "Type", "1");
    AppendAttribute(out, "KeyType", "0");
    AppendAttribute(out, "Entries", std::to_string(entries));
    out += ">\n";
    for (size_t t : list.Tracks) {
      if (t >= trackCount) continue;
      out += indent + "  <TRACK";
      AppendAttribute(out, "Key", std::to_string(t + 1));
      out += "/>\n";
    }
  }
  out += indent + "</NODE>\n";
}

}  // namespace

std::string WriteRekordboxXml(const TImportedLibrary& library) {
  std::string out;
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<DJ_PLAYLISTS Version=\"1.0.0\">\n";
  out += "  <PRODUCT Name=\"Zonda\" Company=\"Zonda\"/>\n";
  out += "  <COLLECTION Entries=\"" + std::to_string(library.Tracks.size()) + "\">\n";
  for (size_t i = 0; i < library.Tracks.size(); ++i) {
    const TImportedTrack& t = library.Tracks[i];
    out += "    <TRACK";
    AppendAttribute(out, "TrackID", std::to_string(i + 1));
    AppendAttribute(out, "Name", t.Title);
    AppendAttribute(out, "Artist", t.Artist);
    AppendAttribute(out, "Album", t.Album);
    AppendAttribute(out, "Genre", t.Genre);
    const double seconds = std::isfinite(t.DurationSeconds) && t.DurationSeconds > 0.0 ? t.DurationSeconds : 0.0;
    AppendAttribute(out, "TotalTime", FormatFixed(std::round(seconds), 0));
    const bool hasBpm = std::isfinite(t.BPM) && t.BPM > 0.0;
    AppendAttribute(out, "AverageBpm", FormatFixed(hasBpm ? t.BPM : 0.0, 2));
    if (!t.Key.empty()) AppendAttribute(out, "Tonality", t.Key);
    AppendAttribute(out, "Location", PathToFileUrl(t.Path));
    out += ">\n";
    if (hasBpm && std::isfinite(t.FirstBeatSeconds) && t.FirstBeatSeconds >= 0.0) {
      out += "      <TEMPO";
      AppendAttribute(out, "Inizio", FormatFixed(t.FirstBeatSeconds, 3));
      AppendAttribute(out, "Bpm", FormatFixed(t.BPM, 2));
      AppendAttribute(out, "Metro", "4/4");
      AppendAttribute(out, "Battito", "1");
      out += "/>\n";
    }
    for (const TImportedCue& c : t.Cues) {
      if (!std::isfinite(c.StartSeconds) || c.StartSeconds < 0.0) continue;
      const bool loop =
          c.Kind == TImportedCueKind::Loop && std::isfinite(c.EndSeconds) && c.EndSeconds > c.StartSeconds;
      const int num = c.Kind != TImportedCueKind::Cue && c.Slot >= 0 ? c.Slot : -1;
      out += "      <POSITION_MARK";
      AppendAttribute(out, "Name", c.Name);
      AppendAttribute(out, "Type", loop ? "4" : "0");
      AppendAttribute(out, "Start", FormatFixed(c.StartSeconds, 3));
      if (loop) AppendAttribute(out, "End", FormatFixed(c.EndSeconds, 3));
      AppendAttribute(out, "Num", std::to_string(num));
      out += "/>\n";
    }
    out += "    </TRACK>\n";
  }
  out += "  </COLLECTION>\n";
  out += "  <PLAYLISTS>\n";
  out += "    <NODE Type=\"0\" Name=\"ROOT\" Count=\"" + std::to_string(library.Playlists.size()) + "\">\n";
  for (const TImportedPlaylist& list : library.Playlists) AppendPlaylist(out, list, library.Tracks.size(), 3);
  out += "    </NODE>\n";
  out += "  </PLAYLISTS>\n";
  out += "</DJ_PLAYLISTS>\n";
  return out;
}

}  // namespace zonda
