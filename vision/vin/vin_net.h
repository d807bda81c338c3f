#ifndef VISION_VIN_VIN_NET_H_
#define VISION_VIN_VIN_NET_H_

// The layer protocol of the network runtime and the layer stacks.
//
// A float layer (vin_Net, also a vector map) and an 8-bit layer (vin_Int8Net)
// read the fArea() window of the input tensor at an input offset and write
// the rArea() window of the result tensor at a result offset; the result is
// sized by the caller and nothing outside the window is written. 8-bit
// layers set the result's exponent and take their working tensors from the
// caller's ebs_ObjectStack, leaving it as they found it, on errors too.
// A stack is itself a layer that chains its layers in index order.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/ets/ets_maps.h"
#include "vision/vin/vin_image.h"
#include "vision/vin/vin_int8_image.h"

// The values of a window of widthA positions of bundleA values on heightA
// rows: -1 when a factor is negative, INT64_MAX when a row alone exceeds the
// int32 range, so that record values never overflow the product.
inline int64 vin_windowCount(int32 widthA, int32 bundleA, int32 heightA) {
  if (widthA < 0 || bundleA < 0 || heightA < 0) return -1;
  const int64 row = static_cast<int64>(widthA) * bundleA;
  if (row > INT32_MAX) return INT64_MAX;
  return row * heightA;
}

class vin_Net : public ets_VectorMap {
 public:
  vin_Net() = default;
  vin_Net(const vin_Net&) = default;
  ~vin_Net() override = default;

  const ebs_ClassId& classId() const override;
  using ets_VectorMap::operator=;

  // Sizes outVecA to the result area, views inVecA as the input area
  // (its size must match) and runs the layer at offsets (0, 0).
  using ets_VectorMap::map;
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;

  virtual const vin_ImageSize& fArea() const = 0;
  virtual const vin_ImageSize& rArea() const = 0;
  // The first result element of a run at offsets (0, 0) into a zeroed
  // result: the score of a one-value network.
  virtual float value(const vin_Image& fImgA) const;
  virtual void fwdMap(const vin_Offset& fOffA, const vin_Offset& rOffA, const vin_Image& fImgA,
                      vin_Image& rImgA) const = 0;
  virtual void map(const vin_Image& fImgA, vin_Image& rImgA) const;
  virtual float minWeight() const = 0;
  virtual float maxWeight() const = 0;
  virtual bool containsNan() const = 0;
  // The layer's 8-bit twin; layers without one throw.
  virtual ebs_ObjectRef convertToInt8() const;
};

class vin_Int8Net : public ebs_Object {
 public:
  vin_Int8Net() = default;
  vin_Int8Net(const vin_Int8Net&) : ert_RefCounter(), ebs_Object() {}
  ~vin_Int8Net() override = default;

  // True for any 8-bit layer.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;

  // Nothing here; the layers forward to operator=( const ebs_Object& ).
  virtual vin_Int8Net& operator=(const vin_Int8Net& netA);
  virtual const vin_ImageSize& fArea() const = 0;
  virtual const vin_ImageSize& rArea() const = 0;
  // The base throws: the class does not implement it.
  virtual void fwdMap(const vin_Offset& fOffA, const vin_Offset& rOffA, const vin_Int8Image& fImgA,
                      vin_Int8Image& rImgA, ebs_ObjectStack& stackA) const;
  virtual void map(const vin_Int8Image& fImgA, vin_Int8Image& rImgA, ebs_ObjectStack& stackA) const;
  // The first result element as q·2^exp, with a stack of its own.
  virtual float value(const vin_Int8Image& fImgA) const;
};

// Gives the slots pushed while it lives back to the stack when it ends,
// however the scope is left.
class vin_StackScope {
 public:
  explicit vin_StackScope(ebs_ObjectStack& stackA) : stackE(stackA), sizeE(stackA.size()) {}
  ~vin_StackScope() {
    if (stackE.size() > sizeE) stackE.pop(stackE.size() - sizeE);
  }
  vin_StackScope(const vin_StackScope&) = delete;
  vin_StackScope& operator=(const vin_StackScope&) = delete;

  // A tensor slot on the stack.
  vin_Int8Image& pushInt8Image();
  // An int32 array slot on the stack.
  ebs_IntArr& pushIntArr();

 private:
  ebs_ObjectStack& stackE;
  int32 sizeE;
};

class vin_NetStack : public vin_Net {
 public:
  vin_NetStack() = default;
  vin_NetStack(const vin_NetStack& stackA) : ert_RefCounter(), vin_Net() { *this = stackA; }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override { layerArrE.free(); }

  const vin_ImageSize& fArea() const override;
  const vin_ImageSize& rArea() const override;
  void fwdMap(const vin_Offset& fOffA, const vin_Offset& rOffA, const vin_Image& fImgA,
              vin_Image& rImgA) const override;
  float minWeight() const override;
  float maxWeight() const override;
  bool containsNan() const override;
  // A vin_Int8NetStack of every layer's twin.
  ebs_ObjectRef convertToInt8() const override;
  // A deep copy of the layers.
  virtual vin_NetStack& operator=(const vin_NetStack& stackA);

  // Layer indexA; throws when it holds no float layer.
  const vin_Net& layer(int32 indexA) const;

  ebs_ObjectArr layerArrE;
};

class vin_Int8NetStack : public vin_Int8Net {
 public:
  vin_Int8NetStack() = default;
  vin_Int8NetStack(const vin_Int8NetStack& stackA) : ert_RefCounter(), vin_Int8Net() {
    *this = stackA;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override { layerArrE.free(); }

  vin_Int8Net& operator=(const vin_Int8Net& netA) override;
  const vin_ImageSize& fArea() const override;
  const vin_ImageSize& rArea() const override;
  void fwdMap(const vin_Offset& fOffA, const vin_Offset& rOffA, const vin_Int8Image& fImgA,
              vin_Int8Image& rImgA, ebs_ObjectStack& stackA) const override;
  virtual vin_Int8NetStack& operator=(const vin_Int8NetStack& stackA);

  const vin_Int8Net& layer(int32 indexA) const;

  ebs_ObjectArr layerArrE;
};

#endif  // VISION_VIN_VIN_NET_H_
