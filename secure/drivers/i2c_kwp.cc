#include "secure/drivers/i2c_kwp.h"

#include <string.h>

#include "secure/drivers/tlmm.h"
#include "secure/kernel/clk.h"
#include "secure/kernel/devcfg.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/interrupt.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/log.h"
#include "secure/monitor/mon_lib.h"

namespace {

// Core registers (offsets in the core's block).
constexpr uint64_t kConfig = 0x000;
constexpr uint64_t kState = 0x004;
constexpr uint64_t kIoModes = 0x008;
constexpr uint64_t kSwReset = 0x00c;
constexpr uint64_t kOpFlags = 0x018;
constexpr uint64_t kErrFlags = 0x01c;
constexpr uint64_t kOutCount = 0x100;
constexpr uint64_t kOutFifo = 0x110;
constexpr uint64_t kWriteCount = 0x150;
constexpr uint64_t kInCount = 0x200;
constexpr uint64_t kReadCount = 0x208;
constexpr uint64_t kInWords = 0x214;
constexpr uint64_t kInFifo = 0x218;
// I2C master registers.
constexpr uint64_t kMaster = 0x400;
constexpr uint64_t kClockCtl = 0x000;
constexpr uint64_t kStatus = 0x004;
constexpr uint64_t kMasterInit = 0x008;
constexpr uint64_t kBusClear = 0x00c;

constexpr uint32_t kStateRun = 1, kStatePause = 3, kStateReset = 2, kStateValid = 4;
constexpr uint32_t kOpMask = 0x300, kErrMask = 0xbc, kStatusErrMask = 0x038000fc;
constexpr uint32_t kBusActive = 0x100;
constexpr uint32_t kFifoWords = 16;
constexpr uint32_t kMaxChunk = 255;
constexpr uint32_t kDevices = TZBSP_I2C_SLOTS;

constexpr uint32_t kFlagProps = 1u << 0, kFlagEvent = 1u << 1, kFlagListed = 1u << 2,
                   kFlagBusy = 1u << 3, kFlagLock = 1u << 5;

struct i2c_props {
  uint32_t bus_index, irq, base, blsp, rg, input_khz, sw_interrupts;
  const char* sda;
  const char* scl;
  const char* app_clk;
  const char* hclk;
};

// Produces the tag stream of a sequence one byte at a time.
struct tag_gen {
  enum Phase { kStart, kAddr, kTag, kCount, kData, kPad, kDone };
  const i2c_sequence* seq;
  uint32_t t, remaining, chunk, chunk_left, ci, co, emitted;
  Phase phase;

  void begin(const i2c_sequence* s) {
    *this = {};
    seq = s;
    phase = s->count == 0 ? kPad : kStart;
  }
  void next_transfer() {
    ++t;
    phase = t < seq->count ? kStart : kPad;
  }
  void after_chunk() {
    remaining -= chunk;
    if (remaining > 0) {
      phase = kTag;
    } else {
      next_transfer();
    }
  }
  uint8_t data_byte() {
    const i2c_transfer& tr = seq->transfers[t];
    while (tr.chunks[ci].length == co) {
      ++ci;
      co = 0;
    }
    return tr.chunks[ci].buffer[co++];
  }
  bool next(uint8_t* b) {
    for (;;) {
      if (phase == kDone) return false;
      const i2c_transfer& tr = seq->transfers[phase == kPad ? 0 : t];
      const bool write = tr.direction == I2C_DIR_WRITE;
      switch (phase) {
        case kStart:
          remaining = tr.total;
          ci = co = 0;
          *b = write && tr.total == 0 ? 0x8a : 0x81;
          phase = kAddr;
          break;
        case kAddr:
          *b = static_cast<uint8_t>((tr.slave_address << 1) | (write ? 0 : 1));
          if (remaining == 0) {
            next_transfer();
          } else {
            phase = kTag;
          }
          break;
        case kTag:
          if (write) {
            chunk = remaining < kMaxChunk ? remaining : kMaxChunk;
            *b = (remaining > chunk || (tr.flags & 3) != 0) ? 0x82 : 0x83;
          } else {
            // 257 bytes go as 254 + 3, so that no last read is 2 bytes.
            chunk = remaining == 257 ? 254 : (remaining < kMaxChunk ? remaining : kMaxChunk);
            *b = remaining > kMaxChunk ? 0x85 : 0x87;
          }
          phase = kCount;
          break;
        case kCount:
          *b = static_cast<uint8_t>(chunk);
          chunk_left = chunk;
          if (write) {
            phase = kData;
          } else {
            after_chunk();
          }
          break;
        case kData:
          *b = data_byte();
          if (--chunk_left == 0) after_chunk();
          break;
        case kPad:
          if (emitted % 4 == 0) {
            phase = kDone;
            continue;
          }
          *b = 0x96;
          break;
        case kDone:
          return false;
      }
      ++emitted;
      return true;
    }
  }
};

// Stores the input stream's data bytes into the read transfers' chunks.
struct in_parser {
  enum Phase { kTag, kCount, kData, kDone };
  const i2c_sequence* seq;
  uint32_t t, got, count_left, ci, co, total_read;
  Phase phase;

  void seek(uint32_t from) {
    for (t = from; t < seq->count; ++t) {
      const i2c_transfer& tr = seq->transfers[t];
      if (tr.direction == I2C_DIR_READ && tr.total > 0) {
        got = ci = co = 0;
        phase = kTag;
        return;
      }
    }
    phase = kDone;
  }
  void begin(const i2c_sequence* s) {
    *this = {};
    seq = s;
    seek(0);
  }
  void store(uint8_t b) {
    const i2c_transfer& tr = seq->transfers[t];
    if (got >= tr.total) return;
    while (tr.chunks[ci].length == co) {
      ++ci;
      co = 0;
    }
    tr.chunks[ci].buffer[co++] = b;
    ++got;
    ++total_read;
  }
  void feed(uint8_t b) {
    switch (phase) {
      case kTag:
        phase = kCount;
        break;
      case kCount:
        if (b == 0) {
          seek(t + 1);
        } else {
          count_left = b;
          phase = kData;
        }
        break;
      case kData:
        store(b);
        if (--count_left == 0) {
          if (got >= seq->transfers[t].total) {
            seek(t + 1);
          } else {
            phase = kTag;
          }
        }
        break;
      case kDone:
        break;
    }
  }
};

struct snapshot {
  uint32_t op, err, status;
};

}  // namespace

struct i2c_device {
  uint32_t id;
  uint32_t flags;
  uint32_t used;
  i2c_props props;
  uint64_t base;
  uint64_t master;
  tzbsp_clk* app_clk;
  tzbsp_clk* hclk;
  uint32_t sda_id, scl_id;
  uint32_t power;
  uint32_t irq_taken;
  i2c_bus_settings settings;
  tag_gen out;
  in_parser in;
  snapshot ring[16];
  uint32_t ring_next;
  i2c_result result;
};

namespace {

i2c_device g_devices[kDevices];

struct slot {
  i2c_device* dev;
  uint32_t flags;  // bit 2: open
  uint32_t id;
};
constexpr uint32_t kSlotOpen = 1u << 2;
constexpr uint32_t kSlotIds[TZBSP_I2C_SLOTS] = {0x02000021, 0x02000022, 0x02000023, 0x02000024,
                                                0x02000025, 0x02000064, 0x020000c6, 0x020000c7,
                                                0x020000c8, 0x020000c9, 0x020000ca, 0x020000cb};
slot g_slots[TZBSP_I2C_SLOTS];

uint32_t rd(const i2c_device* d, uint64_t reg) { return hwio_read32(d->base + reg); }
void wr(const i2c_device* d, uint64_t reg, uint32_t v) { hwio_write32(d->base + reg, v); }
uint32_t mrd(const i2c_device* d, uint64_t reg) { return hwio_read32(d->master + reg); }
void mwr(const i2c_device* d, uint64_t reg, uint32_t v) { hwio_write32(d->master + reg, v); }

bool wait_valid(const i2c_device* d) {
  for (uint32_t waited = 0;; waited += 5) {
    if (rd(d, kState) & kStateValid) return true;
    if (waited >= 100) return false;
    tzbsp_busywait(5);
  }
}

uint32_t set_state(const i2c_device* d, uint32_t state) {
  if (!wait_valid(d)) return I2C_ERR_STATE_TIMEOUT;
  wr(d, kState, state);
  return wait_valid(d) ? 0 : I2C_ERR_STATE_TIMEOUT;
}

uint32_t reset_core(const i2c_device* d) {
  wr(d, kSwReset, 1);
  if (!wait_valid(d)) return I2C_ERR_STATE_TIMEOUT;
  wr(d, kConfig, 0x207);
  mwr(d, kMasterInit, 1);
  return 0;
}

int prop_u32(const tzbsp_devcfg_handle* h, const char* name, uint32_t* out) {
  tzbsp_devcfg_prop p;
  if (tzbsp_devcfg_get_prop(h, name, 0, &p) != 0 || p.type != TZBSP_DEVCFG_U32) return -1;
  *out = static_cast<uint32_t>(p.value);
  return 0;
}
int prop_str(const tzbsp_devcfg_handle* h, const char* name, const char** out) {
  tzbsp_devcfg_prop p;
  if (tzbsp_devcfg_get_prop(h, name, 0, &p) != 0 || p.type != TZBSP_DEVCFG_REPORT_STRING) return -1;
  *out = reinterpret_cast<const char*>(static_cast<uintptr_t>(p.value));
  return 0;
}

uint32_t read_props(i2c_device* d) {
  tzbsp_devcfg_handle h;
  if (tzbsp_devcfg_get_handle_by_id(d->id, &h) != 0) return 0xe0000002;
  i2c_props& p = d->props;
  if (prop_str(&h, "I2CKWP_GPIO_SDA", &p.sda) || prop_str(&h, "I2CKWP_GPIO_SCL", &p.scl) ||
      prop_u32(&h, "CHIP_BUS_INDEX", &p.bus_index) || prop_u32(&h, "CHIP_IRQ_NUM", &p.irq) ||
      prop_u32(&h, "CHIP_KWP_BASE_ADDR", &p.base) || prop_u32(&h, "CHIP_BLSP_NUM", &p.blsp) ||
      prop_u32(&h, "CHIP_KWP_RG_NUM", &p.rg) ||
      prop_u32(&h, "CHIP_APPS_CLK_FREQ_KHZ", &p.input_khz) ||
      prop_str(&h, "CHIP_APP_CLK_NAME", &p.app_clk) || prop_str(&h, "CHIP_HCLK_NAME", &p.hclk) ||
      prop_u32(&h, "SW_ENABLE_INTERRUPTS", &p.sw_interrupts))
    return 0xe0000003;
  if (tzbsp_clk_lookup(p.app_clk, &d->app_clk) != 0) return 0xe0000006;
  if (tzbsp_clk_lookup(p.hclk, &d->hclk) != 0) return 0xe0000007;
  d->flags |= kFlagProps;
  return 0;
}

void record(i2c_device* d, uint32_t op, uint32_t err, uint32_t status) {
  d->ring[d->ring_next++ % 16] = {op, err, status};
}

uint32_t tag_bytes(uint32_t n) { return 2 * ((n + kMaxChunk - 1) / kMaxChunk); }

uint32_t run(i2c_device* d, const i2c_sequence* seq, const i2c_bus_settings* settings,
             i2c_result* result) {
  if (d == nullptr) return I2C_ERR_NULL_HANDLE;
  if (seq == nullptr || (seq->count > 0 && seq->transfers == nullptr)) return I2C_ERR_NULL_SEQUENCE;
  if (result == nullptr) return I2C_ERR_NULL_RESULT;
  *result = {};
  if (d->power != 2) return result->status = I2C_ERR_NOT_POWERED;
  if (settings != nullptr) d->settings = *settings;

  uint64_t out_bytes = 0, in_bytes = 0;
  for (uint32_t i = 0; i < seq->count; ++i) {
    const i2c_transfer& tr = seq->transfers[i];
    if (tr.total > 0 && tr.chunks == nullptr) return result->status = I2C_ERR_NULL_SEQUENCE;
    // The chunk list must hold the stated length.
    uint64_t sum = 0;
    for (uint32_t c = 0; sum < tr.total; ++c) {
      if (tr.chunks[c].length > 0 && tr.chunks[c].buffer == nullptr)
        return result->status = I2C_ERR_NULL_SEQUENCE;
      sum += tr.chunks[c].length;
    }
    if (tr.direction == I2C_DIR_WRITE) {
      out_bytes += 2 + uint64_t{tr.total} + tag_bytes(tr.total);
    } else {
      out_bytes += 2 + tag_bytes(tr.total);
      in_bytes += uint64_t{tr.total} + tag_bytes(tr.total);
    }
  }
  const uint64_t timeout_us = (out_bytes + in_bytes) * d->settings.byte_timeout_us;

  uint32_t status = reset_core(d);
  if (status != 0) return result->status = status;
  if (mrd(d, kStatus) & kBusActive) {
    mwr(d, kBusClear, 1);
    tzbsp_busywait(d->settings.byte_timeout_us);
    if (mrd(d, kStatus) & kBusActive) return result->status = I2C_ERR_BUS_BUSY;
  }
  const uint64_t out_words = (out_bytes + 3) / 4, in_words = (in_bytes + 3) / 4;
  if (out_words >= 65536) return result->status = I2C_ERR_OUTPUT_TOO_LONG;
  if (in_words >= 65536) return result->status = I2C_ERR_INPUT_TOO_LONG;
  const bool out_block = out_words > kFifoWords, in_block = in_words > kFifoWords;
  wr(d, kIoModes, (out_block ? 1u << 10 : 0) | (in_block ? 1u << 12 : 0) | (3u << 14));
  wr(d, out_block ? kOutCount : kWriteCount, static_cast<uint32_t>(out_words));
  wr(d, in_block ? kInCount : kReadCount, static_cast<uint32_t>(in_words));
  const uint32_t clock = i2c_clock_control(d->props.input_khz, d->settings.bus_freq_khz, &status);
  if (status != 0) return result->status = status;
  mwr(d, kClockCtl, clock);

  d->flags |= kFlagBusy;
  d->out.begin(seq);
  d->in.begin(seq);
  status = set_state(d, kStateRun);
  for (uint64_t waited = 0; status == 0; waited += 5) {
    for (uint32_t w = 0; w < kFifoWords; ++w) {
      uint32_t word = 0;
      int got = 0;
      uint8_t b = 0;
      while (got < 4 && d->out.next(&b)) word |= uint32_t{b} << (8 * got++);
      if (got == 0) break;
      wr(d, kOutFifo, word);
    }
    for (uint32_t n = rd(d, kInWords) & 0x1ff; n > 0; --n) {
      const uint32_t word = rd(d, kInFifo);
      for (int i = 0; i < 4; ++i) d->in.feed(static_cast<uint8_t>(word >> (8 * i)));
    }
    const uint32_t op = rd(d, kOpFlags) & kOpMask;
    const uint32_t err = rd(d, kErrFlags) & kErrMask;
    const uint32_t st = mrd(d, kStatus) & kStatusErrMask;
    if (op | err | st) {
      record(d, op, err, st);
      if (op) wr(d, kOpFlags, op);
      if (err) wr(d, kErrFlags, err);
    }
    if (err) {
      status = I2C_ERR_CORE_FLAGS | err;
    } else if (st) {
      status = I2C_ERR_BUS_STATUS | (st & 0x0ffffffc);
    } else if (d->out.phase == tag_gen::kDone && d->in.phase == in_parser::kDone) {
      break;
    } else if (waited >= timeout_us) {
      set_state(d, kStatePause);
      (void)rd(d, 0x104);
      (void)rd(d, 0x20c);
      reset_core(d);
      status = I2C_ERR_TIMEOUT;
    } else {
      tzbsp_busywait(5);
    }
  }
  for (uint32_t waited = 0; mrd(d, kStatus) & kBusActive; waited += 5) {
    if (waited >= d->settings.byte_timeout_us) {
      if (status == 0) status = I2C_ERR_BUS_STILL_ACTIVE;
      break;
    }
    tzbsp_busywait(5);
  }
  // Bytes written: whole write transfers whose data left the generator.
  uint32_t written = 0;
  for (uint32_t i = 0; i < seq->count; ++i) {
    const i2c_transfer& tr = seq->transfers[i];
    if (tr.direction != I2C_DIR_WRITE) continue;
    if (status == 0 || i < d->out.t) written += tr.total;
  }
  result->written = written;
  result->read = d->in.total_read;
  result->status = status;
  wr(d, kState, kStateReset);
  d->flags &= ~kFlagBusy;
  d->result = *result;
  return status;
}

void log_event(uint32_t event, uint64_t value) {
  g_tzbsp_i2c_last_event = event;
  tzbsp_log(3, "(%x %lx)", uint64_t{event}, value);
}

}  // namespace

extern "C" {

uint32_t g_tzbsp_i2c_last_event;

void tzbsp_i2c_reset(void) {
  memset(g_devices, 0, sizeof(g_devices));
  memset(g_slots, 0, sizeof(g_slots));
  g_tzbsp_i2c_last_event = 0;
}

// The device layer's I2C record: the I2C driver attaches its devices by id
// itself, so this answers 0 and hands out no handle.
int tzbsp_i2c_dal_attach(const void* context, uint32_t id, uintptr_t* out) {
  (void)context;
  (void)id;
  if (out) *out = 0;
  return 0;
}

uint32_t i2c_clock_control(uint32_t input_khz, uint32_t bus_khz, uint32_t* status) {
  *status = 0;
  if (bus_khz == 0) {
    *status = I2C_ERR_FREQ_ZERO;
    return 0;
  }
  const uint32_t divider = input_khz / (2 * bus_khz);
  if (divider < 6) {
    *status = I2C_ERR_DIVIDER;
    return 0;
  }
  return (divider - 3) | 0x5000000;
}

size_t i2c_tag_stream(const i2c_sequence* seq, uint8_t* out, size_t size) {
  tag_gen g;
  g.begin(seq);
  size_t n = 0;
  uint8_t b = 0;
  while (g.next(&b)) {
    if (n < size) out[n] = b;
    ++n;
  }
  return n;
}

uint32_t i2c_detach(i2c_device* d) {
  if (d == nullptr) return I2C_ERR_NULL_HANDLE;
  if (d->app_clk) tzbsp_clk_disable(d->app_clk);
  if (d->hclk) tzbsp_clk_disable(d->hclk);
  *d = {};
  return 0;
}

uint32_t i2c_attach(uint32_t devcfg_id, i2c_device** out) {
  if (out == nullptr) return I2C_ERR_NULL_HANDLE;
  *out = nullptr;
  i2c_device* free_dev = nullptr;
  for (i2c_device& d : g_devices) {
    if (d.used && d.id == devcfg_id) {
      *out = &d;
      return 0;
    }
    if (!d.used && free_dev == nullptr) free_dev = &d;
  }
  if (free_dev == nullptr) return 0xf0000005;
  i2c_device* d = free_dev;
  *d = {};
  d->id = devcfg_id;
  uint32_t status = read_props(d);
  bool hclk_on = false, clk_on = false;
  if (status == 0) {
    hclk_on = tzbsp_clk_enable(d->hclk) == 0;
    clk_on = hclk_on && tzbsp_clk_enable(d->app_clk) == 0;
    if (!clk_on) status = 0xe000000c;
  }
  const tzbsp_tlmm_settings pins = {1, 3, 0};
  if (status == 0 && tzbsp_tlmm_get_gpio_id(d->props.sda, &d->sda_id) != 0) status = 0xe0000014;
  if (status == 0 && tzbsp_tlmm_get_gpio_id(d->props.scl, &d->scl_id) != 0) status = 0xe0000015;
  if (status == 0 && tzbsp_tlmm_config_gpio_id(d->sda_id, &pins) != 0) status = 0xe0000010;
  if (status == 0 && tzbsp_tlmm_config_gpio_id(d->scl_id, &pins) != 0) status = 0xe0000011;
  if (status != 0) {
    // Undone as a detach would: clocks off, the pins this attach claimed
    // back to the inactive configuration (their claims stay), record freed.
    if (clk_on) tzbsp_clk_disable(d->app_clk);
    if (hclk_on) tzbsp_clk_disable(d->hclk);
    if (d->sda_id != 0 && tzbsp_tlmm_deconfig_gpio_id(d->sda_id) != 0) status = 0xe0000012;
    if (d->scl_id != 0 && tzbsp_tlmm_deconfig_gpio_id(d->scl_id) != 0) status = 0xe0000013;
    *d = {};
    return status;
  }
  // The completion event and the device lock are empty in this kernel:
  // completion is found by polling.
  if (d->props.sw_interrupts == 1) d->flags |= kFlagEvent;
  d->flags |= kFlagLock;
  d->base = d->props.base;
  d->master = d->props.base + kMaster;
  d->power = 0;
  d->settings = {100, 200};
  d->flags |= kFlagListed;
  d->used = 1;
  *out = d;
  return 0;
}

uint32_t i2c_power(i2c_device* d, uint32_t state) {
  if (d == nullptr) return I2C_ERR_NULL_HANDLE;
  if (state > 2) return I2C_ERR_BAD_POWER;
  const bool irq = d->props.sw_interrupts == 1 && d->props.irq != 0;
  // The interrupt has no handler: this CPU's interrupts stay masked from its
  // registration until it is masked at the controller, and the other way
  // round on power-off.
  if (state == 2 && irq && !d->irq_taken) {
    const uint32_t saved = tzbsp_int_save_disable();
    const bool taken =
        tzbsp_register_isr(d->props.irq, "I2C Device", nullptr, nullptr, 0x40004000, true) == 0;
    if (taken) tzbsp_int_mask(d->props.irq);
    tzbsp_int_restore(saved);
    if (!taken) return 0xe0000008;
    d->irq_taken = 1;
  } else if (state < 2 && d->irq_taken) {
    const uint32_t saved = tzbsp_int_save_disable();
    tzbsp_int_unmask(d->props.irq);
    const bool removed = tzbsp_unregister_isr(d->props.irq, 0x50000000) == 0;
    tzbsp_int_restore(saved);
    if (!removed) return 0xe0000009;
    d->irq_taken = 0;
  }
  d->power = state;
  return 0;
}

uint32_t i2c_get_power(const i2c_device* d) { return d == nullptr ? 0 : d->power; }

uint32_t i2c_read(i2c_device* d, const i2c_sequence* seq, const i2c_bus_settings* settings,
                  i2c_result* result) {
  return run(d, seq, settings, result);
}
uint32_t i2c_write(i2c_device* d, const i2c_sequence* seq, const i2c_bus_settings* settings,
                   i2c_result* result) {
  return run(d, seq, settings, result);
}

int tzbsp_i2c_open(uint32_t s) {
  if (s >= TZBSP_I2C_SLOTS) {
    log_event(0xc00003b, s);
    return -1;
  }
  slot& sl = g_slots[s];
  if (sl.flags & kSlotOpen) {
    log_event(0xc00003c, s);
    return -1;
  }
  sl.flags |= kSlotOpen;
  sl.id = kSlotIds[s];
  uint32_t rc = sl.dev ? 0 : i2c_attach(sl.id, &sl.dev);
  if (rc == 0) rc = i2c_power(sl.dev, 2);
  if (rc != 0) {
    sl.flags &= ~kSlotOpen;
    log_event(0xc000045, rc);
    return -1;
  }
  return 0;
}

int tzbsp_i2c_close(uint32_t s) {
  if (s >= TZBSP_I2C_SLOTS) {
    log_event(0xc000043, s);
    return -1;
  }
  slot& sl = g_slots[s];
  if (!(sl.flags & kSlotOpen)) {
    log_event(0xc000044, s);
    return -1;
  }
  const uint32_t rc = i2c_power(sl.dev, 0);
  if (rc != 0) {
    log_event(0xc000048, rc);
    return -1;
  }
  sl.flags &= ~kSlotOpen;
  return 0;
}

namespace {

// Runs one app read or write: the offset bytes (when configured) go first.
int app_transfer(uint32_t s, const tzbsp_i2c_config* config, tzbsp_i2c_xfer* xfer, bool write) {
  const uint32_t bad = write ? 0xc000041 : 0xc00003f;
  const uint32_t closed = write ? 0xc000042 : 0xc000040;
  const uint32_t failed = write ? 0xc000047 : 0xc000046;
  if (s >= TZBSP_I2C_SLOTS || config == nullptr || config->slave == nullptr || xfer == nullptr ||
      (xfer->length > 0 && xfer->buffer == 0)) {
    log_event(bad, s);
    return -1;
  }
  slot& sl = g_slots[s];
  if (!(sl.flags & kSlotOpen)) {
    log_event(closed, s);
    return -1;
  }
  const tzbsp_i2c_slave_config& sc = *config->slave;
  i2c_bus_settings settings = {config->bus_freq_khz ? *config->bus_freq_khz : 400u,
                               sc.byte_timeout_us ? sc.byte_timeout_us : 2500u};
  uint8_t offset[2];
  uint32_t offset_len = 0;
  if (sc.offset_width == 1) {
    offset[0] = static_cast<uint8_t>(xfer->offset >> 8);
    offset[1] = static_cast<uint8_t>(xfer->offset);
    offset_len = 2;
  } else if (sc.offset_width == 2) {
    offset[0] = static_cast<uint8_t>(xfer->offset);
    offset_len = 1;
  }
  uint8_t* buffer = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(xfer->buffer));
  i2c_chunk chunks[2] = {{offset, offset_len}, {buffer, xfer->length}};
  i2c_transfer tr[2];
  i2c_sequence seq = {tr, 1};
  if (write) {
    tr[0] = {offset_len ? chunks : chunks + 1, offset_len + xfer->length, sc.address, I2C_DIR_WRITE,
             0};
  } else if (offset_len == 0) {
    tr[0] = {chunks + 1, xfer->length, sc.address, I2C_DIR_READ, 0};
  } else {
    const bool joined = sc.read_mode <= 1;
    tr[0] = {chunks, offset_len, sc.address, I2C_DIR_WRITE, joined ? 1u : 0u};
    tr[1] = {chunks + 1, xfer->length, sc.address, I2C_DIR_READ, joined ? 3u : 0u};
    seq.count = 2;
  }
  i2c_result result;
  const uint32_t rc = run(sl.dev, &seq, &settings, &result);
  if (rc != 0) {
    log_event(failed, rc);
    return -1;
  }
  xfer->transferred = write ? result.written : result.read;
  return 0;
}

}  // namespace

int tzbsp_i2c_read(uint32_t s, const tzbsp_i2c_config* config, tzbsp_i2c_xfer* xfer) {
  return app_transfer(s, config, xfer, false);
}
int tzbsp_i2c_write(uint32_t s, const tzbsp_i2c_config* config, tzbsp_i2c_xfer* xfer) {
  return app_transfer(s, config, xfer, true);
}

}  // extern "C"
