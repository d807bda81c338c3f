/*
 * Checks the integer relator on small hand-made arrays, on pseudo-random jets and on exported word
 * buffers. Float jets come from a seeded generator, are converted to the compact form and can then
 * be exported, so that the object and buffer forms of the comparison are held against the same
 * data. Many expectations are exact, since the same integers must give the same result by either
 * path; tolerances appear where a value is held against 1 or against the float estimate. The
 * comparison itself fills the relator's wave vectors, so a test that reads them has to compare
 * first.
 */
#include "vision/egc/egc_compact_relator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/egc/egc_library.h"

namespace {

constexpr double pi = 3.14159265358979323846;

class EgcCompactRelator : public testing::Test {
 protected:
  // Runs once before the first test of the suite, not before each one, so the tests share whatever
  // it sets up.
  static void SetUpTestSuite() { egc_init(); }
};

std::string errorText(const std::function<void()>& actionA) {
  // Strips the leading "ert_Error " so that expectations can start at the function signature. A
  // text without that prefix, or shorter than it, comes back unchanged.
  const std::string text = ebs_errorText(actionA);
  const std::string prefix = "ert_Error ";
  return text.compare(0, prefix.size(), prefix) == 0 ? text.substr(prefix.size()) : text;
}

egc_GaborParam bank(double factorA = 1 / std::sqrt(2.0)) {
  egc_GaborParam param;
  // Five levels of eight directions, so 40 coefficients a jet. Another factorA keeps that size but
  // changes the kernels, which the mismatch test relies on.
  param.init(5, 8, pi / 2, factorA, 2 * pi, 2.0);
  return param;
}

// Deterministic jets with magnitudes in [0.2, 1.2) and any phase; jet j of
// seedA.
egc_APhHomCueArr jets(int32 countA, uint32 seedA, const egc_GaborParam& paramA = bank()) {
  egc_APhHomCueArr arr;
  arr.init(countA, paramA);
  uint32 state = seedA;
  for (int32 k = 0; k < arr.dataE.size(); ++k) {
    // Each coefficient takes two draws: the top 24 bits of the first, divided by 2^24, give the
    // magnitude, the top 16 bits of the second the phase. The low bits of such a generator repeat
    // after short periods and are dropped. The unsigned arithmetic wraps by definition, so a seed
    // gives the same jets on every platform.
    state = state * 1664525u + 1013904223u;
    const float magnitude = 0.2f + static_cast<float>(state >> 8) / 16777216.0f;
    state = state * 1664525u + 1013904223u;
    arr.dataE[k] = ebs_AbsPhase(magnitude, ebs_Phase(static_cast<uint16>(state >> 16)));
  }
  return arr;
}

egc_APhCompactCueArr compact(const egc_APhHomCueArr& jetsA) {
  egc_APhCompactCueArr arr;
  // The assignment does the conversion from float to integer jets, which is why the array is
  // declared first and filled afterwards.
  arr = jetsA;
  return arr;
}

std::vector<uint32> exported(const evc_Cue& cueA) {
  // The export size counts uint32 words, not bytes; the tests pass the same count on as the buffer
  // size.
  std::vector<uint32> words(cueA.exportSize());
  cueA.exportArr(words.data(), static_cast<int32>(words.size()));
  return words;
}

// One jet of one level and two directions with the given magnitudes.
egc_APhCompactCueArr tinyArray(const std::vector<int16>& magnitudesA) {
  egc_APhCompactCueArr arr;
  arr.levelsE = 1;
  arr.directionsE = 2;
  arr.blockSizeE = 2;
  // Two directions make a jet, so four magnitudes give 2 jets and an empty list gives an array of
  // 0 jets.
  arr.cuesE = static_cast<int32>(magnitudesA.size() / 2);
  arr.maximumE = 1.5f;
  arr.factorE = 0.5f;
  arr.dataE.size(static_cast<int32>(2 * magnitudesA.size()));
  // The values alternate between magnitude and phase. Only the even places are set below, so all
  // phases stay 0.
  arr.dataE.fill(0);
  for (size_t i = 0; i < magnitudesA.size(); ++i)
    arr.dataE[static_cast<int32>(2 * i)] = magnitudesA[i];
  return arr;
}

TEST_F(EgcCompactRelator, PerJetValuesAreFixedPointAndThresholded) {
  egc_APhCompactCueArrRelator relator;
  relator.useDispSimE = false;
  // Σ m1 m2 = 16384 x 8192 = 2^27, (2^27 + 32) >> 6 = 2^21, times 4 x
  // 5.9604645e-08 = 0.5.
  EXPECT_EQ(relator.sim(tinyArray({16384, 0}), tinyArray({8192, 0})), 0.5f);
  // Two jets at 1 and 0.5: the mean, and with threshold 0.95 the second
  // counts 0.
  const egc_APhCompactCueArr two1 = tinyArray({16384, 0, 16384, 0});
  // The first pair gives 16384 x 16384 = 2^28 and 2^28 >> 6 = 2^22, which is 1.0; the second gives
  // 0.5 as above. The mean is 0.75. With the threshold the sum drops to 1 but is still divided by
  // 2 jets, hence 0.5.
  const egc_APhCompactCueArr two2 = tinyArray({16384, 0, 8192, 0});
  EXPECT_EQ(relator.sim(two1, two2), 0.75f);
  relator.thresholdE = 0.95f;
  EXPECT_EQ(relator.sim(two1, two2), 0.5f);
  // An array of no jets compares as 0.
  EXPECT_EQ(relator.sim(tinyArray({}), tinyArray({})), 0.0f);
  // The size 2 counts coefficients, so only the first jet of either array is read and the raw
  // fixed-point 1.0 comes back.
  EXPECT_EQ(
      egc_APhCompactCueArrRelator::magnitudeCorrelation(two1.dataE.arrPtrE, two2.dataE.arrPtrE, 2),
      1 << 22);
}

TEST_F(EgcCompactRelator, EqualJetsCompareAsOneInBothModes) {
  const egc_APhHomCueArr floatJets = jets(3, 7);
  const egc_APhCompactCueArr arr = compact(floatJets);
  egc_APhReducedCueArr lossless;  // 14 + 16 bits
  lossless = arr;
  for (bool dispSim : {true, false}) {
    SCOPED_TRACE(dispSim);
    egc_APhCompactCueArrRelator relator;
    relator.useDispSimE = dispSim;
    // Dropping the low 16 bits of each product costs about 0.5 % in the
    // displacement form.
    EXPECT_NEAR(relator.sim(arr, arr), 1.0f, dispSim ? 0.01 : 2e-3);
    // Exact equality on either side: the reduced array must unpack to the very integers of the
    // compact one, or the last bits of the sum would differ.
    EXPECT_EQ(relator.sim(lossless, arr), relator.sim(arr, arr));
    EXPECT_EQ(relator.sim(arr, lossless), relator.sim(arr, arr));
  }
}

TEST_F(EgcCompactRelator, IntegerDisplacementSimilarityFollowsTheFloatEstimate) {
  // Jet 2 is jet 1 seen from a point displaced by d: phase differences
  // k_x d_x - k_y d_y.
  const egc_GaborParam param = bank();
  egc_APhHomCueArr jets1 = jets(1, 11, param);
  egc_APhHomCueArr jets2 = jets1;
  const double dx = 0.8, dy = -0.5;
  for (int32 i = 0; i < param.size(); ++i) {
    // Entry 0 has k = (pi / 2, 0), so its shift is 0.8 x pi / 2 = 1.257 radians, a fifth of a turn
    // or 13107 phase units. The cast to uint16 below wraps modulo 65536, which is one whole turn,
    // so no range check is needed.
    const double shift = param.kArrE[i].x * dx - param.kArrE[i].y * dy;
    const uint16 p = jets1.dataE[i].phaseE.valueE;
    jets2.dataE[i].phaseE.valueE =
        static_cast<uint16>(p - static_cast<int32>(std::lrint(shift * 65536 / (2 * pi))));
  }
  ets_Float2DVec vec;
  const egc_APhCue& jet1 = dynamic_cast<const egc_APhCue&>(jets1.cue(0));
  // Normalising works in place, hence the copies; the arrays compared by the relator keep their
  // own magnitudes. With both jets at length 1 the float results are on the same scale as the
  // relator's.
  egc_APhCue jet1Copy = jet1;
  jet1Copy.normalize();
  egc_APhCue jet2Copy = dynamic_cast<const egc_APhCue&>(jets2.cue(0));
  jet2Copy.normalize();
  const float floatSim = jet1Copy.disp(jet2Copy, vec);

  egc_APhCompactCueArrRelator relator;
  const float intSim = relator.sim(compact(jets1), compact(jets2));
  EXPECT_NEAR(intSim, floatSim, 0.01);
  EXPECT_GT(intSim, 0.97f);
  // Without compensation the phases disagree.
  double plain = 0;
  // The raw difference may lie anywhere between -65535 and 65535 units. It needs no wrapping,
  // because the cosine has the same period as the phase.
  for (int32 i = 0; i < param.size(); ++i) {
    const double dp =
        (jet1Copy.data()[i].phaseE.valueE - jet2Copy.data()[i].phaseE.valueE) * 2 * pi / 65536;
    plain += jet1Copy.data()[i].absE * jet2Copy.data()[i].absE * std::cos(dp);
  }
  EXPECT_LT(plain, intSim - 0.1);
  // The relator's wave vectors: k x 4096, rounded.
  ASSERT_EQ(relator.kArrE.size(), 80);
  EXPECT_EQ(relator.kArrE[0], static_cast<int16>(std::lrint(pi / 2 * 4096)));
  EXPECT_EQ(relator.kArrE[1], 0);
}

// A damaged template: one level of 65536 directions at full magnitude with
// extreme wave vectors. The normal-equation products leave 64 bits; the
// arithmetic must stay defined (checked under the sanitizers), whatever the
// value it gives for such data.
TEST_F(EgcCompactRelator, DamagedJetsKeepTheIntegerEstimateDefined) {
  constexpr int32 size = 65536;
  std::vector<int16> jet1(2 * size), jet2(2 * size), k(2 * size);
  for (int32 i = 0; i < size; ++i) {
    jet1[2 * i] = jet2[2 * i] = 32767;
    // Both multipliers are odd, so over 65536 steps each of the two phase sequences takes every
    // 16-bit value once.
    jet1[2 * i + 1] = static_cast<int16>((i * 7919) & 0xFFFF);
    jet2[2 * i + 1] = static_cast<int16>((i * 4099) & 0xFFFF);
    // The signs change with periods 2 and 3, so all four sign combinations of k_x and k_y occur.
    k[2 * i] = i % 2 == 0 ? 32767 : -32768;
    k[2 * i + 1] = i % 3 == 0 ? -32768 : 32767;
  }
  const int32 value =
      egc_APhCompactCueArrRelator::dispSimilarity(jet1.data(), jet2.data(), k.data(), 1, size);
  // Only repeatability is asserted; no particular value is part of the contract for such input.
  EXPECT_EQ(value, egc_APhCompactCueArrRelator::dispSimilarity(jet1.data(), jet2.data(), k.data(),
                                                               1, size));
}

TEST_F(EgcCompactRelator, MismatchesAndUnsuitableCuesAreRefused) {
  egc_APhCompactCueArrRelator relator;
  const std::string prefix =
      "float egc_APhCompactCueArrRelator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) "
      "const:\n";
  const egc_APhCompactCueArr arr = compact(jets(2, 1));
  // Same seed, jet count and bank size, but another frequency factor: the kernels alone must cause
  // the refusal. The next check keeps the bank and changes only the jet count.
  EXPECT_EQ(errorText([&] { relator.sim(arr, compact(jets(2, 1, bank(0.5)))); }),
            prefix + "cues don't match");
  EXPECT_EQ(errorText([&] { relator.sim(arr, compact(jets(3, 1))); }), prefix + "cues don't match");
  const egc_APhCue jet;
  // The texts for the two arguments differ by the full stop after "relator", and the comparison is
  // exact, so they can't share one string.
  EXPECT_EQ(errorText([&] { relator.sim(jet, arr); }),
            prefix +
                "cue1A 'egc_APhCue' is incompatible with relator.\nPossibly caused by invalid "
                "combination of modules.");
  EXPECT_EQ(errorText([&] { relator.sim(arr, jet); }),
            prefix +
                "cue2A 'egc_APhCue' is incompatible with relator\nPossibly caused by invalid "
                "combination of modules.");
  EXPECT_TRUE(relator.isCue1Compatible(ebs_classId(0x16020)));
  EXPECT_TRUE(relator.isCue2Compatible(ebs_classId(0x16022)));
  EXPECT_FALSE(relator.isCue1Compatible(ebs_classId(0x16009)));
  // The cast selects the general overload, which finds out the class at run time. The plain helper
  // is used here, so the "ert_Error " prefix is part of the expected text.
  EXPECT_EQ(ebs_errorText([&] { relator = static_cast<const ebs_Object&>(jet); }),
            "ert_Error ebs_Object& egc_APhCompactCueArrRelator::operator=( const ebs_Object& "
            "objectA ) : cannot convert class 'egc_APhCue&' into 'egc_APhCompactCueArrRelator&'");
}

TEST_F(EgcCompactRelator, ContainersGiveTheBestElement) {
  egc_APhCompactCueArrRelator relator;
  const egc_APhCompactCueArr probe = compact(jets(2, 5));
  std::vector<egc_APhCompactCueArr> gallery = {compact(jets(2, 6)), compact(jets(2, 5)),
                                               compact(jets(2, 8))};
  // Element 1 is the probe itself, with its first jet replaced: the best,
  // but not 1.
  for (int32 i = 0; i < 32; ++i) gallery[1].dataE[i] = gallery[0].dataE[i];
  std::vector<float> sims;
  for (const auto& element : gallery) sims.push_back(relator.sim(element, probe));
  // The best element must be the middle one by a strict margin; otherwise code that just took the
  // first or last element would pass.
  ASSERT_GT(sims[1], sims[0]);
  ASSERT_GT(sims[1], sims[2]);
  ASSERT_LT(sims[1], 0.9f);

  evc_CueArr container;
  container.arrE.size(3);
  for (int32 i = 0; i < 3; ++i) {
    // The slot needs an object of the element class before the assignment can write through the
    // pointer.
    container.arrE[i].objectPtr.create(ebs_classId(0x16020));
    *container.arrE[i].objectPtr = gallery[i];
  }
  EXPECT_EQ(relator.sim(container, probe), sims[1]);
  // The expected value is computed with the probe first as well, so the test doesn't assume that
  // swapping the arguments gives the same bits.
  EXPECT_EQ(relator.sim(probe, container), relator.sim(probe, gallery[1]));

  const std::vector<uint32> containerWords = exported(container);
  const std::vector<uint32> probeWords = exported(probe);
  const int32 n = static_cast<int32>(containerWords.size());
  const int32 m = static_cast<int32>(probeWords.size());
  EXPECT_EQ(relator.sim(containerWords.data(), n, probeWords.data(), m), sims[1]);
  EXPECT_EQ(relator.sim(probeWords.data(), m, containerWords.data(), n),
            relator.sim(probe, gallery[1]));
  egc_APhReducedCueArr reduced;
  reduced = probe;
  const std::vector<uint32> reducedWords = exported(reduced);
  EXPECT_EQ(relator.sim(reducedWords.data(), static_cast<int32>(reducedWords.size()),
                        probeWords.data(), m),
            relator.sim(probe, probe));

  const std::string prefix =
      "float egc_APhCompactCueArrRelator::sim( const uint32* arr1A, int32 arr1SizeA, const "
      "uint32* arr2A, int32 arr2SizeA ) const:\n";
  // One word less than the export wrote is already refused.
  EXPECT_EQ(errorText([&] { relator.sim(containerWords.data(), n - 1, probeWords.data(), m); }),
            prefix + "Buffer too small\n");
  std::vector<uint32> other = probeWords;
  // Word 1 of an export holds the class id. The buffer is otherwise intact, so the id alone causes
  // the refusal, on either side.
  other[1] = 0x16009;
  EXPECT_EQ(errorText([&] { relator.sim(other.data(), m, probeWords.data(), m); }),
            prefix + "Cannot handle object egc_APhHomCueArr\n");
  EXPECT_EQ(errorText([&] { relator.sim(probeWords.data(), m, other.data(), m); }),
            prefix + "Cannot handle object egc_APhHomCueArr\n");
  // An element claiming more words than the container holds.
  std::vector<uint32> damaged = containerWords;
  // The first element starts at word 4; with n words it would end at word n + 4, past the n words
  // handed over.
  damaged[4] = static_cast<uint32>(n);
  EXPECT_EQ(errorText([&] { relator.sim(damaged.data(), n, probeWords.data(), m); }),
            prefix + "Buffer too small\n");
}

TEST_F(EgcCompactRelator, RecordKeepsTheFlagOfOlderVersions) {
  egc_APhCompactCueArrRelator relator;
  relator.thresholdE = 0.5f;
  relator.useDispSimE = false;
  const std::string text = ebs_record(esm_IO_ASCII, relator);
  EXPECT_EQ(text,
            "egc_APhCompactCueArrRelator egc_APhCompactCueArrRelator version = 1.01\n"
            "threshold =   0.5\nuse disp sim = false\n");
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    egc_APhCompactCueArrRelator back;
    // The fresh relator starts with threshold 0 and the flag true, so both expected values can
    // only come from the record. 0.5 has an exact binary form, which permits the exact comparison
    // after the ASCII trip too.
    ebs_readRecord(type, ebs_record(type, relator), back);
    EXPECT_EQ(back.thresholdE, 0.5f);
    EXPECT_FALSE(back.useDispSimE);
  }
  egc_APhCompactCueArrRelator old;
  // Set against its default of true: a version 1.00 record has no flag line, and reading it must
  // leave the present value alone, not reset it.
  old.useDispSimE = false;
  ebs_readRecord(esm_IO_ASCII,
                 "egc_APhCompactCueArrRelator egc_APhCompactCueArrRelator version = 1.00\n"
                 "threshold =   0.25\n",
                 old);
  EXPECT_EQ(old.thresholdE, 0.25f);
  EXPECT_FALSE(old.useDispSimE);

  egc_APhCompactCueArrRelator copy;
  copy = static_cast<const ebs_Object&>(relator);
  EXPECT_EQ(copy.thresholdE, 0.5f);
  EXPECT_FALSE(copy.useDispSimE);
  ebs_ObjectPtr made;
  made.create(ebs_classId(0x16021));
  EXPECT_EQ(made->classId().number, 0x16021u);
}

}  // namespace
