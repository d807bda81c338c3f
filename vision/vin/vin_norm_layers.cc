/*
 * Scales the channel values at a position by one common factor, once in float and once with 8-bit
 * integers. Both layers keep a vin_NormFields record, which stores and reads the parameters and
 * checks them, alone and against the tensors of a map. A map runs that check first, then walks
 * rows and positions, sums the squares of a position and multiplies its values by the factor. The
 * float layer builds the 8-bit one in convertToInt8() by handing over its fields; the 8-bit layer
 * takes its input scale from the image's exponent at map time.
 */
#include "vision/vin/vin_norm_layers.h"

#include <cmath>

#include "vision/vin/vin_library.h"

namespace {

// Positions in vin_classIdArr. An index must name the class that uses it, since classId(), the
// assignment from ebs_Object and convertToInt8() rely on the same entry.
constexpr int32 normIndex = 12;
constexpr int32 normInt8Index = 26;
const ebs_ClassId& cid(int32 indexA) { return vin_classIdArr[indexA]; }

// The exponent of the 8-bit results: 127 stands for 127/128.
constexpr int32 normExponent = -7;

// The factor m of a position, as a non-negative integer: a quotient beyond
// the int32 range (a ground that lets the divisor reach zero) saturates, a
// NaN gives 0.
int64 normFactor(double quotientA) {
  // A ground negative enough to make the radicand negative gives a NaN square root, which ends
  // here. The test comes first because a NaN fails the comparison below and would reach lrint.
  if (std::isnan(quotientA)) return 0;
  if (quotientA >= 2147483647.0) return INT32_MAX;
  return std::lrint(quotientA);
}

int8 saturate(int64 valueA) {
  return static_cast<int8>(valueA < -128 ? -128 : (valueA > 127 ? 127 : valueA));
}

}  // namespace

// ---------------------------------------------------------------- fields

void vin_NormFields::write(esm_OutStream& outA) const {
  vin_writeNested(outA, "r area =    ", rAreaE);
  vin_writeField(outA, "f bundle =  ", fBundleE);
  vin_writeField(outA, "ground =    ", groundE);
  vin_writeField(outA, "x bundles = ", xBundlesE);
}

// The binary branch has no keys, so its order must stay that of write(); the text branch finds
// fields by the labels write() puts before the equals sign.
void vin_NormFields::read(esm_InStream& inA, const char* signatureA) {
  if (!vin_isAscii(inA)) {
    rAreaE.read(inA);
    inA.read(fBundleE);
    inA.read(groundE);
    inA.read(xBundlesE);
  } else {
    vin_readKeyed(inA, {{"r area", [this](esm_InStream& in) { rAreaE.read(in); }},
                        {"f bundle", [this](esm_InStream& in) { in.read(fBundleE); }},
                        {"ground", [this](esm_InStream& in) { in.read(groundE); }},
                        {"x bundles", [this](esm_InStream& in) { in.read(xBundlesE); }}});
  }
  checkLayout(signatureA);
}

void vin_NormFields::checkLayout(const char* signatureA) const {
  if (fBundleE < 0 || xBundlesE < 0 || rAreaE.w < 0 || rAreaE.h < 0) {
    throw ert_Error("%s:\ninvalid layer shape", signatureA);
  }
  // Formed in 64 bits because 65536 positions of 65536 values would wrap to 0 in 32 bits and pass.
  // Once the product is known to fit the area's width, the 32-bit rowValues() cannot overflow.
  const int64 values = static_cast<int64>(xBundlesE) * fBundleE;
  if (values > rAreaE.w) {
    throw ert_Error("%s:\nrows of %lli values exceed the r area's width %i", signatureA,
                    static_cast<long long>(values), rAreaE.w);
  }
}

void vin_NormFields::checkMap(const vin_Offset& fOffA, const vin_Offset& rOffA, int32 fWidthA,
                              int32 fHeightA, int32 rWidthA, int32 rHeightA,
                              const char* signatureA) const {
  checkLayout(signatureA);
  const int32 values = rowValues();
  // An empty map touches no pixel, so its offsets are accepted wherever they point.
  if (values == 0 || rAreaE.h == 0) return;
  if (!vin_contains(fWidthA, fHeightA, fOffA, values, rAreaE.h)) {
    vin_throwNotContained(signatureA, fOffA, values, rAreaE.h, fWidthA, fHeightA);
  }
  if (!vin_contains(rWidthA, rHeightA, rOffA, values, rAreaE.h)) {
    vin_throwNotContained(signatureA, rOffA, values, rAreaE.h, rWidthA, rHeightA);
  }
}

// ---------------------------------------------------------------- float layer

ebs_Object& vin_BundledNormLayer::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vin_BundledNormLayer>(objectA, cid(normIndex), true);
}

const ebs_ClassId& vin_BundledNormLayer::classId() const { return cid(normIndex); }

vin_BundledNormLayer& vin_BundledNormLayer::operator=(const vin_BundledNormLayer& layerA) {
  fieldsE = layerA.fieldsE;
  return *this;
}

esm_OutStream& vin_BundledNormLayer::write(esm_OutStream& outA) const {
  vin_writeOpening(outA, *this);
  fieldsE.write(outA);
  vin_writeClosing(outA);
  return outA;
}

esm_InStream& vin_BundledNormLayer::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vin_BundledNormLayer>(*this, [&]() -> esm_InStream& {
    vin_readOpening(inA, *this);
    fieldsE.read(inA, "esm_InStream& vin_BundledNormLayer::read( esm_InStream& inA )");
    return inA;
  });
}

void vin_BundledNormLayer::fwdMap(const vin_Offset& fOffA, const vin_Offset& rOffA,
                                  const vin_Image& fImgA, vin_Image& rImgA) const {
  static constexpr const char* signature =
      "void vin_BundledNormLayer::fwdMap( const vin_Offset& fOffA, const vin_Offset& rOffA, "
      "const vin_Image& fImgA, vin_Image& rImgA ) const";
  fieldsE.checkMap(fOffA, rOffA, fImgA.widthE, fImgA.heightE, rImgA.widthE, rImgA.heightE,
                   signature);
  // Rows without values map nothing; their bundle and row counts are not
  // bounded by the images, so they are not walked.
  if (fieldsE.rowValues() == 0) return;
  const int32 f = fieldsE.fBundleE;
  for (int32 y = 0; y < fieldsE.rAreaE.h; ++y) {
    const float* in = &fImgA.pixel(fOffA.x, fOffA.y + y);
    float* out = &rImgA.pixel(rOffA.x, rOffA.y + y);
    for (int32 x = 0; x < fieldsE.xBundlesE; ++x, in += f, out += f) {
      float s = 0.0f;
      for (int32 c = 0; c < f; ++c) {
        const float square = in[c] * in[c];
        s += square;
      }
      s += fieldsE.groundE;
      // The sum is kept in float, while the root and the quotient are taken in double and rounded
      // once. Values 3 and 4 with ground 0 give s = 25, a factor of 0.2 and results 0.6 and 0.8.
      const float factor = static_cast<float>(1.0 / std::sqrt(static_cast<double>(s)));
      for (int32 c = 0; c < f; ++c) out[c] = in[c] * factor;
    }
  }
}

ebs_ObjectRef vin_BundledNormLayer::convertToInt8() const {
  ebs_ObjectRef ref(cid(normInt8Index));
  auto& layer = dynamic_cast<vin_BundledNormInt8Layer&>(ref.object(cid(normInt8Index)));
  layer.fieldsE = fieldsE;
  // rArea() is virtual, so a derived layer that reports another area passes that one on instead of
  // the stored field.
  layer.fieldsE.rAreaE = rArea();
  return ref;
}

// ---------------------------------------------------------------- 8-bit layer

ebs_Object& vin_BundledNormInt8Layer::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vin_BundledNormInt8Layer>(objectA, cid(normInt8Index), true);
}

vin_Int8Net& vin_BundledNormInt8Layer::operator=(const vin_Int8Net& netA) {
  // The casts to ebs_Object select the virtual assignment above, which checks the class before the
  // fields are copied.
  static_cast<ebs_Object&>(*this) = static_cast<const ebs_Object&>(netA);
  return *this;
}

const ebs_ClassId& vin_BundledNormInt8Layer::classId() const { return cid(normInt8Index); }

vin_BundledNormInt8Layer& vin_BundledNormInt8Layer::operator=(
    const vin_BundledNormInt8Layer& layerA) {
  fieldsE = layerA.fieldsE;
  return *this;
}

esm_OutStream& vin_BundledNormInt8Layer::write(esm_OutStream& outA) const {
  vin_writeOpening(outA, *this);
  fieldsE.write(outA);
  vin_writeClosing(outA);
  return outA;
}

esm_InStream& vin_BundledNormInt8Layer::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vin_BundledNormInt8Layer>(*this, [&]() -> esm_InStream& {
    vin_readOpening(inA, *this);
    fieldsE.read(inA, "esm_InStream& vin_BundledNormInt8Layer::read( esm_InStream& inA )");
    return inA;
  });
}

void vin_BundledNormInt8Layer::fwdMap(const vin_Offset& fOffA, const vin_Offset& rOffA,
                                      const vin_Int8Image& fImgA, vin_Int8Image& rImgA,
                                      ebs_ObjectStack& /*stackA*/) const {
  static constexpr const char* signature =
      "void vin_BundledNormInt8Layer::fwdMap( const vin_Offset& fOffA, const vin_Offset& rOffA, "
      "const vin_Int8Image& fImgA, vin_Int8Image& rImgA, ebs_ObjectStack& stackA ) const";
  // The range keeps the shifts below defined: -15 shifts by 30 bits, the most a positive int32
  // power of two allows, and a positive exponent would shift by a negative count. The test
  // precedes the empty-map return, so an empty map with a bad exponent is refused too.
  const int32 e = fImgA.expE;
  if (e < -15 || e > 0) {
    throw ert_Error("%s:\ninput exponent %i outside -15 .. 0", signature, e);
  }
  fieldsE.checkMap(fOffA, rOffA, fImgA.widthE, fImgA.heightE, rImgA.widthE, rImgA.heightE,
                   signature);
  // Set after the checks, so a refused map keeps its old exponent, while an accepted empty map
  // still gets the new one.
  rImgA.expE = normExponent;
  if (fieldsE.rowValues() == 0) return;  // nothing to map, as above
  // a = 2^(2e), b = 2^(23 + e), both from integer powers of two.
  const float a = 1.0f / static_cast<float>(int32{1} << (-2 * e));
  // For e = -7 this gives a = 2^-14 and b = 2^16. Inputs 48 and 64 with ground 0 have S = 6400, so
  // v = 0.390625, its root is 0.625 and m = 104858; the results are 77 and 102, which stand for
  // about 0.6 and 0.8.
  const float b = static_cast<float>(int32{1} << 23) / static_cast<float>(int32{1} << -e);
  const int32 f = fieldsE.fBundleE;
  for (int32 y = 0; y < fieldsE.rAreaE.h; ++y) {
    const int8* in = &fImgA.pixel(fOffA.x, fOffA.y + y);
    int8* out = &rImgA.pixel(rOffA.x, rOffA.y + y);
    for (int32 x = 0; x < fieldsE.xBundlesE; ++x, in += f, out += f) {
      // In 64 bits: a bundle of more than 2^17 values would wrap 32.
      int64 s = 0;
      for (int32 c = 0; c < f; ++c) s += in[c] * in[c];
      const float v = std::fma(a, static_cast<float>(s), fieldsE.groundE);
      const int64 m = normFactor(static_cast<double>(b) / std::sqrt(static_cast<double>(v)));
      // The product stays in 64 bits, as a saturated m times -128 needs 38 bits. Adding half
      // before the shift rounds to nearest, with halves going up. A result of 128 becomes 127, so
      // a lone nonzero channel with ground 0 yields 127 and not a wrapped -128.
      for (int32 c = 0; c < f; ++c) out[c] = saturate((m * in[c] + 32768) >> 16);
    }
  }
}
