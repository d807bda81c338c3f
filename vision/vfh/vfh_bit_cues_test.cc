// Bit cues and packed bit-vector templates: sign bits, bit similarity
// against the compiler's population count, packing a SIV cue, the exported
// template read back by an independent decoder, the relator on exported
// arrays (truncated ones refused before they are read), and the records.
#include "vision/vfh/vfh_bit_cues.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/ets/ets_vec.h"
#include "vision/vfh/vfh_fast_fermi.h"
#include "vision/vfr/vfr_siv_cue.h"
#include "vision/vision_libraries.h"

namespace {

using Words = std::vector<uint32>;

// Goes through ets_FloatVec, which also serves as a float array source for the bit cue's object
// assignment.
ets_FloatVec floatVec(const std::vector<float>& valuesA) {
  ets_FloatVec vec;
  vec.size(static_cast<int32>(valuesA.size()));
  for (size_t i = 0; i < valuesA.size(); ++i) vec[static_cast<int32>(i)] = valuesA[i];
  return vec;
}

// Sets the fields directly with no check, so tests can also build cues whose bit count and words
// disagree.
vfh_BitCue bitCue(int32 bitsA, const Words& wordsA) {
  vfh_BitCue cue;
  cue.sizeE = bitsA;
  cue.bitArrE.size(static_cast<int32>(wordsA.size()));
  for (size_t i = 0; i < wordsA.size(); ++i) cue.bitArrE[int32(i)] = int32(wordsA[i]);
  return cue;
}

// A SIV cue of 40-bit node cues with the given words and weights.
vfr_SivCue sivCue(const std::vector<Words>& nodesA, const std::vector<float>& weightsA) {
  // The centre and factor keep their defaults; the expected values in the tests below count on 0.5
  // and 4.
  vfr_SivCue cue;
  for (const Words& words : nodesA) cue.vecArrE.push() = bitCue(40, words);
  cue.wgtArrE = floatVec(weightsA);
  return cue;
}

// Three nodes of 40 bits, weights summing to 1, centre 0.5 and factor 4.
vfh_BitVecArrCue sampleTemplate() {
  // Node 0 has every third bit set, node 1 its lower 36 bits, node 2 just its first and last bit.
  // Bits past the 40th are 0 in all three.
  vfh_BitVecArrCue cue(
      sivCue({{0x49249249u, 0x92u}, {0xFFFFFFFFu, 0x0Fu}, {0x1u, 0x80u}}, {0.5f, 0.25f, 0.25f}));
  return cue;
}

// Sizes the array by exportSize, so a successful export fills it exactly.
Words exported(const vfh_BitVecArrCue& cueA) {
  Words words(cueA.exportSize());
  cueA.exportArr(words.data(), static_cast<int32>(words.size()));
  return words;
}

// Builds the form in which an ert_Error raised directly in a method is reported: its name, the
// signature, then the text on a new line.
std::string errorAfter(const char* signatureA, const char* textA) {
  return std::string("ert_Error ") + signatureA + ":\n" + textA;
}

// The signatures are spelled out again here, so an accidental change to a message in the code
// makes a test fail.
constexpr const char* relatorSim =
    "float vfh_BitVecArrCueRelator::sim( const uint32* arr1A, int32 size1A, const uint32* arr2A, "
    "int32 size2A ) const";
constexpr const char* arrCueSim = "float vfh_BitVecArrCue::sim( const evc_Cue& cueA ) const";
constexpr const char* arrCueAssign =
    "ebs_Object& vfh_BitVecArrCue::operator=( const ebs_Object& objectA )";
constexpr const char* exportSig =
    "int32 vfh_BitVecArrCue::exportArr( uint32* arrA, int32 arrSizeA ) const";

// A fresh relator will do for each call because it has no state.
float relatorSimOf(const Words& aA, const Words& bA) {
  return vfh_BitVecArrCueRelator().sim(aA.data(), int32(aA.size()), bA.data(), int32(bA.size()));
}

class VfhBitCueTest : public testing::Test {
 protected:
  // Runs once for the whole suite, before the first test.
  static void SetUpTestSuite() { vision_initAllLibraries(); }
};

TEST_F(VfhBitCueTest, SignBitsOfAFloatVector) {
  // Element i is 1, 0, -1 in turn: only multiples of 3 set their bit; the
  // 24 bits after the 40th stay 0.
  std::vector<float> values(40);
  // The exact zeros matter: they show that the comparison is strictly above 0.
  for (int i = 0; i < 40; ++i) values[i] = i % 3 == 0 ? 1.0f : (i % 3 == 1 ? 0.0f : -1.0f);
  const vfh_BitCue cue(floatVec(values));
  EXPECT_EQ(cue.sizeE, 40);
  ASSERT_EQ(cue.bitArrE.size(), 2);
  // Word 0 holds elements 0, 3, ..., 30. Word 1 holds elements 33, 36 and 39 as bits 1, 4 and 7,
  // which is 0x92.
  EXPECT_EQ(uint32(cue.bitArrE[0]), 0x49249249u);
  EXPECT_EQ(uint32(cue.bitArrE[1]), 0x92u);

  vfh_BitCue copy;
  // The cast sends the copy through the object assignment rather than the plain copy assignment.
  copy = static_cast<const ebs_Object&>(cue);
  EXPECT_EQ(copy.sim(cue), 1.0f);
  // An integer array is not a float array, so it is refused; the size check after it shows that
  // the earlier content survives.
  EXPECT_EQ(ebs_errorText([&] { copy = ebs_IntArr(); }),
            "ert_Error ebs_Object& vfh_BitCue::operator=( const ebs_Object& objectA ) : cannot "
            "convert class 'ebs_IntArr&' into 'vfh_BitCue&'");
  EXPECT_EQ(copy.sizeE, 40);
  copy.free();
  EXPECT_EQ(copy.sizeE, 0);
  EXPECT_EQ(copy.bitArrE.size(), 0);
}

TEST_F(VfhBitCueTest, BitSimilarityCountsWholeWords) {
  uint32 state = 12345;
  // A fixed seed and wrapping unsigned arithmetic give the same words in every run.
  auto next = [&state] { return state = state * 1103515245u + 12345u; };
  // The counts lie on and around word boundaries, where an error in rounding up to words would
  // show.
  for (int32 bits : {1, 31, 32, 33, 64, 100, 1000}) {
    SCOPED_TRACE(bits);
    const int32 words = (bits + 31) / 32;
    Words a(words), b(words);
    for (int32 w = 0; w < words; ++w) {
      a[w] = next();
      b[w] = next();
    }
    int differing = 0;
    // The random words also differ past the given bit count, so for small counts such as 1 the
    // expected similarity can be far below 0.
    for (int32 w = 0; w < words; ++w) differing += __builtin_popcount(a[w] ^ b[w]);
    EXPECT_FLOAT_EQ(vfh_bitSim(a.data(), b.data(), bits), float(bits - differing) / float(bits));
    EXPECT_EQ(vfh_bitSim(a.data(), a.data(), bits), 1.0f);
  }
  const uint32 word = 0;
  // The pointers are valid but nothing is compared; no bits means 0, not 1.
  EXPECT_EQ(vfh_bitSim(&word, &word, 0), 0.0f);

  // 40 against 36 bits: bits 36..39 of the longer cue are differences.
  const vfh_BitCue longer = bitCue(40, {0x12345678u, 0xF5u});
  const vfh_BitCue shorter = bitCue(36, {0x12345678u, 0x05u});
  // 0xF5 and 0x05 differ in 4 bits, so (36 - 4) / 36 in either direction.
  EXPECT_FLOAT_EQ(longer.sim(shorter), 32.0f / 36.0f);
  EXPECT_FLOAT_EQ(shorter.sim(longer), 32.0f / 36.0f);
  EXPECT_EQ(ebs_errorText([&] { longer.sim(evc_FloatCue()); }),
            "ert_Error float vfh_BitCue::sim( const evc_Cue& cueA ) const:\ncueA (evc_FloatCue) "
            "must be vfh_BitCue");
}

TEST_F(VfhBitCueTest, PacksTheBitCuesOfASivCue) {
  vfr_SivCue siv = sivCue({{1, 2}, {3, 4}}, {0.75f, 0.25f});
  siv.fermiCenterE = 0.25f;
  siv.fermiFactorE = 8.0f;
  // The packed cue has no field for the id or the thresholds; they are set to show that their
  // presence doesn't disturb packing.
  siv.idE = 9;
  siv.thrArrE = floatVec({1, 2});
  vfh_BitVecArrCue cue;
  cue = static_cast<const ebs_Object&>(siv);
  EXPECT_EQ(cue.sizeE, 2);
  EXPECT_EQ(cue.subSizeE, 40);
  EXPECT_EQ(cue.blockSizeE, 2);
  EXPECT_EQ(cue.fermiCenterE, 0.25f);
  EXPECT_EQ(cue.fermiFactorE, 8.0f);
  ASSERT_EQ(cue.wgtArrE.size(), 2);
  EXPECT_EQ(cue.wgtArrE[0], 0.75f);
  ASSERT_EQ(cue.dataE.size(), 4);
  // The words 1 to 4 come out in node order, node 0 first.
  for (int32 i = 0; i < 4; ++i) EXPECT_EQ(cue.dataE[i], i + 1);

  vfr_SivCue foreign = sivCue({{1, 2}}, {1});
  foreign.vecArrE.push() = floatVec({1});
  // The weights are extended to two so that the count check passes and the type check is the one
  // that refuses.
  foreign.wgtArrE = floatVec({1, 1});
  vfr_SivCue unevenBits = sivCue({{1, 2}, {3, 4}}, {0.5f, 0.5f});
  unevenBits.vecArrE.elementObject(1) = bitCue(41, {3, 4});
  vfr_SivCue unevenWords = sivCue({{1, 2}, {3, 4}}, {0.5f, 0.5f});
  // Still 40 bits but three words, so the bit count check passes and the block size check is
  // reached.
  unevenWords.vecArrE.elementObject(1) = bitCue(40, {3, 4, 5});
  struct Case {
    vfr_SivCue siv;
    const char* text;
  };
  const Case cases[] = {
      {vfr_SivCue(), "objectA (vfr_SivCue) contains no cues"},
      {sivCue({{1, 2}, {3, 4}}, {1}), "objectA (vfr_SivCue) inconsistent weight array"},
      {foreign, "objectA (vfr_SivCue) contains unhandled cues (vfh_BitCue expected)"},
      {unevenBits, "objectA (vfr_SivCue) sub-cues have no uniform size"},
      {unevenWords, "objectA (vfr_SivCue) sub-cues have no uniform block size"},
  };
  // The binary record stands for the complete state of the cue; comparing it after each refusal
  // shows that no field was changed.
  const std::string before = ebs_record(esm_IO_BINARY, cue);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ebs_errorText([&] { cue = static_cast<const ebs_Object&>(c.siv); }),
              errorAfter(arrCueAssign, c.text));
    EXPECT_EQ(ebs_record(esm_IO_BINARY, cue), before);
  }
  // A single bit cue is not a source either; it has to come inside a vfr_SivCue.
  EXPECT_EQ(
      ebs_errorText([&] { cue = static_cast<const ebs_Object&>(vfh_BitCue()); }),
      errorAfter(arrCueAssign, "cannot convert class 'vfh_BitCue&' into 'vfh_BitVecArrCue&'"));
}

TEST_F(VfhBitCueTest, PackedSimilarityThroughTheFermiFunction) {
  const vfh_BitVecArrCue a = sampleTemplate();
  // Equal templates: s is the weight sum 1, fastFermi((1 - 0.5) 4) ~ 0.88.
  EXPECT_FLOAT_EQ(a.sim(a), vfh_fastFermi(2.0f));
  // This is the logistic function at 2, 1 / (1 + e^-2), which checks the fast version against a
  // value computed apart from it.
  EXPECT_NEAR(a.sim(a), 0.880797f, 1e-5f);

  // Node 0 inverted in all 64 bits of its block: its bit similarity is
  // (40 - 64) / 40, so s = 0.5 (-0.6) + 0.5.
  vfh_BitVecArrCue b = a;
  // Both words are inverted, so the 24 unused bits of the block differ as well.
  b.dataE[0] = ~b.dataE[0];
  b.dataE[1] = ~b.dataE[1];
  // The sum is -0.3 + 0.25 + 0.25 = 0.2, and (0.2 - 0.5) * 4 = -1.2 goes into the mapping.
  EXPECT_FLOAT_EQ(a.sim(b), vfh_fastFermi((0.5f * -0.6f + 0.5f - 0.5f) * 4.0f));

  vfh_BitVecArrCue otherBits = a;
  // 39 bits still fit the two words, so the differing sub size is the sole reason for refusal.
  otherBits.subSizeE = 39;
  vfh_BitVecArrCue shortData = a;
  // Three nodes of 2 words need 6 data words; 5 are one too few.
  shortData.dataE.size(5, true);
  vfh_BitVecArrCue wideBits = a;
  // 65 bits need 3 words. The case compares the cue with itself so that the sub sizes agree and
  // the block check is reached.
  wideBits.subSizeE = 65;
  struct Case {
    const vfh_BitVecArrCue* self;
    const evc_Cue* other;
    const char* text;
  };
  const vfh_BitCue bit;
  const Case cases[] = {
      {&a, &bit, " cueA (vfh_BitCue) must be vfh_BitVecArrCue"},
      {&a, &otherBits, " sub size of both cues differ"},
      {&shortData, &a, " dataE is inconsistent"},
      {&a, &shortData, " cueL.dataE is inconsistent"},
      {&wideBits, &wideBits, "size32 > blockSize"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ebs_errorText([&] { c.self->sim(*c.other); }), errorAfter(arrCueSim, c.text));
  }
}

TEST_F(VfhBitCueTest, ExportedTemplateReadByAnIndependentDecoder) {
  // The values cover a negative weight, a negative centre, and words with the top bit set, where a
  // mix-up of signed and unsigned would show.
  vfh_BitVecArrCue cue(
      sivCue({{0x49249249u, 0x92u}, {0xFFFFFFFFu, 0xFFu}, {0, 0x80u}}, {0.3f, -0.25f, 0.45f}));
  cue.fermiCenterE = -0.3f;
  cue.fermiFactorE = 4.5f;
  const Words words = exported(cue);
  // 8 header words, 3 weights, 6 data words and the checksum.
  ASSERT_EQ(words.size(), 18u);

  const char* tmp = getenv("TMPDIR");
  // The process id keeps test runs at the same time from writing to the same file.
  const std::string file = std::string(tmp != nullptr ? tmp : P_tmpdir) + "/vfh_bit_template_" +
                           std::to_string(getpid());
  FILE* out = fopen(file.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  // The words go out raw in the machine's byte order, with no length or header added.
  fwrite(words.data(), 4, words.size(), out);
  fclose(out);
  // The script sees just the file, so it checks the layout without sharing code with exportArr.
  const std::string command =
      std::string("/usr/bin/python3 ") + VFH_BIT_TEMPLATE_DECODER + " " + file;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string decoded;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) decoded += buffer;
  // pclose returns the command's exit status, so a decoder that fails is noticed even if it
  // printed something.
  EXPECT_EQ(pclose(pipe), 0);
  remove(file.c_str());
  // Scaled values truncate toward zero: -0.3 x 2^16 is -19660.8 and gives
  // -19660; the weights are the float values times 2^30.
  EXPECT_EQ(decoded,
            "size bytes 72 matches True\n"
            "class 0x41501D\n"
            "format 0\n"
            "nodes 3 bits 40 block 2\n"
            "center -19660 -0.29998779296875\n"
            "factor 294912 4.5\n"
            "weight 322122560 0.30000001192092896\n"
            "weight -268435456 -0.25\n"
            "weight 483183808 0.44999998807907104\n"
            "data 49249249 00000092 FFFFFFFF 000000FF 00000000 00000080\n"
            "sum 0xFFFFFFFF\n");
}

TEST_F(VfhBitCueTest, ExportNeedsRoomAndValuesItsWordsHold) {
  const vfh_BitVecArrCue cue = sampleTemplate();
  const int32 size = cue.exportSize();
  EXPECT_EQ(size, 3 + 6 + 9);
  // One word more than the export needs; the marker in it shows whether the export writes past its
  // size.
  Words words(size + 1, 0xA5A5A5A5u);
  EXPECT_EQ(ebs_errorText([&] { cue.exportArr(words.data(), size - 1); }),
            errorAfter(exportSig, "arrSizeA < exportArrSize()"));
  // A refusal for lack of room must come before the first write.
  EXPECT_EQ(words[0], 0xA5A5A5A5u);
  EXPECT_EQ(cue.exportArr(words.data(), size), size);
  // No marker may remain, so each word of the export has been written.
  for (int32 i = 0; i < size; ++i) EXPECT_NE(words[i], 0xA5A5A5A5u) << i;
  EXPECT_EQ(words[size], 0xA5A5A5A5u);

  struct Case {
    float center, factor, weight;
    const char* text;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Most limits are missed by one step: 65536 * 2^16 is 2^32, while 32768 * 2^16 and 2 * 2^30 are
  // both 2^31. NaN is out of range for any word.
  const Case cases[] = {
      {0.5f, -1.0f, 0.5f, "fermiFactorE (-1) cannot be exported"},
      {0.5f, 65536.0f, 0.5f, "fermiFactorE (65536) cannot be exported"},
      {32768.0f, 4.0f, 0.5f, "fermiCenterE (32768) cannot be exported"},
      {nan, 4.0f, 0.5f, "fermiCenterE (nan) cannot be exported"},
      {0.5f, 4.0f, 2.0f, "wgtArrE (2) cannot be exported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    vfh_BitVecArrCue bad = cue;
    bad.fermiCenterE = c.center;
    bad.fermiFactorE = c.factor;
    // The bad weight belongs to the second node, so an export that converted while writing would
    // already have filled the header.
    bad.wgtArrE[1] = c.weight;
    Words out(size, 0xA5A5A5A5u);
    EXPECT_EQ(ebs_errorText([&] { bad.exportArr(out.data(), size); }),
              errorAfter(exportSig, c.text));
    EXPECT_EQ(out[0], 0xA5A5A5A5u);
  }
  // The extremes that still fit.
  vfh_BitVecArrCue edge = cue;
  edge.fermiCenterE = -32768.0f;
  // The nearest float is still below 65536, so its scaled value stays under 2^32.
  edge.fermiFactorE = 65535.99f;
  edge.wgtArrE[0] = -2.0f;
  const Words edgeWords = exported(edge);
  // -32768 * 2^16 and -2 * 2^30 are both -2^31, the lowest int32, stored as 0x80000000.
  EXPECT_EQ(edgeWords[6], 0x80000000u);
  EXPECT_EQ(edgeWords[7], uint32(65535.99f * 65536.0f));
  EXPECT_EQ(edgeWords[8], 0x80000000u);
}

TEST_F(VfhBitCueTest, RelatorComparesExportedTemplates) {
  const vfh_BitVecArrCue a = sampleTemplate();
  vfh_BitVecArrCue b = a;
  // Inverts the first word of node 1: its similarity is (40 - 32) / 40 = 0.2, so the sum falls
  // from 1 to 0.8.
  b.dataE[2] = ~b.dataE[2];
  const Words wa = exported(a), wb = exported(b);
  EXPECT_NEAR(relatorSimOf(wa, wa), 0.880797f, 1e-5f);
  // The tolerance is needed because the relator sums in double over weights scaled to integers,
  // while the cue sums in float.
  EXPECT_NEAR(relatorSimOf(wa, wb), a.sim(b), 1e-6f);

  // A negative centre is read back signed, as written.
  vfh_BitVecArrCue negative = a;
  negative.fermiCenterE = -0.5f;
  const Words wn = exported(negative);
  EXPECT_NEAR(relatorSimOf(wn, wn), negative.sim(negative), 1e-6f);
  // (1 + 0.5) * 4 = 6; a centre read as unsigned would give a very different value.
  EXPECT_NEAR(relatorSimOf(wn, wn), vfh_fastFermi(6.0f), 1e-6f);

  // The checksum is not the relator's concern.
  Words altered = wa;
  altered.back() ^= 1;
  EXPECT_NEAR(relatorSimOf(wa, altered), relatorSimOf(wa, wa), 1e-7f);

  struct Mismatch {
    int word;
    uint32 value;
    const char* text;
  };
  // The values keep both arrays within their layout, so the field comparison is what refuses them:
  // 2 nodes need 9 + 2 + 4 = 15 of the 18 words, and so do blocks of 1 word, with 9 + 3 + 3.
  const Mismatch mismatches[] = {
      {1, 0x41501Cu, "cues have incorrect class id"},
      {2, 1, "cues have different format ids"},
      {3, 2, "cues have different size values"},
      {4, 39, "cues have different sub size values"},
      {5, 1, "cues have different block size values"},
      {6, 0x8001u, "cues have different fermi center values"},
      {7, 0x30000u, "cues have different fermi factor values"},
  };
  for (const Mismatch& m : mismatches) {
    SCOPED_TRACE(m.text);
    Words other = wa;
    other[m.word] = m.value;
    // Word 1 is checked on the first array, the others against it.
    const Words& first = m.word == 1 ? other : wa;
    const Words& second = m.word == 1 ? wa : other;
    EXPECT_EQ(ebs_errorText([&] { relatorSimOf(first, second); }), errorAfter(relatorSim, m.text));
  }
  Words otherClass = wa;
  otherClass[1] = 0x41501Cu;
  EXPECT_EQ(ebs_errorText([&] { relatorSimOf(wa, otherClass); }),
            errorAfter(relatorSim, "cues have different class ids"));
  Words longer = exported(sampleTemplate());
  // Size word and array grow together, so the longer array passes the layout check and differs
  // just in its size.
  longer[0] += 4;
  longer.push_back(0);
  EXPECT_EQ(ebs_errorText([&] { relatorSimOf(wa, longer); }),
            errorAfter(relatorSim, "cues have different size"));
  Words wide = wa, wideToo = wa;
  // Both arrays claim 65 bits, so the header comparison passes and the bit count is checked
  // against the block.
  wide[4] = wideToo[4] = 65;
  EXPECT_EQ(ebs_errorText([&] { relatorSimOf(wide, wideToo); }),
            errorAfter(relatorSim, "size32 > blockSize"));
}

TEST_F(VfhBitCueTest, RelatorRefusesTruncatedTemplates) {
  const Words whole = exported(sampleTemplate());  // 18 words: 3 nodes of 2 words
  // Keeps the first words unchanged, so word 0 still claims 72 bytes.
  auto cut = [&](size_t wordsA) { return Words(whole.begin(), whole.begin() + wordsA); };
  // Takes the array by value, so the caller's words stay as they are and calls can be nested.
  auto withWord = [](Words wordsA, int indexA, uint32 valueA) {
    wordsA[indexA] = valueA;
    return wordsA;
  };
  struct Case {
    const char* name;
    Words words;
  };
  // The first three lack a full header and checksum. With 4 nodes or blocks of 3 words the layout
  // needs 21 words, and the size word cut to 17 contradicts the 18 it needs. The overflow case
  // would pass if the product were formed in 32 bits.
  const Case cases[] = {
      {"empty", {}},
      {"one word", cut(1)},
      {"eight words", cut(8)},
      {"size word past the array", cut(17)},
      {"size word cut to the array", withWord(cut(17), 0, 17 * 4)},
      {"more nodes than words", withWord(whole, 3, 4)},
      {"wider blocks than words", withWord(whole, 5, 3)},
      {"node count and block size overflowing",
       withWord(withWord(whole, 3, 0xFFFFFFFFu), 5, 0xFFFFFFFFu)},
      {"size word of 2^32 - 4 bytes", withWord(whole, 0, 0xFFFFFFFCu)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string expected = errorAfter(relatorSim, "inconsistent cue data");
    // Each bad array is tried on both sides, since both must be checked before any comparison.
    EXPECT_EQ(ebs_errorText([&] { relatorSimOf(c.words, whole); }), expected);
    EXPECT_EQ(ebs_errorText([&] { relatorSimOf(whole, c.words); }), expected);
  }
}

TEST_F(VfhBitCueTest, RecordsRoundTripAndRefuseInconsistentCounts) {
  ebs_expectRecordRoundTrip(bitCue(40, {0x49249249u, 0x92u}));
  const vfh_BitVecArrCue cue = sampleTemplate();
  ebs_expectRecordRoundTrip(cue);
  ebs_expectRecordRoundTrip(vfh_BitVecArrCueRelator());

  const std::string ascii = ebs_record(esm_IO_ASCII, cue);
  size_t at = 0;
  // The keys are searched in the order in which the fields are written, so a swapped field fails
  // even though its text is present.
  for (const char* key : {"vfh_BitVecArrCue 1.00\n", "\nsize =         3\n",
                          "\nsub size =     40\n", "\nblock size =   2\n", "\nfermi center = 0.5\n",
                          "\nfermi factor = 4\n", "\nwgt arr =      ", "\ndata =         "}) {
    const size_t found = ascii.find(key, at);
    EXPECT_NE(found, std::string::npos) << key << " in\n" << ascii;
    // The search resumes at the start of the match, not behind it, because the newline that ends
    // one key can be the one that opens the next.
    at = found == std::string::npos ? at : found;
  }
  EXPECT_NE(ebs_record(esm_IO_ASCII, bitCue(3, {5})).find("\nsize =    3\nbit arr = "),
            std::string::npos);

  // Counts that the words or weights do not back are refused on reading,
  // and the cue read into stays as it was.
  vfh_BitVecArrCue fewWeights = cue;
  fewWeights.wgtArrE.size(2, true);
  vfh_BitVecArrCue fewWords = cue;
  fewWords.dataE.size(5, true);
  vfh_BitVecArrCue negative = cue;
  // -2 words for 3 nodes ask for -6 data words, which any array satisfies, so this case depends on
  // the sign check.
  negative.blockSizeE = -2;
  for (const vfh_BitVecArrCue* bad : {&fewWeights, &fewWords, &negative}) {
    for (const esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
      // The target starts with good content, so the comparison after the failed read shows that
      // nothing of the bad record got in.
      vfh_BitVecArrCue back = cue;
      EXPECT_NE(ebs_errorText([&] {
                  ebs_readRecord(type, ebs_record(type, *bad), back);
                }).find("vfh_BitVecArrCue::read"),
                std::string::npos);
      EXPECT_EQ(ebs_record(type, back), ebs_record(type, cue));
    }
  }
  const vfh_BitCue good = bitCue(40, {0x49249249u, 0x92u});
  // One word too few, a negative count whose word count of 0 does match, and one word too many:
  // the size must fit the words exactly here, unlike in the packed cue.
  for (const vfh_BitCue& bad : {bitCue(40, {1}), bitCue(-1, {}), bitCue(32, {1, 2})}) {
    for (const esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
      vfh_BitCue back = good;
      EXPECT_NE(ebs_errorText([&] {
                  ebs_readRecord(type, ebs_record(type, bad), back);
                }).find("vfh_BitCue::read"),
                std::string::npos);
      EXPECT_EQ(ebs_record(type, back), ebs_record(type, good));
    }
  }
}

}  // namespace
