// Channel arrays, the channel detector and the advanced detector on
// synthetic models: planted squares at known positions and scales, a flat
// image, a turned asymmetric pattern, the sensitivity rules, the scale
// pyramid against closed forms, the sliding table band and the records.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/eim/eim_warp.h"
#include "vision/ets/ets_alt.h"
#include "vision/vision_libraries.h"
#include "vision/vlf/vlf_channel_arr.h"
#include "vision/vlf/vlf_channel_scan.h"
#include "vision/vlf/vlf_test_models.h"
#include "vision/vlf/vlf_test_scene.h"

namespace {

// Checks the detection code from the single channel array up to whole detectors by comparing its
// results with values worked out by hand or recomputed in the test. Models and pictures come from
// shared helpers; a test alters a few fields, runs a set-up or a scan, and reads back channels,
// detections, tables or error text. Set-up is lazy: process builds the channels when needed, so a
// changed setting or a refused read has to lead to a new set-up. Error texts are compared word for
// word, which makes their wording part of the tested behaviour. Scan tests drive the scan object
// directly, without a detector around it.
class VlfChannelTest : public testing::Test {
 protected:
  // Runs before each test of the fixture, so the library initialisation is called many times
  // within one process and has to bear that.
  void SetUp() override { vision_initAllLibraries(); }
};

// The error text after its class prefix.
std::string errorOf(const std::function<void()>& actionA) {
  // Text that lacks the prefix comes back unchanged, and an action that raises nothing is expected
  // to give an empty string. Comparing with "" is therefore how the tests below state that a call
  // succeeds.
  const std::string text = ebs_errorText(actionA);
  const std::string prefix = "ert_Error ";
  return text.compare(0, prefix.size(), prefix) == 0 ? text.substr(prefix.size()) : text;
}

// The detections with positive activity.
std::vector<vde_DetInfo> found(const vde_DetInfoArr& arrA) {
  // A scan without a hit still returns one entry, with activity -1, so the size of the raw array
  // does not tell how many objects were detected. Counting has to go through this filter.
  std::vector<vde_DetInfo> out;
  for (int32 i = 0; i < arrA.size(); ++i) {
    if (arrA[i].act > 0) out.push_back(arrA[i]);
  }
  return out;
}

// The square of side 4 s at (x, y) is centred in the patch whose corner is
// 4 s above and left of it.
void expectFound(const std::vector<vde_DetInfo>& foundA, const vlf_PlantedSquare& squareA) {
  // The scale may be off by 1 percent and the corner by s pixels each way. For the square at (70,
  // 24) with scale 2 the corner is expected at (62, 16), so x from 60 to 64 and y from 14 to 18
  // pass. One matching entry is enough; surplus detections go unnoticed here, which is why callers
  // check the count as well.
  const float s = static_cast<float>(squareA.scale);
  for (const vde_DetInfo& d : foundA) {
    if (std::fabs(d.uls.z - s) < 0.01f * s &&
        std::fabs(d.uls.x - (static_cast<float>(squareA.x) - 4 * s)) <= s &&
        std::fabs(d.uls.y - (static_cast<float>(squareA.y) - 4 * s)) <= s) {
      return;
    }
  }
  ADD_FAILURE() << "no detection of the square at " << squareA.x << ", " << squareA.y << " scale "
                << squareA.scale;
}

// ---------------------------------------------------------------- channel arrays

TEST_F(VlfChannelTest, ChannelArrCoversTheRollWindow) {
  // With a roll deviation of 30 a channel covers its own roll plus and minus 30 degrees. In the
  // window from -45 to 45 the quarter turn at 90 starts at 60 and drops out; over the full circle
  // all four turns remain.
  vlf_CompactRectFeature f = vlf_squareFeature();
  f.specsE.rollDevE = 30;
  // A pan other than zero doubles the channels, since each roll is made for +20 and for -20. The
  // cases list all rolls of the positive pan first and then those of the negative one, and the
  // order is checked too.
  vlf_CompactRectFeature panned = f;
  panned.specsE.panE = 20;
  struct Case {
    float start, range;
    const vlf_Feature* feature;
    std::vector<float> rolls;
    std::vector<float> pans;
  };
  // In the last case the window becomes 80 to 81. The channel at 90 covers 60 to 120 and holds it,
  // while the one at 0 ends at 30.
  const Case cases[] = {
      {-45, 90, &f, {0}, {0}},
      {-180, 360, &f, {0, 90, 180, -90}, {0, 0, 0, 0}},
      {-45, 90, &panned, {0, 0}, {20, -20}},
      {-180,
       360,
       &panned,
       {0, 90, 180, -90, 0, 90, 180, -90},
       {20, 20, 20, 20, -20, -20, -20, -20}},
      // A range below one degree is widened to one.
      {80, 0, &f, {90}, {0}},
  };
  for (const Case& c : cases) {
    vlf_ChannelArr arr;
    arr.featureListE.append().objectPtr = c.feature->clone();
    arr.init(c.start, c.range, 12, 12);
    // A fatal check, because the loop below indexes both the channels and the expected lists by
    // this count.
    ASSERT_EQ(arr.channels(), static_cast<int32>(c.rolls.size())) << c.start << " " << c.range;
    for (int32 i = 0; i < arr.channels(); ++i) {
      // Half a turn may be reported as 180 or -180, which are the same direction, so both are
      // mapped to 180 before the comparison.
      EXPECT_FLOAT_EQ(
          std::fabs(arr.channel(i).specs().rollE) == 180 ? 180 : arr.channel(i).specs().rollE,
          c.rolls[i]);
      EXPECT_EQ(arr.channel(i).specs().panE, c.pans[i]);
    }
    // The first channel is the stored feature itself.
    if (c.start == -45) {
      // Comparing addresses shows that no copy is made for the unturned channel. A change to that
      // channel is thus a change to the stored feature.
      EXPECT_EQ(&arr.channel(0), &arr.feature(0));
    }
  }
  // The patch area is an int32 product that wraps for sides of 2^16.
  vlf_ChannelArr wide;
  wide.featureListE.append().objectPtr = f.clone();
  // 65536 x 65536 is 2^32, which leaves 0 in 32 bits. The number of channels depends on the roll
  // window alone and has to stay at four.
  wide.init(-180, 360, 65536, 65536);
  EXPECT_EQ(wide.channels(), 4);
}

// Follows the active list of a channel array through evaluation, transfer from another array and
// clipping, then the refusals at set-up and at reading. The return value of evaluate is the number
// of channels that accepted the patch.
TEST_F(VlfChannelTest, ChannelArrEvaluatesActivatesAndRefuses) {
  vlf_ChannelArr arr;
  arr.featureListE.append().objectPtr = vlf_squareFeature().clone();
  arr.init(-180, 360, 12, 12);
  // A flat patch is never evaluated, even with min variance 0.
  vlf_TestScene flat(12, 12, [](int32, int32) { return uint8(90); });
  EXPECT_EQ(arr.evaluate(flat.patch, 0), 0);
  vlf_TestScene square(
      12, 12, [](int32 x, int32 y) { return uint8(x >= 4 && x < 8 && y >= 4 && y < 8 ? 255 : 0); });
  // The centred square is the same under every quarter turn.
  EXPECT_EQ(arr.evaluate(square.patch, 0), 4);
  // Eight-bit pixels cannot have a variance above 127.5 squared, about 16256, so this minimum
  // turns every patch away before a channel is asked.
  EXPECT_EQ(arr.evaluate(square.patch, 1e9f), 0);
  // The patch refused for its variance leaves the active list of the evaluation before it
  // untouched. Code that needs to know whether the current patch passed must use the return value
  // and not this size.
  EXPECT_EQ(arr.activeSize(), 4);

  vlf_ChannelArr other;
  vlf_CompactRectFeature f = vlf_squareFeature();
  f.specsE.rollDevE = 10;
  other.featureListE.append().objectPtr = f.clone();
  other.init(-180, 360, 12, 12);
  // Takes over the activity of the other array: channels here become active where an active
  // channel of the other one corresponds. With nothing active there the four entries held so far
  // are dropped.
  arr.activate(other);
  EXPECT_EQ(arr.activeSize(), 0);  // other has no active channel yet
  EXPECT_EQ(other.evaluate(square.patch, 0), 4);
  arr.activate(other);
  ASSERT_EQ(arr.activeSize(), 4);
  // Both arrays were built over the same roll window, so their channels correspond one to one and
  // the indices come out in ascending order, although the roll deviations differ.
  for (int32 i = 0; i < 4; ++i) EXPECT_EQ(arr.activeIndex(i), i);

  // The square feature has a single stage, so clipping one leaves none.
  arr.clipStages(1);
  EXPECT_EQ(arr.channel(2).activeStages(), 0);

  vlf_ChannelArr mixed;
  mixed.featureListE.append().objectPtr = vlf_squareFeature().clone();
  mixed.featureListE.append().objectPtr = vlf_dominoFeature().clone();
  // The two features have patches of different size, which one array cannot hold. The refused
  // set-up must leave no half-built channel list behind, as the count after it confirms.
  EXPECT_EQ(errorOf([&] { mixed.init(-45, 90, 12, 12); }),
            "void vlf_ChannelArr::init( float rollStartA, float rollRangeA, int32 patchWidthA, "
            "int32 patchHeightA ) const:\ninconsistent feature patch size");
  EXPECT_EQ(mixed.channels(), 0);

  // Reading keeps the features and refuses other classes.
  const std::string record = ebs_record(esm_IO_ASCII, arr);
  EXPECT_NE(record.find("feature list = "), std::string::npos);
  vlf_ChannelArr back;
  // A record carries the features and not the channels derived from them. After reading, init has
  // to be called before the array can evaluate anything.
  ebs_readRecord(esm_IO_ASCII, record, back);
  EXPECT_EQ(back.features(), 1);
  EXPECT_EQ(back.channels(), 0);
  vlf_ChannelArr wrong;
  // The list accepts any object when it is filled, and writing it works as well; the class is
  // checked when the record is read.
  wrong.featureListE.append().objectPtr = vlf_Opinion().clone();
  EXPECT_EQ(errorOf([&] { ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, wrong), back); }),
            "esm_InStream& vlf_ChannelArr::read( esm_InStream& inA ):\nincorrect feature "
            "(vlf_Opinion)");
}

// ---------------------------------------------------------------- detectors

TEST_F(VlfChannelTest, DetectorsFindPlantedSquares) {
  // The squares differ in scale and lie far enough apart to form three separate groups. The
  // largest patch, at scale 2, is 24 pixels wide: the one for (70, 24) spans 62 to 86 across and
  // 16 to 40 down.
  const std::initializer_list<vlf_PlantedSquare> squares = {{20, 20, 1}, {70, 24, 2}, {30, 80, 2}};
  const eim_ByteImage image = vlf_squareImage(140, 130, squares);
  vlf_ChannelDetector channel = vlf_squareChannelDetector();
  vlf_AdvancedDetector advanced = vlf_squareAdvancedDetector();
  vlf_AdvancedDetector gated = vlf_squareAdvancedDetector();
  // Using the main channels for the prescan as well makes this detector take the two-pass path.
  // Since both passes accept the same patches, its result has to agree with the detector that has
  // no prescan.
  gated.preChannelsE = gated.mainChannelsE;
  // Height 0 keeps the integral tables for the whole work image, and 40 keeps a sliding band. This
  // choice affects memory and not results, so the same checks hold for both.
  for (int32 section : {0, 40}) {
    channel.sectionHeightE = section;
    advanced.sectionHeightE = section;
    gated.sectionHeightE = section;
    for (const vde_Detector* d :
         {static_cast<const vde_Detector*>(&channel), static_cast<const vde_Detector*>(&advanced),
          static_cast<const vde_Detector*>(&gated)}) {
      vde_DetInfoArr out;
      d->process(image, ets_IntRect(), out);
      const std::vector<vde_DetInfo> hits = found(out);
      EXPECT_EQ(hits.size(), 3u) << d->classId().name << " section " << section;
      for (const vlf_PlantedSquare& s : squares) expectFound(hits, s);
      // Every member passed with confidence 15.5; the summed weight is
      // squashed into tanh(0.00005 W).
      for (const vde_DetInfo& hit : hits) {
        // With 10 hits the sum is 155, and tanh(0.00775) gives an activity of about 0.00775. The
        // expected value is computed from the hit count of the detection itself, so the test does
        // not depend on how many patches were merged.
        EXPECT_NEAR(hit.act, std::tanh(0.00005 * 15.5 * hit.hit), 1e-7);
      }
    }
  }
  // A region moves nothing: detections stay in image pixels.
  vde_DetInfoArr out;
  // The region starts at x = 50 and ends at y = 70, which leaves out the squares at x = 20 and x =
  // 30. Its right edge lies beyond the image width of 140 and has to be clipped.
  channel.process(image, ets_IntRect(50, 0, 200, 70), out);
  const std::vector<vde_DetInfo> inRegion = found(out);
  ASSERT_EQ(inRegion.size(), 1u);
  expectFound(inRegion, {70, 24, 2});
  // A region that clips to nothing scans the whole image.
  channel.process(image, ets_IntRect(200, 200, 300, 300), out);
  const std::vector<vde_DetInfo> whole = found(out);
  EXPECT_EQ(whole.size(), 3u);
  for (const vlf_PlantedSquare& s : squares) expectFound(whole, s);
}

// A picture without contrast gives no patch to accept, yet process returns 1 and fills one entry.
// Callers must look at the activity, where -1 marks that nothing was found, and not at the
// returned count.
TEST_F(VlfChannelTest, FlatImageGivesTheBestCandidateOnly) {
  eim_ByteImage flat(60, 50, true);
  for (int32 i = 0; i < 60 * 50; ++i) flat.pixels()[i] = 77;
  vde_DetInfoArr out;
  EXPECT_EQ(vlf_squareChannelDetector().process(flat, ets_IntRect(), out), 1);
  EXPECT_EQ(out[0].act, -1.0f);
  EXPECT_EQ(vlf_squareAdvancedDetector().process(flat, ets_IntRect(), out), 1);
  EXPECT_EQ(out[0].act, -1.0f);
}

// Uses a pattern that differs under each quarter turn, so the reported roll tells which channel
// responded. The square of the other tests could not show this, as it looks the same in all four
// directions.
TEST_F(VlfChannelTest, RolledChannelsFindTheTurnedPattern) {
  // A bright square with a grey one to its right, and the same turned right
  // by 90 degrees: the grey one below.
  auto domino = [](bool turnedA) {
    eim_ByteImage image(40, 40, true);
    for (int32 y = 0; y < 40; ++y) {
      for (int32 x = 0; x < 40; ++x) {
        uint8 v = 0;
        if (y >= 16 && y < 20 && x >= 16 && x < 20) v = 255;
        if (!turnedA && y >= 16 && y < 20 && x >= 20 && x < 24) v = 128;
        if (turnedA && y >= 20 && y < 24 && x >= 16 && x < 20) v = 128;
        image.pixels()[y * 40 + x] = v;
      }
    }
    return image;
  };
  const vlf_CompactRectFeature f = vlf_dominoFeature();
  vlf_ChannelDetector d = vlf_oneRowChannelDetector(vlf_PatchSize(8, 8), ebs_ObjectPtr(), f,
                                                    "domino", {"reference;", "roll 90;"});
  d.overlapThrE = 0.2f;
  d.outlierRollDevE = 10;
  // The window has to include 90 degrees, because a channel whose roll range lies outside it is
  // not used.
  d.setRollRange(-180, 360);
  vlf_AdvancedDetector a;
  a.patchSizeE = vlf_PatchSize(8, 8);
  a.scaleStepE = 2;
  a.overlapThrE = 0.2f;
  a.outlierRollDevE = 10;
  a.outlierLogScaleDevE = 10;
  a.outlierCenterDevE = 10;
  // Refinement adds a fraction of the roll deviation to the roll of the channel. The rolls are
  // compared exactly with 0 and 90 below, so it has to be off.
  a.rollRefinementE = false;
  // The two reference ids select nodes of this graph, and their distance converts the minimum
  // distance below into the first scale of the scan. Without a usable pair of nodes the set-up is
  // refused.
  a.refGraphE.objectPtr = vlf_testRefGraph();
  a.refId1E = 1;
  a.refId2E = 2;
  a.minDistanceE = 10;
  a.externalSensitivityE = 0;
  a.setRollRange(-180, 360);
  a.mainChannelsE.featureListE.append().objectPtr = f.clone();
  for (const vde_Detector* det :
       {static_cast<const vde_Detector*>(&d), static_cast<const vde_Detector*>(&a)}) {
    for (bool turned : {false, true}) {
      vde_DetInfoArr out;
      det->process(domino(turned), ets_IntRect(), out);
      const std::vector<vde_DetInfo> hits = found(out);
      // Fatal, since the first entry is read right after it.
      ASSERT_EQ(hits.size(), 1u) << det->classId().name << " turned " << turned;
      EXPECT_EQ(hits[0].roll, turned ? 90.0f : 0.0f) << det->classId().name;
    }
  }
}

// Calls the refinement directly on a hand-made detection, without a scan before it, so that the
// expected roll is known exactly.
TEST_F(VlfChannelTest, RollRefinementTurnsTowardsThePattern) {
  // The domino of the feature at (16, 16), upright and turned by one
  // refinement step (0.4 x roll dev 10 = 4 degrees) about the centre of its
  // patch.
  eim_ByteImage upright(40, 40, true);
  for (int32 y = 0; y < 40; ++y) {
    for (int32 x = 0; x < 40; ++x) {
      uint8 v = 0;
      if (y >= 16 && y < 20 && x >= 16 && x < 20) v = 255;
      if (y >= 16 && y < 20 && x >= 20 && x < 24) v = 128;
      upright.pixels()[y * 40 + x] = v;
    }
  }
  ets_Float2DAlt turn;
  // The centre follows from the corner at 16 and half the patch side of 8, giving 20. The angle is
  // passed in radians, 4 degrees being about 0.0698.
  turn.setRotation(ets_Float2DVec(20, 20), static_cast<float>(4 * M_PI / 180));
  eim_ByteImage turned;
  ebs_ByteArr buffer;
  eim_filterWarpInterpolation(turned, upright, turn, 40, 40, buffer, 0);
  // Graded activations, so that the best-aligned patch scores highest.
  vlf_CompactRectFeature f = vlf_dominoFeature();
  f.specsE.rollDevE = 10;
  for (int32 a = 0; a < 2; ++a) {
    f.dataArrE[a].argWeightE = 700;
    // Replaces the activations of bins 1 to 15 by rising values, so a better match gives a higher
    // sum where a plain pass or fail would tie. The upright patch then wins at no turn and the
    // turned one at a single step.
    for (int32 i = 1; i < 16; ++i) f.dataArrE[a].actArrE[i] = static_cast<int8>(i);
  }
  vlf_ScanParams params;
  params.patchWidth = 8;
  params.patchHeight = 8;
  params.scaleStep = 2;
  vlf_ChannelScan scan;
  // The scan is set up once, on the upright picture. The refinement receives the picture to sample
  // as an argument, so the same scan object serves the turned picture too.
  scan.prepareScan(upright, ets_IntRect(), params);
  struct Case {
    const eim_ByteImage* image;
    float x, y;
    int32 offsetX, offsetY;
    float roll;
  };
  // The detection's position is in the scanned region, whose corner the
  // offset gives.
  for (const Case& c : {Case{&upright, 16, 16, 0, 0, 0}, Case{&turned, 16, 16, 0, 0, 4},
                        Case{&turned, 6, 10, 10, 6, 4}, Case{&upright, 16, 6, 0, 10, 0}}) {
    // The detection starts with roll 30 to show that the refinement is relative: the step found is
    // added to the roll already there, so a step of 4 gives 34.
    vde_DetInfo info(ets_Float3DVec(c.x, c.y, 1), 0, 1, 1, 0, 0, 30);
    scan.refineRoll(info, f, *c.image, c.offsetX, c.offsetY);
    EXPECT_FLOAT_EQ(info.roll, 30 + c.roll) << c.x << " " << c.y;
  }
}

// One number controls two opposite things. Below zero it raises the number of hits a group needs,
// by one per unit; above zero it clips stages from the end of the main channels and leaves the
// limit at one hit.
TEST_F(VlfChannelTest, SensitivityAndHitLimits) {
  struct ChannelCase {
    float sensitivity;
    int32 hitLimit, clipped;
  };
  // Fractions are rounded: -0.6 acts as -1 and asks for 2 hits, and 1.4 acts as 1 and clips one
  // stage. With 3 the limit stays 1 and three of the five stages go, leaving two.
  for (const ChannelCase& c : {ChannelCase{0, 1, 0}, ChannelCase{-2, 3, 0}, ChannelCase{3, 1, 3},
                               ChannelCase{-0.6f, 2, 0}, ChannelCase{1.4f, 1, 1}}) {
    vlf_ChannelDetector d = vlf_squareChannelDetector();
    // The square feature has one stage. Four empty ones are appended to make five, so that
    // clipping up to three stages can be told apart by the number that remains.
    vlf_CompactRectFeature deep = vlf_squareFeature();
    for (int32 i = 0; i < 4; ++i) {
      deep.stageSizeArrE.append(0);
      deep.rejThrArrE.append(-1);
    }
    vlf_addChannelRow(d, "deep", {&deep}, {"reference;"});
    d.setSensitivity(c.sensitivity);
    d.init();
    EXPECT_EQ(d.hitLimit(), c.hitLimit) << c.sensitivity;
    EXPECT_EQ(d.clippedStages(), c.clipped) << c.sensitivity;
    EXPECT_EQ(d.mainChannel(1).activeStages(), 5 - c.clipped) << c.sensitivity;
  }
  struct AdvancedCase {
    int32 internal, external;
    int32 hitLimit, activeStages;
  };
  // The internal and the external value are added before the rule is applied. In the second case 2
  // - 1 is 1, so the limit is 1 and one stage is clipped; in the first the sum -1 asks for 2 hits
  // and clips nothing.
  for (const AdvancedCase& c : {AdvancedCase{0, -1, 2, 5}, AdvancedCase{2, -1, 1, 4},
                                AdvancedCase{0, -2, 3, 5}, AdvancedCase{0, 3, 1, 2}}) {
    vlf_AdvancedDetector d = vlf_squareAdvancedDetector();
    vlf_CompactRectFeature deep = vlf_squareFeature();
    for (int32 i = 0; i < 4; ++i) {
      deep.stageSizeArrE.append(0);
      deep.rejThrArrE.append(-1);
    }
    // The stock feature is removed first so that channel 0 is the one with five stages.
    d.mainChannelsE.featureListE.free();
    d.mainChannelsE.featureListE.append().objectPtr = deep.clone();
    d.internalSensitivityE = c.internal;
    d.externalSensitivityE = c.external;
    d.init();
    EXPECT_EQ(d.hitLimit(), c.hitLimit) << c.internal << " " << c.external;
    EXPECT_EQ(d.mainChannelsE.channel(0).activeStages(), c.activeStages);
  }
  // A group below the hit limit gives no detection.
  const eim_ByteImage image = vlf_squareImage(60, 60, {{20, 20, 1}});
  vlf_ChannelDetector d = vlf_squareChannelDetector();
  vde_DetInfoArr out;
  d.process(image, ets_IntRect(), out);
  ASSERT_EQ(found(out).size(), 1u);
  const int32 hits = found(out)[0].hit;
  // If the first run merged h patches, sensitivity -h sets the limit to h + 1, one more than the
  // group can reach. Taking h from the result keeps the test independent of the scan step.
  d.setSensitivity(static_cast<float>(-hits));
  d.process(image, ets_IntRect(), out);
  EXPECT_EQ(found(out).size(), 0u);
  EXPECT_EQ(out[0].act, -1.0f);
}

// Covers the setters with their tolerances, the typed interfaces, and the models that set-up
// refuses. Most refusals are tried on both detectors, because each has its own set-up code and
// puts its own class name before the same message.
TEST_F(VlfChannelTest, SettersAndRefusedModels) {
  vlf_AdvancedDetector a;
  // A new value that differs from the stored one by no more than 0.1 is ignored, so small changes
  // do not force a new set-up. From 15, the value 15.05 is dropped and 15.2 is taken.
  a.setRange(15.05f, 1.0e20f);
  EXPECT_EQ(a.minDistanceE, 15.0f);
  a.setRange(15.2f, 1.0e20f);
  EXPECT_EQ(a.minDistanceE, 15.2f);
  // The arguments are a start and a width, while the fields hold both ends: -30 with width 60
  // gives -30 to 30.
  a.setRollRange(-30, 60);
  EXPECT_EQ(a.minRollE, -30.0f);
  EXPECT_EQ(a.maxRollE, 30.0f);
  a.setRollRange(-30.05f, 60);
  EXPECT_EQ(a.minRollE, -30.0f);
  // The 0.1 tolerance is compared in double: the float 0.1f lies above it.
  {
    vlf_AdvancedDetector t;
    t.minRollE = 0;
    t.maxRollE = 0;
    // 0.1f is about 0.1000000015 as a double, just over the tolerance, so the value is stored. A
    // comparison in float would find the two equal and keep the 0.
    t.setRollRange(0.1f, 0);
    EXPECT_EQ(t.minRollE, 0.1f);
    t.setRollRange(0.1f, 0.1f);
    EXPECT_EQ(t.maxRollE, 0.2f);
    t.minDistanceE = 0;
    t.maxDistanceE = 0;
    t.setRange(0.1f, 0);
    EXPECT_EQ(t.minDistanceE, 0.1f);
    t.setRange(0.1f, 0.1f);
    EXPECT_EQ(t.maxDistanceE, 0.1f);
  }
  // Only rectangles can be excluded.
  EXPECT_FALSE(a.appendObject(vlf_Opinion()));
  EXPECT_TRUE(a.appendObject(ets_IntRect(0, 0, 5, 5)));
  EXPECT_EQ(a.exclusions(), 1);
  EXPECT_TRUE(a.clearObjects());
  EXPECT_EQ(a.exclusions(), 0);

  // Assignment from another detector class is refused with the library's
  // conversion text.
  {
    vlf_ChannelDetector channel;
    vlf_AdvancedDetector advanced;
    // The cast selects the general assignment operator, which learns the class of its argument
    // only at run time. The message then names that actual class.
    EXPECT_EQ(errorOf([&] { channel = static_cast<const ebs_Object&>(advanced); }),
              "ebs_Object& vlf_ChannelDetector::operator=( const ebs_Object& objectA ) : cannot "
              "convert class 'vlf_AdvancedDetector&' into 'vlf_ChannelDetector&'");
    EXPECT_EQ(errorOf([&] { advanced = static_cast<const ebs_Object&>(channel); }),
              "ebs_Object& vlf_AdvancedDetector::operator=( const ebs_Object& objectA ) : cannot "
              "convert class 'vlf_ChannelDetector&' into 'vlf_AdvancedDetector&'");
  }

  vlf_ChannelDetector c = vlf_squareChannelDetector();
  // Distances turn into scales through the distance of the reference nodes: here 10 and 40 become
  // scales 1 and 4.
  c.setRange(10, 40);
  EXPECT_EQ(c.minScale(), 1.0f);
  EXPECT_EQ(c.maxScale(), 4.0f);
  c.init();
  c.setRange(10, 40);
  EXPECT_TRUE(c.initialized());  // same values keep the channels

  // An empty picture suffices, since the refusals below come from the set-up and not from what is
  // in the pixels.
  const eim_ByteImage image = vlf_squareImage(40, 40, {});
  vde_DetInfoArr out;
  // The change gets both detectors, so one entry tests the same fault in each; the expected
  // message leaves out the line that names the class.
  struct Refused {
    std::function<void(vlf_ChannelDetector&, vlf_AdvancedDetector&)> change;
    const char* message;
  };
  const Refused cases[] = {
      {[](vlf_ChannelDetector& c, vlf_AdvancedDetector& a) {
         // With a factor of 1 every further scale would equal the one before, and the scan would
         // not get past its first scale.
         c.scaleStepE = 1;
         a.scaleStepE = 1;
       },
       "scale step (1) must be above 1"},
      {[](vlf_ChannelDetector& c, vlf_AdvancedDetector& a) {
         c.featureListE.free();
         c.channelInstructionsE.free();
         vlf_CompactRectFeature f = vlf_squareFeature();
         // The scan step is a whole number of pixels derived from this deviation, and 0.4 ends up
         // as 0. Such a step would not move the window on.
         f.specsE.transDevE = 0.4f;
         vlf_addChannelRow(c, "square", {&f}, {"reference;"});
         a.mainChannelsE.featureListE.free();
         a.mainChannelsE.featureListE.append().objectPtr = f.clone();
       },
       "scan step (0) must be at least 1"},
  };
  for (const Refused& r : cases) {
    vlf_ChannelDetector cd = vlf_squareChannelDetector();
    vlf_AdvancedDetector ad = vlf_squareAdvancedDetector();
    r.change(cd, ad);
    EXPECT_EQ(errorOf([&] { cd.process(image, ets_IntRect(), out); }),
              std::string("void vlf_ChannelDetector::init() const:\n") + r.message);
    EXPECT_EQ(errorOf([&] { ad.process(image, ets_IntRect(), out); }),
              std::string("void vlf_AdvancedDetector::init() const:\n") + r.message);
  }
  // Coinciding reference nodes give no scale: the advanced detector derives
  // its scales from them at every set-up, the channel detector only when a
  // range is set.
  {
    vlf_ChannelDetector cd = vlf_squareChannelDetector();
    vlf_AdvancedDetector ad = vlf_squareAdvancedDetector();
    cd.refGraphE.objectPtr = vlf_testRefGraph(0);
    ad.refGraphE.objectPtr = vlf_testRefGraph(0);
    EXPECT_EQ(errorOf([&] { ad.process(image, ets_IntRect(), out); }),
              "void vlf_AdvancedDetector::init() const:\nreference nodes coincide");
    // The channel detector keeps its scales as plain values, so a scan does not look at the graph
    // and succeeds.
    EXPECT_EQ(errorOf([&] { cd.process(image, ets_IntRect(), out); }), "");
    EXPECT_EQ(errorOf([&] { cd.setRange(10, 40); }),
              "void vlf_ChannelDetector::setRange( float minDistA, float maxDistA ):\nreference "
              "nodes coincide");
  }
  vlf_ChannelDetector none = vlf_squareChannelDetector();
  // Without instructions no channels are made. The set-up itself accepts this, and the refusal
  // comes from process, as the function named in the message shows.
  none.channelInstructionsE.free();
  EXPECT_EQ(errorOf([&] { none.process(image, ets_IntRect(), out); }),
            "int32 vlf_ChannelDetector::process( const eim_ByteImage& imageA, const ets_IntRect& "
            "regionA, vde_DetInfoArr& infoArrA ) const:\nno active channels");
  vlf_ChannelDetector unknown = vlf_squareChannelDetector();
  vlf_addChannelRow(unknown, "other", {}, {});
  // The instruction row for 'square' remains while its feature is gone, and the lookup by name
  // fails on that first row.
  unknown.featureListE.free();
  // The second call has to fail in the same way. If the first had left the detector marked as set
  // up, it would return at once and a scan would run on incomplete channels.
  for (int32 call = 0; call < 2; ++call) {
    EXPECT_EQ(errorOf([&] { unknown.init(); }),
              "void vlf_ChannelDetector::init() const:\ncould not find feature of name 'square'")
        << call;
  }
  // A channel whose patch exceeds the scan window would read past the
  // integral images at the last positions.
  vlf_ChannelDetector small = vlf_squareChannelDetector();
  // The height of 12 fits and only the width is too small, so the check has to look at each side
  // separately.
  small.patchSizeE = vlf_PatchSize(8, 12);
  EXPECT_EQ(errorOf([&] { small.process(image, ets_IntRect(), out); }),
            "void vlf_ChannelDetector::init() const:\nmain channel 0 has a patch of 12 x 12, "
            "larger than 8 x 12");
  EXPECT_FALSE(small.initialized());
  // A record refused part way has already replaced fields such as the patch
  // size: the channels built for the old fields must not be scanned again.
  {
    vlf_ChannelDetector c = vlf_squareChannelDetector();
    vlf_AdvancedDetector a = vlf_squareAdvancedDetector();
    c.process(image, ets_IntRect(), out);
    a.process(image, ets_IntRect(), out);
    ASSERT_TRUE(c.initialized());
    ASSERT_TRUE(a.initialized());
    for (const esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
      // Cutting the record of a default detector in half makes the reading stop after some fields
      // were taken over. Where it stops depends on the format, so the text of the error is left
      // open.
      const std::string cRecord = ebs_record(io, vlf_ChannelDetector());
      const std::string aRecord = ebs_record(io, vlf_AdvancedDetector());
      EXPECT_NE(errorOf([&] { ebs_readRecord(io, cRecord.substr(0, cRecord.size() / 2), c); }), "");
      EXPECT_NE(errorOf([&] { ebs_readRecord(io, aRecord.substr(0, aRecord.size() / 2), a); }), "");
      EXPECT_FALSE(c.initialized()) << io;
      EXPECT_FALSE(a.initialized()) << io;
    }
  }
  // The advanced detector's channel arrays must hold its patch size; a
  // refused set-up is refused again at the next call.
  for (const bool pre : {false, true}) {
    vlf_AdvancedDetector mismatch = vlf_squareAdvancedDetector();
    vlf_CompactRectFeature wide = vlf_squareFeature();
    // 16 against the detector's patch width of 12. The loop places the feature once in the prescan
    // array and once in the main array, as both are checked.
    wide.patchWidthE = 16;
    vlf_ChannelArr& arr = pre ? mismatch.preChannelsE : mismatch.mainChannelsE;
    arr.featureListE.free();
    arr.featureListE.append().objectPtr = wide.clone();
    for (int32 call = 0; call < 2; ++call) {
      EXPECT_EQ(errorOf([&] { mismatch.process(image, ets_IntRect(), out); }),
                "void vlf_AdvancedDetector::init() const:\npatch size mismatch")
          << pre << " " << call;
    }
  }
  // A channel turned by 90 degrees from a feature of an oblong patch covers
  // the patch's height in its width, which the scanned patches do not hold.
  vlf_AdvancedDetector oblong = vlf_squareAdvancedDetector();
  vlf_CompactRectFeature flat = vlf_dominoFeature();
  flat.patchHeightE = 4;
  // The inverse area must follow the patch: 8 x 4 is 32. Likewise the single stage now uses one
  // data entry, so the data array is cut to one to match.
  flat.invAreaE = 1.0f / 32;
  flat.stageSizeArrE[0] = 1;
  flat.dataArrE.size(1);
  flat.specsE.rollDevE = 15;
  oblong.patchSizeE = vlf_PatchSize(8, 4);
  oblong.mainChannelsE.featureListE.free();
  oblong.mainChannelsE.featureListE.append().objectPtr = flat.clone();
  // The first set-up passes because the roll window still holds just the upright channel, 8 wide
  // and 4 high. Opening the window to the full circle adds the quarter turn, 4 wide and 8 high,
  // and the same model is refused.
  EXPECT_EQ(errorOf([&] { oblong.process(image, ets_IntRect(), out); }), "");
  EXPECT_TRUE(oblong.setRollRange(-180, 360));
  EXPECT_EQ(errorOf([&] { oblong.process(image, ets_IntRect(), out); }),
            "void vlf_AdvancedDetector::init() const:\npatch size mismatch");
}

// Exclusion rectangles are given in image pixels and act on the prescan, so the detector needs
// prescan channels for them to have an effect.
TEST_F(VlfChannelTest, ExclusionsKeepThePrescanAway) {
  const eim_ByteImage image = vlf_squareImage(100, 60, {{20, 20, 1}, {70, 20, 1}});
  vlf_AdvancedDetector d = vlf_squareAdvancedDetector();
  d.preChannelsE = d.mainChannelsE;
  // Outside the scan region: ignored.
  d.appendObject(ets_IntRect(0, 0, 100, 10));
  // Lies inside the patch of the second square, which spans (66, 16) to (78, 28). The region
  // starts at y = 12, so the rectangle has to be converted to region coordinates before use.
  d.appendObject(ets_IntRect(66, 18, 72, 22));
  vde_DetInfoArr out;
  d.process(image, ets_IntRect(0, 12, 100, 60), out);
  std::vector<vde_DetInfo> hits = found(out);
  ASSERT_EQ(hits.size(), 1u);
  expectFound(hits, {20, 20, 1});
  // Without prescan the exclusions are not consulted.
  vlf_AdvancedDetector plain = vlf_squareAdvancedDetector();
  plain.appendObject(ets_IntRect(66, 18, 72, 22));
  plain.process(image, ets_IntRect(), out);
  EXPECT_EQ(found(out).size(), 2u);
}

// ---------------------------------------------------------------- pyramid

TEST_F(VlfChannelTest, PyramidStepsMatchClosedForms) {
  // Odd sides are chosen so that the last column and row have no partner. The factor 37 is odd, so
  // the 35 values are all different and a mixed-up pixel shows.
  eim_ByteImage image(7, 5, true);
  for (int32 i = 0; i < 35; ++i) image.pixels()[i] = static_cast<uint8>((i * 37 + 11) % 256);
  auto px = [](const eim_ByteImage& imA, int32 xA, int32 yA) {
    return static_cast<int32>(imA.pixels()[yA * imA.width() + xA]);
  };
  eim_ByteImage up = image;
  vlf_ChannelScan::upsample(up);
  ASSERT_EQ(up.width(), 14);
  ASSERT_EQ(up.height(), 10);
  // Horizontal doubling, then vertical doubling of the doubled rows.
  auto hor = [&](int32 xA, int32 yA) {
    const int32 x = xA / 2;
    if (xA % 2 == 0 || x + 1 >= 7) return px(image, x, yA);
    return static_cast<int32>(std::floor((px(image, x, yA) + px(image, x + 1, yA) + 1) / 2.0));
  };
  for (int32 y = 0; y < 10; ++y) {
    for (int32 x = 0; x < 14; ++x) {
      // Rounding happens once per direction, so the order matters. At (1, 1) the rows give 30 and
      // 33, which average to 32, whereas one rounded mean of 11, 48, 14 and 51 would be 31.
      const int32 r = y / 2;
      const int32 expected =
          y % 2 == 0 || r + 1 >= 5
              ? hor(x, r)
              : static_cast<int32>(std::floor((hor(x, r) + hor(x, r + 1) + 1) / 2.0));
      EXPECT_EQ(px(up, x, y), expected) << x << " " << y;
    }
  }
  // Halving drops the odd last column and row, so 7 x 5 becomes 3 x 2. The first block 11, 48, 14,
  // 51 gives 31 with averaging, and 11 without it, where the top left pixel is taken.
  for (bool average : {true, false}) {
    eim_ByteImage down = image;
    vlf_ChannelScan::downsample(down, average);
    ASSERT_EQ(down.width(), 3);
    ASSERT_EQ(down.height(), 2);
    for (int32 y = 0; y < 2; ++y) {
      for (int32 x = 0; x < 3; ++x) {
        const double sum = px(image, 2 * x, 2 * y) + px(image, 2 * x + 1, 2 * y) +
                           px(image, 2 * x, 2 * y + 1) + px(image, 2 * x + 1, 2 * y + 1);
        EXPECT_EQ(px(down, x, y), average ? static_cast<int32>(std::floor((sum + 2) / 4))
                                          : px(image, 2 * x, 2 * y));
      }
    }
  }
  // Both steps work in place: an image whose buffer is larger than it
  // shows, as a level image is after its first call, gives the same pixels.
  for (bool average : {true, false}) {
    // The doubled picture needs 140 pixels and the buffer has 600, so the result is written over
    // its own source. A pass that overwrote pixels before reading them would differ from the
    // reference here.
    eim_ByteImage roomy(30, 20, false);
    roomy.size(7, 5);
    std::copy(image.pixels(), image.pixels() + 35, roomy.pixels());
    vlf_ChannelScan::upsample(roomy);
    EXPECT_TRUE(roomy.samePixels(up));
    eim_ByteImage down = up;
    vlf_ChannelScan::downsample(down, average);
    vlf_ChannelScan::downsample(roomy, average);
    EXPECT_TRUE(roomy.samePixels(down));
  }
}

// Recomputes the resampling in double precision. All intermediate values are whole numbers far
// below 2^53, so the doubles are exact and every pixel can be compared for equality.
TEST_F(VlfChannelTest, WorkImageMatchesTheFixedPointResampling) {
  eim_ByteImage image(23, 17, true);
  for (int32 i = 0; i < 23 * 17; ++i) image.pixels()[i] = static_cast<uint8>((i * 53 + 7) % 256);
  for (float scale : {1.0f, 1.3f, 1.75f, 2.5f, 0.8f}) {
    vlf_ScanParams p;
    p.patchWidth = 4;
    p.patchHeight = 4;
    p.minScale = scale;
    p.scaleStep = 1.5f;
    p.borderWidth = 3;
    p.borderHeight = 2;
    vlf_ChannelScan scan;
    scan.prepareScan(image, ets_IntRect(), p);
    const eim_ByteImage& level = scan.levelImage();
    const int32 w = level.width(), h = level.height();
    // The pyramid level takes out powers of two and leaves a factor from about 1 up to 2. Scale
    // 2.5 uses level 1 with factor 1.25, and 0.8 uses the doubled picture at level -1 with factor
    // 1.6. The small slack below 1 absorbs rounding.
    const double f = static_cast<double>(scale) * std::pow(2.0, -scan.level());
    ASSERT_GT(f, std::pow(2.0, -0.001)) << scale;
    ASSERT_LE(f, 2.0) << scale;
    const double step = std::trunc(f * 65536);
    auto outSize = [&](int32 nA) {
      // An exact division gives one pixel less: at factor 1 a width of 23 becomes 22, so the last
      // sample still has a right neighbour. At 1.25 a width of 11 gives 8.8 and hence 8, with
      // nothing taken off.
      const double q = std::floor(nA * 65536.0 / step);
      return static_cast<int32>(q * step == nA * 65536.0 && q > 0 ? q - 1 : q);
    };
    const int32 ow = outSize(w), oh = outSize(h);
    ASSERT_EQ(scan.workWidth(), ow + 6) << scale;
    ASSERT_EQ(scan.workHeight(), oh + 4) << scale;
    auto src = [&](int32 xA, int32 yA) {
      // Coordinates are held at the last row and column, so the neighbour at + 1 stays inside the
      // level image.
      return static_cast<double>(level.pixels()[std::min(yA, h - 1) * w + std::min(xA, w - 1)]);
    };
    for (int32 r = 0; r < oh; ++r) {
      const double sy = r * step, y0 = std::floor(sy / 65536), fy = sy - y0 * 65536;
      for (int32 c = 0; c < ow; ++c) {
        const double sx = c * step, x0 = std::floor(sx / 65536), fx = sx - x0 * 65536;
        auto line = [&](int32 xA) {
          // Two weights of 16 fractional bits make 32 bits to remove. Ten go here and the other 22
          // after the horizontal step, as 1024 x 4194304 is 2^32. Dropping ten early keeps the
          // largest product, 16320 x 65536, within a signed 32-bit integer. The floor after each
          // step is part of the result.
          return std::floor((src(xA, static_cast<int32>(y0)) * (65536 - fy) +
                             src(xA, static_cast<int32>(y0) + 1) * fy) /
                            1024);
        };
        const double v = std::floor(
            (line(static_cast<int32>(x0)) * (65536 - fx) + line(static_cast<int32>(x0) + 1) * fx) /
            4194304);
        // The picture starts behind the border of 3 columns and 2 rows, hence the shifts in the
        // index.
        EXPECT_EQ(scan.workImage().pixels()[(r + 2) * scan.workWidth() + c + 3], v)
            << scale << " " << c << " " << r;
      }
    }
    // The corner belongs to the border, which is filled with mid grey when no softening is set.
    EXPECT_EQ(scan.workImage().pixels()[0], 128);
  }
}

// Tests the border size limit, the fading from the picture to grey, and the refusal of scales and
// softenings that the scan cannot work with.
TEST_F(VlfChannelTest, BordersAndSoftening) {
  eim_ByteImage image(40, 40, true);
  for (int32 i = 0; i < 1600; ++i) image.pixels()[i] = 200;
  vlf_ScanParams p;
  p.patchWidth = 8;
  p.patchHeight = 8;
  p.scaleStep = 2;
  p.borderWidth = 2;
  // The scan puts this name into its error texts, so they read as if the detector itself had
  // raised them.
  p.className = "vlf_ChannelDetector";
  vlf_ChannelScan scan;
  p.borderHeight = 31;
  scan.prepareScan(image, ets_IntRect(), p);
  // The picture side of 40 becomes 39 at scale 1, because an exact division gives one pixel less,
  // and 31 border rows are added above and below.
  EXPECT_EQ(scan.workHeight(), 39 + 62);
  p.borderHeight = 32;
  EXPECT_EQ(errorOf([&] { scan.prepareScan(image, ets_IntRect(), p); }),
            "void vlf_ChannelDetector::createWorkImage() const:\n borderHeightE >= 32");
  // Softening 0.5 halves the distance to grey per border pixel.
  p.borderHeight = 2;
  p.borderSoftening = 0.5f;
  scan.prepareScan(image, ets_IntRect(), p);
  const uint8* w = scan.workImage().pixels();
  const int32 ww = scan.workWidth();
  EXPECT_EQ(w[1 * ww + 10], 164);  // (2b + 400 a) >> 17 with b = 64 x 65536, a = 32768
  // Row 1 touches the picture and row 0 is one step further out. The picture is 72 above the grey
  // of 128, so the distances are 36 and 18, giving 164 and 146. Here a is 16384 and b is 96 x
  // 65536.
  EXPECT_EQ(w[0 * ww + 10], 146);
  EXPECT_EQ(w[10 * ww + 1], 164);
  EXPECT_EQ(w[10 * ww + 0], 146);
  // A first scale that is not positive would double the picture forever.
  p.minScale = 0;
  EXPECT_EQ(errorOf([&] { scan.prepareScan(image, ets_IntRect(), p); }),
            "void vlf_ChannelDetector::prepareScan() const:\nmin scale 0 must be positive");
  // A softening outside [0, 1] gives border factors that are no unsigned
  // 16.16 values.
  p.minScale = 1;
  // NAN is listed because it compares false with both bounds: a check that asks for values below 0
  // or above 1 would let it pass, so the range has to be tested the other way round.
  for (const float soft : {-0.5f, 1.5f, 2e9f, NAN}) {
    p.borderSoftening = soft;
    EXPECT_NE(errorOf([&] {
                scan.prepareScan(image, ets_IntRect(), p);
              }).find("void vlf_ChannelDetector::prepareScan() const:\nborder softening "),
              std::string::npos)
        << soft;
  }
  // The upper bound itself is valid and must be accepted, also by a scan object that has just
  // refused other values.
  p.borderSoftening = 1;
  scan.prepareScan(image, ets_IntRect(), p);
}

// Compares a band that keeps 10 rows with tables for the whole work image. The band has to be
// moved before its rows are read, and it moves downwards only.
TEST_F(VlfChannelTest, SectionTablesEqualTheFullTables) {
  eim_ByteImage image(30, 50, true);
  for (int32 i = 0; i < 1500; ++i) image.pixels()[i] = static_cast<uint8>((i * 29 + 3) % 256);
  vlf_ScanParams p;
  p.patchWidth = 6;
  p.patchHeight = 6;
  p.scaleStep = 2;
  vlf_ChannelScan full, band;
  full.prepareScan(image, ets_IntRect(), p);
  p.sectionHeight = 10;
  band.prepareScan(image, ets_IntRect(), p);
  // Integral tables have one more column and row than the picture, so that a sum starting at the
  // edge needs no special case.
  const size_t iw = static_cast<size_t>(full.workWidth() + 1);
  // The work image is 49 rows high, so y runs to 41. A window of 8 rows needs 9 table rows, y to y
  // + 8 inclusive, hence the bound of the inner loop.
  for (int32 y = 0; y + 8 <= full.workHeight(); ++y) {
    band.updateIntImageSection(y, 8);
    for (int32 r = y; r <= y + 8; ++r) {
      for (size_t x = 0; x < iw; ++x) {
        // The band stores its rows from its current offset on, so the offset is subtracted from
        // the row number. The full tables are indexed by the row itself.
        const size_t at = static_cast<size_t>(r - band.sectionOffset()) * iw + x;
        ASSERT_EQ(band.sums()[at], full.sums()[r * iw + x]) << y << " " << r;
        ASSERT_EQ(band.squareSums()[at], full.squareSums()[r * iw + x]);
      }
    }
  }
  const char* name = "blf_ChannelDetector_updateIntImageSection:\n";
  // Eleven rows do not fit a band of 10, wherever it stands.
  EXPECT_EQ(errorOf([&] { band.updateIntImageSection(0, 11); }),
            std::string(name) + "sectionHeightE (10) too low");
  vlf_ChannelScan fresh;
  fresh.prepareScan(image, ets_IntRect(), p);
  // The band starts at 0 and jumps past all the rows it held. It stops at 39, the lowest place for
  // 10 rows in a height of 49. The next request, rows 45 to 53, needs a further move, and none is
  // left.
  fresh.updateIntImageSection(39, 8);
  EXPECT_EQ(fresh.sectionOffset(), 39);
  EXPECT_EQ(errorOf([&] { fresh.updateIntImageSection(45, 8); }),
            std::string(name) + "section shift (0) zero or negative");
  vlf_ChannelScan skip;
  skip.prepareScan(image, ets_IntRect(), p);
  // The same request from a band still at 0 can move by 39 but does not reach the rows either,
  // which gives a different message.
  EXPECT_EQ(errorOf([&] { skip.updateIntImageSection(45, 8); }),
            std::string(name) + "insufficient section shift (39)");
  // A band has to hold at least one patch, and 5 rows are fewer than the patch height of 6. No
  // class name was set in these parameters, so the text has nothing before the colons.
  p.sectionHeight = 5;
  EXPECT_EQ(errorOf([&] { skip.prepareScan(image, ets_IntRect(), p); }),
            "void ::createSectionIntImages() const:\nsectionHeightE (5) too low");
}

// ---------------------------------------------------------------- records

TEST_F(VlfChannelTest, ChannelDetectorRecords) {
  vlf_ChannelDetector d = vlf_squareChannelDetector();
  d.defaultClippedStagesE = 2;
  d.sectionHeightE = 64;
  d.outlierCenterDevE = 0.75f;
  const std::string ascii = ebs_record(esm_IO_ASCII, d);
  EXPECT_NE(ascii.find("vlf_ChannelDetector 1.03\n"), std::string::npos);
  // The clipped stages follow the hit limit in ascii, the tables in binary.
  EXPECT_LT(ascii.find("default clipped stages = "), ascii.find("min variance ="));
  EXPECT_NE(ascii.find("use border in eff max scale = "), std::string::npos);
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    vlf_ChannelDetector back;
    EXPECT_EQ(errorOf([&] { ebs_readRecord(type, ebs_record(type, d), back); }), "");
    // Detectors are compared through their ascii records, so a field lost on either path shows up
    // as a difference in text.
    EXPECT_EQ(ebs_record(esm_IO_ASCII, back), ascii);
  }
  const std::string binary = ebs_record(esm_IO_BINARY, d);
  // In binary the clipped stages stand right after the channel table.
  const std::string tables = ebs_record(esm_IO_BINARY, d.channelInstructionsE);
  const size_t at = binary.find(tables);
  ASSERT_NE(at, std::string::npos);
  // The value 2 set above, as four bytes with the lowest first.
  EXPECT_EQ(binary.substr(at + tables.size(), 4), le32(2));

  // A version 1.01 record: no section height, no roll refinement flag, and
  // the centre deviation halved.
  std::string old = ascii;
  old.replace(old.find("1.03"), 4, "1.01");
  // Each erase runs from the name of a field to the name of the next one kept, which removes whole
  // entries whatever their values are.
  old.erase(old.find("section height"), old.find("overlap thr") - old.find("section height"));
  old.erase(old.find("roll refinement"), old.find("ref graph") - old.find("roll refinement"));
  vlf_ChannelDetector v101;
  // Set to a known value beforehand: a field that the old record does not contain must keep what
  // the object held. The softening of 0.25 further down serves the same purpose.
  v101.rollRefinementE = false;
  ebs_readRecord(esm_IO_ASCII, old, v101);
  // Half of the 0.75 set above.
  EXPECT_EQ(v101.outlierCenterDevE, 0.375f);
  EXPECT_EQ(v101.sectionHeightE, 0);
  EXPECT_FALSE(v101.rollRefinementE);
  // Version 1.00 lacks the border softening lines as well.
  old.replace(old.find("1.01"), 4, "1.00");
  old.erase(old.find("border softening"), old.find("overlap thr") - old.find("border softening"));
  vlf_ChannelDetector v100;
  v100.borderSofteningE = 0.25f;
  ebs_readRecord(esm_IO_ASCII, old, v100);
  EXPECT_EQ(v100.borderSofteningE, 0.25f);
  EXPECT_EQ(v100.outlierCenterDevE, 0.375f);

  // The table forms of the two lists.
  const std::string feature = ebs_record(esm_IO_ASCII, vlf_squareFeature());
  // Builds the record from the current one: the head up to the feature list, the two lists as
  // tables, and the tail from the pan map on.
  std::string tableForm = ascii.substr(0, ascii.find("feature list ="));
  tableForm += "feature table:\n\"square\" = ( " + feature + " change: \"active stages = 0;\" , " +
               feature + " )\nend_of_table\nchannel table:\n\"square\" : ( \"reference;\", " +
               "\"roll 90;\" )\nend_of_table\n";
  tableForm += ascii.substr(ascii.find("pan map ="));
  vlf_ChannelDetector fromTables;
  EXPECT_EQ(errorOf([&] { ebs_readRecord(esm_IO_ASCII, tableForm, fromTables); }), "");
  ASSERT_EQ(fromTables.featureListE.size(), 1);
  const ebs_ObjectList& row =
      static_cast<const ebs_ObjectList&>(fromTables.featureListE.elementObject(0));
  // The name and two features. The change text applies to the feature it follows, so the first has
  // no active stages and the second stays as written.
  ASSERT_EQ(row.size(), 3);
  EXPECT_EQ(static_cast<const vlf_Feature&>(row.elementObject(1)).activeStages(), 0);
  fromTables.setRollRange(-180, 360);
  fromTables.init();
  // Two instructions applied to a row with two features give two prescan and two main channels.
  EXPECT_EQ(fromTables.prescanChannels(), 2);
  EXPECT_EQ(fromTables.mainChannels(), 2);
  EXPECT_EQ(fromTables.mainChannel(1).specs().rollE, 90);
  // A channel set to roll -45 ends at 0 and misses a window starting at 0.01
  // by exactly the float nearest to -0.01, which lies above -0.01: it is kept.
  tableForm.replace(tableForm.find("roll 90;"), 8, "specs roll = -45;");
  vlf_ChannelDetector nearMiss;
  EXPECT_EQ(errorOf([&] { ebs_readRecord(esm_IO_ASCII, tableForm, nearMiss); }), "");
  nearMiss.setRollRange(0.01f, 0);
  nearMiss.init();
  ASSERT_EQ(nearMiss.mainChannels(), 2);
  // A negative overlap is the width of the gap. 0.01f is about 0.0099999998, so the gap is just
  // under 0.01, and a channel this close to the window still counts as inside it.
  EXPECT_EQ(nearMiss.mainChannel(1).specs().rollOverlap(0.01f, 0), -0.01f);

  // A feature row may hold a name and no feature; it makes no channel.
  vlf_ChannelDetector bare = d;
  vlf_addChannelRow(bare, "bare", {}, {"reference;"});
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    vlf_ChannelDetector back;
    EXPECT_EQ(errorOf([&] { ebs_readRecord(type, ebs_record(type, bare), back); }), "") << type;
    EXPECT_EQ(back.featureListE.size(), 2) << type;
  }
  bare.init();
  EXPECT_EQ(bare.mainChannels(), 1);

  vlf_ChannelDetector wrong = d;
  // The wrong object goes into the row behind a valid feature, so the class of each row entry has
  // to be checked, not just that of the row.
  static_cast<ebs_ObjectList&>(wrong.featureListE.elementObject(0)).append().objectPtr =
      vlf_Opinion().clone();
  EXPECT_EQ(errorOf([&] {
              vlf_ChannelDetector r;
              ebs_readRecord(esm_IO_ASCII, ebs_record(esm_IO_ASCII, wrong), r);
            }),
            "esm_InStream& vlf_ChannelDetector::read( esm_InStream& inA ):\ninvalid feature "
            "(vlf_Opinion)");
}

// Checks the layout of the ascii record, both round trips and the reading of an older version with
// a single sensitivity.
TEST_F(VlfChannelTest, AdvancedDetectorRecords) {
  vlf_AdvancedDetector d = vlf_squareAdvancedDetector();
  d.internalSensitivityE = 2;
  d.preChannelsE = d.mainChannelsE;
  const std::string ascii = ebs_record(esm_IO_ASCII, d);
  EXPECT_NE(ascii.find("\nmin distance =                10"), std::string::npos);
  EXPECT_NE(ascii.find("\nuse border in eff max scale = "), std::string::npos);
  EXPECT_NE(ascii.find("\nlocal detector =              "), std::string::npos);
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    vlf_AdvancedDetector back;
    ebs_readRecord(type, ebs_record(type, d), back);
    EXPECT_EQ(ebs_record(esm_IO_ASCII, back), ascii);
  }
  // Version 1.01 holds one sensitivity, the caller's.
  std::string old = ascii;
  old.replace(old.find("1.02"), 4, "1.01");
  const size_t internal = old.find("internal sensitivity");
  old.erase(internal, old.find("external sensitivity") - internal);
  const size_t external = old.find("external sensitivity");
  // The old line is made by deleting the internal entry and renaming the external one, up to the
  // end of its line. The value 2 read from it must reach the external field, while the internal
  // field keeps the 5 set before reading.
  old.replace(external, old.find('\n', external) - external, "sensitivity = 2");
  vlf_AdvancedDetector v101;
  v101.internalSensitivityE = 5;
  ebs_readRecord(esm_IO_ASCII, old, v101);
  EXPECT_EQ(v101.externalSensitivityE, 2);
  EXPECT_EQ(v101.internalSensitivityE, 5);
}

}  // namespace
