/*
 * Scores image patches with staged sums of small grid filters that are read from summed-area
 * tables. An atom computes a contrast-normalised response, either a 4 x 4 pattern of signs or a
 * windowed wave over cols x cols cells, and a 16-bin lookup turns it into an activity. The
 * features add these activities stage by stage to a running vlf_Opinion and stop early when a
 * threshold decides. Atom positions are relative to the patch whose table pointers are passed in,
 * and the responses do no bounds checks, so checkIntegrity has to hold first; read() ends with it.
 * Rolling and mirroring rewrite the atoms in place, and the records store them after the stage
 * arrays that determine their number.
 */
#include "vision/vlf/vlf_quad_feature.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "vision/ert/ert_error.h"
#include "vision/ert/ert_numerics.h"
#include "vision/vcf/vcf_atom_ops.h"
#include "vision/vcf/vcf_records.h"
#include "vision/vcf/vcf_rect_feature.h"
#include "vision/vlf/vlf_library.h"
#include "vision/vlf/vlf_rect_feature.h"

namespace {

// These four index vlf_classIdArr, so they have to agree with the order of that array.
constexpr int32 quadDataIndex = 8;
constexpr int32 quadFeatureIndex = 9;
constexpr int32 waveDataIndex = 10;
constexpr int32 waveFeatureIndex = 11;
constexpr int32 recordVersion = 100;
// Binary atom records: the grid bytes, two floats, 15 thresholds, 16
// values and the shift.
constexpr int64 tailBytes = 4 + 4 + 15 + 16 + 1;
// 4 bytes of position and cell size, 2 of sign mask and a tail of 40 make 46; the wave atom has 8
// single bytes before the same tail, 48 in all. Both must follow any change to the binary branches
// of write() and read().
constexpr int64 quadRecordBytes = 4 + 2 + tailBytes;
constexpr int64 waveRecordBytes = 8 + tailBytes;

const ebs_ClassId& cid(int32 indexA) { return vlf_classIdArr[indexA]; }

// sine holds one full period in 256 steps, so a phase can be reduced with & 255 and the cosine is
// the entry 64 further on. gauss samples exp(-9 u^2) for u from -1 to 1; its 257 entries put the
// peak of 1 exactly at index 128 and exp(-9) at both ends.
struct WaveTables {
  WaveTables() {
    const double pi = std::acos(-1.0);
    for (int32 k = 0; k < 256; ++k) sine[k] = static_cast<float>(std::sin(2 * pi * k / 256));
    for (int32 k = 0; k <= 256; ++k) {
      const double u = (k - 128) / 128.0;
      gauss[k] = static_cast<float>(std::exp(-9 * u * u));
    }
  }
  float sine[256];
  float gauss[257];
};

// The local static is built on the first call, so callers get filled tables even while other
// static objects are still being initialised.
const WaveTables& waveTables() {
  static const WaveTables tables;
  return tables;
}

// Sums the wA x hA block at (xA, yA), with exclusive right and bottom edges. The result is exact
// modulo 2^32 even if table entries have wrapped, and the int64 offsets keep row times width from
// overflowing. For pixels 1, 2 / 3, 4 the right column is 10 - 4 - 0 + 0 = 6.
inline uint32 blockSum(const uint32* tableA, int32 intWidthA, int64 xA, int64 yA, int64 wA,
                       int64 hA) {
  const int64 top = yA * intWidthA;
  const int64 bottom = (yA + hA) * intWidthA;
  return tableA[bottom + xA + wA] - tableA[bottom + xA] - tableA[top + xA + wA] + tableA[top + xA];
}

// n x Q - S^2 of a grid of nA pixels, and whether it is too small to use.
inline float gridSpread(uint32 sA, uint32 qA, float nA, float minVarianceA, bool& flatA) {
  // n x Q - S^2 is n^2 times the variance, so the limit is scaled by n^2 instead of dividing.
  // Pixels 1, 2, 3, 4 give 4 x 30 - 100 = 20, which is 16 x 1.25. The comparison includes
  // equality, so a constant grid counts as flat even with a limit of 0, and callers do not divide
  // by that 0.
  const float s = static_cast<float>(sA);
  const float d = static_cast<float>(qA) * nA - s * s;
  flatA = d <= nA * nA * minVarianceA;
  return d;
}

}  // namespace

// These pointers are set during dynamic initialisation and are null before it. The response code
// calls waveTables() directly and so does not depend on that order.
const float* const vlf_waveSinTable = waveTables().sine;
const float* const vlf_waveGaussTable = waveTables().gauss;

// ---------------------------------------------------------------- vlf_BinnedActivation

float vlf_BinnedActivation::activation(float responseA) const {
  // The thresholds are bytes, but a stays a full int32: a negative value lands in bin 0 and one of
  // 255 or more in bin 15.
  const int32 a = ert_roundSat<int32>((responseA + argOffsetE) * argWeightE);
  // Four comparisons find the first threshold above a, or 15 if there is none; this needs
  // ascending thresholds. With 10, 20 .. 150 and a = 35, i goes from 7 to 3 and stays there,
  // because 20 and 30 are not above 35. A value equal to a threshold belongs to the bin after it.
  int32 i = thrArrE[7] > a ? 7 : 15;
  if (thrArrE[i - 4] > a) i -= 4;
  if (thrArrE[i - 2] > a) i -= 2;
  if (thrArrE[i - 1] > a) i -= 1;
  // The activity is a signed byte scaled to 16.16 fixed point. Shifting as uint32 keeps negative
  // values well defined, and % 32 keeps the shift count in range. A value of -3 with shift 14
  // becomes -49152, or -0.75.
  const int32 value =
      static_cast<int32>(static_cast<uint32>(static_cast<int32>(actArrE[i])) << (actShiftE % 32));
  return static_cast<float>(value) * (1.0f / 65536.0f);
}

// Writes the lookup part of an atom. The weight and offset are not included, as the atoms' write()
// puts them in front. The binary order of thresholds, values and shift must match readTail.
void vlf_BinnedActivation::writeTail(esm_OutStream& outA) const {
  if (!vcf_isAscii(outA)) {
    for (uint8 t : thrArrE) outA.write(t);
    for (int8 a : actArrE) outA.write(a);
    outA.write(actShiftE);
    return;
  }
  outA.write("thr arr = (");
  for (int32 i = 0; i < 15; ++i) {
    if (i > 0) outA.write(",");
    outA.write(static_cast<uint32>(thrArrE[i]));
  }
  outA.write(")\n");
  outA.write("act arr = (");
  for (int32 i = 0; i < 16; ++i) {
    if (i > 0) outA.write(",");
    outA.write(static_cast<int32>(actArrE[i]));
  }
  outA.write(")\n");
  outA.write("act shift = ");
  outA.write(static_cast<uint32>(actShiftE));
  outA.put('\n');
}

// Counterpart of writeTail. The ASCII branch matches the punctuation but not the line ends that
// writeTail emits.
void vlf_BinnedActivation::readTail(esm_InStream& inA) {
  if (!vcf_isAscii(inA)) {
    for (uint8& t : thrArrE) inA.read(t);
    for (int8& a : actArrE) inA.read(a);
    inA.read(actShiftE);
    return;
  }
  inA.read("thr arr = (");
  for (int32 i = 0; i < 15; ++i) {
    if (i > 0) inA.read(",");
    inA.read(thrArrE[i]);
  }
  inA.read(")");
  inA.read("act arr = (");
  for (int32 i = 0; i < 16; ++i) {
    if (i > 0) inA.read(",");
    inA.read(actArrE[i]);
  }
  inA.read(")");
  vcf_readField(inA, "act shift =", actShiftE);
}

namespace {

// The uint32 parameter widens byte and 16-bit fields, so they are written as integers. The signed
// kx and ky are cast to int32 by their caller instead.
void writeByte(esm_OutStream& outA, const char* labelA, uint32 valueA) {
  outA.write(labelA);
  outA.write(valueA);
}

void writeWeights(esm_OutStream& outA, const vlf_BinnedActivation& dataA) {
  outA.write("arg weight = ");
  outA.write(dataA.argWeightE);
  outA.write(" arg offset = ");
  outA.write(dataA.argOffsetE);
  outA.put('\n');
}

}  // namespace

// ---------------------------------------------------------------- vlf_CompactQuadData

const ebs_ClassId& vlf_CompactQuadData::classId() const { return cid(quadDataIndex); }

// The grid spans four cells each way, hence 4 x wE by 4 x hE pixels. response() indexes the tables
// without further checks and depends on this one.
void vlf_CompactQuadData::checkIntegrity(int32 patchWidthA, int32 patchHeightA) const {
  if (!vcf_rectInside(xE, yE, 4 * wE, 4 * hE, patchWidthA, patchHeightA)) {
    throw ert_Error("%s:\nIntegrity test failed",
                    "void vlf_CompactQuadData::checkIntegrity( int32 patchWidthA, int32 "
                    "patchHeightA ) const");
  }
}

// Cells are stored row by row from the lowest bit, so row 1, column 2 is bit 6. Unlike sign(), a
// position outside the grid throws.
bool vlf_CompactQuadData::getSig(uint16* sigPtrA, int32 rowA, int32 colA) const {
  if (rowA < 0 || rowA > 3 || colA < 0 || colA > 3) {
    throw ert_Error("%s:\nrow or column out of range",
                    "bool vlf_CompactQuadData::getSig( uint16* sigPtrA, int32 rowA, int32 colA ) "
                    "const");
  }
  return (*sigPtrA >> (rowA * 4 + colA) & 1) != 0;
}

// Changes the mask behind the caller's pointer and nothing else. If that mask is sigE,
// updateCornerWeights() has to follow, because response() reads the corner weights and not the
// mask.
void vlf_CompactQuadData::setSig(uint16* sigPtrA, int32 rowA, int32 colA, bool valA) const {
  if (rowA < 0 || rowA > 3 || colA < 0 || colA > 3) {
    throw ert_Error("%s:\nrow or column out of range",
                    "void vlf_CompactQuadData::setSig( uint16* sigPtrA, int32 rowA, int32 colA, "
                    "bool valA ) const");
  }
  const uint16 bit = static_cast<uint16>(1u << (rowA * 4 + colA));
  *sigPtrA = static_cast<uint16>(valA ? *sigPtrA | bit : *sigPtrA & ~bit);
}

// Cells outside the grid count as 0, which lets updateCornerWeights treat border corners like
// inner ones.
int32 vlf_CompactQuadData::sign(int32 rowA, int32 colA) const {
  if (rowA < 0 || rowA > 3 || colA < 0 || colA > 3) return 0;
  return (sigE >> (rowA * 4 + colA) & 1) != 0 ? 1 : -1;
}

// Rewrites the signed sum of 16 cells as weights on the 5 x 5 cell corners. A corner adds the
// cells to its lower right and upper left and subtracts the other two it touches. If all signs are
// +1, the inner weights cancel and the outer corners get 1, -1, -1 and 1, the plain block sum.
// Weights stay within -4 .. 4.
void vlf_CompactQuadData::updateCornerWeights() {
  for (int32 k = 0; k < 25; ++k) {
    const int32 r = k / 5, c = k % 5;
    cornerWeightArrE[k] =
        static_cast<int8>(sign(r, c) - sign(r, c - 1) - sign(r - 1, c) + sign(r - 1, c - 1));
  }
}

// Divides the signed cell sum by the square root of the grid's spread, so a change of gain cancels
// out: doubling all pixels doubles t and quadruples d. A flat grid gives 0, which the caller still
// sends through activation().
float vlf_CompactQuadData::response(const uint32* sumPtrA, const uint32* sqSumPtrA, int32 intWidthA,
                                    float minVarianceA) const {
  const uint32 s = blockSum(sumPtrA, intWidthA, xE, yE, 4 * wE, 4 * hE);
  const uint32 q = blockSum(sqSumPtrA, intWidthA, xE, yE, 4 * wE, 4 * hE);
  bool flat = false;
  const float d = gridSpread(s, q, static_cast<float>(16 * wE * hE), minVarianceA, flat);
  if (flat) return 0;
  const uint32* p = sumPtrA + static_cast<int64>(yE) * intWidthA + xE;
  uint32 t = 0;
  for (int32 r = 0; r < 5; ++r) {
    for (int32 c = 0; c < 5; ++c) {
      // Negative weights become their value modulo 2^32, so the products and wrapped table entries
      // combine correctly in unsigned arithmetic. The cast to int32 after the loop restores the
      // sign.
      t += static_cast<uint32>(static_cast<int32>(cornerWeightArrE[5 * r + c])) *
           p[static_cast<int64>(r) * hE * intWidthA + c * wE];
    }
  }
  const float tf = static_cast<float>(static_cast<int32>(t));
  return static_cast<float>(static_cast<double>(tf) / std::sqrt(static_cast<double>(d)));
}

// mapA turns the position of an old cell into its new one and has to be one to one. The new mask
// is built aside because sign() still reads the old sigE; the corner weights are refreshed once it
// is stored.
void vlf_CompactQuadData::remapSig(void (*mapA)(int32&, int32&)) {
  uint16 sig = 0;
  for (int32 r = 0; r < 4; ++r) {
    for (int32 c = 0; c < 4; ++c) {
      int32 r2 = r, c2 = c;
      mapA(r2, c2);
      if (sign(r, c) > 0) sig = static_cast<uint16>(sig | 1u << (r2 * 4 + c2));
    }
  }
  sigE = sig;
  updateCornerWeights();
}

// Position first, swap second: the new corner depends on the grid height before the turn, and
// patchHeightA is likewise the height before it.
void vlf_CompactQuadData::rotateRight(int32 patchHeightA) {
  vcf_rotatePosRight(xE, yE, static_cast<uint8>(4 * hE), patchHeightA);
  std::swap(wE, hE);
  // A clockwise turn sends (r, c) to (c, 3 - r), so the top left cell (0, 0) ends at the top right
  // (0, 3).
  remapSig([](int32& rA, int32& cA) {
    const int32 r = rA;
    rA = cA;
    cA = 3 - r;
  });
}

void vlf_CompactQuadData::rotateLeft(int32 patchWidthA) {
  vcf_rotatePosLeft(xE, yE, static_cast<uint8>(4 * wE), patchWidthA);
  std::swap(wE, hE);
  // The inverse of the right turn, (r, c) to (3 - c, r): the top left cell goes to the bottom left
  // (3, 0).
  remapSig([](int32& rA, int32& cA) {
    const int32 r = rA;
    rA = 3 - cA;
    cA = r;
  });
}

// Flips left and right. The cell size stays the same, so the x position and the columns of the
// mask are all that change.
void vlf_CompactQuadData::mirrorX(int32 patchWidthA) {
  vcf_mirrorPos(xE, static_cast<uint8>(4 * wE), patchWidthA);
  remapSig([](int32&, int32& cA) { cA = 3 - cA; });
}

void vlf_CompactQuadData::mirrorY(int32 patchHeightA) {
  vcf_mirrorPos(yE, static_cast<uint8>(4 * hE), patchHeightA);
  remapSig([](int32& rA, int32&) { rA = 3 - rA; });
}

// The corner weights are left out because read() derives them from the mask. The binary field
// order has to match read() and add up to quadRecordBytes.
void vlf_CompactQuadData::write(esm_OutStream& outA) const {
  if (!vcf_isAscii(outA)) {
    outA.write(xE);
    outA.write(yE);
    outA.write(wE);
    outA.write(hE);
    outA.write(sigE);
    outA.write(argWeightE);
    outA.write(argOffsetE);
    writeTail(outA);
    return;
  }
  writeByte(outA, "x = ", xE);
  writeByte(outA, " y = ", yE);
  writeByte(outA, " w = ", wE);
  writeByte(outA, " h = ", hE);
  writeByte(outA, " sig = ", sigE);
  outA.put('\n');
  writeWeights(outA, *this);
  writeTail(outA);
}

void vlf_CompactQuadData::read(esm_InStream& inA) {
  if (!vcf_isAscii(inA)) {
    inA.read(xE);
    inA.read(yE);
    inA.read(wE);
    inA.read(hE);
    inA.read(sigE);
    inA.read(argWeightE);
    inA.read(argOffsetE);
  } else {
    vcf_readField(inA, "x =", xE);
    vcf_readField(inA, "y =", yE);
    vcf_readField(inA, "w =", wE);
    vcf_readField(inA, "h =", hE);
    vcf_readField(inA, "sig =", sigE);
    vcf_readField(inA, "arg weight =", argWeightE);
    vcf_readField(inA, "arg offset =", argOffsetE);
  }
  readTail(inA);
  // Without this the weights would still belong to the mask held before reading.
  updateCornerWeights();
}

// ---------------------------------------------------------------- vlf_CompactWaveData

const ebs_ClassId& vlf_CompactWaveData::classId() const { return cid(waveDataIndex); }

// The column count belongs to the feature, not the atom, so it is passed in. Widening it to int64
// keeps the products below from overflowing.
void vlf_CompactWaveData::checkIntegrity(int32 patchWidthA, int32 patchHeightA, int32 colsA) const {
  static constexpr const char* signature =
      "void vlf_CompactWaveData::checkIntegrity( int32 patchWidthA, int32 patchHeightA ) const";
  const int64 cols = colsA;
  // A negative column count would read before the grid's corner.
  if (cols < 0 || xE + cols * wE > patchWidthA || yE + cols * hE > patchHeightA) {
    throw ert_Error("%s:\nIntegrity test failed", signature);
  }
  // The window reads entries gauss start .. gauss start + (cols - 1) x step.
  if (gaussStartE + (cols - 1) * gaussStepE > 256) {
    throw ert_Error("%s:\nwindow index %lli beyond 256", signature,
                    static_cast<long long>(gaussStartE + (cols - 1) * gaussStepE));
  }
}

// Correlates the cell sums with a sine and a cosine wave and returns the squared magnitude divided
// by the grid's spread. Both grow with the square of the gain, so no root is needed and the result
// does not change with brightness or gain, rounding aside.
float vlf_CompactWaveData::response(const uint32* sumPtrA, const uint32* sqSumPtrA, int32 intWidthA,
                                    int32 colsA, float minVarianceA) const {
  const WaveTables& tables = waveTables();
  const int64 cols = colsA;
  const uint32 s = blockSum(sumPtrA, intWidthA, xE, yE, cols * wE, cols * hE);
  const uint32 q = blockSum(sqSumPtrA, intWidthA, xE, yE, cols * wE, cols * hE);
  bool flat = false;
  const float n = static_cast<float>(static_cast<double>(wE) * hE * cols * cols);
  const float d = gridSpread(s, q, n, minVarianceA, flat);
  // A grid of empty cells has nothing to correlate, whatever its column count.
  if (flat || n == 0) return 0;
  // With no columns this would divide by 0, but the return above has already handled that. m is
  // the mean cell sum; subtracting it makes uniform brightness contribute nothing, even under the
  // window.
  const float invCells = static_cast<float>(1.0 / (static_cast<double>(colsA) * colsA));
  const float m = static_cast<float>(s) * invCells;
  // Puts phase 0 at the centre of the grid. Five columns start at -2k, so the middle cell has
  // phase 0; four columns with k = 10 start at 5 - 20 = -15 and go on to -5, 5 and 15. Negative
  // phases may wrap in uint32, since 256 divides 2^32.
  auto startPhase = [colsA](int32 kA) {
    return static_cast<uint32>((colsA % 2 == 0 ? kA >> 1 : 0) - kA * (colsA / 2));
  };
  const uint32 start = startPhase(kxE) + startPhase(kyE);
  float re = 0, im = 0;
  for (int32 j = 0; j < colsA; ++j) {
    // A step of 0 switches the window off. The window is a product of a column and a row factor,
    // so gx is applied per cell and gy once per row sum.
    const float gy = gaussStepE != 0 ? tables.gauss[gaussStartE + j * gaussStepE] : 1.0f;
    const int64 top = static_cast<int64>(yE + j * hE) * intWidthA;
    const int64 bottom = top + static_cast<int64>(hE) * intWidthA;
    float rs = 0, rc = 0;
    for (int32 i = 0; i < colsA; ++i) {
      const int64 x0 = xE + i * wE, x1 = x0 + wE;
      const uint32 cellSum =
          sumPtrA[bottom + x1] - sumPtrA[bottom + x0] - sumPtrA[top + x1] + sumPtrA[top + x0];
      const float c = static_cast<float>(cellSum) - m;
      const uint32 phase = (start + static_cast<uint32>(i * kxE + j * kyE)) & 255u;
      const float gx = gaussStepE != 0 ? tables.gauss[gaussStartE + i * gaussStepE] : 1.0f;
      // rs collects sine terms and rc cosine terms, a quarter period or 64 entries apart. The
      // final sum of squares treats both alike.
      rs += c * gx * tables.sine[phase];
      rc += c * gx * tables.sine[(phase + 64) & 255u];
    }
    re += rs * gy;
    im += rc * gy;
  }
  return (re * re + im * im) / d;
}

// The position uses the cell height from before the swap. Turning right makes the old x axis the
// new y axis and the old y axis the reversed x axis, so (kx, ky) becomes (-ky, kx).
void vlf_CompactWaveData::rotateRight(int32 patchHeightA, int32 colsA) {
  vcf_rotatePosRight(xE, yE, static_cast<uint8>(colsA * hE), patchHeightA);
  std::swap(wE, hE);
  const int8 kx = kxE;
  // Negating -128 gives -128 again after the cast. That is harmless to the wave, as phases count
  // modulo 256 and both steps are the same.
  kxE = static_cast<int8>(-kyE);
  kyE = kx;
}

void vlf_CompactWaveData::rotateLeft(int32 patchWidthA, int32 colsA) {
  vcf_rotatePosLeft(xE, yE, static_cast<uint8>(colsA * wE), patchWidthA);
  std::swap(wE, hE);
  const int8 kx = kxE;
  // The inverse of rotateRight: (kx, ky) becomes (ky, -kx).
  kxE = kyE;
  kyE = static_cast<int8>(-kx);
}

// Mirroring reverses the wave along x, so its frequency changes sign while the cell size stays.
void vlf_CompactWaveData::mirrorX(int32 patchWidthA, int32 colsA) {
  vcf_mirrorPos(xE, static_cast<uint8>(colsA * wE), patchWidthA);
  kxE = static_cast<int8>(-kxE);
}

void vlf_CompactWaveData::mirrorY(int32 patchHeightA, int32 colsA) {
  vcf_mirrorPos(yE, static_cast<uint8>(colsA * hE), patchHeightA);
  kyE = static_cast<int8>(-kyE);
}

// The binary branch writes eight single-byte fields, the weight, the offset and the tail. Its
// order must match read() and its length waveRecordBytes.
void vlf_CompactWaveData::write(esm_OutStream& outA) const {
  if (!vcf_isAscii(outA)) {
    outA.write(xE);
    outA.write(yE);
    outA.write(wE);
    outA.write(hE);
    outA.write(kxE);
    outA.write(kyE);
    outA.write(gaussStartE);
    outA.write(gaussStepE);
    outA.write(argWeightE);
    outA.write(argOffsetE);
    writeTail(outA);
    return;
  }
  writeByte(outA, "x = ", xE);
  writeByte(outA, " y = ", yE);
  writeByte(outA, " w = ", wE);
  writeByte(outA, " h = ", hE);
  outA.write(" kx = ");
  outA.write(static_cast<int32>(kxE));
  outA.write(" ky = ");
  outA.write(static_cast<int32>(kyE));
  outA.put('\n');
  writeByte(outA, "gauss start = ", gaussStartE);
  writeByte(outA, " gauss step = ", gaussStepE);
  outA.put(' ');
  writeWeights(outA, *this);
  writeTail(outA);
}

// Nothing has to be rebuilt after reading, as response() works from the stored fields directly.
void vlf_CompactWaveData::read(esm_InStream& inA) {
  if (!vcf_isAscii(inA)) {
    inA.read(xE);
    inA.read(yE);
    inA.read(wE);
    inA.read(hE);
    inA.read(kxE);
    inA.read(kyE);
    inA.read(gaussStartE);
    inA.read(gaussStepE);
    inA.read(argWeightE);
    inA.read(argOffsetE);
  } else {
    vcf_readField(inA, "x =", xE);
    vcf_readField(inA, "y =", yE);
    vcf_readField(inA, "w =", wE);
    vcf_readField(inA, "h =", hE);
    vcf_readField(inA, "kx =", kxE);
    vcf_readField(inA, "ky =", kyE);
    vcf_readField(inA, "gauss start =", gaussStartE);
    vcf_readField(inA, "gauss step =", gaussStepE);
    vcf_readField(inA, "arg weight =", argWeightE);
    vcf_readField(inA, "arg offset =", argOffsetE);
  }
  readTail(inA);
}

// ---------------------------------------------------------------- shared feature parts

template <class Data>
void vlf_CompactGridFeature<Data>::assignGrid(const vlf_CompactGridFeature& featureA) {
  // Copies what both features have in common; the wave feature adds its column count and
  // acceptance thresholds itself. The atom array is resized before the element-wise copy, so the
  // target has room for it. Callers rule out self-assignment.
  patchWidthE = featureA.patchWidthE;
  patchHeightE = featureA.patchHeightE;
  minVarianceE = featureA.minVarianceE;
  stageSizeArrE = featureA.stageSizeArrE;
  rejThrArrE = featureA.rejThrArrE;
  fprArrE = featureA.fprArrE;
  specsE = featureA.specsE;
  activeStagesE = featureA.activeStagesE;
  dataArrE.size(featureA.dataArrE.size());
  std::copy(featureA.dataArrE.arrPtrE, featureA.dataArrE.arrPtrE + featureA.dataArrE.size(),
            dataArrE.arrPtrE);
}

// assignGrid is defined in this file, so these instantiations provide it to the linker. Another
// atom type would need its own line.
template class vlf_CompactGridFeature<vlf_CompactQuadData>;
template class vlf_CompactGridFeature<vlf_CompactWaveData>;

namespace {

void checkActiveStages(int32 activeA, int32 stagesA, const char* signatureA) {
  if (activeA > stagesA) throw ert_Error("%s:\nactiveStagesE > stageSizeArrE.size()", signatureA);
}

// Runs before any atom is changed, so a refused angle leaves the feature as it was. NaN is refused
// too.
void mirrorCheck(float angleA, const char* signatureA) {
  if (angleA != 0 && angleA != 90) {
    throw ert_Error("%s:\nonly angle values 0, 90 are allowed", signatureA);
  }
}

}  // namespace

// ---------------------------------------------------------------- vlf_CompactQuadFeature

ebs_Object& vlf_CompactQuadFeature::operator=(const ebs_Object& objectA) {
  // The converted object goes to the typed assignment below, so both forms copy the same fields.
  return *this = ebs_convertible<vlf_CompactQuadFeature>(objectA, cid(quadFeatureIndex), true);
}

const ebs_ClassId& vlf_CompactQuadFeature::classId() const { return cid(quadFeatureIndex); }

vlf_CompactQuadFeature& vlf_CompactQuadFeature::operator=(const vlf_CompactQuadFeature& featureA) {
  if (&featureA != this) assignGrid(featureA);
  return *this;
}

void vlf_CompactQuadFeature::checkIntegrity() const {
  for (int32 i = 0; i < dataArrE.size(); ++i) dataArrE[i].checkIntegrity(patchWidthE, patchHeightE);
  checkActiveStages(activeStagesE, stages(), "void vlf_CompactQuadFeature::checkIntegrity() const");
}

// The patch's table pointers already stand at its corner, so the atom's coordinates need no offset
// here.
float vlf_CompactQuadFeature::atomActivity(const vlf_Patch& patchA, int32 indexA) const {
  const vlf_CompactQuadData& data = dataArrE[indexA];
  return data.activation(
      data.response(patchA.sumPtrE, patchA.sqSumPtrE, patchA.intWidthE, minVarianceE));
}

// Adds up the evaluated stages without testing any threshold, so the result can include stages
// that evaluate() would not reach.
float vlf_CompactQuadFeature::activity(const vlf_Patch& patchA) const {
  const int32 n = evaluatedStages();
  float a = 0;
  int32 k = 0;
  for (int32 s = 0; s < n; ++s) {
    // Atoms lie stage after stage in one array and k runs on across stages. Sizes 2 and 3 make
    // atoms 0 and 1 the first stage and 2 to 4 the second.
    for (int32 e = k + stageSizeArrE[s]; k < e; ++k) a += atomActivity(patchA, k);
  }
  return a;
}

// Continues from the activity and confidence already in the opinion, so thresholds apply to the
// total carried over and not to this feature's share alone. After a rejection the later atoms are
// not computed. The result is -1 for rejected or 0 for undecided.
int32 vlf_CompactQuadFeature::evaluate(const vlf_Patch& patchA, vlf_Opinion& opinionA) const {
  const int32 n = evaluatedStages();
  float a = opinionA.activityE;
  float c = opinionA.confidenceE;
  int32 passed = 0;
  int32 k = 0;
  for (int32 s = 0; s < n; ++s) {
    for (int32 e = k + stageSizeArrE[s]; k < e; ++k) a += atomActivity(patchA, k);
    // Equality passes. The margin above the threshold goes into the confidence, so a = 0.5 against
    // 0.2 adds 0.3; a rejecting stage changes the activity but not the confidence.
    if (a < rejThrArrE[s]) break;
    c += a - rejThrArrE[s];
    ++passed;
  }
  opinionA.activityE = a;
  opinionA.confidenceE = c;
  // stagesE grows by all stages on offer, stageE by those passed. Failing the third of three adds
  // 3 and 2.
  opinionA.stagesE += static_cast<uint32>(n);
  opinionA.stageE += static_cast<uint32>(passed);
  opinionA.statusE = passed < n ? -1 : 0;
  return opinionA.statusE;
}

void vlf_CompactQuadFeature::roll(float angleA) {
  vcf_rollQuarters(angleA, "void vlf_CompactQuadFeature::roll( float angleA )",
                   [this](bool rightA) {
                     // Atoms are turned while the patch still has its old size, which their new
                     // positions are computed from. Width and height are swapped afterwards, ready
                     // for a further quarter turn.
                     for (int32 i = 0; i < dataArrE.size(); ++i) {
                       if (rightA) {
                         dataArrE[i].rotateRight(patchHeightE);
                       } else {
                         dataArrE[i].rotateLeft(patchWidthE);
                       }
                     }
                     std::swap(patchWidthE, patchHeightE);
                     specsE.roll(rightA ? 90.0f : -90.0f);
                   });
}

void vlf_CompactQuadFeature::mirror(float angleA) {
  mirrorCheck(angleA, "void vlf_CompactQuadFeature::mirror( float angleA )");
  for (int32 i = 0; i < dataArrE.size(); ++i) {
    // Angle 0 flips left and right, 90 flips top and bottom. The patch keeps its size.
    if (angleA == 0) {
      dataArrE[i].mirrorX(patchWidthE);
    } else {
      dataArrE[i].mirrorY(patchHeightE);
    }
  }
  specsE.mirror(angleA);
}

esm_OutStream& vlf_CompactQuadFeature::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vcf_writeField(outA, "patch width =    ", patchWidthE);
  vcf_writeField(outA, "patch height =   ", patchHeightE);
  vcf_writeField(outA, "min variance =   ", minVarianceE);
  vcf_writeField(outA, "stage size arr = ", stageSizeArrE);
  vcf_writeField(outA, "rej thr arr =    ", rejThrArrE);
  vcf_writeField(outA, "fpr arr =        ", fprArrE);
  vcf_writeField(outA, "specs =          ", specsE);
  vcf_writeField(outA, "active stages = ", activeStagesE);
  // The atoms come last, after the stage sizes from which read() works out how many to expect.
  vcf_writeAtoms(outA, dataArrE);
  return outA;
}

esm_InStream& vlf_CompactQuadFeature::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vlf_CompactQuadFeature>(*this, [&]() -> esm_InStream& {
    static constexpr const char* signature =
        "esm_InStream& vlf_CompactQuadFeature::read( esm_InStream& inA )";
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    vcf_readField(inA, "patch width =", patchWidthE);
    vcf_readField(inA, "patch height =", patchHeightE);
    vcf_readField(inA, "min variance =", minVarianceE);
    // The arrays and specs read their own content, so their labels are consumed here, and in ASCII
    // alone, as binary records have none.
    if (vcf_isAscii(inA)) inA.read("stage size arr =");
    stageSizeArrE.read(inA);
    if (vcf_isAscii(inA)) inA.read("rej thr arr =");
    rejThrArrE.read(inA);
    if (vcf_isAscii(inA)) inA.read("fpr arr =");
    fprArrE.read(inA);
    if (vcf_isAscii(inA)) inA.read("specs =");
    specsE.read(inA);
    // The atom count comes from the stage arrays, so those must be read first, and the atom array
    // must have its size before the loop below fills it.
    dataArrE.size(vlf_stageAtoms(inA, stageSizeArrE, rejThrArrE, quadRecordBytes, signature));
    vcf_readField(inA, "active stages =", activeStagesE);
    for (int32 i = 0; i < dataArrE.size(); ++i) dataArrE[i].read(inA);
    // Checked last because it compares the atoms with the patch size and the active stages with
    // the stage count.
    checkIntegrity();
    return inA;
  });
}

// ---------------------------------------------------------------- vlf_CompactWaveFeature

ebs_Object& vlf_CompactWaveFeature::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vlf_CompactWaveFeature>(objectA, cid(waveFeatureIndex), true);
}

const ebs_ClassId& vlf_CompactWaveFeature::classId() const { return cid(waveFeatureIndex); }

vlf_CompactWaveFeature& vlf_CompactWaveFeature::operator=(const vlf_CompactWaveFeature& featureA) {
  if (&featureA == this) return *this;
  assignGrid(featureA);
  colsE = featureA.colsE;
  accThrArrE = featureA.accThrArrE;
  return *this;
}

void vlf_CompactWaveFeature::checkIntegrity() const {
  static constexpr const char* signature = "void vlf_CompactWaveFeature::checkIntegrity() const";
  // The column count takes part in every bounds and window test, so changing colsE calls for
  // checking all atoms again.
  for (int32 i = 0; i < dataArrE.size(); ++i) {
    dataArrE[i].checkIntegrity(patchWidthE, patchHeightE, colsE);
  }
  checkActiveStages(activeStagesE, stages(), signature);
  // Every evaluated stage is compared with its acceptance threshold.
  if (accThrArrE.size() < stages()) {
    throw ert_Error("%s:\n%i acceptance thresholds for %i stages", signature, accThrArrE.size(),
                    stages());
  }
}

float vlf_CompactWaveFeature::atomActivity(const vlf_Patch& patchA, int32 indexA) const {
  const vlf_CompactWaveData& data = dataArrE[indexA];
  return data.activation(
      data.response(patchA.sumPtrE, patchA.sqSumPtrE, patchA.intWidthE, colsE, minVarianceE));
}

float vlf_CompactWaveFeature::activity(const vlf_Patch& patchA) const {
  const int32 n = evaluatedStages();
  float a = 0;
  int32 k = 0;
  for (int32 s = 0; s < n; ++s) {
    for (int32 e = k + stageSizeArrE[s]; k < e; ++k) a += atomActivity(patchA, k);
  }
  return a;
}

// Works like the quad version but can also accept early, returning 1 once the total exceeds a
// stage's acceptance threshold. Rejection is tested first. An accepting stage still adds its
// margin to the confidence.
int32 vlf_CompactWaveFeature::evaluate(const vlf_Patch& patchA, vlf_Opinion& opinionA) const {
  const int32 n = evaluatedStages();
  opinionA.stagesE += static_cast<uint32>(n);
  float a = opinionA.activityE;
  float c = opinionA.confidenceE;
  int32 status = 0;
  int32 s = 0;
  int32 k = 0;
  for (; s < n; ++s) {
    for (int32 e = k + stageSizeArrE[s]; k < e; ++k) a += atomActivity(patchA, k);
    if (a < rejThrArrE[s]) {
      status = -1;
      break;
    }
    c += a - rejThrArrE[s];
    if (a > accThrArrE[s]) {
      status = 1;
      break;
    }
  }
  // s counts the stages completed before the one that decided.
  opinionA.stageE += static_cast<uint32>(s);
  opinionA.activityE = a;
  opinionA.confidenceE = c;
  opinionA.statusE = status;
  return status;
}

void vlf_CompactWaveFeature::roll(float angleA) {
  vcf_rollQuarters(angleA, "void vlf_CompactWaveFeature::roll( float angleA )",
                   [this](bool rightA) {
                     // As in the quad feature, the atoms need the patch size from before the swap;
                     // the square column count is unaffected by a turn.
                     for (int32 i = 0; i < dataArrE.size(); ++i) {
                       if (rightA) {
                         dataArrE[i].rotateRight(patchHeightE, colsE);
                       } else {
                         dataArrE[i].rotateLeft(patchWidthE, colsE);
                       }
                     }
                     std::swap(patchWidthE, patchHeightE);
                     specsE.roll(rightA ? 90.0f : -90.0f);
                   });
}

void vlf_CompactWaveFeature::mirror(float angleA) {
  mirrorCheck(angleA, "void vlf_CompactWaveFeature::mirror( float angleA )");
  for (int32 i = 0; i < dataArrE.size(); ++i) {
    if (angleA == 0) {
      dataArrE[i].mirrorX(patchWidthE, colsE);
    } else {
      dataArrE[i].mirrorY(patchHeightE, colsE);
    }
  }
  specsE.mirror(angleA);
}

esm_OutStream& vlf_CompactWaveFeature::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vcf_writeField(outA, "patch width =    ", patchWidthE);
  vcf_writeField(outA, "patch height =   ", patchHeightE);
  vcf_writeField(outA, "min variance =   ", minVarianceE);
  // The column count and the acceptance thresholds are the fields this record has beyond the quad
  // one. read() expects them in these same places.
  vcf_writeField(outA, "cols =           ", colsE);
  vcf_writeField(outA, "stage size arr = ", stageSizeArrE);
  vcf_writeField(outA, "acc thr arr =    ", accThrArrE);
  vcf_writeField(outA, "rej thr arr =    ", rejThrArrE);
  vcf_writeField(outA, "fpr arr = ", fprArrE);
  vcf_writeField(outA, "specs =   ", specsE);
  vcf_writeField(outA, "active stages = ", activeStagesE);
  vcf_writeAtoms(outA, dataArrE);
  return outA;
}

esm_InStream& vlf_CompactWaveFeature::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vlf_CompactWaveFeature>(*this, [&]() -> esm_InStream& {
    static constexpr const char* signature =
        "esm_InStream& vlf_CompactWaveFeature::read( esm_InStream& inA )";
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    vcf_readField(inA, "patch width =", patchWidthE);
    vcf_readField(inA, "patch height =", patchHeightE);
    vcf_readField(inA, "min variance =", minVarianceE);
    vcf_readField(inA, "cols =", colsE);
    if (vcf_isAscii(inA)) inA.read("stage size arr =");
    stageSizeArrE.read(inA);
    if (vcf_isAscii(inA)) inA.read("acc thr arr =");
    accThrArrE.read(inA);
    if (vcf_isAscii(inA)) inA.read("rej thr arr =");
    rejThrArrE.read(inA);
    if (vcf_isAscii(inA)) inA.read("fpr arr =");
    fprArrE.read(inA);
    if (vcf_isAscii(inA)) inA.read("specs =");
    specsE.read(inA);
    // A record without acceptance thresholds gets FLT_MAX for each stage, which no finite activity
    // exceeds, so the feature can reject but not accept early. This must come before
    // checkIntegrity, which refuses a list shorter than the stage count.
    if (accThrArrE.size() == 0) {
      accThrArrE.size(rejThrArrE.size());
      for (int32 i = 0; i < accThrArrE.size(); ++i) accThrArrE[i] = FLT_MAX;
    }
    dataArrE.size(vlf_stageAtoms(inA, stageSizeArrE, rejThrArrE, waveRecordBytes, signature));
    vcf_readField(inA, "active stages =", activeStagesE);
    for (int32 i = 0; i < dataArrE.size(); ++i) dataArrE[i].read(inA);
    checkIntegrity();
    return inA;
  });
}
