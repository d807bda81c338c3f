#include "vision/vde/vde_image_trafo.h"

#include <cmath>

#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_rgb_byte_image.h"
#include "vision/vde/vde_library.h"

namespace {

constexpr int32 imageTrafoIndex = 0x11;
constexpr int32 downscaleIndex = 0x16;
constexpr int32 recordVersion = 100;

constexpr const char* processSignature =
    "void vde_DownscaleImageTrafo::process( const eim_Image& inImageA, const egp_SpatialGraph& "
    "inGraphA, eim_Image& outImageA, egp_SpatialGraph& outGraphA ) const";

const ebs_ClassId& cid(int32 indexA) { return vde_classIdArr[indexA]; }

// The mean of one f x f block starting at pixel (x0, y0) of one channel;
// strideA is the channel count of a pixel, channelA the channel.
uint8 blockMean(const uint8* pixelsA, int32 rowBytesA, int32 strideA, int32 x0A, int32 y0A,
                int32 fA) {
  const uint8* origin =
      pixelsA + static_cast<int64>(y0A) * rowBytesA + static_cast<int64>(x0A) * strideA;
  if (fA == 1) return *origin;
  if (fA == 2) {
    const uint32 sum = static_cast<uint32>(origin[0]) + origin[strideA] + origin[rowBytesA] +
                       origin[rowBytesA + strideA];
    return static_cast<uint8>((sum + 2) >> 2);
  }
  uint64 sum = 0;
  for (int32 j = 0; j < fA; ++j) {
    const uint8* row = origin + static_cast<int64>(j) * rowBytesA;
    for (int32 i = 0; i < fA; ++i) sum += row[static_cast<int64>(i) * strideA];
  }
  // The reciprocal is taken in double and rounded to float once; the
  // product is a float rounded to the nearest integer, ties to even.
  const float scale = static_cast<float>(1.0 / (static_cast<double>(fA) * fA));
  const float mean = static_cast<float>(sum) * scale;
  return static_cast<uint8>(std::nearbyint(mean));
}

// Fills outA (channelsA bytes per pixel, widthA x heightA) from the blocks
// of inA inside the region; returns the number of pixels written.
int64 downscale(const uint8* inA, int32 inWidthA, int32 channelsA, const ets_IntRect& regionA,
                int32 fA, uint8* outA, int32 widthA, int32 heightA) {
  const int32 rowBytes = inWidthA * channelsA;
  int64 written = 0;
  for (int32 j = 0; j < heightA; ++j) {
    uint8* out = outA + static_cast<int64>(j) * widthA * channelsA;
    const int32 y0 = regionA.vecMin.y + fA * j;
    for (int32 i = 0; i < widthA; ++i) {
      const int32 x0 = regionA.vecMin.x + fA * i;
      for (int32 c = 0; c < channelsA; ++c) {
        out[static_cast<int64>(i) * channelsA + c] =
            blockMean(inA + c, rowBytes, channelsA, x0, y0, fA);
      }
      ++written;
    }
  }
  return written;
}

}  // namespace

// ---------------------------------------------------------------- vde_ImageTrafo

bool vde_ImageTrafo::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(imageTrafoIndex));
}

ebs_Object& vde_ImageTrafo::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vde_ImageTrafo>(objectA, cid(imageTrafoIndex), true);
}

const ebs_ClassId& vde_ImageTrafo::classId() const { return cid(imageTrafoIndex); }

bool vde_ImageTrafo::isCompatible(const eim_Image&, const eim_Image&) const { return false; }

void vde_ImageTrafo::process(const eim_Image&, const egp_SpatialGraph&, eim_Image&) const {
  throw ert_Error("%s:\nfunction is not implemented in %s",
                  "void vde_ImageTrafo::process( const eim_Image& inImageA, const "
                  "egp_SpatialGraph& inGraphA, eim_Image& outImageA ) const",
                  classId().name);
}

void vde_ImageTrafo::process(const eim_Image&, const egp_SpatialGraph&, eim_Image&,
                             egp_SpatialGraph&) const {
  throw ert_Error("%s:\nfunction is not implemented in %s",
                  "void vde_ImageTrafo::process( const eim_Image& inImageA, const "
                  "egp_SpatialGraph& inGraphA, eim_Image& outImageA, egp_SpatialGraph& "
                  "outGraphA ) const",
                  classId().name);
}

// ---------------------------------------------------------------- vde_DownscaleImageTrafo

vde_ImageTrafo& vde_DownscaleImageTrafo::operator=(const vde_ImageTrafo& trafoA) {
  return *this = ebs_convertible<vde_DownscaleImageTrafo>(trafoA, cid(downscaleIndex), true);
}

vde_DownscaleImageTrafo& vde_DownscaleImageTrafo::operator=(const vde_DownscaleImageTrafo& trafoA) {
  if (&trafoA == this) return *this;
  region = trafoA.region;
  factor = trafoA.factor;
  return *this;
}

ebs_Object& vde_DownscaleImageTrafo::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vde_DownscaleImageTrafo>(objectA, cid(downscaleIndex), true);
}

const ebs_ClassId& vde_DownscaleImageTrafo::classId() const { return cid(downscaleIndex); }

esm_OutStream& vde_DownscaleImageTrafo::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  if (outA.ioTypeE != esm_IO_ASCII) {
    region.write(outA);
    return outA.write(factor);
  }
  outA.write("{\n");
  outA.incIndent();
  outA.write("region = ");
  region.write(outA);
  outA.put('\n');
  outA.write("factor = ");
  outA.write(factor);
  outA.put('\n');
  outA.decIndent();
  return outA.write("}\n");
}

esm_InStream& vde_DownscaleImageTrafo::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vde_DownscaleImageTrafo>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    if (inA.ioTypeE != esm_IO_ASCII) {
      region.read(inA);
      return inA.read(factor);
    }
    inA.read("{");
    while (!inA.test("}")) {
      bool consumed = false;
      if (inA.test("region")) {
        inA.read("=");
        region.read(inA);
        consumed = true;
      }
      if (inA.test("factor")) {
        inA.read("=");
        inA.read(factor);
        consumed = true;
      }
      if (!consumed) inA.parseError("'}' expected");
    }
    return inA;
  });
}

bool vde_DownscaleImageTrafo::isCompatible(const eim_Image& inImageA,
                                           const eim_Image& outImageA) const {
  const bool grey = dynamic_cast<const eim_ByteImage*>(&inImageA) != nullptr &&
                    dynamic_cast<const eim_ByteImage*>(&outImageA) != nullptr;
  const bool colour = dynamic_cast<const eim_RGBByteImage*>(&inImageA) != nullptr &&
                      dynamic_cast<const eim_RGBByteImage*>(&outImageA) != nullptr;
  return grey || colour;
}

void vde_DownscaleImageTrafo::process(const eim_Image& inImageA, const egp_SpatialGraph& inGraphA,
                                      eim_Image& outImageA) const {
  egp_SpatialGraph scratch;
  process(inImageA, inGraphA, outImageA, scratch);
}

void vde_DownscaleImageTrafo::process(const eim_Image& inImageA, const egp_SpatialGraph& inGraphA,
                                      eim_Image& outImageA, egp_SpatialGraph& outGraphA) const {
  const int32 f = factor;
  if (f <= 0) throw ert_Error("%s:\nfactorE (%i) must be larger 0", processSignature, f);
  ets_IntRect r(0, 0, inImageA.width(), inImageA.height());
  const int64 area = (static_cast<int64>(region.vecMax.x) - region.vecMin.x) *
                     (static_cast<int64>(region.vecMax.y) - region.vecMin.y);
  if (area > 0) r.intersection(ets_IntRect(region), ets_IntRect(r));
  const int32 w = (r.vecMax.x - r.vecMin.x) / f;
  const int32 h = (r.vecMax.y - r.vecMin.y) / f;

  const auto* greyIn = dynamic_cast<const eim_ByteImage*>(&inImageA);
  auto* greyOut = dynamic_cast<eim_ByteImage*>(&outImageA);
  const auto* colourIn = dynamic_cast<const eim_RGBByteImage*>(&inImageA);
  auto* colourOut = dynamic_cast<eim_RGBByteImage*>(&outImageA);
  int64 written = 0;
  if (greyIn != nullptr && greyOut != nullptr) {
    // The source may be the output itself: sample a copy then.
    const eim_ByteImage source = greyIn == greyOut ? *greyIn : eim_ByteImage();
    const eim_ByteImage& in = greyIn == greyOut ? source : *greyIn;
    greyOut->size(w, h);
    if (greyOut->size() == static_cast<int64>(w) * h) {
      written = downscale(in.pixels(), in.width(), 1, r, f, greyOut->pixels(), w, h);
    }
  } else if (colourIn != nullptr && colourOut != nullptr) {
    static_assert(sizeof(ebs_RGBByte) == 3, "RGB pixels are three interleaved bytes");
    const eim_RGBByteImage source = colourIn == colourOut ? *colourIn : eim_RGBByteImage();
    const eim_RGBByteImage& in = colourIn == colourOut ? source : *colourIn;
    colourOut->size(w, h);
    if (colourOut->size() == static_cast<int64>(w) * h) {
      written = downscale(reinterpret_cast<const uint8*>(in.pixels()), in.width(), 3, r, f,
                          reinterpret_cast<uint8*>(colourOut->pixels()), w, h);
    }
  } else {
    throw ert_Error("%s:\ncannot handle image formats (%s) --> (%s)", processSignature,
                    inImageA.classId().name, outImageA.classId().name);
  }
  if (written != outImageA.size())
    throw ert_Error("%s:\ndestination size mismatch", processSignature);

  // Every node follows the image content, also one in no group, and the
  // principal matrix is always scaled.
  if (&outGraphA != &inGraphA) outGraphA = inGraphA;
  const float dx = static_cast<float>(-r.vecMin.x);
  const float dy = static_cast<float>(-r.vecMin.y);
  const float scale = 1.0f / static_cast<float>(f);
  for (int32 i = 0; i < outGraphA.nodeCount(); ++i) {
    ets_Float3DVec& p = outGraphA.node(i).pos;
    p.x += dx;
    p.y += dy;
    p *= scale;
  }
  outGraphA.principalMat =
      ets_Float3DMat(scale, 0, 0, 0, scale, 0, 0, 0, scale) * outGraphA.principalMat;
}
