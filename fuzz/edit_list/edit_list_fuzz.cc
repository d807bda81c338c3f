// Edit-list bytes as a session receives them: parsed, judged, and when
// accepted read into the two parameter records and written back. What the
// editor writes from an accepted list must itself be accepted.
#include <stddef.h>
#include <stdint.h>

#include "editor/core/pipeline_params.h"
#include "editor/schema/edit_list.pb.h"
#include "editor/schema/edit_list_conversion.h"
#include "editor/schema/edit_list_validator.h"
#include "fuzz/common/fuzz_fail.h"

namespace em = orrimo_editing_mobile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orrimo_editing_filters::EditList list;
  if (!list.ParseFromArray(data, static_cast<int>(size))) return 0;
  if (em::ValidateEditList(list) != em::kEditListValid) return 0;

  em::PipelineParams auto_params, params;
  if (!em::ConvertEditListToPipelineParams(list, &auto_params, &params, 640.0f, 480.0f)) return 0;
  orrimo_editing_filters::EditList written = list;
  em::ConvertPipelineParamsToEditList(auto_params, params, &written, 640.0f, 480.0f);
  if (em::ValidateEditList(written) != em::kEditListValid) {
    fuzz_fail("an accepted list was written back as one the editor refuses");
  }
  std::string bytes;
  if (!written.SerializeToString(&bytes)) fuzz_fail("the written list does not serialise");

  em::PipelineParams auto_again, again;
  orrimo_editing_filters::EditList reread;
  if (!reread.ParseFromString(bytes)) fuzz_fail("the written list does not parse");
  em::ConvertEditListToPipelineParams(reread, &auto_again, &again, 640.0f, 480.0f);
  return 0;
}
