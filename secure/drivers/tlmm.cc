// The GPIO controller's driver (tlmm.h).
#include "secure/drivers/tlmm.h"

#include <string.h>

#include "secure/access/xpu.h"
#include "secure/kernel/devcfg.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/phys.h"

namespace {

constexpr uint32_t kNameMax = 32;
constexpr uint32_t kListEnd = 0xFFFFFFFFu;

// One record per GPIO, indexed by its number. The id carries that number in its low half and a
// claim tag in its high half.
struct OwnerRecord {
  char name[kNameMax];
  uint32_t id;  // 0: unclaimed
  // Points into the device configuration and is not owned here. Release leaves it in place, so
  // only the id tells whether a GPIO is claimed.
  const tzbsp_tlmm_named_config* config;
};

struct Driver {
  bool initialised;
  uint32_t sync[4];
  tzbsp_devcfg_handle configs;
  uint32_t gpio_count;
  OwnerRecord* owners;
  // Feeds the tag of a new id, so that claiming the same name again gives a different id from the
  // last one.
  uint16_t claims;
};
Driver g_tlmm;

// Register layer: the GPIO count and the base of GPIO 0's page.
uint32_t g_reg_count;
uint64_t g_reg_base;

uint64_t reg(uint32_t gpio, uint32_t offset) {
  return g_reg_base + uint64_t{gpio} * TZBSP_TLMM_PAGE + offset;
}
// A number past the count is dropped without an error. The count is 0 until start-up, so nothing
// is written before then.
void write_cfg(uint32_t gpio, uint32_t value) {
  if (gpio < g_reg_count) hwio_write32(reg(gpio, TZBSP_TLMM_CFG), value);
}
// Bit 1 sets the output level; bit 0 of the same register is the input level.
void set_output(uint32_t gpio, bool high) {
  if (gpio >= g_reg_count) return;
  if (high) {
    hwio_set32(reg(gpio, TZBSP_TLMM_IN_OUT), 2);
  } else {
    hwio_clear32(reg(gpio, TZBSP_TLMM_IN_OUT), 2);
  }
}
void set_function(uint32_t gpio, uint32_t function) {
  if (gpio >= g_reg_count) return;
  const uint64_t pa = reg(gpio, TZBSP_TLMM_CFG);
  // Only bits 2 to 5 change, so pull, drive and direction survive: function 5 puts 0x14 there.
  hwio_write32(pa, (hwio_read32(pa) & ~0x3Cu) | (function & 0xf) << 2);
}

bool get_u32(const tzbsp_devcfg_handle& h, const char* name, uint32_t* out) {
  tzbsp_devcfg_prop p;
  if (tzbsp_devcfg_get_prop(&h, name, 0, &p) != 0) return false;
  *out = static_cast<uint32_t>(p.value);
  return true;
}

// Locks the GPIOs of "tlmm_xpu_protection" to the secure side, in list
// order up to the end marker or the first number not below the count.
void lock_protected(const tzbsp_devcfg_handle& h) {
  tzbsp_devcfg_prop xpu, list;
  // Both properties are optional: if either is missing, nothing is locked and start-up goes on.
  if (tzbsp_devcfg_get_prop(&h, "tlmm_xpu", 0, &xpu) != 0) return;
  if (tzbsp_devcfg_get_prop(&h, "tlmm_xpu_protection", 0, &list) != 0) return;
  // A word sequence reports its item count plus one; a structure its bytes.
  uint32_t n = list.type == TZBSP_DEVCFG_REPORT_ARRAY && list.length > 0 ? list.length - 1 : 0;
  const uint32_t* gpios = static_cast<const uint32_t*>(phys_ptr(list.value, uint64_t{n} * 4));
  if (gpios == nullptr) return;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t gpio = gpios[i];
    if (gpio == kListEnd || gpio >= g_tlmm.gpio_count) break;
    const tzbsp_xpu_rg_record r = {static_cast<uint16_t>(gpio), 9, 0, 0};
    (void)tzbsp_xpu_set_rg(TZBSP_TLMM_XPU_UNIT, &r, 1);
  }
}

// The owner check of every per-id operation: the record of the id's GPIO.
OwnerRecord* owned(uint32_t id) {
  const uint32_t gpio = id & 0xFFFF;
  // Unclaimed records hold id 0, so without the last test id 0 would match an unclaimed GPIO 0.
  // Comparing the whole id below makes one from an earlier, released claim fail.
  if (!g_tlmm.initialised || gpio >= g_tlmm.gpio_count || id == 0) return nullptr;
  OwnerRecord* r = &g_tlmm.owners[gpio];
  return r->id == id ? r : nullptr;
}

}  // namespace

extern "C" {

// The initialised flag is set last, so a failure at any step leaves the driver stopped and the
// next call runs the steps again.
int TLMM_DeviceInit(void* context) {
  Driver* d = static_cast<Driver*>(context);
  if (d == nullptr) return -1;
  if (d->initialised) return 0;
  if (tzbsp_os_sync_create(d->sync) != 0) {
    tzbsp_dal_msg(1, "TLMM_DeviceInit: Failed to initialize sychronization.");
    return -1;
  }
  if (tzbsp_devcfg_get_handle_from("/tlmm/configs", &d->configs, 1) != 0 &&
      tzbsp_devcfg_get_handle("/tlmm/configs", &d->configs) != 0) {
    return -1;
  }
  uint32_t count, base, offset;
  if (!get_u32(d->configs, "tlmm_total_gpio", &count)) return -1;
  // The table is allocated once; a later start-up after a failure keeps it
  // when it is large enough.
  if (d->owners == nullptr || d->gpio_count < count) {
    void* table = nullptr;
    // Worked out in 64 bits so that a large count cannot wrap; the heap takes a 32-bit size, hence
    // the limit below.
    const uint64_t bytes = uint64_t{count} * sizeof(OwnerRecord);
    if (count == 0 || bytes > 0xFFFFFFFFu ||
        tzbsp_heap_alloc(static_cast<uint32_t>(bytes), &table) != 0 || table == nullptr) {
      tzbsp_dal_msg(1, "TLMM_DeviceInit: Failed to retrieve number of GPIO.");
      return -1;
    }
    // The old table goes only once the new one exists, so a failed allocation leaves the pointer
    // valid.
    if (d->owners != nullptr) tzbsp_heap_free(d->owners);
    d->owners = static_cast<OwnerRecord*>(table);
  }
  d->gpio_count = count;
  memset(d->owners, 0, sizeof(OwnerRecord) * count);
  if (!get_u32(d->configs, "tlmm_base", &base) || !get_u32(d->configs, "tlmm_offset", &offset)) {
    return -1;
  }
  g_reg_count = count;
  g_reg_base = uint64_t{base} + offset;
  lock_protected(d->configs);
  d->initialised = true;
  return 0;
}

int tzbsp_tlmm_init(void) { return TLMM_DeviceInit(&g_tlmm) == 0 ? 0 : 1; }

// Claims the GPIO that a configuration name stands for, starting the driver if needed. With the
// first claim, a property value ending in 0x2340 and GPIO 5, the tag is 0x2341 and the id
// 0x23410005. A GPIO already claimed gives id 0 and -1; an unknown name gives -1 and leaves the id
// as it was.
int tzbsp_tlmm_get_gpio_id(const char* name, uint32_t* id) {
  if (!g_tlmm.initialised) (void)tzbsp_tlmm_init();
  if (name == nullptr || id == nullptr || !g_tlmm.initialised) return -1;
  tzbsp_os_sync_enter(g_tlmm.sync);
  int rc = -1;
  tzbsp_devcfg_prop p;
  if (tzbsp_devcfg_get_prop(&g_tlmm.configs, name, 0, &p) == 0 &&
      p.length >= sizeof(tzbsp_tlmm_named_config)) {
    const auto* cfg = static_cast<const tzbsp_tlmm_named_config*>(
        phys_ptr(p.value, sizeof(tzbsp_tlmm_named_config)));
    if (cfg != nullptr && cfg->gpio < g_tlmm.gpio_count) {
      OwnerRecord& r = g_tlmm.owners[cfg->gpio];
      if (r.id != 0) {
        *id = 0;
      } else {
        ++g_tlmm.claims;
        const uint32_t tag = (g_tlmm.claims + (p.value & 0xFFFF)) & 0xFFFF;
        r.id = tag << 16 | cfg->gpio;
        r.config = cfg;
        tzbsp_strlcpy(r.name, name, sizeof(r.name));
        *id = r.id;
        rc = 0;
      }
    }
  }
  tzbsp_os_sync_leave(g_tlmm.sync);
  return rc;
}

int tzbsp_tlmm_config_gpios(uint32_t active, const uint32_t* words, uint32_t count,
                            uint32_t owner) {
  if (words == nullptr || !g_tlmm.initialised) return -1;
  // All words are checked before the first register write, so one GPIO of another owner refuses
  // the whole list and changes nothing.
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t gpio = (words[i] >> 4) & 0x3ff;
    if (gpio >= g_tlmm.gpio_count || g_tlmm.owners[gpio].id != owner) return -1;
  }
  if (active == 1) {
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t gpio = (words[i] >> 4) & 0x3ff;
      const uint32_t request = (words[i] >> 21) & 0xf;
      // The level is set before the configuration, so a pin that becomes an output starts at the
      // requested level. Requests other than 2 and 3 leave the level bit alone.
      if (request == 3) set_output(gpio, true);
      if (request == 2) set_output(gpio, false);
      write_cfg(gpio, tzbsp_tlmm_reg_value(words[i]));
    }
    return 0;
  }
  if (active != 0) return -1;
  // The inactive request leaves each listed GPIO with the all-zero
  // configuration: plain GPIO, input, no pull, lowest drive.
  for (uint32_t i = 0; i < count; ++i) write_cfg((words[i] >> 4) & 0x3ff, 0);
  return 0;
}

int tzbsp_tlmm_config_gpio_id(uint32_t id, const tzbsp_tlmm_settings* settings) {
  OwnerRecord* r = owned(id);
  if (r == nullptr || r->config == nullptr || settings == nullptr) return -1;
  const uint32_t w = tzbsp_tlmm_word(r->config->function, id & 0xFFFF, settings->direction,
                                     settings->pull, settings->drive);
  return tzbsp_tlmm_config_gpios(1, &w, 1, id);
}

int tzbsp_tlmm_deconfig_gpio_id(uint32_t id) {
  OwnerRecord* r = owned(id);
  if (r == nullptr || r->config == nullptr) return -1;
  // Only the GPIO number counts here, because the inactive request writes 0 whatever else the word
  // holds.
  const uint32_t w = tzbsp_tlmm_word(r->config->function, id & 0xFFFF, 0, 0, 0);
  return tzbsp_tlmm_config_gpios(0, &w, 1, id);
}

int tzbsp_tlmm_select_gpio_id_mode(uint32_t id, uint32_t mode,
                                   const tzbsp_tlmm_settings* settings) {
  OwnerRecord* r = owned(id);
  if (r == nullptr) return -1;
  // Mode 0 selects the function from the named configuration; any other mode makes the pin a plain
  // GPIO with function 0.
  const uint32_t function = mode == 0 && r->config != nullptr ? r->config->function : 0;
  const uint32_t gpio = id & 0xFFFF;
  // Without settings only the function field changes; with them the whole configuration is
  // rewritten.
  if (settings == nullptr) {
    set_function(gpio, function);
    return 0;
  }
  const uint32_t w =
      tzbsp_tlmm_word(function, gpio, settings->direction, settings->pull, settings->drive);
  (void)tzbsp_tlmm_config_gpios(1, &w, 1, id);
  return 0;
}

int tzbsp_tlmm_select_gpio_id_out(uint32_t id, uint32_t value) {
  OwnerRecord* r = owned(id);
  if (r == nullptr || r->config == nullptr) return -1;
  const uint32_t gpio = id & 0xFFFF;
  if (g_tlmm.owners[gpio].id != id) return -1;
  // Exactly 1 drives the pin high; any other value drives it low.
  set_output(gpio, value == 1);
  return 0;
}

int tzbsp_tlmm_get_gpio_id_in(uint32_t id, uint32_t* level) {
  OwnerRecord* r = owned(id);
  if (r == nullptr || r->config == nullptr || level == nullptr) return -1;
  *level = hwio_read32(reg(id & 0xFFFF, TZBSP_TLMM_IN_OUT)) & 1;
  return 0;
}

int tzbsp_tlmm_release_gpio_id(uint32_t id) {
  OwnerRecord* r = owned(id);
  if (r == nullptr) return -1;
  // Every copy of the id stops working at once. The pin's registers keep their last configuration.
  r->id = 0;
  memset(r->name, 0, sizeof(r->name));
  return 0;
}

int tzbsp_tlmm_get_gpio_cfg(uint32_t gpio, tzbsp_tlmm_gpio_cfg* out) {
  if (out == nullptr || !g_tlmm.initialised || gpio >= g_reg_count) return -1;
  // A register value of 0x2C5 yields 1 from bits 2 to 5, 1 from bit 9, 1 from bits 0 and 1, and 3
  // from bits 6 to 8.
  const uint32_t cfg = hwio_read32(reg(gpio, TZBSP_TLMM_CFG));
  *out = {gpio,    (cfg >> 2) & 0xf, (cfg >> 9) & 1,
          cfg & 3, (cfg >> 6) & 7,   (hwio_read32(reg(gpio, TZBSP_TLMM_IN_OUT)) >> 1) & 1};
  return 0;
}

// Back to the state before start-up: the next tzbsp_tlmm_init runs in full.
void tzbsp_tlmm_reset(void) {
  g_tlmm = {};
  g_reg_count = 0;
  g_reg_base = 0;
}

}  // extern "C"
