#include "vision/evc/evc_cue_graph.h"

#include <gtest/gtest.h>

#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/evc/evc_cue_image.h"
#include "vision/evc/evc_library.h"
#include "vision/evc/evc_pre_cue.h"
#include "vision/evc/evc_small_cues.h"

namespace {

class EvcCueGraph : public testing::Test {
 protected:
  static void SetUpTestSuite() { evc_init(); }
};

evc_FloatCue floatCue(float aA, float bA) {
  evc_FloatCue cue;
  cue.vecE.size(2);
  cue.vecE[0] = aA;
  cue.vecE[1] = bA;
  return cue;
}

// A graph of two nodes with float cues.
evc_CueGraph sampleGraph() {
  evc_CueGraph graph;
  graph.spatialTagE = "face";
  ege_Cluster2D cluster;
  cluster.size(2);
  cluster[0] = ets_Float2DVec(1.5f, 2.0f);
  cluster[1] = ets_Float2DVec(-3.0f, 4.25f);
  graph.clusterRefE = cluster;
  evc_CueArr cues;
  cues.arrE.size(2);
  cues.arrE[0] = floatCue(0.25f, 0.5f);
  cues.arrE[1] = floatCue(-1.0f, 2.0f);
  graph.cueCollectionRefE = cues;
  graph.idArrE.size(2);
  graph.idArrE[0] = 7;
  graph.idArrE[1] = 9;
  graph.groupBitFieldArrE.size(2);
  graph.groupBitFieldArrE[0] = 1;
  graph.groupBitFieldArrE[1] = 3;
  graph.connectionArrE.size(2);
  graph.connectionArrE[0] = 0;
  graph.connectionArrE[1] = 1;
  graph.cueImageWidthE = 128;
  graph.cueImageHeightE = 96;
  return graph;
}

// Replaces the first fromA in textA by toA.
std::string replaced(std::string textA, const std::string& fromA, const std::string& toA) {
  const size_t at = textA.find(fromA);
  EXPECT_NE(at, std::string::npos) << fromA;
  if (at != std::string::npos) textA.replace(at, fromA.size(), toA);
  return textA;
}

TEST_F(EvcCueGraph, RecordsRoundTripInBothForms) {
  evc_CueGraph graph = sampleGraph();
  for (const esm_IOType ioType : {esm_IO_ASCII, esm_IO_BINARY}) {
    SCOPED_TRACE(ioType);
    const std::string bytes = ebs_record(ioType, graph);
    evc_CueGraph back;
    back.spatialTagE = "stale";
    // Text readers leave the last line break unread.
    const int64 end = ebs_readRecord(ioType, bytes, back);
    EXPECT_EQ(end + (ioType == esm_IO_ASCII ? 1 : 0), static_cast<int64>(bytes.size()));
    EXPECT_TRUE(back == graph);
    EXPECT_STREQ(back.spatialTagE.cStr(), "face");
    EXPECT_EQ(back.cueImageWidthE, 128);
    EXPECT_EQ(back.cueImageHeightE, 96);
    EXPECT_EQ(back.cluster().size(), 2);
    EXPECT_FLOAT_EQ(back.cluster()[1].y, 4.25f);
    EXPECT_EQ(back.cueCollection().size(), 2);
    EXPECT_EQ(back.integrator(), nullptr);
    EXPECT_EQ(ebs_record(ioType, back), bytes);
  }
  // The long form of version 1.02, every field followed by a line break, also
  // a nested record that ends in one; the cue collection is the array's own
  // record.
  const std::string cues = ebs_record(esm_IO_ASCII, graph.cueCollection());
  EXPECT_EQ(
      ebs_record(esm_IO_ASCII, graph),
      "evc_CueGraph evc_CueGraph version = 1.02\nspatial tag = \"face\"\n"
      "cluster ref = ebs_ObjectRef to ege_Cluster2D 1.00 size = 2\n( 1.5, 2 )\n( -3, 4.25 )\n\n"
      "cue collection ref = ebs_ObjectRef to " +
          cues +
          "\nintegrator ref = ebs_ObjectRef to NULL \n"
          "id arr = ebs_IntArr size = 2 ( 7, 9 )\n"
          "group bit field arr =  ebs_IntArr size = 2 ( 1, 3 )\n"
          "connection arr = ebs_IntArr size = 2 ( 0, 1 )\n"
          "cue image width = 128\ncue image height = 96\n");
}

TEST_F(EvcCueGraph, OlderRecordsLackTagAndIntegrator) {
  const std::string current = ebs_record(esm_IO_ASCII, sampleGraph());
  const std::string noIntegrator =
      replaced(current, "integrator ref = ebs_ObjectRef to NULL \n", "");
  struct Case {
    const char* version;
    std::string text;
    const char* tag;
  } cases[] = {
      {"1.01", replaced(noIntegrator, "1.02", "1.01"), "face"},
      {"1.00", replaced(replaced(noIntegrator, "1.02", "1.00"), "spatial tag = \"face\"\n", ""),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    evc_CueGraph back;
    back.spatialTagE = "stale";
    ebs_readRecord(esm_IO_ASCII, c.text, back);
    EXPECT_STREQ(back.spatialTagE.cStr(), c.tag);
    EXPECT_EQ(back.integrator(), nullptr);
    EXPECT_TRUE(back == sampleGraph());
    EXPECT_EQ(back.cueImageHeightE, 96);
  }
  // A newer record is refused.
  evc_CueGraph back;
  EXPECT_NE(
      ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, replaced(current, "1.02", "1.03"), back); }),
      "");
}

TEST_F(EvcCueGraph, ReferencesOfTheWrongKindAreRefused) {
  const std::string current = ebs_record(esm_IO_ASCII, sampleGraph());
  // The cluster ref holds a cue.
  const std::string badCluster = replaced(
      current,
      "cluster ref = ebs_ObjectRef to ege_Cluster2D 1.00 size = 2\n( 1.5, 2 )\n( -3, 4.25 )\n",
      "cluster ref = ebs_ObjectRef to evc_IdCue evc_IdCue "
      "version = 1.00\nid = 0\ncue collection ref = "
      "ebs_ObjectRef to NULL \n");
  evc_CueGraph back;
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, badCluster, back);
            }).find("cluster ref holds a 'evc_IdCue'"),
            std::string::npos);
}

TEST_F(EvcCueGraph, EqualityIgnoresTagIntegratorAndImageSize) {
  const evc_CueGraph graph = sampleGraph();
  evc_CueGraph other = graph;
  other.spatialTagE = "other layout";
  other.cueImageWidthE = 1;
  other.cueImageHeightE = 2;
  EXPECT_TRUE(other == graph);
  other.idArrE[1] = 10;
  EXPECT_FALSE(other == graph);
  other = graph;
  dynamic_cast<ege_Cluster2D&>(*other.clusterRefE.objectPtr)[0].x = 1.75f;
  EXPECT_FALSE(other == graph);
  // The copy is deep.
  EXPECT_FLOAT_EQ(graph.cluster()[0].x, 1.5f);
}

TEST_F(EvcCueGraph, FreeKeepsTheTagAndATrafoNeedsCues) {
  evc_CueGraph graph = sampleGraph();
  graph.free();
  EXPECT_STREQ(graph.spatialTagE.cStr(), "face");
  EXPECT_EQ(graph.idArrE.size(), 0);
  EXPECT_TRUE(graph.clusterRefE.isEmpty());
  EXPECT_NE(ebs_errorText([&] { graph.createTrafo(2); }).find("no cue collection"),
            std::string::npos);
  // A new object counts one holder; the pointer takes it over.
  evc_CueGraph* fresh = new evc_CueGraph(sampleGraph());
  fresh->unref();
  evc_CueGraphPtr held(fresh);
  EXPECT_EQ(held->idArrE[0], 7);
}

// A cue whose displacement to another float cue is the difference of their
// vectors and whose similarity is its first value minus the other's.
class DiffCue : public evc_FloatCue {
 public:
  using evc_FloatCue::operator=;
  using evc_FloatCue::sim;
  float sim(const evc_Cue& cueA) const override {
    return vecE[0] - dynamic_cast<const evc_FloatCue&>(cueA).vecE[0];
  }
  float disp(const evc_Cue& cueA, ets_Float2DVec& vecA) const override {
    const evc_FloatCue& other = dynamic_cast<const evc_FloatCue&>(cueA);
    vecA = ets_Float2DVec(vecE[0] - other.vecE[0], vecE[1] - other.vecE[1]);
    return sim(cueA);
  }
};

// The cue at (x, y) holds (x, y); every call replaces the one view.
class PlaneCueImage : public evc_CueImage {
 public:
  int32 width() const override { return 16; }
  int32 height() const override { return 16; }
  const evc_Cue& cue(float xA, float yA) const override {
    viewE.vecE.size(2);
    viewE.vecE[0] = xA;
    viewE.vecE[1] = yA;
    return viewE;
  }
  mutable DiffCue viewE;
};

ege_Cluster2D points(std::initializer_list<ets_Float2DVec> pointsA) {
  ege_Cluster2D cluster;
  cluster.size(static_cast<int32>(pointsA.size()));
  int32 i = 0;
  for (const ets_Float2DVec& p : pointsA) cluster[i++] = p;
  return cluster;
}

TEST_F(EvcCueGraph, ExtractCuesCopiesEachPointsCue) {
  const PlaneCueImage image;
  evc_CueArr out;
  out.arrE.size(5);
  image.extractCues(points({{1, 2}, {3, 4}, {5, 6}}), out);
  ASSERT_EQ(out.size(), 3);
  for (int32 i = 0; i < 3; ++i) {
    const evc_FloatCue& cue = dynamic_cast<const evc_FloatCue&>(out.cue(i));
    EXPECT_EQ(cue.classId().number, 0x1500Fu);
    EXPECT_FLOAT_EQ(cue.vecE[0], 2.0f * i + 1);
    EXPECT_FLOAT_EQ(cue.vecE[1], 2.0f * i + 2);
  }
  image.extractCues(ege_Cluster2D(), out);
  EXPECT_EQ(out.size(), 0);
  // A collection that is no cue array.
  class ViewCollection : public evc_CueCollection {
   public:
    int32 size() const override { return 0; }
    const evc_Cue& cue(int32) const override { return *this; }
  } view;
  EXPECT_EQ(ebs_errorText([&] {
              image.extractCues(points({{1, 2}}), view);
            }),
            "ert_Error virtual evc_CueCollection& extractCues( const ege_Cluster2D& clusterA, "
            "evc_CueCollection& outCueCollectionA ) const: cannot store extracted cues into "
            "'evc_Cue'");
}

TEST_F(EvcCueGraph, PositionOperationsFollowTheArgumentOrder) {
  const PlaneCueImage image;
  const ege_Cluster2D cluster = points({{4, 1}, {2, 8}});
  evc_CueArr cues;
  cues.arrE.size(3);
  for (int32 i = 0; i < 3; ++i) {
    DiffCue cue;
    cue.vecE.size(2);
    cue.vecE[0] = 1.0f + i;
    cue.vecE[1] = 10.0f * i;
    DiffCue* element = new DiffCue(cue);
    element->unref();
    cues.arrE[i].objectPtr = element;
  }
  ebs_FloatArr sims;
  sims.size(7);
  ets_Float2DVecArr vecs;
  ets_Float2DVecArr& result = image.dispArr(cluster, cues, sims, vecs);
  EXPECT_EQ(&result, &vecs);
  ASSERT_EQ(vecs.size(), 2);
  ASSERT_EQ(sims.size(), 2);
  // The image's cue first: (4, 1) - (1, 0) and (2, 8) - (2, 10).
  EXPECT_FLOAT_EQ(vecs[0].x, 3.0f);
  EXPECT_FLOAT_EQ(vecs[0].y, 1.0f);
  EXPECT_FLOAT_EQ(vecs[1].y, -2.0f);
  EXPECT_FLOAT_EQ(sims[0], 3.0f);
  image.dispArr(cues, cluster, sims, vecs);
  EXPECT_FLOAT_EQ(vecs[0].x, -3.0f);
  EXPECT_FLOAT_EQ(sims[1], 0.0f);
  image.simArr(cluster, cues, sims);
  EXPECT_FLOAT_EQ(sims[0], 3.0f);
  image.simArr(cues, cluster, sims);
  EXPECT_FLOAT_EQ(sims[0], -3.0f);
  // Too few cues for the points.
  cues.arrE.size(1);
  EXPECT_NE(ebs_errorText([&] { image.simArr(cluster, cues, sims); }).find("1 cues for 2 points"),
            std::string::npos);
}

TEST_F(EvcCueGraph, PreCueWithoutGraphSaysSo) {
  class BarePreCue : public evc_PreCue {
   public:
    int32 width() const override { return 0; }
    int32 height() const override { return 0; }
    int32 binarySize() const override { return 0; }
    int32 id() const override { return 3; }
  };
  const BarePreCue preCue;
  egp_SpatialGraph graph;
  EXPECT_FALSE(preCue.hasGraph());
  EXPECT_EQ(
      ebs_errorText([&] { preCue.getGraph(graph); }),
      "ert_Error virtual void evc_PreCue::getGraph( egp_SpatialGraph& graphA ) const:\nFunction is "
      "not available in evc_PreCue");
  EXPECT_TRUE(preCue == BarePreCue());
  EXPECT_FALSE(preCue == graph);
  BarePreCue target;
  EXPECT_NE(
      ebs_errorText([&] { static_cast<ebs_Object&>(target) = graph; }).find("cannot convert class"),
      std::string::npos);
}

}  // namespace
