#include "vision/evc/evc_compact_cue.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/evc/evc_library.h"
#include "vision/vfh/vfh_fast_fermi.h"

namespace {

class EvcCompactCue : public testing::Test {
 protected:
  static void SetUpTestSuite() { evc_init(); }
};

evc_FloatCue floatCue(const std::vector<float>& valuesA, float centerA = 0, float factorA = 20) {
  evc_FloatCue cue;
  cue.fermiCenterE = centerA;
  cue.fermiFactorE = factorA;
  cue.vecE.size(static_cast<int32>(valuesA.size()));
  for (size_t i = 0; i < valuesA.size(); ++i) cue.vecE[static_cast<int32>(i)] = valuesA[i];
  return cue;
}

evc_CompactCue compact(const std::vector<float>& valuesA, int32 bitsA) {
  evc_CompactCue cue;
  cue.create(floatCue(valuesA), bitsA);
  return cue;
}

std::vector<uint32> exported(const evc_Cue& cueA) {
  std::vector<uint32> words(cueA.exportSize());
  EXPECT_EQ(cueA.exportArr(words.data(), static_cast<int32>(words.size())),
            static_cast<int32>(words.size()));
  return words;
}

// Sets the checksum word so that a damaged template still sums correctly.
void fixChecksum(std::vector<uint32>& wordsA, size_t checksumWordA) {
  wordsA[checksumWordA] = 0;
  uint32 sum = 0;
  for (uint32 w : wordsA) sum += w;
  wordsA[checksumWordA] = 0xFFFFFFFFu - sum;
}

std::vector<float> randomValues(std::mt19937& rngA, int nA) {
  std::uniform_real_distribution<float> d(-1, 1);
  std::vector<float> v(nA);
  for (float& x : v) x = d(rngA);
  return v;
}

TEST_F(EvcCompactCue, TheWorkedTemplate) {
  const evc_CompactCue cue = compact({2.0f, -2.0f, 7.0f}, 4);
  EXPECT_EQ(cue.sizeE, 3);
  EXPECT_FLOAT_EQ(cue.invNormE, 1.0f / 4096);
  ASSERT_EQ(cue.dataArrE.size(), 1);
  EXPECT_EQ(static_cast<uint16>(cue.dataArrE[0]), 0x07E2);
  const std::vector<uint32> expected = {0x2C,     0x15010, 0, 0,          0,    0x140000,
                                        0x100000, 3,       4, 0xFFDAA7DA, 0x7E2};
  EXPECT_EQ(exported(cue), expected);
  const uint16* data = reinterpret_cast<const uint16*>(cue.dataArrE.arrPtrE);
  EXPECT_EQ(evc_CompactCue::rawCorrl(data, 3, 4, data, 3, 4), 233472);
  EXPECT_FLOAT_EQ(cue.rawSim(cue, "self"), 57.0f);
  evc_CompactCueRelator raw;
  raw.simMapE = evc_SM_RAW_SIM;
  EXPECT_FLOAT_EQ(raw.sim(cue, cue), 1.0f);  // clamped
  EXPECT_FLOAT_EQ(raw.sim(expected.data(), 11, expected.data(), 11), 1.0f);
  // The relator's record reads back in both forms (the text form writes the
  // map's name bare).
  ebs_expectRecordRoundTrip(raw);
  EXPECT_EQ(ebs_record(esm_IO_ASCII, raw).find('"'), std::string::npos);

  const evc_CompactCue hundred = compact(std::vector<float>(100, 0.5f), 8);
  const std::vector<uint32> words = exported(hundred);
  ASSERT_EQ(words.size(), 36u);
  EXPECT_EQ(words[0], 144u);
  EXPECT_EQ(words[35] >> 16, 0u);  // past the 51 packed uint16 words
}

TEST_F(EvcCompactCue, ShortcutsEqualTheGeneralFormula) {
  std::mt19937 rng(5);
  for (int32 bits : {2, 3, 4, 5, 6, 7, 8, 11, 16}) {
    for (int n : {1, 7, 100, 333}) {
      SCOPED_TRACE(testing::Message() << bits << " bits, " << n);
      const evc_CompactCue a = compact(randomValues(rng, n), bits);
      const evc_CompactCue b = compact(randomValues(rng, n), bits);
      // The stream read bit by bit, each value in the top bits of 16.
      auto valueAt = [&](const evc_CompactCue& c, int i) {
        int64 v = 0;
        for (int k = 0; k < bits; ++k) {
          const int bit = i * bits + k;
          v |= int64((static_cast<uint16>(c.dataArrE[bit / 16]) >> (bit % 16)) & 1) << k;
        }
        if (v >= (int64(1) << (bits - 1))) v -= int64(1) << bits;
        return v * (int64(1) << (16 - bits));
      };
      int64 want = 0;
      for (int i = 0; i < n; ++i) {
        const int64 p = valueAt(a, i) * valueAt(b, i) + 2048;
        want += p >= 0 ? p / 4096 : -((-p + 4095) / 4096);
      }
      EXPECT_EQ(
          evc_CompactCue::rawCorrl(reinterpret_cast<const uint16*>(a.dataArrE.arrPtrE), n, bits,
                                   reinterpret_cast<const uint16*>(b.dataArrE.arrPtrE), n, bits),
          want);
    }
  }
  const evc_CompactCue a = compact({1, 2}, 8), b = compact({1, 2, 3}, 8);
  EXPECT_NE(ebs_errorText([&] { a.rawSim(b, "x"); }).find("different sizes"), std::string::npos);
}

TEST_F(EvcCompactCue, CreateRefusesWhatItCannotPack) {
  EXPECT_NE(ebs_errorText([] { compact({1}, 1); }).find("bitsA > 16 or bitsA < 2"),
            std::string::npos);
  EXPECT_NE(ebs_errorText([] { compact({1}, 17); }), "");
  EXPECT_NE(ebs_errorText([] { compact(std::vector<float>(4097, 1), 8); }).find("too large"),
            std::string::npos);
  const evc_CompactCue sixteen = compact(std::vector<float>(16, 0.25f), 16);
  ASSERT_EQ(sixteen.dataArrE.size(), 17);
  EXPECT_EQ(sixteen.dataArrE[16], 0);
  const evc_CompactCue zero = compact({0, 0, 0}, 8);
  EXPECT_EQ(zero.invNormE, 0);

  // A vector that is not finite has no packed form: refused, the cue kept.
  for (float bad : {NAN, INFINITY, -INFINITY}) {
    evc_CompactCue kept = compact({1, 2}, 8);
    EXPECT_NE(ebs_errorText([&] {
                kept.create(floatCue({1, bad, 3}), 4);
              }).find("not finite"),
              std::string::npos);
    EXPECT_EQ(kept.sizeE, 2);
    EXPECT_EQ(kept.bitsE, 8);
    EXPECT_EQ(static_cast<uint16>(kept.dataArrE[0]), 0x7F40);
  }
  // Magnitudes so small that qmax / m overflows a float still pack to full scale.
  const evc_CompactCue tiny = compact({std::ldexp(1.0f, -126), -std::ldexp(1.0f, -127)}, 8);
  ASSERT_EQ(tiny.dataArrE.size(), 2);
  EXPECT_EQ(static_cast<uint16>(tiny.dataArrE[0]), 0xC07F);  // 127 and -63.5 rounded to even
  EXPECT_GT(tiny.invNormE, 0);
}

TEST_F(EvcCompactCue, RecordWhoseDataCannotHoldItsValuesIsRefusedAndTheCueKept) {
  std::string text = ebs_record(esm_IO_ASCII, compact({1, 2, 3}, 8));
  const size_t at = text.find("size =     3");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 12, "size =     4096");
  evc_CompactCue kept = compact({1, 2}, 8);
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, text, kept);
            }).find("inconsistent size 4096"),
            std::string::npos);
  EXPECT_EQ(kept.sizeE, 2);
  EXPECT_EQ(kept.dataArrE.size(), 2);
  EXPECT_EQ(kept.sim(kept), compact({1, 2}, 8).sim(compact({1, 2}, 8)));
}

TEST_F(EvcCompactCue, RelatorRecordRefusesAMapWithoutNameAndKeepsItsOwn) {
  evc_CompactCueRelator raw;
  raw.simMapE = evc_SM_RAW_SIM;
  std::string binary = ebs_record(esm_IO_BINARY, raw);
  binary.replace(binary.size() - 4, 4, le32(7));
  evc_CompactCueRelator soft;
  soft.simMapE = evc_SM_SOFT_FERMI_SIM;
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_BINARY, binary, soft);
            }).find("unhandled type value '7'"),
            std::string::npos);
  EXPECT_EQ(soft.simMapE, evc_SM_SOFT_FERMI_SIM);
}

TEST_F(EvcCompactCue, ImportRoundTripsAndRefusesDamage) {
  std::mt19937 rng(9);
  const evc_CompactCue cue = compact(randomValues(rng, 40), 6);
  const std::vector<uint32> words = exported(cue);
  evc_CompactCue back;
  EXPECT_EQ(back.importArr(words.data(), static_cast<int32>(words.size())),
            static_cast<int32>(words.size()));
  EXPECT_EQ(exported(back), words);
  EXPECT_FLOAT_EQ(back.sim(cue), cue.sim(cue));
  for (size_t i = 0; i < words.size(); ++i) {
    std::vector<uint32> damaged = words;
    damaged[i] ^= 0x10;
    evc_CompactCue target;
    const std::string error = ebs_errorText(
        [&] { target.importArr(damaged.data(), static_cast<int32>(damaged.size())); });
    // A larger size word runs past the buffer first.
    EXPECT_TRUE(error.find("Checksum error") != std::string::npos ||
                (i == 0 && error.find("Corrupt data") != std::string::npos))
        << i << ": " << error;
  }

  // Hostile headers with a correct checksum: refused by import and by both
  // template similarities, never read past the words.
  struct Case {
    const char* what;
    std::function<void(std::vector<uint32>&)> damage;
  } cases[] = {
      {"bits 1", [](std::vector<uint32>& w) { w[8] = 1; }},
      {"bits 17", [](std::vector<uint32>& w) { w[8] = 17; }},
      {"bits 0", [](std::vector<uint32>& w) { w[8] = 0; }},
      {"size 4097", [](std::vector<uint32>& w) { w[7] = 4097; }},
      {"size 2^31", [](std::vector<uint32>& w) { w[7] = 0x80000000u; }},
      {"data past the words", [](std::vector<uint32>& w) { w[7] = 200; }},
      {"fewer than 11 words",
       [](std::vector<uint32>& w) {
         w.resize(10);
         w[0] = 40;
       }},
  };
  // A sound array of another class, however short, is refused by its class
  // word: an exported twin template without halves has 5 words.
  const std::vector<uint32> foreign = {20, 0x415014, 0, 0, ~(20u + 0x415014u)};
  EXPECT_NE(ebs_errorText([&] {
              back.importArr(foreign.data(), 5);
            }).find("Format Error (Different object associated)"),
            std::string::npos);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint32> w = words;
    c.damage(w);
    fixChecksum(w, 9);
    const int32 n = static_cast<int32>(w.size());
    evc_CompactCue target;
    EXPECT_NE(ebs_errorText([&] { target.importArr(w.data(), n); }).find("Corrupt data"),
              std::string::npos);
    EXPECT_NE(ebs_errorText([&] {
                evc_CompactCue::sim(w.data(), n, words.data(), int32(words.size()),
                                    evc_SM_STD_FERMI_SIM);
              }).find("Corrupt data"),
              std::string::npos);
    EXPECT_NE(ebs_errorText([&] {
                evc_sim(words.data(), int32(words.size()), w.data(), n);
              }).find("Corrupt data"),
              std::string::npos);
  }
}

TEST_F(EvcCompactCue, ArrayTemplatesSumToTheChecksumAndCompareByTheirBest) {
  std::mt19937 rng(13);
  evc_CueArr arr;
  const evc_CompactCue a = compact(randomValues(rng, 30), 8);
  const evc_CompactCue b = compact(randomValues(rng, 30), 4);
  arr.arrE.size(2);
  arr.arrE[0] = a;
  arr.arrE[1] = b;
  const std::vector<uint32> words = exported(arr);
  ASSERT_EQ(words.size(), size_t(4 + a.exportSize() + b.exportSize()));
  EXPECT_EQ(words[1], 0x15007u);
  EXPECT_EQ(words[2], 2u);
  EXPECT_TRUE(evc_templateChecksum(words.data()));

  // The sums checked by an independent script over the stored words.
  const std::vector<std::vector<uint32>> templates = {words, exported(a), exported(b),
                                                      exported(compact({2, -2, 7}, 4))};
  std::string command = std::string("/usr/bin/python3 ") + EVC_TEMPLATE_SUM_SCRIPT;
  const char* tmp = getenv("TMPDIR");
  std::vector<std::string> names;
  for (size_t i = 0; i < templates.size(); ++i) {
    const std::string name = std::string(tmp != nullptr ? tmp : P_tmpdir) + "/evc_template_" +
                             std::to_string(getpid()) + "_" + std::to_string(i);
    FILE* f = fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(templates[i].data(), 4, templates[i].size(), f);
    fclose(f);
    command += " " + name;
    names.push_back(name);
  }
  EXPECT_EQ(system(command.c_str()), 0);
  for (const std::string& name : names) remove(name.c_str());

  evc_CueArr back;
  EXPECT_EQ(back.importArr(words.data(), int32(words.size())), int32(words.size()));
  ASSERT_EQ(back.size(), 2);
  EXPECT_EQ(exported(back), words);

  const std::vector<uint32> probe = exported(a);
  const float best = evc_sim(probe.data(), int32(probe.size()), words.data(), int32(words.size()));
  EXPECT_FLOAT_EQ(best, a.sim(a));
  EXPECT_FLOAT_EQ(evc_sim(words.data(), int32(words.size()), probe.data(), int32(probe.size())),
                  best);
  evc_CueArr empty;
  const std::vector<uint32> none = exported(empty);
  EXPECT_EQ(evc_sim(probe.data(), int32(probe.size()), none.data(), int32(none.size())), 0.0f);
  EXPECT_NE(ebs_errorText([&] {
              evc_sim(probe.data(), int32(probe.size()), none.data(), 3);
            }).find("Corrupt data"),
            std::string::npos);
  EXPECT_NE(ebs_errorText([&] {
              back.importArr(probe.data(), int32(probe.size()));
            }).find("Object id mismatch (detected id is of object evc_CompactCue)"),
            std::string::npos);
  // An element whose size word is 0 would never advance.
  std::vector<uint32> stuck = words;
  stuck[4] = 0;
  EXPECT_NE(ebs_errorText([&] {
              evc_sim(probe.data(), int32(probe.size()), stuck.data(), int32(stuck.size()));
            }).find("Corrupt data"),
            std::string::npos);
}

TEST_F(EvcCompactCue, ConsistencyAndRepairOverDamagedTemplates) {
  std::mt19937 rng(17);
  const std::vector<uint32> small = exported(compact(randomValues(rng, 100), 8));  // 36 words
  const std::vector<uint32> valid = exported(compact(randomValues(rng, 128 * 32 / 16), 16));
  ASSERT_GE(valid.size(), 128u);
  std::vector<uint32> badSum = valid;
  badSum[20] += 1;
  std::vector<uint32> huge = valid;
  huge[0] = 4 * 40000;
  fixChecksum(huge, 9);
  struct Case {
    const char* what;
    const std::vector<uint32>* words;
    bool consistent;
    const char* report;
    int32 repair;
  } cases[] = {
      {"valid", &valid, true, "unchanged", 0},
      {"too small for its size", &small, false,
       "Suspect corruption: Template header contains incorrect size value.\n", 0},
      {"checksum", &badSum, false, "Suspect corruption: Checksum test failed\n", 10},
      // The checksum itself still holds over the 40000 words.
      {"size word too large", &huge, false,
       "Suspect corruption: Template header contains incorrect size value.\n", 0},
  };
  const evc_Relator relator;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ebs_String report = "unchanged";
    std::vector<uint32> copy = *c.words;
    if (copy[0] / 4 > copy.size()) copy.resize(copy[0] / 4);  // readable in full
    EXPECT_EQ(relator.isConsistent(copy.data(), &report), c.consistent);
    EXPECT_STREQ(report.cStr(), c.report);
    EXPECT_EQ(relator.isConsistent(copy.data(), nullptr), c.consistent);
    EXPECT_EQ(relator.repair(copy.data()), c.repair);
    EXPECT_EQ(copy[1], (*c.words)[1]);  // never changed
  }
  ebs_String report;
  EXPECT_FALSE(relator.isConsistent(nullptr, &report));
  EXPECT_STREQ(report.cStr(), "Template pointer is NULL\n");
  EXPECT_FALSE(evc_templateChecksum(nullptr));
}

TEST_F(EvcCompactCue, FloatCuesAndTheFermiMapping) {
  // Knots are exact, chords stay within 0.0031, and the tails saturate.
  for (float x = -10; x < 10; x += 0.5f) {
    EXPECT_NEAR(vfh_fastFermi(x), 1 / (1 + std::exp(-x)), 1e-6) << x;
    EXPECT_NEAR(vfh_fastFermi(x + 0.25f), 1 / (1 + std::exp(-(x + 0.25f))), 0.0031) << x;
  }
  EXPECT_FLOAT_EQ(vfh_fastFermi(-10.5f), 1e-5f);
  EXPECT_FLOAT_EQ(vfh_fastFermi(10), 0.99999f);
  EXPECT_FLOAT_EQ(vfh_fastFermi(32768), 0.99999f);

  const evc_FloatCue a = floatCue({0.5f, 0.25f, 1}, 0, 20);
  const evc_FloatCue b = floatCue({1, 2, -0.5f}, 0.2f, 10);
  const float s = 0.5f * 1 + 0.25f * 2 + 1 * -0.5f;
  EXPECT_FLOAT_EQ(a.sim(b), vfh_fastFermi((s - 0.1f) * 15));
  const evc_FloatCue longer = floatCue({3, 4, 0, 9, 9});
  const evc_FloatCue shorter = floatCue({0.6f, 0.8f, 0});
  EXPECT_FLOAT_EQ(shorter.sim(longer), vfh_fastFermi((1.0f - 0) * 20));
  EXPECT_EQ(floatCue({1, 1}).sim(floatCue({0, 0, 5})), 0.0f);
  evc_FloatCue other = a;
  other.formatIdE = 3;
  EXPECT_NE(ebs_errorText([&] { a.sim(other); }).find("Cues have incompatible formats"),
            std::string::npos);
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    evc_FloatCue read;
    ebs_readRecord(io, ebs_record(io, b), read);
    EXPECT_FLOAT_EQ(read.fermiCenterE, 0.2f);
    EXPECT_EQ(read.vecE.size(), 3);
  }
  evc_CueArr none;
  EXPECT_EQ(none.sim(a), 0.0f);
}

// Exactly the classes built so far among those the table marks creatable.
TEST_F(EvcCompactCue, FactoryCreatesTheBuiltClasses) {
  const std::set<uint32> creatable = {0x15004, 0x15006, 0x15007, 0x15008, 0x15009, 0x1500A,
                                      0x1500B, 0x1500E, 0x1500F, 0x15010, 0x15011, 0x15012,
                                      0x15013, 0x15014, 0x15015, 0x1501B, 0x1501C};
  for (int32 i = 0; i < evc_classCount; ++i) {
    const ebs_ClassId& cid = evc_classIdArr[i];
    SCOPED_TRACE(cid.name);
    ebs_Object* object = nullptr;
    const std::string error = ebs_errorText([&] { object = evc_create(cid.number); });
    if (creatable.count(cid.number) != 0) {
      ASSERT_EQ(error, "");
      EXPECT_STREQ(object->classId().name, cid.name);
      delete object;
    } else {
      EXPECT_NE(error.find(std::string("creation of class '") + cid.name +
                           "' is disabled or not implemented"),
                std::string::npos);
    }
  }
  EXPECT_NE(ebs_errorText([] {
              evc_create(0x1501D);
            }).find("cannot create class of type number '86045' class is not registred"),
            std::string::npos);
  // The factory reads only the class index; the other bits of the number are
  // not looked at.
  ebs_Object* object = evc_create(0x7015010);
  EXPECT_STREQ(object->classId().name, "evc_CompactCue");
  delete object;
}

}  // namespace

#include "vision/evc/evc_small_cues.h"

namespace {

TEST(EvcSmallCues, ForwardAndCompareElementwise) {
  evc_init();
  const evc_FloatCue a = floatCue({1, 0}), b = floatCue({0.5f, 0.5f});
  evc_IdCue id;
  id = static_cast<const ebs_Object&>(a);
  id.idE = 7;
  EXPECT_FLOAT_EQ(id.sim(b), a.sim(b));
  EXPECT_EQ(id.formatId(), 0);
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    evc_IdCue back;
    ebs_readRecord(io, ebs_record(io, id), back);
    EXPECT_EQ(back.idE, 7);
    EXPECT_FLOAT_EQ(back.sim(b), a.sim(b));
  }
  EXPECT_NE(ebs_errorText([&] {
              id = static_cast<const ebs_Object&>(ebs_IntArr());
            }).find("cannot convert class 'ebs_IntArr&' into 'evc_IdCue&'"),
            std::string::npos);
  EXPECT_NE(ebs_errorText([] { evc_IdCue().sim(floatCue({1})); }).find("no cue is referenced"),
            std::string::npos);

  evc_CueArr arr;
  arr.arrE.size(2);
  arr.arrE[0] = a;
  arr.arrE[1] = b;
  ebs_FloatArr sims;
  evc_CueCollectionRelator().simArr(b, arr, sims);
  ASSERT_EQ(sims.size(), 2);
  EXPECT_FLOAT_EQ(sims[0], b.sim(a));
  evc_ArrRelator().sim(b, arr.arrE, sims);
  EXPECT_FLOAT_EQ(sims[1], b.sim(b));
  EXPECT_NE(ebs_errorText([&] { evc_DispSimRelator().sim(a, b); }).find("cannot compute disparity"),
            std::string::npos);
  EXPECT_NE(
      ebs_errorText([] { evc_CueCollectionRelator().simArrIgnoreId(); }).find("not available"),
      std::string::npos);
}

}  // namespace
