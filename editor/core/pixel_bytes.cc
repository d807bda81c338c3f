/*
 * Shapes and owns the memory of an image described by a buffer_t, and copies pixels between two
 * such descriptions. An initialisation runs ComputeShape, AllocateBlock and Describe in turn and
 * replaces buffer and storage_ only at the end, so a failure on the way changes nothing. The two
 * must change together, because buffer.host points into the block that storage_ owns.
 * CopyBufferContents intersects the two windows and passes the overlap to CopyRegion, which
 * chooses its loop from the strides.
 */
#include "editor/core/pixel_bytes.h"

#include <string.h>

#include <algorithm>
#include <limits>

namespace {

// The block is this much larger than the image, so that the image fits after
// host has been moved up to the next 32-byte boundary.
constexpr int64_t kBlockSlack = 32;
// Counted in elements, not bytes: rows of four-byte elements are padded to multiples of 128 bytes.
constexpr int32_t kWorkingAlignment = 32;

// Strides and size of an image, computed in 64 bits.
struct Shape {
  int32_t width;
  int32_t height;
  int32_t channels;
  int32_t elem_size;
  // The last entry is the element count of the whole image, row padding included.
  int32_t stride[4];
  int64_t image_bytes;
};

bool IsElementSize(int32_t bytes) { return bytes == 1 || bytes == 2 || bytes == 4 || bytes == 8; }

// Writes to |shape| only on success. For 5 x 3 x 3 with alignment 32, interleaved gives row 15,
// padded 32 and 96 elements; planar gives row 5, padded 32, plane 96 and 288 elements.
bool ComputeShape(int32_t width, int32_t height, int32_t channels, int32_t bytes_per_element,
                  int32_t row_alignment, PixelBytes::Layout layout, Shape* shape) {
  if (width < 1 || height < 1 || channels < 1 || row_alignment < 1) return false;
  if (!IsElementSize(bytes_per_element)) return false;
  // A single channel sets neither flag and takes the planar strides, whatever the layout value is.
  const bool interleaved = layout == PixelBytes::kInterleaved && channels > 1;
  const bool row_interleaved = layout == PixelBytes::kRowInterleaved && channels > 1;
  if (channels > 1 && !interleaved && !row_interleaved && layout != PixelBytes::kPlanar) {
    return false;
  }

  const int64_t row = interleaved ? int64_t{width} * channels : width;
  // Integer division rounds up to the next multiple: (15 + 31) / 32 * 32 is 32, and a row of 64
  // stays 64.
  const int64_t padded = (row + row_alignment - 1) / row_alignment * row_alignment;
  const int64_t plane = padded * height;
  const int64_t elements = interleaved ? plane : plane * channels;
  // Strides count elements in 32 bits; the whole image's count is the largest.
  if (elements > std::numeric_limits<int32_t>::max()) return false;

  const int32_t p = static_cast<int32_t>(padded);
  const int32_t total = static_cast<int32_t>(elements);
  if (interleaved) {
    *shape = {width, height, channels, bytes_per_element, {channels, p, 1, total}, 0};
  } else if (row_interleaved) {
    *shape = {width, height, channels, bytes_per_element, {1, p * channels, p, total}, 0};
  } else {
    *shape = {
        width, height, channels, bytes_per_element, {1, p, static_cast<int32_t>(plane), total}, 0};
  }
  shape->image_bytes = elements * bytes_per_element;
  return true;
}

// The description of |shape| over |block|: host at the first 32-byte boundary
// strictly above the block's start.
buffer_t Describe(uint8_t* block, const Shape& shape) {
  buffer_t buffer;
  // Leaves min, extent[3] and the device fields at zero; only what differs from zero is set below.
  memset(&buffer, 0, sizeof(buffer));
  const uintptr_t start = reinterpret_cast<uintptr_t>(block);
  // For a block at 4112 this gives 4128, 16 bytes in; for one at 4096 it also gives 4128, 32 bytes
  // in. The shift is at most 32, so the image ends within the slack.
  buffer.host = block + (((start + kBlockSlack) & ~uintptr_t{31}) - start);
  buffer.extent[0] = shape.width;
  buffer.extent[1] = shape.height;
  buffer.extent[2] = shape.channels;
  for (int i = 0; i < 4; ++i) buffer.stride[i] = shape.stride[i];
  buffer.elem_size = shape.elem_size;
  return buffer;
}

// The memory is not cleared. It comes from malloc because FreeDeleter hands it to free, and
// callers must test for null.
uint8_t* AllocateBlock(const Shape& shape) {
  return static_cast<uint8_t*>(malloc(static_cast<size_t>(shape.image_bytes + kBlockSlack)));
}

// Offset in elements of (x, y, channel 0) from host.
int64_t Offset(const buffer_t& b, int32_t x, int32_t y) {
  // Subtracting min turns a shared coordinate into a distance from host: with min 10, x = 10 gives
  // 0. The operands are widened first so that the arithmetic is done in 64 bits.
  return (int64_t{x} - b.min[0]) * b.stride[0] + (int64_t{y} - b.min[1]) * b.stride[1];
}

// One copy routine for every element size: the element values move unchanged.
template <typename T>
void CopyRegion(const buffer_t& src, buffer_t* dst, int32_t x0, int32_t y0, int32_t width,
                int32_t height, int32_t channels) {
  // Strides count elements, so they can be added directly to pointers of type T.
  const int64_t s0 = src.stride[0], s1 = src.stride[1], s2 = src.stride[2];
  const int64_t d0 = dst->stride[0], d1 = dst->stride[1], d2 = dst->stride[2];
  const bool three_channels = src.extent[2] == 3 && dst->extent[2] == 3;
  const T* src_row = reinterpret_cast<const T*>(src.host) + Offset(src, x0, y0);
  T* dst_row = reinterpret_cast<T*>(dst->host) + Offset(*dst, x0, y0);

  for (int32_t y = 0; y < height; ++y, src_row += s1, dst_row += d1) {
    const T* s = src_row;
    T* d = dst_row;
    // Row-interleaved images also come through here, as their stride[0] is 1 too; only the channel
    // strides differ.
    if (s0 == 1 && d0 == 1) {
      // Planar to planar: one block per channel.
      for (int32_t c = 0; c < channels; ++c) memmove(d + c * d2, s + c * s2, width * sizeof(T));
    } else if (s0 == 1 && d0 > 1 && three_channels && d2 == 1) {
      // Planar to interleaved, three channels.
      for (int32_t x = 0; x < width; ++x, s += 1, d += d0) {
        // A source stride[2] of 0 makes all three reads hit the same element, which spreads one
        // plane over three channels.
        d[0] = s[0];
        d[1] = s[s2];
        d[2] = s[2 * s2];
      }
    } else if (s0 == d0 && s0 == channels && s2 == 1 && d2 == 1) {
      // Interleaved to interleaved with contiguous pixels: one block per row.
      memmove(d, s, int64_t{width} * channels * sizeof(T));
    } else if (s0 > 1 && d0 == 1 && three_channels && s2 == 1) {
      // Interleaved to planar, three channels.
      for (int32_t x = 0; x < width; ++x, s += s0, d += 1) {
        d[0] = s[0];
        d[d2] = s[1];
        d[2 * d2] = s[2];
      }
    } else {
      // Takes the remaining stride pairs, such as four channels from interleaved to planar, or
      // four-element pixels of which only three channels are copied.
      for (int32_t x = 0; x < width; ++x, s += s0, d += d0) {
        for (int32_t c = 0; c < channels; ++c) d[c * d2] = s[c * s2];
      }
    }
  }
}

}  // namespace

PixelBytes::PixelBytes() : PixelBytes(kPlanar) {}

PixelBytes::PixelBytes(Layout layout) : layout_(layout) {
  // host must be null before the call below, which tests it to see whether an image already
  // exists.
  memset(&buffer, 0, sizeof(buffer));
  InitFromDimensions(1, 1, 1, 1, kWorkingAlignment);
}

PixelBytes::~PixelBytes() = default;

bool PixelBytes::InitFromDimensions(int32_t width, int32_t height, int32_t channels,
                                    int32_t bytes_per_element, int32_t row_alignment) {
  Shape shape;
  if (!ComputeShape(width, height, channels, bytes_per_element, row_alignment, layout_, &shape)) {
    return false;
  }
  // The alignment is not compared: a 5 x 3 x 3 interleaved image made with alignment 32 keeps its
  // row stride of 32 when asked for again with alignment 1.
  if (buffer.host != nullptr && width == buffer.extent[0] && height == buffer.extent[1] &&
      channels == buffer.extent[2] && bytes_per_element == buffer.elem_size) {
    return true;
  }
  // The new block comes first: when it cannot be had, the old image stays whole.
  Block block(AllocateBlock(shape));
  if (!block) return false;
  // Describe needs the pointer before the move empties |block|; the move then frees the previous
  // block.
  buffer = Describe(block.get(), shape);
  storage_ = std::move(block);
  return true;
}

bool PixelBytes::InitFromBuffer(const buffer_t& source) {
  if (source.host == nullptr) return false;
  Shape shape;
  if (!ComputeShape(source.extent[0], source.extent[1], source.extent[2], source.elem_size,
                    kWorkingAlignment, layout_, &shape)) {
    return false;
  }
  if (buffer.host != nullptr && source.extent[0] == buffer.extent[0] &&
      source.extent[1] == buffer.extent[1] && source.extent[2] == buffer.extent[2] &&
      source.elem_size == buffer.elem_size) {
    // Only the overlap of the windows is written, so pixels outside the source's window keep their
    // old values.
    return CopyBufferContents(&source, &buffer);
  }
  // Copy into the new block before the old one goes: the source may lie in it,
  // and a failed copy leaves the previous image whole.
  Block block(AllocateBlock(shape));
  if (!block) return false;
  buffer_t fresh = Describe(block.get(), shape);
  // Eight-byte elements pass ComputeShape but are refused here; |block| then frees the new memory
  // on return.
  if (!CopyBufferContents(&source, &fresh)) return false;
  buffer = fresh;
  storage_ = std::move(block);
  return true;
}

bool PixelBytes::InitFromPixelBytes(const PixelBytes& other, bool copy_contents) {
  if (&other == this) return false;
  if (copy_contents) return InitFromBuffer(other.buffer);
  return InitFromDimensions(other.buffer.extent[0], other.buffer.extent[1], other.buffer.extent[2],
                            other.buffer.elem_size, kWorkingAlignment);
}

bool CopyBufferContents(const buffer_t* source, buffer_t* destination) {
  if (source == nullptr || destination == nullptr) return false;
  if (source->host == nullptr || destination->host == nullptr) return false;
  if (source->elem_size != destination->elem_size) return false;
  if (source->elem_size != 1 && source->elem_size != 2 && source->elem_size != 4) return false;

  const buffer_t& s = *source;
  const buffer_t& d = *destination;
  // Both windows share one coordinate system. Source columns 10 to 29 and destination columns 0 to
  // 19 give x0 = 10 and x1 = 20, so ten columns are copied.
  const int64_t x0 = std::max(s.min[0], d.min[0]);
  const int64_t x1 = std::min(int64_t{s.min[0]} + s.extent[0], int64_t{d.min[0]} + d.extent[0]);
  const int64_t y0 = std::max(s.min[1], d.min[1]);
  const int64_t y1 = std::min(int64_t{s.min[1]} + s.extent[1], int64_t{d.min[1]} + d.extent[1]);
  const int32_t channels = std::min(s.extent[2], d.extent[2]);
  // Windows that do not meet count as success with nothing to copy.
  if (x1 <= x0 || y1 <= y0 || channels <= 0) return true;

  const int32_t width = static_cast<int32_t>(x1 - x0);
  const int32_t height = static_cast<int32_t>(y1 - y0);
  const int32_t x = static_cast<int32_t>(x0);
  const int32_t y = static_cast<int32_t>(y0);
  // The unsigned types only carry bits, so four-byte floats pass unchanged. The size check above
  // leaves just 4 for the default case.
  switch (s.elem_size) {
    case 1:
      CopyRegion<uint8_t>(s, destination, x, y, width, height, channels);
      break;
    case 2:
      CopyRegion<uint16_t>(s, destination, x, y, width, height, channels);
      break;
    default:
      CopyRegion<uint32_t>(s, destination, x, y, width, height, channels);
      break;
  }
  return true;
}

namespace internal {

bool IsPermutation(const std::vector<int32_t>& order) {
  const size_t n = order.size();
  std::vector<bool> seen(n, false);
  for (int32_t value : order) {
    if (value < 0 || static_cast<size_t>(value) >= n) return false;
    seen[static_cast<size_t>(value)] = true;
  }
  // With n values all in range, a duplicate must leave some number unseen: {0, 0, 1} never marks
  // 2. An empty order passes, since all_of is true for an empty range.
  return std::all_of(seen.begin(), seen.end(), [](bool s) { return s; });
}

std::vector<int32_t> IdentityPermutation(int32_t n) {
  std::vector<int32_t> order;
  for (int32_t i = 0; i < n; ++i) order.push_back(i);
  return order;
}

}  // namespace internal
