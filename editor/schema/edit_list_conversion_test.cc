/*
 * Checks the conversion in both directions, and runs written lists through ValidateEditList. The
 * example-based tests either read a hand-built list into records or write records out and look at
 * the entries by index, so they also fix the order of the chain. The closing test joins both
 * directions: it writes random records, validates the list, reads it into pre-filled records and
 * compares field by field.
 */
#include "editor/schema/edit_list_conversion.h"

#include <math.h>

#include <random>

#include <gtest/gtest.h>

#include "editor/schema/edit_list_validator.h"
#include "editor/schema/filter_extensions.h"

namespace orrimo_editing_mobile {
namespace {

using orrimo_editing_filters::EditList;
using orrimo_editing_filters::FilterParams;

namespace ae = orrimo_editing_auto_enhance;
namespace filters = orrimo_editing_filters;

// Deliberately not square: a quarter turn makes this 4:3 picture 3:4, a difference that equal
// sides would hide from the crop tests.
constexpr float kWidth = 400.0f;
constexpr float kHeight = 300.0f;

// Starts from an empty list, so what comes back stems from the two records alone. The check is an
// EXPECT because gtest's ASSERT macros return without a value and do not compile in a function
// that returns one.
EditList Write(const PipelineParams& auto_params, const PipelineParams& params) {
  EditList list;
  EXPECT_TRUE(ConvertPipelineParamsToEditList(auto_params, params, &list, kWidth, kHeight));
  return list;
}

TEST(EditListConversionTest, StraightenDegreesAndRadians) {
  EditList list;
  list.add_filters()->MutableExtension(filters::straighten_filter_params)->set_angle(10.0f);
  PipelineParams auto_params, params;
  ASSERT_TRUE(ConvertEditListToPipelineParams(list, &auto_params, &params, kWidth, kHeight));
  // The list holds degrees and the record radians: 10 * pi / 180 = 0.17453292.
  EXPECT_EQ(params.straightenAngle, 0.17453292f);
  // The entry has no crop, yet reading it still sets a straighten crop, and that crop is the whole
  // frame.
  EXPECT_TRUE(params.hasStraightenCrop);
  EXPECT_EQ(params.straightenCropLeft, 0.0f);
  EXPECT_EQ(params.straightenCropBottom, 1.0f);

  const EditList written = Write(auto_params, params);
  ASSERT_TRUE(written.filters(0).HasExtension(filters::straighten_filter_params));
  // Compared exactly: degrees to radians and back has to land on the same float, so an angle that
  // is read and saved unchanged does not drift.
  EXPECT_EQ(written.filters(0).GetExtension(filters::straighten_filter_params).angle(), 10.0f);
  EXPECT_EQ(written.filters(0).attributes().tags_size(), 0);
}

TEST(EditListConversionTest, RotationConstants) {
  // Multiples of pi / 2, indexed by the number of quarter turns, which is also the numeric value
  // of the Rotation enum.
  const float angles[4] = {0.0f, 1.5707964f, 3.1415927f, 4.712389f};
  for (int turns = 0; turns < 4; ++turns) {
    SCOPED_TRACE(turns);
    EditList list;
    list.set_rotation(static_cast<filters::Rotation>(turns));
    PipelineParams auto_params, params;
    // Matches none of the four angles, so the 0 expected in the first pass must have been written
    // by the conversion and cannot be a leftover.
    params.rotateAngle = 2.0f;
    ASSERT_TRUE(ConvertEditListToPipelineParams(list, &auto_params, &params, kWidth, kHeight));
    EXPECT_EQ(params.rotateAngle, angles[turns]);

    const EditList written = Write(auto_params, params);
    // No turn is stored as an absent field. The next check still holds for turns == 0, because the
    // getter of an unset field returns its default.
    EXPECT_EQ(written.has_rotation(), turns != 0);
    EXPECT_EQ(written.rotation(), turns);
  }
  // An absent rotation leaves the angle as it was.
  PipelineParams auto_params, params;
  params.rotateAngle = 2.0f;
  ASSERT_TRUE(ConvertEditListToPipelineParams(EditList(), &auto_params, &params, kWidth, kHeight));
  EXPECT_EQ(params.rotateAngle, 2.0f);
}

TEST(EditListConversionTest, WrittenRotation) {
  PipelineParams params;
  params.rotateAngle = 3.1415927f;
  EXPECT_EQ(Write(PipelineParams(), params).rotation(), filters::ROTATE_180);

  // A full turn matches no quarter turn: a fresh list keeps no rotation, an
  // existing one keeps its value.
  params.rotateAngle = 6.2831855f;
  EXPECT_FALSE(Write(PipelineParams(), params).has_rotation());
  // Passed in directly, since Write() would begin with a fresh list and could not show what
  // happens to a rotation already there.
  EditList list;
  list.set_rotation(filters::ROTATE_90);
  ConvertPipelineParamsToEditList(PipelineParams(), params, &list, kWidth, kHeight);
  EXPECT_EQ(list.rotation(), filters::ROTATE_90);
  // Angle 0 clears it.
  params.rotateAngle = 0.0f;
  ConvertPipelineParamsToEditList(PipelineParams(), params, &list, kWidth, kHeight);
  EXPECT_FALSE(list.has_rotation());
}

TEST(EditListConversionTest, UserValuesWinOverAutomaticOnes) {
  EditList list;
  ae::ColorFilterParams* color = list.add_filters()->MutableExtension(ae::color_filter_params);
  color->mutable_auto_params()->set_strength(0.2f);
  color->mutable_user_params()->set_strength(0.5f);
  PipelineParams auto_params, params;
  ConvertEditListToPipelineParams(list, &auto_params, &params, kWidth, kHeight);
  // The user strength reaches the current record only; the automatic record keeps the analysis
  // value of 0.2.
  EXPECT_EQ(params.colorStrength, 0.5f);
  EXPECT_EQ(auto_params.colorStrength, 0.2f);

  // The pointer still refers to the entry inside the list, so the second read sees it without user
  // values. The 0.5 left in params by the first read has to give way to the automatic 0.2.
  color->clear_user_params();
  ConvertEditListToPipelineParams(list, &auto_params, &params, kWidth, kHeight);
  EXPECT_EQ(params.colorStrength, 0.2f);
  EXPECT_EQ(auto_params.colorStrength, 0.2f);
}

TEST(EditListConversionTest, FirstKnownExtensionOfAFilterWins) {
  EditList list;
  FilterParams* filter = list.add_filters();
  // Both extensions sit on one and the same filter, unlike the two separate entries that a written
  // list would have.
  filter->MutableExtension(ae::color_filter_params)->mutable_auto_params()->set_strength(0.3f);
  filter->MutableExtension(ae::light_filter_params)->mutable_auto_params()->set_strength(0.7f);
  PipelineParams auto_params, params;
  ConvertEditListToPipelineParams(list, &auto_params, &params, kWidth, kHeight);
  EXPECT_EQ(params.colorStrength, 0.3f);
  // The 0.7 is dropped, not merged: one filter feeds one kind of adjustment, and the light field
  // keeps its initial value.
  EXPECT_EQ(params.lightStrength, 0.0f);
}

TEST(EditListConversionTest, VignetteAndLookRead) {
  EditList list;
  ae::VignetteFilterParams* vignette =
      list.add_filters()->MutableExtension(ae::vignette_filter_params);
  vignette->mutable_auto_params()->set_strength(-0.4f);  // no centre: (0, 0)
  vignette->mutable_user_params()->set_strength(-0.6f);
  vignette->mutable_user_params()->mutable_center()->set_x(0.25f);
  vignette->mutable_user_params()->mutable_center()->set_y(0.75f);
  filters::Look3DLutFilterParams* look =
      list.add_filters()->MutableExtension(filters::look_3d_lut_filter_params);
  look->set_index(7);
  PipelineParams auto_params, params;
  // A start value other than 0 lets the check below tell a missing centre that is read as (0, 0)
  // from one that is skipped. A filter that is present writes all its fields; only an absent
  // filter leaves them alone.
  auto_params.vignetteCenterX = 0.5f;
  ConvertEditListToPipelineParams(list, &auto_params, &params, kWidth, kHeight);
  EXPECT_EQ(params.vignetteStrength, -0.6f);
  EXPECT_EQ(params.vignetteCenterX, 0.25f);
  EXPECT_EQ(params.vignetteCenterY, 0.75f);
  EXPECT_EQ(auto_params.vignetteStrength, -0.4f);
  EXPECT_EQ(auto_params.vignetteCenterX, 0.0f);
  EXPECT_EQ(params.look, 7);
  // The entry sets an index but no strength, and 0.5 is what an unset strength reads as.
  EXPECT_EQ(params.lookIntensity, 0.5f);
}

TEST(EditListConversionTest, DefaultParametersGiveFourTaggedEntries) {
  PipelineParams params;
  params.lookIntensity = 0.8f;  // without a look no Look3DLut entry
  const EditList list = Write(PipelineParams(), params);
  // The four adjustments are written even when nothing was adjusted, whereas Straighten and
  // Look3DLut appear only when needed.
  ASSERT_EQ(list.filters_size(), 4);
  EXPECT_TRUE(list.filters(0).HasExtension(ae::pop_filter_params));
  EXPECT_TRUE(list.filters(1).HasExtension(ae::color_filter_params));
  EXPECT_TRUE(list.filters(2).HasExtension(ae::light_filter_params));
  EXPECT_TRUE(list.filters(3).HasExtension(ae::vignette_filter_params));
  for (const FilterParams& filter : list.filters()) {
    EXPECT_TRUE(HasTag(filters::AUTO_ENHANCE, filter));
    EXPECT_EQ(filter.attributes().tags_size(), 1);
  }
  const ae::PopFilterParams& pop = list.filters(0).GetExtension(ae::pop_filter_params);
  // Presence is tested, not the value: automatic values are written out explicitly even when they
  // equal the defaults.
  EXPECT_TRUE(pop.auto_params().has_strength());
  EXPECT_FALSE(pop.has_user_params());
  const ae::VignetteFilterParams& vignette =
      list.filters(3).GetExtension(ae::vignette_filter_params);
  EXPECT_TRUE(vignette.auto_params().center().has_x());
  EXPECT_TRUE(vignette.auto_params().center().has_y());
  EXPECT_FALSE(vignette.has_user_params());
  EXPECT_FALSE(list.has_rotation());
  EXPECT_EQ(ValidateEditList(list), kEditListValid);
}

TEST(EditListConversionTest, UserValuesWrittenFromOneThousandthOn) {
  PipelineParams auto_params, params;
  auto_params.popStrength = 0.3f;
  // Differs by 0.0005, below the threshold, so no user values are written and reading the list
  // back would give 0.3. The 0.302 further down differs by 0.002 and is kept.
  params.popStrength = 0.3005f;
  EXPECT_FALSE(
      Write(auto_params, params).filters(0).GetExtension(ae::pop_filter_params).has_user_params());
  params.popStrength = 0.302f;
  // Held by value because Write() returns a temporary; a reference into its filter would dangle
  // after this statement.
  const ae::PopFilterParams pop =
      Write(auto_params, params).filters(0).GetExtension(ae::pop_filter_params);
  EXPECT_EQ(pop.user_params().strength(), 0.302f);
  EXPECT_EQ(pop.auto_params().strength(), 0.3f);

  // The vignette's user values come as one set when any of the three moved.
  params = auto_params;
  params.vignetteCenterY = auto_params.vignetteCenterY + 0.01f;
  const ae::VignetteFilterParams vignette =
      Write(auto_params, params).filters(3).GetExtension(ae::vignette_filter_params);
  // Only the centre moved, but the strength is written as well, although it equals the automatic
  // one.
  EXPECT_TRUE(vignette.user_params().has_strength());
  EXPECT_EQ(vignette.user_params().center().y(), params.vignetteCenterY);
}

TEST(EditListConversionTest, LookEntryLast) {
  PipelineParams params;
  params.look = 4;
  params.lookIntensity = 0.9f;
  const EditList list = Write(PipelineParams(), params);
  ASSERT_EQ(list.filters_size(), 5);
  const filters::Look3DLutFilterParams& look =
      list.filters(4).GetExtension(filters::look_3d_lut_filter_params);
  EXPECT_EQ(look.index(), 4);
  EXPECT_EQ(look.strength(), 0.9f);
  // Look entries carry no AUTO_ENHANCE tag; the validator does not ask for one on this kind.
  EXPECT_EQ(list.filters(4).attributes().tags_size(), 0);
}

TEST(EditListConversionTest, CropSnapsToTheStraightenCropAndToTheEdges) {
  EditList list;
  filters::StraightenFilterParams* straighten =
      list.add_filters()->MutableExtension(filters::straighten_filter_params);
  straighten->set_angle(7.0f);
  filters::Rect* rect = straighten->mutable_crop()->mutable_rect();
  rect->set_left(0.1f);
  rect->set_top(0.2f);
  rect->set_right(0.9f);
  rect->set_bottom(0.8f);
  // With the quarter turn the crop in the record lies in view coordinates, so the rectangle has to
  // be mapped there on reading and back on writing.
  list.set_rotation(filters::ROTATE_90);
  PipelineParams auto_params, params;
  ASSERT_TRUE(ConvertEditListToPipelineParams(list, &auto_params, &params, kWidth, kHeight));

  const EditList rewritten = Write(auto_params, params);
  const filters::Rect& written =
      rewritten.filters(0).GetExtension(filters::straighten_filter_params).crop().rect();
  // The exact comparisons below rest on the snap: when the mapped crop comes out close to the
  // stored straighten crop, the stored numbers are written instead, without the rounding of the
  // two mappings.
  EXPECT_EQ(written.left(), 0.1f);
  EXPECT_EQ(written.top(), 0.2f);
  EXPECT_EQ(written.right(), 0.9f);
  EXPECT_EQ(written.bottom(), 0.8f);

  // Without a straighten crop to snap to, edges near the frame snap to it.
  PipelineParams plain;
  // This edge is 0.0004 from the frame and the right one 0.0005, so both snap. The top at 0.25 is
  // far from it and stays, and the bottom keeps its initial value of 1.
  plain.cropLeft = 0.0004f;
  plain.cropTop = 0.25f;
  plain.cropRight = 0.9995f;
  const EditList snapped = Write(PipelineParams(), plain);
  ASSERT_TRUE(snapped.filters(0).HasExtension(filters::straighten_filter_params));
  const filters::StraightenFilterParams& s =
      snapped.filters(0).GetExtension(filters::straighten_filter_params);
  // A crop alone is enough for a Straighten entry; the angle is then left unset instead of being
  // written as 0.
  EXPECT_FALSE(s.has_angle());
  EXPECT_EQ(s.crop().rect().left(), 0.0f);
  EXPECT_EQ(s.crop().rect().top(), 0.25f);
  EXPECT_EQ(s.crop().rect().right(), 1.0f);
  EXPECT_EQ(s.crop().rect().bottom(), 1.0f);
}

TEST(EditListConversionTest, WritingReplacesOnlyTheChainAndRotation) {
  EditList list;
  // An entry of a kind that writing never produces: it disappears with the old chain, while the
  // two values set next belong to the list itself and must survive.
  list.add_filters()->MutableExtension(ae::denoise_filter_params);
  list.set_field_2(5);
  list.mutable_data()->mutable_field_3()->set_x(3);
  ConvertPipelineParamsToEditList(PipelineParams(), PipelineParams(), &list, kWidth, kHeight);
  EXPECT_EQ(list.filters_size(), 4);
  for (const FilterParams& filter : list.filters()) {
    EXPECT_FALSE(filter.HasExtension(ae::denoise_filter_params));
  }
  EXPECT_EQ(list.field_2(), 5);
  EXPECT_EQ(list.data().field_3().x(), 3);
}

TEST(EditListConversionTest, TagsAreAddedOnce) {
  FilterParams filter;
  // Also covers a filter whose attributes were never set.
  EXPECT_FALSE(HasTag(filters::AUTO_ENHANCE, filter));
  AddAutoEnhanceTag(&filter);
  AddAutoEnhanceTag(&filter);
  AddTag(filters::FILTER_TAG_3, &filter);
  // AUTO_ENHANCE counts once in spite of two calls, plus FILTER_TAG_3.
  EXPECT_EQ(filter.attributes().tags_size(), 2);
  EXPECT_TRUE(HasTag(filters::FILTER_TAG_3, filter));
}

// Records with random values inside the validators' ranges survive writing
// and reading within 0.001; what the conversion does not carry stays as it
// was in the records read into.
TEST(EditListConversionTest, RoundTripProperty) {
  // The fixed seed repeats the same engine output on each run, so a trial number from a failure
  // can be run again. The distribution may map that output differently in another standard
  // library.
  std::mt19937 random(16);
  auto uniform = [&random](float lo, float hi) {
    return std::uniform_real_distribution<float>(lo, hi)(random);
  };
  constexpr float kDegree = 0.017453292f;
  for (int trial = 0; trial < 500; ++trial) {
    SCOPED_TRACE(trial);
    PipelineParams auto_params, params;
    for (PipelineParams* p : {&auto_params, &params}) {
      p->lightStrength = uniform(-1, 1);
      p->colorStrength = uniform(-1, 1);
      p->popStrength = uniform(0, 1);
      p->vignetteStrength = uniform(-1, 0);
      p->vignetteCenterX = uniform(0, 1);
      p->vignetteCenterY = uniform(0, 1);
    }
    // In every third trial pop equals its automatic value, so the case without user values is
    // covered too.
    if (trial % 3 == 0) params.popStrength = auto_params.popStrength;
    params.rotateAngle = (trial % 4) * 1.5707964f;
    // The angle stays within 45 degrees either way, in radians. Every fifth trial has none, and
    // where the crop is full as well, as in trial 0, no Straighten entry is called for.
    params.straightenAngle = trial % 5 == 0 ? 0.0f : uniform(-45, 45) * kDegree;
    // Left and top end at 0.4 while right and bottom begin at 0.6, so the crop is at least 0.2
    // wide and high and never inverted.
    params.cropLeft = uniform(0, 0.4f);
    params.cropTop = uniform(0, 0.4f);
    params.cropRight = uniform(0.6f, 1);
    params.cropBottom = uniform(0.6f, 1);
    if (trial % 7 == 0) {
      params.cropLeft = params.cropTop = 0;
      params.cropRight = params.cropBottom = 1;
    }
    // Runs from 0 to 14, where 0 means no look and leaves the entry out.
    params.look = trial % 15;
    params.lookIntensity = uniform(0, 1);

    const EditList list = Write(auto_params, params);
    ASSERT_EQ(ValidateEditList(list), kEditListValid);

    // Read into records whose other fields hold values of their own.
    PipelineParams read_auto, read;
    for (PipelineParams* p : {&read_auto, &read}) {
      p->zoomScale = 2.5f;
      p->marginTop = 12.0f;
      p->exposure = 0.25f;
      p->easterEggFrame = 3;
    }
    read_auto.rotateAngle = 1.0f;
    read_auto.cropLeft = 0.125f;
    ASSERT_TRUE(ConvertEditListToPipelineParams(list, &read_auto, &read, kWidth, kHeight));

    // Cannot be tighter than the writing threshold: a user value less than 0.001 from its
    // automatic one is not stored and comes back as the automatic one.
    const float tolerance = 0.001f;
    EXPECT_NEAR(read.lightStrength, params.lightStrength, tolerance);
    EXPECT_NEAR(read.colorStrength, params.colorStrength, tolerance);
    EXPECT_NEAR(read.popStrength, params.popStrength, tolerance);
    EXPECT_NEAR(read.vignetteStrength, params.vignetteStrength, tolerance);
    EXPECT_NEAR(read.vignetteCenterX, params.vignetteCenterX, tolerance);
    EXPECT_NEAR(read.vignetteCenterY, params.vignetteCenterY, tolerance);
    EXPECT_NEAR(read.rotateAngle, params.rotateAngle, tolerance);
    EXPECT_NEAR(read.straightenAngle, params.straightenAngle, tolerance);
    EXPECT_NEAR(read.cropLeft, params.cropLeft, tolerance);
    EXPECT_NEAR(read.cropTop, params.cropTop, tolerance);
    EXPECT_NEAR(read.cropRight, params.cropRight, tolerance);
    EXPECT_NEAR(read.cropBottom, params.cropBottom, tolerance);
    EXPECT_EQ(read.look, params.look);
    // Without a look there is no entry to read, so the intensity keeps the 0.5 of a fresh record
    // whatever the written record held.
    EXPECT_NEAR(read.lookIntensity, params.look != 0 ? params.lookIntensity : 0.5f, tolerance);

    // Exact, unlike the checks above, because automatic values are written as they are, with no
    // threshold or change of unit.
    EXPECT_EQ(read_auto.lightStrength, auto_params.lightStrength);
    EXPECT_EQ(read_auto.colorStrength, auto_params.colorStrength);
    EXPECT_EQ(read_auto.popStrength, auto_params.popStrength);
    EXPECT_EQ(read_auto.vignetteStrength, auto_params.vignetteStrength);
    EXPECT_EQ(read_auto.vignetteCenterX, auto_params.vignetteCenterX);
    EXPECT_EQ(read_auto.vignetteCenterY, auto_params.vignetteCenterY);

    // Untouched: the automatic record's geometry, and the fields that no
    // filter carries in either record.
    EXPECT_EQ(read_auto.rotateAngle, 1.0f);
    // Rotation and crop are read into the current record only.
    EXPECT_EQ(read_auto.cropLeft, 0.125f);
    for (const PipelineParams* p : {&read_auto, &read}) {
      EXPECT_EQ(p->zoomScale, 2.5f);
      EXPECT_EQ(p->marginTop, 12.0f);
      EXPECT_EQ(p->exposure, 0.25f);
      EXPECT_EQ(p->easterEggFrame, 3);
    }
  }
}

}  // namespace
}  // namespace orrimo_editing_mobile
