#ifndef VISION_EBS_EBS_CODE_VERSION_H_
#define VISION_EBS_EBS_CODE_VERSION_H_

// A four-part code version with a text tag, stored with its own version
// header (1.00).

#include "vision/ebs/ebs_object.h"

class ebs_CodeVersion : public ebs_Object {
 public:
  ebs_CodeVersion() = default;
  ebs_CodeVersion(const ebs_CodeVersion& versionA) : ert_RefCounter(), ebs_Object(versionA) {
    *this = versionA;
  }
  ebs_CodeVersion& operator=(const ebs_CodeVersion& versionA);

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Empties the tag; the numbers stay.
  void free() override { tagE = ""; }

  int32 majorE = 0;
  int32 minorE = 0;
  int32 updateE = 0;
  int32 buildE = 0;
  ebs_String tagE;
};

#endif  // VISION_EBS_EBS_CODE_VERSION_H_
