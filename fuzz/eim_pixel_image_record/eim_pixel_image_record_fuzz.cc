// Float, integer, short, complex, amplitude-phase, RGB, UV and segmented
// image object records, ascii or binary, the class chosen by the first
// input byte (its low three bits, bit 3 the binary form): any input
// either gives an image that can be compared, copied and written, or fails
// with the library's error.

#include <cstddef>
#include <cstdint>

#include "vision/eim/eim_image.h"
#include "vision/eim/eim_library.h"
#include "vision/esm/esm_mem_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dataA, size_t sizeA) {
  static const bool initialized = (eim_init(), true);
  (void)initialized;
  if (sizeA == 0) return 0;
  const eim_ImageType types[8] = {eim_FLOAT_IMAGE,   eim_INT_IMAGE,         eim_SHORT_IMAGE,
                                  eim_COMPLEX_IMAGE, eim_ABS_PHASE_IMAGE,   eim_RGB_BYTE_IMAGE,
                                  eim_UV_BYTE_IMAGE, eim_SEGM_LC_BYTE_IMAGE};
  esm_InMemStream in(dataA + 1, static_cast<int64>(sizeA - 1),
                     (dataA[0] & 8) != 0 ? esm_IO_BINARY : esm_IO_ASCII);
  eim_ImagePtr image, copy;
  image.create(types[dataA[0] & 7]);
  copy.create(types[dataA[0] & 7]);
  try {
    image->read(in);
    *copy = *image;
    (void)(*copy == *image);
    esm_OutMemStream out(esm_IO_BINARY);
    image->write(out);
  } catch (const ert_Error&) {
  }
  return 0;
}
