// Contract tables for pipeline tests: each row makes one argument of a
// fixture faulty and names the expected result code and the names the
// runtime's message must carry. A fixture has Run() (the call, returning its
// code) and OutputBytes() (its outputs, which a failed call must leave alone).
//
//   RunTable<MyFixture>({
//       {"null input", [](MyFixture& f) { f.input_arg = nullptr; }, kNull, {"input"}},
//       {"scratch allocation fails", [](MyFixture&) {}, kOutOfMemory,
//        {"Out of memory (halide_malloc returned NULL)"}, true},
//   });
#ifndef EDITOR_PIPELINES_TESTING_CONTRACT_TABLE_H_
#define EDITOR_PIPELINES_TESTING_CONTRACT_TABLE_H_

#include <HalideRuntime.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "editor/pipelines/scratch_allocator.h"
#include "editor/pipelines/testing/test_images.h"

namespace editor {
namespace pipelines {
namespace testing {

namespace result_codes {
constexpr int kNull = halide_error_code_buffer_argument_is_null;
constexpr int kBadType = halide_error_code_bad_type;
constexpr int kOutOfBounds = halide_error_code_access_out_of_bounds;
constexpr int kConstraint = halide_error_code_constraint_violated;
constexpr int kAllocationTooLarge = halide_error_code_buffer_allocation_too_large;
constexpr int kExtentsTooLarge = halide_error_code_buffer_extents_too_large;
constexpr int kTooSmall = halide_error_code_param_too_small;
constexpr int kTooLarge = halide_error_code_param_too_large;
constexpr int kExplicitBounds = halide_error_code_explicit_bounds_too_small;
constexpr int kRegionSmaller = halide_error_code_constraints_make_required_region_smaller;
constexpr int kOutOfMemory = halide_error_code_out_of_memory;
}  // namespace result_codes

inline void* FailingMalloc(size_t) { return nullptr; }

// Makes every scratch allocation fail while alive.
class FailingScratch {
 public:
  FailingScratch() : previous_(SetPlatformMallocForTesting(&FailingMalloc)) {}
  ~FailingScratch() { SetPlatformMallocForTesting(previous_); }

 private:
  PlatformMalloc previous_;
};

template <typename Fixture>
struct ContractRow {
  const char* fault;                    // what the row breaks, for failure messages
  std::function<void(Fixture&)> apply;  // breaks it on a fresh fixture
  int code;                             // the expected result code
  std::vector<std::string> names;       // texts the "halide" log must contain
  bool fail_scratch = false;            // every halide_malloc fails during the call
};

template <typename Fixture>
void RunTable(const std::vector<ContractRow<Fixture>>& rows) {
  for (const ContractRow<Fixture>& row : rows) {
    SCOPED_TRACE(row.fault);
    Fixture fixture;
    row.apply(fixture);
    std::vector<uint8_t> before = fixture.OutputBytes();
    HalideLogCapture log;
    int code;
    if (row.fail_scratch) {
      FailingScratch failing;
      code = fixture.Run();
    } else {
      code = fixture.Run();
    }
    EXPECT_EQ(code, row.code);
    for (const std::string& name : row.names) {
      EXPECT_NE(log.Text().find(name), std::string::npos)
          << "log: " << log.Text() << " lacks " << name;
    }
    EXPECT_EQ(fixture.OutputBytes(), before) << "a failed call wrote its output";
  }
}

}  // namespace testing
}  // namespace pipelines
}  // namespace editor

#endif  // EDITOR_PIPELINES_TESTING_CONTRACT_TABLE_H_
