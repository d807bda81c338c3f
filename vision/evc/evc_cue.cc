/*
 * Gives cues and relators their default behaviour and implements two concrete cues, a float vector
 * and an array of cues. A comparison made through a relator goes from the cue to the relator,
 * whose default hands it back to the first cue's own sim; base cues answer such calls by throwing,
 * so a concrete cue overrides what it supports. Collections build their results from their
 * elements' results, which lets them nest. The stream methods and the template methods are
 * separate paths: within each, writer and reader must keep the same field order.
 */
#include "vision/evc/evc_cue.h"

#include <cmath>

#include "vision/ert/ert_numerics.h"
#include "vision/evc/evc_compact_cue.h"
#include "vision/evc/evc_library.h"
#include "vision/vfh/vfh_fast_fermi.h"

namespace {

// These are positions in evc_classIdArr, not class numbers. A template carries the number member
// of the entry found there, so the constants must follow the order of that table.
constexpr int32 cueIndex = 1;
constexpr int32 relatorIndex = 4;
constexpr int32 cueArrIndex = 7;
constexpr int32 floatCueIndex = 15;
constexpr int32 floatCueVersion = 102;

const ebs_ClassId& cid(int32 indexA) { return evc_classIdArr[indexA]; }

bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

// The wrapping sum of countA words.
uint32 wordSum(const uint32* arrA, int64 countA) {
  // Unsigned arithmetic wraps modulo 2^32, which the checksum relies on; the order of the words
  // does not affect the result.
  uint32 sum = 0;
  for (int64 i = 0; i < countA; ++i) sum += arrA[i];
  return sum;
}

}  // namespace

// ---------------------------------------------------------------- evc_Cue

ebs_Object& evc_Cue::operator=(const ebs_Object& objectA) {
  // The converted argument has the static type evc_Cue, so overload resolution picks the evc_Cue
  // assignment and the call does not come back here. The other classes use the same pattern.
  return *this = ebs_convertible<evc_Cue>(objectA, cid(cueIndex), true);
}

const ebs_ClassId& evc_Cue::classId() const { return cid(cueIndex); }

void evc_Cue::score(float) {
  throw ert_Error("%s:\nFunction is not available for %s.\n", "void evc_Cue::score( float scoreA )",
                  classId().name);
}

int32 evc_Cue::exportArr(uint32*, int32) const {
  throw ert_NotImplementedError(
      "int32 evc_Cue::exportArr( uint32* arrA, int32 arrSizeA ) const:\nFunction is not "
      "implemented in '%s'\n",
      classId().name);
}

int32 evc_Cue::importArr(const uint32*, int32) {
  throw ert_NotImplementedError(
      "int32 evc_Cue::importArr( const uint32* arrA, int32 arrSizeA ):\nFunction is not "
      "implemented in '%s'\n",
      classId().name);
}

float evc_Cue::sim(const evc_Cue& cueA) const {
  throw ert_NotImplementedError(
      "float evc_Cue::sim( const evc_Cue& cueA ) const: cue '%s' cannot compute similarity to "
      "'%s'; function is not implemented",
      classId().name, cueA.classId().name);
}

// Lets the relator decide how to compare. The default relator answers with the one-argument sim of
// this cue, so the exchange ends there; a relator override that called this form with itself would
// recurse without end.
float evc_Cue::sim(const evc_Cue& cueA, const evc_Relator& relatorA) const {
  return relatorA.sim(*this, cueA);
}

float evc_Cue::disp(const evc_Cue& cueA, ets_Float2DVec&) const {
  throw ert_NotImplementedError(
      "float evc_Cue::disp( const evc_Cue& cueA, ets_Float2DVec& vecA ) const: cue '%s' cannot "
      "compute disparity to '%s'; function is not implemented",
      classId().name, cueA.classId().name);
}

void evc_Cue::vec(const evc_Cue& cueA, ets_FloatVec&) const {
  throw ert_NotImplementedError(
      "void evc_Cue::vec( const evc_Cue& cueA, ets_FloatVec& vecA ) const: cue '%s' cannot "
      "compute vector relation to '%s'; function is not implemented",
      classId().name, cueA.classId().name);
}

// A null pointer means that the cue offers no transform; it is a regular result, not an error.
ebs_ObjectPtr evc_Cue::createTrafo(int32) const { return ebs_ObjectPtr(); }

// ---------------------------------------------------------------- evc_Relator

ebs_Object& evc_Relator::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<evc_Relator>(objectA, cid(relatorIndex), true);
}

const ebs_ClassId& evc_Relator::classId() const { return cid(relatorIndex); }

// Accepts every kind of cue. A positive answer does not promise that sim succeeds, because a cue
// class without its own sim throws.
bool evc_Relator::isCue1Compatible(const ebs_ClassId& classIdA) const {
  return classIdA.isKindOf(cid(cueIndex));
}

bool evc_Relator::isCue2Compatible(const ebs_ClassId& classIdA) const {
  return classIdA.isKindOf(cid(cueIndex));
}

float evc_Relator::sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const {
  return cue1A.sim(cue2A);
}

float evc_Relator::disp(const evc_Cue& cue1A, const evc_Cue& cue2A, ets_Float2DVec& vecA) const {
  return cue1A.disp(cue2A, vecA);
}

float evc_Relator::sim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A,
                       int32 arr2SizeA) const {
  return evc_sim(arr1A, arr1SizeA, arr2A, arr2SizeA);
}

void evc_Relator::vec(const evc_Cue& cue1A, const evc_Cue& cue2A, ets_FloatVec& vecA) const {
  cue1A.vec(cue2A, vecA);
}

// The size argument plays no part in the result; the checksum test gets only the pointer.
int32 evc_Relator::repair(void* templatePtrA, int32) const {
  return evc_templateChecksum(static_cast<const uint32*>(templatePtrA)) ? 0 : 10;
}

int32 evc_Relator::repair(void* templatePtrA) const {
  // Must come before the next line, which reads word 0 through the pointer. Null gives the same
  // code as a failed checksum.
  if (templatePtrA == nullptr) return 10;
  return repair(templatePtrA, static_cast<int32>(*static_cast<const uint32*>(templatePtrA)));
}

bool evc_Relator::isConsistent(const void* templatePtrA, ebs_String* reportPtrA) const {
  // Only failures write the report, so after a success the caller's string still holds its earlier
  // content.
  auto fail = [&](const char* reasonA) {
    if (reportPtrA != nullptr) *reportPtrA = reasonA;
    return false;
  };
  if (templatePtrA == nullptr) return fail("Template pointer is NULL\n");
  const uint32* words = static_cast<const uint32*>(templatePtrA);
  // Word 0 counts bytes, so 512 gives 128 words and passes, while 508 gives 127 and is refused.
  // The range is tested before the checksum, which receives no length of its own. A short cue
  // array, such as an empty one of 4 words, falls below this range although importArr takes it.
  const uint32 count = words[0] / 4;
  if (count < 128 || count > 32768) {
    return fail("Suspect corruption: Template header contains incorrect size value.\n");
  }
  if (!evc_templateChecksum(words)) return fail("Suspect corruption: Checksum test failed\n");
  return true;
}

// ---------------------------------------------------------------- evc_FloatCue

ebs_Object& evc_FloatCue::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<evc_FloatCue>(objectA, cid(floatCueIndex), true);
}

evc_Cue& evc_FloatCue::operator=(const evc_Cue& cueA) {
  return *this = ebs_convertible<evc_FloatCue>(cueA, cid(floatCueIndex), true);
}

// The copy constructor also relies on this method, so a new member must be copied here as well as
// written and read.
evc_FloatCue& evc_FloatCue::operator=(const evc_FloatCue& cueA) {
  if (&cueA == this) return *this;
  formatIdE = cueA.formatIdE;
  fermiCenterE = cueA.fermiCenterE;
  fermiFactorE = cueA.fermiFactorE;
  vecE = cueA.vecE;
  return *this;
}

const ebs_ClassId& evc_FloatCue::classId() const { return cid(floatCueIndex); }

esm_OutStream& evc_FloatCue::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), floatCueVersion, true);
  // The binary record has the same values in the same order as the text record, without labels or
  // line ends. New fields belong at the end, behind a higher version, because the reader stops
  // early for older records.
  if (!isAscii(outA)) {
    vecE.write(outA);
    outA.write(formatIdE);
    outA.write(fermiCenterE);
    return outA.write(fermiFactorE);
  }
  outA.write("vec = ");
  vecE.write(outA);
  outA.put('\n');
  outA.write("format id = ");
  outA.write(formatIdE);
  outA.put('\n');
  outA.write("fermi center = ");
  outA.write(fermiCenterE);
  outA.put('\n');
  outA.write("fermi factor = ");
  outA.write(fermiFactorE);
  outA.put('\n');
  return outA;
}

esm_InStream& evc_FloatCue::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<evc_FloatCue>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    const int32 version = ebs_version(inA, classId(), floatCueVersion, true);
    const bool ascii = isAscii(inA);
    if (ascii) inA.read("vec =");
    vecE.read(inA);
    // Records below version 101 end after the vector, and those below 102 after the format id. The
    // fields they lack are not set here.
    if (version < 101) return inA;
    if (ascii) inA.read("format id =");
    inA.read(formatIdE);
    if (version < 102) return inA;
    if (ascii) inA.read("fermi center =");
    inA.read(fermiCenterE);
    if (ascii) inA.read("fermi factor =");
    return inA.read(fermiFactorE);
  });
}

namespace {

// Shared precondition of sim and vec: the other cue must be a float cue, or a kind of one, with
// the same format id. The kind is tested before the cast so that a wrong class gives a message
// naming it; signatureA puts the calling method into the error.
const evc_FloatCue& comparable(const evc_FloatCue& selfA, const evc_Cue& cueA,
                               const char* signatureA) {
  if (!cueA.isKindOf(cid(floatCueIndex))) {
    throw ert_Error("%s:\ncannot compare with %s", signatureA, cueA.classId().name);
  }
  const evc_FloatCue& other = dynamic_cast<const evc_FloatCue&>(cueA);
  if (other.formatIdE != selfA.formatIdE) {
    throw ert_Error("%s:\nCues have incompatible formats", signatureA);
  }
  return other;
}

}  // namespace

float evc_FloatCue::sim(const evc_Cue& cueA) const {
  const evc_FloatCue& other =
      comparable(*this, cueA, "float evc_FloatCue::sim( const evc_Cue& cueA ) const");
  // Averaging both cues' parameters keeps the result independent of which cue is asked. Centres
  // 0.2 and 0.4 with factors of 20 give c = 0.3 and f = 20; a dot product of 0.5 then passes (0.5
  // - 0.3) * 20 = 4 to the Fermi function.
  const float c = (fermiCenterE + other.fermiCenterE) / 2;
  const float f = (fermiFactorE + other.fermiFactorE) / 2;
  const ets_FloatVec& a = vecE;
  const ets_FloatVec& b = other.vecE;
  // Vectors of equal size are used as stored, without normalisation. Two empty vectors also come
  // this way and give the Fermi value of -c * f, not 0.
  if (a.size() == b.size()) {
    float s = 0;
    for (int32 i = 0; i < a.size(); ++i) s = ert_fma(a[i], b[i], s);
    return vfh_fastFermi((s - c) * f);
  }
  const ets_FloatVec& longer = a.size() > b.size() ? a : b;
  const ets_FloatVec& shorter = a.size() > b.size() ? b : a;
  // q is the squared length of the longer vector's prefix and d the dot product over that prefix.
  // Only the longer vector is rescaled, since cutting it changes its length. For (3, 4, 12)
  // against (0.6, 0.8), q = 25 and d = 5, so the rescaled product is 5 / 5 = 1.
  float q = 0, d = 0;
  for (int32 i = 0; i < shorter.size(); ++i) {
    q = ert_fma(longer[i], longer[i], q);
    d = ert_fma(shorter[i], longer[i], d);
  }
  // Written as a negation so that NaN is caught along with zero. An empty shorter vector or an
  // all-zero prefix ends here with a plain 0, before the division by the root of q.
  if (!(q > 0)) return 0.0f;
  const float x = static_cast<float>((d / std::sqrt(static_cast<double>(q)) - c) * f);
  return vfh_fastFermi(x);
}

void evc_FloatCue::vec(const evc_Cue& cueA, ets_FloatVec& vecA) const {
  const evc_FloatCue& other = comparable(
      *this, cueA, "void evc_FloatCue::vec( const evc_Cue& cueA, ets_FloatVec& vecA ) const");
  // Elements past the shorter vector are dropped, and two empty operands give an empty result. The
  // Fermi parameters and the rescaling done in sim have no part here.
  const int32 n = vecE.size() < other.vecE.size() ? vecE.size() : other.vecE.size();
  vecA.size(n);
  for (int32 i = 0; i < n; ++i) vecA[i] = vecE[i] * other.vecE[i];
}

// ---------------------------------------------------------------- evc_CueCollection

float evc_CueCollection::sim(const evc_Cue& cueA) const {
  // Entry 5 of the class table marks collections. Elements pair by index and surplus ones are
  // ignored: sizes 3 and 5 give three pairs, and similarities 0.9, 0.6 and 0.3 average to 0.6.
  if (cueA.isKindOf(evc_classIdArr[5])) {
    const evc_CueCollection& other = dynamic_cast<const evc_CueCollection&>(cueA);
    const int32 n = size() < other.size() ? size() : other.size();
    if (n == 0) return 0.0f;
    double sum = 0;
    for (int32 i = 0; i < n; ++i) sum += cue(i).sim(other.cue(i));
    return static_cast<float>(sum / n);
  }
  // A cue that is no collection is compared with each element in turn, and the mean is returned.
  if (size() == 0) return 0.0f;
  double sum = 0;
  for (int32 i = 0; i < size(); ++i) sum += cue(i).sim(cueA);
  return static_cast<float>(sum / size());
}

float evc_CueCollection::disp(const evc_Cue& cueA, ets_Float2DVec& vecA) const {
  // Cleared before the early return, so an empty pairing yields a zero vector together with
  // similarity 0.
  vecA = ets_Float2DVec(0, 0);
  const bool paired = cueA.isKindOf(evc_classIdArr[5]);
  const evc_CueCollection* other = paired ? &dynamic_cast<const evc_CueCollection&>(cueA) : nullptr;
  // other is null unless the argument is a collection, so every use of it has to stay behind the
  // paired test.
  const int32 n = paired ? (size() < other->size() ? size() : other->size()) : size();
  if (n == 0) return 0.0f;
  double sum = 0;
  for (int32 i = 0; i < n; ++i) {
    ets_Float2DVec step;
    sum += cue(i).disp(paired ? other->cue(i) : cueA, step);
    vecA.x += step.x;
    vecA.y += step.y;
  }
  // The vector is an unweighted mean, whatever the similarities are: steps (2, 0) and (4, 2) give
  // (3, 1).
  vecA.x = static_cast<float>(vecA.x * (1.0 / n));
  vecA.y = static_cast<float>(vecA.y * (1.0 / n));
  return static_cast<float>(sum / n);
}

void evc_CueCollection::dispArr(const evc_CueCollection& cueArrA, ets_Float2DVecArr& vecArrA,
                                ebs_FloatArr& simArrA) const {
  // Unlike sim and disp, this does not shorten to the common size: each own element needs a
  // partner. Surplus cues in cueArrA are ignored.
  if (cueArrA.size() < size()) {
    throw ert_Error(
        "void evc_CueCollection::dispArr( const evc_CueCollection& cueArrA, ets_Float2DVecArr& "
        "vecArrA, ebs_FloatArr& simArrA ) const:\ncueArrA holds %i cues, %i needed",
        cueArrA.size(), size());
  }
  // Both outputs are sized before the loop because disp writes straight into their elements. Entry
  // i belongs to element i and no mean is formed.
  vecArrA.size(size());
  simArrA.size(size());
  for (int32 i = 0; i < size(); ++i) simArrA[i] = cue(i).disp(cueArrA.cue(i), vecArrA[i]);
}

ebs_ObjectPtr evc_CueCollection::createTrafo(int32 precisionA) const {
  // The first element speaks for the whole collection, so an empty one has no transform to offer.
  if (size() == 0) return ebs_ObjectPtr();
  return cue(0).createTrafo(precisionA);
}

// ---------------------------------------------------------------- evc_CueArr

ebs_Object& evc_CueArr::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<evc_CueArr>(objectA, cid(cueArrIndex), true);
}

evc_Cue& evc_CueArr::operator=(const evc_Cue& cueA) {
  return *this = ebs_convertible<evc_CueArr>(cueA, cid(cueArrIndex), true);
}

evc_CueCollection& evc_CueArr::operator=(const evc_CueCollection& cueA) {
  return *this = ebs_convertible<evc_CueArr>(cueA, cid(cueArrIndex), true);
}

evc_CueArr& evc_CueArr::operator=(const evc_CueArr& cueA) {
  if (&cueA == this) return *this;
  arrE = cueA.arrE;
  return *this;
}

const ebs_ClassId& evc_CueArr::classId() const { return cid(cueArrIndex); }

esm_OutStream& evc_CueArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  return arrE.write(outA);
}

esm_InStream& evc_CueArr::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<evc_CueArr>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    arrE.read(inA);
    // The array can hold objects of other classes, while cue() casts to evc_Cue, so a foreign
    // element is refused at load time. An empty slot passes and still counts in size(), but cue()
    // throws for it.
    for (int32 i = 0; i < arrE.size(); ++i) {
      if (arrE[i].objectPtr && !arrE[i].objectPtr->isKindOf(cid(cueIndex))) {
        throw ert_Error("esm_InStream& evc_CueArr::read( esm_InStream& inA ): element %i is a %s",
                        i, arrE[i].objectPtr->classId().name);
      }
    }
    return inA;
  });
}

const evc_Cue& evc_CueArr::cue(int32 indexA) const {
  if (indexA < 0 || indexA >= arrE.size() || !arrE[indexA].objectPtr) {
    throw ert_RangeError("const evc_Cue& evc_CueArr::cue( int32 indexA ) const: no cue at %i",
                         indexA);
  }
  return dynamic_cast<const evc_Cue&>(*arrE[indexA].objectPtr);
}

// Counts words, not bytes: elements of 10 and 6 words give 4 + 10 + 6 = 20, and word 0 of the
// template then holds 80.
int32 evc_CueArr::exportSize() const {
  int32 n = 4;
  for (int32 i = 0; i < size(); ++i) n += cue(i).exportSize();
  return n;
}

int32 evc_CueArr::exportArr(uint32* arrA, int32 arrSizeA) const {
  const int32 n = exportSize();
  // The full size is checked before the first word is written, so a buffer that is too small stays
  // untouched.
  if (n > arrSizeA) {
    throw ert_Error(
        "int32 evc_CueArr::exportArr( uint32* arrA, int32 arrSizeA ) const:\nbuffer "
        "too small");
  }
  arrA[0] = static_cast<uint32>(4 * n);
  arrA[1] = cid(cueArrIndex).number;
  arrA[2] = static_cast<uint32>(size());
  // The checksum word must be 0 while the sum is taken. If the other words sum to 0x10, it becomes
  // 0xFFFFFFEF and the total is 0xFFFFFFFF.
  arrA[3] = 0;
  int32 position = 4;
  for (int32 i = 0; i < size(); ++i) {
    // Each element starts where the previous one ended. Its returned count must match its
    // exportSize, because the checksum range n comes from those sizes.
    position += cue(i).exportArr(arrA + position, arrSizeA - position);
  }
  // Over the words actually written, so that the whole template sums to
  // 0xFFFFFFFF whatever the elements carry.
  arrA[3] = 0xFFFFFFFFu - wordSum(arrA, n);
  return n;
}

int32 evc_CueArr::importArr(const uint32* arrA, int32 arrSizeA) {
  static const char* const signature =
      "int32 evc_CueArr::importArr( const uint32* arrA, int32 arrSizeA )";
  // Guards the reads of the four header words below.
  if (arrSizeA < 4) throw ert_Error("%s:\nBuffer too small\n", signature);
  const uint32 n = arrA[0] / 4;
  // The declared size may be smaller than the buffer but not larger. The lower limit of 4 also
  // keeps the unsigned n - 4 below from wrapping round.
  if (n > static_cast<uint32>(arrSizeA) || n < 4) {
    throw ert_Error("%s:\nBuffer too small\n", signature);
  }
  if (arrA[1] != classId().number) {
    throw ert_Error("%s:\nObject id mismatch (detected id is of object %s)\n", signature,
                    ebs_isRegistered(arrA[1]) ? ebs_classId(arrA[1]).name : "unknown");
  }
  // Every element takes at least one word.
  if (arrA[2] > n - 4) throw ert_Error("%s:\nData Corrupt\n", signature);
  // The count is at most n - 4 here, so it fits int32 and the array is never sized beyond what the
  // template could hold.
  const int32 count = static_cast<int32>(arrA[2]);
  arrE.size(count);
  int32 position = 4;
  for (int32 i = 0; i < count; ++i) {
    // Room is measured against the declared size, not the buffer. With n = 20 the first element
    // has 16 words; if it uses 10, the next starts at 14 with 6 left.
    const int32 room = static_cast<int32>(n) - position;
    // The order matters: at least two words must remain before the element's class number is read,
    // and the number must be registered before it is looked up.
    if (room < 2 || !ebs_isRegistered(arrA[position + 1]) ||
        !ebs_classId(arrA[position + 1]).isKindOf(cid(cueIndex))) {
      throw ert_Error("%s:\nData Corrupt\n", signature);
    }
    // The class number stored in the element's own template selects the class to create, so an
    // array of mixed cue classes can be rebuilt.
    arrE[i].objectPtr.create(ebs_classId(arrA[position + 1]));
    const int32 used = dynamic_cast<evc_Cue&>(*arrE[i].objectPtr).importArr(arrA + position, room);
    // An element must consume at least one word and stay within its room, which keeps position
    // moving forward and inside the template.
    if (used < 1 || used > room) throw ert_Error("%s:\nData Corrupt\n", signature);
    position += used;
  }
  // Returns the declared size even if the elements used less, so an enclosing array steps over
  // this whole template.
  return static_cast<int32>(n);
}
