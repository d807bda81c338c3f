// Binary PGM and PPM files read into a bitmap (the first input byte picks
// the format): any input either gives a bitmap or fails with the library's
// error, without reading or writing out of bounds.

#include <cstddef>
#include <cstdint>

#include "vision/egr/egr_bitmap.h"
#include "vision/egr/egr_library.h"
#include "vision/esm/esm_mem_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dataA, size_t sizeA) {
  static const bool initialized = (egr_init(), true);
  (void)initialized;
  if (sizeA == 0) return 0;
  const esm_IOType type = (dataA[0] & 1) != 0 ? esm_IO_PPM : esm_IO_PGM;
  esm_InMemStream in(dataA + 1, static_cast<int64>(sizeA - 1), type);
  egr_Bitmap bitmap;
  try {
    bitmap.read(in);
  } catch (const ert_Error&) {
  }
  return 0;
}
