// The 18 filter extensions are registered once the library is loaded, even
// when the binary that links it never names them (see schema_load_probe.cc).
//
// A registered extension is parsed as its message and written back among the
// extensions, before the unknown bytes; an unregistered number stays among the
// unknown bytes. A list whose first filter field is the unregistered number
// 12345678 followed by number N therefore comes back reordered exactly when N
// is registered.
#include <dlfcn.h>

#include <sstream>
#include <string>
#include <vector>

#include "editor/schema/protoc_paths.h"
#include "editor/schema/protoc_runner.h"
#include "gtest/gtest.h"

extern "C" bool SchemaProbeRoundTrip(const std::string& in, std::string* out);

namespace {

using schema_testing::Encode;
using schema_testing::Hex;

constexpr const char* kFilterParams = "orrimo_editing_filters.FilterParams";
constexpr const char kUnregistered[] = R"([schema_fixtures.unregistered_12345678]: "x")";

// |bytes| as a quoted text-format string.
std::string Quoted(const std::string& bytes) {
  std::string text = "\"";
  for (unsigned char c : bytes) {
    const char octal[] = {'\\', static_cast<char>('0' + (c >> 6)),
                          static_cast<char>('0' + ((c >> 3) & 7)), static_cast<char>('0' + (c & 7)),
                          0};
    text += octal;
  }
  return text + "\"";
}

// An edit list of one filter holding the fields |first|, then |second|.
std::string ListOfOneFilter(const std::string& first, const std::string& second) {
  const std::string filter = Encode(kFilterParams, first) + Encode(kFilterParams, second);
  return Encode("schema_fixtures.FilterList", "filters: " + Quoted(filter));
}

TEST(SchemaLoadTest, AllFilterExtensionsRegistered) {
  const char* const registered[] = {
      "orrimo_editing_auto_enhance.auto_enhance_params",
      "orrimo_editing_filters.straighten_filter_params",
      "orrimo_editing_filters.filter_params_field_list",
      "orrimo_editing_auto_enhance.aebcs_filter_params",
      "orrimo_editing_auto_enhance.denoise_filter_params",
      "orrimo_editing_auto_enhance.lsc_tonal_structure_filter_params",
      "orrimo_editing_auto_enhance.lut_curve_filter_params",
      "orrimo_editing_auto_enhance.selective_color_pop_filter_params",
      "orrimo_editing_auto_enhance.skin_softener_filter_params",
      "orrimo_editing_auto_enhance.vignette_filter_params",
      "orrimo_editing_auto_enhance.redeye_filter_params",
      "orrimo_editing_auto_enhance.face_color_correction_filter_params",
      "orrimo_editing_auto_enhance.auto_rectify_filter_params",
      "orrimo_editing_auto_enhance.teeth_whitening_filter_params",
      "orrimo_editing_filters.look_3d_lut_filter_params",
      "orrimo_editing_auto_enhance.light_filter_params",
      "orrimo_editing_auto_enhance.color_filter_params",
      "orrimo_editing_auto_enhance.pop_filter_params",
  };
  for (const char* extension : registered) {
    SCOPED_TRACE(extension);
    const std::string field = std::string("[") + extension + "] {}";
    std::string output;
    ASSERT_TRUE(SchemaProbeRoundTrip(ListOfOneFilter(kUnregistered, field), &output));
    EXPECT_EQ(Hex(output), Hex(ListOfOneFilter(field, kUnregistered)));
  }
}

// The linker symbols of the default instances of every message that the schema
// file |proto| defines, nested messages included ("Outer_Inner").
std::vector<std::string> DefaultInstanceSymbols(const std::string& proto) {
  struct Block {
    bool message;
    std::string name;
  };
  std::vector<Block> open;
  std::vector<std::string> symbols;
  std::string package;
  std::istringstream text(schema_testing::DescriptorSetText(proto));
  for (std::string line; std::getline(text, line);) {
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    line = line.substr(start);
    if (line.back() == '{') {
      const bool message = line == "message_type {" || line == "nested_type {";
      open.push_back({message, ""});
    } else if (line == "}") {
      const Block block = open.back();
      open.pop_back();
      if (!block.message) continue;
      std::string name;
      for (const Block& outer : open) {
        if (outer.message) name += outer.name + "_";
      }
      name = "_" + name + block.name + "_default_instance_";
      symbols.push_back("_ZN" + std::to_string(package.size()) + package +
                        std::to_string(name.size()) + name + "E");
    } else if (line.rfind("package: \"", 0) == 0 && open.size() == 1) {
      package = line.substr(10, line.size() - 11);
    } else if (line.rfind("name: \"", 0) == 0 && !open.empty() && open.back().message &&
               open.back().name.empty()) {
      open.back().name = line.substr(7, line.size() - 8);
    }
  }
  return symbols;
}

// Every schema file is part of the library and makes its default instances at
// load, also the files whose messages no code names (they are carried only).
TEST(SchemaLoadTest, EveryMessageHasItsDefaultInstance) {
  size_t messages = 0;
  for (const char* proto : schema_testing::kSchemaProtoFiles) {
    for (const std::string& symbol : DefaultInstanceSymbols(proto)) {
      ++messages;
      EXPECT_NE(dlsym(RTLD_DEFAULT, symbol.c_str()), nullptr) << proto << ": " << symbol;
    }
  }
  EXPECT_GT(messages, 100u);
}

TEST(SchemaLoadTest, OtherNumbersStayUnknownInInputOrder) {
  for (const char* field :
       {"[schema_fixtures.unregistered_1000]: 5", "[schema_fixtures.unregistered_43123457]: -1"}) {
    SCOPED_TRACE(field);
    const std::string input = ListOfOneFilter(kUnregistered, field);
    std::string output;
    ASSERT_TRUE(SchemaProbeRoundTrip(input, &output));
    EXPECT_EQ(Hex(output), Hex(input));
  }
}

}  // namespace
