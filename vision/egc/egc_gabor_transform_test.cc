// The frequency-domain transforms end to end, on generated images: plane
// waves, shifted cosines and shifted textures, whose true phases and shifts
// are known.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/egc/egc_hom_cue_image.h"
#include "vision/egc/egc_library.h"
#include "vision/egc/egc_pyr_cue_image.h"
#include "vision/eim/eim_float_image.h"

namespace {

constexpr double pi = 3.14159265358979323846;
// Must be a power of two, since the transforms refuse other widths.
constexpr int32 width = 64;

class EgcGaborTransform : public testing::Test {
 protected:
  static void SetUpTestSuite() { egc_init(); }
};

// The wavelengths run from 4 pixels at level 0 (2 pi over pi/2) to 16 pixels at level 4 (2 pi over
// pi/8).
egc_GaborParam standardBank() {
  egc_GaborParam param;
  param.init(5, 8, pi / 2, 1 / std::sqrt(2.0), 2 * pi, 2.0);
  return param;
}

eim_FloatImage generated(const std::function<double(int32, int32)>& valueA) {
  eim_FloatImage image;
  image.size(width, width);
  for (int32 y = 0; y < width; ++y) {
    for (int32 x = 0; x < width; ++x) image.pixel(x, y) = static_cast<float>(valueA(x, y));
  }
  return image;
}

// A periodic smooth texture: a few waves of whole periods across the image.
double texture(int32 xA, int32 yA) {
  // One period across the image. Multiplied by whole numbers it makes the texture repeat after 64
  // pixels, so a wrapped shift leaves no seam.
  const double w = 2 * pi / width;
  return 128 + 40 * std::cos(w * (3 * xA + 5 * yA) + 0.3) + 30 * std::cos(w * (7 * xA - 2 * yA)) +
         25 * std::sin(w * (-4 * xA + 9 * yA) + 1.1) + 20 * std::cos(w * (11 * xA + 6 * yA));
}

// The remainder of a negative number is negative in C++, hence the added width: -1 gives -1, then
// 63, and stays 63.
int32 wrap(int32 vA) { return ((vA % width) + width) % width; }

double phaseRadians(uint16 aA, uint16 bA) {
  // Reducing the difference to 16 bits takes the short way round the circle: 10 - 65530 becomes 16
  // units and not -65520. The result lies from -pi up to, but not including, pi.
  return static_cast<int16>(static_cast<uint16>(aA - bA)) * (2 * pi / 65536);
}

TEST_F(EgcGaborTransform, PlaneWavePhasesAdvanceByTheWaveVector) {
  // Kernel 0 of the bank is (pi/2, 0); a wave of 16 periods matches it. A
  // wave vector counts y upward, so its phase grows towards the top row.
  const egc_GaborParam param = standardBank();
  // 16 periods in 64 pixels make pi/2 per pixel, the x component of kernel 0; the 4 periods below
  // make pi/8.
  const double kx = 2 * pi * 16 / width;
  const double ky = 2 * pi * 4 / width;
  const eim_FloatImage wave =
      generated([&](int32 x, int32 y) { return 100 + 50 * std::cos(kx * x - ky * y); });
  egc_APhHomTrf trafo;
  trafo.gaborParam(param);
  egc_APhHomCueImg image;
  trafo.transform(wave, image);
  ASSERT_EQ(image.width(), width);
  for (int32 y : {3, 30}) {
    for (int32 x : {0, 17, 40}) {
      const egc_APhCue here = dynamic_cast<const egc_APhCue&>(image.cue(x, y));
      const egc_APhCue& right = dynamic_cast<const egc_APhCue&>(image.cue(x + 1, y));
      // The expected step is that of the wave, not of the kernel: a filter responding to a single
      // wave oscillates at the wave's frequency.
      EXPECT_NEAR(phaseRadians(right.data()[0].phaseE.valueE, here.data()[0].phaseE.valueE), kx,
                  0.02);
      const egc_APhCue& below = dynamic_cast<const egc_APhCue&>(image.cue(x, y + 1));
      // Entry 1 points pi/8 away from the x axis, so it lies near the tilted wave too. Going one
      // row down lowers the phase, because image rows count downward and wave vectors upward.
      EXPECT_NEAR(phaseRadians(below.data()[1].phaseE.valueE, here.data()[1].phaseE.valueE), -ky,
                  0.05);
      // The squared magnitudes must add up to 1, so the jets come out of the transform normalised.
      double sum = 0;
      for (int32 i = 0; i < here.size(); ++i) sum += here.data()[i].absE * here.data()[i].absE;
      EXPECT_NEAR(sum, 1.0, 1e-5);
    }
  }
}

TEST_F(EgcGaborTransform, ShiftedImagesGiveTheirShiftAsDisplacement) {
  const egc_GaborParam param = standardBank();
  struct Case {
    const char* name;
    std::function<double(int32, int32)> value;
    int32 dx, dy;
    bool wave;
  } cases[] = {
      {"cosine",
       [](int32 x, int32 y) { return 100 + 60 * std::cos(2 * pi * (5 * x + 3 * y) / width); }, 1, 0,
       true},
      {"texture", texture, 2, -1, false},
      {"texture", texture, -1, 1, false},
  };
  // Both transforms serve every case; the parameters and width stay the same, so their kernels can
  // be reused.
  egc_APhHomTrf hom;
  hom.gaborParam(param);
  egc_APhPyrTrf pyr;
  pyr.gaborParam(param);
  for (const Case& c : cases) {
    const eim_FloatImage first = generated(c.value);
    // Reading the first image at x - dx moves its content by +dx: what was at 10 appears at 12 for
    // a shift of 2. Wrapping brings content pushed over one edge back in at the other.
    const eim_FloatImage second =
        generated([&](int32 x, int32 y) { return c.value(wrap(x - c.dx), wrap(y - c.dy)); });
    const evc_Trafo* trafos[] = {&hom, &pyr};
    for (const evc_Trafo* trafo : trafos) {
      ebs_ObjectPtr out1, out2;
      // Each transform names the class of cue image it fills, which lets one loop drive both kinds
      // through the base class.
      out1.create(trafo->cueImageClassId());
      out2.create(trafo->cueImageClassId());
      evc_CueImage& image1 = dynamic_cast<evc_CueImage&>(*out1);
      evc_CueImage& image2 = dynamic_cast<evc_CueImage&>(*out2);
      trafo->transform(first, image1);
      trafo->transform(second, image2);
      for (int32 p : {10, 33}) {
        const egc_APhCue jet1 = dynamic_cast<const egc_APhCue&>(image1.cue(p, p + 5));
        ets_Float2DVec disp;
        // Both jets come from the same position, so the shift has to be recovered from their phase
        // differences.
        const float sim = jet1.disp(image2.cue(p, p + 5), disp);
        if (c.wave) {
          // One wave fixes only the shift along its wave vector.
          const double n = std::hypot(5.0, 3.0);
          // Both sides are projected on the direction (5, 3), whose length is about 5.83. The
          // shift (1, 0) gives an expected value of about 0.857.
          EXPECT_NEAR((disp.x * 5 + disp.y * 3) / n, (c.dx * 5 + c.dy * 3) / n, 0.05) << p;
        } else {
          EXPECT_NEAR(disp.x, c.dx, 0.3) << c.name << " " << trafo->classId().name << " " << p;
          EXPECT_NEAR(disp.y, c.dy, 0.3) << c.name << " " << trafo->classId().name << " " << p;
        }
        EXPECT_GT(sim, 0.9f) << c.name;
        // The same point in the shifted image is the best magnitude match.
        const egc_APhCue jet2 = dynamic_cast<const egc_APhCue&>(image2.cue(p + c.dx, p + 5 + c.dy));
        EXPECT_NEAR(jet1.sim(jet2), 1.0f, 0.02) << c.name << " " << trafo->classId().name;
      }
    }
  }
}

TEST_F(EgcGaborTransform, PyramidJetsAgreeWithHomogeneousJets) {
  const egc_GaborParam param = standardBank();
  const eim_FloatImage image = generated(texture);
  egc_APhHomTrf aphHom;
  egc_APhPyrTrf aphPyr;
  egc_AbsHomTrf absHom;
  egc_AbsPyrTrf absPyr;
  aphHom.gaborParam(param);
  aphPyr.gaborParam(param);
  absHom.gaborParam(param);
  absPyr.gaborParam(param);
  egc_APhHomCueImg aphHomImage;
  egc_APhPyrCueImg aphPyrImage;
  egc_AbsHomCueImg absHomImage;
  egc_AbsPyrCueImg absPyrImage;
  aphHom.transform(image, aphHomImage);
  aphPyr.transform(image, aphPyrImage);
  absHom.transform(image, absHomImage);
  absPyr.transform(image, absPyrImage);
  // The smallest kernel section is a quarter of the width, so 4 levels.
  ASSERT_EQ(aphPyrImage.levelCountArrE.size(), 4);
  for (int32 p : {0, 9, 21, 63}) {
    const egc_APhCue hom = dynamic_cast<const egc_APhCue&>(aphHomImage.cue(p, 40 - p));
    const egc_APhCue& pyrJet = dynamic_cast<const egc_APhCue&>(aphPyrImage.cue(p, 40 - p));
    EXPECT_GT(hom.sim(pyrJet), 0.995f) << p;
    ets_Float2DVec disp;
    // Both jets describe one point of one image, so the estimated displacement has to be close to
    // 0 as well.
    EXPECT_GT(hom.disp(pyrJet, disp), 0.99f) << p;
    EXPECT_NEAR(disp.x, 0, 0.05);
    EXPECT_NEAR(disp.y, 0, 0.05);
    // The magnitude transforms make the magnitudes of the abs-phase ones.
    const egc_AbsCue absJet = dynamic_cast<const egc_AbsCue&>(absHomImage.cue(p, 40 - p));
    // Compares a magnitude jet directly with one that also carries phases. The bound is tighter
    // than for the pyramid because both come from homogeneous transforms of the same image.
    EXPECT_GT(absJet.sim(hom), 0.9999f);
    EXPECT_GT(absJet.sim(absPyrImage.cue(p, 40 - p)), 0.995f);
  }
}

TEST_F(EgcGaborTransform, KernelsAreKeptForOneWidthAndRebuiltForAnother) {
  egc_APhHomTrf trafo;
  trafo.gaborParam(standardBank());
  // The copy takes over the parameters but no kernels, so it is uninitialised; the comparison
  // below then ignores the width.
  egc_APhHomTrf other = trafo;
  EXPECT_TRUE(trafo.isSameTrafo(other));
  egc_APhHomCueImg image;
  trafo.transform(generated(texture), image);
  EXPECT_TRUE(trafo.initializedE);
  const egc_FrqKernel* kernel = &trafo.frqTrafoE.kernel(0);
  trafo.transform(generated([](int32 x, int32) { return x; }), image);
  // An unchanged address shows that the second image of the same width did not replace the
  // kernels.
  EXPECT_EQ(&trafo.frqTrafoE.kernel(0), kernel);
  eim_FloatImage large;
  large.size(128, 128);
  other.transform(large, image);
  EXPECT_EQ(image.width(), 128);
  // Both hold kernels now, one for width 64 and the other for 128, so equal parameters no longer
  // suffice.
  EXPECT_FALSE(trafo.isSameTrafo(other));
  // Going back to width 64 rebuilds the kernels of the second transform, and the two agree again.
  other.transform(generated(texture), image);
  EXPECT_TRUE(trafo.isSameTrafo(other));
  // Assigning parameters drops the kernels.
  other = static_cast<const ebs_Object&>(trafo);
  // The source is initialised at this point, so a false flag shows that its state was not taken
  // over.
  EXPECT_FALSE(other.initializedE);
}

}  // namespace
