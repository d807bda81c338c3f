#include "vision/vin/vin_net_detector.h"

#include <gtest/gtest.h>

#include <memory>
#include <tuple>

#include "vision/ebs/ebs_keyed_sets.h"
#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/eim/eim_float_image.h"
#include "vision/vin/vin_activation_layers.h"
#include "vision/vin/vin_test_support.h"
#include "vision/vtp/vtp_test_topologies.h"

namespace {

// A network that ignores its input and returns a fixed result tensor; it
// keeps a copy of the input it was given.
class FixedNet : public vin_Int8Net {
 public:
  FixedNet(const vin_ImageSize& fAreaA, const vin_Int8Image& resultA)
      : fAreaE(fAreaA), rAreaE(resultA.widthE, resultA.heightE), resultE(resultA) {}
  const vin_ImageSize& fArea() const override { return fAreaE; }
  const vin_ImageSize& rArea() const override { return rAreaE; }
  void map(const vin_Int8Image& fImgA, vin_Int8Image& rImgA, ebs_ObjectStack&) const override {
    *seen = fImgA;
    rImgA = resultE;
  }

  vin_ImageSize fAreaE;
  vin_ImageSize rAreaE;
  vin_Int8Image resultE;
  std::shared_ptr<vin_Int8Image> seen = std::make_shared<vin_Int8Image>();
};

constexpr int32 kMap = 16;  // heat-map width and height

ets_Float2DAlt identityAlt() { return ets_Float2DAlt(ets_Float2DMat(1, 0, 0, 1), {0, 0}); }

// n interleaved kMap x kMap heat maps at exponent -7, every element at
// -0.6 (no evidence) except the given (landmark, x, y, q) entries.
struct Hot {
  int32 landmark, x, y, q;
};
vin_Int8Image heatMaps(int32 nA, const std::vector<Hot>& hotA) {
  vin_Int8Image maps;
  maps.init(nA * kMap, kMap, -77, -7);
  for (const Hot& h : hotA) *maps.data(h.landmark + h.x * nA + h.y * nA * kMap) = int8(h.q);
  return maps;
}

class VinNetDetector : public VinTest {
 protected:
  void SetUp() override {
    VinTest::SetUp();
    ref = vtp_testTopology(5).graph();
    detector.refGraphE = ref;
    detector.refDistanceE = vde_RefDistance(10, 11, 40.0f);  // the graph's own distance: s = 1
    setIds({10, 12});
  }
  void setIds(std::initializer_list<int32> idsA) {
    detector.idArrE.size(static_cast<int32>(idsA.size()));
    detector.altArrE.size(static_cast<int32>(idsA.size()));
    int32 i = 0;
    for (int32 id : idsA) {
      detector.idArrE[i] = id;
      detector.altArrE[i++] = identityAlt();
    }
  }
  // The face: the reference graph at twice its size, moved to (100, 80).
  egp_SpatialGraph face() const {
    egp_SpatialGraph graph = ref;
    graph.scale(ets_Float3DVec(0, 0, 0), 0xFFFFFFFFu, 2.0f);
    graph.translate(ets_Float3DVec(100, 80, 0));
    return graph;
  }
  vtp_Detection detectionFor(const ebs_IntArr& idsA) const {
    vtp_Detection detection;
    detection.init(idsA);
    return detection;
  }

  egp_SpatialGraph ref;
  vin_Int8NetDetector detector;
  eim_ByteImage image = [] {
    eim_ByteImage im;
    im.size(320, 240);
    for (int32 y = 0; y < 240; ++y)
      for (int32 x = 0; x < 320; ++x) im.pixel(x, y) = uint8((x * 7 + y * 3) & 0xFF);
    return im;
  }();
};

TEST_F(VinNetDetector, HeatMapMomentsTable) {
  struct Case {
    const char* what;
    float activity, stdDev, precision;
    std::vector<Hot> hot;
    float weight, mx, my, xx, xy, yy;
  };
  // q = 77 at exponent -7 is 0.6016, just above one act: weight 0.5625 ·
  // (0.6016 + 0.6) / 1.2 = 0.5635. Four such form a 2 x 2 block of
  // covariance 0.25 I.
  const float w = static_cast<float>((77 / 128.0f + 0.6f) * (9.0 / (16.0 * 1.2)));
  const std::vector<Case> cases = {
      {"no evidence gives the prior", 2.0f, 0.5f, 3.0f, {}, 2.0f, 5.0f, 7.0f, 12.0f, 0, 12.0f},
      {"empty map without prior", 0.0f, 1.0f, 1.0f, {}, 0.0f, 0, 0, 0, 0, 0},
      {"one element alone: no spread", 0.0f, 1.0f, 1.0f, {{1, 3, 4, 77}}, w, 3, 4, 0, 0, 0},
      {"other landmark's evidence is not read",
       0.0f,
       1.0f,
       1.0f,
       {{0, 3, 4, 77}},
       0,
       0,
       0,
       0,
       0,
       0},
      {"2 x 2 block",
       0.0f,
       1.0f,
       2.0f,
       {{1, 8, 2, 77}, {1, 9, 2, 77}, {1, 8, 3, 77}, {1, 9, 3, 77}},
       4 * w,
       8.5f,
       2.5f,
       8.0f,
       0,
       8.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    detector.inputActivityE = c.activity;
    detector.inputStdDevE = c.stdDev;
    detector.precisionE = c.precision;
    const vin_HeatMapMoments m =
        detector.heatMapMoments(heatMaps(2, c.hot), 1, ets_Float2DVec(5, 7));
    EXPECT_NEAR(m.weight, c.weight, 1e-5);
    EXPECT_NEAR(m.mean.x, c.mx, 1e-4);
    EXPECT_NEAR(m.mean.y, c.my, 1e-4);
    EXPECT_NEAR(m.infoXX, c.xx, 1e-3);
    EXPECT_NEAR(m.infoXY, c.xy, 1e-3);
    EXPECT_NEAR(m.infoYY, c.yy, 1e-3);
  }
}

TEST_F(VinNetDetector, ElementAtOneActWeighsNineSixteenths) {
  detector.inputActivityE = 0.0f;
  detector.oneActE = 0.5f;  // exactly 64 / 128
  detector.zeroActE = 0.0f;
  vin_Int8Image maps = heatMaps(1, {{0, 2, 2, 64}});
  EXPECT_FLOAT_EQ(detector.heatMapMoments(maps, 0, {0, 0}).weight, 0.5625f);
}

TEST_F(VinNetDetector, ProcessMapsEvidenceBackIntoTheImage) {
  // Landmark 12 has a 2 x 2 block centred at (8.5, 2.5) in the sample;
  // landmark 10 has no evidence and falls back on the prior.
  const vin_ImageSize area(kMap, kMap);
  FixedNet net(area, heatMaps(2, {{1, 8, 2, 77}, {1, 9, 2, 77}, {1, 8, 3, 77}, {1, 9, 3, 77}}));
  detector.netE.objectPtr = ebs_ObjectPtr(&net);  // the test keeps the net alive
  net.ref();
  detector.inputActivityE = 0.5f;

  ebs_IntArr topologyIds;
  topologyIds.size(3);
  topologyIds[0] = 12;
  topologyIds[1] = 11;
  topologyIds[2] = 10;
  vtp_Detection detection = detectionFor(topologyIds);
  const egp_SpatialGraph graph = face();
  const float total = detector.process(image, graph, detection);

  // The sample is the face at half size with the centre of nodes 10 and 12
  // at the sample centre; so sample point q is image point
  // 2 (q - d) + (100, 80), d = (8, 8) - centre of the two reference nodes.
  const egp_SpatialNode& n10 = ref.node(ref.nodeIndex(10));
  const egp_SpatialNode& n12 = ref.node(ref.nodeIndex(12));
  const float dx = 8.0f - 0.5f * (n10.pos.x + n12.pos.x);
  const float dy = 8.0f - 0.5f * (n10.pos.y + n12.pos.y);
  auto toImage = [&](float xA, float yA) {
    return ets_Float2DVec(2 * (xA - dx) + 100, 2 * (yA - dy) + 80);
  };

  ASSERT_EQ(detection.detArrE[0].size(), 5);  // id 12
  ASSERT_EQ(detection.detArrE[1].size(), 0);  // id 11: not detected
  ASSERT_EQ(detection.detArrE[2].size(), 5);  // id 10
  const float w = static_cast<float>((77 / 128.0f + 0.6f) * (9.0 / (16.0 * 1.2)));
  EXPECT_NEAR(total, 0.5f + (0.5f + 4 * w), 1e-4);

  // Landmark 10: the prior alone, at its expected place; covariance I in the
  // sample, 4 I in the image, so the information is 1/4.
  const ets_Float2DVec p10 = toImage(n10.pos.x + dx, n10.pos.y + dy);
  EXPECT_NEAR(detection.detArrE[2][0], p10.x, 1e-3);
  EXPECT_NEAR(detection.detArrE[2][1], p10.y, 1e-3);
  EXPECT_NEAR(detection.detArrE[2][2], 0.25f, 1e-4);
  EXPECT_NEAR(detection.detArrE[2][3], 0.0f, 1e-4);
  EXPECT_NEAR(detection.detArrE[2][4], 0.25f, 1e-4);

  // Landmark 12: mixture of the prior and the block; its information in the
  // image is a quarter of that in the sample.
  const vin_HeatMapMoments m =
      detector.heatMapMoments(net.resultE, 1, ets_Float2DVec(n12.pos.x + dx, n12.pos.y + dy));
  const ets_Float2DVec at = toImage(m.mean.x, m.mean.y);
  EXPECT_NEAR(detection.detArrE[0][0], at.x, 1e-3);
  EXPECT_NEAR(detection.detArrE[0][1], at.y, 1e-3);
  EXPECT_NEAR(detection.detArrE[0][2], m.infoXX / 4, 1e-4);
  EXPECT_NEAR(detection.detArrE[0][3], m.infoXY / 4, 1e-4);
  EXPECT_NEAR(detection.detArrE[0][4], m.infoYY / 4, 1e-4);

  // The network saw the sample minus 128 at exponent -7.
  ASSERT_EQ(net.seen->widthE, kMap);
  ASSERT_EQ(net.seen->heightE, kMap);
  EXPECT_EQ(net.seen->expE, -7);
  detector.netE.objectPtr = ebs_ObjectPtr();
}

TEST_F(VinNetDetector, SampleTakesMissingNodesFromTheReference) {
  // Node 12 is not in the image graph: its cluster point is the reference
  // node's, the others' are the image nodes mapped into the sample.
  egp_SpatialGraph graph = face();
  egp_SpatialGraph without;
  ebs_IntArr keep;
  keep.size(4);
  keep[0] = 10;
  keep[1] = 11;
  keep[2] = 13;
  keep[3] = 14;
  without.subGraph(graph, keep, egp_NODE_ID, nullptr);
  ASSERT_LT(without.nodeIndex(12), 0);
  eim_ByteImage sample;
  ege_Cluster2D cluster;
  const ets_Float2DAlt s = detector.createSample(image, without, vin_ImageSize(kMap, kMap),
                                                 ets_Float2DMat(1, 0, 0, 1), sample, cluster);
  ASSERT_EQ(cluster.size(), 2);
  EXPECT_EQ(sample.width(), kMap);
  EXPECT_EQ(sample.height(), kMap);
  EXPECT_NEAR(cluster.center().x, 8.0f, 1e-4);
  EXPECT_NEAR(cluster.center().y, 8.0f, 1e-4);
  // Image node 10 through S lands on cluster point 0; the two points lie the
  // reference distance apart in the sample's scale.
  const egp_SpatialNode& n10 = graph.node(graph.nodeIndex(10));
  const ets_Float2DVec mapped = s.map(ets_Float2DVec(n10.pos.x, n10.pos.y));
  EXPECT_NEAR(mapped.x, cluster[0].x, 1e-3);
  EXPECT_NEAR(mapped.y, cluster[0].y, 1e-3);
  const egp_SpatialNode& r10 = ref.node(ref.nodeIndex(10));
  const egp_SpatialNode& r12 = ref.node(ref.nodeIndex(12));
  EXPECT_NEAR(cluster[1].x - cluster[0].x, r12.pos.x - r10.pos.x, 1e-3);
  EXPECT_NEAR(cluster[1].y - cluster[0].y, r12.pos.y - r10.pos.y, 1e-3);

  // The reference's every node is scaled, also one in no group: at twice
  // the reference distance the missing node lies twice as far.
  detector.refDistanceE = vde_RefDistance(10, 11, 80.0f);
  for (const uint32 bits : {1u, 0u}) {
    egp_SpatialGraph grouped = ref;
    grouped.node(ref.nodeIndex(12)).bf = ebs_BitField(bits);
    detector.refGraphE = grouped;
    detector.createSample(image, without, vin_ImageSize(kMap, kMap), ets_Float2DMat(1, 0, 0, 1),
                          sample, cluster);
    SCOPED_TRACE(bits);
    EXPECT_NEAR(cluster[1].x - cluster[0].x, 2 * (r12.pos.x - r10.pos.x), 1e-3);
    EXPECT_NEAR(cluster[1].y - cluster[0].y, 2 * (r12.pos.y - r10.pos.y), 1e-3);
  }
}

TEST_F(VinNetDetector, NoIdsStillRunsTheNetwork) {
  setIds({});
  FixedNet net(vin_ImageSize(kMap, kMap), heatMaps(1, {}));
  net.ref();
  detector.netE.objectPtr = ebs_ObjectPtr(&net);
  vtp_Detection detection = detectionFor(ebs_IntArr());
  EXPECT_EQ(detector.process(image, face(), detection), 0.0f);
  EXPECT_EQ(net.seen->widthE, kMap);
  EXPECT_EQ(detection.detectionsE, 0);
  detector.netE.objectPtr = ebs_ObjectPtr();
}

TEST_F(VinNetDetector, Errors) {
  FixedNet net(vin_ImageSize(kMap, kMap), heatMaps(2, {}));
  net.ref();
  detector.netE.objectPtr = ebs_ObjectPtr(&net);
  ebs_IntArr only12;
  only12.size(1);
  only12[0] = 12;
  vtp_Detection detection = detectionFor(only12);
  // Id 10 comes first and is not in the topology: nothing is added for it,
  // and nothing after it.
  EXPECT_NE(vinError([&] {
              detector.process(image, face(), detection);
            }).find("node id '10' not part of topology\n"),
            std::string::npos);
  EXPECT_EQ(detection.detectionsE, 0);

  eim_FloatImage floats;
  floats.size(4, 4);
  EXPECT_NE(vinError([&] {
              detector.process(floats, face(), detection);
            }).find("imageA (eim_FloatImage) must be eim_ByteImage"),
            std::string::npos);
  detector.netE.objectPtr = ebs_ObjectPtr();
  EXPECT_NE(vinError([&] { detector.process(image, face(), detection); }), "");

  eim_ByteImage small;
  small.size(8, 6);
  vin_Int8Image f;
  for (const auto& window : {std::tuple{-1, 0, 2, 2}, {0, -1, 2, 2}, {7, 0, 2, 2}, {0, 5, 2, 2}}) {
    const int x = std::get<0>(window), y = std::get<1>(window);
    const int w = std::get<2>(window), h = std::get<3>(window);
    EXPECT_NE(vinError([&] {
                vin_NetDetector::createFImage(small, x, y, vin_ImageSize(w, h), f);
              }).find(ebs_format("offset (%i,%i) out of range", x, y).cStr()),
              std::string::npos);
  }
  small.pixel(7, 5) = 200;
  small.pixel(6, 4) = 0;
  vin_NetDetector::createFImage(small, 6, 4, vin_ImageSize(2, 2), f);
  EXPECT_EQ(f.expE, -7);
  EXPECT_EQ(*f.data(0), -128);
  EXPECT_EQ(*f.data(3), 72);
}

TEST_F(VinNetDetector, SettingsUpdateOnlyWhatTheSetHolds) {
  detector.inputStdDevE = 2.0f;
  detector.inputActivityE = 3.0f;
  detector.oneActE = 0.7f;
  ebs_ObjectSSet settings;
  settings.setObject("precision", ebs_DoubleObj(0.25));
  static_cast<ebs_Object&>(detector) = settings;
  EXPECT_EQ(detector.precisionE, 0.25f);
  EXPECT_EQ(detector.inputStdDevE, 2.0f);
  EXPECT_EQ(detector.inputActivityE, 3.0f);
  EXPECT_EQ(detector.oneActE, 0.7f);
  EXPECT_FALSE(detector.allowMirroring());

  settings.setObject("allow mirroring", ebs_BoolObj(true));
  settings.setObject("input std dev", ebs_DoubleObj(1.5));
  static_cast<ebs_Object&>(detector) = settings;
  EXPECT_TRUE(detector.allowMirroring());
  EXPECT_EQ(detector.inputStdDevE, 1.5f);

  EXPECT_EQ(vinError([&] { static_cast<ebs_Object&>(detector) = ebs_IntArr(); }),
            "ebs_Object& vin_Int8NetDetector::operator=( const ebs_Object& objectA ) : cannot "
            "convert class 'ebs_IntArr&' into 'vin_Int8NetDetector&'");
}

TEST_F(VinNetDetector, RecordRoundTrip) {
  detector.nameE = "eyes";
  detector.netE = vin_ClinActInt8Layer();
  detector.oneActE = 0.5f;
  detector.precisionE = 2.0f;
  detector.allowMirroringE = true;
  ebs_expectRecordRoundTrip(detector);
  ebs_expectRecordRoundTrip(vin_Int8NetDetector());
  const std::string ascii = ebs_record(esm_IO_ASCII, detector);
  EXPECT_NE(ascii.find("name = \"eyes\""), std::string::npos) << ascii;
  EXPECT_NE(ascii.find("allow mirroring = true"), std::string::npos) << ascii;
  EXPECT_NE(ascii.find("one act =         0.5\n"), std::string::npos) << ascii;
}

}  // namespace
