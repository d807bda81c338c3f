// SDK cues and scored cues: the word array taken in, handed out and
// adopted (size words, checksum test, owning and foreign words), the
// conversions from other cues, the records, and the scored cue's look
// through to the cues it wraps.

#include "vision/vcv/vcv_sdk_cue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/evc/evc_compact_cue.h"
#include "vision/evc/evc_ext_cue.h"
#include "vision/vcv/vcv_library.h"

namespace {

// The checksum word at indexA set so that all words sum to 0xFFFFFFFF.
std::vector<uint32> sealed(std::vector<uint32> wordsA, size_t indexA) {
  wordsA[indexA] = 0;
  uint32 sum = 0;
  for (uint32 w : wordsA) sum += w;
  wordsA[indexA] = ~sum;
  return wordsA;
}

// A normal-header template of a 10-byte body, written out by hand: 8 words.
std::vector<uint32> normalTen() {
  return sealed({32, 0x42E008, 7, 10, 0, 0x04030201, 0x08070605, 0x00000A09}, 4);
}

// A compact template of an 8-byte body.
std::vector<uint32> compactEight() { return sealed({20, 7, 0, 0x11111111, 0x22222222}, 2); }

std::vector<uint32> exported(const evc_Cue& cueA) {
  std::vector<uint32> words(static_cast<size_t>(cueA.exportSize()));
  EXPECT_EQ(cueA.exportArr(words.data(), static_cast<int32>(words.size())),
            static_cast<int32>(words.size()));
  return words;
}

class VcvSdkCueTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { vcv_init(); }
};

TEST_F(VcvSdkCueTest, ImportsExportsAndAnswersWordThree) {
  const std::vector<uint32> words = normalTen();
  vcv_SdkCue cue;
  EXPECT_EQ(cue.formatId(), -1);
  EXPECT_EQ(cue.exportSize(), 0);
  EXPECT_EQ(cue.importArr(words.data(), 8), 8);
  EXPECT_TRUE(cue.ownsTemplate());
  EXPECT_EQ(cue.exportSize(), 8);
  // Word 3: the body size of a normal header, the first body word of a
  // compact one.
  EXPECT_EQ(cue.formatId(), 10);
  std::vector<uint32> seven(7, 0xAAAAAAAA);
  EXPECT_EQ(cue.exportArr(seven.data(), 7), -1);
  EXPECT_EQ(seven, std::vector<uint32>(7, 0xAAAAAAAA));
  EXPECT_EQ(exported(cue), words);

  vcv_SdkCue compact;
  const std::vector<uint32> c = compactEight();
  EXPECT_EQ(compact.importArr(c.data(), 5), 5);
  EXPECT_EQ(compact.formatId(), 0x11111111);
  // A template longer than the array offered is not taken.
  EXPECT_EQ(compact.importArr(words.data(), 7), -1);
  EXPECT_EQ(compact.importArr(words.data(), 0), -1);
  EXPECT_EQ(exported(compact), c);
}

TEST_F(VcvSdkCueTest, CreateTestsTheChecksumImportDoesNot) {
  std::vector<uint32> words = normalTen();
  vcv_SdkCue cue;
  cue.create(words.data(), true);
  EXPECT_EQ(exported(cue), words);
  EXPECT_NE(cue.templatePtr(), words.data());

  std::vector<uint32> changed = words;
  changed.back() ^= 1;
  EXPECT_EQ(ebs_errorText([&] { cue.create(changed.data(), true); }),
            "ert_Error void vcv_SdkCue::create( const void* dataPtrA, bool copyA ):\nconsistency "
            "check "
            "failed\n");
  EXPECT_EQ(exported(cue), words);
  EXPECT_EQ(cue.importArr(changed.data(), 8), 8);
  EXPECT_EQ(exported(cue), changed);

  // Foreign words are used in place; a copy owns its own and passes the
  // checksum test first.
  vcv_SdkCue foreign;
  foreign.create(words.data(), false);
  EXPECT_EQ(foreign.templatePtr(), words.data());
  EXPECT_FALSE(foreign.ownsTemplate());
  EXPECT_EQ(foreign.formatId(), 10);
  vcv_SdkCue copy(foreign);
  EXPECT_TRUE(copy.ownsTemplate());
  EXPECT_EQ(exported(copy), words);
  foreign.create(changed.data(), false);
  EXPECT_NE(ebs_errorText([&] { copy = foreign; }).find("consistency check failed"),
            std::string::npos);
  EXPECT_EQ(exported(copy), words);
  vcv_SdkCue none;
  none.create(nullptr, false);
  vcv_SdkCue emptyCopy(none);
  EXPECT_EQ(emptyCopy.exportSize(), 0);
}

// Size words that are no whole number of words or shorter than their
// header are refused by both ways in, with checksums that pass, so that
// nothing is copied past the words the cue holds.
TEST_F(VcvSdkCueTest, RefusesUnsoundSizeWords) {
  const struct {
    const char* what;
    std::vector<uint32> words;
  } cases[] = {
      {"13 bytes", sealed({13, 7, 0, 0}, 2)},
      {"14 bytes", sealed({14, 7, 0, 0}, 2)},
      {"below the compact header", sealed({8, 7, 0}, 1)},
      {"normal header cut short", sealed({16, 0x42E008, 7, 0}, 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    vcv_SdkCue cue;
    const std::vector<uint32> kept = compactEight();
    cue.importArr(kept.data(), 5);
    EXPECT_TRUE(evc_templateChecksum(c.words.data()));
    EXPECT_EQ(
        ebs_errorText([&] { cue.importArr(c.words.data(), int32(c.words.size())); })
            .rfind("ert_Error int32 vcv_SdkCue::importArr( const uint32* arrA, int32 arrSizeA ):\n"
                   "Corrupt cue data",
                   0),
        0u);
    EXPECT_NE(
        ebs_errorText([&] { cue.create(c.words.data(), true); }).find("consistency check failed"),
        std::string::npos);
    EXPECT_EQ(exported(cue), kept);
  }
}

TEST_F(VcvSdkCueTest, ConvertsOtherCues) {
  const std::vector<uint32> words = normalTen();
  evc_ExtCue ext;
  ext.dataPtrE = words.data();
  vcv_SdkCue fromExt(ext);
  EXPECT_TRUE(fromExt.ownsTemplate());
  EXPECT_EQ(exported(fromExt), words);
  std::vector<uint32> changed = words;
  changed[6] += 1;
  ext.dataPtrE = changed.data();
  EXPECT_NE(ebs_errorText([&] { fromExt = ext; }).find("consistency check failed"),
            std::string::npos);

  evc_FloatCue floatCue;
  floatCue.vecE.append(0.5f);
  floatCue.vecE.append(-0.25f);
  evc_CompactCue compact;
  compact.create(floatCue, 8);
  vcv_SdkCue fromCompact;
  fromCompact = static_cast<const ebs_Object&>(compact);
  EXPECT_EQ(exported(fromCompact), exported(compact));

  ebs_IntArr notACue;
  EXPECT_EQ(
      ebs_errorText([&] { fromCompact = static_cast<const ebs_Object&>(notACue); }),
      "ert_Error ebs_Object& vcv_SdkCue::operator=( const ebs_Object& objectA ) : cannot convert "
      "class 'ebs_IntArr&' into 'vcv_SdkCue&'");
  EXPECT_EQ(exported(fromCompact), exported(compact));
}

TEST_F(VcvSdkCueTest, RecordsKeepWordsAndScore) {
  vcv_SdkCue cue;
  const std::vector<uint32> words = compactEight();
  cue.importArr(words.data(), 5);
  ebs_expectRecordRoundTrip(cue);
  const std::string ascii = ebs_record(esm_IO_ASCII, cue);
  EXPECT_NE(ascii.find("1.00\n{\n\tdata = "), std::string::npos) << ascii;
  EXPECT_EQ(ascii.substr(ascii.size() - 2), "}\n");

  vcv_ScoredCue scored;
  scored.cueRefE = cue;
  scored.score(0.75f);
  ebs_expectRecordRoundTrip(scored);
  const std::string scoredAscii = ebs_record(esm_IO_ASCII, scored);
  EXPECT_NE(scoredAscii.find("\tcue ref = ebs_ObjectRef to vcv_SdkCue"), std::string::npos);
  EXPECT_NE(scoredAscii.find("\tscore =   0.75\n}\n"), std::string::npos) << scoredAscii;

  // Keys in any order, missing ones keep their values.
  vcv_ScoredCue read;
  read.cueRefE = cue;
  ebs_readRecord(esm_IO_ASCII, "vcv_ScoredCue 1.00\n{ score = 0.5 }", read);
  EXPECT_EQ(read.score(), 0.5f);
  EXPECT_FALSE(read.cueRefE.isEmpty());
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, "vcv_ScoredCue 1.00\n{ scores = 0.5 }", read);
            }).find("'}' expected"),
            std::string::npos);
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, "vcv_SdkCue 1.01\n{ }", cue);
            }).find("is newer than"),
            std::string::npos);

  // Read words are not checksum tested, but a size word beyond them is refused.
  vcv_SdkCue fromText;
  ebs_readRecord(esm_IO_ASCII, "vcv_SdkCue 1.00\n{ data = ebs_IntArr size = 3 ( 12, 5, 6 ) }",
                 fromText);
  EXPECT_EQ(fromText.exportSize(), 3);
  EXPECT_TRUE(fromText.ownsTemplate());
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII,
                             "vcv_SdkCue 1.00\n{ data = ebs_IntArr size = 2 ( 12, 5 ) }", fromText);
            }).find("template size 12 bytes exceeds the 2 words given"),
            std::string::npos);
  EXPECT_EQ(fromText.exportSize(), 3);
}

// Answers 10 x the first cue's format id + the second's, so that the order
// and the cues reaching it show.
class FormatRelator : public evc_Relator {
 public:
  using evc_Relator::sim;
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override {
    return 10.0f * cue1A.formatId() + cue2A.formatId();
  }
};

TEST_F(VcvSdkCueTest, ScoredCuesCompareTheirInnerCues) {
  evc_FloatCue x;
  x.formatIdE = 3;
  evc_FloatCue y;
  y.formatIdE = 4;
  vcv_ScoredCue sx;
  sx.cueRefE = x;
  sx.score(0.9f);
  vcv_ScoredCue sy;
  sy.cueRefE = y;
  const FormatRelator relator;
  EXPECT_EQ(sx.sim(sy, relator), 34.0f);
  EXPECT_EQ(sx.sim(y, relator), 34.0f);
  EXPECT_EQ(sy.sim(sx, relator), 43.0f);
  EXPECT_EQ(sx.score(), 0.9f);

  vcv_ScoredCue copy(sx);
  sx.cueRefE = y;
  EXPECT_EQ(copy.sim(sy, relator), 34.0f);
  EXPECT_EQ(copy.score(), 0.9f);

  vcv_ScoredCue empty;
  EXPECT_NE(ebs_errorText([&] { empty.sim(sy, relator); }).find("no object is referenced"),
            std::string::npos);
  EXPECT_EQ(ebs_errorText([&] { copy = static_cast<const ebs_Object&>(x); }),
            "ert_Error ebs_Object& vcv_ScoredCue::operator=( const ebs_Object& objectA ) : cannot "
            "convert "
            "class 'evc_FloatCue&' into 'vcv_ScoredCue&'");
}

}  // namespace
