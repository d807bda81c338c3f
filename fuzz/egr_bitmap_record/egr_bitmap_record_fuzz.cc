// Bitmap object records, ascii or binary by the first input byte: any input
// either gives a bitmap or fails with the library's error.

#include <cstddef>
#include <cstdint>

#include "vision/egr/egr_bitmap.h"
#include "vision/egr/egr_library.h"
#include "vision/esm/esm_mem_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dataA, size_t sizeA) {
  static const bool initialized = (egr_init(), true);
  (void)initialized;
  if (sizeA == 0) return 0;
  const esm_IOType type = (dataA[0] & 1) != 0 ? esm_IO_BINARY : esm_IO_ASCII;
  esm_InMemStream in(dataA + 1, static_cast<int64>(sizeA - 1), type);
  egr_BitmapObj bitmap;
  try {
    bitmap.read(in);
  } catch (const ert_Error&) {
  }
  return 0;
}
