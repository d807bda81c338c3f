/*
 * Evaluates the pairwise deformation energy of a face shape and turns it, together with weighted
 * 2D detections, into the matrices and vectors of a linear least squares system. A topology
 * overwrites the system it is handed, and the detection's add methods then sum their share into
 * the same rows, so both must list the same nodes in the same order. Both classes store flat float
 * arrays with fixed strides, 6 per node pair and 5 per detection, and their transforms carry the
 * precisions along with the positions. The symmetry functions at the end exchange left and right
 * node ids for work on mirrored images.
 */
#include "vision/vtp/vtp_topology.h"

#include <cmath>
#include <string>

#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ebs/ebs_string.h"
#include "vision/vde/vde_estimators.h"
#include "vision/vtp/vtp_library.h"
#include "vision/vtp/vtp_records.h"

namespace {

// Positions of the three classes in vtp_classIdArr. The class ids, kind tests and checked
// assignments below go through them, so they have to follow the order of that table.
constexpr int32 topologyIndex = 1;
constexpr int32 detectionIndex = 2;
constexpr int32 detectorIndex = 9;

const ebs_ClassId& cid(int32 indexA) { return vtp_classIdArr[indexA]; }

// The symmetric 3 x 3 matrix of the six stored values xx, xy, xz, yy, yz, zz.
void unpack(const float* qA, double qA3[3][3]) {
  qA3[0][0] = qA[0];
  // Off-diagonal values go to both mirrored cells, so callers can loop over all nine entries
  // without caring which triangle was stored.
  qA3[0][1] = qA3[1][0] = qA[1];
  qA3[0][2] = qA3[2][0] = qA[2];
  qA3[1][1] = qA[3];
  qA3[1][2] = qA3[2][1] = qA[4];
  qA3[2][2] = qA[5];
}

// Visits every pair (i, j), i > j, with the offset of its six values.
template <class F>
void forEachPair(int32 nA, F fA) {
  // The offset runs on across rows, which makes it 6 * (i * (i - 1) / 2 + j): pair (3, 1) starts
  // at 6 * (3 + 1) = 24. The stored precisions rely on this visiting order; changing it would
  // assign them to other pairs.
  int32 offset = 0;
  for (int32 i = 1; i < nA; ++i) {
    for (int32 j = 0; j < i; ++j, offset += 6) fA(i, j, offset);
  }
}

// The number of detections (5 floats each) of node kA.
int32 detCount(const ets_FloatVec& vecA) { return vecA.size() / 5; }

}  // namespace

// ---------------------------------------------------------------- vtp_Topology

ebs_Object& vtp_Topology::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vtp_Topology>(objectA, cid(topologyIndex), true);
}

// The copy constructor runs through this assignment too, so a new member has to be added here or
// copies will lack it.
vtp_Topology& vtp_Topology::operator=(const vtp_Topology& topologyA) {
  if (&topologyA == this) return *this;
  idArrE = topologyA.idArrE;
  posVecE = topologyA.posVecE;
  precVecE = topologyA.precVecE;
  return *this;
}

// Tests the kind of the object and not its contents: two topologies with different shapes compare
// equal.
bool vtp_Topology::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(topologyIndex));
}

const ebs_ClassId& vtp_Topology::classId() const { return cid(topologyIndex); }

esm_OutStream& vtp_Topology::write(esm_OutStream& outA) const {
  // The names in front of the equals signs are the keys that read() lists; change them in both
  // places together.
  vtp_writeOpening(outA, *this);
  vtp_writeField(outA, "id arr =   ", [&](esm_OutStream& o) { idArrE.write(o); });
  vtp_writeField(outA, "pos vec =  ", [&](esm_OutStream& o) { posVecE.write(o); });
  vtp_writeField(outA, "prec vec = ", [&](esm_OutStream& o) { precVecE.write(o); });
  vtp_writeClosing(outA);
  return outA;
}

esm_InStream& vtp_Topology::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vtp_Topology>(*this, [&]() -> esm_InStream& {
    vtp_readRecord(inA, *this,
                   {{"id arr", [&](esm_InStream& i) { idArrE.read(i); }},
                    {"pos vec", [&](esm_InStream& i) { posVecE.read(i); }},
                    {"prec vec", [&](esm_InStream& i) { precVecE.read(i); }}});
    return inA;
  });
}

// A record is taken as it stands; the operations refuse arrays whose sizes
// do not fit the node count instead of reading past them.
void vtp_Topology::checkSizes(const char* signatureA) const {
  // The count is widened to 64 bits because 3 * n * (n - 1) leaves the int32 range for large n,
  // about 2.7e9 at 30000 nodes. Four nodes need 12 positions and 36 precisions; zero nodes need
  // none of either, so an empty topology passes.
  const int64 n = idArrE.size();
  if (posVecE.size() != 3 * n || precVecE.size() != 3 * n * (n - 1)) {
    throw ert_Error("%s:\ninconsistent topology: %i nodes, %i positions, %i precisions", signatureA,
                    idArrE.size(), posVecE.size(), precVecE.size());
  }
}

float vtp_Topology::error(const ets_FloatVec& pA) const {
  static const char* const signature = "float vtp_Topology::error( const ets_FloatVec& pA ) const";
  checkSizes(signature);
  if (pA.size() != posVecE.size()) throw ert_Error("%s:\npA has incorrect size", signature);
  // Each unordered pair enters once and without a factor 1/2. With Q the identity and d = (1, 2,
  // 0), a pair adds 1 + 4 = 5. Fewer than two nodes have no pair and give 0.
  double e = 0.0;
  forEachPair(nodeCount(), [&](int32 i, int32 j, int32 offset) {
    double d[3];
    for (int32 c = 0; c < 3; ++c) {
      // The cast of the first operand makes the subtractions run in double, so small deformations
      // are not lost to float rounding when the coordinates are large.
      d[c] = (static_cast<double>(pA[3 * i + c]) - pA[3 * j + c]) -
             (static_cast<double>(posVecE[3 * i + c]) - posVecE[3 * j + c]);
    }
    double q[3][3];
    unpack(&precVecE[offset], q);
    for (int32 r = 0; r < 3; ++r) {
      for (int32 c = 0; c < 3; ++c) e += d[r] * q[r][c] * d[c];
    }
  });
  return static_cast<float>(e);
}

void vtp_Topology::precisionMat(ets_FloatMat& matA) const {
  checkSizes("void vtp_Topology::precisionMat( ets_FloatMat& matA ) const");
  const int32 n = nodeCount();
  matA.size(3 * n, 3 * n);
  // The diagonal blocks are summed over pairs and need a zero start.
  matA.fill(0.0f);
  forEachPair(n, [&](int32 i, int32 j, int32 offset) {
    double q[3][3];
    unpack(&precVecE[offset], q);
    for (int32 r = 0; r < 3; ++r) {
      for (int32 c = 0; c < 3; ++c) {
        const float v = static_cast<float>(q[r][c]);
        // An off-diagonal block belongs to a single pair and is assigned, while a node's diagonal
        // block gathers all n - 1 pairs it takes part in. Three nodes with identity precisions get
        // 2 on the diagonal and -1 beside it. Such rows sum to zero, so the matrix is singular by
        // itself and a caller must add terms that fix the translation before solving.
        matA[3 * i + r][3 * j + c] = -v;
        matA[3 * j + r][3 * i + c] = -v;
        matA[3 * i + r][3 * i + c] += v;
        matA[3 * j + r][3 * j + c] += v;
      }
    }
  });
}

void vtp_Topology::precisionVec(ets_FloatVec& vecA) const {
  checkSizes("void vtp_Topology::precisionVec( ets_FloatVec& vecA ) const");
  const int32 n = nodeCount();
  vecA.size(3 * n);
  vecA.fill(0.0f);
  forEachPair(n, [&](int32 i, int32 j, int32 offset) {
    double q[3][3];
    unpack(&precVecE[offset], q);
    for (int32 r = 0; r < 3; ++r) {
      double g = 0.0;
      for (int32 c = 0; c < 3; ++c) {
        g += q[r][c] * (static_cast<double>(posVecE[3 * i + c]) - posVecE[3 * j + c]);
      }
      // Equal and opposite shares at i and j keep the sum over all nodes at zero, matching the
      // zero row sums of precisionMat(). The mean shape therefore solves the system formed by the
      // two.
      vecA[3 * i + r] += static_cast<float>(g);
      vecA[3 * j + r] -= static_cast<float>(g);
    }
  });
}

void vtp_Topology::isotropicPrecisionMat(ets_FloatMat& matA) const {
  checkSizes("void vtp_Topology::isotropicPrecisionMat( ets_FloatMat& matA ) const");
  const int32 n = nodeCount();
  matA.size(n, n);
  matA.fill(0.0f);
  forEachPair(n, [&](int32 i, int32 j, int32 offset) {
    const float* q = &precVecE[offset];
    // One weight per pair replaces the 3 x 3 block, so x, y and z separate and can share one n x n
    // matrix. Indices 0, 3 and 5 are the stored diagonal: values 1, 2 and 3 there give w = 2.
    const float w = (q[0] + q[3] + q[5]) * 0.33333334f;
    matA[i][j] = -w;
    matA[j][i] = -w;
    matA[i][i] += w;
    matA[j][j] += w;
  });
}

void vtp_Topology::isotropicPrecisionVecs(ets_FloatVec& xA, ets_FloatVec& yA,
                                          ets_FloatVec& zA) const {
  checkSizes(
      "void vtp_Topology::isotropicPrecisionVecs( ets_FloatVec& xA, ets_FloatVec& yA, "
      "ets_FloatVec& zA ) const");
  const int32 n = nodeCount();
  ets_FloatVec* axes[3] = {&xA, &yA, &zA};
  // The three outputs must be distinct vectors, as each is cleared here and then summed into on
  // its own.
  for (ets_FloatVec* axis : axes) {
    axis->size(n);
    axis->fill(0.0f);
  }
  forEachPair(n, [&](int32 i, int32 j, int32 offset) {
    const float* q = &precVecE[offset];
    // Has to stay the same weight as in isotropicPrecisionMat(); otherwise the mean shape would no
    // longer solve the isotropic system.
    const float w = (q[0] + q[3] + q[5]) * 0.33333334f;
    for (int32 c = 0; c < 3; ++c) {
      const float g = w * (posVecE[3 * i + c] - posVecE[3 * j + c]);
      (*axes[c])[i] += g;
      (*axes[c])[j] -= g;
    }
  });
}

void vtp_Topology::transform(const ets_Float3DMat& matA) {
  checkSizes("void vtp_Topology::transform( const ets_Float3DMat& matA )");
  for (int32 k = 0; k < nodeCount(); ++k) {
    // The mapped point is complete before any coordinate is overwritten, since each result depends
    // on all three old values.
    const ets_Float3DVec p =
        matA.map(ets_Float3DVec(posVecE[3 * k], posVecE[3 * k + 1], posVecE[3 * k + 2]));
    posVecE[3 * k] = p.x;
    posVecE[3 * k + 1] = p.y;
    posVecE[3 * k + 2] = p.z;
  }
  ets_Float3DMat inv = matA;
  inv.invert();
  for (int32 offset = 0; offset < precVecE.size(); offset += 6) {
    double q[3][3];
    unpack(&precVecE[offset], q);
    // Q' = inv^T Q inv.
    double t[3][3];
    for (int32 r = 0; r < 3; ++r) {
      for (int32 c = 0; c < 3; ++c) {
        t[r][c] = 0.0;
        for (int32 k = 0; k < 3; ++k) t[r][c] += q[r][k] * inv(k, c);
      }
    }
    double out[3][3];
    for (int32 r = 0; r < 3; ++r) {
      for (int32 c = 0; c < 3; ++c) {
        out[r][c] = 0.0;
        for (int32 k = 0; k < 3; ++k) out[r][c] += inv(k, r) * t[k][c];
      }
    }
    // The product is symmetric up to rounding, so the upper triangle is enough, written back in
    // the stored order.
    float* dst = &precVecE[offset];
    dst[0] = static_cast<float>(out[0][0]);
    dst[1] = static_cast<float>(out[0][1]);
    dst[2] = static_cast<float>(out[0][2]);
    dst[3] = static_cast<float>(out[1][1]);
    dst[4] = static_cast<float>(out[1][2]);
    dst[5] = static_cast<float>(out[2][2]);
  }
}

void vtp_Topology::scale(const vde_RefDistance& refDistanceA) {
  static const char* const signature =
      "void vtp_Topology::scale( const vde_RefDistance& refDistanceA )";
  checkSizes(signature);
  const int32 i1 = idArrE.index(refDistanceA.id1E);
  const int32 i2 = idArrE.index(refDistanceA.id2E);
  // An index at or beyond the size is how a missing id shows up here.
  if (i1 >= idArrE.size() || i2 >= idArrE.size()) {
    throw ert_Error("%s:\nrefernce nodes (%i,%i) not found", signature, refDistanceA.id1E,
                    refDistanceA.id2E);
  }
  double d2 = 0.0;
  for (int32 c = 0; c < 3; ++c) {
    const double d = static_cast<double>(posVecE[3 * i1 + c]) - posVecE[3 * i2 + c];
    d2 += d * d;
  }
  // Coinciding reference nodes give no finite factor.
  if (!(d2 > 0.0)) {
    // The negated comparison also brings a NaN distance here, as well as two references to the
    // same id.
    throw ert_Error("%s:\nrefernce nodes (%i,%i) coincide", signature, refDistanceA.id1E,
                    refDistanceA.id2E);
  }
  // Reference nodes 40 apart with a wanted distance of 60 give s = 1.5. Going through transform()
  // also divides the precisions by 2.25, which multiplying the positions alone would leave out.
  const float s = static_cast<float>(refDistanceA.valueE / std::sqrt(d2));
  transform(ets_Float3DMat(s, 0, 0, 0, s, 0, 0, 0, s));
}

egp_SpatialGraph vtp_Topology::graph(const ets_FloatVec& pA) const {
  const int32 n = nodeCount();
  // Longer vectors are accepted and their surplus ignored. The precisions are not used, so their
  // count is not checked; for graph() without an argument this test covers posVecE itself.
  if (pA.size() < 3 * n) {
    throw ert_Error("%s:\npA has incorrect size",
                    "egp_SpatialGraph vtp_Topology::graph( const ets_FloatVec& pA ) const");
  }
  egp_SpatialGraph graph;
  graph.setNodeCount(n);
  for (int32 k = 0; k < n; ++k) {
    egp_SpatialNode& node = graph.node(k);
    node.id = idArrE[k];
    node.pos = ets_Float3DVec(pA[3 * k], pA[3 * k + 1], pA[3 * k + 2]);
  }
  return graph;
}

// ---------------------------------------------------------------- vtp_Detection

vtp_Detection::vtp_Detection(const ebs_IntArr& idArrA, const egp_SpatialGraph& graphA,
                             float stdDevA) {
  set(idArrA, graphA, stdDevA);
}

ebs_Object& vtp_Detection::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vtp_Detection>(objectA, cid(detectionIndex), true);
}

// The counters are copied along with the vectors they describe, as nothing here recounts them. The
// copy constructor depends on this list as well.
vtp_Detection& vtp_Detection::operator=(const vtp_Detection& detectionA) {
  if (&detectionA == this) return *this;
  idArrE = detectionA.idArrE;
  detArrE = detectionA.detArrE;
  detectionsE = detectionA.detectionsE;
  positionsE = detectionA.positionsE;
  return *this;
}

// As for the topology, a comparison of kind that ignores the detections held.
bool vtp_Detection::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(detectionIndex));
}

const ebs_ClassId& vtp_Detection::classId() const { return cid(detectionIndex); }

esm_OutStream& vtp_Detection::write(esm_OutStream& outA) const {
  vtp_writeOpening(outA, *this);
  vtp_writeField(outA, "id arr =     ", [&](esm_OutStream& o) { idArrE.write(o); });
  vtp_writeField(outA, "det arr =    ", [&](esm_OutStream& o) { detArrE.write(o); });
  vtp_writeField(outA, "detections = ", [&](esm_OutStream& o) { o.write(detectionsE); });
  vtp_writeField(outA, "positions =  ", [&](esm_OutStream& o) { o.write(positionsE); });
  vtp_writeClosing(outA);
  return outA;
}

esm_InStream& vtp_Detection::read(esm_InStream& inA) {
  // A refused record leaves the detection as it was.
  ebs_readKeepingOnFailure<vtp_Detection>(*this, [&] { readChecked(inA); });
  return inA;
}

void vtp_Detection::readChecked(esm_InStream& inA) {
  // Fills the members before they are checked, so this must run inside the wrapper used by read(),
  // which brings back the earlier state when the record is refused.
  vtp_readRecord(inA, *this,
                 {{"id arr", [&](esm_InStream& i) { idArrE.read(i); }},
                  {"det arr", [&](esm_InStream& i) { detArrE.read(i); }},
                  {"detections", [&](esm_InStream& i) { i.read(detectionsE); }},
                  {"positions", [&](esm_InStream& i) { i.read(positionsE); }}});
  // The per-node operations index the vectors by node; a record whose arrays
  // disagree would make them read and write past the arrays. The counters
  // are stored values and index nothing, so they are taken as read.
  bool consistent = detArrE.size() == idArrE.size();
  for (int32 k = 0; consistent && k < detArrE.size(); ++k) {
    // Ten floats are two detections and an empty vector is none; twelve floats are refused.
    consistent = detArrE[k].size() % 5 == 0;
  }
  if (!consistent) {
    inA.parseError("%s:\ninconsistent detection record",
                   "esm_InStream& vtp_Detection::read( esm_InStream& inA )");
  }
}

void vtp_Detection::init(const ebs_IntArr& idArrA) {
  idArrE = idArrA;
  // The resize has to come before clear(), which walks detArrE and empties whatever vectors the
  // resize left in place.
  detArrE.size(idArrE.size());
  clear();
}

void vtp_Detection::clear() {
  // Ids and the number of vectors stay, so the detection can be filled again without another
  // init().
  for (int32 k = 0; k < detArrE.size(); ++k) detArrE[k].size(0);
  detectionsE = 0;
  positionsE = 0;
}

void vtp_Detection::add(int32 indexA, float xA, float yA, float aA, float bA, float cA) {
  if (indexA < 0 || indexA >= detArrE.size()) {
    throw ert_Error("%s:\nindex %i out of range [0,%i)",
                    "void vtp_Detection::add( int32 indexA, float xA, float yA, float aA, float "
                    "bA, float cA )",
                    indexA, detArrE.size());
  }
  ets_FloatVec& vec = detArrE[indexA];
  // positionsE counts nodes that have at least one detection, detectionsE the detections
  // themselves. The test must precede the append: two detections at one node and one at another
  // give positionsE 2 and detectionsE 3.
  if (vec.size() == 0) ++positionsE;
  ++detectionsE;
  for (float v : {xA, yA, aA, bA, cA}) vec.append(v);
}

void vtp_Detection::addCovariance(int32 indexA, float xA, float yA, float sxxA, float sxyA,
                                  float syyA) {
  // Inverts the 2 x 2 covariance in closed form. Variances 4 and 1 without correlation have det 4
  // and become the precisions 0.25 and 1.
  const float det = sxxA * syyA - sxyA * sxyA;
  if (det == 0.0f) return;
  add(indexA, xA, yA, syyA / det, -sxyA / det, sxxA / det);
}

void vtp_Detection::add(const vtp_Detection& detectionA) {
  for (int32 k = 0; k < idArrE.size(); ++k) {
    // Nodes are matched by id, so the two detections may list them in different orders. Ids
    // unknown to this detection are passed over.
    const int32 other = detectionA.idArrE.index(idArrE[k]);
    if (other >= detectionA.idArrE.size() || other >= detectionA.detArrE.size()) continue;
    const ets_FloatVec& src = detectionA.detArrE[other];
    if (src.size() == 0) continue;
    ets_FloatVec& dst = detArrE[k];
    // Tested before appending, for the same reason as in the single add(); several detections
    // arriving at an empty node raise positionsE by one.
    if (dst.size() == 0) ++positionsE;
    detectionsE += detCount(src);
    for (int32 i = 0; i < src.size(); ++i) dst.append(src[i]);
  }
}

void vtp_Detection::remove(int32 idA) {
  const int32 k = idArrE.index(idA);
  if (k >= idArrE.size()) return;
  ets_FloatVec& vec = detArrE[k];
  // Both counters are adjusted while the vector still has its old size. The id itself stays in
  // idArrE, and a node without detections changes nothing.
  if (vec.size() > 0) --positionsE;
  detectionsE -= detCount(vec);
  vec.size(0);
}

void vtp_Detection::set(const ebs_IntArr& idArrA, const egp_SpatialGraph& graphA, float stdDevA) {
  init(idArrA);
  // A deviation of 2 gives the weight 0.25.
  const float w =
      stdDevA > 0 ? static_cast<float>(1.0 / (static_cast<double>(stdDevA) * stdDevA)) : 0.0f;
  for (int32 i = 0; i < graphA.nodeCount(); ++i) {
    const egp_SpatialNode& node = graphA.node(i);
    // Graph nodes with an id outside idArrA are skipped. Depth is dropped: only x and y enter the
    // detection.
    const int32 k = idArrE.index(node.id);
    if (k < idArrE.size()) add(k, node.pos.x, node.pos.y, w, 0.0f, w);
  }
}

void vtp_Detection::transform(const ets_Float2DAlt& altA) {
  ets_Float2DMat inv = altA.mat;
  inv.invert();
  for (int32 k = 0; k < detArrE.size(); ++k) {
    ets_FloatVec& vec = detArrE[k];
    // The bound d + 5 <= size admits complete groups of five only.
    for (int32 d = 0; d + 5 <= vec.size(); d += 5) {
      const ets_Float2DVec p = altA.map(ets_Float2DVec(vec[d], vec[d + 1]));
      // The old precision is read in full before it is overwritten, because each new entry mixes
      // several old ones.
      const double a = vec[d + 2], b = vec[d + 3], c = vec[d + 4];
      // P' = inv^T P inv with P = [[a, b], [b, c]].
      const double t00 = a * inv(0, 0) + b * inv(1, 0), t01 = a * inv(0, 1) + b * inv(1, 1);
      const double t10 = b * inv(0, 0) + c * inv(1, 0), t11 = b * inv(0, 1) + c * inv(1, 1);
      vec[d] = p.x;
      vec[d + 1] = p.y;
      vec[d + 2] = static_cast<float>(inv(0, 0) * t00 + inv(1, 0) * t10);
      vec[d + 3] = static_cast<float>(inv(0, 0) * t01 + inv(1, 0) * t11);
      vec[d + 4] = static_cast<float>(inv(0, 1) * t01 + inv(1, 1) * t11);
    }
  }
}

void vtp_Detection::mirror(int32 widthA) {
  // Width 100 takes x = 30 to 70. The reflection leaves a and c as they are and flips the sign of
  // b. Ids are not exchanged here; that is the job of relabel().
  transform(
      ets_Float2DAlt(ets_Float2DMat(-1, 0, 0, 1), ets_Float2DVec(static_cast<float>(widthA), 0)));
}

void vtp_Detection::relabel(const ebs_ObjectISet& mapA) {
  for (int32 k = 0; k < idArrE.size(); ++k) {
    // This map reports a missing key by a negative index, unlike idArrE, where the size is the
    // limit.
    if (mapA.index(static_cast<int64>(idArrE[k])) < 0) continue;
    if (mapA.objectRef(static_cast<int64>(idArrE[k])).isEmpty()) continue;
    // Each entry is replaced once, so a swap such as 10 to 11 and 11 to 10 needs no temporary. The
    // detections stay at index k and thereby move to the partner id. The id order may then differ
    // from a topology's, but merging with add() still works because it matches by id.
    idArrE[k] = mapA.toInt32(idArrE[k]);
  }
}

void vtp_Detection::addPrecisionMat(ets_FloatMat& matA) const {
  for (int32 k = 0; k < detArrE.size(); ++k) {
    const ets_FloatVec& vec = detArrE[k];
    float sa = 0, sb = 0, sc = 0;
    for (int32 d = 0; d + 5 <= vec.size(); d += 5) {
      sa += vec[d + 2];
      sb += vec[d + 3];
      sc += vec[d + 4];
    }
    // Sums into a matrix the caller has already sized and filled. Row and column 3k + 2 stay
    // untouched, since an image position says nothing about depth.
    matA[3 * k][3 * k] += sa;
    matA[3 * k][3 * k + 1] += sb;
    matA[3 * k + 1][3 * k] += sb;
    matA[3 * k + 1][3 * k + 1] += sc;
  }
}

void vtp_Detection::addPrecisionVec(ets_FloatVec& vecA) const {
  for (int32 k = 0; k < detArrE.size(); ++k) {
    const ets_FloatVec& vec = detArrE[k];
    float gx = 0, gy = 0;
    for (int32 d = 0; d + 5 <= vec.size(); d += 5) {
      // Sums precision times position, the right-hand side that belongs to addPrecisionMat(). A
      // detection at (8, 4) with a = c = 0.25 and b = 0 adds (2, 1).
      gx += vec[d + 2] * vec[d] + vec[d + 3] * vec[d + 1];
      gy += vec[d + 3] * vec[d] + vec[d + 4] * vec[d + 1];
    }
    vecA[3 * k] += gx;
    vecA[3 * k + 1] += gy;
  }
}

void vtp_Detection::addIsotropicPrecisionMat(ets_FloatMat& matA) const {
  for (int32 k = 0; k < detArrE.size(); ++k) {
    const ets_FloatVec& vec = detArrE[k];
    float s = 0;
    for (int32 d = 0; d + 5 <= vec.size(); d += 5) s += vec[d + 2] + vec[d + 4];
    // Half the trace of each 2 x 2 precision, one number serving both image axes.
    matA[k][k] += 0.5f * s;
  }
}

void vtp_Detection::isotropicPrecisionVecs(ets_FloatVec& xA, ets_FloatVec& yA) const {
  const int32 n = idArrE.size();
  // Unlike the add methods, this one sizes and clears its outputs, so the caller has to add them
  // to the topology's vectors.
  xA.size(n);
  yA.size(n);
  xA.fill(0.0f);
  yA.fill(0.0f);
  for (int32 k = 0; k < detArrE.size() && k < n; ++k) {
    const ets_FloatVec& vec = detArrE[k];
    for (int32 d = 0; d + 5 <= vec.size(); d += 5) {
      // The same weight as in addIsotropicPrecisionMat(), so that a node held by detections alone
      // lands on their weighted mean.
      const float w = (vec[d + 2] + vec[d + 4]) * 0.5f;
      xA[k] += w * vec[d];
      yA[k] += w * vec[d + 1];
    }
  }
}

// ---------------------------------------------------------------- vtp_Detector

ebs_Object& vtp_Detector::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vtp_Detector>(objectA, cid(detectorIndex), true);
}

bool vtp_Detector::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(detectorIndex));
}

const ebs_ClassId& vtp_Detector::classId() const { return cid(detectorIndex); }

float vtp_Detector::process(const eim_Image&, const egp_SpatialGraph&, vtp_Detection&) const {
  // The base class has no detection of its own; a concrete detector must override this. classId()
  // is virtual, so the message names the class of the actual object.
  throw ert_Error("%s:\nFunction is not available in %s",
                  "float vtp_Detector::process( const eim_Image& imageA, const egp_SpatialGraph& "
                  "graphA, vtp_Detection& detectionA ) const",
                  classId().name);
}

// ---------------------------------------------------------------- symmetry

namespace {

void replaceAll(std::string& textA, const std::string& fromA, const std::string& toA) {
  // The search resumes behind the inserted text, so a replacement that contains the pattern is not
  // replaced again. The pattern must not be empty, as that would match at every position.
  for (size_t pos = textA.find(fromA); pos != std::string::npos;
       pos = textA.find(fromA, pos + toA.size())) {
    textA.replace(pos, fromA.size(), toA);
  }
}

}  // namespace

ebs_ObjectISet vtp_symmetryMap(const ebs_IntAssoc& nodeRegistryA) {
  ebs_ObjectISet map;
  for (int32 i = 0; i < nodeRegistryA.textArrE.size(); ++i) {
    const ebs_String& name = *nodeRegistryA.textArrE[i];
    // Names with "Right" alone need no turn of their own: their entry is set when the "Left"
    // partner comes up.
    if (!name.contains("Left")) continue;
    if (name.contains("####")) {
      throw ert_Error("%s:\npartial string '####' is used as indentifyer in node registry",
                      "ebs_ObjectISet vtp_symmetryMap( const ebs_IntAssoc& nodeRegistryA )");
    }
    std::string partner = name.cStr();
    // The placeholder keeps the two words apart. "LeftEyeRightCorner" becomes
    // "####EyeRightCorner", then "####EyeLeftCorner", then "RightEyeLeftCorner"; replacing
    // directly would merge both words into one. This is why a name that already contains the
    // placeholder is refused above.
    replaceAll(partner, "Left", "####");
    replaceAll(partner, "Right", "Left");
    replaceAll(partner, "####", "Right");
    int32 leftId = 0;
    int32 rightId = 0;
    if (!nodeRegistryA.find(name, leftId)) continue;
    if (!nodeRegistryA.find(ebs_String(partner.c_str()), rightId)) continue;
    // Stored in both directions, so applying the map twice restores the ids. A name holding both
    // words is met from either side and sets the same two entries again.
    map.set(leftId) = ebs_IntObj(rightId);
    map.set(rightId) = ebs_IntObj(leftId);
  }
  return map;
}

void vtp_relabelGraph(egp_SpatialGraph& graphA, const ebs_ObjectISet& mapA) {
  for (int32 i = 0; i < graphA.nodeCount(); ++i) {
    egp_SpatialNode& node = graphA.node(i);
    // Ids without a partner, such as those of nodes on the midline, stay as they are.
    if (mapA.index(static_cast<int64>(node.id)) < 0) continue;
    if (mapA.objectRef(static_cast<int64>(node.id)).isEmpty()) continue;
    node.id = mapA.toInt32(node.id);
  }
}

void vtp_mirrorGraph(egp_SpatialGraph& graphA, int32 widthA, const ebs_ObjectISet& mapA) {
  vtp_relabelGraph(graphA, mapA);
  for (int32 i = 0; i < graphA.nodeCount(); ++i) {
    egp_SpatialNode& node = graphA.node(i);
    node.pos.x = static_cast<float>(widthA) - node.pos.x;
  }
  ets_Float3DMat& m = graphA.principalMat;
  // Mirroring x on both sides of the matrix, F M F with F = diag(-1, 1, 1), flips the entries with
  // exactly one index 0. Entry (0, 0) would flip twice and stays. The determinant is kept, so a
  // rotation remains a rotation.
  m(0, 1) = -m(0, 1);
  m(0, 2) = -m(0, 2);
  m(1, 0) = -m(1, 0);
  m(2, 0) = -m(2, 0);
}
