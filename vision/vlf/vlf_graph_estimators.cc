/*
 * Derives a head pose from two fitted model points and merges two landmark graphs by listed node
 * ids. The estimator first looks up its model graphs and points, then fits both models onto the
 * input graph and builds the matrix from the line between the mapped points. The merger first
 * notes which listed ids each input really has, then walks both graphs with that knowledge.
 * Neither operation changes the members of its object. Assignments from a base type end in the
 * typed operator, and binary records must be read in the order in which they are written.
 */
#include "vision/vlf/vlf_graph_estimators.h"

#include <cmath>

#include "vision/egp/egp_graph_fit.h"
#include "vision/ert/ert_error.h"
#include "vision/vcf/vcf_records.h"
#include "vision/vlf/vlf_library.h"

namespace {

// Positions in vlf_classIdArr, used for the type check on assignment and for the record header;
// they must agree with the order of that table.
constexpr int32 mergerIndex = 26;
constexpr int32 estimatorIndex = 27;
constexpr int32 recordVersion = 100;

const ebs_ClassId& cid(int32 indexA) { return vlf_classIdArr[indexA]; }

constexpr const char* processSignature =
    "void vlf_TwoPointPoseEstimator::process( const egp_SpatialGraph& graphA, ets_Float3DMat& "
    "outPoseMatA ) const";

const egp_SpatialGraph& modelGraph(const ebs_ObjectRef& refA, int32 numberA) {
  // An empty reference and an object of another class both end as a null pointer here, so one
  // message covers both. The returned graph still belongs to the object behind refA.
  const egp_SpatialGraph* graph = dynamic_cast<const egp_SpatialGraph*>(refA.objectPtr.get());
  if (graph == nullptr)
    throw ert_Error("%s:\nmissing or incorrect graph %i", processSignature, numberA);
  return *graph;
}

// The model point of idA; a model without that node is a configuration
// error, reported instead of reading a node that is not there.
ets_Float3DVec modelPoint(const egp_SpatialGraph& graphA, int32 idA, int32 numberA) {
  const int32 index = graphA.nodeIndex(idA);
  if (index < 0) {
    throw ert_Error("%s:\nid %i (%i) is no node of graph %i", processSignature, numberA, idA,
                    numberA);
  }
  return graphA.node(index).pos;
}

bool contains(const ebs_IntArr& arrA, int32 valueA) {
  for (int32 i = 0; i < arrA.size(); ++i) {
    if (arrA[i] == valueA) return true;
  }
  return false;
}

void writeBool(esm_OutStream& outA, const char* labelA, bool valueA) {
  if (vcf_isAscii(outA)) outA.write(labelA);
  outA.write(valueA);
  if (vcf_isAscii(outA)) outA.put('\n');
}

}  // namespace

// ---------------------------------------------------------------- vlf_TwoPointPoseEstimator

ebs_Object& vlf_TwoPointPoseEstimator::operator=(const ebs_Object& objectA) {
  // The converted reference has the class's own type, so this assignment picks the typed operator
  // below instead of calling itself.
  return *this = ebs_convertible<vlf_TwoPointPoseEstimator>(objectA, cid(estimatorIndex), true);
}

vde_PoseEstimator& vlf_TwoPointPoseEstimator::operator=(const vde_PoseEstimator& estimatorA) {
  return *this = ebs_convertible<vlf_TwoPointPoseEstimator>(estimatorA, cid(estimatorIndex), true);
}

vlf_TwoPointPoseEstimator& vlf_TwoPointPoseEstimator::operator=(
    const vlf_TwoPointPoseEstimator& estimatorA) {
  if (&estimatorA == this) return *this;
  graph1E = estimatorA.graph1E;
  graph2E = estimatorA.graph2E;
  id1E = estimatorA.id1E;
  id2E = estimatorA.id2E;
  sphericZCorrectionE = estimatorA.sphericZCorrectionE;
  return *this;
}

const ebs_ClassId& vlf_TwoPointPoseEstimator::classId() const { return cid(estimatorIndex); }

esm_OutStream& vlf_TwoPointPoseEstimator::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  const bool ascii = vcf_isAscii(outA);
  if (ascii) outA.write("graph 1 =              ");
  graph1E.write(outA);
  if (ascii) outA.write("\ngraph 2 =              ");
  graph2E.write(outA);
  if (ascii) outA.put('\n');
  vcf_writeField(outA, "id 1 =                 ", id1E);
  vcf_writeField(outA, "id 2 =                 ", id2E);
  writeBool(outA, "spheric z correction = ", sphericZCorrectionE);
  return outA;
}

esm_InStream& vlf_TwoPointPoseEstimator::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vlf_TwoPointPoseEstimator>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    const bool ascii = vcf_isAscii(inA);
    if (ascii) inA.read("graph 1 =");
    graph1E.read(inA);
    if (ascii) inA.read("graph 2 =");
    graph2E.read(inA);
    vcf_readField(inA, "id 1 =", id1E);
    vcf_readField(inA, "id 2 =", id2E);
    vcf_readField(inA, "spheric z correction =", sphericZCorrectionE);
    return inA;
  });
}

void vlf_TwoPointPoseEstimator::process(const egp_SpatialGraph& graphA,
                                        ets_Float3DMat& outPoseMatA) const {
  // Graphs and ids are checked before the fits, and outPoseMatA is assigned in the last statement,
  // so an error thrown on the way leaves the caller's matrix as it was.
  const egp_SpatialGraph& model1 = modelGraph(graph1E, 1);
  const egp_SpatialGraph& model2 = modelGraph(graph2E, 2);
  const ets_Float3DVec p1 = modelPoint(model1, id1E, 1);
  const ets_Float3DVec p2 = modelPoint(model2, id2E, 2);
  const ets_Float3DAlt t1 = egp_rigidAlt(model1, graphA, egp_EVERY_NODE);
  const ets_Float3DAlt t2 = egp_rigidAlt(model2, graphA, egp_EVERY_NODE);
  ets_Float3DVec d = t2.map(p2) - t1.map(p1);
  if (sphericZCorrectionE) {
    // For a rotation times a uniform scale, the length of a row is the scale.
    const float l = std::sqrt(t1.mat(0, 0) * t1.mat(0, 0) + t1.mat(0, 1) * t1.mat(0, 1) +
                              t1.mat(0, 2) * t1.mat(0, 2));
    // The scale of the first fit is applied to a distance between points of two models, so both
    // models must share one coordinate frame. With points (0, 0, 0) and (3, 4, 10) at scale 2, dl
    // squared is 125 * 4 = 500.
    const float dl = static_cast<float>((p2 - p1).norm()) * l;
    // With x = 6 and y = 8 this gives sqrt(500 - 100) = 20. When x and y alone are longer than dl,
    // the difference is negative, and max yields depth 0 where the root would be NaN. The root is
    // not negative, so the corrected direction cannot point towards negative z.
    d.z = std::sqrt(std::max(0.0f, dl * dl - d.x * d.x - d.y * d.y));
  }
  d.normalize();
  outPoseMatA = ets_Float3DMat(d.z, 0, -d.x, 0, d.z, -d.y, d.x, d.y, d.z);
}

// ---------------------------------------------------------------- vlf_SelectiveGraphMerger

ebs_Object& vlf_SelectiveGraphMerger::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vlf_SelectiveGraphMerger>(objectA, cid(mergerIndex), true);
}

egp_GraphMerger& vlf_SelectiveGraphMerger::operator=(const egp_GraphMerger& mergerA) {
  return *this = ebs_convertible<vlf_SelectiveGraphMerger>(mergerA, cid(mergerIndex), true);
}

vlf_SelectiveGraphMerger& vlf_SelectiveGraphMerger::operator=(
    const vlf_SelectiveGraphMerger& mergerA) {
  if (&mergerA == this) return *this;
  idArr1E = mergerA.idArr1E;
  idArr2E = mergerA.idArr2E;
  matBalanceE = mergerA.matBalanceE;
  nodeBalanceE = mergerA.nodeBalanceE;
  return *this;
}

const ebs_ClassId& vlf_SelectiveGraphMerger::classId() const { return cid(mergerIndex); }

esm_OutStream& vlf_SelectiveGraphMerger::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vcf_writeField(outA, "id arr 1 =     ", idArr1E);
  vcf_writeField(outA, "id arr 2 =     ", idArr2E);
  vcf_writeField(outA, "mat balance =  ", matBalanceE);
  vcf_writeField(outA, "node balance = ", nodeBalanceE);
  return outA;
}

esm_InStream& vlf_SelectiveGraphMerger::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vlf_SelectiveGraphMerger>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    // A binary record has no labels and must hold all four fields. In the ascii form below each
    // label is tried once, in this order, so fields may be left out but not rearranged.
    if (!vcf_isAscii(inA)) {
      idArr1E.read(inA);
      idArr2E.read(inA);
      inA.read(matBalanceE);
      inA.read(nodeBalanceE);
      return inA;
    }
    if (inA.test("id arr 1 =")) idArr1E.read(inA);
    if (inA.test("id arr 2 =")) idArr2E.read(inA);
    if (inA.test("mat balance =")) inA.read(matBalanceE);
    if (inA.test("node balance =")) inA.read(nodeBalanceE);
    return inA;
  });
}

void vlf_SelectiveGraphMerger::merge(const egp_SpatialGraph& graph1A,
                                     const egp_SpatialGraph& graph2A, egp_SpatialGraph& outA) {
  // Either input may be the output graph.
  const egp_SpatialGraph graph1(graph1A);
  const egp_SpatialGraph graph2(graph2A);
  outA.free();
  outA.principalMat =
      graph1.principalMat * (1.0f - matBalanceE) + graph2.principalMat * matBalanceE;
  // Ids that are both listed and present. The lists alone would not do: an id listed for both but
  // found only in graph 2 must be copied as it is, not blended with a node that does not exist.
  ebs_IntArr taken1, taken2;
  for (int32 i = 0; i < graph1.nodeCount(); ++i) {
    if (contains(idArr1E, graph1.node(i).id)) taken1.append(graph1.node(i).id);
  }
  for (int32 i = 0; i < graph2.nodeCount(); ++i) {
    if (contains(idArr2E, graph2.node(i).id)) taken2.append(graph2.node(i).id);
  }
  auto append = [&](int32 idA, const ets_Float3DVec& posA) {
    egp_SpatialNode& node = dynamic_cast<egp_SpatialNode&>(outA.insertNode());
    node.id = idA;
    node.pos = posA;
  };
  for (int32 i = 0; i < graph1.nodeCount(); ++i) {
    const egp_SpatialNode& n = graph1.node(i);
    if (!contains(taken1, n.id)) continue;
    if (!contains(taken2, n.id)) {
      append(n.id, n.pos);
      continue;
    }
    ets_Float3DVec a = n.pos;
    a *= 1.0f - nodeBalanceE;
    // The index needs no check, because taken2 holds ids read from graph2 itself. At a balance of
    // 0.25, x values of 10 and 20 blend to 7.5 + 5 = 12.5.
    ets_Float3DVec b = graph2.node(graph2.nodeIndex(n.id)).pos;
    b *= nodeBalanceE;
    append(n.id, a + b);
  }
  // These nodes follow those of graph 1, so the output is not sorted by id; ids supplied by both
  // were blended above and are skipped.
  for (int32 i = 0; i < graph2.nodeCount(); ++i) {
    const egp_SpatialNode& m = graph2.node(i);
    if (contains(taken2, m.id) && !contains(taken1, m.id)) append(m.id, m.pos);
  }
}
