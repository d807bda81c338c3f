// Two-level partial Haar transform of a three-channel 8-bit picture (column,
// row, channel; mins 0, at least 2 x 2) into int16 coefficients whose
// channels are exactly 0 ... 2. Returns 0 or the pipeline's negative result
// code.
#ifndef EDITOR_PIPELINES_PARTIAL_HAAR_FILTER_2_LEVELS_H_
#define EDITOR_PIPELINES_PARTIAL_HAAR_FILTER_2_LEVELS_H_

#include "editor/core/buffer_t.h"

extern "C" int partial_haar_filter_2_levels(buffer_t* input, buffer_t* iter2_next_result);

#endif  // EDITOR_PIPELINES_PARTIAL_HAAR_FILTER_2_LEVELS_H_
