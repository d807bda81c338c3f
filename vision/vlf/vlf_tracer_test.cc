// Way points (reset, copies, records), the base tracer's refusals and the
// tracer revisor with the test tracer: a planted rotation and shift
// recovered, the acceptance rules, the post tracer and shared data.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "vision/ebs/ebs_keyed_sets.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/egp/egp_test_groups.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_int_image.h"
#include "vision/vde/vde_pose.h"
#include "vision/vision_libraries.h"
#include "vision/vlf/vlf_test_tracer.h"
#include "vision/vlf/vlf_tracer.h"

namespace {

using testing::HasSubstr;

class VlfTracerTest : public testing::Test {
 protected:
  void SetUp() override { vision_initAllLibraries(); }
};

TEST_F(VlfTracerTest, ResetClearsTheTraceButKeepsScaleAndAngles) {
  vlf_WayPoint point;
  point.activityE = 2;
  point.stageE = 4;
  point.statusE = -1;
  point.confidenceE = 5;
  point.lScaleE = 0.25f;
  point.rollE = 10;
  point.tiltE = 20;
  point.panE = 30;
  point.reset(ets_Float2DVec(3, 4));
  EXPECT_FLOAT_EQ(point.posE.x, 3);
  EXPECT_FLOAT_EQ(point.posE.y, 4);
  EXPECT_EQ(point.activityE, 0);
  EXPECT_EQ(point.stageE, 0);
  EXPECT_EQ(point.statusE, 0);
  EXPECT_EQ(point.confidenceE, 0);
  EXPECT_FLOAT_EQ(point.lScaleE, 0.25f);
  EXPECT_FLOAT_EQ(point.rollE, 10);
  EXPECT_FLOAT_EQ(point.tiltE, 20);
  EXPECT_FLOAT_EQ(point.panE, 30);

  // Copies keep their own stack; a point with a pushed object refuses reset.
  point.stackE.push(eim_IntImage().classId());
  vlf_WayPoint copy;
  copy = point;
  EXPECT_EQ(copy.stackE.size(), 0);
  EXPECT_FLOAT_EQ(copy.rollE, 10);
  EXPECT_THAT(ebs_errorText([&] { point.reset(ets_Float2DVec()); }),
              HasSubstr("attempting to reset while objects are on stack"));
  point.stackE.pop(1);
  point.reset(ets_Float2DVec(1, 1));
}

TEST_F(VlfTracerTest, WayPointRecords) {
  vlf_WayPoint point;
  point.posE = ets_Float2DVec(1.5f, -2);
  point.activityE = 0.25f;
  point.stageE = 3;
  point.statusE = -1;
  point.confidenceE = 4.5f;
  point.lScaleE = 0.125f;
  point.rollE = 10;
  point.tiltE = -5;
  point.panE = 7;
  const std::string ascii = ebs_record(esm_IO_ASCII, point);
  EXPECT_THAT(ascii, HasSubstr("{\n\tpos =        "));
  EXPECT_THAT(ascii, HasSubstr("\n\tconfidence = 4.5\n\tl scale =    0.125\n"));
  EXPECT_THAT(ascii, HasSubstr("\n\tpan =        7\n}\n"));
  for (const esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    vlf_WayPoint back;
    ebs_readRecord(io, ebs_record(io, point), back);
    EXPECT_FLOAT_EQ(back.posE.x, 1.5f);
    EXPECT_FLOAT_EQ(back.posE.y, -2);
    EXPECT_FLOAT_EQ(back.activityE, 0.25f);
    EXPECT_EQ(back.stageE, 3);
    EXPECT_EQ(back.statusE, -1);
    EXPECT_FLOAT_EQ(back.confidenceE, 4.5f);
    EXPECT_FLOAT_EQ(back.lScaleE, 0.125f);
    EXPECT_FLOAT_EQ(back.rollE, 10);
    EXPECT_FLOAT_EQ(back.tiltE, -5);
    EXPECT_FLOAT_EQ(back.panE, 7);
  }
  vlf_WayPoint partial;
  ebs_readRecord(esm_IO_ASCII, "vlf_WayPoint 1.00\n{\n status = -2\n stage = 5\n}\n", partial);
  EXPECT_EQ(partial.statusE, -2);
  EXPECT_EQ(partial.stageE, 5);
  EXPECT_THAT(ebs_errorText([&] {
                ebs_readRecord(esm_IO_ASCII, "vlf_WayPoint 1.00\n{\n stages = 5\n}\n", partial);
              }),
              HasSubstr("'}' expected"));
  // A refused record leaves the point as it was, keys read before the fault
  // included.
  EXPECT_THAT(ebs_errorText([&] {
                ebs_readRecord(esm_IO_ASCII, "vlf_WayPoint 1.00\n{\n stage = 9\n stages = 5\n}\n",
                               partial);
              }),
              HasSubstr("'}' expected"));
  EXPECT_EQ(partial.stageE, 5);
}

// A tracer without its own operations refuses them by name.
class BareTracer : public vlf_Tracer {
 public:
  int32 evaluate(const eim_ByteImage&, vlf_WayPoint&) const override { return 0; }
};

TEST_F(VlfTracerTest, BaseTracerOperationsAreNotAvailable) {
  BareTracer tracer;
  egp_SpatialGraph graph;
  vlf_Specs specs;
  EXPECT_THAT(ebs_errorText([&] { tracer.getRefGraph(graph); }),
              HasSubstr(":\nFunction is not available in vlf_Tracer\n"));
  EXPECT_THAT(ebs_errorText([&] { tracer.getSpecs(specs); }), HasSubstr("not available"));
  EXPECT_THAT(ebs_errorText([&] { tracer.sampleSize(); }), HasSubstr("not available"));
  EXPECT_THAT(ebs_errorText([&] { tracer.specs(specs); }), HasSubstr("not available"));
  EXPECT_THAT(ebs_errorText([&] { tracer.refGraph(graph); }), HasSubstr("not available"));
  tracer.initTiling(eim_ByteImage(), 0, 0, 1, 1, 1, 1);
  EXPECT_THAT(ebs_errorText([&] { static_cast<ebs_Object&>(tracer) = vlf_WayPoint(); }),
              HasSubstr("cannot convert"));
}

egp_SpatialGraph twoNodes(const ets_Float2DVec& aA, const ets_Float2DVec& bA) {
  egp_SpatialGraph graph;
  const ets_Float2DVec points[] = {aA, bA};
  for (int32 i = 0; i < 2; ++i) {
    auto& node = static_cast<egp_SpatialNode&>(graph.insertNode());
    node.id = i;
    node.pos = ets_Float3DVec(points[i].x, points[i].y, 0);
  }
  return graph;
}

// A 3 x 3 bright square centred at (cxA, cyA) on a dark ground.
eim_ByteImage plantedImage(int32 widthA, int32 heightA, int32 cxA, int32 cyA) {
  eim_ByteImage image(widthA, heightA, false);
  image.fill(20);
  for (int32 y = cyA - 1; y <= cyA + 1; ++y) {
    for (int32 x = cxA - 1; x <= cxA + 1; ++x) image.pixel(x, y) = 230;
  }
  return image;
}

struct RevisorFixture {
  RevisorFixture() {
    tracer = new vlf_TestTracer;
    // Reference landmarks 10 sample pixels apart about the traced point.
    tracer->refGraphE = twoNodes(ets_Float2DVec(-5, 0), ets_Float2DVec(5, 0));
    tracer->sampleSizeE = vlf_PatchSize(32, 32);
    tracer->stagesE = 2;
    tracer->marginE = 0.5f;
    tracer->unref();
    revisor.mainTracerE.objectPtr = ebs_ObjectPtr(tracer);
  }
  vlf_TracerRevisor revisor;
  vlf_TestTracer* tracer;
};

TEST_F(VlfTracerTest, RevisorRecoversAPlantedRotationAndShift) {
  const float angle = static_cast<float>(30.0 * M_PI / 180.0);
  const ets_Float2DVec face(60, 45);
  const ets_Float2DVec axis(5 * std::cos(angle), 5 * std::sin(angle));
  const egp_SpatialGraph truth = twoNodes(ets_Float2DVec(face.x - axis.x, face.y - axis.y),
                                          ets_Float2DVec(face.x + axis.x, face.y + axis.y));
  // The tracked graph lags the face by (4, -3).
  egp_SpatialGraph tracked(truth);
  tracked.translate(ets_Float3DVec(-4, 3, 0));
  const eim_ByteImage image = plantedImage(120, 90, 60, 45);

  RevisorFixture f;
  egp_SpatialGraph out;
  const float result = f.revisor.process(image, tracked, out);
  // c = confidence - stage = 0.5.
  EXPECT_NEAR(result, 0.5 / 1.5, 1e-6);
  ASSERT_EQ(out.nodeCount(), 2);
  for (int32 i = 0; i < 2; ++i) {
    EXPECT_NEAR(out.node(i).pos.x, truth.node(i).pos.x, 0.6) << i;
    EXPECT_NEAR(out.node(i).pos.y, truth.node(i).pos.y, 0.6) << i;
  }
  EXPECT_NEAR(out.principalMat(0, 0), 1, 1e-5);
}

TEST_F(VlfTracerTest, RevisorTurnsPairsAndPlacesNodesInNoGroupLikeAnyOther) {
  // A turned input pose makes the reference's centre count; graphs in no
  // group, or partly so, give the result of the same graphs in group 1.
  const egp_SpatialGraph truth = twoNodes(ets_Float2DVec(55, 45), ets_Float2DVec(65, 45));
  egp_SpatialGraph tracked(truth);
  tracked.translate(ets_Float3DVec(-4, 3, 0));
  tracked.principalMat = vde_poseMat(ets_Float3DVec(10, 20, 0), vde_EULER_CONVENTION_1);
  const eim_ByteImage image = plantedImage(120, 90, 60, 45);
  const auto run = [&](egp_GroupCase refA, egp_GroupCase inA) {
    RevisorFixture f;
    f.tracer->refGraphE = egp_withGroups(twoNodes(ets_Float2DVec(-5, 0), ets_Float2DVec(7, 2)),
                                         refA.bits, refA.oddBits);
    egp_SpatialGraph out;
    const float result =
        f.revisor.process(image, egp_withGroups(tracked, inA.bits, inA.oddBits), out);
    return std::make_pair(result, out);
  };
  const auto expected = run({1, 1}, {1, 1});
  for (const egp_GroupCase& ref : egp_groupCases) {
    for (const egp_GroupCase& in : {egp_GroupCase{1, 1}, ref}) {
      SCOPED_TRACE(testing::Message() << ref.bits << ref.oddBits << " " << in.bits << in.oddBits);
      const auto got = run(ref, in);
      EXPECT_EQ(got.first, expected.first);
      ASSERT_EQ(got.second.nodeCount(), 2);
      for (int32 i = 0; i < 2; ++i) {
        EXPECT_EQ(got.second.node(i).pos, expected.second.node(i).pos) << i;
        EXPECT_EQ(got.second.node(i).bf.bitsE, i % 2 ? ref.oddBits : ref.bits) << i;
      }
    }
  }
}

TEST_F(VlfTracerTest, RevisorAcceptanceRulesAndPostTracer) {
  const eim_ByteImage dark = plantedImage(120, 90, 60, 45);
  const egp_SpatialGraph tracked = twoNodes(ets_Float2DVec(20, 20), ets_Float2DVec(30, 20));
  const egp_SpatialGraph before = twoNodes(ets_Float2DVec(1, 2), ets_Float2DVec(3, 4));

  // The target is out of the patch: the tracer rejects, the graph stays.
  RevisorFixture f;
  egp_SpatialGraph out(before);
  EXPECT_EQ(f.revisor.process(dark, tracked, out), -1.0f);
  EXPECT_TRUE(out.contentEqual(before));
  // A minimum stage of 0 accepts the rejected trace: c = 0.5 - 0.
  f.revisor.minStageE = 0;
  EXPECT_NEAR(f.revisor.process(dark, tracked, out), 0.5 / 1.5, 1e-6);
  EXPECT_FALSE(out.contentEqual(before));

  // The post tracer places the graph (doubled by its l scale) while the
  // value comes from the main tracer.
  const eim_ByteImage image = plantedImage(120, 90, 25, 20);
  RevisorFixture g;
  auto* post = new vlf_TestTracer(*g.tracer);
  post->lScaleE = std::log10(2.0f);
  post->stagesE = 7;
  post->unref();
  g.revisor.postTracerE.objectPtr = ebs_ObjectPtr(post);
  EXPECT_NEAR(g.revisor.process(image, tracked, out), 0.5 / 1.5, 1e-6);
  EXPECT_NEAR(out.node(1).pos.x - out.node(0).pos.x, 20, 0.1);
  EXPECT_EQ(post->evaluationsE, 1);

  // Shared data reaches the tracers that are set; other images are refused.
  const ebs_ObjectSSet shared;
  f.revisor.attachSharedData(shared);
  f.revisor.removeSharedData(shared);
  EXPECT_EQ(f.tracer->attachesE, 1);
  EXPECT_EQ(f.tracer->detachesE, 1);
  g.revisor.setSharedData(shared);
  EXPECT_EQ(g.tracer->attachesE, 1);
  EXPECT_EQ(post->attachesE, 1);
  EXPECT_THAT(ebs_errorText([&] { f.revisor.process(eim_IntImage(), tracked, out); }),
              HasSubstr(":imageA (eim_IntImage) must be eim_ByteImage\n"));
  vlf_TracerRevisor empty;
  EXPECT_NE(ebs_errorText([&] { empty.process(image, tracked, out); }), "");
}

TEST_F(VlfTracerTest, RevisorRecordsAndCopies) {
  RevisorFixture f;
  f.revisor.minStageE = 4;
  vlf_TracerRevisor copy(f.revisor);
  EXPECT_EQ(copy.minStageE, 4);
  ASSERT_FALSE(copy.mainTracerE.isEmpty());
  EXPECT_NE(copy.mainTracerE.objectPtr.get(), f.revisor.mainTracerE.objectPtr.get());

  vlf_TracerRevisor plain;
  plain.minStageE = 6;
  const std::string ascii = ebs_record(esm_IO_ASCII, plain);
  EXPECT_THAT(ascii, HasSubstr("{\n\tmain tracer ref = "));
  EXPECT_THAT(ascii, HasSubstr("\tmin stage =       6\n}\n"));
  for (const esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    vlf_TracerRevisor back;
    ebs_readRecord(io, ebs_record(io, plain), back);
    EXPECT_EQ(back.minStageE, 6);
    EXPECT_TRUE(back.mainTracerE.isEmpty());
  }
  // A reference to anything but a tracer is refused.
  vlf_TracerRevisor wrong;
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII,
                             "vlf_TracerRevisor 1.00\n{\n main tracer ref = vlf_WayPoint 1.00\n{\n"
                             "}\n}\n",
                             wrong);
            }),
            "");
  // The refused reference is not kept, nor the fields read with it.
  EXPECT_TRUE(wrong.mainTracerE.isEmpty());
  wrong.minStageE = 2;
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII,
                             "vlf_TracerRevisor 1.00\n{\n min stage = 8\n main tracer ref = "
                             "vlf_WayPoint 1.00\n{\n}\n}\n",
                             wrong);
            }),
            "");
  EXPECT_EQ(wrong.minStageE, 2);
  EXPECT_TRUE(wrong.mainTracerE.isEmpty());
}

}  // namespace
