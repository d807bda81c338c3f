/*
 * Computes fully connected layers in float and 8-bit form: every element of the r area is the dot
 * product of the input under the f area with its own weight image. The mapping, reading and
 * conversion code share one layout rule, checked after a record is read and again before each map,
 * since the areas and weights can be altered in between. A float layer turns itself into the 8-bit
 * one through convertToInt8. The 8-bit layer also keeps a flag derived from its weights that
 * selects the dot product routine, so it has to be refreshed whenever the weights change.
 */
#include "vision/vin/vin_full_layers.h"

#include "vision/ebs/ebs_arithmetic.h"
#include "vision/vin/vin_int8_dot.h"
#include "vision/vin/vin_library.h"

namespace {

// Positions in vin_classIdArr, which must stay in step with that array: classId, assignment and
// conversion all identify the two layer classes through them.
constexpr int32 fullIndex = 14;
constexpr int32 fullInt8Index = 28;
const ebs_ClassId& cid(int32 indexA) { return vin_classIdArr[indexA]; }

// Non-negative areas and, for each of the r area's outputs, a weight image
// of the f area's size.
template <class WeightArr>
void checkLayout(const vin_ImageSize& fAreaA, const vin_ImageSize& rAreaA,
                 const WeightArr& weightsA, const char* signatureA) {
  // Bounding the f area's product here lets the 8-bit fwdMap compute its element count in int32.
  // An area of 65536 x 32768 is 2^31 elements, one more than INT32_MAX, and is refused.
  if (fAreaA.w < 0 || fAreaA.h < 0 || rAreaA.w < 0 || rAreaA.h < 0 ||
      static_cast<int64>(fAreaA.w) * fAreaA.h > INT32_MAX) {
    throw ert_Error("%s:\ninvalid layer shape", signatureA);
  }
  const int64 outputs = static_cast<int64>(rAreaA.w) * rAreaA.h;
  // Surplus weight images are accepted and their sizes are not looked at; only the first r.w·r.h
  // are used. An r area with a zero side needs none.
  if (outputs > weightsA.size()) {
    throw ert_Error("%s:\n%i weight images for %lli outputs", signatureA, weightsA.size(),
                    static_cast<long long>(outputs));
  }
  for (int32 k = 0; k < outputs; ++k) {
    if (weightsA[k].widthE != fAreaA.w || weightsA[k].heightE != fAreaA.h) {
      throw ert_Error("%s:\nweight image %i is %i x %i, the f area %i x %i", signatureA, k,
                      weightsA[k].widthE, weightsA[k].heightE, fAreaA.w, fAreaA.h);
    }
  }
}

// Runs before the first output is written, so a result area that does not fit leaves the image's
// elements untouched.
void checkResult(const vin_ImageSize& rAreaA, const vin_Offset& rOffA, int32 widthA, int32 heightA,
                 const char* signatureA) {
  if (!vin_contains(widthA, heightA, rOffA, rAreaA.w, rAreaA.h)) {
    vin_throwNotContained(signatureA, rOffA, rAreaA.w, rAreaA.h, widthA, heightA);
  }
}

}  // namespace

// ---------------------------------------------------------------- float layer

ebs_Object& vin_FullLayer::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vin_FullLayer>(objectA, cid(fullIndex), true);
}

const ebs_ClassId& vin_FullLayer::classId() const { return cid(fullIndex); }

vin_FullLayer& vin_FullLayer::operator=(const vin_FullLayer& layerA) {
  if (&layerA == this) return *this;
  fAreaE = layerA.fAreaE;
  rAreaE = layerA.rAreaE;
  weightImageArrE = layerA.weightImageArrE;
  gradImageArrE = layerA.gradImageArrE;
  // The float map does not use rExpE. It is kept, stored and copied so that convertToInt8 can hand
  // it to the 8-bit layer as its output exponent.
  rExpE = layerA.rExpE;
  return *this;
}

esm_OutStream& vin_FullLayer::write(esm_OutStream& outA) const {
  vin_writeOpening(outA, *this);
  vin_writeNested(outA, "f area =           ", fAreaE);
  vin_writeNested(outA, "r area =           ", rAreaE);
  vin_writeNested(outA, "weight image arr = ", weightImageArrE);
  vin_writeNested(outA, "grad image arr =   ", gradImageArrE);
  vin_writeField(outA, "r exp =            ", rExpE);
  vin_writeClosing(outA);
  return outA;
}

esm_InStream& vin_FullLayer::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vin_FullLayer>(*this, [&]() -> esm_InStream& {
    vin_readOpening(inA, *this);
    if (!vin_isAscii(inA)) {
      // Binary records carry no labels, so this order must match write. The 8-bit layer's order
      // differs: there the exponent comes first.
      fAreaE.read(inA);
      rAreaE.read(inA);
      weightImageArrE.read(inA);
      gradImageArrE.read(inA);
      inA.read(rExpE);
    } else {
      vin_readKeyed(inA,
                    {{"f area", [this](esm_InStream& in) { fAreaE.read(in); }},
                     {"r area", [this](esm_InStream& in) { rAreaE.read(in); }},
                     {"weight image arr", [this](esm_InStream& in) { weightImageArrE.read(in); }},
                     {"grad image arr", [this](esm_InStream& in) { gradImageArrE.read(in); }},
                     {"r exp", [this](esm_InStream& in) { in.read(rExpE); }}});
    }
    // Checked only after all fields are in, because keyed fields may arrive in any order and the
    // areas and weights can only be judged together.
    checkLayout(fAreaE, rAreaE, weightImageArrE,
                "esm_InStream& vin_FullLayer::read( esm_InStream& inA )");
    return inA;
  });
}

void vin_FullLayer::fwdMap(const vin_Offset& fOffA, const vin_Offset& rOffA, const vin_Image& fImgA,
                           vin_Image& rImgA) const {
  static constexpr const char* signature =
      "void vin_FullLayer::fwdMap( const vin_Offset& fOffA, const vin_Offset& rOffA, const "
      "vin_Image& fImgA, vin_Image& rImgA ) const";
  checkLayout(fAreaE, rAreaE, weightImageArrE, signature);
  // With no outputs there is no pixel to address, so the offsets are not checked either.
  if (rAreaE.w == 0 || rAreaE.h == 0) return;
  fImgA.checkContains(fOffA, fAreaE, signature);
  checkResult(rAreaE, rOffA, rImgA.widthE, rImgA.heightE, signature);
  // Weight images are consumed row by row over the r area, so output (x, y) uses image y·r.w + x.
  // In an r area 2 wide and 3 high, output (1, 2) uses image 5.
  int32 k = 0;
  for (int32 y = 0; y < rAreaE.h; ++y) {
    float* out = &rImgA.pixel(rOffA.x, rOffA.y + y);
    for (int32 x = 0; x < rAreaE.w; ++x) *out++ = fImgA.dotProduct(fOffA, weightImageArrE[k++]);
  }
}

ebs_ObjectRef vin_FullLayer::convertToInt8() const {
  // The reference creates an object of the 8-bit class, which is then filled in place. Gradient
  // images are not carried over.
  ebs_ObjectRef ref(cid(fullInt8Index));
  auto& layer = dynamic_cast<vin_FullInt8Layer&>(ref.object(cid(fullInt8Index)));
  layer.rExpE = rExpE;
  layer.fAreaE = fArea();
  layer.rAreaE = rArea();
  weightImageArrE.convertToInt8(layer.weightImageArrE);
  // Has to follow the weight conversion, since the flag is computed from the 8-bit elements.
  layer.updateFastPath();
  return ref;
}

// ---------------------------------------------------------------- 8-bit layer

ebs_Object& vin_FullInt8Layer::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vin_FullInt8Layer>(objectA, cid(fullInt8Index), true);
}

vin_Int8Net& vin_FullInt8Layer::operator=(const vin_Int8Net& netA) {
  // Going through ebs_Object selects the assignment that converts by class, so a net of another
  // kind is handled there and not copied member by member.
  static_cast<ebs_Object&>(*this) = static_cast<const ebs_Object&>(netA);
  return *this;
}

const ebs_ClassId& vin_FullInt8Layer::classId() const { return cid(fullInt8Index); }

vin_FullInt8Layer& vin_FullInt8Layer::operator=(const vin_FullInt8Layer& layerA) {
  if (&layerA == this) return *this;
  rExpE = layerA.rExpE;
  fAreaE = layerA.fAreaE;
  rAreaE = layerA.rAreaE;
  weightImageArrE = layerA.weightImageArrE;
  // Recomputed from the copied weights, not taken from the source's flag.
  updateFastPath();
  return *this;
}

void vin_FullInt8Layer::free() {
  weightImageArrE.free();
  updateFastPath();
}

// Caches whether the weights are free of -128, which saves a scan on each map. Code that edits
// weightImageArrE directly must call this afterwards, as assignment, free, read and convertToInt8
// do.
void vin_FullInt8Layer::updateFastPath() { fastPathE = !weightImageArrE.containsMinus128(); }

esm_OutStream& vin_FullInt8Layer::write(esm_OutStream& outA) const {
  vin_writeOpening(outA, *this);
  vin_writeField(outA, "r exp =            ", rExpE);
  vin_writeNested(outA, "f area =           ", fAreaE);
  vin_writeNested(outA, "r area =           ", rAreaE);
  vin_writeNested(outA, "weight image arr = ", weightImageArrE);
  vin_writeClosing(outA);
  return outA;
}

esm_InStream& vin_FullInt8Layer::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vin_FullInt8Layer>(*this, [&]() -> esm_InStream& {
    vin_readOpening(inA, *this);
    if (!vin_isAscii(inA)) {
      inA.read(rExpE);
      fAreaE.read(inA);
      rAreaE.read(inA);
      weightImageArrE.read(inA);
    } else {
      vin_readKeyed(inA,
                    {{"r exp", [this](esm_InStream& in) { in.read(rExpE); }},
                     {"f area", [this](esm_InStream& in) { fAreaE.read(in); }},
                     {"r area", [this](esm_InStream& in) { rAreaE.read(in); }},
                     {"weight image arr", [this](esm_InStream& in) { weightImageArrE.read(in); }}});
    }
    updateFastPath();
    checkLayout(fAreaE, rAreaE, weightImageArrE,
                "esm_InStream& vin_FullInt8Layer::read( esm_InStream& inA )");
    return inA;
  });
}

void vin_FullInt8Layer::fwdMap(const vin_Offset& fOffA, const vin_Offset& rOffA,
                               const vin_Int8Image& fImgA, vin_Int8Image& rImgA,
                               ebs_ObjectStack& /*stackA*/) const {
  static constexpr const char* signature =
      "void vin_FullInt8Layer::fwdMap( const vin_Offset& fOffA, const vin_Offset& rOffA, const "
      "vin_Int8Image& fImgA, vin_Int8Image& rImgA, ebs_ObjectStack& stackA ) const";
  checkLayout(fAreaE, rAreaE, weightImageArrE, signature);
  if (rAreaE.w == 0 || rAreaE.h == 0) {
    // An empty map still sets the result's exponent, as a non-empty one does.
    rImgA.expE = rExpE;
    return;
  }
  const int32 n = fAreaE.w * fAreaE.h;
  // The run starts at the input offset and may continue across row ends,
  // not beyond the tensor.
  const int64 start = static_cast<int64>(fOffA.y) * fImgA.widthE + fOffA.x;
  // In an image 5 wide with 15 elements, 6 values from (3, 1) cover elements 8 to 13 and are
  // accepted although they cross a row end; from (3, 2) they would need 13 to 18 and are refused.
  if (fOffA.x < 0 || fOffA.y < 0 || (fOffA.x >= fImgA.widthE && n > 0) || start + n > fImgA.sizeE) {
    throw ert_Error("%s:\na run of %i values from (%i,%i) does not fit into image (%i,%i)",
                    signature, n, fOffA.x, fOffA.y, fImgA.widthE, fImgA.heightE);
  }
  checkResult(rAreaE, rOffA, rImgA.widthE, rImgA.heightE, signature);
  // The exponent changes only once the map is accepted; taken after the
  // input's, which may be the same image.
  const int64 base = static_cast<int64>(rExpE) - fImgA.expE;
  rImgA.expE = rExpE;
  const int8* run = fImgA.arrPtrE + start;
  // The 16-wide routine needs whole blocks and weights without -128. A 3 x 2 front (6 values)
  // takes the general product, an 8 x 4 front (32 values) two blocks.
  const bool lanes = fastPathE && n % 16 == 0;
  int32 k = 0;
  for (int32 y = 0; y < rAreaE.h; ++y) {
    int8* out = &rImgA.pixel(rOffA.x, rOffA.y + y);
    for (int32 x = 0; x < rAreaE.w; ++x) {
      // Each weight image has its own exponent, so the rescaling differs per output. The sum is in
      // units of 2^(input + weight exponent) and the result in units of 2^rExpE: with exponents
      // -7, -6 and -7 the difference is 6, and a sum of 6400 stands for 6400 / 64 = 100.
      const vin_Int8Image& weights = weightImageArrE[k++];
      const int32 acc = lanes ? vin_dotProduct16(run, weights.arrPtrE, n / 16)
                              : ebs_dotProduct(run, weights.arrPtrE, n);
      *out++ = vin_requantize(acc, base - weights.expE);
    }
  }
}
