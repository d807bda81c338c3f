/*
 * Finds the scaled rotation that carries the node positions of a 3D reference graph onto the image
 * positions of a tracked graph, and stores it as that graph's principalMat. For each frame
 * inProcess() settles the input, output and reference graphs, matches nodes by id in
 * updateNodeMap(), prepares the triangles once through init(), and lets linearRansac() try a pose
 * from each usable triangle. If none is accepted, fitAllNodes() fits the matched nodes together.
 * The node map, the triangle data and the weighted sums are members shared by these steps, so the
 * order matters; clearing initializedE makes the next frame prepare the triangles again.
 */
#include "vision/epi/epi_pose_est.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "vision/ebs/ebs_carriers.h"
#include "vision/egp/egp_graph_fit.h"
#include "vision/epi/epi_converter_record.h"
#include "vision/epi/epi_library.h"

namespace {

constexpr int32 poseEstIndex = 0x14;
constexpr int32 recordVersion = 202;
constexpr int32 labelWidth = 33;
// Stands for "no deviation known": it never beats another deviation in a less-than comparison.
constexpr float largest = std::numeric_limits<float>::max();
constexpr const char* processSignature = "void epi_PoseEst::inProcess() const";

const ebs_ClassId& cid() { return epi_classIdArr[poseEstIndex]; }

bool isRawGraph(const ebs_Object& objectA) {
  return std::strcmp(objectA.classId().name, "egp_RawGraph") == 0;
}

ets_Float3DMat identity() { return ets_Float3DMat(1, 0, 0, 0, 1, 0, 0, 0, 1); }

// Dropping z is the projection into the image: the pose model has no perspective.
ets_Float2DVec xy(const ets_Float3DVec& vA) { return ets_Float2DVec(vA.x, vA.y); }

}  // namespace

// ---------------------------------------------------------------- frame

void epi_PosEstCnv::computeFrontalMatrix(ets_Float3DMat& mA, const ets_Float3DVec& e1A,
                                         const ets_Float3DVec& e2A) {
  // Builds an orthonormal frame from two edges: row 0 along e1A, row 1 along the part of e2A at
  // right angles to it, row 2 their normal. Both edges then map to z = 0. For e1A = (0, 2, 0) and
  // e2A = (3, 1, 0), along is 1 and w is (3, 0, 0), so the edges map to (2, 0, 0) and (1, 3, 0).
  const ets_Float3DVec row0 = e1A.normalized();
  const float along = e2A * row0;
  const ets_Float3DVec w(e2A.x - along * row0.x, e2A.y - along * row0.y, e2A.z - along * row0.z);
  // w is what remains of e2A beside e1A. Below a length of 1e-10 it has no usable direction, and
  // normalizing it would yield noise.
  if (static_cast<double>(w * w) < 1e-20) {
    throw ert_Error(
        "epi_PosEstCnv::computeFrontalMatrix( ets_Float3DMat&, const ets_Float3DVec&, const "
        "ets_Float3DVec& ): cannot compute transformation into image plane because vectors are "
        "colinear");
  }
  const ets_Float3DVec row1 = w.normalized();
  const ets_Float3DVec row2 = row0.cross(row1);
  mA = ets_Float3DMat(row0.x, row0.y, row0.z, row1.x, row1.y, row1.z, row2.x, row2.y, row2.z);
}

// ---------------------------------------------------------------- module

ebs_Object& epi_PoseEst::operator=(const ebs_Object& objectA) {
  return *this = epi_cnvSource<epi_PoseEst>(objectA, cid(), " :");
}

epi_PoseEst& epi_PoseEst::operator=(const epi_PoseEst& estA) {
  // Self-assignment would otherwise discard the prepared triangles for nothing.
  if (&estA == this) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(estA));
  // The per-triangle arrays are not copied; they are derived from the reference and triangles
  // taken over below, and the next frame computes them again.
  initializedE = false;
  inGraphIdE = estA.inGraphIdE;
  outGraphIdE = estA.outGraphIdE;
  selectGroupMaskE = estA.selectGroupMaskE;
  evaluationGroupMaskE = estA.evaluationGroupMaskE;
  poseEstModeE = estA.poseEstModeE;
  refGraphE.ptrE = estA.refGraphE.ptrE;  // name and shared object
  triangleArrE = estA.triangleArrE;
  maxAvgNodeDeviationE = estA.maxAvgNodeDeviationE;
  return *this;
}

const ebs_ClassId& epi_PoseEst::classId() const { return cid(); }

// The order of the fields is the record format and must match read(); a change here needs a new
// version and a branch there.
esm_OutStream& epi_PoseEst::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  epi_CnvRecordWriter record(outA, classId(), recordVersion, labelWidth);
  record.field("in graph id =", inGraphIdE);
  record.field("out graph id =", outGraphIdE);
  record.field("select group mask =", selectGroupMaskE);
  record.field("evaluation group mask =", evaluationGroupMaskE);
  record.custom("pose estimation mode =", [&](esm_OutStream& o) { o << poseEstModeE; });
  // The reference graph is written without label padding; the width is restored for the fields
  // after it.
  record.width(0);
  record.custom("reference graph", [&](esm_OutStream& o) { refGraphE.write(o); });
  record.width(labelWidth);
  record.custom("triangle arr =", [&](esm_OutStream& o) { triangleArrE.write(o); });
  record.field("maximal average node deviation =", maxAvgNodeDeviationE);
  record.end();
  return outA;
}

esm_InStream& epi_PoseEst::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<epi_PoseEst>(*this, [&]() -> esm_InStream& {
    epi_Module::read(inA);
    epi_CnvRecordReader record(inA, classId(), recordVersion);
    // The prepared triangles belong to the old reference and triangle array, so they must not
    // outlive the read.
    initializedE = false;
    record.field("in graph id =", inGraphIdE);
    record.field("out graph id =", outGraphIdE);
    record.field("select group mask =", selectGroupMaskE);
    record.field("evaluation group mask =", evaluationGroupMaskE);
    record.label("pose estimation mode =");
    epi_PoseEstMode mode = poseEstModeE;
    inA >> mode;
    epi_name(mode);  // refuses a binary mode outside the enumeration before taking it
    poseEstModeE = mode;
    record.label("reference graph");
    // Up to 2.00 the record holds the graph as carried content; later ones hold a reference, which
    // may name a file.
    if (record.version() <= 200) {
      ebs_DataCarrier::readContent(inA, refGraphE.ptrE);
    } else {
      refGraphE.read(inA);
    }
    record.label("triangle arr =");
    triangleArrE.read(inA);
    // Records before 2.02 have a threshold here. It must be consumed, or the next field would be
    // read from the wrong place.
    if (record.version() < 202) {
      float discarded = 0;
      record.field("trafo threshold =", discarded);
    }
    record.field("maximal average node deviation =", maxAvgNodeDeviationE);
    return inA;
  });
}

// Null if the reference cannot be loaded or is not a spatial graph. Methods that dereference the
// result unchecked rely on inProcess() having refused both cases first.
const egp_SpatialGraph* epi_PoseEst::reference() const {
  const ebs_Object* object = nullptr;
  try {
    object = epi_loadReference(refGraphE, processSignature);
  } catch (const ert_Error&) {
    return nullptr;
  }
  return dynamic_cast<const egp_SpatialGraph*>(object);
}

void epi_PoseEst::collectivate() {
  // A reference that is only named must be loaded before it can be embedded. If that fails the
  // method throws, and embed() is not reached.
  if (!refGraphE.ptrE.isLoaded()) {
    const ebs_Object* object = nullptr;
    try {
      object = epi_loadReference(refGraphE, "void epi_PoseEst::collectivate()");
    } catch (const ert_Error&) {
    }
    if (object == nullptr) {
      throw ert_Error("void epi_PoseEst::collectivate(): file '%s' not accessible",
                      refGraphE.ptrE.fileNameE.cStr());
    }
  }
  refGraphE.ptrE.embed();
}

void epi_PoseEst::free() {
  // The arrays filled by linearRansacInit() are emptied below; were the flag left set, triangles
  // assigned later would index into them.
  initializedE = false;
  refGraphE.ptrE.clear();
  triangleArrE.size(0);
  nodeMapE.size(0);
  mappedIdsE.size(0);
  frontalArrE.size(0);
  uArrE.size(0);
  vArrE.size(0);
}

// Fills nodeMapE so that entry j is the index in graphA of the node with the id of reference node
// j, or -1 if there is none. Graph ids 4, 7, 9 and reference ids 9, 5 give the map 2, -1. Needs a
// reference that loads.
void epi_PoseEst::updateNodeMap(const egp_SpatialGraph& graphA) const {
  const egp_SpatialGraph& ref = *reference();
  // The map indexes the graph's node list: rebuilt when its ids or their
  // order differ from the ones it was built for, or the reference changed.
  const int32 n = graphA.nodeCount();
  bool same = mappedIdsE.size() == n && nodeMapE.size() == ref.nodeCount();
  // The order counts as well as the ids: 4, 7 becoming 7, 4 leaves the set equal but every stored
  // index wrong.
  for (int32 i = 0; same && i < n; ++i) same = mappedIdsE[i] == graphA.node(i).id;
  if (same) return;
  mappedIdsE.size(n);
  for (int32 i = 0; i < n; ++i) mappedIdsE[i] = graphA.node(i).id;
  nodeMapE.size(ref.nodeCount());
  for (int32 j = 0; j < ref.nodeCount(); ++j) {
    nodeMapE[j] = -1;
    for (int32 i = 0; i < n; ++i) {
      if (mappedIdsE[i] == ref.node(j).id) {
        nodeMapE[j] = i;
        // With duplicate ids the first node in the list wins.
        break;
      }
    }
  }
}

void epi_PoseEst::init() const {
  // Set first, because linearRansacInit() clears it again on each of its failures, so that the
  // next frame retries instead of running on half-filled arrays.
  initializedE = true;
  if (poseEstModeE == epi_LINEAR_RANSAC) linearRansacInit();
}

// Prepares what depends on the reference alone: for each triangle the frame of its plane and its
// two edges in that frame. It is done once, not per frame.
void epi_PoseEst::linearRansacInit() const {
  const char* signature = "void epi_PoseEst::linearRansacInit() const";
  if (triangleArrE.size() == 0) {
    initializedE = false;
    throw ert_RangeError("%s: cannot apply RANSAC algorithm because triangle array is empty",
                         signature);
  }
  const egp_SpatialGraph* ref = reference();
  if (ref == nullptr) {
    initializedE = false;
    throw ert_RangeError("%s: cannot initialize because reference graph is not accessible",
                         signature);
  }
  const int32 n = triangleArrE.size();
  frontalArrE.size(n);
  uArrE.size(n);
  vArrE.size(n);
  for (int32 t = 0; t < n; ++t) {
    const ets_Int3DVec& tri = triangleArrE[t];
    // Corners are indices into the reference's node list, not node ids.
    for (const int32 k : {tri.x, tri.y, tri.z}) {
      if (k < 0 || k >= ref->nodeCount()) {
        initializedE = false;
        throw ert_RangeError("%s: triangle %i names reference node %i of %i", signature, t, k,
                             ref->nodeCount());
      }
    }
    const ets_Float3DVec pa = ref->node(tri.x).pos;
    const ets_Float3DVec e1 = ref->node(tri.y).pos - pa;
    const ets_Float3DVec e2 = ref->node(tri.z).pos - pa;
    try {
      epi_PosEstCnv::computeFrontalMatrix(frontalArrE[t], e1, e2);
    } catch (const ert_Error&) {
      initializedE = false;
      throw;
    }
    // In the triangle's own plane z is 0, so two coordinates hold each edge in full: u is (length
    // of e1, 0), and v has the length of w as its y.
    uArrE[t] = xy(frontalArrE[t].map(e1));
    vArrE[t] = xy(frontalArrE[t].map(e2));
  }
}

// Tells whether reference node jA has a partner in graphA that belongs to a group of maskA. The
// range checks let callers pass any index; an unmatched node has -1 and fails.
bool epi_PoseEst::usable(const egp_SpatialGraph& graphA, int32 jA, uint32 maskA) const {
  if (jA < 0 || jA >= nodeMapE.size()) return false;
  const int32 i = nodeMapE[jA];
  return i >= 0 && i < graphA.nodeCount() && graphA.node(i).inGroup(maskA);
}

// The root mean square image distance between the nodes and the reference nodes under pose tA,
// which puts reference point qA on image point p0A. Two nodes off by 3 and 4 give sqrt((9 + 16) /
// 2), about 3.54.
float epi_PoseEst::nodeDeviation(const egp_SpatialGraph& graphA, const ets_Float3DMat& tA,
                                 const ets_Float3DVec& qA, const ets_Float2DVec& p0A) const {
  const egp_SpatialGraph& ref = *reference();
  double sum = 0;
  int32 n = 0;
  for (int32 j = 0; j < nodeMapE.size(); ++j) {
    // A node counts only if it is in a group common to both masks: 0x3 and 0x6 leave 0x2.
    if (!usable(graphA, j, selectGroupMaskE.bitsE & evaluationGroupMaskE.bitsE)) continue;
    const ets_Float3DVec predicted = tA.map(ref.node(j).pos - qA);
    const ets_Float3DVec& p = graphA.node(nodeMapE[j]).pos;
    const double dx = static_cast<double>(predicted.x) + p0A.x - p.x;
    const double dy = static_cast<double>(predicted.y) + p0A.y - p.y;
    sum += dx * dx + dy * dy;
    ++n;
  }
  // With no node to judge by, the pose ranks as the worst possible and linearRansac() does not
  // take it as best.
  return n == 0 ? largest : static_cast<float>(std::sqrt(sum / n));
}

void epi_PoseEst::accumulatePose(const ets_Float3DMat& rA, float sA, float devA) const {
  const double threshold = maxAvgNodeDeviationE;
  if (devA > threshold) return;
  // The weight falls to 0 at the threshold, so a pose near it barely counts. With a threshold of
  // 5, deviations 2 and 4 weigh 9 and 1.
  const double w = (threshold - devA) * (threshold - devA);
  double z, y, x;
  if (std::fabs(rA(2, 1)) < 1e-20 && std::fabs(rA(2, 2)) < 1e-20) {
    z = 0;
    y = 1.5707964f;
    x = std::atan2(rA(0, 1), rA(1, 1));
  } else {
    // Angles of the product Rz Ry Rx. averagePose() multiplies in the same order; the two must
    // change together.
    z = std::atan2(rA(1, 0), rA(0, 0));
    y = std::atan2(-rA(2, 0), std::sqrt(static_cast<double>(rA(0, 0)) * rA(0, 0) +
                                        static_cast<double>(rA(1, 0)) * rA(1, 0)));
    x = std::atan2(rA(2, 1), rA(2, 2));
  }
  sumScaleE += w * sA;
  sumZE += w * z;
  sumYE += w * y;
  sumXE += w * x;
  sumWeightE += w;
}

void epi_PoseEst::averagePose(egp_SpatialGraph& graphA) const {
  // No pose was within the threshold. poseFoundE stays false, which sends inProcess() on to
  // fitAllNodes().
  if (sumWeightE == 0) return;
  // Weighted means: scales 2 and 1 with weights 9 and 1 give 19 / 10 = 1.9.
  const double s = sumScaleE / sumWeightE, z = sumZE / sumWeightE, y = sumYE / sumWeightE,
               x = sumXE / sumWeightE;
  const double cz = std::cos(z), sz = std::sin(z), cy = std::cos(y), sy = std::sin(y),
               cx = std::cos(x), sx = std::sin(x);
  const auto f = [](double vA) { return static_cast<float>(vA); };
  // Rz Ry Rx from the mean angles, with each entry multiplied by the mean scale, since the summed
  // rotations had theirs removed.
  graphA.principalMat = ets_Float3DMat(
      f(s * cz * cy), f(s * (cz * sy * sx - sz * cx)), f(s * (cz * sy * cx + sz * sx)),
      f(s * sz * cy), f(s * (sz * sy * sx + cz * cx)), f(s * (sz * sy * cx - cz * sx)), f(-s * sy),
      f(s * cy * sx), f(s * cy * cx));
  poseFoundE = true;
}

void epi_PoseEst::linearRansac(egp_SpatialGraph& graphA) const {
  const egp_SpatialGraph& ref = *reference();
  graphA.principalMat = identity();
  sumScaleE = sumZE = sumYE = sumXE = sumWeightE = 0;
  float best = largest;
  // A positive limit averages all poses within it; otherwise the single pose with the least
  // deviation wins.
  const bool averaging = maxAvgNodeDeviationE > 0;
  for (int32 t = 0; t < triangleArrE.size(); ++t) {
    const ets_Int3DVec& tri = triangleArrE[t];
    // All three corners must be matched and selected. If no triangle qualifies, no pose is found
    // here.
    if (!usable(graphA, tri.x, selectGroupMaskE.bitsE) ||
        !usable(graphA, tri.y, selectGroupMaskE.bitsE) ||
        !usable(graphA, tri.z, selectGroupMaskE.bitsE)) {
      continue;
    }
    const ets_Float2DVec pa = xy(graphA.node(nodeMapE[tri.x]).pos);
    const ets_Float2DVec d1 = xy(graphA.node(nodeMapE[tri.y]).pos) - pa;
    const ets_Float2DVec d2 = xy(graphA.node(nodeMapE[tri.z]).pos) - pa;
    // L = B A^-1, A of columns u and v, B of columns d1 and d2.
    const double a00 = uArrE[t].x, a01 = vArrE[t].x, a10 = uArrE[t].y, a11 = vArrE[t].y;
    const double det = a00 * a11 - a01 * a10;
    // The determinant is that of the edges u and v, so 0 means a triangle without area, which has
    // no inverse.
    if (det == 0) continue;
    const double i00 = a11 / det, i01 = -a01 / det, i10 = -a10 / det, i11 = a00 / det;
    const double m00 = d1.x * i00 + d2.x * i10, m01 = d1.x * i01 + d2.x * i11;
    const double m10 = d1.y * i00 + d2.y * i10, m11 = d1.y * i01 + d2.y * i11;
    // The scaled rotation whose upper-left block is L.
    const double k = m00 * m01 + m10 * m11;
    const double e = m01 * m01 + m11 * m11 - m00 * m00 - m10 * m10;
    const double h = (e + std::sqrt(e * e + 4 * k * k)) / 2;
    const double x = h < 0 ? 0 : std::sqrt(h);
    double y;
    if (std::fabs(x) < 1e-20) {
      // With x = 0 the division below is impossible, and the equal lengths alone give y. In the
      // example y = sqrt(0.75), about 0.866, and the second column (0, 0.5, 0.866) has length 1
      // like the first.
      y = e <= 0 ? std::sqrt(-e) : 0;
    } else {
      y = -k / x;
    }
    // The common length of the columns is the scale. The third column is the cross product of the
    // first two divided by s, so it has this length too.
    const double s = std::sqrt(m00 * m00 + m10 * m10 + x * x);
    // Written as a negation so that a NaN is skipped along with 0.
    if (!(s > 0)) continue;
    const auto f = [](double vA) { return static_cast<float>(vA); };
    const ets_Float3DMat p(f(m00), f(m01), f((m10 * y - x * m11) / s), f(m10), f(m11),
                           f((x * m01 - m00 * y) / s), f(x), f(y), f((m00 * m11 - m01 * m10) / s));
    // The same triangle image also fits the pose tilted the other way in depth. Both put the
    // corners on the same image points; only nodes off the triangle's plane can tell them apart,
    // so both are scored.
    ets_Float3DMat mirror = p;
    mirror(0, 2) = -mirror(0, 2);
    mirror(1, 2) = -mirror(1, 2);
    mirror(2, 0) = -mirror(2, 0);
    mirror(2, 1) = -mirror(2, 1);
    const ets_Float3DVec q = ref.node(tri.x).pos;
    const ets_Float3DMat* candidates[] = {&p, &mirror};
    for (const ets_Float3DMat* candidate : candidates) {
      // Read from the right: a reference offset is first turned into the triangle's frame, then
      // scaled and rotated into the image.
      const ets_Float3DMat pose = *candidate * frontalArrE[t];
      const float dev = nodeDeviation(graphA, pose, q, pa);
      if (averaging) {
        // The columns are brought to unit length so that the angles come from a pure rotation; the
        // scale s is passed on its own.
        ets_Float3DMat r = pose;
        for (int32 c = 0; c < 3; ++c) {
          const double len = std::sqrt(static_cast<double>(r(0, c)) * r(0, c) +
                                       static_cast<double>(r(1, c)) * r(1, c) +
                                       static_cast<double>(r(2, c)) * r(2, c));
          if (len > 0) {
            for (int32 row = 0; row < 3; ++row) r(row, c) = f(r(row, c) / len);
          }
        }
        accumulatePose(r, f(s), dev);
      } else if (dev < best) {
        graphA.principalMat = pose;
        poseFoundE = true;
        best = dev;
      }
    }
  }
  if (averaging) averagePose(graphA);
}

void epi_PoseEst::fitAllNodes(egp_SpatialGraph& graphA) const {
  const egp_SpatialGraph& ref = *reference();
  ets_Float3DVecArr src, dst;
  int32 n = 0;
  // Counts the matched nodes first, so that both arrays get their exact size before they are
  // filled.
  for (int32 j = 0; j < nodeMapE.size(); ++j) n += nodeMapE[j] >= 0 ? 1 : 0;
  src.size(n);
  dst.size(n);
  int32 k = 0;
  for (int32 j = 0; j < nodeMapE.size(); ++j) {
    // Only the match by id decides here; the group masks are not consulted.
    if (nodeMapE[j] < 0) continue;
    src[k] = ref.node(j).pos;
    const ets_Float3DVec& p = graphA.node(nodeMapE[j]).pos;
    // The image gives no depth, so the targets lie in the plane z = 0.
    dst[k] = ets_Float3DVec(p.x, p.y, 0);
    ++k;
  }
  graphA.principalMat = egp_transformMat(src, dst, true);
  poseFoundE = true;
}

void epi_PoseEst::inProcess() const {
  epi_CommonDCR& carrier = dcr();
  if (!carrier.contains(inGraphIdE)) {
    throw ert_Error("%s: input graph '%s' not found in data carrier", processSignature,
                    epi_name(inGraphIdE));
  }
  const egp_Graph& in = carrier.graph(inGraphIdE);
  // Tested ahead of the cast below so that a raw graph gets its own message.
  if (isRawGraph(in)) {
    throw ert_Error("%s: cannot determine node positions from input RAW graph", processSignature);
  }
  const auto* inSpatial = dynamic_cast<const egp_SpatialGraph*>(&in);
  if (inSpatial == nullptr) {
    throw ert_Error("%s: cannot determine node positions from input graph of type '%s'",
                    processSignature, in.classId().name);
  }
  egp_SpatialGraph* g = nullptr;
  // With equal ids the result goes into the input graph itself, whose nodes stay as they are.
  if (outGraphIdE == inGraphIdE) {
    g = const_cast<egp_SpatialGraph*>(inSpatial);
  } else if (outGraphIdE == epi_MAIN_SPATIAL_GRAPH) {
    // Copied before set() touches the carrier, so that the result does not depend on the input
    // still being in place.
    const egp_SpatialGraph source = *inSpatial;
    static const egp_SpatialGraph spatial;
    g = &static_cast<egp_SpatialGraph&>(carrier.set(outGraphIdE, spatial.classId()));
    *g = source;
  } else {
    throw ert_Error("%s: cannot write result to graph object of type '%s'", processSignature,
                    epi_name(outGraphIdE));
  }
  const ebs_Object* refObject = nullptr;
  try {
    // A failed load is swallowed here; refObject stays null and the check below reports it with
    // the file name.
    refObject = epi_loadReference(refGraphE, processSignature);
  } catch (const ert_Error&) {
  }
  if (refObject == nullptr || dynamic_cast<const egp_Graph*>(refObject) == nullptr) {
    throw ert_Error("%s: no reference graph specified, or file '%s' not accessible",
                    processSignature, refGraphE.ptrE.fileNameE.cStr());
  }
  if (isRawGraph(*refObject)) {
    throw ert_Error("%s: reference graph is RawGraph, cannot compute node transformation",
                    processSignature);
  }
  if (dynamic_cast<const egp_SpatialGraph*>(refObject) == nullptr) {
    throw ert_Error("%s: reference graph of type '%s' has no node positions", processSignature,
                    refObject->classId().name);
  }
  // Dereferences the reference unchecked, so it must come after the checks above, and before
  // linearRansac(), which reads the map.
  updateNodeMap(*g);
  if (!initializedE) init();
  // A record may carry another mode of the enumeration, but this is the only one computed.
  if (poseEstModeE != epi_LINEAR_RANSAC) {
    throw ert_Error("%s: cannot process pose estimation mode '%s'", processSignature,
                    epi_name(poseEstModeE));
  }
  // Left over from an earlier frame, a true here would suppress the fallback.
  poseFoundE = false;
  linearRansac(*g);
  if (!poseFoundE) fitAllNodes(*g);
}
