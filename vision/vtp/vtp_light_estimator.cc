/*
 * Estimates light by fitting a copy of the stored mesh to the landmark graph, building a model
 * textured from the image and asking that model for its light. The distance between two reference
 * nodes decides both whether the input is usable and how far the texture is reduced. The record
 * code keeps the mesh, the relative flag and the reference distance in a binary and a readable
 * form.
 */
#include "vision/vtp/vtp_light_estimator.h"

#include <cmath>

#include "vision/vtp/vtp_library.h"
#include "vision/vtp/vtp_model.h"

namespace {

// Both indices are positions in vtp_classIdArr and must follow its row order.
constexpr int32 estimatorIndex = 0x08;
constexpr int32 meshIndex = 0x04;
constexpr int32 recordVersion = 100;

const ebs_ClassId& cid() { return vtp_classIdArr[estimatorIndex]; }

}  // namespace

ebs_Object& vtp_LightEstimator::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vtp_LightEstimator>(objectA, cid(), true);
}

vde_LightEstimator& vtp_LightEstimator::operator=(const vde_LightEstimator& estimatorA) {
  operator=(static_cast<const ebs_Object&>(estimatorA));
  return *this;
}

vtp_LightEstimator& vtp_LightEstimator::operator=(const vtp_LightEstimator& estimatorA) {
  if (&estimatorA == this) return *this;
  // The mesh is cloned, so a later change to one estimator's mesh does not reach the other.
  meshE.objectPtr =
      estimatorA.meshE.isEmpty() ? ebs_ObjectPtr() : estimatorA.meshE.objectPtr->clone();
  relativeE = estimatorA.relativeE;
  refDistanceE = estimatorA.refDistanceE;
  return *this;
}

const ebs_ClassId& vtp_LightEstimator::classId() const { return cid(); }

esm_OutStream& vtp_LightEstimator::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  if (outA.ioTypeE != esm_IO_ASCII) {
    // Binary records carry no labels, so this order must match the one in read.
    meshE.write(outA);
    outA.write(relativeE);
    return refDistanceE.write(outA);
  }
  outA.write("{\n");
  outA.incIndent();
  outA.write("mesh =     ");
  meshE.write(outA);
  outA.put('\n');
  outA.write("relative = ");
  outA.write(relativeE);
  outA.put('\n');
  outA.write("ref distance = ");
  refDistanceE.write(outA);
  outA.put('\n');
  outA.decIndent();
  return outA.write("}\n");
}

esm_InStream& vtp_LightEstimator::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vtp_LightEstimator>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    if (inA.ioTypeE != esm_IO_ASCII) {
      meshE.read(inA);
      inA.read(relativeE);
      refDistanceE.read(inA);
      return inA;
    }
    inA.read("{");
    // Labelled fields may come in any order.
    while (!inA.test("}")) {
      bool consumed = false;
      if (inA.test("mesh")) {
        inA.read("=");
        meshE.read(inA);
        consumed = true;
      }
      if (inA.test("relative")) {
        inA.read("=");
        inA.read(relativeE);
        consumed = true;
      }
      if (inA.test("ref distance")) {
        inA.read("=");
        refDistanceE.read(inA);
        consumed = true;
      }
      if (!consumed) inA.parseError("'}' expected");
    }
    return inA;
  });
}

int32 vtp_LightEstimator::reductionFactor(float distanceA) const {
  // A set value that is not positive, or a ratio below 1, samples at full
  // size.
  if (!(refDistanceE.valueE > 0.0f)) return 1;
  // With nodes 100 apart and a set value of 40 the ratio is 2.5, which gives 2.
  const float ratio = distanceA / refDistanceE.valueE;
  if (!(ratio >= 1.0f)) return 1;
  // Converting a float beyond the int32 range is undefined, so large ratios are capped first.
  return ratio < 2147483647.0f ? static_cast<int32>(ratio) : 2147483647;
}

ets_FloatVec vtp_LightEstimator::process(const eim_Image& imageA,
                                         const egp_SpatialGraph& graphA) const {
  constexpr const char* signature =
      "ets_FloatVec vtp_LightEstimator::estimate( const eim_Image& imageA, const "
      "egp_SpatialGraph& graphA ) const";
  const auto* mesh =
      meshE.isEmpty() ? nullptr : dynamic_cast<const vtp_Mesh*>(meshE.objectPtr.get());
  if (mesh == nullptr || !mesh->isKindOf(vtp_classIdArr[meshIndex])) {
    throw ert_Error("%s:\nno mesh set", signature);
  }
  vtp_Mesh fitted;
  // The fit moves vertices, so it works on a copy and the stored mesh serves the next call
  // unchanged.
  fitted = *mesh;
  fitted.fit(graphA);
  ets_FloatVec neutral;
  neutral.size(4);
  neutral[0] = neutral[1] = neutral[2] = 0.0f;
  neutral[3] = 1.0f;
  const float d = refDistanceE.distance(graphA);
  // The negated test also catches NaN. For an image 64 wide, distances above 640 give the neutral
  // light.
  if (!(d > 0.0f) || d > 10.0f * static_cast<float>(imageA.width())) return neutral;
  vtp_Model model;
  model.create(fitted, imageA, false, reductionFactor(d));
  return model.light(relativeE);
}
