/*
 * Turns images into Jpv streams and back. Encoding cuts a plane into 8 x 8 blocks, transforms and
 * quantises each into a record of variable length, joins the records behind the width and height
 * and passes the result through the Huffman coder; decoding takes the same path backwards. The
 * parameters are not part of the stream, so the decoder must be given those used for encoding,
 * from which it derives the step table and the ellipse again. The tables, block buffers and work
 * array are codec members that calls overwrite, and encodeBlock and decodeBlock rely on the tables
 * their raw callers have just filled.
 */
#include "vision/vpi/vpi_jpv.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "vision/vpi/vpi_coders.h"
#include "vision/vpi/vpi_library.h"

namespace {

constexpr int32 paramVersion = 100;
// Dequantised coefficients are held to this magnitude so that damaged
// streams cannot overflow the inverse transform; coded images stay far below.
constexpr int64 coeffLimit = int64{1} << 20;

const char* const corrupt = "decoding error (input maybe corrupt)";

}  // namespace

// ---------------------------------------------------------------- transforms

void vpi_fdct8(const int32* inA, int32* outA) {
  // Sums of mirrored inputs give the even outputs, differences the odd ones. The weights are
  // cosines scaled by 256, so adding 128 before the shift by 8 rounds to the nearest integer.
  // Output 0 is the plain sum: eight inputs of 100 give 800 and zeros elsewhere.
  const int32 a = inA[0] + inA[7], b = inA[3] + inA[4], c = inA[2] + inA[5], d = inA[1] + inA[6];
  const int32 e = a - b, s1 = a + b, f = d - c, s2 = c + d;
  outA[0] = s1 + s2;
  outA[4] = ((s1 - s2) * 181 + 128) >> 8;
  outA[2] = (98 * f + 236 * e + 128) >> 8;
  outA[6] = (-236 * f + 98 * e + 128) >> 8;
  const int32 p = inA[0] - inA[7], r = inA[1] - inA[6], q = inA[2] - inA[5], t = inA[3] - inA[4];
  outA[1] = (251 * p + 213 * r + 142 * q + 50 * t + 128) >> 8;
  outA[3] = (213 * p - 50 * r - 251 * q - 142 * t + 128) >> 8;
  outA[5] = (142 * p - 251 * r + 50 * q + 213 * t + 128) >> 8;
  outA[7] = (50 * p - 142 * r + 213 * q - 251 * t + 128) >> 8;
}

void vpi_idct8(const int32* inA, int32* outA) {
  // The weights are scaled so that this undoes vpi_fdct8 without a further division: 800 alone
  // gives (32 * 800 + 128) >> 8 = 100 in all eight outputs.
  const int32 e1 = 32 * inA[0] + 45 * inA[4], e0 = 32 * inA[0] - 45 * inA[4];
  const int32 t = 59 * inA[2] + 24 * inA[6], w = 24 * inA[2] - 59 * inA[6];
  const int32 a0 = e1 + t, a3 = e1 - t, a1 = e0 + w, a2 = e0 - w;
  const int32 x1 = inA[1], x3 = inA[3], x5 = inA[5], x7 = inA[7];
  const int32 o0 = 62 * x1 + 53 * x3 + 35 * x5 + 12 * x7;
  const int32 o1 = 53 * x1 - 12 * x3 - 62 * x5 - 35 * x7;
  const int32 o2 = 35 * x1 - 62 * x3 + 12 * x5 + 53 * x7;
  const int32 o3 = 12 * x1 - 35 * x3 + 53 * x5 - 62 * x7;
  // Outputs k and 7 - k share the same even and odd parts and differ only in the sign of the odd
  // one.
  outA[0] = (a0 + o0 + 128) >> 8;
  outA[7] = (a0 - o0 + 128) >> 8;
  outA[1] = (a1 + o1 + 128) >> 8;
  outA[6] = (a1 - o1 + 128) >> 8;
  outA[2] = (a2 + o2 + 128) >> 8;
  outA[5] = (a2 - o2 + 128) >> 8;
  outA[3] = (a3 + o3 + 128) >> 8;
  outA[4] = (a3 - o3 + 128) >> 8;
}

namespace {

// Rows transformed into columns, then the rows of the result in place.
void transform8x8(void (*transformA)(const int32*, int32*), const int32* inA, int32* outA) {
  // The first pass writes its results transposed and the second does not turn them back, which is
  // why a forward transform puts the horizontal frequency in the row index. The inverse transposes
  // once more and so ends in row-major pixels. inA and outA must not overlap, as the first pass
  // writes into all rows of outA while rows of inA are still unread.
  int32 row[8];
  for (int32 r = 0; r < 8; ++r) {
    transformA(inA + 8 * r, row);
    for (int32 k = 0; k < 8; ++k) outA[8 * k + r] = row[k];
  }
  for (int32 r = 0; r < 8; ++r) {
    int32 in[8];
    // The copy is needed because vpi_fdct8 reads its inputs again after it has written outputs.
    memcpy(in, outA + 8 * r, sizeof(in));
    transformA(in, outA + 8 * r);
  }
}

}  // namespace

void vpi_fdct8x8(const int32* inA, int32* outA) { transform8x8(&vpi_fdct8, inA, outA); }
void vpi_idct8x8(const int32* inA, int32* outA) { transform8x8(&vpi_idct8, inA, outA); }

// Low frequencies come first, so the coefficients that usually quantise to zero gather at the end,
// where encodeBlock can drop them. The order is part of the stream format.
const int32 vpi_zigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                              12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                              35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                              58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The addition wraps modulo 2^32, so negative values work too. 5 becomes 0x80808085 and is stored
// as 0x85, 0x80, 0x80, 0x80.
void vpi_storeInt32(int32 valueA, uint8* posA, int32 strideA) {
  const uint32 stored = static_cast<uint32>(valueA) + 0x80808080u;
  for (int32 i = 0; i < 4; ++i) posA[i * strideA] = static_cast<uint8>(stored >> (8 * i));
}

int32 vpi_loadInt32(const uint8* posA, int32 strideA) {
  uint32 stored = 0;
  for (int32 i = 0; i < 4; ++i) stored |= static_cast<uint32>(posA[i * strideA]) << (8 * i);
  // The two offsets add up to 2^32, so this addition undoes the one in vpi_storeInt32.
  return static_cast<int32>(stored + 0x7F7F7F80u);
}

// ---------------------------------------------------------------- parameters

const ebs_ClassId& vpi_JpvParam::classId() const { return vpi_classIdArr[3]; }
const ebs_ClassId& vpi_Jpv::classId() const { return vpi_classIdArr[4]; }

// Assignment and the leaf classes' copies all come through here; a field missing from this list
// would silently keep its old value in the target.
void vpi_JpvParamBase::copyFields(const vpi_JpvParamBase& paramA) {
  floorE = paramA.floorE;
  factorE = paramA.factorE;
  baseE = paramA.baseE;
  radiusE = paramA.radiusE;
  outDownExpE = paramA.outDownExpE;
}

ebs_Object& vpi_JpvParamBase::operator=(const ebs_Object& objectA) {
  copyFields(ebs_convertible<vpi_JpvParamBase>(objectA, classId(), true));
  return *this;
}

// classId() is virtual, so objectA is tested against the leaf class of this object.
bool vpi_JpvParamBase::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(classId());
}

// Entries are indexed like the coefficients, 8u + v, and the step depends on u + v. With the
// default fields entry 0 is 10 + 40 = 50, and entry 10 (u = 1, v = 2) is 10 + 7 * 3 = 31. baseE
// counts for entry 0 only.
void vpi_JpvParamBase::stepTable(ebs_IntArr& tableA) const {
  tableA.size(64);
  tableA[0] = static_cast<int32>(lrintf(floorE + baseE));
  for (int32 k = 1; k < 64; ++k) {
    const float frequency = static_cast<float>((k >> 3) + (k & 7));
    tableA[k] = static_cast<int32>(lrintf(fmaf(factorE, frequency, floorE)));
  }
}

void vpi_JpvParamBase::reciprocalTable(ebs_IntArr& tableA) const {
  stepTable(tableA);
  // Reciprocals carry 16 fraction bits, so the encoder multiplies instead of dividing: step 50
  // gives 1310. A step of 0 gives 0, which avoids the division by zero and quantises that
  // coefficient to 0.
  for (int32 k = 0; k < 64; ++k) tableA[k] = tableA[k] == 0 ? 0 : 65536 / tableA[k];
}

// The fields are public and can be set without read, so the raw coder functions call this as well.
// outDownExpE serves as a shift count and must not be negative or large.
void vpi_JpvParamBase::checkRanges(const char* signatureA) const {
  if (outDownExpE < 0 || outDownExpE > 15) {
    throw ert_Error("%s:\nout down exp = %i is outside [ 0, 15 ]", signatureA, outDownExpE);
  }
  if (radiusE < 0 || radiusE > 10000) {
    throw ert_Error("%s:\nradius = %i is outside [ 0, 10000 ]", signatureA, radiusE);
  }
}

esm_OutStream& vpi_JpvParamBase::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_Version(paramVersion).write(outA);
  // Labels appear in text streams only. read expects the same labels and the same field order, so
  // the two functions must change together.
  const bool ascii = outA.ioTypeE == esm_IO_ASCII;
  if (ascii) outA.write("floor =  ");
  outA.write(floorE);
  if (ascii) outA.write("\nfactor = ");
  outA.write(factorE);
  if (ascii) outA.write("\nbase =   ");
  outA.write(baseE);
  if (ascii) outA.write("\nradius = ");
  outA.write(radiusE);
  if (ascii) outA.write("\nout down exp = ");
  outA.write(outDownExpE);
  if (ascii) outA.put('\n');
  return outA;
}

esm_InStream& vpi_JpvParamBase::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vpi_JpvParamBase>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_Version stored;
    stored.read(inA);
    ebs_Version(paramVersion).checkNewer(stored, classId());
    const bool ascii = inA.ioTypeE == esm_IO_ASCII;
    if (ascii) inA.read("floor =");
    inA.read(floorE);
    if (ascii) inA.read("factor =");
    inA.read(factorE);
    if (ascii) inA.read("base =");
    inA.read(baseE);
    if (ascii) inA.read("radius =");
    inA.read(radiusE);
    if (ascii) inA.read("out down exp =");
    inA.read(outDownExpE);
    const ebs_String signature =
        ebs_String("esm_InStream& ") + classId().name + "::read( esm_InStream& inA )";
    // Runs last, on values already stored in the fields. The signature is built from classId(), so
    // the message names the leaf class being read.
    checkRanges(signature.cStr());
    return inA;
  });
}

// ---------------------------------------------------------------- codec

namespace {

// The ellipse of the finely quantised blocks: 2·dx and 2·dy (the latter in
// horizontal units) of each block centre from the image centre, in 128-bit
// so that no image size overflows.
struct Ellipse {
  // aspect is width / height with 8 fraction bits, and 0 for an empty image to avoid dividing by
  // zero. limit0 is about (radius% of the width) squared: width 640 and radius 50 give 320 * 320 =
  // 102400. As offsets are doubled, the horizontal half axis is then 160 pixels, and radius 100
  // just reaches the image edges.
  Ellipse(int32 radiusA, int64 widthA, int64 heightA)
      : width(widthA),
        height(heightA),
        aspect(heightA > 0 ? (widthA << 8) / heightA : 0),
        limit0(((static_cast<__int128>(radiusA) * radiusA * widthA) / 10000) * widthA) {}
  // What the vertical offset of a block row leaves for dx * dx. It can be negative, and then every
  // block of the row is outside.
  __int128 rowLimit(int64 byA) const {
    const __int128 dy = ((static_cast<__int128>(16 * byA + 8 - height) * aspect + 128) >> 8);
    return limit0 - dy * dy;
  }
  bool outside(int64 bxA, __int128 limitA) const {
    const __int128 dx = 16 * bxA + 8 - width;
    return dx * dx > limitA;
  }
  int64 width, height, aspect;
  __int128 limit0;
};

// The casts come before the shifts because a promoted int could overflow when shifted by 24.
// Building the value from bytes makes it independent of alignment and host byte order.
uint32 readU32(const uint8* bytesA) {
  return static_cast<uint32>(bytesA[0]) | static_cast<uint32>(bytesA[1]) << 8 |
         static_cast<uint32>(bytesA[2]) << 16 | static_cast<uint32>(bytesA[3]) << 24;
}

void writeU32(uint8* bytesA, uint32 valueA) {
  for (int32 i = 0; i < 4; ++i) bytesA[i] = static_cast<uint8>(valueA >> (8 * i));
}

// The signatures of the codec class's operations, after its class name.
const char* const encodeOp = "::encode( const eim_ByteImage& imageA, ebs_ByteArr& outA )";
const char* const decodeOp = "::decode( const ebs_ByteArr& inA, eim_ByteImage& imageA )";
const char* const encodeUVOp = "::encode( const eim_UVByteImage& imageA, ebs_ByteArr& outA )";
const char* const decodeUVOp = "::decode( const ebs_ByteArr& inA, eim_UVByteImage& imageA )";

}  // namespace

// classNameE is set by the calling codec object, so shared code reports errors under that object's
// class name.
ebs_String vpi_JpvCodec::signature(const char* operationA) const {
  return ebs_String("void ") + classNameE + operationA;
}

int32 vpi_JpvCodec::encodeBlock(int32 predictionA, int32 shiftA, const uint8* pixelsA, int32 bxA,
                                int32 byA, int32 widthA, int32 heightA, ebs_ByteArr& recordA) {
  // At the right and lower edges a block may be only partly covered by the image. The last real
  // row and column are repeated to fill it: at width 10, block 1 has 2 real columns and its
  // columns 2 .. 7 copy image column 9. Reading on instead would take pixels of the next line or
  // past the end.
  const int32 rows = std::min(heightA - 8 * byA, 8), cols = std::min(widthA - 8 * bxA, 8);
  for (int32 y = 0; y < 8; ++y) {
    const int32 row = std::min(y, rows - 1);
    const uint8* line = pixelsA + static_cast<int64>(8 * byA + row) * widthA + 8 * bxA;
    for (int32 x = 0; x < 8; ++x) valuesE[8 * y + x] = line[std::min(x, cols - 1)] - 128;
  }
  vpi_fdct8x8(valuesE, coeffsE);
  const int32 dc = coeffsE[0];
  coeffsE[0] -= predictionA;
  // Shifting the reciprocal down by shiftA has the effect of a step 2^shiftA times as large; half
  // a unit is added to round it. Reciprocal 2114 (step 31) with shift 2 gives 529. Shift 0 is kept
  // apart because 1 << -1 is undefined.
  const int32 rounding = shiftA > 0 ? 1 << (shiftA - 1) : 0;
  int32 s[64];
  // The offset 32896 is 0x8080, so a quantised 0 has 128 in both bytes and values from -128 to 127
  // leave the high byte at 128. 5 becomes 0x8085, -3 becomes 0x807D. Entry 0 ignores shiftA and
  // keeps its fine step outside the ellipse too.
  s[0] =
      static_cast<int32>(((static_cast<int64>(coeffsE[0]) * reciprocalE[0] + 32768) >> 16) + 32896);
  for (int32 p = 1; p < 64; ++p) {
    const int32 z = vpi_zigZag[p];
    const int64 reciprocal = (static_cast<int64>(reciprocalE[z]) + rounding) >> shiftA;
    s[p] = static_cast<int32>(((reciprocal * coeffsE[z] + 32768) >> 16) + 32896);
  }
  // nh and nl count the high and low bytes up to the last one that differs from 128; what follows
  // is implied. A first block of pixels 228 with default parameters has coefficient 6400,
  // quantised to 128 and stored as 0x8100, so both counts are 1 and the record is 129, 127, 129,
  // 0. A block of zeros takes just 128, 128.
  int32 nh = 0, nl = 0;
  for (int32 p = 63; p >= 0 && nh == 0; --p) {
    if ((s[p] >> 8) != 128) nh = p + 1;
  }
  for (int32 p = 63; p >= 0 && nl == 0; --p) {
    if ((s[p] & 255) != 128) nl = p + 1;
  }
  recordA.size(2 + nh + nl);
  uint8* out = recordA.arrPtrE;
  *out++ = static_cast<uint8>(128 + nh);
  *out++ = static_cast<uint8>(128 - nl);
  // High bytes come before low bytes, each group from its highest scan position down; decodeBlock
  // reads them in this order.
  for (int32 p = nh - 1; p >= 0; --p) *out++ = static_cast<uint8>(s[p] >> 8);
  for (int32 p = nl - 1; p >= 0; --p) *out++ = static_cast<uint8>(s[p]);
  return dc;
}

int32 vpi_JpvCodec::decodeBlock(int32 predictionA, int32 shiftA, const uint8* recordA,
                                uint8* pixelsA, int32 bxA, int32 byA, int32 widthA, int32 heightA) {
  // Nothing is checked here: the caller must make sure that both counts lie in 0 .. 64 and that
  // the whole record is inside the input.
  const int32 nh = recordA[0] - 128, nl = 128 - recordA[1];
  const uint8* in = recordA + 2;
  int32 s[64];
  // Positions beyond a count get the neutral byte 128 in that half, so a coefficient missing from
  // both groups becomes 0x8080 and thus 0.
  for (int32 p = 63; p >= 0; --p) s[p] = p >= nh ? 0x8000 : 0;
  for (int32 p = nh - 1; p >= 0; --p) s[p] = *in++ << 8;
  for (int32 p = 63; p >= nl; --p) s[p] |= 128;
  for (int32 p = nl - 1; p >= 0; --p) s[p] |= *in++;
  // 64 bits are needed because a 16-bit value times its step times up to 2^15 can exceed 32 bits.
  int64 c[64];
  for (int32 p = 0; p < 64; ++p) c[vpi_zigZag[p]] = s[p] - 32896;
  c[0] = c[0] * stepE[0];
  for (int32 k = 1; k < 64; ++k) c[k] = c[k] * stepE[k] * (int64{1} << shiftA);
  // Repeats the encoder's choice of step: shiftA applies to all entries but 0. The record 129,
  // 127, 129, 0 gives 128 * 50 = 6400 in entry 0, which becomes pixels of 100 + 128 = 228.
  c[0] = std::clamp<int64>(c[0], -coeffLimit, coeffLimit) + predictionA;
  for (int32 k = 0; k < 64; ++k) {
    // Entry 0 is limited again because the prediction was added after its first clamp. The weights
    // behind one output of vpi_idct8 sum to 322, so inputs up to 2^20 keep both passes below about
    // 425 million, well within int32.
    coeffsE[k] = static_cast<int32>(std::clamp<int64>(c[k], -coeffLimit, coeffLimit));
  }
  vpi_idct8x8(coeffsE, valuesE);
  // Only pixels inside the image are written; the filled-up rest of an edge block would land in
  // the next line or past the end.
  const int32 rows = std::min(heightA - 8 * byA, 8), cols = std::min(widthA - 8 * bxA, 8);
  for (int32 y = 0; y < rows; ++y) {
    uint8* line = pixelsA + static_cast<int64>(8 * byA + y) * widthA + 8 * bxA;
    for (int32 x = 0; x < cols; ++x) {
      line[x] = static_cast<uint8>(std::clamp(valuesE[8 * y + x] + 128, 0, 255));
    }
  }
  return coeffsE[0];
}

void vpi_JpvCodec::encodeRaw(const vpi_JpvParamBase& paramA, const eim_ByteImage& imageA,
                             ebs_ByteArr& outA) {
  paramA.checkRanges(signature(encodeOp).cStr());
  paramA.reciprocalTable(reciprocalE);
  const int32 w = imageA.width(), h = imageA.height();
  const int32 bw = (w + 7) / 8, bh = (h + 7) / 8;
  // The records are kept per block because the output size is known only once all of them have
  // been coded.
  blocksE.size(bw * bh);
  std::vector<int32> above(static_cast<size_t>(bw), 0);
  const Ellipse ellipse(paramA.radiusE, w, h);
  int64 length = 8;
  for (int32 by = 0; by < bh; ++by) {
    const __int128 limit = ellipse.rowLimit(by);
    int32 left = 0;
    for (int32 bx = 0; bx < bw; ++bx) {
      const int32 shift = ellipse.outside(bx, limit) ? paramA.outDownExpE : 0;
      // above[bx] still holds the value from the previous block row here and is replaced after the
      // block is coded. Missing neighbours count as 0, so a block in the first row with 6400 to
      // its left is predicted as 3200.
      const int32 prediction = (left + above[static_cast<size_t>(bx)] + 1) >> 1;
      ebs_ByteArr& record = blocksE[by * bw + bx];
      left = encodeBlock(prediction, shift, imageA.pixels(), bx, by, w, h, record);
      above[static_cast<size_t>(bx)] = left;
      length += record.size();
    }
  }
  outA.size(static_cast<int32>(length));
  uint8* out = outA.arrPtrE;
  writeU32(out, static_cast<uint32>(w));
  writeU32(out + 4, static_cast<uint32>(h));
  out += 8;
  for (int32 i = 0; i < bw * bh; ++i) {
    memcpy(out, blocksE[i].arrPtrE, static_cast<size_t>(blocksE[i].size()));
    out += blocksE[i].size();
  }
}

void vpi_JpvCodec::decodeRaw(const vpi_JpvParamBase& paramA, const uint8* inA, int64 lengthA,
                             eim_ByteImage& imageA) {
  paramA.checkRanges(signature(decodeOp).cStr());
  if (lengthA < 8) throw ert_Error("%s:\n%s", signature(decodeOp).cStr(), corrupt);
  const uint32 w = readU32(inA), h = readU32(inA + 4);
  // Computed in 64 bits because w + 7 could wrap in 32. A 16 x 16 image has 4 blocks and so needs
  // at least 8 + 4 * 2 = 16 bytes.
  const int64 bw = (static_cast<int64>(w) + 7) / 8, bh = (static_cast<int64>(h) + 7) / 8;
  // Every block record takes at least two bytes.
  if (w > INT32_MAX || h > INT32_MAX || (bw * bh > 0 && bw * bh > (lengthA - 8) / 2) ||
      static_cast<int64>(w) * h > INT32_MAX) {
    throw ert_Error("%s:\n%s", signature(decodeOp).cStr(), corrupt);
  }
  paramA.stepTable(stepE);
  imageA.size(static_cast<int32>(w), static_cast<int32>(h));
  std::vector<int32> above(static_cast<size_t>(bw), 0);
  const Ellipse ellipse(paramA.radiusE, w, h);
  int64 pos = 8;
  for (int64 by = 0; by < bh; ++by) {
    const __int128 limit = ellipse.rowLimit(by);
    int32 left = 0;
    for (int64 bx = 0; bx < bw; ++bx) {
      const int32 shift = ellipse.outside(bx, limit) ? paramA.outDownExpE : 0;
      const int32 prediction = (left + above[static_cast<size_t>(bx)] + 1) >> 1;
      // The two count bytes must exist before they are read, and the counts must be valid before
      // decodeBlock uses them. By this time imageA has its new size and may be partly filled, so a
      // refusal here does not leave the old image in place.
      if (pos + 2 > lengthA) throw ert_Error("%s:\n%s", signature(decodeOp).cStr(), corrupt);
      const int32 nh = inA[pos] - 128, nl = 128 - inA[pos + 1];
      if (nh < 0 || nh > 64 || nl < 0 || nl > 64 || pos + 2 + nh + nl > lengthA) {
        throw ert_Error("%s:\n%s", signature(decodeOp).cStr(), corrupt);
      }
      left = decodeBlock(prediction, shift, inA + pos, imageA.pixels(), static_cast<int32>(bx),
                         static_cast<int32>(by), static_cast<int32>(w), static_cast<int32>(h));
      above[static_cast<size_t>(bx)] = left;
      pos += 2 + nh + nl;
    }
  }
}

void vpi_JpvCodec::encode(const vpi_JpvParamBase& paramA, const eim_ByteImage& imageA,
                          ebs_ByteArr& outA) {
  // The raw stream goes to workE, so outA is not touched if encodeRaw throws.
  encodeRaw(paramA, imageA, workE);
  vpi_huffmanEncode(workE, outA);
}

void vpi_JpvCodec::decode(const vpi_JpvParamBase& paramA, const ebs_ByteArr& inA,
                          eim_ByteImage& imageA) {
  vpi_huffmanDecode(inA, workE);
  decodeRaw(paramA, workE.arrPtrE, workE.size(), imageA);
}

void vpi_JpvCodec::encode(const vpi_JpvParamBase& paramA, const eim_UVByteImage& imageA,
                          ebs_ByteArr& outA) {
  const int32 w = imageA.width(), h = imageA.height();
  eim_ByteImage plane(w, h, false);
  // Each channel becomes a complete raw stream with its own width and height. They are joined as
  // the length of a, then a, then b; the length of b follows from the total. If a has 1000 bytes,
  // b starts at offset 1004.
  ebs_ByteArr a, b;
  for (int32 i = 0; i < imageA.size(); ++i) plane.pixels()[i] = imageA.pixels()[i].uE;
  encodeRaw(paramA, plane, a);
  for (int32 i = 0; i < imageA.size(); ++i) plane.pixels()[i] = imageA.pixels()[i].vE;
  encodeRaw(paramA, plane, b);
  const int64 total = 4 + static_cast<int64>(a.size()) + b.size();
  if (total > INT32_MAX) throw ert_Error("%s:\nimage too large", signature(encodeUVOp).cStr());
  workE.size(static_cast<int32>(total));
  vpi_storeInt32(a.size(), workE.arrPtrE, 1);
  memcpy(workE.arrPtrE + 4, a.arrPtrE, static_cast<size_t>(a.size()));
  memcpy(workE.arrPtrE + 4 + a.size(), b.arrPtrE, static_cast<size_t>(b.size()));
  vpi_huffmanEncode(workE, outA);
}

void vpi_JpvCodec::decode(const vpi_JpvParamBase& paramA, const ebs_ByteArr& inA,
                          eim_UVByteImage& imageA) {
  vpi_huffmanDecode(inA, workE);
  if (workE.size() < 4) throw ert_Error("%s:\n%s", signature(decodeUVOp).cStr(), corrupt);
  // Taken as unsigned, a negative stored length becomes a very large one, so the single comparison
  // below refuses both kinds.
  const int64 la = static_cast<uint32>(vpi_loadInt32(workE.arrPtrE, 1));
  if (la > workE.size() - 4) throw ert_Error("%s:\n%s", signature(decodeUVOp).cStr(), corrupt);
  const int64 lb = workE.size() - 4 - la;
  eim_ByteImage plane;
  decodeRaw(paramA, workE.arrPtrE + 4, la, plane);
  // The size is kept because the second decodeRaw resizes plane. The streams must agree on it,
  // since the last loop runs over the second plane and writes into an image sized by the first.
  const int32 w = plane.width(), h = plane.height();
  imageA.size(w, h);
  for (int32 i = 0; i < plane.size(); ++i) imageA.pixels()[i].uE = plane.pixels()[i];
  decodeRaw(paramA, workE.arrPtrE + 4 + la, lb, plane);
  if (plane.width() != w || plane.height() != h) {
    throw ert_Error("%s:\n%s", signature(decodeUVOp).cStr(), corrupt);
  }
  for (int32 i = 0; i < plane.size(); ++i) imageA.pixels()[i].vE = plane.pixels()[i];
}
