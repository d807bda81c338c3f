/*
 * Judges whether an edit list can be rendered by the six known filters and, if not entirely, what
 * the rest consists of. ValidateEditList copies the filters and lets one validator after another
 * take out the entries it recognises; a bad value, a missing tag or a second entry of a kind ends
 * the run as invalid. What remains must be tagged AUTO_ENHANCE, and the verdict then depends on
 * whether it holds user values. The order of the validators matters, because each one sees only
 * what the earlier ones left.
 */
#include "editor/schema/edit_list_validator.h"

#include <list>
#include <memory>
#include <vector>

#include "editor/base/logging.h"
#include "editor/schema/filter_extensions.h"

namespace orrimo_editing_mobile {
namespace {

using orrimo_editing_filters::FilterParams;

namespace ae = orrimo_editing_auto_enhance;
namespace filters = orrimo_editing_filters;

// kFilterNotMine leaves the entry in place for later validators, kFilterValid has it taken out,
// and kFilterInvalid ends the whole validation.
enum FilterResult {
  kFilterValid = 1,
  kFilterInvalid = 3,
  kFilterNotMine = 4,
};

// Inclusive bounds; NaN never lies within them.
bool InRange(float value, float min, float max) { return value >= min && value <= max; }

// One validator per rendered filter. Validate answers whether the filter
// carries this validator's extension and, if so, whether it is valid.
class GenericAutoEnhanceFilterValidator {
 public:
  // Virtual because ValidateEditList owns the validators through pointers to this base.
  virtual ~GenericAutoEnhanceFilterValidator() = default;
  // The position counts entries within the current walk, from 0; it equals the index in the list
  // only while nothing has been taken out by an earlier validator.
  virtual FilterResult Validate(const FilterParams& filter, int position) const = 0;

  // Tagged AUTO_ENHANCE; a filter that carries the AutoEnhanceParams
  // extension never counts as tagged.
  bool HasAutoEnhanceTag(const FilterParams& filter) const {
    if (filter.HasExtension(ae::auto_enhance_params)) return false;
    // Absent attributes read as an empty message, so the loop finds no tag and the filter counts
    // as untagged.
    for (int tag : filter.attributes().tags()) {
      if (tag == filters::AUTO_ENHANCE) return true;
    }
    return false;
  }
};

// Accepts a Straighten entry only at the head of the list, with its angle in range. The position
// test relies on this validator running first: with Color at 0 and Straighten at 1, a Color
// validator run earlier would take out its entry and Straighten would appear at 0.
class StraightenFilterValidator : public GenericAutoEnhanceFilterValidator {
 public:
  FilterResult Validate(const FilterParams& filter, int position) const override {
    if (!filter.HasExtension(filters::straighten_filter_params)) return kFilterNotMine;
    if (position != 0) {
      LOG(ERROR) << "Straighten filter not in the beginning of the editlist";
      return kFilterInvalid;
    }
    // A freshly built Ranges message is never filled in; its getters return the default values
    // declared in the schema, and those are the bounds.
    const filters::StraightenFilterParamsRanges ranges;
    const float angle = filter.GetExtension(filters::straighten_filter_params).angle();
    if (!InRange(angle, ranges.angle_min(), ranges.angle_max())) {
      LOG(ERROR) << "Straighten filter angle parameter invalid";
      return kFilterInvalid;
    }
    return kFilterValid;
  }
};

// Color, Light and Pop: a tag test, then the strength of the automatic and of
// the user values.
template <typename Extension, typename Ranges>
class StrengthFilterValidator : public GenericAutoEnhanceFilterValidator {
 public:
  // Keeps references and pointers, not copies, so the extension identifier and both messages have
  // to outlive the validator. Generated identifiers and string literals do.
  StrengthFilterValidator(const Extension& extension, const char* tag_message,
                          const char* strength_message)
      : extension_(extension), tag_message_(tag_message), strength_message_(strength_message) {}

  FilterResult Validate(const FilterParams& filter, int /*position*/) const override {
    if (!filter.HasExtension(extension_)) return kFilterNotMine;
    if (!HasAutoEnhanceTag(filter)) {
      LOG(ERROR) << tag_message_;
      return kFilterInvalid;
    }
    const auto& params = filter.GetExtension(extension_);
    // A tagged entry without any values is acceptable as it stands, and no range is consulted.
    if (!params.has_auto_params() && !params.has_user_params()) return kFilterValid;
    const Ranges ranges;
    // If only one of the two sets is present, the other reads as its default instance, so the
    // default strength is checked in its place and has to lie within the range too.
    for (const auto* values : {&params.auto_params(), &params.user_params()}) {
      if (!InRange(values->strength(), ranges.strength_min(), ranges.strength_max())) {
        LOG(ERROR) << strength_message_;
        return kFilterInvalid;
      }
    }
    return kFilterValid;
  }

 private:
  const Extension& extension_;
  const char* const tag_message_;
  const char* const strength_message_;
};

// Follows the same steps as the strength validators, but checks five values per set. The automatic
// set comes first, so if both sets are bad, the message logged is about the automatic one.
class VignetteFilterValidator : public GenericAutoEnhanceFilterValidator {
 public:
  FilterResult Validate(const FilterParams& filter, int /*position*/) const override {
    if (!filter.HasExtension(ae::vignette_filter_params)) return kFilterNotMine;
    if (!HasAutoEnhanceTag(filter)) {
      LOG(ERROR) << "Filter does not have AUTO_ENHANCE tag";
      return kFilterInvalid;
    }
    const ae::VignetteFilterParams& params = filter.GetExtension(ae::vignette_filter_params);
    if (!params.has_auto_params() && !params.has_user_params()) return kFilterValid;
    for (const auto* values : {&params.auto_params(), &params.user_params()}) {
      // A non-null message is both the sign of failure and the text to log.
      if (const char* message = CheckValues(*values)) {
        LOG(ERROR) << message;
        return kFilterInvalid;
      }
    }
    return kFilterValid;
  }

 private:
  // The message of the first value out of bounds, or null.
  static const char* CheckValues(const ae::VignetteFilterInternalParams& values) {
    const ae::VignetteFilterInternalParamsRanges ranges;
    if (!InRange(values.center().x(), ranges.center_x_min(), ranges.center_x_max())) {
      return "Vignette filter center_x parameter invalid";
    }
    if (!InRange(values.center().y(), ranges.center_y_min(), ranges.center_y_max())) {
      return "Vignette filter center_y parameter invalid";
    }
    if (!InRange(values.center_brightness(), ranges.center_brightness_min(),
                 ranges.center_brightness_max())) {
      return "Vignette filter center_brightness parameter invalid";
    }
    if (!InRange(values.diameter(), ranges.diameter_min(), ranges.diameter_max())) {
      return "Vignette filter diameter parameter invalid";
    }
    if (!InRange(values.strength(), ranges.strength_min(), ranges.strength_max())) {
      return "Vignette filter strength parameter invalid";
    }
    return nullptr;
  }
};

// Requires neither a tag nor a position, in line with the untagged Look3DLut entry that the
// conversion writes last.
class Look3DLutFilterValidator : public GenericAutoEnhanceFilterValidator {
 public:
  FilterResult Validate(const FilterParams& filter, int /*position*/) const override {
    if (!filter.HasExtension(filters::look_3d_lut_filter_params)) return kFilterNotMine;
    const filters::Look3DLutFilterParams& look =
        filter.GetExtension(filters::look_3d_lut_filter_params);
    const filters::Look3DLutFilterParamsRanges ranges;
    // Both index bounds are allowed values, as with InRange.
    if (look.index() < ranges.index_min() || look.index() > ranges.index_max()) {
      LOG(ERROR) << "Look filter index parameter invalid";
      return kFilterInvalid;
    }
    if (!InRange(look.strength(), ranges.strength_min(), ranges.strength_max())) {
      LOG(ERROR) << "Look filter strength parameter invalid";
      return kFilterInvalid;
    }
    return kFilterValid;
  }
};

// Ranges comes first because it cannot be deduced from the arguments; callers name it and leave
// Extension to the compiler.
template <typename Ranges, typename Extension>
std::unique_ptr<GenericAutoEnhanceFilterValidator> MakeStrengthValidator(
    const Extension& extension, const char* tag_message, const char* strength_message) {
  return std::make_unique<StrengthFilterValidator<Extension, Ranges>>(extension, tag_message,
                                                                      strength_message);
}

// Whether a left-over filter carries user edits: the user values of the first
// of the unrendered auto-enhance extensions it carries.
bool HasUserEdits(const FilterParams& filter) {
  // The order decides when a filter carries several of these: one with aebcs values from the
  // analysis only and denoise values from the user answers false, as the later extensions are not
  // reached.
  if (filter.HasExtension(ae::aebcs_filter_params)) {
    return filter.GetExtension(ae::aebcs_filter_params).has_user_params();
  }
  if (filter.HasExtension(ae::denoise_filter_params)) {
    return filter.GetExtension(ae::denoise_filter_params).has_user_params();
  }
  if (filter.HasExtension(ae::face_color_correction_filter_params)) {
    return filter.GetExtension(ae::face_color_correction_filter_params).has_user_params();
  }
  if (filter.HasExtension(ae::lsc_tonal_structure_filter_params)) {
    return filter.GetExtension(ae::lsc_tonal_structure_filter_params).has_user_params();
  }
  if (filter.HasExtension(ae::lut_curve_filter_params)) {
    return filter.GetExtension(ae::lut_curve_filter_params).has_user_params();
  }
  if (filter.HasExtension(ae::redeye_filter_params)) {
    return filter.GetExtension(ae::redeye_filter_params).has_user_params();
  }
  if (filter.HasExtension(ae::selective_color_pop_filter_params)) {
    return filter.GetExtension(ae::selective_color_pop_filter_params).has_user_params();
  }
  if (filter.HasExtension(ae::skin_softener_filter_params)) {
    return filter.GetExtension(ae::skin_softener_filter_params).has_user_params();
  }
  if (filter.HasExtension(ae::teeth_whitening_filter_params)) {
    return filter.GetExtension(ae::teeth_whitening_filter_params).has_user_params();
  }
  // Also the answer for a filter with none of the extensions above; it then counts as automatic
  // only, provided it is tagged.
  return false;
}

}  // namespace

EditListVerdict ValidateEditList(const filters::EditList& list) {
  // A copy, so the caller's list stays intact while entries are taken out. A linked list allows
  // that in the middle of a walk without moving the others.
  std::list<FilterParams> working(list.filters().begin(), list.filters().end());

  std::vector<std::unique_ptr<GenericAutoEnhanceFilterValidator>> validators;
  // Must stay first, so that its positions are those of the full list.
  validators.push_back(std::make_unique<StraightenFilterValidator>());
  validators.push_back(MakeStrengthValidator<ae::ColorFilterInternalParamsRanges>(
      ae::color_filter_params, "Filter does not have AUTO_ENHANCE tag",
      "Color filter strength parameter invalid"));
  validators.push_back(MakeStrengthValidator<ae::LightFilterInternalParamsRanges>(
      ae::light_filter_params, "Light filter extension invalid",
      "Light filter strength parameter invalid"));
  validators.push_back(MakeStrengthValidator<ae::PopFilterInternalParamsRanges>(
      ae::pop_filter_params, "Filter does not have AUTO_ENHANCE tag",
      "Pop filter strength parameter invalid"));
  validators.push_back(std::make_unique<VignetteFilterValidator>());
  validators.push_back(std::make_unique<Look3DLutFilterValidator>());

  // Each validator walks what the earlier ones left, counting every entry it
  // visits, the ones it takes out included.
  for (const auto& validator : validators) {
    bool seen = false;
    int position = 0;
    // The position advances in the loop header, hence after an erase as well. Of two Straighten
    // entries at the head, the second is therefore seen at 1 and refused.
    for (auto it = working.begin(); it != working.end(); ++position) {
      const FilterResult result = validator->Validate(*it, position);
      if (result == kFilterNotMine) {
        ++it;
        continue;
      }
      // A second entry of a kind is refused even if its values are fine, for example two valid
      // Color filters.
      if (result != kFilterValid || seen) return kEditListInvalid;
      seen = true;
      // Erasing invalidates the iterator, so the walk goes on from the one returned. An entry with
      // both Color and Light extensions leaves here with the Color validator and is not seen by
      // the Light one.
      it = working.erase(it);
    }
  }
  // Also reached by a list without filters. User values on rendered kinds do not change this
  // verdict.
  if (working.empty()) return kEditListValid;

  bool user_edits = false;
  for (const FilterParams& filter : working) {
    // Any validator would do here, since the tag test is shared and not virtual. A single untagged
    // leftover makes the list invalid, whatever the others hold.
    if (!validators.front()->HasAutoEnhanceTag(filter)) return kEditListInvalid;
    // The loop goes on after the first user edit because later entries still need the tag test.
    if (HasUserEdits(filter)) user_edits = true;
  }
  return user_edits ? kEditListHasUserEdits : kEditListAutoEnhanceOnly;
}

}  // namespace orrimo_editing_mobile
