// Turns a planar 8-bit image by 0, 90, 180 or 270 degrees clockwise and crops
// it at (post_rotate_crop_left, post_rotate_crop_top) of the turned image,
// copying pixels exactly; input_width and input_height are the unturned
// image's size. Any other angle copies without rotation or crop. Returns 0
// or the pipeline's negative result code.
#ifndef EDITOR_PIPELINES_CROP_AND_ROTATE_UINT8_PLANAR_H_
#define EDITOR_PIPELINES_CROP_AND_ROTATE_UINT8_PLANAR_H_

#include "editor/core/buffer_t.h"

extern "C" int crop_and_rotate_uint8_planar(buffer_t* input_crop_and_rotate, int input_width,
                                            int input_height, int post_rotate_crop_left,
                                            int post_rotate_crop_top, float rotation_angle,
                                            buffer_t* crop_and_rotate_result);

#endif  // EDITOR_PIPELINES_CROP_AND_ROTATE_UINT8_PLANAR_H_
