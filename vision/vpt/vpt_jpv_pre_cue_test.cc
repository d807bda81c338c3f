// The Jpv pre-template as stored: its record in both forms with the payload
// checksum, the restored crop, chrominance and graph, and its class identity.

#include "vision/vpt/vpt_jpv_pre_cue.h"

#include <gtest/gtest.h>

#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vpt/vpt_graph_coding.h"
#include "vision/vpt/vpt_library.h"

namespace {

// The classes are set up once before the first test, as the tests below use vpt_classIdArr and
// look up a class by name.
class VptJpvPreCue : public testing::Test {
 protected:
  static void SetUpTestSuite() { vpt_init(); }
};

// A 20 x 12 crop with a chrominance plane stored at half size and a graph
// of two nodes.
vpt_JpvPreCue samplePreCue() {
  vpt_JpvPreCue preCue;
  preCue.idE = 42;
  preCue.widthE = 20;
  preCue.heightE = 12;
  eim_ByteImage grey;
  grey.size(20, 12);
  // Steps of 7 wrap at 256, so pixel 37 gets 259 - 256 = 3. As 7 and 256 share no factor, the 240
  // pixels all differ.
  for (int32 i = 0; i < grey.size(); ++i) grey.pixels()[i] = static_cast<uint8>(i * 7 % 256);
  vpt_Jpv(preCue.yParamE).encode(grey, preCue.yDataE);
  eim_UVByteImage uv;
  // Must equal the crop size times uvScaleE, here 20 x 12 times 0.5, or getUVByteImage refuses the
  // plane.
  uv.size(10, 6);
  vpt_Jpv(preCue.uvParamE).encode(uv, preCue.uvDataE);
  preCue.uvScaleE = 0.5f;
  egp_SpatialGraph graph;
  graph.setNodeCount(2);
  graph.node(0).pos = ets_Float3DVec(4.5f, 3.25f, 0.0f);
  graph.node(1).id = 1;
  graph.node(1).pos = ets_Float3DVec(15.5f, 3.0f, -1.0f);
  vpt_graphEncode(graph, preCue.graphDataE);
  // Called after the last field is set; the tests compare this size with the length of the real
  // record.
  preCue.updateBinarySize();
  return preCue;
}

TEST_F(VptJpvPreCue, RecordsRoundTripAndCarryAChecksum) {
  const vpt_JpvPreCue preCue = samplePreCue();
  EXPECT_EQ(preCue.binarySize(), static_cast<int32>(ebs_record(esm_IO_BINARY, preCue).size()));
  for (const esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    vpt_JpvPreCue back;
    ebs_readRecord(io, ebs_record(io, preCue), back);
    EXPECT_EQ(back.id(), 42);
    EXPECT_EQ(back.width(), 20);
    EXPECT_EQ(back.yDataE, preCue.yDataE);
    EXPECT_EQ(back.uvDataE, preCue.uvDataE);
    EXPECT_EQ(back.graphDataE, preCue.graphDataE);
    EXPECT_EQ(back.uvScaleE, 0.5f);
    EXPECT_EQ(back.binarySize(), preCue.binarySize());
  }
  const std::string text = ebs_record(esm_IO_ASCII, preCue);
  // Searching backwards from position 0 can match only at the start, so this checks a prefix. It
  // stops before the binary size, whose value depends on the encoded data.
  EXPECT_EQ(text.rfind("vpt_JpvPreCue 1.00 id =          42\nwidth =       20\nheight =      12\n"
                       "binary size = ",
                       0),
            0u)
      << text;
  for (const char* label :
       {"\ny data =      ebs_ByteArr", "\nuv data =     ebs_ByteArr", "\ngraph data =  ebs_ByteArr",
        "\nuv scale =    0.5\n", "\ny param =     vpt_JpvParam", "\nuv param =    vpt_JpvParam"}) {
    EXPECT_NE(text.find(label), std::string::npos) << label;
  }
  // Any altered payload byte fails before a field is parsed.
  const std::string binary = ebs_record(esm_IO_BINARY, preCue);
  // The payload follows the class id and two 4-byte numbers, the second being the payload's
  // length. That length leaves out the 4 checksum bytes at the end, hence the extra - 4 below; the
  // payload itself starts with the id, 42.
  const size_t payload = binaryClassId(0x42B005).size() + 4 + 4;
  EXPECT_EQ(binary.substr(payload - 4, 8),
            le32(static_cast<uint32>(binary.size() - payload - 4)) + le32(42));
  // The first payload byte, one further in, and the last one before the checksum. XOR with a
  // nonzero value is sure to change a byte: the id 42 would become 11.
  for (const size_t at : {payload, payload + 30, binary.size() - 5}) {
    std::string bad = binary;
    bad[at] = static_cast<char>(bad[at] ^ 0x21);
    vpt_JpvPreCue back;
    EXPECT_EQ(ebs_errorText([&] { ebs_readRecord(esm_IO_BINARY, bad, back); }),
              "ert_Error esm_InStream& vpt_JpvPreCue::read( esm_InStream& inA ):\n"
              "checksum test failed")
        << at;
    // The object still has its default id, neither 42 nor the altered 11.
    EXPECT_EQ(back.id(), 0);
  }
}

TEST_F(VptJpvPreCue, RestoresCropChrominanceAndGraph) {
  const vpt_JpvPreCue preCue = samplePreCue();
  eim_ByteImage grey, direct;
  preCue.getByteImage(grey);
  // The expected pixels come from decoding the stored data directly, so the test asks for the same
  // decoding and not for the original pixels.
  vpt_Jpv(preCue.yParamE).decode(preCue.yDataE, direct);
  EXPECT_EQ(grey.width(), 20);
  EXPECT_EQ(std::string(grey.pixels(), grey.pixels() + grey.size()),
            std::string(direct.pixels(), direct.pixels() + direct.size()));
  ASSERT_TRUE(preCue.hasUVByteImage());
  eim_UVByteImage uv;
  preCue.getUVByteImage(uv);
  // The 10 x 6 plane comes back at the size of the crop, with the scale of 0.5 undone.
  EXPECT_EQ(uv.width(), 20);
  EXPECT_EQ(uv.height(), 12);
  ASSERT_TRUE(preCue.hasGraph());
  egp_SpatialGraph graph;
  preCue.getGraph(graph);
  ASSERT_EQ(graph.nodeCount(), 2);
  EXPECT_EQ(graph.node(1).id, 1);
  EXPECT_FLOAT_EQ(graph.node(1).pos.x, 15.5f);
  EXPECT_FLOAT_EQ(graph.node(1).pos.z, -1.0f);
  // A chrominance plane whose size does not fit the scale.
  vpt_JpvPreCue wrong = preCue;
  // At 0.25 a 20 x 12 crop calls for a 5 x 3 plane, but 10 x 6 is stored. The change is made on a
  // copy, so the sample stays valid.
  wrong.uvScaleE = 0.25f;
  EXPECT_NE(ebs_errorText([&] {
              wrong.getUVByteImage(uv);
            }).find("chrominance size does not match the pre image size"),
            std::string::npos);
  EXPECT_FALSE(vpt_JpvPreCue().hasUVByteImage());
}

TEST_F(VptJpvPreCue, AssignsItsOwnKindAndComesFromTheFactory) {
  const vpt_JpvPreCue preCue = samplePreCue();
  vpt_JpvPreCue copy;
  // Both sides are cast to the base class, so its assignment operator is the one called; it must
  // still reach the derived one and copy the fields of vpt_JpvPreCue.
  static_cast<evc_PreCue&>(copy) = static_cast<const evc_PreCue&>(preCue);
  EXPECT_EQ(copy.graphDataE, preCue.graphDataE);
  EXPECT_EQ(copy.binarySize(), preCue.binarySize());
  EXPECT_EQ(ebs_errorText([&] { copy = static_cast<const ebs_Object&>(vpt_Jpv()); }),
            "ert_Error ebs_Object& vpt_JpvPreCue::operator=( const ebs_Object& objectA ) : cannot "
            "convert class 'vpt_Jpv&' into 'vpt_JpvPreCue&'");
  ebs_ObjectPtr made;
  // The same array position that the creator uses for its pre-cue class.
  made.create(vpt_classIdArr[5]);
  EXPECT_STREQ(made->classId().name, "vpt_JpvPreCue");
  EXPECT_TRUE(made->isKindOf(ebs_classId("evc_PreCue")));
}

}  // namespace
