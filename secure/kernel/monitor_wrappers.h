// The kernel's wrappers of the EL3 monitor's services, one per service it
// uses, over the call gates: plain (result in x0), two results through
// pointers, a block of eight words, and the gate that flushes the
// return-address predictor after the call. 32-bit arguments are passed
// zero-extended. Three helpers prepare an SMC handler's result buffer so
// that the SMC loop issues a monitor call on its way out.
#ifndef SECURE_KERNEL_MONITOR_WRAPPERS_H_
#define SECURE_KERNEL_MONITOR_WRAPPERS_H_

#include <stdint.h>

extern "C" {

// Gates besides tzbsp_monitor_call and tzbsp_monitor_call_regs.
// SMC with x0 = service, x1 = *x1_io; stores the SMC's x1 and w2 through
// x1_io and w2_out; returns x0.
uint64_t tzbsp_monitor_call_ret2(uint64_t service, uint64_t* x1_io, uint32_t* w2_out);
// SMC with x1..x4 = block words 0-3 and x5 = the block; afterwards block
// words 0-7 hold x0..x7. Returns x0.
uint64_t tzbsp_monitor_call_block(uint64_t service, uint64_t* block);
// tzbsp_monitor_call_regs followed by a flush of the return-address
// predictor.
void tzbsp_monitor_call_flush(uint64_t x0, uint64_t x1, uint64_t x2, uint64_t x3, uint64_t x4,
                              uint64_t* out);

void tzbsp_mon_return_results(uint64_t* block);
void tzbsp_mon_return_regs(uint64_t* block);
void tzbsp_mon_fiq_done(uint64_t* block);
uint64_t tzbsp_mon_register_pc_entry(uint64_t routine);
void tzbsp_mon_irq_exit(void);
uint64_t tzbsp_mon_get_saved_state(void* buffer);  // 512 bytes
uint64_t tzbsp_mon_set_warm_values(uint64_t a, uint64_t b);
uint64_t tzbsp_mon_set_cntfrq(uint32_t frequency);
// block: next image address, next image state, first image address, first
// image state, mode, secure entry; int_stack: this CPU's interrupt stack.
// Non-zero means failure.
uint64_t tzbsp_mon_init_done(const uint64_t* block, uint64_t int_stack);
uint64_t tzbsp_mon_is_monitor_id(uint64_t id);
uint64_t tzbsp_mon_register_irq_error(uint64_t routine);
uint64_t tzbsp_tlb_inval_all(void);
uint64_t tzbsp_tlb_inval_all_is(void);
uint64_t tzbsp_mon_register_psci(uint64_t routine);
uint64_t tzbsp_mon_cluster_power(uint32_t mode);
uint64_t tzbsp_mon_get_spsr_el2(void);
uint64_t tzbsp_mon_wfi(void);
uint64_t tzbsp_mon_register_el3_handler(uint64_t routine);
uint64_t tzbsp_mon_pc_return(uint32_t value);
// which: 0 or 1 (the monitor's two work-area tables); the area's address.
uint64_t tzbsp_mon_work_area(uint32_t which, uint32_t selector);
uint64_t tzbsp_mon_save_ns_fp(void);
uint64_t tzbsp_mon_map_range(uint64_t address, uint64_t length);
uint64_t tzbsp_mon_unmap_range(uint64_t address, uint64_t length);
uint64_t tzbsp_mon_pt_op(uint64_t a, uint64_t b);
uint64_t tzbsp_mon_set_impl_reg(uint32_t a, uint32_t b);
uint64_t tzbsp_mon_at_read(uint64_t ns_address);
uint64_t tzbsp_mon_at_write(uint64_t ns_address);
uint64_t tzbsp_mon_secondary_start(uint32_t a, uint32_t b, uint32_t c, uint64_t d);
// block: {unused, service, x1..x4}; the call's x0..x7 replace it.
uint64_t tzbsp_mon_call_block(uint64_t* block);

// Result-buffer requests (word 6 = 1 asks the SMC loop for the call).
void tzbsp_req_secondary_setup(uint64_t entry, uint32_t r0, uint32_t r1, uint64_t* buffer);
void tzbsp_req_secondary_switch(uint32_t r0, uint32_t r1, uint32_t r2, uint64_t r3,
                                uint64_t* buffer);
void tzbsp_req_secondary_resume(uint64_t* buffer);

}  // extern "C"

#endif  // SECURE_KERNEL_MONITOR_WRAPPERS_H_
