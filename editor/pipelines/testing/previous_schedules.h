// The resize, box blur and tilt pipelines as they were scheduled before their
// present schedules, over buffer_t like the public entries (whose
// null checks they leave out). Tests and benchmarks compare the present
// pipelines with these byte for byte.
#ifndef EDITOR_PIPELINES_TESTING_PREVIOUS_SCHEDULES_H_
#define EDITOR_PIPELINES_TESTING_PREVIOUS_SCHEDULES_H_

#include <stdint.h>

#include "editor/core/buffer_t.h"

namespace editor {
namespace pipelines {
namespace testing {

int PreviousResizeImageBilinear(buffer_t* input, int32_t src_width, int32_t src_height,
                                int32_t src_channels, int32_t dst_width, int32_t dst_height,
                                int32_t dst_channels, buffer_t* output);
int PreviousBoxFilterGrayscale(buffer_t* input, uint32_t box_size, buffer_t* output);
int PreviousAutoRotateNoResampling(buffer_t* input_image, buffer_t* f28);

}  // namespace testing
}  // namespace pipelines
}  // namespace editor

#endif  // EDITOR_PIPELINES_TESTING_PREVIOUS_SCHEDULES_H_
