/*
 * Keeps objects under ids or strings in two parallel arrays, keys and object pointers, where equal
 * positions belong together. The entries form two ascending runs: a block of blockSizeE entries
 * and a tail behind it. set inserts new keys into the tail, and mergeBlocks folds the tail into
 * the block once it holds fillMergeSizeE entries, so that adding moves few entries and index needs
 * just two binary searches. Code that adds, removes or reads entries must keep the arrays in step
 * and both runs in order.
 */
#include "vision/ebs/ebs_keyed_sets.h"

#include <cstdlib>

#include "vision/ebs/ebs_library.h"
#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ebs/ebs_string_records.h"
#include "vision/ert/ert_numerics.h"

namespace {

const ebs_ClassId& cid(int32 indexA) { return ebs_classIdArr[indexA]; }

bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

// The leading number of textA as atol reads it, without overflow.
int64 leadingLong(const char* textA) {
  while (*textA == ' ' || *textA == '\t' || *textA == '\n' || *textA == '\r') ++textA;
  const bool negative = *textA == '-';
  if (*textA == '-' || *textA == '+') ++textA;
  // Unsigned, so that too many digits wrap around instead of overflowing, which is undefined for
  // signed types. For -12 the loop builds 12, and 0 - 12 wraps to the pattern of -12.
  uint64 value = 0;
  for (; *textA >= '0' && *textA <= '9'; ++textA) value = value * 10 + (*textA - '0');
  return static_cast<int64>(negative ? 0 - value : value);
}

// Null unless objectA is of the class at indexA and the cast succeeds, so callers can try one
// class after another.
template <class T>
const T* exactly(const ebs_Object& objectA, int32 indexA) {
  return objectA.isKindOf(cid(indexA)) ? dynamic_cast<const T*>(&objectA) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- template

template <class KeyT>
ebs_String ebs_TmplKeyedSet<KeyT>::signature(const char* resultA, const char* nameA,
                                             const char* suffixA) const {
  // The key type supplies the class name and the argument text, so each of the two sets reports
  // errors under its own name.
  return ebs_format("%s %s::%s( %s )%s", resultA, KeyT::className, nameA, KeyT::argText, suffixA);
}

template <class KeyT>
const ebs_ClassId& ebs_TmplKeyedSet<KeyT>::classId() const {
  return cid(KeyT::classIndex);
}

template <class KeyT>
ebs_TmplKeyedSet<KeyT>& ebs_TmplKeyedSet<KeyT>::operator=(const ebs_TmplKeyedSet& setA) {
  if (&setA == this) return *this;
  ebs_ObjectArr::operator=(static_cast<const ebs_ObjectArr&>(setA));
  fillMergeSizeE = setA.fillMergeSizeE;
  blockSizeE = setA.blockSizeE;
  this->keyArr().size(setA.keyArr().size());
  for (int32 i = 0; i < this->keyArr().size(); ++i) {
    // Emptied first, so that store starts from a default key whatever the slot held before.
    this->keyArr()[i] = typename KeyT::Stored();
    KeyT::store(this->keyArr()[i], KeyT::get(setA.keyArr()[i]));
  }
  // The copied block size still fits the copied runs, so they can be merged here: the copy ends as
  // one run, while setA keeps its two.
  mergeBlocks();
  return *this;
}

template <class KeyT>
ebs_Object& ebs_TmplKeyedSet<KeyT>::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<ebs_TmplKeyedSet>(objectA, classId(), true);
}

// Compares by key and not by position, because equal sets may be split differently: 1 3 | 2 holds
// the same keys as 1 2 3. With equal sizes and no duplicate keys, looking in one direction is
// enough.
template <class KeyT>
bool ebs_TmplKeyedSet<KeyT>::operator==(const ebs_Object& objectA) const {
  const ebs_TmplKeyedSet* set = exactly<ebs_TmplKeyedSet>(objectA, KeyT::classIndex);
  if (set == nullptr || set->size() != size()) return false;
  for (int32 i = 0; i < set->size(); ++i) {
    const int32 mine = index(set->keyAt(i));
    if (mine < 0 || !(arrPtrE[mine] == set->arrPtrE[i])) return false;
  }
  return true;
}

template <class KeyT>
void ebs_TmplKeyedSet<KeyT>::collectivate() {
  for (int32 i = 0; i < sizeE; ++i) {
    if (arrPtrE[i].objectPtr) arrPtrE[i].objectPtr->collectivate();
  }
}

template <class KeyT>
void ebs_TmplKeyedSet<KeyT>::free() {
  ebs_ObjectArr::free();
  this->keyArr().free();
  // Must fall together with the arrays: index would otherwise search beyond their end, and
  // mergeBlocks would throw.
  blockSizeE = 0;
}

// Binary search in the half-open range [loA, hiA), which must ascend; an empty range gives -1. For
// 9 in 2 5 9, mid is 1, 5 is too small, loA becomes 2 and the next mid hits.
template <class KeyT>
int32 ebs_TmplKeyedSet<KeyT>::search(Arg keyA, int32 loA, int32 hiA) const {
  while (loA < hiA) {
    const int32 mid = loA + (hiA - loA) / 2;
    const int32 order = KeyT::compare(keyA, keyAt(mid));
    if (order == 0) return mid;
    if (order > 0) {
      loA = mid + 1;
    } else {
      hiA = mid;
    }
  }
  return -1;
}

// A key lies in one run at most, so the order of the two searches does not affect the result. The
// position holds only until set, remove or a merge moves entries.
template <class KeyT>
int32 ebs_TmplKeyedSet<KeyT>::index(Arg keyA) const {
  const int32 inBlock = search(keyA, 0, blockSizeE);
  return inBlock >= 0 ? inBlock : search(keyA, blockSizeE, this->keyArr().size());
}

// A missing key throws here, whereas set would add it.
template <class KeyT>
ebs_ObjectRef& ebs_TmplKeyedSet<KeyT>::objectRef(Arg keyA) {
  const int32 i = index(keyA);
  if (i < 0) {
    throw ert_Error("%s:\n'%s' is not contained",
                    signature("ebs_ObjectRef&", "objectRef", "").cStr(), KeyT::text(keyA).cStr());
  }
  return arrPtrE[i];
}

template <class KeyT>
const ebs_ObjectRef& ebs_TmplKeyedSet<KeyT>::objectRef(Arg keyA) const {
  const int32 i = index(keyA);
  if (i < 0) {
    throw ert_Error("%s:\n'%s' is not contained",
                    signature("const ebs_ObjectRef&", "objectRef", " const").cStr(),
                    KeyT::text(keyA).cStr());
  }
  return arrPtrE[i];
}

// Returns the element of keyA, adding an empty one when the key is new. The reference points into
// the array, so a later addition, removal or merge can make it stale: fetch it again instead of
// keeping it.
template <class KeyT>
ebs_ObjectRef& ebs_TmplKeyedSet<KeyT>::set(Arg keyA) {
  const int32 found = index(keyA);
  if (found >= 0) return arrPtrE[found];
  if constexpr (std::is_same<KeyT, ebs_StringKey>::value) {
    // Checked before either array grows, so a refused key leaves the set unchanged.
    if (keyA.contains("\"")) {
      throw ert_Error("%s:\nstringA contains '\"'", signature("ebs_ObjectRef&", "set", "").cStr());
    }
  }
  const int32 n = this->keyArr().size();
  // Doubles the capacity when it is used up and then sets the true size, so a long series of
  // additions reallocates rarely: with 4 of 4 used, room is made for 8 and the size becomes 5.
  if (n == this->keyArr().allocatedSizeE) this->keyArr().size(n > 0 ? 2 * n : 1, true);
  this->keyArr().size(n + 1, true);
  this->keyArr()[n] = typename KeyT::Stored();
  KeyT::store(this->keyArr()[n], keyA);
  // Extends the objects in step with the keys; the release makes sure that the new element starts
  // empty.
  push().objectPtr.release();
  // Swaps the new entry forward until the key before it is smaller or the tail begins; the block
  // is not touched. With block 1 4 9 and tail 3 7, the key 5 passes 7 and stops behind 3. Key and
  // object swap together.
  for (int32 p = n; p > blockSizeE && KeyT::compare(keyAt(p), keyAt(p - 1)) <= 0; --p) {
    const typename KeyT::Stored key = this->keyArr()[p];
    this->keyArr()[p] = this->keyArr()[p - 1];
    this->keyArr()[p - 1] = key;
    const ebs_ObjectPtr object = arrPtrE[p].objectPtr;
    arrPtrE[p].objectPtr = arrPtrE[p - 1].objectPtr;
    arrPtrE[p - 1].objectPtr = object;
  }
  // A fillMergeSizeE of 1 or less merges after every addition.
  if (this->keyArr().size() - blockSizeE >= fillMergeSizeE) mergeBlocks();
  // Looked up again, because the swaps and the merge have moved the new entry away from n.
  const int32 i = index(keyA);
  if (i < 0) {
    throw ert_Error("%s:\ninternal error - lookup failed",
                    signature("ebs_ObjectRef&", "set", "").cStr());
  }
  return arrPtrE[i];
}

template <class KeyT>
ebs_Object& ebs_TmplKeyedSet<KeyT>::object(Arg keyA, const ebs_ClassId& classIdA) {
  ebs_ObjectRef& element = set(keyA);
  // An object of the wanted class is kept with its value, so repeated calls give the same object;
  // an empty element or another class gets a new one.
  if (!element.objectPtr || element.objectPtr->classId().number != classIdA.number) {
    element.objectPtr.create(classIdA);
  }
  return *element.objectPtr;
}

// Assigns the value to the set's own object of the same class, so the element does not refer to
// objectA itself.
template <class KeyT>
ebs_Object& ebs_TmplKeyedSet<KeyT>::setObject(Arg keyA, const ebs_Object& objectA) {
  ebs_Object& object = this->object(keyA, objectA.classId());
  object = objectA;
  return object;
}

// Merges in place from the back: the tail is copied out first, which frees its slots, and target
// never reaches a block entry that is still to be read. With block 1 4 9 and tail 3 7, positions 4
// down to 1 take 9, 7, 4 and 3. The loop ends with the tail, because the remaining block entry 1
// is already in place.
template <class KeyT>
void ebs_TmplKeyedSet<KeyT>::mergeBlocks() {
  const int32 n = this->keyArr().size();
  if (blockSizeE > n) {
    throw ert_Error("%s:\ninternal error blockSizeE > size()",
                    ebs_format("void %s::mergeBlocks()", KeyT::className).cStr());
  }
  if (blockSizeE == n) return;
  // Without a block the tail is one ordered run already and just becomes the block.
  if (blockSizeE > 0) {
    const int32 k = n - blockSizeE;
    ert_TmplArr<typename KeyT::Stored> tailKeys;
    ert_TmplArr<ebs_ObjectPtr> tailObjects;
    tailKeys.size(k);
    tailObjects.size(k);
    for (int32 j = 0; j < k; ++j) {
      tailKeys[j] = this->keyArr()[blockSizeE + j];
      tailObjects[j] = arrPtrE[blockSizeE + j].objectPtr;
    }
    int32 i = blockSizeE - 1;
    for (int32 j = k - 1, target = n - 1; j >= 0; --target) {
      if (i >= 0 && KeyT::compare(keyAt(i), KeyT::get(tailKeys[j])) > 0) {
        this->keyArr()[target] = this->keyArr()[i];
        arrPtrE[target].objectPtr = arrPtrE[i].objectPtr;
        --i;
      } else {
        this->keyArr()[target] = tailKeys[j];
        arrPtrE[target].objectPtr = tailObjects[j];
        --j;
      }
    }
  }
  blockSizeE = n;
}

// Throws unless the arrays have equal lengths and each run ascends strictly, so equal neighbours
// fail too.
template <class KeyT>
void ebs_TmplKeyedSet<KeyT>::checkConsistency() const {
  const ebs_String name = ebs_format("void %s::checkConsistency() const", KeyT::className);
  const bool ids = std::is_same<KeyT, ebs_IdKey>::value;
  if (this->keyArr().size() != size()) {
    throw ert_Error("%s:\nsize mismatch: %s.size() = %i, ebs_ObjectArr::size() = %i", name.cStr(),
                    ids ? "idArrE" : "stringPtrArrE", this->keyArr().size(), size());
  }
  // The runs are checked apart, because the first key of the tail may well be smaller than the
  // last one of the block.
  const int32 runs[][2] = {{0, blockSizeE}, {blockSizeE, this->keyArr().size()}};
  for (const auto& run : runs) {
    for (int32 i = run[0] + 1; i < run[1]; ++i) {
      if (KeyT::compare(keyAt(i), keyAt(i - 1)) <= 0) {
        throw ert_Error("%s:\norder error: %s, %s", name.cStr(), KeyT::slotText(i, keyAt(i)).cStr(),
                        KeyT::slotText(i - 1, keyAt(i - 1)).cStr());
      }
    }
  }
}

template <class KeyT>
esm_OutStream& ebs_TmplKeyedSet<KeyT>::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), 100, true);
  if (outA.ioTypeE != esm_IO_ASCII) {
    // read expects these three numbers in this order. The entries follow in array order, so the
    // block size still describes them.
    outA.write(fillMergeSizeE).write(blockSizeE).write(sizeE);
    for (int32 i = 0; i < sizeE; ++i) {
      KeyT::write(outA, keyAt(i));
      arrPtrE[i].write(outA);
    }
    return outA;
  }
  // The labels are the words that read looks for; a change here needs the same change there.
  outA.write("fill merge size = ");
  outA.write(fillMergeSizeE);
  outA.put('\n');
  outA.write("block size =    ");
  outA.write(blockSizeE);
  outA.put('\n');
  outA.write("size =          ");
  outA.write(sizeE);
  outA.put('\n');
  for (int32 i = 0; i < sizeE; ++i) {
    KeyT::write(outA, keyAt(i));
    outA.write(" = ");
    if (arrPtrE[i].objectPtr) {
      arrPtrE[i].objectPtr->write(outA);
      outA.put('\n');
    } else {
      outA.write("NULL\n");
    }
  }
  return outA;
}

// Brings both arrays to nA entries and empties the elements, so that reading does not start from
// objects left over from earlier content.
template <class KeyT>
void ebs_TmplKeyedSet<KeyT>::resizeEntries(int32 nA) {
  size(nA);
  this->keyArr().size(nA);
  for (int32 i = 0; i < nA; ++i) arrPtrE[i].objectPtr.release();
}

// Accepts the counted layout that write produces and, in ASCII, a free list of 'key = value'
// pairs. The list ends with end_of_list or stands in braces; after the word interpret, braces are
// required and the values go through readValue.
template <class KeyT>
esm_InStream& ebs_TmplKeyedSet<KeyT>::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ebs_TmplKeyedSet<KeyT>>(*this, [&]() -> esm_InStream& {
    const ebs_String readSignature =
        ebs_format("esm_InStream& %s::read( esm_InStream& inA )", KeyT::className);
    ebs_Object::read(inA);
    ebs_version(inA, classId(), 100, true);
    const bool ascii = isAscii(inA);
    // Tested apart from the block size, because a free list may also begin with this line.
    if (ascii && inA.test("fill merge size =")) inA.read(fillMergeSizeE);
    if (!ascii || inA.test("block size =")) {
      if (!ascii) inA.read(fillMergeSizeE);
      int32 block = 0, n = 0;
      inA.read(block);
      if (ascii) inA.read("size =");
      inA.read(n);
      ebs_checkCount(inA, n, 1, readSignature);
      // Both runs are merged right after reading: a block beyond the entries
      // would be merged out of range.
      if (block < 0 || block > n) {
        inA.parseError("%s: block size %i does not lie in [0, %i]", readSignature.cStr(), block, n);
      }
      resizeEntries(n);
      // No block is claimed while its keys are still being read; the true size is set after the
      // loop.
      blockSizeE = 0;
      for (int32 i = 0; i < n; ++i) {
        KeyT::read(inA, this->keyArr()[i]);
        if (ascii) inA.read("=");
        arrPtrE[i].read(inA);
      }
      blockSizeE = block;
      // Each run must ascend before the merge can rely on it; a key that both
      // runs hold shows only in the merged order.
      checkConsistency();
      mergeBlocks();
      checkConsistency();
      return inA;
    }
    // The list replaces the old entries, but fillMergeSizeE stays as it was or as just read.
    free();
    const bool interpret = inA.test("interpret");
    if (interpret && !inA.test("{")) {
      inA.parseError("Interpretable content must be enclosed in brackets '{ ... }'");
    }
    const char* close = interpret || inA.test("{") ? "}" : "end_of_list";
    while (!inA.test(close)) {
      inA.skipWhite();
      // The end of the stream ends the list like the closing word.
      if (inA.eof()) break;
      typename KeyT::Stored key = typename KeyT::Stored();
      KeyT::read(inA, key);
      inA.read("=");
      // Both ways reach the element through set, so a key that comes twice gets the later value
      // and no second entry.
      if (interpret) {
        readValue(inA, KeyT::get(key));
      } else {
        set(KeyT::get(key)).read(inA);
      }
    }
    mergeBlocks();
    checkConsistency();
    return inA;
  });
}

// The first character chooses the class: a quote makes a string, a digit, sign or point a double,
// true and false a bool, an apostrophe a copy of an earlier entry, and a brace a list. The rest is
// loaded as an object. So 'a = 5' stores a double although it has no point.
template <class KeyT>
void ebs_TmplKeyedSet<KeyT>::readValue(esm_InStream& inA, Arg keyA) {
  inA.skipWhite();
  // At the end of the stream the zero matches none of the cases below.
  const uint8 first = inA.eof() ? 0 : inA.peek();
  if (first == '"') {
    static_cast<ebs_StringObj&>(object(keyA, cid(27))).valueE.read(inA);
    return;
  }
  if (first == '+' || first == '-' || first == '.' || (first >= '0' && first <= '9')) {
    auto& number = static_cast<ebs_DoubleObj&>(object(keyA, cid(31)));
    inA.read(number.valueE);
    return;
  }
  if ((first == 't' && inA.test("true")) || (first == 'f' && inA.test("false"))) {
    static_cast<ebs_BoolObj&>(object(keyA, cid(29))).valueE = first == 't';
    return;
  }
  if (first == '\'') {
    inA.get();
    typename KeyT::Stored reference = typename KeyT::Stored();
    KeyT::readReference(inA, reference);
    inA.read("'");
    const int32 i = index(KeyT::get(reference));
    if (i < 0 || !arrPtrE[i].objectPtr) {
      // The whole key: an id in decimal, however wide.
      inA.parseError("Identifier '%s' was not defined.", KeyT::text(KeyT::get(reference)).cStr());
    }
    // Held by a pointer of its own, because adding keyA can move the entries, after which i may
    // name another one.
    const ebs_ObjectPtr source = arrPtrE[i].objectPtr;
    object(keyA, source->classId()) = *source;
    return;
  }
  if (first == '{') {
    inA.get();
    auto& list = static_cast<ebs_ObjectList&>(object(keyA, cid(21)));
    // object() may return a list that the key already had, whose elements must not remain.
    list.clear();
    while (!inA.test("}")) {
      // The result is ignored, so commas between the elements are optional.
      inA.test(",");
      inA.skipWhite();
      if (inA.eof()) break;
      list.append().objectPtr.load(inA);
    }
    return;
  }
  // The backslash is dropped and what follows is loaded as an object, even if its first character
  // would have chosen a case above.
  if (first == '\\') inA.get();
  set(keyA).objectPtr.load(inA);
}

// The method bodies are visible only in this source, so each key type must be instantiated here;
// another key type would need its own line.
template class ebs_TmplKeyedSet<ebs_IdKey>;
template class ebs_TmplKeyedSet<ebs_StringKey>;

// ---------------------------------------------------------------- id set

ebs_Object& ebs_ObjectISet::operator=(const ebs_Object& objectA) {
  // Entries of an ebs_ObjectSet are added one by one: equal ids are replaced and other ids of this
  // set stay. Other classes go to the base assignment, which replaces the whole content.
  if (const auto* set = exactly<ebs_ObjectSet>(objectA, 32)) {
    for (int32 i = 0; i < set->size(); ++i) {
      const int32 id = set->idArrE[i];
      this->set(id) = set->objectRef(id);
    }
    return *this;
  }
  return ebs_TmplKeyedSet<ebs_IdKey>::operator=(objectA);
}

namespace {

// The element's value converted to int32, by the classes in test order.
int32 toInt32Of(const ebs_Object& objectA, const char* signatureA) {
  if (auto* v = exactly<ebs_IntObj>(objectA, 26)) return v->valueE;
  if (auto* v = exactly<ebs_Int64Obj>(objectA, 37)) {
    // Keeps the low 32 bits without clamping: 4294967301, which is 2^32 + 5, becomes 5.
    return static_cast<int32>(static_cast<uint64>(v->valueE));
  }
  if (auto* v = exactly<ebs_FloatObj>(objectA, 25)) return ert_truncSat<int32>(v->valueE);
  if (auto* v = exactly<ebs_DoubleObj>(objectA, 31)) return ert_truncSat<int32>(v->valueE);
  if (auto* v = exactly<ebs_StringObj>(objectA, 27)) {
    // Reads only the leading number: '12 mm' gives 12 and a text without one gives 0. Larger
    // values lose their high bits as above.
    return static_cast<int32>(static_cast<uint64>(leadingLong(v->valueE)));
  }
  throw ert_Error("%s:\ncannot convert '%s' to int32", signatureA, objectA.classId().name);
}

double toDoubleOf(const ebs_Object& objectA, const char* signatureA) {
  if (auto* v = exactly<ebs_DoubleObj>(objectA, 31)) return v->valueE;
  if (auto* v = exactly<ebs_FloatObj>(objectA, 25)) return v->valueE;
  if (auto* v = exactly<ebs_IntObj>(objectA, 26)) return v->valueE;
  // A double has 53 bits of precision, so larger integers may be rounded.
  if (auto* v = exactly<ebs_Int64Obj>(objectA, 37)) return static_cast<double>(v->valueE);
  if (auto* v = exactly<ebs_StringObj>(objectA, 27)) return atof(v->valueE);
  throw ert_Error("%s:\ncannot convert '%s' to double", signatureA, objectA.classId().name);
}

const ebs_Object& valueOf(const ebs_ObjectRef& refA) { return refA.object(cid(11)); }

}  // namespace

int32 ebs_ObjectISet::toInt32(int64 idA) const {
  return toInt32Of(valueOf(objectRef(idA)), "int32 ebs_ObjectISet::toInt32( int64 idA ) const");
}

// indexA is a position in [0, size()), not an id, and the entry found there changes as keys are
// added or merged.
int32 ebs_ObjectISet::indexedToInt32(int32 indexA) const {
  return toInt32Of(valueOf(arrPtrE[indexA]),
                   "int32 ebs_ObjectISet::indexedToInt32( int32 indexA ) const");
}

double ebs_ObjectISet::indexedToDouble(int32 indexA) const {
  return toDoubleOf(valueOf(arrPtrE[indexA]),
                    "double ebs_ObjectISet::indexedToDouble( int32 indexA ) const");
}

// ---------------------------------------------------------------- string set

float ebs_ObjectSSet::toFloat(const ebs_String& stringA) const {
  const ebs_Object& value = valueOf(objectRef(stringA));
  if (auto* v = exactly<ebs_FloatObj>(value, 25)) return v->valueE;
  if (auto* v = exactly<ebs_DoubleObj>(value, 31)) return static_cast<float>(v->valueE);
  if (auto* v = exactly<ebs_IntObj>(value, 26)) return static_cast<float>(v->valueE);
  if (auto* v = exactly<ebs_Int64Obj>(value, 37)) return static_cast<float>(v->valueE);
  if (auto* v = exactly<ebs_StringObj>(value, 27)) return static_cast<float>(atof(v->valueE));
  throw ert_Error("%s:\ncannot convert '%s' to float",
                  "float ebs_ObjectSSet::toFloat( const ebs_String& stringA ) const",
                  value.classId().name);
}

double ebs_ObjectSSet::toDouble(const ebs_String& stringA) const {
  return toDoubleOf(valueOf(objectRef(stringA)),
                    "double ebs_ObjectSSet::toDouble( const ebs_String& stringA ) const");
}

// Integers are true when not zero; strings and floating-point values throw instead of being
// interpreted.
bool ebs_ObjectSSet::toBool(const ebs_String& stringA) const {
  const ebs_Object& value = valueOf(objectRef(stringA));
  if (auto* v = exactly<ebs_BoolObj>(value, 29)) return v->valueE;
  if (auto* v = exactly<ebs_Int64Obj>(value, 37)) return v->valueE != 0;
  if (auto* v = exactly<ebs_IntObj>(value, 26)) return v->valueE != 0;
  throw ert_Error("%s:\ncannot convert '%s' to bool",
                  "bool ebs_ObjectSSet::toBool( const ebs_String& stringA ) const",
                  value.classId().name);
}

// Returns the string inside the stored object without a copy, so the reference lasts only as long
// as that object. Numbers are not turned into text but throw.
const ebs_String& ebs_ObjectSSet::toString(const ebs_String& stringA) const {
  const ebs_Object& value = valueOf(objectRef(stringA));
  if (auto* v = exactly<ebs_StringObj>(value, 27)) return v->valueE;
  throw ert_Error("%s:\ncannot convert '%s' to const ebs_String&",
                  "const ebs_String& ebs_ObjectSSet::toString( const ebs_String& stringA ) const",
                  value.classId().name);
}

// Closes the gap by moving the later entries down one place in both arrays, which keeps each run
// in order. A missing key changes nothing.
void ebs_ObjectSSet::remove(const ebs_String& stringA) {
  const int32 p = index(stringA);
  if (p < 0) return;
  const int32 n = sizeE;
  for (int32 i = p; i + 1 < n; ++i) {
    stringPtrArrE[i] = stringPtrArrE[i + 1];
    arrPtrE[i].objectPtr = arrPtrE[i + 1].objectPtr;
  }
  // After the shift the last slot repeats the one before it; emptying it drops that second
  // reference before the arrays shrink.
  arrPtrE[n - 1].objectPtr.release();
  stringPtrArrE[n - 1] = ebs_StringPtr();
  size(n - 1);
  stringPtrArrE.size(n - 1);
  // Only a gap inside the block moves its border: with block a d k and tail c, removing d leaves a
  // block of 2, while removing c leaves it at 3.
  if (p < blockSizeE) --blockSizeE;
}

// Adds the entries of setA to this set: keys present in both take the reference from setA, and
// keys found only here stay. The merge comes before the self check, so assigning a set to itself
// still leaves it as one run.
ebs_ObjectSSet& ebs_ObjectSSet::assign(const ebs_ObjectSSet& setA) {
  mergeBlocks();
  if (&setA == this) return *this;
  for (int32 i = 0; i < setA.size(); ++i) set(*setA.stringPtrArrE[i]) = setA.arrPtrE[i];
  return *this;
}
