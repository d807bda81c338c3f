/*
 * Checks the plain and the protected-template relators against small templates whose similarities
 * can be worked out by hand. Helper functions build a parameter set, a relator that has been
 * through init, and cues with known nibbles; the tests then compare raw sums, mapped similarities,
 * error texts and written records with fixed values. A relator prepares its weights once, so a
 * test that changes a field afterwards assigns the relator from a copy of itself to have them
 * prepared again. Damaged templates are made by editing exported words and rebuilding just enough
 * of the checksum or parity to let one chosen check fail.
 */
#include "vision/vqc/vqc_relators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/vfh/vfh_fast_fermi.h"
#include "vision/vision_libraries.h"

namespace {

class VqcRelatorsTest : public testing::Test {
 protected:
  // Runs before each test, so a test can also be run alone.
  void SetUp() override { vision_initAllLibraries(); }
};

// withDeltaA is separate from deltaA so that a set without id 2 can be built; init must refuse
// such a set when the internal delta is switched on.
ebs_ObjectSet params(const std::vector<float>& weightsA, int32 bitsA, float deltaA = 0.0f,
                     bool withDeltaA = false) {
  ebs_ObjectSet set;
  ebs_FloatArr w;
  w.size(static_cast<int32>(weightsA.size()));
  for (size_t i = 0; i < weightsA.size(); ++i) w[static_cast<int32>(i)] = weightsA[i];
  set.set(0, w);
  set.set(1, ebs_IntObj(bitsA));
  if (withDeltaA) set.set(2, ebs_FloatObj(deltaA));
  return set;
}

// Unit weights, simFactorE 1 and the default simDeltaE 0 make the unmapped similarity simply the
// raw value times the two inverse norms. Tests that need other settings change the returned
// relator and assign it from a copy.
template <class Relator>
Relator relatorOf(int32 valuesA, int32 bitsA, float groupFractionA = 0.0f,
                  const std::vector<float>& thresholdsA = {}) {
  Relator r;
  r.dataE = params(std::vector<float>(static_cast<size_t>(valuesA), 1.0f), bitsA);
  r.groupFractionE = groupFractionA;
  r.simFactorE = 1.0f;
  r.trmThrArrE.size(static_cast<int32>(thresholdsA.size()));
  for (size_t i = 0; i < thresholdsA.size(); ++i)
    r.trmThrArrE[static_cast<int32>(i)] = thresholdsA[i];
  // Must come after the fields above: init derives the weights from dataE and the group fraction,
  // and later changes to them have no effect until the next assignment or read.
  r.init();
  return r;
}

// A cue of wordsA data words of 4-bit values, word w filled with the
// nibble nibbleOf(w).
template <class F>
vqc_Cue nibbleCue(int32 wordsA, F nibbleOfA, int32 formatIdA = 0) {
  vqc_Cue cue;
  // Eight 4-bit values fill one 32-bit word, so wordsA words need 8 * wordsA values.
  cue.shape(8 * wordsA, 4);
  for (int32 w = 0; w < wordsA; ++w) {
    // The multiplication copies the nibble into all eight places: 5 gives 0x55555555, 15 gives
    // 0xFFFFFFFF. The nibble must lie in 0 to 15; a larger one would spill into its neighbours.
    cue.dataE[w] = static_cast<int32>(0x11111111u * static_cast<uint32>(nibbleOfA(w)));
  }
  cue.formatIdE = formatIdA;
  return cue;
}

// Returns a snapshot: later changes to the cue do not reach the words, so a test must export again
// after changing a field.
std::vector<uint32> exported(const evc_Cue& cueA) {
  std::vector<uint32> words(static_cast<size_t>(cueA.exportSize()));
  cueA.exportArr(words.data(), static_cast<int32>(words.size()));
  return words;
}

// Makes an edited template pass the checksum test again, so that only the edit itself is reported.
// The old checksum is zeroed first to keep it out of the sum; storing ~sum then brings the total
// to sum + ~sum = 0xFFFFFFFF.
void resum(std::vector<uint32>& wordsA, int32 checksumIdxA) {
  wordsA[static_cast<size_t>(checksumIdxA)] = 0;
  uint32 sum = 0;
  for (const uint32 w : wordsA) sum += w;
  wordsA[static_cast<size_t>(checksumIdxA)] = ~sum;
}

// A protected template of 256 values (43 words) with values v(k).
vqc_AdvancedCue protectedCue(int32 formatIdA = 3) {
  vqc_Cue plain;
  plain.shape(256, 4);
  // The unsigned product wraps modulo 2^32 and gives each data word a different mix of nibbles, so
  // a word compared at the wrong place would change the similarity.
  for (int32 w = 0; w < 32; ++w) plain.dataE[w] = static_cast<int32>(0x9E3779B9u * (w + 1));
  plain.formatIdE = formatIdA;
  // Two such templates contribute 0.5 x 0.5 = 0.25 to the similarity, the factor the comparison
  // test expects.
  plain.invNormE = 0.5f;
  return vqc_AdvancedCue(plain);
}

// Head of the error text thrown by the array form of sim. Tests match the full text, so the
// spacing and the final newline count.
const std::string arrPrefix =
    "ert_Error virtual float vqc_Relator::sim( const uint32* arr1A, int32 arr1SizeA, const "
    "uint32* arr2A, int32 arr2SizeA ) const:\n";

TEST_F(VqcRelatorsTest, InitPreparesTheWeights) {
  vqc_Relator r;
  // The 17th weight fills no whole word: it stays in the individual weight array but takes part in
  // no comparison, and it drops out when the weights are grouped.
  r.dataE = params({1, 2, 3, 4, 5, 6, 7, 8, 2, 2, 2, 2, 4, 4, 4, 4, 9}, 4);
  r.unbiasExpE = 1.0f;  // the weights as they stand
  r.init();
  // 17 weights, 8 a word: 2 words compared, each value its own weight.
  EXPECT_EQ(r.dataWords(), 2);
  EXPECT_EQ(r.individualWords(), 2);
  EXPECT_EQ(r.weights().size(), 17);
  EXPECT_FLOAT_EQ(r.weights()[3], 4.0f);

  vqc_Relator grouped;
  grouped.dataE = r.dataE;
  // I = 2 x (1 - 1) = 0, so both words get one mean weight: (1 + ... + 8) / 8 = 4.5 and (4 x 2 + 4
  // x 4) / 8 = 3.
  grouped.groupFractionE = 1.0f;
  grouped.unbiasExpE = 1.0f;
  grouped.init();
  EXPECT_EQ(grouped.individualWords(), 0);
  ASSERT_EQ(grouped.weights().size(), 2);
  EXPECT_FLOAT_EQ(grouped.weights()[0], 4.5f);
  EXPECT_FLOAT_EQ(grouped.weights()[1], 3.0f);

  // Exponent 0: every weight becomes the old mean.
  vqc_Relator flat;
  flat.dataE = params({1, 3, 5, 7, 9, 11, 13, 15}, 4);
  flat.unbiasExpE = 0.0f;
  flat.init();
  for (int32 i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(flat.weights()[i], 8.0f);
  // Exponent 2 keeps the mean.
  flat.unbiasExpE = 2.0f;
  // Calling init again would do nothing, since the weights are already prepared. Assigning from a
  // copy runs it with the new exponent.
  flat = vqc_Relator(flat);
  float sum = 0.0f;
  for (int32 i = 0; i < 8; ++i) sum += flat.weights()[i];
  EXPECT_FLOAT_EQ(sum / 8.0f, 8.0f);
  // The squares sum to 680, a mean of 85, and are scaled by 8 / 85. The first weight becomes about
  // 0.094 and the last about 21.2, a ratio of 1 to 225.
  EXPECT_LT(flat.weights()[0], flat.weights()[7] / 100.0f);

  struct Case {
    std::function<void(vqc_AdvancedRelator&)> setUp;
    const char* text;
  };
  // Each entry breaks one precondition of init and leaves the others met, so the text shows which
  // check fired. The delta entry works because params leaves id 2 out by default.
  const std::vector<Case> cases = {
      {[](vqc_AdvancedRelator& a) { a.dataE = ebs_FloatArr(); }, "dataE must be ebs_ObjectSet"},
      {[](vqc_AdvancedRelator& a) {
         ebs_ObjectSet s = params({1}, 4);
         s.remove(0);
         a.dataE = s;
       },
       "weight array missing"},
      {[](vqc_AdvancedRelator& a) {
         ebs_ObjectSet s = params({1}, 4);
         s.remove(1);
         a.dataE = s;
       },
       "quantum exponent missing"},
      {[](vqc_AdvancedRelator& a) { a.dataE = params({1}, 3); }, "quantum exponent '3' must be 4"},
      {[](vqc_AdvancedRelator& a) {
         a.dataE = params({1}, 4);
         a.applyInternalDeltaE = true;
       },
       "delta term missing"},
      {[](vqc_AdvancedRelator& a) {
         a.dataE = params({1}, 4);
         a.groupFractionE = 1.5f;
       },
       "group fraction 1.5 must lie in [0, 1]"},
  };
  for (const Case& c : cases) {
    // A fresh relator for each case keeps a flag such as applyInternalDeltaE from reaching the
    // next one.
    vqc_AdvancedRelator a;
    c.setUp(a);
    EXPECT_EQ(ebs_errorText([&] { a.init(); }),
              std::string("ert_Error void vqc_AdvancedRelator::init():\n") + c.text);
  }
  vqc_Relator zero;
  // The plain relator takes other widths than 4, but 0 has to be refused before 32 / b is formed.
  zero.dataE = params({1}, 0);
  EXPECT_EQ(ebs_errorText([&] { zero.init(); }),
            "ert_Error void vqc_Relator::init():\nquantum exponent '0' must lie in [1, 31]");
  vqc_Relator wideGrouped;
  // One weight per word is supported for 4-bit values only, so a group fraction above 0 together
  // with b = 2 is an error.
  wideGrouped.dataE = params({1, 1}, 2);
  wideGrouped.groupFractionE = 0.5f;
  EXPECT_NE(ebs_errorText([&] { wideGrouped.init(); }).find("needs quantum exponent 4"),
            std::string::npos);
}

TEST_F(VqcRelatorsTest, RawSimilarityOfHandMadeTemplates) {
  // All 15 with unit weights: 7.5^2 per value, plus the internal delta.
  const vqc_Cue fifteen = nibbleCue(2, [](int32) { return 15; });
  vqc_Relator r = relatorOf<vqc_Relator>(16, 4);
  // In integers each value gives (2 x 15 - 15)^2 = 225, and the final factor 0.25 turns this into
  // 56.25; 16 values make 900.
  EXPECT_FLOAT_EQ(r.rawSim(fifteen, fifteen), 16 * 56.25f);
  r.dataE = params(std::vector<float>(16, 1.0f), 4, 2.5f, true);
  r.applyInternalDeltaE = true;
  r = vqc_Relator(r);
  EXPECT_FLOAT_EQ(r.rawSim(fifteen, fifteen), 16 * 56.25f + 2.5f);
  // 0 against 15: -7.5 x 7.5.
  const vqc_Cue zeros = nibbleCue(2, [](int32) { return 0; });
  EXPECT_FLOAT_EQ(relatorOf<vqc_Relator>(16, 4).rawSim(zeros, fifteen), -16 * 56.25f);

  // Generic width b = 2, c = 1.5: 3 against 0 gives -2.25 a value.
  vqc_Cue three;
  three.shape(16, 2);
  // -1 sets all 32 bits, which is sixteen 2-bit values of 3 in a single word.
  three.dataE[0] = -1;
  vqc_Cue none;
  // No word is written here: the expected -36 = 16 x (1.5 x -1.5) relies on shape leaving the
  // values at zero.
  none.shape(16, 2);
  EXPECT_FLOAT_EQ(relatorOf<vqc_Relator>(16, 2).rawSim(three, none), -36.0f);
  EXPECT_FLOAT_EQ(relatorOf<vqc_Relator>(16, 2).rawSim(three, three), 36.0f);

  // The relator reads D words of each cue; a shorter cue is refused.
  EXPECT_NE(ebs_errorText([&] {
              // 24 weights at 8 a word make D = 3, one word more than either cue holds.
              relatorOf<vqc_Relator>(24, 4).rawSim(fifteen, fifteen);
            }).find("cues hold 2 and 2 data words, 3 compared"),
            std::string::npos);
  EXPECT_EQ(ebs_errorText([&] { vqc_Relator().rawSim(fifteen, fifteen); }),
            "ert_Error float vqc_Relator::rawSim( const vqc_Cue& cue1A, const vqc_Cue& cue2A ) "
            "const:\nrelator was not initialized");
}

// D = 64: words 0-7 agree (+1800 each, sum 8 x 225), the rest disagree
// (-1800 each). The raw value (a quarter of the running sum) tells after
// which word the comparison stopped.
TEST_F(VqcRelatorsTest, StageThresholdsEndComparisonsEarly) {
  // The running sum is 14400 after word 8, 0 after word 16, -28800 after word 32 and -86400 at the
  // end. With three thresholds the stages end at words 64 >> 3, 64 >> 2 and 64 >> 1, which are 8,
  // 16 and 32.
  const vqc_Cue a = nibbleCue(64, [](int32) { return 15; });
  const vqc_Cue b = nibbleCue(64, [](int32 w) { return w < 8 ? 15 : 0; });
  struct Case {
    float groupFraction;
    std::vector<float> thresholds;
    float raw;
    // Counts only the checks that were passed: the one that ends the comparison is not included,
    // and an empty threshold list gives 0.
    int32 stagesPassed;
  };
  // Far below the lowest sum reached here, -86400, so a stage with this threshold is passed.
  const float low = -1e9f;
  // A sum equal to its threshold passes and one below it stops the comparison, hence the pairs
  // 14400 / 14401 and -43200 / -43199. With I = 40 no check can run before the individually
  // weighted words are done; the sum there is 14400 - 32 x 1800 = -43200.
  const std::vector<Case> cases = {
      {1.0f, {}, (14400 - 56 * 1800) / 4.0f, 0},
      {1.0f, {14400, 0, -28800}, (14400 - 56 * 1800) / 4.0f, 3},  // each sum at its threshold
      {1.0f, {14401, low, low}, 14400 / 4.0f, 0},                 // stop after word 8
      {1.0f, {1e30f, low, low}, 14400 / 4.0f, 0},                 // unreachable: still word 8
      {1.0f, {low, 1, low}, 0.0f, 1},                             // stop after word 16
      {1.0f, {low, low, -28799}, -28800 / 4.0f, 2},               // stop after word 32
      // I = 40: all three checks after word 40.
      {0.375f, {low, low, -43199}, -43200 / 4.0f, 2},
      {0.375f, {-43199, low, low}, -43200 / 4.0f, 0},
      {0.375f, {low, low, -43200}, (14400 - 56 * 1800) / 4.0f, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.groupFraction << " " << c.thresholds.size());
    const vqc_Relator r = relatorOf<vqc_Relator>(512, 4, c.groupFraction, c.thresholds);
    EXPECT_EQ(r.dataWords(), 64);
    // Starts at a value no case expects, so a call that left it unwritten would fail even where 0
    // is right.
    int32 passed = -1;
    EXPECT_FLOAT_EQ(r.rawSimWords(a.words(), b.words(), &passed), c.raw);
    EXPECT_EQ(passed, c.stagesPassed);
  }
  // 64 x (1 - 0.375) = 40 words keep one weight per value.
  EXPECT_EQ(relatorOf<vqc_Relator>(512, 4, 0.375f).individualWords(), 40);
}

TEST_F(VqcRelatorsTest, ImageStampRuleOfObjectAndArrayForms) {
  // raw 900 x 0.01 x 1 / 900 ... set up so the affine value is x.
  vqc_Cue c1 = nibbleCue(2, [](int32) { return 15; });
  // The raw self similarity is 16 x 56.25 = 900, so two norms of 1 / 30 bring it to exactly 1.
  c1.invNormE = 1.0f / 30.0f;
  c1.imageStampE = 42;
  // Copied after the stamp is set, so both cues carry stamp 42 and count as the same image.
  vqc_Cue c2 = c1;
  vqc_Relator r = relatorOf<vqc_Relator>(16, 4);
  r.logisticMapE = true;
  r.simDeltaE = -1.0f;  // affine value 900 / 900 - 1 = 0
  r.imageStampFactorE = 3.0f;
  r = vqc_Relator(r);
  // Taken from the mapping function itself, so the expected values do not depend on how closely it
  // approximates the curve.
  const float f0 = vfh_fastFermi(0.0f);
  const std::vector<uint32> e1 = exported(c1);
  const std::vector<uint32> e2 = exported(c2);
  const int32 n = static_cast<int32>(e1.size());
  // Below the threshold the factor applies; the object form does not clamp,
  // the array form applies the factor and clamps to [0, 1].
  EXPECT_FLOAT_EQ(r.sim(c1, c2), 3.0f * f0);
  EXPECT_FLOAT_EQ(r.sim(e1.data(), n, e2.data(), n), 1.0f);
  // Puts f0 above the threshold. The object form then leaves the factor out, while the array form
  // does not look at the threshold and still gives min(3 f0, 1) = 1.
  r.imageStampThrE = f0 - 0.01f;
  r = vqc_Relator(r);
  EXPECT_FLOAT_EQ(r.sim(c1, c2), f0);
  EXPECT_FLOAT_EQ(r.sim(e1.data(), n, e2.data(), n), 1.0f);
  // A factor below 1 keeps the product inside [0, 1], so the array form's factor shows without the
  // clamp hiding it.
  r.imageStampFactorE = 0.5f;
  r = vqc_Relator(r);
  EXPECT_FLOAT_EQ(r.sim(e1.data(), n, e2.data(), n), 0.5f * f0);
  // Different stamps: no factor in either form.
  c2.imageStampE = 43;
  // The stamp is part of the exported words, so a new export is needed; e2 still carries stamp 42.
  const std::vector<uint32> e3 = exported(c2);
  EXPECT_FLOAT_EQ(r.sim(c1, c2), f0);
  EXPECT_FLOAT_EQ(r.sim(e1.data(), n, e3.data(), n), f0);
  EXPECT_EQ(r.imageStamp(c1), 42u);
  EXPECT_EQ(r.imageStamp(e3.data(), n), 43u);
  // Without the logistic map the affine value is returned as it is.
  r.logisticMapE = false;
  r.simDeltaE = 0.0f;
  r.simFactorE = 2.0f;
  r = vqc_Relator(r);
  EXPECT_FLOAT_EQ(r.sim(c1, c2), 2.0f);
  // Both arrays have stamp 42 and the factor is 0.5, yet the result is 2: the factor and the clamp
  // belong to the logistic branch alone.
  EXPECT_FLOAT_EQ(r.sim(e1.data(), n, e2.data(), n), 2.0f);
  EXPECT_EQ(ebs_errorText([&] { r.sim(c1, vqc_AdvancedCue()); }),
            "ert_Error virtual float vqc_Relator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A "
            ") const:\ncue2A (vqc_AdvancedCue) is not vqc_Cue");
}

TEST_F(VqcRelatorsTest, ArraySimRefusesPairsWithTheirReasons) {
  // 256 values: 43 words, big enough to pass the consistency test.
  vqc_Relator r = relatorOf<vqc_Relator>(256, 4);
  r.cueFormatIdE = -1;
  r = vqc_Relator(r);
  auto cue = [&](int32 formatIdA) {
    vqc_Cue c = nibbleCue(
        32, [](int32 w) { return w % 16; }, formatIdA);
    // Scales the template to a self similarity of 1, which the consistency test's self comparison
    // needs. The nibbles run twice through 0 to 15, so the raw value is 256 x 21.25 = 5440 and the
    // norm 1 / sqrt(5440).
    c.invNormE = 1.0f / std::sqrt(r.rawSim(c, c));
    return exported(c);
  };
  const std::vector<uint32> good = cue(3);
  const int32 n = static_cast<int32>(good.size());
  auto simText = [&](const std::vector<uint32>& aA, int32 sizeAA, const std::vector<uint32>& bA,
                     int32 sizeBA, const vqc_Relator& relA) {
    return ebs_errorText([&] { relA.sim(aA.data(), sizeAA, bA.data(), sizeBA); });
  };
  EXPECT_EQ(simText(good, n, good, n, r), "");
  // Each template is sound by itself and format id -1 accepts both; only the difference between
  // ids 3 and 4 makes the pair fail.
  EXPECT_EQ(simText(good, n, cue(4), n, r), arrPrefix + "Cues are not comparable");

  std::vector<uint32> otherClass = good;
  otherClass[1] = 0x423010;
  // Without the new checksum the report would start with a checksum error as well. Word 10 is the
  // checksum word of a plain template, unlike word 2 of a protected one.
  resum(otherClass, 10);
  std::vector<uint32> bigger = exported(nibbleCue(
      33, [](int32) { return 1; }, 3));
  std::vector<uint32> threeBits = good;
  // Word 5 of a plain template holds the quantum exponent.
  threeBits[5] = 3;
  resum(threeBits, 10);
  // The cases point at the vectors above, which must outlive them. Sizes are given separately so
  // that a buffer can be declared shorter than it is.
  struct Case {
    const std::vector<uint32>* a;
    int32 aSize;
    const std::vector<uint32>* b;
    int32 bSize;
    std::string text;
  };
  const std::vector<Case> cases = {
      {&good, n, &good, 1,
       "Cue 2 has errors:\nChecksum test failed\nTemplate buffer of 4 bytes "
       "is shorter than its header.\n\n"},
      {&good, n - 1, &good, n, "Cue 1 has errors:\nChecksum test failed\n\n"},
      {&good, n, &otherClass, n, "Cue 2 has errors:\nClass ID (4337680) of cue is invalid\n\n"},
      {&good, n, &bigger, static_cast<int32>(bigger.size()), "Cues differ in size"},
      {&threeBits, n, &good, n,
       "Cue 1 has errors:\nQuantum exponent 3 is incorrect. Expected was 4\n\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(simText(*c.a, c.aSize, *c.b, c.bSize, r), arrPrefix + c.text);
  }

  // A relator for format id 3 refuses a sound template of format 7.
  vqc_Relator three = r;
  three.cueFormatIdE = 3;
  three = vqc_Relator(three);
  EXPECT_EQ(simText(cue(7), n, cue(7), n, three),
            arrPrefix +
                "Cue 1 has errors:\nCue format id 7 is not supported by this relator. Expected "
                "was 3\n\n");
  // A relator comparing more words than the templates hold.
  const vqc_Relator longer = relatorOf<vqc_Relator>(264, 4);
  // 264 weights make D = 33, while the templates hold 32 data words. The self comparison inside
  // the consistency test throws, and its text is nested in the report; the substr drops the
  // leading "ert_Error " (10 characters) and the final newline of arrPrefix.
  EXPECT_EQ(simText(good, n, good, n, longer),
            arrPrefix + "Cue 1 has errors:\nSelf comparison failed: ert_Error " +
                arrPrefix.substr(10, arrPrefix.size() - 11) +
                "\nCue 1 holds fewer than the 33 data words compared\n\n");
}

TEST_F(VqcRelatorsTest, IsConsistentReports) {
  vqc_Relator r = relatorOf<vqc_Relator>(256, 4);
  vqc_Cue c = nibbleCue(32, [](int32 w) { return w % 16; });
  c.invNormE = 1.0f / std::sqrt(r.rawSim(c, c));
  const std::vector<uint32> good = exported(c);
  ebs_String report;
  EXPECT_TRUE(r.isConsistent(good.data(), &report));
  EXPECT_TRUE(r.isConsistent(good.data(), 4 * static_cast<int32>(good.size()), &report));
  EXPECT_FALSE(r.isConsistent(nullptr, &report));
  EXPECT_STREQ(report.cStr(), "Template pointer is NULL\n");

  // Too low a self similarity.
  vqc_Cue flat = c;
  // A zero norm makes the self similarity 0 whatever the data words are. Export computes a
  // matching checksum, so this is the only line in the report.
  flat.invNormE = 0.0f;
  EXPECT_FALSE(r.isConsistent(exported(flat).data(), &report));
  EXPECT_STREQ(report.cStr(), "Self comparison similarity 0.000000 is too low\n");

  // Three header errors and the template 4 bytes after the pointer.
  std::vector<uint32> shifted(good.size() + 1);
  std::memcpy(shifted.data() + 1, good.data(), good.size() * 4);
  const int32 bytes = 4 * static_cast<int32>(shifted.size());
  EXPECT_FALSE(r.isConsistent(shifted.data(), bytes, &report));
  EXPECT_STREQ(report.cStr(),
               "Template header contains incorrect size value (0).\nChecksum test failed\nClass "
               "ID (172) of cue is invalid\nQuantum exponent 256 is incorrect. Expected was "
               "4\nTemplate appears to be misaligned. Alignment test "
               "discovered an offset of 4 bytes\n");
  // The unsized slot reads past word 0 only when it is a template size.
  EXPECT_FALSE(r.isConsistent(shifted.data(), &report));
  EXPECT_STREQ(report.cStr(), "Template header contains incorrect size value (0).\n");
  // 44 words are 176 bytes, a size the unsized form accepts, so it now reads the whole buffer and
  // the size line disappears from the report.
  shifted[0] = static_cast<uint32>(bytes);
  EXPECT_FALSE(r.isConsistent(shifted.data(), &report));
  EXPECT_STREQ(report.cStr(),
               "Checksum test failed\nClass ID (172) of cue is invalid\nQuantum exponent 256 is "
               "incorrect. Expected was 4\nTemplate appears to be misaligned. Alignment test "
               "discovered an offset of 4 bytes\n");
  // An aligned template with three errors passes the alignment test.
  std::vector<uint32> bad = good;
  // 4000 is itself a possible template size, so word 0 adds no size line to the report.
  bad[0] = 4000;
  bad[3] = 1;
  bad[5] = 2;
  vqc_Relator three = r;
  three.cueFormatIdE = 0;
  three = vqc_Relator(three);
  EXPECT_FALSE(three.isConsistent(bad.data(), 4 * static_cast<int32>(bad.size()), &report));
  EXPECT_STREQ(report.cStr(),
               "Checksum test failed\nCue format id 1 is not supported by this relator. Expected "
               "was 0\nQuantum exponent 2 is incorrect. Expected was 4\n");
  // The relator r accepts any format id, so the format line goes away and the class line takes its
  // place.
  bad[1] = 7;
  EXPECT_FALSE(r.isConsistent(bad.data(), 4 * static_cast<int32>(bad.size()), &report));
  EXPECT_STREQ(report.cStr(),
               "Checksum test failed\nClass ID (7) of cue is invalid\nQuantum exponent 2 is "
               "incorrect. Expected was 4\n");
}

TEST_F(VqcRelatorsTest, ProtectedTemplateLayout) {
  vqc_AdvancedCue cue;
  cue.alloc(16);
  ASSERT_EQ(cue.size(), 13);
  // 16 / 8 + 11 = 13 words, or 52 bytes. Score -1 is stored as -2^28 = -268435456, which is
  // 0xF0000000 as an unsigned word.
  const std::vector<uint32> expected = {52, 0x423010, 0, 0, 0, 0, 0xF0000000u, 16, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<uint32>(cue.words(), cue.words() + 13), expected);
  EXPECT_EQ(static_cast<int32>(cue.words()[6]), -268435456);
  EXPECT_FLOAT_EQ(cue.score(), -1.0f);
  EXPECT_EQ(ebs_errorText([&] { cue.alloc(12); }),
            "ert_Error void vqc_AdvancedCue::alloc( int32 cueSizeA ):\ncueSizeA (12) must be "
            "mutiple of 8");
  cue.setupProtection();
  EXPECT_EQ(vqc_checksum(cue.words(), 13), 0xFFFFFFFFu);
  EXPECT_EQ(vqc_hammingTest(cue.words(), 13, 4, 5), 0);

  // The score is written alone; the protection is set up afterwards.
  cue.score(0.5f);
  EXPECT_EQ(cue.words()[6], 1u << 27);
  // Word 6 has changed but the checksum and parity words still describe the old score.
  EXPECT_NE(ebs_errorText([&] { cue.checkConsistency(); }), "");
  cue.setupProtection();
  EXPECT_FLOAT_EQ(cue.score(), 0.5f);
  ebs_expectRecordRoundTrip(cue);

  const std::string checkPrefix = "ert_Error void vqc_AdvancedCue::checkConsistency() const:\n";
  struct Case {
    std::function<void(vqc_AdvancedCue&)> damage;
    const char* text;
    const char* importText = nullptr;  // when import refuses otherwise
  };
  // The checks run in the order size, parity, checksum, size words, and the first failure is
  // thrown. To reach a later check, a case must rebuild the earlier protection after its damage:
  // the checksum first and the parity last, because the parity also covers the checksum word.
  const std::vector<Case> cases = {
      {[](vqc_AdvancedCue& c) { c.dataE.size(10); }, "cue is empty"},
      {[](vqc_AdvancedCue& c) { c.words()[12] ^= 4u; }, "Correctable parity error."},
      {[](vqc_AdvancedCue& c) { c.words()[12] ^= 6u; }, "Double parity error."},
      {[](vqc_AdvancedCue& c) {
         c.words()[12] ^= 6u;
         vqc_hammingSetup(c.words(), 13, 4, 5);
       },
       "Checksum error."},
      {[](vqc_AdvancedCue& c) {
         // Word 0 now claims 14 words. Import gets only 13 and refuses before it checks anything
         // else, so its text differs.
         c.words()[0] = 56;
         vqc_checksumSetup(c.words(), 13, 2);
         vqc_hammingSetup(c.words(), 13, 4, 5);
       },
       "Incorrect total size. (52 vs. 56)",
       "ert_Error int32 vqc_AdvancedCue::importArr( const uint32* arrA, int32 arrSizeA ):\n"
       "Corrupt data"},
      {[](vqc_AdvancedCue& c) {
         // 24 values would need 24 / 8 + 11 = 14 words, but the array and word 0 both say 13.
         c.words()[7] = 24;
         vqc_checksumSetup(c.words(), 13, 2);
         vqc_hammingSetup(c.words(), 13, 4, 5);
       },
       "Inconsistent size values."},
  };
  for (const Case& c : cases) {
    vqc_AdvancedCue damaged = cue;
    c.damage(damaged);
    EXPECT_EQ(ebs_errorText([&] { damaged.checkConsistency(); }), checkPrefix + c.text);
    // Import refuses the same words and leaves the cue as it was.
    vqc_AdvancedCue target = cue;
    const std::vector<uint32> words(damaged.words(), damaged.words() + damaged.size());
    if (damaged.size() > 10) {
      EXPECT_EQ(
          ebs_errorText([&] { target.importArr(words.data(), static_cast<int32>(words.size())); }),
          c.importText != nullptr ? std::string(c.importText) : checkPrefix + c.text);
      // Comparing the binary records shows that a refused import leaves no partly copied words
      // behind.
      EXPECT_EQ(ebs_record(esm_IO_BINARY, target), ebs_record(esm_IO_BINARY, cue));
    }
  }
  const std::vector<uint32> words = exported(cue);
  vqc_AdvancedCue back;
  // The declared size may exceed the template. Word 0 decides that 13 words are taken, and the
  // vector holds no more than those.
  EXPECT_EQ(back.importArr(words.data(), 20), 13);
  EXPECT_EQ(ebs_record(esm_IO_BINARY, back), ebs_record(esm_IO_BINARY, cue));
  EXPECT_EQ(ebs_errorText([&] { back.importArr(words.data(), 12); }),
            "ert_Error int32 vqc_AdvancedCue::importArr( const uint32* arrA, int32 arrSizeA "
            "):\nCorrupt data");
  std::vector<uint32> small(12);
  EXPECT_EQ(ebs_errorText([&] { cue.exportArr(small.data(), 12); }),
            "ert_Error int32 vqc_AdvancedCue::exportArr( uint32* arrA, int32 arrSizeA ) const:\n"
            "insufficient external cue-memory allocated\n52 bytes required\n48 bytes allocated\n");
  // The lowest int32, written this way because 2147483648 does not fit an int literal. The byte
  // count in the message, 4 x -2147483648, needs 64-bit arithmetic.
  EXPECT_EQ(ebs_errorText([&] { cue.exportArr(small.data(), -2147483647 - 1); }),
            "ert_Error int32 vqc_AdvancedCue::exportArr( uint32* arrA, int32 arrSizeA ) const:\n"
            "insufficient external cue-memory allocated\n52 bytes required\n-8589934592 bytes "
            "allocated\n");
}

TEST_F(VqcRelatorsTest, ConversionFromQuantizedCue) {
  vqc_Cue plain = nibbleCue(
      32, [](int32 w) { return w % 16; }, 9);
  plain.invNormE = 0.25f;
  // A nonzero stamp, so that the 0 expected in word 9 shows it was dropped.
  plain.imageStampE = 1234;
  const vqc_AdvancedCue cue(plain);
  ASSERT_EQ(cue.size(), 43);
  EXPECT_EQ(cue.formatId(), 9);
  EXPECT_EQ(cue.words()[7], 256u);
  EXPECT_EQ(cue.words()[8], 0x3E800000u);
  EXPECT_FLOAT_EQ(cue.score(), -1.0f);
  EXPECT_EQ(cue.words()[9], 0u);  // no image stamp
  for (int32 w = 0; w < 32; ++w)
    EXPECT_EQ(cue.words()[11 + w], static_cast<uint32>(plain.dataE[w]));
  // Passes without a call to setupProtection, because the conversion has already protected the
  // template.
  cue.checkConsistency();

  vqc_Cue threeBits;
  threeBits.shape(16, 3);
  EXPECT_EQ(ebs_errorText([&] { vqc_AdvancedCue{threeBits}; }),
            "ert_Error ebs_Object& vqc_AdvancedCue::operator=( const ebs_Object& objectA ):\n"
            "cueL.bits() == 3, 4 expected");
  // The constructor takes any object, so a wrong class is found only at run time.
  EXPECT_NE(ebs_errorText([&] {
              vqc_AdvancedCue{vqc_Relator()};
            }).find("cannot convert class 'vqc_Relator&' into 'vqc_AdvancedCue&'"),
            std::string::npos);
}

TEST_F(VqcRelatorsTest, AdvancedRelatorComparesAndRepairs) {
  vqc_AdvancedRelator r = relatorOf<vqc_AdvancedRelator>(256, 4);
  vqc_AdvancedCue a = protectedCue();
  const vqc_AdvancedCue b = protectedCue();
  vqc_Relator plainRelator = relatorOf<vqc_Relator>(256, 4);
  // The same raw similarity as the plain relator's on the same values.
  vqc_Cue plain = nibbleCue(32, [](int32) { return 0; });
  // Copies the data words, which start at word 11 of the protected template, into a plain cue.
  // Both relators then see the same values and must give the same raw result.
  for (int32 w = 0; w < 32; ++w) plain.dataE[w] = static_cast<int32>(a.words()[11 + w]);
  EXPECT_FLOAT_EQ(r.rawSim(a, b), plainRelator.rawSim(plain, plain));
  EXPECT_FLOAT_EQ(r.sim(a, b), r.rawSim(a, b) * 0.25f);
  EXPECT_EQ(ebs_errorText([&] { r.sim(a, vqc_Cue()); }),
            "ert_Error virtual float vqc_AdvancedRelator::sim( const evc_Cue& cue1A, const "
            "evc_Cue& cue2A ) const:\ncue2A (vqc_Cue) is not vqc_AdvancedCue");

  // Converted from the plain relator: the shared fields and its format id.
  plainRelator.cueFormatIdE = 3;
  plainRelator.simDeltaE = 0.5f;
  plainRelator = vqc_Relator(plainRelator);
  vqc_AdvancedRelator converted;
  // The cast selects the assignment that takes any object and converts a plain relator.
  converted = static_cast<const ebs_Object&>(plainRelator);
  EXPECT_EQ(converted.cueFormatId(), 3);
  EXPECT_FLOAT_EQ(converted.sim(a, b), r.sim(a, b) + 0.5f);
  ebs_expectRecordRoundTrip(converted);
  ebs_expectRecordRoundTrip(plainRelator);

  // A flipped data bit: the checksum test fails, the repair restores it.
  ebs_String report;
  EXPECT_TRUE(r.isConsistent(a.words(), &report));
  const std::vector<uint32> good(a.words(), a.words() + a.size());
  a.words()[20] ^= 1u << 17;
  EXPECT_FALSE(r.isConsistent(a.words(), &report));
  EXPECT_STREQ(report.cStr(), "Checksum test failed\n");
  // 1 means a single bit was corrected in place; the second repair below finds nothing to do and
  // returns 0.
  EXPECT_EQ(r.repair(a.words(), 4 * a.size()), 1);
  EXPECT_EQ(std::vector<uint32>(a.words(), a.words() + a.size()), good);
  EXPECT_TRUE(r.isConsistent(a.words(), 4 * a.size(), &report));
  EXPECT_EQ(r.repair(a.words(), 4 * a.size()), 0);

  std::vector<uint32> words = good;
  struct Case {
    int32 bytes;
    uint32 classWord;
    int32 code;
  };
  // 40 bytes are 10 words and 400004 bytes are 100001 words, just outside the limits. The buffer
  // has only 43 words, so a bad size must be refused before the words are read.
  const std::vector<Case> cases = {
      {171, 0x423010, 4},
      {40, 0x423010, 5},
      {400004, 0x423010, 6},
      {172, 0x423002, 7},
  };
  for (const Case& c : cases) {
    words[1] = c.classWord;
    EXPECT_EQ(r.repair(words.data(), c.bytes), c.code) << c.bytes;
  }
  // The cases overwrote the class word, so the sound words are put back before two bits of one
  // word are flipped. Two errors can be detected but not corrected, hence the result 2.
  words = good;
  words[12] ^= 3u;
  EXPECT_EQ(r.repair(words.data(), 172), 2);
  EXPECT_EQ(ebs_errorText([&] { r.repair(nullptr, 172); }),
            "ert_Error virtual int32 vqc_AdvancedRelator::repair( void* templatePtrA, int32 "
            "sizeInBytesA ) const:\ntemplatePtrA == NULL");
  // The plain relator's repair is the interface's checksum test.
  EXPECT_EQ(plainRelator.repair(words.data(), 172), 10);
}

TEST_F(VqcRelatorsTest, RecordsReadBack) {
  vqc_Relator r = relatorOf<vqc_Relator>(16, 4, 0.5f, {1.0f, 2.0f});
  r.logisticMapE = true;
  r.imageStampThrE = 0.5f;
  r = vqc_Relator(r);
  ebs_expectRecordRoundTrip(r);
  const std::string ascii = ebs_record(esm_IO_ASCII, r);
  EXPECT_NE(ascii.find("\nimage stamp thr = 0.5"), std::string::npos);
  EXPECT_NE(ascii.find("\napply internal delta = "), std::string::npos);

  // Older records lack the fields added since; those keep their defaults.
  struct Old {
    const char* version;
    std::vector<const char*> dropped;
    bool applyDelta;
    float stampThr;
  };
  vqc_Relator withDelta = r;
  // Switching the internal delta on needs the term at id 2, or the init that follows the
  // assignment would throw. Both this flag and the 0.5 threshold differ from their defaults, so a
  // default shows up in the read-back.
  withDelta.dataE = params(std::vector<float>(16, 1.0f), 4, 0.5f, true);
  withDelta.applyInternalDeltaE = true;
  withDelta = vqc_Relator(withDelta);
  const std::string current = ebs_record(esm_IO_ASCII, withDelta);
  for (const Old& old :
       std::vector<Old>{{"1.01", {"apply internal delta"}, false, 0.5f},
                        {"1.00", {"apply internal delta", "image stamp thr"}, false, 0.98f},
                        {"1.02", {}, true, 0.5f}}) {
    std::string text = current;
    text.replace(text.find("1.02"), 4, old.version);
    for (const char* key : old.dropped) {
      // The search includes the newline so that the key matches only at the start of a line. The
      // erase begins after that newline and runs through the next one, which removes exactly one
      // line.
      const size_t at = text.find(std::string("\n") + key);
      text.erase(at + 1, text.find('\n', at + 1) - at);
    }
    vqc_Relator back;
    ebs_readRecord(esm_IO_ASCII, text, back);
    EXPECT_EQ(back.applyInternalDeltaE, old.applyDelta) << old.version;
    EXPECT_FLOAT_EQ(back.imageStampThrE, old.stampThr) << old.version;
    EXPECT_TRUE(back.initialized());
  }

  // The braced record takes its keys in any order; an unknown key fails.
  vqc_AdvancedRelator a;
  const std::string record = ebs_record(esm_IO_ASCII, relatorOf<vqc_AdvancedRelator>(8, 4));
  // The part before the brace is kept as the head, so the body can be rewritten without spelling
  // out the class and version.
  const size_t open = record.find('{');
  const std::string head = record.substr(0, open);
  const size_t data = record.find("data =");
  const size_t trm = record.find("trm thr arr");
  // Moves the format id ahead of the data and leaves several keys out, so the read must depend
  // neither on the order nor on a full set of keys.
  const std::string reordered =
      head + "{\ncue format id = 5\n" + record.substr(data, trm - data) + "sim delta = 0.25\n}\n";
  ebs_readRecord(esm_IO_ASCII, reordered, a);
  EXPECT_EQ(a.cueFormatIdE, 5);
  EXPECT_FLOAT_EQ(a.simDeltaE, 0.25f);
  EXPECT_TRUE(a.initialized());
  // An unknown key ends the key list, so the reader asks for the closing brace where the key
  // stands.
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, head + "{\nstamp = 1\n}\n", a);
            }).find("'}' expected"),
            std::string::npos);
}

}  // namespace
