#ifndef VISION_VIN_VIN_FULL_LAYERS_H_
#define VISION_VIN_VIN_FULL_LAYERS_H_

// The fully connected layers: output value k = y·(r area width) + x is the
// dot product of the input with weight image k, in float (vin_FullLayer)
// and in 8 bits (vin_FullInt8Layer).
//
// The float form reads the block of the weight image's size at the input
// offset, row by row, summing the rows' float dot products in double. The
// 8-bit form reads the run of f area width · f area height consecutive
// values that starts at the input offset and continues across row ends, so
// the two agree only when the input is exactly f area wide; it requantizes
// each int32 sum into r exp as the convolution does, and sums in 16-bit
// lanes when the run holds a multiple of 16 values and no weight is -128.
//
// Reading checks what the maps index by (a weight image of the f area's
// size for every output); the maps check the tensors before they write.

#include "vision/vin/vin_net.h"
#include "vision/vin/vin_records.h"

class vin_FullLayer : public vin_Net {
 public:
  vin_FullLayer() = default;
  vin_FullLayer(const vin_FullLayer& layerA) : ert_RefCounter(), vin_Net() { *this = layerA; }
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Releases the gradient images; the weights stay.
  void free() override { gradImageArrE.free(); }

  const vin_ImageSize& fArea() const override { return fAreaE; }
  const vin_ImageSize& rArea() const override { return rAreaE; }
  void fwdMap(const vin_Offset& fOffA, const vin_Offset& rOffA, const vin_Image& fImgA,
              vin_Image& rImgA) const override;
  float minWeight() const override { return weightImageArrE.min(); }
  float maxWeight() const override { return weightImageArrE.max(); }
  bool containsNan() const override { return weightImageArrE.containsNan(); }
  // A vin_FullInt8Layer with every weight image quantised; the gradient
  // images stay behind.
  ebs_ObjectRef convertToInt8() const override;
  virtual vin_FullLayer& operator=(const vin_FullLayer& layerA);

  vin_ImageSize fAreaE;
  vin_ImageSize rAreaE;
  vin_ImageArr weightImageArrE;
  // Kept with the layer for training; the map does not use them.
  vin_ImageArr gradImageArrE;
  int32 rExpE = -6;
};

class vin_FullInt8Layer : public vin_Int8Net {
 public:
  vin_FullInt8Layer() = default;
  vin_FullInt8Layer(const vin_FullInt8Layer& layerA) : ert_RefCounter(), vin_Int8Net() {
    *this = layerA;
  }
  ebs_Object& operator=(const ebs_Object& objectA) override;
  using vin_Int8Net::operator=;
  vin_Int8Net& operator=(const vin_Int8Net& netA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  const vin_ImageSize& fArea() const override { return fAreaE; }
  const vin_ImageSize& rArea() const override { return rAreaE; }
  void fwdMap(const vin_Offset& fOffA, const vin_Offset& rOffA, const vin_Int8Image& fImgA,
              vin_Int8Image& rImgA, ebs_ObjectStack& stackA) const override;
  virtual vin_FullInt8Layer& operator=(const vin_FullInt8Layer& layerA);

  // Recomputes whether the weights allow the 16-bit lane sum (no weight of
  // -128) after every change of them; a run of a multiple of 16 values then
  // takes it.
  void updateFastPath();
  bool fastPath() const { return fastPathE; }

  int32 rExpE = -6;
  vin_ImageSize fAreaE;
  vin_ImageSize rAreaE;
  vin_Int8ImageArr weightImageArrE;

 private:
  bool fastPathE = false;
};

#endif  // VISION_VIN_VIN_FULL_LAYERS_H_
