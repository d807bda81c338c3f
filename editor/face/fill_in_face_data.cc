#include "editor/face/fill_in_face_data.h"

#include <stdint.h>

#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "editor/base/logging.h"
#include "editor/face/interleaved_picture.h"
#include "editor/pipelines/copy_image_uint8_filter.h"
#include "editor/pipelines/resize_image_bilinear.h"

namespace {

// |side| x |scale| truncated toward zero, in single precision. The product
// never exceeds max_size mathematically; rounding is kept from leaving int32.
int32_t ScaledSide(int32_t side, float scale) {
  float scaled = static_cast<float>(side) * scale;
  if (!(scaled < 2147483648.0f)) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(scaled);
}

// The pipelines take no extent or stride of 0; the unused dimensions become 1.
void ReplaceZerosByOne(buffer_t* buffer) {
  for (int i = 0; i < 4; ++i) {
    if (buffer->extent[i] == 0) buffer->extent[i] = 1;
    if (buffer->stride[i] == 0) buffer->stride[i] = 1;
  }
}

}  // namespace

bool FillInFaceData(const FaceModuleData& module_data, const buffer_t& picture, int32_t max_size,
                    const FaceDetector::Options& options,
                    orrimo_editing_filters::EditListFaceData* face_data) {
  CHECK(face_data != nullptr);
  if (module_data.face_module.empty() && module_data.landmarker.empty()) {
    LOG(ERROR) << "FillInFaceData: module_data is not valid.";
    return false;
  }
  const int32_t width = picture.extent[0];
  const int32_t height = picture.extent[1];
  if (width < 1 || height < 1) {
    LOG(ERROR) << "FillInFaceData: image width or height is invalid.";
    return false;
  }

  int32_t new_width;
  int32_t new_height;
  if (width <= height) {
    new_height = max_size;
    new_width = ScaledSide(width, static_cast<float>(max_size) / static_cast<float>(height));
  } else {
    new_width = max_size;
    new_height = ScaledSide(height, static_cast<float>(max_size) / static_cast<float>(width));
  }
  // A copy without pixels (a longer side below 1, or a shorter side that
  // truncates to 0) gives the detector nothing to look at.
  if (new_width < 1 || new_height < 1) {
    LOG(ERROR) << "FillInFaceData: image width or height is invalid.";
    return false;
  }

  // The pipelines address at most INT32_MAX elements of one buffer.
  std::unique_ptr<uint8_t[]> rgb;
  if (new_width <= std::numeric_limits<int32_t>::max() / 3 / new_height) {
    rgb.reset(new (std::nothrow) uint8_t[size_t{3} * new_width * new_height]());
  }
  if (rgb == nullptr) {
    LOG(ERROR) << "FillInFaceData: face_detection_rgb allocation failed.";
    return false;
  }

  buffer_t rgb_buffer = InterleavedPicture(rgb.get(), new_width, new_height, 3);

  buffer_t input = picture;
  int result;
  if (width == new_width && height == new_height) {
    ReplaceZerosByOne(&input);
    ReplaceZerosByOne(&rgb_buffer);
    result = copy_image_uint8_filter(&input, &rgb_buffer);
  } else {
    result = resize_image_bilinear(&input, width, height, picture.extent[2], new_width, new_height,
                                   3, &rgb_buffer);
  }
  if (result != 0) {
    LOG(ERROR) << "FillInFaceData: ResizeBilinear failed.";
    return false;
  }

  std::unique_ptr<FaceDetector> detector = NewFaceDetector();
  detector->Init(module_data, options);
  std::vector<orrimo_editing_core::CompactFaceParams> faces;
  if (!detector->DetectFaces(rgb.get(), new_width, new_height, &faces, nullptr, nullptr, 0.0)) {
    LOG(ERROR) << "Face detector failed.";
    return false;
  }

  face_data->Clear();
  face_data->set_image_width(new_width);
  face_data->set_image_height(new_height);
  for (const orrimo_editing_core::CompactFaceParams& face : faces) {
    face_data->add_faces()->CopyFrom(face);
  }
  return true;
}
