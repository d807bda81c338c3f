// Outside templates as the SDK cue and the relator plug-in receive them:
// the words are imported and adopted as an SDK cue, and split into two
// arrays that the relator plug-in checks in its compact and normal header
// forms before handing the bodies to a parent that reads every body byte.
// Nothing may read or write outside the words.
//
// Input: byte 0 the id mask's low byte (0 keeps all bits), byte 1 where the
// words split into the two arrays, then the words.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "vision/ert/ert_error.h"
#include "vision/vcv/vcv_library.h"
#include "vision/vcv/vcv_sdk_cue.h"
#include "vision/vcv/vcv_sdk_relators.h"

namespace {

float readAll(void*, uint32_t idA, const void* body1A, int32_t size1A, const void* body2A,
              int32_t size2A) {
  uint32_t sum = idA;
  for (int32_t i = 0; i < size1A; ++i) sum += static_cast<const uint8_t*>(body1A)[i];
  for (int32_t i = 0; i < size2A; ++i) sum += static_cast<const uint8_t*>(body2A)[i];
  return static_cast<float>(sum & 0xFF);
}

int parentContext;

template <class Action>
void guarded(Action actionA) {
  try {
    actionA();
  } catch (const ert_Error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vcv_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint32 mask = data[0] == 0 ? 0xFFFFFFFFu : 0xFFFFFF00u | data[0];
  std::vector<uint32> words((size - 2) / 4);
  if (!words.empty()) memcpy(words.data(), data + 2, words.size() * 4);
  const int32 n = static_cast<int32>(words.size());

  vcv_SdkCue cue;
  guarded([&] {
    if (cue.importArr(words.data(), n) < 0) return;
    std::vector<uint32> out(static_cast<size_t>(cue.exportSize()));
    cue.exportArr(out.data(), static_cast<int32>(out.size()));
    cue.formatId();
    vcv_SdkCue copy(cue);
  });
  // create reads the words its size word names; only whole templates reach it.
  if (n > 0 && words[0] / 4 <= static_cast<uint32>(n)) {
    guarded([&] { vcv_SdkCue().create(words.data(), true); });
  }

  const int32 split = n > 0 ? data[1] % (n + 1) : 0;
  const uint32* arr1 = words.data();
  const uint32* arr2 = words.data() + split;
  for (const bool compact : {false, true}) {
    vcv_RelatorPluginRelator relator;
    relator.compactHeaderE = compact;
    relator.idMaskE = mask;
    relator.connectParent(&parentContext, &readAll, nullptr);
    guarded([&] { relator.sim(arr1, split, arr2, n - split); });
    guarded([&] { relator.sim(arr2, n - split, arr1, split); });
    guarded([&] { relator.sim(cue, cue); });
  }
  return 0;
}
