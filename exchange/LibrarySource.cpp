// The names of the collection sources, also the folders their playlists go under.
#include "exchange/ImportedLibrary.h"

namespace zonda {

const char* LibrarySourceName(TLibrarySource source) {
  switch (source) {
    case TLibrarySource::Rekordbox: return "rekordbox";
    case TLibrarySource::Traktor: return "Traktor";
    case TLibrarySource::ITunes: return "iTunes";
    case TLibrarySource::Mixxx: return "Mixxx";
    case TLibrarySource::Unknown: break;
  }
  return "Imported";
}

}  // namespace zonda
