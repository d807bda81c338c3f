#ifndef VISION_EPI_EPI_MODULE_LIST_H_
#define VISION_EPI_EPI_MODULE_LIST_H_

// Holding and combining modules without knowing their classes.
// epi_ModulePtr is the counted pointer to a module. epi_ModuleList is a
// module running an ordered list of members, as a chain or as competing
// alternatives whose best result wins, and offering named shared objects to
// its members. epi_GeneralModule wraps one inner module of any class; the
// list runs throw-away copies of its members through it.
//
// The selecting modes reuse one trial carrier across members, so entries a
// member adds and the next one does not overwrite stay in it and may reach
// the winner's result.

#include "vision/ebs/ebs_object.h"
#include "vision/epi/epi_module.h"
#include "vision/epi/epi_shared_item.h"
#include "vision/ert/ert_tmpl_list.h"

class epi_ModulePtr : public ert_TmplPtr<epi_Module> {
 public:
  epi_ModulePtr() = default;
  epi_ModulePtr(epi_Module* moduleA) : ert_TmplPtr<epi_Module>(moduleA) {}
  epi_ModulePtr(const epi_ModulePtr& ptrA) = default;
  epi_ModulePtr& operator=(const epi_ModulePtr& ptrA) = default;
  using ert_TmplPtr<epi_Module>::operator=;
  // Null for a null pointer; otherwise the object must be a module.
  epi_ModulePtr& operator=(const ebs_ObjectPtr& objectPtrA);

  // Holds a new module of classIdA, which must derive from epi_Module.
  epi_ModulePtr& create(const ebs_ClassId& classIdA);
  // Reads an object record of any class (inline or a file reference) and
  // holds it; it must be a module.
  esm_InStream& load(esm_InStream& inA);
  // Text: the module's record or nothing; binary: a presence flag first.
  esm_OutStream& write(esm_OutStream& outA) const;
  // Text: loads the next record when it names a module class, else stays
  // null; binary: the presence flag, then the record.
  esm_InStream& read(esm_InStream& inA);
};

class epi_ModuleList : public epi_Module {
 public:
  epi_ModuleList() = default;
  epi_ModuleList(const epi_ModuleList& listA) : ert_RefCounter(), epi_Module(listA) {
    *this = static_cast<const ebs_Object&>(listA);
  }

  // A module list (deep copies of its members) or a list of objects (its
  // modules, deep copies, in order).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  using epi_Module::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void collectivate() override;
  void free() override;
  void releaseWork() override;
  void inProcess() const override;
  void outProcess() const override;
  bool approved() const override;
  epi_DataFlowType dataFlowType() const override { return dataFlowTypeE; }
  using epi_Module::graphics;
  void graphics(const egr_GraphicsPtr& graphicsA) override;
  void reset() override;
  ebs_ObjectPtr execute(const ebs_String& commandA, const ebs_ObjectList& objectListA) override;
  const void* execute(const ebs_String& commandA, const void* argPtrA) override;
  bool canExecute(const ebs_String& commandA) const override;
  // The shared item of that name, else the parent's answer.
  ebs_ObjectPtr sharedObject(const ebs_String& nameA) const override;

  // A new member of classIdA at indexA (0 .. size); returns it.
  epi_Module& insert(int32 indexA, const ebs_ClassId& classIdA);
  // A new member of moduleA's class assigned from moduleA.
  epi_Module& insert(int32 indexA, const epi_Module& moduleA);
  epi_Module& module(int32 indexA);
  const epi_Module& module(int32 indexA) const;
  int32 size() const { return modulesE.size(); }

  epi_ModuleListMode modeE = epi_SEQUENTIAL_PROCESSING;
  epi_SharedItemManager sharedItemsE;

 private:
  // The data flow type from the first and last members, and every parent.
  void update();
  // The member that alone can execute commandA, or null when none can.
  epi_Module* executor(const ebs_String& commandA, const char* signatureA) const;
  void selectBest(bool firstApprovalA) const;
  void selectBestMemoryEfficient() const;

  mutable ert_TmplList<epi_ModulePtr> modulesE;
  epi_DataFlowType dataFlowTypeE = epi_DATA_PROCESS;
};

class epi_GeneralModule : public epi_Module {
 public:
  epi_GeneralModule() { processApprovedOnlyE = false; }
  epi_GeneralModule(const epi_GeneralModule& moduleA) : ert_RefCounter(), epi_Module(moduleA) {
    processApprovedOnlyE = false;
    *this = static_cast<const ebs_Object&>(moduleA);
  }

  // Another general module: a deep copy of its inner module (or none); any
  // other module: a deep copy of it as the inner module. The module base
  // part of this module stays.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  epi_Module& operator=(const epi_Module& moduleA) override;
  const ebs_ClassId& classId() const override;
  // Exactly the inner module's record; nothing without one.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void collectivate() override;
  void free() override { moduleE.release(); }
  void releaseWork() override;
  void inProcess() const override;
  void outProcess() const override;
  using epi_Module::execute;
  ebs_ObjectPtr execute(const ebs_String& commandA, const ebs_ObjectList& objectListA) override;
  const void* execute(const ebs_String& commandA, const void* argPtrA) override;
  bool canExecute(const ebs_String& commandA) const override;

  epi_ModulePtr moduleE;
};

#endif  // VISION_EPI_EPI_MODULE_LIST_H_
