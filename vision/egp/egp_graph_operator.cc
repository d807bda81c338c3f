/*
 * Supplies the default behaviour of the merger, operator and spatial-map bases. Assignment through
 * ebs_Object checks the kind and then goes to the typed assignment, which copies nothing, and
 * equality tests the kind alone. The two operate forms call each other through virtual dispatch,
 * so overriding one is enough, and a flag in the object stops the loop when neither is overridden.
 * The general map form picks the spatial form by the graph's class.
 */
#include "vision/egp/egp_graph_operator.h"

#include "vision/egp/egp_library.h"

namespace {

// Positions in egp_classIdArr. They must match that table, or a class would report and store
// another one's id.
constexpr int32 spatialMapIndex = 18;
constexpr int32 graphMergerIndex = 22;
constexpr int32 graphOperatorIndex = 23;
constexpr int32 spatialGraphIndex = 14;

const ebs_ClassId& cid(int32 indexA) { return egp_classIdArr[indexA]; }

}  // namespace

// ---------------------------------------------------------------- egp_GraphMerger

ebs_Object& egp_GraphMerger::operator=(const ebs_Object& objectA) {
  // The converted reference selects the typed overload; passing objectA itself would call this
  // function again.
  return *this = ebs_convertible<egp_GraphMerger>(objectA, cid(graphMergerIndex), true);
}

bool egp_GraphMerger::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(graphMergerIndex));
}

const ebs_ClassId& egp_GraphMerger::classId() const { return cid(graphMergerIndex); }

// A subclass with fields has to copy them in its own assignment.
egp_GraphMerger& egp_GraphMerger::operator=(const egp_GraphMerger&) { return *this; }

egp_SpatialGraph egp_GraphMerger::merge(const egp_SpatialGraph& graph1A,
                                        const egp_SpatialGraph& graph2A) {
  egp_SpatialGraph out;
  merge(graph1A, graph2A, out);
  return out;
}

// ---------------------------------------------------------------- egp_GraphOperator

ebs_Object& egp_GraphOperator::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<egp_GraphOperator>(objectA, cid(graphOperatorIndex), true);
}

bool egp_GraphOperator::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(graphOperatorIndex));
}

const ebs_ClassId& egp_GraphOperator::classId() const { return cid(graphOperatorIndex); }

egp_GraphOperator& egp_GraphOperator::operator=(const egp_GraphOperator&) { return *this; }

void egp_GraphOperator::operate(egp_SpatialGraph& graphA) {
  // A set flag means the other default has just called this one. The throw comes before the try
  // block, so the outer call clears the flag.
  if (inDefaultE) {
    throw ert_Error(
        "void egp_GraphOperator::operate( egp_SpatialGraph& graphA ):\n%s implements neither form "
        "of operate",
        classId().name);
  }
  inDefaultE = true;
  try {
    // The separate output keeps the input intact while the override reads it, and graphA stays
    // unchanged if the override throws.
    egp_SpatialGraph out;
    operate(graphA, out);
    graphA = out;
  } catch (...) {
    inDefaultE = false;
    throw;
  }
  inDefaultE = false;
}

void egp_GraphOperator::operate(const egp_SpatialGraph& inA, egp_SpatialGraph& outA) {
  if (inDefaultE) {
    throw ert_Error(
        "void egp_GraphOperator::operate( const egp_SpatialGraph& inA, egp_SpatialGraph& outA ):\n"
        "%s implements neither form of operate",
        classId().name);
  }
  inDefaultE = true;
  try {
    outA = inA;
    operate(outA);
  } catch (...) {
    // Without this reset one failed run would make each later default call fail as well.
    inDefaultE = false;
    throw;
  }
  inDefaultE = false;
}

// ---------------------------------------------------------------- egp_SpatialMap

ebs_Object& egp_SpatialMap::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<egp_SpatialMap>(objectA, cid(spatialMapIndex), true);
}

bool egp_SpatialMap::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(spatialMapIndex));
}

const ebs_ClassId& egp_SpatialMap::classId() const { return cid(spatialMapIndex); }

egp_SpatialMap& egp_SpatialMap::operator=(const egp_SpatialMap&) { return *this; }

void egp_SpatialMap::map(const egp_SpatialGraph&, egp_SpatialGraph&) const {
  throw ert_Error("%s:\nFunction is not implemented in %s",
                  "void egp_SpatialMap::map( const egp_SpatialGraph& inGraphA, egp_SpatialGraph& "
                  "outGraphA ) const",
                  classId().name);
}

void egp_SpatialMap::map(const egp_Graph& inGraphA, egp_SpatialGraph& outGraphA) const {
  if (inGraphA.isKindOf(cid(spatialGraphIndex))) {
    // The cast selects the spatial overload, and the kind test before it keeps the cast from
    // failing.
    map(dynamic_cast<const egp_SpatialGraph&>(inGraphA), outGraphA);
    return;
  }
  throw ert_Error(
      "%s:\nMapping %s -> %s not implemented in %s",
      "void egp_SpatialMap::map( const egp_Graph& inGraphA, egp_SpatialGraph& outGraphA ) const",
      inGraphA.classId().name, outGraphA.classId().name, classId().name);
}
