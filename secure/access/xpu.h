// Access-control start-up and protection-unit programming: the static table
// of the chip's protection units (XPUs) with their default rights and
// partition or resource-group records, their configuration at start-up and
// after a power collapse, single partitions and groups on request, and the
// VMIDMT units that map bus masters' streams to VMs.
#ifndef SECURE_ACCESS_XPU_H_
#define SECURE_ACCESS_XPU_H_

#include <stdint.h>

#include "secure/access/ac_lock.h"

// Memory partition record (units of type 2), 32 bytes in caller format.
struct tzbsp_xpu_part_record {
  uint16_t index;
  uint16_t flags;
  uint32_t read_vms;
  uint32_t write_vms;
  uint32_t zero;
  uint64_t start;
  uint64_t end;  // exclusive
};
static_assert(sizeof(tzbsp_xpu_part_record) == 32, "partition records are 32 bytes");

// Resource-group record (units of type 0 or 1), 12 bytes.
struct tzbsp_xpu_rg_record {
  uint16_t index;
  uint16_t flags;
  uint32_t read_vms;
  uint32_t write_vms;
};
static_assert(sizeof(tzbsp_xpu_rg_record) == 12, "resource-group records are 12 bytes");

// Record flags.
constexpr uint16_t TZBSP_XPU_REC_PERMISSIVE = 0x4;  // written in mode 1; access mode 2
constexpr uint16_t TZBSP_XPU_REC_MODE0 = 0x8;       // access mode 0 with the options

// Unit flags of the static table.
constexpr uint16_t TZBSP_XPU_CONFIG_AT_START = 0x1;
constexpr uint16_t TZBSP_XPU_EXTRA_CONTROL = 0x4;

// One entry of the static unit table. records points at partition records
// on memory units and at resource-group records on the others.
struct tzbsp_xpu_unit_entry {
  uint64_t base;
  uint16_t id;
  uint16_t flags;
  uint32_t read_vms;
  uint32_t write_vms;
  uint32_t access_vms;
  uint16_t record_count;
  const void* records;
};

// The settings word of tzbsp_xpu_partition carries, beside the enable bit
// and the option bits 0x2-0x10, the access mode and the group's
// non-secure-accessible mark.
constexpr uint32_t TZBSP_XPU_PART_MODE_SHIFT = 8;
constexpr uint32_t TZBSP_XPU_PART_MODE_MASK = 0x3u << TZBSP_XPU_PART_MODE_SHIFT;
constexpr uint32_t TZBSP_XPU_PART_NONSECURE = 0x1000;

// Lock operations of tzbsp_xpu_lock_range.
constexpr uint32_t TZBSP_XPU_LOCK_SECURE = 8;
constexpr uint32_t TZBSP_XPU_LOCK_RELEASE_MODE2 = 4;

// Random bytes for the hardened decision could not be drawn.
constexpr int TZBSP_XPU_ERR_NO_RANDOM = 20;

// VMIDMT instance and stream tables.
struct tzbsp_vmidmt_instance {
  uint32_t id;
  uint32_t error_report;
  const uint32_t* sids;
  uint32_t sid_count;
  bool enabled;
};
struct tzbsp_vmidmt_stream {
  uint32_t instance;
  uint32_t stream;
  uint32_t vmid;
  bool enabled;
  uint32_t attribute;  // 0xFF: left as it is
};

extern "C" {

extern const tzbsp_xpu_unit_entry g_tzbsp_xpu_units[];
extern const uint32_t g_tzbsp_xpu_unit_count;
extern const tzbsp_vmidmt_instance g_tzbsp_vmidmt_instances[];
extern const uint32_t g_tzbsp_vmidmt_instance_count;
extern const tzbsp_vmidmt_stream g_tzbsp_vmidmt_streams[];
extern const uint32_t g_tzbsp_vmidmt_stream_count;

// One permission word from the low 16 bits of a read and a write VM set.
uint32_t tzbsp_xpu_perm_word(uint32_t read_vms, uint32_t write_vms);

int tzbsp_xpu_init(void);
// The access-control hook of the platform start-up; it has nothing to do.
void tzbsp_ac_startup_hook(void);
int tzbsp_xpu_config_all(const tzbsp_xpu_unit_entry* table, uint32_t count);
int tzbsp_xpu_config(const tzbsp_xpu_unit_entry* entry);
int tzbsp_xpu_set_partition(uint32_t unit, const tzbsp_xpu_part_record* record);
int tzbsp_xpu_set_rg(uint32_t unit, const tzbsp_xpu_rg_record* record, uint32_t secure);
int tzbsp_xpu_lock_range(uint32_t unit, const tzbsp_xpu_rg_record* record, uint32_t operation);
int tzbsp_xpu_restore(uint32_t row);
uint32_t tzbsp_xpu_find_for_range(uint64_t start, uint64_t end);
uint32_t tzbsp_xpu_id_by_base(uint64_t base);
int tzbsp_xpu_set_vm_access(uint32_t unit, uint32_t vm, bool read, bool write);
// Whether a serial-engine client passes: types 1 and 19 are the SMMU's to
// decide, every other type passes.
bool tzbsp_smmu_client_check(uint64_t a, uint64_t b, uint64_t c, uint32_t client_type);
// The static table's entry of a unit, or null.
const tzbsp_xpu_unit_entry* tzbsp_xpu_static_entry(uint32_t unit);
// Whether the unit was configured since start-up; configures both DDR
// protection units from their static entries.
bool tzbsp_xpu_unit_configured(uint32_t unit);
int tzbsp_xpu_configure_ddr_units(void);

int tzbsp_vmidmt_init(void);
int tzbsp_vmidmt_config_instance(uint32_t index);
int tzbsp_vmidmt_set_stream(uint32_t instance, uint32_t stream, uint32_t vmid, uint32_t attribute,
                            uint32_t flag);
int tzbsp_vmidmt_restore(uint32_t row);

// Back to load state: mode word 0, no unit configured.
void tzbsp_xpu_reset(void);

// The units through the register layer (xpu_units.cc); each answers 0 or -1.
// Configuration with the control options and the default secure VM
// permission words, error-report configuration of a bank, the VMs that may
// read and write without a matching group, the extra control, clearing a
// bank's error record, and the secure VM permission words.
int tzbsp_xpu2_configure(uint32_t unit, uint32_t options, const uint32_t perm[2]);
int tzbsp_xpu2_set_error_report(uint32_t unit, uint32_t bank, uint32_t value);
int tzbsp_xpu2_set_default_access(uint32_t unit, uint32_t vms);
int tzbsp_xpu2_extra_control_on(uint32_t unit);
int tzbsp_xpu2_clear_error(uint32_t unit, uint32_t bank);
int tzbsp_xpu2_secure_vms(uint32_t unit, uint32_t perm[2]);
int tzbsp_xpu2_set_secure_vms(uint32_t unit, const uint32_t perm[2]);
// The unit's type (0 or 1 register units, 2 memory unit) and group count, and
// one group read or written in the kernel's settings record.
int tzbsp_xpu2_describe(uint32_t unit, uint32_t* type, uint32_t* groups);
int tzbsp_xpu_partition_count(uint32_t unit, uint32_t* out);
int tzbsp_xpu_read_partition(uint32_t unit, uint32_t index, tzbsp_xpu_partition* out);
int tzbsp_xpu_write_partition(uint32_t unit, uint32_t index, const tzbsp_xpu_partition* part);
// Forgets the records kept beside the registers.
void tzbsp_xpu_partition_reset(void);

// VMIDMT instances: a blank configuration, the SID table (at most 4 words),
// error-report configuration of a bank, one stream's VMID and attribute
// (kept when keep_attribute) and its enable, a bank's enable bit.
int tzbsp_vmidmt_configure(uint32_t instance);
int tzbsp_vmidmt_load_sids(uint32_t instance, const uint32_t* sids, uint32_t count);
int tzbsp_vmidmt_set_error_report(uint32_t instance, uint32_t bank, uint32_t value);
int tzbsp_vmidmt_program_stream(uint32_t instance, uint32_t stream, uint32_t vmid,
                                uint32_t attribute, bool keep_attribute, bool disabled);
int tzbsp_vmidmt_bank_enable(uint32_t instance, uint32_t bank, bool on);

}  // extern "C"

#endif  // SECURE_ACCESS_XPU_H_
