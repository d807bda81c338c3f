/*
 * Computes Gabor jets at image positions from a pyramid of kernel responses, where a response may
 * be stored at the full width divided by a power of two. A transform sizes the cue image with
 * init(), writes one response per kernel and calls initLevels(), which derives the level counts
 * that cue() walks; reading and copying end with the same call. cue() wraps the position around
 * the borders, interpolates the responses and scales the jet to unit norm. It returns a reference
 * to the image's one work jet, so a result lasts until the next call and concurrent queries of one
 * image would collide.
 */
#include "vision/egc/egc_pyr_cue_image.h"

#include <cmath>

#include "vision/egc/egc_library.h"
#include "vision/ert/ert_numerics.h"

namespace {

constexpr int32 absCueIndex = 6;
constexpr int32 aphCueIndex = 7;
constexpr int32 absHomCueArrIndex = 8;
constexpr int32 aphHomCueArrIndex = 9;
constexpr int32 absPyrCueImgIndex = 12;
constexpr int32 aphPyrCueImgIndex = 13;
constexpr int32 absPyrTrfIndex = 17;
constexpr int32 aphPyrTrfIndex = 18;
constexpr int32 recordVersion = 100;
// The fewest bytes of a kernel image record: class id and two sizes.
constexpr int64 minImageRecordBytes = 10;

const ebs_ClassId& cid(int32 indexA) { return egc_classIdArr[indexA]; }

bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

// Phase sums run in uint32 and are cut to 16 bits here. Wrapping at 2^32 leaves the low 16 bits
// intact, so intermediate sums may overflow: 65530 + 10 gives 4.
uint16 phaseBits(uint32 valueA) { return static_cast<uint16>(valueA); }

// Pyramid images are square with a power-of-two width, or empty.
void checkPyramidSize(int32 widthA, int32 heightA, const egc_GaborParam& gaborParamA,
                      const char* classNameA) {
  // Jet assembly walks the kernel images level by level; a bank without
  // kernels has no order to break.
  if (!gaborParamA.sortedE && gaborParamA.kArrE.size() > 0) {
    throw ert_Error(
        "void %s::init( int32 widthA, int32 heightA, const egc_GaborParam& gaborParamA ): gabor "
        "parameters must be sorted for this cue image",
        classNameA);
  }
  const bool empty = widthA == 0 && heightA == 0;
  // The bit test clears the lowest set bit: 64 & 63 is 0, while 48 & 47 leaves 32. Powers of two
  // are needed because positions are wrapped with a mask and levels are reached by shifts.
  const bool square = widthA > 0 && widthA == heightA && (widthA & (widthA - 1)) == 0;
  if (!empty && !square) {
    throw ert_Error(
        "void %s::init( int32 widthA, int32 heightA, const egc_GaborParam& gaborParamA ): %i x %i "
        "is not square with a power-of-two width",
        classNameA, widthA, heightA);
  }
}

// countA is the number of levels found by initLevels(), so an image sized for the first time but
// not yet given its levels is refused as well.
void checkQueryable(int32 widthA, int32 countA, const char* signatureA) {
  if (widthA <= 0 || countA == 0) throw ert_Error("%s: the cue image holds no jets", signatureA);
}

// The levels of the kernel images, which must be square, of the full width
// divided by a power of 2 and in order of non-increasing width; returns the
// per-level counts.
template <class Image>
void countLevels(const ert_TmplArr<Image>& imagesA, int32 widthA, ebs_IntArr& countsA,
                 const char* signatureA) {
  // Emptied first, so that no images means no levels, and an error below leaves a count that
  // checkQueryable refuses.
  countsA.size(0);
  const int32 n = imagesA.size();
  if (n == 0) return;
  int32 previous = 0;
  for (int32 i = 0; i < n; ++i) {
    const Image& image = imagesA[i];
    if (image.width() != image.height()) {
      throw ert_Error("%s: kernel image %i of %i x %i is not square", signatureA, i, image.width(),
                      image.height());
    }
    // The level is the power of two between the widths: 64 against 16 gives 2.
    const int32 level = egc_widthRatioExp(widthA, image.width(), signatureA);
    // cue() runs one index through the images while it climbs the levels, so the images of a level
    // must be adjacent and the level must never fall.
    if (level < previous) {
      throw ert_Error("%s: kernel image %i is wider than kernel image %i", signatureA, i, i - 1);
    }
    previous = level;
  }
  // previous now holds the coarsest level. A level without images keeps a 0: widths 64, 64, 16
  // give the counts 2, 0, 1.
  countsA.size(previous + 1);
  countsA.fill(0);
  for (int32 i = 0; i < n; ++i)
    ++countsA[egc_widthRatioExp(widthA, imagesA[i].width(), signatureA)];
}

// Bilinear interpolation of four samples.
float bilinear(float a00A, float a10A, float a01A, float a11A, float fxA, float fyA) {
  // fxA moves the weight from a00 to a10, fyA from the upper pair to the lower. With fxA = 0.25
  // and fyA = 0 the result is 0.75 * a00 + 0.25 * a10.
  return (1.0f - fyA) * ((1.0f - fxA) * a00A + fxA * a10A) +
         fyA * ((1.0f - fxA) * a01A + fxA * a11A);
}

// Scales the magnitudes to unit norm (unchanged when all are 0).
template <class Get>
void normalizeJet(int32 sizeA, Get magnitudeA) {
  // magnitudeA returns a reference, so one callable serves both for summing the squares and for
  // scaling, whatever the jet's element type. Magnitudes 3 and 4 give the sum 25, the factor 0.2
  // and the jet 0.6, 0.8.
  float sum = 0.0f;
  for (int32 i = 0; i < sizeA; ++i) sum = ert_fma(magnitudeA(i), magnitudeA(i), sum);
  const float factor =
      sum > 0.0f ? static_cast<float>(1.0 / std::sqrt(static_cast<double>(sum))) : 1.0f;
  for (int32 i = 0; i < sizeA; ++i) magnitudeA(i) *= factor;
}

// Reads the kernel images of a pyramid record, one per kernel.
template <class Image>
void readImages(esm_InStream& inA, ert_TmplArr<Image>& imagesA) {
  for (int32 i = 0; i < imagesA.size(); ++i) imagesA[i].read(inA);
}

template <class Image>
void writeImages(esm_OutStream& outA, const ert_TmplArr<Image>& imagesA) {
  for (int32 i = 0; i < imagesA.size(); ++i) {
    imagesA[i].write(outA);
    if (isAscii(outA)) outA.put('\n');
  }
}

// The fields of a pyramid cue image record: width, height, Gabor
// parameters, the class's own field (writeOwnA, which writes its own text
// label and line end), then the level images.
template <class Image, class WriteOwn>
esm_OutStream& writePyramidFields(esm_OutStream& outA, int32 widthA, int32 heightA,
                                  const egc_GaborParam& gaborParamA,
                                  const ert_TmplArr<Image>& imagesA, WriteOwn writeOwnA) {
  // Labels and line ends go into text records only; a binary record holds the bare values in the
  // same order, which the readers must follow.
  const bool ascii = isAscii(outA);
  if (ascii) outA.write("width =  ");
  outA.write(widthA);
  if (ascii) outA.put('\n');
  if (ascii) outA.write("height = ");
  outA.write(heightA);
  if (ascii) outA.put('\n');
  if (ascii) outA.write("gabor param = ");
  gaborParamA.write(outA);
  if (ascii) outA.put('\n');
  writeOwnA(ascii);
  if (ascii) outA.write("float image arr:\n");
  writeImages(outA, imagesA);
  return outA;
}

// The width, height and Gabor parameters writePyramidFields wrote.
void readPyramidHead(esm_InStream& inA, bool asciiA, int32& widthA, int32& heightA,
                     egc_GaborParam& gaborParamA) {
  if (asciiA) inA.read("width =");
  inA.read(widthA);
  if (asciiA) inA.read("height =");
  inA.read(heightA);
  if (asciiA) inA.read("gabor param =");
  gaborParamA.read(inA);
}

template <class Image>
void copyImages(ert_TmplArr<Image>& toA, const ert_TmplArr<Image>& fromA) {
  toA.size(fromA.size());
  for (int32 i = 0; i < fromA.size(); ++i) toA[i] = fromA[i];
}

}  // namespace

// ---------------------------------------------------------------- egc_APhPyrCueImg

egc_APhPyrCueImg::egc_APhPyrCueImg(const egc_APhPyrCueImg& imageA)
    : ert_RefCounter(), evc_CueImage(imageA) {
  *this = imageA;
}

ebs_Object& egc_APhPyrCueImg::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<egc_APhPyrCueImg>(objectA, cid(aphPyrCueImgIndex), true);
}

// The cast sends the assignment to the ebs_Object overload, which goes through ebs_convertible.
// Without it this operator would call itself without end.
evc_CueImage& egc_APhPyrCueImg::operator=(const evc_CueImage& imageA) {
  *this = static_cast<const ebs_Object&>(imageA);
  return *this;
}

egc_APhPyrCueImg& egc_APhPyrCueImg::operator=(const egc_APhPyrCueImg& imageA) {
  if (&imageA == this) return *this;
  widthE = imageA.widthE;
  heightE = imageA.heightE;
  workCueE = imageA.workCueE;
  kOffsetArrE = imageA.kOffsetArrE;
  maskE = imageA.maskE;
  copyImages(imageArrE, imageA.imageArrE);
  // Level counts and phase steps are rebuilt instead of copied, which needs the width, offsets and
  // images to be in place already.
  initLevels();
  return *this;
}

const ebs_ClassId& egc_APhPyrCueImg::classId() const { return cid(aphPyrCueImgIndex); }

esm_OutStream& egc_APhPyrCueImg::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, false);
  return writePyramidFields(outA, widthE, heightE, gaborParam(), imageArrE, [&](bool asciiA) {
    if (asciiA) outA.write("k offset arr:\n");
    kOffsetArrE.write(outA);
    if (asciiA) outA.put('\n');
  });
}

esm_InStream& egc_APhPyrCueImg::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<egc_APhPyrCueImg>(*this, [&]() -> esm_InStream& {
    static constexpr const char* signature =
        "esm_InStream& egc_APhPyrCueImg::read( esm_InStream& inA )";
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, false);
    const bool ascii = isAscii(inA);
    int32 width = 0;
    int32 height = 0;
    egc_GaborParam gaborParam;
    ets_Float2DVecArr kOffsetArr;
    readPyramidHead(inA, ascii, width, height, gaborParam);
    if (ascii) inA.read("k offset arr:");
    kOffsetArr.read(inA);
    ebs_checkCount(inA, gaborParam.kArrE.size(), minImageRecordBytes, signature);
    // The kernel images are read before the image changes: a record that
    // breaks off leaves the prepared levels and their images together.
    checkPyramidSize(width, height, gaborParam, "egc_APhPyrCueImg");
    if (ascii) inA.read("float image arr:");
    ert_TmplArr<eim_AbsPhaseImage> images;
    images.size(gaborParam.kArrE.size());
    readImages(inA, images);
    // init() checks the offset count against the kernel count before it changes a member, and
    // sizes imageArrE to the number of images read.
    init(width, height, gaborParam, kOffsetArr);
    for (int32 i = 0; i < images.size(); ++i) imageArrE[i] = images[i];
    // The image widths come from the record too; here they are checked against the full width and
    // against each other.
    initLevels();
    return inA;
  });
}

// The checks precede the first member write, so a refused call leaves the image as it was. After
// success the level data still belong to the earlier contents until the caller has filled
// imageArrE and called initLevels().
void egc_APhPyrCueImg::init(int32 widthA, int32 heightA, const egc_GaborParam& gaborParamA,
                            const ets_Float2DVecArr& kOffsetArrA) {
  checkPyramidSize(widthA, heightA, gaborParamA, "egc_APhPyrCueImg");
  const int32 n = gaborParamA.kArrE.size();
  if (kOffsetArrA.size() != n) {
    throw ert_Error(
        "void egc_APhPyrCueImg::init( int32 widthA, int32 heightA, const egc_GaborParam& "
        "gaborParamA ): %i k offsets for %i kernels",
        kOffsetArrA.size(), n);
  }
  widthE = widthA;
  heightE = heightA;
  workCueE.gaborParamE = gaborParamA;
  workCueE.size(n);
  imageArrE.size(n);
  // With width 64 the mask is 63, and -1 & 63 is 63, which wraps positions around the border.
  // Width 0 gives the mask -1, but cue() refuses such an image before using it.
  maskE = widthA - 1;
  kOffsetArrE = kOffsetArrA;
}

// Must run after the images have their final sizes. It converts the k offsets from radians per
// full-resolution pixel to integer phase units once, so that cue() can interpolate phases in
// modular integer arithmetic.
void egc_APhPyrCueImg::initLevels() {
  countLevels(imageArrE, widthE, levelCountArrE, "void egc_APhPyrCueImg::initLevels()");
  const int32 n = imageArrE.size();
  phaseXArrE.size(n);
  phaseYArrE.size(n);
  for (int32 i = 0; i < n; ++i) {
    phaseXArrE[i].valueE = static_cast<uint16>(egc_radiansToPhase(kOffsetArrE[i].x));
    phaseYArrE[i].valueE = static_cast<uint16>(egc_radiansToPhase(kOffsetArrE[i].y));
  }
}

const evc_Cue& egc_APhPyrCueImg::cue(float xA, float yA) const {
  checkQueryable(widthE, levelCountArrE.size(),
                 "const evc_Cue& egc_APhPyrCueImg::cue( float xA, float yA ) const");
  // Positions are rounded to whole pixels and wrapped, so a point past the right border reads from
  // the left one.
  const int32 xm = ert_roundSat<int32>(xA) & maskE;
  const int32 ym = ert_roundSat<int32>(yA) & maskE;
  ebs_AbsPhase* jet = workCueE.dataPtrE;
  int32 i = 0;
  for (int32 l = 0; l < levelCountArrE.size(); ++l) {
    // At level l one sample covers d pixels. For xm = 13 and l = 2, d is 4, xl is 3, tx is 1 and
    // fx is 0.25.
    const int32 d = 1 << l;
    const int32 levelMask = (widthE >> l) - 1;
    const int32 xl = xm >> l, yl = ym >> l;
    const int32 xl1 = (xl + 1) & levelMask, yl1 = (yl + 1) & levelMask;
    const uint32 tx = static_cast<uint32>(xm & (d - 1));
    const uint32 ty = static_cast<uint32>(ym & (d - 1));
    const float fx = static_cast<float>(tx) / static_cast<float>(d);
    const float fy = static_cast<float>(ty) / static_cast<float>(d);
    // i carries on across the levels, so it indexes both the image and the jet entry of a kernel.
    for (int32 c = 0; c < levelCountArrE[l]; ++c, ++i) {
      const eim_AbsPhaseImage& image = imageArrE[i];
      if (l == 0) {
        jet[i] = image.pixel(xm, ym);
        continue;
      }
      const ebs_AbsPhase& a00 = image.pixel(xl, yl);
      const ebs_AbsPhase& a10 = image.pixel(xl1, yl);
      const ebs_AbsPhase& a01 = image.pixel(xl, yl1);
      const ebs_AbsPhase& a11 = image.pixel(xl1, yl1);
      jet[i].absE = bilinear(a00.absE, a10.absE, a01.absE, a11.absE, fx, fy);
      // The carrier over the d pixels between two samples is taken out
      // before the difference is divided, and added back per pixel.
      const uint32 phX = phaseXArrE[i].valueE;
      const uint32 phY = phaseYArrE[i].valueE;
      // Phase is carried upward from the lower sample, by phY per pixel. ty = 0 gives up = d,
      // which lands on the upper sample, apart from the bits lost in diff >> l: d = 4 and diff = 7
      // end 3 units short.
      const uint32 up = static_cast<uint32>(d) - ty;
      auto column = [&](const ebs_AbsPhase& topA, const ebs_AbsPhase& bottomA) {
        const uint32 bottom = bottomA.phaseE.valueE;
        // The wrap picks the shorter way round the circle: without a carrier, top 10 and bottom
        // 65530 differ by 16, not by -65520. Taking the carrier out first matters because over d
        // pixels it can turn by more than half a circle, which the wrap would lose.
        const int32 diff =
            ert_wrapInt16(static_cast<int32>(topA.phaseE.valueE - (phY << l) - bottom));
        // With l = 1, phY = 100, bottom 10 and top 220, diff is 10; halfway up the result is 10 +
        // 5 + 100 = 115.
        return bottom + up * static_cast<uint32>(diff >> l) + up * phY;
      };
      const uint32 q0 = column(a00, a01);
      const uint32 q1 = column(a10, a11);
      // Horizontally the phase grows to the right from q0. Neither q0 nor q1 is cut to 16 bits
      // beforehand, since the wrap drops the higher bits.
      const int32 diff = ert_wrapInt16(static_cast<int32>(q1 - (phX << l) - q0));
      jet[i].phaseE.valueE = phaseBits(q0 + tx * static_cast<uint32>(diff >> l) + tx * phX);
    }
  }
  normalizeJet(workCueE.sizeE, [jet](int32 iA) -> float& { return jet[iA].absE; });
  return workCueE;
}

bool egc_APhPyrCueImg::isCueCompatible(const ebs_ClassId& classIdA) const {
  return classIdA.isKindOf(cid(aphCueIndex));
}

const ebs_ClassId& egc_APhPyrCueImg::cueArrClassId() const { return cid(aphHomCueArrIndex); }

evc_CueCollection& egc_APhPyrCueImg::extractCues(const ege_Cluster2D&, evc_CueCollection&) const {
  throw ert_NotImplementedError(
      "evc_CueCollection& egc_APhHomCueImg::extractCues( const ege_Cluster2D& clusterA, "
      "evc_CueCollection& outCueCollectionA ) const: function is not implemented");
}

// ---------------------------------------------------------------- egc_AbsPyrCueImg

egc_AbsPyrCueImg::egc_AbsPyrCueImg(const egc_AbsPyrCueImg& imageA)
    : ert_RefCounter(), evc_CueImage(imageA) {
  *this = imageA;
}

ebs_Object& egc_AbsPyrCueImg::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<egc_AbsPyrCueImg>(objectA, cid(absPyrCueImgIndex), true);
}

evc_CueImage& egc_AbsPyrCueImg::operator=(const evc_CueImage& imageA) {
  *this = static_cast<const ebs_Object&>(imageA);
  return *this;
}

egc_AbsPyrCueImg& egc_AbsPyrCueImg::operator=(const egc_AbsPyrCueImg& imageA) {
  if (&imageA == this) return *this;
  widthE = imageA.widthE;
  heightE = imageA.heightE;
  workCueE = imageA.workCueE;
  subPixelPrecisionE = imageA.subPixelPrecisionE;
  maskE = imageA.maskE;
  copyImages(imageArrE, imageA.imageArrE);
  // Needs the copied width and images, from which it counts the levels anew.
  initLevels();
  return *this;
}

const ebs_ClassId& egc_AbsPyrCueImg::classId() const { return cid(absPyrCueImgIndex); }

esm_OutStream& egc_AbsPyrCueImg::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, false);
  return writePyramidFields(outA, widthE, heightE, gaborParam(), imageArrE, [&](bool asciiA) {
    if (asciiA) outA.write("sub pixel precision = ");
    outA.write(subPixelPrecisionE);
    if (asciiA) outA.put('\n');
  });
}

esm_InStream& egc_AbsPyrCueImg::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<egc_AbsPyrCueImg>(*this, [&]() -> esm_InStream& {
    static constexpr const char* signature =
        "esm_InStream& egc_AbsPyrCueImg::read( esm_InStream& inA )";
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, false);
    const bool ascii = isAscii(inA);
    int32 width = 0;
    int32 height = 0;
    bool subPixelPrecision = false;
    egc_GaborParam gaborParam;
    readPyramidHead(inA, ascii, width, height, gaborParam);
    if (ascii) inA.read("sub pixel precision =");
    inA.read(subPixelPrecision);
    ebs_checkCount(inA, gaborParam.kArrE.size(), minImageRecordBytes, signature);
    // The kernel images are read before the image changes: a record that
    // breaks off leaves the prepared levels and their images together.
    checkPyramidSize(width, height, gaborParam, "egc_AbsPyrCueImg");
    if (ascii) inA.read("float image arr:");
    ert_TmplArr<eim_FloatImage> images;
    images.size(gaborParam.kArrE.size());
    readImages(inA, images);
    init(width, height, gaborParam);
    // init() leaves this flag alone, so it is set separately.
    subPixelPrecisionE = subPixelPrecision;
    for (int32 i = 0; i < images.size(); ++i) imageArrE[i] = images[i];
    initLevels();
    return inA;
  });
}

// As in the phase image, the checks come before the writes, and initLevels() must follow once the
// images are filled.
void egc_AbsPyrCueImg::init(int32 widthA, int32 heightA, const egc_GaborParam& gaborParamA) {
  checkPyramidSize(widthA, heightA, gaborParamA, "egc_AbsPyrCueImg");
  const int32 n = gaborParamA.kArrE.size();
  widthE = widthA;
  heightE = heightA;
  workCueE.gaborParamE = gaborParamA;
  workCueE.size(n);
  imageArrE.size(n);
  maskE = widthA - 1;
}

void egc_AbsPyrCueImg::initLevels() {
  countLevels(imageArrE, widthE, levelCountArrE, "void egc_AbsPyrCueImg::initLevels()");
}

const evc_Cue& egc_AbsPyrCueImg::cue(float xA, float yA) const {
  checkQueryable(widthE, levelCountArrE.size(),
                 "const evc_Cue& egc_AbsPyrCueImg::cue( float xA, float yA ) const");
  // The flag selects between positions rounded to whole pixels and positions rounded to 1/256
  // pixel; both ways fill workCueE, which is then normalised.
  if (subPixelPrecisionE) {
    subPixelJet(xA, yA);
  } else {
    integerJet(ert_roundSat<int32>(xA) & maskE, ert_roundSat<int32>(yA) & maskE);
  }
  float* jet = workCueE.dataPtrE;
  normalizeJet(workCueE.sizeE, [jet](int32 iA) -> float& { return jet[iA]; });
  return workCueE;
}

// Expects both coordinates already wrapped to 0 .. widthE - 1.
void egc_AbsPyrCueImg::integerJet(int32 xmA, int32 ymA) const {
  const int32 coarse = levelCountArrE.size() - 1;
  // With widthE = 64 and coarse = 2 the last cell is 15, which begins at pixel 60. Up to pixel 59
  // the next sample exists at each level, for example sample 30 of 0 .. 31 at level 1. A coarsest
  // image one sample wide makes lastCell 0, so no position is interior and the wrap leads back to
  // the same sample.
  const int32 lastCell = (widthE >> coarse) - 1;
  // Away from the last cell of the coarsest level no sample lies past the
  // border, so the finer levels need no wrap.
  const bool interior = (xmA >> coarse) != lastCell && (ymA >> coarse) != lastCell;
  float* jet = workCueE.dataPtrE;
  int32 i = 0;
  for (int32 l = 0; l <= coarse; ++l) {
    const int32 d = 1 << l;
    const int32 levelMask = (widthE >> l) - 1;
    const int32 xl = xmA >> l, yl = ymA >> l;
    const int32 xl1 = interior ? xl + 1 : (xl + 1) & levelMask;
    const int32 yl1 = interior ? yl + 1 : (yl + 1) & levelMask;
    const float fx = static_cast<float>(xmA & (d - 1)) / static_cast<float>(d);
    const float fy = static_cast<float>(ymA & (d - 1)) / static_cast<float>(d);
    const bool oddX = (xmA & 1) != 0, oddY = (ymA & 1) != 0;
    for (int32 c = 0; c < levelCountArrE[l]; ++c, ++i) {
      const eim_FloatImage& image = imageArrE[i];
      if (l == 0) {
        jet[i] = image.pixel(xmA, ymA);
      } else if (l == 1 && interior) {
        // At level 1 the fractions are 0 or 0.5, so the bilinear weights reduce to the mean of
        // one, two or four samples. For xmA = 5 and ymA = 4 it is the mean of samples (2, 2) and
        // (3, 2). In the border cells the general branch below does this with wrapped neighbours.
        const float a = image.pixel(xl, yl);
        if (!oddX && !oddY) {
          jet[i] = a;
        } else if (oddX && !oddY) {
          jet[i] = 0.5f * (a + image.pixel(xl1, yl));
        } else if (!oddX) {
          jet[i] = 0.5f * (a + image.pixel(xl, yl1));
        } else {
          jet[i] =
              0.25f * (a + image.pixel(xl1, yl) + image.pixel(xl, yl1) + image.pixel(xl1, yl1));
        }
      } else {
        jet[i] = bilinear(image.pixel(xl, yl), image.pixel(xl1, yl), image.pixel(xl, yl1),
                          image.pixel(xl1, yl1), fx, fy);
      }
    }
  }
}

void egc_AbsPyrCueImg::subPixelJet(float xA, float yA) const {
  // Positions are held in whole 1/256 pixels: x = 10.5 becomes 2688. The wrap mask spans widthE *
  // 256 units and is computed in int64, because the product leaves int32 from a width of 2^23 on.
  const int64 subMask = static_cast<int64>(widthE) * 256 - 1;
  const int64 xs = ert_roundSat<int64>(static_cast<double>(xA) * 256.0) & subMask;
  const int64 ys = ert_roundSat<int64>(static_cast<double>(yA) * 256.0) & subMask;
  const int32 coarse = levelCountArrE.size() - 1;
  const int64 lastCell = (widthE >> coarse) - 1;
  // The extra shift by 8 drops the fraction, so this is the border test of integerJet in finer
  // units.
  const bool interior = (xs >> (coarse + 8)) != lastCell && (ys >> (coarse + 8)) != lastCell;
  float* jet = workCueE.dataPtrE;
  int32 i = 0;
  for (int32 l = 0; l <= coarse; ++l) {
    // At level 1 the shift is 9: 2688 >> 9 is cell 5, and the remainder 128 of 512 gives fx =
    // 0.25, that is 10.5 / 2 = 5.25.
    const int32 shift = l + 8;
    const int64 cell = (static_cast<int64>(1) << shift) - 1;
    const int32 levelMask = (widthE >> l) - 1;
    const int32 xl = static_cast<int32>(xs >> shift), yl = static_cast<int32>(ys >> shift);
    const int32 xl1 = interior ? xl + 1 : (xl + 1) & levelMask;
    const int32 yl1 = interior ? yl + 1 : (yl + 1) & levelMask;
    const float scale = static_cast<float>(static_cast<int64>(1) << shift);
    const float fx = static_cast<float>(xs & cell) / scale;
    const float fy = static_cast<float>(ys & cell) / scale;
    for (int32 c = 0; c < levelCountArrE[l]; ++c, ++i) {
      const eim_FloatImage& image = imageArrE[i];
      // Level 0 is interpolated as well, since a position can fall between full-resolution pixels.
      jet[i] = bilinear(image.pixel(xl, yl), image.pixel(xl1, yl), image.pixel(xl, yl1),
                        image.pixel(xl1, yl1), fx, fy);
    }
  }
}

bool egc_AbsPyrCueImg::isCueCompatible(const ebs_ClassId& classIdA) const {
  return classIdA.isKindOf(cid(absCueIndex));
}

const ebs_ClassId& egc_AbsPyrCueImg::cueArrClassId() const { return cid(absHomCueArrIndex); }

evc_CueCollection& egc_AbsPyrCueImg::extractCues(const ege_Cluster2D& clusterA,
                                                 evc_CueCollection& outCueCollectionA) const {
  if (!outCueCollectionA.isKindOf(cid(absHomCueArrIndex))) {
    throw ert_Error(
        "evc_CueCollection& extractCues( const ege_Cluster2D& clusterA, evc_CueCollection& "
        "outCueCollectionA ) const: cannot store cues in '%s'",
        outCueCollectionA.classId().name);
  }
  egc_AbsHomCueArr& out = dynamic_cast<egc_AbsHomCueArr&>(outCueCollectionA);
  out.init(clusterA.size(), gaborParam());
  for (int32 j = 0; j < clusterA.size(); ++j) {
    // cue() refills the same work jet on each pass, so a result is handed on before the next
    // position is computed.
    out.cue(j, dynamic_cast<const egc_AbsCue&>(cue(clusterA[j])));
  }
  return outCueCollectionA;
}

// ---------------------------------------------------------------- egc_APhPyrTrf

ebs_Object& egc_APhPyrTrf::operator=(const ebs_Object& objectA) {
  // Only the Gabor parameters are taken over, through the setter; this operator does not copy the
  // source's kernel offsets or frequency image.
  gaborParam(ebs_convertible<egc_APhPyrTrf>(objectA, cid(aphPyrTrfIndex), true).gaborParamE);
  return *this;
}

evc_Trafo& egc_APhPyrTrf::operator=(const evc_Trafo& trafoA) {
  *this = static_cast<const ebs_Object&>(trafoA);
  return *this;
}

const ebs_ClassId& egc_APhPyrTrf::classId() const { return cid(aphPyrTrfIndex); }
const ebs_ClassId& egc_APhPyrTrf::cueImageClassId() const { return cid(aphPyrCueImgIndex); }

void egc_APhPyrTrf::transform(const eim_Image& imageA, evc_CueImage& outCueImageA) const {
  checkArguments(imageA, outCueImageA,
                 "evc_CueImage& egc_APhPyrTrf::transform( const eim_Image& imageA, evc_CueImage& "
                 "outCueImageA ) const");
  egc_APhPyrCueImg& out = dynamic_cast<egc_APhPyrCueImg&>(outCueImageA);
  // When prepare() returns false, the offsets kept from an earlier call are used again. This step
  // has to come before init(), which demands one offset per kernel.
  if (prepare(imageA)) {
    const int32 n = frqTrafoE.kernelCount();
    kOffsetArrE.size(n);
    for (int32 i = 0; i < n; ++i) kOffsetArrE[i] = frqTrafoE.kernel(i).kOffsetE;
  }
  out.init(imageA.width(), imageA.height(), gaborParamE, kOffsetArrE);
  for (int32 i = 0; i < out.imageArrE.size(); ++i) {
    frqTrafoE.response(i, frqImageE, out.imageArrE[i]);
    phaseCorrection(out.imageArrE[i], kOffsetArrE[i], imageA.width());
  }
  // The level counts depend on the widths of the filled images, so this comes last.
  out.initLevels();
}

void egc_APhPyrTrf::phaseCorrection(eim_AbsPhaseImage& imageA, const ets_Float2DVec& kOffsetA,
                                    int32 widthA) {
  const int32 w = imageA.width();
  if (w == 0) {
    // Thrown ahead of the division by w below, even for a zero offset.
    throw ert_RangeError(
        "egc_APhPyrTrf::phaseCorrection( eim_AbsPhaseImage&, const ets_Float2DVec&, int32 ): "
        "width of subsampled image is zero");
  }
  if (kOffsetA.x == 0.0f && kOffsetA.y == 0.0f) return;
  // f is the spacing of the samples in full-resolution pixels, 4 for widths 64 and 16, so step is
  // the phase advance from one column to the next.
  const float f = static_cast<float>(widthA / w);
  const uint32 step = static_cast<uint32>(egc_radiansToPhase(f * kOffsetA.x));
  for (int32 r = 0; r < imageA.height(); ++r) {
    // Phase grows upward, hence w - r, where w stands for the height of the square image. Each
    // row's start is computed afresh, so rounding does not build up from row to row.
    uint32 phase = static_cast<uint32>(ert_wrapInt16(
        egc_radiansToPhase(static_cast<double>(f * kOffsetA.y) * static_cast<double>(w - r))));
    ebs_AbsPhase* row = &imageA.pixel(0, r);
    for (int32 c = 0; c < w; ++c) {
      row[c].phaseE.valueE = phaseBits(row[c].phaseE.valueE + phase);
      phase += step;
    }
  }
}

// ---------------------------------------------------------------- egc_AbsPyrTrf

ebs_Object& egc_AbsPyrTrf::operator=(const ebs_Object& objectA) {
  const egc_AbsPyrTrf& source = ebs_convertible<egc_AbsPyrTrf>(objectA, cid(absPyrTrfIndex), true);
  gaborParam(source.gaborParamE);
  subPixelPrecisionE = source.subPixelPrecisionE;
  return *this;
}

evc_Trafo& egc_AbsPyrTrf::operator=(const evc_Trafo& trafoA) {
  *this = static_cast<const ebs_Object&>(trafoA);
  return *this;
}

const ebs_ClassId& egc_AbsPyrTrf::classId() const { return cid(absPyrTrfIndex); }
const ebs_ClassId& egc_AbsPyrTrf::cueImageClassId() const { return cid(absPyrCueImgIndex); }

esm_OutStream& egc_AbsPyrTrf::write(esm_OutStream& outA) const {
  egc_FrqTrfBase::write(outA);
  if (!isAscii(outA)) return outA.write(subPixelPrecisionE);
  outA.write("sub pixel precision = ");
  outA.write(subPixelPrecisionE);
  outA.put('\n');
  return outA;
}

esm_InStream& egc_AbsPyrTrf::read(esm_InStream& inA) {
  return ebs_readKeepingCloneOnFailure(*this, [&]() -> esm_InStream& {
    egc_FrqTrfBase::read(inA);
    if (isAscii(inA)) inA.read("sub pixel precision =");
    return inA.read(subPixelPrecisionE);
  });
}

bool egc_AbsPyrTrf::isSameTrafo(const evc_Trafo& trafoA) const {
  // The base comparison runs first, so the cast is tried only on a transform it has accepted. The
  // flag counts because cue() interpolates differently for it.
  return egc_FrqTrfBase::isSameTrafo(trafoA) &&
         dynamic_cast<const egc_AbsPyrTrf&>(trafoA).subPixelPrecisionE == subPixelPrecisionE;
}

void egc_AbsPyrTrf::transform(const eim_Image& imageA, evc_CueImage& outCueImageA) const {
  checkArguments(imageA, outCueImageA,
                 "evc_CueImage& egc_AbsPyrTrf::transform( const eim_Image& imageA, evc_CueImage& "
                 "outCueImageA ) const");
  egc_AbsPyrCueImg& out = dynamic_cast<egc_AbsPyrCueImg&>(outCueImageA);
  out.init(imageA.width(), imageA.height(), gaborParamE);
  // The flag travels with the cue image because cue() makes the choice there, after the transform
  // is done.
  out.subPixelPrecisionE = subPixelPrecisionE;
  prepare(imageA);
  for (int32 i = 0; i < out.imageArrE.size(); ++i) {
    frqTrafoE.response(i, frqImageE, out.imageArrE[i]);
  }
  out.initLevels();
}
