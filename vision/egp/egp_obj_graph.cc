/*
 * Implements a spatial graph whose nodes each carry an attached object, with assignment,
 * comparison and versioned records in text and binary. Positions, edges and the first two tags are
 * handled by the base classes, and the code here adds the objects, a third tag and two graph-wide
 * object references. Plain assignment and deep copy share one routine that differs in how it
 * treats the node objects. Reading first sizes the node and edge lists, then fills them, and
 * checks the edge indices before linking edges to nodes.
 */
#include "vision/egp/egp_obj_graph.h"

#include <initializer_list>
#include <utility>

#include "vision/egp/egp_library.h"

namespace {

// These four are positions in egp_classIdArr and equal the low part of the class number: 14 stands
// for 0x700E.
constexpr int32 objGraphIndex = 7;
constexpr int32 objNodeIndex = 8;
constexpr int32 spatialGraphIndex = 14;
constexpr int32 spatialNodeIndex = 15;
constexpr int32 recordVersion = 102;
const char* readSignature = "egp_ObjGraph::read( esm_InStream& inA )";

// The least bytes of a node record (binary: the spatial node and the
// reference) and of an edge record.
constexpr int64 minNodeBytes = 22;
// An edge record is two int32 indices.
constexpr int64 minEdgeBytes = 8;

const ebs_ClassId& cid(int32 indexA) { return egp_classIdArr[indexA]; }

bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }

// A new object of sourceA's class filled by its copy; empty for none.
ebs_ObjectRef deepCopy(const ebs_ObjectRef& sourceA) {
  ebs_ObjectRef result;
  if (sourceA.isEmpty()) return result;
  // The new object gets the run-time class of the source, so that its virtual copy is given an
  // object of its own kind.
  result.objectPtr.create(sourceA.objectPtr->classId());
  result.objectPtr->copy(*sourceA.objectPtr);
  return result;
}

// The qualified call bypasses virtual dispatch and writes just the spatial members. On an
// egp_ObjNode it therefore leaves obj alone.
void spatialPart(egp_SpatialNode& toA, const egp_SpatialNode& fromA) {
  toA.egp_SpatialNode::operator=(fromA);
}

// Text records number their nodes and edges from 0 without gaps. A record that goes 0, 1, 3 is
// refused at 3, where 2 is expected.
void checkIndex(const char* whatA, int32 readA, int32 expectedA) {
  if (readA != expectedA) {
    throw ert_Error("%s: wrong %s index '%i' read; '%i' expected", readSignature, whatA, readA,
                    expectedA);
  }
}

}  // namespace

// ---------------------------------------------------------------- egp_ObjNode

egp_ObjNode& egp_ObjNode::operator=(const egp_ObjNode& nodeA) {
  if (&nodeA == this) return *this;
  spatialPart(*this, nodeA);
  obj = nodeA.obj;
  return *this;
}

// The most derived class is tested first, since an object node is also a kind of spatial node and
// would otherwise lose its obj. Assigning a plain spatial node keeps the obj already here.
ebs_Object& egp_ObjNode::operator=(const ebs_Object& objectA) {
  if (objectA.isKindOf(cid(objNodeIndex))) return *this = dynamic_cast<const egp_ObjNode&>(objectA);
  if (objectA.isKindOf(cid(spatialNodeIndex))) {
    spatialPart(*this, dynamic_cast<const egp_SpatialNode&>(objectA));
    return *this;
  }
  return egp_RawNode::operator=(objectA);
}

bool egp_ObjNode::operator==(const ebs_Object& objectA) const {
  if (objectA.isKindOf(cid(objNodeIndex))) {
    const auto& other = dynamic_cast<const egp_ObjNode&>(objectA);
    return contentEqual(other) && obj == other.obj;
  }
  // Against a plain spatial node just the spatial part is compared. A raw node is never equal.
  if (objectA.isKindOf(cid(spatialNodeIndex))) return egp_SpatialNode::operator==(objectA);
  return false;
}

const ebs_ClassId& egp_ObjNode::classId() const { return cid(objNodeIndex); }

esm_OutStream& egp_ObjNode::write(esm_OutStream& outA) const {
  egp_SpatialNode::write(outA);
  return obj.write(outA);
}

esm_InStream& egp_ObjNode::read(esm_InStream& inA) {
  // The spatial part is already overwritten when obj is read, so a failure there needs the whole
  // node put back.
  return ebs_readKeepingOnFailure<egp_ObjNode>(*this, [&]() -> esm_InStream& {
    egp_SpatialNode::read(inA);
    obj.read(inA);
    return inA;
  });
}

// ---------------------------------------------------------------- egp_ObjGraph

egp_ObjGraph::egp_ObjGraph(const egp_ObjGraph& graphA) : ert_RefCounter(), egp_SpatialGraph() {
  assign(graphA, false);
}

// The cast is to a reference, so a node of another class throws std::bad_cast instead of giving
// null.
egp_ObjNode& egp_ObjGraph::objNode(int32 iA) const {
  return dynamic_cast<egp_ObjNode&>(*nodeArr()[iA]);
}

// Shared by the copy constructor, operator= and copy. With deepA each node object is duplicated by
// deepCopy, otherwise the reference is assigned as it is.
void egp_ObjGraph::assign(const egp_ObjGraph& graphA, bool deepA) {
  if (&graphA == this) return;
  objTag = graphA.objTag;
  // With equal topology the present nodes are kept and written in place. Equal topology does not
  // mean equal ids, so the nodes still have to be assigned one by one.
  if (equal(graphA, EqualTopology)) {
    rawTag = graphA.rawTag;
    principalMat = graphA.principalMat;
    spatialTag = graphA.spatialTag;
    for (int32 i = 0; i < nodeCount(); ++i) {
      const egp_ObjNode& from = graphA.objNode(i);
      egp_ObjNode& to = objNode(i);
      if (deepA) {
        spatialPart(to, from);
        to.obj = deepCopy(from.obj);
      } else {
        to = from;
      }
    }
  } else {
    // The base assignment sets up nodes and edges but knows nothing of obj, so the objects follow
    // in a second pass, once the node counts agree.
    egp_SpatialGraph::operator=(static_cast<const egp_SpatialGraph&>(graphA));
    for (int32 i = 0; i < nodeCount(); ++i) {
      const ebs_ObjectRef& from = graphA.objNode(i).obj;
      objNode(i).obj = deepA ? deepCopy(from) : from;
    }
  }
  // Both references are assigned plainly whatever deepA says.
  genericObjectRef = graphA.genericObjectRef;
  globalObjectRef = graphA.globalObjectRef;
}

// If the topology matches, each node receives the spatial values and keeps its attached object.
// Going through the base assignment in that case would not promise this.
void egp_ObjGraph::assignSpatial(const egp_SpatialGraph& graphA) {
  if (&graphA == this) return;
  if (!equal(graphA, EqualTopology)) {
    egp_SpatialGraph::operator=(graphA);
    return;
  }
  rawTag = graphA.rawTag;
  principalMat = graphA.principalMat;
  spatialTag = graphA.spatialTag;
  for (int32 i = 0; i < nodeCount(); ++i) spatialPart(node(i), graphA.node(i));
}

ebs_Object& egp_ObjGraph::operator=(const ebs_Object& objectA) {
  // An object graph is also a kind of spatial graph, so this test has to come before the next one.
  if (objectA.isKindOf(cid(objGraphIndex))) {
    assign(dynamic_cast<const egp_ObjGraph&>(objectA), false);
  } else if (objectA.isKindOf(cid(spatialGraphIndex))) {
    assignSpatial(dynamic_cast<const egp_SpatialGraph&>(objectA));
  } else {
    egp_RawGraph::operator=(objectA);
  }
  return *this;
}

// Stricter than operator=: a spatial or raw graph is refused here, because it has no node objects
// to duplicate.
ebs_Object& egp_ObjGraph::copy(const ebs_Object& objectA) {
  if (!objectA.isKindOf(cid(objGraphIndex))) {
    throw ert_Error(
        "ebs_Object& egp_ObjGraph::copy( const ebs_Object& objectA ): cannot convert class '%s&' "
        "into '%s&'",
        objectA.classId().name, classId().name);
  }
  assign(dynamic_cast<const egp_ObjGraph&>(objectA), true);
  return *this;
}

bool egp_ObjGraph::operator==(const ebs_Object& objectA) const {
  if (objectA.isKindOf(cid(objGraphIndex))) {
    return contentEqual(dynamic_cast<const egp_ObjGraph&>(objectA));
  }
  if (objectA.isKindOf(cid(spatialGraphIndex))) return egp_SpatialGraph::operator==(objectA);
  return false;
}

bool egp_ObjGraph::contentEqual(const egp_ObjGraph& graphA) const {
  // Must come first: the loop below indexes graphA with this graph's node count, which is valid
  // once the base parts are known to be equal.
  if (!egp_SpatialGraph::contentEqual(graphA)) return false;
  if (!(objTag == graphA.objTag.cStr())) return false;
  for (int32 i = 0; i < nodeCount(); ++i) {
    if (!(objNode(i) == graphA.objNode(i))) return false;
  }
  return true;
}

const ebs_ClassId& egp_ObjGraph::classId() const { return cid(objGraphIndex); }

// Tells the base class which nodes to build. objNode and both insert methods cast to egp_ObjNode
// and rely on it.
const ebs_ClassId& egp_ObjGraph::nodeClassId() const { return cid(objNodeIndex); }

void egp_ObjGraph::collectivate() {
  for (int32 i = 0; i < nodeCount(); ++i) {
    ebs_ObjectRef& obj = objNode(i).obj;
    if (!obj.isEmpty()) obj.objectPtr->collectivate();
  }
}

void egp_ObjGraph::free() {
  egp_SpatialGraph::free();
  objTag = "";
}

void egp_ObjGraph::paint(const egr_Graphics&, int32, int32, int32, int32) const {
  throw ert_NotImplementedError(
      "egp_ObjGraph::paint( const egr_Graphics&, int32, int32, int32, int32 ): not implemented");
}

egp_RawNode& egp_ObjGraph::insertNodeAt(int32 indexA) {
  egp_RawNode& node = egp_RawGraph::insertNodeAt(indexA);
  // Each new node gets its own duplicate of the generic object, so changing it on one node does
  // not affect another. If there is no generic object, obj stays empty.
  dynamic_cast<egp_ObjNode&>(node).obj = deepCopy(genericObjectRef);
  return node;
}

egp_RawNode& egp_ObjGraph::insertNode() {
  egp_RawNode& node = egp_RawGraph::insertNode();
  dynamic_cast<egp_ObjNode&>(node).obj = deepCopy(genericObjectRef);
  return node;
}

// The order of the parts has to match readText and readBinary, and a part added at the end needs a
// higher recordVersion.
esm_OutStream& egp_ObjGraph::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_Version(recordVersion).write(outA);
  egp_EdgePtrArr& edges = edgeArr();
  if (!isAscii(outA)) {
    for (const ebs_String* tag : {&rawTag, &spatialTag, &objTag}) {
      tag->writeText(outA);
      // In binary too a tag is ended by byte 10, because readBinary uses the same line reader as
      // the text form. A tag must therefore not contain a line break.
      outA.put(10);
    }
    principalMat.write(outA);
    outA.write(nodeCount());
    for (int32 i = 0; i < nodeCount(); ++i) objNode(i).write(outA);
    outA.write(edges.size());
    for (int32 i = 0; i < edges.size(); ++i) edges[i]->write(outA);
    genericObjectRef.write(outA);
    return globalObjectRef.write(outA);
  }
  const std::pair<const char*, const ebs_String*> tags[] = {
      {"raw tag = ", &rawTag}, {"spatial tag = ", &spatialTag}, {"obj tag = ", &objTag}};
  for (const auto& tag : tags) {
    outA.write(tag.first);
    tag.second->writeText(outA);
    outA.put('\n');
  }
  outA.write("principal matrix = ");
  principalMat.write(outA);
  outA.put('\n');
  outA.write("number of nodes = ");
  outA.write(nodeCount());
  outA.put('\n');
  for (int32 i = 0; i < nodeCount(); ++i) {
    // The leading line break leaves an empty line before each node, as the line before it is
    // already ended.
    outA.write("\nnode index ");
    outA.write(i);
    outA.write(": ");
    objNode(i).write(outA);
    outA.put('\n');
  }
  outA.write("number of edges = ");
  outA.write(edges.size());
  outA.put('\n');
  for (int32 i = 0; i < edges.size(); ++i) {
    outA.write("edge index ");
    outA.write(i);
    outA.write(": ");
    edges[i]->write(outA);
    outA.put('\n');
  }
  outA.write("generic object ref = ");
  genericObjectRef.write(outA);
  outA.put('\n');
  outA.write("global object ref = ");
  globalObjectRef.write(outA);
  outA.put('\n');
  return outA;
}

esm_InStream& egp_ObjGraph::read(esm_InStream& inA) {
  // A refused record leaves the graph as it was.
  ebs_readKeepingOnFailure<egp_ObjGraph>(*this, [&] {
    ebs_Object::read(inA);
    ebs_Version stored;
    stored.read(inA);
    // Refuses a record with a version above 102 before any of its content is interpreted.
    ebs_Version(recordVersion).checkNewer(stored, classId());
    if (inA.ioTypeE == esm_IO_ASCII) {
      readText(inA, stored.versionE);
    } else {
      readBinary(inA, stored.versionE);
    }
  });
  return inA;
}

void egp_ObjGraph::readText(esm_InStream& inA, int32 versionA) {
  inA.read("raw tag =");
  egp_readLineTag(inA, rawTag);
  inA.read("spatial tag =");
  egp_readLineTag(inA, spatialTag);
  inA.read("obj tag =");
  egp_readLineTag(inA, objTag);
  inA.read("principal matrix =");
  principalMat.read(inA);
  inA.read("number of nodes =");
  const int32 n = ebs_readCount(inA, 8, readSignature);
  // Creates the nodes that the loop then reads into. A text node is counted with at least 8 bytes,
  // a binary one with 22.
  setNodeCount(n);
  for (int32 i = 0; i < n; ++i) {
    inA.read("node index");
    int32 k = 0;
    inA.read(k);
    checkIndex("node", k, i);
    inA.read(":");
    objNode(i).read(inA);
  }
  inA.read("number of edges =");
  const int32 m = ebs_readCount(inA, minEdgeBytes, readSignature);
  setEdgeCount(m);
  for (int32 i = 0; i < m; ++i) {
    inA.read("edge index");
    int32 k = 0;
    inA.read(k);
    checkIndex("edge", k, i);
    inA.read(":");
    edgeListE[i]->read(inA);
  }
  // Has to precede relinkEdges, which finds the nodes by these indices. An index out of range must
  // be refused before it is used.
  checkEdges(readSignature);
  relinkEdges();
  // The record grew at its end: version 100 stops after the edges, 101 adds the generic reference
  // and 102 the global one as well.
  if (versionA > 100) {
    inA.read("generic object ref =");
    genericObjectRef.read(inA);
  }
  if (versionA >= 102) {
    inA.read("global object ref =");
    globalObjectRef.read(inA);
  }
}

// Takes the parts in the same order as readText, but without labels or running numbers, so a
// mismatch with the writer would shift everything after it.
void egp_ObjGraph::readBinary(esm_InStream& inA, int32 versionA) {
  egp_readLineTag(inA, rawTag);
  egp_readLineTag(inA, spatialTag);
  egp_readLineTag(inA, objTag);
  principalMat.read(inA);
  const int32 n = ebs_readCount(inA, minNodeBytes, readSignature);
  setNodeCount(n);
  for (int32 i = 0; i < n; ++i) objNode(i).read(inA);
  const int32 m = ebs_readCount(inA, minEdgeBytes, readSignature);
  setEdgeCount(m);
  for (int32 i = 0; i < m; ++i) edgeListE[i]->read(inA);
  checkEdges(readSignature);
  relinkEdges();
  if (versionA > 100) genericObjectRef.read(inA);
  if (versionA >= 102) globalObjectRef.read(inA);
}
