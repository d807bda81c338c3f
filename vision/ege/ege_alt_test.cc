// Cluster alignment: every transform kind in both dimensions against an
// independent least-squares fit in float64 (ege_numpy_reference.py), compared
// by residual; the worked cases, the small-cluster reductions and the errors.

#include "vision/ege/ege_alt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/ege/ege_library.h"
#include "vision/esm/esm_stream_ref.h"
#include "vision/ets/ets_numpy_testing.h"

namespace {

// GoogleTest builds a fresh fixture for each TEST_F, so ege_init() runs before each test and must
// bear repeated calls in one process.
class EgeAltTest : public testing::Test {
 protected:
  void SetUp() override { ege_init(); }
};

ege_Cluster2D cluster2D(const std::vector<ets_Float2DVec>& pointsA) {
  ege_Cluster2D cluster;
  for (const ets_Float2DVec& p : pointsA) cluster.append(p);
  return cluster;
}

ege_Cluster3D cluster3D(const std::vector<ets_Float3DVec>& pointsA) {
  ege_Cluster3D cluster;
  for (const ets_Float3DVec& p : pointsA) cluster.append(p);
  return cluster;
}

// Sum over the points of |T p - q|^2, in double.
double residual(const ets_Float2DAlt& altA, const ege_Cluster2D& srcA, const ege_Cluster2D& dstA) {
  // Points are paired by index and srcA sets the count, so dstA needs at least as many points. The
  // factors are widened before multiplying, so the sum adds little rounding of its own.
  double sum = 0;
  for (int32 i = 0; i < srcA.size(); ++i) {
    const ets_Float2DVec d = altA.map(srcA[i]) - dstA[i];
    sum += static_cast<double>(d.x) * d.x + static_cast<double>(d.y) * d.y;
  }
  return sum;
}

double residual(const ets_Float3DAlt& altA, const ege_Cluster3D& srcA, const ege_Cluster3D& dstA) {
  double sum = 0;
  for (int32 i = 0; i < srcA.size(); ++i) {
    const ets_Float3DVec d = altA.map(srcA[i]) - dstA[i];
    sum += static_cast<double>(d.x) * d.x + static_cast<double>(d.y) * d.y +
           static_cast<double>(d.z) * d.z;
  }
  return sum;
}

// A request holds the operation, the dimension, the point count, then x y of all source points
// followed by all target points: seven points give "rotation 2 7" and 28 numbers. Only the size of
// srcA is sent, so dstA must have the same one.
std::string request(const char* opA, const ege_Cluster2D& srcA, const ege_Cluster2D& dstA) {
  std::vector<double> values;
  for (const ege_Cluster2D* c : {&srcA, &dstA}) {
    for (int32 i = 0; i < c->size(); ++i) {
      values.push_back((*c)[i].x);
      values.push_back((*c)[i].y);
    }
  }
  return std::string(opA) + " 2 " + std::to_string(srcA.size()) + ets_numbers(values);
}

std::string request(const char* opA, const ege_Cluster3D& srcA, const ege_Cluster3D& dstA) {
  std::vector<double> values;
  for (const ege_Cluster3D* c : {&srcA, &dstA}) {
    for (int32 i = 0; i < c->size(); ++i) {
      values.push_back((*c)[i].x);
      values.push_back((*c)[i].y);
      values.push_back((*c)[i].z);
    }
  }
  return std::string(opA) + " 3 " + std::to_string(srcA.size()) + ets_numbers(values);
}

// Each test makes its own Random from the same fixed seed, so its points do not depend on which
// tests ran before. All members draw from one generator: an added or moved draw changes all points
// after it.
struct Random {
  std::mt19937 generator{61022026};
  std::uniform_real_distribution<float> uniform{-1, 1};

  ege_Cluster2D points2D(int32 nA) {
    ege_Cluster2D c;
    for (int32 i = 0; i < nA; ++i) c.append(ets_Float2DVec(uniform(generator), uniform(generator)));
    return c;
  }
  ege_Cluster3D points3D(int32 nA) {
    ege_Cluster3D c;
    for (int32 i = 0; i < nA; ++i) {
      c.append(ets_Float3DVec(uniform(generator), uniform(generator), uniform(generator)));
    }
    return c;
  }
  // A random affine image of srcA with a little noise.
  template <class Cluster, class Alt>
  Cluster moved(const Cluster& srcA, const Alt& altA) {
    // The noise stays within 0.05 per coordinate. It keeps the target off the exact image of the
    // source, so the best fit leaves a residual worth comparing and not just rounding error.
    Cluster dst(srcA);
    dst.transform(altA);
    for (int32 i = 0; i < dst.size(); ++i) {
      auto& p = dst[i];
      p.x += 0.05f * uniform(generator);
      p.y += 0.05f * uniform(generator);
      if constexpr (std::is_same<Cluster, ege_Cluster3D>::value) p.z += 0.05f * uniform(generator);
    }
    return dst;
  }
};

// Requests and checks are filled in step, so entry i of one belongs to entry i of the other, and
// the reference is asked once for the whole batch. Residual and determinant are compared, not the
// matrix entries.
TEST_F(EgeAltTest, FitsAgreeWithIndependentLeastSquares) {
  Random random;
  struct Check {
    std::string what;
    double ours;
    double det;
  };
  std::vector<std::string> requests;
  std::vector<Check> checks;
  for (int32 round = 0; round < 4; ++round) {
    const ege_Cluster2D src = random.points2D(7);
    // A rotation with scale; in odd rounds also a reflection.
    ets_Float2DMat m(1.3f, -0.7f, 0.7f, 1.3f);
    // The first matrix has determinant 1.3 * 1.3 + 0.7 * 0.7 = 2.18, a rotation scaled by about
    // 1.476; this one has -2.18. The rotation kinds and the mirror kinds thus each meet targets of
    // both orientations.
    if (round % 2 == 1) m = ets_Float2DMat(1.3f, 0.7f, 0.7f, -1.3f);
    const ets_Float2DAlt moving(m, ets_Float2DVec(0.4f, -2));
    const ege_Cluster2D dst = random.moved(src, moving);
    const std::pair<ets_AltType, const char*> kinds[] = {
        {ets_IDENTITY, "identity"},   {ets_TRANS, "translation"},
        {ets_TRANS_SCALE, "spread"},  {ets_LINEAR, "lstsq"},
        {ets_RIGID, "rotation"},      {ets_RIGID_MIRROR, "mirror"},
        {ets_RIGID_L2, "similarity"}, {ets_RIGID_MIRROR_L2, "similarity_mirror"}};
    for (const auto& [type, op] : kinds) {
      const ets_Float2DAlt alt = src.alt(dst, type);
      requests.push_back(request(op, src, dst));
      checks.push_back(
          {std::string("2D ") + ets_string(type).cStr() + " round " + std::to_string(round),
           residual(alt, src, dst), alt.mat.det()});
    }

    const ege_Cluster3D src3 = random.points3D(8);
    ets_Float3DMat m3;
    m3.setRotation(ets_Float3DVec(0.3f, -0.5f, 0.9f));
    m3 *= 1.5f;
    // The rotation times 1.5 has determinant 1.5^3 = 3.375. Multiplying from the right by diag(1,
    // 1, -1) flips z before the rotation and makes it -3.375.
    if (round % 2 == 1) m3 = m3 * ets_Float3DMat(1, 0, 0, 0, 1, 0, 0, 0, -1);
    const ets_Float3DAlt moving3(m3, ets_Float3DVec(1, 2, 3));
    const ege_Cluster3D dst3 = random.moved(src3, moving3);
    const std::pair<ets_AltType, const char*> kinds3D[] = {
        {ets_IDENTITY, "identity"},  {ets_TRANS, "translation"},
        {ets_TRANS_SCALE, "spread"}, {ets_TRANS_SCALE_XYZ, "spread_xyz"},
        {ets_LINEAR, "lstsq"},       {ets_RIGID, "kabsch"}};
    for (const auto& [type, op] : kinds3D) {
      const ets_Float3DAlt alt = src3.alt(dst3, type);
      requests.push_back(request(op, src3, dst3));
      checks.push_back(
          {std::string("3D ") + ets_string(type).cStr() + " round " + std::to_string(round),
           residual(alt, src3, dst3), alt.mat.det()});
    }
  }
  const auto answers = ets_numpyAnswers(EGE_NUMPY_REFERENCE, requests);
  for (size_t i = 0; i < checks.size(); ++i) {
    // Each answer holds the residual and the determinant. ASSERT leaves the test at a wrong count,
    // before either is indexed.
    ASSERT_EQ(answers[i].size(), 2u) << requests[i];
    EXPECT_NEAR(checks[i].ours, answers[i][0], 1e-4 * (1 + answers[i][0])) << checks[i].what;
    // The same kind of map: rotation or reflection, and its scale.
    EXPECT_NEAR(checks[i].det, answers[i][1], 1e-3 * (1 + std::fabs(answers[i][1])))
        << checks[i].what;
  }
}

TEST_F(EgeAltTest, RigidFitIn3DMayReflect) {
  // A mirrored target: U V^T is taken as it comes, so the "rigid" fit is the
  // reflection (det -1) that reproduces the points exactly.
  Random random;
  const ege_Cluster3D src = random.points3D(6);
  ege_Cluster3D dst(src);
  // Negating z is the whole change, with no noise added, so an exact map exists and the residual
  // below is only float rounding.
  dst.transform(ets_Float3DMat(1, 0, 0, 0, 1, 0, 0, 0, -1));
  const ets_Float3DAlt alt = src.alt(dst, ets_RIGID);
  EXPECT_NEAR(alt.mat.det(), -1, 1e-4);
  EXPECT_LT(residual(alt, src, dst), 1e-8);
}

TEST_F(EgeAltTest, WorkedCases) {
  const ege_Cluster2D cross = cluster2D({{1, 0}, {-1, 0}, {0, 1}, {0, -1}});
  // The target is a quarter turn of cross: (1, 0) goes to (0, 1) and (0, 1) to (-1, 0), which are
  // the columns of the matrix. Both clusters are centred on the origin, so no shift remains.
  const ets_Float2DAlt turn = cross.alt(cluster2D({{0, 1}, {0, -1}, {-1, 0}, {1, 0}}), ets_RIGID);
  EXPECT_TRUE(turn.mat == ets_Float2DMat(0, -1, 1, 0));
  EXPECT_TRUE(turn.vec == ets_Float2DVec(0, 0));

  const ege_Cluster2D mirrored = cluster2D({{-1, 0}, {1, 0}, {0, 1}, {0, -1}});
  const ets_Float2DAlt mirror = cross.alt(mirrored, ets_RIGID_MIRROR);
  EXPECT_TRUE(mirror.mat == ets_Float2DMat(-1, 0, 0, 1));
  EXPECT_LT(residual(cross.alt(mirrored, ets_RIGID_MIRROR_L2), cross, mirrored), 1e-12);

  // A target twice the source about any point: 2 I.
  const ege_Cluster2D src = cluster2D({{0, 0}, {2, 1}, {-1, 3}, {1, -2}});
  ege_Cluster2D twice(src);
  twice.scale(ets_Float2DVec(5, -7), 2);
  for (ets_AltType type :
       {ets_TRANS_SCALE, ets_RIGID, ets_LINEAR, ets_RIGID_MIRROR, ets_RIGID_L2}) {
    const ets_Float2DMat m = src.alt(twice, type).mat;
    EXPECT_NEAR(m(0, 0), 2, 1e-5) << type;
    EXPECT_NEAR(m(1, 1), 2, 1e-5) << type;
    EXPECT_NEAR(m(0, 1), 0, 1e-5) << type;
    EXPECT_NEAR(m(1, 0), 0, 1e-5) << type;
  }
  const ege_Cluster3D src3 = cluster3D({{0, 0, 0}, {2, 1, 0}, {-1, 3, 1}, {1, -2, 2}, {0, 1, -1}});
  ege_Cluster3D twice3(src3);
  twice3.scale(ets_Float3DVec(5, -7, 1), 2);
  for (ets_AltType type : {ets_TRANS_SCALE, ets_RIGID, ets_LINEAR, ets_TRANS_SCALE_XYZ}) {
    const ets_Float3DMat m = src3.alt(twice3, type).mat;
    for (int32 j = 0; j < 3; ++j) {
      for (int32 k = 0; k < 3; ++k) EXPECT_NEAR(m(j, k), j == k ? 2 : 0, 1e-5) << type;
    }
  }

  // Equal source points: a huge spread ratio for type 3, identity for 8.
  const ege_Cluster2D same = cluster2D({{1, 1}, {1, 1}});
  const ege_Cluster2D spread = cluster2D({{0, 0}, {2, 0}});
  // The target points lie 1 from their centre (1, 0), a summed square of 2. The source spread is
  // 0, and the expected ratio has 1e-20 in its place, so the scale is about 1.4e10. The shift is
  // the target centre minus the scale times the source centre (1, 1).
  const float s = static_cast<float>(std::sqrt(2 / 1e-20));
  const ets_Float2DAlt scaled = same.alt(spread, ets_TRANS_SCALE);
  EXPECT_EQ(scaled.mat(0, 0), s);
  EXPECT_TRUE(scaled.vec == ets_Float2DVec(1 - s, -s));
  const ets_Float2DAlt similar = same.alt(spread, ets_RIGID_L2);
  EXPECT_TRUE(similar.mat == ets_Float2DMat(1, 0, 0, 1));
  EXPECT_TRUE(similar.vec == ets_Float2DVec(0, -1));
}

TEST_F(EgeAltTest, MomentSumsAreFused) {
  // u . v summed with fused multiply-adds: with u = (1, 1 + 2^-12) and
  // v = (-1, 1 + 2^-12) the product of the y parts needs one bit more than a
  // float holds, and only the fused sum keeps it once the x parts cancel.
  const float e = 1 + std::ldexp(1.0f, -12);
  const ege_Cluster2D src = cluster2D({{1, e}, {-1, -e}});
  const ege_Cluster2D dst = cluster2D({{-1, e}, {1, -e}});
  // Over both points the exact sum is 2 * (e * e - 1) = 2^-10 + 2^-23, as e * e = 1 + 2^-11 +
  // 2^-24. Rounding e * e to float first would drop the 2^-24 and give 2^-10, the value ruled out
  // at the end.
  const float p = std::ldexp(1.0f, -10) + std::ldexp(1.0f, -23);
  // The divisor is the summed square of the source, 2 * (1 + e * e) = 4 + 2^-10 + 2^-23. Floats
  // just above 4 are 2^-21 apart, so the last term rounds away.
  const float inverse = 1 / (4 + std::ldexp(1.0f, -10));
  const ets_Float2DAlt alt = src.alt(dst, ets_RIGID_L2);
  EXPECT_EQ(alt.mat(0, 0), p * inverse);
  EXPECT_NE(alt.mat(0, 0), std::ldexp(1.0f, -10) * inverse);
}

// A kind with more freedom than the points can settle gives the result of a simpler one. Equality
// is exact, so both calls have to end in the same arithmetic.
TEST_F(EgeAltTest, SmallClustersReduceTheKind) {
  Random random;
  struct Case {
    int32 n;
    ets_AltType asked;
    ets_AltType given;
  };
  const Case cases2D[] = {{1, ets_TRANS_SCALE, ets_TRANS}, {1, ets_RIGID, ets_TRANS},
                          {1, ets_LINEAR, ets_TRANS},      {1, ets_RIGID_MIRROR, ets_TRANS},
                          {2, ets_LINEAR, ets_RIGID},      {2, ets_RIGID_MIRROR, ets_RIGID}};
  for (const Case& c : cases2D) {
    const ege_Cluster2D src = random.points2D(c.n), dst = random.points2D(c.n);
    const ets_Float2DAlt asked = src.alt(dst, c.asked), given = src.alt(dst, c.given);
    EXPECT_TRUE(asked.mat == given.mat && asked.vec == given.vec) << c.n << " " << c.asked;
  }
  // In space a linear map with shift has 12 unknowns, and three points give only 9 equations. Two
  // points leave the turn about their joining line open, so the rigid kind falls to
  // ets_TRANS_SCALE.
  const Case cases3D[] = {{1, ets_TRANS_SCALE, ets_TRANS},  {1, ets_RIGID, ets_TRANS},
                          {1, ets_LINEAR, ets_TRANS},       {2, ets_RIGID, ets_TRANS_SCALE},
                          {2, ets_LINEAR, ets_TRANS_SCALE}, {3, ets_LINEAR, ets_RIGID}};
  for (const Case& c : cases3D) {
    const ege_Cluster3D src = random.points3D(c.n), dst = random.points3D(c.n);
    const ets_Float3DAlt asked = src.alt(dst, c.asked), given = src.alt(dst, c.given);
    EXPECT_TRUE(asked.mat == given.mat && asked.vec == given.vec) << c.n << " " << c.asked;
  }
  // One point, type 8: the identity matrix and the shift.
  const ets_Float2DAlt one = cluster2D({{1, 2}}).alt(cluster2D({{4, 6}}), ets_RIGID_L2);
  EXPECT_TRUE(one.mat == ets_Float2DMat(1, 0, 0, 1));
  EXPECT_TRUE(one.vec == ets_Float2DVec(3, 4));
  // Empty clusters give the identity for any number, valid or not.
  for (int32 type : {1, 5, 9, 0, 42}) {
    const ets_Float2DAlt a = ege_Cluster2D().alt(ege_Cluster2D(), static_cast<ets_AltType>(type));
    EXPECT_TRUE(a.mat == ets_Float2DMat(1, 0, 0, 1) && a.vec == ets_Float2DVec(0, 0));
    const ets_Float3DAlt b = ege_Cluster3D().alt(ege_Cluster3D(), static_cast<ets_AltType>(type));
    EXPECT_TRUE(b.mat == ets_Float3DMat(1, 0, 0, 0, 1, 0, 0, 0, 1));
  }
}

TEST_F(EgeAltTest, CoplanarLinearFitFallsBackToScale) {
  // Capture the standard output stream.
  const ert_TmplPtr<esm_OutStream> saved = esm_stdOut.streamPtrE;
  // The stream pointer has to hold a reference of its own: unref() gives up the one from new, and
  // captured is still read further down.
  esm_OutMemStream* captured = new esm_OutMemStream(esm_IO_ASCII);
  esm_stdOut.streamPtrE = captured;
  captured->unref();
  // All points have z = 1, so their offsets from the centre have no z part and a linear fit has no
  // unique solution.
  const ege_Cluster3D flat = cluster3D({{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 2, 1}});
  const ege_Cluster3D dst = cluster3D({{0, 0, 0}, {2, 0, 1}, {0, 2, 2}, {2, 4, 0}});
  const ets_Float3DAlt linear = flat.alt(dst, ets_LINEAR);
  const ets_Float3DAlt scale = flat.alt(dst, ets_TRANS_SCALE);
  esm_stdOut.flush();
  // The text is copied out because the memory stream may go away once streamPtrE is set back.
  const std::string text(reinterpret_cast<const char*>(captured->data()),
                         static_cast<size_t>(captured->size()));
  esm_stdOut.streamPtrE = saved;
  EXPECT_EQ(text, "no success\n");
  EXPECT_TRUE(linear.mat == scale.mat);
  EXPECT_TRUE(linear.vec == scale.vec);
}

TEST_F(EgeAltTest, RigidAltOfAFlatSourceIsTheIdentity) {
  // The target is the source without z, so the best map is the identity. The target says nothing
  // about z; the third row (0, 0, 1) comes from completing the rotation.
  const ege_Cluster3D src = cluster3D({{0, 0, 0}, {3, 1, 0}, {-1, 2, 0}, {2, -2, 0}});
  const ets_Float3DAlt alt = ege_rigidAlt(src, cluster2D({{0, 0}, {3, 1}, {-1, 2}, {2, -2}}));
  for (int32 j = 0; j < 3; ++j) {
    for (int32 k = 0; k < 3; ++k) EXPECT_NEAR(alt.mat(j, k), j == k ? 1 : 0, 1e-5) << j << k;
    EXPECT_NEAR(j == 0 ? alt.vec.x : j == 1 ? alt.vec.y : alt.vec.z, 0, 1e-5);
  }
  // A rotated, scaled and shifted projection is recovered.
  Random random;
  const ege_Cluster3D body = random.points3D(9);
  ets_Float3DMat r;
  r.setRotation(ets_Float3DVec(0.4f, 0.2f, -0.3f));
  ege_Cluster3D seen(body);
  seen.transform(ets_Float3DAlt(r * 2.5f, ets_Float3DVec(4, -1, 7)));
  // The projection drops z, and with it the shift of 7, so only x and y of the shift can be
  // checked. The third matrix row can still be compared, because it follows from the first two.
  const ege_Cluster2D image(seen);
  const ets_Float3DAlt fit = ege_rigidAlt(body, image);
  for (int32 j = 0; j < 3; ++j) {
    for (int32 k = 0; k < 3; ++k) EXPECT_NEAR(fit.mat(j, k), 2.5f * r(j, k), 1e-4) << j << k;
  }
  EXPECT_NEAR(fit.vec.x, 4, 1e-4);
  EXPECT_NEAR(fit.vec.y, -1, 1e-4);
  EXPECT_EQ(ebs_errorText([&] { ege_rigidAlt(body, ege_Cluster2D()); }),
            "ert_Error ets_Float3DAlt ege_rigidAlt( const ege_Cluster3D& srcA, const "
            "ege_Cluster2D& dstA ):\ncluster-sizes differ");
}

TEST_F(EgeAltTest, Errors) {
  const ege_Cluster2D two = cluster2D({{0, 0}, {1, 1}});
  const ege_Cluster2D three = cluster2D({{0, 0}, {1, 1}, {2, 0}});
  // Sizes must agree even for ets_IDENTITY, whose result does not depend on the points.
  EXPECT_EQ(ebs_errorText([&] { two.alt(three, ets_IDENTITY); }),
            "ert_Error ets_Float2DAlt ege_Cluster2D::alt( const ege_Cluster2D& clusterA, "
            "ets_AltType altTypeA ) const: clusterA.size() = '3' differs from size() = '2' ");
  EXPECT_EQ(ebs_errorText([&] { three.alt(three, ets_TRANS_SCALE_XYZ); }),
            "ert_Error ets_Float2DAlt ege_Cluster2D::alt( const ege_Cluster2D& clusterA, "
            "ets_AltType altTypeA ) const: altType 'ets_TRANS_SCALE_XYZ' is not handled");
  // The expected text carries the signature of ets_string, not of alt(): an unknown number has no
  // name, and asking for one is what throws.
  EXPECT_EQ(ebs_errorText([&] { three.alt(three, static_cast<ets_AltType>(10)); }),
            "ert_Error ebs_String ets_string( ets_AltType altTypeA ): invalid type number '10'");
  const ege_Cluster3D a = cluster3D({{0, 0, 0}, {1, 1, 1}});
  const ege_Cluster3D b = cluster3D({{0, 0, 0}});
  EXPECT_EQ(ebs_errorText([&] { a.alt(b, ets_IDENTITY); }),
            "ert_Error ets_Float3DAlt ege_Cluster3D::alt( const ege_Cluster3D& clusterA, "
            "ets_AltType altTypeA ) const: clusterA.size() = '1' differs from size() = '2' ");
  for (ets_AltType type : {ets_RIGID_MIRROR, ets_RIGID_L2, ets_RIGID_MIRROR_L2}) {
    // Cluster a has two points, a size at which ets_RIGID is reduced to a simpler kind; these
    // kinds are rejected instead.
    EXPECT_EQ(ebs_errorText([&] { a.alt(a, type); }),
              std::string("ert_Error ets_Float3DAlt ege_Cluster3D::alt( const ege_Cluster3D& "
                          "clusterA, ets_AltType altTypeA ) const: altType '") +
                  ets_string(type).cStr() + "' is not handled");
  }
}

}  // namespace
