#ifndef VISION_EGP_EGP_OBJ_GRAPH_H_
#define VISION_EGP_EGP_OBJ_GRAPH_H_

// The object graph: a spatial graph whose nodes each carry an object of any
// class (a weight per node, for instance, when several graphs are fused into
// one), with a prototype object that every node created one at a time
// receives and one object for the whole graph. Its record (version 1.02) is
// written in the labelled style of the raw graph; 1.00 records hold no
// references and 1.01 records only the prototype.

#include "vision/ebs/ebs_object_ref.h"
#include "vision/egp/egp_spatial_graph.h"

class egp_ObjNode : public egp_SpatialNode {
 public:
  egp_ObjNode() = default;
  egp_ObjNode(const egp_ObjNode& nodeA) : ert_RefCounter(), egp_SpatialNode(nodeA) {
    obj = nodeA.obj;
  }

  // The spatial part and a clone of the object (or none).
  egp_ObjNode& operator=(const egp_ObjNode& nodeA);
  // From a spatial node only its spatial part; from a raw node id and bf.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  // The spatial node record, then the object's reference record.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Releases the object.
  void free() override { obj = ebs_ObjectRef(); }

  ebs_ObjectRef obj;
};

class egp_ObjGraph : public egp_SpatialGraph {
 public:
  egp_ObjGraph() = default;
  egp_ObjGraph(const egp_ObjGraph& graphA);

  using egp_SpatialGraph::operator=;
  egp_ObjGraph& operator=(const egp_ObjGraph& graphA) {
    assign(graphA, false);
    return *this;
  }
  // An object graph by the object-graph assignment, a spatial graph by the
  // spatial assignment, else the raw graph's.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // The object-graph assignment with every node object made anew by its
  // class and filled by its copy.
  ebs_Object& copy(const ebs_Object& objectA) override;
  void collectivate() override;
  // The spatial free, then the object tag; the references stay.
  void free() override;
  const ebs_ClassId& nodeClassId() const override;

  using egp_SpatialGraph::paint;
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
             int32 heightA) const override;

  // The new node receives its own copy of the prototype.
  egp_RawNode& insertNodeAt(int32 indexA) override;
  egp_RawNode& insertNode() override;

  // The spatial contents, the object tag and every node with its object;
  // the graph's references are not compared.
  bool contentEqual(const egp_ObjGraph& graphA) const;
  using egp_SpatialGraph::contentEqual;

  // This graph becomes graphA: node objects cloned, or with deepA made anew
  // and filled by their copy; tag and references always copied.
  void assign(const egp_ObjGraph& graphA, bool deepA);
  // A plain spatial graph of the same topology moves the nodes and keeps
  // their objects; any other takes the spatial typed assignment.
  void assignSpatial(const egp_SpatialGraph& graphA);

  egp_ObjNode& objNode(int32 iA) const;

  ebs_String objTag;
  ebs_ObjectRef genericObjectRef;
  ebs_ObjectRef globalObjectRef;

 private:
  void readText(esm_InStream& inA, int32 versionA);
  void readBinary(esm_InStream& inA, int32 versionA);
};

#endif  // VISION_EGP_EGP_OBJ_GRAPH_H_
