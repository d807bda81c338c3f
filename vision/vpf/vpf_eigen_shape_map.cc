#include "vision/vpf/vpf_eigen_shape_map.h"

#include "vision/egp/egp_graph_fit.h"
#include "vision/ert/ert_error.h"
#include "vision/vbf/vbf_feature.h"
#include "vision/vpf/vpf_library.h"

namespace {

constexpr int32 eigenShapeMapIndex = 22;

}  // namespace

ebs_Object& vpf_EigenShapeMap::operator=(const ebs_Object& objectA) {
  // classId() rather than the table entry: the operator library registers
  // this map under a number of its own.
  return *this = ebs_convertible<vpf_EigenShapeMap>(objectA, classId(), true);
}

vpf_EigenShapeMap& vpf_EigenShapeMap::operator=(const vpf_EigenShapeMap& mapA) {
  if (&mapA == this) return *this;
  refGraphE = mapA.refGraphE;
  avgE = mapA.avgE;
  eigenMatE = mapA.eigenMatE;
  subDimE = mapA.subDimE;
  return *this;
}

const ebs_ClassId& vpf_EigenShapeMap::classId() const { return vpf_classIdArr[eigenShapeMapIndex]; }

esm_OutStream& vpf_EigenShapeMap::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vbf_writeMember(outA, "ref graph = ", refGraphE);
  // The mean as a plain float array; the matrix record is its rows' record
  // under the matrix class, the form the matrix reader takes back.
  vbf_writeMember(outA, "avg =       ", ebs_FloatArr(avgE));
  vbf_writeMember(outA, "eigen mat = ", eigenMatE);
  vbf_writeField(outA, "sub dim =   ", subDimE);
  return outA;
}

esm_InStream& vpf_EigenShapeMap::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vpf_EigenShapeMap>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    egp_SpatialGraph graph;
    ebs_FloatArr avg;
    ets_FloatMat mat;
    int32 subDim = -1;
    vbf_readMember(inA, "ref graph =", graph);
    vbf_readMember(inA, "avg =", avg);
    vbf_readMember(inA, "eigen mat =", mat);
    vbf_readField(inA, "sub dim =", subDim);

    // map needs a mean of 2N values and eigen-shapes of the same length.
    const ebs_String signature =
        ebs_format("esm_InStream& %s::read( esm_InStream& inA )", classId().name);
    const char* readSignature = signature.cStr();
    const int32 n2 = 2 * graph.nodeCount();
    if (avg.size() != n2) {
      throw ert_Error("%s:\navg holds %i values, ref graph %i nodes", readSignature, avg.size(),
                      graph.nodeCount());
    }
    for (int32 i = 0; i < mat.height(); ++i) {
      if (mat[i].size() != n2) {
        throw ert_Error("%s:\neigen mat row %i holds %i values, ref graph %i nodes", readSignature,
                        i, mat[i].size(), graph.nodeCount());
      }
    }
    refGraphE = graph;
    avgE.size(avg.size());
    for (int32 i = 0; i < avg.size(); ++i) avgE[i] = avg[i];
    eigenMatE = mat;
    subDimE = subDim;
    return inA;
  });
}

void vpf_EigenShapeMap::map(const egp_SpatialGraph& inGraphA, egp_SpatialGraph& outGraphA) const {
  // Into the reference frame.
  egp_SpatialGraph g(inGraphA);
  const ets_Float2DAlt a = egp_alt2D(g, refGraphE, ets_RIGID_MIRROR);
  g.transform(ets_Float3DAlt(a), g, 0xFFFFFFFFu);

  // The reference nodes follow the aligned input.
  egp_rbfMap2D(refGraphE, g, rbfMapE, ets_RIGID_MIRROR, ege_RBF_LINEAR);
  const int32 n = refGraphE.nodeCount();
  ege_Cluster2D p;
  p.size(n);
  for (int32 i = 0; i < n; ++i) {
    const ets_Float3DVec& pos = refGraphE.node(i).pos;
    p[i] = ets_Float2DVec(pos.x, pos.y);
  }
  p.transform(rbfMapE);

  ets_FloatVec v;
  v.size(2 * n);
  for (int32 i = 0; i < n; ++i) {
    v[2 * i] = p[i].x;
    v[2 * i + 1] = p[i].y;
  }

  // Projection onto the kept eigen-shapes.
  ets_FloatVec c = eigenMatE * (v - avgE);
  if (subDimE > 0) {
    for (int32 i = subDimE; i < c.size(); ++i) c[i] = 0;
  }
  v = eigenMatE.transpose() * c;
  if (eigenMatE.height() == 0) {
    v = avgE;
  } else {
    v += avgE;
  }
  if (v.size() != 2 * n) {
    throw ert_Error("%s:\nshape model holds %i values, ref graph %i nodes",
                    ebs_format("void %s::map( const egp_SpatialGraph& inGraphA, "
                               "egp_SpatialGraph& outGraphA ) const",
                               classId().name)
                        .cStr(),
                    v.size(), n);
  }

  for (int32 i = 0; i < n; ++i) p[i] = ets_Float2DVec(v[2 * i], v[2 * i + 1]);
  p.transform(a.inverted());

  outGraphA = refGraphE;
  for (int32 i = 0; i < n; ++i) outGraphA.node(i).pos = ets_Float3DVec(p[i].x, p[i].y, 0);
}
