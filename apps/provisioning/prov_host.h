// What the host build of provisioning_app adds around the app's code: the
// system-call gate into the host kernel (or a test's own gate), where the
// image data and registered normal-world buffers lie in the host's memory
// model, and the entries through which the host kernel calls the app.
#ifndef APPS_PROVISIONING_PROV_HOST_H_
#define APPS_PROVISIONING_PROV_HOST_H_

#include <stdint.h>

extern "C" {

// A test's gate: when set, every system call of the app goes here instead
// of into the host kernel.
typedef int64_t (*prov_syscall_fn)(int32_t number, const uint64_t* args, uint32_t count,
                                   uint64_t* high);
extern prov_syscall_fn g_prov_syscall_hook;

// The name the app's host images carry at their entry (zero-padded).
extern const char kProvHostEntryName[16];

// Tells the host kernel which of the app's functions it may enter: the
// image entry (under kProvHostEntryName), the serve entry, the proxy of the
// kernel's objects and the app's invoke functions, each of these with an
// entry of the kernel's type.
void prov_host_register_code(void);
}  // extern "C"

#endif  // APPS_PROVISIONING_PROV_HOST_H_
