/*
 * Scores a patch with a staged cascade of rectangle atoms and turns, mirrors, writes and reads
 * those atoms. The patch variance becomes a fixed-point inverse deviation, which scales the value
 * of each atom before its table lookup. Atom activities add up as wrapping 32-bit integers within
 * a stage, and the stage sums join a float total that the cascade compares with the stage
 * thresholds. The geometry operations rewrite position, cell size and shape number through
 * constant tables indexed by shape, so these tables, the grid table and the block lists must keep
 * one common order. Reading restores stage sizes before atoms, since they fix the atom count.
 */
#include "vision/vcf/vcf_rect_feature.h"

#include <algorithm>
#include <cmath>

#include "vision/ert/ert_error.h"
#include "vision/ert/ert_numerics.h"
#include "vision/vcf/vcf_atom_ops.h"
#include "vision/vcf/vcf_library.h"
#include "vision/vcf/vcf_table_atom.h"

// The index is the shape number held in the upper six bits of an atom's type, and it is also
// stored in records. Shapes 8 to 11 share the 2 x 2 grid and differ in the corner that carries the
// large negative weight.
const vcf_RectShape vcf_rectShapes[vcf_rectShapeCount] = {
    {2, 1}, {3, 1}, {4, 1}, {1, 2}, {1, 3}, {1, 4}, {3, 3}, {2, 2}, {2, 2}, {2, 2},
    {2, 2}, {2, 2}, {3, 2}, {3, 2}, {2, 3}, {2, 3}, {3, 2}, {2, 3}, {1, 1},
};

// Shape 0 is (1, -1) side by side; its left cell turns to the top, which is shape 3 as stored.
// Shape 3 has 1 above -1; its top cell turns to the right, giving (-1, 1), the negative of shape
// 0, hence {0, true}.
const vcf_RectShapeMove vcf_rectRightMoves[vcf_rectShapeCount] = {
    {3, false},  {4, false},  {5, false},  {0, true},   {1, false},  {2, false},  {6, false},
    {7, true},   {9, false},  {10, false}, {11, false}, {8, false},  {14, false}, {15, false},
    {13, false}, {12, false}, {17, true},  {16, false}, {18, false},
};
// This table undoes the right moves, including their negations: right sends 3 to 0 with a
// negation, and left sends 0 back to 3 with another, so the two cancel. A change to one table
// needs the matching change in the other.
const vcf_RectShapeMove vcf_rectLeftMoves[vcf_rectShapeCount] = {
    {3, true},   {4, false},  {5, false},  {0, false}, {1, false},  {2, false},  {6, false},
    {7, true},   {11, false}, {8, false},  {9, false}, {10, false}, {15, false}, {14, false},
    {12, false}, {13, false}, {17, false}, {16, true}, {18, false},
};
// Swapping left and right is its own inverse, so the entries pair up: 8, weighted at the top
// right, goes to 11, weighted at the top left, and 11 goes back to 8.
const vcf_RectShapeMove vcf_rectMirrorXMoves[vcf_rectShapeCount] = {
    {0, true},   {1, false},  {2, false},  {3, false}, {4, false},  {5, false},  {6, false},
    {7, true},   {11, false}, {10, false}, {9, false}, {8, false},  {12, false}, {13, false},
    {15, false}, {14, false}, {16, false}, {17, true}, {18, false},
};
// Here the pairs swap top and bottom, such as 8 with 9 and 12 with 13. Shapes 3, 7 and 16 map to
// their own negatives.
const vcf_RectShapeMove vcf_rectMirrorYMoves[vcf_rectShapeCount] = {
    {0, false},  {1, false},  {2, false}, {3, true},   {4, false},  {5, false},  {6, false},
    {7, true},   {9, false},  {8, false}, {11, false}, {10, false}, {13, false}, {12, false},
    {14, false}, {15, false}, {16, true}, {17, false}, {18, false},
};

namespace {

// Position of this class in vcf_classIdArr; it has to follow that array's order.
constexpr int32 rectFeatureIndex = 9;
// Written with each record and handed to the version check on reading.
constexpr int32 recordVersion = 100;
// A binary atom record: four positions, the type, the offset, the weight,
// the table and the shift.
constexpr int64 atomRecordBytes = 5 + 4 + 2 + 16 + 1;

const ebs_ClassId& cid(int32 indexA) { return vcf_classIdArr[indexA]; }

// The fixed-point inverse deviation of variance vA.
int32 fixedInvDev(float vA) {
  // The result has 14 fraction bits, so 16384 stands for 1: a variance of 4 gives 16384 / 2 =
  // 8192. A variance of zero makes q infinite, which a plain cast to int32 could not take.
  const float q = static_cast<float>(16384.0 / std::sqrt(static_cast<double>(vA)));
  return ert_roundSat<int32>(q);
}

}  // namespace

bool vcf_rectInside(int32 xA, int32 yA, int32 wA, int32 hA, int32 widthA, int32 heightA) {
  // A rectangle may end exactly on the far edge. The sums are formed in int32, so extents built
  // from uint8 fields cannot wrap.
  return xA >= 0 && yA >= 0 && xA + wA <= widthA && yA + hA <= heightA;
}

// ---------------------------------------------------------------- vcf_RectData

bool vcf_RectData::inside(int32 patchWidthA, int32 patchHeightA) const {
  // The type byte can encode shapes up to 63, so the number is checked before it indexes the grid
  // table. An unknown shape throws here instead of returning false.
  if (shape() >= vcf_rectShapeCount) {
    throw ert_Error("%s:\ninvalid type",
                    "bool vcf_RectData::inside( int32 patchWidthA, int32 patchHeightA ) const");
  }
  const vcf_RectShape& grid = vcf_rectShapes[shape()];
  return vcf_rectInside(x, y, grid.columns * w, grid.rows * h, patchWidthA, patchHeightA);
}

void vcf_RectData::checkIntegrity(int32 patchWidthA, int32 patchHeightA) const {
  if (!inside(patchWidthA, patchHeightA)) {
    throw ert_Error("%s:\nIntegrity test failed",
                    "void vcf_RectData::checkIntegrity( int32 patchWidthA, int32 patchHeightA ) "
                    "const");
  }
}

void vcf_RectData::negate() {
  // The table index is the top byte of argument plus offset. With the argument's sign flipped,
  // this offset turns a sum s into 0x0FFFFFFF - s, so index i becomes 15 - i; the low 24 bits are
  // all ones and never borrow. A sum in slot 7 moves to slot 8, where the reversed table holds the
  // old entry 7. Applying it twice restores the atom.
  argOffset = static_cast<int32>(0x0FFFFFFFu - static_cast<uint32>(argOffset));
  std::reverse(actArr, actArr + 16);
}

namespace {

// Changes only the shape number and, where the table asks for it, the sign. Position and cell size
// are the caller's part and must already be updated from the old shape.
void moveShape(vcf_RectData& atomA, const vcf_RectShapeMove* movesA, const char* signatureA) {
  if (atomA.shape() >= vcf_rectShapeCount) {
    throw ert_Error("%s: unhandled type '%i'", signatureA, static_cast<int32>(atomA.type));
  }
  const vcf_RectShapeMove move = movesA[atomA.shape()];
  // The channel stays in the low two bits, and only the shape part is replaced.
  atomA.type = static_cast<uint8>(move.to << 2 | atomA.color());
  if (move.negate) atomA.negate();
}

// The callers run this before they touch the atom. An unknown shape therefore throws before it can
// index the grid table, and the atom keeps its old position and size.
void checkShape(const vcf_RectData& atomA, const char* signatureA) {
  if (atomA.shape() >= vcf_rectShapeCount) {
    throw ert_Error("%s: unhandled type '%i'", signatureA, static_cast<int32>(atomA.type));
  }
}

}  // namespace

void vcf_RectData::rotateRight(int32 patchHeightA) {
  static constexpr const char* signature = "void vcf_RectData::rotateRight( int32 patchHeightA )";
  checkShape(*this, signature);
  // The order matters: the extent needs the old shape and the old h, so the position is computed
  // before the swap and before the shape changes. The extent must fit in a uint8, which holds for
  // atoms inside a patch of at most 255 pixels a side.
  vcf_rotatePosRight(x, y, static_cast<uint8>(vcf_rectShapes[shape()].rows * h), patchHeightA);
  std::swap(w, h);
  moveShape(*this, vcf_rectRightMoves, signature);
}

void vcf_RectData::rotateLeft(int32 patchWidthA) {
  static constexpr const char* signature = "void vcf_RectData::rotateLeft( int32 patchWidthA )";
  checkShape(*this, signature);
  // A left turn measures from the right edge, so it takes the old width of the whole shape and the
  // patch width where the right turn takes heights.
  vcf_rotatePosLeft(x, y, static_cast<uint8>(vcf_rectShapes[shape()].columns * w), patchWidthA);
  std::swap(w, h);
  moveShape(*this, vcf_rectLeftMoves, signature);
}

void vcf_RectData::mirrorX(int32 patchWidthA) {
  static constexpr const char* signature = "void vcf_RectData::mirrorX( int32 patchWidthA )";
  checkShape(*this, signature);
  // Mirroring keeps w and h. The extent covers all columns, since the atom's far edge becomes its
  // new start.
  vcf_mirrorPos(x, static_cast<uint8>(vcf_rectShapes[shape()].columns * w), patchWidthA);
  moveShape(*this, vcf_rectMirrorXMoves, signature);
}

void vcf_RectData::mirrorY(int32 patchHeightA) {
  static constexpr const char* signature =
      "void vcf_RectData::mirrorY( vcf_RFRect& rectA, int32 patchHeightA )";
  checkShape(*this, signature);
  // Same as mirrorX along the other axis, with rows and the patch height.
  vcf_mirrorPos(y, static_cast<uint8>(vcf_rectShapes[shape()].rows * h), patchHeightA);
  moveShape(*this, vcf_rectMirrorYMoves, signature);
}

namespace {

// One weighted block of a shape: factor times the sum of the block of
// cols x rows cells whose top left cell is (col, row).
struct RectTerm {
  // An int8 is enough, as the weights run from -9 to 1. Column and row count cells, not pixels;
  // value() scales them by the atom's w and h.
  int8 factor;
  int8 col;
  int8 row;
  int8 cols;
  int8 rows;
};
// Shapes 16 and 17 use all six places and have no terminator, so the loop in value() also stops at
// the array's end. Shorter lists are filled with zeros by the initialiser, and those zeros end
// them.
constexpr int32 maxRectTerms = 6;

// A single cell and the whole shape of columnsA x rowsA cells, once.
constexpr RectTerm cell(int8 factorA, int8 colA, int8 rowA) { return {factorA, colA, rowA, 1, 1}; }
// Blocks may overlap. In shape 6 the whole 3 x 3 block plus the centre cell times -9 leaves the
// centre with 1 - 9 = -8, using two block sums instead of nine.
constexpr RectTerm whole(int8 columnsA, int8 rowsA) { return {1, 0, 0, columnsA, rowsA}; }

// The blocks each shape weighs; a zero factor ends a list.
const RectTerm rectTerms[vcf_rectShapeCount][maxRectTerms] = {
    {cell(1, 0, 0), cell(-1, 1, 0)},
    {cell(1, 0, 0), cell(-2, 1, 0), cell(1, 2, 0)},
    {cell(1, 0, 0), cell(-1, 1, 0), cell(-1, 2, 0), cell(1, 3, 0)},
    {cell(1, 0, 0), cell(-1, 0, 1)},
    {cell(1, 0, 0), cell(-2, 0, 1), cell(1, 0, 2)},
    {cell(1, 0, 0), cell(-1, 0, 1), cell(-1, 0, 2), cell(1, 0, 3)},
    {whole(3, 3), cell(-9, 1, 1)},
    {cell(1, 0, 0), cell(-1, 1, 0), cell(-1, 0, 1), cell(1, 1, 1)},
    {whole(2, 2), cell(-4, 1, 0)},
    {whole(2, 2), cell(-4, 1, 1)},
    {whole(2, 2), cell(-4, 0, 1)},
    {whole(2, 2), cell(-4, 0, 0)},
    {whole(3, 2), cell(-6, 1, 0)},
    {whole(3, 2), cell(-6, 1, 1)},
    {whole(2, 3), cell(-6, 1, 1)},
    {whole(2, 3), cell(-6, 0, 1)},
    {cell(1, 0, 0), cell(-1, 1, 0), cell(1, 2, 0), cell(-1, 0, 1), cell(1, 1, 1), cell(-1, 2, 1)},
    {cell(1, 0, 0), cell(-1, 1, 0), cell(-1, 0, 1), cell(1, 1, 1), cell(1, 0, 2), cell(-1, 1, 2)},
    {cell(1, 0, 0)},
};

}  // namespace

int32 vcf_RectData::value(const uint32* linOriginA, int32 intWidthA) const {
  const int32 index = shape();
  // Types beyond the known shapes weigh nothing.
  if (index < 0 || index >= vcf_rectShapeCount) return 0;
  const int32 c = color();
  // Sums wrap: the weighted total is taken modulo 2^32.
  uint32 v = 0;
  for (const RectTerm& term : rectTerms[index]) {
    if (term.factor == 0) break;
    // The factor is widened with its sign before it becomes unsigned, so -1 turns into 0xFFFFFFFF
    // and multiplying by it subtracts modulo 2^32.
    v += static_cast<uint32>(static_cast<int32>(term.factor)) *
         vcf_blockSum(linOriginA, intWidthA, x + term.col * w, y + term.row * h, term.cols * w,
                      term.rows * h, c);
  }
  // Read as signed again, the wrapped total is the true value whenever that value fits in 32 bits.
  return static_cast<int32>(v);
}

int32 vcf_RectData::activity(const uint32* linOriginA, int32 intWidthA, int32 dA) const {
  // The product is formed in unsigned arithmetic because it may exceed 32 bits, and signed
  // overflow would be undefined.
  const uint32 arg =
      static_cast<uint32>(value(linOriginA, intWidthA)) * argWeight * static_cast<uint32>(dA);
  // The sum becomes signed before the shift, so negative sums stay negative and clamp to entry 0.
  // For example value 1000, weight 10 and dA 8192 give 81920000; with an offset of 8 << 24 the sum
  // is 216137728, which lies in slot 12.
  const int32 index =
      std::clamp(static_cast<int32>(arg + static_cast<uint32>(argOffset)) >> 24, 0, 15);
  // A shift of 32 or more moves every bit out.
  if (actShift >= 32) return 0;
  // The entry is sign-extended first and shifted as unsigned, so -3 with a shift of 4 gives -48.
  return static_cast<int32>(static_cast<uint32>(static_cast<int32>(actArr[index])) << actShift);
}

void vcf_RectData::write(esm_OutStream& outA) const {
  if (!vcf_isAscii(outA)) {
    // The binary order is fixed by the record and differs from the member order in the struct.
    // read() must take the fields in the same sequence, and their sizes must add up to
    // atomRecordBytes, 28.
    outA.write(x);
    outA.write(y);
    outA.write(w);
    outA.write(h);
    outA.write(type);
    outA.write(argOffset);
    outA.write(argWeight);
    for (int8 entry : actArr) outA.write(entry);
    outA.write(actShift);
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
  // The text form splits the type byte into shape and colour, while the binary form stores it
  // whole.
  outA.write(" shape = ");
  outA.write(shape());
  outA.write(" color = ");
  outA.write(color());
  outA.put('\n');
  outA.write("arg offset = ");
  outA.write(argOffset);
  outA.write(" arg weight = ");
  outA.write(static_cast<uint32>(argWeight));
  outA.put('\n');
  outA.write("act arr = (");
  for (int32 i = 0; i < 16; ++i) {
    if (i > 0) outA.write(",");
    outA.write(static_cast<int32>(actArr[i]));
  }
  outA.write(")\n");
  outA.write("act shift = ");
  outA.write(static_cast<uint32>(actShift));
  outA.put('\n');
}

void vcf_RectData::read(esm_InStream& inA) {
  if (!vcf_isAscii(inA)) {
    inA.read(x);
    inA.read(y);
    inA.read(w);
    inA.read(h);
    inA.read(type);
    inA.read(argOffset);
    inA.read(argWeight);
    for (int8& entry : actArr) inA.read(entry);
    inA.read(actShift);
    return;
  }
  vcf_readField(inA, "x =", x);
  vcf_readField(inA, "y =", y);
  vcf_readField(inA, "w =", w);
  vcf_readField(inA, "h =", h);
  int32 shapeValue = 0, colorValue = 0;
  vcf_readField(inA, "shape = ", shapeValue);
  vcf_readField(inA, "color = ", colorValue);
  // Puts the two text fields back into one byte: shape 16 and colour 1 give 16 * 4 + 1 = 65.
  type = static_cast<uint8>(static_cast<uint32>(colorValue) | static_cast<uint32>(shapeValue) * 4);
  vcf_readField(inA, "arg offset =", argOffset);
  vcf_readField(inA, "arg weight =", argWeight);
  inA.read("act arr = (");
  for (int32 i = 0; i < 16; ++i) {
    if (i > 0) inA.read(",");
    inA.read(actArr[i]);
  }
  inA.read(")");
  vcf_readField(inA, "act shift =", actShift);
}

// ---------------------------------------------------------------- vcf_RectFeature

ebs_Object& vcf_RectFeature::operator=(const ebs_Object& objectA) {
  // After the class check the typed reference selects the vcf_RectFeature overload, so this does
  // not call itself.
  return *this = ebs_convertible<vcf_RectFeature>(objectA, cid(rectFeatureIndex), true);
}

const ebs_ClassId& vcf_RectFeature::classId() const { return cid(rectFeatureIndex); }

vcf_RectFeature& vcf_RectFeature::operator=(const vcf_RectFeature& featureA) {
  if (&featureA == this) return *this;
  // The inherited members are copied by the base class. The inverse area is the one data member
  // this class adds, and a new member needs its own line here, as the copy constructor relies on
  // this operator too.
  assignAtomFields(featureA);
  invAreaE = featureA.invAreaE;
  return *this;
}

void vcf_RectFeature::checkIntegrity() const {
  // Throws at the first atom that leaves the patch or has an unknown shape.
  for (int32 i = 0; i < atomArrE.size(); ++i) atomArrE[i].checkIntegrity(patchWidthE, patchHeightE);
}

float vcf_RectFeature::variance(const vcf_Patch& patchA) const {
  // Channel 0, the luma, supplies both sums: plain values here, squares below.
  const float s = static_cast<float>(
      vcf_blockSum(patchA.linOriginE, patchA.intWidthE, 0, 0, patchWidthE, patchHeightE, 0));
  const float q = static_cast<float>(
      vcf_blockSum(patchA.sqrOriginE, patchA.intWidthE, 0, 0, patchWidthE, patchHeightE, 0));
  // Mean of squares less squared mean, so invAreaE must be 1 / (patch width * patch height). Two
  // pixels of 10 and 20 give 0.5 * 500 - 15 * 15 = 25.
  const float m = invAreaE * s;
  return ert_fma(invAreaE, q, -(m * m));
}

int32 vcf_RectFeature::stageSum(const vcf_Patch& patchA, int32 stageA, int32 dA) const {
  int32 first = 0;
  // Atoms of all stages lie in one array, so a stage starts after the sizes of the stages before
  // it. stageA must be a valid stage index.
  for (int32 i = 0; i < stageA; ++i) first += stageSizeArrE[i];
  uint32 sum = 0;
  for (int32 k = first; k < first + stageSizeArrE[stageA]; ++k) {
    sum += static_cast<uint32>(atomArrE[k].activity(patchA.linOriginE, patchA.intWidthE, dA));
  }
  return static_cast<int32>(sum);
}

namespace {

// total + sumA * 2^-16 in double, stored as float.
inline float addStage(float totalA, int32 sumA) {
  // Stage sums carry 16 fraction bits, so 65536 adds 1. Scaling an int32 is exact in double.
  return static_cast<float>(static_cast<double>(totalA) + sumA * (1.0 / 65536.0));
}

}  // namespace

float vcf_RectFeature::activity(const vcf_Patch& patchA) const {
  // A negative or too large active count means all stages here.
  const int32 k = activeStagesE < 0 || activeStagesE > stages() ? stages() : activeStagesE;
  // A flat patch is not refused as in evaluate(); its variance is raised to the minimum so that it
  // still gets a score.
  const int32 d = fixedInvDev(std::max(variance(patchA), minVarianceE));
  float total = 0;
  int32 first = 0;
  for (int32 i = 0; i < k; ++i) {
    uint32 sum = 0;
    for (int32 j = first; j < first + stageSizeArrE[i]; ++j) {
      sum += static_cast<uint32>(atomArrE[j].activity(patchA.linOriginE, patchA.intWidthE, d));
    }
    first += stageSizeArrE[i];
    total = addStage(total, static_cast<int32>(sum));
  }
  return total;
}

int32 vcf_RectFeature::cascade(const vcf_Patch& patchA, vcf_Opinion& opinionA, int32 dA) const {
  // Each stage's fixed-point atom activities add up in 32 bits before the
  // stage sum joins the running total.
  return vcf_stageCascadeBy(
      {stageSizeArrE, rejThrArrE, nullptr, activeStagesE}, opinionA,
      [&](int32 stageA, int32 firstA, float totalA) {
        // This callback only adds up one stage and returns the new total. Thresholds and the
        // opinion are handled by vcf_stageCascadeBy.
        uint32 sum = 0;
        for (int32 j = firstA; j < firstA + stageSizeArrE[stageA]; ++j) {
          sum += static_cast<uint32>(atomArrE[j].activity(patchA.linOriginE, patchA.intWidthE, dA));
        }
        return addStage(totalA, static_cast<int32>(sum));
      });
}

int32 vcf_RectFeature::cascade(const vcf_Patch& patchA, int32 dA) const {
  // A negative count runs no stage in this overload, and the patch passes with 0.
  const int32 n = std::min(activeStagesE, stages());
  float a = 0;
  int32 first = 0;
  for (int32 i = 0; i < n; ++i) {
    uint32 sum = 0;
    for (int32 j = first; j < first + stageSizeArrE[i]; ++j) {
      sum += static_cast<uint32>(atomArrE[j].activity(patchA.linOriginE, patchA.intWidthE, dA));
    }
    first += stageSizeArrE[i];
    a = addStage(a, static_cast<int32>(sum));
    // The test follows each stage, so a rejected patch skips the atoms of later stages. A total
    // equal to the threshold passes.
    if (a < rejThrArrE[i]) return -1;
  }
  return 0;
}

int32 vcf_RectFeature::evaluate(const vcf_Patch& patchA, vcf_Opinion& opinionA) const {
  const float v = variance(patchA);
  // A variance equal to the minimum passes. Below it no stage runs, and this function sets only
  // the status.
  if (v < minVarianceE) {
    opinionA.statusE = -1;
    return -1;
  }
  return cascade(patchA, opinionA, fixedInvDev(v));
}

int32 vcf_RectFeature::evaluate(const vcf_Patch& patchA) const {
  const float v = variance(patchA);
  if (v < minVarianceE) return -1;
  return cascade(patchA, fixedInvDev(v));
}

int32 vcf_RectFeature::evaluate(const vcf_Patch& patchA, float invDevA) const {
  // The caller brings the inverse deviation, so neither the variance nor its minimum is looked at.
  // 0.5 becomes 8192, the same scale that fixedInvDev produces.
  return cascade(patchA, ert_roundSat<int32>(invDevA * 16384.0f));
}

int32 vcf_RectFeature::evaluate(const vcf_Patch& patchA, vcf_Opinion& opinionA,
                                float invDevA) const {
  return cascade(patchA, opinionA, ert_roundSat<int32>(invDevA * 16384.0f));
}

void vcf_RectFeature::turn(bool rightA) {
  vcf_turnAtoms(atomArrE, patchWidthE, patchHeightE, specsE, rightA);
}

void vcf_RectFeature::roll(float angleA) {
  // The angle is carried out as quarter turns, each one a call of turn(). Angles that are not a
  // multiple of 90 from -270 to 270 raise an error naming this signature.
  vcf_rollQuarters(angleA, "void vcf_RectFeature::roll( float angleA )",
                   [this](bool rightA) { turn(rightA); });
}

void vcf_RectFeature::mirror(float angleA) {
  // Angle 0 mirrors left to right and 90 top to bottom; other values raise an error.
  vcf_mirrorAtoms(atomArrE, patchWidthE, patchHeightE, specsE, angleA,
                  "void vcf_RectFeature::mirror( float angleA )");
}

esm_OutStream& vcf_RectFeature::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  // The fields below must keep the order of readFields(), as the binary form has no labels to find
  // them by. The inverse area is stored, not derived again from the patch size on reading.
  ebs_version(outA, classId(), recordVersion, true);
  vcf_writeField(outA, "patch width =    ", patchWidthE);
  vcf_writeField(outA, "patch height =   ", patchHeightE);
  vcf_writeField(outA, "inv area =       ", invAreaE);
  vcf_writeField(outA, "min variance =   ", minVarianceE);
  vcf_writeField(outA, "stage size arr = ", stageSizeArrE);
  vcf_writeField(outA, "rej thr arr =    ", rejThrArrE);
  vcf_writeField(outA, "fpr arr = ", fprArrE);
  vcf_writeField(outA, "specs =   ", specsE);
  vcf_writeField(outA, "active stages = ", activeStagesE);
  vcf_writeAtoms(outA, atomArrE);
  return outA;
}

esm_InStream& vcf_RectFeature::read(esm_InStream& inA) {
  // A refused record leaves the feature as it was.
  ebs_readKeepingOnFailure<vcf_RectFeature>(*this, [&] { readFields(inA); });
  return inA;
}

void vcf_RectFeature::readFields(esm_InStream& inA) {
  static constexpr const char* signature =
      "esm_InStream& vcf_RectFeature::read( esm_InStream& inA )";
  ebs_Object::read(inA);
  ebs_version(inA, classId(), recordVersion, true);
  vcf_readField(inA, "patch width =", patchWidthE);
  vcf_readField(inA, "patch height =", patchHeightE);
  vcf_readField(inA, "inv area =", invAreaE);
  vcf_readField(inA, "min variance =", minVarianceE);
  vcf_readObjectField(inA, "stage size arr =", stageSizeArrE);
  vcf_readObjectField(inA, "rej thr arr =", rejThrArrE);
  vcf_readObjectField(inA, "fpr arr =", fprArrE);
  vcf_readObjectField(inA, "specs =", specsE);
  // The evaluation indexes the thresholds and the atoms by the stage sizes.
  atomArrE.size(
      vcf_checkStages(inA, stageSizeArrE, rejThrArrE, "rej thr arr", atomRecordBytes, signature));
  // The atom array already has its final length here, taken from the checked stage sizes, so the
  // loop below only fills it.
  vcf_readField(inA, "active stages =", activeStagesE);
  for (int32 i = 0; i < atomArrE.size(); ++i) atomArrE[i].read(inA);
  // Comes last because it needs both the patch size and the atoms. If it throws, read() puts the
  // former feature back.
  checkIntegrity();
}
