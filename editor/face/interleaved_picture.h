// The buffer of an 8-bit interleaved picture whose rows follow each other
// without padding, as the face detection bridge hands its copies to the
// pipelines.
#ifndef EDITOR_FACE_INTERLEAVED_PICTURE_H_
#define EDITOR_FACE_INTERLEAVED_PICTURE_H_

#include <stdint.h>

#include "editor/core/buffer_t.h"

// Dimension 0 is the width, 1 the height, 2 the |channels| of one pixel.
inline buffer_t InterleavedPicture(uint8_t* pixels, int32_t width, int32_t height,
                                   int32_t channels) {
  buffer_t buffer = {};
  buffer.host = pixels;
  buffer.extent[0] = width;
  buffer.extent[1] = height;
  buffer.extent[2] = channels;
  buffer.stride[0] = channels;
  buffer.stride[1] = channels * width;
  buffer.stride[2] = 1;
  buffer.elem_size = 1;
  return buffer;
}

#endif  // EDITOR_FACE_INTERLEAVED_PICTURE_H_
