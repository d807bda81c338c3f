// The pose-normalised creators: the mirror-pair weights on frontal, turned
// and rolled faces, the patches' size, centring and mirroring on a
// mirror-symmetric picture, the errors of both creators and their records.

#include "vision/vfv/vfv_pose_fvc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/egp/egp_test_groups.h"
#include "vision/eim/eim_float_image.h"
#include "vision/eim/eim_test_images.h"
#include "vision/eim/eim_warp.h"
#include "vision/vfv/vfv_test_faces.h"
#include "vision/vision_libraries.h"

namespace {

class VfvPoseFvcTest : public testing::Test {
 protected:
  void SetUp() override { vision_initAllLibraries(); }
};

const eim_ByteImage& faceImage() {
  static const eim_ByteImage image = eim_patternImage(160, 160, 5);
  return image;
}

// Smooth and mirror-symmetric about the column x = 80.
const eim_ByteImage& symmetricImage() {
  static const eim_ByteImage image = [] {
    eim_ByteImage made(161, 161, false);
    for (int32 y = 0; y < 161; ++y) {
      for (int32 x = 0; x < 161; ++x) {
        const double d = std::abs(x - 80);
        made.pixel(x, y) = static_cast<uint8>(
            std::lround(120 + 60 * std::sin(0.35 * d) * std::cos(0.21 * y) + 0.8 * d));
      }
    }
    return made;
  }();
  return image;
}

// A cue whose normal leans sideways by leanA (x of the normal).
vfv_CueInfo leaningCue(float xA, float yA, float leanA, int32 spinA) {
  vfv_CueInfo cue = vfv_testCue(xA, yA, 2, spinA);
  cue.surfaceE = ets_Float3DVec(leanA, 0.0f, -0.8f);
  return cue;
}

template <class Fvc>
Fvc creator(const std::vector<vfv_CueInfo>& cuesA) {
  Fvc fvc;
  fvc.refGraphE = vfv_testRefGraph();
  fvc.cueModel(vfv_testCueList(cuesA));
  fvc.borderE = 6.0f;
  return fvc;
}

// The shares of the two halves of every pair of blockA values.
std::vector<double> halves(const ets_FloatVec& vecA, int32 blockA) {
  std::vector<double> norms;
  for (int32 i = 0; i + blockA <= vecA.size(); i += blockA) {
    norms.push_back(vfv_testNorm(vecA, i, blockA / 2));
    norms.push_back(vfv_testNorm(vecA, i + blockA / 2, blockA / 2));
  }
  return norms;
}

TEST_F(VfvPoseFvcTest, PairWeightsFollowThePose) {
  const std::vector<vfv_CueInfo> cues = {leaningCue(-10, -4, 0.6f, 4), leaningCue(0, 12, 0, 4)};
  const vfv_AdvancedFvc advanced = creator<vfv_AdvancedFvc>(cues);
  const vfv_PatchFvc patches = creator<vfv_PatchFvc>(cues);
  struct Run {
    const vfv_CueModelFvc& fvc;
    int32 block;
  };
  for (const Run& run : {Run{advanced, 16}, Run{patches, 50}}) {
    SCOPED_TRACE(run.fvc.classId().name);
    ets_FloatVec frontal, left, right;
    EXPECT_EQ(run.fvc.process(faceImage(), vfv_testFace(1.25f, 80, 80), frontal), 1.0f);
    ASSERT_EQ(frontal.size(), 2 * run.block);
    // A frontal face shows a cue and its mirror alike.
    for (double share : halves(frontal, run.block)) EXPECT_NEAR(share, 0.5, 1e-3);

    run.fvc.process(faceImage(), vfv_testFace(1.25f, 80, 80, 25), left);
    run.fvc.process(faceImage(), vfv_testFace(1.25f, 80, 80, -25), right);
    const std::vector<double> l = halves(left, run.block), r = halves(right, run.block);
    // A turned face favours the side that faces the camera: turned by 25
    // degrees, the two normals (+-0.6, 0, -0.8) differ in depth by
    // 2 x 0.6 sin 25, so the nearer one takes 1 / (1 + exp(-that)); the other
    // turn favours the other side as much. A cue without lean keeps 0.5.
    const double share = 1 / (1 + std::exp(-2 * 0.6 * std::sin(25 * M_PI / 180)));
    EXPECT_NEAR(l[0], share, 5e-3);
    EXPECT_NEAR(l[0] + l[1], 1.0, 1e-4);
    EXPECT_NEAR(r[1], share, 5e-3);
    EXPECT_NEAR(l[2], 0.5, 1e-3);
  }

  // Without steepness every pair shares equally, whatever the pose.
  vfv_AdvancedFvc flat = advanced;
  flat.weightExpE = 0;
  ets_FloatVec vec;
  flat.process(faceImage(), vfv_testFace(1.25f, 80, 80, 25), vec);
  for (double share : halves(vec, 16)) EXPECT_NEAR(share, 0.5, 1e-4);
}

TEST_F(VfvPoseFvcTest, NodesInNoGroupAreLandmarksLikeAnyOther) {
  // Reference and face graphs in no group, or partly so, give the vectors of
  // the same graphs in group 1.
  const std::vector<vfv_CueInfo> cues = {leaningCue(-10, -4, 0.6f, 4), leaningCue(6, 12, -0.3f, 4)};
  egp_SpatialGraph face = vfv_testFace(1.25f, 80, 80, 15);
  face.node(2).pos.x += 3;
  const auto run = [&](auto fvcA, egp_GroupCase refA, egp_GroupCase faceA) {
    fvcA.refGraphE = egp_withGroups(vfv_testRefGraph(), refA.bits, refA.oddBits);
    ets_FloatVec vec;
    fvcA.process(faceImage(), egp_withGroups(face, faceA.bits, faceA.oddBits), vec);
    return vec;
  };
  const vfv_AdvancedFvc advanced = creator<vfv_AdvancedFvc>(cues);
  const vfv_PatchFvc patches = creator<vfv_PatchFvc>(cues);
  const ets_FloatVec expected[2] = {run(advanced, {1, 1}, {1, 1}), run(patches, {1, 1}, {1, 1})};
  for (const egp_GroupCase& ref : egp_groupCases) {
    for (const egp_GroupCase& in : {egp_GroupCase{1, 1}, ref}) {
      SCOPED_TRACE(testing::Message() << ref.bits << ref.oddBits << " " << in.bits << in.oddBits);
      const ets_FloatVec got[2] = {run(advanced, ref, in), run(patches, ref, in)};
      for (int32 k = 0; k < 2; ++k) {
        ASSERT_EQ(got[k].size(), expected[k].size());
        for (int32 i = 0; i < got[k].size(); ++i) EXPECT_EQ(got[k][i], expected[k][i]) << k << i;
      }
    }
  }
}

TEST_F(VfvPoseFvcTest, RollIsTakenOut) {
  // The picture and its landmarks turned by 20 degrees about the face's
  // centre give nearly the jets of the upright face.
  ets_Float2DAlt roll;
  roll.setRotation(ets_Float2DVec(80, 80), static_cast<float>(20 * M_PI / 180));
  eim_ByteImage rolled;
  eim_filterWarp(rolled, faceImage(), roll, 160, 160, true, 0.0f);
  egp_SpatialGraph rolledFace = vfv_testFace(1.25f, 80, 80);
  rolledFace.mapXY(roll, 0xFFFFFFFFu);

  const vfv_AdvancedFvc fvc =
      creator<vfv_AdvancedFvc>({leaningCue(-10, -4, 0.3f, 4), leaningCue(6, 10, 0, 4)});
  ets_FloatVec upright, turned;
  fvc.process(faceImage(), vfv_testFace(1.25f, 80, 80), upright);
  fvc.process(rolled, rolledFace, turned);
  ASSERT_EQ(turned.size(), upright.size());
  double dot = 0;
  for (int32 i = 0; i < upright.size(); ++i) dot += static_cast<double>(upright[i]) * turned[i];
  // Both vectors have length sqrt(2 x 0.5^2 x 2) = 1.
  EXPECT_GT(dot, 0.97);
}

TEST_F(VfvPoseFvcTest, PatchesAreCentredAndMirroredWithNegativeSpin) {
  // Radius 2.5: 5 x 5 patches. On a mirror-symmetric face the mirror of a
  // cue with spin 1 shows its patch flipped back, equal to the cue's; with
  // spin 0 neither is flipped, so the mirror's patch is the cue's flipped.
  for (const int32 spin : {1, 0}) {
    SCOPED_TRACE(spin);
    vfv_PatchFvc fvc = creator<vfv_PatchFvc>({leaningCue(-8, 2, 0, spin)});
    fvc.borderE = 20.0f;
    ets_FloatVec vec;
    fvc.process(symmetricImage(), vfv_testFace(1.25f, 80, 80), vec);
    ASSERT_EQ(vec.size(), 50);
    double sum = 0;
    for (int32 i = 0; i < 25; ++i) sum += vec[i];
    EXPECT_NEAR(sum, 0.0, 1e-5);
    double same = 0, flipped = 0;
    for (int32 v = 0; v < 5; ++v) {
      for (int32 u = 0; u < 5; ++u) {
        same = std::max(same, std::abs(static_cast<double>(vec[25 + v * 5 + u] - vec[v * 5 + u])));
        flipped = std::max(flipped,
                           std::abs(static_cast<double>(vec[25 + v * 5 + u] - vec[v * 5 + 4 - u])));
      }
    }
    EXPECT_LT(spin == 1 ? same : flipped, 0.03);
    EXPECT_GT(spin == 1 ? flipped : same, 0.1);
  }
}

TEST_F(VfvPoseFvcTest, RefusesWhatItCannotSample) {
  const std::string advancedSig =
      "ert_Error float vfv_AdvancedFvc::process( const eim_Image& imageA, const "
      "egp_SpatialGraph& graphA, ets_FloatVec& vecA ) const:\n";
  const std::string patchSig =
      "ert_Error float vfv_PatchFvc::process( const eim_Image& imageA, const egp_SpatialGraph& "
      "graphA, ets_FloatVec& vecA ) const:\n";
  const std::string jetSig = "ert_Error void vfv_AdvancedFvc::getJet(....):\n";
  const std::string dataSig = "ert_Error void vfv_PatchFvc::getData(....):\n";
  eim_FloatImage floats;
  floats.size(8, 8);
  const vfv_CueInfo plain = vfv_testCue(0, 0, 1, 2);
  vfv_CueInfo flat = plain, coarse = plain, small = plain, wider = plain;
  flat.sigmaE = 0;
  coarse.precisionE = 0.5f;
  small.radiusE = 0.5f;
  small.positionE.x = 5;
  wider.radiusE = 3.0f;
  vfv_AdvancedFvc advancedNoModel = creator<vfv_AdvancedFvc>({plain});
  advancedNoModel.cueModelE = ebs_ObjectRef();
  vfv_PatchFvc patchForeign = creator<vfv_PatchFvc>({plain});
  patchForeign.cueModelE = ets_FloatVec();
  const egp_SpatialGraph oneEye = vfv_testGraph({{1, 20, 0, 0}, {2, 0, 20, -10}, {3, -12, 40, 0}});
  vfv_AdvancedFvc advancedOneEye = creator<vfv_AdvancedFvc>({plain});
  advancedOneEye.refGraphE = oneEye;
  vfv_PatchFvc patchOneEye = creator<vfv_PatchFvc>({plain});
  patchOneEye.refGraphE = oneEye;

  const egp_SpatialGraph face = vfv_testFace(1.25f, 80, 80);
  const vfv_AdvancedFvc advanced[] = {creator<vfv_AdvancedFvc>({plain}), advancedNoModel,
                                      creator<vfv_AdvancedFvc>({flat}),
                                      creator<vfv_AdvancedFvc>({coarse})};
  const vfv_PatchFvc patch[] = {creator<vfv_PatchFvc>({plain}), patchForeign,
                                creator<vfv_PatchFvc>({plain, wider}),
                                creator<vfv_PatchFvc>({small})};
  struct Case {
    const vfv_CueModelFvc& fvc;
    const eim_Image& image;
    std::string text;
  };
  const Case cases[] = {
      {advanced[0], floats, advancedSig + "imageA must be eim_ByteImage"},
      {advanced[1], faceImage(), advancedSig + "cue model missing"},
      {advanced[2], faceImage(), jetSig + "sigma == 0"},
      {advanced[3], faceImage(), jetSig + "precision < 1"},
      {advancedOneEye, faceImage(), advancedSig + "reference graph has no eye nodes"},
      {patchOneEye, faceImage(), patchSig + "reference graph has no eye nodes"},
      {patch[0], floats, patchSig + "imageA must be eim_ByteImage"},
      {patch[1], faceImage(), patchSig + "invalid cue model"},
      {patch[2], faceImage(), patchSig + "radius mismatch"},
      {patch[3], faceImage(), dataSig + "radius < 1"},
  };
  for (const Case& c : cases) {
    ets_FloatVec vec;
    EXPECT_EQ(ebs_errorText([&] { c.fvc.process(c.image, face, vec); }), c.text);
  }
  EXPECT_EQ(patch[2].cueBlockSize(1), 4);
  // A block no vector can hold stops at the largest int32 instead of wrapping.
  EXPECT_EQ(creator<vfv_PatchFvc>({vfv_testCue(0, 0, 65536, 65536)}).cueBlockSize(0), 2147483647);
}

TEST_F(VfvPoseFvcTest, RecordsRoundTrip) {
  vfv_AdvancedFvc advanced = creator<vfv_AdvancedFvc>({leaningCue(-10, -4, 0.6f, 4)});
  advanced.maxDepthAngleE = 45.0f;
  advanced.histEqualizationE = false;
  advanced.weightExpE = 2.5f;
  advanced.vectorMapE = ets_Float2DMat(1, 0, 0, 1);
  vfv_PatchFvc patch = creator<vfv_PatchFvc>({leaningCue(-10, -4, 0.6f, 1)});
  patch.maxDepthAngleE = 30.0f;
  for (const vfv_CueModelFvc* fvc : {static_cast<const vfv_CueModelFvc*>(&advanced),
                                     static_cast<const vfv_CueModelFvc*>(&patch)}) {
    ebs_expectRecordRoundTrip(*fvc);
  }
  ebs_expectRecordRoundTrip(vfv_AdvancedFvc());
  ebs_expectRecordRoundTrip(vfv_PatchFvc());
  EXPECT_NE(
      ebs_record(esm_IO_ASCII, advanced).find("\nmax gabor depth angle =   45\nweight exp = "),
      std::string::npos);
  EXPECT_NE(ebs_record(esm_IO_ASCII, patch).find("\nmax depth angle =   30\nweight exp =        "),
            std::string::npos);
}

}  // namespace
