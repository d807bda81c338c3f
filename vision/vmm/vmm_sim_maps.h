#ifndef VISION_VMM_VMM_SIM_MAPS_H_
#define VISION_VMM_VMM_SIM_MAPS_H_

// Model similarity maps: the correction the weighted model manager applies
// to the power-mean similarity of a face and a model. A model with many
// templates finds a good match by chance more often, so vmm_LogSizeSimMap
// lowers the middle range of similarities by an amount growing with the
// logarithm of the model size, keeping 0 at 0 and 1 at 1; vmm_ModelSimMap
// is the neutral map. Both maps are invertible, since the manager's reject
// works backwards from a target similarity.

#include "vision/ebs/ebs_object.h"

class vmm_ModelSimMap : public ebs_Object {
 public:
  vmm_ModelSimMap() = default;
  vmm_ModelSimMap(const vmm_ModelSimMap& mapA) : ert_RefCounter(), ebs_Object(mapA) {}
  ~vmm_ModelSimMap() override = default;

  // Runs the typed assignment when objectA is a model similarity map;
  // otherwise throws and leaves this map as it was.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True when objectA is of this class or derives from it.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;

  virtual vmm_ModelSimMap& operator=(const vmm_ModelSimMap&) { return *this; }
  // The similarity reported for a raw similarity of a model of sizeA
  // templates; here simA unchanged.
  virtual double map(double simA, double sizeA) const;
  // The raw similarity that map takes to simA; here simA unchanged.
  virtual double inverseMap(double simA, double sizeA) const;
};

class vmm_LogSizeSimMap : public vmm_ModelSimMap {
 public:
  vmm_LogSizeSimMap() = default;
  vmm_LogSizeSimMap(const vmm_LogSizeSimMap& mapA) : ert_RefCounter(), vmm_ModelSimMap(mapA) {
    *this = mapA;
  }
  ~vmm_LogSizeSimMap() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  vmm_ModelSimMap& operator=(const vmm_ModelSimMap& mapA) override;
  virtual vmm_LogSizeSimMap& operator=(const vmm_LogSizeSimMap& mapA);
  const ebs_ClassId& classId() const override;
  // Writes the whole record, then checks the fields: an inconsistent map
  // throws after its record is out.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Reads the fields without checking them.
  esm_InStream& read(esm_InStream& inA) override;

  // Below t min the similarity is scaled, above t max it is pulled towards
  // 1, in between shifted by a - b log10(size), size clipped to [1, cap].
  double map(double simA, double sizeA) const override;
  double inverseMap(double simA, double sizeA) const override;
  // Throws on the first rule the fields break: cap >= 1, b >= 0,
  // t max + a <= 1, and t min + a - b log10(cap) >= 0.
  void checkConsistency() const;

  int32 clusterSizeCapE = 1000;
  float aE = 1.0f;
  float bE = 0.0f;
  float tMinE = 0.0f;
  float tMaxE = 1.0f;

 private:
  double offset(double sizeA) const;
};

#endif  // VISION_VMM_VMM_SIM_MAPS_H_
