// Packing an image into interleaved RGBA (the layout of textures and Java
// bitmaps), and filling channels of an image with one value.
#ifndef EDITOR_CORE_PACKED_CHUNKY_RGBA_PIXEL_BYTES_H_
#define EDITOR_CORE_PACKED_CHUNKY_RGBA_PIXEL_BYTES_H_

#include <stdint.h>

#include "editor/core/buffer_t.h"
#include "editor/core/pixel_bytes.h"

namespace orrimo_editing_mobile {

// Shapes |destination| (which must be interleaved) as the source's width and
// height with 4 channels of the source's element size, rows unpadded, and
// fills it: a grey source fills red, green and blue, a 1- or 3-channel source
// gets alpha 255, a 4-channel source is copied. False after logging when the
// destination is not interleaved, the source has another channel count, or a
// step fails (the destination may then be sized with undefined contents).
bool PackedChunkyRGBAPixelBytesFromPixelBytes(const buffer_t& source, PixelBytes* destination);

// Stores |value| in every channel from |first_channel| on of every pixel (the
// buffer's min is not applied). False without host memory, for elements other
// than one byte, or a negative first channel; true without writing when the
// first channel is past the last.
bool FillBufferWithValue(buffer_t* buffer, uint8_t value, int32_t first_channel);

}  // namespace orrimo_editing_mobile

#endif  // EDITOR_CORE_PACKED_CHUNKY_RGBA_PIXEL_BYTES_H_
