#pragma once
// Hands an Ogg stream's pages to a sink: every full page as libogg makes it,
// and a forced page once a second of audio is waiting in a partial one, so a
// file cut short loses at most about a second.
#include <ogg/ogg.h>

#include "encoding/AudioEncoder.h"

namespace zonda::encoding {

// Writes one page; false when the sink refused it.
inline bool WriteOggPage(TEncodedSink& sink, const ogg_page& page) {
  return sink.Write(page.header, static_cast<size_t>(page.header_len)) &&
         sink.Write(page.body, static_cast<size_t>(page.body_len));
}

// Writes the pages ready in stream; with force, also the partial one.
inline bool WriteOggPages(TEncodedSink& sink, ogg_stream_state& stream, bool force) {
  ogg_page page;
  while (ogg_stream_pageout(&stream, &page) > 0)
    if (!WriteOggPage(sink, page)) return false;
  if (force)
    while (ogg_stream_flush(&stream, &page) > 0)
      if (!WriteOggPage(sink, page)) return false;
  return true;
}

}  // namespace zonda::encoding
