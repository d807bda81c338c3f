#ifndef VISION_EPI_EPI_CRP_RSZ_CNV_H_
#define VISION_EPI_EPI_CRP_RSZ_CNV_H_

// epi_CrpRszCnv cuts a region of interest out of the carrier's image and
// resizes it to a fixed output size. The region comes from the detected
// graph, a point cluster, the image info's bounding box or the whole image;
// with epi_FALLBACK a missing or empty source passes on to the next one in
// that order. The crop is the region enlarged by 1 / object size ratio (or
// exactly the output size around the region's centre with "crop only"),
// widened to the output's aspect ratio when locked. Output pixels that come
// from outside the input are toned down; the crop goes to epi_MAIN_ROI in
// input coordinates, and the image info, graph and point cluster are mapped
// into the output frame.

#include "vision/ebs/ebs_value_types.h"
#include "vision/epi/epi_module.h"
#include "vision/ets/ets_shapes.h"

class epi_CrpRszCnv : public epi_Module {
 public:
  epi_CrpRszCnv() { processApprovedOnlyE = false; }
  epi_CrpRszCnv(const epi_CrpRszCnv& cnvA) : ert_RefCounter(), epi_Module(cnvA) { *this = cnvA; }

  using epi_Module::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  epi_CrpRszCnv& operator=(const epi_CrpRszCnv& cnvA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Reads versions 2.00 to 2.03; fields an older record lacks keep their
  // values, except lock aspect ratio, which a 2.00 record sets.
  esm_InStream& read(esm_InStream& inA) override;
  void free() override {}
  void inProcess() const override;

  // The region of interest in input coordinates and the scale factor that
  // applies to it, by section type and fallback.
  ets_FloatRect region(epi_CommonDCR& dcrA, const eim_Image& imageA, float& factorA) const;

  epi_ActionType actionTypeE = epi_FALLBACK;
  epi_ImageSectionType imageSectionTypeE = epi_BOUNDING_BOX;
  ebs_BitField groupIdMaskE = 0xFFFFFFFFu;
  ets_FloatRect subBoundingBoxE = ets_FloatRect(0, 0, 1, 1);
  int32 widthE = 128;
  int32 heightE = 128;
  float objectSizeRatioE = 0.7f;
  epi_DCRID inImageIdE = epi_MAIN_BYTE_IMAGE;
  epi_DCRID inImageInfoIdE = epi_MAIN_IMAGE_INFO;
  epi_DCRID inGraphIdE = epi_MAIN_SPATIAL_GRAPH;
  epi_DCRID inPoiClusterIdE = epi_UNUSED;
  epi_DCRID outImageIdE = epi_MAIN_BYTE_IMAGE;
  epi_DCRID outImageInfoIdE = epi_MAIN_IMAGE_INFO;
  epi_DCRID outGraphIdE = epi_MAIN_SPATIAL_GRAPH;
  epi_DCRID outPoiClusterIdE = epi_UNUSED;
  bool lockAspectRatioE = true;
  // Fractions of the input image's size; both positive give a region of
  // that size around the source's centre.
  float srcWidthE = 0;
  float srcHeightE = 0;
  bool cropOnlyE = false;
};

#endif  // VISION_EPI_EPI_CRP_RSZ_CNV_H_
