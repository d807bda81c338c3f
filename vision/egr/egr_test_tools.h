#ifndef VISION_EGR_EGR_TEST_TOOLS_H_
#define VISION_EGR_EGR_TEST_TOOLS_H_

// Test helpers: records and files of bitmaps in memory, the output of the
// independent reference tools, and Pillow's pixels of a picture file.

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/egr/egr_bitmap.h"

// The standard output of commandA.
inline std::string egr_run(const std::string& commandA) {
  std::string output;
  FILE* pipe = popen(commandA.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, n);
  pclose(pipe);
  return output;
}

// The picture as a reference tool saw it: its mode, size and RGB pixels.
struct egr_RefPicture {
  std::string mode;
  int width = 0;
  int height = 0;
  std::vector<uint32> rgb;  // 0xRRGGBB, rows top first
};

inline egr_RefPicture egr_parseRefPicture(const std::string& textA) {
  egr_RefPicture picture;
  std::istringstream in(textA);
  in >> picture.mode >> picture.width >> picture.height;
  unsigned r, g, b;
  while (in >> r >> g >> b) picture.rgb.push_back(r << 16 | g << 8 | b);
  return picture;
}

// The pixels of a bitmap as 0xRRGGBB.
inline std::vector<uint32> egr_rgbOf(const egr_Bitmap& bitmapA) {
  std::vector<uint32> rgb;
  for (int32 y = 0; y < bitmapA.heightE; ++y) {
    for (int32 x = 0; x < bitmapA.widthE; ++x) {
      uint8 r, g, b, a;
      egr_decompose(bitmapA.pixelTypeE, bitmapA.getPixel(x, y), r, g, b, a);
      rgb.push_back(uint32{r} << 16 | uint32{g} << 8 | b);
    }
  }
  return rgb;
}

inline std::string egr_fileOf(esm_IOType ioTypeA, const egr_Bitmap& bitmapA) {
  return ebs_written(ioTypeA, [&](esm_OutStream& outA) { bitmapA.write(outA); });
}

inline egr_Bitmap egr_bitmapOf(esm_IOType ioTypeA, const std::string& bytesA) {
  egr_Bitmap bitmap;
  ebs_readRecord(ioTypeA, bytesA, bitmap);
  return bitmap;
}

#endif  // VISION_EGR_EGR_TEST_TOOLS_H_
