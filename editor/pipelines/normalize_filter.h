// Per-channel contrast stretch of the whole input to 0 .. 255, written for
// the output's region; the output may be the input buffer. Returns 0 or the
// pipeline's negative result code.
#ifndef EDITOR_PIPELINES_NORMALIZE_FILTER_H_
#define EDITOR_PIPELINES_NORMALIZE_FILTER_H_

#include "editor/core/buffer_t.h"

extern "C" int normalize_filter(buffer_t* input, buffer_t* result);

#endif  // EDITOR_PIPELINES_NORMALIZE_FILTER_H_
