/*
 * Shrinks the picture, measures fine detail on a grid four times coarser than the shrunk copy, and
 * turns clusters of detail into crop boxes. AutoCropHaar drives the steps in a fixed order: face
 * rectangles, shrinking, detail mask, face boost, region growing, filtering, merging, scaling back
 * and choosing. Region growing also fills a label map whose values index the region vector, so
 * filtering and merging change entries in place and neither erase nor reorder them. Regions are in
 * mask pixels until AutoCropHaar scales them; face rectangles are in picture pixels throughout.
 */
#include "editor/pipelines/editing/algorithms/content_detection/auto_crop.h"

#include <stdlib.h>

#include <algorithm>
#include <set>

#include "editor/base/logging.h"
#include "editor/core/pixel_bytes.h"
#include "editor/pipelines/copy_image_uint8_filter.h"
#include "editor/pipelines/editing/algorithms/content_detection/detail_mask.h"
#include "editor/pipelines/resize_image_bilinear.h"

namespace editor {
namespace pipelines {

using orrimo_editing_core::CompactFaceParams;

namespace auto_crop_internal {

namespace {

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return std::max(std::min(v, hi), lo); }

bool Inside(const AutoCropBox& box, int32_t x, int32_t y) {
  return x >= box.left && x <= box.right && y >= box.top && y <= box.bottom;
}

// Tests the corners of each box against the other, in both orders, because when one box lies
// wholly inside the other only the inner one has corners that count.
bool Touches(const AutoCropBox& candidate, const AutoCropBox& face) {
  const AutoCropBox* pair[2][2] = {{&face, &candidate}, {&candidate, &face}};
  for (const auto& boxes : pair) {
    const AutoCropBox& corners = *boxes[0];
    const AutoCropBox& other = *boxes[1];
    if (Inside(other, corners.left, corners.top) || Inside(other, corners.right, corners.top) ||
        Inside(other, corners.right, corners.bottom) ||
        Inside(other, corners.left, corners.bottom)) {
      return true;
    }
  }
  return false;
}

void Widen(AutoCropBox* box, const AutoCropBox& other) {
  box->left = std::min(box->left, other.left);
  box->top = std::min(box->top, other.top);
  box->right = std::max(box->right, other.right);
  box->bottom = std::max(box->bottom, other.bottom);
}

}  // namespace

std::vector<AutoCropBox> FaceRectangles(const std::vector<CompactFaceParams>& faces, int32_t width,
                                        int32_t height) {
  std::vector<AutoCropBox> rectangles;
  const int32_t count = static_cast<int32_t>(faces.size());
  for (int32_t i = 0; i < count; ++i) {
    const CompactFaceParams& face = faces[i];
    int32_t x0, y0, x1, y1, dx = 0, dy = 0;
    if (face.has_landmark_box()) {
      const CompactFaceParams::BoundingBox& box = face.landmark_box();
      x0 = box.point1().x();
      y0 = box.point1().y();
      x1 = box.point2().x();
      y1 = box.point2().y();
    } else if (face.has_detection_box()) {
      const CompactFaceParams::BoundingBox& box = face.detection_box();
      x0 = box.point1().x();
      y0 = box.point1().y();
      x1 = box.point2().x();
      y1 = box.point2().y();
      // Differences and sums use 64 bits because coordinates near the int32 limits would overflow.
      // A detection box from x = 100 to 300 has dx = 50 and becomes 50 to 350 before clamping.
      dx = static_cast<int32_t>((static_cast<int64_t>(x1) - x0) / 4);
      dy = static_cast<int32_t>((static_cast<int64_t>(y1) - y0) / 4);
    } else {
      LOG(ERROR) << "No bounding box: " << i << " of " << count;
      continue;
    }
    auto clamp64 = [](int64_t v, int32_t hi) {
      return static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(v, hi), 0));
    };
    rectangles.push_back({clamp64(static_cast<int64_t>(x0) - dx, width),
                          clamp64(static_cast<int64_t>(y0) - dy, height),
                          clamp64(static_cast<int64_t>(x1) + dx, width),
                          clamp64(static_cast<int64_t>(y1) + dy, height), 0});
  }
  return rectangles;
}

// Starts a depth-first fill from each pixel in row order, with an explicit stack so that a large
// region cannot exhaust the call stack. Entry.n is the number of bridging steps left on the path
// to that pixel.
std::vector<AutoCropBox> FindDetailRegions(const std::vector<uint8_t>& mask, int32_t mask_width,
                                           int32_t mask_height, int32_t threshold,
                                           std::vector<int32_t>* labels) {
  struct Entry {
    int32_t x, y, n;
  };
  const size_t size = static_cast<size_t>(mask_width) * static_cast<size_t>(mask_height);
  labels->assign(size, -1);
  std::vector<bool> visited(size, false);
  std::vector<AutoCropBox> regions;
  std::vector<Entry> stack;
  for (int32_t y = 0; y < mask_height; ++y) {
    for (int32_t x = 0; x < mask_width; ++x) {
      stack.clear();
      // The seed carries -1, so a seed that is not detailed ends its fill at once, and one fill
      // makes at most one region.
      stack.push_back({x, y, -1});
      int32_t current = -1;
      while (!stack.empty()) {
        Entry e = stack.back();
        stack.pop_back();
        const size_t at = static_cast<size_t>(e.y) * mask_width + e.x;
        // Several neighbours can push the same pixel before it is popped; only the first pop
        // counts, with the n it carries.
        if (visited[at]) continue;
        visited[at] = true;
        int32_t n = e.n;
        if (mask[at] <= threshold) {
          (*labels)[at] = -1;
          if (n < 1) continue;
        } else {
          if (current < 0) {
            regions.push_back({e.x, e.y, e.x, e.y, 1});
            current = static_cast<int32_t>(regions.size()) - 1;
          } else {
            AutoCropBox& region = regions[current];
            Widen(&region, {e.x, e.y, e.x, e.y, 0});
            ++region.pixel_count;
          }
          (*labels)[at] = current;
          // A detailed pixel renews the budget. A run of five plain pixels after it carries 5, 4,
          // 3, 2 and 1; the next pixel gets 0, which still joins if detailed and otherwise ends
          // the path.
          n = 6;
        }
        if (e.x > 0) stack.push_back({e.x - 1, e.y, n - 1});
        if (e.y > 0) stack.push_back({e.x, e.y - 1, n - 1});
        if (e.x < mask_width - 1) stack.push_back({e.x + 1, e.y, n - 1});
        if (e.y < mask_height - 1) stack.push_back({e.x, e.y + 1, n - 1});
      }
    }
  }
  return regions;
}

// Small regions are zeroed, not erased, because the labels index this vector. The clamping matters
// to MergeRegions, which reads labels along these bounds without a check.
void FilterRegions(int32_t mask_width, int32_t mask_height, std::vector<AutoCropBox>* regions) {
  for (AutoCropBox& region : *regions) {
    if (region.pixel_count > 3) {
      region.left = Clamp(region.left - 3, 0, mask_width - 1);
      region.top = Clamp(region.top - 3, 0, mask_height - 1);
      region.right = Clamp(region.right + 3, 0, mask_width - 1);
      region.bottom = Clamp(region.bottom + 3, 0, mask_height - 1);
    } else {
      region.pixel_count = 0;
    }
  }
}

// Walks the four edges of a box, collects labels not met before, widens the box by those regions
// and walks the new edges again. It ends because each further pass needs a new label. Later
// regions meet boxes already widened by earlier ones, so index order affects the result. Merged
// regions all stay in the list, and ChooseBoxes thins out the near-equal boxes.
void MergeRegions(const std::vector<int32_t>& labels, int32_t mask_width,
                  std::vector<AutoCropBox>* regions) {
  const int32_t count = static_cast<int32_t>(regions->size());
  for (int32_t i = 0; i < count; ++i) {
    // Background and the region itself count as seen from the start; otherwise -1 would be used as
    // an index below.
    std::set<int32_t> seen = {-1, i};
    for (;;) {
      const AutoCropBox bounds = (*regions)[i];
      std::set<int32_t> found;
      auto look = [&](int32_t x, int32_t y) {
        int32_t label = labels[static_cast<size_t>(y) * mask_width + x];
        if (seen.count(label) == 0) found.insert(label);
      };
      for (int32_t x = bounds.left; x <= bounds.right; ++x) {
        look(x, bounds.top);
        look(x, bounds.bottom);
      }
      for (int32_t y = bounds.top + 1; y < bounds.bottom; ++y) {
        look(bounds.left, y);
        look(bounds.right, y);
      }
      if (found.empty()) break;
      for (int32_t label : found) Widen(&(*regions)[i], (*regions)[label]);
      seen.insert(found.begin(), found.end());
    }
  }
}

std::vector<AutoCropBox> ChooseBoxes(const std::vector<AutoCropBox>& regions,
                                     const std::vector<AutoCropBox>& face_rectangles, int32_t width,
                                     int32_t height, bool single_box) {
  const AutoCropBox whole = {0, 0, width - 1, height - 1, 0};
  std::vector<AutoCropBox> candidates;
  // The whole picture goes first, so a region almost as large is dropped as its duplicate and not
  // the reverse. With single_box it is left out because it would swallow every region in the
  // union.
  if (!single_box) candidates.push_back(whole);
  for (const AutoCropBox& region : regions) {
    const int32_t w = region.right - region.left + 1;
    const int32_t h = region.bottom - region.top + 1;
    // In a 1500 x 900 picture a region must be over 100 wide and over 60 high, and also over 300
    // wide or over 180 high. The count test drops regions rejected by FilterRegions even if
    // merging made them large.
    if (region.pixel_count != 0 && w > width / 15 && h > height / 15 &&
        (w > width / 5 || h > height / 5)) {
      candidates.push_back(region);
    }
  }

  const int32_t limit_x = width / 100;
  const int32_t limit_y = height / 100;
  std::vector<AutoCropBox> kept;
  for (const AutoCropBox& candidate : candidates) {
    bool duplicate = false;
    for (const AutoCropBox& earlier : kept) {
      // All four edges must be close: at width 1500 a left edge 14 pixels away still matches, one
      // 15 away does not.
      if (abs(earlier.left - candidate.left) < limit_x &&
          abs(earlier.right - candidate.right) < limit_x &&
          abs(earlier.top - candidate.top) < limit_y &&
          abs(earlier.bottom - candidate.bottom) < limit_y) {
        duplicate = true;
        break;
      }
    }
    if (!duplicate) kept.push_back(candidate);
  }

  std::vector<AutoCropBox> touching;
  for (const AutoCropBox& candidate : kept) {
    for (const AutoCropBox& face : face_rectangles) {
      if (Touches(candidate, face)) {
        touching.push_back(candidate);
        break;
      }
    }
  }
  // Faces only narrow the choice: without a face that touches a box, all kept boxes stay.
  std::vector<AutoCropBox> result = touching.empty() ? kept : touching;

  if (single_box) {
    if (result.empty()) result.push_back(whole);
    AutoCropBox united = result[0];
    for (const AutoCropBox& box : result) Widen(&united, box);
    result.assign(1, united);
  }
  return result;
}

}  // namespace auto_crop_internal

namespace {

// The descriptor with every extent and stride of 0 made 1, as the copy
// pipeline wants four real dimensions.
buffer_t FourDimensional(const buffer_t& buffer) {
  buffer_t copy = buffer;
  for (int d = 0; d < 4; ++d) {
    if (copy.extent[d] == 0) copy.extent[d] = 1;
    if (copy.stride[d] == 0) copy.stride[d] = 1;
  }
  return copy;
}

}  // namespace

bool AutoCropHaar(const buffer_t& picture, const std::vector<CompactFaceParams>& faces,
                  bool single_box, std::vector<AutoCropBox>* boxes) {
  using namespace auto_crop_internal;
  const int32_t width = picture.extent[0];
  const int32_t height = picture.extent[1];
  const int32_t channels = picture.extent[2];
  // A picture without pixels cannot be shrunk (and must not be divided by).
  if (width <= 0 || height <= 0) return false;
  int32_t w, h;
  // Never enlarges: 4000 x 3000 becomes 800 x 600, while 500 x 400 keeps its size. A 10000 x 5
  // strip would get height 5 * 800 / 10000 = 0 and is refused below.
  if (width <= height) {
    h = std::min(height, 800);
    w = static_cast<int32_t>(static_cast<int64_t>(width) * h / height);
  } else {
    w = std::min(width, 800);
    h = static_cast<int32_t>(static_cast<int64_t>(height) * w / width);
  }
  if (w == 0 || h == 0) return false;

  const std::vector<AutoCropBox> face_rectangles = FaceRectangles(faces, width, height);

  PixelBytes small;
  if (!small.InitFromDimensions(w, h, channels, 1, 32)) {
    LOG(ERROR) << "PixelBytesFromDimensions failed";
    return false;
  }
  buffer_t source = picture;
  int result;
  if (w == width && h == height) {
    buffer_t in = FourDimensional(picture);
    buffer_t out = FourDimensional(small.buffer);
    result = copy_image_uint8_filter(&in, &out);
  } else {
    result = resize_image_bilinear(&source, width, height, channels, w, h, channels, &small.buffer);
  }
  if (result != 0) {
    LOG(ERROR) << "ResizeBilinear failed";
    return false;
  }

  // A failed detail step leaves the mask 0: nothing is found below.
  std::vector<uint8_t> mask;
  ComputeDetailMask(small, &mask);
  const int32_t mask_width = w / 4;
  const int32_t mask_height = h / 4;
  // Picture pixels per mask pixel, 4000 / 200 = 20 for a 4000 x 3000 picture. Dividing by the real
  // mask size takes in the rounding of both w and w / 4.
  const float sx = static_cast<float>(width) / static_cast<float>(mask_width);
  const float sy = static_cast<float>(height) / static_cast<float>(mask_height);

  // Faces count five times.
  for (const AutoCropBox& face : face_rectangles) {
    const int32_t mx0 = std::max(static_cast<int32_t>(static_cast<float>(face.left) / sx), 0);
    const int32_t my0 = std::max(static_cast<int32_t>(static_cast<float>(face.top) / sy), 0);
    const int32_t mx1 =
        std::min(static_cast<int32_t>(static_cast<float>(face.right) / sx), mask_width);
    const int32_t my1 =
        std::min(static_cast<int32_t>(static_cast<float>(face.bottom) / sy), mask_height);
    for (int32_t y = my0; y < my1; ++y) {
      for (int32_t x = mx0; x < mx1; ++x) {
        uint8_t& value = mask[static_cast<size_t>(y) * mask_width + x];
        // The cap keeps the product from wrapping in uint8. A value of 7 becomes 35 and passes the
        // threshold of 32; 6 becomes 30 and does not.
        value = static_cast<uint8_t>(std::min(5 * static_cast<int>(value), 255));
      }
    }
  }

  std::vector<int32_t> labels;
  std::vector<AutoCropBox> regions =
      FindDetailRegions(mask, mask_width, mask_height, single_box ? 24 : 32, &labels);
  FilterRegions(mask_width, mask_height, &regions);
  MergeRegions(labels, mask_width, &regions);

  for (AutoCropBox& region : regions) {
    // Adding 1 before scaling gives the far edge of the last mask pixel, and 0.5 less steps back
    // inside it: with sx = 20, mask columns 10 to 12 become 200 to 259.
    const int32_t right =
        static_cast<int32_t>(static_cast<double>(static_cast<float>(region.right + 1) * sx) - 0.5);
    const int32_t bottom =
        static_cast<int32_t>(static_cast<double>(static_cast<float>(region.bottom + 1) * sy) - 0.5);
    region.left = static_cast<int32_t>(static_cast<float>(region.left) * sx);
    region.top = static_cast<int32_t>(static_cast<float>(region.top) * sy);
    region.right = std::min(width - 1, right);
    region.bottom = std::min(height - 1, bottom);
  }

  *boxes = ChooseBoxes(regions, face_rectangles, width, height, single_box);
  return true;
}

}  // namespace pipelines
}  // namespace editor
