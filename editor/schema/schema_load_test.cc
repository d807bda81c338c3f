// The 18 filter extensions are registered once the library is loaded, even
// when the binary that links it never names them (see schema_load_probe.cc).
//
// A registered extension is parsed as its message and written back among the
// extensions, before the unknown bytes; an unregistered number stays among the
// unknown bytes. A list whose first filter field is the unregistered number
// 12345678 followed by number N therefore comes back reordered exactly when N
// is registered.
#include <string>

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
