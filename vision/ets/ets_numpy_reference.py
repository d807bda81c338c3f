"""Reference results of dense linear algebra in float64 by NumPy/LAPACK.

Reads one request per line from standard input and writes one line of
results per request, the numbers in row order:

  inv N a...            the inverse of the N x N matrix a
  solve N a... b...     x with a x = b
  chol N a...           the lower triangular L with L L^T = a
  house H W C R a...    H a with H = I - 2 v v^T / (v^T v), v the Householder
                        vector that zeroes column C of the H x W matrix a
                        below row R, then 2 v / (v^T v)
"""
import sys

import numpy as np


def matrix(values, rows, cols):
    return np.array(values[: rows * cols], dtype=np.float64).reshape(rows, cols)


def householder(h, w, col, row, a):
    x = np.zeros(h)
    x[row:] = a[row:, col]
    v = x.copy()
    norm = np.linalg.norm(x)
    v[row] += norm if x[row] > 0 else -norm
    hmat = np.eye(h) - 2.0 * np.outer(v, v) / v.dot(v)
    return np.concatenate([(hmat @ a).ravel(), 2.0 * v / v.dot(v)])


def answer(words):
    op = words[0]
    numbers = [float(word) for word in words[1:]]
    if op == "house":
        h, w, col, row = (int(n) for n in numbers[:4])
        return householder(h, w, col, row, matrix(numbers[4:], h, w))
    n = int(numbers[0])
    a = matrix(numbers[1:], n, n)
    if op == "inv":
        return np.linalg.inv(a).ravel()
    if op == "solve":
        return np.linalg.solve(a, np.array(numbers[1 + n * n :], dtype=np.float64))
    if op == "chol":
        return np.linalg.cholesky(a).ravel()
    raise ValueError("unknown request " + op)


def main():
    for line in sys.stdin:
        words = line.split()
        if words:
            print(" ".join(repr(float(value)) for value in answer(words)))


if __name__ == "__main__":
    main()
