/*
 * Checks the composite detectors with scripted ones in place of real ones, so that confidences and
 * node positions can be worked out by hand. A scripted detector adds a set shift to the nodes,
 * returns a set confidence and records its last input and its number of runs. The tests compare
 * the fused, chained or mirrored result with numbers derived from these shifts. Error texts are
 * compared in full, so their wording is part of what is checked.
 */
#include "vision/vde/vde_local_detector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vde/testing/vde_scripted_module.h"
#include "vision/vde/testing/vde_scripted_parts.h"
#include "vision/vde/vde_pose.h"

namespace {

// Puts a new object into refA, which becomes its only owner.
template <class T>
T* hold(ebs_ObjectRef& refA, T* objectA) {
  objectA->unref();
  refA.objectPtr = ebs_ObjectPtr(objectA);
  return objectA;
}

egp_SpatialGraph graphOf(const std::vector<std::pair<int32, ets_Float3DVec>>& nodesA) {
  egp_SpatialGraph graph;
  for (const auto& n : nodesA) {
    egp_SpatialNode& node = dynamic_cast<egp_SpatialNode&>(graph.insertNode());
    node.id = n.first;
    node.pos = n.second;
  }
  return graph;
}

class VdeLocalDetector : public testing::Test {
 protected:
  static void SetUpTestSuite() { esa_init(); }

  // A parallel array of scripted detectors with these confidences; element
  // i moves the nodes by (i + 1, 0, 0).
  vde_LocalDetectorPrlArr prlArr(const std::vector<float>& confsA, const char* methodA) {
    vde_LocalDetectorPrlArr arr;
    ebs_ObjectArr* elements = hold(arr.arrRefE, new ebs_ObjectArr);
    elements->size(static_cast<int32>(confsA.size()));
    for (size_t i = 0; i < confsA.size(); ++i) {
      hold((*elements)[static_cast<int32>(i)],
           new esa_ScriptedLocalDetector(confsA[i], ets_Float3DVec(i + 1.0f, 0, 0)));
    }
    arr.fusionMethodE = methodA;
    return arr;
  }

  eim_ByteImage image{8, 8, true};
  egp_SpatialGraph input = graphOf({{5, {10, 20, 0}}, {6, {30, 40, 0}}});
};

TEST_F(VdeLocalDetector, FusionMethods) {
  struct Case {
    const char* method;
    std::vector<float> confs;
    float conf;
    // x of node 5 in the result, and the node count.
    float x;
    int32 nodes;
  };
  // Element 0 moves node 5 from x = 10 to 11 and element 1 moves it to 12, so x tells which
  // element's graph was kept. Appending gives 2 + 2 nodes with the first element's in front, and
  // the mean confidence (0.4 + 0.8) / 2 = 0.6. Fusing gives (1 + 3) / 2 = 2: the element with
  // confidence 0 is left out of the divisor too.
  const Case cases[] = {
      // The second element wins; the third is not strictly greater.
      {"max conf", {0.2f, 0.7f, 0.7f}, 0.7f, 12, 2},
      {"", {0.2f, 0.7f, 0.7f}, 0.7f, 12, 2},
      // Nothing positive: the input graph.
      {"max conf", {-0.5f, -0.1f}, 0, 10, 2},
      {"append nodes", {0.4f, 0.8f}, 0.6f, 11, 4},
      // Weighted by 1 and 3: x = (11 + 3 * 12) / 4; the element with
      // confidence 0 contributes nothing.
      {"fuse graphs", {1, 3, 0}, 2, 11.75f, 2},
      // No contribution at all: the input graph, not an empty one.
      {"fuse graphs", {0, -1}, 0, 10, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.confs.size()));
    const vde_LocalDetectorPrlArr arr = prlArr(c.confs, c.method);
    egp_SpatialGraph out;
    EXPECT_FLOAT_EQ(arr.process(image, input, out), c.conf);
    ASSERT_EQ(out.nodeCount(), c.nodes);
    EXPECT_EQ(out.node(0).id, 5);
    EXPECT_FLOAT_EQ(out.node(0).pos.x, c.x);
    EXPECT_FLOAT_EQ(out.node(0).pos.y, 20);
  }
}

TEST_F(VdeLocalDetector, FuseGraphsAveragesNodesAndMatrices) {
  vde_LocalDetectorPrlArr arr = prlArr({1, 3}, "fuse graphs");
  // Node 7 only in the first element's graph keeps its own position.
  egp_SpatialGraph in = graphOf({{5, {0, 0, 0}}, {7, {2, 2, 2}}});
  egp_SpatialGraph out;
  EXPECT_FLOAT_EQ(arr.process(image, in, out), 2);
  ASSERT_EQ(out.nodeCount(), 2);
  // Node 5 lands at 1 and 2, giving (1 * 1 + 3 * 2) / 4 = 1.75; node 7 lands at 3 and 4, giving (1
  // * 3 + 3 * 4) / 4 = 3.75.
  EXPECT_FLOAT_EQ(out.node(0).pos.x, 1.75f);
  EXPECT_FLOAT_EQ(out.node(1).pos.x, 3.75f);
  // Both inputs carry the identity, and so does the weighted mean.
  EXPECT_TRUE(out.principalMat == ets_Float3DMat(1, 0, 0, 0, 1, 0, 0, 0, 1));
  // In place: input and output the same graph.
  EXPECT_FLOAT_EQ(arr.process(image, in, in), 2);
  // The same value as before shows that the second element still read the original positions and
  // not a graph already overwritten by the first.
  EXPECT_FLOAT_EQ(in.node(0).pos.x, 1.75f);

  // The weighted sum is divided by the weight: (4 + 2 * 5) / 3, which a
  // product with 1 / 3 misses in the last bit.
  egp_SpatialGraph three = graphOf({{5, {3, 0, 0}}});
  EXPECT_FLOAT_EQ(prlArr({1, 2}, "fuse graphs").process(image, three, out), 1.5f);
  // The comparison is exact because EXPECT_FLOAT_EQ accepts a few units in the last place and
  // would let the rounding difference pass.
  EXPECT_EQ(out.node(0).pos.x, 14.0f / 3.0f);
}

TEST_F(VdeLocalDetector, PrlArrErrors) {
  const std::string signature =
      "ert_Error float vde_LocalDetectorPrlArr::process( const eim_Image& imageA, const "
      "egp_SpatialGraph& inGraphA, egp_SpatialGraph& outGraphA ) const:\n";
  egp_SpatialGraph out;
  vde_LocalDetectorPrlArr empty;
  EXPECT_EQ(ebs_errorText([&] { empty.process(image, input, out); }), signature + "array is empty");
  hold(empty.arrRefE, new ebs_ObjectArr);
  EXPECT_EQ(ebs_errorText([&] { empty.process(image, input, out); }), signature + "array is empty");
  vde_LocalDetectorPrlArr wrongArr;
  hold(wrongArr.arrRefE, new ebs_FloatArr);
  EXPECT_EQ(ebs_errorText([&] { wrongArr.process(image, input, out); }),
            signature + "wrong array object (ebs_FloatArr)");
  vde_LocalDetectorPrlArr arr = prlArr({1}, "average");
  EXPECT_EQ(ebs_errorText([&] { arr.process(image, input, out); }),
            signature + "Unhandled fusion method 'average'");
  hold(dynamic_cast<ebs_ObjectArr&>(*arr.arrRefE.objectPtr)[0], new ebs_FloatArr);
  // The method goes back to a known name so that the wrong element is the only thing left to
  // refuse.
  arr.fusionMethodE = "max conf";
  EXPECT_EQ(ebs_errorText([&] { arr.process(image, input, out); }),
            signature + "array contains wrong detector object (ebs_FloatArr)");
}

TEST_F(VdeLocalDetector, SequenceChainsItsElements) {
  vde_LocalDetectorSequence sequence;
  egp_SpatialGraph out;
  // An empty sequence is no error, unlike an empty parallel array: it returns 0.
  EXPECT_FLOAT_EQ(sequence.process(image, input, out), 0);
  esa_ScriptedLocalDetector first(0.2f, {1, 0, 0});
  first.refPoseE = ets_Float2DVec(10, 20);
  esa_ScriptedLocalDetector second(0.6f, {0, 2, 0});
  sequence.sequenceE.size(2);
  ebs_ObjectRef& r0 = sequence.sequenceE[0];
  r0 = first;
  ebs_ObjectRef& r1 = sequence.sequenceE[1];
  r1 = second;
  // The confidence is the mean (0.2 + 0.6) / 2. Both shifts appear in one graph: x from the first
  // element, y from the second.
  EXPECT_FLOAT_EQ(sequence.process(image, input, out), 0.4f);
  EXPECT_FLOAT_EQ(out.node(0).pos.x, 11);
  EXPECT_FLOAT_EQ(out.node(0).pos.y, 22);
  // The second element saw the first one's output.
  const auto& ran =
      dynamic_cast<const esa_ScriptedLocalDetector&>(sequence.sequenceE.elementObject(1));
  EXPECT_FLOAT_EQ(ran.lastInputE.node(0).pos.x, 11);
  EXPECT_FLOAT_EQ(sequence.refPose().x, 5);
  EXPECT_FLOAT_EQ(sequence.refPose().y, 10);
  ebs_ObjectRef& r2 = sequence.sequenceE[1];
  r2 = ebs_FloatArr();
  EXPECT_EQ(ebs_errorText([&] { sequence.process(image, input, out); }),
            "ert_Error float vde_LocalDetectorSequence::process( .... ):\nsequenceE[1] is "
            "ebs_FloatArr (must be vde_LocalDetector)");
}

TEST_F(VdeLocalDetector, PoseDetectorRunsNearItsPose) {
  vde_LocalPoseDetector pose;
  esa_ScriptedLocalDetector* inner =
      hold(pose.detectorRefE, new esa_ScriptedLocalDetector(0.5f, {1, 0, 0}));
  inner->refPoseE = ets_Float2DVec(0, 30);
  pose.enforcePanSymmetryE = true;
  pose.tiltDevE = 10;
  pose.panDevE = 15;
  // A flat list in which each left id is followed by its right id; here 5 and 6 swap.
  ebs_IntArr* map = hold(pose.nodeIdMapRefE, new ebs_IntArr);
  map->append(5);
  map->append(6);

  struct Case {
    float tilt, pan;
    float conf;
    int32 runs;
    // Whether the detector saw the mirrored ids.
    bool mirrored;
  };
  // The window around (0, 30) is tilt -10 to 10 and pan 15 to 45. Pan 20 lies inside and runs
  // directly, while its mirror -20 is 50 away from 30. Pan -25 is 55 away, but its mirror 25 is
  // only 5 away, so the one run sees the mirrored graph. Tilt 12 exceeds 10, and mirroring does
  // not change tilt, so nothing runs.
  const Case cases[] = {{0, 20, 0.5f, 1, false}, {0, -25, 0.5f, 1, true}, {12, 20, 0, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pan);
    egp_SpatialGraph in = input;
    in.principalMat = vde_poseMat({c.tilt, c.pan, 0}, vde_EULER_CONVENTION_0);
    // One scripted detector serves all cases, so its records are cleared before each.
    inner->runsE = 0;
    inner->lastInputE = egp_SpatialGraph();
    egp_SpatialGraph out;
    EXPECT_FLOAT_EQ(pose.process(image, in, out), c.conf);
    EXPECT_EQ(inner->runsE, c.runs);
    // The result carries the original ids and pose.
    EXPECT_EQ(out.node(0).id, 5);
    EXPECT_NEAR(vde_poseVec(out.principalMat, vde_EULER_CONVENTION_0).y, c.pan, 1e-3);
    // Mirroring changes ids and pan but no positions, so the shift of +1 takes x from 10 to 11 in
    // the mirrored run as well.
    EXPECT_FLOAT_EQ(out.node(0).pos.x, c.runs > 0 ? 11 : 10);
    if (c.runs > 0) {
      EXPECT_EQ(inner->lastInputE.node(0).id, c.mirrored ? 6 : 5);
      EXPECT_NEAR(vde_poseVec(inner->lastInputE.principalMat, vde_EULER_CONVENTION_0).y,
                  c.mirrored ? -c.pan : c.pan, 1e-3);
    }
  }
  EXPECT_FLOAT_EQ(pose.refPose().y, 0);  // pan symmetry
  pose.detectorRefE.objectPtr = ebs_ObjectPtr();
  egp_SpatialGraph out;
  EXPECT_EQ(ebs_errorText([&] { pose.process(image, input, out); }),
            "ert_Error float vde_LocalPoseDetector::process( .... ):\nMissing or incorrect "
            "detector object");
}

TEST_F(VdeLocalDetector, IdMapPairsLeftAndRight) {
  const vde_LocalPoseDetector pose;
  ebs_IntAssoc registry;
  registry.add("LeftEye", 3);
  // A left name without its right partner gives no pair.
  EXPECT_EQ(pose.idMap(registry).size(), 0);
  registry.add("RightEye", 4);
  registry.add("LeftMouthCorner", 9);
  registry.add("RightMouthCorner", 10);
  // A name without a side prefix is skipped, so five entries give two pairs, stored as four ids.
  registry.add("Nose", 7);
  const ebs_IntArr map = pose.idMap(registry);
  ASSERT_EQ(map.size(), 4);
  // Registry order is name order.
  EXPECT_EQ(map[0], 3);
  EXPECT_EQ(map[1], 4);
  EXPECT_EQ(map[2], 9);
  EXPECT_EQ(map[3], 10);
  registry.add("Left####", 11);
  EXPECT_EQ(ebs_errorText([&] { pose.idMap(registry); }),
            "ert_Error ebs_IntArr vde_LocalPoseDetector::idMap( const ebs_IntAssoc& assocA ) "
            "const:\npartial string '####' is used as indentifyer in node registry");

  // A node registry in the record becomes the pairs.
  vde_LocalPoseDetector read;
  ebs_IntAssoc eyes;
  eyes.add("LeftEye", 3);
  eyes.add("RightEye", 4);
  vde_LocalPoseDetector written;
  written.nodeIdMapRefE = eyes;
  written.tiltDevE = 7;
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    ebs_readRecord(type, ebs_record(type, written), read);
    // The cast throws unless the registry was turned into an array on reading. The object is
    // reused for both formats, so a size of 2 also shows that the second read replaces the pairs
    // instead of adding to them.
    const ebs_IntArr& pairs = dynamic_cast<const ebs_IntArr&>(*read.nodeIdMapRefE.objectPtr);
    ASSERT_EQ(pairs.size(), 2);
    EXPECT_EQ(pairs[1], 4);
    EXPECT_FLOAT_EQ(read.tiltDevE, 7);
  }
}

TEST_F(VdeLocalDetector, PrlArrRecordReadsTheFusionMethodFromVersion101) {
  vde_LocalDetectorPrlArr arr = prlArr({0.5f}, "fuse graphs");
  vde_LocalDetectorPrlArr read;
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    ebs_readRecord(type, ebs_record(type, arr), read);
    EXPECT_STREQ(read.fusionMethodE.cStr(), "fuse graphs");
    egp_SpatialGraph out;
    EXPECT_FLOAT_EQ(read.process(image, input, out), 0.5f);
  }
  std::string text = ebs_record(esm_IO_ASCII, arr);
  const size_t at = text.find("1.01");
  ASSERT_NE(at, std::string::npos);
  // An older record is imitated by lowering the version and cutting the text off where the fusion
  // method starts. The check above is needed because replace throws when the position is npos.
  text.replace(at, 4, "1.00");
  text = text.substr(0, text.find("fusion method"));
  // The object still holds "fuse graphs" from the loop, so a method left as it was would show
  // here.
  ebs_readRecord(esm_IO_ASCII, text, read);
  EXPECT_STREQ(read.fusionMethodE.cStr(), "");
}

}  // namespace
