/*
 * Adds positions to the raw graph and its nodes: copying, comparing, sub-graphs, a bounding box,
 * and saving and loading. Work on ids, group bits, tags and edges goes to the raw base classes
 * first, and the spatial part follows. Writing produces one binary and one text layout; reading
 * picks among four by version and stream type, and the two old layouts share their node and edge
 * loops with the current binary one. The free functions at the end act on all nodes by index,
 * whatever their groups.
 */
#include "vision/egp/egp_spatial_graph.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "vision/egp/egp_library.h"

namespace {

// Positions in egp_classIdArr, reached through cid(). They must agree with the order in which that
// table is filled, because the class checks and the version header depend on them.
constexpr int32 rawGraphIndex = 12;
constexpr int32 rawNodeIndex = 13;
constexpr int32 spatialGraphIndex = 14;
constexpr int32 spatialNodeIndex = 15;
constexpr int32 currentVersion = 101;
constexpr float tolerance = 0.0001f;
const char* readSignature = "egp_SpatialGraph::read( esm_InStream& inA )";

// The least bytes of a node record (binary: id, bf, position, trailing
// byte; text: far more) and of an edge record.
constexpr int64 minNodeBytes = 21;
constexpr int64 minEdgeBytes = 8;

const ebs_ClassId& cid(int32 indexA) { return egp_classIdArr[indexA]; }

bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }

// An index read from the 1.00 text form must count up from 0.
void checkSequence(const char* whatA, int32 readA, int32 expectedA) {
  if (readA != expectedA) {
    throw ert_Error("%s: wrong %s index '%i' read; '%i' expected", readSignature, whatA, readA,
                    expectedA);
  }
}

}  // namespace

bool egp_nearlyEqual(float aA, float bA, float toleranceA) {
  return std::fabs(aA - bA) <= toleranceA * std::max(std::fabs(aA), std::fabs(bA));
}

// ---------------------------------------------------------------- egp_SpatialNode

egp_SpatialNode& egp_SpatialNode::operator=(const egp_SpatialNode& nodeA) {
  egp_RawNode::operator=(nodeA);
  pos = nodeA.pos;
  return *this;
}

// Dispatches on the run-time class. Only a spatial node brings a position along; for other objects
// the raw assignment decides, and pos keeps its value.
ebs_Object& egp_SpatialNode::operator=(const ebs_Object& objectA) {
  if (objectA.isKindOf(cid(spatialNodeIndex))) {
    return *this = dynamic_cast<const egp_SpatialNode&>(objectA);
  }
  return egp_RawNode::operator=(objectA);
}

bool egp_SpatialNode::operator==(const ebs_Object& objectA) const {
  if (objectA.isKindOf(cid(spatialNodeIndex))) {
    return contentEqual(dynamic_cast<const egp_SpatialNode&>(objectA));
  }
  // Against a plain raw node only the raw part is compared, so the position has no say in the
  // result.
  return objectA.isKindOf(cid(rawNodeIndex)) && egp_RawNode::operator==(objectA);
}

bool egp_SpatialNode::contentEqual(const egp_SpatialNode& nodeA) const {
  return egp_RawNode::contentEqual(nodeA) && egp_nearlyEqual(pos.x, nodeA.pos.x, tolerance) &&
         egp_nearlyEqual(pos.y, nodeA.pos.y, tolerance) &&
         egp_nearlyEqual(pos.z, nodeA.pos.z, tolerance);
}

const ebs_ClassId& egp_SpatialNode::classId() const { return cid(spatialNodeIndex); }

esm_OutStream& egp_SpatialNode::write(esm_OutStream& outA) const {
  egp_RawNode::write(outA);
  if (!isAscii(outA)) {
    outA.write(pos.x);
    outA.write(pos.y);
    outA.write(pos.z);
    // Closing format byte of the binary record; read() refuses a record in which it is not 0.
    return outA.write(static_cast<uint8>(0));
  }
  outA.write("position ");
  pos.write(outA);
  outA.put('\n');
  return outA;
}

esm_InStream& egp_SpatialNode::read(esm_InStream& inA) {
  // The fields are filled in place and the format byte is checked last, so the wrapper is needed
  // to undo a half-read node when that check throws.
  return ebs_readKeepingOnFailure<egp_SpatialNode>(*this, [&]() -> esm_InStream& {
    readRawPart(inA);
    if (!isAscii(inA)) {
      inA.read(pos.x);
      inA.read(pos.y);
      inA.read(pos.z);
      uint8 format = 0;
      inA.read(format);
      if (format != 0) {
        throw ert_Error("egp_SpatialNode::read( esm_InStream&, esm_IOType ): old file format");
      }
      return inA;
    }
    inA.read("position");
    inA.read("(");
    inA.read(pos.x);
    inA.read(",");
    inA.read(pos.y);
    // The third coordinate is optional in text: "(1, 2)" gives z = 0, while "(1, 2, 3)" gives z =
    // 3. Clearing z first keeps an earlier value from surviving the short form.
    pos.z = 0;
    if (inA.test(",")) inA.read(pos.z);
    inA.read(")");
    return inA;
  });
}

// ---------------------------------------------------------------- egp_SpatialGraph

egp_SpatialGraph::egp_SpatialGraph() { principalMat.setIdentity(); }

egp_SpatialGraph::egp_SpatialGraph(const egp_SpatialGraph& graphA)
    : ert_RefCounter(), egp_RawGraph() {
  principalMat.setIdentity();
  *this = graphA;
}

egp_SpatialGraph::egp_SpatialGraph(const egp_Graph& graphA) {
  // The cast selects the assignment that looks at the run-time class, so a spatial graph passed as
  // an egp_Graph still hands over its positions, tag and matrix. From a graph of another class the
  // identity set here stays.
  principalMat.setIdentity();
  *this = static_cast<const ebs_Object&>(graphA);
}

egp_SpatialGraph& egp_SpatialGraph::operator=(const egp_SpatialGraph& graphA) {
  if (&graphA == this) return *this;
  egp_RawGraph::operator=(graphA);
  spatialTag = graphA.spatialTag;
  principalMat = graphA.principalMat;
  // Must follow the raw assignment, which gives this graph as many nodes as graphA; the loop
  // indexes both graphs by the same i.
  for (int32 i = 0; i < nodeCount(); ++i) node(i).pos = graphA.node(i).pos;
  return *this;
}

ebs_Object& egp_SpatialGraph::operator=(const ebs_Object& objectA) {
  if (objectA.isKindOf(cid(spatialGraphIndex))) {
    return *this = dynamic_cast<const egp_SpatialGraph&>(objectA);
  }
  return egp_RawGraph::operator=(objectA);
}

bool egp_SpatialGraph::operator==(const ebs_Object& objectA) const {
  if (objectA.isKindOf(cid(spatialGraphIndex))) {
    return contentEqual(dynamic_cast<const egp_SpatialGraph&>(objectA));
  }
  return objectA.isKindOf(cid(rawGraphIndex)) && egp_RawGraph::operator==(objectA);
}

bool egp_SpatialGraph::contentEqual(const egp_SpatialGraph& graphA) const {
  if (!egp_RawGraph::contentEqual(graphA)) return false;
  if (!(spatialTag == graphA.spatialTag.cStr()) || !(principalMat == graphA.principalMat)) {
    return false;
  }
  // Runs to this graph's own node count, so it relies on the raw comparison above to have refused
  // a graph of another size.
  for (int32 i = 0; i < nodeCount(); ++i) {
    if (!node(i).contentEqual(graphA.node(i))) return false;
  }
  return true;
}

const ebs_ClassId& egp_SpatialGraph::classId() const { return cid(spatialGraphIndex); }

const ebs_ClassId& egp_SpatialGraph::nodeClassId() const { return cid(spatialNodeIndex); }

// Leaves principalMat alone; a caller that wants a fresh matrix has to set it, as
// readCurrentText() does by reading one.
void egp_SpatialGraph::free() {
  egp_RawGraph::free();
  spatialTag = "";
}

// The cast is unchecked, so every node held here must be an egp_SpatialNode, the class named by
// nodeClassId(). The method is const but returns a modifiable node: a const graph does not protect
// its nodes.
egp_SpatialNode& egp_SpatialGraph::node(int32 iA) const {
  return static_cast<egp_SpatialNode&>(*nodeArr()[iA]);
}

egp_SpatialGraph& egp_SpatialGraph::subGraph(const egp_SpatialGraph& graphA,
                                             const ebs_IntArr& refArrA, egp_NodeRefType nodeRefA,
                                             ebs_IntArr* indexArrPtrA) {
  // Building the result in place would overwrite the nodes still to be picked from, so a graph
  // that is its own source is copied first.
  if (&graphA == this) {
    const egp_SpatialGraph source(graphA);
    return subGraph(source, refArrA, nodeRefA, indexArrPtrA);
  }
  if (nodeRefA != egp_NODE_INDEX && nodeRefA != egp_NODE_ID) {
    egp_RawGraph::subGraph(graphA, refArrA, nodeRefA, nullptr);
    return *this;
  }
  // Collected even when the caller passes no array, because the positions need it: with indices
  // {2, 0}, new node 0 takes the position of source node 2 and new node 1 that of source node 0.
  ebs_IntArr indices;
  egp_RawGraph::subGraph(graphA, refArrA, nodeRefA, &indices);
  for (int32 i = 0; i < indices.size(); ++i) node(i).pos = graphA.node(indices[i]).pos;
  if (indexArrPtrA != nullptr) *indexArrPtrA = indices;
  return *this;
}

void egp_SpatialGraph::setPositionsXY(const ets_Float2DVecArr& posArrA) {
  // Checked before anything is written, so a short array changes no node. Surplus positions are
  // ignored, and z becomes 0 for every node.
  if (posArrA.size() < nodeCount()) {
    throw ert_RangeError(
        "void egp_SpatialGraph::setPositionsXY( const ets_Float2DVecArr& posArrA ): %i positions "
        "for %i nodes",
        posArrA.size(), nodeCount());
  }
  for (int32 i = 0; i < nodeCount(); ++i)
    node(i).pos = ets_Float3DVec(posArrA[i].x, posArrA[i].y, 0);
}

ets_FloatRect egp_SpatialGraph::boundingBox(ebs_BitField groupBFA) const {
  bool any = false;
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  for (int32 i = 0; i < nodeCount(); ++i) {
    const egp_SpatialNode& n = node(i);
    if (!n.inGroup(groupBFA)) continue;
    // The first node in the group seeds all four sides. Starting from the zeros instead would
    // stretch the box to the origin: a lone node at (2, 4) must give (2, 4)-(2, 4). The zeros
    // remain only when no node is in the group.
    if (!any) {
      x1 = x2 = n.pos.x;
      y1 = y2 = n.pos.y;
      any = true;
      continue;
    }
    x1 = std::min(x1, n.pos.x);
    y1 = std::min(y1, n.pos.y);
    x2 = std::max(x2, n.pos.x);
    y2 = std::max(y2, n.pos.y);
  }
  return ets_FloatRect(x1, y1, x2, y2);
}

esm_OutStream& egp_SpatialGraph::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), currentVersion, true);
  egp_EdgePtrArr& edges = edgeArr();
  // Binary puts a count before the nodes and before the edges. The text form below has no counts:
  // it closes each list with an end word and leaves out an empty list entirely, and
  // readCurrentText() depends on both.
  if (!isAscii(outA)) {
    rawTag.write(outA);
    spatialTag.write(outA);
    principalMat.write(outA);
    outA.write(nodeCount());
    for (int32 i = 0; i < nodeCount(); ++i) node(i).write(outA);
    outA.write(edges.size());
    for (int32 i = 0; i < edges.size(); ++i) edges[i]->write(outA);
    return outA;
  }
  outA.write("raw tag = ");
  rawTag.write(outA);
  outA.write(" spatial tag = ");
  spatialTag.write(outA);
  outA.put('\n');
  outA.write("principal mat = ");
  principalMat.write(outA);
  outA.put('\n');
  if (nodeCount() > 0) {
    outA.write("nodes: \n");
    for (int32 i = 0; i < nodeCount(); ++i) {
      const egp_SpatialNode& n = node(i);
      outA.write("  id = ");
      outA.write(ebs_format("%4i", n.id).cStr());
      outA.write(" bf = ");
      n.bf.write(outA);
      outA.write(" pos = ");
      n.pos.write(outA);
      outA.put('\n');
    }
    outA.write("end_of_nodes\n");
  }
  if (edges.size() > 0) {
    outA.write("edges: \n");
    for (int32 i = 0; i < edges.size(); ++i) {
      outA.write("  ");
      edges[i]->write(outA);
      outA.put('\n');
    }
    outA.write("end_of_edges\n");
  }
  return outA;
}

esm_InStream& egp_SpatialGraph::read(esm_InStream& inA) {
  // A refused record leaves the graph as it was.
  ebs_readKeepingOnFailure<egp_SpatialGraph>(*this, [&] {
    ebs_Object::read(inA);
    const int32 version = ebs_version(inA, classId(), currentVersion, true);
    if (version >= currentVersion) {
      if (isAscii(inA)) {
        readCurrentText(inA);
      } else {
        readCurrentBinary(inA);
      }
    } else if (isAscii(inA)) {
      readOldText(inA);
    } else {
      readOldBinary(inA);
    }
  });
  return inA;
}

void egp_SpatialGraph::readCurrentText(esm_InStream& inA) {
  // Nodes and edges are appended one by one in this layout, so the old ones must go first. The
  // counted layouts resize instead.
  free();
  inA.read("raw tag =");
  rawTag.read(inA);
  inA.read("spatial tag =");
  spatialTag.read(inA);
  inA.read("principal mat =");
  principalMat.read(inA);
  if (inA.test("nodes:")) {
    while (!inA.test("end_of_nodes")) {
      egp_SpatialNode read;
      inA.read("id = ");
      inA.read(read.id);
      inA.read("bf = ");
      read.bf.read(inA);
      inA.read("pos = ");
      read.pos.read(inA);
      egp_SpatialNode& n = static_cast<egp_SpatialNode&>(insertNode());
      n.id = read.id;
      n.pos = read.pos;
      // The all-nodes bit is added whatever the text says, so a loaded node always belongs to that
      // group.
      n.bf.bitsE = read.bf.bitsE | egp_allNodesBit;
    }
  }
  if (inA.test("edges:")) {
    while (!inA.test("end_of_edges")) {
      egp_Edge edge;
      edge.read(inA);
      // Both ends are checked before connect() uses them. In a graph of 3 nodes, indices 0 to 2
      // pass, while -1 and 3 throw. This works because the nodes come before the edges in the
      // text.
      for (int32 index : {edge.index1, edge.index2}) {
        if (index < 0 || index >= nodeCount()) {
          throw ert_Error("%s: an edge names node index '%i' of a graph of %i nodes", readSignature,
                          index, nodeCount());
        }
      }
      connect(edge.index1, edge.index2);
    }
  }
  relinkEdges();
}

void egp_SpatialGraph::readNodeRecords(esm_InStream& inA) {
  const int32 n = ebs_readCount(inA, isAscii(inA) ? 8 : minNodeBytes, readSignature);
  // The nodes must exist before the loop, since each record is read into node(i) in place.
  setNodeCount(n);
  for (int32 i = 0; i < n; ++i) {
    if (isAscii(inA)) {
      inA.read("node index");
      int32 k = 0;
      inA.read(k);
      // Old text numbers its records from 0: if the second record says 3, this throws with 3 read
      // and 1 expected.
      checkSequence("node", k, i);
      inA.read(":");
    }
    node(i).read(inA);
  }
}

void egp_SpatialGraph::readEdgeRecords(esm_InStream& inA) {
  const int32 m = ebs_readCount(inA, minEdgeBytes, readSignature);
  setEdgeCount(m);
  for (int32 i = 0; i < m; ++i) {
    if (isAscii(inA)) {
      inA.read("edge index");
      int32 k = 0;
      inA.read(k);
      checkSequence("edge", k, i);
      inA.read(":");
    }
    edgeListE[i]->read(inA);
  }
  // The indices come straight from the stream, so they are checked before the edges are relinked.
  // The nodes must already have been read by then.
  checkEdges(readSignature);
  relinkEdges();
}

void egp_SpatialGraph::readCurrentBinary(esm_InStream& inA) {
  rawTag.read(inA);
  spatialTag.read(inA);
  principalMat.read(inA);
  readNodeRecords(inA);
  readEdgeRecords(inA);
}

void egp_SpatialGraph::readOldText(esm_InStream& inA) {
  // The raw tag comes first, then the spatial tag; comparing addresses picks the label that
  // belongs to each.
  for (ebs_String* tag : {&rawTag, &spatialTag}) {
    inA.read(tag == &rawTag ? "raw tag =" : "spatial tag =");
    egp_readLineTag(inA, *tag);
  }
  inA.read("principal matrix =");
  principalMat.read(inA);
  inA.read("number of nodes =");
  readNodeRecords(inA);
  inA.read("number of edges =");
  readEdgeRecords(inA);
}

// Differs from the current binary layout only in the tags, which are read as line tags.
void egp_SpatialGraph::readOldBinary(esm_InStream& inA) {
  egp_readLineTag(inA, rawTag);
  egp_readLineTag(inA, spatialTag);
  principalMat.read(inA);
  readNodeRecords(inA);
  readEdgeRecords(inA);
}

// Sets one bit and keeps the others, so membership of other groups survives.
void egp_selectEveryNode(egp_SpatialGraph& graphA) {
  for (int32 i = 0; i < graphA.nodeCount(); ++i) graphA.node(i).bf.bitsE |= egp_allNodesBit;
}

ets_Float3DVec egp_centerOfEveryNode(const egp_SpatialGraph& graphA) {
  const int32 n = graphA.nodeCount();
  ets_Float3DVec sum;
  if (n == 0) return sum;
  for (int32 i = 0; i < n; ++i) sum += graphA.node(i).pos;
  // The factor is computed in double, then narrowed: for y values 0, 4 and 1 the sum 5 times 1/3
  // gives about 1.667. The early return above avoids dividing by zero.
  sum *= static_cast<float>(1.0 / n);
  return sum;
}

void egp_copyGroups(const egp_SpatialGraph& srcA, egp_SpatialGraph& graphA) {
  // Nodes are paired by index, not by id. With 5 source nodes and 3 targets only the first 3 are
  // copied; surplus targets keep their groups.
  const int32 n = std::min(srcA.nodeCount(), graphA.nodeCount());
  for (int32 i = 0; i < n; ++i) graphA.node(i).bf = srcA.node(i).bf;
}
