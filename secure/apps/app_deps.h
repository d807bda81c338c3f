// What the trusted-app manager calls of the parts of the trusted-app
// environment: the region records of loaded images, host-compiled app code
// and the app's thread. The thread's body in app_interim.cc is interim: it
// says what it does until its owning code lands.
#ifndef SECURE_APPS_APP_DEPS_H_
#define SECURE_APPS_APP_DEPS_H_

#include <stddef.h>
#include <stdint.h>

#include "secure/apps/app_object.h"

// One loaded segment: physical and virtual address, size, ELF permission
// bits (1 execute, 2 write, 4 read) and the bytes that came from the file.
struct tzbsp_region_record {
  uint64_t phys;
  uint64_t virt;
  uint64_t size;
  uint32_t perm;
  uint32_t reserved;
  uint64_t file_size;
};
constexpr uint32_t TZBSP_IMAGE_REGIONS = 7;
constexpr uint32_t TZBSP_PERM_X = 1, TZBSP_PERM_W = 2, TZBSP_PERM_R = 4;

// What the loader reports of a loaded image.
struct tzbsp_loaded_image {
  tzbsp_region_record regions[TZBSP_IMAGE_REGIONS];
  uint64_t entry;
  uint8_t hash[32];
};

enum tzbsp_elf_mode : uint32_t { TZBSP_ELF_APP = 0, TZBSP_ELF_PRIVILEGED = 1 };

// An image entry of host-compiled app code: the start-up call's (2, 1).
typedef void (*tzbsp_host_entry_fn)(uint64_t a0, uint64_t a1);
// Bytes of the name at a host image's entry (zero-padded).
constexpr uint32_t TZBSP_HOST_ENTRY_NAME_LEN = 16;

// Privileged service image launch: the common library's platform callbacks.
struct tzbsp_lib_desc_words {
  uint64_t w[3];
};

extern "C" {

// Code of host-compiled apps (image entries and invoke functions): the
// start-up checks and remote objects accept only these addresses, so an
// image never makes the kernel run code it has not been given.
void tzbsp_host_code_register(uint64_t address);
bool tzbsp_host_code_known(uint64_t address);
// Registers the invoke function at address (host app code declared with the
// app's own argument type, which has the kernel's layout) together with
// entry, a function of the kernel's type that forwards to it: the kernel
// enters the app through entry, so that no call goes through a pointer of
// another function type.
void tzbsp_host_code_register_invoke(uint64_t address, tzbsp_app_invoke_fn entry);
// The kernel-typed entry registered for the host code at address, or null
// (then the code is itself of the kernel's type, or unknown).
tzbsp_app_invoke_fn tzbsp_host_code_invoke(uint64_t address);
// Host entries of loaded images. An image of host-compiled app code holds,
// at its entry, the zero-padded name its host entry was registered under:
// bytes of the image itself, covered by its signed digests and the same
// from run to run, unlike the host address of the code. Registering also
// registers entry as host code; a name registered again is rebound.
void tzbsp_host_entry_register(const char* name, uint64_t entry);
// Binds the entry of an image the ELF loader has loaded: on the host the
// image's entry becomes the host code registered under the name at its
// loaded entry (0), or the load is refused with -16 when there is none; on
// the target the image's own code is the entry and nothing changes (0).
int tzbsp_host_entry_bind(tzbsp_loaded_image* image);
void tzbsp_app_deps_reset(void);

// Processes (app_objects.h) and their threads.
struct tzbsp_process;
struct tzbsp_app_ctx;

}  // extern "C"

// Test and bring-up control of the interim bodies: each field is the answer
// of the body named beside it; the last call's arguments are kept.
struct tzbsp_app_interim {
  int process_create_fails;  // tzbsp_process_create answers null
  int thread_start_fails;    // tzbsp_process_thread_start answers -1
};
extern "C" tzbsp_app_interim g_tzbsp_app_interim;

// The object layer and its access-policy modules.
#include "secure/apps/app_modules.h"  // IWYU pragma: export
#include "secure/apps/app_objects.h"  // IWYU pragma: export
#include "secure/apps/app_seal.h"     // IWYU pragma: export

#endif  // SECURE_APPS_APP_DEPS_H_
