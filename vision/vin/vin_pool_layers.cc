/*
 * Slides pooling windows over an image with interleaved channels and keeps the largest value per
 * output channel, either of dot products with weight images (conv + pool) or of the input values
 * themselves (max pool). Two geometry structs hold the shapes, their serialisation and their
 * bounds checks, and the float and 8-bit layers of a kind share one. A map validates the layout,
 * the written area and the input windows before it writes the first result. The float layers
 * produce their 8-bit counterparts through convertToInt8(). The 8-bit conv layer also keeps a
 * derived flag, fastPathE, which must be refreshed whenever geometry or weights change.
 */
#include "vision/vin/vin_pool_layers.h"

#include <cfloat>
#include <vector>

#include "vision/ebs/ebs_arithmetic.h"
#include "vision/vin/vin_int8_dot.h"
#include "vision/vin/vin_library.h"

namespace {

// Positions in vin_classIdArr. The float layers also use the 8-bit entries, to create the object
// that convertToInt8() returns, so an index and its class must change together.
constexpr int32 convPoolIndex = 10;
constexpr int32 maxPoolIndex = 11;
constexpr int32 convPoolInt8Index = 24;
constexpr int32 maxPoolInt8Index = 25;
const ebs_ClassId& cid(int32 indexA) { return vin_classIdArr[indexA]; }

// The extents are 64-bit so that callers can pass steps times channels without wrapping; the
// offset and extents then go to the error unchanged.
void checkWritten(int32 widthA, int32 heightA, const vin_Offset& rOffA, int64 writtenWA,
                  int64 writtenHA, const char* signatureA) {
  if (!vin_contains(widthA, heightA, rOffA, writtenWA, writtenHA)) {
    vin_throwNotContained(signatureA, rOffA, writtenWA, writtenHA, widthA, heightA);
  }
}

// Compares the area a layer declares with what it will write. This is separate from
// checkWritten(), which looks at the actual result tensor and its offset. A larger area is
// accepted; 5 steps of 16 channels need a width of at least 80.
void checkArea(const vin_ImageSize& rAreaA, int64 writtenWA, int64 writtenHA,
               const char* signatureA) {
  if (rAreaA.w < writtenWA || rAreaA.h < writtenHA) {
    throw ert_Error("%s:\nr area %i x %i does not hold the %lli x %lli results", signatureA,
                    rAreaA.w, rAreaA.h, static_cast<long long>(writtenWA),
                    static_cast<long long>(writtenHA));
  }
}

}  // namespace

// ---------------------------------------------------------------- conv + pool geometry

void vin_ConvPoolGeometry::assign(const vin_ConvPoolGeometry& geometryA) { *this = geometryA; }

void vin_ConvPoolGeometry::write(esm_OutStream& outA) const {
  vin_writeField(outA, "f bundle =         ", fBundleE);
  vin_writeField(outA, "r bundle =         ", rBundleE);
  vin_writeNested(outA, "kernel size =      ", kernelSizeE);
  vin_writeNested(outA, "f area =           ", fAreaE);
  vin_writeVec(outA, "conv step =        ", convStepE);
  vin_writeNested(outA, "pool size =        ", poolSizeE);
  vin_writeNested(outA, "pool steps =       ", poolStepsE);
  vin_writeNested(outA, "r area =           ", rAreaE);
}

// The binary form carries no labels, so this order must match write() field by field. A field
// added to one has to be added at the same place in the other, and in keyedFields() for the text
// form.
void vin_ConvPoolGeometry::readBinary(esm_InStream& inA) {
  inA.read(fBundleE);
  inA.read(rBundleE);
  kernelSizeE.read(inA);
  fAreaE.read(inA);
  convStepE.read(inA);
  poolSizeE.read(inA);
  poolStepsE.read(inA);
  rAreaE.read(inA);
}

// Returns the readers instead of running them, so that a layer can join its own fields to the list
// and parse the whole text in one vin_readKeyed() call. The lambdas hold this geometry's address,
// so the list must not outlive it.
std::vector<vin_KeyedField> vin_ConvPoolGeometry::keyedFields() {
  return {{"f bundle", [this](esm_InStream& in) { in.read(fBundleE); }},
          {"r bundle", [this](esm_InStream& in) { in.read(rBundleE); }},
          {"kernel size", [this](esm_InStream& in) { kernelSizeE.read(in); }},
          {"f area", [this](esm_InStream& in) { fAreaE.read(in); }},
          {"conv step", [this](esm_InStream& in) { convStepE.read(in); }},
          {"pool size", [this](esm_InStream& in) { poolSizeE.read(in); }},
          {"pool steps", [this](esm_InStream& in) { poolStepsE.read(in); }},
          {"r area", [this](esm_InStream& in) { rAreaE.read(in); }}};
}

// Takes the weight sizes through a callable, so one check serves both the float and the 8-bit
// weight arrays. The tests are ordered: signs and products first, then the result area, then the
// weights, and the later ones are skipped for a layer that has no use for them.
template <class WeightSize>
void vin_ConvPoolGeometry::checkLayout(int32 weightCountA, WeightSize weightSizeA,
                                       const char* signatureA) const {
  const int64 count = windowCount();
  // The row width kernelSizeE.w * fBundleE has its own limit because checkWindows() and the maps
  // form that product in 32 bits, and the window count is narrowed to int32 further on.
  if (fBundleE < 0 || rBundleE < 0 || kernelSizeE.w < 0 || kernelSizeE.h < 0 || convStepE.x < 0 ||
      convStepE.y < 0 || poolSizeE.w < 0 || poolSizeE.h < 0 || poolStepsE.w < 0 ||
      poolStepsE.h < 0 || count > INT32_MAX ||
      static_cast<int64>(kernelSizeE.w) * fBundleE > INT32_MAX) {
    throw ert_Error("%s:\ninvalid layer shape", signatureA);
  }
  // A layer that writes nothing passes whatever its result area or weights are, so a default or
  // partly empty shape can still be stored and read back.
  if (!writes()) return;
  checkArea(rAreaE, static_cast<int64>(poolStepsE.w) * rBundleE, poolStepsE.h, signatureA);
  if (!convolves()) return;
  // Surplus weight images are allowed; the maps use the first rBundleE of them.
  if (weightCountA < rBundleE) {
    throw ert_Error("%s:\n%i weight images for %i output channels", signatureA, weightCountA,
                    rBundleE);
  }
  // The 8-bit map hands raw weight pointers and the window's count to the dot product, so a
  // shorter image would be read past its end. A longer one is accepted, and its tail is ignored
  // there.
  for (int32 r = 0; r < rBundleE; ++r) {
    if (weightSizeA(r) < count) {
      throw ert_Error("%s:\nweight image %i holds %i values, the window %i", signatureA, r,
                      weightSizeA(r), static_cast<int32>(count));
    }
  }
}

// Finds the input corner of one convolution window: pool step (pxA, pyA), then place (kxA, kyA)
// within that pool. Horizontally, convStepE.x counts values and not positions, so it already
// includes the channels. With offset 0, step 8 and pool width 2, pool step 2 and place 1 start at
// column 2·8·2 + 1·8 = 40.
vin_Offset vin_ConvPoolGeometry::origin(const vin_Offset& fOffA, int32 pxA, int32 pyA, int32 kxA,
                                        int32 kyA, int32 widthA, int32 heightA,
                                        const char* signatureA) const {
  const int64 x = fOffA.x + static_cast<int64>(pxA) * convStepE.x * poolSizeE.w +
                  static_cast<int64>(kxA) * convStepE.x;
  const int64 y = fOffA.y + static_cast<int64>(pyA) * convStepE.y * poolSizeE.h + kyA;
  // Refused before the casts, because a narrowed coordinate could wrap back into the image and
  // pass the later bounds check.
  if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) {
    vin_throwNotContained(signatureA, fOffA, x, y, widthA, heightA);
  }
  return vin_Offset(static_cast<int32>(x), static_cast<int32>(y));
}

// Visits the same origins as the maps do, before they write. A window outside the input is thus
// refused while the result tensor is still untouched, at the price of walking the loops twice.
template <class Tensor>
void vin_ConvPoolGeometry::checkWindows(const vin_Offset& fOffA, const Tensor& fImgA,
                                        const char* signatureA) const {
  // The 32-bit product relies on checkLayout() having run before, as both maps do.
  const vin_ImageSize plain(kernelSizeE.w * fBundleE, kernelSizeE.h);
  for (int32 py = 0; py < poolStepsE.h; ++py) {
    for (int32 px = 0; px < poolStepsE.w; ++px) {
      for (int32 ky = 0; ky < poolSizeE.h; ++ky) {
        for (int32 kx = 0; kx < poolSizeE.w; ++kx) {
          fImgA.checkSubImage(
              origin(fOffA, px, py, kx, ky, fImgA.widthE, fImgA.heightE, signatureA), plain);
        }
      }
    }
  }
}

// ---------------------------------------------------------------- float conv + pool

ebs_Object& vin_BundledConvPoolFwdLayer::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vin_BundledConvPoolFwdLayer>(objectA, cid(convPoolIndex), true);
}

const ebs_ClassId& vin_BundledConvPoolFwdLayer::classId() const { return cid(convPoolIndex); }

vin_BundledConvPoolFwdLayer& vin_BundledConvPoolFwdLayer::operator=(
    const vin_BundledConvPoolFwdLayer& layerA) {
  // Leaves before the weight array would be assigned to itself.
  if (&layerA == this) return *this;
  geometryE.assign(layerA.geometryE);
  weightImageArrE = layerA.weightImageArrE;
  rExpE = layerA.rExpE;
  return *this;
}

esm_OutStream& vin_BundledConvPoolFwdLayer::write(esm_OutStream& outA) const {
  vin_writeOpening(outA, *this);
  geometryE.write(outA);
  vin_writeNested(outA, "weight image arr = ", weightImageArrE);
  vin_writeField(outA, "r exp =            ", rExpE);
  vin_writeClosing(outA);
  return outA;
}

esm_InStream& vin_BundledConvPoolFwdLayer::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vin_BundledConvPoolFwdLayer>(*this, [&]() -> esm_InStream& {
    vin_readOpening(inA, *this);
    if (!vin_isAscii(inA)) {
      geometryE.readBinary(inA);
      weightImageArrE.read(inA);
      inA.read(rExpE);
    } else {
      // The geometry's keys come first and the layer's own are appended, in the order of write().
      std::vector<vin_KeyedField> fields = geometryE.keyedFields();
      fields.push_back(
          {"weight image arr", [this](esm_InStream& in) { weightImageArrE.read(in); }});
      fields.push_back({"r exp", [this](esm_InStream& in) { in.read(rExpE); }});
      vin_readKeyed(inA, fields);
    }
    // Runs after either branch, since the weights must be present before their number and sizes
    // can be compared with the geometry.
    geometryE.checkLayout(
        weightImageArrE.size(), [this](int32 rA) { return weightImageArrE[rA].sizeE; },
        "esm_InStream& vin_BundledConvPoolFwdLayer::read( esm_InStream& inA )");
    return inA;
  });
}

void vin_BundledConvPoolFwdLayer::fwdMap(const vin_Offset& fOffA, const vin_Offset& rOffA,
                                         const vin_Image& fImgA, vin_Image& rImgA) const {
  static constexpr const char* signature =
      "void vin_BundledConvPoolFwdLayer::fwdMap( const vin_Offset& fOffA, const vin_Offset& "
      "rOffA, const vin_Image& fImgA, vin_Image& rImgA ) const";
  const vin_ConvPoolGeometry& g = geometryE;
  // Assignment and conversion copy fields without checking them, so the layout is tested at each
  // map and not just on reading.
  g.checkLayout(
      weightImageArrE.size(), [this](int32 rA) { return weightImageArrE[rA].sizeE; }, signature);
  if (!g.writes()) return;
  const int32 rBundle = g.rBundleE;
  checkWritten(rImgA.widthE, rImgA.heightE, rOffA, static_cast<int64>(g.poolStepsE.w) * rBundle,
               g.poolStepsE.h, signature);
  g.checkWindows(fOffA, fImgA, signature);
  const vin_ImageSize plain(g.kernelSizeE.w * g.fBundleE, g.kernelSizeE.h);
  // One buffer takes every window in turn, so its size is set once outside the loops.
  vin_Image window;
  window.size(plain.w, plain.h);
  std::vector<float> maxima(rBundle);
  for (int32 py = 0; py < g.poolStepsE.h; ++py) {
    float* out = &rImgA.pixel(rOffA.x, rOffA.y + py);
    for (int32 px = 0; px < g.poolStepsE.w; ++px) {
      // The maxima restart for each pool step. A dot product of minus infinity does not replace
      // this start value, so the result is then -FLT_MAX.
      for (float& m : maxima) m = -FLT_MAX;
      for (int32 ky = 0; ky < g.poolSizeE.h; ++ky) {
        for (int32 kx = 0; kx < g.poolSizeE.w; ++kx) {
          fImgA.getSubImage(g.origin(fOffA, px, py, kx, ky, fImgA.widthE, fImgA.heightE, signature),
                            plain, window);
          for (int32 r = 0; r < rBundle; ++r) {
            const float v = window.dotProduct(weightImageArrE[r]);
            // The negated comparison lets a NaN in and lets the next value push it out again: 1,
            // NaN, 2 gives 2, while 1, 2, NaN gives NaN. Writing it as v > maxima[r] would drop
            // NaNs instead.
            if (!(maxima[r] > v)) maxima[r] = v;
          }
        }
      }
      // The channels of a position lie next to each other, so out moves on by rBundle values per
      // pool step and px needs no index of its own.
      for (int32 r = 0; r < rBundle; ++r) *out++ = maxima[r];
    }
  }
}

// Copies the shape and has the weight array convert itself. The float layer already carries rExpE,
// which it does not use in its own map, so that the 8-bit layer knows the exponent of its results.
ebs_ObjectRef vin_BundledConvPoolFwdLayer::convertToInt8() const {
  ebs_ObjectRef ref(cid(convPoolInt8Index));
  auto& layer = dynamic_cast<vin_BundledConvPoolInt8Layer&>(ref.object(cid(convPoolInt8Index)));
  layer.rExpE = rExpE;
  layer.geometryE.assign(geometryE);
  // Has to follow assign(), which would otherwise overwrite the areas. They come from the virtual
  // getters, so a derived layer's answer replaces the stored fields.
  layer.geometryE.fAreaE = fArea();
  layer.geometryE.rAreaE = rArea();
  weightImageArrE.convertToInt8(layer.weightImageArrE);
  // Comes last because the flag depends on both the geometry and the converted weights.
  layer.updateFastPath();
  return ref;
}

// ---------------------------------------------------------------- 8-bit conv + pool

ebs_Object& vin_BundledConvPoolInt8Layer::operator=(const ebs_Object& objectA) {
  return *this =
             ebs_convertible<vin_BundledConvPoolInt8Layer>(objectA, cid(convPoolInt8Index), true);
}

// The casts select the virtual assignment from ebs_Object, so a net of another class goes through
// the same conversion check as any other object.
vin_Int8Net& vin_BundledConvPoolInt8Layer::operator=(const vin_Int8Net& netA) {
  static_cast<ebs_Object&>(*this) = static_cast<const ebs_Object&>(netA);
  return *this;
}

const ebs_ClassId& vin_BundledConvPoolInt8Layer::classId() const { return cid(convPoolInt8Index); }

vin_BundledConvPoolInt8Layer& vin_BundledConvPoolInt8Layer::operator=(
    const vin_BundledConvPoolInt8Layer& layerA) {
  if (&layerA == this) return *this;
  rExpE = layerA.rExpE;
  geometryE.assign(layerA.geometryE);
  weightImageArrE = layerA.weightImageArrE;
  // Derived again from the copied state instead of being copied, so the flag matches the weights
  // this layer now holds.
  updateFastPath();
  return *this;
}

void vin_BundledConvPoolInt8Layer::free() {
  weightImageArrE.free();
  // The flag described the weights just released, so it is computed anew for the empty array.
  updateFastPath();
}

// Call this after any change to the geometry or the weights; fwdMap() trusts the flag without
// testing again. The fast routine works in whole blocks of 16 values: a window of 48 makes 3
// blocks, while one of 50 would lose its last 2 and so takes the exact path.
void vin_BundledConvPoolInt8Layer::updateFastPath() {
  // Two products of -128·-128 in one 16-bit lane wrap it, so a weight of
  // -128 keeps the layer on the exact path.
  fastPathE = geometryE.windowCount() % 16 == 0 && !weightImageArrE.containsMinus128();
}

esm_OutStream& vin_BundledConvPoolInt8Layer::write(esm_OutStream& outA) const {
  vin_writeOpening(outA, *this);
  vin_writeField(outA, "r exp =            ", rExpE);
  geometryE.write(outA);
  vin_writeNested(outA, "weight image arr = ", weightImageArrE);
  vin_writeClosing(outA);
  return outA;
}

esm_InStream& vin_BundledConvPoolInt8Layer::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vin_BundledConvPoolInt8Layer>(*this, [&]() -> esm_InStream& {
    vin_readOpening(inA, *this);
    // Here the result exponent comes first, whereas the float layer stores it last. The two binary
    // layouts therefore cannot be read by one shared routine.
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
    // The flag is not part of the stored form, so both branches need it rebuilt from what was
    // read.
    updateFastPath();
    geometryE.checkLayout(
        weightImageArrE.size(), [this](int32 rA) { return weightImageArrE[rA].sizeE; },
        "esm_InStream& vin_BundledConvPoolInt8Layer::read( esm_InStream& inA )");
    return inA;
  });
}

void vin_BundledConvPoolInt8Layer::fwdMap(const vin_Offset& fOffA, const vin_Offset& rOffA,
                                          const vin_Int8Image& fImgA, vin_Int8Image& rImgA,
                                          ebs_ObjectStack& stackA) const {
  static constexpr const char* signature =
      "void vin_BundledConvPoolInt8Layer::fwdMap( const vin_Offset& fOffA, const vin_Offset& "
      "rOffA, const vin_Int8Image& fImgA, vin_Int8Image& rImgA, ebs_ObjectStack& stackA ) const";
  const vin_ConvPoolGeometry& g = geometryE;
  // A dot product has the exponent of the input plus that of the weights, so moving it to rExpE
  // needs rExpE - input - weight; the weight's part is subtracted per channel below. With -4, -7
  // and -8 the distance is 11: an accumulator of 4096 stands for 0.125, which is 2 at exponent -4.
  // The input's exponent is read before rImgA.expE is set, which matters if both are the same
  // image.
  const int64 base = static_cast<int64>(rExpE) - fImgA.expE;
  g.checkLayout(
      weightImageArrE.size(), [this](int32 rA) { return weightImageArrE[rA].sizeE; }, signature);
  // An empty map still counts as accepted, so the result takes the layer's exponent.
  if (!g.writes()) {
    rImgA.expE = rExpE;
    return;
  }
  const int32 rBundle = g.rBundleE;
  checkWritten(rImgA.widthE, rImgA.heightE, rOffA, static_cast<int64>(g.poolStepsE.w) * rBundle,
               g.poolStepsE.h, signature);
  g.checkWindows(fOffA, fImgA, signature);
  const vin_ImageSize plain(g.kernelSizeE.w * g.fBundleE, g.kernelSizeE.h);
  const int32 count = static_cast<int32>(g.windowCount());
  // The scratch window and the maxima are taken from the caller's object stack through this scope,
  // where the float map uses locals.
  vin_StackScope scope(stackA);
  vin_Int8Image& window = scope.pushInt8Image();
  window.size(plain);
  ebs_IntArr& maxima = scope.pushIntArr();
  maxima.size(rBundle);
  // Set once nothing can refuse any more, so that a refused map leaves the
  // old values with their exponent.
  rImgA.expE = rExpE;
  for (int32 py = 0; py < g.poolStepsE.h; ++py) {
    int8* out = &rImgA.pixel(rOffA.x, rOffA.y + py);
    for (int32 px = 0; px < g.poolStepsE.w; ++px) {
      // The lowest int32, so the first accumulator replaces it or equals it.
      for (int32 r = 0; r < rBundle; ++r) maxima[r] = INT32_MIN;
      for (int32 ky = 0; ky < g.poolSizeE.h; ++ky) {
        for (int32 kx = 0; kx < g.poolSizeE.w; ++kx) {
          // origin() can still throw by its signature, but checkWindows() has already made these
          // same calls, so the loop does not stop halfway through a result.
          fImgA.getSubImage(g.origin(fOffA, px, py, kx, ky, fImgA.widthE, fImgA.heightE, signature),
                            plain, window);
          for (int32 r = 0; r < rBundle; ++r) {
            const int8* weights = weightImageArrE[r].arrPtrE;
            // The fast routine counts blocks of 16 and the exact one counts values, hence the
            // division in one call only.
            const int32 acc = fastPathE ? vin_dotProduct16(window.arrPtrE, weights, count / 16)
                                        : ebs_dotProduct(window.arrPtrE, weights, count);
            // Maxima are compared at full 32-bit precision and requantized once per pool step.
            // That is valid because the accumulators of one channel share the same weight
            // exponent; different channels need not.
            if (!(maxima[r] > acc)) maxima[r] = acc;
          }
        }
      }
      for (int32 r = 0; r < rBundle; ++r) {
        *out++ = vin_requantize(maxima[r], base - weightImageArrE[r].expE);
      }
    }
  }
}

// ---------------------------------------------------------------- max-pool geometry

void vin_MaxPoolGeometry::assign(const vin_MaxPoolGeometry& geometryA) { *this = geometryA; }

// The labels here, without padding and equals sign, are the keys that read() looks up in the text
// form, so a renamed label must change in both.
void vin_MaxPoolGeometry::write(esm_OutStream& outA) const {
  vin_writeField(outA, "f bundle =  ", fBundleE);
  vin_writeNested(outA, "f area =    ", fAreaE);
  vin_writeNested(outA, "pool area = ", poolAreaE);
  vin_writeVec(outA, "step =      ", stepE);
  vin_writeNested(outA, "r area =    ", rAreaE);
  vin_writeNested(outA, "steps =     ", stepsE);
}

// The binary order is that of write(). Neither max-pool layer has fields beyond this geometry, so
// the check can run here directly.
void vin_MaxPoolGeometry::read(esm_InStream& inA, const char* signatureA) {
  if (!vin_isAscii(inA)) {
    inA.read(fBundleE);
    fAreaE.read(inA);
    poolAreaE.read(inA);
    stepE.read(inA);
    rAreaE.read(inA);
    stepsE.read(inA);
  } else {
    vin_readKeyed(inA, {{"f bundle", [this](esm_InStream& in) { in.read(fBundleE); }},
                        {"f area", [this](esm_InStream& in) { fAreaE.read(in); }},
                        {"pool area", [this](esm_InStream& in) { poolAreaE.read(in); }},
                        {"step", [this](esm_InStream& in) { stepE.read(in); }},
                        {"r area", [this](esm_InStream& in) { rAreaE.read(in); }},
                        {"steps", [this](esm_InStream& in) { stepsE.read(in); }}});
  }
  checkLayout(signatureA);
}

// The stored f area is not compared with anything; checkMap() uses the size of the input it is
// given instead.
void vin_MaxPoolGeometry::checkLayout(const char* signatureA) const {
  if (fBundleE < 0 || poolAreaE.w < 0 || poolAreaE.h < 0 || stepE.x < 0 || stepE.y < 0 ||
      stepsE.w < 0 || stepsE.h < 0) {
    throw ert_Error("%s:\ninvalid layer shape", signatureA);
  }
  // Unlike the conv geometry, this also applies to a layer without steps, so a negative result
  // area is refused in every case. Passing it means stepsE.w * fBundleE fits an int32, which the
  // fill loops of the maps depend on.
  checkArea(rAreaE, static_cast<int64>(stepsE.w) * fBundleE, stepsE.h, signatureA);
}

void vin_MaxPoolGeometry::checkMap(const vin_Offset& fOffA, const vin_Offset& rOffA, int32 fWidthA,
                                   int32 fHeightA, int32 rWidthA, int32 rHeightA,
                                   const char* signatureA) const {
  checkLayout(signatureA);
  // Nothing would be read or written, so offsets are not looked at. It also guarantees at least
  // one step in each direction for the stepsE - 1 terms below.
  if (stepsE.w == 0 || stepsE.h == 0 || fBundleE == 0) return;
  checkWritten(rWidthA, rHeightA, rOffA, static_cast<int64>(stepsE.w) * fBundleE, stepsE.h,
               signatureA);
  // An empty window reads no input but still produces results, so the written area is checked and
  // the input is not.
  if (poolAreaE.w == 0 || poolAreaE.h == 0) return;
  // The span runs from the first window's start to the last window's end, so a single containment
  // test covers all the windows. With 3 steps of 2, a pool width of 3 and 8 channels it is (2·2 +
  // 3)·8 = 56 values wide. The horizontal step counts positions here, hence the factor fBundleE.
  const int64 spanW = (static_cast<int64>(stepsE.w - 1) * stepE.x + poolAreaE.w) * fBundleE;
  const int64 spanH = static_cast<int64>(stepsE.h - 1) * stepE.y + poolAreaE.h;
  if (!vin_contains(fWidthA, fHeightA, fOffA, spanW, spanH)) {
    vin_throwNotContained(signatureA, fOffA, spanW, spanH, fWidthA, fHeightA);
  }
}

// ---------------------------------------------------------------- float max pool

ebs_Object& vin_BundledMaxPoolLayer::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vin_BundledMaxPoolLayer>(objectA, cid(maxPoolIndex), true);
}

const ebs_ClassId& vin_BundledMaxPoolLayer::classId() const { return cid(maxPoolIndex); }

vin_BundledMaxPoolLayer& vin_BundledMaxPoolLayer::operator=(const vin_BundledMaxPoolLayer& layerA) {
  geometryE.assign(layerA.geometryE);
  return *this;
}

esm_OutStream& vin_BundledMaxPoolLayer::write(esm_OutStream& outA) const {
  vin_writeOpening(outA, *this);
  geometryE.write(outA);
  vin_writeClosing(outA);
  return outA;
}

esm_InStream& vin_BundledMaxPoolLayer::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vin_BundledMaxPoolLayer>(*this, [&]() -> esm_InStream& {
    vin_readOpening(inA, *this);
    geometryE.read(inA, "esm_InStream& vin_BundledMaxPoolLayer::read( esm_InStream& inA )");
    return inA;
  });
}

void vin_BundledMaxPoolLayer::fwdMap(const vin_Offset& fOffA, const vin_Offset& rOffA,
                                     const vin_Image& fImgA, vin_Image& rImgA) const {
  static constexpr const char* signature =
      "void vin_BundledMaxPoolLayer::fwdMap( const vin_Offset& fOffA, const vin_Offset& rOffA, "
      "const vin_Image& fImgA, vin_Image& rImgA ) const";
  const vin_MaxPoolGeometry& g = geometryE;
  g.checkMap(fOffA, rOffA, fImgA.widthE, fImgA.heightE, rImgA.widthE, rImgA.heightE, signature);
  // checkMap() accepts an empty map without testing the result offset, so pixel() must not be
  // reached for it.
  if (g.stepsE.w == 0 || g.stepsE.h == 0 || g.fBundleE == 0) return;
  const int32 f = g.fBundleE;
  if (g.poolAreaE.w == 0 || g.poolAreaE.h == 0) {
    // An empty window keeps the running maximum's start.
    for (int32 y = 0; y < g.stepsE.h; ++y) {
      float* out = &rImgA.pixel(rOffA.x, rOffA.y + y);
      for (int32 i = 0; i < g.stepsE.w * f; ++i) out[i] = -FLT_MAX;
    }
    return;
  }
  // The next value of the same channel lies f columns further on, while rows follow one another
  // directly.
  const ets_Int2DVec tapStep(f, 1);
  for (int32 y = 0; y < g.stepsE.h; ++y) {
    float* out = &rImgA.pixel(rOffA.x, rOffA.y + y);
    const int32 originY = fOffA.y + y * g.stepE.y;
    for (int32 x = 0; x < g.stepsE.w; ++x) {
      // With 8 channels and a step of 2, step x = 3 starts at column 48 past the offset, and
      // channel c at 48 + c. The 32-bit arithmetic holds because checkMap() has placed the whole
      // span inside the input.
      const int32 originX = fOffA.x + x * g.stepE.x * f;
      for (int32 c = 0; c < f; ++c) {
        *out++ = fImgA.max(vin_Offset(originX + c, originY), tapStep, g.poolAreaE);
      }
    }
  }
}

// Carries no exponent over: the 8-bit layer passes on that of its input, since a maximum does not
// change the scale.
ebs_ObjectRef vin_BundledMaxPoolLayer::convertToInt8() const {
  ebs_ObjectRef ref(cid(maxPoolInt8Index));
  auto& layer = dynamic_cast<vin_BundledMaxPoolInt8Layer&>(ref.object(cid(maxPoolInt8Index)));
  layer.geometryE.assign(geometryE);
  // The getters are asked after assign(), so their answers and not the copied fields end up in the
  // new layer.
  layer.geometryE.fAreaE = fArea();
  layer.geometryE.rAreaE = rArea();
  return ref;
}

// ---------------------------------------------------------------- 8-bit max pool

ebs_Object& vin_BundledMaxPoolInt8Layer::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vin_BundledMaxPoolInt8Layer>(objectA, cid(maxPoolInt8Index), true);
}

// Routed through the virtual ebs_Object assignment, which checks the class before the geometry is
// copied.
vin_Int8Net& vin_BundledMaxPoolInt8Layer::operator=(const vin_Int8Net& netA) {
  static_cast<ebs_Object&>(*this) = static_cast<const ebs_Object&>(netA);
  return *this;
}

const ebs_ClassId& vin_BundledMaxPoolInt8Layer::classId() const { return cid(maxPoolInt8Index); }

vin_BundledMaxPoolInt8Layer& vin_BundledMaxPoolInt8Layer::operator=(
    const vin_BundledMaxPoolInt8Layer& layerA) {
  geometryE.assign(layerA.geometryE);
  return *this;
}

esm_OutStream& vin_BundledMaxPoolInt8Layer::write(esm_OutStream& outA) const {
  vin_writeOpening(outA, *this);
  geometryE.write(outA);
  vin_writeClosing(outA);
  return outA;
}

esm_InStream& vin_BundledMaxPoolInt8Layer::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vin_BundledMaxPoolInt8Layer>(*this, [&]() -> esm_InStream& {
    vin_readOpening(inA, *this);
    geometryE.read(inA, "esm_InStream& vin_BundledMaxPoolInt8Layer::read( esm_InStream& inA )");
    return inA;
  });
}

void vin_BundledMaxPoolInt8Layer::fwdMap(const vin_Offset& fOffA, const vin_Offset& rOffA,
                                         const vin_Int8Image& fImgA, vin_Int8Image& rImgA,
                                         ebs_ObjectStack& /*stackA*/) const {
  static constexpr const char* signature =
      "void vin_BundledMaxPoolInt8Layer::fwdMap( const vin_Offset& fOffA, const vin_Offset& "
      "rOffA, const vin_Int8Image& fImgA, vin_Int8Image& rImgA, ebs_ObjectStack& stackA ) const";
  const vin_MaxPoolGeometry& g = geometryE;
  g.checkMap(fOffA, rOffA, fImgA.widthE, fImgA.heightE, rImgA.widthE, rImgA.heightE, signature);
  // Only an accepted map takes the input's exponent: a refused one leaves the
  // old values with theirs.
  rImgA.expE = fImgA.expE;
  // Follows the exponent, so an empty map also hands the input's scale to the result.
  if (g.stepsE.w == 0 || g.stepsE.h == 0 || g.fBundleE == 0) return;
  const int32 f = g.fBundleE;
  if (g.poolAreaE.w == 0 || g.poolAreaE.h == 0) {
    for (int32 y = 0; y < g.stepsE.h; ++y) {
      int8* out = &rImgA.pixel(rOffA.x, rOffA.y + y);
      // The lowest int8 is the neutral start of a maximum, as -FLT_MAX is in the float layer. The
      // value it stands for depends on the exponent taken from the input.
      for (int32 i = 0; i < g.stepsE.w * f; ++i) out[i] = -128;
    }
    return;
  }
  // Square windows of 2 and 3 have routines of their own; other shapes, such as 2 x 3, go through
  // the general one. The choice depends on the geometry alone, so it is made once before the
  // loops.
  const bool pool2 = g.poolAreaE.w == 2 && g.poolAreaE.h == 2;
  const bool pool3 = g.poolAreaE.w == 3 && g.poolAreaE.h == 3;
  for (int32 y = 0; y < g.stepsE.h; ++y) {
    int8* out = &rImgA.pixel(rOffA.x, rOffA.y + y);
    const int32 originY = fOffA.y + y * g.stepE.y;
    for (int32 x = 0; x < g.stepsE.w; ++x, out += f) {
      const vin_Offset origin(fOffA.x + x * g.stepE.x * f, originY);
      // These calls handle the f channels of a position together and are given the start of its
      // output, so out advances by f in the loop header and not value by value as in the float
      // map.
      if (pool2) {
        fImgA.maxPool2x2(origin, f, out);
      } else if (pool3) {
        fImgA.maxPool3x3(origin, f, out);
      } else {
        fImgA.maxPool(origin, f, g.poolAreaE, out);
      }
    }
  }
}
