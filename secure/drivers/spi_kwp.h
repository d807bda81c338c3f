// SPI over a KWP serial core: the client configuration and the core's
// register values for one transfer. The data moves through the core's BAM
// pipes.
#ifndef SECURE_DRIVERS_SPI_KWP_H_
#define SECURE_DRIVERS_SPI_KWP_H_

#include <stdint.h>

// The configuration clients pass, 32 bytes.
struct tzbsp_spi_config {
  uint32_t max_freq_hz;
  uint32_t clk_polarity;   // 0: clock idles low
  uint32_t shift_mode;     // 0: input-first sampling
  uint32_t cs_polarity;    // 1: chip select active high
  uint32_t cs_mode;        // 1: chip select kept asserted across words
  uint32_t clk_always_on;  // 1: clock runs between transfers
  uint8_t bits_per_word;   // 1..32
  uint8_t hs_mode;
  uint8_t loopback;
  uint8_t cs_index;  // 0..3
  uint32_t deassert_time_ns;
};
static_assert(sizeof(tzbsp_spi_config) == 32, "the client configuration is 32 bytes");

// The driver's configuration.
struct spi_config {
  uint32_t max_freq_hz;
  uint32_t min_freq_hz;
  uint32_t clk_idle_high;
  uint32_t input_first;
  uint32_t cs_active_high;
  uint32_t cs_keep;
  uint32_t clk_always_on;
  uint32_t bits_per_word;
  uint32_t hs_mode;
  uint32_t loopback;
  uint32_t cs_index;
  uint32_t deassert_time_ns;
};

enum spi_direction : uint32_t { SPI_BOTH = 0, SPI_WRITE_ONLY = 1, SPI_READ_ONLY = 2 };

// Register values of one transfer.
struct spi_transfer_regs {
  uint32_t bytes_per_word;
  uint32_t write_words;
  uint32_t read_words;
  spi_direction direction;
  uint32_t config;       // configuration register (0x000)
  uint32_t io_modes;     // I/O modes (0x008)
  uint32_t input_count;  // input count (0x200)
};

extern "C" {

// Copies the client's fields; a chip select of 4 or more is logged
// (0xa00000f) and replaced by 0. The minimum frequency is always 0.
void tzbsp_spi_fill_config(const tzbsp_spi_config* client, spi_config* out);

// The core's words and modes for a transfer of read_len and write_len bytes
// (a side of length 0 takes no part).
spi_transfer_regs spi_transfer_params(uint32_t bits_per_word, uint32_t read_len,
                                      uint32_t write_len);
// SPI configuration (0x300) and I/O control (0x304) register values.
uint32_t spi_config_reg(const spi_config* c);
uint32_t spi_io_control_reg(const spi_config* c);
// Deassert-wait register value (0x310) for the core clock frequency in Hz.
uint32_t spi_deassert_reg(uint32_t deassert_time_ns, uint32_t freq_hz);
// The version text of the core's register layer.
const char* spi_hal_version(void);

// Core results.
constexpr uint32_t SPI_ERR_STATE_BEFORE = 0x30000103;
constexpr uint32_t SPI_ERR_STATE_AFTER = 0x30000104;

enum spi_core_state : uint32_t { SPI_STATE_RESET = 0, SPI_STATE_RUN = 1, SPI_STATE_PAUSE = 3 };

// Moves the core at base to a state: waits for the state to be valid, writes
// it (from pause to reset the clear value goes twice) and waits again.
uint32_t spi_core_set_state(uint64_t base, spi_core_state state);
// Resets the core and programs it for one BAM-mode transfer, ending in the
// run state: the SPI registers when a configuration is given (at the core
// clock frequency freq_hz), then configuration, I/O modes, counts and mode
// control.
uint32_t spi_core_start(uint64_t base, const spi_config* config, uint32_t freq_hz,
                        const spi_transfer_regs* regs);
// Pause, then reset, after the pipes completed.
uint32_t spi_core_stop(uint64_t base);

// Buffer descriptor of the client interface.
struct tzbsp_spi_buffer {
  uint64_t va;
  uint32_t length;
};

constexpr uint32_t TZBSP_SPI_SLOTS = 15;
constexpr uint32_t SPI_ERR_NULL_HANDLE = 0x30000107;
constexpr uint32_t SPI_ERR_NO_BUFFER = 0x30000108;
constexpr uint32_t SPI_ERR_ZERO_LENGTHS = 0x30000109;
constexpr uint32_t SPI_ERR_NO_CONFIG = 0x3000010a;
constexpr uint32_t SPI_ERR_FREQ = 0x30000111;
constexpr uint32_t SPI_ERR_BAM = 0x2000000;
constexpr uint32_t SPI_ERR_NO_CONTEXT = 0xe000018;

struct spi_device;
struct spi_buf {
  uint64_t va;
  uint64_t pa;
};

// Driver: device numbers 1..15.
uint32_t spi_attach(uint32_t number, spi_device** out);
uint32_t spi_detach(spi_device* dev);
uint32_t spi_power(spi_device* dev, uint32_t state);
uint32_t spi_transfer(spi_device* dev, spi_config* config, const spi_buf* read, uint32_t read_len,
                      const spi_buf* write, uint32_t write_len);

// Client interface: 0 or -1, failures logged with their event code.
int tzbsp_spi_open(uint32_t index);
int tzbsp_spi_close(uint32_t index);
int tzbsp_spi_read(uint32_t index, const tzbsp_spi_config* config, const tzbsp_spi_buffer* read);
int tzbsp_spi_write(uint32_t index, const tzbsp_spi_config* config, const tzbsp_spi_buffer* write);
int tzbsp_spi_full_duplex(uint32_t index, const tzbsp_spi_config* config,
                          const tzbsp_spi_buffer* write, const tzbsp_spi_buffer* read);
// Forgets every slot, device and core (host tests).
void tzbsp_spi_reset(void);

// The event code of the last logged failure (0 after a reset).
extern uint32_t g_tzbsp_spi_last_event;

}  // extern "C"

#endif  // SECURE_DRIVERS_SPI_KWP_H_
