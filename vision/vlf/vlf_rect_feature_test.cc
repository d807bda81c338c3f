// Rectangle atoms and features: responses against naive weighted sums, the
// worked normalisation example, activation bins, rolled and mirrored
// features on turned pictures, the cascade bookkeeping and the records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vision_libraries.h"
#include "vision/vlf/vlf_rect_feature.h"
#include "vision/vlf/vlf_test_scene.h"

namespace {

using testing::HasSubstr;
typedef std::vector<std::vector<int>> Cells;  // [row][column]

// The cell weights of every type, written out from the pattern table.
const Cells typeCells[19] = {
    {{1, -1}},
    {{1, -2, 1}},
    {{1, -1, -1, 1}},
    {{1}, {-1}},
    {{1}, {-2}, {1}},
    {{1}, {-1}, {-1}, {1}},
    {{1, 1, 1}, {1, -8, 1}, {1, 1, 1}},
    {{1, -1}, {-1, 1}},
    {{1, -3}, {1, 1}},
    {{1, 1}, {1, -3}},
    {{1, 1}, {-3, 1}},
    {{-3, 1}, {1, 1}},
    {{1, -5, 1}, {1, 1, 1}},
    {{1, 1, 1}, {1, -5, 1}},
    {{1, 1}, {1, -5}, {1, 1}},
    {{1, 1}, {-5, 1}, {1, 1}},
    {{1, -1, 1}, {-1, 1, -1}},
    {{1, -1}, {-1, 1}, {1, -1}},
    {{1}},
};

class VlfRectFeatureTest : public testing::Test {
 protected:
  // GoogleTest calls SetUp before every test, so one run of the binary initialises the libraries
  // several times and the call has to tolerate that.
  void SetUp() override { vision_initAllLibraries(); }
};

// Computes the expected response straight from the picture, without the sum table: each pixel of
// cell (r, c) counts with that cell's weight, and cells lie edge to edge from (xE, yE). The
// patch's top-left corner must be the scene's origin for the two results to agree.
int32 naiveResponse(const vlf_TestScene& sceneA, const vlf_CompactRectData& dataA) {
  const Cells& cells = typeCells[dataA.typeE];
  int64 sum = 0;
  for (size_t r = 0; r < cells.size(); ++r) {
    for (size_t c = 0; c < cells[r].size(); ++c) {
      for (int32 y = 0; y < dataA.hE; ++y) {
        for (int32 x = 0; x < dataA.wE; ++x) {
          sum += cells[r][c] * sceneA.at(dataA.xE + static_cast<int32>(c) * dataA.wE + x,
                                         dataA.yE + static_cast<int32>(r) * dataA.hE + y);
        }
      }
    }
  }
  // The 64-bit sum is narrowed only after the weight is applied, which leaves the low 32 bits and
  // so matches a response that wraps in 32 bits.
  return static_cast<int32>(sum * dataA.argWeightE);
}

// Draws an atom that fits the patch. Cell size comes first, and the position is then drawn from
// the room left over: with width 13 and the four columns of type 2, wE is 1 to 3, and wE = 3
// leaves xE 0 or 1. Both extents must be at least 4, or a quotient becomes 0 and the modulo
// divides by zero.
vlf_CompactRectData randomAtom(std::mt19937& rngA, int32 widthA, int32 heightA) {
  vlf_CompactRectData d;
  d.typeE = static_cast<uint8>(rngA() % 19);
  const int32 columns = static_cast<int32>(typeCells[d.typeE][0].size());
  const int32 rows = static_cast<int32>(typeCells[d.typeE].size());
  d.wE = static_cast<uint8>(1 + rngA() % (widthA / columns));
  d.hE = static_cast<uint8>(1 + rngA() % (heightA / rows));
  d.xE = static_cast<uint8>(rngA() % (widthA - columns * d.wE + 1));
  d.yE = static_cast<uint8>(rngA() % (heightA - rows * d.hE + 1));
  d.argWeightE = static_cast<uint16>(1 + rngA() % 3);
  // The offset spans -2^27 to 2^27 - 1. A bin is 2^24 wide, so this moves the argument by up to
  // eight bins either way.
  d.argOffsetE = static_cast<int32>(rngA() % (1u << 28)) - (1 << 27);
  for (int8& a : d.actArrE) a = static_cast<int8>(rngA() % 256);
  d.actShiftE = static_cast<uint8>(rngA() % 9);
  return d;
}

// The fixed seed makes a failure repeatable. Sides of 13 and 11 differ, so an exchange of width
// and height would show up, and 400 trials give each of the 19 types about 21 atoms on average.
TEST_F(VlfRectFeatureTest, ResponsesMatchNaiveWeightedSums) {
  std::mt19937 rng(11);
  vlf_TestScene scene = vlf_randomScene(13, 11, rng);
  for (int trial = 0; trial < 400; ++trial) {
    const vlf_CompactRectData d = randomAtom(rng, 13, 11);
    ASSERT_TRUE(d.inside(13, 11));
    EXPECT_EQ(static_cast<int32>(d.response(scene.patch.sumPtrE, scene.patch.intWidthE)),
              naiveResponse(scene, d))
        << "type " << int(d.typeE);
  }
}

// Builds the smallest feature that can be evaluated. The threshold of -1e9 lets the single stage
// pass, and both variance fields keep their default 0, so the plain patch variance is used. The
// active count is set by hand because appending a stage size does not touch it.
vlf_CompactRectFeature oneAtomFeature(int32 widthA, int32 heightA, const vlf_CompactRectData& dA) {
  vlf_CompactRectFeature f;
  f.patchWidthE = widthA;
  f.patchHeightE = heightA;
  f.invAreaE = 1.0f / static_cast<float>(widthA * heightA);
  f.stageSizeArrE.append(1);
  f.rejThrArrE.append(-1e9f);
  f.activeStagesE = 1;
  f.dataArrE.size(1);
  f.dataArrE[0] = dA;
  return f;
}

TEST_F(VlfRectFeatureTest, WorkedNormalisationExample) {
  // Half the pixels are 100 and half 0: the mean is 50, the mean square 5000, the variance 5000 -
  // 2500 = 2500. The inverse root in Q14 is 16384 / 50 = 327.68, rounded to 328.
  vlf_TestScene scene(4, 2, [](int32 xA, int32) { return static_cast<uint8>(xA < 2 ? 100 : 0); });
  vlf_CompactRectData d;
  d.wE = 2;
  d.hE = 2;
  d.argWeightE = 256;
  d.actArrE[2] = 20;
  d.actShiftE = 8;
  vlf_CompactRectFeature f = oneAtomFeature(4, 2, d);
  EXPECT_EQ(f.invAreaE, 0.125f);
  EXPECT_EQ(f.variance(scene.patch), 2500);
  EXPECT_EQ(vlf_CompactRectFeature::scale(2500), 328);
  // The left cell sums to 4 x 100 = 400 and the right one to 0, so the response is 400 x 256 =
  // 102400.
  EXPECT_EQ(d.response(scene.patch.sumPtrE, scene.patch.intWidthE), 102400u);
  EXPECT_EQ((328u * 102400u) >> 24, 2u);
  // Bin 2 holds 20, and 20 << 8 = 5120. Activity is this sum in units of 1/65536, hence 0.078125
  // below.
  EXPECT_EQ(d.activation(328u * 102400u), 5120);
  EXPECT_EQ(f.activity(scene.patch), 0.078125f);
  vlf_Opinion o;
  o.activityE = 1;
  EXPECT_EQ(f.evaluate(scene.patch, o), 0);
  // The stage sum is added to the activity already in the opinion, so a caller can chain features
  // through one opinion.
  EXPECT_EQ(o.activityE, 1.078125f);
  // Variance 256 and normA 1/16 give the same scale 1024.
  EXPECT_EQ(vlf_CompactRectFeature::scale(256), 1024);
  f.rejThrArrE[0] = 0.25f;
  EXPECT_EQ(f.evaluate(scene.patch, 1.0f / 16), -1);  // 1024 x 102400 lies in bin 6, value 0
  // The norm times 16384 is about 50, and 50 x 102400 = 5120000 stays below 2^24. That is bin 0,
  // whose value 0 also misses the threshold of 0.25.
  EXPECT_EQ(f.evaluate(scene.patch, 0.1f / 32.768f), -1);
}

// Table entry i holds i - 8, so each result identifies its bin; the shift of 1 doubles it.
// Arguments are taken as signed: 0x80000000 and 0xFFFFFFFF are negative and clamp to bin 0, while
// 0x7FFFFFFF clamps to bin 15.
TEST_F(VlfRectFeatureTest, ActivationBins) {
  vlf_CompactRectData d;
  for (int32 i = 0; i < 16; ++i) d.actArrE[i] = static_cast<int8>(i - 8);
  d.actShiftE = 33;  // shifts by 33 mod 32
  struct Case {
    uint32 arg;
    int32 bin;
  };
  for (const Case& c : {Case{0xFFFFFFFFu, 0}, Case{0, 0}, Case{0x00FFFFFF, 0}, Case{0x01000000, 1},
                        Case{0x0FFFFFFF, 15}, Case{0x7FFFFFFF, 15}, Case{0x80000000u, 0}}) {
    EXPECT_EQ(d.activation(c.arg), (c.bin - 8) * 2) << std::hex << c.arg;
  }
  // The offset is added before binning: two bin widths move argument 0 to bin 2.
  d.argOffsetE = 0x02000000;
  EXPECT_EQ(d.activation(0), (2 - 8) * 2);
}

// A feature of two stages with random atoms over a 12 x 10 patch.
vlf_CompactRectFeature randomFeature(std::mt19937& rngA) {
  vlf_CompactRectFeature f;
  f.patchWidthE = 12;
  f.patchHeightE = 10;
  f.invAreaE = 1.0f / 120;
  f.groundVarianceE = 3;
  f.minVarianceE = 10;
  // The sizes add up to 7, which must equal the number of atoms stored below.
  for (int16 size : {int16(2), int16(3), int16(2)}) f.stageSizeArrE.append(size);
  // Thresholds run from -1.5 to 0.49, so the trials can end in a rejection at different stages as
  // well as in acceptance.
  for (int32 s = 0; s < 3; ++s) f.rejThrArrE.append(static_cast<float>(rngA() % 200) / 100 - 1.5f);
  // Non-zero angles make the record comparisons after four turns or two mirrorings sensitive to
  // the specs too.
  f.specsE.rollE = 20;
  f.specsE.panE = 10;
  f.activeStagesE = 3;
  f.dataArrE.size(7);
  for (int32 i = 0; i < 7; ++i) f.dataArrE[i] = randomAtom(rngA, 12, 10);
  return f;
}

// Exact equality is meant, also for floats: turning or mirroring keeps the set of pixel values and
// so the variance, and the atoms work in integers. Comparing the opinions as records covers each
// field that they write.
void expectSameResults(const vlf_Feature& aA, const vlf_Patch& pA, const vlf_Feature& bA,
                       const vlf_Patch& pB) {
  EXPECT_EQ(aA.activity(pA), bA.activity(pB));
  vlf_Opinion oA, oB;
  EXPECT_EQ(aA.evaluate(pA, oA), bA.evaluate(pB, oB));
  EXPECT_EQ(ebs_record(esm_IO_ASCII, oA), ebs_record(esm_IO_ASCII, oB));
}

TEST_F(VlfRectFeatureTest, RolledAndMirroredFeaturesSeeTheTurnedPicture) {
  std::mt19937 rng(3);
  for (int trial = 0; trial < 60; ++trial) {
    vlf_TestScene scene = vlf_randomScene(12, 10, rng);
    const vlf_CompactRectFeature f = randomFeature(rng);
    const std::string record = ebs_record(esm_IO_ASCII, f);
    // Every scene is turned from the one before, so three right turns stand for one left turn. All
    // three must outlive the loop, since Turn holds references.
    vlf_TestScene right = vlf_turnedRight(scene);
    vlf_TestScene half = vlf_turnedRight(right);
    vlf_TestScene left = vlf_turnedRight(half);
    struct Turn {
      float angle;
      const vlf_TestScene& seen;
    };
    for (const Turn& t : {Turn{90, right}, Turn{-270, right}, Turn{180, half}, Turn{-180, half},
                          Turn{270, left}, Turn{-90, left}}) {
      // Each angle starts from a new copy of f; otherwise the turns would add up.
      vlf_CompactRectFeature g = f;
      g.roll(t.angle);
      EXPECT_EQ(g.patchWidth(), t.seen.image.width());
      expectSameResults(f, scene.patch, g, t.seen.patch);
    }
    vlf_CompactRectFeature g = f;
    // Some turned patterns are no type of their own: {1, -1} turned by 180 degrees is {-1, 1},
    // which needs a negated response. Four turns must undo such changes exactly, including offset
    // and table.
    for (int i = 0; i < 4; ++i) g.roll(90);
    EXPECT_EQ(ebs_record(esm_IO_ASCII, g), record);
    for (float angle : {0.0f, 90.0f}) {
      vlf_TestScene mirrored = vlf_mirrored(scene, angle);
      vlf_CompactRectFeature m = f;
      m.mirror(angle);
      expectSameResults(f, scene.patch, m, mirrored.patch);
      m.mirror(angle);
      EXPECT_EQ(ebs_record(esm_IO_ASCII, m), record);
    }
  }
  vlf_CompactRectFeature f;
  // 45 fails as no multiple of 90, 360 as a multiple outside the range.
  for (float angle : {45.0f, 360.0f}) {
    EXPECT_THAT(ebs_errorText([&] { f.roll(angle); }),
                HasSubstr("void vlf_CompactRectFeature::roll( float angleA ):\nangleA must be "
                          "multiple of 90 within range -270, ..., 270"));
  }
  EXPECT_THAT(ebs_errorText([&] { f.mirror(45); }),
              HasSubstr("void vlf_CompactRectFeature::mirror( float angleA ):\nonly angle values "
                        "0, 90 are allowed"));
}

TEST_F(VlfRectFeatureTest, AtomMovesRefuseUnknownTypes) {
  vlf_CompactRectData d;
  d.typeE = 19;
  EXPECT_THAT(ebs_errorText([&] { d.rotateRight(10); }),
              HasSubstr("void vlf_CompactRectData::rotateRight( int32 patchHeightA ): unhandled "
                        "type '19'"));
  // The expected text lists a rectA parameter that the declared mirrorY does not have. It is
  // matched literally, so the message has to keep it.
  EXPECT_THAT(ebs_errorText([&] { d.mirrorY(10); }),
              HasSubstr("void vlf_CompactRectData::mirrorY( vlf_RFRect& rectA, int32 "
                        "patchHeightA ): unhandled type '19'"));
  EXPECT_THAT(ebs_errorText([&] { d.inside(10, 10); }), HasSubstr(":\ninvalid type"));
}

// Five stages of one atom each on a flat-topped patch: each stage adds 1.
TEST_F(VlfRectFeatureTest, CascadeBookkeeping) {
  vlf_TestScene scene(4, 2, [](int32 xA, int32) { return static_cast<uint8>(xA < 2 ? 100 : 0); });
  vlf_CompactRectData d;
  d.typeE = 18;
  d.wE = 1;
  d.hE = 1;
  for (int8& a : d.actArrE) a = 1;
  d.actShiftE = 16;
  vlf_CompactRectFeature f = oneAtomFeature(4, 2, d);
  // The helper's single stage is dropped before five are appended, and the active count it set to
  // 1 is renewed by resetActiveStages() below.
  f.stageSizeArrE.size(0);
  f.rejThrArrE.size(0);
  f.dataArrE.size(5);
  for (int32 s = 0; s < 5; ++s) {
    f.stageSizeArrE.append(1);
    f.rejThrArrE.append(s < 2 ? 0.5f : 10.0f);
    f.dataArrE[s] = d;
  }
  f.resetActiveStages();
  vlf_Opinion o;
  // The activity runs 1, 2, 3 against thresholds 0.5, 0.5, 10. Two stages pass and raise stageE
  // from 1 to 3, and their margins 0.5 and 1.5 add up to the confidence; the third rejects.
  o.stageE = 1;
  EXPECT_EQ(f.evaluate(scene.patch, o), -1);
  EXPECT_EQ(o.stageE, 3u);   // rejected in stage 2
  EXPECT_EQ(o.stagesE, 5u);  // of 5 active stages
  EXPECT_EQ(o.activityE, 3);
  EXPECT_EQ(o.confidenceE, 0.5f + 1.5f);
  EXPECT_EQ(f.evaluate(scene.patch), -1);
  // Exactly the minimum variance is evaluated; below it only the status changes.
  f.minVarianceE = 2500;
  vlf_Opinion p;
  EXPECT_EQ(f.evaluate(scene.patch, p), -1);
  EXPECT_EQ(p.stagesE, 5u);
  f.minVarianceE = 2500.5f;
  vlf_Opinion q;
  // Preset values show that a patch below the minimum variance leaves activity and stage count
  // alone.
  q.activityE = 7;
  q.stagesE = 2;
  EXPECT_EQ(f.evaluate(scene.patch, q), -1);
  EXPECT_EQ(q.activityE, 7);
  EXPECT_EQ(q.stagesE, 2u);
  EXPECT_EQ(q.statusE, -1);
  // activity() raises the variance to the minimum and sums all stages when
  // the active count is negative.
  f.activeStages(99);
  EXPECT_EQ(f.activeStages(), 5);
  f.activeStagesE = -1;
  EXPECT_EQ(f.activity(scene.patch), 5);
  f.activeStages(2);
  EXPECT_EQ(f.activity(scene.patch), 2);
  // The minimum variance is still 2500.5, above the patch's 2500, yet the result is 0: with a
  // given norm the variance test does not apply. Both active stages pass their threshold of 0.5.
  EXPECT_EQ(f.evaluate(scene.patch, 0.02f), 0);
  EXPECT_THAT(ebs_errorText([&] { f.fpr(1); }), HasSubstr("function is not available in "
                                                          "vlf_CompactRectFeature"));
}

// Serves as input and as the exact expected output, so its spacing matters. The edits in the
// record test also search it for literal pieces.
const char* const rectRecord =
    "vlf_CompactRectFeature 1.01\n"
    "patch width =     4\n"
    "patch height =    2\n"
    "inv area =        0.125\n"
    "ground variance = 2\n"
    "min variance =    1\n"
    "stage size arr =  ebs_ShortArr size = 1 ( 1 )\n"
    "rej thr arr =     ebs_FloatArr size = 1 ( 0.5 )\n"
    "fpr arr = ebs_FloatArr size = 0 (  )\n"
    "specs =   vlf_Specs 1.01\n"
    "tilt =      0\n"
    "pan =       0\n"
    "roll =      0\n"
    "tilt dev =  0\n"
    "pan dev =   0\n"
    "roll dev =  15\n"
    "trans dev = 1\n"
    "scale dev = -1\n"
    "ref distance = vde_RefDistance 1.00\n"
    "id1 =  0\n"
    "id2 =  1\n"
    "value = 0\n"
    "\n"
    "\n"
    "active stages = 1\n"
    "x = 0 y = 0 w = 2 h = 2 type = 0\n"
    "arg offset = -5 arg weight = 256\n"
    "act arr = (0,0,20,0,0,0,0,0,0,0,0,0,0,0,0,-3)\n"
    "act shift = 8\n"
    "\n";

TEST_F(VlfRectFeatureTest, RecordsRoundTripAndRefuseBadModels) {
  vlf_CompactRectFeature f;
  ASSERT_EQ(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, rectRecord, f); }), "");
  EXPECT_EQ(f.groundVarianceE, 2);
  EXPECT_EQ(f.dataArrE[0].actArrE[15], -3);
  EXPECT_EQ(f.dataArrE[0].argOffsetE, -5);
  EXPECT_EQ(ebs_record(esm_IO_ASCII, f), rectRecord);
  vlf_CompactRectFeature b;
  const std::string binary = ebs_record(esm_IO_BINARY, f);
  ebs_readRecord(esm_IO_BINARY, binary, b);
  EXPECT_EQ(ebs_record(esm_IO_ASCII, b), rectRecord);
  // The binary atom: five bytes, offset, weight, table, shift.
  std::string atom = std::string("\0\0\2\2\0", 5) + le32(static_cast<uint32>(-5)) + le16(256);
  for (int8 a : f.dataArrE[0].actArrE) atom += static_cast<char>(a);
  atom += '\x08';
  // The atoms close the record, so the last 5 + 4 + 2 + 16 + 1 = 28 bytes are the single atom.
  EXPECT_EQ(binary.substr(binary.size() - atom.size()), atom);

  // Replaces the first occurrence only. A piece that is not found makes replace throw
  // std::out_of_range, so the pieces must follow any change to the record.
  auto edited = [](const std::string& fromA, const std::string& toA) {
    std::string text = rectRecord;
    return text.replace(text.find(fromA), fromA.size(), toA);
  };
  // Version 1.00 has no ground variance, which then stays.
  vlf_CompactRectFeature old;
  old.groundVarianceE = 9;
  ebs_readRecord(esm_IO_ASCII,
                 edited("Feature 1.01\npatch width =     4\npatch height =    2\ninv area =        "
                        "0.125\nground variance = 2\n",
                        "Feature 1.00\npatch width = 4\npatch height = 2\ninv area = 0.125\n"),
                 old);
  EXPECT_EQ(old.groundVarianceE, 9);
  EXPECT_EQ(old.minVarianceE, 1);
  struct Bad {
    std::string record, text;
  };
  // Each entry breaks one rule. For example, w = 3 makes the two cells 6 wide on a patch of 4, and
  // 30000 still fits a 16-bit stage size but asks for more atoms than the rest of the stream can
  // hold.
  const std::vector<Bad> bad = {
      {edited("Feature 1.01", "Feature 1.02"), "newer than version number '101'"},
      {edited("w = 2 h = 2", "w = 3 h = 2"), "Integrity test failed"},
      {edited("type = 0", "type = 19"), ":\ninvalid type"},
      {edited("active stages = 1", "active stages = 2"), "activeStagesE > stageSizeArrE.size()"},
      {edited("size = 1 ( 0.5 )", "size = 0 (  )"), "0 rejection thresholds for 1 stages"},
      {edited("size = 1 ( 1 )", "size = 1 ( -1 )"), "negative stage size"},
      {edited("size = 1 ( 1 )", "size = 1 ( 30000 )"), "vlf_CompactRectFeature::read"},
  };
  for (const Bad& c : bad) {
    vlf_CompactRectFeature g;
    EXPECT_THAT(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, c.record, g); }),
                HasSubstr(c.text))
        << c.text;
  }
}

}  // namespace
