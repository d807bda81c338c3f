// BMP files read into a bitmap: any input either gives a bitmap or fails
// with the library's error, without reading or writing out of bounds.

#include <cstddef>
#include <cstdint>

#include "vision/egr/egr_bitmap.h"
#include "vision/egr/egr_library.h"
#include "vision/ert/ert_warning.h"
#include "vision/esm/esm_mem_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dataA, size_t sizeA) {
  static const bool initialized = [] {
    egr_init();
    ert_setWarningOutput([](const char*) {});
    return true;
  }();
  (void)initialized;
  esm_InMemStream in(dataA, static_cast<int64>(sizeA), esm_IO_BMP);
  egr_Bitmap bitmap;
  try {
    bitmap.read(in);
  } catch (const ert_Error&) {
  }
  return 0;
}
