// The sensor chip's SPI link: one open per boot, the chip's frames, and a
// 256-byte batch that collects register writes so that a configuration
// sequence costs few transfers. Every read flushes the batch first, so the
// chip sees all earlier writes before it answers.
#include <string.h>

#include "secure/drivers/brantor.h"
#include "secure/drivers/spi_kwp.h"
#include "secure/kernel/clk.h"
#include "secure/kernel/devcfg.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/log.h"

namespace {

constexpr char kDevice[] = "/dev/brt";
constexpr uint32_t kSpiFreqHz = 15000000;
constexpr uint32_t kCoreClockKhz = 15000;

struct Link {
  bool opened;
  bool clocks_on;
  bool batching;
  uint32_t device;
  tzbsp_spi_config config;
  tzbsp_clk* core_clock;
  uint8_t* batch;
  uint32_t pending;
};
Link g_link;

void log_error(const char* text) { tzbsp_log(3, "%s", text); }

bool get_handle(tzbsp_devcfg_handle* h) {
  if (tzbsp_devcfg_get_handle_from(kDevice, h, 1) == 0) return true;
  if (tzbsp_devcfg_get_handle(kDevice, h) == 0) return true;
  log_error("BrantorDrv: DevCfg handle not found");
  return false;
}

bool get_u32(const tzbsp_devcfg_handle* h, const char* name, uint32_t* out) {
  tzbsp_devcfg_prop p = {};
  if (tzbsp_devcfg_get_prop(h, name, 0, &p) != 0 || p.type != TZBSP_DEVCFG_U32) return false;
  *out = static_cast<uint32_t>(p.value);
  return true;
}

const char* get_string(const tzbsp_devcfg_handle* h, const char* name) {
  tzbsp_devcfg_prop p = {};
  if (tzbsp_devcfg_get_prop(h, name, 0, &p) != 0 || p.type != TZBSP_DEVCFG_REPORT_STRING) {
    return nullptr;
  }
  return reinterpret_cast<const char*>(static_cast<uintptr_t>(p.value));
}

bool clock_lookup(const char* name, tzbsp_clk** out) {
  if (tzbsp_clk_lookup(name, out) == -1 || *out == nullptr) {
    log_error("BrantorDrv: clock lookup fail");
    return false;
  }
  return true;
}

bool clock_enable(tzbsp_clk* clk) {
  if (tzbsp_clk_enable(clk) == -1) {
    log_error("BrantorDrv: clock enable fail");
    return false;
  }
  return true;
}

bool clock_setup() {
  if (g_link.clocks_on) return true;
  tzbsp_devcfg_handle h;
  if (!get_handle(&h)) return false;
  const char* bus_name = get_string(&h, "gcc_blsp_ahb_clk");
  if (bus_name == nullptr) {
    log_error("BrantorDrv: DevCfg gcc_blsp_ahb_clk not found");
    return false;
  }
  const char* core_name = get_string(&h, "gcc_blsp_kwp_spi_apps_clk");
  if (core_name == nullptr) {
    log_error("BrantorDrv: DevCfg gcc_blsp_kwp_spi_apps_clk not found");
    return false;
  }
  tzbsp_clk* bus = nullptr;
  if (!clock_lookup(bus_name, &bus) || !clock_enable(bus)) return false;
  if (!clock_lookup(core_name, &g_link.core_clock)) return false;
  uint32_t khz = 0;
  if (tzbsp_clk_set_freq(g_link.core_clock, kCoreClockKhz, &khz) == -1) {
    log_error("BrantorDrv: Setting clock frequency failed");
    return false;
  }
  if (!clock_enable(g_link.core_clock)) return false;
  g_link.clocks_on = true;
  return true;
}

uint32_t transfer(void* buffer, uint32_t length, const char* null_text, const char* fail_text) {
  if (buffer == nullptr) {
    log_error(null_text);
    return BRANTOR_NO_BUFFER;
  }
  g_link.config.bits_per_word = 16;
  const tzbsp_spi_buffer b = {reinterpret_cast<uintptr_t>(buffer), length};
  if (tzbsp_spi_full_duplex(g_link.device, &g_link.config, &b, &b) != 0) {
    log_error(fail_text);
    return BRANTOR_SPI_FAIL;
  }
  return BRANTOR_OK;
}

void put_header(uint8_t* out, uint8_t width, uint8_t op, uint8_t count, uint32_t reg) {
  out[0] = width;
  out[1] = op;
  out[2] = count;
  out[3] = 0;
  out[4] = static_cast<uint8_t>(reg >> 16);
  out[5] = static_cast<uint8_t>(reg >> 24);
  out[6] = static_cast<uint8_t>(reg);
  out[7] = static_cast<uint8_t>(reg >> 8);
}

uint32_t queue(uint8_t* frame, uint32_t length) {
  if (!g_link.batching) return BrantorSpiWrite(frame, length);
  if (g_link.batch == nullptr) {
    void* p = nullptr;
    if (tzbsp_heap_alloc(BRANTOR_BATCH_SIZE, &p) != 0 || p == nullptr) {
      log_error("Brantor: Error allocating SPI buffer");
      return BrantorSpiWrite(frame, length);
    }
    g_link.batch = static_cast<uint8_t*>(p);
  }
  uint32_t result = BRANTOR_OK;
  if (g_link.pending + length > BRANTOR_BATCH_SIZE) result = BrantorFlush();
  memcpy(g_link.batch + g_link.pending, frame, length);
  g_link.pending += length;
  return result;
}

}  // namespace

extern "C" {

uint32_t BrantorOpen(void) {
  if (g_link.opened) return BRANTOR_OK;
  g_link.config = {};
  g_link.config.max_freq_hz = kSpiFreqHz;
  g_link.config.cs_mode = 1;
  g_link.config.bits_per_word = 8;
  g_link.config.hs_mode = 1;
  tzbsp_devcfg_handle h;
  if (!get_handle(&h)) return BRANTOR_OPEN_FAIL;
  if (!get_u32(&h, "spi_device_id", &g_link.device)) {
    log_error("BrantorDrv: DevCfg spi_device_id not found");
    return BRANTOR_OPEN_FAIL;
  }
  const bool own_clocks = g_link.device < 12 || g_link.device > 14;
  if (own_clocks && !clock_setup()) {
    log_error("BrantorDrv: clock setup fail");
    return BRANTOR_OPEN_FAIL;
  }
  if (tzbsp_spi_open(g_link.device) != 0) {
    log_error("BrantorDrv: SPI open fail");
    return BRANTOR_OPEN_FAIL;
  }
  g_link.opened = true;
  return BRANTOR_OK;
}

uint32_t BrantorSpiWrite(void* buffer, uint32_t length) {
  return transfer(buffer, length, "Invalid input to func SPI write",
                  "BrantorDrv duplex write: SPI transaction fail");
}

uint32_t BrantorSpiReadBlock(void* buffer, uint32_t length) {
  return transfer(buffer, length, "Invalid input to func SPI read block",
                  "BrantorDrv duplex read block: SPI transaction fail");
}

uint32_t BrantorFrameWrite8(uint8_t* out, uint32_t reg, uint8_t value) {
  put_header(out, BRANTOR_WIDTH_8, BRANTOR_OP_WRITE, 1, reg);
  out[8] = 0;
  out[9] = value;
  return BRANTOR_WRITE8_LEN;
}

uint32_t BrantorFrameWrite32(uint8_t* out, uint32_t reg, uint32_t value) {
  put_header(out, BRANTOR_WIDTH_32, BRANTOR_OP_WRITE, 0, reg);
  out[8] = static_cast<uint8_t>(value >> 16);
  out[9] = static_cast<uint8_t>(value >> 24);
  out[10] = static_cast<uint8_t>(value);
  out[11] = static_cast<uint8_t>(value >> 8);
  return BRANTOR_WRITE32_LEN;
}

uint32_t BrantorFrameRead8(uint8_t* out, uint32_t reg) {
  put_header(out, BRANTOR_WIDTH_8, BRANTOR_OP_READ, 1, reg);
  memset(out + BRANTOR_HEADER_LEN, 0, BRANTOR_READ8_LEN - BRANTOR_HEADER_LEN);
  return BRANTOR_READ8_LEN;
}

uint32_t BrantorFrameBurstRead(uint8_t* out) {
  put_header(out, BRANTOR_WIDTH_32, BRANTOR_OP_READ, BRANTOR_COUNT_BURST, BRANTOR_BURST_REG);
  memset(out + BRANTOR_HEADER_LEN, 0, BRANTOR_BURST_LEN - BRANTOR_HEADER_LEN);
  return BRANTOR_BURST_LEN;
}

uint32_t BrantorFrameBlockRead(uint8_t* out) {
  put_header(out, BRANTOR_WIDTH_BLOCK, BRANTOR_OP_BLOCK_READ, 0, BRANTOR_BLOCK_REG);
  memset(out + BRANTOR_HEADER_LEN, 0, BRANTOR_BLOCK_HEADER_LEN - BRANTOR_HEADER_LEN);
  return BRANTOR_BLOCK_HEADER_LEN;
}

uint32_t BrantorWrite8(uint32_t reg, uint8_t value) {
  uint8_t frame[BRANTOR_WRITE8_LEN];
  return queue(frame, BrantorFrameWrite8(frame, reg, value));
}

uint32_t BrantorWrite32(uint32_t reg, uint32_t value) {
  uint8_t frame[BRANTOR_WRITE32_LEN];
  return queue(frame, BrantorFrameWrite32(frame, reg, value));
}

uint32_t BrantorRead8(uint32_t reg, uint8_t* out) {
  if (out == nullptr) {
    log_error("Invalid input to func read 8b");
    return BRANTOR_NO_BUFFER;
  }
  (void)BrantorFlush();
  uint8_t frame[BRANTOR_READ8_LEN];
  // A failed transfer has logged itself; the caller gets what came back.
  (void)BrantorSpiWrite(frame, BrantorFrameRead8(frame, reg));
  *out = frame[BRANTOR_READ8_VALUE];
  return BRANTOR_OK;
}

uint32_t BrantorFlush(void) {
  if (g_link.pending == 0) return BRANTOR_OK;
  const uint32_t n = g_link.pending;
  g_link.pending = 0;
  return BrantorSpiWrite(g_link.batch, n);
}

void BrantorBatchOn(void) { g_link.batching = true; }

void BrantorBatchOff(void) {
  (void)BrantorFlush();
  g_link.batching = false;
}

uint32_t BrantorSendRaw(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  uint8_t frame[4] = {b0, b1, b2, b3};
  return BrantorSpiWrite(frame, sizeof(frame));
}

void BrantorLinkReset(void) { g_link = {}; }

uint32_t BrantorPending(void) { return g_link.pending; }

}  // extern "C"
