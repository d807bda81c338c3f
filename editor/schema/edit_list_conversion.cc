/*
 * Converts between an EditList message and two PipelineParams, one with the automatic values and
 * one with the values in use. Reading walks the filters in list order, so a later entry of the
 * same kind overwrites an earlier one, then takes the rotation and last turns the crop from image
 * to view coordinates, which needs both angles. Writing rebuilds the filter entries from the
 * parameters, turns the crop back to image coordinates and sets the rotation. The straightenCrop
 * fields keep the image crop as it was read, so that writing can pass it on when it settles the
 * edges.
 */
#include "editor/schema/edit_list_conversion.h"

#include "editor/core/crop_geometry.h"
#include "editor/core/face_utils.h"
#include "editor/schema/filter_extensions.h"

namespace orrimo_editing_mobile {
namespace {

using orrimo_editing_filters::EditList;
using orrimo_editing_filters::FilterParams;
using orrimo_editing_filters::FilterTag;

namespace ae = orrimo_editing_auto_enhance;
namespace filters = orrimo_editing_filters;

constexpr double kPi = 3.141592653589793;

// Quarter turns as the angles PipelineParams holds.
constexpr float kQuarterTurnAngles[4] = {0.0f, 1.5707964f, 3.1415927f, 4.712389f};

// The values in use of an auto-enhance filter: its user values when present,
// else its automatic ones.
template <typename Params>
const auto& EffectiveParams(const Params& params) {
  // The choice is made for the whole message, not per field: once user values are present, a field
  // missing from them reads as its default and not as the automatic value.
  return params.has_user_params() ? params.user_params() : params.auto_params();
}

// Angles are degrees in the message and radians in the parameters; 45 becomes 0.25 * pi, about
// 0.7854. The rect goes to two sets of fields: the crop fields are later converted to view
// coordinates, while the straightenCrop fields stay in image coordinates.
void ReadStraighten(const filters::StraightenFilterParams& straighten, PipelineParams* params) {
  params->hasStraightenCrop = true;
  params->straightenAngle =
      static_cast<float>(static_cast<double>(straighten.angle() / 180.0f) * kPi);
  // An absent crop or rect reads as the whole picture.
  const filters::Rect& rect = straighten.crop().rect();
  params->cropLeft = params->straightenCropLeft = rect.left();
  params->cropTop = params->straightenCropTop = rect.top();
  params->cropRight = params->straightenCropRight = rect.right();
  params->cropBottom = params->straightenCropBottom = rect.bottom();
}

// Reads one kind of parameters per filter, the first that matches in this order, and ignores a
// filter that has none of them. Fields whose filter is missing from the list keep what the caller
// put there. Straighten and look have no automatic values, so they leave auto_params alone.
void ReadFilter(const FilterParams& filter, PipelineParams* auto_params, PipelineParams* params) {
  if (filter.HasExtension(ae::color_filter_params)) {
    const ae::ColorFilterParams& color = filter.GetExtension(ae::color_filter_params);
    params->colorStrength = EffectiveParams(color).strength();
    auto_params->colorStrength = color.auto_params().strength();
  } else if (filter.HasExtension(ae::light_filter_params)) {
    const ae::LightFilterParams& light = filter.GetExtension(ae::light_filter_params);
    params->lightStrength = EffectiveParams(light).strength();
    auto_params->lightStrength = light.auto_params().strength();
  } else if (filter.HasExtension(ae::pop_filter_params)) {
    const ae::PopFilterParams& pop = filter.GetExtension(ae::pop_filter_params);
    params->popStrength = EffectiveParams(pop).strength();
    auto_params->popStrength = pop.auto_params().strength();
  } else if (filter.HasExtension(ae::vignette_filter_params)) {
    const ae::VignetteFilterParams& vignette = filter.GetExtension(ae::vignette_filter_params);
    // Strength and centre come from the same message, so a user strength is not combined with an
    // automatic centre.
    const ae::VignetteFilterInternalParams& in_use = EffectiveParams(vignette);
    params->vignetteStrength = in_use.strength();
    params->vignetteCenterX = in_use.center().x();
    params->vignetteCenterY = in_use.center().y();
    auto_params->vignetteStrength = vignette.auto_params().strength();
    auto_params->vignetteCenterX = vignette.auto_params().center().x();
    auto_params->vignetteCenterY = vignette.auto_params().center().y();
  } else if (filter.HasExtension(filters::straighten_filter_params)) {
    ReadStraighten(filter.GetExtension(filters::straighten_filter_params), params);
  } else if (filter.HasExtension(filters::look_3d_lut_filter_params)) {
    const filters::Look3DLutFilterParams& look =
        filter.GetExtension(filters::look_3d_lut_filter_params);
    params->look = look.index();
    params->lookIntensity = look.strength();
  }
}

// Appends the Straighten entry when the current parameters carry an angle or
// a crop other than the whole picture.
void WriteStraighten(const PipelineParams& params, float width, float height, EditList* list) {
  // The entry is built aside and copied into the list only when something was set, since adding it
  // to the list first would leave an empty entry behind for an unedited picture.
  FilterParams scratch;
  filters::StraightenFilterParams* straighten =
      scratch.MutableExtension(filters::straighten_filter_params);
  bool angle_written = false;
  // The angle is compared with that of a default PipelineParams and left out when about equal.
  // Otherwise it goes back to degrees, the reverse of ReadStraighten.
  if (!ApproximatelyEqual(params.straightenAngle, PipelineParams().straightenAngle)) {
    straighten->set_angle(
        static_cast<float>(static_cast<double>(params.straightenAngle) / kPi * 180.0));
    angle_written = true;
  }
  // The crop in use is in view coordinates, so it is converted with both angles before it is
  // compared with the image crop read earlier.
  float left, top, right, bottom;
  ConvertViewCropToImageCrop(&left, &top, &right, &bottom, params.cropLeft, params.cropTop,
                             params.cropRight, params.cropBottom, params.straightenAngle,
                             params.rotateAngle, width, height);
  const bool crop_written = SnapCropEdges(params.hasStraightenCrop, &left, &top, &right, &bottom,
                                          params.straightenCropLeft, params.straightenCropTop,
                                          params.straightenCropRight, params.straightenCropBottom);
  if (crop_written) {
    // The crop message is created only here. An entry with just an angle therefore has no crop,
    // which reads back as the whole picture.
    filters::Rect* rect = straighten->mutable_crop()->mutable_rect();
    rect->set_left(left);
    rect->set_top(top);
    rect->set_right(right);
    rect->set_bottom(bottom);
  }
  if (angle_written || crop_written) *list->add_filters() = scratch;
}

// A new entry of |list| tagged AUTO_ENHANCE.
FilterParams* AddAutoEnhanceFilter(EditList* list) {
  // The list owns the returned entry; the pointer must not be used after the list's filters are
  // cleared.
  FilterParams* filter = list->add_filters();
  AddAutoEnhanceTag(filter);
  return filter;
}

// Writes the automatic strength always and the current one only when it
// differs from it.
template <typename Params>
void WriteStrength(float automatic, float current, Params* params) {
  params->mutable_auto_params()->set_strength(automatic);
  // Calling mutable_user_params would by itself mark user values as present, and EffectiveParams
  // goes by that presence. A current strength about equal to the automatic one is thus stored as
  // no user value and reads back as the automatic one.
  if (!ApproximatelyEqual(current, automatic)) params->mutable_user_params()->set_strength(current);
}

void WriteVignette(const PipelineParams& auto_params, const PipelineParams& params,
                   EditList* list) {
  ae::VignetteFilterParams* vignette =
      AddAutoEnhanceFilter(list)->MutableExtension(ae::vignette_filter_params);
  auto write = [](const PipelineParams& from, ae::VignetteFilterInternalParams* to) {
    to->set_strength(from.vignetteStrength);
    to->mutable_center()->set_x(from.vignetteCenterX);
    to->mutable_center()->set_y(from.vignetteCenterY);
  };
  write(auto_params, vignette->mutable_auto_params());
  // A difference in one value writes all three, because a reader takes the user message as a
  // whole. If only the strength were written, the centre would read back as the message default.
  if (!ApproximatelyEqual(params.vignetteStrength, auto_params.vignetteStrength) ||
      !ApproximatelyEqual(params.vignetteCenterX, auto_params.vignetteCenterX) ||
      !ApproximatelyEqual(params.vignetteCenterY, auto_params.vignetteCenterY)) {
    write(params, vignette->mutable_user_params());
  }
}

void WriteRotation(float rotate_angle, EditList* list) {
  // Clearing the filters does not touch the rotation field, so a rotation left from earlier has to
  // be removed here when the angle is 0.
  if (list->has_rotation() && ApproximatelyEqual(rotate_angle, 0.0f)) list->clear_rotation();
  // The loop starts at 1 because no turn is stored as an absent field. An angle of 1.5707964
  // matches entry 1 and is stored as rotation 1; an angle that matches no entry sets nothing.
  for (int turns = 1; turns < 4; ++turns) {
    if (ApproximatelyEqual(rotate_angle, kQuarterTurnAngles[turns])) {
      list->set_rotation(static_cast<filters::Rotation>(turns));
      return;
    }
  }
}

}  // namespace

// Absent attributes read as an empty tag list, so the result is then false.
bool HasTag(FilterTag tag, const FilterParams& filter) {
  for (int value : filter.attributes().tags()) {
    if (value == tag) return true;
  }
  return false;
}

void AddTag(FilterTag tag, FilterParams* filter) {
  // Makes adding a tag repeatable without storing it twice.
  if (HasTag(tag, *filter)) return;
  filter->mutable_attributes()->add_tags(tag);
}

void AddAutoEnhanceTag(FilterParams* filter) { AddTag(filters::AUTO_ENHANCE, filter); }

// Returns false for a rotation outside 0 to 3. By then the filters have already been read into
// both parameter sets and the crop is still in image coordinates, so the caller should not use
// them after a failure.
bool ConvertEditListToPipelineParams(const EditList& list, PipelineParams* auto_params,
                                     PipelineParams* params, float width, float height) {
  for (const FilterParams& filter : list.filters()) ReadFilter(filter, auto_params, params);

  if (list.has_rotation()) {
    const int turns = list.rotation();
    if (turns < 0 || turns > 3) return false;
    params->rotateAngle = kQuarterTurnAngles[turns];
  }

  // This must come after the filters and the rotation, as it uses both angles. It overwrites the
  // crop fields with their view values, and it also runs on the caller's own crop when the list
  // has no straighten filter.
  ConvertImageCropToViewCrop(&params->cropLeft, &params->cropTop, &params->cropRight,
                             &params->cropBottom, params->cropLeft, params->cropTop,
                             params->cropRight, params->cropBottom, params->straightenAngle,
                             params->rotateAngle, width, height);
  return true;
}

bool ConvertPipelineParamsToEditList(const PipelineParams& auto_params,
                                     const PipelineParams& params, EditList* list, float width,
                                     float height) {
  // Only the filters are dropped; other fields of the list, the rotation among them, survive until
  // something below changes them.
  list->mutable_filters()->Clear();

  WriteStraighten(params, width, height, list);
  // Pop, color, light and vignette get an entry on every call, even at unchanged strength, since
  // these entries carry the automatic values.
  WriteStrength(auto_params.popStrength, params.popStrength,
                AddAutoEnhanceFilter(list)->MutableExtension(ae::pop_filter_params));
  WriteStrength(auto_params.colorStrength, params.colorStrength,
                AddAutoEnhanceFilter(list)->MutableExtension(ae::color_filter_params));
  WriteStrength(auto_params.lightStrength, params.lightStrength,
                AddAutoEnhanceFilter(list)->MutableExtension(ae::light_filter_params));
  WriteVignette(auto_params, params, list);

  // Index 0 stands for no look: nothing is written, and lookIntensity is then not stored either.
  if (params.look != 0) {
    filters::Look3DLutFilterParams* look =
        list->add_filters()->MutableExtension(filters::look_3d_lut_filter_params);
    look->set_index(params.look);
    look->set_strength(params.lookIntensity);
  }

  WriteRotation(params.rotateAngle, list);
  return true;
}

}  // namespace orrimo_editing_mobile
