#include "vision/egp/egp_graph_fit.h"

#include <cmath>

#include "vision/ege/ege_alt.h"
#include "vision/egp/egp_library.h"

namespace {

constexpr int32 spatialGraphIndex = 14;
constexpr int32 graphMetricIndex = 20;
constexpr int32 stdGraphMetricIndex = 21;
constexpr int32 rigidFitIndex = 24;
constexpr int32 stdRigidFitIndex = 25;
constexpr int32 recordVersion = 100;

const ebs_ClassId& cid(int32 indexA) { return egp_classIdArr[indexA]; }

struct Pairs {
  Pairs(const egp_SpatialGraph& graph1A, const egp_SpatialGraph& graph2A,
        egp_NodeSelection nodesA = egp_GROUP_NODES) {
    if (nodesA == egp_EVERY_NODE) {
      egp_pairEveryNode(graph1A, graph2A, index1, index2);
    } else {
      egp_pairNodes(graph1A, graph2A, index1, index2);
    }
  }
  ebs_IntArr index1;
  ebs_IntArr index2;
};

}  // namespace

void egp_pairNodes(const egp_SpatialGraph& graph1A, const egp_SpatialGraph& graph2A,
                   ebs_IntArr& index1A, ebs_IntArr& index2A) {
  const ebs_IntArr common =
      ebs_intersection(graph1A.idArr(0xFFFFFFFFu), graph2A.idArr(0xFFFFFFFFu));
  ebs_IntArr kept;
  for (int32 k = 0; k < common.size(); ++k) {
    if (common[k] > -1) kept.append(common[k]);
  }
  index1A = graph1A.indexArr(kept);
  index2A = graph2A.indexArr(kept);
}

void egp_pairEveryNode(const egp_SpatialGraph& graph1A, const egp_SpatialGraph& graph2A,
                       ebs_IntArr& index1A, ebs_IntArr& index2A) {
  index1A.size(0);
  index2A.size(0);
  for (int32 i = 0; i < graph1A.nodeCount(); ++i) {
    const int32 id = graph1A.node(i).id;
    if (id < 0 || graph1A.nodeIndex(id) != i) continue;
    const int32 j = graph2A.nodeIndex(id);
    if (j < 0) continue;
    index1A.append(i);
    index2A.append(j);
  }
}

float egp_spatialSim(const egp_SpatialGraph& graph1A, const egp_SpatialGraph& graph2A) {
  const Pairs pairs(graph1A, graph2A);
  const int32 k = pairs.index1.size();
  if (k < 2) return 0;
  const ege_Cluster2D c1 = graph1A.cluster2DOf(pairs.index1);
  const ege_Cluster2D c2 = graph2A.cluster2DOf(pairs.index2);
  const float r1 = c1.rmsDistance();
  const float r2 = c2.rmsDistance();
  const float s = r1 < r2 ? r1 : r2;
  if (static_cast<double>(s) < 1e-10) return 0;
  float e = 0;
  for (int32 i = 0; i < k; ++i) {
    const float dx = c1[i].x - c2[i].x;
    const float dy = c1[i].y - c2[i].y;
    e += dx * dx + dy * dy;
  }
  return s / (std::sqrt(e / static_cast<float>(k)) + s);
}

ets_Float2DAlt egp_alt2D(const egp_SpatialGraph& srcA, const egp_SpatialGraph& dstA,
                         ets_AltType altTypeA, egp_NodeSelection nodesA) {
  const Pairs pairs(srcA, dstA, nodesA);
  return srcA.cluster2DOf(pairs.index1).alt(dstA.cluster2DOf(pairs.index2), altTypeA);
}

ets_Float3DAlt egp_alt3D(const egp_SpatialGraph& srcA, const egp_SpatialGraph& dstA,
                         ets_AltType altTypeA) {
  const Pairs pairs(srcA, dstA);
  return srcA.cluster3DOf(pairs.index1).alt(dstA.cluster3DOf(pairs.index2), altTypeA);
}

ets_Float3DAlt egp_rigidAlt(const egp_SpatialGraph& srcA, const egp_SpatialGraph& dstA,
                            egp_NodeSelection nodesA) {
  const Pairs pairs(srcA, dstA, nodesA);
  return ege_rigidAlt(srcA.cluster3DOf(pairs.index1), dstA.cluster2DOf(pairs.index2));
}

void egp_rbfMap2D(const egp_SpatialGraph& srcA, const egp_SpatialGraph& dstA, ege_RBFMap2D& mapA,
                  ets_AltType altTypeA, ege_RBFType rbfTypeA, egp_NodeSelection nodesA) {
  const Pairs pairs(srcA, dstA, nodesA);
  mapA.rbfType(rbfTypeA);
  mapA.altType(altTypeA);
  mapA.srcCluster(srcA.cluster2DOf(pairs.index1), true);
  mapA.dstCluster(dstA.cluster2DOf(pairs.index2), true);
  mapA.init();
}

ege_RBFMap2D egp_createRBFMap2D(const egp_SpatialGraph& srcA, const egp_SpatialGraph& dstA,
                                ets_AltType altTypeA, ege_RBFType rbfTypeA,
                                egp_NodeSelection nodesA) {
  ege_RBFMap2D map;
  egp_rbfMap2D(srcA, dstA, map, altTypeA, rbfTypeA, nodesA);
  return map;
}

void egp_rbfMap3D(const egp_SpatialGraph& srcA, const egp_SpatialGraph& dstA, ege_RBFMap3D& mapA,
                  ets_AltType altTypeA, ege_RBFType rbfTypeA) {
  const Pairs pairs(srcA, dstA);
  mapA.rbfTypeE = rbfTypeA;
  mapA.altTypeE = altTypeA;
  mapA.srcClusterE = srcA.cluster3DOf(pairs.index1);
  mapA.dstClusterE = dstA.cluster3DOf(pairs.index2);
  mapA.init();
}

ets_Float3DMat egp_transformMat(const ets_Float3DVecArr& srcA, const ets_Float3DVecArr& dstA,
                                bool completeA) {
  if (srcA.size() != dstA.size()) {
    throw ert_Error("egp_transformMat(): position arrays have different size");
  }
  const int32 n = srcA.size();
  ets_Float3DVec cs, cd;
  for (int32 i = 0; i < n; ++i) {
    cs += srcA[i];
    cd += dstA[i];
  }
  if (n > 0) {
    const float inverse = 1.0f / static_cast<float>(n);
    cs *= inverse;
    cd *= inverse;
  }
  ets_Float3DMat a, b;
  for (int32 i = 0; i < n; ++i) {
    const ets_Float3DVec ai = srcA[i] - cs;
    const ets_Float3DVec bi = dstA[i] - cd;
    const float av[3] = {ai.x, ai.y, ai.z};
    const float bv[3] = {bi.x, bi.y, bi.z};
    for (int32 r = 0; r < 3; ++r) {
      for (int32 c = 0; c < 3; ++c) {
        a(r, c) += av[r] * av[c];
        b(r, c) += bv[r] * av[c];
      }
    }
  }
  ets_Float3DMat m = b * a.inverse();
  // Compared in double: the float nearest to 1e-20 lies below it and counts as zero.
  const auto notZero = [](float vA) { return static_cast<double>(std::fabs(vA)) >= 1e-20; };
  if (!completeA || notZero(m(2, 0)) || notZero(m(2, 1)) || notZero(m(2, 2))) {
    return m;
  }
  const double m00 = m(0, 0), m01 = m(0, 1), m02 = m(0, 2);
  const double m10 = m(1, 0), m11 = m(1, 1), m12 = m(1, 2);
  const double u = m00 * m02 + m10 * m12;
  const double v = m01 * m02 + m11 * m12;
  const double s = m00 * m00 + m01 * m01 + m10 * m10 + m11 * m11;
  const double p = m02 * m02 + m12 * m12;
  const double q = s / 4 - p / 2;
  double m22 = std::sqrt(q + std::sqrt(q * q + (u * u + v * v) / 2));
  // A fit without spread (no pairs, or all source positions alike) leaves
  // nothing to complete the rotation from.
  if (!(m22 > 0) || !std::isfinite(m22)) {
    throw ert_Error(
        "egp_transformMat(): the fitted map is degenerate; its third row cannot be completed");
  }
  if (m00 * m11 - m10 * m01 < 0) m22 = -m22;
  m(2, 0) = static_cast<float>(-u / m22);
  m(2, 1) = static_cast<float>(-v / m22);
  m(2, 2) = static_cast<float>(m22);
  return m;
}

// ---------------------------------------------------------------- egp_GraphMetric

ebs_Object& egp_GraphMetric::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<egp_GraphMetric>(objectA, cid(graphMetricIndex), true);
}

bool egp_GraphMetric::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(graphMetricIndex));
}

const ebs_ClassId& egp_GraphMetric::classId() const { return cid(graphMetricIndex); }

egp_GraphMetric& egp_GraphMetric::operator=(const egp_GraphMetric&) { return *this; }

// ---------------------------------------------------------------- egp_StdGraphMetric

ebs_Object& egp_StdGraphMetric::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<egp_StdGraphMetric>(objectA, cid(stdGraphMetricIndex), true);
}

egp_StdGraphMetric& egp_StdGraphMetric::operator=(const egp_StdGraphMetric&) { return *this; }

const ebs_ClassId& egp_StdGraphMetric::classId() const { return cid(stdGraphMetricIndex); }

esm_OutStream& egp_StdGraphMetric::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  return outA;
}

esm_InStream& egp_StdGraphMetric::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<egp_StdGraphMetric>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    return inA;
  });
}

float egp_StdGraphMetric::sim(const egp_Graph& graph1A, const egp_Graph& graph2A) const {
  const ebs_ClassId& spatial = cid(spatialGraphIndex);
  if (!graph1A.isKindOf(spatial) || !graph2A.isKindOf(spatial)) {
    throw ert_Error("%s:\nboth graphs must be egp_SpatialGraph",
                    "float egp_StdGraphMetric::sim( const egp_Graph& graph1A, const egp_Graph& "
                    "graph2A ) const");
  }
  return egp_spatialSim(dynamic_cast<const egp_SpatialGraph&>(graph1A),
                        dynamic_cast<const egp_SpatialGraph&>(graph2A));
}

// ---------------------------------------------------------------- egp_RigidFit

ebs_Object& egp_RigidFit::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<egp_RigidFit>(objectA, cid(rigidFitIndex), true);
}

const ebs_ClassId& egp_RigidFit::classId() const { return cid(rigidFitIndex); }

egp_RigidFit& egp_RigidFit::operator=(const egp_RigidFit&) { return *this; }

// ---------------------------------------------------------------- egp_StdRigidFit

ebs_Object& egp_StdRigidFit::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<egp_StdRigidFit>(objectA, cid(stdRigidFitIndex), true);
}

egp_StdRigidFit& egp_StdRigidFit::operator=(const egp_StdRigidFit& fitA) {
  if (&fitA == this) return *this;
  limitSrcToXYE = fitA.limitSrcToXYE;
  limitDstToXYE = fitA.limitDstToXYE;
  return *this;
}

const ebs_ClassId& egp_StdRigidFit::classId() const { return cid(stdRigidFitIndex); }

esm_OutStream& egp_StdRigidFit::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  if (outA.ioTypeE != esm_IO_ASCII) {
    outA.write(limitSrcToXYE);
    return outA.write(limitDstToXYE);
  }
  outA.write("limit src to xy = ");
  outA.write(limitSrcToXYE);
  outA.put('\n');
  outA.write("limit dst to xy = ");
  outA.write(limitDstToXYE);
  outA.put('\n');
  return outA;
}

esm_InStream& egp_StdRigidFit::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<egp_StdRigidFit>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    if (inA.ioTypeE != esm_IO_ASCII) {
      inA.read(limitSrcToXYE);
      return inA.read(limitDstToXYE);
    }
    if (inA.test("limit src to xy =")) inA.read(limitSrcToXYE);
    if (inA.test("limit dst to xy =")) inA.read(limitDstToXYE);
    return inA;
  });
}

ets_Float3DAlt egp_StdRigidFit::alt(const egp_SpatialGraph& srcA,
                                    const egp_SpatialGraph& dstA) const {
  if (limitSrcToXYE && !limitDstToXYE) {
    throw ert_Error("%s:\nlimitSrcToXYE && !limitDstToXYE is not implemented",
                    "ets_Float3DAlt egp_StdRigidFit::alt( const egp_SpatialGraph& srcA, const "
                    "egp_SpatialGraph& dstA ) const");
  }
  const Pairs pairs(srcA, dstA);
  if (!limitDstToXYE) {
    return srcA.cluster3DOf(pairs.index1).alt(dstA.cluster3DOf(pairs.index2), ets_RIGID);
  }
  if (!limitSrcToXYE) {
    return ege_rigidAlt(srcA.cluster3DOf(pairs.index1), dstA.cluster2DOf(pairs.index2));
  }
  const ets_Float2DAlt plane =
      srcA.cluster2DOf(pairs.index1).alt(dstA.cluster2DOf(pairs.index2), ets_RIGID);
  ets_Float3DAlt result;
  result.setIdentity();
  result.assignXY(plane);
  const float det = result.mat.det();
  result.mat(2, 2) = std::sqrt(det > 0 ? det : 0.0f);
  return result;
}
