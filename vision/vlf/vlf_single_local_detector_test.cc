#include "vision/vlf/vlf_single_local_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vision_libraries.h"
#include "vision/vlf/vlf_graph_estimators.h"
#include "vision/vlf/vlf_patch_image_trafo.h"
#include "vision/vlf/vlf_test_face.h"

namespace {

// Passes everywhere; each patch weighs 1 / (positions of its image at
// stride 1), so that every scanned level weighs 1 in total. Records where
// it was evaluated.
class UniformFeature : public vlf_Feature {
 public:
  explicit UniformFeature(int32 sizeA) : sizeE(sizeA) {}
  UniformFeature(const UniformFeature&) = default;
  using vlf_Feature::evaluate;
  ebs_ObjectPtr clone() const override {
    UniformFeature* copy = new UniformFeature(*this);
    ebs_ObjectPtr ptr(copy);
    copy->unref();
    return ptr;
  }
  int32 stages() const override { return 1; }
  int32 activeStages() const override { return 1; }
  int32 patchWidth() const override { return sizeE; }
  int32 patchHeight() const override { return sizeE; }
  float activity(const vlf_Patch&) const override { return 0; }
  int32 evaluate(const vlf_Patch& patchA, vlf_Opinion& opinionA) const override {
    visitsE.push_back({patchA.xE, patchA.yE});
    const double positions =
        double(patchA.imgWidthE - sizeE + 1) * double(patchA.imgHeightE - sizeE + 1);
    opinionA.stageE += 1;
    opinionA.stagesE += 1;
    opinionA.confidenceE += static_cast<float>(1 / positions);
    opinionA.statusE = 0;
    return 0;
  }
  void roll(float) override {}
  void mirror(float) override {}

  int32 sizeE;
  mutable std::vector<std::pair<int32, int32>> visitsE;
};

// The patch transform puts the eyes (nodes 0 and 1) 30 apart at (17, 32)
// and (47, 32) of a 64 x 64 patch.
ebs_ObjectRef patchTrafo() {
  ebs_ObjectRef ref;
  ref = vlf_graphOf({{0, {-15, 0, 0}}, {1, {15, 0, 0}}});
  vlf_PatchImageTrafo t(ref, false, 64, 64, vde_RefDistance(0, 1, 30), ets_Float2DVec(0, 0));
  t.depthFitE = false;
  ebs_ObjectRef held;
  held = t;
  return held;
}

// Eyes 40 apart: patch coordinates scale by 4/3 into the picture.
egp_SpatialGraph eyes(float dxA, float dyA) {
  return vlf_graphOf({{0, {80 + dxA, 100 + dyA, 0}}, {1, {120 - dxA, 100, 0}}});
}

vlf_SingleLocalDetector detector(vlf_Feature* featureA, float minA, float maxA, float stepA) {
  vlf_SingleLocalDetector d;
  d.imageTrafoE = patchTrafo();
  vlf_hold(d.featureE, featureA);
  d.minScaleE = minA;
  d.maxScaleE = maxA;
  d.scaleStepE = stepA;
  d.strideE = 1;
  // One node on the feature patch's centre pixel: the patch centre the
  // detector averages is half a pixel further, in patch coordinates.
  const float c = 0.5f * static_cast<float>(featureA->patchWidth() - 1);
  d.refGraphE = vlf_graphOf({{7, {c, c, 0}}});
  return d;
}

class VlfSingleLocalDetectorTest : public testing::Test {
 protected:
  void SetUp() override { vision_initAllLibraries(); }
};

TEST_F(VlfSingleLocalDetectorTest, FindsThePlantedBlobAndItsScale) {
  // The same blob planted at two sizes: the found scales keep their ratio
  // and the node lands on the blob's centre.
  float scales[2] = {};
  for (int32 k = 0; k < 2; ++k) {
    const float sigma = k == 0 ? 2.0f : 4.0f;
    const eim_ByteImage image = vlf_blobImage(200, 200, {{101, 111, sigma}});
    vlf_SingleLocalDetector d = detector(new vlf_BlobFeature(9, 3, 60), 0.5f, 8, 1.05f);
    for (const ets_Float2DVec& shift : {ets_Float2DVec(0, 0), ets_Float2DVec(2, -2)}) {
      egp_SpatialGraph out;
      const float confidence = d.process(image, eyes(shift.x, shift.y), out);
      EXPECT_GT(confidence, 0);
      ASSERT_EQ(out.nodeCount(), 1);
      EXPECT_EQ(out.node(0).id, 7);
      EXPECT_LT(std::hypot(out.node(0).pos.x - 101, out.node(0).pos.y - 111), 1.0)
          << sigma << " " << out.node(0).pos.x << " " << out.node(0).pos.y;
    }
    // The placed graph's principal matrix carries the mean scale.
    egp_SpatialGraph out;
    d.process(image, eyes(0, 0), out);
    scales[k] = out.principalMat(0, 0);
  }
  EXPECT_NEAR(scales[1] / scales[0], 2.0, 0.2) << scales[0] << " " << scales[1];

  // With a merger the input nodes it lists are kept beside the placed one.
  const eim_ByteImage image = vlf_blobImage(200, 200, {{101, 111, 2}});
  vlf_SingleLocalDetector merged = detector(new vlf_BlobFeature(9, 3, 60), 0.5f, 8, 1.05f);
  vlf_SelectiveGraphMerger* merger = vlf_hold(merged.graphMergerE, new vlf_SelectiveGraphMerger);
  merger->idArr1E.append(0);
  merger->idArr2E.append(7);
  egp_SpatialGraph out;
  merged.process(image, eyes(0, 0), out);
  ASSERT_EQ(out.nodeCount(), 2);
  EXPECT_EQ(out.node(0).id, 0);
  EXPECT_EQ(out.node(1).id, 7);
}

TEST_F(VlfSingleLocalDetectorTest, NodesInNoGroupArePlacedLikeAnyOther) {
  // Reference, trafo reference and input graphs in no group, or partly so,
  // give the graph of the same graphs in group 1, with their own group fields.
  const eim_ByteImage image = vlf_blobImage(200, 200, {{101, 111, 2}});
  const auto run = [&](egp_GroupCase refA, egp_GroupCase inA) {
    vlf_SingleLocalDetector d = detector(new vlf_BlobFeature(9, 3, 60), 0.5f, 8, 1.05f);
    const float c = 4;
    d.refGraphE = egp_withGroups(vlf_graphOf({{7, {c, c, 0}}, {8, {c + 3, c - 2, 0}}}), refA.bits,
                                 refA.oddBits);
    auto& trafo = dynamic_cast<vlf_PatchImageTrafo&>(*d.imageTrafoE.objectPtr);
    trafo.refGraphE =
        egp_withGroups(vlf_graphOf({{0, {-15, 0, 0}}, {1, {15, 0, 0}}}), refA.bits, refA.oddBits);
    egp_SpatialGraph out;
    d.process(image, egp_withGroups(eyes(2, -2), inA.bits, inA.oddBits), out);
    return out;
  };
  const egp_SpatialGraph expected = run({1, 1}, {1, 1});
  for (const egp_GroupCase& ref : egp_groupCases) {
    for (const egp_GroupCase& in : {egp_GroupCase{1, 1}, ref}) {
      SCOPED_TRACE(testing::Message() << ref.bits << ref.oddBits << " " << in.bits << in.oddBits);
      const egp_SpatialGraph got = run(ref, in);
      ASSERT_EQ(got.nodeCount(), 2);
      for (int32 i = 0; i < 2; ++i) {
        EXPECT_EQ(got.node(i).pos, expected.node(i).pos) << i;
        EXPECT_EQ(got.node(i).bf.bitsE, i % 2 ? ref.oddBits : ref.bits) << i;
      }
    }
  }
}

TEST_F(VlfSingleLocalDetectorTest, EqualLevelsGiveTheGeometricMeanScaleAndNeighboursGoClockwise) {
  const eim_ByteImage image = vlf_blobImage(200, 200, {});
  UniformFeature* f = new UniformFeature(9);
  vlf_SingleLocalDetector d = detector(f, 1, 3, 2);  // levels 1 and 2
  egp_SpatialGraph out;
  const float confidence = d.process(image, eyes(0, 0), out);
  EXPECT_NEAR(out.principalMat(0, 0), std::sqrt(2.0), 1e-5);
  // D / N: the two levels' weights over every evaluation.
  EXPECT_NEAR(confidence, 2.0 / static_cast<double>(f->visitsE.size()), 1e-7);
  // A target side reaching the source exactly loses one: 63 x 63 at scale
  // 1 (55 x 55 positions) and 31 x 31 at scale 2.
  EXPECT_EQ(f->visitsE.size(), 55u * 55u + 23u * 23u);

  // Stride 2 with a stage drop of 0: each position, then its 8 neighbours
  // clockwise from the top-left; the default drop -1 evaluates none.
  for (int32 drop : {0, -1}) {
    f->visitsE.clear();
    d.strideE = 2;
    d.denseStageDropE = drop;
    d.maxScaleE = 1.5f;
    d.process(image, eyes(0, 0), out);
    const std::vector<std::pair<int32, int32>> first(f->visitsE.begin(),
                                                     f->visitsE.begin() + (drop == 0 ? 10 : 2));
    const std::vector<std::pair<int32, int32>> expected =
        drop == 0 ? std::vector<std::pair<int32, int32>>{{1, 1}, {0, 0}, {1, 0}, {2, 0}, {2, 1},
                                                         {2, 2}, {1, 2}, {0, 2}, {0, 1}, {3, 1}}
                  : std::vector<std::pair<int32, int32>>{{1, 1}, {3, 1}};
    EXPECT_EQ(first, expected);
    // x and y from 1 to 64 - 9 - 1 in steps of 2: 27 x 27 positions.
    EXPECT_EQ(f->visitsE.size(), (drop == 0 ? 9u : 1u) * 27u * 27u);
  }
}

TEST_F(VlfSingleLocalDetectorTest, NothingScannedPlacesTheGraphAtScaleOne) {
  const eim_ByteImage image = vlf_blobImage(200, 200, {{101, 111, 2}});
  UniformFeature* f = new UniformFeature(9);
  vlf_SingleLocalDetector d = detector(f, 2, 2, 1.1f);
  d.refGraphE = vlf_graphOf({{7, {4.5f, 4.5f, 0}}});
  egp_SpatialGraph out;
  EXPECT_EQ(d.process(image, eyes(0, 0), out), 0.0f);
  EXPECT_TRUE(f->visitsE.empty());
  // At patch (0, 0), which the eyes' similarity puts at (80, 100) - 4/3 (17, 32).
  EXPECT_NEAR(out.node(0).pos.x, 80 - 68.0 / 3, 1e-3);
  EXPECT_NEAR(out.node(0).pos.y, 100 - 128.0 / 3, 1e-3);
  EXPECT_EQ(out.principalMat(0, 0), 1.0f);
}

TEST_F(VlfSingleLocalDetectorTest, ResamplesWithEdgeClampAndHalvesByRoundedMeans) {
  vlf_SingleLocalDetector d;
  eim_ByteImage source(5, 4, true);
  for (int32 i = 0; i < 20; ++i) source.pixels()[i] = static_cast<uint8>((i * 53) % 251);
  for (float sigma : {0.55f, 0.8f, 1.0f, 1.7f}) {
    d.trafoImageE = source;
    d.halvingsE = 0;
    d.scaleE = sigma;
    d.resample();
    // Double-precision bilinear sampling at r t / 65536, clamped at the
    // last row and column; the fixed-point result truncates.
    const double t = std::floor(static_cast<double>(sigma * 65536.0f));
    for (int32 r = 0; r < d.scaledImageE.height(); ++r) {
      for (int32 c = 0; c < d.scaledImageE.width(); ++c) {
        const double sy = r * t / 65536, sx = c * t / 65536;
        const int32 y0 = static_cast<int32>(sy), x0 = static_cast<int32>(sx);
        const int32 y1 = std::min(y0 + 1, 3), x1 = std::min(x0 + 1, 4);
        const double fy = sy - y0, fx = sx - x0;
        auto p = [&](int32 xA, int32 yA) { return double(source.pixels()[yA * 5 + xA]); };
        const double v = (1 - fy) * ((1 - fx) * p(x0, y0) + fx * p(x1, y0)) +
                         fy * ((1 - fx) * p(x0, y1) + fx * p(x1, y1));
        EXPECT_NEAR(d.scaledImageE.pixels()[r * d.scaledImageE.width() + c], v, 1.0)
            << sigma << " " << r << " " << c;
      }
    }
    // Sizes: (side << 16) / t, one less when it reaches the side exactly.
    EXPECT_EQ(d.scaledImageE.width(), sigma == 1.0f ? 4 : static_cast<int32>((5 << 16) / t));
  }
  d.trafoImageE = source;
  d.halvingsE = 0;
  d.setScale(3);
  EXPECT_EQ(d.halvingsE, 1);
  ASSERT_EQ(d.trafoImageE.width(), 2);
  ASSERT_EQ(d.trafoImageE.height(), 2);
  for (int32 y = 0; y < 2; ++y) {
    for (int32 x = 0; x < 2; ++x) {
      const uint8* s = source.pixels();
      const int32 sum = s[2 * y * 5 + 2 * x] + s[2 * y * 5 + 2 * x + 1] +
                        s[(2 * y + 1) * 5 + 2 * x] + s[(2 * y + 1) * 5 + 2 * x + 1];
      EXPECT_EQ(d.trafoImageE.pixels()[y * 2 + x], (sum + 2) >> 2);
    }
  }
}

TEST_F(VlfSingleLocalDetectorTest, ErrorsAndRecords) {
  const eim_ByteImage image = vlf_blobImage(200, 200, {});
  egp_SpatialGraph out;
  const std::string signature =
      "ert_Error float vlf_SingleLocalDetector::process( const eim_Image& imageA, const "
      "egp_SpatialGraph& inGraphA, egp_SpatialGraph& outGraphA ) const:\n";
  struct Case {
    std::function<void(vlf_SingleLocalDetector&)> spoil;
    const char* text;
  };
  const Case cases[] = {
      {[](vlf_SingleLocalDetector& dA) { dA.imageTrafoE = ebs_IntArr(); },
       "missing or invalid image trafo"},
      {[](vlf_SingleLocalDetector& dA) { dA.featureE.objectPtr = ebs_ObjectPtr(); },
       "missing or invalid feature"},
      {[](vlf_SingleLocalDetector& dA) { dA.confMapE = ebs_IntArr(); }, "invalid confidence map"},
      {[](vlf_SingleLocalDetector& dA) { dA.refGraphE.objectPtr = ebs_ObjectPtr(); },
       "refGraphE missing or no egp_Graph"},
      {[](vlf_SingleLocalDetector& dA) { dA.strideE = 0; }, "strideE (0) is below 1"},
      {[](vlf_SingleLocalDetector& dA) { dA.scaleStepE = 1; }, "scaleStepE (1) is not above 1"},
      {[](vlf_SingleLocalDetector& dA) { dA.minScaleE = 0; }, "minScaleE (0) is not above 0"},
  };
  for (const Case& c : cases) {
    vlf_SingleLocalDetector d = detector(new UniformFeature(9), 1, 3, 2);
    c.spoil(d);
    EXPECT_EQ(ebs_errorText([&] { d.process(image, eyes(0, 0), out); }), signature + c.text);
  }

  // A feature patch of negative size would scan past the image.
  vlf_SingleLocalDetector negative = detector(new UniformFeature(-5), 1, 3, 2);
  EXPECT_EQ(ebs_errorText([&] { negative.process(image, eyes(0, 0), out); }),
            signature + "feature patch -5 x -5 is negative");
  // A patch and a stride near the int32 range leave no position to scan.
  vlf_SingleLocalDetector huge = detector(new UniformFeature(2147483647), 1, 3, 2);
  huge.strideE = 2147483647;
  EXPECT_EQ(huge.process(image, eyes(0, 0), out), 0.0f);

  // A patch transform sized by its output image meets an empty work image.
  vlf_SingleLocalDetector unsized = detector(new UniformFeature(9), 1, 3, 2);
  dynamic_cast<vlf_PatchImageTrafo&>(*unsized.imageTrafoE.objectPtr).widthE = -1;
  EXPECT_NE(ebs_errorText([&] {
              unsized.process(image, eyes(0, 0), out);
            }).find("empty patch (0 x 64): set width and height or size the output image"),
            std::string::npos);

  vlf_SingleLocalDetector d;
  d.imageTrafoE = patchTrafo();
  d.stageBaseE = 0.25f;
  d.minScaleE = 0.5f;
  d.maxScaleE = 4;
  d.scaleStepE = 1.2f;
  d.strideE = 2;
  d.denseStageDropE = 1;
  d.refGraphE = vlf_graphOf({{7, {4, 4, 0}}});
  d.graphMergerE = vlf_SelectiveGraphMerger();
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    vlf_SingleLocalDetector back;
    ebs_readRecord(io, ebs_record(io, d), back);
    EXPECT_EQ(ebs_record(io, back), ebs_record(io, d));
  }
  // A record cut short in its last field leaves the detector read into as
  // it was.
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string whole = ebs_record(io, d);
    vlf_SingleLocalDetector target;
    const std::string before = ebs_record(io, target);
    const size_t cut = io == esm_IO_ASCII ? whole.rfind('=') : whole.size() - 2;
    EXPECT_NE(ebs_errorText([&] { ebs_readRecord(io, whole.substr(0, cut), target); }), "");
    EXPECT_EQ(ebs_record(io, target), before);
  }
  // The stage drop and the merger are optional lines.
  vlf_SingleLocalDetector minimal;
  ebs_readRecord(esm_IO_ASCII,
                 "vlf_SingleLocalDetector 1.00 image trafo = NULL feature = NULL stage base = 0.5 "
                 "min scale = 1 max scale = 2 scale step = 1.5 stride = 3 ref graph = NULL conf "
                 "map = NULL",
                 minimal);
  EXPECT_EQ(minimal.denseStageDropE, -1);
  EXPECT_EQ(minimal.strideE, 3);
  EXPECT_TRUE(minimal.graphMergerE.isEmpty());
}

}  // namespace
