// Float, integer, short, complex, amplitude-phase, RGB, UV and segmented
// image object records, ascii or binary, the class chosen by the first
// input byte (its low three bits, bit 3 the binary form): any input
// either gives an image that can be compared, copied and written, or fails
// with the library's error.

#include <cstddef>
#include <cstdint>

#include "vision/ebs/ebs_class_id.h"
#include "vision/eim/eim_image.h"
#include "vision/eim/eim_library.h"
#include "vision/esm/esm_mem_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dataA, size_t sizeA) {
  static const bool initialized = (eim_init(), true);
  (void)initialized;
  if (sizeA == 0) return 0;
  const char* const classes[8] = {"eim_FloatImage",   "eim_IntImage",       "eim_ShortImage",
                                  "eim_ComplexImage", "eim_AbsPhaseImage",  "eim_RGBByteImage",
                                  "eim_UVByteImage",  "eim_SegmLCByteImage"};
  esm_InMemStream in(dataA + 1, static_cast<int64>(sizeA - 1),
                     (dataA[0] & 8) != 0 ? esm_IO_BINARY : esm_IO_ASCII);
  eim_ImagePtr image, copy;
  image.create(ebs_classId(classes[dataA[0] & 7]));
  copy.create(ebs_classId(classes[dataA[0] & 7]));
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
