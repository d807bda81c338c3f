#include "vision/vde/vde_estimators.h"

#include <cmath>
#include <cstring>

#include "vision/egp/egp_graph_fit.h"
#include "vision/egp/egp_library.h"
#include "vision/vde/vde_library.h"

namespace {

constexpr int32 poseEstimatorIndex = 9;
constexpr int32 linearPoseEstimatorIndex = 10;
constexpr int32 refDistanceIndex = 18;
constexpr int32 graphMergerIndex = 19;
constexpr int32 lightEstimatorIndex = 21;
constexpr int32 surfaceEstimatorIndex = 23;
constexpr int32 stdSurfaceEstimatorIndex = 24;
constexpr int32 recordVersion = 100;

const ebs_ClassId& cid(int32 indexA) { return vde_classIdArr[indexA]; }
const ebs_ClassId& spatialGraphCid() { return egp_classIdArr[14]; }

bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

}  // namespace

// ---------------------------------------------------------------- pose estimators

const ebs_ClassId& vde_PoseEstimator::classId() const { return cid(poseEstimatorIndex); }

void vde_PoseEstimator::process(const egp_SpatialGraph&, ets_Float3DMat&) const {
  throw ert_Error("%s:\nfunction is not implemented in %s",
                  "void vde_PoseEstimator::process( const egp_SpatialGraph& graphA, "
                  "ets_Float3DMat& outPoseMatA ) const",
                  classId().name);
}

void vde_PoseEstimator::process(const eim_ByteImage&, const egp_SpatialGraph& graphA,
                                ets_Float3DMat& outPoseMatA) const {
  process(graphA, outPoseMatA);
}

void vde_PoseEstimator::process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                                ets_Float3DMat& outPoseMatA) const {
  if (const eim_ByteImage* byteImage = dynamic_cast<const eim_ByteImage*>(&imageA)) {
    process(*byteImage, graphA, outPoseMatA);
    return;
  }
  process(graphA, outPoseMatA);
}

ebs_Object& vde_LinearPoseEstimator::operator=(const ebs_Object& objectA) {
  return *this =
             ebs_convertible<vde_LinearPoseEstimator>(objectA, cid(linearPoseEstimatorIndex), true);
}

vde_PoseEstimator& vde_LinearPoseEstimator::operator=(const vde_PoseEstimator& estimatorA) {
  return *this = ebs_convertible<vde_LinearPoseEstimator>(estimatorA, cid(linearPoseEstimatorIndex),
                                                          true);
}

vde_LinearPoseEstimator& vde_LinearPoseEstimator::operator=(
    const vde_LinearPoseEstimator& estimatorA) {
  if (&estimatorA != this) refGraphE.objectPtr = estimatorA.refGraphE.objectPtr;
  return *this;
}

const ebs_ClassId& vde_LinearPoseEstimator::classId() const {
  return cid(linearPoseEstimatorIndex);
}

esm_OutStream& vde_LinearPoseEstimator::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  if (isAscii(outA)) outA.write("ref graph = ");
  refGraphE.write(outA);
  if (isAscii(outA)) outA.put('\n');
  return outA;
}

esm_InStream& vde_LinearPoseEstimator::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vde_LinearPoseEstimator>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    if (isAscii(inA)) inA.read("ref graph =");
    refGraphE.read(inA);
    return inA;
  });
}

void vde_LinearPoseEstimator::process(const egp_SpatialGraph& graphA,
                                      ets_Float3DMat& outPoseMatA) const {
  if (refGraphE.isEmpty()) {
    throw ert_Error("%s:\nref graph missing",
                    "void vde_LinearPoseEstimator::process( const egp_SpatialGraph& graphA, "
                    "ets_Float3DMat& outPoseMatA ) const");
  }
  const egp_SpatialGraph& ref =
      dynamic_cast<const egp_SpatialGraph&>(refGraphE.object(spatialGraphCid()));
  outPoseMatA = egp_rigidAlt(ref, graphA).mat;
  const double s = std::sqrt(static_cast<double>(outPoseMatA(0, 0)) * outPoseMatA(0, 0) +
                             static_cast<double>(outPoseMatA(0, 1)) * outPoseMatA(0, 1) +
                             static_cast<double>(outPoseMatA(0, 2)) * outPoseMatA(0, 2));
  if (s > 0) outPoseMatA *= static_cast<float>(1.0 / s);
}

// ---------------------------------------------------------------- light and surface

const ebs_ClassId& vde_LightEstimator::classId() const { return cid(lightEstimatorIndex); }

const ebs_ClassId& vde_SurfaceEstimator::classId() const { return cid(surfaceEstimatorIndex); }

egp_SpatialGraph vde_SurfaceEstimator::process(const egp_SpatialGraph& graphA) const {
  egp_SpatialGraph surface;
  process(graphA, surface);
  return surface;
}

egp_SpatialGraph vde_SurfaceEstimator::process(const eim_Image& imageA,
                                               const egp_SpatialGraph& graphA) const {
  egp_SpatialGraph surface;
  process(imageA, graphA, surface);
  return surface;
}

void vde_SurfaceEstimator::process(const egp_SpatialGraph&, egp_SpatialGraph&) const {
  throw ert_Error("%s:\nFunction is not implemented in %s",
                  "void vde_SurfaceEstimator::process( const egp_SpatialGraph& graphA, "
                  "egp_SpatialGraph& surfaceA ) const",
                  classId().name);
}

void vde_SurfaceEstimator::process(const eim_Image&, const egp_SpatialGraph& graphA,
                                   egp_SpatialGraph& surfaceA) const {
  process(graphA, surfaceA);
}

ebs_Object& vde_StdSurfaceEstimator::operator=(const ebs_Object& objectA) {
  return *this =
             ebs_convertible<vde_StdSurfaceEstimator>(objectA, cid(stdSurfaceEstimatorIndex), true);
}

vde_SurfaceEstimator& vde_StdSurfaceEstimator::operator=(const vde_SurfaceEstimator& estimatorA) {
  return *this = ebs_convertible<vde_StdSurfaceEstimator>(estimatorA, cid(stdSurfaceEstimatorIndex),
                                                          true);
}

vde_StdSurfaceEstimator& vde_StdSurfaceEstimator::operator=(
    const vde_StdSurfaceEstimator& estimatorA) {
  if (&estimatorA != this) graphE.objectPtr = estimatorA.graphE.objectPtr;
  return *this;
}

const ebs_ClassId& vde_StdSurfaceEstimator::classId() const {
  return cid(stdSurfaceEstimatorIndex);
}

esm_OutStream& vde_StdSurfaceEstimator::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  if (!isAscii(outA)) {
    graphE.write(outA);
    return outA;
  }
  outA.write("{\n");
  outA.incIndent();
  outA.write("graph = ");
  graphE.write(outA);
  outA.put('\n');
  outA.decIndent();
  outA.write("}\n");
  return outA;
}

esm_InStream& vde_StdSurfaceEstimator::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vde_StdSurfaceEstimator>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    if (!isAscii(inA)) {
      graphE.read(inA);
      return inA;
    }
    inA.read("{");
    while (!inA.test("}")) {
      if (!inA.test("graph")) inA.parseError("'}' expected");
      inA.read("=");
      graphE.read(inA);
    }
    return inA;
  });
}

void vde_StdSurfaceEstimator::process(const egp_SpatialGraph& graphA,
                                      egp_SpatialGraph& surfaceA) const {
  if (graphE.isEmpty()) {
    throw ert_Error("%s:\ngraphE not defined",
                    "void vde_StdSurfaceEstimator::process( const egp_SpatialGraph& graphA, "
                    "egp_SpatialGraph& surfaceA ) const");
  }
  // The pose is read first: graphA may be surfaceA.
  const ets_Float3DMat pose = graphA.principalMat;
  surfaceA = graphE.object(spatialGraphCid());
  for (int32 i = 0; i < surfaceA.nodeCount(); ++i) {
    egp_SpatialNode& node = surfaceA.node(i);
    node.pos = pose.map(node.pos);
  }
  surfaceA.principalMat = pose;
}

// ---------------------------------------------------------------- vde_RefDistance

vde_RefDistance& vde_RefDistance::operator=(const vde_RefDistance& distanceA) {
  set(distanceA.id1E, distanceA.id2E, distanceA.valueE);
  return *this;
}

ebs_Object& vde_RefDistance::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vde_RefDistance>(objectA, cid(refDistanceIndex), true);
}

const ebs_ClassId& vde_RefDistance::classId() const { return cid(refDistanceIndex); }

esm_OutStream& vde_RefDistance::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  if (!isAscii(outA)) {
    outA.write(id1E);
    outA.write(id2E);
    return outA.write(valueE);
  }
  outA.write("id1 =  ");
  outA.write(id1E);
  outA.write("\nid2 =  ");
  outA.write(id2E);
  outA.write("\nvalue = ");
  outA.write(valueE);
  outA.put('\n');
  return outA;
}

esm_InStream& vde_RefDistance::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vde_RefDistance>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    const bool ascii = isAscii(inA);
    if (ascii) inA.read("id1 =");
    inA.read(id1E);
    if (ascii) inA.read("id2 =");
    inA.read(id2E);
    if (ascii) inA.read("value =");
    inA.read(valueE);
    return inA;
  });
}

float vde_RefDistance::distance(const egp_SpatialGraph& graphA) const {
  const egp_SpatialNode* node1 = nullptr;
  const egp_SpatialNode* node2 = nullptr;
  for (int32 i = 0; i < graphA.nodeCount() && (node1 == nullptr || node2 == nullptr); ++i) {
    const egp_SpatialNode& node = graphA.node(i);
    if (node.id == id1E) {
      if (node1 == nullptr) node1 = &node;
    } else if (node.id == id2E && node2 == nullptr) {
      node2 = &node;
    }
  }
  if (node1 == nullptr || node2 == nullptr) return -1.0f;
  return static_cast<float>((node1->pos - node2->pos).norm());
}

// ---------------------------------------------------------------- vde_StdGraphMerger

ebs_Object& vde_StdGraphMerger::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vde_StdGraphMerger>(objectA, cid(graphMergerIndex), true);
}

egp_GraphMerger& vde_StdGraphMerger::operator=(const egp_GraphMerger& mergerA) {
  return *this = ebs_convertible<vde_StdGraphMerger>(mergerA, cid(graphMergerIndex), true);
}

vde_StdGraphMerger& vde_StdGraphMerger::operator=(const vde_StdGraphMerger& mergerA) {
  useUnmatched1E = mergerA.useUnmatched1E;
  useUnmatched2E = mergerA.useUnmatched2E;
  matBalanceE = mergerA.matBalanceE;
  nodeBalanceE = mergerA.nodeBalanceE;
  return *this;
}

const ebs_ClassId& vde_StdGraphMerger::classId() const { return cid(graphMergerIndex); }

esm_OutStream& vde_StdGraphMerger::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  if (!isAscii(outA)) {
    outA.write(useUnmatched1E);
    outA.write(useUnmatched2E);
    outA.write(matBalanceE);
    return outA.write(nodeBalanceE);
  }
  outA.write("use unmatched 1 = ");
  outA.writeBoolAscii(useUnmatched1E);
  outA.write("\nuse unmatched 2 = ");
  outA.writeBoolAscii(useUnmatched2E);
  outA.write("\nmat balance =     ");
  outA.write(matBalanceE);
  outA.write("\nnode balance =    ");
  outA.write(nodeBalanceE);
  outA.put('\n');
  return outA;
}

esm_InStream& vde_StdGraphMerger::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vde_StdGraphMerger>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    if (!isAscii(inA)) {
      inA.read(useUnmatched1E);
      inA.read(useUnmatched2E);
      inA.read(matBalanceE);
      inA.read(nodeBalanceE);
      return inA;
    }
    // Every field is optional: an absent label keeps its value.
    if (inA.test("use unmatched 1 =")) inA.read(useUnmatched1E);
    if (inA.test("use unmatched 2 =")) inA.read(useUnmatched2E);
    if (inA.test("mat balance =")) inA.read(matBalanceE);
    if (inA.test("node balance =")) inA.read(nodeBalanceE);
    return inA;
  });
}

void vde_StdGraphMerger::merge(const egp_SpatialGraph& graph1A, const egp_SpatialGraph& graph2A,
                               egp_SpatialGraph& outA) {
  // The inputs are kept apart: either may be the output graph.
  const egp_SpatialGraph graph1(graph1A);
  const egp_SpatialGraph graph2(graph2A);
  outA.free();
  outA.principalMat =
      graph1.principalMat * (1.0f - matBalanceE) + graph2.principalMat * matBalanceE;
  auto append = [&](int32 idA, const ets_Float3DVec& posA) {
    egp_SpatialNode& node = dynamic_cast<egp_SpatialNode&>(outA.insertNode());
    node.id = idA;
    node.pos = posA;
  };
  for (int32 i = 0; i < graph1.nodeCount(); ++i) {
    const egp_SpatialNode& n = graph1.node(i);
    const int32 j = graph2.nodeIndex(n.id);
    if (j >= 0) {
      ets_Float3DVec a = n.pos;
      a *= 1.0f - nodeBalanceE;
      ets_Float3DVec b = graph2.node(j).pos;
      b *= nodeBalanceE;
      append(n.id, a + b);
    } else if (useUnmatched1E) {
      append(n.id, n.pos);
    }
  }
  if (!useUnmatched2E) return;
  for (int32 i = 0; i < graph2.nodeCount(); ++i) {
    const egp_SpatialNode& m = graph2.node(i);
    if (graph1.nodeIndex(m.id) < 0) append(m.id, m.pos);
  }
}
