#ifndef VISION_EGR_EGR_GRAPHICS_H_
#define VISION_EGR_EGR_GRAPHICS_H_

// egr_Graphics, the drawing surface on which images, clusters and graphs
// paint themselves (class 0x2005). The vision library implements no surface;
// it passes surfaces around through egr_GraphicsPtr and calls only these
// operations. Colours are int32 components where -1 means full intensity.

#include "vision/ebs/ebs_object.h"

class egr_Bitmap;

class egr_Graphics : public ebs_Object {
 public:
  egr_Graphics() = default;
  egr_Graphics(const egr_Graphics&) : ert_RefCounter(), ebs_Object() {}
  ~egr_Graphics() override = default;

  const ebs_ClassId& classId() const override;

  virtual void setColor(int32 redA, int32 greenA, int32 blueA) const = 0;
  virtual void drawCircle(int32 xA, int32 yA, int32 radiusA) const = 0;
  virtual void drawMarker(int32 xA, int32 yA, int32 sizeA) const = 0;
  virtual void drawLine(int32 x1A, int32 y1A, int32 x2A, int32 y2A) const = 0;
  // Draws the section (srcXA, srcYA, srcWidthA, srcHeightA) of bitmapA into
  // the rectangle (xA, yA, widthA, heightA) of the surface.
  virtual void drawBitmap(int32 xA, int32 yA, int32 widthA, int32 heightA,
                          const egr_Bitmap& bitmapA, int32 srcXA, int32 srcYA, int32 srcWidthA,
                          int32 srcHeightA) const = 0;
  // The size of the drawing area, which the painters that fill "the rest of
  // the surface" from a corner need; 0 for a surface that does not know it.
  virtual int32 width() const { return 0; }
  virtual int32 height() const { return 0; }
};

class egr_GraphicsPtr : public ert_TmplPtr<egr_Graphics> {
 public:
  egr_GraphicsPtr() = default;
  egr_GraphicsPtr(egr_Graphics* graphicsA) : ert_TmplPtr<egr_Graphics>(graphicsA) {}
  egr_GraphicsPtr(const egr_GraphicsPtr& ptrA) = default;
  egr_GraphicsPtr& operator=(const egr_GraphicsPtr& ptrA) = default;
  using ert_TmplPtr<egr_Graphics>::operator=;

  // Shares the object when it is kind of egr_Graphics; null makes this null.
  egr_GraphicsPtr& operator=(const ebs_ObjectPtr& objectPtrA);
};

#endif  // VISION_EGR_EGR_GRAPHICS_H_
