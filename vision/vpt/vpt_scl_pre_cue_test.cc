// The scaled pre-template: the three ways its creator takes the crop, by the
// face's scale against the threshold, clipping at the picture's border, and
// the record with its checksum and hash.

#include "vision/vpt/vpt_scl_pre_cue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/eim/eim_float_image.h"
#include "vision/eim/eim_segm_lc_byte_image.h"
#include "vision/vpt/vpt_jpv_pre_cue.h"
#include "vision/vpt/vpt_library.h"

namespace {

class VptSclPreCue : public testing::Test {
 protected:
  static void SetUpTestSuite() { vpt_init(); }
};

// Nodes 0 and 1 are 60 apart; the centre of all four is (1, 1, 4).
const float refNodes[4][3] = {{-30, 0, 0}, {30, 0, 0}, {0, 40, 10}, {4, -36, 6}};

egp_SpatialGraph referenceGraph() {
  egp_SpatialGraph graph;
  graph.setNodeCount(4);
  for (int32 i = 0; i < 4; ++i) {
    graph.node(i).id = i;
    graph.node(i).pos = ets_Float3DVec(refNodes[i][0], refNodes[i][1], refNodes[i][2]);
  }
  return graph;
}

// The reference scaled by scaleA with its centre moved to (200.3, 150.4).
egp_SpatialGraph faceGraph(float scaleA) {
  egp_SpatialGraph graph = referenceGraph();
  for (int32 i = 0; i < 4; ++i) {
    const ets_Float3DVec& r = graph.node(i).pos;
    graph.node(i).pos =
        ets_Float3DVec(scaleA * (r.x - 1) + 200.3f, scaleA * (r.y - 1) + 150.4f, scaleA * r.z);
  }
  return graph;
}

eim_ByteImage picture(int32 wA, int32 hA) {
  eim_ByteImage image;
  image.size(wA, hA);
  for (int32 y = 0; y < hA; ++y) {
    for (int32 x = 0; x < wA; ++x) image.pixel(x, y) = static_cast<uint8>((x * 7 + y * y) % 256);
  }
  return image;
}

// A frame of 40 x 48 reference units around the reference centre; f = 1.
vpt_SclPreCueCreator creator(float thresholdA) {
  vpt_SclPreCueCreator c;
  c.refGraphE = referenceGraph();
  c.refDistanceE = 60.0f;
  c.refWidthE = 40.0f;
  c.refHeightE = 48.0f;
  c.sclThrE = thresholdA;
  return c;
}

TEST_F(VptSclPreCue, SmallFacesAreCopiedAndLargeOnesBoxFiltered) {
  const eim_ByteImage image = picture(400, 300);
  const struct {
    const char* name;
    float scale;
    int32 k, x0, y0, width, height;
  } cases[] = {
      // 100 x 120 around (200.3, 150.4), one more pixel right and below.
      {"copied at scale 2.5", 2.5f, 1, 150, 90, 101, 121},
      // 149 x 179 cut to multiples of 3.
      {"averaged over 3 x 3 at scale 3.7", 3.7f, 3, 126, 61, 49, 59},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const egp_SpatialGraph face = faceGraph(c.scale);
    vpt_SclPreCue preCue;
    creator(3.0f).createPreCue(image, face, 11, preCue);
    ASSERT_EQ(preCue.width(), c.width);
    ASSERT_EQ(preCue.height(), c.height);
    eim_ByteImage crop;
    preCue.getByteImage(crop);
    for (int32 y = 0; y < c.height; y += 7) {
      for (int32 x = 0; x < c.width; x += 5) {
        int32 sum = 0;
        for (int32 j = 0; j < c.k; ++j) {
          for (int32 i = 0; i < c.k; ++i)
            sum += image.pixel(c.x0 + x * c.k + i, c.y0 + y * c.k + j);
        }
        ASSERT_EQ(crop.pixel(x, y), lrint(sum / static_cast<double>(c.k * c.k))) << x << " " << y;
      }
    }
    egp_SpatialGraph graph;
    preCue.getGraph(graph);
    for (int32 i = 0; i < 4; ++i) {
      EXPECT_NEAR(graph.node(i).pos.x, (face.node(i).pos.x - c.x0) / c.k, 1e-3) << i;
      EXPECT_NEAR(graph.node(i).pos.y, (face.node(i).pos.y - c.y0) / c.k, 1e-3) << i;
    }
    EXPECT_EQ(preCue.id(), 11);
  }
}

TEST_F(VptSclPreCue, ClippedRectanglesKeepWholeBlocks) {
  // The 3.7 crop reaches past a 226 x 122 picture: 100 x 61 remain, 99 x 60
  // of them in 3 x 3 blocks.
  const eim_ByteImage image = picture(226, 122);
  const egp_SpatialGraph face = faceGraph(3.7f);
  vpt_SclPreCue preCue;
  creator(3.0f).createPreCue(image, face, 0, preCue);
  EXPECT_EQ(preCue.width(), 33);
  EXPECT_EQ(preCue.height(), 20);
  egp_SpatialGraph graph;
  preCue.getGraph(graph);
  EXPECT_NEAR(graph.node(0).pos.x, (face.node(0).pos.x - 126) / 3, 1e-3);
  // Plain crops clip the same way and the graph follows the corner.
  vpt_SclPreCue copied;
  creator(5.0f).createPreCue(image, face, 0, copied);
  EXPECT_EQ(copied.width(), 100);
  EXPECT_EQ(copied.height(), 61);
  copied.getGraph(graph);
  EXPECT_NEAR(graph.node(2).pos.y, face.node(2).pos.y - 61, 1e-3);
  // A face beyond the picture leaves an empty crop.
  egp_SpatialGraph away = face;
  away.translate(ets_Float3DVec(5000, 0, 0));
  creator(5.0f).createPreCue(image, away, 0, copied);
  EXPECT_EQ(copied.width(), 0);
}

TEST_F(VptSclPreCue, LowThresholdsResampleToTheFrame) {
  const egp_SpatialGraph face = faceGraph(1.8f);
  vpt_SclPreCue preCue;
  creator(1.5f).createPreCue(picture(400, 300), face, 0, preCue);
  EXPECT_EQ(preCue.width(), 40);
  EXPECT_EQ(preCue.height(), 48);
  egp_SpatialGraph graph;
  preCue.getGraph(graph);
  for (int32 i = 0; i < 4; ++i) {
    EXPECT_NEAR(graph.node(i).pos.x, refNodes[i][0] - 1 + 20, 1e-3) << i;
    EXPECT_NEAR(graph.node(i).pos.y, refNodes[i][1] - 1 + 24, 1e-3) << i;
  }
}

// A face node in no group is carried into the crop like any other, and the
// principal matrix follows, whichever way the crop is taken: the graph is
// that of a face whose nodes are all in a group.
TEST_F(VptSclPreCue, AFaceNodeInNoGroupFollowsTheCropLikeAnyOther) {
  const struct {
    const char* name;
    float scale, threshold;
  } cases[] = {{"copied", 2.5f, 3.0f}, {"box-filtered", 3.7f, 3.0f}, {"resampled", 1.8f, 1.5f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    egp_SpatialGraph graphs[2];
    for (const uint32 bits : {1u, 0u}) {
      egp_SpatialGraph face = faceGraph(c.scale);
      auto& extra = static_cast<egp_SpatialNode&>(face.insertNode());
      extra.id = 9;
      extra.pos = ets_Float3DVec(210, 160, 3);
      extra.bf = ebs_BitField(bits);
      face.principalMat = ets_Float3DMat(2, 0, 0, 0, 2, 0, 0, 0, 2);
      vpt_SclPreCue preCue;
      creator(c.threshold).createPreCue(picture(400, 300), face, 0, preCue);
      preCue.getGraph(graphs[bits]);
    }
    ASSERT_EQ(graphs[0].nodeCount(), 5);
    for (int32 i = 0; i < 5; ++i) {
      EXPECT_NEAR(graphs[0].node(i).pos.x, graphs[1].node(i).pos.x, 1e-3) << i;
      EXPECT_NEAR(graphs[0].node(i).pos.y, graphs[1].node(i).pos.y, 1e-3) << i;
      EXPECT_NEAR(graphs[0].node(i).pos.z, graphs[1].node(i).pos.z, 1e-3) << i;
    }
    EXPECT_NEAR(graphs[0].principalMat(0, 0), graphs[1].principalMat(0, 0), 1e-6);
  }
}

TEST_F(VptSclPreCue, RecordsCarryChecksumAndHash) {
  vpt_SclPreCue preCue;
  creator(3.0f).createPreCue(picture(400, 300), faceGraph(3.7f), 4, preCue);
  const std::string binary = ebs_record(esm_IO_BINARY, preCue);
  EXPECT_EQ(preCue.binarySize(), static_cast<int32>(binary.size()));
  // The hash is taken with hash and binary size 0.
  vpt_SclPreCue zeroed = preCue;
  zeroed.hashE = 0;
  zeroed.binarySizeE = 0;
  const std::string plain = ebs_record(esm_IO_BINARY, zeroed);
  uint32 hash = 0;
  for (size_t i = 0; i < plain.size(); ++i)
    hash += static_cast<uint32>(static_cast<uint8>(plain[i])) << (i % 4);
  EXPECT_EQ(preCue.hashE, hash);
  vpt_SclPreCue other = preCue;
  other.hashE = 12345;
  other.binarySizeE = 7;
  other.updateBinarySizeAndHash();
  EXPECT_EQ(other.hashE, preCue.hashE);
  for (const esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    vpt_SclPreCue back;
    ebs_readRecord(io, ebs_record(io, preCue), back);
    EXPECT_EQ(back.id(), 4);
    EXPECT_EQ(back.width(), 49);
    EXPECT_TRUE(back.imageE == preCue.imageE);
    EXPECT_EQ(back.graphE.nodeCount(), 4);
    EXPECT_EQ(back.hashE, preCue.hashE);
  }
  const std::string text = ebs_record(esm_IO_ASCII, preCue);
  EXPECT_EQ(text.rfind("vpt_SclPreCue 1.01 id =    4\nimage = ", 0), 0u) << text.substr(0, 80);
  EXPECT_NE(text.find("\ngraph = egp_SpatialGraph"), std::string::npos);
  EXPECT_NE(text.find("\nhash =        " + std::to_string(preCue.hashE) + "\n"), std::string::npos);
  // Altered payload bytes fail; a 1.00 binary record holds the fields
  // directly and has no sum to test.
  const size_t payload = binaryClassId(0x42B001).size() + 8;
  std::string bad = binary;
  bad[payload + 2] = static_cast<char>(bad[payload + 2] ^ 1);
  vpt_SclPreCue back;
  EXPECT_EQ(ebs_errorText([&] { ebs_readRecord(esm_IO_BINARY, bad, back); }),
            "ert_Error esm_InStream& vpt_SclPreCue::read( esm_InStream& inA ):\n"
            "checksum test failed");
  const std::string old =
      binaryClassId(0x42B001) + le32(100) + binary.substr(payload, binary.size() - payload - 4);
  ebs_readRecord(esm_IO_BINARY, old, back);
  EXPECT_EQ(back.id(), 4);
  EXPECT_EQ(back.hashE, preCue.hashE);
}

TEST_F(VptSclPreCue, CreatorRecordsAndRefusals) {
  vpt_SclPreCueCreator c = creator(2.5f);
  c.refCenterE = ets_Float3DVec(0.0f, -0.4f, 0.2f);
  const std::string text = ebs_record(esm_IO_ASCII, c);
  for (const char* label : {"\nref distance = 60\nref center =   ",
                            "\nref width =    40\nref height =   48\nscl thr =      2.5\n"}) {
    EXPECT_NE(text.find(label), std::string::npos) << text;
  }
  for (const esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    vpt_SclPreCueCreator back;
    ebs_readRecord(io, ebs_record(io, c), back);
    EXPECT_EQ(back.sclThrE, 2.5f);
    EXPECT_FLOAT_EQ(back.refCenterE.y, -0.4f);
    EXPECT_FALSE(back.refGraphE.isEmpty());
  }
  const std::string sig =
      "ert_Error void vpt_SclPreCueCreator::createPreCue( const eim_Image& imageA, const "
      "egp_SpatialGraph& graphA, int32 idA, evc_PreCue& preCueA ) const:\n";
  // Segmented pictures give their luminance; other kinds are refused.
  vpt_SclPreCue preCue;
  const eim_SegmLCByteImage segm(picture(400, 300));
  c.createPreCue(segm, faceGraph(2.0f), 0, preCue);
  EXPECT_GT(preCue.width(), 0);
  eim_FloatImage floats;
  floats.size(4, 4);
  vpt_JpvPreCue jpv;
  EXPECT_EQ(ebs_errorText([&] { c.createPreCue(floats, faceGraph(2.0f), 0, preCue); }),
            sig +
                "unsupported imageA (eim_FloatImage); must be eim_ByteImage or "
                "eim_SegmLCByteImage");
  EXPECT_EQ(ebs_errorText([&] { c.createPreCue(segm, faceGraph(2.0f), 0, jpv); }),
            sig + "invalid preCueA (vpt_JpvPreCue); must be vpt_SclPreCue");
  EXPECT_EQ(ebs_errorText([&] { preCue = static_cast<const ebs_Object&>(jpv); }),
            "ert_Error ebs_Object& vpt_SclPreCue::operator=( const ebs_Object& objectA ) : cannot "
            "convert class 'vpt_JpvPreCue&' into 'vpt_SclPreCue&'");
  // The all-zero settings and a graph without the reference nodes give no
  // crop size.
  vpt_SclPreCueCreator zero;
  zero.refGraphE = referenceGraph();
  const struct {
    const vpt_SclPreCueCreator* creator;
    egp_SpatialGraph face;
  } noPose[] = {{&zero, faceGraph(2.0f)}, {&c, egp_SpatialGraph()}};
  for (const auto& n : noPose) {
    EXPECT_EQ(ebs_errorText([&] { n.creator->createPreCue(segm, n.face, 0, preCue); }),
              sig + "the face graph gives no pose of the reference graph");
  }
  const ebs_ObjectRef made = c.createPreCue(picture(400, 300), faceGraph(2.0f), 8);
  EXPECT_EQ(dynamic_cast<const vpt_SclPreCue&>(*made.objectPtr).id(), 8);
}

}  // namespace
