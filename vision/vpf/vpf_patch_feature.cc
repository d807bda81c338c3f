#include "vision/vpf/vpf_patch_feature.h"

#include <cmath>

#include "vision/ert/ert_error.h"
#include "vision/ert/ert_numerics.h"
#include "vision/vbf/vbf_feature.h"
#include "vision/vfr/vfr_image_norm.h"
#include "vision/vpf/vpf_library.h"

namespace {

constexpr int32 logisticIndex = 3;
constexpr int32 pixelIndex = 7;
constexpr int32 ndpIndex = 8;
constexpr int32 fourierIndex = 10;
constexpr int32 glpIndex = 11;
constexpr int32 recordVersion = 100;
// Largest patch a record may describe, in pixels: far beyond any detector
// window, small enough that the work images of an evaluation stay small.
constexpr int64 maxPatchPixels = 1 << 20;

const ebs_ClassId& cid(int32 indexA) { return vpf_classIdArr[indexA]; }

int64 checkedPixels(int32 widthA, int32 heightA, const char* signatureA) {
  const int64 pixels = static_cast<int64>(widthA) * heightA;
  if (widthA < 0 || heightA < 0 || pixels > maxPatchPixels) {
    throw ert_Error("%s:\npatch size %i x %i out of range", signatureA, widthA, heightA);
  }
  return pixels;
}

void checkSize(int32 sizeA, int64 expectedA, const char* whatA, const char* signatureA) {
  if (sizeA != expectedA) {
    throw ert_Error("%s:\n%s holds %i entries, %lli expected", signatureA, whatA, sizeA,
                    static_cast<long long>(expectedA));
  }
}

void checkTable(int32 tblSizeA, int64 elementsA, const char* whatA, const char* signatureA) {
  if (tblSizeA < 0 || (elementsA > 0 && tblSizeA == 0)) {
    throw ert_Error("%s:\n%s %i for %lli elements", signatureA, whatA, tblSizeA,
                    static_cast<long long>(elementsA));
  }
}

// (1 - e^-x) / (1 + e^-x) = tanh(x / 2), in the form that does not overflow
// for either sign.
double halfTanh(double xA) {
  if (xA > 0) {
    const double e = std::exp(-xA);
    return (1.0 - e) / (e + 1.0);
  }
  const double e = std::exp(xA);
  return (e - 1.0) / (e + 1.0);
}

}  // namespace

// ---------------------------------------------------------------- vpf_patchSpectrum

void vpf_patchSpectrum(const uint8* patchA, int32 widthA, int32 heightA, egc_FFT2D& fftA,
                       eim_FloatImage& workA, eim_FloatImage& spectrumA) {
  workA.size(widthA, heightA);
  float* work = workA.pixels();
  const int64 n = static_cast<int64>(widthA) * heightA;
  for (int64 i = 0; i < n; ++i) work[i] = static_cast<float>(patchA[i]);
  vfr_softCircleToMean(workA);
  vfr_normalizeMeanDeviation(workA);
  fftA.width(widthA);
  fftA.forwardTrafo(workA, spectrumA);
  // Only the first half of the rows: the magnitudes of a real image are
  // point-symmetric about the centre.
  spectrumA.sizePolicy(false);
  spectrumA.size(widthA, heightA / 2);
}

// ---------------------------------------------------------------- vpf_PixelFeature

vpf_Feature& vpf_PixelFeature::operator=(const vpf_Feature& featureA) {
  *this = static_cast<const ebs_Object&>(featureA);
  return *this;
}

ebs_Object& vpf_PixelFeature::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vpf_PixelFeature>(objectA, cid(pixelIndex), true);
}

const ebs_ClassId& vpf_PixelFeature::classId() const { return cid(pixelIndex); }

vpf_PixelFeature& vpf_PixelFeature::operator=(const vpf_PixelFeature& featureA) {
  if (&featureA == this) return *this;
  thrArrE = featureA.thrArrE;
  wgtArrE = featureA.wgtArrE;
  patchWidthE = featureA.patchWidthE;
  patchHeightE = featureA.patchHeightE;
  return *this;
}

esm_OutStream& vpf_PixelFeature::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vbf_writeMember(outA, "thr arr = ", thrArrE);
  vbf_writeMember(outA, "wgt arr = ", wgtArrE);
  vbf_writeField(outA, "patch width =  ", patchWidthE);
  vbf_writeField(outA, "patch height = ", patchHeightE);
  return outA;
}

esm_InStream& vpf_PixelFeature::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vpf_PixelFeature>(*this, [&]() -> esm_InStream& {
    static constexpr const char* signature =
        "esm_InStream& vpf_PixelFeature::read( esm_InStream& inA )";
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    vbf_readMember(inA, "thr arr =", thrArrE);
    vbf_readMember(inA, "wgt arr =", wgtArrE);
    vbf_readField(inA, "patch width =", patchWidthE);
    vbf_readField(inA, "patch height =", patchHeightE);
    const int64 pixels = checkedPixels(patchWidthE, patchHeightE, signature);
    checkSize(thrArrE.size(), pixels, "thr arr", signature);
    checkSize(wgtArrE.size(), pixels, "wgt arr", signature);
    return inA;
  });
}

float vpf_PixelFeature::activity(const uint8* patchA, int32, float avgA, float invDevA) const {
  const int32 n = patchWidthE * patchHeightE;
  float sum = 0;
  for (int32 i = 0; i < n; ++i) {
    const float value = (static_cast<float>(patchA[i]) - avgA) * invDevA;
    sum += value > thrArrE[i] ? wgtArrE[i] : -wgtArrE[i];
  }
  return sum;
}

// ---------------------------------------------------------------- vpf_NdpFeature

vpf_Feature& vpf_NdpFeature::operator=(const vpf_Feature& featureA) {
  *this = static_cast<const ebs_Object&>(featureA);
  return *this;
}

ebs_Object& vpf_NdpFeature::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vpf_NdpFeature>(objectA, cid(ndpIndex), true);
}

const ebs_ClassId& vpf_NdpFeature::classId() const { return cid(ndpIndex); }

vpf_NdpFeature& vpf_NdpFeature::operator=(const vpf_NdpFeature& featureA) {
  if (&featureA == this) return *this;
  hSizeE = featureA.hSizeE;
  thrE = featureA.thrE;
  facE = featureA.facE;
  patchWidthE = featureA.patchWidthE;
  patchHeightE = featureA.patchHeightE;
  wgtArrE = featureA.wgtArrE;
  return *this;
}

esm_OutStream& vpf_NdpFeature::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vbf_writeField(outA, "h size =       ", hSizeE);
  vbf_writeField(outA, "thr =          ", thrE);
  vbf_writeField(outA, "fac =          ", facE);
  vbf_writeField(outA, "patch width =  ", patchWidthE);
  vbf_writeField(outA, "patch height = ", patchHeightE);
  vbf_writeMember(outA, "wgt arr =      ", wgtArrE);
  return outA;
}

esm_InStream& vpf_NdpFeature::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vpf_NdpFeature>(*this, [&]() -> esm_InStream& {
    static constexpr const char* signature =
        "esm_InStream& vpf_NdpFeature::read( esm_InStream& inA )";
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    vbf_readField(inA, "h size =", hSizeE);
    vbf_readField(inA, "thr =", thrE);
    vbf_readField(inA, "fac =", facE);
    vbf_readField(inA, "patch width =", patchWidthE);
    vbf_readField(inA, "patch height =", patchHeightE);
    vbf_readMember(inA, "wgt arr =", wgtArrE);
    const int64 pixels = checkedPixels(patchWidthE, patchHeightE, signature);
    checkTable(hSizeE, pixels, "h size", signature);
    checkSize(wgtArrE.size(), pixels * hSizeE, "wgt arr", signature);
    return inA;
  });
}

float vpf_NdpFeature::activity(const uint8* patchA, int32, float avgA, float invDevA) const {
  const int32 n = patchWidthE * patchHeightE;
  float sum = 0;
  const float* table = wgtArrE.arrPtrE;
  for (int32 i = 0; i < n; ++i, table += hSizeE) {
    const float shifted = ert_fma(static_cast<float>(patchA[i]) - avgA, invDevA, -thrE);
    sum += table[vpf_lookupIndex(shifted * facE, hSizeE)];
  }
  return sum;
}

// ---------------------------------------------------------------- vpf_LogisticFeature

vpf_Feature& vpf_LogisticFeature::operator=(const vpf_Feature& featureA) {
  *this = static_cast<const ebs_Object&>(featureA);
  return *this;
}

ebs_Object& vpf_LogisticFeature::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vpf_LogisticFeature>(objectA, cid(logisticIndex), true);
}

const ebs_ClassId& vpf_LogisticFeature::classId() const { return cid(logisticIndex); }

vpf_LogisticFeature& vpf_LogisticFeature::operator=(const vpf_LogisticFeature& featureA) {
  if (&featureA == this) return *this;
  dataE = featureA.dataE;
  ffcE = featureA.ffcE;
  sumE = featureA.sumE;
  thrE = featureA.thrE;
  postFacE = featureA.postFacE;
  patchWidthE = featureA.patchWidthE;
  patchHeightE = featureA.patchHeightE;
  return *this;
}

esm_OutStream& vpf_LogisticFeature::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vbf_writeMember(outA, "data =         ", dataE);
  vbf_writeField(outA, "ffc =          ", ffcE);
  vbf_writeField(outA, "sum =          ", sumE);
  vbf_writeField(outA, "thr =          ", thrE);
  vbf_writeField(outA, "patch width =  ", patchWidthE);
  vbf_writeField(outA, "patch height = ", patchHeightE);
  vbf_writeField(outA, "post fac =     ", postFacE);
  return outA;
}

esm_InStream& vpf_LogisticFeature::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vpf_LogisticFeature>(*this, [&]() -> esm_InStream& {
    static constexpr const char* signature =
        "esm_InStream& vpf_LogisticFeature::read( esm_InStream& inA )";
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    vbf_readMember(inA, "data =", dataE);
    vbf_readField(inA, "ffc =", ffcE);
    vbf_readField(inA, "sum =", sumE);
    vbf_readField(inA, "thr =", thrE);
    vbf_readField(inA, "patch width =", patchWidthE);
    vbf_readField(inA, "patch height =", patchHeightE);
    vbf_readField(inA, "post fac =", postFacE);
    checkSize(dataE.size(), checkedPixels(patchWidthE, patchHeightE, signature), "data", signature);
    return inA;
  });
}

float vpf_LogisticFeature::activity(const uint8* patchA, int32 imageWidthA, float avgA,
                                    float invDevA) const {
  uint32 dot = 0;
  const uint8* weight = dataE.arrPtrE;
  for (int32 y = 0; y < patchHeightE; ++y) {
    const uint8* row = patchA + static_cast<int64>(y) * imageWidthA;
    for (int32 x = 0; x < patchWidthE; ++x) dot += static_cast<uint32>(*weight++) * row[x];
  }
  double u = ert_fma(static_cast<double>(dot), static_cast<double>(ffcE),
                     -static_cast<double>(avgA * sumE));
  u *= static_cast<double>(invDevA);
  const float x = static_cast<float>(u) - thrE;
  return static_cast<float>(halfTanh(x) * static_cast<double>(postFacE));
}

// ---------------------------------------------------------------- vpf_GlpFeature

vpf_Feature& vpf_GlpFeature::operator=(const vpf_Feature& featureA) {
  *this = static_cast<const ebs_Object&>(featureA);
  return *this;
}

ebs_Object& vpf_GlpFeature::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vpf_GlpFeature>(objectA, cid(glpIndex), true);
}

const ebs_ClassId& vpf_GlpFeature::classId() const { return cid(glpIndex); }

vpf_GlpFeature& vpf_GlpFeature::operator=(const vpf_GlpFeature& featureA) {
  if (&featureA == this) return *this;
  ptcArrE = featureA.ptcArrE;
  idxArrE = featureA.idxArrE;
  facArrE = featureA.facArrE;
  thrArrE = featureA.thrArrE;
  actArrE = featureA.actArrE;
  widthE = featureA.widthE;
  heightE = featureA.heightE;
  patchWidthE = featureA.patchWidthE;
  patchHeightE = featureA.patchHeightE;
  tblSizeE = featureA.tblSizeE;
  return *this;
}

esm_OutStream& vpf_GlpFeature::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vbf_writeMember(outA, "ptc arr =      ", ptcArrE);
  vbf_writeMember(outA, "idx arr =      ", idxArrE);
  vbf_writeMember(outA, "fac arr =      ", facArrE);
  vbf_writeMember(outA, "thr arr =      ", thrArrE);
  vbf_writeMember(outA, "act arr =      ", actArrE);
  vbf_writeField(outA, "width =        ", widthE);
  vbf_writeField(outA, "height =       ", heightE);
  vbf_writeField(outA, "patch width =  ", patchWidthE);
  vbf_writeField(outA, "patch height = ", patchHeightE);
  vbf_writeField(outA, "tbl size =     ", tblSizeE);
  return outA;
}

esm_InStream& vpf_GlpFeature::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vpf_GlpFeature>(*this, [&]() -> esm_InStream& {
    static constexpr const char* signature =
        "esm_InStream& vpf_GlpFeature::read( esm_InStream& inA )";
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    vbf_readMember(inA, "ptc arr =", ptcArrE);
    vbf_readMember(inA, "idx arr =", idxArrE);
    vbf_readMember(inA, "fac arr =", facArrE);
    vbf_readMember(inA, "thr arr =", thrArrE);
    vbf_readMember(inA, "act arr =", actArrE);
    vbf_readField(inA, "width =", widthE);
    vbf_readField(inA, "height =", heightE);
    vbf_readField(inA, "patch width =", patchWidthE);
    vbf_readField(inA, "patch height =", patchHeightE);
    vbf_readField(inA, "tbl size =", tblSizeE);
    checkedPixels(patchWidthE, patchHeightE, signature);
    const int32 templates = idxArrE.size();
    const int64 bytes = checkedPixels(widthE, heightE, signature);
    checkTable(tblSizeE, templates, "tbl size", signature);
    checkSize(ptcArrE.size(), bytes * templates, "ptc arr", signature);
    checkSize(facArrE.size(), templates, "fac arr", signature);
    checkSize(thrArrE.size(), templates, "thr arr", signature);
    checkSize(actArrE.size(), static_cast<int64>(templates) * tblSizeE, "act arr", signature);
    for (int32 t = 0; t < templates; ++t) {
      const int32 start = idxArrE[t];
      const bool inside = start >= 0 && patchWidthE > 0 &&
                          start % patchWidthE + widthE <= patchWidthE &&
                          start / patchWidthE + heightE <= patchHeightE;
      if (!inside) {
        throw ert_Error("%s:\nwindow %i of %i x %i pixels at offset %i lies outside the patch",
                        signature, t, widthE, heightE, start);
      }
    }
    return inA;
  });
}

float vpf_GlpFeature::activity(const uint8* patchA, int32, float, float) const {
  const uint32 n = static_cast<uint32>(widthE) * static_cast<uint32>(heightE);
  const uint8* tmpl = ptcArrE.arrPtrE;
  float sum = 0;
  for (int32 t = 0; t < idxArrE.size(); ++t) {
    const uint8* window = patchA + idxArrE[t];
    uint32 sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (int32 y = 0; y < heightE; ++y) {
      const uint8* row = window + static_cast<int64>(y) * patchWidthE;
      for (int32 x = 0; x < widthE; ++x) {
        const uint32 a = row[x];
        const uint32 b = *tmpl++;
        sx += a;
        sy += b;
        sxx += a * a;
        syy += b * b;
        sxy += a * b;
      }
    }
    const float varX = static_cast<float>(sxx * n - sx * sx);
    const float varY = static_cast<float>(syy * n - sy * sy);
    const float d = std::sqrt(varX * varY);
    const float r = d > 0 ? (static_cast<float>(sxy * n) - static_cast<float>(sx * sy)) / d : 0.0f;
    const float v = ert_fma(r, facArrE[t], -thrArrE[t]);
    sum += actArrE[t * tblSizeE + vpf_lookupIndex(v, tblSizeE)];
  }
  return sum;
}

// ---------------------------------------------------------------- vpf_FourierFeature

vpf_Feature& vpf_FourierFeature::operator=(const vpf_Feature& featureA) {
  *this = static_cast<const ebs_Object&>(featureA);
  return *this;
}

ebs_Object& vpf_FourierFeature::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vpf_FourierFeature>(objectA, cid(fourierIndex), true);
}

const ebs_ClassId& vpf_FourierFeature::classId() const { return cid(fourierIndex); }

vpf_FourierFeature& vpf_FourierFeature::operator=(const vpf_FourierFeature& featureA) {
  if (&featureA == this) return *this;
  facArrE = featureA.facArrE;
  thrArrE = featureA.thrArrE;
  actArrE = featureA.actArrE;
  patchWidthE = featureA.patchWidthE;
  patchHeightE = featureA.patchHeightE;
  tblSizeE = featureA.tblSizeE;
  return *this;
}

esm_OutStream& vpf_FourierFeature::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vbf_writeMember(outA, "fac arr =      ", facArrE);
  vbf_writeMember(outA, "thr arr =      ", thrArrE);
  vbf_writeMember(outA, "act arr =      ", actArrE);
  vbf_writeField(outA, "patch width =  ", patchWidthE);
  vbf_writeField(outA, "patch height = ", patchHeightE);
  vbf_writeField(outA, "tbl size =     ", tblSizeE);
  return outA;
}

esm_InStream& vpf_FourierFeature::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vpf_FourierFeature>(*this, [&]() -> esm_InStream& {
    static constexpr const char* signature =
        "esm_InStream& vpf_FourierFeature::read( esm_InStream& inA )";
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    vbf_readMember(inA, "fac arr =", facArrE);
    vbf_readMember(inA, "thr arr =", thrArrE);
    vbf_readMember(inA, "act arr =", actArrE);
    vbf_readField(inA, "patch width =", patchWidthE);
    vbf_readField(inA, "patch height =", patchHeightE);
    vbf_readField(inA, "tbl size =", tblSizeE);
    checkedPixels(patchWidthE, patchHeightE, signature);
    const int64 n = coefficients();
    checkTable(tblSizeE, n, "tbl size", signature);
    checkSize(facArrE.size(), n, "fac arr", signature);
    checkSize(thrArrE.size(), n, "thr arr", signature);
    checkSize(actArrE.size(), n * tblSizeE, "act arr", signature);
    return inA;
  });
}

float vpf_FourierFeature::activity(const uint8* patchA, int32, float, float) const {
  vpf_patchSpectrum(patchA, patchWidthE, patchHeightE, fftE, workE, spectrumE);
  const int32 n = static_cast<int32>(coefficients());
  const float* magnitude = spectrumE.pixels();
  float sum = 0;
  for (int32 i = 0; i < n; ++i) {
    const float v = ert_fma(magnitude[i], facArrE[i], -thrArrE[i]);
    sum += actArrE[i * tblSizeE + vpf_lookupIndex(v, tblSizeE)];
  }
  return sum;
}
