"""A reference Kalman filter in float64 by NumPy.

Reads one request per line from standard input,
  "N M STEPS F... Q... P0... R... x0... (H... z...) per step"
with the N x N transition F, process noise Q and initial covariance P0,
the M x M measurement noise R and the initial state x0, then for every step
the M x N measurement matrix H and the M measurements z, all in row order.
Every step is a measurement update with the gain P H^T (H P H^T + R)^-1,
followed by the prediction x = F x, P = F P F^T + Q. Writes, per step, the
state and the covariance (row order) after the measurement update, all on
one line.
"""
import sys

import numpy as np


def main():
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        n, m, steps = int(words[0]), int(words[1]), int(words[2])
        values = iter(float(word) for word in words[3:])

        def take(rows, cols):
            return np.array([next(values) for _ in range(rows * cols)]).reshape(rows, cols)

        f, q, p, r = take(n, n), take(n, n), take(n, n), take(m, m)
        x = take(n, 1)
        out = []
        for _ in range(steps):
            h, z = take(m, n), take(m, 1)
            s = h @ p @ h.T + r
            k = p @ h.T @ np.linalg.inv(s)
            x = x + k @ (z - h @ x)
            p = p - k @ h @ p
            out.extend(x.ravel())
            out.extend(p.ravel())
            x = f @ x
            p = f @ p @ f.T + q
        print(" ".join(repr(float(v)) for v in out))


if __name__ == "__main__":
    main()
