// Small shared helpers of the editor core: float comparison, crop-edge
// snapping, thumbnail sizes, moving face records to another image size, and
// the face-box image that protects faces from the pop filter. Failures are
// logged (tag "native") and returned as false.
#ifndef EDITOR_CORE_FACE_UTILS_H_
#define EDITOR_CORE_FACE_UTILS_H_

#include <stdint.h>

#include <memory>

#include "editor/core/pixel_bytes.h"
#include "editor/schema/compact_face_params.pb.h"
#include "editor/schema/edit_list.pb.h"

// |a - b| below 0.001, or below |tolerance|.
bool ApproximatelyEqual(float a, float b);
bool ApproximatelyEqual(float a, float b, float tolerance);

// The value truncated toward zero to an int32, saturated at the int32 limits
// and 0 for NaN, as the phone's float conversion does: for values that come
// from Java or a stored edit list and may lie anywhere.
int32_t SaturatingTruncate(double value);

// Each edge, in the order left, top, right, bottom, becomes its target when
// snapping is enabled and it lies within 0.001 of it; otherwise a left or top
// edge within 0.001 of 0 becomes 0 and a right or bottom edge within 0.001
// of 1 becomes 1. True when the crop then differs from (0, 0, 1, 1).
bool SnapCropEdges(bool enabled, float* left, float* top, float* right, float* bottom,
                   float target_left, float target_top, float target_right, float target_bottom);

// The size of |width| x |height| scaled, never enlarged, to fit
// max_width x max_height (a maximum of 0 stands for the input's size). False
// for an empty input, a missing output, or a result side of 0.
bool ComputeThumbnailSize(int width, int height, int max_width, int max_height, int* out_width,
                          int* out_height);

// Moves one face record to an image of new_width x new_height: its size
// fields, both boxes (a detection box is created when absent) and every
// landmark point, each coordinate truncated. False only for a null face.
bool ScaleFace(int new_width, int new_height, orrimo_editing_core::CompactFaceParams* face);

// In place: the face data's size becomes the new one, and every face of
// non-zero size that differs from it is scaled.
bool ScaleFaces(int new_width, int new_height, orrimo_editing_filters::EditListFaceData* faces);

// Copying: the faces of non-zero size, scaled, appended to |new_faces|.
bool ScaleFaces(
    const google::protobuf::RepeatedPtrField<orrimo_editing_core::CompactFaceParams>& faces,
    int new_width, int new_height,
    google::protobuf::RepeatedPtrField<orrimo_editing_core::CompactFaceParams>* new_faces);

// |destination| becomes |source| moved to new_width x new_height (a plain
// copy when there is nothing to scale). The two must be different objects.
bool ScaleFaceData(const orrimo_editing_filters::EditListFaceData& source, int new_width,
                   int new_height, orrimo_editing_filters::EditListFaceData* destination);

// The boxes of at most ten faces as a float32 image 4 wide and num_faces high
// (left, top, right, bottom normalised by each face's image size); with no
// faces, the default 1 x 1 x 1 one-byte image.
struct FaceBoundingBoxes {
  static constexpr int kMaxFaces = 10;

  int num_faces = 0;
  std::unique_ptr<PixelBytes> boxes;

  void Reset();
};

// Fills |boxes| from the detection boxes of |face_data|; with more than ten
// faces, the ten with the largest boxes.
bool ComputeFaceBoundingBoxes(FaceBoundingBoxes* boxes,
                              const orrimo_editing_filters::EditListFaceData& face_data);

#endif  // EDITOR_CORE_FACE_UTILS_H_
