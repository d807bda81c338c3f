#ifndef VISION_VBF_VBF_SCANNER_H_
#define VISION_VBF_VBF_SCANNER_H_

// The bit-image scanner: turns a grey image into a bit image at a rising
// sequence of scales and moves a fixed-size window over it, handing the bit
// features the window's column words.
//
// The bit of a pixel is set when the mean over the (2r + 1)^2 inner box of
// the resampled image exceeds the mean over the (2R + 1)^2 outer box, both
// centred on it (R, r: outer and inner radius of the bit parameter; samples
// outside the image count 0). Resampling is 16.16 fixed point, vertical
// first through one row buffer; scales above 2 are reached by exact 2 x 2
// halvings, so the bilinear step always reduces by a factor in (1, 2]. The
// box sums come from a ring of 2R + 2 integral rows.
//
// The bit image is stored by columns, 32 rows per word (bit 0 the top row of
// the word), with borderWidthE zero columns left and right and
// borderHeightE zero rows above and below. The window's bit patch is
// patchWidthE consecutive column words whose bit k is row yE + k; the
// column words are followed by 32 zero words, so a feature wider than the
// window reads zeros rather than beyond the buffer.
//
// The scanner is a template so that the patch library's scanner, which
// must behave exactly the same, is the same code under its own class
// record and signatures (TraitsA::classId(), TraitsA::name), record version
// (TraitsA::recordVersion: fields added after 100 are read from that
// version on, or always when it is 100 or below) and, with
// TraitsA::keepsWorkImage, a grey work image of every scale: the resampled
// image in the bit image's frame, borders 0, from which the bits are then
// computed.
//
// Not thread-safe: the operations change the working state; one scanner
// serves one thread.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "vision/ebs/ebs_arrays.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/ert/ert_error.h"
#include "vision/ert/ert_numerics.h"
#include "vision/ets/ets_fixed_vec.h"
#include "vision/ets/ets_shapes.h"
#include "vision/vbf/vbf_feature.h"
#include "vision/vbf/vbf_resample.h"

// The separable 5-tap filter (-1, 2, 6, 2, -1) / 8 along every row of srcA
// and then along every column, clamped to 0 .. 255; the two outermost
// samples of a line copy the nearest computed one. Lines of fewer than 5
// samples are copied unfiltered. Rows are strideA bytes apart in both
// images.
void vbf_preFilter(const uint8* srcA, int32 widthA, int32 heightA, int32 strideA, uint8* dstA);

// The box-mean bit test over a grid of swA x shA samples: bit (u, v) is set
// when the sum over the inner box of radius innerA, scaled by the outer
// box's area, exceeds the sum over the outer box of radius outerA, scaled by
// the inner box's area (unsigned 32-bit arithmetic, samples outside the
// grid counting 0). The sums come from a ring of 2R + 2 integral rows in
// sumBufA; sampleRowA(t, samples) writes the swA samples of grid row t.
// Bit (u, v) is bit (bitRow0A + v) mod 32 of word
// bitsA[((bitRow0A + v) / 32) * bitPitchA + u]; the words must be cleared.
// The box radii satisfy outerA > innerA >= 0.
template <class SampleRowA>
void vbf_boxBits(int32 swA, int32 shA, int32 outerA, int32 innerA, std::vector<uint32>& sumBufA,
                 std::vector<uint32>& sampleBufA, uint32* bitsA, int32 bitPitchA, int32 bitRow0A,
                 SampleRowA sampleRowA) {
  const int32 R = outerA;
  const int32 r = innerA;
  const int32 length = swA + 2 * R + 1;
  const int32 ring = 2 * R + 2;
  sumBufA.assign(static_cast<size_t>(length) * ring, 0);
  sampleBufA.resize(static_cast<size_t>(std::max(swA, 0)));
  // Integral row k (k >= -R - 1) sits at ring slot (k + R + 1) mod ring;
  // rows above the grid are zero.
  auto slot = [&](int32 kA) { return &sumBufA[static_cast<size_t>((kA + R + 1) % ring) * length]; };
  const uint32 side = static_cast<uint32>(2 * R + 1);
  const uint32 outerArea = side * side;
  const uint32 innerArea = static_cast<uint32>((2 * r + 1) * (2 * r + 1));
  for (int32 t = 0; t < shA + R; ++t) {
    uint32* row = slot(t);
    const uint32* prev = slot(t - 1);
    if (t < shA) {
      sampleRowA(t, sampleBufA.data());
      for (int32 p = 0; p <= R; ++p) row[p] = prev[p];
      uint32 s = 0;
      for (int32 u = 0; u < swA; ++u) {
        s += sampleBufA[static_cast<size_t>(u)];
        row[R + 1 + u] = s + prev[R + 1 + u];
      }
      for (int32 p = R + 1 + swA; p < length; ++p) row[p] = prev[p] + s;
    } else {
      std::copy(prev, prev + length, row);
    }
    if (t < R) continue;
    const int32 v = t - R;
    const uint32* outerTop = slot(t - 2 * R - 1);
    const uint32* innerBottom = slot(t - R + r);
    const uint32* innerTop = slot(t - R - r - 1);
    const int32 bitRow = bitRow0A + v;
    const uint32 mask = 1u << (bitRow & 31);
    uint32* out = bitsA + static_cast<size_t>(bitRow >> 5) * bitPitchA;
    for (int32 u = 0; u < swA; ++u) {
      const uint32 outerSum = row[u + 2 * R + 1] - row[u] - outerTop[u + 2 * R + 1] + outerTop[u];
      const int32 a = u + R - r;
      const int32 b = u + R + r + 1;
      const uint32 innerSum = innerBottom[b] - innerBottom[a] - innerTop[b] + innerTop[a];
      if (innerSum * outerArea > outerSum * innerArea) out[u] |= mask;
    }
  }
}

template <class TraitsA>
class vbf_TmplScanner : public ebs_Object {
 public:
  static constexpr int32 recordVersion = TraitsA::recordVersion;
  // Zero column words after the last one.
  static constexpr int32 wordPadding = 32;

  vbf_TmplScanner() = default;
  vbf_TmplScanner(const vbf_TmplScanner& scannerA) : ert_RefCounter(), ebs_Object(scannerA) {
    *this = scannerA;
  }

  // Copies the parameters and the bit parameter, no working state.
  virtual vbf_TmplScanner& operator=(const vbf_TmplScanner& scannerA) {
    if (&scannerA == this) return *this;
    patchWidthE = scannerA.patchWidthE;
    patchHeightE = scannerA.patchHeightE;
    minScaleE = scannerA.minScaleE;
    maxScaleE = scannerA.maxScaleE;
    scaleStepE = scannerA.scaleStepE;
    borderWidthE = scannerA.borderWidthE;
    borderHeightE = scannerA.borderHeightE;
    preFilterE = scannerA.preFilterE;
    minWidthE = scannerA.minWidthE;
    minHeightE = scannerA.minHeightE;
    bitParamE = scannerA.bitParamE;
    return *this;
  }
  ebs_Object& operator=(const ebs_Object& objectA) override {
    return *this = ebs_convertible<vbf_TmplScanner>(objectA, TraitsA::classId(), true);
  }
  bool operator==(const ebs_Object& objectA) const override {
    return objectA.isKindOf(TraitsA::classId());
  }
  const ebs_ClassId& classId() const override { return TraitsA::classId(); }

  esm_OutStream& write(esm_OutStream& outA) const override {
    ebs_Object::write(outA);
    ebs_version(outA, classId(), recordVersion, true);
    vbf_writeField(outA, "patch width =   ", patchWidthE);
    vbf_writeField(outA, "patch height =  ", patchHeightE);
    vbf_writeField(outA, "min scale =     ", minScaleE);
    vbf_writeField(outA, "max scale =     ", maxScaleE);
    vbf_writeField(outA, "scale step =    ", scaleStepE);
    vbf_writeField(outA, "border width =  ", borderWidthE);
    vbf_writeField(outA, "border height = ", borderHeightE);
    vbf_writeField(outA, "pre filter = ", preFilterE);
    vbf_writeField(outA, "min width =  ", minWidthE);
    vbf_writeField(outA, "min height = ", minHeightE);
    return outA;
  }

  // An older record stops after the fields it has; the others keep their
  // values.
  esm_InStream& read(esm_InStream& inA) override {
    return ebs_readKeepingOnFailure<vbf_TmplScanner>(*this, [&]() -> esm_InStream& {
      ebs_Object::read(inA);
      const int32 version = ebs_version(inA, classId(), recordVersion, true);
      vbf_readField(inA, "patch width =", patchWidthE);
      vbf_readField(inA, "patch height =", patchHeightE);
      vbf_readField(inA, "min scale =", minScaleE);
      vbf_readField(inA, "max scale =", maxScaleE);
      vbf_readField(inA, "scale step =", scaleStepE);
      if (version < since(101)) return inA;
      vbf_readField(inA, "border width =", borderWidthE);
      vbf_readField(inA, "border height =", borderHeightE);
      if (version < since(102)) return inA;
      vbf_readField(inA, "pre filter =", preFilterE);
      if (version < since(103)) return inA;
      vbf_readField(inA, "min width =", minWidthE);
      vbf_readField(inA, "min height =", minHeightE);
      return inA;
    });
  }

  // Takes a new image and prepares the first scale, which is used even when
  // it exceeds the largest allowed one.
  void init(const eim_ByteImage& imageA, const vbf_BitParam& bitParamA) {
    // Below 1 the bit image grows beyond the input: a record must not ask
    // for one of more than 32768 pixels a side (nor for a scale of 0).
    const double side = std::max(imageA.widthE, imageA.heightE);
    if (!(minScaleE > 0.0f) || side / static_cast<double>(minScaleE) > 32768.0) {
      throw ert_Error("%s:\nminScaleE == %f makes an image of more than 32768 pixels a side",
                      signature("void %s::init( const eim_ByteImage& imageA, const vbf_BitParam& "
                                "bitParamA ) const")
                          .cStr(),
                      static_cast<double>(minScaleE));
    }
    // A window of no columns or rows would move beyond the column words.
    if (patchWidthE < 1 || patchHeightE < 1) {
      throw ert_Error("%s:\ninvalid patch size %i x %i",
                      signature("void %s::init( const eim_ByteImage& imageA, const vbf_BitParam& "
                                "bitParamA ) const")
                          .cStr(),
                      patchWidthE, patchHeightE);
    }
    const int32 w = imageA.widthE;
    const int32 h = imageA.heightE;
    workWidthE = w;
    workHeightE = h;
    workE.assign(static_cast<size_t>(w) * h, 0);
    if (w > 0 && h > 0) {
      if (preFilterE) {
        vbf_preFilter(imageA.pixels(), w, h, w, workE.data());
      } else {
        std::copy(imageA.pixels(), imageA.pixels() + workE.size(), workE.begin());
      }
    }
    scaleE = minScaleE;
    bitParamE = bitParamA;
    const int64 minW = std::max<int64>(minWidthE, static_cast<int64>(patchWidthE) + 1);
    const int64 minH = std::max<int64>(minHeightE, static_cast<int64>(patchHeightE) + 1);
    maxEffScaleE = std::min(static_cast<float>(w) / static_cast<float>(minW),
                            static_cast<float>(h) / static_cast<float>(minH));
    if (maxScaleE >= 0) maxEffScaleE = std::min(maxEffScaleE, maxScaleE);
    levelE = 0;
    halveTo(scaleE);
    if constexpr (TraitsA::keepsWorkImage) createWorkImage();
    createBitImage();
    reset();
  }

  // The next scale; false when it would reach the largest allowed one. A
  // step that does not enlarge the scale ends the scales too, so a scan
  // loop ends.
  bool nextScale() {
    const float s = scaleE * scaleStepE;
    if (s >= maxEffScaleE || !(s > scaleE)) return false;
    return goToScale(s);
  }

  // Moves to scaleA, not below the current scale; false above the largest
  // allowed one (which itself is accepted).
  bool goToScale(float scaleA) {
    if (scaleA == scaleE) return true;
    if (scaleA < scaleE) {
      throw ert_Error("%s:\nscaleA < scaleE: This function can only handle increasing scales",
                      "void goToScale( float scaleA ) const");
    }
    if (scaleA > maxEffScaleE || std::isnan(scaleA)) return false;
    scaleE = scaleA;
    halveTo(scaleE);
    if constexpr (TraitsA::keepsWorkImage) createWorkImage();
    createBitImage();
    reset();
    return true;
  }

  // Rebuilds the bit image when the parameter differs; resets the window.
  void bitParam(const vbf_BitParam& bitParamA) {
    if (!(bitParamA == bitParamE)) {
      bitParamE = bitParamA;
      createBitImage();
    }
    reset();
  }

  // The region clipped to the bit image.
  void scanRegion(const ets_IntRect& regionA) {
    regionE.set(std::max(regionA.vecMin.x, 0), std::max(regionA.vecMin.y, 0),
                std::min(regionA.vecMax.x, bitWidthE), std::min(regionA.vecMax.y, bitHeightE));
    reset();
  }

  // The region around the whole-bit-image index indexA: widthA / 2 columns
  // and heightA / 2 rows before it, up to widthA - 2 and heightA - 2
  // positions after it.
  void scanRegion(int32 indexA, int32 widthA, int32 heightA) {
    const int32 cy = bitWidthE != 0 ? indexA / bitWidthE : 0;
    const int32 cx = indexA - cy * bitWidthE;
    const int64 x1 = std::max<int64>(static_cast<int64>(cx) - widthA / 2, 0);
    const int64 y1 = std::max<int64>(static_cast<int64>(cy) - heightA / 2, 0);
    const int64 x2 = std::min<int64>(static_cast<int64>(cx) + widthA + patchWidthE - 1, bitWidthE);
    const int64 y2 =
        std::min<int64>(static_cast<int64>(cy) + heightA + patchHeightE - 1, bitHeightE);
    regionE.set(static_cast<int32>(x1), static_cast<int32>(y1), static_cast<int32>(x2),
                static_cast<int32>(y2));
    reset();
  }

  // The window at the region's top-left corner.
  void reset() {
    xE = regionE.vecMin.x;
    yE = regionE.vecMin.y;
    loadWords(yE, regionE.vecMin.x, regionE.vecMax.x);
  }

  // The next window, strideA columns on or strideA rows down at the
  // region's left; false when the region is done. Windows ending at the
  // region's right or bottom edge are not visited.
  bool next(int32 strideA) {
    const int64 x = static_cast<int64>(xE) + strideA;
    if (x < static_cast<int64>(regionE.vecMax.x) - patchWidthE) {
      xE = static_cast<int32>(x);
      return true;
    }
    const int64 y = static_cast<int64>(yE) + strideA;
    if (y >= static_cast<int64>(regionE.vecMax.y) - patchHeightE) return false;
    xE = regionE.vecMin.x;
    yE = static_cast<int32>(y);
    loadWords(yE, regionE.vecMin.x, regionE.vecMax.x);
    return true;
  }

  // Jumps to a window of the whole bit image: x up to bitWidthE -
  // patchWidthE, y below bitHeightE - patchHeightE.
  bool goTo(int32 xA, int32 yA) {
    if (regionE.vecMin.x != 0 || regionE.vecMin.y != 0 || regionE.vecMax.x != bitWidthE ||
        regionE.vecMax.y != bitHeightE) {
      throw ert_Error("%s:\nThis function may not be used when a (sub-) scan region was specified",
                      signature("void %s::goTo( int32 xA, int32 yA ) const").cStr());
    }
    if (static_cast<uint32>(xA) >
        static_cast<uint32>(static_cast<int64>(bitWidthE) - patchWidthE)) {
      return false;
    }
    if (yA == yE) {
      xE = xA;
      return true;
    }
    if (static_cast<uint32>(yA) >=
        static_cast<uint32>(static_cast<int64>(bitHeightE) - patchHeightE)) {
      return false;
    }
    xE = xA;
    yE = yA;
    loadWords(yE, 0, bitWidthE);
    return true;
  }

  // The bit patch of the current window.
  const uint32* words() const { return wordArrE.data() + xE; }

  // The region-relative index of the current window.
  int32 index() const {
    return (xE - regionE.vecMin.x) +
           (yE - regionE.vecMin.y) * (regionE.vecMax.x - regionE.vecMin.x);
  }

  // The window of a region-relative index: its top-left corner in input
  // pixels and the scale.
  ets_Float3DVec uls(int32 indexA) const {
    const int32 w = regionE.vecMax.x - regionE.vecMin.x;
    const int32 row = w != 0 ? indexA / w : 0;
    const int32 col = indexA - row * w;
    return ets_Float3DVec(static_cast<float>(col + regionE.vecMin.x - borderWidthE) * scaleE,
                          static_cast<float>(row + regionE.vecMin.y - borderHeightE) * scaleE,
                          scaleE);
  }

  // The region-relative index of the window whose corner is nearest ulA.
  int32 index(const ets_Float2DVec& ulA) const {
    const int32 col = borderWidthE + rounded16(ulA.x / scaleE);
    const int32 row = borderHeightE + rounded16(ulA.y / scaleE);
    return (col - regionE.vecMin.x) +
           (row - regionE.vecMin.y) * (regionE.vecMax.x - regionE.vecMin.x);
  }

  // Greedy suppression of overlapping hits of one scale (whole-bit-image
  // indices): the strongest remaining hit stays and every later one
  // overlapping it by more than overlapThrA of a window is dropped, the
  // last entry moving into its place. Returns the count kept, in
  // descending order of activity; a threshold of 1 or more keeps all.
  int32 removeOverlaps(ebs_IntArr& idxArrA, ebs_FloatArr& actArrA, float overlapThrA) const {
    int32 n = idxArrA.size();
    if (overlapThrA >= 1) return n;
    const int32 limit = ert_truncSat<int32>(overlapThrA * static_cast<float>(patchWidthE) *
                                            static_cast<float>(patchHeightE));
    const int32 width = std::max(bitWidthE, 1);
    for (int32 i = 0; n - i > 1; ++i) {
      int32 best = i;
      for (int32 j = i + 1; j < n; ++j) {
        if (actArrA[j] > actArrA[best]) best = j;
      }
      std::swap(idxArrA[i], idxArrA[best]);
      std::swap(actArrA[i], actArrA[best]);
      const int64 xi = idxArrA[i] % width;
      const int64 yi = idxArrA[i] / width;
      for (int32 j = n - 1; j > i; --j) {
        const int64 dx = std::llabs(xi - idxArrA[j] % width);
        const int64 dy = std::llabs(yi - idxArrA[j] / width);
        const int64 overlap =
            std::max<int64>(patchWidthE - dx, 0) * std::max<int64>(patchHeightE - dy, 0);
        if (limit < overlap) {
          idxArrA[j] = idxArrA[n - 1];
          actArrA[j] = actArrA[n - 1];
          --n;
        }
      }
    }
    idxArrA.size(n, true);
    actArrA.size(n, true);
    return n;
  }

  // Parameters (the record).
  int32 patchWidthE = 24;
  int32 patchHeightE = 24;
  float minScaleE = 1.0f;
  // Negative: no limit beyond the image's.
  float maxScaleE = 6.0f;
  float scaleStepE = 1.1f;
  int32 borderWidthE = 0;
  // Below 32.
  int32 borderHeightE = 0;
  bool preFilterE = false;
  int32 minWidthE = -1;
  int32 minHeightE = -1;
  vbf_BitParam bitParamE;

  // Working state.
  int32 levelE = 0;
  float scaleE = 1.0f;
  int32 xE = 0;
  int32 yE = 0;
  float maxEffScaleE = 0;
  int32 bitWidthE = 0;
  int32 bitHeightE = 0;
  // x1, y1 inclusive; x2, y2 exclusive.
  ets_IntRect regionE;
  // The bit image: word row k of column c at k * bitWidthE + c.
  std::vector<uint32> bitImageE;
  // With TraitsA::keepsWorkImage: the resampled image of the current scale,
  // bitWidthE x bitHeightE, sample (u, v) at (borderWidthE + u,
  // borderHeightE + v), every border pixel 0.
  eim_ByteImage workImageE;

  // Resamples the current scale into workImageE and sets the bit image's
  // size and the whole region; the next createBitImage reads its samples.
  void createWorkImage() {
    static constexpr const char* sig = "void %s::createWorkImage() const";
    if (borderHeightE > 31) throw ert_Error("%s:\n borderHeightE >= 32", signature(sig).cStr());
    checkBorders(sig);
    const vbf_ResampleGrid grid = vbf_resampleGrid(workWidthE, workHeightE, scaleE, levelE);
    const int32 sw = std::max(grid.width, 0);
    const int32 sh = std::max(grid.height, 0);
    bitWidthE = sw + 2 * borderWidthE;
    bitHeightE = sh + 2 * borderHeightE;
    regionE.set(0, 0, bitWidthE, bitHeightE);
    rowBufE.assign(static_cast<size_t>(workWidthE), 0);
    workImageE.size(bitWidthE, bitHeightE);
    std::fill(workImageE.pixels(), workImageE.pixels() + workImageE.size(), uint8{0});
    for (int32 v = 0; v < sh; ++v) {
      vbf_resampleRow(workE.data(), workWidthE, workHeightE, grid.step, v, rowBufE.data());
      uint8* out = &workImageE.pixel(borderWidthE, borderHeightE + v);
      for (int32 u = 0; u < sw; ++u) {
        out[u] = static_cast<uint8>(vbf_resampleSample(rowBufE.data(), workWidthE, grid.step, u));
      }
    }
    workScaleE = scaleE;
  }

 private:
  static constexpr int32 since(int32 versionA) {
    return TraitsA::recordVersion < versionA ? TraitsA::recordVersion : versionA;
  }

  // Negative borders would address bits outside the image; huge ones
  // would allocate without bound.
  void checkBorders(const char* signatureFormatA) const {
    if (borderHeightE < 0 || borderWidthE < 0 || borderWidthE > 65535) {
      throw ert_Error("%s:\n invalid border %i x %i", signature(signatureFormatA).cStr(),
                      borderWidthE, borderHeightE);
    }
  }

  // Formatted only when an error is thrown: the scale loop calls the
  // bit-image builders once per scale.
  static ebs_String signature(const char* formatA) { return ebs_format(formatA, TraitsA::name); }

  static int32 rounded16(float valueA) {
    // Rounded to nearest, ties to even, and kept as a signed 16-bit value.
    const int64 r = ert_roundSat<int64>(static_cast<double>(valueA));
    return static_cast<int16>(static_cast<uint16>(static_cast<uint64>(r) & 0xFFFF));
  }

  // Halves the working image until the scale is at most twice the level's.
  void halveTo(float scaleA) {
    while (static_cast<double>(scaleA) > std::ldexp(1.0, levelE + 1)) {
      vbf_halvePixels(workE.data(), workWidthE, workHeightE);
      workWidthE /= 2;
      workHeightE /= 2;
      ++levelE;
    }
  }

  void createBitImage() {
    static constexpr const char* sig = "void %s::createBitImage() const";
    if (borderHeightE > 31) throw ert_Error("%s:\n borderHeightE >= 32", signature(sig).cStr());
    const auto outer = static_cast<uint32>(bitParamE.outerRadiusE);
    const auto inner = static_cast<uint32>(bitParamE.innerRadiusE);
    // Compared unsigned, a negative inner radius is refused; a negative
    // outer one is refused as well, since the box sizes 2R + 1 would wrap.
    if (bitParamE.outerRadiusE < 0 || outer <= inner) {
      throw ert_Error("%s:\n outer radius <= inner radius", signature(sig).cStr());
    }
    checkBorders(sig);
    const vbf_ResampleGrid grid = vbf_resampleGrid(workWidthE, workHeightE, scaleE, levelE);
    const uint32 step = grid.step;
    const uint32 side = 2 * outer + 1;
    if (grid.fitHeight <= side || grid.fitWidth <= side) {
      throw ert_Error("%s:\n scaled image is too small", signature(sig).cStr());
    }
    const int32 sw = grid.width;
    const int32 sh = grid.height;
    if constexpr (TraitsA::keepsWorkImage) {
      // The samples come from the work image of this very scale.
      if (bitWidthE != sw + 2 * borderWidthE || bitHeightE != sh + 2 * borderHeightE ||
          workImageE.widthE != bitWidthE || workImageE.heightE != bitHeightE ||
          !(workScaleE == scaleE)) {
        throw ert_Error("%s:\n work image was not created", signature(sig).cStr());
      }
    }
    const int32 R = static_cast<int32>(outer);
    const int32 r = static_cast<int32>(inner);
    bitWidthE = sw + 2 * borderWidthE;
    bitHeightE = sh + 2 * borderHeightE;
    regionE.set(0, 0, bitWidthE, bitHeightE);
    wordRowsE = (bitHeightE + 31) / 32;
    bitImageE.assign(static_cast<size_t>(bitWidthE) * wordRowsE, 0);
    rowBufE.assign(static_cast<size_t>(workWidthE), 0);
    vbf_boxBits(sw, sh, R, r, sumBufE, sampleBufE, &bitImageE[static_cast<size_t>(borderWidthE)],
                bitWidthE, borderHeightE, [&](int32 tA, uint32* samplesA) {
                  if constexpr (TraitsA::keepsWorkImage) {
                    const uint8* samples = &workImageE.pixel(borderWidthE, borderHeightE + tA);
                    for (int32 u = 0; u < sw; ++u) samplesA[u] = samples[u];
                  } else {
                    vbf_resampleRow(workE.data(), workWidthE, workHeightE, step, tA,
                                    rowBufE.data());
                    for (int32 u = 0; u < sw; ++u) {
                      samplesA[u] = vbf_resampleSample(rowBufE.data(), workWidthE, step, u);
                    }
                  }
                });
    wordArrE.assign(static_cast<size_t>(bitWidthE) + wordPadding, 0);
  }

  // The column words of row yA for the columns x1A .. x2A - 1; word rows
  // beyond the image read 0.
  void loadWords(int32 yA, int32 x1A, int32 x2A) {
    const int32 k = yA >> 5;
    const int32 shift = yA & 31;
    const bool first = yA >= 0 && k < wordRowsE;
    const bool second = yA >= 0 && k + 1 < wordRowsE && shift != 0;
    const uint32* top = first ? &bitImageE[static_cast<size_t>(k) * bitWidthE] : nullptr;
    const uint32* bottom = second ? &bitImageE[static_cast<size_t>(k + 1) * bitWidthE] : nullptr;
    for (int32 c = std::max(x1A, 0); c < std::min(x2A, bitWidthE); ++c) {
      uint32 word = first ? top[c] >> shift : 0;
      if (second) word |= bottom[c] << (32 - shift);
      wordArrE[c] = word;
    }
  }

  std::vector<uint8> workE;
  int32 workWidthE = 0;
  int32 workHeightE = 0;
  int32 wordRowsE = 0;
  std::vector<uint32> sumBufE;
  std::vector<uint32> sampleBufE;
  std::vector<uint16> rowBufE;
  std::vector<uint32> wordArrE;
  // The scale workImageE was made for.
  float workScaleE = -1.0f;
};

struct vbf_ScannerTraits {
  static const ebs_ClassId& classId();
  static constexpr const char* name = "vbf_Scanner";
  static constexpr int32 recordVersion = 103;
  static constexpr bool keepsWorkImage = false;
};

using vbf_Scanner = vbf_TmplScanner<vbf_ScannerTraits>;

#endif  // VISION_VBF_VBF_SCANNER_H_
