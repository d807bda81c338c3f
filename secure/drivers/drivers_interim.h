// The pin controller's GPIO calls and the rail's voltage-corner vote that
// the clock driver's wrappers call, with the names and signatures of the
// drivers that own them. The bodies in drivers_interim.cc are interim: each
// comment there says what it does until that driver lands.
#ifndef SECURE_DRIVERS_DRIVERS_INTERIM_H_
#define SECURE_DRIVERS_DRIVERS_INTERIM_H_

#include <stdint.h>

// A GPIO's settings: direction, pull and drive.
struct tzbsp_tlmm_settings {
  uint32_t direction;
  uint32_t pull;
  uint32_t drive;
};

extern "C" {

// Claims the configured GPIO of that name: a new id (pin number in the low
// 16 bits, a running count above); 0 or -1.
int tzbsp_tlmm_get_gpio_id(const char* name, uint32_t* id);
int tzbsp_tlmm_config_gpio_id(uint32_t id, const tzbsp_tlmm_settings* settings);
// Mode 0 selects the pin's configured function, any other plain GPIO.
int tzbsp_tlmm_select_gpio_id_mode(uint32_t id, uint32_t mode, const tzbsp_tlmm_settings* settings);
int tzbsp_tlmm_select_gpio_id_out(uint32_t id, uint32_t value);
int tzbsp_tlmm_get_gpio_id_in(uint32_t id, uint32_t* level);
int tzbsp_tlmm_release_gpio_id(uint32_t id);

}  // extern "C"

// What the interim pin controller keeps per configured pin, for host tests.
struct tzbsp_tlmm_interim_pin {
  const char* name;
  uint32_t pin;
  uint32_t function;
  uint32_t id;  // 0: not claimed
  tzbsp_tlmm_settings settings;
  uint32_t selected_function;
  uint32_t output;
};
constexpr uint32_t TZBSP_TLMM_INTERIM_PINS = 2;
extern "C" tzbsp_tlmm_interim_pin g_tzbsp_tlmm_interim[TZBSP_TLMM_INTERIM_PINS];
void tzbsp_drivers_interim_reset(void);

#endif  // SECURE_DRIVERS_DRIVERS_INTERIM_H_
