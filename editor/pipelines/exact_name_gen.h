// Funcs whose names reach the runtime's messages exactly as given. Halide
// makes a Func name unique by appending "$<n>" whenever the name looks like
// one of its own generated names (a letter followed by digits, such as "f1"),
// so an output declared as "f1" would be reported as "Output buffer f1$0".
// A stage or output built from a Function of the given name keeps it.
#ifndef EDITOR_PIPELINES_EXACT_NAME_GEN_H_
#define EDITOR_PIPELINES_EXACT_NAME_GEN_H_

#include <string>

#include "Halide.h"

namespace editor {
namespace pipelines {

inline Halide::Func ExactlyNamedFunc(const std::string& name) {
  return Halide::Func(Halide::Internal::Function(name));
}

}  // namespace pipelines
}  // namespace editor

#endif  // EDITOR_PIPELINES_EXACT_NAME_GEN_H_
