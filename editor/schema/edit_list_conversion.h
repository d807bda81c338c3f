// The crossing between a persisted edit list and the two render-parameter
// records of an editing session: the current parameters (what is rendered)
// and the automatic ones (what the analysis proposed). Six filters cross:
// Color, Light, Pop and Vignette (the auto-enhance adjustments), Straighten
// and Look3DLut; every other part of a list is left alone.
#ifndef EDITOR_SCHEMA_EDIT_LIST_CONVERSION_H_
#define EDITOR_SCHEMA_EDIT_LIST_CONVERSION_H_

#include "editor/core/pipeline_params.h"
#include "editor/schema/edit_list.pb.h"
#include "editor/schema/filter_params_base.pb.h"

namespace orrimo_editing_mobile {

// Reads an accepted list into |params| and |auto_params|. Filters of a kind
// the list lacks leave their fields as they were; a later filter of a kind
// overwrites an earlier one. The crop ends up in view coordinates of a
// width x height picture. False only for a rotation outside 0 to 3 (the
// fields of the filters are then written, the crop not mapped).
bool ConvertEditListToPipelineParams(const orrimo_editing_filters::EditList& list,
                                     PipelineParams* auto_params, PipelineParams* params,
                                     float width, float height);

// Rebuilds the filter chain of |list| from the two records: an optional
// Straighten entry, then Pop, Color, Light and Vignette (each tagged
// AUTO_ENHANCE, with user values only where they differ from the automatic
// ones), then an optional Look3DLut entry; and sets or clears the rotation.
// Nothing else of the list is touched. Always true.
bool ConvertPipelineParamsToEditList(const PipelineParams& auto_params,
                                     const PipelineParams& params,
                                     orrimo_editing_filters::EditList* list, float width,
                                     float height);

// Whether |filter|'s attributes hold |tag| (absent attributes hold none).
bool HasTag(orrimo_editing_filters::FilterTag tag,
            const orrimo_editing_filters::FilterParams& filter);
// Adds |tag| to |filter|'s attributes unless it is there already.
void AddTag(orrimo_editing_filters::FilterTag tag, orrimo_editing_filters::FilterParams* filter);
void AddAutoEnhanceTag(orrimo_editing_filters::FilterParams* filter);

}  // namespace orrimo_editing_mobile

#endif  // EDITOR_SCHEMA_EDIT_LIST_CONVERSION_H_
