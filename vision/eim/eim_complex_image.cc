/*
 * Fills, compares, combines, copies and stores images of cartesian and polar complex pixels, and
 * opens imports of complex values. Sources of varying pixel type go through eim_visitPixels, which
 * hands a concretely typed image to a generic lambda. There the overloads complexOf and absPhaseOf
 * bring a source pixel into the target's form, so one loop body serves the four source types. When
 * the visit reports an unknown type, the caller throws. Arithmetic with another image demands
 * equal sizes beforehand, while assignment from another image resizes the target to the source.
 */
#include "vision/eim/eim_complex_image.h"

#include <cmath>
#include <cstdio>

#include "vision/eim/eim_library.h"
#include "vision/eim/eim_pixel_visit.h"
#include "vision/ert/ert_numerics.h"
#include "vision/ert/ert_warning.h"

namespace {

// Both classes write this number and pass it to their version check on reading, so changing it
// affects the records of both.
constexpr int32 recordVersion = 100;

// The ids are found by position, so these indices must stay in step with the order of
// eim_classIdArr.
const ebs_ClassId& complexImageCid() { return eim_classIdArr[8]; }
const ebs_ClassId& absPhaseImageCid() { return eim_classIdArr[1]; }

// A source pixel in cartesian form.
ebs_Complex complexOf(uint8 valueA) { return ebs_Complex(valueA, 0); }
ebs_Complex complexOf(float valueA) { return ebs_Complex(valueA, 0); }
// The identity overload lets the generic loops call complexOf without asking whether the source
// already has the target form.
ebs_Complex complexOf(const ebs_Complex& valueA) { return valueA; }
ebs_Complex complexOf(const ebs_AbsPhase& valueA) { return ebs_Complex(valueA); }

// A source pixel in polar form; a real value keeps its magnitude only.
ebs_AbsPhase absPhaseOf(uint8 valueA) { return ebs_AbsPhase(valueA, ebs_Phase()); }
// The sign is dropped, not turned into half a turn of phase: -3 becomes amplitude 3 at phase 0.
ebs_AbsPhase absPhaseOf(float valueA) { return ebs_AbsPhase(std::fabs(valueA), ebs_Phase()); }
ebs_AbsPhase absPhaseOf(const ebs_Complex& valueA) {
  return ebs_AbsPhase(valueA.abs(), valueA.phase());
}
ebs_AbsPhase absPhaseOf(const ebs_AbsPhase& valueA) { return valueA; }

// (a, b) * (c, d), each part one fused step with the other product rounded
// first.
ebs_Complex product(const ebs_Complex& pA, const ebs_Complex& qA) {
  // For (1, 2) * (3, 4) the real part is 1 * 3 - 8 = -5 and the imaginary part 1 * 4 + 6 = 10.
  // Which product is rounded first can decide the last bit, so exchanging the terms or the
  // arguments may change results slightly.
  return ebs_Complex(ert_fma(pA.realE, qA.realE, -(pA.imagE * qA.imagE)),
                     ert_fma(pA.realE, qA.imagE, pA.imagE * qA.realE));
}

// |a - b| <= max(|a|, |b|) * 0.0001, formed in float and compared in double.
bool nearlyEqual(float aA, float bA) {
  constexpr double tolerance = 0.0001f;
  // The larger magnitude sets the limit, which makes the test symmetric. 10000 and 10001 pass,
  // with a gap of 1 against about 1.0001. There is no absolute slack: 0 equals 0, but 0 and 1e-10
  // differ. A NaN on either side makes the comparison false.
  return static_cast<double>(std::fabs(aA - bA)) <=
         static_cast<double>(std::max(std::fabs(aA), std::fabs(bA))) * tolerance;
}

template <class Image>
void checkSize(const Image& imageA, const eim_Image& sourceA, const char* signatureA) {
  // The callers walk both pixel arrays with one flat index bounded by the target's sizeE, so equal
  // dimensions keep the source reads in range. Comparing counts would not do: 4 x 6 and 6 x 4 have
  // the same count but different rows.
  if (sourceA.width() != imageA.widthE || sourceA.height() != imageA.heightE) {
    throw ert_RangeError("%s: sizes do not fit", signatureA);
  }
}

// The converting section copy of both classes: missing the image throws or
// warns (warnA).
template <class Image, class Convert>
void pasteConverted(Image& imageA, int32 xA, int32 yA, const eim_Image& sourceA,
                    const ets_IntRect& sectionA, const char* signatureA, bool warnA,
                    Convert convertA) {
  // A false result ends the call before the source's type is looked at, so in that case an unknown
  // type is not reported.
  if (!imageA.pasteOpens(xA, yA, sourceA, sectionA, signatureA, warnA)) return;
  const bool known =
      eim_visitPixels<eim_BYTE_IMAGE, eim_FLOAT_IMAGE, eim_COMPLEX_IMAGE, eim_ABS_PHASE_IMAGE>(
          sourceA, [&](const auto& source) {
            // The lambda converts a source pixel at the moment it is asked for, so no converted
            // copy of the source has to be built here.
            imageA.pasteSection(xA, yA, source.widthE, source.heightE, sectionA,
                                [&](int32 x, int32 y) { return convertA(source.pixel(x, y)); });
          });
  if (!known) throw ert_Error("%s: source image type unknown", signatureA);
}

}  // namespace

// ---------------------------------------------------------------- eim_ComplexImage

eim_ComplexImage::eim_ComplexImage(const eim_ComplexImage& imageA)
    : ert_RefCounter(), eim_PixelImage<ebs_Complex>(imageA) {
  // The initialiser list default-constructs ert_RefCounter instead of copying it, so nothing of
  // the source's counter is carried over.
  copyPixels(imageA, "eim_ComplexImage");
}

// This overload is chosen when both sides are statically eim_ComplexImage and needs no conversion.
// An assignment through an eim_Image reference takes the virtual overload below.
eim_ComplexImage& eim_ComplexImage::operator=(const eim_ComplexImage& imageA) {
  copyPixels(imageA, "eim_ComplexImage");
  return *this;
}

const ebs_ClassId& eim_ComplexImage::classId() const { return complexImageCid(); }

eim_Image& eim_ComplexImage::operator=(const eim_Image& imageA) {
  if (&imageA == this) return *this;
  const bool known =
      eim_visitPixels<eim_BYTE_IMAGE, eim_FLOAT_IMAGE, eim_COMPLEX_IMAGE, eim_ABS_PHASE_IMAGE>(
          imageA, [&](const auto& source) {
            // The size must be set first, because the loop below is bounded by this image's own
            // sizeE and writes into its array.
            size(source.widthE, source.heightE);
            for (int32 i = 0; i < sizeE; ++i) arrPtrE[i] = complexOf(source.arrPtrE[i]);
          });
  if (!known) {
    throw ert_Error(
        "eim_Image& eim_ComplexImage::operator=( const eim_Image& imageA ): attempt to copy an "
        "unknown type");
  }
  return *this;
}

bool eim_ComplexImage::operator==(const eim_Image& imageA) const {
  if (!eim_Image::operator==(imageA)) return false;
  // Nothing is converted for a comparison: an amplitude-phase image that stands for the same
  // values yields null here and counts as unequal.
  const auto* image = dynamic_cast<const eim_ComplexImage*>(&imageA);
  if (image == nullptr || image->widthE != widthE || image->heightE != heightE) return false;
  for (int32 i = 0; i < sizeE; ++i) {
    const ebs_Complex &a = arrPtrE[i], &b = image->arrPtrE[i];
    // The parts are judged separately, not by the distance of the two values. (1000, 0) and (1000,
    // 0.01) therefore differ, although the gap is tiny against the magnitude.
    if (!nearlyEqual(a.realE, b.realE) || !nearlyEqual(a.imagE, b.imagE)) return false;
  }
  return true;
}

namespace {

// Applies opA( pixel, source pixel ) in the source's own pixel type.
template <class Op>
void combine(eim_ComplexImage& imageA, const eim_Image& sourceA, const char* operatorA,
             const char* verbA, Op opA) {
  // With a two-character operator the text takes 66 characters, so it fits. snprintf would cut a
  // longer one instead of overrunning the buffer.
  char signature[96];
  snprintf(signature, sizeof(signature),
           "eim_Image& eim_ComplexImage::operator%s( const eim_Image& imageA )", operatorA);
  checkSize(imageA, sourceA, signature);
  const bool known =
      eim_visitPixels<eim_BYTE_IMAGE, eim_FLOAT_IMAGE, eim_COMPLEX_IMAGE, eim_ABS_PHASE_IMAGE>(
          sourceA, [&](const auto& source) {
            // opA gets the target pixel by reference and changes it in place. The source may be
            // the target itself, so an operation must not rely on v staying unchanged once it has
            // written to p.
            for (int32 i = 0; i < imageA.sizeE; ++i) opA(imageA.arrPtrE[i], source.arrPtrE[i]);
          });
  if (!known) throw ert_Error("%s: attempt to %s an unknown type", signature, verbA);
}

}  // namespace

eim_Image& eim_ComplexImage::operator+=(const eim_Image& imageA) {
  combine(*this, imageA, "+=", "add", [](ebs_Complex& p, const auto& v) {
    const ebs_Complex q = complexOf(v);
    p.realE += q.realE;
    p.imagE += q.imagE;
  });
  return *this;
}

eim_Image& eim_ComplexImage::operator-=(const eim_Image& imageA) {
  combine(*this, imageA, "-=", "subtract", [](ebs_Complex& p, const auto& v) {
    const ebs_Complex q = complexOf(v);
    p.realE -= q.realE;
    p.imagE -= q.imagE;
  });
  return *this;
}

eim_Image& eim_ComplexImage::operator*=(const eim_Image& imageA) {
  combine(*this, imageA, "*=", "multiply with", [](ebs_Complex& p, const auto& v) {
    // A float scales both parts by plain products.
    if constexpr (std::is_same<std::decay_t<decltype(v)>, float>::value) {
      // Going through product with (v, 0) would add a term of the other part times 0, which turns
      // an infinite part into NaN. A byte factor does take the general branch.
      p.realE *= v;
      p.imagE *= v;
    } else {
      // product returns by value, so both new parts come from the old p, even when an image is
      // multiplied by itself.
      p = product(p, complexOf(v));
    }
  });
  return *this;
}

eim_ComplexImage& eim_ComplexImage::operator+=(const ebs_Complex& valueA) {
  for (int32 i = 0; i < sizeE; ++i) {
    arrPtrE[i].realE += valueA.realE;
    arrPtrE[i].imagE += valueA.imagE;
  }
  return *this;
}

void eim_ComplexImage::copy(const eim_Image& imageA, const ets_IntRect& sectionA) {
  const char* const signature =
      "void eim_ComplexImage::copy( const eim_Image&, const ets_IntRect& )";
  copyWholeSection(imageA, sectionA, signature);
}

void eim_ComplexImage::copy(int32 xA, int32 yA, const eim_Image& imageA,
                            const ets_IntRect& sectionA) {
  // The false makes a section that misses the image throw; the amplitude-phase class passes true
  // at the same place.
  pasteConverted(*this, xA, yA, imageA, sectionA,
                 "void eim_ComplexImage::copy( int32 xA, int32, const eim_Image&, const "
                 "ets_IntRect& )",
                 false, [](const auto& p) { return complexOf(p); });
}

// Object part, version and pixels must keep the order in which read takes them back.
esm_OutStream& eim_ComplexImage::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  eim_writeRecordVersion(outA, recordVersion);
  writePixels(outA, ", ", false);
  return outA;
}

esm_InStream& eim_ComplexImage::read(esm_InStream& inA) {
  // The steps inside the lambda overwrite this object as they go, which is why they run under the
  // wrapper and not directly.
  return ebs_readKeepingOnFailure<eim_ComplexImage>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    eim_readRecordVersion(inA, recordVersion, classId());
    readPixels(inA, ",", "eim_ComplexImage");
    return inA;
  });
}

// ---------------------------------------------------------------- eim_AbsPhaseImage

eim_AbsPhaseImage::eim_AbsPhaseImage(const eim_AbsPhaseImage& imageA)
    : ert_RefCounter(), eim_PixelImage<ebs_AbsPhase>(imageA) {
  copyPixels(imageA, "eim_AbsPhaseImage");
}

eim_AbsPhaseImage& eim_AbsPhaseImage::operator=(const eim_AbsPhaseImage& imageA) {
  copyPixels(imageA, "eim_AbsPhaseImage");
  return *this;
}

const ebs_ClassId& eim_AbsPhaseImage::classId() const { return absPhaseImageCid(); }

eim_Image& eim_AbsPhaseImage::operator=(const eim_Image& imageA) {
  if (&imageA == this) return *this;
  const bool known =
      eim_visitPixels<eim_BYTE_IMAGE, eim_FLOAT_IMAGE, eim_COMPLEX_IMAGE, eim_ABS_PHASE_IMAGE>(
          imageA, [&](const auto& source) {
            size(source.widthE, source.heightE);
            // A complex pixel passes through abs() and phase() here. The phase is then held in 16
            // bits, so converting back to cartesian form need not return the exact input.
            for (int32 i = 0; i < sizeE; ++i) arrPtrE[i] = absPhaseOf(source.arrPtrE[i]);
          });
  if (!known) {
    throw ert_Error(
        "eim_Image& eim_AbsPhaseImage::operator=( const eim_Image& imageA ): attempt to copy an "
        "unknown type");
  }
  return *this;
}

bool eim_AbsPhaseImage::operator==(const eim_Image& imageA) const {
  if (!eim_Image::operator==(imageA)) return false;
  const auto* image = dynamic_cast<const eim_AbsPhaseImage*>(&imageA);
  if (image == nullptr || image->widthE != widthE || image->heightE != heightE) return false;
  for (int32 i = 0; i < sizeE; ++i) {
    const ebs_AbsPhase &a = arrPtrE[i], &b = image->arrPtrE[i];
    // Adding 9 and cutting to 16 bits maps gaps of -9 to 9 onto 0 to 18, across the wrap as well.
    // With phases 3 and 65530 the sum is -65518, which becomes 18 and passes; phase 4 instead of 3
    // gives 19 and fails.
    const uint16 phaseGap = static_cast<uint16>(a.phaseE.valueE - b.phaseE.valueE + 9);
    // The phase counts even at amplitude 0, so two zero pixels with phases further apart than 9
    // units are unequal.
    if (!nearlyEqual(a.absE, b.absE) || phaseGap > 18) return false;
  }
  return true;
}

eim_Image& eim_AbsPhaseImage::operator*=(const eim_Image& imageA) {
  const char* const signature =
      "eim_Image& eim_AbsPhaseImage::operator*=( const eim_Image& imageA )";
  checkSize(*this, imageA, signature);
  const bool known =
      eim_visitPixels<eim_BYTE_IMAGE, eim_FLOAT_IMAGE, eim_COMPLEX_IMAGE, eim_ABS_PHASE_IMAGE>(
          imageA, [&](const auto& source) {
            for (int32 i = 0; i < sizeE; ++i) {
              const ebs_AbsPhase q = absPhaseOf(source.arrPtrE[i]);
              arrPtrE[i].absE *= q.absE;
              // The cut to 16 bits is the wrap at a full turn: 40000 + 40000 = 80000 becomes
              // 14464.
              arrPtrE[i].phaseE.valueE =
                  static_cast<uint16>(arrPtrE[i].phaseE.valueE + q.phaseE.valueE);
            }
          });
  if (!known) throw ert_Error("%s: attempt to multiply with an unknown type", signature);
  return *this;
}

void eim_AbsPhaseImage::copy(const eim_Image& imageA, const ets_IntRect& sectionA) {
  const char* const signature = "copy( const eim_Image&, const ets_IntRect& )";
  copyWholeSection(imageA, sectionA, signature);
}

void eim_AbsPhaseImage::copy(int32 xA, int32 yA, const eim_Image& imageA,
                             const ets_IntRect& sectionA) {
  pasteConverted(*this, xA, yA, imageA, sectionA,
                 "eim_AbsPhaseImage::copy( int32 xA, int32, const eim_Image&, const "
                 "ets_IntRect& )",
                 true, [](const auto& p) { return absPhaseOf(p); });
}

esm_OutStream& eim_AbsPhaseImage::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  eim_writeRecordVersion(outA, recordVersion);
  writePixels(outA, ", ", false);
  return outA;
}

esm_InStream& eim_AbsPhaseImage::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<eim_AbsPhaseImage>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    eim_readRecordVersion(inA, recordVersion, classId());
    readPixels(inA, ",", "eim_AbsPhaseImage");
    return inA;
  });
}

// ---------------------------------------------------------------- import sources

eim_ComplexSource eim_complexImportSource(eim_Image& targetA, const eim_Image& imageA,
                                          ebs_CmplConvType typeA, const char* signatureA) {
  eim_ComplexSource source;
  if (imageA.type() == eim_COMPLEX_IMAGE) {
    source.complex = dynamic_cast<const eim_ComplexImage*>(&imageA);
  }
  if (imageA.type() == eim_ABS_PHASE_IMAGE) {
    source.absPhase = dynamic_cast<const eim_AbsPhaseImage*>(&imageA);
  }
  if (source.complex == nullptr && source.absPhase == nullptr) {
    throw ert_Error("%s: only complex valued images allowed", signatureA);
  }
  targetA.size(imageA.width(), imageA.height());
  // The range test relies on the order of the enumerators: a further conversion type must lie
  // between ebs_CMPL_REAL and ebs_CMPL_ABS to be let through.
  if (typeA < ebs_CMPL_REAL || typeA > ebs_CMPL_ABS) {
    throw ert_Error("%s: wrong conversion type", signatureA);
  }
  // The pointer handed back refers to imageA itself, so the result may be used no longer than that
  // image lives.
  return source;
}
