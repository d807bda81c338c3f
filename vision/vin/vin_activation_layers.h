#ifndef VISION_VIN_VIN_ACTIVATION_LAYERS_H_
#define VISION_VIN_VIN_ACTIVATION_LAYERS_H_

// The activation layers: one function applied to every element of the
// rArea window, in the biased layers after adding the bias element of the
// same window position. Input and result windows have the same shape.
//
//   float layer            function               8-bit twin
//   vin_BiasedFermiLayer   vin_fastFermi(f + b)   none
//   vin_BiasedTanhLayer    tanh(f + b)            vin_BiasedTanhInt8Layer
//   vin_TanhLayer          tanh(f)                vin_TanhInt8Layer
//   vin_ClinActLayer       f clipped to [-1, 1]   vin_ClinActInt8Layer
//   vin_RlinActLayer       max(f, 0)              vin_RlinActInt8Layer
//
// The 8-bit tanh layers give exponent -7 (127 stands for 0.99219, -128 for
// -1); clipping and rectifying keep the input exponent. Every layer checks
// that its windows lie inside the tensors and the bias tensor covers rArea
// before it writes anything.

#include "vision/vin/vin_net.h"

// tanh through e^z in double: (t - 1/t) / (t + 1/t), and +-1 where that is
// its value in double anyway, before e^z or 1/e^z overflows into NaN.
double vin_tanh(double zA);

// The shared part of the float activation layers: the window, the optional
// bias, the records and the loop over the window.
class vin_FloatActLayer : public vin_Net {
 public:
  vin_FloatActLayer() = default;
  vin_FloatActLayer(const vin_FloatActLayer& layerA)
      : ert_RefCounter(), vin_Net(layerA), rAreaE(layerA.rAreaE) {}

  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  const vin_ImageSize& fArea() const override { return rAreaE; }
  const vin_ImageSize& rArea() const override { return rAreaE; }
  // The bias tensor's extremes and NaN test; 0, 0 and false without one.
  float minWeight() const override;
  float maxWeight() const override;
  bool containsNan() const override;

  vin_ImageSize rAreaE;

 protected:
  virtual vin_Image* biasTensor() { return nullptr; }
  const vin_Image* biasTensor() const { return const_cast<vin_FloatActLayer*>(this)->biasTensor(); }
  // r( rOff + (x, y) ) = functionA( f( fOff + (x, y) ), b( x, y ) ), b being 0
  // without a bias.
  template <class Function>
  void apply(const vin_Offset& fOffA, const vin_Offset& rOffA, const vin_Image& fImgA,
             vin_Image& rImgA, const char* signatureA, Function functionA) const;
};

class vin_BiasedFermiLayer : public vin_FloatActLayer {
 public:
  vin_BiasedFermiLayer() = default;
  vin_BiasedFermiLayer(const vin_BiasedFermiLayer& layerA) : ert_RefCounter(), vin_FloatActLayer() {
    *this = layerA;
  }
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  void free() override { biasE.free(); }
  void fwdMap(const vin_Offset& fOffA, const vin_Offset& rOffA, const vin_Image& fImgA,
              vin_Image& rImgA) const override;
  virtual vin_BiasedFermiLayer& operator=(const vin_BiasedFermiLayer& layerA);

  vin_Image biasE;

 protected:
  vin_Image* biasTensor() override { return &biasE; }
};

class vin_BiasedTanhLayer : public vin_FloatActLayer {
 public:
  vin_BiasedTanhLayer() = default;
  vin_BiasedTanhLayer(const vin_BiasedTanhLayer& layerA) : ert_RefCounter(), vin_FloatActLayer() {
    *this = layerA;
  }
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  void fwdMap(const vin_Offset& fOffA, const vin_Offset& rOffA, const vin_Image& fImgA,
              vin_Image& rImgA) const override;
  ebs_ObjectRef convertToInt8() const override;
  virtual vin_BiasedTanhLayer& operator=(const vin_BiasedTanhLayer& layerA);

  vin_Image biasE;

 protected:
  vin_Image* biasTensor() override { return &biasE; }
};

class vin_TanhLayer : public vin_FloatActLayer {
 public:
  vin_TanhLayer() = default;
  vin_TanhLayer(const vin_TanhLayer& layerA) : ert_RefCounter(), vin_FloatActLayer() {
    *this = layerA;
  }
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  void fwdMap(const vin_Offset& fOffA, const vin_Offset& rOffA, const vin_Image& fImgA,
              vin_Image& rImgA) const override;
  ebs_ObjectRef convertToInt8() const override;
  virtual vin_TanhLayer& operator=(const vin_TanhLayer& layerA);
};

class vin_ClinActLayer : public vin_FloatActLayer {
 public:
  vin_ClinActLayer() = default;
  vin_ClinActLayer(const vin_ClinActLayer& layerA) : ert_RefCounter(), vin_FloatActLayer() {
    *this = layerA;
  }
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  void fwdMap(const vin_Offset& fOffA, const vin_Offset& rOffA, const vin_Image& fImgA,
              vin_Image& rImgA) const override;
  ebs_ObjectRef convertToInt8() const override;
  virtual vin_ClinActLayer& operator=(const vin_ClinActLayer& layerA);
};

class vin_RlinActLayer : public vin_FloatActLayer {
 public:
  vin_RlinActLayer() = default;
  vin_RlinActLayer(const vin_RlinActLayer& layerA) : ert_RefCounter(), vin_FloatActLayer() {
    *this = layerA;
  }
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  void fwdMap(const vin_Offset& fOffA, const vin_Offset& rOffA, const vin_Image& fImgA,
              vin_Image& rImgA) const override;
  ebs_ObjectRef convertToInt8() const override;
  virtual vin_RlinActLayer& operator=(const vin_RlinActLayer& layerA);
};

// The shared part of the 8-bit activation layers.
class vin_Int8ActLayer : public vin_Int8Net {
 public:
  vin_Int8ActLayer() = default;
  vin_Int8ActLayer(const vin_Int8ActLayer& layerA)
      : ert_RefCounter(), vin_Int8Net(layerA), rAreaE(layerA.rAreaE) {}

  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  vin_Int8Net& operator=(const vin_Int8Net& netA) override;
  using vin_Int8Net::operator=;
  const vin_ImageSize& fArea() const override { return rAreaE; }
  const vin_ImageSize& rArea() const override { return rAreaE; }

  vin_ImageSize rAreaE;

 protected:
  virtual vin_Int8Image* biasTensor() { return nullptr; }
  const vin_Int8Image* biasTensor() const {
    return const_cast<vin_Int8ActLayer*>(this)->biasTensor();
  }
  // As the float form, on elements; the result takes exponent rExpA.
  template <class Function>
  void apply(const vin_Offset& fOffA, const vin_Offset& rOffA, const vin_Int8Image& fImgA,
             vin_Int8Image& rImgA, int32 rExpA, const char* signatureA, Function functionA) const;
};

class vin_BiasedTanhInt8Layer : public vin_Int8ActLayer {
 public:
  vin_BiasedTanhInt8Layer() = default;
  vin_BiasedTanhInt8Layer(const vin_BiasedTanhInt8Layer& layerA)
      : ert_RefCounter(), vin_Int8ActLayer() {
    *this = layerA;
  }
  ebs_Object& operator=(const ebs_Object& objectA) override;
  using vin_Int8ActLayer::operator=;
  const ebs_ClassId& classId() const override;
  // Bias exponents outside -30 .. 0 are refused.
  esm_InStream& read(esm_InStream& inA) override;
  void free() override { biasE.free(); }
  void fwdMap(const vin_Offset& fOffA, const vin_Offset& rOffA, const vin_Int8Image& fImgA,
              vin_Int8Image& rImgA, ebs_ObjectStack& stackA) const override;
  virtual vin_BiasedTanhInt8Layer& operator=(const vin_BiasedTanhInt8Layer& layerA);

  vin_Int8Image biasE;

 protected:
  vin_Int8Image* biasTensor() override { return &biasE; }
};

class vin_TanhInt8Layer : public vin_Int8ActLayer {
 public:
  vin_TanhInt8Layer() = default;
  vin_TanhInt8Layer(const vin_TanhInt8Layer& layerA) : ert_RefCounter(), vin_Int8ActLayer() {
    *this = layerA;
  }
  ebs_Object& operator=(const ebs_Object& objectA) override;
  using vin_Int8ActLayer::operator=;
  const ebs_ClassId& classId() const override;
  void fwdMap(const vin_Offset& fOffA, const vin_Offset& rOffA, const vin_Int8Image& fImgA,
              vin_Int8Image& rImgA, ebs_ObjectStack& stackA) const override;
  virtual vin_TanhInt8Layer& operator=(const vin_TanhInt8Layer& layerA);
};

class vin_ClinActInt8Layer : public vin_Int8ActLayer {
 public:
  vin_ClinActInt8Layer() = default;
  vin_ClinActInt8Layer(const vin_ClinActInt8Layer& layerA) : ert_RefCounter(), vin_Int8ActLayer() {
    *this = layerA;
  }
  ebs_Object& operator=(const ebs_Object& objectA) override;
  using vin_Int8ActLayer::operator=;
  const ebs_ClassId& classId() const override;
  void fwdMap(const vin_Offset& fOffA, const vin_Offset& rOffA, const vin_Int8Image& fImgA,
              vin_Int8Image& rImgA, ebs_ObjectStack& stackA) const override;
  virtual vin_ClinActInt8Layer& operator=(const vin_ClinActInt8Layer& layerA);
};

class vin_RlinActInt8Layer : public vin_Int8ActLayer {
 public:
  vin_RlinActInt8Layer() = default;
  vin_RlinActInt8Layer(const vin_RlinActInt8Layer& layerA) : ert_RefCounter(), vin_Int8ActLayer() {
    *this = layerA;
  }
  ebs_Object& operator=(const ebs_Object& objectA) override;
  using vin_Int8ActLayer::operator=;
  const ebs_ClassId& classId() const override;
  void fwdMap(const vin_Offset& fOffA, const vin_Offset& rOffA, const vin_Int8Image& fImgA,
              vin_Int8Image& rImgA, ebs_ObjectStack& stackA) const override;
  virtual vin_RlinActInt8Layer& operator=(const vin_RlinActInt8Layer& layerA);
};

#endif  // VISION_VIN_VIN_ACTIVATION_LAYERS_H_
