// The creators behind an image transform: the patch geometry against the
// image read directly (angle, mirror), the block layout with mirrored cues
// and maps, the mapped creators against the fixed ones on a cue frame that
// only moves the face, the transform and conversion paths, the errors, and
// the braced and plain records.

#include "vision/vfv/vfv_image_trafo_fvc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/egp/egp_test_groups.h"
#include "vision/eim/eim_float_image.h"
#include "vision/eim/eim_test_images.h"
#include "vision/vde/vde_image_trafo.h"
#include "vision/vfv/vfv_library.h"
#include "vision/vision_libraries.h"
#include "vision/vop/vop_image_ops.h"
#include "vision/vop/vop_scalar_ops.h"
#include "vision/vop/vop_vec_maps.h"

namespace {

class VfvImageTrafoFvcTest : public testing::Test {
 protected:
  // GoogleTest calls this before every test in the suite, so the initialisation has to bear being
  // called again and again in one process.
  void SetUp() override { vision_initAllLibraries(); }
};

// A picture whose pixels differ in x and y, so that turns and mirrors show.
eim_ByteImage ramp(int32 widthA, int32 heightA) {
  eim_ByteImage image;
  image.size(widthA, heightA);
  for (int32 y = 0; y < heightA; ++y) {
    // A step right adds 5 and a step down adds 11, so swapped axes give other values. The mask
    // wraps at 256: pixel (40, 30) is 200 + 330 = 530, stored as 18.
    for (int32 x = 0; x < widthA; ++x) image.pixels()[y * widthA + x] = (5 * x + 11 * y) & 0xFF;
  }
  return image;
}

// The creators round twice the radius to the patch side, so 2.5 gives 5 x 5 pixels and 1.5 gives 3
// x 3. Only the sign of the spin matters for patches: negative means mirrored.
vfv_CueInfo patchCue(float xA, float yA, float radiusA, float angA, int32 spinA) {
  vfv_CueInfo info;
  info.positionE = ets_Float3DVec(xA, yA, 0.0f);
  info.surfaceE = ets_Float3DVec(0.0f, 0.0f, -1.0f);
  info.radiusE = radiusA;
  info.angE = angA;
  info.spinE = spinA;
  info.levelsE = 1;
  return info;
}

// With spin 4 and 2 levels a jet has 8 values; ConfidenceAndGlobalMaps relies on that count for
// its block offsets.
vfv_CueInfo gaborCue(float xA, float yA) {
  vfv_CueInfo info = patchCue(xA, yA, 3.0f, 0.0f, 4);
  info.kAbsE = 1.2f;
  info.factorE = 0.7f;
  info.sigmaE = 2.0f;
  info.levelsE = 2;
  info.precisionE = 50.0f;
  return info;
}

// Keeps the order of the cues, which the tests need because the blocks of the result vector are
// compared in model order.
vfv_CueInfoList modelOf(const std::vector<vfv_CueInfo>& infosA) {
  vfv_CueInfoList list;
  list.listE.size(static_cast<int32>(infosA.size()));
  for (size_t i = 0; i < infosA.size(); ++i)
    list.listE.setElement(static_cast<int32>(i), infosA[i]);
  return list;
}

struct NodeRow {
  int32 id;
  float x, y;
};

egp_SpatialGraph graphOf(const std::vector<NodeRow>& nodesA) {
  egp_SpatialGraph graph;
  for (const NodeRow& n : nodesA) {
    // insertNode() hands back a more general node type. The cast to a reference throws
    // std::bad_cast rather than yielding null if the graph ever made another kind of node.
    auto& node = dynamic_cast<egp_SpatialNode&>(graph.insertNode());
    node.id = n.id;
    node.pos = ets_Float3DVec(n.x, n.y, 0);
  }
  return graph;
}

// Nodes 0 and 1 are the pair the tests use as eyes, 20 pixels apart. The centroid is (50, 42.6),
// and the worked positions further down depend on these coordinates.
egp_SpatialGraph faceGraph() {
  return graphOf({{0, 40, 30}, {1, 60, 30}, {2, 50, 42}, {3, 42, 55}, {4, 58, 56}});
}

// The patch values read straight from the picture: pixel (u, v) of a
// size x size patch at p turned by angA degrees shows the picture at
// p + R(angA) ((u, v) - c); a negative spin mirrors the patch; then the
// values less their mean at unit length.
std::vector<float> expectedPatch(const eim_ByteImage& imageA, int32 pxA, int32 pyA, int32 sizeA,
                                 int32 angA, bool mirrorA) {
  // Integer division, so the size has to be odd for the patch to be centred: size 5 gives c = 2
  // and offsets from -2 to 2.
  const int32 c = (sizeA - 1) / 2;
  std::vector<double> raw;
  for (int32 v = 0; v < sizeA; ++v) {
    for (int32 u0 = 0; u0 < sizeA; ++u0) {
      // The mirror is taken in patch coordinates before the turn: for size 5, column 0 reads what
      // column 4 would show.
      const int32 u = mirrorA ? sizeA - 1 - u0 : u0;
      int32 dx = u - c, dy = v - c;
      // Turns (dx, dy) into (-dy, dx): patch offset (1, 0) becomes (0, 1), so a step right in the
      // patch is a step down in the picture. Any angle other than 90 is read as unturned.
      if (angA == 90) std::swap(dx, dy), dx = -dx;
      // There is no bounds check here, so a caller must choose a centre that keeps the whole patch
      // inside the picture.
      raw.push_back(imageA.pixels()[(pyA + dy) * imageA.widthE + pxA + dx]);
    }
  }
  double mean = 0, squares = 0;
  for (double r : raw) mean += r;
  mean /= static_cast<double>(raw.size());
  for (double& r : raw) {
    // r is a reference, so the mean is gone from the stored value before its square is summed; the
    // length is that of the centred patch. A patch of one value would give length 0 and a division
    // by zero, which the ramp's steps rule out.
    r -= mean;
    squares += r * r;
  }
  std::vector<float> out;
  for (double r : raw) out.push_back(static_cast<float>(r / std::sqrt(squares)));
  return out;
}

void expectNear(const ets_FloatVec& vecA, const std::vector<float>& expectedA, float tolA) {
  // A fatal assertion leaves only this helper, not the calling test, but it stops the loop from
  // reading past the shorter vector. A tolerance of 0 asks for equal values.
  ASSERT_EQ(vecA.size(), static_cast<int32>(expectedA.size()));
  for (int32 i = 0; i < vecA.size(); ++i) EXPECT_NEAR(vecA[i], expectedA[i], tolA) << i;
}

TEST_F(VfvImageTrafoFvcTest, PatchFollowsAngleAndSpin) {
  const eim_ByteImage image = ramp(100, 80);
  vfv_ImageTrafoFixedPatchFvc fixed;
  vfv_ImageTrafoMappedPatchFvc mapped;
  struct Case {
    float ang;
    int32 spin;
  };
  // Angle and spin are crossed, so a mirror applied on the wrong side of the turn shows up in the
  // last case even if both work alone.
  for (const Case& c : {Case{0, 1}, Case{90, 1}, Case{0, -1}, Case{90, -1}}) {
    SCOPED_TRACE(testing::Message() << "ang " << c.ang << " spin " << c.spin);
    const std::vector<float> expected =
        expectedPatch(image, 40, 30, 5, static_cast<int32>(c.ang), c.spin < 0);
    ets_FloatVec vec;
    // getData is called directly, without process(), so neither creator needs a cue model here,
    // and the mapped one needs no reference graph.
    fixed.getData(patchCue(40, 30, 2.5f, c.ang, c.spin), image, vec);
    expectNear(vec, expected, 1e-5f);
    mapped.getData(patchCue(40, 30, 2.5f, c.ang, c.spin), image, vec);
    expectNear(vec, expected, 1e-5f);
  }
}

TEST_F(VfvImageTrafoFvcTest, SymmetrizedBlocksHoldCueThenMirror) {
  const eim_ByteImage image = ramp(100, 80);
  vfv_ImageTrafoFixedPatchFvc creator;
  // The second cue has spin 0 and a smaller radius, so the blocks differ in length: 25 + 25 + 9 +
  // 9 = 68 values.
  creator.cueModelE = modelOf({patchCue(30, 30, 2.5f, 0, 1), patchCue(45, 50, 1.5f, 0, 0)});
  creator.symmetrizeModelE = true;
  // The local map sees cue and mirror together: it keeps the first value of
  // each block and the first value of the mirror's half.
  vop_ScaleVecMap scale;
  scale.factorE = 2.0f;
  creator.localVectorMapE = scale;
  ets_FloatVec vec;
  // With no confidence map set, the score is the constant 1.
  EXPECT_EQ(creator.process(image, faceGraph(), vec), 1.0f);

  // The mirror of the cue at x = 30 lies at x = 70 (about the centre line
  // of the 100 pixel picture), spin -1: its patch is mirrored back.
  std::vector<float> expected = expectedPatch(image, 30, 30, 5, 0, false);
  for (float v : expectedPatch(image, 70, 30, 5, 0, true)) expected.push_back(v);
  for (float v : expectedPatch(image, 45, 50, 3, 0, false)) expected.push_back(v);
  // Spin 0 has no sign to flip, so the mirrored cue at 100 - 45 = 55 is compared with an
  // unmirrored patch.
  for (float v : expectedPatch(image, 55, 50, 3, 0, false)) expected.push_back(v);
  // The local map doubles every value of every block, so the factor can be applied to the joined
  // expectation at the end.
  for (float& v : expected) v *= 2.0f;
  expectNear(vec, expected, 1e-5f);
}

TEST_F(VfvImageTrafoFvcTest, ConfidenceAndGlobalMaps) {
  const eim_ByteImage image = ramp(100, 80);
  vfv_ImageTrafoFixedGaborFvc creator;
  creator.cueModelE = modelOf({gaborCue(40, 30), gaborCue(55, 45)});
  ets_FloatVec plain;
  // This run has no maps and serves as the baseline for both the score and the mapped vector
  // below.
  creator.process(image, faceGraph(), plain);
  ASSERT_EQ(plain.size(), 16);
  for (int32 cue = 0; cue < 2; ++cue) {
    double squares = 0;
    for (int32 i = 0; i < 8; ++i) squares += plain[8 * cue + i] * plain[8 * cue + i];
    EXPECT_NEAR(squares, 1.0, 1e-5) << "every jet at unit length";
  }

  // The score is the confidence map's value of the vector before the
  // global map, which then gives the result.
  vop_LinSclMap conf;
  conf.vecE.size(16);
  // The single 1 at index 3 makes the map's value equal to the fourth entry of whatever vector it
  // is given, which tells the test which vector that was.
  for (int32 i = 0; i < 16; ++i) conf.vecE[i] = i == 3 ? 1.0f : 0.0f;
  creator.confMapE = conf;
  vop_ScaleVecMap scale;
  // The negative factor settles the order: a confidence taken after the global map would come out
  // as -plain[3].
  scale.factorE = -1.0f;
  creator.globalVectorMapE = scale;
  ets_FloatVec vec;
  EXPECT_FLOAT_EQ(creator.process(image, faceGraph(), vec), plain[3]);
  ASSERT_EQ(vec.size(), 16);
  for (int32 i = 0; i < 16; ++i) EXPECT_EQ(vec[i], -plain[i]);
}

TEST_F(VfvImageTrafoFvcTest, FloatImagesAreConvertedAndTransformsApplied) {
  // 2 x 2 blocks of one value, so that halving keeps them exactly.
  eim_ByteImage big;
  big.size(200, 160);
  eim_ByteImage half = ramp(100, 80);
  for (int32 y = 0; y < 160; ++y) {
    // The integer divisions repeat each pixel four times: (80, 60), (81, 60), (80, 61) and (81,
    // 61) all hold the value of half at (40, 30).
    for (int32 x = 0; x < 200; ++x)
      big.pixels()[y * 200 + x] = half.pixels()[(y / 2) * 100 + x / 2];
  }
  vfv_ImageTrafoFixedGaborFvc creator;
  creator.cueModelE = modelOf({gaborCue(40, 30)});
  ets_FloatVec expected;
  creator.process(half, faceGraph(), expected);

  eim_FloatImage floats;
  floats.size(100, 80);
  // Whole numbers from 0 to 255 are exact in a float, so converting back can lose nothing and the
  // comparison may use tolerance 0.
  for (int32 i = 0; i < 100 * 80; ++i) floats.pixels()[i] = half.pixels()[i];
  ets_FloatVec vec;
  creator.process(floats, faceGraph(), vec);
  expectNear(vec, std::vector<float>(expected.arrPtrE, expected.arrPtrE + expected.size()), 0);

  creator.imageTrafoE = vde_DownscaleImageTrafo(ets_IntRect(0, 0, 0, 0), 2);
  // The cue still says (40, 30), a position in the transformed picture of 100 x 80 and not in the
  // 200 x 160 one passed in.
  creator.process(big, faceGraph(), vec);
  expectNear(vec, std::vector<float>(expected.arrPtrE, expected.arrPtrE + expected.size()), 0);

  // The nested creator sees the transformed picture, too.
  vfv_ImageTrafoCueModelFvc nested;
  nested.imageTrafoE = vde_DownscaleImageTrafo(ets_IntRect(0, 0, 0, 0), 2);
  // The inner creator's own transform has to go before it is nested; with both in place the
  // picture would be halved twice, to 50 x 40.
  creator.imageTrafoE = ebs_ObjectRef();
  nested.fvcE = creator;
  nested.process(big, faceGraph(), vec);
  expectNear(vec, std::vector<float>(expected.arrPtrE, expected.arrPtrE + expected.size()), 0);
  // The nested creator has no model of its own and answers with that of the inner one. The null
  // check is fatal because the next line dereferences the pointer.
  ASSERT_NE(nested.cueModel(), nullptr);
  EXPECT_EQ(nested.cueModel()->size(), 1);
}

TEST_F(VfvImageTrafoFvcTest, MappedCreatorsSampleThroughTheCueFrame) {
  const eim_ByteImage image = ramp(100, 80);
  // The reference graph is the face at half size, elsewhere; its eye
  // distance 20 scaled back to 20 makes the cue frame the face moved by
  // the difference of the centroids.
  egp_SpatialGraph ref = faceGraph();
  // Taken before the graph is changed, because both the scaling and the shift are measured from
  // the original centroid.
  const ets_Float3DVec centre = ref.center(0xFFFFFFFFu);
  ref.scale(centre, 0xFFFFFFFFu, 0.5f);
  ref.translate(ets_Float3DVec(-30.0f, 5.0f, 0.0f));
  // Scaling about the centroid leaves it where it was, so only the translation counts and the
  // shift is (30, -5).
  const ets_Float3DVec shift = centre - ref.center(0xFFFFFFFFu);

  vfv_ImageTrafoMappedPatchFvc mapped;
  mapped.refGraphE = ref;
  mapped.refDistanceE.set(0, 1, 20.0f);
  // The first cue stands at (40 - 30, 30 + 5) = (10, 35) in the cue frame and has to be sampled at
  // (40, 30) in the picture.
  mapped.cueModelE = modelOf({patchCue(40 - shift.x, 30 - shift.y, 2.5f, 0, 1),
                              patchCue(52 - shift.x, 44 - shift.y, 2.5f, 90, 1)});
  vfv_ImageTrafoFixedPatchFvc fixed;
  fixed.cueModelE = modelOf({patchCue(40, 30, 2.5f, 0, 1), patchCue(52, 44, 2.5f, 90, 1)});
  ets_FloatVec want, got;
  fixed.process(image, faceGraph(), want);
  mapped.process(image, faceGraph(), got);
  // The sample positions now come from a fit in floating point instead of being given, so the
  // tolerance is wider than the 1e-5 used for direct reads.
  expectNear(got, std::vector<float>(want.arrPtrE, want.arrPtrE + want.size()), 2e-3f);

  // With the origin at node 2, cue (0, 0) samples where node 2 lies.
  mapped.originIdE = 2;
  mapped.cueModelE = modelOf({patchCue(0, 0, 2.5f, 0, 1)});
  // Node 2 of faceGraph() is at (50, 42), so the fixed cue goes there.
  fixed.cueModelE = modelOf({patchCue(50, 42, 2.5f, 0, 1)});
  fixed.process(image, faceGraph(), want);
  mapped.process(image, faceGraph(), got);
  expectNear(got, std::vector<float>(want.arrPtrE, want.arrPtrE + want.size()), 2e-3f);

  // A reference squashed to half width: the cue frame's eye distance
  // scales both axes back by 2, and the per-axis fit halves y again.
  egp_SpatialGraph squashed = faceGraph();
  for (int32 i = 0; i < squashed.nodeCount(); ++i) {
    // A reference, not a copy: writing to pos.x moves the node in the graph itself. centre still
    // fits, since faceGraph() returns the same nodes each time.
    ets_Float3DVec& pos = squashed.node(i).pos;
    pos.x = centre.x + 0.5f * (pos.x - centre.x);
  }
  mapped.refGraphE = squashed;
  // Back to no origin node; a 2 left over from the step above would make the cue below relative to
  // that node.
  mapped.originIdE = -1;
  // The frame doubles y about the centroid, so height 30 is written as 42.6 + 2 * (30 - 42.6) =
  // 17.4. The squashed x is doubled back to its old value, so 40 stays.
  mapped.cueModelE = modelOf({patchCue(40, centre.y + 2 * (30 - centre.y), 2.5f, 0, 1)});
  fixed.cueModelE = modelOf({patchCue(40, 30, 2.5f, 0, 1)});
  fixed.process(image, faceGraph(), want);
  mapped.process(image, faceGraph(), got);
  expectNear(got, std::vector<float>(want.arrPtrE, want.arrPtrE + want.size()), 2e-3f);

  vfv_ImageTrafoMappedGaborFvc gabor;
  gabor.refGraphE = ref;
  gabor.refDistanceE.set(0, 1, 20.0f);
  // The graph holds ids 0 to 4, so 5 is the first one that cannot be found.
  gabor.originIdE = 5;
  gabor.cueModelE = modelOf({gaborCue(0, 0)});
  EXPECT_EQ(ebs_errorText([&] { gabor.process(image, faceGraph(), got); }),
            "ert_Error float vfv_ImageTrafoMappedGaborFvc::process( const eim_Image& imageA, const "
            "egp_SpatialGraph& graphA, ets_FloatVec& vecA ) const:\noriginIdE (5) on in ref graph");
}

TEST_F(VfvImageTrafoFvcTest, MappedCreatorsTakeNodesInNoGroupAsLandmarks) {
  // Reference and face graphs in no group, or partly so, give the vector of
  // the same graphs in group 1, with the origin on an odd and an even node.
  const eim_ByteImage image = ramp(100, 80);
  egp_SpatialGraph ref = faceGraph();
  ref.scale(ref.center(0xFFFFFFFFu), 0xFFFFFFFFu, 0.5f);
  ref.translate(ets_Float3DVec(-30.0f, 5.0f, 0.0f));
  // Moving one node keeps the reference from being a plain scaled copy of the face. On an exact
  // copy a fit that left out some nodes would give the same map, and the test could not tell.
  ref.node(2).pos.x += 2;
  for (int32 origin : {-1, 1, 2}) {
    // Builds a fresh creator on each call, so no state from one grouping can leak into the next.
    // Its cue positions need no expected place, since runs are only compared with each other.
    const auto run = [&](egp_GroupCase refA, egp_GroupCase faceA) {
      vfv_ImageTrafoMappedPatchFvc mapped;
      mapped.refGraphE = egp_withGroups(ref, refA.bits, refA.oddBits);
      mapped.refDistanceE.set(0, 1, 20.0f);
      mapped.originIdE = origin;
      mapped.cueModelE = modelOf({patchCue(4, 3, 2.5f, 0, 1), patchCue(-6, 8, 2.5f, 90, 1)});
      ets_FloatVec vec;
      mapped.process(image, egp_withGroups(faceGraph(), faceA.bits, faceA.oddBits), vec);
      return vec;
    };
    const ets_FloatVec expected = run({1, 1}, {1, 1});
    for (const egp_GroupCase& r : egp_groupCases) {
      // Regroups the reference alone first, then reference and face together.
      for (const egp_GroupCase& f : {egp_GroupCase{1, 1}, r}) {
        SCOPED_TRACE(testing::Message()
                     << origin << " " << r.bits << r.oddBits << " " << f.bits << f.oddBits);
        const ets_FloatVec got = run(r, f);
        ASSERT_EQ(got.size(), expected.size());
        // Equality without tolerance: the grouping must not change even the rounding of the fit.
        for (int32 i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << i;
      }
    }
  }
}

TEST_F(VfvImageTrafoFvcTest, Errors) {
  const eim_ByteImage image = ramp(100, 80);
  const std::string fixedGabor =
      "float vfv_ImageTrafoFixedGaborFvc::process( const eim_Image& imageA, const "
      "egp_SpatialGraph& graphA, ets_FloatVec& vecA ) const";
  // The messages of the nested process() have no colon after the signature while those of the
  // fixed creators do, so the colon is added case by case.
  const std::string nestedProcess =
      "float vfv_ImageTrafoCueModelFvc::process( const eim_Image& imageA, const "
      "egp_SpatialGraph& graphA, ets_FloatVec& vecA ) const";
  const std::string fixedData =
      "void vfv_ImageTrafoFixedPatchFvc::getData( const vfv_CueInfo& infoA, const eim_ByteImage& "
      "imageA, ets_FloatVec& vecA ) const";
  const std::string mappedData =
      "void vfv_ImageTrafoMappedPatchFvc::getData( const vfv_CueInfo& infoA, const "
      "eim_ByteImage& imageA, ets_FloatVec& vecA ) const";
  ets_FloatVec vec;

  vfv_ImageTrafoFixedGaborFvc gabor;
  vfv_ImageTrafoFixedPatchFvc patch;
  vfv_ImageTrafoMappedPatchFvc mappedPatch;
  vfv_ImageTrafoCueModelFvc nested;
  vfv_CueInfo withImageMap = patchCue(40, 30, 2.5f, 0, 1);
  withImageMap.ivmapE = vop_Fourier32ImgVecMap();
  vfv_CueInfo withScalarMap = patchCue(40, 30, 2.5f, 0, 1);
  withScalarMap.mapE = vop_LinSclMap();
  struct Case {
    std::function<void()> action;
    std::string text;
  };
  // The cases run in this order on shared creators, and some rely on what an earlier one set.
  // Moving or removing one can change which error a later one meets.
  const std::vector<Case> cases = {
      {[&] { gabor.process(image, faceGraph(), vec); }, fixedGabor + ":\ncue model missing"},
      {[&] {
         gabor.cueModelE = ebs_FloatObj(1);
         gabor.process(image, faceGraph(), vec);
       },
       fixedGabor + ":\ninvalid cue model"},
      {[&] {
         // The invalid cue model of the previous case is still set, so getting this text also
         // shows that the transform is checked before the model.
         gabor.imageTrafoE = ebs_FloatObj(1);
         gabor.process(image, faceGraph(), vec);
       },
       fixedGabor + ":\nInvalid image trafo (ebs_FloatObj). vde_ImageTrafo expected"},
      {[&] {
         // A valid model and an empty transform clear both earlier faults, so the call gets as far
         // as getJet, which is the method named in the message.
         vfv_CueInfo flat = gaborCue(40, 30);
         flat.sigmaE = 0;
         gabor.cueModelE = modelOf({flat});
         gabor.imageTrafoE = ebs_ObjectRef();
         gabor.process(image, faceGraph(), vec);
       },
       "void vfv_ImageTrafoFixedGaborFvc::getJet( const vfv_CueInfo& infoA, const eim_ByteImage& "
       "imageA, const vfv_Gabor& gaborA, ets_FloatVec& jetA ) const:\nsigma == 0"},
      {[&] { patch.getData(patchCue(40, 30, 0.5f, 0, 1), image, vec); },
       fixedData + ":\nradius < 1"},
      {[&] {
         // The conflict needs both maps: one on the creator and one in the cue, where withImageMap
         // brings the second.
         patch.localImgVecMapE = vop_Fourier32ImgVecMap();
         patch.getData(withImageMap, image, vec);
       },
       fixedData +
           ":\nlocalImgVecMapE and ivmap in cue info cannot both be specified at the same time"},
      {[&] { mappedPatch.getData(withScalarMap, image, vec); },
       mappedData + ":\ninvalid vector map vop_LinSclMap"},
      {[&] { nested.process(image, faceGraph(), vec); },
       nestedProcess + "\ninvalid or missing fvcE"},
      {[&] {
         // A valid inner creator gets past the check of the case before, so the transform is the
         // one at fault.
         nested.fvcE = vfv_ImageTrafoFixedGaborFvc();
         nested.imageTrafoE = ebs_FloatObj(1);
         nested.process(image, faceGraph(), vec);
       },
       nestedProcess + "\ninvalid imageTrafoE (ebs_FloatObj)"},
      {[&] {
         nested.fvcE = ebs_FloatObj(1);
         nested.cueModel();
       },
       "const vfv_CueModelFvc& vfv_ImageTrafoCueModelFvc::cueModelFvc() const:\nmissing or "
       "incorrect fvcE"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    // The whole text is compared, signature included, so rewording a message or changing a
    // signature string means changing it here as well.
    EXPECT_EQ(ebs_errorText(cases[i].action), "ert_Error " + cases[i].text) << "case " << i;
  }
}

template <class Fvc>
Fvc filled() {
  // Sets all six fields the image transform creators share to something other than their empty
  // defaults, so a field lost in writing or reading cannot go unnoticed. The rectangle's four
  // numbers differ so that swapped ones show.
  Fvc fvc;
  fvc.imageTrafoE = vde_DownscaleImageTrafo(ets_IntRect(1, 2, 30, 40), 2);
  fvc.cueModelE = modelOf({gaborCue(3, 4)});
  fvc.symmetrizeModelE = true;
  vop_ScaleVecMap scale;
  scale.factorE = 3.0f;
  fvc.localVectorMapE = scale;
  fvc.confMapE = vop_LinSclMap();
  fvc.globalVectorMapE = vop_L2NormVecMap();
  return fvc;
}

TEST_F(VfvImageTrafoFvcTest, RecordsRoundTrip) {
  ebs_expectRecordRoundTrip(filled<vfv_ImageTrafoFixedGaborFvc>());
  vfv_ImageTrafoFixedPatchFvc fixedPatch = filled<vfv_ImageTrafoFixedPatchFvc>();
  fixedPatch.localImgVecMapE = vop_Fourier32ImgVecMap();
  ebs_expectRecordRoundTrip(fixedPatch);
  vfv_ImageTrafoMappedGaborFvc mappedGabor = filled<vfv_ImageTrafoMappedGaborFvc>();
  mappedGabor.refGraphE = faceGraph();
  // These fields exist only in the mapped creators, so filled() cannot set them.
  mappedGabor.refDistanceE.set(2, 3, 7.5f);
  mappedGabor.originIdE = 4;
  ebs_expectRecordRoundTrip(mappedGabor);
  vfv_ImageTrafoMappedPatchFvc mappedPatch = filled<vfv_ImageTrafoMappedPatchFvc>();
  mappedPatch.refGraphE = faceGraph();
  mappedPatch.originIdE = 1;
  mappedPatch.localImgVecMapE = vop_Fourier32ImgVecMap();
  ebs_expectRecordRoundTrip(mappedPatch);
  vfv_ImageTrafoCueModelFvc nested;
  nested.imageTrafoE = vde_DownscaleImageTrafo(ets_IntRect(0, 0, 10, 10), 3);
  // Nests a creator that itself holds a graph and maps, so records inside records are covered too.
  nested.fvcE = mappedGabor;
  ebs_expectRecordRoundTrip(nested);

  // Pins the exact text of an empty creator: key order, padding, tabs and the form of a null
  // reference.
  EXPECT_EQ(ebs_record(esm_IO_ASCII, vfv_ImageTrafoFixedGaborFvc()),
            "vfv_ImageTrafoFixedGaborFvc 1.00\n{\n"
            "\timage trafo =       ebs_ObjectRef to NULL \n"
            "\tcue model =         ebs_ObjectRef to NULL \n"
            "\tsymmetrize model =  false\n"
            "\tlocal vector map =  ebs_ObjectRef to NULL \n"
            "\tconf map =          ebs_ObjectRef to NULL \n"
            "\tglobal vector map = ebs_ObjectRef to NULL \n}\n");
}

TEST_F(VfvImageTrafoFvcTest, BracedReadsTakeAnyOrder) {
  vfv_ImageTrafoMappedGaborFvc fvc;
  // "conf map" before "cue model" needs a second pass.
  ebs_readRecord(esm_IO_ASCII,
                 "vfv_ImageTrafoMappedGaborFvc 1.00 { origin id = 7 conf map = NULL "
                 "symmetrize model = true cue model = NULL }",
                 fvc);
  EXPECT_EQ(fvc.originIdE, 7);
  EXPECT_TRUE(fvc.symmetrizeModelE);
  vfv_ImageTrafoFixedGaborFvc fixed;
  // The fixed creator has no origin id, so the reader stops at that key and asks for the closing
  // brace.
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII,
                             "vfv_ImageTrafoFixedGaborFvc 1.00 { symmetrize model = true "
                             "origin id = 7 }",
                             fixed);
            }).find("'}' expected"),
            std::string::npos);
  // The flag had already been read as true when the error came, so false here shows that the read
  // was rolled back.
  EXPECT_FALSE(fixed.symmetrizeModelE) << "a failed read leaves the creator as it was";

  vfv_ImageTrafoFixedPatchFvc patch;
  // Set to a value other than the default, so that the reads below can show it was kept and not
  // reset.
  patch.symmetrizeModelE = true;
  ebs_readRecord(esm_IO_ASCII, "vfv_ImageTrafoFixedPatchFvc 1.01 cue model = NULL", patch);
  EXPECT_TRUE(patch.symmetrizeModelE);
  // An opening brace has to be closed, whereas the unbraced record above may end after the fields
  // it has.
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, "vfv_ImageTrafoFixedPatchFvc 1.01 { cue model = NULL",
                             patch);
            }),
            "");

  // Version 1.00 of the plain record has no symmetrize flag: the byte
  // after the two references goes, and the flag keeps its value.
  vfv_ImageTrafoFixedPatchFvc written;
  // This field comes after the byte to be cut out, so it reads correctly only if the reader does
  // not look for the flag.
  written.globalVectorMapE = vop_L2NormVecMap();
  std::string old = ebs_record(esm_IO_BINARY, written);
  // The first match is taken as the version number; everything before it, such as the class id,
  // stays as written.
  const size_t version = old.find(le32(101));
  ASSERT_NE(version, std::string::npos);
  old.replace(version, 4, le32(100));
  // Skips the 4 bytes of the version and two empty references. Their size is measured by writing
  // one, so the offset follows the record format.
  const size_t flag = version + 4 + 2 * ebs_record(esm_IO_BINARY, ebs_ObjectRef()).size();
  ASSERT_EQ(old[flag], '\0');
  old.erase(flag, 1);
  // The returned count of consumed bytes has to equal the shortened record, so nothing is left
  // over or read beyond it.
  EXPECT_EQ(ebs_readRecord(esm_IO_BINARY, old, patch), static_cast<int64>(old.size()));
  EXPECT_TRUE(patch.symmetrizeModelE);
  EXPECT_FALSE(patch.globalVectorMapE.isEmpty());
}

}  // namespace
