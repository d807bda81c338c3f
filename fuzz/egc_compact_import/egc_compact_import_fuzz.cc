// Face templates of Gabor jets as they come back from application storage:
// the words are imported as compact and reduced jet arrays and as a cue
// array, and compared by the compact relator with a known template and with
// themselves. Nothing may read outside the words, allocate without bound or
// loop without end.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "vision/egc/egc_compact_jets.h"
#include "vision/egc/egc_compact_relator.h"
#include "vision/egc/egc_library.h"
#include "vision/ert/ert_error.h"

namespace {

std::vector<uint32> knownTemplate() {
  egc_GaborParam param;
  param.init(2, 4, 1.5, 0.7, 6.0, 2.0);
  egc_APhHomCueArr jets;
  jets.init(2, param);
  for (int32 k = 0; k < jets.dataE.size(); ++k) {
    jets.dataE[k] = ebs_AbsPhase(1.0f + 0.25f * k, ebs_Phase(static_cast<uint16>(5003 * k)));
  }
  egc_APhCompactCueArr compact;
  compact = jets;
  std::vector<uint32> words(compact.exportSize());
  compact.exportArr(words.data(), static_cast<int32>(words.size()));
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  egc_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint32> known = knownTemplate();
  std::vector<uint32> words(size / 4);
  if (!words.empty()) memcpy(words.data(), data, words.size() * 4);
  const int32 n = static_cast<int32>(words.size());
  const uint32* arr = words.data();
  const int32 knownSize = static_cast<int32>(known.size());
  auto guarded = [](auto actionA) {
    try {
      actionA();
    } catch (const ert_Error&) {
    }
  };
  guarded([&] {
    egc_APhCompactCueArr compact;
    compact.importArr(arr, n);
    egc_APhReducedCueArr reduced;
    reduced.absBitsE = 5;
    reduced.phsBitsE = 7;
    reduced = compact;
    egc_APhCompactCueArr back;
    back = reduced;
  });
  guarded([&] {
    egc_APhReducedCueArr reduced;
    reduced.importArr(arr, n);
    egc_APhCompactCueArr compact;
    compact = reduced;
  });
  guarded([&] { evc_CueArr().importArr(arr, n); });
  egc_APhCompactCueArrRelator relator;
  guarded([&] { relator.sim(arr, n, known.data(), knownSize); });
  guarded([&] { relator.sim(known.data(), knownSize, arr, n); });
  relator.useDispSimE = false;
  guarded([&] { relator.sim(arr, n, arr, n); });
  return 0;
}
