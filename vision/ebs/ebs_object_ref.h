#ifndef VISION_EBS_EBS_OBJECT_REF_H_
#define VISION_EBS_EBS_OBJECT_REF_H_

// Holders of objects inside other records. ebs_ObjectRef owns one object and
// copies it deeply; its record also accepts the name of a file holding the
// object. ebs_ObjectFRPtr names the file that holds its object and loads it
// on first use; ebs_ObjectFRef writes itself as that name or as the object
// inline.
//
// Names read from records are resolved only inside the directory of the
// file that holds the record and the directories of VXT_PATH (see
// ebs_resolveRecordFile), and files naming files nest only to a bounded
// depth. Names the program passes itself follow the plain search.

#include "vision/ebs/ebs_object.h"
#include "vision/ebs/ebs_string.h"

class ebs_ObjectFRef;

class ebs_ObjectRef {
 public:
  ebs_ObjectRef() = default;
  explicit ebs_ObjectRef(const ebs_ClassId& cidA) { objectPtr.create(cidA); }
  explicit ebs_ObjectRef(const ebs_Object& objectA) { *this = objectA; }
  ebs_ObjectRef(const ebs_ObjectRef& refA) { *this = refA; }
  virtual ~ebs_ObjectRef() = default;
  // False when empty, else the held object's equality with objectA.
  virtual bool operator==(const ebs_Object& objectA) const;

  // Holds a clone of objectA and returns it.
  ebs_Object& operator=(const ebs_Object& objectA);
  ebs_ObjectRef& operator=(const ebs_ObjectRef& refA);
  // A deep copy of the file reference's object, loading it when needed.
  ebs_ObjectRef& operator=(const ebs_ObjectFRef& frefA);
  bool operator==(const ebs_ObjectRef& refA) const;

  // The held object, checked to be kind of cidA.
  const ebs_Object& object(const ebs_ClassId& cidA) const;
  ebs_Object& object(const ebs_ClassId& cidA);
  bool isEmpty() const { return !objectPtr; }
  const ebs_ClassId& classId() const;

  // "ebs_ObjectRef to NULL " or the object's record after " to "; binary the
  // class id, a bool and the object's record.
  esm_OutStream& write(esm_OutStream& outA) const;
  // Also takes a quoted file name, "NULL", a file reference or a bare object.
  ebs_ObjectRef& read(esm_InStream& inA);
  ebs_ObjectRef& readFile(const char* fileNameA);

  ebs_ObjectPtr objectPtr;
};

class ebs_ObjectFRPtr {
 public:
  ebs_ObjectFRPtr() = default;
  explicit ebs_ObjectFRPtr(const ebs_ObjectPtr& objectPtrA) : objectPtrE(objectPtrA) {}
  ebs_ObjectFRPtr(const ebs_ObjectFRPtr& pointerA) = default;
  ebs_ObjectFRPtr& operator=(const ebs_ObjectFRPtr& pointerA) = default;
  virtual ~ebs_ObjectFRPtr() = default;

  // The name as plain text and a line feed.
  virtual esm_OutStream& write(esm_OutStream& outA) const;
  // clear(), then the rest of the line as the name.
  virtual esm_InStream& read(esm_InStream& inA);
  // Reads an object of any class from inA into this pointer.
  virtual esm_InStream& load(esm_InStream& inA) const;
  // The name becomes fileA (a name of the program's own), then loadFile().
  virtual void load(const char* fileA);
  virtual void loadFile() const;

  // Loads a named object on first use; null after loading an empty file.
  ebs_Object* get() const;
  bool isSet() const { return objectPtrE || fileNameE.length() > 0; }
  bool isLoaded() const { return static_cast<bool>(objectPtrE); }
  // Loaded, or named by a file that loading would find and that passes the
  // access test modeA (4 = readable).
  bool isAvailable(int32 modeA) const;
  // Releases the object and empties the name; the directory stays.
  void clear();
  // Loads, then forgets the name, so the object is written inline.
  void embed();
  // Sets a name read from a record, with the directory of the stream it was
  // read from (empty for memory).
  void setRecordName(const ebs_String& nameA, const char* streamDirA, bool keepLocalDirA);

  ebs_String fileNameE;
  mutable ebs_ObjectPtr objectPtrE;
  ebs_String dirNameE;
  // Where a name read from a record may be resolved.
  bool fromRecordE = false;
  ebs_String referringDirE;

 private:
  ebs_String pathOfName() const;
};

class ebs_ObjectFRef {
 public:
  ebs_ObjectFRef() = default;
  ebs_ObjectFRef(const ebs_ObjectFRef& refA) { *this = refA; }
  virtual ~ebs_ObjectFRef() = default;
  // False when the pointer is empty, else the loaded object's equality.
  virtual bool operator==(const ebs_Object& objectA) const;
  virtual esm_OutStream& write(esm_OutStream& outA) const;
  esm_InStream& read(esm_InStream& inA);

  ebs_ObjectFRef& operator=(const ebs_ObjectFRef& refA);
  // Inline: a clone of objectA, which is returned.
  ebs_Object& operator=(const ebs_Object& objectA);
  ebs_ObjectFRef& operator=(const ebs_ObjectRef& refA);
  const ebs_ClassId& classId() const;

  ebs_ObjectFRPtr ptrE;
};

#endif  // VISION_EBS_EBS_OBJECT_REF_H_
