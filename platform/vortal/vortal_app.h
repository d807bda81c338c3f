// The app side of the common library that the host stand-in (vortal.cc) and
// the board's AArch64 image (image/) share: the configuration an app hands
// over at its open, and the heap allocator behind the heap operations. It
// uses nothing of the kernel, so the same code runs in an app at EL0.
#ifndef PLATFORM_VORTAL_VORTAL_APP_H_
#define PLATFORM_VORTAL_VORTAL_APP_H_

#include <stdint.h>

// vesk_service_table: byte 0 the heap operations, bytes 16, 24 and 32 the
// function groups (slot k at byte offset k of its group).
struct vortal_service_table {
  uint64_t heap_ops;
  uint64_t reserved;
  uint64_t group16;
  uint64_t group24;
  uint64_t group32;
};

// Slots of the heap operations (words): 0 and 1 are the app's own
// allocators, which it stores there itself.
constexpr uint32_t VORTAL_HEAP_OPS = 9;
constexpr uint32_t VORTAL_HEAP_ALLOC = 4, VORTAL_HEAP_USABLE = 5, VORTAL_HEAP_REALLOC = 6,
                   VORTAL_HEAP_FREE = 7, VORTAL_HEAP_TEARDOWN = 8;

// The heap the library's heap operations work on (kept in the app's heap
// context area).
struct vortal_heap {
  uint8_t* base;
  uint32_t size;
};

extern "C" {

// What an app hands over at its open: its heap context area (which holds
// the library's vortal_heap), its heap descriptor (two addresses of the
// app's words holding the heap's address and size), the heap's 32-bit
// start and size, and the app's callback table.
struct vortal_lib_config {
  uint64_t heap_context;
  uint64_t heap_descriptor;
  uint32_t heap_start;
  uint32_t heap_size;
  uint64_t callbacks;
};

// The app's heap as its descriptor names it; false when the configuration
// lacks the context area, the descriptor or one of its two words.
bool vortal_heap_of(const vortal_lib_config* config, vortal_heap* heap);

// The heap operations. Blocks are {u32 size, u32 used} headers followed by
// their data; `ctx` is the vortal_heap.
void* vortal_heap_alloc(void* ctx, void* desc, uint32_t size);
uint32_t vortal_heap_usable(void* block);
void vortal_heap_free(void* ctx, void* desc, void* block);
void* vortal_heap_realloc(void* ctx, void* desc, void* block, uint32_t size);
// Zeroes the whole heap: every block is gone.
void vortal_heap_wipe(vortal_heap* heap);

}  // extern "C"

#endif  // PLATFORM_VORTAL_VORTAL_APP_H_
