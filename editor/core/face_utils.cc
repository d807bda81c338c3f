/*
 * Geometry helpers for crops, thumbnails and detected faces. Face scaling is layered:
 * ScaleFaceData replaces a whole record through the copying ScaleFaces, both ScaleFaces overloads
 * filter the faces and hand them to ScaleFace, and each coordinate ends in SaturatingTruncate.
 * ComputeFaceBoundingBoxes stands apart: it ranks faces by box area when there are too many, then
 * writes normalised corners into a float image. Nothing is shared between calls; all results go
 * through the caller's pointers.
 */
#include "editor/core/face_utils.h"

#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <vector>

#include "editor/base/logging.h"

using orrimo_editing_core::CompactFaceParams;
using orrimo_editing_filters::EditListFaceData;
using FaceList = google::protobuf::RepeatedPtrField<CompactFaceParams>;

bool ApproximatelyEqual(float a, float b) { return ApproximatelyEqual(a, b, 0.001f); }

// The comparison is strict, so a tolerance of 0 matches nothing, not even equal values, and a NaN
// on either side gives false.
bool ApproximatelyEqual(float a, float b, float tolerance) { return fabsf(a - b) < tolerance; }

int32_t SaturatingTruncate(double value) {
  // Only NaN differs from itself. It would pass both range checks below as false and reach the
  // cast, which is undefined for it.
  if (value != value) return 0;
  // A double holds both int32 limits exactly, so these comparisons do not round and whatever
  // passes them fits the cast.
  if (value <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  if (value >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(value);
}

namespace {

// The target is tried before the frame edge, so it wins when both are in reach: with a target of
// 0.001 an edge at 0.0004 becomes 0.001, not 0.
void SnapEdge(bool enabled, float* edge, float target, float frame_edge) {
  if (enabled && ApproximatelyEqual(*edge, target)) {
    *edge = target;
  } else if (ApproximatelyEqual(*edge, frame_edge)) {
    *edge = frame_edge;
  }
}

// trunc(value x scale), saturated to int32: faces of stored edit lists may
// carry sizes and corners that scale beyond it.
int32_t ScaleCoordinate(int32_t value, double scale) {
  return SaturatingTruncate(static_cast<double>(value) * scale);
}

void ScalePoint(double sx, double sy, CompactFaceParams::Point* point) {
  point->set_x(ScaleCoordinate(point->x(), sx));
  point->set_y(ScaleCoordinate(point->y(), sy));
}

void ScaleBox(double sx, double sy, CompactFaceParams::BoundingBox* box) {
  ScalePoint(sx, sy, box->mutable_point1());
  ScalePoint(sx, sy, box->mutable_point2());
}

// Sides in 64 bits and their product in double: the corners of stored faces
// can span more than 32 bits, and two such sides more than 64.
double DetectionBoxArea(const CompactFaceParams& face) {
  // A face without a box counts as area 0 and ranks behind every box of positive area.
  if (!face.has_detection_box()) return 0;
  const CompactFaceParams::BoundingBox& box = face.detection_box();
  return static_cast<double>(int64_t{box.point2().x()} - box.point1().x()) *
         static_cast<double>(int64_t{box.point2().y()} - box.point1().y());
}

}  // namespace

bool SnapCropEdges(bool enabled, float* left, float* top, float* right, float* bottom,
                   float target_left, float target_top, float target_right, float target_bottom) {
  SnapEdge(enabled, left, target_left, 0.0f);
  SnapEdge(enabled, top, target_top, 0.0f);
  SnapEdge(enabled, right, target_right, 1.0f);
  SnapEdge(enabled, bottom, target_bottom, 1.0f);
  // Exact comparison is enough here because SnapEdge stores the constants themselves: 0.9995 with
  // snapping off has already become exactly 1.
  return !(*left == 0.0f && *top == 0.0f && *right == 1.0f && *bottom == 1.0f);
}

bool ComputeThumbnailSize(int width, int height, int max_width, int max_height, int* out_width,
                          int* out_height) {
  if (width == 0 || height == 0 || out_width == nullptr || out_height == nullptr) return false;
  if (max_width == 0) max_width = width;
  if (max_height == 0) max_height = height;
  // Returning the input directly keeps large sizes exact; a float cannot hold every int above
  // 2^24.
  if (max_width == width && max_height == height) {
    *out_width = width;
    *out_height = height;
    return true;
  }
  // The tighter side decides: 4000 x 3000 into 800 x 800 gives min(0.2, 0.267) = 0.2, hence 800 x
  // 600. Adding 0.5 before the cast rounds each side to the nearest integer.
  const float scale =
      std::min(std::min(static_cast<float>(max_width) / static_cast<float>(width), 1.0f),
               std::min(static_cast<float>(max_height) / static_cast<float>(height), 1.0f));
  *out_width = static_cast<int>(fmaf(static_cast<float>(width), scale, 0.5f));
  *out_height = static_cast<int>(fmaf(static_cast<float>(height), scale, 0.5f));
  // A very thin input can round to nothing: 3000 x 1 into 800 x 800 gives a height of 0.267 + 0.5,
  // cut to 0. Both outputs are already written by then, so callers must go by the return value.
  if (*out_width == 0 || *out_height == 0) {
    LOG(ERROR) << "ComputeThumbnailSize computed dimension as zero.";
    return false;
  }
  return true;
}

bool ScaleFace(int new_width, int new_height, CompactFaceParams* face) {
  if (face == nullptr) return false;
  // Both factors must be taken before the size fields are overwritten below.
  const double sx = static_cast<double>(new_width) / static_cast<double>(face->image_width());
  const double sy = static_cast<double>(new_height) / static_cast<double>(face->image_height());
  face->set_image_width(new_width);
  face->set_image_height(new_height);
  // The check matters because mutable_landmark_box() would create an absent box.
  if (face->has_landmark_box()) ScaleBox(sx, sy, face->mutable_landmark_box());
  ScaleBox(sx, sy, face->mutable_detection_box());
  for (CompactFaceParams::Landmark& landmark : *face->mutable_landmarks()) {
    ScalePoint(sx, sy, landmark.mutable_point());
  }
  for (CompactFaceParams::ExtendedLandmark& landmark : *face->mutable_extended_landmarks()) {
    ScalePoint(sx, sy, landmark.mutable_point());
  }
  return true;
}

bool ScaleFaces(int new_width, int new_height, EditListFaceData* faces) {
  if (faces == nullptr) {
    LOG(ERROR) << "ScaleFaces: faces is NULL";
    return false;
  }
  faces->set_image_width(new_width);
  faces->set_image_height(new_height);
  for (CompactFaceParams& face : *faces->mutable_faces()) {
    if (face.image_width() == 0 || face.image_height() == 0) continue;
    // Not just a shortcut: ScaleFace with factors of 1 would still add a detection box to a face
    // that has none.
    if (face.image_width() == new_width && face.image_height() == new_height) continue;
    ScaleFace(new_width, new_height, &face);
  }
  return true;
}

bool ScaleFaces(const FaceList& faces, int new_width, int new_height, FaceList* new_faces) {
  if (new_faces == nullptr) {
    LOG(ERROR) << "ScaleFaces: new_faces is NULL";
    return false;
  }
  new_faces->Reserve(new_faces->size() + faces.size());
  for (const CompactFaceParams& face : faces) {
    // Faces without a size are dropped here, while the in-place overload keeps them unchanged.
    if (face.image_width() == 0 || face.image_height() == 0) continue;
    CompactFaceParams* copy = new_faces->Add();
    *copy = face;
    ScaleFace(new_width, new_height, copy);
  }
  return true;
}

bool ScaleFaceData(const EditListFaceData& source, int new_width, int new_height,
                   EditListFaceData* destination) {
  // Only the record's own size is compared, not that of each face. The plain copy keeps faces of
  // zero size and field_1, both of which the scaling path leaves out.
  if (source.faces_size() == 0 ||
      (source.image_width() == new_width && source.image_height() == new_height)) {
    if (destination != &source) *destination = source;
    return true;
  }
  if (destination == &source) {
    LOG(ERROR) << "ScaleFaceData must use two different face data objects";
    return false;
  }
  // ScaleFaces appends, so old faces of the destination would otherwise stay in front of the new
  // ones. With source and destination the same object, this would erase the input, hence the check
  // above.
  destination->clear_faces();
  destination->clear_field_1();
  if (!ScaleFaces(source.faces(), new_width, new_height, destination->mutable_faces())) {
    LOG(ERROR) << "ScaleFaces failed";
    return false;
  }
  destination->set_image_width(new_width);
  destination->set_image_height(new_height);
  return true;
}

void FaceBoundingBoxes::Reset() {
  num_faces = 0;
  boxes.reset();
}

bool ComputeFaceBoundingBoxes(FaceBoundingBoxes* boxes, const EditListFaceData& face_data) {
  const int count = face_data.faces_size();
  boxes->num_faces = std::min(count, FaceBoundingBoxes::kMaxFaces);
  // Pointers into face_data let the sort reorder faces without copying messages; they are used
  // only during this call.
  std::vector<const CompactFaceParams*> chosen;
  chosen.reserve(count);
  for (const CompactFaceParams& face : face_data.faces()) chosen.push_back(&face);
  // Up to ten faces keep their input order. Beyond that the largest come first, and the stable
  // sort keeps equal areas in input order.
  if (count > FaceBoundingBoxes::kMaxFaces) {
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const CompactFaceParams* a, const CompactFaceParams* b) {
                       return DetectionBoxArea(*a) > DetectionBoxArea(*b);
                     });
  }
  boxes->boxes = std::make_unique<PixelBytes>();
  if (boxes->num_faces == 0) return true;
  if (!boxes->boxes->InitFromDimensions(4, boxes->num_faces, 1, 4, 32)) {
    LOG(ERROR) << "Failed to initialize PixelBytes.";
    return false;
  }
  const buffer_t& image = boxes->boxes->buffer;
  for (int r = 0; r < boxes->num_faces; ++r) {
    const CompactFaceParams& face = *chosen[r];
    const float w = static_cast<float>(face.image_width());
    const float h = static_cast<float>(face.image_height());
    const CompactFaceParams::BoundingBox& box = face.detection_box();
    // The stride is added to a float pointer, so it counts elements, not bytes.
    float* row = reinterpret_cast<float*>(image.host) + static_cast<int64_t>(r) * image.stride[1];
    row[0] = static_cast<float>(box.point1().x()) / w;
    row[1] = static_cast<float>(box.point1().y()) / h;
    row[2] = static_cast<float>(box.point2().x()) / w;
    row[3] = static_cast<float>(box.point2().y()) / h;
  }
  return true;
}
