#include "secure/access/ac_services.h"

namespace {

uint8_t g_mode = 0;
uint32_t g_status = 0;

}  // namespace

extern "C" {

void tzbsp_ac_mode_set(uint32_t value) { g_mode = static_cast<uint8_t>(value & 0xff); }

uint8_t tzbsp_ac_mode_get(void) { return g_mode; }

uint32_t tzbsp_ac_status_get(void) { return g_status; }

void tzbsp_xpu_cpu_setup(void) {}

void tzbsp_ac_services_reset(void) {
  g_mode = 0;
  g_status = 0;
}

}  // extern "C"
