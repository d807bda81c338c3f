/*
 * Exercises the kernel bank on its own, without images: the layout init() produces, level ranges,
 * the record forms, refusal of damaged records, and equality. The fixture runs egc_init() once
 * before the tests. Most cases start from one parametric bank or build a small explicit one
 * through size() and set(), and the record tests send banks through text and binary and compare
 * what comes back.
 */
#include "vision/egc/egc_gabor_param.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/egc/egc_library.h"

namespace {

constexpr double pi = 3.14159265358979323846;

class EgcGaborParam : public testing::Test {
 protected:
  static void SetUpTestSuite() { egc_init(); }
};

// Gives 40 entries whose lengths fall from pi/2 at level 0 to pi/8 at level 4.
egc_GaborParam standardBank() {
  egc_GaborParam param;
  param.init(5, 8, pi / 2, 1 / std::sqrt(2.0), 2 * pi, 2.0);
  return param;
}

TEST_F(EgcGaborParam, ParametricBankRunsLevelByLevel) {
  const egc_GaborParam param = standardBank();
  ASSERT_EQ(param.size(), 40);
  EXPECT_TRUE(param.parametricE);
  EXPECT_TRUE(param.sortedE);
  EXPECT_TRUE(param.isSorted());
  EXPECT_FLOAT_EQ(param.kArrE[0].x, static_cast<float>(pi / 2));
  EXPECT_FLOAT_EQ(param.kArrE[0].y, 0.0f);
  // Entry 2 points at 45 degrees, towards +y.
  EXPECT_NEAR(param.kArrE[2].x, pi / 2 / std::sqrt(2.0), 1e-6);
  EXPECT_NEAR(param.kArrE[2].y, pi / 2 / std::sqrt(2.0), 1e-6);
  for (int32 level = 1; level < 5; ++level) {
    for (int32 d = 0; d < 8; ++d) {
      // Dividing by the first entry of the previous level checks two things at once: the spacing
      // factor, and that the lengths within a level agree.
      EXPECT_NEAR(param.normArrE[level * 8 + d] / param.normArrE[(level - 1) * 8],
                  1 / std::sqrt(2.0), 1e-6);
    }
  }
  // Every entry, levels outer and directions inner: length pi/2 (1/sqrt 2)^l
  // at angle d pi/8.
  for (int32 i = 0; i < 40; ++i) {
    const int32 level = i / 8, direction = i % 8;
    const double length = pi / 2 * std::pow(1 / std::sqrt(2.0), level);
    const double angle = direction * pi / 8;
    EXPECT_NEAR(param.kArrE[i].x, std::cos(angle) * length, 1e-6) << i;
    EXPECT_NEAR(param.kArrE[i].y, std::sin(angle) * length, 1e-6) << i;
    EXPECT_NEAR(param.normArrE[i], length, 1e-6) << i;
    EXPECT_FLOAT_EQ(param.sigmaArrE[i], static_cast<float>(2 * pi)) << i;
    EXPECT_FLOAT_EQ(param.precisionArrE[i], 2.0f) << i;
  }
  EXPECT_FLOAT_EQ(param.sigmaArrE[39], static_cast<float>(2 * pi));
  EXPECT_FLOAT_EQ(param.precisionArrE[17], 2.0f);
  // Skipping 2 levels at either end leaves entries 16 to 23, the middle level. Skips of 5 and 9
  // exceed the 4 boundaries, so begin becomes 40 and end becomes 0.
  struct Range {
    int32 skip, begin, end;
  } ranges[] = {{0, 0, 40}, {1, 8, 32}, {2, 16, 24}, {5, 40, 0}, {9, 40, 0}};
  for (const Range& r : ranges) {
    EXPECT_EQ(param.highLevelBeginIndex(r.skip), r.begin) << r.skip;
    EXPECT_EQ(param.lowLevelEndIndex(r.skip), r.end) << r.skip;
  }
}

TEST_F(EgcGaborParam, LengthsOfOneAndTheFloatNearestTo1001AreTwoLevels) {
  // The float nearest to 1.001 lies above 1.001, so it starts a level above 1.
  egc_GaborParam param;
  param.size(2);
  param.set(0, ets_Float2DVec(1.001f, 0), 1, 1);
  param.set(1, ets_Float2DVec(1, 0), 1, 1);
  ASSERT_EQ(param.normArrE[0], 1.001f);
  // The comparison is made in double; in single precision both sides would be the same number.
  ASSERT_GT(static_cast<double>(1.001f), 1.001);
  ASSERT_TRUE(param.isSorted());
  // set() cleared the flag, and the range methods refuse a bank without it however its lengths
  // run.
  param.sortedE = true;
  EXPECT_EQ(param.highLevelBeginIndex(1), 1);
  EXPECT_EQ(param.lowLevelEndIndex(1), 1);
}

TEST_F(EgcGaborParam, UnsortedBanksRefuseLevelRanges) {
  egc_GaborParam rising;
  // A factor of 1.5 makes the lengths grow from level to level, so init() reports unsorted.
  EXPECT_FALSE(rising.init(3, 2, 0.5, 1.5, 2.0, 1.0));
  EXPECT_FALSE(rising.isSorted());
  // The whole message is compared, so any change to its wording in the bank must be repeated here.
  EXPECT_EQ(ebs_errorText([&] { rising.highLevelBeginIndex(1); }),
            "ert_Error int32 egc_GaborParam::highLevelBeginIndex( int32 skipHighLevelsA ) const: "
            "parameters are not sorted");
  EXPECT_EQ(ebs_errorText([&] { rising.lowLevelEndIndex(1); }),
            "ert_Error int32 egc_GaborParam::lowLevelEndIndex( int32 skipHighLevelsA ) const: "
            "parameter are not sorted");
  // Setting an entry makes any bank explicit and unsorted.
  egc_GaborParam param = standardBank();
  param.set(3, ets_Float2DVec(0.1f, 0.2f), 1.0f, 1.0f);
  EXPECT_FALSE(param.parametricE);
  EXPECT_FALSE(param.sortedE);
  EXPECT_NEAR(param.normArrE[3], std::sqrt(0.05), 1e-6);
  // Short banks are sorted.
  egc_GaborParam small;
  EXPECT_TRUE(small.isSorted());
  small.size(1);
  small.set(0, ets_Float2DVec(1, 0), 1, 1);
  EXPECT_TRUE(small.isSorted());
}

TEST_F(EgcGaborParam, RecordsKeepTheFormOfTheBank) {
  egc_GaborParam explicitBank;
  explicitBank.size(3);
  // The lengths 0.5, 1 and 1 rise, so the flag the text reader derives is false, matching the one
  // set() left. Without that match the round trip would not compare equal.
  explicitBank.set(0, ets_Float2DVec(0.5f, 0.0f), 2.0f, 1.5f);
  explicitBank.set(1, ets_Float2DVec(0.0f, 1.0f), 2.5f, 1.5f);
  explicitBank.set(2, ets_Float2DVec(1.0f, 0.0f), 3.0f, 2.0f);
  egc_GaborParam parametricBank = standardBank();
  for (const egc_GaborParam* param : {&explicitBank, &parametricBank}) {
    for (const esm_IOType ioType : {esm_IO_ASCII, esm_IO_BINARY}) {
      SCOPED_TRACE(testing::Message() << param->parametricE << " " << ioType);
      egc_GaborParam back;
      ebs_readRecord(ioType, ebs_record(ioType, *param), back);
      EXPECT_TRUE(back == *param);
      EXPECT_EQ(back.parametricE, param->parametricE);
      ASSERT_EQ(back.size(), param->size());
      // Text keeps about six digits: pi/2 is written as 1.5708, off by about 0.000004, which fits
      // both this bound and the relative one in operator==.
      EXPECT_NEAR(back.normArrE[2], param->normArrE[2], 1e-5);
    }
  }
  // The text forms.
  EXPECT_EQ(ebs_record(esm_IO_ASCII, parametricBank),
            "egc_GaborParam egc_GaborParam version = 1.00\nlevels =     5\ndirections = 8\n"
            "maximum =    1.5708\nfactor =     0.707107\nsigma =      6.28319\nprecision =  2\n");
  const std::string text = ebs_record(esm_IO_ASCII, explicitBank);
  EXPECT_EQ(text.rfind("egc_GaborParam egc_GaborParam version = 1.00\nk arr =         ", 0), 0u)
      << text;
  // An explicit text record takes its sorted flag from the lengths.
  explicitBank.set(0, ets_Float2DVec(2.0f, 0.0f), 2.0f, 1.5f);
  egc_GaborParam back;
  ebs_readRecord(esm_IO_ASCII, ebs_record(esm_IO_ASCII, explicitBank), back);
  EXPECT_TRUE(back.sortedE);
  EXPECT_FALSE(explicitBank.sortedE);
  // With lengths 2, 1 and 1 the reader marks the bank sorted, while set() left the original
  // unsorted. The flag is part of explicit equality, so the two differ although their entries
  // match.
  EXPECT_FALSE(back == explicitBank);
}

TEST_F(EgcGaborParam, DamagedRecordsAreRefused) {
  const std::string header = binaryClassId(0x16001) + le32(100);
  // After the header each case supplies the two flags, the level and direction counts, and 16
  // bytes for the four floats, in the order read() takes them. The count 0xFFFFFFFF arrives as -1
  // in a signed 32-bit integer.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"huge bank",
       header + std::string("\1\1", 2) + le32(100000) + le32(100000) + std::string(16, '\0')},
      // No entries, but a billion levels to walk.
      {"levels without directions",
       header + std::string("\1\1", 2) + le32(1000000000) + le32(0) + std::string(16, '\0')},
      {"negative levels",
       header + std::string("\1\1", 2) + le32(0xFFFFFFFFu) + le32(8) + std::string(16, '\0')},
  };
  for (const Case& c : cases) {
    egc_GaborParam param;
    EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_BINARY, c.bytes, param); }), "") << c.name;
  }
  // Arrays of different sizes do not pair.
  const std::string text =
      "egc_GaborParam egc_GaborParam version = 1.00\nk arr = ets_Float2DVecArr size = 1 ( ( 1, 0 "
      ") )\nsigma arr = ebs_FloatArr size = 2 ( 1, 2 )\nprecision arr = ebs_FloatArr size = 1 ( "
      "1 )\n";
  egc_GaborParam param;
  EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, text, param); }).find("do not pair"),
            std::string::npos);
  // The first array was already read when the mismatch was found, yet the bank, new before the
  // call, must still hold no entries.
  EXPECT_EQ(param.size(), 0);
}

TEST_F(EgcGaborParam, EqualityAndSameKernels) {
  const egc_GaborParam param = standardBank();
  egc_GaborParam other = param;
  EXPECT_TRUE(other == param);
  // Changing the scalar alone is enough, because parametric banks are compared by their scalars
  // and not by their arrays.
  other.precisionE = 3.0f;
  EXPECT_FALSE(other == param);
  EXPECT_TRUE(other.sameKernels(param));
  other.sigmaE = 1.0f;
  EXPECT_FALSE(other.sameKernels(param));
  // Within the relative 0.0001.
  other = param;
  // Half the allowed relative difference passes here; the 1.0002 below is twice the allowance and
  // fails.
  other.maximumE *= 1.00005f;
  EXPECT_TRUE(other == param);
  other.maximumE = param.maximumE * 1.0002f;
  EXPECT_FALSE(other == param);
  // An explicit copy of the same kernels is another form.
  egc_GaborParam copied;
  copied.size(param.size());
  for (int32 i = 0; i < param.size(); ++i) {
    copied.set(i, param.kArrE[i], param.sigmaArrE[i], param.precisionArrE[i]);
  }
  EXPECT_FALSE(copied == param);
  EXPECT_FALSE(param == ebs_FloatArr());
  EXPECT_TRUE(egc_approxEqual(0.0f, 0.0f));
  // The bound scales with the larger value: 1e-30 allows a difference of 1e-34, far less than the
  // 1e-30 found.
  EXPECT_FALSE(egc_approxEqual(0.0f, 1e-30f));
  // The cast selects the assignment from a general object, which has to check the class at run
  // time.
  EXPECT_NE(ebs_errorText([&] { static_cast<ebs_Object&>(other) = ebs_FloatArr(); })
                .find("ebs_Object& egc_GaborParam::operator=( const ebs_Object& objectA ) : "
                      "cannot convert class 'ebs_FloatArr&' into 'egc_GaborParam&'"),
            std::string::npos);
}

}  // namespace
