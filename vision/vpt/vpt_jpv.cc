#include "vision/vpt/vpt_jpv.h"

#include "vision/vpt/vpt_library.h"

const ebs_ClassId& vpt_JpvParam::classId() const { return vpt_classIdArr[3]; }
const ebs_ClassId& vpt_Jpv::classId() const { return vpt_classIdArr[4]; }
