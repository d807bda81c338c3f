// The app's storage layers over the harness's normal-world storage: the app
// opened over the environment stand-in, its listener requests served by the
// normal world's file store (0x7000) and storage devices (0x2001), and a
// host heap in place of the app's 32 KB one, so that large objects fit.
#ifndef APPS_PROVISIONING_TESTING_STORAGE_FIXTURE_H_
#define APPS_PROVISIONING_TESTING_STORAGE_FIXTURE_H_

#include <malloc.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "apps/provisioning/gp_store.h"
#include "apps/provisioning/testing/prov_session.h"
#include "apps/provisioning/vesk_lib.h"
#include "platform/normal_world/normal_world.h"
#include "platform/normal_world/prov_storage.h"

namespace prov_testing {

class StorageFixture {
 public:
  StorageFixture() : session(&nw), files(nw), devices(nw) {
    session.Open();
    session.env.listener = [this](uint32_t id, uint8_t* buffer, size_t length) {
      return nw.ServeListener(id, buffer, length);
    };
    saved_heap_ = vesk_heap_ops;
    memcpy(heap_, vesk_heap_ops, sizeof(heap_));
    heap_[4] = reinterpret_cast<uint64_t>(&Alloc);
    heap_[5] = reinterpret_cast<uint64_t>(&Usable);
    heap_[6] = reinterpret_cast<uint64_t>(&Realloc);
    heap_[7] = reinterpret_cast<uint64_t>(&Free);
    vesk_heap_ops = heap_;
    gp_store_reset();
    memset(&ctx, 0, sizeof(ctx));
    memcpy(ctx.app_name, "prov", 4);
    memcpy(ctx.app_identity, session.env.app_id, 8);
  }
  ~StorageFixture() { vesk_heap_ops = saved_heap_; }

  // The object ID of the context.
  void SetId(const std::string& id) {
    memset(ctx.object_id, 0, sizeof(ctx.object_id));
    memcpy(ctx.object_id, id.data(), id.size());
    ctx.object_id_len = id.size();
  }
  // The directory of the app's files under the default root.
  static std::string AppDir() { return "/persist/data/prov/"; }

  normal_world::NormalWorld nw;
  ProvSession session;
  normal_world::FileStore files;
  normal_world::StorageDevices devices;
  gpObjectContext ctx;

 private:
  static void* Alloc(void*, void*, uint32_t size) { return calloc(1, size ? size : 1); }
  static uint32_t Usable(void* block) { return static_cast<uint32_t>(malloc_usable_size(block)); }
  static void* Realloc(void*, void*, void* block, uint32_t size) {
    return realloc(block, size ? size : 1);
  }
  static void Free(void*, void*, void* block) { free(block); }
  uint64_t* saved_heap_ = nullptr;
  uint64_t heap_[9] = {};
};

}  // namespace prov_testing

#endif  // APPS_PROVISIONING_TESTING_STORAGE_FIXTURE_H_
