#ifndef VISION_VISION_INIT_RECORDER_TEST_H_
#define VISION_VISION_INIT_RECORDER_TEST_H_

// Records the library initialisers a test wraps at link time
// (-Wl,--wrap=<mangled name>): each wrapped call is logged with its nesting
// depth and then forwarded to the real function.

#include <string>
#include <vector>

namespace vision_testing {

struct Call {
  int depth;
  std::string what;
};

inline std::vector<Call>& calls() {
  static std::vector<Call> recorded;
  return recorded;
}

inline int& depth() {
  static int current = 0;
  return current;
}

template <class F>
void recordCall(const std::string& whatA, F realA) {
  calls().push_back({depth(), whatA});
  ++depth();
  realA();
  --depth();
}

// The calls that the first call of initA made itself, in order.
inline std::vector<std::string> directCalls(void (*initA)()) {
  calls().clear();
  initA();
  std::vector<std::string> direct;
  for (const Call& call : calls()) {
    if (call.depth == 1) direct.push_back(call.what);
  }
  return direct;
}

// How often whatA was called, at any depth.
inline int count(const std::string& whatA) {
  int n = 0;
  for (const Call& call : calls()) n += call.what == whatA ? 1 : 0;
  return n;
}

using Calls = std::vector<std::string>;

}  // namespace vision_testing

// A recorder: forwards to the real function under the name the linker gives
// it.
#define VISION_WRAP_INIT(name, mangled) \
  extern "C" void __real_##mangled();   \
  extern "C" void __wrap_##mangled() { vision_testing::recordCall(#name, &__real_##mangled); }

#endif  // VISION_VISION_INIT_RECORDER_TEST_H_
