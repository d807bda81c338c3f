// The automatic crop: boxes around the detailed content of a picture, found
// in a quarter-resolution Haar detail mask of the picture shrunk to at most
// 800 pixels on its long side, preferring content that touches a face.
#ifndef EDITOR_PIPELINES_EDITING_ALGORITHMS_CONTENT_DETECTION_AUTO_CROP_H_
#define EDITOR_PIPELINES_EDITING_ALGORITHMS_CONTENT_DETECTION_AUTO_CROP_H_

#include <stdint.h>

#include <vector>

#include "editor/core/buffer_t.h"
#include "editor/schema/compact_face_params.pb.h"

namespace editor {
namespace pipelines {

// Inclusive pixel bounds and, for a detail region, its number of detailed
// mask pixels (0: too small to keep).
struct AutoCropBox {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
  int32_t pixel_count;
};

inline bool operator==(const AutoCropBox& a, const AutoCropBox& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom &&
         a.pixel_count == b.pixel_count;
}

// Proposes crop boxes for |picture| (uint8, column x row x channel; the
// detail measure needs 3 channels) in its pixel coordinates. With
// |single_box| the result is one box enclosing everything found (the whole
// picture when nothing is). False, with |boxes| untouched, when the picture
// cannot be shrunk: zero size, or a failed allocation or resize.
bool AutoCropHaar(const buffer_t& picture,
                  const std::vector<orrimo_editing_core::CompactFaceParams>& faces, bool single_box,
                  std::vector<AutoCropBox>* boxes);

namespace auto_crop_internal {

// The face rectangles of step one: landmark box as it is, else the detection
// box widened by a quarter on every side, clamped to [0, W] x [0, H]; faces
// with neither box are logged and skipped.
std::vector<AutoCropBox> FaceRectangles(
    const std::vector<orrimo_editing_core::CompactFaceParams>& faces, int32_t width,
    int32_t height);

// Grows the detailed pixels (value > threshold) of a mw x mh row-major mask
// into regions with a flood fill that bridges up to five pixels that are not
// detailed. |labels| receives each pixel's region index or -1.
std::vector<AutoCropBox> FindDetailRegions(const std::vector<uint8_t>& mask, int32_t mask_width,
                                           int32_t mask_height, int32_t threshold,
                                           std::vector<int32_t>* labels);

// Regions of more than 3 pixels are widened by 3 mask pixels on every side
// (clamped to the mask); the others get pixel_count 0.
void FilterRegions(int32_t mask_width, int32_t mask_height, std::vector<AutoCropBox>* regions);

// Widens every region to the union with the regions whose labels lie on its
// border, repeatedly, in index order.
void MergeRegions(const std::vector<int32_t>& labels, int32_t mask_width,
                  std::vector<AutoCropBox>* regions);

// From regions in picture coordinates: the large ones, without near
// duplicates, those touching a face when any does; with |single_box| their
// union (the whole picture when none is left).
std::vector<AutoCropBox> ChooseBoxes(const std::vector<AutoCropBox>& regions,
                                     const std::vector<AutoCropBox>& face_rectangles, int32_t width,
                                     int32_t height, bool single_box);

}  // namespace auto_crop_internal

}  // namespace pipelines
}  // namespace editor

#endif  // EDITOR_PIPELINES_EDITING_ALGORITHMS_CONTENT_DETECTION_AUTO_CROP_H_
