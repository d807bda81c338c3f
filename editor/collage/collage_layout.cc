/*
 * Decides which cell of a template each picture fills and which part of the picture is shown
 * there. Face boxes in pixels are merged into one region of interest per picture, in picture units
 * of 0..1. The regions choose the template and rank the pictures by aspect ratio, and the picture
 * of rank k takes cell k, so the cell order in the table is part of the algorithm. Last, each
 * picture is cropped to the shape of its cell around the centre of its region. Nothing is kept
 * between calls; the table is constant.
 */
#include "editor/collage/collage_layout.h"

#include <math.h>

#include <algorithm>
#include <utility>

#include "editor/base/logging.h"

namespace orrimo_editing_collage {

namespace {

// Indexed by picture count; the cells of each template in ascending order of
// their aspect ratio.
const std::vector<std::vector<CollageLayout>> kCollageLayouts = {
    {},
    {},
    {
        {{0.02f, 0.02f, 0.47375f, 0.96f}, {0.50625f, 0.02f, 0.47375f, 0.96f}},
        {{0.02f, 0.02f, 0.96f, 0.47375f}, {0.02f, 0.50625f, 0.96f, 0.47375f}},
    },
    {
        {{0.02f, 0.02f, 0.472f, 0.96f},
         {0.508f, 0.02f, 0.472f, 0.472f},
         {0.508f, 0.508f, 0.472f, 0.472f}},
        {{0.02f, 0.508f, 0.472f, 0.472f},
         {0.508f, 0.508f, 0.472f, 0.472f},
         {0.02f, 0.02f, 0.96f, 0.472f}},
    },
    {
        {{0.02f, 0.02f, 0.472f, 0.472f},
         {0.508f, 0.02f, 0.472f, 0.472f},
         {0.02f, 0.508f, 0.472f, 0.472f},
         {0.508f, 0.508f, 0.472f, 0.472f}},
    },
    {
        {{0.024f, 0.024f, 0.472f, 0.472f},
         {0.024f, 0.504f, 0.472f, 0.472f},
         {0.504f, 0.024f, 0.472f, 0.312f},
         {0.504f, 0.344f, 0.472f, 0.312f},
         {0.504f, 0.664f, 0.472f, 0.312f}},
    },
    {
        {{0.668f, 0.02f, 0.312f, 0.312f},
         {0.668f, 0.344f, 0.312f, 0.312f},
         {0.02f, 0.668f, 0.312f, 0.312f},
         {0.344f, 0.668f, 0.312f, 0.312f},
         {0.668f, 0.668f, 0.312f, 0.312f},
         {0.02f, 0.02f, 0.636f, 0.636f}},
    },
    {
        {{0.02f, 0.02f, 0.472f, 0.96f},
         {0.504f, 0.02f, 0.232f, 0.312f},
         {0.504f, 0.344f, 0.232f, 0.312f},
         {0.504f, 0.668f, 0.232f, 0.312f},
         {0.748f, 0.02f, 0.232f, 0.312f},
         {0.748f, 0.344f, 0.232f, 0.312f},
         {0.748f, 0.668f, 0.232f, 0.312f}},
        {{0.668f, 0.504f, 0.312f, 0.232f},
         {0.02f, 0.504f, 0.312f, 0.232f},
         {0.344f, 0.504f, 0.312f, 0.232f},
         {0.02f, 0.748f, 0.312f, 0.232f},
         {0.344f, 0.748f, 0.312f, 0.232f},
         {0.668f, 0.748f, 0.312f, 0.232f},
         {0.02f, 0.02f, 0.96f, 0.472f}},
    },
    {
        {{0.024f, 0.024f, 0.312f, 0.472f},
         {0.024f, 0.504f, 0.312f, 0.472f},
         {0.344f, 0.024f, 0.312f, 0.312f},
         {0.344f, 0.344f, 0.312f, 0.312f},
         {0.344f, 0.664f, 0.312f, 0.312f},
         {0.664f, 0.024f, 0.312f, 0.312f},
         {0.664f, 0.344f, 0.312f, 0.312f},
         {0.664f, 0.664f, 0.312f, 0.312f}},
        {{0.024f, 0.344f, 0.312f, 0.312f},
         {0.344f, 0.344f, 0.312f, 0.312f},
         {0.664f, 0.344f, 0.312f, 0.312f},
         {0.024f, 0.664f, 0.312f, 0.312f},
         {0.344f, 0.664f, 0.312f, 0.312f},
         {0.664f, 0.664f, 0.312f, 0.312f},
         {0.024f, 0.024f, 0.472f, 0.312f},
         {0.504f, 0.024f, 0.472f, 0.312f}},
    },
    {
        {{0.024f, 0.024f, 0.312f, 0.312f},
         {0.344f, 0.024f, 0.312f, 0.312f},
         {0.664f, 0.024f, 0.312f, 0.312f},
         {0.024f, 0.344f, 0.312f, 0.312f},
         {0.344f, 0.344f, 0.312f, 0.312f},
         {0.664f, 0.344f, 0.312f, 0.312f},
         {0.024f, 0.664f, 0.312f, 0.312f},
         {0.344f, 0.664f, 0.312f, 0.312f},
         {0.664f, 0.664f, 0.312f, 0.312f}},
    },
};

// The result is in picture pixels. A face without a box becomes a rectangle of size zero, which
// CollectFaceRectangles drops.
Rectangle<float> DetectionRectangle(const orrimo_editing_core::CompactFaceParams& face) {
  // A missing corner reads as (0, 0).
  const auto& box = face.detection_box();
  return Rectangle<float>(
      static_cast<float>(box.point1().x()), static_cast<float>(box.point1().y()),
      static_cast<float>(box.point2().x()), static_cast<float>(box.point2().y()));
}

float Area(const Rectangle<float>& r) { return r.Width() * r.Height(); }

// The aspect ratio in pixels of |region| (picture units) on a picture.
float PixelAspect(const Rectangle<float>& region, const CollagePicture& picture) {
  // A region of 0.5 x 0.5 on an 800 x 400 picture covers 400 x 200 pixels and gives 2; the whole
  // picture gives its own aspect ratio.
  return (region.Width() * static_cast<float>(picture.width)) /
         (region.Height() * static_cast<float>(picture.height));
}

// Centres a span of |length| on |center| within 0..1, pushing it back inside
// when it would leave; |*low| and |*high| receive its ends.
void PlaceSpan(float center, float length, float* low, float* high) {
  // |length| must be at most 1, or the push would move the other end outside. Centre 0.9 with
  // length 0.4 gives 0.7..1.1, which is shifted to 0.6..1; the length is kept.
  float a = center - length / 2;
  float b = center + length / 2;
  if (a < 0) {
    b = b - a;
    a = 0;
  } else if (b > 1) {
    a = a - (b - 1);
    b = 1;
  }
  *low = a;
  *high = b;
}

}  // namespace

const std::vector<CollageLayout>& CollageLayoutsFor(int32_t count) {
  static const std::vector<CollageLayout> kNone;
  // Counts 0 and 1 have empty entries in the table, so an empty result means "no template"
  // whichever way it arises. The references returned stay valid for the life of the process.
  if (count < 0 || count >= static_cast<int32_t>(kCollageLayouts.size())) return kNone;
  return kCollageLayouts[count];
}

Rectangle<float> TargetRectangle(const CollagePlacement& placement) {
  Rectangle<float> r;
  // Centres are stored relative to the middle of the canvas, so 0.5 is added back. Centre 0 with
  // half width 0.48 gives 0.02..0.98. The clamps absorb rounding at the canvas edge.
  r.x0 = std::max(placement.center_x + 0.5f - placement.half_width, 0.0f);
  r.y0 = std::max(placement.center_y + 0.5f - placement.half_height, 0.0f);
  r.x1 = r.x0 + std::min(2 * placement.half_width, 1.0f);
  r.y1 = r.y0 + std::min(2 * placement.half_height, 1.0f);
  return r;
}

int32_t ComputeMaxSizeForInput(int32_t size, int32_t count) {
  const std::vector<CollageLayout>& layouts = CollageLayoutsFor(count);
  float largest = 0.0f;
  // The first template is enough: where a count has two, their largest cell sides are equal.
  if (!layouts.empty()) {
    for (const CollageCell& cell : layouts[0]) {
      largest = std::max(largest, std::max(cell.width, cell.height));
    }
  }
  const int32_t result = static_cast<int32_t>(largest * static_cast<float>(size));
  // For a size of 1600 and four pictures, 0.472 x 1600 gives 755, which is raised to 800. A count
  // without a template also ends at 800.
  return std::max(result, 800);
}

std::vector<std::vector<Rectangle<float>>> CollectFaceRectangles(const CollagePictures& pictures) {
  std::vector<std::vector<Rectangle<float>>> rectangles(pictures.size());
  for (size_t i = 0; i < pictures.size(); ++i) {
    // A box without area has no aspect ratio to fit; it is not a face here.
    std::vector<const orrimo_editing_core::CompactFaceParams*> faces;
    for (const auto& face : pictures[i]->face_data.faces()) {
      const Rectangle<float> r = DetectionRectangle(face);
      if (r.Width() > 0 && r.Height() > 0) faces.push_back(&face);
    }
    // Size is judged only against other faces, so a lone face is kept however small. A picture
    // without faces keeps an empty list, which stands for the whole picture later on.
    if (faces.size() <= 1) {
      for (const auto* face : faces) rectangles[i].push_back(DetectionRectangle(*face));
      continue;
    }
    int32_t widest = 0;
    for (const auto* face : faces) {
      const auto& box = face->detection_box();
      widest = std::max(widest, box.point2().x() - box.point1().x());
    }
    // Faces of at most half the widest one's width are left out, with the half rounded down: if
    // the widest is 101, the threshold is 50, so 50 is dropped and 51 kept. The widest face passes
    // its own test, so the list cannot become empty here.
    const int32_t threshold = static_cast<int32_t>(widest * 0.5);
    for (const auto* face : faces) {
      const Rectangle<float> r = DetectionRectangle(*face);
      if (r.Width() > static_cast<float>(threshold)) rectangles[i].push_back(r);
    }
  }
  return rectangles;
}

void ComputeRegionsOfInterest(const CollagePictures& pictures,
                              const std::vector<std::vector<Rectangle<float>>>& face_rectangles,
                              std::vector<Rectangle<float>>* regions) {
  CHECK(regions != nullptr);
  // The caller sizes |regions| beforehand; the loop assigns to its elements and does not append.
  CHECK(regions->size() == pictures.size());
  CHECK(face_rectangles.size() == pictures.size());
  for (size_t i = 0; i < pictures.size(); ++i) {
    const CollagePicture* picture = pictures[i].get();
    CHECK(picture != nullptr);
    if (face_rectangles[i].empty()) {
      (*regions)[i] = Rectangle<float>(0, 0, 1, 1);
      continue;
    }
    const float width = static_cast<float>(picture->width);
    const float height = static_cast<float>(picture->height);
    const float aspect = width / height;
    // Inverted start values, so that the first face inside the picture replaces all four.
    float left = width;
    float top = height;
    float right = -1;
    float bottom = -1;
    for (const Rectangle<float>& face : face_rectangles[i]) {
      float w = face.Width();
      float h = face.Height();
      const float cx = face.x0 + w / 2;
      const float cy = face.y0 + h / 2;
      // The height is not zero for boxes from CollectFaceRectangles, which drops those without
      // area.
      const float r = w / h;
      // Gives each face box the aspect ratio of the picture, about its own centre: landscape
      // pictures keep the height, others the width. On an 800 x 400 picture a 100 x 100 face
      // becomes 200 x 100, which is 0.25 x 0.25 in picture units. A face wider than the picture's
      // ratio is narrowed by the same formula.
      if (aspect > 1) {
        w = w * (aspect / r);
      } else {
        h = h * (r / aspect);
      }
      left = std::min(left, cx - w / 2);
      right = std::max(right, cx + w / 2);
      top = std::min(top, cy - h / 2);
      bottom = std::max(bottom, cy + h / 2);
    }
    // Not clamped: a widened face near an edge can put the region partly outside 0..1. PlaceSpan
    // later keeps the crop inside.
    const float x0 = left / width;
    const float y0 = top / height;
    (*regions)[i] =
        Rectangle<float>(x0, y0, x0 + (right - left) / width, y0 + (bottom - top) / height);
  }
}

bool ComputeLayout(const CollagePictures& pictures, std::vector<CollagePlacement>* placements) {
  return ComputeLayout(pictures, 1, 1, placements);
}

bool ComputeLayout(const CollagePictures& pictures, int32_t canvas_width, int32_t canvas_height,
                   std::vector<CollagePlacement>* placements) {
  // A canvas without pixels draws nothing; its cells keep their shape in
  // canvas units.
  const float canvas_aspect =
      canvas_width > 0 && canvas_height > 0
          ? static_cast<float>(canvas_width) / static_cast<float>(canvas_height)
          : 1.0f;
  const int32_t n = static_cast<int32_t>(pictures.size());
  // Zero or one picture is refused without a log entry; |*placements| is left untouched on every
  // false return.
  if (n < 2) return false;
  const std::vector<CollageLayout>& layouts = CollageLayoutsFor(n);
  if (layouts.empty()) {
    LOG(ERROR) << "No collage layout for " << n << " pictures.";
    return false;
  }
  for (const auto& picture : pictures) {
    CHECK(picture != nullptr);
    // The layout divides by both sides.
    if (picture->width < 1 || picture->height < 1) {
      LOG(ERROR) << "Collage picture of invalid size " << picture->width << " x "
                 << picture->height;
      return false;
    }
  }

  const std::vector<std::vector<Rectangle<float>>> faces = CollectFaceRectangles(pictures);
  // Sized here because ComputeRegionsOfInterest checks it.
  std::vector<Rectangle<float>> regions(pictures.size());
  ComputeRegionsOfInterest(pictures, faces, &regions);

  // With two templates, the picture with the most faces decides, and among
  // equals the one whose faces' region is least square: a wide region asks
  // for the template of wide cells.
  size_t choice = 0;
  if (layouts.size() > 1) {
    size_t best_faces = 0;
    // Lies below any deviation, so the first picture sets the choice whether or not it has faces.
    float best_deviation = -1.0f;
    choice = 1;
    for (int32_t i = 0; i < n; ++i) {
      size_t f = faces[i].size();
      // Faces that together span less than a quarter of both sides count as none, but the picture
      // still competes by its deviation.
      if (regions[i].Width() < 0.25f && regions[i].Height() < 0.25f) f = 0;
      const float a = PixelAspect(regions[i], *pictures[i]);
      const float d = fabsf(a - 1);
      if (f > best_faces || (f == best_faces && d > best_deviation)) {
        best_faces = f;
        best_deviation = d;
        // Relies on the table order: template 0 holds the tall cells, template 1 the wide ones.
        // Two pictures without faces of 640 x 480 and 480 x 640 deviate by 0.33 and 0.25, so the
        // first decides and the wide cells are used.
        choice = a >= 1 ? 1 : 0;
      }
    }
  }
  const CollageLayout& layout = layouts[choice];

  // The cells are sorted by aspect ratio; so are the pictures that fill them.
  std::vector<std::pair<int32_t, float>> by_aspect;
  for (int32_t i = 0; i < n; ++i) by_aspect.emplace_back(i, PixelAspect(regions[i], *pictures[i]));
  // Stable, so pictures of equal aspect ratio keep their input order and the result is repeatable.
  std::stable_sort(by_aspect.begin(), by_aspect.end(),
                   [](const std::pair<int32_t, float>& a, const std::pair<int32_t, float>& b) {
                     return a.second < b.second;
                   });
  std::vector<int32_t> order(n);
  // Inverts the ranking: order[picture] is its cell. Aspect ratios 1.5, 0.7 and 1.0 rank the
  // pictures 1, 2, 0, so order becomes {2, 0, 1}.
  for (int32_t k = 0; k < n; ++k) order[by_aspect[k].first] = k;
  CHECK(order.size() == pictures.size());

  // The picture with the most faces takes the largest cell from a picture
  // with fewer faces whose region is not much larger.
  int32_t main_picture = -1;
  size_t most_faces = 0;
  for (int32_t i = 0; i < n; ++i) {
    // The strict comparison keeps the first among equals and leaves main_picture at -1 when no
    // picture has faces.
    if (faces[i].size() > most_faces) {
      most_faces = faces[i].size();
      main_picture = i;
    }
  }
  int32_t largest_cell = 0;
  for (int32_t k = 1; k < n; ++k) {
    // Among cells of equal area the first one counts as the largest.
    if (layout[k].width * layout[k].height >
        layout[largest_cell].width * layout[largest_cell].height) {
      largest_cell = k;
    }
  }
  if (main_picture >= 0 && order[main_picture] != largest_cell) {
    // order is a permutation of the cell indices, so the search finds an owner.
    const int32_t j =
        static_cast<int32_t>(std::find(order.begin(), order.end(), largest_cell) - order.begin());
    // The owner gives way only if its region is less than four times the main picture's. An owner
    // without faces has area 1, so a main region of 0.6 x 0.6 = 0.36 takes the cell, while 0.4 x
    // 0.4 = 0.16 does not.
    if (faces[j].size() < faces[main_picture].size() &&
        Area(regions[j]) * 0.25f < Area(regions[main_picture])) {
      // A swap keeps one picture per cell, though these two no longer follow the aspect ranking.
      std::swap(order[j], order[main_picture]);
    }
  }

  placements->resize(n);
  for (int32_t i = 0; i < n; ++i) {
    const CollageCell& cell = layout[order[i]];
    const CollagePicture& picture = *pictures[i];
    // The cell's aspect in canvas pixels over the picture's.
    const float r = (cell.width * canvas_aspect / cell.height) /
                    (static_cast<float>(picture.width) / static_cast<float>(picture.height));
    // One side of the crop stays whole and the other shrinks until the shapes match. A 0.472 x
    // 0.96 cell on a square canvas has aspect 0.492; against a 640 x 480 picture r is 0.369, so
    // the crop is 236 x 480 pixels, again 0.492. Neither side exceeds 1, as PlaceSpan needs.
    const float sw = r <= 1 ? r : 1.0f;
    const float sh = r <= 1 ? 1.0f : 1 / r;
    const Rectangle<float>& region = regions[i];
    float x0, x1, y0, y1;
    // Only the centre of the region counts here; its size does not zoom the crop, so a region
    // larger than the crop is cut.
    PlaceSpan(region.x0 + region.Width() / 2, sw, &x0, &x1);
    PlaceSpan(region.y0 + region.Height() / 2, sh, &y0, &y1);

    CollagePlacement& placement = (*placements)[i];
    placement.source.x0 = std::max(x0, 0.0f);
    placement.source.y0 = std::max(y0, 0.0f);
    // The far ends are derived from the clamped near ones, so the crop keeps its size when
    // rounding moved a start below 0.
    placement.source.x1 = placement.source.x0 + std::min(x1 - x0, 1.0f);
    placement.source.y1 = placement.source.y0 + std::min(y1 - y0, 1.0f);
    placement.half_width = cell.width / 2;
    placement.half_height = cell.height / 2;
    // Relative to the middle of the canvas, the form that TargetRectangle turns back into edges: a
    // cell at 0.508 of width 0.472 has its centre at 0.744 and stores 0.244.
    placement.center_x = cell.x + cell.width / 2 - 0.5f;
    placement.center_y = cell.y + cell.height / 2 - 0.5f;
  }
  return true;
}

}  // namespace orrimo_editing_collage
