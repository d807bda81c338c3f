/*
 * Tests the relator on a small synthetic scene: a texture of three waves is transformed into a
 * space-domain image, and the image's own jets fill the bunches of a two-node graph. Because the
 * graph comes from the image it is compared with, the right answers at the nodes are known
 * beforehand. Other expected values come from calling the bunch directly with the arguments the
 * relator should use, which allows exact comparison. Further tests cover the cache, the records
 * and the refusal of a plain graph.
 */
#include "vision/egc/egc_disp_graph_image_relator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/egc/egc_bunch.h"
#include "vision/egc/egc_library.h"
#include "vision/egc/egc_spc_cue_image.h"
#include "vision/eim/eim_byte_image.h"

namespace {

// A new heap object handed to its first counted pointer.
template <class T>
T* owned(T* objectA) {
  // Gives up the creator's own reference, so the counted pointer that takes the object next
  // becomes its owner. The result must therefore be handed to such a pointer.
  objectA->unref();
  return objectA;
}

constexpr double pi = 3.14159265358979323846;
constexpr int32 width = 64;

class EgcDispGraphImageRelator : public testing::Test {
 protected:
  static void SetUpTestSuite() { egc_init(); }
};

// Image and bunches must share one bank, since their jets are compared coefficient by coefficient.
// Five levels of eight give 40 coefficients, on which the level range tested below rests.
egc_GaborParam standardBank() {
  egc_GaborParam param;
  param.init(5, 8, pi / 2, 1 / std::sqrt(2.0), 2 * pi, 4.0);
  return param;
}

eim_ByteImage texture(double phaseA) {
  // One full wave over the image width. The factors below are whole numbers, so each wave closes
  // on itself at the borders.
  const double w = 2 * pi / width;
  eim_ByteImage image;
  image.size(width, width);
  for (int32 y = 0; y < width; ++y) {
    for (int32 x = 0; x < width; ++x) {
      // The amplitudes add up to 95, so values stay between 33 and 223 and the clamp does not cut
      // the waves. phaseA moves the first wave only, which is enough to make a different image.
      const double v = 128 + 40 * std::cos(w * (3 * x + 5 * y) + phaseA) +
                       30 * std::cos(w * (7 * x - 2 * y)) + 25 * std::sin(w * (-4 * x + 9 * y));
      image.pixel(x, y) = static_cast<uint8>(std::lround(std::clamp(v, 0.0, 255.0)));
    }
  }
  return image;
}

evc_CueImagePtr spaceImage(double phaseA) {
  egc_APhSpcCueImg* image = owned(new egc_APhSpcCueImg());
  // The pointer takes ownership before the transform runs, so the image is released even if that
  // throws; the raw pointer stays usable while ptr lives.
  evc_CueImagePtr ptr(image);
  egc_APhSpcTrf trafo;
  trafo.gaborParamE = standardBank();
  trafo.transform(texture(phaseA), *image);
  return ptr;
}

// Two nodes at (20, 20) and (40, 30), each a bunch of the image's jets at
// the node and two points near it.
evc_CueGraphPtr bunchGraph(const egc_APhSpcCueImg& imageA) {
  const ets_Float2DVec nodes[2] = {{20, 20}, {40, 30}};
  egc_APhBunchCueArr* bunches = owned(new egc_APhBunchCueArr());
  bunches->init(2, standardBank());
  ege_Cluster2D* cluster = owned(new ege_Cluster2D());
  cluster->size(2);
  for (int32 i = 0; i < 2; ++i) {
    ege_Cluster2D members;
    members.size(3);
    // The first member is the jet at the node itself. Compared at the node, the bunch thus meets
    // an identical jet, which gives similarity 1 and displacement 0.
    members[0] = nodes[i];
    members[1] = ets_Float2DVec(nodes[i].x + 3, nodes[i].y);
    members[2] = ets_Float2DVec(nodes[i].x, nodes[i].y - 4);
    egc_APhBunchCue bunch;
    imageA.extractCues(members, bunch);
    bunches->nodeArrE[i] = bunch.dataE;
    // Has to equal the number of members extracted above.
    bunches->bunchSizeArrE[i] = 3;
    (*cluster)[i] = nodes[i];
  }
  egc_APhBunchGraph* graph = owned(new egc_APhBunchGraph());
  graph->cueCollectionRefE.objectPtr = ebs_ObjectPtr(bunches);
  graph->clusterRefE.objectPtr = ebs_ObjectPtr(cluster);
  return evc_CueGraphPtr(graph);
}

const egc_APhBunchCue& bunchOf(const evc_CueGraph& graphA, int32 nodeA) {
  return dynamic_cast<const egc_APhBunchCue&>(graphA.cueCollection().cue(nodeA));
}

TEST_F(EgcDispGraphImageRelator, BunchesMatchTheirOwnPositions) {
  const evc_CueImagePtr image = spaceImage(0);
  const egc_APhSpcCueImg& spc = dynamic_cast<const egc_APhSpcCueImg&>(*image);
  const evc_CueGraphPtr graph = bunchGraph(spc);
  egc_DispGraphImageRelator relator;
  relator.assign(graph);
  relator.assign(image);
  ets_Float2DVecArr vecs;
  ebs_FloatArr sims;
  EXPECT_NEAR(relator.disp(vecs, sims), 1.0f, 1e-4);
  ASSERT_EQ(vecs.size(), 2);
  EXPECT_NEAR(vecs[1].x, 0, 1e-3);
  EXPECT_NEAR(relator.sim(graph->cluster()), 1.0f, 1e-4);
  // Off the node, the displacement points back to it.
  ets_Float2DVec vec;
  relator.disp(1, ets_Float2DVec(41, 31), vec);
  // The node is at (40, 30) and the comparison at (41, 31), so the way back is (-1, -1). The wide
  // tolerance allows for an estimate made from the jets.
  EXPECT_NEAR(vec.x, -1, 0.3);
  EXPECT_NEAR(vec.y, -1, 0.3);

  // Level range: the space image computes only the remaining coefficients.
  egc_DispGraphImageRelator levels;
  levels.ignoreHighLevelsE = 1;
  levels.ignoreLowLevelsE = 1;
  levels.assign(graph);
  levels.assign(image);
  const ets_Float2DVec p(41, 31);
  // Dropping one level of eight at each end of the 40 coefficients leaves 24, starting at index 8.
  // The relator must arrive at the same numbers from its two settings.
  const egc_APhCue part = spc.partialCue(8, 24, p);
  ets_Float2DVec direct;
  const float expected = bunchOf(*graph, 1).disp(part, 8, 24, direct);
  EXPECT_EQ(levels.disp(1, p, vec), expected);
  EXPECT_EQ(vec.x, direct.x);

  // A fraction of the members: 3 x 0.25 rounds to 1, the best by magnitude.
  egc_DispGraphImageRelator fast;
  fast.fastDispFractionE = 0.25f;
  fast.assign(graph);
  fast.assign(image);
  const egc_APhCue whole = spc.cue(p);
  ebs_FloatArr workSims;
  ebs_IntArr workIndices;
  const float preselected =
      bunchOf(*graph, 1).dispPreselect(whole, direct, workSims, workIndices, 0.25f);
  EXPECT_EQ(fast.disp(1, p, vec), preselected);
  // The working array still holds the indices of the last comparison, so the chosen member can be
  // checked as well as the similarity.
  EXPECT_EQ(fast.fastIndexArrE[0], workIndices[0]);
}

TEST_F(EgcDispGraphImageRelator, CachedPositionsAnswerWithoutComparing) {
  const evc_CueImagePtr image = spaceImage(0);
  egc_APhSpcCueImg& spc = dynamic_cast<egc_APhSpcCueImg&>(*image);
  const evc_CueGraphPtr graph = bunchGraph(spc);
  egc_DispGraphImageRelator relator;
  // Set before the assignments, because the cache is sized when graph and image are assigned.
  relator.cachedPositionsE = 2;
  relator.assign(graph);
  relator.assign(image);
  // The control: with no cached positions it compares on every call and so follows changes of the
  // image.
  egc_DispGraphImageRelator uncached;
  uncached.cachedPositionsE = 0;
  uncached.assign(graph);
  uncached.assign(image);
  ets_Float2DVec vec;
  const ets_Float2DVec p(22, 21);
  const float first = relator.disp(0, p, vec);
  EXPECT_EQ(relator.cacheLastE[0], 0);
  // The image changes behind the relator's back: the cached answer stays,
  // the uncached relator sees the new image.
  egc_APhSpcTrf trafo;
  trafo.gaborParamE = standardBank();
  trafo.transform(texture(1.0), spc);
  EXPECT_EQ(relator.disp(0, p, vec), first);
  // A hit stores nothing, so the last entry is still 0.
  EXPECT_EQ(relator.cacheLastE[0], 0);
  EXPECT_NE(uncached.disp(0, p, vec), first);
  // Two more positions: the second entry is overwritten each time.
  relator.disp(0, ets_Float2DVec(23, 21), vec);
  // Position (23, 21) goes to entry 1. For (24, 21) the next entry would be 2, which is held at 1,
  // so it replaces (23, 21) while (22, 21) stays in entry 0.
  EXPECT_EQ(relator.cacheLastE[0], 1);
  relator.disp(0, ets_Float2DVec(24, 21), vec);
  EXPECT_EQ(relator.cacheLastE[0], 1);
  EXPECT_EQ(relator.cachePosArrE[0][1].x, 24.0f);
  EXPECT_EQ(relator.cachePosArrE[0][0].x, 22.0f);
  // A new assignment empties the cache.
  relator.assign(image);
  EXPECT_EQ(relator.cacheLastE[0], -1);
  // Another graph than the assigned one is compared directly.
  const evc_CueGraphPtr other = bunchGraph(spc);
  ets_Float2DVecArr vecs;
  ebs_FloatArr sims;
  relator.disp(*other, other->cluster(), *image, vecs, sims);
  // Still -1, because the other graph has a different address and its results bypass the cache.
  EXPECT_EQ(relator.cacheLastE[0], -1);
}

TEST_F(EgcDispGraphImageRelator, RecordsAndRefusedGraphs) {
  egc_DispGraphImageRelator relator;
  // All four values differ from the defaults, so a field that was not read back would make the
  // comparison below fail.
  relator.fastDispFractionE = 0.5f;
  relator.ignoreHighLevelsE = 1;
  relator.ignoreLowLevelsE = 2;
  relator.cachedPositionsE = 3;
  EXPECT_EQ(ebs_record(esm_IO_ASCII, relator),
            "egc_DispGraphImageRelator evc_GraphImageRelator version = 1.00\n"
            "egc_DispGraphImageRelator version = 1.00\n"
            "fast disp fraction = 0.5\nignore high levels = 1\nignore low levels =  2\n"
            "cached positions =   3\n");
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    egc_DispGraphImageRelator back;
    ebs_readRecord(type, ebs_record(type, relator), back);
    EXPECT_TRUE(back == relator);
  }
  egc_DispGraphImageRelator other;
  EXPECT_FALSE(other == relator);
  // The cast sends the assignment through the ebs_Object overload instead of the typed one.
  other = static_cast<const ebs_Object&>(relator);
  EXPECT_TRUE(other == relator);

  const evc_CueGraphPtr plain(owned(new evc_CueGraph()));
  // A plain evc_CueGraph is not of the bunch graph class, so assign throws before it reaches the
  // base class.
  EXPECT_EQ(ebs_errorText([&] { relator.assign(plain); }),
            "ert_Error void egc_DispGraphImageRelator::assign( const evc_CueGraphPtr& cueGraphPtrA "
            ") const: cannot assign graph 'evc_CueGraph' to 'egc_DispGraphImageRelator' for");
  EXPECT_TRUE(relator.isCue1Compatible(ebs_classId(0x16019)));
  EXPECT_FALSE(relator.isCue1Compatible(ebs_classId(0x15006)));
  ebs_ObjectPtr made;
  made.create(ebs_classId(0x1601A));
  EXPECT_EQ(made->classId().number, 0x1601Au);
}

}  // namespace
