// Feeds arbitrary bytes to the rekordbox XML reader (see FuzzCollection.h for the checks).
#include <cstddef>
#include <cstdint>

#include "fuzz/collection_xml/FuzzCollection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zonda::fuzz::CheckReader(zonda::ReadRekordboxXml, data, size);
  return 0;
}
