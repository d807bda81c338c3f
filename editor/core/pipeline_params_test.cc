/*
 * Checks the parts of the parameter record that need no JNIEnv: its defaults, the table of float
 * offsets, the comparison and the snapping. Each test builds its own records, so they can run in
 * any order.
 */
#include "editor/core/pipeline_params.h"

#include <gtest/gtest.h>
#include <string.h>

#include <new>
#include <string>

namespace orrimo_editing_mobile {
namespace {

TEST(PipelineParamsTest, DefaultsAndByteEquality) {
  alignas(PipelineParams) unsigned char dirty[sizeof(PipelineParams)];
  // Non-zero bytes in the storage make any byte the constructor leaves alone, such as padding
  // after a bool, show up in the memcmp below.
  memset(dirty, 0xA5, sizeof(dirty));
  PipelineParams* reused = new (dirty) PipelineParams();
  PipelineParams fresh;
  EXPECT_EQ(memcmp(reused, &fresh, sizeof(fresh)), 0);

  const PipelineParams& p = fresh;
  EXPECT_EQ(p.lightStrength, 0.0f);
  EXPECT_EQ(p.vignetteCenterX, 0.5f);
  EXPECT_EQ(p.vignetteCenterY, 0.5f);
  EXPECT_TRUE(p.applyCrop);
  EXPECT_EQ(p.cropLeft, 0.0f);
  EXPECT_EQ(p.cropRight, 1.0f);
  EXPECT_EQ(p.cropBottom, 1.0f);
  EXPECT_EQ(p.look, 0);
  EXPECT_EQ(p.lookIntensity, 0.5f);
  EXPECT_EQ(p.zoomScale, 1.0f);
  EXPECT_EQ(p.zoomCenterX, 0.5f);
  EXPECT_EQ(p.zoomCenterY, 0.5f);
  EXPECT_EQ(p.ruleOfThirdsCount, 3);
  EXPECT_FALSE(p.easterEggShow);
  EXPECT_FALSE(p.hasStraightenCrop);
  EXPECT_EQ(p.straightenCropLeft, 0.0f);
  EXPECT_EQ(p.straightenCropTop, 0.0f);
  EXPECT_EQ(p.straightenCropRight, 1.0f);
  EXPECT_EQ(p.straightenCropBottom, 1.0f);
  for (int row = 0; row < kPipelineParamsExtraFloatFieldCount; ++row) {
    EXPECT_EQ(*ExtraFloatField(&p, row), 0.0f) << row;
  }
}

TEST(PipelineParamsTest, ExtraFloatTableAddressesTheFineAdjustmentsInOrder) {
  PipelineParams p;
  // Addresses and names are written out by hand rather than taken from the table, so swapped rows
  // or reordered members are noticed.
  float* const fields[] = {&p.exposure,   &p.brightness,         &p.contrast,
                           &p.highlights, &p.midtones,           &p.shadows,
                           &p.blackPoint, &p.saturation,         &p.temperature,
                           &p.tint,       &p.saturationSkinTone, &p.saturationDeepBlue};
  const char* const names[] = {"exposure",   "brightness",         "contrast",
                               "highlights", "midtones",           "shadows",
                               "blackPoint", "saturation",         "temperature",
                               "tint",       "saturationSkinTone", "saturationDeepBlue"};
  for (int row = 0; row < kPipelineParamsExtraFloatFieldCount; ++row) {
    // Row 11, for example, must have offset 44.
    EXPECT_EQ(PipelineParamsExtraFloatFields[row].offset, static_cast<size_t>(4 * row));
    EXPECT_EQ(std::string(PipelineParamsExtraFloatFields[row].java_name), names[row]);
    EXPECT_EQ(ExtraFloatField(&p, row), fields[row]) << names[row];
  }
}

TEST(PipelineParamsTest, LutParamsEqualLooksOnlyAtColourLightAndFineAdjustments) {
  PipelineParams base;
  PipelineParams other = base;
  // None of these six fields enters the comparison, so even large changes must leave the records
  // equal.
  other.cropLeft = 0.3f;
  other.look = 7;
  other.zoomScale = 2.0f;
  other.vignetteStrength = -0.4f;
  other.vignetteCenterX = 0.1f;
  other.rotateAngle = 1.5707964f;
  EXPECT_TRUE(LutParamsEqual(base, other));

  other = base;
  // Just below the tolerance of 0.001. The cases with exactly 0.001 further down pin the other
  // side of the limit.
  other.lightStrength = 0.0009f;
  EXPECT_TRUE(LutParamsEqual(base, other));

  struct Case {
    const char* field;
    // The lambdas below capture nothing, so they convert to this plain function pointer.
    void (*change)(PipelineParams&);
  };
  const Case changed[] = {
      {"lightStrength", [](PipelineParams& p) { p.lightStrength = 0.001f; }},
      {"colorStrength", [](PipelineParams& p) { p.colorStrength = -0.5f; }},
      {"exposure", [](PipelineParams& p) { p.exposure = 0.001f; }},
      {"tint", [](PipelineParams& p) { p.tint = -0.25f; }},
      {"saturationDeepBlue", [](PipelineParams& p) { p.saturationDeepBlue = 1.0f; }},
  };
  for (const Case& c : changed) {
    // Starting from base again means that each case differs in one field alone, and a failure
    // points to that field.
    other = base;
    c.change(other);
    EXPECT_FALSE(LutParamsEqual(base, other)) << c.field;
  }
}

TEST(PipelineParamsTest, SnapTo) {
  EXPECT_EQ(SnapTo(0.0099f, 0.0f), 0.0f);
  // The distance equals the limit, and the comparison is strict, so the value stays; 0.0099 above
  // is just inside and snaps.
  EXPECT_EQ(SnapTo(0.01f, 0.0f), 0.01f);
  EXPECT_EQ(SnapTo(0.995f, 1.0f), 1.0f);
  EXPECT_EQ(SnapTo(-0.005f, 0.0f), 0.0f);
  EXPECT_EQ(SnapTo(0.5f, 1.0f), 0.5f);
}

}  // namespace
}  // namespace orrimo_editing_mobile
