// Fused templates: the converter gathering member cues, the weighted mean
// that leaves out negative member similarities (cue and array forms), the
// exported array checked by an independent script, the refused malformed
// arrays, and the records, including the retired fields of version 1.02.

#include "vision/vfr/vfr_fused.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/ets/ets_maps.h"
#include "vision/evc/evc_small_cues.h"
#include "vision/vfr/vfr_advanced_converter.h"
#include "vision/vfr/vfr_converter_test_fixture.h"
#include "vision/vfr/vfr_gabor_creators.h"
#include "vision/vfr/vfr_library.h"
#include "vision/vfr/vfr_test_cues.h"

namespace {

class VfrFusedTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { vfr_init(); }
};

// A member template of fixed words; word 1 carries its similarity in
// hundredths (as a signed value), which WordRelator reads back.
class WordCue : public evc_Cue {
 public:
  explicit WordCue(std::vector<uint32> wordsA) : wordsE(std::move(wordsA)) {}
  ebs_ObjectPtr clone() const override { return vfr_testOwned(new WordCue(wordsE)); }
  int32 exportSize() const override { return static_cast<int32>(wordsE.size()); }
  int32 exportArr(uint32* arrA, int32 arrSizeA) const override {
    EXPECT_GE(arrSizeA, exportSize());
    std::copy(wordsE.begin(), wordsE.end(), arrA);
    return exportSize();
  }
  std::vector<uint32> wordsE;
};

// wordsA words: the size in bytes, the similarity in hundredths, then fill.
WordCue wordCue(int32 wordsA, int32 hundredthsA) {
  std::vector<uint32> words(static_cast<size_t>(wordsA), 0x5A5A5A5Au);
  words[0] = static_cast<uint32>(4 * wordsA);
  if (wordsA > 1) words[1] = static_cast<uint32>(hundredthsA);
  return WordCue(words);
}

// The array similarity of a member: the first template's word 1 in
// hundredths; it also checks that it was handed the member's own words.
class WordRelator : public evc_Relator {
 public:
  ebs_ObjectPtr clone() const override { return vfr_testOwned(new WordRelator()); }
  using evc_Relator::sim;
  float sim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A,
            int32 arr2SizeA) const override {
    EXPECT_EQ(arr1A[0], static_cast<uint32>(4 * arr1SizeA));
    EXPECT_EQ(arr2A[0], static_cast<uint32>(4 * arr2SizeA));
    return static_cast<float>(static_cast<int32>(arr1A[1])) / 100.0f;
  }
};

// The sum of the vector, standing for any scalar map.
class SumMap : public ets_ScalarMap {
 public:
  ebs_ObjectPtr clone() const override { return vfr_testOwned(new SumMap()); }
  float map(const ets_FloatVec& vecA) const override {
    float sum = 0;
    for (int32 i = 0; i < vecA.size(); ++i) sum += vecA[i];
    return sum;
  }
};

// Member similarities by cue id: the table's value for (id1, id2).
const vfr_TestSimTable& memberSims() {
  static const vfr_TestSimTable table = [](int a, int b) {
    return a == b ? 1.0f : static_cast<float>(a + b) / -100.0f;
  };
  return table;
}

template <class Cue>
vfr_FusedCue fusedOf(const std::vector<Cue>& membersA) {
  vfr_FusedCue fused;
  fused.cueArrE.size(static_cast<int32>(membersA.size()));
  for (size_t i = 0; i < membersA.size(); ++i) fused.cueArrE[static_cast<int32>(i)] = membersA[i];
  return fused;
}

vfr_FusedRelator relatorOf(const std::vector<float>& weightsA,
                           const std::vector<vfr_TestSimTable>& tablesA) {
  vfr_FusedRelator relator;
  const int32 n = static_cast<int32>(weightsA.size());
  relator.weightArrE.size(n);
  relator.relatorArrE.size(n);
  for (int32 i = 0; i < n; ++i) {
    relator.weightArrE[i] = weightsA[static_cast<size_t>(i)];
    if (tablesA.empty()) {
      relator.relatorArrE[i] = WordRelator();
    } else {
      relator.relatorArrE[i] = vfr_TestRelator(tablesA[static_cast<size_t>(i)]);
    }
  }
  return relator;
}

vfr_TestSimTable constant(float simA) {
  return [simA](int, int) { return simA; };
}

std::vector<uint32> exported(const evc_Cue& cueA) {
  std::vector<uint32> words(static_cast<size_t>(cueA.exportSize()));
  EXPECT_EQ(cueA.exportArr(words.data(), static_cast<int32>(words.size())),
            static_cast<int32>(words.size()));
  return words;
}

TEST_F(VfrFusedTest, WeightedMeanSkipsNegativeSimilarities) {
  const vfr_FusedCue a = fusedOf<vfr_TestCue>({{1, &memberSims()}, {2, &memberSims()}});
  const vfr_FusedCue b = fusedOf<vfr_TestCue>({{3, &memberSims()}, {4, &memberSims()}});
  struct Case {
    float sim0, sim1;
    float expected;
  };
  for (const Case& c : std::vector<Case>{
           {0.9f, -1.0f, 0.9f}, {0.9f, 0.3f, 0.7f}, {-0.5f, -1.0f, 0.0f}, {0.0f, 0.6f, 0.2f}}) {
    SCOPED_TRACE(testing::Message() << c.sim0 << " " << c.sim1);
    const vfr_FusedRelator relator = relatorOf({2, 1}, {constant(c.sim0), constant(c.sim1)});
    EXPECT_FLOAT_EQ(relator.sim(a, b), c.expected);
    // The array form joins the same way.
    const vfr_FusedCue wa =
        fusedOf<WordCue>({wordCue(6, int32(c.sim0 * 100)), wordCue(3, int32(c.sim1 * 100))});
    const std::vector<uint32> words = exported(wa);
    const vfr_FusedRelator arrRelator = relatorOf({2, 1}, {});
    EXPECT_FLOAT_EQ(
        arrRelator.sim(words.data(), int32(words.size()), words.data(), int32(words.size())),
        c.expected);
    // vec keeps the negative ones; a scalar map sees them.
    ets_FloatVec vec;
    relator.vec(a, b, vec);
    ASSERT_EQ(vec.size(), 2);
    EXPECT_FLOAT_EQ(vec[0], 2 * c.sim0);
    EXPECT_FLOAT_EQ(vec[1], c.sim1);
    vfr_FusedRelator mapped = relator;
    mapped.sclMapE = SumMap();
    EXPECT_FLOAT_EQ(mapped.sim(a, b), 2 * c.sim0 + c.sim1);
    vfr_FusedRelator arrMapped = arrRelator;
    arrMapped.sclMapE = SumMap();
    EXPECT_NEAR(arrMapped.sim(words.data(), int32(words.size()), words.data(), int32(words.size())),
                2 * c.sim0 + c.sim1, 1e-5);
  }
  // A member similarity that is not a number is no similarity of at least
  // 0 either: it is left out like a negative one.
  const vfr_FusedRelator relator =
      relatorOf({2, 1}, {constant(std::numeric_limits<float>::quiet_NaN()), constant(0.3f)});
  EXPECT_FLOAT_EQ(relator.sim(a, b), 0.3f);
}

TEST_F(VfrFusedTest, MembersPairUpToTheShorterSide) {
  const vfr_FusedCue three =
      fusedOf<vfr_TestCue>({{1, &memberSims()}, {2, &memberSims()}, {3, &memberSims()}});
  const vfr_FusedCue two = fusedOf<vfr_TestCue>({{1, &memberSims()}, {2, &memberSims()}});
  vfr_FusedRelator relator = relatorOf({1, 1, 1}, {memberSims(), memberSims(), memberSims()});
  EXPECT_FLOAT_EQ(relator.sim(three, two), 1.0f);
  long calls = 0;
  for (int32 i = 0; i < 3; ++i) {
    calls += dynamic_cast<const vfr_TestRelator&>(relator.relatorArrE.elementObject(i)).callsE;
  }
  EXPECT_EQ(calls, 2);

  // The cue's own similarity: the plain mean over the shared members.
  const vfr_FusedCue other = fusedOf<vfr_TestCue>({{1, &memberSims()}, {5, &memberSims()}});
  EXPECT_FLOAT_EQ(three.sim(other), (1.0f - 0.07f) / 2);
  EXPECT_EQ(vfr_FusedCue().sim(other), 0.0f);

  const vfr_TestCue plain(1, &memberSims());
  EXPECT_EQ(
      ebs_errorText([&] { three.sim(plain); }),
      "ert_Error float vfr_FusedCue::sim( const evc_Cue& cueA ) const:\n cueA (evc_Cue) is not "
      "vfr_FusedCue");
  EXPECT_EQ(ebs_errorText([&] { relator.sim(three, plain); }),
            "ert_Error float vfr_FusedRelator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) "
            "const:\nCannot compare vfr_FusedCue with evc_Cue");
  relator.sclMapE = SumMap();
  EXPECT_NE(ebs_errorText([&] { relator.sim(plain, three); }).find("vfr_FusedRelator::vec"),
            std::string::npos);
}

TEST_F(VfrFusedTest, ExportedArray) {
  const vfr_FusedCue fused = fusedOf<WordCue>({wordCue(10, 42)});
  ASSERT_EQ(fused.exportSize(), 15);
  const std::vector<uint32> words = exported(fused);
  ASSERT_EQ(words.size(), 15u);
  EXPECT_EQ(words[0], 60u);
  EXPECT_EQ(words[1], 0x40101Eu);
  EXPECT_EQ(words[2], 0u);
  EXPECT_EQ(words[3], 1u);
  EXPECT_EQ(std::vector<uint32>(words.begin() + 5, words.end()), wordCue(10, 42).wordsE);
  const std::vector<uint32> two = exported(fusedOf<WordCue>({wordCue(4, 1), wordCue(7, 2)}));

  // Size word and checksum by an independent reader of the stored words.
  std::string command = std::string("/usr/bin/python3 ") + EVC_TEMPLATE_SUM_SCRIPT;
  const char* tmp = getenv("TMPDIR");
  std::vector<std::string> names;
  int index = 0;
  for (const std::vector<uint32>* t : {&words, &two}) {
    const std::string name = std::string(tmp != nullptr ? tmp : P_tmpdir) + "/vfr_fused_" +
                             std::to_string(getpid()) + "_" + std::to_string(index++);
    FILE* f = fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(t->data(), 4, t->size(), f);
    fclose(f);
    command += " " + name;
    names.push_back(name);
  }
  EXPECT_EQ(system(command.c_str()), 0);
  for (const std::string& name : names) remove(name.c_str());

  std::vector<uint32> small(14);
  EXPECT_EQ(ebs_errorText([&] { fused.exportArr(small.data(), 14); }),
            "ert_Error int32 vfr_FusedCue::exportArr( uint32* arrA, int32 arrSizeA ) "
            "const:\ninsufficient external cue-memory allocated\n60 bytes required\n56 bytes "
            "allocated\n");
}

TEST_F(VfrFusedTest, MalformedArraysAreRefused) {
  const std::string prefix =
      "ert_Error virtual float vfr_FusedRelator::sim( const uint32* arr1A, int32 arr1SizeA, const "
      "uint32* "
      "arr2A, int32 arr2SizeA ) const:\n";
  const std::vector<uint32> good = exported(fusedOf<WordCue>({wordCue(6, 50), wordCue(3, 20)}));
  const int32 whole = int32(good.size());
  const vfr_FusedRelator relator = relatorOf({1, 1}, {});
  ASSERT_FLOAT_EQ(relator.sim(good.data(), whole, good.data(), whole), 0.35f);

  struct Case {
    const char* name;
    std::function<void(std::vector<uint32>&)> edit;
    int32 size;  // the words handed over; -1 all
    std::string message;
  };
  const std::vector<Case> cases = {
      {"four words", [](std::vector<uint32>&) {}, 4, "Incorrect cue formet"},
      {"size word beyond the words", [](std::vector<uint32>&) {}, 10, "Corrupt cue data"},
      {"other class", [](std::vector<uint32>& w) { w[1] = 0x401017; }, -1,
       "Cue relates to different object"},
      {"other count", [](std::vector<uint32>& w) { w[3] = 3; }, -1, "Number of fused cues differ"},
      {"member beyond the array", [](std::vector<uint32>& w) { w[11] = 4 * 4; }, -1,
       "Corrupt cue data"},
      {"member of no words", [](std::vector<uint32>& w) { w[11] = 3; }, -1, "Corrupt cue data"},
      {"member beyond the size word", [](std::vector<uint32>& w) { w[0] = 4 * 12; }, -1,
       "Corrupt cue data"},
      {"first member too long", [](std::vector<uint32>& w) { w[5] = 4 * 7; }, -1,
       "Corrupt cue data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32> bad = good;
    c.edit(bad);
    const int32 size = c.size < 0 ? int32(bad.size()) : c.size;
    // Either side refuses; the count check needs the first side intact.
    EXPECT_EQ(ebs_errorText([&] { relator.sim(good.data(), whole, bad.data(), size); }),
              prefix + c.message);
    if (std::string(c.name) != "other count") {
      EXPECT_EQ(ebs_errorText([&] { relator.sim(bad.data(), size, good.data(), whole); }),
                prefix + c.message);
    }
  }
  EXPECT_EQ(ebs_errorText([&] {
              relatorOf({1, 1, 1}, {}).sim(good.data(), whole, good.data(), whole);
            }),
            prefix + "Improper amount of weights");
  vfr_FusedRelator fewRelators = relator;
  fewRelators.relatorArrE.size(1, true);
  EXPECT_EQ(ebs_errorText([&] { fewRelators.sim(good.data(), whole, good.data(), whole); }),
            prefix + "Improper amount of relators");
}

// A module that leaves a plain float cue, not inside an id cue.
class PlainCueModule : public epi_Module {
 public:
  ebs_ObjectPtr clone() const override { return vfr_testOwned(new PlainCueModule()); }
  void inProcess() const override {
    evc_FloatCue cue;
    cue.vecE.size(3);
    cue.vecE.fill(0.5f);
    dcr().put(epi_MAIN_VISUAL_CUE, cue);
  }
};

TEST_F(VfrFusedTest, ConverterGathersEachConvertersCue) {
  vfr_AdvancedConverter advanced;
  vfr_GaborFeatureVectorCreator creator;
  creator.gaborParamE = vfr_testing::gaborParam();
  creator.refGraphE = vfr_testing::refGraph();
  creator.workWidthE = 64;
  creator.eyeDistanceE = 24;
  advanced.featureVectorCreatorE = creator;
  vfr_FusedConverter converter;
  converter.converterListE.append() = vfr_testing::converterOf();
  converter.converterListE.append() = PlainCueModule();
  converter.converterListE.append() = advanced;

  const evc_IdCue idCue = vfr_testing::convert(converter);
  EXPECT_EQ(idCue.idE, vfr_testing::imageId);
  const auto& fused = dynamic_cast<const vfr_FusedCue&>(idCue.cue());
  ASSERT_EQ(fused.size(), 3);
  EXPECT_STREQ(fused.cue(0).classId().name, "egc_APhHomCueArr");
  EXPECT_STREQ(fused.cue(1).classId().name, "evc_FloatCue");
  EXPECT_STREQ(fused.cue(2).classId().name, "evc_CompactCue");

  vfr_FusedConverter foreign;
  foreign.converterListE.append() = ebs_FloatObj(1);
  epi_CommonDCR carrier = vfr_testing::faceCarrier();
  EXPECT_NE(ebs_errorText([&] { foreign.in(carrier); }).find("converter 0 is a 'ebs_FloatObj'"),
            std::string::npos);
}

TEST_F(VfrFusedTest, Records) {
  vfr_FusedConverter converter;
  converter.converterListE.append() = vfr_testing::converterOf();
  ebs_expectRecordRoundTrip(converter);

  evc_FloatCue member;
  member.vecE.size(2);
  member.vecE.fill(0.25f);
  ebs_expectRecordRoundTrip(fusedOf<evc_FloatCue>({member, member}));

  vfr_FusedRelator relator;
  relator.relatorArrE.size(2);
  relator.relatorArrE[0] = evc_Relator();
  relator.relatorArrE[1] = evc_Relator();
  relator.weightArrE.size(2);
  relator.weightArrE[0] = 2;
  relator.weightArrE[1] = 0.5f;
  ebs_expectRecordRoundTrip(relator);

  // Version 1.02 carried eight retired fields after the scalar map.
  const std::string text = ebs_record(esm_IO_ASCII, relator);
  ASSERT_NE(text.find("1.03"), std::string::npos);
  std::string old = text;
  old.replace(old.find("1.03"), 4, "1.02");
  old +=
      "sim thr = 0.5\nmax sim thr = 0.9\nfuse thr = 0.1\ncreate clusters pairs cap = 100\n"
      "assign clusters pairs cap = -1\ncompare clusters pairs cap = 7\n"
      "compare clusters norm = vfr_SIM_NORM_RMS\ncompare to cluster norm = vfr_SIM_NORM_AVG\n";
  vfr_FusedRelator fromText;
  const int64 at = ebs_readRecord(esm_IO_ASCII, old, fromText);
  EXPECT_EQ(old.find_first_not_of(" \n", static_cast<size_t>(at)), std::string::npos);
  EXPECT_EQ(ebs_record(esm_IO_ASCII, fromText), text);

  const std::string binary = ebs_record(esm_IO_BINARY, relator);
  const std::string version103 = binaryClassId(0x40101F) + le32(103);
  ASSERT_EQ(binary.compare(0, version103.size(), version103), 0);
  std::string oldBinary = binaryClassId(0x40101F) + le32(102) + binary.substr(version103.size());
  for (uint32 word : {0x3F000000u, 0x3F666666u, 0x3DCCCCCDu, 100u, 0xFFFFFFFFu, 7u, 2u, 1u}) {
    oldBinary += le32(word);
  }
  vfr_FusedRelator fromBinary;
  EXPECT_EQ(ebs_readRecord(esm_IO_BINARY, oldBinary, fromBinary), int64(oldBinary.size()));
  EXPECT_EQ(ebs_record(esm_IO_BINARY, fromBinary), binary);

  // A misspelt norm is refused as the enumeration refuses it.
  std::string misspelt = old;
  misspelt.replace(misspelt.find("vfr_SIM_NORM_RMS"), 16, "vfr_SIM_NORM_rms");
  vfr_FusedRelator reader;
  EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, misspelt, reader); }), "");

  // Relators and weights must pair up.
  vfr_FusedRelator uneven = relator;
  uneven.weightArrE.size(3, true);
  uneven.weightArrE[2] = 1;
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, ebs_record(esm_IO_ASCII, uneven), reader);
            }).find("2 relators but 3 weights"),
            std::string::npos);
}

}  // namespace
