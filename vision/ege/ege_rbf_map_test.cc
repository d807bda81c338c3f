// Radial-basis-function maps: interpolation at the source points, the
// coefficients against NumPy's solve of the kernel system on the residual of
// the affine part (ege_rbf_reference.py), the affine-only sizes, the AUTO
// sigma and its record, singular kernels, records and errors.

#include "vision/ege/ege_rbf_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/ege/ege_library.h"
#include "vision/ets/ets_numpy_testing.h"

namespace {

class EgeRbfMapTest : public testing::Test {
 protected:
  void SetUp() override { ege_init(); }
};

// Points in [0, spreadA)^2, then the destination moved by a smooth warp.
void randomClusters(int32 nA, float spreadA, unsigned seedA, ege_Cluster2D& srcA,
                    ege_Cluster2D& dstA) {
  std::mt19937 random(seedA);
  std::uniform_real_distribution<float> coordinate(0, spreadA);
  srcA.size(0);
  dstA.size(0);
  for (int32 i = 0; i < nA; ++i) {
    const ets_Float2DVec p(coordinate(random), coordinate(random));
    srcA.append(p);
    dstA.append(ets_Float2DVec(1.1f * p.x + 0.2f * p.y + 0.3f * std::sin(p.y),
                               -0.1f * p.x + 0.9f * p.y + 0.25f * std::cos(p.x) + 2));
  }
}

ege_RBFMap2D map2D(const ege_Cluster2D& srcA, const ege_Cluster2D& dstA, ege_RBFType typeA) {
  ege_RBFMap2D map;
  map.srcCluster(srcA, false);
  map.dstCluster(dstA, false);
  map.rbfType(typeA);
  return map;
}

// The map with sigmaA, set the way models set it: through its record.
template <class Map>
void setSigma(Map& mapA, float sigmaA) {
  std::string bytes = ebs_record(esm_IO_BINARY, mapA);
  std::memcpy(&bytes[bytes.size() - 4], &sigmaA, 4);
  ebs_readRecord(esm_IO_BINARY, bytes, mapA);
}

struct TypeCase {
  ege_RBFType type;
  float sigma;
  const char* reference;  // kind for ege_rbf_reference.py, or null
};

const TypeCase typeCases[] = {
    {ege_RBF_LINEAR, 1, "linear"},       {ege_RBF_THIN_PLATE_SPLINE, 1, "tps"},
    {ege_RBF_GAUSSIAN, 1.5f, "gauss"},   {ege_RBF_GAUSSIAN_AUTO, 1, "gauss_auto"},
    {ege_RBF_TRANS_FUNC, 1.5f, "trans"}, {ege_RBF_ONE_SIDE_CUBIC_SPLINE, 2.5f, "cubic"},
    {ege_RBF_HAIRY, 0.7f, "hairy"},      {ege_RBF_HAIRY_AUTO, 1, "hairy_auto"},
};

TEST_F(EgeRbfMapTest, EverySourcePointMapsOntoItsDestination) {
  ege_Cluster2D src, dst;
  randomClusters(15, 6, 7, src, dst);
  for (const TypeCase& c : typeCases) {
    SCOPED_TRACE(ets_string(c.type).cStr());
    ege_RBFMap2D map = map2D(src, dst, c.type);
    setSigma(map, c.sigma);
    for (int32 i = 0; i < src.size(); ++i) {
      const ets_Float2DVec q = map.map(src[i]);
      EXPECT_NEAR(q.x, dst[i].x, 2e-4f);
      EXPECT_NEAR(q.y, dst[i].y, 2e-4f);
    }
  }
}

TEST_F(EgeRbfMapTest, SpaceMapsInterpolateToo) {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> coordinate(0, 5);
  ege_RBFMap3D map;
  for (int32 i = 0; i < 12; ++i) {
    const ets_Float3DVec p(coordinate(random), coordinate(random), coordinate(random));
    map.srcClusterE.append(p);
    map.dstClusterE.append(ets_Float3DVec(p.x + 0.2f * std::sin(p.y), p.y, 0.9f * p.z + 1));
  }
  map.rbfTypeE = ege_RBF_THIN_PLATE_SPLINE;
  map.init();
  for (int32 i = 0; i < map.srcClusterE.size(); ++i) {
    const ets_Float3DVec q = map.map(map.srcClusterE[i]);
    EXPECT_NEAR(q.x, map.dstClusterE[i].x, 2e-4f);
    EXPECT_NEAR(q.y, map.dstClusterE[i].y, 2e-4f);
    EXPECT_NEAR(q.z, map.dstClusterE[i].z, 2e-4f);
  }
}

TEST_F(EgeRbfMapTest, CoefficientsSolveTheKernelSystemOnTheAffineResidual) {
  ege_Cluster2D src, dst;
  randomClusters(12, 5, 11, src, dst);
  std::vector<std::string> requests;
  std::vector<ege_RBFMap2D> maps;
  for (const TypeCase& c : typeCases) {
    ege_RBFMap2D map = map2D(src, dst, c.type);
    setSigma(map, c.sigma);
    map.init();
    std::vector<double> values;
    for (int32 i = 0; i < src.size(); ++i) values.insert(values.end(), {src[i].x, src[i].y});
    for (int32 axis = 0; axis < 2; ++axis) {
      for (int32 i = 0; i < src.size(); ++i) {
        const ets_Float2DVec moved = map.alt().map(src[i]);
        values.push_back(axis == 0 ? dst[i].x - moved.x : dst[i].y - moved.y);
      }
    }
    requests.push_back(std::string(c.reference) + ets_numbers({c.sigma, 2.0, 12.0}) +
                       ets_numbers(values));
    maps.push_back(map);
  }
  // Copies solve again on first use; the coefficients are read directly.
  for (const ege_RBFMap2D& map : maps) map.init();
  const auto answers = ets_numpyAnswers(EGE_RBF_REFERENCE, requests);
  for (size_t k = 0; k < maps.size(); ++k) {
    SCOPED_TRACE(typeCases[k].reference);
    ASSERT_EQ(answers[k].size(), 25u);
    EXPECT_NEAR(maps[k].sigma(), answers[k][0], 1e-5 * answers[k][0]);
    double scale = 0;
    for (size_t i = 1; i < answers[k].size(); ++i)
      scale = std::max(scale, std::fabs(answers[k][i]));
    for (int32 i = 0; i < 12; ++i) {
      EXPECT_NEAR(maps[k].xCoeffs()[i], answers[k][1 + i], 1e-3 * scale);
      EXPECT_NEAR(maps[k].yCoeffs()[i], answers[k][13 + i], 1e-3 * scale);
    }
  }
}

TEST_F(EgeRbfMapTest, SmallClustersGiveTheAffinePartAloneWhateverTheType) {
  const ege_RBFType undefined = static_cast<ege_RBFType>(99);
  ege_Cluster2D src, dst;
  randomClusters(2, 4, 5, src, dst);
  for (ege_RBFType type : {ege_RBF_GAUSSIAN, ege_RBF_HAIRY_AUTO_LOCAL, undefined}) {
    ege_RBFMap2D map = map2D(src, dst, type);
    for (const ets_Float2DVec& x : {ets_Float2DVec(0, 0), ets_Float2DVec(1.5f, -3)}) {
      const ets_Float2DVec q = map.map(x);
      const ets_Float2DVec a = map.alt().map(x);
      EXPECT_EQ(q.x, a.x);
      EXPECT_EQ(q.y, a.y);
    }
  }
  ege_RBFMap3D map3D;
  for (const ets_Float3DVec& p :
       {ets_Float3DVec(0, 0, 0), ets_Float3DVec(1, 0, 2), ets_Float3DVec(0, 3, 1)}) {
    map3D.srcClusterE.append(p);
    map3D.dstClusterE.append(ets_Float3DVec(2 * p.x, 2 * p.y, 2 * p.z));
  }
  map3D.rbfTypeE = undefined;
  map3D.init();
  const ets_Float3DVec x(0.5f, 0.25f, 4);
  const ets_Float3DVec q = map3D.map(x);
  const ets_Float3DVec a = map3D.altE.map(x);
  EXPECT_EQ(q.x, a.x);
  EXPECT_EQ(q.y, a.y);
  EXPECT_EQ(q.z, a.z);
}

TEST_F(EgeRbfMapTest, AutoTypesStoreTheSmallestDistanceAsSigma) {
  ege_Cluster2D src, dst;
  for (const ets_Float2DVec& p : {ets_Float2DVec(0, 0), ets_Float2DVec(3, 0), ets_Float2DVec(0, 4),
                                  ets_Float2DVec(3.6f, 4.8f)}) {
    src.append(p);
    dst.append(ets_Float2DVec(p.x + 1, p.y * 1.5f));
  }
  // The closest pair: (3, 0) and (3.6, 4.8) are 4.837 apart, (0, 0) and (3, 0) 3.
  for (ege_RBFType type : {ege_RBF_GAUSSIAN_AUTO, ege_RBF_HAIRY_AUTO}) {
    ege_RBFMap2D map = map2D(src, dst, type);
    map.init();
    EXPECT_FLOAT_EQ(map.sigma(), 3.0f);
    const std::string text = ebs_record(esm_IO_ASCII, map);
    EXPECT_NE(text.find("ege_RBFMap2D version = 1.01 \n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nsigma = 3\n"), std::string::npos) << text;
    EXPECT_NE(text.find("type = " + std::string(ets_string(type).cStr()) + "\n"),
              std::string::npos);
    EXPECT_NE(text.find("alt type = ets_LINEAR\n"), std::string::npos);
  }
}

TEST_F(EgeRbfMapTest, CoincidentPointsWarnForBothCoordinatesAndStillEvaluate) {
  ege_Cluster2D src, dst;
  randomClusters(5, 4, 9, src, dst);
  src.append(src[2]);
  dst.append(dst[2]);
  ege_RBFMap2D map = map2D(src, dst, ege_RBF_LINEAR);
  WarningCapture warnings;
  map.map(ets_Float2DVec(1, 1));
  EXPECT_EQ(WarningCapture::texts(),
            (std::vector<std::string>{"init: matrix inversion failed for xCoeffs.\n",
                                      "init: matrix inversion failed for yCoeffs.\n"}));
  EXPECT_EQ(map.xCoeffs().size(), 6);
  map.map(ets_Float2DVec(2, 3));
  EXPECT_EQ(WarningCapture::texts().size(), 2u) << "solved once";
}

TEST_F(EgeRbfMapTest, ChangesResolveAndEqualSettingsDoNot) {
  ege_Cluster2D src, dst;
  randomClusters(6, 4, 2, src, dst);
  ege_RBFMap2D map = map2D(src, dst, ege_RBF_LINEAR);
  src.append(src[0]);
  dst.append(dst[0]);
  WarningCapture warnings;
  map.map(ets_Float2DVec(0, 0));
  map.srcCluster(map.srcCluster(), false);
  map.map(ets_Float2DVec(0, 0));
  EXPECT_TRUE(WarningCapture::texts().empty());
  // Singular clusters warn each time they are solved.
  map.srcCluster(src, false);
  map.dstCluster(dst, false);
  map.map(ets_Float2DVec(0, 0));
  EXPECT_EQ(WarningCapture::texts().size(), 2u);
  map.srcCluster(src, false);
  map.map(ets_Float2DVec(0, 0));
  EXPECT_EQ(WarningCapture::texts().size(), 2u);
  map.srcCluster(src, true);
  map.map(ets_Float2DVec(0, 0));
  EXPECT_EQ(WarningCapture::texts().size(), 4u);
}

TEST_F(EgeRbfMapTest, FarCentresOfTheCompactTypesContributeNothing) {
  ege_Cluster2D src, dst;
  for (int32 i = 0; i < 4; ++i) {
    src.append(ets_Float2DVec(10.0f * i, 0));
    dst.append(ets_Float2DVec(10.0f * i, i == 2 ? 1.0f : 0.0f));
  }
  for (ege_RBFType type : {ege_RBF_TRANS_FUNC, ege_RBF_ONE_SIDE_CUBIC_SPLINE}) {
    ege_RBFMap2D map = map2D(src, dst, type);
    setSigma(map, 3);
    // Sigma below every distance: K is the identity, so the coefficients are
    // the residuals themselves.
    map.init();
    for (int32 i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(map.yCoeffs()[i], dst[i].y - map.alt().map(src[i]).y);
    }
    const ets_Float2DVec far(5, 0);
    EXPECT_EQ(map.map(far).y, map.alt().map(far).y);
  }
}

TEST_F(EgeRbfMapTest, RecordsRoundTripAndReadingSolvesAgain) {
  ege_Cluster2D src, dst;
  randomClusters(8, 4, 4, src, dst);
  ege_RBFMap2D map = map2D(src, dst, ege_RBF_HAIRY);
  map.altType(ets_RIGID);
  setSigma(map, 0.5f);
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytes = ebs_record(type, map);
    ebs_ObjectPtr copy;
    esm_InMemStream in(bytes.data(), static_cast<int64>(bytes.size()), type);
    copy.load(in);
    ASSERT_TRUE(copy->isKindOf(ege_classIdArr[14]));
    EXPECT_TRUE(*copy == map);
    const auto& read = dynamic_cast<const ege_RBFMap2D&>(*copy);
    EXPECT_EQ(read.altType(), ets_RIGID);
    const ets_Float2DVec q = read.map(src[3]);
    EXPECT_NEAR(q.x, dst[3].x, 1e-3f);
  }
  const std::string binary = ebs_record(esm_IO_BINARY, map);
  EXPECT_EQ(binary.substr(6, 4), le32(101));
}

TEST_F(EgeRbfMapTest, ASpaceMapReadFromARecordSolvesOnFirstUse) {
  ege_RBFMap3D map;
  for (int32 i = 0; i < 6; ++i) {
    const ets_Float3DVec p(static_cast<float>(i), static_cast<float>(i * i % 5),
                           static_cast<float>(i % 3));
    map.srcClusterE.append(p);
    map.dstClusterE.append(ets_Float3DVec(p.x, p.y + 0.5f * (i % 2), p.z));
  }
  map.rbfTypeE = ege_RBF_LINEAR;
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    ege_RBFMap3D read;
    ebs_readRecord(type, ebs_record(type, map), read);
    EXPECT_TRUE(read == map);
    const ets_Float3DVec q = read.map(map.srcClusterE[1]);
    EXPECT_NEAR(q.y, map.dstClusterE[1].y, 1e-4f);
    EXPECT_EQ(read.xCoeffsE.size(), 6);
  }
}

TEST_F(EgeRbfMapTest, TypeNamesAndErrors) {
  EXPECT_EQ(ege_rbfType("ege_RBF_HAIRY"), ege_RBF_HAIRY);
  EXPECT_EQ(ebs_errorText([] { ege_rbfType("HAIRY"); }),
            "ert_Error ege_RBFType( ebs_String stringA ): invalid string 'HAIRY'");
  EXPECT_EQ(ebs_errorText([] { ets_string(static_cast<ege_RBFType>(0)); }),
            "ert_Error ets_string( ege_RBFType ): invalid type number '0'");
  ege_Cluster2D src, dst;
  randomClusters(5, 4, 1, src, dst);
  ege_RBFMap2D map = map2D(src, dst, static_cast<ege_RBFType>(12));
  EXPECT_EQ(ebs_errorText([&] { map.map(ets_Float2DVec(0, 0)); }),
            "ert_Error estimateRBFTransform: undefined radial basis function type '12'");
  dst.append(ets_Float2DVec(1, 1));
  map.dstCluster(dst, false);
  EXPECT_EQ(ebs_errorText([&] { map.map(ets_Float2DVec(0, 0)); }),
            "ert_Error void ege_RBFMap2D::init() const: source and destination clusters have "
            "incompatible "
            "size '5' '6'");
  ege_RBFMap3D map3D;
  EXPECT_EQ(
      ebs_errorText([&] { map3D = static_cast<const ebs_Object&>(map); }),
      "ert_Error ebs_Object& ege_RBFMap3D::operator=( const ebs_Object& objectA ): cannot convert "
      "class 'ege_RBFMap2D&' into 'ege_RBFMap3D&'");
  // A stored type name that is not listed, and a binary number outside 1 to 11.
  std::string text = ebs_record(esm_IO_ASCII, map2D(src, src, ege_RBF_HAIRY));
  text.replace(text.find("ege_RBF_HAIRY"), 13, "HAIRY");
  ege_RBFMap2D read;
  EXPECT_EQ(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, text, read); }),
            "ert_Error ege_RBFType( ebs_String stringA ): invalid string 'HAIRY'");
  std::string binary = ebs_record(esm_IO_BINARY, map2D(src, src, ege_RBF_HAIRY));
  binary.replace(binary.size() - 12, 4, le32(0));
  EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_BINARY, binary, read); }), "");
}

TEST_F(EgeRbfMapTest, MapClusterAppliesAnyPlaneMap) {
  ege_Cluster2D src, dst;
  randomClusters(4, 3, 8, src, dst);
  ets_Float2DAlt alt(ets_Float2DMat(2, 0, 0, 3), ets_Float2DVec(1, -1));
  ege_mapCluster2D(alt, src, dst);
  ASSERT_EQ(dst.size(), 4);
  for (int32 i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(dst[i].x, 2 * src[i].x + 1);
    EXPECT_FLOAT_EQ(dst[i].y, 3 * src[i].y - 1);
  }
}

}  // namespace
