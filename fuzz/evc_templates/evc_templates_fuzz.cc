// Stored templates as they come back from application storage: the words are
// imported as a compact cue and as a cue array, compared with a known
// template and with themselves, and checked for consistency. Nothing may
// read outside the words or loop without end.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "vision/ert/ert_error.h"
#include "vision/evc/evc_compact_cue.h"
#include "vision/evc/evc_library.h"

namespace {

std::vector<uint32> knownTemplate() {
  evc_FloatCue cue;
  cue.vecE.size(5);
  for (int32 i = 0; i < 5; ++i) cue.vecE[i] = 0.5f - 0.25f * i;
  evc_CompactCue compact;
  compact.create(cue, 8);
  std::vector<uint32> words(compact.exportSize());
  compact.exportArr(words.data(), static_cast<int32>(words.size()));
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  evc_init();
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
  guarded([&] { evc_CompactCue().importArr(arr, n); });
  guarded([&] { evc_CueArr().importArr(arr, n); });
  guarded([&] { evc_sim(arr, n, known.data(), knownSize); });
  guarded([&] { evc_sim(known.data(), knownSize, arr, n); });
  guarded([&] { evc_sim(arr, n, arr, n); });
  guarded([&] { evc_CompactCueRelator().sim(arr, n, arr, n); });
  // These take the template's own size word; only whole templates reach them.
  if (n > 0 && arr[0] / 4 <= static_cast<uint32>(n)) {
    evc_Relator relator;
    ebs_String report;
    relator.isConsistent(arr, &report);
    relator.repair(words.data());
  }
  return 0;
}
