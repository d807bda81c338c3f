// The creator interfaces and the joined feature-vector creator: the joined
// vector and mean score, the vector map, the record with its optional map
// line and its consistency checks, copies and the interfaces' assignment,
// equality and cue creation.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/ets/ets_float_mat.h"
#include "vision/ets/ets_maps.h"
#include "vision/ets/ets_vec.h"
#include "vision/evc/evc_cue.h"
#include "vision/vcv/vcv_cue_creator.h"
#include "vision/vcv/vcv_fvc_cat_arr.h"
#include "vision/vcv/vcv_library.h"

namespace {

ets_FloatVec vecOf(const std::vector<float>& valuesA) {
  ets_FloatVec vec;
  for (float v : valuesA) vec.append(v);
  return vec;
}

std::vector<float> valuesOf(const ets_FloatVec& vecA) {
  return std::vector<float>(vecA.arrPtrE, vecA.arrPtrE + vecA.size());
}

// A creator answering a fixed vector and score, or throwing.
class FixedFvc : public vcv_FeatureVectorCreator {
 public:
  FixedFvc(std::vector<float> valuesA, float scoreA, bool throwsA = false)
      : valuesE(std::move(valuesA)), scoreE(scoreA), throwsE(throwsA) {}
  float process(const eim_Image&, const egp_SpatialGraph&, ets_FloatVec& vecA) const override {
    if (throwsE) throw ert_Error("FixedFvc::process:\nfailed");
    vecA = vecOf(valuesE);
    return scoreE;
  }
  std::vector<float> valuesE;
  float scoreE;
  bool throwsE;
};

// The vector reversed and its first element doubled.
class ReverseMap : public ets_VectorMap {
 public:
  using ets_VectorMap::map;
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override {
    std::vector<float> v = valuesOf(inVecA);
    std::vector<float> r(v.rbegin(), v.rend());
    if (!r.empty()) r[0] *= 2;
    outVecA = vecOf(r);
    return *this;
  }
};

// Puts a new object into refA, which becomes its only owner.
template <class T>
T* hold(ebs_ObjectRef& refA, T* objectA) {
  objectA->unref();
  refA.objectPtr = ebs_ObjectPtr(objectA);
  return objectA;
}

class VcvCreatorTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { vcv_init(); }

  // creatorsA put into arr's elements.
  void fill(vcv_FvcCatArr& arrA, const std::vector<vcv_FeatureVectorCreator*>& creatorsA) {
    arrA.arrE.size(static_cast<int32>(creatorsA.size()));
    for (size_t i = 0; i < creatorsA.size(); ++i)
      hold(arrA.arrE[static_cast<int32>(i)], creatorsA[i]);
  }

  eim_ByteImage image;
  egp_SpatialGraph graph;
};

TEST_F(VcvCreatorTest, JoinsVectorsInListOrderAndAveragesScores) {
  vcv_FvcCatArr arr;
  fill(arr, {new FixedFvc({1, 2, 3}, 1.0f), new FixedFvc({4, 5}, 0.5f)});
  ets_FloatVec vec = vecOf({9});
  EXPECT_FLOAT_EQ(arr.process(image, graph, vec), 0.75f);
  EXPECT_EQ(valuesOf(vec), (std::vector<float>{1, 2, 3, 4, 5}));
  // A second run starts from an empty join.
  EXPECT_FLOAT_EQ(arr.process(image, graph, vec), 0.75f);
  EXPECT_EQ(vec.size(), 5);

  hold(arr.vecMapE, new ReverseMap);
  EXPECT_FLOAT_EQ(arr.process(image, graph, vec), 0.75f);
  EXPECT_EQ(valuesOf(vec), (std::vector<float>{10, 4, 3, 2, 1}));
}

TEST_F(VcvCreatorTest, EmptyListAndFailingElement) {
  vcv_FvcCatArr arr;
  ets_FloatVec vec = vecOf({7, 8});
  EXPECT_EQ(arr.process(image, graph, vec), 0.0f);
  EXPECT_EQ(vec.size(), 0);

  fill(arr, {new FixedFvc({1}, 1.0f), new FixedFvc({}, 1.0f, true)});
  vec = vecOf({7, 8});
  EXPECT_EQ(ebs_errorText([&] { arr.process(image, graph, vec); }),
            "ert_Error FixedFvc::process:\nfailed");
  EXPECT_EQ(valuesOf(vec), (std::vector<float>{7, 8}));
}

TEST_F(VcvCreatorTest, RecordRoundTripsAndKeepsTheMapWithoutItsLine) {
  vcv_FvcCatArr inner;
  ets_FloatMat mat;
  mat.size(2, 1);
  mat[0][0] = 1.5f;
  mat[0][1] = -2.0f;
  inner.vecMapE = mat;
  vcv_FvcCatArr outer;
  outer.arrE.size(2);
  outer.arrE[0] = inner;
  outer.arrE[1] = vcv_FvcCatArr();

  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    SCOPED_TRACE(io);
    const std::string record = ebs_record(io, outer);
    vcv_FvcCatArr back;
    const int64 end = ebs_readRecord(io, record, back);
    EXPECT_EQ(record.substr(static_cast<size_t>(end)).find_first_not_of(" \n"), std::string::npos);
    ASSERT_EQ(back.arrE.size(), 2);
    const auto& backInner = dynamic_cast<const vcv_FvcCatArr&>(back.arrE.elementObject(0));
    ASSERT_FALSE(backInner.vecMapE.isEmpty());
    const auto& backMat = dynamic_cast<const ets_FloatMat&>(*backInner.vecMapE.objectPtr);
    EXPECT_EQ(backMat[0][1], -2.0f);
    EXPECT_TRUE(back.vecMapE.isEmpty());
    EXPECT_EQ(ebs_record(io, back), record);
  }

  const std::string text = ebs_record(esm_IO_ASCII, inner);
  EXPECT_EQ(text.rfind("vcv_FvcCatArr 1.00\narr =     ebs_ObjectArr size = 0\nvec map = ", 0), 0u)
      << text;
  const size_t mapLine = text.find("vec map = ");
  ASSERT_NE(mapLine, std::string::npos) << text;
  vcv_FvcCatArr withMap;
  hold(withMap.vecMapE, new ReverseMap);
  const std::string withoutMapLine = text.substr(0, mapLine);
  ebs_readRecord(esm_IO_ASCII, withoutMapLine, withMap);
  EXPECT_NE(dynamic_cast<const ReverseMap*>(withMap.vecMapE.objectPtr.get()), nullptr);
  vcv_FvcCatArr fresh;
  ebs_readRecord(esm_IO_ASCII, withoutMapLine, fresh);
  EXPECT_TRUE(fresh.vecMapE.isEmpty());
}

TEST_F(VcvCreatorTest, LoadingRefusesElementsAndMapsOfAnotherKind) {
  const std::string signature = "ert_Error void vcv_FvcCatArr::checkConsistency() const:\n";
  vcv_FvcCatArr wrongElement;
  wrongElement.arrE.size(3);
  wrongElement.arrE[0] = vcv_FvcCatArr();
  wrongElement.arrE[1] = vecOf({1});
  wrongElement.arrE[2] = vcv_FvcCatArr();
  vcv_FvcCatArr emptyElement;
  emptyElement.arrE.size(1);
  vcv_FvcCatArr wrongMap;
  wrongMap.vecMapE = vecOf({1});
  struct Case {
    const vcv_FvcCatArr* stored;
    std::string error;
  };
  const Case cases[] = {
      {&wrongElement, signature + "invalid fvc object 'ets_FloatVec' in arrE[ 1 ]\n"},
      {&emptyElement, signature + "invalid fvc object 'NULL' in arrE[ 0 ]\n"},
      {&wrongMap, signature + "invalid vecMapE 'ets_FloatVec'"},
  };
  for (const Case& c : cases) {
    for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
      const std::string record = ebs_record(io, *c.stored);
      vcv_FvcCatArr back;
      EXPECT_EQ(ebs_errorText([&] { ebs_readRecord(io, record, back); }), c.error);
    }
  }
  vcv_FvcCatArr newer;
  std::string record = ebs_record(esm_IO_ASCII, newer);
  record.replace(record.find("1.00"), 4, "1.01");
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, record, newer);
            }).find("version number '101' of stream data is newer than version number '100'"),
            std::string::npos);
}

TEST_F(VcvCreatorTest, CopiesAreDeepAndAssignmentChecksTheKind) {
  vcv_FvcCatArr source;
  source.arrE.size(1);
  source.arrE[0] = vcv_FvcCatArr();
  source.vecMapE = ets_FloatMat();
  vcv_FvcCatArr copy;
  copy = static_cast<const ebs_Object&>(source);
  ASSERT_EQ(copy.arrE.size(), 1);
  EXPECT_NE(copy.arrE[0].objectPtr.get(), source.arrE[0].objectPtr.get());
  EXPECT_NE(copy.vecMapE.objectPtr.get(), source.vecMapE.objectPtr.get());
  EXPECT_FALSE(copy.vecMapE.isEmpty());
  copy = vcv_FvcCatArr();
  EXPECT_TRUE(copy.vecMapE.isEmpty());
  EXPECT_EQ(copy.arrE.size(), 0);

  const ets_FloatVec vec;
  FixedFvc fixed({}, 0);
  struct Case {
    ebs_Object* target;
    const char* className;
  };
  const Case cases[] = {{&copy, "vcv_FvcCatArr"}, {&fixed, "vcv_FeatureVectorCreator"}};
  for (const Case& c : cases) {
    EXPECT_EQ(ebs_errorText([&] { *c.target = static_cast<const ebs_Object&>(vec); }),
              std::string("ert_Error ebs_Object& ") + c.className +
                  "::operator=( const ebs_Object& objectA ) : cannot convert class "
                  "'ets_FloatVec&' into '" +
                  c.className + "&'");
  }
  // Equality is the kind-of test of the interface.
  EXPECT_TRUE(copy == fixed);
  EXPECT_TRUE(fixed == copy);
  EXPECT_FALSE(copy == vec);
}

// Makes float cues whose vector holds the score and the graph's node count.
class FloatCueCreator : public vcv_CueCreator {
 public:
  const ebs_ClassId& cueClassId() const override { return evc_FloatCue().classId(); }
  const ebs_ClassId& imageClassId() const override { return eim_ByteImage().classId(); }
  int32 cueFormatId() const override { return 7; }
  float process(const eim_Image&, const egp_SpatialGraph& graphA, float scoreA,
                evc_Cue& cueA) const override {
    auto& cue = dynamic_cast<evc_FloatCue&>(cueA);
    cue.vecE = vecOf({scoreA, static_cast<float>(graphA.nodeCount())});
    cue.formatIdE = cueFormatId();
    return scoreA;
  }
};

TEST_F(VcvCreatorTest, CreateCueMakesACueOfTheCreatorsClass) {
  FloatCueCreator creator;
  graph.insertNode();
  const ebs_ObjectRef cue = creator.createCue(image, graph, 0.25f);
  ASSERT_FALSE(cue.isEmpty());
  EXPECT_EQ(cue.objectPtr->classId().number, evc_FloatCue().classId().number);
  const auto& floatCue = dynamic_cast<const evc_FloatCue&>(*cue.objectPtr);
  EXPECT_EQ(valuesOf(floatCue.vecE), (std::vector<float>{0.25f, 1}));
  EXPECT_EQ(floatCue.formatIdE, 7);

  const ets_FloatVec vec;
  EXPECT_EQ(ebs_errorText([&] { static_cast<ebs_Object&>(creator) = vec; }),
            "ert_Error ebs_Object& vcv_CueCreator::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'ets_FloatVec&' into 'vcv_CueCreator&'");
  EXPECT_TRUE(creator == FloatCueCreator());
  EXPECT_FALSE(creator == vec);
}

}  // namespace
