// The feature-vector creators: vector layouts against each other and
// against independent models (the patch spectrum against a plain DFT in
// double), the errors of each creator, the array's length-weighted
// confidence, and one ascii and one binary record round trip per class
// plus the version-gated older records.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/eim/eim_float_image.h"
#include "vision/eim/eim_test_images.h"
#include "vision/vfr/vfr_feature_vector_creator_arr.h"
#include "vision/vfr/vfr_gabor_creators.h"
#include "vision/vfr/vfr_image_creators.h"
#include "vision/vfr/vfr_image_norm.h"
#include "vision/vfr/vfr_library.h"

namespace {

constexpr double pi = 3.14159265358979323846;

class VfrCreatorsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { vfr_init(); }
};

struct NodeRow {
  int32 id;
  float x, y;
  uint32 bits;
};

egp_SpatialGraph graphOf(const std::vector<NodeRow>& nodesA) {
  egp_SpatialGraph graph;
  for (const NodeRow& n : nodesA) {
    auto& node = dynamic_cast<egp_SpatialNode&>(graph.insertNode());
    node.id = n.id;
    node.bf = ebs_BitField(n.bits);
    node.pos = ets_Float3DVec(n.x, n.y, 0);
  }
  return graph;
}

constexpr uint32 patch = 1u << 12;
constexpr uint32 mirror = 1u << 3;
constexpr uint32 filter = 1u << 5;

// A face of five landmarks on a 160 x 160 picture; the reference graph is
// the same layout, smaller and moved.
egp_SpatialGraph faceGraph() {
  return graphOf({{0, 60, 70, 1 | patch | filter},
                  {1, 100, 70, 1 | patch | filter | mirror},
                  {2, 80, 95, 1 | filter},
                  {3, 66, 118, 1 | patch},
                  {4, 94, 118, 1 | filter | mirror}});
}
egp_SpatialGraph refGraph() {
  return graphOf({{0, 20, 20, 1 | patch | filter},
                  {1, 40, 20, 1 | patch | filter | mirror},
                  {2, 30, 33, 1 | filter},
                  {3, 23, 44, 1 | patch},
                  {4, 37, 44, 1 | filter | mirror}});
}
const eim_ByteImage& faceImage() {
  static const eim_ByteImage image = eim_patternImage(160, 160, 7);
  return image;
}

egc_GaborParam compactParam(int32 levelsA, int32 directionsA) {
  egc_GaborParam param;
  param.init(levelsA, directionsA, 2.0, 0.7071, 6.283, 2.0);
  return param;
}

vfr_GaborFeatureVectorCreator gaborCreator(vfr_CmplVecDataType typeA) {
  vfr_GaborFeatureVectorCreator creator;
  creator.gaborParamE = compactParam(5, 8);
  creator.refGraphE = refGraph();
  creator.workWidthE = 64;
  creator.eyeDistanceE = 24;
  creator.cmplVecDataTypeE = typeA;
  creator.normalizeVectorE = false;
  return creator;
}

ets_FloatVec run(const vfr_FeatureVectorCreator& creatorA, float* confidenceA = nullptr) {
  ets_FloatVec vec;
  const float c = creatorA.process(faceImage(), faceGraph(), vec);
  if (confidenceA) *confidenceA = c;
  return vec;
}

std::vector<float> values(const ets_FloatVec& vecA) {
  return std::vector<float>(vecA.arrPtrE, vecA.arrPtrE + vecA.size());
}

TEST_F(VfrCreatorsTest, GaborLayoutsAgree) {
  const ets_FloatVec abs = run(gaborCreator(vfr_ABS_ONLY));
  const ets_FloatVec phs = run(gaborCreator(vfr_PHS_ONLY));
  const ets_FloatVec cat = run(gaborCreator(vfr_ABS_PHS_CONCAT));
  const ets_FloatVec interl = run(gaborCreator(vfr_ABS_PHS_INTERL));
  const int32 n = 5 * 40;
  ASSERT_EQ(abs.size(), n);
  ASSERT_EQ(phs.size(), n);
  ASSERT_EQ(cat.size(), 2 * n);
  ASSERT_EQ(interl.size(), 2 * n);
  bool phaseSeen = false;
  for (int32 i = 0; i < n; ++i) {
    EXPECT_EQ(cat[i], abs[i]);
    EXPECT_EQ(cat[n + i], phs[i]);
    EXPECT_EQ(interl[2 * i], abs[i]);
    EXPECT_EQ(interl[2 * i + 1], phs[i]);
    EXPECT_GE(abs[i], 0.0f);
    EXPECT_GE(phs[i], -pi);
    EXPECT_LT(phs[i], pi);
    phaseSeen = phaseSeen || phs[i] != 0.0f;
  }
  EXPECT_TRUE(phaseSeen);

  vfr_GaborFeatureVectorCreator normalized = gaborCreator(vfr_ABS_ONLY);
  normalized.normalizeVectorE = true;
  double norm = 0;
  for (float v : values(run(normalized))) norm += double(v) * v;
  EXPECT_NEAR(norm, 1.0, 1e-5);

  // A filter bit that no node carries samples nothing.
  vfr_GaborFeatureVectorCreator none = normalized;
  none.filterBitE = 20;
  EXPECT_EQ(run(none).size(), 0);
  vfr_GaborFeatureVectorCreator filtered = gaborCreator(vfr_ABS_ONLY);
  filtered.filterBitE = 5;
  EXPECT_EQ(run(filtered).size(), 4 * 40);
}

// A reference node in no group is placed on the face like any other: an
// extra node the face lacks, sampled with every node (filter bit or patch
// bit -1), gives the vector of the same node in group 1, with the face
// framed over every node (polygon and box) and, in the high-resolution
// creator, centred over every node.
TEST_F(VfrCreatorsTest, AReferenceNodeInNoGroupIsPlacedLikeAnyOther) {
  const auto withExtra = [](uint32 bitsA) {
    egp_SpatialGraph ref = refGraph();
    auto& extra = dynamic_cast<egp_SpatialNode&>(ref.insertNode());
    extra.id = 9;
    extra.bf = ebs_BitField(bitsA);
    extra.pos = ets_Float3DVec(30, 50, 0);
    return ref;
  };
  vfr_GaborFeatureVectorCreator gabor = gaborCreator(vfr_ABS_PHS_CONCAT);
  gabor.backgroundSuppressionE = true;
  gabor.histEqualizationE = true;
  vfr_GradPhaseFeatureVectorCreator gradPhase;
  gradPhase.gaborParamE = compactParam(2, 4);
  gradPhase.workWidthE = 64;
  gradPhase.eyeDistanceE = 24;
  gradPhase.displacementsE = 3;
  gradPhase.radiusE = 0.25f;
  gradPhase.histEqualizationE = true;
  vfr_HighResFeatureVectorCreator warped;
  warped.eyeDistanceE = 40;
  warped.patchBitE = -1;
  vfr_HighResFeatureVectorCreator rigid = warped;
  rigid.warpImageE = false;
  vfr_HighResFeatureVectorCreator patchBit = warped;
  patchBit.patchBitE = 12;
  struct Case {
    const char* name;
    vfr_FeatureVectorCreator* creator;
    ebs_ObjectRef* ref;
    int32 size;
  };
  const Case cases[] = {{"gabor", &gabor, &gabor.refGraphE, 6 * 80},
                        {"grad phase", &gradPhase, &gradPhase.refGraphE, 6 * 2 * 3 * 4},
                        {"high res warped", &warped, &warped.refGraphE, 6 * 77},
                        {"high res rigid", &rigid, &rigid.refGraphE, 6 * 77},
                        {"high res patch bit", &patchBit, &patchBit.refGraphE, 3 * 77}};
  for (const Case& c : cases) {
    std::vector<ets_FloatVec> vecs;
    for (const uint32 bits : {1u, 0u}) {
      *c.ref = withExtra(bits);
      vecs.push_back(run(*c.creator));
    }
    ASSERT_EQ(vecs[1].size(), c.size) << c.name;
    ASSERT_EQ(vecs[0].size(), c.size) << c.name;
    for (int32 i = 0; i < c.size; ++i) EXPECT_NEAR(vecs[1][i], vecs[0][i], 1e-4) << c.name << i;
  }
}

// Mirroring swaps direction j with 8 - j in every level, keeps direction 0
// and 4 in place and negates direction 0's phase, on the sampled nodes with
// the mirror bit only; the jet counter counts sampled nodes.
TEST_F(VfrCreatorsTest, GaborMirrorSwapsDirections) {
  vfr_GaborFeatureVectorCreator plain = gaborCreator(vfr_ABS_PHS_INTERL);
  plain.filterBitE = 5;  // samples nodes 0, 1, 2, 4
  vfr_GaborFeatureVectorCreator mirrored = plain;
  mirrored.mirrorBitE = 3;  // mirrors nodes 1 and 4: jets 1 and 3
  const ets_FloatVec a = run(plain);
  const ets_FloatVec b = run(mirrored);
  ASSERT_EQ(a.size(), 4 * 40 * 2);
  ASSERT_EQ(b.size(), a.size());
  for (int32 jet = 0; jet < 4; ++jet) {
    const bool flipped = jet == 1 || jet == 3;
    for (int32 l = 0; l < 5; ++l) {
      for (int32 j = 0; j < 8; ++j) {
        const int32 src = flipped ? (8 - j) % 8 : j;
        const int32 at = 2 * (jet * 40 + l * 8 + j);
        const int32 from = 2 * (jet * 40 + l * 8 + src);
        SCOPED_TRACE(testing::Message() << "jet " << jet << " level " << l << " dir " << j);
        EXPECT_EQ(b[at], a[from]);
        const float phase = flipped && j == 0 ? -a[from + 1] : a[from + 1];
        // -pi has no positive twin in 16 bits: it negates to itself.
        if (std::fabs(phase) < 3.14159f) {
          EXPECT_FLOAT_EQ(b[at + 1], phase);
        }
      }
    }
  }
  // Mirroring needs the compact kernel description.
  vfr_GaborFeatureVectorCreator explicitBank = mirrored;
  explicitBank.gaborParamE.size(2);
  explicitBank.gaborParamE.set(0, ets_Float2DVec(1.0f, 0.0f), 6.283f, 2.0f);
  explicitBank.gaborParamE.set(1, ets_Float2DVec(0.0f, 1.0f), 6.283f, 2.0f);
  EXPECT_EQ(ebs_errorText([&] { run(explicitBank); }),
            "ert_Error void vfr_GaborFeatureVectorCreator::process( const eim_Image& imageA, const "
            "egp_SpatialGraph& graphA, ets_FloatVec& vecA ) const:\nif cue mirroring is enabled, "
            "gabor param need to be compact");
}

TEST_F(VfrCreatorsTest, CreatorErrors) {
  const std::string gaborSig =
      "ert_Error void vfr_GaborFeatureVectorCreator::process( const eim_Image& imageA, const "
      "egp_SpatialGraph& graphA, ets_FloatVec& vecA ) const:\n";
  const std::string directSig =
      "ert_Error void vfr_DirectFeatureVectorCreator::process( const eim_Image& imageA, const "
      "egp_SpatialGraph& graphA, ets_FloatVec& vecA ) const:\n";
  const std::string highResSig =
      "ert_Error void vfr_HighResFeatureVectorCreator::process( const eim_Image& imageA, const "
      "egp_SpatialGraph& graphA, ets_FloatVec& vecA ) const:\n";
  eim_FloatImage floatImage;
  floatImage.size(160, 160);
  vfr_GaborFeatureVectorCreator noEyes = gaborCreator(vfr_ABS_ONLY);
  noEyes.refGraphE = graphOf({{0, 1, 1, 1}, {2, 5, 5, 1}});
  vfr_GaborFeatureVectorCreator badType = gaborCreator(vfr_ABS_ONLY);
  badType.cmplVecDataTypeE = static_cast<vfr_CmplVecDataType>(4);
  vfr_DirectFeatureVectorCreator direct;
  direct.refGraphE = refGraph();
  vfr_HighResFeatureVectorCreator highRes;
  // A reference face normalised to an eye distance of 1e10 pixels needs a
  // work image far beyond any image size.
  vfr_HighResFeatureVectorCreator huge;
  huge.refGraphE = refGraph();
  huge.eyeDistanceE = 1e10f;
  struct Case {
    std::function<void()> action;
    std::string text;
  };
  const Case cases[] = {
      {[&] {
         ets_FloatVec v;
         gaborCreator(vfr_ABS_ONLY).process(floatImage, faceGraph(), v);
       },
       gaborSig + "imageA must be eim_ByteImage"},
      {[&] { run(noEyes); }, gaborSig + "reference graph has no eye nodes"},
      {[&] { run(badType); },
       "ert_Error const char* vfr_name( vfr_CmplVecDataType cmplVecDataTypeA ): unhandled type "
       "value '4'"},
      {[&] {
         ets_FloatVec v;
         direct.process(floatImage, faceGraph(), v);
       },
       directSig + "imageA must be eim_ByteImage"},
      {[&] { run(highRes); }, highResSig + "reference graph has no eye nodes"},
      {[&] { run(huge); },
       highResSig + "work image of 2147483679 x 2147483679 pixels is too large"},
  };
  for (const Case& c : cases) EXPECT_EQ(ebs_errorText(c.action), c.text);
}

TEST_F(VfrCreatorsTest, GradPhaseSizesAndWrap) {
  vfr_GradPhaseFeatureVectorCreator creator;
  creator.gaborParamE = compactParam(5, 8);
  creator.refGraphE = refGraph();
  creator.workWidthE = 64;
  creator.eyeDistanceE = 24;
  EXPECT_EQ(run(creator).size(), 0);  // no displacements
  // 5 nodes x 40 kernels x 2^24 displacements are more values than a
  // vector holds; the count is refused before anything is sized from it.
  creator.displacementsE = 1 << 24;
  ets_FloatVec tooMany;
  EXPECT_EQ(ebs_errorText([&] { creator.process(faceImage(), faceGraph(), tooMany); }),
            "ert_Error void vfr_GradPhaseFeatureVectorCreator::process( const eim_Image& imageA, "
            "const egp_SpatialGraph& graphA, ets_FloatVec& vecA ) const:\n3355443200 values "
            "for 5 nodes are too many");
  creator.displacementsE = 4;
  creator.radiusE = 0.25f;
  const ets_FloatVec plain = run(creator);
  EXPECT_EQ(plain.size(), 5 * 40 * 4);
  creator.trianglesE = true;
  const ets_FloatVec triangles = run(creator);
  ASSERT_EQ(triangles.size(), 5 * 40 * 4 * 2);
  // Triangles interleave: per displacement the 8 values against the node
  // (as without triangles), then 8 against the previous ring point.
  for (int32 node = 0; node < 5; ++node) {
    for (int32 l = 0; l < 5; ++l) {
      for (int32 i = 0; i < 4; ++i) {
        for (int32 j = 0; j < 8; ++j) {
          EXPECT_EQ(triangles[(l + node * 5) * 64 + i * 16 + j],
                    plain[(l + node * 5) * 32 + i * 8 + j]);
        }
      }
    }
  }
  for (float v : values(triangles)) {
    EXPECT_GE(v, -pi);
    EXPECT_LT(v, pi);
  }

  // Differences wrap in 16 bits and read as signed.
  struct WrapCase {
    uint16 from, to;
    int32 wave;
    int32 expected;
  };
  const WrapCase wraps[] = {{0, 100, 0, 100},       {100, 0, 0, -100},    {65000, 500, 0, 1036},
                            {500, 65000, 0, -1036}, {0, 0, 40000, 25536}, {0, 32767, -1, -32768},
                            {10, 10, 65536, 0}};
  for (const WrapCase& w : wraps) {
    EXPECT_FLOAT_EQ(vfr_GradPhaseFeatureVectorCreator::phaseDelta(w.from, w.to, w.wave),
                    static_cast<float>(w.expected * 2 * pi / 65536));
  }

  creator.gaborParamE.size(1);
  creator.gaborParamE.set(0, ets_Float2DVec(1.0f, 0.0f), 6.283f, 2.0f);
  ets_FloatVec vec;
  EXPECT_EQ(ebs_errorText([&] { creator.process(faceImage(), faceGraph(), vec); }),
            "ert_Error void vfr_GradPhaseFeatureVectorCreator::process( const eim_Image& imageA, "
            "const egp_SpatialGraph& graphA, ets_FloatVec& vecA ) const:\ngabor parameters must "
            "be specified in compact form (levels, directions, ...)");
  EXPECT_EQ(vec.size(), 5 * 1 * 4 * 2);  // sized and zeroed before the refusal
}

TEST_F(VfrCreatorsTest, DirectHalvesOrder) {
  vfr_DirectFeatureVectorCreator creator;
  creator.refGraphE = refGraph();
  creator.eyeDistanceE = 2;
  creator.imageWidthE = 4;
  creator.normalizeVectorE = false;
  const ets_FloatVec rows = run(creator);
  ASSERT_EQ(rows.size(), 16);
  creator.separateSymmetricHalvesE = true;
  const ets_FloatVec halves = run(creator);
  // r0[0], r0[1], r1[0], r1[1], ..., then r0[3], r0[2], r1[3], r1[2], ...
  const int32 order[16] = {0, 1, 4, 5, 8, 9, 12, 13, 3, 2, 7, 6, 11, 10, 15, 14};
  for (int32 i = 0; i < 16; ++i) EXPECT_EQ(halves[i], rows[order[i]]) << i;
  double sum = 0;
  for (float v : values(rows)) sum += v;
  EXPECT_NEAR(sum, 0.0, 1e-3);

  creator.imageWidthE = 5;
  ets_FloatVec refused;
  refused.size(3);
  EXPECT_EQ(ebs_errorText([&] { creator.process(faceImage(), faceGraph(), refused); }),
            "ert_Error void vfr_DirectFeatureVectorCreator::process( const eim_Image& imageA, "
            "const egp_SpatialGraph& graphA, ets_FloatVec& vecA ) const:\nwidth of working "
            "image (imageWidthE) must be even");
  // The vector is sized to the work image before the halves are checked.
  EXPECT_EQ(refused.size(), 25);
  creator.separateSymmetricHalvesE = false;
  EXPECT_EQ(run(creator).size(), 25);
  creator.normalizeLandmarksE = true;
  EXPECT_EQ(run(creator).size(), 25);
}

// The ring of the defaults, counted in double apart from the creator.
TEST_F(VfrCreatorsTest, HighResRingOfTheDefaults) {
  float rMin = 0, rMax = 0;
  int32 r = 0;
  vfr_HighResFeatureVectorCreator::ring(32, 0.5f, 1.5f, rMin, rMax, r);
  EXPECT_NEAR(rMin, 2.546, 1e-3);
  EXPECT_NEAR(rMax, 7.639, 1e-3);
  int32 count = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) {
      const double d = std::hypot(16.0 - x, 16.0 - y);
      count += d >= 0.5 * 16 / pi && d < 1.5 * 16 / pi;
    }
  }
  EXPECT_EQ(count, 77);
  EXPECT_EQ(r, 77);

  vfr_HighResFeatureVectorCreator creator;
  creator.refGraphE = refGraph();
  creator.eyeDistanceE = 40;
  float confidence = 0;
  const ets_FloatVec vec = run(creator, &confidence);
  EXPECT_EQ(vec.size(), 3 * 77);  // three nodes carry bit 12
  EXPECT_EQ(confidence, 1.0f);
  creator.warpImageE = false;
  EXPECT_EQ(run(creator).size(), 3 * 77);
  creator.patchBitE = -1;
  EXPECT_EQ(run(creator).size(), 5 * 77);
  creator.patchWidthE = 24;
  EXPECT_NE(ebs_errorText([&] { run(creator); }).find("width is not a power of 2"),
            std::string::npos);
}

// A patch's ring vector against a direct DFT in double: the patch is faded
// and normalised by the shared helpers, the DFT places frequency 0 at
// (16, 16), and v = r |F| over the ring of the upper half, at unit length.
TEST_F(VfrCreatorsTest, HighResPatchVectorMatchesDft) {
  const int32 p = 32, h = 16;
  eim_FloatImage patchImage;
  patchImage.size(p, p);
  const eim_ByteImage source = eim_patternImage(p, p, 3);
  for (int32 i = 0; i < p * p; ++i) patchImage.pixels()[i] = source.pixels()[i];
  eim_FloatImage model;
  model.size(p, p);
  for (int32 i = 0; i < p * p; ++i) model.pixels()[i] = patchImage.pixels()[i];
  vfr_softCircleToMean(model);
  vfr_normalizeMeanDeviation(model);

  std::vector<double> expected;
  for (int32 y = 0; y < h; ++y) {
    for (int32 x = 0; x < p; ++x) {
      const double r = std::hypot(double(h - x), double(h - y));
      if (!(r >= 0.5 * h / pi && r < 1.5 * h / pi)) continue;
      std::complex<double> sum = 0;
      for (int32 yy = 0; yy < p; ++yy) {
        for (int32 xx = 0; xx < p; ++xx) {
          const double angle = -2 * pi * ((x - h) * xx + (y - h) * yy) / p;
          sum += double(model.pixels()[yy * p + xx]) * std::polar(1.0, angle);
        }
      }
      expected.push_back(r * std::abs(sum));
    }
  }
  double norm = 0;
  for (double v : expected) norm += v * v;
  for (double& v : expected) v /= std::sqrt(norm);

  vfr_HighResFeatureVectorCreator creator;
  const ets_FloatVec vec = creator.patchVector(patchImage);
  ASSERT_EQ(vec.size(), 77);
  ASSERT_EQ(expected.size(), 77u);
  for (int32 i = 0; i < 77; ++i) EXPECT_NEAR(vec[i], expected[i], 2e-4) << i;
}

// The array's elements become objectsA, owned by it (the test members
// cannot be cloned through the factory).
void setMembers(ebs_ObjectArr& arrA, const std::vector<ebs_Object*>& objectsA) {
  arrA.size(static_cast<int32>(objectsA.size()));
  for (size_t i = 0; i < objectsA.size(); ++i) {
    objectsA[i]->unref();  // a new object's count passes to its first pointer
    arrA.arrPtrE[i].objectPtr = ebs_ObjectPtr(objectsA[i]);
  }
}

// A member with a fixed vector and confidence.
class FixedCreator : public vfr_FeatureVectorCreator {
 public:
  FixedCreator(int32 sizeA, float confidenceA) : sizeE(sizeA), confidenceE(confidenceA) {}
  float process(const eim_Image&, const egp_SpatialGraph&, ets_FloatVec& vecA) const override {
    vecA.size(sizeE);
    for (int32 i = 0; i < sizeE; ++i) vecA[i] = 1.0f;
    return confidenceE;
  }
  int32 sizeE;
  float confidenceE;
};

TEST_F(VfrCreatorsTest, ArrayConfidenceAndWeighting) {
  vfr_FeatureVectorCreatorArr arr;
  float confidence = -1;
  EXPECT_EQ(run(arr, &confidence).size(), 0);
  EXPECT_EQ(confidence, 0.0f);

  setMembers(arr.arrE, {new FixedCreator(100, 1.0f), new FixedCreator(300, 0.5f)});
  arr.normalizeVectorE = false;
  ets_FloatVec vec = run(arr, &confidence);
  EXPECT_EQ(vec.size(), 400);
  EXPECT_FLOAT_EQ(confidence, 0.625f);

  arr.weightByConfidenceE = true;
  arr.normalizeVectorE = true;
  vec = run(arr, &confidence);
  ASSERT_EQ(vec.size(), 400);
  EXPECT_FLOAT_EQ(vec[0] / vec[399], 2.0f);
  EXPECT_FLOAT_EQ(100 * vec[0] * vec[0] + 300 * vec[399] * vec[399], 1.0f);

  // Repeated calls reuse the output's storage.
  const float* storage = vec.arrPtrE;
  arr.process(faceImage(), faceGraph(), vec);
  EXPECT_EQ(vec.arrPtrE, storage);
}

// Written, read and written again; the graph reader marks its nodes, so
// the comparison is between the second and a third generation, and the
// first read must take the whole record (ascii: up to trailing blanks).
template <class T>
void expectRoundTrip(const T& objectA) {
  for (const esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    SCOPED_TRACE(type);
    const std::string bytes = ebs_record(type, objectA);
    T copy;
    const int64 end = ebs_readRecord(type, bytes, copy);
    EXPECT_EQ(bytes.substr(static_cast<size_t>(end)).find_first_not_of(" \n"), std::string::npos);
    if (type == esm_IO_BINARY) {
      EXPECT_EQ(end, static_cast<int64>(bytes.size()));
    }
    const std::string second = ebs_record(type, copy);
    T third;
    ebs_readRecord(type, second, third);
    EXPECT_EQ(ebs_record(type, third), second);
  }
}

TEST_F(VfrCreatorsTest, RecordsRoundTrip) {
  vfr_GaborFeatureVectorCreator gabor = gaborCreator(vfr_ABS_PHS_INTERL);
  gabor.filterBitE = 5;
  gabor.mirrorBitE = 3;
  gabor.backgroundSuppressionE = true;
  expectRoundTrip(gabor);
  vfr_GradPhaseFeatureVectorCreator gradPhase;
  gradPhase.gaborParamE = compactParam(3, 6);
  gradPhase.radiusE = 0.5f;
  gradPhase.displacementsE = 6;
  gradPhase.trianglesE = true;
  expectRoundTrip(gradPhase);
  vfr_DirectFeatureVectorCreator direct;
  direct.refGraphE = refGraph();
  direct.separateSymmetricHalvesE = true;
  expectRoundTrip(direct);
  vfr_HighResFeatureVectorCreator highRes;
  highRes.frqProfileVecE.size(3);
  for (int32 i = 0; i < 3; ++i) highRes.frqProfileVecE[i] = 0.25f * i;
  highRes.warpImageE = false;
  expectRoundTrip(highRes);
  vfr_FeatureVectorCreatorArr arr;
  setMembers(arr.arrE, {new vfr_DirectFeatureVectorCreator(direct)});
  arr.weightByConfidenceE = true;
  expectRoundTrip(arr);

  // The data type travels by name in ascii and as int32 in binary.
  const std::string text = ebs_record(esm_IO_ASCII, gabor);
  EXPECT_NE(text.find("cmpl vec data type =    vfr_ABS_PHS_INTERL\n"), std::string::npos);
  EXPECT_NE(text.find("background suppression = true\n"), std::string::npos) << text;
}

// Older records lack the later keys; those fields keep their values.
TEST_F(VfrCreatorsTest, OlderRecordsKeepLaterFields) {
  auto edit = [](std::string textA, const std::string& fromA, const std::string& toA) {
    const size_t at = textA.find(fromA);
    EXPECT_NE(at, std::string::npos) << fromA;
    if (at != std::string::npos) textA.replace(at, fromA.size(), toA);
    return textA;
  };
  auto dropLine = [&](std::string textA, const std::string& keyA) {
    const size_t at = textA.find(keyA);
    EXPECT_NE(at, std::string::npos) << keyA;
    if (at == std::string::npos) return textA;
    return textA.erase(at, textA.find('\n', at) + 1 - at);
  };

  vfr_GaborFeatureVectorCreator gabor = gaborCreator(vfr_PHS_ONLY);
  gabor.filterBitE = 5;
  gabor.mirrorBitE = 3;
  gabor.backgroundSuppressionE = true;
  std::string text = edit(ebs_record(esm_IO_ASCII, gabor), "1.04", "1.01");
  for (const char* key : {"filter bit =", "mirror bit =", "background suppression ="}) {
    text = dropLine(text, key);
  }
  vfr_GaborFeatureVectorCreator oldGabor;
  ebs_readRecord(esm_IO_ASCII, text, oldGabor);
  EXPECT_EQ(oldGabor.filterBitE, -1);
  EXPECT_EQ(oldGabor.mirrorBitE, -1);
  EXPECT_FALSE(oldGabor.backgroundSuppressionE);
  EXPECT_EQ(oldGabor.cmplVecDataTypeE, vfr_PHS_ONLY);

  vfr_HighResFeatureVectorCreator highRes;
  highRes.warpImageE = false;
  highRes.confFermiFactorE = 3;
  text = edit(ebs_record(esm_IO_ASCII, highRes), "1.02", "1.00");
  for (const char* key : {"warp image =", "frq profile vec =", "conf fermi factor ="}) {
    text = dropLine(text, key);
  }
  vfr_HighResFeatureVectorCreator oldHighRes;
  ebs_readRecord(esm_IO_ASCII, text, oldHighRes);
  EXPECT_TRUE(oldHighRes.warpImageE);
  EXPECT_EQ(oldHighRes.confFermiFactorE, 1.0f);

  vfr_FeatureVectorCreatorArr arr;
  arr.weightByConfidenceE = true;
  text = dropLine(edit(ebs_record(esm_IO_ASCII, arr), "1.01", "1.00"), "weight by confidence =");
  vfr_FeatureVectorCreatorArr oldArr;
  ebs_readRecord(esm_IO_ASCII, text, oldArr);
  EXPECT_FALSE(oldArr.weightByConfidenceE);

  // An element that is no feature-vector creator is refused, and the array
  // it was read into keeps its members and settings.
  vfr_FeatureVectorCreatorArr foreign;
  setMembers(foreign.arrE, {new egc_GaborParam()});
  vfr_FeatureVectorCreatorArr intElement;
  setMembers(intElement.arrE, {new ebs_IntObj(3)});
  intElement.normalizeVectorE = false;
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    for (const vfr_FeatureVectorCreatorArr* refused : {&foreign, &intElement}) {
      vfr_FeatureVectorCreatorArr reader;
      setMembers(reader.arrE, {new vfr_DirectFeatureVectorCreator()});
      const std::string before = ebs_record(esm_IO_BINARY, reader);
      EXPECT_NE(ebs_errorText([&] { ebs_readRecord(type, ebs_record(type, *refused), reader); }),
                "");
      EXPECT_EQ(ebs_record(esm_IO_BINARY, reader), before);
      EXPECT_TRUE(reader.normalizeVectorE);
    }
  }
}

}  // namespace
