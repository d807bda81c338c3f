// The PMIC arbiter and the PMIC slaves behind it as a device model: one body,
// freestanding, behind the host's register-model bus and the QEMU board alike.
// Offsets are relative to the arbiter's base. Channel windows answer
// commands: a write command moves the window's write-data bytes into the
// slave registers the channel table binds the channel to, a read command fills
// the read-data words. Every other register holds what was written. The
// storage of registers and slave bytes is the owner's (the host keeps maps,
// the board fixed tables), reached through the store's functions.
#ifndef PLATFORM_DEVICES_SPMI_ARBITER_DEVICE_H_
#define PLATFORM_DEVICES_SPMI_ARBITER_DEVICE_H_

#include <stdint.h>

constexpr uint64_t kSpmiArbiterDeviceBase = 0x04000000;
constexpr uint64_t kSpmiArbiterDeviceSize = 0x1906000;

struct spmi_arbiter_command {
  bool observer;  // issued through an observer window (else a command window)
  uint32_t channel;
  uint32_t owner;
  uint32_t word;
  uint32_t wdata0;
  uint32_t wdata1;
};

struct spmi_arbiter_store {
  // A register by key; false (and *value untouched) when never written.
  bool (*reg_get)(void* ctx, uint32_t key, uint32_t* value);
  void (*reg_set)(void* ctx, uint32_t key, uint32_t value);
  // A slave register by key slave << 16 | address; 0 when never written.
  uint8_t (*byte_get)(void* ctx, uint32_t key);
  void (*byte_set)(void* ctx, uint32_t key, uint8_t value);
  // Optional: told of each command and of each byte a write command stores.
  void (*on_command)(void* ctx, const spmi_arbiter_command* command);
  void (*on_slave_write)(void* ctx, uint32_t key, uint8_t value);
  void* ctx;
};

struct spmi_arbiter_device {
  spmi_arbiter_store store;
  // The status commands finish with: 1 done, 0 never finishes, any other
  // value an error status.
  uint32_t completion;
};

extern "C" {

uint32_t spmi_arbiter_device_read(spmi_arbiter_device* dev, uint32_t offset);
void spmi_arbiter_device_write(spmi_arbiter_device* dev, uint32_t offset, uint32_t value);
// Slave register access for presets and checks.
uint8_t spmi_arbiter_device_byte(const spmi_arbiter_device* dev, uint32_t slave, uint32_t address);
void spmi_arbiter_device_set_byte(spmi_arbiter_device* dev, uint32_t slave, uint32_t address,
                                  uint8_t value);
// Puts a PMIC at slave id `slave`: its revision peripheral (metal, revision,
// the PMIC type 0x51, model) and a power-on peripheral of the newer kind.
void spmi_arbiter_device_add_pmic(spmi_arbiter_device* dev, uint32_t slave, uint8_t model,
                                  uint8_t revision, uint8_t metal);

}  // extern "C"

#endif  // PLATFORM_DEVICES_SPMI_ARBITER_DEVICE_H_
