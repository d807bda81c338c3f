/*
 * Scores a face by finding where the trained patch lies in the image and letting one patch feature
 * judge the pixels there. placement() fits the reference graph to the face graph and reduces the
 * fit to a scale and an upright corner; value() moves a scanner there, over the whole image or an
 * equalised cut-out, and squashes the feature's activity into a score. The stored fields configure
 * both steps, and write() and read() must handle them in the same order.
 */
#include "vision/vgc/vgc_rect_feature.h"

#include <cmath>

#include "vision/egp/egp_graph_fit.h"
#include "vision/eim/eim_filters.h"
#include "vision/ert/ert_error.h"
#include "vision/ert/ert_numerics.h"
#include "vision/ets/ets_alt.h"
#include "vision/vfr/vfr_records.h"
#include "vision/vgc/vgc_library.h"
#include "vision/vpf/vpf_feature.h"
#include "vision/vpf/vpf_sat_scanner.h"

namespace {

constexpr int32 rectFeatureIndex = 2;
// A field added to the record needs a higher number here and a version test in read(), as
// useSubimageE has.
constexpr int32 recordVersion = 101;
// The first version that stores "use subimage".
constexpr int32 subimageVersion = 101;
// A cut-out beyond this many pixels would hold mostly repeated border
// pixels of the image; such a face is refused before anything is allocated.
constexpr int64 maxCutOutPixels = int64{1} << 26;

constexpr const char* valueSignature =
    "float vgc_RectGenderFeature::value( const eim_ByteImage& imageA, const egp_SpatialGraph& "
    "graphA ) const";

}  // namespace

// Copies the same eight fields that write() stores; a new stored field has to be added in both
// places and in read().
vgc_RectGenderFeature& vgc_RectGenderFeature::operator=(const vgc_RectGenderFeature& featureA) {
  if (&featureA == this) return *this;
  featureArrE = featureA.featureArrE;
  patchWidthE = featureA.patchWidthE;
  patchHeightE = featureA.patchHeightE;
  scaleStepE = featureA.scaleStepE;
  borderWidthE = featureA.borderWidthE;
  borderHeightE = featureA.borderHeightE;
  refGraphE = featureA.refGraphE;
  useSubimageE = featureA.useSubimageE;
  return *this;
}

const ebs_ClassId& vgc_RectGenderFeature::classId() const {
  return vgc_classIdArr[rectFeatureIndex];
}

esm_OutStream& vgc_RectGenderFeature::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vfr_writeLine(outA, "feature arr = ", featureArrE);
  vfr_writeLine(outA, "patch width = ", patchWidthE);
  vfr_writeLine(outA, "patch height = ", patchHeightE);
  vfr_writeLine(outA, "scale step = ", scaleStepE);
  vfr_writeLine(outA, "border width = ", borderWidthE);
  vfr_writeLine(outA, "border height = ", borderHeightE);
  vfr_writeLine(outA, "ref graph = ", refGraphE);
  vfr_writeLine(outA, "use subimage = ", useSubimageE);
  return outA;
}

esm_InStream& vgc_RectGenderFeature::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vgc_RectGenderFeature>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    const int32 version = ebs_version(inA, classId(), recordVersion, true);
    vfr_readLine(inA, "feature arr =", featureArrE);
    vfr_readLine(inA, "patch width =", patchWidthE);
    vfr_readLine(inA, "patch height =", patchHeightE);
    vfr_readLine(inA, "scale step =", scaleStepE);
    vfr_readLine(inA, "border width =", borderWidthE);
    vfr_readLine(inA, "border height =", borderHeightE);
    vfr_readLine(inA, "ref graph =", refGraphE);
    // A record of version 100 ends with the reference graph, so reading this line from it would
    // run into whatever follows.
    if (version >= subimageVersion) vfr_readLine(inA, "use subimage = ", useSubimageE);
    return inA;
  });
}

// The fit maps patch coordinates to image coordinates. The root of the determinant's magnitude is
// its mean scale: a matrix (2, 0; 0, 2) has determinant 4 and gives scale 2. A mirrored fit gives
// the same scale because the sign is dropped.
vgc_PatchPlacement vgc_RectGenderFeature::placement(const egp_SpatialGraph& graphA) const {
  const ets_Float2DAlt alt = egp_alt2D(refGraphE, graphA, ets_LINEAR);
  const float a = alt.mat(0, 0);
  const float b = alt.mat(0, 1);
  const float c = alt.mat(1, 0);
  const float d = alt.mat(1, 1);
  vgc_PatchPlacement placement;
  placement.angle = std::atan2(static_cast<double>(b), static_cast<double>(a));
  placement.scale = std::sqrt(std::fabs(a * d - b * c));
  // Written as a negation so that NaN also returns here. The corner is then not computed, so
  // callers must check the scale before using it.
  if (!(placement.scale >= 1.0f)) return placement;
  const ets_Float2DVec centre = alt.map(ets_Float2DVec(static_cast<float>(patchWidthE) * 0.5f,
                                                       static_cast<float>(patchHeightE) * 0.5f));
  // alt.vec is where the patch origin lands in the image. Turning it about the mapped patch centre
  // gives the corner of an upright patch with the same centre, as the scanner position has no
  // angle.
  ets_Float2DAlt upright;
  upright.setRotation(centre, static_cast<float>(placement.angle));
  placement.corner = upright.map(alt.vec);
  return placement;
}

float vgc_RectGenderFeature::value(const eim_ByteImage& imageA,
                                   const egp_SpatialGraph& graphA) const {
  const vgc_PatchPlacement place = placement(graphA);
  const float s = place.scale;
  if (std::isnan(s) || std::isinf(s)) {
    throw ert_Error("%s:\nthe face graph gives no patch scale", valueSignature);
  }
  // A face smaller than the patch is not scored; 0 is also what vgc_squash() gives for an activity
  // of 0.
  if (s < 1.0f) return 0.0f;

  vpf_SatScanner scanner;
  scanner.patchWidthE = patchWidthE;
  scanner.patchHeightE = patchHeightE;
  scanner.minScaleE = 1.0f;
  scanner.maxScaleE = -1.0f;
  scanner.scaleStepE = scaleStepE;
  scanner.borderWidthE = borderWidthE;
  scanner.borderHeightE = borderHeightE;

  ets_Float2DVec position = place.corner;
  if (!useSubimageE) {
    scanner.assign(imageA, ets_IntRect());
  } else {
    // Example in x: scale 2.5, patch width 24, border 2 and corner 40.7 give bx = 5, w = 60 + 10 =
    // 70 and x0 = 40 - 5 = 35. The 64-bit type lets x0 + w pass the int32 range, so the test below
    // can see it.
    const int64 bx = ert_truncSat<int32>(s * static_cast<float>(borderWidthE));
    const int64 by = ert_truncSat<int32>(s * static_cast<float>(borderHeightE));
    const int64 w = ert_truncSat<int32>(s * static_cast<float>(patchWidthE)) + 2 * bx;
    const int64 h = ert_truncSat<int32>(s * static_cast<float>(patchHeightE)) + 2 * by;
    const int64 x0 = static_cast<int64>(ert_truncSat<int32>(position.x)) - bx;
    const int64 y0 = static_cast<int64>(ert_truncSat<int32>(position.y)) - by;
    if (w < 1 || h < 1 || w * h > maxCutOutPixels || x0 < INT32_MIN || y0 < INT32_MIN ||
        x0 + w > INT32_MAX || y0 + h > INT32_MAX) {
      throw ert_Error("%s:\na cut-out of %lld x %lld pixels at (%lld, %lld) is out of range",
                      valueSignature, static_cast<long long>(w), static_cast<long long>(h),
                      static_cast<long long>(x0), static_cast<long long>(y0));
    }
    // Parts of the region outside the image repeat the image's edge pixels.
    eim_ByteImage cutOut;
    cutOut.copy(imageA, ets_IntRect(static_cast<int32>(x0), static_cast<int32>(y0),
                                    static_cast<int32>(x0 + w), static_cast<int32>(y0 + h)));
    // Equalising only the cut-out bases the grey levels on the face region and leaves the caller's
    // image unchanged.
    eim_HistEqualization().equalize(cutOut, cutOut);
    scanner.assign(cutOut, ets_IntRect());
    // Moves the corner into cut-out coordinates and keeps its fraction: 40.7 - 35 = 5.7 in the
    // example above.
    position =
        ets_Float2DVec(position.x - static_cast<float>(x0), position.y - static_cast<float>(y0));
  }
  // The scale is selected before the position. The error reports the corner in coordinates of the
  // full image, not the shifted position.
  if (!scanner.goToScale(s) || !scanner.goTo(ets_Float3DVec(position.x, position.y, s))) {
    throw ert_Error("%s:\nthe patch at (%g, %g), scale %g, does not fit the scanned image",
                    valueSignature, static_cast<double>(place.corner.x),
                    static_cast<double>(place.corner.y), static_cast<double>(s));
  }
  // The collection does not check its indices.
  if (featureArrE.size() < 1) throw ert_Error("%s:\nmissing feature", valueSignature);
  const vpf_Feature& feature = vpf_featureOf(featureArrE, 0, valueSignature);
  // The feature reads its own window from the scanner position on.
  if (static_cast<int64>(scanner.xE) + feature.patchWidth() > scanner.workWidthE ||
      static_cast<int64>(scanner.yE) + feature.patchHeight() > scanner.workHeightE) {
    throw ert_Error("%s:\npatch feature of %i x %i does not fit the scanned image", valueSignature,
                    feature.patchWidth(), feature.patchHeight());
  }
  // The feature gets a pointer into the scanner's work image with that image's width as row
  // stride, so the work may be released only after this call.
  const float activity = feature.activity(&scanner.workImageE.pixel(scanner.xE, scanner.yE),
                                          scanner.workImageE.widthE);
  scanner.releaseWork();
  return vgc_squash(activity);
}
