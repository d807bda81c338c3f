// The platform layer: the start-up sequence the cold boot runs once on the
// boot CPU, the warm and final boot steps, the platform SMC services, the
// protected internal memory (PIMEM) window, the image-version report in
// shared memory and the platform's fixed hooks.
#ifndef SECURE_KERNEL_PLATFORM_H_
#define SECURE_KERNEL_PLATFORM_H_

#include <stdint.h>

// PIMEM registers.
constexpr uint64_t TZBSP_PIMEM_BASE_WORD = 0x00038010;
constexpr uint64_t TZBSP_PIMEM_CTRL_WORD = 0x0003801c;
constexpr uint64_t TZBSP_PIMEM_SYNDROME0 = 0x0003807c;
constexpr uint32_t TZBSP_PIMEM_FIELD = 0x01f00000;
constexpr uint64_t TZBSP_PIMEM_SYNDROME_RECORD = 0x066bf794;
constexpr uint64_t tzbsp_pimem_size_word(uint32_t type) { return TZBSP_PIMEM_BASE_WORD + 8 * type; }

// Shared-memory items.
constexpr uint32_t TZBSP_SMEM_RAM_PARTITIONS = 402;
constexpr uint32_t TZBSP_SMEM_IMAGE_VERSIONS = 469;
constexpr uint32_t TZBSP_RAM_PART_MAGIC0 = 0x9da5e0a8;
constexpr uint32_t TZBSP_RAM_PART_MAGIC1 = 0xaf9ec4e2;

// One entry of the DDR range table the boot code fills.
struct tzbsp_ddr_range {
  uint64_t base;
  uint64_t size;
  uint8_t flag;
  uint8_t reserved[7];
};
static_assert(sizeof(tzbsp_ddr_range) == 24, "DDR range entries are 24 bytes");

// The secure-software-download key-store buffer record.
struct tzbsp_named_buffer {
  uint64_t buffer;
  uint32_t length;
  uint32_t capacity;
  char name[8];
  uint8_t in_use;
};
constexpr uint64_t TZBSP_SSD_AREA = 0x862c3000;
constexpr uint32_t TZBSP_SSD_AREA_SIZE = 8192;

extern "C" {

// Platform state.
extern uint8_t g_tzbsp_boot_complete;
extern uint8_t g_tzbsp_smmu_dump_enabled;
extern uint64_t g_tzbsp_smmu_dump_base;
extern uint32_t g_tzbsp_smmu_dump_candidates;
extern tzbsp_ddr_range g_tzbsp_ddr_ranges[2][5];

// Boot steps.
int tzbsp_platform_init(uint8_t debug);
void tzbsp_platform_final_init(void);
int tzbsp_platform_warm_init(void);
int tzbsp_platform_collapse_abort(uint32_t mode);
int tzbsp_platform_pre_wait(uint32_t type, uint64_t value);
[[noreturn]] void tzbsp_platform_error(uint64_t value);
int tzbsp_smmu_dump_region_init(void);

// Services for other subsystems.
int tzbsp_pimem_config(uint8_t type, uint32_t size);
int tzbsp_pimem_available(void);
uint32_t tzbsp_sid_session_id(void);
int tzbsp_ddr_range_class(uint64_t start, uint64_t end);
int tzbsp_get_subsys_region(uint32_t index, uint64_t* base, uint64_t* size);
// Hands the image-decryption key to its slot and sets the boot region
// record's address: 0.
int tzbsp_pil_export_uie_value(void);
int tzbsp_image_version_report(uint32_t index);
int tzbsp_platform_feature_query(void);
int tzbsp_shared_access_begin(void);
int tzbsp_shared_access_end(void);
int tzbsp_platform_hold_query(uint32_t client);
int tzbsp_platform_hold_set(uint32_t client);
int tzbsp_platform_hold_clear(uint32_t client);
void tzbsp_debug_ctrl_set(void);
int tzbsp_ssd_buffer_relocate(tzbsp_named_buffer* record);

// Interrupt handlers.
void* tzbsp_pimem_nonfatal_isr(void* context);
void* tzbsp_pimem_fatal_isr(void* context);

// SMC handlers (arguments, then the result buffer).
int tzbsp_mem_restore_smc(uint64_t value, uint64_t unused, uint64_t* results);
int tzbsp_mem_protect_query_smc(uint64_t unused, uint64_t* results);
int tzbsp_mem_clear_range_smc(uint64_t address, uint64_t length, uint64_t unused,
                              uint64_t* results);
int tzbsp_sid_protect_notify(uint64_t kind, uint64_t buffer, uint64_t length, uint64_t command,
                             uint64_t* results);
int tzbsp_cache_maint_ns_smc(uint64_t a, uint64_t b, uint64_t address, uint64_t length,
                             uint64_t* results);
int tzbsp_get_boot_state_smc(uint64_t* results);
int tzbsp_get_security_flags_smc(uint64_t* results);
int tzbsp_halt_smc(uint64_t value, uint64_t* results);
int tzbsp_debug_policy_read_smc(uint64_t buffer, uint64_t length, uint64_t* results);
int tzbsp_fuse_program_row_smc(uint64_t row, uint64_t buffer, uint64_t length, uint64_t unused,
                               uint64_t* results);
int tzbsp_platform_refused_1(uint64_t a0, uint64_t* results);
int tzbsp_platform_refused_2(uint64_t a0, uint64_t a1, uint64_t* results);
int tzbsp_platform_refused_3(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t* results);
int tzbsp_platform_refused_4(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t* results);
int tzbsp_platform_refused_6(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
                             uint64_t a5, uint64_t* results);
int tzbsp_platform_query_e02(uint64_t* results);
int tzbsp_platform_query_e03(uint64_t value, uint64_t* results);

// Back to load state (tests; a new power cycle).
void tzbsp_platform_reset(void);

}  // extern "C"

#endif  // SECURE_KERNEL_PLATFORM_H_
