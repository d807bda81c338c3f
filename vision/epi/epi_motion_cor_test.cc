// Motion correction around a scripted tracking module that moves nodes by
// known offsets: the sequence-count states, damped momenta, time scaling,
// group masks, collective motion, the size and topology checks, the
// tracking module's reference, and the records 2.03 and older and the
// state's record 1.00.

#include "vision/epi/epi_motion_cor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/eim/eim_image_info.h"
#include "vision/epi/epi_library.h"
#include "vision/vde/testing/vde_scripted_module.h"
#include "vision/vde/testing/vde_scripted_tracking.h"

namespace {

// Each test feeds frames through in() and then compares what the scripted tracker recorded in
// seenE, the graphs as they reached it, with positions worked out by hand. The offsets are
// constant, so the momenta are exact multiples of them.
class EpiMotionCorTest : public testing::Test {
 protected:
  void SetUp() override { esa_init(); }

  // A corrector whose tracking module moves every node by offsetA.
  static epi_MotionCor corrector(const ets_Float3DVec& offsetA) {
    // The default factor of 0.9 applies unless a test changes factorE. The local module ends with
    // this function, so tests must reach the tracker through processModuleE, which is what
    // tracking() does.
    epi_MotionCor cor;
    esa_TrackingModule tracking;
    tracking.offsetsE = {offsetA};
    cor.processModuleE = tracking;
    return cor;
  }

  // Gives write access even through a const corrector, so a test can change the script between two
  // frames. The cast to a reference throws std::bad_cast if the process module is of another
  // class.
  static esa_TrackingModule& tracking(const epi_MotionCor& corA) {
    return dynamic_cast<esa_TrackingModule&>(*corA.processModuleE.ptrE.get());
  }

  // One frame: the graph of the points (each in group 1, or 2 for the
  // points listed in outsideA), acquired at timeA.
  static epi_CommonDCR frame(const std::vector<ets_Float3DVec>& pointsA, double timeA = 0,
                             std::initializer_list<int32> outsideA = {}) {
    egp_SpatialGraph graph;
    for (const ets_Float3DVec& p : pointsA) {
      auto& node = static_cast<egp_SpatialNode&>(graph.insertNode());
      // Ids follow the order of the points: 0, 1, 2 and so on, so id and index agree in these
      // graphs.
      node.id = graph.nodeCount() - 1;
      node.pos = p;
      node.bf = 1;
    }
    // The entries of outsideA are indices into pointsA. The assignment replaces group 1, so such a
    // node is in group 2 alone and a mask of 1 misses it.
    for (const int32 i : outsideA) graph.node(i).bf = 2;
    epi_CommonDCR dcr;
    dcr.put(epi_MAIN_SPATIAL_GRAPH, graph);
    dcr.setAcquisitionTime(timeA);
    dcr.setApproved(true);
    return dcr;
  }
};

// The points are not on one line, which the collective fit needs, and they give the image info a
// box up to (10, 10) and a polygon of three corners.
const std::vector<ets_Float3DVec> triangle = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};

TEST_F(EpiMotionCorTest, MomentaAreMeasuredThenApplied) {
  epi_MotionCor cor = corrector({10, 0, 0});
  // The count stops at 3, the state in which momenta are both applied and measured; a fourth frame
  // leaves it there.
  const int32 counts[] = {1, 2, 3, 3};
  for (const int32 count : counts) {
    cor.in(frame(triangle));
    EXPECT_EQ(cor.stateE.seqCountE, count);
  }
  // seenE holds each graph before the tracker adds its offset, so index 2 is frame 3 with the
  // momentum applied but not yet tracked.
  const std::vector<egp_SpatialGraph>& seen = tracking(cor).seenE;
  ASSERT_EQ(seen.size(), 4u);
  // Frames 1 and 2 reach the tracker unmoved, frame 3 moved by 0.9 x 10;
  // frame 3's momentum is 0.9 x (9 + 10), measured from the incoming graph.
  EXPECT_EQ(seen[1].node(1).pos, ets_Float3DVec(10, 0, 0));
  EXPECT_EQ(seen[2].node(1).pos, ets_Float3DVec(19, 0, 0));
  // In frame 4 node 1 enters at 10, is moved by 17.1 and tracked by another 10, which gives the
  // right edge of 37.1 in the box below.
  EXPECT_FLOAT_EQ(seen[3].node(0).pos.x, 17.1f);
  // The image info follows the tracked graph.
  EXPECT_FLOAT_EQ(cor.dcr().imageInfo(epi_MAIN_IMAGE_INFO).boundingBoxE.vecMax.x, 37.1f);

  // reset() starts a new sequence.
  cor.reset();
  // Had the count survived the reset, node 0 would reach the tracker moved by its last momentum
  // instead of at the origin. back() picks this frame whatever the tracker recorded before it.
  cor.in(frame(triangle));
  EXPECT_EQ(cor.stateE.seqCountE, 1);
  EXPECT_EQ(tracking(cor).seenE.back().node(0).pos, ets_Float3DVec(0, 0, 0));
}

// The image info spans all the graph's nodes, also one in no group, in its
// box as in its polygon.
TEST_F(EpiMotionCorTest, ImageInfoSpansEveryNode) {
  epi_MotionCor cor = corrector({0, 0, 0});
  epi_CommonDCR dcr = frame(triangle);
  egp_SpatialGraph graph = dcr.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  // Node 1 alone reaches x = 10. If nodes without a group were left out, the box would end at x =
  // 0 and the polygon would have two points.
  graph.node(1).bf = ebs_BitField(0u);
  dcr.put(epi_MAIN_SPATIAL_GRAPH, graph);
  cor.in(dcr);
  const eim_ImageInfo& info = cor.dcr().imageInfo(epi_MAIN_IMAGE_INFO);
  EXPECT_EQ(info.boundingBoxE.vecMax, ets_Float2DVec(10, 10));
  EXPECT_EQ(info.boundingPolygonE.size(), 3);
}

TEST_F(EpiMotionCorTest, TimeStampsScaleTheMomenta) {
  // Times 0, 40, 120: (120 - 40) / (40 - 0) = 2; equal times: no scaling.
  const struct {
    // The times of frames 1 to 3. Since node 0 starts at the origin, moved is the applied momentum
    // itself: 9 unscaled, 9 x 2 = 18 scaled. In the last case time runs backwards, a ratio of (30
    // - 40) / 40 = -0.25, and the momentum stays unscaled.
    double times[3];
    bool useTimeStamps;
    float moved;
  } cases[] = {{{0, 40, 120}, true, 18},
               {{0, 40, 120}, false, 9},
               {{5, 5, 5}, true, 9},
               {{0, 40, 30}, true, 9}};
  for (const auto& c : cases) {
    // A new corrector for each case, because the count, times and momenta would otherwise carry
    // over from the case before.
    epi_MotionCor cor = corrector({10, 0, 0});
    cor.useTimeStampsE = c.useTimeStamps;
    for (const double t : c.times) cor.in(frame(triangle, t));
    EXPECT_FLOAT_EQ(tracking(cor).seenE[2].node(0).pos.x, c.moved) << c.times[2];
  }
}

TEST_F(EpiMotionCorTest, NodesOutsideTheMaskKeepStillButAreMeasured) {
  epi_MotionCor cor = corrector({10, 0, 0});
  cor.selectGroupMaskE = 1;
  for (int32 f = 0; f < 3; ++f) cor.in(frame(triangle, 0, {2}));
  const egp_SpatialGraph& third = tracking(cor).seenE[2];
  EXPECT_EQ(third.node(1).pos, ets_Float3DVec(19, 0, 0));
  EXPECT_EQ(third.node(2).pos, ets_Float3DVec(0, 10, 0));
  // Node 2 was not moved ahead in frame 3, so its motion there is the tracker's 10 alone and its
  // momentum 0.9 x 10 = 9, where node 1 has 0.9 x (9 + 10) = 17.1.
  EXPECT_EQ(cor.stateE.momentumArrE[2], ets_Float3DVec(9, 0, 0));
}

TEST_F(EpiMotionCorTest, CollectiveMotion) {
  // A translation stays the translation; positions on one line leave no
  // field to fit and keep their own momenta.
  epi_MotionCor cor = corrector({4, -2, 1});
  cor.estimateCollectiveMotionE = true;
  // Without damping the momentum equals the tracker's offset, so it can be compared exactly. Two
  // frames are enough, as the second one measures.
  cor.factorE = 1;
  for (int32 f = 0; f < 2; ++f) cor.in(frame(triangle));
  for (int32 i = 0; i < 3; ++i) EXPECT_EQ(cor.stateE.momentumArrE[i], ets_Float3DVec(4, -2, 1));

  epi_MotionCor line = corrector({4, -2, 1});
  line.estimateCollectiveMotionE = true;
  const std::vector<ets_Float3DVec> colinear = {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}};
  for (int32 f = 0; f < 2; ++f) line.in(frame(colinear));
  for (int32 i = 0; i < 3; ++i) {
    // The damped offsets of each node itself: 0.9 x 4 = 3.6 and 0.9 x 1 = 0.9.
    EXPECT_NEAR(line.stateE.momentumArrE[i].x, 3.6f, 1e-5);
    EXPECT_NEAR(line.stateE.momentumArrE[i].z, 0.9f, 1e-5);
  }

}

TEST_F(EpiMotionCorTest, SizeTopologyAndModuleErrors) {
  epi_MotionCor cor = corrector({1, 0, 0});
  // Two frames store three momenta; the third is the first to apply them, so only there does a
  // graph of four nodes clash with the array.
  for (int32 f = 0; f < 2; ++f) cor.in(frame(triangle));
  std::vector<ets_Float3DVec> four = triangle;
  four.push_back({5, 5, 0});
  EXPECT_NE(ebs_errorText([&] { cor.in(frame(four)); })
                .find("epi_MotionCor::applyMomenta(): incoming graph has 4 nodes, but size of "
                      "stored momentum array is 3 "),
            std::string::npos);

  epi_MotionCor drop = corrector({1, 0, 0});
  drop.in(frame(triangle));
  // Set after frame 1, so that frame 2, which measures, gets back a graph with one node fewer than
  // went in.
  tracking(drop).dropLastNodeE = true;
  const std::string topology = ebs_errorText([&] { drop.in(frame(triangle)); });
  const std::string suffix = "epi_MotionCor::updateMomenta(): graph in DCR has new topology ";
  ASSERT_GE(topology.size(), suffix.size());
  // The message must end the error text; whatever context is added may only stand before it.
  EXPECT_EQ(topology.substr(topology.size() - suffix.size()), suffix) << topology;

  epi_MotionCor none;
  EXPECT_NE(ebs_errorText([&] { none.in(frame(triangle)); })
                .find("void epi_MotionCor::inProcess() const: cannot do motion correction, no "
                      "tracking module accessible "),
            std::string::npos);
  epi_MotionCor notModule;
  // The assignment itself goes through; the object is refused when a frame is processed.
  notModule.processModuleE = eim_ImageInfo();
  EXPECT_NE(ebs_errorText([&] {
              notModule.in(frame(triangle));
            }).find("process module 'eim_ImageInfo' is not an epi_Module"),
            std::string::npos);
  epi_MotionCor otherOut = corrector({1, 0, 0});
  otherOut.outGraphIdE = epi_TEMP_SPATIAL_GRAPH;
  EXPECT_NE(ebs_errorText([&] {
              otherOut.in(frame(triangle));
            }).find("cannot write result to graph object of type 'epi_TEMP_SPATIAL_GRAPH'"),
            std::string::npos);
}

TEST_F(EpiMotionCorTest, Records203AndOlder) {
  epi_MotionCor cor = corrector({1, 0, 0});
  // Each value differs from its default, so a field lost in writing or reading shows up below.
  cor.factorE = 0.5f;
  cor.useTimeStampsE = true;
  cor.estimateCollectiveMotionE = true;
  cor.selectGroupMaskE = 0xF0u;
  const std::string text = ebs_record(esm_IO_ASCII, cor);
  for (const char* part :
       {"epi_MotionCor version =  2.03 \nin image info id =       epi_MAIN_IMAGE_INFO\n",
        "select group mask =      0XF0\nfactor =                 0.5\n"
        "use time stamps = true\nestimate collective motion = true\n"
        "process module =         ebs_ObjectFRef to esa_TrackingModule",
        "#### END OF epi_MotionCor ####\n"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
  for (const esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    epi_MotionCor back;
    ebs_readRecord(type, ebs_record(type, cor), back);
    EXPECT_FLOAT_EQ(back.factorE, 0.5f);
    EXPECT_TRUE(back.useTimeStampsE);
    EXPECT_TRUE(back.estimateCollectiveMotionE);
    EXPECT_EQ(back.selectGroupMaskE.bitsE, 0xF0u);
    // The tracker travels inside the record, with its one offset.
    EXPECT_EQ(tracking(back).offsetsE.size(), 1u);
  }
  // 2.02: a correction mode after the mask, read and dropped; 2.00: no
  // collective motion either.
  std::string v202 = text;
  v202.replace(v202.find("2.03"), 4, "2.02");
  v202.insert(v202.find("factor ="), "motion correction mode = epi_FLX_MOMENTUM\n");
  epi_MotionCor old;
  ebs_readRecord(esm_IO_ASCII, v202, old);
  EXPECT_FLOAT_EQ(old.factorE, 0.5f);
  EXPECT_TRUE(old.estimateCollectiveMotionE);
  std::string binary = ebs_record(esm_IO_BINARY, cor);
  // The binary version is the four bytes of 203. The assertion guards the edits below, which would
  // throw at npos.
  const size_t version = binary.find(le32(203));
  ASSERT_NE(version, std::string::npos);
  binary.replace(version, 4, le32(202));
  // Four bytes of version, then four ids and the mask at four bytes each: the old mode stands 24
  // bytes after the start of the version.
  binary.insert(version + 4 + 5 * 4, le32(2));  // after the ids and the mask
  epi_MotionCor oldBinary;
  ebs_readRecord(esm_IO_BINARY, binary, oldBinary);
  EXPECT_FLOAT_EQ(oldBinary.factorE, 0.5f);
  EXPECT_TRUE(oldBinary.estimateCollectiveMotionE);
  std::string v203 = text;
  // A version newer than the class writes must be refused.
  v203.replace(v203.find("2.03"), 4, "2.04");
  EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, v203, old); }), "");

  // The state record: version 1.00; previous positions rebuilt on reading.
  for (int32 f = 0; f < 2; ++f) cor.in(frame(triangle, f));
  const std::string state = ebs_record(esm_IO_ASCII, cor.stateE);
  EXPECT_NE(state.find("epi_MotionCorState version = 1.00\nseq count =        2\n"),
            std::string::npos)
      << state;
  for (const esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    epi_MotionCorState back;
    ebs_readRecord(type, ebs_record(type, cor.stateE), back);
    EXPECT_EQ(back.seqCountE, 2);
    EXPECT_EQ(back.timeQE, 1);
    ASSERT_EQ(back.prevPosArrE.size(), 3);
    // The incoming position of node 1, not the 11 the tracker moved it to.
    EXPECT_EQ(back.prevPosArrE[1], ets_Float3DVec(10, 0, 0));
    EXPECT_EQ(back.momentumArrE[1], cor.stateE.momentumArrE[1]);
    // This operator is true for any epi_MotionCorState, so the content is verified by the field
    // checks above.
    EXPECT_TRUE(back == cor.stateE);
  }
}

}  // namespace
