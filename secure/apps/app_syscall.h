// The system-call gate of trusted applications. An app issues SVC 0x1400
// with the call number in w0 and its arguments in x4..x9; the kernel answers
// x0 = low 32 bits of the result, x1 = high 32 bits, x2 = x3 = x4 = 0, and
// keeps every other register. On the image the call arrives through the
// EL1 vectors (tzbsp_syscall_entry); on the host, app code calls
// syscall (number, regs) with the same register convention, or the general
// stub tzbsp_app_syscall with up to six arguments.
#ifndef SECURE_APPS_APP_SYSCALL_H_
#define SECURE_APPS_APP_SYSCALL_H_

#include <stdint.h>

// The caller's registers as the gate copies them at entry: arguments 0..5
// (x4..x9), x10..x29, the return address, the user stack pointer and the
// saved program status, and the caller's x3 beside them.
struct tzbsp_syscall_args {
  uint64_t arg[6];
  uint64_t x10_x29[20];
  uint64_t ret;
  uint64_t sp_el0;
  uint64_t spsr;
  uint64_t x3;
};

// A register set of the host gate: x0..x30, the stack pointer, the
// program status.
struct tzbsp_host_regs {
  uint64_t x[31];
  uint64_t sp;
  uint64_t pstate;
};

// The general stub's arguments: x[0..5] become x4..x9; x[0] receives x0 of
// the answer and x[1] its x1.
struct tzbsp_app_call_args {
  uint64_t x[8];
};

constexpr int32_t TZBSP_SYSCALL_START_DONE = -0x100;
constexpr int32_t TZBSP_SYSCALL_WAIT = -0xff;
constexpr int32_t TZBSP_SYSCALL_WAIT_REQUEST = -0xfe;
constexpr int32_t TZBSP_SYSCALL_ABORT = -0xf4;
constexpr int32_t TZBSP_SYSCALL_WORD_SET = -0xf7;
constexpr int32_t TZBSP_SYSCALL_WORD_GET = -0xf6;
constexpr int32_t TZBSP_SYSCALL_CERT_ID = -0x61;
constexpr int32_t TZBSP_SYSCALL_NOP = -0x32;

// Kernel-object handles (key-manager sessions are type 3).
constexpr uint32_t TZBSP_HANDLE_SLOTS = 512;
constexpr uint32_t TZBSP_HANDLE_KM = 3;
constexpr uint64_t TZBSP_HANDLE_ONES = 0xA8125000;
constexpr uint64_t TZBSP_HANDLE_RANDOM = 0x57EDA000;

struct tzbsp_handle_entry {
  uint64_t owner;
  uint32_t type;
  uint64_t handle;
  void* object;
};
static_assert(sizeof(tzbsp_handle_entry) == 32, "handle slots are 32 bytes");

// Privilege the caller's module must hold for the fuse calls (-0xd, -0xe),
// the derived-key call (-0x67) and the ultrasonic sensor call (-0x4f).
constexpr uint32_t TZBSP_PRIV_FUSES = 0x1c;
constexpr uint32_t TZBSP_PRIV_DERIVED_KEY = 0x0b;
constexpr uint32_t TZBSP_PRIV_SENSOR = 0x10;

#if !defined(TZBSP_TARGET_QEMU)
// Host gate: serves one call with the register convention above.
void syscall(int32_t number, tzbsp_host_regs& regs);
// General stub over syscall(): returns x0 in x[0] (and x1 in x[1]).
void tzbsp_app_syscall(int64_t number, tzbsp_app_call_args& regs);
#endif

extern "C" {

// The kernel-wide copy of the caller's registers made at entry.
extern tzbsp_syscall_args g_tzbsp_syscall_args;

// The gate's body over a register area (x0..x29, the return address, the
// user stack pointer, two spare words, the saved program status: the
// layout of a thread's saved registers).
void tzbsp_syscall_gate(uint32_t number, uint64_t mask_state, uint64_t* area);
// Image entry of the EL1 system-call path.
void tzbsp_syscall_entry(uint64_t number, uint64_t mask_state);
// Runs one call number of the two tables and writes its result.
void tzbsp_syscall_dispatch(int32_t number);
// Ends the calling application with the code (event 0x4000018, then
// tzbsp_app_abort (code)).
void tzbsp_app_exit(uint32_t code);

uint64_t tzbsp_get_cur_syscall(void);
void tzbsp_set_cur_syscall(uint64_t value);
void tzbsp_clear_cur_syscall(void);

// The kernel-object handle table.
void tzbsp_handle_table_init(void);
uint64_t tzbsp_handle_alloc(void* object, uint32_t type, uint64_t owner);
int tzbsp_handle_free(uint64_t handle, uint32_t type, uint64_t owner);
tzbsp_handle_entry* tzbsp_handle_lookup(uint64_t handle, uint32_t type, uint64_t owner);
void* tzbsp_handle_to_object(uint64_t handle, uint32_t type, uint64_t owner);
// Test access: the table and its cursor (512 when the last search found no
// free slot).
tzbsp_handle_entry* tzbsp_handle_table(void);
uint32_t tzbsp_handle_cursor(void);

// Where host app code finds its own loaded image's data (an image on the
// target reaches its data PC-relative): the first writable region of the
// image whose start-up call runs, 0 outside one.
uint64_t tzbsp_host_image_base(void);

// Services of the table whose code is not in this tree yet. Each receives
// the values the gate checked (never an address of a caller word it could
// change afterwards) and answers -1 until its code lands; the last call's
// values are kept for tests.
struct tzbsp_gate_pending {
  int32_t number;  // of the last call that reached a pending service
  uint64_t values[8];
};
extern tzbsp_gate_pending g_tzbsp_gate_pending;
// Test hook: runs after a call's checks passed and before its service.
extern void (*g_tzbsp_gate_after_checks)(int32_t number);

#if defined(TZBSP_TEST_SERVICES)
// Test images: the first calls through the image entry, with their first
// argument, the caller's mode and the result written.
struct tzbsp_test_syscall {
  uint64_t number;
  uint64_t arg0;
  uint64_t mode;
  uint64_t result;
};
extern tzbsp_test_syscall g_tzbsp_test_syscalls[8];
extern uint32_t g_tzbsp_test_syscall_count;
#endif

}  // extern "C"

#endif  // SECURE_APPS_APP_SYSCALL_H_
