// The two planar RGB buffers of one auto-enhance render. Each stage reads
// input() and writes output(); after a stage output() holds the current
// result. A stage that shrinks the image reuses the larger buffer.
#ifndef EDITOR_CORE_AUTO_ENHANCE_BUFFER_MANAGER_H_
#define EDITOR_CORE_AUTO_ENHANCE_BUFFER_MANAGER_H_

#include <memory>

#include "editor/core/pixel_bytes.h"

namespace orrimo_editing_mobile {

class AutoEnhanceBufferManager {
 public:
  AutoEnhanceBufferManager() = default;
  AutoEnhanceBufferManager(const AutoEnhanceBufferManager&) = delete;
  AutoEnhanceBufferManager& operator=(const AutoEnhanceBufferManager&) = delete;

  // Drops what the manager held, then takes |*image| (planar, 3 channels) as
  // the current result and makes the spare buffer. On failure the image
  // stays with the caller.
  bool Initialize(std::unique_ptr<PixelBytes>* image);
  // The current result becomes the stage input; the other buffer becomes the
  // stage output, |width| x |height|: shrunk in place when it is large
  // enough, reallocated otherwise.
  bool SwapAndResize(int width, int height);
  // SwapAndResize to the current result's own size.
  bool Swap();
  // Moves the current result into |*slot| and frees the other buffer.
  void TakeOutput(std::unique_ptr<PixelBytes>* slot);
  void Reset();

  PixelBytes* input() const { return input_; }
  PixelBytes* output() const { return output_; }

 private:
  PixelBytes* input_ = nullptr;
  PixelBytes* output_ = nullptr;
  std::unique_ptr<PixelBytes> first_;
  std::unique_ptr<PixelBytes> second_;
};

}  // namespace orrimo_editing_mobile

#endif  // EDITOR_CORE_AUTO_ENHANCE_BUFFER_MANAGER_H_
