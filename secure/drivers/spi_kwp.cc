#include "secure/drivers/spi_kwp.h"

#include "secure/kernel/devcfg.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/log.h"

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
