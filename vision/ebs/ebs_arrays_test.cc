/*
 * Checks the ebs array classes from outside, through their records, conversions, comparisons and
 * element operations. The record tests take objects from recordCases() or from a class number,
 * write or read them as ascii and binary, and compare whole texts or byte strings. The remaining
 * tests build arrays with make() and turn int results into vectors with values(). Failures are
 * examined as text: ebs_errorText() runs a callable and yields its error message, which is empty
 * when nothing was raised.
 */
#include "vision/ebs/ebs_arrays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"

namespace {

using EbsArraysTest = EbsTest;

// The type arrPtrE points to, without the reference that dereferencing adds, so make() needs no
// second template argument.
template <class Arr>
using ElementOf = std::remove_reference_t<decltype(*std::declval<Arr&>().arrPtrE)>;

// Arr cannot be deduced from the braced list, so callers name it, as in make<ebs_IntArr>({4, -5}).
template <class Arr>
Arr make(std::initializer_list<ElementOf<Arr>> valuesA) {
  Arr arr;
  // The size has to be set first, because the loop assigns to existing elements and appends
  // nothing.
  arr.size(static_cast<int32>(valuesA.size()));
  int32 i = 0;
  for (const auto& v : valuesA) arr[i++] = v;
  return arr;
}

// Copies the elements into a vector, which gtest can compare and print and which stays unchanged
// when the array is reused.
std::vector<int32> values(const ebs_IntArr& arrA) {
  return std::vector<int32>(arrA.arrPtrE, arrA.arrPtrE + arrA.size());
}

bool contains(const std::string& textA, const std::string& partA) {
  return textA.find(partA) != std::string::npos;
}

// One array of every class, its ascii record and its binary element bytes.
struct RecordCase {
  // Each call returns a new object that the caller owns.
  std::function<ebs_Object*()> make;
  std::string ascii;
  // Begins with the element count but leaves out the leading class id, which RecordsRoundTrip puts
  // in front.
  std::string binaryElements;
};

// Takes the bytes as they lie in memory, in the byte order of the host. The explicit size keeps
// zero bytes, at which a C string would end.
std::string bytesOf(const void* dataA, size_t sizeA) {
  return std::string(static_cast<const char*>(dataA), sizeA);
}

std::vector<RecordCase> recordCases() {
  const float f[] = {1, 2.5f, -3};
  const double d[] = {0.5, -1e10};
  const int16 s[] = {-7, 300};
  // 1 << 40 does not fit in 32 bits, so a path that narrows the elements would show up in both
  // record forms.
  const int64 l[] = {-1, int64{1} << 40};
  // Read as two complex numbers, real part first: 1 - 0.5i and 0 + 2i. The last entry also serves
  // as the amplitude 2 of the ebs_AbsPhaseArr case.
  const float c[] = {1, -0.5f, 0, 2};
  return {
      {[] {
         return new ebs_FloatArr(make<ebs_FloatArr>({1, 2.5f, -3}));
       },
       "ebs_FloatArr size = 3 ( 1, 2.5, -3 )", le32(3) + bytesOf(f, 12)},
      {[] { return new ebs_FloatArr(); }, "ebs_FloatArr size = 0 (  )", le32(0)},
      {[] {
         return new ebs_DoubleArr(make<ebs_DoubleArr>({0.5, -1e10}));
       },
       "ebs_DoubleArr size = 2 ( 0.5, -1e+10 )", le32(2) + bytesOf(d, 16)},
      {[] {
         return new ebs_IntArr(make<ebs_IntArr>({4, -5}));
       },
       "ebs_IntArr size = 2 ( 4, -5 )", le32(2) + le32(4) + le32(static_cast<uint32>(-5))},
      {[] {
         return new ebs_ShortArr(make<ebs_ShortArr>({-7, 300}));
       },
       "ebs_ShortArr size = 2 ( -7, 300 )", le32(2) + bytesOf(s, 4)},
      {[] {
         return new ebs_Int64Arr(make<ebs_Int64Arr>({-1, int64{1} << 40}));
       },
       "ebs_Int64Arr size = 2 ( -1, 1099511627776 )", le32(2) + bytesOf(l, 16)},
      {[] {
         // The expected string is given its length 2, since its first byte is zero and would
         // otherwise end it.
         return new ebs_ByteArr(make<ebs_ByteArr>({0, 255}));
       },
       "ebs_ByteArr size = 2 ( 0, 255 )", le32(2) + std::string("\0\377", 2)},
      {[] {
         return new ebs_BoolArr(make<ebs_BoolArr>({true, false}));
       },
       "ebs_BoolArr size = 2 ( true, false )", le32(2) + std::string("\1\0", 2)},
      {[] {
         return new ebs_ComplexArr(make<ebs_ComplexArr>({{1, -0.5f}, {0, 2}}));
       },
       "ebs_ComplexArr size = 2 ( ( 1 + i-0.5 ), ( 0 + i2 ) )", le32(2) + bytesOf(c, 16)},
      {[] {
         // A full turn is 65536 phase units, so 16384 prints as 0.5PI, and 49152, which is 1.5PI,
         // prints as its equivalent -0.5PI. The binary element is 4 amplitude bytes followed by 2
         // phase bytes, so the expectation is put together piece by piece.
         return new ebs_AbsPhaseArr(
             make<ebs_AbsPhaseArr>({ebs_AbsPhase(2, ebs_Phase(uint16{16384})),
                                    ebs_AbsPhase(1, ebs_Phase(uint16{49152}))}));
       },
       "ebs_AbsPhaseArr size = 2 ( 2 exp( 0.5PI i ) , 1 exp( -0.5PI i )  )",
       le32(2) + bytesOf(&c[3], 4) + le16(16384) + bytesOf(&f[0], 4) + le16(49152)},
      {[] {
         // The second inner array stays empty to cover an empty element. In binary each inner
         // array carries its own class id and count, even with no elements.
         auto* arr = new ebs_FloatArrArr();
         arr->size(2);
         (*arr)[0] = make<ebs_FloatArr>({1});
         return arr;
       },
       "ebs_FloatArrArr size = 2 (\nebs_FloatArr size = 1 ( 1 ), \nebs_FloatArr size = 0 (  ) )",
       le32(2) + binaryClassId(7) + le32(1) + bytesOf(f, 4) + binaryClassId(7) + le32(0)},
      {[] {
         // Two levels of nesting around an empty innermost array: each level writes its count, and
         // each nested array its class id before that.
         auto* arr = new ebs_FloatArrArrArr();
         arr->size(1);
         (*arr)[0].size(1);
         return arr;
       },
       "ebs_FloatArrArrArr size = 1 ( ebs_FloatArrArr size = 1 (\nebs_FloatArr size = 0 (  ) ) )",
       le32(1) + binaryClassId(8) + le32(1) + binaryClassId(7) + le32(0)},
  };
}

TEST_F(EbsArraysTest, RecordsRoundTrip) {
  for (const RecordCase& c : recordCases()) {
    std::unique_ptr<ebs_Object> object(c.make());
    // The class number taken from the object serves twice: in the expected binary prefix and to
    // create the empty object that the record is read into.
    const uint32 number = object->classId().number;
    EXPECT_EQ(ebs_record(esm_IO_ASCII, *object), c.ascii);
    EXPECT_EQ(ebs_record(esm_IO_BINARY, *object), binaryClassId(number) + c.binaryElements)
        << c.ascii;
    for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
      const std::string record = ebs_record(io, *object);
      std::unique_ptr<ebs_Object> read(ebs_classId(number).create());
      // Two conditions in one: reading raises no error, and the returned count equals the record
      // length, so nothing is left over at the end.
      EXPECT_EQ(ebs_errorText([&] {
                  EXPECT_EQ(ebs_readRecord(io, record, *read), static_cast<int64>(record.size()));
                }),
                "")
          << c.ascii;
      // Compares rewritten records instead of using ==, which for float arrays accepts small
      // differences (see Equality).
      EXPECT_EQ(ebs_record(io, *read), record) << c.ascii;
    }
  }
}

// Ascii records without "size = n", where the element count follows from the values found before
// ")". The int, float and bool arrays here accept this form with optional commas, a trailing comma
// or comments, while the short and double arrays refuse it.
TEST_F(EbsArraysTest, CountFreeForms) {
  const struct {
    uint32 number;
    const char* text;
    const char* readBack;  // null: a parse error
  } cases[] = {
      {10, "ebs_IntArr ( 4 5 )", "ebs_IntArr size = 2 ( 4, 5 )"},
      {10, "ebs_IntArr ( 1, 2, 3, )", "ebs_IntArr size = 3 ( 1, 2, 3 )"},
      {10, "ebs_IntArr (\n# comment\n )", "ebs_IntArr size = 0 (  )"},
      {7, "ebs_FloatArr ( 1.5 -2e3 )", "ebs_FloatArr size = 2 ( 1.5, -2000 )"},
      {2, "ebs_BoolArr ( true, 0 1 )", "ebs_BoolArr size = 3 ( true, false, true )"},
      {13, "ebs_ShortArr ( 4 5 )", nullptr},
      {6, "ebs_DoubleArr ( 4 5 )", nullptr},
      {10, "ebs_IntArr ( 4 x )", nullptr},
      {10, "ebs_IntArr ( 4 5", nullptr},
      // A byte that starts a float but no integer: read as nothing, it once
      // made the reader append zeros for ever (found by the fuzz target).
      {10, "ebs_IntArr ( -.,+776 )", nullptr},
      {10, "ebs_IntArr ( 4 . )", nullptr},
  };
  for (const auto& c : cases) {
    std::unique_ptr<ebs_Object> arr(ebs_classId(c.number).create());
    const std::string error = ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, c.text, *arr); });
    if (c.readBack == nullptr) {
      EXPECT_TRUE(contains(error, "parse error")) << c.text << ": " << error;
    } else {
      EXPECT_EQ(error, "") << c.text;
      // Writing always gives the counted form with commas, so a bool entered as 0 comes back as
      // false.
      EXPECT_EQ(ebs_record(esm_IO_ASCII, *arr), c.readBack);
    }
  }
}

// Records whose count cannot be right or whose syntax is broken. A count is refused when it is
// negative or asks for more than the remaining input can hold: 3 floats need 12 bytes, but the
// first case supplies 8.
TEST_F(EbsArraysTest, DamagedRecordsFailBeforeAllocating) {
  // Part of the message expected when the count itself is rejected, as opposed to a failure at a
  // later value.
  const std::string refused = "element count";
  const struct {
    esm_IOType io;
    uint32 number;
    std::string bytes;
    std::string error;
  } cases[] = {
      // A block shorter than its count.
      {esm_IO_BINARY, 7, binaryClassId(7) + le32(3) + std::string(8, '\0'), refused},
      {esm_IO_BINARY, 10, binaryClassId(10) + le32(0x7fffffff), refused},
      {esm_IO_BINARY, 6, binaryClassId(6) + le32(static_cast<uint32>(-1)), refused},
      {esm_IO_BINARY, 5, binaryClassId(5) + le32(2) + std::string(12, '\0'), refused},
      {esm_IO_BINARY, 8, binaryClassId(8) + le32(1000), refused},
      {esm_IO_BINARY, 7, binaryClassId(7) + le16(1), "could not read binary value"},
      {esm_IO_ASCII, 7, "ebs_FloatArr size = -1 ( )", refused},
      {esm_IO_ASCII, 7, "ebs_FloatArr size = 2000000000 ( 1 )", refused},
      {esm_IO_ASCII, 7, "ebs_FloatArr size = 2 ( 1 2 )", "expected ','"},
      {esm_IO_ASCII, 7, "ebs_FloatArr size = 1 [ 1 ]", "expected '('"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<ebs_Object> arr(ebs_classId(c.number).create());
    const std::string error = ebs_errorText([&] { ebs_readRecord(c.io, c.bytes, *arr); });
    // Both parts must appear: the particular cause and the general mark of a parse error.
    EXPECT_TRUE(contains(error, c.error)) << error;
    EXPECT_TRUE(contains(error, "parse error")) << error;
  }
}

// The casts to ebs_Object select the virtual assignment, which picks the conversion by the class
// of the source at run time. Without them a typed overload could be chosen instead.
TEST_F(EbsArraysTest, ConversionsOfTheVirtualAssignment) {
  ebs_IntArr ints;
  // Fractions are cut off towards zero, so -1.9 becomes -1 and not -2.
  ints = static_cast<const ebs_Object&>(make<ebs_DoubleArr>({1.9, -1.9}));
  EXPECT_EQ(values(ints), (std::vector<int32>{1, -1}));
  // The low 32 bits are kept: 2^32 + 5 becomes 5.
  ints = static_cast<const ebs_Object&>(make<ebs_Int64Arr>({(int64{1} << 32) + 5}));
  EXPECT_EQ(values(ints), (std::vector<int32>{5}));
  // A complex element converts to its magnitude, sqrt(3*3 + 4*4) = 5.
  ints = static_cast<const ebs_Object&>(make<ebs_ComplexArr>({{3, 4}}));
  EXPECT_EQ(values(ints), (std::vector<int32>{5}));
  EXPECT_EQ(ebs_errorText([&] { ints = static_cast<const ebs_Object&>(ebs_ShortArr()); }),
            "ert_Error ebs_Object& ebs_IntArr::operator=( const ebs_Object& objectA ) : cannot "
            "convert class 'ebs_ShortArr&' into 'ebs_IntArr&'");
  // The refused assignment must leave the previous contents in place.
  EXPECT_EQ(values(ints), (std::vector<int32>{5}));

  ebs_DoubleArr doubles;
  doubles = static_cast<const ebs_Object&>(make<ebs_ByteArr>({200}));
  // Bytes are unsigned: 200 must not turn into -56.
  EXPECT_EQ(doubles[0], 200);
  doubles =
      static_cast<const ebs_Object&>(make<ebs_AbsPhaseArr>({ebs_AbsPhase(1.5f, ebs_Phase())}));
  // The amplitude is taken and the phase dropped.
  EXPECT_EQ(doubles[0], 1.5);
  ebs_Int64Arr longs;
  longs = static_cast<const ebs_Object&>(make<ebs_IntArr>({-3}));
  EXPECT_EQ(longs[0], -3);
  EXPECT_TRUE(
      contains(ebs_errorText([&] { longs = static_cast<const ebs_Object&>(ebs_FloatArr()); }),
               "cannot convert class 'ebs_FloatArr&' into 'ebs_Int64Arr&'"));

  ebs_FloatArr floats;
  // Assignment from a double array is refused here, yet import() below accepts the same class and
  // rounds to float.
  EXPECT_TRUE(contains(
      ebs_errorText([&] { floats = static_cast<const ebs_Object&>(ebs_DoubleArr()); }),
      "ebs_Object& ebs_FloatArr::operator=( const ebs_Object& objectA ) : cannot convert"));
  floats.import(make<ebs_DoubleArr>({0.1}));
  EXPECT_EQ(floats[0], 0.1f);
  floats.import(make<ebs_ComplexArr>({{3, 4}}));
  EXPECT_EQ(floats[0], 5);
  const ebs_IntArr fromObject(static_cast<const ebs_Object&>(make<ebs_FloatArr>({-2.5f})));
  EXPECT_EQ(values(fromObject), (std::vector<int32>{-2}));
}

// Float and double arrays compare with a tolerance that grows with the values: 1e6 and 1e6 + 50
// differ by 50 and still match, whereas 1 and 1.001 do not. Two zeros must match although such a
// tolerance shrinks to nothing there, and NaN equals nothing, not even itself.
TEST_F(EbsArraysTest, Equality) {
  using F = ebs_FloatArr;
  EXPECT_TRUE(make<F>({1.0f}) == make<F>({1.00005f}));
  EXPECT_FALSE(make<F>({1.0f}) == make<F>({1.001f}));
  EXPECT_TRUE(make<F>({0}) == make<F>({0}));
  EXPECT_FALSE(make<F>({std::nanf("")}) == make<F>({std::nanf("")}));
  EXPECT_FALSE(make<F>({1}) == make<F>({1, 1}));
  using I = ebs_IntArr;
  // The const reference keeps the temporary alive to the end of the test and sends the comparisons
  // through the base class operator.
  const ebs_Object& ints = make<I>({1, 2});
  EXPECT_TRUE(ints == make<I>({1, 2}));
  EXPECT_FALSE(ints == make<I>({1, 3}));
  // Equal values in a different array class do not make equal objects.
  EXPECT_FALSE(ints == make<ebs_Int64Arr>({1, 2}));
  EXPECT_TRUE(make<ebs_DoubleArr>({1e6}) == make<ebs_DoubleArr>({1e6 + 50}));
}

TEST_F(EbsArraysTest, GrowthAndElementOperations) {
  ebs_IntArr arr;
  std::vector<int32> allocated;
  for (int32 i = 0; i < 5; ++i) {
    arr.append(i);
    allocated.push_back(arr.allocatedSizeE);
  }
  // A full array doubles its allocation: the third append goes from 2 to 4, the fourth fits, and
  // the fifth goes to 8.
  EXPECT_EQ(allocated, (std::vector<int32>{1, 2, 4, 4, 8}));
  EXPECT_EQ(arr.size(), 5);
  // With exactAllocE set, the next append allocates just the 6 elements needed, even though 8 were
  // already there.
  arr.exactAllocE = true;
  arr.append(5);
  EXPECT_EQ(arr.allocatedSizeE, 6);

  // Both ends are included and the range may run downwards; equal ends give one element.
  arr.fillRange(3, 1);
  EXPECT_EQ(values(arr), (std::vector<int32>{3, 2, 1}));
  arr.fillRange(2, 2);
  EXPECT_EQ(values(arr), (std::vector<int32>{2}));
  const ebs_IntArr seven = make<ebs_IntArr>({0, 1, 2, 3, 4, 5, 6});
  // A length beyond the end is cut: from position 5 of 7 elements, 2 remain. A position equal to
  // the size gives an empty array, while a negative one is an error.
  EXPECT_EQ(values(arr.subArr(seven, 5, 10)), (std::vector<int32>{5, 6}));
  EXPECT_EQ(arr.subArr(seven, 7, 1).size(), 0);
  EXPECT_EQ(ebs_errorText([&] { arr.subArr(seven, -1, 1); }),
            "ert_Error ebs_IntArr& ebs_IntArr::subArr( const ebs_IntArr& intArrA, int32 "
            "positionA, int32 lengthA ): positionA = -1 or lengthA = 1 is smaller 0");
  ebs_IntArr self(seven);
  // Source and target are the same array, so the wanted elements must not be lost while the target
  // is resized.
  EXPECT_EQ(values(self.subArr(self, 2, 3)), (std::vector<int32>{2, 3, 4}));

  // Ties go to the first position, for the maximum as well as the minimum.
  EXPECT_EQ(make<ebs_IntArr>({1, 3, 3}).maxIndex(), 1);
  EXPECT_EQ(make<ebs_IntArr>({2, 1, 1}).minIndex(), 1);
  const ebs_IntArr mixed = make<ebs_IntArr>({5, -1, 5, 0});
  EXPECT_EQ(mixed.count(5), 2);
  EXPECT_EQ(mixed.countGreater(0), 2);
  EXPECT_EQ(mixed.countLess(0), 1);
  EXPECT_EQ(mixed.index(0), 3);
  // A value that is not found yields the array size, here 4, so callers compare with size() and
  // not with -1.
  EXPECT_EQ(mixed.index(9), 4);
  EXPECT_EQ(values(mixed.greaterIndexArr(0)), (std::vector<int32>{0, 2}));
  EXPECT_EQ(values(mixed.lessIndexArr(0)), (std::vector<int32>{1}));
  EXPECT_EQ(values(mixed.greaterEqualIndexArr(0)), (std::vector<int32>{0, 2, 3}));
  // Element i of the result is the source element at index i of the index array: mixed[3] = 0,
  // then mixed[0] = 5. The result takes the length of the index array.
  EXPECT_EQ(values(arr.permute(mixed, make<ebs_IntArr>({3, 0}))), (std::vector<int32>{0, 5}));
  // The int sum wraps around at 32 bits, where plain signed overflow would be undefined behaviour.
  EXPECT_EQ(make<ebs_IntArr>({0x7fffffff, 1}).sum(), static_cast<int32>(0x80000000u));

  ebs_FloatArr floats = make<ebs_FloatArr>({1, 2});
  // Appending an array to itself has to use the size from before the growth; the result is 1, 2,
  // 1, 2 with sum 6 and mean 1.5.
  floats.append(floats);
  EXPECT_EQ(floats.size(), 4);
  EXPECT_EQ(floats.sum(), 6);
  EXPECT_EQ(floats.mean(), 1.5f);
  // Shorts are summed in a wider type, since 60000 exceeds the int16 maximum of 32767.
  EXPECT_EQ(make<ebs_ShortArr>({30000, 30000}).sum(), 60000);
}

// On an empty array these calls return 0, and most also warn. An index of 0 from minIndex() or
// maxIndex() therefore does not prove that an element exists. Whether sum() warns depends on the
// class: int and float stay silent, double and short do not.
TEST_F(EbsArraysTest, EmptyArraysWarn) {
  WarningCapture capture;
  const ebs_IntArr ints;
  const ebs_FloatArr floats;
  const ebs_DoubleArr doubles;
  const struct {
    // Returning double lets int32, float and double results share one table without loss.
    std::function<double()> call;
    const char* warning;  // null: none
  } cases[] = {
      {[&] { return ints.min(); }, "int32 ebs_IntArr::min() const: array is empty"},
      {[&] { return ints.max(); }, "int32 ebs_IntArr::max() const: array is empty"},
      {[&] { return ints.minIndex(); }, "int32 ebs_IntArr::minIndex() const: array is empty"},
      {[&] { return ints.maxIndex(); }, "int32 ebs_IntArr::maxIndex() const: array is empty"},
      {[&] { return ints.sum(); }, nullptr},
      {[&] { return floats.min(); }, "float ebs_FloatArr::min() const: array is empty"},
      {[&] { return floats.max(); }, "float ebs_FloatArr::max() const: array is empty"},
      {[&] { return floats.mean(); }, "float ebs_FloatArr::mean() const: array is empty"},
      {[&] { return floats.maxIndex(); }, "int32 ebs_FloatArr::maxIndex() const: array is empty"},
      {[&] { return floats.sum(); }, nullptr},
      {[&] { return doubles.min(); }, "double ebs_DoubleArr::min() const: array is empty"},
      {[&] { return doubles.max(); }, "double ebs_DoubleArr::max() const: array is empty"},
      {[&] { return doubles.minIndex(); }, "int32 ebs_DoubleArr::minIndex() const: array is empty"},
      {[&] { return doubles.sum(); }, "float ebs_DoubleArr::sum() const: array is empty"},
      {[] { return ebs_ShortArr().sum(); }, "int32 ebs_ShortArr::sum() const: array is empty"},
  };
  for (const auto& c : cases) {
    // Drops the warnings of the previous case, so that the comparison below sees those of this
    // call alone and also catches a surplus one.
    capture.texts().clear();
    EXPECT_EQ(c.call(), 0);
    EXPECT_EQ(capture.texts(), c.warning != nullptr ? std::vector<std::string>{c.warning}
                                                    : std::vector<std::string>{});
  }
}

}  // namespace
