// Whether an editing session can take an edit list: every filter must be one
// the editor renders, in range and in an allowed place, or an auto-enhance
// filter the user has not changed. Each refused filter is logged (tag
// "native", error severity); at most one such message per list.
#ifndef EDITOR_SCHEMA_EDIT_LIST_VALIDATOR_H_
#define EDITOR_SCHEMA_EDIT_LIST_VALIDATOR_H_

#include "editor/schema/edit_list.pb.h"

namespace orrimo_editing_mobile {

enum EditListVerdict {
  // Every filter is a rendered one (Straighten, Color, Light, Pop, Vignette,
  // Look3DLut), each at most once and valid.
  kEditListValid = 1,
  // Filters are left over; each is tagged AUTO_ENHANCE and none has user
  // edits. The session drops the whole chain and keeps the rotation.
  kEditListAutoEnhanceOnly = 2,
  // Filters are left over; each is tagged and some have user edits.
  kEditListHasUserEdits = 3,
  kEditListInvalid = 4,
};

// Judges |list| without changing it.
EditListVerdict ValidateEditList(const orrimo_editing_filters::EditList& list);

}  // namespace orrimo_editing_mobile

#endif  // EDITOR_SCHEMA_EDIT_LIST_VALIDATOR_H_
