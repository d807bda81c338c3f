#include "editor/core/png_decoder.h"

#include <png.h>
#include <setjmp.h>
#include <string.h>

#include "editor/base/logging.h"

namespace orrimo_editing_mobile {

struct PngDecoder::Impl {
  png_structp png_ptr = nullptr;
  png_infop info_ptr = nullptr;
  png_infop end_info = nullptr;
  std::vector<uint8_t> row_bytes;
  std::vector<png_bytep> rows;
  std::vector<uint32_t> pixels;
};

namespace {

// Where the read callback is in the PNG bytes.
struct PngReadState {
  const std::string* png;
  size_t offset;
};

// libpng's read callback. A read past the end hands out zeros and ends the
// data; libpng then fails on them (signature or checksum error).
void ReadPngFromMemory(png_structp png_ptr, png_bytep out, png_size_t length) {
  PngReadState* state = static_cast<PngReadState*>(png_get_io_ptr(png_ptr));
  const size_t size = state->png->size();
  if (state->offset <= size && length <= size - state->offset) {
    memcpy(out, state->png->data() + state->offset, length);
    state->offset += length;
    return;
  }
  memset(out, 0, length);
  state->offset = size;
}

enum class ReadResult { kDone, kPngError, kTooLarge };

// Reads the header, refuses sides above kMaxPngSide before any pixel is
// decoded, then decodes every row to 8-bit samples (16-bit samples stripped,
// low bit depths expanded to bytes, palettes to RGB, tRNS to alpha). libpng
// leaves it by longjmp on an error: nothing here has a destructor, and what
// outlives the jump lives in *impl.
ReadResult DecodeRows(PngDecoder::Impl* impl, PngReadState* state) {
  png_structp png_ptr = impl->png_ptr;
  png_infop info_ptr = impl->info_ptr;
  png_set_read_fn(png_ptr, state, ReadPngFromMemory);
  png_read_info(png_ptr, info_ptr);
  if (png_get_image_width(png_ptr, info_ptr) > kMaxPngSide ||
      png_get_image_height(png_ptr, info_ptr) > kMaxPngSide) {
    return ReadResult::kTooLarge;
  }
  png_set_strip_16(png_ptr);
  png_set_packing(png_ptr);
  png_set_expand(png_ptr);
  png_set_interlace_handling(png_ptr);
  png_read_update_info(png_ptr, info_ptr);
  const size_t row_size = png_get_rowbytes(png_ptr, info_ptr);
  const uint32_t height = png_get_image_height(png_ptr, info_ptr);
  impl->row_bytes.assign(row_size * height, 0);
  impl->rows.resize(height);
  for (uint32_t y = 0; y < height; ++y) impl->rows[y] = impl->row_bytes.data() + y * row_size;
  png_read_image(png_ptr, impl->rows.data());
  png_read_end(png_ptr, impl->end_info);
  return ReadResult::kDone;
}

// The jump target of libpng's errors; only the two pointers live here.
ReadResult ReadPng(PngDecoder::Impl* impl, PngReadState* state) {
  if (setjmp(png_jmpbuf(impl->png_ptr))) return ReadResult::kPngError;
  return DecodeRows(impl, state);
}

}  // namespace

PngDecoder::PngDecoder(const std::string& png, bool premultiply) : pimpl_(new Impl) {
  pimpl_->png_ptr = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  CHECK(pimpl_->png_ptr != NULL);
  pimpl_->info_ptr = png_create_info_struct(pimpl_->png_ptr);
  CHECK(pimpl_->info_ptr != NULL);
  pimpl_->end_info = png_create_info_struct(pimpl_->png_ptr);

  PngReadState state{&png, 0};
  switch (ReadPng(pimpl_.get(), &state)) {
    case ReadResult::kPngError:
      LOG(INFO) << "png error";
      failed_ = true;
      return;
    case ReadResult::kTooLarge:
      LOG(ERROR) << "PNG dimension is too large: " << width() << " x " << height()
                 << ", the limit is " << kMaxPngSide;
      failed_ = true;
      return;
    case ReadResult::kDone:
      break;
  }
  ConvertToPixels();
  if (!failed_ && premultiply) Premultiply();
}

PngDecoder::~PngDecoder() {
  png_destroy_read_struct(&pimpl_->png_ptr, &pimpl_->info_ptr, &pimpl_->end_info);
}

uint32_t PngDecoder::width() const {
  return png_get_image_width(pimpl_->png_ptr, pimpl_->info_ptr);
}

uint32_t PngDecoder::height() const {
  return png_get_image_height(pimpl_->png_ptr, pimpl_->info_ptr);
}

int PngDecoder::channels() const { return png_get_channels(pimpl_->png_ptr, pimpl_->info_ptr); }

uint8_t PngDecoder::sample(uint32_t x, uint32_t y, int c) const {
  return pimpl_->rows[y][static_cast<size_t>(x) * channels() + c];
}

uint32_t PngDecoder::pixel(uint32_t x, uint32_t y) const {
  return pimpl_->pixels[static_cast<size_t>(y) * width() + x];
}

void PngDecoder::ConvertToPixels() {
  const uint32_t w = width();
  const uint32_t h = height();
  const int n = channels();
  pimpl_->pixels.assign(static_cast<size_t>(w) * h, 0);
  if (n < 1 || n > 4) {
    LOG(INFO) << "png error";
    failed_ = true;
    return;
  }
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t a = 255, r, g, b;
      if (n <= 2) {
        r = g = b = sample(x, y, 0);
        if (n == 2) a = sample(x, y, 1);
      } else {
        r = sample(x, y, 0);
        g = sample(x, y, 1);
        b = sample(x, y, 2);
        if (n == 4) a = sample(x, y, 3);
      }
      pimpl_->pixels[static_cast<size_t>(y) * w + x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
}

void PngDecoder::Premultiply() {
  for (uint32_t& word : pimpl_->pixels) {
    const uint32_t a = word >> 24;
    const uint32_t r = PremultiplyByte(a, (word >> 16) & 0xff);
    const uint32_t g = PremultiplyByte(a, (word >> 8) & 0xff);
    const uint32_t b = PremultiplyByte(a, word & 0xff);
    word = (a << 24) | (r << 16) | (g << 8) | b;
  }
}

void DecodePng(const std::string& png, uint32_t* width, uint32_t* height,
               std::vector<uint8_t>* rgba) {
  PngDecoder decoder(png, false);
  if (decoder.failed()) {
    *width = 0;
    *height = 0;
    rgba->clear();
    return;
  }
  const uint32_t w = decoder.width();
  const uint32_t h = decoder.height();
  // The decoder refuses such headers before decoding; kept so that no caller
  // ever sees a larger image.
  if (w > kMaxPngSide || h > kMaxPngSide) {
    LOG(ERROR) << "PNG dimension is too large: " << w << " x " << h << ", the limit is "
               << kMaxPngSide;
    *width = 0;
    *height = 0;
    rgba->clear();
    return;
  }
  *width = w;
  *height = h;
  rgba->resize(static_cast<size_t>(w) * 4 * h);
  uint8_t* out = rgba->data();
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t word = decoder.pixel(x, y);
      *out++ = static_cast<uint8_t>(word >> 16);
      *out++ = static_cast<uint8_t>(word >> 8);
      *out++ = static_cast<uint8_t>(word);
      *out++ = static_cast<uint8_t>(word >> 24);
    }
  }
}

}  // namespace orrimo_editing_mobile
