// Grey value of an RGB picture (channels 0 to 2 of the input), rounded, as
// (13936 R + 46868 G + 4731 B + 32768) / 65535. The output must be at least 8
// pixels wide. Returns 0 or the pipeline's negative result code.
#ifndef EDITOR_PIPELINES_GRAYSCALE_FILTER_H_
#define EDITOR_PIPELINES_GRAYSCALE_FILTER_H_

#include "editor/core/buffer_t.h"

extern "C" int grayscale_filter(buffer_t* input, buffer_t* grayscale);

#endif  // EDITOR_PIPELINES_GRAYSCALE_FILTER_H_
