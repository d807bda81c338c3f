#ifndef VISION_VDE_TESTING_VDE_SCRIPTED_MODULE_H_
#define VISION_VDE_TESTING_VDE_SCRIPTED_MODULE_H_

// A module for tests of module lists and pipelines: each run sets the
// carrier's confidence and approval to the scripted values, puts its tag
// under epi_IMAGE_ID and, when asked, an entry of its own, and appends its
// tag to the run log. It answers the command "scripted <tag>". Its class,
// esa_ScriptedModule, is registered by esa_init() under the otherwise unused
// "Sample" library, so lists can create and copy it by class number.

#include <vector>

#include "vision/epi/epi_module.h"

class esa_ScriptedModule : public epi_Module {
 public:
  esa_ScriptedModule() { processApprovedOnlyE = false; }
  esa_ScriptedModule(float confidenceA, bool approveA, int32 tagA)
      : confidenceE(confidenceA), approveE(approveA), tagE(tagA) {
    processApprovedOnlyE = false;
  }
  esa_ScriptedModule(const esa_ScriptedModule& moduleA) : ert_RefCounter(), epi_Module(moduleA) {
    *this = moduleA;
  }

  using epi_Module::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  epi_Module& operator=(const epi_Module& moduleA) override;
  esa_ScriptedModule& operator=(const esa_ScriptedModule& moduleA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void inProcess() const override;
  void outProcess() const override;
  epi_DataFlowType dataFlowType() const override { return flowE; }
  using epi_Module::execute;
  const void* execute(const ebs_String& commandA, const void* argPtrA) override;
  bool canExecute(const ebs_String& commandA) const override;

  float confidenceE = 0.5f;
  bool approveE = true;
  int32 tagE = 0;
  // When not 0, the run also puts an int object of this value under
  // epi_USER1.
  int32 extraE = 0;
  epi_DataFlowType flowE = epi_DATA_PROCESS;
  // Runs of this object itself.
  mutable int32 runsE = 0;

 private:
  void run() const;
};

// The tags of the modules in the order they ran.
std::vector<int32>& esa_runLog();

// Initialises vde and registers the test library, once.
void esa_init();

#endif  // VISION_VDE_TESTING_VDE_SCRIPTED_MODULE_H_
