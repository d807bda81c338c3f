/*
 * Builds integral images of byte images, moves a window over them and maps angles by linear
 * interpolation between anchors. A vlf_Patch holds a position and three borrowed pointers, to the
 * pixels, the sums and the squared sums at the window's top left corner. An init call sets them at
 * the origin, and moveBy and stepRight then shift all three together with the position. Reading a
 * patch restores only its geometry, so it needs an init before its pointers can be used.
 * vlf_AngleMap works independently of the patch.
 */
#include "vision/vlf/vlf_patch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vision/ert/ert_error.h"
#include "vision/vcf/vcf_records.h"
#include "vision/vlf/vlf_library.h"

namespace {

// Positions in vlf_classIdArr, which identify the classes in conversions, comparisons and records.
constexpr int32 patchIndex = 2;
constexpr int32 angleMapIndex = 14;
constexpr int32 recordVersion = 100;

const ebs_ClassId& cid(int32 indexA) { return vlf_classIdArr[indexA]; }

}  // namespace

// Entry (x, y) of a table is the sum over the pixels left of x and above y, so both tables need
// (width + 1) * (height + 1) entries. For the rows 1 2 and 3 4 the sums are 0 0 0, 0 1 3 and 0 4
// 10, and the last squared sum is 30. Unsigned entries may wrap, yet the difference of four
// corners stays right while the rectangle's true sum is below 2^32; for squares of 255 that means
// up to 66051 pixels.
void vlf_computeIntegrals(const uint8* pixelsA, int32 strideA, int32 widthA, int32 heightA,
                          uint32* sumA, uint32* sqSumA) {
  const int64 iw = static_cast<int64>(widthA) + 1;
  // The zero row lets the first pixel row use the same formula as the others, and the zero column
  // does the same for rectangles at the left edge.
  for (int64 x = 0; x < iw; ++x) {
    sumA[x] = 0;
    sqSumA[x] = 0;
  }
  for (int64 y = 0; y < heightA; ++y) {
    const uint8* row = pixelsA + y * strideA;
    uint32* sum = sumA + (y + 1) * iw;
    uint32* sq = sqSumA + (y + 1) * iw;
    const uint32* sumAbove = sum - iw;
    const uint32* sqAbove = sq - iw;
    sum[0] = 0;
    sq[0] = 0;
    // r and q are the sums of the current row up to x. Adding the entry above gives the whole
    // rectangle with one addition per table.
    uint32 r = 0, q = 0;
    for (int64 x = 0; x < widthA; ++x) {
      const uint32 p = row[x];
      r += p;
      q += p * p;
      sum[x + 1] = sumAbove[x + 1] + r;
      sq[x + 1] = sqAbove[x + 1] + q;
    }
  }
}

void vlf_computeIntegralImages(const eim_ByteImage& imageA, eim_IntImage& sumA,
                               eim_IntImage& sqSumA) {
  // One column and one row more than the image, for the zero border. The signed pixels only serve
  // as storage: the entries are unsigned and must be read back as such, as init does.
  sumA.size(imageA.width() + 1, imageA.height() + 1);
  sqSumA.size(imageA.width() + 1, imageA.height() + 1);
  vlf_computeIntegrals(imageA.pixels(), imageA.width(), imageA.width(), imageA.height(),
                       reinterpret_cast<uint32*>(sumA.pixels()),
                       reinterpret_cast<uint32*>(sqSumA.pixels()));
}

// ---------------------------------------------------------------- vlf_Patch

vlf_Patch& vlf_Patch::operator=(const vlf_Patch& patchA) {
  if (&patchA == this) return *this;
  widthE = patchA.widthE;
  heightE = patchA.heightE;
  imgWidthE = patchA.imgWidthE;
  imgHeightE = patchA.imgHeightE;
  intWidthE = patchA.intWidthE;
  xE = patchA.xE;
  yE = patchA.yE;
  strideE = patchA.strideE;
  // Only the pointers are copied, so both patches look at the same buffers, which must outlive
  // them both. Each can then be moved on its own.
  imagePtrE = patchA.imagePtrE;
  sumPtrE = patchA.sumPtrE;
  sqSumPtrE = patchA.sqSumPtrE;
  return *this;
}

ebs_Object& vlf_Patch::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vlf_Patch>(objectA, cid(patchIndex), true);
}

bool vlf_Patch::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(patchIndex));
}

const ebs_ClassId& vlf_Patch::classId() const { return cid(patchIndex); }

esm_OutStream& vlf_Patch::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vcf_writeField(outA, "width =     ", widthE);
  vcf_writeField(outA, "height =    ", heightE);
  vcf_writeField(outA, "img width = ", imgWidthE);
  vcf_writeField(outA, "img height = ", imgHeightE);
  vcf_writeField(outA, "int width = ", intWidthE);
  vcf_writeField(outA, "x =         ", xE);
  vcf_writeField(outA, "y =         ", yE);
  vcf_writeField(outA, "stride =    ", strideE);
  return outA;
}

esm_InStream& vlf_Patch::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vlf_Patch>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    vcf_readField(inA, "width =", widthE);
    vcf_readField(inA, "height =", heightE);
    vcf_readField(inA, "img width =", imgWidthE);
    vcf_readField(inA, "img height =", imgHeightE);
    vcf_readField(inA, "int width =", intWidthE);
    vcf_readField(inA, "x =", xE);
    vcf_readField(inA, "y =", yE);
    vcf_readField(inA, "stride =", strideE);
    // The record holds no pixels or tables, and pointers from an earlier init would not belong to
    // the geometry just read.
    imagePtrE = nullptr;
    sumPtrE = nullptr;
    sqSumPtrE = nullptr;
    return inA;
  });
}

void vlf_Patch::init(const eim_ByteImage& imageA, ebs_IntArr& sumA, ebs_IntArr& sqSumA) {
  // The window is the whole image, so there is no room to move: stepRight returns false and moveBy
  // accepts only a move by (0, 0).
  widthE = imgWidthE = imageA.width();
  heightE = imgHeightE = imageA.height();
  const int64 entries = (static_cast<int64>(widthE) + 1) * (static_cast<int64>(heightE) + 1);
  sumA.size(static_cast<int32>(entries));
  sqSumA.size(static_cast<int32>(entries));
  // The pointers are taken after the arrays have been resized, because resizing may replace their
  // storage. The patch keeps pointing into both arrays, so the caller must neither resize nor
  // release them while it is in use.
  uint32* sum = reinterpret_cast<uint32*>(sumA.arrPtrE);
  uint32* sqSum = reinterpret_cast<uint32*>(sqSumA.arrPtrE);
  vlf_computeIntegrals(imageA.pixels(), widthE, widthE, heightE, sum, sqSum);
  xE = yE = 0;
  intWidthE = widthE + 1;
  strideE = 1;
  imagePtrE = imageA.pixels();
  sumPtrE = sum;
  sqSumPtrE = sqSum;
}

void vlf_Patch::init(const eim_ByteImage& imageA, const eim_IntImage& sumA,
                     const eim_IntImage& sqSumA, int32 widthA, int32 heightA) {
  // Here the tables are already filled, for example by vlf_computeIntegralImages from the same
  // image. They must be one entry wider than the image, as intWidthE assumes when the window moves
  // between rows.
  widthE = widthA;
  heightE = heightA;
  imgWidthE = imageA.width();
  imgHeightE = imageA.height();
  intWidthE = imgWidthE + 1;
  xE = yE = 0;
  strideE = 1;
  imagePtrE = imageA.pixels();
  sumPtrE = reinterpret_cast<const uint32*>(sumA.pixels());
  sqSumPtrE = reinterpret_cast<const uint32*>(sqSumA.pixels());
}

bool vlf_Patch::moveBy(int32 dxA, int32 dyA) {
  // Computed in 64 bits so that a large step cannot wrap round into the valid range. In an image
  // 100 wide, a window 24 wide at x = 70 can move by 6 but not by 7. A refused move changes
  // nothing.
  const int64 x = static_cast<int64>(xE) + dxA;
  const int64 y = static_cast<int64>(yE) + dyA;
  if (x < 0 || x + widthE > imgWidthE || y < 0 || y + heightE > imgHeightE) return false;
  xE = static_cast<int32>(x);
  yE = static_cast<int32>(y);
  // The pixels and the tables have different row lengths. In an image 100 wide, a move by (3, 2)
  // advances the pixel pointer by 203 and the table pointers by 205.
  imagePtrE += dxA + static_cast<int64>(dyA) * imgWidthE;
  sumPtrE += dxA + static_cast<int64>(dyA) * intWidthE;
  sqSumPtrE += dxA + static_cast<int64>(dyA) * intWidthE;
  return true;
}

bool vlf_Patch::stepRight() {
  // Has the same effect as moveBy(1, 0) without the row products, for scanning along a row. False
  // means that the window touches the right edge, and the position is kept.
  if (static_cast<int64>(xE) + widthE >= imgWidthE) return false;
  ++xE;
  ++imagePtrE;
  ++sumPtrE;
  ++sqSumPtrE;
  return true;
}

// ---------------------------------------------------------------- vlf_AngleMap

vlf_AngleMap& vlf_AngleMap::operator=(const vlf_AngleMap& mapA) {
  if (&mapA == this) return *this;
  srcArrE = mapA.srcArrE;
  dstArrE = mapA.dstArrE;
  return *this;
}

ebs_Object& vlf_AngleMap::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vlf_AngleMap>(objectA, cid(angleMapIndex), true);
}

bool vlf_AngleMap::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(angleMapIndex));
}

const ebs_ClassId& vlf_AngleMap::classId() const { return cid(angleMapIndex); }

float vlf_AngleMap::map(float angleA) const {
  const int32 n = std::min(srcArrE.size(), dstArrE.size());
  // A map without anchors returns the angle unchanged.
  if (n == 0) return angleA;
  // The magnitude is mapped and the sign put back at the end, so the anchors serve both directions
  // alike.
  const float a = std::fabs(angleA);
  // Finds the first anchor above a; an angle equal to an anchor starts the next segment and maps
  // exactly to that anchor's target.
  int32 i = 0;
  while (i < n && !(a < srcArrE[i])) ++i;
  // The outer segments end at the fixed points (0, 0) and (90, 90). With anchors 30 -> 20 and 60
  // -> 50, an angle of 45 gives t = 0.5 and 35, and -75 gives -70. Above 90 the last segment is
  // extended, so 120 gives 130.
  float s0 = 0, d0 = 0, s1 = 90, d1 = 90;
  if (i > 0) {
    s0 = srcArrE[i - 1];
    d0 = dstArrE[i - 1];
  }
  if (i < n) {
    s1 = srcArrE[i];
    d1 = dstArrE[i];
  }
  // The segment parameter in float; d0 (1 - t) in double, added to the
  // float product d1 t.
  const float t = (a - s0) / (s1 - s0);
  const float td1 = d1 * t;
  const float m = static_cast<float>(static_cast<double>(d0) * (1.0 - static_cast<double>(t)) +
                                     static_cast<double>(td1));
  return angleA > 0 ? m : -m;
}

esm_OutStream& vlf_AngleMap::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vcf_writeField(outA, "src arr = ", srcArrE);
  vcf_writeField(outA, "dst arr = ", dstArrE);
  return outA;
}

esm_InStream& vlf_AngleMap::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vlf_AngleMap>(*this, [&]() -> esm_InStream& {
    static constexpr const char* signature =
        "esm_InStream& vlf_AngleMap::read( esm_InStream& inA )";
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    // Ascii data may hold either a list of pairs such as "30 -> 20" closed by end_of_list, or the
    // two arrays that write produces. The ascii test comes first so that binary data is not
    // searched for the key.
    if (vcf_isAscii(inA) && inA.test("anchor list:")) {
      // The pairs are appended, so anchors from before the read have to go first.
      srcArrE.size(0);
      dstArrE.size(0);
      // Every pair consumes input, so the list ends with the data at the latest.
      while (!inA.test("end_of_list")) {
        float src = 0, dst = 0;
        inA.read(src);
        inA.read("->");
        inA.read(dst);
        srcArrE.append(src);
        dstArrE.append(dst);
      }
    } else {
      if (vcf_isAscii(inA)) inA.read("src arr =");
      srcArrE.read(inA);
      if (vcf_isAscii(inA)) inA.read("dst arr =");
      dstArrE.read(inA);
    }
    // The map divides by the width of the segment an angle falls into: equal
    // anchors, or a last anchor at 90, would make that zero.
    if (srcArrE.size() != dstArrE.size()) {
      throw ert_Error("%s:\n%i anchors for %i angles", signature, srcArrE.size(), dstArrE.size());
    }
    for (int32 i = 0; i < srcArrE.size(); ++i) {
      const float a = srcArrE[i];
      // The negated comparisons also reject NaN, which would pass a plain test for being out of
      // range. The first anchor has no predecessor to be compared with.
      if (!(a > -90 && a < 90) || (i > 0 && !(a > srcArrE[i - 1]))) {
        throw ert_Error("%s:\nanchors must ascend strictly within -90 .. 90", signature);
      }
    }
    return inA;
  });
}
