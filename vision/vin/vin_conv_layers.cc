/*
 * Computes convolutions over interleaved channels, in float and in 8 bits: each window of the
 * input is copied into one contiguous image, and its dot product with each weight image gives one
 * output channel. A geometry object in both layers holds the shape, reads and writes it, checks it
 * and finds the window origins. A map must pass the geometry's check before it computes sizes or
 * takes pixel addresses, because that check bounds them. The float layer builds its 8-bit twin by
 * copying the geometry and quantising the weights. The 8-bit layer also keeps a flag for a faster
 * dot product, which must be renewed after any change to its geometry or weights.
 */
#include "vision/vin/vin_conv_layers.h"

#include "vision/ebs/ebs_arithmetic.h"
#include "vision/vin/vin_int8_dot.h"
#include "vision/vin/vin_library.h"

namespace {

// Both are positions in vin_classIdArr and must follow any change of that table, since classId(),
// the assignments and the creation of the 8-bit twin go through them.
constexpr int32 convIndex = 9;
constexpr int32 convInt8Index = 23;
const ebs_ClassId& cid(int32 indexA) { return vin_classIdArr[indexA]; }

}  // namespace

// ---------------------------------------------------------------- geometry

void vin_ConvGeometry::assign(const vin_ConvGeometry& geometryA) {
  fBundleE = geometryA.fBundleE;
  rBundleE = geometryA.rBundleE;
  kernelSizeE = geometryA.kernelSizeE;
  kernelSpacingE = geometryA.kernelSpacingE;
  fAreaE = geometryA.fAreaE;
  stepE = geometryA.stepE;
  rSizeE = geometryA.rSizeE;
  rAreaE = geometryA.rAreaE;
}

void vin_ConvGeometry::write(esm_OutStream& outA) const {
  vin_writeField(outA, "f bundle =         ", fBundleE);
  vin_writeField(outA, "r bundle =         ", rBundleE);
  vin_writeNested(outA, "kernel size =      ", kernelSizeE);
  vin_writeVec(outA, "kernel spacing =   ", kernelSpacingE);
  vin_writeNested(outA, "f area =           ", fAreaE);
  vin_writeVec(outA, "step =             ", stepE);
  vin_writeNested(outA, "r size =           ", rSizeE);
  vin_writeNested(outA, "r area =           ", rAreaE);
}

// A binary record holds no keys, so these reads must keep exactly the order of write(); a field
// added to one belongs at the same place in the other.
void vin_ConvGeometry::readBinary(esm_InStream& inA) {
  inA.read(fBundleE);
  inA.read(rBundleE);
  kernelSizeE.read(inA);
  kernelSpacingE.read(inA);
  fAreaE.read(inA);
  stepE.read(inA);
  rSizeE.read(inA);
  rAreaE.read(inA);
}

// The keys repeat the labels of write() without the padding and the equals sign. The closures
// store through this, so the list must not outlive the geometry.
std::vector<vin_KeyedField> vin_ConvGeometry::keyedFields() {
  return {{"f bundle", [this](esm_InStream& in) { in.read(fBundleE); }},
          {"r bundle", [this](esm_InStream& in) { in.read(rBundleE); }},
          {"kernel size", [this](esm_InStream& in) { kernelSizeE.read(in); }},
          {"kernel spacing", [this](esm_InStream& in) { kernelSpacingE.read(in); }},
          {"f area", [this](esm_InStream& in) { fAreaE.read(in); }},
          {"step", [this](esm_InStream& in) { stepE.read(in); }},
          {"r size", [this](esm_InStream& in) { rSizeE.read(in); }},
          {"r area", [this](esm_InStream& in) { rAreaE.read(in); }}};
}

// weightSizeA is a callable that returns the number of values in weight image r, which lets the
// float and the 8-bit weight arrays share this check.
template <class WeightSize>
void vin_ConvGeometry::checkMap(int32 weightCountA, WeightSize weightSizeA, int32 resultWidthA,
                                int32 resultHeightA, const vin_Offset& rOffA,
                                const char* signatureA) const {
  const int64 count = windowCount();
  // The row width is tested apart from the count: a kernel height of 0 brings the count to 0, yet
  // a width of 65536 times 65536 channels would still overflow the int32 row width that the maps
  // compute.
  if (fBundleE < 0 || rBundleE < 0 || kernelSizeE.w < 0 || kernelSizeE.h < 0 || rSizeE.w < 0 ||
      rSizeE.h < 0 || count > INT32_MAX ||
      static_cast<int64>(kernelSizeE.w) * fBundleE > INT32_MAX) {
    throw ert_Error("%s:\ninvalid layer shape", signatureA);
  }
  // An empty result needs neither weights nor room in the result image, so neither is examined.
  // Callers have to leave on the same condition.
  if (rSizeE.w == 0 || rSizeE.h == 0 || rBundleE == 0) return;
  if (weightCountA < rBundleE) {
    throw ert_Error("%s:\n%i weight images for %i output channels", signatureA, weightCountA,
                    rBundleE);
  }
  // Only the first rBundleE weight images are examined. Surplus images, and images larger than the
  // window, are accepted.
  for (int32 r = 0; r < rBundleE; ++r) {
    if (weightSizeA(r) < count) {
      throw ert_Error("%s:\nweight image %i holds %i values, the window %i", signatureA, r,
                      weightSizeA(r), static_cast<int32>(count));
    }
  }
  // The channels of a position lie side by side along x, so 10 positions of 8 channels take 80
  // values in each row.
  const int64 written = static_cast<int64>(rSizeE.w) * rBundleE;
  if (!vin_contains(resultWidthA, resultHeightA, rOffA, written, rSizeE.h)) {
    vin_throwNotContained(signatureA, rOffA, written, rSizeE.h, resultWidthA, resultHeightA);
  }
}

vin_Offset vin_ConvGeometry::origin(const vin_Offset& fOffA, int32 iA, int32 jA, int32 widthA,
                                    int32 heightA, const char* signatureA) const {
  // A step in x passes over whole pixels of fBundleE values: with step 1 and 3 channels, position
  // 2 starts 6 values to the right. Rows are not interleaved, so y moves by the plain step.
  const int64 x = fOffA.x + static_cast<int64>(iA) * stepE.x * fBundleE;
  const int64 y = fOffA.y + static_cast<int64>(jA) * stepE.y;
  // The range is tested before the casts below, which would otherwise cut off the upper bits and
  // yield a different window.
  if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) {
    vin_throwNotContained(signatureA, fOffA, x, y, widthA, heightA);
  }
  return vin_Offset(static_cast<int32>(x), static_cast<int32>(y));
}

void vin_ConvGeometry::checkWindows(const vin_Offset& fOffA, const vin_Int8Image& fImgA,
                                    const char* signatureA) const {
  // The same choice is made when the windows are fetched, so a window is checked under the very
  // layout in which it is read later.
  const bool adjacent = kernelSpacingE.x == 1 && kernelSpacingE.y == 1;
  // This product is formed in int32 and relies on checkMap() having bounded it, so checkMap() has
  // to run first.
  const vin_ImageSize plain(kernelSizeE.w * fBundleE, kernelSizeE.h);
  for (int32 j = 0; j < rSizeE.h; ++j) {
    for (int32 i = 0; i < rSizeE.w; ++i) {
      const vin_Offset at = origin(fOffA, i, j, fImgA.widthE, fImgA.heightE, signatureA);
      if (adjacent) {
        fImgA.checkSubImage(at, plain);
      } else {
        fImgA.checkSubImage(at, kernelSpacingE, kernelSizeE, fBundleE);
      }
    }
  }
}

// ---------------------------------------------------------------- float layer

ebs_Object& vin_BundledConvLayer::operator=(const ebs_Object& objectA) {
  // The checked conversion yields a reference of this class, so the copying itself is done by the
  // typed assignment.
  return *this = ebs_convertible<vin_BundledConvLayer>(objectA, cid(convIndex), true);
}

const ebs_ClassId& vin_BundledConvLayer::classId() const { return cid(convIndex); }

vin_BundledConvLayer& vin_BundledConvLayer::operator=(const vin_BundledConvLayer& layerA) {
  if (&layerA == this) return *this;
  geometryE.assign(layerA.geometryE);
  weightImageArrE = layerA.weightImageArrE;
  rExpE = layerA.rExpE;
  return *this;
}

esm_OutStream& vin_BundledConvLayer::write(esm_OutStream& outA) const {
  vin_writeOpening(outA, *this);
  geometryE.write(outA);
  vin_writeNested(outA, "weight image arr = ", weightImageArrE);
  vin_writeField(outA, "r exp =            ", rExpE);
  vin_writeClosing(outA);
  return outA;
}

esm_InStream& vin_BundledConvLayer::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vin_BundledConvLayer>(*this, [&]() -> esm_InStream& {
    vin_readOpening(inA, *this);
    // A binary record is read by position and must match the order of write(), with r exp last; an
    // ASCII record is read by key.
    if (!vin_isAscii(inA)) {
      geometryE.readBinary(inA);
      weightImageArrE.read(inA);
      inA.read(rExpE);
      return inA;
    }
    std::vector<vin_KeyedField> fields = geometryE.keyedFields();
    fields.push_back({"weight image arr", [this](esm_InStream& in) { weightImageArrE.read(in); }});
    fields.push_back({"r exp", [this](esm_InStream& in) { in.read(rExpE); }});
    vin_readKeyed(inA, fields);
    return inA;
  });
}

void vin_BundledConvLayer::fwdMap(const vin_Offset& fOffA, const vin_Offset& rOffA,
                                  const vin_Image& fImgA, vin_Image& rImgA) const {
  static constexpr const char* signature =
      "void vin_BundledConvLayer::fwdMap( const vin_Offset& fOffA, const vin_Offset& rOffA, "
      "const vin_Image& fImgA, vin_Image& rImgA ) const";
  const vin_ConvGeometry& g = geometryE;
  g.checkMap(
      weightImageArrE.size(), [this](int32 rA) { return weightImageArrE[rA].sizeE; }, rImgA.widthE,
      rImgA.heightE, rOffA, signature);
  // For an empty result checkMap() has not looked at the result image, so the map must leave
  // before it takes a pixel address there.
  if (g.rSizeE.w == 0 || g.rSizeE.h == 0 || g.rBundleE == 0) return;
  // Each window is checked as it is fetched: a window that does not fit
  // stops the map, and the outputs before it keep their new values, which
  // float outputs carry whole. The 8-bit map, whose values depend on the
  // result's one exponent, checks all windows first.
  const bool adjacent = g.kernelSpacingE.x == 1 && g.kernelSpacingE.y == 1;
  const vin_ImageSize plain(g.kernelSizeE.w * g.fBundleE, g.kernelSizeE.h);
  // One buffer serves all windows. Copying makes a spaced kernel contiguous, so its values line up
  // with those of the weight images.
  vin_Image window;
  window.size(plain.w, plain.h);
  for (int32 j = 0; j < g.rSizeE.h; ++j) {
    // The pointer runs through the row without gaps, channels first: with 4 output channels,
    // channel 1 of position 2 lands 9 values after rOffA.x.
    float* out = &rImgA.pixel(rOffA.x, rOffA.y + j);
    for (int32 i = 0; i < g.rSizeE.w; ++i) {
      const vin_Offset origin = g.origin(fOffA, i, j, fImgA.widthE, fImgA.heightE, signature);
      if (adjacent) {
        fImgA.getSubImage(origin, plain, window);
      } else {
        fImgA.getSubImage(origin, g.kernelSpacingE, g.kernelSizeE, g.fBundleE, window);
      }
      for (int32 r = 0; r < g.rBundleE; ++r) *out++ = window.dotProduct(weightImageArrE[r]);
    }
  }
}

ebs_ObjectRef vin_BundledConvLayer::convertToInt8() const {
  ebs_ObjectRef ref(cid(convInt8Index));
  auto& layer = dynamic_cast<vin_BundledConvInt8Layer&>(ref.object(cid(convInt8Index)));
  // The float map does not use rExpE. It is carried for the twin, which gives its result this
  // exponent.
  layer.rExpE = rExpE;
  layer.geometryE.assign(geometryE);
  // The areas come from fArea() and rArea() and replace the stored ones, so these two lines have
  // to follow assign().
  layer.geometryE.fAreaE = fArea();
  layer.geometryE.rAreaE = rArea();
  weightImageArrE.convertToInt8(layer.weightImageArrE);
  // The flag depends on both the geometry and the quantised weights, so it is set after both are
  // in place.
  layer.updateFastPath();
  return ref;
}

// ---------------------------------------------------------------- 8-bit layer

ebs_Object& vin_BundledConvInt8Layer::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vin_BundledConvInt8Layer>(objectA, cid(convInt8Index), true);
}

// Going through ebs_Object brings in the run-time class check, so an 8-bit net of another class is
// not copied field by field.
vin_Int8Net& vin_BundledConvInt8Layer::operator=(const vin_Int8Net& netA) {
  static_cast<ebs_Object&>(*this) = static_cast<const ebs_Object&>(netA);
  return *this;
}

const ebs_ClassId& vin_BundledConvInt8Layer::classId() const { return cid(convInt8Index); }

vin_BundledConvInt8Layer& vin_BundledConvInt8Layer::operator=(
    const vin_BundledConvInt8Layer& layerA) {
  if (&layerA == this) return *this;
  rExpE = layerA.rExpE;
  geometryE.assign(layerA.geometryE);
  weightImageArrE = layerA.weightImageArrE;
  // The flag is derived again from the copied geometry and weights, not copied itself.
  updateFastPath();
  return *this;
}

void vin_BundledConvInt8Layer::free() {
  weightImageArrE.free();
  updateFastPath();
}

// vin_dotProduct16 is given a number of blocks of 16 values, so a remainder would be left out: 400
// values make 25 blocks, while 27 values need the exact path. The products named below add up to
// 32768, one more than an int16 holds. Whoever changes the geometry or the weights must call this
// afterwards.
void vin_BundledConvInt8Layer::updateFastPath() {
  // Two products of -128·-128 in one 16-bit lane wrap it, so a weight of
  // -128 keeps the layer on the exact path.
  fastPathE = geometryE.kernelSpacingE.x == 1 && geometryE.kernelSpacingE.y == 1 &&
              geometryE.windowCount() % 16 == 0 && !weightImageArrE.containsMinus128();
}

esm_OutStream& vin_BundledConvInt8Layer::write(esm_OutStream& outA) const {
  vin_writeOpening(outA, *this);
  // Here r exp comes before the geometry, while the float layer writes it last, so the binary
  // records of the two layers are laid out differently.
  vin_writeField(outA, "r exp =            ", rExpE);
  geometryE.write(outA);
  vin_writeNested(outA, "weight image arr = ", weightImageArrE);
  vin_writeClosing(outA);
  return outA;
}

esm_InStream& vin_BundledConvInt8Layer::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vin_BundledConvInt8Layer>(*this, [&]() -> esm_InStream& {
    vin_readOpening(inA, *this);
    if (!vin_isAscii(inA)) {
      inA.read(rExpE);
      geometryE.readBinary(inA);
      weightImageArrE.read(inA);
    } else {
      std::vector<vin_KeyedField> fields = {
          {"r exp", [this](esm_InStream& in) { in.read(rExpE); }}};
      for (vin_KeyedField& field : geometryE.keyedFields()) fields.push_back(field);
      fields.push_back(
          {"weight image arr", [this](esm_InStream& in) { weightImageArrE.read(in); }});
      vin_readKeyed(inA, fields);
    }
    // Both branches replace the geometry and the weights, so the flag is renewed for either form
    // of record.
    updateFastPath();
    return inA;
  });
}

void vin_BundledConvInt8Layer::fwdMap(const vin_Offset& fOffA, const vin_Offset& rOffA,
                                      const vin_Int8Image& fImgA, vin_Int8Image& rImgA,
                                      ebs_ObjectStack& stackA) const {
  static constexpr const char* signature =
      "void vin_BundledConvInt8Layer::fwdMap( const vin_Offset& fOffA, const vin_Offset& rOffA, "
      "const vin_Int8Image& fImgA, vin_Int8Image& rImgA, ebs_ObjectStack& stackA ) const";
  const vin_ConvGeometry& g = geometryE;
  // This is the part of the shift common to all channels; the exponent of each weight image is
  // subtracted later. It is int64 because the difference of two int32 exponents can overflow.
  const int64 base = static_cast<int64>(rExpE) - fImgA.expE;
  g.checkMap(
      weightImageArrE.size(), [this](int32 rA) { return weightImageArrE[rA].sizeE; }, rImgA.widthE,
      rImgA.heightE, rOffA, signature);
  if (g.rSizeE.w == 0 || g.rSizeE.h == 0 || g.rBundleE == 0) {
    // Even a map that writes no values leaves the result with the layer's exponent.
    rImgA.expE = rExpE;
    return;
  }
  g.checkWindows(fOffA, fImgA, signature);
  const bool adjacent = g.kernelSpacingE.x == 1 && g.kernelSpacingE.y == 1;
  const vin_ImageSize plain(g.kernelSizeE.w * g.fBundleE, g.kernelSizeE.h);
  const int32 count = static_cast<int32>(g.windowCount());
  // The window is borrowed from the caller's stack and belongs to this scope, so the reference to
  // it must not be used beyond it.
  vin_StackScope scope(stackA);
  vin_Int8Image& window = scope.pushInt8Image();
  window.size(plain);
  // Set once nothing can refuse any more, so that a refused map leaves the
  // old values with their exponent.
  rImgA.expE = rExpE;
  for (int32 j = 0; j < g.rSizeE.h; ++j) {
    int8* out = &rImgA.pixel(rOffA.x, rOffA.y + j);
    for (int32 i = 0; i < g.rSizeE.w; ++i) {
      const vin_Offset origin = g.origin(fOffA, i, j, fImgA.widthE, fImgA.heightE, signature);
      if (adjacent) {
        fImgA.getSubImage(origin, plain, window);
      } else {
        fImgA.getSubImage(origin, g.kernelSpacingE, g.kernelSizeE, g.fBundleE, window);
      }
      for (int32 r = 0; r < g.rBundleE; ++r) {
        // Each weight image has its own exponent, so the shift differs by channel. The sum has the
        // exponent of input plus weights: with -7 and -6 and a result exponent of -4, the shift is
        // 9 and a sum of 5120 becomes 10, both standing for 0.625.
        const vin_Int8Image& weights = weightImageArrE[r];
        const int32 acc = fastPathE ? vin_dotProduct16(window.arrPtrE, weights.arrPtrE, count / 16)
                                    : ebs_dotProduct(window.arrPtrE, weights.arrPtrE, count);
        *out++ = vin_requantize(acc, base - weights.expE);
      }
    }
  }
}
