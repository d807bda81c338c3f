// ImageMetadata: the generated schema checked against its table through
// protoc's descriptor of the file, and its wire behaviour against protoc.
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "editor/schema/image_metadata.pb.h"
#include "editor/schema/protoc_runner.h"
#include "gtest/gtest.h"

namespace {

using schema_testing::DecodeRaw;
using schema_testing::Encode;
using schema_testing::Hex;

// Holds one field of a message as protoc's descriptor text spells it, with a string left empty
// when the descriptor has no such line. ParseDescriptor() fills these from the text, and the
// schema test compares them with the expected table. The wire tests do without them: they take
// bytes through ImageMetadata and compare the output with protoc's.
struct FieldInfo {
  int number = 0;
  std::string label;
  std::string type;
  std::string type_name;
  std::string default_value;
};

// Takes off the outer quotes only; escapes inside stay as they are. Numbers and enum names such as
// LABEL_REPEATED have no quotes and come back unchanged.
std::string Unquote(const std::string& value) {
  if (value.size() >= 2 && value.front() == '"') return value.substr(1, value.size() - 2);
  return value;
}

// Fields per message, in definition order, from the text form of a
// FileDescriptorSet.
std::map<std::string, std::vector<FieldInfo>> ParseDescriptor(const std::string& text) {
  std::map<std::string, std::vector<FieldInfo>> messages;
  std::istringstream in(text);
  std::string line;
  // Names of the open blocks, outermost first. A field of a top-level message sits at depth three:
  // file, message_type, field.
  std::vector<std::string> blocks;
  std::string message;
  FieldInfo field;
  while (std::getline(in, line)) {
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    line = line.substr(start);
    if (line.back() == '{') {
      blocks.push_back(line.substr(0, line.find(' ')));
      // Starts clean, or a field without a default would inherit the one of the field before it.
      if (blocks.back() == "field") field = FieldInfo();
      continue;
    }
    if (line == "}") {
      // The field is complete only at its closing brace. The depth test drops fields of nested
      // messages, which close at depth four.
      if (blocks.back() == "field" && blocks.size() == 3) messages[message].push_back(field);
      blocks.pop_back();
      continue;
    }
    const size_t colon = line.find(": ");
    const std::string key = line.substr(0, colon);
    const std::string value = Unquote(line.substr(colon + 2));
    // Depth two keeps the name lines of fields and nested types from replacing the message name.
    if (blocks.size() == 2 && blocks.back() == "message_type" && key == "name") message = value;
    if (blocks.size() != 3 || blocks.back() != "field") continue;
    if (key == "number") field.number = std::stoi(value);
    if (key == "label") field.label = value;
    if (key == "type") field.type = value;
    if (key == "type_name") field.type_name = value;
    if (key == "default_value") field.default_value = value;
  }
  return messages;
}

TEST(ImageMetadataSchemaTest, FieldsMatchTheTable) {
  auto messages =
      ParseDescriptor(schema_testing::DescriptorSetText("editor/schema/image_metadata.proto"));
  // Indexing adds an empty entry if the message is missing, so the size check below fails. The
  // reference stays valid when later lines index other messages, as a map never moves its
  // elements.
  const std::vector<FieldInfo>& fields = messages["ImageMetadata"];
  EXPECT_EQ(fields.size(), 287u);

  std::map<int, FieldInfo> by_number;
  int repeated = 0;
  int required = 0;
  for (const FieldInfo& f : fields) {
    by_number[f.number] = f;
    repeated += f.label == "LABEL_REPEATED";
    required += f.label == "LABEL_REQUIRED";
  }
  // Equal sizes mean no number occurs twice, since duplicates would collapse in the map.
  EXPECT_EQ(by_number.size(), fields.size());
  EXPECT_EQ(repeated, 35);
  EXPECT_EQ(required, 2);

  std::set<int> undefined;
  for (int n = 1; n <= 357; ++n) {
    if (!by_number.count(n)) undefined.insert(n);
  }
  // These 22 numbers and the two ranges added below, 26 and 22 long, make 70 gaps. 357 - 70 = 287,
  // the field count checked above, so no field lies beyond 357.
  std::set<int> expected_undefined = {1,   132, 133, 146, 147, 148, 150, 195, 199, 201, 202,
                                      203, 206, 222, 223, 224, 231, 248, 266, 271, 275, 348};
  for (int n = 6; n <= 31; ++n) expected_undefined.insert(n);
  for (int n = 78; n <= 99; ++n) expected_undefined.insert(n);
  EXPECT_EQ(undefined, expected_undefined);

  const std::vector<FieldInfo> samples = {
      {2, "LABEL_REQUIRED", "TYPE_INT32", "", ""},
      {3, "LABEL_REQUIRED", "TYPE_INT32", "", ""},
      {4, "LABEL_OPTIONAL", "TYPE_INT32", "", "4"},
      {32, "LABEL_OPTIONAL", "TYPE_INT64", "", ""},
      {36, "LABEL_OPTIONAL", "TYPE_INT32", "", "1"},
      {53, "LABEL_REPEATED", "TYPE_STRING", "", ""},
      {73, "LABEL_OPTIONAL", "TYPE_DOUBLE", "", ""},
      {76, "LABEL_OPTIONAL", "TYPE_BOOL", "", ""},
      {165, "LABEL_OPTIONAL", "TYPE_FLOAT", "", ""},
      {186, "LABEL_OPTIONAL", "TYPE_INT32", "", ""},
      {241, "LABEL_OPTIONAL", "TYPE_BOOL", "", ""},
      {294, "LABEL_REPEATED", "TYPE_INT32", "", ""},
      {311, "LABEL_REPEATED", "TYPE_INT32", "", ""},
      {336, "LABEL_OPTIONAL", "TYPE_MESSAGE", ".orrimo.AnimationMetadata", ""},
      {337, "LABEL_OPTIONAL", "TYPE_MESSAGE", ".orrimo.KDepthMetadata", ""},
      {341, "LABEL_OPTIONAL", "TYPE_MESSAGE", ".orrimo.PanoramaMetadata", ""},
      {346, "LABEL_REPEATED", "TYPE_FLOAT", "", ""},
      {347, "LABEL_OPTIONAL", "TYPE_INT64", "", ""},
      {356, "LABEL_OPTIONAL", "TYPE_INT32", "", ""},
      {357, "LABEL_REPEATED", "TYPE_STRING", "", ""},
  };
  for (const FieldInfo& want : samples) {
    SCOPED_TRACE(want.number);
    const FieldInfo& got = by_number[want.number];
    EXPECT_EQ(got.label, want.label);
    EXPECT_EQ(got.type, want.type);
    EXPECT_EQ(got.type_name, want.type_name);
    EXPECT_EQ(got.default_value, want.default_value);
  }
  // The order of definition: 347 directly after 32.
  ASSERT_GT(fields.size(), 6u);
  EXPECT_EQ(fields[4].number, 32);
  EXPECT_EQ(fields[5].number, 347);

  EXPECT_EQ(messages["AnimationMetadata"].size(), 1u);
  EXPECT_EQ(messages["AnimationMetadata"][0].type, "TYPE_INT64");
  EXPECT_EQ(messages["PanoramaMetadata"].size(), 1u);
  EXPECT_EQ(messages["PanoramaMetadata"][0].type, "TYPE_BOOL");
  EXPECT_EQ(messages["KDepthMetadata"].size(), 7u);
}

constexpr const char* kMetadata = "orrimo.ImageMetadata";
// Sets the required fields 2 and 3, so a strict parse can succeed, and lists the fields in
// ascending number order. The raw string leaves \377 for protoc to turn into the byte 0xff.
constexpr const char* kKnown =
    R"(field_2: 640 field_3: 480 field_5: -2 field_33: "c\377m" field_36: 2 field_53: ["a", "b"]
       field_73: 0.5 field_117: -9000000000 field_241: true field_294: [3, -3]
       field_336 { field_1: -1 } field_337 { field_1: "d" field_6: 7 } field_346: [1.5, -2]
       field_347: 9000000000 field_357: "z")";

TEST(ImageMetadataWireTest, UnknownFieldsComeBackAfterKnownInShortestForm) {
  // Field 20 = 5, its varint padded with redundant continuation bytes.
  const std::string padded_field_20("\xa0\x01\x85\x80\x80\x00", 6);
  // The unknown numbers come in the order 1, 90, 20, 348, 99, so sorting them on output would
  // show.
  const std::string input = Encode(kMetadata, kKnown) +
                            Encode("schema_fixtures.Unknown", R"(f1: 1 f90: "ninety")") +
                            padded_field_20 + Encode("schema_fixtures.Unknown", "f348: 7") +
                            Encode("schema_fixtures.Grouped", R"(G99 { a: 1 b: "g" })");
  orrimo::ImageMetadata metadata;
  ASSERT_TRUE(metadata.ParseFromString(input));
  EXPECT_EQ(metadata.field_2(), 640);
  EXPECT_EQ(metadata.field_117(), -9000000000);
  EXPECT_EQ(metadata.field_337().field_6(), 7);
  EXPECT_EQ(metadata.field_346(1), -2.0f);

  // Only field 20 differs from the input: its value 5 shrinks from four bytes to one. Fields 1 and
  // 20 still follow the known ones despite their low numbers.
  const std::string expected =
      Encode(kMetadata, kKnown) + Encode("schema_fixtures.Unknown", R"(f1: 1 f90: "ninety")") +
      Encode("schema_fixtures.Unknown", "f20: 5") + Encode("schema_fixtures.Unknown", "f348: 7") +
      Encode("schema_fixtures.Grouped", R"(G99 { a: 1 b: "g" })");
  EXPECT_EQ(Hex(metadata.SerializeAsString()), Hex(expected));

  // Copies and merges carry the unknown bytes along.
  orrimo::ImageMetadata copy;
  copy.MergeFrom(metadata);
  EXPECT_EQ(Hex(copy.SerializeAsString()), Hex(expected));
}

TEST(ImageMetadataWireTest, RequiredFieldWithWrongWireTypeIsUnknown) {
  const std::string input =
      Encode(kMetadata, "field_3: 1") + Encode("schema_fixtures.Blobs", R"(b2: "x")");
  orrimo::ImageMetadata metadata;
  // Field 2 arrives length-delimited where a varint is due, so it does not count as set and the
  // strict parse fails on the missing required field. The bytes themselves are well formed, which
  // is why the partial parse succeeds.
  EXPECT_FALSE(metadata.ParseFromString(input));
  ASSERT_TRUE(metadata.ParsePartialFromString(input));
  EXPECT_FALSE(metadata.has_field_2());
  EXPECT_FALSE(metadata.IsInitialized());
  EXPECT_EQ(Hex(metadata.SerializePartialAsString()), Hex(input));
}

TEST(ImageMetadataWireTest, PackedFloatsAreWrittenOneTagEach) {
  // A packed record and then a single element: the parser takes both forms for a repeated float
  // and appends them in order.
  const std::string input = Encode(kMetadata, "field_2: 1 field_3: 1") +
                            Encode("schema_fixtures.PackedFloats", "p346: [0.5, 1, -1]") +
                            Encode(kMetadata, "field_346: 2");
  orrimo::ImageMetadata metadata;
  ASSERT_TRUE(metadata.ParseFromString(input));
  const std::string output = metadata.SerializeAsString();
  EXPECT_EQ(Hex(output),
            Hex(Encode(kMetadata, "field_2: 1 field_3: 1 field_346: [0.5, 1, -1, 2]")));
  // Four separate records of four bytes each; 0x3f000000 is 0.5 and 0xbf800000 is -1.
  EXPECT_EQ(DecodeRaw(output),
            "2: 1\n3: 1\n346: 0x3f000000\n346: 0x3f800000\n346: 0xbf800000\n346: 0x40000000\n");
}

TEST(ImageMetadataWireTest, ProducedFieldsMatchProtoc) {
  orrimo::ImageMetadata metadata;
  metadata.set_field_5(-1);
  // Getting the mutable message is enough to mark it present, so it is written with length zero.
  metadata.mutable_field_341();
  // A field equal to its default is written once it is present.
  metadata.set_field_4(4);
  // Writing does not test the required fields.
  const std::string output = metadata.SerializePartialAsString();
  EXPECT_EQ(Hex(output), Hex(Encode(kMetadata, "field_4: 4 field_5: -1 field_341 {}")));
  // A negative int32 is sign-extended to 64 bits on the wire, so -1 reads back as 2^64 - 1. Fields
  // appear by number, not in the order they were set.
  EXPECT_EQ(DecodeRaw(output), "4: 4\n5: 18446744073709551615\n341: \"\"\n");

  orrimo::ImageMetadata parsed;
  ASSERT_TRUE(parsed.ParsePartialFromString(output));
  EXPECT_TRUE(parsed.has_field_341());
  EXPECT_FALSE(parsed.field_341().has_field_1());
}

}  // namespace
