#include "vision/vtp/vtp_local_topology_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_keyed_sets.h"
#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ebs/ebs_string_records.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_float_image.h"
#include "vision/vde/vde_pose.h"
#include "vision/vtp/vtp_library.h"
#include "vision/vtp/vtp_test_topologies.h"
#include "vision/vtp/vtp_topology_fit.h"

namespace {

// A landmark detector that finds bright spots: for every node of the graph
// it adds the centroid of the pixels above 128 within 8 pixels of the node
// (pixel (x, y) standing for the point (x + 0.5, y + 0.5)), with isotropic
// precision 1. It
// counts its calls and the widths of the images it saw, and takes the
// setting "allow mirroring" from an ebs_ObjectSSet.
class SpotDetector : public vtp_Detector {
 public:
  using vtp_Detector::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override {
    if (const auto* settings = dynamic_cast<const ebs_ObjectSSet*>(&objectA)) {
      if (settings->index(ebs_String("allow mirroring")) >= 0) {
        allowMirroringE = settings->toBool("allow mirroring");
      }
      return *this;
    }
    if (const auto* other = dynamic_cast<const SpotDetector*>(&objectA)) {
      allowMirroringE = other->allowMirroringE;
      calls = other->calls;
      return *this;
    }
    return vtp_Detector::operator=(objectA);
  }
  ebs_ObjectPtr clone() const override {
    SpotDetector* copy = new SpotDetector;
    *copy = *this;
    ebs_ObjectPtr ptr(copy);
    copy->unref();  // the pointer is the only owner
    return ptr;
  }
  bool allowMirroring() const override { return allowMirroringE; }
  float process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                vtp_Detection& detectionA) const override {
    const eim_ByteImage& image = dynamic_cast<const eim_ByteImage&>(imageA);
    calls->push_back(image.width());
    for (int32 i = 0; i < graphA.nodeCount(); ++i) {
      const egp_SpatialNode& node = graphA.node(i);
      const int32 k = detectionA.idArrE.index(node.id);
      if (k >= detectionA.idArrE.size()) continue;
      double sx = 0, sy = 0, sw = 0;
      const int32 cx = static_cast<int32>(std::floor(node.pos.x));
      const int32 cy = static_cast<int32>(std::floor(node.pos.y));
      for (int32 y = cy - 8; y <= cy + 8; ++y) {
        for (int32 x = cx - 8; x <= cx + 8; ++x) {
          if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) continue;
          const int32 v = image.pixel(x, y);
          if (v <= 128) continue;
          sx += double(v) * x;
          sy += double(v) * y;
          sw += v;
        }
      }
      if (sw > 0) detectionA.add(k, float(sx / sw + 0.5), float(sy / sw + 0.5), 1, 0, 1);
    }
    return 1.0f;
  }

  bool allowMirroringE = false;
  std::shared_ptr<std::vector<int32>> calls = std::make_shared<std::vector<int32>>();
};

class VtpLocalTopologyDetector : public testing::Test {
 protected:
  static void SetUpTestSuite() { vtp_init(); }

  // A face of the test topology (5 nodes, ids 10-14; nodes 10 and 11 lie 40
  // apart in the mean shape) turned by a small pose, scaled by scaleA and
  // moved to (cxA, cyA): the image holds a 5 x 5 spot at every node.
  void makeFace(float scaleA, float cxA, float cyA) {
    topology = vtp_testTopology(5);
    truth = topology.graph();
    const ets_Float3DMat pose =
        vde_poseMat(ets_Float3DVec(6, -10, 4), static_cast<vde_EulerConvention>(1)) * scaleA;
    truth.map(pose, 0xFFFFFFFFu);
    truth.translate(ets_Float3DVec(cxA, cyA, 0));
    image.size(400, 300);
    image.fill(20);
    for (int32 i = 0; i < truth.nodeCount(); ++i) {
      const int32 x = static_cast<int32>(std::floor(truth.node(i).pos.x));
      const int32 y = static_cast<int32>(std::floor(truth.node(i).pos.y));
      for (int32 dy = -2; dy <= 2; ++dy)
        for (int32 dx = -2; dx <= 2; ++dx) {
          if (x + dx >= 0 && y + dy >= 0 && x + dx < 400 && y + dy < 300)
            image.pixel(x + dx, y + dy) = 220;
        }
    }
    rough = truth;
    for (int32 i = 0; i < rough.nodeCount(); ++i) {
      rough.node(i).pos.x += 2.5f * std::sin(1.7f * i + 0.3f);
      rough.node(i).pos.y += 2.5f * std::cos(2.3f * i);
    }
    detector.topologyE = topology;
    detector.cropDistanceE = vde_RefDistance(10, 11, 40.0f);
  }

  void setSequence(std::initializer_list<const ebs_Object*> stepsA) {
    ebs_ObjectArr sequence;
    sequence.size(static_cast<int32>(stepsA.size()));
    int32 i = 0;
    for (const ebs_Object* step : stepsA) sequence[i++].objectPtr = step->clone();
    detector.sequenceE = sequence;
  }

  const SpotDetector& stepDetector(int32 indexA) {
    return dynamic_cast<const SpotDetector&>(
        *dynamic_cast<ebs_ObjectArr&>(*detector.sequenceE.objectPtr)[indexA].objectPtr);
  }

  vtp_Topology topology;
  egp_SpatialGraph truth;
  egp_SpatialGraph rough;
  eim_ByteImage image;
  vtp_LocalTopologyDetector detector;
};

TEST_F(VtpLocalTopologyDetector, MovesRoughNodesOntoTheFace) {
  // s >= 1 warps the crop (s = 1 exactly included), s < 1 copies it; the
  // small face near the border gets a crop clipped to the image.
  struct Case {
    float scale, cx, cy;
  };
  const Case cases[] = {{2.0f, 200, 150}, {1.0f, 180, 140}, {0.8f, 200, 150}, {0.7f, 30, 25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.scale << " at " << c.cx << ", " << c.cy);
    makeFace(c.scale, c.cx, c.cy);
    SpotDetector spots;
    vtp_TopologyFit fit;
    setSequence({&spots, &fit});
    egp_SpatialGraph out;
    EXPECT_EQ(detector.process(image, rough, out), 1.0f);
    ASSERT_EQ(out.nodeCount(), 5);
    for (int32 i = 0; i < 5; ++i) {
      EXPECT_EQ(out.node(i).id, truth.node(i).id);
      EXPECT_NEAR(out.node(i).pos.x, truth.node(i).pos.x, 1.0f) << i;
      EXPECT_NEAR(out.node(i).pos.y, truth.node(i).pos.y, 1.0f) << i;
    }
    const std::vector<int32>& calls = *stepDetector(0).calls;
    ASSERT_EQ(calls.size(), 1u);
    if (c.scale >= 1.0f) {
      EXPECT_EQ(calls[0], 200);
    } else {
      EXPECT_LT(calls[0], 200);
    }
    EXPECT_NEAR(out.principalMat.det(), 1.0f, 0.05f);
  }
}

TEST_F(VtpLocalTopologyDetector, SmallFaceCroppedFarOutsideTheImageGivesAnEmptyCrop) {
  // A small face whose crop centre lies near 2^32 pixels to the right: the
  // crop is empty at the image's right edge, never a section of the image
  // found by wrapping the far coordinates into the int32 range.
  makeFace(0.5f, 100, 100);
  // Unturned, so that the crop centre moves by half the offset.
  rough = topology.graph();
  rough.map(ets_Float3DMat(0.5f, 0, 0, 0, 0.5f, 0, 0, 0, 0.5f), 0xFFFFFFFFu);
  rough.translate(ets_Float3DVec(100, 100, 0));
  detector.cropWidthE = 2000;
  const float centreX = rough.center(0xFFFFFFFFu).x;
  for (int32 k = -10; k <= 10; ++k) {
    SCOPED_TRACE(k);
    detector.cropOffsetE = ets_Float3DVec(2.0f * (4294967296.0f - centreX) + 400.0f * k, 0, 0);
    SpotDetector spots;
    setSequence({&spots});
    egp_SpatialGraph out;
    detector.process(image, rough, out);
    const std::vector<int32>& calls = *stepDetector(0).calls;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], 0);
  }
}

TEST_F(VtpLocalTopologyDetector, MirroredRunsNeedASymmetryMapAndPermission) {
  makeFace(1.5f, 200, 150);
  ebs_ObjectISet map;
  map.set(10) = ebs_IntObj(11);
  map.set(11) = ebs_IntObj(10);
  struct Case {
    bool withMap, allow;
    size_t calls;
  };
  for (const Case& c : {Case{false, true, 1}, Case{true, false, 1}, Case{true, true, 2}}) {
    SCOPED_TRACE(testing::Message() << c.withMap << c.allow);
    SpotDetector spots;
    spots.allowMirroringE = c.allow;
    vtp_TopologyFit fit;
    setSequence({&spots, &fit});
    detector.symmetryMapE.objectPtr = ebs_ObjectPtr();
    if (c.withMap) detector.symmetryMapE = map;
    egp_SpatialGraph out;
    EXPECT_EQ(detector.process(image, rough, out), float(c.calls));
    EXPECT_EQ(stepDetector(0).calls->size(), c.calls);
    // The mirrored detections, mirrored back and relabelled, agree with the
    // direct ones.
    for (int32 i = 0; i < 5; ++i) {
      EXPECT_NEAR(out.node(i).pos.x, truth.node(i).pos.x, 1.0f) << i;
      EXPECT_NEAR(out.node(i).pos.y, truth.node(i).pos.y, 1.0f) << i;
    }
  }
}

TEST_F(VtpLocalTopologyDetector, SequenceSteps) {
  makeFace(1.5f, 200, 150);
  SpotDetector spots;
  vtp_TopologyFit fit;
  const ebs_StringObj reset(ebs_String("reset detection"));
  // Detections dropped before the fit: the fit of no detections still
  // solves (unit terms), and fits and commands add no score.
  setSequence({&spots, &reset, &fit});
  egp_SpatialGraph out;
  EXPECT_EQ(detector.process(image, rough, out), 1.0f);
  EXPECT_EQ(out.nodeCount(), 5);
  setSequence({&fit, &reset});
  EXPECT_EQ(detector.process(image, rough, out), 0.0f);

  const ebs_StringObj bogus(ebs_String("reset everything"));
  setSequence({&bogus});
  EXPECT_NE(ebs_errorText([&] {
              detector.process(image, rough, out);
            }).find("invalid command 'reset everything'"),
            std::string::npos);
  const ebs_IntObj number(3);
  setSequence({&number});
  EXPECT_NE(ebs_errorText([&] {
              detector.process(image, rough, out);
            }).find("invalid object in sequence 'ebs_IntObj'"),
            std::string::npos);
  const eim_FloatImage floats;
  EXPECT_NE(ebs_errorText([&] {
              detector.process(floats, rough, out);
            }).find(":\nimageA (eim_FloatImage) must be eim_ByteImage"),
            std::string::npos);
  detector.cropDistanceE = vde_RefDistance(10, 99, 40.0f);
  EXPECT_NE(ebs_errorText([&] { detector.process(image, rough, out); }), "");
}

TEST_F(VtpLocalTopologyDetector, LoadedSettingsReachTheDetectors) {
  ebs_IntAssoc registry;
  registry.add("LeftEye", 10);
  registry.add("RightEye", 11);
  detector.symmetryMapE = registry;
  SpotDetector plain;
  ebs_ObjectSSet settings;
  settings.set(ebs_String("allow mirroring")) = ebs_BoolObj(true);
  ebs_ObjectArr pair;
  pair.size(2);
  pair[0].objectPtr = plain.clone();
  pair[1] = settings;
  setSequence({&pair, &plain});
  ebs_ObjectSSet overrides;
  overrides.set(ebs_String("allow mirroring")) = ebs_BoolObj(false);
  detector.prepareLoaded();
  EXPECT_TRUE(stepDetector(0).allowMirroringE);
  EXPECT_FALSE(stepDetector(1).allowMirroringE);
  const auto& map = dynamic_cast<const ebs_ObjectISet&>(*detector.symmetryMapE.objectPtr);
  EXPECT_EQ(map.toInt32(10), 11);

  detector.detectorOverridesE = overrides;
  detector.prepareLoaded();
  EXPECT_FALSE(stepDetector(0).allowMirroringE);
  EXPECT_TRUE(detector.detectorOverridesE.isEmpty());

  // Overrides are spent also when there is no sequence to take them, and a
  // pair whose first element is empty is no detector with settings: it stays
  // as it is (a run refuses it as an invalid step).
  vtp_LocalTopologyDetector bare;
  bare.detectorOverridesE = overrides;
  bare.prepareLoaded();
  EXPECT_TRUE(bare.detectorOverridesE.isEmpty());
  ebs_ObjectArr halfPair;
  halfPair.size(2);
  halfPair[1] = settings;
  setSequence({&halfPair});
  detector.prepareLoaded();
  const auto& sequence = dynamic_cast<const ebs_ObjectArr&>(*detector.sequenceE.objectPtr);
  EXPECT_STREQ(sequence[0].objectPtr->classId().name, halfPair.classId().name);
}

TEST_F(VtpLocalTopologyDetector, RecordRoundTrip) {
  makeFace(1.0f, 100, 100);
  vtp_TopologyFit fit;
  fit.rigidIterationsE = 3;
  const ebs_StringObj reset(ebs_String("reset detection"));
  setSequence({&fit, &reset});
  detector.cropOffsetE = ets_Float3DVec(1, 2, 3);
  detector.cropWidthE = 120;
  detector.cropHeightE = 90;
  ebs_IntAssoc registry;
  registry.add("LeftEye", 10);
  registry.add("RightEye", 11);
  detector.symmetryMapE = registry;
  detector.detectorOverridesE = ebs_ObjectSSet();
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    SCOPED_TRACE(type);
    vtp_LocalTopologyDetector back;
    ebs_readRecord(type, ebs_record(type, detector), back);
    EXPECT_EQ(back.cropWidthE, 120);
    EXPECT_EQ(back.cropHeightE, 90);
    EXPECT_EQ(back.cropOffsetE, ets_Float3DVec(1, 2, 3));
    EXPECT_EQ(dynamic_cast<const vde_RefDistance&>(*back.cropDistanceE.objectPtr).id2E, 11);
    // The registry came back as its pairing, the overrides were spent.
    EXPECT_EQ(dynamic_cast<const ebs_ObjectISet&>(*back.symmetryMapE.objectPtr).toInt32(11), 10);
    EXPECT_TRUE(back.detectorOverridesE.isEmpty());
    const auto& sequence = dynamic_cast<const ebs_ObjectArr&>(*back.sequenceE.objectPtr);
    ASSERT_EQ(sequence.size(), 2);
    EXPECT_EQ(dynamic_cast<const vtp_TopologyFit&>(*sequence[0].objectPtr).rigidIterationsE, 3);
    egp_SpatialGraph out;
    EXPECT_EQ(back.process(image, rough, out), 0.0f);
  }
  const std::string text = ebs_record(esm_IO_ASCII, detector);
  EXPECT_NE(text.find("\tcrop width =     120\n"), std::string::npos) << text;
  vtp_LocalTopologyDetector back;
  ebs_readRecord(esm_IO_ASCII, text, back);
  EXPECT_NE(ebs_record(esm_IO_ASCII, back).find("\tdetector overrides = ebs_ObjectRef to NULL"),
            std::string::npos)
      << ebs_record(esm_IO_ASCII, back);
  // A default detector normalises to 40 between nodes 0 and 1.
  const vtp_LocalTopologyDetector fresh;
  EXPECT_EQ(dynamic_cast<const vde_RefDistance&>(*fresh.cropDistanceE.objectPtr).valueE, 40.0f);
}

}  // namespace
