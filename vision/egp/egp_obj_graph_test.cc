// Object graphs: node objects under insertion, assignment and copy, equality
// that ignores the graph's references, and the 1.02 record with its older
// forms.

#include <gtest/gtest.h>

#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/egp/egp_library.h"
#include "vision/egp/egp_obj_graph.h"
#include "vision/egr/testing/egr_recording_graphics.h"

namespace {

class EgpObjGraphTest : public testing::Test {
 protected:
  // egp_init runs before each test, so no test relies on another having run first, and it has to
  // bear repeated calls in one process.
  void SetUp() override { egp_init(); }
};

// A one-element integer array serves as the node object throughout, so weights(5) is an array
// whose element 0 is 5.
ebs_IntArr weights(int32 valueA) {
  ebs_IntArr arr;
  arr.append(valueA);
  return arr;
}

// The node must hold an integer array: there is no check for an empty reference, and another class
// would make the cast throw. Tests check isEmpty() for nodes without an object instead.
int32 weightOf(const egp_ObjNode& nodeA) {
  return dynamic_cast<const ebs_IntArr&>(*nodeA.obj.objectPtr)[0];
}

// Three nodes with weights 1, 2 and none (integer arrays compare their
// elements), an edge, a tag and a prototype.
egp_ObjGraph weightedGraph() {
  egp_ObjGraph graph;
  graph.objTag = "weights";
  graph.rawTag = "face";
  // The prototype has to be set before the loop, because a node receives its copy at the moment it
  // is inserted.
  graph.genericObjectRef = weights(1);
  for (int32 i = 0; i < 3; ++i) {
    // insertNode returns a raw node reference, but the node is created through nodeClassId(),
    // which is egp_ObjNode here, so the static cast holds.
    auto& node = static_cast<egp_ObjNode&>(graph.insertNode());
    node.id = 10 + i;
    node.pos = ets_Float3DVec(i, 2.0f * i, 0.5f);
  }
  dynamic_cast<ebs_IntArr&>(*graph.objNode(1).obj.objectPtr)[0] = 2;
  graph.objNode(2).obj = ebs_ObjectRef();
  // The edge joins the first and the last node, so its second index and its link to the node
  // without an object are exercised as well.
  graph.connect(0, 2);
  return graph;
}

TEST_F(EgpObjGraphTest, NewNodesGetTheirOwnCopyOfThePrototype) {
  egp_ObjGraph graph = weightedGraph();
  EXPECT_EQ(weightOf(graph.objNode(0)), 1);
  EXPECT_EQ(weightOf(graph.objNode(1)), 2);  // changing a node left the prototype
  EXPECT_EQ(dynamic_cast<const ebs_IntArr&>(*graph.genericObjectRef.objectPtr)[0], 1);
  EXPECT_EQ(graph.nodeClassId().name, std::string("egp_ObjNode"));

  // Inserting in front shifts every node by one, so the edge 0, 2 has to become 1, 3.
  graph.insertNodeAt(0);
  EXPECT_EQ(weightOf(graph.objNode(0)), 1);
  EXPECT_EQ(graph.edgeArr()[0]->index1, 1);

  // setNodeCount replaces all nodes and, unlike the two insert methods, does not hand out the
  // prototype. Both new nodes are therefore empty although the graph still has one.
  graph.setNodeCount(2);
  EXPECT_TRUE(graph.objNode(0).obj.isEmpty());
  EXPECT_TRUE(graph.objNode(1).obj.isEmpty());
}

TEST_F(EgpObjGraphTest, AssignmentsCopyAndEquality) {
  const egp_ObjGraph source = weightedGraph();

  // copy makes node objects anew; a node without object stays without.
  egp_ObjGraph copied;
  copied.copy(source);
  EXPECT_TRUE(copied == source);
  EXPECT_NE(copied.objNode(0).obj.objectPtr.get(), source.objNode(0).obj.objectPtr.get());
  EXPECT_TRUE(copied.objNode(2).obj.isEmpty());
  EXPECT_EQ(copied.objTag.cStr(), std::string("weights"));

  // Same topology: the node objects are assigned over the existing ones.
  egp_ObjGraph assigned = weightedGraph();
  dynamic_cast<ebs_IntArr&>(*assigned.objNode(0).obj.objectPtr)[0] = 9;
  // The cast selects the virtual assignment from ebs_Object, which chooses its path by the class
  // of the right side. Weight 9 must give way to the source's 1.
  static_cast<ebs_Object&>(assigned) = source;
  EXPECT_EQ(weightOf(assigned.objNode(0)), 1);

  // The graph's own references take no part in equality.
  assigned.globalObjectRef = weights(5);
  EXPECT_TRUE(assigned == source);
  dynamic_cast<ebs_IntArr&>(*assigned.objNode(1).obj.objectPtr)[0] = 3;
  EXPECT_FALSE(assigned == source);

  // A plain spatial graph of the same topology moves the nodes and keeps
  // every node's object.
  egp_SpatialGraph moved(source);
  // Only the spatial part of the source went into this graph, so after the shift node 0 lies at x
  // = 100 and there is no weight it could pass on.
  moved.translate(ets_Float3DVec(100, 0, 0));
  static_cast<ebs_Object&>(assigned) = moved;
  EXPECT_EQ(assigned.objNode(0).pos.x, 100);
  EXPECT_EQ(weightOf(assigned.objNode(1)), 3);
  // Equality with a plain spatial graph has to hold in both orders, even though only one side has
  // node objects and an object tag.
  EXPECT_TRUE(moved == assigned);
  EXPECT_TRUE(assigned == moved);
  EXPECT_FALSE(assigned == egp_RawGraph());

  // Another topology: the spatial typed assignment, nodes without objects.
  egp_SpatialGraph other;
  other.insertNode();
  static_cast<ebs_Object&>(assigned) = other;
  ASSERT_EQ(assigned.nodeCount(), 1);
  EXPECT_TRUE(assigned.objNode(0).obj.isEmpty());

  // Unlike the assignment above, which accepted this same graph, copy takes nothing but an object
  // graph and names both classes in its error.
  EXPECT_EQ(ebs_errorText([&] { assigned.copy(other); }),
            "ert_Error ebs_Object& egp_ObjGraph::copy( const ebs_Object& objectA ): cannot "
            "convert class 'egp_SpatialGraph&' into 'egp_ObjGraph&'");
  egr_RecordingGraphics surface;
  EXPECT_EQ(ebs_errorText([&] { source.paint(surface, 0, 0, 10, 10); }),
            "ert_NotImplementedError egp_ObjGraph::paint( const egr_Graphics&, int32, int32, "
            "int32, int32 ): not implemented");

  // Node equality: object nodes compare objects, spatial nodes positions.
  egp_ObjNode node;
  node = source.objNode(0);
  egp_SpatialNode plain;
  plain = static_cast<const egp_SpatialNode&>(node);
  // These two nodes differ in position as well as in object.
  EXPECT_FALSE(node == source.objNode(2));
  // The plain node has no object at all, yet the two are equal, because the class of the right
  // side decides what is compared.
  EXPECT_TRUE(node == plain);
  EXPECT_FALSE(node == egp_RawNode());
}

TEST_F(EgpObjGraphTest, RecordRoundTripsAndOlderVersionsKeepTheReferences) {
  egp_ObjGraph graph = weightedGraph();
  graph.globalObjectRef = weights(7);
  const std::string text = ebs_record(esm_IO_ASCII, graph);
  EXPECT_EQ(
      text.rfind("egp_ObjGraph 1.02 raw tag = face\nspatial tag = \nobj tag = weights\nprincipal "
                 "matrix = ",
                 0),
      0u)
      << text;
  EXPECT_NE(text.find("number of nodes = 3\n\nnode index 0: egp_ObjNode "), std::string::npos)
      << text;
  EXPECT_NE(text.find("number of edges = 1\nedge index 0: connection 0, 2\ngeneric object ref = "),
            std::string::npos)
      << text;
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    egp_ObjGraph read;
    ebs_readRecord(type, ebs_record(type, graph), read);
    EXPECT_TRUE(read == graph) << type;
    EXPECT_TRUE(read.objNode(2).obj.isEmpty());
    EXPECT_EQ(dynamic_cast<const ebs_IntArr&>(*read.globalObjectRef.objectPtr)[0], 7);
    // Comparing the pointers shows that the edge was linked to the nodes of the graph just read,
    // which equal indices alone would not prove.
    EXPECT_TRUE(read.edgeArr()[0]->node2.get() == read.nodeArr()[2].get());
  }

  // The same record as 1.01 (no global reference) and 1.00 (no references):
  // what the record lacks stays as it was.
  const size_t global = text.find("global object ref = ");
  // The references end the record, generic before global, so cutting the text at one of the two
  // labels yields an older form.
  const size_t generic = text.find("generic object ref = ");
  std::string v101 = text.substr(0, global);
  // The first match is the version in the heading, ahead of any tag or node text.
  v101.replace(v101.find("1.02"), 4, "1.01");
  std::string v100 = text.substr(0, generic);
  v100.replace(v100.find("1.02"), 4, "1.00");
  egp_ObjGraph read;
  // The value -1 marks a reference that reading a 1.01 record must leave alone.
  read.globalObjectRef = weights(-1);
  ebs_readRecord(esm_IO_ASCII, v101, read);
  EXPECT_EQ(dynamic_cast<const ebs_IntArr&>(*read.globalObjectRef.objectPtr)[0], -1);
  EXPECT_EQ(dynamic_cast<const ebs_IntArr&>(*read.genericObjectRef.objectPtr)[0], 1);
  egp_ObjGraph old;
  ebs_readRecord(esm_IO_ASCII, v100, old);
  EXPECT_TRUE(old.genericObjectRef.isEmpty());
  EXPECT_TRUE(old == graph);

  // The binary forms: the version word and the trailing references.
  const std::string binary = ebs_record(esm_IO_BINARY, graph);
  // A binary record has no labels to search for, so the written size of each reference tells how
  // many bytes to cut from the end.
  auto refBytes = [](const ebs_ObjectRef& refA) {
    return ebs_written(esm_IO_BINARY, [&](esm_OutStream& outA) { refA.write(outA); });
  };
  const size_t globalSize = refBytes(graph.globalObjectRef).size();
  const size_t genericSize = refBytes(graph.genericObjectRef).size();
  // The version word directly follows the class id, and 1.02 is stored as the integer 102.
  const size_t versionAt = binaryClassId(0).size();
  ASSERT_EQ(binary.substr(versionAt, 4), le32(102));
  std::string b101 = binary.substr(0, binary.size() - globalSize);
  b101.replace(versionAt, 4, le32(101));
  std::string b100 = b101.substr(0, b101.size() - genericSize);
  b100.replace(versionAt, 4, le32(100));
  egp_ObjGraph binaryRead;
  binaryRead.globalObjectRef = weights(-1);
  // The returned count must equal the length of the shortened record.
  EXPECT_EQ(ebs_readRecord(esm_IO_BINARY, b101, binaryRead), static_cast<int64>(b101.size()));
  EXPECT_EQ(dynamic_cast<const ebs_IntArr&>(*binaryRead.globalObjectRef.objectPtr)[0], -1);
  EXPECT_EQ(dynamic_cast<const ebs_IntArr&>(*binaryRead.genericObjectRef.objectPtr)[0], 1);
  egp_ObjGraph binaryOld;
  EXPECT_EQ(ebs_readRecord(esm_IO_BINARY, b100, binaryOld), static_cast<int64>(b100.size()));
  EXPECT_TRUE(binaryOld.genericObjectRef.isEmpty());
  EXPECT_TRUE(binaryOld.globalObjectRef.isEmpty());
  EXPECT_TRUE(binaryOld == graph);

  // An empty error text means that some error is required but its wording is left open.
  struct Bad {
    const char* name;
    std::string from, to, error;
  };
  // The edge case names node 3, one past the last index of a graph with nodes 0 to 2.
  const Bad bads[] = {
      {"node index", "node index 1:", "node index 2:",
       "ert_Error egp_ObjGraph::read( esm_InStream& inA ): wrong node index '2' read; '1' "
       "expected"},
      {"edge names no node", "connection 0, 2", "connection 0, 3", ""},
      {"newer version", "1.02", "1.03", ""},
  };
  for (const Bad& bad : bads) {
    SCOPED_TRACE(bad.name);
    std::string record = text;
    record.replace(record.find(bad.from), bad.from.size(), bad.to);
    egp_ObjGraph target = weightedGraph();
    const std::string error = ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, record, target); });
    if (bad.error.empty()) {
      EXPECT_NE(error, "");
    } else {
      EXPECT_EQ(error, bad.error);
    }
  }
}

}  // namespace
