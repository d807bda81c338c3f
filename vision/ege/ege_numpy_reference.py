"""Reference residuals of cluster alignments in float64 by NumPy/LAPACK.

Reads one request per line from standard input, "OP D N p... q..." with N
source points p and N target points q of dimension D in point order, and
writes the sum over the points of |T p - q|^2 for the best transform T of
the kind OP, after a blank the determinant of its linear part:

  identity     the identity
  translation  the least-squares translation
  spread       the spread ratio sqrt(|v|^2 / |u|^2) of the centred points
               u and v as a uniform scale
  spread_xyz   one such ratio per axis
  lstsq        any affine map (numpy.linalg.lstsq)
  rotation     a rotation scaled by the spread ratio (2D: the angle of
               sum u x v, sum u . v)
  mirror       the better of that rotation and the reflection fitted alike
  similarity   the least-squares similarity, rotation and scale together
               (Umeyama), 2D
  similarity_mirror  the better of that and the least-squares reflected one
  kabsch       3D: U V^T of the SVD of sum v u^T, with no sign correction,
               scaled by the spread ratio
"""
import sys

import numpy as np


def residual(p, q, m, t):
    return float(np.sum((p @ m.T + t - q) ** 2))


def fit(op, p, q):
    cp, cq = p.mean(axis=0), q.mean(axis=0)
    u, v = p - cp, q - cq
    spread = np.sqrt(np.sum(v**2) / np.sum(u**2))
    d = p.shape[1]
    if op == "identity":
        return np.eye(d), np.zeros(d)
    if op == "translation":
        return np.eye(d), cq - cp
    if op == "spread":
        return spread * np.eye(d), cq - spread * cp
    if op == "spread_xyz":
        m = np.diag(np.sqrt(np.sum(v**2, axis=0) / np.sum(u**2, axis=0)))
        return m, cq - m @ cp
    if op == "lstsq":
        x = np.linalg.lstsq(np.hstack([p, np.ones((len(p), 1))]), q, rcond=None)[0]
        return x[:-1].T, x[-1]

    def centred(m):
        return m, cq - m @ cp

    def plane(mirror):
        # Complex numbers: v = z u for a similarity, v = z conj(u) for a
        # reflected one.
        zu = u[:, 0] + 1j * u[:, 1]
        zv = v[:, 0] + 1j * v[:, 1]
        base = np.conj(zu) if mirror else zu
        z = np.sum(np.conj(base) * zv) / np.sum(np.abs(base) ** 2)
        a, b = z.real, z.imag
        if mirror:
            return np.array([[a, b], [b, -a]])
        return np.array([[a, -b], [b, a]])

    if op in ("rotation", "mirror"):
        fits = [plane(False)]
        if op == "mirror":
            fits.append(plane(True))
        best = None
        for m in fits:
            m = spread * m / np.sqrt(abs(np.linalg.det(m)))
            candidate = centred(m)
            if best is None or residual(p, q, *candidate) < residual(p, q, *best):
                best = candidate
        return best
    if op == "similarity":
        return centred(plane(False))
    if op == "similarity_mirror":
        first, second = centred(plane(False)), centred(plane(True))
        return first if residual(p, q, *first) <= residual(p, q, *second) else second
    if op == "kabsch":
        w, _, vt = np.linalg.svd(v.T @ u)
        return centred(spread * (w @ vt))
    raise ValueError("unknown request " + op)


def main():
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        d, n = int(words[1]), int(words[2])
        numbers = np.array([float(word) for word in words[3:]])
        p = numbers[: n * d].reshape(n, d)
        q = numbers[n * d : 2 * n * d].reshape(n, d)
        m, t = fit(words[0], p, q)
        print(repr(residual(p, q, m, t)), repr(float(np.linalg.det(m))))


if __name__ == "__main__":
    main()
