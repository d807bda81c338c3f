#ifndef VISION_EIM_EIM_TONE_DOWN_H_
#define VISION_EIM_EIM_TONE_DOWN_H_

// eim_ToneDownBckSpp, the background suppression of byte and float images:
// a pixel at distance t outside the kept region becomes w p + (1 - w) a,
// with w = f^t, f the tone decrease factor per pixel and a the average grey
// value of the background. The kept region is the image less a border band,
// a rectangle, or a polygon. The work state of the polygon form makes an
// object one user at a time.

#include "vision/ebs/ebs_string.h"
#include "vision/eim/eim_filters.h"

// How the polygon form measures the background's average grey value: beside
// the polygon ("PixelAvgBackground") or at its vertices ("PixelAvgNodes").
enum eim_PixelAvgType : int32 {
  PixelAvgBackground = 0,
  PixelAvgNodes = 1,
};

// The name; another value throws.
ebs_String& operator<<(ebs_String& stringA, eim_PixelAvgType pixelAvgTypeA);
// The value of exactly that name; other text throws.
const ebs_String& operator>>(const ebs_String& stringA, eim_PixelAvgType& pixelAvgTypeA);
ebs_String eim_string(eim_PixelAvgType pixelAvgTypeA);
esm_OutStream& operator<<(esm_OutStream& outA, eim_PixelAvgType pixelAvgTypeA);
// One word, parsed as above.
esm_InStream& operator>>(esm_InStream& inA, eim_PixelAvgType& pixelAvgTypeA);

class eim_ToneDownBckSpp : public eim_BackgrSuppr {
 public:
  eim_ToneDownBckSpp() = default;
  eim_ToneDownBckSpp(const eim_ToneDownBckSpp& suppressorA);
  ~eim_ToneDownBckSpp() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  using ebs_Object::operator==;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // A record of another class is left unread, with a warning.
  esm_InStream& read(esm_InStream& inA) override;
  void free() override {}

  int32 query() const override { return 1; }
  double toneDecFactor() const override { return toneDecFactorE; }
  void toneDecFactor(double factorA) override { toneDecFactorE = factorA; }
  // The polygon form; the in-place one takes byte images only.
  void suppress(const eim_Image& imageA, const ets_IntPolygon& polygonA) override;
  void suppress(const eim_Image& srcImageA, const ets_IntPolygon& polygonA,
                eim_Image& dstImageA) override;
  // The border band of widthA pixels.
  void suppress(eim_Image& imageA, int32 widthA) override;
  void suppress(const eim_Image& srcImageA, int32 widthA, eim_Image& dstImageA) override;
  // Everything outside rectA shrunk by widthA on each side.
  void suppress(eim_Image& imageA, const ets_IntRect& rectA, int32 widthA) override;
  void suppress(const eim_Image& srcImageA, const ets_IntRect& rectA, int32 widthA,
                eim_Image& dstImageA) override;

  // Copies the factor and the pixel average type.
  eim_ToneDownBckSpp& operator=(const eim_ToneDownBckSpp& suppressorA);

  // The average grey values; each stores its result in avgGrayValueE.
  void computeAvgBackgroundGrayValue(const eim_Image& imageA, int32 borderDistanceA) const;
  void computeAvgBackgroundGrayValue(const eim_Image& imageA, const ets_IntRect& rectA,
                                     int32 distanceA) const;
  void compAvgGrayValue(const eim_Image& imageA, const ets_IntPolygon& polygonA) const;

  // The distance at which f^k falls to the sampling tone 0.1.
  double samplingDistance() const { return logSamplingToneE / std::log(toneDecFactorE); }

  double toneDecFactorE = 0.8;
  eim_PixelAvgType pixelAvgTypeE = PixelAvgBackground;
  double logSamplingToneE = -2.302585092994046;
  double toleranceE = 0.1;
  mutable double avgGrayValueE = 0;
};

#endif  // VISION_EIM_EIM_TONE_DOWN_H_
