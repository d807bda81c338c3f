// Clustering and search interfaces: the cue info records, the id shifting of
// the collection forms through a minimal derived clusterer, and the base
// defaults and refusal texts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/evc/evc_clusterer.h"
#include "vision/evc/evc_library.h"
#include "vision/evc/evc_small_cues.h"

namespace {

class EvcClustererTest : public testing::Test {
 protected:
  void SetUp() override { evc_init(); }
};

// Remembers the in cluster ids it was given and puts every cue without a
// cluster into cluster 7 (stored as 8) with confidence 0.5.
class MinimalClusterer : public evc_Clusterer {
 public:
  using evc_Clusterer::createClusters;
  int32 createClusterSubSet(const evc_Relator&, float, const ebs_IntArr&,
                            evc_CueInfoArr&) const override {
    return 0;
  }
  int32 createClusters(const evc_Relator&, float thrA, evc_CueInfoArr& infoA) const override {
    seenThr = thrA;
    seenIds.clear();
    seenCues.clear();
    for (int32 i = 0; i < infoA.size(); ++i) {
      seenIds.push_back(infoA[i].inClusterIdE);
      seenCues.push_back(infoA[i].cuePtrE);
      infoA[i].outClusterIdE = infoA[i].inClusterIdE != 0 ? infoA[i].inClusterIdE : 8;
      infoA[i].outConfidenceE = 0.5f;
    }
    return infoA.newlyClusteredCount();
  }

  mutable float seenThr = 0;
  mutable std::vector<int64> seenIds;
  mutable std::vector<const evc_Cue*> seenCues;
};

ebs_ObjectArr cues(int32 countA) {
  ebs_ObjectArr arr;
  arr.size(countA);
  for (int32 i = 0; i < countA; ++i) arr[i] = evc_IdCue();
  return arr;
}

ebs_IntArr ids(const std::vector<int32>& idsA) {
  ebs_IntArr arr;
  arr.size(static_cast<int32>(idsA.size()));
  for (size_t i = 0; i < idsA.size(); ++i) arr[static_cast<int32>(i)] = idsA[i];
  return arr;
}

TEST_F(EvcClustererTest, CueInfoBracedRecordReadsLabelsInAnyOrder) {
  evc_CueInfo info;
  info.inClusterIdE = 3;
  info.inRepelIdE = -2;
  info.inAttractIdE = 5000000000LL;
  info.outClusterIdE = 4;
  info.outConfidenceE = 0.75f;
  const std::string text = ebs_record(esm_IO_ASCII, info);
  EXPECT_NE(text.find("{\n\tin cluster id =     3\n\tin repel id =       -2\n\tin attract id =     "
                      "5000000000\n\tout cluster id =    4\n\tout confidence =    0.75\n}\n"),
            std::string::npos)
      << text;
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    evc_CueInfo back;
    ebs_readRecord(type, ebs_record(type, info), back);
    EXPECT_EQ(back.inAttractIdE, 5000000000LL);
    EXPECT_FLOAT_EQ(back.outConfidenceE, 0.75f);
  }
  const std::string binary = ebs_record(esm_IO_BINARY, info);
  EXPECT_EQ(binary.substr(binary.size() - 36, 8), std::string("\3\0\0\0\0\0\0\0", 8));

  // Only "out cluster id" given: the rest stays.
  const size_t header = text.find('{');
  evc_CueInfo partial = info;
  ebs_readRecord(esm_IO_ASCII, text.substr(0, header) + "{\n out cluster id = 5\n}\n", partial);
  EXPECT_EQ(partial.outClusterIdE, 5);
  EXPECT_EQ(partial.inClusterIdE, 3);
  EXPECT_FLOAT_EQ(partial.outConfidenceE, 0.75f);
  const std::string error = ebs_errorText([&] {
    ebs_readRecord(esm_IO_ASCII, text.substr(0, header) + "{\n colour = 5\n}\n", partial);
  });
  EXPECT_NE(error.find("'}' expected"), std::string::npos) << error;
}

TEST_F(EvcClustererTest, CueInfoArrayRecordsConversionsAndCounts) {
  const ebs_ObjectArr gallery = cues(3);
  evc_CueInfoArr arr(gallery, ids({-1, 4, -1}));
  EXPECT_EQ(arr[1].inClusterIdE, 5);
  EXPECT_EQ(arr[0].inClusterIdE, 0);
  EXPECT_EQ(arr[2].cuePtrE, &gallery.elementObject(2));
  arr[0].outClusterIdE = 2;
  arr[1].outClusterIdE = 5;
  EXPECT_EQ(arr.newlyClusteredCount(), 1);
  ebs_IntArr out = ids({9, 9, 9});
  arr.convertOutClusterIdTo(out);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 4);
  EXPECT_EQ(out[2], -1);

  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytes = ebs_record(type, arr);
    evc_CueInfoArr back;
    back.size(7);
    ebs_readRecord(type, bytes, back);
    ASSERT_EQ(back.size(), 3);
    EXPECT_EQ(back[1].outClusterIdE, 5);
    EXPECT_EQ(back[1].cuePtrE, nullptr);
    EXPECT_EQ(ebs_record(type, back), bytes);
  }
  EXPECT_NE(ebs_record(esm_IO_ASCII, arr).find("{\n\tsize = 3\n"), std::string::npos);

  // A damaged count fails before anything is allocated.
  std::string huge = ebs_record(esm_IO_BINARY, arr);
  const size_t count = huge.find(le32(3));
  ASSERT_NE(count, std::string::npos);
  huge.replace(count, 4, le32(0x7FFFFFFF));
  evc_CueInfoArr damaged;
  EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_BINARY, huge, damaged); }), "");

  EXPECT_EQ(ebs_errorText([&] {
              evc_CueInfoArr(cues(4), ids({-1, -1, -1}));
            }),
            "ert_Error void evc_CueInfoArr::convertInClusterIdFrom( const ebs_IntArr& idArrA "
            "):\nsize mismatch");
  evc_CueInfoArr two;
  two.size(2);
  EXPECT_EQ(ebs_errorText([&] { two.convertCuePtrFrom(gallery); }),
            "ert_Error void evc_CueInfoArr::convertCuePtrFrom( const ebs_ObjectCollection& "
            "cueArrA ):\nsize mismatch");
}

TEST_F(EvcClustererTest, CollectionFormsShiftIdsThroughTheInfoArrayForms) {
  const MinimalClusterer clusterer;
  const evc_Relator relator;
  const ebs_ObjectArr gallery = cues(4);
  ebs_IntArr idArr = ids({-1, 2, -1, -1});
  EXPECT_EQ(clusterer.createClusters(gallery, relator, idArr), 3);
  EXPECT_EQ(clusterer.seenIds, (std::vector<int64>{0, 3, 0, 0}));
  EXPECT_EQ(clusterer.seenCues[3], &gallery.elementObject(3));
  EXPECT_FLOAT_EQ(clusterer.seenThr, -1.0f);
  EXPECT_EQ(idArr[0], 7);
  EXPECT_EQ(idArr[1], 2);

  // A size limit is refused before anything else.
  ebs_IntArr short3 = ids({-1, -1, -1});
  EXPECT_EQ(ebs_errorText([&] { clusterer.createClusters(gallery, relator, short3, 0.5f, 0); }),
            "ert_Error int32 evc_Clusterer::createClusters( const ebs_ObjectCollection& cueArrA, "
            "const evc_Relator& relatorA, ebs_IntArr& idArrA, float thrA = -1, int32 "
            "maxClusterSizeA = -1 ) const: maxClusterSizeA >= 0 is not supported in "
            "evc_Clusterer\n");
  EXPECT_NE(ebs_errorText([&] {
              clusterer.createClusters(gallery, relator, short3);
            }).find("size mismatch"),
            std::string::npos);
  EXPECT_TRUE(clusterer.seenIds.size() == 4);

  // Forms the minimal clusterer does not replace refuse with their own
  // signature.
  const std::string tail =
      ":\nThis function is not supported by the current clusterer module (evc_Clusterer).\nYou "
      "might want to check for a newer module version.\n";
  EXPECT_EQ(ebs_errorText([&] { clusterer.assignClusters(gallery, relator, idArr, 0.5f); }),
            "ert_Error int32 evc_Clusterer::assignClusters( const evc_Relator& relatorA, float "
            "thrA, evc_CueInfoArr& cueInfoArrA ) const" +
                tail);
  evc_CueInfoArr info;
  EXPECT_EQ(ebs_errorText([&] { clusterer.mergeClusters(relator, 0.5f, info); }),
            "ert_Error int32 evc_Clusterer::mergeClusters( const evc_Relator& relatorA, float "
            "thrA, evc_CueInfoArr& cueInfoArrA ) const" +
                tail);
}

TEST_F(EvcClustererTest, ClustererAndSearcherDefaults) {
  MinimalClusterer clusterer;
  EXPECT_FALSE(clusterer.supportsThreads());
  EXPECT_EQ(clusterer.threads(), 1);
  EXPECT_EQ(clusterer.memoryLimit(), -1);
  EXPECT_EQ(clusterer.memoryUsage(), -1);
  EXPECT_EQ(clusterer.minEfficiency(), 0.0f);
  EXPECT_EQ(clusterer.efficiency(), -1.0f);
  EXPECT_EQ(clusterer.processor(), nullptr);
  EXPECT_EQ(ebs_errorText([&] {
              clusterer.setThreads(0);
              clusterer.setThreads(1);
              clusterer.setMemoryLimit(-1);
              clusterer.cancel();
            }),
            "");
  const struct {
    std::function<void()> action;
    const char* text;
  } refusals[] = {
      {[&] { clusterer.setThreads(2); },
       "ert_Error void evc_Clusterer::setThreads( int32 threadsA ):\nClusterer evc_Clusterer only "
       "supports one thread.\n"},
      {[&] { clusterer.setMemoryLimit(0); },
       "ert_Error void evc_Clusterer::setMemoryLimit( int64 bytesA ):\nSpecifying a memory limit "
       "is not supported in evc_Clusterer.\n"},
      {[&] { clusterer.setMinEfficiency(0.5f); },
       "ert_Error void evc_Clusterer::setMinEfficiency( float efficiencyA ):\nFunction is not "
       "supported in evc_Clusterer\n"},
      {[&] { clusterer.setProcessor(nullptr); },
       "ert_Error virtual void evc_Clusterer::setProcessor( ebs_Processor* processorPtrA ):\nThe "
       "current clusterer module (evc_Clusterer) does not support external processing.\nYou "
       "might want to check for a newer module version.\n"},
  };
  for (const auto& refusal : refusals) EXPECT_EQ(ebs_errorText(refusal.action), refusal.text);

  class MinimalSearcher : public evc_Searcher {};
  MinimalSearcher searcher;
  EXPECT_EQ(searcher.clusterStep(nullptr), 0);
  float progress = 0.0f;
  EXPECT_EQ(searcher.clusterStep(&progress), 0);
  EXPECT_EQ(progress, 1.0f);
  const ebs_ObjectArr gallery = cues(1);
  EXPECT_EQ(ebs_errorText([&] { searcher.assign(gallery, evc_Relator()); }),
            "ert_Error void evc_Searcher::assign( const ebs_ObjectCollection& cueArrA, const "
            "evc_Relator& relatorA ):\nfunction is not implemented in evc_Searcher");
  ebs_IntArr idx;
  ebs_FloatArr sims;
  EXPECT_EQ(
      ebs_errorText([&] { searcher.search(evc_IdCue(), 3, idx, sims); }),
      "ert_Error int32 evc_Searcher::search( const evc_Cue& probeA, int32 sizeA,\tebs_IntArr& "
      "idxArrA, ebs_FloatArr& simArrA ) const:\nfunction is not implemented in evc_Searcher");

  ebs_Object* created = evc_create(0x1501C);
  EXPECT_STREQ(created->classId().name, "evc_CueInfoArr");
  delete created;
}

}  // namespace
