// PixelBytes, the editor's own image buffer: one heap block that it owns,
// described as a buffer_t so that every pipeline can read or write it
// directly, plus a storage layout fixed at construction. Beside it, the
// helpers the buffer wrappers of the editor share: CopyBufferContents and the
// dimension orders of internal::IsPermutation and IdentityPermutation.
#ifndef EDITOR_CORE_PIXEL_BYTES_H_
#define EDITOR_CORE_PIXEL_BYTES_H_

#include <stdint.h>
#include <stdlib.h>

#include <memory>
#include <vector>

#include "editor/core/buffer_t.h"

// Invariants after every successful initialisation: extent = (width, height,
// channels, 0), min = 0, host 32-byte aligned, rows padded to a multiple of the
// row alignment (in elements), strides as the layout gives them:
//
//   layout                    stride[0]  stride[1]  stride[2]  stride[3]
//   kInterleaved, channels>1  channels   P          1          P*height
//   kPlanar, or one channel   1          P          P*height   P*height*channels
//   kRowInterleaved, ch. > 1  1          P*channels P          P*height*channels
//
// where P is the row (width*channels interleaved, width otherwise) rounded up
// to the alignment. A failed initialisation leaves the previous image whole.
class PixelBytes {
 public:
  enum Layout : int32_t {
    kInterleaved = 0,     // the channels of one pixel next to each other ("chunky")
    kPlanar = 1,          // one plane per channel
    kRowInterleaved = 2,  // row y of channel 0, row y of channel 1, ..., then row y + 1
  };

  // A 1 x 1 x 1 image of one-byte elements, planar or in |layout|.
  PixelBytes();
  explicit PixelBytes(Layout layout);
  PixelBytes(const PixelBytes&) = delete;
  PixelBytes& operator=(const PixelBytes&) = delete;
  ~PixelBytes();

  // (Re)shapes the image; the contents of a new block are not cleared. The
  // same width, height, channels and element size keep everything as it is,
  // whatever the alignment. False for non-positive sizes or alignment, an
  // element size other than 1, 2, 4 or 8, an image of more than INT32_MAX
  // elements, or a failed allocation.
  bool InitFromDimensions(int32_t width, int32_t height, int32_t channels,
                          int32_t bytes_per_element, int32_t row_alignment);
  // Shapes this image like |source| (alignment 32, own layout) and copies the
  // source's contents; false for a source without pixels.
  bool InitFromBuffer(const buffer_t& source);
  // Shapes this image like |other| (alignment 32), copying its pixels when
  // |copy_contents|; false when |other| is this object.
  bool InitFromPixelBytes(const PixelBytes& other, bool copy_contents);

  Layout layout() const { return layout_; }

  // The image's description; pipelines and buffer wrappers take its address.
  buffer_t buffer;

 private:
  struct FreeDeleter {
    void operator()(uint8_t* block) const { free(block); }
  };
  using Block = std::unique_ptr<uint8_t, FreeDeleter>;

  Block storage_;
  Layout layout_;
};

// Copies the overlap of two described images (the intersection of their x and
// y windows, the smaller channel count; dimension 3 is ignored), converting
// between layouts. False for a null descriptor or host, unequal element sizes,
// or an element size other than 1, 2 or 4.
bool CopyBufferContents(const buffer_t* source, buffer_t* destination);

namespace internal {

// True when |order| holds each of 0 .. n - 1 exactly once (n = its length).
bool IsPermutation(const std::vector<int32_t>& order);
// 0, 1, ..., n - 1 (empty for n <= 0).
std::vector<int32_t> IdentityPermutation(int32_t n);

}  // namespace internal

#endif  // EDITOR_CORE_PIXEL_BYTES_H_
