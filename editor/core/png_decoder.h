// Decoding of the editor's PNG assets (look tables, the easter-egg sprite
// sheet) from memory. PngDecoder normalises every PNG colour type to 8-bit
// samples and repacks the rows into one 0xAARRGGBB word per pixel; DecodePng
// turns that into straight-alpha RGBA bytes.
#ifndef EDITOR_CORE_PNG_DECODER_H_
#define EDITOR_CORE_PNG_DECODER_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

namespace orrimo_editing_mobile {

// Decodes a whole PNG in its constructor and is read-only afterwards.
class PngDecoder {
 public:
  // Decodes |png|; with |premultiply| the colour bytes are multiplied by
  // alpha / 255, rounded to nearest. Errors are logged ("png error") and leave
  // the decoder failed, without pixels.
  PngDecoder(const std::string& png, bool premultiply);
  PngDecoder(const PngDecoder&) = delete;
  PngDecoder& operator=(const PngDecoder&) = delete;
  virtual ~PngDecoder();

  bool failed() const { return failed_; }
  // The header's dimensions; 0 when no header was read.
  uint32_t width() const;
  uint32_t height() const;
  // Samples per pixel of the decoded rows.
  int channels() const;
  // Byte |c| of pixel |x| in decoded row |y|.
  uint8_t sample(uint32_t x, uint32_t y, int c) const;
  // The packed word 0xAARRGGBB of pixel (x, y).
  uint32_t pixel(uint32_t x, uint32_t y) const;

  // libpng's state and the decoded rows and pixels.
  struct Impl;

 private:
  void ConvertToPixels();
  void Premultiply();

  std::unique_ptr<Impl> pimpl_;
  bool failed_ = false;
};

// Sides above this are refused.
constexpr uint32_t kMaxPngSide = 8192;

// |width| x |height| pixels of straight-alpha RGBA bytes, rows packed, for the
// PNG in |png|. Every failure (not a PNG, damaged data, a side above
// kMaxPngSide) gives 0 x 0 and empty |rgba|.
void DecodePng(const std::string& png, uint32_t* width, uint32_t* height,
               std::vector<uint8_t>* rgba);

// a x c / 255 rounded to nearest, exactly, for bytes a and c.
inline uint8_t PremultiplyByte(uint32_t alpha, uint32_t color) {
  const uint32_t t = alpha * color + 128;
  return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

}  // namespace orrimo_editing_mobile

#endif  // EDITOR_CORE_PNG_DECODER_H_
