/*
 * Builds, compares, stores and searches a bank of Gabor kernels held as parallel arrays. init()
 * fills the bank through size() and set(), which both mark it explicit and unsorted, and then sets
 * the flags for the parametric form. read() either passes checked scalars to init() or loads the
 * arrays and derives the lengths itself. The level searches depend on those lengths and on sortedE
 * being set.
 */
#include "vision/egc/egc_gabor_param.h"

#include <cmath>
#include <limits>
#include <type_traits>

#include "vision/egc/egc_library.h"

namespace {

constexpr int32 gaborParamIndex = 1;
constexpr int32 recordVersion = 100;
// A parametric record derives levels x directions entries without reading
// any of them; banks in use hold a few dozen, so a record asking for more
// than this is refused before anything is allocated.
constexpr int64 maxRecordEntries = 65536;

const ebs_ClassId& cid() { return egc_classIdArr[gaborParamIndex]; }

bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

// Numbers go straight to the stream, while arrays write themselves. The choice must be made at
// compile time, because an arithmetic type has no write member and the other branch would not
// compile for it.
template <class T>
void writeField(esm_OutStream& outA, const char* labelA, const T& valueA) {
  outA.write(labelA);
  if constexpr (std::is_arithmetic<T>::value) {
    outA.write(valueA);
  } else {
    valueA.write(outA);
  }
  outA.put('\n');
}

}  // namespace

// The tolerance is purely relative, so 0 equals nothing but 0, while a value near 1.5708 may
// differ by about 0.000157. A NaN is unequal to everything, itself included.
bool egc_approxEqual(float aA, float bA) {
  const float bound = std::fmax(std::fabs(aA), std::fabs(bA)) * 0.0001f;
  return std::fabs(aA - bA) <= bound;
}

bool egc_levelEnds(float longerA, float shorterA) {
  return static_cast<double>(longerA) > static_cast<double>(shorterA) + 0.001;
}

ebs_Object& egc_GaborParam::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<egc_GaborParam>(objectA, cid(), true);
}

// Copies member by member, the derived lengths included, and the copy constructor relies on it. A
// field added to the class must be added here too, or copies will lack it.
egc_GaborParam& egc_GaborParam::operator=(const egc_GaborParam& paramA) {
  if (&paramA == this) return *this;
  kArrE = paramA.kArrE;
  sigmaArrE = paramA.sigmaArrE;
  precisionArrE = paramA.precisionArrE;
  normArrE = paramA.normArrE;
  parametricE = paramA.parametricE;
  sortedE = paramA.sortedE;
  levelsE = paramA.levelsE;
  directionsE = paramA.directionsE;
  maximumE = paramA.maximumE;
  factorE = paramA.factorE;
  sigmaE = paramA.sigmaE;
  precisionE = paramA.precisionE;
  return *this;
}

const ebs_ClassId& egc_GaborParam::classId() const { return cid(); }

// A parametric and an explicit bank are never equal, even with identical entries. The lengths are
// left out because they follow from the wave vectors.
bool egc_GaborParam::equal(const ebs_Object& objectA, bool withPrecisionA) const {
  if (!objectA.isKindOf(cid())) return false;
  const egc_GaborParam& other = dynamic_cast<const egc_GaborParam&>(objectA);
  if (parametricE != other.parametricE) return false;
  if (!parametricE) {
    return sortedE == other.sortedE && kArrE == other.kArrE && sigmaArrE == other.sigmaArrE &&
           (!withPrecisionA || precisionArrE == other.precisionArrE);
  }
  return levelsE == other.levelsE && directionsE == other.directionsE &&
         egc_approxEqual(maximumE, other.maximumE) && egc_approxEqual(factorE, other.factorE) &&
         egc_approxEqual(sigmaE, other.sigmaE) &&
         (!withPrecisionA || egc_approxEqual(precisionE, other.precisionE));
}

bool egc_GaborParam::operator==(const ebs_Object& objectA) const { return equal(objectA, true); }

bool egc_GaborParam::sameKernels(const ebs_Object& objectA) const { return equal(objectA, false); }

void egc_GaborParam::free() {
  kArrE.free();
  sigmaArrE.free();
  precisionArrE.free();
  normArrE.free();
}

esm_OutStream& egc_GaborParam::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, false);
  if (!isAscii(outA)) {
    outA.write(parametricE);
    // For a parametric bank the reader consumes this flag but does not use it, since init()
    // derives the flag again from the factor.
    outA.write(sortedE);
    if (parametricE) {
      outA.write(levelsE);
      outA.write(directionsE);
      outA.write(maximumE);
      outA.write(factorE);
      outA.write(sigmaE);
      return outA.write(precisionE);
    }
    kArrE.write(outA);
    sigmaArrE.write(outA);
    return precisionArrE.write(outA);
  }
  if (parametricE) {
    writeField(outA, "levels =     ", levelsE);
    writeField(outA, "directions = ", directionsE);
    writeField(outA, "maximum =    ", maximumE);
    writeField(outA, "factor =     ", factorE);
    writeField(outA, "sigma =      ", sigmaE);
    writeField(outA, "precision =  ", precisionE);
    return outA;
  }
  writeField(outA, "k arr =         ", kArrE);
  writeField(outA, "sigma arr =     ", sigmaArrE);
  writeField(outA, "precision arr = ", precisionArrE);
  return outA;
}

esm_InStream& egc_GaborParam::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<egc_GaborParam>(*this, [&]() -> esm_InStream& {
    static const char* const signature = "esm_InStream& egc_GaborParam::read( esm_InStream& inA )";
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, false);
    const bool ascii = isAscii(inA);
    bool parametric = false;
    bool sorted = false;
    if (ascii) {
      // Text has no flag for the form, so the first label decides: a record that does not start
      // with "k arr" is taken as parametric.
      parametric = !inA.peek("k arr");
    } else {
      inA.read(parametric);
      inA.read(sorted);
    }
    if (parametric) {
      int32 levels = 0, directions = 0;
      float maximum = 0, factor = 0, sigma = 0, precision = 0;
      if (ascii) inA.read("levels =");
      inA.read(levels);
      if (ascii) inA.read("directions =");
      inA.read(directions);
      if (ascii) inA.read("maximum =");
      inA.read(maximum);
      if (ascii) inA.read("factor =");
      inA.read(factor);
      if (ascii) inA.read("sigma =");
      inA.read(sigma);
      if (ascii) inA.read("precision =");
      inA.read(precision);
      // Each count is limited on its own as well as the product, since 1000000000 levels of 0
      // directions have a product of 0. The product is formed in 64 bits because 100000 x 100000
      // does not fit in 32.
      if (levels < 0 || directions < 0 || levels > maxRecordEntries ||
          directions > maxRecordEntries ||
          static_cast<int64>(levels) * directions > maxRecordEntries) {
        inA.parseError("%s: %i levels of %i directions are out of range", signature, levels,
                       directions);
      }
      init(levels, directions, maximum, factor, sigma, precision);
      return inA;
    }
    if (ascii) inA.read("k arr =");
    kArrE.read(inA);
    if (ascii) inA.read("sigma arr =");
    sigmaArrE.read(inA);
    if (ascii) inA.read("precision arr =");
    precisionArrE.read(inA);
    if (sigmaArrE.size() != kArrE.size() || precisionArrE.size() != kArrE.size()) {
      // The sizes are saved before free() empties the arrays, as the message still reports them.
      const int32 k = kArrE.size(), s = sigmaArrE.size(), p = precisionArrE.size();
      free();
      inA.parseError("%s: %i wave vectors, %i sigmas and %i precisions do not pair", signature, k,
                     s, p);
    }
    parametricE = false;
    // Clears scalars left from an earlier parametric state, since they do not describe an explicit
    // bank.
    levelsE = directionsE = 0;
    maximumE = factorE = sigmaE = precisionE = 0;
    // Must come before isSorted(), which looks at the lengths and not at the wave vectors.
    updateNorms();
    // Text records carry no sorted flag; an empty bank stays unsorted, as a
    // new one is, so that it reads back equal.
    sortedE = ascii ? kArrE.size() > 0 && isSorted() : sorted;
    return inA;
  });
}

bool egc_GaborParam::init(int32 levelsA, int32 directionsA, double maximumA, double factorA,
                          double sigmaA, double precisionA) {
  // The 64-bit product guards the 32-bit multiplication passed to size() below; 65536 x 65536
  // would overflow it.
  if (levelsA < 0 || directionsA < 0 ||
      static_cast<int64>(levelsA) * directionsA > std::numeric_limits<int32>::max()) {
    throw ert_RangeError(
        "bool egc_GaborParam::init( int32 levelsA, int32 directionsA, double maximumA, double "
        "factorA, double sigmaA, double precisionA ): %i levels of %i directions",
        levelsA, directionsA);
  }
  size(levelsA * directionsA);
  const double pi = 3.14159265358979323846;
  // No entries when either count is 0, however large the other.
  const int32 levels = directionsA > 0 ? levelsA : 0;
  for (int32 l = 0; l < levels; ++l) {
    // With maximum pi/2 and factor 1/sqrt(2), level 0 has length pi/2, level 2 has pi/4 and level
    // 4 has pi/8.
    const double length = maximumA * std::pow(factorA, l);
    for (int32 d = 0; d < directionsA; ++d) {
      // The directions cover half a turn, with pi itself left out: 8 of them run from 0 to 7 pi/8
      // in steps of pi/8.
      const double angle = d * pi / directionsA;
      const ets_Float2DVec k(static_cast<float>(std::cos(angle) * length),
                             static_cast<float>(std::sin(angle) * length));
      set(l * directionsA + d, k, static_cast<float>(sigmaA), static_cast<float>(precisionA));
    }
  }
  levelsE = levelsA;
  directionsE = directionsA;
  maximumE = static_cast<float>(maximumA);
  factorE = static_cast<float>(factorA);
  sigmaE = static_cast<float>(sigmaA);
  precisionE = static_cast<float>(precisionA);
  // The flags are set after the loop because each set() call clears them.
  parametricE = true;
  // The flag follows from the factor alone; the lengths are not examined. A factor of exactly 1
  // gives equal lengths and counts as sorted.
  sortedE = factorA <= 1.0;
  return sortedE;
}

// Keeps the four arrays at one length. set() depends on this, as it checks the index against kArrE
// only and then writes to all four.
void egc_GaborParam::size(int32 sizeA) {
  kArrE.size(sizeA);
  sigmaArrE.size(sizeA);
  precisionArrE.size(sizeA);
  normArrE.size(sizeA);
  parametricE = false;
  sortedE = false;
}

void egc_GaborParam::set(int32 indexA, const ets_Float2DVec& kA, float sigmaA, float precisionA) {
  if (indexA < 0 || indexA >= kArrE.size()) {
    throw ert_RangeError(
        "void egc_GaborParam::set( int32 indexA, const ets_Float2DVec& kA, float sigmaA, float "
        "precisionA ): indexA = %i is outside 0 .. %i",
        indexA, kArrE.size() - 1);
  }
  kArrE[indexA] = kA;
  sigmaArrE[indexA] = sigmaA;
  precisionArrE[indexA] = precisionA;
  normArrE[indexA] = static_cast<float>(kA.norm());
  parametricE = false;
  sortedE = false;
}

// Needed whenever kArrE is filled directly, as read() does; set() keeps the length of its own
// entry current.
void egc_GaborParam::updateNorms() {
  normArrE.size(kArrE.size());
  for (int32 i = 0; i < kArrE.size(); ++i) normArrE[i] = static_cast<float>(kArrE[i].norm());
}

bool egc_GaborParam::isSorted() const {
  for (int32 i = 1; i < normArrE.size(); ++i) {
    // A rise from 1 to 1.0005 gives 0.9995 and passes, while 1 to 1.01 gives about 0.990 and
    // fails. A current length of 0 is skipped, which avoids dividing by it and is never a rise.
    if (normArrE[i] > 0 && normArrE[i - 1] / normArrE[i] < 0.999f) return false;
  }
  return true;
}

int32 egc_GaborParam::highLevelBeginIndex(int32 skipHighLevelsA) const {
  // It is the stored flag that counts, so a bank filled through set() is refused here even if its
  // lengths happen to descend.
  if (!sortedE) {
    throw ert_Error(
        "int32 egc_GaborParam::highLevelBeginIndex( int32 skipHighLevelsA ) const: parameters are "
        "not sorted");
  }
  // Handled apart because the counter is at least 1 when compared, so a skip of 0 would fall
  // through to the end of the bank.
  if (skipHighLevelsA == 0) return 0;
  int32 boundaries = 0;
  for (int32 i = 1; i < normArrE.size(); ++i) {
    // With 5 levels of 8 directions, skipping 1 stops at entry 8 and skipping 2 at entry 16. There
    // are just 4 boundaries, so skipping 5 or more returns 40, an empty range.
    if (egc_levelEnds(normArrE[i - 1], normArrE[i]) && ++boundaries == skipHighLevelsA) return i;
  }
  return normArrE.size();
}

int32 egc_GaborParam::lowLevelEndIndex(int32 skipHighLevelsA) const {
  if (!sortedE) {
    throw ert_Error(
        "int32 egc_GaborParam::lowLevelEndIndex( int32 skipHighLevelsA ) const: parameter are not "
        "sorted");
  }
  if (skipHighLevelsA == 0) return normArrE.size();
  int32 boundaries = 0;
  // Walks from the low end, so the first boundary met in a 5 x 8 bank is at entry 32, the
  // exclusive end after skipping one level. With no boundary left the result is 0; an empty bank
  // never enters the loop.
  for (int32 i = normArrE.size() - 1; i >= 1; --i) {
    if (egc_levelEnds(normArrE[i - 1], normArrE[i]) && ++boundaries == skipHighLevelsA) return i;
  }
  return 0;
}
