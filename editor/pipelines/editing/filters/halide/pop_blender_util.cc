/*
 * Fills one caller-owned pop image in two passes: the pop detail into channels 0-2, then the face
 * mask into channel 3. Each pass first brings the image to the input's size, then takes a view
 * that shares its memory, so the pipelines write straight into it. A second pass for the same
 * input finds the shape already right and keeps what the first one wrote.
 */
#include "editor/pipelines/editing/filters/halide/pop_blender_util.h"

#include <string.h>

#include "editor/base/logging.h"
#include "editor/pipelines/pop_details.h"
#include "editor/pipelines/pop_face_protection_mask.h"

namespace {

// Reuses a pop image of the input's width and height with 4 one-byte
// channels; reshapes any other.
bool PreparePopImage(const buffer_t& input, PixelBytes* pop_image) {
  const buffer_t& b = pop_image->buffer;
  const int32_t width = input.extent[0], height = input.extent[1];
  // A matching image must stay untouched, because the mask pass comes here after channels 0-2 have
  // been filled. With a 640 x 480 input, a 640 x 480 x 4 image is kept and a 480 x 640 one is
  // reshaped.
  if (b.extent[0] == width && b.extent[1] == height && b.extent[2] == 4 && b.elem_size == 1) {
    return true;
  }
  if (!pop_image->InitFromDimensions(width, height, 4, 1, 32)) {
    LOG(ERROR) << "Failed to initialize output PixelBytes.";
    return false;
  }
  return true;
}

// Sets every element of a one-byte view to |value|, whatever its strides.
void FillView(const buffer_t& view, uint8_t value) {
  for (int32_t y = 0; y < view.extent[1]; ++y) {
    uint8_t* row = view.host + static_cast<int64_t>(y) * view.stride[1];
    // memset writes adjacent bytes, so it fits only a stride of 1. With a stride of 4 it would
    // overwrite the neighbouring channels, hence the loop below.
    if (view.stride[0] == 1) {
      memset(row, value, view.extent[0]);
      continue;
    }
    for (int32_t x = 0; x < view.extent[0]; ++x)
      row[static_cast<int64_t>(x) * view.stride[0]] = value;
  }
}

}  // namespace

bool GetBufferRGBChannels(const buffer_t& image, buffer_t* view) {
  if (image.extent[2] < 3) {
    LOG(ERROR) << "Less than 3 channels in GetBufferRGBChannels.";
    return false;
  }
  *view = image;
  // Only the extent changes: the view shares host and strides with the image, and a fourth channel
  // stays out of the pipeline's reach.
  view->extent[2] = 3;
  return true;
}

bool GetBufferAlphaChannel(const buffer_t& image, buffer_t* view) {
  if (image.extent[2] != 4) {
    LOG(ERROR) << "Number of channels != 4 in GetBufferAlphaChannel.";
    return false;
  }
  *view = image;
  // Strides count elements while host is a byte pointer, hence the factor elem_size. One-byte
  // planes with a channel stride of 5000 move host by 15000 bytes.
  view->host += static_cast<int64_t>(3) * image.stride[2] * image.elem_size;
  view->extent[2] = 1;
  return true;
}

bool ComputePopOnly(const buffer_t& input, bool use_structure_mask,
                    int32_t remapping_offset_from_top, PixelBytes* pop_image, float strength) {
  if (!PreparePopImage(input, pop_image)) return false;
  buffer_t rgb;
  if (!GetBufferRGBChannels(pop_image->buffer, &rgb)) {
    LOG(ERROR) << "Failed to get pop buffer.";
    return false;
  }
  // The pipeline takes a non-const descriptor, so it gets a copy; the pixels are still the
  // caller's.
  buffer_t picture = input;
  if (pop_details(&picture, use_structure_mask, remapping_offset_from_top, strength, &rgb) != 0) {
    LOG(ERROR) << "Failed to compute pop image.";
    return false;
  }
  return true;
}

bool ComputeFaceProtectionMask(const buffer_t& input, const buffer_t& face_bounding_boxes,
                               PixelBytes* pop_image) {
  if (!PreparePopImage(input, pop_image)) return false;
  buffer_t alpha;
  if (!GetBufferAlphaChannel(pop_image->buffer, &alpha)) {
    LOG(ERROR) << "Failed to get face mask buffer.";
    return false;
  }
  // An empty descriptor, with extent 0 in dimension 0, fails this test and takes the fill below.
  if (face_bounding_boxes.extent[0] == 4 && face_bounding_boxes.elem_size == 4) {
    buffer_t boxes = face_bounding_boxes;
    if (pop_face_protection_mask(input.extent[0], input.extent[1], &boxes,
                                 face_bounding_boxes.extent[1], &alpha) != 0) {
      LOG(ERROR) << "Failed to compute face protection mask.";
      return false;
    }
    return true;
  }
  FillView(alpha, 255);
  return true;
}

bool ComputePopAndFaceProtectionMask(const buffer_t& input, bool use_structure_mask,
                                     int32_t remapping_offset_from_top,
                                     const buffer_t& face_bounding_boxes, PixelBytes* pop_image,
                                     float strength) {
  if (!ComputePopOnly(input, use_structure_mask, remapping_offset_from_top, pop_image, strength)) {
    LOG(ERROR) << "ComputePopOnly failed";
    return false;
  }
  return ComputeFaceProtectionMask(input, face_bounding_boxes, pop_image);
}
