// A bit-image scan detector read from a record (bit 0 of the first byte
// picks ascii or binary, bit 1 the patch library's detector, which may add
// a patch feature) scans a small fixed picture in full and verifies three
// candidate windows: whatever the model holds, both calls must end, stay
// inside their images and report as many entries as they say (at least one
// for the full scan). Scale steps below 1.05 only make the scan long, so
// such models are skipped.
#include <stddef.h>
#include <stdint.h>

#include "fuzz/common/fuzz_fail.h"
#include "vision/ert/ert_error.h"
#include "vision/ert/ert_warning.h"
#include "vision/esm/esm_mem_stream.h"
#include "vision/vbf/vbf_scan_detector.h"
#include "vision/vision_libraries.h"
#include "vision/vpf/vpf_scan_detector.h"

namespace {

void Quiet(const char*) {}

eim_ByteImage& Picture() {
  static eim_ByteImage picture;
  return picture;
}

void DrawPicture() {
  eim_ByteImage& picture = Picture();
  picture.size(72, 56);
  for (int32 y = 0; y < 56; ++y) {
    for (int32 x = 0; x < 72; ++x) {
      const bool bright =
          (x >= 12 && x < 20 && y >= 12 && y < 20) || (x >= 48 && x < 60 && y >= 28 && y < 40);
      picture.pixel(x, y) = static_cast<uint8>(bright ? 200 : 50 + (x * y) % 7);
    }
  }
}

template <class Detector>
void Run(const uint8_t* data, size_t size) {
  Detector detector;
  try {
    esm_InMemStream in(data + 1, static_cast<int64>(size - 1),
                       data[0] % 2 == 0 ? esm_IO_ASCII : esm_IO_BINARY);
    detector.read(in);
  } catch (const ert_Error&) {
    return;
  }
  if (!(detector.scaleStepE >= 1.05f)) return;
  ets_Float3DVecArr uls;
  ebs_FloatArr act;
  try {
    const int32 count = detector.process(Picture(), uls, act);
    if (count < 1 || count != uls.size() || count != act.size()) {
      fuzz_fail("full scan reported %i entries", count);
    }
  } catch (const ert_Error&) {
  }
  ets_Float3DVecArr candidates;
  candidates.size(3);
  candidates[0] = ets_Float3DVec(10, 10, 1.0f);
  candidates[1] = ets_Float3DVec(-30, 200, 1.0f);
  candidates[2] = ets_Float3DVec(44, 22, 1.5f);
  try {
    const int32 count = detector.process(Picture(), candidates, uls, act);
    if (count < 1 || count != uls.size() || count != act.size()) {
      fuzz_fail("verification reported %i entries", count);
    }
  } catch (const ert_Error&) {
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
  if (data[0] & 2) {
    Run<vpf_ScanDetector>(data, size);
  } else {
    Run<vbf_ScanDetector>(data, size);
  }
  return 0;
}
