// The affine alignment converter: the fit by reference and source class,
// pre and post composition, the conversion list, the errors, record 1.00,
// and reference files named by records, confined to the record's directory
// and VXT_PATH and refused for records read from memory.

#include "vision/epi/epi_alt_cnv.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/ege/ege_cluster2d.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_image_info.h"
#include "vision/eim/eim_test_images.h"
#include "vision/epi/epi_library.h"
#include "vision/esm/esm_file_stream.h"
#include "vision/esm/esm_test_files.h"

namespace {

class EpiAltCnvTest : public testing::Test {
 protected:
  void SetUp() override { epi_init(); }
};

struct Node {
  int32 id;
  float x, y;
  uint32 bf;
};

egp_SpatialGraph graphOf(std::initializer_list<Node> nodesA) {
  egp_SpatialGraph graph;
  for (const Node& n : nodesA) {
    auto& node = static_cast<egp_SpatialNode&>(graph.insertNode());
    node.id = n.id;
    node.bf = n.bf;
    node.pos = ets_Float3DVec(n.x, n.y, 0);
  }
  return graph;
}

ets_Float3DAlt translation(float xA, float yA) {
  ets_Float3DAlt alt;
  alt.setIdentity();
  alt.vec = ets_Float3DVec(xA, yA, 0);
  return alt;
}

const ets_Float3DAlt& effective(const epi_CommonDCR& dcrA) {
  return dynamic_cast<const ets_Float3DAlt&>(dcrA.object(epi_TEMP_ALT));
}

epi_CommonDCR withInfo(const ets_FloatRect& boxA) {
  epi_CommonDCR dcr;
  eim_patternImage(40, 30) >> dcr;
  auto& info = static_cast<eim_ImageInfo&>(dcr.set(epi_MAIN_IMAGE_INFO, eim_ImageInfo().classId()));
  info.boundingBoxE = boxA;
  return dcr;
}

TEST_F(EpiAltCnvTest, FitsBySourceAndReferenceClass) {
  // Graph onto graph: only the ids both share, inside the groups, count.
  epi_AltCnv graphs;
  graphs.altTypeE = ets_TRANS;
  graphs.groupBFE = 0x1u;
  graphs.dstRefObjRefE = graphOf({{0, 500, 500, 1}, {1, 5, 5, 1}, {2, 15, 5, 1}, {4, 0, 0, 1}});
  epi_CommonDCR dcr = withInfo(ets_FloatRect());
  dcr.put(epi_MAIN_SPATIAL_GRAPH,
          graphOf({{1, 0, 0, 1}, {2, 10, 0, 1}, {3, 100, 100, 1}, {4, 90, 90, 2}}));
  graphs.in(dcr);
  EXPECT_EQ(effective(graphs.dcr()).vec, ets_Float3DVec(5, 5, 0));

  // Source classes onto a rectangle: the info's box, the image frame, the
  // cluster's box, the graph's box.
  ets_FloatRectObj unused;
  ege_Cluster2D points;
  points.append(ets_Float2DVec(2, 3));
  points.append(ets_Float2DVec(12, 13));
  const struct {
    uint32 source;
    float scale;
    float tx;
  } cases[] = {
      {epi_MAIN_IMAGE_INFO, 2, -20}, {epi_MAIN_POI_CLUSTER, 2, -4}, {epi_MAIN_SPATIAL_GRAPH, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    epi_AltCnv cnv;
    cnv.altTypeE = ets_TRANS_SCALE;
    cnv.srcRefObjIdE = static_cast<epi_DCRID>(c.source);
    cnv.dstRefObjRefE = ets_FloatRect(0, 0, 20, 20);
    epi_CommonDCR rect = withInfo(ets_FloatRect(10, 10, 20, 20));
    rect.put(epi_MAIN_POI_CLUSTER, points);
    rect.put(epi_MAIN_SPATIAL_GRAPH, graphOf({{0, 0, 0, 1}, {1, 20, 20, 1}}));
    cnv.in(rect);
    const ets_Float3DAlt& a = effective(cnv.dcr());
    EXPECT_NEAR(a.mat(0, 0), c.scale, 1e-5);
    EXPECT_NEAR(a.vec.x, c.tx, 1e-4);
    EXPECT_EQ(a.mat(2, 2), 1);
  }

  // The 40 x 30 image frame onto a square: centred on it.
  epi_AltCnv frame;
  frame.altTypeE = ets_TRANS_SCALE;
  frame.srcRefObjIdE = epi_MAIN_BYTE_IMAGE;
  frame.dstRefObjRefE = ets_FloatRect(0, 0, 20, 20);
  frame.in(withInfo(ets_FloatRect()));
  const ets_Float3DVec centre = effective(frame.dcr()).map(ets_Float3DVec(20, 15, 0));
  EXPECT_NEAR(centre.x, 10, 1e-4);
  EXPECT_NEAR(centre.y, 10, 1e-4);

  // A cluster reference: the source graph's group nodes onto its points.
  epi_AltCnv cluster;
  cluster.altTypeE = ets_TRANS;
  ege_Cluster2D target;
  target.append(ets_Float2DVec(3, 4));
  target.append(ets_Float2DVec(13, 4));
  cluster.dstRefObjRefE = target;
  epi_CommonDCR clusterCarrier = withInfo(ets_FloatRect());
  clusterCarrier.put(epi_MAIN_SPATIAL_GRAPH, graphOf({{0, 0, 0, 1}, {1, 10, 0, 1}}));
  cluster.in(clusterCarrier);
  EXPECT_EQ(effective(cluster.dcr()).vec, ets_Float3DVec(3, 4, 0));
}

TEST_F(EpiAltCnvTest, PreAndPostComposeInOrder) {
  // Identity fit (no reference): the pre transform alone.
  epi_AltCnv pre;
  pre.preAltRefE = translation(10, 0);
  pre.addTransform(epi_MAIN_SPATIAL_GRAPH, epi_TEMP_SPATIAL_GRAPH);
  epi_CommonDCR dcr = withInfo(ets_FloatRect());
  dcr.put(epi_MAIN_SPATIAL_GRAPH, graphOf({{0, 0, 0, 1}}));
  pre.in(dcr);
  EXPECT_EQ(pre.dcr().spatialGraph(epi_TEMP_SPATIAL_GRAPH).node(0).pos, ets_Float3DVec(10, 0, 0));

  // A fit scaling by 2 (info box onto a rectangle twice its size), then the
  // translation after it, or before it.
  for (const bool post : {true, false}) {
    epi_AltCnv cnv;
    cnv.altTypeE = ets_TRANS_SCALE;
    cnv.srcRefObjIdE = epi_MAIN_IMAGE_INFO;
    cnv.dstRefObjRefE = ets_FloatRect(0, 0, 20, 20);
    (post ? cnv.postAltRefE : cnv.preAltRefE) = translation(10, 0);
    cnv.addTransform(epi_MAIN_SPATIAL_GRAPH, epi_TEMP_SPATIAL_GRAPH);
    epi_CommonDCR scaled = withInfo(ets_FloatRect(0, 0, 10, 10));
    scaled.put(epi_MAIN_SPATIAL_GRAPH, graphOf({{0, 0, 0, 1}, {1, 1, 0, 1}}));
    cnv.in(scaled);
    const egp_SpatialGraph& g = cnv.dcr().spatialGraph(epi_TEMP_SPATIAL_GRAPH);
    EXPECT_NEAR(g.node(0).pos.x, post ? 10 : 20, 1e-4);
    EXPECT_NEAR(g.node(1).pos.x, post ? 12 : 22, 1e-4);
  }
}

TEST_F(EpiAltCnvTest, ConvertsTheListedEntries) {
  epi_AltCnv cnv;
  cnv.effAltIdE = epi_TEMP_ALT;
  cnv.preAltRefE = translation(-5, -5);
  cnv.widthE = 16;
  cnv.heightE = 8;
  ege_Cluster2D points;
  points.append(ets_Float2DVec(6, 7));
  epi_CommonDCR dcr = withInfo(ets_FloatRect(5, 5, 25, 15));
  dcr.put(epi_MAIN_POI_CLUSTER, points);
  dcr.put(epi_MAIN_SPATIAL_GRAPH, graphOf({{0, 10, 10, 1}, {1, 20, 12, 1}}));
  for (const uint32 id : {epi_MAIN_BYTE_IMAGE, epi_MAIN_POI_CLUSTER, epi_MAIN_IMAGE_INFO,
                          epi_MAIN_SPATIAL_GRAPH, epi_USER1}) {
    cnv.addTransform(id, id);
  }
  const eim_ByteImage source = eim_patternImage(40, 30);
  cnv.in(dcr);
  const epi_CommonDCR& out = cnv.dcr();
  const eim_Image& image = const_cast<epi_CommonDCR&>(out).image(epi_MAIN_BYTE_IMAGE);
  EXPECT_EQ(image.width(), 16);
  EXPECT_EQ(image.height(), 8);
  eim_ByteImage expected;
  expected.warp(source, translation(-5, -5).float2DAlt(), 16, 8);
  EXPECT_EQ(dynamic_cast<const eim_ByteImage&>(image), expected);
  EXPECT_EQ(dynamic_cast<const ege_Cluster2D&>(out.object(epi_MAIN_POI_CLUSTER)).center(),
            ets_Float2DVec(1, 2));
  EXPECT_EQ(out.spatialGraph(epi_MAIN_SPATIAL_GRAPH).node(1).pos, ets_Float3DVec(15, 7, 0));
  // The info's box follows the last converted graph.
  const ets_FloatRect& box = out.imageInfo(epi_MAIN_IMAGE_INFO).boundingBoxE;
  EXPECT_EQ(box.vecMin, ets_Float2DVec(5, 5));
  EXPECT_EQ(box.vecMax, ets_Float2DVec(15, 7));
  // The box spans all the graph's nodes, also one in no group (which the
  // transform over all groups leaves where it is), as the polygon does.
  epi_CommonDCR ungrouped = withInfo(ets_FloatRect(5, 5, 25, 15));
  ungrouped.put(epi_MAIN_SPATIAL_GRAPH, graphOf({{0, 10, 10, 1}, {1, 20, 12, 1}, {2, 30, 3, 0}}));
  epi_AltCnv boxed;
  boxed.preAltRefE = translation(-5, -5);
  boxed.addTransform(epi_MAIN_SPATIAL_GRAPH, epi_MAIN_SPATIAL_GRAPH);
  boxed.addTransform(epi_MAIN_IMAGE_INFO, epi_MAIN_IMAGE_INFO);
  boxed.in(ungrouped);
  const eim_ImageInfo& info = boxed.dcr().imageInfo(epi_MAIN_IMAGE_INFO);
  EXPECT_EQ(info.boundingBoxE.vecMin, ets_Float2DVec(5, 3));
  EXPECT_EQ(info.boundingBoxE.vecMax, ets_Float2DVec(30, 7));
  EXPECT_EQ(info.boundingPolygonE.size(), 3);

  // The converter's own texts, exactly as the module wrapper passes them on
  // after its arrow: an entry of an unlisted class is refused (the missing
  // source skipped), then an unhandled reference and an incomparable source.
  const auto ownText = [](epi_AltCnv& cnvA, const epi_CommonDCR& dcrA) {
    const std::string text = ebs_errorText([&] { cnvA.in(dcrA); });
    const size_t arrow = text.find("\n-> ");
    return arrow == std::string::npos ? text : text.substr(arrow + 4);
  };
  epi_CommonDCR alt = withInfo(ets_FloatRect());
  alt.put(epi_USER2, translation(1, 1));
  epi_AltCnv refuse;
  refuse.addTransform(epi_USER1, epi_USER1);
  refuse.addTransform(epi_USER2, epi_USER3);
  EXPECT_EQ(ownText(refuse, alt),
            "ert_Error inProcess(): object of id 'epi_USER2' is 'ets_Float3DAlt' and cannot be "
            "converted");

  epi_AltCnv unhandled;
  unhandled.dstRefObjRefE = ebs_IntArr();
  epi_CommonDCR graph = withInfo(ets_FloatRect());
  graph.put(epi_MAIN_SPATIAL_GRAPH, graphOf({{0, 1, 1, 1}}));
  EXPECT_EQ(ownText(unhandled, graph),
            "ert_Error inProcess(): dstRefObjRefE references unhandled object 'ebs_IntArr'");
  epi_AltCnv incomparable;
  incomparable.srcRefObjIdE = epi_USER2;
  incomparable.dstRefObjRefE = ets_FloatRect(0, 0, 1, 1);
  EXPECT_EQ(
      ownText(incomparable, alt),
      "ert_Error inProcess(): srcRefObjIdE 'epi_USER2' refers to object 'ets_Float3DAlt' which is "
      "not "
      "comparable to object of dstRefObjRefE 'ets_FloatRect'");
}

TEST_F(EpiAltCnvTest, Record100) {
  epi_AltCnv cnv;
  cnv.altTypeE = ets_TRANS_SCALE;
  cnv.groupBFE = 0x3u;
  cnv.dstRefObjRefE = ets_FloatRect(0, 0, 20, 20);
  cnv.postAltRefE = translation(1, 2);
  cnv.addTransform(epi_MAIN_BYTE_IMAGE, epi_TEMP_IMAGE);
  cnv.addTransform(epi_MAIN_SPATIAL_GRAPH, epi_MAIN_SPATIAL_GRAPH);
  cnv.widthE = 64;
  const std::string text = ebs_record(esm_IO_ASCII, cnv);
  for (const char* part :
       {"epi_AltCnv version = 1.00 \nsrc ref obj id =     epi_MAIN_SPATIAL_GRAPH\n",
        "dst ref obj ref =    ", "group bf =           0X3\n",
        "alt type =           ets_TRANS_SCALE\n", "pre alt ref =        ebs_ObjectRef to NULL \n",
        "post alt ref =       ",
        "eff alt id =         epi_TEMP_ALT\ntransform following objects:\n"
        "epi_MAIN_BYTE_IMAGE to epi_TEMP_IMAGE\n"
        "epi_MAIN_SPATIAL_GRAPH to epi_MAIN_SPATIAL_GRAPH\nend_of_list\n"
        "width =           64\nheight =          128\n#### END OF epi_AltCnv ####\n"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
  for (const esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    epi_AltCnv back;
    ebs_readRecord(type, ebs_record(type, cnv), back);
    EXPECT_EQ(back.altTypeE, ets_TRANS_SCALE);
    EXPECT_EQ(back.groupBFE.bitsE, 3u);
    ASSERT_EQ(back.srcIdArrE.size(), 2);
    EXPECT_EQ(static_cast<uint32>(back.dstIdArrE[0]), epi_TEMP_IMAGE);
    EXPECT_EQ(back.widthE, 64);
    EXPECT_FALSE(back.postAltRefE.isEmpty());
    EXPECT_TRUE(back.preAltRefE.isEmpty());
    EXPECT_TRUE(back.dstRefObjRefE.ptrE.isLoaded());
  }
  std::string noTo = text;
  noTo.replace(noTo.find(" to epi_TEMP_IMAGE"), 4, " ");
  epi_AltCnv back;
  EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, noTo, back); }), "");
  EXPECT_EQ(ebs_errorText([&] { back = static_cast<const ebs_Object&>(ebs_IntArr()); }),
            "ert_Error ebs_Object& epi_AltCnv::operator=( const ebs_Object& objectA ): cannot "
            "convert class 'ebs_IntArr&' into 'epi_AltCnv&'");
  back.free();
  EXPECT_EQ(back.srcIdArrE.size(), 0);
  EXPECT_FALSE(back.dstRefObjRefE.ptrE.isSet());

  // Binary values without a name are refused before the converter takes them.
  epi_AltCnv plain;
  plain.addTransform(epi_MAIN_BYTE_IMAGE, epi_TEMP_IMAGE);
  const std::string binary = ebs_record(esm_IO_BINARY, plain);
  const std::string typeAt = le32(0xFFFFFFFFu) + le32(ets_RIGID);
  const std::string idsAt = le32(epi_MAIN_BYTE_IMAGE);
  for (const auto& [found, replaced] :
       {std::pair{typeAt, le32(0xFFFFFFFFu) + le32(77)}, std::pair{idsAt, le32(0xB1FF)}}) {
    std::string damaged = binary;
    const size_t at = damaged.find(found);
    ASSERT_NE(at, std::string::npos);
    damaged.replace(at, found.size(), replaced);
    epi_AltCnv kept;
    kept.altTypeE = ets_LINEAR;
    kept.addTransform(epi_MAIN_SPATIAL_GRAPH, epi_TEMP_SPATIAL_GRAPH);
    EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_BINARY, damaged, kept); }), "");
    EXPECT_EQ(kept.altTypeE, ets_LINEAR);
    ASSERT_EQ(kept.srcIdArrE.size(), 1);
    EXPECT_EQ(static_cast<uint32>(kept.srcIdArrE[0]), epi_MAIN_SPATIAL_GRAPH);
  }
}

// Reference files: a model directory holding the converter's record and
// the reference, and VXT_PATH pointing at another directory.
class EpiAltCnvFileTest : public EpiAltCnvTest {
 protected:
  void SetUp() override {
    EpiAltCnvTest::SetUp();
    models_ = dir_.path() + "/models";
    path_ = dir_.path() + "/path";
    mkdir(models_.c_str(), 0755);
    mkdir(path_.c_str(), 0755);
    const std::string rect = ebs_record(esm_IO_ASCII, ets_FloatRect(0, 0, 20, 20));
    dir_.write("models/box.txt", rect);
    dir_.write("path/box.txt", rect);
    setenv("VXT_PATH", path_.c_str(), 1);
  }
  void TearDown() override { unsetenv("VXT_PATH"); }

  // The converter's text record naming fileA as its reference.
  std::string recordNaming(const std::string& fileA) const {
    epi_AltCnv cnv;
    cnv.altTypeE = ets_TRANS_SCALE;
    cnv.srcRefObjIdE = epi_MAIN_IMAGE_INFO;
    std::string text = ebs_record(esm_IO_ASCII, cnv);
    const std::string empty = "dst ref obj ref =    ";
    const size_t at = text.find(empty) + empty.size();
    text.replace(at, text.find('\n', at) - at, "ebs_ObjectFRef to \"" + fileA + "\"");
    return text;
  }

  // Runs a converter read from the file models/nameA; the error text.
  std::string runFromFile(const std::string& nameA, const std::string& fileA) {
    epi_AltCnv cnv;
    esm_InFStream in(dir_.write("models/" + nameA, recordNaming(fileA)).c_str(), esm_IO_DETECT);
    cnv.read(in);
    return ebs_errorText([&] {
      cnv.in(withInfo(ets_FloatRect(0, 0, 10, 10)));
      EXPECT_NEAR(effective(cnv.dcr()).mat(0, 0), 2, 1e-5);
    });
  }

  TestDir dir_;
  std::string models_, path_;
};

TEST_F(EpiAltCnvFileTest, ReferenceFilesResolveOnlyByTheConfinedRules) {
  EXPECT_EQ(runFromFile("a.txt", "./box.txt"), "");
  EXPECT_EQ(runFromFile("b.txt", "box.txt"), "");
  const struct {
    const char* file;
    const char* error;
  } refused[] = {{"/etc/passwd", "ebs_resolveRecordFile("},
                 {"../path/box.txt", "ebs_resolveRecordFile("},
                 {"./none.txt", "none.txt"}};
  for (const auto& r : refused) {
    EXPECT_NE(runFromFile("c.txt", r.file).find(r.error), std::string::npos) << r.file;
  }

  // The same record read from memory names a file it cannot be confined
  // to: refused at the lazy load and at collectivate, VXT_PATH or not.
  for (const char* file : {"./box.txt", "box.txt"}) {
    epi_AltCnv cnv;
    ebs_readRecord(esm_IO_ASCII, recordNaming(file), cnv);
    const std::string error = ebs_errorText([&] { cnv.in(withInfo(ets_FloatRect(0, 0, 10, 10))); });
    EXPECT_NE(error.find("file reference '" + std::string(file) +
                         "' of a record read from memory is refused"),
              std::string::npos)
        << error;
    EXPECT_NE(ebs_errorText([&] { cnv.collectivate(); }).find("is refused"), std::string::npos);
  }

  // Embedded by collectivate, the reference is written inline.
  epi_AltCnv cnv;
  esm_InFStream in(dir_.write("models/d.txt", recordNaming("./box.txt")).c_str(), esm_IO_DETECT);
  cnv.read(in);
  cnv.collectivate();
  EXPECT_NE(ebs_record(esm_IO_ASCII, cnv).find("ebs_ObjectFRef to ets_FloatRect"),
            std::string::npos);
}

}  // namespace
