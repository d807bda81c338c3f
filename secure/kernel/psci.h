// PSCI 1.0 for the normal-world operating system: the function set, the
// power topology (CPUs, two clusters, the shared L3 level) and the state
// coordination by which a shared level goes down only when every node below
// it allows it. Node operations and the sleep sequencers of the chip are in
// psci_platform.h.
#ifndef SECURE_KERNEL_PSCI_H_
#define SECURE_KERNEL_PSCI_H_

#include <stddef.h>
#include <stdint.h>

#include "secure/monitor/mon_lib.h"

// PSCI results.
enum : int32_t {
  PSCI_SUCCESS = 0,
  PSCI_NOT_SUPPORTED = -1,
  PSCI_INVALID_PARAMETERS = -2,
  PSCI_DENIED = -3,
  PSCI_ALREADY_ON = -4,
  PSCI_ON_PENDING = -5,
  PSCI_INTERNAL_FAILURE = -6,
};

// Node states (the AFFINITY_INFO answers).
enum : uint32_t { PSCI_NODE_ON = 0, PSCI_NODE_OFF = 1, PSCI_NODE_ON_PENDING = 2 };

// Call contexts handed to node operations.
enum : uint32_t {
  PSCI_CTX_BOOT = 0,
  PSCI_CTX_ON = 1,
  PSCI_CTX_DEFAULT_SUSPEND = 2,
  PSCI_CTX_SUSPEND = 3,
  PSCI_CTX_FREEZE = 4,
  PSCI_CTX_OFF = 5,
};

// Node flags.
constexpr uint32_t PSCI_NODE_NOT_POWERED = 1u << 0;
constexpr uint32_t PSCI_NODE_DEFAULT_SUSPEND = 1u << 1;
constexpr uint32_t PSCI_NODE_FROZEN = 1u << 2;
constexpr uint32_t PSCI_NODE_LOCAL_ONLY = 1u << 25;

constexpr uint32_t PSCI_VERSION_1_0 = 0x10000;

// The platform's services, copied at set-up (13 slots, in this order).
struct psci_platform_ops {
  void (*deepest_entry)(uint64_t ignored, uint64_t system_flags);
  int (*lock_init)(tzbsp_spin_lock_t* lock);
  void (*lock_acquire)(tzbsp_spin_lock_t* lock);
  void (*lock_release)(tzbsp_spin_lock_t* lock);
  void* (*alloc)(size_t size);
  void (*free)(void* ptr);
  uint32_t (*cur_cluster)(void);
  uint32_t (*cur_cpu)(void);
  uint64_t (*cur_mpidr)(void);
  void (*send_sgi)(uint32_t id, uint64_t mpidr);
  void (*cpu_online)(uint64_t mpidr, uint32_t online);
  void (*wdog_hook)(void);
  void (*log)(int level, const char* format, ...);
};

// One entry of a node's state table.
struct psci_power_state {
  uint16_t id;
  uint16_t parent_limit;
  uint16_t enter_flags;
  uint16_t system_flags;
};

struct psci_node;
struct tzbsp_pwrseq_record;

struct psci_node_ops {
  int (*init)(psci_node* node);
  int (*on)(psci_node* node, uint32_t context, uint64_t mpidr);
  int (*on_finish)(psci_node* node, uint32_t context, uint64_t mpidr);
  int (*prepare)(psci_node* node, uint32_t context, const psci_power_state* state, uint64_t mpidr);
  int (*abort)(psci_node* node, uint32_t context, const psci_power_state* state);
  int (*exit)(psci_node* node, uint32_t context, const psci_power_state* state);
};

struct psci_node {
  // Static part, from the platform's node table.
  const char* name;
  const char* parent_name;
  const psci_node_ops* ops;
  psci_power_state* states;
  uint8_t state_count;
  uint8_t off_index;
  uint8_t default_index;
  uint8_t freeze_index;
  uint8_t active_index;
  uint8_t shift;
  uint8_t width;
  uint8_t child_index;
  bool is_cpu;
  uint64_t mpidr;
  uint32_t reg_offset;
  uint32_t (*map_state)(psci_node* node, uint32_t seq_index, const psci_power_state* state);

  // Run-time part.
  tzbsp_pwrseq_record** seqs;
  uint32_t seq_count;
  uint64_t reg_base;
  tzbsp_spin_lock_t lock;
  uint16_t* votes;
  uint64_t entry;
  uint64_t context_id;
  uint32_t state;
  uint16_t local_state;
  uint32_t flags;
  psci_node* parent;
  psci_node** children;
  uint32_t child_count;
};

extern "C" {

int tzbsp_psci_init(const psci_platform_ops* ops);
// Set-up over a given node table (tzbsp_psci_init uses the platform's).
int tzbsp_psci_setup_nodes(psci_node* nodes, uint32_t count);
int tzbsp_psci_dispatch(uint64_t* record);
int tzbsp_psci_cpu_boot_notifier(uint64_t* entry, uint64_t* context_id);
psci_node* tzbsp_psci_node_from_mpidr(uint64_t mpidr);
int32_t tzbsp_psci_features(uint32_t function_id);
int32_t tzbsp_psci_affinity_info(uint64_t target, uint32_t lowest_level);

int32_t tzbsp_psci_cpu_on(uint64_t target, uint64_t entry, uint64_t context_id);
int32_t tzbsp_psci_cpu_off(void);
int32_t tzbsp_psci_cpu_freeze(void);
int32_t tzbsp_psci_cpu_default_suspend(uint64_t entry, uint64_t context_id);
int32_t tzbsp_psci_cpu_suspend(uint32_t power_state, uint64_t entry, uint64_t context_id);
void tzbsp_psci_lpm_enter(psci_node* cpu, uint32_t enter_flags, uint32_t system_flags);

// The disabled-function mask (bit n: function number n not supported).
extern uint64_t g_tzbsp_psci_disabled;
// The copied platform operations.
extern psci_platform_ops g_tzbsp_psci_ops;
// Per-CPU low-power entry and exit counts of CPU state 4.
extern uint32_t g_tzbsp_psci_lpm_entries[4];
extern uint32_t g_tzbsp_psci_lpm_exits[4];

// Back to the state before set-up (host tests).
void tzbsp_psci_reset(void);

}  // extern "C"

#endif  // SECURE_KERNEL_PSCI_H_
