#include <gmock/gmock.h>

#include <cmath>

#include "vision/ebs/ebs_keyed_sets.h"
#include "vision/ebs/ebs_string_records.h"
#include "vision/ets/ets_float_alt.h"
#include "vision/vin/vin_full_layers.h"
#include "vision/vin/vin_net_tracer.h"
#include "vision/vin/vin_test_support.h"
#include "vision/vin/vin_tile_merge_tracer.h"
#include "vision/vlf/vlf_tiled_detector.h"

namespace {

using testing::HasSubstr;

class VinTracerTest : public VinTest {};

// A full layer of fw x fh inputs and n outputs whose output k weighs input
// pixel picks[k] by 1 (-1: all weights zero).
vin_FullLayer fullLayer(int32 fwA, int32 fhA, int32 nA, std::initializer_list<int32> picksA) {
  vin_FullLayer layer;
  layer.fAreaE = vin_ImageSize(fwA, fhA);
  layer.rAreaE = vin_ImageSize(nA, 1);
  layer.weightImageArrE.size(nA);
  for (int32 k = 0; k < nA; ++k) layer.weightImageArrE[k] = vin_Image(layer.fAreaE, 0.0f);
  int32 k = 0;
  for (int32 pick : picksA) {
    if (pick >= 0) layer.weightImageArrE[k].arrPtrE[pick] = 1.0f;
    ++k;
  }
  return layer;
}

// The constant output vector valuesA, whatever the network computes.
ets_FloatAlt constantMap(std::initializer_list<float> valuesA) {
  const int32 n = static_cast<int32>(valuesA.size());
  ets_FloatAlt map;
  map.mat = ets_FloatMat(n, n);
  for (int32 r = 0; r < n; ++r) {
    for (int32 c = 0; c < n; ++c) map.mat[r].arrPtrE[c] = 0;
  }
  map.vec.size(n);
  int32 i = 0;
  for (float v : valuesA) map.vec.arrPtrE[i++] = v;
  return map;
}

eim_ByteImage byteImage(int32 wA, int32 hA, const std::function<uint8(int32, int32)>& fA) {
  eim_ByteImage image;
  image.size(wA, hA);
  for (int32 y = 0; y < hA; ++y) {
    for (int32 x = 0; x < wA; ++x) image.pixel(x, y) = fA(x, y);
  }
  return image;
}

vlf_WayPoint wayPoint(float xA, float yA) {
  vlf_WayPoint point;
  point.reset(ets_Float2DVec(xA, yA));
  return point;
}

// A net tracer on a 4 x 4 zero network whose outputs are valuesA.
vin_NetTracer constantTracer(std::initializer_list<float> valuesA) {
  vin_NetTracer tracer;
  tracer.netE = fullLayer(4, 4, static_cast<int32>(valuesA.size()), {});
  tracer.vecMapE = constantMap(valuesA);
  vin_NetTracer copy;
  copy = tracer;  // resolves the network
  return copy;
}

const eim_ByteImage& flatImage() {
  static const eim_ByteImage image = byteImage(32, 32, [](int32, int32) { return 128; });
  return image;
}

// ---------------------------------------------------------------- net tracer

TEST_F(VinTracerTest, NetTracerOutputsMoveAndRejectThePoint) {
  // Outputs: 0 activity, 1..2 shift, 3 l scale, 4 roll, 5 tilt, 6 pan, 7 cos roll.
  struct Case {
    const char* name;
    std::function<void(vin_NetTracer&)> setup;
    std::initializer_list<float> outputs;
    int32 inStatus;
    int32 status;
    int32 stage;
    float x, y, lScale;
  };
  const Case cases[] = {
      {"all off keeps accepted", [](vin_NetTracer&) {}, {9, 9}, 0, 0, 1, 16, 16, 0.5f},
      {"all off keeps rejected", [](vin_NetTracer&) {}, {9, 9}, -1, -1, 0, 16, 16, 0.5f},
      {"shift of exactly the limit",
       [](vin_NetTracer& t) { t.xIndexE = 1, t.yIndexE = 2, t.transLimitE = 5; },
       {0, 3, 4},
       0,
       0,
       1,
       19,
       20,
       0.5f},
      {"longer shift rejects but moves",
       [](vin_NetTracer& t) { t.xIndexE = 1, t.yIndexE = 2, t.transLimitE = 5; },
       {0, 3, 4.01f},
       0,
       -1,
       0,
       19,
       20.01f,
       0.5f},
      {"l scale replaced",
       [](vin_NetTracer& t) { t.lScaleIndexE = 3; },
       {0, 0, 0, 0.2f},
       0,
       0,
       1,
       16,
       16,
       0.2f},
      {"l scale added when warping",
       [](vin_NetTracer& t) { t.lScaleIndexE = 3, t.warpInputE = true; },
       {0, 0, 0, 0.2f},
       0,
       0,
       1,
       16,
       16,
       0.7f},
      {"l scale over its limit",
       [](vin_NetTracer& t) { t.lScaleIndexE = 3, t.lScaleLimitE = 0.1f; },
       {0, 0, 0, -0.2f},
       0,
       -1,
       0,
       16,
       16,
       -0.2f},
      {"cos roll below its limit",
       [](vin_NetTracer& t) { t.cosRollIndexE = 7, t.cosRollLimitE = 0.9f; },
       {0, 0, 0, 0, 0, 0, 0, 0.8f},
       0,
       -1,
       0,
       16,
       16,
       0.5f},
  };
  for (const Case& c : cases) {
    vin_NetTracer tracer = constantTracer(c.outputs);
    c.setup(tracer);
    vlf_WayPoint point = wayPoint(16, 16);
    point.lScaleE = 0.5f;
    point.rollE = 10;
    point.statusE = c.inStatus;
    EXPECT_EQ(tracer.evaluate(flatImage(), point), c.status) << c.name;
    EXPECT_EQ(point.stageE, c.stage) << c.name;
    EXPECT_FLOAT_EQ(point.posE.x, c.x) << c.name;
    EXPECT_FLOAT_EQ(point.posE.y, c.y) << c.name;
    EXPECT_FLOAT_EQ(point.lScaleE, c.lScale) << c.name;
    EXPECT_EQ(point.activityE, 0) << c.name;
    EXPECT_EQ(point.confidenceE, 0) << c.name;
    EXPECT_EQ(point.stackE.size(), 0) << c.name;
  }
}

TEST_F(VinTracerTest, NetTracerActivityAndAngles) {
  vin_NetTracer tracer = constantTracer({0.5f, 12, -3, 7});
  tracer.actIndexE = 0;
  tracer.rejThrE = 1.0f;
  tracer.rollIndexE = 1;
  tracer.tiltIndexE = 2;
  tracer.panIndexE = 3;
  vlf_WayPoint point = wayPoint(16, 16);
  point.activityE = 1.0f;
  EXPECT_EQ(tracer.evaluate(flatImage(), point), 0);
  EXPECT_FLOAT_EQ(point.activityE, 1.5f);
  EXPECT_FLOAT_EQ(point.confidenceE, 1.5f);  // margin 0.5 + 1
  EXPECT_EQ(point.rollE, 12);
  EXPECT_EQ(point.tiltE, -3);
  EXPECT_EQ(point.panE, 7);
  // A second pass at activity 2.0 with threshold 2.5: margin -0.5 adds 1/1.5.
  tracer.rejThrE = 2.5f;
  EXPECT_EQ(tracer.evaluate(flatImage(), point), -1);
  EXPECT_FLOAT_EQ(point.confidenceE, 1.5f + 1.0f / 1.5f);
  EXPECT_EQ(point.stageE, 1);
}

TEST_F(VinTracerTest, NetTracerWindowIsCentredOnThePoint) {
  // Pixel (x, y) = 4x + 3y: output 0 reads the window's top-left pixel,
  // output 1 the pixel one right of the centre (2, 2) of a 4 x 4 window.
  const eim_ByteImage image =
      byteImage(24, 24, [](int32 x, int32 y) { return static_cast<uint8>(4 * x + 3 * y); });
  vin_NetTracer tracer;
  tracer.netE = fullLayer(4, 4, 2, {0, 2 * 4 + 3});
  tracer = vin_NetTracer(tracer);
  tracer.xIndexE = 0;
  tracer.yIndexE = 1;
  const auto value = [](int32 pixelA) { return static_cast<float>(pixelA - 128) * 0.0078f; };
  struct Case {
    float px, py;
    bool warp;
    float roll;
    int32 topLeft, rightOfCentre;
  };
  const Case cases[] = {
      // Inside: corner (px - 2, py - 2); 10.5 - 2 = 8.5 rounds to 8.
      {10, 12, false, 0, 4 * 8 + 3 * 10, 4 * 11 + 3 * 12},
      {10.5f, 12, false, 0, 4 * 8 + 3 * 10, 4 * 11 + 3 * 12},
      // Reaching past the left border: warped by the translation alone.
      {1, 12, false, 0, -1, 4 * 2 + 3 * 12},
      // Warped by a quarter turn: one step right in the window is one step
      // down in the image.
      {10, 12, true, 90, -1, 4 * 10 + 3 * 13},
  };
  // The 8-bit form reads the same window as pixel - 128 at exponent -7;
  // its results come in steps of 1/64.
  vin_NetTracer int8 = tracer;
  int8.netE = fullLayer(4, 4, 2, {0, 2 * 4 + 3}).convertToInt8();
  int8 = vin_NetTracer(int8);
  for (const Case& c : cases) {
    for (vin_NetTracer* t : {&tracer, &int8}) {
      const double tolerance = t == &int8 ? 1.0 / 64 : 1e-4;
      vlf_WayPoint point = wayPoint(c.px, c.py);
      point.rollE = c.roll;
      t->warpInputE = c.warp;
      t->evaluate(image, point);
      if (c.topLeft >= 0) {
        EXPECT_NEAR(point.posE.x - c.px, value(c.topLeft), tolerance) << c.px;
      }
      EXPECT_NEAR(point.posE.y - c.py, value(c.rightOfCentre), tolerance) << c.px << " " << c.roll;
      EXPECT_EQ(point.stackE.size(), 0);
    }
  }
}

TEST_F(VinTracerTest, NamedNetworksResolveThroughTheSharedSet) {
  static constexpr const char* missing =
      "int32 vin_NetTracer::evaluate( const eim_ByteImage& imageA, vlf_WayPoint& wayPointA ) "
      "const:\nmissing network";
  vin_NetTracer tracer;
  tracer.netE = ebs_StringObj("detector net");
  tracer = vin_NetTracer(tracer);
  vlf_WayPoint point = wayPoint(16, 16);
  EXPECT_EQ(vinError([&] { tracer.evaluate(flatImage(), point); }), missing);
  EXPECT_EQ(tracer.sampleSize().widthE, 0);

  ebs_ObjectSSet shared;
  shared.setObject("detector net", fullLayer(6, 5, 1, {}));
  shared.setObject("other", ebs_StringObj("not a network"));
  tracer.attachSharedData(shared);
  EXPECT_EQ(tracer.sampleSize().widthE, 6);
  EXPECT_EQ(tracer.sampleSize().heightE, 5);
  EXPECT_EQ(tracer.evaluate(flatImage(), point), 0);
  // A copy holds the name only.
  vin_NetTracer copy(tracer);
  EXPECT_EQ(copy.resolvedNet(), nullptr);
  tracer.detachSharedData(shared);
  EXPECT_EQ(vinError([&] { tracer.evaluate(flatImage(), point); }), missing);

  tracer.netE = ebs_StringObj("other");
  tracer.attachSharedData(shared);
  EXPECT_THAT(vinError([&] { tracer.evaluate(flatImage(), point); }),
              HasSubstr(":\ninvalid network"));
  tracer.netE.objectPtr.release();
  EXPECT_THAT(vinError([&] { tracer.sampleSize(); }), HasSubstr(":\nno network specified"));
  EXPECT_THAT(vinError([&] {
                egp_SpatialGraph graph;
                tracer.getRefGraph(graph);
              }),
              HasSubstr("getRefGraph( egp_SpatialGraph& graphA ) const:\nno ref graph specified"));
}

TEST_F(VinTracerTest, FailingEvaluationsGiveTheStackBack) {
  // An index beyond the output vector, and an 8-bit network whose window
  // does not fit its input: both throw after slots were taken.
  vin_NetTracer tooFar = constantTracer({1, 2});
  tooFar.actIndexE = 2;
  vin_FullLayer wide = fullLayer(4, 4, 1, {0});
  vin_NetTracer int8;
  int8.netE = wide.convertToInt8();
  int8 = vin_NetTracer(int8);
  dynamic_cast<vin_FullInt8Layer&>(*int8.netE.objectPtr).rAreaE = vin_ImageSize(1 << 20, 1 << 12);
  for (const vin_NetTracer* tracer : {&tooFar, &int8}) {
    vlf_WayPoint point = wayPoint(16, 16);
    EXPECT_NE(vinError([&] { tracer->evaluate(flatImage(), point); }), "");
    EXPECT_EQ(point.stackE.size(), 0);
    point.reset(ets_Float2DVec(1, 1));  // refused while slots are held
  }
  vlf_WayPoint point;
  EXPECT_THAT(vinError([&] { tooFar.evaluate(flatImage(), point); }),
              HasSubstr("output index 2 beyond the output vector of 2 elements"));
}

TEST_F(VinTracerTest, NetTracerRecordsRoundTripAndRejectWrongMembers) {
  vin_NetTracer tracer = constantTracer({1, 2, 3});
  tracer.warpInputE = true;
  tracer.actIndexE = 0;
  tracer.xIndexE = 1;
  tracer.yIndexE = 2;
  tracer.rejThrE = 0.25f;
  tracer.transLimitE = 3.5f;
  tracer.cosRollIndexE = 1;
  tracer.cosRollLimitE = 0.5f;
  tracer.specs(vlf_Specs());
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string record = ebs_record(type, tracer);
    vin_NetTracer read;
    ebs_readRecord(type, record, read);
    EXPECT_EQ(ebs_record(type, read), record) << type;
    EXPECT_NE(read.resolvedNet(), nullptr);
    EXPECT_TRUE(read.warpInputE);
    EXPECT_EQ(read.transLimitE, 3.5f);
  }
  const std::string ascii = ebs_record(esm_IO_ASCII, tracer);
  EXPECT_THAT(ascii, HasSubstr("\n\twarp input =     true\n"));
  EXPECT_THAT(ascii, HasSubstr("\n\tcos roll limit = 0.5\n}\n"));

  // Any order and subset; a label it does not know fails.
  vin_NetTracer subset;
  ebs_readRecord(esm_IO_ASCII,
                 "vin_NetTracer 1.00\n{\n  y index = 4\n  act index = 2\n  rej thr = 0.5\n}\n",
                 subset);
  EXPECT_EQ(subset.yIndexE, 4);
  EXPECT_EQ(subset.actIndexE, 2);
  EXPECT_EQ(subset.xIndexE, -1);
  EXPECT_THAT(vinError([&] {
                ebs_readRecord(esm_IO_ASCII, "vin_NetTracer 1.00\n{\n  z index = 4\n}\n", subset);
              }),
              HasSubstr("'}' expected"));

  const struct {
    const char* record;
    const char* error;
  } wrong[] = {
      {"vin_NetTracer 1.00\n{\n  net = vin_ImageSize 1.00\n{\n w = 1\n h = 2\n}\n}\n",
       "vin_NetTracer: net holds vin_ImageSize; vin_Net, vin_Int8Net or ebs_StringObj expected"},
      {"vin_NetTracer 1.00\n{\n  act index = -2\n}\n", "output index -2 below -1"},
  };
  for (const auto& w : wrong) {
    vin_NetTracer read;
    EXPECT_THAT(vinError([&] { ebs_readRecord(esm_IO_ASCII, w.record, read); }),
                HasSubstr(w.error));
  }
}

// ---------------------------------------------------------------- sequence

TEST_F(VinTracerTest, SequenceStopsAtTheFirstRejection) {
  vin_NetTracer rejecting = constantTracer({-1});
  rejecting.actIndexE = 0;
  rejecting.rejThrE = 0;
  vin_NetTracer unlinked;  // would throw "missing network" if it ran
  unlinked.netE = ebs_StringObj("absent");
  vin_TracerSequence sequence;
  sequence.tracerArrE.size(2);
  sequence.tracerArrE.setElement(0, rejecting);
  sequence.tracerArrE.setElement(1, unlinked);
  vlf_WayPoint point = wayPoint(16, 16);
  EXPECT_EQ(sequence.evaluate(flatImage(), point), -1);
  EXPECT_FLOAT_EQ(point.activityE, -1);

  sequence.tracerArrE.setElement(0, constantTracer({5}));
  point.reset(ets_Float2DVec(16, 16));
  EXPECT_THAT(vinError([&] { sequence.evaluate(flatImage(), point); }),
              HasSubstr("missing network"));
  EXPECT_EQ(point.stageE, 1);  // the first tracer's step stays
}

TEST_F(VinTracerTest, SequenceLinksItsSharedDataAfterReadAndAssignment) {
  vin_NetTracer named;
  named.netE = ebs_StringObj("net a");
  named.actIndexE = 0;
  named.rejThrE = -10;
  ebs_ObjectSSet shared;
  shared.setObject("net a", fullLayer(8, 6, 1, {}));
  vin_TracerSequence sequence;
  sequence.tracerArrE.size(2);
  sequence.tracerArrE.setElement(0, named);
  sequence.tracerArrE.setElement(1, named);
  sequence.sampleSizeE = vlf_PatchSize(8, 6);
  sequence.sharedDataE = shared;
  vin_TracerSequence assigned;
  assigned = sequence;
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    vin_TracerSequence read;
    ebs_readRecord(type, ebs_record(type, sequence), read);
    for (const vin_TracerSequence* s : {&assigned, &read}) {
      vlf_WayPoint point = wayPoint(16, 16);
      EXPECT_EQ(s->evaluate(flatImage(), point), 0) << type;
      EXPECT_EQ(point.stageE, 2) << type;
      EXPECT_EQ(s->sampleSize().widthE, 8);
    }
  }
  const std::string ascii = ebs_record(esm_IO_ASCII, sequence);
  EXPECT_THAT(ascii, HasSubstr("vin_TracerSequence 1.01\n{\n\ttracer arr =    "));
  EXPECT_THAT(ascii, HasSubstr("\n\tshared data =   ebs_ObjectRef to ebs_ObjectSSet"));
}

TEST_F(VinTracerTest, TiledDetectorTracersLetGoOfSharedDataItsRecordReplaces) {
  vin_NetTracer named;
  named.netE = ebs_StringObj("net a");
  ebs_ObjectSSet shared;
  shared.setObject("net a", fullLayer(8, 6, 1, {}));
  vlf_TiledDetector detector;
  detector.scanTracerE = named;
  detector.sharedDataE = shared;
  detector.setSharedData(*detector.sharedDataE.objectPtr);
  const auto* scan = dynamic_cast<const vin_NetTracer*>(detector.scanTracerE.objectPtr.get());
  ASSERT_NE(scan, nullptr);
  ASSERT_NE(scan->resolvedNet(), nullptr);
  // The record keeps the tracer and releases the shared set: the tracer may
  // not keep pointing into it.
  ebs_readRecord(esm_IO_ASCII, "vlf_TiledDetector 1.02\n{\n shared data = NULL\n}\n", detector);
  ASSERT_EQ(detector.scanTracerE.objectPtr.get(), scan);
  EXPECT_EQ(scan->resolvedNet(), nullptr);
  // A record that brings the set back links the tracer again.
  ebs_readRecord(
      esm_IO_ASCII,
      "vlf_TiledDetector 1.02\n{\n shared data = " + ebs_record(esm_IO_ASCII, shared) + "\n}\n",
      detector);
  ASSERT_EQ(detector.scanTracerE.objectPtr.get(), scan);
  EXPECT_NE(scan->resolvedNet(), nullptr);
}

TEST_F(VinTracerTest, Version100SequenceRecordsHaveNoSharedData) {
  vin_TracerSequence sequence;
  sequence.sampleSizeE = vlf_PatchSize(3, 4);
  const std::string current = ebs_record(esm_IO_BINARY, sequence);
  const std::string emptyRef =
      ebs_written(esm_IO_BINARY, [](esm_OutStream& out) { ebs_ObjectRef().write(out); });
  // The version word follows the class-id record.
  const std::string header = binaryClassId(0x432021);
  ASSERT_EQ(current.substr(header.size(), 4), le32(101));
  std::string old = current.substr(0, current.size() - emptyRef.size());
  old.replace(header.size(), 4, le32(100));
  vin_TracerSequence read;
  EXPECT_EQ(ebs_readRecord(esm_IO_BINARY, old, read), static_cast<int64>(old.size()));
  EXPECT_TRUE(read.sharedDataE.isEmpty());
  EXPECT_EQ(read.sampleSizeE.heightE, 4);
}

TEST_F(VinTracerTest, SequenceRefusesElementsThatAreNoTracers) {
  vin_TracerSequence sequence;
  sequence.tracerArrE.size(1);
  sequence.tracerArrE.setElement(0, vin_ImageSize(1, 1));
  vin_TracerSequence read;
  EXPECT_THAT(
      vinError([&] { ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, sequence), read); }),
      HasSubstr("vin_TracerSequence: tracer 0 is vin_ImageSize, not a vlf_Tracer"));
  EXPECT_EQ(read.tracerArrE.size(), 0);
}

// ---------------------------------------------------------------- tile-merge tracers

// Tiles of 4 x 4 pixels; pixel (x, y) of tile (a, b) is 100 + a + 10·b at
// the tile's top-left corner and 0 elsewhere. The tile network reads the
// corner, the merge network the block's top-left tile (output 0) and its
// bottom-right tile (output 1).
struct TileFixture {
  eim_ByteImage image = byteImage(40, 32, [](int32 x, int32 y) {
    return static_cast<uint8>(x % 4 == 0 && y % 4 == 0 ? 100 + x / 4 + 10 * (y / 4) : 0);
  });
  vin_FullLayer tileNet = fullLayer(4, 4, 1, {0});
  vin_FullLayer mergeNet = fullLayer(2, 2, 2, {0, 3});

  static float tileValue(int32 aA, int32 bA) {
    return static_cast<float>(100 + aA + 10 * bA - 128) * 0.0078f;
  }
  vin_TileMergeScanTracer floatTracer() const {
    vin_TileMergeScanTracer tracer;
    tracer.tileNetE = tileNet;
    tracer.mergeNetE = mergeNet;
    tracer.actIndexE = 0;
    tracer.rejThrE = -100;
    return tracer;
  }
  vin_TileMergeScanInt8Tracer int8Tracer(bool optimizedA) const {
    vin_TileMergeScanInt8Tracer tracer;
    tracer.tileNetE = tileNet.convertToInt8();
    tracer.mergeNetE = mergeNet.convertToInt8();
    tracer.actIndexE = 0;
    tracer.rejThrE = -100;
    tracer.optimizedTilingE = optimizedA;
    return vin_TileMergeScanInt8Tracer(tracer);
  }
};

TEST_F(VinTracerTest, TileMergeReadsTheNearestBlockTiesToEven) {
  TileFixture f;
  vin_TileMergeScanTracer tracer = f.floatTracer();
  tracer.initTiling(f.image, 0, 0, 4, 4, 9, 7);
  // (p - x0 - step) / step: 0.5 -> block 0, 1.5 -> block 2, 1.49 -> 1.
  const struct {
    float px, py;
    int32 a, b;
  } cases[] = {{6, 6, 0, 0}, {10, 6, 2, 0}, {9.96f, 10, 1, 2}, {4, 4, 0, 0}, {36, 28, 8, 6}};
  for (const auto& c : cases) {
    vlf_WayPoint point = wayPoint(c.px, c.py);
    EXPECT_EQ(tracer.evaluate(f.image, point), 0);
    EXPECT_FLOAT_EQ(point.activityE, TileFixture::tileValue(c.a, c.b)) << c.px << "," << c.py;
    EXPECT_EQ(point.stageE, 1);
  }
  // Blocks outside the grid are refused, not read past the map.
  for (const auto& p : {ets_Float2DVec(1, 6), ets_Float2DVec(6, 1), ets_Float2DVec(40, 6),
                        ets_Float2DVec(6, 33), ets_Float2DVec(NAN, 6)}) {
    vlf_WayPoint point = wayPoint(p.x, p.y);
    EXPECT_THAT(vinError([&] { tracer.evaluate(f.image, point); }),
                HasSubstr("lies outside the tiling grid"))
        << p.x << "," << p.y;
  }
}

TEST_F(VinTracerTest, Int8TilingAgreesWithTilesComputedOnTheFly) {
  TileFixture f;
  vin_TileMergeScanInt8Tracer tiled = f.int8Tracer(true);
  vin_TileMergeScanInt8Tracer onTheFly = f.int8Tracer(false);
  vin_TileMergeScanTracer floatTracer = f.floatTracer();
  tiled.initTiling(f.image, 0, 0, 4, 4, 9, 7);
  floatTracer.initTiling(f.image, 0, 0, 4, 4, 9, 7);
  for (int32 j = 0; j < 7; ++j) {
    for (int32 i = 0; i < 9; ++i) {
      const float px = static_cast<float>(4 * (i + 1)), py = static_cast<float>(4 * (j + 1));
      vlf_WayPoint a = wayPoint(px, py), b = wayPoint(px, py), c = wayPoint(px, py);
      tiled.evaluate(f.image, a);
      onTheFly.evaluate(f.image, b);
      floatTracer.evaluate(f.image, c);
      ASSERT_EQ(a.activityE, b.activityE) << i << "," << j;
      ASSERT_NEAR(a.activityE, c.activityE, 1.0 / 64) << i << "," << j;
      ASSERT_EQ(a.stackE.size(), 0);
      ASSERT_EQ(b.stackE.size(), 0);
    }
  }
  // At the image corner the on-the-fly tiles replicate the border: the
  // top-left tile at (-4, -4) reads pixel (0, 0).
  vlf_WayPoint corner = wayPoint(0, 0);
  onTheFly.evaluate(f.image, corner);
  EXPECT_NEAR(corner.activityE, TileFixture::tileValue(0, 0), 1.0 / 64);
  // The float tiling warps tiles that leave the image, which also
  // replicates the border.
  vin_TileMergeScanTracer shifted = f.floatTracer();
  shifted.initTiling(f.image, -4, -4, 4, 4, 2, 2);
  vlf_WayPoint outer = wayPoint(0, 0);
  shifted.evaluate(f.image, outer);
  EXPECT_NEAR(outer.activityE, TileFixture::tileValue(0, 0), 1e-5);
}

TEST_F(VinTracerTest, TileMergeErrors) {
  TileFixture f;
  vin_TileMergeScanTracer floatTracer = f.floatTracer();
  vin_TileMergeScanInt8Tracer int8Tracer = f.int8Tracer(true);
  vlf_WayPoint point = wayPoint(8, 8);
  EXPECT_EQ(vinError([&] { floatTracer.evaluate(f.image, point); }),
            "int32 vin_TileMergeScanTracer::evaluate( const eim_ByteImage& imageA, vlf_WayPoint& "
            "wayPointA ) const:\ntiling has not been initialized");
  EXPECT_THAT(vinError([&] { int8Tracer.evaluate(f.image, point); }),
              HasSubstr(":\ntiling has not been initialized"));
  EXPECT_EQ(vinError([&] { f.int8Tracer(false).evaluate(f.image, point); }), "");

  const std::string init =
      "void vin_TileMergeScanTracer::initTiling( const eim_ByteImage& srcA, int32 x0A, int32 y0A, "
      "int32 xStepA, int32 yStepA, int32 xStepsA, int32 yStepsA )";
  EXPECT_EQ(vinError([&] { floatTracer.initTiling(f.image, 0, 0, 5, 4, 2, 2); }),
            init + ": x-tile mismatch( 4 vs. 5)\n");
  EXPECT_EQ(vinError([&] { floatTracer.initTiling(f.image, 0, 0, 4, 3, 2, 2); }),
            init + ": y-tile mismatch( 4 vs. 3)\n");
  EXPECT_THAT(vinError([&] { int8Tracer.initTiling(f.image, 0, 0, 6, 4, 2, 2); }),
              HasSubstr("initTiling( const eim_ByteImage& srcA, int32 x0A, int32 y0A, int32 "
                        "xStepA, int32 yStepA, int32 xStepsA, int32 yStepsA ): x-tile mismatch( 4 "
                        "vs. 6)\n"));
  floatTracer.mergeNetE = fullLayer(3, 2, 1, {});
  EXPECT_EQ(vinError([&] { floatTracer.initTiling(f.image, 0, 0, 4, 4, 2, 2); }),
            init + ": tile-merge area mismatch\n");

  vin_TileMergeScanInt8Tracer named;
  named.tileNetE = ebs_StringObj("tile");
  named.mergeNetE = ebs_StringObj("merge");
  named = vin_TileMergeScanInt8Tracer(named);
  EXPECT_THAT(vinError([&] { named.initTiling(f.image, 0, 0, 4, 4, 2, 2); }),
              HasSubstr(": tile-net missing\n"));
  ebs_ObjectSSet shared;
  shared.setObject("tile", f.tileNet);  // a float network is not taken
  shared.setObject("merge", *f.mergeNet.convertToInt8().objectPtr);
  named.attachSharedData(shared);
  EXPECT_EQ(named.resolvedTileNet(), nullptr);
  EXPECT_NE(named.resolvedMergeNet(), nullptr);
  named.optimizedTilingE = false;
  EXPECT_THAT(vinError([&] { named.evaluate(f.image, point); }), HasSubstr(": tile-net missing\n"));
  EXPECT_EQ(point.stackE.size(), 0);
  named.detachSharedData(shared);
  EXPECT_EQ(named.resolvedMergeNet(), nullptr);
}

TEST_F(VinTracerTest, TileMergeRecords) {
  TileFixture f;
  vin_TileMergeScanInt8Tracer int8 = f.int8Tracer(false);
  vin_TileMergeScanTracer floatTracer = f.floatTracer();
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    vin_TileMergeScanInt8Tracer read;
    ebs_readRecord(type, ebs_record(type, int8), read);
    EXPECT_FALSE(read.optimizedTilingE);
    EXPECT_NE(read.resolvedTileNet(), nullptr);
    EXPECT_EQ(ebs_record(type, read), ebs_record(type, int8));
    vin_TileMergeScanTracer readFloat;
    ebs_readRecord(type, ebs_record(type, floatTracer), readFloat);
    EXPECT_EQ(ebs_record(type, readFloat), ebs_record(type, floatTracer));
  }
  const std::string ascii = ebs_record(esm_IO_ASCII, int8);
  EXPECT_THAT(ascii, HasSubstr("vin_TileMergeScanInt8Tracer 1.01\n{\n\ttile net =      "));
  EXPECT_THAT(ascii, HasSubstr("\n\tact index =     0\n\trej thr =       -100\n"
                               "\toptimized tiling = false\n}"));
  EXPECT_THAT(ebs_record(esm_IO_ASCII, floatTracer), HasSubstr("vin_TileMergeScanTracer 1.00\n"));

  // A version-100 binary record ends before the flag, which keeps its value.
  const std::string current = ebs_record(esm_IO_BINARY, int8);
  const std::string header = binaryClassId(0x432023);
  ASSERT_EQ(current.substr(header.size(), 4), le32(101));
  std::string old = current.substr(0, current.size() - 1);
  old.replace(header.size(), 4, le32(100));
  vin_TileMergeScanInt8Tracer fresh;
  EXPECT_EQ(ebs_readRecord(esm_IO_BINARY, old, fresh), static_cast<int64>(old.size()));
  EXPECT_TRUE(fresh.optimizedTilingE);

  vin_TileMergeScanTracer wrong;
  wrong.tileNetE = *f.tileNet.convertToInt8().objectPtr;
  vin_TileMergeScanTracer readWrong;
  EXPECT_THAT(
      vinError([&] { ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, wrong), readWrong); }),
      HasSubstr("vin_TileMergeScanTracer: tile net holds vin_FullInt8Layer; vin_Net "
                "expected"));
}

}  // namespace

namespace {

// The tiled face detector drives network tracers: a tracer accepting every
// start point of its tile grid gives a detection, one rejecting them all
// leaves the fallback.
TEST_F(VinTracerTest, TiledDetectorDrivesNetworkTracers) {
  vlf_Specs specs;
  specs.refDistanceE.valueE = 20;
  vin_NetTracer scan = constantTracer({1});
  scan.actIndexE = 0;
  scan.rejThrE = 0;
  scan.specs(specs);
  vlf_TiledDetector detector;
  detector.scanTracerE = scan;
  detector.localTracerE = scan;
  detector.minDistanceE = 20;
  detector.maxDistanceE = 20;
  detector.tileSizeE = vlf_PatchSize(16, 16);
  detector.minImageSizeE = vlf_PatchSize(1, 1);
  vde_DetInfoArr infos;
  ASSERT_GE(detector.process(flatImage(), ets_IntRect(), infos), 1);
  EXPECT_GT(infos[0].act, 0);
  EXPECT_GE(infos[0].hit, 1);
  // Rejecting every point leaves the fallback detection alone.
  vin_NetTracer rejecting = scan;
  rejecting.rejThrE = 2;
  detector.scanTracerE = rejecting;
  ASSERT_GE(detector.process(flatImage(), ets_IntRect(), infos), 1);
  EXPECT_LE(infos[0].act, 0);
}

}  // namespace
