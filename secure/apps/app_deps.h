// What the trusted-app manager calls of the parts of the trusted-app
// environment that are not in this tree yet: the ELF loader and its
// secure-app region and the app's thread. The bodies in app_interim.cc are
// interim: each says what it does until its owning code lands.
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

// The interim loader's image: the ELF identification (its class byte at
// offset 4) followed at offset 64 by this record, then the segments' bytes.
struct tzbsp_host_image {
  char magic[8];  // "HOSTIMG"
  uint64_t entry;
  uint8_t hash[32];
  uint32_t count;
  uint32_t reserved;
  struct {
    uint32_t offset;  // from the image start
    uint32_t file_size;
    uint32_t mem_size;
    uint32_t perm;
  } segments[TZBSP_IMAGE_REGIONS];
};
constexpr uint32_t TZBSP_HOST_IMAGE_AT = 64;

// Privileged service image launch: the common library's platform callbacks.
struct tzbsp_lib_desc_words {
  uint64_t w[3];
};

extern "C" {

// ELF loader. Loads the image at `image` (normal-world memory) into the
// secure-app region: 0 and the region records, or a negative code.
int tzbsp_elf_load(uint32_t mode, uint64_t meta_len, uint64_t image_len, uint64_t image,
                   tzbsp_loaded_image* out, bool want_hash);
// Returns the memory of every record to the secure-app region, remapped for
// the kernel only, and clears the records.
void tzbsp_elf_release(tzbsp_region_record* regions, uint32_t count);
// Bytes of the secure-app region that loaded images hold.
uint64_t tzbsp_secure_app_region_in_use(void);
// Code of host-compiled apps (image entries and invoke functions): the
// interim loader and remote objects accept only these addresses, so an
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
