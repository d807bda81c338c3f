// The compact Gabor creator: its downsampling factor, the depth weights of
// its jets, the mirrored cues of its symmetric form, the box downsampling
// of a large face against the same face at scale 1, its errors and its
// records.

#include "vision/vfv/vfv_compact_fvc.h"

#include <gtest/gtest.h>

#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/egp/egp_test_groups.h"
#include "vision/eim/eim_float_image.h"
#include "vision/eim/eim_test_images.h"
#include "vision/vfv/vfv_test_faces.h"
#include "vision/vision_libraries.h"

namespace {

class VfvCompactFvcTest : public testing::Test {
 protected:
  void SetUp() override { vision_initAllLibraries(); }
};

const eim_ByteImage& faceImage() {
  static const eim_ByteImage image = eim_patternImage(160, 160, 11);
  return image;
}

vfv_CompactFvc creator(const std::vector<vfv_CueInfo>& cuesA) {
  vfv_CompactFvc c;
  c.refGraphE = vfv_testRefGraph();
  c.eyeDistanceE = 40.0f;
  c.cueModel(vfv_testCueList(cuesA));
  c.maxDepthAngleE = 90.0f;
  return c;
}

TEST(VfvCompactFvcFactor, RoundsTheMarginedScaleToEven) {
  struct Case {
    float scale, margin;
    int32 factor;
  };
  for (const Case& c : {Case{1.4f, 0, 1}, Case{2.6f, 0, 3}, Case{2.5f, 0, 2}, Case{3.5f, 0, 4},
                        Case{2.6f, 0.5f, 2}, Case{2.6f, 5.0f, 1}, Case{0.3f, 0, 1}}) {
    EXPECT_EQ(vfv_CompactFvc::downsamplingFactor(c.scale, c.margin), c.factor)
        << c.scale << " - " << c.margin;
  }
}

TEST_F(VfvCompactFvcTest, JetsHaveUnitLengthTimesTheirDepthWeight) {
  vfv_CueInfo frontal = vfv_testCue(0, 0, 2, 4);
  vfv_CueInfo tilted = vfv_testCue(8, 10, 2, 4);
  // 60 degrees away from the camera: cos 60 = 0.5.
  tilted.surfaceE = ets_Float3DVec(0.8660254f, 0.0f, -0.5f);
  struct Case {
    float maxAngle, influence, frontalNorm, tiltedNorm;
  };
  const egp_SpatialGraph face = vfv_testFace(1.0f, 80, 80);
  for (const Case& c : {Case{90, 1, 1, 0.5f}, Case{90, 0.5f, 1, 0.75f}, Case{90, 0, 1, 1},
                        Case{0, 1, 0, 0}, Case{0, 0.25f, 0.75f, 0.75f}}) {
    SCOPED_TRACE(testing::Message() << c.maxAngle << " degrees, influence " << c.influence);
    vfv_CompactFvc fvc = creator({frontal, tilted});
    fvc.maxDepthAngleE = c.maxAngle;
    fvc.weightInfluenceE = c.influence;
    ets_FloatVec vec;
    EXPECT_EQ(fvc.process(faceImage(), face, vec), 1.0f);
    ASSERT_EQ(vec.size(), 16);
    EXPECT_NEAR(vfv_testNorm(vec, 0, 8), c.frontalNorm, 2e-3);
    EXPECT_NEAR(vfv_testNorm(vec, 8, 8), c.tiltedNorm, 2e-3);
  }
}

TEST_F(VfvCompactFvcTest, NodesInNoGroupAreLandmarksLikeAnyOther) {
  // Reference and face graphs in no group, or partly so, give the jets of
  // the same graphs in group 1, in a face small and large enough to be
  // downsampled.
  for (float scale : {1.0f, 3.0f}) {
    const eim_ByteImage image = eim_patternImage(480, 480, 11);
    const auto run = [&](egp_GroupCase refA, egp_GroupCase faceA) {
      vfv_CompactFvc fvc = creator({vfv_testCue(0, 0, 2, 4), vfv_testCue(8, 10, 2, 4)});
      fvc.refGraphE = egp_withGroups(vfv_testRefGraph(), refA.bits, refA.oddBits);
      egp_SpatialGraph face = vfv_testFace(scale, 80 * scale, 80 * scale);
      face.node(2).pos.x += 3;
      ets_FloatVec vec;
      fvc.process(image, egp_withGroups(face, faceA.bits, faceA.oddBits), vec);
      return vec;
    };
    const ets_FloatVec expected = run({1, 1}, {1, 1});
    for (const egp_GroupCase& ref : egp_groupCases) {
      for (const egp_GroupCase& face : {egp_GroupCase{1, 1}, ref}) {
        SCOPED_TRACE(testing::Message() << scale << " " << ref.bits << ref.oddBits << " "
                                        << face.bits << face.oddBits);
        const ets_FloatVec got = run(ref, face);
        ASSERT_EQ(got.size(), expected.size());
        for (int32 i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << i;
      }
    }
  }
}

TEST_F(VfvCompactFvcTest, SymmetricModelSamplesEveryCueWithItsMirror) {
  // On the mirror line the mirror samples the same point with its
  // orientations stepping the other way: orientation o of the mirror is
  // orientation (4 - o) mod 4 of the cue, whose kernel differs only in the
  // sign of its wave vector.
  vfv_CompactFvc fvc = creator({vfv_testCue(0, 4, 2, 4), vfv_testCue(-9, -6, 1, 2)});
  fvc.symmetricE = true;
  EXPECT_EQ(fvc.cueBlockSize(0), 16);
  EXPECT_EQ(fvc.cueBlockSize(1), 4);
  // A block no vector can hold stops at the largest int32 instead of wrapping.
  vfv_CompactFvc huge = creator({vfv_testCue(0, 4, 65536, 65536)});
  huge.symmetricE = true;
  EXPECT_EQ(huge.cueBlockSize(0), 2147483647);
  ets_FloatVec vec;
  fvc.process(faceImage(), vfv_testFace(1.0f, 80, 80), vec);
  ASSERT_EQ(vec.size(), 2 * (8 + 2));
  for (int32 l = 0; l < 2; ++l) {
    for (int32 o = 0; o < 4; ++o) {
      EXPECT_NEAR(vec[8 + l * 4 + o], vec[l * 4 + (4 - o) % 4], 2e-3) << l << ", " << o;
    }
  }
  // Off the line the mirror samples the other side of the face.
  EXPECT_GT(std::abs(vec[16] - vec[18]) + std::abs(vec[17] - vec[19]), 1e-2);
}

TEST_F(VfvCompactFvcTest, LargeFaceIsBoxDownsampledToTheSameJets) {
  // The picture enlarged 3 times by pixel replication, with the face 3
  // times larger: the creator chooses the factor 3, and the block means
  // give the picture back, so the jets are those of the face at scale 1.
  // A wide cue makes the box reach beyond the picture on every side, so
  // the clipped blocks start on the replication grid; its own jet sees the
  // edge replication of the unscaled cut and is not compared.
  eim_ByteImage large(480, 480, false);
  for (int32 y = 0; y < 480; ++y) {
    for (int32 x = 0; x < 480; ++x) large.pixel(x, y) = faceImage().pixel(x / 3, y / 3);
  }
  vfv_CueInfo wide = vfv_testCue(0, 0, 1, 2);
  wide.kAbsE = 0.05f;
  const vfv_CompactFvc fvc = creator({wide, vfv_testCue(6, -5, 3, 4)});
  ets_FloatVec small, scaled, unscaled;
  fvc.process(faceImage(), vfv_testFace(1.0f, 80, 80), small);
  fvc.process(large, vfv_testFace(3.0f, 240, 240), scaled);
  ASSERT_EQ(small.size(), 2 + 12);
  ASSERT_EQ(scaled.size(), small.size());
  for (int32 i = 2; i < small.size(); ++i) EXPECT_NEAR(scaled[i], small[i], 1e-3) << i;

  // Without the downsampling the kernels run on the large picture at
  // three times the size and give nearby but different values.
  vfv_CompactFvc full = fvc;
  full.scaleMarginE = 10.0f;
  full.process(large, vfv_testFace(3.0f, 240, 240), unscaled);
  double difference = 0;
  for (int32 i = 2; i < small.size(); ++i) difference += std::abs(unscaled[i] - small[i]);
  EXPECT_GT(difference, 1e-3);
}

TEST_F(VfvCompactFvcTest, EmptyCueModelGivesAnEmptyVector) {
  ets_FloatVec vec;
  vec.size(3);
  creator({}).process(faceImage(), vfv_testFace(1.0f, 80, 80), vec);
  EXPECT_EQ(vec.size(), 0);
}

TEST_F(VfvCompactFvcTest, RefusesWhatItCannotSample) {
  const std::string signature =
      "ert_Error float vfv_CompactFvc::process( const eim_Image& imageA, const egp_SpatialGraph& "
      "graphA, "
      "ets_FloatVec& vecA ) const:\n";
  const egp_SpatialGraph face = vfv_testFace(1.0f, 80, 80);
  eim_FloatImage floats;
  floats.size(8, 8);
  vfv_CompactFvc noModel = creator({vfv_testCue(0, 0, 1, 2)});
  noModel.cueModelE = ebs_ObjectRef();
  vfv_CompactFvc foreignModel = noModel;
  foreignModel.cueModelE = ets_FloatVec();
  vfv_CueInfo coarse = vfv_testCue(0, 0, 1, 2);
  coarse.precisionE = 0.5f;
  // Without both eye nodes the reference has no scale: refused rather than
  // mirrored through its centre by a negative one.
  vfv_CompactFvc oneEye = creator({vfv_testCue(0, 0, 1, 2)});
  oneEye.refGraphE = vfv_testGraph({{0, -20, 0, 0}, {2, 0, 20, -10}, {5, 20, 0, 0}});
  struct Case {
    const vfv_CompactFvc fvc;
    const eim_Image& image;
    std::string text;
  };
  const Case cases[] = {
      {creator({vfv_testCue(0, 0, 1, 2)}), floats, signature + "imageA must be eim_ByteImage"},
      {noModel, faceImage(), signature + "cue model missing"},
      {foreignModel, faceImage(), signature + "invalid cue model"},
      {oneEye, faceImage(), signature + "reference graph has no eye nodes"},
      {creator({coarse}), faceImage(),
       "ert_Error float vfv_CueInfo::effRadius() const:\nprecision < 1"},
  };
  for (const Case& c : cases) {
    ets_FloatVec vec;
    EXPECT_EQ(ebs_errorText([&] { c.fvc.process(c.image, face, vec); }), c.text);
  }
  EXPECT_EQ(
      ebs_errorText([&] { noModel.cueBlockSize(0); }),
      "ert_Error int32 vfv_CompactFvc::cueBlockSize( int32 indexA ) const:\ncue model missing");
}

TEST_F(VfvCompactFvcTest, RecordsRoundTripAndReadVersion100) {
  vfv_CompactFvc fvc = creator({vfv_testCue(0, 4, 2, 4), vfv_testCue(-9, -6, 1, 2)});
  fvc.scaleMarginE = 0.5f;
  fvc.symmetricE = true;
  fvc.histEqualizationE = true;
  fvc.weightInfluenceE = 0.75f;
  fvc.vectorMapE = ets_Float2DMat(1, 2, 3, 4);
  ebs_expectRecordRoundTrip(fvc);
  ebs_expectRecordRoundTrip(vfv_CompactFvc());

  std::string text = ebs_record(esm_IO_ASCII, fvc);
  EXPECT_NE(text.find("\nmax depth angle =   90\nweight influence =  0.75\nvector map =        "),
            std::string::npos)
      << text;
  // Version 100 has no weight influence; reading it keeps the value.
  text.replace(text.find("1.01"), 4, "1.00");
  const size_t line = text.find("weight influence =");
  text.erase(line, text.find('\n', line) + 1 - line);
  vfv_CompactFvc old;
  old.weightInfluenceE = 0.25f;
  ebs_readRecord(esm_IO_ASCII, text, old);
  EXPECT_FLOAT_EQ(old.weightInfluenceE, 0.25f);
  EXPECT_FLOAT_EQ(old.maxDepthAngleE, 90.0f);
  EXPECT_TRUE(old.symmetricE);
  ASSERT_NE(old.cueModel(), nullptr);
  EXPECT_EQ(old.cueModel()->size(), 2);
}

}  // namespace
