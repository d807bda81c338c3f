#ifndef VISION_EPI_EPI_COMMON_DCR_H_
#define VISION_EPI_EPI_COMMON_DCR_H_

// epi_CommonDCR, the data carrier that travels through the module pipeline:
// an object set keyed by epi_DCRID values plus the status word of
// ebs_DataCarrier (bit 31 approved, bit 24 the entries use the current ids).
// The typed assignment shares the set, so handing a carrier from module to
// module costs one count; copy() is the deep copy, and it merges into the
// entries the target already has.

#include "vision/ebs/ebs_carriers.h"
#include "vision/ebs/ebs_collections.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/eim/eim_image.h"
#include "vision/eim/eim_image_info.h"
#include "vision/epi/epi_enumerations.h"
#include "vision/ets/ets_shapes.h"

class epi_CommonDCR : public ebs_DataCarrier {
 public:
  static constexpr uint32 currentIdBit = 0x01000000u;

  // A fresh empty set; status: the current-id flag only.
  epi_CommonDCR();
  // Shares the set of carrierA.
  epi_CommonDCR(const epi_CommonDCR& carrierA);
  ~epi_CommonDCR() override = default;

  // Shares the set and copies the status.
  epi_CommonDCR& operator=(const epi_CommonDCR& carrierA);
  ebs_DataCarrier& operator=(const ebs_DataCarrier& dataCarrierA) override;
  // The deep copy.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  ebs_Object& copy(const ebs_Object& objectA) override;
  // A fresh empty set of its own; the approved bit cleared.
  void free() override;
  const ebs_ClassId& classId() const override;
  // The temporary entries are never written.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  ebs_ObjectSet& objectSet() const { return *objectSetPtr; }

  bool contains(uint32 dcrIdA) const { return objectSetPtr->contains(static_cast<int32>(dcrIdA)); }
  const ebs_Object& object(uint32 dcrIdA) const;
  ebs_Object& object(uint32 dcrIdA);
  // The entry under dcrIDA as an object of exactly class pidA; a missing
  // entry or one of another class gets a new default object.
  ebs_Object& set(uint32 dcrIDA, ebs_ClassId pidA);
  // The raw entry, inserted empty when missing.
  ebs_ObjectRef& set(uint32 dcrIdA);
  // A copy of objectA under dcrIdA.
  ebs_Object& put(uint32 dcrIdA, const ebs_Object& objectA);

  eim_Image& image(uint32 dcrIDA);
  egp_Graph& graph(uint32 dcrIDA);
  egp_SpatialGraph& spatialGraph(uint32 dcrIDA);
  const egp_SpatialGraph& spatialGraph(uint32 dcrIDA) const;
  eim_ImageInfo& imageInfo(uint32 dcrIDA);
  const eim_ImageInfo& imageInfo(uint32 dcrIDA) const;

  int32 trackID() const;
  // epi_IMAGE_ID, else the image info's id.
  int32 imageID() const;
  int32 imageNr() const;
  const ebs_String& imageTag() const;
  const ets_FloatRect& boundingBox() const;
  // epi_CONFIDENCE, else the image info's confidence.
  float confidence() const;
  double acquisitionTime() const;

  // Each setter writes the image info and the entry of its own.
  void setImageID(int32 idA);
  void setConfidence(float confidenceA);
  void setAcquisitionTime(double timeA);
  void setImageTag(const ebs_String& tagA);
  void setApproved(bool approvedA) { statusE.setMask(approvedBit, approvedA); }

  // Removes the result entries a module fills (graphs, pose, classes,
  // cues, age, ...); images, image info, confidence, track id and the
  // toolkit bounding box stay.
  static void removeResults(ebs_ObjectSet& setA);
  void removeResults() { removeResults(*objectSetPtr); }

  ebs_ObjectSetPtr objectSetPtr;
};

// Removes every entry under a temporary id.
void epi_removeTemporaryEntries(ebs_ObjectSet& setA);
// Moves every entry from its old id to the current one (objects shared);
// an old id without a current one throws.
void epi_convertOldDcrIds(ebs_ObjectSet& setA);

// Puts a byte, segmented or RGB image into the carrier (a byte or segmented
// image shared, an RGB one converted) and approves it.
epi_CommonDCR& operator>>(const eim_ImagePtr& imagePtrA, epi_CommonDCR& commonDCRA);
// The same with a copy of the image.
epi_CommonDCR& operator>>(const eim_Image& imageA, epi_CommonDCR& commonDCRA);

#endif  // VISION_EPI_EPI_COMMON_DCR_H_
