#ifndef VISION_ESM_ESM_ERROR_H_
#define VISION_ESM_ESM_ERROR_H_

// Exceptions of the stream layer. Most stream failures are plain ert_Error;
// these name the open failures, unreadable booleans, reference streams with
// nothing attached and write positions outside an output file.

#include "vision/ert/ert_error.h"

#define ESM_DECLARE_ERROR(Class, Base)                         \
  class Class : public Base {                                  \
   public:                                                     \
    Class() = default;                                         \
    Class(const Class& errorA) = default;                      \
    explicit Class(const char* formatA, ...) ERT_PRINTF(2, 3); \
    using ert_Error::operator=;                                \
    const char* className() const override;                    \
    virtual Class& operator=(const Class& errorA);             \
  }

ESM_DECLARE_ERROR(esm_Error, ert_Error);
ESM_DECLARE_ERROR(esm_AccessError, esm_Error);
ESM_DECLARE_ERROR(esm_HandleError, esm_Error);
ESM_DECLARE_ERROR(esm_NotFoundError, esm_Error);
ESM_DECLARE_ERROR(esm_BoundsError, esm_Error);

#undef ESM_DECLARE_ERROR

#endif  // VISION_ESM_ESM_ERROR_H_
