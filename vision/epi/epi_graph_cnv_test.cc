// The graph converters: roll correction about the rounded centre and its
// copy conditions, model graph placement with its exact class checks and
// the carried graphs of old records, confined reference files, and the
// visual cue extraction with its record versions.

#include "vision/epi/epi_graph_cnv.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/egc/egc_hom_cue_image.h"
#include "vision/egp/egp_obj_graph.h"
#include "vision/eim/eim_image_info.h"
#include "vision/eim/eim_test_images.h"
#include "vision/epi/epi_library.h"
#include "vision/esm/esm_file_stream.h"
#include "vision/esm/esm_test_files.h"
#include "vision/evc/evc_small_cues.h"

namespace {

// The module's own error text of a failing in(), without the frame the
// module base puts around it.
std::string inError(const epi_Module& moduleA, const epi_CommonDCR& dcrA) {
  const std::string text = ebs_errorText([&] { moduleA.in(dcrA); });
  const std::string frame = "-> ert_Error ";
  const size_t at = text.find(frame);
  return at == std::string::npos ? text : text.substr(at + frame.size());
}

class EpiGraphCnvTest : public testing::Test {
 protected:
  void SetUp() override { epi_init(); }
};

egp_SpatialGraph graphOf(const std::vector<ets_Float2DVec>& posA) {
  egp_SpatialGraph graph;
  for (size_t i = 0; i < posA.size(); ++i) {
    auto& node = static_cast<egp_SpatialNode&>(graph.insertNode());
    node.id = static_cast<int32>(i);
    node.pos = ets_Float3DVec(posA[i].x, posA[i].y, 0);
  }
  return graph;
}

// A 40 x 30 carrier with an image info and a graph of the given roll.
epi_CommonDCR carrierWith(const egp_SpatialGraph& graphA) {
  epi_CommonDCR dcr;
  eim_patternImage(40, 30) >> dcr;
  auto& info =
      dynamic_cast<eim_ImageInfo&>(dcr.set(epi_MAIN_IMAGE_INFO, eim_ImageInfo().classId()));
  info.boundingBoxE = ets_FloatRect(1, 2, 3, 4);
  dcr.put(epi_MAIN_SPATIAL_GRAPH, graphA);
  return dcr;
}

egp_SpatialGraph rolled(std::vector<ets_Float2DVec> posA, float rollA) {
  egp_SpatialGraph graph = graphOf(posA);
  graph.principalMat.setRotationZ(rollA);
  return graph;
}

const eim_ByteImage& byteImage(const epi_CommonDCR& dcrA) {
  return dynamic_cast<const eim_ByteImage&>(dcrA.object(epi_MAIN_BYTE_IMAGE));
}

// Centroid (20.4, 15.6): the rotation turns about (20, 16).
const std::vector<ets_Float2DVec> face = {{12, 10}, {28.4f, 10}, {20.8f, 26.8f}};

TEST_F(EpiGraphCnvTest, RollCorrectionTurnsAboutTheRoundedCentre) {
  const float roll = 0.3f;
  const egp_SpatialGraph in = rolled(face, roll);
  epi_PosCorCnv cnv;
  cnv.in(carrierWith(in));
  const epi_CommonDCR& out = cnv.dcr();
  EXPECT_EQ(cnv.centerE.x, 20);
  EXPECT_EQ(cnv.centerE.y, 16);

  const egp_SpatialGraph& graph = out.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  EXPECT_NEAR(graph.inPlaneAngle(), 0, 1e-6);
  for (int32 i = 0; i < 3; ++i) {
    const double dx = face[i].x - 20.0, dy = face[i].y - 16.0;
    const double c = std::cos(-roll), s = std::sin(-roll);
    EXPECT_NEAR(graph.node(i).pos.x, 20 + dx * c - dy * s, 1e-4) << i;
    EXPECT_NEAR(graph.node(i).pos.y, 16 + dx * s + dy * c, 1e-4) << i;
  }
  eim_ByteImage expected;
  expected.rotate(eim_patternImage(40, 30), roll, 20, 16);
  EXPECT_TRUE(byteImage(out) == expected);

  const eim_ImageInfo& info = out.imageInfo(epi_MAIN_IMAGE_INFO);
  EXPECT_EQ(info.boundingBoxE, graph.boundingBox(0xFFFFFFFFu));
  EXPECT_EQ(info.boundingPolygonE.size(), 3);
  EXPECT_NEAR(info.principalMatE(0, 1), 0, 1e-6);

  // A node in no group is one of the nodes all the same: the same centre,
  // the node turned with the image and the roll taken out.
  egp_SpatialGraph ungrouped = in;
  ungrouped.node(2).bf = ebs_BitField(0u);
  epi_PosCorCnv again;
  again.in(carrierWith(ungrouped));
  EXPECT_EQ(again.centerE.x, 20);
  EXPECT_EQ(again.centerE.y, 16);
  const egp_SpatialGraph& turned = again.dcr().spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  EXPECT_NEAR(turned.node(2).pos.x, graph.node(2).pos.x, 1e-4);
  EXPECT_NEAR(turned.node(2).pos.y, graph.node(2).pos.y, 1e-4);
  EXPECT_NEAR(turned.inPlaneAngle(), 0, 1e-6);
  EXPECT_EQ(turned.node(2).bf.bitsE, 0u);
}

TEST_F(EpiGraphCnvTest, RollCorrectionCopiesBelowTheLimitOrOutsideTheImage) {
  const struct {
    std::vector<ets_Float2DVec> pos;
    float roll;
  } cases[] = {
      {face, 0},
      {face, 1e-21f},
      // Centroids rounding to x = 40 and y = -1: outside.
      {{{39.4f, 5}, {39.8f, 7}}, 0.3f},
      {{{10, -1.6f}, {12, -0.8f}}, 0.3f},
  };
  for (const auto& c : cases) {
    const egp_SpatialGraph in = rolled(c.pos, c.roll);
    epi_PosCorCnv cnv;
    cnv.in(carrierWith(in));
    EXPECT_TRUE(byteImage(cnv.dcr()) == eim_patternImage(40, 30)) << c.roll;
    const egp_SpatialGraph& graph = cnv.dcr().spatialGraph(epi_MAIN_SPATIAL_GRAPH);
    EXPECT_TRUE(graph == in);
    EXPECT_EQ(cnv.dcr().imageInfo(epi_MAIN_IMAGE_INFO).boundingBoxE, in.boundingBox(0xFFFFFFFFu));
  }
  // Centroid (39.4, 6) rounds to 39, inside: rotated.
  epi_PosCorCnv cnv;
  cnv.in(carrierWith(rolled({{39.2f, 5}, {39.6f, 7}}, 0.3f)));
  EXPECT_FALSE(byteImage(cnv.dcr()) == eim_patternImage(40, 30));
}

TEST_F(EpiGraphCnvTest, RollCorrectionNeedsItsInputsInOrder) {
  epi_PosCorCnv cnv;
  epi_CommonDCR dcr;
  const std::string prefix = "void epi_PosCorCnv::inProcess() const: ";
  EXPECT_EQ(inError(cnv, dcr),
            prefix + "input image 'epi_MAIN_BYTE_IMAGE' not found in data carrier");
  eim_patternImage(8, 8) >> dcr;
  dcr.objectSet().remove(static_cast<int32>(epi_MAIN_IMAGE_INFO));
  EXPECT_EQ(inError(cnv, dcr),
            prefix + "input image info 'epi_MAIN_IMAGE_INFO' not found in data carrier");
  dcr.set(epi_MAIN_IMAGE_INFO, eim_ImageInfo().classId());
  EXPECT_EQ(inError(cnv, dcr),
            prefix + "input graph 'epi_MAIN_SPATIAL_GRAPH' not found in data carrier");
}

// ---------------------------------------------------------------- placement

const std::vector<ets_Float2DVec> reference = {{0, 0}, {10, 0}, {0, 10}, {10, 10}};
const std::vector<ets_Float2DVec> model = {{5, 5}, {2, 8}, {8, 2}};

// Scale 2, rotation 90 degrees, then (50, 40): (x, y) -> (50 - 2y, 40 + 2x).
ets_Float2DVec placed(const ets_Float2DVec& pA) { return {50 - 2 * pA.y, 40 + 2 * pA.x}; }

egp_SpatialGraph detected() {
  std::vector<ets_Float2DVec> pos;
  for (const auto& p : reference) pos.push_back(placed(p));
  egp_SpatialGraph graph = graphOf(pos);
  graph.principalMat.setRotationZ(0.25f);
  return graph;
}

TEST_F(EpiGraphCnvTest, PlacementMapsTheModelByTheReferenceFit) {
  epi_SpcGrpCnv cnv;
  cnv.inputRefGraphE = graphOf(reference);
  cnv.outputGraphE = graphOf(model);
  cnv.in(carrierWith(detected()));
  const egp_SpatialGraph& out = cnv.dcr().spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  ASSERT_EQ(out.nodeCount(), 3);
  for (int32 i = 0; i < 3; ++i) {
    EXPECT_NEAR(out.node(i).pos.x, placed(model[i]).x, 1e-3) << i;
    EXPECT_NEAR(out.node(i).pos.y, placed(model[i]).y, 1e-3) << i;
  }
  // The detected graph's matrix, kept although in and out ids are equal.
  EXPECT_TRUE(out.principalMat == detected().principalMat);
  EXPECT_EQ(cnv.dcr().imageInfo(epi_MAIN_IMAGE_INFO).boundingBoxE, out.boundingBox(0xFFFFFFFFu));

  // Without an image info entry nothing else is written.
  epi_CommonDCR bare;
  bare.put(epi_MAIN_SPATIAL_GRAPH, detected());
  cnv.in(bare);
  EXPECT_FALSE(cnv.dcr().contains(epi_MAIN_IMAGE_INFO));
}

TEST_F(EpiGraphCnvTest, PlacementAcceptsExactlySpatialGraphs) {
  const std::string prefix = "void epi_SpcGrpCnv::inProcess() const: ";
  epi_SpcGrpCnv cnv;
  EXPECT_EQ(inError(cnv, epi_CommonDCR()),
            prefix + "input graph 'epi_MAIN_SPATIAL_GRAPH' not found in data carrier");
  const epi_CommonDCR dcr = carrierWith(detected());
  EXPECT_EQ(inError(cnv, dcr), prefix + "cannot access output graph");
  cnv.outputGraphE = graphOf(model);
  EXPECT_EQ(inError(cnv, dcr), prefix + "cannot access input reference graph");

  const egp_RawGraph raw;
  const egp_ObjGraph derived;
  for (const ebs_Object* wrong :
       {static_cast<const ebs_Object*>(&raw), static_cast<const ebs_Object*>(&derived)}) {
    const std::string name = wrong->classId().name;
    epi_SpcGrpCnv wrongOutput;
    wrongOutput.inputRefGraphE = graphOf(reference);
    wrongOutput.outputGraphE = *wrong;
    EXPECT_EQ(inError(wrongOutput, dcr),
              prefix + "output graph ( type '" + name + "' ) has to be a spatial graph");
    epi_SpcGrpCnv wrongRef;
    wrongRef.outputGraphE = graphOf(model);
    wrongRef.inputRefGraphE = *wrong;
    EXPECT_EQ(inError(wrongRef, dcr),
              prefix + "input reference graph ( type '" + name + "' ) has to be a spatial graph");
  }
}

TEST_F(EpiGraphCnvTest, PlacementRecordsRewriteCarriedGraphs) {
  epi_SpcGrpCnv cnv;
  cnv.inputRefGraphE = graphOf(reference);
  cnv.outputGraphE = graphOf(model);
  cnv.outImageInfoIdE = epi_UNUSED;
  for (const esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    epi_SpcGrpCnv back;
    ebs_readRecord(type, ebs_record(type, cnv), back);
    EXPECT_EQ(back.outImageInfoIdE, epi_UNUSED);
    EXPECT_TRUE(back.outputGraphE == graphOf(model));
    EXPECT_TRUE(back.inputRefGraphE == graphOf(reference));
  }

  // A 2.00 record carries both graphs inline under labels without " =".
  const std::string text = ebs_record(esm_IO_ASCII, cnv);
  EXPECT_NE(text.find("epi_SpcGrpCnv version = 2.01"), std::string::npos) << text;
  const auto inlineGraph = [](const std::vector<ets_Float2DVec>& posA) {
    return "data:\n" + ebs_record(esm_IO_ASCII, graphOf(posA));
  };
  std::string old = text.substr(0, text.find("input reference graph ="));
  old.replace(old.find("epi_SpcGrpCnv version = 2.01"), 28, "epi_SpcGrpCnv version = 2.00");
  old += "input reference graph\n" + inlineGraph(reference) + "\noutput graph\n" +
         inlineGraph(model) + "\n#### END OF epi_SpcGrpCnv ####\n";
  epi_SpcGrpCnv fromOld;
  ebs_readRecord(esm_IO_ASCII, old, fromOld);
  EXPECT_TRUE(fromOld.outputGraphE == graphOf(model));
  EXPECT_TRUE(fromOld.inputRefGraphE == graphOf(reference));
  EXPECT_EQ(ebs_record(esm_IO_ASCII, fromOld), text);
}

// A model directory with a graph file and a record naming it.
TEST_F(EpiGraphCnvTest, PlacementReferenceFilesAreConfinedToTheModel) {
  TestDir dir;
  mkdir((dir.path() + "/models").c_str(), 0755);
  dir.write("models/ref.txt", ebs_record(esm_IO_ASCII, graphOf(reference)));
  dir.write("models/raw.txt", ebs_record(esm_IO_ASCII, egp_RawGraph()));
  const auto run = [&](const std::string& refA, const std::string& outputA) {
    epi_SpcGrpCnv cnv;
    std::string text = ebs_record(esm_IO_ASCII, cnv);
    const auto name = [&](const char* labelA, const std::string& fileA) {
      const size_t at = text.find(labelA) + std::string(labelA).size();
      text.replace(at, text.find('\n', at) - at, " ebs_ObjectFRef to \"" + fileA + "\"");
    };
    name("input reference graph =", refA);
    name("output graph =", outputA);
    esm_InFStream in(dir.write("models/cnv.txt", text).c_str(), esm_IO_DETECT);
    cnv.read(in);
    return inError(cnv, carrierWith(detected()));
  };
  EXPECT_EQ(run("ref.txt", "./ref.txt"), "");
  EXPECT_EQ(run("ref.txt", "raw.txt"),
            "void epi_SpcGrpCnv::inProcess() const: output graph ( type 'egp_RawGraph' ) has to "
            "be a spatial graph");
  for (const char* refused : {"/etc/passwd", "../models/ref.txt"}) {
    EXPECT_NE(run(refused, "ref.txt").find("ebs_resolveRecordFile("), std::string::npos) << refused;
  }
  // A name that no directory holds makes the graph inaccessible, whether a
  // record or the program named it.
  const std::string prefix = "void epi_SpcGrpCnv::inProcess() const: ";
  EXPECT_EQ(run("ref.txt", "missing.txt"), prefix + "cannot access output graph");
  EXPECT_EQ(run("missing.txt", "ref.txt"), prefix + "cannot access input reference graph");
  epi_SpcGrpCnv named;
  named.outputGraphE.ptrE.fileNameE = "no_such_graph.txt";
  named.inputRefGraphE = graphOf(reference);
  EXPECT_EQ(inError(named, carrierWith(detected())), prefix + "cannot access output graph");
}

// ---------------------------------------------------------------- visual cue

egc_AbsHomTrf smallTrafo() {
  egc_GaborParam param;
  param.init(2, 4, M_PI / 2, 1 / std::sqrt(2.0), 2 * M_PI, 2.0);
  egc_AbsHomTrf trafo;
  trafo.gaborParam(param);
  return trafo;
}

TEST_F(EpiGraphCnvTest, VisualCueHoldsTheCuesAtTheNodes) {
  epi_VisualCueCnv cnv;
  cnv.trafoRefE = smallTrafo();
  epi_CommonDCR dcr;
  eim_patternImage(64, 64) >> dcr;
  dcr.put(epi_MAIN_SPATIAL_GRAPH, graphOf({{8, 8}, {20, 12}, {16, 24}}));
  dcr.setImageID(77);
  cnv.in(dcr);

  const auto& cue = dynamic_cast<const evc_IdCue&>(cnv.dcr().object(epi_MAIN_VISUAL_CUE));
  EXPECT_EQ(cue.idE, 77);
  const auto& arr = dynamic_cast<const evc_CueCollection&>(cue.cue());
  ASSERT_EQ(arr.size(), 3);
  // Independently: the transform's cue image at the node positions.
  egc_AbsHomCueImg image;
  smallTrafo().transform(eim_patternImage(64, 64), image);
  EXPECT_GT(arr.cue(1).sim(image.cue(20, 12)), 0.9999f);
  EXPECT_LT(arr.cue(1).sim(image.cue(8, 8)), 0.9999f);

  // A node in no group is one of the nodes all the same: it gets its cue.
  egp_SpatialGraph ungrouped = graphOf({{8, 8}, {20, 12}, {16, 24}});
  ungrouped.node(1).bf = ebs_BitField(0u);
  epi_CommonDCR again;
  eim_patternImage(64, 64) >> again;
  again.put(epi_MAIN_SPATIAL_GRAPH, ungrouped);
  cnv.in(again);
  const auto& all = dynamic_cast<const evc_CueCollection&>(
      dynamic_cast<const evc_IdCue&>(cnv.dcr().object(epi_MAIN_VISUAL_CUE)).cue());
  ASSERT_EQ(all.size(), 3);
  EXPECT_GT(all.cue(1).sim(image.cue(20, 12)), 0.9999f);
  EXPECT_GT(all.cue(2).sim(image.cue(16, 24)), 0.9999f);

  // A second image reuses the state.
  eim_patternImage(64, 64, 5) >> dcr;
  dcr.setImageID(78);
  cnv.in(dcr);
  EXPECT_EQ(dynamic_cast<const evc_IdCue&>(cnv.dcr().object(epi_MAIN_VISUAL_CUE)).idE, 78);
}

TEST_F(EpiGraphCnvTest, VisualCueFailsBeforeTouchingTheRecord) {
  const std::string prefix = "void epi_VisualCueCnv::init() const";
  epi_CommonDCR dcr;
  eim_patternImage(16, 16) >> dcr;
  // The transform is taken as the trafo ref's evc_Trafo object, which refuses
  // an empty reference and one of another class in its own words.
  const std::string take =
      "const ebs_Object& ebs_ObjectRef::object( const ebs_ClassId& cidA ) const: ";
  for (const bool wrongClass : {false, true}) {
    epi_VisualCueCnv cnv;
    if (wrongClass) cnv.trafoRefE = egp_RawGraph();
    EXPECT_EQ(inError(cnv, dcr), take + (wrongClass ? "cannot cast 'egp_RawGraph&' to 'evc_Trafo&'"
                                                    : "cidA = evc_Trafo no object is referenced"));
    EXPECT_FALSE(cnv.dcr().contains(epi_MAIN_VISUAL_CUE));
  }
  epi_VisualCueCnv cnv;
  cnv.trafoRefE = smallTrafo();
  EXPECT_EQ(inError(cnv, dcr), prefix + ":main spatial graph missing in data carrier");
  epi_CommonDCR empty;
  empty.setApproved(true);
  EXPECT_EQ(inError(cnv, empty), prefix + ":main byte image missing in data carrier");
}

TEST_F(EpiGraphCnvTest, VisualCueRecordVersions) {
  epi_VisualCueCnv cnv;
  cnv.trafoRefE = smallTrafo();
  cnv.outCueRefE = evc_CueArr();
  const std::string text = ebs_record(esm_IO_ASCII, cnv);
  EXPECT_NE(text.find("epi_VisualCueCnv version = 1.02\ntrafo ref = "), std::string::npos) << text;
  EXPECT_NE(text.find("\nout cue ref = "), std::string::npos);
  for (const esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    epi_VisualCueCnv back;
    ebs_readRecord(type, ebs_record(type, cnv), back);
    EXPECT_TRUE(back.trafoRefE == *cnv.trafoRefE.objectPtr);
    EXPECT_EQ(std::string(back.outCueRefE.objectPtr->classId().name), "evc_CueArr");
  }

  // 1.01 names the out cue's class; 1.00 ends after the trafo ref.
  const std::string head = text.substr(0, text.find("\nout cue ref = "));
  std::string v101 = head + "\nout cue name = \"evc_CueArr\"\n";
  v101.replace(v101.find("1.02"), 4, "1.01");
  std::string v100 = head + "\n";
  v100.replace(v100.find("1.02"), 4, "1.00");
  epi_VisualCueCnv back;
  ebs_readRecord(esm_IO_ASCII, v101, back);
  EXPECT_EQ(std::string(back.outCueRefE.objectPtr->classId().name), "evc_CueArr");
  ebs_readRecord(esm_IO_ASCII, v100, back);
  EXPECT_TRUE(back.outCueRefE.isEmpty());
  EXPECT_TRUE(back.trafoRefE == *cnv.trafoRefE.objectPtr);
}

}  // namespace
