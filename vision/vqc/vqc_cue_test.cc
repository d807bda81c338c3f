#include "vision/vqc/vqc_cue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vision_libraries.h"
#include "vision/vqc/vqc_relators.h"
#include "vision/vqc/vqc_vec_maps.h"

namespace {

class VqcCueTest : public testing::Test {
 protected:
  void SetUp() override { vision_initAllLibraries(); }
};

ets_FloatVec vec(const std::vector<float>& valuesA) {
  ets_FloatVec v;
  v.size(static_cast<int32>(valuesA.size()));
  for (size_t i = 0; i < valuesA.size(); ++i) v[static_cast<int32>(i)] = valuesA[i];
  return v;
}

// A quantizer of nA values of bA bits, value k from component k, every
// block the thresholds 1, 2, ..., 2^b - 1.
vqc_Quantizer rampQuantizer(int32 nA, int32 bA) {
  vqc_Quantizer q;
  q.qtmExpE = bA;
  q.idxArrE.size(nA);
  const int32 block = (1 << bA) - 1;
  q.thrArrE.size(nA * block);
  for (int32 k = 0; k < nA; ++k) {
    q.idxArrE[k] = k;
    for (int32 t = 0; t < block; ++t) q.thrArrE[k * block + t] = static_cast<float>(t + 1);
  }
  return q;
}

std::vector<uint32> exported(const evc_Cue& cueA) {
  std::vector<uint32> words(static_cast<size_t>(cueA.exportSize()));
  EXPECT_EQ(cueA.exportArr(words.data(), static_cast<int32>(words.size())), cueA.exportSize());
  return words;
}

// Word checksum set up again after a header word was changed on purpose.
void resum(std::vector<uint32>& wordsA) {
  wordsA[10] = 0;
  uint32 sum = 0;
  for (const uint32 w : wordsA) sum += w;
  wordsA[10] = ~sum;
}

const std::string importPrefix =
    "ert_Error int32 vqc_Cue::importArr( const uint32* arrA, int32 arrSizeA ):\n";

TEST_F(VqcCueTest, QuantizerLevelsAndPacking) {
  // b = 2, thresholds 1, 2, 3 for every value: a value equal to a
  // threshold goes up, below all is 0, at or above all is 3.
  const vqc_Quantizer q2 = rampQuantizer(6, 2);
  vqc_Cue cue;
  q2.map(vec({0.5f, 1.0f, 2.5f, 3.0f, 10.0f, -5.0f}), cue);
  EXPECT_EQ(cue.sizeE, 6);
  EXPECT_EQ(cue.packSizeE, 16);
  ASSERT_EQ(cue.dataE.size(), 1);
  EXPECT_EQ(static_cast<uint32>(cue.dataE[0]), 0u | 1u << 2 | 2u << 4 | 3u << 6 | 3u << 8);

  struct Case {
    int32 bits, n, packSize, words;
    uint32 lastWordMask;  // bits the last word may hold
  };
  const std::vector<Case> cases = {
      {4, 100, 8, 13, 0x0000FFFFu},  // 4 values in the last word
      {3, 25, 10, 3, 0x00007FFFu},   // 5 values, bits 30-31 of every word 0
      {1, 33, 32, 2, 0x00000001u},
      {5, 7, 6, 2, 0x0000001Fu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    const vqc_Quantizer q = rampQuantizer(c.n, c.bits);
    std::vector<float> top(static_cast<size_t>(c.n), 1e9f);  // every value at the top level
    q.map(vec(top), cue);
    EXPECT_EQ(cue.bitsE, c.bits);
    EXPECT_EQ(cue.packSizeE, c.packSize);
    ASSERT_EQ(cue.dataE.size(), c.words);
    const uint32 fullWord =
        c.packSize * c.bits == 32 ? 0xFFFFFFFFu : (1u << (c.packSize * c.bits)) - 1u;
    for (int32 w = 0; w + 1 < c.words; ++w) EXPECT_EQ(static_cast<uint32>(cue.dataE[w]), fullWord);
    EXPECT_EQ(static_cast<uint32>(cue.dataE[c.words - 1]), c.lastWordMask);
    for (int32 k = 0; k < c.n; ++k) ASSERT_EQ(cue.value(k), (1u << c.bits) - 1u);
  }

  // Values read through the index array, value k from component idx[k].
  vqc_Quantizer picked = rampQuantizer(3, 4);
  picked.idxArrE[0] = 2;
  picked.idxArrE[2] = 0;
  picked.map(vec({7.0f, 3.5f, 15.0f}), cue);
  EXPECT_EQ(static_cast<uint32>(cue.dataE[0]), 15u | 3u << 4 | 7u << 8);
}

TEST_F(VqcCueTest, QuantizerMapsThroughItsVectorMapAndRefusesBadModels) {
  vqc_Quantizer q = rampQuantizer(2, 4);
  vqc_ScaleVecMap scale;
  scale.factorE = 2.0f;
  q.vecMapE = scale;
  vqc_Cue cue;
  cue.formatIdE = 9;
  cue.imageStampE = 77;
  q.map(vec({3.0f, 6.0f}), cue);
  EXPECT_EQ(static_cast<uint32>(cue.dataE[0]), 6u | 12u << 4);
  EXPECT_EQ(cue.formatIdE, 9);  // untouched by map
  EXPECT_EQ(cue.imageStampE, 77u);
  ebs_expectRecordRoundTrip(q);

  // An empty work vector keeps the zero words even without thresholds.
  vqc_Quantizer bare = rampQuantizer(20, 4);
  bare.thrArrE.size(0);
  bare.map(vec({}), cue);
  EXPECT_EQ(cue.dataE.size(), 3);
  for (int32 w = 0; w < 3; ++w) EXPECT_EQ(cue.dataE[w], 0);

  const std::string mapPrefix =
      "ert_Error void vqc_Quantizer::map( const ets_FloatVec& fVecA, vqc_Cue& cueA ) const:\n";
  EXPECT_EQ(ebs_errorText([&] { bare.map(vec({1.0f}), cue); }),
            mapPrefix + "thrArrE has incorrect size");
  EXPECT_EQ(cue.dataE.size(), 3);
  vqc_Quantizer far = rampQuantizer(2, 4);
  far.idxArrE[1] = 5;
  EXPECT_EQ(ebs_errorText([&] {
              far.map(vec({1.0f, 2.0f}), cue);
            }),
            mapPrefix + "idxArrE[1] (5) lies outside the mapped vector of 2 values");
  EXPECT_EQ(cue.dataE[0], 0);

  // b outside 1 to 31 is refused by the record reader.
  vqc_Quantizer wide = rampQuantizer(1, 1);
  wide.qtmExpE = 32;
  vqc_Quantizer read;
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, ebs_record(esm_IO_ASCII, wide), read);
            }).find("qtmExpE (32) must lie in [1, 31]"),
            std::string::npos);
  // The refused record leaves the quantizer as it was.
  EXPECT_EQ(ebs_record(esm_IO_BINARY, read), ebs_record(esm_IO_BINARY, vqc_Quantizer()));
}

TEST_F(VqcCueTest, ExportImportRoundTripAndIndependentSum) {
  vqc_Cue cue;
  rampQuantizer(100, 4).map(vec(std::vector<float>(100, 9.5f)), cue);
  cue.formatIdE = 1234;
  cue.invNormE = 0.125f;
  cue.imageStampE = 0xDEADBEEFu;
  const std::vector<uint32> words = exported(cue);
  ASSERT_EQ(words.size(), 24u);
  const std::vector<uint32> header = {96, 0x423002, 0,           1234,        100,
                                      4,  8,        0x3E000000u, 0xDEADBEEFu, 13};
  EXPECT_EQ(std::vector<uint32>(words.begin(), words.begin() + 10), header);

  // Size word and checksum by an independent reader of the stored words, of
  // this export and of the protected template made from the cue.
  vqc_Cue cue96;
  rampQuantizer(96, 4).map(vec(std::vector<float>(96, 6.0f)), cue96);
  const vqc_AdvancedCue protectedCue(cue96);
  const std::vector<uint32> protectedWords(protectedCue.words(),
                                           protectedCue.words() + protectedCue.size());
  const char* tmp = getenv("TMPDIR");
  std::string command = std::string("/usr/bin/python3 ") + EVC_TEMPLATE_SUM_SCRIPT;
  std::vector<std::string> names;
  for (const std::vector<uint32>* t : {&words, &protectedWords}) {
    names.push_back(std::string(tmp != nullptr ? tmp : P_tmpdir) + "/vqc_cue_" +
                    std::to_string(getpid()) + "_" + std::to_string(names.size()));
    FILE* f = fopen(names.back().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(t->data(), 4, t->size(), f);
    fclose(f);
    command += " " + names.back();
  }
  EXPECT_EQ(system(command.c_str()), 0);
  for (const std::string& name : names) remove(name.c_str());

  vqc_Cue back;
  EXPECT_EQ(back.importArr(words.data(), 30), 24);
  EXPECT_EQ(ebs_record(esm_IO_BINARY, back), ebs_record(esm_IO_BINARY, cue));
  ebs_expectRecordRoundTrip(cue);

  std::vector<uint32> small(23);
  EXPECT_EQ(ebs_errorText([&] { cue.exportArr(small.data(), 23); }),
            "ert_Error int32 vqc_Cue::exportArr( uint32* arrA, int32 arrSizeA ) const:\n"
            "insufficient external cue-memory allocated\n96 bytes required\n92 bytes allocated\n");
  // A negative room is reported in bytes without wrapping.
  EXPECT_EQ(ebs_errorText([&] { cue.exportArr(small.data(), -2147483647 - 1); }),
            "ert_Error int32 vqc_Cue::exportArr( uint32* arrA, int32 arrSizeA ) const:\n"
            "insufficient external cue-memory allocated\n96 bytes required\n-8589934592 bytes "
            "allocated\n");
}

TEST_F(VqcCueTest, ImportRefusesDamagedArrays) {
  vqc_Cue cue;
  rampQuantizer(20, 4).map(vec(std::vector<float>(20, 3.0f)), cue);
  const std::vector<uint32> good = exported(cue);  // 11 + 3 words
  const std::string before = ebs_record(esm_IO_BINARY, cue);
  vqc_Cue target;
  target.formatIdE = 5;
  const std::string untouched = ebs_record(esm_IO_BINARY, target);
  auto importText = [&](const std::vector<uint32>& wordsA, int32 sizeA) {
    return ebs_errorText([&] { target.importArr(wordsA.data(), sizeA); });
  };

  // Every truncated array, whatever its size word says.
  for (int32 size = 1; size < 14; ++size) {
    EXPECT_EQ(importText(good, size), importPrefix + "Corrupt data") << size;
  }
  // Any single changed word other than word 0 breaks the checksum.
  for (size_t w = 1; w < good.size(); ++w) {
    std::vector<uint32> bad = good;
    bad[w] ^= 0x10u;
    EXPECT_EQ(importText(bad, 14), importPrefix + "Checksum error") << w;
  }
  struct Case {
    int32 word;
    uint32 value;
    const char* text;
  };
  const std::vector<Case> cases = {
      {1, 0x41501D, "Format Error (Different object associated)"},
      {2, 1, "Format Error (Unsupported export format number)"},
      {9, 4, "Corrupt data"},            // data words past the size word
      {9, 2, "Corrupt data"},            // fewer words than the values need
      {5, 0, "Corrupt data"},            // b = 0
      {5, 32, "Corrupt data"},           // b = 32
      {6, 7, "Corrupt data"},            // pack size not 32 / b
      {4, 25, "Corrupt data"},           // 25 values need 4 words
      {4, 0x80000000u, "Corrupt data"},  // negative count
  };
  for (const Case& c : cases) {
    std::vector<uint32> bad = good;
    bad[static_cast<size_t>(c.word)] = c.value;
    resum(bad);
    EXPECT_EQ(importText(bad, 14), importPrefix + c.text) << c.word << " " << c.value;
  }
  // A sound array of another class is refused by its class word, however
  // short: here an exported twin template without halves (5 words).
  const std::vector<uint32> foreign = {20, 0x415014, 0, 0, ~(20u + 0x415014u)};
  EXPECT_EQ(importText(foreign, 5), importPrefix + "Format Error (Different object associated)");
  // The checksum covers the words that word 0 claims; a sound array of this
  // class that is shorter than its header is corrupt.
  std::vector<uint32> short10(good.begin(), good.begin() + 10);
  short10[0] = 40;
  EXPECT_EQ(importText(short10, 10), importPrefix + "Checksum error");
  short10[9] = 0;
  short10[9] = ~vqc_checksum(short10.data(), 10);
  EXPECT_EQ(importText(short10, 10), importPrefix + "Corrupt data");
  EXPECT_EQ(ebs_record(esm_IO_BINARY, target), untouched);
  EXPECT_EQ(ebs_record(esm_IO_BINARY, cue), before);

  // The cue record refuses fields that disagree.
  vqc_Cue odd = cue;
  odd.packSizeE = 9;
  vqc_Cue read;
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, odd), read);
            }).find("20 values of 4 bits, 9 a word, in 3 words"),
            std::string::npos);
  // The refused record leaves the cue as it was.
  EXPECT_EQ(ebs_record(esm_IO_BINARY, read), ebs_record(esm_IO_BINARY, vqc_Cue()));
}

TEST_F(VqcCueTest, ChecksumSetup) {
  std::vector<uint32> words = {5, 0xFFFFFFF0u, 0, 0, 0, 123456};
  vqc_checksumSetup(words.data(), 6, 2);
  EXPECT_EQ(vqc_checksum(words.data(), 6), 0xFFFFFFFFu);
  // With the pair words 0 before, the Hamming pair keeps the sum.
  vqc_hammingSetup(words.data(), 6, 3, 4);
  EXPECT_NE(words[3], 0u);
  EXPECT_EQ(vqc_checksum(words.data(), 6), 0xFFFFFFFFu);
  const std::vector<uint32> kept = words;
  EXPECT_EQ(ebs_errorText([&] { vqc_checksumSetup(words.data(), 6, 6); }),
            "ert_Error void vqc_checksumSetup( uint32* dataA, int32 sizeA, int32 idxA ):\n"
            "idxA (6) out of range [0, 5].\n");
  const std::string setupPrefix =
      "ert_Error uint32 vqc_hammingSetup( uint32* dataA, int32 sizeA, int32 posIdxA, int32 "
      "negIdxA ):\n";
  EXPECT_EQ(ebs_errorText([&] { vqc_hammingSetup(words.data(), 6, -1, 4); }),
            setupPrefix + "posIdxA (-1) out of range [0, 5].\n");
  EXPECT_EQ(ebs_errorText([&] { vqc_hammingSetup(words.data(), 6, 3, 6); }),
            setupPrefix + "negIdxA (6) out of range [0, 5].\n");
  EXPECT_EQ(words, kept);
}

TEST_F(VqcCueTest, HammingParityLayout) {
  // One set bit at word 5, bit 3: word index in bits 7 up, bit position in
  // bits 2-6, the overall parity in bit 1 and even parity through bit 0.
  std::vector<uint32> words(9, 0);
  words[5] = 1u << 3;
  EXPECT_EQ(vqc_hammingParity(words.data(), 9, 0, 1), (5u << 7) | (3u << 2) | 2u | 1u);
  // The copy positions are left out.
  words[0] = 0xFFFFu;
  words[1] = 0x1234u;
  EXPECT_EQ(vqc_hammingParity(words.data(), 9, 0, 1), (5u << 7) | (3u << 2) | 2u | 1u);
  for (const uint32 w : {0u, 1u, 3u, 0x80000000u, 0xFFFFFFFFu, 0x7FFFFFFFu}) {
    EXPECT_EQ(vqc_parity(w), static_cast<uint32>(__builtin_popcount(w) & 1)) << w;
  }
}

// Every single flip of a small protected template is located and repaired;
// every double flip of its protected words is detected.
TEST_F(VqcCueTest, HammingBitFlipProperty) {
  constexpr int32 n = 13;
  constexpr int32 pos = 4;
  constexpr int32 neg = 5;
  std::vector<uint32> good(n);
  uint32 seed = 0x12345678u;
  for (uint32& w : good) w = seed = seed * 1664525u + 1013904223u;
  good[pos] = good[neg] = 0;
  vqc_checksumSetup(good.data(), n, 2);
  const uint32 p = vqc_hammingSetup(good.data(), n, pos, neg);
  EXPECT_EQ(vqc_parity(p), 0u);
  EXPECT_EQ(vqc_checksum(good.data(), n), 0xFFFFFFFFu);
  EXPECT_EQ(vqc_hammingTest(good.data(), n, pos, neg), 0);

  auto flipped = [&](int32 wordA, int32 bitA) {
    std::vector<uint32> w = good;
    w[static_cast<size_t>(wordA)] ^= 1u << bitA;
    return w;
  };
  for (int32 w = 0; w < n; ++w) {
    if (w == neg) continue;
    for (int32 b = 0; b < 32; ++b) {
      std::vector<uint32> bad = flipped(w, b);
      const std::vector<uint32> kept = bad;
      if (w == pos) {
        // The negative copy stands in; the flipped copy is not rewritten.
        EXPECT_EQ(vqc_hammingTest(bad.data(), n, pos, neg), 0);
        EXPECT_EQ(vqc_hammingRepair(bad.data(), n, pos, neg), 0);
        EXPECT_EQ(bad, kept);
        continue;
      }
      ASSERT_EQ(vqc_hammingTest(bad.data(), n, pos, neg), 1) << w << " " << b;
      EXPECT_EQ(bad, kept);
      ASSERT_EQ(vqc_hammingRepair(bad.data(), n, pos, neg), 1);
      ASSERT_EQ(bad, good) << w << " " << b;
    }
  }
  // Two flips among the protected words.
  std::vector<int32> bits;
  for (int32 w = 0; w < n; ++w) {
    if (w == pos || w == neg) continue;
    for (int32 b = 0; b < 32; ++b) bits.push_back(w * 32 + b);
  }
  for (size_t i = 0; i < bits.size(); ++i) {
    for (size_t j = i + 1; j < bits.size(); ++j) {
      std::vector<uint32> bad = flipped(bits[i] / 32, bits[i] % 32);
      bad[static_cast<size_t>(bits[j] / 32)] ^= 1u << (bits[j] % 32);
      const std::vector<uint32> kept = bad;
      ASSERT_EQ(vqc_hammingTest(bad.data(), n, pos, neg), 2) << bits[i] << " " << bits[j];
      ASSERT_EQ(vqc_hammingRepair(bad.data(), n, pos, neg), 2);
      ASSERT_EQ(bad, kept);
    }
  }
  // Both copies of odd parity, and differing copies of one parity.
  std::vector<uint32> odd = good;
  odd[pos] = p ^ 1u;
  odd[neg] = 0u - (p ^ 1u);
  EXPECT_EQ(vqc_hammingTest(odd.data(), n, pos, neg), 2);
  EXPECT_EQ(vqc_hammingRepair(odd.data(), n, pos, neg), 2);
  std::vector<uint32> apart = good;
  apart[neg] = 0u - (p ^ 3u);
  EXPECT_EQ(vqc_hammingTest(apart.data(), n, pos, neg), 2);
  // Copy positions outside the array.
  for (const auto& pair : std::vector<std::pair<int32, int32>>{{-1, 5}, {4, 13}, {13, 5}}) {
    EXPECT_EQ(vqc_hammingTest(good.data(), n, pair.first, pair.second), 3);
    EXPECT_EQ(vqc_hammingRepair(good.data(), n, pair.first, pair.second), 3);
  }
  // A syndrome naming a word past the end.
  std::vector<uint32> beyond = good;
  beyond[pos] = beyond[pos] ^ (20u << 7) ^ 2u ^ 1u;
  beyond[neg] = 0u - beyond[pos];
  EXPECT_EQ(vqc_hammingTest(beyond.data(), n, pos, neg), 3);
}

struct FreeDeleter {
  void operator()(void* pA) const { std::free(pA); }
};

TEST_F(VqcCueTest, HammingParitySizeLimit) {
  // Zeroed pages from calloc: the pass only reads them.
  constexpr int32 largest = (1 << 25) - 1;
  std::unique_ptr<uint32, FreeDeleter> words(
      static_cast<uint32*>(std::calloc(static_cast<size_t>(largest), sizeof(uint32))));
  ASSERT_NE(words, nullptr);
  EXPECT_EQ(vqc_hammingParity(words.get(), largest, 0, 1), 0u);
  // The size check comes before any word is read.
  EXPECT_EQ(ebs_errorText([&] { vqc_hammingParity(words.get(), largest + 1, 0, 1); }),
            "ert_Error uint32 vqc_hammingParity( const uint32* dataA, int32 sizeA, int32 posIdxA, "
            "int32 negIdxA ):\nArray size (33554432) too large for encoding");
}

}  // namespace
