/*
 * Converts an image of 1, 3 or 4 channels to interleaved RGBA by sizing the destination, copying
 * through a buffer_t view of the source, then filling alpha if the source had none. Layout and
 * channel count are checked before sizing, so a call refused on either leaves the destination as
 * it was. FillBufferWithValue finds its bytes from the strides alone, so it is not tied to the
 * interleaved layout.
 */
#include "editor/core/packed_chunky_rgba_pixel_bytes.h"

#include "editor/base/logging.h"

namespace orrimo_editing_mobile {

bool PackedChunkyRGBAPixelBytesFromPixelBytes(const buffer_t& source, PixelBytes* destination) {
  if (destination->layout() != PixelBytes::kInterleaved) {
    LOG(ERROR) << "Output has a non-chunky layout";
    return false;
  }
  const int32_t channels = source.extent[2];
  if (channels != 1 && channels != 3 && channels != 4) {
    LOG(ERROR) << "Unsupported number of channels";
    return false;
  }
  if (!destination->InitFromDimensions(source.extent[0], source.extent[1], 4, source.elem_size,
                                       1)) {
    LOG(ERROR) << "InitFromDimensions failed";
    return false;
  }
  buffer_t from = source;
  if (channels == 1) {
    // The grey plane, read three times over, fills red, green and blue.
    from.extent[2] = 3;
    from.stride[2] = 0;
  }
  if (!CopyBufferContents(&from, &destination->buffer)) {
    LOG(ERROR) << "CopyBufferContents failed";
    return false;
  }
  // The fill takes only one-byte elements, so a 1- or 3-channel source with wider elements fails
  // here, after the copy.
  if (channels != 4 && !FillBufferWithValue(&destination->buffer, 255, 3)) {
    LOG(ERROR) << "FillBufferWithValue failed";
    return false;
  }
  return true;
}

bool FillBufferWithValue(buffer_t* buffer, uint8_t value, int32_t first_channel) {
  if (buffer->host == nullptr || buffer->elem_size != 1 || first_channel < 0) return false;
  const int32_t* stride = buffer->stride;
  for (int32_t y = 0; y < buffer->extent[1]; ++y) {
    for (int32_t x = 0; x < buffer->extent[0]; ++x) {
      // Widened before multiplying so that offsets in large images do not overflow 32 bits.
      uint8_t* pixel =
          buffer->host + static_cast<int64_t>(x) * stride[0] + static_cast<int64_t>(y) * stride[1];
      for (int32_t c = first_channel; c < buffer->extent[2]; ++c) {
        pixel[static_cast<int64_t>(c) * stride[2]] = value;
      }
    }
  }
  return true;
}

}  // namespace orrimo_editing_mobile
