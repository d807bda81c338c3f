// PLACEHOLDER DATA: the chip's built-in program is supplied with the chip
// and is not part of this tree. These 412 words only stand in for it so that
// the sequence load runs with the real size and address; they are a counting
// pattern, not chip instructions, and must be replaced before the driver
// talks to a real sensor.
#include "secure/drivers/brantor.h"

namespace {

constexpr BrantorSequence placeholder_words() {
  BrantorSequence s = {};
  for (uint32_t i = 0; i < BRANTOR_SEQUENCE_WORDS; ++i)
    s.words[i] = 0x5e000000u | (i << 8) | (i & 0xff);
  return s;
}

}  // namespace

extern "C" const BrantorSequence g_brantor_placeholder_sequence = placeholder_words();
