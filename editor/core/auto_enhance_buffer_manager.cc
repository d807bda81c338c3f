#include "editor/core/auto_enhance_buffer_manager.h"

#include <utility>

#include "editor/base/logging.h"

namespace orrimo_editing_mobile {

bool AutoEnhanceBufferManager::Initialize(std::unique_ptr<PixelBytes>* image) {
  Reset();
  if (image == nullptr || *image == nullptr) {
    LOG(ERROR) << "AutoEnhanceBufferManager: input must be a valid image.";
    return false;
  }
  if ((*image)->buffer.extent[2] != 3) {
    LOG(ERROR) << "AutoEnhanceBufferManager: input must have 3.";
    return false;
  }
  if ((*image)->layout() != PixelBytes::kPlanar) {
    LOG(ERROR) << "AutoEnhanceBufferManager: input must be planar format.";
    return false;
  }
  first_ = std::move(*image);
  second_ = std::make_unique<PixelBytes>(PixelBytes::kPlanar);
  output_ = first_.get();
  input_ = second_.get();
  return true;
}

bool AutoEnhanceBufferManager::SwapAndResize(int width, int height) {
  if (width < 1 || height < 1) {
    LOG(ERROR) << "AutoEnhanceBufferManager invalid resize";
    return false;
  }
  std::swap(input_, output_);
  buffer_t& out = output_->buffer;
  if (out.extent[0] == width && out.extent[1] == height) return true;
  if (out.extent[0] >= width && out.extent[1] >= height) {
    out.extent[0] = width;
    out.extent[1] = height;
    return true;
  }
  if (!output_->InitFromDimensions(width, height, input_->buffer.extent[2], 1, 32)) {
    LOG(ERROR) << "AutoEnhanceBufferManager error resizing output image";
    return false;
  }
  return true;
}

bool AutoEnhanceBufferManager::Swap() {
  return SwapAndResize(output_->buffer.extent[0], output_->buffer.extent[1]);
}

void AutoEnhanceBufferManager::TakeOutput(std::unique_ptr<PixelBytes>* slot) {
  std::unique_ptr<PixelBytes>& result = output_ == first_.get() ? first_ : second_;
  *slot = std::move(result);
  Reset();
}

void AutoEnhanceBufferManager::Reset() {
  first_.reset();
  second_.reset();
  input_ = nullptr;
  output_ = nullptr;
}

}  // namespace orrimo_editing_mobile
