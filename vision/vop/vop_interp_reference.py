"""Reference values of a piecewise-linear table in float64 by numpy.interp.

Reads one request per line from standard input, "K k... v... x...": K keys
k (ascending), their K values v, then the arguments x; writes the table's
value at each x, clamped to the end values outside the keys.
"""
import sys

import numpy as np

for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    count = int(words[0])
    numbers = np.array([float(w) for w in words[1:]])
    keys, values, xs = numbers[:count], numbers[count:2 * count], numbers[2 * count:]
    print(" ".join("%.17g" % y for y in np.interp(xs, keys, values)))
