// The wrapper layer between the legacy buffer_t entries and the generated
// pipelines, which take halide_buffer_t. A public entry checks its buffer
// arguments for null in call order, views each buffer_t as a halide_buffer_t
// of the pipeline's declared element type and dimension count, calls the
// generated function and copies bounds-query answers back:
//
//   extern "C" int my_pipeline(buffer_t* input, float strength, buffer_t* result) {
//     using namespace editor::pipelines;
//     if (int error = CheckBuffersNotNull({{input, "input"}, {result, "result"}})) return error;
//     LegacyBuffer in(input, halide_type_of<uint8_t>(), 3);
//     LegacyBuffer out(result, halide_type_of<uint8_t>(), 3);
//     return my_pipeline_hl(in.get(), RangeCheckedScalar(strength), out.get());
//   }
#ifndef EDITOR_PIPELINES_LEGACY_BUFFER_H_
#define EDITOR_PIPELINES_LEGACY_BUFFER_H_

#include <HalideRuntime.h>

#include <initializer_list>

#include "editor/core/buffer_t.h"

namespace editor {
namespace pipelines {

struct BufferArgument {
  const buffer_t* buffer;
  const char* name;
};

// Reports the first null buffer in argument order through the runtime's
// error function and returns its code (-12); returns 0 when none is null.
int CheckBuffersNotNull(std::initializer_list<BufferArgument> arguments);

// A buffer_t seen as a halide_buffer_t for the duration of one pipeline call.
// The view takes the declared dimension count; its type is the declared type
// when elem_size matches it and otherwise the declared type code with
// 8 * elem_size bits, so that the pipeline's type check reports the wrong
// element size (-3) at its place in the check order. A query descriptor (host
// and device both null) gets the declared type, and the pipeline's answer is
// written back into it when the view is destroyed.
class LegacyBuffer {
 public:
  LegacyBuffer(buffer_t* legacy, halide_type_t declared_type, int dimensions);
  ~LegacyBuffer();
  LegacyBuffer(const LegacyBuffer&) = delete;
  LegacyBuffer& operator=(const LegacyBuffer&) = delete;

  halide_buffer_t* get() { return &buffer_; }
  bool is_query() const { return query_; }

 private:
  buffer_t* legacy_;
  bool query_;
  halide_dimension_t dims_[4];
  halide_buffer_t buffer_;
};

// A range-checked float scalar: NaN becomes +infinity so that it fails the
// pipeline's maximum check (-10) instead of passing both comparisons.
float RangeCheckedScalar(float value);

}  // namespace pipelines
}  // namespace editor

#endif  // EDITOR_PIPELINES_LEGACY_BUFFER_H_
