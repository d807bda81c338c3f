#!/bin/sh
# Remakes the picture files beside this script with independent writers
# (Pillow, ImageMagick, netpbm, libtiff's tiffcp). The tests read each file
# and compare it with Pillow's decoding, or with the refusal it must get.
# Run from this directory: ./make_fixtures.sh
set -e
py=/usr/bin/python3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A 37 x 21 grey ramp and colour pattern (netpbm), as uncompressed TIFFs.
pgmramp -lr 37 21 > "$tmp/grey.pgm"
ppmpat -poles 37 21 > "$tmp/colour.ppm"
pnmtotiff -none "$tmp/grey.pgm" > "$tmp/grey.tif"
pnmtotiff -none -truecolor "$tmp/colour.ppm" > "$tmp/colour.tif"

# Tiles of 16 x 16 pixels; the edge tiles are padded.
tiffcp -c none -t -w 16 -l 16 "$tmp/grey.tif" tiled_grey.tif
tiffcp -c none -t -w 16 -l 16 "$tmp/colour.tif" tiled_rgb.tif
# Separate colour planes, in strips of 4 rows and in tiles.
tiffcp -c none -p separate -r 4 "$tmp/colour.tif" planar_rgb.tif
tiffcp -c none -p separate -t -w 16 -l 16 "$tmp/colour.tif" planar_tiled_rgb.tif
# The 2 x 1 picture (10,20,30), (40,50,60) in separate planes.
printf 'P6\n2 1\n255\n\012\024\036\050\062\074' > "$tmp/two.ppm"
pnmtotiff -none -truecolor "$tmp/two.ppm" > "$tmp/two.tif"
tiffcp -c none -p separate "$tmp/two.tif" planar_two.tif
# RowsPerStrip 2^32 - 1, the whole image in one strip (tiffcp writes the
# image's height, a SHORT; the entry becomes the LONG 4294967295).
tiffcp -c none "$tmp/grey.tif" "$tmp/one_strip.tif"
$py - "$tmp/one_strip.tif" rows_whole.tif <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
assert data[:2] == b"II"
ifd = struct.unpack_from("<I", data, 4)[0]
for i in range(struct.unpack_from("<H", data, ifd)[0]):
    at = ifd + 2 + 12 * i
    if struct.unpack_from("<H", data, at)[0] == 278:
        struct.pack_into("<HII", data, at + 2, 4, 1, 0xFFFFFFFF)
open(sys.argv[2], "wb").write(data)
PY

# A palette TIFF (Pillow) whose ColorMap tag is renamed to an unknown tag
# 321, so that the palette image has no colour map.
$py - "$tmp/palette.tif" <<'PY'
import sys
from PIL import Image
image = Image.new("P", (5, 3))
image.putpalette([(i * 3 + c * 80) % 256 for i in range(256) for c in range(3)])
image.putdata([i * 17 % 256 for i in range(15)])
image.save(sys.argv[1], format="TIFF")
PY
$py - "$tmp/palette.tif" palette_no_colormap.tif <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
assert data[:2] == b"II"
ifd = struct.unpack_from("<I", data, 4)[0]
for i in range(struct.unpack_from("<H", data, ifd)[0]):
    at = ifd + 2 + 12 * i
    if struct.unpack_from("<H", data, at)[0] == 320:
        struct.pack_into("<H", data, at, 321)
open(sys.argv[2], "wb").write(data)
PY

# BMPs of Pillow: an RGBA picture as a 32-bit file, and palette pictures
# that store only the colours they use, with colours-used set.
$py - <<'PY'
from PIL import Image
rgba = Image.new("RGBA", (6, 3))
rgba.putdata([(i * 40 % 256, i * 90 % 256, 200, 255 - i * 9) for i in range(18)])
rgba.save("pillow_rgba32.bmp")
few = Image.new("P", (7, 3))
few.putpalette([255, 0, 0, 0, 255, 0, 0, 0, 255, 90, 90, 90])
few.putdata([i % 4 for i in range(21)])
few.save("pillow_palette4.bmp")
grey = Image.new("P", (5, 2))
grey.putpalette([0, 0, 0, 128, 128, 128, 255, 255, 255])
grey.putdata([0, 1, 2, 1, 0, 2, 2, 1, 0, 1])
grey.save("pillow_grey_palette3.bmp")
PY
# BMPs of 2 and 16 bits per pixel, uncompressed, written field by field:
# none of the tools above writes these depths without bit fields.
$py - <<'PY'
import struct
def bmp(path, width, height, bits, palette, rows, used=None):
    pixels = b"".join(rows)
    offset = 54 + 4 * len(palette)
    head = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(pixels), 0, 0,
                       len(palette) if used is None else used, 0)
    entries = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    open(path, "wb").write(head + info + entries + pixels)
bmp("depth2.bmp", 5, 2, 2, [(0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255)],
    [bytes([0b00011011, 0b11000000, 0, 0]), bytes([0b10010011, 0b01000000, 0, 0])])
bmp("depth16.bmp", 3, 2, 16, [],
    [struct.pack("<HHHH", 0x7C00, 0x03E0, 0x001F, 0), struct.pack("<HHHH", 0x7FFF, 0x4210, 0, 0)])
# Palettes shorter than the colours-used count (0 meaning 2^depth) says: the
# pixel data offset ends them.
sixteen = [(i * 10, 200 - i * 7, i * 37 % 256) for i in range(16)]
# The 8-bit pictures hold more pixel bytes than the missing palette entries.
rows8 = [bytes([(x * 5 + y * 3) % 16 for x in range(33)]) + b"\0" * 3 for y in range(29)]
bmp("short_palette8_used0.bmp", 33, 29, 8, sixteen, rows8, used=0)
bmp("short_palette8_used256.bmp", 33, 29, 8, sixteen, rows8, used=256)
rows4 = [bytes([0x01, 0x23, 0x40, 0]), bytes([0x43, 0x21, 0x00, 0])]
bmp("short_palette4.bmp", 5, 2, 4, sixteen[:5], rows4, used=16)
PY
