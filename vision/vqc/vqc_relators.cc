/*
 * Compares quantized templates and guards their protected form. vqc_AdvancedCue keeps a template
 * as one word array, header first, with checksum and parity words that are set last and tested on
 * import. The relators take a parameter set, which init turns into weights and word counts; until
 * that has run, sim throws. An array comparison goes from header checks through rawSimWords to
 * affine and, if switched on, the logistic map. The consistency tests use the same path to compare
 * a template with itself.
 */
#include "vision/vqc/vqc_relators.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "vision/ebs/ebs_braced_record.h"
#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ert/ert_error.h"
#include "vision/vfh/vfh_fast_fermi.h"
#include "vision/vfr/vfr_records.h"
#include "vision/vqc/vqc_library.h"

namespace {

constexpr int32 relatorIndex = 0x03;
constexpr int32 advancedCueIndex = 0x10;
constexpr int32 advancedRelatorIndex = 0x11;
constexpr int32 relatorVersion = 102;
constexpr int32 advancedVersion = 100;
constexpr int32 headerWords = vqc_cueHeaderWords;
// Words 4 and 5 of a protected template hold the parity pair.
constexpr int32 posIdx = 4;
constexpr int32 negIdx = 5;
// A signed 32-bit word over 2^28 covers scores from -8 up to just below 8; a score of 0.5 is
// stored as 134217728.
constexpr double scoreScale = 268435456.0;  // 2^28

constexpr const char* relatorSimSignature =
    "virtual float vqc_Relator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) const";
constexpr const char* relatorArrSimSignature =
    "virtual float vqc_Relator::sim( const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A, "
    "int32 arr2SizeA ) const";
constexpr const char* rawSimSignature =
    "float vqc_Relator::rawSim( const vqc_Cue& cue1A, const vqc_Cue& cue2A ) const";
constexpr const char* advancedSimSignature =
    "virtual float vqc_AdvancedRelator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) const";
constexpr const char* advancedArrSimSignature =
    "virtual float vqc_AdvancedRelator::sim( const uint32* arr1A, int32 arr1SizeA, const uint32* "
    "arr2A, int32 arr2SizeA ) const";
constexpr const char* advancedRawSimSignature =
    "float vqc_AdvancedRelator::rawSim( const vqc_AdvancedCue& cue1A, const vqc_AdvancedCue& "
    "cue2A ) const";
constexpr const char* repairSignature =
    "virtual int32 vqc_AdvancedRelator::repair( void* templatePtrA, int32 sizeInBytesA ) const";
constexpr const char* allocSignature = "void vqc_AdvancedCue::alloc( int32 cueSizeA )";
constexpr const char* checkSignature = "void vqc_AdvancedCue::checkConsistency() const";
constexpr const char* cueAssignSignature =
    "ebs_Object& vqc_AdvancedCue::operator=( const ebs_Object& objectA )";
constexpr const char* cueExportSignature =
    "int32 vqc_AdvancedCue::exportArr( uint32* arrA, int32 arrSizeA ) const";
constexpr const char* cueImportSignature =
    "int32 vqc_AdvancedCue::importArr( const uint32* arrA, int32 arrSizeA )";

const ebs_ClassId& cid(int32 indexA) { return vqc_classIdArr[indexA]; }

// Copies the word out instead of dereferencing, so byteA may be any offset, aligned or not; the
// alignment test in consistency relies on this. The caller has to know that the four bytes from
// byteA on are readable.
uint32 wordAt(const void* baseA, int64 byteA) {
  uint32 word;
  std::memcpy(&word, static_cast<const uint8*>(baseA) + byteA, sizeof(word));
  return word;
}

float floatOf(uint32 wordA) {
  float value;
  std::memcpy(&value, &wordA, sizeof(value));
  return value;
}

std::string formatted(const char* formatA, ...) ERT_PRINTF(1, 2);
std::string formatted(const char* formatA, ...) {
  char buffer[512];
  va_list args;
  va_start(args, formatA);
  std::vsnprintf(buffer, sizeof(buffer), formatA, args);
  va_end(args);
  return buffer;
}

// The first problem of a protected template's words, or "" when sound.
std::string protectionProblem(const uint32* wordsA, int32 sizeA) {
  // The later tests read up to word 7, so short arrays have to leave here first.
  if (sizeA <= 10) return "cue is empty";
  // Parity comes before the checksum, so that an error the parity words can correct is reported as
  // such, and not as a plain checksum error.
  const int32 test = vqc_hammingTest(wordsA, sizeA, posIdx, negIdx);
  if (test == 1) return "Correctable parity error.";
  if (test == 2) return "Double parity error.";
  if (test != 0) return formatted("Hamming test error code '%i'", test);
  if (vqc_checksum(wordsA, sizeA) != 0xFFFFFFFFu) return "Checksum error.";
  if (wordsA[0] != 4u * static_cast<uint32>(sizeA)) {
    return formatted("Incorrect total size. (%i vs. %i)", 4 * sizeA, static_cast<int32>(wordsA[0]));
  }
  // Word 7 counts values, eight to a data word, and 88 stands for 11 header words at the same
  // rate. With 128 values there are 16 data words and 27 words in all: 128 + 88 = 216 = 8 * 27.
  // The 64-bit sum keeps a huge word 7 from wrapping round to a match.
  if (static_cast<int64>(wordsA[7]) + 88 != 8 * static_cast<int64>(sizeA)) {
    return "Inconsistent size values.";
  }
  return "";
}

template <class T>
ebs_BracedField valueField(const char* keyA, T& valueA) {
  return {keyA, [&valueA](esm_InStream& inA) { inA.read(valueA); }};
}

template <class T>
ebs_BracedField memberField(const char* keyA, T& memberA) {
  return {keyA, [&memberA](esm_InStream& inA) { memberA.read(inA); }};
}

template <class T>
void writeMember(esm_OutStream& outA, const char* labelA, const T& memberA) {
  ebs_writeLabelled(outA, labelA, [&memberA](esm_OutStream& streamA) { memberA.write(streamA); });
}

}  // namespace

// ---------------------------------------------------------------- vqc_AdvancedCue

ebs_Object& vqc_AdvancedCue::operator=(const ebs_Object& objectA) {
  if (const auto* cue = dynamic_cast<const vqc_AdvancedCue*>(&objectA)) return *this = *cue;
  const auto* plain = dynamic_cast<const vqc_Cue*>(&objectA);
  if (plain == nullptr) {
    throw ert_Error("%s:\ncannot convert class '%s&' into '%s&'", cueAssignSignature,
                    objectA.classId().name, classId().name);
  }
  if (plain->bitsE != 4) {
    throw ert_Error("%s:\ncueL.bits() == %i, 4 expected", cueAssignSignature, plain->bitsE);
  }
  if (plain->dataE.size() < plain->sizeE / 8) {
    throw ert_Error("%s:\ncueL holds %i data words for %i values", cueAssignSignature,
                    plain->dataE.size(), plain->sizeE);
  }
  // Built aside and taken over last, so that a throw from alloc or setupProtection leaves this cue
  // as it was. The score stays at the -1 that alloc sets.
  vqc_AdvancedCue converted;
  converted.alloc(plain->sizeE);
  uint32* w = converted.words();
  w[3] = static_cast<uint32>(plain->formatIdE);
  std::memcpy(&w[8], &plain->invNormE, sizeof(uint32));
  for (int32 i = 0; i < plain->sizeE / 8; ++i) {
    w[headerWords + i] = static_cast<uint32>(plain->dataE[i]);
  }
  // Has to follow the last write to the words, since the checksum and parity are computed from
  // them.
  converted.setupProtection();
  dataE = converted.dataE;
  return *this;
}

evc_Cue& vqc_AdvancedCue::operator=(const evc_Cue& cueA) {
  *this = static_cast<const ebs_Object&>(cueA);
  return *this;
}

vqc_AdvancedCue& vqc_AdvancedCue::operator=(const vqc_AdvancedCue& cueA) {
  if (&cueA != this) dataE = cueA.dataE;
  return *this;
}

const ebs_ClassId& vqc_AdvancedCue::classId() const { return cid(advancedCueIndex); }

esm_OutStream& vqc_AdvancedCue::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), advancedVersion, true);
  vfr_endLine(outA);
  ebs_openBraces(outA);
  writeMember(outA, "data = ", dataE);
  ebs_closeBraces(outA);
  return outA;
}

esm_InStream& vqc_AdvancedCue::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vqc_AdvancedCue>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), advancedVersion, true);
    // The words go into a local array first and are taken over only when reading has come through.
    ebs_IntArr data;
    if (ebs_isAsciiStream(inA)) {
      ebs_readBraced(inA, {memberField("data", data)});
    } else {
      data.read(inA);
    }
    dataE = data;
    return inA;
  });
}

int32 vqc_AdvancedCue::formatId() const { return size() > 3 ? static_cast<int32>(words()[3]) : -1; }

float vqc_AdvancedCue::score() const {
  if (size() <= 6) return -1.0f;
  return static_cast<float>(static_cast<int32>(words()[6]) / scoreScale);
}

// Writes word 6 and no other; alloc calls it before setupProtection computes the checksum and
// parity.
void vqc_AdvancedCue::score(float scoreA) {
  if (size() <= 6) return;
  // Scores beyond the fixed-point range take its ends.
  const double scaled = std::nearbyint(static_cast<double>(scoreA) * scoreScale);
  // The limits are those of int32, which the cast below needs: a score of 8 would scale to
  // 2147483648 and becomes 2147483647. NaN cannot be clamped and is stored as 0.
  const double clamped = std::isnan(scaled) ? 0.0 : std::clamp(scaled, -2147483648.0, 2147483647.0);
  words()[6] = static_cast<uint32>(static_cast<int32>(clamped));
}

int32 vqc_AdvancedCue::exportArr(uint32* arrA, int32 arrSizeA) const {
  const int32 n = size();
  if (arrSizeA < n) {
    throw ert_Error(
        "%s:\ninsufficient external cue-memory allocated\n%lli bytes required\n%lli "
        "bytes allocated\n",
        cueExportSignature, 4 * static_cast<long long>(n), 4 * static_cast<long long>(arrSizeA));
  }
  if (n > 0) std::memcpy(arrA, words(), sizeof(uint32) * static_cast<size_t>(n));
  return n;
}

int32 vqc_AdvancedCue::importArr(const uint32* arrA, int32 arrSizeA) {
  if (arrA == nullptr || arrSizeA < 1) throw ert_Error("%s:\nCorrupt data", cueImportSignature);
  // Word 0 counts bytes, so 108 means 27 words. The two bits dropped here still matter:
  // protectionProblem demands that word 0 equal four times the word count.
  const uint32 w = arrA[0] >> 2;
  if (w > static_cast<uint32>(arrSizeA)) throw ert_Error("%s:\nCorrupt data", cueImportSignature);
  const std::string problem = protectionProblem(arrA, static_cast<int32>(w));
  // The tests run on the caller's array before dataE is touched, so a refused import keeps the old
  // cue.
  if (!problem.empty()) throw ert_Error("%s:\n%s", checkSignature, problem.c_str());
  dataE.size(static_cast<int32>(w));
  std::memcpy(dataE.arrPtrE, arrA, sizeof(uint32) * w);
  return static_cast<int32>(w);
}

// Lays out an empty cue: 128 values take 128 / 8 = 16 data words plus the header. The protection
// words stay zero until setupProtection runs.
void vqc_AdvancedCue::alloc(int32 cueSizeA) {
  if (cueSizeA < 0 || cueSizeA % 8 != 0) {
    throw ert_Error("%s:\ncueSizeA (%i) must be mutiple of 8", allocSignature, cueSizeA);
  }
  const int32 n = cueSizeA / 8 + headerWords;
  dataE.size(n);
  dataE.fill(0);
  words()[0] = 4u * static_cast<uint32>(n);
  words()[1] = vqc_advancedCueClassNumber;
  words()[7] = static_cast<uint32>(cueSizeA);
  score(-1.0f);
}

void vqc_AdvancedCue::setupProtection() {
  // The checksum goes in before the parity pair, and both are tested at the end, so a cue that
  // leaves here meets the tests importArr makes.
  vqc_checksumSetup(words(), size(), 2);
  vqc_hammingSetup(words(), size(), posIdx, negIdx);
  checkConsistency();
}

void vqc_AdvancedCue::checkConsistency() const {
  const std::string problem = protectionProblem(words(), size());
  if (!problem.empty()) throw ert_Error("%s:\n%s", checkSignature, problem.c_str());
}

// ---------------------------------------------------------------- vqc_RelatorBase

vqc_RelatorBase::vqc_RelatorBase(const vqc_RelatorBase& relatorA)
    : ert_RefCounter(), evc_Relator(relatorA) {}

// Takes over the parameters but none of the values init derives from them, such as weightArrE or
// dataWordsE. The caller therefore clears initializedE and runs init again; otherwise the old
// weights would be used with the new parameters.
void vqc_RelatorBase::copyShared(const vqc_RelatorBase& relatorA) {
  dataE = relatorA.dataE;
  trmThrArrE = relatorA.trmThrArrE;
  unbiasExpE = relatorA.unbiasExpE;
  groupFractionE = relatorA.groupFractionE;
  applyInternalDeltaE = relatorA.applyInternalDeltaE;
  simFactorE = relatorA.simFactorE;
  simDeltaE = relatorA.simDeltaE;
  logisticMapE = relatorA.logisticMapE;
  cueFormatIdE = relatorA.cueFormatId();
}

// Derives the comparison state from the parameter set: element 0 holds the weights, 1 the bits per
// value, and 2 the delta term, which is needed only when applyInternalDeltaE is set. The derived
// members are written at the very end, so a failed check leaves the relator marked as
// uninitialised.
void vqc_RelatorBase::init() {
  if (initializedE) return;
  const char* sig = initSignature();
  const auto* set = dynamic_cast<const ebs_ObjectSet*>(dataE.objectPtr.get());
  if (set == nullptr) throw ert_Error("%s:\ndataE must be ebs_ObjectSet", sig);
  const auto* weights =
      set->contains(0) ? dynamic_cast<const ebs_FloatArr*>(&set->elementObject(0)) : nullptr;
  if (weights == nullptr) throw ert_Error("%s:\nweight array missing", sig);
  const auto* exponent =
      set->contains(1) ? dynamic_cast<const ebs_IntObj*>(&set->elementObject(1)) : nullptr;
  if (exponent == nullptr) throw ert_Error("%s:\nquantum exponent missing", sig);
  const int32 b = exponent->valueE;
  if (needsFourBits() && b != 4) throw ert_Error("%s:\nquantum exponent '%i' must be 4", sig, b);
  // A width outside 1 to 31 has no pack size, and only 4-bit values have
  // the per-word weights of the grouped part.
  if (b < 1 || b > 31) throw ert_Error("%s:\nquantum exponent '%i' must lie in [1, 31]", sig, b);
  // Written as a negated range so that NaN, for which both comparisons are false, is refused too.
  if (!(groupFractionE >= 0.0f && groupFractionE <= 1.0f)) {
    throw ert_Error("%s:\ngroup fraction %g must lie in [0, 1]", sig,
                    static_cast<double>(groupFractionE));
  }
  if (b != 4 && groupFractionE != 0.0f) {
    throw ert_Error("%s:\ngroup fraction %g needs quantum exponent 4 (%i given)", sig,
                    static_cast<double>(groupFractionE), b);
  }
  float delta = 0.0f;
  if (applyInternalDeltaE) {
    const auto* term =
        set->contains(2) ? dynamic_cast<const ebs_FloatObj*>(&set->elementObject(2)) : nullptr;
    if (term == nullptr) throw ert_Error("%s:\ndelta term missing", sig);
    delta = term->valueE;
  }

  ebs_FloatArr w = *weights;
  const int32 count = w.size();
  if (count > 0) {
    double sum = 0.0;
    for (int32 i = 0; i < count; ++i) sum += w[i];
    const double m1 = sum / count;
    sum = 0.0;
    // The exponent changes the spread of the weights, and the rescaling brings their mean back.
    // Weights 1 and 4 with exponent 0.5 become 1 and 2; the mean falls from 2.5 to 1.5, so both
    // are multiplied by 2.5 / 1.5 and end near 1.67 and 3.33.
    for (int32 i = 0; i < count; ++i) {
      w[i] = std::pow(w[i], unbiasExpE);
      sum += w[i];
    }
    const double m2 = sum / count;
    // Weights that all vanish under the exponent stay as they came out.
    const float scale = m2 != 0.0 ? static_cast<float>(m1 / m2) : 1.0f;
    for (int32 i = 0; i < count; ++i) w[i] *= scale;
  }
  // Values do not straddle words: 4 bits give 8 to a word, 5 bits give 6 with two bits left
  // unused. Weights that do not fill a last word are left out, so 132 weights at 4 bits make 16
  // data words.
  const int32 p = 32 / b;
  const int32 d = count / p;
  // The first words keep a weight for each value, the rest share one per word. With 16 words and a
  // fraction of 0.25 the split is 12 individual and 4 grouped.
  const int32 individual = static_cast<int32>(d * (1.0 - static_cast<double>(groupFractionE)));
  if (individual < d) {
    // The weights of a grouped word shrink to their mean, in place. In the split of 12 and 4, word
    // 12 reads floats 96 to 103 and writes 96, word 13 reads 104 to 111 and writes 97; writing
    // stays behind the next read, so no weight is lost. The array ends with 12 * 8 + 4 = 100
    // floats.
    for (int32 g = 0; g < d - individual; ++g) {
      double sum = 0.0;
      for (int32 j = 0; j < p; ++j) sum += w[(individual + g) * p + j];
      w[individual * p + g] = static_cast<float>(sum / p);
    }
    w.size(individual * p + (d - individual));
  }
  bitsE = b;
  packSizeE = p;
  dataWordsE = d;
  individualWordsE = std::min(individual, d);
  internalDeltaE = delta;
  weightArrE = w;
  initializedE = true;
}

// Sums the weighted products of the centred values of two packed arrays. Both have to hold at
// least dataWordsE words and init has to have run; neither is checked here, the callers do it.
// stagesPassedA may be null.
float vqc_RelatorBase::rawSimWords(const uint32* data1A, const uint32* data2A,
                                   int32* stagesPassedA) const {
  const float* w = weightArrE.arrPtrE;
  const int32 d = dataWordsE;
  if (stagesPassedA != nullptr) *stagesPassedA = 0;
  if (bitsE != 4) {
    const int32 b = bitsE;
    const uint32 mask = (1u << b) - 1u;
    // The middle of the code range: 127.5 for 8 bits and 0.5 for 1 bit, where the two codes become
    // -0.5 and 0.5.
    const float c = static_cast<float>(std::ldexp(1.0, b - 1) - 0.5);
    float sum = 0.0f;
    for (int32 word = 0; word < d; ++word) {
      const uint32 x = data1A[word];
      const uint32 y = data2A[word];
      for (int32 j = 0; j < packSizeE; ++j) {
        const float a = static_cast<float>((x >> (b * j)) & mask);
        const float e = static_cast<float>((y >> (b * j)) & mask);
        sum += (a - c) * (e - c) * w[word * packSizeE + j];
      }
    }
    return sum + internalDeltaE;
  }
  // Uses 2a - 15, twice the centred value a - 7.5, to stay in integers. A pair of 15s gives 225
  // and 15 against 0 gives -225, so a word lies within 1800 either way. The factor of four is
  // taken out at the return: 225 * 0.25 = 56.25 = 7.5 * 7.5.
  auto nibbleSum = [](uint32 xA, uint32 yA) {
    int32 s = 0;
    for (int32 j = 0; j < 8; ++j) {
      const int32 a = static_cast<int32>((xA >> (4 * j)) & 15u);
      const int32 e = static_cast<int32>((yA >> (4 * j)) & 15u);
      s += (2 * a - 15) * (2 * e - 15);
    }
    return s;
  };
  const int32 individual = individualWordsE;
  double sum = 0.0;
  for (int32 word = 0; word < individual; ++word) {
    const uint32 x = data1A[word];
    const uint32 y = data2A[word];
    for (int32 j = 0; j < 8; ++j) {
      const int32 a = static_cast<int32>((x >> (4 * j)) & 15u);
      const int32 e = static_cast<int32>((y >> (4 * j)) & 15u);
      sum += static_cast<double>((2 * a - 15) * (2 * e - 15)) * w[8 * word + j];
    }
  }
  const float* groupWeights = w + 8 * individual;
  int32 word = individual;
  const int32 stages = trmThrArrE.size();
  bool stopped = false;
  // Each stage extends the sum to a larger share of the words and stops if it is below its
  // threshold. With 16 words and 3 thresholds the tests come after 2, 4 and 8 words, and the rest
  // is summed only if all are passed. A stage that ends within the individual words adds nothing
  // but is still tested. The thresholds apply to the sum before the factor 0.25 and the internal
  // delta.
  for (int32 s = 0; s < stages && !stopped; ++s) {
    // More stages than a word count has bits leave the first ones empty.
    const int32 shift = stages - s;
    const int32 end = shift >= 31 ? 0 : d >> shift;
    for (; word < end; ++word) {
      sum += static_cast<double>(nibbleSum(data1A[word], data2A[word])) *
             groupWeights[word - individual];
    }
    if (sum < trmThrArrE[s]) {
      stopped = true;
    } else if (stagesPassedA != nullptr) {
      ++*stagesPassedA;
    }
  }
  // After an early stop the partial sum is the result; only stagesPassedA tells the caller how far
  // it got.
  if (!stopped) {
    for (; word < d; ++word) {
      sum += static_cast<double>(nibbleSum(data1A[word], data2A[word])) *
             groupWeights[word - individual];
    }
  }
  return static_cast<float>(sum * 0.25 + internalDeltaE);
}

// Scales the raw sum by both inverse norms and the relator's own factor, then shifts it. With raw
// 200, norms 0.1 and 0.05, factor 2 and delta -1 the result is 200 * 0.005 * 2 - 1 = 1.
double vqc_RelatorBase::affine(float rawA, float invNorm1A, float invNorm2A) const {
  const float norms = invNorm1A * invNorm2A;
  return static_cast<double>(rawA) * norms * simFactorE + simDeltaE;
}

// Gathers as many problems as it can into one report and returns true only when there are none.
// trustedA says that bytesA is the caller's own buffer size; otherwise bytesA was derived from
// word 0. ownClassA and checkBitsA carry the differences between the two template forms.
bool vqc_RelatorBase::consistency(const void* templatePtrA, int64 bytesA, bool trustedA,
                                  ebs_String* reportPtrA, uint32 ownClassA, bool checkBitsA) const {
  auto finish = [&](const std::string& reportA, int32 errorsA) {
    if (reportPtrA != nullptr) *reportPtrA = reportA.c_str();
    return errorsA == 0;
  };
  if (templatePtrA == nullptr) return finish("Template pointer is NULL\n", 1);
  if (bytesA < 4)
    return finish(formatted("Template buffer of %lli bytes holds no header.\n",
                            static_cast<long long>(bytesA)),
                  1);
  std::string report;
  int32 errors = 0;
  const uint32 sizeWord = wordAt(templatePtrA, 0);
  if (sizeWord < 128 || sizeWord > 32768 || sizeWord % 4 != 0) {
    report += formatted("Template header contains incorrect size value (%i).\n",
                        static_cast<int32>(sizeWord));
    // With a trusted size a bad word 0 counts as one error and the later tests go on, so that the
    // alignment test at the end can be reached.
    ++errors;
    // Without a known buffer size nothing past word 0 is read.
    if (!trustedA) return finish(report, errors);
  }
  const int64 words = sizeWord / 4;
  std::vector<uint32> copy;
  // A template that claims more bytes than the buffer has is not copied, and the empty copy then
  // counts as a failed checksum. The copy also gives the checksum and arraySim aligned words.
  if (words * 4 <= bytesA) {
    copy.resize(static_cast<size_t>(words));
    if (words > 0) std::memcpy(copy.data(), templatePtrA, static_cast<size_t>(words) * 4);
  }
  if (copy.empty() || vqc_checksum(copy.data(), static_cast<int32>(words)) != 0xFFFFFFFFu) {
    report += "Checksum test failed\n";
    ++errors;
  }
  if (bytesA >= 24) {
    const uint32 classWord = wordAt(templatePtrA, 4);
    const uint32 formatWord = wordAt(templatePtrA, 12);
    if (classWord != ownClassA) {
      report += formatted("Class ID (%i) of cue is invalid\n", static_cast<int32>(classWord));
      ++errors;
    }
    if (cueFormatIdE != -1 && static_cast<int32>(formatWord) != cueFormatIdE) {
      report += formatted("Cue format id %i is not supported by this relator. Expected was %i\n",
                          static_cast<int32>(formatWord), cueFormatIdE);
      ++errors;
    }
    const uint32 bitsWord = wordAt(templatePtrA, 20);
    // Word 5 holds the bits per value in the plain form but a parity word in the protected one, so
    // the protected relator turns this test off.
    if (checkBitsA && static_cast<int32>(bitsWord) != bitsE) {
      report += formatted("Quantum exponent %i is incorrect. Expected was %i\n",
                          static_cast<int32>(bitsWord), bitsE);
      ++errors;
    }
  } else {
    report += formatted("Template buffer of %lli bytes is shorter than its header.\n",
                        static_cast<long long>(bytesA));
    ++errors;
  }
  // The self comparison needs the copy and a valid header, hence no errors so far. An
  // uninitialised relator throws in it, which counts as an error.
  if (errors == 0) {
    try {
      const int32 n = static_cast<int32>(words);
      // Diagnosis is off here: with it, a refusal would call isConsistent, which leads back to
      // this comparison.
      const float s = arraySim(copy.data(), n, copy.data(), n, false);
      if (s < 0.99f) {
        report += formatted("Self comparison similarity %f is too low\n", static_cast<double>(s));
        ++errors;
      }
    } catch (const ert_Error& error) {
      report += formatted("Self comparison failed: %s\n", error.text);
      ++errors;
    }
  }
  // After three or more failures the header is looked for at byte offsets 0 to 4, each tried only
  // if a whole header still fits into the buffer. The class word has to match, and so does the
  // format word if the relator expects one.
  if (errors > 2) {
    // Offsets before the pointer lie outside what the caller handed over.
    for (int64 o = 0; o <= 4; ++o) {
      if (o + 4 * headerWords > bytesA) break;
      const uint32 classWord = wordAt(templatePtrA, o + 4);
      const int32 formatWord = static_cast<int32>(wordAt(templatePtrA, o + 12));
      if (classWord == ownClassA && (cueFormatIdE == -1 || formatWord == cueFormatIdE)) {
        report += o == 0 ? std::string("Alignment test passed\n")
                         : formatted(
                               "Template appears to be misaligned. Alignment test "
                               "discovered an offset of %i bytes\n",
                               static_cast<int32>(o));
        break;
      }
    }
  }
  return finish(report, errors);
}

// ---------------------------------------------------------------- shared array checks

namespace {

// Which template of a refused pair is damaged, or the pair's own reason.
[[noreturn]] void refuse(const char* signatureA, const std::string& reasonA, bool diagnoseA,
                         const std::function<bool(int32, ebs_String&)>& consistentA) {
  // Each template is tested by itself first, so that damage is reported rather than the mismatch
  // it causes. Only when both are consistent, or diagnosis is off, does the pair's own reason go
  // into the error.
  if (diagnoseA) {
    for (int32 t = 1; t <= 2; ++t) {
      ebs_String report;
      if (!consistentA(t, report)) {
        throw ert_Error("%s:\nCue %i has errors:\n%s\n", signatureA, t, report.cStr());
      }
    }
  }
  throw ert_Error("%s:\n%s", signatureA, reasonA.c_str());
}

struct ArrayPair {
  const uint32* arr[2];
  int32 size[2];
};

// The header tests of both array forms; returns the checked pair.
void checkPair(const char* signatureA, const ArrayPair& pairA, bool diagnoseA, uint32 classA,
               int32 cueFormatIdA, int32 sizeWordA,
               const std::function<bool(int32, ebs_String&)>& consistentA) {
  // Does not return, as refuse always throws, so each test below may rely on the ones before it.
  auto fail = [&](const std::string& reasonA) {
    refuse(signatureA, reasonA, diagnoseA, consistentA);
  };
  if (pairA.size[0] < 2 || pairA.size[1] < 2) fail("Incorrect cue formet");
  for (int32 t = 0; t < 2; ++t) {
    const int64 words = pairA.arr[t][0] / 4;
    // Both the given size and the size in word 0 have to cover the header, and word 0 may not
    // claim more than was given. Past this point the header words can be read.
    if (pairA.size[t] < headerWords || pairA.size[t] < words || words < headerWords) {
      fail("Corrupt cue data");
    }
  }
  const uint32* a = pairA.arr[0];
  const uint32* b = pairA.arr[1];
  if (a[1] != classA || b[1] != a[1]) fail("Cue relates to different object");
  if (a[3] != b[3]) fail("Cues are not comparable");
  if (cueFormatIdA != -1 && static_cast<int32>(a[3]) != cueFormatIdA) {
    fail(formatted("cue format id %i is not supported by this relator (%i expected)",
                   static_cast<int32>(a[3]), cueFormatIdA));
  }
  // sizeWordA is the index of the header word that holds the size: 4 in the plain form and 7 in
  // the protected one.
  if (a[sizeWordA] != b[sizeWordA]) fail("Cues differ in size");
}

}  // namespace

// ---------------------------------------------------------------- vqc_Relator

ebs_Object& vqc_Relator::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vqc_Relator>(objectA, classId(), true);
}

evc_Relator& vqc_Relator::operator=(const evc_Relator& relatorA) {
  *this = static_cast<const ebs_Object&>(relatorA);
  return *this;
}

vqc_Relator& vqc_Relator::operator=(const vqc_Relator& relatorA) {
  if (&relatorA == this) return *this;
  copyShared(relatorA);
  imageStampFactorE = relatorA.imageStampFactorE;
  imageStampThrE = relatorA.imageStampThrE;
  // Makes init run again, as it returns at once on an initialised relator. If it throws, the new
  // parameters are in place but sim refuses to work.
  initializedE = false;
  // A relator without a parameter set stays uninitialised; sim says so.
  if (!dataE.isEmpty()) init();
  return *this;
}

const ebs_ClassId& vqc_Relator::classId() const { return cid(relatorIndex); }

esm_OutStream& vqc_Relator::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), relatorVersion, true);
  vfr_endLine(outA);
  // Labels and order have to agree with read, which takes the lines one after another.
  vfr_writeLine(outA, "data =           ", dataE);
  vfr_writeLine(outA, "trm thr arr =    ", trmThrArrE);
  vfr_writeLine(outA, "unbias exp =     ", unbiasExpE);
  vfr_writeLine(outA, "group fraction = ", groupFractionE);
  vfr_writeLine(outA, "apply internal delta = ", applyInternalDeltaE);
  vfr_writeLine(outA, "sim factor =     ", simFactorE);
  vfr_writeLine(outA, "sim delta =      ", simDeltaE);
  vfr_writeLine(outA, "logistic map =   ", logisticMapE);
  vfr_writeLine(outA, "image stamp factor = ", imageStampFactorE);
  vfr_writeLine(outA, "image stamp thr = ", imageStampThrE);
  vfr_writeLine(outA, "cue format id =  ", cueFormatIdE);
  return outA;
}

esm_InStream& vqc_Relator::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vqc_Relator>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    const int32 version = ebs_version(inA, classId(), relatorVersion, true);
    // Fields are collected in a fresh relator, so one that an older stream lacks keeps its initial
    // value: below version 101 both the stamp threshold and the delta flag are missing, at 101
    // only the flag.
    vqc_Relator r;
    vfr_readLine(inA, "data =", r.dataE);
    vfr_readLine(inA, "trm thr arr =", r.trmThrArrE);
    vfr_readLine(inA, "unbias exp =", r.unbiasExpE);
    vfr_readLine(inA, "group fraction =", r.groupFractionE);
    if (version >= 102) vfr_readLine(inA, "apply internal delta =", r.applyInternalDeltaE);
    vfr_readLine(inA, "sim factor =", r.simFactorE);
    vfr_readLine(inA, "sim delta =", r.simDeltaE);
    vfr_readLine(inA, "logistic map =", r.logisticMapE);
    vfr_readLine(inA, "image stamp factor =", r.imageStampFactorE);
    if (version >= 101) vfr_readLine(inA, "image stamp thr =", r.imageStampThrE);
    vfr_readLine(inA, "cue format id =", r.cueFormatIdE);
    *this = r;  // runs init
    return inA;
  });
}

bool vqc_Relator::isCue1Compatible(const ebs_ClassId& classIdA) const {
  return classIdA.isKindOf(cid(0x02));
}

bool vqc_Relator::isCue2Compatible(const ebs_ClassId& classIdA) const {
  return classIdA.isKindOf(cid(0x02));
}

float vqc_Relator::rawSim(const vqc_Cue& cue1A, const vqc_Cue& cue2A) const {
  if (!initializedE) throw ert_Error("%s:\nrelator was not initialized", rawSimSignature);
  // D data words are read from both cues.
  if (cue1A.dataE.size() < dataWordsE || cue2A.dataE.size() < dataWordsE) {
    throw ert_Error("%s:\ncues hold %i and %i data words, %i compared", rawSimSignature,
                    cue1A.dataE.size(), cue2A.dataE.size(), dataWordsE);
  }
  return rawSimWords(cue1A.words(), cue2A.words());
}

float vqc_Relator::sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const {
  if (!initializedE) throw ert_Error("%s:\nrelator was not initialized", relatorSimSignature);
  const auto* c1 = dynamic_cast<const vqc_Cue*>(&cue1A);
  if (c1 == nullptr) {
    throw ert_Error("%s:\ncue1A (%s) is not vqc_Cue", relatorSimSignature, cue1A.classId().name);
  }
  const auto* c2 = dynamic_cast<const vqc_Cue*>(&cue2A);
  if (c2 == nullptr) {
    throw ert_Error("%s:\ncue2A (%s) is not vqc_Cue", relatorSimSignature, cue2A.classId().name);
  }
  const float r = rawSim(*c1, *c2);
  float s = static_cast<float>(affine(r, c1->invNormE, c2->invNormE));
  if (logisticMapE) {
    s = vfh_fastFermi(s);
    // For cues with the same image stamp a score below imageStampThrE is scaled, and only on the
    // logistic scale. With a threshold of 0.5 and a factor of 0.5, a score of 0.4 becomes 0.2
    // while 0.6 stays.
    if (c1->imageStampE == c2->imageStampE && s < imageStampThrE) s *= imageStampFactorE;
  }
  return s;
}

float vqc_Relator::sim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A,
                       int32 arr2SizeA) const {
  return arraySim(arr1A, arr1SizeA, arr2A, arr2SizeA, true);
}

// Works on the packed plain form, where word 5 holds the bits per value, word 7 the inverse norm,
// word 8 the image stamp and word 9 the number of data words. checkPair has to come first, since
// it establishes that the header words can be read.
float vqc_Relator::arraySim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A,
                            int32 arr2SizeA, bool diagnoseA) const {
  const char* sig = relatorArrSimSignature;
  if (!initializedE) throw ert_Error("%s:\nrelator was not initialized", sig);
  const ArrayPair pair = {{arr1A, arr2A}, {arr1SizeA, arr2SizeA}};
  auto consistent = [&](int32 tA, ebs_String& reportA) {
    return isConsistent(pair.arr[tA - 1], 4 * pair.size[tA - 1], &reportA);
  };
  checkPair(sig, pair, diagnoseA, vqc_cueClassNumber, cueFormatIdE, 4, consistent);
  if (static_cast<int32>(arr1A[5]) != bitsE || arr2A[5] != arr1A[5]) {
    refuse(sig, "Cues have improper quantum exponent", diagnoseA, consistent);
  }
  // The compared words lie within both the data words and the size words.
  for (int32 t = 0; t < 2; ++t) {
    const uint32* a = pair.arr[t];
    if (a[9] < static_cast<uint32>(dataWordsE) ||
        headerWords + static_cast<int64>(a[9]) > a[0] / 4) {
      refuse(sig,
             formatted("Cue %i holds fewer than the %i data words compared", t + 1, dataWordsE),
             diagnoseA, consistent);
    }
  }
  const float r = rawSimWords(arr1A + headerWords, arr2A + headerWords);
  float s = static_cast<float>(affine(r, floatOf(arr1A[7]), floatOf(arr2A[7])));
  if (logisticMapE) {
    s = vfh_fastFermi(s);
    if (arr1A[8] == arr2A[8]) s *= imageStampFactorE;
    s = std::clamp(s, 0.0f, 1.0f);
  }
  return s;
}

uint32 vqc_Relator::imageStamp(const evc_Cue& cueA) const {
  const auto* cue = dynamic_cast<const vqc_Cue*>(&cueA);
  return cue != nullptr ? cue->imageStampE : 0;
}

uint32 vqc_Relator::imageStamp(const uint32* arr1A, int32 arr1SizeA) const {
  // Word 1 is read only once the size shows it is there; a null, short or foreign array yields 0.
  if (arr1A == nullptr || arr1SizeA < headerWords || arr1A[1] != vqc_cueClassNumber) return 0;
  return arr1A[8];
}

bool vqc_Relator::isConsistent(const void* templatePtrA, ebs_String* reportPtrA) const {
  // Only word 0 is known to be readable until it proves a template size.
  const uint32 sizeWord = templatePtrA != nullptr ? wordAt(templatePtrA, 0) : 0;
  // An implausible word 0 leaves four bytes, which is enough for consistency to report the header
  // and stop. The value 130, for example, is refused because it is not a multiple of 4.
  const int64 bytes = sizeWord >= 128 && sizeWord <= 32768 && sizeWord % 4 == 0 ? sizeWord : 4;
  return consistency(templatePtrA, bytes, false, reportPtrA, vqc_cueClassNumber, true);
}

bool vqc_Relator::isConsistent(const void* templatePtrA, int32 sizeInBytesA,
                               ebs_String* reportPtrA) const {
  return consistency(templatePtrA, sizeInBytesA, true, reportPtrA, vqc_cueClassNumber, true);
}

// ---------------------------------------------------------------- vqc_AdvancedRelator

ebs_Object& vqc_AdvancedRelator::operator=(const ebs_Object& objectA) {
  if (const auto* same = dynamic_cast<const vqc_AdvancedRelator*>(&objectA)) return *this = *same;
  if (const auto* plain = dynamic_cast<const vqc_Relator*>(&objectA)) {
    // A plain relator hands over the shared parameters; its image stamp settings are not taken
    // over.
    copyShared(*plain);
    initializedE = false;
    if (!dataE.isEmpty()) init();
    return *this;
  }
  ebs_throwCannotConvert(classId().name, objectA, true);
}

evc_Relator& vqc_AdvancedRelator::operator=(const evc_Relator& relatorA) {
  *this = static_cast<const ebs_Object&>(relatorA);
  return *this;
}

vqc_AdvancedRelator& vqc_AdvancedRelator::operator=(const vqc_AdvancedRelator& relatorA) {
  if (&relatorA == this) return *this;
  copyShared(relatorA);
  initializedE = false;
  // A relator without a parameter set stays uninitialised; sim says so.
  if (!dataE.isEmpty()) init();
  return *this;
}

const ebs_ClassId& vqc_AdvancedRelator::classId() const { return cid(advancedRelatorIndex); }

esm_OutStream& vqc_AdvancedRelator::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), advancedVersion, true);
  vfr_endLine(outA);
  ebs_openBraces(outA);
  writeMember(outA, "data =                 ", dataE);
  writeMember(outA, "trm thr arr =          ", trmThrArrE);
  ebs_writeLabelled(outA, "unbias exp =           ", unbiasExpE);
  ebs_writeLabelled(outA, "group fraction =       ", groupFractionE);
  ebs_writeLabelled(outA, "apply internal delta = ", applyInternalDeltaE);
  ebs_writeLabelled(outA, "sim factor =           ", simFactorE);
  ebs_writeLabelled(outA, "sim delta =            ", simDeltaE);
  ebs_writeLabelled(outA, "logistic map =         ", logisticMapE);
  ebs_writeLabelled(outA, "cue format id =        ", cueFormatIdE);
  ebs_closeBraces(outA);
  return outA;
}

esm_InStream& vqc_AdvancedRelator::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vqc_AdvancedRelator>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), advancedVersion, true);
    vqc_AdvancedRelator r;
    if (ebs_isAsciiStream(inA)) {
      ebs_readBraced(
          inA,
          {memberField("data", r.dataE), memberField("trm thr arr", r.trmThrArrE),
           valueField("unbias exp", r.unbiasExpE), valueField("group fraction", r.groupFractionE),
           valueField("apply internal delta", r.applyInternalDeltaE),
           valueField("sim factor", r.simFactorE), valueField("sim delta", r.simDeltaE),
           valueField("logistic map", r.logisticMapE),
           valueField("cue format id", r.cueFormatIdE)});
    } else {
      // These reads use no keys, so their order has to be the order in write.
      r.dataE.read(inA);
      r.trmThrArrE.read(inA);
      inA.read(r.unbiasExpE);
      inA.read(r.groupFractionE);
      inA.read(r.applyInternalDeltaE);
      inA.read(r.simFactorE);
      inA.read(r.simDeltaE);
      inA.read(r.logisticMapE);
      inA.read(r.cueFormatIdE);
    }
    *this = r;  // runs init
    return inA;
  });
}

bool vqc_AdvancedRelator::isCue1Compatible(const ebs_ClassId& classIdA) const {
  return classIdA.isKindOf(evc_Cue().classId());
}

bool vqc_AdvancedRelator::isCue2Compatible(const ebs_ClassId& classIdA) const {
  return classIdA.isKindOf(evc_Cue().classId());
}

float vqc_AdvancedRelator::rawSim(const vqc_AdvancedCue& cue1A,
                                  const vqc_AdvancedCue& cue2A) const {
  if (!initializedE) throw ert_Error("%s:\nrelator was not initialized", advancedRawSimSignature);
  if (cue1A.size() < headerWords + dataWordsE || cue2A.size() < headerWords + dataWordsE) {
    throw ert_Error("%s:\ncues hold %i and %i words, %i data words compared",
                    advancedRawSimSignature, cue1A.size(), cue2A.size(), dataWordsE);
  }
  return rawSimWords(cue1A.words() + headerWords, cue2A.words() + headerWords);
}

float vqc_AdvancedRelator::sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const {
  const auto* c1 = dynamic_cast<const vqc_AdvancedCue*>(&cue1A);
  if (c1 == nullptr) {
    throw ert_Error("%s:\ncue1A (%s) is not vqc_AdvancedCue", advancedSimSignature,
                    cue1A.classId().name);
  }
  const auto* c2 = dynamic_cast<const vqc_AdvancedCue*>(&cue2A);
  if (c2 == nullptr) {
    throw ert_Error("%s:\ncue2A (%s) is not vqc_AdvancedCue", advancedSimSignature,
                    cue2A.classId().name);
  }
  // The array form does the rest, so cues and packed arrays get the same checks and the same
  // score; it also tests whether init has run.
  return sim(c1->words(), c1->size(), c2->words(), c2->size());
}

float vqc_AdvancedRelator::sim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A,
                               int32 arr2SizeA) const {
  return arraySim(arr1A, arr1SizeA, arr2A, arr2SizeA, true);
}

// Works like the plain form, but with the size in word 7 and the inverse norm in word 8; neither
// an image stamp nor the bits per value is looked at. The clamp applies to the logistic result
// only, so without the map the affine value is returned as it is.
float vqc_AdvancedRelator::arraySim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A,
                                    int32 arr2SizeA, bool diagnoseA) const {
  const char* sig = advancedArrSimSignature;
  if (!initializedE) throw ert_Error("%s:\nrelator was not initialized", sig);
  const ArrayPair pair = {{arr1A, arr2A}, {arr1SizeA, arr2SizeA}};
  auto consistent = [&](int32 tA, ebs_String& reportA) {
    return isConsistent(pair.arr[tA - 1], 4 * pair.size[tA - 1], &reportA);
  };
  checkPair(sig, pair, diagnoseA, vqc_advancedCueClassNumber, cueFormatIdE, 7, consistent);
  for (int32 t = 0; t < 2; ++t) {
    if (headerWords + static_cast<int64>(dataWordsE) > pair.arr[t][0] / 4) {
      refuse(sig,
             formatted("Cue %i holds fewer than the %i data words compared", t + 1, dataWordsE),
             diagnoseA, consistent);
    }
  }
  const float r = rawSimWords(arr1A + headerWords, arr2A + headerWords);
  float s = static_cast<float>(affine(r, floatOf(arr1A[8]), floatOf(arr2A[8])));
  if (logisticMapE) s = std::clamp(vfh_fastFermi(s), 0.0f, 1.0f);
  return s;
}

// Returns 4 to 7 for input it will not touch and otherwise the result of vqc_hammingRepair. Word 0
// is not consulted, so sizeInBytesA has to be the exact size of the template: the parity is worked
// out over all n words.
int32 vqc_AdvancedRelator::repair(void* templatePtrA, int32 sizeInBytesA) const {
  if (templatePtrA == nullptr) throw ert_Error("%s:\ntemplatePtrA == NULL", repairSignature);
  if (sizeInBytesA % 4 != 0) return 4;
  const int32 n = sizeInBytesA / 4;
  // A negative size also ends here, before it could be turned into a huge vector length.
  if (n < headerWords) return 5;
  if (n > 100000) return 6;
  if (wordAt(templatePtrA, 4) != vqc_advancedCueClassNumber) return 7;
  // Repaired in an aligned copy, written back only when a bit was fixed.
  std::vector<uint32> words(static_cast<size_t>(n));
  std::memcpy(words.data(), templatePtrA, static_cast<size_t>(n) * 4);
  const int32 result = vqc_hammingRepair(words.data(), n, posIdx, negIdx);
  if (result == 1) std::memcpy(templatePtrA, words.data(), static_cast<size_t>(n) * 4);
  return result;
}

bool vqc_AdvancedRelator::isConsistent(const void* templatePtrA, ebs_String* reportPtrA) const {
  // Only word 0 is known to be readable until it proves a template size.
  const uint32 sizeWord = templatePtrA != nullptr ? wordAt(templatePtrA, 0) : 0;
  // The size comes from word 0 itself, hence the false for trustedA in the call below.
  const int64 bytes = sizeWord >= 128 && sizeWord <= 32768 && sizeWord % 4 == 0 ? sizeWord : 4;
  return consistency(templatePtrA, bytes, false, reportPtrA, vqc_advancedCueClassNumber, false);
}

bool vqc_AdvancedRelator::isConsistent(const void* templatePtrA, int32 sizeInBytesA,
                                       ebs_String* reportPtrA) const {
  return consistency(templatePtrA, sizeInBytesA, true, reportPtrA, vqc_advancedCueClassNumber,
                     false);
}
