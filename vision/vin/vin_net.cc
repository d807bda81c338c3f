/*
 * Runs chains of layers, in float and in 8-bit form, by handing one tensor from layer to layer.
 * The map and value calls of the base classes set both offsets to zero and end in the virtual
 * fwdMap. In a stack the first layer reads the caller's input at the input offset, the last writes
 * the caller's result at the result offset, and the steps between use two working tensors at the
 * origin. Float working tensors are locals, while 8-bit ones are slots on the caller's object
 * stack that vin_StackScope gives back. convertToInt8 turns a float stack into an 8-bit one, layer
 * by layer.
 */
#include "vision/vin/vin_net.h"

#include <cfloat>

#include "vision/vin/vin_library.h"
#include "vision/vin/vin_records.h"

namespace {

// Positions in vin_classIdArr. They agree with the low byte of the ids in the factory table, for
// example 18 = 0x12 for vin_Int8Image and 21 = 0x15 for vin_Int8NetStack, so the two must change
// together.
constexpr int32 int8ImageIndex = 18;
constexpr int32 netIndex = 5;
constexpr int32 netStackIndex = 6;
constexpr int32 int8NetIndex = 20;
constexpr int32 int8NetStackIndex = 21;
const ebs_ClassId& cid(int32 indexA) { return vin_classIdArr[indexA]; }

// The element count of an area, refused when no tensor can hold it.
int32 elementCount(const vin_ImageSize& areaA, const char* signatureA) {
  // Multiplied in 64 bits: 65536 x 32768 gives 2147483648, one above INT32_MAX, and is refused
  // instead of wrapping. The signs are tested separately because -2 x -3 would pass as 6. An area
  // of zero is accepted here; value refuses it itself.
  const int64 count = static_cast<int64>(areaA.w) * areaA.h;
  if (areaA.w < 0 || areaA.h < 0 || count > INT32_MAX) {
    throw ert_Error("%s:\ninvalid area %i x %i", signatureA, areaA.w, areaA.h);
  }
  return static_cast<int32>(count);
}

// The input of a network value must hold the front area that the network
// reads. A layer that reads nothing of it would not notice a smaller input,
// and the result of its result area is made before the layer runs.
void checkFrontArea(const vin_ImageSize& frontA, int32 widthA, int32 heightA,
                    const char* signatureA) {
  if (!vin_contains(widthA, heightA, vin_Offset(), frontA.w, frontA.h)) {
    vin_throwNotContained(signatureA, vin_Offset(), frontA.w, frontA.h, widthA, heightA);
  }
}

const ebs_Object& stackLayer(const ebs_ObjectArr& arrA, int32 indexA, const ebs_ClassId& cidA) {
  return arrA[indexA].object(cidA);
}

}  // namespace

// ---------------------------------------------------------------- vin_Net

const ebs_ClassId& vin_Net::classId() const { return cid(netIndex); }

const ets_VectorMap& vin_Net::map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const {
  static constexpr const char* signature =
      "const ets_VectorMap& vin_Net::map( const ets_FloatVec& inVecA, ets_FloatVec& outVecA ) "
      "const";
  const vin_ImageSize& f = fArea();
  const vin_ImageSize& r = rArea();
  // Called for its checks alone, before an image of that area is made.
  elementCount(r, signature);
  vin_Image in;
  in.refFromVec(f.w, f.h, inVecA);
  vin_Image out(r, 0.0f);
  fwdMap(vin_Offset(), vin_Offset(), in, out);
  // outVecA is first touched here, so it keeps its old content when the run throws.
  out.copyToVec(outVecA);
  return *this;
}

float vin_Net::value(const vin_Image& fImgA) const {
  static constexpr const char* signature = "float vin_Net::value( const vin_Image& fImgA ) const";
  const vin_ImageSize& r = rArea();
  // Without an element in the result, arrPtrE[0] below would read past the data.
  if (elementCount(r, signature) == 0) {
    throw ert_Error("%s:\nthe network has no result element", signature);
  }
  checkFrontArea(fArea(), fImgA.widthE, fImgA.heightE, signature);
  vin_Image result(r, 0.0f);
  fwdMap(vin_Offset(), vin_Offset(), fImgA, result);
  return result.arrPtrE[0];
}

void vin_Net::map(const vin_Image& fImgA, vin_Image& rImgA) const {
  fwdMap(vin_Offset(), vin_Offset(), fImgA, rImgA);
}

ebs_ObjectRef vin_Net::convertToInt8() const {
  // classId is virtual, so the message names the concrete layer that lacks a twin.
  throw ert_Error("%s:\nfunction is not available in %s",
                  "ebs_ObjectRef vin_Net::convertToInt8() const", classId().name);
}

// ---------------------------------------------------------------- vin_Int8Net

bool vin_Int8Net::operator==(const ebs_Object& objectA) const {
  // Tests the class and not the content. vin_Int8NetStack inherits this, so equality says nothing
  // about the layers held.
  return objectA.isKindOf(cid(int8NetIndex));
}

const ebs_ClassId& vin_Int8Net::classId() const { return cid(int8NetIndex); }

vin_Int8Net& vin_Int8Net::operator=(const vin_Int8Net&) { return *this; }

void vin_Int8Net::fwdMap(const vin_Offset&, const vin_Offset&, const vin_Int8Image&, vin_Int8Image&,
                         ebs_ObjectStack&) const {
  throw ert_Error("%s:Function is not available in %s\n",
                  "void vin_Int8Net::fwdMap( const vin_Offset& fOffA, const vin_Offset& rOffA, "
                  "const vin_Int8Image& fImgA, vin_Int8Image& rImgA, ebs_ObjectStack& stackA ) "
                  "const",
                  classId().name);
}

void vin_Int8Net::map(const vin_Int8Image& fImgA, vin_Int8Image& rImgA,
                      ebs_ObjectStack& stackA) const {
  fwdMap(vin_Offset(), vin_Offset(), fImgA, rImgA, stackA);
}

float vin_Int8Net::value(const vin_Int8Image& fImgA) const {
  static constexpr const char* signature =
      "float vin_Int8Net::value( const vin_Int8Image& fImgA ) const";
  const vin_ImageSize& r = rArea();
  if (elementCount(r, signature) == 0) {
    throw ert_Error("%s:\nthe network has no result element", signature);
  }
  checkFrontArea(fArea(), fImgA.widthE, fImgA.heightE, signature);
  vin_Int8Image result;
  result.init(r.w, r.h, 0, 0);
  ebs_ObjectStack stack;
  fwdMap(vin_Offset(), vin_Offset(), fImgA, result, stack);
  // The element is stored as an integer q with a shared exponent: q = 96 and expE = -7 give 96 /
  // 128 = 0.75.
  return static_cast<float>(result.arrPtrE[0]) * static_cast<float>(std::ldexp(1.0, result.expE));
}

vin_Int8Image& vin_StackScope::pushInt8Image() {
  // The stack owns the slot, and the reference is good until the scope ends.
  // vin_Int8NetStack::fwdMap keeps two such references while its layers push more slots, so
  // pushing must not move existing ones.
  return dynamic_cast<vin_Int8Image&>(stackE.push(cid(int8ImageIndex)));
}

ebs_IntArr& vin_StackScope::pushIntArr() {
  return dynamic_cast<ebs_IntArr&>(stackE.push(ebs_IntArr().classId()));
}

// ---------------------------------------------------------------- vin_NetStack

ebs_Object& vin_NetStack::operator=(const ebs_Object& objectA) {
  // The converted operand is a vin_NetStack, which selects the copying overload below and not this
  // one again.
  return *this = ebs_convertible<vin_NetStack>(objectA, cid(netStackIndex), true);
}

const ebs_ClassId& vin_NetStack::classId() const { return cid(netStackIndex); }

vin_NetStack& vin_NetStack::operator=(const vin_NetStack& stackA) {
  if (&stackA != this) layerArrE = stackA.layerArrE;
  return *this;
}

const vin_Net& vin_NetStack::layer(int32 indexA) const {
  // A cast to a reference throws std::bad_cast on a mismatch, so a caller never receives a null
  // layer.
  return dynamic_cast<const vin_Net&>(stackLayer(layerArrE, indexA, cid(netIndex)));
}

const vin_ImageSize& vin_NetStack::fArea() const {
  // An empty stack has no areas, so value and the vector map, which ask for them first, throw. The
  // image map goes straight to fwdMap, which returns and leaves the result as it was.
  if (layerArrE.size() == 0) {
    throw ert_Error("%s:\nnetwork is empty", "const vin_ImageSize& vin_NetStack::fArea() const");
  }
  return layer(0).fArea();
}

const vin_ImageSize& vin_NetStack::rArea() const {
  if (layerArrE.size() == 0) {
    throw ert_Error("%s:\nnetwork is empty", "const vin_ImageSize& vin_NetStack::rArea() const");
  }
  return layer(layerArrE.size() - 1).rArea();
}

void vin_NetStack::fwdMap(const vin_Offset& fOffA, const vin_Offset& rOffA, const vin_Image& fImgA,
                          vin_Image& rImgA) const {
  const int32 n = layerArrE.size();
  if (n == 0) return;
  // A single layer is both first and last and needs both offsets in one call. The general path
  // below would run it twice.
  if (n == 1) {
    layer(0).fwdMap(fOffA, rOffA, fImgA, rImgA);
    return;
  }
  const vin_Offset origin;
  vin_Image a;
  // With three layers, layer 0 writes b, b is copied to a, layer 1 reads a and writes b, and layer
  // 2 reads b and writes rImgA. With two layers the loop does not run.
  vin_Image b(layer(0).rArea(), 0.0f);
  layer(0).fwdMap(fOffA, origin, fImgA, b);
  for (int32 i = 1; i < n - 1; ++i) {
    // Copied before b is resized, since layer i reads its input while it writes b.
    a = b;
    b.init(layer(i).rArea().w, layer(i).rArea().h, 0.0f);
    layer(i).fwdMap(origin, origin, a, b);
  }
  layer(n - 1).fwdMap(origin, rOffA, b, rImgA);
}

float vin_NetStack::minWeight() const {
  if (layerArrE.size() == 0) return 0.0f;
  float value = FLT_MAX;
  for (int32 i = 0; i < layerArrE.size(); ++i) {
    const float w = layer(i).minWeight();
    // A NaN fails this comparison and is passed over, so the result does not reveal it;
    // containsNan does.
    if (w < value) value = w;
  }
  return value;
}

float vin_NetStack::maxWeight() const {
  if (layerArrE.size() == 0) return 0.0f;
  // The lowest finite float. FLT_MIN is the smallest positive normal value and would hide a
  // negative maximum such as -0.5.
  float value = -FLT_MAX;
  for (int32 i = 0; i < layerArrE.size(); ++i) {
    const float w = layer(i).maxWeight();
    if (w > value) value = w;
  }
  return value;
}

bool vin_NetStack::containsNan() const {
  for (int32 i = 0; i < layerArrE.size(); ++i) {
    if (layer(i).containsNan()) return true;
  }
  return false;
}

ebs_ObjectRef vin_NetStack::convertToInt8() const {
  ebs_ObjectRef ref(cid(int8NetStackIndex));
  auto& stack = dynamic_cast<vin_Int8NetStack&>(ref.object(cid(int8NetStackIndex)));
  stack.layerArrE.size(layerArrE.size());
  // Twins keep the index of their source layer. A layer without a twin throws here, and the partly
  // filled stack is not returned.
  for (int32 i = 0; i < layerArrE.size(); ++i) stack.layerArrE[i] = layer(i).convertToInt8();
  return ref;
}

esm_OutStream& vin_NetStack::write(esm_OutStream& outA) const {
  vin_writeOpening(outA, *this);
  if (vin_isAscii(outA)) outA.write("layer arr = ");
  layerArrE.write(outA);
  vin_writeClosing(outA);
  return outA;
}

esm_InStream& vin_NetStack::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vin_NetStack>(*this, [&]() -> esm_InStream& {
    vin_readOpening(inA, *this);
    if (!vin_isAscii(inA)) {
      layerArrE.read(inA);
      return inA;
    }
    inA.read("{");
    // The text form comes in two layouts: a keyed layer array, or bare object entries up to the
    // closing brace. A successful test consumes the word, which is why "=" follows directly and
    // why the entry loop needs no final read of "}".
    if (inA.test("layer arr")) {
      inA.read("=");
      layerArrE.read(inA);
      inA.read("}");
      return inA;
    }
    // The layers as object entries, shared as they were read.
    layerArrE.free();
    while (!inA.test("}")) {
      ebs_ObjectRef entry;
      entry.read(inA);
      layerArrE.push().objectPtr = entry.objectPtr;
    }
    return inA;
  });
}

// ---------------------------------------------------------------- vin_Int8NetStack

ebs_Object& vin_Int8NetStack::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vin_Int8NetStack>(objectA, cid(int8NetStackIndex), true);
}

vin_Int8Net& vin_Int8NetStack::operator=(const vin_Int8Net& netA) {
  // The casts select the ebs_Object overload, which converts the source. A plain assignment of
  // netA would call this function again.
  static_cast<ebs_Object&>(*this) = static_cast<const ebs_Object&>(netA);
  return *this;
}

const ebs_ClassId& vin_Int8NetStack::classId() const { return cid(int8NetStackIndex); }

vin_Int8NetStack& vin_Int8NetStack::operator=(const vin_Int8NetStack& stackA) {
  if (&stackA != this) layerArrE = stackA.layerArrE;
  return *this;
}

const vin_Int8Net& vin_Int8NetStack::layer(int32 indexA) const {
  return dynamic_cast<const vin_Int8Net&>(stackLayer(layerArrE, indexA, cid(int8NetIndex)));
}

const vin_ImageSize& vin_Int8NetStack::fArea() const {
  if (layerArrE.size() == 0) {
    throw ert_Error("%s:\nnetwork is empty",
                    "const vin_ImageSize& vin_Int8NetStack::fArea() const");
  }
  return layer(0).fArea();
}

const vin_ImageSize& vin_Int8NetStack::rArea() const {
  if (layerArrE.size() == 0) {
    throw ert_Error("%s:\nnetwork is empty",
                    "const vin_ImageSize& vin_Int8NetStack::rArea() const");
  }
  return layer(layerArrE.size() - 1).rArea();
}

void vin_Int8NetStack::fwdMap(const vin_Offset& fOffA, const vin_Offset& rOffA,
                              const vin_Int8Image& fImgA, vin_Int8Image& rImgA,
                              ebs_ObjectStack& stackA) const {
  const int32 n = layerArrE.size();
  if (n == 0) return;
  if (n == 1) {
    layer(0).fwdMap(fOffA, rOffA, fImgA, rImgA, stackA);
    return;
  }
  const vin_Offset origin;
  // Must exist before the pushes, because it records the stack size to return to. Its destructor
  // then drops a and b on a normal return and on a throw alike.
  vin_StackScope scope(stackA);
  vin_Int8Image& a = scope.pushInt8Image();
  vin_Int8Image& b = scope.pushInt8Image();
  b.size(layer(0).rArea());
  layer(0).fwdMap(fOffA, origin, fImgA, b, stackA);
  for (int32 i = 1; i < n - 1; ++i) {
    // The copy has to bring the exponent along with the values, since b gets a new one from layer
    // i.
    a = b;
    b.size(layer(i).rArea());
    // The layer pushes its own working tensors above a and b and removes them before it returns,
    // so the stack does not grow with the number of layers.
    layer(i).fwdMap(origin, origin, a, b, stackA);
  }
  layer(n - 1).fwdMap(origin, rOffA, b, rImgA, stackA);
}

esm_OutStream& vin_Int8NetStack::write(esm_OutStream& outA) const {
  vin_writeOpening(outA, *this);
  if (vin_isAscii(outA)) outA.write("layer arr = ");
  layerArrE.write(outA);
  vin_writeClosing(outA);
  return outA;
}

esm_InStream& vin_Int8NetStack::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vin_Int8NetStack>(*this, [&]() -> esm_InStream& {
    vin_readOpening(inA, *this);
    if (!vin_isAscii(inA)) {
      layerArrE.read(inA);
      return inA;
    }
    // Takes the keyed layout alone; the bare entry list that vin_NetStack::read accepts has no
    // counterpart here.
    vin_readKeyed(inA, {{"layer arr", [this](esm_InStream& in) { layerArrE.read(in); }}});
    return inA;
  });
}
