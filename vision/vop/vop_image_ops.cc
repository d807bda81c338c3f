#include "vision/vop/vop_image_ops.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "vision/ebs/ebs_braced_record.h"
#include "vision/ebs/ebs_library.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_library.h"
#include "vision/ert/ert_error.h"
#include "vision/ert/ert_numerics.h"
#include "vision/vbf/vbf_feature.h"
#include "vision/vop/vop_library.h"
#include "vision/vop/vop_vec_maps.h"

namespace {

constexpr int32 fourierIndex = 15;
constexpr int32 eigenShapeIndex = 16;
constexpr int32 insertNodesIndex = 22;
constexpr int32 byteImageIndex = 5;    // of the image library's table
constexpr int32 objectISetIndex = 41;  // of the object system's table
constexpr int32 recordVersion = 100;

constexpr int32 side = 32;

// round(32768 sin(2 pi k / 32)); the cosine of angle k is entry k + 8.
constexpr int32 twiddle[24] = {0,     6393,  12540,  18205,  23170,  27246,  30274,  32138,
                               32768, 32138, 30274,  27246,  23170,  18205,  12540,  6393,
                               0,     -6393, -12540, -18205, -23170, -27246, -30274, -32138};

// The 5-bit reversal of the 32 positions, as pairs to swap.
constexpr int32 reversalSwaps[12][2] = {{1, 16}, {2, 8},   {3, 24},  {5, 20},  {6, 12},  {7, 28},
                                        {9, 18}, {11, 26}, {13, 22}, {15, 30}, {19, 25}, {23, 29}};

// Stage sums are formed in 64 bits: the 32-bit forms of the same sums can
// exceed the int32 range by a few units for extreme spectra.
int16 quarter(int64 sumA) { return static_cast<int16>((sumA + 2) >> 2); }

}  // namespace

void vop_fft32(int16* dataA) {
  for (const auto& swap : reversalSwaps) {
    std::swap(dataA[2 * swap[0]], dataA[2 * swap[1]]);
    std::swap(dataA[2 * swap[0] + 1], dataA[2 * swap[1] + 1]);
  }

  // Radix-4 butterflies over consecutive groups of four.
  for (int32 g = 0; g < side; g += 4) {
    int16* a = dataA + 2 * g;
    const int64 r0 = a[0], i0 = a[1], r1 = a[2], i1 = a[3];
    const int64 r2 = a[4], i2 = a[5], r3 = a[6], i3 = a[7];
    a[0] = quarter(r0 + r1 + r2 + r3);
    a[1] = quarter(i0 + i1 + i2 + i3);
    a[2] = quarter((r0 - r1) + (i2 - i3));
    a[3] = quarter((i0 - i1) - (r2 - r3));
    a[4] = quarter((r0 + r1) - (r2 + r3));
    a[5] = quarter((i0 + i1) - (i2 + i3));
    a[6] = quarter((r0 - r1) - (i2 - i3));
    a[7] = quarter((i0 - i1) + (r2 - r3));
  }

  // Radix-2 stages; the last one swaps sum and difference, which centres
  // the spectrum.
  for (int32 h = 4; h <= 16; h *= 2) {
    for (int32 i = 0; i < side; ++i) {
      const int32 j = i % (2 * h);
      if (j >= h) continue;
      const int32 k = j * 16 / h;
      const int64 cosine = twiddle[k + 8];
      const int64 sine = twiddle[k];
      int16* a = dataA + 2 * i;
      int16* b = dataA + 2 * (i + h);
      const int64 tRe = b[0] * cosine + b[1] * sine;
      const int64 tIm = b[1] * cosine - b[0] * sine;
      const int64 aRe = static_cast<int64>(a[0]) * 32768 + 32768;
      const int64 aIm = static_cast<int64>(a[1]) * 32768 + 32768;
      const int16 sumRe = static_cast<int16>((aRe + tRe) >> 16);
      const int16 sumIm = static_cast<int16>((aIm + tIm) >> 16);
      const int16 difRe = static_cast<int16>((aRe - tRe) >> 16);
      const int16 difIm = static_cast<int16>((aIm - tIm) >> 16);
      int16* sumAt = h == 16 ? b : a;
      int16* difAt = h == 16 ? a : b;
      sumAt[0] = sumRe;
      sumAt[1] = sumIm;
      difAt[0] = difRe;
      difAt[1] = difIm;
    }
  }
}

// ---------------------------------------------------------------- vop_Fourier32ImgVecMap

vop_Fourier32ImgVecMap& vop_Fourier32ImgVecMap::operator=(const vop_Fourier32ImgVecMap& mapA) {
  fMinE = mapA.fMinE;
  fMaxE = mapA.fMaxE;
  normalizeE = mapA.normalizeE;
  preparedE = false;
  return *this;
}

ebs_Object& vop_Fourier32ImgVecMap::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vop_Fourier32ImgVecMap>(objectA, classId(), true);
}

eim_ImageVecMap& vop_Fourier32ImgVecMap::operator=(const eim_ImageVecMap& mapA) {
  *this = static_cast<const ebs_Object&>(mapA);
  return *this;
}

const ebs_ClassId& vop_Fourier32ImgVecMap::classId() const { return vop_classIdArr[fourierIndex]; }

esm_OutStream& vop_Fourier32ImgVecMap::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vbf_writeField(outA, "f min = ", fMinE);
  vbf_writeField(outA, "f max = ", fMaxE);
  vbf_writeField(outA, "normalize = ", normalizeE);
  return outA;
}

esm_InStream& vop_Fourier32ImgVecMap::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vop_Fourier32ImgVecMap>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    float fMin = 0.0f;
    float fMax = 0.0f;
    bool normalize = true;
    vbf_readField(inA, "f min =", fMin);
    vbf_readField(inA, "f max =", fMax);
    if (!vbf_isAscii(inA) || inA.test("normalize =")) inA.read(normalize);
    fMinE = fMin;
    fMaxE = fMax;
    normalizeE = normalize;
    preparedE = false;
    return inA;
  });
}

namespace {

// (limitA / pi * 64)^2 rounded; limits beyond the spectrum's corner (and
// NaN) are clamped first, so the conversion stays defined.
int32 bandLimit(float limitA) {
  const double r = static_cast<double>(limitA) / static_cast<double>(vop_pi) * 64.0;
  const double squared = r * r;
  if (std::isnan(squared)) return 0;
  if (squared >= 1e6) return 1000000;
  return static_cast<int32>(std::lround(squared));
}

}  // namespace

void vop_Fourier32ImgVecMap::prepare() const {
  windowImageE.size(side, side);
  int16* window = windowImageE.pixels();
  for (int32 y = 0; y < side; ++y) {
    for (int32 x = 0; x < side; ++x) {
      const float dx = static_cast<float>(16 - x);
      const float dy = static_cast<float>(16 - y);
      const float d = std::sqrt(ert_fma(dx, dx, dy * dy));
      const float w = static_cast<float>(1.0 / (std::exp((d - 12.0) * 0.5) + 1.0));
      window[y * side + x] = static_cast<int16>(std::lround(w * 16384.0f));
    }
  }

  const int32 lo = bandLimit(fMinE);
  // Above pi the band would select u = 0 positions whose conjugate partner
  // lies in column 32, outside the row.
  const int32 hi = bandLimit(std::fmin(fMaxE, vop_pi));
  binOffsetArrE.size(0);
  binWeightArrE.size(0);
  minRowE = side;
  maxRowE = 0;
  for (int32 u = 0; u < 16; ++u) {
    for (int32 v = 0; v < side; ++v) {
      const int32 q = 16 * ((16 - u) * (16 - u) + (16 - v) * (16 - v));
      if (q < lo || q >= hi) continue;
      const int32 column = v < 16 ? u : side - u;
      const int32 row = v < 16 ? v : side - v;
      binOffsetArrE.appendDoubling(static_cast<int16>(2 * (column + side * row)));
      binWeightArrE.appendDoubling(q);
      minRowE = std::min(minRowE, row);
      maxRowE = std::max(maxRowE, row);
    }
  }
  workImageE.size(2 * side, side);
  preparedE = true;
}

void vop_Fourier32ImgVecMap::map(const eim_Image& imageA, ets_FloatVec& vecA) const {
  static constexpr const char* signature =
      "void vop_Fourier32ImgVecMap::map( const eim_Image& imageA, ets_FloatVec& vecA ) const";
  const auto* image = imageA.isKindOf(eim_classIdArr[byteImageIndex])
                          ? dynamic_cast<const eim_ByteImage*>(&imageA)
                          : nullptr;
  if (image == nullptr) {
    throw ert_Error("%s:\nimageA (%s) must be eim_ByteImage", signature, imageA.classId().name);
  }
  if (image->width() != side || image->height() != side) {
    throw ert_Error("%s:\nsize of imageA must be 32x32", signature);
  }
  if (!preparedE) prepare();

  // The windowed pixels in 1/256 units, blended towards the mean and
  // shifted into signed 16 bits.
  const uint8* pixels = image->pixels();
  int32 sum = 0;
  for (int32 i = 0; i < side * side; ++i) sum += pixels[i];
  const int32 mean = sum * 256 / (side * side);
  const int16* window = windowImageE.pixels();
  int16* work = workImageE.pixels();
  for (int32 i = 0; i < side * side; ++i) {
    const int32 w = window[i];
    work[2 * i] = static_cast<int16>(((pixels[i] * w + 32) >> 6) - 32768 +
                                     ((mean * (16384 - w) + 8192) >> 14));
    work[2 * i + 1] = 0;
  }

  for (int32 r = 0; r < side; ++r) vop_fft32(work + 2 * side * r);
  for (int32 r = 0; r < side; ++r) {
    for (int32 c = r + 1; c < side; ++c) {
      std::swap(work[2 * (side * r + c)], work[2 * (side * c + r)]);
      std::swap(work[2 * (side * r + c) + 1], work[2 * (side * c + r) + 1]);
    }
  }
  for (int32 r = minRowE; r <= maxRowE; ++r) vop_fft32(work + 2 * side * r);

  const int32 n = binOffsetArrE.size();
  ets_FloatVec out;
  out.size(n);
  for (int32 k = 0; k < n; ++k) {
    const int32 re = work[binOffsetArrE[k]];
    const int32 im = work[binOffsetArrE[k] + 1];
    // Up to 2^31, which only the unsigned 32-bit form holds.
    const uint32 energy = static_cast<uint32>(re * re) + static_cast<uint32>(im * im);
    out[k] = std::sqrt(static_cast<float>(energy) * static_cast<float>(binWeightArrE[k]));
  }
  if (normalizeE) {
    double dot = 0.0;
    for (int32 k = 0; k < n; ++k) dot += out[k] * out[k];
    if (dot > 0) out *= static_cast<float>(1.0 / std::sqrt(dot));
  }
  vecA = out;
}

// ---------------------------------------------------------------- vop_EigenShapeMap

const ebs_ClassId& vop_EigenShapeMap::classId() const { return vop_classIdArr[eigenShapeIndex]; }

// ---------------------------------------------------------------- vop_InsertNodesGraphOp

vop_InsertNodesGraphOp& vop_InsertNodesGraphOp::operator=(const vop_InsertNodesGraphOp& opA) {
  if (&opA != this) nodeParamE = opA.nodeParamE;
  return *this;
}

ebs_Object& vop_InsertNodesGraphOp::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vop_InsertNodesGraphOp>(objectA, classId(), true);
}

egp_GraphOperator& vop_InsertNodesGraphOp::operator=(const egp_GraphOperator& opA) {
  *this = static_cast<const ebs_Object&>(opA);
  return *this;
}

const ebs_ClassId& vop_InsertNodesGraphOp::classId() const {
  return vop_classIdArr[insertNodesIndex];
}

esm_OutStream& vop_InsertNodesGraphOp::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  ebs_openBraces(outA);
  ebs_writeLabelled(outA,
                    "node param = ", [&](esm_OutStream& streamA) { nodeParamE.write(streamA); });
  ebs_closeBraces(outA);
  return outA;
}

esm_InStream& vop_InsertNodesGraphOp::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vop_InsertNodesGraphOp>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    ebs_ObjectISet nodeParam;
    if (vbf_isAscii(inA)) {
      ebs_readBraced(inA,
                     {{"node param", [&](esm_InStream& streamA) { nodeParam.read(streamA); }}});
    } else {
      nodeParam.read(inA);
    }
    nodeParamE = nodeParam;
    return inA;
  });
}

void vop_InsertNodesGraphOp::operate(egp_SpatialGraph& graphA) {
  static constexpr const char* signature =
      "void vop_InsertNodesGraphOp::operate( egp_SpatialGraph& graphA )";
  for (int32 i = 0; i < nodeParamE.size(); ++i) {
    const int64 id = nodeParamE.idArrE[i];
    if (id < std::numeric_limits<int32>::min() || id > std::numeric_limits<int32>::max()) {
      throw ert_Error("%s:\nnode id %lli out of range", signature, static_cast<long long>(id));
    }
    const auto& weights =
        dynamic_cast<const ebs_ObjectISet&>(nodeParamE[i].object(ebs_classIdArr[objectISetIndex]));
    double x = 0.0, y = 0.0, z = 0.0;
    for (int32 j = 0; j < weights.size(); ++j) {
      const int64 srcId = weights.idArrE[j];
      const int32 src =
          srcId < std::numeric_limits<int32>::min() || srcId > std::numeric_limits<int32>::max()
              ? -1
              : graphA.nodeIndex(static_cast<int32>(srcId));
      // A source the graph lacks has no position to contribute.
      if (src < 0) continue;
      const double weight = weights.indexedToDouble(j);
      const ets_Float3DVec& pos = graphA.node(src).pos;
      x += weight * pos.x;
      y += weight * pos.y;
      z += weight * pos.z;
    }
    int32 index = graphA.nodeIndex(static_cast<int32>(id));
    if (index < 0) {
      graphA.insertNode().id = static_cast<int32>(id);
      index = graphA.nodeCount() - 1;
    }
    graphA.node(index).pos =
        ets_Float3DVec(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
  }
}
