#ifndef VISION_EPI_EPI_MODULE_H_
#define VISION_EPI_EPI_MODULE_H_

// epi_Module, the base of every processing step of the vision pipeline. A
// module owns one carrier: in() takes the caller's carrier into it (sharing
// its object set) and runs inProcess(); out() runs outProcess() and returns
// a carrier sharing the same set, clearing the approved bit of its own.
// Modules that process approved carriers only (the default) skip the
// others. The const of in, out and the processing steps is the interface's:
// they change the module's carrier and working state.

#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object.h"
#include "vision/egr/egr_graphics.h"
#include "vision/epi/epi_common_dcr.h"
#include "vision/epi/epi_enumerations.h"

class epi_Module : public ebs_Object {
 public:
  epi_Module() = default;
  epi_Module(const epi_Module& moduleA) : ert_RefCounter(), ebs_Object(moduleA) { *this = moduleA; }
  ~epi_Module() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // The carrier out() hands back; the module's own carrier unless a module
  // keeps its results apart.
  virtual epi_CommonDCR& dcr() const { return dcrE; }
  virtual void inProcess() const {}
  virtual void outProcess() const {}
  // Module id, graphics, shared object and the flag; neither the carrier
  // nor the parent.
  virtual epi_Module& operator=(const epi_Module& moduleA);
  virtual bool approved() const { return dcr().approved(); }
  virtual epi_DataFlowType dataFlowType() const { return epi_DATA_PROCESS; }
  virtual egr_GraphicsPtr& graphics() { return graphicsE; }
  virtual ebs_ObjectPtr getParameter(const ebs_String& idStringA) const;
  virtual void graphics(const egr_GraphicsPtr& graphicsA) { graphicsE = graphicsA; }
  virtual void setParameter(const ebs_String& idStringA, const ebs_Object& objectA);
  virtual const epi_Module& in(const epi_CommonDCR& commonDCRA) const;
  virtual epi_CommonDCR out() const;
  // Clears the state a module keeps across pictures.
  virtual void reset() {}
  virtual ebs_ObjectPtr execute(const ebs_String& commandA, const ebs_ObjectList& argListA);
  // The one command entry of every module.
  virtual const void* execute(const ebs_String& commandA, const void* argPtrA);
  virtual bool canExecute(const ebs_String& commandA) const;
  // The parent's object of that name; null without a parent.
  virtual ebs_ObjectPtr sharedObject(const ebs_String& nameA) const;

  // out(), shared into commonDCRA, which is returned.
  epi_CommonDCR& out(epi_CommonDCR& commonDCRA) const;

  uint32 moduleIdE = 0;
  bool processApprovedOnlyE = true;
  // The module's own carrier, which in() shares into.
  mutable epi_CommonDCR dcrE;
  egr_GraphicsPtr graphicsE;
  ebs_ObjectPtr sharedObjectE;
  // The module list holding this module; not owned.
  epi_Module* parentE = nullptr;
};

// in() of moduleA on commonDCRA.
const epi_Module& operator>>(const epi_CommonDCR& commonDCRA, const epi_Module& moduleA);

#endif  // VISION_EPI_EPI_MODULE_H_
