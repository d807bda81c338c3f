// Raw and spatial graphs: the factory, records against golden texts and
// independently built binary images, a table of text inputs, edges that
// name missing nodes, and the structural operations.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/egp/egp_library.h"
#include "vision/egp/egp_spatial_graph.h"

namespace {

// Every test runs after egp_init, because the factory and class lookups need the library
// registered. Calling it again for each test costs nothing, as a flag makes the later calls return
// at once.
class EgpGraphTest : public testing::Test {
 protected:
  void SetUp() override { egp_init(); }
};

// Copies the bit pattern with memcpy, since reading a float through an integer pointer is
// undefined in C++. For example 1.5f becomes le32(0x3FC00000).
std::string leFloat(float valueA) {
  uint32 bits = 0;
  memcpy(&bits, &valueA, 4);
  return le32(bits);
}

// Serves both as input for spatialGraph and as the expected result in TextCase. The brace lists
// below depend on the field order, and x, y and z go unread when a raw graph is checked.
struct NodeValues {
  int32 id;
  uint32 bf;
  float x, y, z;
};

// Nodes go in first, because connect refuses an index that has no node yet. Node i of the result
// is nodesA[i].
egp_SpatialGraph spatialGraph(const std::vector<NodeValues>& nodesA,
                              const std::vector<std::pair<int32, int32>>& edgesA) {
  egp_SpatialGraph graph;
  for (const NodeValues& values : nodesA) {
    // insertNode returns the base type. The cast holds because a spatial graph builds its nodes as
    // egp_SpatialNode.
    egp_SpatialNode& node = static_cast<egp_SpatialNode&>(graph.insertNode());
    node.id = values.id;
    node.bf = values.bf;
    node.pos = ets_Float3DVec(values.x, values.y, values.z);
  }
  // connect merges repeated and reversed pairs, so the list {0, 1}, {1, 0} would leave one edge
  // here and not two.
  for (const auto& edge : edgesA) graph.connect(edge.first, edge.second);
  return graph;
}

// Returns the index pairs in stored order, so comparing with a list also checks the order of the
// edges. The indices are used to look up nodes and must therefore lie within the graph.
std::vector<std::pair<int32, int32>> edgesOf(const egp_RawGraph& graphA) {
  std::vector<std::pair<int32, int32>> edges;
  egp_EdgePtrArr& arr = graphA.edgeArr();
  for (int32 i = 0; i < arr.size(); ++i) {
    edges.emplace_back(arr[i]->index1, arr[i]->index2);
    // Every edge is linked to the nodes its indices name.
    EXPECT_EQ(arr[i]->node1.get(), graphA.nodeArr()[arr[i]->index1].get());
    // The pointers are compared, not the contents: an edge linked to an equal copy of its node
    // would fail.
    EXPECT_EQ(arr[i]->node2.get(), graphA.nodeArr()[arr[i]->index2].get());
  }
  return edges;
}

using Edges = std::vector<std::pair<int32, int32>>;

TEST_F(EgpGraphTest, FactoryCreatesTheGraphClassesAndRefusesTheOthers) {
  // The same eight numbers as in egp_factoryTable. A class that joins the table is covered once
  // its number is added here too.
  for (uint32 number : {0x7007u, 0x7008u, 0x700Cu, 0x700Du, 0x700Eu, 0x700Fu, 0x7015u, 0x7019u}) {
    ebs_ObjectPtr object;
    object.create(ebs_classId(number));
    EXPECT_EQ(object->classId().number, number);
  }
  // The delete keeps the test from leaking an object should the factory make one after all.
  EXPECT_EQ(ebs_errorText([] { delete egp_create(0x7016); }),
            "ert_Error ebs_Object* egp_create( uint32 classIdA ): creation of class "
            "'egp_GraphMerger' is disabled or not implemented");
  EXPECT_EQ(ebs_errorText([] { delete egp_create(0x7004); }),
            "ert_Error ebs_Object* egp_create( uint32 classIdA ): creation of class 'egp_Graph' is "
            "disabled or not implemented");
  // The class table has 26 entries, numbered 0x7000 to 0x7019, so 0x701A (28698) is the first
  // number past its end. It gets a different message from the two classes above, which are in the
  // table but have no factory row.
  EXPECT_EQ(ebs_errorText([] { delete egp_create(0x701A); }),
            "ert_Error ebs_Object* egp_create( uint32 classIdA ): cannot create class of type "
            "number '28698' class is not registred");
}

TEST_F(EgpGraphTest, RawRecordMatchesTheGoldenTextAndReadsBack) {
  egp_RawGraph graph;
  graph.rawTag = "left eye";
  graph.setNodeCount(2);
  graph.nodeArr()[0]->id = 3;
  graph.nodeArr()[0]->bf = 0x80000001u;
  // The group field of this node is left alone, so the expected text also fixes the value a new
  // node starts with, 0x80000000.
  graph.nodeArr()[1]->id = 7;
  graph.connect(0, 1);
  const std::string text = ebs_record(esm_IO_ASCII, graph);
  EXPECT_EQ(text,
            "egp_RawGraph 1.00 raw tag = left eye\n"
            "number of nodes = 2\n"
            "node index 0: egp_RawNode id = 3\ngroup bit field = 0X80000001\n\n"
            "node index 1: egp_RawNode id = 7\ngroup bit field = 0X80000000\n\n"
            "number of edges = 1\n"
            "edge index 0: connection 0, 1\n");
  // The text is read into a new graph, so that whatever compares equal must have come from the
  // record.
  egp_RawGraph back;
  ebs_readRecord(esm_IO_ASCII, text, back);
  EXPECT_TRUE(back == graph);

  // Binary: tag up to a byte 10, counts and values as raw int32.
  const std::string binary = binaryClassId(0x700C) + le32(100) + "left eye\n" + le32(2) +
                             binaryClassId(0x700D) + le32(3) + le32(0x80000001u) +
                             binaryClassId(0x700D) + le32(7) + le32(0x80000000u) + le32(1) +
                             le32(0) + le32(1);
  // Comparing with an image put together by hand catches a layout change made in writer and reader
  // alike, which a plain round trip would miss. Version 100 here is the 1.00 of the text form.
  EXPECT_EQ(ebs_record(esm_IO_BINARY, graph), binary);
  egp_RawGraph fromBinary;
  ebs_readRecord(esm_IO_BINARY, binary, fromBinary);
  EXPECT_TRUE(fromBinary == graph);
}

TEST_F(EgpGraphTest, SpatialRecordMatchesTheGoldenText) {
  // The ids 12 and 8025 show the padding to four columns, and the coordinates 1, 2.5 and -3 show
  // that floats are written without trailing zeros.
  egp_SpatialGraph graph =
      spatialGraph({{12, 0x80000001u, 1, 2.5f, -3}, {8025, 0x80000000u, 0, 0, 0}}, {{0, 1}});
  graph.rawTag = "raw";
  EXPECT_EQ(ebs_record(esm_IO_ASCII, graph),
            "egp_SpatialGraph 1.01\n"
            "raw tag = \"raw\" spatial tag = \"\"\n"
            "principal mat = ets_Float3DMat ( ( 1, 0, 0 ), ( 0, 1, 0 ), ( 0, 0, 1 ) )\n"
            "nodes: \n"
            "  id =   12 bf = 0X80000001 pos = ( 1, 2.5, -3 )\n"
            "  id = 8025 bf = 0X80000000 pos = ( 0, 0, 0 )\n"
            "end_of_nodes\n"
            "edges: \n"
            "  connection 0, 1\n"
            "end_of_edges\n");
  // Without nodes and edges only the header, tags and matrix remain.
  egp_SpatialGraph empty;
  const std::string text = ebs_record(esm_IO_ASCII, empty);
  EXPECT_EQ(text,
            "egp_SpatialGraph 1.01\nraw tag = \"\" spatial tag = \"\"\n"
            "principal mat = ets_Float3DMat ( ( 1, 0, 0 ), ( 0, 1, 0 ), ( 0, 0, 1 ) )\n");
  // Starts from the filled graph on purpose. The text has no node or edge block, so the read
  // itself has to drop the two nodes, the edge and the tag "raw" for the comparison to hold.
  egp_SpatialGraph back = graph;
  ebs_readRecord(esm_IO_ASCII, text, back);
  EXPECT_EQ(back.nodeCount(), 0);
  EXPECT_TRUE(back == empty);
}

// What a text input reads as: node ids, group fields, positions and edges,
// or the start of the error text.
struct TextCase {
  const char* name;
  // Chooses the class that reads the text: egp_SpatialGraph if true, egp_RawGraph if false.
  bool spatial;
  // May contain the word MAT, which withMatrix replaces before the text is read.
  const char* text;
  // Left empty in the cases that expect an error, where it is not looked at.
  std::vector<NodeValues> nodes;
  Edges edges;
  // Null if the read must succeed. Otherwise the error has to begin with this text, so a case may
  // give just the first part of a long message.
  const char* error;
};

const char* identity = "ets_Float3DMat ( ( 1, 0, 0 ), ( 0, 1, 0 ), ( 0, 0, 1 ) )";

// Replaces the first MAT and returns a text without one unchanged. The search is case-sensitive,
// so the labels "principal mat" and "principal matrix" are not touched.
std::string withMatrix(const char* textA) {
  std::string text(textA);
  const size_t at = text.find("MAT");
  if (at != std::string::npos) text.replace(at, 3, identity);
  return text;
}

TEST_F(EgpGraphTest, TextInputsReadAsExpected) {
  // The expected group fields have the top bit set whatever the text says: 0x3 reads as
  // 0x80000003, 17 as 0x80000011, and both 0 and "no groups" as 0x80000000. In the 1.01 text,
  // connection 1, 0 after 0, 1 adds no second edge, while the binary fixture further down keeps
  // both.
  const TextCase cases[] = {
      {"raw without node class ids, no groups",
       false,
       "egp_RawGraph 1.00 raw tag = t\nnumber of nodes = 2\n"
       "node index 0: id = 4 group bit field = no groups\n"
       "node index 1: egp_RawNode id = 5 group bit field = 0x3\n"
       "number of edges = 1\nedge index 0: connection 1, 0\n",
       {{4, 0x80000000u, 0, 0, 0}, {5, 0x80000003u, 0, 0, 0}},
       {{1, 0}},
       nullptr},
      {"raw with comments between items",
       false,
       "# a comment\negp_RawGraph 1.00 raw tag = \n# nodes\nnumber of nodes = 1\n"
       "node index 0: # here\n id = 9 group bit field = 17\nnumber of edges = 0\n",
       {{9, 0x80000011u, 0, 0, 0}},
       {},
       nullptr},
      {"raw misnumbered node",
       false,
       "egp_RawGraph 1.00 raw tag = t\nnumber of nodes = 3\n"
       "node index 0: id = 1 group bit field = 1\nnode index 1: id = 2 group bit field = 1\n"
       "node index 3: id = 3 group bit field = 1\n",
       {},
       {},
       "ert_Error egp_RawGraph::read( esm_InStream& inA ): wrong node index '3' read; '2' "
       "expected"},
      {"raw edge naming a missing node",
       false,
       "egp_RawGraph 1.00 raw tag = t\nnumber of nodes = 1\n"
       "node index 0: id = 1 group bit field = 1\nnumber of edges = 1\n"
       "edge index 0: connection 0, 1\n",
       {},
       {},
       "ert_Error egp_RawGraph::read( esm_InStream& inA ): edge 0 names node index '1'"},
      {"spatial 1.01 on few lines, nodes without leading blanks",
       true,
       "# model\n# of a face\negp_SpatialGraph 1.01 raw tag = \"\" spatial tag = \"\"\n"
       "principal mat = MAT\nnodes:\nid = 12 bf = 0X1 pos = ( 1, 2, 3 )\n"
       "# between nodes\nid = 0 bf = 0X80000000 pos = ( 9.58287e-005, -1, 0 )\nend_of_nodes\n",
       {{12, 0x80000001u, 1, 2, 3}, {0, 0x80000000u, 9.58287e-5f, -1, 0}},
       {},
       nullptr},
      {"spatial 1.01 repeated and reversed edges",
       true,
       "egp_SpatialGraph 1.01 raw tag = \"a\" spatial tag = \"b\" principal mat = MAT\n"
       "nodes: \n  id = 1 bf = 0 pos = ( 0, 0, 0 )\n  id = 2 bf = 0 pos = ( 1, 1, 1 )\n"
       "end_of_nodes\nedges: \n  connection 0, 1\n  connection 1, 0\nend_of_edges\n",
       {{1, 0x80000000u, 0, 0, 0}, {2, 0x80000000u, 1, 1, 1}},
       {{0, 1}},
       nullptr},
      {"spatial 1.01 without node block",
       true,
       "egp_SpatialGraph 1.01 raw tag = \"\" spatial tag = \"\" principal mat = MAT\n",
       {},
       {},
       nullptr},
      {"spatial 1.01 edge naming a missing node",
       true,
       "egp_SpatialGraph 1.01 raw tag = \"\" spatial tag = \"\" principal mat = MAT\n"
       "nodes: \n id = 1 bf = 0 pos = ( 0, 0, 0 )\nend_of_nodes\n"
       "edges: \n connection 0, 5\nend_of_edges\n",
       {},
       {},
       "ert_Error egp_SpatialGraph::read( esm_InStream& inA ): an edge names node index '5'"},
      {"spatial 1.00 with two- and three-coordinate positions",
       true,
       "egp_SpatialGraph 1.00\nraw tag =   old raw\r\nspatial tag = old spatial\n"
       "principal matrix = MAT\nnumber of nodes = 2\n"
       "node index 0: egp_SpatialNode id = 5 group bit field = no groups position ( 3.5, 4 )\n"
       "node index 1: id = 6 group bit field = 0X2 position ( 1, 2, 3 )\n"
       "number of edges = 1\nedge index 0: connection 0, 1\n",
       {{5, 0x80000000u, 3.5f, 4, 0}, {6, 0x80000002u, 1, 2, 3}},
       {{0, 1}},
       nullptr},
      {"spatial 1.00 misnumbered node",
       true,
       "egp_SpatialGraph 1.00\nraw tag = r\nspatial tag = s\nprincipal matrix = MAT\n"
       "number of nodes = 2\nnode index 0: id = 5 group bit field = 1 position ( 1, 2 )\n"
       "node index 2: id = 6 group bit field = 1 position ( 1, 2 )\n",
       {},
       {},
       "ert_Error egp_SpatialGraph::read( esm_InStream& inA ): wrong node index '2' read; '1' "
       "expected"},
      {"spatial newer than 1.01",
       true,
       "egp_SpatialGraph 1.02\nraw tag = \"\" spatial tag = \"\" principal mat = MAT\n",
       {},
       {},
       "ert_Error int32 ebs_version("},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    egp_SpatialGraph spatial;
    egp_RawGraph raw;
    // One set of checks serves both classes through the base reference. The spatial texts are read
    // through it as well, so the read has to reach the spatial reader by virtual dispatch.
    egp_RawGraph& graph = c.spatial ? static_cast<egp_RawGraph&>(spatial) : raw;
    // A graph that held something before a failed read is left as it was.
    graph.setNodeCount(4);
    const std::string error =
        ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, withMatrix(c.text), graph); });
    if (c.error != nullptr) {
      // With start position 0, rfind can match at the beginning and nowhere else, which makes this
      // a test for a prefix.
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
      EXPECT_EQ(graph.nodeCount(), 4);
      EXPECT_EQ(graph.edgeCount(), 0);
      // The lists of a failing case are empty and must not be compared with the four nodes still
      // in the graph.
      continue;
    }
    ASSERT_EQ(error, "");
    // Has to be a fatal check, because the loop below uses the node count of the graph to index
    // c.nodes.
    ASSERT_EQ(graph.nodeCount(), static_cast<int32>(c.nodes.size()));
    for (int32 i = 0; i < graph.nodeCount(); ++i) {
      EXPECT_EQ(graph.nodeArr()[i]->id, c.nodes[i].id);
      EXPECT_EQ(graph.nodeArr()[i]->bf.bitsE, c.nodes[i].bf);
      // Raw nodes carry no position, and for a raw case the spatial graph was never filled.
      if (c.spatial) {
        const ets_Float3DVec& pos = spatial.node(i).pos;
        // The coordinates come from decimal text such as 9.58287e-005, so a few units in the last
        // place are allowed.
        EXPECT_FLOAT_EQ(pos.x, c.nodes[i].x);
        EXPECT_FLOAT_EQ(pos.y, c.nodes[i].y);
        EXPECT_FLOAT_EQ(pos.z, c.nodes[i].z);
      }
    }
    EXPECT_EQ(edgesOf(graph), c.edges);
  }
}

// In version 1.00 a tag has no quotes and runs to the end of its line. Leading blanks and the
// carriage return are dropped, so "   old raw\r" gives "old raw", while the blank inside "s t"
// stays.
TEST_F(EgpGraphTest, OldSpatialTagsAndMatrixReadFromTheirLines) {
  egp_SpatialGraph graph;
  ebs_readRecord(esm_IO_ASCII,
                 withMatrix("egp_SpatialGraph 1.00\nraw tag =   old raw\r\nspatial tag = s t\n"
                            "principal matrix = MAT\nnumber of nodes = 0\nnumber of edges = 0\n"),
                 graph);
  EXPECT_EQ(std::string(graph.rawTag.cStr()), "old raw");
  EXPECT_EQ(std::string(graph.spatialTag.cStr()), "s t");
}

// The binary 1.01 record, built from the layout: tags zero-terminated, the
// matrix record, nodes with a trailing 0 byte, edges as index pairs.
std::string binarySpatial(uint8 trailingA, int32 secondIndexA) {
  std::string matrix = binaryClassId(0x100D);
  // The diagonal 2, 2, 1 differs from the identity matrix, so a matrix that was not read would be
  // noticed.
  for (float v : {2.f, 0.f, 0.f, 0.f, 2.f, 0.f, 0.f, 0.f, 1.f}) matrix += leFloat(v);
  // The length 7 is needed because the literal holds zero bytes: three letters, a zero, two
  // letters and a zero. Without it the string would end after "raw".
  std::string bytes =
      binaryClassId(0x700E) + le32(101) + std::string("raw\0sp\0", 7) + matrix + le32(2);
  bytes += binaryClassId(0x700F) + le32(4) + le32(0x80000002u) + leFloat(1.5f) + leFloat(-2) +
           leFloat(0.25f) + std::string(1, '\0');
  bytes += binaryClassId(0x700F) + le32(9) + le32(0x80000000u) + leFloat(10) + leFloat(20) +
           leFloat(30) + std::string(1, static_cast<char>(trailingA));
  // Two edges follow, (0, 1) and (1, secondIndexA). An index of -1 goes through uint32 and is
  // stored as 0xFFFFFFFF.
  bytes += le32(2) + le32(0) + le32(1) + le32(1) + le32(static_cast<uint32>(secondIndexA));
  return bytes;
}

TEST_F(EgpGraphTest, BinaryFixtureDecodesAndIsWhatTheWriterWrites) {
  const std::string bytes = binarySpatial(0, 0);
  egp_SpatialGraph graph;
  // The return value is the number of bytes consumed, so this also checks that nothing of the
  // record is left unread.
  EXPECT_EQ(ebs_readRecord(esm_IO_BINARY, bytes, graph), static_cast<int64>(bytes.size()));
  EXPECT_EQ(std::string(graph.rawTag.cStr()), "raw");
  EXPECT_EQ(std::string(graph.spatialTag.cStr()), "sp");
  // Binary floats travel as bit patterns, so exact comparison is right here, unlike in the text
  // cases.
  EXPECT_EQ(graph.principalMat(0, 0), 2.f);
  EXPECT_EQ(graph.principalMat(2, 2), 1.f);
  ASSERT_EQ(graph.nodeCount(), 2);
  EXPECT_EQ(graph.node(0).id, 4);
  EXPECT_EQ(graph.node(0).bf.bitsE, 0x80000002u);
  EXPECT_EQ(graph.node(0).pos.y, -2.f);
  EXPECT_EQ(graph.node(1).pos.z, 30.f);
  // Binary reading keeps a reversed edge as an edge of its own. Merging it would lose the second
  // pair, and the rewritten record below would no longer match the bytes.
  EXPECT_EQ(edgesOf(graph), (Edges{{0, 1}, {1, 0}}));
  EXPECT_EQ(ebs_record(esm_IO_BINARY, graph), bytes);

  egp_SpatialGraph again;
  ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, graph), again);
  EXPECT_TRUE(again == graph);
}

TEST_F(EgpGraphTest, BinaryRecordsThatCannotBeUsedAreRefusedAndLeaveTheGraphAsItWas) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  };
  // Two empty tags, 36 zero bytes for the nine matrix floats, then a node count of 0x7FFFFFFF with
  // no data behind it. The read must fail on the count and not try to build that many nodes.
  std::string huge = binaryClassId(0x700E) + le32(101) + std::string("\0\0", 2) +
                     binaryClassId(0x100D) + std::string(36, '\0') + le32(0x7FFFFFFF);
  // With two nodes, index 2 is the first one out of range. The last case offers a raw graph's
  // class id to a spatial graph: the error concerns the version, 0xFF92 or 65426, so the class id
  // itself is accepted.
  const Case cases[] = {
      {"old file format", binarySpatial(1, 0),
       "ert_Error egp_SpatialNode::read( esm_InStream&, esm_IOType ): old file format"},
      {"edge naming a missing node", binarySpatial(0, 2),
       "ert_Error egp_SpatialGraph::read( esm_InStream& inA ): edge 1 names node index '2' of a "
       "graph of 2 nodes"},
      {"negative edge index", binarySpatial(0, -1),
       "ert_Error egp_SpatialGraph::read( esm_InStream& inA ): edge 1 names node index '-1'"},
      {"node count beyond the data", huge, "esm_InStream"},
      {"a raw graph record of a newer version", binaryClassId(0x700C) + le32(0xFF92),
       "version number '65426' of stream data is newer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    egp_SpatialGraph graph = spatialGraph({{1, 1, 0, 0, 0}}, {});
    // The written record covers tags, matrix, nodes and edges, so comparing it before and after
    // shows any part that a failed read has altered.
    const std::string before = ebs_record(esm_IO_BINARY, graph);
    const std::string error = ebs_errorText([&] { ebs_readRecord(esm_IO_BINARY, c.bytes, graph); });
    // Searched for anywhere in the message, because some entries, such as the version text, come
    // from its middle.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(ebs_record(esm_IO_BINARY, graph), before);
  }
}

TEST_F(EgpGraphTest, ConnectInsertAndSubGraphKeepEdgesOnTheirNodes) {
  egp_RawGraph graph;
  graph.setNodeCount(6);
  for (int32 i = 0; i < 6; ++i) graph.nodeArr()[i]->id = 10 + i;
  // connect returns the index of the edge. A pair that is already joined, in either direction,
  // returns the existing index, so 2, 5 and the second 5, 2 both give 0 and the count stays at 2.
  EXPECT_EQ(graph.connect(5, 2), 0);
  EXPECT_EQ(graph.connect(4, 1), 1);
  EXPECT_EQ(graph.connect(2, 5), 0);
  EXPECT_EQ(graph.connect(5, 2), 0);
  EXPECT_EQ(graph.edgeCount(), 2);
  // Six nodes have the indices 0 to 5, so 6 is the first that must be refused.
  EXPECT_NE(ebs_errorText([&] { graph.connect(0, 6); }), "");

  egp_RawGraph sub;
  ebs_IntArr indices;
  ebs_IntArr refs;
  // The references are out of order and name node 4 twice. The result still has two nodes, in the
  // order of the source graph: node 1 with id 11, then node 4 with id 14.
  refs.size(3);
  refs[0] = 4;
  refs[1] = 1;
  refs[2] = 4;
  sub.subGraph(graph, refs, egp_NODE_INDEX, &indices);
  ASSERT_EQ(sub.nodeCount(), 2);
  EXPECT_EQ(sub.nodeArr()[0]->id, 11);
  EXPECT_EQ(sub.nodeArr()[1]->id, 14);
  EXPECT_EQ(indices.size(), 2);
  // Edge 4, 1 survives with new numbers: source node 4 is now node 1 and source node 1 is now node
  // 0. Edge 5, 2 is dropped, as its nodes were not selected.
  EXPECT_EQ(edgesOf(sub), (Edges{{1, 0}}));

  // By ids: the same nodes, the output holding their indices.
  refs[0] = 14;
  refs[1] = 11;
  // No node has the id 99, and it is passed over without an error.
  refs[2] = 99;
  sub.subGraph(graph, refs, egp_NODE_ID, &indices);
  EXPECT_EQ(sub.nodeCount(), 2);
  // The output holds positions in the source graph, 1 and 4, and not those in sub, which would be
  // 0 and 1.
  EXPECT_EQ(indices[0], 1);
  EXPECT_EQ(indices[1], 4);

  const egp_RawNode* moved = graph.nodeArr()[0].get();
  graph.insertNodeAt(0);
  // The same object sits one place further on, so pointers to a node stay good across an insertion
  // before it.
  EXPECT_EQ(graph.nodeArr()[1].get(), moved);
  // Inserting at 0 raises each edge index by one: 5, 2 becomes 6, 3 and 4, 1 becomes 5, 2. The
  // edges keep their order.
  EXPECT_EQ(edgesOf(graph), (Edges{{6, 3}, {5, 2}}));
  EXPECT_EQ(graph.insertNode().id, 0);
  EXPECT_EQ(graph.nodeCount(), 8);
}

TEST_F(EgpGraphTest, LookupsSkipNodesOfNoGroup) {
  egp_RawGraph graph;
  graph.setNodeCount(3);
  // The ids run 30, 29, 28 against the index, so an id taken for an index would show.
  for (int32 i = 0; i < 3; ++i) graph.nodeArr()[i]->id = 30 - i;
  graph.nodeArr()[1]->bf = 0;
  graph.nodeArr()[2]->bf = 0x80000004u;
  // nodeIndex still finds the node whose group field is 0, whereas indexArr below gives -1 for the
  // same id.
  EXPECT_EQ(graph.nodeIndex(29), 1);
  // Node 0 counts here through its top bit alone, since it keeps the starting value 0x80000000.
  // Node 1, with no bit set, matches no mask.
  EXPECT_EQ(graph.idArr(ebs_BitField(0xFFFFFFFFu)).size(), 2);
  EXPECT_EQ(graph.groupIndexArr(ebs_BitField(4)).size(), 1);
  ebs_IntArr ids;
  ids.size(3);
  ids[0] = 28;
  ids[1] = 29;
  ids[2] = 30;
  const ebs_IntArr indices = graph.indexArr(ids);
  EXPECT_EQ(indices[0], 2);
  EXPECT_EQ(indices[1], -1);
  EXPECT_EQ(indices[2], 0);
}

TEST_F(EgpGraphTest, EqualityAssignmentAndTopology) {
  egp_SpatialGraph a =
      spatialGraph({{1, 0x80000000u, 100, 1, 0}, {2, 0x80000000u, 5, 5, 5}}, {{0, 1}});
  egp_SpatialGraph b(a);
  // The tolerance grows with the size of the value: 100.005 passes for 100, a difference of 0.005,
  // yet 1e-9 in place of 0 is a difference in the next check.
  b.node(0).pos.x = 100.005f;
  EXPECT_TRUE(a == b);
  b.node(0).pos.z = 1e-9f;
  EXPECT_FALSE(a == b);

  // Topology alone: ids differ, edges in the same order.
  egp_SpatialGraph c(a);
  c.node(0).id = 77;
  EXPECT_TRUE(a.equal(c, EqualTopology));
  EXPECT_FALSE(a == c);

  // A raw graph assigned to a spatial one gives fresh nodes at the origin.
  egp_RawGraph raw;
  // The cast selects the assignment that takes an ebs_Object and decides by the class the object
  // has at run time.
  raw = static_cast<const ebs_Object&>(c);
  egp_SpatialGraph fromRaw(a);
  fromRaw = static_cast<const ebs_Object&>(raw);
  EXPECT_EQ(fromRaw.node(0).id, 77);
  EXPECT_EQ(fromRaw.node(0).pos.x, 0.f);
  EXPECT_EQ(edgesOf(fromRaw), (Edges{{0, 1}}));

  // Equal raw content keeps the nodes and their positions.
  const egp_RawNode* kept = b.nodeArr()[0].get();
  // The inner assignment copies b into raw, and the outer one gives that raw content back to b.
  // Ids, groups and edges agree, so b has no reason to rebuild its nodes. With fromRaw above, id
  // 77 met id 1 and the positions were lost.
  b = static_cast<const ebs_Object&>(raw = static_cast<const ebs_Object&>(b));
  EXPECT_EQ(b.nodeArr()[0].get(), kept);
  EXPECT_EQ(b.node(1).pos.x, 5.f);

  EXPECT_EQ(ebs_errorText([&] { raw = ebs_IntArr(); }),
            "ert_Error ebs_Object& egp_RawGraph::operator=( const ebs_Object& objectA ) : cannot "
            "convert class 'ebs_IntArr&' into 'egp_RawGraph&'");
}

TEST_F(EgpGraphTest, BoundingBoxOfTheGroups) {
  egp_SpatialGraph graph = spatialGraph(
      {{1, 0x80000001u, 3, -1, 0}, {2, 0x80000002u, -4, 7, 0}, {3, 0x80000001u, 1, 2, 0}}, {});
  // The full mask takes in all three nodes: x runs from -4 to 3 and y from -1 to 7. Mask 1 leaves
  // out the second node, which reduces the box to x from 1 to 3 and y from -1 to 2.
  const ets_FloatRect all = graph.boundingBox(ebs_BitField(0xFFFFFFFFu));
  EXPECT_EQ(all.vecMin.x, -4.f);
  EXPECT_EQ(all.vecMin.y, -1.f);
  EXPECT_EQ(all.vecMax.x, 3.f);
  EXPECT_EQ(all.vecMax.y, 7.f);
  const ets_FloatRect one = graph.boundingBox(ebs_BitField(1));
  EXPECT_EQ(one.vecMin.x, 1.f);
  EXPECT_EQ(one.vecMax.y, 2.f);
  // No node is in this group, and the box is then zero rather than some inverted starting range.
  const ets_FloatRect none = graph.boundingBox(ebs_BitField(8));
  EXPECT_EQ(none.vecMin.x, 0.f);
  EXPECT_EQ(none.vecMax.y, 0.f);
}

TEST_F(EgpGraphTest, GraphPointerHoldsGraphsOnly) {
  egp_GraphPtr ptr;
  ebs_ObjectPtr other;
  other.create(ebs_classId("ebs_IntArr"));
  EXPECT_EQ(ebs_errorText([&] { ptr = other; }),
            "ert_Error egp_GraphPtr& egp_GraphPtr::operator=( const ebs_ObjectPtr& objectPtrA ): "
            "cannot convert 'ebs_IntArr&' into 'egp_Graph&'");
  egp_SpatialGraph graph = spatialGraph({{1, 0x80000000u, 1, 2, 3}}, {});
  // The pointer is given a clone, because graph is a local object that must not come under a
  // counted pointer.
  ebs_ObjectPtr held(graph.clone());
  ptr = held;
  const std::string binary =
      ebs_written(esm_IO_BINARY, [&](esm_OutStream& outA) { ptr.write(outA); });
  // A pointer that holds something writes a byte 1 ahead of the object's own record.
  EXPECT_EQ(binary[0], 1);
  egp_GraphPtr back;
  ebs_readRecord(esm_IO_BINARY, binary, back);
  ASSERT_TRUE(back);
  EXPECT_TRUE(*back == graph);
  // Ascii: a word that names no graph leaves the pointer null and the text unread.
  EXPECT_EQ(ebs_readRecord(esm_IO_ASCII, "ebs_IntArr size = 0", back), 0);
  // back still held the graph from the binary read, so this shows that the unmatched word clears
  // it.
  EXPECT_FALSE(back);
}

}  // namespace
