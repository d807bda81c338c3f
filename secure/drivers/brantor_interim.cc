// Interim bodies of the sensor's OTP records and image capture, with the
// signatures the driver calls. Until those layers are in the tree, nothing
// is loaded and no capture runs: each answers 1 and touches no buffer.
#include "secure/drivers/brantor.h"

extern "C" {

uint32_t BrantorOtpLoad(void) { return BRANTOR_FAIL; }

uint32_t BrantorOtpRead(BrantorOtpInfo* info, uint32_t) {
  if (info != nullptr) info->slot = 0xff;
  return BRANTOR_FAIL;
}

uint32_t BrantorOtpWrite(const BrantorOtpInfo*, uint32_t) { return BRANTOR_FAIL; }

uint32_t BrantorOtpSetBuffer(BrantorBuffer) { return BRANTOR_FAIL; }

uint32_t BrantorImageFixedPlan(void) { return BRANTOR_FAIL; }

uint32_t BrantorImageCallerPlan(void) { return BRANTOR_FAIL; }

}  // extern "C"
