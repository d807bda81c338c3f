#ifndef VISION_VIN_VIN_TEST_SUPPORT_H_
#define VISION_VIN_VIN_TEST_SUPPORT_H_

// Test helpers of the network runtime: the fixture that brings the library
// up, tensors from values, and naive references.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vin/vin_image.h"
#include "vision/vin/vin_int8_image.h"
#include "vision/vin/vin_library.h"

class VinTest : public testing::Test {
 protected:
  void SetUp() override { vin_init(); }
};

// A widthA x heightA float tensor holding valuesA row by row.
inline vin_Image vinImage(int32 widthA, int32 heightA, std::initializer_list<float> valuesA) {
  vin_Image image;
  image.size(widthA, heightA);
  int32 i = 0;
  for (float v : valuesA) image.arrPtrE[i++] = v;
  return image;
}

inline vin_Int8Image vinInt8Image(int32 widthA, int32 heightA, int32 expA,
                                  std::initializer_list<int32> valuesA) {
  vin_Int8Image image;
  image.init(widthA, heightA, 0, expA);
  int32 i = 0;
  for (int32 v : valuesA) image.arrPtrE[i++] = static_cast<int8>(v);
  return image;
}

// Uniform random tensors from a fixed seed.
inline vin_Image randomImage(std::mt19937& rngA, int32 widthA, int32 heightA, float loA,
                             float hiA) {
  std::uniform_real_distribution<float> dist(loA, hiA);
  vin_Image image;
  image.size(widthA, heightA);
  for (int32 i = 0; i < image.sizeE; ++i) image.arrPtrE[i] = dist(rngA);
  return image;
}

inline vin_Int8Image randomInt8Image(std::mt19937& rngA, int32 widthA, int32 heightA, int32 expA,
                                     int32 loA, int32 hiA) {
  std::uniform_int_distribution<int32> dist(loA, hiA);
  vin_Int8Image image;
  image.init(widthA, heightA, 0, expA);
  for (int32 i = 0; i < image.sizeE; ++i) image.arrPtrE[i] = static_cast<int8>(dist(rngA));
  return image;
}

// The text of the error actionA throws without the error class's name that
// leads it ("ert_Error ", ...), or "" when it throws none.
inline std::string vinError(const std::function<void()>& actionA) {
  const std::string text = ebs_errorText(actionA);
  const size_t blank = text.find(' ');
  if (blank != std::string::npos && blank >= 5 && text.compare(blank - 5, 5, "Error") == 0) {
    return text.substr(blank + 1);
  }
  return text;
}

inline std::string f32(float valueA) {
  uint32 bits;
  memcpy(&bits, &valueA, 4);
  return le32(bits);
}

#endif  // VISION_VIN_VIN_TEST_SUPPORT_H_
