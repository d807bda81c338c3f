#ifndef VISION_EGR_TESTING_EGR_RECORDING_GRAPHICS_H_
#define VISION_EGR_TESTING_EGR_RECORDING_GRAPHICS_H_

// A drawing surface for tests: it draws nothing and records every call, one
// line of text per call, and keeps a copy of each bitmap it is handed.

#include <string>
#include <vector>

#include "vision/egr/egr_bitmap.h"
#include "vision/egr/egr_graphics.h"

class egr_RecordingGraphics : public egr_Graphics {
 public:
  egr_RecordingGraphics() = default;
  egr_RecordingGraphics(const egr_RecordingGraphics& graphicsA);

  ebs_Object& operator=(const ebs_Object& objectA) override;
  ebs_ObjectPtr clone() const override;

  void setColor(int32 redA, int32 greenA, int32 blueA) const override;
  void drawCircle(int32 xA, int32 yA, int32 radiusA) const override;
  void drawMarker(int32 xA, int32 yA, int32 sizeA) const override;
  void drawLine(int32 x1A, int32 y1A, int32 x2A, int32 y2A) const override;
  // Records "drawBitmap x y width height <pixel type> <bitmap width>x<height>
  // src srcX srcY srcWidth srcHeight".
  void drawBitmap(int32 xA, int32 yA, int32 widthA, int32 heightA, const egr_Bitmap& bitmapA,
                  int32 srcXA, int32 srcYA, int32 srcWidthA, int32 srcHeightA) const override;
  int32 width() const override { return widthE; }
  int32 height() const override { return heightE; }

  // The size the surface reports, 0 x 0 unless a test sets it.
  int32 widthE = 0;
  int32 heightE = 0;

  // Drawing does not change what a surface is, so the record is mutable.
  mutable std::vector<std::string> callsE;
  mutable std::vector<egr_Bitmap> bitmapsE;
};

#endif  // VISION_EGR_TESTING_EGR_RECORDING_GRAPHICS_H_
