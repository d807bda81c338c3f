#include "editor/core/crop_geometry.h"

#include <math.h>

#include <algorithm>

namespace {

constexpr double kPi = 3.141592653589793;

// The view's height over its width, the displayed sides being the stored
// ones swapped for an odd number of quarter turns.
float ViewAspect(float rotation_angle, float width, float height) {
  return RotationSwapsSides(rotation_angle) ? width / height : height / width;
}

}  // namespace

bool RotationSwapsSides(float angle) {
  const int quarter_turns = static_cast<int>(static_cast<double>(angle) / (kPi / 2) + 0.5);
  return (quarter_turns & ~2) == 1;
}

CropPoint RotatePoint(float x, float y, float angle, float cx, float cy) {
  const float c = cosf(angle), s = sinf(angle);
  const float dx = x - cx, dy = y - cy;
  return {dx * c - dy * s + cx, dx * s + dy * c + cy};
}

float ComputeRotationZoomFactor(float width, float height, float angle) {
  const float m = std::max(width / height, height / width);
  const float a = fabsf(angle);
  const bool first_octant = a <= 0.7853982f;
  const float x = first_octant ? a : 1.5707964f - a;
  const float z = fmaf(sinf(x), m, cosf(x));
  if (first_octant) return z;
  // Mirrored about its value at pi/4, (m + 1) / sqrt(2).
  const float k = static_cast<float>(static_cast<double>(m + 1.0f) * 1.4142135623730951 * 0.5);
  return fmaf(2.0f, k, -z);
}

void ConvertViewCropToImageCrop(float* left, float* top, float* right, float* bottom,
                                float view_left, float view_top, float view_right,
                                float view_bottom, float straighten_angle, float rotation_angle,
                                float image_width, float image_height) {
  const float aspect = ViewAspect(rotation_angle, image_width, image_height);
  const float zoom = ComputeRotationZoomFactor(image_width, image_height, straighten_angle);
  // Only the first and third corner decide the result.
  const CropPoint corners[2] = {{view_left, view_top * aspect}, {view_right, view_bottom * aspect}};
  CropPoint turned[2];
  for (int i = 0; i < 2; ++i) {
    const float x = (corners[i].x - 0.5f) / zoom + 0.5f;
    const float y = ((corners[i].y - aspect * 0.5f) / zoom + aspect * 0.5f) / aspect;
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
    const CropPoint p = RotatePoint(corners[i].x, corners[i].y, rotation_angle, 0.5f, 0.5f);
    const float y = p.y * aspect;
    scaled[i] = {(p.x - 0.5f) * zoom + 0.5f, (y - aspect * 0.5f) * zoom + aspect * 0.5f};
  }
  *left = std::min(scaled[0].x, scaled[1].x);
  *top = std::min(scaled[0].y, scaled[1].y) / aspect;
  *right = std::max(scaled[0].x, scaled[1].x);
  *bottom = std::max(scaled[0].y, scaled[1].y) / aspect;
}
