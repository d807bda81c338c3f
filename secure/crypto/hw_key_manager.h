// The hardware key manager service: handles, the one command session, the
// key-cache slots a command may reserve for the key it produces, and the
// register-level driver of the manager's mailbox and key table beneath them.
// Results are 0 or negative codes; a hardware error e of the key table is
// returned as -(11 + e).
#ifndef SECURE_CRYPTO_HW_KEY_MANAGER_H_
#define SECURE_CRYPTO_HW_KEY_MANAGER_H_

#include <stdint.h>

// Mailbox and key-table registers.
constexpr uint64_t TZ_KM_MAILBOX = 0x0007c000;
constexpr uint64_t TZ_KM_TABLE = 0x0007b000;
constexpr uint64_t TZ_KM_TABLE_COMMAND = 0x00078100;
constexpr uint64_t TZ_KM_TABLE_WINDOW = 0x00078200;

// Key-table errors (the hardware errors of tz_km_getkey and the slot
// preparation; returned with TZ_KM_HW_ERROR added).
constexpr uint32_t TZ_KM_HW_ERROR = 0x0a000000;
constexpr uint32_t TZ_KM_ERR_SLOT_INDEX = 0x03000000;
constexpr uint32_t TZ_KM_ERR_TABLE = 0x400;
constexpr uint32_t TZ_KM_ERR_TAG = 0x500;
constexpr uint32_t TZ_KM_ERR_NO_KEY = 0x700;
constexpr uint32_t TZ_KM_ERR_LENGTH = 0x800;
constexpr uint32_t TZ_KM_ERR_NOT_BUSY = 0x900;  // a table command left the table idle
constexpr uint32_t TZ_KM_ERR_NULL_BUFFER = 0x0600000c;
constexpr uint32_t TZ_KM_ERR_ZERO_LENGTH = 0x0700000c;
constexpr uint32_t TZ_KM_ERR_NULL_TAG = 0x0400000c;

// Mailbox results (before the step that failed adds its thousands).
constexpr int TZ_KM_MBOX_TIMEOUT = -2;
constexpr int TZ_KM_MBOX_BAD_STATE = -3;
constexpr int TZ_KM_MBOX_NOT_READY = -4;
constexpr int TZ_KM_MBOX_READBACK = -5;
constexpr int TZ_KM_MBOX_STALLED = -8;
// Steps of a mailbox command.
constexpr int TZ_KM_STEP_IDLE = -9000;
constexpr int TZ_KM_STEP_DATA_IN = -20000;
constexpr int TZ_KM_STEP_START = -30000;
constexpr int TZ_KM_STEP_STATES = -40000;
constexpr int TZ_KM_STEP_DATA_OUT = -50000;
// What tz_km_cmd_service adds to a failing command's result.
constexpr int TZ_KM_CMD_FAILED = -30001;

// The service's record of one key-cache slot.
struct tz_km_slot {
  uint32_t index;
  uint64_t owner;  // handle address, 0 when free
  uint32_t tag;
  uint64_t taken_us;
  uint8_t in_use;
};
static_assert(sizeof(tz_km_slot) == 40, "slot records are 40 bytes");

extern "C" {

int tz_km_init(void** handle);
int tz_km_open_cm_session(void* handle);
int tz_km_cmd_service(void* handle, uint32_t command, uint32_t flags, uint32_t key_tag,
                      uint8_t* buffer, uint32_t size);
int tz_km_getkey(void* handle, uint8_t* key, uint32_t key_len, uint32_t key_tag);
int tz_km_close_cm_session(void* handle);
int tz_km_deinit(void* handle);

// The mailbox command set (0..13) over a caller's buffer of the command's
// exact size.
int tz_km_mbox_command(uint32_t command, uint8_t* buffer, uint32_t size);

// Test-only: back to load state, the slot records freed.
void tz_km_forget(void);
const tz_km_slot* tz_km_slots(uint32_t* count);

}  // extern "C"

#endif  // SECURE_CRYPTO_HW_KEY_MANAGER_H_
