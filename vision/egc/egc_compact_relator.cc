/*
 * Scores how alike two sets of integer jets are, as the mean of the scores of corresponding jets,
 * with a jet below the threshold counted as 0. Input comes as cue objects or as exported word
 * buffers; both routes end in two compact arrays that meet in simCompact. A container contributes
 * its best element, and a score below 0 never wins there. The comparison methods are const but
 * refill the work arrays and the cached wave vectors of the relator, so one relator must not run
 * two comparisons at the same time.
 */
#include "vision/egc/egc_compact_relator.h"

#include <cmath>

#include "vision/egc/egc_library.h"
#include "vision/egc/egc_thr_relators.h"
#include "vision/evc/evc_library.h"

namespace {

// Positions in the class tables of the egc and evc libraries; they have to change together with
// the order of those tables.
constexpr int32 compactIndex = 32;
constexpr int32 relatorIndex = 33;
constexpr int32 reducedIndex = 34;
constexpr int32 thrRelatorIndex = 27;
constexpr int32 evcCueCollectionIndex = 5;
constexpr int32 evcCueArrIndex = 7;
constexpr int32 relatorVersion = 101;
// Containers inside exported containers: deeper nesting is refused rather
// than followed down the stack.
constexpr int32 maxNesting = 8;

// These texts open the error messages. simCompact reports under the cue signature even when it was
// reached from exported buffers.
const char* const cueSimSignature =
    "float egc_APhCompactCueArrRelator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) const";
const char* const arrSimSignature =
    "float egc_APhCompactCueArrRelator::sim( const uint32* arr1A, int32 arr1SizeA, const "
    "uint32* arr2A, int32 arr2SizeA ) const";

const ebs_ClassId& cid(int32 indexA) { return egc_classIdArr[indexA]; }

bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

bool isArrayClass(const ebs_ClassId& classIdA) {
  return classIdA.isKindOf(cid(compactIndex)) || classIdA.isKindOf(cid(reducedIndex));
}

// Keeps the low 16 bits, which takes a phase difference to its shortest way round: 0x0001 - 0xFFFF
// = -65534 becomes 2.
int16 asInt16(int64 valueA) { return static_cast<int16>(static_cast<uint16>(valueA & 0xFFFF)); }

// The number may come straight from a buffer, so the registry is asked before the name is looked
// up.
const char* className(uint32 numberA) {
  return ebs_isRegistered(numberA) ? ebs_classId(numberA).name : "unknown";
}

[[noreturn]] void cannotHandle(uint32 numberA) {
  throw ert_Error("%s:\nCannot handle object %s\n", arrSimSignature, className(numberA));
}

// Word 0 of an exported container counts bytes; its elements start at
// word 4. Returns the container's words, checked against the buffer.
int32 containerWords(const uint32* arrA, int32 arrSizeA) {
  // A byte count of 64 gives 16 words. The result is below 2^30 and therefore fits an int32; a
  // total that does not even cover the 4 header words is refused.
  const uint32 words = arrA[0] / 4;
  if (arrSizeA < 4 || words > static_cast<uint32>(arrSizeA) || words < 4) {
    throw ert_Error("%s:\nBuffer too small\n", arrSimSignature);
  }
  return static_cast<int32>(words);
}

// Calls visitA with each element of an exported container (its words and
// the words left for it); stops at the container's end.
template <class Visit>
void forEachElement(const uint32* arrA, int32 wordsA, Visit visitA) {
  // The count comes from the buffer and may be far too large; the loop also ends when the
  // container's words are used up.
  const uint32 count = arrA[2];
  int32 position = 4;
  for (uint32 i = 0; i < count && position < wordsA; ++i) {
    const int32 room = wordsA - position;
    const uint32 used = arrA[position];
    // A size of 0 would leave the position where it is, and one beyond the remaining room would
    // move it outside the container.
    if (used < 1 || used > static_cast<uint32>(room)) {
      throw ert_Error("%s:\nBuffer too small\n", arrSimSignature);
    }
    visitA(arrA + position, room);
    position += static_cast<int32>(used);
  }
}

}  // namespace

egc_APhCompactCueArrRelator::egc_APhCompactCueArrRelator(
    const egc_APhCompactCueArrRelator& relatorA)
    : ert_RefCounter(), evc_Relator(relatorA) {
  *this = relatorA;
}

ebs_Object& egc_APhCompactCueArrRelator::operator=(const ebs_Object& objectA) {
  // The threshold relator is a different class with its own assignment, so it is picked out before
  // the conversion to this class.
  if (objectA.isKindOf(cid(thrRelatorIndex))) {
    return *this = dynamic_cast<const egc_DispCueArrThrRelator&>(objectA);
  }
  return *this = ebs_convertible<egc_APhCompactCueArrRelator>(objectA, cid(relatorIndex), true);
}

egc_APhCompactCueArrRelator& egc_APhCompactCueArrRelator::operator=(
    const egc_DispCueArrThrRelator& relatorA) {
  // The choice between displacement and magnitude comparison is left as it was; the threshold is
  // the one setting taken over.
  thresholdE = relatorA.thresholdE;
  // The wave vectors are rebuilt on the next comparison.
  gaborParamE = egc_GaborParam();
  kArrE.free();
  return *this;
}

evc_Relator& egc_APhCompactCueArrRelator::operator=(const evc_Relator& relatorA) {
  *this = static_cast<const ebs_Object&>(relatorA);
  return *this;
}

egc_APhCompactCueArrRelator& egc_APhCompactCueArrRelator::operator=(
    const egc_APhCompactCueArrRelator& relatorA) {
  if (&relatorA == this) return *this;
  // The parameters and the wave vectors are copied as a pair, since simCompact judges the vectors
  // by the parameters beside them. The work arrays are left out because a comparison fills them
  // before it reads them.
  gaborParamE = relatorA.gaborParamE;
  kArrE = relatorA.kArrE;
  thresholdE = relatorA.thresholdE;
  useDispSimE = relatorA.useDispSimE;
  return *this;
}

const ebs_ClassId& egc_APhCompactCueArrRelator::classId() const { return cid(relatorIndex); }

// The cached wave vectors are not stored, as they can be rebuilt from the compared arrays. Binary
// records hold the same two values in the same order without labels.
esm_OutStream& egc_APhCompactCueArrRelator::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), relatorVersion, false);
  if (!isAscii(outA)) {
    outA.write(thresholdE);
    outA.write(useDispSimE);
    return outA;
  }
  outA.write("threshold =   ");
  outA.write(thresholdE);
  outA.put('\n');
  outA.write("use disp sim = ");
  outA.write(useDispSimE);
  outA.put('\n');
  return outA;
}

// The labels and their order must match those of write. The cached wave vectors can stay, since
// neither field read here enters them.
esm_InStream& egc_APhCompactCueArrRelator::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<egc_APhCompactCueArrRelator>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    const int32 version = ebs_version(inA, classId(), relatorVersion, false);
    const bool ascii = isAscii(inA);
    if (ascii) inA.read("threshold =");
    inA.read(thresholdE);
    // Records of 1.00 have no flag; the current one stays.
    if (version > 100) {
      if (ascii) inA.read("use disp sim =");
      inA.read(useDispSimE);
    }
    return inA;
  });
}

bool egc_APhCompactCueArrRelator::isCue1Compatible(const ebs_ClassId& classIdA) const {
  return isArrayClass(classIdA);
}

bool egc_APhCompactCueArrRelator::isCue2Compatible(const ebs_ClassId& classIdA) const {
  return isArrayClass(classIdA);
}

// Resolves the first cue to a compact array, then the second, and recurses for collections, so two
// collections give the best score over all pairs of their elements. The array classes are tested
// before the general collection because they derive from it themselves, and their own cue(index)
// refuses to hand out jets.
float egc_APhCompactCueArrRelator::sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const {
  const egc_APhCompactCueArr* arr1 = nullptr;
  if (cue1A.isKindOf(cid(compactIndex))) {
    arr1 = dynamic_cast<const egc_APhCompactCueArr*>(&cue1A);
  } else if (cue1A.isKindOf(cid(reducedIndex))) {
    work1E = dynamic_cast<const egc_APhReducedCueArr&>(cue1A);
    arr1 = &work1E;
  } else if (cue1A.isKindOf(evc_classIdArr[evcCueCollectionIndex])) {
    const evc_CueCollection& collection = dynamic_cast<const evc_CueCollection&>(cue1A);
    // Starting at 0 means that an empty collection scores 0.
    float best = 0.0f;
    for (int32 i = 0; i < collection.size(); ++i) {
      const float s = sim(collection.cue(i), cue2A);
      if (s > best) best = s;
    }
    return best;
  }
  if (arr1 == nullptr) {
    throw ert_Error(
        "%s:\ncue1A '%s' is incompatible with relator.\nPossibly caused by invalid combination of "
        "modules.",
        cueSimSignature, cue1A.classId().name);
  }
  const egc_APhCompactCueArr* arr2 = nullptr;
  if (cue2A.isKindOf(cid(compactIndex))) {
    arr2 = dynamic_cast<const egc_APhCompactCueArr*>(&cue2A);
  } else if (cue2A.isKindOf(cid(reducedIndex))) {
    work2E = dynamic_cast<const egc_APhReducedCueArr&>(cue2A);
    arr2 = &work2E;
  } else if (cue2A.isKindOf(evc_classIdArr[evcCueCollectionIndex])) {
    const evc_CueCollection& collection = dynamic_cast<const evc_CueCollection&>(cue2A);
    float best = 0.0f;
    for (int32 i = 0; i < collection.size(); ++i) {
      // The first cue is passed on unchanged, so a reduced one is unpacked into the work array
      // again for each element.
      const float s = sim(cue1A, collection.cue(i));
      if (s > best) best = s;
    }
    return best;
  }
  if (arr2 == nullptr) {
    throw ert_Error(
        "%s:\ncue2A '%s' is incompatible with relator\nPossibly caused by invalid combination of "
        "modules.",
        cueSimSignature, cue2A.classId().name);
  }
  return simCompact(*arr1, *arr2);
}

float egc_APhCompactCueArrRelator::simCompact(const egc_APhCompactCueArr& arr1A,
                                              const egc_APhCompactCueArr& arr2A) const {
  const int64 block = static_cast<int64>(arr1A.levelsE) * arr1A.directionsE;
  // Both factors below 2^31, so the product stays inside 64 bits.
  const int64 values = block > 0x3fffffff ? INT64_MAX : 2 * block * arr1A.cuesE;
  // The signs are tested separately because two negative counts have a positive product: -1 x -2
  // would look like a block of 2. Maximum and factor must be equal to the last bit, while sigma
  // and precision are not compared.
  if (arr1A.cuesE != arr2A.cuesE || arr1A.levelsE != arr2A.levelsE ||
      arr1A.directionsE != arr2A.directionsE || arr1A.maximumE != arr2A.maximumE ||
      arr1A.factorE != arr2A.factorE || arr1A.levelsE < 0 || arr1A.directionsE < 0 ||
      arr1A.cuesE < 0 || values > arr1A.dataE.size() || values > arr2A.dataE.size()) {
    throw ert_Error("%s:\ncues don't match", cueSimSignature);
  }
  // Also keeps the final division away from a count of 0.
  if (arr1A.cuesE == 0 || block == 0) return 0.0f;
  // The wave vectors follow the compared kernels; a rebuild on levels and
  // directions alone would keep the vectors of another maximum or factor.
  if (gaborParamE.levelsE != arr1A.levelsE || gaborParamE.directionsE != arr1A.directionsE ||
      gaborParamE.maximumE != arr1A.maximumE || gaborParamE.factorE != arr1A.factorE ||
      kArrE.size() != 2 * block) {
    gaborParamE.init(arr1A.levelsE, arr1A.directionsE, arr1A.maximumE, arr1A.factorE, arr1A.sigmaE,
                     10.0);
    kArrE.size(static_cast<int32>(2 * block));
    for (int32 i = 0; i < static_cast<int32>(block); ++i) {
      // Wave vector components are kept with 1.0 = 4096, so pi/2 becomes 6434; the int16 range
      // therefore covers values from -8 to just under 8.
      kArrE[2 * i] = asInt16(lrintf(gaborParamE.kArrE[i].x * 4096.0f));
      kArrE[2 * i + 1] = asInt16(lrintf(gaborParamE.kArrE[i].y * 4096.0f));
    }
  }
  float sum = 0.0f;
  for (int32 c = 0; c < arr1A.cuesE; ++c) {
    const int16* jet1 = arr1A.dataE.arrPtrE + 2 * block * c;
    const int16* jet2 = arr2A.dataE.arrPtrE + 2 * block * c;
    const int32 value =
        useDispSimE ? dispSimilarity(jet1, jet2, kArrE.arrPtrE, arr1A.levelsE, arr1A.directionsE)
                    : magnitudeCorrelation(jet1, jet2, static_cast<int32>(block));
    // A value of 2^22 stands for 1.0: times 4 it is 2^24, and the float factor is 2^-24. The
    // multiplication is done in 64 bits because 4 times an int32 may not fit one.
    float s = static_cast<float>(static_cast<int64>(value) * 4) * 5.9604645e-08f;
    // The threshold applies to the single jet, before the mean: scores of 0.9 and 0.3 at a
    // threshold of 0.5 give (0.9 + 0) / 2 = 0.45.
    if (s < thresholdE) s = 0.0f;
    sum += s;
  }
  return sum / static_cast<float>(arr1A.cuesE);
}

// Reads the magnitudes at the even positions and ignores the phases. Two equal normalised jets sum
// to about 16384 x 16384 = 2^28, which the rounded shift by 6 brings to 2^22, the scale simCompact
// expects.
int32 egc_APhCompactCueArrRelator::magnitudeCorrelation(const int16* jet1A, const int16* jet2A,
                                                        int32 sizeA) {
  int64 sum = 0;
  for (int32 i = 0; i < sizeA; ++i) {
    sum += static_cast<int64>(jet1A[2 * i]) * jet2A[2 * i];
  }
  return static_cast<int32>((sum + 32) >> 6);
}

// The integer form of the phase-based displacement estimate: the
// displacement (1/1024 pixel) is refined level by level from the coarsest,
// solving the weighted normal equations of the phase differences, then the
// jets are compared with the phases corrected by it (cos by 1 - r^2 / 2).
// Sums are kept in 64 bits; jets of sound templates never leave that range.
// Damaged ones can (thousands of full-scale coefficients in one level), so the
// products and sums that can grow wrap modulo 2^64 instead of overflowing.
namespace {
// Signed overflow is undefined in C++, whereas unsigned arithmetic wraps; for results that fit,
// this equals the plain signed product.
int64 mulWrap(int64 aA, int64 bA) {
  return static_cast<int64>(static_cast<uint64>(aA) * static_cast<uint64>(bA));
}
int64 addWrap(int64 aA, int64 bA) {
  return static_cast<int64>(static_cast<uint64>(aA) + static_cast<uint64>(bA));
}
int64 subWrap(int64 aA, int64 bA) {
  return static_cast<int64>(static_cast<uint64>(aA) - static_cast<uint64>(bA));
}
}  // namespace

int32 egc_APhCompactCueArrRelator::dispSimilarity(const int16* jet1A, const int16* jet2A,
                                                  const int16* kA, int32 levelsA,
                                                  int32 directionsA) {
  const int32 size = levelsA * directionsA;
  // A single coefficient gives one equation for the two unknowns dx and dy; such jets score 0.
  if (size < 2) return 0;
  int64 dx = 0, dy = 0;
  // The sums are not reset between levels, so the estimate at a finer level still rests on the
  // coarser ones too.
  int64 txxSum = 0, tyySum = 0, txySum = 0, fxSum = 0, fySum = 0;
  // A phase difference is known only up to whole turns. The last level has the longest waves and
  // so tolerates the largest displacement; its estimate then selects the right turn for the
  // shorter waves of the next level.
  for (int32 level = levelsA; level >= 1; --level) {
    for (int32 d = directionsA - 1; d >= 0; --d) {
      const int32 i = (level - 1) * directionsA + d;
      const int64 m1 = jet1A[2 * i], p1 = jet1A[2 * i + 1];
      const int64 m2 = jet2A[2 * i], p2 = jet2A[2 * i + 1];
      const int64 kx = kA[2 * i], ky = kA[2 * i + 1];
      // The phase shift predicted by the current displacement, in radians x 65536: 1/1024 pixel
      // times 1/4096 gives 2^22, less 6 bits. The y component enters with a negative sign here and
      // in the sums below, and the signs must stay in step.
      const int64 pred = subWrap(mulWrap(dx, kx), mulWrap(dy, ky)) >> 6;
      // 163 / 1024 is about 1 / (2 pi) and turns radians x 65536 into phase units of 65536 per
      // turn: one radian, 65536, becomes 10432. What remains after the prediction is wrapped into
      // half a turn either way.
      const int64 delta = asInt16(p1 - p2 - (mulWrap(pred, 163) >> 10));
      // 3217 / 512 is about 2 pi and leads back to radians x 65536. Adding the prediction gives
      // the full phase difference, kept as radians x 4096 like the wave vectors.
      const int64 theta = addWrap((delta * 3217) >> 9, pred) >> 4;
      // The weight is the rounded product of both magnitudes, again with 1.0 = 16384, so weak
      // coefficients hardly influence the displacement.
      const int64 w = (m1 * m2 + 8192) >> 14;
      const int64 wx = (w * kx) >> 14;
      const int64 wy = (w * -ky) >> 14;
      fxSum = addWrap(fxSum, mulWrap(wx, theta) >> 2);
      txxSum = addWrap(txxSum, (wx * kx) >> 2);
      fySum = addWrap(fySum, mulWrap(wy, theta) >> 2);
      txySum = addWrap(txySum, (((w * kx) >> 14) * -ky) >> 2);
      tyySum = addWrap(tyySum, (wy * -ky) >> 2);
    }
    // Scales the sums down before they are multiplied with each other, more strongly as more
    // levels have been added: by 8 bits at level 5, by 10 at level 1. From level 22 on the
    // difference would be negative, which is no valid shift count.
    int32 shift = 10 - (level >> 1);
    if (shift < 0) shift = 0;
    const int64 txx = txxSum >> shift, tyy = tyySum >> shift, txy = txySum >> shift;
    const int64 det = subWrap(mulWrap(txx, tyy), mulWrap(txy, txy)) >> 6;
    // When the equations have no unique solution, for instance because all weights are 0, the
    // displacement of the previous level stays in force.
    if (det != 0) {
      const int64 fx = fxSum >> shift, fy = fySum >> shift;
      const int64 inv = (int64{1} << 30) / det;
      // Solves the 2 x 2 system by Cramer's rule. The shifts add up to -10 + 30 + 6 - 16 = 10
      // bits, so the quotient comes out in 1/1024 pixel; the shift applied to the sums cancels
      // out.
      dx = mulWrap(inv, subWrap(mulWrap(tyy, fx), mulWrap(txy, fy)) >> 10) >> 16;
      dy = mulWrap(inv, subWrap(mulWrap(txx, fy), mulWrap(txy, fx)) >> 10) >> 16;
    }
  }
  int64 value = 0;
  for (int32 i = 0; i < size; ++i) {
    const int64 m1 = jet1A[2 * i], p1 = jet1A[2 * i + 1];
    const int64 m2 = jet2A[2 * i], p2 = jet2A[2 * i + 1];
    const int64 kx = kA[2 * i], ky = kA[2 * i + 1];
    const int64 pred = subWrap(mulWrap(dx, kx), mulWrap(ky, dy)) >> 6;
    // The phase difference left after the displacement, in radians x 4096, since 3217 / 8192 is
    // about 2 pi / 16.
    const int64 r = (asInt16(p1 - p2 - (mulWrap(pred, 163) >> 10)) * 3217) >> 13;
    // One minus r^2 / 2 is formed with 1.0 = 2^24: one radian gives 0.5, where the cosine is 0.54,
    // and half a turn gives about -3.9, so badly matching phases count against the jet. A
    // full-scale product of 2^12 times 2^13, less 3 bits, is 2^22, the scale of
    // magnitudeCorrelation.
    value += (((m1 * m2) >> 16) * (((int64{1} << 24) - ((r * r) >> 1)) >> 11) + 4) >> 3;
  }
  return static_cast<int32>(value);
}

float egc_APhCompactCueArrRelator::sim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A,
                                       int32 arr2SizeA) const {
  return simArr(arr1A, arr1SizeA, arr2A, arr2SizeA, 0);
}

float egc_APhCompactCueArrRelator::simArr(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A,
                                          int32 arr2SizeA, int32 depthA) const {
  // The class number in word 1 is read next, so both buffers must hold at least two words.
  // simWithArr2 relies on this check for the second one.
  if (arr1SizeA < 2 || arr2SizeA < 2) throw ert_Error("%s:\nBuffer too small\n", arrSimSignature);
  const uint32 number1 = arr1A[1];
  if (number1 == cid(compactIndex).number || number1 == cid(reducedIndex).number) {
    // The compact importer also accepts the reduced layout and unpacks it, so one work array
    // serves both class numbers.
    work1E.importArr(arr1A, arr1SizeA);
    return simWithArr2(arr2A, arr2SizeA);
  }
  // Containers at depths 0 to 7 are opened; one at depth 8 falls through to the refusal at the
  // end.
  if (number1 == evc_classIdArr[evcCueArrIndex].number && depthA < maxNesting) {
    const int32 words = containerWords(arr1A, arr1SizeA);
    float best = 0.0f;
    forEachElement(arr1A, words, [&](const uint32* elementA, int32 roomA) {
      const float s = simArr(elementA, roomA, arr2A, arr2SizeA, depthA + 1);
      if (s > best) best = s;
    });
    return best;
  }
  cannotHandle(number1);
}

// Work array 1 against the second export: an array, or the best element of
// a container of arrays.
float egc_APhCompactCueArrRelator::simWithArr2(const uint32* arr2A, int32 arr2SizeA) const {
  // Expects work array 1 to be filled by the caller and leaves it unchanged, so the first export
  // is imported once for all elements of the second.
  const uint32 number2 = arr2A[1];
  if (number2 == cid(compactIndex).number || number2 == cid(reducedIndex).number) {
    work2E.importArr(arr2A, arr2SizeA);
    return simCompact(work1E, work2E);
  }
  if (number2 != evc_classIdArr[evcCueArrIndex].number) cannotHandle(number2);
  const int32 words = containerWords(arr2A, arr2SizeA);
  float best = 0.0f;
  forEachElement(arr2A, words, [&](const uint32* elementA, int32 roomA) {
    if (roomA < 2) throw ert_Error("%s:\nBuffer too small\n", arrSimSignature);
    const uint32 number = elementA[1];
    // Elements on this side have to be arrays themselves; a container inside the container is
    // refused, whereas simArr follows nesting in the first export.
    if (number != cid(compactIndex).number && number != cid(reducedIndex).number) {
      cannotHandle(number);
    }
    work2E.importArr(elementA, roomA);
    const float s = simCompact(work1E, work2E);
    if (s > best) best = s;
  });
  return best;
}
