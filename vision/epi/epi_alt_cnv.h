#ifndef VISION_EPI_EPI_ALT_CNV_H_
#define VISION_EPI_EPI_ALT_CNV_H_

// epi_AltCnv aligns the carrier to a reference frame: it fits one affine
// transform from a source entry (image, image info, point cluster or
// spatial graph) onto the reference object (rectangle, spatial graph or
// point cluster), chains the optional pre and post transforms, stores the
// result and applies it to a list of entries: images are warped into a
// fixed size, graphs, point clusters and image infos mapped. The reference
// may be a file named by the record, loaded on first use under the confined
// rules of record files.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/ebs/ebs_value_types.h"
#include "vision/epi/epi_module.h"
#include "vision/ets/ets_alt.h"

class epi_AltCnv : public epi_Module {
 public:
  epi_AltCnv() { processApprovedOnlyE = false; }
  epi_AltCnv(const epi_AltCnv& cnvA) : ert_RefCounter(), epi_Module(cnvA) { *this = cnvA; }

  using epi_Module::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  epi_AltCnv& operator=(const epi_AltCnv& cnvA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Embeds the reference, then activates the pre and post transforms.
  void collectivate() override;
  void free() override;
  void inProcess() const override;

  void addTransform(uint32 srcIdA, uint32 dstIdA);
  // The fitted transform alone (the identity without source or reference).
  ets_Float3DAlt fit() const;

  epi_DCRID srcRefObjIdE = epi_MAIN_SPATIAL_GRAPH;
  ebs_ObjectFRef dstRefObjRefE;
  ebs_BitField groupBFE = 0xFFFFFFFFu;
  ets_AltType altTypeE = ets_RIGID;
  ebs_ObjectRef preAltRefE;
  ebs_ObjectRef postAltRefE;
  epi_DCRID effAltIdE = epi_TEMP_ALT;
  ebs_IntArr srcIdArrE;
  ebs_IntArr dstIdArrE;
  int32 widthE = 128;
  int32 heightE = 128;
};

#endif  // VISION_EPI_EPI_ALT_CNV_H_
