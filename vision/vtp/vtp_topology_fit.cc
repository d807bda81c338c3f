/*
 * Fits a mean shape with pairwise precisions to weighted 2D detections by solving linear systems.
 * A first stage estimates a scaled rotation in a few alternating passes, and a second lets the
 * nodes deform, either with the full 3n system or with a cheaper isotropic one of size n.
 * fitGraph() chains the two on a working copy of the topology, while the pose functions stop after
 * the first. Failed solves are reported through the return value vtp_fitFailure, whereas
 * mismatched ids and an invalid topology throw.
 */
#include "vision/vtp/vtp_topology_fit.h"

#include <cmath>

#include "vision/egp/egp_graph_fit.h"
#include "vision/vtp/vtp_library.h"
#include "vision/vtp/vtp_records.h"

namespace {

constexpr int32 topologyFitIndex = 3;

const ebs_ClassId& cid(int32 indexA) { return vtp_classIdArr[indexA]; }

void checkIds(const vtp_Topology& topologyA, const vtp_Detection& detectionA,
              const char* signatureA) {
  // The systems are built by node index, so the ids must agree in order as well as in content.
  if (!(topologyA.idArrE == detectionA.idArrE)) {
    throw ert_Error("%s:\nid arrays do not match", signatureA);
  }
  // The fits add a unit term at node 0, which has to exist.
  if (topologyA.idArrE.size() == 0) throw ert_Error("%s:\nid array is empty", signatureA);
}

// The isotropic system matrix: the topology's plus the detections'
// diagonal, with a unit term on node 0 when nothing was detected (the
// energy is blind to translation).
ets_FloatMat isotropicMat(const vtp_Topology& topologyA, const vtp_Detection& detectionA) {
  ets_FloatMat m;
  topologyA.isotropicPrecisionMat(m);
  detectionA.addIsotropicPrecisionMat(m);
  // Nothing is added to the right-hand side for this term, so without detections node 0 ends up at
  // 0.
  if (detectionA.detectionsE == 0) m[0][0] += 1.0f;
  return m;
}

ets_FloatVec times(const ets_FloatMat& matA, const ets_FloatVec& vecA) { return matA * vecA; }

// Divides (pA, qA) by its length when that exceeds 1e-8; returns the length.
float normalizePair(float& pA, float& qA) {
  const float sum = pA * pA + qA * qA;
  const float length = sum > 0.0f ? std::sqrt(sum) : 0.0f;
  // A shorter pair is left undivided, which avoids blowing up rounding noise; callers can tell
  // from the returned length.
  if (length > 1e-8f) {
    pA /= length;
    qA /= length;
  }
  return length;
}

ets_Float3DMat transposed(const ets_Float3DMat& mA) {
  return ets_Float3DMat(mA(0, 0), mA(1, 0), mA(2, 0), mA(0, 1), mA(1, 1), mA(2, 1), mA(0, 2),
                        mA(1, 2), mA(2, 2));
}

float firstRowLength(const ets_Float3DMat& mA) {
  // For a rotation times a scale s each row has length s, so one row is enough to recover the
  // scale.
  return std::sqrt(mA(0, 0) * mA(0, 0) + mA(0, 1) * mA(0, 1) + mA(0, 2) * mA(0, 2));
}

}  // namespace

ebs_Object& vtp_TopologyFit::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vtp_TopologyFit>(objectA, cid(topologyFitIndex), true);
}

vde_PoseEstimator& vtp_TopologyFit::operator=(const vde_PoseEstimator& estimatorA) {
  return *this = ebs_convertible<vtp_TopologyFit>(estimatorA, cid(topologyFitIndex), true);
}

vtp_TopologyFit& vtp_TopologyFit::operator=(const vtp_TopologyFit& fitA) {
  if (&fitA == this) return *this;
  // Settings and topology are copied. workTopologyE is left out because fitGraph() overwrites it
  // before using it.
  topologyE = fitA.topologyE;
  defaultStdDevE = fitA.defaultStdDevE;
  rigidIterationsE = fitA.rigidIterationsE;
  isotropicFitE = fitA.isotropicFitE;
  return *this;
}

const ebs_ClassId& vtp_TopologyFit::classId() const { return cid(topologyFitIndex); }

esm_OutStream& vtp_TopologyFit::write(esm_OutStream& outA) const {
  vtp_writeOpening(outA, *this);
  vtp_writeField(outA, "topology =         ", [&](esm_OutStream& o) { topologyE.write(o); });
  vtp_writeField(outA, "default std dev =  ", [&](esm_OutStream& o) { o.write(defaultStdDevE); });
  vtp_writeField(outA, "rigid iterations = ", [&](esm_OutStream& o) { o.write(rigidIterationsE); });
  vtp_writeField(outA, "isotropic fit =    ", [&](esm_OutStream& o) { o.write(isotropicFitE); });
  vtp_writeClosing(outA);
  return outA;
}

esm_InStream& vtp_TopologyFit::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vtp_TopologyFit>(*this, [&]() -> esm_InStream& {
    vtp_readRecord(inA, *this,
                   {{"topology", [&](esm_InStream& i) { topologyE.read(i); }},
                    {"default std dev", [&](esm_InStream& i) { i.read(defaultStdDevE); }},
                    {"rigid iterations", [&](esm_InStream& i) { i.read(rigidIterationsE); }},
                    {"isotropic fit", [&](esm_InStream& i) { i.read(isotropicFitE); }}});
    return inA;
  });
}

const vtp_Topology& vtp_TopologyFit::topology(const char* signatureA) const {
  const vtp_Topology* topology =
      topologyE.isEmpty() ? nullptr : dynamic_cast<const vtp_Topology*>(topologyE.objectPtr.get());
  if (topology == nullptr) throw ert_Error("%s:\ninvalid topology", signatureA);
  return *topology;
}

float vtp_TopologyFit::fit(const vtp_Topology& topologyA, const vtp_Detection& detectionA,
                           ets_FloatVec& pA) const {
  checkIds(topologyA, detectionA,
           "float vtp_TopologyFit::fit( const vtp_Topology& topologyA, const vtp_Detection& "
           "detectionA, ets_FloatVec& pA )");
  // Minimises E(p) plus the squared detection misfits, each weighted by its precision. Setting the
  // gradient to zero gives h p = g, to which topology and detections both contribute. The topology
  // calls come first because they size and clear h and g.
  ets_FloatMat h;
  topologyA.precisionMat(h);
  detectionA.addPrecisionMat(h);
  // The energy is blind to translation: unit terms tie node 0's unobserved
  // coordinates to 0.
  if (detectionA.detectionsE == 0) {
    h[0][0] += 1.0f;
    h[1][1] += 1.0f;
  }
  // Needed with detections too, since they do not observe depth. It places node 0 at z = 0.
  h[2][2] += 1.0f;
  ets_FloatVec g;
  topologyA.precisionVec(g);
  detectionA.addPrecisionVec(g);
  bool success = false;
  const ets_FloatVec p = h.solve(g, &success);
  if (!success) return vtp_fitFailure;
  // Reached after a successful solve only, so a failure leaves the caller's pA as it was. The
  // value returned is the deformation energy alone, without the detection misfit.
  pA = p;
  return topologyA.error(pA);
}

float vtp_TopologyFit::isotropicFit(const vtp_Topology& topologyA, const vtp_Detection& detectionA,
                                    ets_FloatVec& pA) const {
  checkIds(topologyA, detectionA,
           "float vtp_TopologyFit::isotropicFit( const vtp_Topology& topologyA, const "
           "vtp_Detection& detectionA, ets_FloatVec& pA )");
  // All three axes share this matrix, so a single inversion serves three right-hand sides. The z
  // system thus carries the detection weights as well, with no matching term on its right, which
  // draws detected nodes towards depth 0.
  ets_FloatMat m = isotropicMat(topologyA, detectionA);
  bool success = false;
  m.invert(&success);
  if (!success) return vtp_fitFailure;
  ets_FloatVec bx, by, bz, dx, dy;
  topologyA.isotropicPrecisionVecs(bx, by, bz);
  detectionA.isotropicPrecisionVecs(dx, dy);
  bx += dx;
  by += dy;
  const ets_FloatVec x = times(m, bx), y = times(m, by), z = times(m, bz);
  const int32 n = topologyA.nodeCount();
  pA.size(3 * n);
  for (int32 k = 0; k < n; ++k) {
    pA[3 * k] = x[k];
    pA[3 * k + 1] = y[k];
    pA[3 * k + 2] = z[k];
  }
  // Measured with the full precisions, so the value is comparable with that of the full fit.
  return topologyA.error(pA);
}

float vtp_TopologyFit::fit(const vtp_Topology& topologyA, const vtp_Detection& detectionA,
                           int32 iterationsA, ets_Float3DMat& rigidA) const {
  checkIds(topologyA, detectionA,
           "float vtp_TopologyFit::fit( const vtp_Topology& topologyA, const vtp_Detection& "
           "detectionA, int32 iterationsA, ets_Float3DMat& rigidA )");
  // Set before the first solve, so an early failure still leaves a usable matrix in rigidA.
  rigidA.setIdentity();
  ets_FloatMat m = isotropicMat(topologyA, detectionA);
  bool success = false;
  m.invert(&success);
  if (!success) return vtp_fitFailure;

  // The isotropic solution split into the part the detections drive (Xd,
  // Yd) and the part the mean shape drives (Vt).
  ets_FloatVec bx, by, bz, dx, dy;
  topologyA.isotropicPrecisionVecs(bx, by, bz);
  detectionA.isotropicPrecisionVecs(dx, dy);
  // The solution is linear in the right-hand side: a matrix T applied to the shape part changes
  // the fitted x to Xd plus the first row of T times Vt, and y likewise with the second row. The
  // passes below look for that T.
  const ets_FloatVec xd = times(m, dx), yd = times(m, dy);
  const ets_FloatVec xt = times(m, bx), yt = times(m, by), zt = times(m, bz);

  // Weighted moments of the misfit (ex, ey) and the shape part Vt. The passes need nothing else,
  // so their cost does not depend on the number of detections.
  float see = 0;
  ets_Float3DVec sex, sey;
  ets_Float3DMat k;  // sum of w Vt Vt^T
  for (int32 node = 0; node < topologyA.nodeCount(); ++node) {
    const ets_FloatVec& dets = detectionA.detArrE[node];
    const ets_Float3DVec vt(xt[node], yt[node], zt[node]);
    const float v[3] = {vt.x, vt.y, vt.z};
    for (int32 d = 0; d + 5 <= dets.size(); d += 5) {
      const float w = (dets[d + 2] + dets[d + 4]) * 0.5f;
      // What remains between the detection-driven part and the detection; the transformed shape
      // part has to cancel it.
      const float ex = xd[node] - dets[d];
      const float ey = yd[node] - dets[d + 1];
      see += w * (ex * ex + ey * ey);
      sex += ets_Float3DVec(w * ex * vt.x, w * ex * vt.y, w * ex * vt.z);
      sey += ets_Float3DVec(w * ey * vt.x, w * ey * vt.y, w * ey * vt.z);
      for (int32 r = 0; r < 3; ++r)
        for (int32 c = 0; c < 3; ++c) k(r, c) += w * v[r] * v[c];
    }
  }

  ets_FloatMat a(4, 4);
  a.fill(0.0f);
  ets_FloatVec b, u;
  b.size(4);
  b.fill(0.0f);
  u = b;
  float c0 = 0.0f;
  // With iterationsA at 0 no pass runs, rigidA stays the identity and the returned residual is 0.
  for (int32 pass = 0; pass < iterationsA; ++pass) {
    const float sxx = k(0, 0), sxy = k(0, 1), sxz = k(0, 2);
    // First half step: solves for the in-plane pair u[0], u[1] and the turn about y in u[2], u[3],
    // while the coefficient of the shape's y is held at 1. That fixed term supplies the right-hand
    // side.
    const float syy = k(1, 1), syz = k(1, 2), szz = k(2, 2);
    const float rows1[4][4] = {{see, 0, sex.x, -sex.z},
                               {0, see, sey.x, -sey.z},
                               {sex.x, sey.x, sxx, -sxz},
                               {-sex.z, -sey.z, -sxz, szz}};
    for (int32 r = 0; r < 4; ++r)
      for (int32 c = 0; c < 4; ++c) a[r][c] = rows1[r][c];
    b[0] = -sey.y;
    b[1] = sex.y;
    b[2] = 0.0f;
    b[3] = 0.0f;
    u = a.solve(b, &success);
    // In a later pass rigidA then keeps the product of the passes completed so far.
    if (!success) return vtp_fitFailure;
    float alpha1 = u[2], beta1 = u[3];
    float sigma = normalizePair(alpha1, beta1);

    float alpha2 = 1.0f, beta2 = 0.0f;
    // Second half step: holds the turn about y and solves for the turn about x, along with a new
    // in-plane pair. Every right-hand side entry has alpha1 as a factor, so near zero the solution
    // would vanish; the turn about x is then left at the identity.
    if (std::fabs(alpha1) > 0.1f) {
      const float b2 = beta1 * beta1;
      const float a02 = sey.y - beta1 * sex.z, a03 = sey.z + beta1 * sex.y;
      const float a12 = -beta1 * sey.z - sex.y, a13 = beta1 * sey.y - sex.z;
      const float a22 = syy + b2 * szz, a23 = syz - b2 * syz, a33 = szz + b2 * syy;
      const float rows2[4][4] = {
          {see, 0, a02, a03}, {0, see, a12, a13}, {a02, a12, a22, a23}, {a03, a13, a23, a33}};
      for (int32 r = 0; r < 4; ++r)
        for (int32 c = 0; c < 4; ++c) a[r][c] = rows2[r][c];
      b[0] = -alpha1 * sex.x;
      b[1] = -alpha1 * sey.x;
      b[2] = alpha1 * beta1 * sxz;
      b[3] = -alpha1 * beta1 * sxy;
      c0 = alpha1 * alpha1 * sxx;
      u = a.solve(b, &success);
      if (!success) return vtp_fitFailure;
      alpha2 = u[2];
      beta2 = u[3];
      sigma = normalizePair(alpha2, beta2);
    }

    float gamma = u[0], delta = u[1];
    const float l3 = normalizePair(gamma, delta);
    // The solve scales misfit and shape together, so dividing by the length of the in-plane pair
    // brings the misfit back to factor 1. A sigma of 1 with a length of 0.5 becomes 2.
    if (l3 > 1e-8f) sigma /= l3;

    // The normalised pairs serve as cosine and sine of turns about z, y and x.
    const ets_Float3DMat rz(gamma, -delta, 0, delta, gamma, 0, 0, 0, 1);
    const ets_Float3DMat ry(alpha1, 0, -beta1, 0, 1, 0, beta1, 0, alpha1);
    const ets_Float3DMat rx(1, 0, 0, 0, alpha2, beta2, 0, -beta2, alpha2);
    const ets_Float3DMat t = (rz * ry * rx) * sigma;
    // The new step goes on the left, as it acts on a shape already moved by the earlier passes.
    // The moments that contain Vt are moved with it: sex and sey once, k on both sides because Vt
    // enters it twice. see does not contain Vt and stays.
    rigidA = t * rigidA;
    sex = t.map(sex);
    sey = t.map(sey);
    k = t * k * transposed(t);
  }

  // u^T A u - 2 b^T u + c0 of the last solve.
  const ets_FloatVec au = a * u;
  double residual = c0;
  for (int32 i = 0; i < 4; ++i) residual += static_cast<double>(u[i]) * au[i] - 2.0 * b[i] * u[i];
  return static_cast<float>(residual);
}

ets_Float3DMat vtp_TopologyFit::rigidMat(const vtp_Detection& detectionA) const {
  const vtp_Topology& topology = this->topology(
      "ets_Float3DMat vtp_TopologyFit::rigidMat( const vtp_Detection& detectionA ) "
      "const");
  ets_Float3DMat rigid;
  // The residual is not passed on. After a failed solve the result is the identity or the product
  // of the passes before it.
  fit(topology, detectionA, rigidIterationsE, rigid);
  return rigid;
}

ets_Float3DMat vtp_TopologyFit::rigidMat(const egp_SpatialGraph& graphA) const {
  const vtp_Topology& topology = this->topology(
      "ets_Float3DMat vtp_TopologyFit::rigidMat( const egp_SpatialGraph& graphA ) const");
  // Taking the ids from the topology guarantees the matching order that fit() demands. Graph nodes
  // the topology does not know are ignored.
  return rigidMat(vtp_Detection(topology.idArrE, graphA, defaultStdDevE));
}

void vtp_TopologyFit::process(const egp_SpatialGraph& graphA, ets_Float3DMat& outPoseMatA) const {
  outPoseMatA = rigidMat(graphA);
  // The determinant of a rotation scaled by s is s^3, so multiplying by its inverse cube root
  // removes the scale: s = 2 gives 8 and the factor 0.5. A determinant of zero or less has no such
  // factor and the matrix is left alone.
  const float d = outPoseMatA.det();
  if (d > 0) outPoseMatA *= std::pow(d, -0.333333f);
}

void vtp_TopologyFit::adaptTopology(const vtp_Topology& topologyA, const egp_SpatialGraph& graphA) {
  vtp_Topology scaled = topologyA;
  // Of the alignment of the mean shape to the graph only the size is used; its rotation is
  // dropped, so the stored topology keeps its orientation. transform() adjusts the precisions to
  // the new size.
  const float s = firstRowLength(egp_rigidAlt(topologyA.graph(), graphA).mat);
  scaled.transform(ets_Float3DMat(s, 0, 0, 0, s, 0, 0, 0, s));
  topologyE = scaled;
}

float vtp_TopologyFit::fitGraph(const vtp_Detection& detectionA, ets_Float3DMat& rigidA,
                                egp_SpatialGraph& graphA) {
  // Works on a copy, because the transform below would otherwise accumulate in the stored topology
  // from call to call.
  workTopologyE = topology(
      "float vtp_TopologyFit::fitGraph( const vtp_Detection& detectionA, ets_Float3DMat& "
      "rigidA, egp_SpatialGraph& graphA )");
  ets_Float3DMat rigid;
  float e = fit(workTopologyE, detectionA, rigidIterationsE, rigid);
  if (e > 1e30f) return e;
  // Moving the mean shape first means that the deforming fit is charged for changes of shape and
  // not for the pose and size already found.
  workTopologyE.transform(rigid);
  ets_FloatVec p;
  e = isotropicFitE ? isotropicFit(workTopologyE, detectionA, p)
                    : fit(workTopologyE, detectionA, p);
  if (e > 1e30f) return e;
  // The outputs are written once both stages have succeeded, so the early returns leave the
  // caller's values untouched.
  rigidA = rigid;
  graphA = workTopologyE.graph(p);
  return e;
}
