// CollageClient: how the collage engine reaches its host. The host owns the
// pictures and the output image, draws pictures into the image when asked
// (from several threads at once) and keeps the error text of a failed collage.
#ifndef EDITOR_COLLAGE_COLLAGE_CLIENT_H_
#define EDITOR_COLLAGE_COLLAGE_CLIENT_H_

#include <stdint.h>

#include <string>

#include "editor/base/callback.h"
#include "editor/collage/output_image.h"
#include "editor/collage/rectangle.h"

namespace orrimo_editing_collage {

class CollageClient {
 public:
  virtual ~CollageClient() = default;

  virtual int32_t NumPictures() = 0;
  // The canvas size in pixels.
  virtual int32_t OutputWidth() = 0;
  virtual int32_t OutputHeight() = 0;
  // A canvas of width x height that the client keeps owning; null on failure.
  virtual OutputImage* CreateOutputImage(int32_t width, int32_t height) = 0;
  // The RGBA pixels of |image|, rows of width x 4 bytes.
  virtual uint8_t* GetOutputBuffer(OutputImage* image) = 0;
  // Draws the |source| part of picture |index| (picture units) into the
  // |target| part of |image| (canvas units). Called on the drawing threads; a
  // picture that cannot be drawn is marked with image->MarkDrawFailed(index).
  // |done| may be null.
  virtual void DrawPhoto(int32_t index, const Rectangle<float>& source,
                         const Rectangle<float>& target, OutputImage* image, Closure* done) = 0;
  // Records why the collage failed.
  virtual void SetError(const std::string& error) = 0;
};

}  // namespace orrimo_editing_collage

#endif  // EDITOR_COLLAGE_COLLAGE_CLIENT_H_
