/*
 * Chooses a vignette from face positions and from the brightness already present in the picture.
 * Faces become normalised rectangles, the large ones are merged into a weighted centre and a
 * common bounding box, and that centre is passed to the score. A score within the accepted range
 * lets the centre and strength be written; otherwise the outputs keep the defaults set at the
 * start. The score itself works on a small grey copy that goes through the image pipelines in a
 * fixed order.
 */
#include "editor/core/vignette_parameter_estimation.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "editor/base/logging.h"
#include "editor/core/pixel_bytes.h"
#include "editor/core/resize_bilinear.h"
#include "editor/pipelines/box_filter_grayscale.h"
#include "editor/pipelines/gaussian_weighted_mean.h"
#include "editor/pipelines/grayscale_filter.h"
#include "editor/pipelines/normalize_filter.h"

namespace orrimo_editing_mobile {

namespace {

using orrimo_editing_core::CompactFaceParams;

constexpr int kScoreLongSide = 100;
constexpr uint32_t kBoxSize = 5;

struct FaceRect {
  float left, top, right, bottom, area;
};

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The usable faces as rectangles normalised to their image, logging the
// records that cannot be used.
std::vector<FaceRect> FaceRects(const std::vector<CompactFaceParams>& faces) {
  std::vector<FaceRect> rects;
  const int n = static_cast<int>(faces.size());
  for (int i = 0; i < n; ++i) {
    const CompactFaceParams& face = faces[i];
    const int32_t w = face.image_width(), h = face.image_height();
    if (w == 0 || h == 0) {
      LOG(ERROR) << "Illegal image size: " << i << " of " << n << " image dimension: " << w << " "
                 << h;
      continue;
    }
    if (!face.has_detection_box() && !face.has_landmark_box()) {
      LOG(ERROR) << "No bounding box: " << i << " of " << n;
      continue;
    }
    // The detection box wins when both are present; the landmark box is a substitute.
    const CompactFaceParams::BoundingBox& box =
        face.has_detection_box() ? face.detection_box() : face.landmark_box();
    const int32_t x0 = box.point1().x(), y0 = box.point1().y();
    // Differences in 64 bits: the corners come from stored edit lists too.
    const float bw = static_cast<float>(static_cast<int64_t>(box.point2().x()) - x0);
    const float bh = static_cast<float>(static_cast<int64_t>(box.point2().y()) - y0);
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    // Drops empty, inverted or tiny boxes without a log line. In an image 800 wide the limit is
    // 0.8, so a box one pixel wide still passes.
    if (bw <= 0.001f * fw || bh <= 0.001f * fh) continue;
    FaceRect r;
    r.left = static_cast<float>(x0) / fw;
    r.top = static_cast<float>(y0) / fh;
    r.right = r.left + bw / fw;
    r.bottom = r.top + bh / fh;
    r.area = (r.right - r.left) * (r.bottom - r.top);
    rects.push_back(r);
  }
  return rects;
}

uint8_t GreyAt(const buffer_t& grey, int x, int y) {
  // The products are made in 64 bits so that a large stride cannot overflow int.
  return grey
      .host[static_cast<int64_t>(x) * grey.stride[0] + static_cast<int64_t>(y) * grey.stride[1]];
}

}  // namespace

bool EstimateVignetteParams(const buffer_t& picture, const std::vector<CompactFaceParams>& faces,
                            float* center_x, float* center_y, float* strength) {
  const float kDefaultCenter = static_cast<float>(0.5);
  *center_x = kDefaultCenter;
  *center_y = kDefaultCenter;
  *strength = 0.0f;
  if (faces.empty()) {
    *strength = -0.05f;
    return true;
  }
  std::vector<FaceRect> rects = FaceRects(faces);
  if (rects.empty()) {
    LOG(ERROR) << "No faces found; so returning early from vignette estimation";
    *strength = -0.05f;
    return true;
  }
  // Largest first, so the loop below can take its limit from the front and stop at the first face
  // that is too small.
  std::sort(rects.begin(), rects.end(),
            [](const FaceRect& a, const FaceRect& b) { return a.area > b.area; });

  double area_sum = 0.0, cx_sum = 0.0, cy_sum = 0.0;
  float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
  const float largest = rects.front().area;
  for (size_t i = 0; i < rects.size(); ++i) {
    const FaceRect& r = rects[i];
    // With a largest area of 0.05 the limit is 0.02, and smaller faces affect neither the centre
    // nor the bounding box.
    if (r.area < 0.4f * largest) break;
    const float cx = (r.right - r.left) * 0.5f + r.left;
    const float cy = (r.bottom - r.top) * 0.5f + r.top;
    area_sum += r.area;
    // Weighting by area pulls the centre towards the larger faces.
    cx_sum += cx * r.area;
    cy_sum += cy * r.area;
    if (i == 0) {
      left = r.left;
      top = r.top;
      right = r.right;
      bottom = r.bottom;
    } else {
      left = std::min(left, r.left);
      top = std::min(top, r.top);
      right = std::max(right, r.right);
      bottom = std::max(bottom, r.bottom);
    }
  }
  // Keeps the centre in about the middle third of the frame: a face centred at 0.1 gives 0.33.
  const float cx = Clamp(static_cast<float>(cx_sum / area_sum), 0.33f, 0.66f);
  const float cy = Clamp(static_cast<float>(cy_sum / area_sum), 0.33f, 0.66f);

  const float center[2] = {cx, cy};
  float score;
  // The score is measured around the clamped centre, before any output changes, so a failure
  // leaves the defaults in place.
  if (!ComputeVignetteScore(picture, center, &score)) {
    LOG(ERROR) << "EstimateVignetteParams failed at ComputeVignetteScore.";
    return false;
  }
  // This still counts as success, but with strength 0 and not the -0.05 used when there are no
  // faces.
  if (score < -0.35f || score > 0.3f) {
    LOG(ERROR) << "vignette estimation returning early";
    return true;
  }
  // The floor of 0.9 limits 1 - size to 0.1, hence the strength to -0.15. Faces spanning 0.95 of
  // the frame give -1.5 * 0.05 = -0.075, and a span of 1 or more gives 0.
  const float size = std::max({0.9f, right - left, bottom - top});
  *center_x = cx;
  *center_y = cy;
  *strength = -1.5f * Clamp(1.0f - size, 0.0f, 1.0f);
  return true;
}

bool ComputeVignetteScore(const buffer_t& picture, const float* center, float* score) {
  const int32_t w = picture.extent[0], h = picture.extent[1];
  if (w == 0 || h == 0) {
    LOG(ERROR) << "ComputeVignetteScore failed: image width or height is zero.";
    return false;
  }
  // Declared outside the branch because source refers to its buffer until the grey conversion is
  // done.
  PixelBytes resized(PixelBytes::kPlanar);
  buffer_t source = picture;
  if (std::max(w, h) > kScoreLongSide) {
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    int32_t rw = kScoreLongSide, rh = kScoreLongSide;
    if (w < h) {
      // The short side is truncated, not rounded: 20 x 800 gives 20 / 800 * 100 = 2.5, so 2
      // pixels.
      rw = static_cast<int32_t>(fw / fh * 100.0f);
    } else {
      rh = static_cast<int32_t>(fh / fw * 100.0f);
    }
    if (!resized.InitFromDimensions(rw, rh, picture.extent[2], 1, 32)) {
      LOG(ERROR) << "ComputeVignetteScore failed at InitFromDimensions.";
      return false;
    }
    if (!ResizeBilinear(picture, &resized.buffer)) {
      LOG(ERROR) << "ComputeVignetteScore failed at bilinear_resizer.";
      return false;
    }
    source = resized.buffer;
  }
  PixelBytes grey(PixelBytes::kPlanar);
  if (!grey.InitFromDimensions(source.extent[0], source.extent[1], 1, 1, 32)) {
    LOG(ERROR) << "ComputeVignetteScore failed at InitFromDimensions.";
    return false;
  }
  if (grayscale_filter(&source, &grey.buffer) != 0) {
    LOG(ERROR) << "ComputeVignetteScore failed at grayscale_filter.";
    return false;
  }
  // Repeated box blurs approach a Gaussian; each pass reads and writes the same buffer.
  for (int pass = 0; pass < 3; ++pass) {
    if (box_filter_grayscale(&grey.buffer, kBoxSize, &grey.buffer) != 0) {
      LOG(ERROR) << "ComputeVignetteScore failed at box_filter_grayscale.";
      return false;
    }
  }
  // Stretching comes after the blur, so the score depends on the smoothed range and not on single
  // noisy pixels.
  if (normalize_filter(&grey.buffer, &grey.buffer) != 0) {
    LOG(ERROR) << "ComputeVignetteScore failed at normalize_filter.";
    return false;
  }
  if (score == nullptr) return true;

  const int32_t gw = grey.buffer.extent[0], gh = grey.buffer.extent[1];
  // Maps 0..1 onto the first to last pixel: 0.5 in a width of 100 is 49.5.
  const float cx = static_cast<float>(gw - 1) * (center != nullptr ? center[0] : 0.5f);
  const float cy = static_cast<float>(gh - 1) * (center != nullptr ? center[1] : 0.5f);
  float mean = 0.0f;
  buffer_t result;
  // Describes the local float as a buffer of one element, so the pipeline writes the mean straight
  // into it.
  memset(&result, 0, sizeof(result));
  result.host = reinterpret_cast<uint8_t*>(&mean);
  result.extent[0] = 1;
  result.stride[0] = 1;
  result.elem_size = sizeof(float);
  if (gaussian_weighted_mean(&grey.buffer, &result, cx, cy) != 0) {
    LOG(ERROR) << "ComputeVignetteScore failed at gaussian_weighted_mean.";
    return false;
  }
  // Each of the four differences lies within -255..255, and 1020 is 4 * 255. A mean of 200 with
  // corners of 50 scores 600 / 1020, about 0.59.
  const float corners[4] = {
      static_cast<float>(GreyAt(grey.buffer, 0, 0)),
      static_cast<float>(GreyAt(grey.buffer, gw - 1, 0)),
      static_cast<float>(GreyAt(grey.buffer, 0, gh - 1)),
      static_cast<float>(GreyAt(grey.buffer, gw - 1, gh - 1)),
  };
  *score =
      (mean - corners[0] + mean - corners[1] + mean - corners[2] + mean - corners[3]) / 1020.0f;
  return true;
}

}  // namespace orrimo_editing_mobile
