/*
 * Evaluates a staged cascade of rectangle atoms in wrapping 32-bit integer arithmetic. An atom's
 * weighted cell sum, taken from a summed-area table, is multiplied by a fixed-point 1 / sigma of
 * the patch and mapped through a 16-entry table; the entries of a stage add up to an integer that
 * joins the running float activity. The evaluations differ in where the scale comes from and
 * whether an opinion is filled, and they stop at the first stage below its rejection threshold.
 * Turning and mirroring rewrite the atoms in place, so the evaluation code has no notion of
 * orientation. Reading ends with checkIntegrity, on which the unchecked table lookups of the
 * evaluation rely.
 */
#include "vision/vlf/vlf_rect_feature.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vision/ert/ert_error.h"
#include "vision/ert/ert_numerics.h"
#include "vision/vcf/vcf_atom_ops.h"
#include "vision/vcf/vcf_records.h"
#include "vision/vcf/vcf_rect_feature.h"
#include "vision/vlf/vlf_library.h"

namespace {

constexpr int32 rectDataIndex = 6;
constexpr int32 rectFeatureIndex = 7;
// Written records carry this number. read expects the ground variance only in versions above 100,
// so a further field needs a higher number and a similar test there.
constexpr int32 recordVersion = 101;
// A binary atom record: five bytes, the offset, the weight, the table and
// the shift.
constexpr int64 atomRecordBytes = 5 + 4 + 2 + 16 + 1;

const ebs_ClassId& cid(int32 indexA) { return vlf_classIdArr[indexA]; }

// The cell weights of each type, row by row from the top-left cell.
constexpr int8 typeWeights[vcf_rectShapeCount][9] = {
    {1, -1},
    {1, -2, 1},
    {1, -1, -1, 1},
    {1, -1},
    {1, -2, 1},
    {1, -1, -1, 1},
    {1, 1, 1, 1, -8, 1, 1, 1, 1},
    {1, -1, -1, 1},
    {1, -3, 1, 1},
    {1, 1, 1, -3},
    {1, 1, -3, 1},
    {-3, 1, 1, 1},
    {1, -5, 1, 1, 1, 1},
    {1, 1, 1, 1, -5, 1},
    {1, 1, 1, -5, 1, 1},
    {1, 1, -5, 1, 1, 1},
    {1, -1, 1, -1, 1, -1},
    {1, -1, -1, 1, 1, -1},
    {1},
};

// The sum over the w x h block at (xA, yA) from four table entries, wrapping.
inline uint32 blockSum(const uint32* tableA, int32 intWidthA, int32 xA, int32 yA, int32 wA,
                       int32 hA) {
  // Entry (x, y) of the table covers the pixels above and to the left of it, without row y and
  // column x. Row offsets are 64-bit so that large tables do not overflow the index. The
  // differences may wrap on the way; the result is exact modulo 2^32.
  const int64 top = static_cast<int64>(yA) * intWidthA;
  const int64 bottom = static_cast<int64>(yA + hA) * intWidthA;
  return tableA[bottom + xA + wA] - tableA[bottom + xA] - tableA[top + xA + wA] + tableA[top + xA];
}

// total + sumA * 2^-16 in double, stored as float.
inline float addStage(float totalA, int32 sumA) {
  // Stage sums are fixed point with 16 fraction bits, so 32768 adds 0.5. The product is exact in
  // double, and the result is rounded to float once per stage.
  return static_cast<float>(static_cast<double>(totalA) + sumA * (1.0 / 65536.0));
}

// Has to run before typeE is used as an index into the shape and move tables; the turns and
// mirrorings call it first.
void checkType(const vlf_CompactRectData& dataA, const char* signatureA) {
  if (dataA.typeE >= vcf_rectShapeCount) {
    throw ert_Error("%s: unhandled type '%i'", signatureA, static_cast<int32>(dataA.typeE));
  }
}

// A turned pattern can be another type with the opposite sign. The table has no negated types, so
// the sign moves into the activation through invert. The move is looked up before typeE is
// overwritten.
void retype(vlf_CompactRectData& dataA, const vcf_RectShapeMove* movesA) {
  const vcf_RectShapeMove move = movesA[dataA.typeE];
  dataA.typeE = move.to;
  if (move.negate) dataA.invert();
}

}  // namespace

// Adds up the stage sizes and refuses bad counts before the caller allocates atoms. The sum is
// 64-bit, so many large stages cannot wrap around to a small count.
int32 vlf_stageAtoms(esm_InStream& inA, const ebs_ShortArr& stageSizeArrA,
                     const ebs_FloatArr& rejThrArrA, int64 atomBytesA, const char* signatureA) {
  int64 atomCount = 0;
  for (int32 i = 0; i < stageSizeArrA.size(); ++i) {
    // Checked one by one, because a negative size could hide in the sum: sizes -1 and 3 would pass
    // as 2 atoms.
    if (stageSizeArrA[i] < 0) throw ert_Error("%s:\nnegative stage size", signatureA);
    atomCount += stageSizeArrA[i];
  }
  // Every stage is compared with its threshold.
  if (rejThrArrA.size() < stageSizeArrA.size()) {
    throw ert_Error("%s:\n%i rejection thresholds for %i stages", signatureA, rejThrArrA.size(),
                    stageSizeArrA.size());
  }
  if (atomCount > std::numeric_limits<int32>::max()) {
    inA.parseError("%s:\n%lli atoms cannot be stored", signatureA,
                   static_cast<long long>(atomCount));
  }
  // The range test above makes the cast to int32 keep the value.
  ebs_checkCount(inA, static_cast<int32>(atomCount), atomBytesA, signatureA);
  return static_cast<int32>(atomCount);
}

// ---------------------------------------------------------------- vlf_CompactRectData

const ebs_ClassId& vlf_CompactRectData::classId() const { return cid(rectDataIndex); }

// A type outside the table throws instead of answering false, since the grid's size cannot be
// looked up. The area tested is the whole grid: three columns of width 4 take 12 pixels.
bool vlf_CompactRectData::inside(int32 patchWidthA, int32 patchHeightA) const {
  if (typeE >= vcf_rectShapeCount) {
    throw ert_Error("%s:\ninvalid type",
                    "bool vlf_CompactRectData::inside( int32 patchWidthA, int32 patchHeightA ) "
                    "const");
  }
  const vcf_RectShape& grid = vcf_rectShapes[typeE];
  return vcf_rectInside(xE, yE, grid.columns * wE, grid.rows * hE, patchWidthA, patchHeightA);
}

void vlf_CompactRectData::checkIntegrity(int32 patchWidthA, int32 patchHeightA) const {
  if (!inside(patchWidthA, patchHeightA)) {
    throw ert_Error("%s:\nIntegrity test failed",
                    "void vlf_CompactRectData::checkIntegrity( int32 patchWidthA, int32 "
                    "patchHeightA ) const");
  }
}

// Sums the cells times their weights modulo 2^32 and applies the atom's weight. It does not check
// typeE or the position, so the atom must have passed checkIntegrity for this patch size.
uint32 vlf_CompactRectData::response(const uint32* intPtrA, int32 intWidthA) const {
  const vcf_RectShape& grid = vcf_rectShapes[typeE];
  const int8* weight = typeWeights[typeE];
  uint32 sum = 0;
  for (int32 r = 0; r < grid.rows; ++r) {
    for (int32 c = 0; c < grid.columns; ++c) {
      const uint32 cell = blockSum(intPtrA, intWidthA, xE + c * wE, yE + r * hE, wE, hE);
      // The weights lie in the order of the loops, so the pointer just advances. A negative weight
      // is widened with its sign before it becomes unsigned: cells 100 and 140 under weights 1 and
      // -1 give 0xFFFFFFD8, which is -40 in two's complement.
      sum += static_cast<uint32>(static_cast<int32>(*weight++)) * cell;
    }
  }
  return sum * argWeightE;
}

int32 vlf_CompactRectData::activation(uint32 argA) const {
  // The sum is read as signed and each bin is 2^24 wide: 0x03800000 falls in bin 3. Negative sums
  // go to bin 0 and those from 0x10000000 up to bin 15.
  const int32 i =
      std::clamp(static_cast<int32>(argA + static_cast<uint32>(argOffsetE)) >> 24, 0, 15);
  // Shifting as unsigned avoids a left shift of a negative number: -3 by 2 gives -12. The
  // remainder keeps the shift count below 32, so a stored 33 shifts by 1.
  return static_cast<int32>(static_cast<uint32>(static_cast<int32>(actArrE[i]))
                            << (actShiftE % 32));
}

// Makes the atom answer to -a as it did to a. With the new offset the sum becomes 0x0FFFFFFF minus
// the old sum, which turns bin i into 15 - i: 0x03800000 in bin 3 becomes 0x0C7FFFFF in bin 12.
// Reversing the table puts the old value there. A second call restores the atom.
void vlf_CompactRectData::invert() {
  argOffsetE = static_cast<int32>(0x0FFFFFFFu - static_cast<uint32>(argOffsetE));
  std::reverse(actArrE, actArrE + 16);
}

void vlf_CompactRectData::rotateRight(int32 patchHeightA) {
  checkType(*this, "void vlf_CompactRectData::rotateRight( int32 patchHeightA )");
  // The order matters: the grid's height has to be computed from the old type and the old hE,
  // before the sides are swapped and the type changes. patchHeightA is the height before the turn.
  vcf_rotatePosRight(xE, yE, static_cast<uint8>(vcf_rectShapes[typeE].rows * hE), patchHeightA);
  std::swap(wE, hE);
  retype(*this, vcf_rectRightMoves);
}

void vlf_CompactRectData::rotateLeft(int32 patchWidthA) {
  checkType(*this, "void vlf_CompactRectData::rotateLeft( int32 patchWidthA )");
  // A left turn needs the grid's width and the patch width instead, again as they were before the
  // turn.
  vcf_rotatePosLeft(xE, yE, static_cast<uint8>(vcf_rectShapes[typeE].columns * wE), patchWidthA);
  std::swap(wE, hE);
  retype(*this, vcf_rectLeftMoves);
}

void vlf_CompactRectData::mirrorX(int32 patchWidthA) {
  checkType(*this, "void vlf_CompactRectData::mirrorX( int32 patchWidthA )");
  // Mirroring keeps the cell size, so the position and the type are all that changes, apart from
  // the activation when the move negates.
  vcf_mirrorPos(xE, static_cast<uint8>(vcf_rectShapes[typeE].columns * wE), patchWidthA);
  retype(*this, vcf_rectMirrorXMoves);
}

void vlf_CompactRectData::mirrorY(int32 patchHeightA) {
  checkType(*this, "void vlf_CompactRectData::mirrorY( vlf_RFRect& rectA, int32 patchHeightA )");
  vcf_mirrorPos(yE, static_cast<uint8>(vcf_rectShapes[typeE].rows * hE), patchHeightA);
  retype(*this, vcf_rectMirrorYMoves);
}

void vlf_CompactRectData::write(esm_OutStream& outA) const {
  // The binary form has no labels, so read depends on this exact order of fields and on
  // atomRecordBytes matching their total of 28 bytes.
  if (!vcf_isAscii(outA)) {
    outA.write(xE);
    outA.write(yE);
    outA.write(wE);
    outA.write(hE);
    outA.write(typeE);
    outA.write(argOffsetE);
    outA.write(argWeightE);
    for (int8 entry : actArrE) outA.write(entry);
    outA.write(actShiftE);
    return;
  }
  outA.write("x = ");
  outA.write(static_cast<uint32>(xE));
  outA.write(" y = ");
  outA.write(static_cast<uint32>(yE));
  outA.write(" w = ");
  outA.write(static_cast<uint32>(wE));
  outA.write(" h = ");
  outA.write(static_cast<uint32>(hE));
  outA.write(" type = ");
  outA.write(static_cast<uint32>(typeE));
  outA.put('\n');
  outA.write("arg offset = ");
  outA.write(argOffsetE);
  outA.write(" arg weight = ");
  outA.write(static_cast<uint32>(argWeightE));
  outA.put('\n');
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

// Takes the values as they come. Type and position are tested later by the feature's
// checkIntegrity, which knows the patch size.
void vlf_CompactRectData::read(esm_InStream& inA) {
  if (!vcf_isAscii(inA)) {
    inA.read(xE);
    inA.read(yE);
    inA.read(wE);
    inA.read(hE);
    inA.read(typeE);
    inA.read(argOffsetE);
    inA.read(argWeightE);
    for (int8& entry : actArrE) inA.read(entry);
    inA.read(actShiftE);
    return;
  }
  vcf_readField(inA, "x =", xE);
  vcf_readField(inA, "y =", yE);
  vcf_readField(inA, "w =", wE);
  vcf_readField(inA, "h =", hE);
  vcf_readField(inA, "type =", typeE);
  vcf_readField(inA, "arg offset =", argOffsetE);
  vcf_readField(inA, "arg weight =", argWeightE);
  inA.read("act arr = (");
  for (int32 i = 0; i < 16; ++i) {
    if (i > 0) inA.read(",");
    inA.read(actArrE[i]);
  }
  inA.read(")");
  vcf_readField(inA, "act shift =", actShiftE);
}

// ---------------------------------------------------------------- vlf_CompactRectFeature

ebs_Object& vlf_CompactRectFeature::operator=(const ebs_Object& objectA) {
  // The converted reference selects the typed assignment below, so the fields are copied in one
  // place.
  return *this = ebs_convertible<vlf_CompactRectFeature>(objectA, cid(rectFeatureIndex), true);
}

const ebs_ClassId& vlf_CompactRectFeature::classId() const { return cid(rectFeatureIndex); }

vlf_CompactRectFeature& vlf_CompactRectFeature::operator=(const vlf_CompactRectFeature& featureA) {
  if (&featureA == this) return *this;
  patchWidthE = featureA.patchWidthE;
  patchHeightE = featureA.patchHeightE;
  invAreaE = featureA.invAreaE;
  groundVarianceE = featureA.groundVarianceE;
  minVarianceE = featureA.minVarianceE;
  stageSizeArrE = featureA.stageSizeArrE;
  rejThrArrE = featureA.rejThrArrE;
  // The array must have its new size before the atoms are copied into it.
  dataArrE.size(featureA.dataArrE.size());
  std::copy(featureA.dataArrE.arrPtrE, featureA.dataArrE.arrPtrE + featureA.dataArrE.size(),
            dataArrE.arrPtrE);
  fprArrE = featureA.fprArrE;
  specsE = featureA.specsE;
  activeStagesE = featureA.activeStagesE;
  return *this;
}

void vlf_CompactRectFeature::activeStages(int32 stagesA) {
  // Limits the count from above only. A negative count is kept, and it means different things
  // later: activity then runs all stages and the cascades run none.
  activeStagesE = std::min(stagesA, stages());
}

void vlf_CompactRectFeature::checkIntegrity() const {
  // The atoms are tested against the stored patch size, and the first bad one ends the check with
  // its exception.
  for (int32 i = 0; i < dataArrE.size(); ++i) dataArrE[i].checkIntegrity(patchWidthE, patchHeightE);
  if (activeStagesE > stages()) {
    throw ert_Error("%s:\nactiveStagesE > stageSizeArrE.size()",
                    "void vlf_CompactRectFeature::checkIntegrity() const");
  }
}

// Mean of squares minus squared mean, plus groundVarianceE. For a 2 x 2 patch with pixels 1, 1, 3,
// 3 and invAreaE 0.25 the mean is 2 and the variance 5 - 4 = 1 before the ground variance. The
// sums cover the patch's own size while invAreaE is stored, so the two must agree for the result
// to be a variance.
float vlf_CompactRectFeature::variance(const vlf_Patch& patchA) const {
  const float s = static_cast<float>(
      blockSum(patchA.sumPtrE, patchA.intWidthE, 0, 0, patchA.widthE, patchA.heightE));
  const float q = static_cast<float>(
      blockSum(patchA.sqSumPtrE, patchA.intWidthE, 0, 0, patchA.widthE, patchA.heightE));
  const float mean = invAreaE * s;
  return ert_fma(-mean, mean, ert_fma(invAreaE, q, groundVarianceE));
}

int32 vlf_CompactRectFeature::scale(float varianceA) {
  // 2^14 / sigma, the fixed-point factor that normalises contrast: variance 16 gives 4096. A
  // variance of 0 gives an infinite quotient, which is left to the saturating rounding.
  const float q = static_cast<float>(16384.0 / std::sqrt(static_cast<double>(varianceA)));
  return ert_roundSat<int32>(q);
}

int32 vlf_CompactRectFeature::stageSum(const vlf_Patch& patchA, int32 firstA, int32 countA,
                                       int32 scaleA) const {
  int32 sum = 0;
  for (int32 k = firstA; k < firstA + countA; ++k) {
    const vlf_CompactRectData& data = dataArrE[k];
    // The product wraps modulo 2^32 and activation reads it as signed, so negative responses need
    // no special treatment.
    const uint32 arg =
        data.response(patchA.sumPtrE, patchA.intWidthE) * static_cast<uint32>(scaleA);
    // Overflow of the stage sum wraps instead of being undefined.
    sum = ert_wrapAdd(sum, data.activation(arg));
  }
  return sum;
}

float vlf_CompactRectFeature::activity(const vlf_Patch& patchA) const {
  // Unlike in the cascades, a negative count means all stages here.
  const int32 n = activeStagesE < 0 || activeStagesE > stages() ? stages() : activeStagesE;
  // A patch of low contrast is not rejected but evaluated as if it had the minimum variance, which
  // limits how strongly noise is amplified.
  const int32 sc = scale(std::max(variance(patchA), minVarianceE));
  float total = 0;
  int32 first = 0;
  for (int32 i = 0; i < n; ++i) {
    total = addStage(total, stageSum(patchA, first, stageSizeArrE[i], sc));
    // The atoms of all stages lie in one array, so the start of a stage is the sum of the sizes
    // before it.
    first += stageSizeArrE[i];
  }
  return total;
}

// Continues from the activity and confidence already in the opinion, so results of an earlier
// evaluation carry over into the comparisons with the thresholds.
int32 vlf_CompactRectFeature::cascade(const vlf_Patch& patchA, vlf_Opinion& opinionA,
                                      int32 scaleA) const {
  // A negative active stage count runs no stage, as stored.
  const int32 n = std::min(activeStagesE, stages());
  float a = opinionA.activityE;
  float c = opinionA.confidenceE;
  int32 passed = 0;
  int32 first = 0;
  for (int32 i = 0; i < n; ++i) {
    a = addStage(a, stageSum(patchA, first, stageSizeArrE[i], scaleA));
    first += stageSizeArrE[i];
    // The activity includes the failing stage, the confidence does not. From an empty opinion,
    // thresholds 0 and 1 with running activities 1 and 0.5 end with activity 0.5, confidence 1,
    // one stage passed and status -1.
    if (a < rejThrArrE[i]) break;
    c += a - rejThrArrE[i];
    ++passed;
  }
  const int32 status = passed < n ? -1 : 0;
  opinionA.activityE = a;
  opinionA.confidenceE = c;
  opinionA.stagesE += static_cast<uint32>(activeStagesE);
  opinionA.stageE += static_cast<uint32>(passed);
  opinionA.statusE = status;
  return status;
}

// Starts from activity 0, so it agrees with the version above when that one is given an opinion
// whose activity is 0.
int32 vlf_CompactRectFeature::cascade(const vlf_Patch& patchA, int32 scaleA) const {
  const int32 n = std::min(activeStagesE, stages());
  float a = 0;
  int32 first = 0;
  for (int32 i = 0; i < n; ++i) {
    a = addStage(a, stageSum(patchA, first, stageSizeArrE[i], scaleA));
    first += stageSizeArrE[i];
    if (a < rejThrArrE[i]) return -1;
  }
  return 0;
}

int32 vlf_CompactRectFeature::evaluate(const vlf_Patch& patchA, vlf_Opinion& opinionA) const {
  const float v = variance(patchA);
  // A flat patch is refused before any atom is evaluated. Only the status is set; activity,
  // confidence and the stage counts keep what they held.
  if (v < minVarianceE) {
    opinionA.statusE = -1;
    return -1;
  }
  return cascade(patchA, opinionA, scale(v));
}

int32 vlf_CompactRectFeature::evaluate(const vlf_Patch& patchA) const {
  const float v = variance(patchA);
  if (v < minVarianceE) return -1;
  return cascade(patchA, scale(v));
}

// normA takes the place of 1 / sigma: 0.25 gives the scale 4096, as variance 16 does. No variance
// is computed, so minVarianceE has no effect and refusing flat patches is up to the caller.
int32 vlf_CompactRectFeature::evaluate(const vlf_Patch& patchA, float normA) const {
  return cascade(patchA, ert_roundSat<int32>(normA * 16384.0f));
}

int32 vlf_CompactRectFeature::evaluate(const vlf_Patch& patchA, vlf_Opinion& opinionA,
                                       float normA) const {
  return cascade(patchA, opinionA, ert_roundSat<int32>(normA * 16384.0f));
}

// One quarter turn. The atoms are turned first because their new positions depend on the patch
// sides before the swap; swapping earlier would misplace them in a patch that is not square.
void vlf_CompactRectFeature::turn(bool rightA) {
  for (int32 i = 0; i < dataArrE.size(); ++i) {
    if (rightA) {
      dataArrE[i].rotateRight(patchHeightE);
    } else {
      dataArrE[i].rotateLeft(patchWidthE);
    }
  }
  std::swap(patchWidthE, patchHeightE);
  specsE.roll(rightA ? 90.0f : -90.0f);
}

void vlf_CompactRectFeature::roll(float angleA) {
  vcf_rollQuarters(angleA, "void vlf_CompactRectFeature::roll( float angleA )",
                   [this](bool rightA) { turn(rightA); });
}

void vlf_CompactRectFeature::mirror(float angleA) {
  // Refused before an atom is touched, so the feature is unchanged after the exception. 0 mirrors
  // the x positions, 90 the y positions.
  if (angleA != 0 && angleA != 90) {
    throw ert_Error("%s:\nonly angle values 0, 90 are allowed",
                    "void vlf_CompactRectFeature::mirror( float angleA )");
  }
  for (int32 i = 0; i < dataArrE.size(); ++i) {
    if (angleA == 0) {
      dataArrE[i].mirrorX(patchWidthE);
    } else {
      dataArrE[i].mirrorY(patchHeightE);
    }
  }
  specsE.mirror(angleA);
}

esm_OutStream& vlf_CompactRectFeature::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vcf_writeField(outA, "patch width =     ", patchWidthE);
  vcf_writeField(outA, "patch height =    ", patchHeightE);
  vcf_writeField(outA, "inv area =        ", invAreaE);
  vcf_writeField(outA, "ground variance = ", groundVarianceE);
  vcf_writeField(outA, "min variance =    ", minVarianceE);
  vcf_writeField(outA, "stage size arr =  ", stageSizeArrE);
  vcf_writeField(outA, "rej thr arr =     ", rejThrArrE);
  vcf_writeField(outA, "fpr arr = ", fprArrE);
  vcf_writeField(outA, "specs =   ", specsE);
  vcf_writeField(outA, "active stages = ", activeStagesE);
  // The atoms come last and without a count of their own; read derives their number from the stage
  // sizes.
  vcf_writeAtoms(outA, dataArrE);
  return outA;
}

esm_InStream& vlf_CompactRectFeature::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vlf_CompactRectFeature>(*this, [&]() -> esm_InStream& {
    static constexpr const char* signature =
        "esm_InStream& vlf_CompactRectFeature::read( esm_InStream& inA )";
    ebs_Object::read(inA);
    const int32 version = ebs_version(inA, classId(), recordVersion, true);
    vcf_readField(inA, "patch width =", patchWidthE);
    vcf_readField(inA, "patch height =", patchHeightE);
    vcf_readField(inA, "inv area =", invAreaE);
    if (version > 100) vcf_readField(inA, "ground variance =", groundVarianceE);
    vcf_readField(inA, "min variance =", minVarianceE);
    if (vcf_isAscii(inA)) inA.read("stage size arr =");
    stageSizeArrE.read(inA);
    if (vcf_isAscii(inA)) inA.read("rej thr arr =");
    rejThrArrE.read(inA);
    if (vcf_isAscii(inA)) inA.read("fpr arr =");
    fprArrE.read(inA);
    if (vcf_isAscii(inA)) inA.read("specs =");
    specsE.read(inA);
    // Needs the stage sizes and thresholds read above, and must come before the atoms are read,
    // since the loop below fills as many as the array holds.
    dataArrE.size(vlf_stageAtoms(inA, stageSizeArrE, rejThrArrE, atomRecordBytes, signature));
    vcf_readField(inA, "active stages =", activeStagesE);
    for (int32 i = 0; i < dataArrE.size(); ++i) dataArrE[i].read(inA);
    // Last, because it compares the atoms with the patch size and the active stages with the stage
    // array, so all of them have to be in place.
    checkIntegrity();
    return inA;
  });
}
