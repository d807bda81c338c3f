// Services of other kernel Parts that the monitor, dispatcher, log and fatal
// path call, with their final names and signatures. The bodies in
// interim_deps.cc are interim: each comment there says what it does until the
// owning code lands and fills it in.
#ifndef SECURE_KERNEL_KERNEL_DEPS_H_
#define SECURE_KERNEL_KERNEL_DEPS_H_

#include <stddef.h>
#include <stdint.h>

typedef void* (*tzbsp_isr_fn)(void* context);
// Software-timer callback: the expiry handler's argument and the timer's context.
typedef void (*tzbsp_sw_timer_fn)(uint32_t arg, void* context);

extern "C" {

// Memory-range access queries.
bool tzbsp_is_ns_range(uint64_t addr, uint64_t len);
bool tzbsp_is_vm4_range(uint64_t addr, uint64_t len);
// AHB-timeout reporting start-up.
void tzbsp_abt_init(void);

// Kernel heap and hardware register regions.
void* tzbsp_malloc(size_t size);
void tzbsp_free(void* ptr);
int tzbsp_map_hw_region(uint32_t id);
int tzbsp_unmap_hw_region(uint32_t id);

// Random bytes from the hardware generator: the count written (0 for a null
// buffer or zero length).
uint32_t tzbsp_get_random(uint8_t* buffer, uint32_t length);
// Applies one region to the live translation tables.
int tzbsp_mmu_remap(uint64_t va, uint64_t pa, uint64_t size_kb, uint32_t attr);
// The app id of the thread whose request is pending in the busy listener (0
// when none): the listener queries of the trusted-app environment.
uint64_t tzbsp_listener_request_id(void);

// The trusted-application environment's call gate: runs fn (ctx) unless the
// environment is busy, which answers -12 without calling.
int tzbsp_env_call_gate(int (*fn)(void* ctx), void* ctx);
// Object-invocation resume for the secondary secure context (SMC 0x3400fa04).
int tzbsp_obj_resume(uint64_t* args, uint64_t* results);

// The notification block's result view (seven words; word 6 = 1 requests
// the monitor call in words 0-4).
uint64_t* tzbsp_notify_block(void);

// Secure watchdog and timers (watchdog.cc, timer.cc).
void tzbsp_wdog_set_times(uint32_t bark_ms, uint32_t bite_ms);
void tzbsp_wdog_pet(void);
int tzbsp_sw_timer_start(uint32_t ms, tzbsp_sw_timer_fn callback, void* context, void** handle);
int tzbsp_sw_timer_stop(void* handle);

// Interrupt framework.
void tzbsp_sgi_send(uint32_t sgi, uint32_t target_list, bool secure);
// This CPU's last FIQ exception frame, or null when none was recorded.
const uint8_t* tzbsp_fiq_frame(uint32_t cpu);
uint32_t tzbsp_gic_highest_pending(void);
void tzbsp_gic_set_ack_ctl(bool on);

// Handlers of the kernel's named interrupts that other code owns, and the
// records the XPU and inline-crypto handlers are registered with.
void* tzbsp_xpu_isr(void* context);
void* tzbsp_vmidmt_isr(void* context);
void* tzbsp_xpu_isr_record(bool secure);
void* tzbsp_notify_isr(void* context);
void* tzbsp_pimem_fatal_isr(void* context);
void* tzbsp_pimem_nonfatal_isr(void* context);
void* tzbsp_ice_isr(void* context);
void* tzbsp_ice_isr_record(bool emmc);
// Boot information: secure-boot debug is on.
bool tzbsp_secboot_debug_on(void);

// The trusted-app manager (secure/apps) and the common library: start-up
// steps of the scheduler, the app that now runs, whether an app's mappings
// are active, and whether a VM may access [start, end).
void tzbsp_app_mgr_init(void);
int tzbsp_commonlib_register(void);
void tzbsp_app_switch_notify(uint32_t app_id);
void tzbsp_app_mappings_active(uint32_t app_id, bool active);
bool tzbsp_svc_vm_can_access(uint32_t vm, uint64_t start, uint64_t end);
// The common library's start values as the manager recorded them, the call
// of its start-up routine, the manager's part of its install and the name
// of the calling thread.
uint64_t tzbsp_commonlib_entry_a(void);
uint64_t tzbsp_commonlib_entry_b(void);
uint64_t tzbsp_commonlib_table(void);
int tzbsp_env_entry_call(int (*fn)(uint64_t, uint64_t, uint64_t), uint64_t a, uint64_t b,
                         uint64_t c);
void tzbsp_app_commonlib_install(uint64_t table);
const char* tzbsp_thread_name(void);

// The object-invocation layer: the routine through which callback objects
// are invoked, and one invocation step of a waiting object (0 = success).
struct tzbsp_cb_obj;
int tzbsp_obj_invoke(tzbsp_cb_obj* obj, uint32_t op, void* args);
int tzbsp_obj_invoke_step(tzbsp_cb_obj* obj);

// OEM configuration and platform services.
void tzbsp_oem_set_reset_reason(uint32_t irq);
void tzbsp_release_power_locks(void);

// System debug: the registered dump header for (group, index), or null.
void* tzbsp_sysdbg_find(uint32_t group, uint32_t index);

// Boot: the number of CPUs up.
uint32_t tzbsp_cluster_cpu_count(void);

// Device-layer attach routines of the I2C and SPMI drivers (by id, or by
// name with id 0); `context` is the caller's context or the device name.
int tzbsp_i2c_dal_attach(const void* context, uint32_t id, uintptr_t* out);
int tzbsp_spmi_dal_attach(const void* context, uint32_t id, uintptr_t* out);

// Clocks (clk.cc): trace clocks on, busy wait.
void tzbsp_trace_clocks_enable(void);
void tzbsp_busywait_us(uint32_t us);

}  // extern "C"

// What the tests' remap recorder (testing/remap_recorder.cc) remembers of the
// last tzbsp_mmu_remap call.
struct tzbsp_interim_remap {
  uint64_t va, pa, size_kb;
  uint32_t attr;
};

#endif  // SECURE_KERNEL_KERNEL_DEPS_H_
