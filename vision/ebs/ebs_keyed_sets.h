#ifndef VISION_EBS_EBS_KEYED_SETS_H_
#define VISION_EBS_EBS_KEYED_SETS_H_

// Dictionaries of vision objects under unique keys: int64 ids
// (ebs_ObjectISet) or strings (ebs_ObjectSSet). The elements are those of
// the underlying object array; a parallel key array holds the keys in two
// ascending runs, a merged block and a tail of recent insertions that is
// merged into the block once it holds fillMergeSizeE entries.

#include <utility>

#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_string.h"

// Keys of the id set.
struct ebs_IdKey {
  typedef int64 Stored;
  typedef int64 Arg;
  static constexpr const char* className = "ebs_ObjectISet";
  static constexpr const char* argText = "int64 idA";
  static constexpr int32 classIndex = 41;
  static int32 compare(int64 aA, int64 bA) { return aA < bA ? -1 : (aA > bA ? 1 : 0); }
  static int64 get(const Stored& storedA) { return storedA; }
  static void store(Stored& storedA, int64 keyA) { storedA = keyA; }
  static ebs_String text(int64 keyA) { return ebs_format("%lli", static_cast<long long>(keyA)); }
  static ebs_String slotText(int32 indexA, int64 keyA) {
    return ebs_format("idArrE[ %i ] = %lli", indexA, static_cast<long long>(keyA));
  }
  static void write(esm_OutStream& outA, int64 keyA) { outA.write(keyA); }
  static void read(esm_InStream& inA, Stored& storedA) { inA.read(storedA); }
  // Ids as a reference of the interpretable form names them: "'5'".
  static void readReference(esm_InStream& inA, Stored& storedA) { inA.read(storedA); }
};

// Keys of the string set.
struct ebs_StringKey {
  typedef ebs_StringPtr Stored;
  typedef const ebs_String& Arg;
  static constexpr const char* className = "ebs_ObjectSSet";
  static constexpr const char* argText = "const ebs_String& stringA";
  static constexpr int32 classIndex = 39;
  static int32 compare(const ebs_String& aA, const ebs_String& bA) { return ebs_compare(aA, bA); }
  static const ebs_String& get(const Stored& storedA) { return *storedA; }
  static void store(Stored& storedA, const ebs_String& keyA) { *storedA = keyA; }
  static ebs_String text(const ebs_String& keyA) { return keyA; }
  static ebs_String slotText(int32 indexA, const ebs_String& keyA) {
    return ebs_format("*stringPtrArrE[ %i ] = %s", indexA, keyA.cStr());
  }
  static void write(esm_OutStream& outA, const ebs_String& keyA) { keyA.write(outA); }
  static void read(esm_InStream& inA, Stored& storedA) { storedA->read(inA); }
  static void readReference(esm_InStream& inA, Stored& storedA) { storedA->readTo(inA, '\''); }
};

template <class KeyT>
class ebs_TmplKeyedSet : public ebs_ObjectArr {
 public:
  typedef typename KeyT::Arg Arg;

  ebs_TmplKeyedSet() = default;
  ebs_TmplKeyedSet(const ebs_TmplKeyedSet& setA) : ert_RefCounter(), ebs_ObjectArr() {
    *this = setA;
  }
  ebs_TmplKeyedSet& operator=(const ebs_TmplKeyedSet& setA);

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  ebs_Object& copy(const ebs_Object& objectA) override { return *this = objectA; }
  void collectivate() override;
  void free() override;

  using ebs_ObjectArr::index;
  // The position of the key, or -1.
  int32 index(Arg keyA) const;
  ebs_ObjectRef& objectRef(Arg keyA);
  const ebs_ObjectRef& objectRef(Arg keyA) const;
  // The element of the key, inserted empty when the key is new.
  ebs_ObjectRef& set(Arg keyA);
  // The element's object when it has exactly class classIdA, else a new one.
  ebs_Object& object(Arg keyA, const ebs_ClassId& classIdA);
  // Stores a deep copy of objectA under the key.
  ebs_Object& setObject(Arg keyA, const ebs_Object& objectA);
  void mergeBlocks();
  void checkConsistency() const;

  int32 fillMergeSizeE = 1024;
  int32 blockSizeE = 0;
  ert_TmplArr<typename KeyT::Stored> keyArrE;

 protected:
  decltype(KeyT::get(std::declval<typename KeyT::Stored>())) keyAt(int32 indexA) const {
    return KeyT::get(keyArrE[indexA]);
  }
  ebs_String signature(const char* resultA, const char* nameA, const char* suffixA) const;
  // Resizes both arrays to n entries before a stored form is read.
  void resizeEntries(int32 nA);
  void readInterpreted(esm_InStream& inA, const char* closeA);
  void readValue(esm_InStream& inA, Arg keyA);

 private:
  int32 search(Arg keyA, int32 loA, int32 hiA) const;
};

class ebs_ObjectISet : public ebs_TmplKeyedSet<ebs_IdKey> {
 public:
  ebs_ObjectISet() = default;
  ebs_ObjectISet(const ebs_ObjectISet& setA) = default;
  ebs_ObjectISet& operator=(const ebs_ObjectISet& setA) {
    ebs_TmplKeyedSet<ebs_IdKey>::operator=(setA);
    return *this;
  }
  // Also takes an ebs_ObjectSet: its elements are added under their ids.
  ebs_Object& operator=(const ebs_Object& objectA) override;

  int32 toInt32(int64 idA) const;
  int32 indexedToInt32(int32 indexA) const;
  double indexedToDouble(int32 indexA) const;
};

class ebs_ObjectSSet : public ebs_TmplKeyedSet<ebs_StringKey> {
 public:
  ebs_ObjectSSet() = default;
  ebs_ObjectSSet(const ebs_ObjectSSet& setA) = default;
  ebs_ObjectSSet& operator=(const ebs_ObjectSSet& setA) {
    ebs_TmplKeyedSet<ebs_StringKey>::operator=(setA);
    return *this;
  }
  using ebs_TmplKeyedSet<ebs_StringKey>::operator=;

  float toFloat(const ebs_String& stringA) const;
  double toDouble(const ebs_String& stringA) const;
  bool toBool(const ebs_String& stringA) const;
  const ebs_String& toString(const ebs_String& stringA) const;
  void remove(const ebs_String& stringA);
  // Stores deep copies of every entry of setA; other entries stay.
  ebs_ObjectSSet& assign(const ebs_ObjectSSet& setA);
};

#endif  // VISION_EBS_EBS_KEYED_SETS_H_
