#include "vision/vfs/vfs_maps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/est/est_kernels.h"
#include "vision/ets/ets_compact_vec.h"
#include "vision/ets/ets_float_alt.h"
#include "vision/vfs/vfs_image_projector.h"
#include "vision/vfs/vfs_library.h"
#include "vision/vfs/vfs_map_trees.h"
#include "vision/vfs/vfs_scalar_maps.h"
#include "vision/vpf/testing/vpf_scan_fixtures.h"

namespace {

ets_FloatVec vec(const std::vector<float>& valuesA) {
  ets_FloatVec v;
  v.size(static_cast<int32>(valuesA.size()));
  for (size_t i = 0; i < valuesA.size(); ++i) v[static_cast<int32>(i)] = valuesA[i];
  return v;
}

std::vector<float> values(const ets_FloatVec& vA) {
  return std::vector<float>(vA.arrPtrE, vA.arrPtrE + vA.size());
}

void expectNear(const ets_FloatVec& gotA, const std::vector<double>& wantA, double tolA = 1e-5) {
  ASSERT_EQ(gotA.size(), static_cast<int32>(wantA.size()));
  for (size_t i = 0; i < wantA.size(); ++i) {
    EXPECT_NEAR(gotA[static_cast<int32>(i)], wantA[i], tolA) << "element " << i;
  }
}

// The text of the error actionA throws, without its class prefix.
std::string errorOf(const std::function<void()>& actionA) {
  const std::string text = ebs_errorText(actionA);
  const std::string prefix = "ert_Error ";
  return text.compare(0, prefix.size(), prefix) == 0 ? text.substr(prefix.size()) : text;
}

// A scalar map giving v . vecA (the identity kernel against a stored vector).
vfs_KernelScalarMap dotMap(const std::vector<float>& vecA) {
  vfs_KernelScalarMap m;
  m.kernelE = est_IdentityKernel();
  m.vecE = vec(vecA);
  return m;
}

class VfsMapsTest : public testing::Test {
 protected:
  void SetUp() override { vfs_init(); }
};

// Hyperspherical coordinates against the textbook definition: angle i is
// the one whose sine is x_i over the length of (x_i ... x_n-1), the last
// angle taken over the full circle, the last value the radius.
std::vector<double> textbookPolar(const std::vector<double>& xA) {
  const size_t n = xA.size();
  std::vector<double> y(n);
  for (size_t i = 0; i + 1 < n; ++i) {
    double tail = 0;
    for (size_t j = i; j < n; ++j) tail += xA[j] * xA[j];
    y[i] = tail > 0 ? std::asin(xA[i] / std::sqrt(tail)) : 0;
  }
  if (n >= 2 && xA[n - 1] < 0) y[n - 2] = (y[n - 2] >= 0 ? M_PI : -M_PI) - y[n - 2];
  double r = 0;
  for (double v : xA) r += v * v;
  y[n - 1] = std::sqrt(r);
  return y;
}

TEST_F(VfsMapsTest, PolarCoordinatesAndBack) {
  const std::vector<std::vector<double>> inputs = {
      {3, 4}, {3, -4}, {-3, 4}, {1, 2, 2}, {1, 0, 2, -2}, {0, 0, 3}, {2, -1, 0.5, 1, -3}};
  vfs_PolarMap toPolar, toCartesian;
  toCartesian.toPolarE = false;
  for (const auto& x : inputs) {
    SCOPED_TRACE(testing::PrintToString(x));
    std::vector<float> xf(x.begin(), x.end());
    const ets_FloatVec polar = toPolar.map(vec(xf));
    expectNear(polar, textbookPolar(x));
    expectNear(toCartesian.map(polar), x, 1e-5);
  }
  EXPECT_NEAR(toPolar.map(vec({3, 4}))[0], 0.6435011, 1e-6);
  EXPECT_NEAR(toPolar.map(vec({3, -4}))[0], M_PI - 0.6435011, 1e-6);
  // The zero vector maps to itself; in place works.
  EXPECT_EQ(values(toPolar.map(vec({0, 0, 0}))), (std::vector<float>{0, 0, 0}));
  ets_FloatVec v = vec({3, -4});
  toPolar.map(v, v);
  EXPECT_NEAR(v[1], 5, 1e-6);
  // Too short to convert: a single negative value, an empty vector back.
  EXPECT_NE(errorOf([&] { toPolar.map(vec({-2})); }).find("too few"), std::string::npos);
  EXPECT_EQ(values(toPolar.map(vec({2}))), std::vector<float>{2});
  EXPECT_NE(errorOf([&] { toCartesian.map(ets_FloatVec()); }), "");
}

TEST_F(VfsMapsTest, ProjectorReconstructsFromTheBasis) {
  vfs_Projector p;
  p.altE.size(3, 2);
  const float rows[2][3] = {{1, 0, 0}, {0, 0.6f, 0.8f}};
  for (int32 i = 0; i < 2; ++i) {
    for (int32 j = 0; j < 3; ++j) p.altE[i][j] = rows[i][j];
  }
  // (2, 1, 1): 2 (1, 0, 0) + 1.4 (0, 0.6, 0.8).
  expectNear(p.map(vec({2, 1, 1})), {2, 0.84, 1.12});
  EXPECT_EQ(p.map(vec({1, 2, 3, 4})).size(), 3);
  // A row longer than the input is refused, no rows give an empty output.
  EXPECT_NE(errorOf([&] {
              p.map(vec({1, 2}));
            }).find("basis row 0 holds 3 values"),
            std::string::npos);
  EXPECT_EQ(vfs_Projector().map(vec({1, 2})).size(), 0);
  // The object assignment takes a matrix.
  vfs_Projector q;
  q = static_cast<const ebs_Object&>(p.altE);
  EXPECT_EQ(q.altE.height(), 2);
}

// A map of another class is refused through the object and the interface
// assignment alike, with the cannot-convert text of every vector and scalar
// map (a blank before the colon), and the target keeps its fields.
TEST_F(VfsMapsTest, AssignmentRefusesAnotherClass) {
  vfs_SubVecMap sub;
  sub.offsetE = 2;
  const vfs_IdentityMap identity;
  const std::string subError =
      "ebs_Object& vfs_SubVecMap::operator=( const ebs_Object& objectA ) : cannot convert class "
      "'vfs_IdentityMap&' into 'vfs_SubVecMap&'";
  EXPECT_EQ(errorOf([&] { sub = static_cast<const ebs_Object&>(identity); }), subError);
  EXPECT_EQ(errorOf([&] { sub = static_cast<const ets_VectorMap&>(identity); }), subError);
  EXPECT_EQ(sub.offsetE, 2);

  vfs_CascadeMap cascade;
  EXPECT_EQ(errorOf([&] { cascade = static_cast<const ebs_Object&>(sub); }),
            "ebs_Object& vfs_CascadeMap::operator=( const ebs_Object& objectA ) : cannot convert "
            "class 'vfs_SubVecMap&' into 'vfs_CascadeMap&'");
  vfs_SubVecMap other;
  other = static_cast<const ets_VectorMap&>(sub);
  EXPECT_EQ(other.offsetE, 2);

  // The projector, which also takes a matrix, and the image projector.
  vfs_Projector projector;
  EXPECT_EQ(errorOf([&] { projector = static_cast<const ebs_Object&>(sub); }),
            "ebs_Object& vfs_Projector::operator=( const ebs_Object& objectA ) : cannot convert "
            "class 'vfs_SubVecMap&' into 'vfs_Projector&'");
  vfs_ImageProjector image;
  EXPECT_EQ(errorOf([&] { image = static_cast<const ebs_Object&>(sub); }),
            "ebs_Object& vfs_ImageProjector::operator=( const ebs_Object& objectA ) : cannot "
            "convert class 'vfs_SubVecMap&' into 'vfs_ImageProjector&'");
}

TEST_F(VfsMapsTest, SubVectorsAndTranslations) {
  const ets_FloatVec x = vec({1, 2, 3, 4, 5});
  vfs_SubVecMap sub;
  const std::string tooSmall =
      "ets_VectorMap& vfs_SubVecMap::map( const ets_FloatVec& inVecA, ets_FloatVec& outVecA ) "
      "const:\ninput vector too small";
  struct Case {
    int32 offset, size;
    std::vector<float> want;
    bool fails;
  } cases[] = {{0, -1, {1, 2, 3, 4, 5}, false},
               {3, -1, {4, 5}, false},
               {5, -1, {}, false},
               {1, 2, {2, 3}, false},
               {6, -1, {}, true},
               {6, 0, {}, true},
               {4, 2, {}, true},
               {-1, 2, {}, true},
               {0, -2, {}, true}};
  for (const Case& c : cases) {
    sub.offsetE = c.offset;
    sub.sizeE = c.size;
    if (c.fails) {
      EXPECT_EQ(errorOf([&] { sub.map(x); }), tooSmall) << c.offset << " " << c.size;
    } else {
      EXPECT_EQ(values(sub.map(x)), c.want) << c.offset << " " << c.size;
    }
  }
  vfs_TransVecMap t;
  EXPECT_EQ(values(t.map(x)), values(x));
  t.vecE = vec({1, 1, 1, 1, 1});
  EXPECT_EQ(values(t.map(x)), (std::vector<float>{2, 3, 4, 5, 6}));
  EXPECT_EQ(values(vfs_IdentityMap().map(x)), values(x));
}

TEST_F(VfsMapsTest, LdpMapModes) {
  // One unit vector v and x: the plain projection (v.x)v, the complement
  // x - (v.x)v and, with factor 2 and bijective, x + (v.x)v.
  const float s = 1.0f / std::sqrt(2.0f);
  const std::vector<float> v = {s, s, 0};
  const std::vector<float> x = {3, 1, 2};
  const double d = s * 3 + s * 1;
  vfs_LdpMap m;
  m.vecArrE.size(1);
  m.vecArrE[0] = vec(v);
  expectNear(m.map(vec(x)), {d * s, d * s, 0});
  m.complementaryE = true;
  expectNear(m.map(vec(x)), {3 - d * s, 1 - d * s, 2});
  m.complementaryE = false;
  m.bijectiveE = true;
  m.diagArrE = vec({2});
  expectNear(m.map(vec(x)), {3 + d * s, 1 + d * s, 2});
  // The offset is added last; a compact vector counts like its floats.
  m.vecE = vec({1, 1, 1});
  expectNear(m.map(vec(x)), {4 + d * s, 2 + d * s, 3});
  vfs_LdpMap c;
  c.vecArrE.size(1);
  c.vecArrE[0] = ets_CompactVec(vec({0, 0, 1}), 16);
  expectNear(c.map(vec(x)), {0, 0, 2}, 1e-3);
  EXPECT_EQ(errorOf([&] {
              m.map(vec({1, 2}));
            }),
            "const ets_VectorMap& vfs_LdpMap::map( const ets_FloatVec& inVecA, ets_FloatVec& "
            "outVecA ) const:\ninVecA.size() (2) != inDimL (3)");
}

TEST_F(VfsMapsTest, KernelMapWeightsItsParts) {
  // Two reference vectors under one Gaussian kernel, the parts scaled
  // identities: y = N (k0 * 1 x + k1 * 2 x).
  vfs_KernelMap m;
  m.vecArrE.size(2);
  m.vecArrE[0] = vec({0, 0});
  m.vecArrE[1] = vec({1, 1});
  m.kernelArrE.size(1);
  est_GaussianKernel kernel;
  m.kernelArrE[0] = kernel;
  m.mapArrE.size(2);
  vfs_TransVecMap zero;  // the identity
  m.mapArrE[0] = zero;
  vfs_LdpMap twice;
  twice.vecArrE.size(2);
  twice.vecArrE[0] = vec({1, 0});
  twice.vecArrE[1] = vec({0, 1});
  twice.diagArrE = vec({2, 2});
  m.mapArrE[1] = twice;
  const ets_FloatVec x = vec({0.5f, 0.25f});
  const double k0 = kernel.relation(x, vec({0, 0}));
  const double k1 = kernel.relation(x, vec({1, 1}));
  const double n = 1 / (k0 + k1);
  expectNear(m.map(x), {n * (k0 + 2 * k1) * 0.5, n * (k0 + 2 * k1) * 0.25});
  // Concatenated parts.
  m.additiveE = false;
  expectNear(m.map(x), {n * k0 * 0.5, n * k0 * 0.25, n * k1, n * k1 * 0.5});
  // The bypass part adds its weight to the sum.
  m.additiveE = true;
  m.bypassWeightE = 1;
  const double nb = 1 / (k0 + k1 + 1);
  expectNear(m.map(x), {nb * (k0 + 2 * k1 + 1) * 0.5, nb * (k0 + 2 * k1 + 1) * 0.25});
  // Maps without a kernel, or a non-map element, fail instead of casting.
  vfs_KernelMap bad = m;
  bad.kernelArrE.size(0);
  EXPECT_NE(errorOf([&] { bad.map(x); }).find("no kernel for 2 maps"), std::string::npos);
  bad = m;
  bad.mapArrE[1] = kernel;
  EXPECT_NE(errorOf([&] { bad.map(x); }).find("mapArrE[ 1 ] holds 'est_GaussianKernel'"),
            std::string::npos);
}

TEST_F(VfsMapsTest, BlockAndSplitMaps) {
  vfs_LocalMapArr local;
  local.sizeArrE.size(2);
  local.sizeArrE[0] = 2;
  local.sizeArrE[1] = 3;
  local.mapArrE.size(2);
  vfs_TransVecMap shift;
  shift.vecE = vec({10, 10});
  local.mapArrE[0] = shift;
  EXPECT_EQ(values(local.map(vec({1, 2, 3, 4, 5}))), (std::vector<float>{11, 12}));
  EXPECT_EQ(local.outSizeE, 2);
  EXPECT_EQ(errorOf([&] {
              local.map(vec({1, 2}));
            }),
            "const ets_VectorMap& vfs_LocalMapArr::map( const ets_FloatVec& inVecA, "
            "ets_FloatVec& outVecA ) const:\n input vector size (2) differs from local size sum "
            "(5)");
  // Sizes with a negative one adding up to the input are refused too.
  local.sizeArrE[0] = 7;
  local.sizeArrE[1] = -2;
  EXPECT_NE(errorOf([&] { local.map(vec({1, 2, 3, 4, 5})); }), "");

  vfs_SplitMap split;
  split.offs1E = 3;
  split.size1E = 2;
  split.offs2E = 0;
  split.size2E = 2;
  EXPECT_EQ(split.map(vec({1, 2, 3, 4, 5})).size(), 0);
  split.map1E = vfs_IdentityMap();
  split.map2E = shift;
  EXPECT_EQ(values(split.map(vec({1, 2, 3, 4, 5}))), (std::vector<float>{4, 5, 11, 12}));
  EXPECT_EQ(split.outSizeE, 4);
  EXPECT_EQ(errorOf([&] {
              split.map(vec({1, 2, 3, 4}));
            }),
            "const ets_VectorMap& vfs_SplitMap::map( const ets_FloatVec& inVecA, ets_FloatVec& "
            "outVecA ) const:\ninput vector size too small");
}

TEST_F(VfsMapsTest, BiMapBlendsByTheScalarWeight) {
  vfs_BiMap m;
  const std::string signature =
      "const ets_VectorMap& vfs_BiMap::map( const ets_FloatVec& inVecA, ets_FloatVec& outVecA ) "
      "const:\n";
  EXPECT_EQ(errorOf([&] { m.map(vec({1})); }), signature + "Missing or incorrect scalar map");
  m.scalarMapE = dotMap({0.25f, 0});
  EXPECT_EQ(errorOf([&] { m.map(vec({1})); }), signature + "Missing or incorrect vector map 1");
  m.mapQE = vfs_IdentityMap();
  m.mapRE = dotMap({1, 1});  // not a vector map
  EXPECT_EQ(errorOf([&] { m.map(vec({1})); }), signature + "Missing or incorrect vector map 2");
  vfs_TransVecMap shift;
  shift.vecE = vec({4, 4});
  m.mapRE = shift;
  // a = 0.25 * 2 = 0.5: halfway between x and x + 4.
  expectNear(m.map(vec({2, 0})), {4, 2});
}

TEST_F(VfsMapsTest, CascadeScores) {
  vfs_CascadeMap c;
  EXPECT_EQ(c.map(vec({1})), 1.0f);
  c.mapArrE.size(2);
  c.mapArrE[0] = dotMap({3});
  c.mapArrE[1] = dotMap({1});
  c.thrArrE = vec({1, 2});
  EXPECT_FLOAT_EQ(c.map(vec({1})), -0.5f);  // stage 2 fails: (1 - 2) / 2
  c.mapArrE[1] = dotMap({4});
  EXPECT_FLOAT_EQ(c.map(vec({1})), 1.0f);  // (1 + 1) / 2
  c.thrArrE.size(1);
  EXPECT_NE(errorOf([&] { c.map(vec({1})); }).find("1 thresholds for 2 maps"), std::string::npos);
}

TEST_F(VfsMapsTest, Hist2DRoundsHalfToEven) {
  vfs_Hist2DScalarMap h;
  h.confImageE.size(3, 3);
  for (int32 y = 0; y < 3; ++y) {
    for (int32 x = 0; x < 3; ++x) h.confImageE.pixel(x, y) = static_cast<uint8>(10 * y + x);
  }
  h.vxE = vec({1, 0});
  h.vyE = vec({0, 1});
  // a = (x + 1) / 2: x 0 -> column 1, -0.5 -> 0.5 -> column 0, 0.5 -> 1.5 -> 2;
  // an input that is not a number reads the first pixel.
  struct Case {
    float x, y;
    int pixel;
  } cases[] = {{0, 0, 11},  {-0.5f, 0, 10}, {0.5f, 0, 12}, {0, 0.5f, 21},
               {-9, -9, 0}, {9, 9, 22},     {9, -9, 2},    {NAN, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(h.map(vec({c.x, c.y})), c.pixel / 256.0f) << c.x << " " << c.y;
  }
  // An empty histogram (the default) reads back and is refused when used.
  vfs_Hist2DScalarMap empty;
  empty.vxE = h.vxE;
  ebs_expectRecordRoundTrip(empty);
  ebs_expectRecordRoundTrip(vfs_Hist2DScalarMap());
  EXPECT_NE(errorOf([&] {
              empty.map(vec({0, 0}));
            }).find("empty confidence histogram"),
            std::string::npos);
}

TEST_F(VfsMapsTest, ImageProjectorNormalisesTheResampledFace) {
  // The reference graph equals the face's landmarks: the face is the image's
  // top-left corner, mean removed and scaled to unit length.
  eim_ByteImage image;
  image.size(8, 8);
  for (int32 y = 0; y < 8; ++y) {
    for (int32 x = 0; x < 8; ++x) image.pixel(x, y) = static_cast<uint8>(x < 2 ? 100 : 200);
  }
  vfs_ImageProjector p;
  p.widthE = 4;
  p.heightE = 2;
  p.graphE = vpf_graphOf({{0, 0, 0}, {1, 3, 0}, {2, 0, 1}});
  p.normalizeLandmarksE = false;
  p.vectorMapE = vfs_IdentityMap();
  ets_FloatVec out;
  p.project(image, p.graphE, out);
  const double a = -0.5 / std::sqrt(2.0);  // +-50 around 150, over sqrt(8 * 2500)
  expectNear(out, {a, a, -a, -a, a, a, -a, -a}, 1e-4);
  // The radial-basis warp between equal graphs resamples the same face.
  p.normalizeLandmarksE = true;
  p.project(image, p.graphE, out);
  expectNear(out, {a, a, -a, -a, a, a, -a, -a}, 1e-4);
  vfs_ImageProjector noMap = p;
  noMap.vectorMapE = ebs_ObjectRef();
  EXPECT_NE(errorOf([&] { noMap.project(image, p.graphE, out); }).find("vectorMapE is empty"),
            std::string::npos);
}

// Every class's record read back equals the written one, in ascii and binary.
TEST_F(VfsMapsTest, RecordsRoundTrip) {
  vfs_KernelMap kernelMap;
  kernelMap.vecArrE.size(1);
  kernelMap.vecArrE[0] = vec({1, 2});
  kernelMap.kernelArrE.size(1);
  kernelMap.kernelArrE[0] = est_GaussianKernel();
  kernelMap.mapArrE.size(1);
  kernelMap.mapArrE[0] = vfs_IdentityMap();
  kernelMap.fixedMapE = vfs_PolarMap();
  kernelMap.fixedWeightE = 0.5f;
  kernelMap.sphericE = true;
  vfs_LdpMap ldp;
  ldp.vecArrE.size(1);
  ldp.vecArrE[0] = vec({0.6f, 0.8f});
  ldp.diagArrE = vec({3});
  ldp.bijectiveE = true;
  ldp.vecE = vec({1, 1});
  vfs_SplitMap split;
  split.offs1E = 1;
  split.size1E = 2;
  split.map2E = ldp;
  vfs_BiMap bi;
  bi.scalarMapE = dotMap({1, 2});
  bi.mapQE = vfs_IdentityMap();
  bi.mapRE = split;
  vfs_LocalMapArr local;
  local.sizeArrE.size(1);
  local.sizeArrE[0] = 2;
  local.mapArrE.size(1);
  local.mapArrE[0] = bi;
  vfs_Projector projector;
  projector.altE.size(2, 1);
  projector.altE[0][0] = 1;
  projector.altE[0][1] = 0;
  vfs_SubVecMap sub;
  sub.offsetE = 1;
  sub.sizeE = 1;
  vfs_PolarMap polar;
  polar.toPolarE = false;
  vfs_CascadeMap cascade;
  cascade.mapArrE.size(1);
  cascade.mapArrE[0] = dotMap({2, 0});
  cascade.thrArrE = vec({0.5f});
  vfs_Hist2DScalarMap hist;
  hist.confImageE.size(2, 2);
  hist.confImageE.fill(7);
  hist.vxE = vec({1, 0});
  hist.txE = 0.25f;

  // Each map against a fixed input: the read copy maps it the same way (or
  // fails the same way).
  const ets_FloatVec x = vec({0.5f, -1.5f});
  auto outcome = [](const ebs_Object& objectA, const ets_FloatVec& inA) {
    std::string result;
    const std::string error = errorOf([&] {
      if (const auto* m = dynamic_cast<const ets_VectorMap*>(&objectA)) {
        result = testing::PrintToString(values(m->map(inA)));
      } else if (const auto* s = dynamic_cast<const ets_ScalarMap*>(&objectA)) {
        result = testing::PrintToString(s->map(inA));
      }
    });
    return error + result;
  };
  const std::vector<const ebs_Object*> objects = {&kernelMap, &ldp, &split, &bi,      &local,
                                                  &projector, &sub, &polar, &cascade, &hist};
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    for (const ebs_Object* object : objects) {
      const ebs_Object& o = *object;
      SCOPED_TRACE(std::string(o.classId().name) + (io == esm_IO_ASCII ? " ascii" : " binary"));
      const std::string bytes = ebs_record(io, o);
      ebs_ObjectPtr copy;
      copy.create(o.classId());
      int64 end = 0;
      ASSERT_EQ(errorOf([&] { end = ebs_readRecord(io, bytes, *copy); }), "") << bytes;
      // Ascii readers leave the last line break (and an empty reference's blank).
      ASSERT_EQ(bytes.substr(static_cast<size_t>(end)).find_first_not_of(" \n"), std::string::npos)
          << bytes << "\n---- left:\n"
          << bytes.substr(static_cast<size_t>(end));
      EXPECT_EQ(ebs_record(io, *copy), bytes);
      EXPECT_EQ(outcome(*copy, x), outcome(o, x));
    }
  }
}

TEST_F(VfsMapsTest, OlderRecordVersions) {
  // An image projector of version 1.00: the transform "alt =" first, which
  // becomes the vector map, no "vector map" and no "normalize landmarks".
  ets_FloatAlt alt;
  alt.mat.size(1, 1);
  alt.mat[0][0] = 2;
  alt.vec = vec({1});
  egp_SpatialGraph graph = vpf_graphOf({{0, 1, 2}});
  const std::string v100 = "vfs_ImageProjector 1.00\nalt = " + ebs_record(esm_IO_ASCII, alt) +
                           "\nwidth =  4\nheight = 2\ngraph =  " + ebs_record(esm_IO_ASCII, graph) +
                           "\n";
  vfs_ImageProjector p;
  p.normalizeLandmarksE = false;
  ebs_readRecord(esm_IO_ASCII, v100, p);
  EXPECT_EQ(p.widthE, 4);
  EXPECT_EQ(p.heightE, 2);
  EXPECT_EQ(p.graphE.nodeCount(), 1);
  EXPECT_FALSE(p.normalizeLandmarksE);  // kept
  ASSERT_FALSE(p.vectorMapE.isEmpty());
  EXPECT_EQ(values(dynamic_cast<const ets_VectorMap&>(*p.vectorMapE.objectPtr).map(vec({3}))),
            std::vector<float>{7});

  // An LDP map of versions 1.00 and 1.01: the vectors as rows of one array;
  // 1.00 without the offset.
  ets_FloatVecArr rows;
  rows.size(1);
  rows[0] = vec({0, 1});
  const std::string head = "vec arr =   " + ebs_record(esm_IO_ASCII, rows) +
                           "\ndiag arr = " + ebs_record(esm_IO_ASCII, ebs_FloatArr()) +
                           "\ncomplementary = true\n";
  vfs_LdpMap m;
  ebs_readRecord(esm_IO_ASCII,
                 "vfs_LdpMap 1.01\n" + head + "vec = " + ebs_record(esm_IO_ASCII, vec({5, 5})), m);
  EXPECT_EQ(values(m.map(vec({2, 3}))), (std::vector<float>{7, 5}));
  vfs_LdpMap old;
  ebs_readRecord(esm_IO_ASCII, "vfs_LdpMap 1.00\n" + head, old);
  EXPECT_EQ(values(old.map(vec({2, 3}))), (std::vector<float>{2, 0}));
  // A newer version is refused.
  EXPECT_NE(errorOf([&] { ebs_readRecord(esm_IO_ASCII, "vfs_LdpMap 1.04\n" + head, old); }), "");
}

}  // namespace
