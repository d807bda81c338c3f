/*
 * Checks the fixed-size vectors, matrices and affine transforms: their text and binary records,
 * arithmetic, conversions and exact error texts. Records are written to strings with ebs_record
 * and parsed back with ebs_readRecord, while ebs_errorText supplies the message of a failing call.
 * Exact comparisons are used where the last bit or a stored value matters, tolerances where sines,
 * cosines or several roundings are involved. The rotation tests compare the float code with a
 * separate double computation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/ets/ets_alt.h"
#include "vision/ets/ets_library.h"

namespace {

// GoogleTest runs SetUp before each test, so ets_init() is called repeatedly within one process
// and has to tolerate that.
class EtsFixedTest : public testing::Test {
 protected:
  void SetUp() override { ets_init(); }
};

// The bytes a float takes in a binary record; memcpy takes the bit pattern without breaking the
// aliasing rules.
std::string f32(float valueA) {
  uint32 bits;
  memcpy(&bits, &valueA, 4);
  return le32(bits);
}

// The square of 1 + 2^-12 is 1 + 2^-11 + 2^-24. Floats just above 1 are 2^-23 apart, so the last
// term is half a step and the tie rounds to up11. A fused step that subtracts up11 keeps the
// 2^-24; separate rounding gives 0.
const float up12 = 1.0f + std::ldexp(1.0f, -12);  // 1 + 2^-12
const float up11 = 1.0f + std::ldexp(1.0f, -11);  // 1 + 2^-11
const float tiny = std::ldexp(1.0f, -24);         // what fusing keeps of (1 + 2^-12)^2

TEST_F(EtsFixedTest, VectorRecords) {
  EXPECT_EQ(ebs_record(esm_IO_ASCII, ets_Float2DVec(1.5f, -2)), "( 1.5, -2 )");
  EXPECT_EQ(ebs_record(esm_IO_ASCII, ets_Int3DVec(1, -2, 3)), "( 1, -2, 3 )");
  EXPECT_EQ(ebs_record(esm_IO_BINARY, ets_Float2DVec(1.5f, -2)), f32(1.5f) + f32(-2));
  // Blanks and line breaks around the tokens are optional when reading.
  for (const char* text : {"( 1.5, -2 )", "(1.5,-2)", "  ( 1.5 ,\n -2 )"}) {
    ets_Float2DVec vec;
    ebs_readRecord(esm_IO_ASCII, text, vec);
    EXPECT_EQ(vec.x, 1.5f) << text;
    EXPECT_EQ(vec.y, -2.0f) << text;
  }
  ets_Double3DVec vec;
  // 0.1 has no exact float and 1e300 exceeds the float range, so a detour through float would show
  // here.
  ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, ets_Double3DVec(0.1, -1e300, 3)), vec);
  EXPECT_EQ(vec.x, 0.1);
  EXPECT_EQ(vec.y, -1e300);
  EXPECT_NE(ebs_errorText([] {
              ets_Int2DVec bad;
              ebs_readRecord(esm_IO_ASCII, "( 1 2 )", bad);
            }).find("expected ','"),
            std::string::npos);
}

TEST_F(EtsFixedTest, VectorMeasures) {
  ets_Float2DVec zero;
  // Dividing by the zero length would give NaN, which fails the comparison with 0.
  zero.normalize();
  EXPECT_EQ(zero.x, 0);
  ets_Float3DVec zero3;
  zero3.normalize();
  EXPECT_EQ(zero3.z, 0);
  const float halfPi = static_cast<float>(M_PI / 2);
  // The angle is signed: positive from x towards y, negative the other way, and +pi for opposite
  // vectors. A zero vector gives 0.
  EXPECT_FLOAT_EQ(ets_Float2DVec(1, 0).angle(ets_Float2DVec(0, 1)), halfPi);
  EXPECT_FLOAT_EQ(ets_Float2DVec(0, 1).angle(ets_Float2DVec(1, 0)), -halfPi);
  EXPECT_FLOAT_EQ(ets_Float2DVec(1, 0).angle(ets_Float2DVec(-1, 0)), static_cast<float>(M_PI));
  EXPECT_EQ(ets_Float2DVec(0, 0).angle(ets_Float2DVec(1, 0)), 0);
  // The comparison is relative: 5e-5 at magnitude 1 passes, but 1e-30 against 0 does not, however
  // small the difference is.
  EXPECT_TRUE(ets_Float2DVec(1, 0) == ets_Float2DVec(1.00005f, 0));
  EXPECT_FALSE(ets_Float2DVec(0, 0) == ets_Float2DVec(1e-30f, 0));
  EXPECT_FALSE(ets_Float3DVec(NAN, 0, 0) == ets_Float3DVec(NAN, 0, 0));
  const ets_Float3DVec c = ets_Float3DVec(1, 0, 0).cross(ets_Float3DVec(0, 1, 0));
  EXPECT_EQ(c.z, 1);
  EXPECT_EQ(ets_Float3DVec(3, 0, 4).normalized().z, 0.8f);

  ets_Int2DVec scaled(3, -3);
  // 1.5 becomes 1 and -1.5 becomes -1, so scaling cuts towards zero.
  scaled *= 0.5;
  EXPECT_EQ(scaled.x, 1);
  EXPECT_EQ(scaled.y, -1);
  // Halves of both signs expose the rounding direction: types 1 and 3 move 2.5 and -2.5 up to 3
  // and -2, type 2 moves them down to 2 and -3.
  const ets_Float2DVec half(2.5f, -2.5f);
  const struct {
    ebs_FloatConvType type;
    int32 x, y;
  } imports[] = {{1, 3, -2}, {2, 2, -3}, {3, 3, -2}};
  for (const auto& c : imports) {
    ets_Int2DVec vec;
    vec.import(half, c.type);
    EXPECT_EQ(vec.x, c.x) << c.type;
    EXPECT_EQ(vec.y, c.y) << c.type;
  }
  // Construction from floats cuts towards zero, unlike the import types above.
  EXPECT_EQ(ets_Int2DVec(half).x, 2);
  EXPECT_EQ(ets_Int2DVec(half).y, -2);
  // An unhandled type has to raise before x is changed.
  ets_Int2DVec kept(7, 8);
  EXPECT_EQ(ebs_errorText([&] { kept.import(half, 4); }),
            "ert_Error ets_Int2DVec& ets_Int2DVec::import( const ets_Float2DVec& float2DVecA, "
            "ebs_FloatConvType convTypeA ): unhandled conversion type");
  EXPECT_EQ(kept.x, 7);
}

// Values where a fused multiply-add keeps 2^-24 that separate rounding loses.
TEST_F(EtsFixedTest, FusedSteps) {
  // The first product is fused onto the rounded second one, -up11, which leaves 2^-24. Swapping
  // the roles of the terms inside the dot product would break this.
  EXPECT_EQ(ets_Float2DVec(up12, 1) * ets_Float2DVec(up12, -up11), tiny);
  EXPECT_EQ(ets_Float3DVec(0, 1, up12) * ets_Float3DVec(0, -up11, up12), tiny);
  const float twoM12 = std::ldexp(1.0f, -12);
  // Here the rounded term is 2^-24, and the fused square adds another 2^-24, together 2^-23. With
  // separate rounding the sum would fall back to up11.
  EXPECT_EQ(ets_Float2DVec(up12, twoM12).sqrNorm(), up11 + std::ldexp(1.0f, -23));

  // Nearly singular: the fused determinant is 2^-24, not 0, so it inverts.
  ets_Float2DMat mat(up12, up11, 1, up12);
  EXPECT_EQ(mat.det(), tiny);
  mat.invert();
  EXPECT_NE(mat.arrE[0], 0);

  // The map by value chains t + a x + b y fused; the map into an output
  // vector adds the translation after the matrix product.
  const ets_Float2DAlt alt(ets_Float2DMat(up12, 0, 0, 1), ets_Float2DVec(-up11, 0));
  // The fused chain starts from the translation -up11, so the 2^-24 of the square survives.
  EXPECT_EQ(alt.map(ets_Float2DVec(up12, 0)).x, tiny);
  ets_Float2DVec out;
  // The matrix product rounds to up11 before the translation is added, so the same point gives 0.
  // The two overloads can therefore differ in the last bits.
  alt.map(ets_Float2DVec(up12, 0), out);
  EXPECT_EQ(out.x, 0);
}

TEST_F(EtsFixedTest, MatrixRecords) {
  const ets_Float3DMat identity(1, 0, 0, 0, 1, 0, 0, 0, 1);
  EXPECT_EQ(ebs_record(esm_IO_ASCII, identity),
            "ets_Float3DMat ( ( 1, 0, 0 ), ( 0, 1, 0 ), ( 0, 0, 1 ) )");
  // The second text has neither class id nor blanks; ets_Float3DMat accepts both forms.
  for (const char* text :
       {"ets_Float3DMat ( ( 1, 0, 0 ), ( 0, 1, 0 ), ( 0, 0, 1 ) )", "((1,0,0),(0,1,0),(0,0,1))"}) {
    ets_Float3DMat mat;
    ebs_readRecord(esm_IO_ASCII, text, mat);
    EXPECT_TRUE(mat == identity) << text;
  }
  const ets_Float2DMat mat2(1, 2, 3, 4.5f);
  EXPECT_EQ(ebs_record(esm_IO_ASCII, mat2), "ets_Float2DMat ( ( 1, 2 ), ( 3, 4.5 ) )");
  // The class id is followed by four floats in row order, without size or delimiters.
  EXPECT_EQ(ebs_record(esm_IO_BINARY, mat2),
            binaryClassId(0x100A) + f32(1) + f32(2) + f32(3) + f32(4.5f));
  ets_Float2DMat back;
  ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, mat2), back);
  EXPECT_TRUE(back == mat2);

  ets_Double3DMat dmat;
  // Most of these values are not exact in binary, so the exact comparison after the round trip
  // shows that the full doubles are stored.
  for (int32 i = 0; i < 9; ++i) dmat.arrE[i] = 0.1 * i - 0.3;
  EXPECT_EQ(ebs_record(esm_IO_ASCII, dmat).substr(0, 8), "( ( -0.3");
  ets_Double3DMat dback;
  ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, dmat), dback);
  for (int32 i = 0; i < 9; ++i) EXPECT_EQ(dback.arrE[i], dmat.arrE[i]);
  ets_Double2DMat d2;
  ebs_readRecord(esm_IO_ASCII, "( ( 1, 2 ), ( 3, 4 ) )", d2);
  EXPECT_EQ(d2.arrE[3], 4);
  // The double matrices require the blank in "( (", unlike the float matrices.
  EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, "((1,2),(3,4))", d2); }), "");
}

TEST_F(EtsFixedTest, MatrixAlgebra) {
  // The determinant is 1 * 4 - 2 * 2 = 0, so inversion gives the zero matrix.
  ets_Float2DMat singular(1, 2, 2, 4);
  singular.invert();
  for (float e : singular.arrE) EXPECT_EQ(e, 0);
  ets_Float2DMat diag(2, 0, 0, 4);
  diag.invert();
  EXPECT_TRUE(diag == ets_Float2DMat(0.5f, 0, 0, 0.25f));
  EXPECT_TRUE(ets_Float2DMat(1, 2, 3, 4) == ets_Float2DMat(1, 2, 3, 4));
  EXPECT_FALSE(ets_Float2DMat(1, 2, 3, 4) == ets_Float2DMat(1, 2, 3, 4.00001f));
  // The object equality compares class numbers only.
  EXPECT_TRUE(static_cast<const ebs_Object&>(ets_Float2DMat(1, 2, 3, 4)) ==
              static_cast<const ebs_Object&>(ets_Float2DMat()));

  // The determinant is 8, so the scale factor is its inverse cube root, 0.5.
  ets_Float3DMat m(2, 0, 0, 0, 2, 0, 0, 0, 2);
  m.normalizeDet();
  EXPECT_TRUE(m == ets_Float3DMat(1, 0, 0, 0, 1, 0, 0, 0, 1));
  // The second row is twice the first. Both nonzero products in det() are 4 and cancel exactly, so
  // normalizeDet() leaves the matrix alone and inverse() returns zeros.
  ets_Float3DMat flat(1, 2, 3, 2, 4, 6, 0, 0, 1);
  const ets_Float3DMat before = flat;
  flat.normalizeDet();
  EXPECT_TRUE(flat == before);
  EXPECT_TRUE(flat.inverse() == ets_Float3DMat());
  // The determinant is 25. The product with the inverse carries rounding errors, hence the
  // tolerance; i % 4 == 0 picks the diagonal elements 0, 4 and 8.
  const ets_Float3DMat a(2, 1, 0, 0, 3, 1, 1, 0, 4);
  const ets_Float3DMat product = a * a.inverse();
  for (int32 i = 0; i < 9; ++i) EXPECT_NEAR(product.arrE[i], i % 4 == 0 ? 1 : 0, 1e-6) << i;
  // Column 0 is (3, 4, 0) with length 5. Column 1 is zero and must stay zero instead of turning
  // into NaN.
  ets_Float3DMat columns(3, 0, 0, 4, 0, 0, 0, 0, 2);
  columns.normalizeColumns();
  EXPECT_EQ(columns(0, 0), 0.6f);
  EXPECT_EQ(columns(1, 0), 0.8f);
  EXPECT_EQ(columns(1, 1), 0);

  EXPECT_EQ(ebs_errorText([] {
              ets_Float2DMat target;
              target = static_cast<const ebs_Object&>(ets_Float3DMat());
            }),
            "ert_Error ebs_Object& ets_Float2DMat::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'ets_Float3DMat&' into 'ets_Float2DMat&'");
}

// R = cos t I + sin t [k]x + (1 - cos t) k k^T in double, for the unit axis k.
void rodrigues(double wxA, double wyA, double wzA, double rA[9]) {
  // The axis must not be zero, since t divides it. Unlike setRotation(), this normalises the axis
  // first and uses the outer product of k, so the two computations share no intermediate values.
  const double t = std::sqrt(wxA * wxA + wyA * wyA + wzA * wzA);
  const double k[3] = {wxA / t, wyA / t, wzA / t};
  const double cross[9] = {0, -k[2], k[1], k[2], 0, -k[0], -k[1], k[0], 0};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      rA[3 * r + c] = (r == c ? std::cos(t) : 0) + std::sin(t) * cross[3 * r + c] +
                      (1 - std::cos(t)) * k[r] * k[c];
    }
  }
}

TEST_F(EtsFixedTest, Rotations) {
  // The length of each axis is the angle in radians, so {0, 0, 3} is a turn by 3 about z.
  const double axes[][3] = {{0.3, -0.2, 0.9}, {1, 0, 0}, {0, 2, 0}, {-1.5, 0.5, 0.25}, {0, 0, 3}};
  for (const auto& w : axes) {
    ets_Float3DMat mat;
    mat.setRotation(ets_Float3DVec(w[0], w[1], w[2]));
    double expected[9];
    rodrigues(w[0], w[1], w[2], expected);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(mat.arrE[i], expected[i], 2e-6) << w[0] << " " << i;
  }
  ets_Float3DMat none;
  // The length lies below the 1e-20 limit of setRotation(), which then returns the identity.
  none.setRotation(ets_Float3DVec(1e-21f, 0, 0));
  EXPECT_TRUE(none == ets_Float3DMat(1, 0, 0, 0, 1, 0, 0, 0, 1));
  ets_Float3DMat aboutZ, rotZ;
  aboutZ.setRotation(ets_Float3DVec(0, 0, 0.7f));
  rotZ.setRotationZ(0.7f);
  EXPECT_TRUE(aboutZ == rotZ);

  // Without a tilt, the in-plane angle is the z rotation itself.
  EXPECT_NEAR(rotZ.setRotationZ(0.3f).inPlaneAngle(), 0.3f, 1e-6);
  EXPECT_EQ(ets_Float3DMat(1, 0, 0, 0, 1, 0, 0, 0, 1).tiltAngle(), 0);
  ets_Float3DMat tilt;
  // Both angles must come back from the matrix, and a pure tilt must show no in-plane turn.
  tilt.setTilt(0.5f, 0.4f);
  EXPECT_NEAR(tilt.tiltAngle(), 0.4f, 1e-6);
  EXPECT_NEAR(tilt.tiltDirection(), 0.5f, 1e-5);
  EXPECT_NEAR(tilt.inPlaneAngle(), 0, 1e-5);
  // A tilt is the rotation about the horizontal axis (-sin a, cos a, 0).
  ets_Float3DMat same;
  // The unit axis times 0.4, because the vector length carries the angle.
  same.setRotation(ets_Float3DVec(-std::sin(0.5f) * 0.4f, std::cos(0.5f) * 0.4f, 0));
  EXPECT_TRUE(same == tilt);
}

TEST_F(EtsFixedTest, TransformRecords) {
  ets_Float2DAlt alt;
  alt.setIdentity();
  EXPECT_EQ(ebs_record(esm_IO_ASCII, alt),
            "ets_Float2DAlt mat = ets_Float2DMat ( ( 1, 0 ), ( 0, 1 ) )\nvec = ( 0, 0 )\n");
  // The matrix inside the transform has its own class id, the vector has none.
  EXPECT_EQ(ebs_record(esm_IO_BINARY, alt), binaryClassId(0x101F) + binaryClassId(0x100A) + f32(1) +
                                                f32(0) + f32(0) + f32(1) + f32(0) + f32(0));
  ets_Float2DAlt rotated;
  rotated.setRotation(ets_Float2DVec(3, 4), 0.25f);
  ets_Float2DAlt back;
  ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, rotated), back);
  EXPECT_TRUE(back == rotated);

  ets_Float3DAlt alt3;
  alt3.setIdentity();
  EXPECT_EQ(ebs_record(esm_IO_ASCII, alt3),
            "ets_Float3DAlt mat = ets_Float3DMat ( ( 1, 0, 0 ), ( 0, 1, 0 ), ( 0, 0, 1 ) )\nvec = "
            "( 0, 0, 0 )\n");
  ets_Float3DAlt old;
  // Besides mat and vec, the reader takes a center and a scale: the matrix becomes 2 times the
  // identity, the vector the negated center, not multiplied by the scale.
  ebs_readRecord(esm_IO_ASCII, "ets_Float3DAlt center = ( 1, 2, 3 ) scale = 2", old);
  EXPECT_TRUE(old.mat == ets_Float3DMat(2, 0, 0, 0, 2, 0, 0, 0, 2));
  EXPECT_TRUE(old.vec == ets_Float3DVec(-1, -2, -3));
  ets_Float3DAlt bare;
  // The inner matrix may lack its class id, as in a record of its own.
  ebs_readRecord(esm_IO_ASCII,
                 "ets_Float3DAlt mat = ( ( 1, 0, 0 ), ( 0, 1, 0 ), ( 0, 0, 1 ) ) vec = ( 4, 5, 6 )",
                 bare);
  EXPECT_EQ(bare.vec.z, 6);
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, "ets_Float3DAlt matrix", bare);
            }).find("expected 'mat ='"),
            std::string::npos);
}

TEST_F(EtsFixedTest, Transforms) {
  // A default transform is all zero, not the identity, so it maps every point to the origin.
  ets_Float2DAlt zero;
  EXPECT_TRUE(zero.map(ets_Float2DVec(5, 6)) == ets_Float2DVec(0, 0));
  ets_Float2DAlt rot;
  // (11, 10) lies at (1, 0) from the centre; a quarter turn moves that to (0, 1), hence (10, 11).
  // The centre itself stays fixed.
  rot.setRotation(ets_Float2DVec(10, 10), static_cast<float>(M_PI / 2));
  EXPECT_TRUE(rot.map(ets_Float2DVec(11, 10)) == ets_Float2DVec(10, 11));
  EXPECT_TRUE(rot.map(ets_Float2DVec(10, 10)) == ets_Float2DVec(10, 10));
  ets_Float2DAlt scale;
  scale.setScale(ets_Float2DVec(1, 1), 2);
  EXPECT_TRUE(scale.map(ets_Float2DVec(2, 2)) == ets_Float2DVec(3, 3));
  EXPECT_TRUE(scale.inverted().map(ets_Float2DVec(3, 3)) == ets_Float2DVec(2, 2));
  ets_Float2DAlt flat(ets_Float2DMat(1, 1, 1, 1), ets_Float2DVec(3, 4));
  // A singular matrix clears the translation too, instead of leaving (3, 4) behind.
  flat.invert();
  EXPECT_TRUE(flat.mat == ets_Float2DMat());
  EXPECT_EQ(flat.vec.x, 0);

  const ets_Float2DAlt plane(ets_Float2DMat(1, 2, 3, 4), ets_Float2DVec(5, 6));
  // The plane transform fills the upper left 2 x 2 block, with 1 on the z diagonal and z
  // translation 0, so float2DAlt() recovers it unchanged.
  const ets_Float3DAlt space(plane);
  EXPECT_TRUE(space.mat == ets_Float3DMat(1, 2, 0, 3, 4, 0, 0, 0, 1));
  EXPECT_TRUE(space.vec == ets_Float3DVec(5, 6, 0));
  EXPECT_TRUE(space.float2DAlt() == plane);
  ets_Float2DAlt fromSpace;
  fromSpace = static_cast<const ebs_Object&>(space);
  EXPECT_TRUE(fromSpace == plane);
  ets_Float3DAlt moved(ets_Float3DMat(9, 9, 9, 9, 9, 9, 9, 9, 9), ets_Float3DVec(7, 7, 7));
  // The 2 x 2 block and the x and y translation are replaced; the other 9s and the 7 show what
  // must stay.
  moved.assignXY(plane);
  EXPECT_TRUE(moved.mat == ets_Float3DMat(1, 2, 9, 3, 4, 9, 9, 9, 9));
  EXPECT_EQ(moved.vec.z, 7);
  ets_Float3DAlt inverse3(ets_Float3DMat(2, 0, 0, 0, 4, 0, 0, 0, 8), ets_Float3DVec(2, 4, 8));
  inverse3.invert();
  // Undoing the translation first gives (2, 4, 8), and dividing by the diagonal gives (1, 1, 1).
  EXPECT_TRUE(inverse3.map(ets_Float3DVec(4, 8, 16)) == ets_Float3DVec(1, 1, 1));

  EXPECT_EQ(ebs_errorText([] {
              ets_Float2DAlt target;
              // A space transform converts to a plane one, but a bare matrix is refused.
              target = static_cast<const ebs_Object&>(ets_Float2DMat());
            }),
            "ert_Error ebs_Object& ets_Float2DAlt::operator=( const ebs_Object& objectA ): cannot "
            "convert class 'ets_Float2DMat&' into 'ets_Float2DAlt&'");
}

TEST_F(EtsFixedTest, AltTypeNames) {
  EXPECT_EQ(ets_altType("ets_RIGID"), ets_RIGID);
  EXPECT_EQ(ets_string(ets_RIGID_MIRROR_L2), "ets_RIGID_MIRROR_L2");
  // The lookup is case-sensitive.
  EXPECT_EQ(ebs_errorText([] { ets_altType("ets_rigid"); }),
            "ert_Error ets_AltType ets_altType( ebs_String stringA ): invalid string 'ets_rigid'");
  EXPECT_EQ(ebs_errorText([] { ets_string(static_cast<ets_AltType>(10)); }),
            "ert_Error ebs_String ets_string( ets_AltType altTypeA ): invalid type number '10'");
  EXPECT_EQ(ebs_written(esm_IO_ASCII, [](esm_OutStream& outA) { outA << ets_LINEAR; }),
            "ets_LINEAR");
  // The 18 bytes are two blanks, the 15 letters of the name and the newline; the read must skip
  // the blanks and stop at the newline.
  esm_InMemStream in("  ets_TRANS_SCALE\n", 18, esm_IO_ASCII);
  // Starting from a different value makes a read that changes nothing fail the check.
  ets_AltType type = ets_IDENTITY;
  in >> type;
  EXPECT_EQ(type, ets_TRANS_SCALE);
}

}  // namespace
