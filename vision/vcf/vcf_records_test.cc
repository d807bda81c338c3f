// The library frame and the shared records: factory, pose operations, the
// angle map and the golden ascii records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vcf/testing/vcf_test_models.h"
#include "vision/vcf/vcf_library.h"
#include "vision/vision_libraries.h"

namespace {

using testing::HasSubstr;

// The fixture holds no state of its own. Its only job is to have the libraries initialised before
// a test body runs.
class VcfRecordsTest : public testing::Test {
 protected:
  void SetUp() override { vision_initAllLibraries(); }
};

TEST_F(VcfRecordsTest, FactoryCreatesPatchAndRefusesTheAbstractFeature) {
  // The caller owns the object that vcf_create returns and deletes it through the base pointer
  // once the checks are done.
  ebs_Object* patch = vcf_create(0x427004);
  EXPECT_STREQ(patch->classId().name, "vcf_Patch");
  EXPECT_NE(dynamic_cast<vcf_Patch*>(patch), nullptr);
  delete patch;
  EXPECT_THAT(ebs_errorText([] { vcf_create(0x427006); }),
              HasSubstr("ebs_Object* vcf_create( uint32 classIdA ): creation of class "
                        "'vcf_Feature' is disabled or not implemented"));
}

TEST_F(VcfRecordsTest, SpecsPoseOperations) {
  struct Case {
    float roll, angle, expected;
  };
  // The sum is brought back by whole turns: 170 + 90 = 260 becomes -100. Both ends of the range
  // are kept, and the sign of the sum picks the end: 540 gives 180, -900 gives -180.
  for (const Case& c : {Case{170, 90, -100}, Case{-180, 0, -180}, Case{180, 360, 180},
                        Case{-170, -90, 100}, Case{540, 0, 180}, Case{-900, 0, -180}}) {
    vcf_Specs specs;
    specs.rollE = c.roll;
    specs.roll(c.angle);
    EXPECT_EQ(specs.rollE, c.expected) << c.roll << " + " << c.angle;
  }
  // A huge roll from a model comes into range at once.
  vcf_Specs huge;
  // At this size neighbouring floats lie far more than 360 apart, so taking off 360 step by step
  // would never change the value. Only the range is checked, not an exact angle.
  huge.rollE = 3.6e30f;
  huge.roll(0);
  EXPECT_LE(std::fabs(huge.rollE), 180);
  // A positive roll r becomes 180 - r and a negative one -180 - r, so 30 gives 150 and -30 gives
  // -150. Zero goes with the negative side and gives -180.
  for (const Case& c : {Case{30, 0, 150}, Case{-30, 0, -150}, Case{0, 0, -180}}) {
    vcf_Specs specs;
    specs.rollE = c.roll;
    specs.panE = 20;
    specs.mirrorVertical();
    EXPECT_EQ(specs.rollE, c.expected) << c.roll;
    EXPECT_EQ(specs.panE, -20);
  }
  vcf_Specs specs;
  specs.rollDevE = 20;
  // The second argument is the window's width. The roll range 0 +- 20 lies wholly inside -45 to
  // 45, so the overlap is its full width, 40.
  EXPECT_EQ(specs.rollOverlap(-45, 90), 40);
  specs.rollE = 90;
  // The roll range is now 70 to 110. It starts 25 degrees past the window's end at 45, and such a
  // gap is returned as a negative overlap.
  EXPECT_EQ(specs.rollOverlap(-45, 90), -25);
  // The window start is wrapped first.
  EXPECT_EQ(specs.rollOverlap(315, 90), -25);
  specs.panE = 10;
  specs.panDevE = 5;
  // Pan 10 with deviation 5 reaches to 15, and the last argument widens that limit to 15.1. So
  // 15.05 matches and 15.2 below does not.
  EXPECT_TRUE(specs.matches(0, 15.05f, 90, 0.1f));
  EXPECT_FALSE(specs.matches(0, 15.2f, 90, 0.1f));
  specs.mirror();
  EXPECT_EQ(specs.panE, -10);
  EXPECT_EQ(specs.rollE, -90);
}

TEST_F(VcfRecordsTest, AngleMapAndByteHelpers) {
  vcf_AngleMap map;
  // A map without anchors returns its input unchanged.
  EXPECT_EQ(map.map(37), 37);
  map.srcArrE.append(30);
  map.srcArrE.append(60);
  map.dstArrE.append(20);
  map.dstArrE.append(70);
  struct Case {
    float in, out;
  };
  // The map is linear between anchors, with 0 and 90 fixed, and odd around zero. 15 gives 15 * 20
  // / 30 = 10, 75 gives 70 + 15 * 20 / 30 = 80, and 45 would give 20 + 15 * 50 / 30 = 45, hence
  // -45 for -45.
  for (const Case& c : {Case{15, 10}, Case{-45, -45}, Case{75, 80}, Case{90, 90}, Case{30, 20}}) {
    EXPECT_FLOAT_EQ(map.map(c.in), c.out) << c.in;
  }
  // The result is negative zero. A comparison with 0 would pass for either sign, so the sign bit
  // is tested itself.
  EXPECT_TRUE(std::signbit(map.map(0)));

  uint8 pos = 3;
  // The new start is the patch size less the old end: 24 - 3 - 8 = 13.
  vcf_mirrorPos(pos, 8, 24);
  EXPECT_EQ(pos, 13);
  uint8 x = 2, y = 4;
  // Turning right makes the old y, counted from the far edge, the new x: 24 - 4 - 10 = 10, and the
  // old x becomes y. The left turn below undoes it, as the extent 10 is then the block's width.
  vcf_rotatePosRight(x, y, 10, 24);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 2);
  vcf_rotatePosLeft(x, y, 10, 24);
  EXPECT_EQ(x, 2);
  EXPECT_EQ(y, 4);
}

TEST_F(VcfRecordsTest, GoldenAsciiRecords) {
  vcf_PatchSize size(24, 20);
  EXPECT_EQ(ebs_record(esm_IO_ASCII, size), "vcf_PatchSize 1.00\nwidth =  24\nheight = 20\n");
  vcf_Opinion opinion;
  opinion.stageE = 2;
  EXPECT_EQ(ebs_record(esm_IO_ASCII, opinion),
            "vcf_Opinion 1.00\nactivity =   0\nstage =      2\nstages =     0\nstatus =     "
            "0\nconfidence = 0\n");
  vcf_AngleMap map;
  map.srcArrE.append(30);
  map.dstArrE.append(20);
  EXPECT_EQ(ebs_record(esm_IO_ASCII, map),
            "vcf_AngleMap 1.00\nsrc arr = ebs_FloatArr size = 1 ( 30 )\ndst arr = ebs_FloatArr "
            "size = 1 ( 20 )\n");
  vcf_Specs specs;
  EXPECT_THAT(ebs_record(esm_IO_ASCII, specs),
              HasSubstr("vcf_Specs 1.00\ntilt =      0\npan =       0\n"));
  EXPECT_THAT(ebs_record(esm_IO_ASCII, specs), HasSubstr("scale dev = 0\ncolor format = 1000\n"));
}

TEST_F(VcfRecordsTest, AsciiReadForms) {
  vcf_PatchSize size;
  // The returned 10 equals the length of the text, so the bracketed short form is consumed up to
  // its closing bracket.
  EXPECT_EQ(ebs_readRecord(esm_IO_ASCII, std::string("( 24, 24 )"), size), 10);
  EXPECT_EQ(size.widthE, 24);
  EXPECT_EQ(size.heightE, 24);

  vcf_TestSpecs testSpecs;
  // The colour format may be given by name or as a plain number.
  for (const auto& [text, format] :
       {std::pair<const char*, int32>{"vcf_YUV0", 1}, {"vcf_YRGB", 0}, {"7", 7}}) {
    testSpecs.colorFormat = text;
    vcf_Specs specs;
    vcf_readAscii(vcf_specsRecord(testSpecs), specs);
    EXPECT_EQ(specs.colorFormatE, format) << text;
    EXPECT_EQ(specs.transDevE, 1);
  }

  vcf_AngleMap map;
  // This anchor list is a second text form of the two arrays that the golden record writes as src
  // arr and dst arr. Pairs land at equal indices.
  vcf_readAscii("vcf_AngleMap 1.00\nanchor list:\n 30 -> 20\n 60 -> 70\nend_of_list\n", map);
  ASSERT_EQ(map.srcArrE.size(), 2);
  EXPECT_EQ(map.srcArrE[1], 60);
  EXPECT_EQ(map.dstArrE[1], 70);
  EXPECT_FLOAT_EQ(map.map(15), 10);
}

TEST_F(VcfRecordsTest, RoundTripsAndVersionCheck) {
  vcf_Patch patch;
  patch.widthE = 24;
  patch.xE = 7;
  patch.intWidthE = 404;
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    vcf_Patch back;
    // Any non-null pointer will do, as it is never followed. It shows that reading a patch resets
    // the image pointer instead of leaving the old one.
    back.linOriginE = reinterpret_cast<const uint32*>(&patch);
    ebs_readRecord(type, ebs_record(type, patch), back);
    EXPECT_EQ(back.widthE, 24);
    EXPECT_EQ(back.xE, 7);
    EXPECT_EQ(back.intWidthE, 404);
    EXPECT_EQ(back.linOriginE, nullptr);
  }
  vcf_PatchSize size;
  // The text 1.01 is compared as the number 101, and a record newer than the code's 100 is
  // refused.
  EXPECT_THAT(
      ebs_errorText([&] { vcf_readAscii("vcf_PatchSize 1.01\nwidth = 1\nheight = 2\n", size); }),
      HasSubstr("version number '101' of stream data is newer than version number '100'"));
  vcf_Specs specs;
  // The assignment goes through the ebs_Object overload, so the class mismatch shows up at run
  // time as an error.
  EXPECT_THAT(ebs_errorText([&] { specs = vcf_Opinion(); }),
              HasSubstr("ebs_Object& vcf_Specs::operator=( const ebs_Object& objectA ) : cannot "
                        "convert class 'vcf_Opinion&' into 'vcf_Specs&'"));
}

}  // namespace
