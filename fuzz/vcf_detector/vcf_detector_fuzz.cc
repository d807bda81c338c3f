// A colour face detector read from a record (the first byte picks ascii or
// binary) scans a small fixed picture with two drawn faces: whatever the
// model holds, the scan must end, stay inside its images and report at
// least one entry. Scale steps below 1.05 only make the scan long, so such
// models are skipped. The bytes after the record are read into a copy of
// the detector, and a refusal must leave it unchanged.
#include <stddef.h>
#include <stdint.h>

#include "fuzz/common/fuzz_fail.h"
#include "fuzz/common/refused_read.h"
#include "vision/ert/ert_error.h"
#include "vision/ert/ert_warning.h"
#include "vision/esm/esm_mem_stream.h"
#include "vision/vcf/vcf_precision_detector.h"
#include "vision/vision_libraries.h"

namespace {

void Quiet(const char*) {}

eim_SegmLCByteImage& Picture() {
  static eim_SegmLCByteImage picture;
  return picture;
}

void DrawPicture() {
  eim_SegmLCByteImage& picture = Picture();
  picture.size(72, 56);
  for (int32 y = 0; y < 56; ++y) {
    for (int32 x = 0; x < 72; ++x) {
      const bool bright =
          (x >= 12 && x < 20 && y >= 12 && y < 20) || (x >= 48 && x < 60 && y >= 28 && y < 40);
      picture.yImage().pixel(x, y) = static_cast<uint8>(bright ? 200 : 50 + (x * y) % 7);
      picture.uvImage().pixel(x, y) = ebs_UVByte(static_cast<uint8>(120 + x % 5), 130);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vision_initAllLibraries();
  ert_setWarningOutput(Quiet);
  DrawPicture();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  vcf_PrecisionDetector detector;
  const esm_IOType form = data[0] % 2 == 0 ? esm_IO_ASCII : esm_IO_BINARY;
  int64 consumed = 0;
  try {
    esm_InMemStream in(data + 1, static_cast<int64>(size - 1), form);
    detector.read(in);
    consumed = in.tellg();
  } catch (const ert_Error&) {
    return 0;
  }
  fuzz_checkRefusedReadKeeps(detector, data + 1 + consumed, size - 1 - consumed, form);
  if (!(detector.scaleStepE >= 1.05f)) return 0;
  vde_DetInfoArr out;
  try {
    const int32 count = detector.process(Picture(), ets_IntRect(), out);
    if (count < 1 || count != out.size()) fuzz_fail("process reported %i entries", count);
  } catch (const ert_Error&) {
  }
  return 0;
}
