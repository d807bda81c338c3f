#include "vision/vop/vop_image_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <vector>

#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_float_image.h"
#include "vision/vision_libraries.h"
#include "vision/vop/vop_vec_maps.h"

namespace {

class VopImageOpsTest : public testing::Test {
 protected:
  void SetUp() override { vision_initAllLibraries(); }
};

eim_ByteImage noiseImage(uint32 seedA) {
  eim_ByteImage image;
  image.size(32, 32);
  uint8* pixels = image.pixels();
  for (int32 i = 0; i < 32 * 32; ++i) {
    seedA = seedA * 1103515245u + 12345u;
    pixels[i] = static_cast<uint8>(seedA >> 24);
  }
  return image;
}

// The selected positions (u outer, v inner) of a band [loA, hiA) of 16 x
// squared distance, u < 16.
std::vector<std::pair<int32, int32>> band(int32 loA, int32 hiA) {
  std::vector<std::pair<int32, int32>> positions;
  for (int32 u = 0; u < 16; ++u) {
    for (int32 v = 0; v < 32; ++v) {
      const int32 q = 16 * ((16 - u) * (16 - u) + (16 - v) * (16 - v));
      if (q >= loA && q < hiA) positions.emplace_back(u, v);
    }
  }
  return positions;
}

// The fixed-point magnitudes against a double-precision DFT of the same
// windowed input (the fill of the map: 1/256 units shifted into 16 bits).
TEST_F(VopImageOpsTest, Fourier32MatchesDoubleDft) {
  const eim_ByteImage image = noiseImage(7);
  vop_Fourier32ImgVecMap map;
  map.fMinE = 0.3f;
  map.fMaxE = vop_pi;
  map.normalizeE = false;
  const ets_FloatVec out = map.map(image);

  const uint8* p = image.pixels();
  int32 sum = 0;
  for (int32 i = 0; i < 1024; ++i) sum += p[i];
  const int32 mean = sum * 256 / 1024;
  std::vector<double> input(1024);
  for (int32 y = 0; y < 32; ++y) {
    for (int32 x = 0; x < 32; ++x) {
      const float d = std::sqrt(std::fma(16.0f - x, 16.0f - x, (16.0f - y) * (16.0f - y)));
      const int32 w = static_cast<int32>(
          std::lround(static_cast<float>(1.0 / (std::exp((d - 12.0) * 0.5) + 1.0)) * 16384.0f));
      input[y * 32 + x] =
          ((p[y * 32 + x] * w + 32) >> 6) - 32768 + ((mean * (16384 - w) + 8192) >> 14);
    }
  }
  const int32 lo = static_cast<int32>(std::lround(std::pow(0.3 / M_PI * 64, 2)));
  const auto positions = band(lo, 4096);
  ASSERT_EQ(out.size(), static_cast<int32>(positions.size()));
  ASSERT_GT(out.size(), 100);
  double worst = 0;
  for (size_t k = 0; k < positions.size(); ++k) {
    const auto [u, v] = positions[k];
    // Position p of each transform holds frequency p + 16 (mod 32); row v,
    // column u of the result is x frequency v + 16 and y frequency u + 16.
    const int32 fx = (v + 16) % 32;
    const int32 fy = (u + 16) % 32;
    std::complex<double> f = 0;
    for (int32 y = 0; y < 32; ++y) {
      for (int32 x = 0; x < 32; ++x) {
        f += input[y * 32 + x] * std::polar(1.0, -2 * M_PI * (fx * x + fy * y) / 32);
      }
    }
    const double q = 16.0 * ((16 - u) * (16 - u) + (16 - v) * (16 - v));
    const double expected = std::abs(f) / 1024 * std::sqrt(q);
    // Each of the ten fixed-point passes rounds to a unit; the error of the
    // magnitude stays within a few units before the weight sqrt(q).
    const double error = std::fabs(out[static_cast<int32>(k)] - expected) / std::sqrt(q);
    worst = std::max(worst, error);
  }
  EXPECT_LT(worst, 4.0);
}

TEST_F(VopImageOpsTest, Fourier32BandAndMessages) {
  const eim_ByteImage image = noiseImage(3);
  vop_Fourier32ImgVecMap map;
  // The default band selects nothing.
  EXPECT_EQ(map.map(image).size(), 0);

  // Up to pi: distance below 16 from the centre, in the upper half; a
  // limit above pi is clamped, so it never reaches column 32.
  const size_t upToPi = band(0, 4096).size();
  for (const float fMax : {vop_pi, 4.0f, 100.0f}) {
    SCOPED_TRACE(fMax);
    map.fMaxE = fMax;
    map.normalizeE = true;
    static_cast<ebs_Object&>(map) = vop_Fourier32ImgVecMap(map);  // assignment re-prepares
    const ets_FloatVec out = map.map(image);
    EXPECT_EQ(out.size(), static_cast<int32>(upToPi));
    double dot = 0;
    for (int32 i = 0; i < out.size(); ++i) dot += out[i] * out[i];
    EXPECT_NEAR(dot, 1.0, 1e-5);
  }

  eim_ByteImage narrow;
  narrow.size(32, 31);
  EXPECT_EQ(ebs_errorText([&] { map.map(narrow); }),
            "ert_Error void vop_Fourier32ImgVecMap::map( const eim_Image& imageA, ets_FloatVec& "
            "vecA ) const:\nsize of imageA must be 32x32");
  eim_FloatImage floats;
  floats.size(32, 32);
  EXPECT_EQ(ebs_errorText([&] { map.map(floats); }),
            "ert_Error void vop_Fourier32ImgVecMap::map( const eim_Image& imageA, ets_FloatVec& "
            "vecA ) const:\nimageA (eim_FloatImage) must be eim_ByteImage");
}

// The transform of a single complex exponential is one spike at its
// frequency's centred position.
TEST_F(VopImageOpsTest, Fft32CentresTheSpectrum) {
  for (const int32 k : {0, 1, 5, 16, 31}) {
    SCOPED_TRACE(k);
    int16 data[64];
    for (int32 n = 0; n < 32; ++n) {
      data[2 * n] = static_cast<int16>(std::lround(16000 * std::cos(2 * M_PI * k * n / 32)));
      data[2 * n + 1] = static_cast<int16>(std::lround(16000 * std::sin(2 * M_PI * k * n / 32)));
    }
    vop_fft32(data);
    for (int32 p = 0; p < 32; ++p) {
      const int32 expected = (p + 16) % 32 == k ? 16000 : 0;
      EXPECT_NEAR(data[2 * p], expected, 3) << p;
      EXPECT_NEAR(data[2 * p + 1], 0, 3) << p;
    }
  }
}

ebs_ObjectISet weights(const std::vector<std::pair<int64, double>>& pairsA) {
  ebs_ObjectISet set;
  for (const auto& [id, weight] : pairsA) set.setObject(id, ebs_DoubleObj(weight));
  return set;
}

TEST_F(VopImageOpsTest, InsertNodesPlacesAndMovesNodes) {
  egp_SpatialGraph graph;
  graph.insertNode().id = 1;
  graph.insertNode().id = 2;
  graph.node(1).pos = ets_Float3DVec(2, 4, 6);
  vop_InsertNodesGraphOp op;
  op.nodeParamE.setObject(100, weights({{1, 0.5}, {2, 0.5}}));
  // A source id the graph lacks adds nothing; later entries see node 100.
  op.nodeParamE.setObject(101, weights({{2, 1.0}, {7, 10.0}, {100, -1.0}}));

  for (int32 pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    op.operate(graph);
    ASSERT_EQ(graph.nodeCount(), 4);
    const ets_Float3DVec& p100 = graph.node(graph.nodeIndex(100)).pos;
    EXPECT_EQ(p100.x, 1);
    EXPECT_EQ(p100.y, 2);
    EXPECT_EQ(p100.z, 3);
    const ets_Float3DVec& p101 = graph.node(graph.nodeIndex(101)).pos;
    EXPECT_EQ(p101.x, 1);
    EXPECT_EQ(p101.y, 2);
    EXPECT_EQ(p101.z, 3);
  }

  // An element that is no set stops the operator; earlier entries stay set.
  op.nodeParamE.setObject(102, ebs_DoubleObj(1.0));
  op.nodeParamE.setObject(50, weights({{1, 1.0}}));
  egp_SpatialGraph fresh;
  fresh.insertNode().id = 1;
  fresh.node(0).pos = ets_Float3DVec(5, 5, 5);
  EXPECT_NE(ebs_errorText([&] { op.operate(fresh); }), "");
  EXPECT_GE(fresh.nodeIndex(50), 0);
  EXPECT_LT(fresh.nodeIndex(102), 0);
}

TEST_F(VopImageOpsTest, RecordsRoundTripInBothForms) {
  std::vector<std::shared_ptr<ebs_Object>> objects;
  auto fourier = std::make_shared<vop_Fourier32ImgVecMap>();
  fourier->fMinE = 0.5f;
  fourier->fMaxE = 2.0f;
  fourier->normalizeE = false;
  objects.push_back(fourier);
  auto insert = std::make_shared<vop_InsertNodesGraphOp>();
  insert->nodeParamE.setObject(100, weights({{1, 0.5}, {2, 0.25}}));
  insert->nodeParamE.mergeBlocks();  // the form reading gives
  objects.push_back(insert);
  auto eigen = std::make_shared<vop_EigenShapeMap>();
  eigen->refGraphE.insertNode().id = 4;
  eigen->avgE.size(2);
  eigen->avgE[0] = 1;
  eigen->avgE[1] = 2;
  eigen->subDimE = 3;
  objects.push_back(eigen);
  for (const auto& object : objects) ebs_expectRecordRoundTrip(*object);

  // The normalize line may be missing.
  const std::string ascii = ebs_record(esm_IO_ASCII, *fourier);
  vop_Fourier32ImgVecMap read;
  read.normalizeE = false;
  ebs_readRecord(esm_IO_ASCII, ascii.substr(0, ascii.find("normalize")), read);
  EXPECT_EQ(read.fMaxE, 2.0f);
  EXPECT_TRUE(read.normalizeE);
}

// The eigen-shape map is the cascade library's, under this library's name.
TEST_F(VopImageOpsTest, EigenShapeMapNamesItsOwnClass) {
  vop_EigenShapeMap map;
  vpf_EigenShapeMap other;
  EXPECT_STREQ(map.classId().name, "vop_EigenShapeMap");
  EXPECT_NE(ebs_errorText([&] {
              static_cast<ebs_Object&>(map) = other;
            }).find("cannot convert class 'vpf_EigenShapeMap&' into 'vop_EigenShapeMap&'"),
            std::string::npos);
  // A mean that does not fit the reference graph is refused under this name.
  map.avgE.size(1);
  map.avgE[0] = 1;
  const std::string bad = ebs_record(esm_IO_ASCII, map);
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, bad, map);
            }).find("vop_EigenShapeMap::read( esm_InStream& inA )"),
            std::string::npos);
}

}  // namespace
