// The keystore's image parser over bytes from outside: stored images the
// normal world's store hands back on load (listener 0x3000), and the open
// images applications hold in their own memory and look entries up in.
//
// Input: one byte choosing the path (bit 0: the store's answer, else the
// open-image parser), then the bytes: the stored images, or an open image
// followed by a 32-byte key identifier and a 4-byte tag to look up.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "fuzz/common/fuzz_fail.h"
#include "platform/normal_world/normal_world.h"
#include "platform/soc/ce_model.h"
#include "platform/soc/soc.h"
#include "secure/apps/app_listener.h"
#include "secure/kernel/heap.h"
#include "secure/security/keystore.h"

namespace {

normal_world::NormalWorld* g_nw;
normal_world::KeystoreStore* g_store;

void Boot() {
  g_nw = new normal_world::NormalWorld();
  uint8_t hw[32];
  for (int i = 0; i < 32; ++i) hw[i] = static_cast<uint8_t>(i * 7 + 3);
  soc::CryptoEngine().SetHardwareKey(0, hw);
  soc::CryptoEngine().SetHardwareKey(1, hw);
  g_store = new normal_world::KeystoreStore(*g_nw);
  if (g_nw->RegisterListenerBuffer(TZBSP_KEYSTORE_LISTENER, 0x2000) != 0) {
    fuzz_fail("the keystore listener did not register");
  }
}

uint64_t HeapUsed() { return tzbsp_heap_pool() != nullptr ? tzbsp_heap_pool()->used : 0; }

void StoredImages(const uint8_t* data, size_t size) {
  tzbsp_keystore_reset();
  g_store->stored().assign(data, data + size);
  int result = 0;
  if (!g_nw->RunServing([&] { result = tzbsp_keystore_load(); })) {
    fuzz_fail("the load still waits after the store answered");
  }
  // Whatever came back, the dynamic keystore is usable afterwards (an image
  // that does not open is replaced by an empty one).
  const tzbsp_keystore_handle* d = tzbsp_keystore_dynamic_handle();
  if (result == 0 && (!d->loaded || d->used < TZBSP_KEYSTORE_EMPTY_IMAGE)) {
    fuzz_fail("a load answered 0 without a dynamic image");
  }
  const tzbsp_keystore_handle* s = tzbsp_keystore_ssd_handle();
  if (s->loaded && d->loaded && s->used + d->capacity > TZBSP_KEYSTORE_REGION_SIZE) {
    fuzz_fail("the images overrun the region");
  }
}

void OpenImage(const uint8_t* data, size_t size) {
  if (size < 36) return;
  uint8_t key_id[32];
  uint32_t tag;
  memcpy(key_id, data + size - 36, 32);
  memcpy(&tag, data + size - 4, 4);
  const size_t n = size - 36;
  std::vector<uint8_t> image(data, data + n);
  uint32_t length = static_cast<uint32_t>(n);
  if (tzbsp_keystore_validate(image.data(), &length) == 0 && length > n) {
    fuzz_fail("validated %u bytes of %zu", length, n);
  }
  uint32_t offset = 0, found = 0;
  if (tzbsp_keystore_app_find(image.data(), static_cast<uint32_t>(n), key_id, &tag, &offset,
                              &found) == 0 &&
      (uint64_t{offset} + found > n || found == 0)) {
    fuzz_fail("an entry of %u bytes at %u in %zu", found, offset, n);
  }
  // The index operations keep an open image inside its room.
  std::vector<uint8_t> room(image);
  room.resize(n + 200);
  tzbsp_keystore_handle h = {room.data(), static_cast<uint32_t>(n), static_cast<uint32_t>(n + 200),
                             "fuzz", 1};
  const uint8_t record[92] = {1};
  if (tzbsp_keystore_add_entry(&h, record, sizeof(record), key_id, &tag) == 0 && h.used > n + 200) {
    fuzz_fail("an added entry overran the room");
  }
  tzbsp_keystore_delete_entry(&h, key_id, &tag);
  tzbsp_keystore_app_open(image.data(), static_cast<uint32_t>(n), "fuzz");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 0x2000) return 0;
  if (g_nw == nullptr) Boot();
  const uint64_t heap_before = HeapUsed();
  if (data[0] & 1) {
    StoredImages(data + 1, size - 1);
  } else {
    OpenImage(data + 1, size - 1);
  }
  if (HeapUsed() != heap_before) fuzz_fail("heap %lu -> %lu", heap_before, HeapUsed());
  // The chip models' records of what they were asked would grow from input to
  // input.
  soc::ClearRecords();
  for (uint32_t i = 0; i < TZBSP_LISTENERS; ++i) {
    const tzbsp_listener& l = tzbsp_listener_table()[i];
    if (l.id != TZBSP_LISTENER_FREE && l.state != TZBSP_LISTENER_IDLE) {
      fuzz_fail("listener %lx left in state %u", l.id, l.state);
    }
  }
  return 0;
}
