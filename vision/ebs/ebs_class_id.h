#ifndef VISION_EBS_EBS_CLASS_ID_H_
#define VISION_EBS_EBS_CLASS_ID_H_

// The process-wide class registry: branches hold libraries, libraries hold
// classes. A class number is
//   branch (10 bits) << 22 | library index (10 bits) << 12 | class index (12 bits)
// and a library number (ebs_LibType) is branch << 10 | library index, so a
// class number is also library number << 12 | class index. Index 0 of every
// library is its placeholder <pfx>_NoClass; class number 0 means no class.
//
// The records are static tables filled at load time with numbers and names
// only; registration (the one-shot library initialisations) attaches the
// tables, resolves every class's base by name and attaches the factories.
// Registration runs on one thread before vision classes are used; afterwards
// the registry is only read.

#include "vision/ert/ert_types.h"

class ebs_Object;
class ebs_LibId;
class esm_InStream;
class esm_OutStream;
class ebs_BranchId;

typedef uint32 ebs_LibType;
typedef int32 ebs_BranchType;
typedef ebs_Object* (*ebs_CreateFPtr)(uint32 classIdA);

constexpr int32 ebs_branchCount = 15;
constexpr ebs_BranchType ebs_maxBranchType = ebs_branchCount - 1;

// A class record. Records are copied by value and compared by number.
class ebs_ClassId {
 public:
  constexpr ebs_ClassId() = default;
  constexpr ebs_ClassId(uint32 numberA, const char* nameA, const char* baseNameA)
      : number(numberA), name(nameA), baseName(baseNameA) {}

  // Becomes the ebs_NoClass record.
  void reset();

  constexpr ebs_ClassId(const ebs_ClassId& cidA) = default;
  ebs_ClassId& operator=(const ebs_ClassId& cidA) = default;
  ebs_ClassId& operator=(uint32 classIdA);
  ebs_ClassId& operator=(const char* classNameA);

  bool isKindOf(const ebs_ClassId& cidA) const { return isKindOf(cidA.number); }
  bool isKindOf(uint32 classIdA) const;

  // A new object of this class from the owning library's factory.
  ebs_Object* create() const;

  // The class-id record that starts every object record: the name and a
  // blank in ascii; in binary a zero byte, the stream's io type and the
  // number (reading also accepts the older form: a byte 1 to 3 and four
  // int16 positions).
  esm_OutStream& write(esm_OutStream& outA) const;
  esm_InStream& read(esm_InStream& inA);
  // Becomes the class whose record comes next, or ebs_NoClass when it names
  // none; the stream position is unchanged.
  ebs_ClassId& tryRead(esm_InStream& inA);

  // Registers this record in libIdPtrA: sets the library and resolves the base.
  ebs_ClassId& init(const ebs_LibId* libIdPtrA);

  uint32 number = 0;
  const char* name = nullptr;
  const char* baseName = nullptr;
  const ebs_ClassId* basePtr = nullptr;
  const ebs_LibId* libIdPtr = nullptr;
};

// A library record; registered once its branch pointer is set.
class ebs_LibId {
 public:
  constexpr ebs_LibId(ebs_LibType numberA, const char* nameA, const char* tagA)
      : number(numberA), name(nameA), tag(tagA) {}
  virtual ~ebs_LibId() = default;
  virtual ebs_LibId& operator=(const ebs_LibId& libIdA);

  // Attaches and checks the class table, then registers every class.
  ebs_LibId& init(int32 sizeA, ebs_ClassId* classIdArrA, ebs_CreateFPtr createFPtrA,
                  const ebs_BranchId* branchIdPtrA);

  // The class of this library with the full name nameA; throws when missing.
  const ebs_ClassId& libId(const char* nameA) const;

  ebs_LibType number;
  const char* name;
  const char* tag;
  int32 size = 0;
  ebs_ClassId* classIdArr = nullptr;
  ebs_CreateFPtr createFPtr = nullptr;
  const ebs_BranchId* branchIdPtr = nullptr;
};

// A branch record; its library table is attached at registration.
class ebs_BranchId {
 public:
  constexpr ebs_BranchId(uint32 numberA, const char* nameA, const char* tagA)
      : number(numberA), name(nameA), tag(tagA) {}
  virtual ~ebs_BranchId() = default;
  virtual ebs_BranchId& operator=(const ebs_BranchId& branchIdA);

  // Attaches and checks the library table.
  ebs_BranchId& init(int32 sizeA, ebs_LibId* libIdArrA);

  // The library of this branch with the two-letter tag tagA; throws when missing.
  const ebs_LibId& libId(const char* tagA) const;
  // The class of the library named by letters 2 and 3 of classNameA.
  const ebs_ClassId& classId(const char* classNameA) const;

  uint32 number;
  const char* name;
  const char* tag;
  int32 size = 0;
  ebs_LibId* libIdArr = nullptr;
};

// Registration.
void ebs_branchRegistryInit();
void ebs_registerBranch(ebs_BranchType branchTypeA, ebs_LibId* libIdArrA, uint32 sizeA);
void ebs_registerLib(ebs_LibType libTypeA, ebs_ClassId* classIdArrA, int32 sizeA,
                     ebs_CreateFPtr createFPtrA);

// Lookup by position. The numbers must name records of registered tables;
// anything else throws.
const ebs_BranchId& ebs_branchId(uint32 branchA);
const ebs_ClassId& ebs_classId(uint32 branchA, uint32 libA, int32 indexA);
const ebs_ClassId& ebs_classId(uint32 classIdA);

// Lookup by full name; throws when the name is not registered.
const ebs_ClassId& ebs_classId(const char* classNameA);

// Lookup by name without throwing; placeholders count as not found. On
// success stores the class number through classIdA when it is not null.
bool ebs_findClassId(const char* classNameA, uint32* classIdA);

// True when classIdA names a registered class other than a placeholder.
bool ebs_isRegistered(uint32 classIdA);

// The three fields of a class number.
constexpr uint32 ebs_branchOf(uint32 classIdA) { return classIdA >> 22; }
constexpr uint32 ebs_libIndexOf(uint32 classIdA) { return (classIdA >> 12) & 0x3ff; }
constexpr int32 ebs_classIndexOf(uint32 classIdA) { return static_cast<int32>(classIdA & 0xfff); }

#endif  // VISION_EBS_EBS_CLASS_ID_H_
