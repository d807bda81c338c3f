/*
 * Filters float images with a separable kernel, equalizes the grey values of byte images, and
 * keeps the settings and records of a boundary extractor. The separable filter runs a row pass
 * from the input into a work image and a column pass from there into the output, choosing a build
 * of the pass by processor at run time. The equalize overloads differ in which pixels they count,
 * then share one step that maps the whole image. The work image is a member that the const process
 * method writes to, so calls on one object must not overlap.
 */
#include "vision/eim/eim_filters.h"

#include <algorithm>
#include <cmath>

#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_library.h"

namespace {

// The three record formats in this file share this number, so raising it for one class raises it
// for the others.
constexpr int32 recordVersion = 100;

const ebs_ClassId& byteImageCid() { return eim_classIdArr[5]; }
const ebs_ClassId& floatImageCid() { return eim_classIdArr[9]; }

const char* const processSignature =
    "void eim_Sep2DConvolution::process( const eim_Image& inImageA, eim_Image& outImageA ) const";

// The two passes take the kernel's taps k[0 .. n - 1] and write every
// output sample as a chain of fused multiply-adds in tap order, which makes
// the result independent of how the machine evaluates them.

// The horizontal pass over the rowsA rows of widthA samples of inA into
// outA. Taps outside the row count as zero.
inline __attribute__((always_inline)) void correlateRowsBody(const float* inA, float* outA,
                                                             int32 widthA, int32 rowsA,
                                                             const float* k, int32 n) {
  // With an odd n the centre tap is k[h]: for n = 5, h is 2 and the taps reach from 2 samples
  // before to 2 after. The kernel is not mirrored; k[0] meets the leftmost sample.
  const int32 h = n >> 1;
  for (int32 r = 0; r < rowsA; ++r) {
    // Widening before the multiplication keeps the row offset from overflowing 32 bits in very
    // large images.
    const float* s = inA + static_cast<int64>(r) * widthA;
    float* out = outA + static_cast<int64>(r) * widthA;
    // A single tap has no neighbours and so no border. The plain product also keeps a negative
    // zero, which a fused step onto 0.0f would turn into a positive one.
    if (n == 1) {
      for (int32 c = 0; c < widthA; ++c) out[c] = k[0] * s[c];
      continue;
    }
    // The interior columns: every tap fused into the running sums of the
    // whole stretch at once, in tap order, so that each sum is the chain of
    // groups of four, a pair when bit 1 of n is set, and the last product.
    const int32 c0 = h, c1 = widthA - h;
    std::fill(out + c0, out + c1, 0.0f);
    // Having the taps in the outer loop does not alter a column's result, because its sum still
    // receives them in the order 0 to n - 1. Reordering the taps would change the rounding.
    for (int32 j = 0; j < n; ++j) {
      const float kj = k[j];
      const int32 offset = j - h;
      for (int32 c = c0; c < c1; ++c) out[c] = std::fma(kj, s[c + offset], out[c]);
    }
    // A border column sums the taps that reach inside the row.
    auto border = [&](int32 cA) {
      float sum = 0.0f;
      // The limits keep cA - h + j inside the row. With width 7 and 5 taps, column 0 uses taps 2
      // to 4 on samples 0 to 2, and column 6 uses taps 0 to 2 on samples 4 to 6.
      const int32 j1 = std::min(n, widthA - cA + h);
      for (int32 j = std::max(0, h - cA); j < j1; ++j) sum = std::fma(k[j], s[cA - h + j], sum);
      out[cA] = sum;
    };
    for (int32 c = 0; c < c0; ++c) border(c);
    for (int32 c = c1; c < widthA; ++c) border(c);
  }
}

// The vertical pass: row y of outA sums the taps over the rows y - h ..
// y + h of inA that lie inside, fused into the running sums of the whole row
// at once (the same chains as column by column, in cache order).
inline __attribute__((always_inline)) void correlateColumnsBody(const float* inA, float* outA,
                                                                int32 widthA, int32 heightA,
                                                                const float* k, int32 n) {
  const int32 h = n >> 1;
  for (int32 y = 0; y < heightA; ++y) {
    float* out = outA + static_cast<int64>(y) * widthA;
    if (n == 1) {
      const float* s = inA + static_cast<int64>(y) * widthA;
      for (int32 x = 0; x < widthA; ++x) out[x] = k[0] * s[x];
      continue;
    }
    // The running sums start from zero whatever the buffer held before. Input and output must be
    // separate buffers, since a row already written here is still an input for the rows below it.
    std::fill(out, out + widthA, 0.0f);
    // The same clipping as at the row borders: with height 7 and 5 taps, row 0 takes taps 2 to 4
    // from rows 0 to 2, and row 6 takes taps 0 to 2 from rows 4 to 6.
    const int32 j0 = std::max(0, h - y), j1 = std::min(n, heightA - y + h);
    for (int32 j = j0; j < j1; ++j) {
      const float* s = inA + static_cast<int64>(y - h + j) * widthA;
      const float kj = k[j];
      for (int32 x = 0; x < widthA; ++x) out[x] = std::fma(kj, s[x], out[x]);
    }
  }
}

using PassFPtr = void (*)(const float*, float*, int32, int32, const float*, int32);

// The wrappers give the pass bodies an address for PassFPtr. Because the bodies are forced inline,
// each wrapper holds its own copy, compiled for that wrapper's target.
void correlateRowsPlain(const float* inA, float* outA, int32 wA, int32 hA, const float* kA,
                        int32 nA) {
  correlateRowsBody(inA, outA, wA, hA, kA, nA);
}
void correlateColumnsPlain(const float* inA, float* outA, int32 wA, int32 hA, const float* kA,
                           int32 nA) {
  correlateColumnsBody(inA, outA, wA, hA, kA, nA);
}

#if defined(__x86_64__)
// The same passes where the processor has fused multiply-add instructions
// (otherwise each one is a library call).
__attribute__((target("fma"))) void correlateRowsFma(const float* inA, float* outA, int32 wA,
                                                     int32 hA, const float* kA, int32 nA) {
  // The target attribute reaches the std::fma calls because the body is inlined here; a shared
  // copy outside this function would not profit from it.
  correlateRowsBody(inA, outA, wA, hA, kA, nA);
}
__attribute__((target("fma"))) void correlateColumnsFma(const float* inA, float* outA, int32 wA,
                                                        int32 hA, const float* kA, int32 nA) {
  correlateColumnsBody(inA, outA, wA, hA, kA, nA);
}
bool hasFma() {
  // The static runs the processor query once, on the first call.
  static const bool has = __builtin_cpu_supports("fma");
  return has;
}
#endif

// One pass of kernelA: rows (horizontalA) or columns, all zero when the
// kernel is longer than the line.
void correlate(const float* inA, float* outA, int32 widthA, int32 heightA,
               const ets_FloatVec& kernelA, bool horizontalA) {
  const int32 n = kernelA.sizeE;
  // This also upholds what the row pass needs for its interior range. A 5-tap kernel on a row of 4
  // samples therefore gives zeros, not a sum of the taps that would fit.
  if (n > (horizontalA ? widthA : heightA)) {
    std::fill(outA, outA + static_cast<int64>(widthA) * heightA, 0.0f);
    return;
  }
  PassFPtr pass = horizontalA ? &correlateRowsPlain : &correlateColumnsPlain;
#if defined(__x86_64__)
  // The test must come before the choice, since a processor without these instructions cannot
  // execute that build. std::fma rounds once in either build, so the choice affects speed and not
  // the values.
  if (hasFma()) pass = horizontalA ? &correlateRowsFma : &correlateColumnsFma;
#endif
  pass(inA, outA, widthA, heightA, kernelA.arrPtrE, n);
}

void checkKernel(const ets_FloatVec& kernelA, const char* nameA) {
  // An empty kernel is refused too, as 0 % 2 is 0.
  if (kernelA.sizeE % 2 == 1) return;
  throw ert_Error("%s: the %s kernel has %i taps; a kernel needs an odd number of taps",
                  processSignature, nameA, kernelA.sizeE);
}

// imageA as a byte image when its type code is 1, else the type error.
const eim_ByteImage& byteImageOf(const eim_Image& imageA, const eim_Image& namedA,
                                 const char* signatureA) {
  // The type code is tested before the cast, so an image whose code differs is refused without
  // trying the cast.
  const auto* image =
      imageA.type() == eim_BYTE_IMAGE ? dynamic_cast<const eim_ByteImage*>(&imageA) : nullptr;
  if (image == nullptr) {
    const ebs_String name = eim_imageTypeName(namedA.type());
    throw ert_Error("%s: image type \"%s\" not supported", signatureA, name.cStr());
  }
  return *image;
}

// The grey-value mapping of a 256-entry histogram. 255 c(g) is formed in 64
// bits: beyond 8,421,504 pixels it overflows 32.
void equalizeWith(const int32 (&histA)[256], const eim_ByteImage& inA, eim_ByteImage& outA) {
  int64 total = 0;
  for (const int32 count : histA) total += count;
  uint8 map[256] = {};
  int64 cumulative = 0;
  // The test of total avoids a division by zero. If no pixel was counted, the map stays 0 and the
  // whole output becomes 0.
  for (int32 i = 0; i < 256 && total > 0; ++i) {
    cumulative += histA[i];
    // The division truncates. With 2 pixels of value 10 and 6 of value 200, values below 10 map to
    // 0, values 10 to 199 map to 255 * 2 / 8 = 63, and 200 upwards to 255.
    map[i] = static_cast<uint8>(255 * cumulative / total);
  }
  if (&outA != &inA) outA.size(inA.widthE, inA.heightE);
  // The map is finished before the first write and an output pixel depends on its own input pixel
  // alone, so outA may be inA.
  for (int32 i = 0; i < inA.sizeE; ++i) outA.arrPtrE[i] = map[inA.arrPtrE[i]];
}

// rectA limited to the image as the histogram takes it: the far corner to
// the last column and row (so that section stops one short of the edge),
// the near corner to 0.
ets_IntRect limitedRect(const ets_IntRect& rectA, const eim_Image& imageA) {
  ets_IntRect rect = rectA;
  // In an image 10 wide, a far corner of 20 becomes 9. A rectangle wholly to the right keeps its
  // near corner beyond the far one, so a loop over it runs zero times.
  if (rect.vecMax.x >= imageA.width()) rect.vecMax.x = imageA.width() - 1;
  if (rect.vecMax.y >= imageA.height()) rect.vecMax.y = imageA.height() - 1;
  rect.vecMin.x = std::max(rect.vecMin.x, 0);
  rect.vecMin.y = std::max(rect.vecMin.y, 0);
  return rect;
}

}  // namespace

// ---------------------------------------------------------------- eim_Sep2DConvolution

eim_Sep2DConvolution::eim_Sep2DConvolution(const eim_Sep2DConvolution& convolutionA)
    : ert_RefCounter(), eim_ImageTrafo() {
  *this = convolutionA;
}

ebs_Object& eim_Sep2DConvolution::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<eim_Sep2DConvolution>(objectA, classId(), true);
}

eim_Sep2DConvolution& eim_Sep2DConvolution::operator=(const eim_Sep2DConvolution& convolutionA) {
  if (&convolutionA == this) return *this;
  // The work image is left out on purpose: it holds nothing between calls, as process sizes and
  // fills it anew.
  xKernelE = convolutionA.xKernelE;
  yKernelE = convolutionA.yKernelE;
  return *this;
}

bool eim_Sep2DConvolution::operator==(const ebs_Object&) const {
  throw ert_NotImplementedError(
      "eim_Sep2DConvolution::operator==( const ebs_Object& objectA ) const\n");
}

const ebs_ClassId& eim_Sep2DConvolution::classId() const { return eim_classIdArr[29]; }

// The kernels go along with the work image, so process throws afterwards until new kernels of odd
// length are set.
void eim_Sep2DConvolution::free() {
  xKernelE.size(0);
  yKernelE.size(0);
  workImageE.size(0, 0);
}

esm_OutStream& eim_Sep2DConvolution::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  const bool ascii = outA.ioTypeE == esm_IO_ASCII;
  // The labels belong to the text form alone. read must consume the same words at the same places,
  // so a change here needs the matching change there.
  if (ascii) outA.write("x kernel = ");
  xKernelE.write(outA);
  if (ascii) outA.write("\ny kernel = ");
  yKernelE.write(outA);
  if (ascii) outA.put('\n');
  return outA;
}

esm_InStream& eim_Sep2DConvolution::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<eim_Sep2DConvolution>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    // A binary record holds no labels; trying to read one there would consume kernel data.
    const bool ascii = inA.ioTypeE == esm_IO_ASCII;
    if (ascii) inA.read("x kernel =");
    xKernelE.read(inA);
    if (ascii) inA.read("y kernel =");
    yKernelE.read(inA);
    return inA;
  });
}

// This states the same condition that process enforces by throwing: float images, or kinds of
// them, on both sides.
bool eim_Sep2DConvolution::accepts(const ebs_ClassId& inClassA,
                                   const ebs_ClassId& outClassA) const {
  return inClassA.isKindOf(floatImageCid()) && outClassA.isKindOf(floatImageCid());
}

void eim_Sep2DConvolution::process(const eim_Image& inImageA, eim_Image& outImageA) const {
  const auto* in =
      inImageA.isKindOf(floatImageCid()) ? dynamic_cast<const eim_FloatImage*>(&inImageA) : nullptr;
  if (in == nullptr) {
    throw ert_Error("%s:inImageA (%s) must be eim_FloatImage\n", processSignature,
                    inImageA.classId().name);
  }
  auto* out =
      outImageA.isKindOf(floatImageCid()) ? dynamic_cast<eim_FloatImage*>(&outImageA) : nullptr;
  if (out == nullptr) {
    throw ert_Error("%s:outImageA (%s) must be eim_FloatImage\n", processSignature,
                    outImageA.classId().name);
  }
  // Both kernels are checked before anything is resized, so a bad one leaves the output image as
  // it was.
  checkKernel(xKernelE, "x");
  checkKernel(yKernelE, "y");
  const int32 w = in->widthE, h = in->heightE;
  workImageE.size(w, h);
  correlate(in->pixels(), workImageE.pixels(), w, h, xKernelE, true);
  // The output is resized once the row pass has finished with the input. From here on only the
  // work image is read, so input and output may be the same image.
  out->size(w, h);
  correlate(workImageE.pixels(), out->pixels(), w, h, yKernelE, false);
}

// ---------------------------------------------------------------- eim_HistEqualization

ebs_Object& eim_HistEqualization::operator=(const ebs_Object& objectA) {
  // The call is made for its type check alone; its result is dropped.
  ebs_convertible<eim_HistEqualization>(objectA, classId(), true);
  return *this;  // nothing to copy
}

eim_ImageTrafo& eim_HistEqualization::operator=(const eim_ImageTrafo& trafoA) {
  // The cast picks the ebs_Object overload, so the same type check applies; without it this method
  // would call itself.
  operator=(static_cast<const ebs_Object&>(trafoA));
  return *this;
}

const ebs_ClassId& eim_HistEqualization::classId() const { return eim_classIdArr[11]; }

esm_OutStream& eim_HistEqualization::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_Version(recordVersion).write(outA);
  return outA;
}

esm_InStream& eim_HistEqualization::read(esm_InStream& inA) {
  return ebs_readKeepingCloneOnFailure(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_Version stored;
    stored.read(inA);
    // The version is the last thing in the record, as this class stores no fields of its own.
    ebs_Version(recordVersion).checkNewer(stored, classId());
    return inA;
  });
}

bool eim_HistEqualization::accepts(const ebs_ClassId& inClassA,
                                   const ebs_ClassId& outClassA) const {
  return inClassA.isKindOf(byteImageCid()) && outClassA.isKindOf(byteImageCid());
}

void eim_HistEqualization::equalize(const eim_Image& inImageA, eim_Image& outImageA) const {
  static const char* const signature =
      "eim_HistEqualization::equalize( const eim_Image&, eim_Image& )";
  const eim_ByteImage& in = byteImageOf(inImageA, inImageA, signature);
  // byteImageOf returns a const reference, but outImageA came in as non-const, so casting the
  // const away again is legitimate.
  auto& out = const_cast<eim_ByteImage&>(byteImageOf(outImageA, inImageA, signature));
  int32 hist[256] = {};
  // A byte indexes the 256 counters directly and cannot leave the array.
  for (int32 i = 0; i < in.sizeE; ++i) ++hist[in.arrPtrE[i]];
  equalizeWith(hist, in, out);
}

void eim_HistEqualization::equalize(const eim_Image& inImageA, const ets_IntRect& rectA,
                                    eim_Image& outImageA) const {
  static const char* const signature =
      "eim_HistEqualization::equalize( const eim_Image&, const ets_IntRect&, eim_Image& )";
  const eim_ByteImage& in = byteImageOf(inImageA, inImageA, signature);
  auto& out = const_cast<eim_ByteImage&>(byteImageOf(outImageA, inImageA, signature));
  // An empty rectangle would leave nothing to count and so map the image to 0; the input is passed
  // on unchanged instead.
  if (rectA.isEmpty()) {
    out = in;
    return;
  }
  eim_ByteImage section;
  // The section serves for counting only. The mapping it yields is applied to the full input
  // below, including the pixels outside the rectangle.
  section.copy(in, limitedRect(rectA, in));
  int32 hist[256] = {};
  for (int32 i = 0; i < section.sizeE; ++i) ++hist[section.arrPtrE[i]];
  equalizeWith(hist, in, out);
}

void eim_HistEqualization::equalize(const eim_Image& inImageA, const ets_FloatPolygon& polygonA,
                                    eim_Image& outImageA) const {
  static const char* const signature =
      "eim_HistEqualization::equalize( const eim_Image&, const ets_FloatPolygon&, eim_Image& )";
  const eim_ByteImage& in = byteImageOf(inImageA, inImageA, signature);
  auto& out = const_cast<eim_ByteImage&>(byteImageOf(outImageA, inImageA, signature));
  if (polygonA.area() == 0) {
    out = in;
    return;
  }
  // Limiting the bounding box keeps in.pixel within the image when the polygon reaches over its
  // edge.
  const ets_IntRect box = limitedRect(ets_IntRect(polygonA.boundingBox()), in);
  int32 hist[256] = {};
  for (int32 y = box.vecMin.y; y < box.vecMax.y; ++y) {
    for (int32 x = box.vecMin.x; x < box.vecMax.x; ++x) {
      // A pixel counts by its integer coordinates, not by how much of its area the polygon covers.
      if (polygonA.isInside(static_cast<float>(x), static_cast<float>(y))) ++hist[in.pixel(x, y)];
    }
  }
  equalizeWith(hist, in, out);
}

// ---------------------------------------------------------------- eim_BoundaryExtractor

eim_BoundaryExtractor::eim_BoundaryExtractor() {
  kernelE.size(3, 3);
  kernelE.fill(-0.125f);
  // The centre is set after the fill, which would otherwise overwrite it. The taps add up to 1 - 8
  // * 0.125 = 0, so a uniform area of value 40 gives 40 - 8 * 5 = 0 and differences from the
  // neighbours remain.
  kernelE.pixel(1, 1) = 1.0f;
}

// Delegating to the default constructor builds the kernel, which the assignment does not copy
// because it is the same in each new object.
eim_BoundaryExtractor::eim_BoundaryExtractor(const eim_BoundaryExtractor& extractorA)
    : eim_BoundaryExtractor() {
  *this = extractorA;
}

ebs_Object& eim_BoundaryExtractor::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<eim_BoundaryExtractor>(objectA, classId(), false);
}

eim_BoundaryExtractor& eim_BoundaryExtractor::operator=(const eim_BoundaryExtractor& extractorA) {
  maxArcErrorE = extractorA.maxArcErrorE;
  return *this;
}

bool eim_BoundaryExtractor::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(classId());
}

const ebs_ClassId& eim_BoundaryExtractor::classId() const { return eim_classIdArr[28]; }

esm_OutStream& eim_BoundaryExtractor::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  // The last argument has to agree with the one in read; the separable filter uses true in both
  // places, this class false.
  ebs_version(outA, classId(), recordVersion, false);
  const bool ascii = outA.ioTypeE == esm_IO_ASCII;
  if (ascii) outA.write("max arc error = ");
  outA.write(maxArcErrorE);
  if (ascii) outA.put('\n');
  return outA;
}

esm_InStream& eim_BoundaryExtractor::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<eim_BoundaryExtractor>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, false);
    // The label has to be taken off the text stream before the number can be read.
    if (inA.ioTypeE == esm_IO_ASCII) inA.read("max arc error =");
    inA.read(maxArcErrorE);
    return inA;
  });
}

// ---------------------------------------------------------------- eim_BackgrSuppr

const ebs_ClassId& eim_BackgrSuppr::classId() const { return eim_classIdArr[3]; }

double eim_BackgrSuppr::toneDecFactor() const {
  throw ert_NotImplementedError("double eim_BackgrSuppr::toneDecFactor(): not implemented");
}

void eim_BackgrSuppr::toneDecFactor(double) {
  throw ert_NotImplementedError("void eim_BackgrSuppr::toneDecFactor( double ): not implemented");
}
