// The host build's thread switch: each kernel thread runs on its own stack
// (the memory its creator gave it) through ucontext, so the scheduler's
// cooperative switches are real stack switches. As on the chip, the
// outgoing thread's saved state lies on its own stack and its saved kernel
// stack pointer points to it.
#include <ucontext.h>

#include <cstring>

#include "secure/kernel/sched.h"

namespace {

// Room left at the top of a thread's stack for its start frame.
constexpr uint64_t kTopReserve = 256;

uint64_t stack_top(const tzbsp_thread* t) { return (t->stack_base + t->stack_size) & ~uint64_t{7}; }

// A thread that has never run still holds the kernel stack pointer its
// creation gave it: the top of its stack or its start frame just below.
bool never_ran(const tzbsp_thread* t) {
  return t->stack_size > kTopReserve && t->regs.ksp >= stack_top(t) - TZBSP_SWITCH_FRAME;
}

void host_thread_start() {
  tzbsp_thread* t = tzbsp_cur_app();
  uint64_t top = stack_top(t);
  if (t->regs.ksp == top - TZBSP_SWITCH_FRAME) {
    // Return into the start frame: its x30 slot holds the trampoline.
    uint64_t pc;
    std::memcpy(&pc, reinterpret_cast<const void*>(t->regs.ksp + TZBSP_FRAME_X30), sizeof(pc));
    reinterpret_cast<void (*)(void)>(pc)();
  } else {
    // Exception return at the entry with x0 = the argument.
    t->entry(t->regs.x[0]);
  }
  tzbsp_thread_exit();
}

void host_switch(tzbsp_thread* prev, tzbsp_thread* next) {
  ucontext_t saved;
  ucontext_t start;
  ucontext_t* target;
  if (never_ran(next)) {
    getcontext(&start);
    start.uc_stack.ss_sp = reinterpret_cast<void*>(next->stack_base);
    start.uc_stack.ss_size = stack_top(next) - next->stack_base - kTopReserve;
    start.uc_link = nullptr;
    makecontext(&start, host_thread_start, 0);
    target = &start;
  } else {
    target = reinterpret_cast<ucontext_t*>(next->regs.ksp);
  }
  prev->regs.ksp = reinterpret_cast<uint64_t>(&saved);
  swapcontext(&saved, target);
}

}  // namespace

extern "C" {

void tzbsp_switch_to_frame(tzbsp_thread* prev, tzbsp_thread* next) { host_switch(prev, next); }
void tzbsp_switch_to_eret(tzbsp_thread* prev, tzbsp_thread* next) { host_switch(prev, next); }

}  // extern "C"
