#include "vision/vcf/vcf_image3c.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "vision/eim/eim_rgb_byte_image.h"
#include "vision/ert/ert_error.h"
#include "vision/ert/ert_numerics.h"
#include "vision/vcf/vcf_library.h"

namespace {

constexpr int32 image3CIndex = 17;
constexpr int32 recordVersion = 100;
constexpr const char* assignSignature =
    "ebs_Object& vcf_Image3C::operator=( const ebs_Object& objectA )";
constexpr const char* createSignature = "void vcf_Image3C::create( .... )";

const ebs_ClassId& cid(int32 indexA) { return vcf_classIdArr[indexA]; }

// One source pixel's share of an output pixel along one axis, in 1/256.
struct Tap {
  int32 index;
  int32 weight;
};

// The taps of an area-average reduction along one axis: output k covers
// the 16.16 source span ((k)·step, (k+1)·step]; whole pixels count 256, the
// pixel cut by the edge its covered fraction, the rest of it going to the
// next output. Positions past the source read its last pixel.
void areaTaps(int32 outCountA, int32 srcCountA, int32 stepA, std::vector<int32>& firstA,
              std::vector<Tap>& tapsA) {
  firstA.assign(static_cast<size_t>(outCountA) + 1, 0);
  tapsA.clear();
  int64 cur = 0;
  int32 carry = 256;
  for (int32 k = 0; k < outCountA; ++k) {
    firstA[k] = static_cast<int32>(tapsA.size());
    const int64 edge = static_cast<int64>(k + 1) * stepA;
    const int64 whole = edge >> 16;
    while (cur < whole) {
      tapsA.push_back({static_cast<int32>(std::min<int64>(cur, srcCountA - 1)), carry});
      carry = 256;
      ++cur;
    }
    const int32 f = static_cast<int32>(((edge & 0xFFFF) + 128) >> 8);
    if (f > 0) {
      tapsA.push_back({static_cast<int32>(std::min<int64>(cur, srcCountA - 1)), f});
      carry = 256 - f;
    }
  }
  firstA[outCountA] = static_cast<int32>(tapsA.size());
}

// The three channel bytes of source pixel (xA, yA).
inline void sourcePixel(const eim_SegmLCByteImage& srcA, int32 xA, int32 yA, int32 outA[3]) {
  outA[0] = srcA.yImage().pixel(xA, yA);
  const ebs_UVByte& uv = srcA.uvImage().pixel(xA, yA);
  outA[1] = uv.uE;
  outA[2] = uv.vE;
}

}  // namespace

void vcf_checkFullChroma(const eim_SegmLCByteImage& imageA, const char* signatureA) {
  if (imageA.log2SizeRatio() != 0 || imageA.uvImage().width() != imageA.yImage().width() ||
      imageA.uvImage().height() != imageA.yImage().height()) {
    throw ert_Error("%s:\neim_SegmLCByteImage::log2SizeRatio != 0", signatureA);
  }
}

ebs_Object& vcf_Image3C::operator=(const ebs_Object& objectA) {
  if (objectA.isKindOf(cid(image3CIndex))) {
    return *this = dynamic_cast<const vcf_Image3C&>(objectA);
  }
  if (const auto* rgb = dynamic_cast<const eim_RGBByteImage*>(&objectA)) {
    size(rgb->width(), rgb->height());
    for (int32 y = 0; y < heightE; ++y) {
      for (int32 x = 0; x < widthE; ++x) {
        const ebs_RGBByte& p = rgb->pixel(x, y);
        uint8* out = pixel(x, y);
        out[0] = p.rE;
        out[1] = p.gE;
        out[2] = p.bE;
      }
    }
    return *this;
  }
  if (const auto* segm = dynamic_cast<const eim_SegmLCByteImage*>(&objectA)) {
    vcf_checkFullChroma(*segm, assignSignature);
    size(segm->width(), segm->height());
    for (int32 y = 0; y < heightE; ++y) {
      for (int32 x = 0; x < widthE; ++x) {
        int32 p[3];
        sourcePixel(*segm, x, y, p);
        uint8* out = pixel(x, y);
        for (int32 c = 0; c < 3; ++c) out[c] = static_cast<uint8>(p[c]);
      }
    }
    return *this;
  }
  throw ert_Error("%s:\ncannot convert class '%s&' into '%s&'", assignSignature,
                  objectA.classId().name, "vcf_Image3C");
}

bool vcf_Image3C::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(image3CIndex));
}

const ebs_ClassId& vcf_Image3C::classId() const { return cid(image3CIndex); }

vcf_Image3C& vcf_Image3C::operator=(const vcf_Image3C& imageA) {
  if (&imageA == this) return *this;
  widthE = imageA.widthE;
  heightE = imageA.heightE;
  dataE = imageA.dataE;
  colorFormatE = imageA.colorFormatE;
  return *this;
}

void vcf_Image3C::free() {
  dataE.free();
  widthE = 0;
  heightE = 0;
}

void vcf_Image3C::size(int32 widthA, int32 heightA) {
  const int64 bytes = 3 * static_cast<int64>(std::max(widthA, 0)) * std::max(heightA, 0);
  if (bytes > std::numeric_limits<int32>::max()) {
    throw ert_Error("%s:\n%i x %i pixels cannot be stored",
                    "void vcf_Image3C::size( int32 widthA, int32 heightA )", widthA, heightA);
  }
  widthE = std::max(widthA, 0);
  heightE = std::max(heightA, 0);
  dataE.size(static_cast<int32>(bytes));
}

esm_OutStream& vcf_Image3C::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vcf_writeField(outA, "width =  ", widthE);
  vcf_writeField(outA, "height = ", heightE);
  vcf_writeField(outA, "data =   ", dataE);
  vcf_writeField(outA, "color format = ", colorFormatE);
  return outA;
}

esm_InStream& vcf_Image3C::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vcf_Image3C>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    vcf_readField(inA, "width =", widthE);
    vcf_readField(inA, "height =", heightE);
    if (vcf_isAscii(inA)) inA.read("data =");
    dataE.read(inA);
    vcf_readField(inA, "color format =", colorFormatE);
    // The pixel access relies on the data holding width x height pixels;
    // the pixel count is compared with a third of the bytes, since three
    // bytes per pixel of the largest sizes overflow.
    if (widthE < 0 || heightE < 0 || dataE.size() % 3 != 0 ||
        static_cast<int64>(widthE) * heightE != static_cast<int64>(dataE.size() / 3)) {
      throw ert_Error("%s:\ndata size %i does not match %i x %i pixels",
                      "esm_InStream& vcf_Image3C::read( esm_InStream& inA )", dataE.size(), widthE,
                      heightE);
    }
    return inA;
  });
}

ets_Float3DVec vcf_Image3C::create(const eim_Image& srcA, int32 octaveA, int32 oxA, int32 oyA,
                                   const ets_IntRect& partA, int32 colorFormatA, ebs_IntArr& bufA,
                                   float scaleA, float softeningA) {
  if (colorFormatA != vcf_YUV0) throw ert_Error("%s:\nunhandled color format", createSignature);
  const auto* srcPtr = dynamic_cast<const eim_SegmLCByteImage*>(&srcA);
  if (srcPtr == nullptr) throw ert_Error("%s:\nunhandled image format", createSignature);
  const eim_SegmLCByteImage& src = *srcPtr;
  vcf_checkFullChroma(src, createSignature);
  if (octaveA < 0 || octaveA > 30)
    throw ert_Error("%s:\ninvalid octave %i", createSignature, octaveA);
  colorFormatE = vcf_SEGM_LC;

  // The part in the coordinates of the reduced source, and its share of it.
  const int32 lx1 = (partA.vecMin.x - oxA) >> octaveA, ly1 = (partA.vecMin.y - oyA) >> octaveA;
  const int32 lx2 = (partA.vecMax.x - oxA) >> octaveA, ly2 = (partA.vecMax.y - oyA) >> octaveA;
  const float t = static_cast<float>(scaleA * std::ldexp(1.0, -octaveA));
  const int32 rx1 = std::clamp(lx1, 0, src.width()), ry1 = std::clamp(ly1, 0, src.height());
  const int32 rx2 = std::clamp(lx2, rx1, src.width()), ry2 = std::clamp(ly2, ry1, src.height());
  const int32 wr = rx2 - rx1, hr = ry2 - ry1;

  const int32 step = ert_roundSat<int32>(static_cast<double>(t) * 65536.0);
  const float inv = 1 / t;
  const int64 areaFactor = ert_roundSat<int32>(65536.0 / (static_cast<double>(t) * t));

  auto borderOf = [inv](int32 spanA) {
    return std::max(ert_roundSat<int32>(static_cast<float>(spanA) * inv), 0);
  };
  const int32 left = borderOf(rx1 - lx1), right = borderOf(lx2 - rx2);
  const int32 top = borderOf(ry1 - ly1), bottom = borderOf(ly2 - ry2);
  const int32 innerW = wr > 0 ? ert_truncSat<int32>(static_cast<float>(wr) * inv) : 0;
  const int32 innerH = hr > 0 ? ert_truncSat<int32>(static_cast<float>(hr) * inv) : 0;
  size(innerW + left + right, innerH + top + bottom);

  if (innerW > 0 && innerH > 0 && t <= 1) {
    // Bilinear in 8-bit weights over a row buffer of 256-scaled values with
    // one replicated entry at each end.
    const int32 stride = wr + 2;
    bufA.size(3 * stride);
    int32* buf = bufA.arrPtrE;
    int32 pos = (step - 65536) >> 1;
    for (int32 v = 0; v < innerH; ++v, pos += step) {
      const int32 y0 = std::clamp(pos >> 16, 0, hr - 1);
      const int32 y1 = std::min(y0 + 1, hr - 1);
      const int32 f = ((pos & 0xFFFF) + 128) >> 8;
      for (int32 i = 0; i < wr; ++i) {
        int32 a[3], b[3];
        sourcePixel(src, rx1 + i, ry1 + y0, a);
        sourcePixel(src, rx1 + i, ry1 + y1, b);
        for (int32 c = 0; c < 3; ++c) buf[c * stride + 1 + i] = (256 - f) * a[c] + f * b[c];
      }
      for (int32 c = 0; c < 3; ++c) {
        buf[c * stride] = buf[c * stride + 1];
        buf[c * stride + wr + 1] = buf[c * stride + wr];
      }
      int32 q = ((step - 65536) >> 1) + 65536;
      uint8* out = pixel(left, top + v);
      for (int32 u = 0; u < innerW; ++u, q += step, out += 3) {
        const int32 idx = std::clamp(q >> 16, 0, wr);
        const int32 fx = ((q & 0xFFFF) + 128) >> 8;
        for (int32 c = 0; c < 3; ++c) {
          const int32 l = buf[c * stride + idx], r = buf[c * stride + idx + 1];
          out[c] = static_cast<uint8>(std::min((fx * r + (256 - fx) * l + 0x8000) >> 16, 255));
        }
      }
    }
  } else if (innerW > 0 && innerH > 0) {
    // Area average: weights in 1/256 along both axes.
    std::vector<int32> firstX, firstY;
    std::vector<Tap> tapsX, tapsY;
    areaTaps(innerW, wr, step, firstX, tapsX);
    areaTaps(innerH, hr, step, firstY, tapsY);
    std::vector<int64> acc(3 * static_cast<size_t>(innerW));
    for (int32 v = 0; v < innerH; ++v) {
      std::fill(acc.begin(), acc.end(), 0);
      for (int32 ty = firstY[v]; ty < firstY[v + 1]; ++ty) {
        const Tap& rowTap = tapsY[ty];
        const uint8* yRow = &src.yImage().pixel(rx1, ry1 + rowTap.index);
        const ebs_UVByte* uvRow = &src.uvImage().pixel(rx1, ry1 + rowTap.index);
        for (int32 u = 0; u < innerW; ++u) {
          int64 s[3] = {0, 0, 0};
          for (int32 tx = firstX[u]; tx < firstX[u + 1]; ++tx) {
            const Tap& colTap = tapsX[tx];
            s[0] += colTap.weight * yRow[colTap.index];
            s[1] += colTap.weight * uvRow[colTap.index].uE;
            s[2] += colTap.weight * uvRow[colTap.index].vE;
          }
          for (int32 c = 0; c < 3; ++c) acc[3 * u + c] += rowTap.weight * s[c];
        }
      }
      uint8* out = pixel(left, top + v);
      for (int32 k = 0; k < 3 * innerW; ++k) {
        out[k] =
            static_cast<uint8>(std::min<int64>((acc[k] * areaFactor + 0x80000000LL) >> 32, 255));
      }
    }
  }

  fillBorder(left, right, top, bottom, softeningA);

  const float offsetX =
      left < 1 ? static_cast<float>(static_cast<int64>(lx1) * (int64{1} << octaveA) + oxA)
               : static_cast<float>(oxA) - static_cast<float>(left) * scaleA;
  const float offsetY =
      top < 1 ? static_cast<float>(static_cast<int64>(ly1) * (int64{1} << octaveA) + oyA)
              : static_cast<float>(oyA) - static_cast<float>(top) * scaleA;
  return {offsetX, offsetY, scaleA};
}

void vcf_Image3C::fillBorder(int32 leftA, int32 rightA, int32 topA, int32 bottomA,
                             float softeningA) {
  const int32 wi = widthE - leftA - rightA, hi = heightE - topA - bottomA;
  auto isBorder = [&](int32 xA, int32 yA) {
    return xA < leftA || xA >= leftA + wi || yA < topA || yA >= topA + hi;
  };
  if (hi < 2 || wi < 2 || softeningA == 0 || !std::isfinite(softeningA)) {
    for (int32 y = 0; y < heightE; ++y) {
      for (int32 x = 0; x < widthE; ++x) {
        if (isBorder(x, y)) std::fill(pixel(x, y), pixel(x, y) + 3, 128);
      }
    }
    return;
  }
  const int64 g = ert_truncSat<int32>(std::floor(static_cast<double>(softeningA) * 65536.0));
  const int64 b =
      ert_truncSat<int32>(std::floor((1.0 - static_cast<double>(softeningA)) * 128.0 * 65536.0));
  auto store = [](uint8* outA, int64 valueA) {
    *outA = static_cast<uint8>(std::clamp<int64>(valueA, 0, 255));
  };
  // One border line from its inner neighbour: the ends from the neighbour
  // alone, the others from the neighbour's two adjacent pixels.
  auto line = [&](int32 countA, auto targetA, auto sourceA) {
    for (int32 k = 0; k < countA; ++k) {
      for (int32 c = 0; c < 3; ++c) {
        if (k == 0 || k == countA - 1) {
          store(targetA(k) + c, (b + g * sourceA(k)[c]) >> 16);
        } else {
          store(targetA(k) + c, (2 * b + g * (sourceA(k - 1)[c] + sourceA(k + 1)[c])) >> 17);
        }
      }
    }
  };
  for (int32 i = 0; i < topA; ++i) {
    const int32 row = topA - 1 - i;
    line(
        wi, [&](int32 kA) { return pixel(leftA + kA, row); },
        [&](int32 kA) { return pixel(leftA + kA, row + 1); });
  }
  for (int32 i = 0; i < bottomA; ++i) {
    const int32 row = topA + hi + i;
    line(
        wi, [&](int32 kA) { return pixel(leftA + kA, row); },
        [&](int32 kA) { return pixel(leftA + kA, row - 1); });
  }
  for (int32 i = 0; i < leftA; ++i) {
    const int32 col = leftA - 1 - i;
    line(
        heightE, [&](int32 kA) { return pixel(col, kA); },
        [&](int32 kA) { return pixel(col + 1, kA); });
  }
  for (int32 i = 0; i < rightA; ++i) {
    const int32 col = leftA + wi + i;
    line(
        heightE, [&](int32 kA) { return pixel(col, kA); },
        [&](int32 kA) { return pixel(col - 1, kA); });
  }
}

void vcf_Image3C::integrate(eim_IntImage& linA, eim_IntImage& sqrA) const {
  const int32 intWidth = 4 * (widthE + 1);
  linA.size(intWidth, heightE + 1);
  sqrA.size(intWidth, heightE + 1);
  uint32* lin = reinterpret_cast<uint32*>(linA.pixels());
  uint32* sqr = reinterpret_cast<uint32*>(sqrA.pixels());
  std::fill(lin, lin + intWidth, 0u);
  std::fill(sqr, sqr + intWidth, 0u);
  for (int32 r = 1; r <= heightE; ++r) {
    uint32* linRow = lin + static_cast<int64>(r) * intWidth;
    uint32* sqrRow = sqr + static_cast<int64>(r) * intWidth;
    const uint32* linAbove = linRow - intWidth;
    const uint32* sqrAbove = sqrRow - intWidth;
    for (int32 k = 0; k < 4; ++k) linRow[k] = sqrRow[k] = 0;
    uint32 sum[3] = {0, 0, 0}, sumSq[3] = {0, 0, 0};
    const uint8* in = pixel(0, r - 1);
    for (int32 c = 1; c <= widthE; ++c, in += 3) {
      const int32 e = 4 * c;
      for (int32 k = 0; k < 3; ++k) {
        sum[k] += in[k];
        sumSq[k] += static_cast<uint32>(in[k]) * in[k];
        linRow[e + k] = sum[k] + linAbove[e + k];
        sqrRow[e + k] = sumSq[k] + sqrAbove[e + k];
      }
      linRow[e + 3] = 0;
      sqrRow[e + 3] = 0;
    }
  }
}

void vcf_halveSegmLC(const eim_SegmLCByteImage& srcA, const ets_IntRect& rectA,
                     eim_SegmLCByteImage& dstA) {
  static constexpr const char* signature =
      "void vcf_halveSegmLC( const eim_SegmLCByteImage& srcA, const ets_IntRect& rectA, "
      "eim_SegmLCByteImage& dstA )";
  vcf_checkFullChroma(srcA, signature);
  if (&srcA == &dstA) {
    // Every source byte is read before the destination is replaced.
    eim_SegmLCByteImage halved;
    vcf_halveSegmLC(srcA, rectA, halved);
    dstA = halved;
    return;
  }
  // Only the part of the rectangle inside the source is read.
  const int32 x1 = std::clamp(rectA.vecMin.x, 0, srcA.width());
  const int32 y1 = std::clamp(rectA.vecMin.y, 0, srcA.height());
  const int32 x2 = std::clamp(rectA.vecMax.x, x1, srcA.width());
  const int32 y2 = std::clamp(rectA.vecMax.y, y1, srcA.height());
  const int32 w = (x2 - x1) >> 1, h = (y2 - y1) >> 1;
  // A destination already at full chrominance keeps its buffers.
  if (dstA.log2SizeRatio() != 0 || dstA.uvOffsetX() != 0 || dstA.uvOffsetY() != 0) {
    dstA.free();
    dstA.log2SizeRatio(0);
  }
  dstA.size(w, h);
  const eim_ByteImage& ySrc = srcA.yImage();
  const eim_UVByteImage& uvSrc = srcA.uvImage();
  for (int32 i = 0; i < h; ++i) {
    const int32 sy = y1 + 2 * i;
    for (int32 j = 0; j < w; ++j) {
      const int32 sx = x1 + 2 * j;
      dstA.yImage().pixel(j, i) =
          static_cast<uint8>((ySrc.pixel(sx, sy) + ySrc.pixel(sx + 1, sy) + ySrc.pixel(sx, sy + 1) +
                              ySrc.pixel(sx + 1, sy + 1) + 2) >>
                             2);
      const ebs_UVByte& a = uvSrc.pixel(sx, sy);
      const ebs_UVByte& b = uvSrc.pixel(sx + 1, sy);
      const ebs_UVByte& c = uvSrc.pixel(sx, sy + 1);
      const ebs_UVByte& d = uvSrc.pixel(sx + 1, sy + 1);
      dstA.uvImage().pixel(j, i) =
          ebs_UVByte(static_cast<uint8>((a.uE + b.uE + c.uE + d.uE + 2) >> 2),
                     static_cast<uint8>((a.vE + b.vE + c.vE + d.vE + 2) >> 2));
    }
  }
}
