// BAM DMA engines: a registry of BAM devices shared by their clients, pipes
// with descriptor rings in memory, descriptor queuing, completions found by
// polling, command elements for register writes through a pipe, and the
// security set-up of the pipes (execution environments, access control).
// A pipe's ring is walked by the hardware from its offset up to the write
// offset the driver publishes in the pipe's event register.
#ifndef SECURE_DRIVERS_BAM_H_
#define SECURE_DRIVERS_BAM_H_

#include <stdint.h>

extern "C" {

struct bam_config {
  uint64_t pa;  // register base, physical
  uint64_t va;  // register base as the caller maps it; 0: the driver maps it
  uint32_t irq;
  uint32_t options;
  uint32_t threshold;  // descriptor summing threshold
  uint32_t sec_ee;     // secure execution environment, 0xff none
  uint32_t reserved;
};

struct bam_result;

struct bam_callback {
  // Receives each report of a pipe polled without a result record.
  void (*func)(const bam_result* result);
  void* data;
};

// Options of a pipe (configuration and bam_pipe_set_irq).
enum : uint32_t {
  BAM_O_DESC_DONE = 1u << 0,  // report descriptors carrying the interrupt flag (event 2)
  BAM_O_EOT = 1u << 5,        // report end-of-transfer descriptors (event 1)
  BAM_O_OFFSET = 1u << 25,    // report the hardware offset (event 12)
  BAM_O_REMOTE = 1u << 30,    // the pipe's hardware belongs to another environment
};

// 88 bytes, as the callers lay it out.
struct bam_pipe_config {
  uint32_t options;
  uint32_t dir;   // 0 toward the peripheral, 1 from it
  uint32_t mode;  // 1: system mode
  uint32_t reserved0;
  uint64_t desc_pa;    // bits 32-35 used when the BAM takes 36-bit addresses
  uint64_t desc_va;    // the descriptor FIFO; the caller supplies it
  uint32_t desc_size;  // bytes, a multiple of 8
  uint16_t data_fifo;  // data FIFO parameter
  uint16_t reserved1;
  uint32_t irq_options;
  uint8_t reserved[44];
};
static_assert(sizeof(bam_pipe_config) == 88, "bam_pipe_config is 88 bytes");

enum : uint32_t {
  BAM_EVENT_NONE = 0,
  BAM_EVENT_EOT = 1,
  BAM_EVENT_DESC_DONE = 2,
  BAM_EVENT_OFFSET = 12,
};

// One report of bam_pipe_poll.
struct bam_result {
  void* pipe_user;  // the user pointer of the pipe's callback
  uint32_t event;
  uint32_t word0;  // descriptor words (for event 12, word0 is the offset)
  uint32_t word1;
  uint32_t size;  // bytes consumed since the previous report
  uint32_t user;  // the user data queued with the descriptor
  uint32_t reserved;
};

struct bam_device;
struct bam_pipe;

// Driver flags of bam_pipe_transfer; bits 4-11 become descriptor bits 24-31.
enum : uint32_t {
  BAM_FLAG_INT = 0x800,
  BAM_FLAG_EOT = 0x400,
  BAM_FLAG_EOB = 0x200,
  BAM_FLAG_NWD = 0x100,
  BAM_FLAG_CMD = 0x80,
  BAM_FLAG_LOCK = 0x40,
  BAM_FLAG_UNLOCK = 0x20,
  BAM_FLAG_IMM_CMD = 0x10,
  BAM_FLAG_NO_SUBMIT = 0x8,  // queue without publishing the write offset
};

enum : uint32_t { BAM_CMD_WRITE = 0, BAM_CMD_READ = 1 };

// Register layout of a BAM block, relative to its base.
enum : uint32_t {
  BAM_CTRL = 0x0000,  // bit 0 reset pulse, bit 1 enable, bit 17, bit 18
  BAM_CTRL_RESET = 1u << 0,
  BAM_CTRL_ENABLE = 1u << 1,
  BAM_DESC_THRESHOLD = 0x0008,
  BAM_IRQ_EN = 0x0018,
  BAM_IRQ_EN2 = 0x001c,
  BAM_CNFG_BITS = 0x007c,
  BAM_REVISION = 0x1000,         // bits 0-7
  BAM_NUM_PIPES = 0x1008,        // bits 0-7 pipes; bits 14-15 = 1: 36-bit addresses
  BAM_TRUST = 0x2000,            // bits 0-2 environment, bit 7, bit 13 lock
  BAM_P_TRUST = 0x2020,          // + 4p: bits 0-2 environment, bits 3-7 pipe group
  BAM_IRQ_SRCS_MSK_EE = 0x3004,  // + 0x1000 e: bit per pipe, bit 31 the BAM
  BAM_EE_STRIDE = 0x1000,
  BAM_P_BASE = 0x13000,
  BAM_P_STRIDE = 0x1000,
  // Pipe registers, relative to BAM_P_BASE + BAM_P_STRIDE * p.
  BAM_P_CTRL = 0x000,  // bit 1 enable, bit 3 direction, bits 4-5, bits 16-20
  BAM_P_RST = 0x004,
  BAM_P_IRQ_STTS = 0x010,
  BAM_P_IRQ_CLR = 0x014,
  BAM_P_IRQ_EN = 0x018,
  BAM_P_HW_OFFSET = 0x800,     // bits 0-15: end of what the hardware consumed
  BAM_P_EVNT_REG = 0x818,      // write offset (bits 0-15)
  BAM_P_DESC_ADDR = 0x81c,     // descriptor FIFO address bits 0-31
  BAM_P_DESC_SIZE = 0x820,     // bits 0-15
  BAM_P_DATA_FIFO = 0x828,     // data FIFO parameter
  BAM_P_DESC_ADDR_HI = 0x914,  // descriptor FIFO address bits 32-35
  BAM_MAX_PIPES = 32,
};

// Registers a BAM, or joins the client of an existing device of that base
// when it may be shared. Null on failure.
bam_device* bam_init(const bam_config* config, const bam_callback* callback);
// Removes a client; the last one frees the device (and disables the BAM
// when disable is set). 0, or 1 for an unknown handle.
int bam_deinit(bam_device* bam, uint32_t disable);
// Opens a pipe; null when the number is taken or out of range.
bam_pipe* bam_pipe_init(bam_device* bam, uint32_t pipe_num, const bam_pipe_config* config,
                        const bam_callback* callback);
int bam_pipe_deinit(bam_pipe* pipe);
// Re-programs the pipe's FIFO and restarts the offsets at the hardware's.
int bam_pipe_enable(bam_pipe* pipe);
int bam_pipe_disable(bam_pipe* pipe);
// Fills the 16-byte command element at index of list: register address (24
// bits) with the command in the top byte, data, the write mask (for a read,
// bits 32-35 of the destination), 0.
void bam_cmd_element(void* list, uint32_t index, uint32_t reg, uint32_t cmd, uint32_t data,
                     uint32_t mask);
// Sets the pipe's interrupt enable and options; 0, or 1 for a null pipe.
int bam_pipe_set_irq(bam_pipe* pipe, uint32_t irq_en, uint32_t options);
// Queues one descriptor; 0, or 1 when the pipe is not enabled, the ring is
// full or the flags are refused.
int bam_pipe_transfer(bam_pipe* pipe, uint64_t pa, uint32_t size, uint32_t flags, uint32_t user);
// Collects completions: with a result, one report (event 0 when there is
// none); without, each report goes to the pipe's callback. 0, or 1 for a
// null pipe.
int bam_pipe_poll(bam_pipe* pipe, bam_result* result);
// Descriptors that can still be queued.
uint32_t bam_pipe_free_count(const bam_pipe* pipe);

// Target configuration: the entries of "bam_tgt_config" of the device
// "/core/hwengines/bam" in the target blob, ended by an entry of base 0.
struct bam_tgt_config {
  uint64_t base;
  uint32_t options;  // bit 0 lock the pipes, bit 2 shared, bit 3 trust
                     // register left unlocked, bit 5 control bit 17 cleared
  uint32_t config;   // written to register 0x07c
  uint8_t sec_ee;    // 0xff: not set up by this kernel
  uint8_t reserved[7];
  uint64_t ee_table;  // physical address of its environment table; 0: the
                      // driver's own table for that base
  uint32_t size;      // bytes of the register region
  uint32_t reserved1;
};
static_assert(sizeof(bam_tgt_config) == 40, "target-configuration entries are 40 bytes");

enum : uint32_t {
  BAM_TGT_LOCK_PIPES = 1u << 0,
  BAM_TGT_SHARED = 1u << 2,
  BAM_TGT_TRUST_UNLOCKED = 1u << 3,
  BAM_TGT_NO_CTRL_BIT17 = 1u << 5,
};

// Execution-environment table: per environment its pipe mask and VMID,
// then the pipe-group masks and the environment of the BAM trust register.
struct bam_ee_entry {
  uint32_t pipe_mask;
  uint32_t vmid;
  uint32_t reserved[2];
};
struct bam_ee_table {
  bam_ee_entry ee[4];
  uint32_t group_mask[4];
  uint32_t reserved[1];
  uint32_t trust_ee;
};
static_assert(sizeof(bam_ee_table) == 0x58, "environment tables are 0x58 bytes");

// Results of the pipe assignment besides 0 and 1.
enum : int { BAM_ASSIGN_BAD = 8, BAM_ASSIGN_DISABLED = 9 };

// Reads the target configuration once; a second start does nothing.
void bam_driver_start(void);
// Whether the driver is started, and the target entry of a base (or null).
int bam_driver_started(void);
const bam_tgt_config* bam_target_entry(uint64_t base);
// Gives a pipe of the BAM at base to an execution environment: the stream
// and access-control set-up for the VMID, then the pipe's trust register.
// 0; 8 for a bad argument, a VMID the environment table gives to another
// environment, or a BAM without target entry or security record; 9 when the
// BAM is not enabled; 1 when the driver is not started or a lock fails.
int bam_pipe_assign(uint64_t base, uint32_t pipe, uint32_t vmid, uint32_t ee, uint32_t sid);
// The driver's copy of a BAM's environment table (after assignments), or
// null.
const bam_ee_table* bam_ee_table_of(uint64_t base);
// Resets and configures a BAM that is not enabled yet: reset pulse, control
// bit 17 unless the entry's option bit 5, enable, summing threshold and
// configuration word.
void bam_hw_setup(uint64_t va, const bam_tgt_config* entry, uint32_t threshold);

// Security set-up of one BAM: reset and configuration when not enabled, the
// BAM-level interrupts of its environment, each pipe's environment and
// group, the trust register. 0, 1 or 8.
int tzbsp_bam_secure_init(const bam_config* config);
// Start-up: the security set-up of every BAM of the start-up list. 0 or 1.
int tzbsp_bam_init(void);
// Locks the pipes of every BAM whose security record asks for it. 0 or 1.
int tzbsp_bam_lock_pipes(void);
// The sensor block's BAM after a power collapse: set-up and locks. 0 or 1.
int tzbsp_bam_restore(void);

// Host tests' power-on of the security state, and their change of a target
// entry's options (after the driver started).
void bam_security_forget(void);
void bam_target_set_options(uint64_t base, uint32_t options);
// Host tests' power-on: forgets every registered BAM.
void bam_forget(void);

}  // extern "C"

#endif  // SECURE_DRIVERS_BAM_H_
