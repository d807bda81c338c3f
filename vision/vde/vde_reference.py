#!/usr/bin/python3
"""Independent reference for the image transform tests.

  downscale F X1 Y1 X2 Y2 PGM|PPM
                       the block average of the picture's region (clipped
                       to the picture; the whole picture when its area is
                       not positive) by NumPy reshape-sum of F x F blocks:
                       F = 2 gives (sum + 2) >> 2, F >= 3 the float32
                       product of the sum and float32(1 / F^2), rounded half
                       to even; one value per line, channels interleaved
"""
import sys

import numpy as np
from PIL import Image


def main(argv):
    if argv[0] == "downscale":
        f = int(argv[1])
        x1, y1, x2, y2 = (int(v) for v in argv[2:6])
        with Image.open(argv[6]) as image:
            pixels = np.asarray(image, dtype=np.int64)
        if pixels.ndim == 2:
            pixels = pixels[:, :, np.newaxis]
        height, width = pixels.shape[0], pixels.shape[1]
        if (x2 - x1) * (y2 - y1) > 0:
            x1, y1 = max(x1, 0), max(y1, 0)
            x2, y2 = max(min(x2, width), x1), max(min(y2, height), y1)
        else:
            x1, y1, x2, y2 = 0, 0, width, height
        w, h = (x2 - x1) // f, (y2 - y1) // f
        region = pixels[y1 : y1 + f * h, x1 : x1 + f * w, :]
        sums = region.reshape(h, f, w, f, -1).sum(axis=(1, 3))
        if f == 1:
            out = sums
        elif f == 2:
            out = (sums + 2) >> 2
        else:
            scale = np.float32(1.0 / (f * f))
            out = np.rint(sums.astype(np.float32) * scale).astype(np.int64)
        print(w, h)
        for value in out.flatten():
            print(value)


if __name__ == "__main__":
    main(sys.argv[1:])
