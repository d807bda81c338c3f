// The block-matching relators: the consistency score's labelling on small
// grids, the rigid search on bit images shifted by known amounts (against a
// brute-force search over the same candidates), identical cues, the
// symmetric mean, the layout and grid errors, the landmark grid relator and
// the records.

#include "vision/vfh/vfh_bit_image_relators.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/vfh/vfh_block_search_reference.h"
#include "vision/vision_libraries.h"

namespace {

// Every test starts from this fixture, so library set-up comes before any cue or relator is built
// inside a test body.
class VfhBitImageRelatorsTest : public testing::Test {
 protected:
  // gtest calls this before each test, so one process runs the initialisation many times and it
  // has to tolerate being repeated.
  void SetUp() override { vision_initAllLibraries(); }
};

// Advances the caller's state by a linear congruential step but returns a mixed copy. With an odd
// factor and an odd increment the lowest bit of the raw state merely alternates; folding in the
// bits from 15 upwards breaks that pattern, which would otherwise show up as regular stripes in
// the cues.
uint32 nextRandom(uint32& stateA) {
  stateA = stateA * 1664525u + 1013904223u;
  return stateA ^ (stateA >> 15);
}

// The same seed gives the same bits, so failures repeat. The width is a full multiple of 32, which
// leaves no padding bits at the row ends.
vfh_BitImgCue randomCue(uint32 seedA, int32 wordsA, int32 rowsA) {
  vfh_BitImgCue cue;
  cue.widthE = 32 * wordsA;
  cue.imageE.size(wordsA, rowsA);
  uint32 state = seedA;
  for (int32 i = 0; i < wordsA * rowsA; ++i) {
    cue.imageE.pixels()[i] = static_cast<int32>(nextRandom(state));
  }
  return cue;
}

// Bits run from the low end of each word: x = 37 is bit 5 of word 1. Coordinates must be inside
// the cue, as nothing is checked here.
bool bitOf(const vfh_BitImgCue& cueA, int32 xA, int32 yA) {
  return (cueA.row(yA)[xA / 32] >> (xA % 32)) & 1u;
}

void setBit(vfh_BitImgCue& cueA, int32 xA, int32 yA, bool onA) {
  // The pixels are stored as int32; going through uint32 keeps the shift into bit 31 well defined.
  // With 6 words per row, (37, 2) lands in word 2 * 6 + 1 = 13.
  auto* word = reinterpret_cast<uint32*>(cueA.imageE.pixels()) + yA * cueA.wordsPerRow() + xA / 32;
  *word = onA ? *word | (1u << (xA % 32)) : *word & ~(1u << (xA % 32));
}

// cueA moved by (dxA, dyA): pixel (x, y) of the result is pixel
// (x - dx, y - dy) of cueA; what moves in from outside is random.
vfh_BitImgCue shifted(const vfh_BitImgCue& cueA, int32 dxA, int32 dyA, uint32 seedA) {
  // Starting from a random cue fills the strip that has no source pixel. With dx = 5 the columns 0
  // to 4 keep these random bits, so they resemble no block of cueA.
  vfh_BitImgCue out = randomCue(seedA, cueA.wordsPerRow(), cueA.rows());
  for (int32 y = 0; y < cueA.rows(); ++y) {
    for (int32 x = 0; x < cueA.widthE; ++x) {
      const int32 sx = x - dxA, sy = y - dyA;
      if (sx >= 0 && sy >= 0 && sx < cueA.widthE && sy < cueA.rows()) {
        setBit(out, x, y, bitOf(cueA, sx, sy));
      }
    }
  }
  return out;
}

TEST_F(VfhBitImageRelatorsTest, ConsistencyScoreLabelsGroups) {
  // Displacements as (dx, dy) pairs row by row; F, G, H, K lie far from
  // each other and from 0.
  using D = std::pair<int32, int32>;
  const D o{0, 0}, f{10, 0}, g{0, 10}, h{-10, 0}, k{0, -10};
  struct Case {
    const char* what;
    int32 rows, cols, maxDev;
    std::vector<D> field;
    float score;
  };
  // The near-pair case shows that groups grow by chains: neighbours differ by 1 + 1 = 2, below 2 *
  // 2 = 4, although the two ends differ by 8. In the merged case the left and right zeros of the
  // first two rows meet only through the bottom row, giving one group of 11 and a sum of 9; the
  // four lone points add nothing.
  const std::vector<Case> cases = {
      {"uniform 2 x 3", 2, 3, 1, {o, o, o, o, o, o}, 4.0f / 6},
      {"uniform, max dev 0", 2, 3, 0, {o, o, o, o, o, o}, 0.0f},
      {"two points", 1, 2, 5, {o, o}, 0.0f},
      {"a near pair counts, difference below max dev", 1, 3, 2, {o, D{1, 1}, D{2, 2}}, 1.0f / 3},
      {"difference equal to max dev breaks", 1, 3, 2, {o, D{2, 0}, D{4, 0}}, 0.0f},
      {"left column apart", 3, 3, 2, {f, o, o, f, o, o, f, o, o}, 5.0f / 9},
      {"groups merged through later pairs",
       3,
       5,
       2,
       {o, o, f, o, o, o, g, h, k, o, o, o, o, o, o},
       9.0f / 15},
      {"empty grid", 0, 4, 1, {}, 0.0f},
  };
  // One label array serves all cases, so the score has to cope with whatever size and contents the
  // previous grid left in it.
  std::vector<int32> labels;
  for (const Case& c : cases) {
    std::vector<int32> dx, dy;
    for (const D& d : c.field) {
      dx.push_back(d.first);
      dy.push_back(d.second);
    }
    EXPECT_FLOAT_EQ(vfh_consistencyScore(dx, dy, c.rows, c.cols, c.maxDev, labels), c.score)
        << c.what;
  }
}

// Word columns 1 to 4 and bands 1 to 3 leave exactly one block of margin in a cue of 6 words by
// 160 rows. With the default maxDevA of 1, integer displacements must be equal to count as
// consistent.
vfh_BitImgRigid32Relator rigid(int32 maxDevA = 1) {
  vfh_BitImgRigid32Relator rel;
  rel.xbE = 1;
  rel.ybE = 1;
  rel.colsE = 4;
  rel.rowsE = 3;
  rel.maxDevE = maxDevA;
  return rel;
}

TEST_F(VfhBitImageRelatorsTest, RigidSearchFindsTheShiftEverywhere) {
  // 6 words x 160 rows: a 4 x 3 grid with a block of margin.
  const vfh_BitImgCue cue = randomCue(11, 6, 160);
  // The list includes both ends of the search range, where a block at word 1 moves to word 0.
  // Thanks to the margin each moved block still consists of copied pixels, so an exact match
  // exists for each shift.
  const int32 shifts[][2] = {{0, 0}, {5, -3}, {-32, 32}, {32, -32}, {17, 0}, {-1, -31}};
  for (const auto& s : shifts) {
    SCOPED_TRACE(testing::Message() << s[0] << "," << s[1]);
    const vfh_BitImgCue moved = shifted(cue, s[0], s[1], 99);
    const vfh_BitImgRigid32Relator rel = rigid();
    // Twelve equal displacements form one group, which adds 12 - 2 = 10.
    EXPECT_FLOAT_EQ(rel.sim(cue, moved), 10.0f / 12);
    ASSERT_EQ(rel.dx().size(), 12u);
    for (size_t i = 0; i < 12; ++i) {
      EXPECT_EQ(rel.dx()[i], s[0]) << i;
      EXPECT_EQ(rel.dy()[i], s[1]) << i;
    }
  }
  // Unrelated cues scatter, and the field is the brute-force search's.
  const vfh_BitImgCue other = randomCue(12, 6, 160);
  const vfh_BitImgRigid32Relator rel = rigid();
  rel.sim(cue, other);
  std::vector<int32> dx, dy;
  // Blocks of unrelated cues can have several equally good positions, so equal fields also depend
  // on both searches breaking ties in the same order.
  vfh_bruteForceRigidField(rel, cue, other, dx, dy);
  EXPECT_EQ(rel.dx(), dx);
  EXPECT_EQ(rel.dy(), dy);
}

TEST_F(VfhBitImageRelatorsTest, IdenticalCuesMaxDevAndSymmetry) {
  const vfh_BitImgCue cue = randomCue(21, 6, 160);
  EXPECT_FLOAT_EQ(rigid(1).sim(cue, cue), (12.0f - 2) / 12);
  // The limit is strict: a difference of 0 is not below 0, so even a perfect match scores nothing
  // with maxDevE 0.
  EXPECT_FLOAT_EQ(rigid(0).sim(cue, cue), 0.0f);

  // A cue whose lower half is another face: one direction finds the upper
  // grid rows only.
  vfh_BitImgCue half = randomCue(22, 6, 160);
  // Copies rows 0 to 79. Grid band 1 (rows 32 to 63) is wholly shared, band 2 (64 to 95) for its
  // first 16 rows, and band 3 not at all.
  for (int32 i = 0; i < 6 * 80; ++i) half.imageE.pixels()[i] = cue.imageE.pixels()[i];
  vfh_BitImgRigid32Relator rel = rigid(1);
  const float forward = rel.sim(cue, half);
  const float backward = rel.sim(half, cue);
  rel.symmetricE = true;
  // The casts choose the evc_Cue overload, which is the one that takes symmetricE into account.
  // Without them the vfh_BitImgCue overload would be the better match and compare a single
  // direction.
  EXPECT_FLOAT_EQ(rel.sim(static_cast<const evc_Cue&>(cue), static_cast<const evc_Cue&>(half)),
                  (forward + backward) * 0.5f);
  rel.symmetricE = false;
  EXPECT_FLOAT_EQ(rel.sim(static_cast<const evc_Cue&>(cue), static_cast<const evc_Cue&>(half)),
                  forward);
}

TEST_F(VfhBitImageRelatorsTest, RigidLayoutAndGridErrors) {
  const std::string sig =
      "ert_Error float vfh_BitImgRigid32Relator::sim( const vfh_BitImgCue& cue1A, const "
      "vfh_BitImgCue& cue2A ) const: ";
  const vfh_BitImgCue cue = randomCue(1, 6, 160);
  // As many words in another layout, and fewer rows: the search would read
  // past the second cue.
  const vfh_BitImgCue transposed = randomCue(2, 4, 240);
  const vfh_BitImgCue shorter = randomCue(3, 6, 96);
  struct Case {
    std::function<void(vfh_BitImgRigid32Relator&)> set;
    const vfh_BitImgCue* second;
    std::string text;
  };
  // With 6 words, xb + cols may reach 5, and with 160 rows (5 bands) yb + rows may reach 4. The
  // huge yb guards the arithmetic: multiplied by 32 in 32 bits it wraps to -512, which would slip
  // under a plain upper limit.
  const std::vector<Case> cases = {
      {[](vfh_BitImgRigid32Relator&) {}, &transposed, "cues have different size"},
      {[](vfh_BitImgRigid32Relator&) {}, &shorter, "cues have different size"},
      {[](vfh_BitImgRigid32Relator& r) { r.xbE = 0; }, &cue,
       "grid does not fit into image: xb = 0, cols = 4, width = 6"},
      {[](vfh_BitImgRigid32Relator& r) { r.colsE = 5; }, &cue,
       "grid does not fit into image: xb = 1, cols = 5, width = 6"},
      {[](vfh_BitImgRigid32Relator& r) { r.ybE = 0; }, &cue,
       "grid does not fit into image: yb = 0, rows = 3, height = 160"},
      {[](vfh_BitImgRigid32Relator& r) { r.rowsE = 4; }, &cue,
       "grid does not fit into image: yb = 1, rows = 4, height = 160"},
      {[](vfh_BitImgRigid32Relator& r) { r.ybE = 0x7FFFFFF0; }, &cue,
       "grid does not fit into image: yb = 2147483632, rows = 3, height = 160"},
  };
  // A fresh valid relator for each case keeps one change from hiding another.
  for (size_t i = 0; i < cases.size(); ++i) {
    vfh_BitImgRigid32Relator rel = rigid();
    cases[i].set(rel);
    EXPECT_EQ(ebs_errorText([&] { rel.sim(cue, *cases[i].second); }), sig + cases[i].text) << i;
  }
  const evc_FloatCue floatCue;
  EXPECT_EQ(ebs_errorText([&] { rigid().sim(static_cast<const evc_Cue&>(cue), floatCue); }),
            "ert_Error float vfh_BitImgRigid32Relator::sim( const evc_Cue& cue1A, const evc_Cue& "
            "cue2A ) const: cues must be vfh_BitImgCue");
}

// A 3 x 3 grid of nodes in group 12 at 40, 64 and 88, plus two nodes
// outside the group.
egp_SpatialGraph gridGraph() {
  egp_SpatialGraph graph;
  int32 id = 0;
  for (const float y : {40.0f, 64.0f, 88.0f}) {
    for (const float x : {40.0f, 64.0f, 88.0f}) {
      auto& node = dynamic_cast<egp_SpatialNode&>(graph.insertNode());
      node.id = id++;
      // Bit 12 matches the default patchBitE of the relator, so these nine nodes are picked
      // without setting it in the test.
      node.bf = ebs_BitField((1u << 12) | 1u);
      node.pos = ets_Float3DVec(x, y, 0);
    }
  }
  for (const float x : {10.0f, 118.0f}) {
    auto& node = dynamic_cast<egp_SpatialNode&>(graph.insertNode());
    node.id = id++;
    node.bf = ebs_BitField(1u);
    node.pos = ets_Float3DVec(x, x, 0);
  }
  return graph;
}

TEST_F(VfhBitImageRelatorsTest, LandmarkGridFollowsTheShift) {
  vfh_BitImgCue cue = randomCue(31, 4, 128);
  cue.refGraphE = gridGraph();
  for (const int32 p : {32, 16}) {
    SCOPED_TRACE(p);
    vfh_BitImgRelator rel;
    rel.patchWidthE = p;
    rel.searchWidthE = 32;
    rel.maxDevE = 1;
    // The relator and the cue hold equal graphs, so the grid nodes keep their positions when moved
    // onto the cue's graph.
    rel.refGraphE = gridGraph();
    rel.colsE = 3;
    // The shifted copy carries no graph, as the grid is taken from the first cue alone.
    const vfh_BitImgCue moved = shifted(cue, 3, -2, 77);
    EXPECT_FLOAT_EQ(rel.sim(cue, moved), 7.0f / 9);
    // The graph has 11 nodes; nine displacements show that the two outside the group are left out.
    // They form one group, hence 9 - 2 = 7 of 9.
    ASSERT_EQ(rel.dx().size(), 9u);
    for (size_t i = 0; i < 9; ++i) {
      EXPECT_EQ(rel.dx()[i], 3) << i;
      EXPECT_EQ(rel.dy()[i], -2) << i;
    }
  }

  const std::string sig =
      "ert_Error float vfh_BitImgRelator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) "
      "const:";
  vfh_BitImgRelator rel;
  rel.refGraphE = gridGraph();
  rel.colsE = 3;
  rel.patchWidthE = 24;
  EXPECT_EQ(ebs_errorText([&] { rel.sim(cue, cue); }), sig + "\npatch width 24 is not supported");
  rel.patchWidthE = 32;
  // Nine nodes cannot be split into rows of two, so the grid has no whole number of rows.
  rel.colsE = 2;
  EXPECT_EQ(ebs_errorText([&] { rel.sim(cue, cue); }), sig + "\ncols, rows mismatch");
  const evc_FloatCue floatCue;
  EXPECT_EQ(ebs_errorText([&] { rel.sim(floatCue, cue); }), sig + " cues must be vfh_BitImgCue");
}

TEST_F(VfhBitImageRelatorsTest, NodesInNoGroupAreGridNodesOfThePatchBitMinusOne) {
  // The patch bit -1 takes every node: graphs in no group give the grid, the
  // displacements and the similarity of the same graphs in group 1.
  const auto run = [&](uint32 bitsA) {
    egp_SpatialGraph graph = gridGraph();
    for (int32 i = 0; i < graph.nodeCount(); ++i) graph.node(i).bf = ebs_BitField(bitsA);
    vfh_BitImgCue cue = randomCue(31, 4, 128);
    cue.refGraphE = graph;
    vfh_BitImgRelator rel;
    rel.patchWidthE = 16;
    rel.searchWidthE = 32;
    rel.maxDevE = 1;
    rel.patchBitE = -1;
    rel.refGraphE = graph;
    // All 11 nodes take part here, so the grid is a single row of 11.
    rel.colsE = 11;
    const float sim = rel.sim(cue, shifted(cue, 3, -2, 77));
    // make_tuple copies the two vectors, so the result outlives the local relator that owns them.
    return std::make_tuple(sim, rel.dx(), rel.dy());
  };
  const auto expected = run(1);
  EXPECT_EQ(std::get<1>(expected).size(), 11u);
  // With no bit set a node would fail any test that masks its bits, so equality with the first run
  // shows that membership is not consulted.
  EXPECT_EQ(run(0), expected);
}

TEST_F(VfhBitImageRelatorsTest, Records) {
  vfh_BitImgRelator rel;
  rel.patchWidthE = 16;
  rel.searchWidthE = 48;
  rel.maxDevE = 2;
  // Any object can stand in for the graph here, since a record round trip does not use it as one.
  // The values set in this relator differ from their defaults, so a lost field does not go
  // unnoticed by chance.
  rel.refGraphE = ebs_FloatObj(1.5f);
  rel.patchBitE = 3;
  rel.colsE = 4;
  ebs_expectRecordRoundTrip(rel);

  vfh_BitImgRigid32Relator rigidRel = rigid(3);
  rigidRel.symmetricE = true;
  ebs_expectRecordRoundTrip(rigidRel);
  // A record of version 1.00 ends before the symmetric flag.
  std::string ascii = ebs_record(esm_IO_ASCII, rigidRel);
  const size_t flag = ascii.find("symmetric = ");
  ASSERT_NE(flag, std::string::npos) << ascii;
  // Removes the text from the label through its line end, so the record stops where version 1.00
  // does.
  ascii.erase(flag, ascii.find('\n', flag) + 1 - flag);
  const size_t version = ascii.find("1.01");
  ASSERT_NE(version, std::string::npos) << ascii;
  ascii.replace(version, 4, "1.00");
  esm_InMemStream in(ascii.data(), static_cast<int64>(ascii.size()), esm_IO_ASCII);
  vfh_BitImgRigid32Relator old;
  // Set to true beforehand, so the false below must come from read() and not from the member's
  // default. The check of maxDevE shows that the fields ahead of the flag are still read.
  old.symmetricE = true;
  old.read(in);
  EXPECT_FALSE(old.symmetricE);
  EXPECT_EQ(old.maxDevE, 3);
}

}  // namespace
