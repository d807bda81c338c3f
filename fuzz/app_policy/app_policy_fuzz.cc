// Policy descriptors as an app's start record hands them in: the module made
// from arbitrary text, then every question a provider or the manager asks of
// it (privileges, services, name, UUID, credentials by index and by name).
// Each input starts from a fresh kernel heap; every module must be freed.
//
// Input: one byte of id bits for the questions, then the descriptor.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "fuzz/common/fuzz_fail.h"
#include "secure/apps/app_deps.h"
#include "secure/apps/app_modules.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/testing/host_kernel.h"

namespace {

void AskCredentials(tzbsp_module* m) {
  for (uint32_t index = 0; index < 64; ++index) {
    char key[24], value[24];
    tzbsp_app_arg a[3] = {};
    a[0].b = {&index, 4};
    a[1].b = {key, sizeof(key)};
    a[2].b = {value, sizeof(value)};
    const int32_t r = tzbsp_cred_invoke(m, TZBSP_CRED_OP_ENTRY, a, tzbsp_counts(1, 2, 0, 0));
    if (r == TZBSP_MOD_NOT_FOUND) break;
    if (r == 0 && (a[1].b.size > sizeof(key) || a[2].b.size > sizeof(value) ||
                   key[a[1].b.size - 1] != '\0' || value[a[2].b.size - 1] != '\0')) {
      fuzz_fail("entry %u overran its buffers", index);
    }
    if (r != 0) continue;
    // The same entry by its key.
    tzbsp_app_arg q[2] = {};
    q[0].b = {key, a[1].b.size - 1};
    q[1].b = {value, sizeof(value)};
    tzbsp_cred_invoke(m, TZBSP_CRED_OP_VALUE, q, tzbsp_counts(1, 1, 0, 0));
  }
  for (const char* name : {"cid", "u", "n"}) {
    char value[17];
    tzbsp_app_arg q[2] = {};
    q[0].b = {const_cast<char*>(name), strlen(name)};
    q[1].b = {value, sizeof(value)};
    tzbsp_cred_invoke(m, TZBSP_CRED_OP_VALUE, q, tzbsp_counts(1, 1, 0, 0));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tzbsp_host_kernel_reset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 0x10000) return 0;
  tzbsp_host_kernel_reset();
  tzbsp_heap_deinit();
  tzbsp_app_deps_reset();
  const uint32_t bits = data[0];
  const char* desc = reinterpret_cast<const char*>(data + 1);
  const uint32_t length = static_cast<uint32_t>(size - 1);

  tzbsp_app_obj obj = tzbsp_module_create(desc, length);
  tzbsp_module* m = tzbsp_module_of(obj);
  if (m == nullptr) return 0;
  const tzbsp_module_attrs* a = tzbsp_module_get_attrs(m);
  if (strnlen(a->name, sizeof(a->name)) >= sizeof(a->name)) fuzz_fail("name not terminated");
  for (uint32_t id = 0; id < 0x40; ++id) {
    tzbsp_module_has_priv(m, id | bits << 24);
    tzbsp_module_provides(m, id | bits << 24);
  }
  char name[40];
  tzbsp_desc_get_name(desc, length, name, sizeof(name));
  tzbsp_module_uuid_match(m, a->uuid, 16);
  AskCredentials(m);
  // A service lookup walks the module list with this module as requester.
  uint32_t id = bits;
  tzbsp_app_arg q[2] = {};
  q[0].b = {&id, 4};
  tzbsp_module_invoke(m, TZBSP_MOD_OP_GET_SERVICE, q, tzbsp_counts(1, 0, 0, 1));
  tzbsp_app_obj_release(obj);
  if (tzbsp_module_live_count() != 0) fuzz_fail("a module outlived its last reference");
  return 0;
}
