/*
 * Checks the space-domain Gabor transform on a synthetic periodic texture, with the homogeneous
 * transform as reference. A transform holding a Gabor bank prepares a cue image from the texture;
 * the tests then query single jets, extract jets at three points, refill the same image and pass
 * both objects through records. Where both sides run the same computation, values are compared
 * exactly, elsewhere within a tolerance. Jets that must outlive the next query are copied, because
 * egc_SpcTrafo returns a reference to its one result jet.
 */
#include "vision/egc/egc_spc_cue_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/egc/egc_bunch.h"
#include "vision/egc/egc_compact_jets.h"
#include "vision/egc/egc_hom_cue_image.h"
#include "vision/egc/egc_library.h"
#include "vision/egc/egc_trafo_factory.h"
#include "vision/ege/ege_cluster2d.h"
#include "vision/eim/eim_byte_image.h"

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr int32 width = 64;

class EgcSpcCueImage : public testing::Test {
 protected:
  // Runs once before the first test of the suite, not before each test.
  static void SetUpTestSuite() { egc_init(); }
};

// Kernel support of 4 widths: the space kernels are cut off there, and at
// the usual 2 widths the cut leaks into the weak high-frequency responses.
egc_GaborParam standardBank() {
  egc_GaborParam param;
  // 5 levels of 8 directions give the 40 entries that the loops below run over.
  param.init(5, 8, pi / 2, 1 / std::sqrt(2.0), 2 * pi, 4.0);
  return param;
}

// A periodic smooth texture of whole periods across the image, shifted by
// phaseA.
eim_ByteImage texture(double phaseA = 0) {
  // One step of w is 1/64 of a turn, so waves with integer factors close up at the image edges.
  // The transform wraps its sections round those edges and must meet no seam there.
  const double w = 2 * pi / width;
  eim_ByteImage image;
  image.size(width, width);
  for (int32 y = 0; y < width; ++y) {
    for (int32 x = 0; x < width; ++x) {
      // The amplitudes add up to 115, so v stays within 13 to 243 and the clamp never cuts a wave.
      // phaseA enters the first wave only: another phase changes the pattern instead of merely
      // moving it.
      const double v = 128 + 40 * std::cos(w * (3 * x + 5 * y) + 0.3 + phaseA) +
                       30 * std::cos(w * (7 * x - 2 * y)) +
                       25 * std::sin(w * (-4 * x + 9 * y) + 1.1) +
                       20 * std::cos(w * (11 * x + 6 * y));
      image.pixel(x, y) = static_cast<uint8>(std::lround(std::clamp(v, 0.0, 255.0)));
    }
  }
  return image;
}

ege_Cluster2D points() {
  ege_Cluster2D cluster;
  cluster.size(3);
  cluster[0] = ets_Float2DVec(10, 20);
  // The one point off the pixel grid, so that the phase correction for the sub-pixel offset takes
  // part.
  cluster[1] = ets_Float2DVec(31.5f, 7.25f);
  cluster[2] = ets_Float2DVec(50, 44);
  return cluster;
}

TEST_F(EgcSpcCueImage, SpaceJetsAgreeWithHomogeneousJets) {
  const egc_GaborParam param = standardBank();
  const eim_ByteImage image = texture();
  egc_APhSpcTrf spc;
  spc.gaborParamE = param;
  egc_APhSpcCueImg spcImage;
  spc.transform(image, spcImage);
  EXPECT_EQ(spcImage.width(), width);
  EXPECT_EQ(spcImage.height(), width);
  egc_APhHomTrf hom;
  hom.gaborParam(param);
  egc_APhHomCueImg homImage;
  hom.transform(image, homImage);
  // For p = 63 the row is 40 - 63 = -23, which stands for row 41 of the periodic image.
  for (int32 p : {0, 9, 21, 63}) {
    const egc_APhCue homJet = dynamic_cast<const egc_APhCue&>(homImage.cue(p, 40 - p));
    const egc_APhCue& spcJet = dynamic_cast<const egc_APhCue&>(spcImage.cue(p, 40 - p));
    EXPECT_GT(homJet.sim(spcJet), 0.99f) << p;
    // The phases agree too: the similarity without any displacement.
    double phaseSim = 0;
    for (int32 i = 0; i < 40; ++i) {
      // The difference is taken modulo 65536 and read as signed, giving an angle between -pi and
      // pi: 10 - 65530 becomes 16 units, not almost a whole turn back.
      const double dp = static_cast<int16>(static_cast<uint16>(homJet.data()[i].phaseE.valueE -
                                                               spcJet.data()[i].phaseE.valueE)) *
                        (2 * pi / 65536);
      phaseSim += homJet.data()[i].absE * spcJet.data()[i].absE * std::cos(dp);
    }
    EXPECT_GT(phaseSim, 0.99) << p;
  }
}

TEST_F(EgcSpcCueImage, QueriesAndExtractionFillEveryCollectionKind) {
  const egc_GaborParam param = standardBank();
  egc_APhSpcCueImg image;
  egc_APhSpcTrf trafo;
  trafo.gaborParamE = param;
  trafo.transform(texture(), image);
  const ege_Cluster2D cluster = points();
  // Slots 0 and 1 exist from here on; a query with a higher slot number would throw.
  image.spcTrafoE.cacheSlots(2);

  const egc_APhCue whole = image.cue(cluster[1]);
  const egc_APhCue cached = image.cue(cluster[1], 0);
  // Same point and slot as the query before, so the responses come from the cache and must match
  // bit for bit.
  const egc_APhCue again = image.cue(cluster[1].x, cluster[1].y, 0);
  for (int32 i = 0; i < whole.size(); ++i) {
    EXPECT_EQ(cached.data()[i].phaseE.valueE, whole.data()[i].phaseE.valueE);
    EXPECT_EQ(again.data()[i].absE, cached.data()[i].absE);
  }
  // A partial jet holds only its range, not normalised.
  const egc_APhCue& part = image.partialCue(0, 8, cluster[1]);
  double partEnergy = 0;
  for (int32 i = 0; i < 8; ++i) partEnergy += part.data()[i].absE * part.data()[i].absE;
  EXPECT_GT(partEnergy, 0);
  for (int32 i = 8; i < part.size(); ++i) EXPECT_EQ(part.data()[i].absE, 0.0f) << i;
  // The partial jet covers the full bank but keeps its raw amplitudes. Dividing by the root of its
  // similarity with itself cancels that scale, so 1 remains if it is proportional to the whole
  // jet.
  EXPECT_NEAR(
      image.partialCue(0, 40, cluster[1], 1).sim(whole) /
          std::sqrt(
              image.partialCue(0, 40, cluster[1], 1).sim(image.partialCue(0, 40, cluster[1], 1))),
      1.0, 1e-5);

  egc_APhHomCueArr jets;
  image.extractCues(cluster, jets);
  ASSERT_EQ(jets.size(), 3);
  egc_APhCompactCueArr compact;
  image.extractCues(cluster, compact);
  ASSERT_EQ(compact.size(), 3);
  EXPECT_EQ(compact.levelsE, 5);
  EXPECT_EQ(compact.directionsE, 8);
  egc_AbsHomCueArr magnitudes;
  image.extractCues(cluster, magnitudes);
  ASSERT_EQ(magnitudes.size(), 3);
  for (int32 j = 0; j < 3; ++j) {
    const egc_APhCue query = image.cue(cluster[j]);
    const egc_APhCue& stored = dynamic_cast<const egc_APhCue&>(jets.cue(j));
    const egc_AbsCue& abs = dynamic_cast<const egc_AbsCue&>(magnitudes.cue(j));
    double norm = 0;
    for (int32 i = 0; i < 40; ++i) {
      EXPECT_EQ(stored.data()[i].absE, query.data()[i].absE);
      EXPECT_EQ(stored.data()[i].phaseE.valueE, query.data()[i].phaseE.valueE);
      EXPECT_EQ(abs.data()[i], query.data()[i].absE);
      // Amplitude and phase alternate, jet after jet: entry 3 of jet 1 has its amplitude at 2 * 43
      // = 86 and its phase at 87. 16384 stands for amplitude 1.
      const int32 m = compact.dataE[2 * (40 * j + i)];
      EXPECT_NEAR(m, query.data()[i].absE * 16384, 0.51);
      EXPECT_EQ(static_cast<uint16>(compact.dataE[2 * (40 * j + i) + 1]),
                query.data()[i].phaseE.valueE);
      norm += static_cast<double>(m) * m;
    }
    // Rounding moves each of the 40 amplitudes by about half a unit at most, so the norm can be
    // off by about 0.5 * sqrt(40) = 3.2.
    EXPECT_NEAR(std::sqrt(norm), 16384, 4);
  }
  // A bunch is filled as a plain jet array.
  egc_APhBunchCue bunch;
  image.extractCues(cluster, bunch);
  ASSERT_EQ(bunch.size(), 3);
  EXPECT_EQ(dynamic_cast<const egc_APhCue&>(bunch.cue(2)).data()[5].absE,
            dynamic_cast<const egc_APhCue&>(jets.cue(2)).data()[5].absE);
  evc_CueArr other;
  EXPECT_EQ(ebs_errorText([&] { image.extractCues(cluster, other); }),
            "ert_Error evc_CueCollection& extractCues( const ege_Cluster2D& clusterA, "
            "evc_CueCollection& outCueCollectionA ) const: cannot store cues in 'evc_CueArr'");
}

TEST_F(EgcSpcCueImage, ASecondImageReusesThePyramid) {
  egc_APhSpcTrf trafo;
  trafo.gaborParamE = standardBank();
  egc_APhSpcCueImg image;
  trafo.transform(texture(), image);
  const ebs_Object* pyramid = image.workImageE.objectPtr.get();
  // Copied, since it is compared after the image has been refilled. Slot -1 means no cache.
  const egc_APhCue first = image.cue(20, 20, -1);
  trafo.transform(texture(1.5), image);
  EXPECT_EQ(image.workImageE.objectPtr.get(), pyramid);
  EXPECT_EQ(dynamic_cast<const eim_PyramidalImage*>(pyramid)->depth(), 4);
  egc_APhSpcCueImg fresh;
  trafo.transform(texture(1.5), fresh);
  const egc_APhCue second = image.cue(20, 20, -1);
  const egc_APhCue& expected = fresh.cue(20, 20, -1);
  int32 moved = 0;
  for (int32 i = 0; i < 40; ++i) {
    EXPECT_EQ(second.data()[i].absE, expected.data()[i].absE);
    EXPECT_EQ(second.data()[i].phaseE.valueE, expected.data()[i].phaseE.valueE);
    if (second.data()[i].phaseE.valueE != first.data()[i].phaseE.valueE) ++moved;
  }
  // Guards the equalities above: they would also hold if both images still answered for the first
  // texture, so many phases must really have changed.
  EXPECT_GT(moved, 20);

  // A copy answers like the original.
  const egc_APhSpcCueImg copy = image;
  EXPECT_NEAR(copy.cue(20, 20).sim(image.cue(20, 20)), 1.0f, 1e-6);

  egc_APhHomCueImg wrong;
  EXPECT_EQ(ebs_errorText([&] { trafo.transform(texture(), wrong); }),
            "ert_Error evc_CueImage& egc_APhSpcTrf::transform( const eim_Image&, evc_CueImage& "
            "outCueImageA ) const: outCueImageA 'egc_APhHomCueImg' must be 'egc_APhSpcCueImg'");
}

TEST_F(EgcSpcCueImage, RecordsKeepOnlyTheParameters) {
  egc_APhSpcTrf trafo;
  trafo.gaborParamE = standardBank();
  const std::string text = ebs_record(esm_IO_ASCII, trafo);
  // Compares the text before the nested bank record, leaving that record's own format out of this
  // test.
  EXPECT_EQ(text.substr(0, text.find("egc_GaborParam")),
            "egc_APhSpcTrf egc_APhSpcTrf version = 1.00\ngabor param = ");
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    egc_APhSpcTrf back;
    ebs_readRecord(type, ebs_record(type, trafo), back);
    EXPECT_TRUE(back.isSameTrafo(trafo));
  }
  egc_APhSpcTrf other;
  EXPECT_FALSE(other.isSameTrafo(trafo));

  egc_APhSpcCueImg image;
  trafo.transform(texture(), image);
  EXPECT_EQ(ebs_record(esm_IO_ASCII, image), "egc_APhSpcCueImg egc_APhSpcCueImg version = 1.00\n");
  egc_APhSpcCueImg back;
  ebs_readRecord(esm_IO_ASCII, ebs_record(esm_IO_ASCII, image), back);
  // The record holds the header line alone, so an image read back has no size and refuses queries
  // until a transform fills it.
  EXPECT_EQ(back.width(), 0);
  EXPECT_NE(ebs_errorText([&] { back.cue(1, 1); }).find("not prepared by a transform"),
            std::string::npos);
  image.free();
  EXPECT_EQ(image.width(), 0);
  EXPECT_TRUE(image.workImageE.isEmpty());

  // The factory makes the space transform for the other precisions.
  const ebs_ObjectPtr made = egc_createTrafo(egc_classIdArr[7], trafo.gaborParamE, 5);
  ASSERT_TRUE(made);
  // The cast to a reference throws for another class, so this line checks the type made as well as
  // its parameters.
  EXPECT_TRUE(dynamic_cast<const egc_APhSpcTrf&>(*made).isSameTrafo(trafo));
}

}  // namespace
