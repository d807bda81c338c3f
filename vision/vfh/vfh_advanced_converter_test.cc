// The pixel-vector converter on a synthetic face: the template's layout
// (zero-mean blocks, unit length, the float cue's Fermi parameters) checked
// against patches cut independently from the picture, a uniform patch, the
// node group, a global map, the eye-node error that leaves the carrier as it
// was, and the record.

#include "vision/vfh/vfh_advanced_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/eim/eim_test_images.h"
#include "vision/epi/epi_common_dcr.h"
#include "vision/ets/ets_float_mat.h"
#include "vision/evc/evc_small_cues.h"
#include "vision/vfh/vfh_test_graph.h"
#include "vision/vision_libraries.h"

namespace {

constexpr uint32 patchBit = 1u << 12;

class VfhAdvancedConverterTest : public testing::Test {
 protected:
  void SetUp() override { vision_initAllLibraries(); }
};

using vfh_testing::graphOf;

// The patch nodes' box starts at (4, 4) and the eyes lie 24 apart, so with
// a patch width of 8 and an eye distance of 24 the affine frame is the
// picture moved by nothing: node (x, y) cuts the picture around (x, y).
egp_SpatialGraph faceGraph() {
  return graphOf({{0, 4, 4, patchBit},
                  {1, 28, 4, patchBit},
                  {2, 16, 16, 0},
                  {3, 8, 26, patchBit},
                  {4, 26, 27, patchBit}});
}

const eim_ByteImage& faceImage() {
  static const eim_ByteImage image = eim_patternImage(48, 48, 9);
  return image;
}

vfh_AdvancedConverter converter() {
  vfh_AdvancedConverter c;
  c.refGraphE = faceGraph();
  c.eyeDistanceE = 24.0f;
  c.patchWidthE = 8;
  c.patchBitE = 12;
  return c;
}

epi_CommonDCR carrier(const eim_ByteImage& imageA = faceImage()) {
  epi_CommonDCR dcr;
  imageA >> dcr;
  dcr.put(epi_MAIN_SPATIAL_GRAPH, faceGraph());
  dcr.setImageID(31);
  return dcr;
}

const evc_FloatCue& floatCue(const epi_CommonDCR& dcrA) {
  const auto& id = dynamic_cast<const evc_IdCue&>(dcrA.object(epi_MAIN_VISUAL_CUE));
  EXPECT_EQ(id.idE, 31);
  return dynamic_cast<const evc_FloatCue&>(*id.cueCollectionRefE.objectPtr);
}

// The P x P patch around (x, y) of the picture, zero mean, unit length.
std::vector<double> expectedBlock(const eim_ByteImage& imageA, int32 xA, int32 yA, int32 pA) {
  std::vector<double> block;
  for (int32 y = yA - pA / 2; y < yA + pA / 2; ++y) {
    for (int32 x = xA - pA / 2; x < xA + pA / 2; ++x) {
      const int32 sx = std::clamp(x, 0, imageA.widthE - 1);
      const int32 sy = std::clamp(y, 0, imageA.heightE - 1);
      block.push_back(imageA.pixels()[sy * imageA.widthE + sx]);
    }
  }
  double mean = 0;
  for (double v : block) mean += v;
  mean /= static_cast<double>(block.size());
  double norm = 0;
  for (double& v : block) {
    v -= mean;
    norm += v * v;
  }
  if (norm > 0) {
    for (double& v : block) v /= std::sqrt(norm);
  }
  return block;
}

TEST_F(VfhAdvancedConverterTest, ZeroMeanUnitBlocksPerPatchNode) {
  const int32 nodes[4][2] = {{4, 4}, {28, 4}, {8, 26}, {26, 27}};
  epi_CommonDCR dcr = carrier();
  converter().in(dcr);
  const evc_FloatCue& cue = floatCue(dcr);
  EXPECT_EQ(cue.fermiCenterE, 0.0f);
  EXPECT_EQ(cue.fermiFactorE, 4.0f);
  EXPECT_EQ(cue.formatIdE, 0);
  ASSERT_EQ(cue.vecE.size(), 4 * 8 * 8);
  double total = 0;
  for (int32 k = 0; k < 4; ++k) {
    // Every block is a unit vector before the whole is scaled, so each
    // holds 1/k of the length and sums to zero.
    const std::vector<double> block = expectedBlock(faceImage(), nodes[k][0], nodes[k][1], 8);
    double sum = 0;
    for (int32 j = 0; j < 64; ++j) {
      const double v = cue.vecE[k * 64 + j];
      EXPECT_NEAR(v, block[j] / 2.0, 1e-5) << k << " " << j;
      sum += v;
      total += v * v;
    }
    EXPECT_NEAR(sum, 0.0, 1e-5) << k;
  }
  EXPECT_NEAR(total, 1.0, 1e-5);
}

TEST_F(VfhAdvancedConverterTest, UniformPatchGivesAZeroBlockAndAllNodesForMinusOne) {
  // Left half uniform: the node at (4, 4) sees one grey value only.
  eim_ByteImage image = faceImage();
  for (int32 y = 0; y < 16; ++y) {
    for (int32 x = 0; x < 16; ++x) image.pixels()[y * image.widthE + x] = 90;
  }
  vfh_AdvancedConverter c = converter();
  c.patchBitE = -1;
  epi_CommonDCR dcr = carrier(image);
  c.in(dcr);
  const evc_FloatCue& cue = floatCue(dcr);
  // Node 2 belongs to no patch group but -1 takes every node.
  ASSERT_EQ(cue.vecE.size(), 5 * 64);
  for (int32 j = 0; j < 64; ++j) EXPECT_EQ(cue.vecE[j], 0.0f) << j;
  double total = 0;
  for (int32 j = 0; j < cue.vecE.size(); ++j) total += cue.vecE[j] * cue.vecE[j];
  EXPECT_NEAR(total, 1.0, 1e-5);
}

TEST_F(VfhAdvancedConverterTest, GlobalMapImageIsNormalised) {
  // A projection onto the first two components.
  ets_FloatMat mat;
  mat.size(4 * 64, 2);
  mat.fill(0.0f);
  mat[0][0] = 1.0f;
  mat[1][1] = 1.0f;
  vfh_AdvancedConverter c = converter();
  c.globalVecMapE = mat;
  epi_CommonDCR plain = carrier();
  converter().in(plain);
  epi_CommonDCR dcr = carrier();
  c.in(dcr);
  const ets_FloatVec& full = floatCue(plain).vecE;
  const ets_FloatVec& vec = floatCue(dcr).vecE;
  ASSERT_EQ(vec.size(), 2);
  const double n = std::hypot(full[0], full[1]);
  EXPECT_NEAR(vec[0], full[0] / n, 1e-5);
  EXPECT_NEAR(vec[1], full[1] / n, 1e-5);
}

TEST_F(VfhAdvancedConverterTest, ReferenceWithoutEyesKeepsTheCarrierEntry) {
  vfh_AdvancedConverter c = converter();
  c.refGraphE = graphOf({{2, 10, 10, patchBit}, {3, 20, 20, patchBit}});
  epi_CommonDCR dcr = carrier();
  evc_IdCue before;
  before.idE = 5;
  dcr.put(epi_MAIN_VISUAL_CUE, before);
  EXPECT_EQ(ebs_errorText([&] { c.in(dcr); }),
            "ert_Error const epi_Module& epi_Module::in( const epi_CommonDCR& commonDCRA ) "
            "const: In module 'vfh_AdvancedConverter':\n-> ert_Error void "
            "vfh_AdvancedConverter::inProcess() const:\nreference graph has no eye nodes");
  EXPECT_EQ(dynamic_cast<const evc_IdCue&>(dcr.object(epi_MAIN_VISUAL_CUE)).idE, 5);
}

TEST_F(VfhAdvancedConverterTest, RecordRoundTrip) {
  vfh_AdvancedConverter c;
  c.moduleIdE = 3;
  c.lmRefE = ebs_FloatObj(1.5f);
  c.refGraphE = ebs_FloatObj(2.5f);
  c.eyeDistanceE = 40.0f;
  c.patchWidthE = 8;
  c.patchBitE = 5;
  c.warpImageE = true;
  c.localVecMapE = ebs_FloatObj(3.5f);
  ebs_expectRecordRoundTrip(c);
  const std::string ascii = ebs_record(esm_IO_ASCII, c);
  EXPECT_NE(ascii.find("patch width =  8\n"), std::string::npos) << ascii;
  EXPECT_NE(ascii.find("global vec map = "), std::string::npos) << ascii;
}

}  // namespace
