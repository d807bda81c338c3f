#include "vision/vpf/vpf_local_detector.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/egp/egp_test_groups.h"
#include "vision/ets/ets_float_mat.h"
#include "vision/ets/ets_vec.h"
#include "vision/vde/vde_pose.h"
#include "vision/vpf/testing/vpf_scan_fixtures.h"
#include "vision/vpf/vpf_eigen_shape_map.h"
#include "vision/vpf/vpf_library.h"

namespace {

class VpfLocalDetectorTest : public testing::Test {
 protected:
  void SetUp() override { vpf_init(); }
};

constexpr int32 patchSide = 9;

// A 9 x 9 feature that rises with the brightness of its middle 3 x 3
// against the whole window: v = 9 (mean of the middle - mean of the
// window) / deviation, activity 10 round(v) up to 310. It peaks where a
// bright 3 x 3 square fills the middle.
vpf_RectFeature brightMiddleFeature() {
  vpf_RectFeature feature;
  feature.patchWidthE = patchSide;
  feature.patchHeightE = patchSide;
  feature.tblSizeE = 32;
  std::vector<float> table;
  for (int e = 0; e < 32; ++e) table.push_back(10.0f * static_cast<float>(e));
  vpf_addRectFeature(feature, {{3, 3, 6, 6, 1.0f}, {0, 0, 9, 9, -9.0f / 81.0f}}, 0.0f, table);
  return feature;
}

// Face landmarks in the reference frame, at pixel centres.
const std::vector<vpf_TestNode> refNodes = {
    {1, 0.5f, 0.5f}, {2, 36.5f, 0.5f}, {3, 18.5f, 18.5f}, {4, 6.5f, 33.5f}, {5, 30.5f, 33.5f}};
// Where the face lies in the picture.
constexpr float faceX = 40, faceY = 30;

egp_SpatialGraph trueFace() {
  std::vector<vpf_TestNode> nodes = refNodes;
  for (vpf_TestNode& n : nodes) {
    n.x += faceX;
    n.y += faceY;
  }
  return vpf_graphOf(nodes);
}

// Bright 3 x 3 squares at the true landmarks; the one of landmark movedA
// (when given) 3 pixels right and down of it.
eim_ByteImage facePicture(int32 movedA = -1) {
  std::vector<vpf_Square> squares;
  const egp_SpatialGraph face = trueFace();
  for (int32 i = 0; i < face.nodeCount(); ++i) {
    const int32 move = i == movedA ? 3 : 0;
    squares.push_back({static_cast<int32>(face.node(i).pos.x) - 1 + move,
                       static_cast<int32>(face.node(i).pos.y) - 1 + move, 3});
  }
  return vpf_squaresPicture(120, 100, squares);
}

// One scan node per landmark, each with the bright-middle feature.
vpf_LocalDetector faceDetector() {
  vpf_LocalDetector detector;
  detector.patchWidthE = patchSide;
  detector.patchHeightE = patchSide;
  detector.scanWidthE = 8;
  detector.scanHeightE = 8;
  detector.refGraphE = vpf_graphOf(refNodes);
  ebs_ObjectArr features;
  for (size_t i = 0; i < refNodes.size(); ++i) {
    detector.nodesE.append(ets_Float2DVec(refNodes[i].x, refNodes[i].y));
    features.push() = brightMiddleFeature();
    detector.labelList1E.append(ebs_String(("node " + std::to_string(i)).c_str()));
    detector.labelList2E.append(ebs_String("on"));
    detector.labelList3E.append(ebs_String(""));
  }
  detector.featureArrE = features;
  return detector;
}

// The true face with each landmark moved by up to 2 pixels.
egp_SpatialGraph perturbedFace() {
  egp_SpatialGraph graph = trueFace();
  const float moves[5][2] = {{2, -1}, {-2, 1}, {1, 2}, {-1, -2}, {2, 2}};
  for (int32 i = 0; i < graph.nodeCount(); ++i) {
    graph.node(i).pos.x += moves[i][0];
    graph.node(i).pos.y += moves[i][1];
  }
  return graph;
}

float distance(const egp_SpatialNode& aA, const egp_SpatialNode& bA) {
  return std::hypot(aA.pos.x - bA.pos.x, aA.pos.y - bA.pos.y);
}

TEST_F(VpfLocalDetectorTest, MovesPerturbedLandmarksBackWithQualityFromTheActivities) {
  const egp_SpatialGraph truth = trueFace();
  const egp_SpatialGraph input = perturbedFace();
  for (bool weighted : {false, true}) {
    SCOPED_TRACE(weighted);
    vpf_LocalDetector detector = faceDetector();
    detector.weightedPositionE = weighted;
    detector.refPoseE = ets_Float3DVec(5, -10, 0);
    egp_SpatialGraph out;
    const float quality = detector.process(facePicture(), input, out);
    ASSERT_EQ(out.nodeCount(), truth.nodeCount());
    for (int32 i = 0; i < truth.nodeCount(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(out.node(i).id, truth.node(i).id);
      EXPECT_GT(distance(input.node(i), truth.node(i)), 2.0f);
      EXPECT_LT(distance(out.node(i), truth.node(i)), 0.75f);
    }
    // Every node found: (n - 1 + m) / n with m the mean activity.
    const ebs_FloatArr act = detector.actArr();
    ASSERT_EQ(act.size(), 5);
    double mean = 0;
    for (int32 i = 0; i < 5; ++i) {
      EXPECT_GT(act[i], 0.0f);
      mean += act[i];
    }
    mean /= 5;
    EXPECT_NEAR(quality, (5 - 1 + mean) / 5, 1e-5);
    EXPECT_EQ(detector.refPose().x, 5.0f);
    EXPECT_EQ(detector.refPose().y, -10.0f);
    EXPECT_EQ(out.principalMat, vde_poseMat(detector.refPoseE, vde_EULER_CONVENTION_0));
  }
}

TEST_F(VpfLocalDetectorTest, NodesInNoGroupAreRefinedLikeAnyOther) {
  // Reference and input graphs in no group, or partly so, give the graph of
  // the same graphs in group 1, with their own groups, and kept input nodes
  // are not taken twice.
  for (bool keep : {false, true}) {
    const auto run = [&](egp_GroupCase refA, egp_GroupCase inA) {
      vpf_LocalDetector detector = faceDetector();
      detector.keepInputNodesE = keep;
      detector.refGraphE = egp_withGroups(vpf_graphOf(refNodes), refA.bits, refA.oddBits);
      egp_SpatialGraph out;
      const float quality = detector.process(
          facePicture(), egp_withGroups(perturbedFace(), inA.bits, inA.oddBits), out);
      return std::make_pair(quality, out);
    };
    const auto expected = run({1, 1}, {1, 1});
    for (const egp_GroupCase& ref : egp_groupCases) {
      for (const egp_GroupCase& in : {egp_GroupCase{1, 1}, ref}) {
        SCOPED_TRACE(testing::Message()
                     << keep << " " << ref.bits << ref.oddBits << " " << in.bits << in.oddBits);
        const auto got = run(ref, in);
        EXPECT_EQ(got.first, expected.first);
        ASSERT_EQ(got.second.nodeCount(), expected.second.nodeCount());
        EXPECT_EQ(got.second.principalMat, expected.second.principalMat);
        for (int32 i = 0; i < got.second.nodeCount(); ++i) {
          EXPECT_EQ(got.second.node(i).pos, expected.second.node(i).pos) << i;
          EXPECT_EQ(got.second.node(i).bf.bitsE, i % 2 ? ref.oddBits : ref.bits) << i;
        }
      }
    }
  }
}

TEST_F(VpfLocalDetectorTest, AnOutlierKeepsItsExpectedPositionWhenResetIsAsked) {
  // Landmark 4's square lies 3 pixels right and down of where the others
  // put it: found there, it is far from the affine fit of the others.
  const egp_SpatialGraph truth = trueFace();
  const egp_SpatialGraph input = truth;
  vpf_LocalDetector detector = faceDetector();
  detector.outlierDistanceE = 2;
  detector.resetUndetectedE = true;
  egp_SpatialGraph out;
  detector.process(facePicture(4), input, out);
  EXPECT_EQ(detector.actArr()[4], -1.0f);
  for (int32 i = 0; i < 4; ++i) EXPECT_LT(distance(out.node(i), truth.node(i)), 1.0f) << i;
  // Node 4 stays where the input graph put it.
  EXPECT_LT(distance(out.node(4), input.node(4)), 1.0f);

  // Without the outlier test the node follows the moved square.
  vpf_LocalDetector plain = faceDetector();
  plain.process(facePicture(4), input, out);
  EXPECT_GT(plain.actArr()[4], 0.0f);
  egp_SpatialGraph moved = truth;
  moved.node(4).pos.x += 3;
  moved.node(4).pos.y += 3;
  EXPECT_LT(distance(out.node(4), moved.node(4)), 1.0f);
}

TEST_F(VpfLocalDetectorTest, ARegionWithoutWindowLeavesTheNodeUnfound) {
  // A scan range of -8 leaves a 1 x 1 region where a 9 x 9 window cannot
  // lie: nothing is read, the node is not found and keeps its expected
  // position with the reset; with no node found the quality is 0.
  vpf_LocalDetector detector = faceDetector();
  detector.scanWidthE = -8;
  detector.scanHeightE = -8;
  detector.resetUndetectedE = true;
  const egp_SpatialGraph input = perturbedFace();
  egp_SpatialGraph out;
  EXPECT_EQ(ebs_errorText([&] { EXPECT_EQ(detector.process(facePicture(), input, out), 0.0f); }),
            "");
  const ebs_FloatArr act = detector.actArr();
  ASSERT_EQ(act.size(), 5);
  for (int32 i = 0; i < 5; ++i) {
    EXPECT_EQ(act[i], -FLT_MAX) << i;
    EXPECT_LT(distance(out.node(i), input.node(i)), 0.5f) << i;
  }
}

TEST_F(VpfLocalDetectorTest, RecordsRoundTripInBothModes) {
  vpf_LocalDetector detector = faceDetector();
  detector.outlierDistanceE = 2.5f;
  detector.weightedPositionE = true;
  detector.minContrastE = 0.5f;
  detector.refPoseE = ets_Float3DVec(1, 2, 3);
  detector.shapeMapE = vpf_EigenShapeMap();
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    SCOPED_TRACE(io);
    const std::string record = ebs_record(io, detector);
    vpf_LocalDetector read;
    ebs_readRecord(io, record, read);
    EXPECT_EQ(ebs_record(io, read), record);
    EXPECT_EQ(read.nodesE.size(), 5);
    EXPECT_EQ(read.refPoseE.z, 3.0f);
  }
  const std::string ascii = ebs_record(esm_IO_ASCII, detector);
  EXPECT_NE(ascii.find("vpf_LocalDetector 1.03\npatch width =          9\n"), std::string::npos)
      << ascii;
  EXPECT_NE(ascii.find("\nnodes = 5\n\"on\" \"node 0\" \"\" ( 0.5, 0.5 )\n"), std::string::npos)
      << ascii;
  EXPECT_NE(ascii.find("\nref pose =                   "), std::string::npos);
  // The factory makes it.
  ebs_Object* created = vpf_create(0x41C011);
  EXPECT_NE(dynamic_cast<vpf_LocalDetector*>(created), nullptr);
  delete created;
}

// The ascii record of detectorA with its node block replaced by blockA.
std::string withNodeBlock(const vpf_LocalDetector& detectorA, const std::string& blockA) {
  std::string text = ebs_record(esm_IO_ASCII, detectorA);
  const size_t begin = text.find("nodes = ");
  const size_t end = text.find("weighted position =");
  return text.substr(0, begin) + blockA + text.substr(end);
}

TEST_F(VpfLocalDetectorTest, ScanNodeListAndDisabledNodes) {
  vpf_LocalDetector detector = faceDetector();
  // Three nodes with three features; the middle one disabled by its second
  // label (the first on the line).
  ebs_ObjectArr features;
  for (int32 side : {5, 7, 9}) features.push() = vpf_markedRectFeature(side, 0, 0, 1, 1);
  detector.featureArrE = features;
  struct Case {
    const char* name;
    std::string block;
  };
  const std::vector<Case> cases = {
      {"counted",
       "nodes = 3\n\"a\" \"A\" \"x\" ( 1, 2 )\n\"-\" \"B\" \"y\" ( 3, 4 )\n"
       "\"c\" \"C\" \"z\" ( 5, 6 )\n"},
      {"listed",
       "scan nodes:\n\"a\" \"A\" \"x\" ( 1, 2 )\n\"-\" \"B\" \"y\" ( 3, 4 )\n"
       "\"c\" \"C\" \"z\" ( 5, 6 )\nend_of_nodes\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vpf_LocalDetector read;
    ebs_readRecord(esm_IO_ASCII, withNodeBlock(detector, c.block), read);
    ASSERT_EQ(read.nodesE.size(), 2);
    EXPECT_EQ(read.nodesE[1].x, 5.0f);
    EXPECT_EQ(read.nodesE[1].y, 6.0f);
    EXPECT_EQ(std::string(read.labelList1E[1].cStr()), "C");
    EXPECT_EQ(std::string(read.labelList2E[0].cStr()), "a");
    EXPECT_EQ(std::string(read.labelList3E[1].cStr()), "z");
    const auto& kept = dynamic_cast<const ebs_ObjectArr&>(*read.featureArrE.objectPtr);
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(dynamic_cast<const vpf_Feature&>(kept.elementObject(1)).patchWidth(), 9);
  }
}

TEST_F(VpfLocalDetectorTest, AsciiListFormMergesItsDetectors) {
  // An inline list of detectors, each with its second node disabled, then
  // the settings of the whole.
  vpf_LocalDetector element = faceDetector();
  element.nodesE.size(2);
  element.labelList2E[1] = ebs_String("-");
  ebs_ObjectList list;
  list.append() = element;
  element.nodesE[0] = ets_Float2DVec(7, 8);
  list.append() = element;
  const std::string record = "vpf_LocalDetector 1.03\n" + ebs_record(esm_IO_ASCII, list) +
                             "weighted position = true\nreset undetected positions = true\n"
                             "keep input nodes = false\ncompact features = false\n"
                             "min contrast = 0.25\nshape map = NULL\nref pose = ( 1, 2, 3 )\n";
  vpf_LocalDetector read;
  const int64 end = ebs_readRecord(esm_IO_ASCII, record, read);
  EXPECT_EQ(end, static_cast<int64>(record.size()) - 1);
  ASSERT_EQ(read.nodesE.size(), 2);
  EXPECT_EQ(read.nodesE[1].x, 7.0f);
  EXPECT_EQ(std::string(read.labelList1E[1].cStr()), "node 0");
  EXPECT_EQ(dynamic_cast<const ebs_ObjectCollection&>(*read.featureArrE.objectPtr).size(), 2);
  EXPECT_TRUE(read.weightedPositionE);
  EXPECT_TRUE(read.resetUndetectedE);
  EXPECT_EQ(read.minContrastE, 0.25f);
  EXPECT_EQ(read.refPoseE.z, 3.0f);
}

TEST_F(VpfLocalDetectorTest, OldRecordsConvertTheirPcaMap) {
  // The pca map: eigen matrix under 515, average under 516, reference
  // graph under 2.
  ets_FloatMat mat;
  mat.size(10, 2);
  ets_FloatVec avg;
  avg.size(10);
  for (int32 i = 0; i < 10; ++i) {
    avg[i] = static_cast<float>(i);
    mat[0][i] = i == 0 ? 1.0f : 0.0f;
    mat[1][i] = i == 1 ? 1.0f : 0.0f;
  }
  ebs_ObjectSet pca;
  pca.add(515) = mat;
  pca.add(516) = avg;
  pca.add(2) = vpf_graphOf(refNodes);
  vpf_LocalDetector detector = faceDetector();
  detector.shapeMapE = pca;
  // A 1.01 record: the pca map and its dimension where the shape map
  // stands, no reference pose.
  auto oldRecord = [](const vpf_LocalDetector& detectorA) {
    std::string text = ebs_record(esm_IO_ASCII, detectorA);
    text.replace(text.find("1.03"), 4, "1.01");
    text.replace(text.find("shape map ="), 11, "pca map =");
    text.replace(text.find("\nnodes = "), 1, "\ndim pca sub space = 2\n");
    return text.substr(0, text.find("ref pose ="));
  };
  vpf_LocalDetector read;
  read.refPoseE = ets_Float3DVec(0, 0, 0);
  EXPECT_EQ(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, oldRecord(detector), read); }), "");
  const auto* map = dynamic_cast<const vpf_EigenShapeMap*>(read.shapeMapE.objectPtr.get());
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->subDimE, 2);
  ASSERT_EQ(map->avgE.size(), 10);
  EXPECT_EQ(map->avgE[7], 7.0f);
  EXPECT_EQ(map->eigenMatE.height(), 2);
  EXPECT_EQ(map->eigenMatE[1][1], 1.0f);
  EXPECT_TRUE(map->refGraphE.contentEqual(vpf_graphOf(refNodes)));
  // A record written now stores the converted map.
  EXPECT_NE(ebs_record(esm_IO_ASCII, read).find("vpf_EigenShapeMap"), std::string::npos);

  // A pca map without its average fails in the object set.
  ebs_ObjectSet partial;
  partial.add(515) = mat;
  partial.add(2) = vpf_graphOf(refNodes);
  detector.shapeMapE = partial;
  EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, oldRecord(detector), read); }), "");
}

TEST_F(VpfLocalDetectorTest, CreateAndMergeJoinNodesOrRefuse) {
  vpf_LocalDetector first = faceDetector();
  vpf_LocalDetector second = faceDetector();
  second.nodesE.size(2);
  second.labelList2E[1] = ebs_String("-");
  ebs_ObjectArr two;
  two.size(2);
  two.setElement(0, first);
  two.setElement(1, second);
  vpf_LocalDetector made;
  made.create(two);
  // 5 + 2 nodes, one disabled; features of the disabled node drop too.
  EXPECT_EQ(made.nodesE.size(), 6);
  EXPECT_EQ(made.labelList1E.size(), 6);
  EXPECT_EQ(dynamic_cast<const ebs_ObjectCollection&>(*made.featureArrE.objectPtr).size(), 6);
  // Assigning a collection creates too.
  vpf_LocalDetector assigned;
  static_cast<ebs_Object&>(assigned) = two;
  EXPECT_EQ(ebs_record(esm_IO_BINARY, assigned), ebs_record(esm_IO_BINARY, made));

  const std::string sig =
      "ert_Error void vpf_LocalDetector::merge( const vde_LocalDetector& "
      "detectorA ):\n";
  struct Case {
    const char* message;
    std::function<void(vpf_LocalDetector&)> change;
  };
  const std::vector<Case> cases = {
      {"patchWidthE differs", [](vpf_LocalDetector& d) { d.patchWidthE = 7; }},
      {"patchHeightE differs", [](vpf_LocalDetector& d) { d.patchHeightE = 7; }},
      {"scanWidthE differs", [](vpf_LocalDetector& d) { d.scanWidthE = 6; }},
      {"scanHeightE differs", [](vpf_LocalDetector& d) { d.scanHeightE = 6; }},
      {"interpolatedWarpingE differs",
       [](vpf_LocalDetector& d) { d.interpolatedWarpingE = false; }},
      {"warpScaleThresholdE differs", [](vpf_LocalDetector& d) { d.warpScaleThresholdE = 3; }},
  };
  for (const Case& c : cases) {
    vpf_LocalDetector other = faceDetector();
    c.change(other);
    vpf_LocalDetector target = faceDetector();
    EXPECT_EQ(ebs_errorText([&] { target.merge(other); }), sig + c.message);
    EXPECT_EQ(target.nodesE.size(), 5);
  }
  EXPECT_EQ(ebs_errorText([&] { first.merge(vde_LocalDetectorSequence()); }),
            sig + "Incorrect detector (vde_LocalDetectorSequence)");

  const std::string createSig =
      "ert_Error void vpf_LocalDetector::create( const ebs_ObjectCollection& detectorArrE ) "
      "const:\n";
  EXPECT_EQ(ebs_errorText([&] { made.create(ebs_ObjectArr()); }), createSig + "array is empty");
  two.setElement(1, vpf_graphOf(refNodes));
  EXPECT_EQ(ebs_errorText([&] { made.create(two); }),
            createSig + "invalid detector in array (egp_SpatialGraph)");
  EXPECT_EQ(ebs_errorText([&] { made = static_cast<const ebs_Object&>(vpf_graphOf(refNodes)); }),
            "ert_Error ebs_Object& vpf_LocalDetector::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'egp_SpatialGraph&' into 'vpf_LocalDetector&'");
}

TEST_F(VpfLocalDetectorTest, FeatureAndShapeMapErrors) {
  const std::string processSig =
      "ert_Error float vpf_LocalDetector::process( const eim_ByteImage& imageA, const "
      "egp_SpatialGraph& inGraphA, egp_SpatialGraph& outGraphA ) const:\n";
  const std::string initSig = "ert_Error void vpf_LocalDetector::init() const:\n";
  ebs_ObjectArr perLevel;
  perLevel.push() = ebs_ObjectArr();
  struct Case {
    const char* name;
    std::function<void(vpf_LocalDetector&)> change;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"wrong feature arr", [](vpf_LocalDetector& d) { d.featureArrE = vpf_graphOf(refNodes); },
       initSig + "featureArrE contains wrong object (egp_SpatialGraph)"},
      {"per level", [&](vpf_LocalDetector& d) { d.featureArrE = perLevel; },
       initSig +
           "featureArrE holds per-level feature collections, which the node scan does not take"},
      {"compact, low contrast", [](vpf_LocalDetector& d) { d.compactFeaturesE = true; },
       initSig + "Use of compact features but minContrastE < 1.0When using compact features keep "
                 "the contrast limit at or above 1.0 to avoid overflow"},
      {"too few features", [](vpf_LocalDetector& d) { d.nodesE.append(ets_Float2DVec(1, 1)); },
       processSig + "featureArrE holds 5 features for 6 scan nodes"},
      {"feature too large", [](vpf_LocalDetector& d) { d.patchWidthE = 8; },
       processSig + "featureArrE element 0 has a patch of 9 x 9, larger than 8 x 9"},
      {"wrong shape map", [](vpf_LocalDetector& d) { d.shapeMapE = vpf_graphOf(refNodes); },
       processSig + "wrong shape map attached (egp_SpatialGraph)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vpf_LocalDetector detector = faceDetector();
    c.change(detector);
    egp_SpatialGraph out = trueFace();
    EXPECT_EQ(ebs_errorText([&] { detector.process(facePicture(), perturbedFace(), out); }),
              c.message);
    EXPECT_TRUE(out.contentEqual(trueFace()));
  }

  // Compact features with enough contrast: the stored features become
  // compact, so a later record holds them.
  vpf_LocalDetector compact = faceDetector();
  compact.compactFeaturesE = true;
  compact.minContrastE = 1.0f;
  egp_SpatialGraph out;
  compact.process(facePicture(), perturbedFace(), out);
  EXPECT_EQ(out.nodeCount(), 5);
  const auto& stored = dynamic_cast<const ebs_ObjectArr&>(*compact.featureArrE.objectPtr);
  ASSERT_EQ(stored.size(), 5);
  EXPECT_NE(dynamic_cast<const vpf_CompactRectFeature*>(stored.elementPtr(4).get()), nullptr);
  EXPECT_NE(ebs_record(esm_IO_ASCII, compact).find("vpf_CompactRectFeature"), std::string::npos);
}

}  // namespace
