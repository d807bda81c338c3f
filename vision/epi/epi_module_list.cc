#include "vision/epi/epi_module_list.h"

#include <cstring>
#include <string>

#include "vision/ebs/ebs_collections.h"
#include "vision/epi/epi_library.h"

namespace {

constexpr int32 generalModuleIndex = 9;
constexpr int32 moduleIndex = 15;
constexpr int32 moduleListIndex = 16;
constexpr int32 listVersion = 201;
constexpr float lowestFloat = -3.4028235e38f;

const ebs_ClassId& cid(int32 indexA) { return epi_classIdArr[indexA]; }

bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

// A new module of moduleA's class holding a copy of it.
epi_ModulePtr deepCopy(const epi_Module& moduleA) {
  epi_ModulePtr copy;
  copy.create(moduleA.classId());
  *copy = static_cast<const ebs_Object&>(moduleA);
  return copy;
}

// Lists and general modules read their members inside their own read; a
// record nesting them without end would exhaust the stack, so the depth is
// bounded.
constexpr int32 maxNesting = 64;

class NestingGuard {
 public:
  explicit NestingGuard(const char* signatureA) {
    if (++depth() > maxNesting) {
      --depth();
      throw ert_Error("%s: modules nest deeper than %i levels", signatureA, maxNesting);
    }
  }
  ~NestingGuard() { --depth(); }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

 private:
  static int32& depth() {
    thread_local int32 value = 0;
    return value;
  }
};

const ebs_ClassId& objectFListCid() { return ebs_classId("ebs_ObjectFList"); }
const ebs_ClassId& objectListCid() { return ebs_classId("ebs_ObjectList"); }

}  // namespace

// ---------------------------------------------------------------- epi_ModulePtr

epi_ModulePtr& epi_ModulePtr::operator=(const ebs_ObjectPtr& objectPtrA) {
  if (!objectPtrA) {
    release();
    return *this;
  }
  if (!objectPtrA->isKindOf(cid(moduleIndex))) {
    throw ert_Error(
        "epi_ModulePtr& epi_ModulePtr::operator=( const ebs_ObjectPtr& objectPtrA ): referenced "
        "class '%s' is not an 'epi_Module'",
        objectPtrA->classId().name);
  }
  *this = dynamic_cast<epi_Module*>(objectPtrA.get());
  return *this;
}

epi_ModulePtr& epi_ModulePtr::create(const ebs_ClassId& classIdA) {
  if (!classIdA.isKindOf(cid(moduleIndex))) {
    throw ert_Error(
        "epi_ModulePtr& epi_ModulePtr::create( const ebs_ClassId& classIdA ): '%s' is not derived "
        "from epi_Module",
        classIdA.name);
  }
  ebs_ObjectPtr object;
  object.create(classIdA);
  return *this = object;
}

esm_InStream& epi_ModulePtr::load(esm_InStream& inA) {
  ebs_ObjectPtr object;
  object.load(inA);
  *this = object;
  return inA;
}

esm_OutStream& epi_ModulePtr::write(esm_OutStream& outA) const {
  if (!isAscii(outA)) {
    outA.write(object != nullptr);
    if (object != nullptr) object->write(outA);
    return outA;
  }
  if (object != nullptr) object->write(outA);
  return outA;
}

esm_InStream& epi_ModulePtr::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<epi_ModulePtr>(*this, [&]() -> esm_InStream& {
    release();
    if (!isAscii(inA)) {
      bool present = false;
      inA.read(present);
      if (present) load(inA);
      return inA;
    }
    ebs_ClassId next;
    next.tryRead(inA);
    if (next.number != 0 && next.isKindOf(cid(moduleIndex))) load(inA);
    return inA;
  });
}

// ---------------------------------------------------------------- epi_ModuleList

const ebs_ClassId& epi_ModuleList::classId() const { return cid(moduleListIndex); }

ebs_Object& epi_ModuleList::operator=(const ebs_Object& objectA) {
  if (&objectA == this) return *this;
  if (objectA.isKindOf(cid(moduleListIndex))) {
    const epi_ModuleList& list = dynamic_cast<const epi_ModuleList&>(objectA);
    free();
    modeE = list.modeE;
    for (int32 i = 0; i < list.size(); ++i) insert(size(), list.module(i));
    epi_Module::operator=(static_cast<const epi_Module&>(list));
    sharedItemsE = list.sharedItemsE;
    update();
    return *this;
  }
  // A plain object list converts as the file-backed one does.
  if (objectA.isKindOf(objectFListCid()) || objectA.isKindOf(objectListCid())) {
    ebs_ObjectFList list(objectA);
    free();
    processApprovedOnlyE = false;
    modeE = epi_SEQUENTIAL_PROCESSING;
    for (int32 i = 0; i < list.size(); ++i) {
      const ebs_Object* element = list[i].ptrE.get();
      if (element != nullptr && element->isKindOf(cid(moduleIndex))) {
        insert(size(), dynamic_cast<const epi_Module&>(*element));
      }
    }
    update();
    return *this;
  }
  throw ert_Error(
      "ebs_Object& epi_ModuleList::operator=( const ebs_Object& objectA ): cannot convert class "
      "'%s&' into '%s&'",
      objectA.classId().name, "epi_ModuleList");
}

void epi_ModuleList::update() {
  dataFlowTypeE = epi_DATA_PROCESS;
  const int32 n = size();
  if (n > 0) {
    if (modulesE[0]->dataFlowType() == epi_DATA_SOURCE) {
      dataFlowTypeE = epi_DATA_SOURCE;
    } else if (modulesE[n - 1]->dataFlowType() == epi_DATA_SINK) {
      dataFlowTypeE = epi_DATA_SINK;
    }
  }
  for (int32 i = 0; i < n; ++i) modulesE[i]->parentE = this;
}

epi_Module& epi_ModuleList::insert(int32 indexA, const ebs_ClassId& classIdA) {
  if (!classIdA.isKindOf(cid(moduleIndex))) {
    throw ert_Error(
        "epi_Module& epi_ModuleList::insert( int32 indexA, const ebs_ClassId& classIdA ): cannot "
        "put class '%s' in module list since it is not derived from epi_Module",
        classIdA.name);
  }
  if (indexA < 0 || indexA > size()) {
    throw ert_RangeError(
        "epi_Module& epi_ModuleList::insert( int32 indexA, const ebs_ClassId& classIdA ): indexA "
        "= %i is out of range [ 0, %i ] ",
        indexA, size());
  }
  epi_ModulePtr member;
  member.create(classIdA);
  modulesE.insert(indexA, member);
  update();
  return *member;
}

epi_Module& epi_ModuleList::insert(int32 indexA, const epi_Module& moduleA) {
  epi_Module& member = insert(indexA, moduleA.classId());
  member = static_cast<const ebs_Object&>(moduleA);
  update();
  return member;
}

epi_Module& epi_ModuleList::module(int32 indexA) {
  if (indexA < 0 || indexA >= size()) {
    throw ert_RangeError(
        "epi_Module& epi_ModuleList::module( int32 indexA ): indexA = %i is out of range [ 0, %i "
        "] ",
        indexA, size() - 1);
  }
  return *modulesE[indexA];
}

const epi_Module& epi_ModuleList::module(int32 indexA) const {
  if (indexA < 0 || indexA >= size()) {
    throw ert_RangeError(
        "const epi_Module& epi_ModuleList::module( int32 indexA ) const: indexA = %i is out of "
        "range [ 0, %i ] ",
        indexA, size() - 1);
  }
  return *modulesE[indexA];
}

void epi_ModuleList::collectivate() {
  for (int32 i = 0; i < size(); ++i) modulesE[i]->collectivate();
  sharedItemsE.collectivate();
}

void epi_ModuleList::free() {
  modulesE.clear();
  update();
}

void epi_ModuleList::releaseWork() {
  for (int32 i = 0; i < size(); ++i) modulesE[i]->releaseWork();
}

void epi_ModuleList::graphics(const egr_GraphicsPtr& graphicsA) {
  epi_Module::graphics(graphicsA);
  for (int32 i = 0; i < size(); ++i) modulesE[i]->graphics(graphicsA);
}

void epi_ModuleList::reset() {
  for (int32 i = 0; i < size(); ++i) modulesE[i]->reset();
}

bool epi_ModuleList::approved() const {
  if (size() == 0) return dcr().approved();
  return modulesE[size() - 1]->approved();
}

epi_Module* epi_ModuleList::executor(const ebs_String& commandA, const char* signatureA) const {
  epi_Module* found = nullptr;
  for (int32 i = 0; i < size(); ++i) {
    if (!modulesE[i]->canExecute(commandA)) continue;
    if (found != nullptr) {
      throw ert_Error(
          "%s:\nAmbiguous command '%s' in ModuleList\nMore than one submodule executes command",
          signatureA, commandA.cStr());
    }
    found = modulesE[i].get();
  }
  return found;
}

ebs_ObjectPtr epi_ModuleList::execute(const ebs_String& commandA,
                                      const ebs_ObjectList& objectListA) {
  epi_Module* member = executor(commandA,
                                "ebs_ObjectPtr epi_ModuleList::execute( const ebs_String& "
                                "commandA, const ebs_ObjectList& objectListA )");
  if (member == nullptr) return epi_Module::execute(commandA, objectListA);
  return member->execute(commandA, objectListA);
}

const void* epi_ModuleList::execute(const ebs_String& commandA, const void* argPtrA) {
  epi_Module* member = executor(
      commandA,
      "const void* epi_ModuleList::execute( const ebs_String& commandA, const void* argPtrA )");
  if (member == nullptr) return epi_Module::execute(commandA, argPtrA);
  return member->execute(commandA, argPtrA);
}

bool epi_ModuleList::canExecute(const ebs_String& commandA) const {
  for (int32 i = 0; i < size(); ++i) {
    if (modulesE[i]->canExecute(commandA)) return true;
  }
  return false;
}

ebs_ObjectPtr epi_ModuleList::sharedObject(const ebs_String& nameA) const {
  const int32 index = sharedItemsE.find(nameA);
  if (index >= 0) {
    const epi_SharedItem& item = dynamic_cast<const epi_SharedItem&>(sharedItemsE.item(index));
    return item.sharedRefE.objectPtr;
  }
  return epi_Module::sharedObject(nameA);
}

void epi_ModuleList::selectBest(bool firstApprovalA) const {
  epi_CommonDCR trial;
  epi_CommonDCR best;
  float bestValue = lowestFloat;
  for (int32 i = 0; i < size(); ++i) {
    trial.copy(dcr());
    modulesE[i]->in(trial);
    modulesE[i]->out(trial);
    if (firstApprovalA && trial.approved()) {
      dcr() = trial;
      return;
    }
    if (trial.confidence() >= bestValue) {
      best.copy(trial);
      bestValue = best.confidence();
    }
  }
  dcr() = best;
}

void epi_ModuleList::selectBestMemoryEfficient() const {
  epi_GeneralModule wrapper;
  epi_CommonDCR trial;
  float bestValue = lowestFloat;
  int32 bestIndex = 0;
  for (int32 i = 0; i < size(); ++i) {
    wrapper = static_cast<const ebs_Object&>(*modulesE[i]);
    wrapper.sharedObjectE = modulesE[i]->sharedObjectE;
    trial.copy(dcr());
    wrapper.in(trial);
    const float value = wrapper.out().confidence();
    if (value > bestValue) {
      bestValue = value;
      bestIndex = i;
    }
  }
  wrapper = static_cast<const ebs_Object&>(*modulesE[bestIndex]);
  wrapper.sharedObjectE = modulesE[bestIndex]->sharedObjectE;
  wrapper.in(dcr());
  wrapper.out(dcr());
}

void epi_ModuleList::inProcess() const {
  if (size() == 0) return;
  if (dataFlowTypeE == epi_DATA_SINK) {
    for (int32 i = 0; i + 1 < size(); ++i) {
      modulesE[i]->in(dcr());
      modulesE[i]->out(dcr());
    }
    modulesE[size() - 1]->in(dcr());
    return;
  }
  if (dataFlowTypeE != epi_DATA_PROCESS) {
    throw ert_Error(
        "void epi_ModuleList::inProcess() const: Data flow type is %s. Module cannot receive "
        "data.",
        epi_name(dataFlowTypeE));
  }
  switch (modeE) {
    case epi_SEQUENTIAL_PROCESSING:
      for (int32 i = 0; i < size(); ++i) {
        modulesE[i]->in(dcr());
        modulesE[i]->out(dcr());
      }
      return;
    case epi_SELECT_HIGHEST_CONFIDENCE:
      selectBest(false);
      return;
    case epi_SELECT_FIRST_APPROVAL:
      selectBest(true);
      return;
    case epi_SELECT_HIGHEST_CONFIDENCE_MEMORY_EFFICIENT:
      selectBestMemoryEfficient();
      return;
  }
  throw ert_Error("unhandled module list mode '%s'", epi_name(modeE));
}

void epi_ModuleList::outProcess() const {
  if (size() == 0 || dataFlowTypeE == epi_DATA_PROCESS) return;
  if (dataFlowTypeE != epi_DATA_SOURCE) {
    throw ert_Error(
        "void epi_ModuleList::outProcess() const: Data flow type is %s. Module cannot submit "
        "data.",
        epi_name(dataFlowTypeE));
  }
  modulesE[0]->out(dcr());
  for (int32 i = 1; i < size(); ++i) {
    modulesE[i]->in(dcr());
    modulesE[i]->out(dcr());
  }
}

esm_OutStream& epi_ModuleList::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, classId(), listVersion, false);
  if (!isAscii(outA)) {
    outA << modeE;
    outA.write(size());
    for (int32 i = 0; i < size(); ++i) modulesE[i]->write(outA);
    return sharedItemsE.write(outA);
  }
  outA.write("module list mode = ");
  outA << modeE;
  outA.put('\n');
  const std::string hashes(80, '#');
  const std::string blank = "#" + std::string(78, ' ') + "#";
  for (int32 i = 0; i < size(); ++i) {
    std::string title =
        ebs_format("#         ( %i )   Module %s", i, modulesE[i]->classId().name).cStr();
    if (title.size() < 79) title.append(79 - title.size(), ' ');
    title += "#";
    for (const std::string& line : {std::string(), hashes, blank, title, blank, hashes}) {
      outA.write(line.c_str());
      outA.put('\n');
    }
    modulesE[i]->write(outA);
    outA.put('\n');
  }
  outA.put('\n');
  outA.write("end_of_list");
  outA.put('\n');
  outA.write("shared item manager = ");
  sharedItemsE.write(outA);
  outA.put('\n');
  outA.write("#### END OF epi_ModuleList ####");
  outA.put('\n');
  return outA;
}

esm_InStream& epi_ModuleList::read(esm_InStream& inA) {
  return ebs_readKeepingCloneOnFailure(*this, [&]() -> esm_InStream& {
    const NestingGuard guard("esm_InStream& epi_ModuleList::read( esm_InStream& inA )");
    ebs_ClassId next;
    next.tryRead(inA);
    if (next.number != cid(moduleListIndex).number) {
      if (next.number != 0 && (next.isKindOf(objectFListCid()) || next.isKindOf(objectListCid()))) {
        ebs_ObjectFList list;
        list.read(inA);
        *this = static_cast<const ebs_Object&>(list);
        return inA;
      }
      throw ert_Error(
          "esm_InStream& epi_ModuleList::read( esm_InStream& inA ): cannot convert file of '%s' to "
          "'%s'",
          next.name != nullptr ? next.name : "", "epi_ModuleList");
    }
    const bool ascii = isAscii(inA);
    if (ascii) {
      const int64 start = inA.tellg();
      ebs_ClassId().read(inA);
      if (inA.test("via")) {
        ebs_ObjectPtr object;
        object.load(inA);
        if (!object) {
          throw ert_Error(
              "esm_InStream& epi_ModuleList::read( esm_InStream& inA ): cannot convert file of "
              "'%s' to '%s'",
              "NULL", "epi_ModuleList");
        }
        *this = *object;
        return inA;
      }
      inA.seekg(start, 0);
    }
    epi_Module::read(inA);
    const int32 version = ebs_version(inA, classId(), listVersion, false);
    if (ascii) inA.read("module list mode =");
    inA >> modeE;
    // A binary mode is 4 raw bytes; one without a name could not be written.
    epi_name(modeE);
    modulesE.clear();
    if (ascii) {
      while (!inA.test("end_of_list")) {
        inA.skipWhite();
        if (inA.eof()) {
          throw ert_Error(
              "epi_ModuleList::read( esm_InStream& inA ): unexpected end of file; 'end_of_list' "
              "expected");
        }
        epi_ModulePtr member;
        member.load(inA);
        modulesE.insert(size(), member);
      }
    } else {
      const int32 count =
          ebs_readCount(inA, 6, "esm_InStream& epi_ModuleList::read( esm_InStream& inA )");
      for (int32 i = 0; i < count; ++i) {
        ebs_ClassId memberCid;
        memberCid.tryRead(inA);
        epi_ModulePtr member;
        member.create(memberCid);
        modulesE.insert(size(), member);
        update();
        member->read(inA);
      }
    }
    if (version >= 201) {
      if (ascii) inA.read("shared item manager =");
      sharedItemsE.read(inA);
    }
    update();
    return inA;
  });
}

// ---------------------------------------------------------------- epi_GeneralModule

const ebs_ClassId& epi_GeneralModule::classId() const { return cid(generalModuleIndex); }

ebs_Object& epi_GeneralModule::operator=(const ebs_Object& objectA) {
  if (&objectA == this) return *this;
  if (objectA.isKindOf(cid(generalModuleIndex))) {
    const epi_GeneralModule& other = dynamic_cast<const epi_GeneralModule&>(objectA);
    if (other.moduleE) {
      moduleE = deepCopy(*other.moduleE);
    } else {
      moduleE.release();
    }
    return *this;
  }
  if (objectA.isKindOf(cid(moduleIndex))) {
    moduleE = deepCopy(dynamic_cast<const epi_Module&>(objectA));
    return *this;
  }
  throw ert_Error(
      "ebs_Object& epi_GeneralModule::operator=( const ebs_Object& objectA ) : cannot convert "
      "class '%s&' into '%s&'",
      objectA.classId().name, classId().name);
}

epi_Module& epi_GeneralModule::operator=(const epi_Module& moduleA) {
  *this = static_cast<const ebs_Object&>(moduleA);
  return *this;
}

esm_OutStream& epi_GeneralModule::write(esm_OutStream& outA) const {
  if (moduleE) moduleE->write(outA);
  return outA;
}

esm_InStream& epi_GeneralModule::read(esm_InStream& inA) {
  return ebs_readKeepingCloneOnFailure(*this, [&]() -> esm_InStream& {
    const NestingGuard guard("esm_InStream& epi_GeneralModule::read( esm_InStream& inA )");
    return moduleE.load(inA);
  });
}

void epi_GeneralModule::collectivate() {
  if (moduleE) moduleE->collectivate();
}

void epi_GeneralModule::releaseWork() {
  if (moduleE) moduleE->releaseWork();
}

void epi_GeneralModule::inProcess() const {
  if (!moduleE) return;
  moduleE->graphics(graphicsE);
  moduleE->in(dcr());
}

void epi_GeneralModule::outProcess() const {
  if (!moduleE) return;
  moduleE->graphics(graphicsE);
  dcr() = moduleE->out();
}

ebs_ObjectPtr epi_GeneralModule::execute(const ebs_String& commandA,
                                         const ebs_ObjectList& objectListA) {
  if (!moduleE) return epi_Module::execute(commandA, objectListA);
  return moduleE->execute(commandA, objectListA);
}

const void* epi_GeneralModule::execute(const ebs_String& commandA, const void* argPtrA) {
  if (!moduleE) return epi_Module::execute(commandA, argPtrA);
  return moduleE->execute(commandA, argPtrA);
}

bool epi_GeneralModule::canExecute(const ebs_String& commandA) const {
  return moduleE && moduleE->canExecute(commandA);
}
