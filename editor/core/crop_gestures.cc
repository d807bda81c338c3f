#include "editor/core/crop_gestures.h"

#include <math.h>

#include <algorithm>
#include <vector>

#include "editor/base/logging.h"
#include "editor/core/face_utils.h"

namespace {

// The smallest crop side, in pixels of the displayed picture.
constexpr float kMinCropPixels = 32.0f;
// A picture whose sides are shorter than the diagonal of the smallest crop
// cannot be straightened.
constexpr float kMinStraightenSide = 45.254833f;

// Snap tolerances of a nearly square drag, from a square and from any other
// previous crop.
constexpr float kSquareSnapTolerance = 0.07f;
constexpr float kSnapTolerance = 0.04f;

// The isotropic working frame of a crop: y scaled by |aspect|, the
// displayed height over the displayed width.
struct WorkingFrame {
  float aspect;
  float zoom;      // cover zoom of the straightened picture
  float min_side;  // kMinCropPixels of the displayed width
  CropPoint centre;
};

WorkingFrame MakeWorkingFrame(float image_width, float image_height, float rotation_angle,
                              float straighten_angle) {
  const bool swaps = RotationSwapsSides(rotation_angle);
  const float width = swaps ? image_height : image_width;
  const float height = swaps ? image_width : image_height;
  const float aspect = height / width;
  return {aspect,
          ComputeRotationZoomFactor(image_width, image_height, straighten_angle),
          kMinCropPixels / width,
          {0.5f, aspect / 2}};
}

CropRect ToWorking(const CropRect& crop, float aspect) {
  return {crop.left, crop.top * aspect, crop.right, crop.bottom * aspect};
}

std::array<CropPoint, 4> Corners(const CropRect& r) {
  return RectCorners(r.left, r.top, r.right, r.bottom);
}

// The view crop spanned by the first and third of the points.
CropRect FromCorners(const std::array<CropPoint, 4>& p, float aspect) {
  return {p[0].x, p[0].y / aspect, p[2].x, p[2].y / aspect};
}

std::array<CropPoint, 4> CentredRect(CropPoint centre, float width, float height) {
  return RectCorners(centre.x - width / 2, centre.y - height / 2, centre.x + width / 2,
                     centre.y + height / 2);
}

std::array<CropPoint, 4> Turned(std::array<CropPoint, 4> points, float angle, CropPoint centre) {
  for (CropPoint& p : points) p = RotatePoint(p.x, p.y, angle, centre.x, centre.y);
  return points;
}

// The unturned picture outline scaled by |scale|, centred on the frame's
// centre.
CropRect Bounds(const WorkingFrame& f, float scale) {
  const float x0 = 0.5f - f.zoom * scale / 2, x1 = 0.5f + f.zoom * scale / 2;
  return {x0, x0 * f.aspect, x1, x1 * f.aspect};
}

std::vector<CropPoint> ToVector(const std::array<CropPoint, 4>& points) {
  return {points.begin(), points.end()};
}

// Moves the points from |from| toward |to| as far as |polygon| allows (or to
// |fallback|), see ConstrainMoveToPolygon.
void ConstrainMove(const std::array<CropPoint, 4>& polygon, const std::array<CropPoint, 4>& from,
                   const std::array<CropPoint, 4>& fallback, std::array<CropPoint, 4>* to) {
  std::vector<CropPoint> moved = ToVector(*to);
  ConstrainMoveToPolygon(ToVector(polygon), ToVector(from), ToVector(fallback), &moved);
  std::copy(moved.begin(), moved.end(), to->begin());
}

// The shift along one axis that brings the farthest of |values| back into
// [low, high].
float Overflow(const std::array<float, 4>& values, float low, float high) {
  float shift = 0.0f;
  for (float v : values) {
    float s = 0.0f;
    if (v < low) s = low - v;
    if (v > high) s = high - v;
    if (fabsf(s) > fabsf(shift)) shift = s;
  }
  return shift;
}

// Shifts the points, without changing their shape, so that in the picture's
// own axes (turned back by |straighten_angle|) they lie within |bounds|.
std::array<CropPoint, 4> ShiftIntoBounds(const std::array<CropPoint, 4>& points,
                                         const CropRect& bounds, float straighten_angle,
                                         CropPoint centre) {
  std::array<CropPoint, 4> p = Turned(points, -straighten_angle, centre);
  const float dx = Overflow({p[0].x, p[1].x, p[2].x, p[3].x}, bounds.left, bounds.right);
  const float dy = Overflow({p[0].y, p[1].y, p[2].y, p[3].y}, bounds.top, bounds.bottom);
  for (CropPoint& q : p) q = {q.x + dx, q.y + dy};
  return Turned(p, straighten_angle, centre);
}

}  // namespace

void ApplyDragAspect(int fixed_corners, int fixed_corner_count, bool aspect_ratio_support,
                     std::array<CropPoint, 4>* points, float ratio, float min_side) {
  std::array<CropPoint, 4>& p = *points;
  const float w = p[2].x - p[0].x, h = p[2].y - p[0].y;
  float cx = (p[0].x + p[2].x) / 2, cy = (p[0].y + p[2].y) / 2;
  auto fixed = [fixed_corners](int corner) { return (fixed_corners >> corner & 1) != 0; };
  float new_w = w, new_h = h;
  if (fixed_corner_count == 1) {
    if (w / h > ratio) {
      new_w = h * ratio;
      if (new_w < min_side) {
        new_w = min_side;
        new_h = min_side / ratio;
      }
    } else {
      new_h = w / ratio;
      if (new_h < min_side) {
        new_w = min_side * ratio;
        new_h = min_side;
      }
    }
    // The fixed corner stays put.
    const float half_dw = (w - new_w) / 2, half_dh = (h - new_h) / 2;
    cx += fixed(1) || fixed(2) ? half_dw : -half_dw;
    cy += fixed(2) || fixed(3) ? half_dh : -half_dh;
  } else if (aspect_ratio_support) {
    return;
  } else if (!ApproximatelyEqual(ratio, 1.0f)) {
    LOG(ERROR) << "Dragging edge is forbidden for non square aspect ratio.";
    return;
  } else {
    // Squared, keeping the edge opposite the dragged one.
    const float shift = (w - h) / 2;
    if (!(fixed(0) && fixed(1)) && !(fixed(2) && fixed(3))) {
      new_w = h;
      cx += fixed(0) ? -shift : shift;
    } else {
      new_h = w;
      cy += fixed(0) ? shift : -shift;
    }
  }
  p = CentredRect({cx, cy}, new_w, new_h);
}

void MagicMove(float image_width, float image_height, int edge_mask, bool snap,
               bool aspect_ratio_support, CropRect* crop, float rotation_angle,
               float straighten_angle, float zoom_scale, float bounds_scale, float forced_ratio,
               const CropRect& previous) {
  // Without a picture there is no frame to work in.
  if (!(image_width > 0.0f && image_height > 0.0f)) {
    *crop = previous;
    return;
  }
  const WorkingFrame f =
      MakeWorkingFrame(image_width, image_height, rotation_angle, straighten_angle);
  float ratio = forced_ratio;
  if (RotationSwapsSides(rotation_angle) && !ApproximatelyEqual(ratio, 0.0f)) ratio = 1.0f / ratio;
  CropRect proposed = ToWorking(*crop, f.aspect);
  const CropRect bounds = Bounds(f, bounds_scale);

  if (edge_mask == kCropMoveWholeFrame) {
    *crop = FromCorners(ShiftIntoBounds(Corners(proposed), bounds, straighten_angle, f.centre),
                        f.aspect);
    return;
  }

  const CropRect old = ToWorking(previous, f.aspect);
  std::array<CropPoint, 4> start = Corners(old);
  const std::array<CropPoint, 4> fallback = start;

  const int fixed_edges = ~edge_mask & kCropMoveWholeFrame;
  int fixed_corners = 0, fixed_count = 0;
  for (int i = 0; i < 4; ++i) {
    if ((fixed_edges >> i & 1) && (fixed_edges >> ((i + 1) % 4) & 1)) {
      fixed_corners |= 1 << i;
      ++fixed_count;
    }
  }
  const bool left_fixed = fixed_edges & kCropEdgeLeft, top_fixed = fixed_edges & kCropEdgeTop;
  const bool corner_drag = fixed_count == 1, edge_drag = fixed_count == 2;

  const std::array<CropPoint, 4> polygon = Turned(Corners(bounds), straighten_angle, f.centre);
  CropRect box = bounds;
  for (const CropPoint& p : polygon) {
    box = {std::min(box.left, p.x), std::min(box.top, p.y), std::max(box.right, p.x),
           std::max(box.bottom, p.y)};
  }

  if (corner_drag) {
    proposed = {std::clamp(proposed.left, box.left, box.right),
                std::clamp(proposed.top, box.top, box.bottom),
                std::clamp(proposed.right, box.left, box.right),
                std::clamp(proposed.bottom, box.top, box.bottom)};
  }
  if (corner_drag || edge_drag) {
    // The free side gives way to the minimum size.
    if (proposed.right - proposed.left < f.min_side) {
      if (left_fixed) {
        proposed.right = proposed.left + f.min_side;
      } else {
        proposed.left = proposed.right - f.min_side;
      }
    }
    if (proposed.bottom - proposed.top < f.min_side) {
      if (top_fixed) {
        proposed.bottom = proposed.top + f.min_side;
      } else {
        proposed.top = proposed.bottom - f.min_side;
      }
    }
  }
  std::array<CropPoint, 4> target = Corners(proposed);

  if (ApproximatelyEqual(ratio, 0.0f)) {
    if ((corner_drag || edge_drag) && snap) {
      const bool was_square =
          WithinRelativeTolerance(old.right - old.left, old.bottom - old.top, 0);
      const float tolerance = (was_square ? kSquareSnapTolerance : kSnapTolerance) / zoom_scale;
      if (WithinRelativeTolerance(proposed.right - proposed.left, proposed.bottom - proposed.top,
                                  tolerance)) {
        ApplyDragAspect(fixed_corners, fixed_count, aspect_ratio_support, &start, 1.0f, f.min_side);
        ApplyDragAspect(fixed_corners, fixed_count, aspect_ratio_support, &target, 1.0f,
                        f.min_side);
      }
    }
    if (corner_drag) {
      // Grow out of the smallest crop of the target's shape at the fixed
      // corner, so that the outline stops the drag with that shape.
      const float w = target[2].x - target[0].x, h = target[2].y - target[0].y;
      const float min_w = w > h ? f.min_side * w / h : f.min_side;
      const float min_h = w > h ? f.min_side : f.min_side * h / w;
      const float left = left_fixed ? proposed.left : proposed.right - min_w;
      const float top = top_fixed ? proposed.top : proposed.bottom - min_h;
      start = RectCorners(left, top, left + min_w, top + min_h);
    }
  } else {
    ApplyDragAspect(fixed_corners, fixed_count, aspect_ratio_support, &start, ratio, f.min_side);
    ApplyDragAspect(fixed_corners, fixed_count, aspect_ratio_support, &target, ratio, f.min_side);
  }

  ConstrainMove(polygon, start, fallback, &target);
  *crop = FromCorners(target, f.aspect);
}

void MagicPinch(float image_width, float image_height, CropRect* crop, float rotation_angle,
                float straighten_angle, float bounds_scale, const CropRect& previous) {
  if (!(image_width > 0.0f && image_height > 0.0f)) {
    *crop = previous;
    return;
  }
  const WorkingFrame f =
      MakeWorkingFrame(image_width, image_height, rotation_angle, straighten_angle);
  CropRect proposed = ToWorking(*crop, f.aspect);
  const std::array<CropPoint, 4> start = Corners(ToWorking(previous, f.aspect));
  const CropRect bounds = Bounds(f, bounds_scale);

  // Grown to the minimum size about its centre, keeping its aspect; a flat
  // or half inside-out proposal has no aspect to keep.
  const float w = proposed.right - proposed.left, h = proposed.bottom - proposed.top;
  const float q = w / h;
  if (!(q > 0.0f && isfinite(q))) {
    *crop = previous;
    return;
  }
  float grow_w = 0.0f, grow_h = 0.0f;
  if (h < f.min_side && q > 1.0f) {
    grow_h = f.min_side - h;
    grow_w = f.min_side * q - w;
  } else if (w < f.min_side && q <= 1.0f) {
    grow_w = f.min_side - w;
    grow_h = f.min_side / q - h;
  }
  proposed = {proposed.left - grow_w / 2, proposed.top - grow_h / 2, proposed.right + grow_w / 2,
              proposed.bottom + grow_h / 2};

  std::array<CropPoint, 4> target =
      ShiftIntoBounds(Corners(proposed), bounds, straighten_angle, f.centre);
  ConstrainMove(Turned(Corners(bounds), straighten_angle, f.centre), start, start, &target);
  *crop = FromCorners(target, f.aspect);
}

void MagicStraighten(float image_width, float image_height, CropRect* crop, float rotation_angle,
                     float old_angle, float new_angle, float forced_ratio) {
  if (!(image_width >= kMinStraightenSide && image_height >= kMinStraightenSide)) {
    LOG(ERROR) << "Image is too small.";
    return;
  }
  const WorkingFrame f = MakeWorkingFrame(image_width, image_height, rotation_angle, new_angle);
  const float old_zoom = ComputeRotationZoomFactor(image_width, image_height, old_angle);
  const float rho = f.zoom / old_zoom;
  const float delta = new_angle - old_angle;
  const CropPoint o = f.centre;

  // Carried along with the picture's content: the centre turns about the
  // picture's centre and scales with the cover zoom, the size stays.
  const CropRect working = ToWorking(*crop, f.aspect);
  const CropPoint c = {(working.left + working.right) / 2, (working.top + working.bottom) / 2};
  std::array<CropPoint, 4> carried = Corners(working);
  for (CropPoint& p : carried) {
    p = RotatePoint(p.x, p.y, -delta, c.x, c.y);
    p = {(p.x - c.x) / rho + c.x, (p.y - c.y) / rho + c.y};
    p = RotatePoint(p.x, p.y, delta, o.x, o.y);
    p = {(p.x - o.x) * rho + o.x, (p.y - o.y) * rho + o.y};
  }
  const CropPoint centre = {(carried[0].x + carried[2].x) / 2, (carried[0].y + carried[2].y) / 2};
  float w = carried[2].x - carried[0].x, h = carried[2].y - carried[0].y;
  // A crop without area has no size to keep.
  if (!(w > 0.0f && h > 0.0f)) return;
  const float shorter = std::min(w, h);
  if (shorter < f.min_side) {
    w *= f.min_side / shorter;
    h *= f.min_side / shorter;
  }

  const float half = f.zoom / 2;
  const std::array<CropPoint, 4> outline =
      Turned(RectCorners(0.5f - half, o.y - half * f.aspect, 0.5f + half, o.y + half * f.aspect),
             new_angle, o);

  std::array<CropPoint, 4> minimum = CentredRect(o, f.min_side, f.min_side);
  if (!ApproximatelyEqual(forced_ratio, 0.0f)) {
    const std::array<CropPoint, 4> square = minimum;
    minimum = forced_ratio > 1.0f ? CentredRect(o, f.min_side * forced_ratio, f.min_side)
                                  : CentredRect(o, f.min_side, f.min_side / forced_ratio);
    const std::array<CropPoint, 4> wanted = minimum;
    ConstrainMove(outline, square, square, &minimum);
    for (int i = 0; i < 4; ++i) {
      if (minimum[i].x != wanted[i].x || minimum[i].y != wanted[i].y) {
        LOG(ERROR) << "Minimum size rectangle doesn't fit into rotated image!";
        return;
      }
    }
  }

  // First the size, grown out of the minimum about the picture's centre, then
  // the position, moved from there toward the carried centre.
  std::array<CropPoint, 4> centred = CentredRect(o, w, h);
  ConstrainMove(outline, minimum, minimum, &centred);
  std::array<CropPoint, 4> moved =
      CentredRect(centre, centred[2].x - centred[0].x, centred[2].y - centred[0].y);
  ConstrainMove(outline, centred, centred, &moved);
  *crop = FromCorners(moved, f.aspect);
}
