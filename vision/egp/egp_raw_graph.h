#ifndef VISION_EGP_EGP_RAW_GRAPH_H_
#define VISION_EGP_EGP_RAW_GRAPH_H_

// The labelled graphs of the graph library: the raw node (a landmark id and a
// 32-bit group field), the undirected edge between two nodes, the abstract
// graph and the raw graph that owns its nodes and edges through counted
// pointers, with lookups by id and group, sub-graphs and its own record.
//
// A node belongs to the groups of mask M when (bf & M) != 0. Bit 31 is the
// all-nodes bit: a default node has it and every node read gets it, so the
// mask -1 selects every node. Edge indices are the persistent part of an
// edge; its node pointers are derived from them (relinking), and every edge
// of a graph names nodes that exist: readers refuse records whose edges do
// not. A read that fails for any reason leaves the graph as it was.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_object.h"
#include "vision/ebs/ebs_string.h"
#include "vision/ebs/ebs_value_types.h"
#include "vision/egr/egr_graphics.h"
#include "vision/ert/ert_ref_counter.h"
#include "vision/ert/ert_tmpl_arr.h"
#include "vision/ert/ert_tmpl_list.h"
#include "vision/ets/ets_fixed_vec.h"
#include "vision/ets/ets_shapes.h"

// The all-nodes bit of a node's group field.
constexpr uint32 egp_allNodesBit = 0x80000000u;

// A tag of the older records: the rest of the line (in text after blanks
// and TABs), in binary the bytes up to a byte 10; CR is dropped.
void egp_readLineTag(esm_InStream& inA, ebs_String& tagA);

class egp_RawNode : public ebs_Object {
 public:
  egp_RawNode() = default;
  egp_RawNode(const egp_RawNode& nodeA) : ert_RefCounter(), ebs_Object(nodeA) { *this = nodeA; }

  // Copies id and bf; every node class uses it for its raw part.
  egp_RawNode& operator=(const egp_RawNode& nodeA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Takes the record with or without its class id; sets bit 31 of bf.
  esm_InStream& read(esm_InStream& inA) override;

  bool contentEqual(const egp_RawNode& nodeA) const {
    return id == nodeA.id && bf.bitsE == nodeA.bf.bitsE;
  }
  bool inGroup(ebs_BitField groupBFA) const { return (bf.bitsE & groupBFA.bitsE) != 0; }

  int32 id = 0;
  ebs_BitField bf = egp_allNodesBit;

 protected:
  // The class id (when it names a node class) and the raw fields.
  void readRawPart(esm_InStream& inA);
};

// A counted pointer that holds a node of any node class.
class egp_NodePtr : public ert_TmplPtr<egp_RawNode> {
 public:
  egp_NodePtr() = default;
  egp_NodePtr(egp_RawNode* nodeA) : ert_TmplPtr<egp_RawNode>(nodeA) {}
  egp_NodePtr(const egp_NodePtr& ptrA) = default;
  egp_NodePtr& operator=(const egp_NodePtr& ptrA) = default;
  using ert_TmplPtr<egp_RawNode>::operator=;

  // Holds a new node of classIdA, which must be egp_RawNode or derive from it.
  egp_NodePtr& create(const ebs_ClassId& classIdA);
};

// An undirected edge; it keeps its orientation for equality and records.
class egp_Edge : public virtual ert_RefCounter {
 public:
  egp_Edge() = default;
  egp_Edge(const egp_Edge& edgeA) : ert_RefCounter() { *this = edgeA; }
  ~egp_Edge() override = default;

  // Copies the indices and releases both node pointers.
  egp_Edge& operator=(const egp_Edge& edgeA);
  bool operator==(const egp_Edge& edgeA) const {
    return index1 == edgeA.index1 && index2 == edgeA.index2;
  }

  virtual const ebs_ClassId& classId() const;
  // "connection a, b" in ascii, two int32 in binary.
  virtual esm_OutStream& write(esm_OutStream& outA) const;
  virtual esm_InStream& read(esm_InStream& inA);

  egp_NodePtr node1;
  egp_NodePtr node2;
  int32 index1 = 0;
  int32 index2 = 0;
};

// A counted pointer to an edge; a new pointer holds a fresh edge (0, 0).
class egp_EdgePtr : public ert_TmplPtr<egp_Edge> {
 public:
  egp_EdgePtr();
  egp_EdgePtr(const egp_EdgePtr& ptrA) = default;
  egp_EdgePtr& operator=(const egp_EdgePtr& ptrA) = default;
  using ert_TmplPtr<egp_Edge>::operator=;
};

class egp_NodePtrArr : public ert_TmplArr<egp_NodePtr> {};
class egp_EdgePtrArr : public ert_TmplArr<egp_EdgePtr> {};

enum egp_EqualType : int32 {
  EqualTopology = 1,
};

// Appends "EqualTopology"; any other value throws.
ebs_String& operator<<(ebs_String& stringA, egp_EqualType equalTypeA);

// How subGraph reads its references.
enum egp_NodeRefType : int32 {
  egp_NODE_INDEX = 1,
  egp_NODE_ID = 2,
};

// The abstract graph. Its attachment is shared by assignment and stored in
// no record.
class egp_Graph : public ebs_Object {
 public:
  egp_Graph() = default;
  egp_Graph(const egp_Graph& graphA) : ert_RefCounter(), ebs_Object(graphA) {}

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  void free() override;

  // Shares the attachment.
  virtual egp_Graph& operator=(const egp_Graph& graphA);
  virtual const ebs_ClassId& nodeClassId() const = 0;
  virtual int32 typeCode() const { return 102; }
  virtual int32 nodeCount() const = 0;
  virtual int32 edgeCount() const = 0;
  // Graphs without a painter cannot be displayed.
  virtual void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const;
  virtual void paint(const egr_Graphics& graphicsA, const ets_Int2DVec& posA) const {
    paint(graphicsA, posA.x, posA.y);
  }
  virtual void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
                     int32 heightA) const;
  virtual void paint(const egr_Graphics& graphicsA, const ets_IntRect& rectA) const {
    paint(graphicsA, rectA.vecMin.x, rectA.vecMin.y, rectA.vecMax.x - rectA.vecMin.x,
          rectA.vecMax.y - rectA.vecMin.y);
  }

  ebs_ObjectPtr attachment;
};

class egp_RawGraph : public egp_Graph {
 public:
  egp_RawGraph() = default;
  egp_RawGraph(const egp_RawGraph& graphA) : ert_RefCounter(), egp_Graph() { *this = graphA; }

  using egp_Graph::paint;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  egp_Graph& operator=(const egp_Graph& graphA) override;
  virtual egp_RawGraph& operator=(const egp_RawGraph& graphA);
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Empties the tag and removes every node and edge.
  void free() override;

  const ebs_ClassId& nodeClassId() const override;
  int32 nodeCount() const override { return nodeListE.size(); }
  int32 edgeCount() const override { return edgeListE.size(); }

  // The node pointers in index order, rebuilt first when stale.
  egp_NodePtrArr& nodeArr() const;
  egp_EdgePtrArr& edgeArr() const;
  void updateNodeArr() const;
  void updateEdgeArr() const;
  virtual void invalidateNodeArr() const { nodeArrE.size(0); }
  void invalidateEdgeArr() const { edgeArrE.size(0); }

  // nA fresh nodes of the node class, no edges.
  virtual void setNodeCount(int32 nA);
  // A fresh node becomes node indexA; edge indices from indexA on move up.
  virtual egp_RawNode& insertNodeAt(int32 indexA);
  // A fresh node appended as the last node.
  virtual egp_RawNode& insertNode();
  // nA fresh edges (0, 0), not linked until relinkEdges.
  void setEdgeCount(int32 nA);
  // The index of the edge joining aA and bA in either direction, appended
  // and linked when there is none. Throws when either is no node index.
  int32 connect(int32 aA, int32 bA);
  // Points every edge at the nodes its indices name; throws when one names
  // no node.
  void relinkEdges();

  // The lowest index of a node with id idA, else -1.
  int32 nodeIndex(int32 idA) const;
  ebs_IntArr groupIndexArr(ebs_BitField groupBFA) const;
  ebs_IntArr idArr(ebs_BitField groupBFA) const;
  // For each id, the index of a node (of a non-empty group field) with that
  // id, else -1.
  ebs_IntArr indexArr(const ebs_IntArr& idArrA) const;

  bool contentEqual(const egp_RawGraph& graphA) const;
  bool equal(const egp_Graph& graphA, egp_EqualType equalTypeA) const;
  // This graph becomes the part of graphA that the references select, in
  // graphA's node order; indexArrPtrA, when not null, receives the indices.
  egp_RawGraph& subGraph(const egp_RawGraph& graphA, const ebs_IntArr& refArrA,
                         egp_NodeRefType nodeRefA, ebs_IntArr* indexArrPtrA);

  ebs_String rawTag;

 protected:
  // Throws ert_Error naming signatureA unless every edge names a node.
  void checkEdges(const char* signatureA) const;
  // The edge appended and linked to nodes aA and bA.
  void appendEdge(int32 aA, int32 bA);

  mutable egp_NodePtrArr nodeArrE;
  mutable egp_EdgePtrArr edgeArrE;
  ert_TmplList<egp_NodePtr> nodeListE;
  ert_TmplList<egp_EdgePtr> edgeListE;
};

// A counted pointer that only ever holds a graph.
class egp_GraphPtr : public ert_TmplPtr<egp_Graph> {
 public:
  egp_GraphPtr() = default;
  egp_GraphPtr(const egp_GraphPtr& ptrA) = default;
  egp_GraphPtr& operator=(const egp_GraphPtr& ptrA) = default;
  using ert_TmplPtr<egp_Graph>::operator=;
  ~egp_GraphPtr() override = default;

  // A held object must be kind of egp_Graph.
  egp_GraphPtr& operator=(const ebs_ObjectPtr& objectPtrA);
  // Reads an object of any class and holds it when it is a graph.
  esm_InStream& load(esm_InStream& inA);
  // Binary: a presence byte, then the graph; ascii: the graph when held.
  virtual esm_OutStream& write(esm_OutStream& outA) const;
  virtual esm_InStream& read(esm_InStream& inA);
};

#endif  // VISION_EGP_EGP_RAW_GRAPH_H_
