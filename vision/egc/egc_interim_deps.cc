// Interim body of the transform factory, until its own file replaces it.
#include "vision/egc/egc_trafo_factory.h"

ebs_ObjectPtr egc_createTrafo(const ebs_ClassId&, const egc_GaborParam&, int32) {
  throw ert_NotImplementedError("ebs_ObjectPtr egc_createTrafo(): function is not available");
}
