#ifndef VISION_EPI_EPI_CONVERTERS_H_
#define VISION_EPI_EPI_CONVERTERS_H_

// The small converter modules that rewrite carrier entries between the
// detection stages: copying, sharing or removing entries (epi_CopyCnv),
// rewriting the status bits (epi_StatusCnv), and equalising or toning down
// the background of an image section (epi_HstEquCnv, epi_BckSupCnv). They
// run on carriers that are not approved, too. An output entry is
// (re)created with epi_CommonDCR::set, so an output id equal to the input
// id works on the input object itself.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_value_types.h"
#include "vision/eim/eim_filters.h"
#include "vision/eim/eim_tone_down.h"
#include "vision/epi/epi_module.h"
#include "vision/ert/ert_tmpl_arr.h"
#include "vision/ets/ets_shapes.h"

class epi_CopyCnv : public epi_Module {
 public:
  // An action: kind (copyKind or referenceKind), source id, destination id;
  // the destination epi_UNUSED removes the source entry.
  static constexpr int32 copyKind = 1;
  static constexpr int32 referenceKind = 2;

  epi_CopyCnv() { processApprovedOnlyE = false; }
  epi_CopyCnv(const epi_CopyCnv& cnvA) : ert_RefCounter(), epi_Module(cnvA) { *this = cnvA; }

  using epi_Module::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  epi_CopyCnv& operator=(const epi_CopyCnv& cnvA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override { actionsE.size(0); }
  void inProcess() const override;

  void append(int32 kindA, uint32 sourceA, uint32 destinationA);
  // The text line of an action.
  ebs_String convert(const ebs_IntArr& actionA) const;
  // One text line into an action.
  ebs_IntArr parseAction(const ebs_String& lineA) const;

  ert_TmplArr<ebs_IntArr> actionsE;
};

class epi_StatusCnv : public epi_Module {
 public:
  epi_StatusCnv() { processApprovedOnlyE = false; }
  epi_StatusCnv(const epi_StatusCnv& cnvA) : ert_RefCounter(), epi_Module(cnvA) { *this = cnvA; }

  using epi_Module::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  epi_StatusCnv& operator=(const epi_StatusCnv& cnvA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override {}
  // status := (status & AND) ^ XOR.
  void inProcess() const override;

  ebs_BitField statusAndE = 0xFFFFFFFFu;
  ebs_BitField statusXorE = 0u;
};

class epi_HstEquCnv : public epi_Module {
 public:
  epi_HstEquCnv() { processApprovedOnlyE = false; }
  epi_HstEquCnv(const epi_HstEquCnv& cnvA) : ert_RefCounter(), epi_Module(cnvA) { *this = cnvA; }

  using epi_Module::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  epi_HstEquCnv& operator=(const epi_HstEquCnv& cnvA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override {}
  // The out image equalised with the histogram of the section; skipped
  // (the image info still copied) when the action is not epi_ENFORCE and
  // the in image info says the image was equalised already.
  void inProcess() const override;

  epi_ActionType actionTypeE = epi_ENFORCE;
  epi_ImageSectionType imageSectionTypeE = epi_BOUNDING_BOX;
  epi_DCRID inImageIdE = epi_MAIN_BYTE_IMAGE;
  epi_DCRID inImageInfoIdE = epi_MAIN_IMAGE_INFO;
  epi_DCRID outImageIdE = epi_MAIN_BYTE_IMAGE;
  epi_DCRID outImageInfoIdE = epi_MAIN_IMAGE_INFO;
  eim_HistEqualization histEqualizationE;
};

class epi_BckSupCnv : public epi_Module {
 public:
  epi_BckSupCnv() { processApprovedOnlyE = false; }
  epi_BckSupCnv(const epi_BckSupCnv& cnvA) : ert_RefCounter(), epi_Module(cnvA) { *this = cnvA; }

  using epi_Module::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  epi_BckSupCnv& operator=(const epi_BckSupCnv& cnvA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override {}
  // The out image with everything outside the section's polygon toned
  // down; the sub bounding box (relative coordinates) narrows the whole
  // image and the bounding box sections. An image info id of epi_UNUSED
  // stands for a default image info.
  void inProcess() const override;

  epi_ActionType actionTypeE = epi_ENFORCE;
  epi_ImageSectionType imageSectionTypeE = epi_BOUNDING_POLYGON;
  ets_FloatRect subBoundingBoxE = ets_FloatRect(0, 0, 1, 1);
  eim_ToneDownBckSpp suppressorE;
  epi_DCRID inImageIdE = epi_MAIN_BYTE_IMAGE;
  epi_DCRID inImageInfoIdE = epi_MAIN_IMAGE_INFO;
  epi_DCRID outImageIdE = epi_MAIN_BYTE_IMAGE;
  epi_DCRID outImageInfoIdE = epi_MAIN_IMAGE_INFO;
};

#endif  // VISION_EPI_EPI_CONVERTERS_H_
