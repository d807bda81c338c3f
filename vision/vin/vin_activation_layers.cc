/*
 * Runs a function over each element of a tensor window, in float and in 8-bit form, where an
 * element q stands for q * 2^expE. Each fwdMap() passes its function as a lambda to the apply() of
 * its base class, which checks the windows, fetches the bias and loops. The virtual biasTensor()
 * is the one link between the shared code and a layer's own bias: records, weight extremes and
 * apply() all ask it, and null means no bias. convertToInt8() leads from the float half to the
 * 8-bit half, building the twin by its class id.
 */
#include "vision/vin/vin_activation_layers.h"

#include <cfloat>
#include <cmath>

#include "vision/vin/vin_fast_fermi.h"
#include "vision/vin/vin_library.h"
#include "vision/vin/vin_records.h"

namespace {

// Positions in vin_classIdArr. classId(), the converting assignments and twinOf() all go through
// them, so each number must match the place of its class in that array.
constexpr int32 biasedFermiIndex = 7;
constexpr int32 biasedTanhIndex = 8;
constexpr int32 clinActIndex = 13;
constexpr int32 rlinActIndex = 15;
constexpr int32 tanhIndex = 16;
constexpr int32 biasedTanhInt8Index = 22;
constexpr int32 clinActInt8Index = 27;
constexpr int32 rlinActInt8Index = 30;
constexpr int32 tanhInt8Index = 31;
const ebs_ClassId& cid(int32 indexA) { return vin_classIdArr[indexA]; }

// The exponent of the 8-bit tanh results: 127 stands for 127/128.
constexpr int32 tanhExponent = -7;

// The checks before a layer writes: both windows inside their tensors and
// the bias, when there is one, covering the window.
template <class Tensor>
void checkWindows(const vin_ImageSize& areaA, const vin_Offset& fOffA, const vin_Offset& rOffA,
                  const Tensor& fImgA, const Tensor& rImgA, const Tensor* biasA,
                  const char* signatureA) {
  fImgA.checkContains(fOffA, areaA, signatureA);
  rImgA.checkContains(rOffA, areaA, signatureA);
  // The bias is addressed from its own origin, not from fOffA or rOffA: its element (0, 0) belongs
  // to the first element of the window wherever that window lies.
  if (biasA != nullptr) biasA->checkContains(vin_Offset(), areaA, signatureA);
}

// 128·tanh( zA ) rounded to nearest (ties to even) and saturated.
int8 tanhElement(double zA) {
  // For z = 0.5 this is 128 * 0.46212 = 59.15, giving 59. From z of about 2.77 on, x exceeds 127
  // and is held there; 128 does not fit an int8.
  const double x = 128.0 * vin_tanh(zA);
  if (x < -128) return -128;
  if (x > 127) return 127;
  return static_cast<int8>(ert_roundSat<int32>(x));
}

// Only the area is carried over, so a layer with a bias has to fill the twin's bias itself.
// twinIndexA and Twin must name the same class, otherwise the reference cast throws std::bad_cast.
template <class Layer, class Twin>
ebs_ObjectRef twinOf(const Layer& layerA, int32 twinIndexA) {
  ebs_ObjectRef ref(cid(twinIndexA));
  dynamic_cast<Twin&>(ref.object(cid(twinIndexA))).rAreaE = layerA.rAreaE;
  return ref;
}

// The record of an activation layer, float or 8-bit: its area, then its bias
// tensor when the layer has one.
template <class Tensor>
void writeActRecord(esm_OutStream& outA, const ebs_Object& layerA, const vin_ImageSize& rAreaA,
                    const Tensor* biasA) {
  // The order of area before bias is part of the format: the binary form has no keys, and
  // readActRecord() takes the fields by position.
  vin_writeOpening(outA, layerA);
  if (vin_isAscii(outA)) outA.write("r area = ");
  rAreaA.write(outA);
  if (biasA != nullptr) {
    if (vin_isAscii(outA)) outA.write("bias =   ");
    biasA->write(outA);
  }
  vin_writeClosing(outA);
}

// Counterpart of writeActRecord(): the binary form is read by position, the text form by key. Both
// write straight into the layer's fields.
template <class Tensor>
void readActRecord(esm_InStream& inA, ebs_Object& layerA, vin_ImageSize& rAreaA, Tensor* biasA) {
  vin_readOpening(inA, layerA);
  if (!vin_isAscii(inA)) {
    rAreaA.read(inA);
    if (biasA != nullptr) biasA->read(inA);
    return;
  }
  // The bias key is offered only to layers that have a bias, so the lambda that dereferences biasA
  // never sees a null pointer.
  if (biasA == nullptr) {
    vin_readKeyed(inA, {{"r area", [&rAreaA](esm_InStream& in) { rAreaA.read(in); }}});
  } else {
    vin_readKeyed(inA, {{"r area", [&rAreaA](esm_InStream& in) { rAreaA.read(in); }},
                        {"bias", [biasA](esm_InStream& in) { biasA->read(in); }}});
  }
}

}  // namespace

double vin_tanh(double zA) {
  // Beyond |z| = 20 the formula gives +-1 in double, until e^z or its
  // inverse overflows and it gives NaN.
  if (zA > 20) return 1.0;
  if (zA < -20) return -1.0;
  // A NaN input fails both comparisons above and stays NaN through the formula. One exponential is
  // enough, as e^-z is 1/t: for z = 0.5, t is 1.64872 and 1/t is 0.60653, so the result is 1.04219
  // / 2.25525 = 0.46212.
  const double t = std::exp(zA);
  return (t - 1 / t) / (t + 1 / t);
}

// ---------------------------------------------------------------- float layers

template <class Function>
void vin_FloatActLayer::apply(const vin_Offset& fOffA, const vin_Offset& rOffA,
                              const vin_Image& fImgA, vin_Image& rImgA, const char* signatureA,
                              Function functionA) const {
  const vin_Image* bias = biasTensor();
  // Must come before the loop, which walks raw row pointers and has no bounds test of its own.
  checkWindows(rAreaE, fOffA, rOffA, fImgA, rImgA, bias, signatureA);
  for (int32 y = 0; y < rAreaE.h; ++y) {
    // Row starts are fetched anew for each y, because the input, the result and the bias may have
    // different widths.
    const float* f = &fImgA.pixel(fOffA.x, fOffA.y + y);
    float* r = &rImgA.pixel(rOffA.x, rOffA.y + y);
    const float* b = bias != nullptr ? &bias->pixel(0, y) : nullptr;
    // Each element is read before its result is stored, so input and result may be the same
    // window. With overlapping but shifted windows the loop would read elements it had already
    // overwritten.
    for (int32 x = 0; x < rAreaE.w; ++x) r[x] = functionA(f[x], b != nullptr ? b[x] : 0.0f);
  }
}

// This and the next two methods ask the virtual biasTensor(), so the biased layers need no
// overrides of their own.
float vin_FloatActLayer::minWeight() const {
  const vin_Image* bias = biasTensor();
  return bias != nullptr ? bias->min() : 0.0f;
}

float vin_FloatActLayer::maxWeight() const {
  const vin_Image* bias = biasTensor();
  return bias != nullptr ? bias->max() : 0.0f;
}

bool vin_FloatActLayer::containsNan() const {
  const vin_Image* bias = biasTensor();
  return bias != nullptr && bias->containsNan();
}

esm_OutStream& vin_FloatActLayer::write(esm_OutStream& outA) const {
  writeActRecord(outA, *this, rAreaE, biasTensor());
  return outA;
}

esm_InStream& vin_FloatActLayer::read(esm_InStream& inA) {
  // readActRecord() replaces the area before it reads the bias, so a failure in the bias finds the
  // layer half changed. That is why the whole read runs inside the wrapper and not field by field.
  return ebs_readKeepingCloneOnFailure(*this, [&]() -> esm_InStream& {
    readActRecord(inA, *this, rAreaE, biasTensor());
    return inA;
  });
}

ebs_Object& vin_BiasedFermiLayer::operator=(const ebs_Object& objectA) {
  // ebs_convertible() yields the source as this class, so the assignment picks the typed operator=
  // below and does not call itself again. The other layers follow the same pattern.
  return *this = ebs_convertible<vin_BiasedFermiLayer>(objectA, cid(biasedFermiIndex), true);
}

const ebs_ClassId& vin_BiasedFermiLayer::classId() const { return cid(biasedFermiIndex); }

// The copy constructor default-constructs and then calls this operator, so a new field has to be
// added here to be copied in both cases.
vin_BiasedFermiLayer& vin_BiasedFermiLayer::operator=(const vin_BiasedFermiLayer& layerA) {
  if (&layerA == this) return *this;
  rAreaE = layerA.rAreaE;
  biasE = layerA.biasE;
  return *this;
}

void vin_BiasedFermiLayer::fwdMap(const vin_Offset& fOffA, const vin_Offset& rOffA,
                                  const vin_Image& fImgA, vin_Image& rImgA) const {
  // apply() is shared by all float layers and cannot tell which one called it, so each layer
  // passes its own signature text on to the window checks.
  apply(fOffA, rOffA, fImgA, rImgA,
        "void vin_BiasedFermiLayer::fwdMap( const vin_Offset& fOffA, const vin_Offset& rOffA, "
        "const vin_Image& fImgA, vin_Image& rImgA ) const",
        [](float fA, float bA) { return vin_fastFermi(fA + bA); });
}

ebs_Object& vin_BiasedTanhLayer::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vin_BiasedTanhLayer>(objectA, cid(biasedTanhIndex), true);
}

const ebs_ClassId& vin_BiasedTanhLayer::classId() const { return cid(biasedTanhIndex); }

vin_BiasedTanhLayer& vin_BiasedTanhLayer::operator=(const vin_BiasedTanhLayer& layerA) {
  if (&layerA == this) return *this;
  rAreaE = layerA.rAreaE;
  biasE = layerA.biasE;
  return *this;
}

void vin_BiasedTanhLayer::fwdMap(const vin_Offset& fOffA, const vin_Offset& rOffA,
                                 const vin_Image& fImgA, vin_Image& rImgA) const {
  // The sum is formed in float and widened to double only for vin_tanh(); the 8-bit twin adds in
  // double. For example f = 0.75 and b = -0.25 give tanh(0.5) = 0.46212.
  apply(fOffA, rOffA, fImgA, rImgA,
        "void vin_BiasedTanhLayer::fwdMap( const vin_Offset& fOffA, const vin_Offset& rOffA, "
        "const vin_Image& fImgA, vin_Image& rImgA ) const",
        [](float fA, float bA) { return static_cast<float>(vin_tanh(fA + bA)); });
}

ebs_ObjectRef vin_BiasedTanhLayer::convertToInt8() const {
  ebs_ObjectRef ref =
      twinOf<vin_BiasedTanhLayer, vin_BiasedTanhInt8Layer>(*this, biasedTanhInt8Index);
  // twinOf() has set only the area. The weights follow here, quantised from this layer's float
  // bias into the twin's own tensor.
  dynamic_cast<vin_BiasedTanhInt8Layer&>(ref.object(cid(biasedTanhInt8Index)))
      .biasE.quantize(biasE);
  return ref;
}

ebs_Object& vin_TanhLayer::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vin_TanhLayer>(objectA, cid(tanhIndex), true);
}

const ebs_ClassId& vin_TanhLayer::classId() const { return cid(tanhIndex); }

vin_TanhLayer& vin_TanhLayer::operator=(const vin_TanhLayer& layerA) {
  // No test for self-assignment is needed, since copying the area onto itself changes nothing.
  rAreaE = layerA.rAreaE;
  return *this;
}

void vin_TanhLayer::fwdMap(const vin_Offset& fOffA, const vin_Offset& rOffA, const vin_Image& fImgA,
                           vin_Image& rImgA) const {
  // The second argument is the 0 that apply() passes when there is no bias, so the lambda ignores
  // it.
  apply(fOffA, rOffA, fImgA, rImgA,
        "void vin_TanhLayer::fwdMap( const vin_Offset& fOffA, const vin_Offset& rOffA, const "
        "vin_Image& fImgA, vin_Image& rImgA ) const",
        [](float fA, float) { return static_cast<float>(vin_tanh(fA)); });
}

ebs_ObjectRef vin_TanhLayer::convertToInt8() const {
  // With no bias to quantise, the twin is complete once it has the area.
  return twinOf<vin_TanhLayer, vin_TanhInt8Layer>(*this, tanhInt8Index);
}

ebs_Object& vin_ClinActLayer::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vin_ClinActLayer>(objectA, cid(clinActIndex), true);
}

const ebs_ClassId& vin_ClinActLayer::classId() const { return cid(clinActIndex); }

vin_ClinActLayer& vin_ClinActLayer::operator=(const vin_ClinActLayer& layerA) {
  rAreaE = layerA.rAreaE;
  return *this;
}

void vin_ClinActLayer::fwdMap(const vin_Offset& fOffA, const vin_Offset& rOffA,
                              const vin_Image& fImgA, vin_Image& rImgA) const {
  // 1.7 gives 1, -3 gives -1 and 0.4 stays as it is. A NaN fails both comparisons and passes
  // through unchanged.
  apply(fOffA, rOffA, fImgA, rImgA,
        "void vin_ClinActLayer::fwdMap( const vin_Offset& fOffA, const vin_Offset& rOffA, const "
        "vin_Image& fImgA, vin_Image& rImgA ) const",
        [](float fA, float) { return fA > 1 ? 1.0f : (fA < -1 ? -1.0f : fA); });
}

ebs_ObjectRef vin_ClinActLayer::convertToInt8() const {
  // No clipping limit is stored in the twin: it works out the integer for 1.0 from the input's
  // exponent on each call.
  return twinOf<vin_ClinActLayer, vin_ClinActInt8Layer>(*this, clinActInt8Index);
}

ebs_Object& vin_RlinActLayer::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vin_RlinActLayer>(objectA, cid(rlinActIndex), true);
}

const ebs_ClassId& vin_RlinActLayer::classId() const { return cid(rlinActIndex); }

vin_RlinActLayer& vin_RlinActLayer::operator=(const vin_RlinActLayer& layerA) {
  rAreaE = layerA.rAreaE;
  return *this;
}

void vin_RlinActLayer::fwdMap(const vin_Offset& fOffA, const vin_Offset& rOffA,
                              const vin_Image& fImgA, vin_Image& rImgA) const {
  // Written as a test for negative values, so a NaN is not turned into 0 but handed on.
  apply(fOffA, rOffA, fImgA, rImgA,
        "void vin_RlinActLayer::fwdMap( const vin_Offset& fOffA, const vin_Offset& rOffA, const "
        "vin_Image& fImgA, vin_Image& rImgA ) const",
        [](float fA, float) { return fA < 0 ? 0.0f : fA; });
}

ebs_ObjectRef vin_RlinActLayer::convertToInt8() const {
  return twinOf<vin_RlinActLayer, vin_RlinActInt8Layer>(*this, rlinActInt8Index);
}

// ---------------------------------------------------------------- 8-bit layers

template <class Function>
void vin_Int8ActLayer::apply(const vin_Offset& fOffA, const vin_Offset& rOffA,
                             const vin_Int8Image& fImgA, vin_Int8Image& rImgA, int32 rExpA,
                             const char* signatureA, Function functionA) const {
  const vin_Int8Image* bias = biasTensor();
  checkWindows(rAreaE, fOffA, rOffA, fImgA, rImgA, bias, signatureA);
  // The exponent belongs to the whole result tensor, not just to the window. Windows written into
  // one tensor by several calls therefore need the same exponent: an element 64 written at -7
  // means 0.5, but would read as 1.0 once the exponent became -6.
  rImgA.expE = rExpA;
  for (int32 y = 0; y < rAreaE.h; ++y) {
    const int8* f = &fImgA.pixel(fOffA.x, fOffA.y + y);
    int8* r = &rImgA.pixel(rOffA.x, rOffA.y + y);
    const int8* b = bias != nullptr ? &bias->pixel(0, y) : nullptr;
    for (int32 x = 0; x < rAreaE.w; ++x) {
      r[x] = functionA(f[x], b != nullptr ? b[x] : static_cast<int8>(0));
    }
  }
}

vin_Int8Net& vin_Int8ActLayer::operator=(const vin_Int8Net& netA) {
  // The casts to ebs_Object select the virtual assignment of the actual layer class, which
  // converts and copies. A plain assignment from netA would choose this same overload and recurse
  // without end.
  static_cast<ebs_Object&>(*this) = static_cast<const ebs_Object&>(netA);
  return *this;
}

esm_OutStream& vin_Int8ActLayer::write(esm_OutStream& outA) const {
  writeActRecord(outA, *this, rAreaE, biasTensor());
  return outA;
}

esm_InStream& vin_Int8ActLayer::read(esm_InStream& inA) {
  // Wrapped as in the float layers, since the area is already replaced when the bias is read.
  return ebs_readKeepingCloneOnFailure(*this, [&]() -> esm_InStream& {
    readActRecord(inA, *this, rAreaE, biasTensor());
    return inA;
  });
}

ebs_Object& vin_BiasedTanhInt8Layer::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vin_BiasedTanhInt8Layer>(objectA, cid(biasedTanhInt8Index), true);
}

const ebs_ClassId& vin_BiasedTanhInt8Layer::classId() const { return cid(biasedTanhInt8Index); }

vin_BiasedTanhInt8Layer& vin_BiasedTanhInt8Layer::operator=(const vin_BiasedTanhInt8Layer& layerA) {
  if (&layerA == this) return *this;
  rAreaE = layerA.rAreaE;
  biasE = layerA.biasE;
  return *this;
}

esm_InStream& vin_BiasedTanhInt8Layer::read(esm_InStream& inA) {
  // The base class read has a wrapper of its own, but the exponent test comes after that one has
  // finished. The outer wrapper takes in both, so a refused exponent is handled like a failed
  // read.
  return ebs_readKeepingOnFailure<vin_BiasedTanhInt8Layer>(*this, [&]() -> esm_InStream& {
    vin_Int8ActLayer::read(inA);
    // The exponent is known only once the tensor has been read. At -30 a bias step is 2^-30, at 0
    // it is a whole unit; -31 and 1 are both refused.
    if (biasE.expE < -30 || biasE.expE > 0) {
      inA.parseError("%s:\nbias exponent %i lies outside -30 .. 0",
                     "esm_InStream& vin_BiasedTanhInt8Layer::read( esm_InStream& inA )",
                     biasE.expE);
    }
    return inA;
  });
}

void vin_BiasedTanhInt8Layer::fwdMap(const vin_Offset& fOffA, const vin_Offset& rOffA,
                                     const vin_Int8Image& fImgA, vin_Int8Image& rImgA,
                                     ebs_ObjectStack&) const {
  // The powers of two are exact in double for every exponent.
  const double fUnit = std::ldexp(1.0, fImgA.expE);
  // Input and bias may have different exponents, since both are turned into real values before
  // they are added. An input of 64 at exponent -6 is 1.0 and a bias of -64 at -7 is -0.5;
  // tanhElement(0.5) then gives 59. With fma() the sum is rounded only once.
  const double bUnit = std::ldexp(1.0, biasE.expE);
  // Both units are taken before apply() sets the result's exponent to -7, so a call with the same
  // tensor as input and result still scales by the input's old exponent.
  apply(fOffA, rOffA, fImgA, rImgA, tanhExponent,
        "void vin_BiasedTanhInt8Layer::fwdMap( const vin_Offset& fOffA, const vin_Offset& "
        "rOffA, const vin_Int8Image& fImgA, vin_Int8Image& rImgA, ebs_ObjectStack& stackA ) "
        "const",
        [&](int8 qA, int8 pA) { return tanhElement(std::fma(double(qA), fUnit, pA * bUnit)); });
}

ebs_Object& vin_TanhInt8Layer::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vin_TanhInt8Layer>(objectA, cid(tanhInt8Index), true);
}

const ebs_ClassId& vin_TanhInt8Layer::classId() const { return cid(tanhInt8Index); }

vin_TanhInt8Layer& vin_TanhInt8Layer::operator=(const vin_TanhInt8Layer& layerA) {
  rAreaE = layerA.rAreaE;
  return *this;
}

void vin_TanhInt8Layer::fwdMap(const vin_Offset& fOffA, const vin_Offset& rOffA,
                               const vin_Int8Image& fImgA, vin_Int8Image& rImgA,
                               ebs_ObjectStack&) const {
  // An element 64 at exponent -7 is 0.5 and gives 59. At exponent -5, -128 is -4 and gives -128,
  // as 128 * tanh(-4) = -127.91 is rounded; +4 would be held at 127. The unit is read before
  // apply() changes the exponent.
  const double fUnit = std::ldexp(1.0, fImgA.expE);
  apply(fOffA, rOffA, fImgA, rImgA, tanhExponent,
        "void vin_TanhInt8Layer::fwdMap( const vin_Offset& fOffA, const vin_Offset& rOffA, const "
        "vin_Int8Image& fImgA, vin_Int8Image& rImgA, ebs_ObjectStack& stackA ) const",
        [&](int8 qA, int8) { return tanhElement(qA * fUnit); });
}

ebs_Object& vin_ClinActInt8Layer::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vin_ClinActInt8Layer>(objectA, cid(clinActInt8Index), true);
}

const ebs_ClassId& vin_ClinActInt8Layer::classId() const { return cid(clinActInt8Index); }

vin_ClinActInt8Layer& vin_ClinActInt8Layer::operator=(const vin_ClinActInt8Layer& layerA) {
  rAreaE = layerA.rAreaE;
  return *this;
}

void vin_ClinActInt8Layer::fwdMap(const vin_Offset& fOffA, const vin_Offset& rOffA,
                                  const vin_Int8Image& fImgA, vin_Int8Image& rImgA,
                                  ebs_ObjectStack&) const {
  // The integer standing for 1.0: 2^-e, which no element reaches for e < -7
  // and which is 0 for positive exponents (1.0 lies below one step there).
  const int32 e = fImgA.expE;
  // At e = -6, 1.0 is 64, so 100 is clipped to 64; at e = 0 it is 1. At e = -7 the limit is 128
  // and the whole int8 range passes, -128 being exactly -1. At e = 3 one step is 8, so every
  // element becomes 0. The two outer cases also keep the shift count within 0 .. 7.
  const int32 one = e > 0 ? 0 : (e < -7 ? 128 : 1 << -e);
  apply(fOffA, rOffA, fImgA, rImgA, e,
        "void vin_ClinActInt8Layer::fwdMap( const vin_Offset& fOffA, const vin_Offset& rOffA, "
        "const vin_Int8Image& fImgA, vin_Int8Image& rImgA, ebs_ObjectStack& stackA ) const",
        [one](int8 qA, int8) {
          // Worked out in int32, because a limit of 128 does not fit an int8.
          const int32 q = qA > one ? one : (qA < -one ? -one : qA);
          return static_cast<int8>(q > 127 ? 127 : (q < -128 ? -128 : q));
        });
}

ebs_Object& vin_RlinActInt8Layer::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vin_RlinActInt8Layer>(objectA, cid(rlinActInt8Index), true);
}

const ebs_ClassId& vin_RlinActInt8Layer::classId() const { return cid(rlinActInt8Index); }

vin_RlinActInt8Layer& vin_RlinActInt8Layer::operator=(const vin_RlinActInt8Layer& layerA) {
  rAreaE = layerA.rAreaE;
  return *this;
}

void vin_RlinActInt8Layer::fwdMap(const vin_Offset& fOffA, const vin_Offset& rOffA,
                                  const vin_Int8Image& fImgA, vin_Int8Image& rImgA,
                                  ebs_ObjectStack&) const {
  // The scale 2^expE is positive, so the sign of the integer is the sign of the value and the test
  // needs no exponent: -5 gives 0 and 90 stays 90. The result keeps the input's exponent, so the
  // elements that pass keep their meaning.
  apply(fOffA, rOffA, fImgA, rImgA, fImgA.expE,
        "void vin_RlinActInt8Layer::fwdMap( const vin_Offset& fOffA, const vin_Offset& rOffA, "
        "const vin_Int8Image& fImgA, vin_Int8Image& rImgA, ebs_ObjectStack& stackA ) const",
        [](int8 qA, int8) { return qA < 0 ? static_cast<int8>(0) : qA; });
}
