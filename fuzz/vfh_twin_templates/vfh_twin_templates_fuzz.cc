// Stored twin templates as they come back from application storage: the
// words are compared by a twin relator over bit-vector halves with
// themselves and, both ways, with a known twin. Nothing may read outside
// the words, whatever the first half's size word claims.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "vision/ert/ert_error.h"
#include "vision/vfh/vfh_bit_cues.h"
#include "vision/vfh/vfh_library.h"
#include "vision/vfh/vfh_twin.h"

namespace {

vfh_BitVecArrCue bitTemplate(uint32 nodesA, uint32 seedA) {
  vfh_BitVecArrCue cue;
  cue.sizeE = static_cast<int32>(nodesA);
  cue.subSizeE = 32;
  cue.blockSizeE = 1;
  cue.fermiCenterE = 0.5f;
  cue.fermiFactorE = 4.0f;
  cue.wgtArrE.size(cue.sizeE);
  cue.wgtArrE.fill(1.0f / static_cast<float>(nodesA));
  cue.dataE.size(cue.sizeE);
  for (int32 i = 0; i < cue.sizeE; ++i) cue.dataE[i] = static_cast<int32>(seedA * (i + 1));
  return cue;
}

std::vector<uint32> knownTwin() {
  vfh_TwinCue twin;
  twin.cue1RefE = bitTemplate(3, 0x49249249u);
  twin.cue2RefE = bitTemplate(2, 0x92492492u);
  std::vector<uint32> words(twin.exportSize());
  twin.exportArr(words.data(), static_cast<int32>(words.size()));
  return words;
}

// Every first similarity in the uncertain band, so that the second halves
// are always looked for.
vfh_TwinRelator twinRelator() {
  vfh_TwinRelator relator;
  relator.rel1RefE = vfh_BitVecArrCueRelator();
  relator.rel2RefE = vfh_BitVecArrCueRelator();
  relator.bandE.ls1BoundE = -1.0f;
  relator.bandE.us1BoundE = 2.0f;
  relator.bandE.us2BoundE = 1.0f;
  relator.bandE.ls1ThrE = -1.0f;
  relator.bandE.us1ThrE = 2.0f;
  relator.bandE.uthSimE = 1.0f;
  relator.bandE.maxSimE = 1.0f;
  relator.bandE.wgt1E = 0.5f;
  relator.bandE.wgt2E = 0.5f;
  return relator;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vfh_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint32> known = knownTwin();
  static const vfh_TwinRelator relator = twinRelator();
  // An exact-size copy, so that the sanitizer sees any read past the words.
  std::vector<uint32> words(size / 4);
  if (!words.empty()) memcpy(words.data(), data, words.size() * 4);
  const int32 n = static_cast<int32>(words.size());
  const int32 knownSize = static_cast<int32>(known.size());
  auto guarded = [](auto actionA) {
    try {
      actionA();
    } catch (const ert_Error&) {
    }
  };
  guarded([&] { relator.sim(words.data(), n, words.data(), n); });
  guarded([&] { relator.sim(words.data(), n, known.data(), knownSize); });
  guarded([&] { relator.sim(known.data(), knownSize, words.data(), n); });
  return 0;
}
