// The toolkit graph creator: the toolkit box, the node selection and its
// front-inserted order, the shortfall and not-found errors, the output
// graph warped onto the landmarks, the record with its version gates, and
// copies.

#include "vision/vfr/vfr_toolkit_graph_creator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/ets/ets_shapes.h"
#include "vision/vfr/vfr_library.h"

namespace {

// Text in front of a failure raised inside inProcess(): in() puts the module name and its own
// signature before the inner message. The cases give the part after it and compare whole texts.
constexpr const char* inError =
    "ert_Error const epi_Module& epi_Module::in( const epi_CommonDCR& commonDCRA ) const: In "
    "module 'vfr_ToolkitGraphCreator':\n-> ert_Error void vfr_ToolkitGraphCreator::inProcess() "
    "const: ";

struct NodeRow {
  int32 id;
  uint32 bits;
};

// Node k at (k, 10 - 2k, 0.5k) with the given id and group bits.
egp_SpatialGraph faceOf(const std::vector<NodeRow>& nodesA) {
  // The position follows from the row's index, not from its id, so a test can tell which of two
  // nodes with equal ids was taken. The third row, k = 2, lies at (2, 6, 1).
  egp_SpatialGraph graph;
  float k = 0;
  for (const NodeRow& n : nodesA) {
    auto& node = dynamic_cast<egp_SpatialNode&>(graph.insertNode());
    node.id = n.id;
    node.bf.bitsE = n.bits;
    node.pos = ets_Float3DVec(k, 10 - 2 * k, 0.5f * k);
    ++k;
  }
  return graph;
}

std::vector<NodeRow> idsInOrder(int32 nA) {
  std::vector<NodeRow> nodes;
  for (int32 k = 0; k < nA; ++k) nodes.push_back({k, 0x80000000u});
  return nodes;
}

ebs_IntArr intArr(const std::vector<int32>& valuesA) {
  ebs_IntArr arr;
  for (int32 v : valuesA) arr.append(v);
  return arr;
}

class VfrToolkitGraphCreatorTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { vfr_init(); }

  // Runs the creator on a carrier holding faceA; returns the error text.
  std::string run(const egp_SpatialGraph& faceA) {
    // A new carrier for each run keeps toolkit entries of an earlier case from passing as results
    // of this one. The returned text is empty when in() does not throw.
    carrier = epi_CommonDCR();
    carrier.put(epi_MAIN_SPATIAL_GRAPH, faceA);
    carrier.setApproved(true);
    return ebs_errorText([&] { creator.in(carrier); });
  }

  const egp_SpatialGraph& toolkitGraph() const {
    return static_cast<const epi_CommonDCR&>(carrier).spatialGraph(epi_TOOLKIT_GRAPH);
  }

  std::vector<int32> toolkitIds() const {
    std::vector<int32> ids;
    for (int32 i = 0; i < toolkitGraph().nodeCount(); ++i) ids.push_back(toolkitGraph().node(i).id);
    return ids;
  }

  vfr_ToolkitGraphCreator creator;
  epi_CommonDCR carrier;
};

TEST_F(VfrToolkitGraphCreatorTest, SelectsRequestedNodesInFrontInsertedOrder) {
  struct Case {
    const char* what;
    std::vector<NodeRow> face;
    std::vector<int32> requested;
    uint32 mask;
    int32 maxNodes;
    std::vector<int32> outIds;  // in list order
    std::string error;          // after the wrapped signature
  };
  // For "two further nodes" the positions start as 0 to 9. Request 7 swaps places 0 and 7, request
  // 3 places 1 and 3, request 5 places 2 and 5, which gives 7, 3, 5, 1, 4, 2 and so on. The first
  // five are inserted at the front in turn, so the list reads 4, 1, 5, 3, 7. In the row with mask
  // 0x3 the first node 4 has just bit 0x1 of the mask and is passed over; the last one has 0x7,
  // which contains 0x3.
  const Case cases[] = {
      {"ids in node order", idsInOrder(3), {0, 1, 2}, 0, 3, {2, 1, 0}, ""},
      // Found at positions 2, 0, 1: the permutation holds nodes 2, 0, 1.
      {"ids found out of order",
       {{11, 0x80000000u}, {12, 0x80000000u}, {10, 0x80000000u}},
       {10, 11, 12},
       0,
       3,
       {12, 11, 10},
       ""},
      // Permutation after the swaps: 7, 3, 5, 1, 4, 2, ...
      {"two further nodes", idsInOrder(10), {7, 3, 5}, 0, 5, {4, 1, 5, 3, 7}, ""},
      {"no request takes the first nodes", idsInOrder(4), {}, 0, 3, {2, 1, 0}, ""},
      {"shortfall", idsInOrder(3), {0, 1, 2}, 0, 2, {1, 0}, "extracted 2 of 3 requested nodes"},
      {"more requests than nodes",
       idsInOrder(2),
       {0, 0, 0},
       0,
       3,
       {0, 1},
       "extracted 2 of 3 requested nodes"},
      {"negative maximum extracts none",
       idsInOrder(3),
       {1},
       0,
       -1,
       {},
       "extracted 0 of 1 requested nodes"},
      {"id only on a node without the mask bit",
       {{0, 0x80000001u}, {4, 0x80000001u}, {5, 0x80000003u}},
       {0, 4},
       0x2,
       3,
       {},
       "id '0' not found in graph"},
      {"first node carrying every mask bit",
       {{4, 0x80000001u}, {5, 0x80000003u}, {4, 0x80000007u}},
       {4},
       0x3,
       1,
       {4},
       ""},
      {"id absent", idsInOrder(3), {0, 9}, 0, 3, {}, "id '9' not found in graph"},
  };
  // The rows share one creator, so each pass sets all three fields; otherwise a mask or maximum
  // would carry over from the row before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    creator.idArrE = intArr(c.requested);
    creator.groupBfMaskE.bitsE = c.mask;
    creator.maxNodesE = c.maxNodes;
    const egp_SpatialGraph face = faceOf(c.face);
    EXPECT_EQ(run(face), c.error.empty() ? "" : inError + c.error);
    // The box comes first, whatever fails later.
    ASSERT_TRUE(carrier.contains(epi_TOOLKIT_BOUNDING_BOX));
    const ets_FloatRect box(carrier.object(epi_TOOLKIT_BOUNDING_BOX));
    // Node k has x = k and y = 10 - 2k, so the last node sets both the largest x and the smallest
    // y. Ten nodes give x from 0 to 9 and y from -8 to 10.
    EXPECT_EQ(box.vecMin.x, 0);
    EXPECT_EQ(box.vecMax.x, static_cast<float>(c.face.size() - 1));
    EXPECT_EQ(box.vecMin.y, 10 - 2 * box.vecMax.x);
    EXPECT_EQ(box.vecMax.y, 10);
    if (c.error.find("not found") != std::string::npos) continue;
    EXPECT_EQ(toolkitIds(), c.outIds);
  }
  // Nodes are copied whole: id, group bits and all three coordinates.
  creator.idArrE = intArr({5});
  creator.groupBfMaskE.bitsE = 0x3;
  creator.maxNodesE = 1;
  // Node 5 is the second row, k = 1, hence (1, 8, 0.5). Its bit 0x80000000 is not in the mask 0x3,
  // so finding it in the result shows that the mask selects nodes but does not trim their bits.
  run(faceOf({{4, 0x80000001u}, {5, 0x80000003u}}));
  ASSERT_EQ(toolkitGraph().nodeCount(), 1);
  const egp_SpatialNode& node = toolkitGraph().node(0);
  EXPECT_EQ(node.bf.bitsE, 0x80000003u);
  EXPECT_EQ(node.pos.x, 1);
  EXPECT_EQ(node.pos.y, 8);
  EXPECT_EQ(node.pos.z, 0.5f);
}

TEST_F(VfrToolkitGraphCreatorTest, ReplacesAnEarlierToolkitGraphAndNeedsTheFaceGraph) {
  creator.idArrE = intArr({1});
  creator.maxNodesE = 1;
  carrier = epi_CommonDCR();
  carrier.put(epi_MAIN_SPATIAL_GRAPH, faceOf(idsInOrder(3)));
  // The older toolkit graph has six nodes, so a creator that added to it would yield seven ids
  // instead of the single 1.
  carrier.put(epi_TOOLKIT_GRAPH, faceOf(idsInOrder(6)));
  carrier.setApproved(true);
  creator.in(carrier);
  EXPECT_EQ(toolkitIds(), std::vector<int32>{1});

  epi_CommonDCR empty;
  empty.setApproved(true);
  EXPECT_EQ(ebs_errorText([&] { creator.in(empty); }),
            std::string(inError) + "epi_MAIN_SPATIAL_GRAPH missing");
  EXPECT_FALSE(empty.contains(epi_TOOLKIT_BOUNDING_BOX));
}

TEST_F(VfrToolkitGraphCreatorTest, WarpsTheOutputGraphOntoTheLandmarks) {
  // The face is the output graph mirrored in x, turned by 30 degrees and
  // moved, so the fit is exact and an unshared node follows the same map.
  const float a = 0.5235988f, ca = std::cos(a), sa = std::sin(a);
  // Mirrors x, turns by a and shifts by (40, 25). Output node 1 at (10, 0) becomes (-10, 0), then
  // about (-8.66, -5), and lands at about (31.34, 20).
  auto place = [&](float x, float y) {
    return ets_Float3DVec(ca * -x - sa * y + 40, sa * -x + ca * y + 25, 0);
  };
  const float outPoints[][2] = {{0, 0}, {10, 0}, {5, 8}, {2, 12}, {-3, 5}};
  egp_SpatialGraph out;
  egp_SpatialGraph face;
  for (int32 i = 0; i < 5; ++i) {
    auto& o = dynamic_cast<egp_SpatialNode&>(out.insertNode());
    o.id = 20 + i;
    o.pos = ets_Float3DVec(outPoints[i][0], outPoints[i][1], 7);
    // Id 24 exists in the output graph alone, so its expected place can come only from the fitted
    // map and not from a matching face node.
    if (i == 4) continue;  // not a landmark of the face
    auto& f = dynamic_cast<egp_SpatialNode&>(face.insertNode());
    f.id = 20 + i;
    f.pos = place(outPoints[i][0], outPoints[i][1]);
  }
  creator.outGraphRefE = out;
  creator.idArrE = intArr({99});  // unused with an output graph
  ASSERT_EQ(run(face), "");
  const egp_SpatialGraph& result = toolkitGraph();
  ASSERT_EQ(result.nodeCount(), 5);
  for (int32 i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(result.node(i).id, 20 + i);
    const ets_Float3DVec want = place(outPoints[i][0], outPoints[i][1]);
    EXPECT_NEAR(result.node(i).pos.x, want.x, 1e-3);
    EXPECT_NEAR(result.node(i).pos.y, want.y, 1e-3);
  }
  // The configured graph stays as it was.
  const auto& kept = dynamic_cast<const egp_SpatialGraph&>(*creator.outGraphRefE.objectPtr);
  // The mapped value would be about 31.34, so 10 shows that the warp changed the carrier's graph
  // and not the configured one.
  EXPECT_EQ(kept.node(1).pos.x, 10);

  // Nodes in no group count like any other: the unshared output node is
  // mapped all the same, and a face node spans the box.
  out.node(4).bf = ebs_BitField(0u);
  creator.outGraphRefE = out;
  face.node(3).bf = ebs_BitField(0u);
  ASSERT_EQ(run(face), "");
  const ets_Float3DVec want = place(outPoints[4][0], outPoints[4][1]);
  EXPECT_NEAR(toolkitGraph().node(4).pos.x, want.x, 1e-3);
  EXPECT_NEAR(toolkitGraph().node(4).pos.y, want.y, 1e-3);
  EXPECT_EQ(toolkitGraph().node(4).bf.bitsE, 0u);
  const ets_FloatRect box(carrier.object(epi_TOOLKIT_BOUNDING_BOX));
  // Node 3 comes from (2, 12) and has the largest y, about 34.39; node 2 follows with about 29.43.
  // Leaving out the node without groups would therefore lower vecMax.y.
  EXPECT_FLOAT_EQ(box.vecMax.y, face.node(3).pos.y);
}

TEST_F(VfrToolkitGraphCreatorTest, RecordAndVersionGates) {
  creator.idArrE = intArr({3, 0, 2});
  creator.groupBfMaskE.bitsE = 0x8000000Au;
  creator.maxNodesE = 4;
  const std::string text = ebs_record(esm_IO_ASCII, creator);
  const std::string tail =
      "vfr_ToolkitGraphCreator version = 1.02\n"
      "id arr = ebs_IntArr size = 3 ( 3, 0, 2 )\n"
      "group bf mask = 0X8000000A\n"
      "max nodes = 4\n"
      "out graph ref = ebs_ObjectRef to NULL \n";
  // Stops the test if the record is shorter than the tail, since the unsigned subtraction in the
  // next line would wrap and substr would throw. The module's own record comes before the tail and
  // is not compared.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;

  creator.outGraphRefE = faceOf(idsInOrder(2));
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    SCOPED_TRACE(io);
    const std::string record = ebs_record(io, creator);
    vfr_ToolkitGraphCreator back;
    ebs_readRecord(io, record, back);
    EXPECT_EQ(std::vector<int32>(back.idArrE.arrPtrE, back.idArrE.arrPtrE + back.idArrE.size()),
              (std::vector<int32>{3, 0, 2}));
    EXPECT_EQ(back.groupBfMaskE.bitsE, 0x8000000Au);
    EXPECT_EQ(back.maxNodesE, 4);
    ASSERT_FALSE(back.outGraphRefE.isEmpty());
    EXPECT_EQ(ebs_record(io, back), record);
  }

  // Older records: 1.00 ends after the mask, 1.01 after the maximum; the
  // fields they lack keep their values.
  creator.outGraphRefE = ebs_ObjectRef();
  const std::string current = ebs_record(esm_IO_ASCII, creator);
  // Offset of the four version characters. The replacements have the same length, so the offset
  // stays valid in the altered texts.
  const size_t header = current.find("1.02\n");
  struct Old {
    const char* version;
    const char* endKey;
    int32 maxNodes;
  };
  // The maximum tells whether the field was read: back starts with 9, which a 1.00 record leaves
  // alone, while a 1.01 record supplies the 4 of the creator.
  for (const Old& old : {Old{"1.00", "max nodes =", 9}, Old{"1.01", "out graph ref =", 4}}) {
    SCOPED_TRACE(old.version);
    std::string record = current.substr(0, current.find(old.endKey));
    record.replace(header, 4, old.version);
    vfr_ToolkitGraphCreator back;
    back.maxNodesE = 9;
    back.outGraphRefE = faceOf(idsInOrder(1));
    ebs_readRecord(esm_IO_ASCII, record, back);
    EXPECT_EQ(back.idArrE.size(), 3);
    EXPECT_EQ(back.maxNodesE, old.maxNodes);
    EXPECT_FALSE(back.outGraphRefE.isEmpty());
  }
  std::string binary = ebs_record(esm_IO_BINARY, creator);
  const std::string nullRef =
      ebs_written(esm_IO_BINARY, [](esm_OutStream& o) { ebs_ObjectRef().write(o); });
  // Counted back from the end: the null reference, 4 bytes of maximum, 4 bytes of mask, the id
  // array, then the 4 bytes of the version itself. The assertion below confirms the place before
  // it is overwritten.
  const size_t version =
      binary.size() - nullRef.size() - 4 - 4 - ebs_record(esm_IO_BINARY, creator.idArrE).size() - 4;
  ASSERT_EQ(binary.substr(version, 4), le32(102));
  // Cutting off the reference and the maximum leaves the mask as the last field, which is the
  // layout of a 1.00 record.
  std::string binary100 = binary.substr(0, binary.size() - nullRef.size() - 4);
  binary100.replace(version, 4, le32(100));
  vfr_ToolkitGraphCreator back;
  back.maxNodesE = 9;
  ebs_readRecord(esm_IO_BINARY, binary100, back);
  EXPECT_EQ(back.groupBfMaskE.bitsE, 0x8000000Au);
  EXPECT_EQ(back.maxNodesE, 9);

  std::string newer = current;
  newer.replace(header, 4, "1.03");
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, newer, back);
            }).find("version number '103' of stream data is newer than version number '102'"),
            std::string::npos);
}

TEST_F(VfrToolkitGraphCreatorTest, CopiesCloneTheOutputGraph) {
  creator.idArrE = intArr({1, 2});
  creator.groupBfMaskE.bitsE = 5;
  creator.maxNodesE = 7;
  creator.moduleIdE = 12;
  creator.outGraphRefE = faceOf(idsInOrder(3));
  vfr_ToolkitGraphCreator copy;
  // The cast selects the assignment from ebs_Object, which has to check the class at run time,
  // instead of the overload for the class itself.
  copy = static_cast<const ebs_Object&>(creator);
  EXPECT_EQ(copy.idArrE.size(), 2);
  EXPECT_EQ(copy.groupBfMaskE.bitsE, 5u);
  EXPECT_EQ(copy.maxNodesE, 7);
  EXPECT_EQ(copy.moduleIdE, 12u);
  ASSERT_FALSE(copy.outGraphRefE.isEmpty());
  EXPECT_NE(copy.outGraphRefE.objectPtr.get(), creator.outGraphRefE.objectPtr.get());
  const ebs_ObjectPtr clone = creator.clone();
  EXPECT_EQ(dynamic_cast<const vfr_ToolkitGraphCreator&>(*clone).maxNodesE, 7);

  const egp_SpatialGraph graph;
  EXPECT_EQ(ebs_errorText([&] { copy = static_cast<const ebs_Object&>(graph); }),
            "ert_Error ebs_Object& vfr_ToolkitGraphCreator::operator=( const ebs_Object& "
            "objectA ) : cannot convert class 'egp_SpatialGraph&' into "
            "'vfr_ToolkitGraphCreator&'");
}

}  // namespace
