/*
 * Checks cue images of Gabor jets, with and without phases, and the transforms that fill them.
 * Several tests start from a stamped 8 x 8 image whose coefficients encode their own pixel and
 * kernel, so a wrong slot shows up as a wrong number. Queries are checked for wrap-around and
 * sub-pixel phase shifts, upsampling and normalising for the memory layout they expect and leave,
 * and records for a full round trip. Refused calls are compared by error text, so changing a
 * message in the library can fail a test here.
 */
#include "vision/egc/egc_hom_cue_image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/egc/egc_library.h"

namespace {

constexpr double pi = 3.14159265358979323846;
// A full turn is 65536 phase units, so pi / 2 becomes 16384.
constexpr double phasePerRadian = 65536 / (2 * pi);

class EgcHomCueImage : public testing::Test {
 protected:
  static void SetUpTestSuite() { egc_init(); }
};

// The wave vectors differ in both components and in the sign of x, so swapped kernels, swapped
// axes or a lost sign change the phases the tests expect.
egc_GaborParam twoKernels() {
  egc_GaborParam param;
  param.size(2);
  param.set(0, ets_Float2DVec(1.0f, 0.5f), 6.0f, 2.0f);
  param.set(1, ets_Float2DVec(-0.25f, 0.75f), 6.0f, 2.0f);
  return param;
}

// The signed distance of phase aA from bA, in phase units.
int32 phaseDistance(uint16 aA, uint16 bA) {
  // The difference is taken modulo 65536 and read as signed, which gives the short way round: for
  // 10 and 65530 it is 16, not -65520.
  return static_cast<int16>(static_cast<uint16>(aA - bA));
}

uint16 phaseOf(double radiansA) {
  // The mask keeps the low 16 bits, so negative angles and angles beyond a full turn wrap: -pi / 2
  // rounds to -16384 and becomes 49152.
  return static_cast<uint16>(static_cast<int64>(std::lrint(radiansA * phasePerRadian)) & 0xffff);
}

// An 8 x 8 image of two-kernel jets: jet (x, y) holds magnitudes (x + 1,
// y + 1) and phases 1000 x + 100 y + kernel.
egc_APhHomCueImg stampedImage() {
  egc_APhHomCueImg image;
  image.init(8, 8, twoKernels());
  for (int32 y = 0; y < 8; ++y) {
    for (int32 x = 0; x < 8; ++x) {
      egc_APhCue jet;
      jet.size(2);
      for (int32 i = 0; i < 2; ++i) {
        // The largest phase is 7000 + 700 + 1 = 7701, so no stamp wraps and each kernel at each
        // pixel has a phase of its own.
        jet.data()[i] = ebs_AbsPhase(static_cast<float>(i == 0 ? x + 1 : y + 1),
                                     ebs_Phase(static_cast<uint16>(1000 * x + 100 * y + i)));
      }
      image.cueArrE.cue(y * 8 + x, jet);
    }
  }
  return image;
}

const egc_APhCue& aphAt(const evc_CueImage& imageA, float xA, float yA) {
  return dynamic_cast<const egc_APhCue&>(imageA.cue(xA, yA));
}

TEST_F(EgcHomCueImage, QueriesWrapAndShiftPhasesBelowAPixel) {
  const egc_APhHomCueImg image = stampedImage();
  struct Case {
    float x, y;
    // The expected pixel is the rounded position modulo 8: -9 + 16 is 7, 17 - 16 is 1, and 6.6
    // rounds to 7.
    int32 px, py;
  } cases[] = {{3, 5, 3, 5}, {-1, 0, 7, 0}, {8, 8, 0, 0}, {-9, 17, 7, 1}, {2.4f, 6.6f, 2, 7}};
  for (const Case& c : cases) {
    const egc_APhCue& jet = aphAt(image, c.x, c.y);
    EXPECT_EQ(jet.data()[0].absE, c.px + 1.0f) << c.x << " " << c.y;
    EXPECT_EQ(jet.data()[1].absE, c.py + 1.0f) << c.x << " " << c.y;
  }
  // At an integer position the stored jet itself is returned.
  EXPECT_EQ(aphAt(image, 3, 5).data(), image.cueArrE.dataE.arrPtrE + (5 * 8 + 3) * 2);

  // Half a pixel right moves each phase by kx / 2, a quarter pixel down by
  // -ky / 4 (wave vectors count y upward).
  const egc_APhCue& shifted = aphAt(image, 3.5f, 5.25f);
  // The shifted jet is built in the image's own work jet, so the reference points into the image
  // and is no copy the caller owns.
  EXPECT_EQ(&shifted, &image.workCueE);
  const egc_GaborParam param = twoKernels();
  for (int32 i = 0; i < 2; ++i) {
    // lrintf( 3.5 ) is 4 (ties to even), so the shift is from pixel 4.
    const double radians = param.kArrE[i].x * -0.5 - param.kArrE[i].y * 0.25;
    // Kernel 0 turns by 1.0 * -0.5 - 0.5 * 0.25 = -0.625 radians, or -6519 units, so its stored
    // 4500 becomes 63517 after wrapping.
    const uint16 stored = static_cast<uint16>(1000 * 4 + 100 * 5 + i);
    EXPECT_LE(std::abs(phaseDistance(shifted.data()[i].phaseE.valueE,
                                     static_cast<uint16>(stored + phaseOf(radians)))),
              1)
        << i;
    EXPECT_EQ(shifted.data()[i].absE, i == 0 ? 5.0f : 6.0f);
  }
}

TEST_F(EgcHomCueImage, MagnitudeImageAnswersTheNearestPixelAndExtracts) {
  egc_AbsHomCueImg image;
  // Assigning the abs-phase array to the magnitude array keeps the magnitudes and drops the
  // phases. The array does not carry the image's shape, so width and height are set by hand.
  image.cueArrE = stampedImage().cueArrE;
  image.widthE = image.heightE = 8;
  const egc_AbsCue& jet = dynamic_cast<const egc_AbsCue&>(image.cue(-0.6f, 8.4f));
  EXPECT_EQ(jet.data()[0], 8.0f);
  EXPECT_EQ(jet.data()[1], 1.0f);
  EXPECT_TRUE(image.subPixelPrecision());

  ege_Cluster2D cluster;
  cluster.size(2);
  cluster[0] = ets_Float2DVec(1, 2);
  cluster[1] = ets_Float2DVec(6.2f, 0.9f);
  egc_AbsHomCueArr out;
  image.extractCues(cluster, out);
  ASSERT_EQ(out.size(), 2);
  EXPECT_EQ(dynamic_cast<const egc_AbsCue&>(out.cue(1)).data()[0], 7.0f);
  EXPECT_EQ(dynamic_cast<const egc_AbsCue&>(out.cue(1)).data()[1], 2.0f);

  evc_CueArr wrong;
  EXPECT_EQ(ebs_errorText([&] { image.extractCues(cluster, wrong); }),
            "ert_Error evc_CueCollection& extractCues( const ege_Cluster2D& clusterA, "
            "evc_CueCollection& outCueCollectionA ) const: cannot store cues in 'evc_CueArr'");
  const egc_APhHomCueImg aph = stampedImage();
  EXPECT_EQ(ebs_errorText([&] { aph.extractCues(cluster, out); }),
            "ert_NotImplementedError evc_CueCollection& egc_APhHomCueImg::extractCues( const "
            "ege_Cluster2D& clusterA, evc_CueCollection& outCueCollectionA ) const: function is "
            "not implemented");
}

TEST_F(EgcHomCueImage, UpsamplingCopiesOrInterpolatesAndRestoresTheCarrier) {
  const egc_APhHomTrf trafo;
  egc_APhHomCueImg image;
  image.init(8, 8, twoKernels());

  // Same width: a copy, allowed only without a carrier.
  eim_AbsPhaseImage full;
  full.size(8, 8);
  for (int32 k = 0; k < 64; ++k) full.pixels()[k] = ebs_AbsPhase(0.5f * k, ebs_Phase(k));
  trafo.upsampleAlign(1, full, ets_Float2DVec(0, 0), image);
  // Source pixel 29 is column 5 of row 3, since 3 * 8 + 5 = 29. Its magnitude 14.5 must turn up in
  // the kernel 1 run of that row, at element (3 * 2 + 1) * 8 + 5 = 61.
  EXPECT_EQ(image.cueArrE.dataE[(3 * 2 + 1) * 8 + 5].absE, 0.5f * 29);

  // Half width, demodulated phase 0 and magnitude rising along x: the
  // output carries k . (x, W - y) and interpolates the magnitude.
  eim_AbsPhaseImage half;
  half.size(4, 4);
  for (int32 y = 0; y < 4; ++y) {
    for (int32 x = 0; x < 4; ++x) half.pixel(x, y) = ebs_AbsPhase(1.0f + x, ebs_Phase(0));
  }
  const ets_Float2DVec k(0.3f, -0.2f);
  trafo.upsampleAlign(0, half, k, image);
  for (int32 y = 0; y < 8; ++y) {
    for (int32 x = 0; x < 8; ++x) {
      // Upsampling leaves the kernels in runs per image row, not in jets: row y holds 8 values of
      // kernel 0 and then 8 of kernel 1.
      const ebs_AbsPhase& out = image.cueArrE.dataE[(y * 2 + 0) * 8 + x];
      // At x = 1 the value lies midway between source columns 0 and 1, giving 1.5; at x = 7 it
      // lies between column 3 and the wrapped column 0, giving (4 + 1) / 2 = 2.5.
      const float expected = x < 6 ? 1.0f + x / 2.0f : (x == 6 ? 4.0f : 2.5f);  // wraps to x = 0
      EXPECT_FLOAT_EQ(out.absE, expected) << x << " " << y;
      // Rows count upward here, as 8 - y: at (5, 2) the angle is 0.3 * 5 - 0.2 * 6 = 0.3 radians,
      // or 3129 units.
      const uint16 carrier = phaseOf(k.x * x + k.y * (8 - y));
      EXPECT_LE(std::abs(phaseDistance(out.phaseE.valueE, carrier)), 2) << x << " " << y;
    }
  }

  struct Case {
    std::function<void()> action;
    const char* text;
  } cases[] = {
      {[&] { trafo.upsampleAlign(0, full, k, image); },
       "ert_Error void egc_APhHomTrf::upsampleAnPhaseCorrection(): (file "
       "Kernel/common/src/GaborCue/APhHomTrf, line 79) no shrinking but kOffsetA != 0"},
      {[&] { trafo.upsampleAlign(2, half, k, image); },
       "ert_RangeError void egc_APhHomTrf::upsampleAlign( int32 kernelA, const eim_FloatImage& "
       "rawImageA, egc_APhHomCueImag& cueImgA ) : kernelA >= cueImageA.cueSize()"},
  };
  // A same-width copy cannot take a carrier, and kernel indices run from 0 to 1 here.
  for (const Case& c : cases) EXPECT_EQ(ebs_errorText(c.action), c.text);
  egc_APhHomCueImg small;
  small.init(4, 4, twoKernels());
  EXPECT_EQ(ebs_errorText([&] { trafo.upsampleAlign(0, full, k, small); }),
            "ert_RangeError void egc_APhHomTrf::upsampleAlign( int32 kernelA, const "
            "eim_FloatImage& rawImageA, egc_APhHomCueImag& cueImgA ) : rawImageA larger than "
            "cueImgA");
  // A ratio that is not a power of two is refused.
  egc_APhHomCueImg twelve;
  twelve.init(12, 12, twoKernels());
  EXPECT_NE(ebs_errorText([&] {
              trafo.upsampleAlign(0, half, k, twelve);
            }).find("width 4 is not the full width 12 divided by a power of 2"),
            std::string::npos);

  egc_AbsHomTrf absTrafo;
  egc_AbsHomCueImg absImage;
  absImage.init(2, 2, twoKernels());
  eim_FloatImage wide;
  wide.size(4, 4);
  EXPECT_EQ(ebs_errorText([&] { absTrafo.upsampleAlign(0, wide, absImage); }),
            "ert_RangeError void egc_AbsHomTrf::upsampleAlign( int32 kernelA, const "
            "eim_FloatImage& rawImageA, egc_AbsHomCueImag& cueImgA ) : rawImageA larger than "
            "cueImgA");
}

TEST_F(EgcHomCueImage, NormalisingReordersPlanesIntoUnitJets) {
  egc_APhHomCueImg image;
  image.init(2, 2, twoKernels());
  // Plane layout: kernel i at pixel (x, y) is at (y * 2 + i) * 2 + x.
  for (int32 y = 0; y < 2; ++y) {
    for (int32 i = 0; i < 2; ++i) {
      for (int32 x = 0; x < 2; ++x) {
        image.cueArrE.dataE[(y * 2 + i) * 2 + x] =
            ebs_AbsPhase(i == 0 ? 3.0f * (x + 1) : 4.0f * (x + 1),
                         ebs_Phase(static_cast<uint16>(10 * y + 5 * i + x)));
      }
    }
  }
  // One call scales each pixel's jet and also moves its coefficients next to each other; before
  // it, a query would mix values of neighbouring pixels.
  egc_APhHomTrf::normalizeCues(image);
  for (int32 y = 0; y < 2; ++y) {
    for (int32 x = 0; x < 2; ++x) {
      const egc_APhCue& jet = aphAt(image, x, y);
      EXPECT_FLOAT_EQ(jet.data()[0].absE, 0.6f);
      EXPECT_FLOAT_EQ(jet.data()[1].absE, 0.8f);
      // The pixels all have equal magnitudes by now, so the phase is what shows that a coefficient
      // came from its own pixel: 16 at (1, 1) for kernel 1.
      EXPECT_EQ(jet.data()[1].phaseE.valueE, 10 * y + 5 + x);
    }
  }
}

TEST_F(EgcHomCueImage, RecordsRoundTripAndRefuseMismatchedSizes) {
  const egc_APhHomCueImg image = stampedImage();
  const std::string text = ebs_record(esm_IO_ASCII, image);
  EXPECT_EQ(text.substr(0, text.find("cue arr = ")),
            "egc_APhHomCueImg egc_APhHomCueImg version = 1.00\nwidth =   8\nheight =  8\n");
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    egc_APhHomCueImg back;
    ebs_readRecord(type, ebs_record(type, image), back);
    ASSERT_EQ(back.width(), 8);
    const egc_APhCue& a = aphAt(image, 2.5f, 1.25f);
    const ebs_AbsPhase first = a.data()[0];
    const egc_APhCue& b = aphAt(back, 2.5f, 1.25f);
    EXPECT_EQ(b.data()[0].phaseE.valueE, first.phaseE.valueE);
    EXPECT_EQ(b.data()[1].absE, a.data()[1].absE);
  }
  egc_AbsHomCueImg abs;
  abs.cueArrE = image.cueArrE;
  abs.widthE = abs.heightE = 8;
  const std::string absText = ebs_record(esm_IO_ASCII, abs);
  EXPECT_EQ(absText.substr(0, absText.find("cue arr = ")),
            "egc_AbsHomCueImg egc_AbsHomCueImg version = 1.00\nwidth =       8\nheight =      8\n");
  egc_AbsHomCueImg absBack;
  ebs_readRecord(esm_IO_ASCII, absText, absBack);
  EXPECT_EQ(dynamic_cast<const egc_AbsCue&>(absBack.cue(7, 7)).data()[0], 8.0f);

  // A width that does not match the jets would let queries run past them.
  std::string wider = text;
  // The search text is 11 characters long, padding included, so a change in the column layout of
  // the record has to be followed here.
  wider.replace(wider.find("width =   8"), 11, "width =   16");
  egc_APhHomCueImg back;
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, wider, back);
            }).find("a cue image of 16 x 8 is not square"),
            std::string::npos);
  // The refused record leaves the image as it was: no jets, no half set-up
  // work jet for a sub-pixel query to run through.
  EXPECT_EQ(back.width(), 0);
  EXPECT_EQ(back.cueArrE.size(), 0);
  EXPECT_NE(ebs_errorText([&] { back.cue(0.5f, 0); }).find("holds no jets"), std::string::npos);

  egc_APhHomTrf trafo;
  egc_GaborParam bank;
  bank.init(2, 4, pi / 2, 1 / std::sqrt(2.0), 2 * pi, 2.0);
  trafo.gaborParam(bank);
  egc_APhHomTrf trafoBack;
  ebs_readRecord(esm_IO_ASCII, ebs_record(esm_IO_ASCII, trafo), trafoBack);
  EXPECT_TRUE(trafoBack == trafo);
  EXPECT_TRUE(trafoBack.isSameTrafo(trafo));
  EXPECT_FALSE(trafoBack.isSameTrafo(egc_AbsHomTrf()));
}

TEST_F(EgcHomCueImage, TransformsRefuseOtherOutputClasses) {
  egc_APhHomTrf aph;
  egc_AbsHomTrf abs;
  egc_AbsHomCueImg absImage;
  egc_APhHomCueImg aphImage;
  eim_FloatImage image;
  image.size(16, 16);
  EXPECT_EQ(ebs_errorText([&] { aph.transform(image, absImage); }),
            "ert_Error evc_CueImage& egc_APhHomTrf::transform( const eim_Image& imageA, "
            "evc_CueImage& outCueImageA ) const: outCueImageA 'egc_AbsHomCueImg' must be "
            "'egc_APhHomCueImg'");
  EXPECT_EQ(ebs_errorText([&] { abs.transform(image, aphImage); }),
            "ert_Error evc_CueImage& egc_AbsHomTrf::transform( const eim_Image& imageA, "
            "evc_CueImage& outCueImageA ) const: outCueImageA 'egc_APhHomCueImg' must be "
            "'egc_AbsHomCueImg'");
  // A width of 16 is a power of two; the height of 8 makes the image fail. The output class
  // matches this time, so it cannot be the reason for the refusal.
  image.size(16, 8);
  EXPECT_NE(ebs_errorText([&] {
              aph.transform(image, aphImage);
            }).find("image of 16 x 8 is not square with a power-of-two width"),
            std::string::npos);
}

}  // namespace
