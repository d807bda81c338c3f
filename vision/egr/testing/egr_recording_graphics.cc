/*
 * Turns each drawing call into a line of text appended to callsE, so that a test can compare what
 * was drawn, and in what order, by comparing strings. drawBitmap also appends its bitmap to
 * bitmapsE. Copying, assigning and cloning carry over both records along with the reported size,
 * and the clone then records on its own.
 */
#include "vision/egr/testing/egr_recording_graphics.h"

#include <cstdio>

namespace {

std::string format(const char* formatA, ...) ERT_PRINTF(1, 2);
std::string format(const char* formatA, ...) {
  // Records are cut at 255 characters plus the closing null, since vsnprintf never writes past the
  // size it is given.
  char text[256];
  va_list args;
  va_start(args, formatA);
  vsnprintf(text, sizeof(text), formatA, args);
  va_end(args);
  return text;
}

}  // namespace

egr_RecordingGraphics::egr_RecordingGraphics(const egr_RecordingGraphics& graphicsA)
    : ert_RefCounter(), egr_Graphics(graphicsA) {
  callsE = graphicsA.callsE;
  bitmapsE = graphicsA.bitmapsE;
  widthE = graphicsA.widthE;
  heightE = graphicsA.heightE;
}

ebs_Object& egr_RecordingGraphics::operator=(const ebs_Object& objectA) {
  if (const auto* graphics = dynamic_cast<const egr_RecordingGraphics*>(&objectA)) {
    callsE = graphics->callsE;
    bitmapsE = graphics->bitmapsE;
    widthE = graphics->widthE;
    heightE = graphics->heightE;
  }
  return *this;
}

ebs_ObjectPtr egr_RecordingGraphics::clone() const {
  egr_RecordingGraphics* copy = new egr_RecordingGraphics(*this);
  // The reference held since new is given up first, so that the returned pointer holds the only
  // one.
  copy->unref();
  return ebs_ObjectPtr(copy);
}

void egr_RecordingGraphics::setColor(int32 redA, int32 greenA, int32 blueA) const {
  callsE.push_back(format("setColor %d %d %d", redA, greenA, blueA));
}

void egr_RecordingGraphics::drawCircle(int32 xA, int32 yA, int32 radiusA) const {
  callsE.push_back(format("drawCircle %d %d %d", xA, yA, radiusA));
}

void egr_RecordingGraphics::drawMarker(int32 xA, int32 yA, int32 sizeA) const {
  callsE.push_back(format("drawMarker %d %d %d", xA, yA, sizeA));
}

void egr_RecordingGraphics::drawLine(int32 x1A, int32 y1A, int32 x2A, int32 y2A) const {
  callsE.push_back(format("drawLine %d %d %d %d", x1A, y1A, x2A, y2A));
}

void egr_RecordingGraphics::drawBitmap(int32 xA, int32 yA, int32 widthA, int32 heightA,
                                       const egr_Bitmap& bitmapA, int32 srcXA, int32 srcYA,
                                       int32 srcWidthA, int32 srcHeightA) const {
  callsE.push_back(format("drawBitmap %d %d %d %d %s %dx%d src %d %d %d %d", xA, yA, widthA,
                          heightA, egr_string(bitmapA.pixelTypeE).cStr(), bitmapA.widthE,
                          bitmapA.heightE, srcXA, srcYA, srcWidthA, srcHeightA));
  // The n-th entry here belongs to the n-th drawBitmap line in callsE, not to callsE[n], as other
  // calls add text only.
  bitmapsE.push_back(bitmapA);
}
