/*
 * Implements the raw graph, which keeps its nodes and edges in two lists and mirrors them in
 * arrays for indexed access. The arrays are rebuilt on demand by nodeArr() and edgeArr(), so code
 * that changes a list has to invalidate the matching array. An edge holds two node indices, which
 * are what gets stored and copied, and two pointers derived from them by appendEdge() or
 * relinkEdges(). Nodes are created through the virtual nodeClassId(), so a derived graph fills the
 * same lists with its own node class. Records have a labelled ASCII form and a compact binary one,
 * and both are read so that a failure restores the previous state.
 */
#include "vision/egp/egp_raw_graph.h"

#include <cstring>
#include <initializer_list>

#include "vision/egp/egp_library.h"
#include "vision/ert/ert_warning.h"

namespace {

// These are positions in egp_classIdArr, so they have to change together with the order of that
// array.
constexpr int32 edgeIndex = 3;
constexpr int32 graphIndex = 4;
constexpr int32 rawGraphIndex = 12;
constexpr int32 rawNodeIndex = 13;
// Versions are stored as hundredths, so 100 is written for version 1.00.
constexpr int32 rawGraphVersion = 100;

const ebs_ClassId& cid(int32 indexA) { return egp_classIdArr[indexA]; }

bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }

// The least bytes a node or edge record takes, in either form, so that a
// count read from a record is refused before it allocates when the data
// left cannot hold that many.
constexpr int64 minNodeBytes = 8;
// A binary edge is exactly two 32-bit indices, 8 bytes, so a count of 100 needs at least 800 more
// bytes. The ASCII form is longer through its "connection " label alone.
constexpr int64 minEdgeBytes = 8;

}  // namespace

// Blanks are skipped only in ASCII, where they separate the label from the tag; in binary they
// belong to the tag. The line end is not skipped, so an empty tag does not swallow the next line.
void egp_readLineTag(esm_InStream& inA, ebs_String& tagA) {
  if (isAscii(inA)) {
    while (!inA.eof() && (inA.peek() == ' ' || inA.peek() == '\t')) inA.get();
  }
  tagA.readLine(inA);
}

// ---------------------------------------------------------------- egp_RawNode

egp_RawNode& egp_RawNode::operator=(const egp_RawNode& nodeA) {
  id = nodeA.id;
  bf = nodeA.bf;
  return *this;
}

// The converted reference has the static type egp_RawNode, which selects the overload above and
// not this one again. A node of a derived class gives only its id and bit field.
ebs_Object& egp_RawNode::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<egp_RawNode>(objectA, cid(rawNodeIndex), true);
}

// The kind check comes first because the reference cast would throw on another class. A derived
// node on the right is accepted and only its raw part is compared.
bool egp_RawNode::operator==(const ebs_Object& objectA) const {
  if (!objectA.isKindOf(cid(rawNodeIndex))) return false;
  return contentEqual(dynamic_cast<const egp_RawNode&>(objectA));
}

const ebs_ClassId& egp_RawNode::classId() const { return cid(rawNodeIndex); }

esm_OutStream& egp_RawNode::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  if (!isAscii(outA)) {
    outA.write(id);
    return outA.write(bf.bitsE);
  }
  outA.write("id = ");
  outA.write(id);
  outA.put('\n');
  outA.write("group bit field = ");
  bf.write(outA);
  outA.put('\n');
  return outA;
}

// The class id in front of the fields is optional. ebs_Object::read takes it only when the next id
// is of the raw node's kind; otherwise reading goes straight on to the fields, once
// ebs_refuseCutClassId has let the input pass.
void egp_RawNode::readRawPart(esm_InStream& inA) {
  ebs_ClassId next;
  if (next.tryRead(inA).isKindOf(cid(rawNodeIndex))) {
    ebs_Object::read(inA);
  } else {
    ebs_refuseCutClassId(inA);
  }
  if (isAscii(inA)) {
    inA.read("id = ");
    inA.read(id);
    inA.read("group bit field =");
    // The phrase "no groups" stands in place of a bit field and means that no bit is set.
    if (inA.test("no groups")) {
      bf.bitsE = 0;
    } else {
      bf.read(inA);
    }
  } else {
    inA.read(id);
    inA.read(bf.bitsE);
  }
  // Every node that is read belongs to the group of all nodes, whatever was stored. Even "no
  // groups" ends with this one bit set.
  bf.bitsE |= egp_allNodesBit;
}

// The fields are changed one after another, so the wrapper is what keeps a half-read node from
// remaining after an error.
esm_InStream& egp_RawNode::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<egp_RawNode>(*this, [&]() -> esm_InStream& {
    readRawPart(inA);
    return inA;
  });
}

// The class is checked twice: first by its id, before anything is created, then by the real type
// of the new object. This pointer is changed only after both checks, so an error leaves it as it
// was.
egp_NodePtr& egp_NodePtr::create(const ebs_ClassId& classIdA) {
  if (!classIdA.isKindOf(cid(rawNodeIndex))) {
    throw ert_Error(
        "egp_NodePtr::create( const ebs_ClassId& classIdA ): request to create a class '%s' that "
        "is not derived from egp_RawNode",
        classIdA.name);
  }
  ebs_Object* object = classIdA.create();
  egp_RawNode* node = dynamic_cast<egp_RawNode*>(object);
  if (node == nullptr) {
    // No counted pointer owns the object yet, so it has to be deleted here before the throw.
    delete object;
    throw ert_Error(
        "egp_NodePtr::create( const ebs_ClassId& classIdA ): request to create a class '%s' that "
        "is not derived from egp_RawNode",
        classIdA.name);
  }
  // The reference held since creation is given up, so that the node lives exactly as long as the
  // counted pointers to it.
  node->unref();
  *this = node;
  return *this;
}

// ---------------------------------------------------------------- egp_Edge

egp_Edge& egp_Edge::operator=(const egp_Edge& edgeA) {
  index1 = edgeA.index1;
  index2 = edgeA.index2;
  node1.release();
  node2.release();
  return *this;
}

const ebs_ClassId& egp_Edge::classId() const { return cid(edgeIndex); }

esm_OutStream& egp_Edge::write(esm_OutStream& outA) const {
  if (!isAscii(outA)) {
    outA.write(index1);
    return outA.write(index2);
  }
  outA.write("connection ");
  outA.write(index1);
  outA.write(", ");
  return outA.write(index2);
}

// Reading fills the indices only. The graph checks and links them once all edges are there, since
// an edge alone cannot know how many nodes exist.
esm_InStream& egp_Edge::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<egp_Edge>(*this, [&]() -> esm_InStream& {
    if (isAscii(inA)) inA.read("connection ");
    inA.read(index1);
    if (isAscii(inA)) inA.read(",");
    return inA.read(index2);
  });
}

// A default pointer already owns a new edge, so appending to the edge list gives an entry that can
// be dereferenced at once.
egp_EdgePtr::egp_EdgePtr() {
  egp_Edge* edge = new egp_Edge;
  edge->unref();
  *this = edge;
}

ebs_String& operator<<(ebs_String& stringA, egp_EqualType equalTypeA) {
  if (equalTypeA != EqualTopology) {
    throw ert_Error(
        "ebs_String& operator<<( ebs_String& stringA, egp_EqualType equalTypeA ): undefined "
        "equality type");
  }
  stringA += "EqualTopology";
  return stringA;
}

// ---------------------------------------------------------------- egp_Graph

ebs_Object& egp_Graph::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<egp_Graph>(objectA, cid(graphIndex), false);
}

egp_Graph& egp_Graph::operator=(const egp_Graph& graphA) {
  attachment = graphA.attachment;
  return *this;
}

const ebs_ClassId& egp_Graph::classId() const { return cid(graphIndex); }

// The base class has no contents it could release, so a graph class has to override this before
// free() can be called on it.
void egp_Graph::free() { throw ert_NotImplementedError("void egp_Graph::free(): not implemented"); }

void egp_Graph::paint(const egr_Graphics&, int32, int32) const {
  throw ert_Error("egp_Graph::paint( const egr_Graphics&, int32, int32 ): '%s' cannot be displayed",
                  classId().name);
}

void egp_Graph::paint(const egr_Graphics&, int32, int32, int32, int32) const {
  throw ert_Error(
      "egp_Graph::paint( const egr_Graphics&, int32, int32, int32, int32 ): '%s' cannot be "
      "displayed",
      classId().name);
}

// ---------------------------------------------------------------- egp_RawGraph

ebs_Object& egp_RawGraph::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<egp_RawGraph>(objectA, cid(rawGraphIndex), true);
}

// The cast leads to the virtual assignment from ebs_Object, so a derived graph reached through
// this overload still uses its own rules.
egp_Graph& egp_RawGraph::operator=(const egp_Graph& graphA) {
  *this = static_cast<const ebs_Object&>(graphA);
  return *this;
}

egp_RawGraph& egp_RawGraph::operator=(const egp_RawGraph& graphA) {
  if (&graphA == this) return *this;
  // The attachment is not part of contentEqual, so it is taken over before the early return below.
  egp_Graph::operator=(graphA);
  // With equal contents the existing nodes and edges stay, and so do pointers held to them.
  if (contentEqual(graphA)) return *this;
  rawTag = graphA.rawTag;
  // This also clears the edges and creates nodes of this graph's own class. It has to come before
  // the edges are appended, because appendEdge looks up both end nodes.
  setNodeCount(graphA.nodeCount());
  egp_EdgePtrArr& edges = graphA.edgeArr();
  for (int32 i = 0; i < edges.size(); ++i) appendEdge(edges[i]->index1, edges[i]->index2);
  egp_NodePtrArr& from = graphA.nodeArr();
  egp_NodePtrArr& to = nodeArr();
  for (int32 i = 0; i < to.size(); ++i) *to[i] = *from[i];
  return *this;
}

bool egp_RawGraph::operator==(const ebs_Object& objectA) const {
  if (!objectA.isKindOf(cid(rawGraphIndex))) return false;
  return contentEqual(dynamic_cast<const egp_RawGraph&>(objectA));
}

const ebs_ClassId& egp_RawGraph::classId() const { return cid(rawGraphIndex); }

const ebs_ClassId& egp_RawGraph::nodeClassId() const { return cid(rawNodeIndex); }

void egp_RawGraph::free() {
  rawTag = "";
  nodeListE.clear();
  edgeListE.clear();
  invalidateNodeArr();
  invalidateEdgeArr();
}

// An empty array beside a filled list marks a stale mirror. The returned reference is to the
// shared array itself, so fetch it again after nodes have been added or removed.
egp_NodePtrArr& egp_RawGraph::nodeArr() const {
  if (nodeArrE.size() == 0 && nodeCount() > 0) updateNodeArr();
  return nodeArrE;
}

egp_EdgePtrArr& egp_RawGraph::edgeArr() const {
  if (edgeArrE.size() == 0 && edgeCount() > 0) updateEdgeArr();
  return edgeArrE;
}

// The cast gives const methods the list's non-const element access; the list itself is not
// changed. The array receives the pointers, so both hold the same nodes.
void egp_RawGraph::updateNodeArr() const {
  ert_TmplList<egp_NodePtr>& nodes = const_cast<ert_TmplList<egp_NodePtr>&>(nodeListE);
  nodeArrE.size(nodes.size());
  for (int32 i = 0; i < nodes.size(); ++i) nodeArrE[i] = nodes[i];
}

void egp_RawGraph::updateEdgeArr() const {
  ert_TmplList<egp_EdgePtr>& edges = const_cast<ert_TmplList<egp_EdgePtr>&>(edgeListE);
  edgeArrE.size(edges.size());
  for (int32 i = 0; i < edges.size(); ++i) edgeArrE[i] = edges[i];
}

// All existing nodes are replaced, not just the surplus, and the edges go too because their
// indices would refer to nodes that are gone. With nA of zero the graph ends up empty.
void egp_RawGraph::setNodeCount(int32 nA) {
  nodeListE.clear();
  invalidateNodeArr();
  edgeListE.clear();
  invalidateEdgeArr();
  for (int32 i = 0; i < nA; ++i) nodeListE.append().create(nodeClassId());
}

// An index equal to the node count is allowed and appends.
egp_RawNode& egp_RawGraph::insertNodeAt(int32 indexA) {
  if (indexA < 0 || indexA > nodeCount()) {
    throw ert_RangeError(
        "egp_RawNode& egp_RawGraph::insertNodeAt( int32 indexA ): indexA = '%i' is out of range "
        "[0,%i]",
        indexA, nodeCount());
  }
  egp_NodePtr node;
  node.create(nodeClassId());
  nodeListE.insert(indexA, node);
  // Indices at or behind the new node move up by one: inserting at 1 turns edge 0, 2 into 0, 3.
  // The node pointers need no update because they still lead to the same nodes, and the edge array
  // shares the edges changed here.
  for (int32 i = 0; i < edgeListE.size(); ++i) {
    egp_Edge& edge = *edgeListE[i];
    if (edge.index1 >= indexA) ++edge.index1;
    if (edge.index2 >= indexA) ++edge.index2;
  }
  invalidateNodeArr();
  return *node;
}

egp_RawNode& egp_RawGraph::insertNode() {
  invalidateNodeArr();
  egp_NodePtr& node = nodeListE.append();
  node.create(nodeClassId());
  return *node;
}

// The new edges are placeholders. Their indices have to be filled in and relinkEdges() called
// before their node pointers can be used.
void egp_RawGraph::setEdgeCount(int32 nA) {
  edgeListE.clear();
  invalidateEdgeArr();
  for (int32 i = 0; i < nA; ++i) edgeListE.append();
}

// The indices are not checked here, so callers must pass values within the current node count.
void egp_RawGraph::appendEdge(int32 aA, int32 bA) {
  egp_NodePtrArr& nodes = nodeArr();
  egp_Edge& edge = *edgeListE.append();
  edge.index1 = aA;
  edge.index2 = bA;
  edge.node1 = nodes[aA];
  edge.node2 = nodes[bA];
  invalidateEdgeArr();
}

// Edges have no direction here: after connect(0, 2), a call of connect(2, 0) adds nothing and
// returns the index of the existing edge. Equal indices are accepted and give an edge from a node
// to itself.
int32 egp_RawGraph::connect(int32 aA, int32 bA) {
  const int32 n = nodeCount();
  if (aA < 0 || aA >= n || bA < 0 || bA >= n) {
    throw ert_RangeError(
        "int32 egp_RawGraph::connect( int32 aA, int32 bA ): node index '%i' or '%i' is out of "
        "range [0,%i]",
        aA, bA, n - 1);
  }
  for (int32 i = 0; i < edgeListE.size(); ++i) {
    const egp_Edge& edge = *edgeListE[i];
    if ((edge.index1 == aA && edge.index2 == bA) || (edge.index1 == bA && edge.index2 == aA)) {
      return i;
    }
  }
  appendEdge(aA, bA);
  return edgeCount() - 1;
}

// The signature names the calling method in the error text, so a bad record is reported as a
// failure of read.
void egp_RawGraph::checkEdges(const char* signatureA) const {
  ert_TmplList<egp_EdgePtr>& edges = const_cast<ert_TmplList<egp_EdgePtr>&>(edgeListE);
  const int32 n = nodeCount();
  for (int32 i = 0; i < edges.size(); ++i) {
    const egp_Edge& edge = *edges[i];
    for (int32 index : {edge.index1, edge.index2}) {
      if (index < 0 || index >= n) {
        throw ert_Error("%s: edge %i names node index '%i' of a graph of %i nodes", signatureA, i,
                        index, n);
      }
    }
  }
}

// All edges are checked before the first is linked, so an index out of range throws before any
// pointer has changed.
void egp_RawGraph::relinkEdges() {
  checkEdges("void egp_RawGraph::relinkEdges()");
  egp_NodePtrArr& nodes = nodeArr();
  for (int32 i = 0; i < edgeListE.size(); ++i) {
    egp_Edge& edge = *edgeListE[i];
    edge.node1 = nodes[edge.index1];
    edge.node2 = nodes[edge.index2];
  }
}

// When several nodes share an id, the lowest index is returned; -1 means that no node has it.
int32 egp_RawGraph::nodeIndex(int32 idA) const {
  egp_NodePtrArr& nodes = nodeArr();
  for (int32 i = 0; i < nodes.size(); ++i) {
    if (nodes[i]->id == idA) return i;
  }
  return -1;
}

// The result is sized for the case that every node matches and cut to the real count afterwards.
// Indices come out in ascending order.
ebs_IntArr egp_RawGraph::groupIndexArr(ebs_BitField groupBFA) const {
  egp_NodePtrArr& nodes = nodeArr();
  ebs_IntArr result;
  result.size(nodes.size());
  int32 count = 0;
  for (int32 i = 0; i < nodes.size(); ++i) {
    if (nodes[i]->inGroup(groupBFA)) result[count++] = i;
  }
  result.size(count);
  return result;
}

// The index array is overwritten in place by the ids, so the ids follow the node order and are not
// sorted.
ebs_IntArr egp_RawGraph::idArr(ebs_BitField groupBFA) const {
  ebs_IntArr result = groupIndexArr(groupBFA);
  egp_NodePtrArr& nodes = nodeArr();
  for (int32 i = 0; i < result.size(); ++i) result[i] = nodes[result[i]]->id;
  return result;
}

// The ids are sorted once and each request is a binary search. For node ids 30, 10, 20 the sorted
// ids are 10, 20, 30 and the order is 1, 2, 0; a request for 30 finds position 2, whose order
// entry 0 leads to node 0. An id that is not found gives -1.
ebs_IntArr egp_RawGraph::indexArr(const ebs_IntArr& idArrA) const {
  const ebs_IntArr members = groupIndexArr(ebs_BitField(0xFFFFFFFFu));
  const ebs_IntArr ids = idArr(ebs_BitField(0xFFFFFFFFu));
  ebs_IntArr sortedIds;
  const ebs_IntArr order = sortedIds.sortIndexArr(ids, 0);
  ebs_IntArr result;
  result.size(idArrA.size());
  for (int32 i = 0; i < idArrA.size(); ++i) {
    const int32 position = ebs_IntArr::binarySearch(idArrA[i], sortedIds);
    // The search returns a position even for a missing id, possibly one past the end, so the bound
    // is tested before the element.
    const bool found = position < sortedIds.size() && sortedIds[position] == idArrA[i];
    result[i] = found ? members[order[position]] : -1;
  }
  return result;
}

bool egp_RawGraph::contentEqual(const egp_RawGraph& graphA) const {
  // Whole tags: a binary line tag may hold a zero byte.
  if (rawTag.length() != graphA.rawTag.length() ||
      std::memcmp(rawTag.cStr(), graphA.rawTag.cStr(), rawTag.length()) != 0) {
    return false;
  }
  // Equal counts are needed before the loop, which indexes both node arrays by the same i.
  if (nodeCount() != graphA.nodeCount() || edgeCount() != graphA.edgeCount()) return false;
  egp_NodePtrArr& nodes = nodeArr();
  egp_NodePtrArr& others = graphA.nodeArr();
  for (int32 i = 0; i < nodes.size(); ++i) {
    if (!nodes[i]->contentEqual(*others[i])) return false;
  }
  return equal(graphA, EqualTopology);
}

bool egp_RawGraph::equal(const egp_Graph& graphA, egp_EqualType equalTypeA) const {
  if (equalTypeA != EqualTopology) {
    ebs_String name;
    // The conversion to text throws for any type other than EqualTopology, which is how an unknown
    // type is refused; the text itself is not used.
    name << equalTypeA;
  }
  if (nodeCount() != graphA.nodeCount() || edgeCount() != graphA.edgeCount()) return false;
  const egp_RawGraph* other = dynamic_cast<const egp_RawGraph*>(&graphA);
  // Without access to the other graph's edges, equality can be confirmed only when neither graph
  // has any.
  if (other == nullptr) return edgeCount() == 0;
  egp_EdgePtrArr& edges = edgeArr();
  egp_EdgePtrArr& others = other->edgeArr();
  // Edges are compared by position, so the same connections stored in another order count as
  // different.
  for (int32 i = 0; i < edges.size(); ++i) {
    if (!(*edges[i] == *others[i])) return false;
  }
  return true;
}

egp_RawGraph& egp_RawGraph::subGraph(const egp_RawGraph& graphA, const ebs_IntArr& refArrA,
                                     egp_NodeRefType nodeRefA, ebs_IntArr* indexArrPtrA) {
  if (nodeRefA != egp_NODE_INDEX && nodeRefA != egp_NODE_ID) {
    ert_warning(
        "egp_RawGraph::subGraph( const egp_RawGraph& graphA, const ebs_IntArr& refArrA, "
        "egp_NodeRefType nodeRefA ): nodeRefA must be egp_NODE_INDEX or egp_NODE_ID");
    return *this;
  }
  // Sorting and removing repeats turns 5, 2, 5 into 2, 5. The binary searches below rely on this
  // order.
  ebs_IntArr refs(refArrA);
  refs.sort();
  int32 unique = 0;
  for (int32 i = 0; i < refs.size(); ++i) {
    if (unique == 0 || refs[unique - 1] != refs[i]) refs[unique++] = refs[i];
  }
  refs.size(unique);
  egp_NodePtrArr& from = graphA.nodeArr();
  // Ids are translated into node indices by walking the source in order, so the result is
  // ascending again. Ids that no node has are dropped silently, while an index out of range throws
  // below.
  if (nodeRefA == egp_NODE_ID) {
    ebs_IntArr indices;
    indices.size(from.size());
    int32 count = 0;
    for (int32 i = 0; i < from.size(); ++i) {
      const int32 position = ebs_IntArr::binarySearch(from[i]->id, refs);
      if (position < refs.size() && refs[position] == from[i]->id) indices[count++] = i;
    }
    indices.size(count);
    refs = indices;
  }
  for (int32 i = 0; i < refs.size(); ++i) {
    if (refs[i] < 0 || refs[i] >= from.size()) {
      throw ert_RangeError(
          "egp_RawGraph& egp_RawGraph::subGraph( const egp_RawGraph& graphA, const ebs_IntArr& "
          "refArrA, egp_NodeRefType nodeRefA, ebs_IntArr* indexArrPtrA ): node index '%i' is out "
          "of range [0,%i]",
          refs[i], from.size() - 1);
    }
  }
  // setNodeCount would destroy the source when a graph is reduced to a part of itself, so a copy
  // takes its place. The references are node indices by now, whatever kind was passed in.
  if (&graphA == this) {
    const egp_RawGraph source(graphA);
    return subGraph(source, refs, egp_NODE_INDEX, indexArrPtrA);
  }
  setNodeCount(refs.size());
  egp_NodePtrArr& to = nodeArr();
  for (int32 i = 0; i < refs.size(); ++i) *to[i] = *from[refs[i]];
  if (indexArrPtrA != nullptr) *indexArrPtrA = refs;
  egp_EdgePtrArr& edges = graphA.edgeArr();
  // An edge survives only if both its ends were chosen, and the position of an old index in refs
  // is its new index. With refs 2, 5 the edge 5, 2 becomes 1, 0.
  for (int32 i = 0; i < edges.size(); ++i) {
    const int32 p = ebs_IntArr::binarySearch(edges[i]->index1, refs);
    const int32 q = ebs_IntArr::binarySearch(edges[i]->index2, refs);
    const bool found = p < refs.size() && refs[p] == edges[i]->index1 && q < refs.size() &&
                       refs[q] == edges[i]->index2;
    if (found) appendEdge(p, q);
  }
  return *this;
}

esm_OutStream& egp_RawGraph::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_Version(rawGraphVersion).write(outA);
  egp_NodePtrArr& nodes = nodeArr();
  egp_EdgePtrArr& edges = edgeArr();
  if (!isAscii(outA)) {
    rawTag.writeText(outA);
    // In binary a newline byte ends the tag, because it is read back as a line.
    outA.put(10);
    outA.write(nodes.size());
    for (int32 i = 0; i < nodes.size(); ++i) nodes[i]->write(outA);
    outA.write(edges.size());
    for (int32 i = 0; i < edges.size(); ++i) edges[i]->write(outA);
    return outA;
  }
  outA.write("raw tag = ");
  rawTag.writeText(outA);
  outA.put('\n');
  outA.write("number of nodes = ");
  outA.write(nodes.size());
  outA.put('\n');
  for (int32 i = 0; i < nodes.size(); ++i) {
    outA.write("node index ");
    outA.write(i);
    outA.write(": ");
    nodes[i]->write(outA);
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
  return outA;
}

esm_InStream& egp_RawGraph::read(esm_InStream& inA) {
  const char* signature = "egp_RawGraph::read( esm_InStream& inA )";
  // A refused record leaves the graph as it was.
  ebs_readKeepingOnFailure<egp_RawGraph>(*this, [&] {
    ebs_Object::read(inA);
    ebs_Version stored;
    stored.read(inA);
    ebs_Version(rawGraphVersion).checkNewer(stored, classId());
    const bool ascii = isAscii(inA);
    if (ascii) inA.read("raw tag =");
    egp_readLineTag(inA, rawTag);
    if (ascii) inA.read("number of nodes =");
    const int32 n = ebs_readCount(inA, minNodeBytes, signature);
    // The nodes must exist before their records are read, since each record is read into a node of
    // this graph's own class.
    setNodeCount(n);
    egp_NodePtrArr& nodes = nodeArr();
    for (int32 i = 0; i < n; ++i) {
      if (ascii) {
        inA.read("node index");
        int32 k = 0;
        inA.read(k);
        // The stored indices only confirm the order; a gap or repeat is refused instead of being
        // used to place the node.
        if (k != i) {
          throw ert_Error("%s: wrong node index '%i' read; '%i' expected", signature, k, i);
        }
        inA.read(":");
      }
      nodes[i]->read(inA);
    }
    if (ascii) inA.read("number of edges =");
    const int32 m = ebs_readCount(inA, minEdgeBytes, signature);
    setEdgeCount(m);
    for (int32 i = 0; i < m; ++i) {
      if (ascii) {
        inA.read("edge index");
        int32 k = 0;
        inA.read(k);
        if (k != i) {
          throw ert_Error("%s: wrong edge index '%i' read; '%i' expected", signature, k, i);
        }
        inA.read(":");
      }
      edgeListE[i]->read(inA);
    }
    // relinkEdges() makes the same check under its own name; checking here first makes the error
    // name read.
    checkEdges(signature);
    relinkEdges();
  });
  return inA;
}

// ---------------------------------------------------------------- egp_GraphPtr

egp_GraphPtr& egp_GraphPtr::operator=(const ebs_ObjectPtr& objectPtrA) {
  if (!objectPtrA) {
    release();
    return *this;
  }
  egp_Graph* graph =
      objectPtrA->isKindOf(cid(graphIndex)) ? dynamic_cast<egp_Graph*>(objectPtrA.get()) : nullptr;
  if (graph == nullptr) {
    throw ert_Error(
        "egp_GraphPtr& egp_GraphPtr::operator=( const ebs_ObjectPtr& objectPtrA ): cannot convert "
        "'%s&' into '%s&'",
        objectPtrA->classId().name, cid(graphIndex).name);
  }
  // This is reached only with a graph of the right kind, so a failed conversion leaves the earlier
  // graph in place.
  ert_TmplPtr<egp_Graph>::operator=(graph);
  return *this;
}

// The object is loaded into a general pointer first, because its class is known only afterwards;
// the assignment then refuses anything that is not a graph.
esm_InStream& egp_GraphPtr::load(esm_InStream& inA) {
  ebs_ObjectPtr object;
  object.load(inA);
  *this = object;
  return inA;
}

// Binary needs the leading flag to tell an empty pointer from a held graph. In ASCII an empty
// pointer writes nothing, and read recognises a graph by its class id.
esm_OutStream& egp_GraphPtr::write(esm_OutStream& outA) const {
  if (!isAscii(outA)) outA.write(static_cast<bool>(object != nullptr));
  if (object != nullptr) object->write(outA);
  return outA;
}

esm_InStream& egp_GraphPtr::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<egp_GraphPtr>(*this, [&]() -> esm_InStream& {
    // Releasing first makes the pointer empty when the record holds no graph; if reading fails,
    // the wrapper brings the earlier one back.
    release();
    if (isAscii(inA)) {
      ebs_ClassId next;
      if (next.tryRead(inA).isKindOf(cid(graphIndex))) load(inA);
      return inA;
    }
    bool held = false;
    inA.read(held);
    if (held) load(inA);
    return inA;
  });
}
