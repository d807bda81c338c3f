// Revisors and ranges: the scan revisor's detector settings, its results
// and errors over a scripted detector, the records (also version 1.00 and
// the range's short form) and the class table.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/vde/testing/vde_scripted_detector.h"
#include "vision/vde/vde_pose.h"
#include "vision/vtr/vtr_flow.h"
#include "vision/vtr/vtr_library.h"
#include "vision/vtr/vtr_revisor.h"

namespace {

class VtrRevisorTest : public testing::Test {
 protected:
  // Runs before each test of the fixture, so vtr_init() is called several times in one process.
  void SetUp() override { vtr_init(); }
};

// Nodes 0 and 1 are 50 apart; the principal matrix has roll 10 and pan 4.
egp_SpatialGraph face() {
  egp_SpatialGraph graph;
  // From node 0 to node 1 is 40 across and 30 down, hence the distance 50. Node 2 takes no part in
  // it but belongs to the graph whose box is scanned.
  const float pos[][2] = {{100, 100}, {140, 130}, {120, 150}};
  for (int32 i = 0; i < 3; ++i) {
    auto& node = static_cast<egp_SpatialNode&>(graph.insertNode());
    node.id = i;
    node.pos = ets_Float3DVec(pos[i][0], pos[i][1], 0);
  }
  // The vector holds pan in y and roll in z. The convention has to be the one
  // vtr_ScanRevisor::process() uses to get the angles back, or the expected ranges no longer hold.
  graph.principalMat = vde_poseMat({0, 4, 10}, vde_EULER_CONVENTION_1);
  return graph;
}

// The values give round results with face(): the root of 4 is 2, and half the ranges are 15 and 10
// degrees. The detector is left unset, so each test attaches its own.
vtr_ScanRevisor revisor() {
  vtr_ScanRevisor scan;
  scan.sizeRatioE = 4.0f;
  scan.rollRangeE = 30.0f;
  scan.panRangeE = 20.0f;
  scan.refDistanceE.set(0, 1, 0.0f);
  return scan;
}

TEST_F(VtrRevisorTest, ScanSetsTheDetectorRangesFromTheGraphAndScansItsBox) {
  vde_ScriptedDetector detector;
  // The second and third detections tie at 0.9 but lie at different places, so the position of the
  // resulting graph tells which one was picked.
  detector.detectionsE.append(vde_DetInfo({5, 6, 2}, 0, 1, 0.4f, 0, 0, 0));
  detector.detectionsE.append(vde_DetInfo({7, 8, 1}, 0, 1, 0.9f, 0, 0, 0));
  detector.detectionsE.append(vde_DetInfo({9, 9, 1}, 0, 1, 0.9f, 0, 0, 0));
  for (int32 i = 0; i < 2; ++i) {
    auto& node = static_cast<egp_SpatialNode&>(detector.refGraphE.insertNode());
    node.id = i;
    // Node 0 sits at the origin of the reference graph, and the checks below expect it at the
    // position of the chosen detection.
    node.pos = ets_Float3DVec(static_cast<float>(i), 0, 0);
  }
  vtr_ScanRevisor scan = revisor();
  scan.setDetector(&detector);
  EXPECT_TRUE(scan.needsDetector());
  EXPECT_EQ(scan.detector(), &detector);
  const egp_SpatialGraph in = face();
  // Computed from the same region and graph as inside process(), so the expected call follows the
  // defaults of regionE instead of fixed numbers.
  const ets_IntRect box(scan.regionE.box(in));
  egp_SpatialGraph out;
  const eim_ByteImage image(320, 240, false);

  EXPECT_FLOAT_EQ(scan.process(image, in, out), 0.9f);
  const std::string region = std::to_string(box.vecMin.x) + ", " + std::to_string(box.vecMin.y) +
                             ", " + std::to_string(box.vecMax.x) + ", " +
                             std::to_string(box.vecMax.y);
  // Distance 50 and root 2 give 25 and 100, roll 10 - 15 gives -5 and pan 4 - 10 gives -6. The
  // list also fixes the order: the ranges have to be set before the scan runs.
  const std::vector<std::string> expected = {"setDistanceRange(25, 100)", "setRollRange(-5, 30)",
                                             "setPanRange(-6, 20)",
                                             "process(eim_ByteImage, " + region + ")"};
  EXPECT_EQ(detector.calls(), expected);
  // The first of the two strongest detections became the graph.
  EXPECT_FLOAT_EQ(out.node(0).pos.x, 7.0f);
  EXPECT_FLOAT_EQ(out.node(0).pos.y, 8.0f);

  // The detections are still there, so this -1 comes from the failed graph and not from an empty
  // result.
  detector.failCreateGraphE = true;
  EXPECT_FLOAT_EQ(scan.process(image, in, out), -1.0f);
  // Only the first activity turns negative, and the second is still 0.9: the sign of element 0
  // alone decides. Graph creation is allowed again so that it cannot be the cause of the -1.
  detector.detectionsE[0].act = -0.5f;
  detector.failCreateGraphE = false;
  EXPECT_FLOAT_EQ(scan.process(image, in, out), -1.0f);
  detector.detectionsE = vde_DetInfoArr();
  EXPECT_FLOAT_EQ(scan.process(image, in, out), 0.0f);
}

// A detector that places its graph from the image too, as refining
// detectors do: it moves node 0 one pixel right and yields half the
// activity as the confidence.
class RefiningDetector : public vde_ScriptedDetector {
 public:
  using vde_ScriptedDetector::createGraph;
  bool createGraph(const vde_DetInfo& infoA, const eim_Image&, egp_SpatialGraph& graphA,
                   float* confPtrA) const override {
    // The two-argument form places the graph from the detection alone; the changes below then
    // stand in for a refinement on the image.
    if (!vde_ScriptedDetector::createGraph(infoA, graphA)) return false;
    graphA.node(0).pos.x += 1.0f;
    // The confidence is optional for the caller, so the pointer is tested before it is written.
    if (confPtrA != nullptr) *confPtrA = infoA.act / 2;
    return true;
  }
};

TEST_F(VtrRevisorTest, ScanTurnsTheDetectionIntoAGraphWithTheImage) {
  RefiningDetector detector;
  detector.detectionsE.append(vde_DetInfo({7, 8, 1}, 0, 1, 0.8f, 0, 0, 0));
  auto& node = static_cast<egp_SpatialNode&>(detector.refGraphE.insertNode());
  node.id = 0;
  vtr_ScanRevisor scan = revisor();
  scan.setDetector(&detector);
  egp_SpatialGraph out;
  const eim_ByteImage image(320, 240, false);
  // Activity 0.8 halves to 0.4 and x moves from 7 to 8. Both would stay unchanged if the scan
  // returned the activity itself or made the graph without the image.
  EXPECT_FLOAT_EQ(scan.process(image, face(), out), 0.4f);
  ASSERT_EQ(out.nodeCount(), 1);
  EXPECT_FLOAT_EQ(out.node(0).pos.x, 8.0f);
}

TEST_F(VtrRevisorTest, ScanErrorsNameTheOperation) {
  const std::string signature =
      "ert_Error float vtr_ScanRevisor::process( const eim_Image& imageA, const "
      "egp_SpatialGraph& inGraphA, egp_SpatialGraph& outGraphA ) const:\n";
  vde_ScriptedDetector detector;
  const eim_ByteImage image(64, 64, false);
  egp_SpatialGraph out;
  vtr_ScanRevisor scan = revisor();
  // The detector exists but is not attached yet, which triggers the first check in process().
  EXPECT_EQ(ebs_errorText([&] { scan.process(image, face(), out); }),
            signature + "no detector specified");
  scan.setDetector(&detector);
  scan.sizeRatioE = 0.0f;
  EXPECT_EQ(ebs_errorText([&] { scan.process(image, face(), out); }),
            signature + "size ratio 0 is not positive");
  // The ratio has to be valid again, since it is checked before the reference distance and would
  // hide the next error.
  scan.sizeRatioE = 4.0f;
  // The nodes of face() have ids 0 to 2, so 7 cannot be found.
  scan.refDistanceE.set(0, 7, 0.0f);
  EXPECT_EQ(ebs_errorText([&] { scan.process(image, face(), out); }),
            signature + "reference distance nodes 0 and 7 are not in the graph");
  // None of the three errors may have touched the detector, not even its ranges.
  EXPECT_TRUE(detector.calls().empty());
}

TEST_F(VtrRevisorTest, ScanRecordsIncludingVersion100AndCopies) {
  vtr_ScanRevisor scan = revisor();
  scan.regionE.scaleE = 1.75f;
  scan.refDistanceE.set(3, 5, 62.5f);
  EXPECT_TRUE(scan.setSensitivity(0.25f));
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    // Comparing the bytes of a second write covers the written fields at once, without naming each
    // of them.
    const std::string bytes = ebs_record(type, scan);
    vtr_ScanRevisor back;
    ebs_readRecord(type, bytes, back);
    EXPECT_EQ(ebs_record(type, back), bytes);
  }
  const std::string text = ebs_record(esm_IO_ASCII, scan);
  // The blanks check the 15-character label column: "size ratio =" has 12 characters and gets 3
  // blanks.
  for (const char* label :
       {"\nregion =       ", "\nref distance = ", "\nsize ratio =   4\n", "\nroll range =   30\n",
        "\npan range =    20\n", "\nsensitivity =  0.25\n"})
    EXPECT_NE(text.find(label), std::string::npos) << label;

  // 1.00 has no reference distance line; the target keeps its own.
  std::string old = text;
  const size_t version = old.find("1.01");
  ASSERT_NE(version, std::string::npos);
  // The replacement has the same length, so the rest of the text does not shift.
  old.replace(version, 4, "1.00");
  const size_t from = old.find("ref distance =");
  const size_t to = old.find("size ratio =");
  // Cutting from one label to the next removes the whole line, including its line break.
  old.erase(from, to - from);
  vtr_ScanRevisor fromOld;
  // Ids that occur neither in the record nor in the defaults show that reading left the field
  // alone.
  fromOld.refDistanceE.set(8, 9, 1.0f);
  ebs_readRecord(esm_IO_ASCII, old, fromOld);
  EXPECT_EQ(fromOld.refDistanceE.id1E, 8);
  EXPECT_FLOAT_EQ(fromOld.regionE.scaleE, 1.75f);
  EXPECT_FLOAT_EQ(fromOld.sensitivityE, 0.25f);

  std::string oldBinary = ebs_record(esm_IO_BINARY, scan);
  const std::string distance = ebs_record(esm_IO_BINARY, scan.refDistanceE);
  // Without labels, the field is located by the bytes it writes on its own.
  const size_t at = oldBinary.find(distance);
  ASSERT_NE(at, std::string::npos);
  oldBinary.erase(at, distance.size());
  // The version is the little-endian number in bytes 6 to 9. It lies ahead of the removed field,
  // so the cut did not move it.
  ASSERT_EQ(oldBinary.substr(6, 4), le32(101));
  oldBinary.replace(6, 4, le32(100));
  vtr_ScanRevisor fromOldBinary;
  // Reading has to consume the whole shortened record; taking a reference distance from it would
  // shift the fields that follow.
  EXPECT_EQ(ebs_readRecord(esm_IO_BINARY, oldBinary, fromOldBinary),
            static_cast<int64>(oldBinary.size()));
  EXPECT_FLOAT_EQ(fromOldBinary.panRangeE, 20.0f);
  // The record was made with id 5, so 1 is the default of the new object and not a value read.
  EXPECT_EQ(fromOldBinary.refDistanceE.id2E, 1);

  // Copies take the parameters, not the borrowed detector.
  vde_ScriptedDetector detector;
  vtr_ScanRevisor copy;
  copy.setDetector(&detector);
  copy = scan;
  EXPECT_EQ(copy.detector(), &detector);
  EXPECT_FLOAT_EQ(copy.refDistanceE.valueE, 62.5f);
}

TEST_F(VtrRevisorTest, RangePicksByControlValueAndReadsTheShortForm) {
  const vtr_Range range(2.0f, 10.0f);
  EXPECT_FLOAT_EQ(range.value(0.0f), 10.0f);
  EXPECT_FLOAT_EQ(range.value(1.0f), 2.0f);
  // 10 + (2 - 10) * 0.25 = 8, so a small control value stays near the maximum.
  EXPECT_FLOAT_EQ(range.value(0.25f), 8.0f);

  vtr_Range shortForm;
  const std::string bytes = "[ 1.5, 3 ] tail";
  // The short form is 10 characters long up to its bracket, and " tail" has to stay in the stream.
  EXPECT_EQ(ebs_readRecord(esm_IO_ASCII, bytes, shortForm), 10);
  EXPECT_FLOAT_EQ(shortForm.minE, 1.5f);
  EXPECT_FLOAT_EQ(shortForm.maxE, 3.0f);
  // Written always as the full record.
  const std::string text = ebs_record(esm_IO_ASCII, shortForm);
  EXPECT_NE(text.find("\nmin = 1.5\nmax = 3\n"), std::string::npos) << text;
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    vtr_Range back;
    const std::string record = ebs_record(type, shortForm);
    ebs_readRecord(type, record, back);
    EXPECT_FLOAT_EQ(back.maxE, 3.0f);
  }
  vtr_Range broken;
  // Without the comma, the read after 1.5 meets the 3 and has to fail.
  EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, "[ 1.5 3 ]", broken); }), "");
}

TEST_F(VtrRevisorTest, ClassTableAndFactory) {
  // 1065 is 0x429, the leading digits of the class numbers; the last three hold the index, as in
  // 0x429003 for index 3.
  EXPECT_EQ(vtr_libType, 1065);
  for (int32 i = 0; i < vtr_classCount; ++i)
    EXPECT_EQ(vtr_classIdArr[i].number, 0x429000u + static_cast<uint32>(i)) << i;
  const struct {
    uint32 number;
    const char* name;
  } creatable[] = {{0x429003, "vtr_StdTracker"},       {0x429005, "vtr_KalmanScalarFilter"},
                   {0x429006, "vtr_RigidFilter"},      {0x429007, "vtr_GaborFlow"},
                   {0x42900A, "vtr_ScanRevisor"},      {0x42900B, "vtr_Range"},
                   {0x42900D, "vtr_MultiTracker"},     {0x42900E, "vtr_StdTrack"},
                   {0x42900F, "vtr_RigidPlanarFilter"}};
  for (const auto& c : creatable) {
    ebs_Object* object = vtr_create(c.number);
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(object->classId().name, c.name);
    // The object from vtr_create() belongs to the caller.
    delete object;
  }
  for (const auto& [number, name] : {std::pair{0x429001u, "vtr_Flow"},
                                     {0x429008u, "vtr_Corrector"},
                                     {0x429009u, "vtr_Revisor"},
                                     {0x42900Cu, "vtr_Track"}}) {
    // The init capture is needed because a lambda cannot capture a structured binding directly
    // before C++20. The delete frees the object should the creation succeed after all.
    EXPECT_EQ(
        ebs_errorText([n = number] { delete vtr_create(n); }),
        std::string("ert_Error ebs_Object* vtr_create( uint32 classIdA ): creation of class '") +
            name + "' is disabled or not implemented");
  }
  EXPECT_EQ(ebs_errorText([] { delete vtr_create(0x429010); }),
            "ert_Error ebs_Object* vtr_create( uint32 classIdA ): cannot create class of type "
            "number '4362256' class is not registred");
  // Only the class index is looked at: the whole number is still quoted.
  EXPECT_EQ(ebs_errorText([] { delete vtr_create(0x1429010); }),
            "ert_Error ebs_Object* vtr_create( uint32 classIdA ): cannot create class of type "
            "number '21139472' class is not registred");
  // The extra bit turns 0x429003 into 0x529003. The index is still 3, so the same class is
  // created.
  ebs_Object* object = vtr_create(0x100000 | vtr_classIdArr[3].number);
  EXPECT_STREQ(object->classId().name, vtr_classIdArr[3].name);
  delete object;
}

}  // namespace
