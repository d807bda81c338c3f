// Stored bit-vector templates as they come back from application storage:
// the words are compared by the bit-vector relator with themselves and,
// both ways, with a known template. Nothing may read outside the words.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "vision/ert/ert_error.h"
#include "vision/vfh/vfh_bit_cues.h"
#include "vision/vfh/vfh_library.h"
#include "vision/vfr/vfr_siv_cue.h"

namespace {

std::vector<uint32> knownTemplate() {
  vfr_SivCue siv;
  for (uint32 node = 0; node < 3; ++node) {
    vfh_BitCue bits;
    bits.sizeE = 40;
    bits.bitArrE.size(2);
    bits.bitArrE[0] = static_cast<int32>(0x49249249u * (node + 1));
    bits.bitArrE[1] = static_cast<int32>(0x92u >> node);
    siv.vecArrE.push() = bits;
  }
  siv.wgtArrE.size(3);
  siv.wgtArrE.fill(1.0f / 3.0f);
  const vfh_BitVecArrCue cue(siv);
  std::vector<uint32> words(cue.exportSize());
  cue.exportArr(words.data(), static_cast<int32>(words.size()));
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vfh_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint32> known = knownTemplate();
  // An exact-size copy, so that the sanitizer sees any read past the words.
  std::vector<uint32> words(size / 4);
  if (!words.empty()) memcpy(words.data(), data, words.size() * 4);
  const int32 n = static_cast<int32>(words.size());
  const int32 knownSize = static_cast<int32>(known.size());
  const vfh_BitVecArrCueRelator relator;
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
