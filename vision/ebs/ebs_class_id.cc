#include "vision/ebs/ebs_class_id.h"

#include <cstring>

#include "vision/ert/ert_error.h"

namespace {

ebs_BranchId branchIdArr[ebs_branchCount] = {
    {0, "Kernel", "e"},     {1, "DivoroDuvizuv", "v"}, {2, "Embedded", "b"},
    {3, "Avatar", "a"},     {4, "Communication", "c"}, {5, "DataMining", "d"},
    {6, "Pulse", "u"},      {7, "Player", "p"},        {8, "Application", "x"},
    {9, "Shout", "h"},      {10, "Shared", "s"},       {11, "Tracking", "t"},
    {12, "Animation", "n"}, {13, "CTI", "i"},          {14, "ObjectRec", "o"},
};

bool branchRegistryInitialized = false;

// The placeholder record of number 0 that reset() copies.
constexpr const char* noClassName = "ebs_NoClass";

const char* orEmpty(const char* textA) { return textA != nullptr ? textA : ""; }

// The branch whose tag is the first letter of nameA, or null.
const ebs_BranchId* findBranch(const char* nameA) {
  for (const ebs_BranchId& branch : branchIdArr) {
    if (nameA[0] != '\0' && branch.tag[0] == nameA[0]) return &branch;
  }
  return nullptr;
}

// The registered library of branchA whose tag equals the two letters at
// lettersA, or null. Never reads past the end of lettersA. A library whose
// classes are not registered is not found, so a name in it reports the
// missing library rather than a missing class.
const ebs_LibId* findLib(const ebs_BranchId& branchA, const char* lettersA) {
  if (lettersA[0] == '\0' || lettersA[1] == '\0') return nullptr;
  for (int32 i = 0; i < branchA.size; ++i) {
    const ebs_LibId& lib = branchA.libIdArr[i];
    if (lib.branchIdPtr == nullptr) continue;
    if (lib.tag[0] == lettersA[0] && lib.tag[1] == lettersA[1]) return &lib;
  }
  return nullptr;
}

// The first class of libA named nameA, placeholders included, or null.
const ebs_ClassId* findClass(const ebs_LibId& libA, const char* nameA) {
  for (int32 i = 0; i < libA.size; ++i) {
    if (strcmp(libA.classIdArr[i].name, nameA) == 0) return &libA.classIdArr[i];
  }
  return nullptr;
}

// True for an empty base name or any 11-character "<pfx>_NoClass".
bool isRootBaseName(const char* baseNameA) {
  return baseNameA[0] == '\0' || (strlen(baseNameA) == 11 && strcmp(baseNameA + 4, "NoClass") == 0);
}

}  // namespace

// ---------------------------------------------------------------- records

void ebs_ClassId::reset() { *this = ebs_ClassId(0, noClassName, nullptr); }

ebs_ClassId& ebs_ClassId::operator=(uint32 classIdA) { return *this = ebs_classId(classIdA); }

ebs_ClassId& ebs_ClassId::operator=(const char* classNameA) {
  return *this = ebs_classId(classNameA);
}

bool ebs_ClassId::isKindOf(uint32 classIdA) const {
  for (const ebs_ClassId* cid = this; cid != nullptr; cid = cid->basePtr) {
    if (cid->number == classIdA) return true;
  }
  return false;
}

ebs_Object* ebs_ClassId::create() const {
  if (libIdPtr == nullptr || libIdPtr->createFPtr == nullptr) {
    throw ert_Error("ebs_Object* ebs_ClassId::create() const: class '%s' is not registered",
                    orEmpty(name));
  }
  return libIdPtr->createFPtr(number);
}

ebs_ClassId& ebs_ClassId::init(const ebs_LibId* libIdPtrA) {
  if (libIdPtr != nullptr) {
    throw ert_Error(
        "ebs_ClassId& ebs_ClassId::init( const ebs_LibId* libIdPtrA ): attempt to initialize "
        "class '%s' twice",
        name);
  }
  libIdPtr = libIdPtrA;
  const char* base = orEmpty(baseName);
  if (ebs_findClassId(base, nullptr)) {
    basePtr = &ebs_classId(base);
  } else if (!isRootBaseName(base)) {
    throw ert_Error(
        "ebs_ClassId& ebs_ClassId::init( const ebs_LibId* libIdPtrA ): attempt to initialize "
        "class '%s': could not find base class '%s'",
        name, base);
  }
  return *this;
}

ebs_LibId& ebs_LibId::operator=(const ebs_LibId& libIdA) {
  number = libIdA.number;
  name = libIdA.name;
  tag = libIdA.tag;
  size = libIdA.size;
  classIdArr = libIdA.classIdArr;
  createFPtr = libIdA.createFPtr;
  branchIdPtr = libIdA.branchIdPtr;
  return *this;
}

ebs_LibId& ebs_LibId::init(int32 sizeA, ebs_ClassId* classIdArrA, ebs_CreateFPtr createFPtrA,
                           const ebs_BranchId* branchIdPtrA) {
  if (branchIdPtr != nullptr) {
    throw ert_Error(
        "ebs_LibId& ebs_LibId::init( int32 sizeA, const ebs_ClassId* classIdArrA, ebs_CreateFPtr "
        "createFPtrA, const ebs_BranchId* branchIdPtrA ): attempt to initialize library '%s' in "
        "branch '%s' twice",
        name, branchIdPtr->name);
  }
  size = sizeA;
  classIdArr = classIdArrA;
  createFPtr = createFPtrA;
  branchIdPtr = branchIdPtrA;
  for (int32 i = 0; i < size; ++i) {
    const ebs_ClassId& cid = classIdArr[i];
    if (ebs_classIndexOf(cid.number) != i) {
      throw ert_Error(
          "ebs_LibId& ebs_LibId::init( int32 sizeA, const ebs_ClassId* classIdArrA, "
          "ebs_CreateFPtr createFPtrA, const ebs_BranchId* branchIdPtrA ): \ninitializing "
          "library '%s' in branch '%s':\nmasked class id number '%i' of class '%s' and class "
          "registration position '%i' does not match",
          name, branchIdPtr->name, ebs_classIndexOf(cid.number), orEmpty(cid.name), i);
    }
  }
  for (int32 i = 0; i < size; ++i) classIdArr[i].init(this);
  return *this;
}

const ebs_ClassId& ebs_LibId::libId(const char* nameA) const {
  const ebs_ClassId* cid = findClass(*this, nameA);
  if (cid == nullptr) {
    throw ert_Error(
        "const ebs_ClassId& ebs_LibId::libId( const char* nameA ) const: could not find class "
        "'%s' in library '%s'",
        nameA, name);
  }
  return *cid;
}

ebs_BranchId& ebs_BranchId::operator=(const ebs_BranchId& branchIdA) {
  number = branchIdA.number;
  name = branchIdA.name;
  tag = branchIdA.tag;
  size = branchIdA.size;
  libIdArr = branchIdA.libIdArr;
  return *this;
}

ebs_BranchId& ebs_BranchId::init(int32 sizeA, ebs_LibId* libIdArrA) {
  if (libIdArr != nullptr) {
    throw ert_Error(
        "ebs_BranchId& ebs_BranchId::init( int32 sizeA, const ebs_LibId* libIdArrA ): attempt to "
        "register branch '%s' twice",
        name);
  }
  size = sizeA;
  libIdArr = libIdArrA;
  for (int32 i = 0; i < size; ++i) {
    const ebs_LibId& lib = libIdArr[i];
    if (static_cast<int32>(lib.number & 0x3ff) != i) {
      throw ert_Error(
          "ebs_BranchId& ebs_BranchId::init( int32 sizeA, const ebs_LibId* libIdArrA ): "
          "initializing branch '%s':\nmasked library id number '%i' of library '%s' and library "
          "registration position '%i' does not match",
          name, static_cast<int32>(lib.number & 0x3ff), orEmpty(lib.name), i);
    }
  }
  return *this;
}

const ebs_LibId& ebs_BranchId::libId(const char* tagA) const {
  const ebs_LibId* lib = findLib(*this, tagA);
  if (lib == nullptr) {
    throw ert_Error(
        "const ebs_LibId& ebs_BranchId::libId( const char* tagA ) const: could not find libary "
        "with tag '%s' in branch '%s'",
        tagA, name);
  }
  return *lib;
}

const ebs_ClassId& ebs_BranchId::classId(const char* classNameA) const {
  // Letters 2 and 3 of the name, as far as the name reaches.
  char tagText[3] = {'\0', '\0', '\0'};
  if (classNameA[0] != '\0' && classNameA[1] != '\0') {
    tagText[0] = classNameA[1];
    tagText[1] = classNameA[2];
  }
  return libId(tagText).libId(classNameA);
}

// ---------------------------------------------------------------- registration

void ebs_branchRegistryInit() {
  if (branchRegistryInitialized) return;
  branchRegistryInitialized = true;
  for (int32 p = 0; p < ebs_branchCount; ++p) {
    if (static_cast<int32>(branchIdArr[p].number) != p) {
      throw ert_Error(
          "ebs_branchRegistryInit(): branch id number '%i' and branch registration position '%i' "
          "does not match",
          static_cast<int32>(branchIdArr[p].number), p);
    }
  }
}

void ebs_registerBranch(ebs_BranchType branchTypeA, ebs_LibId* libIdArrA, uint32 sizeA) {
  ebs_branchRegistryInit();
  if (branchTypeA < 0 || branchTypeA > ebs_maxBranchType) {
    throw ert_Error(
        "void ebs_registerBranch( ebs_BranchType branchTypeA, const ebs_LibId* libIdArrA, uint32 "
        "sizeA ): branch type number '%i' is out of range [0, %i]",
        branchTypeA, ebs_maxBranchType);
  }
  branchIdArr[branchTypeA].init(static_cast<int32>(sizeA), libIdArrA);
}

// ---------------------------------------------------------------- lookup

const ebs_BranchId& ebs_branchId(uint32 branchA) {
  if (branchA >= static_cast<uint32>(ebs_branchCount)) {
    throw ert_Error(
        "const ebs_BranchId& ebs_branchId( uint32 branchA ): branch number '%u' is out of range "
        "[0, %i]",
        branchA, ebs_maxBranchType);
  }
  return branchIdArr[branchA];
}

const ebs_ClassId& ebs_classId(uint32 branchA, uint32 libA, int32 indexA) {
  if (branchA < static_cast<uint32>(ebs_branchCount)) {
    const ebs_BranchId& branch = branchIdArr[branchA];
    if (libA < static_cast<uint32>(branch.size)) {
      const ebs_LibId& lib = branch.libIdArr[libA];
      if (indexA >= 0 && indexA < lib.size) return lib.classIdArr[indexA];
    }
  }
  throw ert_Error(
      "const ebs_ClassId& ebs_classId( uint32 branchA, uint32 libA, int32 indexA ): no class is "
      "registered at branch '%u', library '%u', index '%i'",
      branchA, libA, indexA);
}

const ebs_ClassId& ebs_classId(uint32 classIdA) {
  return ebs_classId(ebs_branchOf(classIdA), ebs_libIndexOf(classIdA), ebs_classIndexOf(classIdA));
}

const ebs_ClassId& ebs_classId(const char* classNameA) {
  const char* name = orEmpty(classNameA);
  const ebs_BranchId* branch = findBranch(name);
  if (branch == nullptr) {
    throw ert_Error(
        "const ebs_ClassId& ebs_classId( const char* classNameA ): could not find branch of class "
        "name %s",
        name);
  }
  return branch->classId(name);
}

bool ebs_findClassId(const char* classNameA, uint32* classIdA) {
  const char* name = orEmpty(classNameA);
  const ebs_BranchId* branch = findBranch(name);
  if (branch == nullptr) return false;
  const ebs_LibId* lib = findLib(*branch, name + 1);
  if (lib == nullptr) return false;
  const ebs_ClassId* cid = findClass(*lib, name);
  if (cid == nullptr || ebs_classIndexOf(cid->number) == 0) return false;
  if (classIdA != nullptr) *classIdA = cid->number;
  return true;
}

bool ebs_isRegistered(uint32 classIdA) {
  uint32 branch = ebs_branchOf(classIdA);
  if (branch >= static_cast<uint32>(ebs_branchCount)) return false;
  uint32 lib = ebs_libIndexOf(classIdA);
  if (lib >= static_cast<uint32>(branchIdArr[branch].size)) return false;
  int32 index = ebs_classIndexOf(classIdA);
  if (index >= branchIdArr[branch].libIdArr[lib].size) return false;
  return index != 0;
}
