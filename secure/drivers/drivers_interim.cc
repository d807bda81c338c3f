// Interim bodies of drivers_interim.h.
#include "secure/drivers/drivers_interim.h"

#include <string.h>

#include "secure/kernel/rpm.h"

extern "C" {
tzbsp_tlmm_interim_pin g_tzbsp_tlmm_interim[TZBSP_TLMM_INTERIM_PINS];
}

namespace {

// Interim: two configured pins stand in for the pin controller's GPIO
// configuration; their state is kept here instead of in its registers.
const tzbsp_tlmm_interim_pin kPins[TZBSP_TLMM_INTERIM_PINS] = {
    {"tz_gpio_a", 23, 2, 0, {}, 0, 0},
    {"tz_gpio_b", 87, 1, 0, {}, 0, 0},
};
uint32_t g_claims;

tzbsp_tlmm_interim_pin* held(uint32_t id) {
  for (tzbsp_tlmm_interim_pin& p : g_tzbsp_tlmm_interim) {
    if (id != 0 && p.id == id) return &p;
  }
  return nullptr;
}

}  // namespace

void tzbsp_drivers_interim_reset(void) {
  memcpy(g_tzbsp_tlmm_interim, kPins, sizeof(kPins));
  g_claims = 0;
}

extern "C" {

int tzbsp_tlmm_get_gpio_id(const char* name, uint32_t* id) {
  if (g_tzbsp_tlmm_interim[0].name == nullptr) tzbsp_drivers_interim_reset();
  if (name == nullptr || id == nullptr) return -1;
  for (tzbsp_tlmm_interim_pin& p : g_tzbsp_tlmm_interim) {
    if (strcmp(p.name, name) != 0 || p.id != 0) continue;
    p.id = p.pin | (++g_claims << 16);
    *id = p.id;
    return 0;
  }
  return -1;
}

int tzbsp_tlmm_config_gpio_id(uint32_t id, const tzbsp_tlmm_settings* settings) {
  tzbsp_tlmm_interim_pin* p = held(id);
  if (p == nullptr || settings == nullptr) return -1;
  p->settings = *settings;
  return 0;
}

int tzbsp_tlmm_select_gpio_id_mode(uint32_t id, uint32_t mode,
                                   const tzbsp_tlmm_settings* settings) {
  tzbsp_tlmm_interim_pin* p = held(id);
  if (p == nullptr) return -1;
  p->selected_function = mode == 0 ? p->function : 0;
  if (settings != nullptr) p->settings = *settings;
  return 0;
}

int tzbsp_tlmm_select_gpio_id_out(uint32_t id, uint32_t value) {
  tzbsp_tlmm_interim_pin* p = held(id);
  if (p == nullptr) return -1;
  p->output = value == 1 ? 1 : 0;
  return 0;
}

// Interim: a pin reads back the level it drives.
int tzbsp_tlmm_get_gpio_id_in(uint32_t id, uint32_t* level) {
  tzbsp_tlmm_interim_pin* p = held(id);
  if (p == nullptr || level == nullptr) return -1;
  *level = p->output;
  return 0;
}

int tzbsp_tlmm_release_gpio_id(uint32_t id) {
  tzbsp_tlmm_interim_pin* p = held(id);
  if (p == nullptr) return -1;
  p->id = 0;
  return 0;
}

}  // extern "C"
