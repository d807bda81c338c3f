/*
 * Stores Gabor jets, singly and in arrays, and gives them copying, comparison, normalising and
 * record input and output. A jet is a run of coefficients, either magnitudes or magnitudes with
 * phases, together with its Gabor parameters. An array keeps its jets back to back in one block
 * under one parameter set and answers a query with a single view cue that is moved to the wanted
 * slot. Jets therefore work on dataPtrE and sizeE, which may point into an array. Readers parse
 * into locals and change the object last.
 */
#include "vision/egc/egc_jets.h"

#include <cmath>
#include <cstring>

#include "vision/ebs/ebs_arithmetic.h"
#include "vision/egc/egc_disp_estimate.h"
#include "vision/egc/egc_library.h"
#include "vision/egc/egc_trafo_factory.h"
#include "vision/ert/ert_numerics.h"

namespace {

// These are positions in egc_classIdArr, so they must follow any change in the order of that
// table.
constexpr int32 absCueIndex = 6;
constexpr int32 aphCueIndex = 7;
constexpr int32 absHomCueArrIndex = 8;
constexpr int32 aphHomCueArrIndex = 9;
constexpr int32 arrVersion = 100;
// A lower bound on the bytes of one coefficient in an ascii record: "0 exp(
// 0PI i ) " takes 10 even without its blanks.
constexpr int64 minAsciiCoefficientBytes = 8;

const ebs_ClassId& cid(int32 indexA) { return egc_classIdArr[indexA]; }

bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

// Σ a_i b_i over the magnitudes of two abs-phase runs.
float magnitudeDot(const ebs_AbsPhase* aA, const ebs_AbsPhase* bA, int32 sizeA) {
  float sum = 0.0f;
  for (int32 i = 0; i < sizeA; ++i) sum = ert_fma(aA[i].absE, bA[i].absE, sum);
  return sum;
}

// Σ m_i a_i of a magnitude run with the magnitudes of an abs-phase run.
float magnitudeDot(const float* mA, const ebs_AbsPhase* aA, int32 sizeA) {
  float sum = 0.0f;
  for (int32 i = 0; i < sizeA; ++i) sum = ert_fma(mA[i], aA[i].absE, sum);
  return sum;
}

// 1 / sqrt( sumA ), in double and stored as float; 1 when the sum is 0.
float unitFactor(double sumA) {
  const double norm = std::sqrt(sumA);
  // For a sum of 25 the factor is 0.2. The comparison also fails for NaN, so such a sum yields 1
  // and the scaling leaves the magnitudes as they are.
  return norm > 0 ? static_cast<float>(1.0 / norm) : 1.0f;
}

void checkSameSize(const char* signatureA, int32 ownSizeA, int32 otherSizeA) {
  if (ownSizeA != otherSizeA) {
    throw ert_Error("%s: *this (%i) and cueA (%i) differ in size", signatureA, ownSizeA,
                    otherSizeA);
  }
}

void checkRange(const char* signatureA, int32 beginA, int32 sizeA, int32 size1A, int32 size2A) {
  // The end is computed in 64 bits, so 2147483647 + 1 is refused as too large instead of wrapping
  // to a negative value. An empty range at the very end of the jets passes.
  const int64 end = static_cast<int64>(beginA) + sizeA;
  if (beginA < 0 || sizeA < 0 || end > size1A || end > size2A) {
    throw ert_RangeError("%s: range [%i, %i + %i) exceeds the jets (%i, %i)", signatureA, beginA,
                         beginA, sizeA, size1A, size2A);
  }
}

// The jet count of an array record and the coefficients it implies, checked
// against the data left before anything is allocated.
int32 readJetCount(esm_InStream& inA, int32 cueSizeA, int64 minBytesA, const char* signatureA) {
  int32 count = 0;
  inA.read(count);
  // 70000 jets of 40000 coefficients make 2800000000, which does not fit an int32; the 64-bit
  // product lets this be seen.
  const int64 total = static_cast<int64>(count) * cueSizeA;
  if (count < 0 || total > 0x7fffffff) {
    inA.parseError("%s: %i jets of %i coefficients cannot be stored", signatureA, count, cueSizeA);
  }
  // The narrowing cast needs the range check above to have ended the read on failure. The smallest
  // record size per coefficient bounds the count, so a false count is caught before it leads to a
  // huge allocation.
  ebs_checkCount(inA, static_cast<int32>(total), minBytesA, signatureA);
  return count;
}

void checkDataSize(esm_InStream& inA, int32 dataSizeA, int32 countA, int32 cueSizeA,
                   const char* signatureA) {
  if (static_cast<int64>(countA) * cueSizeA != dataSizeA) {
    inA.parseError("%s: cue data holds %i coefficients, %i jets of %i expected", signatureA,
                   dataSizeA, countA, cueSizeA);
  }
}

}  // namespace

// ---------------------------------------------------------------- egc_APhCue

egc_APhCue::egc_APhCue(const egc_APhCue& cueA) : ert_RefCounter(), evc_Cue(cueA) { *this = cueA; }

ebs_Object& egc_APhCue::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<egc_APhCue>(objectA, cid(aphCueIndex), true);
}

evc_Cue& egc_APhCue::operator=(const evc_Cue& cueA) {
  return *this = ebs_convertible<egc_APhCue>(cueA, cid(aphCueIndex), true);
}

egc_APhCue& egc_APhCue::operator=(const egc_APhCue& cueA) {
  // memcpy must not be given overlapping memory, which self-assignment would do.
  if (&cueA == this) return *this;
  gaborParamE = cueA.gaborParamE;
  // size() comes before the copy because it sets dataPtrE to this jet's own storage. Copying a jet
  // that views an array thus yields an independent one.
  size(cueA.sizeE);
  if (sizeE > 0) memcpy(dataPtrE, cueA.dataPtrE, sizeof(ebs_AbsPhase) * sizeE);
  return *this;
}

const ebs_ClassId& egc_APhCue::classId() const { return cid(aphCueIndex); }

esm_OutStream& egc_APhCue::write(esm_OutStream& outA) const {
  // write() and read() must keep the same fields in the same order: base record, parameters,
  // count, coefficients. The ascii form adds labels, which read() expects as well.
  ebs_Object::write(outA);
  if (!isAscii(outA)) {
    gaborParamE.write(outA);
    outA.write(sizeE);
    for (int32 i = 0; i < sizeE; ++i) dataPtrE[i].write(outA);
    return outA;
  }
  outA.write("gabor param ref = ");
  gaborParamE.write(outA);
  outA.put('\n');
  outA.write("size = ");
  outA.write(sizeE);
  outA.put('\n');
  for (int32 i = 0; i < sizeE; ++i) {
    dataPtrE[i].write(outA);
    outA.put(' ');
  }
  outA.put('\n');
  return outA;
}

esm_InStream& egc_APhCue::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<egc_APhCue>(*this, [&]() -> esm_InStream& {
    static constexpr const char* signature = "esm_InStream& egc_APhCue::read( esm_InStream& inA )";
    ebs_Object::read(inA);
    const bool ascii = isAscii(inA);
    // Read into locals: a refused or cut-short record leaves the jet as it was.
    egc_GaborParam param;
    if (ascii) inA.read("gabor param ref =");
    param.read(inA);
    if (ascii) inA.read("size =");
    // The count is weighed against the bytes left before data is sized; a binary coefficient takes
    // 6, a 4-byte magnitude and a 2-byte phase.
    const int32 n = ebs_readCount(inA, ascii ? minAsciiCoefficientBytes : 6, signature);
    ebs_AbsPhaseArr data;
    data.size(n);
    for (int32 i = 0; i < n; ++i) data[i].read(inA);
    gaborParamE = param;
    size(n);
    if (n > 0) memcpy(dataPtrE, data.arrPtrE, sizeof(ebs_AbsPhase) * n);
    return inA;
  });
}

float egc_APhCue::sim(const evc_Cue& cueA) const {
  static constexpr const char* signature = "float egc_APhCue::sim( const evc_Cue& cueA ) const";
  // Exact class numbers are compared here, so a derived class with its own number is refused,
  // whereas disp() accepts a cue that isKindOf egc_APhCue.
  const uint32 number = cueA.classId().number;
  if (number == cid(absCueIndex).number) {
    // A mixed pair is handed to the magnitude jet, whose overload for egc_APhCue does the sum
    // itself; the two sim() methods thus cannot call each other in a loop.
    return dynamic_cast<const egc_AbsCue&>(cueA).sim(*this);
  }
  if (number != cid(aphCueIndex).number) {
    throw ert_Error("%s: cannot compare %s to %s", signature, classId().name, cueA.classId().name);
  }
  const egc_APhCue& other = dynamic_cast<const egc_APhCue&>(cueA);
  checkSameSize(signature, sizeE, other.sizeE);
  // No norms are divided out: two jets (3, 4) give 25, and 1 after both went through normalize().
  // Callers who want a similarity of at most 1 must normalise first.
  return magnitudeDot(dataPtrE, other.dataPtrE, sizeE);
}

float egc_APhCue::disp(const evc_Cue& cueA, ets_Float2DVec& vecA) const {
  static constexpr const char* signature =
      "float egc_APhCue::disp( const evc_Cue& cueA, ets_Float2DVec& vecA ) const";
  const egc_APhCue* other =
      cueA.isKindOf(cid(aphCueIndex)) ? dynamic_cast<const egc_APhCue*>(&cueA) : nullptr;
  if (other == nullptr) {
    throw ert_Error("%s: cannot compare %s to %s", signature, classId().name, cueA.classId().name);
  }
  checkSameSize(signature, sizeE, other->sizeE);
  // The wave vectors and norms come from the parameters; a jet whose
  // parameters hold fewer kernels than coefficients cannot be estimated.
  checkSameSize(signature, gaborParamE.kArrE.size(), sizeE);
  // The wave vectors of *this serve both jets; those of cueA are not compared. The checks come
  // first, so a refused call leaves vecA untouched.
  return egc_estimateDisp(dataPtrE, other->dataPtrE, gaborParamE.kArrE.arrPtrE,
                          gaborParamE.normArrE.arrPtrE, sizeE, vecA);
}

float egc_APhCue::sim(const egc_APhCue& cueA, int32 beginA, int32 sizeA) const {
  checkRange("float egc_APhCue::sim( const egc_APhCue& cueA, int32 beginA, int32 sizeA ) const",
             beginA, sizeA, sizeE, cueA.sizeE);
  const ebs_AbsPhase* a = dataPtrE + beginA;
  const ebs_AbsPhase* b = cueA.dataPtrE + beginA;
  const float ab = magnitudeDot(a, b, sizeA);
  const float aa = magnitudeDot(a, a, sizeA);
  const float bb = magnitudeDot(b, b, sizeA);
  // Unlike the sim() for whole jets, the result is divided by both norms: (3, 4) against (6, 8)
  // gives 50 / sqrt(25 * 100) = 1. The jets need no normalize() beforehand, and a range that is
  // all zero in either jet gives 0.
  const float product = aa * bb;
  return product > 0.0f ? static_cast<float>(ab / std::sqrt(static_cast<double>(product))) : 0.0f;
}

float egc_APhCue::disp(const egc_APhCue& cueA, int32 beginA, int32 sizeA,
                       ets_Float2DVec& vecA) const {
  static constexpr const char* signature =
      "float egc_APhCue::disp( const egc_APhCue& cueA, int32 beginA, int32 sizeA, "
      "ets_Float2DVec& vecA ) const";
  checkRange(signature, beginA, sizeA, sizeE, cueA.sizeE);
  checkRange(signature, beginA, sizeA, gaborParamE.kArrE.size(), gaborParamE.normArrE.size());
  // Unlike sim(), which moves the pointers itself, this passes whole arrays together with beginA,
  // so the pointers must not be offset here as well.
  return egc_estimateDispRange(dataPtrE, cueA.dataPtrE, gaborParamE.kArrE.arrPtrE,
                               gaborParamE.normArrE.arrPtrE, beginA, sizeA, vecA);
}

float egc_APhCue::normalize() {
  // A jet (3, 4) has sum 25 and is scaled by 0.2 to (0.6, 0.8); the 0.2 is returned, so a caller
  // can undo the scaling. A jet of zeros stays as it is and returns 1. Phases are not touched.
  const float sum = magnitudeDot(dataPtrE, dataPtrE, sizeE);
  const float factor = unitFactor(sum);
  const float scale = std::fabs(factor);
  for (int32 i = 0; i < sizeE; ++i) dataPtrE[i].absE *= scale;
  return factor;
}

ebs_ObjectPtr egc_APhCue::createTrafo(int32 precisionA) const {
  return egc_createTrafo(cid(aphCueIndex), gaborParamE, precisionA);
}

// dataPtrE and sizeE mirror arrE and go stale when arrE is resized, so a jet must be resized
// through this method. Called on a view, it turns the jet back to its own storage.
void egc_APhCue::size(int32 sizeA) {
  arrE.size(sizeA);
  dataPtrE = arrE.arrPtrE;
  sizeE = arrE.size();
}

// ---------------------------------------------------------------- egc_AbsCue

egc_AbsCue::egc_AbsCue(const egc_AbsCue& cueA) : ert_RefCounter(), evc_Cue(cueA) { *this = cueA; }

ebs_Object& egc_AbsCue::operator=(const ebs_Object& objectA) {
  // An abs-phase jet is tested for first, since it is converted rather than cast: its magnitudes
  // are kept and its phases dropped.
  if (objectA.isKindOf(cid(aphCueIndex))) return *this = dynamic_cast<const egc_APhCue&>(objectA);
  return *this = ebs_convertible<egc_AbsCue>(objectA, cid(absCueIndex), true);
}

// The cast selects the ebs_Object overload, which knows the conversion from egc_APhCue. Without it
// the assignment would pick this same operator and recurse without end.
evc_Cue& egc_AbsCue::operator=(const evc_Cue& cueA) {
  *this = static_cast<const ebs_Object&>(cueA);
  return *this;
}

egc_AbsCue& egc_AbsCue::operator=(const egc_AbsCue& cueA) {
  if (&cueA == this) return *this;
  gaborParamE = cueA.gaborParamE;
  size(cueA.sizeE);
  if (sizeE > 0) memcpy(dataPtrE, cueA.dataPtrE, sizeof(float) * sizeE);
  return *this;
}

egc_AbsCue& egc_AbsCue::operator=(const egc_APhCue& cueA) {
  gaborParamE = cueA.gaborParamE;
  size(cueA.sizeE);
  for (int32 i = 0; i < sizeE; ++i) dataPtrE[i] = cueA.dataPtrE[i].absE;
  return *this;
}

const ebs_ClassId& egc_AbsCue::classId() const { return cid(absCueIndex); }

esm_OutStream& egc_AbsCue::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  if (!isAscii(outA)) {
    gaborParamE.write(outA);
    outA.write(sizeE);
    if (sizeE > 0) outA.writeBuffer(dataPtrE, sizeof(float), sizeE);
    return outA;
  }
  outA.write("gabor param ref = ");
  gaborParamE.write(outA);
  outA.put('\n');
  outA.write("size = ");
  outA.write(sizeE);
  outA.put('\n');
  for (int32 i = 0; i < sizeE; ++i) {
    outA.write(dataPtrE[i]);
    outA.put(' ');
  }
  outA.put('\n');
  return outA;
}

esm_InStream& egc_AbsCue::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<egc_AbsCue>(*this, [&]() -> esm_InStream& {
    static constexpr const char* signature = "esm_InStream& egc_AbsCue::read( esm_InStream& inA )";
    ebs_Object::read(inA);
    const bool ascii = isAscii(inA);
    // Read into locals: a refused or cut-short record leaves the jet as it was.
    egc_GaborParam param;
    if (ascii) inA.read("gabor param ref =");
    param.read(inA);
    if (ascii) inA.read("size =");
    // An ascii magnitude takes at least a digit and a blank, a binary one 4 bytes.
    const int32 n = ebs_readCount(inA, ascii ? 2 : 4, signature);
    ebs_FloatArr data;
    data.size(n);
    if (ascii) {
      for (int32 i = 0; i < n; ++i) {
        ebs_checkElementFollows(inA, i, n, signature);
        inA.read(data[i]);
      }
    } else if (n > 0) {
      // 64 bits are needed: 600000000 magnitudes make 2400000000 bytes.
      const int64 bytes = static_cast<int64>(sizeof(float)) * n;
      if (inA.readBlock(data.arrPtrE, bytes) != bytes) {
        inA.parseError("%s: binary magnitude block is incomplete", signature);
      }
    }
    gaborParamE = param;
    size(n);
    if (n > 0) memcpy(dataPtrE, data.arrPtrE, sizeof(float) * n);
    return inA;
  });
}

float egc_AbsCue::sim(const evc_Cue& cueA) const {
  static constexpr const char* signature = "float egc_AbsCue::sim( const evc_Cue& cueA ) const";
  const uint32 number = cueA.classId().number;
  if (number == cid(aphCueIndex).number) return sim(dynamic_cast<const egc_APhCue&>(cueA));
  if (number != cid(absCueIndex).number) {
    throw ert_Error("%s: cannot compare %s to %s", signature, classId().name, cueA.classId().name);
  }
  const egc_AbsCue& other = dynamic_cast<const egc_AbsCue&>(cueA);
  checkSameSize(signature, sizeE, other.sizeE);
  return ebs_dotProduct(dataPtrE, other.dataPtrE, sizeE);
}

float egc_AbsCue::sim(const egc_APhCue& cueA) const {
  if (sizeE != cueA.sizeE) {
    throw ert_Error(
        "float egc_AbsCue::sim( const evc_APhCue& cueA ) const: *this (%i) and cueA (%i) differ "
        "in size",
        sizeE, cueA.sizeE);
  }
  return magnitudeDot(dataPtrE, cueA.dataPtrE, sizeE);
}

float egc_AbsCue::normalize() {
  const float sum = ebs_dotProduct(dataPtrE, dataPtrE, sizeE);
  const float factor = unitFactor(sum);
  const float scale = std::fabs(factor);
  for (int32 i = 0; i < sizeE; ++i) dataPtrE[i] *= scale;
  return factor;
}

ebs_ObjectPtr egc_AbsCue::createTrafo(int32 precisionA) const {
  return egc_createTrafo(cid(absCueIndex), gaborParamE, precisionA);
}

void egc_AbsCue::size(int32 sizeA) {
  arrE.size(sizeA);
  dataPtrE = arrE.arrPtrE;
  sizeE = arrE.size();
}

// ---------------------------------------------------------------- jet arrays

namespace {

// What the two array classes share, over their jet and element types.
template <class Arr, class Jet>
void initArr(Arr& arrA, int32 sizeA, const egc_GaborParam& gaborParamA) {
  // The parameters are kept in the view cue, so each jet handed out by the array carries them.
  arrA.viewCueE.gaborParamE = gaborParamA;
  arrA.numberOfCuesE = sizeA > 0 ? sizeA : 0;
  arrA.cueSizeE = gaborParamA.kArrE.size();
  const int64 total = static_cast<int64>(arrA.numberOfCuesE) * arrA.cueSizeE;
  if (total > 0x7fffffff) {
    throw ert_RangeError(
        "void %s::init( int32 sizeA, const egc_GaborParam& gaborParamA ): "
        "%i jets of %i coefficients exceed the array size",
        arrA.classId().name, arrA.numberOfCuesE, arrA.cueSizeE);
  }
  arrA.dataE.size(static_cast<int32>(total));
  // dataE may have moved to another block, so the view is pointed at slot 0 again; the old pointer
  // could dangle. The coefficients are not set here.
  arrA.viewCueE.dataPtrE = arrA.dataE.arrPtrE;
  arrA.viewCueE.sizeE = arrA.cueSizeE;
}

template <class Arr>
void writeArr(const Arr& arrA, esm_OutStream& outA) {
  // The qualified call avoids virtual dispatch, which would lead back to the array's own write()
  // and from there to here.
  arrA.ebs_Object::write(outA);
  ebs_version(outA, arrA.Arr::classId(), arrVersion, false);
  if (!isAscii(outA)) {
    arrA.gaborParam().write(outA);
    outA.write(arrA.numberOfCuesE);
    // The data record is sized on its own, so the jet count is stored beside it and readArr()
    // compares the two.
    arrA.dataE.write(outA);
    return;
  }
  outA.write("gabor param = ");
  arrA.gaborParam().write(outA);
  outA.put('\n');
  outA.write("number of cues = ");
  outA.write(arrA.numberOfCuesE);
  outA.put('\n');
  outA.write("cue data:");
  outA.put('\n');
  arrA.dataE.write(outA);
}

// The fewest bytes of one coefficient of the array's data record.
int64 minCoefficientBytes(const egc_APhHomCueArr&, bool asciiA) {
  return asciiA ? minAsciiCoefficientBytes : 6;
}
int64 minCoefficientBytes(const egc_AbsHomCueArr&, bool asciiA) { return asciiA ? 2 : 4; }

template <class Arr>
void readArr(Arr& arrA, esm_InStream& inA) {
  const ebs_String signature =
      ebs_format("esm_InStream& %s::read( esm_InStream& inA )", arrA.classId().name);
  arrA.ebs_Object::read(inA);
  ebs_version(inA, arrA.Arr::classId(), arrVersion, false);
  const bool ascii = isAscii(inA);
  egc_GaborParam gaborParam;
  if (ascii) inA.read("gabor param =");
  gaborParam.read(inA);
  if (ascii) inA.read("number of cues =");
  const int32 count = readJetCount(inA, gaborParam.kArrE.size(), minCoefficientBytes(arrA, ascii),
                                   signature.cStr());
  if (ascii) inA.read("cue data:");
  decltype(arrA.dataE) data;
  data.read(inA);
  // The view walks count x cue size coefficients; stored data of another
  // size would let it run past the array. Checked before the array changes.
  checkDataSize(inA, data.size(), count, gaborParam.kArrE.size(), signature.cStr());
  // init() sets the counts, the parameters and the view and makes room; the coefficients follow
  // afterwards. For 64 jets of 2 coefficients the data holds exactly 128, as checked above.
  arrA.init(count, gaborParam);
  if (data.size() > 0)
    memcpy(arrA.dataE.arrPtrE, data.arrPtrE, sizeof(*data.arrPtrE) * data.size());
}

template <class Arr, class Data>
void attachArr(Arr& arrA, int32 sizeA, Data* dataA) {
  // The array works on the caller's memory without copying it. dataA must hold sizeA * cueSizeE
  // elements and outlive its use here, and cueSizeE must have been set by init(), as attaching
  // does not change it.
  arrA.numberOfCuesE = sizeA > 0 ? sizeA : 0;
  arrA.dataE.free();
  arrA.dataE.arrPtrE = dataA;
  arrA.dataE.sizeE = arrA.dataE.allocatedSizeE = arrA.numberOfCuesE * arrA.cueSizeE;
  // Marks the memory as the caller's, so that the array does not release it.
  arrA.dataE.ownsMemoryE = false;
  arrA.viewCueE.dataPtrE = dataA;
  arrA.viewCueE.sizeE = arrA.cueSizeE;
}

template <class Arr>
void checkIndex(const Arr& arrA, int32 indexA, const char* signatureA) {
  if (indexA < 0 || indexA >= arrA.numberOfCuesE) {
    throw ert_RangeError("%s: index %i outside [0, %i)", signatureA, indexA, arrA.numberOfCuesE);
  }
}

// Copies cueA into slot indexA of arrA.
template <class Arr, class Cue>
void storeCue(Arr& arrA, int32 indexA, const Cue& cueA, const char* signatureA) {
  checkIndex(arrA, indexA, signatureA);
  // The number of coefficients is checked and the coefficients are stored; the jet's own
  // parameters are ignored and those of the array apply.
  checkSameSize(signatureA, arrA.cueSizeE, cueA.sizeE);
  if (arrA.cueSizeE > 0) {
    memcpy(arrA.dataE.arrPtrE + static_cast<int64>(indexA) * arrA.cueSizeE, cueA.dataPtrE,
           sizeof(*cueA.dataPtrE) * arrA.cueSizeE);
  }
}

// Slot indexA of arrA, seen through the array's view cue.
template <class Arr>
const evc_Cue& viewCue(const Arr& arrA, int32 indexA, const char* signatureA) {
  checkIndex(arrA, indexA, signatureA);
  // No data is copied: the one view cue is moved, even though the array is const. A reference from
  // an earlier call then shows the new slot, so a caller who needs two jets of one array at a time
  // has to copy the first. Slot 43 of 2-coefficient jets starts at element 86.
  arrA.viewCueE.dataPtrE = arrA.dataE.arrPtrE + static_cast<int64>(indexA) * arrA.cueSizeE;
  arrA.viewCueE.sizeE = arrA.cueSizeE;
  return arrA.viewCueE;
}

}  // namespace

egc_APhHomCueArr::egc_APhHomCueArr(const egc_APhHomCueArr& arrA)
    : ert_RefCounter(), evc_CueCollection(arrA) {
  *this = arrA;
}

ebs_Object& egc_APhHomCueArr::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<egc_APhHomCueArr>(objectA, cid(aphHomCueArrIndex), true);
}

evc_Cue& egc_APhHomCueArr::operator=(const evc_Cue& cueA) {
  *this = static_cast<const ebs_Object&>(cueA);
  return *this;
}

evc_CueCollection& egc_APhHomCueArr::operator=(const evc_CueCollection& cueA) {
  *this = static_cast<const ebs_Object&>(cueA);
  return *this;
}

egc_APhHomCueArr& egc_APhHomCueArr::operator=(const egc_APhHomCueArr& arrA) {
  if (&arrA == this) return *this;
  evc_CueCollection::operator=(static_cast<const evc_CueCollection&>(arrA));
  // init() takes over the parameters and makes room, so the data size is right for the copy. When
  // arrA is attached to outside memory, its coefficients are copied, not shared.
  init(arrA.numberOfCuesE, arrA.gaborParam());
  if (dataE.size() > 0)
    memcpy(dataE.arrPtrE, arrA.dataE.arrPtrE, sizeof(ebs_AbsPhase) * dataE.size());
  return *this;
}

const ebs_ClassId& egc_APhHomCueArr::classId() const { return cid(aphHomCueArrIndex); }

esm_OutStream& egc_APhHomCueArr::write(esm_OutStream& outA) const {
  writeArr(*this, outA);
  return outA;
}

esm_InStream& egc_APhHomCueArr::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<egc_APhHomCueArr>(*this, [&]() -> esm_InStream& {
    readArr(*this, inA);
    return inA;
  });
}

void egc_APhHomCueArr::free() {
  dataE.free();
  // cueSizeE falls to 0 too, so init() has to run before the next attach(). The view is cleared as
  // well, since it must not keep pointing at released memory.
  numberOfCuesE = cueSizeE = 0;
  viewCueE.dataPtrE = nullptr;
  viewCueE.sizeE = 0;
}

ebs_ObjectPtr egc_APhHomCueArr::createTrafo(int32 precisionA) const {
  return egc_createTrafo(cid(aphCueIndex), gaborParam(), precisionA);
}

void egc_APhHomCueArr::init(int32 sizeA, const egc_GaborParam& gaborParamA) {
  initArr<egc_APhHomCueArr, egc_APhCue>(*this, sizeA, gaborParamA);
}

void egc_APhHomCueArr::cue(int32 indexA, const egc_APhCue& cueA) {
  static constexpr const char* signature =
      "void egc_APhHomCueArr::cue( int32 indexA, const egc_APhCue& cueA )";
  storeCue(*this, indexA, cueA, signature);
}

const evc_Cue& egc_APhHomCueArr::cue(int32 indexA) const {
  return viewCue(*this, indexA, "const evc_Cue& egc_APhHomCueArr::cue( int32 indexA ) const");
}

void egc_APhHomCueArr::attach(int32 sizeA, ebs_AbsPhase* dataA) { attachArr(*this, sizeA, dataA); }

egc_AbsHomCueArr::egc_AbsHomCueArr(const egc_AbsHomCueArr& arrA)
    : ert_RefCounter(), evc_CueCollection(arrA) {
  *this = arrA;
}

ebs_Object& egc_AbsHomCueArr::operator=(const ebs_Object& objectA) {
  if (objectA.isKindOf(cid(aphHomCueArrIndex))) {
    const egc_APhHomCueArr& source = dynamic_cast<const egc_APhHomCueArr&>(objectA);
    init(source.numberOfCuesE, source.gaborParam());
    // The layout is the same in both array classes, so element j here is the magnitude of element
    // j there.
    for (int32 j = 0; j < dataE.size(); ++j) dataE[j] = source.dataE[j].absE;
    return *this;
  }
  return *this = ebs_convertible<egc_AbsHomCueArr>(objectA, cid(absHomCueArrIndex), true);
}

evc_Cue& egc_AbsHomCueArr::operator=(const evc_Cue& cueA) {
  *this = static_cast<const ebs_Object&>(cueA);
  return *this;
}

// An abs-phase array may arrive as an evc_CueCollection, so the call goes on to the ebs_Object
// overload that can convert it.
evc_CueCollection& egc_AbsHomCueArr::operator=(const evc_CueCollection& cueA) {
  *this = static_cast<const ebs_Object&>(cueA);
  return *this;
}

egc_AbsHomCueArr& egc_AbsHomCueArr::operator=(const egc_AbsHomCueArr& arrA) {
  if (&arrA == this) return *this;
  evc_CueCollection::operator=(static_cast<const evc_CueCollection&>(arrA));
  init(arrA.numberOfCuesE, arrA.gaborParam());
  if (dataE.size() > 0) memcpy(dataE.arrPtrE, arrA.dataE.arrPtrE, sizeof(float) * dataE.size());
  return *this;
}

const ebs_ClassId& egc_AbsHomCueArr::classId() const { return cid(absHomCueArrIndex); }

esm_OutStream& egc_AbsHomCueArr::write(esm_OutStream& outA) const {
  writeArr(*this, outA);
  return outA;
}

esm_InStream& egc_AbsHomCueArr::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<egc_AbsHomCueArr>(*this, [&]() -> esm_InStream& {
    readArr(*this, inA);
    return inA;
  });
}

ebs_ObjectPtr egc_AbsHomCueArr::createTrafo(int32 precisionA) const {
  return egc_createTrafo(cid(absCueIndex), gaborParam(), precisionA);
}

void egc_AbsHomCueArr::init(int32 sizeA, const egc_GaborParam& gaborParamA) {
  initArr<egc_AbsHomCueArr, egc_AbsCue>(*this, sizeA, gaborParamA);
}

void egc_AbsHomCueArr::cue(int32 indexA, const egc_AbsCue& cueA) {
  static constexpr const char* signature =
      "void egc_AbsHomCueArr::cue( int32 indexA, const egc_AbsCue& cueA )";
  storeCue(*this, indexA, cueA, signature);
}

const evc_Cue& egc_AbsHomCueArr::cue(int32 indexA) const {
  return viewCue(*this, indexA, "const evc_Cue& egc_AbsHomCueArr::cue( int32 indexA ) const");
}

// Storing a jet with cue() after this writes into the caller's memory.
void egc_AbsHomCueArr::attach(int32 sizeA, float* dataA) { attachArr(*this, sizeA, dataA); }
