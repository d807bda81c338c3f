// provisioning_app's command handler: fuse reads and writes, fuse locking
// and key-fuse programming, hashing of normal-world data, AES under a
// derived device key, random bytes, information queries, the secure-state
// decision and the "trusted_kernel_status" GPIO.
#ifndef APPS_PROVISIONING_PROV_CMDS_H_
#define APPS_PROVISIONING_PROV_CMDS_H_

#include <stdint.h>

enum prov_cmd : uint32_t {
  TZ_PROV_CMD_READ_FUSE = 1,
  TZ_PROV_CMD_WRITE_FUSE = 2,
  TZ_PROV_CMD_LOCK_FUSES = 3,
  TZ_PROV_CMD_HASH_INIT = 4,
  TZ_PROV_CMD_HASH_UPDATE = 5,
  TZ_PROV_CMD_HASH_FINAL = 6,
  TZ_PROV_CMD_BLOW_KEY_FUSES = 7,
  TZ_PROV_CMD_GET_STATUS_WORD = 10,
  TZ_PROV_CMD_GET_VERSION = 11,
  TZ_PROV_CMD_SST_LOCK = 12,
  TZ_PROV_CMD_AES = 14,
  TZ_PROV_CMD_SST_UNLOCK = 17,
  TZ_PROV_CMD_SET_RPMB = 19,
  TZ_PROV_CMD_GET_RANDOM = 101,
  TZ_PROV_CMD_GET_INFO = 102,
  TZ_PROV_CMD_IMPORT_KEY = 103,
  TZ_PROV_CMD_EXPORT_KEY = 104,
  TZ_PROV_CMD_CREATE_KEY = 105,
  TZ_PROV_CMD_DELETE_KEY = 106,
  TZ_PROV_CMD_SYM_INIT = 107,
  TZ_PROV_CMD_SYM_UPDATE = 108,
  TZ_PROV_CMD_SYM_END = 109,
  TZ_PROV_CMD_HMAC_INIT = 110,
  TZ_PROV_CMD_HMAC_UPDATE = 111,
  TZ_PROV_CMD_HMAC_END = 112,
  TZ_PROV_CMD_RSA_ENCRYPT = 113,
  TZ_PROV_CMD_RSA_DECRYPT = 114,
  TZ_PROV_CMD_RSA_ENCRYPT_2 = 115,
  TZ_PROV_CMD_TKS_SET = 116,
  TZ_PROV_CMD_TKS_CLEAR = 117,
};

constexpr uint32_t PROV_VERSION = 40000;
constexpr uint32_t PROV_MAX_DATA = 2048;
constexpr uint32_t LOCKED_STATUS = 0x1ed5;
constexpr uint32_t PROV_FUSE_FIELDS = 56;
constexpr uint32_t PROV_FUSE_FIELD_BASE = 0x70720;
// The persistent record of the fuse-write lock and the secure-state decision.
constexpr char PROV_STATE_FILE[] = "prov_state";

extern "C" {

// The request and response extents a command reads and writes; false for
// an id the handler does not run.
bool prov_cmd_extent(uint32_t id, uint32_t* request_len, uint32_t* response_len);

// The 7-bit check code of a key-fuse row: CRC-7 (x^7 + x^6 + x^2 + 1,
// reflected, initial 0) over the low word's four bytes and the high word's
// three low bytes.
uint32_t prov_row_check(uint32_t low, uint32_t high);

// The secure-state decision (test access).
uint32_t prov_sst_lock(void);
uint32_t prov_sst_state(void);
// 1 when the stored secure-state decision is LOCKED_STATUS.
uint32_t prov_sst_locked(void);

}  // extern "C"

#endif  // APPS_PROVISIONING_PROV_CMDS_H_
