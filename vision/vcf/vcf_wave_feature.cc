/*
 * Evaluates, transforms and stores a cascade of atoms that each measure one plane wave on a grid
 * of cells. Each atom takes its sums from the patch's linear and squared integral images,
 * normalizes the wave energy by the variance and maps it through its tables, and the stage cascade
 * adds up the results. The grid size belongs to the feature, not to the atom, so it is passed into
 * every atom call that needs the grid's extent. Reading validates the stage sizes, grid size,
 * channels and window indices, because the evaluation uses them as indices without further tests.
 */
#include "vision/vcf/vcf_wave_feature.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

#include "vision/ert/ert_error.h"
#include "vision/ert/ert_numerics.h"
#include "vision/vcf/vcf_atom_ops.h"
#include "vision/vcf/vcf_library.h"
#include "vision/vcf/vcf_table_atom.h"

namespace {

constexpr int32 waveFeatureIndex = 11;
// Passed to ebs_version by both write and readFields, so the two sides have to agree on it.
constexpr int32 recordVersion = 100;
// A binary atom record: four positions, the wave numbers, the window, the
// two argument floats, the tables, the shift and the channel.
constexpr int64 atomRecordBytes = 4 + 2 + 2 + 8 + 15 + 16 + 1 + 4;
// Grids beyond this many cells per side cannot fit any patch a scan uses.
constexpr int32 maxCols = 256;

constexpr double pi = 3.14159265358979323846;

const ebs_ClassId& cid() { return vcf_classIdArr[waveFeatureIndex]; }

// The negated wave number as an 8-bit value (-128 stays -128).
int8 negated(int8 kA) { return static_cast<int8>(static_cast<uint8>(0u - static_cast<uint8>(kA))); }

}  // namespace

// Built on the first call and shared afterwards; the initialization of a local static is
// thread-safe. Cosines come from the same table, read 64 entries (a quarter turn) further on.
const float* vcf_sineTable() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int32 i = 0; i < 256; ++i) t[i] = static_cast<float>(std::sin(2 * pi * i / 256));
    return t;
  }();
  return table.data();
}

const float* vcf_gaussTable() {
  static const std::array<float, vcf_gaussTableSize> table = [] {
    std::array<float, vcf_gaussTableSize> t{};
    for (int32 i = 0; i <= 256; ++i) {
      // u runs from -1 to 1, so the window peaks at 1 for i = 128 and falls to exp(-9), about
      // 0.0001, at both ends. The entries past 256 keep the zeros of the initializer.
      const double u = (i - 128) / 128.0;
      t[i] = static_cast<float>(std::exp(-9 * u * u));
    }
    return t;
  }();
  return table.data();
}

// ---------------------------------------------------------------- vcf_WaveData

void vcf_WaveData::checkIntegrity(int32 patchWidthA, int32 patchHeightA, int32 colsA) const {
  // Positions are unsigned, so only the far edges need a test. With 4 columns of width 5 in a
  // patch 24 wide, x = 4 ends exactly at 24 and passes, while x = 5 throws.
  if (x + colsA * w > patchWidthA || y + colsA * h > patchHeightA) {
    throw ert_Error("%s:\nIntegrity test failed",
                    "void vcf_WaveData::checkIntegrity( int32 patchWidthA, int32 patchHeightA ) "
                    "const");
  }
}

// A right turn makes old rows run backwards along the new columns, and old columns become the new
// rows. The phase c kx + r ky therefore keeps its form, up to a constant, with the pair (-ky, kx):
// (3, 5) becomes (-5, 3). A wave number of -128 may stay as it is when negated, because phases
// count modulo 256.
void vcf_WaveData::rotateRight(int32 patchHeightA, int32 colsA) {
  // The position must move before the swap, since it needs the grid height from before the turn.
  vcf_rotatePosRight(x, y, static_cast<uint8>(colsA * h), patchHeightA);
  std::swap(w, h);
  const int8 oldKx = kx;
  kx = negated(ky);
  ky = oldKx;
}

// The inverse of rotateRight: (-5, 3) goes back to (3, 5). Here the old grid width is needed, so
// the position again moves before the swap.
void vcf_WaveData::rotateLeft(int32 patchWidthA, int32 colsA) {
  vcf_rotatePosLeft(x, y, static_cast<uint8>(colsA * w), patchWidthA);
  std::swap(w, h);
  const int8 oldKx = kx;
  kx = ky;
  ky = negated(oldKx);
}

// Reversing the column order reverses the phase advance along x only; the cell size and ky stay.
void vcf_WaveData::mirrorX(int32 patchWidthA, int32 colsA) {
  vcf_mirrorPos(x, static_cast<uint8>(colsA * w), patchWidthA);
  kx = negated(kx);
}

void vcf_WaveData::mirrorY(int32 patchHeightA, int32 colsA) {
  vcf_mirrorPos(y, static_cast<uint8>(colsA * h), patchHeightA);
  ky = negated(ky);
}

float vcf_WaveData::argument(const uint32* linOriginA, const uint32* sqrOriginA, int32 intWidthA,
                             int32 colsA, float minVarianceA) const {
  const int32 n = colsA;
  // One over the number of cells, which turns the grid sum s into the mean cell sum. For n = 0
  // this is infinite, but s, a and v are then 0 and the variance test returns before the two are
  // multiplied.
  const auto m = static_cast<float>(1.0 / (static_cast<double>(n) * n));
  const auto s = static_cast<float>(vcf_blockSum(linOriginA, intWidthA, x, y, n * w, n * h, color));
  const auto q = static_cast<float>(vcf_blockSum(sqrOriginA, intWidthA, x, y, n * w, n * h, color));
  const float a = static_cast<float>(w * h) * static_cast<float>(n * n);
  // This is the variance times a * a, which saves a division: four pixels 1, 3, 1, 3 give s = 8, q
  // = 20, a = 4 and v = 80 - 64 = 16, a variance of 1. The threshold below is scaled by a * a to
  // match.
  const float v = ert_fma(q, a, -(s * s));
  // Flat areas leave here, which for a minVarianceA of 0 or more also keeps the final division
  // away from v = 0.
  if (v <= a * a * minVarianceA) return 0;
  const float mean = s * m;
  // The phase of cell (c, r) is c kx + r ky + base, centred on the grid.
  const int32 e = n % 2 == 0 ? 1 : 0;
  // An odd grid has a centre cell that gets phase 0. An even grid has its centre between cells, so
  // half an advance is added: n = 4, kx = 10, ky = 0 gives base = 5 - 20 = -15 and column phases
  // -15, -5, 5, 15.
  const int32 base = e * ((kx >> 1) + (ky >> 1)) - (n >> 1) * (kx + ky);
  const float* sine = vcf_sineTable();
  const float* gauss = vcf_gaussTable();
  float sumA = 0, sumB = 0;
  for (int32 r = 0; r < n; ++r) {
    float rowA = 0, rowB = 0;
    for (int32 c = 0; c < n; ++c) {
      // Masking the unsigned value wraps negative phases into the table: -15 becomes 241.
      const uint32 phase = static_cast<uint32>(c * kx + r * ky + base) & 255;
      float d = static_cast<float>(vcf_blockSum(linOriginA, intWidthA, x + c * w, y + r * h, w, h,
                                                static_cast<int32>(color))) -
                mean;
      // The window is a product of a column and a row factor. The column factor is applied per
      // cell, after the mean is removed, and the row factor once per finished row.
      if (gaussStep != 0) d *= gauss[gaussStart + c * gaussStep];
      rowA += d * sine[phase];
      rowB += d * sine[(phase + 64) & 255];
    }
    if (gaussStep != 0) {
      const float g = gauss[gaussStart + r * gaussStep];
      sumA += rowA * g;
      sumB += rowB * g;
    } else {
      sumA += rowA;
      sumB += rowB;
    }
  }
  // Squaring both the sine and the cosine sum makes the energy independent of the wave's overall
  // phase. Doubling the contrast multiplies numerator and v by four, so the ratio stays.
  return (sumA * sumA + sumB * sumB) / v;
}

float vcf_WaveData::activity(const uint32* linOriginA, const uint32* sqrOriginA, int32 intWidthA,
                             int32 colsA, float minVarianceA) const {
  // An argument of 0 from a flat area still passes through offset, weight and table, so its
  // activity need not be 0.
  return vcf_tableActivity(argument(linOriginA, sqrOriginA, intWidthA, colsA, minVarianceA),
                           argWeight, argOffset, thrArr, actArr, actShift);
}

// The binary fields add up to the 52 bytes of atomRecordBytes, which the stage check uses to bound
// the atom count. A new field has to be added there, in both branches here and in read.
void vcf_WaveData::write(esm_OutStream& outA) const {
  if (!vcf_isAscii(outA)) {
    outA.write(x);
    outA.write(y);
    outA.write(w);
    outA.write(h);
    outA.write(kx);
    outA.write(ky);
    outA.write(gaussStart);
    outA.write(gaussStep);
    outA.write(argWeight);
    outA.write(argOffset);
    vcf_writeAtomTables(outA, thrArr, actArr, actShift);
    outA.write(color);
    return;
  }
  outA.write("x = ");
  outA.write(static_cast<uint32>(x));
  outA.write(" y = ");
  outA.write(static_cast<uint32>(y));
  outA.write(" w = ");
  outA.write(static_cast<uint32>(w));
  outA.write(" h = ");
  outA.write(static_cast<uint32>(h));
  outA.write(" kx = ");
  outA.write(static_cast<int32>(kx));
  outA.write(" ky = ");
  outA.write(static_cast<int32>(ky));
  outA.write("\ngauss start = ");
  outA.write(static_cast<uint32>(gaussStart));
  outA.write(" gauss step = ");
  outA.write(static_cast<uint32>(gaussStep));
  outA.write(" arg weight = ");
  outA.write(argWeight);
  outA.write(" arg offset = ");
  outA.write(argOffset);
  outA.put('\n');
  vcf_writeAtomTables(outA, thrArr, actArr, actShift);
  outA.write("color = ");
  outA.write(color);
  outA.put('\n');
}

void vcf_WaveData::read(esm_InStream& inA) {
  if (!vcf_isAscii(inA)) {
    inA.read(x);
    inA.read(y);
    inA.read(w);
    inA.read(h);
    inA.read(kx);
    inA.read(ky);
    inA.read(gaussStart);
    inA.read(gaussStep);
    inA.read(argWeight);
    inA.read(argOffset);
    vcf_readAtomTables(inA, thrArr, actArr, actShift);
    inA.read(color);
    return;
  }
  vcf_readField(inA, "x =", x);
  vcf_readField(inA, "y =", y);
  vcf_readField(inA, "w =", w);
  vcf_readField(inA, "h =", h);
  vcf_readField(inA, "kx =", kx);
  vcf_readField(inA, "ky =", ky);
  vcf_readField(inA, "gauss start =", gaussStart);
  vcf_readField(inA, "gauss step =", gaussStep);
  vcf_readField(inA, "arg weight =", argWeight);
  vcf_readField(inA, "arg offset =", argOffset);
  vcf_readAtomTables(inA, thrArr, actArr, actShift);
  vcf_readField(inA, "color =", color);
}

// ---------------------------------------------------------------- vcf_WaveFeature

ebs_Object& vcf_WaveFeature::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vcf_WaveFeature>(objectA, cid(), true);
}

const ebs_ClassId& vcf_WaveFeature::classId() const { return cid(); }

vcf_WaveFeature& vcf_WaveFeature::operator=(const vcf_WaveFeature& featureA) {
  // Self-assignment returns early, before any member is touched.
  if (&featureA == this) return *this;
  assignAtomFields(featureA);
  // These two are the members this class adds to its base. The copy constructor also ends in this
  // operator, so a further member must be copied here as well.
  colsE = featureA.colsE;
  accThrArrE = featureA.accThrArrE;
  return *this;
}

void vcf_WaveFeature::checkIntegrity() const {
  for (int32 i = 0; i < atomArrE.size(); ++i) {
    atomArrE[i].checkIntegrity(patchWidthE, patchHeightE, colsE);
  }
}

float vcf_WaveFeature::activity(const vcf_Patch& patchA) const {
  // Passes no acceptance thresholds, and the plain sum never tests the rejection ones: every atom
  // of the active stages counts, even for a patch that evaluate would reject early.
  return vcf_stageActivity({stageSizeArrE, rejThrArrE, nullptr, activeStagesE}, [&](int32 kA) {
    return atomArrE[kA].activity(patchA.linOriginE, patchA.sqrOriginE, patchA.intWidthE, colsE,
                                 minVarianceE);
  });
}

int32 vcf_WaveFeature::evaluate(const vcf_Patch& patchA, vcf_Opinion& opinionA) const {
  // The atoms are computed on demand, so those of stages after a rejection or an early acceptance
  // cost nothing.
  return vcf_stageCascade({stageSizeArrE, rejThrArrE, &accThrArrE, activeStagesE}, opinionA,
                          [&](int32 kA) {
                            return atomArrE[kA].activity(patchA.linOriginE, patchA.sqrOriginE,
                                                         patchA.intWidthE, colsE, minVarianceE);
                          });
}

void vcf_WaveFeature::turn(bool rightA) {
  vcf_turnAtoms(atomArrE, patchWidthE, patchHeightE, specsE, rightA, colsE);
}

void vcf_WaveFeature::roll(float angleA) {
  vcf_rollQuarters(angleA, "void vcf_WaveFeature::roll( float angleA )",
                   [this](bool rightA) { turn(rightA); });
}

void vcf_WaveFeature::mirror(float angleA) {
  vcf_mirrorAtoms(atomArrE, patchWidthE, patchHeightE, specsE, angleA,
                  "void vcf_WaveFeature::mirror( float angleA )", colsE);
}

esm_OutStream& vcf_WaveFeature::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vcf_writeField(outA, "patch width =    ", patchWidthE);
  vcf_writeField(outA, "patch height =   ", patchHeightE);
  vcf_writeField(outA, "min variance =   ", minVarianceE);
  vcf_writeField(outA, "cols =           ", colsE);
  // The stage sizes go out ahead of the atoms because the reader derives the number of atoms from
  // them.
  vcf_writeField(outA, "stage size arr = ", stageSizeArrE);
  vcf_writeField(outA, "acc thr arr =    ", accThrArrE);
  vcf_writeField(outA, "rej thr arr =    ", rejThrArrE);
  vcf_writeField(outA, "fpr arr =        ", fprArrE);
  vcf_writeField(outA, "specs =          ", specsE);
  vcf_writeField(outA, "active stages =  ", activeStagesE);
  vcf_writeAtoms(outA, atomArrE);
  return outA;
}

esm_InStream& vcf_WaveFeature::read(esm_InStream& inA) {
  // A refused record leaves the feature as it was.
  ebs_readKeepingOnFailure<vcf_WaveFeature>(*this, [&] { readFields(inA); });
  return inA;
}

// Overwrites members as it goes and may throw halfway, so it is called through read, which keeps
// the old state on failure.
void vcf_WaveFeature::readFields(esm_InStream& inA) {
  static constexpr const char* signature =
      "esm_InStream& vcf_WaveFeature::read( esm_InStream& inA )";
  ebs_Object::read(inA);
  ebs_version(inA, classId(), recordVersion, true);
  vcf_readField(inA, "patch width =", patchWidthE);
  vcf_readField(inA, "patch height =", patchHeightE);
  vcf_readField(inA, "min variance =", minVarianceE);
  vcf_readField(inA, "cols =", colsE);
  vcf_readObjectField(inA, "stage size arr =", stageSizeArrE);
  vcf_readObjectField(inA, "acc thr arr =", accThrArrE);
  vcf_readObjectField(inA, "rej thr arr =", rejThrArrE);
  vcf_readObjectField(inA, "fpr arr =", fprArrE);
  vcf_readObjectField(inA, "specs =", specsE);
  // The evaluation indexes the thresholds and the atoms by the stage sizes.
  const int32 atomCount =
      vcf_checkStages(inA, stageSizeArrE, rejThrArrE, "rej thr arr", atomRecordBytes, signature);
  // No finite total exceeds FLT_MAX, so the filled-in thresholds never accept early. They take
  // their count from rejThrArrE, which has already been matched to the stages.
  if (accThrArrE.size() == 0) {
    accThrArrE.size(rejThrArrE.size());
    for (int32 i = 0; i < accThrArrE.size(); ++i) accThrArrE[i] = FLT_MAX;
  }
  if (accThrArrE.size() != stageSizeArrE.size()) {
    throw ert_Error("%s:\nacc thr arr size %i does not match %i stages", signature,
                    accThrArrE.size(), stageSizeArrE.size());
  }
  // A negative grid would read corners before the atom; a grid of no cells
  // covers no pixel and gives argument 0.
  if (atomCount > 0 && (colsE < 0 || colsE > maxCols)) {
    // Without atoms the grid size is never used, so any value is let through then.
    throw ert_Error("%s:\ncols %i outside 0 .. %i", signature, colsE, maxCols);
  }
  // Sized only after the count and the grid have been accepted.
  atomArrE.size(atomCount);
  // Needs no range check: the cascade rejects on a negative count, the plain sum clamps it to 0,
  // and both limit a larger one to the stored stages.
  vcf_readField(inA, "active stages =", activeStagesE);
  for (int32 i = 0; i < atomArrE.size(); ++i) {
    atomArrE[i].read(inA);
    const vcf_WaveData& atom = atomArrE[i];
    // The channel selects an entry of the pixel's four; the window's last
    // index must stay inside the Gaussian table.
    if (atom.color > 3) {
      throw ert_Error("%s:\natom %i reads channel %u", signature, i, atom.color);
    }
    // With 8 columns and step 37, start 0 reaches index 259 and passes, while start 1 reaches 260
    // and is refused. Rows use the same start and step, so one test covers both directions.
    if (atom.gaussStep != 0 &&
        atom.gaussStart + (colsE - 1) * atom.gaussStep >= vcf_gaussTableSize) {
      throw ert_Error("%s:\natom %i reads Gaussian index %i beyond %i", signature, i,
                      atom.gaussStart + (colsE - 1) * atom.gaussStep, vcf_gaussTableSize - 1);
    }
  }
  // Comes last because it needs the patch size, the grid size and all atoms in place.
  checkIntegrity();
}
