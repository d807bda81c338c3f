/* A trusted app whose start-up is regular but whose serve entry issues a
   system call that no table assigns: the kernel must end the app at that
   call. Should the call come back, the app traps. */
#include <stdint.h>

#define WORK_SIZE 0x2000
#define KWORK_SIZE 0x1000

struct app_data {
  uint8_t startup_stack[256];
  uint64_t record[14];
  char policy[32];
  uint64_t tp[8];
  uint64_t guard;
  uint8_t kwork[KWORK_SIZE] __attribute__((aligned(16)));
  uint8_t work[WORK_SIZE] __attribute__((aligned(16)));
};

/* The policy lives in the image data, which the start record names. */
#define POLICY "n=uncall;p=b:db8018ff29001"

struct app_data g_app_data __attribute__((aligned(16))) = {.policy = POLICY};

/* The kernel enters here with (2, 1) in x0 and x1: the start-up stack is
   the first 256 bytes of the image data. */
__asm__(
    "    .section .text.image_entry, \"ax\"\n"
    "    .global image_entry\n"
    "    .type image_entry, %function\n"
    "image_entry:\n"
    "    adrp    x9, g_app_data\n"
    "    add     x9, x9, :lo12:g_app_data\n"
    "    add     sp, x9, #256\n"
    "    b       app_start\n"
    "    .size image_entry, . - image_entry\n"
    "    .text\n");

static uint64_t syscall2(uint32_t number, uint64_t a0, uint64_t a1) {
  register uint64_t x0 __asm__("x0") = number;
  register uint64_t x4 __asm__("x4") = a0;
  register uint64_t x5 __asm__("x5") = a1;
  __asm__ volatile("svc #0x1400" : "+r"(x0), "+r"(x4) : "r"(x5) : "x1", "x2", "x3", "memory");
  return x0;
}

void app_serve(uint64_t frame) {
  (void)frame;
  syscall2(0xfffffe00u, 0, 0); /* -0x200: assigned to nothing */
  __builtin_trap();
}

/* Reached through data, so that the link leaves a relative relocation for
   the kernel's loader to apply. */
void (*g_serve_entry)(uint64_t) = &app_serve;

void app_start(uint64_t a0, uint64_t a1) {
  struct app_data* d = &g_app_data;
  if (a0 != 2 || a1 != 1) __builtin_trap();
  const uint64_t code = (uint64_t)(uintptr_t)g_serve_entry;
  uint64_t* r = d->record;
  r[0] = 0;
  r[1] = code; /* the opener: the serve entry ends every call first */
  r[2] = code;
  r[3] = WORK_SIZE;
  r[4] = (uint64_t)(uintptr_t)d->work;
  r[5] = (uint64_t)(uintptr_t)d->kwork;
  r[6] = KWORK_SIZE;
  r[7] = code;
  r[8] = (uint64_t)(uintptr_t)d->policy;
  r[9] = sizeof(POLICY) - 1;
  r[10] = (uint64_t)(uintptr_t)d->tp;
  r[11] = sizeof(d->tp);
  r[12] = (uint64_t)(uintptr_t)&d->guard;
  r[13] = 4;
  syscall2(0xffffff00u, 0, (uint64_t)(uintptr_t)r); /* -0x100: start-up done */
  __builtin_trap();
}
