#include "vision/est/est_eigen.h"

#include <cmath>
#include <vector>

#include "vision/ebs/ebs_arithmetic.h"
#include "vision/ert/ert_error.h"
#include "vision/ert/ert_numerics.h"

namespace {

constexpr const char* eigenSymSignature =
    "void est_eigenSym( ets_FloatMat& sA, ebs_FloatArr& valueArrA, ets_FloatMat& vecMatA, int32 "
    "firstA, int32 countA, int32 zeroTailA )";

// Pivots and Rayleigh quotients of smaller magnitude than this keep their
// sign at this magnitude (0 counts as negative).
constexpr double tinyValue = 1e-20;
constexpr int32 maxStartVectors = 100;
constexpr int32 maxRefinements = 100;
constexpr int32 maxBlockPasses = 100;

double clampTiny(double valueA) {
  if (std::fabs(valueA) >= tinyValue) return valueA;
  return valueA > 0 ? tinyValue : -tinyValue;
}

typedef std::vector<double> Vec;

double dot(const Vec& aA, const Vec& bA) {
  return ebs_dotProduct(aA.data(), bA.data(), static_cast<int32>(aA.size()));
}

// Scales to unit length; false (and unchanged) for a zero or non-finite length.
bool normalize(Vec& vA) {
  const double length = std::sqrt(dot(vA, vA));
  if (!(length > 0) || !std::isfinite(length)) return false;
  for (double& value : vA) value /= length;
  return true;
}

// vA loses its component along the unit vector eA.
void removeComponent(Vec& vA, const Vec& eA) {
  const double along = dot(eA, vA);
  for (size_t k = 0; k < vA.size(); ++k) vA[k] -= along * eA[k];
}

// The symmetric tridiagonal matrix: diagonal d and off-diagonal e (e[k]
// couples rows k and k + 1), and the LDU factorisation of T - shift I
// without pivoting: the pivots and the multipliers of L.
struct Tridiagonal {
  int32 n = 0;
  Vec d, e;
  Vec pivot, lower;

  void factor(double shiftA) {
    pivot.assign(n, 0);
    lower.assign(n, 0);
    pivot[0] = clampTiny(d[0] - shiftA);
    for (int32 k = 1; k < n; ++k) {
      lower[k] = e[k - 1] / pivot[k - 1];
      pivot[k] = clampTiny(d[k] - shiftA - lower[k] * e[k - 1]);
    }
  }

  // x with (T - shift I) x = bA for the factored shift.
  Vec solve(const Vec& bA) const {
    Vec x(bA);
    for (int32 k = 1; k < n; ++k) x[k] -= lower[k] * x[k - 1];
    x[n - 1] /= pivot[n - 1];
    for (int32 k = n - 2; k >= 0; --k) x[k] = (x[k] - e[k] * x[k + 1]) / pivot[k];
    return x;
  }

  Vec times(const Vec& yA) const {
    Vec w(n);
    for (int32 k = 0; k < n; ++k) {
      double sum = d[k] * yA[k];
      if (k > 0) sum += e[k - 1] * yA[k - 1];
      if (k + 1 < n) sum += e[k] * yA[k + 1];
      w[k] = sum;
    }
    return w;
  }
};

// The seeded random vectors of one call: components r - 0.5, each r the
// library's random value seeded by the one before.
struct RandomChain {
  double seed = 0;

  Vec next(int32 nA) {
    Vec v(nA);
    for (double& value : v) {
      seed = ebs_random(seed);
      value = seed - 0.5;
    }
    return v;
  }
};

// Householder reduction of sA to tridiagonal form in place; qA accumulates
// the reflections, so that sA_before = Q T Q^T. The packed tridiagonal is
// returned as diagonal and off-diagonal.
void tridiagonalize(ets_FloatMat& sA, ets_FloatMat& qA, Tridiagonal& triA) {
  const int32 m = sA.height();
  qA.setIdentity(m);
  std::vector<float> u, p;
  for (int32 i = m - 1; i >= 1; --i) {
    float* row = sA[i].arrPtrE;
    u.assign(row, row + i);
    const float x = ebs_dotProduct(u.data(), u.data(), i);
    double sigma = std::sqrt(static_cast<double>(x));
    if (u[i - 1] <= 0) sigma = -sigma;
    const double h = (x + 2.0 * u[i - 1] * sigma + sigma * sigma) / 2.0;
    // A zero row needs no reflection.
    if (h == 0) continue;
    u[i - 1] = static_cast<float>(u[i - 1] + sigma);
    p.assign(i + 1, 0);
    for (int32 j = 0; j <= i; ++j) {
      p[j] = static_cast<float>(ebs_dotProduct(sA[j].arrPtrE, u.data(), i) / h);
    }
    const float k = static_cast<float>(ebs_dotProduct(u.data(), p.data(), i) / (2.0 * h));
    std::vector<float> q(i);
    for (int32 j = 0; j < i; ++j) q[j] = p[j] - k * u[j];
    for (int32 j = 0; j < i; ++j) {
      for (int32 l = 0; l < i; ++l) sA[j][l] -= u[l] * q[j] + u[j] * q[l];
    }
    const float coupling = u[i - 1] * p[i];
    sA[i][i - 1] -= coupling;
    sA[i - 1][i] -= coupling;
    for (int32 l = 0; l < i - 1; ++l) sA[i][l] = sA[l][i] = 0;
    for (int32 r = 0; r < m; ++r) {
      const float f = static_cast<float>(ebs_dotProduct(qA[r].arrPtrE, u.data(), i) / h);
      for (int32 l = 0; l < i; ++l) qA[r][l] -= f * u[l];
    }
  }
  triA.n = m;
  triA.d.assign(m, 0);
  triA.e.assign(m - 1, 0);
  for (int32 k = 0; k < m; ++k) triA.d[k] = sA[k][k];
  for (int32 k = 0; k + 1 < m; ++k) triA.e[k] = sA[k + 1][k];
}

// One explicit shifted QR step on rows and columns 0 .. endA of the
// tridiagonal (d, e): T - mu I = Q R, T becomes R Q + mu I. R has two
// super-diagonals and R Q is tridiagonal again, so only a band is touched.
void qrStep(Vec& dA, Vec& eA, int32 endA, double muA) {
  const int32 n = endA + 1;
  std::vector<double> a(static_cast<size_t>(n) * n, 0);
  auto at = [&](int32 iA, int32 jA) -> double& { return a[static_cast<size_t>(iA) * n + jA]; };
  for (int32 k = 0; k < n; ++k) {
    at(k, k) = dA[k] - muA;
    if (k + 1 < n) at(k, k + 1) = at(k + 1, k) = eA[k];
  }
  std::vector<double> cosArr(n, 1), sinArr(n, 0);
  for (int32 k = 0; k + 1 < n; ++k) {
    const double x = at(k, k), y = at(k + 1, k);
    const double r = std::hypot(x, y);
    const double c = r == 0 ? 1 : x / r, s = r == 0 ? 0 : y / r;
    cosArr[k] = c;
    sinArr[k] = s;
    for (int32 j = k; j <= k + 2 && j < n; ++j) {
      const double top = at(k, j), bottom = at(k + 1, j);
      at(k, j) = c * top + s * bottom;
      at(k + 1, j) = -s * top + c * bottom;
    }
  }
  for (int32 k = 0; k + 1 < n; ++k) {
    const double c = cosArr[k], s = sinArr[k];
    for (int32 i = k > 2 ? k - 2 : 0; i <= k + 1; ++i) {
      const double left = at(i, k), right = at(i, k + 1);
      at(i, k) = c * left + s * right;
      at(i, k + 1) = -s * left + c * right;
    }
  }
  for (int32 k = 0; k < n; ++k) {
    dA[k] = at(k, k) + muA;
    if (k + 1 < n) eA[k] = at(k + 1, k);
  }
}

// The eigenvalues of the tridiagonal matrix in position order, by shifted
// QR sweeps with the Wilkinson shift; the active block shrinks from the end
// as its last off-diagonal becomes negligible.
Vec tridiagonalEigenvalues(const Tridiagonal& triA) {
  const int32 m = triA.n;
  Vec d(triA.d), e(triA.e);
  int32 end = m - 1;
  for (int32 sweep = 0; end >= 1 && sweep < 30 * m; ++sweep) {
    const double a = d[end - 1], b = d[end], c = e[end - 1];
    const double mean = (a + b) / 2;
    const double radius = std::sqrt((a - b) * (a - b) / 4 + c * c);
    const double mu = mean > b ? mean - radius : mean + radius;
    qrStep(d, e, end, mu);
    while (end >= 1) {
      const double last = e[end - 1];
      if (!(last * last < 1e-8 * (d[end - 1] * d[end - 1] + d[end] * d[end]))) break;
      e[end - 1] = 0;
      --end;
    }
  }
  return d;
}

struct EigenPair {
  bool found = false;
  Vec vector;
  double value = 0;
};

// Inverse iteration for the eigenvalues valuesA (descending) of triA. Each
// found vector is orthogonal to those found before it; completeA skips zero
// eigenvalues (the completion gives them vectors).
std::vector<EigenPair> inverseIteration(const Tridiagonal& triA, const ebs_FloatArr& valuesA,
                                        bool completeA, RandomChain& randomA) {
  const int32 m = triA.n;
  const int32 count = valuesA.size();
  std::vector<EigenPair> pairs(count);
  std::vector<Vec> starts;
  for (int32 i = 0; i < (m < maxStartVectors ? m : maxStartVectors); ++i) {
    starts.push_back(randomA.next(m));
  }
  std::vector<const Vec*> accepted;
  Tridiagonal tri(triA);
  for (int32 j = 0; j < count; ++j) {
    const double lambda = valuesA[j];
    if (completeA && lambda == 0) continue;
    tri.factor(lambda);
    Vec y;
    double best = -1;
    for (Vec& start : starts) {
      normalize(start);
      Vec x = tri.solve(start);
      const double sq = dot(x, x);
      if (std::isfinite(sq) && sq > best) {
        best = sq;
        y.swap(x);
      }
      if (best > 10000) break;
    }
    if (!(best > 1)) continue;
    normalize(y);
    double previous = 0;
    for (int32 pass = 0; pass < maxRefinements; ++pass) {
      const Vec w = tri.times(y);
      const double rho = clampTiny(dot(y, w));
      double res = 0;
      for (int32 k = 0; k < m; ++k) res += (w[k] / rho - y[k]) * (w[k] / rho - y[k]);
      if (pass >= 3) {
        if (res >= previous) break;
        tri.factor(rho);
      }
      previous = res;
      Vec next = tri.solve(y);
      if (!normalize(next)) break;
      y.swap(next);
    }
    const double mu = clampTiny(dot(y, tri.times(y)));
    for (double& value : y) value = static_cast<float>(value);
    bool closerToLater = false;
    for (int32 k = j + 1; k < count; ++k) {
      const double later = valuesA[k];
      if ((later - mu) * (later - mu) < (lambda - mu) * (lambda - mu)) closerToLater = true;
    }
    if (closerToLater) continue;
    for (const Vec* e : accepted) removeComponent(y, *e);
    if (!(dot(y, y) > 0.99)) continue;
    normalize(y);
    for (double& value : y) value = static_cast<float>(value);
    pairs[j].found = true;
    pairs[j].vector.swap(y);
    pairs[j].value = mu;
    accepted.push_back(&pairs[j].vector);
    for (Vec& start : starts) removeComponent(start, pairs[j].vector);
  }
  return pairs;
}

// A fresh random vector orthogonal to the unit vectors othersA, normalised.
Vec orthogonalRandom(RandomChain& randomA, int32 nA, const std::vector<const Vec*>& othersA) {
  Vec v = randomA.next(nA);
  // Twice, so that rounding leaves no component along the others.
  for (int32 round = 0; round < 2; ++round) {
    for (const Vec* other : othersA) removeComponent(v, *other);
  }
  normalize(v);
  return v;
}

// Gives every index that inverse iteration left without a vector one from
// the orthogonal complement of the vectors found: random ones when the
// missing eigenvalues are negligible, else a block power iteration inside
// that complement.
void complete(const Tridiagonal& triA, const ebs_FloatArr& valuesA, std::vector<EigenPair>& pairsA,
              RandomChain& randomA) {
  const int32 m = triA.n;
  std::vector<int32> failed;
  std::vector<const Vec*> accepted;
  double f = 0, g = 0;
  for (int32 j = 0; j < static_cast<int32>(pairsA.size()); ++j) {
    g = std::fmax(g, valuesA[j]);
    if (pairsA[j].found) {
      accepted.push_back(&pairsA[j].vector);
    } else {
      failed.push_back(j);
      f = std::fmax(f, std::fabs(valuesA[j]));
    }
  }
  if (failed.empty()) return;
  if (f < 1e-5 * g) {
    for (int32 j : failed) {
      pairsA[j].vector = orthogonalRandom(randomA, m, accepted);
      pairsA[j].value = valuesA[j];
      pairsA[j].found = true;
      accepted.push_back(&pairsA[j].vector);
    }
    return;
  }
  const int32 blockSize = static_cast<int32>(failed.size());
  std::vector<Vec> basis;
  basis.reserve(blockSize);
  for (int32 t = 0; t < blockSize; ++t) {
    std::vector<const Vec*> others(accepted);
    for (const Vec& b : basis) others.push_back(&b);
    basis.push_back(orthogonalRandom(randomA, m, others));
  }
  std::vector<Vec> block(basis);
  Vec nu(blockSize, 0);
  for (int32 pass = 0; pass < maxBlockPasses; ++pass) {
    double change = 0;
    for (int32 t = 0; t < blockSize; ++t) {
      Vec w = triA.times(block[t]);
      nu[t] = std::sqrt(dot(w, w));
      if (nu[t] > 0) {
        for (double& value : w) value /= nu[t];
      }
      double distance = 0;
      for (int32 k = 0; k < m; ++k) distance += (w[k] - block[t][k]) * (w[k] - block[t][k]);
      change += distance * distance;
      Vec projected(m, 0);
      for (const Vec& b : basis) {
        const double along = dot(b, w);
        for (int32 k = 0; k < m; ++k) projected[k] += along * b[k];
      }
      for (int32 s = 0; s < t; ++s) removeComponent(projected, block[s]);
      // A vector that T maps to nothing inside the block stays as it is.
      if (normalize(projected)) block[t].swap(projected);
    }
    if (change < blockSize * 1e-10) break;
  }
  for (int32 t = 0; t < blockSize; ++t) {
    EigenPair& pair = pairsA[failed[t]];
    pair.vector = block[t];
    for (double& value : pair.vector) value = static_cast<float>(value);
    pair.value = nu[t];
    pair.found = true;
  }
}

}  // namespace

void est_eigenSym(ets_FloatMat& sA, ebs_FloatArr& valueArrA, ets_FloatMat& vecMatA, int32 firstA,
                  int32 countA, int32 zeroTailA) {
  const int32 m = sA.height();
  sA.checkRows(eigenSymSignature);
  if (sA.width() != m) throw ert_Error("%s: not a square matrix", eigenSymSignature);
  if (m < 2) throw ert_Error("%s: matrix size %i is below 2", eigenSymSignature, m);
  const int32 first = firstA < 0 ? 0 : (firstA < m ? firstA : m);
  int32 count = m - first;
  if (countA != -1) count = countA < 0 ? 0 : (countA < count ? countA : count);

  ets_FloatMat q;
  Tridiagonal tri;
  tridiagonalize(sA, q, tri);

  const Vec diagonal = tridiagonalEigenvalues(tri);
  ebs_FloatArr values;
  values.size(m);
  for (int32 k = 0; k < m; ++k) {
    const float value = static_cast<float>(diagonal[k]);
    values[k] = value > 0 ? value : 0;
  }
  valueArrA.sort(values, 1);
  for (int32 k = m - (zeroTailA < m ? zeroTailA : m); k < m; ++k) valueArrA[k] = 0;
  for (int32 k = 0; k < count; ++k) valueArrA[k] = valueArrA[k + first];
  valueArrA.size(count);

  RandomChain random;
  if (count > 0) random.seed = valueArrA[0] >= 1 ? 1.0 / valueArrA[0] : valueArrA[0];
  const bool completeForm = firstA == 0 && countA == -1;
  std::vector<EigenPair> pairs = inverseIteration(tri, valueArrA, completeForm, random);
  if (completeForm) complete(tri, valueArrA, pairs, random);

  int32 found = 0;
  for (const EigenPair& pair : pairs) found += pair.found ? 1 : 0;
  vecMatA.size(m, found);
  int32 row = 0;
  for (const EigenPair& pair : pairs) {
    if (!pair.found) continue;
    valueArrA[row] = static_cast<float>(pair.value);
    for (int32 j = 0; j < m; ++j) {
      float sum = 0;
      for (int32 k = 0; k < m; ++k) sum = ert_fma(q[j][k], static_cast<float>(pair.vector[k]), sum);
      vecMatA[row][j] = sum;
    }
    ++row;
  }
  valueArrA.size(found);
}

void est_svd(const ets_FloatMat& aA, ets_FloatMat& uA, ebs_FloatArr& dA, ets_FloatMat& vA) {
  aA.checkRows(
      "void est_svd( const ets_FloatMat& aA, ets_FloatMat& uA, ebs_FloatArr& dA, ets_FloatMat& "
      "vA )");
  const int32 n = aA.height();
  const int32 m = aA.width();
  ets_FloatMat gram(m, m);
  gram.fill(0);
  for (int32 r = 0; r < n; ++r) {
    const float* row = aA[r].arrPtrE;
    for (int32 j = 0; j < m; ++j) {
      for (int32 k = 0; k <= j; ++k) gram[j][k] = ert_fma(row[j], row[k], gram[j][k]);
    }
  }
  for (int32 j = 0; j < m; ++j) {
    for (int32 k = j + 1; k < m; ++k) gram[j][k] = gram[k][j];
  }
  ets_FloatMat v;
  est_eigenSym(gram, dA, v, 0, -1, m > n ? m - n : 0);
  const int32 count = dA.size();
  std::vector<float> factor(count);
  for (int32 k = 0; k < count; ++k) {
    dA[k] = dA[k] > 0 ? std::sqrt(dA[k]) : 0;
    // Compared in double: the float nearest to 1e-10 lies above it and is kept.
    factor[k] = static_cast<double>(dA[k]) > 1e-10 ? 1.0f / dA[k] : 0;
  }
  uA.size(count, n);
  for (int32 r = 0; r < n; ++r) {
    for (int32 k = 0; k < count; ++k) {
      uA[r][k] = factor[k] * ebs_dotProduct(aA[r].arrPtrE, v[k].arrPtrE, m);
    }
  }
  vA = v.transpose();
}
