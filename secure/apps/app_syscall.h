// The host's system-call gate for host-compiled app code: the app passes a
// negative call number and its argument registers; the kernel leaves the
// result in x0. On the image the same calls arrive through the SVC path.
#ifndef SECURE_APPS_APP_SYSCALL_H_
#define SECURE_APPS_APP_SYSCALL_H_

#include <stdint.h>

struct tzbsp_syscall_args {
  uint64_t x[8];
};

constexpr int64_t TZBSP_SYSCALL_START_DONE = -0x100;
constexpr int64_t TZBSP_SYSCALL_ABORT = -0xf4;
constexpr int64_t TZBSP_SYSCALL_WORD_SET = -0xf7;
constexpr int64_t TZBSP_SYSCALL_WORD_GET = -0xf6;
constexpr int64_t TZBSP_SYSCALL_WAIT_REQUEST = -0xfe;
constexpr int64_t TZBSP_SYSCALL_CERT_ID = -0x61;

// Serves one call; numbers this gate does not serve yet answer -4.
void tzbsp_app_syscall(int64_t number, tzbsp_syscall_args& regs);

// Where host app code finds its own loaded image (an image on the target
// reaches its data PC-relative): the first region of the image whose
// start-up call runs, 0 outside one.
extern "C" uint64_t tzbsp_host_image_base(void);

#endif  // SECURE_APPS_APP_SYSCALL_H_
