#ifndef VISION_VTK_VTK_MODULE_H_
#define VISION_VTK_VTK_MODULE_H_

// The processing modules of the public interface. vtk_GeneralModule reads
// one epi_Module from a model held in memory (a text or binary object
// record, detected from the content) and runs it on vtk_DCR carriers;
// execute and canExecute pass named commands and their arguments through to
// the module unchanged. File references inside a model buffer resolve only
// along VXT_PATH (see ebs_resolveRecordFile).

#include "vision/ert/ert_types.h"
#include "vision/vtk/vtk_dcr.h"

class ebs_ObjectRef;
class epi_Module;

class vtk_Module {
 public:
  vtk_Module() = default;
  vtk_Module(const vtk_Module&) = default;
  virtual ~vtk_Module() = default;

  // The loaded module; vtk_Error "module is not loaded" without one.
  virtual epi_Module& module() = 0;
  virtual const epi_Module& module() const = 0;
  virtual void in(const vtk_DCR& dcrA) const = 0;
  virtual vtk_DCR out() const = 0;
  virtual vtk_Module& operator=(const vtk_Module& moduleA) = 0;

  // The module's command nameA with its argument; returns its result.
  void* execute(const char* nameA, const void* argPtrA);
  bool canExecute(const char* nameA) const;
};

class vtk_GeneralModule : public vtk_Module {
 public:
  vtk_GeneralModule();
  // A deep copy of moduleA's module.
  vtk_GeneralModule(const vtk_GeneralModule& moduleA);
  ~vtk_GeneralModule() override;

  // Reads the model; a failed read leaves whatever was read in the
  // reference, but no module.
  void read(void* bufferPtrA, uint32 bufferSizeA);

  epi_Module& module() override;
  const epi_Module& module() const override;
  void in(const vtk_DCR& dcrA) const override;
  vtk_DCR out() const override;
  vtk_Module& operator=(const vtk_Module& moduleA) override;
  vtk_GeneralModule& operator=(const vtk_GeneralModule& moduleA);

 private:
  ebs_ObjectRef* refPtrE;
  epi_Module* modulePtrE = nullptr;
};

#endif  // VISION_VTK_VTK_MODULE_H_
