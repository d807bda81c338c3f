/*
 * Turns a crop, a rotation and a straighten angle into output sizes and pixel offsets, then
 * renders the result. ComputeTransformParams yields the crop offset and view size that
 * ApplyTransform takes along with the angles, so both need the same angles. ApplyTransform uses
 * the planar crop-and-rotate pipeline when there is no straightening, and otherwise an affine
 * pipeline fed by ComputeInverseTransform.
 */
#include "editor/pipelines/editing/filters/halide/image_straighten_and_crop_util.h"

#include <math.h>

#include "editor/base/logging.h"
#include "editor/core/crop_geometry.h"
#include "editor/core/face_utils.h"
#include "editor/core/make_buffer_2d.h"
#include "editor/pipelines/affine.h"
#include "editor/pipelines/crop_and_rotate_uint8_planar.h"

namespace {

float Radians(float degrees) {
  return static_cast<float>(static_cast<double>(degrees) * 3.141592653589793 / 180.0);
}

// The quarter-turn angle the pipelines take: 0, 90, 180 or 270.
float SnappedAngle(int quarter_turns) {
  switch (quarter_turns) {
    case 0:
      return 0.0f;
    case 1:
      return 90.0f;
    case 2:
      return 180.0f;
    default:
      return 270.0f;
  }
}

}  // namespace

// Rounds to the nearest quarter turn: 100 degrees gives 1.61 and so 1, and 360 gives 4.5, then 4,
// which wraps to 0.
int QuarterTurns(float rotation_degrees) {
  return SaturatingTruncate(rotation_degrees / 90.0f + 0.5f) % 4;
}

void ComputeTransformParams(int image_width, int image_height, float rotation_degrees,
                            float straighten_degrees, float crop_left, float crop_top,
                            float crop_right, float crop_bottom, bool snap_enabled, float snap_left,
                            float snap_top, float snap_right, float snap_bottom, int* output_width,
                            int* output_height, int* crop_x, int* crop_y, float* view_width,
                            float* view_height) {
  const float w = static_cast<float>(image_width), h = static_cast<float>(image_height);
  const float straighten = Radians(straighten_degrees);
  const float rotation = Radians(rotation_degrees);
  float l, t, r, b;
  ConvertViewCropToImageCrop(&l, &t, &r, &b, crop_left, crop_top, crop_right, crop_bottom,
                             straighten, rotation, w, h);
  SnapCropEdges(snap_enabled, &l, &t, &r, &b, snap_left, snap_top, snap_right, snap_bottom);
  // The crop comes from Java or a stored edit list: any value must convert.
  const int crop_width = SaturatingTruncate(fmaf(r, w, -(w * l)));
  const int crop_height = SaturatingTruncate(fmaf(b, h, -(h * t)));

  // An odd quarter turn swaps the sides: a 4000 x 3000 image crop turned by 90 degrees gives a
  // 3000 x 4000 output.
  const int q = QuarterTurns(rotation_degrees);
  const bool upright = q == 0 || q == 2;
  *output_width = upright ? crop_width : crop_height;
  *output_height = upright ? crop_height : crop_width;

  const float zoom = ComputeRotationZoomFactor(w, h, straighten);
  const bool sideways = q == 1 || q == 3;
  *view_width = (sideways ? h : w) / zoom;
  *view_height = (sideways ? w : h) / zoom;
  // The offset comes from the crop as the caller gave it, in view coordinates.
  *crop_x = SaturatingTruncate(fmaf(crop_left, *view_width, 0.5f));
  *crop_y = SaturatingTruncate(fmaf(crop_top, *view_height, 0.5f));
}

// Builds the map from image to output coordinates, then inverts it, so that the matrix tells for
// each output pixel where to read in the image.
void ComputeInverseTransform(int image_width, int image_height, int crop_x, int crop_y,
                             float matrix[9], float view_width, float view_height,
                             float rotation_degrees, float straighten_degrees) {
  // Image centre to the origin.
  float m[3][3] = {{1.0f, 0.0f, -static_cast<float>(image_width) * 0.5f},
                   {0.0f, 1.0f, -static_cast<float>(image_height) * 0.5f},
                   {0.0f, 0.0f, 1.0f}};
  // Turned clockwise (y points down) by the quarter turns and the straighten angle.
  const float theta =
      Radians(fmaf(static_cast<float>(QuarterTurns(rotation_degrees)), 90.0f, straighten_degrees));
  const float c = cosf(theta), s = sinf(theta);
  const float rotation[2][2] = {{c, -s}, {s, c}};
  // A separate result is needed because each new row mixes both old rows of m.
  float turned[2][3];
  for (int row = 0; row < 2; ++row) {
    for (int k = 0; k < 3; ++k) {
      turned[row][k] = fmaf(rotation[row][0], m[0][k], rotation[row][1] * m[1][k]);
    }
  }
  for (int row = 0; row < 2; ++row) {
    for (int k = 0; k < 3; ++k) m[row][k] = turned[row][k];
  }
  // The image centre onto the view centre, shifted by the crop offset.
  m[0][2] += fmaf(view_width, 0.5f, -static_cast<float>(crop_x));
  m[1][2] += fmaf(view_height, 0.5f, -static_cast<float>(crop_y));

  // The linear part is a pure rotation, so det is 1 up to rounding and the division cannot hit
  // zero.
  const float det = fmaf(m[0][0], m[1][1], -(m[1][0] * m[0][1]));
  const float k = 1.0f / det;
  const float n00 = m[1][1] * k, n01 = -(m[0][1] * k);
  const float n10 = -(m[1][0] * k), n11 = m[0][0] * k;
  // The inverse translation is the inverse rotation applied to the negated forward translation.
  const float n02 = fmaf(-n01, m[1][2], -(n00 * m[0][2]));
  const float n12 = fmaf(-n11, m[1][2], -(n10 * m[0][2]));
  const float inverse[9] = {n00, n01, n02, n10, n11, n12, 0.0f, 0.0f, 1.0f};
  for (int i = 0; i < 9; ++i) matrix[i] = inverse[i];
}

bool ApplyTransform(buffer_t* input, int image_width, int image_height, int crop_x, int crop_y,
                    buffer_t* output, float view_width, float view_height, float rotation_degrees,
                    float straighten_degrees) {
  const float angle = SnappedAngle(QuarterTurns(rotation_degrees));
  if (straighten_degrees == 0.0f) {
    if (crop_and_rotate_uint8_planar(input, image_width, image_height, crop_x, crop_y, angle,
                                     output) != 0) {
      LOG(ERROR) << "crop_and_rotate failed.";
      return false;
    }
    return true;
  }
  float matrix[9];
  // Passing the snapped angle is harmless, as QuarterTurns maps 0, 90, 180 and 270 back to the
  // same turn.
  ComputeInverseTransform(image_width, image_height, crop_x, crop_y, matrix, view_width,
                          view_height, angle, straighten_degrees);
  buffer_t matrix_view;
  // Only the first two rows are handed over; the third is always 0, 0, 1.
  MakeBuffer2D(&matrix_view, matrix, 3, 2);
  if (affine(input, &matrix_view, output) != 0) {
    LOG(ERROR) << "Applying rotation, straightening and cropping failed.";
    return false;
  }
  return true;
}
