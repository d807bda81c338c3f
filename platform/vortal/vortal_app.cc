// The library's app side shared by the host stand-in and the board image
// (vortal_app.h).
#include "platform/vortal/vortal_app.h"

#include <string.h>

namespace {

struct block_head {
  uint32_t size;
  uint32_t used;
};

block_head* head_of(vortal_heap* heap, void* block) {
  if (heap == nullptr || block == nullptr) return nullptr;
  auto* p = static_cast<uint8_t*>(block);
  if (p < heap->base + sizeof(block_head) || p > heap->base + heap->size) return nullptr;
  return reinterpret_cast<block_head*>(p - sizeof(block_head));
}

}  // namespace

extern "C" {

bool vortal_heap_of(const vortal_lib_config* config, vortal_heap* heap) {
  if (config == nullptr || config->heap_context == 0 || config->heap_descriptor == 0) return false;
  // The descriptor's two words name the app's words holding the heap's
  // address and size.
  uint64_t words[2];
  memcpy(words, reinterpret_cast<const void*>(config->heap_descriptor), sizeof(words));
  if (words[0] == 0 || words[1] == 0) return false;
  heap->base = reinterpret_cast<uint8_t*>(*reinterpret_cast<const uint64_t*>(words[0]));
  heap->size = static_cast<uint32_t>(*reinterpret_cast<const uint64_t*>(words[1]));
  return true;
}

void* vortal_heap_alloc(void* ctx, void* desc, uint32_t size) {
  (void)desc;
  auto* heap = static_cast<vortal_heap*>(ctx);
  if (heap == nullptr || heap->base == nullptr || size == 0 || size > heap->size) return nullptr;
  const uint32_t need = (size + 15) & ~15u;
  uint32_t at = 0;
  while (at + sizeof(block_head) <= heap->size) {
    block_head h;
    memcpy(&h, heap->base + at, sizeof(h));
    if (h.size == 0) {  // never used: the rest of the heap
      if (heap->size - at - sizeof(block_head) < need) return nullptr;
      h = {need, 1};
      memcpy(heap->base + at, &h, sizeof(h));
      return heap->base + at + sizeof(block_head);
    }
    if (!h.used && h.size >= need) {
      h.used = 1;
      memcpy(heap->base + at, &h, sizeof(h));
      return heap->base + at + sizeof(block_head);
    }
    at += sizeof(block_head) + h.size;
  }
  return nullptr;
}

uint32_t vortal_heap_usable(void* block) {
  if (block == nullptr) return 0;
  block_head h;
  memcpy(&h, static_cast<uint8_t*>(block) - sizeof(block_head), sizeof(h));
  return h.size;
}

void vortal_heap_free(void* ctx, void* desc, void* block) {
  (void)desc;
  if (block_head* h = head_of(static_cast<vortal_heap*>(ctx), block)) h->used = 0;
}

void* vortal_heap_realloc(void* ctx, void* desc, void* block, uint32_t size) {
  if (block == nullptr) return vortal_heap_alloc(ctx, desc, size);
  if (head_of(static_cast<vortal_heap*>(ctx), block) == nullptr) return nullptr;
  uint32_t old = vortal_heap_usable(block);
  if (old >= size) return block;
  void* grown = vortal_heap_alloc(ctx, desc, size);
  if (grown == nullptr) return nullptr;
  memcpy(grown, block, old);
  vortal_heap_free(ctx, desc, block);
  return grown;
}

void vortal_heap_wipe(vortal_heap* heap) {
  if (heap != nullptr && heap->base != nullptr) memset(heap->base, 0, heap->size);
}

}  // extern "C"
