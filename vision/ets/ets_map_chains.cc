/*
 * Scales vectors to unit length and runs vectors or 2D points through a collection of maps in
 * order. Both chain classes keep their maps behind one object reference and share the templates
 * below for size, element access, assignment and records; they differ in the class record their
 * elements must match. Assignment takes any collection without looking at its elements. The kind
 * of an element is checked when it is fetched for mapping, and for the whole chain when a record
 * is read.
 */
#include "vision/ets/ets_map_chains.h"

#include "vision/ebs/ebs_library.h"
#include "vision/ets/ets_library.h"

namespace {

constexpr int32 collectionIndex = 33;  // of the object system's table
// This index and those below go through ets_cid into the ets table, which has 52 records and no
// range check, so they must follow any change in the order of that table. The 33 here is unrelated
// to the 33 above, which indexes ebs_classIdArr.
constexpr int32 vectorMap2DIndex = 33;
constexpr int32 vectorMapIndex = 35;
constexpr int32 normalizerIndex = 42;
constexpr int32 vectorMapArrIndex = 43;
constexpr int32 vectorMap2DArrIndex = 44;
// Appears in records as "1.00"; a chain record that says 1.01 is refused.
constexpr int32 version = 100;

// Null unless the class record matches and the C++ cast succeeds too, so callers need only one
// test for a wrong object.
template <class T>
const T* kindOf(const ebs_Object& objectA, const ebs_ClassId& cidA) {
  return objectA.isKindOf(cidA) ? dynamic_cast<const T*>(&objectA) : nullptr;
}

// The referenced collection, null for an empty reference.
const ebs_ObjectCollection* collectionOf(const ebs_ObjectRef& refA, const char* classNameA) {
  if (refA.isEmpty()) return nullptr;
  const auto* collection =
      kindOf<ebs_ObjectCollection>(*refA.objectPtr, ebs_classIdArr[collectionIndex]);
  // The empty reference has already returned, so null here means an object of the wrong kind. A
  // reference to a single map therefore throws instead of passing for an empty chain.
  if (collection == nullptr) {
    throw ert_Error("%s: the map arr ref holds '%s', not an ebs_ObjectCollection", classNameA,
                    refA.objectPtr->classId().name);
  }
  return collection;
}

// An empty reference counts as 0 maps, which makes the mapping loops copy their input unchanged; a
// reference to something other than a collection throws.
int32 chainSize(const ebs_ObjectRef& refA, const char* classNameA) {
  const ebs_ObjectCollection* collection = collectionOf(refA, classNameA);
  return collection != nullptr ? collection->size() : 0;
}

// Element indexA of the chain as a map of class Map (record mapCidA).
template <class Map>
const Map& chainElement(const ebs_ObjectRef& refA, int32 indexA, const ebs_ClassId& mapCidA,
                        const char* classNameA) {
  const ebs_ObjectCollection* collection = collectionOf(refA, classNameA);
  // With an empty reference every index is out of range. The reference is a public member and can
  // change between calls, so the collection, the index and the element's kind are checked on each
  // access.
  if (collection == nullptr || indexA < 0 || indexA >= collection->size()) {
    throw ert_RangeError("%s: map index %i out of range", classNameA, indexA);
  }
  const ebs_Object& object = collection->elementObject(indexA);
  const Map* map = kindOf<Map>(object, mapCidA);
  if (map == nullptr) {
    throw ert_Error("%s: element %i of class '%s' is not an %s", classNameA, indexA,
                    object.classId().name, mapCidA.name);
  }
  return *map;
}

// Binary records hold the version header and the reference alone; the label and the line end exist
// only in ascii. readChain must take the items in the same order.
void writeChain(esm_OutStream& outA, const ebs_ObjectRef& refA) {
  ebs_version(outA, ebs_classIdArr[collectionIndex], version, true);
  if (outA.ioTypeE != esm_IO_ASCII) {
    refA.write(outA);
    return;
  }
  outA.write("map arr ref = ");
  refA.write(outA);
  outA.write("\n");
}

// Reads the chain's body and checks that every element is a map of its kind,
// so that applying a damaged model never casts wrongly.
template <class Map>
void readChain(esm_InStream& inA, const ebs_ClassId& cidA, ebs_ObjectRef& refA,
               const ebs_ClassId& mapCidA) {
  ebs_version(inA, cidA, version, true);
  if (inA.ioTypeE == esm_IO_ASCII) inA.read("map arr ref =");
  refA.read(inA);
  // Held in a local because the checks below use its characters as the prefix of their error
  // messages.
  const ebs_String signature = ebs_format("esm_InStream& %s::read( esm_InStream& inA )", cidA.name);
  try {
    // Inside the try block because chainSize itself throws when the reference that was read holds
    // no collection.
    const int32 n = chainSize(refA, signature.cStr());
    for (int32 i = 0; i < n; ++i) chainElement<Map>(refA, i, mapCidA, signature.cStr());
  } catch (...) {
    // Drops the refused collection before the error travels on, so refA does not keep objects that
    // failed the check.
    refA.objectPtr.release();
    throw;
  }
}

// A chain takes a chain of its own class (record cidA), or holds any
// collection by reference.
template <class Chain>
Chain& assignChain(Chain& chainA, const ebs_Object& objectA, const ebs_ClassId& cidA) {
  // A chain is tried first, so its maps are taken over directly. A collection that contains a
  // chain is different: that chain becomes one element, applied as a single map.
  if (const auto* chain = kindOf<Chain>(objectA, cidA)) return chainA = *chain;
  if (objectA.isKindOf(ebs_classIdArr[collectionIndex])) {
    // Elements are not checked here. A collection with a wrong element is accepted and throws once
    // that element is fetched.
    chainA.mapArrRefE = objectA;
    return chainA;
  }
  // Does not return; it ends the path on which objectA is neither a chain of this class nor a
  // collection.
  ebs_throwCannotConvert(cidA.name, objectA, true);
}

void collectivateChain(ebs_ObjectRef& refA) {
  if (!refA.isEmpty()) refA.objectPtr->collectivate();
}

}  // namespace

// ---------------------------------------------------------------- ets_Normalizer

ets_Normalizer& ets_Normalizer::operator=(const ets_Normalizer&) { return *this; }

ebs_Object& ets_Normalizer::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<ets_Normalizer>(objectA, ets_cid(normalizerIndex), true);
}

const ebs_ClassId& ets_Normalizer::classId() const { return ets_cid(normalizerIndex); }

esm_OutStream& ets_Normalizer::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), version, true);
  return outA;
}

esm_InStream& ets_Normalizer::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ets_Normalizer>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), version, true);
    return inA;
  });
}

// The cast selects the ebs_Object overload, which checks the class; without it this operator would
// call itself. The chains below forward in the same way.
ets_VectorMap& ets_Normalizer::operator=(const ets_VectorMap& mapA) {
  *this = static_cast<const ebs_Object&>(mapA);
  return *this;
}

// Works on a copy in outVecA, so (3, 4) with length 5 gives (0.6, 0.8) and inVecA stays as it is
// when the two are distinct objects.
const ets_VectorMap& ets_Normalizer::map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const {
  outVecA = inVecA;
  outVecA.normalize();
  return *this;
}

// ---------------------------------------------------------------- ets_VectorMapArr

ets_VectorMapArr::ets_VectorMapArr(const ets_VectorMapArr& arrA)
    : ert_RefCounter(), ets_VectorMap() {
  *this = arrA;
}

ets_VectorMapArr& ets_VectorMapArr::operator=(const ets_VectorMapArr& arrA) {
  // Assigning a chain to itself leaves the reference alone instead of copying it onto itself.
  if (&arrA != this) mapArrRefE = arrA.mapArrRefE;
  return *this;
}

ebs_Object& ets_VectorMapArr::operator=(const ebs_Object& objectA) {
  return assignChain(*this, objectA, ets_cid(vectorMapArrIndex));
}

const ebs_ClassId& ets_VectorMapArr::classId() const { return ets_cid(vectorMapArrIndex); }

esm_OutStream& ets_VectorMapArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  writeChain(outA, mapArrRefE);
  return outA;
}

esm_InStream& ets_VectorMapArr::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ets_VectorMapArr>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    readChain<ets_VectorMap>(inA, classId(), mapArrRefE, ets_cid(vectorMapIndex));
    return inA;
  });
}

void ets_VectorMapArr::collectivate() { collectivateChain(mapArrRefE); }

ets_VectorMap& ets_VectorMapArr::operator=(const ets_VectorMap& mapA) {
  *this = static_cast<const ebs_Object&>(mapA);
  return *this;
}

const ets_VectorMap& ets_VectorMapArr::map(const ets_FloatVec& inVecA,
                                           ets_FloatVec& outVecA) const {
  // Taken before outVecA is written, so a reference that holds no collection throws with the
  // output untouched. A wrong element found later in the loop throws with outVecA holding the
  // result of the maps before it.
  const int32 n = size();
  outVecA = inVecA;
  for (int32 i = 0; i < n; ++i) {
    // The result goes to a separate vector first, so no map reads its input from the vector it is
    // writing to.
    const ets_FloatVec t = element(i).map(outVecA);
    outVecA = t;
  }
  return *this;
}

int32 ets_VectorMapArr::size() const { return chainSize(mapArrRefE, "ets_VectorMapArr"); }

const ets_VectorMap& ets_VectorMapArr::element(int32 indexA) const {
  return chainElement<ets_VectorMap>(mapArrRefE, indexA, ets_cid(vectorMapIndex),
                                     "const ets_VectorMap& ets_VectorMapArr::element( int32 "
                                     "indexA ) const");
}

// ---------------------------------------------------------------- ets_VectorMap2DArr

ets_VectorMap2DArr::ets_VectorMap2DArr(const ets_VectorMap2DArr& arrA)
    : ert_RefCounter(), ets_VectorMap2D() {
  *this = arrA;
}

ets_VectorMap2DArr& ets_VectorMap2DArr::operator=(const ets_VectorMap2DArr& arrA) {
  if (&arrA != this) mapArrRefE = arrA.mapArrRefE;
  return *this;
}

ebs_Object& ets_VectorMap2DArr::operator=(const ebs_Object& objectA) {
  return assignChain(*this, objectA, ets_cid(vectorMap2DArrIndex));
}

const ebs_ClassId& ets_VectorMap2DArr::classId() const { return ets_cid(vectorMap2DArrIndex); }

esm_OutStream& ets_VectorMap2DArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  writeChain(outA, mapArrRefE);
  return outA;
}

esm_InStream& ets_VectorMap2DArr::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ets_VectorMap2DArr>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    readChain<ets_VectorMap2D>(inA, classId(), mapArrRefE, ets_cid(vectorMap2DIndex));
    return inA;
  });
}

void ets_VectorMap2DArr::collectivate() { collectivateChain(mapArrRefE); }

ets_VectorMap2D& ets_VectorMap2DArr::operator=(const ets_VectorMap2D& mapA) {
  *this = static_cast<const ebs_Object&>(mapA);
  return *this;
}

// Same order as the vector chain: doubling followed by a shift of (1, 0) takes (1, 2) to (2, 4)
// and then to (3, 4).
const ets_VectorMap2D& ets_VectorMap2DArr::map(const ets_Float2DVec& inVecA,
                                               ets_Float2DVec& outVecA) const {
  const int32 n = size();
  outVecA = inVecA;
  for (int32 i = 0; i < n; ++i) outVecA = element(i).mapOne(outVecA);
  return *this;
}

int32 ets_VectorMap2DArr::size() const { return chainSize(mapArrRefE, "ets_VectorMap2DArr"); }

const ets_VectorMap2D& ets_VectorMap2DArr::element(int32 indexA) const {
  return chainElement<ets_VectorMap2D>(mapArrRefE, indexA, ets_cid(vectorMap2DIndex),
                                       "const ets_VectorMap2D& ets_VectorMap2DArr::element( "
                                       "int32 indexA ) const");
}
