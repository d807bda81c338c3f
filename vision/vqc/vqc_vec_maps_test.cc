#include "vision/vqc/vqc_vec_maps.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vision_libraries.h"

namespace {

class VqcVecMapsTest : public testing::Test {
 protected:
  void SetUp() override { vision_initAllLibraries(); }
};

ets_FloatVec ramp(int32 nA) {
  ets_FloatVec v;
  v.size(nA);
  for (int32 i = 0; i < nA; ++i) v[i] = static_cast<float>(i);
  return v;
}

std::vector<float> values(const ets_FloatVec& vecA) {
  return std::vector<float>(vecA.arrPtrE, vecA.arrPtrE + vecA.size());
}

// The clamping range of the twin, where the operator library's map throws.
TEST_F(VqcVecMapsTest, SubVecMapNeverFails) {
  struct Case {
    int32 offs, size;
    std::vector<float> out;
  };
  const std::vector<Case> cases = {
      {3, 8, {3, 4, 5, 6, 7, 8, 9}},
      {3, -1, {3, 4, 5, 6, 7, 8, 9}},
      {12, -1, {}},
      {-2, 2, {0, 1}},
      {4, -5, {}},
      {8, 1, {8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offs << ", " << c.size);
    vqc_SubVecMap map;
    map.offsE = c.offs;
    map.sizeE = c.size;
    EXPECT_EQ(values(map.map(ramp(10))), c.out);
    // A copy keeps the clamping.
    EXPECT_EQ(values(vqc_SubVecMap(map).map(ramp(10))), c.out);
  }
}

TEST_F(VqcVecMapsTest, ChainRunsThroughItsWorkVector) {
  vqc_ScaleVecMap scale;
  scale.factorE = 3;
  vqc_VecMapArrChnVecMap chain;
  EXPECT_EQ(values(chain.map(ramp(3))), values(ramp(3)));
  chain.vecMapArrE.push() = scale;
  chain.vecMapArrE.push() = vop_L2NormVecMap();
  ets_FloatVec v = ramp(2);
  chain.map(v, v);
  EXPECT_EQ(values(v), (std::vector<float>{0, 1}));

  // Unlike the operator library's chain, it takes no bare array.
  ebs_ObjectArr arr;
  EXPECT_NE(ebs_errorText([&] { static_cast<ebs_Object&>(chain) = arr; })
                .find("ebs_Object& vqc_VecMapArrChnVecMap::operator=( const ebs_Object& objectA ) "
                      ": cannot convert class 'ebs_ObjectArr&'"),
            std::string::npos);
  vop_VecMapArrChnVecMap vopChain;
  static_cast<ebs_Object&>(vopChain) = arr;
}

// Twins are classes of their own: records and messages name them, and the
// operator library's classes do not convert into them.
TEST_F(VqcVecMapsTest, TwinsNameTheirOwnClass) {
  vqc_PairAvgVecMap pair;
  pair.offsE = 0;
  EXPECT_NE(ebs_errorText([&] { pair.map(ramp(4)); })
                .find("const ets_VectorMap& vqc_PairAvgVecMap::map( const ets_FloatVec& inVecA, "
                      "ets_FloatVec& outVecA ) const:\noffsE == 0"),
            std::string::npos);
  EXPECT_NE(ebs_errorText([&] {
              static_cast<ebs_Object&>(pair) = vop_PairAvgVecMap();
            }).find("cannot convert class 'vop_PairAvgVecMap&' into 'vqc_PairAvgVecMap&'"),
            std::string::npos);

  std::vector<std::shared_ptr<ebs_Object>> twins = {
      std::make_shared<vqc_VecMapArrChnVecMap>(), std::make_shared<vqc_VecMapPrlArrVecMap>(),
      std::make_shared<vqc_SubVecMap>(),          std::make_shared<vqc_PrjVecMap>(),
      std::make_shared<vqc_L2NormVecMap>(),       std::make_shared<vqc_PairAvgVecMap>(),
      std::make_shared<vqc_AddVecMap>(),          std::make_shared<vqc_ScaleVecMap>(),
      std::make_shared<vqc_IdentityVecMap>(),     std::make_shared<vqc_Fd2AbsVecMap>(),
  };
  for (const auto& twin : twins) {
    SCOPED_TRACE(twin->classId().name);
    for (const esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
      const std::string bytes = ebs_record(type, *twin);
      ebs_ObjectRef copy;
      esm_InMemStream in(bytes.data(), static_cast<int64>(bytes.size()), type);
      copy.read(in);
      ASSERT_FALSE(copy.isEmpty());
      EXPECT_STREQ(copy.objectPtr->classId().name, twin->classId().name);
      EXPECT_EQ(ebs_record(type, *copy.objectPtr), bytes);
    }
  }
}

}  // namespace
