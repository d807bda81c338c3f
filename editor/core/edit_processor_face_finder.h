// The face detection that an editing session's analysis runs, as the session
// sees it: the installed face models together with the call that finds the
// faces of one picture. The face bridge supplies the real one; the session
// holds one process-wide (EditProcessor::SetFaceFinder).
#ifndef EDITOR_CORE_EDIT_PROCESSOR_FACE_FINDER_H_
#define EDITOR_CORE_EDIT_PROCESSOR_FACE_FINDER_H_

#include <stdint.h>

#include "editor/core/buffer_t.h"
#include "editor/schema/edit_list.pb.h"

namespace orrimo_editing_mobile {

// The detector settings the session asks for. Apart from the roll range these
// are the detector's own defaults.
struct FaceFinderOptions {
  bool store_3d_landmarks = false;
  float min_face_confidence = 0.1f;
  float min_landmark_confidence = 0.1f;
  float min_face_size = 20.0f;
  float max_face_size = 1000.0f;
  float roll = 45.0f;  // degrees; 180 when the session's auto orientation is on
  float track_quality = 0.5f;
  float track_smoothness = 0.1f;
};

class FaceFinder {
 public:
  virtual ~FaceFinder() = default;

  // Fills |faces| with the faces of |image| (8-bit, 3 channels), found in a
  // copy whose longer side is |long_side| pixels; false after logging when
  // detection fails (|faces| is then untouched). Sessions call it from
  // several threads at once.
  virtual bool FindFaces(const buffer_t& image, int32_t long_side, const FaceFinderOptions& options,
                         orrimo_editing_filters::EditListFaceData* faces) const = 0;
};

}  // namespace orrimo_editing_mobile

#endif  // EDITOR_CORE_EDIT_PROCESSOR_FACE_FINDER_H_
