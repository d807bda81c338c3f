/*
 * Stores collections of jets in two smaller forms and converts between them. The compact form
 * keeps an int16 magnitude and a 16-bit phase per coefficient; the reduced form packs both into
 * codes of selectable width, laid end to end in 32-bit words. A jet array becomes compact through
 * init() and one cue() call per jet, and reduced by packing that compact form; unpacking leads
 * back to compact. Each form also has a stream record and a flat word export whose header is
 * checked against the data before the fields are taken over. The compact import reads both kinds
 * of export, the reduced import only its own.
 */
#include "vision/egc/egc_compact_jets.h"

#include <cmath>
#include <cstring>

#include "vision/egc/egc_library.h"

namespace {

// These four are positions in egc_classIdArr, resolved through cid(); they are not the class
// numbers that exports carry.
constexpr int32 aphCueIndex = 7;
constexpr int32 aphHomCueArrIndex = 9;
constexpr int32 compactIndex = 32;
constexpr int32 reducedIndex = 34;
constexpr int32 exportVersion = 100;
constexpr int32 recordVersion = 100;
// Header lengths in 32-bit words. The data of an export starts at this offset, so a header word
// added to exportArr() has to be reflected here and in the import.
constexpr int32 compactHeader = 12;
constexpr int32 reducedHeader = 11;
// A magnitude of 1.0 is stored as 16384 = 2^14, so 14 bits, with a top code of 16383, keep every
// step below 1.0.
constexpr int32 maxAbsBits = 14;
constexpr int32 maxPhsBits = 16;
// The most coefficients whose int16 pairs an ebs_ShortArr can hold.
constexpr int64 maxPairs = 0x3fffffff;

const char* const compactImportSignature =
    "int32 egc_APhCompactCueArr::importArr( const uint32* arrA, int32 arrSizeA )";
const char* const reducedImportSignature =
    "int32 egc_APhReducedCueArr::importArr( const uint32* arrA, int32 arrSizeA )";

const ebs_ClassId& cid(int32 indexA) { return egc_classIdArr[indexA]; }

bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

// Copying the bytes keeps the exact bit pattern without breaking the aliasing rules, so a float
// survives export and import unchanged; bitsFloat() is the inverse.
uint32 floatBits(float valueA) {
  uint32 bits = 0;
  memcpy(&bits, &valueA, sizeof bits);
  return bits;
}

float bitsFloat(uint32 bitsA) {
  float value = 0;
  memcpy(&value, &bitsA, sizeof value);
  return value;
}

// Checks registration first because the number comes from an imported buffer and may belong to no
// class.
const char* className(uint32 numberA) {
  return ebs_isRegistered(numberA) ? ebs_classId(numberA).name : "unknown";
}

[[noreturn]] void importError(const char* signatureA, const char* textA) {
  throw ert_Error("%s:\n%s\n", signatureA, textA);
}

// Within these limits a code is 2 to 30 bits wide. The packing and unpacking loops rely on that:
// the shifts stay below 32 and a code always fits a uint32.
bool validBits(int64 absBitsA, int64 phsBitsA) {
  return absBitsA >= 1 && absBitsA <= maxAbsBits && phsBitsA >= 1 && phsBitsA <= maxPhsBits;
}

// The checks every import does before reading the header: the total in word
// 0 must fit the buffer.
uint32 checkedTotal(const uint32* arrA, int32 arrSizeA, const char* signatureA) {
  // Words 0 to 2 (total, class number, version) are read before the header length is checked, so
  // the buffer must hold at least three.
  if (arrSizeA < 3) importError(signatureA, "Buffer too small");
  const uint32 total = arrA[0];
  // The total may be smaller than the buffer, which lets further data follow the export.
  if (total > static_cast<uint32>(arrSizeA)) importError(signatureA, "Buffer too small");
  return total;
}

// The header of a reduced export, checked: bit widths, sizes and a data
// word count that is exactly what packing the stated jets writes.
struct ReducedHeader {
  int32 absBits, phsBits, levels, directions, cues, words;
  float maximum, factor, sigma, precision;
};

ReducedHeader readReducedHeader(const uint32* arrA, uint32 totalA, const char* signatureA) {
  // Must come before the reads of words 3 to 10 below.
  if (totalA < reducedHeader) importError(signatureA, "Data corrupt");
  ReducedHeader h;
  // Words 3 and 4 each carry two 16-bit values: magnitude bits and levels in the low halves, phase
  // bits and directions in the high halves.
  h.absBits = static_cast<int32>(arrA[3] & 0xFFFF);
  h.phsBits = static_cast<int32>(arrA[3] >> 16);
  h.levels = static_cast<int32>(arrA[4] & 0xFFFF);
  h.directions = static_cast<int32>(arrA[4] >> 16);
  h.maximum = bitsFloat(arrA[5]);
  h.factor = bitsFloat(arrA[6]);
  h.sigma = bitsFloat(arrA[7]);
  h.precision = bitsFloat(arrA[8]);
  // A count of 2^31 or more turns negative here and is refused by the check below.
  h.cues = static_cast<int32>(arrA[9]);
  const uint32 words = arrA[10];
  if (!validBits(h.absBits, h.phsBits) || h.cues < 0 ||
      static_cast<int64>(words) + reducedHeader > totalA) {
    importError(signatureA, "Data corrupt");
  }
  // Fits int64 even for the worst header: (2^31 - 1) x 65535 x 65535 is just under 2^63.
  const int64 count = static_cast<int64>(h.cues) * h.levels * h.directions;
  // Checked apart from the count because with 0 jets the count is 0 whatever the block size is,
  // yet the compact import still multiplies levels by directions in int32.
  if (static_cast<int64>(h.levels) * h.directions > maxPairs)
    importError(signatureA, "Data corrupt");
  // Jets without coefficients would only make the comparisons count.
  if (count > maxPairs || (h.cues > 0 && count == 0) ||
      egc_reducedWordCount(count, h.absBits, h.phsBits) != static_cast<int64>(words)) {
    importError(signatureA, "Data corrupt");
  }
  // Equality with the computed word count bounds this value as well, so the cast loses nothing.
  h.words = static_cast<int32>(words);
  return h;
}

// lrintf( m 16384 ) of a normalised magnitude, kept inside int16.
int16 quantiseMagnitude(float magnitudeA) {
  const long value = lrintf(magnitudeA * 16384.0f);
  if (value > 32767) return 32767;
  if (value < -32768) return -32768;
  return static_cast<int16>(value);
}

// Rounds valueA (of fullBitsA bits) to bitsA bits: to the nearest multiple
// of 2^(fullBitsA - bitsA), shifted down.
uint32 roundDown(uint32 valueA, int32 bitsA, int32 fullBitsA) {
  // Also keeps the shift below from becoming -1 when no bits are to be dropped.
  if (bitsA >= fullBitsA) return valueA;
  // Keeps one extra bit, adds half a step and drops the bit again. From 14 to 8 bits, 8191 >> 5 is
  // 255, plus 1 is 256, halved is 128. The top can round past the last code: 16384 gives 256 where
  // 8 bits end at 255, so the caller has to saturate or mask.
  return ((valueA >> (fullBitsA - 1 - bitsA)) + 1) >> 1;
}

}  // namespace

// Rounds the bit total up to whole words. Eight coefficients at 10 + 8 bits are 144 bits and need
// 5 words; a count of 0 needs none. The packer, the record check and the import check share this
// formula, so they have to change together.
int64 egc_reducedWordCount(int64 countA, int32 absBitsA, int32 phsBitsA) {
  return (countA * (absBitsA + phsBitsA) + 31) / 32;
}

// Unpacks countA codes into magnitude and phase pairs on the scale of the compact form. It serves
// both the reduced array's extractCues() and the compact import, which has no reduced object at
// hand.
void egc_APhReducedCueArr_extractCues(const uint32* srcA, int32 srcSizeA, int32 absBitsA,
                                      int32 phsBitsA, int32 countA, int16* dstA,
                                      int32 dstArrSizeA) {
  // Two int16 values are written per coefficient; the product is formed in int64 so that a large
  // count cannot wrap past the check.
  if (static_cast<int64>(countA) * 2 > dstArrSizeA) {
    throw ert_Error(
        "void egc_APhReducedCueArr_extractCues():\ndstArrSizeA %i is too small (%lli required)\n",
        dstArrSizeA, static_cast<long long>(countA) * 2);
  }
  if (!validBits(absBitsA, phsBitsA)) {
    throw ert_Error(
        "void egc_APhReducedCueArr_extractCues():\nbit widths %i, %i are out of range [1,14], "
        "[1,16]\n",
        absBitsA, phsBitsA);
  }
  const int32 width = absBitsA + phsBitsA;
  const uint64 codeMask = (uint64{1} << width) - 1;
  const uint32 absMask = (1u << absBitsA) - 1;
  uint64 buffer = 0;  // bits not yet consumed, the next code in the low bits
  int32 buffered = 0;
  int32 word = 0;
  for (int32 i = 0; i < countA; ++i) {
    // Fewer than 30 bits are left when a word is added, so the buffer never holds more than 61 of
    // its 64 bits and one refill is enough for a code.
    while (buffered < width) {
      // Words past the end of the source count as 0, so a short source yields zero coefficients
      // instead of a read beyond it.
      const uint64 next = word < srcSizeA ? srcA[word] : 0;
      ++word;
      buffer |= next << buffered;
      buffered += 32;
    }
    const uint32 code = static_cast<uint32>(buffer & codeMask);
    buffer >>= width;
    buffered -= width;
    // The code moves back to the top of the 14-bit scale and the dropped bits stay 0: with 8 bits,
    // code 128 becomes 128 << 6 = 8192, and the top code 255 becomes 16320.
    dstA[2 * i] = static_cast<int16>((code & absMask) << (maxAbsBits - absBitsA));
    // Phases use the full 16 bits, so codes in the upper half end up as negative int16 values with
    // the same bit pattern.
    dstA[2 * i + 1] =
        static_cast<int16>(static_cast<uint16>((code >> absBitsA) << (maxPhsBits - phsBitsA)));
  }
}

// ------------------------------------------------------- egc_APhCompactCueArr

egc_APhCompactCueArr::egc_APhCompactCueArr(const egc_APhCompactCueArr& arrA)
    : ert_RefCounter(), evc_CueCollection(arrA) {
  *this = arrA;
}

// Picks the typed assignment by the run-time class. The casts matter, since they select the
// overload that does the conversion; a class outside the three goes to ebs_throwCannotConvert().
ebs_Object& egc_APhCompactCueArr::operator=(const ebs_Object& objectA) {
  if (objectA.isKindOf(cid(compactIndex))) {
    return *this = dynamic_cast<const egc_APhCompactCueArr&>(objectA);
  }
  if (objectA.isKindOf(cid(aphHomCueArrIndex))) {
    return *this = dynamic_cast<const egc_APhHomCueArr&>(objectA);
  }
  if (objectA.isKindOf(cid(reducedIndex))) {
    return *this = dynamic_cast<const egc_APhReducedCueArr&>(objectA);
  }
  ebs_throwCannotConvert(cid(compactIndex).name, objectA, true);
}

// The upcast to ebs_Object selects the dispatching assignment above. Assigning cueA directly would
// resolve to this same overload and recurse without end.
evc_Cue& egc_APhCompactCueArr::operator=(const evc_Cue& cueA) {
  *this = static_cast<const ebs_Object&>(cueA);
  return *this;
}

evc_CueCollection& egc_APhCompactCueArr::operator=(const evc_CueCollection& cueA) {
  *this = static_cast<const ebs_Object&>(cueA);
  return *this;
}

// Copies everything but workCueE, which is only scratch space for cue().
egc_APhCompactCueArr& egc_APhCompactCueArr::operator=(const egc_APhCompactCueArr& arrA) {
  if (&arrA == this) return *this;
  blockSizeE = arrA.blockSizeE;
  cuesE = arrA.cuesE;
  levelsE = arrA.levelsE;
  directionsE = arrA.directionsE;
  maximumE = arrA.maximumE;
  factorE = arrA.factorE;
  sigmaE = arrA.sigmaE;
  precisionE = arrA.precisionE;
  dataE = arrA.dataE;
  return *this;
}

// init() takes over the parameters and sizes the data, then cue() normalises and quantises each
// jet. An empty source leaves 0 jets but still sets the parameters.
egc_APhCompactCueArr& egc_APhCompactCueArr::operator=(const egc_APhHomCueArr& arrA) {
  init(arrA.size(), arrA.gaborParam());
  for (int32 j = 0; j < cuesE; ++j) cue(j, arrA.cue(j));
  return *this;
}

egc_APhCompactCueArr& egc_APhCompactCueArr::operator=(const egc_APhReducedCueArr& arrA) {
  // extractCues() limits the total count, but with 0 jets that total says nothing about the block
  // size. Two 16-bit factors can exceed int32, so the product computed for blockSizeE is checked
  // here.
  if (static_cast<int64>(arrA.levelsE) * arrA.directionsE > maxPairs) {
    throw ert_RangeError(
        "egc_APhCompactCueArr& egc_APhCompactCueArr::operator=( const egc_APhReducedCueArr& "
        "arrA ): %i levels of %i directions exceed the array size",
        arrA.levelsE, arrA.directionsE);
  }
  arrA.extractCues(dataE);
  levelsE = arrA.levelsE;
  directionsE = arrA.directionsE;
  maximumE = arrA.maximumE;
  factorE = arrA.factorE;
  sigmaE = arrA.sigmaE;
  precisionE = arrA.precisionE;
  cuesE = arrA.cuesE;
  blockSizeE = levelsE * directionsE;
  return *this;
}

const ebs_ClassId& egc_APhCompactCueArr::classId() const { return cid(compactIndex); }

esm_OutStream& egc_APhCompactCueArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, false);
  // The binary record holds the bare values in the same order as the labelled text, and read()
  // walks both with one sequence. A new field has to go to the same place in both branches and in
  // read().
  if (!isAscii(outA)) {
    outA.write(blockSizeE);
    outA.write(cuesE);
    outA.write(levelsE);
    outA.write(directionsE);
    outA.write(maximumE);
    outA.write(factorE);
    outA.write(sigmaE);
    outA.write(precisionE);
    dataE.write(outA);
    return outA;
  }
  outA.write("block size = ");
  outA.write(blockSizeE);
  outA.put('\n');
  outA.write("cues =       ");
  outA.write(cuesE);
  outA.put('\n');
  outA.write("levels =     ");
  outA.write(levelsE);
  outA.put('\n');
  outA.write("directions = ");
  outA.write(directionsE);
  outA.put('\n');
  outA.write("maximum =    ");
  outA.write(maximumE);
  outA.put('\n');
  outA.write("factor =     ");
  outA.write(factorE);
  outA.put('\n');
  outA.write("sigma =      ");
  outA.write(sigmaE);
  outA.put('\n');
  outA.write("precision =  ");
  outA.write(precisionE);
  outA.put('\n');
  outA.write("data =       ");
  dataE.write(outA);
  outA.put('\n');
  return outA;
}

esm_InStream& egc_APhCompactCueArr::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, classId(), recordVersion, false);
  const bool ascii = isAscii(inA);
  // Everything is read into a local array and assigned at the end, so the checks run before a
  // field of this object changes.
  egc_APhCompactCueArr arr;
  if (ascii) inA.read("block size =");
  inA.read(arr.blockSizeE);
  if (ascii) inA.read("cues =");
  inA.read(arr.cuesE);
  if (ascii) inA.read("levels =");
  inA.read(arr.levelsE);
  if (ascii) inA.read("directions =");
  inA.read(arr.directionsE);
  if (ascii) inA.read("maximum =");
  inA.read(arr.maximumE);
  if (ascii) inA.read("factor =");
  inA.read(arr.factorE);
  if (ascii) inA.read("sigma =");
  inA.read(arr.sigmaE);
  if (ascii) inA.read("precision =");
  inA.read(arr.precisionE);
  if (ascii) inA.read("data =");
  // The size counts int16 values, two per coefficient: 3 jets of 2 x 4 coefficients have block
  // size 8 and need 48 values. An odd size, or jets with an empty block, is rejected.
  arr.dataE.read(inA);
  // The relator walks cues x levels x directions coefficient pairs.
  if (arr.levelsE < 0 || arr.directionsE < 0 || arr.cuesE < 0 ||
      static_cast<int64>(arr.levelsE) * arr.directionsE != arr.blockSizeE ||
      (arr.cuesE > 0 && arr.blockSizeE == 0) || arr.dataE.size() % 2 != 0 ||
      static_cast<int64>(arr.cuesE) * arr.blockSizeE != arr.dataE.size() / 2) {
    inA.parseError(
        "esm_InStream& egc_APhCompactCueArr::read( esm_InStream& inA ): %i jets of %i x %i "
        "coefficients do not match block size %i and %i data values",
        arr.cuesE, arr.levelsE, arr.directionsE, arr.blockSizeE, arr.dataE.size());
  }
  *this = arr;
  return inA;
}

// Levels, directions and filter parameters stay set. With 0 jets and no data the object is still
// consistent and can be exported.
void egc_APhCompactCueArr::free() {
  dataE.free();
  cuesE = 0;
}

// Each coefficient pair takes one word: 48 values give 24 words, 36 with the header.
int32 egc_APhCompactCueArr::exportSize() const { return dataE.size() / 2 + compactHeader; }

int32 egc_APhCompactCueArr::exportArr(uint32* arrA, int32 arrSizeA) const {
  const int32 n = exportSize();
  // Checked before the first write, so a buffer that is too small is left untouched; exportSize()
  // gives the length to provide.
  if (n > arrSizeA) {
    throw ert_Error(
        "int32 egc_APhCompactCueArr::exportArr( uint32* arrA, int32 arrSizeA ) const:\nbuffer "
        "too small");
  }
  arrA[0] = static_cast<uint32>(n);
  arrA[1] = classId().number;
  arrA[2] = exportVersion;
  arrA[3] = static_cast<uint32>(blockSizeE);
  arrA[4] = static_cast<uint32>(cuesE);
  arrA[5] = static_cast<uint32>(levelsE);
  arrA[6] = static_cast<uint32>(directionsE);
  arrA[7] = floatBits(maximumE);
  arrA[8] = floatBits(factorE);
  arrA[9] = floatBits(sigmaE);
  arrA[10] = floatBits(precisionE);
  arrA[11] = static_cast<uint32>(dataE.size());
  for (int32 i = 0; i < dataE.size() / 2; ++i) {
    // The magnitude goes into the low half and the phase into the high half. The casts through
    // uint16 prevent sign extension: a phase of 40000 is held as -25536, and widened directly it
    // would disturb the other bits.
    arrA[compactHeader + i] = static_cast<uint16>(dataE[2 * i]) |
                              static_cast<uint32>(static_cast<uint16>(dataE[2 * i + 1])) << 16;
  }
  return n;
}

// Accepts an export of either form and tells them apart by the class number in word 1. Returns the
// number of words the export occupies, so a caller can step on to whatever follows it.
int32 egc_APhCompactCueArr::importArr(const uint32* arrA, int32 arrSizeA) {
  const char* const signature = compactImportSignature;
  const uint32 total = checkedTotal(arrA, arrSizeA, signature);
  const uint32 number = arrA[1];
  if (number == classId().number) {
    // Equal and lower versions are accepted, higher ones refused.
    if (arrA[2] > static_cast<uint32>(exportVersion)) importError(signature, "Version mismatch");
    if (total < compactHeader) importError(signature, "Data corrupt");
    // Each word is taken as int32 and then widened: values of 2^31 and more become negative and
    // are refused, and the products in the check are formed without overflow.
    const int64 blockSize = static_cast<int32>(arrA[3]);
    const int64 cues = static_cast<int32>(arrA[4]);
    const int64 levels = static_cast<int32>(arrA[5]);
    const int64 directions = static_cast<int32>(arrA[6]);
    const uint32 values = arrA[11];
    if (levels < 0 || directions < 0 || cues < 0 || levels * directions != blockSize ||
        (cues > 0 && blockSize == 0) || values % 2 != 0 ||
        cues * blockSize != static_cast<int64>(values / 2) ||
        static_cast<int64>(values / 2) + compactHeader > total) {
      importError(signature, "Data corrupt");
    }
    blockSizeE = static_cast<int32>(blockSize);
    cuesE = static_cast<int32>(cues);
    levelsE = static_cast<int32>(levels);
    directionsE = static_cast<int32>(directions);
    maximumE = bitsFloat(arrA[7]);
    factorE = bitsFloat(arrA[8]);
    sigmaE = bitsFloat(arrA[9]);
    precisionE = bitsFloat(arrA[10]);
    dataE.size(static_cast<int32>(values));
    for (int32 i = 0; i < dataE.size() / 2; ++i) {
      const uint32 word = arrA[compactHeader + i];
      dataE[2 * i] = static_cast<int16>(word & 0xFFFF);
      dataE[2 * i + 1] = static_cast<int16>(word >> 16);
    }
    return static_cast<int32>(total);
  }
  // A reduced export is unpacked straight into the compact data. Its bit widths are used for that
  // only and are not kept.
  if (number == cid(reducedIndex).number) {
    if (arrA[2] > static_cast<uint32>(exportVersion)) importError(signature, "Version mismatch");
    const ReducedHeader h = readReducedHeader(arrA, total, signature);
    levelsE = h.levels;
    directionsE = h.directions;
    maximumE = h.maximum;
    factorE = h.factor;
    sigmaE = h.sigma;
    precisionE = h.precision;
    cuesE = h.cues;
    blockSizeE = levelsE * directionsE;
    // The header check held this product to maxPairs, so both it and the doubled size below fit
    // int32.
    const int32 count = cuesE * blockSizeE;
    dataE.size(2 * count);
    egc_APhReducedCueArr_extractCues(arrA + reducedHeader, h.words, h.absBits, h.phsBits, count,
                                     dataE.arrPtrE, dataE.size());
    return static_cast<int32>(total);
  }
  throw ert_Error("%s:\nObject id mismatch (detected id is of object %s)\n", signature,
                  className(number));
}

// Throws for every index; single jets go in through the setter overload but do not come out
// through this one.
const evc_Cue& egc_APhCompactCueArr::cue(int32) const {
  throw ert_Error(
      "const evc_Cue& egc_APhCompactCueArr::cue( int32 indexA ) const:\nFunction is not "
      "implemented");
}

void egc_APhCompactCueArr::takeParam(const egc_GaborParam& gaborParamA) {
  const int32 kernels = gaborParamA.kArrE.size();
  // When levels times directions equals the number of kernels, the parameter describes a regular
  // bank and its values can be copied. Otherwise the layout is worked out from the kernels
  // themselves.
  if (static_cast<int64>(gaborParamA.levelsE) * gaborParamA.directionsE == kernels) {
    levelsE = gaborParamA.levelsE;
    directionsE = gaborParamA.directionsE;
    maximumE = gaborParamA.maximumE;
    factorE = gaborParamA.factorE;
    sigmaE = gaborParamA.sigmaE;
    precisionE = gaborParamA.precisionE;
  } else {
    // The directions of the first level are the kernels up to the next one
    // pointing along x again.
    int32 directions = 1;
    while (directions < kernels && gaborParamA.kArrE[directions].y != 0.0f) ++directions;
    directionsE = directions;
    levelsE = kernels / directions;
    maximumE = gaborParamA.kArrE[0].x;
    // The ratio of the first kernels of two neighbouring levels, for example 1.11 / 1.57 = 0.71. A
    // single level has no such ratio and gets 0.
    factorE = directions < kernels && maximumE != 0.0f ? gaborParamA.kArrE[directions].x / maximumE
                                                       : 0.0f;
    sigmaE = gaborParamA.sigmaArrE.size() > 0 ? gaborParamA.sigmaArrE[0] : 0.0f;
    precisionE = gaborParamA.precisionArrE.size() > 0 ? gaborParamA.precisionArrE[0] : 0.0f;
  }
  // If the kernels do not divide evenly into levels, this ends up below the kernel count and cue()
  // then refuses jets of that bank.
  blockSizeE = levelsE * directionsE;
}

void egc_APhCompactCueArr::init(int32 cuesA, const egc_GaborParam& gaborParamA) {
  // Has to come first, since the size computed below depends on the blockSizeE it sets.
  takeParam(gaborParamA);
  cuesE = cuesA > 0 ? cuesA : 0;
  const int64 pairs = static_cast<int64>(cuesE) * blockSizeE;
  const int64 values = 2 * pairs;
  // Tested before the cast to int32, so the array is never sized with a wrapped value.
  if (pairs > maxPairs) {
    throw ert_RangeError(
        "void egc_APhCompactCueArr::init( int32 cuesA, const egc_GaborParam& gaborParamA ): %i "
        "jets of %i coefficients exceed the array size",
        cuesE, blockSizeE);
  }
  dataE.size(static_cast<int32>(values));
  // Jets not yet stored by cue() then read as zero magnitude and zero phase.
  dataE.fill(0);
}

// Stores one jet at indexA, replacing what was there. init() must have set the block size and jet
// count before.
void egc_APhCompactCueArr::cue(int32 indexA, const evc_Cue& cueA) {
  static constexpr const char* signature =
      "void egc_APhCompactCueArr::cue( int32 indexA, const evc_Cue& cueA ) const";
  if (!cueA.isKindOf(cid(aphCueIndex))) {
    throw ert_Error("%s:\ncueA (%s) must be egc_APhCue", signature, cueA.classId().name);
  }
  // The jet is normalised in a member copy, so the caller's cue stays as it is. That scratch jet
  // is shared by all calls on this object, which therefore must not overlap.
  workCueE = dynamic_cast<const egc_APhCue&>(cueA);
  workCueE.normalize();
  // Both the kernel count and the number of coefficients must match the block, since the loop
  // below reads exactly blockSizeE entries.
  if (workCueE.gaborParamE.kArrE.size() != blockSizeE || workCueE.size() != blockSizeE) {
    throw ert_Error("%s:\ncueA (%s) has incorrect gabor parameter", signature, cueA.classId().name);
  }
  if (indexA < 0 || indexA >= cuesE) {
    throw ert_Error("%s:\nindexA (%i) is out of range [ 0, %i ]", signature, indexA, cuesE - 1);
  }
  // Jets lie one after another, two values per coefficient: with a block of 8, jet 2 starts at
  // value 32. The offset is formed in int64 so that it cannot wrap.
  int16* out = dataE.arrPtrE + 2 * static_cast<int64>(indexA) * blockSizeE;
  for (int32 i = 0; i < blockSizeE; ++i) {
    out[2 * i] = quantiseMagnitude(workCueE.data()[i].absE);
    // The phase needs no scaling; its 16 bits are kept as they are and only reinterpreted as
    // signed.
    out[2 * i + 1] = static_cast<int16>(workCueE.data()[i].phaseE.valueE);
  }
}

// ------------------------------------------------------- egc_APhReducedCueArr

egc_APhReducedCueArr::egc_APhReducedCueArr(const egc_APhReducedCueArr& arrA)
    : ert_RefCounter(), evc_CueCollection(arrA) {
  *this = arrA;
}

ebs_Object& egc_APhReducedCueArr::operator=(const ebs_Object& objectA) {
  if (objectA.isKindOf(cid(reducedIndex))) {
    return *this = dynamic_cast<const egc_APhReducedCueArr&>(objectA);
  }
  if (objectA.isKindOf(cid(aphHomCueArrIndex))) {
    // Jets reach the reduced form through a temporary compact array, so normalising and the first
    // quantisation are done in one place, egc_APhCompactCueArr::cue().
    egc_APhCompactCueArr compact;
    compact = dynamic_cast<const egc_APhHomCueArr&>(objectA);
    return *this = compact;
  }
  if (objectA.isKindOf(cid(compactIndex))) {
    return *this = dynamic_cast<const egc_APhCompactCueArr&>(objectA);
  }
  ebs_throwCannotConvert(cid(reducedIndex).name, objectA, true);
}

evc_Cue& egc_APhReducedCueArr::operator=(const evc_Cue& cueA) {
  *this = static_cast<const ebs_Object&>(cueA);
  return *this;
}

evc_CueCollection& egc_APhReducedCueArr::operator=(const evc_CueCollection& cueA) {
  *this = static_cast<const ebs_Object&>(cueA);
  return *this;
}

// The bit widths are copied along with the words, because the words can only be decoded with them.
// Assigning a compact array instead keeps the widths this object already has.
egc_APhReducedCueArr& egc_APhReducedCueArr::operator=(const egc_APhReducedCueArr& arrA) {
  if (&arrA == this) return *this;
  absBitsE = arrA.absBitsE;
  phsBitsE = arrA.phsBitsE;
  levelsE = arrA.levelsE;
  directionsE = arrA.directionsE;
  maximumE = arrA.maximumE;
  factorE = arrA.factorE;
  sigmaE = arrA.sigmaE;
  precisionE = arrA.precisionE;
  cuesE = arrA.cuesE;
  dataE = arrA.dataE;
  return *this;
}

// Packs the compact pairs using this object's current absBitsE and phsBitsE, so the widths have to
// be set before the assignment. All checks come before the first field is changed.
egc_APhReducedCueArr& egc_APhReducedCueArr::operator=(
    const egc_APhCompactCueArr& aphCompactCueArrA) {
  static constexpr const char* signature =
      "egc_APhReducedCueArr& egc_APhReducedCueArr::operator=( const egc_APhCompactCueArr& "
      "aphCompactCueArrA )";
  const egc_APhCompactCueArr& src = aphCompactCueArrA;
  if (absBitsE < 1 || absBitsE > maxAbsBits) {
    throw ert_Error("%s:\nabsBitsE = '%i' is out of allowed range [1,14]", signature, absBitsE);
  }
  if (phsBitsE < 1 || phsBitsE > maxPhsBits) {
    throw ert_Error("%s:\nphsBitsE = '%i' is out of allowed range [1,16]", signature, phsBitsE);
  }
  // Both numbers are kept as uint16 and share one word in the export.
  if (src.levelsE < 0 || src.levelsE > 0xFFFF || src.directionsE < 0 || src.directionsE > 0xFFFF) {
    throw ert_Error("%s:\n%i levels and %i directions do not fit the reduced form", signature,
                    src.levelsE, src.directionsE);
  }
  const int64 count = static_cast<int64>(src.cuesE) * src.levelsE * src.directionsE;
  // Besides guarding the reads, this keeps 2 * i + 1 in the packing loop within int32.
  if (src.cuesE < 0 || count > src.dataE.size() / 2) {
    throw ert_Error("%s:\n%i jets of %i x %i coefficients exceed the data (%i values)", signature,
                    src.cuesE, src.levelsE, src.directionsE, src.dataE.size());
  }
  levelsE = static_cast<uint16>(src.levelsE);
  directionsE = static_cast<uint16>(src.directionsE);
  maximumE = src.maximumE;
  factorE = src.factorE;
  sigmaE = src.sigmaE;
  precisionE = src.precisionE;
  cuesE = src.cuesE;
  dataE.size(static_cast<int32>(egc_reducedWordCount(count, absBitsE, phsBitsE)));
  dataE.fill(0);

  const int32 absBits = absBitsE;
  const int32 phsBits = phsBitsE;
  const int32 width = absBits + phsBits;
  // A magnitude saturates at the largest code: masking would wrap a
  // coefficient of 1.0 to 0. A phase wraps, which is the same angle.
  const uint32 absMax = (1u << absBits) - 1;
  const uint32 phsMask = (1u << phsBits) - 1;
  uint64 buffer = 0;
  int32 buffered = 0;
  int32 word = 0;
  for (int64 i = 0; i < count; ++i) {
    const int32 m = src.dataE[static_cast<int32>(2 * i)];
    const uint32 p = static_cast<uint16>(src.dataE[static_cast<int32>(2 * i + 1)]);
    // Negative magnitudes become 0. With 8 bits, 8192 gives code 128, and 16384 rounds to 256 and
    // is then held at 255.
    uint32 qa = m > 0 ? roundDown(static_cast<uint32>(m), absBits, maxAbsBits) : 0;
    if (qa > absMax) qa = absMax;
    // With 8 bits a phase of 65535 rounds to 256, which the mask turns into 0, the neighbouring
    // step on the circle.
    const uint32 qp = roundDown(p, phsBits, maxPhsBits) & phsMask;
    // The magnitude takes the low bits and the phase those above, the order the unpacking expects.
    // At most 31 bits are waiting and a code adds up to 30, so 64 bits suffice.
    buffer |= static_cast<uint64>((qp << absBits) | qa) << buffered;
    buffered += width;
    // Codes may straddle words: at 18 bits each, the second one leaves its top 4 bits for the next
    // word.
    while (buffered >= 32) {
      dataE[word++] = static_cast<int32>(static_cast<uint32>(buffer));
      buffer >>= 32;
      buffered -= 32;
    }
  }
  // Writes the last, partly filled word, whose upper bits are 0. If the codes end on a word
  // boundary nothing is left, and word would already be one past the end.
  if (buffered > 0) dataE[word] = static_cast<int32>(static_cast<uint32>(buffer));
  return *this;
}

const ebs_ClassId& egc_APhReducedCueArr::classId() const { return cid(reducedIndex); }

esm_OutStream& egc_APhReducedCueArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, false);
  // In this record the jet count stands between sigma and precision, unlike in the compact one;
  // read() depends on that order in both formats.
  if (!isAscii(outA)) {
    outA.write(absBitsE);
    outA.write(phsBitsE);
    outA.write(levelsE);
    outA.write(directionsE);
    outA.write(maximumE);
    outA.write(factorE);
    outA.write(sigmaE);
    outA.write(cuesE);
    outA.write(precisionE);
    dataE.write(outA);
    return outA;
  }
  outA.write("abs bits =   ");
  outA.write(absBitsE);
  outA.put('\n');
  outA.write("phs bits =   ");
  outA.write(phsBitsE);
  outA.put('\n');
  outA.write("levels =     ");
  outA.write(levelsE);
  outA.put('\n');
  outA.write("directions = ");
  outA.write(directionsE);
  outA.put('\n');
  outA.write("maximum =    ");
  outA.write(maximumE);
  outA.put('\n');
  outA.write("factor =     ");
  outA.write(factorE);
  outA.put('\n');
  outA.write("sigma =      ");
  outA.write(sigmaE);
  outA.put('\n');
  outA.write("cues =       ");
  outA.write(cuesE);
  outA.put('\n');
  outA.write("precision =  ");
  outA.write(precisionE);
  outA.put('\n');
  outA.write("data =       ");
  dataE.write(outA);
  outA.put('\n');
  return outA;
}

esm_InStream& egc_APhReducedCueArr::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, classId(), recordVersion, false);
  const bool ascii = isAscii(inA);
  // The local array takes the values first, so this object is assigned only after the sizes have
  // been compared.
  egc_APhReducedCueArr arr;
  if (ascii) inA.read("abs bits =");
  inA.read(arr.absBitsE);
  if (ascii) inA.read("phs bits =");
  inA.read(arr.phsBitsE);
  if (ascii) inA.read("levels =");
  inA.read(arr.levelsE);
  if (ascii) inA.read("directions =");
  inA.read(arr.directionsE);
  if (ascii) inA.read("maximum =");
  inA.read(arr.maximumE);
  if (ascii) inA.read("factor =");
  inA.read(arr.factorE);
  if (ascii) inA.read("sigma =");
  inA.read(arr.sigmaE);
  if (ascii) inA.read("cues =");
  inA.read(arr.cuesE);
  if (ascii) inA.read("precision =");
  inA.read(arr.precisionE);
  if (ascii) inA.read("data =");
  arr.dataE.read(inA);
  // The bit widths and this count determine the word count exactly, so a record with too few or
  // too many data words is rejected. The block size is tested separately because 0 jets would hide
  // it.
  const int64 count = static_cast<int64>(arr.cuesE) * arr.levelsE * arr.directionsE;
  if (!validBits(arr.absBitsE, arr.phsBitsE) || arr.cuesE < 0 || count > maxPairs ||
      static_cast<int64>(arr.levelsE) * arr.directionsE > maxPairs ||
      (arr.cuesE > 0 && count == 0) ||
      egc_reducedWordCount(count, arr.absBitsE, arr.phsBitsE) != arr.dataE.size()) {
    inA.parseError(
        "esm_InStream& egc_APhReducedCueArr::read( esm_InStream& inA ): %i jets of %i x %i "
        "coefficients at %i + %i bits do not match %i data words",
        arr.cuesE, arr.levelsE, arr.directionsE, arr.absBitsE, arr.phsBitsE, arr.dataE.size());
  }
  *this = arr;
  return inA;
}

// The bit widths and filter parameters remain, so a later assignment from a compact array packs at
// the same precision.
void egc_APhReducedCueArr::free() {
  dataE.free();
  cuesE = 0;
}

// For 3 jets of 8 coefficients at 8 + 8 bits this is 384 bits = 12 words plus 11, so 23 words
// against 36 in the compact export.
int32 egc_APhReducedCueArr::exportSize() const { return dataE.size() + reducedHeader; }

int32 egc_APhReducedCueArr::exportArr(uint32* arrA, int32 arrSizeA) const {
  const int32 n = exportSize();
  if (n > arrSizeA) {
    throw ert_Error(
        "int32 egc_APhReducedCueArr::exportArr( uint32* arrA, int32 arrSizeA ) const:\nbuffer "
        "too small");
  }
  arrA[0] = static_cast<uint32>(n);
  arrA[1] = classId().number;
  arrA[2] = exportVersion;
  // Widths of 8 and 10 bits, for example, are written as 0x000A0008.
  arrA[3] = absBitsE | static_cast<uint32>(phsBitsE) << 16;
  arrA[4] = levelsE | static_cast<uint32>(directionsE) << 16;
  arrA[5] = floatBits(maximumE);
  arrA[6] = floatBits(factorE);
  arrA[7] = floatBits(sigmaE);
  arrA[8] = floatBits(precisionE);
  arrA[9] = static_cast<uint32>(cuesE);
  arrA[10] = static_cast<uint32>(dataE.size());
  // An empty array may have no storage, and memcpy must not be given a null pointer even for 0
  // bytes.
  if (dataE.size() > 0) memcpy(arrA + reducedHeader, dataE.arrPtrE, sizeof(uint32) * dataE.size());
  return n;
}

int32 egc_APhReducedCueArr::importArr(const uint32* arrA, int32 arrSizeA) {
  const char* const signature = reducedImportSignature;
  const uint32 total = checkedTotal(arrA, arrSizeA, signature);
  // Only the reduced form is accepted here; a compact export is refused by its class number.
  if (arrA[1] != classId().number) {
    throw ert_Error("%s:\nObject id mismatch (detected id is of object %s)\n", signature,
                    className(arrA[1]));
  }
  if (arrA[2] >= static_cast<uint32>(exportVersion + 1)) importError(signature, "Version mismatch");
  const ReducedHeader h = readReducedHeader(arrA, total, signature);
  // These four values were read from 16-bit halves, so narrowing them back loses nothing.
  absBitsE = static_cast<uint16>(h.absBits);
  phsBitsE = static_cast<uint16>(h.phsBits);
  levelsE = static_cast<uint16>(h.levels);
  directionsE = static_cast<uint16>(h.directions);
  maximumE = h.maximum;
  factorE = h.factor;
  sigmaE = h.sigma;
  precisionE = h.precision;
  cuesE = h.cues;
  // The size must be set before the copy, which writes straight into the array's storage. The
  // header check has already matched h.words to the jets and the buffer.
  dataE.size(h.words);
  if (h.words > 0) memcpy(dataE.arrPtrE, arrA + reducedHeader, sizeof(uint32) * h.words);
  return static_cast<int32>(total);
}

const evc_Cue& egc_APhReducedCueArr::cue(int32) const {
  throw ert_Error(
      "const evc_Cue& egc_APhReducedCueArr::cue( int32 indexA ) const:\nFunction is not "
      "implemented");
}

void egc_APhReducedCueArr::extractCues(int16* arrA, int32 arrSizeA) const {
  const int64 count = static_cast<int64>(cuesE) * levelsE * directionsE;
  // Limiting the count to maxPairs also makes the int32 cast in the call below exact; arrSizeA is
  // counted in int16 values, two per coefficient.
  if (cuesE < 0 || count > maxPairs || 2 * count > arrSizeA) {
    throw ert_Error(
        "void egc_APhReducedCueArr::extractCues( int16* arrA, int32 arrSizrA ) const:\narrSizeA "
        "%i is too small (%lli required)\n",
        arrSizeA, static_cast<long long>(cuesE < 0 ? 0 : 2 * count));
  }
  // The words are held as int32 but decoded as uint32, so that shifting them right brings in zeros
  // and not copies of the sign bit.
  egc_APhReducedCueArr_extractCues(reinterpret_cast<const uint32*>(dataE.arrPtrE), dataE.size(),
                                   absBitsE, phsBitsE, static_cast<int32>(count), arrA, arrSizeA);
}

void egc_APhReducedCueArr::extractCues(ebs_ShortArr& arrA) const {
  const int64 count = static_cast<int64>(cuesE) * levelsE * directionsE;
  // Has to precede the sizing, where twice a larger count would no longer fit int32.
  if (cuesE < 0 || count > maxPairs) {
    throw ert_RangeError(
        "void egc_APhReducedCueArr::extractCues( ebs_ShortArr& arrA ) const: %i jets of %i x %i "
        "coefficients exceed the array size",
        cuesE, levelsE, directionsE);
  }
  // Sizes the array to exactly what is needed, so the length check in the pointer overload is met.
  arrA.size(static_cast<int32>(2 * count));
  extractCues(arrA.arrPtrE, arrA.size());
}
