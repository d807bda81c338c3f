#include "vision/ebs/ebs_collections.h"

#include "vision/ebs/ebs_file_search.h"
#include "vision/ebs/ebs_library.h"
#include "vision/ebs/ebs_string_records.h"
#include "vision/ert/ert_warning.h"
#include "vision/esm/esm_file.h"

namespace {

const ebs_ClassId& cid(int32 indexA) { return ebs_classIdArr[indexA]; }
constexpr int32 listIndex = 21;
constexpr int32 arrIndex = 22;
constexpr int32 fListIndex = 30;
constexpr int32 setIndex = 32;
constexpr int32 collectionIndex = 33;
constexpr int32 stackIndex = 47;

bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }

template <class T>
const T* kindOf(const ebs_Object& objectA, int32 indexA) {
  return objectA.isKindOf(cid(indexA)) ? dynamic_cast<const T*>(&objectA) : nullptr;
}

[[noreturn]] void cannotConvert(const char* classNameA, const char* operationA,
                                const ebs_Object& objectA) {
  throw ert_Error(
      "ebs_Object& %s::%s( const ebs_Object& objectA ): cannot convert class '%s&' "
      "into '%s&'",
      classNameA, operationA, objectA.classId().name, classNameA);
}

// Element records read until closeA, "end_of_list" or the end of the data.
template <class Append>
void readOpenEnded(esm_InStream& inA, Append appendA) {
  const char* close = inA.test("{") ? "}" : "end_of_list";
  while (!inA.test(close)) {
    inA.skipWhite();
    if (inA.eof()) return;
    appendA().read(inA);
  }
}

// A list read from the file that a record names after "load".
template <class Collection>
void readNamedFile(esm_InStream& inA, Collection& collectionA) {
  ebs_String name;
  name.read(inA);
  const ebs_String path = ebs_resolveRecordFile(name, inA.dirName());
  ebs_FileNestingGuard guard(path);
  ert_TmplPtr<esm_InStream> in = esm_openInStream(path, esm_IO_DETECT);
  collectionA.read(*in);
}

// File names that came out of a record read from inA resolve as record
// names do: only inside the record's directory and along VXT_PATH.
void markRecordNames(ebs_ObjectFList& listA, esm_InStream& inA) {
  for (int32 i = 0; i < listA.size(); ++i) {
    ebs_ObjectFRPtr& ptr = listA[i].ptrE;
    if (ptr.fileNameE.length() > 0 && !ptr.fromRecordE) {
      ptr.setRecordName(ebs_String(ptr.fileNameE), inA.dirName(), true);
    }
  }
}

// A new object of objectA's class that copies objectA.
ebs_ObjectPtr newCopy(const ebs_Object& objectA) {
  ebs_ObjectPtr object;
  object.create(objectA.classId());
  object->copy(objectA);
  return object;
}

}  // namespace

// ---------------------------------------------------------------- collection

namespace {

// Makes a list's elements equal to another's: the common prefix is assigned in
// place, the rest appended and any surplus removed from the end. Reading the
// source moves its cursor, as every list read does.
template <typename T>
void assignElements(ert_TmplList<T>& listA, const ert_TmplList<T>& sourceA) {
  auto& source = const_cast<ert_TmplList<T>&>(sourceA);
  const int32 common = listA.size() < source.size() ? listA.size() : source.size();
  for (int32 i = 0; i < common; ++i) listA[i] = source[i];
  for (int32 i = common; i < source.size(); ++i) listA.append() = source[i];
  while (listA.size() > source.size()) listA.remove(listA.size() - 1);
}

// The object of an element; an empty one has none to hand out.
ebs_Object& heldObject(ebs_Object* objectA, const char* classNameA, int32 indexA) {
  if (objectA == nullptr) {
    throw ert_Error("ebs_Object& %s::elementObject( int32 indexA ): element %i holds no object",
                    classNameA, indexA);
  }
  return *objectA;
}

}  // namespace

int32 ebs_ObjectCollection::index(const ebs_ClassId& classIdA, int32 nA) const {
  int32 matches = 0;
  for (int32 i = 0; i < size(); ++i) {
    if (!holds(i) || !objectAt(i).classId().isKindOf(classIdA)) continue;
    if (matches++ == nA) return i;
  }
  return size();
}

int32 ebs_ObjectCollection::index(const ebs_Object&) const {
  throw ert_NotImplementedError(
      "int32 ebs_ObjectCollection::index( const ebs_Object& ) const: function is not implemented "
      "in %s",
      classId().name);
}

int32 ebs_ObjectCollection::count(const ebs_ClassId& classIdA) const {
  int32 n = 0;
  for (int32 i = 0; i < size(); ++i) n += holds(i) && objectAt(i).classId().isKindOf(classIdA);
  return n;
}

void ebs_ObjectCollection::unloadElement(int32 indexA, bool recursiveA) {
  if (!recursiveA || !holds(indexA)) return;
  ebs_Object& object = objectAt(indexA);
  if (!object.classId().isKindOf(cid(collectionIndex))) return;
  if (auto* nested = dynamic_cast<ebs_ObjectCollection*>(&object)) nested->unload(true);
}

void ebs_ObjectCollection::unload(bool recursiveA) {
  for (int32 i = 0; i < size(); ++i) unloadElement(i, recursiveA);
}

// ---------------------------------------------------------------- array

ebs_ObjectArr::ebs_ObjectArr(const ebs_ObjectArr& arrA)
    : ert_RefCounter(), ebs_ObjectCollection(arrA), ert_TmplArr<ebs_ObjectRef>() {
  *this = arrA;
}

ebs_ObjectArr::ebs_ObjectArr(const ebs_ObjectCollection& collectionA, int32 copyTypeA) {
  assign(collectionA, copyTypeA);
}

const ebs_Object& ebs_ObjectArr::elementObject(int32 indexA) const {
  return heldObject(arrPtrE[indexA].objectPtr.get(), "ebs_ObjectArr", indexA);
}

ebs_Object& ebs_ObjectArr::elementObject(int32 indexA) {
  return heldObject(arrPtrE[indexA].objectPtr.get(), "ebs_ObjectArr", indexA);
}

ebs_ObjectArr& ebs_ObjectArr::operator=(const ebs_ObjectArr& arrA) {
  if (&arrA == this) return *this;
  size(arrA.size());
  for (int32 i = 0; i < sizeE; ++i) arrPtrE[i] = arrA.arrPtrE[i];
  return *this;
}

ebs_Object& ebs_ObjectArr::operator=(const ebs_Object& objectA) {
  if (auto* arr = kindOf<ebs_ObjectArr>(objectA, arrIndex)) return *this = *arr;
  if (auto* list = kindOf<ebs_ObjectList>(objectA, listIndex)) return assign(*list, 0);
  cannotConvert("ebs_ObjectArr", "operator=", objectA);
}

ebs_ObjectCollection& ebs_ObjectArr::operator=(const ebs_ObjectCollection& collectionA) {
  *this = static_cast<const ebs_Object&>(collectionA);
  return *this;
}

bool ebs_ObjectArr::operator==(const ebs_Object& objectA) const {
  const ebs_ObjectArr* arr = kindOf<ebs_ObjectArr>(objectA, arrIndex);
  // A shorter argument has no elements to compare the rest with.
  if (arr == nullptr || arr->size() < sizeE) return false;
  for (int32 i = 0; i < sizeE; ++i) {
    if (!(arrPtrE[i] == arr->arrPtrE[i])) return false;
  }
  return true;
}

const ebs_ClassId& ebs_ObjectArr::classId() const { return cid(arrIndex); }

esm_OutStream& ebs_ObjectArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  if (isAscii(outA)) {
    outA.write("size = ");
    outA.write(sizeE);
    outA.put('\n');
    for (int32 i = 0; i < sizeE; ++i) {
      arrPtrE[i].write(outA);
      outA.put('\n');
    }
    return outA;
  }
  outA.write(sizeE);
  for (int32 i = 0; i < sizeE; ++i) arrPtrE[i].write(outA);
  return outA;
}

esm_InStream& ebs_ObjectArr::read(esm_InStream& inA) {
  // A refused record leaves the array as it was.
  ebs_readKeepingOnFailure<ebs_ObjectArr>(*this, [&] {
    static constexpr const char* signature =
        "esm_InStream& ebs_ObjectArr::read( esm_InStream& inA )";
    ebs_Object::read(inA);
    if (isAscii(inA) && !inA.test("size =")) {
      ebs_ObjectList list;
      readOpenEnded(inA, [&list]() -> ebs_ObjectRef& { return list.append(); });
      assign(list, 1);
      return;
    }
    int32 n = 0;
    inA.read(n);
    ebs_checkCount(inA, n, 1, signature);
    size(n);
    for (int32 i = 0; i < n; ++i) arrPtrE[i].read(inA);
  });
  return inA;
}

ebs_Object& ebs_ObjectArr::copy(const ebs_Object& objectA) {
  const ebs_ObjectArr* arr = kindOf<ebs_ObjectArr>(objectA, arrIndex);
  if (arr == nullptr) cannotConvert("ebs_ObjectArr", "copy", objectA);
  if (arr == this) return *this;
  size(arr->size());
  for (int32 i = 0; i < sizeE; ++i) {
    if (arr->holds(i)) {
      arrPtrE[i].objectPtr = newCopy(arr->elementObject(i));
    } else {
      arrPtrE[i].objectPtr.release();
    }
  }
  return *this;
}

void ebs_ObjectArr::collectivate() {
  for (int32 i = 0; i < sizeE; ++i) {
    if (holds(i)) arrPtrE[i].objectPtr->collectivate();
  }
}

void ebs_ObjectArr::setElement(int32 indexA, const ebs_Object& objectA) {
  ebs_ObjectRef& element = arrPtrE[indexA];
  if (element.objectPtr && element.objectPtr->classId().number == objectA.classId().number) {
    *element.objectPtr = objectA;
  } else {
    element = objectA;
  }
}

ebs_ObjectArr& ebs_ObjectArr::create(const ebs_ClassId& classIdA) {
  for (int32 i = 0; i < sizeE; ++i) arrPtrE[i].objectPtr.create(classIdA);
  return *this;
}

ebs_ObjectRef& ebs_ObjectArr::push() {
  exactAllocE = false;
  const int32 n = sizeE;
  if (n == 0) {
    size(1, true);
  } else if (n == allocatedSizeE) {
    ebs_ObjectArr shared;
    shared.assign(*this, 1);
    size(2 * n);
    assign(shared, 1);
    size(n + 1);
  } else {
    size(n + 1);
  }
  return arrPtrE[n];
}

ebs_ObjectArr& ebs_ObjectArr::assign(const ebs_ObjectCollection& collectionA, int32 copyTypeA) {
  if (&collectionA == this) return *this;
  const int32 n = collectionA.size();
  size(n);
  for (int32 i = 0; i < n && (copyTypeA == 0 || copyTypeA == 1); ++i) {
    ebs_ObjectPtr object = collectionA.elementPtr(i);
    if (!object) {
      arrPtrE[i].objectPtr.release();
    } else if (copyTypeA == 0) {
      arrPtrE[i] = *object;
    } else {
      arrPtrE[i].objectPtr = object;
    }
  }
  return *this;
}

ebs_ObjectArr& ebs_ObjectArr::assign(const ebs_ObjectCollection& collectionA,
                                     const ebs_IntArr& indexArrA, int32 copyTypeA) {
  if (&collectionA == this) {
    const ebs_ObjectArr shared(*this, 1);
    return assign(shared, indexArrA, copyTypeA);
  }
  size(indexArrA.size());
  for (int32 i = 0; i < sizeE && (copyTypeA == 0 || copyTypeA == 1); ++i) {
    ebs_ObjectPtr object = collectionA.elementPtr(indexArrA[i]);
    if (!object) {
      arrPtrE[i].objectPtr.release();
    } else if (copyTypeA == 0) {
      arrPtrE[i] = *object;
    } else {
      arrPtrE[i].objectPtr = object;
    }
  }
  return *this;
}

// ---------------------------------------------------------------- list

ebs_ObjectList::ebs_ObjectList(const ebs_ObjectList& listA)
    : ert_RefCounter(), ebs_ObjectCollection(listA), ert_TmplList<ebs_ObjectRef>() {
  *this = listA;
}

const ebs_Object& ebs_ObjectList::elementObject(int32 indexA) const {
  return heldObject(at(indexA).objectPtr.get(), "ebs_ObjectList", indexA);
}

ebs_Object& ebs_ObjectList::elementObject(int32 indexA) {
  return heldObject(at(indexA).objectPtr.get(), "ebs_ObjectList", indexA);
}

ebs_ObjectList& ebs_ObjectList::operator=(const ebs_ObjectList& listA) {
  if (&listA == this) return *this;
  assignElements<ebs_ObjectRef>(*this, listA);
  return *this;
}

ebs_Object& ebs_ObjectList::operator=(const ebs_Object& objectA) {
  if (auto* list = kindOf<ebs_ObjectList>(objectA, listIndex)) return *this = *list;
  if (auto* arr = kindOf<ebs_ObjectArr>(objectA, arrIndex)) {
    clear();
    for (int32 i = 0; i < arr->size(); ++i) append() = arr->arrPtrE[i];
    return *this;
  }
  if (auto* fList = kindOf<ebs_ObjectFList>(objectA, fListIndex)) {
    clear();
    for (int32 i = 0; i < fList->size(); ++i) {
      const ebs_ObjectPtr object = fList->elementPtr(i);
      ebs_ObjectRef& element = append();
      if (object) element = *object;
    }
    return *this;
  }
  if (auto* strings = kindOf<ebs_StringListObj>(objectA, 28)) {
    const ebs_ObjectFList files(*strings);
    return *this = static_cast<const ebs_Object&>(files);
  }
  cannotConvert("ebs_ObjectList", "operator=", objectA);
}

ebs_ObjectCollection& ebs_ObjectList::operator=(const ebs_ObjectCollection& collectionA) {
  *this = static_cast<const ebs_Object&>(collectionA);
  return *this;
}

bool ebs_ObjectList::operator==(const ebs_Object& objectA) const {
  const ebs_ObjectList* list = kindOf<ebs_ObjectList>(objectA, listIndex);
  if (list == nullptr || list->size() < sizeE) return false;
  for (int32 i = 0; i < sizeE; ++i) {
    if (!(at(i) == list->at(i))) return false;
  }
  return true;
}

const ebs_ClassId& ebs_ObjectList::classId() const { return cid(listIndex); }

esm_OutStream& ebs_ObjectList::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  if (isAscii(outA)) {
    for (int32 i = 0; i < sizeE; ++i) {
      outA.put('\n');
      at(i).write(outA);
    }
    return outA.write("\nend_of_list\n");
  }
  outA.write(sizeE);
  for (int32 i = 0; i < sizeE; ++i) at(i).write(outA);
  return outA;
}

esm_InStream& ebs_ObjectList::read(esm_InStream& inA) {
  // A refused record leaves the list as it was.
  ebs_readKeepingOnFailure<ebs_ObjectList>(*this, [&] {
    ebs_ClassId next;
    next.tryRead(inA);
    if (next.number == 0) {
      ebs_refuseCutClassId(inA);
      ebs_ObjectFList files;
      files.read(inA);
      *this = static_cast<const ebs_Object&>(files);
      return;
    }
    if (!next.isKindOf(cid(listIndex))) {
      ebs_ObjectRef ref;
      ref.read(inA);
      if (ref.objectPtr && ref.objectPtr->isKindOf(cid(28))) {
        ebs_ObjectFList files(*ref.objectPtr);
        markRecordNames(files, inA);
        *this = static_cast<const ebs_Object&>(files);
      } else if (ref.objectPtr) {
        *this = *ref.objectPtr;
      }
      return;
    }
    clear();
    ebs_Object::read(inA);
    readElements(inA);
  });
  return inA;
}

void ebs_ObjectList::readElements(esm_InStream& inA) {
  static constexpr const char* signature =
      "esm_InStream& ebs_ObjectList::read( esm_InStream& inA )";
  if (isAscii(inA)) {
    if (inA.test("load")) {
      readNamedFile(inA, *this);
      return;
    }
    readOpenEnded(inA, [this]() -> ebs_ObjectRef& { return append(); });
    return;
  }
  int32 n = 0;
  inA.read(n);
  ebs_checkCount(inA, n, 1, signature);
  for (int32 i = 0; i < n; ++i) append().read(inA);
}

ebs_Object& ebs_ObjectList::copy(const ebs_Object& objectA) {
  const ebs_ObjectList* list = kindOf<ebs_ObjectList>(objectA, listIndex);
  if (list == nullptr) cannotConvert("ebs_ObjectList", "copy", objectA);
  if (list == this) return *this;
  clear();
  for (int32 i = 0; i < list->size(); ++i) {
    ebs_ObjectRef& element = append();
    if (list->holds(i)) element.objectPtr = newCopy(list->elementObject(i));
  }
  return *this;
}

void ebs_ObjectList::collectivate() {
  for (int32 i = 0; i < sizeE; ++i) {
    if (holds(i)) at(i).objectPtr->collectivate();
  }
}

int32 ebs_ObjectList::index(const ebs_Object& objectA) const {
  for (int32 i = 0; i < sizeE; ++i) {
    if (at(i).objectPtr.get() == &objectA) return i;
  }
  return sizeE;
}

void ebs_ObjectList::setElement(int32 indexA, const ebs_Object& objectA) {
  ebs_ObjectRef& element = at(indexA);
  if (element.objectPtr) {
    *element.objectPtr = objectA;
  } else {
    element = objectA;
  }
}

ebs_ObjectList& ebs_ObjectList::assign(const ebs_ObjectCollection& collectionA, int32 copyTypeA) {
  if (&collectionA == this) return *this;
  size(collectionA.size());
  for (int32 i = 0; i < sizeE && (copyTypeA == 0 || copyTypeA == 1); ++i) {
    ebs_ObjectPtr object = collectionA.elementPtr(i);
    if (!object) {
      at(i).objectPtr.release();
    } else if (copyTypeA == 0) {
      at(i) = *object;
    } else {
      at(i).objectPtr = object;
    }
  }
  return *this;
}

// ---------------------------------------------------------------- set

ebs_ObjectSet::ebs_ObjectSet(const ebs_ObjectSet& setA)
    : ert_RefCounter(), ebs_ObjectCollection(setA), ert_TmplList<ebs_ObjectRef>() {
  *this = static_cast<const ebs_Object&>(setA);
}

ebs_ObjectSet& ebs_ObjectSet::operator=(const ebs_ObjectSet& setA) {
  if (&setA == this) return *this;
  idArrE = setA.idArrE;
  const int32 common = sizeE < setA.size() ? sizeE : setA.size();
  for (int32 i = 0; i < common; ++i) at(i).objectPtr = setA.at(i).objectPtr;
  for (int32 i = common; i < setA.size(); ++i) append().objectPtr = setA.at(i).objectPtr;
  while (sizeE > setA.size()) ert_TmplList<ebs_ObjectRef>::remove(sizeE - 1);
  return *this;
}

ebs_Object& ebs_ObjectSet::operator=(const ebs_Object& objectA) {
  const ebs_ObjectSet* set = kindOf<ebs_ObjectSet>(objectA, setIndex);
  if (set == nullptr) cannotConvert("ebs_ObjectSet", "operator=", objectA);
  if (set == this) return *this;
  assignElements<ebs_ObjectRef>(*this, *set);
  idArrE = set->idArrE;
  return *this;
}

ebs_ObjectCollection& ebs_ObjectSet::operator=(const ebs_ObjectCollection& collectionA) {
  *this = static_cast<const ebs_Object&>(collectionA);
  return *this;
}

bool ebs_ObjectSet::operator==(const ebs_Object& objectA) const {
  const ebs_ObjectSet* set = kindOf<ebs_ObjectSet>(objectA, setIndex);
  if (set == nullptr || !(idArrE == set->idArrE)) return false;
  for (int32 i = 0; i < sizeE; ++i) {
    if (!(at(i) == set->at(i))) return false;
  }
  return true;
}

const ebs_ClassId& ebs_ObjectSet::classId() const { return cid(setIndex); }

esm_OutStream& ebs_ObjectSet::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  if (isAscii(outA)) {
    for (int32 i = 0; i < sizeE; ++i) {
      outA.write("id = ");
      outA.write(idArrE[i]);
      outA.put('\n');
      at(i).write(outA);
      outA.put('\n');
    }
    return outA.write("end_of_list\n");
  }
  idArrE.write(outA);
  if (outA.ioTypeE != esm_IO_BINARY_2 && outA.ioTypeE != esm_IO_BINARY_3) outA.write(sizeE);
  for (int32 i = 0; i < sizeE; ++i) at(i).write(outA);
  return outA;
}

esm_InStream& ebs_ObjectSet::read(esm_InStream& inA) {
  // A refused record leaves the set as it was.
  ebs_readKeepingOnFailure<ebs_ObjectSet>(*this, [&] {
    free();
    ebs_Object::read(inA);
    if (isAscii(inA)) {
      const char* close = inA.test("{") ? "}" : "end_of_list";
      while (!inA.test(close)) {
        inA.skipWhite();
        if (inA.eof()) break;
        inA.read("id =");
        int32 id = 0;
        inA.read(id);
        add(id).read(inA);
      }
      return;
    }
    ebs_IntArr ids;
    ids.read(inA);
    if (inA.ioTypeE != esm_IO_BINARY_2 && inA.ioTypeE != esm_IO_BINARY_3) {
      int32 unused = 0;
      inA.read(unused);
    }
    for (int32 i = 0; i < ids.size(); ++i) {
      // Through add, so unsorted or repeated ids fail instead of breaking the order.
      add(ids[i]).read(inA);
    }
  });
  return inA;
}

ebs_Object& ebs_ObjectSet::copy(const ebs_Object& objectA) {
  const ebs_ObjectSet* set = kindOf<ebs_ObjectSet>(objectA, setIndex);
  if (set == nullptr) cannotConvert("ebs_ObjectSet", "copy", objectA);
  if (set == this) return *this;
  free();
  for (int32 i = 0; i < set->size(); ++i) {
    ebs_ObjectRef& element = append();
    if (set->holds(i)) element.objectPtr = newCopy(*set->at(i).objectPtr);
  }
  idArrE = set->idArrE;
  return *this;
}

void ebs_ObjectSet::collectivate() {
  for (int32 i = 0; i < sizeE; ++i) {
    if (holds(i)) at(i).objectPtr->collectivate();
  }
}

void ebs_ObjectSet::free() {
  idArrE.free();
  clear();
}

int32 ebs_ObjectSet::searchPosition(int32 idA) const {
  return ebs_IntArr::binarySearch(idA, idArrE);
}

int32 ebs_ObjectSet::findIndex(int32 idA) const {
  const int32 position = searchPosition(idA);
  return position < idArrE.size() && idArrE[position] == idA ? position : sizeE;
}

ebs_ObjectRef& ebs_ObjectSet::objectRef(int32 idA) {
  const int32 position = findIndex(idA);
  if (position >= sizeE) {
    throw ert_Error(
        "ebs_ObjectRef& ebs_ObjectSet::objectRef( int32 idA ): id '%i' is not contained", idA);
  }
  return at(position);
}

const ebs_ObjectRef& ebs_ObjectSet::objectRef(int32 idA) const {
  const int32 position = findIndex(idA);
  if (position >= sizeE) {
    throw ert_Error(
        "const ebs_ObjectRef& ebs_ObjectSet::objectRef( int32 idA ) const: id '%i' is not "
        "contained",
        idA);
  }
  return at(position);
}

const ebs_Object& ebs_ObjectSet::elementObject(int32 idA) const {
  return objectRef(idA).object(cid(11));
}

ebs_Object& ebs_ObjectSet::elementObject(int32 idA) { return objectRef(idA).object(cid(11)); }

void ebs_ObjectSet::setElement(int32 idA, const ebs_Object& objectA) { objectRef(idA) = objectA; }

void ebs_ObjectSet::insertId(int32 positionA, int32 idA) {
  const int32 n = idArrE.size();
  if (n == idArrE.allocatedSizeE) {
    idArrE.size(n + 64, true);
  }
  idArrE.size(n + 1, true);
  for (int32 p = n; p > positionA; --p) idArrE[p] = idArrE[p - 1];
  idArrE[positionA] = idA;
}

int32 ebs_ObjectSet::addId(int32 idA) {
  const int32 position = searchPosition(idA);
  if (position < idArrE.size() && idArrE[position] == idA) {
    throw ert_Error("int32 ebs_ObjectSet::addId( int32 idA ): id = %i is already in use", idA);
  }
  insertId(position, idA);
  return position;
}

ebs_ObjectRef& ebs_ObjectSet::add(int32 idA) { return insert(addId(idA)); }

ebs_ObjectRef& ebs_ObjectSet::set(int32 idA) {
  const int32 position = findIndex(idA);
  if (position < sizeE) return at(position);
  return add(idA);
}

ebs_Object& ebs_ObjectSet::set(int32 idA, const ebs_Object& objectA) {
  ebs_ObjectRef& element = set(idA);
  if (element.objectPtr && element.objectPtr->isKindOf(objectA.classId())) {
    *element.objectPtr = objectA;
    return *element.objectPtr;
  }
  return element = objectA;
}

ebs_Object& ebs_ObjectSet::object(int32 idA, const ebs_ClassId& classIdA) {
  ebs_ObjectRef& element = set(idA);
  if (!element.objectPtr || !element.objectPtr->isKindOf(classIdA)) {
    element.objectPtr.create(classIdA);
  }
  return *element.objectPtr;
}

void ebs_ObjectSet::remove(int32 idA) {
  const int32 position = findIndex(idA);
  if (position >= sizeE) return;
  for (int32 p = position; p + 1 < idArrE.size(); ++p) idArrE[p] = idArrE[p + 1];
  idArrE.size(idArrE.size() - 1, true);
  ert_TmplList<ebs_ObjectRef>::remove(position);
}

// ---------------------------------------------------------------- stack

ebs_ObjectStack::ebs_ObjectStack(const ebs_ObjectStack& stackA)
    : ert_RefCounter(), ebs_Object(stackA) {
  *this = stackA;
}

ebs_ObjectStack::~ebs_ObjectStack() {
  if (sizeE == 0) return;
  // Throwing here would end the process.
  ert_warning(
      "ebs_ObjectStack::~ebs_ObjectStack():\nStack is not empty at destruction.\nThis can be an "
      "indiaction for a stack leak.\nPlease check the code where this instance was used.\n");
}

ebs_ObjectStack& ebs_ObjectStack::operator=(const ebs_ObjectStack& stackA) {
  if (&stackA == this) return *this;
  arrE = stackA.arrE;
  sizeE = stackA.sizeE;
  lookAheadStepsE = stackA.lookAheadStepsE;
  return *this;
}

ebs_Object& ebs_ObjectStack::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<ebs_ObjectStack>(objectA, cid(stackIndex), true);
}

bool ebs_ObjectStack::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(stackIndex));
}

const ebs_ClassId& ebs_ObjectStack::classId() const { return cid(stackIndex); }

esm_OutStream& ebs_ObjectStack::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, cid(stackIndex), 100, true);
  if (!isAscii(outA)) {
    arrE.write(outA);
    outA.write(sizeE);
    return outA.write(lookAheadStepsE);
  }
  outA.write("{\n");
  outA.incIndent();
  outA.write("arr =  ");
  arrE.write(outA);
  outA.put('\n');
  outA.write("size = ");
  outA.write(sizeE);
  outA.put('\n');
  outA.write("look ahead steps = ");
  outA.write(lookAheadStepsE);
  outA.put('\n');
  outA.decIndent();
  return outA.write("}\n");
}

esm_InStream& ebs_ObjectStack::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ebs_ObjectStack>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, cid(stackIndex), 100, true);
    if (!isAscii(inA)) {
      arrE.read(inA);
      inA.read(sizeE);
      inA.read(lookAheadStepsE);
    } else {
      inA.read("{");
      while (!inA.test("}")) {
        if (inA.test("arr")) {
          inA.read("=");
          arrE.read(inA);
        } else if (inA.test("size")) {
          inA.read("=");
          inA.read(sizeE);
        } else if (inA.test("look ahead steps")) {
          inA.read("=");
          inA.read(lookAheadStepsE);
        } else {
          inA.parseError("'}' expected");
        }
      }
    }
    // push() hands out the slot at the stack size, which must exist.
    if (sizeE < 0 || sizeE > arrE.size()) {
      const int32 size = sizeE;
      sizeE = 0;
      inA.parseError(
          "esm_InStream& ebs_ObjectStack::read( esm_InStream& inA ): stack size %i exceeds the %i "
          "slots",
          size, arrE.size());
    }
    return inA;
  });
}

void ebs_ObjectStack::free() {
  arrE.free();
  sizeE = 0;
}

ebs_ObjectRef& ebs_ObjectStack::push() {
  if (sizeE == arrE.size()) arrE.push();
  return arrE[sizeE++];
}

ebs_Object& ebs_ObjectStack::push(const ebs_ClassId& classIdA) {
  ebs_ObjectRef& top = push();
  if (top.objectPtr && top.objectPtr->isKindOf(classIdA)) return *top.objectPtr;
  const int32 above = arrE.size() - sizeE;
  const int32 steps = above < lookAheadStepsE ? above : lookAheadStepsE;
  for (int32 k = 0; k < steps; ++k) {
    ebs_ObjectRef& slot = arrE[sizeE + k];
    if (slot.objectPtr && slot.objectPtr->isKindOf(classIdA)) {
      const ebs_ObjectPtr found = slot.objectPtr;
      slot.objectPtr = top.objectPtr;
      top.objectPtr = found;
      return *top.objectPtr;
    }
  }
  top.objectPtr.create(classIdA);
  return *top.objectPtr;
}

ebs_ObjectRef& ebs_ObjectStack::pop() {
  if (sizeE == 0) throw ert_Error("%s:\nStack is empty.", "ebs_ObjectRef& ebs_ObjectStack::pop()");
  return arrE[--sizeE];
}

void ebs_ObjectStack::pop(int32 sizeA) {
  if (sizeE < sizeA) {
    throw ert_Error("%s:\nStack size (%i) is smaller than sizeA (%i).",
                    "void ebs_ObjectStack::pop( int32 sizeA )", sizeE, sizeA);
  }
  sizeE -= sizeA;
}

// ---------------------------------------------------------------- file list

ebs_ObjectFList::ebs_ObjectFList(const ebs_ObjectFList& listA)
    : ert_RefCounter(), ebs_ObjectCollection(listA), ert_TmplList<ebs_ObjectFRef>() {
  *this = listA;
}

const ebs_Object& ebs_ObjectFList::elementObject(int32 indexA) const {
  return heldObject(at(indexA).ptrE.get(), "ebs_ObjectFList", indexA);
}

ebs_Object& ebs_ObjectFList::elementObject(int32 indexA) {
  return heldObject(at(indexA).ptrE.get(), "ebs_ObjectFList", indexA);
}

ebs_ObjectFList& ebs_ObjectFList::operator=(const ebs_ObjectFList& listA) {
  if (&listA == this) return *this;
  assignElements<ebs_ObjectFRef>(*this, listA);
  return *this;
}

ebs_Object& ebs_ObjectFList::operator=(const ebs_Object& objectA) {
  if (auto* list = kindOf<ebs_ObjectFList>(objectA, fListIndex)) return *this = *list;
  if (auto* list = kindOf<ebs_ObjectList>(objectA, listIndex)) {
    clear();
    for (int32 i = 0; i < list->size(); ++i) {
      ebs_ObjectFRef& element = append();
      if (list->objectPtr(i)) element = list->elementObject(i);
    }
    return *this;
  }
  if (auto* strings = kindOf<ebs_StringListObj>(objectA, 28)) {
    clear();
    ebs_StringList& names = const_cast<ebs_StringList&>(strings->valueE);
    for (int32 i = 0; i < names.size(); ++i) {
      ebs_ObjectFRPtr& ptr = append().ptrE;
      ptr.fileNameE = names[i];
      ptr.fileNameE.convertSlashes();
    }
    return *this;
  }
  cannotConvert("ebs_ObjectFList", "operator=", objectA);
}

ebs_ObjectCollection& ebs_ObjectFList::operator=(const ebs_ObjectCollection& collectionA) {
  *this = static_cast<const ebs_Object&>(collectionA);
  return *this;
}

bool ebs_ObjectFList::operator==(const ebs_Object& objectA) const {
  const ebs_ObjectFList* list = kindOf<ebs_ObjectFList>(objectA, fListIndex);
  if (list == nullptr || list->size() < sizeE) return false;
  for (int32 i = 0; i < sizeE; ++i) {
    const ebs_Object* mine = at(i).ptrE.get();
    const ebs_Object* theirs = list->at(i).ptrE.get();
    if (mine != theirs && (mine == nullptr || theirs == nullptr || !(*mine == *theirs))) {
      return false;
    }
  }
  return true;
}

const ebs_ClassId& ebs_ObjectFList::classId() const { return cid(fListIndex); }

esm_OutStream& ebs_ObjectFList::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  if (isAscii(outA)) {
    for (int32 i = 0; i < sizeE; ++i) {
      outA.put('\n');
      at(i).write(outA);
    }
    return outA.write("\nend_of_list\n");
  }
  outA.write(sizeE);
  for (int32 i = 0; i < sizeE; ++i) at(i).write(outA);
  return outA;
}

esm_InStream& ebs_ObjectFList::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ebs_ObjectFList>(*this, [&]() -> esm_InStream& {
    static constexpr const char* signature =
        "esm_InStream& ebs_ObjectFList::read( esm_InStream& inA )";
    ebs_ClassId next;
    next.tryRead(inA);
    if (next.number == 0) {
      ebs_refuseCutClassId(inA);
      ebs_StringList names;
      names.readLines(inA);
      clear();
      for (int32 i = 0; i < names.size(); ++i) {
        append().ptrE.setRecordName(names[i], inA.dirName(), true);
      }
      return inA;
    }
    if (next.number != cid(fListIndex).number) {
      ebs_ObjectRef ref;
      ref.read(inA);
      if (ref.objectPtr) *this = *ref.objectPtr;
      markRecordNames(*this, inA);
      return inA;
    }
    free();
    ebs_Object::read(inA);
    if (!isAscii(inA)) {
      int32 n = 0;
      inA.read(n);
      ebs_checkCount(inA, n, 1, signature);
      for (int32 i = 0; i < n; ++i) append().read(inA);
      return inA;
    }
    if (inA.test("load")) {
      readNamedFile(inA, *this);
      return inA;
    }
    while (!inA.test("end_of_list")) {
      inA.skipWhite();
      if (inA.eof()) break;
      append().read(inA);
    }
    return inA;
  });
}

ebs_Object& ebs_ObjectFList::copy(const ebs_Object& objectA) {
  const ebs_ObjectFList* list = kindOf<ebs_ObjectFList>(objectA, fListIndex);
  if (list == nullptr) cannotConvert("ebs_ObjectFList", "copy", objectA);
  if (list == this) return *this;
  const int32 common = sizeE < list->size() ? sizeE : list->size();
  for (int32 i = 0; i < common; ++i) elementObject(i).copy(list->elementObject(i));
  for (int32 i = common; i < list->size(); ++i) {
    append().ptrE.objectPtrE = newCopy(list->elementObject(i));
  }
  while (sizeE > list->size()) remove(sizeE - 1);
  return *this;
}

void ebs_ObjectFList::collectivate() {
  for (int32 i = 0; i < sizeE; ++i) at(i).ptrE.embed();
}

ebs_ObjectPtr ebs_ObjectFList::elementPtr(int32 indexA) const {
  ebs_ObjectFRPtr copy(at(indexA).ptrE);
  copy.get();
  return copy.objectPtrE;
}

void ebs_ObjectFList::setElement(int32 indexA, const ebs_Object& objectA) {
  elementObject(indexA) = objectA;
}

void ebs_ObjectFList::unloadElement(int32 indexA, bool recursiveA) {
  ebs_ObjectFRPtr& ptr = at(indexA).ptrE;
  if (ptr.fileNameE.length() > 0) {
    ptr.objectPtrE.release();
    return;
  }
  ebs_ObjectCollection::unloadElement(indexA, recursiveA);
}
