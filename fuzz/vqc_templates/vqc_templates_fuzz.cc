// Stored quantized templates as they come back from application storage:
// the words are imported as a quantized and as a protected template,
// compared by both relators with themselves and, both ways, with a known
// template, checked for consistency (sized, unsized and at every byte
// offset) and repaired. Nothing may read outside the words.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ert/ert_error.h"
#include "vision/vqc/vqc_library.h"
#include "vision/vqc/vqc_relators.h"

namespace {

ebs_ObjectSet parameters() {
  ebs_ObjectSet set;
  ebs_FloatArr weights;
  weights.size(256);
  for (int32 i = 0; i < 256; ++i) weights[i] = 0.5f + static_cast<float>(i % 7) / 7.0f;
  set.set(0, weights);
  set.set(1, ebs_IntObj(4));
  return set;
}

struct Setup {
  vqc_Relator relator;
  vqc_AdvancedRelator advanced;
  std::vector<uint32> known;
  std::vector<uint32> knownAdvanced;
};

const Setup& setup() {
  static const Setup* s = [] {
    auto* made = new Setup;
    made->relator.dataE = parameters();
    made->relator.groupFractionE = 0.5f;
    made->relator.unbiasExpE = 1.0f;
    made->relator.simFactorE = 1.0f;
    made->relator.logisticMapE = true;
    made->relator.trmThrArrE.size(2);
    made->relator.trmThrArrE[0] = -1000.0f;
    made->relator.trmThrArrE[1] = -2000.0f;
    made->relator.init();
    made->advanced = static_cast<const ebs_Object&>(made->relator);
    vqc_Cue cue;
    cue.shape(256, 4);
    for (int32 w = 0; w < 32; ++w) cue.dataE[w] = static_cast<int32>(0x9E3779B9u * (w + 1));
    cue.invNormE = 0.001f;
    made->known.resize(static_cast<size_t>(cue.exportSize()));
    cue.exportArr(made->known.data(), static_cast<int32>(made->known.size()));
    const vqc_AdvancedCue advancedCue(cue);
    made->knownAdvanced.resize(static_cast<size_t>(advancedCue.exportSize()));
    advancedCue.exportArr(made->knownAdvanced.data(),
                          static_cast<int32>(made->knownAdvanced.size()));
    return made;
  }();
  return *s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vqc_init();
  setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Setup& s = setup();
  // Exact-size copies, so that the sanitizer sees any read past the words.
  std::vector<uint32> words(size / 4);
  if (!words.empty()) memcpy(words.data(), data, words.size() * 4);
  const int32 n = static_cast<int32>(words.size());
  auto guarded = [](auto actionA) {
    try {
      actionA();
    } catch (const ert_Error&) {
    }
  };
  const uint32* w = words.empty() ? nullptr : words.data();
  vqc_Cue cue;
  guarded([&] { cue.importArr(w, n); });
  vqc_AdvancedCue advancedCue;
  guarded([&] { advancedCue.importArr(w, n); });
  for (const vqc_RelatorBase* relator : {static_cast<const vqc_RelatorBase*>(&s.relator),
                                         static_cast<const vqc_RelatorBase*>(&s.advanced)}) {
    const std::vector<uint32>& known = relator == &s.relator ? s.known : s.knownAdvanced;
    const int32 knownSize = static_cast<int32>(known.size());
    if (w != nullptr) {
      guarded([&] { relator->sim(w, n, w, n); });
      guarded([&] { relator->sim(w, n, known.data(), knownSize); });
      guarded([&] { relator->sim(known.data(), knownSize, w, n); });
    }
  }
  // The sized consistency tests at every byte offset of the raw input.
  std::vector<uint8_t> bytes(data, data + size);
  ebs_String report;
  for (size_t o = 0; o < 4 && o < size; ++o) {
    s.relator.isConsistent(bytes.data() + o, static_cast<int32>(size - o), &report);
    s.advanced.isConsistent(bytes.data() + o, static_cast<int32>(size - o), &report);
  }
  if (size >= 4) {
    // The unsized slot reads past word 0 only for a template size; the
    // buffer here holds at least what word 0 claims when it is one.
    uint32 word0;
    memcpy(&word0, data, 4);
    if (word0 <= size || word0 < 128 || word0 > 32768 || word0 % 4 != 0) {
      s.relator.isConsistent(bytes.data(), &report);
      s.advanced.isConsistent(bytes.data(), &report);
    }
    std::vector<uint32> repaired = words;
    if (!repaired.empty()) s.advanced.repair(repaired.data(), 4 * n);
  }
  if (w != nullptr) {
    s.relator.imageStamp(w, n);
    cue.exportSize();
  }
  return 0;
}
