/*
 * Builds the engine and its BAM once, on first use, and loads hardware keys.
 */
#include "platform/soc/ce_model.h"

#include <string.h>

namespace soc {

void CeModel::SetHardwareKey(uint32_t index, const uint8_t key[32]) {
  // Even indexes pick key 0, odd ones key 1.
  memcpy(dev_.hw_keys[index & 1], key, 32);
}

CeModel& CryptoEngine() {
  static CeModel ce;
  return ce;
}

BamModel& CryptoEngineBam() {
  static BamModel bam(kCeDeviceBamPipes);
  return bam;
}

}  // namespace soc
