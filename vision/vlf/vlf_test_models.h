#ifndef VISION_VLF_VLF_TEST_MODELS_H_
#define VISION_VLF_VLF_TEST_MODELS_H_

// Small synthetic models of the scan detectors' tests and benchmarks: a
// one-stage rectangle feature that accepts a 4 x 4 bright square centred
// in its 12 x 12 patch on a dark ground, an asymmetric "domino" feature (a
// bright square with a grey one to its right), and the channel and advanced
// detectors built around them.

#include <functional>

#include "vision/ebs/ebs_string_records.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/vlf/vlf_advanced_detector.h"
#include "vision/vlf/vlf_channel_detector.h"
#include "vision/vlf/vlf_rect_feature.h"

// Accepts the centred bright square only at the exact position: the
// centre cell against the ring of eight cells, negated.
inline vlf_CompactRectFeature vlf_squareFeature() {
  vlf_CompactRectFeature f;
  f.patchWidthE = 12;
  f.patchHeightE = 12;
  f.invAreaE = 1.0f / 144;
  f.stageSizeArrE.append(1);
  f.rejThrArrE.append(0.5f);
  f.activeStagesE = 1;
  f.specsE.transDevE = 0.5f;
  f.specsE.rollDevE = 45;
  f.dataArrE.size(1);
  vlf_CompactRectData& d = f.dataArrE[0];
  d.typeE = 6;
  d.wE = 4;
  d.hE = 4;
  d.argWeightE = 38;
  d.actShiftE = 16;
  for (int32 i = 0; i < 16; ++i) d.actArrE[i] = static_cast<int8>(i < 11 ? -100 : 1 << (i - 11));
  d.invert();
  return f;
}

// An 8 x 8 patch of 4 x 4 cells: bright upper left, grey upper right, dark
// below. Two atoms in one stage: the upper left above the upper right, and
// the upper right above the lower right.
inline vlf_CompactRectFeature vlf_dominoFeature() {
  vlf_CompactRectFeature f;
  f.patchWidthE = 8;
  f.patchHeightE = 8;
  f.invAreaE = 1.0f / 64;
  f.stageSizeArrE.append(2);
  f.rejThrArrE.append(1.5f);
  f.activeStagesE = 1;
  f.specsE.transDevE = 0.5f;
  f.specsE.rollDevE = 30;
  f.dataArrE.size(2);
  for (int32 a = 0; a < 2; ++a) {
    vlf_CompactRectData& d = f.dataArrE[a];
    d.typeE = a == 0 ? 0 : 3;  // left minus right; top minus bottom
    d.xE = a == 0 ? 0 : 4;
    d.wE = 4;
    d.hE = 4;
    d.argWeightE = 64;
    d.actShiftE = 16;
    for (int32 i = 0; i < 16; ++i) d.actArrE[i] = static_cast<int8>(i == 0 ? -100 : 1);
  }
  return f;
}

// A dark image with bright squares of side 4 s at the given corners.
struct vlf_PlantedSquare {
  int32 x;
  int32 y;
  int32 scale;
};

inline eim_ByteImage vlf_squareImage(int32 widthA, int32 heightA,
                                     std::initializer_list<vlf_PlantedSquare> squaresA) {
  eim_ByteImage image(widthA, heightA, true);
  for (int32 i = 0; i < widthA * heightA; ++i) image.pixels()[i] = 0;
  for (const vlf_PlantedSquare& s : squaresA) {
    for (int32 y = s.y; y < s.y + 4 * s.scale; ++y) {
      for (int32 x = s.x; x < s.x + 4 * s.scale; ++x) image.pixels()[y * widthA + x] = 255;
    }
  }
  return image;
}

// Two reference nodes 10 pixels apart.
inline ebs_ObjectPtr vlf_testRefGraph(float distanceA = 10) {
  auto* graph = new egp_SpatialGraph;
  graph->setNodeCount(2);
  graph->node(0).id = 1;
  graph->node(1).id = 2;
  graph->node(1).pos = ets_Float3DVec(distanceA, 0, 0);
  graph->unref();
  return ebs_ObjectPtr(graph);
}

// A feature-table row and a channel row of the given instructions.
inline void vlf_addChannelRow(vlf_ChannelDetector& detectorA, const char* nameA,
                              std::initializer_list<const vlf_Feature*> featuresA,
                              std::initializer_list<const char*> instructionsA) {
  auto* row = new ebs_ObjectList;
  ebs_ObjectRef& name = row->append();
  name.objectPtr = ebs_ObjectPtr(new ebs_StringObj(ebs_String(nameA)));
  name.objectPtr->unref();
  for (const vlf_Feature* f : featuresA) row->append().objectPtr = f->clone();
  row->unref();
  detectorA.featureListE.append().objectPtr = ebs_ObjectPtr(row);
  auto* strings = new ebs_StringListObj;
  strings->valueE.append(ebs_String(nameA));
  for (const char* s : instructionsA) strings->valueE.append(ebs_String(s));
  strings->unref();
  detectorA.channelInstructionsE.append().objectPtr = ebs_ObjectPtr(strings);
}

// A channel detector of one row |rowNameA| over |featureA|, scanning patches
// of |patchSizeA| an octave apart, with wide outlier limits and no roll
// refinement. Its reference nodes are ids 1 and 2 of |refGraphA|; a null
// graph leaves the detector without reference nodes.
inline vlf_ChannelDetector vlf_oneRowChannelDetector(
    vlf_PatchSize patchSizeA, ebs_ObjectPtr refGraphA, const vlf_Feature& featureA,
    const char* rowNameA, std::initializer_list<const char*> instructionsA = {"reference;"}) {
  vlf_ChannelDetector d;
  d.patchSizeE = patchSizeA;
  d.scaleStepE = 2;
  d.overlapThrE = 0.3f;
  d.outlierRollDevE = 180;
  d.outlierLogScaleDevE = 10;
  d.outlierCenterDevE = 10;
  d.rollRefinementE = false;
  if (refGraphA) {
    d.refGraphE.objectPtr = refGraphA;
    d.refId1E = 1;
    d.refId2E = 2;
  }
  vlf_addChannelRow(d, rowNameA, {&featureA}, instructionsA);
  return d;
}

inline vlf_ChannelDetector vlf_squareChannelDetector() {
  return vlf_oneRowChannelDetector(vlf_PatchSize(12, 12), vlf_testRefGraph(), vlf_squareFeature(),
                                   "square");
}

inline vlf_AdvancedDetector vlf_squareAdvancedDetector() {
  vlf_AdvancedDetector d;
  d.patchSizeE = vlf_PatchSize(12, 12);
  d.scaleStepE = 2;
  d.overlapThrE = 0.3f;
  d.outlierRollDevE = 180;
  d.outlierLogScaleDevE = 10;
  d.outlierCenterDevE = 10;
  d.rollRefinementE = false;
  d.refGraphE.objectPtr = vlf_testRefGraph();
  d.refId1E = 1;
  d.refId2E = 2;
  // Scale 1 for a reference distance of 10.
  d.minDistanceE = 10;
  d.externalSensitivityE = 0;
  d.mainChannelsE.featureListE.append().objectPtr = vlf_squareFeature().clone();
  return d;
}

#endif  // VISION_VLF_VLF_TEST_MODELS_H_
