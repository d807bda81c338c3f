/*
 * Works out which zoom and crop make the cropped picture fit the screen, at rest and during a
 * quarter turn. Sizes and margins are read from GPURenderer at each use, so no state is kept here
 * between calls. Crops and zoom centres are fractions of the picture's sides. For an animated turn
 * the end params are computed first, the two smooth factors then come from the start and end
 * rectangles, and each frame is blended from both params and the factors.
 */
#include "editor/jni/crop_screen_geometry.h"

#include <math.h>

#include <algorithm>

#include "editor/base/logging.h"
#include "editor/core/crop_geometry.h"
#include "editor/core/face_utils.h"
#include "editor/core/gpu_renderer.h"

namespace orrimo_editing_mobile {
namespace crop_screen {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kQuarterPi = static_cast<float>(kPi / 4);
constexpr float kHalfPi = static_cast<float>(kPi / 2);

struct Screen {
  int width = 0;
  int height = 0;
  int image_width = 0;
  int image_height = 0;
  // A negative value means no override; 0 is a real override and removes the margins.
  int margin_override = 0;
};

Screen CurrentScreen() {
  Screen s;
  GPURenderer::GetScreenGeometry(&s.width, &s.height, &s.image_width, &s.image_height,
                                 &s.margin_override);
  return s;
}

// One override replaces all four margins of the params alike.
float Margin(const Screen& s, float margin) {
  return s.margin_override >= 0 ? static_cast<float>(s.margin_override) : margin;
}

float AvailableWidth(const Screen& s, const PipelineParams& p) {
  return s.width - (Margin(s, p.marginLeft) + Margin(s, p.marginRight));
}

float AvailableHeight(const Screen& s, const PipelineParams& p) {
  return s.height - (Margin(s, p.marginTop) + Margin(s, p.marginBottom));
}

float AvailableAspectRatio(const Screen& s, const PipelineParams& p) {
  // The height is held at 1 or more, so margins that use up the screen cannot cause a division by
  // zero or by a negative number.
  return AvailableWidth(s, p) / std::max(AvailableHeight(s, p), 1.0f);
}

CropRect CropOf(const PipelineParams& p) {
  return {p.cropLeft, p.cropTop, p.cropRight, p.cropBottom};
}

void SetCrop(const CropRect& c, PipelineParams* p) {
  p->cropLeft = c.left;
  p->cropTop = c.top;
  p->cropRight = c.right;
  p->cropBottom = c.bottom;
}

// One axis of ClampZoomCenter.
float ClampAxis(float centre, float zoom, float available, float size, float k) {
  // Zooming moves a point q to centre + (q - centre) x zoom, and the available area spans 0.5 -
  // k/2 to 0.5 + k/2. |low| puts the picture's edge 0 on the area's start, |high| puts edge 1 on
  // its end. With k = 2 and zoom = 3 they are 0.25 and 0.75.
  const float low = (0.5f - k / 2.0f) / (1.0f - zoom);
  const float high = (zoom - (k / 2.0f + 0.5f)) / (zoom - 1.0f);
  // A picture smaller than the area can swap the limits: k = 2 and zoom = 1.5 give low = 1 and
  // high = 0, hence the reversed order of min and max.
  if (available > size) return std::max(std::min(centre, low), high);
  if (available < size) return std::min(std::max(centre, low), high);
  return 0.5f;
}

}  // namespace

bool IsCropWidthConstrained(const PipelineParams& p, float left, float top, float right,
                            float bottom) {
  const Screen s = CurrentScreen();
  float dw = static_cast<float>(s.image_width);
  float dh = static_cast<float>(s.image_height);
  // After a quarter turn the picture's width lies along the screen's height, so the sides are
  // swapped before the crop fractions are applied.
  if (RotationSwapsSides(p.rotateAngle)) std::swap(dw, dh);
  const float aspect = dw * (right - left) / (dh * (bottom - top));
  // A full crop of a 4000 x 3000 picture has aspect 1.33; on a 1000 x 2000 area (0.5) the width is
  // the limit. A tie counts as width.
  return AvailableAspectRatio(s, p) <= aspect;
}

bool ZoomToFitRect(PipelineParams* p, float left, float top, float right, float bottom) {
  float x, y, w, h;
  if (!GPURenderer::GetImageScreenRect(*p, &x, &y, &w, &h)) {
    LOG(ERROR) << "GPURenderer: GetImageScreenRect failed in ZoomToFitRect";
    return false;
  }
  // Both sizes are divided by below, so a zero one is refused before |p| is changed.
  if (ApproximatelyEqual(w, 0.0f) || ApproximatelyEqual(h, 0.0f)) {
    LOG(ERROR) << "GPURenderer: Cannot ZoomToFitRect on zero-sized screen.";
    return false;
  }
  const Screen s = CurrentScreen();
  const float z0 = p->zoomScale;
  float z;
  // Dividing by z0 gives the size at zoom 1. With 1000 pixels available, w = 1600 at z0 = 2 and a
  // crop half as wide as the picture, z is 1000 / 800 / 0.5 = 2.5.
  if (IsCropWidthConstrained(*p, left, top, right, bottom)) {
    z = AvailableWidth(s, *p) / (w / z0) / (right - left);
  } else {
    z = AvailableHeight(s, *p) / (h / z0) / (bottom - top);
  }
  p->zoomScale = z;
  const float cx = (left + right) / 2.0f;
  const float cy = (top + bottom) / 2.0f;
  // The zoom is set to exactly 1, the value ClampZoomCenter tests for; the formula below would
  // divide by almost zero.
  if (ApproximatelyEqual(z, 1.0f)) {
    p->zoomScale = 1.0f;
    p->zoomCenterX = cx;
    p->zoomCenterY = cy;
  } else {
    // Solves centre + (cx - centre) x z = 0.5, which brings the crop's middle to the middle of the
    // area. For cx = 0.25 and z = 2 the centre is 0.
    p->zoomCenterX = cx - (0.5f - cx) / (z - 1.0f);
    p->zoomCenterY = cy - (0.5f - cy) / (z - 1.0f);
  }
  return true;
}

void ClampZoomCenter(const PipelineParams& p, float screen_width, float screen_height, float* x,
                     float* y, float width, float height) {
  const float z = p.zoomScale;
  // ClampAxis divides by 1 - zoom, so the unzoomed case has to leave here with its centre as it
  // is.
  if (z == 1.0f) {
    *x = p.zoomCenterX;
    *y = p.zoomCenterY;
    return;
  }
  const Screen s = CurrentScreen();
  const float available_width = screen_width - (Margin(s, p.marginLeft) + Margin(s, p.marginRight));
  const float available_height =
      screen_height - (Margin(s, p.marginTop) + Margin(s, p.marginBottom));
  // kx and ky are the area's sides in multiples of the fitted picture's. A picture of aspect 2 in
  // a square area gives r = 2: it fills the width (kx = 1) and the area is twice its height (ky =
  // 2).
  const float r = (width / height) / AvailableAspectRatio(s, p);
  const float kx = r > 1.0f ? 1.0f : 1.0f / r;
  const float ky = std::max(r, 1.0f);
  *x = ClampAxis(p.zoomCenterX, z, available_width, width, kx);
  *y = ClampAxis(p.zoomCenterY, z, available_height, height, ky);
}

bool ZoomCenterForMove(const PipelineParams& p, float* x, float* y) {
  float left, top, w, h;
  if (!GPURenderer::GetImageScreenRect(p, &left, &top, &w, &h)) {
    LOG(ERROR) << "GPURenderer: GetImageScreenRect failed in ZoomCenterForMove";
    return false;
  }
  const Screen s = CurrentScreen();
  ClampZoomCenter(p, static_cast<float>(s.width), static_cast<float>(s.height), x, y, w, h);
  return true;
}

void ComputeEndPipelineParamsForResetRotateAnimation(const PipelineParams& start, bool clockwise,
                                                     PipelineParams* end, float target_angle) {
  // Nothing to turn: |end| keeps what the caller put in it.
  if (target_angle == start.rotateAngle) return;
  *end = start;
  end->rotateAngle = target_angle;
  const CropRect c = CropOf(start);
  // A clockwise quarter turn takes (x, y) to (1 - y, x), the other way takes it to (y, 1 - x). The
  // crop 0.1, 0.2, 0.5, 0.6 (left, top, right, bottom) becomes 0.4, 0.1, 0.8, 0.5 clockwise.
  if (clockwise) {
    SetCrop({1.0f - c.bottom, c.left, 1.0f - c.top, c.right}, end);
  } else {
    SetCrop({c.top, 1.0f - c.right, c.bottom, 1.0f - c.left}, end);
  }
  // If this fails, |end| still has the turned crop but keeps the start's zoom.
  if (!ZoomToFitRect(end, end->cropLeft, end->cropTop, end->cropRight, end->cropBottom)) {
    LOG(ERROR) << "GPURenderer: ZoomToFitRect failed in "
               << "ComputeEndPipelineParamsForResetRotateAnimation";
  }
}

bool ComputeSmoothFactorForResetRotateAnimation(const PipelineParams& start,
                                                const PipelineParams& end, float* first,
                                                float* second) {
  if (end.rotateAngle == start.rotateAngle) {
    *first = 1.0f;
    *second = 1.0f;
    return true;
  }
  float xs, ys, ws, hs, xe, ye, we, he;
  if (!GPURenderer::GetImageScreenRect(start, &xs, &ys, &ws, &hs)) {
    LOG(ERROR) << "GPURenderer: Cannot compute starting rectangle";
    return false;
  }
  if (!GPURenderer::GetImageScreenRect(end, &xe, &ye, &we, &he)) {
    LOG(ERROR) << "GPURenderer: Cannot compute ending rectangle";
    return false;
  }
  // Maps straighten angles from -45 to 45 degrees onto 0 to 1. The two powers below multiply to q,
  // so the size change is split by where the start angle lies: at angle 0 and q = 4 both factors
  // are 2.
  const float t = static_cast<float>((start.straightenAngle + kPi / 4) / (kPi / 2));
  // After a quarter turn the start's height lies where the end's width is, so these two are
  // compared.
  const float q = we / hs;
  *first = powf(q, t);
  *second = powf(q, 1.0f - t);
  return true;
}

bool ComputeRotationAnimationPipelineParams(const PipelineParams& first,
                                            const PipelineParams& second, PipelineParams* result,
                                            float progress, float first_factor,
                                            float second_factor) {
  const double half = progress * kPi / 2;
  // The straighten angle falls by a quarter turn over the whole animation. Once it would pass -45
  // degrees, the second params' rotate angle takes over and 90 degrees are added back, which keeps
  // it in range.
  const float d = static_cast<float>(first.straightenAngle - half);
  const PipelineParams* working;
  if (d >= -kQuarterPi) {
    result->straightenAngle = d;
    result->rotateAngle = first.rotateAngle;
    // The progress at which the switch comes: 0.5 for a start angle of 0. Up to there the zoom
    // goes from the first scale to that scale times |first_factor|.
    const float u = (first.straightenAngle + kQuarterPi) / kHalfPi;
    // At progress 0 the first params hold, also when u is 0.
    const float share = progress == 0.0f ? 0.0f : progress / u;
    const float zoom = first.zoomScale + (first_factor - 1.0f) * first.zoomScale * share;
    result->zoomScale = zoom > 0.0f ? zoom : 0.0f;
    working = &first;
    result->cropAngle = -progress * kHalfPi;
  } else {
    result->straightenAngle = d + kHalfPi;
    result->rotateAngle = second.rotateAngle;
    // The share of progress left after the switch. The zoom goes from the second scale divided by
    // |second_factor| to the full second scale: a scale of 3 and a factor of 2 run from 1.5 to 3.
    const float u = (kQuarterPi - first.straightenAngle) / kHalfPi;
    const float zoom =
        (1.0f - 1.0f / second_factor) * second.zoomScale * (progress - (1.0f - u)) / u +
        second.zoomScale / second_factor;
    result->zoomScale = zoom > 0.0f ? zoom : 0.0f;
    working = &second;
    result->cropAngle = static_cast<float>(kPi / 2 - half);
  }
  int image_width = 0, image_height = 0;
  GPURenderer::GetImageSize(&image_width, &image_height);
  const float w = static_cast<float>(image_width);
  const float h = static_cast<float>(image_height);
  CropRect crop = CropOf(*working);
  // The crop was made for the working params' straighten angle, so it is refitted to the angle of
  // this frame.
  FollowCrop(w, h, &crop, working->rotateAngle, working->straightenAngle, result->straightenAngle);
  SetCrop(crop, result);
  // Swaps the zoom factor of the working angle for that of the frame's angle; at progress 0 the
  // two agree and the zoom is unchanged.
  result->zoomScale *= ComputeRotationZoomFactor(w, h, working->straightenAngle) /
                       ComputeRotationZoomFactor(w, h, result->straightenAngle);
  return true;
}

}  // namespace crop_screen
}  // namespace orrimo_editing_mobile
