// The system MMUs: the register layer and instance table, their fault
// interrupts and reports, and their start-up, secure context banks and
// stream ownership.
#ifndef SECURE_ACCESS_SMMU_H_
#define SECURE_ACCESS_SMMU_H_

#include <stdint.h>

constexpr uint32_t TZBSP_SMMU_INSTANCES = 12;
constexpr uint32_t TZBSP_SMMU_NONE = 12;
constexpr uint32_t TZBSP_SMMU_CB_RECORDS = 16;
constexpr uint32_t TZBSP_SMMU_SECURE_SIDS = 78;
constexpr uint32_t TZBSP_ERR_SMMU_FAULT = 10;
constexpr uint32_t TZBSP_SMMU_MAX_CB_ISRS = 40;
constexpr uint64_t TZBSP_SMMU_CHIP_VERSION = 0x007a8000;

// Global fault summaries (bits 1-12, one per instance) and their enables,
// by kind: 0 client non-secure, 1 client secure, 2 configuration
// non-secure, 3 configuration secure.
constexpr uint64_t TZBSP_SMMU_SUMMARY[4] = {0x007a2014, 0x007a4014, 0x007a3004, 0x007a5004};
constexpr uint64_t TZBSP_SMMU_SUMMARY_ENABLE[4] = {0x007a2054, 0x007a4054, 0x007a3044, 0x007a5044};
constexpr uint32_t TZBSP_SMMU_SUMMARY_MASK = 0x3ffe;

// Global space 0.
enum : uint32_t {
  SMMU_SCR0 = 0x000,
  SMMU_SCR1 = 0x004,
  SMMU_SCR2 = 0x008,
  SMMU_SACR = 0x010,
  SMMU_IDR0 = 0x020,
  SMMU_IDR1 = 0x024,
  SMMU_SGFAR = 0x040,
  SMMU_SGFSR = 0x048,
  SMMU_SGFSRRESTORE = 0x04c,
  SMMU_SGFSYNR0 = 0x050,
  SMMU_STLBIALL = 0x060,
  SMMU_TLBIVMID = 0x064,
  SMMU_TLBIALLNSNH = 0x068,
  SMMU_STLBGSYNC = 0x070,
  SMMU_STLBGSTATUS = 0x074,
  SMMU_TLB_DUMP_CMD = 0x080,
  SMMU_TLB_DUMP_STATUS = 0x084,
  SMMU_TLB_DUMP_DATA = 0x088,
  SMMU_NSCR0 = 0x400,
  SMMU_NSCR2 = 0x408,
  SMMU_NSACR = 0x410,
  SMMU_NSGFAR = 0x440,
  SMMU_NSGFSR = 0x448,
  SMMU_NSGFSRRESTORE = 0x44c,
  SMMU_NSGFSYNR0 = 0x450,
  SMMU_ATS1PR = 0x530,
  SMMU_PAR = 0x580,
  SMMU_ATSR = 0x588,
  SMMU_SMR = 0x800,
  SMMU_S2CR = 0xc00,
  SMMU_GROUP_IMPL = 0x2000,
  SMMU_SSD = 0x4000,
  SMMU_HALT = 0x6000,
  SMMU_IMPL_CTL = 0x605c,
};
// Global space 1.
enum : uint32_t { SMMU_CBAR = 0x000, SMMU_CBFRSYNRA = 0x400, SMMU_CBA2R = 0x800 };
// Context bank.
enum : uint32_t {
  SMMU_CB_SCTLR = 0x000,
  SMMU_CB_ACTLR = 0x004,
  SMMU_CB_RESUME = 0x008,
  SMMU_CB_TCR2 = 0x010,
  SMMU_CB_TTBR0 = 0x020,
  SMMU_CB_TTBR1 = 0x028,
  SMMU_CB_TCR = 0x030,
  SMMU_CB_MAIR0 = 0x038,
  SMMU_CB_MAIR1 = 0x03c,
  SMMU_CB_FSR = 0x058,
  SMMU_CB_FSRRESTORE = 0x05c,
  SMMU_CB_FAR = 0x060,
  SMMU_CB_FSYNR0 = 0x068,
  SMMU_CB_FSYNR1 = 0x06c,
  SMMU_CB_IPAFAR = 0x070,
  SMMU_CB_TLBIALL = 0x618,
  SMMU_CB_TLBIIPAS2 = 0x630,
  SMMU_CB_TLBSYNC = 0x7f0,
  SMMU_CB_TLBSTATUS = 0x7f4,
};

struct smmu_cb_record {
  uint32_t vmid;  // 1: the bank the secure side programs
  uint8_t cb;
  uint8_t secure;
  uint8_t fixed;  // streams mapped from the first secure group
  uint8_t reserved0;
  uint32_t type;  // CBAR type
  uint8_t reserved1;
  uint8_t addr_bits;
  uint16_t smr_count;
  uint32_t smr[44];
};
static_assert(sizeof(smmu_cb_record) == 192, "bank records are 192 bytes");

struct smmu_bypass_list {
  uint32_t kind;    // only kind 1 is applied
  uint32_t smr[4];  // 0xffffffff ends the list
};

struct smmu_instance {
  uint32_t base;
  char name[12];
  uint8_t cb_count;
  uint8_t has_secure_config;
  uint16_t ns_groups;  // SCR1 bits 8-15: the first secure group
  uint8_t ns_banks;
  uint8_t ns_irqs;
  uint16_t secure_sids[TZBSP_SMMU_SECURE_SIDS];  // 0xffff pads
  smmu_bypass_list bypass[2];
  smmu_cb_record cbs[TZBSP_SMMU_CB_RECORDS];
};
static_assert(sizeof(smmu_instance) == 3292, "instance records are 3292 bytes");

extern "C" {

// --- Register layer -------------------------------------------------------
uint64_t tzbsp_smmu_cb_addr(uint64_t base, uint32_t cb);
uint32_t tzbsp_smmu_read(uint64_t base, uint32_t offset);
int tzbsp_smmu_write(uint64_t base, uint32_t offset, uint32_t value);
uint64_t tzbsp_smmu_read64(uint64_t base, uint32_t offset);
int tzbsp_smmu_write64(uint64_t base, uint32_t offset, uint64_t value);
// Banked global registers (SMR, S2CR, CBAR, ...): offset + 4n.
uint32_t tzbsp_smmu_gr0_read_n(uint64_t base, uint32_t offset, uint32_t n);
int tzbsp_smmu_gr0_write_n(uint64_t base, uint32_t offset, uint32_t n, uint32_t value);
uint32_t tzbsp_smmu_gr1_read_n(uint64_t base, uint32_t offset, uint32_t n);
int tzbsp_smmu_gr1_write_n(uint64_t base, uint32_t offset, uint32_t n, uint32_t value);
uint32_t tzbsp_smmu_cb_read(uint64_t base, uint32_t cb, uint32_t offset);
int tzbsp_smmu_cb_write(uint64_t base, uint32_t cb, uint32_t offset, uint32_t value);
uint64_t tzbsp_smmu_cb_read64(uint64_t base, uint32_t cb, uint32_t offset);
int tzbsp_smmu_cb_write64(uint64_t base, uint32_t cb, uint32_t offset, uint64_t value);

void tzbsp_smmu_tlb_inv_all_secure(uint64_t base);
void tzbsp_smmu_tlb_inv_vmid(uint64_t base, uint32_t vmid);
void tzbsp_smmu_tlb_inv_all_nsnh(uint64_t base);
void tzbsp_smmu_cb_tlb_inv_all(uint64_t base, uint32_t cb);
void tzbsp_smmu_cb_tlb_inv_ipa(uint64_t base, uint32_t cb, uint64_t ipa);
void tzbsp_smmu_cb_tlb_sync(uint64_t base, uint32_t cb);
// Security-state bit of a stream: set non-secure, clear secure.
void tzbsp_smmu_set_sid_nonsecure(uint64_t base, uint32_t sid, bool nonsecure);

void tzbsp_smmu_halt(uint64_t base);
void tzbsp_smmu_resume(uint64_t base);

const smmu_instance* tzbsp_smmu_get_instance(uint32_t index);
// Secure stream identifiers examined on this chip: 44 or 78.
uint32_t tzbsp_smmu_secure_sid_count(void);
// The instance of an access-control client number; 12 for none.
uint32_t tzbsp_smmu_client_instance(uint32_t client);
// Summary bit (1-12) to instance.
uint32_t tzbsp_smmu_summary_instance(uint32_t bit);

int tzbsp_smmu_clk_init(void);
int tzbsp_smmu_clk_enable(uint32_t index);
int tzbsp_smmu_clk_disable(uint32_t index);
int tzbsp_smmu_clk_is_on(uint32_t index, bool* out);

// --- Fault interrupts and reports -------------------------------------------
// The enhanced dump is armed by the platform start-up before
// tzbsp_smmu_init (g_tzbsp_smmu_dump_enabled, g_tzbsp_smmu_dump_base).
// Cleared by the first enhanced dump.
extern uint32_t g_tzbsp_smmu_dump_once;
extern uint32_t g_tzbsp_smmu_cb_isr_count;

int tzbsp_smmu_register_glb_isrs(void);
int tzbsp_smmu_register_cb_isrs(uint32_t instance);
void* tzbsp_smmu_glb_isr(void* context);
void* tzbsp_smmu_cb_isr(void* context);
int tzbsp_smmu_glb_fault(uint32_t mask, bool secure, bool no_stop);
void tzbsp_smmu_cb_fault(uint32_t instance, uint32_t cb, bool no_stop);
int tzbsp_smmu_dump_all_faults(void);
uint32_t smmu_tlb_dump_log(uint8_t* buffer, uint64_t base, uint32_t instance);
// Resets the registrations and the one-shot dump word (start of boot).
void tzbsp_smmu_fault_reset(void);

// --- Start-up and stream ownership -------------------------------------------
int tzbsp_smmu_init(void);
int tzbsp_smmu_config_instance(uint32_t instance, bool clock_was_on);
int tzbsp_smmu_map_streams(uint32_t instance, uint32_t cb, bool bypass, uint32_t list);
void tzbsp_smmu_set_s2cr(uint32_t instance, uint32_t group, uint32_t cb, int mode);
int tzbsp_smmu_config_sids(uint32_t client, const uint32_t* sids, uint32_t count,
                           uint32_t operation);
// Assigns the client's stream ids to security domain 1 (claimed for the
// secure side) or 0x13 (given back): 0, or 1 when the move failed, found
// nothing to give back or names another domain.
int tzbsp_smmu_sid_assign(uint32_t client, const uint32_t* sids, uint32_t count, uint32_t domain);

}  // extern "C"

#endif  // SECURE_ACCESS_SMMU_H_
