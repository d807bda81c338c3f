// Interim bodies of the drawing operations of egr_Bitmap, with their final
// signatures: they refuse until the drawing code lands.

#include "vision/egr/egr_bitmap.h"

namespace {

// Every stub below ends here. The signature goes in as the argument of %s rather than as the
// format, so a percent sign in it would print unchanged. The throw comes before any pixel or clip
// field is read, which leaves the bitmap as it was.
[[noreturn]] void notYet(const char* signatureA) {
  throw ert_NotImplementedError("%s: not implemented", signatureA);
}

}  // namespace

// This and the members below are also defined, with the same signatures, in egr_bitmap_draw.cc, so
// a program can link only one of the two files.
void egr_Bitmap::drawPixel(int32, int32, uint32) {
  notYet("void egr_Bitmap::drawPixel( int32 xA, int32 yA )");
}
void egr_Bitmap::drawLine(int32, int32, int32, int32, uint32) {
  notYet("void egr_Bitmap::drawLine( int32 x1A, int32 y1A, int32 x2A, int32 y2A, uint32 fillA )");
}
void egr_Bitmap::drawRect(int32, int32, int32, int32, uint32) {
  notYet(
      "void egr_Bitmap::drawRect( int32 xMinA, int32 yMinA, int32 widthA, int32 heightA, "
      "uint32 fillA )");
}
void egr_Bitmap::fillRect(int32, int32, int32, int32, uint32) {
  notYet(
      "void egr_Bitmap::fillRect( int32 xMinA, int32 yMinA, int32 widthA, int32 heightA, "
      "uint32 fillA )");
}
void egr_Bitmap::drawOval(int32, int32, int32, int32, uint32) {
  notYet(
      "void egr_Bitmap::drawOval( int32 xMinA, int32 yMinA, int32 widthA, int32 heightA, "
      "uint32 fillA )");
}
void egr_Bitmap::fillOval(int32, int32, int32, int32, uint32) {
  notYet(
      "void egr_Bitmap::fillOval( int32 xMinA, int32 yMinA, int32 widthA, int32 heightA, "
      "uint32 fillA )");
}
// Throws even for an empty block or a zero delta, which the body in egr_bitmap_draw.cc accepts as
// nothing to do.
void egr_Bitmap::move(int32, int32, int32, int32, int32, int32) {
  notYet(
      "void egr_Bitmap::move( int32 xMinA, int32 yMinA, int32 widthA, int32 heightA, int32 "
      "deltaXA, int32 deltaYA )");
}
void egr_Bitmap::drawBitmapSmooth(int32, int32, int32, int32, const egr_Bitmap&, int32, int32,
                                  int32, int32) {
  // Passes the bare name without a parameter list, so the formatted text is "void
  // egr_Bitmap::drawBitmapSmooth: not implemented".
  notYet("void egr_Bitmap::drawBitmapSmooth");
}
void egr_Bitmap::drawBitmap(int32, int32, int32, int32, const egr_Bitmap&, int32, int32, int32,
                            int32) {
  notYet("void egr_Bitmap::drawBitmap");
}
