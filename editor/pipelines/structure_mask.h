// The structure mask of the pop filter: an 8-bit plane f225, in the
// coordinates of the planar RGB |input|, from 0 where the picture is flat to
// 255 where it is strongly textured, analysed on a mask_width x mask_height
// grid and reduced where |face_mask| (any size, mapped corner to corner onto
// the grid) is set. Grid sizes below 1 are refused. Returns 0 or the
// pipeline's negative result code; query descriptors receive the regions the
// call needs.
#ifndef EDITOR_PIPELINES_STRUCTURE_MASK_H_
#define EDITOR_PIPELINES_STRUCTURE_MASK_H_

#include "editor/core/buffer_t.h"

extern "C" int structure_mask(buffer_t* face_mask, buffer_t* input, int mask_height, int mask_width,
                              buffer_t* f225);

#endif  // EDITOR_PIPELINES_STRUCTURE_MASK_H_
