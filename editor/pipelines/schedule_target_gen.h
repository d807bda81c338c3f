// Generator-side choice of a pipeline's schedule by the target it is
// generated for. The AArch64 build (the phone's processor) keeps the designed
// schedules: their loops, task counts and scratch blocks, which the loop and
// scratch recorder tests pin (testing/runtime_use.h, run in that build only).
// Every other target, the x86-64 host build among them, gets a schedule
// chosen for speed on that processor. Both keep what a caller can see: the
// results bit for bit (digest_test.cc checks both builds against the same
// digests), the regions the bounds queries answer, the calling thread where
// the phone's schedule works there, and no scratch where it takes none.
//
// A generator has one schedule block and branches inside it:
//
//   if (editor::pipelines::IsPhoneTarget(get_target())) {
//     ... the phone's schedule ...
//   } else {
//     ... the host's schedule ...
//   }
#ifndef EDITOR_PIPELINES_SCHEDULE_TARGET_GEN_H_
#define EDITOR_PIPELINES_SCHEDULE_TARGET_GEN_H_

#include "Halide.h"

namespace editor {
namespace pipelines {

// Whether |target| is the phone's processor (64-bit ARM).
inline bool IsPhoneTarget(const Halide::Target& target) {
  return target.arch == Halide::Target::ARM && target.bits == 64;
}

}  // namespace pipelines
}  // namespace editor

#endif  // EDITOR_PIPELINES_SCHEDULE_TARGET_GEN_H_
