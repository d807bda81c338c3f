// The face protection mask of the pop filter: 0 inside every face box, rising
// linearly with the distance to the nearest box and 255 from a tenth of the
// picture's size onwards. Boxes are (left, top, right, bottom) in normalised
// picture coordinates, one box per row of face_bounding_boxes.
#include <float.h>
#include <stdint.h>

#include "Halide.h"

namespace {

using namespace Halide;

class PopFaceProtectionMask : public Generator<PopFaceProtectionMask> {
 public:
  Input<int32_t> width{"width", 0, 0, INT32_MAX};
  Input<int32_t> height{"height", 0, 0, INT32_MAX};
  Input<Buffer<float>> face_bounding_boxes{"face_bounding_boxes", 2};
  Input<int32_t> num_faces{"num_faces"};
  Output<Buffer<uint8_t>> mask{"mask", 2};

  void generate() {
    Var x("x"), y("y");
    Expr px = cast<float>(x) / cast<float>(width);
    Expr py = cast<float>(y) / cast<float>(height);

    // The squared distance to the nearest box, starting from the largest
    // finite float so that no faces give 255.
    RDom f(0, num_faces, "f");
    Expr x0 = face_bounding_boxes(0, f), y0 = face_bounding_boxes(1, f);
    Expr x1 = face_bounding_boxes(2, f), y1 = face_bounding_boxes(3, f);
    Expr qx = max(min(px, x1), x0);
    Expr qy = max(min(py, y1), y0);
    Expr d2 = (px - qx) * (px - qx) + (py - qy) * (py - qy);
    nearest_(x, y) = FLT_MAX;
    nearest_(x, y) = min(nearest_(x, y), d2);

    mask(x, y) = cast<uint8_t>(min(sqrt(nearest_(x, y)) * 10.0f, 1.0f) * 255.0f);

    // Schedule: one task per row, 4 pixels per vector, the last vector of a
    // row moved inwards; every box is read for every vector.
    mask.bound(x, 0, width).bound(y, 0, height);
    Var xo("xo"), xi("xi");
    mask.split(x, xo, xi, 4, TailStrategy::ShiftInwards).vectorize(xi).parallel(y);
    nearest_.compute_at(mask, xo).vectorize(x);
    nearest_.update().vectorize(x);
  }

 private:
  Func nearest_{"nearest_face_distance"};
};

}  // namespace

HALIDE_REGISTER_GENERATOR(PopFaceProtectionMask, pop_face_protection_mask)
