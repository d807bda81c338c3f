// The register layer under the access-control code: XPU2 protection units
// (ids 0-135) and VMIDMT stream-mapping units (ids 0-57). A caller names a
// unit by id and an operation slot; the layer finds the unit's description in
// the device configuration ("/dev/xpu2", "/dev/vmidmt"), runs the operation
// under the kind's spin lock and answers a small status code.
#ifndef SECURE_ACCESS_XPU2_HAL_H_
#define SECURE_ACCESS_XPU2_HAL_H_

#include <stdint.h>

// Status codes of the layer.
enum : int {
  TZBSP_HAL_OK = 0,
  TZBSP_HAL_BAD_ID = 1,
  TZBSP_HAL_NOT_SET_UP = 2,
  TZBSP_HAL_NO_OPERATION = 3,
  TZBSP_HAL_NO_BASE = 4,
  TZBSP_HAL_BAD_ARGUMENT = 5,
  TZBSP_HAL_XPU2_MISMATCH = 6,
  TZBSP_HAL_VMIDMT_MISMATCH = 7,
};

constexpr uint32_t TZBSP_XPU2_UNITS = 136;
constexpr uint32_t TZBSP_VMIDMT_UNITS = 58;
constexpr uint32_t TZBSP_XPU2_MSA_GROUPS = 4096;

// XPU2 operation slots (VMIDMT slots below).
enum : uint32_t {
  TZBSP_XPU2_OP_CONFIGURE = 0,
  TZBSP_XPU2_OP_ENABLE = 1,
  TZBSP_XPU2_OP_DISABLE = 2,
  TZBSP_XPU2_OP_SET_DEFAULT_ACCESS = 5,
  TZBSP_XPU2_OP_SET_MSA_VMS = 6,
  TZBSP_XPU2_OP_SET_SECURE_VMS = 7,
  TZBSP_XPU2_OP_EXTRA_CONTROL_ON = 8,
  TZBSP_XPU2_OP_GROUP_ON = 9,
  TZBSP_XPU2_OP_GROUP_OFF = 10,
  TZBSP_XPU2_OP_WRITE_PARTITION = 11,
  TZBSP_XPU2_OP_MSA_ADD = 12,
  TZBSP_XPU2_OP_MSA_REMOVE = 13,
  TZBSP_XPU2_OP_MSA_QUERY = 14,
  TZBSP_XPU2_OP_SET_ERROR_REPORT = 15,
  TZBSP_XPU2_OP_DESCRIBE = 16,
  TZBSP_XPU2_OP_READ_DEFAULT_ACCESS = 17,
  TZBSP_XPU2_OP_READ_MSA_VMS = 18,
  TZBSP_XPU2_OP_READ_SECURE_VMS = 19,
  TZBSP_XPU2_OP_READ_PARTITION = 20,
  TZBSP_XPU2_OP_MSA_LIST = 21,
  TZBSP_XPU2_OP_MSA_MEMBER = 22,
  TZBSP_XPU2_OP_READ_ERROR_REPORT = 23,
  TZBSP_XPU2_OP_ERROR_PENDING = 24,
  TZBSP_XPU2_OP_READ_ERROR = 25,
  TZBSP_XPU2_OP_CLEAR_ERROR = 26,
  TZBSP_XPU2_OP_CLEAR_ERROR_BITS = 27,
  TZBSP_XPU2_OP_SLOTS = 28,
};
enum : uint32_t {
  TZBSP_VMIDMT_OP_CONFIGURE = 0,
  TZBSP_VMIDMT_OP_BANK_OFF = 4,
  TZBSP_VMIDMT_OP_BANK_ON = 5,
  TZBSP_VMIDMT_OP_LOAD_SIDS = 6,
  TZBSP_VMIDMT_OP_PROGRAM_STREAM = 7,
  TZBSP_VMIDMT_OP_PROGRAM_MATCH = 8,
  TZBSP_VMIDMT_OP_SET_ERROR_REPORT = 9,
  TZBSP_VMIDMT_OP_DESCRIBE = 10,
  TZBSP_VMIDMT_OP_READ_STREAM = 11,
  TZBSP_VMIDMT_OP_READ_ERROR_REPORT = 12,
  TZBSP_VMIDMT_OP_ERROR_PENDING = 13,
  TZBSP_VMIDMT_OP_READ_ERROR = 14,
  TZBSP_VMIDMT_OP_CLEAR_ERROR = 15,
  TZBSP_VMIDMT_OP_CLEAR_ERROR_BITS = 16,
  TZBSP_VMIDMT_OP_SLOTS = 17,
};

// A unit's description as the device configuration carries it (40 bytes):
// the register base and name are the configuration's (a zero base or name
// falls back to the static unit table); the rest is filled from the unit's
// identification registers.
struct tzbsp_xpu2_desc {
  uint64_t base;
  uint64_t name;
  uint32_t type;  // 0 or 1 register unit, 2 memory unit
  uint32_t groups;
  uint32_t addr_low;
  uint32_t addr_high;
  uint32_t revision;
  uint32_t features;  // identification 1
};
static_assert(sizeof(tzbsp_xpu2_desc) == 40, "XPU2 descriptions are 40 bytes");

// A unit's error record (both kinds; ssd_index and sid are the VMIDMT's).
struct tzbsp_hal_error {
  uint32_t error_flags;
  uint32_t bus_flags;
  uint32_t addr_low;
  uint32_t addr_high;
  uint32_t master;
  uint32_t avmid;
  uint32_t atid;
  uint32_t abid;
  uint32_t apid;
  uint32_t alen;
  uint32_t asize;
  uint32_t apreq_priority;
  uint32_t amem_type;
  uint32_t ssd_index;
  uint32_t sid;
};

// A permission record: 2-bit fields per VM (1 read, 2 write, 3 both), VMs
// 0-15 in perm[0] and 16-31 in perm[1]; vm_mask names the VMs the record
// speaks for (all ones when read back).
struct tzbsp_hal_perm {
  uint32_t kind;
  uint32_t vm_mask;
  uint32_t perm[2];
};

// Partition settings of one group. Units with per-VM permission registers
// use read_vms/write_vms; index-based units the VM indices and their bits.
struct tzbsp_hal_partition {
  uint64_t start;
  uint64_t end;
  uint32_t mode;  // 0, 1 or 2
  uint32_t read_vms;
  uint32_t write_vms;
  uint32_t read_index, write_index;
  bool read_valid, write_valid, secure;
  uint32_t options;  // 0x1, 0x2, 0x4, 0x8, 0x10
  bool enabled;
};

// One stream entry of a VMIDMT instance.
struct tzbsp_hal_stream {
  uint32_t stream;
  uint32_t config;  // VMID in bits 0-7 and the attribute fields
  uint32_t attr;
  bool enabled;
};

// Arguments of one operation; each slot reads and fills the fields it names.
struct tzbsp_hal_args {
  uint32_t bank;
  uint32_t value;
  const uint32_t* list;  // MSA group numbers
  uint32_t count;
  bool result;
  tzbsp_hal_error* error;
  uint32_t type, groups, addr_low, addr_high;
  const char* name;
  uint32_t index;  // group or stream-match entry
  tzbsp_hal_perm* perm;
  tzbsp_hal_partition* part;
  tzbsp_hal_stream* stream;
  uint32_t* out_list;  // MSA list (slot 21): room for `count` numbers
};

// Error flags of a record.
constexpr uint32_t TZBSP_HAL_ERROR_CONFIG_PORT = 0x1;
constexpr uint32_t TZBSP_HAL_ERROR_CLIENT_PORT = 0x2;
constexpr uint32_t TZBSP_HAL_ERROR_MULTIPLE = 0x4;
// Bus flags 17-19: the resource-group matches.
constexpr uint32_t TZBSP_HAL_BUS_MSA_RG_MATCH = 1u << 17;
constexpr uint32_t TZBSP_HAL_BUS_SECURE_RG_MATCH = 1u << 18;
constexpr uint32_t TZBSP_HAL_BUS_NONSECURE_RG_MATCH = 1u << 19;

extern "C" {

// Unit set-up from the device configuration: 0, 1 (device missing), 2
// (property missing or the unit refused on this chip).
int tzbsp_xpu2_init_unit(uint32_t id);
int tzbsp_vmidmt_init_unit(uint32_t id);

// The dispatchers: 1 id out of range, 2 not set up, 3 slot empty, else the
// operation's own code.
int tzbsp_xpu2_call(uint32_t id, uint32_t slot, tzbsp_hal_args* args);
int tzbsp_vmidmt_call(uint32_t id, uint32_t slot, tzbsp_hal_args* args);

// The operations the fault reports use, over the dispatchers.
int tzbsp_hal_xpu2_describe(uint32_t id, tzbsp_hal_args* out);
int tzbsp_hal_xpu2_error_pending(uint32_t id, uint32_t bank, bool* pending);
int tzbsp_hal_xpu2_read_error(uint32_t id, uint32_t bank, tzbsp_hal_error* out);
int tzbsp_hal_xpu2_clear_error(uint32_t id, uint32_t bank);
int tzbsp_hal_vmidmt_error_pending(uint32_t id, uint32_t bank, bool* pending);
int tzbsp_hal_vmidmt_read_error(uint32_t id, uint32_t bank, tzbsp_hal_error* out);
int tzbsp_hal_vmidmt_clear_error(uint32_t id, uint32_t bank);

// The unit's block name ("BIMC_MPU0", ...), or "" when it has none.
const char* tzbsp_xpu2_unit_name(uint32_t id);

// Forgets every set-up unit and the chip revision (tests and warm start).
void tzbsp_hal_reset(void);

}  // extern "C"

#endif  // SECURE_ACCESS_XPU2_HAL_H_
