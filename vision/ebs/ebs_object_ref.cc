/*
 * Holds objects through references that can be stored inline or as the name of a file.
 * ebs_ObjectRef owns a private copy and loads a named file at once, whereas ebs_ObjectFRef wraps
 * an ebs_ObjectFRPtr, which can keep the name and load the file when get is first called. Reading
 * peeks at the stream with tryRead, picks a form (quoted name, NULL, reference record or plain
 * object record) and hands objects to ebs_ObjectFRPtr::load. Names taken from records are resolved
 * against the directory of the stream they came from, so that directory travels with the name.
 */
#include "vision/ebs/ebs_object_ref.h"

#include <cstring>

#include "vision/ebs/ebs_file_search.h"
#include "vision/ebs/ebs_library.h"
#include "vision/esm/esm_error.h"
#include "vision/esm/esm_file.h"
#include "vision/esm/esm_file_stream.h"

namespace {

// Index 11 is the record of ebs_Object itself, which create uses as the required base.
const ebs_ClassId& cid(int32 indexA) { return ebs_classIdArr[indexA]; }
constexpr int32 objectRefIndex = 23;
constexpr int32 objectFRefIndex = 24;

bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

// Up to 64 bytes of the stream, for the messages of unreadable records.
ebs_String nextBytes(esm_InStream& inA) {
  char text[65];
  int32 count = 0;
  while (count < 64 && !inA.eof()) {
    const char c = static_cast<char>(inA.get());
    // Zero bytes are dropped because the first one would end the message text early.
    if (c != '\0') text[count++] = c;
  }
  text[count] = '\0';
  return ebs_String(text);
}

// The rest of the current line, up to 254 bytes.
ebs_String restOfLine(esm_InStream& inA) {
  char text[255];
  inA.read(text, sizeof(text), "\n");
  return ebs_String(text);
}

// The next thing after white space and comments is a double quote.
bool quoteFollows(esm_InStream& inA) {
  // Binary data returns before anything is skipped, as a byte equal to a quote or blank means
  // nothing there.
  if (!isAscii(inA)) return false;
  inA.skipWhite();
  return !inA.eof() && inA.peek() == '"';
}

}  // namespace

// ---------------------------------------------------------------- object pointer

ebs_ObjectPtr& ebs_ObjectPtr::create(const ebs_ClassId& classIdA) {
  // Checked before creation, because the result is held as an ebs_Object.
  if (!classIdA.isKindOf(cid(11))) {
    throw ert_Error(
        "ebs_ObjectPtr& ebs_ObjectPtr::create( const ebs_ClassId& classIdA ): '%s' is not derived "
        "from ebs_Object",
        classIdA.name);
  }
  ebs_Object* object = classIdA.create();
  // Gives up the reference that create returned with, so that this pointer ends up as the one
  // holder, as in ebs_Object::clone.
  object->unref();
  *this = object;
  return *this;
}

esm_InStream& ebs_ObjectPtr::load(esm_InStream& inA) {
  // Reading into a temporary means a failed load leaves the object held here untouched. It also
  // lets the record be a file reference, whose file is then opened at once.
  ebs_ObjectFRPtr loader;
  loader.load(inA);
  *this = loader.objectPtrE;
  return inA;
}

// ---------------------------------------------------------------- object reference

bool ebs_ObjectRef::operator==(const ebs_Object& objectA) const {
  return objectPtr && *objectPtr == objectA;
}

ebs_Object& ebs_ObjectRef::operator=(const ebs_Object& objectA) {
  // The copy is complete before the old object is let go, so a failing clone changes nothing. The
  // return value is the stored copy, not this reference.
  objectPtr = objectA.clone();
  return *objectPtr;
}

ebs_ObjectRef& ebs_ObjectRef::operator=(const ebs_ObjectRef& refA) {
  if (&refA == this) return *this;
  if (refA.objectPtr) {
    *this = *refA.objectPtr;
  } else {
    objectPtr.release();
  }
  return *this;
}

ebs_ObjectRef& ebs_ObjectRef::operator=(const ebs_ObjectFRef& frefA) {
  const ebs_ObjectFRPtr& ptr = frefA.ptrE;
  if (ptr.objectPtrE) {
    *this = *ptr.objectPtrE;
  } else if (ptr.fileNameE.length() > 0) {
    // Loading fills the object pointer inside frefA even though frefA is const, so the file is not
    // read again for later uses of it. An empty file loads as no object, hence the second test.
    ptr.loadFile();
    if (ptr.objectPtrE) {
      *this = *ptr.objectPtrE;
    } else {
      objectPtr.release();
    }
  } else {
    // Nothing to load: an empty file reference makes this reference empty.
    objectPtr.release();
  }
  return *this;
}

bool ebs_ObjectRef::operator==(const ebs_ObjectRef& refA) const {
  // Covers two empty references as well as a shared object; past the next line both sides hold an
  // object and are compared by value.
  if (objectPtr.get() == refA.objectPtr.get()) return true;
  if (!objectPtr || !refA.objectPtr) return false;
  return *objectPtr == *refA.objectPtr;
}

// Gives access after proving that an object is there and is kind of cidA, so the caller may cast
// the result to that class.
const ebs_Object& ebs_ObjectRef::object(const ebs_ClassId& cidA) const {
  if (!objectPtr) {
    throw ert_Error(
        "const ebs_Object& ebs_ObjectRef::object( const ebs_ClassId& cidA ) const: cidA = %s no "
        "object is referenced",
        cidA.name);
  }
  if (!objectPtr->isKindOf(cidA)) {
    throw ert_Error(
        "const ebs_Object& ebs_ObjectRef::object( const ebs_ClassId& cidA ) const: cannot cast "
        "'%s&' to '%s&'",
        objectPtr->classId().name, cidA.name);
  }
  return *objectPtr;
}

ebs_Object& ebs_ObjectRef::object(const ebs_ClassId& cidA) {
  if (!objectPtr) {
    throw ert_Error(
        "ebs_Object& ebs_ObjectRef::object( const ebs_ClassId& cidA ): cidA = %s no object is "
        "referenced",
        cidA.name);
  }
  if (!objectPtr->isKindOf(cidA)) {
    throw ert_Error(
        "ebs_Object& ebs_ObjectRef::object( const ebs_ClassId& cidA ): cannot cast '%s&' to "
        "'%s&'",
        objectPtr->classId().name, cidA.name);
  }
  return *objectPtr;
}

const ebs_ClassId& ebs_ObjectRef::classId() const { return cid(objectRefIndex); }

esm_OutStream& ebs_ObjectRef::write(esm_OutStream& outA) const {
  if (outA.ioTypeE == esm_IO_ASCII) {
    outA.write("ebs_ObjectRef");
    outA.write(" to ");
    if (!objectPtr) return outA.write("NULL ");
    return objectPtr->write(outA);
  }
  classId().write(outA);
  // Binary marks an empty reference with this flag, where ascii writes NULL.
  outA.write(static_cast<bool>(objectPtr));
  if (objectPtr) objectPtr->write(outA);
  return outA;
}

// Accepts a quoted file name, NULL, a file reference, a reference record or a plain object record.
// The quote and NULL are tested first because neither is a class name that tryRead could find.
ebs_ObjectRef& ebs_ObjectRef::read(esm_InStream& inA) {
  if (quoteFollows(inA)) {
    ebs_String name;
    name.read(inA);
    return readFile(ebs_resolveRecordFile(name, inA.dirName()));
  }
  if (isAscii(inA) && inA.test("NULL")) {
    objectPtr.release();
    return *this;
  }
  ebs_ClassId next;
  next.tryRead(inA);
  if (next.number == 0) {
    // This consumes the data it quotes, which does no harm as the read ends in an error here.
    const ebs_String bytes = nextBytes(inA);
    inA.parseError(
        "ebs_ObjectRef& ebs_ObjectRef::read( esm_InStream& inA ):\nCould not detect class "
        "ID.\nUnknown data format.\n...reading:\n%s",
        bytes.cStr());
  }
  if (next.number == cid(objectFRefIndex).number) {
    ebs_ObjectFRef fref;
    fref.read(inA);
    // The assignment opens the named file now and copies its object; the name is not kept.
    return *this = fref;
  }
  if (next.number == cid(objectRefIndex).number) {
    // Released up front so that NULL or a false flag can return at once with an empty reference. A
    // failure after this point leaves it empty too.
    objectPtr.release();
    ebs_ClassId own;
    // tryRead left the class id in the stream, so it has to be consumed before what follows it.
    own.read(inA);
    if (isAscii(inA)) {
      inA.read("to");
      if (inA.test("NULL")) return *this;
    } else {
      bool present = false;
      inA.read(present);
      if (!present) return *this;
    }
  }
  objectPtr.load(inA);
  return *this;
}

ebs_ObjectRef& ebs_ObjectRef::readFile(const char* fileNameA) {
  // The guard lives until the nested read is done, because the opened file may itself name another
  // file.
  ebs_FileNestingGuard guard(fileNameA);
  ert_TmplPtr<esm_InStream> in = esm_openInStream(fileNameA, esm_IO_DETECT);
  return read(*in);
}

// ---------------------------------------------------------------- file-backed pointer

esm_OutStream& ebs_ObjectFRPtr::write(esm_OutStream& outA) const {
  fileNameE.writeText(outA);
  outA.put('\n');
  return outA;
}

esm_InStream& ebs_ObjectFRPtr::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ebs_ObjectFRPtr>(*this, [&]() -> esm_InStream& {
    clear();
    if (isAscii(inA)) inA.skipSpaces();
    ebs_String name;
    name.readLine(inA);
    setRecordName(name, inA.dirName(), false);
    return inA;
  });
}

// Takes over a name found in a record. The refusal comes before the first field changes, and the
// slashes are converted before the name is tested for an explicit local path. fromRecordE makes
// pathOfName apply the record rules later, and dirNameE is filled just for a local path whose
// caller asked to keep its directory.
void ebs_ObjectFRPtr::setRecordName(const ebs_String& nameA, const char* streamDirA,
                                    bool keepLocalDirA) {
  ebs_InlineRecordGuard::refuseFileName(nameA.cStr());
  // The name ends at a zero byte, as it is written and opened.
  fileNameE = nameA.cStr();
  fileNameE.convertSlashes();
  fromRecordE = true;
  referringDirE = streamDirA != nullptr ? streamDirA : "";
  if (referringDirE.length() > 0) referringDirE.normalizePath();
  dirNameE = keepLocalDirA && ebs_explicitLocalPath(fileNameE) ? referringDirE : ebs_String();
}

// Reads one object of whatever class the stream names. It is const because it replaces the cached
// object alone; the name stays as it is.
esm_InStream& ebs_ObjectFRPtr::load(esm_InStream& inA) const {
  ebs_ClassId next;
  next.tryRead(inA);
  if (next.number == cid(objectFRefIndex).number) {
    ebs_ObjectFRef fref;
    fref.read(inA);
    // get opens the file that the record names, so the object is loaded here and then shared with
    // the temporary.
    objectPtrE = fref.ptrE.isSet() ? fref.ptrE.get() : nullptr;
    return inA;
  }
  if (next.number != 0) {
    ebs_ObjectPtr object;
    object.create(next);
    object->read(inA);
    // Assigned after the read succeeded, so a damaged record does not replace the object already
    // held.
    objectPtrE = object;
    return inA;
  }
  const char* file = inA.fileName();
  if (!isAscii(inA)) {
    if (file != nullptr) {
      throw ert_Error(
          "esm_InStream& ebs_ObjectFRPtr::load( esm_InStream& inA ) const: could not detect "
          "format of binary file '%s'",
          file);
    }
    throw ert_Error(
        "esm_InStream& ebs_ObjectFRPtr::load( esm_InStream& inA ) const: could not detect stream "
        "format");
  }
  const ebs_String line = restOfLine(inA);
  if (file != nullptr) {
    throw ert_Error(
        "esm_InStream& ebs_ObjectFRPtr::load( esm_InStream& inA ) const: Could not detect format "
        "of ascii file '%s'\nCurrent line read:\n%s",
        file, line.cStr());
  }
  throw ert_Error(
      "esm_InStream& ebs_ObjectFRPtr::load( esm_InStream& inA ) const: Could not detect format of "
      "ascii stream\nCurrent line read:\n%s",
      line.cStr());
}

void ebs_ObjectFRPtr::load(const char* fileA) {
  fileNameE = fileA != nullptr ? fileA : "";
  fileNameE.convertSlashes();
  // The name comes from the caller and not from a record, so pathOfName searches for it instead of
  // resolving it against a stream's directory.
  fromRecordE = false;
  loadFile();
}

ebs_String ebs_ObjectFRPtr::pathOfName() const {
  if (fromRecordE) {
    return ebs_resolveRecordFile(fileNameE,
                                 dirNameE.length() > 0 ? dirNameE.cStr() : referringDirE.cStr());
  }
  if (dirNameE.length() > 0 && ebs_explicitLocalPath(fileNameE)) {
    // Drops the two leading characters of the local path: directory "/data" and name "./a.x" give
    // "/data/a.x".
    return dirNameE + "/" + fileNameE.subString(2, fileNameE.length());
  }
  return ebs_findFile(fileNameE, "VXT_PATH", 4, nullptr);
}

void ebs_ObjectFRPtr::loadFile() const {
  ebs_FileNestingGuard guard(fileNameE);
  const ebs_String path = pathOfName();
  const char* className = ebs_classIdOfExtension(ebs_extension(path));
  // An extension tied to a class decides the class, and that class's own read handles the file.
  // With ebs_NoClass the content has to name its class, which load detects.
  if (strcmp(className, "ebs_NoClass") != 0) {
    ebs_ObjectPtr object;
    object.create(ebs_classId(className));
    ert_TmplPtr<esm_InStream> in = esm_openInStream(path, esm_IO_DETECT);
    object->read(*in);
    objectPtrE = object;
    return;
  }
  esm_InFStream in(path, esm_IO_DETECT);
  // An empty file is no error but means no object, so get can return null.
  if (in.length() == 0) {
    objectPtrE.release();
    return;
  }
  load(in);
}

// Loads on the first call and returns the same object afterwards; while no object results, the
// next call tries the file again.
ebs_Object* ebs_ObjectFRPtr::get() const {
  if (!objectPtrE) loadFile();
  return objectPtrE.get();
}

bool ebs_ObjectFRPtr::isAvailable(int32 modeA) const {
  if (objectPtrE) return true;
  if (fileNameE.length() == 0) return false;
  // The file loadFile() would open; a name that no directory holds is not
  // available, a name the record rules refuse stays refused.
  ebs_String path;
  try {
    // Works out the path without opening the file, so asking does not load the object.
    path = pathOfName();
  } catch (const esm_NotFoundError&) {
    return false;
  }
  return esm_exists(path, modeA);
}

// Leaves the directory fields and fromRecordE alone; setRecordName sets them again with the next
// name.
void ebs_ObjectFRPtr::clear() {
  objectPtrE.release();
  fileNameE = "";
}

void ebs_ObjectFRPtr::embed() {
  // Must come before the name is cleared, as the object could not be found afterwards. Without a
  // name, a later write stores the object itself.
  if (!objectPtrE && fileNameE.length() > 0) loadFile();
  fileNameE = "";
  if (objectPtrE) objectPtrE->collectivate();
}

// ---------------------------------------------------------------- file reference

bool ebs_ObjectFRef::operator==(const ebs_Object& objectA) const {
  if (!ptrE.isSet()) return false;
  // Comparing may load the file; a file without an object equals nothing.
  const ebs_Object* object = ptrE.get();
  return object != nullptr && *object == objectA;
}

const ebs_ClassId& ebs_ObjectFRef::classId() const { return cid(objectFRefIndex); }

esm_OutStream& ebs_ObjectFRef::write(esm_OutStream& outA) const {
  classId().write(outA);
  if (outA.ioTypeE == esm_IO_ASCII) {
    outA.write("to ");
    if (!ptrE.isSet()) return outA.write("NULL ");
    // A name takes precedence over a loaded object, so changes made to that object are not stored
    // until embed drops the name.
    if (ptrE.fileNameE.length() > 0) return ptrE.fileNameE.write(outA);
    return ptrE.objectPtrE->write(outA);
  }
  outA.write(ptrE.isSet());
  if (!ptrE.isSet()) return outA;
  const bool hasName = ptrE.fileNameE.length() > 0;
  outA.write(hasName);
  if (hasName) return ptrE.fileNameE.write(outA);
  return ptrE.objectPtrE->write(outA);
}

esm_InStream& ebs_ObjectFRef::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ebs_ObjectFRef>(*this, [&]() -> esm_InStream& {
    if (quoteFollows(inA)) {
      ebs_String name;
      name.read(inA);
      ptrE.setRecordName(name, inA.dirName(), true);
      // Drops the object of the former name so that the next get loads the new file; an empty name
      // keeps it.
      if (ptrE.fileNameE.length() > 0) ptrE.objectPtrE.release();
      return inA;
    }
    ebs_ClassId next;
    next.tryRead(inA);
    if (next.number == 0) {
      const ebs_String bytes = nextBytes(inA);
      throw ert_Error(
          "ebs_ObjectFRef& ebs_ObjectFRef::read( esm_InStream& inA ): unknown file "
          "format\n...reading:\n%s",
          bytes.cStr());
    }
    if (next.number == cid(objectRefIndex).number) {
      ebs_ObjectRef ref;
      // Reads the reference completely first; assigning it then copies its object and clears the
      // file name.
      ref.read(inA);
      *this = ref;
      return inA;
    }
    // Another class id means a plain object record, which load reads from its still unread class
    // id.
    if (next.number != cid(objectFRefIndex).number) return ptrE.load(inA);
    // NULL or a false flag below then leaves an empty reference; if the read throws, the enclosing
    // helper puts the former content back.
    ptrE.clear();
    ebs_ClassId own;
    own.read(inA);
    if (isAscii(inA)) {
      inA.read("to");
      if (quoteFollows(inA)) {
        ebs_String name;
        name.read(inA);
        ptrE.setRecordName(name, inA.dirName(), true);
        return inA;
      }
      if (inA.test("NULL")) return inA;
      return ptrE.load(inA);
    }
    bool present = false;
    inA.read(present);
    if (!present) return inA;
    bool hasName = false;
    inA.read(hasName);
    if (!hasName) return ptrE.load(inA);
    ebs_String name;
    name.read(inA);
    // Unlike the ascii forms, this does not keep a local directory, so the name resolves against
    // referringDirE.
    ptrE.setRecordName(name, inA.dirName(), false);
    return inA;
  });
}

ebs_ObjectFRef& ebs_ObjectFRef::operator=(const ebs_ObjectFRef& refA) {
  if (&refA == this) return *this;
  if (refA.ptrE.objectPtrE) {
    // Copies an object that is loaded but does not load one; the copied name and directory fields
    // let this reference find the same file later.
    ptrE.objectPtrE = refA.ptrE.objectPtrE->clone();
  } else {
    ptrE.objectPtrE.release();
  }
  ptrE.fileNameE = refA.ptrE.fileNameE;
  ptrE.fileNameE.convertSlashes();
  ptrE.dirNameE = refA.ptrE.dirNameE;
  ptrE.fromRecordE = refA.ptrE.fromRecordE;
  ptrE.referringDirE = refA.ptrE.referringDirE;
  return *this;
}

ebs_Object& ebs_ObjectFRef::operator=(const ebs_Object& objectA) {
  ptrE.clear();
  ptrE.objectPtrE = objectA.clone();
  // Returns the stored copy. The old name is gone, so a later write stores this object inline.
  return *ptrE.objectPtrE;
}

ebs_ObjectFRef& ebs_ObjectFRef::operator=(const ebs_ObjectRef& refA) {
  if (refA.objectPtr) {
    *this = *refA.objectPtr;
  } else {
    ptrE.clear();
  }
  return *this;
}
