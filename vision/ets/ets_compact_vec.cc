/*
 * Packs float vectors into signed fields of 2 to 16 bits with one common scale, and computes dot
 * products without unpacking them first. create chooses the scale from the largest magnitude and
 * writes the fields from the low bits of each word up, letting them straddle words. Everything
 * that reads them gets a field moved to the top of 16 bits, where its sign is in place, and
 * bwdFactorE turns that number back into a value. The packing, topField, alignedDot and wordCount
 * therefore have to change together.
 */
#include "vision/ets/ets_compact_vec.h"

#include "vision/ert/ert_numerics.h"
#include "vision/ets/ets_library.h"

namespace {

constexpr int32 compactVecIndex = 38;
constexpr int32 floatVecIndex = 20;
constexpr int32 version = 100;

// Gives null unless both the class number and the C++ type fit, so callers can try one class after
// another.
template <class T>
const T* kindOf(const ebs_Object& objectA, int32 indexA) {
  return objectA.isKindOf(ets_cid(indexA)) ? dynamic_cast<const T*>(&objectA) : nullptr;
}

// The dot product with values for widths that divide 16: whole words are
// unpacked field by field, the fields of a last partial word one at a time.
// The sum runs in the same order as the general walk.
template <int32 Bits>
double alignedDot(const ets_CompactVec& vecA, const float* valuesA) {
  constexpr int32 fieldsPerWord = 16 / Bits;
  const int32 wholeWords = vecA.sizeE / fieldsPerWord;
  const int16* words = vecA.dataArrE.arrPtrE;
  double sum = 0;
  for (int32 w = 0; w < wholeWords; ++w) {
    const uint16 word = static_cast<uint16>(words[w]);
    const float* x = valuesA + w * fieldsPerWord;
    for (int32 k = 0; k < fieldsPerWord; ++k) {
      // The cast to 16 bits cuts off the fields above, and the left shift puts the sign at bit 15.
      // For the word 0xC07F at 8 bits, k = 0 gives 0x7F00, which is 127 * 256, and k = 1 gives
      // 0xC000, which is -64 * 256.
      const int16 top =
          static_cast<int16>(static_cast<uint16>((word >> (k * Bits)) << (16 - Bits)));
      sum += static_cast<float>(top) * x[k];
    }
  }
  for (int32 i = wholeWords * fieldsPerWord; i < vecA.sizeE; ++i) {
    sum += static_cast<float>(vecA.topField(i)) * valuesA[i];
  }
  return sum;
}

}  // namespace

ets_CompactVec::ets_CompactVec(const ets_CompactVec& vecA) : ert_RefCounter(), ebs_Object() {
  *this = vecA;
}

ets_CompactVec::ets_CompactVec(const ets_FloatVec& vecA, int32 bitsA) { create(vecA, bitsA); }

ets_CompactVec& ets_CompactVec::operator=(const ets_CompactVec& vecA) {
  if (&vecA == this) return *this;
  sizeE = vecA.sizeE;
  bitsE = vecA.bitsE;
  bwdFactorE = vecA.bwdFactorE;
  dataArrE = vecA.dataArrE;
  return *this;
}

ebs_Object& ets_CompactVec::operator=(const ebs_Object& objectA) {
  if (const auto* vec = kindOf<ets_CompactVec>(objectA, compactVecIndex)) return *this = *vec;
  if (const auto* vec = kindOf<ets_FloatVec>(objectA, floatVecIndex)) {
    // A float vector carries no bit count, so the one already set here is kept.
    create(*vec, bitsE);
    return *this;
  }
  ebs_throwCannotConvert("ets_CompactVec", objectA, true);
}

bool ets_CompactVec::operator==(const ebs_Object& objectA) const {
  const auto* vec = kindOf<ets_CompactVec>(objectA, compactVecIndex);
  // Compares the packed form, not the decoded values: the same floats packed at 8 and at 12 bits
  // are unequal.
  return vec != nullptr && vec->sizeE == sizeE && vec->bitsE == bitsE &&
         vec->bwdFactorE == bwdFactorE && vec->dataArrE == dataArrE;
}

const ebs_ClassId& ets_CompactVec::classId() const { return ets_cid(compactVecIndex); }

esm_OutStream& ets_CompactVec::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), version, true);
  // read takes the fields in this same order, and the binary form has no labels to tell them
  // apart.
  if (outA.ioTypeE != esm_IO_ASCII) {
    outA.write(sizeE);
    outA.write(bitsE);
    outA.write(bwdFactorE);
    dataArrE.write(outA);
    return outA;
  }
  outA.write("size =       ");
  outA.write(sizeE);
  outA.write("\nbits =       ");
  outA.write(bitsE);
  outA.write("\nbwd factor = ");
  outA.write(bwdFactorE);
  outA.write("\ndata arr =   ");
  dataArrE.write(outA);
  return outA.write("\n");
}

esm_InStream& ets_CompactVec::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ets_CompactVec>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), version, true);
    const bool ascii = inA.ioTypeE == esm_IO_ASCII;
    if (ascii) inA.read("size =");
    inA.read(sizeE);
    if (ascii) inA.read("bits =");
    inA.read(bitsE);
    if (ascii) inA.read("bwd factor =");
    inA.read(bwdFactorE);
    if (ascii) inA.read("data arr =");
    dataArrE.read(inA);
    // The decoder trusts size, bits and words to agree. An empty vector may
    // hold no words at all, as a new or freed one does.
    const bool emptyWithoutWords = sizeE == 0 && dataArrE.size() == 0;
    // The bit range is tested before wordCount uses it. A size of 3 at 8 bits must come with
    // exactly 2 words; the unused last word counts too.
    if (sizeE < 0 || bitsE < 2 || bitsE > 16 ||
        (!emptyWithoutWords && dataArrE.size() != wordCount(sizeE, bitsE))) {
      // Copied first, because the reset replaces the members that the message reports.
      const int32 size = sizeE, bits = bitsE, words = dataArrE.size();
      *this = ets_CompactVec();
      throw ert_Error(
          "esm_InStream& ets_CompactVec::read( esm_InStream& inA ): size %i, bits %i and %i words "
          "do not form a compact vector",
          size, bits, words);
    }
    return inA;
  });
}

// bitsE and bwdFactorE stay, so a float vector assigned later is packed at the same width.
void ets_CompactVec::free() {
  dataArrE.free();
  sizeE = 0;
}

void ets_CompactVec::create(const ets_FloatVec& vecA, int32 bitsA) {
  static constexpr const char* signature =
      "void ets_CompactVec::create( const ets_FloatVec& vecA, int32 bitsA )";
  // Tested before any member changes, so a refused bit count leaves the vector as it was.
  if (bitsA > 16 || bitsA < 2)
    throw ert_Error("%s\nbitsA > 16 or bitsA < 2 not supported", signature);
  sizeE = vecA.size();
  bitsE = bitsA;
  const float maxValue = vecA.max();
  const float minValue = vecA.min();
  const float m = maxValue > -minValue ? maxValue : -minValue;
  // The fields run from -qmax to qmax, 127 at 8 bits; the one extra negative value of two's
  // complement is not used.
  const int32 qmax = (1 << (bitsE - 1)) - 1;
  const float scale = m > 0 ? static_cast<float>(qmax) / m : 1.0f;
  // The power of two cancels the shift to the top of 16 bits, so decoding needs a single
  // multiplication. A vector of zeros gets factor 0, which avoids dividing by m above.
  bwdFactorE =
      m == 0 ? 0.0f : m / (static_cast<float>(qmax) * static_cast<float>(1 << (16 - bitsE)));

  const int64 words = wordCount(sizeE, bitsE);
  dataArrE.size(static_cast<int32>(words));
  dataArrE.fill(0);
  const uint32 mask = (1u << bitsE) - 1;
  uint32 stream = 0;
  int32 streamBits = 0;
  int64 written = 0;
  for (int32 i = 0; i < sizeE; ++i) {
    const int16 q = ert_roundSat<int16>(scale * vecA[i]);
    // The mask removes the sign extension, which would otherwise overwrite the fields that follow:
    // -64 is 0xFFC0 in 16 bits and only 0xC0 is stored. At most 15 bits are waiting here, so with
    // 16 more the stream fits in 32.
    stream |= (static_cast<uint32>(static_cast<uint16>(q)) & mask) << streamBits;
    streamBits += bitsE;
    if (streamBits >= 16) {
      if (written < words) dataArrE[static_cast<int32>(written)] = ert_wrapInt16(stream & 0xffff);
      ++written;
      stream >>= 16;
      streamBits -= 16;
    }
  }
  // The remaining bits, zero-padded, or a zero word when none remain.
  if (written < words) dataArrE[static_cast<int32>(written)] = ert_wrapInt16(stream & 0xffff);
  ++written;
  if (written != words) throw ert_Error("%s\nConversion error", signature);
}

void ets_CompactVec::convertTo(ets_FloatVec& vecA) const {
  vecA.size(sizeE);
  // At 8 bits with a largest magnitude of 1, the field -64 is read as -16384 and gives -16384 /
  // (127 * 256), about -0.504.
  for (int32 i = 0; i < sizeE; ++i) vecA[i] = static_cast<float>(topField(i)) * bwdFactorE;
}

float ets_CompactVec::operator*(const ets_CompactVec& vecA) const {
  if (vecA.sizeE != sizeE) {
    throw ert_Error("%s:\nVectors have different size\n",
                    "float ets_CompactVec::operator*( const ets_CompactVec& vecA )");
  }
  double sum = 0;
  for (int32 i = 0; i < sizeE; ++i) {
    // Each factor fits in 16 bits, so the product fits in int32. The two widths may differ, since
    // each vector's own factor is applied after the sum.
    sum += static_cast<int32>(topField(i)) * static_cast<int32>(vecA.topField(i));
  }
  return static_cast<float>(sum * bwdFactorE * vecA.bwdFactorE);
}

// valuesA must point to at least sizeE floats; no length is passed to check it.
float ets_CompactVec::dot(const float* valuesA) const {
  double sum = 0;
  switch (bitsE) {
    case 2:
      sum = alignedDot<2>(*this, valuesA);
      break;
    case 4:
      sum = alignedDot<4>(*this, valuesA);
      break;
    case 8:
      sum = alignedDot<8>(*this, valuesA);
      break;
    case 16:
      sum = alignedDot<16>(*this, valuesA);
      break;
    default:
      // At these widths fields can straddle two words, so each one is located separately.
      for (int32 i = 0; i < sizeE; ++i) sum += static_cast<float>(topField(i)) * valuesA[i];
  }
  return static_cast<float>(sum * bwdFactorE);
}

int16 ets_CompactVec::topField(int32 indexA) const {
  // Computed in 64 bits, as the index times up to 16 can exceed int32. indexA must lie in 0 to
  // sizeE - 1 and is not checked.
  const int64 position = static_cast<int64>(indexA) * bitsE;
  const int32 word = static_cast<int32>(position >> 4);
  const int32 offset = static_cast<int32>(position & 15);
  uint32 raw = static_cast<uint32>(static_cast<uint16>(dataArrE[word])) >> offset;
  // Field 2 at 6 bits starts at bit 12, so 4 bits come from this word and 2 from the next. A field
  // that straddles always has its next word within wordCount.
  if (offset + bitsE > 16) {
    raw |= static_cast<uint32>(static_cast<uint16>(dataArrE[word + 1])) << (16 - offset);
  }
  const uint32 field = raw & ((1u << bitsE) - 1);
  return static_cast<int16>(static_cast<uint16>(field << (16 - bitsE)));
}

int64 ets_CompactVec::wordCount(int32 sizeA, int32 bitsA) {
  // One more than the number of full words, even when the fields end on a boundary. create and
  // read both depend on this count, so changing it would make existing records unreadable.
  return static_cast<int64>(sizeA) * bitsA / 16 + 1;
}
