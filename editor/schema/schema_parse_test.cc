// Which edit lists parse: the strict parse of an EditList tests the required
// fields of everything it holds, through the filter extensions, the analysis
// data and the faces, and refuses malformed bytes.
#include <functional>
#include <string>
#include <vector>

#include "editor/schema/edit_list.pb.h"
#include "editor/schema/filter_extensions.h"
#include "editor/schema/protoc_runner.h"
#include "gtest/gtest.h"

namespace {

using schema_testing::Encode;
using schema_testing::Hex;

// Describes one input for the strict parse and whether it has to succeed. ParseCases() lists them,
// and StrictParse has protoc encode the text, applies |mangle| if there is one, and compares the
// result of ParseFromString() with |parses|. Two plain tests at the end cover an empty input read
// over a filled list, and a partial parse.
struct ParseCase {
  std::string name;
  std::string type;  // the fixture's message type
  std::string text;
  bool parses;
  // Applied to protoc's bytes, for inputs that no message can describe.
  std::function<std::string(std::string)> mangle = nullptr;
};

// Found by gtest through argument-dependent lookup; failures then print the case name instead of
// the raw bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

constexpr const char* kEditList = "orrimo_editing_filters.EditList";
// Lets protoc produce bytes that EditList's own types would refuse, such as a string in a number
// field or an enum value of 7.
constexpr const char* kRaw = "schema_fixtures.RawEditList";

// |set| picks auto_params or user_params, and |record| gives the fields of one entry in it.
std::string Redeye(const std::string& set, const std::string& record) {
  return "filters { [orrimo_editing_auto_enhance.redeye_filter_params] { " + set + " { field_1 { " +
         record + " } } } }";
}

std::string Metadata(const std::string& fields) {
  return "data { auto_enhance_data { field_2 { " + fields + " } } }";
}

std::string Face(const std::string& fields) {
  return "data { face_data { field_1 { " + fields + " } } }";
}

const char kBox[] = "field_1: 1 field_2: 2 field_3: 3 field_4: 4";

// The missing-field cases put the gap several levels down, so the check has to descend through
// extensions and submessages. The enum value 7 is out of range and is kept as an unknown field, so
// the required field counts as missing. Data under an unregistered number stays opaque bytes and
// is not checked.
std::vector<ParseCase> ParseCases() {
  const std::string box = kBox;
  // The mangled bytes, by tag: 0x10 is field 2 as a varint, followed by ten bytes that all ask for
  // another; 0x2a is field 5 with length 5 but only two bytes left; 0x17 has wire type 7, which
  // does not exist. 0x0b and 0x0c open and close group 1: 20 levels stay within protobuf's default
  // recursion limit of 100, 200 do not.
  return {
      {"Empty", kEditList, "", true},
      {"RedeyeRecordComplete", kEditList,
       Redeye("auto_params", "field_1: 1 field_2: 2 field_3: 3 field_4: 4"), true},
      {"RedeyeRecordWithoutField4", kEditList,
       Redeye("auto_params", "field_1: 1 field_2: 2 field_3: 3"), false},
      {"RedeyeUserRecordWithoutField1", kEditList,
       Redeye("user_params", "field_2: 2 field_3: 3 field_4: 4"), false},
      {"ImageMetadataComplete", kEditList, Metadata("field_2: 1 field_3: 2 field_5: -3"), true},
      {"ImageMetadataWithoutField2", kEditList, Metadata("field_3: 2"), false},
      {"ImageMetadataWithoutField3", kEditList, Metadata("field_2: 1"), false},
      {"AutoEnhanceDataWithoutImageMetadata", kEditList,
       "data { auto_enhance_data { field_5: 3 field_4 { field_1: 0.5 } } }", true},
      {"ImageMetadataField2WithWrongWireType", kRaw,
       R"(data { auto_enhance_data { field_2 { field_2: "x" field_3: 2 } } })", false},
      {"FaceParamsComplete", kEditList,
       Face("field_1 { " + box + " } field_22 { " + box +
            " } field_2 { field_1: 1 field_2: 2 field_3: LANDMARK_TYPE_45 }"),
       true},
      {"FaceParamsBoxWithoutField4", kEditList,
       Face("field_1 { field_1: 1 field_2: 2 field_3: 3 }"), false},
      {"FaceParamsSecondBoxWithoutField1", kEditList,
       Face("field_22 { field_2: 2 field_3: 3 field_4: 4 }"), false},
      {"LandmarkPositionWithoutType", kEditList, Face("field_2 { field_1: 1 field_2: 2 }"), false},
      {"LandmarkPositionTypeOutOfRange", kRaw, Face("field_2 { field_1: 1 field_2: 2 field_3: 7 }"),
       false},
      {"CompactFacesHaveNoRequiredFields", kEditList,
       "data { face_data { faces { landmarks { } } } }", true},
      {"PackedDoublesWholeValues", kRaw,
       R"(filters { field_58792500 { auto_params { b1: "12345678abcdefgh" } } })", true},
      {"PackedDoublesNotMultipleOfEight", kRaw,
       R"(filters { field_58792500 { auto_params { b1: "1234567" } } })", false},
      {"RedeyeRecordInUnregisteredFilterIsNotTested", kEditList,
       R"(filters { [schema_fixtures.unregistered_12345678]: "\n\002\n\000" })", true},
      {"Truncated", kEditList, Redeye("auto_params", "field_1: 1 field_2: 2 field_3: 3 field_4: 4"),
       false, [](std::string b) { return b.substr(0, b.size() - 1); }},
      {"MalformedVarint", kEditList, "field_2: 1", false,
       [](std::string b) { return b + "\x10" + std::string(10, '\xff'); }},
      {"LengthPastEnd", kEditList, "field_2: 1", false,
       [](std::string b) { return b + "\x2a\x05\x08\x01"; }},
      {"InvalidWireType", kEditList, "field_2: 1", false, [](std::string b) { return b + "\x17"; }},
      // Field 1 as start-group tags: an unknown group, read to its end tag.
      {"UnknownGroupsNested", kEditList, "field_2: 1", true,
       [](std::string b) { return b + std::string(20, '\x0b') + std::string(20, '\x0c'); }},
      {"NestingTooDeep", kEditList, "field_2: 1", false,
       [](std::string b) { return b + std::string(200, '\x0b') + std::string(200, '\x0c'); }},
  };
}

class EditListParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(EditListParseTest, StrictParse) {
  const ParseCase& c = GetParam();
  // An empty message encodes to no bytes, so protoc is not needed for it.
  std::string bytes = c.text.empty() ? "" : Encode(c.type, c.text);
  if (c.mangle) bytes = c.mangle(bytes);
  orrimo_editing_filters::EditList list;
  EXPECT_EQ(list.ParseFromString(bytes), c.parses) << Hex(bytes);
}

// Gives names like Schema/EditListParseTest.StrictParse/Truncated, so case names must be unique
// and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Schema, EditListParseTest, testing::ValuesIn(ParseCases()),
                         [](const testing::TestParamInfo<ParseCase>& info) {
                           return info.param.name;
                         });

TEST(EditListParseTest, EmptyBytesGiveEmptyList) {
  orrimo_editing_filters::EditList list;
  // Set beforehand to show that parsing clears the old content even when there are no bytes to
  // read.
  list.set_field_2(3);
  ASSERT_TRUE(list.ParseFromString(""));
  EXPECT_EQ(list.filters_size(), 0);
  EXPECT_FALSE(list.has_field_2());
  EXPECT_FALSE(list.has_rotation());
  EXPECT_FALSE(list.has_data());
  // An absent data reads as the empty defaults all the way down.
  EXPECT_EQ(list.data().auto_enhance_data().field_2().field_4(), 4);
}

TEST(EditListParseTest, PartialParseKeepsWhatWasRead) {
  // Serialising does not test required fields; only the strict parse does.
  orrimo_editing_filters::EditList list;
  // One redeye record with only field 1 set; the cases above show that leaving out field 4 alone
  // already fails the strict parse.
  list.add_filters()
      ->MutableExtension(orrimo_editing_auto_enhance::redeye_filter_params)
      ->mutable_auto_params()
      ->add_field_1()
      ->set_field_1(1);
  const std::string bytes = list.SerializePartialAsString();
  EXPECT_FALSE(bytes.empty());
  orrimo_editing_filters::EditList parsed;
  EXPECT_FALSE(parsed.ParseFromString(bytes));
  ASSERT_TRUE(parsed.ParsePartialFromString(bytes));
  EXPECT_EQ(parsed.SerializePartialAsString(), bytes);
  // The gap lies inside an extension, so this holds only because the check descends into
  // extensions as well.
  EXPECT_FALSE(parsed.IsInitialized());
}

}  // namespace
