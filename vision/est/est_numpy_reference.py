"""Reference eigenvalues and singular values in float64 by NumPy/LAPACK.

Reads one request per line from standard input and writes one line of
results per request:

  svd R C a...     the C singular values of the R x C matrix a (row order),
                   descending, padded with zeros when R < C
  eigh N a...      the eigenvalues of the symmetric N x N matrix a, descending
"""
import sys

import numpy as np


def answer(words):
    op = words[0]
    numbers = [float(word) for word in words[1:]]
    if op == "svd":
        rows, cols = int(numbers[0]), int(numbers[1])
        a = np.array(numbers[2 : 2 + rows * cols]).reshape(rows, cols)
        values = np.linalg.svd(a, compute_uv=False)
        return np.concatenate([values, np.zeros(cols - len(values))])
    if op == "eigh":
        n = int(numbers[0])
        a = np.array(numbers[1 : 1 + n * n]).reshape(n, n)
        return np.sort(np.linalg.eigh(a)[0])[::-1]
    raise ValueError("unknown request " + op)


def main():
    for line in sys.stdin:
        words = line.split()
        if words:
            print(" ".join(repr(float(value)) for value in answer(words)))


if __name__ == "__main__":
    main()
