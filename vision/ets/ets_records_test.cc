// Text and binary records of every tensor class against forms written out
// by hand: the binary images are assembled from little-endian values here,
// independently of the streams.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/ets/ets_compact_mat.h"
#include "vision/ets/ets_float_alt.h"
#include "vision/ets/ets_library.h"
#include "vision/ets/ets_map_chains.h"
#include "vision/ets/ets_shapes.h"
#include "vision/ets/ets_sparse_mat.h"
#include "vision/ets/ets_test_vecs.h"
#include "vision/ets/ets_vec.h"

namespace {

// Copies the bit pattern with memcpy, since reading a float through an integer pointer is
// undefined. For 1.0f the pattern is 0x3F800000, which gives the bytes 00 00 80 3F.
std::string f32(float valueA) {
  uint32 bits;
  memcpy(&bits, &valueA, 4);
  return le32(bits);
}

// The low word goes first, so that the two little-endian halves form one little-endian value of
// eight bytes. For 0.5, with the pattern 0x3FE0000000000000, that is le32(0) followed by
// le32(0x3FE00000).
std::string f64(double valueA) {
  uint64 bits;
  memcpy(&bits, &valueA, 8);
  return le32(static_cast<uint32>(bits)) + le32(static_cast<uint32>(bits >> 32));
}

std::string id(uint32 numberA) { return binaryClassId(numberA); }

ets_FloatVec floats(std::initializer_list<float> valuesA) { return ets_vecOf(valuesA); }

// The matrix [[1, 2]] and the vector (5): the ascii and binary records.
constexpr const char* rowMatText =
    "ets_FloatMat ets_FloatVecArr version = 1.00 \nsize = 1 (\nets_FloatVec size = 2 ( 1, 2 ) )";
// The matrix header is its class id, the version 100 that the text shows as 1.00, and the number
// of rows. The row then brings its own class id and length before its values. The FloatMat and
// FloatAlt cases share this record, so a change here alters both expectations.
std::string rowMatBinary() {
  return id(0x1011) + le32(100) + le32(1) + id(0x1014) + le32(2) + f32(1) + f32(2);
}

// A record written both ways, and a reader that rewrites what it read.
struct Case {
  // Appended to each failed expectation, as the cases share the same four checks.
  const char* name;
  // Gives the record of the filled value in the requested stream type.
  std::function<std::string(esm_IOType)> write;
  // Reads the given bytes into a fresh object and returns that object's own record. Comparing
  // records this way needs no equality operator on the tested class.
  std::function<std::string(esm_IOType, const std::string&)> roundTrip;
  std::string ascii;
  std::string binary;
};

// The record of a value of class T, and the record of a fresh T read from it.
template <class T>
Case make(const char* nameA, std::function<void(T&)> fillA, std::string asciiA,
          std::string binaryA) {
  // The writing lambda outlives this function, so it shares ownership of the value. The shared
  // pointer also keeps the lambda copyable, as std::function demands, without copying the value
  // itself.
  auto value = std::make_shared<T>();
  fillA(*value);
  return {nameA, [value](esm_IOType typeA) { return ebs_record(typeA, *value); },
          [](esm_IOType typeA, const std::string& bytesA) {
            // A new object for each reading, so that content left from the filled value cannot
            // hide a field the reader missed.
            T back;
            ebs_readRecord(typeA, bytesA, back);
            return ebs_record(typeA, back);
          },
          asciiA, binaryA};
}

class EtsRecordsTest : public testing::Test {
 protected:
  // Runs before each test of the fixture, so ets_init has to stand repeated calls in one process.
  void SetUp() override { ets_init(); }
};

// Compares whole records, so blanks, line ends and number formatting in the text form are part of
// what is fixed here. A new class needs one more entry with both forms written by hand.
TEST_F(EtsRecordsTest, EveryClass) {
  const Case cases[] = {
      make<ets_Int2DVec>(
          "Int2DVec", [](ets_Int2DVec& vA) { vA = ets_Int2DVec(-3, 4); }, "( -3, 4 )",
          le32(static_cast<uint32>(-3)) + le32(4)),
      make<ets_Double2DVec>(
          "Double2DVec", [](ets_Double2DVec& vA) { vA = ets_Double2DVec(0.5, -1e-3); },
          "( 0.5, -0.001 )", f64(0.5) + f64(-1e-3)),
      make<ets_Float3DVec>(
          "Float3DVec", [](ets_Float3DVec& vA) { vA = ets_Float3DVec(1, 2.25f, -3); },
          "( 1, 2.25, -3 )", f32(1) + f32(2.25f) + f32(-3)),
      make<ets_Int3DVec>(
          "Int3DVec", [](ets_Int3DVec& vA) { vA = ets_Int3DVec(7, 8, 9); }, "( 7, 8, 9 )",
          le32(7) + le32(8) + le32(9)),
      make<ets_Float3DMat>(
          "Float3DMat", [](ets_Float3DMat& mA) { mA = ets_Float3DMat(1, 2, 3, 4, 5, 6, 7, 8, 9); },
          "ets_Float3DMat ( ( 1, 2, 3 ), ( 4, 5, 6 ), ( 7, 8, 9 ) )",
          id(0x100D) + f32(1) + f32(2) + f32(3) + f32(4) + f32(5) + f32(6) + f32(7) + f32(8) +
              f32(9)),
      make<ets_Double2DMat>(
          "Double2DMat", [](ets_Double2DMat& mA) { mA = ets_Double2DMat(1, 2, 3, 4); },
          "( ( 1, 2 ), ( 3, 4 ) )", f64(1) + f64(2) + f64(3) + f64(4)),
      make<ets_Float3DAlt>(
          "Float3DAlt",
          [](ets_Float3DAlt& aA) {
            // The expected binary holds two ids: one for the object and one for the nested matrix.
            // The vector has no header and simply adds its three floats to the nine of the matrix.
            aA.setIdentity();
            aA.vec = ets_Float3DVec(1, 2, 3);
          },
          "ets_Float3DAlt mat = ets_Float3DMat ( ( 1, 0, 0 ), ( 0, 1, 0 ), ( 0, 0, 1 ) )\nvec = "
          "( 1, 2, 3 )\n",
          id(0x1020) + id(0x100D) + f32(1) + f32(0) + f32(0) + f32(0) + f32(1) + f32(0) + f32(0) +
              f32(0) + f32(1) + f32(1) + f32(2) + f32(3)),
      make<ets_IntRect>(
          "IntRect", [](ets_IntRect& rA) { rA.set(1, 2, 3, 4); },
          "ets_IntRect vecMin = ( 1, 2 ) vecMax = ( 3, 4 ) ",
          id(0x101A) + le32(1) + le32(2) + le32(3) + le32(4)),
      make<ets_FloatRectObj>(
          "FloatRectObj", [](ets_FloatRectObj& oA) { oA.rectE.set(0, 1, 2, 3); },
          "ets_FloatRectObj ets_FloatRect vecMin = ( 0, 1 ) vecMax = ( 2, 3 ) ",
          id(0x101E) + id(0x1013) + f32(0) + f32(1) + f32(2) + f32(3)),
      make<ets_Line>(
          "Line", [](ets_Line& lA) { lA.set(ets_Double2DVec(1, 2), ets_Double2DVec(3, 4)); },
          "start = ( 1, 2 )\ndirection = ( 3, 4 )\n", f64(1) + f64(2) + f64(3) + f64(4)),
      make<ets_Int3DVecArr>(
          "Int3DVecArr",
          [](ets_Int3DVecArr& aA) {
            // The elements carry no header of their own: after the array's id and the count 1 come
            // the three integers.
            aA.size(1);
            aA[0] = ets_Int3DVec(1, 2, 3);
          },
          "ets_Int3DVecArr size = 1 ( ( 1, 2, 3 ) )",
          id(0x1018) + le32(1) + le32(1) + le32(2) + le32(3)),
      make<ets_IntPolygon>(
          "IntPolygon", [](ets_IntPolygon& pA) { pA = ets_IntPolygon(ets_IntRect(0, 0, 1, 1)); },
          "ets_IntPolygon size = 4 ( ( 0, 0 ), ( 1, 0 ), ( 1, 1 ), ( 0, 1 ) )",
          id(0x1019) + le32(4) + le32(0) + le32(0) + le32(1) + le32(0) + le32(1) + le32(1) +
              le32(0) + le32(1)),
      make<ets_Float2DVecArr>(
          "Float2DVecArr",
          [](ets_Float2DVecArr& aA) {
            aA.size(1);
            aA[0] = ets_Float2DVec(0.5f, 2);
          },
          "ets_Float2DVecArr size = 1 ( ( 0.5, 2 ) )", id(0x100C) + le32(1) + f32(0.5f) + f32(2)),
      make<ets_Float3DVecArr>(
          "Float3DVecArr", [](ets_Float3DVecArr&) {}, "ets_Float3DVecArr size = 0 (  )\n",
          id(0x1010) + le32(0)),
      make<ets_DoubleVec>(
          "DoubleVec", [](ets_DoubleVec& vA) { vA.append(-0.125); },
          "ets_DoubleVec size = 1 ( -0.125 )", id(0x1009) + le32(1) + f64(-0.125)),
      make<ets_ComplexVec>(
          "ComplexVec", [](ets_ComplexVec& vA) { vA.append(ebs_Complex(1, -2)); },
          "ets_ComplexVec size = 1 ( ( 1 + i-2 ) )", id(0x1004) + le32(1) + f32(1) + f32(-2)),
      make<ets_AbsPhaseVec>(
          "AbsPhaseVec",
          [](ets_AbsPhaseVec& vA) { vA.append(ebs_AbsPhase(2, ebs_Phase(uint16(16384)))); },
          "ets_AbsPhaseVec size = 1 ( 2 exp( 0.5PI i )  )",
          id(0x1001) + le32(1) + f32(2) + le16(16384)),
      make<ets_FloatVecArr>(
          "FloatVecArr",
          [](ets_FloatVecArr& aA) {
            // Rows of lengths 2 and 1 show that each row stores its own length, so an array of
            // vectors need not be rectangular.
            aA.size(2);
            aA[0] = floats({1, 2});
            aA[1] = floats({3});
          },
          "ets_FloatVecArr ets_FloatVecArr version = 1.00 \nsize = 2 (\nets_FloatVec size = 2 ( 1, "
          "2 ), \nets_FloatVec size = 1 ( 3 ) )",
          id(0x101D) + le32(100) + le32(2) + id(0x1014) + le32(2) + f32(1) + f32(2) + id(0x1014) +
              le32(1) + f32(3)),
      make<ets_FloatVecArr>(
          "empty FloatVecArr", [](ets_FloatVecArr&) {},
          "ets_FloatVecArr ets_FloatVecArr version = 1.00 \nsize = 0 (\n )",
          id(0x101D) + le32(100) + le32(0)),
      make<ets_FloatMat>(
          "FloatMat",
          [](ets_FloatMat& mA) {
            // Width comes before height: two columns and one row, which then takes both values.
            mA.size(2, 1);
            mA[0] = floats({1, 2});
          },
          rowMatText, rowMatBinary()),
      make<ets_DoubleMat>(
          "DoubleMat",
          [](ets_DoubleMat& mA) {
            mA.size(1, 1);
            mA[0][0] = -0.5;
          },
          "ets_DoubleMat ets_DoubleVecArr version = 1.00 \nsize = 1 (\nets_DoubleVec size = 1 ( "
          "-0.5 ) )",
          id(0x1030) + le32(100) + le32(1) + id(0x1009) + le32(1) + f64(-0.5)),
      make<ets_FloatAlt>(
          "FloatAlt",
          [](ets_FloatAlt& aA) {
            // The matrix has two columns and one row, and the offset vector has one element to
            // match that single row. The object's own version precedes the matrix record, which
            // repeats a version of its own.
            aA.mat.size(2, 1);
            aA.mat[0] = floats({1, 2});
            aA.vec = floats({5});
          },
          std::string("ets_FloatAlt 1.00\nmat = ") + rowMatText +
              "\nvec = ets_FloatVec size = 1 ( 5 )\n",
          id(0x101B) + le32(100) + rowMatBinary() + id(0x1014) + le32(1) + f32(5)),
      make<ets_SparseMat>(
          "SparseMat",
          [](ets_SparseMat& mA) {
            // Of the row (0, 2, 0) just the 2 reaches the record, as the value vector (2) and the
            // offset array (1), the column where it stood. The width 3 is therefore stored
            // separately.
            mA.size(3, 1);
            mA.row(0, floats({0, 2, 0}));
          },
          "ets_SparseMat 1.00\nwidth =    3\nheight =   1\nvec arr =  ets_FloatVecArr "
          "ets_FloatVecArr version = 1.00 \nsize = 1 (\nets_FloatVec size = 1 ( 2 ) )\noffs arr = "
          "ebs_IntArr size = 1 ( 1 )\n",
          id(0x1024) + le32(100) + le32(3) + le32(1) + id(0x101D) + le32(100) + le32(1) +
              id(0x1014) + le32(1) + f32(2) + id(0x000A) + le32(1) + le32(1)),
      make<ets_CompactVec>(
          "CompactVec",
          [](ets_CompactVec& vA) {
            // With 8 bits the largest magnitude, 1, becomes 127; -0.5 gives -63.5, stored as -64,
            // and 0.25 gives 31.75, stored as 32. Two values share a short, the first in the low
            // byte: 0x7F and 0xC0 make 0xC07F, or -16257. The third sits alone in the second
            // short, whose high byte stays zero.
            vA.create(floats({1, -0.5f, 0.25f}), 8);
          },
          "ets_CompactVec 1.00\nsize =       3\nbits =       8\nbwd factor = 3.07579e-05\ndata "
          "arr =   ebs_ShortArr size = 2 ( -16257, 32 )\n",
          id(0x1026) + le32(100) + le32(3) + le32(8) + f32(1.0f / (127 * 256)) + id(0x000D) +
              le32(2) + le16(0xC07F) + le16(32)),
      make<ets_Normalizer>(
          "Normalizer", [](ets_Normalizer&) {}, "ets_Normalizer 1.00\n", id(0x102A) + le32(100)),
      make<ets_VectorMapArr>(
          "VectorMapArr", [](ets_VectorMapArr&) {},
          "ets_VectorMapArr 1.00\nmap arr ref = ebs_ObjectRef to NULL \n",
          id(0x102B) + le32(100) + id(0x0017) + std::string(1, '\0')),
  };
  // The readers are fed the handwritten forms, not the writers' output, so a matching mistake in a
  // writer and its reader cannot cancel out.
  for (const Case& c : cases) {
    EXPECT_EQ(c.write(esm_IO_ASCII), c.ascii) << c.name;
    EXPECT_EQ(c.write(esm_IO_BINARY), c.binary) << c.name;
    EXPECT_EQ(c.roundTrip(esm_IO_ASCII, c.ascii), c.ascii) << c.name;
    EXPECT_EQ(c.roundTrip(esm_IO_BINARY, c.binary), c.binary) << c.name;
  }
}

// Checks that readers accept headers other than those the writers produce, and that a bad count is
// reported.
TEST_F(EtsRecordsTest, OlderLayouts) {
  ets_Int3DVecArr old;
  ebs_readRecord(esm_IO_ASCII, "Int3DVec array size = 1 ( ( 4, 5, 6 ) )", old);
  // An assertion that stops the test, because the next line indexes the first element.
  ASSERT_EQ(old.size(), 1);
  EXPECT_EQ(old[0].z, 6);
  ets_IntPolygon polygon;
  // A zero word stands in place of the class id, followed by the count 1 and the point (9, 10).
  ebs_readRecord(esm_IO_BINARY, le32(0) + le32(1) + le32(9) + le32(10), polygon);
  ASSERT_EQ(polygon.size(), 1);
  EXPECT_EQ(polygon[0].y, 10);
  // A damaged count fails before anything is allocated for it.
  ets_Float2DVecArr arr;
  // The record ends right after a count of 100000000, which at eight bytes a point would ask for
  // 800 MB. Any error text passes.
  EXPECT_NE(
      ebs_errorText([&] { ebs_readRecord(esm_IO_BINARY, id(0x100C) + le32(100000000), arr); }), "");
}

}  // namespace
