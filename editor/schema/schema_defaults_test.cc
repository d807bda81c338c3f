// Defaults of the schema fields, what Clear restores, what absent message
// fields read as, and the type names the messages answer.
#include <functional>
#include <string>
#include <vector>

#include "editor/schema/auto_enhance_data.pb.h"
#include "editor/schema/auto_enhance_settings.pb.h"
#include "editor/schema/compact_face_params.pb.h"
#include "editor/schema/edit_list.pb.h"
#include "editor/schema/face.pb.h"
#include "editor/schema/face_color_profile.pb.h"
#include "editor/schema/face_decoration.pb.h"
#include "editor/schema/filter_extensions.h"
#include "editor/schema/independent_gaussian_model_data.pb.h"
#include "editor/schema/protoc_runner.h"
#include "gtest/gtest.h"

namespace {

namespace ae = orrimo_editing_auto_enhance;
namespace ef = orrimo_editing_filters;
namespace fc = orrimo_editing_algorithms_face_color;
namespace core = orrimo_editing_core;
namespace vsf = orrimo_vision_service_face;

// The closure hides the message and value types, so cases about unrelated messages fit into one
// parameter list.
struct DefaultCase {
  std::string name;
  std::function<void()> run;
};

// googletest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const DefaultCase& c, std::ostream* os) { *os << c.name; }

// A field must read |expected| while absent, write nothing, and read
// |expected| again after being set to |other| and the message cleared.
template <class M, class V, class S>
DefaultCase Field(std::string name, V (M::*get)() const, bool (M::*has)() const, void (M::*set)(S),
                  V expected, V other) {
  // Captures by copy, because the closure runs long after Field has returned. The getter's type V
  // and the setter's argument type S are deduced separately, while both values must have exactly
  // type V, which is why the table writes 25u, 0.0f and int64_t{0}.
  return {std::move(name), [=] {
            M m;
            EXPECT_FALSE((m.*has)());
            EXPECT_EQ((m.*get)(), expected);
            // The shared default instance is what a getter returns for an absent submessage, so it
            // must show the same default as a fresh message.
            EXPECT_EQ((M::default_instance().*get)(), expected);
            // A default that is only read is not written: presence, not the value, decides whether
            // a field takes up bytes.
            EXPECT_EQ(m.ByteSizeLong(), 0u);
            (m.*set)(other);
            // |other| has to differ from |expected|, or the checks after the setter would also
            // pass if nothing had been stored.
            EXPECT_TRUE((m.*has)());
            EXPECT_EQ((m.*get)(), other);
            m.Clear();
            // Clear must bring back the declared default, not zero. Rect.right goes from 1.0 to
            // 0.5 when set and has to return to 1.0.
            EXPECT_FALSE((m.*has)());
            EXPECT_EQ((m.*get)(), expected);
            // The partial form leaves out the check for required fields, so the case works for
            // messages that have some.
            EXPECT_TRUE(m.SerializePartialAsString().empty());
          }};
}

// Builds the member pointers and the case name from the same two tokens, so they cannot drift
// apart. FIELD(ef::Rect, left, 0.0f, 0.5f) is named "ef::Rect_left" and takes &ef::Rect::left,
// has_left and set_left.
#define FIELD(M, f, expected, other) \
  Field(#M "_" #f, &M::f, &M::has_##f, &M::set_##f, expected, other)

using VignetteInternal = ae::VignetteFilterInternalParams;
using VignetteRanges = ae::VignetteFilterInternalParamsRanges;
using LscRanges = ae::LSCTonalStructureFilterInternalParamsRanges;
using CompactLandmark = core::CompactFaceParams_ExtendedLandmark;
using FaceLandmark = vsf::FaceParams_ExtendedLandmark;

// One row per field, with the default first and a different value second. The limits agree with
// the validator's table, where an angle of 45 passes and 45.5 fails, and a look index of 999999999
// passes and 1000000000 fails. Zero defaults have their place too, since a field can wrongly gain
// a default as well as lose one. The value -5000000000 for EditList.field_2 does not fit into 32
// bits, so a field cut to that width would not read it back.
std::vector<DefaultCase> DefaultCases() {
  return {
      FIELD(ef::Rect, left, 0.0f, 0.5f),
      FIELD(ef::Rect, right, 1.0f, 0.5f),
      FIELD(ef::Rect, bottom, 1.0f, 0.5f),
      FIELD(ef::Look3DLutFilterParams, strength, 0.5f, 1.0f),
      FIELD(ef::Look3DLutFilterParamsRanges, index_max, 999999999, 3),
      FIELD(ef::Look3DLutFilterParamsRanges, strength_max, 1.0f, 0.0f),
      FIELD(ef::StraightenFilterParamsRanges, angle_min, -45.0f, 0.0f),
      FIELD(ef::StraightenFilterParamsRanges, angle_max, 45.0f, 0.0f),
      FIELD(ae::AutoEnhanceParams, field_21, ae::AutoEnhanceParams::FIELD_21_1,
            ae::AutoEnhanceParams::FIELD_21_0),
      FIELD(ae::AutoEnhanceParams, field_19, 0, -7),
      FIELD(ef::AutoEnhanceData, field_6, ef::AutoEnhanceData::FIELD_6_1,
            ef::AutoEnhanceData::FIELD_6_0),
      FIELD(CompactLandmark, type, core::CompactFaceParams::EXTENDED_LANDMARK_TYPE_15000,
            core::CompactFaceParams::EXTENDED_LANDMARK_TYPE_43),
      FIELD(core::CompactFaceParams_Landmark, type, core::CompactFaceParams::LANDMARK_TYPE_0,
            core::CompactFaceParams::LANDMARK_TYPE_45),
      FIELD(FaceLandmark, field_4, vsf::FaceParams::EXTENDED_LANDMARK_TYPE_15000,
            vsf::FaceParams::EXTENDED_LANDMARK_TYPE_304),
      FIELD(vsf::FaceDetectionOptions, field_1, 25u, 1u),
      FIELD(vsf::FaceDetectionOptions, field_2, 1000u, 1u),
      FIELD(vsf::FaceDetectionOptions, field_3, 20.0f, 1.0f),
      FIELD(orrimo::ImageMetadata, field_4, 4, 0),
      FIELD(orrimo::ImageMetadata, field_36, 1, 0),
      FIELD(orrimo::ImageMetadata, field_5, 0, -1),
      FIELD(ae::LightFilterInternalParamsRanges, strength_min, -1.0f, 0.0f),
      FIELD(ae::ColorFilterInternalParamsRanges, strength_max, 1.0f, 0.0f),
      FIELD(ae::PopFilterInternalParams, field_3, 1.0f, 0.0f),
      FIELD(ae::PopFilterInternalParams, field_4, 1.0f, 0.0f),
      FIELD(ae::PopFilterInternalParamsRanges, strength_max, 1.0f, 0.0f),
      FIELD(VignetteInternal, diameter, 0.5f, 1.0f),
      FIELD(VignetteInternal, strength, -0.3f, 0.0f),
      FIELD(VignetteInternal, center_brightness, 0.0f, 1.0f),
      FIELD(VignetteRanges, center_x_max, 1.0f, 0.0f),
      FIELD(VignetteRanges, diameter_max, 1.0f, 0.0f),
      FIELD(VignetteRanges, strength_min, -1.0f, 0.0f),
      FIELD(VignetteRanges, strength_max, 0.0f, 1.0f),
      FIELD(ae::AEBCSFilterInternalParams, field_4, 1.0f, 0.0f),
      FIELD(ae::AEBCSFilterInternalParamsRanges, field_5, -1.0f, 0.0f),
      FIELD(ae::DenoiseFilterInternalParams, field_1, 0.5f, 0.0f),
      FIELD(ae::DenoiseFilterInternalParams, field_2, 0.5f, 0.0f),
      FIELD(ae::DenoiseFilterInternalParamsRanges, field_4, 1.0f, 0.0f),
      FIELD(LscRanges, field_1, -1.0f, 0.0f),
      FIELD(LscRanges, field_7, 0.0f, 1.0f),
      FIELD(LscRanges, field_8, 1.0f, 0.0f),
      FIELD(ae::LUTCurveFilterInternalParams, field_1, 0.5f, 0.0f),
      FIELD(ae::TeethWhiteningFilterInternalParams, field_1, 0.5f, 0.0f),
      FIELD(ae::FaceColorCorrectionFilterInternalParams, field_2, 0.5f, 0.0f),
      FIELD(ae::RedeyeFilterInternalParams, field_5, true, false),
      FIELD(ae::RedeyeFilterInternalParams, field_2, false, true),
      FIELD(ae::SelectiveColorPopFilterInternalParams, field_2, 0.5f, 0.0f),
      FIELD(ae::HSVAdjustFilterParams, field_2, 0.08333f, 0.0f),
      FIELD(ae::HSVAdjustFilterParams, field_3, 0.25f, 0.0f),
      FIELD(ae::HSVAdjustFilterParams, field_7, 7.0f, 0.0f),
      FIELD(ae::HSVAdjustFilterParamsRanges, field_7, -180.0f, 0.0f),
      FIELD(ae::HSVAdjustFilterParamsRanges, field_8, 180.0f, 0.0f),
      FIELD(ae::HSVAdjustFilterParamsRanges, field_10, 1.8f, 0.0f),
      FIELD(ae::HSVAdjustFilterParamsRanges, field_14, 10.0f, 0.0f),
      FIELD(ae::SkinSoftenerFilterInternalParams, field_2, 0.5f, 0.0f),
      FIELD(ae::SofteningParamsRanges, field_4, 1.0f, 0.0f),
      FIELD(ae::SofteningParamsRanges, field_6, 0.0f, 1.0f),
      FIELD(fc::XZScalesFaceColorCorrectionParams, field_1, 1.0f, 2.0f),
      FIELD(fc::XZScalesFaceColorCorrectionParams, field_2, 1.0f, 2.0f),
      FIELD(fc::XZScalesFaceColorCorrectionParamsRanges, field_1, 0.5f, 0.0f),
      FIELD(fc::XZScalesFaceColorCorrectionParamsRanges, field_2, 2.0f, 0.0f),
      FIELD(fc::XZScalesFaceColorCorrectionParamsRanges, field_4, 3.0f, 0.0f),
      FIELD(ef::EditList, rotation, ef::ROTATE_0, ef::ROTATE_180),
      FIELD(ef::EditList, field_2, int64_t{0}, int64_t{-5000000000}),
  };
}

// Carries no state; it exists to receive the parameter. Each row runs as a test of its own, so one
// wrong default does not hide the others.
class DefaultsTest : public testing::TestWithParam<DefaultCase> {};

TEST_P(DefaultsTest, AbsentAndCleared) { GetParam().run(); }

// The prefix makes this suite Schema/DefaultsTest. That keeps it apart from the plain
// TEST(DefaultsTest, ...) cases below, which use another fixture class; googletest does not allow
// two fixture classes in one suite.
INSTANTIATE_TEST_SUITE_P(Schema, DefaultsTest, testing::ValuesIn(DefaultCases()),
                         [](const testing::TestParamInfo<DefaultCase>& info) {
                           // googletest accepts only letters, digits and underscores here, so
                           // "ef::Rect_left" becomes "ef__Rect_left". The results must be unique
                           // as well, so a field may be listed only once per message spelling.
                           std::string name = info.param.name;
                           for (char& c : name) {
                             // The cast matters because isalnum is undefined for negative values
                             // other than EOF.
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// Getters of absent submessages return default instances, so a chain of getters can be read
// without asking for presence at each step.
TEST(DefaultsTest, AbsentMessagesReadAsTheirDefaults) {
  const ef::StraightenFilterParams straighten;
  EXPECT_FALSE(straighten.has_crop());
  // With crop and rect both absent the rectangle still reads as 0, 0, 1, 1, the full unit square.
  // Code that reads an unset crop this way sees nothing cut off, not an empty area.
  EXPECT_EQ(straighten.crop().rect().left(), 0.0f);
  EXPECT_EQ(straighten.crop().rect().top(), 0.0f);
  EXPECT_EQ(straighten.crop().rect().right(), 1.0f);
  EXPECT_EQ(straighten.crop().rect().bottom(), 1.0f);

  // Defaults hold field by field: setting left does not turn the unset right and bottom into
  // zeros.
  ef::Rect only_left;
  only_left.set_left(0.25f);
  EXPECT_EQ(only_left.right(), 1.0f);
  EXPECT_EQ(only_left.bottom(), 1.0f);

  // An absent center reads as 0, 0, not as the middle of the image at 0.5, 0.5. Callers that care
  // about the difference have to ask has_center().
  const VignetteInternal vignette;
  EXPECT_EQ(vignette.center().x(), 0.0f);
  EXPECT_EQ(vignette.center().y(), 0.0f);
  // Asked after the reads on purpose: reading through center() must not create the submessage.
  EXPECT_FALSE(vignette.has_center());

  // The defaults here lie two and three getters deep and are not zero, so they would be missed if
  // an absent message on the way read as zeroed storage.
  EXPECT_EQ(fc::FaceColorCorrectionParams().field_2().field_2(), 1.0f);
  EXPECT_EQ(ae::FaceColorCorrectionFilterInternalParams().field_1().field_2().field_1(), 1.0f);
  EXPECT_EQ(ef::EditList().data().face_data().image_width(), 0);
  EXPECT_FALSE(ef::EditList().data().has_auto_enhance_data());
}

// The runtime may keep the submessage objects for reuse, so Clear has to reset their contents as
// well as their presence. Otherwise old values would show up again at the next mutable call or
// through the getter.
TEST(DefaultsTest, ClearKeepsSubmessagesButEmptiesThem) {
  ae::PopFilterParams pop;
  pop.mutable_auto_params()->set_strength(0.5f);
  // 0.0 is a real change here, because field_3 defaults to 1.0; the check after Clear can
  // therefore tell a restored default from a leftover.
  pop.mutable_user_params()->set_field_3(0.0f);
  orrimo::ImageMetadata metadata;
  // The three calls cover a submessage, a repeated field and a scalar with a default other than
  // zero, each of which is cleared in its own way.
  metadata.mutable_field_341()->set_field_1(true);
  metadata.add_field_346(1.5f);
  metadata.set_field_4(9);

  pop.Clear();
  metadata.Clear();
  EXPECT_FALSE(pop.has_auto_params());
  EXPECT_EQ(pop.user_params().field_3(), 1.0f);
  EXPECT_TRUE(pop.SerializeAsString().empty());
  EXPECT_FALSE(metadata.has_field_341());
  EXPECT_EQ(metadata.field_346_size(), 0);
  // Back to the declared 4, neither the 9 set above nor 0.
  EXPECT_EQ(metadata.field_4(), 4);
  EXPECT_TRUE(metadata.SerializePartialAsString().empty());
}

// A closed proto2 enum does not store a number it has no name for. The parser moves the whole
// field to the unknown bytes, which are written out again on serialization, so Clear has to drop
// them too.
TEST(DefaultsTest, ClearEmptiesUnknownBytes) {
  ef::FilterParams params;
  // Field 4 = 54053024 is not a valid FilterId and is kept as unknown bytes.
  const std::string bytes = schema_testing::Encode("schema_fixtures.Varints", "v4: 54053024");
  // An assertion rather than an expectation, since the checks below mean nothing if parsing
  // failed.
  ASSERT_TRUE(params.ParseFromString(bytes));
  EXPECT_FALSE(params.has_field_4());
  // Nothing is lost although the field reads as absent: the one-byte key and the four-byte varint
  // of 54053024 still count, five bytes in all.
  EXPECT_EQ(params.ByteSizeLong(), bytes.size());
  params.Clear();
  EXPECT_EQ(params.ByteSizeLong(), 0u);
}

// A repeated message field keeps its cleared elements and hands them out again. Whoever holds a
// pointer from before clear_filters() will see it turn into a later, different filter.
TEST(DefaultsTest, ClearedFiltersAreReused) {
  ef::EditList list;
  ef::FilterParams* first = list.add_filters();
  // Leaves a string field and an extension behind, which are stored in different ways and must
  // both be gone on reuse.
  first->set_field_5("look");
  first->MutableExtension(ae::pop_filter_params)->mutable_auto_params()->set_strength(1);
  list.clear_filters();
  EXPECT_EQ(list.filters_size(), 0);
  ef::FilterParams* again = list.add_filters();
  // The same object comes back, which is what gives the checks below their point: a newly
  // allocated filter would be empty anyway.
  EXPECT_EQ(again, first);
  EXPECT_FALSE(again->has_field_5());
  // A leftover extension would make the new filter count as a Pop filter.
  EXPECT_FALSE(again->HasExtension(ae::pop_filter_params));
  EXPECT_EQ(again->ByteSizeLong(), 0u);
}

TEST(DefaultsTest, TypeNamesCarryThePackage) {
  // Pointers to the base class let one list hold every message type. Default instances live as
  // long as the program, so the pointers stay valid. A nested message shows the difference between
  // the two kinds of name: the C++ class VectorParams_Vector2 answers "VectorParams.Vector2", with
  // a dot.
  const std::vector<std::pair<const google::protobuf::MessageLite*, const char*>> names = {
      {&ef::FilterParams::default_instance(), "orrimo_editing_filters.FilterParams"},
      {&ef::VectorParams_Vector2::default_instance(),
       "orrimo_editing_filters.VectorParams.Vector2"},
      {&ef::Options::default_instance(), "orrimo_editing_filters.Options"},
      {&ef::FilterControlPointParams::default_instance(),
       "orrimo_editing_filters.FilterControlPointParams"},
      {&ef::EditList::default_instance(), "orrimo_editing_filters.EditList"},
      {&ef::EditListData::default_instance(), "orrimo_editing_filters.EditListData"},
      {&ef::EditListFaceData::default_instance(), "orrimo_editing_filters.EditListFaceData"},
      {&ef::StraightenFilterParams::default_instance(),
       "orrimo_editing_filters.StraightenFilterParams"},
      {&ef::Look3DLutFilterParamsRanges::default_instance(),
       "orrimo_editing_filters.Look3DLutFilterParamsRanges"},
      {&ae::AutoEnhanceParams::default_instance(), "orrimo_editing_auto_enhance.AutoEnhanceParams"},
      {&ae::Enums::default_instance(), "orrimo_editing_auto_enhance.Enums"},
      {&orrimo_editing_face_decoration::FaceDecorationParams::default_instance(),
       "orrimo_editing_face_decoration.FaceDecorationParams"},
      {&ae::VignetteFilterParams::default_instance(),
       "orrimo_editing_auto_enhance.VignetteFilterParams"},
      {&ae::HSVAdjustFilterParamsRanges::default_instance(),
       "orrimo_editing_auto_enhance.HSVAdjustFilterParamsRanges"},
      {&research_vision_redeye::ParametersPerRedeye::default_instance(),
       "research_vision_redeye.ParametersPerRedeye"},
      {&ef::AutoEnhanceData::default_instance(), "orrimo_editing_filters.AutoEnhanceData"},
      {&ae::SkinColorAnalysisResults::default_instance(),
       "orrimo_editing_auto_enhance.SkinColorAnalysisResults"},
      {&orrimo_editing_signals::Feature::default_instance(), "orrimo_editing_signals.Feature"},
      {&image_content::RegionExposureQualityScore::default_instance(),
       "image_content.RegionExposureQualityScore"},
      {&orrimo_editing_signals_teeth_whitening::TeethWhiteningModelData::default_instance(),
       "orrimo_editing_signals_teeth_whitening.TeethWhiteningModelData"},
      {&fc::DependentGaussianModelData::default_instance(),
       "orrimo_editing_algorithms_face_color.DependentGaussianModelData"},
      {&fc::MultipleGaussiansFaceColorProfile::default_instance(),
       "orrimo_editing_algorithms_face_color.MultipleGaussiansFaceColorProfile"},
      {&fc::IndependentGaussianModelData::default_instance(),
       "orrimo_editing_algorithms_face_color.IndependentGaussianModelData"},
      {&orrimo::ImageMetadata::default_instance(), "orrimo.ImageMetadata"},
      {&orrimo::KDepthMetadata::default_instance(), "orrimo.KDepthMetadata"},
      {&core::CompactFaceParams_BoundingBox::default_instance(),
       "orrimo_editing_core.CompactFaceParams.BoundingBox"},
      {&vsf::FaceParams_LandmarkPosition::default_instance(),
       "orrimo_vision_service_face.FaceParams.LandmarkPosition"},
      {&vsf::ExtractFacesReply::default_instance(), "orrimo_vision_service_face.ExtractFacesReply"},
  };
  for (const auto& [message, name] : names) EXPECT_EQ(message->GetTypeName(), name);
}

// Validity is membership in the declared set, not a range test: a number between two valid ones
// may be invalid. The parser depends on this to decide which numbers become field values and which
// are kept as unknown bytes.
TEST(DefaultsTest, EnumValidityIsExactMembership) {
  EXPECT_TRUE(ef::FilterId_IsValid(0));
  EXPECT_TRUE(ef::FilterId_IsValid(19997403));
  EXPECT_TRUE(ef::FilterId_IsValid(84878627));
  EXPECT_FALSE(ef::FilterId_IsValid(47515103));  // registered, yet no filter id
  EXPECT_FALSE(ef::FilterId_IsValid(54053024));
  // Runs one below and two above the valid numbers 0 to 3, so both edges are covered; the streamed
  // number names the one that failed.
  for (int n = -1; n <= 5; ++n) EXPECT_EQ(ef::Rotation_IsValid(n), n >= 0 && n <= 3) << n;
  EXPECT_TRUE(ef::FilterTag_IsValid(4));
  EXPECT_FALSE(ef::FilterTag_IsValid(5));
  // Lies below the valid 45 and is still refused, since the landmark numbers have gaps.
  EXPECT_FALSE(core::CompactFaceParams::LandmarkType_IsValid(7));
  EXPECT_TRUE(core::CompactFaceParams::ExtendedLandmarkType_IsValid(15000));
  // The similarly named enums of the two packages are not interchangeable. 304 is an extended
  // landmark in the face service but not in the compact form, so copying the number across could
  // yield an invalid value.
  EXPECT_FALSE(core::CompactFaceParams::ExtendedLandmarkType_IsValid(304));
  EXPECT_TRUE(vsf::FaceParams::ExtendedLandmarkType_IsValid(304));
  // Within one message the two enums differ as well: 304 belongs to the extended landmarks only.
  EXPECT_FALSE(vsf::FaceParams::LandmarkType_IsValid(304));
  EXPECT_TRUE(vsf::FaceParams::LandmarkType_IsValid(45));
  EXPECT_FALSE(vsf::VersionedFaceSignature::SignatureType_IsValid(3));
  EXPECT_TRUE(vsf::ExtractFacesReply::ReplyCode_IsValid(3));
}

// The lambda is noexcept, so an exception that reaches its edge ends the process through
// std::terminate. That is the death the macro waits for; an exception leaving the statement would
// count as a failure instead. The pattern requires the error output to name the generated source
// file, so dying for an unrelated reason does not pass.
TEST(DefaultsDeathTest, MergingIntoItselfIsFatal) {
  ef::EditList list;
  list.add_filters()->set_field_1(true);
  // The runtime's fatal check throws; nothing catches it on the way out.
  EXPECT_DEATH([&]() noexcept { list.MergeFrom(list); }(), "edit_list.pb.cc");
}

}  // namespace
