// Exported fused templates as they come back from application storage: the
// words are split into two templates and compared by a fused relator of two
// members (compact templates, then any template), each with itself and
// with a known fused template. Nothing may read outside the words or loop
// without end.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "vision/ert/ert_error.h"
#include "vision/evc/evc_compact_cue.h"
#include "vision/vfr/vfr_fused.h"
#include "vision/vfr/vfr_library.h"

namespace {

evc_CompactCue compactCue(float offsetA) {
  evc_FloatCue cue;
  cue.vecE.size(6);
  for (int32 i = 0; i < 6; ++i) cue.vecE[i] = offsetA - 0.2f * i;
  evc_CompactCue compact;
  compact.create(cue, 8);
  return compact;
}

std::vector<uint32> knownTemplate() {
  vfr_FusedCue fused;
  fused.cueArrE.size(2);
  fused.cueArrE[0] = compactCue(0.5f);
  fused.cueArrE[1] = compactCue(-0.3f);
  std::vector<uint32> words(static_cast<size_t>(fused.exportSize()));
  fused.exportArr(words.data(), static_cast<int32>(words.size()));
  return words;
}

const vfr_FusedRelator& relator() {
  static const vfr_FusedRelator fused = [] {
    vfr_FusedRelator r;
    r.relatorArrE.size(2);
    r.relatorArrE[0] = evc_CompactCueRelator();
    r.relatorArrE[1] = evc_Relator();
    r.weightArrE.size(2);
    r.weightArrE[0] = 1.0f;
    r.weightArrE[1] = 0.5f;
    return r;
  }();
  return fused;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vfr_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint32> known = knownTemplate();
  std::vector<uint32> words(size / 4);
  if (!words.empty()) memcpy(words.data(), data, words.size() * 4);
  const int32 n = static_cast<int32>(words.size());
  // The first word, taken as a word count, splits the input in two.
  const int32 split = n > 0 ? static_cast<int32>(words[0] / 4 <= uint32(n) ? words[0] / 4 : n) : 0;
  const uint32* first = words.data();
  const uint32* second = words.data() + split;
  const int32 knownSize = static_cast<int32>(known.size());
  auto guarded = [](auto actionA) {
    try {
      actionA();
    } catch (const ert_Error&) {
    }
  };
  guarded([&] { relator().sim(first, split, known.data(), knownSize); });
  guarded([&] { relator().sim(known.data(), knownSize, first, split); });
  guarded([&] { relator().sim(first, split, first, split); });
  guarded([&] { relator().sim(first, split, second, n - split); });
  return 0;
}
