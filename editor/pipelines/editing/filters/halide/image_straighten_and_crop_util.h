// The straighten-crop stage of a render: turns the view parameters of the
// crop tool (quarter turns, a small straighten angle, a crop in normalised
// view coordinates) into pixel parameters, and renders the cropped, turned
// and straightened picture from them. Angles are in degrees.
#ifndef EDITOR_PIPELINES_EDITING_FILTERS_HALIDE_IMAGE_STRAIGHTEN_AND_CROP_UTIL_H_
#define EDITOR_PIPELINES_EDITING_FILTERS_HALIDE_IMAGE_STRAIGHTEN_AND_CROP_UTIL_H_

#include "editor/core/buffer_t.h"

// Quarter turns of a rotation: trunc(rotation / 90 + 0.5) with the remainder
// of a division by 4 (negative for negative angles).
int QuarterTurns(float rotation_degrees);

// The output size, the view column and row at which the output starts, and
// the size of the view (the turned picture shrunk by the straighten zoom) in
// image pixels. snap_enabled and the four targets snap the converted crop as
// SnapCropEdges does. A degenerate crop gives an output side of 0 or less,
// which the caller refuses.
void ComputeTransformParams(int image_width, int image_height, float rotation_degrees,
                            float straighten_degrees, float crop_left, float crop_top,
                            float crop_right, float crop_bottom, bool snap_enabled, float snap_left,
                            float snap_top, float snap_right, float snap_bottom, int* output_width,
                            int* output_height, int* crop_x, int* crop_y, float* view_width,
                            float* view_height);

// The 3 x 3 row-major matrix (last row 0, 0, 1) that maps output pixel
// positions to input pixel positions.
void ComputeInverseTransform(int image_width, int image_height, int crop_x, int crop_y,
                             float matrix[9], float view_width, float view_height,
                             float rotation_degrees, float straighten_degrees);

// Renders |output| (output_width x output_height x 3, planar) from the planar
// RGB |input|: an exact pixel copy when the straighten angle is 0, a bilinear
// warp otherwise. False, after an error record, when the pipeline fails.
bool ApplyTransform(buffer_t* input, int image_width, int image_height, int crop_x, int crop_y,
                    buffer_t* output, float view_width, float view_height, float rotation_degrees,
                    float straighten_degrees);

#endif  // EDITOR_PIPELINES_EDITING_FILTERS_HALIDE_IMAGE_STRAIGHTEN_AND_CROP_UTIL_H_
