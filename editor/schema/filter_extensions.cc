#include "editor/schema/filter_extensions.h"

namespace ae = orrimo_editing_auto_enhance;
namespace ef = orrimo_editing_filters;

// Referencing the identifiers keeps their generated files, and so their
// registration, in every binary that links the library.
extern "C" __attribute__((used))
const void* const editor_schema_filter_extensions[kFilterExtensionCount] = {
    &ae::auto_enhance_params,         &ef::straighten_filter_params,
    &ef::filter_params_field_list,    &ae::aebcs_filter_params,
    &ae::denoise_filter_params,       &ae::lsc_tonal_structure_filter_params,
    &ae::lut_curve_filter_params,     &ae::selective_color_pop_filter_params,
    &ae::skin_softener_filter_params, &ae::vignette_filter_params,
    &ae::redeye_filter_params,        &ae::face_color_correction_filter_params,
    &ae::auto_rectify_filter_params,  &ae::teeth_whitening_filter_params,
    &ef::look_3d_lut_filter_params,   &ae::light_filter_params,
    &ae::color_filter_params,         &ae::pop_filter_params,
};
