/*
 * Applies, inverts, compares and stores affine maps of the plane and of space, each kept as a
 * matrix and a translation added after it. Assignment converts between the two: going to the plane
 * drops everything that involves z, and going to space fills in the identity for z. Records hold
 * the matrix before the translation, and the space reader also takes an ascii center and scale.
 * The remaining functions turn ets_AltType values into their names and back.
 */
#include "vision/ets/ets_alt.h"

#include "vision/ert/ert_numerics.h"
#include "vision/ets/ets_library.h"

namespace {

// Entry i names the value i + 1, so the order must follow ets_AltType. A new name also needs the
// bounds of 9 in ets_string and ets_altType raised.
const char* const altTypeNames[] = {"ets_IDENTITY",     "ets_TRANS",    "ets_TRANS_SCALE",
                                    "ets_RIGID",        "ets_LINEAR",   "ets_TRANS_SCALE_XYZ",
                                    "ets_RIGID_MIRROR", "ets_RIGID_L2", "ets_RIGID_MIRROR_L2"};

template <class T>
const T* kindOf(const ebs_Object& objectA, int32 indexA) {
  return objectA.isKindOf(ets_cid(indexA)) ? dynamic_cast<const T*>(&objectA) : nullptr;
}

// Equality of the plane and space affine maps: same class, matrix and
// translation.
template <class Alt>
bool sameAlt(const Alt& altA, const ebs_Object& objectA) {
  // Compares exact class numbers, not isKindOf as the assignments do, so an object of a derived
  // class with its own number is unequal even if matrix and translation agree.
  if (objectA.classId().number != altA.classId().number) return false;
  const auto* alt = dynamic_cast<const Alt*>(&objectA);
  return alt != nullptr && altA.vec == alt->vec && altA.mat == alt->mat;
}

// The fields of their records: ascii "mat = " and the matrix, "vec = " and
// the translation on the next line, a line break; binary the two alone.
template <class Alt>
void writeAltFields(esm_OutStream& outA, const Alt& altA) {
  const bool ascii = outA.ioTypeE == esm_IO_ASCII;
  if (ascii) outA.write("mat = ");
  altA.mat.write(outA);
  if (ascii) outA.write("\nvec = ");
  altA.vec.write(outA);
  if (ascii) outA.write("\n");
}

}  // namespace

// ---------------------------------------------------------------- ets_AltType

ebs_String ets_string(ets_AltType altTypeA) {
  // Checked before the array is indexed: 4 gives altTypeNames[3], "ets_RIGID", while 0 and 10
  // throw.
  if (altTypeA < 1 || altTypeA > 9) {
    throw ert_Error("%s: invalid type number '%i'", "ebs_String ets_string( ets_AltType altTypeA )",
                    static_cast<int32>(altTypeA));
  }
  return ebs_String(altTypeNames[altTypeA - 1]);
}

ets_AltType ets_altType(ebs_String stringA) {
  for (int32 i = 0; i < 9; ++i) {
    if (stringA == altTypeNames[i]) return static_cast<ets_AltType>(i + 1);
  }
  throw ert_Error("%s: invalid string '%s'", "ets_AltType ets_altType( ebs_String stringA )",
                  stringA.cStr());
}

esm_OutStream& operator<<(esm_OutStream& outA, ets_AltType altTypeA) {
  return outA.write(ets_string(altTypeA).cStr());
}

esm_InStream& operator>>(esm_InStream& inA, ets_AltType& altTypeA) {
  ebs_String word;
  word.readWord(inA);
  // An unknown word throws inside ets_altType, before the assignment, so altTypeA keeps its old
  // value.
  altTypeA = ets_altType(word);
  return inA;
}

// ---------------------------------------------------------------- ets_Float2DAlt

ets_Float2DAlt::ets_Float2DAlt(const ets_Float3DAlt& altA) : ets_VectorMap2D() { *this = altA; }

ets_Float2DAlt& ets_Float2DAlt::operator=(const ets_Float2DAlt& altA) {
  if (&altA == this) return *this;
  mat = altA.mat;
  vec = altA.vec;
  return *this;
}

ets_Float2DAlt& ets_Float2DAlt::operator=(const ets_Float3DAlt& altA) {
  return *this = altA.float2DAlt();
}

ebs_Object& ets_Float2DAlt::operator=(const ebs_Object& objectA) {
  if (const auto* alt = kindOf<ets_Float2DAlt>(objectA, 31)) return *this = *alt;
  if (const auto* alt = kindOf<ets_Float3DAlt>(objectA, 32)) return *this = *alt;
  ebs_throwCannotConvert("ets_Float2DAlt", objectA, false);
}

bool ets_Float2DAlt::operator==(const ebs_Object& objectA) const { return sameAlt(*this, objectA); }

const ebs_ClassId& ets_Float2DAlt::classId() const { return ets_cid(31); }

esm_OutStream& ets_Float2DAlt::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  writeAltFields(outA, *this);
  return outA;
}

esm_InStream& ets_Float2DAlt::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ets_Float2DAlt>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    const bool ascii = inA.ioTypeE == esm_IO_ASCII;
    if (ascii) inA.read("mat =");
    mat.read(inA);
    if (ascii) inA.read("vec =");
    vec.read(inA);
    return inA;
  });
}

ets_VectorMap2D& ets_Float2DAlt::operator=(const ets_VectorMap2D& mapA) {
  // The cast selects the ebs_Object overload; with mapA passed as it stands, this function would
  // call itself without end.
  ets_Float2DAlt::operator=(static_cast<const ebs_Object&>(mapA));
  return *this;
}

// Starts from the translation and adds the x term, then the y term. With matrix rows (1, 2) and
// (3, 4), translation (10, 20) and point (1, 1) the result is (13, 27). The overload below adds
// the translation last, so the two may differ in the last bits.
ets_Float2DVec ets_Float2DAlt::map(const ets_Float2DVec& vecA) const {
  const float* m = mat.arrE;
  return {ert_fma(m[1], vecA.y, ert_fma(m[0], vecA.x, vec.x)),
          ert_fma(m[3], vecA.y, ert_fma(m[2], vecA.x, vec.y))};
}

const ets_VectorMap2D& ets_Float2DAlt::map(const ets_Float2DVec& inVecA,
                                           ets_Float2DVec& outVecA) const {
  outVecA = mat.map(inVecA);
  outVecA += vec;
  return *this;
}

// Solves y = A x + t for x, which gives A^-1 y - A^-1 t. The matrix must be inverted first,
// because the new translation is computed with the inverse. Scale 2 with translation (4, 6)
// becomes scale 0.5 with (-2, -3): (1, 1) maps to (6, 8) and back to (1, 1).
ets_Float2DAlt& ets_Float2DAlt::invert() {
  mat.invert();
  const ets_Float2DVec moved = mat.map(vec);
  vec = ets_Float2DVec(-moved.x, -moved.y);
  return *this;
}

ets_Float2DAlt ets_Float2DAlt::inverted() const {
  ets_Float2DAlt alt(*this);
  alt.invert();
  return alt;
}

ets_Float2DAlt& ets_Float2DAlt::setIdentity() {
  mat = ets_Float2DMat(1, 0, 0, 1);
  vec = ets_Float2DVec(0, 0);
  return *this;
}

ets_Float2DAlt& ets_Float2DAlt::setRotation(const ets_Float2DVec& centerA, float angleA) {
  mat.setRotation(angleA);
  // Chosen so that the center maps to itself. It is computed with the new matrix, so the rotation
  // has to be set before it.
  vec = centerA - mat.map(centerA);
  return *this;
}

ets_Float2DAlt& ets_Float2DAlt::setScale(const ets_Float2DVec& centerA, float scaleA) {
  mat = ets_Float2DMat(scaleA, 0, 0, scaleA);
  // For center (2, 3) and scale 3, mat.map gives (6, 9) and vec becomes (-4, -6), which puts the
  // center back on (2, 3).
  vec = centerA - mat.map(centerA);
  return *this;
}

// ---------------------------------------------------------------- ets_Float3DAlt

ets_Float3DAlt::ets_Float3DAlt(const ets_Float2DAlt& altA) : ets_VectorMap3D() { *this = altA; }

ets_Float3DAlt::ets_Float3DAlt(const ebs_Object& objectA) : ets_VectorMap3D() { *this = objectA; }

ets_Float3DAlt& ets_Float3DAlt::set(const ets_Float3DVec& vecA, const ets_Float3DMat& matA) {
  vec = vecA;
  mat = matA;
  return *this;
}

ets_Float3DAlt& ets_Float3DAlt::operator=(const ets_Float3DAlt& altA) {
  if (&altA == this) return *this;
  mat = altA.mat;
  vec = altA.vec;
  return *this;
}

ets_Float3DAlt& ets_Float3DAlt::operator=(const ets_Float2DAlt& altA) {
  // Resets the z parts first, as assignXY leaves the third row, the third column and vec.z alone.
  // The result passes z through unchanged.
  mat.setIdentity();
  vec = ets_Float3DVec(0, 0, 0);
  return assignXY(altA);
}

ets_Float3DAlt& ets_Float3DAlt::assignXY(const ets_Float2DAlt& altA) {
  mat(0, 0) = altA.mat(0, 0);
  mat(0, 1) = altA.mat(0, 1);
  mat(1, 0) = altA.mat(1, 0);
  mat(1, 1) = altA.mat(1, 1);
  vec.x = altA.vec.x;
  vec.y = altA.vec.y;
  return *this;
}

// Drops the third row, the third column and vec.z. A plane map assigned to a space map comes back
// unchanged; a space map that mixes z into x or y loses that part.
ets_Float2DAlt ets_Float3DAlt::float2DAlt() const {
  return ets_Float2DAlt(ets_Float2DMat(mat(0, 0), mat(0, 1), mat(1, 0), mat(1, 1)),
                        ets_Float2DVec(vec.x, vec.y));
}

ebs_Object& ets_Float3DAlt::operator=(const ebs_Object& objectA) {
  if (const auto* alt = kindOf<ets_Float3DAlt>(objectA, 32)) return *this = *alt;
  if (const auto* alt = kindOf<ets_Float2DAlt>(objectA, 31)) return *this = *alt;
  ebs_throwCannotConvert("ets_Float3DAlt", objectA, false);
}

bool ets_Float3DAlt::operator==(const ebs_Object& objectA) const { return sameAlt(*this, objectA); }

const ebs_ClassId& ets_Float3DAlt::classId() const { return ets_cid(32); }

esm_OutStream& ets_Float3DAlt::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  writeAltFields(outA, *this);
  return outA;
}

esm_InStream& ets_Float3DAlt::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ets_Float3DAlt>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    if (inA.ioTypeE != esm_IO_ASCII) {
      mat.read(inA);
      vec.read(inA);
      return inA;
    }
    // The center form is turned into matrix and translation at once, so writing the object again
    // gives the mat and vec form. Binary records have already returned above.
    if (inA.peek("center")) {
      inA.read("center =");
      ets_Float3DVec center;
      center.read(inA);
      inA.read("scale =");
      float scale = 0;
      inA.read(scale);
      setScale(center, scale);
      return inA;
    }
    inA.read("mat =");
    mat.read(inA);
    inA.read("vec =");
    vec.read(inA);
    return inA;
  });
}

ets_Float3DVec ets_Float3DAlt::map(const ets_Float3DVec& vecA) const {
  const float t[3] = {vec.x, vec.y, vec.z};
  float out[3];
  for (int32 r = 0; r < 3; ++r) {
    out[r] =
        ert_fma(mat(r, 2), vecA.z, ert_fma(mat(r, 1), vecA.y, ert_fma(mat(r, 0), vecA.x, t[r])));
  }
  return {out[0], out[1], out[2]};
}

const ets_VectorMap3D& ets_Float3DAlt::map(const ets_Float3DVec& inVecA,
                                           ets_Float3DVec& outVecA) const {
  outVecA = mat.map(inVecA);
  outVecA += vec;
  return *this;
}

ets_Float3DAlt& ets_Float3DAlt::invert() {
  mat.invert();
  // vec is still the old translation here, while mat is already the inverse; both are needed for
  // the new translation.
  const ets_Float3DVec moved = mat.map(vec);
  vec = ets_Float3DVec(-moved.x, -moved.y, -moved.z);
  return *this;
}

ets_Float3DAlt ets_Float3DAlt::inverted() const {
  ets_Float3DAlt alt(*this);
  alt.invert();
  return alt;
}

ets_Float3DAlt& ets_Float3DAlt::setIdentity() {
  mat.setIdentity();
  vec = ets_Float3DVec(0, 0, 0);
  return *this;
}

ets_Float3DAlt& ets_Float3DAlt::setScale(const ets_Float3DVec& centerA, float scaleA) {
  mat = ets_Float3DMat(scaleA, 0, 0, 0, scaleA, 0, 0, 0, scaleA);
  // Center (1, 2, 3) with scale 2 gives vec (-1, -2, -3), so the center stays in place.
  vec = centerA - mat.map(centerA);
  return *this;
}
