/*
 * Ties the flow interface to its entry in vtr_classIdArr.
 */
#include "vision/vtr/vtr_flow.h"

#include "vision/vtr/vtr_library.h"

const ebs_ClassId& vtr_Flow::classId() const { return vtr_classIdArr[1]; }
