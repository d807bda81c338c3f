#include "vision/ets/ets_vec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/ets/ets_library.h"
#include "vision/ets/ets_maps.h"
#include "vision/ets/ets_test_vecs.h"

namespace {

class EtsVecTest : public testing::Test {
 protected:
  void SetUp() override { ets_init(); }
};

ets_FloatVec vec(std::initializer_list<float> valuesA) { return ets_vecOf(valuesA); }

std::string f32(float valueA) {
  uint32 bits;
  memcpy(&bits, &valueA, 4);
  return le32(bits);
}

TEST_F(EtsVecTest, Records) {
  EXPECT_EQ(ebs_record(esm_IO_ASCII, vec({1, 2, 3})), "ets_FloatVec size = 3 ( 1, 2, 3 )");
  EXPECT_EQ(ebs_record(esm_IO_BINARY, vec({1.5f, -2})),
            binaryClassId(0x1014) + le32(2) + f32(1.5f) + f32(-2));
  ets_FloatVec back;
  ebs_readRecord(esm_IO_ASCII, "ets_FloatVec size = 3 ( 1, 2, 3 )", back);
  EXPECT_TRUE(back == vec({1, 2, 3}));
  ets_DoubleVec d;
  d.append(0.25);
  EXPECT_EQ(ebs_record(esm_IO_ASCII, d), "ets_DoubleVec size = 1 ( 0.25 )");
}

TEST_F(EtsVecTest, SumsAndSizes) {
  ets_FloatVec a;
  a += vec({1, 2});
  EXPECT_TRUE(a == vec({1, 2}));
  ets_FloatVec b;
  b -= vec({1, 2});
  EXPECT_TRUE(b == vec({-1, -2}));
  ets_FloatVec c = vec({5, 6, 7});
  c += ets_FloatVec();
  c -= ets_FloatVec();
  EXPECT_TRUE(c == vec({5, 6, 7}));
  EXPECT_TRUE(vec({1, 2}) - vec({3, 5}) == vec({-2, -3}));
  EXPECT_TRUE(2.0f * vec({1, -2}) == vec({2, -4}));
  EXPECT_TRUE(-vec({1, -2}) == vec({-1, 2}));
  EXPECT_EQ(ebs_errorText([] {
              vec({1, 2, 3}) + vec({1, 2, 3, 4});
            }),
            "ert_Error ets_FloatVec& ets_FloatVec::operator+=( const ets_FloatVec& floatVecA ):\n"
            "floatVecA.sizeE (4) != sizeE (3)");
  ets_FloatVec kept = vec({1, 2});
  EXPECT_NE(ebs_errorText([&] { kept -= vec({1}); }), "");
  EXPECT_TRUE(kept == vec({1, 2}));
  ets_DoubleVec d1, d2;
  d1.append(1);
  d2.append(1);
  d2.append(2);
  EXPECT_EQ(ebs_errorText([&] { d1 -= d2; }),
            "ert_Error ets_DoubleVec& ets_DoubleVec::operator-=( const ets_DoubleVec& doubleVecA "
            "):\ndoubleVecA.sizeE (2) != sizeE (1)");
}

TEST_F(EtsVecTest, NormalizeAndSubVec) {
  ets_FloatVec zero = vec({0, 0});
  zero.normalize();
  EXPECT_TRUE(zero == vec({0, 0}));
  EXPECT_FALSE(std::isnan(zero[0]));
  ets_FloatVec empty;
  empty.normalize();
  EXPECT_EQ(empty.size(), 0);
  const ets_FloatVec unit = vec({3, 4}).normalized();
  EXPECT_FLOAT_EQ(unit[0], 0.6f);
  EXPECT_FLOAT_EQ(unit[1], 0.8f);

  const ets_FloatVec six = vec({0, 1, 2, 3, 4, 5});
  EXPECT_EQ(six.subVec(5, 8).size(), 0);
  EXPECT_EQ(six.subVec(-1, 2).size(), 0);
  EXPECT_TRUE(six.subVec(10, -3) == six);
  EXPECT_TRUE(six.subVec(2, 3) == vec({3, 4}));
  EXPECT_TRUE(six.subVec(4, 4) == vec({4, 5}));
}

TEST_F(EtsVecTest, Conversions) {
  ets_ComplexVec complex;
  complex.append(ebs_Complex(3, 4));
  ets_FloatVec magnitudes(static_cast<const ebs_Object&>(complex));
  EXPECT_TRUE(magnitudes == vec({5}));
  ets_DoubleVec d;
  d = static_cast<const ebs_Object&>(complex);
  EXPECT_EQ(d[0], 5);
  d = static_cast<const ebs_Object&>(vec({0.1f}));
  EXPECT_EQ(d[0], static_cast<double>(0.1f));
  ets_AbsPhaseVec polar;
  polar.append(ebs_AbsPhase(2.5f, ebs_Phase()));
  ets_FloatVec amplitudes;
  amplitudes = static_cast<const ebs_Object&>(polar);
  EXPECT_TRUE(amplitudes == vec({2.5f}));
  ets_FloatVec narrowed;
  narrowed = static_cast<const ebs_Object&>(d);
  EXPECT_EQ(narrowed[0], 0.1f);

  ebs_FloatArr plain;
  plain.append(1);
  ets_FloatVec target;
  EXPECT_EQ(ebs_errorText([&] { target = static_cast<const ebs_Object&>(plain); }),
            "ert_Error ets_FloatVec& ets_FloatVec::operator=( const ebs_Object& objectA ): cannot "
            "convert class 'ebs_FloatArr&' into 'ets_FloatVec&'");
  EXPECT_EQ(ebs_errorText([&] { d = static_cast<const ebs_Object&>(plain); }),
            "ert_Error ets_DoubleVec& ets_DoubleVec::operator=( const ebs_Object& objectA ): "
            "cannot convert class 'ebs_FloatArr&' into 'ets_DoubleVec&'");

  // Same class: equal as objects, unequal element by element.
  const ets_FloatVec one = vec({1}), two = vec({2});
  EXPECT_TRUE(static_cast<const ebs_Object&>(one) == static_cast<const ebs_Object&>(two));
  EXPECT_FALSE(one == two);
}

// A vector map that doubles its input.
class Doubler : public ets_VectorMap {
 public:
  using ets_VectorMap::map;
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override {
    outVecA = inVecA * 2.0f;
    return *this;
  }
};

TEST_F(EtsVecTest, MapInterfaces) {
  const Doubler doubler;
  EXPECT_TRUE(doubler.map(vec({1, 2})) == vec({2, 4}));
  Doubler other;
  static_cast<ebs_Object&>(other) = static_cast<const ebs_Object&>(doubler);
  EXPECT_TRUE(static_cast<const ebs_Object&>(other) == static_cast<const ebs_Object&>(doubler));
  EXPECT_EQ(ebs_errorText([&] {
              static_cast<ebs_Object&>(other) = static_cast<const ebs_Object&>(vec({1}));
            }),
            "ert_Error ebs_Object& ets_VectorMap::operator=( const ebs_Object& objectA ) : cannot "
            "convert class 'ets_FloatVec&' into 'ets_VectorMap&'");
  EXPECT_EQ(ebs_record(esm_IO_ASCII, doubler), "ets_VectorMap ");
}

TEST_F(EtsVecTest, Factory) {
  ebs_ObjectPtr made(ets_create(0x1014));
  made->unref();
  ASSERT_NE(dynamic_cast<ets_FloatVec*>(made.get()), nullptr);
  EXPECT_EQ(dynamic_cast<ets_FloatVec*>(made.get())->size(), 0);
  EXPECT_EQ(made->refCount(), 1);
  EXPECT_EQ(ebs_errorText([] { ets_create(0x1023); }),
            "ert_Error ebs_Object* ets_create( uint32 classIdA ): creation of class "
            "'ets_VectorMap' is disabled or not implemented");
  EXPECT_EQ(ebs_errorText([] { ets_create(0x1002); }),
            "ert_Error ebs_Object* ets_create( uint32 classIdA ): creation of class 'removed' is "
            "disabled or not implemented");
  EXPECT_EQ(ebs_errorText([] { ets_create(0x1034); }),
            "ert_Error ebs_Object* ets_create( uint32 classIdA ): cannot create class of type "
            "number '4148' class is not registred");
  ets_init();
  EXPECT_EQ(ebs_classId(0x1014).name, std::string("ets_FloatVec"));
  // Every factory entry makes an object of its own class number.
  for (const ebs_FactoryEntry* e = ets_factoryTable; e->newFPtr != nullptr; ++e) {
    ebs_ObjectPtr object(ets_create(e->classId));
    object->unref();
    EXPECT_EQ(object->classId().number, e->classId);
    EXPECT_EQ(object->clone()->classId().number, e->classId);
  }
}

}  // namespace
