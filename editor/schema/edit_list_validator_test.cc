/*
 * Feeds hand-built edit lists to ValidateEditList and compares three things with a table row: the
 * verdict, the captured error lines and the list's bytes before and after the call. Each Add
 * function appends one filter, or a whole chain for the editor's own order, so the order of calls
 * in a row is the order of filters the validator sees. Rows that need a state the builders cannot
 * express reach back into the list with mutable_filters(0). The list owns every message; the
 * builders hand out plain pointers into it.
 */
#include "editor/schema/edit_list_validator.h"

#include <math.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/core/testing/native_log_capture.h"
#include "editor/schema/filter_extensions.h"

namespace orrimo_editing_mobile {
namespace {

using orrimo_editing_filters::EditList;
using orrimo_editing_filters::FilterParams;

namespace ae = orrimo_editing_auto_enhance;
namespace filters = orrimo_editing_filters;

// Filter builders. |tagged| adds the AUTO_ENHANCE tag.
FilterParams* Tagged(FilterParams* filter, bool tagged) {
  // mutable_attributes() creates the attributes message as soon as it is called, so an untagged
  // filter must not reach it: its attributes stay absent rather than present and empty.
  if (tagged) filter->mutable_attributes()->add_tags(filters::AUTO_ENHANCE);
  return filter;
}

// Takes no |tagged| argument: a straighten filter is accepted without the AUTO_ENHANCE tag, as the
// rows with an angle of 45 or -45 show. The same holds for AddLook.
void AddStraighten(EditList* list, float angle) {
  list->add_filters()->MutableExtension(filters::straighten_filter_params)->set_angle(angle);
}

// Sets only the auto strength. Rows about user values add user_params afterwards, which leaves the
// auto strength in place and lets the two be judged apart.
void AddColor(EditList* list, float auto_strength, bool tagged = true) {
  Tagged(list->add_filters(), tagged)
      ->MutableExtension(ae::color_filter_params)
      ->mutable_auto_params()
      ->set_strength(auto_strength);
}

void AddLight(EditList* list, float auto_strength, bool tagged = true) {
  Tagged(list->add_filters(), tagged)
      ->MutableExtension(ae::light_filter_params)
      ->mutable_auto_params()
      ->set_strength(auto_strength);
}

// Sets neither auto nor user values and returns the parameters, so a row can fill in just the
// field it is about and leave all others at their defaults.
ae::PopFilterParams* AddPop(EditList* list, bool tagged = true) {
  return Tagged(list->add_filters(), tagged)->MutableExtension(ae::pop_filter_params);
}

ae::VignetteFilterParams* AddVignette(EditList* list, bool tagged = true) {
  return Tagged(list->add_filters(), tagged)->MutableExtension(ae::vignette_filter_params);
}

filters::Look3DLutFilterParams* AddLook(EditList* list) {
  return list->add_filters()->MutableExtension(filters::look_3d_lut_filter_params);
}

// Appends a filter outside the rendered kinds, which is what moves a list away from
// kEditListValid. Tagged without user edits it leads to kEditListAutoEnhanceOnly, tagged with them
// to kEditListHasUserEdits, and untagged to kEditListInvalid.
void AddDenoise(EditList* list, bool tagged, bool user_edits) {
  ae::DenoiseFilterParams* denoise =
      Tagged(list->add_filters(), tagged)->MutableExtension(ae::denoise_filter_params);
  // Set in both variants, so the row without user values also shows that auto values by themselves
  // do not count as user edits.
  denoise->mutable_auto_params()->set_field_1(0.25f);
  if (user_edits) denoise->mutable_user_params()->set_field_1(0.75f);
}

// The chain the editor itself writes: Straighten, Pop, Color, Light,
// Vignette, Look3DLut.
void AddProducedChain(EditList* list) {
  // Has to come first: a straighten filter at any later position is refused.
  AddStraighten(list, -12.5f);
  AddPop(list)->mutable_auto_params()->set_strength(0.3f);
  AddColor(list, -0.2f);
  AddLight(list, 0.4f);
  // Both mutable_center() calls below return the same submessage, so setting y keeps the x set
  // before it.
  ae::VignetteFilterInternalParams* vignette = AddVignette(list)->mutable_auto_params();
  vignette->set_strength(-0.5f);
  vignette->mutable_center()->set_x(0.5f);
  vignette->mutable_center()->set_y(0.4f);
  // Strength is left unset and reads as its default of 0.5, which is in range.
  AddLook(list)->set_index(3);
}

// One case of the table. |logged| is independent of |verdict|: several rows expect
// kEditListInvalid with a null |logged|, because some lists are refused without any message.
struct Row {
  const char* name;
  std::function<void(EditList*)> build;
  EditListVerdict verdict;
  const char* logged;  // the one error line, or null for none
};

TEST(ValidateEditListTest, Table) {
  // NaN compares false with every bound, so a check of the form "below min or above max" would let
  // it through. The NaN rows demand that it is refused like a value out of range.
  const float nan = nanf("");
  const std::vector<Row> rows = {
      {"empty list", [](EditList*) {}, kEditListValid, nullptr},
      {"the chain the editor writes", AddProducedChain, kEditListValid, nullptr},
      {"rotation alone", [](EditList* l) { l->set_rotation(filters::ROTATE_270); }, kEditListValid,
       nullptr},
      {"straighten at position 1",
       [](EditList* l) {
         // Occupies position 0, so the straighten filter behind it, whose angle of 5 is in range,
         // can only be refused for its place.
         AddColor(l, 0.1f);
         AddStraighten(l, 5.0f);
       },
       kEditListInvalid, "Straighten filter not in the beginning of the editlist"},
      {"straighten angle 45", [](EditList* l) { AddStraighten(l, 45.0f); }, kEditListValid,
       nullptr},
      {"straighten angle -45", [](EditList* l) { AddStraighten(l, -45.0f); }, kEditListValid,
       nullptr},
      {"straighten angle 45.5", [](EditList* l) { AddStraighten(l, 45.5f); }, kEditListInvalid,
       "Straighten filter angle parameter invalid"},
      {"straighten angle NaN", [nan](EditList* l) { AddStraighten(l, nan); }, kEditListInvalid,
       "Straighten filter angle parameter invalid"},
      {"two straighten filters",
       [](EditList* l) {
         // Both angles are valid. The second filter sits at position 1, so a repeated straighten
         // filter is reported as misplaced, not as a duplicate.
         AddStraighten(l, 1.0f);
         AddStraighten(l, 2.0f);
       },
       kEditListInvalid, "Straighten filter not in the beginning of the editlist"},
      {"two valid color filters",
       [](EditList* l) {
         // Both filters are tagged and in range, so repetition is the only reason for refusal, and
         // it is a silent one.
         AddColor(l, 0.1f);
         AddColor(l, 0.2f);
       },
       kEditListInvalid, nullptr},
      {"color without tag", [](EditList* l) { AddColor(l, 0.1f, false); }, kEditListInvalid,
       "Filter does not have AUTO_ENHANCE tag"},
      {"light without tag", [](EditList* l) { AddLight(l, 0.1f, false); }, kEditListInvalid,
       "Light filter extension invalid"},
      {"pop without tag", [](EditList* l) { AddPop(l, false); }, kEditListInvalid,
       "Filter does not have AUTO_ENHANCE tag"},
      {"tagged color that also carries AutoEnhanceParams",
       [](EditList* l) {
         // The tag is present here, yet the added AutoEnhanceParams extension makes the tag check
         // fail with the same message as a missing tag.
         AddColor(l, 0.1f);
         l->mutable_filters(0)->MutableExtension(ae::auto_enhance_params);
       },
       kEditListInvalid, "Filter does not have AUTO_ENHANCE tag"},
      {"tagged color without values",
       [](EditList* l) {
         Tagged(l->add_filters(), true)->MutableExtension(ae::color_filter_params);
       },
       kEditListValid, nullptr},
      {"color user strength 1",
       [](EditList* l) {
         // An auto strength of 0 is in range, which leaves the user strength to decide. The upper
         // limit is inclusive: 1.0 passes here and 1.01 fails in the next row.
         AddColor(l, 0.0f);
         l->mutable_filters(0)
             ->MutableExtension(ae::color_filter_params)
             ->mutable_user_params()
             ->set_strength(1.0f);
       },
       kEditListValid, nullptr},
      {"color user strength 1.01",
       [](EditList* l) {
         AddColor(l, 0.0f);
         l->mutable_filters(0)
             ->MutableExtension(ae::color_filter_params)
             ->mutable_user_params()
             ->set_strength(1.01f);
       },
       kEditListInvalid, "Color filter strength parameter invalid"},
      {"light auto strength -1.5", [](EditList* l) { AddLight(l, -1.5f); }, kEditListInvalid,
       "Light filter strength parameter invalid"},
      {"light auto strength NaN", [nan](EditList* l) { AddLight(l, nan); }, kEditListInvalid,
       "Light filter strength parameter invalid"},
      {"pop auto strength -0.1",
       [](EditList* l) { AddPop(l)->mutable_auto_params()->set_strength(-0.1f); }, kEditListInvalid,
       "Pop filter strength parameter invalid"},
      {"pop auto strength 0.5, no user values",
       [](EditList* l) { AddPop(l)->mutable_auto_params()->set_strength(0.5f); }, kEditListValid,
       nullptr},
      {"pop user strength 1.2",
       [](EditList* l) { AddPop(l)->mutable_user_params()->set_strength(1.2f); }, kEditListInvalid,
       "Pop filter strength parameter invalid"},
      {"vignette without tag", [](EditList* l) { AddVignette(l, false); }, kEditListInvalid,
       "Filter does not have AUTO_ENHANCE tag"},
      {"vignette user values only (auto reads as defaults)",
       [](EditList* l) { AddVignette(l)->mutable_user_params()->set_strength(-1.0f); },
       kEditListValid, nullptr},
      {"vignette center x 1.1",
       [](EditList* l) { AddVignette(l)->mutable_auto_params()->mutable_center()->set_x(1.1f); },
       kEditListInvalid, "Vignette filter center_x parameter invalid"},
      {"vignette center y -0.1",
       [](EditList* l) { AddVignette(l)->mutable_user_params()->mutable_center()->set_y(-0.1f); },
       kEditListInvalid, "Vignette filter center_y parameter invalid"},
      {"vignette center brightness 2",
       [](EditList* l) { AddVignette(l)->mutable_auto_params()->set_center_brightness(2.0f); },
       kEditListInvalid, "Vignette filter center_brightness parameter invalid"},
      {"vignette diameter 1.5",
       [](EditList* l) { AddVignette(l)->mutable_auto_params()->set_diameter(1.5f); },
       kEditListInvalid, "Vignette filter diameter parameter invalid"},
      {"vignette strength 0.1",
       [](EditList* l) { AddVignette(l)->mutable_auto_params()->set_strength(0.1f); },
       kEditListInvalid, "Vignette filter strength parameter invalid"},
      {"look index 14 without strength", [](EditList* l) { AddLook(l)->set_index(14); },
       kEditListValid, nullptr},
      {"look index 999999999", [](EditList* l) { AddLook(l)->set_index(999999999); },
       kEditListValid, nullptr},
      {"look index -1", [](EditList* l) { AddLook(l)->set_index(-1); }, kEditListInvalid,
       "Look filter index parameter invalid"},
      {"look index 1000000000", [](EditList* l) { AddLook(l)->set_index(1000000000); },
       kEditListInvalid, "Look filter index parameter invalid"},
      {"look strength 1.5", [](EditList* l) { AddLook(l)->set_strength(1.5f); }, kEditListInvalid,
       "Look filter strength parameter invalid"},
      {"color, pop and a tagged denoise without user values",
       [](EditList* l) {
         // Color and Pop are valid, so the denoise filter alone decides this verdict and those of
         // the next two rows.
         AddColor(l, 0.1f);
         AddPop(l);
         AddDenoise(l, true, false);
       },
       kEditListAutoEnhanceOnly, nullptr},
      {"color, pop and a tagged denoise with user values",
       [](EditList* l) {
         AddColor(l, 0.1f);
         AddPop(l);
         AddDenoise(l, true, true);
       },
       kEditListHasUserEdits, nullptr},
      {"color, pop and an untagged denoise",
       [](EditList* l) {
         AddColor(l, 0.1f);
         AddPop(l);
         AddDenoise(l, false, false);
       },
       kEditListInvalid, nullptr},
      {"user edits, then an untagged filter",
       [](EditList* l) {
         // On its own this filter would give kEditListHasUserEdits. The bare filter after it must
         // still be examined, so finding user edits may not end the scan.
         AddDenoise(l, true, true);
         l->add_filters();
       },
       kEditListInvalid, nullptr},
      {"tagged auto-rectify with user values",
       [](EditList* l) {
         // User values of an auto-rectify filter do not count as user edits, unlike those of a
         // denoise filter, so the verdict stays kEditListAutoEnhanceOnly.
         Tagged(l->add_filters(), true)
             ->MutableExtension(ae::auto_rectify_filter_params)
             ->mutable_user_params()
             ->add_field_1(1.0);
       },
       kEditListAutoEnhanceOnly, nullptr},
      {"a filter without extension or tag", [](EditList* l) { l->add_filters()->set_field_5("x"); },
       kEditListInvalid, nullptr},
      {"a tagged filter without extension", [](EditList* l) { Tagged(l->add_filters(), true); },
       kEditListAutoEnhanceOnly, nullptr},
      {"tagged filter carrying AutoEnhanceParams",
       [](EditList* l) {
         // AutoEnhanceParams turns a tagged filter invalid, although a tagged filter with no
         // extension at all is accepted in the row above.
         Tagged(l->add_filters(), true)->MutableExtension(ae::auto_enhance_params);
       },
       kEditListInvalid, nullptr},
      {"straighten and color in one filter is a straighten filter",
       [](EditList* l) {
         // The color part is untagged and its strength of 9 is far out of range. The list is valid
         // all the same, which shows that the color extension is not judged once the filter counts
         // as a straighten filter.
         FilterParams* filter = l->add_filters();
         filter->MutableExtension(filters::straighten_filter_params)->set_angle(3.0f);
         filter->MutableExtension(ae::color_filter_params)->mutable_auto_params()->set_strength(9);
       },
       kEditListValid, nullptr},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EditList list;
    row.build(&list);
    const std::string before = list.SerializeAsString();
    // Constructed anew for each row and after the list is built, directly before the call under
    // test.
    testing::NativeLogCapture log;
    EXPECT_EQ(ValidateEditList(list), row.verdict);
    std::vector<std::string> expected;
    // The prefix 6 is Android's error priority, so a full expected line reads "6/Pop filter
    // strength parameter invalid".
    if (row.logged != nullptr) expected.push_back(std::string("6/") + row.logged);
    // Compares the whole log: a null |logged| demands that nothing was written, and a second
    // message fails a row that expects one.
    EXPECT_EQ(log.Lines(), expected);
    EXPECT_EQ(list.SerializeAsString(), before);
  }
}

}  // namespace
}  // namespace orrimo_editing_mobile
