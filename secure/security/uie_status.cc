#include "secure/security/uie_status.h"

#include "secure/kernel/hwio.h"

extern "C" uint32_t tzbsp_uie_status_read(void) {
  return hwio_read32(TZBSP_UIE_STATUS_REG) & TZBSP_UIE_STATUS_FLAG;
}
