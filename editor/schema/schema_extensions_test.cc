// The filter extension registry: the 18 FilterParams extensions, their
// numbers and message types, checked against protoc's encoding.
#include <functional>
#include <string>
#include <vector>

#include "editor/schema/filter_extensions.h"
#include "editor/schema/protoc_runner.h"
#include "gtest/gtest.h"

namespace {

namespace ae = orrimo_editing_auto_enhance;
namespace ef = orrimo_editing_filters;

// Holds one extension identifier with its type erased. Identifiers differ in C++ type, so the
// callables bind them and let all rows share one vector. Registry() builds the rows through Row(),
// and the test then walks them, setting the hand-written numbers and names against the
// identifiers, the anchor table and protoc's bytes, both written and parsed.
struct ExtensionRow {
  int number;
  std::string name;       // the extension as protoc's text format names it
  std::string type_name;  // of the message it carries
  // Address of the global identifier itself, kept as void because only its identity is compared
  // with the anchor table.
  const void* identifier;
  std::function<int()> identifier_number;
  std::function<std::string()> carried_type_name;
  // A FilterParams holding the extension at its defaults, written.
  std::function<std::string()> written;
  // Whether parsing |bytes| as a FilterParams yields the extension.
  std::function<bool(const std::string& bytes)> parsed;
};

// The row keeps the address of |id| and its callables refer to it, so |id| has to outlive the row.
// Taking it by reference also matters for the anchor check: a copy would have another address.
template <class Id>
ExtensionRow Row(const Id& id, int number, std::string name, std::string type_name) {
  return {number,
          std::move(name),
          std::move(type_name),
          &id,
          [&id] { return id.number(); },
          [&id] { return ef::FilterParams().GetExtension(id).GetTypeName(); },
          [&id] {
            ef::FilterParams params;
            // Marks the extension present without setting anything in it, so the output is just a
            // tag and a zero length. For 42121930 the tag value is 42121930 * 8 + 2 = 336975442.
            params.MutableExtension(id);
            return params.SerializeAsString();
          },
          [&id](const std::string& bytes) {
            ef::FilterParams params;
            // An unregistered number would still parse, into the unknown fields, so HasExtension()
            // is what tells the two apart.
            return params.ParseFromString(bytes) && params.HasExtension(id);
          }};
}

// Rows are in ascending number order, which has to be the order of the anchor table too, since the
// test pairs them by index.
std::vector<ExtensionRow> Registry() {
  const std::string a = "orrimo_editing_auto_enhance.";
  const std::string f = "orrimo_editing_filters.";
  return {
      Row(ae::auto_enhance_params, 42121930, a + "auto_enhance_params", a + "AutoEnhanceParams"),
      Row(ef::straighten_filter_params, 43123456, f + "straighten_filter_params",
          f + "StraightenFilterParams"),
      Row(ef::filter_params_field_list, 47515103, f + "filter_params_field_list",
          f + "FilterParamsFieldList"),
      Row(ae::aebcs_filter_params, 48591739, a + "aebcs_filter_params", a + "AEBCSFilterParams"),
      Row(ae::denoise_filter_params, 48591830, a + "denoise_filter_params",
          a + "DenoiseFilterParams"),
      Row(ae::lsc_tonal_structure_filter_params, 48591920, a + "lsc_tonal_structure_filter_params",
          a + "LSCTonalStructureFilterParams"),
      Row(ae::lut_curve_filter_params, 48592003, a + "lut_curve_filter_params",
          a + "LUTCurveFilterParams"),
      Row(ae::selective_color_pop_filter_params, 48592164, a + "selective_color_pop_filter_params",
          a + "SelectiveColorPopFilterParams"),
      Row(ae::skin_softener_filter_params, 48592239, a + "skin_softener_filter_params",
          a + "SkinSoftenerFilterParams"),
      Row(ae::vignette_filter_params, 48592306, a + "vignette_filter_params",
          a + "VignetteFilterParams"),
      Row(ae::redeye_filter_params, 49150953, a + "redeye_filter_params", a + "RedeyeFilterParams"),
      Row(ae::face_color_correction_filter_params, 54053024,
          a + "face_color_correction_filter_params", a + "FaceColorCorrectionFilterParams"),
      Row(ae::auto_rectify_filter_params, 58792500, a + "auto_rectify_filter_params",
          a + "AutoRectifyFilterParams"),
      Row(ae::teeth_whitening_filter_params, 60936852, a + "teeth_whitening_filter_params",
          a + "TeethWhiteningFilterParams"),
      Row(ef::look_3d_lut_filter_params, 72751461, f + "look_3d_lut_filter_params",
          f + "Look3DLutFilterParams"),
      Row(ae::light_filter_params, 77306139, a + "light_filter_params", a + "LightFilterParams"),
      Row(ae::color_filter_params, 77307489, a + "color_filter_params", a + "ColorFilterParams"),
      Row(ae::pop_filter_params, 77307817, a + "pop_filter_params", a + "PopFilterParams"),
  };
}

TEST(FilterExtensionsTest, RegistryMatchesProtoc) {
  const std::vector<ExtensionRow> rows = Registry();
  // Stops here on a mismatch because the loop uses row positions to index the anchor table.
  ASSERT_EQ(rows.size(), static_cast<size_t>(kFilterExtensionCount));
  for (size_t i = 0; i < rows.size(); ++i) {
    const ExtensionRow& row = rows[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.identifier_number(), row.number);
    EXPECT_EQ(row.carried_type_name(), row.type_name);
    // The anchor table that keeps the registrations linked names them all.
    EXPECT_EQ(editor_schema_filter_extensions[i], row.identifier);

    // The bracketed name makes protoc look up the number itself, so a row whose name belongs to
    // another extension than its identifier fails the byte comparison.
    const std::string reference =
        schema_testing::Encode("orrimo_editing_filters.FilterParams", "[" + row.name + "] {}");
    EXPECT_EQ(schema_testing::Hex(row.written()), schema_testing::Hex(reference));
    EXPECT_TRUE(row.parsed(reference));
  }
}

}  // namespace
