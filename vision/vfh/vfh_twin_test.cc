// Twin templates: the exported layout read back by an independent decoder,
// the band mapping, the half relators and the refusal of exported pairs
// that do not hold what their words claim.

#include "vision/vfh/vfh_twin.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vfh/vfh_bit_cues.h"
#include "vision/vfh/vfh_fast_fermi.h"
#include "vision/vfh/vfh_library.h"
#include "vision/vfs/vfs_sim_normers.h"
#include "vision/vision_libraries.h"

namespace {

using Words = std::vector<uint32>;

std::string errorAfter(const char* signatureA, const std::string& textA) {
  return std::string("ert_Error ") + signatureA + ":\n" + textA;
}

constexpr const char* arrSim =
    "float vfh_TwinRelator::sim( const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A, "
    "int32 arr2SizeA ) const";
constexpr const char* exportSig =
    "int32 vfh_TwinCue::exportArr( uint32* arrA, int32 arrSizeA ) const";

// A packed bit template of nodesA nodes of 32 bits each, equal weights,
// centre 0.5 and factor 4: equal templates score fastFermi(2).
vfh_BitVecArrCue bitTemplate(const Words& dataA) {
  vfh_BitVecArrCue cue;
  cue.sizeE = static_cast<int32>(dataA.size());
  cue.subSizeE = 32;
  cue.blockSizeE = 1;
  cue.fermiCenterE = 0.5f;
  cue.fermiFactorE = 4.0f;
  cue.wgtArrE.size(cue.sizeE);
  cue.dataE.size(cue.sizeE);
  for (int32 i = 0; i < cue.sizeE; ++i) {
    cue.wgtArrE[i] = 1.0f / static_cast<float>(cue.sizeE);
    cue.dataE[i] = static_cast<int32>(dataA[static_cast<size_t>(i)]);
  }
  return cue;
}

vfh_TwinCue twin(const evc_Cue* cue1A, const evc_Cue* cue2A) {
  vfh_TwinCue cue;
  if (cue1A != nullptr) cue.cue1RefE = *cue1A;
  if (cue2A != nullptr) cue.cue2RefE = *cue2A;
  return cue;
}

Words exported(const evc_Cue& cueA) {
  Words words(static_cast<size_t>(cueA.exportSize()));
  EXPECT_EQ(cueA.exportArr(words.data(), static_cast<int32>(words.size())),
            static_cast<int32>(words.size()));
  return words;
}

std::string decoded(const Words& wordsA) {
  char name[] = "vfh_twin_XXXXXX";
  const int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, wordsA.data(), 4 * wordsA.size()), static_cast<ssize_t>(4 * wordsA.size()));
  close(fd);
  const std::string command =
      std::string("/usr/bin/python3 ") + VFH_TWIN_TEMPLATE_DECODER + " " + name;
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  std::string text;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
  EXPECT_EQ(pclose(pipe), 0);
  remove(name);
  return text;
}

// Bounds 0 and 1 for both similarities, the uncertain band [0.4, 0.6]
// mapped onto [0.3, 0.7], equal weights.
vfh_TwinBand sampleBand() {
  vfh_TwinBand band;
  band.ls1BoundE = 0.0f;
  band.us1BoundE = 1.0f;
  band.ls2BoundE = 0.0f;
  band.us2BoundE = 1.0f;
  band.ls1ThrE = 0.4f;
  band.us1ThrE = 0.6f;
  band.minSimE = 0.0f;
  band.lthSimE = 0.3f;
  band.uthSimE = 0.7f;
  band.maxSimE = 1.0f;
  band.wgt1E = 0.5f;
  band.wgt2E = 0.5f;
  return band;
}

class VfhTwinTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { vision_initAllLibraries(); }
};

TEST_F(VfhTwinTest, ExportDecodedIndependently) {
  const vfh_BitVecArrCue one = bitTemplate({0x12345678u});
  const vfh_BitVecArrCue two = bitTemplate({0xFFFF0000u, 0x0000FFFFu});
  // One node: 1 + 1 + 9 words; two nodes: 2 + 2 + 9.
  const std::string firstHalf = "half 1 bytes 44 class 0x41501D sum 0xFFFFFFFF\n";

  const Words both = exported(twin(&one, &two));
  EXPECT_EQ(both.size(), 3u + 11u + 13u);
  EXPECT_EQ(
      decoded(both), "size bytes 108 matches True\nclass 0x415014\n" + firstHalf +
                         "half 2 bytes 52 class 0x41501D sum 0xFFFFFFFF\n"
                         "checksum 0x" +
                         [&] {
                           char hex[16];
                           snprintf(hex, sizeof hex, "%08X", both.back());
                           return std::string(hex) + " expected 0x" + hex;
                         }() +
                         " last True\nsum 0xFFFFFFFF\n");

  const Words firstOnly = exported(twin(&one, nullptr));
  EXPECT_EQ(firstOnly.size(), 4u + 11u);
  const std::string text = decoded(firstOnly);
  EXPECT_NE(text.find(firstHalf + "half 2 empty\n"), std::string::npos) << text;
  EXPECT_NE(text.find("sum 0xFFFFFFFF\n"), std::string::npos) << text;

  // An empty twin: size 20, the class number, two 0 words and the checksum.
  const Words empty = exported(vfh_TwinCue());
  EXPECT_EQ(empty, (Words{20, 0x415014, 0, 0, ~(20u + 0x415014u)}));
  EXPECT_EQ(decoded(empty),
            "size bytes 20 matches True\nclass 0x415014\nhalf 1 empty\nhalf 2 empty\n"
            "checksum 0xFFBEAFD7 expected 0xFFBEAFD7 last True\nsum 0xFFFFFFFF\n");
}

TEST_F(VfhTwinTest, ExportNeedsTheWholeSize) {
  const vfh_BitVecArrCue one = bitTemplate({0x12345678u});
  for (const vfh_TwinCue& cue : {vfh_TwinCue(), twin(&one, nullptr), twin(&one, &one)}) {
    Words words(static_cast<size_t>(cue.exportSize()) - 1, 0xABABABABu);
    EXPECT_EQ(ebs_errorText([&] { cue.exportArr(words.data(), int32(words.size())); }),
              errorAfter(exportSig, "arrSizeA < exportArrSize()"));
    EXPECT_EQ(words, Words(words.size(), 0xABABABABu));
  }
}

TEST_F(VfhTwinTest, BandMapping) {
  struct Case {
    float s1;
    bool hasS2;
    float s2;
    float expected;
  };
  const Case cases[] = {
      // Below the band: [0, 0.4] onto [0, 0.3], the bottom bound clipping.
      {0.2f, true, 0.9f, 0.15f},
      {-0.5f, false, 0.0f, 0.0f},
      // Above: [0.6, 1] onto [0.7, 1], clipped at the top bound.
      {0.8f, true, 0.1f, 0.85f},
      {1.5f, false, 0.0f, 1.0f},
      // Both thresholds lie inside the band: lo = 0.2, hi = 0.8.
      {0.4f, true, 0.6f, 0.5f},
      {0.6f, true, 1.0f, 0.7f},
      {0.4f, false, 0.0f, 0.3f},
      {0.6f, false, 0.0f, 0.7f},
      {0.5f, false, 0.0f, 0.5f},
      // The weighted sum limited to [lo, hi].
      {0.5f, true, -3.0f, 0.3f},
      {0.5f, true, 5.0f, 0.7f},
  };
  const vfh_TwinBand band = sampleBand();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.s1 << " " << c.hasS2 << " " << c.s2);
    EXPECT_NEAR(band.map(c.s1, c.hasS2, c.s2), c.expected, 1e-6f);
  }
}

TEST_F(VfhTwinTest, BandMappingContinuousAtBothThresholdsForTheFirstWeightAlone) {
  std::mt19937 random(56);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int trial = 0; trial < 200; ++trial) {
    vfh_TwinBand band;
    band.ls1BoundE = -1.0f + unit(random);
    band.ls1ThrE = band.ls1BoundE + 0.1f + unit(random);
    band.us1ThrE = band.ls1ThrE + 0.1f + unit(random);
    band.us1BoundE = band.us1ThrE + 0.1f + unit(random);
    band.ls2BoundE = -unit(random);
    band.us2BoundE = unit(random);
    band.minSimE = unit(random);
    band.lthSimE = band.minSimE + unit(random);
    band.uthSimE = band.lthSimE + unit(random);
    band.maxSimE = band.uthSimE + unit(random);
    band.wgt1E = 1.0f;
    band.wgt2E = 0.0f;
    const float s2 = 4.0f * unit(random) - 2.0f;
    for (const float thr : {band.ls1ThrE, band.us1ThrE}) {
      const float at = band.map(thr, true, s2);
      for (const bool hasS2 : {true, false}) {
        EXPECT_NEAR(band.map(thr - 1e-4f, hasS2, s2), at, 1e-2f) << trial;
        EXPECT_NEAR(band.map(thr + 1e-4f, hasS2, s2), at, 1e-2f) << trial;
        EXPECT_NEAR(band.map(thr, false, 0.0f), at, 1e-5f) << trial;
      }
    }
  }
}

TEST_F(VfhTwinTest, TwinSimilaritiesOnObjects) {
  const vfh_BitVecArrCue a = bitTemplate({0x12345678u});
  const vfh_BitVecArrCue b = bitTemplate({0x12345678u ^ 0xFFFF0000u});
  const vfh_BitVecArrCue c = bitTemplate({0x0F0F0F0Fu, 0x33333333u});
  const vfh_BitVecArrCue d = bitTemplate({0x0F0F0F0Fu, 0x33333333u ^ 0xFu});
  const float s1 = a.sim(b);
  const float s2 = c.sim(d);
  ASSERT_NE(s1, s2);

  const vfh_TwinCue full1 = twin(&a, &c);
  const vfh_TwinCue full2 = twin(&b, &d);
  const vfh_TwinCue half1 = twin(&a, nullptr);
  const vfh_TwinCue half2 = twin(&b, nullptr);
  EXPECT_FLOAT_EQ(full1.sim(full2), (s1 + s2) * 0.5f);
  EXPECT_FLOAT_EQ(half1.sim(full2), s1);

  vfh_TwinCue1Relator cue1Relator;
  vfh_TwinCue2Relator cue2Relator;
  EXPECT_FLOAT_EQ(cue1Relator.sim(full1, full2), s1);
  EXPECT_FLOAT_EQ(cue2Relator.sim(full1, full2), s2);
  EXPECT_EQ(cue2Relator.sim(full1, half2), -1.0f);
  EXPECT_EQ(cue2Relator.sim(half1, full2), -1.0f);

  // A band wide enough for both similarities: the second is mixed in only
  // where both twins have one.
  vfh_TwinRelator relator;
  relator.bandE = sampleBand();
  relator.bandE.ls1ThrE = 0.0f;
  relator.bandE.us1ThrE = 1.0f;
  EXPECT_FLOAT_EQ(relator.sim(full1, full2), relator.bandE.map(s1, true, s2));
  EXPECT_FLOAT_EQ(relator.sim(full1, half2), relator.bandE.map(s1, false, 0.0f));
  EXPECT_NE(relator.bandE.map(s1, true, s2), relator.bandE.map(s1, false, 0.0f));

  constexpr const char* objectSim =
      "float vfh_TwinRelator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) const";
  EXPECT_EQ(ebs_errorText([&] { relator.sim(a, full2); }),
            errorAfter(objectSim, "cue1A (vfh_BitVecArrCue) must be vfh_TwinCue"));
  EXPECT_EQ(ebs_errorText([&] { relator.sim(full1, vfh_TwinCue()); }),
            errorAfter(objectSim, "cue1 of either vfh_TwinCue is empty"));
  EXPECT_EQ(ebs_errorText([&] { cue2Relator.sim(full1, b); }),
            errorAfter("float vfh_TwinCue2Relator::sim( const evc_Cue& cue1A, const evc_Cue& "
                       "cue2A ) const",
                       "cue2A (vfh_BitVecArrCue) must be vfh_TwinCue"));
  EXPECT_EQ(ebs_errorText([&] { full1.sim(a); }),
            errorAfter("float vfh_TwinCue::sim( const evc_Cue& cueA ) const",
                       "cueA (vfh_BitVecArrCue) must be vfh_TwinCue"));
}

// The array relator over bit-template halves, with the band of the object
// test: on exported twins it answers as on the objects.
vfh_TwinRelator arrayRelator() {
  vfh_TwinRelator relator;
  relator.rel1RefE = vfh_BitVecArrCueRelator();
  relator.rel2RefE = vfh_BitVecArrCueRelator();
  relator.bandE = sampleBand();
  relator.bandE.ls1ThrE = 0.0f;
  relator.bandE.us1ThrE = 1.0f;
  return relator;
}

float arraySim(const vfh_TwinRelator& relatorA, const Words& aA, const Words& bA) {
  return relatorA.sim(aA.data(), int32(aA.size()), bA.data(), int32(bA.size()));
}

TEST_F(VfhTwinTest, ExportedPairsCompareAsTheObjects) {
  const vfh_BitVecArrCue a = bitTemplate({0x12345678u});
  const vfh_BitVecArrCue b = bitTemplate({0x12345678u ^ 0xFFFF0000u});
  const vfh_BitVecArrCue c = bitTemplate({0x0F0F0F0Fu, 0x33333333u});
  const vfh_BitVecArrCue d = bitTemplate({0x0F0F0F0Fu, 0x33333333u ^ 0xFu});
  const vfh_TwinRelator relator = arrayRelator();
  vfh_TwinRelator objectRelator = relator;
  objectRelator.rel1RefE = ebs_ObjectRef();
  objectRelator.rel2RefE = ebs_ObjectRef();
  const vfh_TwinCue full1 = twin(&a, &c);
  const vfh_TwinCue full2 = twin(&b, &d);
  const vfh_TwinCue half2 = twin(&b, nullptr);
  EXPECT_NEAR(arraySim(relator, exported(full1), exported(full2)), objectRelator.sim(full1, full2),
              1e-6f);
  EXPECT_NEAR(arraySim(relator, exported(full1), exported(half2)), objectRelator.sim(full1, half2),
              1e-6f);
}

TEST_F(VfhTwinTest, TruncatedAndInconsistentPairsRefused) {
  const vfh_BitVecArrCue a = bitTemplate({0x12345678u});
  const vfh_BitVecArrCue c = bitTemplate({0x0F0F0F0Fu, 0x33333333u});
  const Words good = exported(twin(&a, &c));
  // The first half ends at word 2 + 11; the second half's words follow.
  const size_t firstEnd = 2 + 11;
  Words wrongClass = good;
  wrongClass[1] = 0x41501D;
  const Words noFirst = exported(twin(nullptr, &c));
  Words pastEnd = good;
  pastEnd.resize(firstEnd);  // ends right after the first half

  struct Case {
    const char* name;
    Words first;
    Words second;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"empty", Words{}, good, "inconsistent cue data"},
      {"two words", Words{good[0], good[1]}, good, "inconsistent cue data"},
      {"second two words", good, Words{good[0], good[1]}, "inconsistent cue data"},
      {"wrong class", wrongClass, good, "cues have incorrect class id"},
      {"other class", good, wrongClass, "cues have different class ids"},
      {"no first half", noFirst, good, "cue1 of either twin cue is empty"},
      {"no first halves with second halves", noFirst, noFirst, "cue1 of either twin cue is empty"},
      {"first array ends after its first half", pastEnd, good, "inconsistent cue data"},
      {"second array ends after its first half", good, pastEnd, "inconsistent cue data"},
  };
  const vfh_TwinRelator relator = arrayRelator();
  for (const Case& c2 : cases) {
    SCOPED_TRACE(c2.name);
    EXPECT_EQ(ebs_errorText([&] { arraySim(relator, c2.first, c2.second); }),
              errorAfter(arrSim, c2.text));
  }

  vfh_TwinRelator noRelator1 = relator;
  noRelator1.rel1RefE = ebs_ObjectRef();
  EXPECT_EQ(ebs_errorText([&] { arraySim(noRelator1, good, good); }),
            errorAfter(arrSim, "no relator 1 assigned"));
  vfh_TwinRelator noRelator2 = relator;
  noRelator2.rel2RefE = ebs_ObjectRef();
  EXPECT_EQ(ebs_errorText([&] { arraySim(noRelator2, good, good); }),
            errorAfter(arrSim, "no relator 2 assigned"));
}

// One probe against a collection: the twin with a second half mixes it in,
// the one without (the half relator's -1) maps by the first alone.
TEST_F(VfhTwinTest, ArrRelatorOverACollection) {
  const vfh_BitVecArrCue a = bitTemplate({0x12345678u});
  const vfh_BitVecArrCue b = bitTemplate({0x12345678u ^ 0xFFFF0000u});
  const vfh_BitVecArrCue b2 = bitTemplate({0x12345678u ^ 0x0000F000u});
  const vfh_BitVecArrCue c = bitTemplate({0x0F0F0F0Fu, 0x33333333u});
  const vfh_BitVecArrCue d = bitTemplate({0x0F0F0F0Fu, 0x33333333u ^ 0xFu});
  const vfh_TwinCue probe = twin(&a, &c);
  ebs_ObjectArr collection;
  collection.push() = twin(&b, &d);
  collection.push() = twin(&b2, nullptr);
  collection.push() = twin(&a, &c);

  vfh_TwinArrRelator relator;
  relator.rel1RefE = vfh_TwinCue1Relator();
  relator.rel2RefE = vfh_TwinCue2Relator();
  relator.bandE = sampleBand();
  relator.bandE.ls1ThrE = 0.0f;
  relator.bandE.us1ThrE = 1.0f;
  const vfh_TwinBand& band = relator.bandE;
  const std::vector<float> expected = {band.map(a.sim(b), true, c.sim(d)),
                                       band.map(a.sim(b2), false, 0.0f),
                                       band.map(a.sim(a), true, c.sim(c))};
  auto expectSims = [](const ebs_FloatArr& simsA, const std::vector<float>& expectedA) {
    ASSERT_EQ(simsA.size(), static_cast<int32>(expectedA.size()));
    for (int32 i = 0; i < simsA.size(); ++i) EXPECT_NEAR(simsA[i], expectedA[size_t(i)], 1e-6f);
  };
  ebs_FloatArr sims;
  relator.sim(probe, collection, sims);
  expectSims(sims, expected);

  // The first relator as an array relator gives the same array.
  vfs_RelatorSimNormerArrRelator arrRelator;
  arrRelator.relatorE = vfh_TwinCue1Relator();
  vfh_TwinArrRelator throughArr = relator;
  throughArr.rel1RefE = arrRelator;
  throughArr.sim(probe, collection, sims);
  expectSims(sims, expected);

  // The normalisers: (s + 1 - mean) / 2 on the first similarities, then on
  // the mapped ones.
  vfh_TwinArrRelator normed = relator;
  normed.simNormer2RefE = vfs_AvgSimNormer();
  normed.sim(probe, collection, sims);
  const float mean = (expected[0] + expected[1] + expected[2]) / 3.0f;
  expectSims(sims, {(expected[0] + 1 - mean) / 2, (expected[1] + 1 - mean) / 2,
                    (expected[2] + 1 - mean) / 2});
  normed.simNormer1RefE = vfs_DummySimNormer();
  normed.sim(probe, collection, sims);
  expectSims(sims, {(expected[0] + 1 - mean) / 2, (expected[1] + 1 - mean) / 2,
                    (expected[2] + 1 - mean) / 2});

  constexpr const char* arrSig =
      "void vfh_TwinArrRelator::sim( const evc_Cue& cueA, const ebs_ObjectCollection& cueArrA, "
      "ebs_FloatArr& simArrA ) const";
  vfh_TwinArrRelator noRel1 = relator;
  noRel1.rel1RefE = ebs_ObjectRef();
  vfh_TwinArrRelator wrongRel1 = relator;
  wrongRel1.rel1RefE = vfs_AvgSimNormer();
  vfh_TwinArrRelator wrongRel2 = relator;
  wrongRel2.rel2RefE = arrRelator;
  vfh_TwinArrRelator noRel2 = relator;
  noRel2.rel2RefE = ebs_ObjectRef();
  const std::string rel1Text = ": rel1RefE must either be evc_Relator or evc_ArrRelator";
  const std::string rel2Text = ": rel2RefE must be evc_Relator";
  for (const auto& entry :
       std::vector<std::pair<const vfh_TwinArrRelator*, std::string>>{{&noRel1, rel1Text},
                                                                      {&wrongRel1, rel1Text},
                                                                      {&wrongRel2, rel2Text},
                                                                      {&noRel2, rel2Text}}) {
    const vfh_TwinArrRelator* r = entry.first;
    const std::string& text = entry.second;
    SCOPED_TRACE(text);
    relator.sim(probe, collection, sims);
    EXPECT_EQ(ebs_errorText([&] { r->sim(probe, collection, sims); }), errorAfter(arrSig, text));
    expectSims(sims, expected);  // a failing comparison leaves the array
  }
}

TEST_F(VfhTwinTest, RecordsAndFactory) {
  const vfh_BitVecArrCue a = bitTemplate({0x12345678u});
  vfh_TwinRelator relator = arrayRelator();
  relator.bandE.wgt2E = 0.25f;
  vfh_TwinCue1Relator cue1Relator;
  cue1Relator.relatorE = vfh_BitVecArrCueRelator();
  const vfh_TwinCue2Relator cue2Relator;
  const vfh_TwinCue cue = twin(&a, nullptr);
  vfh_TwinArrRelator arrRelator;
  arrRelator.rel1RefE = cue1Relator;
  arrRelator.simNormer2RefE = vfs_AvgSimNormer();
  arrRelator.bandE.us2BoundE = 0.5f;
  for (const ebs_Object* object :
       std::vector<const ebs_Object*>{&cue, &relator, &cue1Relator, &cue2Relator, &arrRelator}) {
    ebs_expectRecordRoundTrip(*object);
    // The object assignment copies deeply and refuses other classes.
    ebs_ObjectPtr copy = object->clone();
    EXPECT_EQ(ebs_record(esm_IO_ASCII, *copy), ebs_record(esm_IO_ASCII, *object));
    const std::string name = object->classId().name;
    EXPECT_EQ(ebs_errorText([&] { *copy = a; }),
              "ert_Error ebs_Object& " + name +
                  "::operator=( const ebs_Object& objectA ) : cannot convert class "
                  "'vfh_BitVecArrCue&' into '" +
                  name + "&'");
    // A record cut short in its last field leaves the object read into as
    // the factory made it.
    for (const esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
      const std::string whole = ebs_record(type, *object);
      ebs_Object* made = vfh_create(object->classId().number);
      ebs_ObjectPtr fresh(made);
      made->unref();
      const std::string before = ebs_record(type, *fresh);
      EXPECT_NE(ebs_errorText([&] {
                  const size_t cut = type == esm_IO_ASCII ? whole.rfind('=') : whole.size() - 2;
                  ebs_readRecord(type, whole.substr(0, cut), *fresh);
                }),
                "")
          << name;
      EXPECT_EQ(ebs_record(type, *fresh), before) << name;
    }
  }
  EXPECT_NE(ebs_record(esm_IO_ASCII, relator).find("wgt 2 = 0.25\n"), std::string::npos)
      << ebs_record(esm_IO_ASCII, relator);
  EXPECT_NE(ebs_record(esm_IO_ASCII, arrRelator).find("us 2 bound =       0.5\n"),
            std::string::npos)
      << ebs_record(esm_IO_ASCII, arrRelator);
}

}  // namespace
