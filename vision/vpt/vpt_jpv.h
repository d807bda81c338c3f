#ifndef VISION_VPT_VPT_JPV_H_
#define VISION_VPT_VPT_JPV_H_

// The block codec under the names of the face-crop library: the same
// parameters, records and streams as vpi_JpvParam and vpi_Jpv, with this
// library's class records and its class names in the messages.

#include "vision/vpi/vpi_jpv.h"

class vpt_JpvParam : public vpi_JpvParamBase {
 public:
  vpt_JpvParam() = default;
  vpt_JpvParam(const vpt_JpvParam& paramA) : ert_RefCounter(), vpi_JpvParamBase() {
    copyFields(paramA);
  }
  using vpi_JpvParamBase::operator=;
  vpt_JpvParam& operator=(const vpt_JpvParam& paramA) {
    copyFields(paramA);
    return *this;
  }
  const ebs_ClassId& classId() const override;
};

class vpt_Jpv : public vpi_JpvBase<vpt_JpvParam> {
 public:
  vpt_Jpv() = default;
  explicit vpt_Jpv(const vpt_JpvParam& paramA) : vpi_JpvBase(paramA) {}
  vpt_Jpv(const vpt_Jpv& jpvA) : ert_RefCounter(), vpi_JpvBase(jpvA) {}
  using vpi_JpvBase::operator=;
  vpt_Jpv& operator=(const vpt_Jpv& jpvA) {
    copyParam(jpvA);
    return *this;
  }
  const ebs_ClassId& classId() const override;
};

#endif  // VISION_VPT_VPT_JPV_H_
