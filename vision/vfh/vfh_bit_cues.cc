/*
 * Turns float feature vectors into sign bits, packs the bit vectors of one template's nodes into a
 * single block of words, and compares them by the share of equal bits. A packed cue is made from a
 * vfr_SivCue whose elements are bit cues; it then compares itself with another packed cue, or is
 * exported as a flat word array that the relator compares without rebuilding a cue. Both paths
 * weight the node similarities, sum them and send the sum through the same logistic mapping.
 * Conversions, packing and reading build their result aside and assign it at the end, so a refused
 * input leaves the target as it was. The export and the relator share one word layout and one set
 * of scales, so a change to either side must be made in both.
 */
#include "vision/vfh/vfh_bit_cues.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "vision/ert/ert_error.h"
#include "vision/vfh/vfh_fast_fermi.h"
#include "vision/vfh/vfh_library.h"
#include "vision/vfr/vfr_records.h"
#include "vision/vfr/vfr_siv_cue.h"

namespace {

// The three indices pick entries of vfh_classIdArr, through which classId names each class in
// records and error texts.
constexpr int32 bitCueIndex = 0x04;
constexpr int32 bitVecArrCueIndex = 0x1D;
constexpr int32 relatorIndex = 0x1E;
// Written and read back by the three classes here; the ASCII record shows it as 1.00.
constexpr int32 recordVersion = 100;
// Word 1 of an export. The relator refuses arrays whose word 1 differs.
constexpr uint32 bitVecArrCueClass = 0x41501D;
// Header words before the weights, and the checksum word after the data.
constexpr int64 headerWords = 8;
// The smallest possible export: 8 header words and the checksum, with no nodes. It is also the
// least length at which the header may be read.
constexpr int64 frameWords = headerWords + 1;

// The signature strings open the error texts, which the tests compare word for word.
constexpr const char* bitCueSimSignature = "float vfh_BitCue::sim( const evc_Cue& cueA ) const";
constexpr const char* bitCueReadSignature = "esm_InStream& vfh_BitCue::read( esm_InStream& inA )";
// Used by pack as well as by the object assignment, so an error raised through the vfr_SivCue
// constructor also names the assignment.
constexpr const char* packSignature =
    "ebs_Object& vfh_BitVecArrCue::operator=( const ebs_Object& objectA )";
constexpr const char* arrCueSimSignature =
    "float vfh_BitVecArrCue::sim( const evc_Cue& cueA ) const";
constexpr const char* exportSignature =
    "int32 vfh_BitVecArrCue::exportArr( uint32* arrA, int32 arrSizeA ) const";
constexpr const char* arrCueReadSignature =
    "esm_InStream& vfh_BitVecArrCue::read( esm_InStream& inA )";
constexpr const char* relatorSimSignature =
    "float vfh_BitVecArrCueRelator::sim( const uint32* arr1A, int32 size1A, const uint32* arr2A, "
    "int32 size2A ) const";

const ebs_ClassId& cid(int32 indexA) { return vfh_classIdArr[indexA]; }

// Rounds up: 40 bits give 71 / 32 = 2 words, 32 bits give 1, 0 bits give 0. The 64-bit argument
// keeps the added 31 from overflowing for counts near the int32 limit. A count of -1 also gives 0,
// so callers test the sign separately.
int64 wordsFor(int64 bitsA) { return (bitsA + 31) / 32; }

// Set bits of a word by pairwise sums: 2-bit, 4-bit and byte fields, then
// the bytes added up in the top byte.
uint32 popCount(uint32 wordA) {
  // For 0xFF the steps give 0xAA (four pairs of 2), 0x44 (two nibbles of 4), then 0x08 in the low
  // byte; the multiplication yields 0x08080808 and the shift leaves 8.
  wordA = wordA - ((wordA >> 1) & 0x55555555u);
  wordA = (wordA & 0x33333333u) + ((wordA >> 2) & 0x33333333u);
  wordA = (wordA + (wordA >> 4)) & 0x0F0F0F0Fu;
  return (wordA * 0x01010101u) >> 24;
}

// valueA x scaleA truncated toward zero, when the word type holds it;
// otherwise the export refuses the field.
template <class Word>
Word scaledWord(float valueA, float scaleA, const char* fieldA) {
  // The product is formed in double, which holds the 32-bit limits exactly, so the range test
  // below isn't blurred by float rounding.
  const double scaled = std::trunc(static_cast<double>(valueA) * scaleA);
  // Written as a negated conjunction so that NaN, which fails both comparisons, is refused too.
  // The test must come before the cast, since casting an out-of-range value is undefined.
  if (!(scaled >= static_cast<double>(std::numeric_limits<Word>::min()) &&
        scaled <= static_cast<double>(std::numeric_limits<Word>::max()))) {
    throw ert_Error("%s:\n%s (%g) cannot be exported", exportSignature, fieldA,
                    static_cast<double>(valueA));
  }
  return static_cast<Word>(scaled);
}

// An exported array whose header, weights and data lie within both its
// given size and its own size word.
bool holdsItsLayout(const uint32* arrA, int32 sizeA) {
  // Guards the reads of words 0, 3 and 5 below, and refuses a negative size before it is cast to
  // unsigned.
  if (sizeA < frameWords) return false;
  // Word 0 counts bytes. For 3 nodes of 2 words it holds 72, so 18 words, and the layout needs 9 +
  // 3 + 3 * 2 = 18.
  const uint64 words = arrA[0] / 4;
  if (words > static_cast<uint64>(sizeA)) return false;
  const uint64 nodes = arrA[3];
  const uint64 block = arrA[5];
  // Both factors are below 2^32, so the product and the sum fit.
  return static_cast<uint64>(frameWords) + nodes + nodes * block <= words;
}

// vfh_bitSim for any count of bits an exported array can hold.
float bitSim(const uint32* aA, const uint32* bA, int64 bitsA) {
  // Keeps the division below from becoming 0 / 0.
  if (bitsA <= 0) return 0.0f;
  const int64 words = wordsFor(bitsA);
  int64 differing = 0;
  // Whole words are compared, so set bits past bitsA in the last word count as differences if the
  // other side lacks them. The result can therefore drop below 0: 40 bits with all 64 bits of
  // their two words differing give (40 - 64) / 40 = -0.6.
  for (int64 w = 0; w < words; ++w) differing += popCount(aA[w] ^ bA[w]);
  return static_cast<float>(bitsA - differing) / static_cast<float>(bitsA);
}

}  // namespace

float vfh_bitSim(const uint32* aA, const uint32* bA, int32 bitsA) { return bitSim(aA, bA, bitsA); }

// ---------------------------------------------------------------- vfh_BitCue

ebs_Object& vfh_BitCue::operator=(const ebs_Object& objectA) {
  // A bit cue is copied before the float array case is tried; anything that is neither is refused
  // with this cue unchanged.
  if (const auto* cue = dynamic_cast<const vfh_BitCue*>(&objectA)) return *this = *cue;
  const auto* values = dynamic_cast<const ebs_FloatArr*>(&objectA);
  if (values == nullptr) ebs_throwCannotConvert(classId().name, objectA, true);
  ebs_IntArr bits;
  bits.size(static_cast<int32>(wordsFor(values->size())));
  // The loop ORs bits in, so the words must start at 0. This also leaves the unused bits of the
  // last word clear, which bitSim relies on.
  bits.fill(0);
  for (int32 i = 0; i < values->size(); ++i) {
    // Zero, negative values and NaN leave their bit clear.
    if ((*values)[i] > 0.0f) {
      // Element 37 sets bit 5 of word 1. The shift and OR are done unsigned because bit 31 is the
      // sign bit of the stored int32.
      bits[i / 32] = static_cast<int32>(static_cast<uint32>(bits[i / 32]) | (1u << (i % 32)));
    }
  }
  sizeE = values->size();
  bitArrE = bits;
  return *this;
}

// The cast selects the object assignment; without it this overload would call itself.
evc_Cue& vfh_BitCue::operator=(const evc_Cue& cueA) {
  *this = static_cast<const ebs_Object&>(cueA);
  return *this;
}

vfh_BitCue& vfh_BitCue::operator=(const vfh_BitCue& cueA) {
  if (&cueA == this) return *this;
  sizeE = cueA.sizeE;
  bitArrE = cueA.bitArrE;
  return *this;
}

const ebs_ClassId& vfh_BitCue::classId() const { return cid(bitCueIndex); }

esm_OutStream& vfh_BitCue::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vfr_endLine(outA);
  vfr_writeLine(outA, "size =    ", sizeE);
  vfr_writeLine(outA, "bit arr = ", bitArrE);
  return outA;
}

esm_InStream& vfh_BitCue::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, classId(), recordVersion, true);
  // Read into a fresh cue, so that a refused record leaves this one as it was.
  vfh_BitCue read;
  vfr_readLine(inA, "size =", read.sizeE);
  vfr_readLine(inA, "bit arr =", read.bitArrE);
  // The sign needs its own test: a size of -1 asks for 0 words and would match an empty array.
  if (read.sizeE < 0 || read.bitArrE.size() != wordsFor(read.sizeE)) {
    inA.parseError("%s:\n%i bits in %i words", bitCueReadSignature, read.sizeE,
                   read.bitArrE.size());
  }
  *this = read;
  return inA;
}

void vfh_BitCue::free() {
  bitArrE.free();
  sizeE = 0;
}

float vfh_BitCue::sim(const evc_Cue& cueA) const {
  const auto* other = dynamic_cast<const vfh_BitCue*>(&cueA);
  if (other == nullptr) {
    throw ert_Error("%s:\ncueA (%s) must be vfh_BitCue", bitCueSimSignature, cueA.classId().name);
  }
  // Bits beyond the shorter cue's count are ignored where they fill further words, but those in
  // the last compared word still count as differences.
  const int32 n = std::min(sizeE, other->sizeE);
  const int64 wordCount = wordsFor(n);
  // The fields are public, so the arrays may be shorter than the counts say; this is checked
  // before words() is read.
  if (n < 0 || bitArrE.size() < wordCount || other->bitArrE.size() < wordCount) {
    throw ert_Error("%s:\nbit arr is inconsistent", bitCueSimSignature);
  }
  return vfh_bitSim(words(), other->words(), n);
}

// ---------------------------------------------------------------- vfh_BitVecArrCue

vfh_BitVecArrCue::vfh_BitVecArrCue(const vfr_SivCue& sivCueA) { pack(sivCueA); }

ebs_Object& vfh_BitVecArrCue::operator=(const ebs_Object& objectA) {
  if (const auto* cue = dynamic_cast<const vfh_BitVecArrCue*>(&objectA)) return *this = *cue;
  if (const auto* sivCue = dynamic_cast<const vfr_SivCue*>(&objectA)) {
    pack(*sivCue);
    return *this;
  }
  throw ert_Error("%s:\ncannot convert class '%s&' into '%s&'", packSignature,
                  objectA.classId().name, classId().name);
}

evc_Cue& vfh_BitVecArrCue::operator=(const evc_Cue& cueA) {
  *this = static_cast<const ebs_Object&>(cueA);
  return *this;
}

vfh_BitVecArrCue& vfh_BitVecArrCue::operator=(const vfh_BitVecArrCue& cueA) {
  if (&cueA == this) return *this;
  sizeE = cueA.sizeE;
  subSizeE = cueA.subSizeE;
  blockSizeE = cueA.blockSizeE;
  fermiCenterE = cueA.fermiCenterE;
  fermiFactorE = cueA.fermiFactorE;
  wgtArrE = cueA.wgtArrE;
  dataE = cueA.dataE;
  return *this;
}

// Checks the whole source before a field of this cue is written: at least one element, one weight
// per element, each element a bit cue, and equal bit and word counts throughout.
void vfh_BitVecArrCue::pack(const vfr_SivCue& sivCueA) {
  const ebs_ObjectArr& cues = sivCueA.vecArrE;
  const int32 count = cues.size();
  if (count == 0) throw ert_Error("%s:\nobjectA (vfr_SivCue) contains no cues", packSignature);
  if (sivCueA.wgtArrE.size() != count) {
    throw ert_Error("%s:\nobjectA (vfr_SivCue) inconsistent weight array", packSignature);
  }
  // This dynamic check must finish first, since the loops below use static_cast on the same
  // elements.
  for (int32 i = 0; i < count; ++i) {
    if (dynamic_cast<const vfh_BitCue*>(&cues.elementObject(i)) == nullptr) {
      throw ert_Error("%s:\nobjectA (vfr_SivCue) contains unhandled cues (vfh_BitCue expected)",
                      packSignature);
    }
  }
  const auto& first = static_cast<const vfh_BitCue&>(cues.elementObject(0));
  for (int32 i = 1; i < count; ++i) {
    const auto& cue = static_cast<const vfh_BitCue&>(cues.elementObject(i));
    if (cue.sizeE != first.sizeE) {
      throw ert_Error("%s:\nobjectA (vfr_SivCue) sub-cues have no uniform size", packSignature);
    }
    // Equal bit counts don't imply equal word arrays, because both fields can be set freely. The
    // copy below reads the first cue's word count from each element.
    if (cue.bitArrE.size() != first.bitArrE.size()) {
      throw ert_Error("%s:\nobjectA (vfr_SivCue) sub-cues have no uniform block size",
                      packSignature);
    }
  }
  // The block size is taken from the array as found. Whether it covers the bit count is checked
  // later, in sim and in the relator.
  const int32 block = first.bitArrE.size();
  ebs_IntArr data;
  data.size(static_cast<int32>(static_cast<int64>(count) * block));
  for (int32 i = 0; i < count; ++i) {
    const auto& cue = static_cast<const vfh_BitCue&>(cues.elementObject(i));
    // Nodes lie one after another: with 2 words per node, word 1 of node 2 goes to index 5.
    for (int32 w = 0; w < block; ++w) data[i * block + w] = cue.bitArrE[w];
  }
  sizeE = count;
  subSizeE = first.sizeE;
  blockSizeE = block;
  fermiCenterE = sivCueA.fermiCenterE;
  fermiFactorE = sivCueA.fermiFactorE;
  wgtArrE = sivCueA.wgtArrE;
  dataE = data;
}

const ebs_ClassId& vfh_BitVecArrCue::classId() const { return cid(bitVecArrCueIndex); }

esm_OutStream& vfh_BitVecArrCue::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vfr_endLine(outA);
  vfr_writeLine(outA, "size =         ", sizeE);
  vfr_writeLine(outA, "sub size =     ", subSizeE);
  vfr_writeLine(outA, "block size =   ", blockSizeE);
  vfr_writeLine(outA, "fermi center = ", fermiCenterE);
  vfr_writeLine(outA, "fermi factor = ", fermiFactorE);
  vfr_writeLine(outA, "wgt arr =      ", wgtArrE);
  vfr_writeLine(outA, "data =         ", dataE);
  return outA;
}

esm_InStream& vfh_BitVecArrCue::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, classId(), recordVersion, true);
  // Read into a fresh cue, so that a refused record leaves this one as it was.
  vfh_BitVecArrCue read;
  vfr_readLine(inA, "size =", read.sizeE);
  vfr_readLine(inA, "sub size =", read.subSizeE);
  vfr_readLine(inA, "block size =", read.blockSizeE);
  vfr_readLine(inA, "fermi center =", read.fermiCenterE);
  vfr_readLine(inA, "fermi factor =", read.fermiFactorE);
  vfr_readLine(inA, "wgt arr =", read.wgtArrE);
  vfr_readLine(inA, "data =", read.dataE);
  // The signs are tested first because a negative block size would make the product negative, and
  // an array of any length would then pass. More weights or data words than needed are accepted.
  if (read.sizeE < 0 || read.subSizeE < 0 || read.blockSizeE < 0 ||
      read.wgtArrE.size() < read.sizeE ||
      read.dataE.size() < static_cast<int64>(read.sizeE) * read.blockSizeE) {
    inA.parseError("%s:\n%i nodes of %i bits in %i words with %i weights and %i data words",
                   arrCueReadSignature, read.sizeE, read.subSizeE, read.blockSizeE,
                   read.wgtArrE.size(), read.dataE.size());
  }
  *this = read;
  return inA;
}

// Each node contributes one weight word, so 3 nodes with 6 data words take 3 + 6 + 9 = 18 words.
int32 vfh_BitVecArrCue::exportSize() const {
  return static_cast<int32>(sizeE + dataE.size() + frameWords);
}

// Checks the room, then the weight count, then the range of each scaled value, and starts writing
// after that, so a refusal leaves arrA untouched. Returns the number of words written, not bytes.
int32 vfh_BitVecArrCue::exportArr(uint32* arrA, int32 arrSizeA) const {
  const int32 size = exportSize();
  if (arrSizeA < size) throw ert_Error("%s:\narrSizeA < exportArrSize()", exportSignature);
  if (sizeE < 0 || wgtArrE.size() < sizeE) {
    throw ert_Error("%s:\nwgtArrE holds %i weights for %i cues", exportSignature, wgtArrE.size(),
                    sizeE);
  }
  // Every field is converted before the first word is written.
  const int32 center = scaledWord<int32>(fermiCenterE, 65536.0f, "fermiCenterE");
  const uint32 factor = scaledWord<uint32>(fermiFactorE, 65536.0f, "fermiFactorE");
  // The result is dropped; the call is made for its exception. With the scale 2^30 a weight must
  // lie in [-2, 2): -2 gives exactly the int32 minimum, while 2 gives 2^31 and is refused.
  for (int32 i = 0; i < sizeE; ++i) scaledWord<int32>(wgtArrE[i], 1073741824.0f, "wgtArrE");

  uint32* out = arrA;
  *out++ = static_cast<uint32>(size) * 4;
  *out++ = bitVecArrCueClass;
  *out++ = 0;
  *out++ = static_cast<uint32>(sizeE);
  *out++ = static_cast<uint32>(subSizeE);
  *out++ = static_cast<uint32>(blockSizeE);
  *out++ = static_cast<uint32>(center);
  *out++ = factor;
  for (int32 i = 0; i < sizeE; ++i) {
    *out++ = static_cast<uint32>(scaledWord<int32>(wgtArrE[i], 1073741824.0f, "wgtArrE"));
  }
  for (int32 i = 0; i < dataE.size(); ++i) *out++ = static_cast<uint32>(dataE[i]);
  // The sum wraps modulo 2^32. Storing its complement makes the sum over the whole array, last
  // word included, 0xFFFFFFFF.
  uint32 sum = 0;
  for (const uint32* word = arrA; word < out; ++word) sum += *word;
  *out++ = ~sum;
  return size;
}

float vfh_BitVecArrCue::sim(const evc_Cue& cueA) const {
  const auto* other = dynamic_cast<const vfh_BitVecArrCue*>(&cueA);
  if (other == nullptr) {
    throw ert_Error("%s:\n cueA (%s) must be vfh_BitVecArrCue", arrCueSimSignature,
                    cueA.classId().name);
  }
  // The bit counts must agree exactly, unlike in vfh_BitCue::sim, which falls back to the smaller
  // one.
  if (other->subSizeE != subSizeE) {
    throw ert_Error("%s:\n sub size of both cues differ", arrCueSimSignature);
  }
  const int64 dataWords = static_cast<int64>(sizeE) * blockSizeE;
  if (sizeE < 0 || blockSizeE < 0 || dataE.size() < dataWords) {
    throw ert_Error("%s:\n dataE is inconsistent", arrCueSimSignature);
  }
  if (other->dataE.size() < dataWords) {
    throw ert_Error("%s:\n cueL.dataE is inconsistent", arrCueSimSignature);
  }
  // Keeps bitSim inside one node's block; 65 bits in blocks of 2 words would run into the next
  // node.
  if (subSizeE < 0 || wordsFor(subSizeE) > blockSizeE) {
    throw ert_Error("%s:\nsize32 > blockSize", arrCueSimSignature);
  }
  const int32 nodes = std::min(sizeE, other->sizeE);
  if (wgtArrE.size() < nodes) {
    throw ert_Error("%s:\n wgtArrE is inconsistent", arrCueSimSignature);
  }
  const auto* own = reinterpret_cast<const uint32*>(dataE.arrPtrE);
  const auto* theirs = reinterpret_cast<const uint32*>(other->dataE.arrPtrE);
  float sum = 0.0f;
  for (int32 i = 0; i < nodes; ++i) {
    const int64 at = static_cast<int64>(i) * blockSizeE;
    // The weights come from this cue alone, so swapping two cues with different weights can change
    // the result.
    sum += wgtArrE[i] * bitSim(own + at, theirs + at, subSizeE);
  }
  return vfh_fastFermi((sum - fermiCenterE) * fermiFactorE);
}

// ---------------------------------------------------------------- vfh_BitVecArrCueRelator

const ebs_ClassId& vfh_BitVecArrCueRelator::classId() const { return cid(relatorIndex); }

// The relator holds no state, so its record is just the class name and version.
esm_OutStream& vfh_BitVecArrCueRelator::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vfr_endLine(outA);
  return outA;
}

esm_InStream& vfh_BitVecArrCueRelator::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfh_BitVecArrCueRelator>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    return inA;
  });
}

// Checks come in a fixed order: both layouts, then size, class and the remaining header words,
// then the bit count. Later steps read words that earlier ones have shown to exist. The checksum
// is not examined.
float vfh_BitVecArrCueRelator::sim(const uint32* arr1A, int32 size1A, const uint32* arr2A,
                                   int32 size2A) const {
  if (!holdsItsLayout(arr1A, size1A) || !holdsItsLayout(arr2A, size2A)) {
    throw ert_Error("%s:\ninconsistent cue data", relatorSimSignature);
  }
  if (arr1A[0] != arr2A[0]) throw ert_Error("%s:\ncues have different size", relatorSimSignature);
  if (arr1A[1] != bitVecArrCueClass) {
    throw ert_Error("%s:\ncues have incorrect class id", relatorSimSignature);
  }
  if (arr1A[1] != arr2A[1]) {
    throw ert_Error("%s:\ncues have different class ids", relatorSimSignature);
  }
  static constexpr const char* fieldNames[] = {"format ids",          "size values",
                                               "sub size values",     "block size values",
                                               "fermi center values", "fermi factor values"};
  // Once words 2 to 7 agree, the counts and mapping read from the first array hold for the second
  // as well.
  for (int32 w = 2; w < 8; ++w) {
    if (arr1A[w] != arr2A[w]) {
      throw ert_Error("%s:\ncues have different %s", relatorSimSignature, fieldNames[w - 2]);
    }
  }
  const uint32 nodes = arr1A[3];
  const uint32 bits = arr1A[4];
  const uint32 block = arr1A[5];
  if (wordsFor(bits) > block) throw ert_Error("%s:\nsize32 > blockSize", relatorSimSignature);

  // The second array's weights are skipped, not compared; the first array's weights are used.
  const uint32* weights1 = arr1A + headerWords;
  const uint32* data1 = weights1 + nodes;
  const uint32* data2 = arr2A + headerWords + nodes;
  // Weights are integers of up to 31 bits plus sign, more than a float can hold exactly, so the
  // sum is kept in double until the scale is removed.
  double sum = 0.0;
  for (uint32 i = 0; i < nodes; ++i) {
    const uint64 at = static_cast<uint64>(i) * block;
    const double similarity = bitSim(data1 + at, data2 + at, bits);
    sum += static_cast<double>(static_cast<int32>(weights1[i])) * similarity;
  }
  const float s = static_cast<float>(sum / 1073741824.0);
  // The centre is signed and must pass through int32: 0xFFFF8000 stands for -0.5. The factor is
  // unsigned and must not.
  const float center = static_cast<float>(static_cast<int32>(arr1A[6])) / 65536.0f;
  const float factor = static_cast<float>(arr1A[7]) / 65536.0f;
  return vfh_fastFermi((s - center) * factor);
}
