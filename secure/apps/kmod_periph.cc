// The peripheral service objects (kmod_periph.h).
#include "secure/apps/kmod_periph.h"

#include <string.h>

#include "secure/apps/app_mgr.h"
#include "secure/apps/kmod.h"
#include "secure/drivers/blsp.h"
#include "secure/drivers/i2c_kwp.h"
#include "secure/drivers/spi_kwp.h"
#include "secure/drivers/tlmm.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/log.h"
#include "secure/kernel/sched.h"
#include "secure/kernel/timer.h"

namespace {

constexpr uint32_t kOpMask = 0xffff;
// Drivers take 32-bit lengths, so a larger size would be cut by the casts below: 0x100000000 would
// arrive as 0.
constexpr uint64_t kMaxLength = 0xffffffffu;
// Lock entries handed to the bus-lock call: take the core for the secure
// side, and give it back.
constexpr uint32_t kLockTake = 1, kLockGive = 3;

bool lifetime_op(uint32_t op) { return op == TZBSP_OP_RETAIN || op == TZBSP_OP_RELEASE; }

// Whether args[i] is a buffer of exactly size bytes.
bool buf_is(const tzbsp_app_arg* args, int i, uint64_t size) {
  return tzbsp_svc_buf_is(args[i], size);
}
// A buffer a driver can take: non-null with a 32-bit length.
bool driver_buf(const tzbsp_app_arg& a) { return a.b.ptr != nullptr && a.b.size <= kMaxLength; }
// The narrowing of the size loses nothing only because callers run driver_buf on the argument
// first.
tzbsp_spi_buffer spi_buf_of(const tzbsp_app_arg& a) {
  return {reinterpret_cast<uintptr_t>(a.b.ptr), static_cast<uint32_t>(a.b.size)};
}
void put_u64(tzbsp_app_arg& a, uint64_t v) { memcpy(a.b.ptr, &v, 8); }

// A non-null entry means the device was opened through that object. The pointer holds no
// reference, so spi_bus_destroy must clear it before the record goes away.
tzbsp_spi_bus_obj* g_spi_owner[TZBSP_KMOD_SPI_DEVICES];
// The lock is tracked apart from the objects' open flags: one object may have a bus open while
// another holds its lock.
tzbsp_i2c_bus_obj* g_i2c_lock[TZBSP_KMOD_I2C_BUSES];

// ---- SPI bus object (0x10) ----

// An app's code word: 1 → 0, 2 → 1, anything else 2.
uint32_t spi_code(uint32_t w) { return w == 1 ? 0 : w == 2 ? 1 : 2; }

// Copies 44 bytes without looking at the size, so the caller must have checked it against
// TZBSP_KMOD_SPI_CONFIG_LEN. Note that a zeroed code word becomes 2, not 0; an app has to pass 1
// to get 0.
tzbsp_spi_config spi_config_of(const tzbsp_app_arg& a) {
  uint32_t w[11];
  memcpy(w, a.b.ptr, sizeof(w));
  tzbsp_spi_config c;
  c.clk_polarity = spi_code(w[0]);
  c.clk_always_on = spi_code(w[1]);
  c.cs_polarity = spi_code(w[2]);
  c.cs_mode = spi_code(w[3]);
  c.shift_mode = spi_code(w[4]);
  c.bits_per_word = static_cast<uint8_t>(w[5]);
  c.max_freq_hz = w[6];
  c.hs_mode = static_cast<uint8_t>(w[7]);
  c.loopback = static_cast<uint8_t>(w[8]);
  c.cs_index = static_cast<uint8_t>(w[9]);
  c.deassert_time_ns = w[10];
  return c;
}

// Handed to tzbsp_svc_counted_op as the clean-up for the record. It goes by the owner table, so a
// device now held by another object is left alone.
void spi_bus_destroy(void* p) {
  auto* obj = static_cast<tzbsp_spi_bus_obj*>(p);
  for (uint32_t d = 0; d < TZBSP_KMOD_SPI_DEVICES; ++d) {
    if (g_spi_owner[d] != obj) continue;
    tzbsp_spi_close(d);
    g_spi_owner[d] = nullptr;
  }
}

// The device of a transfer's first input, when this object holds it.
bool spi_held(const tzbsp_spi_bus_obj* obj, const tzbsp_app_arg* args, uint32_t* device) {
  *device = tzbsp_svc_u32(args[0], 0);
  // The range check has to come first, as the index is the app's own number.
  return *device < TZBSP_KMOD_SPI_DEVICES && g_spi_owner[*device] == obj;
}

// Arguments lie inputs first, then outputs, and the counts word must match the operation exactly
// before any argument is read. A malformed request answers UNSUPPORTED; a well-formed one that is
// refused or fails in the driver answers FAILED.
int32_t spi_bus_invoke(void* ctx, uint32_t op, tzbsp_app_arg* args, uint32_t counts) {
  auto* obj = static_cast<tzbsp_spi_bus_obj*>(ctx);
  op &= kOpMask;
  if (lifetime_op(op)) {
    // The cast relies on the reference count being the first word of the record, so refs must stay
    // its first member.
    return tzbsp_svc_counted_op(reinterpret_cast<tzbsp_svc_counted*>(obj), op, spi_bus_destroy);
  }
  if (obj == nullptr) return TZBSP_SVC_UNSUPPORTED;
  uint32_t device = 0;
  switch (op) {
    case 0:
    case 1: {
      if (counts != tzbsp_counts(1, 0, 0, 0) || !buf_is(args, 0, 4)) return TZBSP_SVC_UNSUPPORTED;
      device = tzbsp_svc_u32(args[0], 0);
      if (device >= TZBSP_KMOD_SPI_DEVICES) return TZBSP_SVC_FAILED;
      if (op == 0) {
        // This also refuses a device nobody has open, since a null entry never equals obj.
        if (g_spi_owner[device] != obj) return TZBSP_SVC_FAILED;
        tzbsp_spi_close(device);
        g_spi_owner[device] = nullptr;
        obj->open[device] = 0;
        return 0;
      }
      // The current owner is refused as well: opens do not nest, so a single close always frees
      // the device.
      if (g_spi_owner[device] != nullptr) return TZBSP_SVC_FAILED;
      if (tzbsp_spi_open(device) != 0) return TZBSP_SVC_FAILED;
      // Recorded only after the driver succeeded, so a failed open leaves the device free for
      // another attempt.
      g_spi_owner[device] = obj;
      obj->open[device] = 1;
      return 0;
    }
    case 2: {
      if (counts != tzbsp_counts(2, 1, 0, 0) || !buf_is(args, 0, 4) ||
          !buf_is(args, 1, TZBSP_KMOD_SPI_CONFIG_LEN)) {
        return TZBSP_SVC_UNSUPPORTED;
      }
      // The data buffer's size is the app's choice, so it is no part of the shape check above and
      // is tested here. spi_held also fills in device, which the driver call below needs.
      if (!spi_held(obj, args, &device) || !driver_buf(args[2])) return TZBSP_SVC_FAILED;
      const tzbsp_spi_config c = spi_config_of(args[1]);
      const tzbsp_spi_buffer r = spi_buf_of(args[2]);
      if (tzbsp_spi_read(device, &c, &r) != 0) return TZBSP_SVC_FAILED;
      // The driver gets the descriptor as const, so the size reported on success is the length
      // that was asked for.
      args[2].b.size = r.length;
      return 0;
    }
    case 3: {
      if (counts != tzbsp_counts(3, 1, 0, 0) || !buf_is(args, 0, 4) ||
          !buf_is(args, 1, TZBSP_KMOD_SPI_CONFIG_LEN) || !buf_is(args, 3, 8)) {
        return TZBSP_SVC_UNSUPPORTED;
      }
      if (!spi_held(obj, args, &device) || !driver_buf(args[2])) return TZBSP_SVC_FAILED;
      const tzbsp_spi_config c = spi_config_of(args[1]);
      const tzbsp_spi_buffer w = spi_buf_of(args[2]);
      if (tzbsp_spi_write(device, &c, &w) != 0) return TZBSP_SVC_FAILED;
      put_u64(args[3], w.length);
      return 0;
    }
    case 4: {
      // Three inputs (device, configuration, data to send) put the outputs at args[3], the count
      // written, and args[4], the received data.
      if (counts != tzbsp_counts(3, 2, 0, 0) || !buf_is(args, 0, 4) ||
          !buf_is(args, 1, TZBSP_KMOD_SPI_CONFIG_LEN) || !buf_is(args, 3, 8)) {
        return TZBSP_SVC_UNSUPPORTED;
      }
      if (!spi_held(obj, args, &device) || !driver_buf(args[2]) || !driver_buf(args[4])) {
        return TZBSP_SVC_FAILED;
      }
      const tzbsp_spi_config c = spi_config_of(args[1]);
      const tzbsp_spi_buffer w = spi_buf_of(args[2]), r = spi_buf_of(args[4]);
      if (tzbsp_spi_full_duplex(device, &c, &w, &r) != 0) return TZBSP_SVC_FAILED;
      put_u64(args[3], w.length);
      args[4].b.size = r.length;
      return 0;
    }
    default:
      return TZBSP_SVC_UNSUPPORTED;
  }
}

// ---- I2C bus object (0x2B) ----

// The bus-settings record handed to the driver: the frequency in kHz first.
struct i2c_settings_words {
  uint32_t w[5];
};

// config points into slave and settings of the same structure. It is therefore filled in place and
// must not be copied and used after the original is gone.
struct i2c_app_config {
  tzbsp_i2c_slave_config slave;
  i2c_settings_words settings;
  tzbsp_i2c_config config;
};

// Words with a small set of values are clamped to one past the last valid one: words 3 and 6 to 2,
// words 7 and 8 to 3. A word 7 of 9 thus reaches the driver as 3, while 1 passes unchanged.
void i2c_config_of(const tzbsp_app_arg& a, i2c_app_config* out) {
  uint32_t w[10];
  memcpy(w, a.b.ptr, sizeof(w));
  out->slave = {w[1], w[2], w[3] <= 1 ? w[3] : 2, w[4]};
  out->settings = {{w[5], w[6] <= 1 ? w[6] : 2, w[7] <= 2 ? w[7] : 3, w[8] <= 2 ? w[8] : 3, w[9]}};
  out->config.bus_freq_khz = &out->settings.w[0];
  out->config.slave = w[0] == 0 ? &out->slave : nullptr;
}

// Open flags and locks are undone independently, because an object may have opened a bus it never
// locked, or locked one it never opened.
void i2c_bus_destroy(void* p) {
  auto* obj = static_cast<tzbsp_i2c_bus_obj*>(p);
  for (uint32_t b = 0; b < TZBSP_KMOD_I2C_BUSES; ++b) {
    if (obj->open[b] != 0) tzbsp_i2c_close(b);
    if (g_i2c_lock[b] == obj) {
      tzbsp_app_kwp_gpio_lock(b, kLockGive);
      g_i2c_lock[b] = nullptr;
    }
  }
}

// Only the object that opened a bus, or the one holding its lock, may close
// it or transfer on it; a bus locked by another object is refused even to
// its opener.
bool i2c_may_use(const tzbsp_i2c_bus_obj* obj, uint32_t bus) {
  // A lock outranks the open flag, and its holder need not have opened the bus. The caller must
  // have checked bus against the table size.
  if (g_i2c_lock[bus] != nullptr) return g_i2c_lock[bus] == obj;
  return obj->open[bus] != 0;
}

int32_t i2c_transfer(tzbsp_i2c_bus_obj* obj, uint32_t op, tzbsp_app_arg* args, uint32_t counts) {
  const bool read = op == 2;
  // A write has a fourth argument for its count, a read does not; the test on read keeps args[3]
  // from being touched when it does not exist.
  if (counts != (read ? tzbsp_counts(2, 1, 0, 0) : tzbsp_counts(3, 1, 0, 0)) ||
      !buf_is(args, 0, 8) || !buf_is(args, 1, TZBSP_KMOD_I2C_CONFIG_LEN) ||
      (!read && !buf_is(args, 3, 8))) {
    return TZBSP_SVC_UNSUPPORTED;
  }
  const uint32_t bus = tzbsp_svc_u32(args[0], 0);
  // A reference, so that the size set after a read reaches the caller's argument.
  tzbsp_app_arg& data = args[2];
  // The order matters: i2c_may_use indexes its tables with bus and relies on the range check
  // before it.
  if (bus >= TZBSP_KMOD_I2C_BUSES || !i2c_may_use(obj, bus) || !driver_buf(data)) {
    return TZBSP_SVC_FAILED;
  }
  i2c_app_config c;
  i2c_config_of(args[1], &c);
  tzbsp_i2c_xfer x = {tzbsp_svc_u32(args[0], 1), reinterpret_cast<uintptr_t>(data.b.ptr),
                      static_cast<uint32_t>(data.b.size), 0};
  const int r = read ? tzbsp_i2c_read(bus, &c.config, &x) : tzbsp_i2c_write(bus, &c.config, &x);
  if (r != 0) return TZBSP_SVC_FAILED;
  if (read) {
    data.b.size = x.transferred;
  } else {
    // The count is the driver's own and includes offset bytes: two data bytes sent with a one-byte
    // offset report 3.
    put_u64(args[3], x.transferred);
  }
  return 0;
}

int32_t i2c_bus_invoke(void* ctx, uint32_t op, tzbsp_app_arg* args, uint32_t counts) {
  auto* obj = static_cast<tzbsp_i2c_bus_obj*>(ctx);
  op &= kOpMask;
  if (lifetime_op(op)) {
    return tzbsp_svc_counted_op(reinterpret_cast<tzbsp_svc_counted*>(obj), op, i2c_bus_destroy);
  }
  // Bounding op here is what lets the default case of the switch below stand for operation 5
  // alone.
  if (obj == nullptr || op > 5) return TZBSP_SVC_UNSUPPORTED;
  if (op == 2 || op == 3) return i2c_transfer(obj, op, args, counts);
  if (counts != tzbsp_counts(1, 0, 0, 0) || !buf_is(args, 0, 4)) return TZBSP_SVC_UNSUPPORTED;
  const uint32_t bus = tzbsp_svc_u32(args[0], 0);
  if (bus >= TZBSP_KMOD_I2C_BUSES) return TZBSP_SVC_FAILED;
  switch (op) {
    case 0:
      if (obj->open[bus] == 0 && g_i2c_lock[bus] != obj) return TZBSP_SVC_FAILED;
      if (tzbsp_i2c_close(bus) != 0) return TZBSP_SVC_FAILED;
      // Cleared only once the driver has closed the bus; after a failure the flag stays, and
      // i2c_bus_destroy tries again.
      obj->open[bus] = 0;
      return 0;
    case 1:
      if (tzbsp_i2c_open(bus) != 0) return TZBSP_SVC_FAILED;
      obj->open[bus] = 1;
      return 0;
    case 4:
      // The holder is refused too, so a lock is never taken twice and one unlock gives it back.
      if (g_i2c_lock[bus] != nullptr) return TZBSP_SVC_FAILED;
      if (tzbsp_app_kwp_gpio_lock(bus, kLockTake) != 0) return TZBSP_SVC_FAILED;
      g_i2c_lock[bus] = obj;
      return 0;
    default:  // 5
      if (g_i2c_lock[bus] != obj) return TZBSP_SVC_FAILED;
      // When giving back fails the entry stays: the holder can try again and other objects remain
      // shut out.
      if (tzbsp_app_kwp_gpio_lock(bus, kLockGive) != 0) return TZBSP_SVC_FAILED;
      g_i2c_lock[bus] = nullptr;
      return 0;
  }
}

// Shared by both bus objects. Rec must have a refs member, and F must be the invoke function that
// expects a Rec as its context, since nothing checks the pairing later.
template <typename Rec, tzbsp_app_invoke_fn F>
int32_t bus_ctor(tzbsp_app_obj* out) {
  auto* rec = static_cast<Rec*>(tzbsp_malloc(sizeof(Rec)));
  if (rec == nullptr) {
    *out = {nullptr, nullptr};
    return TZBSP_SVC_FAILED;
  }
  // Zeroing leaves every open flag clear, so releasing an unused object closes nothing.
  memset(rec, 0, sizeof(Rec));
  // This first reference belongs to whoever receives out; one release without a further retain
  // ends the object.
  rec->refs = 1;
  *out = {F, rec};
  return 0;
}

// ---- GPIO object (0x2D) ----

// The longest configuration name an app may pass, without its terminator.
constexpr uint64_t kMaxGpioName = 63;

int32_t driver_result(int r) { return r == 0 ? 0 : TZBSP_SVC_FAILED; }

// Operation 0: claims a named configuration. The app's name need not be
// terminated: it is copied with a terminator of its own.
int32_t gpio_claim(tzbsp_app_arg* args) {
  const tzbsp_app_arg& name = args[0];
  tzbsp_app_arg& out = args[1];
  if (name.b.ptr == nullptr || out.b.ptr == nullptr) return TZBSP_SVC_FAILED;
  if (out.b.size != 4) return TZBSP_SVC_UNSUPPORTED;
  const char* p = static_cast<const char*>(name.b.ptr);
  uint64_t n = 0;
  while (n < name.b.size && p[n] != '\0') ++n;
  // 63 characters still fit, with the terminator in copy[63]; 64 are refused before anything is
  // copied.
  if (n > kMaxGpioName) return TZBSP_SVC_FAILED;
  char copy[kMaxGpioName + 1];
  memcpy(copy, p, static_cast<size_t>(n));
  copy[n] = '\0';
  uint32_t id = 0;
  const int r = tzbsp_tlmm_get_gpio_id(copy, &id);
  // Written on failure too, which is why id starts at 0 rather than uninitialised.
  tzbsp_svc_put_u32(out, id);
  return driver_result(r);
}

}  // namespace

extern "C" {

int32_t tzbsp_kmod_gpio_invoke(void*, uint32_t op, tzbsp_app_arg* args, uint32_t counts) {
  op &= kOpMask;
  // There is no record behind this object, so retain and release have nothing to count.
  if (lifetime_op(op)) return 0;
  if (op == 0 || op == 4) {
    if (counts != tzbsp_counts(1, 1, 0, 0)) return TZBSP_SVC_UNSUPPORTED;
    if (op == 0) return gpio_claim(args);
    if (!buf_is(args, 0, 4) || !buf_is(args, 1, 4)) return TZBSP_SVC_UNSUPPORTED;
    uint32_t level = 0;
    const int r = tzbsp_tlmm_get_gpio_id_in(tzbsp_svc_u32(args[0], 0), &level);
    // Anything but 1 reads as 0, and the output is written even when the driver call fails.
    tzbsp_svc_put_u32(args[1], level == 1 ? 1 : 0);
    return driver_result(r);
  }
  // Exact input size by operation: 4 bytes for the id alone, 8 for the id and one word, 16 for the
  // id and three settings. Operations 0 and 4 have returned above, so their entries only keep the
  // indices aligned.
  static const uint64_t kSizes[] = {0, 4, 16, 8, 0, 8};
  // op is bounded before it indexes kSizes.
  if (op > 5 || counts != tzbsp_counts(1, 0, 0, 0) || !buf_is(args, 0, kSizes[op])) {
    return TZBSP_SVC_UNSUPPORTED;
  }
  const uint32_t id = tzbsp_svc_u32(args[0], 0);
  switch (op) {
    case 1:
      return driver_result(tzbsp_tlmm_release_gpio_id(id));
    case 2: {
      // The pin controller packs the settings into register fields without
      // checking them, so an out-of-range value would spill into the
      // neighbouring fields: such a request is refused before the pin is
      // touched.
      const uint32_t dir = tzbsp_svc_u32(args[0], 1), pull = tzbsp_svc_u32(args[0], 2),
                     drive = tzbsp_svc_u32(args[0], 3);
      // The limits are those of one, two and three bits: a drive of 7 passes, 8 would need a
      // fourth bit.
      if (dir > 1 || pull > 3 || drive > 7) return TZBSP_SVC_FAILED;
      const tzbsp_tlmm_settings s = {dir, pull, drive};
      return driver_result(tzbsp_tlmm_config_gpio_id(id, &s));
    }
    case 3:
      return driver_result(tzbsp_tlmm_select_gpio_id_out(id, tzbsp_svc_u32(args[0], 1) != 0));
    default:  // 5: the configured function when nonzero, else plain GPIO
      // The driver's argument runs the other way round from the app's word: 3 is passed as 0, and
      // 0 as 1.
      return driver_result(
          tzbsp_tlmm_select_gpio_id_mode(id, tzbsp_svc_u32(args[0], 1) != 0 ? 0 : 1, nullptr));
  }
}

int32_t tzbsp_kmod_spi_bus_ctor(uint32_t, const tzbsp_app_obj*, tzbsp_app_obj* out) {
  return bus_ctor<tzbsp_spi_bus_obj, spi_bus_invoke>(out);
}
int32_t tzbsp_kmod_i2c_bus_ctor(uint32_t, const tzbsp_app_obj*, tzbsp_app_obj* out) {
  return bus_ctor<tzbsp_i2c_bus_obj, i2c_bus_invoke>(out);
}

const tzbsp_spi_bus_obj* tzbsp_kmod_spi_owner(uint32_t device) {
  return device < TZBSP_KMOD_SPI_DEVICES ? g_spi_owner[device] : nullptr;
}
const tzbsp_i2c_bus_obj* tzbsp_kmod_i2c_lock_holder(uint32_t bus) {
  return bus < TZBSP_KMOD_I2C_BUSES ? g_i2c_lock[bus] : nullptr;
}

// Only the tables are cleared: no device is closed, no bus lock is given back, and records still
// alive keep their open flags.
void tzbsp_kmod_periph_reset(void) {
  memset(g_spi_owner, 0, sizeof(g_spi_owner));
  memset(g_i2c_lock, 0, sizeof(g_i2c_lock));
  tzbsp_se_reset();
}

}  // extern "C"
