/*
 * The tests plant a face whose exact place in the patch is known: the expected patch positions are
 * computed by hand from the reference graph and pushed into a synthetic picture by a known
 * similarity. Processing must undo that similarity, so nodes and pixels can be checked against
 * closed formulas instead of stored images. Further tests cover node groups, mirroring, error
 * texts and records.
 */
#include "vision/vlf/vlf_patch_image_trafo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "vision/ebs/ebs_keyed_sets.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/eim/eim_uv_byte_image.h"
#include "vision/vde/vde_pose.h"
#include "vision/vision_libraries.h"
#include "vision/vlf/vlf_test_face.h"

namespace {

constexpr int32 patchSide = 64;
constexpr double pi = 3.14159265358979323846;

// Eyes 0 and 1 (30 apart, the reference distance), nose 2 and mouth 3.
egp_SpatialGraph refGraph() {
  // The x values average 0 and the y values (-10 - 10 + 5 + 18) / 4 = 0.75, which is the centre
  // patchPos subtracts.
  return vlf_graphOf({{0, {-15, -10, 0}}, {1, {15, -10, 0}}, {2, {0, 5, 0}}, {3, {0, 18, 0}}});
}

// Where the patch puts node i: the reference centred, about the patch
// centre (32, 32) shifted by the offset (0, -2).
ets_Float2DVec patchPos(int32 iA) {
  // The eyes are 30 apart and the reference distance is 30, so no scale enters. Node 0 lands at
  // (17, 19.25) and node 1 at (47, 19.25).
  const egp_SpatialGraph r = refGraph();
  const ets_Float3DVec p = r.node(iA).pos;
  return ets_Float2DVec(p.x + 32, p.y - 0.75f + 30);
}

// The face in the picture: patch coordinates scaled by s, turned by 15
// degrees and moved by t.
struct Similarity {
  // At s = 3 with the shift (120, 40), the patch corners fall at about x 71 to 303 and y 40 to
  // 272, well inside the 360 x 360 picture, so no patch pixel depends on how the border is
  // treated.
  double s, ox, oy;
  ets_Float2DVec map(double uA, double vA) const {
    const double c = std::cos(15 * pi / 180), n = std::sin(15 * pi / 180);
    return ets_Float2DVec(static_cast<float>(s * (c * uA - n * vA) + ox),
                          static_cast<float>(s * (n * uA + c * vA) + oy));
  }
};

// Node i is expected at index i after its insertion. All depths are 0, so the planted face is
// flat.
egp_SpatialGraph faceGraph(const Similarity& sA) {
  egp_SpatialGraph g;
  for (int32 i = 0; i < 4; ++i) {
    const ets_Float2DVec q = patchPos(i);
    const ets_Float2DVec p = sA.map(q.x, q.y);
    g.insertNode().id = i;
    g.node(i).pos = ets_Float3DVec(p.x, p.y, 0);
  }
  return g;
}

vlf_PatchImageTrafo trafo(bool fullWarpA) {
  ebs_ObjectRef ref;
  ref = refGraph();
  vlf_PatchImageTrafo t(ref, fullWarpA, patchSide, patchSide, vde_RefDistance(0, 1, 30),
                        ets_Float2DVec(0, -2));
  // Off here so that the plain fit is the starting point; tests that want the depth fit switch it
  // on.
  t.depthFitE = false;
  return t;
}

// Values stay within 38 and 218, so they fit a uint8 without clamping. The slope is at most about
// 2.2 grey levels per pixel along x and 1.3 along y, which keeps interpolation errors small.
double smooth(double xA, double yA) {
  return 128 + 50 * std::sin(xA / 23) + 40 * std::cos(yA / 31);
}

eim_ByteImage picture(const std::function<double(double, double)>& fA) {
  eim_ByteImage image(360, 360, true);
  for (int32 y = 0; y < 360; ++y) {
    for (int32 x = 0; x < 360; ++x)
      image.pixels()[y * 360 + x] = static_cast<uint8>(std::lround(fA(x, y)));
  }
  return image;
}

class VlfPatchImageTrafoTest : public testing::Test {
 protected:
  void SetUp() override { vision_initAllLibraries(); }
};

// The planted landmarks are an exact similarity of the reference, so the radial-basis warp has
// nothing to bend and all cases share one expected result.
TEST_F(VlfPatchImageTrafoTest, EveryWarpPathPutsNodesOnTheReferenceAndMatchesADirectWarp) {
  const eim_ByteImage image = picture(smooth);
  struct Case {
    bool fullWarp;
    bool depthFit;
    double scale;  // above 2: reduced first by a filtered warp
  };
  // Scale 1.5 stays below the limit of 2 for the direct full warp; only the last case, at 3.0,
  // goes through the reduced scratch image.
  for (const Case& c : {Case{false, false, 1.5}, Case{false, true, 1.5}, Case{true, false, 1.5},
                        Case{true, false, 3.0}}) {
    SCOPED_TRACE(testing::Message() << c.fullWarp << " " << c.depthFit << " " << c.scale);
    const Similarity s{c.scale, 120, 40};
    vlf_PatchImageTrafo t = trafo(c.fullWarp);
    t.depthFitE = c.depthFit;
    // Left without a size: the patch must take its size from widthE and heightE.
    eim_ByteImage patch;
    egp_SpatialGraph out;
    t.process(image, faceGraph(s), patch, out);
    ASSERT_EQ(patch.width(), patchSide);
    ASSERT_EQ(patch.height(), patchSide);
    for (int32 i = 0; i < 4; ++i) {
      EXPECT_NEAR(out.node(i).pos.x, patchPos(i).x, 2e-3) << i;
      EXPECT_NEAR(out.node(i).pos.y, patchPos(i).y, 2e-3) << i;
    }
    // Each patch pixel is compared with the formula evaluated at its mapped position, not with a
    // second warp. One grey level is allowed for rounding and resampling, and keeping the worst
    // error gives one failure per case instead of thousands.
    int32 worst = 0;
    for (int32 v = 0; v < patchSide; ++v) {
      for (int32 u = 0; u < patchSide; ++u) {
        const ets_Float2DVec p = s.map(u, v);
        const int32 expected = static_cast<int32>(std::lround(smooth(p.x, p.y)));
        worst = std::max(worst, std::abs(patch.pixels()[v * patchSide + u] - expected));
      }
    }
    EXPECT_LE(worst, 1);
  }
}

TEST_F(VlfPatchImageTrafoTest, NodesInNoGroupAreFittedAndCarriedLikeAnyOther) {
  // The face moved off the reference so that a node left out of a fit would
  // show; every warp path gives graphs in no group, or partly so, the patch
  // and output graph of the same graphs in group 1.
  const eim_ByteImage image = picture(smooth);
  egp_SpatialGraph face = faceGraph({1.5, 120, 40});
  // With this shift no similarity fits all four nodes exactly, so the fit changes as soon as one
  // of them is ignored.
  face.node(3).pos.x += 4;
  // In a group case, bits goes to the nodes of even index and oddBits to those of odd index, as
  // the check at the end of the test reads them.
  const auto run = [&](bool fullWarpA, bool depthFitA, egp_GroupCase refA, egp_GroupCase inA) {
    vlf_PatchImageTrafo t = trafo(fullWarpA);
    t.depthFitE = depthFitA;
    t.refGraphE = egp_withGroups(refGraph(), refA.bits, refA.oddBits);
    std::pair<eim_ByteImage, egp_SpatialGraph> out;
    t.process(image, egp_withGroups(face, inA.bits, inA.oddBits), out.first, out.second);
    return out;
  };
  for (const auto& path :
       {std::make_pair(false, false), std::make_pair(false, true), std::make_pair(true, false)}) {
    // The baseline has every node of both graphs in group 1.
    const auto expected = run(path.first, path.second, {1, 1}, {1, 1});
    for (const egp_GroupCase& ref : egp_groupCases) {
      // The input graph is taken once fully grouped and once grouped like the reference, so a node
      // dropped on one side only shows as well as one dropped on both.
      for (const egp_GroupCase& in : {egp_GroupCase{1, 1}, ref}) {
        SCOPED_TRACE(testing::Message() << path.first << path.second << " " << ref.bits
                                        << ref.oddBits << " " << in.bits << in.oddBits);
        const auto got = run(path.first, path.second, ref, in);
        // Bytes and positions must agree exactly, since grouping may not alter the arithmetic at
        // all.
        EXPECT_EQ(0,
                  std::memcmp(got.first.pixels(), expected.first.pixels(), patchSide * patchSide));
        ASSERT_EQ(got.second.nodeCount(), 4);
        for (int32 i = 0; i < 4; ++i) {
          EXPECT_EQ(got.second.node(i).pos, expected.second.node(i).pos) << i;
          // The output carries the group bits of the input graph, not those of the reference.
          EXPECT_EQ(got.second.node(i).bf.bitsE, i % 2 ? in.oddBits : in.bits) << i;
        }
      }
    }
  }
}

// With pan -20 the planted node 0 takes id 1 and is fitted to the right-hand reference eye, so the
// blob moves from (17, 19.25) to (47, 19.25) in the patch. Pan 0 must behave like +20.
TEST_F(VlfPatchImageTrafoTest, NegativePanMirrorsThePatchAndSwapsTheIds) {
  const Similarity s{1.5, 120, 40};
  const egp_SpatialGraph face = faceGraph(s);
  // One bright blob, on the eye planted as node 0.
  const eim_ByteImage image =
      vlf_blobImage(360, 360, {{face.node(0).pos.x, face.node(0).pos.y, 3}});
  vlf_PatchImageTrafo t = trafo(false);
  t.enforcePositivePanE = true;
  ebs_IntArr pairs;
  pairs.append(0);
  pairs.append(1);
  t.nodeIdMapE = pairs;
  // Rounds to the nearest pixel: (17, 19.25) reads index 19 * 64 + 17 = 1233.
  auto brightAt = [](const eim_ByteImage& patchA, const ets_Float2DVec& pA) {
    return patchA.pixels()[std::lround(pA.y) * patchSide + std::lround(pA.x)] > 150;
  };
  for (float pan : {-20.0f, 0.0f, 20.0f}) {
    egp_SpatialGraph posed = face;
    posed.principalMat = vde_poseMat(ets_Float3DVec(0, pan, 0), vde_EULER_CONVENTION_1);
    eim_ByteImage patch;
    egp_SpatialGraph out;
    t.process(image, posed, patch, out);
    const bool flipped = pan < 0;
    SCOPED_TRACE(pan);
    EXPECT_EQ(brightAt(patch, patchPos(0)), !flipped);
    EXPECT_EQ(brightAt(patch, patchPos(1)), flipped);
    // The node planted as 0 carries its partner's id, at the partner's place.
    EXPECT_EQ(out.node(0).id, flipped ? 1 : 0);
    EXPECT_NEAR(out.node(0).pos.x, patchPos(flipped ? 1 : 0).x, 2e-3);
    // Node 2 is not in the pair list and keeps its id in every case.
    EXPECT_EQ(out.node(2).id, 2);
  }
  vlf_PatchImageTrafo unset = trafo(false);
  unset.enforcePositivePanE = true;
  egp_SpatialGraph posed = face;
  // The negative pan is needed to reach flipGraph, the only place where the id map is examined.
  posed.principalMat = vde_poseMat(ets_Float3DVec(0, -20, 0), vde_EULER_CONVENTION_1);
  eim_ByteImage patch;
  EXPECT_EQ(ebs_errorText([&] { unset.process(image, posed, patch); }),
            "ert_Error void vlf_PatchImageTrafo::flipGraph( egp_SpatialGraph& graphA ) "
            "const:\nnodeIdMapE not set");
  // A map that is set but is not an ebs_IntArr gives the second message, not the one for an empty
  // reference.
  unset.nodeIdMapE = ebs_FloatArr();
  EXPECT_EQ(ebs_errorText([&] { unset.process(image, posed, patch); }),
            "ert_Error void vlf_PatchImageTrafo::flipGraph( egp_SpatialGraph& graphA ) "
            "const:\ninvalid node id map");
}

TEST_F(VlfPatchImageTrafoTest, SizesImageClassesAndTheirErrors) {
  const Similarity s{1.5, 120, 40};
  const eim_ByteImage image = picture(smooth);
  vlf_PatchImageTrafo t = trafo(false);
  t.widthE = -1;
  t.heightE = -1;
  // With width and height at -1 the size comes from this image; unequal sides would reveal an
  // exchange of the two.
  eim_ByteImage sized(40, 30, true);
  t.process(image, faceGraph(s), sized);
  EXPECT_EQ(sized.width(), 40);
  EXPECT_EQ(sized.height(), 30);
  const std::string signature =
      "ert_Error void vlf_PatchImageTrafo::process( const eim_Image& inImageA, const "
      "egp_SpatialGraph& inGraphA, eim_Image& outImageA, egp_SpatialGraph* outGraphPtrA ) "
      "const:\n";
  // An output image without a size leaves -1 nothing to take, so the patch is 0 x 0 and refused.
  eim_ByteImage empty;
  EXPECT_EQ(ebs_errorText([&] { t.process(image, faceGraph(s), empty); }),
            signature + "empty patch (0 x 0): set width and height or size the output image");

  const eim_UVByteImage uvIn(360, 360, true);
  eim_UVByteImage uvOut;
  vlf_PatchImageTrafo uv = trafo(false);
  uv.process(uvIn, faceGraph(s), uvOut);
  EXPECT_EQ(uvOut.width(), patchSide);
  uv.fullWarpE = true;
  EXPECT_EQ(ebs_errorText([&] { uv.process(uvIn, faceGraph(s), uvOut); }),
            signature +
                "fullWarpE = true on combination in-image (eim_UVByteImage) and out-image "
                "(eim_UVByteImage) is not yet supported");
  // Full warp is still on, but a grey input with a chrominance output is no chrominance pair, so
  // the general message is expected.
  EXPECT_EQ(ebs_errorText([&] { uv.process(image, faceGraph(s), uvOut); }),
            signature +
                "combination in-image (eim_ByteImage) and out-image (eim_UVByteImage) is not "
                "yet supported");
  EXPECT_TRUE(t.isCompatible(image, sized));
  EXPECT_FALSE(t.isCompatible(uvIn, sized));

  vlf_PatchImageTrafo coincident = trafo(false);
  // Both ids now name node 0, whose distance to itself gives no usable scale.
  coincident.refDistanceE.id2E = 0;
  EXPECT_EQ(ebs_errorText([&] { coincident.process(image, faceGraph(s), sized); }),
            signature + "reference nodes 0 and 0 missing or coincident in ref graph");
}

TEST_F(VlfPatchImageTrafoTest, RecordsOfEveryVersion) {
  vlf_PatchImageTrafo t = trafo(true);
  // The pose, the id map and the switches set here differ from their defaults, so a read that
  // skipped one of them would change the second record.
  t.poseVecE = ets_Float3DVec(5, -10, 2);
  ebs_IntArr pairs;
  pairs.append(0);
  pairs.append(1);
  t.nodeIdMapE = pairs;
  t.histEqualizationE = true;
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    vlf_PatchImageTrafo back;
    // Records are compared instead of objects: what is read back must write the same bytes.
    ebs_readRecord(io, ebs_record(io, t), back);
    EXPECT_EQ(ebs_record(io, back), ebs_record(io, t));
  }
  const std::string text = ebs_record(esm_IO_ASCII, t);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix,
  // including the padding after the label.
  EXPECT_EQ(text.rfind("vlf_PatchImageTrafo 1.04\nref graph =            ", 0), 0u) << text;
  EXPECT_NE(text.find("\nfull warp =            true\nwidth =                64\n"),
            std::string::npos);

  // Version 1.00: the reference distance is one float for nodes 0 and 1,
  // the optional lines are absent.
  vlf_PatchImageTrafo old;
  ebs_readRecord(esm_IO_ASCII,
                 "vlf_PatchImageTrafo 1.00 ref graph = NULL full warp = false ref distance = 40 "
                 "offset = ( 1, 2 )",
                 old);
  EXPECT_EQ(old.refDistanceE.id1E, 0);
  EXPECT_EQ(old.refDistanceE.id2E, 1);
  EXPECT_EQ(old.refDistanceE.valueE, 40.0f);
  EXPECT_EQ(old.offsetE.y, 2.0f);
  EXPECT_TRUE(old.depthFitE);
  EXPECT_EQ(old.widthE, -1);

  // A registry of node names becomes its (left, right) pairs; a map of
  // odd length would leave its last id without a partner.
  const std::string head =
      "vlf_PatchImageTrafo 1.04 ref graph = NULL node id map = ebs_ObjectRef to ";
  // head stops right after the object reference's opening words, so that the record of any object
  // can be set between head and tail.
  const std::string tail =
      " full warp = false ref distance = vde_RefDistance 1.00 id1 = 0 id2 = "
      "1 value = 30 offset = ( 0, 0 )";
  ebs_IntAssoc names;
  names.add("LeftEye", 4);
  names.add("RightEye", 9);
  vlf_PatchImageTrafo registry;
  ebs_readRecord(esm_IO_ASCII, head + ebs_record(esm_IO_ASCII, names) + tail, registry);
  // The cast to a reference throws std::bad_cast if the registry was not converted to an id array.
  const ebs_IntArr& map = dynamic_cast<const ebs_IntArr&>(*registry.nodeIdMapE.objectPtr);
  ASSERT_EQ(map.size(), 2);
  EXPECT_EQ(map[0], 4);
  EXPECT_EQ(map[1], 9);
  // Three ids leave the last without a partner. The expected message ends in that length, read
  // from the refused map.
  ebs_IntArr odd;
  for (int32 id : {1, 2, 3}) odd.append(id);
  vlf_PatchImageTrafo refused;
  EXPECT_EQ(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, head + ebs_record(esm_IO_ASCII, odd) + tail, refused);
            }),
            "ert_Error esm_InStream& vlf_PatchImageTrafo::read( esm_InStream& inA ):\nnode id "
            "map has odd length 3");
}

}  // namespace
