// Interim bodies of the services in kernel_v_deps.h. Each comment says what
// the body does today; the owning code replaces it.
#include "secure/kernel/kernel_v_deps.h"
#include "secure/monitor/mon_lib.h"

extern "C" {

tzbsp_interim_isr g_tzbsp_interim_isrs[TZBSP_INTERIM_ISRS];
uint8_t g_tzbsp_interim_gic_targets[TZBSP_INTERIM_GIC_LINES];
uint32_t g_tzbsp_interim_gic_enabled[TZBSP_INTERIM_GIC_LINES / 32];
uint32_t g_tzbsp_interim_gic_pending[TZBSP_INTERIM_GIC_LINES / 32];
uint32_t g_tzbsp_interim_oem_bark_ms = 6000;
uint32_t g_tzbsp_interim_oem_bite_ms = 22000;
uint32_t g_tzbsp_interim_clk_enabled;
int32_t g_tzbsp_interim_acd_holds[2];
uint32_t g_tzbsp_interim_online_mask;
uint32_t g_tzbsp_interim_gicc_groups[4];

void tzbsp_interim_v_reset(void) {
  for (tzbsp_interim_isr& e : g_tzbsp_interim_isrs) e = {};
  for (uint8_t& t : g_tzbsp_interim_gic_targets) t = 0;
  for (uint32_t& w : g_tzbsp_interim_gic_enabled) w = 0;
  for (uint32_t& w : g_tzbsp_interim_gic_pending) w = 0;
  g_tzbsp_interim_oem_bark_ms = 6000;
  g_tzbsp_interim_oem_bite_ms = 22000;
  g_tzbsp_interim_clk_enabled = 0;
  g_tzbsp_interim_acd_holds[0] = g_tzbsp_interim_acd_holds[1] = 0;
  g_tzbsp_interim_online_mask = 0;
  for (uint32_t& g : g_tzbsp_interim_gicc_groups) g = 0;
}

const tzbsp_interim_isr* tzbsp_interim_isr_find(uint32_t number) {
  for (const tzbsp_interim_isr& e : g_tzbsp_interim_isrs) {
    if (e.used && e.number == number) return &e;
  }
  return nullptr;
}

// Interim: keeps up to 64 registrations in an unsorted table (a number
// already present is refused with -1) and marks the line enabled when asked;
// no controller is programmed.
int tzbsp_register_isr(uint32_t number, const char* name, tzbsp_isr_fn handler, void* context,
                       uint32_t flags, bool enable) {
  if (number >= TZBSP_INTERIM_GIC_LINES || tzbsp_interim_isr_find(number) != nullptr) return -1;
  for (tzbsp_interim_isr& e : g_tzbsp_interim_isrs) {
    if (!e.used) {
      e = {true, number, name, handler, context, flags};
      if (enable) tzbsp_int_unmask(number);
      return 0;
    }
  }
  return -1;
}

// Interim: drops the registration; -1 when the number is not registered.
int tzbsp_unregister_isr(uint32_t number, uint32_t flags) {
  (void)flags;
  for (tzbsp_interim_isr& e : g_tzbsp_interim_isrs) {
    if (e.used && e.number == number) {
      e = {};
      tzbsp_int_mask(number);
      return 0;
    }
  }
  return -1;
}

// Interim: enable and pending bits are kept in arrays, not in a controller.
void tzbsp_int_mask(uint32_t number) {
  if (number < TZBSP_INTERIM_GIC_LINES)
    g_tzbsp_interim_gic_enabled[number / 32] &= ~(1u << (number % 32));
}
void tzbsp_int_unmask(uint32_t number) {
  if (number < TZBSP_INTERIM_GIC_LINES)
    g_tzbsp_interim_gic_enabled[number / 32] |= 1u << (number % 32);
}
void tzbsp_gic_set_pending(uint32_t number) {
  if (number < TZBSP_INTERIM_GIC_LINES)
    g_tzbsp_interim_gic_pending[number / 32] |= 1u << (number % 32);
}
void tzbsp_gic_clear_pending(uint32_t number) {
  if (number < TZBSP_INTERIM_GIC_LINES)
    g_tzbsp_interim_gic_pending[number / 32] &= ~(1u << (number % 32));
}

// Interim: target bytes are kept in an array.
void tzbsp_gic_set_targets(uint32_t number, uint8_t targets) {
  if (number < TZBSP_INTERIM_GIC_LINES) g_tzbsp_interim_gic_targets[number] = targets;
}
uint8_t tzbsp_gic_get_targets(uint32_t number) {
  return number < TZBSP_INTERIM_GIC_LINES ? g_tzbsp_interim_gic_targets[number] : 0;
}

// Interim: keeps a mask of online CPUs (CPU = bit 0 + 2 x bit 8 of the
// affinity word).
void tzbsp_int_cpu_online_mpidr(uint64_t mpidr, bool online) {
  uint32_t cpu = static_cast<uint32_t>((mpidr & 1) + ((mpidr >> 8) & 1) * 2);
  if (online) {
    g_tzbsp_interim_online_mask |= 1u << cpu;
  } else {
    g_tzbsp_interim_online_mask &= ~(1u << cpu);
  }
}

// Interim: records the SGI like tzbsp_sgi_send, with the CPU's bit as target.
void tzbsp_send_sgi_mpidr(uint32_t sgi, uint64_t mpidr) {
  uint32_t cpu = static_cast<uint32_t>((mpidr & 1) + ((mpidr >> 8) & 1) * 2);
  tzbsp_sgi_send(sgi, 1u << cpu, true);
}

// Interim: the CPU interface's group enables, one word per CPU (bit 0 group
// 0, bit 1 group 1).
void tzbsp_gicc_enable_grp0(void) { g_tzbsp_interim_gicc_groups[tzbsp_cur_cpu_num() & 3] |= 1; }
void tzbsp_gicc_disable_grp0(void) { g_tzbsp_interim_gicc_groups[tzbsp_cur_cpu_num() & 3] &= ~1u; }
void tzbsp_gicc_enable_grp1(void) { g_tzbsp_interim_gicc_groups[tzbsp_cur_cpu_num() & 3] |= 2; }
void tzbsp_gicc_disable_grp1(void) { g_tzbsp_interim_gicc_groups[tzbsp_cur_cpu_num() & 3] &= ~2u; }

// Interim: the OEM defaults (6000 ms and 22000 ms) unless a test sets others.
uint32_t tzbsp_oem_get_wdog_bark_time(void) { return g_tzbsp_interim_oem_bark_ms; }
uint32_t tzbsp_oem_get_wdog_bite_time(void) { return g_tzbsp_interim_oem_bite_ms; }

// Interim: records the groups switched on; never fails.
int tzbsp_clk_enable_id(bool enable, uint32_t mask) {
  if (enable) {
    g_tzbsp_interim_clk_enabled |= mask;
  } else {
    g_tzbsp_interim_clk_enabled &= ~mask;
  }
  return 0;
}

// Interim: counts the holds per cluster; no ACD register is written.
int tzbsp_acd_control(uint32_t cluster_mask, uint32_t operation) {
  for (uint32_t c = 0; c < 2; ++c) {
    if ((cluster_mask & (1u << c)) == 0) continue;
    if (operation == 0 || operation == 2) ++g_tzbsp_interim_acd_holds[c];
    if (operation == 1 || operation == 2) --g_tzbsp_interim_acd_holds[c];
  }
  return 0;
}

// Interim: the host and QEMU models keep no level-2 cache contents; counts
// the calls.
uint32_t g_tzbsp_interim_l2_cleans;
uint32_t g_tzbsp_interim_l2_invals;
void tzbsp_l2_clean_top_sets(void) { ++g_tzbsp_interim_l2_cleans; }
void tzbsp_l2_inval_top_sets(void) { ++g_tzbsp_interim_l2_invals; }

}  // extern "C"
