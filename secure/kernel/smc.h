// The SMC dispatcher and the kernel's per-CPU SMC loop: table lookup,
// argument and buffer checks, the calling-convention queries and the result
// path back to the normal world.
#ifndef SECURE_KERNEL_SMC_H_
#define SECURE_KERNEL_SMC_H_

#include <stdint.h>

// Handlers take their n arguments (64-bit words) followed by the result
// buffer pointer and return 0 or a negative error. Table records hold them as
// this neutral pointer type; tzbsp_smc_invoke calls them with their arity.
typedef void (*tzbsp_smc_handler)(void);
#define TZBSP_SMC_HANDLER(fn) reinterpret_cast<tzbsp_smc_handler>(&fn)

// One table record (24 bytes).
struct tzbsp_smc_entry {
  uint32_t reserved;
  uint32_t id;
  uint32_t param_spec;
  uint32_t flags;
  tzbsp_smc_handler handler;
};
static_assert(sizeof(tzbsp_smc_entry) == 24, "SMC table records are 24 bytes");

// Entry flags.
constexpr uint32_t TZBSP_SMC_FLAG_OWN_RESULT = 0x1;
constexpr uint32_t TZBSP_SMC_FLAG_IRQ = 0x2;
constexpr uint32_t TZBSP_SMC_FLAG_NO_RESULTS = 0x4;
constexpr uint32_t TZBSP_SMC_FLAG_NO_CHECK = 0x8;
constexpr uint32_t TZBSP_SMC_FLAG_NEG_RESULT = 0x10;
constexpr uint32_t TZBSP_SMC_FLAG_FLUSH = 0x40;
constexpr uint32_t TZBSP_SMC_FLAG_VM4 = 0x100;

// Dispatcher answers of tzbsp_smc_dispatch.
constexpr uint32_t TZBSP_SMC_WITH_RESULTS = 0x100;
constexpr uint32_t TZBSP_SMC_WITHOUT_RESULTS = 0x101;

constexpr int32_t TZBSP_SMC_ERR_NO_BLOCK = static_cast<int32_t>(0x80000001);

// A (begin, end) range of table records.
struct tzbsp_smc_table_range {
  const tzbsp_smc_entry* begin;
  const tzbsp_smc_entry* end;
};

extern "C" {

// The kernel's table and the three ranges the dispatcher searches in order.
extern const tzbsp_smc_entry g_tzbsp_smc_table[];
extern const uint32_t g_tzbsp_smc_table_size;
extern tzbsp_smc_table_range g_tzbsp_smc_tables[3];

[[noreturn]] void tzbsp_smc_loop(uint64_t x0, uint64_t x1, uint64_t x2, uint64_t x3, uint64_t x4,
                                 uint64_t x5, uint64_t x6, uint64_t x7);
// Lets the normal world run while the SMC in progress waits for one of its
// requests (on a CPU where the waiting code holds the SMC loop's own stack):
// the normal world gets x0..x3 of answer, and the SMCs it makes are served
// as the loop serves them until done(ctx) holds after one of them. That one
// is left unanswered: its answer is whatever the waiting SMC completes with.
void tzbsp_smc_serve_until(const uint64_t* answer, bool (*done)(void*), void* ctx);
uint32_t tzbsp_smc_dispatch(uint64_t* block);
int32_t tzbsp_smc_call(uint64_t* block, uint32_t* no_results);
const tzbsp_smc_entry* tzbsp_smc_lookup(uint32_t id);
uint32_t tzbsp_smc_count_owner(uint32_t owner);
int32_t tzbsp_smc_check_fastcall(uint32_t id);
int32_t tzbsp_smc_check_args(uint32_t param_spec, const uint64_t* args, bool skip_buffers,
                             bool vm4);
void tzbsp_smc_general_query(uint64_t* block);
int32_t tzbsp_smc_invoke(uint64_t* args, tzbsp_smc_handler handler, uint32_t n);
uint32_t tzbsp_get_cur_smc_id(void);
void tzbsp_set_cur_smc_id(uint32_t id);
void tzbsp_clear_cur_smc_id(void);

// This CPU's servicing byte: 1 while its loop services a secure interrupt.
volatile uint8_t* tzbsp_smc_servicing_byte(uint32_t cpu);

// Host tests' power-on: the result words are allocated again from the heap.
void tzbsp_smc_results_forget(void);
// The result words of the SMC being served, or null outside an SMC.
uint64_t* tzbsp_smc_cur_results(void);

// SMC 0x02000601.
int tzbsp_is_smc_available(uint64_t id, uint64_t* results);
// The trivial handlers of the dispatcher's own ids.
int tzbsp_smc_not_supported_2(uint64_t a0, uint64_t a1, uint64_t* results);
int tzbsp_smc_not_supported_4(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3,
                              uint64_t* results);
int tzbsp_smc_nop_1(uint64_t a0, uint64_t* results);

}  // extern "C"

#endif  // SECURE_KERNEL_SMC_H_
