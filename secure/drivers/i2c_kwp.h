// I2C over a KWP serial core in its I2C mini-core mode, and the app I2C
// service's twelve bus slots on top of it. Transfers are turned into the
// core's tag stream and run by polling the core's FIFOs.
#ifndef SECURE_DRIVERS_I2C_KWP_H_
#define SECURE_DRIVERS_I2C_KWP_H_

#include <stddef.h>
#include <stdint.h>

// Bus settings handed to the driver.
struct i2c_bus_settings {
  uint32_t bus_freq_khz;
  uint32_t byte_timeout_us;
};

struct i2c_chunk {
  uint8_t* buffer;
  uint32_t length;
};

constexpr uint32_t I2C_DIR_READ = 0;
constexpr uint32_t I2C_DIR_WRITE = 1;
// A write carrying this flag (or 2) ends without STOP, so the next transfer
// starts with a repeated START.
constexpr uint32_t I2C_FLAG_NO_STOP = 1;

struct i2c_transfer {
  const i2c_chunk* chunks;
  uint32_t total;
  uint32_t slave_address;
  uint32_t direction;
  uint32_t flags;
};

struct i2c_sequence {
  const i2c_transfer* transfers;
  uint32_t count;
};

struct i2c_result {
  uint32_t status;
  uint32_t written;
  uint32_t read;
};

// Driver results.
constexpr uint32_t I2C_ERR_STATE_TIMEOUT = 0x30000103;
constexpr uint32_t I2C_ERR_NOT_POWERED = 0x30000105;
constexpr uint32_t I2C_ERR_BUS_BUSY = 0x30000106;
constexpr uint32_t I2C_ERR_BUS_STILL_ACTIVE = 0x30000107;
constexpr uint32_t I2C_ERR_NULL_HANDLE = 0x30000109;
constexpr uint32_t I2C_ERR_NULL_SEQUENCE = 0x3000010c;
constexpr uint32_t I2C_ERR_NULL_RESULT = 0x3000010e;
constexpr uint32_t I2C_ERR_OUTPUT_TOO_LONG = 0x30000116;
constexpr uint32_t I2C_ERR_INPUT_TOO_LONG = 0x30000117;
constexpr uint32_t I2C_ERR_FREQ_ZERO = 0x30000118;
constexpr uint32_t I2C_ERR_DIVIDER = 0x30000119;
constexpr uint32_t I2C_ERR_TIMEOUT = 0x20000000;
constexpr uint32_t I2C_ERR_CORE_FLAGS = 0x30000000;
constexpr uint32_t I2C_ERR_BUS_STATUS = 0x10000000;
constexpr uint32_t I2C_ERR_BAD_POWER = 0xe000000a;

// App service: client configuration and transfer record.
struct tzbsp_i2c_slave_config {
  uint32_t address;
  uint32_t offset_width;  // 1: two offset bytes, 2: one, other: none
  uint32_t read_mode;     // 0, 1: repeated START; above 1: two transfers
  uint32_t byte_timeout_us;
};
struct tzbsp_i2c_config {
  const uint32_t* bus_freq_khz;  // null: 400
  const tzbsp_i2c_slave_config* slave;
};
struct tzbsp_i2c_xfer {
  uint32_t offset;
  uint64_t buffer;
  uint32_t length;
  uint32_t transferred;
};

constexpr uint32_t TZBSP_I2C_SLOTS = 12;

struct i2c_device;

extern "C" {

uint32_t i2c_attach(uint32_t devcfg_id, i2c_device** out);
uint32_t i2c_detach(i2c_device* dev);
uint32_t i2c_power(i2c_device* dev, uint32_t state);
uint32_t i2c_get_power(const i2c_device* dev);
uint32_t i2c_read(i2c_device* dev, const i2c_sequence* seq, const i2c_bus_settings* settings,
                  i2c_result* result);
uint32_t i2c_write(i2c_device* dev, const i2c_sequence* seq, const i2c_bus_settings* settings,
                   i2c_result* result);

// The clock divider register value for an input clock and a bus frequency,
// or 0 with the failure in *status.
uint32_t i2c_clock_control(uint32_t input_khz, uint32_t bus_khz, uint32_t* status);

// Tag stream of a sequence, as the core receives it (for tests and tools):
// writes at most `size` bytes and answers the full length.
size_t i2c_tag_stream(const i2c_sequence* seq, uint8_t* out, size_t size);

int tzbsp_i2c_open(uint32_t slot);
int tzbsp_i2c_close(uint32_t slot);
int tzbsp_i2c_read(uint32_t slot, const tzbsp_i2c_config* config, tzbsp_i2c_xfer* xfer);
int tzbsp_i2c_write(uint32_t slot, const tzbsp_i2c_config* config, tzbsp_i2c_xfer* xfer);

// The event code of the app service's last failure (0 after a reset).
extern uint32_t g_tzbsp_i2c_last_event;
// Forgets every slot and driver device (host tests).
void tzbsp_i2c_reset(void);

}  // extern "C"

#endif  // SECURE_DRIVERS_I2C_KWP_H_
