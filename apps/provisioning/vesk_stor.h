// Sector access to partitions of secure storage devices. The replay-protected
// device (kind 3) belongs to the kernel and every call on it is a system
// call; devices of other kinds are driven by the app itself through the
// normal world's storage listener 0x2001, with the app's own partition
// table "PTBL" in sector 0 of the device. Sectors are 512 bytes.
//
// A device or partition handle is a 64-bit word whose low 32 bits are its
// number: device 1 is the kernel's device, 2 to 4 the app's device slots;
// partitions 16 to 142 are the kernel's, 1 to 15 the app's partition slots.
#ifndef APPS_PROVISIONING_VESK_STOR_H_
#define APPS_PROVISIONING_VESK_STOR_H_

#include <stddef.h>
#include <stdint.h>

constexpr uint32_t VESK_STOR_LISTENER = 0x2001;
constexpr uint32_t VESK_STOR_SECTOR = 512;
constexpr uint32_t VESK_STOR_KIND_RPMB = 3;

// Results besides the kernel's and the listener's own statuses.
enum : int32_t {
  VESK_STOR_NO_SLOT = -1,    // no free slot, or nothing to transfer
  VESK_STOR_BAD_ARG = -2,    // missing argument, bad number, slot unused, bad response
  VESK_STOR_NOT_FOUND = -4,  // no partition with that id
  VESK_STOR_NO_MEMORY = -6,
  VESK_STOR_DUPLICATE = -19,  // the partition id is taken
};

struct vesk_stor_device_info {
  uint32_t kind;
  uint8_t id[16];
  uint32_t sector_size;
  uint32_t total_sectors;
  uint32_t free_sectors;
};
static_assert(sizeof(vesk_stor_device_info) == 32, "device info is 32 bytes");
struct vesk_stor_partition_info {
  uint32_t kind;
  uint8_t id[16];
  uint32_t sector_size;
  uint32_t sectors;
};
static_assert(sizeof(vesk_stor_partition_info) == 28, "partition info is 28 bytes");

extern "C" {

int32_t vesk_stor_open_device(uint32_t kind, const uint8_t* id16, uint64_t* device);
int32_t vesk_stor_open_partition(const uint64_t* device, uint32_t partition_id,
                                 uint64_t* partition);
int32_t vesk_stor_add_partition(const uint64_t* device, uint32_t partition_id, uint16_t sectors);
int32_t vesk_stor_get_device_info(const uint64_t* device, vesk_stor_device_info* info);
int32_t vesk_stor_get_partition_info(const uint64_t* partition, vesk_stor_partition_info* info);
int32_t vesk_stor_read_sectors(const uint64_t* partition, uint32_t first, uint32_t count,
                               void* buffer);
int32_t vesk_stor_write_sectors(const uint64_t* partition, uint32_t first, uint32_t count,
                                const void* buffer);

// Forgets the device and partition slots (a fresh load of the app).
void vesk_stor_reset(void);

}  // extern "C"

#endif  // APPS_PROVISIONING_VESK_STOR_H_
