// The pop image of a picture, built once per analysis and blended in at
// every render by pop_blender: a PixelBytes of the picture's size with four
// one-byte channels, the pop detail of red, green and blue (biased by 128)
// in channels 0-2 and the face protection mask (0 on faces, 255 away from
// them) in channel 3. Every function logs its failure (tag "native") and
// returns false; the pop image may then be partly written.
#ifndef EDITOR_PIPELINES_EDITING_FILTERS_HALIDE_POP_BLENDER_UTIL_H_
#define EDITOR_PIPELINES_EDITING_FILTERS_HALIDE_POP_BLENDER_UTIL_H_

#include <stdint.h>

#include "editor/core/buffer_t.h"
#include "editor/core/pixel_bytes.h"

// A view of channels 0-2 of |image| (at least 3 channels).
bool GetBufferRGBChannels(const buffer_t& image, buffer_t* view);
// A view of channel 3 of |image| (exactly 4 channels).
bool GetBufferAlphaChannel(const buffer_t& image, buffer_t* view);

// Channels 0-2 of the pop image from the planar RGB |input|; the pop image is
// (re)shaped to the input's width and height with 4 channels when needed.
bool ComputePopOnly(const buffer_t& input, bool use_structure_mask,
                    int32_t remapping_offset_from_top, PixelBytes* pop_image, float strength);

// Channel 3 of the pop image from |face_bounding_boxes| (float32, 4 x faces);
// boxes of any other shape mean no faces, and the channel becomes 255.
bool ComputeFaceProtectionMask(const buffer_t& input, const buffer_t& face_bounding_boxes,
                               PixelBytes* pop_image);

// ComputePopOnly, then ComputeFaceProtectionMask.
bool ComputePopAndFaceProtectionMask(const buffer_t& input, bool use_structure_mask,
                                     int32_t remapping_offset_from_top,
                                     const buffer_t& face_bounding_boxes, PixelBytes* pop_image,
                                     float strength);

#endif  // EDITOR_PIPELINES_EDITING_FILTERS_HALIDE_POP_BLENDER_UTIL_H_
