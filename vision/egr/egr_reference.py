#!/usr/bin/python3
"""Independent reads and writes of picture files for the bitmap tests.

  unpack MODE RAWMODE W H FILE   decode raw pixel words with Pillow's raw modes
  read FILE                      Pillow's view of a picture: "mode w h" and the
                                 pixels, one "r g b" triple per line
  make KIND FILE                 write a 13 x 5 picture with Pillow from a fixed
                                 pattern, KIND 1, L, P (palette) or RGB, as BMP
                                 or (for a FILE ending in .tif) uncompressed TIFF
"""
import sys

from PIL import Image


def print_rgb(image):
    rgb = image.convert("RGB")
    print(image.mode, rgb.size[0], rgb.size[1])
    for r, g, b in rgb.getdata():
        print(r, g, b)


def pattern(kind):
    w, h = 13, 5
    image = Image.new(kind, (w, h))
    if kind == "P":
        image.putpalette([(i * 7 + c * 50) % 256 for i in range(256) for c in range(3)])
    for y in range(h):
        for x in range(w):
            if kind == "1":
                image.putpixel((x, y), (x * 7 + y * 3) % 5 < 2)
            elif kind == "P":
                image.putpixel((x, y), (x * 5 + y * 11) % 256)
            elif kind == "L":
                image.putpixel((x, y), (x * 37 + y * 91) % 256)
            else:
                image.putpixel((x, y), ((x * 37) % 256, (y * 91) % 256, (x * y * 13) % 256))
    return image


def main(argv):
    if argv[0] == "unpack":
        mode, raw, w, h, path = argv[1], argv[2], int(argv[3]), int(argv[4]), argv[5]
        with open(path, "rb") as f:
            data = f.read()
        print_rgb(Image.frombytes(mode, (w, h), data, "raw", raw))
    elif argv[0] == "read":
        with Image.open(argv[1]) as image:
            print_rgb(image)
    elif argv[0] == "make":
        tiff = argv[2].endswith(".tif")
        pattern(argv[1]).save(argv[2], format="TIFF" if tiff else "BMP")
        with Image.open(argv[2]) as image:
            print_rgb(image)
    else:
        sys.exit("unknown command " + argv[0])


if __name__ == "__main__":
    main(sys.argv[1:])
