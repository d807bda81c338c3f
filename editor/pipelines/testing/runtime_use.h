// What one pipeline call asks of the pipeline runtime: the parallel loops it
// runs (their task counts, in order) and the scratch blocks it takes through
// halide_malloc. Lets tests hold a pipeline to the loops and scratch buffers
// of its schedule.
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

// Runs |call| once to let the runtime set up its worker pool, then again
// while counting; not for concurrent use.
RuntimeUse MeasureRuntimeUse(const std::function<int()>& call);

}  // namespace testing
}  // namespace pipelines
}  // namespace editor

#endif  // EDITOR_PIPELINES_TESTING_RUNTIME_USE_H_
