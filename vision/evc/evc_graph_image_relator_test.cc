#include "vision/evc/evc_graph_image_relator.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/evc/evc_library.h"

namespace {

// A new heap object handed to its first counted pointer.
template <class T>
T* owned(T* objectA) {
  objectA->unref();
  return objectA;
}

class EvcGraphImageRelator : public testing::Test {
 protected:
  static void SetUpTestSuite() { evc_init(); }
};

// A cue at a position: two cues compare by 1 / (1 + distance^2), and the
// displacement of another cue is the way to this one.
class PointCue : public evc_Cue {
 public:
  explicit PointCue(float xA = 0, float yA = 0) : posE(xA, yA) {}
  using evc_Cue::disp;
  using evc_Cue::sim;
  float sim(const evc_Cue& cueA) const override {
    const ets_Float2DVec& q = dynamic_cast<const PointCue&>(cueA).posE;
    const float dx = q.x - posE.x, dy = q.y - posE.y;
    return 1.0f / (1.0f + dx * dx + dy * dy);
  }
  float disp(const evc_Cue& cueA, ets_Float2DVec& vecA) const override {
    const ets_Float2DVec& q = dynamic_cast<const PointCue&>(cueA).posE;
    vecA = ets_Float2DVec(posE.x - q.x, posE.y - q.y);
    return sim(cueA);
  }
  ets_Float2DVec posE;
};

// Hands out the point cue of every queried position and records the
// queries.
class PointImage : public evc_CueImage {
 public:
  int32 width() const override { return 100; }
  int32 height() const override { return 100; }
  const evc_Cue& cue(float xA, float yA) const override {
    queries.emplace_back(xA, yA);
    cueE = PointCue(xA, yA);
    return cueE;
  }
  mutable std::vector<std::pair<float, float>> queries;
  mutable PointCue cueE;
};

// A graph of one node per target, its own positions at the targets moved by
// offsetA.
evc_CueGraphPtr pointGraph(const std::vector<ets_Float2DVec>& targetsA, float offsetA = 0) {
  evc_CueGraphPtr graph(owned(new evc_CueGraph()));
  evc_CueArr* cues = owned(new evc_CueArr());
  ege_Cluster2D* cluster = owned(new ege_Cluster2D());
  cues->arrE.size(static_cast<int32>(targetsA.size()));
  cluster->size(static_cast<int32>(targetsA.size()));
  for (size_t i = 0; i < targetsA.size(); ++i) {
    cues->arrE[static_cast<int32>(i)].objectPtr =
        ebs_ObjectPtr(owned(new PointCue(targetsA[i].x, targetsA[i].y)));
    (*cluster)[static_cast<int32>(i)] =
        ets_Float2DVec(targetsA[i].x + offsetA, targetsA[i].y + offsetA);
  }
  graph->cueCollectionRefE.objectPtr = ebs_ObjectPtr(cues);
  graph->clusterRefE.objectPtr = ebs_ObjectPtr(cluster);
  return graph;
}

ege_Cluster2D at(const std::vector<ets_Float2DVec>& pointsA) {
  ege_Cluster2D cluster;
  cluster.size(static_cast<int32>(pointsA.size()));
  for (size_t i = 0; i < pointsA.size(); ++i) cluster[static_cast<int32>(i)] = pointsA[i];
  return cluster;
}

TEST_F(EvcGraphImageRelator, TheNineOperationsOfTheGenericRelator) {
  const evc_CueGraphPtr graph = pointGraph({{10, 10}, {30, 40}}, 1);
  evc_CueImagePtr image(owned(new PointImage()));
  evc_GraphImageRelator relator;
  const ege_Cluster2D cluster = at({{10, 10}, {31, 40}});
  // 1 and 2: explicit graph and image.
  EXPECT_FLOAT_EQ(relator.sim(*graph, cluster, *image), (1.0f + 0.5f) / 2);
  ets_Float2DVecArr vecs;
  ebs_FloatArr sims;
  EXPECT_FLOAT_EQ(relator.disp(*graph, cluster, *image, vecs, sims), 0.75f);
  ASSERT_EQ(vecs.size(), 2);
  EXPECT_EQ(vecs[1].x, -1.0f);
  EXPECT_EQ(sims[1], 0.5f);
  // The two-cue form: the graph at its own positions, each off by (1, 1).
  EXPECT_FLOAT_EQ(relator.sim(*graph, *image), 1.0f / 3);
  // 5 to 9 need both assigned (3 and 4).
  EXPECT_NE(ebs_errorText([&] { relator.sim(cluster); }).find("no graph is assigned"),
            std::string::npos);
  relator.assign(graph);
  EXPECT_NE(ebs_errorText([&] { relator.sim(cluster); }).find("no image is assigned"),
            std::string::npos);
  relator.assign(image);
  EXPECT_FLOAT_EQ(relator.sim(cluster), 0.75f);
  EXPECT_FLOAT_EQ(relator.disp(cluster, vecs, sims), 0.75f);
  EXPECT_FLOAT_EQ(relator.disp(vecs, sims), 1.0f / 3);
  EXPECT_EQ(vecs[0].x, -1.0f);
  EXPECT_EQ(vecs[0].y, -1.0f);
  EXPECT_FLOAT_EQ(relator.sim(1, ets_Float2DVec(30, 42)), 0.2f);
  ets_Float2DVec vec;
  EXPECT_FLOAT_EQ(relator.disp(1, ets_Float2DVec(30, 42), vec), 0.2f);
  EXPECT_EQ(vec.y, -2.0f);

  // No nodes: 0, and the mean warns about the empty array.
  const evc_CueGraphPtr empty = pointGraph({});
  WarningCapture warnings;
  EXPECT_EQ(relator.sim(*empty, at({}), *image), 0.0f);
  ASSERT_EQ(WarningCapture::texts().size(), 1u);
  EXPECT_NE(WarningCapture::texts()[0].find("array is empty"), std::string::npos);
  EXPECT_EQ(relator.disp(*empty, at({}), *image, vecs, sims), 0.0f);
  EXPECT_TRUE(relator.isCue1Compatible(evc_classIdArr[6]));
  EXPECT_TRUE(relator.isCue2Compatible(evc_classIdArr[2]));
  EXPECT_FALSE(relator.isCue1Compatible(evc_classIdArr[2]));
}

TEST_F(EvcGraphImageRelator, ScanVisitsTheCentreThenTheWindow) {
  const evc_CueGraphPtr graph = pointGraph({{11, 21}});
  PointImage* points = owned(new PointImage());
  evc_CueImagePtr image(points);
  evc_ScanDispGraphImageRelator relator;
  relator.scanWidthE = 3;
  relator.scanStepE = 1;
  ets_Float2DVecArr vecs;
  ebs_FloatArr sims;
  EXPECT_EQ(relator.disp(*graph, at({{10.5f, 20.5f}}), *image, vecs, sims), 1.0f);
  const std::vector<std::pair<float, float>> expected = {
      {10.5f, 20.5f}, {9, 19},  {10, 19}, {11, 19}, {9, 20},
      {10, 20},       {11, 20}, {9, 21},  {10, 21}, {11, 21}};
  EXPECT_EQ(points->queries, expected);
  EXPECT_EQ(vecs[0].x, 0.5f);
  EXPECT_EQ(vecs[0].y, 0.5f);

  // Width 0: no move, the similarity of the position itself.
  relator.scanWidthE = 0;
  EXPECT_FLOAT_EQ(relator.disp(*graph, at({{10.5f, 20.5f}}), *image, vecs, sims), 1 / 1.5f);
  EXPECT_EQ(vecs[0].x, 0.0f);
  relator.scanWidthE = 3;
  relator.scanStepE = 0;
  EXPECT_NE(ebs_errorText([&] {
              relator.disp(*graph, at({{1, 1}}), *image, vecs, sims);
            }).find("needs a positive scan step"),
            std::string::npos);
  // A window so wide that a step of 1 no longer moves a float position
  // would be scanned for ever.
  relator.scanWidthE = 1e9f;
  relator.scanStepE = 1;
  EXPECT_NE(ebs_errorText([&] {
              relator.disp(*graph, at({{1, 1}}), *image, vecs, sims);
            }).find("scan step 1 does not advance across the window"),
            std::string::npos);
}

TEST_F(EvcGraphImageRelator, GridCacheComputesOnlyTheNewCells) {
  const evc_CueGraphPtr graph = pointGraph({{40, 40}});
  PointImage* points = owned(new PointImage());
  const evc_CueImagePtr image(points);
  evc_ScanDispGraphImageRelator relator;
  relator.scanWidthE = 3;
  relator.scanStepE = 1;
  relator.useCacheE = true;
  relator.assign(graph);
  relator.assign(image);
  ASSERT_TRUE(relator.cacheValidE);
  ets_Float2DVecArr vecs;
  ebs_FloatArr sims;
  relator.disp(at({{30.5f, 30.5f}}), vecs, sims);
  EXPECT_EQ(points->queries.size(), 10u);  // the centre and 3 x 3 cells
  points->queries.clear();
  relator.disp(at({{30.5f, 30.5f}}), vecs, sims);
  EXPECT_EQ(points->queries.size(), 0u);
  // One pixel right: 2 of 3 columns are reused, the centre and 3 new
  // cells computed.
  const float best = relator.disp(at({{31.5f, 30.5f}}), vecs, sims);
  const std::vector<std::pair<float, float>> expected = {
      {31.5f, 30.5f}, {32, 29}, {32, 30}, {32, 31}};
  EXPECT_EQ(points->queries, expected);
  EXPECT_EQ(vecs[0].x, 0.5f);
  EXPECT_EQ(vecs[0].y, 0.5f);
  // The same as without the cache.
  evc_ScanDispGraphImageRelator plain;
  plain = relator;
  ets_Float2DVecArr plainVecs;
  EXPECT_EQ(plain.disp(*graph, at({{31.5f, 30.5f}}), *image, plainVecs, sims), best);
  EXPECT_EQ(plainVecs[0].x, 0.5f);

  // Half steps leave the cache off: every call scans.
  relator.scanStepE = 0.5f;
  relator.assign(image);
  EXPECT_FALSE(relator.cacheValidE);
  points->queries.clear();
  relator.disp(at({{31.5f, 30.5f}}), vecs, sims);
  EXPECT_EQ(points->queries.size(), 37u);

  // A grid beyond any array is refused, also when its side exceeds int32.
  for (const float width : {1e5f, 1e20f}) {
    relator.scanWidthE = width;
    relator.scanStepE = 1;
    EXPECT_NE(ebs_errorText([&] { relator.assign(image); }).find("exceed the array size"),
              std::string::npos)
        << width;
  }
}

TEST_F(EvcGraphImageRelator, RecordsOfTheScanningRelator) {
  evc_ScanDispGraphImageRelator relator;
  relator.scanWidthE = 4;
  relator.scanStepE = 0.5f;
  relator.useCacheE = true;
  EXPECT_EQ(ebs_record(esm_IO_ASCII, relator),
            "evc_ScanDispGraphImageRelator evc_GraphImageRelator version = 1.00\n"
            "evc_ScanDispGraphImageRelator version = 1.01\n"
            "scan width = 4\nscan step =  0.5\nuse cache = true\n");
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    evc_ScanDispGraphImageRelator back;
    ebs_readRecord(type, ebs_record(type, relator), back);
    EXPECT_EQ(back.scanWidthE, 4.0f);
    EXPECT_EQ(back.scanStepE, 0.5f);
    EXPECT_TRUE(back.useCacheE);
  }
  evc_ScanDispGraphImageRelator old;
  ebs_readRecord(esm_IO_ASCII,
                 "evc_ScanDispGraphImageRelator evc_GraphImageRelator version = 1.00\n"
                 "evc_ScanDispGraphImageRelator version = 1.00\nscan width = 2\nscan step =  1\n",
                 old);
  EXPECT_EQ(old.scanWidthE, 2.0f);
  EXPECT_FALSE(old.useCacheE);
  for (uint32 number : {0x15008u, 0x1500Eu}) {
    ebs_ObjectPtr made;
    made.create(ebs_classId(number));
    EXPECT_EQ(made->classId().number, number);
  }
}

}  // namespace
