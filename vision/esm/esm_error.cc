/*
 * Generates the constructor, class name and assignment of the five stream exceptions from one
 * macro, leaving formatting and copying to the common error base.
 */
#include "vision/esm/esm_error.h"

// The stringized argument makes className() return the exact type name, for instance "esm_Error".
#define ESM_DEFINE_ERROR(Class)                           \
  Class::Class(const char* formatA, ...) {                \
    va_list args;                                         \
    va_start(args, formatA);                              \
    formatMessage(formatA, args);                         \
    va_end(args);                                         \
  }                                                       \
  const char* Class::className() const { return #Class; } \
  Class& Class::operator=(const Class& errorA) {          \
    ert_Error::operator=(errorA);                         \
    return *this;                                         \
  }

ESM_DEFINE_ERROR(esm_Error)
ESM_DEFINE_ERROR(esm_AccessError)
ESM_DEFINE_ERROR(esm_HandleError)
ESM_DEFINE_ERROR(esm_NotFoundError)
ESM_DEFINE_ERROR(esm_BoundsError)
