// FillInFaceData: the faces of one picture as the edit list carries them.
#ifndef EDITOR_FACE_FILL_IN_FACE_DATA_H_
#define EDITOR_FACE_FILL_IN_FACE_DATA_H_

#include <stdint.h>

#include "editor/core/buffer_t.h"
#include "editor/face/face_detector.h"
#include "editor/schema/edit_list.pb.h"

// Runs a fresh detector (NewFaceDetector) over an 8-bit RGB copy of |picture|
// (8-bit elements: dimension 0 width, 1 height, 2 at least 3 channels; any
// strides) whose longer side is |max_size| pixels, the other side scaled by the
// same factor and truncated; pictures are scaled up as well as down. On success
// |face_data| is replaced by the copy's size and one record per face, in pixels
// of the copy (ScaleFaces moves them to another size). Every failure logs one
// line and returns false with |face_data| untouched.
bool FillInFaceData(const FaceModuleData& module_data, const buffer_t& picture, int32_t max_size,
                    const FaceDetector::Options& options,
                    orrimo_editing_filters::EditListFaceData* face_data);

#endif  // EDITOR_FACE_FILL_IN_FACE_DATA_H_
