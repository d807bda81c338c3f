// The network patch features: their input tensors against the pixel
// arithmetic, the stage rule with both confidence forms, the integrity
// checks, the records and the conversion of a float network on reading.

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

#include "vision/vin/vin_feature.h"
#include "vision/vin/vin_full_layers.h"
#include "vision/vin/vin_test_support.h"

namespace {

using VinFeatureTest = VinTest;

// A widthA x heightA picture whose pixels the test sets, and the patch on
// its top-left widthA x heightA (or smaller) window.
struct Picture {
  Picture(int32 widthA, int32 heightA, uint8 valueA = 128)
      : width(widthA), height(heightA), pixels(static_cast<size_t>(widthA * heightA), valueA) {}
  vlf_Patch patch(int32 wA, int32 hA, int32 xA = 0, int32 yA = 0) const {
    vlf_Patch p(wA, hA, width, height, width + 1);
    p.xE = xA;
    p.yE = yA;
    p.imagePtrE = pixels.data() + yA * width + xA;
    return p;
  }
  int32 width, height;
  std::vector<uint8> pixels;
};

Picture randomPicture(std::mt19937& rngA, int32 wA, int32 hA, int32 loA, int32 hiA) {
  std::uniform_int_distribution<int32> dist(loA, hiA);
  Picture picture(wA, hA);
  for (uint8& p : picture.pixels) p = static_cast<uint8>(dist(rngA));
  return picture;
}

// A one-output full layer over a wA x hA front whose weight image is
// weightsA (row by row).
vin_FullLayer fullNet(int32 wA, int32 hA, const std::vector<float>& weightsA) {
  vin_FullLayer layer;
  layer.fAreaE = vin_ImageSize(wA, hA);
  layer.rAreaE = vin_ImageSize(1, 1);
  layer.weightImageArrE.size(1);
  layer.weightImageArrE[0].size(wA, hA);
  for (int32 i = 0; i < wA * hA; ++i) layer.weightImageArrE[0].arrPtrE[i] = weightsA[i];
  return layer;
}

// A feature on wA x hA patches whose network reads the pixel at (0, 0).
template <class Feature>
Feature firstPixelFeature(int32 wA, int32 hA) {
  Feature feature;
  feature.patchWidthE = wA;
  feature.patchHeightE = hA;
  std::vector<float> weights(static_cast<size_t>(wA * hA), 0.0f);
  weights[0] = 1.0f;
  feature.netE = fullNet(wA, hA, weights);
  if constexpr (std::is_same_v<Feature, vin_Int8Feature>) {
    feature.netE = dynamic_cast<const vin_FullLayer&>(*feature.netE.objectPtr).convertToInt8();
  }
  return feature;
}

TEST_F(VinFeatureTest, PlainTensorsCenterThePixelsOn128) {
  // Rows lie an image width apart; the patch starts inside the picture.
  Picture picture(5, 3);
  const uint8 row1[] = {0, 255, 128, 1};
  for (int32 x = 0; x < 4; ++x) picture.pixels[5 + 1 + x] = row1[x];
  const vlf_Patch patch = picture.patch(2, 2, 1, 1);
  vin_Feature feature;
  vin_Image tensor;
  feature.inputTensor(patch, tensor);
  ASSERT_EQ(tensor.widthE, 2);
  ASSERT_EQ(tensor.heightE, 2);
  EXPECT_FLOAT_EQ(tensor.arrPtrE[0], -0.9984f);
  EXPECT_FLOAT_EQ(tensor.arrPtrE[1], 0.9906f);
  EXPECT_EQ(tensor.arrPtrE[2], 0.0f);
  EXPECT_EQ(tensor.arrPtrE[3], 0.0f);
  vin_Int8Feature int8;
  vin_Int8Image q;
  int8.inputTensor(patch, q);
  EXPECT_EQ(q.expE, -7);
  EXPECT_EQ(q.arrPtrE[0], -128);
  EXPECT_EQ(q.arrPtrE[1], 127);
  EXPECT_EQ(q.arrPtrE[2], 0);
}

TEST_F(VinFeatureTest, ScaleSplitsIntoAMantissaUpToOneHalf) {
  struct Case {
    float scale, mantissa;
    int32 exp;
  } cases[] = {{0.5f, 0.5f, 0},  {1.0f, 0.5f, 1},   {0.3f, 0.3f, 0},
               {0.2f, 0.4f, -1}, {3.0f, 0.375f, 3}, {0.26f, 0.26f, 0}};
  for (const Case& c : cases) {
    float m;
    int32 e;
    vin_splitScale(c.scale, m, e);
    EXPECT_EQ(m, c.mantissa) << c.scale;
    EXPECT_EQ(e, c.exp) << c.scale;
  }
  // Neither loop ends on these: they return at once.
  for (float s : {0.0f, -1.0f, INFINITY, NAN}) {
    float m = 9;
    int32 e = 9;
    vin_splitScale(s, m, e);
    EXPECT_EQ(m, 0.0f) << s;
    EXPECT_EQ(e, 0) << s;
  }
}

TEST_F(VinFeatureTest, NormalisedTensorsMatchADoubleReference) {
  std::mt19937 rng(141);
  const Picture picture = randomPicture(rng, 7, 5, 20, 230);
  const vlf_Patch patch = picture.patch(7, 5);
  double sum = 0, sumSq = 0;
  for (uint8 p : picture.pixels) {
    sum += p;
    sumSq += static_cast<double>(p) * p;
  }
  const double n = 35, ground = 40.0;
  const double mean = sum / n;
  const double sd = std::sqrt(sumSq / n + ground - mean * mean);

  vin_Feature feature;
  feature.normalizeVarianceE = true;
  feature.groundVarianceE = static_cast<float>(ground);
  vin_Image tensor;
  feature.inputTensor(patch, tensor);
  for (int32 i = 0; i < 35; ++i) {
    EXPECT_NEAR(tensor.arrPtrE[i], (picture.pixels[i] - mean) / sd, 1e-5) << i;
  }

  // The 8-bit elements times 2^exp are the same values to half a step.
  vin_Int8Feature int8;
  int8.normalizeVarianceE = true;
  int8.groundVarianceE = static_cast<float>(ground);
  vin_Int8Image q;
  int8.inputTensor(patch, q);
  const double step = std::ldexp(1.0, q.expE);
  const double scale = 1.0 / sd;
  // The exponent leaves a mantissa in (0.25, 0.5].
  EXPECT_GT(scale / step, 0.25);
  EXPECT_LE(scale / step, 0.5 + 1e-7);
  for (int32 i = 0; i < 35; ++i) {
    const double expected = std::clamp((picture.pixels[i] - mean) / sd, -128 * step, 127 * step);
    EXPECT_NEAR(q.arrPtrE[i] * step, expected, 0.5 * step + 1e-6) << i;
  }
}

TEST_F(VinFeatureTest, MinVarianceBoundsTheFloatFormOnly) {
  Picture picture(2, 1);
  picture.pixels = {118, 138};  // mean 128, variance 100
  vin_Feature feature;
  feature.normalizeVarianceE = true;
  feature.minVarianceE = 400;
  vin_Image tensor;
  feature.inputTensor(picture.patch(2, 1), tensor);
  EXPECT_FLOAT_EQ(tensor.arrPtrE[0], -0.5f);
  EXPECT_FLOAT_EQ(tensor.arrPtrE[1], 0.5f);
  vin_Int8Feature int8;
  int8.normalizeVarianceE = true;
  int8.minVarianceE = 400;
  vin_Int8Image q;
  int8.inputTensor(picture.patch(2, 1), q);
  // Scale 0.1 splits into 0.4 at exponent -2: -10 · 0.4 = -4.
  EXPECT_EQ(q.expE, -2);
  EXPECT_EQ(q.arrPtrE[0], -4);
  EXPECT_EQ(q.arrPtrE[1], 4);
}

TEST_F(VinFeatureTest, FlatPatchesGiveAllZeroTensors) {
  // A flat patch (black or grey) has no variance; without ground variance
  // the scale is 0. An infinite ground variance makes the scale vanish too.
  // The 8-bit form must not enter its scale split with either.
  struct Case {
    uint8 pixel;
    float ground;
  } cases[] = {{0, 0.0f}, {77, 0.0f}, {255, -5.0f}, {90, INFINITY}, {90, NAN}};
  for (const Case& c : cases) {
    const Picture picture(4, 3, c.pixel);
    vin_Feature feature;
    feature.normalizeVarianceE = true;
    feature.groundVarianceE = c.ground;
    vin_Image tensor;
    feature.inputTensor(picture.patch(4, 3), tensor);
    vin_Int8Feature int8;
    int8.normalizeVarianceE = true;
    int8.groundVarianceE = c.ground;
    vin_Int8Image q;
    int8.inputTensor(picture.patch(4, 3), q);
    EXPECT_EQ(q.expE, -7) << int(c.pixel);
    for (int32 i = 0; i < 12; ++i) {
      EXPECT_EQ(q.arrPtrE[i], 0) << int(c.pixel) << " " << i;
      EXPECT_EQ(tensor.arrPtrE[i], 0.0f) << int(c.pixel) << " " << i;
    }
  }
}

TEST_F(VinFeatureTest, StagePassesOnAPositiveMarginOnly) {
  // The patch is grey, so the network gives 0 and the opinion's activity
  // sets the margin.
  const Picture picture(3, 2);
  struct Case {
    float margin;
    bool classic;
    int32 status;
    float added;
  } cases[] = {{0.5f, true, 0, 0.5f},    {0.5f, false, 0, 1.5f}, {-1.0f, true, -1, 0.0f},
               {-1.0f, false, -1, 0.5f}, {0.0f, true, -1, 0.0f}, {0.0f, false, -1, 1.0f}};
  for (const Case& c : cases) {
    vin_Feature feature = firstPixelFeature<vin_Feature>(3, 2);
    feature.rejThrE = 2.0f;
    feature.classicConfidenceE = c.classic;
    vlf_Opinion opinion;
    opinion.activityE = 2.0f + c.margin;
    opinion.stageE = 3;
    opinion.stagesE = 4;
    opinion.confidenceE = 10.0f;
    EXPECT_EQ(feature.evaluate(picture.patch(3, 2), opinion), c.status) << c.margin << c.classic;
    EXPECT_EQ(opinion.statusE, c.status);
    EXPECT_EQ(opinion.activityE, 2.0f + c.margin);
    EXPECT_EQ(opinion.stageE, 4u);
    EXPECT_EQ(opinion.stagesE, 5u);
    EXPECT_FLOAT_EQ(opinion.confidenceE, 10.0f + c.added) << c.margin << c.classic;
  }
}

TEST_F(VinFeatureTest, ActivityIsTheScaledNetworkValueOfBothForms) {
  Picture picture(4, 4);
  picture.pixels[0] = 0;  // the network reads -0.9984 (float) or -1 (8 bits)
  vin_Feature feature = firstPixelFeature<vin_Feature>(2, 2);
  vin_Int8Feature int8 = firstPixelFeature<vin_Int8Feature>(2, 2);
  feature.factorE = int8.factorE = 2.0f;
  EXPECT_FLOAT_EQ(feature.activity(picture.patch(2, 2)), -1.9968f);
  EXPECT_NEAR(int8.activity(picture.patch(2, 2)), -2.0f, 2.0f / 64);
  // evaluate adds a·factor to the activity with a single rounding and does
  // not compare the patch size: a 4 x 4 patch still holds the front.
  for (vin_NetFeatureBase* f : std::vector<vin_NetFeatureBase*>{&feature, &int8}) {
    vlf_Opinion opinion;
    opinion.activityE = 3.0f;
    f->rejThrE = 0.0f;
    EXPECT_EQ(f->evaluate(picture.patch(4, 4), opinion), 0);
    EXPECT_NEAR(opinion.activityE, 1.0f, 0.04f);
    EXPECT_NE(vinError([&] { f->activity(picture.patch(4, 4)); }).find("patch size mismatch"),
              std::string::npos);
  }
  EXPECT_EQ(vinError([&] { feature.activity(picture.patch(2, 3)); }),
            "float vin_Feature::activity( const vlf_Patch& patchA ) const:\npatch size mismatch");
  EXPECT_EQ(vinError([&] { int8.activity(picture.patch(3, 2)); }),
            "float vin_Int8Feature::activity( const vlf_Patch& patchA ) const:\npatch size "
            "mismatch");
}

TEST_F(VinFeatureTest, WithoutANetworkOnlyTheStatusChanges) {
  const Picture picture(2, 2);
  vin_Feature feature;
  feature.patchWidthE = feature.patchHeightE = 9;  // sizes are not compared either
  EXPECT_EQ(feature.activity(picture.patch(2, 2)), 0.0f);
  vlf_Opinion opinion;
  opinion.activityE = -3;
  opinion.stageE = 1;
  opinion.stagesE = 2;
  opinion.confidenceE = 4;
  opinion.statusE = -1;
  EXPECT_EQ(feature.evaluate(picture.patch(2, 2), opinion), 0);
  EXPECT_EQ(opinion.statusE, 0);
  EXPECT_EQ(opinion.activityE, -3.0f);
  EXPECT_EQ(opinion.stageE, 1u);
  EXPECT_EQ(opinion.stagesE, 2u);
  EXPECT_EQ(opinion.confidenceE, 4.0f);
}

TEST_F(VinFeatureTest, IntegrityChecksTheNetworkInOrder) {
  const std::string sig = "void vin_Feature::checkIntegrity() const:\n";
  vin_Feature feature = firstPixelFeature<vin_Feature>(3, 2);
  EXPECT_EQ(vinError([&] { feature.checkIntegrity(); }), "");
  EXPECT_EQ(feature.stages(), 1);
  EXPECT_EQ(feature.activeStages(), 1);

  vin_Feature wrongSize = feature;
  wrongSize.patchWidthE = 4;
  EXPECT_EQ(vinError([&] { wrongSize.checkIntegrity(); }),
            sig + "network front area (3x2) differs from patch size (4x2).");
  vin_Feature noOutput = feature;
  dynamic_cast<vin_FullLayer&>(*noOutput.netE.objectPtr).rAreaE = vin_ImageSize(0, 1);
  EXPECT_EQ(vinError([&] { noOutput.checkIntegrity(); }), sig + "network has no output");
  vin_Feature missing = feature;
  missing.free();
  EXPECT_TRUE(missing.netE.isEmpty());
  EXPECT_EQ(missing.patchWidthE, 3);
  EXPECT_EQ(vinError([&] { missing.checkIntegrity(); }), sig + "network is missing");

  // A network of the other form is refused by the check and by evaluation.
  const vin_Int8Feature int8 = firstPixelFeature<vin_Int8Feature>(3, 2);
  vin_Feature crossed = feature;
  crossed.netE = int8.netE;
  EXPECT_EQ(vinError([&] { crossed.checkIntegrity(); }),
            sig + "incorrect network (vin_FullInt8Layer); vin_Net expected.");
  const Picture picture(3, 2);
  EXPECT_NE(vinError([&] {
              crossed.evaluate(picture.patch(3, 2));
            }).find("incorrect network (vin_FullInt8Layer)"),
            std::string::npos);
  vin_Int8Feature crossedInt8 = int8;
  crossedInt8.netE = feature.netE;
  EXPECT_EQ(vinError([&] { crossedInt8.checkIntegrity(); }),
            "void vin_Int8Feature::checkIntegrity() const:\nincorrect network (vin_FullLayer); "
            "vin_Int8Net expected.");

  EXPECT_EQ(vinError([&] { feature.roll(90); }),
            "void vin_Feature::roll( float angleA ):\nFunction is not implemented");
  EXPECT_EQ(vinError([&] { crossedInt8.mirror(0); }),
            "void vin_Int8Feature::mirror( float angleA ):\nFunction is not implemented");
  EXPECT_NE(vinError([&] { feature = vin_ImageSize(); }).find("cannot convert"), std::string::npos);
}

TEST_F(VinFeatureTest, RecordsRoundTripAndReadKeyed) {
  vin_Feature feature = firstPixelFeature<vin_Feature>(3, 2);
  feature.groundVarianceE = 1.5f;
  feature.minVarianceE = 0.25f;
  feature.factorE = -2;
  feature.rejThrE = 0.75f;
  feature.normalizeVarianceE = true;
  feature.classicConfidenceE = false;
  feature.specsE.panE = 30;
  const std::string ascii = ebs_record(esm_IO_ASCII, feature);
  const std::string head =
      "vin_Feature 1.00\n{\n"
      "\tpatch width =        3\n"
      "\tpatch height =       2\n"
      "\tground variance =    1.5\n"
      "\tmin variance =       0.25\n";
  EXPECT_EQ(ascii.substr(0, head.size()), head);
  EXPECT_NE(ascii.find("\n\tfactor =             -2\n\trej thr =            0.75\n"
                       "\tnormalize variance = true\n\tnet =                "),
            std::string::npos);
  const std::string tail = "\tclassic confidence = false\n}\n";
  EXPECT_EQ(ascii.substr(ascii.size() - tail.size()), tail);
  // Binary: the members in order, no labels.
  const std::string binary = ebs_record(esm_IO_BINARY, feature);
  EXPECT_EQ(binary.substr(0, 26),
            binaryClassId(0x432011) + le32(100) + le32(3) + le32(2) + f32(1.5f) + f32(0.25f));

  std::mt19937 rng(3);
  const Picture picture = randomPicture(rng, 3, 2, 0, 255);
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    vin_Feature read;
    ebs_readRecord(type, ebs_record(type, feature), read);
    EXPECT_EQ(ebs_record(esm_IO_BINARY, read), binary) << type;
    EXPECT_EQ(read.specsE.panE, 30.0f);
    // Two features read from the same record own separate networks.
    vin_Feature again;
    ebs_readRecord(type, ebs_record(type, feature), again);
    EXPECT_NE(again.netE.objectPtr.get(), read.netE.objectPtr.get());
    EXPECT_EQ(again.activity(picture.patch(3, 2)), read.activity(picture.patch(3, 2)));
  }
  // A copy owns a clone of the network too.
  const vin_Feature copy = feature;
  EXPECT_NE(copy.netE.objectPtr.get(), feature.netE.objectPtr.get());

  // Keyed: any order, any subset; the rest keeps its defaults.
  vin_Feature keyed;
  ebs_readRecord(esm_IO_ASCII,
                 "vin_Feature 1.00\n{\n\trej thr = 2.5\n\tpatch width = 4\n"
                 "\tclassic confidence = false\n}\n",
                 keyed);
  EXPECT_EQ(keyed.rejThrE, 2.5f);
  EXPECT_EQ(keyed.patchWidthE, 4);
  EXPECT_EQ(keyed.patchHeightE, 0);
  EXPECT_EQ(keyed.factorE, 1.0f);
  EXPECT_FALSE(keyed.classicConfidenceE);
  EXPECT_TRUE(keyed.netE.isEmpty());
  EXPECT_NE(vinError([&] {
              ebs_readRecord(esm_IO_ASCII, "vin_Feature 1.00\n{\n\tfactors = 2\n}\n", keyed);
            }).find("'}' expected"),
            std::string::npos);
  // Scanners size their patches by the model's patch size; a negative one is refused.
  EXPECT_EQ(vinError([&] {
              ebs_readRecord(esm_IO_ASCII, "vin_Feature 1.00\n{\n\tpatch height = -2\n}\n", keyed);
            }),
            "esm_InStream& vin_Feature::read( esm_InStream& inA ):\nnegative patch size (4x-2)");
}

TEST_F(VinFeatureTest, Int8FeatureRunsAFloatNetworkReadWithItIn8Bits) {
  const vin_Feature floatFeature = firstPixelFeature<vin_Feature>(3, 2);
  std::string record = ebs_record(esm_IO_ASCII, floatFeature);
  record.replace(0, 11, "vin_Int8Feature");
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    vin_Int8Feature int8;
    const std::string bytes =
        type == esm_IO_ASCII
            ? record
            : binaryClassId(0x43201D) + ebs_record(esm_IO_BINARY, floatFeature).substr(6);
    ebs_readRecord(type, bytes, int8);
    ASSERT_FALSE(int8.netE.isEmpty());
    EXPECT_EQ(int8.netE.objectPtr->classId().number, 0x43201Cu) << type;
    EXPECT_EQ(vinError([&] { int8.checkIntegrity(); }), "");
    // The 8-bit network read keeps its form.
    vin_Int8Feature again;
    ebs_readRecord(type, ebs_record(type, int8), again);
    EXPECT_EQ(ebs_record(esm_IO_BINARY, again), ebs_record(esm_IO_BINARY, int8));
  }
  // Anything else as the network is refused with its class name, and the
  // feature read into keeps its own network.
  vin_Int8Feature bad = firstPixelFeature<vin_Int8Feature>(3, 2);
  const std::string kept = ebs_record(esm_IO_BINARY, bad);
  EXPECT_EQ(vinError([&] {
              ebs_readRecord(esm_IO_ASCII,
                             "vin_Int8Feature 1.00\n{\n\tnet = " +
                                 ebs_record(esm_IO_ASCII, vin_ImageSize(3, 2)) + "}\n",
                             bad);
            }),
            "esm_InStream& vin_Int8Feature::read( esm_InStream& inA ):\ninvalid network "
            "(vin_ImageSize)");
  EXPECT_EQ(ebs_record(esm_IO_BINARY, bad), kept);
}

}  // namespace
