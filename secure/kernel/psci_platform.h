// The chip side of PSCI: the sleep sequencers that carry out a low-power
// mode when their CPU or cluster waits for an interrupt, the hardware-version
// choices, the cluster records around the wait and the platform's node
// table.
#ifndef SECURE_KERNEL_PSCI_PLATFORM_H_
#define SECURE_KERNEL_PSCI_PLATFORM_H_

#include <stdint.h>

#include "secure/kernel/psci.h"

constexpr uint64_t TZBSP_PSCI_REG_BASE = 0x9800000;
constexpr uint64_t TZBSP_HW_VERSION_REG = 0x7A8000;

// Sleep-sequencer registers.
constexpr uint64_t TZBSP_PWRSEQ_INFO = 0x04;
constexpr uint64_t TZBSP_PWRSEQ_CONFIG = 0x08;
constexpr uint64_t TZBSP_PWRSEQ_STATUS = 0x0c;
constexpr uint64_t TZBSP_PWRSEQ_CONTROL = 0x30;
constexpr uint64_t TZBSP_PWRSEQ_DELAYS = 0x34;
constexpr uint64_t TZBSP_PWRSEQ_DATA = 0x40;
constexpr uint64_t TZBSP_PWRSEQ_CMD_MEM = 0x400;

struct tzbsp_pwrseq_data_reg {
  uint32_t index;
  uint8_t data;
  uint8_t bits26_24;
  uint32_t bit20;
  uint8_t bits18_16;
};

struct tzbsp_pwrseq_config {
  uint8_t value;
  uint8_t flag;
  uint32_t control_bits;
  uint16_t delay1, delay2, delay3;
  const tzbsp_pwrseq_data_reg* data_regs;
  uint8_t data_reg_count;
};

struct tzbsp_pwrseq_mode {
  const uint8_t* commands;
  uint16_t length;
  uint8_t id;
  uint32_t control;
  uint16_t start;  // 0xFFFF: not loaded
};

struct tzbsp_pwrseq_record {
  const char* name;
  uint32_t offset;
  const tzbsp_pwrseq_config* config;
  tzbsp_pwrseq_mode* modes;
  uint32_t mode_count;
  uint64_t base;
  uint16_t next_free;
};

extern "C" {

// The hardware-version byte V (bits 15:8) and minor byte (bits 7:0).
uint32_t tzbsp_psci_hw_version(uint32_t* minor);

// Sleep sequencers.
void tzbsp_pwrseq_select_table(void);
uint32_t tzbsp_pwrseq_count(const char* name);
uint32_t tzbsp_pwrseq_collect(const char* name, uint32_t count, tzbsp_pwrseq_record** out);
int tzbsp_pwrseq_prepare(tzbsp_pwrseq_record* record);
int tzbsp_pwrseq_set_mode(tzbsp_pwrseq_record* record, uint32_t mode_id);
int tzbsp_pwrseq_disable(tzbsp_pwrseq_record* record);

// Hooks of the generic PSCI code.
int tzbsp_psci_platform_early_init(void);
int tzbsp_psci_function_enabled(uint32_t function);
int tzbsp_psci_cluster_pre_wfi(psci_node* cpu, uint32_t enter_flags, uint32_t system_flags);
void tzbsp_psci_cluster_post_wfi(psci_node* cpu, uint32_t enter_flags, uint32_t system_flags);
int32_t tzbsp_psci_acd_call(uint32_t cluster_mask, uint32_t enable);
uint32_t tzbsp_psci_l3_mode_map(psci_node* node, uint32_t seq_index, const psci_power_state* state);

// Node operations of the three node kinds (psci_node_ops.cc).
extern const psci_node_ops g_tzbsp_psci_cpu_ops;
extern const psci_node_ops g_tzbsp_psci_cluster_ops;
extern const psci_node_ops g_tzbsp_psci_l3_ops;
// The CPUs the secure-watchdog bark interrupt is routed to.
extern uint32_t g_tzbsp_psci_wdog_mask;
// Per-CPU prepares of CPU state 4 less their aborts, and exits from it.
extern uint32_t g_tzbsp_psci_deep_prepares[4];
extern uint32_t g_tzbsp_psci_deep_exits[4];
// The cluster record of cluster 0 or 1: its done byte and CPU mask.
void tzbsp_psci_cluster_record(uint32_t cluster, uint8_t* done, uint8_t* mask);
void tzbsp_psci_cluster_mark_started(uint32_t cluster, uint32_t child_index);
void tzbsp_psci_node_ops_reset(void);

// The platform's node table (seven nodes) and its state tables.
psci_node* tzbsp_psci_platform_nodes(uint32_t* count);
// The node table in use, without re-initialising it.
psci_node* tzbsp_psci_platform_nodes_view(uint32_t* count);

// Back to the state before set-up (host tests).
void tzbsp_psci_platform_reset(void);

}  // extern "C"

#endif  // SECURE_KERNEL_PSCI_PLATFORM_H_
