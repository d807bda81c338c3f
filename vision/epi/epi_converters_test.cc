// The small converters: copy, share and remove actions and their text
// table, the status rewrite, histogram equalisation and background
// suppression by action type and section, and the shared record layout.

#include "vision/epi/epi_converters.h"

#include <gtest/gtest.h>

#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_image_info.h"
#include "vision/eim/eim_test_images.h"
#include "vision/epi/epi_library.h"

namespace {

class EpiConvertersTest : public testing::Test {
 protected:
  void SetUp() override { epi_init(); }

  // A carrier with a pattern image and an image info whose bounding box
  // covers the image's middle.
  epi_CommonDCR carrier() const {
    epi_CommonDCR dcr;
    eim_patternImage(40, 30) >> dcr;
    auto& info =
        static_cast<eim_ImageInfo&>(dcr.set(epi_MAIN_IMAGE_INFO, eim_ImageInfo().classId()));
    info.boundingBoxE = ets_FloatRect(10, 5, 30, 25);
    return dcr;
  }
};

const eim_ByteImage& byteImage(const epi_CommonDCR& dcrA, uint32 idA) {
  return dynamic_cast<const eim_ByteImage&>(dcrA.object(idA));
}

template <class T>
T roundTrip(const T& objectA, esm_IOType typeA) {
  T back;
  ebs_readRecord(typeA, ebs_record(typeA, objectA), back);
  return back;
}

TEST_F(EpiConvertersTest, CopyReferenceAndRemove) {
  epi_CopyCnv copy;
  copy.append(epi_CopyCnv::copyKind, epi_MAIN_BYTE_IMAGE, epi_TEMP_IMAGE);
  copy.append(epi_CopyCnv::copyKind, epi_MAIN_BYTE_IMAGE, epi_UNUSED);
  const epi_CommonDCR in = carrier();
  const eim_ByteImage original = byteImage(in, epi_MAIN_BYTE_IMAGE);
  copy.in(in);
  const epi_CommonDCR& out = copy.dcr();
  EXPECT_FALSE(out.contains(epi_MAIN_BYTE_IMAGE));
  EXPECT_EQ(byteImage(out, epi_TEMP_IMAGE), original);

  epi_CopyCnv share;
  share.append(epi_CopyCnv::referenceKind, epi_MAIN_BYTE_IMAGE, epi_TEMP_IMAGE);
  share.in(carrier());
  epi_CommonDCR& shared = share.dcr();
  static_cast<eim_ByteImage&>(shared.object(epi_TEMP_IMAGE)).fill(7);
  EXPECT_EQ(byteImage(shared, epi_MAIN_BYTE_IMAGE).pixel(3, 3), 7);

  epi_CopyCnv missing;
  missing.append(epi_CopyCnv::copyKind, epi_USER1, epi_USER2);
  EXPECT_NE(ebs_errorText([&] { missing.in(carrier()); }).find("In module"), std::string::npos);
}

TEST_F(EpiConvertersTest, CopyActionTextTable) {
  const epi_CopyCnv cnv;
  const struct {
    const char* line;
    int32 kind;
    uint32 source, destination;
    const char* written;
  } cases[] = {
      {"copy epi_MAIN_BYTE_IMAGE epi_TEMP_IMAGE", 1, epi_MAIN_BYTE_IMAGE, epi_TEMP_IMAGE,
       "copy      epi_MAIN_BYTE_IMAGE\tto epi_TEMP_IMAGE"},
      {"copy      epi_MAIN_BYTE_IMAGE\tto epi_TEMP_IMAGE", 1, epi_MAIN_BYTE_IMAGE, epi_TEMP_IMAGE,
       "copy      epi_MAIN_BYTE_IMAGE\tto epi_TEMP_IMAGE"},
      {"reference epi_MAIN_SPATIAL_GRAPH to epi_TOOLKIT_GRAPH", 2, epi_MAIN_SPATIAL_GRAPH,
       epi_TOOLKIT_GRAPH, "reference epi_MAIN_SPATIAL_GRAPH\tto epi_TOOLKIT_GRAPH"},
      {"remove    epi_TEMP_IMAGE", 1, epi_TEMP_IMAGE, epi_UNUSED, "remove    epi_TEMP_IMAGE"},
  };
  epi_CopyCnv all;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const ebs_IntArr action = cnv.parseAction(c.line);
    ASSERT_EQ(action.size(), 3);
    EXPECT_EQ(action[0], c.kind);
    EXPECT_EQ(static_cast<uint32>(action[1]), c.source);
    EXPECT_EQ(static_cast<uint32>(action[2]), c.destination);
    EXPECT_STREQ(cnv.convert(action).cStr(), c.written);
    all.actionsE.appendDoubling(action);
  }
  const std::string text = ebs_record(esm_IO_ASCII, all);
  std::string table = "epi_CopyCnv version = 2.00 \n";
  for (const auto& c : cases) table += std::string(c.written) + "\n";
  table += "end_of_list\n#### END OF epi_CopyCnv ####\n";
  EXPECT_NE(text.find(table), std::string::npos) << text;
  for (const esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    const epi_CopyCnv back = roundTrip(all, type);
    ASSERT_EQ(back.actionsE.size(), 4);
    for (int32 i = 0; i < 4; ++i) EXPECT_TRUE(back.actionsE[i] == all.actionsE[i]) << i;
  }

  EXPECT_EQ(ebs_errorText([&] { cnv.parseAction("move epi_USER1 epi_USER2"); }),
            "ert_Error unhandled command 'move epi_USER1 epi_USER2'");
  ebs_IntArr shortAction;
  shortAction.size(2);
  EXPECT_EQ(ebs_errorText([&] { cnv.convert(shortAction); }),
            "ert_Error ebs_String epi_CopyCnv::convert( const ebs_IntArr& actionA ) "
            "const:actionA has size '2' < 3 ");

  // A binary action with an unnamed id is refused before it joins the list,
  // and the refused record leaves the converter as it was.
  epi_CopyCnv two;
  two.actionsE.size(2);
  for (int32 i = 0; i < 2; ++i) {
    two.actionsE[i].size(3);
    two.actionsE[i][0] = 1;
    two.actionsE[i][1] = static_cast<int32>(epi_MAIN_BYTE_IMAGE);
    two.actionsE[i][2] = static_cast<int32>(i == 0 ? epi_TEMP_IMAGE : epi_TEMP_IMAGE_INFO);
  }
  std::string binary = ebs_record(esm_IO_BINARY, two);
  const size_t at = binary.rfind(le32(epi_TEMP_IMAGE_INFO));
  ASSERT_NE(at, std::string::npos);
  binary.replace(at, 4, le32(0xB1FF));
  epi_CopyCnv back;
  EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_BINARY, binary, back); }), "");
  EXPECT_EQ(back.actionsE.size(), 0);
  EXPECT_EQ(ebs_errorText([&] { ebs_record(esm_IO_ASCII, back); }), "");
}

TEST_F(EpiConvertersTest, StatusIsMaskedThenToggled) {
  const struct {
    uint32 status, andMask, xorMask, result;
  } cases[] = {{0x80000001u, 0xFFFFFFFFu, 0, 0x80000001u},
               {0x80000001u, 0x7FFFFFFFu, 0, 0x00000001u},
               {0x80000001u, 0xFFFFFFFFu, 0x80000000u, 0x00000001u},
               {0x00000001u, 0xFFFFFFFFu, 0x80000000u, 0x80000001u},
               {0x0000FF00u, 0x00000F0Fu, 0x00000003u, 0x00000F03u}};
  for (const auto& c : cases) {
    epi_StatusCnv cnv;
    cnv.statusAndE = c.andMask;
    cnv.statusXorE = c.xorMask;
    epi_CommonDCR dcr;
    dcr.statusE = c.status;
    cnv.in(dcr);
    EXPECT_EQ(cnv.dcr().statusE.bitsE, c.result) << std::hex << c.status;
  }
  epi_StatusCnv cnv;
  cnv.statusAndE = 0x7FFFFFFFu;
  const std::string text = ebs_record(esm_IO_ASCII, cnv);
  EXPECT_NE(text.find("epi_StatusCnv version = 2.00 \n"
                      "#new status = ( (old status) & (status and) ) ^ (status xor)\n"
                      "status AND = 0X7FFFFFFF\nstatus XOR = 0X0\n"
                      "#### END OF epi_StatusCnv ####\n"),
            std::string::npos)
      << text;
  for (const esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    const epi_StatusCnv back = roundTrip(cnv, type);
    EXPECT_EQ(back.statusAndE.bitsE, 0x7FFFFFFFu);
    EXPECT_EQ(back.statusXorE.bitsE, 0u);
    EXPECT_FALSE(back.processApprovedOnlyE);
  }
}

TEST_F(EpiConvertersTest, HistogramEqualisationByActionTypeAndSection) {
  const epi_CommonDCR source = carrier();
  const eim_ByteImage& image = byteImage(source, epi_MAIN_BYTE_IMAGE);
  eim_ByteImage wholeEqualised, boxEqualised;
  const eim_HistEqualization equaliser;
  equaliser.equalize(image, image.rect(), wholeEqualised);
  equaliser.equalize(image, ets_IntRect(10, 5, 30, 25), boxEqualised);

  // Action type, whether the image was equalised already, whether it runs.
  const struct {
    epi_ActionType action;
    bool done;
    bool runs;
  } cases[] = {{epi_ENFORCE, false, true},
               {epi_ENFORCE, true, true},
               {epi_WAIVE, false, true},
               {epi_WAIVE, true, false},
               {epi_FALLBACK, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(epi_name(c.action) + std::string(c.done ? " done" : ""));
    epi_HstEquCnv cnv;
    cnv.actionTypeE = c.action;
    cnv.outImageIdE = epi_TEMP_IMAGE;
    cnv.outImageInfoIdE = epi_TEMP_IMAGE_INFO;
    epi_CommonDCR dcr = carrier();
    dcr.imageInfo(epi_MAIN_IMAGE_INFO).histogramEqualizationE = c.done;
    cnv.in(dcr);
    const epi_CommonDCR& out = cnv.dcr();
    EXPECT_EQ(out.imageInfo(epi_TEMP_IMAGE_INFO).boundingBoxE.vecMax.x, 30);
    EXPECT_TRUE(out.imageInfo(epi_TEMP_IMAGE_INFO).histogramEqualizationE == (c.runs || c.done));
    if (c.runs) {
      EXPECT_EQ(byteImage(out, epi_TEMP_IMAGE), boxEqualised);
    } else {
      EXPECT_EQ(byteImage(out, epi_TEMP_IMAGE).size(), 0);
    }
    EXPECT_EQ(byteImage(out, epi_MAIN_BYTE_IMAGE), image);
  }

  epi_HstEquCnv whole;
  whole.imageSectionTypeE = epi_WHOLE_IMAGE;
  whole.in(carrier());
  EXPECT_EQ(byteImage(whole.dcr(), epi_MAIN_BYTE_IMAGE), wholeEqualised);

  const struct {
    epi_ImageSectionType section;
    uint32 image;
    uint32 info;
    const char* error;
  } errors[] = {
      {epi_BOUNDING_POLYGON, epi_MAIN_BYTE_IMAGE, epi_MAIN_IMAGE_INFO,
       "void epi_HstEquCnv::inProcess() const: no bounding polygon available"},
      {epi_GRAPH_BOUNDING_BOX, epi_MAIN_BYTE_IMAGE, epi_MAIN_IMAGE_INFO,
       "void epi_HstEquCnv::inProcess() const: unhandled image section type "
       "epi_GRAPH_BOUNDING_BOX"},
      {epi_BOUNDING_BOX, epi_TEMP_IMAGE, epi_MAIN_IMAGE_INFO,
       "input image 'epi_TEMP_IMAGE' not found in data carrier"},
      {epi_BOUNDING_BOX, epi_MAIN_BYTE_IMAGE, epi_TEMP_IMAGE_INFO,
       "input image info 'epi_TEMP_IMAGE_INFO' not found in data carrier"},
  };
  for (const auto& e : errors) {
    epi_HstEquCnv cnv;
    cnv.imageSectionTypeE = e.section;
    cnv.inImageIdE = static_cast<epi_DCRID>(e.image);
    cnv.inImageInfoIdE = static_cast<epi_DCRID>(e.info);
    EXPECT_NE(ebs_errorText([&] { cnv.in(carrier()); }).find(e.error), std::string::npos)
        << e.error;
  }
}

TEST_F(EpiConvertersTest, BackgroundSuppressionOfTheSection) {
  const epi_CommonDCR source = carrier();
  const eim_ByteImage& image = byteImage(source, epi_MAIN_BYTE_IMAGE);
  const eim_ToneDownBckSpp suppressor;

  // Whole image with the central half, the bounding box, and a polygon.
  epi_BckSupCnv central;
  central.imageSectionTypeE = epi_WHOLE_IMAGE;
  central.subBoundingBoxE = ets_FloatRect(0.25f, 0.25f, 0.75f, 0.75f);
  epi_BckSupCnv box;
  box.imageSectionTypeE = epi_BOUNDING_BOX;
  epi_BckSupCnv polygon;
  polygon.inImageInfoIdE = epi_MAIN_IMAGE_INFO;
  const struct {
    epi_BckSupCnv* cnv;
    ets_IntPolygon region;
  } cases[] = {{&central, ets_IntPolygon(ets_IntRect(10, 7, 30, 23))},
               {&box, ets_IntPolygon(ets_IntRect(10, 5, 30, 25))},
               {&polygon, ets_IntPolygon(ets_IntRect(2, 3, 12, 20))}};
  for (const auto& c : cases) {
    eim_ByteImage expected;
    eim_ToneDownBckSpp(suppressor).suppress(image, c.region, expected);
    epi_CommonDCR dcr = carrier();
    dcr.imageInfo(epi_MAIN_IMAGE_INFO).boundingPolygonE = ets_FloatPolygon();
    if (c.cnv == &polygon) {
      ets_FloatPolygon& p = dcr.imageInfo(epi_MAIN_IMAGE_INFO).boundingPolygonE;
      p.size(4);
      p[0] = ets_Float2DVec(2, 3);
      p[1] = ets_Float2DVec(12, 3);
      p[2] = ets_Float2DVec(12, 20);
      p[3] = ets_Float2DVec(2, 20);
    }
    c.cnv->in(dcr);
    EXPECT_EQ(byteImage(c.cnv->dcr(), epi_MAIN_BYTE_IMAGE), expected);
    EXPECT_TRUE(c.cnv->dcr().imageInfo(epi_MAIN_IMAGE_INFO).backgroundSuppressionE);
  }

  // A second run with epi_WAIVE is skipped; no image info at all is a
  // default one.
  epi_BckSupCnv waive;
  waive.actionTypeE = epi_WAIVE;
  waive.imageSectionTypeE = epi_WHOLE_IMAGE;
  epi_CommonDCR done = carrier();
  done.imageInfo(epi_MAIN_IMAGE_INFO).backgroundSuppressionE = true;
  waive.outImageIdE = epi_TEMP_IMAGE;
  waive.in(done);
  EXPECT_EQ(byteImage(waive.dcr(), epi_TEMP_IMAGE).size(), 0);
  waive.inImageInfoIdE = epi_UNUSED;
  waive.outImageInfoIdE = epi_UNUSED;
  waive.in(carrier());
  EXPECT_EQ(byteImage(waive.dcr(), epi_TEMP_IMAGE).width(), 40);

  epi_BckSupCnv empty;
  EXPECT_NE(ebs_errorText([&] {
              empty.in(carrier());
            }).find("void epi_BckSupCnv::inProcess() const: no bounding polygon available"),
            std::string::npos);

  // A missing input image is the record's own lookup error; a missing image
  // info fails after the output image entry has been made.
  epi_BckSupCnv missing;
  missing.inImageIdE = epi_TEMP_IMAGE;
  EXPECT_NE(ebs_errorText([&] { missing.in(carrier()); })
                .find("ebs_ObjectRef& ebs_ObjectSet::objectRef( int32 idA ): id '45569' is not "
                      "contained"),
            std::string::npos);
  epi_BckSupCnv noInfo;
  noInfo.inImageInfoIdE = epi_TEMP_IMAGE_INFO;
  noInfo.outImageIdE = epi_TEMP_IMAGE;
  const epi_CommonDCR record = carrier();
  EXPECT_NE(ebs_errorText([&] { noInfo.in(record); }).find("id '45572' is not contained"),
            std::string::npos);
  EXPECT_TRUE(record.contains(epi_TEMP_IMAGE));
}

TEST_F(EpiConvertersTest, RecordsShareOneLayout) {
  epi_HstEquCnv equaliser;
  equaliser.actionTypeE = epi_WAIVE;
  equaliser.imageSectionTypeE = epi_WHOLE_IMAGE;
  equaliser.outImageIdE = epi_TEMP_IMAGE;
  equaliser.moduleIdE = 7;
  const std::string text = ebs_record(esm_IO_ASCII, equaliser);
  EXPECT_NE(text.find("epi_HstEquCnv version = 2.00 \n"
                      "action type =           epi_WAIVE\n"
                      "image section type =    epi_WHOLE_IMAGE\n"
                      "in image id =           epi_MAIN_BYTE_IMAGE\n"
                      "in image info id =      epi_MAIN_IMAGE_INFO\n"
                      "out image id =          epi_TEMP_IMAGE\n"
                      "out image info id =     epi_MAIN_IMAGE_INFO\n"
                      "histogram equalization:\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n#### END OF epi_HstEquCnv ####\n"), std::string::npos);

  epi_BckSupCnv suppression;
  suppression.actionTypeE = epi_FALLBACK;
  suppression.subBoundingBoxE = ets_FloatRect(0.25f, 0.5f, 0.75f, 1);
  suppression.inImageInfoIdE = epi_UNUSED;
  const std::string bck = ebs_record(esm_IO_ASCII, suppression);
  EXPECT_NE(bck.find("epi_BckSupCnv version = 2.00 \n"
                     "action type =        epi_FALLBACK\n"
                     "image section type = epi_BOUNDING_POLYGON\n"
                     "background suppression:\n"),
            std::string::npos)
      << bck;
  EXPECT_NE(bck.find("in image info id =  epi_UNUSED\n"), std::string::npos) << bck;
  EXPECT_NE(bck.find("sub bounding box:\n"), std::string::npos) << bck;

  for (const esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    const epi_HstEquCnv e = roundTrip(equaliser, type);
    EXPECT_EQ(e.actionTypeE, epi_WAIVE);
    EXPECT_EQ(e.imageSectionTypeE, epi_WHOLE_IMAGE);
    EXPECT_EQ(e.outImageIdE, epi_TEMP_IMAGE);
    EXPECT_EQ(e.moduleIdE, 7u);
    const epi_BckSupCnv b = roundTrip(suppression, type);
    EXPECT_EQ(b.actionTypeE, epi_FALLBACK);
    EXPECT_EQ(b.inImageInfoIdE, epi_UNUSED);
    EXPECT_EQ(b.subBoundingBoxE.vecMin.y, 0.5f);
    EXPECT_EQ(b.subBoundingBoxE.vecMax.x, 0.75f);
  }

  // A newer version is refused; assignment from another class names both.
  std::string newer = text;
  newer.replace(newer.find("2.00"), 4, "2.01");
  epi_HstEquCnv back;
  EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, newer, back); }), "");
  epi_StatusCnv status;
  EXPECT_EQ(ebs_errorText([&] { back = static_cast<const ebs_Object&>(status); }),
            "ert_Error ebs_Object& epi_HstEquCnv::operator=( const ebs_Object& objectA ) : cannot "
            "convert class 'epi_StatusCnv&' into 'epi_HstEquCnv&'");
  const epi_HstEquCnv assigned(equaliser);
  EXPECT_EQ(assigned.outImageIdE, epi_TEMP_IMAGE);

  // A binary value outside the enumeration is refused without being taken.
  std::string binary = ebs_record(esm_IO_BINARY, epi_HstEquCnv());
  const size_t at = binary.find(le32(200) + le32(epi_ENFORCE) + le32(epi_BOUNDING_BOX));
  ASSERT_NE(at, std::string::npos);
  binary.replace(at + 4, 4, le32(9));
  epi_HstEquCnv kept;
  kept.actionTypeE = epi_WAIVE;
  EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_BINARY, binary, kept); }), "");
  EXPECT_EQ(kept.actionTypeE, epi_WAIVE);
}

}  // namespace
