/*
 * Evaluates, turns and stores signed 4 x 4 cell grids over integral images and runs them as a
 * staged cascade. An atom computes from cornerWeights, which are derived from sig, so a change of
 * sig has to be followed by computeCornerWeights; moveCells and the atom's read do this
 * themselves. For a patch, the feature passes the stage helpers a callback that leads from cell
 * sum to normalised argument to table activity. Reading checks the stage arrays before it sizes
 * the atom array, and the atom positions last, once the patch size and all atoms are known.
 */
#include "vision/vcf/vcf_quad_feature.h"

#include <algorithm>
#include <cmath>

#include "vision/ert/ert_error.h"
#include "vision/ert/ert_numerics.h"
#include "vision/vcf/vcf_atom_ops.h"
#include "vision/vcf/vcf_library.h"
#include "vision/vcf/vcf_table_atom.h"

namespace {

// The slot of this class in vcf_classIdArr. Conversion, classId and both record directions go
// through it, so it has to stay in step with that table.
constexpr int32 quadFeatureIndex = 10;
// Text records show this value as 1.00.
constexpr int32 recordVersion = 100;
// A binary atom record: four positions, the signature, the channel, the two
// argument floats, the tables and the shift.
constexpr int64 atomRecordBytes = 4 + 2 + 1 + 8 + 15 + 16 + 1;

const ebs_ClassId& cid() { return vcf_classIdArr[quadFeatureIndex]; }

}  // namespace

// ---------------------------------------------------------------- vcf_QuadData

bool vcf_QuadData::getSig(uint16* sigPtrA, int32 rowA, int32 colA) const {
  // Without the check a column of 4 would silently reach into the next row: row 0, column 4 and
  // row 1, column 0 both give bit 4.
  if (rowA < 0 || rowA > 3 || colA < 0 || colA > 3) {
    throw ert_Error("%s:\nrow or column out of range",
                    "bool vcf_QuadData::getSig( uint16* sigPtrA, int32 rowA, int32 colA ) const");
  }
  return (*sigPtrA >> (colA + 4 * rowA) & 1) != 0;
}

void vcf_QuadData::setSig(uint16* sigPtrA, int32 rowA, int32 colA, bool valA) const {
  if (rowA < 0 || rowA > 3 || colA < 0 || colA > 3) {
    throw ert_Error("%s:\nrow or column out of range",
                    "void vcf_QuadData::setSig( uint16* sigPtrA, int32 rowA, int32 colA, bool "
                    "valA ) const");
  }
  // Row 3, column 2 gives bit 2 + 4 x 3 = 14.
  const auto bit = static_cast<uint16>(1u << (colA + 4 * rowA));
  *sigPtrA = static_cast<uint16>(valA ? *sigPtrA | bit : *sigPtrA & ~bit);
}

// Corner (r, c) touches up to four cells. It is the top left of cell (r, c), the top right of (r,
// c - 1), the bottom left of (r - 1, c) and the bottom right of (r - 1, c - 1), which enter a
// block sum with +, -, - and +. Equal neighbours cancel, so an all +1 signature leaves only the
// four outer corners. Weights stay within -4 .. 4 and fit int8.
void vcf_QuadData::computeCornerWeights() {
  // The cell sign, 0 outside the grid.
  auto s = [this](int32 rA, int32 cA) {
    if (rA < 0 || rA > 3 || cA < 0 || cA > 3) return 0;
    return (sig >> (cA + 4 * rA) & 1) != 0 ? 1 : -1;
  };
  for (int32 r = 0; r <= 4; ++r) {
    for (int32 c = 0; c <= 4; ++c) {
      cornerWeights[5 * r + c] =
          static_cast<int8>(s(r, c) - s(r, c - 1) - s(r - 1, c) + s(r - 1, c - 1));
    }
  }
}

void vcf_QuadData::checkIntegrity(int32 patchWidthA, int32 patchHeightA) const {
  // The sums are formed in int, so the 8-bit fields cannot wrap, and being unsigned they need no
  // test against the left and top edges. A grid may end exactly on the border: x = 4 with w = 5
  // fits a width of 24.
  if (x + 4 * w > patchWidthA || y + 4 * h > patchHeightA) {
    throw ert_Error("%s:\nIntegrity test failed",
                    "void vcf_QuadData::checkIntegrity( int32 patchWidthA, int32 patchHeightA ) "
                    "const");
  }
}

template <class Move>
void vcf_QuadData::moveCells(Move cellA) {
  // The new signature is built in its own word, because writing into sig would overwrite bits that
  // later cells still have to be read from.
  uint16 moved = 0;
  for (int32 r = 0; r < 4; ++r) {
    for (int32 c = 0; c < 4; ++c) {
      int32 row = 0, col = 0;
      cellA(r, c, row, col);
      setSig(&moved, row, col, getSig(&sig, r, c));
    }
  }
  sig = moved;
  // cellSum reads only the corner weights, so leaving them stale would evaluate the old signature
  // at the new position.
  computeCornerWeights();
}

void vcf_QuadData::rotateRight(int32 patchHeightA) {
  // The position has to move before the swap, since it needs the height the grid had before the
  // turn. With y = 4, h = 2 and a patch height of 24, the new x is 24 - 4 - 8 = 12.
  vcf_rotatePosRight(x, y, static_cast<uint8>(4 * h), patchHeightA);
  std::swap(w, h);
  // The top row becomes the right column: cell (0, 0) goes to (0, 3).
  moveCells([](int32 r, int32 c, int32& row, int32& col) {
    row = c;
    col = 3 - r;
  });
}

void vcf_QuadData::rotateLeft(int32 patchWidthA) {
  // As in rotateRight, the old width is needed here, so the swap comes second.
  vcf_rotatePosLeft(x, y, static_cast<uint8>(4 * w), patchWidthA);
  std::swap(w, h);
  // The inverse of the cell map in rotateRight: (0, 3) goes back to (0, 0).
  moveCells([](int32 r, int32 c, int32& row, int32& col) {
    row = 3 - c;
    col = r;
  });
}

void vcf_QuadData::mirrorX(int32 patchWidthA) {
  // A mirror keeps the cell size, so only the x position and the column order change.
  vcf_mirrorPos(x, static_cast<uint8>(4 * w), patchWidthA);
  moveCells([](int32 r, int32 c, int32& row, int32& col) {
    row = r;
    col = 3 - c;
  });
}

void vcf_QuadData::mirrorY(int32 patchHeightA) {
  vcf_mirrorPos(y, static_cast<uint8>(4 * h), patchHeightA);
  moveCells([](int32 r, int32 c, int32& row, int32& col) {
    row = 3 - r;
    col = c;
  });
}

int32 vcf_QuadData::cellSum(const uint32* linOriginA, int32 intWidthA) const {
  uint32 sum = 0;
  for (int32 r = 0; r <= 4; ++r) {
    for (int32 c = 0; c <= 4; ++c) {
      // A negative weight becomes its value modulo 2^32, so products and sum wrap consistently.
      // Integral images that have themselves wrapped still give the right result, as long as the
      // true signed sum fits in 32 bits.
      sum += static_cast<uint32>(static_cast<int32>(cornerWeights[5 * r + c])) *
             vcf_corner(linOriginA, intWidthA, x + c * w, y + r * h, color);
    }
  }
  return static_cast<int32>(sum);
}

// Works with v = Q a - S^2, which is the variance times a^2, so no division is needed before the
// threshold test. Example: 1 x 1 cells, the left half 10, the right half 20, sig 0xCCCC. Then S =
// 240, Q = 4000, a = 16, v = 64000 - 57600 = 6400, the cell sum is 80 and the result is 80 / 80 =
// 1.
float vcf_QuadData::argument(const uint32* linOriginA, const uint32* sqrOriginA, int32 intWidthA,
                             float minVarianceA) const {
  const auto s = static_cast<float>(vcf_blockSum(linOriginA, intWidthA, x, y, 4 * w, 4 * h, color));
  const auto q = static_cast<float>(vcf_blockSum(sqrOriginA, intWidthA, x, y, 4 * w, 4 * h, color));
  const auto a = static_cast<float>(16 * w * h);
  // S^2 is the fused product: Q a rounds on its own, so a flat area, where
  // both equal a^2 p^2, comes out at 0 or just below, never above.
  const float v = ert_fma(-s, s, q * a);
  // With a min variance of 0 or more this also keeps zero and negative values of v away from the
  // square root and the division below.
  if (v <= a * a * minVarianceA) return 0;
  const auto sum = static_cast<float>(cellSum(linOriginA, intWidthA));
  return static_cast<float>(static_cast<double>(sum) / std::sqrt(static_cast<double>(v)));
}

float vcf_QuadData::activity(const uint32* linOriginA, const uint32* sqrOriginA, int32 intWidthA,
                             float minVarianceA) const {
  // An argument of 0 still goes through the table, so a flat area yields the entry chosen by the
  // offset and weight, not necessarily an activity of 0.
  return vcf_tableActivity(argument(linOriginA, sqrOriginA, intWidthA, minVarianceA), argWeight,
                           argOffset, thrArr, actArr, actShift);
}

// The corner weights are not part of the record, since read derives them again from sig. The field
// order here has to match read in both formats.
void vcf_QuadData::write(esm_OutStream& outA) const {
  if (!vcf_isAscii(outA)) {
    outA.write(x);
    outA.write(y);
    outA.write(w);
    outA.write(h);
    outA.write(sig);
    outA.write(color);
    outA.write(argWeight);
    outA.write(argOffset);
    vcf_writeAtomTables(outA, thrArr, actArr, actShift);
    return;
  }
  outA.write("x = ");
  // The 8-bit and 16-bit fields are widened so that text shows them as decimal numbers, for
  // example sig 0xBEEF as 48879.
  outA.write(static_cast<uint32>(x));
  outA.write(" y = ");
  outA.write(static_cast<uint32>(y));
  outA.write(" w = ");
  outA.write(static_cast<uint32>(w));
  outA.write(" h = ");
  outA.write(static_cast<uint32>(h));
  outA.write(" sig = ");
  outA.write(static_cast<uint32>(sig));
  outA.write("\ncolor = ");
  outA.write(static_cast<uint32>(color));
  outA.write("\narg weight = ");
  outA.write(argWeight);
  outA.write(" arg offset = ");
  outA.write(argOffset);
  outA.put('\n');
  vcf_writeAtomTables(outA, thrArr, actArr, actShift);
}

void vcf_QuadData::read(esm_InStream& inA) {
  if (!vcf_isAscii(inA)) {
    inA.read(x);
    inA.read(y);
    inA.read(w);
    inA.read(h);
    inA.read(sig);
    inA.read(color);
    inA.read(argWeight);
    inA.read(argOffset);
  } else {
    vcf_readField(inA, "x =", x);
    vcf_readField(inA, "y =", y);
    vcf_readField(inA, "w =", w);
    vcf_readField(inA, "h =", h);
    vcf_readField(inA, "sig =", sig);
    vcf_readField(inA, "color =", color);
    vcf_readField(inA, "arg weight =", argWeight);
    vcf_readField(inA, "arg offset =", argOffset);
  }
  vcf_readAtomTables(inA, thrArr, actArr, actShift);
  // Needed for both formats, as the record carries only sig.
  computeCornerWeights();
}

// ---------------------------------------------------------------- vcf_QuadFeature

ebs_Object& vcf_QuadFeature::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vcf_QuadFeature>(objectA, cid(), true);
}

const ebs_ClassId& vcf_QuadFeature::classId() const { return cid(); }

vcf_QuadFeature& vcf_QuadFeature::operator=(const vcf_QuadFeature& featureA) {
  if (&featureA == this) return *this;
  assignAtomFields(featureA);
  return *this;
}

void vcf_QuadFeature::checkIntegrity() const {
  // Throws at the first atom that reaches beyond the patch; a feature without atoms passes.
  for (int32 i = 0; i < atomArrE.size(); ++i) atomArrE[i].checkIntegrity(patchWidthE, patchHeightE);
}

float vcf_QuadFeature::activity(const vcf_Patch& patchA) const {
  // The callback receives an index into the whole atom array, not one relative to its stage.
  return vcf_stageActivity({stageSizeArrE, rejThrArrE, nullptr, activeStagesE}, [&](int32 kA) {
    return atomArrE[kA].activity(patchA.linOriginE, patchA.sqrOriginE, patchA.intWidthE,
                                 minVarianceE);
  });
}

int32 vcf_QuadFeature::evaluate(const vcf_Patch& patchA, vcf_Opinion& opinionA) const {
  // The running activity continues from the value already in opinionA, so the outcome depends on
  // what the caller puts there.
  return vcf_stageCascade({stageSizeArrE, rejThrArrE, nullptr, activeStagesE}, opinionA,
                          [&](int32 kA) {
                            return atomArrE[kA].activity(patchA.linOriginE, patchA.sqrOriginE,
                                                         patchA.intWidthE, minVarianceE);
                          });
}

void vcf_QuadFeature::turn(bool rightA) {
  vcf_turnAtoms(atomArrE, patchWidthE, patchHeightE, specsE, rightA);
}

void vcf_QuadFeature::roll(float angleA) {
  // The angle has to be a multiple of 90 within -270 .. 270. Each quarter turn goes through turn,
  // which handles the atoms, patch size and specs together.
  vcf_rollQuarters(angleA, "void vcf_QuadFeature::roll( float angleA )",
                   [this](bool rightA) { turn(rightA); });
}

void vcf_QuadFeature::mirror(float angleA) {
  // Accepts 0 for a left-right mirror and 90 for a top-bottom one.
  vcf_mirrorAtoms(atomArrE, patchWidthE, patchHeightE, specsE, angleA,
                  "void vcf_QuadFeature::mirror( float angleA )");
}

esm_OutStream& vcf_QuadFeature::write(esm_OutStream& outA) const {
  // The order of the fields below is the record format and has to match readFields.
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
  vcf_writeAtoms(outA, atomArrE);
  return outA;
}

esm_InStream& vcf_QuadFeature::read(esm_InStream& inA) {
  // A refused record leaves the feature as it was.
  ebs_readKeepingOnFailure<vcf_QuadFeature>(*this, [&] { readFields(inA); });
  return inA;
}

void vcf_QuadFeature::readFields(esm_InStream& inA) {
  static constexpr const char* signature =
      "esm_InStream& vcf_QuadFeature::read( esm_InStream& inA )";
  ebs_Object::read(inA);
  ebs_version(inA, classId(), recordVersion, true);
  vcf_readField(inA, "patch width =", patchWidthE);
  vcf_readField(inA, "patch height =", patchHeightE);
  vcf_readField(inA, "min variance =", minVarianceE);
  vcf_readObjectField(inA, "stage size arr =", stageSizeArrE);
  vcf_readObjectField(inA, "rej thr arr =", rejThrArrE);
  vcf_readObjectField(inA, "fpr arr =", fprArrE);
  vcf_readObjectField(inA, "specs =", specsE);
  // The evaluation indexes the thresholds and the atoms by the stage sizes.
  atomArrE.size(
      vcf_checkStages(inA, stageSizeArrE, rejThrArrE, "rej thr arr", atomRecordBytes, signature));
  vcf_readField(inA, "active stages =", activeStagesE);
  for (int32 i = 0; i < atomArrE.size(); ++i) {
    // The atom rebuilds its corner weights here, so no later pass over the array is needed.
    atomArrE[i].read(inA);
    // The channel selects an entry of the pixel's four.
    if (atomArrE[i].color > 3) {
      throw ert_Error("%s:\natom %i reads channel %i", signature, i, atomArrE[i].color);
    }
  }
  // Last, because it needs both the patch size and every atom's position and cell size.
  checkIntegrity();
}
