// Interim bodies of the attestation protocol's device reads (see
// quorvel_device_interim.h): each does what the protocol's module will do,
// until that module lands and these move there.
#include "secure/security/quorvel_device_interim.h"

#include "secure/kernel/hwio.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/log.h"
#include "secure/kernel/psci_platform.h"
#include "secure/security/fuse_rows.h"

namespace {
constexpr uint64_t kOemIdFuse = 0x760F8;
constexpr uint32_t kOemIdRegion = 3;
}  // namespace

uint32_t quorvel_get_hw_version(void) { return hwio_read32(TZBSP_HW_VERSION_REG); }

uint32_t quorvel_read_oem_id(void) {
  tzbsp_map_hw_region(kOemIdRegion);
  const uint32_t word = hwio_read32(kOemIdFuse);
  tzbsp_unmap_hw_region(kOemIdRegion);
  return word;
}

uint32_t quorvel_secure_status(uint8_t* secure) {
  uint8_t state[8];
  const int rc = tz_get_secure_state(state, sizeof(state));
  if (rc < 0) {
    tzbsp_log(TZBSP_LOG_ERROR, "tz_get_secure_state failed. ret = %d", int64_t{rc});
    return 60;
  }
  if ((state[0] & (TZBSP_STATE_NO_SECURE_BOOT | TZBSP_STATE_DEBUG_POSSIBLE)) != 0) {
    tzbsp_log(TZBSP_LOG_ERROR, "APPS_MSA Secure status is not set!");
    *secure = 0;
  } else {
    *secure = 1;
  }
  return 0;
}
