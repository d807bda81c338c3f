#include "vision/vtp/vtp_topology.h"

#include <gtest/gtest.h>

#include <cmath>

#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/vde/vde_estimators.h"
#include "vision/vtp/vtp_library.h"
#include "vision/vtp/vtp_test_topologies.h"

namespace {

class VtpTopology : public testing::Test {
 protected:
  static void SetUpTestSuite() { vtp_init(); }
};

// An independent evaluation of the energy from the full 3n x 3n matrix:
// E(p) = (p - P)^T H (p - P).
double quadraticEnergy(const vtp_Topology& topologyA, const ets_FloatVec& pA) {
  ets_FloatMat h;
  topologyA.precisionMat(h);
  const int32 m = pA.size();
  double e = 0;
  for (int32 r = 0; r < m; ++r) {
    for (int32 c = 0; c < m; ++c) {
      e +=
          (double(pA[r]) - topologyA.posVecE[r]) * h[r][c] * (double(pA[c]) - topologyA.posVecE[c]);
    }
  }
  return e;
}

ets_FloatVec perturbed(const vtp_Topology& topologyA) {
  ets_FloatVec p = topologyA.posVecE;
  for (int32 i = 0; i < p.size(); ++i) p[i] += 0.7f * std::sin(1.3f * i) + 0.2f;
  return p;
}

TEST_F(VtpTopology, EnergyVanishesForMeanShapeAndTranslationsOnly) {
  const vtp_Topology topology = vtp_testTopology(4);
  EXPECT_EQ(topology.error(topology.posVecE), 0.0f);
  ets_FloatVec shifted = topology.posVecE;
  for (int32 k = 0; k < 4; ++k) {
    shifted[3 * k] += 13.0f;
    shifted[3 * k + 1] -= 4.0f;
    shifted[3 * k + 2] += 2.5f;
  }
  EXPECT_NEAR(topology.error(shifted), 0.0f, 1e-3);
  const ets_FloatVec p = perturbed(topology);
  EXPECT_GT(topology.error(p), 0.1f);
  EXPECT_NEAR(topology.error(p), quadraticEnergy(topology, p), 1e-4 * topology.error(p));

  // H P from precisionVec equals the matrix times the mean shape.
  ets_FloatMat h;
  ets_FloatVec g;
  topology.precisionMat(h);
  topology.precisionVec(g);
  const ets_FloatVec hp = h * topology.posVecE;
  for (int32 i = 0; i < g.size(); ++i) EXPECT_NEAR(g[i], hp[i], 1e-3) << i;

  // One node: no pairs, zero energy and a zero matrix.
  vtp_Topology single;
  single.idArrE.append(1);
  for (float v : {1.0f, 2.0f, 3.0f}) single.posVecE.append(v);
  ets_FloatVec q = single.posVecE;
  q[0] = 50.0f;
  EXPECT_EQ(single.error(q), 0.0f);
  single.precisionMat(h);
  for (int32 r = 0; r < 3; ++r)
    for (int32 c = 0; c < 3; ++c) EXPECT_EQ(h[r][c], 0.0f);
}

TEST_F(VtpTopology, IsotropicFormsUseTheMeanDiagonal) {
  const vtp_Topology topology = vtp_testTopology(3);
  ets_FloatMat m;
  ets_FloatVec bx, by, bz;
  topology.isotropicPrecisionMat(m);
  topology.isotropicPrecisionVecs(bx, by, bz);
  // Pair (1, 0) is the first stored pair.
  const float* q = &topology.precVecE[0];
  const float w10 = (q[0] + q[3] + q[5]) * 0.33333334f;
  EXPECT_FLOAT_EQ(m[1][0], -w10);
  EXPECT_FLOAT_EQ(m[0][1], -w10);
  // Rows sum to 0, and the vectors are M P per axis.
  for (int32 i = 0; i < 3; ++i) {
    float row = 0, mx = 0, my = 0, mz = 0;
    for (int32 j = 0; j < 3; ++j) {
      row += m[i][j];
      mx += m[i][j] * topology.posVecE[3 * j];
      my += m[i][j] * topology.posVecE[3 * j + 1];
      mz += m[i][j] * topology.posVecE[3 * j + 2];
    }
    EXPECT_NEAR(row, 0.0f, 1e-5);
    EXPECT_NEAR(bx[i], mx, 1e-3);
    EXPECT_NEAR(by[i], my, 1e-3);
    EXPECT_NEAR(bz[i], mz, 1e-3);
  }
}

TEST_F(VtpTopology, TransformKeepsTheEnergyOfTransformedShapes) {
  const vtp_Topology topology = vtp_testTopology(5);
  const ets_FloatVec p = perturbed(topology);
  const ets_Float3DMat m(0.9f, -0.3f, 0.1f, 0.4f, 1.1f, 0.2f, -0.2f, 0.1f, 1.3f);
  vtp_Topology moved = topology;
  moved.transform(m);
  ets_FloatVec mp = p;
  for (int32 k = 0; k < 5; ++k) {
    const ets_Float3DVec v = m.map(ets_Float3DVec(p[3 * k], p[3 * k + 1], p[3 * k + 2]));
    mp[3 * k] = v.x;
    mp[3 * k + 1] = v.y;
    mp[3 * k + 2] = v.z;
  }
  EXPECT_NEAR(moved.error(mp), topology.error(p), 1e-3 * topology.error(p));
  EXPECT_NEAR(moved.error(moved.posVecE), 0.0f, 1e-3);
}

TEST_F(VtpTopology, ScaleSetsTheReferenceDistance) {
  vtp_Topology topology = vtp_testTopology(3);
  topology.scale(vde_RefDistance(10, 11, 10.0f));
  EXPECT_NEAR(topology.posVecE[3] - topology.posVecE[0], 10.0f, 1e-5);  // nodes 0 and 1: x only
  EXPECT_NEAR(topology.error(topology.posVecE), 0.0f, 1e-4);

  EXPECT_EQ(ebs_errorText([&] { topology.scale(vde_RefDistance(10, 99, 1.0f)); }),
            "ert_Error void vtp_Topology::scale( const vde_RefDistance& refDistanceA ):\n"
            "refernce nodes (10,99) not found");
  EXPECT_NE(ebs_errorText([&] { topology.scale(vde_RefDistance(10, 10, 1.0f)); }), "");

  ets_FloatVec shortVec = topology.posVecE;
  shortVec.size(shortVec.size() - 1, true);
  EXPECT_EQ(ebs_errorText([&] { topology.error(shortVec); }),
            "ert_Error float vtp_Topology::error( const ets_FloatVec& pA ) const:\npA has "
            "incorrect size");
  // A record whose arrays do not fit its ids is refused by the operations.
  vtp_Topology broken = topology;
  broken.precVecE.size(3, true);
  EXPECT_NE(ebs_errorText([&] { broken.error(broken.posVecE); }), "");
}

TEST_F(VtpTopology, GraphHasOneNodePerTopologyNode) {
  const vtp_Topology topology = vtp_testTopology(3);
  const egp_SpatialGraph graph = topology.graph();
  ASSERT_EQ(graph.nodeCount(), 3);
  EXPECT_EQ(graph.node(2).id, 12);
  EXPECT_EQ(graph.node(2).pos.z, -6.0f);
}

TEST_F(VtpTopology, DetectionCounters) {
  ebs_IntArr ids;
  for (int32 id : {4, 5, 6}) ids.append(id);
  vtp_Detection detection;
  detection.init(ids);
  detection.add(0, 1, 2, 1, 0, 1);
  detection.add(0, 3, 4, 1, 0, 1);
  detection.add(2, 5, 6, 1, 0, 1);
  EXPECT_EQ(detection.detectionsE, 3);
  EXPECT_EQ(detection.positionsE, 2);
  detection.remove(4);
  EXPECT_EQ(detection.detectionsE, 1);
  EXPECT_EQ(detection.positionsE, 1);

  // A covariance of determinant 0 adds nothing; another is inverted.
  detection.addCovariance(1, 0, 0, 2, 2, 2);
  EXPECT_EQ(detection.detectionsE, 1);
  EXPECT_EQ(detection.detArrE[1].size(), 0);
  detection.addCovariance(1, 7, 8, 2, 1, 3);  // det 5
  ASSERT_EQ(detection.detArrE[1].size(), 5);
  EXPECT_FLOAT_EQ(detection.detArrE[1][2], 3.0f / 5);
  EXPECT_FLOAT_EQ(detection.detArrE[1][3], -1.0f / 5);
  EXPECT_FLOAT_EQ(detection.detArrE[1][4], 2.0f / 5);

  // Merging adds the nodes both share.
  ebs_IntArr otherIds;
  for (int32 id : {6, 9}) otherIds.append(id);
  vtp_Detection other;
  other.init(otherIds);
  other.add(0, 1, 1, 1, 0, 1);
  other.add(1, 1, 1, 1, 0, 1);
  detection.add(other);
  EXPECT_EQ(detection.detectionsE, 3);
  EXPECT_EQ(detection.positionsE, 2);
  EXPECT_EQ(detection.detArrE[2].size(), 10);

  detection.clear();
  EXPECT_EQ(detection.detectionsE, 0);
  EXPECT_EQ(detection.positionsE, 0);
  EXPECT_NE(ebs_errorText([&] { detection.add(3, 0, 0, 1, 0, 1); }), "");
}

TEST_F(VtpTopology, DetectionFromGraphAndMirror) {
  egp_SpatialGraph graph;
  graph.setNodeCount(3);
  const int32 graphIds[] = {5, 8, 6};
  for (int32 i = 0; i < 3; ++i) {
    graph.node(i).id = graphIds[i];
    graph.node(i).pos = ets_Float3DVec(30.0f + i, 40.0f, 1.0f);
  }
  ebs_IntArr ids;
  for (int32 id : {5, 6, 7}) ids.append(id);
  vtp_Detection detection(ids, graph, 2.0f);
  EXPECT_EQ(detection.detectionsE, 2);
  ASSERT_EQ(detection.detArrE[0].size(), 5);
  EXPECT_FLOAT_EQ(detection.detArrE[0][2], 0.25f);
  EXPECT_EQ(detection.detArrE[1][0], 32.0f);
  EXPECT_EQ(vtp_Detection(ids, graph, 0.0f).detArrE[0][2], 0.0f);

  detection.detArrE[0][3] = 0.125f;  // b
  detection.mirror(100);
  EXPECT_EQ(detection.detArrE[0][0], 70.0f);
  EXPECT_EQ(detection.detArrE[0][1], 40.0f);
  EXPECT_FLOAT_EQ(detection.detArrE[0][2], 0.25f);
  EXPECT_FLOAT_EQ(detection.detArrE[0][3], -0.125f);

  // A scaling by 2 divides the precision by 4.
  detection.transform(ets_Float2DAlt(ets_Float2DMat(2, 0, 0, 2), ets_Float2DVec(1, 0)));
  EXPECT_EQ(detection.detArrE[0][0], 141.0f);
  EXPECT_FLOAT_EQ(detection.detArrE[0][2], 0.0625f);
}

TEST_F(VtpTopology, SymmetryMapPairsLeftAndRight) {
  ebs_IntAssoc registry;
  registry.add("LeftEye", 3);
  registry.add("RightEye", 7);
  registry.add("Nose", 5);
  registry.add("LeftEar", 9);  // no partner
  const ebs_ObjectISet map = vtp_symmetryMap(registry);
  EXPECT_EQ(map.size(), 2);
  EXPECT_EQ(map.toInt32(3), 7);
  EXPECT_EQ(map.toInt32(7), 3);
  EXPECT_LT(map.index(int64{5}), 0);
  EXPECT_LT(map.index(int64{9}), 0);

  egp_SpatialGraph graph;
  graph.setNodeCount(2);
  graph.node(0).id = 3;
  graph.node(0).pos = ets_Float3DVec(30, 10, 0);
  graph.node(1).id = 5;
  graph.node(1).pos = ets_Float3DVec(50, 20, 0);
  graph.principalMat = ets_Float3DMat(1, 2, 3, 4, 5, 6, 7, 8, 9);
  vtp_mirrorGraph(graph, 100, map);
  EXPECT_EQ(graph.node(0).id, 7);
  EXPECT_EQ(graph.node(0).pos.x, 70.0f);
  EXPECT_EQ(graph.node(1).id, 5);
  EXPECT_EQ(graph.principalMat, ets_Float3DMat(1, -2, -3, -4, 5, 6, -7, 8, 9));

  vtp_Detection detection;
  ebs_IntArr ids;
  for (int32 id : {3, 5, 7}) ids.append(id);
  detection.init(ids);
  detection.relabel(map);
  EXPECT_EQ(detection.idArrE[0], 7);
  EXPECT_EQ(detection.idArrE[1], 5);
  EXPECT_EQ(detection.idArrE[2], 3);

  ebs_IntAssoc bad;
  bad.add("Left####", 1);
  EXPECT_EQ(ebs_errorText([&] { vtp_symmetryMap(bad); }),
            "ert_Error ebs_ObjectISet vtp_symmetryMap( const ebs_IntAssoc& nodeRegistryA ):\n"
            "partial string '####' is used as indentifyer in node registry");
}

TEST_F(VtpTopology, RecordsRoundTrip) {
  const vtp_Topology topology = vtp_testTopology(3);
  ebs_IntArr ids;
  for (int32 id : {10, 11, 12}) ids.append(id);
  vtp_Detection detection;
  detection.init(ids);
  detection.add(0, 1.5f, 2.5f, 1, 0.25f, 2);
  detection.add(2, 3, 4, 0.5f, 0, 0.5f);
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    SCOPED_TRACE(type);
    vtp_Topology topologyBack;
    const std::string topologyBytes = ebs_record(type, topology);
    ebs_readRecord(type, topologyBytes, topologyBack);
    EXPECT_TRUE(topologyBack.idArrE == topology.idArrE);
    EXPECT_TRUE(topologyBack.posVecE == topology.posVecE);
    EXPECT_TRUE(topologyBack.precVecE == topology.precVecE);

    vtp_Detection detectionBack;
    const std::string detectionBytes = ebs_record(type, detection);
    ebs_readRecord(type, detectionBytes, detectionBack);
    EXPECT_TRUE(detectionBack.idArrE == detection.idArrE);
    EXPECT_EQ(detectionBack.detectionsE, 2);
    EXPECT_EQ(detectionBack.positionsE, 2);
    ASSERT_EQ(detectionBack.detArrE.size(), 3);
    EXPECT_TRUE(detectionBack.detArrE[0] == detection.detArrE[0]);
  }
  const std::string text = ebs_record(esm_IO_ASCII, detection);
  EXPECT_NE(text.find("\n{\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\tdetections = 2"), std::string::npos) << text;
  EXPECT_NE(text.find("\tpositions =  2"), std::string::npos) << text;
}

TEST_F(VtpTopology, RecordsAreReadKeyedAndChecked) {
  const std::string topologyText = ebs_record(esm_IO_ASCII, vtp_testTopology(2));
  // Keys in another order and a missing key.
  const size_t open = topologyText.find("{\n");
  ASSERT_NE(open, std::string::npos);
  const std::string head = topologyText.substr(0, open);
  vtp_Topology back;
  ebs_readRecord(esm_IO_ASCII,
                 head + "{ prec vec = " + ebs_record(esm_IO_ASCII, vtp_testTopology(2).precVecE) +
                     " id arr = " + ebs_record(esm_IO_ASCII, vtp_testTopology(2).idArrE) + " }",
                 back);
  EXPECT_EQ(back.idArrE.size(), 2);
  EXPECT_EQ(back.posVecE.size(), 0);
  EXPECT_EQ(back.precVecE.size(), 6);
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, head + "{ bogus = 1 }", back);
            }).find("'}' expected"),
            std::string::npos);

  // A detection whose vectors do not match its ids is refused.
  ebs_IntArr ids;
  ids.append(1);
  vtp_Detection detection;
  detection.init(ids);
  detection.add(0, 1, 2, 1, 0, 1);
  detection.idArrE.append(2);
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    // The refused record leaves the detection it was read into as it was.
    vtp_Detection refused;
    refused.init(ids);
    EXPECT_NE(ebs_errorText([&] {
                ebs_readRecord(type, ebs_record(type, detection), refused);
              }).find("inconsistent detection record"),
              std::string::npos);
    EXPECT_EQ(refused.idArrE.size(), 1);
    EXPECT_EQ(refused.detArrE.size(), 1);
    EXPECT_EQ(refused.detectionsE, 0);
  }

  // The counters are stored values: a record whose counters disagree with
  // its vectors is taken as it stands.
  vtp_Detection counted;
  counted.init(ids);
  counted.add(0, 1, 2, 1, 0, 1);
  counted.detectionsE = 5;
  counted.positionsE = 0;
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    vtp_Detection loaded;
    ebs_readRecord(type, ebs_record(type, counted), loaded);
    EXPECT_EQ(loaded.detArrE[0].size(), 5);
    EXPECT_EQ(loaded.detectionsE, 5);
    EXPECT_EQ(loaded.positionsE, 0);
  }
}

TEST_F(VtpTopology, DetectorIsAbstract) {
  const vtp_Detector detector;
  vtp_Detection detection;
  EXPECT_EQ(
      ebs_errorText([&] { detector.process(eim_ByteImage(), egp_SpatialGraph(), detection); }),
      "ert_Error float vtp_Detector::process( const eim_Image& imageA, const egp_SpatialGraph& "
      "graphA, vtp_Detection& detectionA ) const:\nFunction is not available in "
      "vtp_Detector");
  EXPECT_FALSE(detector.allowMirroring());
  EXPECT_TRUE(vtp_Detection() == vtp_Detection());
  EXPECT_NE(ebs_errorText([&] { vtp_Topology() = vtp_Detection(); })
                .find("ebs_Object& vtp_Topology::operator=( const ebs_Object& objectA ) : "
                      "cannot convert class 'vtp_Detection&' into 'vtp_Topology&'"),
            std::string::npos);
}

}  // namespace
