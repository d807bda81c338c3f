/*
 * The main process call checks the image pair and patch size, copies the face graph and mirrors it
 * if asked, brings a copy of the reference graph to the origin at its final size, and measures the
 * face's scale against it. It then takes one of four warp branches and may equalise the result.
 * Images and graphs stay in step because the output graph is carried by maps fitted between the
 * same two graphs as the warp. Although const, process writes the mutable work buffers, so calls
 * on one object must not overlap. The stream methods depend on one shared field order.
 */
#include "vision/vlf/vlf_patch_image_trafo.h"

#include <algorithm>
#include <cmath>

#include "vision/ebs/ebs_keyed_sets.h"
#include "vision/egp/egp_graph_fit.h"
#include "vision/eim/eim_uv_byte_image.h"
#include "vision/eim/eim_warp.h"
#include "vision/ert/ert_error.h"
#include "vision/vcf/vcf_records.h"
#include "vision/vde/vde_pose.h"
#include "vision/vlf/vlf_feature.h"
#include "vision/vlf/vlf_library.h"

namespace {

// Position of this class in vlf_classIdArr, used by classId, the converting assignments and the
// stream methods.
constexpr int32 trafoIndex = 21;
// Appears as 1.04 in a record's heading. A new stored field needs a higher number and a version
// test in the binary branch of read, where no label shows whether the field is present.
constexpr int32 recordVersion = 104;
constexpr uint32 allNodes = 0xFFFFFFFFu;
// The filtered warps of the patch average the source down until one patch
// pixel steps at most this many source pixels.
constexpr float warpScaleThreshold = 3.0f;

const ebs_ClassId& cid(int32 indexA) { return vlf_classIdArr[indexA]; }

// These texts open the error messages, and the tests compare them character for character, spaces
// included.
constexpr const char* processSignature =
    "void vlf_PatchImageTrafo::process( const eim_Image& inImageA, const egp_SpatialGraph& "
    "inGraphA, eim_Image& outImageA, egp_SpatialGraph* outGraphPtrA ) const";
constexpr const char* flipSignature =
    "void vlf_PatchImageTrafo::flipGraph( egp_SpatialGraph& graphA ) const";
constexpr const char* readSignature =
    "esm_InStream& vlf_PatchImageTrafo::read( esm_InStream& inA )";

// Label and line end go to ascii streams only. A binary record holds bare values, so there only
// the order of the calls in write identifies a field.
void writeBool(esm_OutStream& outA, const char* labelA, bool valueA) {
  if (vcf_isAscii(outA)) outA.write(labelA);
  outA.write(valueA);
  if (vcf_isAscii(outA)) outA.put('\n');
}

template <class V>
void writeVec(esm_OutStream& outA, const char* labelA, const V& vecA) {
  if (vcf_isAscii(outA)) outA.write(labelA);
  vecA.write(outA);
  if (vcf_isAscii(outA)) outA.put('\n');
}

void writeRef(esm_OutStream& outA, const char* labelA, const ebs_ObjectRef& refA) {
  if (vcf_isAscii(outA)) outA.write(labelA);
  refA.write(outA);
  if (vcf_isAscii(outA)) outA.put('\n');
}

// sqrt(max(0, det)) of the transform's 2 x 2 part.
float linearScale(const ets_Float2DMat& matA) { return std::sqrt(std::max(0.0f, matA.det())); }

// outA := srcA carried by a plane map: positions through posMapA, the
// principal matrix and the depth through linA, the map's affine part with
// its scale divided out.
void carryGraph(const egp_SpatialGraph& srcA, const ets_Float2DAlt& linA,
                const ets_VectorMap2D& posMapA, egp_SpatialGraph& outA) {
  // The copy lets srcA and outA be the same graph: source is still read after outA has been
  // overwritten.
  const egp_SpatialGraph source(srcA);
  outA = source;
  // For a turn combined with a scale s the determinant is s * s, so root is s. With rows (0, -2)
  // and (2, 0) the determinant is 4, root is 2 and k is 0.5, which gives m rows of length 1. A
  // root of 0 cannot be divided by, so k then stays 1.
  const float root = linearScale(linA.mat);
  const float k = root == 0.0f ? 1.0f : 1.0f / root;
  // The third row and column are the identity's, so the plane map acts on x and y of the pose
  // only.
  const ets_Float3DMat m(k * linA.mat(0, 0), k * linA.mat(0, 1), 0, k * linA.mat(1, 0),
                         k * linA.mat(1, 1), 0, 0, 0, 1);
  outA.principalMat = m * source.principalMat;
  for (int32 i = 0; i < outA.nodeCount(); ++i) {
    ets_Float3DVec& pos = outA.node(i).pos;
    const ets_Float2DVec xy = posMapA.map(ets_Float2DVec(pos.x, pos.y));
    pos = ets_Float3DVec(xy.x, xy.y, pos.z * k);
  }
}

void carryGraph(const egp_SpatialGraph& srcA, const ets_Float2DAlt& altA, egp_SpatialGraph& outA) {
  carryGraph(srcA, altA, altA, outA);
}

// A radial-basis map has no single matrix, so the pose goes through its affine part while the node
// positions go through the full map.
void carryGraph(const egp_SpatialGraph& srcA, const ege_RBFMap2D& mapA, egp_SpatialGraph& outA) {
  carryGraph(srcA, mapA.alt(), mapA, outA);
}

// The turn is about (0, 0, 0) wherever the graph lies, so callers centre the graph there first.
void turnAboutOrigin(egp_SpatialGraph& graphA, const ets_Float3DMat& matA) {
  graphA.transformAboutInPlace(matA, ets_Float3DVec(0, 0, 0), allNodes);
}

}  // namespace

vlf_PatchImageTrafo::vlf_PatchImageTrafo(const ebs_ObjectRef& refGraphA, bool fullWarpA,
                                         int32 widthA, int32 heightA,
                                         const vde_RefDistance& refDistanceA,
                                         const ets_Float2DVec& offsetA)
    : refGraphE(refGraphA),
      fullWarpE(fullWarpA),
      widthE(widthA),
      heightE(heightA),
      refDistanceE(refDistanceA),
      offsetE(offsetA) {}

// This overload and the next only narrow the argument's type; the last one does the copying.
ebs_Object& vlf_PatchImageTrafo::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vlf_PatchImageTrafo>(objectA, cid(trafoIndex), true);
}

vde_ImageTrafo& vlf_PatchImageTrafo::operator=(const vde_ImageTrafo& trafoA) {
  return *this = ebs_convertible<vlf_PatchImageTrafo>(trafoA, cid(trafoIndex), true);
}

// The copy constructor ends here too, so a new stored field belongs in this list as well as in
// write and read. The work buffers and histEqualizerE are not copied; the target keeps its own.
vlf_PatchImageTrafo& vlf_PatchImageTrafo::operator=(const vlf_PatchImageTrafo& trafoA) {
  if (&trafoA == this) return *this;
  refGraphE = trafoA.refGraphE;
  poseVecE = trafoA.poseVecE;
  nodeIdMapE = trafoA.nodeIdMapE;
  enforcePositivePanE = trafoA.enforcePositivePanE;
  depthFitE = trafoA.depthFitE;
  fullWarpE = trafoA.fullWarpE;
  widthE = trafoA.widthE;
  heightE = trafoA.heightE;
  refDistanceE = trafoA.refDistanceE;
  offsetE = trafoA.offsetE;
  histEqualizationE = trafoA.histEqualizationE;
  return *this;
}

const ebs_ClassId& vlf_PatchImageTrafo::classId() const { return cid(trafoIndex); }

esm_OutStream& vlf_PatchImageTrafo::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  writeRef(outA, "ref graph =            ", refGraphE);
  writeVec(outA, "pose vec =             ", poseVecE);
  writeRef(outA, "node id map =          ", nodeIdMapE);
  writeBool(outA, "enforce positive pan = ", enforcePositivePanE);
  writeBool(outA, "depth fit =            ", depthFitE);
  writeBool(outA, "full warp =            ", fullWarpE);
  vcf_writeField(outA, "width =                ", widthE);
  vcf_writeField(outA, "height =               ", heightE);
  vcf_writeField(outA, "ref distance =         ", refDistanceE);
  writeVec(outA, "offset =               ", offsetE);
  writeBool(outA, "hist equalization =    ", histEqualizationE);
  return outA;
}

esm_InStream& vlf_PatchImageTrafo::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vlf_PatchImageTrafo>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    const int32 version = ebs_version(inA, classId(), recordVersion, true);
    const bool ascii = vcf_isAscii(inA);
    // Version 1.00 stored a bare float, which becomes the distance between nodes 0 and 1: a stored
    // 40 gives set(0, 1, 40). Both the ascii and the binary branch need this.
    auto readRefDistance = [&] {
      if (version > 100) {
        refDistanceE.read(inA);
        return;
      }
      float value = 0;
      inA.read(value);
      refDistanceE.set(0, 1, value);
    };
    // A label asked for with test may be absent, and its member is then left untouched: a fresh
    // object keeps widthE at -1 when the record has no width line.
    if (ascii) {
      inA.read("ref graph =");
      refGraphE.read(inA);
      if (inA.test("pose vec =")) poseVecE.read(inA);
      if (inA.test("node id map =")) nodeIdMapE.read(inA);
      if (inA.test("enforce positive pan =")) inA.read(enforcePositivePanE);
      if (inA.test("depth fit =")) inA.read(depthFitE);
      inA.read("full warp =");
      inA.read(fullWarpE);
      if (inA.test("width =")) inA.read(widthE);
      if (inA.test("height =")) inA.read(heightE);
      inA.read("ref distance =");
      readRefDistance();
      inA.read("offset =");
      offsetE.read(inA);
      if (inA.test("hist equalization =")) inA.read(histEqualizationE);
    } else {
      // Without labels the version alone tells which fields follow: the pose vector from 1.04, the
      // id map and the pan switch from 1.03, the depth fit from 1.02. Reading one that is not
      // there would shift every later field.
      refGraphE.read(inA);
      if (version >= 104) poseVecE.read(inA);
      if (version >= 103) {
        nodeIdMapE.read(inA);
        inA.read(enforcePositivePanE);
      }
      if (version >= 102) inA.read(depthFitE);
      inA.read(fullWarpE);
      inA.read(widthE);
      inA.read(heightE);
      readRefDistance();
      offsetE.read(inA);
      inA.read(histEqualizationE);
    }
    // Converted before the length check, so that the check below sees the resulting pair list as
    // well.
    if (const ebs_IntAssoc* registry =
            dynamic_cast<const ebs_IntAssoc*>(nodeIdMapE.objectPtr.get())) {
      nodeIdMapE = vlf_leftRightIdMap(*registry);
    }
    // flipGraph reads the partner of entry i at i XOR 1, which an odd-length
    // map does not hold for its last entry.
    if (const ebs_IntArr* map = dynamic_cast<const ebs_IntArr*>(nodeIdMapE.objectPtr.get())) {
      if (map->size() % 2 != 0) {
        // The size is taken before the reference is dropped, since map points into the object that
        // nodeIdMapE holds.
        const int32 size = map->size();
        nodeIdMapE.objectPtr = ebs_ObjectPtr();
        throw ert_Error("%s:\nnode id map has odd length %i", readSignature, size);
      }
    }
    return inA;
  });
}

// Answers for grey pairs only; process also takes a pair of eim_UVByteImage.
bool vlf_PatchImageTrafo::isCompatible(const eim_Image& inImageA,
                                       const eim_Image& outImageA) const {
  return dynamic_cast<const eim_ByteImage*>(&inImageA) != nullptr &&
         dynamic_cast<const eim_ByteImage*>(&outImageA) != nullptr;
}

void vlf_PatchImageTrafo::process(const eim_Image& inImageA, const egp_SpatialGraph& inGraphA,
                                  eim_Image& outImageA) const {
  process(inImageA, inGraphA, outImageA, nullptr);
}

void vlf_PatchImageTrafo::process(const eim_Image& inImageA, const egp_SpatialGraph& inGraphA,
                                  eim_Image& outImageA, egp_SpatialGraph& outGraphA) const {
  process(inImageA, inGraphA, outImageA, &outGraphA);
}

void vlf_PatchImageTrafo::flipGraph(egp_SpatialGraph& graphA) const {
  if (nodeIdMapE.isEmpty()) throw ert_Error("%s:\nnodeIdMapE not set", flipSignature);
  const ebs_IntArr* map = dynamic_cast<const ebs_IntArr*>(nodeIdMapE.objectPtr.get());
  if (map == nullptr) throw ert_Error("%s:\ninvalid node id map", flipSignature);
  // Maps assigned in code bypass the reader's check: an unpaired last entry
  // keeps its id.
  const int32 paired = map->size() & ~1;
  // i ^ 1 swaps 0 with 1, 2 with 3 and so on. The break matters: with the map {0, 1}, a node of id
  // 0 becomes 1 at i = 0, and going on to i = 1 would turn it back to 0. Ids not in the map stay.
  for (int32 n = 0; n < graphA.nodeCount(); ++n) {
    egp_SpatialNode& node = graphA.node(n);
    for (int32 i = 0; i < paired; ++i) {
      if ((*map)[i] != node.id) continue;
      node.id = (*map)[i ^ 1];
      break;
    }
  }
  vde_mirrorPoseMat(graphA.principalMat, vde_EULER_CONVENTION_1);
}

void vlf_PatchImageTrafo::process(const eim_Image& inImageA, const egp_SpatialGraph& inGraphA,
                                  eim_Image& outImageA, egp_SpatialGraph* outGraphPtrA) const {
  const eim_ByteImage* inGrey = dynamic_cast<const eim_ByteImage*>(&inImageA);
  eim_ByteImage* outGrey = dynamic_cast<eim_ByteImage*>(&outImageA);
  const eim_UVByteImage* inUV = dynamic_cast<const eim_UVByteImage*>(&inImageA);
  eim_UVByteImage* outUV = dynamic_cast<eim_UVByteImage*>(&outImageA);
  const bool grey = inGrey != nullptr && outGrey != nullptr;
  const bool uv = inUV != nullptr && outUV != nullptr;
  // Tested before the general check so that a chrominance pair with full warp gets its own
  // message.
  if (uv && fullWarpE) {
    throw ert_Error(
        "%s:\nfullWarpE = true on combination in-image (%s) and out-image (%s) is not yet "
        "supported",
        processSignature, inImageA.classId().name, outImageA.classId().name);
  }
  if (!grey && !uv) {
    throw ert_Error("%s:\ncombination in-image (%s) and out-image (%s) is not yet supported",
                    processSignature, inImageA.classId().name, outImageA.classId().name);
  }
  // Only -1 means "take the output image's size"; 0 and other negative values reach the
  // empty-patch error below.
  const int32 w = widthE == -1 ? outImageA.width() : widthE;
  const int32 h = heightE == -1 ? outImageA.height() : heightE;
  if (w > 32768 || h > 32768) {
    throw ert_Error("%s:\npatch (%i x %i) above 32768 per side", processSignature, w, h);
  }
  if (w <= 0 || h <= 0) {
    throw ert_Error("%s:\nempty patch (%i x %i): set width and height or size the output image",
                    processSignature, w, h);
  }
  // A record may hold NULL as its reference graph, so its presence is checked here and not while
  // reading.
  const egp_SpatialGraph* refGraph =
      dynamic_cast<const egp_SpatialGraph*>(refGraphE.objectPtr.get());
  if (refGraph == nullptr) throw ert_Error("%s:\nmissing or incorrect ref graph", processSignature);

  // Flipping works on a copy, so the caller's graph keeps its ids and pose. The comparison is
  // strict: a pan of exactly 0 is not mirrored.
  egp_SpatialGraph g(inGraphA);
  if (enforcePositivePanE && vde_poseVec(inGraphA.principalMat, vde_EULER_CONVENTION_1).y < 0.0f) {
    flipGraph(g);
  }

  // The reference is one set of landmarks: a node of it in no group is
  // centred, scaled, turned and paired like any other, and so is a face node.
  egp_SpatialGraph r(*refGraph);
  // Applied to the copy r, so the stored reference keeps its groups. The face graph g is not
  // changed this way; its fits take egp_EVERY_NODE instead, and the output graph keeps the group
  // bits of the input.
  egp_selectEveryNode(r);
  ets_Float3DVec centre = r.center(allNodes);
  centre *= -1.0f;
  r.translate(centre, allNodes);
  const float refDist = refDistanceE.distance(r);
  // Coincident or missing reference nodes would scale the reference by an
  // infinite or negative factor.
  if (!(refDist > 0.0f)) {
    // The negated comparison also brings a NaN distance here.
    throw ert_Error("%s:\nreference nodes %i and %i missing or coincident in ref graph",
                    processSignature, refDistanceE.id1E, refDistanceE.id2E);
  }
  // Reference nodes 60 apart with a valueE of 30 are scaled by 0.5. The centre is already at the
  // origin, so scaling and turning leave it there.
  r.scale(ets_Float3DVec(0, 0, 0), allNodes, refDistanceE.valueE / refDist);
  if (poseVecE.sqrNorm() > 0) turnAboutOrigin(r, vde_poseMat(poseVecE, vde_EULER_CONVENTION_1));

  // Where the reference's centre goes in the patch: a 64 x 64 patch with offset (0, -2) gives (32,
  // 30).
  const ets_Float2DVec c(0.5f * static_cast<float>(w) + offsetE.x,
                         0.5f * static_cast<float>(h) + offsetE.y);

  // sc is the scale from reference to face, so about the number of source pixels per patch pixel;
  // p is the pose the reference is turned to for a similarity fit.
  float sc = 0;
  ets_Float3DMat p(1, 0, 0, 0, 1, 0, 0, 0, 1);
  if (depthFitE) {
    // The rows of a rotation have length 1, so the length of the first row of the fitted matrix is
    // its scale. Dividing by it leaves the rotation the angles are taken from.
    const ets_Float3DAlt t = egp_rigidAlt(r, g, egp_EVERY_NODE);
    sc = std::sqrt(t.mat(0, 0) * t.mat(0, 0) + t.mat(0, 1) * t.mat(0, 1) +
                   t.mat(0, 2) * t.mat(0, 2));
    const ets_Float3DMat rotation = t.mat * (sc > 0 ? 1.0f / sc : 1.0f);
    ets_Float3DVec angles = vde_poseVec(rotation, vde_EULER_CONVENTION_1);
    // Tilt and pan stay in the target, so the plane fit need not explain them. Roll is dropped, so
    // the plane map takes it out and the face stands upright in the patch.
    angles.z = 0;
    p = vde_poseMat(angles, vde_EULER_CONVENTION_1);
  } else {
    sc = linearScale(egp_alt2D(r, g, ets_RIGID_MIRROR, egp_EVERY_NODE).mat);
  }

  // Turn and scale come before the shift because both are about the origin. The lambda reads r
  // when called, so it must run before r is moved to c, or the target would be shifted twice.
  auto similarityTarget = [&](float factorA) {
    egp_SpatialGraph target(r);
    turnAboutOrigin(target, p);
    if (factorA != 1.0f) target.scale(ets_Float3DVec(0, 0, 0), allNodes, factorA);
    target.translateXY(ets_Float2DVec(factorA * c.x, factorA * c.y), allNodes);
    return target;
  };

  if (uv) {
    const ets_Float2DAlt a = egp_alt2D(g, similarityTarget(1.0f), ets_RIGID_MIRROR, egp_EVERY_NODE);
    eim_filterWarp(*outUV, *inUV, a, w, h, warpBufE, true, warpScaleThreshold);
    if (outGraphPtrA != nullptr) carryGraph(g, a, *outGraphPtrA);
  } else if (!fullWarpE) {
    const ets_Float2DAlt a = egp_alt2D(g, similarityTarget(1.0f), ets_RIGID_MIRROR, egp_EVERY_NODE);
    eim_filterWarp(*outGrey, *inGrey, a, w, h, warpBufE, true, warpScaleThreshold);
    if (outGraphPtrA != nullptr) carryGraph(g, a, *outGraphPtrA);
  } else if (sc <= 2.0f) {
    // p is not used here: every landmark goes to its place on the reference as it stands. The map
    // back runs from patch to image, since warpInverse looks up a source position for each patch
    // pixel.
    r.translateXY(c, allNodes);
    const ege_RBFMap2D back =
        egp_createRBFMap2D(r, g, ets_RIGID_MIRROR, ege_RBF_LINEAR, egp_EVERY_NODE);
    outGrey->warpInverse(*inGrey, back, w, h);
    if (outGraphPtrA != nullptr) {
      // The nodes travel from image to patch, against the direction of back, so a second map is
      // fitted with the graphs exchanged.
      carryGraph(g, egp_createRBFMap2D(g, r, ets_RIGID_MIRROR, ege_RBF_LINEAR, egp_EVERY_NODE),
                 *outGraphPtrA);
    }
  } else {
    // Reduced first to twice the patch size, so that the radial-basis warp,
    // which samples without filtering, steps at most two pixels.
    const ets_Float2DAlt a = egp_alt2D(g, similarityTarget(2.0f), ets_RIGID_MIRROR, egp_EVERY_NODE);
    // With sc = 3 and a 64 x 64 patch, this gives a 128 x 128 image in which the face is reduced
    // by 2/3, leaving about 2 pixels per patch pixel for the second warp.
    eim_filterWarp(scratchImageE, *inGrey, a, 2 * w, 2 * h, warpBufE, true, warpScaleThreshold);
    // The second warp samples the reduced image, so both its map and the output graph start from
    // g2, the landmarks in that image's coordinates.
    egp_SpatialGraph g2;
    carryGraph(g, a, g2);
    r.translateXY(c, allNodes);
    const ege_RBFMap2D back =
        egp_createRBFMap2D(r, g2, ets_RIGID_MIRROR, ege_RBF_LINEAR, egp_EVERY_NODE);
    outGrey->warpInverse(scratchImageE, back, w, h);
    if (outGraphPtrA != nullptr) {
      carryGraph(g2, egp_createRBFMap2D(g2, r, ets_RIGID_MIRROR, ege_RBF_LINEAR, egp_EVERY_NODE),
                 *outGraphPtrA);
    }
  }
  // Runs last and in place, after any of the branches; the output graph is not affected.
  if (histEqualizationE) histEqualizerE.equalize(outImageA, outImageA);
}
