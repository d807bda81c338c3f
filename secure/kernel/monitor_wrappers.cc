#include "secure/kernel/monitor_wrappers.h"

#include "secure/kernel/monitor_call.h"

namespace {

uint64_t call(uint64_t service, uint64_t a1 = 0, uint64_t a2 = 0, uint64_t a3 = 0,
              uint64_t a4 = 0) {
  uint64_t out[8];
  tzbsp_monitor_call_regs(service, a1, a2, a3, a4, out);
  return out[0];
}

uint64_t call_flush(uint64_t service, uint64_t a1, uint64_t a2, uint64_t a3) {
  uint64_t out[8];
  tzbsp_monitor_call_flush(service, a1, a2, a3, 0, out);
  return out[0];
}

constexpr uint64_t kRequestFlag = 1;

}  // namespace

extern "C" {

uint64_t tzbsp_monitor_call_ret2(uint64_t service, uint64_t* x1_io, uint32_t* w2_out) {
  uint64_t out[8];
  tzbsp_monitor_call_regs(service, x1_io ? *x1_io : 0, 0, 0, 0, out);
  if (x1_io) *x1_io = out[1];
  if (w2_out) *w2_out = static_cast<uint32_t>(out[2]);
  return out[0];
}

uint64_t tzbsp_monitor_call_block(uint64_t service, uint64_t* block) {
  // The register gate passes its result pointer in x5: here the block.
  tzbsp_monitor_call_regs(service, block[0], block[1], block[2], block[3], block);
  return block[0];
}

void tzbsp_mon_return_results(uint64_t* block) {
  tzbsp_monitor_call_block(TZBSP_MON_RETURN_RESULTS, block);
}
void tzbsp_mon_return_regs(uint64_t* block) {
  tzbsp_monitor_call_block(TZBSP_MON_RETURN_AS_IS, block);
}
void tzbsp_mon_fiq_done(uint64_t* block) { tzbsp_monitor_call_block(TZBSP_MON_FIQ_DONE, block); }

uint64_t tzbsp_mon_register_pc_entry(uint64_t routine) {
  return call(TZBSP_MON_REG_PC_ROUTINE, routine);
}
void tzbsp_mon_irq_exit(void) { call(TZBSP_MON_SUSPEND); }
uint64_t tzbsp_mon_get_saved_state(void* buffer) {
  return call(TZBSP_MON_SAVED_STATE, reinterpret_cast<uint64_t>(buffer));
}
uint64_t tzbsp_mon_set_warm_values(uint64_t a, uint64_t b) {
  return call(TZBSP_MON_WARM_VALUES, a, b);
}
uint64_t tzbsp_mon_set_cntfrq(uint32_t frequency) { return call(TZBSP_MON_SET_CNTFRQ, frequency); }

uint64_t tzbsp_mon_init_done(const uint64_t* block, uint64_t int_stack) {
  return tzbsp_monitor_call(TZBSP_MON_INIT_DONE, block[0], block[1], block[2], block[3], block[4],
                            block[5], int_stack);
}

uint64_t tzbsp_mon_is_monitor_id(uint64_t id) { return call(TZBSP_MON_SERVES_ID, id); }
uint64_t tzbsp_mon_register_irq_error(uint64_t routine) {
  return call(TZBSP_MON_REG_IRQ_ERR_ROUTINE, routine);
}
uint64_t tzbsp_tlb_inval_all(void) { return call(TZBSP_MON_TLBI_EL1); }
uint64_t tzbsp_tlb_inval_all_is(void) { return call(TZBSP_MON_TLBI_EL1_IS); }
uint64_t tzbsp_mon_register_psci(uint64_t routine) { return call(TZBSP_MON_REG_PSCI, routine); }
uint64_t tzbsp_mon_cluster_power(uint32_t mode) { return call(TZBSP_MON_CLUSTER_STATE, mode); }
uint64_t tzbsp_mon_get_spsr_el2(void) { return call(TZBSP_MON_SPSR_EL2_READ); }
uint64_t tzbsp_mon_wfi(void) { return call(TZBSP_MON_WFI); }
uint64_t tzbsp_mon_register_el3_handler(uint64_t routine) {
  return call(TZBSP_MON_REG_EXC_HANDLER, routine);
}
uint64_t tzbsp_mon_pc_return(uint32_t value) { return call(TZBSP_MON_PC_ROUTINE, value); }
uint64_t tzbsp_mon_work_area(uint32_t which, uint32_t selector) {
  return call(TZBSP_MON_WORK_AREA, which, selector);
}
uint64_t tzbsp_mon_save_ns_fp(void) { return call(TZBSP_MON_SAVE_NS_FP); }

uint64_t tzbsp_mon_map_range(uint64_t address, uint64_t length) {
  return call_flush(TZBSP_MON_MAP_RANGE, address, length, 1);
}
uint64_t tzbsp_mon_unmap_range(uint64_t address, uint64_t length) {
  return call_flush(TZBSP_MON_MAP_RANGE, address, length, 0);
}
uint64_t tzbsp_mon_pt_op(uint64_t a, uint64_t b) { return call_flush(TZBSP_MON_TABLE_OP, a, b, 0); }

uint64_t tzbsp_mon_set_impl_reg(uint32_t a, uint32_t b) { return call(TZBSP_MON_SET_IMPDEF, a, b); }
uint64_t tzbsp_mon_at_read(uint64_t ns_address) { return call(TZBSP_MON_NS_AT_READ, ns_address); }
uint64_t tzbsp_mon_at_write(uint64_t ns_address) { return call(TZBSP_MON_NS_AT_WRITE, ns_address); }
uint64_t tzbsp_mon_secondary_start(uint32_t a, uint32_t b, uint32_t c, uint64_t d) {
  return call(TZBSP_MON_SECONDARY_ENTER, a, b, c, d);
}

uint64_t tzbsp_mon_call_block(uint64_t* block) {
  tzbsp_monitor_call_regs(block[1], block[2], block[3], block[4], block[5], block);
  return block[0];
}

void tzbsp_req_secondary_setup(uint64_t entry, uint32_t r0, uint32_t r1, uint64_t* buffer) {
  buffer[0] = TZBSP_MON_SECONDARY_SETUP;
  buffer[1] = entry;
  buffer[2] = r0;
  buffer[3] = r1;
  buffer[6] = kRequestFlag;
}

void tzbsp_req_secondary_switch(uint32_t r0, uint32_t r1, uint32_t r2, uint64_t r3,
                                uint64_t* buffer) {
  buffer[0] = TZBSP_MON_SECONDARY_ENTER;
  buffer[1] = r0;
  buffer[2] = r1;
  buffer[3] = r2;
  buffer[4] = r3;
  buffer[6] = kRequestFlag;
}

void tzbsp_req_secondary_resume(uint64_t* buffer) {
  buffer[0] = TZBSP_MON_SECONDARY_RESUME;
  buffer[6] = kRequestFlag;
}

}  // extern "C"
