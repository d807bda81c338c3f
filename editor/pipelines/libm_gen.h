// Generator-side calls into the platform's single-precision math library.
// Halide's own exp, log and atan2 are polynomial approximations that differ
// from the math library in the last place; where a stage's bytes are fixed by
// the library's expf, logf or atan2f, the generator calls the library itself.
#ifndef EDITOR_PIPELINES_LIBM_GEN_H_
#define EDITOR_PIPELINES_LIBM_GEN_H_

#include "Halide.h"

namespace editor {
namespace pipelines {

inline Halide::Expr LibmCall(const char* name, std::vector<Halide::Expr> args) {
  return Halide::Internal::Call::make(Halide::Float(32), name, args,
                                      Halide::Internal::Call::PureExtern);
}

inline Halide::Expr LibmExp(Halide::Expr x) { return LibmCall("expf", {Halide::cast<float>(x)}); }
inline Halide::Expr LibmLog(Halide::Expr x) { return LibmCall("logf", {Halide::cast<float>(x)}); }
inline Halide::Expr LibmAtan2(Halide::Expr y, Halide::Expr x) {
  return LibmCall("atan2f", {Halide::cast<float>(y), Halide::cast<float>(x)});
}

}  // namespace pipelines
}  // namespace editor

#endif  // EDITOR_PIPELINES_LIBM_GEN_H_
