// A summed-area-table detector read from a record (the first byte picks
// ascii or binary) scans a small fixed picture in full and within a region
// reaching past its edge, with and without a roll range: whatever the model
// holds, every call must end, stay inside its tables and report at least
// one entry. A selector byte of 2 or 3 modulo 4 reads a pyramid pose
// detector instead and also runs each channel with its scale range and
// graph ids. Scale steps below 1.05 and border widths above 64 columns only
// make the scan long (every scale builds its tables across the border), so
// such models are skipped.
#include <stddef.h>
#include <stdint.h>

#include "fuzz/common/fuzz_fail.h"
#include "vision/ert/ert_error.h"
#include "vision/ert/ert_warning.h"
#include "vision/esm/esm_mem_stream.h"
#include "vision/vision_libraries.h"
#include "vision/vpf/vpf_pyramid_sat_detector.h"
#include "vision/vpf/vpf_sat_detector.h"

namespace {

void Quiet(const char*) {}

eim_ByteImage& Picture() {
  static eim_ByteImage picture;
  return picture;
}

void DrawPicture() {
  eim_ByteImage& picture = Picture();
  picture.size(64, 48);
  for (int32 y = 0; y < 48; ++y) {
    for (int32 x = 0; x < 64; ++x) {
      const bool bright = (x >= 10 && x < 22 && y >= 8 && y < 20) || (x >= 40 && y >= 30);
      picture.pixel(x, y) = static_cast<uint8>(bright ? 210 : 40 + (x * y) % 11);
    }
  }
}

void Scan(const vpf_SatDetector& detectorA, const ets_IntRect& regionA) {
  vde_DetInfoArr found;
  try {
    const int32 count = detectorA.process(Picture(), regionA, found);
    if (count < 1 || count != found.size()) fuzz_fail("scan reported %i entries", count);
  } catch (const ert_Error&) {
  }
}

// Every channel as the multi-pose face detector runs them.
void ScanChannels(vpf_PyramidSatDetector& detectorA) {
  try {
    ebs_ObjectList graphs;
    for (int32 c = 0; c < detectorA.channelCount(); ++c) detectorA.setGraphId(c, graphs);
    for (int32 c = 0; c < detectorA.channelCount(); ++c) {
      detectorA.setChannelParameter(c, 8, 40);
      vde_DetInfoArr found;
      const int32 count = detectorA.pyramidProcess(c, Picture(), ets_IntRect(0, 0, 0, 0), found);
      if (count < 1 || count != found.size()) fuzz_fail("channel reported %i entries", count);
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
  vpf_SatDetector plain;
  vpf_PyramidSatDetector pyramid;
  const bool isPyramid = data[0] % 4 >= 2;
  vpf_SatDetector& detector = isPyramid ? pyramid : plain;
  try {
    esm_InMemStream in(data + 1, static_cast<int64>(size - 1),
                       data[0] % 2 == 0 ? esm_IO_ASCII : esm_IO_BINARY);
    detector.read(in);
  } catch (const ert_Error&) {
    return 0;
  }
  if (!(detector.scaleStepE >= 1.05f) || detector.borderWidthE > 64) return 0;
  Scan(detector, ets_IntRect(0, 0, 0, 0));
  Scan(detector, ets_IntRect(20, -5, 80, 40));
  detector.setRollRange(-45, 90);
  Scan(detector, ets_IntRect(0, 0, 0, 0));
  if (isPyramid) ScanChannels(pyramid);
  return 0;
}
