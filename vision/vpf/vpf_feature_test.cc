/*
 * Tests the defaults of the feature interface, the patch helpers, and how a sequence evaluates,
 * writes and reads. A stub feature returns a fixed activity and stores the arguments of its last
 * call, which shows how far a sequence ran and what the default activity overloads passed on.
 * Refusals are compared by their full text, so a change to a message breaks a test. The fixture
 * initialises the library before each test body, because the factory and the record tests need
 * registered classes.
 */
#include "vision/vpf/vpf_feature.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vbf/vbf_library.h"
#include "vision/vpf/vpf_library.h"

namespace {

class VpfFeatureTest : public testing::Test {
 protected:
  // Runs before each test; after the first run vpf_init() returns at once, so no test depends on
  // another having run before it.
  void SetUp() override { vpf_init(); }
};

// A feature of fixed activity that records its calls.
class ConstFeature : public vpf_Feature {
 public:
  // The size defaults to 4 because the sequence tests do not look at it; the mean test passes 3.
  explicit ConstFeature(float activityA, int32 sizeA = 4) : activityE(activityA), sizeE(sizeA) {}
  int32 patchWidth() const override { return sizeE; }
  // One more than the width, so code that swaps the two sides fails in the 3 x 4 mean test.
  int32 patchHeight() const override { return sizeE + 1; }
  using vpf_Feature::activity;
  float activity(const uint8* patchA, int32 imageWidthA, float avgA, float invDevA) const override {
    ++callsE;
    patchE = patchA;
    imageWidthE = imageWidthA;
    avgE = avgA;
    invDevE = invDevA;
    return activityE;
  }
  float activityE;
  int32 sizeE;
  // The records are mutable because activity() is const.
  mutable int callsE = 0;
  mutable const uint8* patchE = nullptr;
  mutable int32 imageWidthE = 0;
  // Starts at -1, which differs from the 0 expected of a flat patch, so a call that never arrives
  // cannot pass as one.
  mutable float avgE = -1;
  mutable float invDevE = -1;
};

// Gives up the creator's count before the pointer takes the feature over, which leaves the array
// holding the pointer as owner. The test may use its raw pointer only while that array lives.
ebs_ObjectPtr owned(vpf_Feature* featureA) {
  featureA->unref();
  return ebs_ObjectPtr(featureA);
}

// An empty list leaves an empty array, which for a sequence means that no feature has a threshold
// of that kind.
void setFloats(ebs_FloatArr& arrA, const std::vector<float>& valuesA) {
  arrA.size(static_cast<int32>(valuesA.size()));
  for (size_t i = 0; i < valuesA.size(); ++i) arrA[static_cast<int32>(i)] = valuesA[i];
}

TEST_F(VpfFeatureTest, FactoryMakesTheFrameClassesAndRefusesTheAbstractOnes) {
  ebs_Object* object = vpf_create(0x41c002);
  auto* sequence = dynamic_cast<vpf_Sequence*>(object);
  ASSERT_NE(sequence, nullptr);
  EXPECT_EQ(sequence->featureArrE.size(), 0);
  EXPECT_EQ(sequence->patchWidth(), 0);
  EXPECT_FALSE(sequence->normalizedOutputE);
  delete object;
  // This number belongs to a class that is registered but has no table entry, as it is abstract;
  // the message can therefore give the class name.
  EXPECT_EQ(
      ebs_errorText([] { delete vpf_create(0x41c001); }),
      "ert_Error ebs_Object* vpf_create( uint32 classIdA ): creation of class 'vpf_Feature' is "
      "disabled or not implemented");
  // Walks up to the entry with class number 0, so a new entry is covered without touching the
  // test. An entry whose function makes a class other than its number says fails here.
  for (const ebs_FactoryEntry* entry = vpf_factoryTable; entry->classId != 0; ++entry) {
    ebs_Object* made = vpf_create(entry->classId);
    EXPECT_EQ(made->classId().number, entry->classId);
    delete made;
  }
}

TEST_F(VpfFeatureTest, InitialisesTheBitFeatureLibraryToo) {
  // One class stands for each library; vpf's whole table is registered in a single call.
  EXPECT_TRUE(ebs_isRegistered(vbf_classIdArr[8].number));
  EXPECT_TRUE(ebs_isRegistered(vpf_classIdArr[2].number));
}

TEST_F(VpfFeatureTest, SequenceStopsAtTheFirstDecidingThreshold) {
  const double e01 = std::exp(-0.1);
  // In the second row 0.4 misses the threshold 0.5 by 0.1 and gives -0.5 - (1 - e^-0.1), about
  // -0.595. In the third, 0.4 passes both thresholds undecided, then 0.7 exceeds 0.6 by 0.1 and
  // gives about 0.595. Undecided sums give half the tanh of half the sum: 0.7 becomes about 0.168.
  struct Case {
    std::vector<float> activities;
    std::vector<float> rej;
    std::vector<float> acc;
    int calls;  // features evaluated
    float plain;
    double normalized;
  } cases[] = {
      {{}, {}, {}, 0, 0.0f, 0.0},
      {{0.4f, 0.3f}, {0.5f}, {}, 1, 0.4f, -0.5 - (1 - e01)},
      {{0.4f, 0.3f}, {0.2f}, {1.0f, 0.6f}, 2, 0.7f, (1 - e01) + 0.5},
      // Rejection is tested before acceptance.
      {{0.4f}, {0.5f}, {0.1f}, 1, 0.4f, -0.5 - (1 - e01)},
      {{0.4f, 0.3f}, {}, {}, 2, 0.7f, 0.5 * std::tanh(0.35)},
      {{-0.4f, -0.3f}, {-5.0f}, {}, 2, -0.7f, -0.5 * std::tanh(0.35)},
  };
  // One byte is enough, as the stubs note the address and read no pixel.
  const uint8 patch[1] = {0};
  for (const Case& c : cases) {
    // Normalizing changes the returned value but not the point where the chain stops, so both
    // forms share the expected call count.
    for (bool normalized : {false, true}) {
      vpf_Sequence sequence;
      std::vector<ConstFeature*> features;
      for (float a : c.activities) {
        // New stubs for each run, so the call counters start at 0.
        features.push_back(new ConstFeature(a));
        sequence.featureArrE.push().objectPtr = owned(features.back());
      }
      setFloats(sequence.rejThrArrE, c.rej);
      setFloats(sequence.accThrArrE, c.acc);
      sequence.normalizedOutputE = normalized;
      const float result = sequence.activity(patch, 7, 0.5f, 2.0f);
      if (normalized) {
        EXPECT_NEAR(result, c.normalized, 1e-6) << c.activities.size();
      } else {
        EXPECT_FLOAT_EQ(result, c.plain) << c.activities.size();
      }
      int calls = 0;
      for (const ConstFeature* f : features) calls += f->callsE;
      EXPECT_EQ(calls, c.calls);
      // Each feature sees the arguments the sequence was given.
      if (!features.empty()) {
        EXPECT_EQ(features[0]->patchE, patch);
        EXPECT_EQ(features[0]->imageWidthE, 7);
        EXPECT_EQ(features[0]->avgE, 0.5f);
        EXPECT_EQ(features[0]->invDevE, 2.0f);
      }
    }
  }
}

TEST_F(VpfFeatureTest, BytePatchFormComputesMeanAndInverseDeviation) {
  ConstFeature feature(1.0f, 3);  // 3 x 4 patch
  // Four rows of five bytes, of which the 3 x 4 patch covers the first three columns.
  std::vector<uint8> zeros(5 * 4, 0);
  feature.activity(zeros.data(), 5);
  EXPECT_EQ(feature.avgE, 0.0f);
  EXPECT_EQ(feature.invDevE, 0.0f);
  // Every patch of one grey has no deviation: sumSq inv - avg^2 must not
  // round above 0 (at 24 x 24 and 36 x 36 it did for grey levels above 0).
  for (int32 side : {19, 24, 36}) {
    for (int grey = 0; grey < 256; ++grey) {
      const std::vector<uint8> even(static_cast<size_t>(side * side), static_cast<uint8>(grey));
      float avg = -1, invDev = -1;
      vpf_meanInvDev(even.data(), side, side, side, avg, invDev);
      EXPECT_FLOAT_EQ(avg, static_cast<float>(grey)) << side << " grey " << grey;
      EXPECT_EQ(invDev, 0.0f) << side << " grey " << grey;
    }
  }

  // Rows 5 bytes apart; the two bytes after each row are not read.
  std::vector<uint8> image(5 * 4, 255);
  // The patch values run from 10 to 63 with mean 36.5 and variance about 243.9, so the inverse
  // deviation is about 0.064. The 255s left in the last two columns would raise the mean if they
  // were read.
  double sum = 0;
  double sumSq = 0;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 3; ++x) {
      const uint8 v = static_cast<uint8>(10 + 7 * x + 13 * y);
      image[y * 5 + x] = v;
      sum += v;
      sumSq += v * v;
    }
  }
  feature.activity(image.data(), 5);
  const double mean = sum / 12;
  EXPECT_NEAR(feature.avgE, mean, 1e-4);
  EXPECT_NEAR(feature.invDevE, 1.0 / std::sqrt(sumSq / 12 - mean * mean), 1e-5);

  // A sample is read with the feature's own width as the row distance.
  vpf_Sample sample;
  // Twelve bytes are exactly 3 x 4. The stored mean and deviation are not derived from the pixels,
  // so finding them in the stub proves that they were passed on and not computed again.
  sample.dataE.size(12);
  sample.avgE = 3;
  sample.invDevE = 0.25f;
  feature.activity(sample);
  // The same address shows that the pixels are handed over without a copy.
  EXPECT_EQ(feature.patchE, sample.dataE.arrPtrE);
  EXPECT_EQ(feature.imageWidthE, 3);
  EXPECT_EQ(feature.avgE, 3.0f);
  EXPECT_EQ(feature.invDevE, 0.25f);
  // One byte short of the patch is already refused.
  sample.dataE.size(11);
  EXPECT_EQ(ebs_errorText([&] { feature.activity(sample); }),
            "ert_Error float vpf_Feature::activity( const vpf_Sample& sampleA ) const:\nsample of "
            "11 bytes is smaller than the patch (3 x 4)");
}

TEST_F(VpfFeatureTest, IntegralPatchMatchesDirectSums) {
  const uint8 small[] = {1, 2, 3, 4};
  uint32 table[9];
  // The last table row holds 0, 1 + 3 = 4 and 1 + 2 + 3 + 4 = 10.
  vpf_integralPatch(small, 2, 2, 2, table);
  EXPECT_EQ(std::vector<uint32>(table, table + 9),
            (std::vector<uint32>{0, 0, 0, 0, 1, 3, 0, 4, 10}));

  // The fixed seed gives the same image in each run.
  std::mt19937 rng(7);
  // A pitch above the width makes a mix-up of the two row lengths visible.
  const int w = 13, h = 9, pitch = 17;
  std::vector<uint8> image(pitch * h);
  for (uint8& p : image) p = static_cast<uint8>(rng());
  // Pre-filled with a non-zero pattern, so an entry that is never written, in the zero row and
  // column too, shows up.
  std::vector<uint32> integral((w + 1) * (h + 1), 0xdeadbeef);
  vpf_integralPatch(image.data(), pitch, w, h, integral.data());
  for (int y = 0; y <= h; ++y) {
    for (int x = 0; x <= w; ++x) {
      uint32 direct = 0;
      for (int j = 0; j < y; ++j) {
        for (int i = 0; i < x; ++i) direct += image[j * pitch + i];
      }
      EXPECT_EQ(integral[y * (w + 1) + x], direct) << x << "," << y;
    }
  }
}

TEST_F(VpfFeatureTest, LookupIndexRoundsTruncatesTo16BitsAndClamps) {
  // Ties go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. As signed 16-bit values 40000
  // becomes -25536 and clamps to 0, while 65541 = 65536 + 5 becomes 5; 20000 fits and clamps to
  // 15.
  struct Case {
    float value;
    int32 index;
  } cases[] = {{2.5f, 2},   {3.5f, 4},     {-0.4f, 0},     {-3.0f, 0},    {15.0f, 15},
               {99.0f, 15}, {40000.0f, 0}, {20000.0f, 15}, {65541.0f, 5}, {NAN, 0}};
  for (const Case& c : cases) EXPECT_EQ(vpf_lookupIndex(c.value, 16), c.index) << c.value;
}

TEST_F(VpfFeatureTest, OperationsAFeatureDoesNotProvideThrow) {
  ConstFeature feature(0);
  const uint32 table[4] = {};
  EXPECT_FALSE(feature.hasGraph());
  EXPECT_FALSE(feature.hasRollFeatures());
  // The wording, capitals and quotes differ between the messages and are compared exactly.
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[&] { feature.graph(); },
       "const egp_SpatialGraph& vpf_Feature::graph() const:\nfunction is not implemented in "
       "vpf_Feature"},
      {[&] { feature.activity(table, 2, 1.0f); },
       "float vpf_Feature::activity( const uint32* iPatchA, int32 iWidthA, float invDevA ) "
       "const:\nfunction is not implemented in 'vpf_Feature'"},
      {[&] { feature.rotateRight90(); },
       "void vpf_Feature::rotateRight90():\nFunction is not implemented in vpf_Feature"},
      {[&] { feature.rotateLeft90(); },
       "void vpf_Feature::rotateLeft90():\nFunction is not implemented in vpf_Feature"},
      {[&] { feature.mirrorX(); },
       "void vpf_Feature::mirrorX():\nFunction is not implemented in vpf_Feature"},
      {[&] { feature.mirrorY(); },
       "void vpf_Feature::mirrorY():\nFunction is not implemented in vpf_Feature"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ebs_errorText(c.first), std::string("ert_Error ") + c.second);
  // Equality is a kind test.
  vpf_Sequence sequence;
  vpf_Sample sample;
  // Two unrelated features compare equal, whereas a sample is no feature and compares unequal.
  EXPECT_TRUE(feature == sequence);
  EXPECT_FALSE(sequence == sample);
  // The cast selects the overload for any object, where the class is checked at run time.
  EXPECT_EQ(ebs_errorText([&] { sequence = static_cast<const ebs_Object&>(sample); }),
            "ert_Error ebs_Object& vpf_Sequence::operator=( const ebs_Object& objectA ) : cannot "
            "convert class 'vpf_Sample&' into 'vpf_Sequence&'");
}

TEST_F(VpfFeatureTest, RecordsRoundTripWithTheirLabels) {
  vpf_Sequence inner;
  inner.patchWidthE = 24;
  inner.patchHeightE = 20;
  vpf_Sequence sequence;
  // The inner sequence has the outer one's patch size, without which reading would refuse the
  // record.
  sequence.featureArrE.push() = inner;
  setFloats(sequence.accThrArrE, {1.5f});
  // The threshold arrays may differ in length from each other and from the feature array.
  setFloats(sequence.rejThrArrE, {-0.5f, 0.25f});
  sequence.patchWidthE = 24;
  sequence.patchHeightE = 20;
  sequence.normalizedOutputE = true;
  vpf_Sample sample;
  sample.dataE.size(2);
  sample.dataE[0] = 7;
  sample.dataE[1] = 200;
  // Values with a short exact form in both binary and decimal, so the text form loses nothing.
  sample.avgE = 103.5f;
  sample.invDevE = 0.0625f;

  const std::string text = ebs_record(esm_IO_ASCII, sequence);
  for (const char* label :
       {"vpf_Sequence 1.00\nfeature arr =  ", "acc thr arr =  ", "rej thr arr =  ",
        "patch width =  24\n", "patch height = 20\n", "normalized output = true\n"}) {
    EXPECT_NE(text.find(label), std::string::npos) << label;
  }
  EXPECT_NE(ebs_record(esm_IO_ASCII, sample).find("vpf_Sample 1.00\ndata =    "),
            std::string::npos);
  EXPECT_NE(ebs_record(esm_IO_ASCII, sample).find("avg =     103.5\ninv dev = 0.0625\n"),
            std::string::npos);
  // Writing the object just read and comparing the two records covers each written field without
  // naming it.
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    vpf_Sequence readSequence;
    ebs_readRecord(type, ebs_record(type, sequence), readSequence);
    EXPECT_EQ(ebs_record(type, readSequence), ebs_record(type, sequence));
    EXPECT_EQ(readSequence.featureArrE.size(), 1);
    vpf_Sample readSample;
    ebs_readRecord(type, ebs_record(type, sample), readSample);
    EXPECT_EQ(ebs_record(type, readSample), ebs_record(type, sample));
  }
}

TEST_F(VpfFeatureTest, SequenceReadingRefusesWhatEvaluationCannotUse) {
  const std::string signature =
      "ert_Error esm_InStream& vpf_Sequence::read( esm_InStream& inA ):\n";
  // The height differs from the sequence's 20 while the width agrees, so a check of the width
  // alone would not do.
  vpf_Sequence wrongSize;
  wrongSize.patchWidthE = 24;
  wrongSize.patchHeightE = 24;
  vpf_Sequence sequence;
  sequence.patchWidthE = 24;
  sequence.patchHeightE = 20;
  sequence.featureArrE.push() = wrongSize;
  vpf_Sequence target;
  EXPECT_EQ(ebs_errorText([&] {
              ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, sequence), target);
            }),
            signature + "feature 0 (vpf_Sequence) has patch size 24 x 24, the sequence 24 x 20");

  sequence.featureArrE.size(0);
  sequence.featureArrE.push() = vpf_Sample();
  EXPECT_EQ(ebs_errorText(
                [&] { ebs_readRecord(esm_IO_ASCII, ebs_record(esm_IO_ASCII, sequence), target); }),
            signature + "invalid feature (vpf_Sample); must inherit vpf_Feature");

  sequence.featureArrE.size(1);
  // The array still counts one element, but that element holds no object.
  sequence.featureArrE[0].objectPtr = ebs_ObjectPtr();
  EXPECT_EQ(ebs_errorText(
                [&] { ebs_readRecord(esm_IO_ASCII, ebs_record(esm_IO_ASCII, sequence), target); }),
            signature + "missing feature");
}

}  // namespace
