// The closed-form fits of affine transforms between clusters that
// correspond point by point. The source points p are centred on c1 (u), the
// target points q on c2 (v); the moment sums over the centred points decide
// the matrix M, and t = c2 - M c1 maps centre onto centre.

#include "vision/ege/ege_alt.h"

#include <cmath>

#include "vision/ert/ert_numerics.h"
#include "vision/esm/esm_stream_ref.h"
#include "vision/est/est_eigen.h"

namespace {

// The threshold of every degenerate case, as a float and as a double.
constexpr float tinyFloat = 1e-20f;
constexpr double tinyDouble = 1e-20;

constexpr const char* alt2DSignature =
    "ets_Float2DAlt ege_Cluster2D::alt( const ege_Cluster2D& clusterA, ets_AltType altTypeA ) "
    "const";
constexpr const char* alt3DSignature =
    "ets_Float3DAlt ege_Cluster3D::alt( const ege_Cluster3D& clusterA, ets_AltType altTypeA ) "
    "const";

[[noreturn]] void throwNotHandled(const char* signatureA, ets_AltType altTypeA) {
  // An invalid number fails in the name lookup already.
  const ebs_String name = ets_string(altTypeA);
  throw ert_Error("%s: altType '%s' is not handled", signatureA, name.cStr());
}

// Squared lengths in float, added in double, kept as float.
float addSquare(float sumA, double squareA) { return static_cast<float>(sumA + squareA); }

// sqrt( target spread / source spread ), guarded against an empty spread.
float spreadRatio(float sourceA, float targetA) {
  if (std::fabs(sourceA) >= tinyFloat) return std::sqrt(targetA / sourceA);
  return static_cast<float>(std::sqrt(targetA / tinyDouble));
}

// The magnitudes |cos| and |sin| of the angle whose tangent is numA / denA.
void angleMagnitudes(float numA, float denA, float& cA, float& snA) {
  if (std::fabs(denA) < tinyFloat) {
    cA = 0;
    snA = 1;
    return;
  }
  const float tt = numA / denA;
  cA = static_cast<float>(std::sqrt(1.0 / (tt * tt + 1.0)));
  snA = std::sqrt(1 - cA * cA);
}

// The moment sums of two centred 2D clusters.
struct Moments2D {
  float sp = 0, sq = 0;
  float sxx = 0, sxy = 0, syx = 0, syy = 0;

  Moments2D(const ege_Cluster2D& srcA, const ets_Float2DVec& c1A, const ege_Cluster2D& dstA,
            const ets_Float2DVec& c2A) {
    for (int32 i = 0; i < srcA.size(); ++i) {
      const ets_Float2DVec u = srcA[i] - c1A;
      const ets_Float2DVec v = dstA[i] - c2A;
      sp = addSquare(sp, u.sqrNorm());
      sq = addSquare(sq, v.sqrNorm());
      sxx = ert_fma(u.x, v.x, sxx);
      sxy = ert_fma(u.x, v.y, sxy);
      syx = ert_fma(u.y, v.x, syx);
      syy = ert_fma(u.y, v.y, syy);
    }
  }

  // The sum over i of v(i) . m u(i).
  float score(const ets_Float2DMat& mA) const {
    return mA.arrE[0] * sxx + mA.arrE[1] * syx + mA.arrE[2] * sxy + mA.arrE[3] * syy;
  }
};

ets_Float2DAlt withMatrix(const ets_Float2DMat& matA, const ets_Float2DVec& c1A,
                          const ets_Float2DVec& c2A) {
  return ets_Float2DAlt(matA, c2A - matA.map(c1A));
}

ets_Float3DAlt withMatrix(const ets_Float3DMat& matA, const ets_Float3DVec& c1A,
                          const ets_Float3DVec& c2A) {
  return ets_Float3DAlt(matA, c2A - matA.map(c1A));
}

ets_Float2DMat scaled(float sA, float m00A, float m01A, float m10A, float m11A) {
  return ets_Float2DMat(sA * m00A, sA * m01A, sA * m10A, sA * m11A);
}

ets_Float2DAlt rigid2D(const Moments2D& mA, const ets_Float2DVec& c1A, const ets_Float2DVec& c2A) {
  float c, sn;
  angleMagnitudes(mA.sxy - mA.syx, mA.sxx + mA.syy, c, sn);
  const float candidates[4][2] = {{c, sn}, {c, -sn}, {-c, sn}, {-c, -sn}};
  float scores[4];
  for (int32 k = 0; k < 4; ++k) {
    const float cs = candidates[k][0], sin = candidates[k][1];
    scores[k] = mA.score(ets_Float2DMat(cs, -sin, sin, cs));
  }
  int32 best = 3;
  for (int32 k = 0; k < 3; ++k) {
    bool atLeastAll = true;
    for (int32 l = 0; l < 4; ++l) atLeastAll = atLeastAll && scores[k] >= scores[l];
    if (atLeastAll) {
      best = k;
      break;
    }
  }
  const float s = spreadRatio(mA.sp, mA.sq);
  const float cs = candidates[best][0], sin = candidates[best][1];
  return withMatrix(scaled(s, cs, -sin, sin, cs), c1A, c2A);
}

ets_Float2DAlt linear2D(const ege_Cluster2D& srcA, const ets_Float2DVec& c1A, const Moments2D& mA,
                        const ets_Float2DVec& c2A) {
  float uxx = 0, uxy = 0, uyy = 0;
  for (int32 i = 0; i < srcA.size(); ++i) {
    const ets_Float2DVec u = srcA[i] - c1A;
    uxx = ert_fma(u.x, u.x, uxx);
    uxy = ert_fma(u.x, u.y, uxy);
    uyy = ert_fma(u.y, u.y, uyy);
  }
  const float det = uxx * uyy - uxy * uxy;
  ets_Float2DMat m(1, 0, 0, 1);
  if (std::fabs(det) >= tinyFloat) {
    m = ets_Float2DMat((mA.sxx * uyy - mA.syx * uxy) / det, (mA.syx * uxx - mA.sxx * uxy) / det,
                       (mA.sxy * uyy - mA.syy * uxy) / det, (mA.syy * uxx - mA.sxy * uxy) / det);
  }
  return withMatrix(m, c1A, c2A);
}

ets_Float2DAlt rigidMirror2D(const Moments2D& mA, const ets_Float2DVec& c1A,
                             const ets_Float2DVec& c2A) {
  float c, sn, cr, snr;
  angleMagnitudes(mA.sxy - mA.syx, mA.sxx + mA.syy, c, sn);
  angleMagnitudes(-mA.sxy - mA.syx, mA.syy - mA.sxx, cr, snr);
  const ets_Float2DMat candidates[8] = {
      {c, -sn, sn, c},       {c, sn, -sn, c},     {-c, -sn, sn, -c},     {-c, sn, -sn, -c},
      {-cr, -snr, -snr, cr}, {-cr, snr, snr, cr}, {cr, -snr, -snr, -cr}, {cr, snr, snr, -cr},
  };
  float bestScore = -3.4028235e38f;
  int32 best = 0;
  for (int32 k = 0; k < 8; ++k) {
    const float score = mA.score(candidates[k]);
    if (score > bestScore) {
      bestScore = score;
      best = k;
    }
  }
  const float s = spreadRatio(mA.sp, mA.sq);
  const float* r = candidates[best].arrE;
  return withMatrix(scaled(s, r[0], r[1], r[2], r[3]), c1A, c2A);
}

// The least-squares similarity, and with mirrorA also the least-squares
// reflected similarity, keeping the one with the smaller residual.
ets_Float2DAlt similarity2D(const ege_Cluster2D& srcA, const ets_Float2DVec& c1A,
                            const ege_Cluster2D& dstA, const ets_Float2DVec& c2A, float spA,
                            bool mirrorA) {
  float p = 0, q = 0, rr = 0, tt = 0;
  for (int32 i = 0; i < srcA.size(); ++i) {
    const ets_Float2DVec u = srcA[i] - c1A;
    const ets_Float2DVec v = dstA[i] - c2A;
    p = ert_fma(u.y, v.y, ert_fma(u.x, v.x, p));
    q = ert_fma(-u.x, v.y, ert_fma(u.y, v.x, q));
    rr = ert_fma(-u.y, v.y, ert_fma(u.x, v.x, rr));
    tt = ert_fma(u.x, v.y, ert_fma(u.y, v.x, tt));
  }
  ets_Float2DMat rotation(1, 0, 0, 1), reflection(1, 0, 0, 1);
  if (std::fabs(spA) >= tinyFloat) {
    const float inverse = 1 / spA;
    rotation = ets_Float2DMat(p * inverse, q * inverse, -q * inverse, p * inverse);
    reflection = ets_Float2DMat(rr * inverse, tt * inverse, tt * inverse, -rr * inverse);
  }
  const ets_Float2DAlt first = withMatrix(rotation, c1A, c2A);
  if (!mirrorA) return first;
  const ets_Float2DAlt second = withMatrix(reflection, c1A, c2A);
  float err1 = 0, err2 = 0;
  for (int32 i = 0; i < srcA.size(); ++i) {
    err1 = addSquare(err1, (first.map(srcA[i]) - dstA[i]).sqrNorm());
    err2 = addSquare(err2, (second.map(srcA[i]) - dstA[i]).sqrNorm());
  }
  return err1 < err2 ? first : second;
}

// The type a cluster of countA points supports, the same for every layout
// of its points.
ets_AltType reduced2D(ets_AltType typeA, int32 countA) {
  if (countA == 1 && (typeA == ets_TRANS_SCALE || typeA == ets_RIGID || typeA == ets_LINEAR ||
                      typeA == ets_RIGID_MIRROR)) {
    return ets_TRANS;
  }
  if (countA == 2 && (typeA == ets_LINEAR || typeA == ets_RIGID_MIRROR)) return ets_RIGID;
  return typeA;
}

ets_AltType reduced3D(ets_AltType typeA, int32 countA) {
  const bool fitted = typeA == ets_TRANS_SCALE || typeA == ets_RIGID || typeA == ets_LINEAR;
  if (countA == 1 && fitted) return ets_TRANS;
  if (countA == 2 && (typeA == ets_RIGID || typeA == ets_LINEAR)) return ets_TRANS_SCALE;
  if (countA == 3 && typeA == ets_LINEAR) return ets_RIGID;
  return typeA;
}

float component(const ets_Float3DVec& vA, int32 kA) {
  return kA == 0 ? vA.x : kA == 1 ? vA.y : vA.z;
}

}  // namespace

ets_Float2DAlt ege_Cluster2D::alt(const ege_Cluster2D& clusterA, ets_AltType altTypeA) const {
  ets_Float2DAlt result;
  result.setIdentity();
  if (clusterA.size() != size()) {
    throw ert_Error("%s: clusterA.size() = '%i' differs from size() = '%i' ", alt2DSignature,
                    clusterA.size(), size());
  }
  if (size() == 0) return result;
  const ets_AltType type = reduced2D(altTypeA, size());
  if (type == ets_IDENTITY) return result;
  const ets_Float2DVec c1 = center();
  const ets_Float2DVec c2 = clusterA.center();
  if (type == ets_TRANS) {
    result.vec = c2 - c1;
    return result;
  }
  const Moments2D moments(*this, c1, clusterA, c2);
  switch (type) {
    case ets_TRANS_SCALE: {
      const float s = spreadRatio(moments.sp, moments.sq);
      return withMatrix(ets_Float2DMat(s, 0, 0, s), c1, c2);
    }
    case ets_RIGID:
      return rigid2D(moments, c1, c2);
    case ets_LINEAR:
      return linear2D(*this, c1, moments, c2);
    case ets_RIGID_MIRROR:
      return rigidMirror2D(moments, c1, c2);
    case ets_RIGID_L2:
      return similarity2D(*this, c1, clusterA, c2, moments.sp, false);
    case ets_RIGID_MIRROR_L2:
      return similarity2D(*this, c1, clusterA, c2, moments.sp, true);
    default:
      throwNotHandled(alt2DSignature, type);
  }
}

ets_Float3DAlt ege_Cluster3D::alt(const ege_Cluster3D& clusterA, ets_AltType altTypeA) const {
  ets_Float3DAlt result;
  result.setIdentity();
  if (clusterA.size() != size()) {
    throw ert_Error("%s: clusterA.size() = '%i' differs from size() = '%i' ", alt3DSignature,
                    clusterA.size(), size());
  }
  const int32 n = size();
  if (n == 0) return result;
  const ets_AltType type = reduced3D(altTypeA, n);
  if (type == ets_IDENTITY) return result;
  const ets_Float3DVec c1 = center();
  const ets_Float3DVec c2 = clusterA.center();
  if (type == ets_TRANS) {
    result.vec = c2 - c1;
    return result;
  }
  if (type != ets_TRANS_SCALE && type != ets_RIGID && type != ets_LINEAR &&
      type != ets_TRANS_SCALE_XYZ) {
    throwNotHandled(alt3DSignature, type);
  }
  // Per-axis spreads, the spreads and the two moment matrices
  // cross[j][k] = sum v[j] u[k] and source[j][k] = sum u[j] u[k].
  float sp = 0, sq = 0;
  float su[3] = {0, 0, 0}, sv[3] = {0, 0, 0};
  ets_FloatMat cross(3, 3), source(3, 3);
  cross.fill(0);
  source.fill(0);
  for (int32 i = 0; i < n; ++i) {
    const ets_Float3DVec u = arrPtrE[i] - c1;
    const ets_Float3DVec v = clusterA[i] - c2;
    sp = addSquare(sp, u.sqrNorm());
    sq = addSquare(sq, v.sqrNorm());
    for (int32 j = 0; j < 3; ++j) {
      su[j] = ert_fma(component(u, j), component(u, j), su[j]);
      sv[j] = ert_fma(component(v, j), component(v, j), sv[j]);
      for (int32 k = 0; k < 3; ++k) {
        cross[j][k] = ert_fma(component(v, j), component(u, k), cross[j][k]);
        source[j][k] = ert_fma(component(u, j), component(u, k), source[j][k]);
      }
    }
  }
  const float s = spreadRatio(sp, sq);
  ets_Float3DMat m(s, 0, 0, 0, s, 0, 0, 0, s);
  switch (type) {
    case ets_RIGID: {
      ets_FloatMat u, v;
      ebs_FloatArr w;
      est_svd(cross, u, w, v);
      // U V^T as it comes: a reflection is not turned back into a rotation.
      const ets_FloatMat r = u * v.transpose();
      for (int32 j = 0; j < 3; ++j) {
        for (int32 k = 0; k < 3; ++k) m(j, k) = s * r[j][k];
      }
      break;
    }
    case ets_LINEAR: {
      bool success = false;
      source.invert(&success);
      if (success) {
        const ets_FloatMat b = cross * source;
        for (int32 j = 0; j < 3; ++j) {
          for (int32 k = 0; k < 3; ++k) m(j, k) = b[j][k];
        }
      } else {
        esm_stdOut.write("no success");
        esm_stdOut.endl();
      }
      break;
    }
    case ets_TRANS_SCALE_XYZ:
      for (int32 k = 0; k < 3; ++k) m(k, k) = spreadRatio(su[k], sv[k]);
      break;
    default:
      break;
  }
  return withMatrix(m, c1, c2);
}

ets_Float3DAlt ege_rigidAlt(const ege_Cluster3D& srcA, const ege_Cluster2D& dstA) {
  if (srcA.size() != dstA.size()) {
    throw ert_Error("%s:\ncluster-sizes differ",
                    "ets_Float3DAlt ege_rigidAlt( const ege_Cluster3D& srcA, const ege_Cluster2D& "
                    "dstA )");
  }
  const ets_Float3DVec c3 = srcA.center();
  const ets_Float2DVec c2 = dstA.center();
  float exx = 0, exy = 0, exz = 0, eyy = 0, eyz = 0, ezz = 0;
  ets_Float3DMat b;
  for (int32 i = 0; i < srcA.size(); ++i) {
    const ets_Float3DVec u = srcA[i] - c3;
    const ets_Float2DVec w = dstA[i] - c2;
    exx = ert_fma(u.x, u.x, exx);
    exy = ert_fma(u.x, u.y, exy);
    exz = ert_fma(u.x, u.z, exz);
    eyy = ert_fma(u.y, u.y, eyy);
    eyz = ert_fma(u.y, u.z, eyz);
    ezz = ert_fma(u.z, u.z, ezz);
    b(0, 0) = ert_fma(w.x, u.x, b(0, 0));
    b(0, 1) = ert_fma(w.x, u.y, b(0, 1));
    b(0, 2) = ert_fma(w.x, u.z, b(0, 2));
    b(1, 0) = ert_fma(w.y, u.x, b(1, 0));
    b(1, 1) = ert_fma(w.y, u.y, b(1, 1));
    b(1, 2) = ert_fma(w.y, u.z, b(1, 2));
  }
  // A flat source has no depth to fit; its plane is kept.
  if (static_cast<double>(ezz) * 1e8 < static_cast<double>(exx + eyy)) {
    exz = eyz = 0;
    ezz = 1;
  }
  ets_Float3DMat e(exx, exy, exz, exy, eyy, eyz, exz, eyz, ezz);
  const ets_Float3DMat a = b * e.invert();
  ets_Float3DVec r1(a(0, 0), a(0, 1), a(0, 2));
  ets_Float3DVec r2(a(1, 0), a(1, 1), a(1, 2));
  // Symmetric orthogonalisation: both rows lose f (r1 + r2), f the smaller
  // root of f^2 - f + k = 0.
  ets_Float3DVec g = r1 + r2;
  const double gg = g.sqrNorm();
  if (gg >= tinyDouble) {
    const float k = static_cast<float>((r1 * r2) / gg);
    const double f = 0.5 - std::sqrt(std::fmax(0.0, 0.25 - k));
    g *= static_cast<float>(f);
    r1 -= g;
    r2 -= g;
  }
  const float sigma = static_cast<float>(std::sqrt((r1.sqrNorm() + r2.sqrNorm()) * 0.5));
  if (r1.sqrNorm() >= tinyDouble) r1.normalize();
  if (r2.sqrNorm() >= tinyDouble) r2.normalize();
  const ets_Float3DVec r3 = r1.cross(r2);
  const ets_Float3DMat m(sigma * r1.x, sigma * r1.y, sigma * r1.z, sigma * r2.x, sigma * r2.y,
                         sigma * r2.z, sigma * r3.x, sigma * r3.y, sigma * r3.z);
  return ets_Float3DAlt(m, ets_Float3DVec(c2.x, c2.y, 0) - m.map(c3));
}
