#ifndef VISION_EBS_EBS_OBJECT_H_
#define VISION_EBS_EBS_OBJECT_H_

// ebs_Object, the root of every vision class with a class number, the
// counted pointer to any object, the per-class version header of object
// records and the version value ebs_Version.
//
// An object record is the class-id record of the object's own class, then
// for each class of its chain below ebs_Object that class's version header
// and fields. Every class's write calls its base's write first; read mirrors
// it.

#include "vision/ebs/ebs_class_id.h"
#include "vision/ebs/ebs_string.h"
#include "vision/ert/ert_ref_counter.h"
#include "vision/esm/esm_stream.h"

class ebs_ByteArr;
class ebs_ObjectPtr;

class ebs_Object : public virtual ert_RefCounter {
 public:
  ebs_Object() = default;
  ebs_Object(const ebs_Object&) : ert_RefCounter() {}
  ~ebs_Object() override = default;

  // The root assigns nothing; classes assign when objectA is kind of them.
  virtual ebs_Object& operator=(const ebs_Object& objectA);
  // The root compares class numbers only.
  virtual bool operator==(const ebs_Object& objectA) const;
  virtual const ebs_ClassId& classId() const;
  virtual esm_OutStream& write(esm_OutStream& outA) const;
  virtual esm_InStream& read(esm_InStream& inA);
  virtual ebs_Object& copy(const ebs_Object& objectA);
  // Rebuilds what depends on loaded data.
  virtual void collectivate() {}
  // Releases the content.
  virtual void free() {}
  // Releases work buffers that only speed up later calls.
  virtual void releaseWork() {}
  // A new object of the same class, made by its library's factory, holding
  // a copy of this one.
  virtual ebs_ObjectPtr clone() const;

  bool isKindOf(const ebs_ClassId& cidA) const { return classId().isKindOf(cidA); }

  // Reads this object from the file, its io type detected from the file.
  void readFile(const char* fileNameA);
  // The record of this object in io type ioTypeA.
  void toByteArr(ebs_ByteArr& arrA, esm_IOType ioTypeA) const;
  // The ascii record as text, and reading this object back from one.
  void toString(ebs_String& stringA) const;
  void fromString(const ebs_String& stringA);
  bool operator!=(const ebs_Object& objectA) const { return !(*this == objectA); }
};

// The counted pointer to any object.
class ebs_ObjectPtr : public ert_TmplPtr<ebs_Object> {
 public:
  ebs_ObjectPtr() = default;
  ebs_ObjectPtr(ebs_Object* objectA) : ert_TmplPtr<ebs_Object>(objectA) {}
  ebs_ObjectPtr(const ebs_ObjectPtr& ptrA) = default;
  ebs_ObjectPtr& operator=(const ebs_ObjectPtr& ptrA) = default;
  using ert_TmplPtr<ebs_Object>::operator=;

  // Holds a new object of classIdA made by its library's factory.
  ebs_ObjectPtr& create(const ebs_ClassId& classIdA);
  // Holds a new object read from inA, of the class its record names.
  esm_InStream& load(esm_InStream& inA);
};

esm_OutStream& operator<<(esm_OutStream& outA, const ebs_Object& objectA);
esm_InStream& operator>>(esm_InStream& inA, ebs_Object& objectA);

// The error of a virtual assignment from an object of another kind:
// "ebs_Object& <class>::operator=( const ebs_Object& objectA )<sep>: cannot
// convert class '<from>&' into '<class>&'", where the array and string
// container classes put a blank before the colon.
[[noreturn]] void ebs_throwCannotConvert(const char* classNameA, const ebs_Object& objectA,
                                         bool blankBeforeColonA);

// objectA as a T when it is kind of cidA, else the cannot-convert error.
template <class T>
const T& ebs_convertible(const ebs_Object& objectA, const ebs_ClassId& cidA,
                         bool blankBeforeColonA) {
  const T* object = objectA.isKindOf(cidA) ? dynamic_cast<const T*>(&objectA) : nullptr;
  if (object == nullptr) ebs_throwCannotConvert(cidA.name, objectA, blankBeforeColonA);
  return *object;
}

// Bytes between the read position and the end of the data.
int64 ebs_bytesLeft(esm_InStream& inA);
// A binary stream whose data ends before a whole class-id record holds a cut
// record, never a record without a class id: there the class-id record is
// read, which raises the stream's parse error. Nothing happens otherwise.
void ebs_refuseCutClassId(esm_InStream& inA);
// Reads an element count of a record (int32) and raises the stream's parse
// error, naming signatureA, when it is negative or when countA elements of
// at least minBytesA bytes each cannot fit into the data left, so that a
// damaged record fails before anything is allocated for it.
int32 ebs_readCount(esm_InStream& inA, int64 minBytesA, const char* signatureA);
// The same checks of a count already read.
void ebs_checkCount(esm_InStream& inA, int32 countA, int64 minBytesA, const char* signatureA);
// Before element indexA of a counted list of countA elements whose elements
// would read from no data (numbers read 0 there): in ascii, data that ends
// here has cut the list, and the stream's parse error names signatureA.
void ebs_checkElementFollows(esm_InStream& inA, int32 indexA, int32 countA, const char* signatureA);

// Runs readA, which reads a record into objectA, and returns what it returns;
// a read that throws leaves objectA's T part as it was before (T's typed
// assignment copies it out and back) and passes the exception on. An object
// that cannot be copied (it holds an object of a class the factory does not
// make) is read without the copy, as it cannot be put back.
template <class T, class Read>
decltype(auto) ebs_readKeepingOnFailure(T& objectA, Read&& readA) {
  T before;
  try {
    before.T::operator=(objectA);
  } catch (...) {
    return readA();
  }
  try {
    return readA();
  } catch (...) {
    objectA.T::operator=(before);
    throw;
  }
}

// The same for a class without a typed assignment to copy with (or an
// abstract one): a clone of objectA holds it, and its class's virtual
// assignment puts it back when readA throws.
template <class Read>
decltype(auto) ebs_readKeepingCloneOnFailure(ebs_Object& objectA, Read&& readA) {
  ebs_ObjectPtr before;
  try {
    before = objectA.clone();
  } catch (...) {
    return readA();
  }
  try {
    return readA();
  } catch (...) {
    objectA = *before;
    throw;
  }
}

// The version header of a class's part of a record: ascii "<class> version
// = %i.%02i" and a line break, or only the number when bareA; binary int32.
void ebs_version(esm_OutStream& outA, const ebs_ClassId& cidA, int32 versionA, bool bareA);
// Reads a header written with the same bareA and returns the stored
// version; throws when it is newer than versionA.
int32 ebs_version(esm_InStream& inA, const ebs_ClassId& cidA, int32 versionA, bool bareA);

typedef esm_InStream ebs_InStream;

// A version in hundredths (100 is 1.00).
class ebs_Version {
 public:
  ebs_Version() = default;
  ebs_Version(int32 versionA) : versionE(versionA) {}
  virtual ~ebs_Version() = default;

  ebs_Version& read(esm_InStream& inA);
  esm_OutStream& write(esm_OutStream& outA) const;
  ebs_String toString() const;
  // Throws when versionA is higher than this version.
  void checkNewer(const ebs_Version& versionA, ebs_ClassId classIdA) const;

  int32 versionE = 0;
};

#endif  // VISION_EBS_EBS_OBJECT_H_
