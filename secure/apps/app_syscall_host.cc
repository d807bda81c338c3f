// The host's system-call gate (app_syscall.h) over the manager's calls.
#include "secure/apps/app_syscall.h"

#include "secure/apps/app_mgr.h"
#include "secure/kernel/phys.h"

void tzbsp_app_syscall(int64_t number, tzbsp_syscall_args& regs) {
  uint64_t* x = regs.x;
  switch (number) {
    case TZBSP_SYSCALL_START_DONE:
      x[0] = static_cast<uint64_t>(
          tzbsp_app_startup_return(static_cast<uint32_t>(x[0]), x[1]));  // -1: no start-up call
      return;
    case TZBSP_SYSCALL_ABORT:
      // An app without a process is still in its start-up call.
      tzbsp_app_abort(tzbsp_app_startup_in_progress() ? 0 : 1);
      x[0] = 0;
      return;
    case TZBSP_SYSCALL_WORD_SET:
      tzbsp_app_word_set(static_cast<uint32_t>(x[0]));
      x[0] = 0;
      return;
    case TZBSP_SYSCALL_WORD_GET:
      x[0] = tzbsp_app_word_get();
      return;
    case TZBSP_SYSCALL_WAIT_REQUEST:
      x[0] = static_cast<uint64_t>(static_cast<int64_t>(tzbsp_app_wait_request()));
      return;
    case TZBSP_SYSCALL_CERT_ID: {
      auto* buffer = static_cast<uint8_t*>(x[0] != 0 ? phys_ptr(x[0], x[1]) : nullptr);
      x[0] = static_cast<uint64_t>(
          static_cast<int64_t>(vesk_get_app_cert_id(buffer, static_cast<uint32_t>(x[1]))));
      return;
    }
    default:
      x[0] = static_cast<uint64_t>(int64_t{-4});
      return;
  }
}
