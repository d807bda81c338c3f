#include "vision/vtk/vtk_error.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

vtk_Error::vtk_Error(const char* formatA, ...) {
  // The buffer starts at 1024 bytes and doubles until the whole text fits.
  std::vector<char> buffer(1024);
  for (;;) {
    va_list args;
    va_start(args, formatA);
    const int n = vsnprintf(buffer.data(), buffer.size(), formatA, args);
    va_end(args);
    if (n < 0) {
      buffer[0] = '\0';
      break;
    }
    if (static_cast<size_t>(n) < buffer.size()) break;
    buffer.resize(buffer.size() * 2);
  }
  textE = std::string(className()) + " " + buffer.data();
  ert_setErrorContext(textE.c_str());
}

vtk_Error::vtk_Error(const vtk_Error& errorA) : textE(errorA.textE) {}

vtk_Error::~vtk_Error() { ert_setErrorContext(""); }

vtk_Error& vtk_Error::operator=(const vtk_Error& errorA) {
  textE = errorA.textE;
  return *this;
}

const char* vtk_Error::className() const { return "vtk_Error"; }

void vtk_rethrow(const char* formatA, const char* signatureA, const ert_Error& errorA) {
  // The inner text is copied before the inner error ends.
  const std::string inner(errorA.text);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  throw vtk_Error(formatA, signatureA, inner.c_str());
#pragma GCC diagnostic pop
}
