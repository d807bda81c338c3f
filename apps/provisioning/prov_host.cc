// The host build's surroundings of provisioning_app (prov_host.h).
#include "apps/provisioning/prov_host.h"

#include <string.h>

#include "apps/provisioning/prov_app.h"
#include "apps/provisioning/vesk_lib.h"
#include "secure/apps/app_syscall.h"
#include "secure/kernel/phys.h"

extern "C" {
prov_syscall_fn g_prov_syscall_hook;
}

namespace {

// The image data outside a kernel start-up (a test that enters the app
// itself).
prov_image_data g_own_image;
prov_image_view g_view;

// The persistent objects: a small process-wide table, outside the app's
// memory, so that they outlive the app.
struct pobj {
  char name[64];
  uint32_t name_len;
  uint32_t size;
  uint8_t data[256];
  uint32_t opens;
};
pobj g_objects[8];
bool g_unavailable;

pobj* object_of(uint32_t object) {
  return object >= 1 && object <= 8 && g_objects[object - 1].name_len != 0 ? &g_objects[object - 1]
                                                                           : nullptr;
}

}  // namespace

extern "C" {

int64_t vesk_syscall(int32_t number, const uint64_t* args, uint32_t count, uint64_t* high) {
  if (g_prov_syscall_hook != nullptr) return g_prov_syscall_hook(number, args, count, high);
  tzbsp_app_call_args regs = {};
  for (uint32_t i = 0; i < count && i < 6; ++i) regs.x[i] = args[i];
  tzbsp_app_syscall(number, regs);
  if (high != nullptr) *high = regs.x[1];
  return static_cast<int64_t>(regs.x[0]);
}

prov_image_view prov_image_locate(void) {
  // Inside the kernel's start-up call the image data is the loaded image's
  // writable segment; the view found then holds for the app's lifetime.
  const uint64_t base = tzbsp_host_image_base();
  if (base != 0) {
    auto* d = static_cast<prov_image_data*>(phys_ptr(base, sizeof(prov_image_data)));
    if (d != nullptr) g_view = {d, base};
  }
  if (g_view.data == nullptr) {
    g_view = {&g_own_image, reinterpret_cast<uint64_t>(&g_own_image)};
  }
  return g_view;
}

uint64_t* prov_stack_guard(void) { return nullptr; }

const void* vesk_shared_buf_view(uint64_t address, uint32_t length) {
  return phys_ptr(address, length);
}

void prov_pobj_wipe(void) {
  memset(g_objects, 0, sizeof(g_objects));
  g_unavailable = false;
}

void prov_pobj_set_unavailable(bool unavailable) { g_unavailable = unavailable; }

uint32_t vesk_pobj_open(const char* name, uint32_t name_len, bool create, uint32_t* object) {
  if (g_unavailable) return VESK_TEE_ERROR_STORAGE_NOT_AVAILABLE;
  if (name == nullptr || name_len == 0 || name_len > sizeof(g_objects[0].name)) {
    return VESK_TEE_ERROR_BAD_PARAMETERS;
  }
  pobj* empty = nullptr;
  for (pobj& o : g_objects) {
    if (o.name_len == name_len && memcmp(o.name, name, name_len) == 0) {
      ++o.opens;
      *object = static_cast<uint32_t>(&o - g_objects) + 1;
      return VESK_TEE_SUCCESS;
    }
    if (o.name_len == 0 && empty == nullptr) empty = &o;
  }
  if (!create) return VESK_TEE_ERROR_ITEM_NOT_FOUND;
  if (empty == nullptr) return VESK_TEE_ERROR_OUT_OF_MEMORY;
  memset(empty, 0, sizeof(*empty));
  memcpy(empty->name, name, name_len);
  empty->name_len = name_len;
  empty->opens = 1;
  *object = static_cast<uint32_t>(empty - g_objects) + 1;
  return VESK_TEE_SUCCESS;
}

uint32_t vesk_pobj_read(uint32_t object, uint32_t offset, void* out, uint32_t count,
                        uint32_t* got) {
  pobj* o = object_of(object);
  if (o == nullptr || out == nullptr) return VESK_TEE_ERROR_BAD_PARAMETERS;
  if (g_unavailable) return VESK_TEE_ERROR_STORAGE_NOT_AVAILABLE;
  const uint32_t n = offset >= o->size ? 0 : (o->size - offset < count ? o->size - offset : count);
  memcpy(out, o->data + offset, n);
  *got = n;
  return VESK_TEE_SUCCESS;
}

uint32_t vesk_pobj_write(uint32_t object, uint32_t offset, const void* data, uint32_t count) {
  pobj* o = object_of(object);
  if (o == nullptr || data == nullptr) return VESK_TEE_ERROR_BAD_PARAMETERS;
  if (g_unavailable) return VESK_TEE_ERROR_STORAGE_NOT_AVAILABLE;
  if (offset > sizeof(o->data) || count > sizeof(o->data) - offset) {
    return VESK_TEE_ERROR_OUT_OF_MEMORY;
  }
  memcpy(o->data + offset, data, count);
  if (offset + count > o->size) o->size = offset + count;
  return VESK_TEE_SUCCESS;
}

uint32_t vesk_pobj_size(uint32_t object, uint32_t* size) {
  pobj* o = object_of(object);
  if (o == nullptr || size == nullptr) return VESK_TEE_ERROR_BAD_PARAMETERS;
  *size = o->size;
  return VESK_TEE_SUCCESS;
}

uint32_t vesk_pobj_truncate(uint32_t object, uint32_t size) {
  pobj* o = object_of(object);
  if (o == nullptr || size > sizeof(o->data)) return VESK_TEE_ERROR_BAD_PARAMETERS;
  if (g_unavailable) return VESK_TEE_ERROR_STORAGE_NOT_AVAILABLE;
  if (size < o->size) memset(o->data + size, 0, o->size - size);
  o->size = size;
  return VESK_TEE_SUCCESS;
}

uint32_t vesk_pobj_close(uint32_t object, bool remove) {
  pobj* o = object_of(object);
  if (o == nullptr) return VESK_TEE_ERROR_BAD_PARAMETERS;
  if (o->opens != 0) --o->opens;
  if (remove) memset(o, 0, sizeof(*o));
  return VESK_TEE_SUCCESS;
}

}  // extern "C"
