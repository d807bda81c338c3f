// One message of every schema file, named so that each file (and with it the
// default instances of all its messages) is part of every binary that links
// the library. Without this the linker would leave out the files whose
// messages no code names, such as the carried-only face colour profiles.
#include <google/protobuf/message_lite.h>

#include "editor/schema/auto_enhance.pb.h"
#include "editor/schema/auto_enhance_data.pb.h"
#include "editor/schema/auto_enhance_filter_params.pb.h"
#include "editor/schema/auto_enhance_settings.pb.h"
#include "editor/schema/compact_face_params.pb.h"
#include "editor/schema/dependent_gaussian_model_data.pb.h"
#include "editor/schema/edit_list.pb.h"
#include "editor/schema/exposure_quality_score.pb.h"
#include "editor/schema/face.pb.h"
#include "editor/schema/face_color_correction_params.pb.h"
#include "editor/schema/face_color_profile.pb.h"
#include "editor/schema/face_decoration.pb.h"
#include "editor/schema/filter_params_base.pb.h"
#include "editor/schema/image_metadata.pb.h"
#include "editor/schema/independent_gaussian_model_data.pb.h"
#include "editor/schema/look_3d_lut_filter_params.pb.h"
#include "editor/schema/noise_profile.pb.h"
#include "editor/schema/parameters_per_redeye.pb.h"
#include "editor/schema/skin_color_statistics.pb.h"
#include "editor/schema/straighten_filter_params.pb.h"
#include "editor/schema/teeth_whitening_model_data.pb.h"

namespace ae = orrimo_editing_auto_enhance;
namespace ef = orrimo_editing_filters;
namespace fc = orrimo_editing_algorithms_face_color;

extern "C" __attribute__((used))
const google::protobuf::MessageLite* const editor_schema_files[] = {
    &ae::AutoEnhanceParams::default_instance(),
    &ef::AutoEnhanceData::default_instance(),
    &ae::LightFilterParams::default_instance(),
    &ae::Enums::default_instance(),
    &orrimo_editing_core::CompactFaceParams::default_instance(),
    &fc::DependentGaussianModelData::default_instance(),
    &ef::EditList::default_instance(),
    &image_content::ExposureQualityScore::default_instance(),
    &orrimo_vision_service_face::FaceParams::default_instance(),
    &fc::FaceColorCorrectionParams::default_instance(),
    &fc::FaceColorProfile::default_instance(),
    &orrimo_editing_face_decoration::FaceDecorationParams::default_instance(),
    &ef::FilterParams::default_instance(),
    &orrimo::ImageMetadata::default_instance(),
    &fc::IndependentGaussianModelData::default_instance(),
    &ef::Look3DLutFilterParams::default_instance(),
    &orrimo_editing_signals::NoiseProfile::default_instance(),
    &research_vision_redeye::ParametersPerRedeye::default_instance(),
    &ae::SkinColorAnalysisResults::default_instance(),
    &ef::StraightenFilterParams::default_instance(),
    &orrimo_editing_signals_teeth_whitening::TeethWhiteningModelData::default_instance(),
};
