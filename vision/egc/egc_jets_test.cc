/*
 * Checks the jet classes and their flat arrays against expected values recomputed in plain double
 * arithmetic. Helpers build jets of a chosen length on a small parameter set, so a test can pair
 * matching, short or all-zero jets. Refusals are compared by message text, which makes the
 * messages part of the tested behaviour. Record tests write to a string, read it back, then cut or
 * edit that string to see that a refused read leaves its target unchanged. Array tests follow one
 * view jet as it is moved over shared storage, so the order of calls matters there.
 */
#include "vision/egc/egc_jets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/egc/egc_hom_cue_image.h"
#include "vision/egc/egc_library.h"
#include "vision/egc/egc_pyr_cue_image.h"
#include "vision/evc/evc_cue.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// Holds no per-test state; it exists for the suite set-up, which runs once before the first test.
// Calling egc_init again is harmless because it returns at once after the first call.
class EgcJets : public testing::Test {
 protected:
  static void SetUpTestSuite() { egc_init(); }
};

// 2 levels of 4 directions.
egc_GaborParam smallBank() {
  // Two levels times four directions make eight kernels. This is why jetA and jetB hold eight
  // values and why jet j of an array starts at coefficient 8 * j.
  egc_GaborParam param;
  param.init(2, 4, pi / 2, 1 / std::sqrt(2.0), 2 * pi, 2.0);
  return param;
}

// The jet's size comes from the magnitudes and not from the parameters, so three values under the
// eight-kernel set give a deliberately short jet. Phases may be fewer than magnitudes: {1000,
// 2000, 3000} with eight magnitudes leaves coefficients 3 to 7 at phase 0. Nothing is normalised
// here.
egc_APhCue aphJet(const egc_GaborParam& paramA, const std::vector<float>& magnitudesA,
                  const std::vector<uint16>& phasesA = {}) {
  egc_APhCue jet;
  jet.gaborParamE = paramA;
  // Has to precede the writes: until size() has allocated the storage and set the view, data() is
  // null.
  jet.size(static_cast<int32>(magnitudesA.size()));
  for (size_t i = 0; i < magnitudesA.size(); ++i) {
    jet.data()[i] = ebs_AbsPhase(magnitudesA[i], ebs_Phase(i < phasesA.size() ? phasesA[i] : 0));
  }
  return jet;
}

// Like aphJet, this leaves the values unnormalised, so similarities of such jets are raw sums of
// products and may exceed 1.
egc_AbsCue absJet(const egc_GaborParam& paramA, const std::vector<float>& magnitudesA) {
  egc_AbsCue jet;
  jet.gaborParamE = paramA;
  jet.size(static_cast<int32>(magnitudesA.size()));
  for (size_t i = 0; i < magnitudesA.size(); ++i) jet.data()[i] = magnitudesA[i];
  return jet;
}

// Squares and sums in double, which keeps the rounding of the reference value far below the 1e-6
// tolerances it is used with.
double norm(const std::vector<float>& valuesA) {
  double sum = 0;
  for (float v : valuesA) sum += static_cast<double>(v) * v;
  return std::sqrt(sum);
}

// The squares sum to 31.3125 here and to 20.25 for jetB, so neither has unit norm. Each has one
// zero, at different indices, and the values are exact in float.
const std::vector<float> jetA = {3, 1, 0.5f, 2, 0, 1, 4, 0.25f};
const std::vector<float> jetB = {1, 2, 2, 0.5f, 1, 0, 3, 1};

TEST_F(EgcJets, NormalisationScalesMagnitudesOnlyAndReturnsTheFactor) {
  const egc_GaborParam param = smallBank();
  // Includes 0 and 65535, the ends of the uint16 range, so that a scaling or rounding of the
  // phases would show.
  const std::vector<uint16> phases = {0, 100, 30000, 65535, 7, 8, 9, 10};
  egc_APhCue aph = aphJet(param, jetA, phases);
  egc_AbsCue abs = absJet(param, jetA);
  const double n = norm(jetA);
  // The factor is 1 / sqrt(31.3125), about 0.1787; the first magnitude thus goes from 3 to about
  // 0.536.
  EXPECT_FLOAT_EQ(aph.normalize(), static_cast<float>(1 / n));
  EXPECT_FLOAT_EQ(abs.normalize(), static_cast<float>(1 / n));
  for (int32 i = 0; i < 8; ++i) {
    EXPECT_NEAR(aph.data()[i].absE, jetA[i] / n, 1e-6);
    EXPECT_EQ(aph.data()[i].phaseE.valueE, phases[i]);
    EXPECT_NEAR(abs.data()[i], jetA[i] / n, 1e-6);
  }
  // Normalised jets are their own best match.
  EXPECT_NEAR(aph.sim(aph), 1.0f, 1e-6);
  // The sum of products of a jet with itself is its squared norm, so a result of 1 also confirms
  // the scaling.
  EXPECT_NEAR(abs.sim(abs), 1.0f, 1e-6);

  // A zero jet has no norm to divide by. The factor 1 leaves the magnitudes at 0, where 1 / 0
  // would have turned them into NaN.
  egc_APhCue zero = aphJet(param, std::vector<float>(8, 0.0f));
  EXPECT_EQ(zero.normalize(), 1.0f);
  for (int32 i = 0; i < 8; ++i) EXPECT_EQ(zero.data()[i].absE, 0.0f);
}

TEST_F(EgcJets, MagnitudeSimilaritiesAgreeInEveryPairing) {
  const egc_GaborParam param = smallBank();
  // Comes to 19.25 for these jets. A value this far above 1 shows that sim relies on its producers
  // for the norm and does not divide by it.
  double expected = 0;
  for (size_t i = 0; i < jetA.size(); ++i) expected += static_cast<double>(jetA[i]) * jetB[i];
  // The two phase lists differ, so reaching the same sum as the magnitude jets shows that phases
  // do not enter this similarity.
  const egc_APhCue aphA = aphJet(param, jetA, {1000, 2000, 3000});
  const egc_APhCue aphB = aphJet(param, jetB, {9, 8, 7});
  const egc_AbsCue absA = absJet(param, jetA);
  const egc_AbsCue absB = absJet(param, jetB);
  // Base pointers force the virtual sim(const evc_Cue&), which has to find the class of the
  // right-hand jet at run time; two by two gives the four pairings.
  const evc_Cue* lefts[] = {&aphA, &absA};
  const evc_Cue* rights[] = {&aphB, &absB};
  for (const evc_Cue* left : lefts) {
    for (const evc_Cue* right : rights) {
      EXPECT_NEAR(left->sim(*right), expected, 1e-5)
          << left->classId().name << " " << right->classId().name;
    }
  }
  // With the static type known, overload resolution takes the separate sim(const egc_APhCue&)
  // instead.
  EXPECT_NEAR(absA.sim(aphB), expected, 1e-5);
}

TEST_F(EgcJets, ComparisonsRefuseOtherClassesAndOtherSizes) {
  const egc_GaborParam param = smallBank();
  const egc_APhCue aph = aphJet(param, jetA);
  // Not const, unlike its neighbours, because the last case tries to assign to it.
  egc_AbsCue abs = absJet(param, jetA);
  const egc_APhCue shortAph = aphJet(param, {1, 2, 3});
  const egc_AbsCue shortAbs = absJet(param, {1, 2, 3});
  evc_FloatCue floatCue;
  egc_APhHomCueArr arr;
  ets_Float2DVec vec;
  // The expected text starts with the exception class, so each case fixes the type as well:
  // ert_RangeError for a range, ert_Error for a wrong class or size. For the mixed pairing both
  // directions expect one text with the 8 first, since shortAph.sim(abs) ends up in
  // egc_AbsCue::sim with abs as *this. In the range case, 2 + 2 = 4 passes the end of the
  // three-coefficient jet.
  struct Case {
    std::function<void()> action;
    const char* text;
  } cases[] = {
      {[&] { aph.sim(floatCue); },
       "ert_Error float egc_APhCue::sim( const evc_Cue& cueA ) const: cannot compare egc_APhCue "
       "to evc_FloatCue"},
      // The class test is on the class number: a collection of jets is no jet.
      {[&] { aph.sim(arr); },
       "ert_Error float egc_APhCue::sim( const evc_Cue& cueA ) const: cannot compare egc_APhCue "
       "to egc_APhHomCueArr"},
      {[&] { abs.sim(floatCue); },
       "ert_Error float egc_AbsCue::sim( const evc_Cue& cueA ) const: cannot compare egc_AbsCue "
       "to evc_FloatCue"},
      {[&] { abs.sim(shortAph); },
       "ert_Error float egc_AbsCue::sim( const evc_APhCue& cueA ) const: *this (8) and cueA (3) "
       "differ in size"},
      {[&] { shortAph.sim(abs); },
       "ert_Error float egc_AbsCue::sim( const evc_APhCue& cueA ) const: *this (8) and cueA (3) "
       "differ in size"},
      {[&] { aph.sim(shortAph); },
       "ert_Error float egc_APhCue::sim( const evc_Cue& cueA ) const: *this (8) and cueA (3) "
       "differ in size"},
      {[&] { abs.sim(shortAbs); },
       "ert_Error float egc_AbsCue::sim( const evc_Cue& cueA ) const: *this (8) and cueA (3) "
       "differ in size"},
      {[&] { aph.disp(shortAph, vec); },
       "ert_Error float egc_APhCue::disp( const evc_Cue& cueA, ets_Float2DVec& vecA ) const: "
       "*this (8) and cueA (3) differ in size"},
      {[&] { aph.disp(abs, vec); },
       "ert_Error float egc_APhCue::disp( const evc_Cue& cueA, ets_Float2DVec& vecA ) const: "
       "cannot compare egc_APhCue to egc_AbsCue"},
      {[&] { aph.sim(shortAph, 2, 2); },
       "ert_RangeError float egc_APhCue::sim( const egc_APhCue& cueA, int32 beginA, int32 sizeA "
       ") const: range [2, 2 + 2) exceeds the jets (8, 3)"},
      {[&] { abs = floatCue; },
       "ert_Error ebs_Object& egc_AbsCue::operator=( const ebs_Object& objectA ) : cannot convert "
       "class 'evc_FloatCue&' into 'egc_AbsCue&'"},
  };
  for (const Case& c : cases) EXPECT_EQ(ebs_errorText(c.action), c.text);
}

TEST_F(EgcJets, JetDisplacedAgainstItselfStaysInPlace) {
  egc_GaborParam param;
  param.init(2, 4, pi / 2, 1 / std::sqrt(2.0), 2 * pi, 2.0);
  // The phases can be arbitrary, as the differences of a jet with itself are 0 whatever they are.
  egc_APhCue jet = aphJet(param, jetA, {100, 9000, 20000, 65000, 3, 40000, 777, 12345});
  jet.normalize();
  // Starts away from the origin, so the zeros expected below prove that disp wrote its result.
  ets_Float2DVec disp(5, 5);
  EXPECT_NEAR(jet.disp(jet, disp), 1.0f, 1e-5);
  EXPECT_EQ(disp.x, 0.0f);
  EXPECT_EQ(disp.y, 0.0f);
  // Only coefficients 4 to 7 take part, and the range form normalises over them. Without that the
  // sum would be 17.0625 / 31.3125, about 0.545, because unit norm holds for the whole jet and not
  // for a part.
  EXPECT_NEAR(jet.disp(jet, 4, 4, disp), 1.0f, 1e-5);
  // The begin index 6 is valid by itself; the end, 6 + 4 = 10, is what passes the 8 coefficients.
  EXPECT_EQ(ebs_errorText([&] { jet.disp(jet, 6, 4, disp); }),
            "ert_RangeError float egc_APhCue::disp( const egc_APhCue& cueA, int32 beginA, int32 "
            "sizeA, ets_Float2DVec& vecA ) const: range [6, 6 + 4) exceeds the jets (8, 8)");
}

TEST_F(EgcJets, RangeSimilarityIsNormalisedOverTheRange) {
  const egc_GaborParam param = smallBank();
  const egc_APhCue a = aphJet(param, jetA);
  const egc_APhCue b = aphJet(param, jetB);
  double ab = 0, aa = 0, bb = 0;
  // The arguments 2 and 4 below are a begin and a count, hence indices 2 to 5. The sums are ab =
  // 2, aa = 5.25 and bb = 5.25, which gives about 0.381.
  for (int32 i = 2; i < 6; ++i) {
    ab += static_cast<double>(jetA[i]) * jetB[i];
    aa += static_cast<double>(jetA[i]) * jetA[i];
    bb += static_cast<double>(jetB[i]) * jetB[i];
  }
  EXPECT_NEAR(a.sim(b, 2, 4), ab / std::sqrt(aa * bb), 1e-6);
  // A zero range would lead to 0 / 0. The result is 0 by rule, whether one side or both are zero.
  const egc_APhCue zero = aphJet(param, std::vector<float>(8, 0.0f));
  EXPECT_EQ(zero.sim(zero, 0, 8), 0.0f);
  EXPECT_EQ(a.sim(zero, 1, 3), 0.0f);
}

TEST_F(EgcJets, AssignmentCopiesOwnStorageAndAbsTakesMagnitudes) {
  const egc_GaborParam param = smallBank();
  const egc_APhCue source = aphJet(param, jetA, {5, 6, 7, 8, 9, 10, 11, 12});
  egc_APhCue copy;
  // The cast picks the ebs_Object overload, which has to establish the class at run time, in place
  // of the typed assignment.
  copy = static_cast<const ebs_Object&>(source);
  ASSERT_EQ(copy.size(), 8);
  // Separate storage matters because dataPtrE is a raw pointer: a copied pointer would dangle once
  // the source is gone.
  EXPECT_NE(copy.data(), source.data());
  EXPECT_TRUE(copy.gaborParamE == param);
  EXPECT_EQ(copy.data()[3].phaseE.valueE, 8);
  // Self-assignment keeps the coefficients (through an alias, which clang
  // does not flag).
  const egc_APhCue& same = copy;
  copy = same;
  EXPECT_EQ(copy.data()[7].absE, jetA[7]);

  egc_AbsCue abs;
  // Same overload route, but the source is of the other jet class; its magnitudes are taken over
  // unscaled and its phases are dropped.
  abs = static_cast<const ebs_Object&>(source);
  ASSERT_EQ(abs.size(), 8);
  for (int32 i = 0; i < 8; ++i) EXPECT_EQ(abs.data()[i], jetA[i]);
  EXPECT_TRUE(abs.gaborParamE == param);
}

TEST_F(EgcJets, JetRecordsAreWrittenAsStoredAndReadBack) {
  egc_GaborParam param;
  param.size(3);
  for (int32 i = 0; i < 3; ++i) param.set(i, ets_Float2DVec(1.0f, 0.5f * i), 6.0f, 2.0f);
  // Phases count 65536 steps per turn: 16384 is a quarter turn, printed as 0.5PI, and 49152 is
  // three quarters, printed as -0.5PI because the text form is signed. The magnitudes are exact in
  // binary, so they survive the ascii round trip unrounded.
  egc_APhCue jet = aphJet(param, {0.5f, 0.25f, 2}, {0, 16384, 49152});
  // Taken from the parameters' own writer, so the checks below pin just what the jet puts around
  // it.
  const std::string paramText = ebs_record(esm_IO_ASCII, param);
  EXPECT_EQ(ebs_record(esm_IO_ASCII, jet),
            std::string("egc_APhCue ") + "gabor param ref = " + paramText + "\nsize = 3\n" +
                "0.5 exp( 0PI i )  0.25 exp( 0.5PI i )  2 exp( -0.5PI i )  \n");

  const egc_AbsCue abs = absJet(param, {0.5f, 0.25f, 2});
  EXPECT_EQ(ebs_record(esm_IO_ASCII, abs),
            "egc_AbsCue gabor param ref = " + paramText + "\nsize = 3\n0.5 0.25 2 \n");

  // Binary: parameters, int32 size, float and uint16 per coefficient; the
  // magnitude jet stores its floats as one block.
  const std::string paramBytes = ebs_record(esm_IO_BINARY, param);
  // Takes the bit pattern of the float, not its converted value; memcpy is the well-defined way to
  // do so.
  auto f32 = [](float vA) {
    uint32 bits;
    memcpy(&bits, &vA, 4);
    return le32(bits);
  };
  // Each coefficient takes 4 + 2 = 6 bytes with no padding, so the three fill 18 bytes after the
  // count.
  EXPECT_EQ(ebs_record(esm_IO_BINARY, jet), binaryClassId(0x16007) + paramBytes + le32(3) +
                                                f32(0.5f) + le16(0) + f32(0.25f) + le16(16384) +
                                                f32(2) + le16(49152));
  EXPECT_EQ(ebs_record(esm_IO_BINARY, abs),
            binaryClassId(0x16006) + paramBytes + le32(3) + f32(0.5f) + f32(0.25f) + f32(2));

  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytes = ebs_record(type, jet);
    egc_APhCue back;
    const int64 end = ebs_readRecord(type, bytes, back);
    // The ascii form ends in blanks and a newline after the last coefficient, so the end position
    // is checked for binary alone.
    if (type == esm_IO_BINARY) {
      EXPECT_EQ(end, static_cast<int64>(bytes.size()));
    }
    ASSERT_EQ(back.size(), 3);
    EXPECT_TRUE(back.gaborParamE == param);
    for (int32 i = 0; i < 3; ++i) {
      EXPECT_EQ(back.data()[i].absE, jet.data()[i].absE);
      EXPECT_EQ(back.data()[i].phaseE.valueE, jet.data()[i].phaseE.valueE);
    }
    egc_AbsCue absBack;
    ebs_readRecord(type, ebs_record(type, abs), absBack);
    ASSERT_EQ(absBack.size(), 3);
    EXPECT_EQ(absBack.data()[2], 2.0f);
  }
}

TEST_F(EgcJets, JetRecordsCutShortAreRefusedAndLeaveTheJetAsItWas) {
  egc_GaborParam param;
  param.size(3);
  for (int32 i = 0; i < 3; ++i) param.set(i, ets_Float2DVec(1.0f, 0.5f * i), 6.0f, 2.0f);
  const std::string aph = ebs_record(esm_IO_BINARY, aphJet(param, {0.5f, 0.25f, 2}));
  const std::string abs = ebs_record(esm_IO_BINARY, absJet(param, {0.5f, 0.25f, 2}));
  // The kept jets differ from the records in size, parameters and values, so a partly applied read
  // would be visible below.
  egc_APhCue aphKept = aphJet(smallBank(), jetA);
  egc_AbsCue absKept = absJet(smallBank(), jetA);
  // One byte less lets the parameters and the count through and fails at the last coefficient, the
  // latest point at which the old jet can still be lost.
  EXPECT_NE(
      ebs_errorText([&] { ebs_readRecord(esm_IO_BINARY, aph.substr(0, aph.size() - 1), aphKept); }),
      "");
  EXPECT_NE(
      ebs_errorText([&] { ebs_readRecord(esm_IO_BINARY, abs.substr(0, abs.size() - 1), absKept); }),
      "");
  // In ascii the magnitudes follow their count with nothing to close them:
  // data that ends before the last one has cut the list.
  const std::string absText = ebs_record(esm_IO_ASCII, absJet(param, {0.5f, 0.25f, 2}));
  // The last "2 \n" is the third magnitude, so the text now ends just after "0.25 ".
  const std::string cut = absText.substr(0, absText.rfind("2 \n"));
  // The line number depends on how many lines the parameters print, so it is derived from the
  // newlines in the cut text.
  EXPECT_EQ(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, cut, absKept); }),
            "ert_Error esm_InStream parse error in line " +
                std::to_string(1 + std::count(cut.begin(), cut.end(), '\n')) +
                ":\nesm_InStream& egc_AbsCue::read( esm_InStream& inA ): the data ends before "
                "element 3 of 3\n");
  ASSERT_EQ(aphKept.size(), 8);
  ASSERT_EQ(absKept.size(), 8);
  // Parameters stand ahead of the coefficients in a record. A reader working directly on its
  // target would already have replaced them when the data ran out.
  EXPECT_TRUE(aphKept.gaborParamE == smallBank());
  EXPECT_TRUE(absKept.gaborParamE == smallBank());
  for (int32 i = 0; i < 8; ++i) {
    EXPECT_EQ(aphKept.data()[i].absE, jetA[i]);
    EXPECT_EQ(absKept.data()[i], jetA[i]);
  }
}

TEST_F(EgcJets, ArraysHandOutJetsThroughTheViewAndCopyWhole) {
  const egc_GaborParam param = smallBank();
  egc_APhHomCueArr arr;
  arr.init(3, param);
  ASSERT_EQ(arr.size(), 3);
  ASSERT_EQ(arr.cueSize(), 8);
  for (int32 j = 0; j < 3; ++j) {
    std::vector<float> m(8);
    // Each value names its place: 13 is coefficient 3 of jet 1, so a wrong offset shows up as a
    // wrong number.
    for (int32 i = 0; i < 8; ++i) m[i] = static_cast<float>(10 * j + i);
    // The jet passed in is a temporary, which is fine only because the array copies its
    // coefficients.
    arr.cue(j, aphJet(param, m, std::vector<uint16>(8, static_cast<uint16>(j))));
  }
  // Refers to the array's single view jet. Another arr.cue call would move it to other
  // coefficients, so the checks on it are made first.
  const egc_APhCue& second = dynamic_cast<const egc_APhCue&>(arr.cue(1));
  EXPECT_EQ(second.data(), arr.dataE.arrPtrE + 8);
  EXPECT_EQ(second.data()[3].absE, 13.0f);
  EXPECT_EQ(second.data()[3].phaseE.valueE, 1);
  EXPECT_TRUE(second.gaborParamE == param);

  egc_AbsHomCueArr abs;
  abs = static_cast<const ebs_Object&>(arr);
  ASSERT_EQ(abs.size(), 3);
  EXPECT_EQ(dynamic_cast<const egc_AbsCue&>(abs.cue(2)).data()[5], 25.0f);

  egc_APhHomCueArr copy(arr);
  EXPECT_NE(copy.dataE.arrPtrE, arr.dataE.arrPtrE);
  EXPECT_EQ(dynamic_cast<const egc_APhCue&>(copy.cue(2)).data()[7].absE, 27.0f);

  // An attached array reads the caller's coefficients in place.
  std::vector<ebs_AbsPhase> outside(16, ebs_AbsPhase(7.0f, ebs_Phase(3)));
  // The count is in jets; the jet size stays at the 8 of the copied parameters, so 16 values serve
  // two jets and jet 1 starts at offset 8. The vector has to outlive the attachment and still
  // releases the memory itself.
  copy.attach(2, outside.data());
  EXPECT_EQ(copy.size(), 2);
  EXPECT_EQ(dynamic_cast<const egc_APhCue&>(copy.cue(1)).data(), outside.data() + 8);
  copy.free();
  EXPECT_EQ(copy.size(), 0);
  EXPECT_EQ(copy.cueSize(), 0);

  EXPECT_EQ(ebs_errorText([&] { arr.cue(3); }),
            "ert_RangeError const evc_Cue& egc_APhHomCueArr::cue( int32 indexA ) const: index 3 "
            "outside [0, 3)");
  // Two coefficients do not fill a slot of eight; the setter refuses them instead of writing part
  // of the slot.
  EXPECT_EQ(ebs_errorText([&] {
              arr.cue(0, aphJet(param, {1, 2}));
            }),
            "ert_Error void egc_APhHomCueArr::cue( int32 indexA, const egc_APhCue& cueA ): *this "
            "(8) and cueA (2) differ in size");
}

TEST_F(EgcJets, ArrayRecordsRoundTripAndRefuseDataOfAnotherSize) {
  const egc_GaborParam param = smallBank();
  egc_APhHomCueArr arr;
  arr.init(2, param);
  for (int32 k = 0; k < 16; ++k) {
    // Multiples of 1/8 print and read back exactly, and the largest phase, 4096 * 15 = 61440, fits
    // uint16. Coefficient 2 of jet 1 is k = 10, hence 1.25 and 40960 below.
    arr.dataE[k] = ebs_AbsPhase(0.125f * k, ebs_Phase(static_cast<uint16>(4096 * k)));
  }
  egc_AbsHomCueArr abs;
  abs = static_cast<const ebs_Object&>(arr);
  const std::string text = ebs_record(esm_IO_ASCII, arr);
  EXPECT_EQ(text.substr(0, text.find("gabor param = ")),
            "egc_APhHomCueArr egc_APhHomCueArr version = 1.00\n");
  EXPECT_NE(text.find("\nnumber of cues = 2\ncue data:\nebs_AbsPhaseArr size = 16 ( 0 exp( 0PI i ) "
                      ", 0.125 exp( 0.125PI i ) , "),
            std::string::npos);
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    egc_APhHomCueArr back;
    const std::string bytes = ebs_record(type, arr);
    // Unlike the single jet, an array record must be consumed to its last byte in both formats.
    EXPECT_EQ(ebs_readRecord(type, bytes, back), static_cast<int64>(bytes.size()));
    ASSERT_EQ(back.size(), 2);
    const egc_APhCue& jet = dynamic_cast<const egc_APhCue&>(back.cue(1));
    EXPECT_EQ(jet.data()[2].absE, 1.25f);
    EXPECT_EQ(jet.data()[2].phaseE.valueE, 40960);
    egc_AbsHomCueArr absBack;
    ebs_readRecord(type, ebs_record(type, abs), absBack);
    ASSERT_EQ(absBack.size(), 2);
    EXPECT_EQ(dynamic_cast<const egc_AbsCue&>(absBack.cue(1)).data()[7], 1.875f);
  }

  // Two jets announced over data of one: the view would run past the data.
  std::string shortened = text;
  // The replaced text is 18 characters long. The count now says 3 while the data still holds 16
  // coefficients, and three jets of 8 need 24.
  shortened.replace(shortened.find("number of cues = 2"), 18, "number of cues = 3");
  egc_APhHomCueArr back;
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, shortened, back);
            }).find("cue data holds 16 coefficients, 3 jets of 8 expected"),
            std::string::npos);
  EXPECT_EQ(back.size(), 0);  // the refused record leaves the array as it was
  // A huge count fails before anything is allocated.
  std::string huge = text;
  // 200000000 jets of 8 would be 1.6 billion coefficients, a product that still fits int32, so it
  // is the comparison with the remaining data that has to stop it.
  huge.replace(huge.find("number of cues = 2"), 18, "number of cues = 200000000");
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, huge, back);
            }).find("exceeds the data left"),
            std::string::npos);
}

TEST_F(EgcJets, JetsAndArraysMakeTheTransformForTheirKind) {
  const egc_GaborParam param = smallBank();
  const egc_APhCue aph = aphJet(param, jetA);
  const egc_AbsCue abs = absJet(param, jetA);
  egc_AbsHomCueArr arr;
  arr.init(2, param);
  struct Case {
    const evc_Cue* cue;
    int32 precision;
    const char* trafo;
  } cases[] = {
      {&aph, 0, "egc_APhPyrTrf"}, {&aph, 1, "egc_APhHomTrf"}, {&abs, 0, "egc_AbsPyrTrf"},
      {&abs, 1, "egc_AbsHomTrf"}, {&abs, 2, "egc_AbsPyrTrf"}, {&arr, 1, "egc_AbsHomTrf"},
  };
  for (const Case& c : cases) {
    const ebs_ObjectPtr trafo = c.cue->createTrafo(c.precision);
    ASSERT_TRUE(trafo.get() != nullptr);
    EXPECT_STREQ(trafo->classId().name, c.trafo) << c.cue->classId().name << " " << c.precision;
  }
  // Precisions 0 and 2 both give egc_AbsPyrTrf, so the class name cannot tell them apart; the flag
  // does.
  const ebs_ObjectPtr fine = abs.createTrafo(2);
  EXPECT_TRUE(dynamic_cast<const egc_AbsPyrTrf&>(*fine).subPixelPrecisionE);
  // The array keeps its parameters in its view jet, and they have to reach the transform from
  // there.
  const ebs_ObjectPtr hom = arr.createTrafo(1);
  EXPECT_TRUE(dynamic_cast<const egc_AbsHomTrf&>(*hom).gaborParamE == param);
}

TEST_F(EgcJets, FactoryMakesTheJetClasses) {
  for (uint32 number : {0x16006u, 0x16007u, 0x16008u, 0x16009u}) {
    ebs_ObjectPtr object;
    // The low twelve bits are the index into the class table: 0x16007 gives 7. The part above,
    // 0x16 = 22, is the library number.
    object.create(egc_classIdArr[number & 0xfff]);
    ASSERT_TRUE(object.get() != nullptr);
    EXPECT_EQ(object->classId().number, number);
  }
}

}  // namespace
