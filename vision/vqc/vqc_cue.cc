#include "vision/vqc/vqc_cue.h"

#include <cstring>

#include "vision/ert/ert_error.h"
#include "vision/ets/ets_maps.h"
#include "vision/vfr/vfr_records.h"
#include "vision/vqc/vqc_library.h"

namespace {

constexpr int32 cueIndex = 0x02;
constexpr int32 quantizerIndex = 0x04;
constexpr int32 recordVersion = 100;
// Arrays of 2^25 words or more do not fit the word index into the parity
// word's bits 7 to 31.
constexpr int32 maxIndexBits = 25;

constexpr const char* checksumSetupSignature =
    "void vqc_checksumSetup( uint32* dataA, int32 sizeA, int32 idxA )";
constexpr const char* paritySignature =
    "uint32 vqc_hammingParity( const uint32* dataA, int32 sizeA, int32 posIdxA, int32 negIdxA )";
constexpr const char* hammingSetupSignature =
    "uint32 vqc_hammingSetup( uint32* dataA, int32 sizeA, int32 posIdxA, int32 negIdxA )";
constexpr const char* exportSignature =
    "int32 vqc_Cue::exportArr( uint32* arrA, int32 arrSizeA ) const";
constexpr const char* importSignature =
    "int32 vqc_Cue::importArr( const uint32* arrA, int32 arrSizeA )";
constexpr const char* cueReadSignature = "esm_InStream& vqc_Cue::read( esm_InStream& inA )";
constexpr const char* mapSignature =
    "void vqc_Quantizer::map( const ets_FloatVec& fVecA, vqc_Cue& cueA ) const";
constexpr const char* quantizerReadSignature =
    "esm_InStream& vqc_Quantizer::read( esm_InStream& inA )";

const ebs_ClassId& cid(int32 indexA) { return vqc_classIdArr[indexA]; }

int32 bitLength(uint32 valueA) {
  int32 length = 0;
  while (valueA >> length != 0) ++length;
  return length;
}

int64 wordsFor(int64 valuesA, int32 packSizeA) { return (valuesA + packSizeA - 1) / packSizeA; }

// The layout a cue's fields describe: b in 1 to 31, the pack size 32 / b and
// ceil(n / pack size) data words.
bool layoutAgrees(int64 sizeA, int64 bitsA, int64 packSizeA, int64 wordsA) {
  if (sizeA < 0 || bitsA < 1 || bitsA > 31 || packSizeA != 32 / bitsA) return false;
  return wordsA == wordsFor(sizeA, static_cast<int32>(packSizeA));
}

}  // namespace

// ---------------------------------------------------------------- protection

uint32 vqc_checksum(const uint32* dataA, int32 sizeA) {
  uint32 sum = 0;
  for (int32 i = 0; i < sizeA; ++i) sum += dataA[i];
  return sum;
}

void vqc_checksumSetup(uint32* dataA, int32 sizeA, int32 idxA) {
  if (idxA < 0 || idxA >= sizeA) {
    throw ert_Error("%s:\nidxA (%i) out of range [0, %i].\n", checksumSetupSignature, idxA,
                    sizeA - 1);
  }
  dataA[idxA] = dataA[idxA] - 1u - vqc_checksum(dataA, sizeA);
}

uint32 vqc_parity(uint32 wordA) {
  wordA ^= wordA >> 16;
  wordA ^= wordA >> 8;
  wordA ^= wordA >> 4;
  wordA ^= wordA >> 2;
  wordA ^= wordA >> 1;
  return wordA & 1u;
}

uint32 vqc_hammingParity(const uint32* dataA, int32 sizeA, int32 posIdxA, int32 negIdxA) {
  const int32 length = sizeA > 0 ? bitLength(static_cast<uint32>(sizeA)) : 0;
  if (length > maxIndexBits) {
    throw ert_Error("%s:\nArray size (%i) too large for encoding", paritySignature, sizeA);
  }
  uint32 all = 0;
  uint32 acc[maxIndexBits] = {};
  for (int32 i = 0; i < sizeA; ++i) {
    if (i == posIdxA || i == negIdxA) continue;
    const uint32 word = dataA[i];
    all ^= word;
    for (uint32 bits = static_cast<uint32>(i); bits != 0; bits &= bits - 1) {
      acc[__builtin_ctz(bits)] ^= word;
    }
  }
  static constexpr uint32 masks[5] = {0xAAAAAAAAu, 0xCCCCCCCCu, 0xF0F0F0F0u, 0xFF00FF00u,
                                      0xFFFF0000u};
  uint32 p = 0;
  for (int32 j = 0; j < length; ++j) p |= vqc_parity(acc[j]) << (5 + j);
  for (int32 k = 0; k < 5; ++k) p |= vqc_parity(all & masks[k]) << k;
  p = (p << 1) | vqc_parity(all);
  p = (p << 1) | vqc_parity(p);
  return p;
}

uint32 vqc_hammingSetup(uint32* dataA, int32 sizeA, int32 posIdxA, int32 negIdxA) {
  if (posIdxA < 0 || posIdxA >= sizeA) {
    throw ert_Error("%s:\nposIdxA (%i) out of range [0, %i].\n", hammingSetupSignature, posIdxA,
                    sizeA - 1);
  }
  if (negIdxA < 0 || negIdxA >= sizeA) {
    throw ert_Error("%s:\nnegIdxA (%i) out of range [0, %i].\n", hammingSetupSignature, negIdxA,
                    sizeA - 1);
  }
  const uint32 p = vqc_hammingParity(dataA, sizeA, posIdxA, negIdxA);
  dataA[posIdxA] = p;
  dataA[negIdxA] = 0u - p;
  return p;
}

namespace {

// The shared steps of test and repair; the repair passes writable words.
int32 hammingCheck(const uint32* dataA, uint32* writeA, int32 sizeA, int32 posIdxA, int32 negIdxA) {
  if (posIdxA < 0 || posIdxA >= sizeA || negIdxA < 0 || negIdxA >= sizeA) return 3;
  const uint32 p = dataA[posIdxA];
  const uint32 q = 0u - dataA[negIdxA];
  if (p != q && vqc_parity(p) == vqc_parity(q)) return 2;
  const uint32 c = vqc_parity(p) == 0 ? p : q;
  if (vqc_parity(c) != 0) return 2;
  uint32 s;
  try {
    s = vqc_hammingParity(dataA, sizeA, posIdxA, negIdxA) ^ c;
  } catch (const ert_Error&) {
    return 2;
  }
  if (s < 2) return 0;
  if ((s & 2u) == 0) return 2;
  const uint32 w = s >> 7;
  if (w >= static_cast<uint32>(sizeA)) return 3;
  if (writeA != nullptr) {
    writeA[w] ^= 1u << ((s >> 2) & 31u);
    if (writeA[posIdxA] != c) writeA[posIdxA] = c;
    if (writeA[negIdxA] != 0u - c) writeA[negIdxA] = 0u - c;
  }
  return 1;
}

}  // namespace

int32 vqc_hammingTest(const uint32* dataA, int32 sizeA, int32 posIdxA, int32 negIdxA) {
  return hammingCheck(dataA, nullptr, sizeA, posIdxA, negIdxA);
}

int32 vqc_hammingRepair(uint32* dataA, int32 sizeA, int32 posIdxA, int32 negIdxA) {
  return hammingCheck(dataA, dataA, sizeA, posIdxA, negIdxA);
}

// ---------------------------------------------------------------- vqc_Cue

vqc_Cue& vqc_Cue::operator=(const vqc_Cue& cueA) {
  if (&cueA == this) return *this;
  sizeE = cueA.sizeE;
  bitsE = cueA.bitsE;
  packSizeE = cueA.packSizeE;
  dataE = cueA.dataE;
  formatIdE = cueA.formatIdE;
  invNormE = cueA.invNormE;
  imageStampE = cueA.imageStampE;
  return *this;
}

bool vqc_Cue::operator==(const ebs_Object& objectA) const {
  return objectA.classId().number == classId().number;
}

const ebs_ClassId& vqc_Cue::classId() const { return cid(cueIndex); }

esm_OutStream& vqc_Cue::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vfr_endLine(outA);
  vfr_writeLine(outA, "size =      ", sizeE);
  vfr_writeLine(outA, "bits =      ", bitsE);
  vfr_writeLine(outA, "pack size = ", packSizeE);
  vfr_writeLine(outA, "data =      ", dataE);
  vfr_writeLine(outA, "format id = ", formatIdE);
  vfr_writeLine(outA, "inv norm =  ", invNormE);
  vfr_writeLine(outA, "image stamp = ", imageStampE);
  return outA;
}

esm_InStream& vqc_Cue::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, classId(), recordVersion, true);
  // Read into a fresh cue, so that a refused record leaves this one as it was.
  vqc_Cue c;
  vfr_readLine(inA, "size =", c.sizeE);
  vfr_readLine(inA, "bits =", c.bitsE);
  vfr_readLine(inA, "pack size =", c.packSizeE);
  vfr_readLine(inA, "data =", c.dataE);
  vfr_readLine(inA, "format id =", c.formatIdE);
  vfr_readLine(inA, "inv norm =", c.invNormE);
  vfr_readLine(inA, "image stamp =", c.imageStampE);
  // An empty cue (all fields 0) is the factory's and stays readable.
  const bool empty = c.sizeE == 0 && c.bitsE == 0 && c.packSizeE == 0 && c.dataE.size() == 0;
  if (!empty && !layoutAgrees(c.sizeE, c.bitsE, c.packSizeE, c.dataE.size())) {
    inA.parseError("%s:\n%i values of %i bits, %i a word, in %i words", cueReadSignature, c.sizeE,
                   c.bitsE, c.packSizeE, c.dataE.size());
  }
  *this = c;
  return inA;
}

void vqc_Cue::free() {
  dataE.free();
  sizeE = 0;
}

void vqc_Cue::shape(int32 sizeA, int32 bitsA) {
  bitsE = bitsA;
  packSizeE = 32 / bitsA;
  dataE.size(static_cast<int32>(wordsFor(sizeA, packSizeE)));
  dataE.fill(0);
  sizeE = sizeA;
}

uint32 vqc_Cue::value(int32 kA) const {
  if (bitsE < 1 || bitsE > 31 || packSizeE < 1 || kA < 0 || kA / packSizeE >= dataE.size()) {
    return 0;
  }
  const uint32 word = words()[kA / packSizeE];
  return (word >> (bitsE * (kA % packSizeE))) & ((1u << bitsE) - 1u);
}

int32 vqc_Cue::exportArr(uint32* arrA, int32 arrSizeA) const {
  const int32 size = exportSize();
  if (arrSizeA < size) {
    throw ert_Error(
        "%s:\ninsufficient external cue-memory allocated\n%lli bytes required\n%lli "
        "bytes allocated\n",
        exportSignature, 4 * static_cast<long long>(size), 4 * static_cast<long long>(arrSizeA));
  }
  std::memset(arrA, 0, sizeof(uint32) * static_cast<size_t>(size));
  arrA[0] = 4u * static_cast<uint32>(size);
  arrA[1] = vqc_cueClassNumber;
  arrA[2] = 0;
  arrA[3] = static_cast<uint32>(formatIdE);
  arrA[4] = static_cast<uint32>(sizeE);
  arrA[5] = static_cast<uint32>(bitsE);
  arrA[6] = static_cast<uint32>(packSizeE);
  std::memcpy(&arrA[7], &invNormE, sizeof(uint32));
  arrA[8] = imageStampE;
  arrA[9] = static_cast<uint32>(dataE.size());
  for (int32 i = 0; i < dataE.size(); ++i) {
    arrA[vqc_cueHeaderWords + i] = static_cast<uint32>(dataE[i]);
  }
  arrA[10] = ~vqc_checksum(arrA, size);
  return size;
}

int32 vqc_Cue::importArr(const uint32* arrA, int32 arrSizeA) {
  if (arrA == nullptr || arrSizeA < 1) throw ert_Error("%s:\nCorrupt data", importSignature);
  const uint32 words = arrA[0] >> 2;
  if (words > static_cast<uint32>(arrSizeA)) throw ert_Error("%s:\nCorrupt data", importSignature);
  const int32 w = static_cast<int32>(words);
  // A sum of 0xFFFFFFFF needs at least two words, so word 1 lies within W.
  if (vqc_checksum(arrA, w) != 0xFFFFFFFFu) throw ert_Error("%s:\nChecksum error", importSignature);
  if (arrA[1] != vqc_cueClassNumber) {
    throw ert_Error("%s:\nFormat Error (Different object associated)", importSignature);
  }
  // The header words read below lie within W.
  if (w < vqc_cueHeaderWords) throw ert_Error("%s:\nCorrupt data", importSignature);
  if (arrA[2] != 0) {
    throw ert_Error("%s:\nFormat Error (Unsupported export format number)", importSignature);
  }
  const int64 dataWords = arrA[9];
  if (vqc_cueHeaderWords + dataWords > w ||
      !layoutAgrees(static_cast<int32>(arrA[4]), static_cast<int32>(arrA[5]),
                    static_cast<int32>(arrA[6]), dataWords)) {
    throw ert_Error("%s:\nCorrupt data", importSignature);
  }
  formatIdE = static_cast<int32>(arrA[3]);
  sizeE = static_cast<int32>(arrA[4]);
  bitsE = static_cast<int32>(arrA[5]);
  packSizeE = static_cast<int32>(arrA[6]);
  std::memcpy(&invNormE, &arrA[7], sizeof(float));
  imageStampE = arrA[8];
  dataE.size(static_cast<int32>(dataWords));
  for (int32 i = 0; i < dataE.size(); ++i) {
    dataE[i] = static_cast<int32>(arrA[vqc_cueHeaderWords + i]);
  }
  return w;
}

// ---------------------------------------------------------------- vqc_Quantizer

ebs_Object& vqc_Quantizer::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vqc_Quantizer>(objectA, classId(), true);
}

vqc_Quantizer& vqc_Quantizer::operator=(const vqc_Quantizer& quantizerA) {
  if (&quantizerA == this) return *this;
  vecMapE = quantizerA.vecMapE;
  qtmExpE = quantizerA.qtmExpE;
  idxArrE = quantizerA.idxArrE;
  thrArrE = quantizerA.thrArrE;
  return *this;
}

bool vqc_Quantizer::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(classId());
}

const ebs_ClassId& vqc_Quantizer::classId() const { return cid(quantizerIndex); }

esm_OutStream& vqc_Quantizer::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vfr_endLine(outA);
  vfr_writeLine(outA, "vec map = ", vecMapE);
  vfr_writeLine(outA, "qtm exp = ", qtmExpE);
  vfr_writeLine(outA, "idx arr = ", idxArrE);
  vfr_writeLine(outA, "thr arr = ", thrArrE);
  return outA;
}

esm_InStream& vqc_Quantizer::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, classId(), recordVersion, true);
  // Read into a fresh quantizer, so that a refused record leaves this one as
  // it was.
  vqc_Quantizer q;
  vfr_readLine(inA, "vec map =", q.vecMapE);
  vfr_readLine(inA, "qtm exp =", q.qtmExpE);
  vfr_readLine(inA, "idx arr =", q.idxArrE);
  vfr_readLine(inA, "thr arr =", q.thrArrE);
  if (!q.vecMapE.isEmpty() &&
      dynamic_cast<const ets_VectorMap*>(q.vecMapE.objectPtr.get()) == nullptr) {
    inA.parseError("%s:\nvecMapE (%s) is not a vector map", quantizerReadSignature,
                   q.vecMapE.classId().name);
  }
  // The factory's empty quantizer (b = 0, no values) stays readable.
  if ((q.qtmExpE != 0 || q.idxArrE.size() != 0) && (q.qtmExpE < 1 || q.qtmExpE > 31)) {
    inA.parseError("%s:\nqtmExpE (%i) must lie in [1, 31]", quantizerReadSignature, q.qtmExpE);
  }
  for (int32 k = 0; k < q.idxArrE.size(); ++k) {
    if (q.idxArrE[k] < 0) {
      inA.parseError("%s:\nidxArrE[%i] (%i) is negative", quantizerReadSignature, k, q.idxArrE[k]);
    }
  }
  *this = q;
  return inA;
}

void vqc_Quantizer::map(const ets_FloatVec& fVecA, vqc_Cue& cueA) const {
  const int32 n = idxArrE.size();
  if (qtmExpE < 1 || qtmExpE > 31) {
    throw ert_Error("%s:\nqtmExpE (%i) must lie in [1, 31]", mapSignature, qtmExpE);
  }
  if (vecMapE.isEmpty()) {
    workVecE = fVecA;
  } else {
    const auto* vecMap = dynamic_cast<const ets_VectorMap*>(vecMapE.objectPtr.get());
    if (vecMap == nullptr) {
      throw ert_Error("%s:\nvecMapE (%s) is not a vector map", mapSignature,
                      vecMapE.classId().name);
    }
    vecMap->map(fVecA, workVecE);
  }
  const int32 b = qtmExpE;
  cueA.shape(n, b);
  if (workVecE.size() == 0) return;
  const int64 block = (int64{1} << b) - 1;
  if (thrArrE.size() < block * n) {
    throw ert_Error("%s:\nthrArrE has incorrect size", mapSignature);
  }
  for (int32 k = 0; k < n; ++k) {
    const int32 idx = idxArrE[k];
    if (idx < 0 || idx >= workVecE.size()) {
      cueA.dataE.fill(0);
      throw ert_Error("%s:\nidxArrE[%i] (%i) lies outside the mapped vector of %i values",
                      mapSignature, k, idx, workVecE.size());
    }
    const float v = workVecE[idx];
    const float* t = thrArrE.arrPtrE + static_cast<int64>(k) * block;
    int64 level = block;
    for (int64 step = int64{1} << (b - 1); step > 0; step /= 2) {
      if (v < t[level - step]) level -= step;
    }
    const int32 word = k / cueA.packSizeE;
    const int32 shift = b * (k % cueA.packSizeE);
    cueA.dataE[word] = static_cast<int32>(static_cast<uint32>(cueA.dataE[word]) |
                                          (static_cast<uint32>(level) << shift));
  }
}
