/*
 * Draws pictures into the cells of a white RGBA canvas and records which ones failed. Init must
 * succeed first, and StartDrawing prepares the failure flags before drawing begins. DrawPhoto then
 * turns both rectangles into pixels, copies the source part into a temporary crop, copies or
 * resizes that into a second temporary, and writes the canvas last, so a failure on the way leaves
 * it untouched. The temporaries are local, so concurrent calls share just the canvas and the
 * atomic flags.
 */
#include "editor/collage/output_image.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "editor/base/logging.h"
#include "editor/pipelines/copy_image_uint8_filter.h"
#include "editor/pipelines/resize_image_bilinear.h"

namespace orrimo_editing_collage {

namespace {

// |value| truncated toward zero; false when it is not finite or leaves int32.
bool Truncate(float value, int32_t* result) {
  // A NaN fails both comparisons, so the negated test rejects it too. The upper bound is exactly
  // 2^31; the largest float below it, 2147483520, fits int32.
  if (!(value > -2147483648.0f && value < 2147483648.0f)) return false;
  *result = static_cast<int32_t>(value);
  return true;
}

// The pixel rectangle of |r| (units of an image of width x height).
bool PixelRectangle(const Rectangle<float>& r, int32_t width, int32_t height,
                    Rectangle<int>* pixels) {
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  int32_t x, y, rect_width, rect_height;
  // Origin and size are truncated separately, so the right edge may differ from the truncated x1.
  // On an image 10 wide, x0 = 0.25 and x1 = 0.5 give origin 2 and width 2, ending at 4 although x1
  // * w is 5.
  if (!Truncate(r.x0 * w, &x) || !Truncate(r.y0 * h, &y) ||
      !Truncate((r.x1 - r.x0) * w, &rect_width) || !Truncate((r.y1 - r.y0) * h, &rect_height)) {
    return false;
  }
  if (int64_t{x} + rect_width > INT32_MAX || int64_t{y} + rect_height > INT32_MAX) return false;
  *pixels = Rectangle<int>::FromOriginAndSize(x, y, rect_width, rect_height);
  return true;
}

// True when |r| is a rectangle, possibly empty, inside the x and y extents of |image|.
bool Inside(const Rectangle<int>& r, const buffer_t& image) {
  return r.x0 >= image.min[0] && r.y0 >= image.min[1] && r.x0 <= r.x1 && r.y0 <= r.y1 &&
         int64_t{r.x1} <= int64_t{image.min[0]} + image.extent[0] &&
         int64_t{r.y1} <= int64_t{image.min[1]} + image.extent[1];
}

// The pipelines take no extent or stride of 0; the unused dimensions become 1.
void ReplaceZerosByOne(buffer_t* buffer) {
  for (int i = 0; i < 4; ++i) {
    if (buffer->extent[i] == 0) buffer->extent[i] = 1;
    if (buffer->stride[i] == 0) buffer->stride[i] = 1;
  }
}

}  // namespace

OutputImage::OutputImage() = default;

OutputImage::~OutputImage() = default;

void OutputImage::StartDrawing(int32_t num_pictures) {
  // Atomics can be neither copied nor moved, so the vector is replaced rather than resized. Only
  // the flags are atomic, not the vector, so no thread may mark or read while this runs.
  draw_failed_ = std::vector<std::atomic<bool>>(std::max(num_pictures, 0));
  for (std::atomic<bool>& failed : draw_failed_) failed.store(false);
  other_failed_.store(false);
}

void OutputImage::MarkDrawFailed(int32_t index) {
  if (index >= 0 && index < static_cast<int32_t>(draw_failed_.size())) {
    draw_failed_[index].store(true);
  } else {
    other_failed_.store(true);
  }
}

int32_t OutputImage::FirstFailedPicture() const {
  for (size_t i = 0; i < draw_failed_.size(); ++i) {
    // The scan runs upward, so the lowest failed index wins whatever order the threads marked in.
    if (draw_failed_[i].load()) return static_cast<int32_t>(i);
  }
  // A failure under an index the engine did not hand out still fails the collage.
  return other_failed_.load() ? static_cast<int32_t>(draw_failed_.size()) : -1;
}

OutputImageForAndroid::OutputImageForAndroid() = default;

OutputImageForAndroid::~OutputImageForAndroid() = default;

bool OutputImageForAndroid::Init(int32_t width, int32_t height) {
  width_ = width;
  height_ = height;
  // The old canvas is dropped before the new one is sized, so a failed Init does not bring it
  // back.
  canvas_ = std::make_unique<PixelBytes>(PixelBytes::kInterleaved);
  if (!canvas_->InitFromDimensions(width, height, 4, 1, 1)) return false;
  memset(canvas_->buffer.host, 255, static_cast<size_t>(width) * height * 4);
  return true;
}

uint8_t* OutputImageForAndroid::GetData() {
  return canvas_ == nullptr ? nullptr : canvas_->buffer.host;
}

void OutputImageForAndroid::DrawPhoto(int32_t index, const PixelBytes& picture,
                                      const Rectangle<float>& source,
                                      const Rectangle<float>& target) {
  Rectangle<int> t, s;
  // The null check must come before the uses of canvas_, and PixelRectangle must fill t and s
  // before Inside reads them.
  if (canvas_ == nullptr || picture.buffer.elem_size != 1 ||
      !PixelRectangle(target, width_, height_, &t) ||
      !PixelRectangle(source, picture.buffer.extent[0], picture.buffer.extent[1], &s) ||
      !Inside(t, canvas_->buffer) || !Inside(s, picture.buffer)) {
    LOG(ERROR) << "DrawPhoto: picture " << index << " does not fit its rectangles.";
    MarkDrawFailed(index);
    return;
  }
  // A target narrower than one pixel also counts as empty: 0.01 of a canvas 40 wide is 0.4, which
  // truncates to 0.
  if (t.Width() == 0 || t.Height() == 0) return;

  PixelBytes crop;
  if (!crop.InitFromDimensions(s.Width(), s.Height(), 4, 1, 1)) {
    LOG(ERROR) << "DrawPhoto: no crop buffer for picture " << index;
    MarkDrawFailed(index);
    return;
  }
  // Cropping first keeps the resize from blending in pixels that lie outside the source rectangle.
  CopyRect(picture, s, Rectangle<int>::FromOriginAndSize(0, 0, s.Width(), s.Height()), &crop);

  PixelBytes scaled;
  if (!scaled.InitFromDimensions(t.Width(), t.Height(), 4, 1, 1)) {
    LOG(ERROR) << "DrawPhoto: no scaled buffer for picture " << index;
    MarkDrawFailed(index);
    return;
  }
  int result;
  if (s.Width() == t.Width() && s.Height() == t.Height()) {
    ReplaceZerosByOne(&crop.buffer);
    ReplaceZerosByOne(&scaled.buffer);
    result = copy_image_uint8_filter(&crop.buffer, &scaled.buffer);
  } else {
    result = resize_image_bilinear(&crop.buffer, s.Width(), s.Height(), crop.buffer.extent[2],
                                   t.Width(), t.Height(), scaled.buffer.extent[2], &scaled.buffer);
  }
  if (result != 0) {
    // The scaled buffer holds no picture; the cell keeps the canvas's white.
    LOG(ERROR) << "DrawPhoto: scaling picture " << index << " failed.";
    MarkDrawFailed(index);
    return;
  }
  CopyRect(scaled, Rectangle<int>::FromOriginAndSize(0, 0, t.Width(), t.Height()), t,
           canvas_.get());
}

void OutputImageForAndroid::CopyRect(const PixelBytes& src, const Rectangle<int>& src_rect,
                                     const Rectangle<int>& dst_rect, PixelBytes* dst) {
  CHECK(src_rect.Width() == dst_rect.Width());
  CHECK(src_rect.Height() == dst_rect.Height());
  const buffer_t& from = src.buffer;
  const buffer_t& to = dst->buffer;
  const int32_t channels = std::min(from.extent[2], to.extent[2]);
  const int32_t width = src_rect.Width();
  for (int32_t y = 0; y < src_rect.Height(); ++y) {
    const uint8_t* from_row = from.host + int64_t{src_rect.y0 + y - from.min[1]} * from.stride[1] +
                              int64_t{src_rect.x0 - from.min[0]} * from.stride[0];
    uint8_t* to_row = to.host + int64_t{dst_rect.y0 + y - to.min[1]} * to.stride[1] +
                      int64_t{dst_rect.x0 - to.min[0]} * to.stride[0];
    // When both images hold exactly these channels side by side, a row is one run of bytes. A
    // three-channel source with a four-channel target takes the loop below, as the target's pixel
    // step is 4.
    if (from.stride[0] == channels && to.stride[0] == channels && from.stride[2] == 1 &&
        to.stride[2] == 1) {
      memcpy(to_row, from_row, static_cast<size_t>(width) * channels);
      continue;
    }
    for (int32_t c = 0; c < channels; ++c) {
      const uint8_t* from_pixel = from_row + int64_t{c - from.min[2]} * from.stride[2];
      uint8_t* to_pixel = to_row + int64_t{c - to.min[2]} * to.stride[2];
      for (int32_t x = 0; x < width; ++x) {
        // The strides alone express the layout. In an interleaved RGBA image with zero min,
        // channel 2 of x = 5 is at byte 2 * 1 + 5 * 4 = 22 of the row.
        to_pixel[int64_t{x} * to.stride[0]] = from_pixel[int64_t{x} * from.stride[0]];
      }
    }
  }
}

}  // namespace orrimo_editing_collage
