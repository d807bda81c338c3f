// The peripheral service objects of the kernel service module: the SPI bus
// object (0x10) and the I2C bus object (0x2B), which track which object
// opened or locked which bus in kernel-wide tables so that an app transfers
// only on a bus it holds and gets nothing left behind when it lets go; the
// stateless GPIO object (0x2D) over the pin controller's claimed ids; and
// the secure-element channel (0xFF), which carries T=1 blocks to a secure
// element on an SPI bus for registered apps and their client records.
#ifndef SECURE_APPS_KMOD_PERIPH_H_
#define SECURE_APPS_KMOD_PERIPH_H_

#include <stdint.h>

#include "secure/apps/app_object.h"

constexpr uint32_t TZBSP_KMOD_SPI_DEVICES = 15;
constexpr uint32_t TZBSP_KMOD_I2C_BUSES = 12;

// The bus objects' records: the reference count, then one open flag per
// device or bus.
struct tzbsp_spi_bus_obj {
  uint32_t refs;
  uint32_t open[TZBSP_KMOD_SPI_DEVICES];
};
static_assert(sizeof(tzbsp_spi_bus_obj) == 64, "the SPI bus object is 64 bytes");
struct tzbsp_i2c_bus_obj {
  uint32_t refs;
  uint32_t open[TZBSP_KMOD_I2C_BUSES];
};
static_assert(sizeof(tzbsp_i2c_bus_obj) == 52, "the I2C bus object is 52 bytes");

// An app's SPI configuration: eleven words (clock polarity, clock always
// on, chip-select polarity, chip-select mode, shift mode, bits per word,
// maximum frequency, high speed, loopback, chip select, deassertion time).
constexpr uint32_t TZBSP_KMOD_SPI_CONFIG_LEN = 44;
// An app's I2C configuration: ten words (0 when a slave follows, the
// slave's address, offset width, read mode and byte time-out, then the bus
// settings starting with the frequency in kHz).
constexpr uint32_t TZBSP_KMOD_I2C_CONFIG_LEN = 40;

// The secure-element channel's tables.
constexpr uint32_t TZBSP_SE_APPS = 32;
constexpr uint32_t TZBSP_SE_CLIENTS = 32;
constexpr uint32_t TZBSP_SE_NO_DEVICE = 15;
// The address byte that starts every block the secure element answers.
constexpr uint8_t TZBSP_SE_NAD = 0xa5;

struct tzbsp_se_client {
  uint32_t owner;  // application id
  uint32_t state;  // 0 idle, 1 a response is pending
  uint32_t id;     // 0: free
};
struct tzbsp_se_device {
  uint32_t device;  // SPI device index, TZBSP_SE_NO_DEVICE when none is open
  uint8_t cs;
  uint32_t owner;
};

// Internal statuses of the channel's steps.
enum : uint32_t {
  TZBSP_SE_OK = 0,
  TZBSP_SE_PENDING = 1,
  TZBSP_SE_BUSY = 2,
  TZBSP_SE_DENIED = 4,
  TZBSP_SE_BAD_ARG = 5,
  TZBSP_SE_NO_CLIENT = 6,
  TZBSP_SE_NO_FREE_CLIENT = 7,
  TZBSP_SE_DRIVER = 8,
  TZBSP_SE_SMALL_BUFFER = 9,
};

extern "C" {

// Constructors of the kernel service module's table.
int32_t tzbsp_kmod_spi_bus_ctor(uint32_t id, const tzbsp_app_obj* cred, tzbsp_app_obj* out);
int32_t tzbsp_kmod_i2c_bus_ctor(uint32_t id, const tzbsp_app_obj* cred, tzbsp_app_obj* out);
int32_t tzbsp_kmod_gpio_invoke(void* ctx, uint32_t op, tzbsp_app_arg* args, uint32_t counts);
int32_t tzbsp_kmod_se_invoke(void* ctx, uint32_t op, tzbsp_app_arg* args, uint32_t counts);

// The object answering for an SPI device or holding an I2C bus's lock
// (null when none).
const tzbsp_spi_bus_obj* tzbsp_kmod_spi_owner(uint32_t device);
const tzbsp_i2c_bus_obj* tzbsp_kmod_i2c_lock_holder(uint32_t bus);

// The external code the channel's object answers for an internal status,
// and back (a code absent from the table gives TZBSP_SE_DENIED).
int32_t tzbsp_se_external(uint32_t status);
uint32_t tzbsp_se_internal(uint32_t code);

// The channel's steps, run as the app app_id. Receive and transceive count
// the bytes placed into buf in *received.
uint32_t tzbsp_se_register(uint32_t app_id);
uint32_t tzbsp_se_deregister(uint32_t app_id);
uint32_t tzbsp_se_open(uint32_t app_id, uint32_t device, uint8_t cs);
uint32_t tzbsp_se_close(uint32_t app_id, uint32_t device);
uint32_t tzbsp_se_add_client(uint32_t app_id, uint32_t client);
uint32_t tzbsp_se_remove_client(uint32_t app_id, uint32_t client);
uint32_t tzbsp_se_send(uint32_t app_id, uint32_t client, const uint8_t* block, uint32_t len);
uint32_t tzbsp_se_receive(uint32_t app_id, uint32_t client, uint32_t mode, uint32_t timeout_us,
                          uint8_t* buf, uint32_t capacity, uint32_t* received);
uint32_t tzbsp_se_transceive(uint32_t app_id, uint32_t client, uint32_t timeout_us,
                             const uint8_t* block, uint32_t len, uint8_t* buf, uint32_t capacity,
                             uint32_t* received);

// Client records and the open device, for tests.
const tzbsp_se_client* tzbsp_se_clients(void);
tzbsp_se_device tzbsp_se_open_device(void);

// Forget the owner and lock tables, and the channel's tables (host tests).
void tzbsp_kmod_periph_reset(void);
void tzbsp_se_reset(void);

}  // extern "C"

#endif  // SECURE_APPS_KMOD_PERIPH_H_
