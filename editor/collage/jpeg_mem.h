// jpeg_mem: compresses an 8-bit image held in memory into a JPEG byte string,
// optionally with an XMP packet in an APP1 segment right after the JFIF
// header.
#ifndef EDITOR_COLLAGE_JPEG_MEM_H_
#define EDITOR_COLLAGE_JPEG_MEM_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace jpeg_mem {

// The low byte of a format is the number of bytes per pixel.
constexpr int32_t kFormatGray = 1;
constexpr int32_t kFormatRgb = 3;
// Four bytes per pixel, the fourth (alpha) dropped.
constexpr int32_t kFormatRgba = 4;
// Four bytes per pixel in reversed order (A, B, G, R).
constexpr int32_t kFormatAbgr = 4 + 256;

struct CompressParams {
  // The first byte of the first row; required.
  const uint8_t* srcdata = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  // Bytes from one row to the next; at least width x bytes per pixel.
  int32_t stride = 0;
  int32_t format = kFormatRgb;
  int32_t quality = 95;
  // The JFIF density: unit (1 = dots per inch) and values.
  int32_t density_unit = 1;
  int32_t x_density = 300;
  int32_t y_density = 300;
  // Huffman tables optimised for the image.
  bool optimize_coding = false;
  bool progressive = false;
  // False samples every component 1 x 1; true keeps the default chroma
  // subsampling.
  bool chroma_downsampling = true;
  // The packet of the APP1 segment; none when xmp_length is 0.
  const uint8_t* xmp_data = nullptr;
  size_t xmp_length = 0;
};

// Replaces |*output| by the JPEG stream of the image. A bad stride, a missing
// image or output and an unsupported bytes-per-pixel count are fatal. False
// when the library refuses the image or the packet (the message is logged);
// |*output| then holds what had been flushed before.
bool Compress(const CompressParams* params, std::string* output);

// The JPEG stream of a packed image (stride = width x bytes per pixel) at 300
// x 300 dots per inch with the default chroma subsampling, or an empty string
// when it cannot be compressed.
std::string Compress(const void* srcdata, int32_t width, int32_t height, int32_t format,
                     int32_t quality, bool progressive, const void* xmp_data, size_t xmp_length);

}  // namespace jpeg_mem

#endif  // EDITOR_COLLAGE_JPEG_MEM_H_
