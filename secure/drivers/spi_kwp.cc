#include "secure/drivers/spi_kwp.h"

#include <string.h>

#include "secure/access/icb_uarb.h"
#include "secure/drivers/bam.h"
#include "secure/drivers/tlmm.h"
#include "secure/kernel/clk.h"
#include "secure/kernel/devcfg.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/log.h"
#include "secure/monitor/mmu.h"
#include "secure/monitor/mon_lib.h"

namespace {

constexpr uint64_t kConfig = 0x000, kState = 0x004, kIoModes = 0x008, kSwReset = 0x00c,
                   kModeControl = 0x028, kOutCount = 0x100, kInCount = 0x200, kSpiConfig = 0x300,
                   kSpiIoControl = 0x304, kDeassertWait = 0x310;
constexpr uint32_t kStateValid = 4, kStateClear = 2;

bool wait_valid(uint64_t base) {
  for (uint32_t waited = 0;; waited += 5) {
    if (hwio_read32(base + kState) & kStateValid) return true;
    if (waited >= 100) return false;
    tzbsp_busywait(5);
  }
}

}  // namespace

extern "C" {

uint32_t g_tzbsp_spi_last_event;

void tzbsp_spi_fill_config(const tzbsp_spi_config* client, spi_config* out) {
  out->max_freq_hz = client->max_freq_hz;
  out->min_freq_hz = 0;
  out->clk_idle_high = client->clk_polarity != 0;
  out->input_first = client->shift_mode == 0;
  out->cs_active_high = client->cs_polarity == 1;
  out->cs_keep = client->cs_mode == 1;
  out->clk_always_on = client->clk_always_on == 1;
  out->bits_per_word = client->bits_per_word;
  out->hs_mode = client->hs_mode == 1;
  out->loopback = client->loopback == 1;
  out->cs_index = client->cs_index;
  if (client->cs_index >= 4) {
    g_tzbsp_spi_last_event = 0xa00000f;
    tzbsp_log(3, "(%x %lx)", uint64_t{0xa00000f}, uint64_t{client->cs_index});
    out->cs_index = 0;
  }
  out->deassert_time_ns = client->deassert_time_ns;
}

spi_transfer_regs spi_transfer_params(uint32_t bits_per_word, uint32_t read_len,
                                      uint32_t write_len) {
  spi_transfer_regs r = {};
  uint32_t shift = 0;
  if (bits_per_word <= 8) {
    r.bytes_per_word = 1;
  } else if (bits_per_word <= 16) {
    r.bytes_per_word = 2;
    shift = 1;
  } else {
    r.bytes_per_word = 4;
    shift = 2;
  }
  r.write_words = write_len >> shift;
  r.read_words = read_len >> shift;
  r.direction = read_len == 0 ? SPI_WRITE_ONLY : (write_len == 0 ? SPI_READ_ONLY : SPI_BOTH);
  r.config = ((bits_per_word - 1) & 0x1f) | (1u << 8);
  if (r.direction == SPI_WRITE_ONLY) r.config |= 1u << 7;  // no input
  if (r.direction == SPI_READ_ONLY) r.config |= 1u << 6;   // no output
  r.io_modes = (3u << 10) | (3u << 12) | (1u << 16);
  if (bits_per_word <= 16) r.io_modes |= (1u << 14) | (1u << 15);
  r.input_count = r.read_words != r.write_words ? r.read_words : 0;
  return r;
}

const char* spi_hal_version(void) { return "HAL_KWPE_V_2.0"; }

uint32_t spi_config_reg(const spi_config* c) {
  return (c->loopback ? 1u << 8 : 0) | (c->input_first ? 1u << 9 : 0) | (c->hs_mode ? 1u << 10 : 0);
}

uint32_t spi_io_control_reg(const spi_config* c) {
  return 1u | ((c->cs_index & 3) << 2) | (c->cs_active_high ? 1u << (4 + (c->cs_index & 3)) : 0) |
         (c->cs_keep ? 1u << 8 : 0) | (c->clk_always_on ? 1u << 9 : 0) |
         (c->clk_idle_high ? 1u << 10 : 0);
}

uint32_t spi_deassert_reg(uint32_t deassert_time_ns, uint32_t freq_hz) {
  if (deassert_time_ns == 0 || freq_hz == 0) return 0;
  const uint32_t period_ns = 1000000000u / freq_hz;
  const uint32_t cycles = deassert_time_ns / (period_ns ? period_ns : 1) + 1;
  return cycles - 1;
}

uint32_t spi_core_set_state(uint64_t base, spi_core_state state) {
  if (!wait_valid(base)) return SPI_ERR_STATE_BEFORE;
  const uint32_t current = hwio_read32(base + kState) & 3;
  if (state == SPI_STATE_RESET) {
    hwio_write32(base + kState, kStateClear);
    if (current == SPI_STATE_PAUSE) hwio_write32(base + kState, kStateClear);
  } else {
    hwio_write32(base + kState, state);
  }
  return wait_valid(base) ? 0 : SPI_ERR_STATE_AFTER;
}

uint32_t spi_core_start(uint64_t base, const spi_config* config, uint32_t freq_hz,
                        const spi_transfer_regs* regs) {
  hwio_write32(base + kSwReset, 1);
  if (!wait_valid(base)) return SPI_ERR_STATE_BEFORE;
  if (config != nullptr) {
    hwio_write32(base + kSpiConfig, spi_config_reg(config));
    hwio_write32(base + kSpiIoControl, spi_io_control_reg(config));
    hwio_write32(base + kDeassertWait, spi_deassert_reg(config->deassert_time_ns, freq_hz));
  }
  hwio_write32(base + kConfig, regs->config);
  hwio_write32(base + kIoModes, regs->io_modes);
  hwio_write32(base + kOutCount, 0);
  hwio_write32(base + kInCount, regs->input_count);
  hwio_write32(base + kModeControl, (1u << 8) | (1u << 9));
  return spi_core_set_state(base, SPI_STATE_RUN);
}

uint32_t spi_core_stop(uint64_t base) {
  const uint32_t rc = spi_core_set_state(base, SPI_STATE_PAUSE);
  if (rc != 0) return rc;
  return spi_core_set_state(base, SPI_STATE_RESET);
}

}  // extern "C"

namespace {

constexpr uint32_t kDeviceIds[TZBSP_SPI_SLOTS] = {
    0x02000048, 0x020000b9, 0x020000ba, 0x020000bb, 0x020000bc, 0x0200012a, 0x0200012b, 0x0200012c,
    0x0200012d, 0x0200012e, 0x0200012f, 0x02000130, 0x02010130, 0x02010131, 0x02010132};
constexpr uint32_t kRingBytes = 0x100;
constexpr uint32_t kPolls = 4000;

struct bam_context {
  bam_device* bam;
  bam_pipe* tx;
  bam_pipe* rx;
};

struct core_props {
  uint32_t loaded;
  uint32_t core, base, bam_enabled, bam_id, bam_base, bam_irq, tx_pipe, rx_pipe;
  tzbsp_clk* hclk;
  tzbsp_clk* app_clk;
  const char* pin_names[4];
  uint32_t pins[4];
  bam_context* ctx;
  uarb_client* bus;  // the core's bus-vote client (cores 1-12)
};

core_props g_props[TZBSP_SPI_SLOTS];
bam_context g_contexts[TZBSP_SPI_SLOTS];
// The pipes' descriptor FIFOs: statically reserved, each in one 256-byte
// line.
alignas(256) uint8_t g_rings[TZBSP_SPI_SLOTS][2][kRingBytes];

int prop_u32(const tzbsp_devcfg_handle* h, const char* name, uint32_t* out) {
  tzbsp_devcfg_prop p;
  if (tzbsp_devcfg_get_prop(h, name, 0, &p) != 0 || p.type != TZBSP_DEVCFG_U32) return -1;
  *out = static_cast<uint32_t>(p.value);
  return 0;
}
const char* prop_str(const tzbsp_devcfg_handle* h, const char* name) {
  tzbsp_devcfg_prop p;
  if (tzbsp_devcfg_get_prop(h, name, 0, &p) != 0 || p.type != TZBSP_DEVCFG_REPORT_STRING)
    return nullptr;
  return reinterpret_cast<const char*>(static_cast<uintptr_t>(p.value));
}

int load_props(uint32_t number, core_props* p) {
  tzbsp_devcfg_handle h;
  if (tzbsp_devcfg_get_handle_by_id(kDeviceIds[number - 1], &h) != 0) return -1;
  if (prop_u32(&h, "KWP_CORE_NUM", &p->core) || prop_u32(&h, "KWP_BASE_ADDR", &p->base) ||
      prop_u32(&h, "SW_ENABLE_BAM", &p->bam_enabled) || prop_u32(&h, "BAM_BLSP_ID", &p->bam_id) ||
      prop_u32(&h, "BAM_BASE_ADDR", &p->bam_base) ||
      prop_u32(&h, "BAM_INTERRUPT_ID", &p->bam_irq) ||
      prop_u32(&h, "BAM_TX_PIPE_NUM", &p->tx_pipe) || prop_u32(&h, "BAM_RX_PIPE_NUM", &p->rx_pipe))
    return -1;
  // Clocks not named, or not found, stay unset.
  if (const char* n = prop_str(&h, "CHIP_HCLK_NAME")) tzbsp_clk_lookup(n, &p->hclk);
  if (const char* n = prop_str(&h, "CHIP_APP_CLK_NAME")) tzbsp_clk_lookup(n, &p->app_clk);
  p->pin_names[0] = prop_str(&h, "gpio_spi_clk_str");
  p->pin_names[1] = prop_str(&h, "gpio_spi_mosi_str");
  p->pin_names[2] = prop_str(&h, "gpio_spi_miso_str");
  p->pin_names[3] = prop_str(&h, "gpio_spi_cs_str");
  // BLSP1's cores vote through bus master 0x27, BLSP2's through 0x29.
  if (p->core >= 1 && p->core <= 12)
    p->bus = tzbsp_icb_client_create(p->core <= 6 ? 0x27 : 0x29, 0);
  p->loaded = 1;
  return 0;
}

// Claims the core's pins for this attach; a pin not named or held by
// another owner keeps id 0, and detach gives back only the pins it holds.
void claim_pins(core_props* p) {
  const tzbsp_tlmm_settings settings = {0, 1, 3};
  for (int i = 0; i < 4; ++i) {
    p->pins[i] = 0;
    if (p->pin_names[i] == nullptr || tzbsp_tlmm_get_gpio_id(p->pin_names[i], &p->pins[i]) != 0) {
      p->pins[i] = 0;
      continue;
    }
    (void)tzbsp_tlmm_config_gpio_id(p->pins[i], &settings);
  }
}

bam_pipe* open_pipe(bam_device* bam, uint32_t num, uint32_t dir, uint8_t* ring) {
  uint64_t pa = 0;
  if (tzbsp_va_to_pa(reinterpret_cast<uint64_t>(ring), &pa) != 0) return nullptr;
  bam_pipe_config c = {};
  c.options = 0x21;
  c.dir = dir;
  c.mode = 1;
  c.desc_pa = pa;
  c.desc_va = reinterpret_cast<uint64_t>(ring);
  c.desc_size = kRingBytes;
  c.data_fifo = 1;
  return bam_pipe_init(bam, num, &c, nullptr);
}

int create_context(uint32_t number, core_props* p) {
  bam_context* ctx = &g_contexts[number - 1];
  *ctx = {};
  bam_config bc = {};
  bc.pa = p->bam_base;
  bc.va = p->bam_base;
  bc.irq = p->bam_irq;
  bc.threshold = 0x2000;
  bc.sec_ee = 0xff;
  ctx->bam = bam_init(&bc, nullptr);
  if (ctx->bam == nullptr) return -1;
  ctx->tx = open_pipe(ctx->bam, p->tx_pipe, 0, g_rings[number - 1][0]);
  ctx->rx = ctx->tx ? open_pipe(ctx->bam, p->rx_pipe, 1, g_rings[number - 1][1]) : nullptr;
  if (ctx->rx == nullptr) {
    if (ctx->tx != nullptr) bam_pipe_deinit(ctx->tx);
    bam_deinit(ctx->bam, 0);
    *ctx = {};
    return -1;
  }
  p->ctx = ctx;
  return 0;
}

// Closes the pipes, then the BAM client; 0, or 0xe000019.
uint32_t destroy_context(core_props* p) {
  bam_context* ctx = p->ctx;
  if (ctx == nullptr) return 0;
  int rc = bam_pipe_deinit(ctx->tx);
  rc |= bam_pipe_deinit(ctx->rx);
  rc |= bam_deinit(ctx->bam, 0);
  *ctx = {};
  p->ctx = nullptr;
  return rc != 0 ? 0xe000019 : 0;
}

// The core's bus path voted up (1) or down (0); a core without a client, or
// a vote not sent, leaves the bus as it was.
void vote_bus(const core_props& p, uint64_t bandwidth) {
  const tzbsp_icb_bw_request request = {bandwidth};
  if (p.bus != nullptr) (void)tzbsp_icb_request(p.bus, &request);
}

uint32_t clocks(const core_props& p, bool on) {
  if (on) {
    if (p.hclk && tzbsp_clk_enable(p.hclk) != 0) return 0xe00000f;
    if (p.app_clk && tzbsp_clk_enable(p.app_clk) != 0) return 0xe00000d;
  } else {
    if (p.app_clk && tzbsp_clk_disable(p.app_clk) != 0) return 0xe00000e;
    if (p.hclk && tzbsp_clk_disable(p.hclk) != 0) return 0xe000010;
  }
  return 0;
}

// Polls a pipe until a descriptor completes: 4000 polls 50 us apart, 200 ms
// in all.
uint32_t wait_pipe(bam_pipe* pipe) {
  for (uint32_t i = 0; i < kPolls; ++i) {
    bam_result r;
    if (bam_pipe_poll(pipe, &r) != 0) return SPI_ERR_BAM;
    if (r.event == BAM_EVENT_EOT || r.event == BAM_EVENT_DESC_DONE) return 0;
    tzbsp_busywait(50);
  }
  return SPI_ERR_BAM;
}

}  // namespace

struct spi_device {
  uint32_t number;
  uint32_t flags;
  core_props props;
  spi_config config;
  uint32_t has_config;
  uint32_t status;
};

namespace {

spi_device g_devices[TZBSP_SPI_SLOTS];

struct spi_slot {
  spi_device* dev;
  uint32_t number;
  uint32_t flags;
};
constexpr uint32_t kOpen = 1u << 2;
spi_slot g_slots[TZBSP_SPI_SLOTS];

void log_event(uint32_t event, uint64_t value) {
  g_tzbsp_spi_last_event = event;
  tzbsp_log(3, "(%x %lx)", uint64_t{event}, value);
}

}  // namespace

extern "C" {

void tzbsp_spi_reset(void) {
  memset(g_devices, 0, sizeof(g_devices));
  memset(g_slots, 0, sizeof(g_slots));
  memset(g_props, 0, sizeof(g_props));
  memset(g_contexts, 0, sizeof(g_contexts));
  g_tzbsp_spi_last_event = 0;
}

uint32_t spi_attach(uint32_t number, spi_device** out) {
  if (out == nullptr) return SPI_ERR_NULL_HANDLE;
  *out = nullptr;
  if (number < 1 || number > TZBSP_SPI_SLOTS) return 0xffffffff;
  spi_device* d = &g_devices[number - 1];
  if (d->flags & 1) return 0xffffffff;
  *d = {};
  d->number = number;
  core_props& p = g_props[number - 1];
  if (!p.loaded && load_props(number, &p) != 0) {
    p = {};
    return 0xffffffff;
  }
  uint32_t rc = clocks(p, true);
  if (rc == 0) claim_pins(&p);
  if (rc == 0 && p.ctx == nullptr && create_context(number, &p) != 0) rc = SPI_ERR_NO_CONTEXT;
  if (rc == 0) {
    hwio_write32(uint64_t{p.base} + 0x00c, 1);
    for (uint32_t waited = 0; !(hwio_read32(uint64_t{p.base} + 0x004) & 4) && waited < 100;
         waited += 5)
      tzbsp_busywait(5);
    hwio_write32(uint64_t{p.base} + 0x000, 1u << 8);
  }
  if (rc != 0) {
    clocks(p, false);
    vote_bus(p, 0);
    *d = {};
    return rc;
  }
  d->props = p;
  d->flags = 1 | 8;
  *out = d;
  return 0;
}

uint32_t spi_detach(spi_device* d) {
  if (d == nullptr) return SPI_ERR_NULL_HANDLE;
  uint32_t rc = 0;
  if (d->flags & 1) {
    core_props& p = g_props[d->number - 1];
    clocks(p, true);
    rc = destroy_context(&p);
    for (uint32_t& pin : p.pins) {
      if (pin != 0) (void)tzbsp_tlmm_release_gpio_id(pin);
      pin = 0;
    }
    clocks(p, false);
  }
  *d = {};
  return rc;
}

uint32_t spi_power(spi_device* d, uint32_t state) {
  if (d == nullptr) return SPI_ERR_NULL_HANDLE;
  if (state > 2) return 0;
  const uint32_t rc = clocks(d->props, state == 2);
  if (rc == 0) vote_bus(d->props, state == 2 ? 1 : 0);
  return rc;
}

uint32_t spi_transfer(spi_device* d, spi_config* config, const spi_buf* read, uint32_t read_len,
                      const spi_buf* write, uint32_t write_len) {
  if (d == nullptr) return SPI_ERR_NULL_HANDLE;
  if (config == nullptr && !d->has_config) return SPI_ERR_NO_CONFIG;
  if (read == nullptr && write == nullptr) return SPI_ERR_NO_BUFFER;
  if (read == nullptr) read_len = 0;
  if (write == nullptr) write_len = 0;
  if (read_len == 0 && write_len == 0) return SPI_ERR_ZERO_LENGTHS;
  uint32_t freq_hz = d->config.max_freq_hz;
  if (config != nullptr) {
    uint32_t khz = 0;
    if (d->props.app_clk == nullptr ||
        tzbsp_clk_set_freq(d->props.app_clk, config->max_freq_hz / 1000, &khz) != 0)
      return SPI_ERR_FREQ;
    freq_hz = khz * 1000;
    if (config->min_freq_hz != 0 && freq_hz < config->min_freq_hz) return SPI_ERR_FREQ;
    config->max_freq_hz = freq_hz;
    d->config = *config;
    d->has_config = 1;
  }
  const spi_transfer_regs regs = spi_transfer_params(d->config.bits_per_word, read_len, write_len);
  const uint64_t base = d->props.base;
  uint32_t status = spi_core_start(base, config ? &d->config : nullptr, freq_hz, &regs);
  if (status != 0) return status;
  bam_context* ctx = g_props[d->number - 1].ctx;
  if (ctx == nullptr) return SPI_ERR_NO_CONTEXT;
  // Both pipes start afresh: disabled and enabled again, RX first.
  bam_pipe_disable(ctx->rx);
  bam_pipe_enable(ctx->rx);
  bam_pipe_disable(ctx->tx);
  bam_pipe_enable(ctx->tx);
  // One descriptor per buffer, read side first; the last of a direction
  // asks for the end-of-transfer interrupt (no wait-for-done on TX).
  bool rx = read_len > 0, tx = write_len > 0;
  if (rx && bam_pipe_transfer(ctx->rx, read->pa, read_len, 0xc00, 0) != 0) status |= SPI_ERR_BAM;
  if (tx && bam_pipe_transfer(ctx->tx, write->pa, write_len, 0xd00, 0) != 0) status |= SPI_ERR_BAM;
  if (status == 0) {
    if (tx) status |= wait_pipe(ctx->tx);
    if (rx) status |= wait_pipe(ctx->rx);
  }
  const uint32_t stop = spi_core_stop(base);
  d->status = status ? status : stop;
  return d->status;
}

namespace {

int check_open(uint32_t index, uint32_t not_open) {
  if (!(g_slots[index].flags & kOpen)) {
    log_event(not_open, index);
    return -1;
  }
  return 0;
}

bool translate(const tzbsp_spi_buffer* b, spi_buf* out) {
  out->va = b->va;
  return tzbsp_va_to_pa(b->va, &out->pa) == 0;
}

// A read buffer of whole 128-byte lines is only invalidated; any other is
// cleaned first, so that dirty lines it shares are not lost.
void prepare_read(const tzbsp_spi_buffer* b) {
  const void* p = reinterpret_cast<const void*>(b->va);
  if ((b->va % 128) == 0 && (b->length % 128) == 0) {
    tzbsp_dcache_inval_region(p, b->length);
  } else {
    tzbsp_dcache_flush_region(p, b->length);
  }
}

}  // namespace

int tzbsp_spi_open(uint32_t index) {
  if (index >= TZBSP_SPI_SLOTS) {
    log_event(0xa000001, index);
    return -1;
  }
  spi_slot& s = g_slots[index];
  if (s.flags & kOpen) {
    log_event(0xa000002, index);
    return -1;
  }
  s.number = index + 1;
  uint32_t rc = s.dev ? 0 : spi_attach(s.number, &s.dev);
  if (rc == 0) rc = spi_power(s.dev, 2);
  if (rc != 0) {
    s.flags &= ~kOpen;
    log_event(0xa000003, rc);
    return -1;
  }
  s.flags |= kOpen;
  return 0;
}

int tzbsp_spi_close(uint32_t index) {
  if (index >= TZBSP_SPI_SLOTS || !(g_slots[index].flags & kOpen)) {
    log_event(0xa000001, index);
    return -1;
  }
  spi_slot& s = g_slots[index];
  uint32_t rc = spi_power(s.dev, 0);
  if (rc != 0) {
    log_event(0xa00000d, rc);
    return -1;
  }
  s.flags &= ~kOpen;
  rc = spi_detach(s.dev);
  s.dev = nullptr;
  if (rc != 0) {
    log_event(0xa00000e, rc);
    return -1;
  }
  return 0;
}

int tzbsp_spi_read(uint32_t index, const tzbsp_spi_config* config, const tzbsp_spi_buffer* read) {
  if (index >= TZBSP_SPI_SLOTS || config == nullptr || read == nullptr) {
    g_tzbsp_spi_last_event = 0xa000004;
    tzbsp_log(3, "(%x)", uint64_t{0xa000004});  // the code alone, no index
    return -1;
  }
  if (check_open(index, 0xa000006) != 0) return -1;
  spi_config c;
  tzbsp_spi_fill_config(config, &c);
  spi_buf rb;
  if (!translate(read, &rb)) return -1;
  prepare_read(read);
  const uint32_t rc = spi_transfer(g_slots[index].dev, &c, &rb, read->length, nullptr, 0);
  tzbsp_dcache_inval_region(reinterpret_cast<const void*>(read->va), read->length);
  if (rc != 0) {
    log_event(0xa000007, rc);
    return -1;
  }
  return 0;
}

int tzbsp_spi_write(uint32_t index, const tzbsp_spi_config* config, const tzbsp_spi_buffer* write) {
  if (index >= TZBSP_SPI_SLOTS || config == nullptr || write == nullptr) {
    log_event(0xa000008, index);
    return -1;
  }
  if (check_open(index, 0xa000009) != 0) return -1;
  spi_config c;
  tzbsp_spi_fill_config(config, &c);
  spi_buf wb;
  if (!translate(write, &wb)) return -1;
  tzbsp_dcache_flush_region(reinterpret_cast<const void*>(write->va), write->length);
  const uint32_t rc = spi_transfer(g_slots[index].dev, &c, nullptr, 0, &wb, write->length);
  if (rc != 0) {
    log_event(0xa00000a, rc);
    return -1;
  }
  return 0;
}

int tzbsp_spi_full_duplex(uint32_t index, const tzbsp_spi_config* config,
                          const tzbsp_spi_buffer* write, const tzbsp_spi_buffer* read) {
  if (index >= TZBSP_SPI_SLOTS || config == nullptr || write == nullptr || read == nullptr) {
    log_event(0xa000008, index);
    return -1;
  }
  if (check_open(index, 0xa00000b) != 0) return -1;
  spi_config c;
  tzbsp_spi_fill_config(config, &c);
  spi_buf wb, rb;
  if (!translate(write, &wb) || !translate(read, &rb)) return -1;
  prepare_read(read);
  tzbsp_dcache_flush_region(reinterpret_cast<const void*>(write->va), write->length);
  const uint32_t rc = spi_transfer(g_slots[index].dev, &c, &rb, read->length, &wb, write->length);
  tzbsp_dcache_inval_region(reinterpret_cast<const void*>(read->va), read->length);
  if (rc != 0) {
    log_event(0xa00000c, rc);
    return -1;
  }
  return 0;
}

}  // extern "C"
