#ifndef VISION_VTK_VTK_ERROR_H_
#define VISION_VTK_VTK_ERROR_H_

// The error of the public module interface. Every public operation turns the
// library's ert_Error into a vtk_Error whose message begins with the public
// operation's signature; callers catch both types, since they share no base.
// The text is "vtk_Error", a blank and the formatted message; like ert_Error
// it is stored as this thread's error context while the error lives.

#include <string>

#include "vision/ert/ert_error.h"

class vtk_Error {
 public:
  explicit vtk_Error(const char* formatA, ...) ERT_PRINTF(2, 3);
  vtk_Error(const vtk_Error& errorA);
  virtual ~vtk_Error();

  virtual vtk_Error& operator=(const vtk_Error& errorA);
  virtual const char* className() const;

  const char* text() const { return textE.c_str(); }

 private:
  std::string textE;
};

// Throws vtk_Error with formatA (two "%s": the signature and the inner
// message) for the ert_Error errorA.
[[noreturn]] void vtk_rethrow(const char* formatA, const char* signatureA, const ert_Error& errorA);

#endif  // VISION_VTK_VTK_ERROR_H_
