// The collage layout: fixed templates of cells for two to nine pictures, and
// ComputeLayout, which picks a template, gives every picture a cell and cuts
// from each picture the part around its faces that fits the cell's shape.
// Canvas units run from 0 to 1 across the canvas's width and height; picture
// units likewise across the picture.
#ifndef EDITOR_COLLAGE_COLLAGE_LAYOUT_H_
#define EDITOR_COLLAGE_COLLAGE_LAYOUT_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "editor/collage/rectangle.h"
#include "editor/core/pixel_bytes.h"
#include "editor/schema/edit_list.pb.h"

namespace orrimo_editing_collage {

// One cell of a template, in canvas units.
struct CollageCell {
  float x;
  float y;
  float width;
  float height;
};

// A template: one cell per picture, in ascending order of the cells' aspect
// ratio (width / height).
using CollageLayout = std::vector<CollageCell>;

// The templates for |count| pictures (one or two); empty for counts without
// any (below 2 and above 9).
const std::vector<CollageLayout>& CollageLayoutsFor(int32_t count);

// One picture of a collage, owned by the collage client.
struct CollagePicture {
  // Not used by the engine.
  std::string name;
  // The picture's size in pixels.
  int32_t width = 0;
  int32_t height = 0;
  // RGBA, interleaved.
  PixelBytes pixels{PixelBytes::kInterleaved};
  // The faces, in pixels of the picture.
  orrimo_editing_filters::EditListFaceData face_data;
};

using CollagePictures = std::vector<std::unique_ptr<CollagePicture>>;

// Where one picture goes: the part of it that is shown and its cell.
struct CollagePlacement {
  // In picture units.
  Rectangle<float> source;
  // The cell as a centred box in canvas units, its centre measured from the
  // canvas's centre.
  float half_width = 0.0f;
  float half_height = 0.0f;
  float center_x = 0.0f;
  float center_y = 0.0f;
};

// The cell of |placement| in corner form, in canvas units.
Rectangle<float> TargetRectangle(const CollagePlacement& placement);

// How large the input pictures need to be for a collage of |count| pictures
// of |size| pixels: the largest side of the first template's cells times
// |size|, truncated, and at least 800.
int32_t ComputeMaxSizeForInput(int32_t size, int32_t count);

// Lays |pictures| out on a canvas of |canvas_width| x |canvas_height| pixels:
// one placement per picture, in picture order. Each source is cut to its
// cell's aspect in canvas pixels, so nothing is stretched when it is drawn.
// False, with |placements| untouched, for fewer than two or more than nine
// pictures or a picture without pixels.
bool ComputeLayout(const CollagePictures& pictures, int32_t canvas_width, int32_t canvas_height,
                   std::vector<CollagePlacement>* placements);
// The same on a square canvas.
bool ComputeLayout(const CollagePictures& pictures, std::vector<CollagePlacement>* placements);

// The helpers of ComputeLayout.
//
// The detection boxes of each picture's faces, in picture pixels. Boxes
// without area are left out; of two or more faces, those at most half as wide
// as the widest (truncated) are left out.
std::vector<std::vector<Rectangle<float>>> CollectFaceRectangles(const CollagePictures& pictures);
// The region each picture's faces cover, widened to the picture's aspect
// ratio, in picture units and not clamped; the whole picture when it has none.
// |regions| holds one rectangle per picture.
void ComputeRegionsOfInterest(const CollagePictures& pictures,
                              const std::vector<std::vector<Rectangle<float>>>& face_rectangles,
                              std::vector<Rectangle<float>>* regions);

}  // namespace orrimo_editing_collage

#endif  // EDITOR_COLLAGE_COLLAGE_LAYOUT_H_
