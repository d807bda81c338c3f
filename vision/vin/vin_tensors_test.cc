// The library frame and the float tensors: the factory over the class table,
// the keyed records, the window operations and the weight store.

#include <cfloat>

#include "vision/ebs/ebs_collections.h"
#include "vision/vin/vin_test_support.h"

namespace {

using VinFrameTest = VinTest;

// Classes built so far; every other number of the table is refused.
constexpr int32 creatable[] = {1,  2,  3,  4,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
                               19, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36};

// Walks the whole class table, so a class that becomes creatable without being added to the list
// above, or the reverse, fails here under its own name.
TEST_F(VinFrameTest, FactoryCreatesTheBuiltClassesAndNamesTheOthers) {
  for (int32 index = 0; index < vin_classCount; ++index) {
    const uint32 number = 0x432000u + static_cast<uint32>(index);
    const char* name = vin_classIdArr[index].name;
    if (std::find(std::begin(creatable), std::end(creatable), index) != std::end(creatable)) {
      ebs_ObjectPtr object(vin_create(number));
      // Drops the reference held from creation; the smart pointer's own one keeps the object alive
      // for the checks that follow and frees it at the end of the block.
      object->unref();
      EXPECT_EQ(object->classId().number, number) << name;
      EXPECT_STREQ(object->classId().name, name);
      continue;
    }
    EXPECT_EQ(vinError([&] { vin_create(number); }),
              std::string("ebs_Object* vin_create( uint32 classIdA ): creation of class '") + name +
                  "' is disabled or not implemented")
        << index;
  }
  // Ties two numbers to their names by hand, independently of the loop's indexing: 0x14 is 20, and
  // neither 5 nor 20 is in the list, so both must be refused by name.
  EXPECT_STREQ(vin_classIdArr[5].name, "vin_Net");
  EXPECT_STREQ(vin_classIdArr[0x14].name, "vin_Int8Net");
  EXPECT_NE(vinError([] { vin_create(0x432005); }).find("'vin_Net'"), std::string::npos);
  EXPECT_NE(vinError([] { vin_create(0x432014); }).find("'vin_Int8Net'"), std::string::npos);
}

TEST_F(VinFrameTest, ImageSizeRecordsAreKeyed) {
  vin_ImageSize size(3, 5);
  // Version 100 prints as 1.00 in ascii, while binary stores the integer 100 and drops labels and
  // braces, leaving the two values in fixed order.
  EXPECT_EQ(ebs_record(esm_IO_ASCII, size), "vin_ImageSize 1.00\n{\n\tw = 3\n\th = 5\n}\n");
  EXPECT_EQ(ebs_record(esm_IO_BINARY, size),
            binaryClassId(0x432001) + le32(100) + le32(3) + le32(5));

  // A null error means the text must be read and give w and h; otherwise error is a fragment the
  // message must contain. The rows cover swapped keys, a comment, missing keys, an unknown key,
  // and version 1.01, which is 101 and so above the accepted 100.
  struct Case {
    const char* text;
    int32 w, h;
    const char* error;
  } cases[] = {
      {"vin_ImageSize 1.00 { h = 7 w = 2 }", 2, 7, nullptr},
      {"vin_ImageSize 1.00 { # a comment\n w = 4 }", 4, 0, nullptr},
      {"vin_ImageSize 1.00 { }", 0, 0, nullptr},
      {"vin_ImageSize 1.00 { w = 1 depth = 2 }", 0, 0, "'}' expected"},
      {"vin_ImageSize 1.01 { w = 1 }", 0, 0, "vin_ImageSize"},
  };
  for (const Case& c : cases) {
    // A fresh object for each case, so that a key absent from the text shows up as the default 0.
    vin_ImageSize read;
    const std::string error = vinError([&] { ebs_readRecord(esm_IO_ASCII, c.text, read); });
    if (c.error == nullptr) {
      EXPECT_EQ(error, "") << c.text;
      EXPECT_EQ(read.w, c.w) << c.text;
      EXPECT_EQ(read.h, c.h) << c.text;
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
      // A refused record leaves the size as it was.
      EXPECT_EQ(read.w, 0) << c.text;
    }
  }
}

TEST_F(VinFrameTest, RegionRecordsNestTheSize) {
  vin_Region region;
  region.offset = vin_Offset(2, -1);
  region.size = vin_ImageSize(4, 6);
  EXPECT_EQ(ebs_record(esm_IO_ASCII, region),
            "vin_Region 1.00\n{\n\toffset = ( 2, -1 )\n\tsize =   vin_ImageSize 1.00\n\t{\n\t\tw = "
            "4\n\t\th = 6\n\t}\n}\n");
  // The nested size carries its own class id and version in binary too, and the offset's -1
  // appears as 0xffffffff, its two's complement form.
  EXPECT_EQ(ebs_record(esm_IO_BINARY, region), binaryClassId(0x432002) + le32(100) + le32(2) +
                                                   le32(0xffffffff) + binaryClassId(0x432001) +
                                                   le32(100) + le32(4) + le32(6));
  vin_Region read;
  // The size comes before the offset here, the reverse of the written order. The values read also
  // serve as the earlier state for the refused record below.
  ebs_readRecord(esm_IO_ASCII,
                 "vin_Region 1.00 { size = vin_ImageSize 1.00 { h = 6 w = 4 } offset = ( 2, -1 ) }",
                 read);
  EXPECT_EQ(read.offset.x, 2);
  EXPECT_EQ(read.offset.y, -1);
  EXPECT_EQ(read.size.w, 4);
  EXPECT_EQ(read.size.h, 6);
  // A refused record leaves the region as it was.
  EXPECT_NE(vinError([&] {
              // Both the offset and the complete nested size parse before "depth" is met, so
              // neither 7 nor 1 may show up in the region afterwards.
              ebs_readRecord(
                  esm_IO_ASCII,
                  "vin_Region 1.00 { offset = ( 7, 7 ) size = vin_ImageSize 1.00 { w = 1 "
                  "} depth = 3 }",
                  read);
            }),
            "");
  EXPECT_EQ(read.offset.x, 2);
  EXPECT_EQ(read.size.w, 4);
}

TEST_F(VinFrameTest, ContainmentTestsAndItsError) {
  vin_Image image;
  image.size(3, 5);
  // An empty width may sit right on the edge, since 3 + 0 is still within 3; a negative offset is
  // refused even when the window is empty.
  EXPECT_TRUE(image.contains(vin_Offset(3, 0), vin_ImageSize(0, 5)));
  EXPECT_TRUE(image.contains(vin_Offset(0, 0), vin_ImageSize(3, 5)));
  EXPECT_FALSE(image.contains(vin_Offset(-1, 0), vin_ImageSize(0, 0)));
  EXPECT_FALSE(image.contains(vin_Offset(0, -1), vin_ImageSize(1, 1)));
  EXPECT_FALSE(image.contains(vin_Offset(1, 0), vin_ImageSize(3, 1)));
  // INT32_MAX + 2 would wrap to a negative number in 32 bits and seem to fit, so the sum must not
  // be formed that way.
  EXPECT_FALSE(image.contains(vin_Offset(INT32_MAX, 0), vin_ImageSize(2, 1)));
  EXPECT_TRUE(vin_ImageSize(3, 5).contains(vin_Offset(1, 1), vin_ImageSize(2, 4)));

  vin_Image target = vinImage(1, 1, {9});
  // Only the width fails: 2 + 2 = 4 exceeds 3, while 1 + 2 = 3 is within 5.
  EXPECT_EQ(vinError([&] { image.getSubImage(vin_Offset(2, 1), vin_ImageSize(2, 2), target); }),
            "void vin_Image::getSubImage( const vin_Offset& offsetA, const vin_ImageSize& sizeA, "
            "vin_Image& imageA ) const:\noffset (2,1) and area (2,2) does not fit into image "
            "(3,5)");
  // A failed operation leaves the target as it was.
  EXPECT_EQ(target.widthE, 1);
  EXPECT_EQ(target.arrPtrE[0], 9);
}

TEST_F(VinFrameTest, StridedWindowGathersRunsOfTheBundle) {
  vin_Image source;
  source.size(20, 3);
  // Each pixel holds its own index, 20 * y + x, so a value taken from the wrong column or row
  // cannot pass by chance.
  for (int32 i = 0; i < source.sizeE; ++i) source.arrPtrE[i] = static_cast<float>(i);
  vin_Image window;
  // Steps count whole bundles horizontally: step 2 with bundle 4 starts runs at columns 0, 8 and
  // 16, each 4 wide, giving 3 * 4 = 12 columns. Vertically the step counts rows, so rows 0 and 2
  // are taken. The covered width is (3 - 1) * 2 * 4 + 4 = 20 and the height (2 - 1) * 2 + 1 = 3.
  source.getSubImage(vin_Offset(0, 0), ets_Int2DVec(2, 2), vin_ImageSize(3, 2), 4, window);
  ASSERT_EQ(window.widthE, 12);
  ASSERT_EQ(window.heightE, 2);
  const int32 columns[] = {0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19};
  for (int32 k = 0; k < 12; ++k) {
    EXPECT_EQ(window.pixel(k, 0), source.pixel(columns[k], 0)) << k;
    EXPECT_EQ(window.pixel(k, 1), source.pixel(columns[k], 2)) << k;
  }
  // The covered area is 20 x 3: one column less does not hold it.
  vin_Image narrow;
  narrow.size(19, 3);
  EXPECT_NE(vinError([&] {
              narrow.getSubImage(vin_Offset(0, 0), ets_Int2DVec(2, 2), vin_ImageSize(3, 2), 4,
                                 window);
            }).find("offset (0,0) and area (20,3) does not fit into image (19,3)"),
            std::string::npos);
  // Negative steps never fit.
  EXPECT_NE(vinError([&] {
              // Going back by one from (19,2) would touch only existing pixels, yet the call must
              // still be refused.
              source.getSubImage(vin_Offset(19, 2), ets_Int2DVec(-1, -1), vin_ImageSize(2, 2), 1,
                                 window);
            }),
            "");
  // A window no tensor can hold.
  EXPECT_NE(vinError([&] {
              // With step 0 the covered area is just 16 x 1 and fits the source, so the
              // containment test passes; the result would need 2^28 * 16 = 2^32 columns, more than
              // an int32 can hold.
              source.getSubImage(vin_Offset(0, 0), ets_Int2DVec(0, 0), vin_ImageSize(1 << 28, 1),
                                 16, window);
            }).find("too large"),
            std::string::npos);
  // Sizes, steps and bundles whose covered area passes every integer range
  // do not fit either; the area is formed without overflow.
  struct Huge {
    vin_ImageSize size;
    ets_Int2DVec step;
    int32 bundle;
  };
  // The first row's covered width is near 2^93, past even 64 bits. The next two have a negative
  // size, where subtracting one already wraps in 32 bits. In the last the width of 2 fits and the
  // height, near 2^62, must cause the refusal.
  const Huge huge[] = {{vin_ImageSize(INT32_MAX, 1), ets_Int2DVec(INT32_MAX, 0), INT32_MAX},
                       {vin_ImageSize(INT32_MIN, 1), ets_Int2DVec(1, 1), 1},
                       {vin_ImageSize(1, INT32_MIN), ets_Int2DVec(1, 1), 1},
                       {vin_ImageSize(2, INT32_MAX), ets_Int2DVec(1, INT32_MAX), 1}};
  for (const Huge& h : huge) {
    // The message has to be the containment one, not "too large", so the fit is tested before the
    // result is sized.
    EXPECT_NE(vinError([&] {
                source.getSubImage(vin_Offset(0, 0), h.step, h.size, h.bundle, window);
              }).find("does not fit into image"),
              std::string::npos)
        << h.size.w << " x " << h.size.h;
  }
  // The plain window.
  source.getSubImage(vin_Offset(17, 1), vin_ImageSize(3, 2), window);
  EXPECT_EQ(window.widthE, 3);
  EXPECT_EQ(window.pixel(2, 1), source.pixel(19, 2));
}

TEST_F(VinFrameTest, ElementArithmeticComparesCountsNotShapes) {
  vin_Image a = vinImage(2, 3, {1, 2, 3, 4, 5, 6});
  const vin_Image b = vinImage(3, 2, {1, 1, 1, 1, 1, 10});
  // Elements pair up by storage index, not by position: the last one, index 5, is (1,2) in a and
  // (2,1) in b, giving 6 + 10 = 16.
  a += b;
  EXPECT_EQ(a.pixel(1, 2), 16);
  a -= b;
  EXPECT_EQ(a.pixel(1, 2), 6);
  const vin_Image c = vinImage(2, 2, {1, 1, 1, 1});
  EXPECT_EQ(vinError([&] { a += c; }),
            "vin_Image& operator+=( const vin_Image& imageA ):\nimages differ in size (6 vs. 4)");
  // Also depends on the refused addition having left a untouched, as the sum uses the values 1 to
  // 6.
  EXPECT_FLOAT_EQ(a.dotProduct(b), 1 + 2 + 3 + 4 + 5 + 60);
  // The window correlation: kernel rows against rows 1 and 2 from column 0.
  const vin_Image kernel = vinImage(2, 2, {1, 0, 0, 1});
  // From row 1 the window holds 3, 4 and 5, 6; the kernel's diagonal picks 3 and 6.
  EXPECT_FLOAT_EQ(a.dotProduct(vin_Offset(0, 1), kernel), 3 + 6);
  // The vertical step of 2 visits rows 0 and 2, so the 6 is reached; a step of 1 would stop at row
  // 1 and give 4. An empty window compares nothing and returns the starting value -FLT_MAX.
  EXPECT_FLOAT_EQ(a.max(vin_Offset(0, 0), ets_Int2DVec(1, 2), vin_ImageSize(2, 2)), 6);
  EXPECT_EQ(a.max(vin_Offset(0, 0), ets_Int2DVec(1, 1), vin_ImageSize(0, 0)), -FLT_MAX);
}

TEST_F(VinFrameTest, VectorViewsShareTheStorage) {
  ets_FloatVec vec;
  vec.size(12);
  for (int32 i = 0; i < 12; ++i) vec[i] = static_cast<float>(i);
  vin_Image view;
  view.refFromVec(4, 3, vec);
  vec[5] = 50;
  // Element 5 of the vector is pixel (1,1) of the 4-wide view, 1 * 4 + 1, so the later write to
  // the vector shows through.
  EXPECT_EQ(view.pixel(1, 1), 50);
  EXPECT_FALSE(view.ownsMemoryE);
  // Sizing a view gives it storage of its own even though the dimensions stay 4 x 3, which ends
  // the sharing with the vector.
  view.size(4, 3);
  EXPECT_TRUE(view.ownsMemoryE);
  EXPECT_NE(view.arrPtrE, vec.arrPtrE);
  EXPECT_EQ(vinError([&] { view.refFromVec(5, 3, vec); }),
            "vin_Image& vin_Image::refFromVec( int32 wA, int32 hA, const ets_FloatVec& vecA ):\n "
            "vector size (12) differs from required size (5x3)");
  ets_FloatVec copy;
  vinImage(2, 1, {1.5f, NAN}).copyToVec(copy);
  ASSERT_EQ(copy.size(), 2);
  EXPECT_EQ(copy[0], 1.5f);
  // NaN never compares equal, so the copied second element is not checked by value; this checks
  // that the scan of an image finds one.
  EXPECT_TRUE(vinImage(2, 1, {1.5f, NAN}).containsNan());
}

TEST_F(VinFrameTest, ImageAssignmentAndEquality) {
  vin_Image image;
  eim_FloatImage plain;
  plain.size(2, 1);
  plain.fill(3);
  // The cast selects the assignment that takes a general object and decides by the class at run
  // time; a plain float image is accepted there, while the size object further down is refused.
  static_cast<ebs_Object&>(image) = plain;
  EXPECT_EQ(image.widthE, 2);
  EXPECT_EQ(image.pixel(1, 0), 3);
  EXPECT_TRUE(image == static_cast<const ebs_Object&>(vinImage(2, 1, {3, 3})));
  // Unlike the arithmetic, equality looks at the shape: the same two values as 1 x 2 differ. The
  // class counts too, since the plain image with identical shape and pixels is unequal.
  EXPECT_FALSE(image == static_cast<const ebs_Object&>(vinImage(1, 2, {3, 3})));
  EXPECT_FALSE(image == static_cast<const ebs_Object&>(plain));
  EXPECT_NE(vinError([&] { static_cast<ebs_Object&>(image) = vin_ImageSize(); })
                .find("ebs_Object& vin_Image::operator=( const ebs_Object& objectA ) : cannot "
                      "convert class 'vin_ImageSize&' into 'vin_Image&'"),
            std::string::npos);
  // The record is the float image's under the class name vin_Image.
  vin_Image read;
  ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, image), read);
  EXPECT_TRUE(read == static_cast<const ebs_Object&>(image));
}

TEST_F(VinFrameTest, ImageArrRecordsAndConversions) {
  vin_ImageArr arr;
  // An empty array gives 0 for both limits rather than a starting extreme.
  EXPECT_EQ(arr.min(), 0.0f);
  EXPECT_EQ(arr.max(), 0.0f);
  arr.size(2);
  arr[0] = vinImage(2, 1, {-2, 5});
  arr[1] = vinImage(1, 1, {7});
  EXPECT_EQ(arr.min(), -2);
  EXPECT_EQ(arr.max(), 7);
  // Binary: the count as int64, then the element records.
  const std::string binary = ebs_record(esm_IO_BINARY, arr);
  // The 18 bytes are 6 of class id, 4 of version and 8 of count, low word first.
  EXPECT_EQ(binary.substr(0, 18), binaryClassId(0x432004) + le32(100) + le32(2) + le32(0));
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    vin_ImageArr read;
    ebs_readRecord(type, ebs_record(type, arr), read);
    ASSERT_EQ(read.size(), 2);
    EXPECT_TRUE(read[0] == static_cast<const ebs_Object&>(arr[0]));
    EXPECT_TRUE(read[1] == static_cast<const ebs_Object&>(arr[1]));
  }
  // Ascii entries are object entries: "NULL" gives an empty image.
  vin_ImageArr read;
  // The 4 after the height is the single pixel of the first image.
  ebs_readRecord(esm_IO_ASCII, "vin_ImageArr 1.00 { vin_Image 1.00 width = 1 height = 1 4 NULL }",
                 read);
  ASSERT_EQ(read.size(), 2);
  EXPECT_EQ(read[0].pixel(0, 0), 4);
  EXPECT_EQ(read[1].sizeE, 0);
  // A count beyond the data fails before anything is allocated.
  EXPECT_NE(vinError([] {
              vin_ImageArr huge;
              ebs_readRecord(esm_IO_BINARY,
                             binaryClassId(0x432004) + le32(100) + le32(0x7fffffff) + le32(0),
                             huge);
            }),
            "");
  // A record cut short inside its second element leaves the array as it was.
  vin_ImageArr kept;
  kept.size(1);
  kept[0] = vinImage(1, 1, {3});
  // Losing two bytes still leaves the first element whole, so the old 3 surviving shows that
  // elements are not read straight into the target array.
  EXPECT_NE(
      vinError([&] { ebs_readRecord(esm_IO_BINARY, binary.substr(0, binary.size() - 2), kept); }),
      "");
  ASSERT_EQ(kept.size(), 1);
  EXPECT_EQ(kept[0].pixel(0, 0), 3);
  // Any collection converts element by element.
  ebs_ObjectList list;
  list.append() = vinImage(1, 1, {1});
  // Nothing is assigned to this entry, and it must convert to an empty image instead of failing or
  // being skipped.
  list.append();
  vin_ImageArr fromList;
  static_cast<ebs_Object&>(fromList) = list;
  ASSERT_EQ(fromList.size(), 2);
  EXPECT_EQ(fromList[0].pixel(0, 0), 1);
  EXPECT_EQ(fromList[1].sizeE, 0);
  fromList[0].arrPtrE[0] = NAN;
  EXPECT_TRUE(fromList.containsNan());
}

}  // namespace
