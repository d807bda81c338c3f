// The common data record: status bits, sharing against deep copies, entry
// access and its errors, the values with their fallbacks, images, and the
// record with old ids and the entries added on reading.

#include "vision/epi/epi_common_dcr.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ebs/ebs_string_records.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_float_image.h"
#include "vision/eim/eim_rgb_byte_image.h"
#include "vision/eim/eim_uv_byte_image.h"
#include "vision/epi/epi_library.h"
#include "vision/evc/evc_small_cues.h"

namespace {

class EpiCommonDcrTest : public testing::Test {
 protected:
  void SetUp() override { epi_init(); }
};

ebs_FloatObj floatObj(float valueA) {
  ebs_FloatObj obj;
  obj.valueE = valueA;
  return obj;
}

ebs_IntObj intObj(int32 valueA) {
  ebs_IntObj obj;
  obj.valueE = valueA;
  return obj;
}

float floatAt(const epi_CommonDCR& carrierA, uint32 idA) {
  return dynamic_cast<const ebs_FloatObj&>(carrierA.object(idA)).valueE;
}

egp_SpatialGraph twoNodeGraph() {
  egp_SpatialGraph graph;
  graph.setNodeCount(2);
  graph.node(0).pos = ets_Float3DVec(10, 20, 0);
  graph.node(1).pos = ets_Float3DVec(-4, 50, 1);
  return graph;
}

TEST_F(EpiCommonDcrTest, NewCarrierWritesTheCurrentIdFlagAndApprovalIsBit31) {
  epi_CommonDCR carrier;
  EXPECT_FALSE(carrier.approved());
  EXPECT_EQ(ebs_record(esm_IO_ASCII, carrier),
            "epi_CommonDCR status = 0X1000000\nebs_ObjectSet end_of_list\n");
  carrier.setApproved(true);
  EXPECT_TRUE(carrier.approved());
  EXPECT_EQ(carrier.statusE.bitsE, 0x81000000u);
  EXPECT_EQ(ebs_record(esm_IO_BINARY, carrier).substr(6, 4), le32(0x81000000u));
}

TEST_F(EpiCommonDcrTest, TemporaryIdsAreThoseAbove0x200) {
  for (uint32 id : {0xB200u, 0xB201u, 0xB224u, 0xB01Fu, 0x1201u}) {
    EXPECT_EQ(epi_isTemporaryDcrId(id), (id & 0xFFF) > 0x200) << id;
  }
  epi_CommonDCR carrier;
  carrier.put(0xB200, intObj(1));
  carrier.put(0xB201, intObj(2));
  const std::string text = ebs_record(esm_IO_ASCII, carrier);
  EXPECT_NE(text.find("id = 45568\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("id = 45569"), std::string::npos) << text;
  // Writing leaves the carrier as it is.
  EXPECT_TRUE(carrier.contains(0xB201));
}

TEST_F(EpiCommonDcrTest, AssignmentSharesWhileCopyIsDeepAndMerges) {
  epi_CommonDCR a;
  a.put(epi_CONFIDENCE, floatObj(0.5f));
  epi_CommonDCR b;
  b = a;
  b.put(epi_AGE, floatObj(31));
  EXPECT_TRUE(a.contains(epi_AGE));

  epi_CommonDCR c;
  c.put(epi_TRACK_ID, intObj(7));
  c.copy(a);
  c.put(epi_CLASS_VALUE, floatObj(2));
  EXPECT_FALSE(a.contains(epi_CLASS_VALUE));
  EXPECT_NE(&c.object(epi_AGE), &a.object(epi_AGE));
  EXPECT_FLOAT_EQ(floatAt(c, epi_AGE), 31);
  // Entries the source lacks stay.
  EXPECT_EQ(c.trackID(), 7);

  // Copying a carrier that shares this one's set: a fresh set of deep
  // copies, the other holder untouched; temporary entries stay behind.
  epi_CommonDCR shared(a);
  shared.put(epi_TEMP_ALT, intObj(3));
  a.copy(shared);
  EXPECT_NE(&a.objectSet(), &shared.objectSet());
  EXPECT_NE(&a.object(epi_AGE), &shared.object(epi_AGE));
  EXPECT_FLOAT_EQ(floatAt(a, epi_CONFIDENCE), 0.5f);
  EXPECT_FALSE(a.contains(epi_TEMP_ALT));
  EXPECT_TRUE(shared.contains(epi_TEMP_ALT));

  // A carrier copied onto itself keeps its entries.
  a.copy(a);
  EXPECT_FLOAT_EQ(floatAt(a, epi_AGE), 31);

  EXPECT_EQ(ebs_errorText([&] { a.copy(intObj(1)); }),
            "ert_Error ebs_Object& epi_CommonDCR::copy( const ebs_Object& objectA ): cannot copy "
            "object 'ebs_IntObj'");
  EXPECT_EQ(ebs_errorText([&] { a = static_cast<const ebs_Object&>(intObj(1)); }),
            "ert_Error ebs_Object& epi_CommonDCR::operator=( const ebs_Object& objectA ) : cannot "
            "convert class 'ebs_IntObj&' into 'epi_CommonDCR&'");
}

TEST_F(EpiCommonDcrTest, FreeDetachesFromTheSharedSet) {
  epi_CommonDCR a;
  a.put(epi_AGE, floatObj(1));
  a.setApproved(true);
  epi_CommonDCR b(a);
  b.free();
  EXPECT_FALSE(b.approved());
  EXPECT_FALSE(b.contains(epi_AGE));
  EXPECT_TRUE(a.contains(epi_AGE));
}

TEST_F(EpiCommonDcrTest, SetReplacesOtherClassesAndRefusesUnused) {
  epi_CommonDCR carrier;
  carrier.put(epi_AGE, intObj(5));
  ebs_Object& age = carrier.set(epi_AGE, ebs_classId("ebs_FloatObj"));
  EXPECT_EQ(age.classId().number, ebs_classId("ebs_FloatObj").number);
  EXPECT_EQ(dynamic_cast<ebs_FloatObj&>(age).valueE, 0.f);
  dynamic_cast<ebs_FloatObj&>(age).valueE = 4;
  EXPECT_EQ(&carrier.set(epi_AGE, ebs_classId("ebs_FloatObj")), &age);

  EXPECT_EQ(ebs_errorText([&] { carrier.set(0xB000, ebs_classId("ebs_IntObj")); }),
            "ert_Error ebs_Object& epi_CommonDCR::set( uint32 dcrIDA, ebs_ClassId pidA ): attempt "
            "to set drc id epi_UNUSED");
  EXPECT_EQ(ebs_errorText([&] { carrier.set(0xB000); }),
            "ert_Error ebs_ObjectRef& epi_CommonDCR::set( uint32 dcrIdA ): attempt to set drc id "
            "epi_UNUSED");
  EXPECT_FALSE(carrier.contains(0xB000));
}

TEST_F(EpiCommonDcrTest, AccessorsCheckTheClassOfTheEntry) {
  epi_CommonDCR carrier;
  carrier.put(epi_MAIN_SPATIAL_GRAPH, intObj(1));
  const epi_CommonDCR& constCarrier = carrier;
  const struct {
    std::function<void()> access;
    const char* message;
  } cases[] = {
      {[&] { carrier.image(epi_MAIN_SPATIAL_GRAPH); },
       "eim_Image& epi_CommonDCR::image( uint32 dcrIDA ): inproper object pid 'ebs_IntObj' does "
       "not match"},
      {[&] { carrier.graph(epi_MAIN_SPATIAL_GRAPH); },
       "egp_Graph& epi_CommonDCR::graph( uint32 dcrIDA ): inproper object pid 'ebs_IntObj' does "
       "not match"},
      {[&] { carrier.spatialGraph(epi_MAIN_SPATIAL_GRAPH); },
       "egp_SpatialGraph& epi_CommonDCR::spatialGraph( uint32 dcrIDA ): inproper object pid "
       "'ebs_IntObj' does not match"},
      {[&] { constCarrier.spatialGraph(epi_MAIN_SPATIAL_GRAPH); },
       "const egp_SpatialGraph& epi_CommonDCR::spatialGraph( uint32 dcrIDA ) const: inproper "
       "object pid 'ebs_IntObj' does not match"},
      {[&] { carrier.imageInfo(epi_MAIN_SPATIAL_GRAPH); },
       "eim_ImageInfo& epi_CommonDCR::imageInfo( uint32 dcrIDA ): inproper object pid "
       "'ebs_IntObj' does not match"},
      {[&] { constCarrier.imageInfo(epi_MAIN_SPATIAL_GRAPH); },
       "const eim_ImageInfo& epi_CommonDCR::imageInfo( uint32 dcrIDA ) const: inproper object "
       "pid 'ebs_IntObj' does not match"},
      {[&] { carrier.object(epi_AGE); },
       "ebs_ObjectRef& ebs_ObjectSet::objectRef( int32 idA ): id '45083' is not contained"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ebs_errorText(c.access), std::string("ert_Error ") + c.message);
}

TEST_F(EpiCommonDcrTest, ValuesFallBackToTheImageInfo) {
  epi_CommonDCR carrier;
  const struct {
    std::function<void()> read;
    const char* message;
  } missing[] = {
      {[&] { carrier.trackID(); },
       "int32 epi_CommonDCR::trackID() const: no track id information found"},
      {[&] { carrier.imageID(); },
       "int32 epi_CommonDCR::imageID() const: no image id information found"},
      {[&] { carrier.imageNr(); }, "int32 epi_CommonDCR::imageNr() const: no image info available"},
      {[&] { carrier.imageTag(); },
       "const ebs_String& epi_CommonDCR::imageTag() const: no image tag information availabe"},
      {[&] { carrier.boundingBox(); },
       "const ets_FloatRect& epi_CommonDCR::boundingBox() const: no bounding box available"},
      {[&] { carrier.confidence(); },
       "float epi_CommonDCR::confidence() const: no image info or confidence object available"},
      {[&] { carrier.acquisitionTime(); },
       "double epi_CommonDCR::acquisitionTime() const: no image info or acquisition time object "
       "available"},
  };
  for (const auto& m : missing)
    EXPECT_EQ(ebs_errorText(m.read), std::string("ert_Error ") + m.message);

  eim_ImageInfo info;
  info.idE = 12;
  info.imageNumberE = 3;
  info.imageTagE = "frame";
  info.confidenceE = 0.25;
  info.acquisitionTimeE = ebs_Time(1.5);
  carrier.put(epi_MAIN_IMAGE_INFO, info);
  EXPECT_EQ(carrier.imageID(), 12);
  EXPECT_EQ(carrier.imageNr(), 3);
  EXPECT_STREQ(carrier.imageTag().cStr(), "frame");
  EXPECT_FLOAT_EQ(carrier.confidence(), 0.25f);
  EXPECT_DOUBLE_EQ(carrier.acquisitionTime(), 1.5);

  carrier.put(epi_CONFIDENCE, floatObj(0.75f));
  carrier.put(epi_IMAGE_ID, intObj(99));
  EXPECT_FLOAT_EQ(carrier.confidence(), 0.75f);
  EXPECT_EQ(carrier.imageID(), 99);

  // The setters write both places.
  carrier.setImageID(5);
  carrier.setConfidence(0.5f);
  carrier.setAcquisitionTime(2.25);
  carrier.setImageTag("next");
  const eim_ImageInfo& stored = carrier.imageInfo(epi_MAIN_IMAGE_INFO);
  EXPECT_EQ(stored.idE, 5);
  EXPECT_DOUBLE_EQ(stored.confidenceE, 0.5);
  EXPECT_DOUBLE_EQ(stored.acquisitionTimeE.secondsE, 2.25);
  EXPECT_STREQ(stored.imageTagE.cStr(), "next");
  EXPECT_EQ(dynamic_cast<const ebs_IntObj&>(carrier.object(epi_IMAGE_ID)).valueE, 5);
  EXPECT_STREQ(dynamic_cast<const ebs_StringObj&>(carrier.object(epi_IMAGE_TAG)).valueE.cStr(),
               "next");
  EXPECT_DOUBLE_EQ(carrier.acquisitionTime(), 2.25);

  // The image id also names the recognition template of the image.
  carrier.put(epi_MAIN_VISUAL_CUE, evc_IdCue());
  carrier.setImageID(7);
  EXPECT_EQ(dynamic_cast<const evc_IdCue&>(carrier.object(epi_MAIN_VISUAL_CUE)).idE, 7);
}

TEST_F(EpiCommonDcrTest, RemoveResultsKeepsImagesAndTrackId) {
  epi_CommonDCR carrier;
  eim_ByteImage image;
  image.size(2, 2);
  carrier.put(epi_MAIN_BYTE_IMAGE, image);
  carrier.put(epi_MAIN_SPATIAL_GRAPH, twoNodeGraph());
  carrier.put(epi_TOOLKIT_GRAPH, twoNodeGraph());
  carrier.put(epi_TRACK_ID, intObj(4));
  carrier.put(epi_AGE, floatObj(40));
  carrier.put(epi_TOOLKIT_BOUNDING_BOX, ets_FloatRect(0, 0, 1, 1));
  carrier.removeResults();
  EXPECT_TRUE(carrier.contains(epi_MAIN_BYTE_IMAGE));
  EXPECT_TRUE(carrier.contains(epi_TRACK_ID));
  EXPECT_TRUE(carrier.contains(epi_TOOLKIT_BOUNDING_BOX));
  EXPECT_FALSE(carrier.contains(epi_MAIN_SPATIAL_GRAPH));
  EXPECT_FALSE(carrier.contains(epi_TOOLKIT_GRAPH));
  EXPECT_FALSE(carrier.contains(epi_AGE));
}

TEST_F(EpiCommonDcrTest, ImagesGoInSharedOrConverted) {
  eim_ImagePtr grey;
  grey.create(ebs_classId("eim_ByteImage"));
  grey->size(4, 2);
  epi_CommonDCR carrier;
  carrier.put(epi_MAIN_UV_IMAGE, eim_UVByteImage());
  grey >> carrier;
  EXPECT_TRUE(carrier.approved());
  EXPECT_EQ(&carrier.object(epi_MAIN_BYTE_IMAGE), grey.get());
  EXPECT_FALSE(carrier.contains(epi_MAIN_UV_IMAGE));
  EXPECT_TRUE(carrier.contains(epi_IMAGE_TAG));
  EXPECT_TRUE(carrier.contains(epi_IMAGE_ID));

  eim_RGBByteImage colour;
  colour.size(4, 4);
  epi_CommonDCR fromColour;
  colour >> fromColour;
  EXPECT_EQ(fromColour.image(epi_MAIN_BYTE_IMAGE).width(), 4);
  EXPECT_TRUE(fromColour.object(epi_MAIN_UV_IMAGE).isKindOf(ebs_classId("eim_UVByteImage")));

  // A copied grey image is a new object.
  epi_CommonDCR copied;
  *grey >> copied;
  EXPECT_NE(&copied.object(epi_MAIN_BYTE_IMAGE), grey.get());
  EXPECT_EQ(copied.image(epi_MAIN_BYTE_IMAGE).height(), 2);

  eim_FloatImage other;
  EXPECT_EQ(ebs_errorText([&] { other >> copied; }),
            "ert_Error epi_CommonDCR& operator>>( const eim_Image& imageA, epi_CommonDCR& "
            "commonDCRA ): unhandled image type 'eim_FloatImage'");
  eim_ImagePtr otherPtr;
  otherPtr.create(ebs_classId("eim_FloatImage"));
  EXPECT_EQ(ebs_errorText([&] { otherPtr >> copied; }),
            "ert_Error epi_CommonDCR& operator>>( const eim_ImagePtr& imagePtrA, epi_CommonDCR& "
            "commonDCRA ): cannot assign 'eim_FloatImage' to data carrier");
}

TEST_F(EpiCommonDcrTest, RecordReadsBackAndAddsToolkitGraphAndBox) {
  epi_CommonDCR carrier;
  carrier.put(epi_MAIN_SPATIAL_GRAPH, twoNodeGraph());
  carrier.put(epi_AGE, floatObj(20));
  carrier.setApproved(true);
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    epi_CommonDCR back;
    ebs_readRecord(type, ebs_record(type, carrier), back);
    EXPECT_EQ(back.statusE.bitsE, 0x81000000u);
    EXPECT_FLOAT_EQ(floatAt(back, epi_AGE), 20);
    EXPECT_TRUE(back.spatialGraph(epi_TOOLKIT_GRAPH) == twoNodeGraph());
    const ets_FloatRect& box = back.boundingBox();
    EXPECT_EQ(box.vecMin.x, -4.f);
    EXPECT_EQ(box.vecMin.y, 20.f);
    EXPECT_EQ(box.vecMax.x, 10.f);
    EXPECT_EQ(box.vecMax.y, 50.f);
  }
}

// An old record: status without the current-id flag, entries under old ids.
std::string oldRecord(esm_IOType typeA) {
  ebs_ObjectSet set;
  eim_ByteImage image;
  image.size(1, 1);
  set.add(0x101) = image;
  set.add(0x400) = twoNodeGraph();
  const std::string setRecord = ebs_record(typeA, set);
  if (typeA == esm_IO_ASCII) return "epi_CommonDCR status = 0X80000000\n" + setRecord;
  return binaryClassId(0xB002) + le32(0x80000000u) + setRecord;
}

TEST_F(EpiCommonDcrTest, OldIdsAreConvertedInBinaryRecordsOnly) {
  epi_CommonDCR binary;
  ebs_readRecord(esm_IO_BINARY, oldRecord(esm_IO_BINARY), binary);
  EXPECT_EQ(binary.statusE.bitsE, 0x81000000u);
  EXPECT_TRUE(binary.object(epi_MAIN_BYTE_IMAGE).isKindOf(ebs_classId("eim_ByteImage")));
  EXPECT_EQ(binary.spatialGraph(epi_MAIN_SPATIAL_GRAPH).nodeCount(), 2);
  EXPECT_EQ(binary.spatialGraph(epi_TOOLKIT_GRAPH).nodeCount(), 2);
  EXPECT_EQ(binary.boundingBox().vecMax.y, 50.f);
  EXPECT_EQ(binary.objectSet().size(), 4);

  epi_CommonDCR text;
  ebs_readRecord(esm_IO_ASCII, oldRecord(esm_IO_ASCII), text);
  EXPECT_EQ(text.statusE.bitsE, 0x81000000u);
  EXPECT_TRUE(text.contains(0x101));
  EXPECT_TRUE(text.contains(0x400));
  EXPECT_FALSE(text.contains(epi_TOOLKIT_GRAPH));

  // An old id without a current one ends the read.
  ebs_ObjectSet set;
  set.add(0x1A10) = intObj(1);
  const std::string unconvertible =
      binaryClassId(0xB002) + le32(0) + ebs_record(esm_IO_BINARY, set);
  epi_CommonDCR refused;
  refused.put(epi_AGE, floatObj(31));
  EXPECT_EQ(ebs_errorText([&] { ebs_readRecord(esm_IO_BINARY, unconvertible, refused); }),
            "ert_Error epi_DCRID epi_dcrId( epi_OldDCRID idA ): cannot convert old dcr id value "
            "'6672' 'epi_OLD_MAIN_LEFT_BYTE_IMAGE'");
  // The refused record changes nothing: neither the status nor the entries.
  EXPECT_EQ(refused.statusE.bitsE, 0x1000000u);
  EXPECT_TRUE(refused.contains(epi_AGE));
}

TEST_F(EpiCommonDcrTest, FileNamesInARecordFromMemoryStayConfined) {
  epi_CommonDCR carrier;
  for (const char* name : {"\"../outside.txt\"", "\"/etc/hostname\""}) {
    const std::string record =
        std::string("epi_CommonDCR status = 0X1000000\nebs_ObjectSet id = 45083\n") + name +
        "\nend_of_list\n";
    const std::string error = ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, record, carrier); });
    EXPECT_NE(error.find("ebs_resolveRecordFile"), std::string::npos) << error;
  }
}

}  // namespace
