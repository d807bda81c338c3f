// Maps a planar RGB picture through one 17 x 17 x 17 colour table (17 x 289 x 3,
// interleaved) with trilinear interpolation. Returns 0 or the pipeline's
// negative result code.
#ifndef EDITOR_PIPELINES_APPLY_3D_LOOKUP_PLANAR_H_
#define EDITOR_PIPELINES_APPLY_3D_LOOKUP_PLANAR_H_

#include "editor/core/buffer_t.h"

extern "C" int apply_3d_lookup_planar(buffer_t* input_image, buffer_t* lut, buffer_t* result);

#endif  // EDITOR_PIPELINES_APPLY_3D_LOOKUP_PLANAR_H_
