/*
 * Maps crop rectangles between the view and the stored picture, and adjusts them when the picture
 * is straightened, an edge is dragged or an aspect ratio is chosen. One unit of x and one of y
 * differ in length in normalised coordinates, so code that turns a crop by a free angle first
 * scales one axis by the aspect, works in that even frame and divides the aspect out at the end.
 * RotationSwapsSides and ComputeRotationZoomFactor supply the view's shape and zoom, while
 * LineIntersection, LerpPoint and ShrinkTowardCentre fit shapes inside a turned outline. No state
 * is kept between calls, so results depend on the arguments alone.
 */
#include "editor/core/crop_geometry.h"

#include <math.h>

#include <algorithm>

#include "editor/core/face_utils.h"

namespace {

constexpr double kPi = 3.141592653589793;

// The view's height over its width, the displayed sides being the stored
// ones swapped for an odd number of quarter turns.
float ViewAspect(float rotation_angle, float width, float height) {
  // A 400 x 300 picture gives 300 / 400 = 0.75 upright and 400 / 300 = 1.33 after one quarter
  // turn, when it is shown 300 wide and 400 high.
  return RotationSwapsSides(rotation_angle) ? width / height : height / width;
}

}  // namespace

bool RotationSwapsSides(float angle) {
  // Saturated: the angle comes from Java and may lie anywhere.
  const int quarter_turns = SaturatingTruncate(static_cast<double>(angle) / (kPi / 2) + 0.5);
  // Clearing bit 1 folds 3 onto 1 and 2 onto 0, so exactly the counts 1 and 3 pass.
  return (quarter_turns & ~2) == 1;
}

CropPoint RotatePoint(float x, float y, float angle, float cx, float cy) {
  // With y pointing down a positive angle turns clockwise on the screen: (1, 0) turned by pi/2
  // about the origin becomes (0, 1), which is below it.
  const float c = cosf(angle), s = sinf(angle);
  const float dx = x - cx, dy = y - cy;
  return {dx * c - dy * s + cx, dx * s + dy * c + cy};
}

float ComputeRotationZoomFactor(float width, float height, float angle) {
  // Long side over short side, so at least 1. The short side is the one that runs out first when
  // the picture turns, hence it alone sets the zoom.
  const float m = std::max(width / height, height / width);
  const float a = fabsf(angle);
  const bool first_octant = a <= 0.7853982f;
  const float x = first_octant ? a : 1.5707964f - a;
  // The zoom is m * sin(x) + cos(x): the extent needed across the short side, divided by that
  // side. For 4:3 at 0.1 rad this is 1.333 * 0.0998 + 0.995 = about 1.128.
  const float z = fmaf(sinf(x), m, cosf(x));
  if (first_octant) return z;
  // Mirrored about its value at pi/4, (m + 1) / sqrt(2).
  const float k = static_cast<float>(static_cast<double>(m + 1.0f) * 1.4142135623730951 * 0.5);
  // 2k - z equals k at pi/4, where z is also k, and the slopes agree there, so the zoom passes
  // from one branch to the other without a jump or a kink.
  return fmaf(2.0f, k, -z);
}

void ConvertViewCropToImageCrop(float* left, float* top, float* right, float* bottom,
                                float view_left, float view_top, float view_right,
                                float view_bottom, float straighten_angle, float rotation_angle,
                                float image_width, float image_height) {
  // The straighten angle enters only through the zoom; the small turn itself is not undone,
  // because the crop's sides are parallel to the view.
  const float aspect = ViewAspect(rotation_angle, image_width, image_height);
  const float zoom = ComputeRotationZoomFactor(image_width, image_height, straighten_angle);
  // Only the first and third corner decide the result.
  const CropPoint corners[2] = {{view_left, view_top * aspect}, {view_right, view_bottom * aspect}};
  CropPoint turned[2];
  for (int i = 0; i < 2; ++i) {
    // Undoes the zoom about the view centre: with a zoom of 1.25, a left of 0 becomes (0 - 0.5) /
    // 1.25 + 0.5 = 0.1. In y the aspect cancels out apart from rounding.
    const float x = (corners[i].x - 0.5f) / zoom + 0.5f;
    const float y = ((corners[i].y - aspect * 0.5f) / zoom + aspect * 0.5f) / aspect;
    // Quarter turns map the unit square onto itself, so no aspect is needed here. They do change
    // which corner is which: for a rotation of pi/2, (0.1, 0.2) goes to (0.2, 0.9), so the sides
    // must be sorted by min and max afterwards.
    turned[i] = RotatePoint(x, y, -rotation_angle, 0.5f, 0.5f);
  }
  *left = std::min(turned[0].x, turned[1].x);
  *top = std::min(turned[0].y, turned[1].y);
  *right = std::max(turned[0].x, turned[1].x);
  *bottom = std::max(turned[0].y, turned[1].y);
}

void ConvertImageCropToViewCrop(float* left, float* top, float* right, float* bottom,
                                float image_left, float image_top, float image_right,
                                float image_bottom, float straighten_angle, float rotation_angle,
                                float image_width, float image_height) {
  const float aspect = ViewAspect(rotation_angle, image_width, image_height);
  const float zoom = ComputeRotationZoomFactor(image_width, image_height, straighten_angle);
  const CropPoint corners[2] = {{image_left, image_top}, {image_right, image_bottom}};
  CropPoint scaled[2];
  for (int i = 0; i < 2; ++i) {
    // The steps run in the reverse order of ConvertViewCropToImageCrop: first the quarter turns,
    // then the zoom.
    const CropPoint p = RotatePoint(corners[i].x, corners[i].y, rotation_angle, 0.5f, 0.5f);
    const float y = p.y * aspect;
    // Nothing is clamped. With a zoom of 1.25 a crop of the whole picture runs from -0.125 to
    // 1.125, beyond the view.
    scaled[i] = {(p.x - 0.5f) * zoom + 0.5f, (y - aspect * 0.5f) * zoom + aspect * 0.5f};
  }
  *left = std::min(scaled[0].x, scaled[1].x);
  *top = std::min(scaled[0].y, scaled[1].y) / aspect;
  *right = std::max(scaled[0].x, scaled[1].x);
  *bottom = std::max(scaled[0].y, scaled[1].y) / aspect;
}

namespace {

float Distance(CropPoint a, CropPoint b) { return hypotf(b.x - a.x, b.y - a.y); }

// Inside a polygon in RectCorners order: every edge's cross product with the
// point is not below 0, or about 0.
bool InsidePolygon(const std::vector<CropPoint>& polygon, CropPoint p) {
  const size_t n = polygon.size();
  for (size_t i = 0; i < n; ++i) {
    const CropPoint a = polygon[i], b = polygon[(i + 1) % n];
    // Positive on the inner side for corners that run clockwise with y down: for the edge (0, 0)
    // to (1, 0) and the point (0.5, 0.5) it is 0.5. Reversing the corner order would turn the test
    // inside out.
    const float cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    if (cross < 0.0f && !ApproximatelyEqual(cross, 0.0f)) return false;
  }
  // A polygon without corners has no edge to fail, so it contains any point.
  return true;
}

}  // namespace

CropPoint LerpPoint(CropPoint p0, CropPoint p1, float s) {
  return {p0.x + (p1.x - p0.x) * s, p0.y + (p1.y - p0.y) * s};
}

std::array<CropPoint, 4> RectCorners(float left, float top, float right, float bottom) {
  return {{{left, top}, {right, top}, {right, bottom}, {left, bottom}}};
}

std::optional<CropPoint> LineIntersection(CropPoint p1, CropPoint p2, CropPoint p3, CropPoint p4) {
  // The cross product of the two directions. It grows with the lengths of both pieces as well as
  // the angle between them, and is 0 when either pair of points coincides, so that case yields no
  // intersection either.
  const float d = (p1.x - p2.x) * (p3.y - p4.y) - (p1.y - p2.y) * (p3.x - p4.x);
  if (ApproximatelyEqual(d, 0.0f)) return std::nullopt;
  const float c1 = p1.x * p2.y - p1.y * p2.x;
  const float c2 = p3.x * p4.y - p3.y * p4.x;
  // This is where the endless lines meet, which may be outside both pieces; callers test the
  // position themselves.
  return CropPoint{(c1 * (p3.x - p4.x) - (p1.x - p2.x) * c2) / d,
                   (c1 * (p3.y - p4.y) - (p1.y - p2.y) * c2) / d};
}

bool WithinRelativeTolerance(float a, float b, float tolerance) {
  if (ApproximatelyEqual(tolerance, 0.0f)) return ApproximatelyEqual(a, b);
  const float mean = (a + b) / 2;
  // For 9.5 and 10.5 with tolerance 0.1 the mean is 10 and the range 9 to 11, so both pass; 8 and
  // 12 have the same range and fail. The range is meant for a positive mean, as low is not below
  // high otherwise.
  const float low = mean * (1 - tolerance), high = mean * (1 + tolerance);
  return low < a && a < high && low < b && b < high;
}

CropRect ResizeRectToAspectRatio(const CropRect& rect, float k, float target_ratio) {
  const float w = rect.right - rect.left, h = rect.bottom - rect.top;
  // Returning the rectangle untouched keeps repeated calls from piling up rounding.
  if (ApproximatelyEqual(w * k / h, target_ratio)) return rect;
  const float area = w * h * k;
  // k turns a width into height units. With k = 1, a 0.4 x 0.4 rectangle and ratio 4, the area is
  // 0.16, new_w is sqrt(0.64) = 0.8 and new_h is sqrt(0.04) = 0.2. The result may reach outside 0
  // to 1.
  const float new_w = sqrtf(area * target_ratio) / k, new_h = sqrtf(area / target_ratio);
  const float cx = (rect.left + rect.right) / 2, cy = (rect.top + rect.bottom) / 2;
  return {cx - new_w / 2, cy - new_h / 2, cx + new_w / 2, cy + new_h / 2};
}

void ConstrainMoveToPolygon(const std::vector<CropPoint>& polygon,
                            const std::vector<CropPoint>& from,
                            const std::vector<CropPoint>& fallback, std::vector<CropPoint>* to) {
  std::vector<CropPoint>& d = *to;
  // The share of the move that is allowed, lowered to the nearest crossing found over all points
  // and edges.
  float s = 1.0f;
  for (size_t i = 0; i < polygon.size(); ++i) {
    const CropPoint a = polygon[i], b = polygon[(i + 1) % polygon.size()];
    for (size_t j = 0; j < from.size(); ++j) {
      const float length = Distance(from[j], d[j]);
      // A point that stays put has no direction to intersect and would make the division by length
      // fail.
      if (ApproximatelyEqual(length, 0.0f)) continue;
      const std::optional<CropPoint> x = LineIntersection(a, b, from[j], d[j]);
      if (!x) continue;
      const float reached = Distance(from[j], *x);
      // The crossing lies on the move itself.
      if (!ApproximatelyEqual(reached, 0.0f) &&
          ApproximatelyEqual(length, reached + Distance(*x, d[j]))) {
        s = std::min(s, reached / length);
      }
    }
  }
  // One common s for all points keeps a shape that is merely shifted from being distorted.
  for (size_t j = 0; j < from.size(); ++j) d[j] = LerpPoint(from[j], d[j], s);
  for (const CropPoint& p : d) {
    // One point outside discards the whole move, so the result is never a mix of moved and
    // fallback points.
    if (!InsidePolygon(polygon, p)) {
      d = fallback;
      return;
    }
  }
}

std::array<CropPoint, 4> ShrinkTowardCentre(CropPoint centre,
                                            const std::array<CropPoint, 4>& targets,
                                            const std::array<CropPoint, 4>& polygon) {
  float s = 1.0f;
  for (const CropPoint& t : targets) {
    // A target on the centre gives no ray, and its distance of 0 would be a divisor below.
    if (ApproximatelyEqual(t.x, centre.x) && ApproximatelyEqual(t.y, centre.y)) continue;
    for (int j = 0; j < 4; ++j) {
      const CropPoint p = polygon[j], next = polygon[(j + 1) % 4], prev = polygon[(j + 3) % 4];
      // Only the edges the ray from the centre faces.
      const float facing = (p.x - prev.x) * (t.x - centre.x) + (p.y - prev.y) * (t.y - centre.y);
      if (!(facing > 0.0f)) continue;
      const std::optional<CropPoint> x = LineIntersection(centre, t, p, next);
      // With an edge 1.5 away along the ray and the target 2 away, s becomes 0.75. Distances carry
      // no sign, so the centre has to lie within the polygon or on its border.
      if (x) s = std::min(s, Distance(centre, *x) / Distance(centre, t));
    }
  }
  std::array<CropPoint, 4> result;
  for (int i = 0; i < 4; ++i) result[i] = LerpPoint(centre, targets[i], s);
  return result;
}

CropRect GetUserFriendlyCropCoordinates(const CropRect& view_crop, float straighten_angle,
                                        float rotation_angle, float image_width,
                                        float image_height) {
  const float aspect = ViewAspect(rotation_angle, image_width, image_height);
  const float zoom = ComputeRotationZoomFactor(image_width, image_height, straighten_angle);
  // The same unzoom as in ConvertViewCropToImageCrop, but the quarter turns are left in place.
  auto unzoom = [&](float x, float y) {
    return CropPoint{(x - 0.5f) / zoom + 0.5f,
                     ((y * aspect - aspect * 0.5f) / zoom + aspect * 0.5f) / aspect};
  };
  const CropPoint a = unzoom(view_crop.left, view_crop.top);
  const CropPoint b = unzoom(view_crop.right, view_crop.bottom);
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

void FollowCrop(float image_width, float image_height, CropRect* view_crop, float rotation_angle,
                float old_angle, float new_angle) {
  // No turn and a zoom ratio of 1: the frame round trip would only add rounding.
  if (old_angle == new_angle) return;
  const float aspect = ViewAspect(rotation_angle, image_width, image_height);
  // The crop already contains the old zoom, so only the ratio of new to old is applied.
  const float scale = ComputeRotationZoomFactor(image_width, image_height, new_angle) /
                      ComputeRotationZoomFactor(image_width, image_height, old_angle);
  const float turn = new_angle - old_angle;
  const CropPoint origin = {0.5f, aspect * 0.5f};
  // A reference to the rectangle that is overwritten at the end, so everything read from it has to
  // be computed before that assignment.
  const CropRect& c = *view_crop;
  const CropPoint centre = {(c.left + c.right) / 2, (c.top + c.bottom) * aspect / 2};
  std::array<CropPoint, 4> corners =
      RectCorners(c.left, c.top * aspect, c.right, c.bottom * aspect);
  for (CropPoint& p : corners) {
    // The two opposite turns cancel as rotations and leave a pure shift: the crop's centre circles
    // the view centre while its sides stay upright. That is why corners 0 and 2 suffice for the
    // result.
    p = RotatePoint(p.x, p.y, -turn, centre.x, centre.y);
    p = RotatePoint(p.x, p.y, turn, origin.x, origin.y);
    p = {(p.x - origin.x) * scale + origin.x, (p.y - origin.y) * scale + origin.y};
  }
  *view_crop = {corners[0].x, corners[0].y / aspect, corners[2].x, corners[2].y / aspect};
}

CropRect FitAndRotateRect(const CropRect& crop, float width, float height, float old_angle,
                          float new_angle) {
  // In this frame the picture is 1 high and k wide, with the origin at its centre.
  const float k = width / height;
  std::array<CropPoint, 4> outline = RectCorners(-0.5f * k, -0.5f, 0.5f * k, 0.5f);
  for (CropPoint& p : outline) p = RotatePoint(p.x, p.y, new_angle, 0.0f, 0.0f);

  float l = (crop.left - 0.5f) * k, r = (crop.right - 0.5f) * k;
  float t = crop.top - 0.5f, b = crop.bottom - 0.5f;
  const CropPoint centre = {(l + r) / 2, (t + b) / 2};
  // Only the centre is turned, by the change of angle; the box is then shifted by the same offset
  // and keeps its size until the fitting below.
  const CropPoint moved = RotatePoint(centre.x, centre.y, new_angle - old_angle, 0.0f, 0.0f);
  l += moved.x - centre.x;
  r += moved.x - centre.x;
  t += moved.y - centre.y;
  b += moved.y - centre.y;

  // One pass per diagonal, which covers all four corners. Shrinking about the centre leaves each
  // diagonal on its line, so d0 and d1 stay valid while the box changes.
  for (int pass = 0; pass < 2; ++pass) {
    const CropPoint d0 = pass == 0 ? CropPoint{l, t} : CropPoint{l, b};
    const CropPoint d1 = pass == 0 ? CropPoint{r, b} : CropPoint{r, t};
    for (int e = 0; e < 4; ++e) {
      const std::optional<CropPoint> x = LineIntersection(d0, d1, outline[e], outline[(e + 1) % 4]);
      // A crossing outside the current box does not limit it, perhaps because an earlier edge has
      // already shrunk the box past it.
      if (!x || x->x < l || x->x > r || x->y < t || x->y > b) continue;
      // Moves the nearest corner onto the crossing and the opposite one by as much. In a box of 4
      // x 2 with a crossing at (3.5, 1.75), dx is 0.5 and dy 0.25, leaving 3 x 1.5, the same
      // aspect.
      const float dx = static_cast<float>(std::min<double>(x->x - l, r - x->x));
      l += dx;
      r -= dx;
      const float dy = static_cast<float>(std::min<double>(x->y - t, b - x->y));
      t += dy;
      b -= dy;
    }
  }
  return {l / k + 0.5f, t + 0.5f, r / k + 0.5f, b + 0.5f};
}

CropRect ChangeToDesiredCropRect(bool flag, const CropRect& crop, float image_aspect,
                                 float rotation_angle, float straighten_angle, float ratio) {
  if (image_aspect <= 0.0f || ApproximatelyEqual(image_aspect, 0.0f) || ratio <= 0.0f ||
      ApproximatelyEqual(ratio, 0.0f)) {
    return crop;
  }
  const float degrees =
      fmodf(floorf(rotation_angle / static_cast<float>(kPi / 2) + 0.5f) * 90.0f, 360.0f);
  const bool upright = degrees == 0.0f || degrees == 180.0f;
  const bool sideways = degrees == 90.0f || degrees == 270.0f;
  bool opposite = false;
  if (!ApproximatelyEqual(ratio, 1.0f)) {
    // True when the ratio and the displayed picture differ in orientation; a square picture counts
    // as landscape.
    opposite = (ratio > 1.0f) == (upright ? image_aspect < 1.0f : image_aspect > 1.0f);
  }
  // A false flag thus picks whichever of ratio and 1 / ratio matches the picture's orientation,
  // and a true flag picks the other. For an upright 0.75 picture and ratio 1.5, false gives 0.667
  // and true gives 1.5.
  const float r = flag == opposite ? ratio : 1.0f / ratio;
  float w = crop.right - crop.left, h = crop.bottom - crop.top;
  if (sideways) std::swap(w, h);
  const float a = sideways ? 1.0f / image_aspect : image_aspect;

  // Keeping the area of a crop that fills the picture would push one side above 1, so full-width
  // or full-height crops without straightening are fitted to the unit square instead.
  if (!((ApproximatelyEqual(w, 1.0f) || ApproximatelyEqual(h, 1.0f)) &&
        ApproximatelyEqual(straighten_angle, 0.0f))) {
    return ResizeRectToAspectRatio(crop, a, r);
  }
  float new_w, new_h;
  if (ApproximatelyEqual(w, 1.0f)) {
    new_w = 1.0f;
    new_h = w * a / r;
    // With a = 1.5 and r = 1 a full width would need a height of 1.5, so the height is set to 1
    // and the width to 0.667.
    if (new_h > 1.0f) {
      new_w = r / a;
      new_h = 1.0f;
    }
  } else {
    new_h = 1.0f;
    new_w = h * r / a;
    if (new_w > 1.0f) {
      new_w = 1.0f;
      new_h = a / r;
    }
  }
  // Keeps the old middle where possible and slides the span back inside otherwise: from 0.6 to 1
  // with size 0.6 the start would be 0.5, ending at 1.1, so it becomes 0.4. Sizes are at most 1,
  // so the second clamp cannot push the start below 0.
  auto place = [](float low, float high, float size) {
    float start = (low + high) / 2 - size / 2;
    if (start <= 0.0f || ApproximatelyEqual(start, 0.0f)) start = 0.0f;
    if (start + size > 1.0f) start = 1.0f - size;
    return start;
  };
  const float left = place(crop.left, crop.right, new_w);
  const float top = place(crop.top, crop.bottom, new_h);
  return {left, top, left + new_w, top + new_h};
}

CropRect ResizeCropRectWithForcedAspectRatio(float image_width, float image_height,
                                             const CropRect& previous, const CropRect& requested,
                                             float ratio, float rotation_angle,
                                             float straighten_angle) {
  const CropRect& p = previous;
  const CropRect& q = requested;
  if (ApproximatelyEqual(p.left, q.left) && ApproximatelyEqual(p.top, q.top) &&
      ApproximatelyEqual(p.right, q.right) && ApproximatelyEqual(p.bottom, q.bottom)) {
    return p;
  }
  float k = image_width / image_height;
  if (RotationSwapsSides(rotation_angle)) {
    k = image_height / image_width;
    // Both k and the ratio now describe the turned view; a ratio of about 0 is left alone to avoid
    // dividing by it.
    if (!ApproximatelyEqual(ratio, 0.0f)) ratio = 1.0f / ratio;
  }
  const float zoom = ComputeRotationZoomFactor(image_width, image_height, straighten_angle);
  // The picture as it lies behind the view, enlarged by the zoom, in a frame where the view is 1
  // high and k wide.
  std::array<CropPoint, 4> outline =
      RectCorners(-0.5f * k * zoom, -0.5f * zoom, 0.5f * k * zoom, 0.5f * zoom);
  for (CropPoint& c : outline) c = RotatePoint(c.x, c.y, straighten_angle, 0.0f, 0.0f);

  auto to_frame = [k](const CropRect& c) {
    return CropRect{(c.left - 0.5f) * k, c.top - 0.5f, (c.right - 0.5f) * k, c.bottom - 0.5f};
  };
  const CropRect pf = to_frame(p), qf = to_frame(q);
  if (!ApproximatelyEqual((pf.right - pf.left) / (pf.bottom - pf.top), ratio)) return p;
  // The order top, left, bottom, right must match the case numbers of the switch below.
  const bool moved[4] = {!ApproximatelyEqual(p.top, q.top), !ApproximatelyEqual(p.left, q.left),
                         !ApproximatelyEqual(p.bottom, q.bottom),
                         !ApproximatelyEqual(p.right, q.right)};
  int edge = -1, count = 0;
  for (int i = 0; i < 4; ++i) {
    if (moved[i]) {
      edge = i;
      ++count;
    }
  }
  if (count != 1) return p;

  // The anchor is the middle of the edge opposite the moved one.
  const float mid_x = (qf.left + qf.right) / 2, mid_y = (qf.top + qf.bottom) / 2;
  CropPoint anchor;
  float gx, gy;
  switch (edge) {
    case 0:  // top
      anchor = {mid_x, qf.bottom};
      // Growth is positive when an edge moves outward. The other direction's growth is about 0,
      // since only one edge has moved.
      gy = pf.top - qf.top;
      gx = qf.right - pf.right;
      break;
    case 1:  // left
      anchor = {qf.right, mid_y};
      gx = pf.left - qf.left;
      gy = qf.bottom - pf.bottom;
      break;
    case 2:  // bottom
      anchor = {mid_x, qf.top};
      gy = qf.bottom - pf.bottom;
      gx = qf.right - pf.right;
      break;
    default:  // right
      anchor = {qf.left, mid_y};
      gx = qf.right - pf.right;
      gy = qf.bottom - pf.bottom;
      break;
  }
  // Each side takes half of the matching growth. With ratio 2 and a 0.4 x 0.2 crop whose top moves
  // up by 0.1, widen is 0.1, giving 0.6 x 0.3.
  const float widen = gy * ratio / 2, heighten = gx / ratio / 2;
  const std::array<CropPoint, 4> target =
      RectCorners(qf.left - widen, qf.top - heighten, qf.right + widen, qf.bottom + heighten);
  // Scaling about the anchor keeps the aspect and leaves the edge opposite the dragged one on its
  // line.
  const std::array<CropPoint, 4> fitted = ShrinkTowardCentre(anchor, target, outline);
  return {fitted[0].x / k + 0.5f, fitted[0].y + 0.5f, fitted[2].x / k + 0.5f, fitted[2].y + 0.5f};
}
