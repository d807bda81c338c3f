// Byte image object records with the 4x4-patch code, ascii, binary or the
// legacy binary form by the first input byte: any input either gives an
// image or fails with the library's error.

#include <cstddef>
#include <cstdint>

#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_library.h"
#include "vision/esm/esm_mem_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dataA, size_t sizeA) {
  static const bool initialized = (eim_init(), true);
  (void)initialized;
  if (sizeA == 0) return 0;
  const esm_IOType types[3] = {esm_IO_ASCII, esm_IO_BINARY, esm_IO_BINARY_2};
  esm_InMemStream in(dataA + 1, static_cast<int64>(sizeA - 1), types[dataA[0] % 3]);
  eim_ByteImage image;
  try {
    image.read(in);
  } catch (const ert_Error&) {
  }
  return 0;
}
