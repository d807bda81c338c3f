// What one pipeline call asks of the pipeline runtime: the parallel loops it
// runs (their task counts, in order) and the scratch blocks it takes through
// halide_malloc. Lets tests hold a pipeline to the loops and scratch buffers
// of its schedule.
//
// The loops, task counts and per-task scratch blocks are the phone's
// schedules' (schedule_target_gen.h): a test that pins them starts with
// SKIP_UNLESS_PHONE_SCHEDULES(), so that it runs in the AArch64 build and
// is skipped in the host build, whose schedules are its own. What every
// build keeps (no parallel loop where the work stays on the calling thread,
// no scratch block where the schedule takes none) is tested in both.
#ifndef EDITOR_PIPELINES_TESTING_RUNTIME_USE_H_
#define EDITOR_PIPELINES_TESTING_RUNTIME_USE_H_

#include <functional>
#include <vector>

namespace editor {
namespace pipelines {
namespace testing {

struct RuntimeUse {
  int result = 0;
  std::vector<int> loops;  // the task count of each halide_do_par_for call
  int blocks = 0;          // halide_malloc calls
};

// Whether the pipelines carry the phone's schedules (the AArch64 build).
constexpr bool kPhoneSchedules = PHONE_PIPELINES_PHONE_SCHEDULES;

#define SKIP_UNLESS_PHONE_SCHEDULES()                                               \
  do {                                                                              \
    if (!::editor::pipelines::testing::kPhoneSchedules) {                           \
      GTEST_SKIP() << "pins the AArch64 build's schedule; this build's is its own"; \
    }                                                                               \
  } while (0)

// Runs |call| once to let the runtime set up its worker pool, then again
// while counting; not for concurrent use.
RuntimeUse MeasureRuntimeUse(const std::function<int()>& call);

}  // namespace testing
}  // namespace pipelines
}  // namespace editor

#endif  // EDITOR_PIPELINES_TESTING_RUNTIME_USE_H_
