// BAM DMA engines: registration, pipes, command elements, descriptor queueing
// and polled completion. Only what the crypto engine's driver uses: one BAM,
// polled pipes, no callbacks. A pipe's descriptor ring lives in memory the
// caller gives; the BAM walks it from its read offset to the write offset the
// doorbell register holds.
#ifndef SECURE_DRIVERS_BAM_H_
#define SECURE_DRIVERS_BAM_H_

#include <stdint.h>

extern "C" {

struct bam_config {
  uint64_t pa;  // register base, physical
  uint64_t va;  // register base, as the caller maps it
  uint32_t irq;
  uint32_t reserved0;
  uint32_t threshold;
  uint32_t reserved1;
  uint32_t reserved2;
};

struct bam_callback {
  void (*func)(void* data);
  void* data;
};

// 88 bytes, as the callers lay it out.
struct bam_pipe_config {
  uint32_t options;
  uint32_t dir;   // 0 into the peripheral, 1 out of it
  uint32_t mode;  // 1: system mode
  uint32_t reserved0;
  uint64_t desc_pa;
  uint64_t desc_va;
  uint32_t desc_size;  // bytes, a multiple of 8
  uint16_t one;
  uint8_t reserved[50];
};
static_assert(sizeof(bam_pipe_config) == 88, "bam_pipe_config is 88 bytes");

// 48 bytes; word 2 (completed) is nonzero when a descriptor completed.
struct bam_result {
  uint32_t event;
  uint32_t user;
  uint32_t completed;
  uint32_t size;
  uint64_t address;
  uint32_t flags;
  uint32_t reserved[5];
};
static_assert(sizeof(bam_result) == 48, "bam_result is 48 bytes");

struct bam_device;
struct bam_pipe;

enum : uint32_t {
  BAM_FLAG_INT = 0x800,
  BAM_FLAG_EOT = 0x400,
  BAM_FLAG_NWD = 0x100,
  BAM_FLAG_CMD = 0x80,
  BAM_FLAG_LOCK = 0x40,
  BAM_FLAG_UNLOCK = 0x20,
  BAM_FLAG_NO_SUBMIT = 0x8,
};

enum : uint32_t { BAM_CMD_WRITE = 0, BAM_CMD_READ = 1 };

// Register layout of a BAM block, relative to its base: one 4 KiB page of
// pipe registers per pipe after the device page.
enum : uint32_t {
  BAM_CTRL = 0x0,  // bit 0 enable
  BAM_THRESHOLD = 0x4,
  BAM_PIPE_BASE = 0x1000,
  BAM_PIPE_STRIDE = 0x1000,
  BAM_P_CTRL = 0x0,           // bit 0 enable, bit 1 direction out
  BAM_P_RING_LO = 0x4,        // ring address bits 0-31
  BAM_P_RING_HI = 0x8,        // ring address bits 32-35
  BAM_P_RING_SIZE = 0xc,      // bytes
  BAM_P_WRITE_OFFSET = 0x10,  // doorbell: end of the queued descriptors
  BAM_P_READ_OFFSET = 0x14,   // end of the descriptors the BAM has completed
  BAM_P_ERROR = 0x18,         // nonzero after a descriptor it could not serve
  BAM_MAX_PIPES = 8,
};

// Registers a BAM; a second registration of the same base returns the same
// device. Null on failure.
bam_device* bam_init(const bam_config* config, const bam_callback* callback);
// Opens a pipe; null when the number is taken or out of range.
bam_pipe* bam_pipe_init(bam_device* bam, uint32_t pipe_num, const bam_pipe_config* config,
                        const bam_callback* callback);
// Fills the 16-byte command element at index of list: register address (24
// bits) with the command in the top byte, data, the write mask (for a read,
// bits 32-35 of the destination), 0.
void bam_cmd_element(void* list, uint32_t index, uint32_t reg, uint32_t cmd, uint32_t data,
                     uint32_t mask);
// Sets the pipe's interrupt enable and option word; 0, or 1 for a null pipe.
int bam_pipe_set_irq(bam_pipe* pipe, uint32_t irq_en, uint32_t options);
// Queues one descriptor; 0, or 1 when the pipe is not enabled, the ring is
// full or the flags are refused.
int bam_pipe_transfer(bam_pipe* pipe, uint64_t pa, uint32_t size, uint32_t flags, uint32_t user);
// Polls once and fills the result; 0, or 1 for a null pipe.
int bam_pipe_poll(bam_pipe* pipe, bam_result* result);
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

// Security registers of a BAM: control bit 1 enabled, and per pipe its
// trust register (bits 0-2 execution environment, bits 3-7 pipe group).
enum : uint32_t {
  BAM_SEC_CTRL = 0x0000,
  BAM_SEC_CTRL_ENABLE = 0x2,
  BAM_SEC_PIPE_TRUST = 0x2020,
};

// Results of the pipe assignment besides 0 and 1.
enum : int { BAM_ASSIGN_BAD = 8, BAM_ASSIGN_DISABLED = 9 };

// Reads the target configuration once; a second start does nothing.
void bam_driver_start(void);
// Gives a pipe of the BAM at base to an execution environment: the stream
// and access-control set-up for the VMID, then the pipe's trust register.
// 0; 8 for a bad argument, a VMID the environment table gives to another
// environment, or a BAM without target entry or security record; 9 when the
// BAM is not enabled; 1 when the driver is not started or a lock fails.
int bam_pipe_assign(uint64_t base, uint32_t pipe, uint32_t vmid, uint32_t ee, uint32_t sid);
// The driver's copy of a BAM's environment table (after assignments), or
// null.
const bam_ee_table* bam_ee_table_of(uint64_t base);
// Host tests' power-on of the security state.
void bam_security_forget(void);

// Host tests' power-on: forgets every registered BAM.
void bam_forget(void);

}  // extern "C"

#endif  // SECURE_DRIVERS_BAM_H_
