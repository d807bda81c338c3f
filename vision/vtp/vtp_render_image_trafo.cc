/*
 * Renders the face of an image again in a set pose and size, and copies and streams the settings
 * for doing so. The process overload with an output graph does the work: it fits the reference
 * mesh to the input graph, textures a vtp_Model from the image, optionally swaps in the target
 * geometry, moves the model into the output frame, decides on mirroring and renders. Meshes and
 * renderer are changed only as local copies, so one transform can serve many images.
 */
#include "vision/vtp/vtp_render_image_trafo.h"

#include <cmath>

#include "vision/vde/vde_pose.h"
#include "vision/vtp/vtp_library.h"
#include "vision/vtp/vtp_model.h"
#include "vision/vtp/vtp_renderer.h"

namespace {

constexpr int32 trafoIndex = 0x07;
constexpr int32 meshIndex = 0x04;
constexpr int32 recordVersion = 100;

const ebs_ClassId& cid() { return vtp_classIdArr[trafoIndex]; }

// Cloning keeps two transforms from sharing a mesh or renderer, so editing one does not alter the
// other.
ebs_ObjectPtr deepCopy(const ebs_ObjectRef& refA) {
  return refA.isEmpty() ? ebs_ObjectPtr() : refA.objectPtr->clone();
}

// The mesh a reference holds, or nullptr.
const vtp_Mesh* meshOf(const ebs_ObjectRef& refA) {
  // The emptiness test comes first because the class test goes through the pointer. For an object
  // of another class the result is also nullptr, which process treats as an error for the
  // reference mesh and as no target for the target mesh.
  if (refA.isEmpty() || !refA.objectPtr->isKindOf(vtp_classIdArr[meshIndex])) return nullptr;
  return dynamic_cast<const vtp_Mesh*>(refA.objectPtr.get());
}

}  // namespace

ebs_Object& vtp_RenderImageTrafo::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vtp_RenderImageTrafo>(objectA, cid(), true);
}

vde_ImageTrafo& vtp_RenderImageTrafo::operator=(const vde_ImageTrafo& trafoA) {
  // The cast selects the converting overload above; without it this function would call itself
  // without end.
  operator=(static_cast<const ebs_Object&>(trafoA));
  return *this;
}

vtp_RenderImageTrafo& vtp_RenderImageTrafo::operator=(const vtp_RenderImageTrafo& trafoA) {
  if (&trafoA == this) return *this;
  refMeshE.objectPtr = deepCopy(trafoA.refMeshE);
  targetMeshE.objectPtr = deepCopy(trafoA.targetMeshE);
  warpTargetMeshE = trafoA.warpTargetMeshE;
  targetDistanceE = trafoA.targetDistanceE;
  targetPoseE = trafoA.targetPoseE;
  targetOffsetE = trafoA.targetOffsetE;
  widthE = trafoA.widthE;
  heightE = trafoA.heightE;
  rendererE.objectPtr = deepCopy(trafoA.rendererE);
  mirrorLightLimitE = trafoA.mirrorLightLimitE;
  mirrorPanLimitE = trafoA.mirrorPanLimitE;
  return *this;
}

const ebs_ClassId& vtp_RenderImageTrafo::classId() const { return cid(); }

esm_OutStream& vtp_RenderImageTrafo::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  const bool ascii = outA.ioTypeE == esm_IO_ASCII;
  if (ascii) {
    outA.write("{\n");
    outA.incIndent();
  }
  // Each label carries its own equals sign and padding, while read looks for the bare key and then
  // the sign, so a renamed label has to change in both places.
  auto field = [&](const char* keyA, auto writeA) {
    if (ascii) outA.write(keyA);
    writeA();
    if (ascii) outA.put('\n');
  };
  field("ref mesh =           ", [&] { refMeshE.write(outA); });
  field("target mesh =        ", [&] { targetMeshE.write(outA); });
  field("warp target mesh =   ", [&] { outA.write(warpTargetMeshE); });
  field("target distance =    ", [&] { targetDistanceE.write(outA); });
  field("target pose =        ", [&] { targetPoseE.write(outA); });
  field("target offset =      ", [&] { targetOffsetE.write(outA); });
  field("width =              ", [&] { outA.write(widthE); });
  field("height =             ", [&] { outA.write(heightE); });
  field("renderer =           ", [&] { rendererE.write(outA); });
  field("mirror light limit = ", [&] { outA.write(mirrorLightLimitE); });
  field("mirror pan limit =   ", [&] { outA.write(mirrorPanLimitE); });
  if (!ascii) return outA;
  outA.decIndent();
  return outA.write("}\n");
}

esm_InStream& vtp_RenderImageTrafo::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vtp_RenderImageTrafo>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    if (inA.ioTypeE != esm_IO_ASCII) {
      // Binary records have no keys, so this order must stay the same as in write.
      refMeshE.read(inA);
      targetMeshE.read(inA);
      inA.read(warpTargetMeshE);
      targetDistanceE.read(inA);
      targetPoseE.read(inA);
      targetOffsetE.read(inA);
      inA.read(widthE);
      inA.read(heightE);
      rendererE.read(inA);
      inA.read(mirrorLightLimitE);
      return inA.read(mirrorPanLimitE);
    }
    inA.read("{");
    // Keys are tried in the order of write, so a record in that order is consumed in one pass;
    // other orders take more passes.
    while (!inA.test("}")) {
      bool consumed = false;
      auto field = [&](const char* keyA, auto readA) {
        if (!inA.test(keyA)) return;
        inA.read("=");
        readA();
        consumed = true;
      };
      field("ref mesh", [&] { refMeshE.read(inA); });
      field("target mesh", [&] { targetMeshE.read(inA); });
      field("warp target mesh", [&] { inA.read(warpTargetMeshE); });
      field("target distance", [&] { targetDistanceE.read(inA); });
      field("target pose", [&] { targetPoseE.read(inA); });
      field("target offset", [&] { targetOffsetE.read(inA); });
      field("width", [&] { inA.read(widthE); });
      field("height", [&] { inA.read(heightE); });
      field("renderer", [&] { rendererE.read(inA); });
      field("mirror light limit", [&] { inA.read(mirrorLightLimitE); });
      field("mirror pan limit", [&] { inA.read(mirrorPanLimitE); });
      // With no key matched, the next pass would meet the same input and the loop would never end.
      if (!consumed) inA.parseError("'}' expected");
    }
    return inA;
  });
}

bool vtp_RenderImageTrafo::isCompatible(const eim_Image&, const eim_Image&) const { return true; }

void vtp_RenderImageTrafo::process(const eim_Image& inImageA, const egp_SpatialGraph& inGraphA,
                                   eim_Image& outImageA) const {
  egp_SpatialGraph scratch;
  process(inImageA, inGraphA, outImageA, scratch);
}

void vtp_RenderImageTrafo::process(const eim_Image& inImageA, const egp_SpatialGraph& inGraphA,
                                   eim_Image& outImageA, egp_SpatialGraph& outGraphA) const {
  const vtp_Mesh* refMesh = meshOf(refMeshE);
  if (refMesh == nullptr) throw ert_Error("refMeshE not defined");
  const float value = targetDistanceE.valueE;
  float d = targetDistanceE.distance(inGraphA);
  // d is a divisor below, so a missing or negative distance is replaced by 1.
  if (d <= 0) d = 1;
  // The texture keeps about twice the output resolution.
  const float reduction = std::nearbyint(0.5f / (value / d));
  // With a target distance of 60 and a measured one of 240, 0.5 / 0.25 gives a factor of 2, and
  // the face measures 120 in the texture. Results below 1, too large for int32 or not a number
  // become 1, since create refuses less and the cast would be undefined.
  const int32 factor =
      reduction >= 1.0f && reduction < 2147483647.0f ? static_cast<int32>(reduction) : 1;

  // The inverse of the input pose, used below to turn the face back to frontal before the target
  // pose is applied. Its scale is taken out because value / s sets the size.
  ets_Float3DMat g = inGraphA.principalMat;
  g.invert();
  g.normalizeDet();

  vtp_Model model;
  vtp_Mesh fitted;
  fitted = *refMesh;
  const ege_RBFMap3D map = fitted.fit(inGraphA);
  model.create(fitted, inImageA, true, factor);
  if (const vtp_Mesh* targetMesh = meshOf(targetMeshE)) {
    // The texture's reference positions stay: the target must number its
    // vertices as the reference mesh does.
    if (targetMesh->vertexCount() != refMesh->vertexCount()) {
      throw ert_Error("target mesh has %i vertices, the reference mesh %i",
                      targetMesh->vertexCount(), refMesh->vertexCount());
    }
    vtp_Mesh target;
    target = *targetMesh;
    if (warpTargetMeshE) {
      // The same map that fitted the reference mesh carries the face's shape over to the target.
      // The result is not in the texture's reduced frame, which does no harm because size and
      // centre are measured afterwards.
      target.warp(map);
    } else {
      // An unwarped target never took on the input pose, so there is nothing to undo.
      g.setIdentity();
    }
    // Assigning a plain mesh leaves the texture and reference positions in place, so the target's
    // geometry wears the photographed face.
    static_cast<ebs_Object&>(model) = static_cast<const ebs_Object&>(target);
  }

  // Measured on the final geometry: s = 120 and a target distance of 60 scale the model by 0.5.
  float s = model.distance(targetDistanceE.id1E, targetDistanceE.id2E);
  if (s <= 0) s = 1;
  const ets_Float3DMat m = vde_poseMat(targetPoseE, vde_EULER_CONVENTION_1) * g * (value / s);
  const ets_Float3DVec c = model.center();
  const ets_Float3DVec t(static_cast<float>(widthE) * 0.5f + targetOffsetE.x,
                         static_cast<float>(heightE) * 0.5f + targetOffsetE.y, 0);
  // Subtracting the mapped centre makes the model's centre land exactly on t, for example at (50,
  // 60, 0) for a 100 by 120 output without offset.
  model.transform(ets_Float3DAlt(m, t - m.map(c)));

  const vtp_Renderer* renderer =
      rendererE.isEmpty() ? nullptr : dynamic_cast<const vtp_Renderer*>(rendererE.objectPtr.get());
  if (renderer == nullptr) throw ert_Error("missing or invalid rendererE");

  bool mirror = false;
  // A limit of zero or less, as by default, switches its test off. Both tests look at one side
  // only: with a light limit of 20, Lx = -25 mirrors and Lx = 25 does not. The light is computed
  // only if the pan has not already decided.
  if (mirrorPanLimitE > 0 &&
      vde_poseVec(inGraphA.principalMat, vde_EULER_CONVENTION_1).y < -mirrorPanLimitE) {
    mirror = true;
  } else if (mirrorLightLimitE > 0 && model.light(true)[0] < -mirrorLightLimitE) {
    mirror = true;
  }
  if (mirror) {
    vtp_Renderer mirrored(*renderer);
    // Toggled, not set, so a renderer that already mirrors goes back to the plain texture.
    mirrored.mirrorTextureE = !mirrored.mirrorTextureE;
    mirrored.render(model, outImageA, widthE, heightE);
  } else {
    renderer->render(model, outImageA, widthE, heightE);
  }

  // Taken after the transform, so the landmarks lie in the output image; normalizing removes the
  // scale from the pose.
  outGraphA = model.spatialGraph();
  outGraphA.principalMat.normalizeDet();
}
