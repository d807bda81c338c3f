"""Reference coefficients of radial-basis-function maps in float64 by NumPy.

Reads one request per line from standard input, "KIND SIGMA D N p... b...",
with the N source points p of dimension D in point order and the right-hand
sides b, one block of N values per coordinate, and writes the sigma used
(for the *_auto kinds the square root of the smallest squared distance
between two points) followed by the D blocks of coefficients solving
K c = b, K[i][j] = phi(|p_i - p_j|), computed by numpy.linalg.solve.

  linear  r          tps   r^2 ln r (0 at 0)   gauss  exp(-r^2 / sigma^2)
  hairy   sqrt(r^2 + sigma^2)                  trans  1 - t^2 (3 - 2t), t = r / sigma, 0 beyond
  cubic   1 + 6 t^2 (t - 1) up to t = 1/2, 2 (1 - t)^3 up to 1, 0 beyond
"""
import sys

import numpy as np


def phi(kind, r, sigma):
    t = r / sigma
    with np.errstate(divide="ignore", invalid="ignore"):
        if kind == "linear":
            return r
        if kind == "tps":
            return np.where(r > 0, r * r * np.log(np.where(r > 0, r, 1.0)), 0.0)
        if kind == "gauss":
            return np.exp(-(r * r) / sigma**2)
        if kind == "hairy":
            return np.sqrt(r * r + sigma**2)
        if kind == "trans":
            return np.where(r <= sigma, 1 - t * t * (3 - 2 * t), 0.0)
        if kind == "cubic":
            return np.where(t <= 0.5, 1 + 6 * t * t * (t - 1), np.where(t <= 1, 2 * (1 - t) ** 3, 0.0))
    raise ValueError("unknown kind " + kind)


def main():
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        kind, sigma, d, n = words[0], float(words[1]), int(words[2]), int(words[3])
        numbers = np.array([float(word) for word in words[4:]])
        p = numbers[: n * d].reshape(n, d)
        b = numbers[n * d : 2 * n * d].reshape(d, n)
        r = np.sqrt(np.sum((p[:, None, :] - p[None, :, :]) ** 2, axis=2))
        if kind.endswith("_auto"):
            kind = kind[: -len("_auto")]
            sigma = float(np.sqrt(np.min(r[~np.eye(n, dtype=bool)] ** 2)))
        k = phi(kind, r, sigma)
        c = np.linalg.solve(k, b.T).T
        print(repr(sigma), " ".join(repr(float(v)) for v in c.ravel()))


if __name__ == "__main__":
    main()
