// The filter parameter messages that ride in FilterParams as extensions, and
// the 18 extension identifiers through which edit-list code reaches them.
//
// All 18 are registered with the protobuf runtime when the library is loaded,
// before the first edit list can be parsed: linking editor_schema pulls in
// editor_schema_filter_extensions below, which names every identifier.
#ifndef EDITOR_SCHEMA_FILTER_EXTENSIONS_H_
#define EDITOR_SCHEMA_FILTER_EXTENSIONS_H_

#include "editor/schema/auto_enhance.pb.h"
#include "editor/schema/auto_enhance_filter_params.pb.h"
#include "editor/schema/filter_params_base.pb.h"
#include "editor/schema/look_3d_lut_filter_params.pb.h"
#include "editor/schema/straighten_filter_params.pb.h"

// Number of FilterParams extensions the editor registers.
inline constexpr int kFilterExtensionCount = 18;

// Addresses of the 18 extension identifiers, in extension-number order.
extern "C" const void* const editor_schema_filter_extensions[kFilterExtensionCount];

#endif  // EDITOR_SCHEMA_FILTER_EXTENSIONS_H_
