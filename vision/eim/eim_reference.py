#!/usr/bin/python3
"""Independent references for the image tests.

  luma PPM                      Pillow's convert('L') of an RGB picture, one
                                value per line
  pyramid DEPTH PGM              every level 1 .. DEPTH - 1 of a byte pyramid by
                                NumPy reshape-sum of 2 x 2 blocks, (sum + 2) >> 2;
                                one value per line, level after level
  warp ORDER A B C D TX TY W H PGM
                                scipy.ndimage.affine_transform of the grey
                                picture (mode 'nearest') into W x H, where the
                                destination pixel (x, y) samples the source at
                                (A x + B y + TX, C x + D y + TY); one line per
                                pixel: the value and whether either source
                                coordinate lies within 1e-3 of a half pixel
"""
import sys

import numpy as np
from PIL import Image
from scipy import ndimage


def main(argv):
    if argv[0] == "luma":
        with Image.open(argv[1]) as image:
            for value in image.convert("L").getdata():
                print(value)
    elif argv[0] == "pyramid":
        depth = int(argv[1])
        with Image.open(argv[2]) as image:
            level = np.asarray(image, dtype=np.int64)
        for _ in range(1, depth):
            h, w = level.shape[0] // 2, level.shape[1] // 2
            sums = level[: 2 * h, : 2 * w].reshape(h, 2, w, 2).sum(axis=(1, 3))
            level = (sums + 2) >> 2
            for value in level.flatten():
                print(value)
    elif argv[0] == "warp":
        order = int(argv[1])
        a, b, c, d, tx, ty = (float(v) for v in argv[2:8])
        w, h = int(argv[8]), int(argv[9])
        with Image.open(argv[10]) as image:
            source = np.asarray(image, dtype=np.float64)
        # scipy indexes (row, column) = (y, x).
        matrix = np.array([[d, c], [b, a]])
        offset = np.array([ty, tx])
        out = ndimage.affine_transform(source, matrix, offset=offset, output_shape=(h, w),
                                       order=order, mode="nearest", output=np.float64)
        for y in range(h):
            for x in range(w):
                sx, sy = a * x + b * y + tx, c * x + d * y + ty
                tie = abs(sx - np.floor(sx) - 0.5) < 1e-3 or abs(sy - np.floor(sy) - 0.5) < 1e-3
                print("%.4f %d" % (out[y, x], 1 if tie else 0))
    else:
        sys.exit("unknown command " + argv[0])


if __name__ == "__main__":
    main(sys.argv[1:])
