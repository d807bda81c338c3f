// Wire behaviour of the schema against protoc as the reference: each input is
// encoded by protoc from text, parsed by the library and written back; the
// output must equal protoc's encoding of the expected message (or the input
// itself) and, where given, protoc's schema-less decoding.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/schema/auto_enhance_data.pb.h"
#include "editor/schema/edit_list.pb.h"
#include "editor/schema/face_color_profile.pb.h"
#include "editor/schema/face_decoration.pb.h"
#include "editor/schema/filter_extensions.h"
#include "editor/schema/protoc_runner.h"
#include "gtest/gtest.h"

namespace {

namespace ae = orrimo_editing_auto_enhance;
namespace ef = orrimo_editing_filters;
using google::protobuf::MessageLite;
using schema_testing::DecodeRaw;
using schema_testing::Encode;
using schema_testing::Fragment;
using schema_testing::Hex;

// One case per message type and input. An input is a list of fragments, each naming the type whose
// schema encodes its text, so one message can be assembled from records written under several
// schemas. That is how a case places a value or field number that the tested type's own text
// format would refuse.
struct WireCase {
  std::string name;
  std::function<std::unique_ptr<MessageLite>()> make;
  std::vector<Fragment> input;
  std::vector<Fragment> expected;  // empty: the input comes back byte for byte
  std::string expected_raw;        // empty: not checked
  std::function<void(const MessageLite&)> check;
};

// Test names and failure messages show the case by its name.
void PrintTo(const WireCase& c, std::ostream* os) { *os << c.name; }

// Builds a case for message type M and hides M behind MessageLite so that all cases fit in one
// vector. The static_cast holds because the same case's make creates an M; check must not be
// handed a message from another case. The test calls check unconditionally, so a case with nothing
// to inspect passes an empty lambda rather than an empty std::function, which would throw.
template <class M>
WireCase Case(std::string name, std::vector<Fragment> input, std::vector<Fragment> expected,
              std::string expected_raw, std::function<void(const M&)> check) {
  return {
      std::move(name),         [] { return std::make_unique<M>(); },
      std::move(input),        std::move(expected),
      std::move(expected_raw), [check](const MessageLite& m) { check(static_cast<const M&>(m)); }};
}

// Full type names as protoc expects them, package included. They select the schema a fragment's
// text is encoded with.
constexpr const char* kEditList = "orrimo_editing_filters.EditList";
constexpr const char* kFilterParams = "orrimo_editing_filters.FilterParams";
// Fixture type whose f fields carry their field number in the name: "f3: 9" is decoded as "3: 9".
// It supplies records that the tested message keeps as unknown.
constexpr const char* kUnknown = "schema_fixtures.Unknown";
// Each v field writes a plain varint under the number in its name, so "v6: 3" puts the value 3
// into field 6 whatever enum or type the tested message declares there.
constexpr const char* kVarints = "schema_fixtures.Varints";
// Writes a whole list as one length-delimited record under the number in the name. "p1: [1, 7, 2]"
// is one record for field 1 with three varints, where the tested types write one record per
// element.
constexpr const char* kPackedInts = "schema_fixtures.PackedInts";
constexpr const char* kPop = "orrimo_editing_auto_enhance.PopFilterInternalParams";
constexpr const char* kLight = "orrimo_editing_auto_enhance.LightFilterInternalParams";

// Leaving the expected list empty works only when the input is already in the order the library
// writes: known fields by ascending number, then unknown records in the order they arrived. An
// input in another order, or with packed lists, has to spell out its expected fragments.
std::vector<WireCase> WireCases() {
  return {
      Case<ef::EditList>(
          "EditListWithUnregisteredExtension",
          {{kEditList,
            R"(filters { attributes { tags: AUTO_ENHANCE }
                         [orrimo_editing_auto_enhance.color_filter_params] {
                           auto_params { strength: 0.25 } user_params { strength: -0.5 } } }
               filters { [schema_fixtures.unregistered_12345678]: "\r\000\000\200?" }
               field_2: 7 rotation: ROTATE_90)"}},
          {}, "",
          [](const ef::EditList& m) {
            // ASSERT rather than EXPECT, because the lines below index both filters. A failure
            // leaves only this lambda; the test body still goes on to compare the bytes.
            ASSERT_EQ(m.filters_size(), 2);
            EXPECT_EQ(m.filters(0).GetExtension(ae::color_filter_params).user_params().strength(),
                      -0.5f);
            EXPECT_EQ(m.filters(0).attributes().tags(0), ef::AUTO_ENHANCE);
            // The second filter holds nothing but an extension the library has no registration
            // for. It must not show up as a known extension, yet its bytes have to survive, which
            // the byte comparison after this check covers.
            EXPECT_FALSE(m.filters(1).HasExtension(ae::color_filter_params));
            EXPECT_EQ(m.field_2(), 7);
            EXPECT_EQ(m.rotation(), ef::ROTATE_90);
          }),
      Case<ef::FilterParams>("FilterIdOutOfRangeKeptAsUnknown", {{kVarints, "v4: 54053024"}}, {},
                             "", [](const ef::FilterParams& m) { EXPECT_FALSE(m.has_field_4()); }),
      Case<ef::FilterParams>(
          "FieldsBeforeExtensions",
          {{kFilterParams,
            "[orrimo_editing_auto_enhance.light_filter_params] { auto_params { strength: 0.5 } }"},
           {kFilterParams, R"(field_5: "look")"}},
          {{kFilterParams, R"(field_5: "look")"},
           {kFilterParams,
            "[orrimo_editing_auto_enhance.light_filter_params] { auto_params { strength: 0.5 } }"}},
          "", [](const ef::FilterParams& m) { EXPECT_EQ(m.field_5(), "look"); }),
      Case<ef::FilterAttributes>(
          "PackedEnumRunWrittenUnpackedUnknownLast", {{kPackedInts, "p1: [1, 7, 2]"}},
          {{"orrimo_editing_filters.FilterAttributes", "tags: [AUTO_ENHANCE, FILTER_TAG_2]"},
           {kVarints, "v1: 7"}},
          "1: 1\n1: 2\n1: 7\n",
          [](const ef::FilterAttributes& m) {
            // Of the packed values 1, 7 and 2 the enum defines 1 and 2, so two tags remain. The 7
            // moves to the unknown fields and is written after both tags, as a record of its own,
            // giving 1, 2, 7.
            ASSERT_EQ(m.tags_size(), 2);
            EXPECT_EQ(m.tags(0), ef::AUTO_ENHANCE);
            EXPECT_EQ(m.tags(1), ef::FILTER_TAG_2);
          }),
      Case<ae::PopFilterInternalParams>(
          "UnknownFieldsAfterKnownInInputOrder",
          {{kPop, "strength: 0.5"},
           {kUnknown, "f9: 9"},
           {kPop, "field_2: 0.25"},
           {kUnknown, "f7: 7"},
           {kPop, "field_3: 2"}},
          {{kPop, "strength: 0.5 field_2: 0.25 field_3: 2"},
           {kUnknown, "f9: 9"},
           {kUnknown, "f7: 7"}},
          "", [](const ae::PopFilterInternalParams& m) { EXPECT_EQ(m.field_3(), 2.0f); }),
      Case<ae::LightFilterInternalParams>("WrongWireTypeKeptAsUnknown", {{kVarints, "v1: 5"}}, {},
                                          "",
                                          [](const ae::LightFilterInternalParams& m) {
                                            // The input holds a varint in a field that is declared
                                            // as float. The parser does not convert the 5; it
                                            // keeps the record as unknown, so the field stays
                                            // absent and the getter returns its default.
                                            EXPECT_FALSE(m.has_strength());
                                            EXPECT_EQ(m.strength(), 0.0f);
                                          }),
      Case<ae::LightFilterInternalParams>(
          "RepeatedScalarLastWins", {{kLight, "strength: 0.25"}, {kLight, "strength: 0.75"}},
          {{kLight, "strength: 0.75"}}, "", [](const ae::LightFilterInternalParams&) {}),
      Case<ae::VignetteFilterInternalParams>(
          "RepeatedMessageFieldMerges",
          {{"orrimo_editing_auto_enhance.VignetteFilterInternalParams", "center { x: 0.25 }"},
           {"orrimo_editing_auto_enhance.VignetteFilterInternalParams", "center { y: 0.75 }"}},
          {{"orrimo_editing_auto_enhance.VignetteFilterInternalParams",
            "center { x: 0.25 y: 0.75 }"}},
          "", [](const ae::VignetteFilterInternalParams& m) { EXPECT_EQ(m.center().y(), 0.75f); }),
      Case<ef::StraightenFilterParams>(
          "RotationOfStraightenOutOfRange",
          {{"orrimo_editing_filters.StraightenFilterParams", "angle: 10"}, {kVarints, "v3: 4"}}, {},
          "",
          [](const ef::StraightenFilterParams& m) {
            // The value 4 is not in the enum of field 3, so only that field is dropped to the
            // unknown records; the angle parsed ahead of it is unaffected.
            EXPECT_FALSE(m.has_field_3());
            EXPECT_EQ(m.angle(), 10.0f);
          }),
      Case<ae::AutoEnhanceParams>(
          "AutoEnhanceParamsEnumOutOfRangeAndFieldTwentySix",
          {{kVarints, "v21: 3"},
           {"orrimo_editing_auto_enhance.AutoEnhanceParams", "field_22: true"},
           {kVarints, "v26: 1"}},
          {{"orrimo_editing_auto_enhance.AutoEnhanceParams", "field_22: true"},
           {kVarints, "v21: 3"},
           {kVarints, "v26: 1"}},
          "",
          [](const ae::AutoEnhanceParams& m) {
            // The 3 in field 21 is outside its enum, so it counts as absent and the getter falls
            // back to the default member. The record is not lost: known field 22 is written first,
            // then the records for 21 and 26 in input order.
            EXPECT_FALSE(m.has_field_21());
            EXPECT_EQ(m.field_21(), ae::AutoEnhanceParams::FIELD_21_1);
          }),
      Case<ef::EditList>("EditListRotationOutOfRange", {{kVarints, "v4: 5"}}, {}, "",
                         [](const ef::EditList& m) { EXPECT_FALSE(m.has_rotation()); }),
      Case<orrimo_editing_core::CompactFaceParams_Landmark>(
          "LandmarkTypeOutOfRange", {{kVarints, "v2: 7"}}, {}, "",
          [](const orrimo_editing_core::CompactFaceParams_Landmark& m) {
            EXPECT_FALSE(m.has_type());
          }),
      Case<ae::LSCTonalStructureFilterInternalParams>(
          "LscTonalStructureEnumOutOfRange",
          {{"orrimo_editing_auto_enhance.LSCTonalStructureFilterInternalParams", "field_1: 0.5"},
           {kVarints, "v7: 3"}},
          {}, "",
          [](const ae::LSCTonalStructureFilterInternalParams& m) {
            EXPECT_FALSE(m.has_field_7());
          }),
      Case<ef::AutoEnhanceData>(
          "AutoEnhanceDataEnumOutOfRangeAfterFieldEleven",
          {{kVarints, "v6: 3"}, {"orrimo_editing_filters.AutoEnhanceData", "field_11: true"}},
          {{"orrimo_editing_filters.AutoEnhanceData", "field_11: true"}, {kVarints, "v6: 3"}}, "",
          [](const ef::AutoEnhanceData& m) {
            // Because the 3 is unknown to the enum, its record no longer takes the place of field
            // 6: it is written behind field 11, although it arrived first and has the lower
            // number.
            EXPECT_FALSE(m.has_field_6());
            EXPECT_EQ(m.field_6(), ef::AutoEnhanceData::FIELD_6_1);
          }),
      Case<ef::AutoEnhanceData>("AutoEnhanceDataEnumInRange",
                                {{"orrimo_editing_filters.AutoEnhanceData", "field_6: FIELD_6_2"}},
                                {}, "6: 2\n",
                                [](const ef::AutoEnhanceData& m) {
                                  // Counterpart to the out-of-range case: 2 is a defined value, so
                                  // the same field is set and written back in place.
                                  EXPECT_EQ(m.field_6(), ef::AutoEnhanceData::FIELD_6_2);
                                }),
      Case<orrimo_editing_algorithms_face_color::FaceColorCorrectionParams>(
          "FaceColorCorrectionEnumOutOfRange",
          {{kVarints, "v1: 2"},
           {"orrimo_editing_algorithms_face_color.FaceColorCorrectionParams", "field_2 {}"}},
          {{"orrimo_editing_algorithms_face_color.FaceColorCorrectionParams", "field_2 {}"},
           {kVarints, "v1: 2"}},
          "",
          [](const orrimo_editing_algorithms_face_color::FaceColorCorrectionParams& m) {
            // The out-of-range 2 leaves field_1 unset and is written after field_2.
            EXPECT_FALSE(m.has_field_1());
            // An empty submessage has a zero-length payload but is still present; presence comes
            // from the record, not from its content.
            EXPECT_TRUE(m.has_field_2());
            // Nothing set this value: the field's declared default is 1, not zero, so it must be
            // read through the getter.
            EXPECT_EQ(m.field_2().field_1(), 1.0f);
          }),
      Case<orrimo_editing_algorithms_face_color::FaceColorProfile>(
          "RepeatedEnumPackedWithInvalidValues", {{kPackedInts, "p3: [1, 0, 2, 3]"}},
          {{"orrimo_editing_algorithms_face_color.FaceColorProfile",
            "field_3: [FIELD_3_1, FIELD_3_2]"},
           {kVarints, "v3: 0"},
           {kVarints, "v3: 3"}},
          "3: 1\n3: 2\n3: 0\n3: 3\n",
          [](const orrimo_editing_algorithms_face_color::FaceColorProfile& m) {
            // From 1, 0, 2, 3 the enum accepts 1 and 2. Zero gets no special treatment: it is
            // rejected like 3, and both follow the valid values in arrival order.
            EXPECT_EQ(m.field_3_size(), 2);
          }),
      Case<orrimo_editing_face_decoration::FaceDecorationParams>(
          "FaceDecorationInvalidValueAndUnregisteredExtension", {{kVarints, "v1: 1 v2: 9"}}, {}, "",
          [](const orrimo_editing_face_decoration::FaceDecorationParams& m) {
            // Field 1 holds a number its enum lacks and field 2 belongs to no registered
            // extension. Both end up as unknown records and come back unchanged.
            EXPECT_FALSE(m.has_field_1());
          }),
      Case<ae::AutoRectifyFilterInternalParams>(
          "RepeatedDoublesPackedThenUnpacked",
          {{"schema_fixtures.PackedDoubles", "p1: [1.5, 2.5, -3]"},
           {"orrimo_editing_auto_enhance.AutoRectifyFilterInternalParams", "field_1: 4"}},
          {{"orrimo_editing_auto_enhance.AutoRectifyFilterInternalParams",
            "field_1: [1.5, 2.5, -3, 4]"}},
          "1: 0x3ff8000000000000\n1: 0x4004000000000000\n1: 0xc008000000000000\n"
          "1: 0x4010000000000000\n",
          [](const ae::AutoRectifyFilterInternalParams& m) {
            // The packed run gives three elements and the later unpacked record appends a fourth,
            // so both encodings feed one list. The size is asserted before index 3 is read.
            ASSERT_EQ(m.field_1_size(), 4);
            EXPECT_EQ(m.field_1(3), 4.0);
            // Each element is written separately as one tag byte plus eight data bytes: 4 * 9 =
            // 36. The input took 35, since its packed part needs 1 + 1 + 24 bytes and the single
            // value 9, so output can be larger than input.
            EXPECT_EQ(m.ByteSizeLong(), 36u);
          }),
      Case<image_content::HistogramDistributionScore>(
          "RepeatedInt32Packed", {{kPackedInts, "p3: [1, -2, 300]"}},
          {{"image_content.HistogramDistributionScore", "field_3: [1, -2, 300]"}},
          "3: 1\n3: 18446744073709551614\n3: 300\n",
          [](const image_content::HistogramDistributionScore& m) { EXPECT_EQ(m.field_3(1), -2); }),
      Case<orrimo_editing_signals_teeth_whitening::TeethWhiteningModelData>(
          "RepeatedBoolsPackedNonzeroIsTrue", {{kPackedInts, "p3: [0, 1, 5]"}},
          {{"orrimo_editing_signals_teeth_whitening.TeethWhiteningModelData",
            "field_3: [false, true, true]"}},
          "3: 0\n3: 1\n3: 1\n",
          [](const orrimo_editing_signals_teeth_whitening::TeethWhiteningModelData& m) {
            // The 5 is read as true and kept as a bool, so the original number is gone and it is
            // written as 1.
            EXPECT_EQ(m.field_3_size(), 3);
          }),
      Case<ae::SkinColorStatistics>(
          "BoolVarintTwoWrittenAsOne", {{kVarints, "v4: 2"}},
          {{"orrimo_editing_auto_enhance.SkinColorStatistics", "field_4: true"}}, "",
          [](const ae::SkinColorStatistics& m) { EXPECT_TRUE(m.field_4()); }),
      Case<image_content::TonalDistributionScore>(
          "UndefinedFieldThreeAfterFieldFour",
          {{"image_content.TonalDistributionScore", "field_1: -1"},
           {kUnknown, "f3: 9"},
           {"image_content.TonalDistributionScore", "field_4: 0.5"}},
          {{"image_content.TonalDistributionScore", "field_1: -1 field_4: 0.5"},
           {kUnknown, "f3: 9"}},
          "1: 18446744073709551615\n4: 0x3f000000\n3: 9\n",
          [](const image_content::TonalDistributionScore& m) { EXPECT_EQ(m.field_1(), -1); }),
      Case<orrimo_vision_service_face::FaceParams>(
          "FaceParamsUndefinedFieldAndExtensionData",
          {{"orrimo_vision_service_face.FaceParams",
            "field_1 { field_1: 1 field_2: 2 field_3: 3 field_4: 4 }"},
           {kUnknown, "f26: 3"},
           {kUnknown, R"(f32: "abc")"},
           {"orrimo_vision_service_face.FaceParams", "field_33: 1.5"}},
          {{"orrimo_vision_service_face.FaceParams",
            "field_1 { field_1: 1 field_2: 2 field_3: 3 field_4: 4 } field_33: 1.5"},
           {kUnknown, R"(f26: 3 f32: "abc")"}},
          "",
          [](const orrimo_vision_service_face::FaceParams& m) { EXPECT_TRUE(m.IsInitialized()); }),
      Case<image_content::ExposureQualityScore>(
          "RepeatedMessagesInListOrderAfterSingularFields",
          {{"image_content.ExposureQualityScore", "field_5 { field_1: 1 } field_5 { field_1: 2 }"},
           {"image_content.ExposureQualityScore", "field_2 { field_1: 0.5 } field_1: 0.25"},
           {"image_content.ExposureQualityScore", "field_5 { field_1: 3 }"}},
          {{"image_content.ExposureQualityScore",
            "field_1: 0.25 field_2 { field_1: 0.5 } field_5 { field_1: 1 } field_5 { field_1: 2 } "
            "field_5 { field_1: 3 }"}},
          "",
          [](const image_content::ExposureQualityScore& m) {
            // The third element arrives after the singular fields, in a separate fragment.
            // Repeated elements are appended across fragments, so it becomes index 2, while fields
            // 1 and 2 are written ahead of the list for their lower numbers.
            EXPECT_EQ(m.field_5(2).field_1(), 3.0f);
          }),
      Case<orrimo_editing_core::CompactFaceParams>(
          "CompactFaceCarriedFields",
          {{"orrimo_editing_core.CompactFaceParams",
            R"(detection_box { point1 { x: 1 y: 2 } point2 { x: 30 y: 40 } field_3 { z: 1.5 } }
               extended_landmarks { point { x: 5 } type: EXTENDED_LANDMARK_TYPE_316 }
               field_29: 0.5 field_31: "\000\377")"}},
          {}, "",
          [](const orrimo_editing_core::CompactFaceParams& m) {
            EXPECT_FALSE(m.has_landmark_box());
            // The explicit length 2 is needed because the first byte is zero; built from the
            // literal alone, the string would end there and be empty.
            EXPECT_EQ(m.field_31(), std::string("\0\377", 2));
          }),
      Case<ae::RedeyeFilterInternalParams>(
          "RepeatedMessagesKeepTheirOrder",
          {{"orrimo_editing_auto_enhance.RedeyeFilterInternalParams",
            "field_1 { field_1: 1 field_2: 2 field_3: 3 field_4: 4 } "
            "field_1 { field_1: 5 field_2: 6 field_3: 7 field_4: 8 }"}},
          {}, "",
          [](const ae::RedeyeFilterInternalParams& m) {
            ASSERT_EQ(m.field_1_size(), 2);
            EXPECT_EQ(m.field_1(1).field_1(), 5.0f);
          }),
  };
}

class WireTest : public testing::TestWithParam<WireCase> {};

// Runs each case through encode, parse, check and write. The check sees the message before it is
// serialized, so a wrong field value is reported separately from wrong output bytes.
TEST_P(WireTest, ParsesAndWritesBack) {
  const WireCase& c = GetParam();
  const std::string input = Encode(c.input);
  // An empty input would parse into an empty message and come back equal to itself, so such a case
  // would pass without testing anything.
  ASSERT_FALSE(input.empty());
  std::unique_ptr<MessageLite> message = c.make();
  // Parsing also fails when a required field is missing, not just on malformed bytes. The hex dump
  // shows the input that was refused.
  ASSERT_TRUE(message->ParseFromString(input)) << Hex(input);
  c.check(*message);

  const std::string output = message->SerializeAsString();
  // An empty list stands for "same as input", so a case cannot use it to expect empty output.
  const std::string expected = c.expected.empty() ? input : Encode(c.expected);
  // Compared as hex so that a mismatch in binary data is readable in the failure message.
  EXPECT_EQ(Hex(output), Hex(expected));
  // The size is computed apart from the writing and has to count unknown records as well.
  EXPECT_EQ(message->ByteSizeLong(), output.size());
  if (!c.expected_raw.empty()) {
    // Decodes the output, not the input. Without a schema enums appear as numbers and negative
    // integers as unsigned 64-bit values, so -2 reads 18446744073709551614.
    EXPECT_EQ(DecodeRaw(output), c.expected_raw);
  }
}

INSTANTIATE_TEST_SUITE_P(Schema, WireTest, testing::ValuesIn(WireCases()),
                         [](const testing::TestParamInfo<WireCase>& info) {
                           // The case name becomes part of the test name, so it must be unique
                           // within the list and use only letters, digits and underscores.
                           return info.param.name;
                         });

// Messages filled through the generated accessors, written, and compared with
// protoc's encoding of the same values.
struct ProducedCase {
  std::string name;
  // Returns the serialized bytes rather than the message, so every case can use its own type
  // without a common base.
  std::function<std::string()> build;
  Fragment expected;
  std::string expected_raw;  // empty: not checked
  // Pins the byte count in cases where the encoding's length is the point.
  size_t expected_size;      // 0: not checked
};

void PrintTo(const ProducedCase& c, std::ostream* os) { *os << c.name; }

// Several cases call the setters out of field order on purpose: the output has to follow the field
// numbers, not the order of the calls.
std::vector<ProducedCase> ProducedCases() {
  return {
      {"NegativeInt32IsTenBytesAndFalseIsWritten",
       [] {
         ae::RedeyeFilterInternalParams m;
         // A negative int32 is sign-extended to 64 bits and needs ten varint bytes. With its tag
         // that is 11, plus 2 for the bool below: 13 in total.
         m.set_field_3(-1);
         // Setting false still marks the field present, so it is written.
         m.set_field_5(false);
         return m.SerializeAsString();
       },
       {"orrimo_editing_auto_enhance.RedeyeFilterInternalParams", "field_3: -1 field_5: false"},
       "3: 18446744073709551615\n5: 0\n",
       13},
      {"SingleFloatIsFiveBytes",
       [] {
         ae::PopFilterInternalParams m;
         m.set_strength(0.5f);
         return m.SerializeAsString();
       },
       {kPop, "strength: 0.5"},
       "1: 0x3f000000\n",
       5},
      {"RepeatedMessagesBeforeLaterScalar",
       [] {
         ae::SkinSoftenerFilterInternalParams m;
         m.add_field_1()->set_field_1(1);
         m.add_field_1()->set_field_4(2);
         m.set_field_2(0.5f);
         return m.SerializeAsString();
       },
       {"orrimo_editing_auto_enhance.SkinSoftenerFilterInternalParams",
        "field_1 { field_1: 1 } field_1 { field_4: 2 } field_2: 0.5"},
       "",
       0},
      {"PresentDefaultValueIsWritten",
       [] {
         orrimo_editing_algorithms_face_color::XZScalesFaceColorCorrectionParams m;
         // Whether a field is written depends on its having been set, not on whether its value
         // differs from the default. One tag byte and four data bytes make 5.
         m.set_field_1(1.0f);
         return m.SerializeAsString();
       },
       {"orrimo_editing_algorithms_face_color.XZScalesFaceColorCorrectionParams", "field_1: 1"},
       "1: 0x3f800000\n",
       5},
      {"RepeatedDoublesUnpacked",
       [] {
         ae::AutoRectifyFilterInternalParams m;
         m.add_field_2(1.5);
         m.add_field_2(2.5);
         return m.SerializeAsString();
       },
       {"orrimo_editing_auto_enhance.AutoRectifyFilterInternalParams", "field_2: [1.5, 2.5]"},
       "2: 0x3ff8000000000000\n2: 0x4004000000000000\n",
       18},
      {"RepeatedFloatsAndIntsInFieldOrder",
       [] {
         orrimo_editing_algorithms_face_color::DependentGaussianModelData m;
         // The setters run out of order, yet fields 1 to 5 are written in sequence. Sizes: two
         // floats in field 1 take 10 bytes, fields 2 and 3 take 5 each, the -1 takes 11 and the
         // last integer 2, together 33.
         m.set_field_5(2);
         m.add_field_3(3);
         m.set_field_4(-1);
         m.add_field_1(1);
         m.add_field_1(-1);
         m.add_field_2(2);
         return m.SerializeAsString();
       },
       {"orrimo_editing_algorithms_face_color.DependentGaussianModelData",
        "field_1: [1, -1] field_2: 2 field_3: 3 field_4: -1 field_5: 2"},
       "1: 0x3f800000\n1: 0xbf800000\n2: 0x40000000\n3: 0x40400000\n4: 18446744073709551615\n"
       "5: 2\n",
       33},
      {"NoiseProfileDoublesThenFeatures",
       [] {
         orrimo_editing_signals::NoiseProfile m;
         // Added first but written last, after fields 1 to 3. The two field_4 elements keep the
         // order in which they were added, so -3 comes first.
         m.add_field_4()->set_field_12(-3);
         m.set_field_3(0.25);
         m.add_field_4()->set_field_5(1);
         m.set_field_1(1);
         m.set_field_2(2);
         return m.SerializeAsString();
       },
       {"orrimo_editing_signals.NoiseProfile",
        "field_1: 1 field_2: 2 field_3: 0.25 field_4 { field_12: -3 } field_4 { field_5: 1 }"},
       "",
       0},
      {"ProducedEditList",
       [] {
         ef::EditList list;
         ef::FilterParams* light = list.add_filters();
         light->mutable_attributes()->add_tags(ef::AUTO_ENHANCE);
         // Creates the extension on first use. The returned pointers here and below belong to the
         // list and must not be deleted.
         light->MutableExtension(ae::light_filter_params)
             ->mutable_auto_params()
             ->set_strength(0.3f);
         ef::StraightenFilterParams* straighten =
             list.add_filters()->MutableExtension(ef::straighten_filter_params);
         straighten->set_angle(-10);
         ef::Rect* rect = straighten->mutable_crop()->mutable_rect();
         // The text on the protoc side says 0.1, which rounds to the same float as 0.1f, so the
         // bytes agree even though 0.1 has no exact binary form.
         rect->set_left(0.1f);
         rect->set_right(0.9f);
         list.set_rotation(ef::ROTATE_270);
         // The shift needs a 64-bit operand, as a 32-bit int cannot be shifted by 40. The result
         // is 1099511627776, beyond the int32 range.
         list.set_field_2(int64_t{1} << 40);
         // Each mutable_data() call returns the same submessage, so this value and the face data
         // set below accumulate in it.
         list.mutable_data()->mutable_field_3()->set_y(-4);
         list.mutable_data()->mutable_face_data()->set_image_width(100);
         list.mutable_data()
             ->mutable_face_data()
             ->add_faces()
             ->mutable_detection_box()
             ->mutable_point2()
             ->set_x(50);
         return list.SerializeAsString();
       },
       {kEditList,
        R"(filters { attributes { tags: AUTO_ENHANCE }
                     [orrimo_editing_auto_enhance.light_filter_params] {
                       auto_params { strength: 0.3 } } }
           filters { [orrimo_editing_filters.straighten_filter_params] {
                       angle: -10 crop { rect { left: 0.1 right: 0.9 } } } }
           field_2: 1099511627776 rotation: ROTATE_270
           data { face_data { image_width: 100 faces { detection_box { point2 { x: 50 } } } }
                  field_3 { y: -4 } })"},
       "",
       0},
  };
}

class ProducedTest : public testing::TestWithParam<ProducedCase> {};

// Covers the writing side alone: nothing is parsed back, and protoc's encoding of the text is the
// sole reference for the bytes.
TEST_P(ProducedTest, MatchesProtoc) {
  const ProducedCase& c = GetParam();
  const std::string output = c.build();
  EXPECT_EQ(Hex(output), Hex(Encode(c.expected.type, c.expected.text)));
  if (!c.expected_raw.empty()) {
    EXPECT_EQ(DecodeRaw(output), c.expected_raw);
  }
  if (c.expected_size != 0) {
    EXPECT_EQ(output.size(), c.expected_size);
  }
}

INSTANTIATE_TEST_SUITE_P(Schema, ProducedTest, testing::ValuesIn(ProducedCases()),
                         [](const testing::TestParamInfo<ProducedCase>& info) {
                           return info.param.name;
                         });

TEST(ArenaTest, ParsedSubmessagesLiveOnTheMessagesArena) {
  // Owns everything created below and frees it at the end of the test, so the raw pointers are
  // never deleted and must not outlive it.
  google::protobuf::Arena arena;
  auto* score = google::protobuf::Arena::CreateMessage<image_content::ExposureQualityScore>(&arena);
  ASSERT_TRUE(score->ParseFromString(
      Encode("image_content.ExposureQualityScore",
             "field_2 { field_5 { field_1: 3 } } field_5 { field_8 { field_3: [1, 2] } }")));
  EXPECT_EQ(score->GetArena(), &arena);
  // Submessages created by the parser must be placed on the parent's arena. An unset one would
  // return the shared default instance, which has no arena, so this also shows that the field was
  // parsed.
  EXPECT_EQ(score->field_2().GetArena(), &arena);
  EXPECT_EQ(score->field_5(0).GetArena(), &arena);
  EXPECT_EQ(score->field_5(0).field_8().field_3(1), 2);

  auto* list = google::protobuf::Arena::CreateMessage<orrimo_editing_filters::EditList>(&arena);
  // Same rule for messages built through accessors: each mutable call creates its level on the
  // arena of its parent, and the check below looks at the deepest one.
  list->mutable_data()->mutable_auto_enhance_data()->mutable_field_2()->set_field_2(1);
  EXPECT_EQ(list->data().auto_enhance_data().field_2().GetArena(), &arena);
}

}  // namespace
