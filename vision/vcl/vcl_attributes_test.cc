#include "vision/vcl/vcl_attributes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ebs/ebs_string_records.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/eim/eim_segm_lc_byte_image.h"
#include "vision/eim/eim_uv_byte_image.h"
#include "vision/ets/ets_vec.h"
#include "vision/vcl/vcl_test_fixtures.h"
#include "vision/vde/vde_pose.h"
#include "vision/vision_libraries.h"
#include "vision/vpt/vpt_scl_pre_cue.h"

namespace {

class VclAttributesTest : public testing::Test {
 protected:
  void SetUp() override { vision_initAllLibraries(); }
};

ets_FloatVec floatVec(std::initializer_list<float> valuesA) {
  ets_FloatVec vec;
  vec.size(static_cast<int32>(valuesA.size()));
  int32 i = 0;
  for (const float v : valuesA) vec[i++] = v;
  return vec;
}

ebs_ObjectSSet attributeSet(std::initializer_list<std::pair<const char*, float>> entriesA) {
  ebs_ObjectSSet set;
  for (const auto& entry : entriesA) vcl_setAttribute(set, entry.first, entry.second);
  return set;
}

TEST_F(VclAttributesTest, AllAttributesAreCollectedLaterOnesReplacingEarlierOnes) {
  epi_CommonDCR carrier = vcl_faceCarrier();
  carrier.spatialGraph(epi_MAIN_SPATIAL_GRAPH).principalMat =
      vde_poseMat(ets_Float3DVec(5.0f, -10.0f, 15.0f), vde_EULER_CONVENTION_0);
  carrier.put(epi_LIGHT_INFO, floatVec({0.1f, 0.2f, 0.3f, 0.4f, 0.5f}));
  carrier.put(epi_AGE, ebs_FloatObj(33.0f));
  carrier.put(epi_ATTRIBUTES, attributeSet({{"age", 40.0f}, {"joy", 0.7f}, {"roll", -2.0f}}));

  ebs_ObjectSSet out = attributeSet({{"stale", 1.0f}});
  vcl_getAllAttributes(carrier, out, vde_EULER_CONVENTION_0);

  const struct {
    const char* key;
    float value;
  } expected[] = {{"tilt", 5.0f},    {"pan", -10.0f},   {"roll", -2.0f},   {"eye-dist", 30.0f},
                  {"light-x", 0.1f}, {"light-y", 0.2f}, {"light-z", 0.3f}, {"light-a", 0.4f},
                  {"age", 40.0f},    {"joy", 0.7f}};
  EXPECT_EQ(out.size(), 10);
  for (const auto& e : expected) {
    SCOPED_TRACE(e.key);
    ASSERT_GE(out.index(e.key), 0);
    EXPECT_NEAR(out.toFloat(e.key), e.value, 1e-4);
  }
  EXPECT_LT(out.index("stale"), 0);
}

TEST_F(VclAttributesTest, PartialCarriersGiveWhatTheyHold) {
  epi_CommonDCR carrier = vcl_faceCarrier();
  egp_SpatialGraph& graph = carrier.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  graph.node(graph.nodeIndex(1)).id = 7;
  carrier.put(epi_AGE, ebs_FloatObj(33.0f));
  ebs_ObjectSSet out;
  vcl_getAllAttributes(carrier, out, vde_EULER_CONVENTION_0);
  EXPECT_LT(out.index("eye-dist"), 0);
  for (const char* key : {"tilt", "pan", "roll"}) EXPECT_NEAR(out.toFloat(key), 0.0f, 1e-5);
  EXPECT_EQ(out.toFloat("age"), 33.0f);

  carrier.put(epi_LIGHT_INFO, floatVec({0.1f, 0.2f, 0.3f}));
  EXPECT_EQ(
      ebs_errorText([&] { vcl_getAllAttributes(carrier, out, vde_EULER_CONVENTION_0); }),
      "ert_Error void vcl_getAllAttributes( const epi_CommonDCR& dcrA, ebs_ObjectSSet& outSetA, "
      "vde_EulerConvention conventionA ):\ninvalid light vector");
}

// A selection entry: "type", and optionally "map" and "default".
ebs_ObjectSSet selectionEntry(const char* typeA, const ebs_Object* mapA, const float* defaultA) {
  ebs_ObjectSSet entry;
  entry.setObject("type", ebs_StringObj(typeA));
  if (mapA != nullptr) entry.setObject("map", *mapA);
  if (defaultA != nullptr) entry.setObject("default", ebs_FloatObj(*defaultA));
  return entry;
}

TEST_F(VclAttributesTest, SelectionsMapPresentAttributesAndDefaultAbsentOnes) {
  const ebs_ObjectSSet attributes = attributeSet({{"joy", 0.5f}, {"age", 30.0f}});
  const vop_LogitSclOp logistic(1.0f, 0.0f, 0.0f, 1.0f);
  const ebs_StringObj script("x*2+1");
  const float half = 0.5f;
  const float ten = 10.0f;

  ebs_ObjectArr selection;
  selection.push() = selectionEntry("joy", nullptr, nullptr);  // unchanged
  selection.push() = selectionEntry("joy", &logistic, nullptr);
  selection.push() = selectionEntry("age", &script, &ten);     // present: the default is unused
  selection.push() = selectionEntry("anger", &script, &half);  // absent: default, not mapped
  const ets_FloatVec vec = vcl_attrVec(attributes, selection);
  ASSERT_EQ(vec.size(), 4);
  EXPECT_EQ(vec[0], 0.5f);
  EXPECT_NEAR(vec[1], 1.0 / (1.0 + std::exp(-0.5)), 1e-6);
  EXPECT_EQ(vec[2], 61.0f);
  EXPECT_EQ(vec[3], 0.5f);

  EXPECT_EQ(vcl_attrVec(attributes, ebs_ObjectArr()).size(), 0);
}

TEST_F(VclAttributesTest, SelectionErrorsNameTheEntry) {
  const std::string head =
      "ert_Error ets_FloatVec vcl_attrVec( const ebs_ObjectSSet& attrSetA, const "
      "ebs_ObjectCollection& "
      "selectionA ):\n";
  const ebs_ObjectSSet attributes = attributeSet({{"joy", 0.5f}});
  const ebs_IntObj notAnOperator(3);
  const struct {
    std::function<void(ebs_ObjectArr&)> fill;
    std::string text;
  } cases[] = {
      {[](ebs_ObjectArr& s) {
         s.push() = selectionEntry("joy", nullptr, nullptr);
         s.push() = ebs_FloatObj(1.0f);
       },
       head + "selection '1' must be ebs_ObjectSSet"},
      {[](ebs_ObjectArr& s) { s.push() = selectionEntry("anger", nullptr, nullptr); },
       head + "Selection '0': Required attribute 'anger' not found.\nThere is pobably a missing "
              "module in the preceding pipeline.\n"},
      {[&](ebs_ObjectArr& s) { s.push() = selectionEntry("joy", &notAnOperator, nullptr); },
       head + "Selection '0' (joy): 'map' contains invalid operator (ebs_IntObj)"},
  };
  for (const auto& c : cases) {
    ebs_ObjectArr selection;
    c.fill(selection);
    EXPECT_EQ(ebs_errorText([&] { vcl_attrVec(attributes, selection); }), c.text);
  }
}

TEST_F(VclAttributesTest, ImageAndGraphAreSharedFromTheCarrier) {
  epi_CommonDCR carrier = vcl_faceCarrier();
  // Image and graph win over a pre-template, which is not even examined.
  carrier.put(epi_PRE_CUE, ebs_FloatObj(1.0f));
  const ebs_ObjectPtr byteImage =
      carrier.objectSet().objectRef(static_cast<int32>(epi_MAIN_BYTE_IMAGE)).objectPtr;
  const ebs_ObjectPtr graph =
      carrier.objectSet().objectRef(static_cast<int32>(epi_MAIN_SPATIAL_GRAPH)).objectPtr;

  ebs_ObjectPtr imagePtr, graphPtr;
  vcl_getImageGraph(carrier, imagePtr, graphPtr, true);  // no chrominance: the byte image
  EXPECT_EQ(imagePtr.get(), byteImage.get());
  EXPECT_EQ(graphPtr.get(), graph.get());

  eim_UVByteImage uv;
  uv.size(4, 4);
  carrier.put(epi_MAIN_UV_IMAGE, uv);
  vcl_getImageGraph(carrier, imagePtr, graphPtr, false);
  EXPECT_EQ(imagePtr.get(), byteImage.get());
  vcl_getImageGraph(carrier, imagePtr, graphPtr, true);
  const auto* color = dynamic_cast<const eim_SegmLCByteImage*>(imagePtr.get());
  ASSERT_NE(color, nullptr);
  EXPECT_EQ(&color->yImage(), byteImage.get());
  EXPECT_EQ(&color->uvImage(),
            carrier.objectSet().objectRef(static_cast<int32>(epi_MAIN_UV_IMAGE)).objectPtr.get());
  EXPECT_EQ(graphPtr.get(), graph.get());
}

TEST_F(VclAttributesTest, APreTemplateIsRestored) {
  epi_CommonDCR carrier = vcl_faceCarrier();
  vpt_SclPreCue preCue;
  preCue.imageE.size(6, 5);
  preCue.imageE.fill(42);
  preCue.graphE = carrier.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  carrier.objectSet().remove(static_cast<int32>(epi_MAIN_SPATIAL_GRAPH));
  carrier.put(epi_PRE_CUE, preCue);

  // Without chrominance in the pre-cue, colour is not available either.
  for (const bool colorPreferred : {false, true}) {
    ebs_ObjectPtr imagePtr, graphPtr;
    vcl_getImageGraph(carrier, imagePtr, graphPtr, colorPreferred);
    const auto* image = dynamic_cast<const eim_ByteImage*>(imagePtr.get());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width(), 6);
    EXPECT_EQ(image->pixel(3, 2), 42);
    const auto* graph = dynamic_cast<const egp_SpatialGraph*>(graphPtr.get());
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->nodeCount(), 2);
    EXPECT_NE(graphPtr.get(), &carrier.object(epi_PRE_CUE));
  }
}

// A pre-cue that also stores chrominance.
class ColorPreCue : public vpt_SclPreCue {
 public:
  bool hasUVByteImage() const override { return true; }
  void getUVByteImage(eim_UVByteImage& imageA) const override {
    imageA.size((imageE.width() + 1) / 2, (imageE.height() + 1) / 2);
  }
};

TEST_F(VclAttributesTest, APreTemplateWithChrominanceGivesAColourImageWhenPreferred) {
  epi_CommonDCR carrier = vcl_faceCarrier();
  ColorPreCue preCue;
  preCue.imageE.size(6, 4);
  preCue.imageE.fill(42);
  preCue.graphE = carrier.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  carrier.objectSet().remove(static_cast<int32>(epi_MAIN_SPATIAL_GRAPH));
  carrier.set(epi_PRE_CUE).objectPtr = vcl_cloneOf(preCue);

  ebs_ObjectPtr imagePtr, graphPtr;
  vcl_getImageGraph(carrier, imagePtr, graphPtr, true);
  const auto* color = dynamic_cast<const eim_SegmLCByteImage*>(imagePtr.get());
  ASSERT_NE(color, nullptr);
  EXPECT_EQ(color->yImage().width(), 6);
  EXPECT_EQ(color->yImage().pixel(5, 3), 42);
  vcl_getImageGraph(carrier, imagePtr, graphPtr, false);
  EXPECT_NE(dynamic_cast<const eim_ByteImage*>(imagePtr.get()), nullptr);
}

TEST_F(VclAttributesTest, ACarrierWithoutAFaceIsRefused) {
  epi_CommonDCR carrier = vcl_faceCarrier();
  carrier.objectSet().remove(static_cast<int32>(epi_MAIN_SPATIAL_GRAPH));
  ebs_ObjectPtr imagePtr, graphPtr;
  EXPECT_EQ(ebs_errorText([&] { vcl_getImageGraph(carrier, imagePtr, graphPtr, false); }),
            "ert_Error void vcl_getImageGraph( epi_CommonDCR& dcrA, ebs_ObjectPtr& imagePtrA, "
            "ebs_ObjectPtr& graphPtrA, bool colorImagePreferredA ):\nData carrier does not "
            "contain the required input data for this module.\nExpected is either an "
            "Image+Graph from preceding Landmarker Module or a Pretemplate.\n");
}

}  // namespace
