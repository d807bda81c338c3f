/*
 * Counts what a call asks of the runtime by swapping in a loop hook and an allocation hook, which
 * record into g_use and then do the ordinary work. The pointer is set before the hooks go in and
 * cleared after the previous ones are back.
 */
#include "editor/pipelines/testing/runtime_use.h"

#include <HalideRuntime.h>
#include <stdlib.h>

#include <mutex>

#include "editor/pipelines/scratch_allocator.h"

namespace editor {
namespace pipelines {
namespace testing {
namespace {

std::mutex g_mutex;
RuntimeUse* g_use = nullptr;

int CountingParFor(void* user_context, halide_task_t task, int min, int size, uint8_t* closure) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_use->loops.push_back(size);
  }
  // Runs with the mutex released: a task that allocates reaches CountingMalloc, which locks the
  // same non-recursive mutex.
  return halide_default_do_par_for(user_context, task, min, size, closure);
}

void* CountingMalloc(size_t size) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_use->blocks;
  }
  return malloc(size);
}

}  // namespace

RuntimeUse MeasureRuntimeUse(const std::function<int()>& call) {
  call();
  RuntimeUse use;
  g_use = &use;
  const halide_do_par_for_t previous_par_for = halide_set_custom_do_par_for(&CountingParFor);
  const PlatformMalloc previous_malloc = SetPlatformMallocForTesting(&CountingMalloc);
  use.result = call();
  SetPlatformMallocForTesting(previous_malloc);
  halide_set_custom_do_par_for(previous_par_for);
  g_use = nullptr;
  return use;
}

}  // namespace testing
}  // namespace pipelines
}  // namespace editor
