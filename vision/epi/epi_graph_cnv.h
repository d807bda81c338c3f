#ifndef VISION_EPI_EPI_GRAPH_CNV_H_
#define VISION_EPI_EPI_GRAPH_CNV_H_

// The converters that work on the carrier's face graph: epi_PosCorCnv turns
// image and graph upright by removing the graph's roll, epi_SpcGrpCnv
// places a model graph on the detected graph by the similarity transform
// between a reference graph and the detected one, and epi_VisualCueCnv
// extracts the visual cue of the image at the graph's nodes and stores it
// as the carrier's visual cue.

#include "vision/ebs/ebs_object_ref.h"
#include "vision/ege/ege_cluster2d.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/epi/epi_module.h"
#include "vision/evc/evc_cue_image.h"
#include "vision/evc/evc_trafo.h"

class epi_PosCorCnv : public epi_Module {
 public:
  epi_PosCorCnv() { processApprovedOnlyE = false; }
  epi_PosCorCnv(const epi_PosCorCnv& cnvA) : ert_RefCounter(), epi_Module(cnvA) { *this = cnvA; }

  using epi_Module::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  epi_PosCorCnv& operator=(const epi_PosCorCnv& cnvA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override {}
  // The out image rotated by the graph's roll about the graph's rounded
  // centre and the out graph turned back by it, so that its roll is zero;
  // copies when the roll is below 1e-20 or the centre lies outside the
  // image.
  void inProcess() const override;

  epi_DCRID inImageIdE = epi_MAIN_BYTE_IMAGE;
  epi_DCRID inImageInfoIdE = epi_MAIN_IMAGE_INFO;
  epi_DCRID inSpatialGraphIdE = epi_MAIN_SPATIAL_GRAPH;
  epi_DCRID outImageIdE = epi_MAIN_BYTE_IMAGE;
  epi_DCRID outImageInfoIdE = epi_MAIN_IMAGE_INFO;
  epi_DCRID outSpatialGraphIdE = epi_MAIN_SPATIAL_GRAPH;
  // The rotation centre of the last call; not stored.
  mutable ets_Float3DVec centerE;
};

class epi_SpcGrpCnv : public epi_Module {
 public:
  epi_SpcGrpCnv() { processApprovedOnlyE = false; }
  epi_SpcGrpCnv(const epi_SpcGrpCnv& cnvA) : ert_RefCounter(), epi_Module(cnvA) { *this = cnvA; }

  using epi_Module::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  epi_SpcGrpCnv& operator=(const epi_SpcGrpCnv& cnvA);
  const ebs_ClassId& classId() const override;
  // Writes version 2.01; reads the carried graphs of 2.00 and older, too.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Embeds both graphs, so that they are written inline.
  void collectivate() override;
  void free() override {}
  // The out graph: the output graph warped the way the input reference
  // graph maps onto the in graph, with the in graph's principal matrix.
  void inProcess() const override;

  ebs_ObjectFRef outputGraphE;
  ebs_ObjectFRef inputRefGraphE;
  epi_DCRID inSpatialGraphIdE = epi_MAIN_SPATIAL_GRAPH;
  epi_DCRID outSpatialGraphIdE = epi_MAIN_SPATIAL_GRAPH;
  epi_DCRID outImageInfoIdE = epi_MAIN_IMAGE_INFO;
};

class epi_VisualCueCnv : public epi_Module {
 public:
  epi_VisualCueCnv() = default;
  epi_VisualCueCnv(const epi_VisualCueCnv& cnvA) : ert_RefCounter(), epi_Module(cnvA) {
    *this = cnvA;
  }

  using epi_Module::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override {}
  void inProcess() const override;
  // Module base, then both references deep; the work state is not copied.
  virtual epi_VisualCueCnv& operator=(const epi_VisualCueCnv& cnvA);
  // Prepares transform, cue image and cues for the carrier's image and
  // graph; reuses them while the transform's cue image class stays.
  void init() const;

  ebs_ObjectRef trafoRefE;
  ebs_ObjectRef outCueRefE;

 private:
  mutable ebs_ObjectPtr byteImageE;
  mutable ege_Cluster2D clusterE;
  mutable evc_TrafoPtr trafoE;
  mutable evc_CueImagePtr cueImageE;
  mutable evc_CuePtr idCueE;
  mutable evc_CuePtr cueCollectionE;
};

#endif  // VISION_EPI_EPI_GRAPH_CNV_H_
