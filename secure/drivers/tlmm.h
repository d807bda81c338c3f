// The GPIO controller: start-up from the "/tlmm/configs" device
// configuration, one ownership record per GPIO, claims by configuration name
// and the per-id operations that configure, switch, drive, read and release a
// claimed GPIO, and the access-control locks of the protected GPIOs.
//
// Each GPIO n has a 4 KiB register page at base + n * 0x1000 (base =
// "tlmm_base" + "tlmm_offset"): the configuration register (bits 1:0 pull,
// 5:2 function, 8:6 drive strength, 9 output enable) and at +4 the
// input/output register (bit 0 input level, bit 1 output value).
#ifndef SECURE_DRIVERS_TLMM_H_
#define SECURE_DRIVERS_TLMM_H_

#include <stdint.h>

// A GPIO's settings: direction, pull and drive.
struct tzbsp_tlmm_settings {
  uint32_t direction;
  uint32_t pull;
  uint32_t drive;
};

// A named GPIO configuration as "/tlmm/configs" holds it; further fields are
// not read.
struct tzbsp_tlmm_named_config {
  uint32_t gpio;
  uint32_t function;
};

// The driver's request word: bits 3:0 function, 13:4 GPIO number, 14
// direction (1 output), 16:15 pull, 20:17 drive strength, 24:21 output
// request (3 drive high, 2 drive low, other values leave the output).
constexpr uint32_t tzbsp_tlmm_word(uint32_t function, uint32_t gpio, uint32_t direction,
                                   uint32_t pull, uint32_t drive) {
  return (function & 0xf) | (gpio & 0x3ff) << 4 | (direction & 1) << 14 | (pull & 3) << 15 |
         (drive & 0xf) << 17;
}
// The configuration register value of a request word.
constexpr uint32_t tzbsp_tlmm_reg_value(uint32_t w) {
  return ((w >> 15) & 0x3) | ((w << 2) & 0x3C) | ((w >> 11) & 0x3C0) | ((w >> 5) & 0x200);
}

constexpr uint32_t TZBSP_TLMM_PAGE = 0x1000;
constexpr uint32_t TZBSP_TLMM_CFG = 0x0;
constexpr uint32_t TZBSP_TLMM_IN_OUT = 0x4;
// Access-control unit of the GPIO block.
constexpr uint32_t TZBSP_TLMM_XPU_UNIT = 64;

// What tzbsp_tlmm_get_gpio_cfg reads back.
struct tzbsp_tlmm_gpio_cfg {
  uint32_t gpio;
  uint32_t function;
  uint32_t output_enable;
  uint32_t pull;
  uint32_t drive;
  uint32_t output_high;
};

extern "C" {

// Start-up; 0, or 1 when the device start-up fails.
int tzbsp_tlmm_init(void);
// The device start-up behind it (0 at once when done before); 0 or -1.
int TLMM_DeviceInit(void* context);

// Claims the configured GPIO of that name: an id with the GPIO number in the
// low 16 bits and a claim tag above; 0, or -1 (and id 0 when the GPIO is
// already claimed).
int tzbsp_tlmm_get_gpio_id(const char* name, uint32_t* id);
int tzbsp_tlmm_config_gpio_id(uint32_t id, const tzbsp_tlmm_settings* settings);
// The inactive request on the GPIO: every field of its configuration 0.
int tzbsp_tlmm_deconfig_gpio_id(uint32_t id);
// Mode 0 selects the GPIO's configured function, any other plain GPIO.
int tzbsp_tlmm_select_gpio_id_mode(uint32_t id, uint32_t mode, const tzbsp_tlmm_settings* settings);
// Value 1 drives high, any other low.
int tzbsp_tlmm_select_gpio_id_out(uint32_t id, uint32_t value);
int tzbsp_tlmm_get_gpio_id_in(uint32_t id, uint32_t* level);
int tzbsp_tlmm_release_gpio_id(uint32_t id);
int tzbsp_tlmm_get_gpio_cfg(uint32_t gpio, tzbsp_tlmm_gpio_cfg* out);
// Applies a list of request words to GPIOs held by owner (0: unclaimed
// GPIOs). Active 1 applies each word; active 0 puts the all-zero
// configuration on each listed GPIO. Every word is checked first; 0 or -1.
int tzbsp_tlmm_config_gpios(uint32_t active, const uint32_t* words, uint32_t count, uint32_t owner);

// Host tests' power-on: the driver back to uninitialised.
void tzbsp_tlmm_reset(void);

}  // extern "C"

#endif  // SECURE_DRIVERS_TLMM_H_
