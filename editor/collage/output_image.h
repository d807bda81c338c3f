// The collage canvas. OutputImage is what the engine knows of it;
// OutputImageForAndroid is the white RGBA canvas the Android client creates,
// into which each picture's source rectangle is scaled into its cell.
#ifndef EDITOR_COLLAGE_OUTPUT_IMAGE_H_
#define EDITOR_COLLAGE_OUTPUT_IMAGE_H_

#include <stdint.h>

#include <atomic>
#include <memory>
#include <vector>

#include "editor/collage/rectangle.h"
#include "editor/core/pixel_bytes.h"

namespace orrimo_editing_collage {

class OutputImage {
 public:
  OutputImage();
  OutputImage(const OutputImage&) = delete;
  OutputImage& operator=(const OutputImage&) = delete;
  virtual ~OutputImage();

  // Sizes the canvas; false when it cannot be sized.
  virtual bool Init(int32_t width, int32_t height) = 0;

  // The record of pictures that could not be drawn. The engine starts it for
  // |num_pictures| pictures before drawing begins and reads it after every
  // drawing job has ended; in between, drawing threads mark failures.
  void StartDrawing(int32_t num_pictures);
  void MarkDrawFailed(int32_t index);
  // The lowest index marked since StartDrawing, or -1.
  int32_t FirstFailedPicture() const;

 private:
  std::vector<std::atomic<bool>> draw_failed_;
  // Marks of indices outside the started range.
  std::atomic<bool> other_failed_{false};
};

class OutputImageForAndroid : public OutputImage {
 public:
  OutputImageForAndroid();
  ~OutputImageForAndroid() override;

  // Replaces the canvas by an opaque white one of width x height RGBA pixels,
  // rows packed back to back. False for a non-positive size or no memory.
  bool Init(int32_t width, int32_t height) override;

  // The first canvas byte (null before Init).
  uint8_t* GetData();

  // Scales the |source| part of |picture| (picture units) into the |target|
  // part of the canvas (canvas units). Safe to call from several threads at
  // once for targets that do not overlap. A picture that cannot be drawn
  // (a rectangle outside its image, no memory, a failed pipeline) leaves the
  // canvas as it is and is marked failed under |index|; an empty target
  // draws nothing.
  void DrawPhoto(int32_t index, const PixelBytes& picture, const Rectangle<float>& source,
                 const Rectangle<float>& target);

  // Copies the pixels of |src_rect| of |src| into |dst_rect| of |dst|; the two
  // rectangles must have the same size (fatal otherwise) and lie inside their
  // images.
  static void CopyRect(const PixelBytes& src, const Rectangle<int>& src_rect,
                       const Rectangle<int>& dst_rect, PixelBytes* dst);

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::unique_ptr<PixelBytes> canvas_;
};

}  // namespace orrimo_editing_collage

#endif  // EDITOR_COLLAGE_OUTPUT_IMAGE_H_
