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
  correlate FILE                scipy.ndimage.correlate1d (mode 'constant',
                                cval 0) in float32 along x, then along y;
                                FILE holds the x kernel, the y kernel (each a
                                line of taps), then "W H" and the pixels; one
                                output value per line
  equalize PGM                  the histogram equalisation map of the grey
                                picture, (255 cumsum(hist)) // total in 64
                                bits: 256 lines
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
    elif argv[0] == "correlate":
        with open(argv[1]) as f:
            kx = np.array(f.readline().split(), dtype=np.float32)
            ky = np.array(f.readline().split(), dtype=np.float32)
            w, h = (int(v) for v in f.readline().split())
            image = np.array(f.read().split(), dtype=np.float32).reshape(h, w)
        across = ndimage.correlate1d(image, kx, axis=1, mode="constant", cval=0.0)
        out = ndimage.correlate1d(across, ky, axis=0, mode="constant", cval=0.0)
        for value in out.ravel():
            print("%.9g" % value)
    elif argv[0] == "equalize":
        with Image.open(argv[1]) as image:
            pixels = np.asarray(image, dtype=np.uint8)
        hist = np.bincount(pixels.ravel(), minlength=256).astype(np.int64)
        total = hist.sum()
        mapping = (255 * np.cumsum(hist)) // total if total > 0 else np.zeros(256, np.int64)
        for value in mapping:
            print(int(value))
    else:
        sys.exit("unknown command " + argv[0])


if __name__ == "__main__":
    main(sys.argv[1:])
