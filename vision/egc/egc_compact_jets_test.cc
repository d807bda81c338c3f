/*
 * Checks the integer jet arrays against word lists worked out by hand, from packing and unpacking
 * through export, import and stream records to the refusal of bad input. A small hand-made array
 * is the common source: its export must equal one golden list, its packed form at 6 + 6 bits the
 * other. The damage tests copy those lists, change one word or shorten the claimed size, and
 * compare the whole error text. A change to the layout, the rounding or a message therefore has to
 * be carried into the golden lists and the expected texts together.
 */
#include "vision/egc/egc_compact_jets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/egc/egc_library.h"

namespace {

constexpr double pi = 3.14159265358979323846;

class EgcCompactJets : public testing::Test {
 protected:
  // Runs once before the first test of the suite; apart from what it sets up and the constant
  // golden lists, the tests share no state.
  static void SetUpTestSuite() { egc_init(); }
};

// One jet of one level and two directions, set by hand.
egc_APhCompactCueArr handArray() {
  // The sizes are set by hand and must agree: block size 2 = 1 level x 2 directions, and 4 data
  // values = 2 x 1 cue x block size 2.
  egc_APhCompactCueArr arr;
  arr.blockSizeE = 2;
  arr.cuesE = 1;
  arr.levelsE = 1;
  arr.directionsE = 2;
  arr.maximumE = 1.5f;
  arr.factorE = 0.5f;
  arr.sigmaE = 2.0f;
  arr.precisionE = 3.0f;
  arr.dataE.size(4);
  arr.dataE[0] = 1000;
  arr.dataE[1] = 0x1234;
  arr.dataE[2] = 2000;
  // The highest phase, stored as -1 in an int16. It rounds up past the last code when packed to
  // fewer bits, so it exercises the wrap to 0.
  arr.dataE[3] = static_cast<int16>(0xFFFF);
  return arr;
}

// Float bits of 1.5, 0.5, 2 and 3 (IEEE 754 single).
const std::vector<uint32> compactGolden = {14,         0x16020, 100,        2,          1,
                                           1,          2,       0x3FC00000, 0x3F000000, 0x40000000,
                                           0x40400000, 4,       0x123403E8, 0xFFFF07D0};

// The hand array at 6 + 6 bits: magnitudes ((1000 >> 7) + 1) >> 1 = 4 and
// ((2000 >> 7) + 1) >> 1 = 8, phases ((0x1234 >> 9) + 1) >> 1 = 5 and
// ((0xFFFF >> 9) + 1) >> 1 = 64, which wraps to 0; codes 5 << 6 | 4 = 0x144
// at bit 0 and 8 at bit 12.
const std::vector<uint32> reducedGolden = {12,         0x16022,    100,        0x00060006,
                                           0x00020001, 0x3FC00000, 0x3F000000, 0x40000000,
                                           0x40400000, 1,          1,          0x00008144};

// Sizes the buffer by exportSize and expects exportArr to return the same number, so a golden
// comparison also checks that the two agree.
std::vector<uint32> exported(const evc_Cue& cueA) {
  std::vector<uint32> words(cueA.exportSize());
  EXPECT_EQ(cueA.exportArr(words.data(), static_cast<int32>(words.size())),
            static_cast<int32>(words.size()));
  return words;
}

// The error text without the class name in front.
std::string errorText(const std::function<void()>& actionA) {
  // A text without the prefix comes back whole, so an unexpected kind of error still shows up in
  // full when the comparison fails.
  const std::string text = ebs_errorText(actionA);
  const std::string prefix = "ert_Error ";
  return text.compare(0, prefix.size(), prefix) == 0 ? text.substr(prefix.size()) : text;
}

// Copies into a vector because EXPECT_EQ can compare and print vectors element by element.
std::vector<int16> values(const ebs_ShortArr& arrA) {
  return std::vector<int16>(arrA.arrPtrE, arrA.arrPtrE + arrA.size());
}

// Maximum pi/2, factor 1/sqrt(2) and sigma 2 pi; the normalisation test checks these values after
// the array has taken them over.
egc_GaborParam bank(int32 levelsA, int32 directionsA) {
  egc_GaborParam param;
  param.init(levelsA, directionsA, pi / 2, 1 / std::sqrt(2.0), 2 * pi, 2.0);
  return param;
}

TEST_F(EgcCompactJets, CompactExportIsTheGoldenLayoutAndImportsBack) {
  const egc_APhCompactCueArr arr = handArray();
  // 12 header words plus 4 int16 values at two per word make 14.
  EXPECT_EQ(arr.exportSize(), 14);
  EXPECT_EQ(exported(arr), compactGolden);

  egc_APhCompactCueArr back;
  EXPECT_EQ(back.importArr(compactGolden.data(), 14), 14);
  EXPECT_EQ(back.blockSizeE, 2);
  EXPECT_EQ(back.cuesE, 1);
  EXPECT_EQ(back.levelsE, 1);
  EXPECT_EQ(back.directionsE, 2);
  EXPECT_EQ(back.maximumE, 1.5f);
  EXPECT_EQ(back.factorE, 0.5f);
  EXPECT_EQ(back.sigmaE, 2.0f);
  EXPECT_EQ(back.precisionE, 3.0f);
  EXPECT_EQ(values(back.dataE), values(arr.dataE));

  // One word less than the 14 needed, to reach the size check of exportArr.
  std::vector<uint32> small(13);
  EXPECT_EQ(errorText([&] { arr.exportArr(small.data(), 13); }),
            "int32 egc_APhCompactCueArr::exportArr( uint32* arrA, int32 arrSizeA ) const:\nbuffer "
            "too small");
}

TEST_F(EgcCompactJets, ReducedExportIsALittleEndianBitStream) {
  egc_APhReducedCueArr reduced;
  // The widths have to be set before the assignment, because packing uses those the target holds
  // at that moment.
  reduced.absBitsE = 6;
  reduced.phsBitsE = 6;
  reduced = handArray();
  EXPECT_EQ(exported(reduced), reducedGolden);
  ebs_ShortArr unpacked;
  reduced.extractCues(unpacked);
  // Unpacking shifts the codes back to full scale, 14 - 6 = 8 bits for magnitudes and 16 - 6 = 10
  // for phases. So 1000 returns as 4 << 8 = 1024, 0x1234 = 4660 as 5 << 10 = 5120, 2000 as 2048,
  // and 0xFFFF as 0.
  EXPECT_EQ(values(unpacked), (std::vector<int16>{4 << 8, 5 << 10, 8 << 8, 0}));

  // The reduced export imports into a compact array as the unpacked values.
  egc_APhCompactCueArr compact;
  EXPECT_EQ(compact.importArr(reducedGolden.data(), 12), 12);
  EXPECT_EQ(compact.blockSizeE, 2);
  EXPECT_EQ(compact.cuesE, 1);
  EXPECT_EQ(compact.maximumE, 1.5f);
  EXPECT_EQ(compact.precisionE, 3.0f);
  EXPECT_EQ(values(compact.dataE), values(unpacked));
  egc_APhReducedCueArr back;
  EXPECT_EQ(back.importArr(reducedGolden.data(), 12), 12);
  // Exporting the imported array again must give the same words, which shows that the bit widths
  // in word 3 are restored along with the data.
  EXPECT_EQ(exported(back), reducedGolden);

  // Codes straddle words: 7 codes of 9 + 9 bits take 4 words, the second
  // code spills from word 0 into word 1.
  egc_APhCompactCueArr seven;
  // 7 codes x 18 bits are 126 bits, so 4 words with two padding bits at the end.
  seven.levelsE = 7;
  seven.directionsE = 1;
  seven.blockSizeE = 7;
  seven.cuesE = 1;
  seven.dataE.size(14);
  for (int32 i = 0; i < 7; ++i) {
    // Packing to 9 bits drops the low 14 - 9 = 5 magnitude bits and 16 - 9 = 7 phase bits. Those
    // bits are zero here, so the values must survive the round trip unchanged.
    seven.dataE[2 * i] = static_cast<int16>(i << 5);                 // exact at 9 bits
    seven.dataE[2 * i + 1] = static_cast<int16>((50 * i + 3) << 7);  // exact at 9 bits
  }
  egc_APhReducedCueArr nine;
  nine.absBitsE = 9;
  nine.phsBitsE = 9;
  nine = seven;
  ASSERT_EQ(nine.dataE.size(), 4);
  // The first code has magnitude 0 and phase 3 and fills bits 0 to 17 of word 0.
  EXPECT_EQ(static_cast<uint32>(nine.dataE[0]) & 0x3FFFF, (3u << 9) | 0u);
  // The second code, magnitude 1 and phase 53, starts at bit 18: its low 14 bits end word 0 and
  // the other 4 begin word 1. The cast to uint32 makes the right shift bring in zeros instead of
  // copies of the sign bit.
  EXPECT_EQ(static_cast<uint32>(nine.dataE[0]) >> 18, ((53u << 9) | 1u) & 0x3FFF);
  EXPECT_EQ(static_cast<uint32>(nine.dataE[1]) & 0xF, ((53u << 9) | 1u) >> 14);
  nine.extractCues(unpacked);
  EXPECT_EQ(values(unpacked), values(seven.dataE));
}

// The source pairs sit on the edges of the rounding: full scale and one below it, the smallest
// magnitude, and phases at, just above and just below the points where a code changes.
TEST_F(EgcCompactJets, PackingRoundsSaturatesMagnitudesAndWrapsPhases) {
  egc_APhCompactCueArr arr;
  arr.levelsE = 1;
  arr.directionsE = 5;
  arr.blockSizeE = 5;
  arr.cuesE = 1;
  arr.dataE.size(10);
  const std::vector<int16> source = {16384, 0x0000, 16383, static_cast<int16>(0xFFFF),
                                     1,     0x0080, 9000,  static_cast<int16>(0xFF80),
                                     0,     0x7FFF};
  for (int32 i = 0; i < 10; ++i) arr.dataE[i] = source[i];

  struct Case {
    uint16 absBits, phsBits;
    std::vector<int16> unpacked;
  };
  // At 6 magnitude bits 16383 gives ((16383 >> 7) + 1) >> 1 = 64, which is held at 63 and unpacks
  // to 63 << 8 = 16128; 9000 gives 35 and 8960. At 8 phase bits 0x0080 gives ((0x80 >> 7) + 1) >>
  // 1 = 1, so 0x0100, and 0x7FFF gives 128, so 0x8000. Magnitudes must not wrap, since a
  // full-scale value would turn into 0; phases may, since a full turn equals 0.
  const Case cases[] = {
      // 1.0 saturates at 16383 instead of wrapping to 0; all else is kept.
      {14,
       16,
       {16383, 0, 16383, static_cast<int16>(0xFFFF), 1, 0x80, 9000, static_cast<int16>(0xFF80), 0,
        0x7FFF}},
      // 8-bit phases: 0xFFFF and 0xFF80 round up past the last value to 0.
      {6, 8, {16128, 0, 16128, 0, 0, 0x0100, 8960, 0, 0, static_cast<int16>(0x8000)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.absBits << "+" << c.phsBits);
    egc_APhReducedCueArr reduced;
    reduced.absBitsE = c.absBits;
    reduced.phsBitsE = c.phsBits;
    reduced = arr;
    ebs_ShortArr unpacked;
    reduced.extractCues(unpacked);
    EXPECT_EQ(values(unpacked), c.unpacked);
  }

  const char* prefix =
      "egc_APhReducedCueArr& egc_APhReducedCueArr::operator=( const egc_APhCompactCueArr& "
      "aphCompactCueArrA ):\n";
  struct Bad {
    uint16 absBits, phsBits;
    std::string text;
  };
  // The other width in a row is legal, so the message has to name the one that is out of range.
  const Bad bad[] = {{0, 16, "absBitsE = '0' is out of allowed range [1,14]"},
                     {15, 16, "absBitsE = '15' is out of allowed range [1,14]"},
                     {14, 17, "phsBitsE = '17' is out of allowed range [1,16]"},
                     {14, 0, "phsBitsE = '0' is out of allowed range [1,16]"}};
  for (const Bad& b : bad) {
    egc_APhReducedCueArr reduced;
    reduced.absBitsE = b.absBits;
    reduced.phsBitsE = b.phsBits;
    EXPECT_EQ(errorText([&] { reduced = arr; }), prefix + b.text);
  }

  // One value less than the 10 needed: 2 x 1 cue x 1 level x 5 directions.
  int16 room[9];
  egc_APhReducedCueArr reduced;
  reduced = arr;
  EXPECT_EQ(
      errorText([&] { reduced.extractCues(room, 9); }),
      "void egc_APhReducedCueArr::extractCues( int16* arrA, int32 arrSizrA ) const:\narrSizeA "
      "9 is too small (10 required)\n");
}

// Both importers are run on exports with a single defect. The checks come in a fixed order, so
// each row is built to fail at the check whose text it expects.
TEST_F(EgcCompactJets, DamagedExportsAreRefused) {
  const std::string compactSig =
      "int32 egc_APhCompactCueArr::importArr( const uint32* arrA, int32 arrSizeA ):\n";
  const std::string reducedSig =
      "int32 egc_APhReducedCueArr::importArr( const uint32* arrA, int32 arrSizeA ):\n";
  struct Case {
    const char* what;
    bool reducedExport;  // which golden export is damaged
    int32 word;          // -1: unchanged
    uint32 value;
    int32 sizeCut;                         // words taken off the buffer
    std::string compactText, reducedText;  // "" when that importer is not tried
  };
  const std::string tooSmall = "Buffer too small\n";
  const std::string corrupt = "Data corrupt\n";
  const std::string version = "Version mismatch\n";
  // Some rows aim at arithmetic: 0x40000000 cues x 2 coefficients x 2 values is 2^32, which would
  // be 0 in 32 bits and seem to fit. Others aim at words that contradict each other: 2 packed cues
  // need 2 x 2 x 12 = 48 bits, so two words, while word 10 says one; and a word count of 2 behind
  // the 11 header words passes the total of 12.
  const Case cases[] = {
      {"one word short", false, -1, 0, 1, tooSmall, ""},
      {"reduced one word short", true, -1, 0, 1, tooSmall, tooSmall},
      {"newer version", false, 2, 101, 0, version, ""},
      {"newer reduced version", true, 2, 101, 0, version, version},
      {"block size not levels x directions", false, 3, 3, 0, corrupt, ""},
      {"more cues than data", false, 4, 2, 0, corrupt, ""},
      {"huge cue count", false, 4, 0x40000000, 0, corrupt, ""},
      {"negative levels", false, 5, 0xFFFFFFFF, 0, corrupt, ""},
      {"data count off the jets", false, 11, 6, 0, corrupt, ""},
      {"total below the data", false, 0, 13, 0, corrupt, ""},
      {"total below the header", false, 0, 3, 0, corrupt, ""},
      {"abs bits 0", true, 3, 0x00060000, 0, corrupt, corrupt},
      {"abs bits 15", true, 3, 0x0006000F, 0, corrupt, corrupt},
      {"phs bits 17", true, 3, 0x00110006, 0, corrupt, corrupt},
      {"more cues than packed words", true, 9, 2, 0, corrupt, corrupt},
      {"huge cue count packed", true, 9, 0x7FFFFFFF, 0, corrupt, corrupt},
      {"word count past the total", true, 10, 2, 0, corrupt, corrupt},
      {"huge levels and directions", true, 4, 0xFFFFFFFF, 0, corrupt, corrupt},
      {"jet array", false, 1, 0x16009, 0,
       "Object id mismatch (detected id is of object egc_APhHomCueArr)\n", ""},
      {"unknown class", true, 1, 0x7777777, 0,
       "Object id mismatch (detected id is of object unknown)\n",
       "Object id mismatch (detected id is of object unknown)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint32> words = c.reducedExport ? reducedGolden : compactGolden;
    if (c.word >= 0) words[c.word] = c.value;
    // The vector keeps all its words and just the size passed on shrinks, so the importer has to
    // compare the total in word 0 with that size.
    const int32 size = static_cast<int32>(words.size()) - c.sizeCut;
    egc_APhCompactCueArr compact = handArray();
    EXPECT_EQ(errorText([&] { compact.importArr(words.data(), size); }),
              compactSig + c.compactText);
    // Rows built on the compact export leave this text empty; the reduced importer's answer to a
    // compact export is checked once at the end of the test.
    if (!c.reducedText.empty()) {
      egc_APhReducedCueArr reduced;
      EXPECT_EQ(errorText([&] { reduced.importArr(words.data(), size); }),
                reducedSig + c.reducedText);
    }
  }
  // Billions of jets without coefficients pass every size product but would
  // only make the comparisons count.
  std::vector<uint32> empty = compactGolden;
  // With 0 levels the block size and the data count are 0 for any number of cues, so the products
  // agree even at 0x630B0000 cues, which is still positive as an int32.
  empty[3] = 0;
  empty[4] = 0x630B0000;
  empty[5] = 0;
  empty[11] = 0;
  egc_APhCompactCueArr compact;
  EXPECT_EQ(errorText([&] { compact.importArr(empty.data(), 14); }), compactSig + corrupt);
  std::vector<uint32> emptyReduced = reducedGolden;
  // Levels are in the low half and directions in the high half, so this is 0 levels and 2
  // directions: the same case in the packed layout.
  emptyReduced[4] = 0x00020000;
  emptyReduced[9] = 0x630B0000;
  emptyReduced[10] = 0;
  EXPECT_EQ(errorText([&] { compact.importArr(emptyReduced.data(), 12); }), compactSig + corrupt);

  // A compact export is no reduced one.
  egc_APhReducedCueArr reduced;
  // The two importers differ here: the compact one accepts both layouts, the reduced one refuses
  // the compact class number.
  EXPECT_EQ(errorText([&] { reduced.importArr(compactGolden.data(), 14); }),
            reducedSig + "Object id mismatch (detected id is of object egc_APhCompactCueArr)\n");
}

TEST_F(EgcCompactJets, JetsAreNormalisedAndQuantised) {
  const egc_GaborParam param = bank(2, 4);
  egc_APhHomCueArr jets;
  jets.init(2, param);
  // Two jets of 8 coefficients with magnitudes 0.5 to 15.5. The phases reach 4001 x 15 = 60015,
  // past 32767, so some of them are negative once stored as int16.
  for (int32 k = 0; k < 16; ++k) {
    jets.dataE[k] = ebs_AbsPhase(0.5f + k, ebs_Phase(static_cast<uint16>(4001 * k)));
  }
  egc_APhCompactCueArr arr;
  // The cast selects the overload for ebs_Object, which has to find the jet array's class at run
  // time; without it the overload for egc_APhHomCueArr would be called directly.
  arr = static_cast<const ebs_Object&>(jets);
  EXPECT_EQ(arr.cuesE, 2);
  EXPECT_EQ(arr.blockSizeE, 8);
  EXPECT_EQ(arr.levelsE, 2);
  EXPECT_EQ(arr.directionsE, 4);
  EXPECT_FLOAT_EQ(arr.maximumE, static_cast<float>(pi / 2));
  ASSERT_EQ(arr.dataE.size(), 32);
  for (int32 j = 0; j < 2; ++j) {
    // The expected norm is computed separately for each jet, as the array normalises jet by jet.
    // For the first jet the squares sum to 170, so 0.5 becomes 0.5 / 13.038 x 16384, about 628.3.
    double norm = 0;
    for (int32 i = 0; i < 8; ++i) norm += std::pow(0.5 + 8 * j + i, 2);
    norm = std::sqrt(norm);
    for (int32 i = 0; i < 8; ++i) {
      const int32 k = 8 * j + i;
      // Rounding to an integer may cost half a unit; the extra 0.01 leaves room for float
      // arithmetic.
      EXPECT_NEAR(arr.dataE[2 * k], (0.5 + k) / norm * 16384, 0.51) << k;
      // Phases are taken over bit for bit; the casts to uint16 undo the sign that int16 storage
      // gives the upper half.
      EXPECT_EQ(static_cast<uint16>(arr.dataE[2 * k + 1]), static_cast<uint16>(4001 * k));
    }
  }

  // The same parameters given as kernel arrays are read back from the wave
  // vectors.
  egc_GaborParam explicitBank;
  explicitBank.size(8);
  for (int32 i = 0; i < 8; ++i) explicitBank.set(i, param.kArrE[i], 2 * pi, 2.0f);
  // With both counts at 0 the set no longer states its layout, so the 2 levels and 4 directions
  // expected below have to come out of the wave vectors.
  explicitBank.levelsE = 0;
  explicitBank.directionsE = 0;
  egc_APhCompactCueArr fromArrays;
  fromArrays.init(1, explicitBank);
  EXPECT_EQ(fromArrays.levelsE, 2);
  EXPECT_EQ(fromArrays.directionsE, 4);
  EXPECT_FLOAT_EQ(fromArrays.maximumE, arr.maximumE);
  EXPECT_FLOAT_EQ(fromArrays.factorE, arr.factorE);
  EXPECT_FLOAT_EQ(fromArrays.sigmaE, static_cast<float>(2 * pi));

  const std::string prefix =
      "void egc_APhCompactCueArr::cue( int32 indexA, const evc_Cue& cueA ) const:\n";
  egc_APhCue other;
  // One level of 4 directions against the array's 2 levels of 4: the right class with the wrong
  // kernels.
  other.gaborParamE = bank(1, 4);
  other.size(4);
  EXPECT_EQ(errorText([&] { arr.cue(0, jets); }),
            prefix + "cueA (egc_APhHomCueArr) must be egc_APhCue");
  EXPECT_EQ(errorText([&] { arr.cue(0, other); }),
            prefix + "cueA (egc_APhCue) has incorrect gabor parameter");
  // The jet itself is valid, so the index one past the last jet is what gets refused.
  EXPECT_EQ(errorText([&] { arr.cue(2, jets.cue(0)); }),
            prefix + "indexA (2) is out of range [ 0, 1 ]");
  EXPECT_EQ(errorText([&] { arr.cue(0); }),
            "const evc_Cue& egc_APhCompactCueArr::cue( int32 indexA ) const:\nFunction is not "
            "implemented");
  // An unsuitable class is refused in each array's own words, although each
  // also takes the other form.
  egc_GaborParam notAJetArray;
  EXPECT_EQ(ebs_errorText([&] { arr = static_cast<const ebs_Object&>(notAJetArray); }),
            "ert_Error ebs_Object& egc_APhCompactCueArr::operator=( const ebs_Object& objectA ) "
            ": cannot convert class 'egc_GaborParam&' into 'egc_APhCompactCueArr&'");
  egc_APhReducedCueArr reduced;
  EXPECT_EQ(ebs_errorText([&] { reduced = static_cast<const ebs_Object&>(notAJetArray); }),
            "ert_Error ebs_Object& egc_APhReducedCueArr::operator=( const ebs_Object& objectA ) "
            ": cannot convert class 'egc_GaborParam&' into 'egc_APhReducedCueArr&'");
}

TEST_F(EgcCompactJets, RecordsRoundTripAndRefuseInconsistentSizes) {
  const egc_APhCompactCueArr arr = handArray();
  const std::string text = ebs_record(esm_IO_ASCII, arr);
  // The text is compared up to the data; the values themselves are covered by the round trip
  // below.
  EXPECT_EQ(text.substr(0, text.find("data =")),
            "egc_APhCompactCueArr egc_APhCompactCueArr version = 1.00\n"
            "block size = 2\ncues =       1\nlevels =     1\ndirections = 2\n"
            "maximum =    1.5\nfactor =     0.5\nsigma =      2\nprecision =  3\n");
  egc_APhReducedCueArr reduced;
  reduced.absBitsE = 6;
  reduced.phsBitsE = 6;
  reduced = arr;
  const std::string reducedText = ebs_record(esm_IO_ASCII, reduced);
  // The reduced record has its own field order, with the cue count between sigma and precision.
  EXPECT_EQ(reducedText.substr(0, reducedText.find("data =")),
            "egc_APhReducedCueArr egc_APhReducedCueArr version = 1.00\n"
            "abs bits =   6\nphs bits =   6\nlevels =     1\ndirections = 2\n"
            "maximum =    1.5\nfactor =     0.5\nsigma =      2\ncues =       1\n"
            "precision =  3\n");
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    egc_APhCompactCueArr back;
    const std::string bytes = ebs_record(type, arr);
    // Text records end with the line break after the data.
    const int64 end = type == esm_IO_ASCII ? 1 : 0;
    // The reader has to stop exactly at the end of the record, so that another object could follow
    // it in the same stream.
    EXPECT_EQ(ebs_readRecord(type, bytes, back) + end, static_cast<int64>(bytes.size()));
    EXPECT_EQ(exported(back), compactGolden);
    egc_APhReducedCueArr reducedBack;
    const std::string reducedBytes = ebs_record(type, reduced);
    EXPECT_EQ(ebs_readRecord(type, reducedBytes, reducedBack) + end,
              static_cast<int64>(reducedBytes.size()));
    EXPECT_EQ(exported(reducedBack), reducedGolden);
  }

  std::string twoCues = text;
  // The replaced text is 14 characters long. Two cues of block size 2 would need 8 values, but the
  // record still holds 4.
  twoCues.replace(twoCues.find("cues =       1"), 14, "cues =       2");
  egc_APhCompactCueArr back;
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, twoCues, back);
            }).find("do not match block size 2 and 4 data values"),
            std::string::npos);
  std::string wideBits = reducedText;
  // 15 is above the limit of 14 magnitude bits, and two codes of 15 + 6 bits would take 42 bits,
  // two words where the record holds one.
  wideBits.replace(wideBits.find("abs bits =   6"), 14, "abs bits =   15");
  egc_APhReducedCueArr reducedBack;
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, wideBits, reducedBack);
            }).find("do not match 1 data words"),
            std::string::npos);
}

// Creating an object from a registered class number must give an object that reports the same
// number, which is how stored templates name their class in word 1.
TEST_F(EgcCompactJets, FactoryMakesBothArrays) {
  for (uint32 number : {0x16020u, 0x16022u}) {
    ebs_ObjectPtr object;
    object.create(ebs_classId(number));
    EXPECT_EQ(object->classId().number, number);
  }
}

}  // namespace
