// The replay-protected memory block (RPMB) service: authenticated storage on
// the eMMC or UFS device's RPMB, reached only through the normal world's
// RPMB listener. The kernel builds the JEDEC data frames, hands them to the
// listener and checks what comes back: every write is MACed with the
// device's RPMB key and carries the kept write counter, every read carries
// a fresh nonce and is MACed by the device.
//
// Two layers: frames, key and counter (rpmb_frames.cc), and the partition
// table with the partition and configuration calls that apps and kernel
// modules make (rpmb_partitions.cc).
#ifndef SECURE_SECURITY_RPMB_H_
#define SECURE_SECURITY_RPMB_H_

#include <stddef.h>
#include <stdint.h>

struct tzbsp_listener;

constexpr uint32_t TZBSP_RPMB_LISTENER_ID = 0x2000;

// Units: a caller-visible sector is 512 bytes, a frame carries 256.
constexpr uint32_t TZBSP_RPMB_SECTOR = 512;
constexpr uint32_t TZBSP_RPMB_FRAME = 512;
constexpr uint32_t TZBSP_RPMB_FRAME_DATA = 256;
// The MAC input of a frame: its bytes from the data field to the end.
constexpr uint32_t TZBSP_RPMB_TAIL = 284;

// Data frame fields (multi-byte fields big-endian).
constexpr uint32_t TZBSP_RPMB_OFF_MAC = 196;
constexpr uint32_t TZBSP_RPMB_OFF_DATA = 228;
constexpr uint32_t TZBSP_RPMB_OFF_NONCE = 484;
constexpr uint32_t TZBSP_RPMB_OFF_COUNTER = 500;
constexpr uint32_t TZBSP_RPMB_OFF_ADDRESS = 504;
constexpr uint32_t TZBSP_RPMB_OFF_BLOCKS = 506;
constexpr uint32_t TZBSP_RPMB_OFF_RESULT = 508;
constexpr uint32_t TZBSP_RPMB_OFF_TYPE = 510;
constexpr uint32_t TZBSP_RPMB_KEY_LEN = 32;
constexpr uint32_t TZBSP_RPMB_NONCE_LEN = 16;

// Request types; the response type is the request type times 0x100.
constexpr uint16_t TZBSP_RPMB_REQ_KEY = 1, TZBSP_RPMB_REQ_COUNTER = 2, TZBSP_RPMB_REQ_WRITE = 3,
                   TZBSP_RPMB_REQ_READ = 4, TZBSP_RPMB_REQ_CONFIG_WRITE = 6,
                   TZBSP_RPMB_REQ_CONFIG_READ = 7;

// Listener commands.
constexpr uint32_t TZBSP_RPMB_CMD_QUERY = 0x101, TZBSP_RPMB_CMD_READ = 0x102,
                   TZBSP_RPMB_CMD_WRITE = 0x103, TZBSP_RPMB_CMD_LIST = 0x104;
// Where request frames start in the listener buffer.
constexpr uint32_t TZBSP_RPMB_FRAMES_AT = 24;

// Device types of the version-2 device query.
constexpr uint32_t TZBSP_RPMB_EMMC = 3, TZBSP_RPMB_UFS = 9;

// Device kind of the open call, and the ready state.
constexpr uint32_t TZBSP_RPMB_DEVICE_KIND = 3;
constexpr uint32_t TZBSP_RPMB_READY = 3;

// Who makes a partition call: an app (its thread's owner identifier owns
// and is checked against the partition) or a kernel module (the partition
// belongs to the kernel, whose owner identifier is 8 zero bytes, and no
// owner is checked).
enum tzbsp_rpmb_caller : uint32_t {
  TZBSP_RPMB_CALLER_APP = 0,
  TZBSP_RPMB_CALLER_KERNEL = 1,
};

// The partition table, stored from RPMB address 0 (little-endian).
constexpr uint32_t TZBSP_RPMB_PTBL_MAGIC = 0x4C425450;  // "PTBL"
constexpr uint32_t TZBSP_RPMB_PTBL_V1 = 0x100, TZBSP_RPMB_PTBL_V2 = 0x200;
constexpr uint32_t TZBSP_RPMB_PTBL_V1_ENTRIES = 15, TZBSP_RPMB_PTBL_V2_ENTRIES = 127;
// Partition handles are the handle slot plus this.
constexpr uint64_t TZBSP_RPMB_HANDLE_BASE = 16;

struct tzbsp_rpmb_ptbl_entry {
  uint32_t id;
  uint16_t first;
  uint16_t count;
  uint8_t owner[8];
};
struct tzbsp_rpmb_ptbl {
  uint32_t magic;
  uint32_t version;
  uint32_t given;  // sectors given to partitions
  uint32_t count;
  tzbsp_rpmb_ptbl_entry entries[TZBSP_RPMB_PTBL_V2_ENTRIES];
};
static_assert(sizeof(tzbsp_rpmb_ptbl) == 2048, "the table is four sectors");

struct tzbsp_rpmb_device {
  uint32_t initialised;
  uint32_t state;
  uint32_t total;
  uint32_t free;
  tzbsp_rpmb_ptbl table;
};

// The argument of the configuration calls (58 bytes): UFS {lun, entry
// count, four entries of {enable, type, 8-byte block address, 4-byte block
// count}}; eMMC {-, count, value 1, value 2, u64 selector}.
struct tzbsp_rpmb_config_record {
  uint8_t bytes[58];
};

extern "C" {

// --- Frames, key and counter -------------------------------------------

// The 32-byte RPMB key into out: 0, -1 derivation failed, -16 null out.
int tzbsp_rpmb_get_key(uint8_t* out);
// SMC 0x32000401: derives and programs the key. Selector 0 (hardware key,
// production device; blows the provisioned mark) or 1 (fixed input key,
// unsecured device).
int tzbsp_rpmb_provision_key(uint32_t selector);
// SMC 0x32000403 and the building block: one counter-read exchange, the
// counter kept. 0 when a key is programmed, -14 when none is.
int tzbsp_rpmb_read_counter(void);
// Listener command 0x101 with protocol version 1 or 2; the kept total once
// the service is open.
int tzbsp_rpmb_query_device(uint32_t* total, uint32_t version);
int tzbsp_rpmb_read_frames(uint32_t sector, uint32_t frames, uint8_t* out);
int tzbsp_rpmb_write_frames(uint32_t sector, uint32_t frames, const uint8_t* data,
                            uint32_t zero_mode);
int tzbsp_rpmb_zero_sectors(uint32_t sector, uint32_t count);
// Programs key (length 32) once in the device's life; the caller's key
// buffer is zeroed after sending.
int tzbsp_rpmb_program_key(uint8_t* key, uint32_t length);

// Frame builders and checkers. Frame pointers address 512-byte frames.
int tzbsp_rpmb_build_key_frame(uint8_t* frame, const uint8_t* key);
int tzbsp_rpmb_build_counter_frame(uint8_t* frame, uint8_t* nonce_out);
// q request frames for a read of m frames from sector; the shared nonce out.
int tzbsp_rpmb_build_read_frames(uint8_t* frames, uint32_t q, uint32_t sector, uint32_t m,
                                 uint8_t* nonce_out);
// Write frames for n frames of data at sector, MAC and tails assembled
// behind the frames; the group size and the frames built out.
int tzbsp_rpmb_build_write_frames(uint32_t zero_mode, uint32_t* group, uint32_t* built,
                                  uint32_t sector, uint32_t n, const uint8_t* data,
                                  uint8_t* frames);
// Checks n response frames lying in listener l's buffer (their MAC inputs
// are assembled behind them there).
int tzbsp_rpmb_check_read_response(uint8_t* frames, uint32_t n, const uint8_t* nonce, uint32_t type,
                                   const tzbsp_listener* l);
int tzbsp_rpmb_check_write_response(const uint8_t* frame, uint32_t type);
int tzbsp_rpmb_map_result(uint32_t device_result);

void tzbsp_rpmb_set_rel_write_count(uint32_t count);
uint32_t tzbsp_rpmb_get_rel_write_count(void);
void tzbsp_rpmb_set_device_type(uint32_t type);
uint32_t tzbsp_rpmb_get_device_type(void);
int tzbsp_rpmb_store_counter(const uint8_t* frame);
uint32_t tzbsp_rpmb_get_counter(void);

// Fuse flags, each read once and then kept.
uint32_t tzbsp_rpmb_provisioned_mark(void);
uint32_t tzbsp_rpmb_device_secured(void);
uint32_t tzbsp_rpmb_test_key_fuse(void);
int tzbsp_rpmb_mark_provisioned(void);

// --- Partitions and calls ------------------------------------------------

// System call -0x23 and the kernel entry: opens the service (kind 3); the
// handle word becomes 1.
int tzbsp_rpmb_open_device(uint32_t kind, uint64_t identifier, uint64_t* handle);
// -0x24: the partition handle (slot + 16) of partition id.
int tzbsp_rpmb_open_partition(const uint64_t* device, uint32_t id, uint64_t* handle,
                              uint32_t caller);
// -0x25: a new partition of sectors sectors after the last one.
int tzbsp_rpmb_add_partition(const uint64_t* device, uint32_t id, uint16_t sectors,
                             uint32_t caller);
// -0x26 (32-byte output) and -0x27 (28-byte output).
int tzbsp_rpmb_get_info(const uint64_t* device, uint8_t* out);
int tzbsp_rpmb_get_partition_info(const uint64_t* partition, uint8_t* out);
// -0x28 / -0x29: count sectors from partition sector first.
int tzbsp_rpmb_partition_read(const uint64_t* partition, uint32_t first, uint32_t count,
                              uint8_t* buffer, uint32_t caller);
int tzbsp_rpmb_partition_write(const uint64_t* partition, uint32_t first, uint32_t count,
                               const uint8_t* buffer, uint32_t caller);
// -0x2a / -0x2b: the device's authenticated configuration.
int tzbsp_rpmb_config_read(tzbsp_rpmb_config_record* record);
int tzbsp_rpmb_config_write(const tzbsp_rpmb_config_record* record);
// SMC 0x32000402: zeroes the used sectors of an unsecured device and
// forgets all state.
int tzbsp_rpmb_erase(void);

// Building blocks of the partition layer. Items are 40 bytes: {32-byte
// name, u32 id, u32 sector count}. by_name: owners from the item names,
// else from caller.
int tzbsp_rpmb_add_partitions(tzbsp_rpmb_device* device, uint32_t n, const uint8_t* items,
                              tzbsp_listener* held, uint32_t zero_fill, uint32_t by_name,
                              uint32_t caller);
int tzbsp_rpmb_create_listed_partitions(uint32_t zero_fill);
int tzbsp_rpmb_alloc_handle(tzbsp_rpmb_device* device, uint32_t entry, uint64_t* handle);
int tzbsp_rpmb_build_config_read_frame(uint8_t* frame, const tzbsp_rpmb_config_record* record,
                                       uint8_t* nonce_out);
int tzbsp_rpmb_build_config_write_frame(uint8_t* frame, const tzbsp_rpmb_config_record* record);

// The service's record (tests and the erase).
tzbsp_rpmb_device* tzbsp_rpmb_device_record(void);

// Boot state: uninitialised, counter 0, reliable-write count 1, eMMC, fuse
// flags to be read again, no handle slots bound.
void tzbsp_rpmb_reset(void);

}  // extern "C"

#endif  // SECURE_SECURITY_RPMB_H_
