// OEM configuration: the kernel policies that device makers tune through the
// "/tz/oem" device of the device-configuration blobs (blob 1 first, then
// blob 0), each with a built-in default; and the kernel's link to the common
// trusted-app library: its start-up, the service sub-tables kept from it and
// the system call through which apps read the "commonlib" device.
#ifndef SECURE_KERNEL_OEM_CONFIG_H_
#define SECURE_KERNEL_OEM_CONFIG_H_

#include <stdint.h>

#include "secure/kernel/devcfg.h"

constexpr uint32_t TZBSP_OEM_BARK_DEFAULT = 6000;
constexpr uint32_t TZBSP_OEM_BITE_DEFAULT = 22000;
constexpr uint64_t TZBSP_RESET_REASON_WORD = 0x066bf7a4;
constexpr uint32_t TZBSP_PIMEM_APP_BASE = 0x0b200000;
constexpr uint32_t TZBSP_PIMEM_APP_SIZE = 0x00e00000;
constexpr uint64_t TZBSP_PIL_SECURE_APP_START = 0x86600000;

// The value of "OEM_reset_reason_list".
struct tzbsp_reset_reason_pair {
  uint32_t irq;
  uint32_t reason;
};
struct tzbsp_reset_reason_list {
  uint32_t count;
  uint32_t reserved;
  uint64_t pairs;  // address of count pairs
};

// Load regions kept for the peripheral-image loader.
struct tzbsp_pil_regions {
  uint64_t secure_app_end;
  uint64_t subsys_start;
  uint64_t subsys_end;
};

// Result codes of tzbsp_vortal_get_config.
enum : int {
  TZBSP_VCFG_OK = 0,
  TZBSP_VCFG_BAD_ARG = 1,
  TZBSP_VCFG_TOO_SMALL = 2,
  TZBSP_VCFG_NO_DEVICE = 3,
  TZBSP_VCFG_NO_PROPERTY = 4,
  TZBSP_VCFG_SHORT_COPY = 5,
  TZBSP_VCFG_BAD_TYPE = 6,
};

typedef uint64_t (*tzbsp_vortal_fn)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);

extern "C" {

int tzbsp_oem_get_handle(tzbsp_devcfg_handle* out);
uint32_t tzbsp_oem_get_wdog_bark_time(void);
uint32_t tzbsp_oem_get_wdog_bite_time(void);
int tzbsp_oem_get_counter_enable_rpmb(void);
int tzbsp_oem_get_keystore_enable_rpmb(void);
int tzbsp_oem_get_clear_pil_region(void);
int tzbsp_oem_get_rpmb_key_provision(void);
int tzbsp_oem_get_rpmb_autoprovisioning(void);
// The 32-byte input key of the RPMB key derivation on devices that are not
// production-secured ("OEM_rpmb_test_key") and the derivation context
// ("OEM_rpmb_key_context"), each a byte sequence of 32 values; the build's
// values when absent or of another length. 0, or 1 for a null output.
int tzbsp_oem_get_rpmb_test_key(uint8_t* out);
int tzbsp_oem_get_rpmb_key_context(uint8_t* out);
int tzbsp_oem_get_pil_load_regions(void);
int tzbsp_oem_pil_regions(void);
const tzbsp_pil_regions* tzbsp_oem_pil_region_values(void);
int tzbsp_oem_get_rot_transfer(uint8_t* apps, uint8_t* modem);
int tzbsp_oem_get_rot_pk_hash1(uint64_t* address, uint32_t* length);
int tzbsp_oem_get_rot_enc_key1(uint64_t* address, uint32_t* length);
void tzbsp_oem_set_reset_reason(uint32_t irq);
int tzbsp_oem_disable_secure_app_pimem(void);
int tzbsp_secure_app_pimem_enabled(void);
uint32_t tzbsp_secure_app_pimem_base(void);
uint32_t tzbsp_secure_app_pimem_size(void);

int tzbsp_vortal_get_config(const char* name, uint32_t name_len, uint32_t id, uint8_t* out,
                            uint32_t capacity, uint32_t* out_len);

// Common-library link.
int tzbsp_commonlib_register(void);
int tzbsp_commonlib_init(uint64_t a, uint64_t b, uint64_t table);
// Drops what the library registered (its start values and sub-tables), once
// its image is gone: nothing calls into its pages any more.
void tzbsp_commonlib_forget(void);
void tzbsp_vortal_set_tbl1(uint64_t table);
void tzbsp_vortal_set_tbl2(uint64_t table);
void tzbsp_vortal_set_tbl3(uint64_t table);
void tzbsp_vortal_set_tbl4(uint64_t table);
void tzbsp_vortal_set_tbl5(uint64_t table);
void tzbsp_vortal_set_tbl6(uint64_t table);
// The kept sub-table k (1 to 6), or 0.
uint64_t tzbsp_vortal_table(uint32_t k);
// Forwards to slot `slot` (a 64-bit word index) of kept sub-table `k`; only
// the slots the library serves are reachable. -1 when the slot is not one of
// them or not set.
int64_t tzbsp_vortal_call(uint32_t k, uint32_t slot, uint64_t a0, uint64_t a1, uint64_t a2,
                          uint64_t a3, uint64_t a4, uint64_t a5);
// The same, passing the address of a copy of a 32-byte argument record.
int64_t tzbsp_vortal_call_record(uint32_t k, uint32_t slot, const void* record);
void tzbsp_vortal_query_201(void);
void tzbsp_vortal_halt_if(uint64_t value);
int tzbsp_vortal_set_table(uint64_t table, uint32_t count, uint64_t value);
// The halt marker that tzbsp_vortal_halt_if writes.
extern volatile uint32_t g_tzbsp_vortal_halt_marker;

char* tzbsp_strchr(const char* s, int c);
char* tzbsp_strchrnul(const char* s, int c);

// Back to load state: every cached setting is read again.
void tzbsp_oem_reset(void);

}  // extern "C"

#endif  // SECURE_KERNEL_OEM_CONFIG_H_
