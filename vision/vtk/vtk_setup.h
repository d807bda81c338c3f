#ifndef VISION_VTK_VTK_SETUP_H_
#define VISION_VTK_VTK_SETUP_H_

// The vision set-up of the public interface: vtk_initLibraries initialises
// every library whose classes a model may hold, once, from one thread,
// before any model is read. A set-up that failed is not taken as done: every
// later call fails again with the first failure's message, since the
// libraries' own one-shot flags would let a repeated run pass without the
// libraries being complete.

#include <functional>
#include <string>

void vtk_initLibraries();

// One one-shot set-up: run() runs stepsA once. After a success later calls
// return at once; after a failure they throw vtk_Error with the first
// failure's message again, without running stepsA.
class vtk_SetUp {
 public:
  void run(const std::function<void()>& stepsA);
  bool done() const { return doneE; }

 private:
  bool doneE = false;
  bool failedE = false;
  std::string failureE;
};

#endif  // VISION_VTK_VTK_SETUP_H_
