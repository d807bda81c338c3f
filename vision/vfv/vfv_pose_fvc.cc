/*
 * Turns a face picture into a feature vector after taking out the head's roll. Both process()
 * methods check their input, let vfv_PoseFrame::build warp the picture into an upright window, and
 * pass samplePairs a function that samples one cue as a Gabor jet or a pixel patch. The pose
 * returned by build and the rbfMapE it leaves in the frame belong together: the first brings a cue
 * into the window, the second then corrects it towards the landmarks. The map over the whole
 * vector comes last.
 */
#include "vision/vfv/vfv_pose_fvc.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "vision/egp/egp_graph_fit.h"
#include "vision/eim/eim_warp.h"
#include "vision/ert/ert_error.h"
#include "vision/ert/ert_numerics.h"
#include "vision/vde/vde_pose.h"
#include "vision/vfr/vfr_face_frame.h"
#include "vision/vfr/vfr_records.h"
#include "vision/vfv/vfv_cue_jet.h"
#include "vision/vfv/vfv_library.h"

namespace {

// Positions in vfv_classIdArr, so they have to change with the order of that table.
constexpr int32 advancedFvcIndex = 8;
constexpr int32 patchFvcIndex = 9;
constexpr int32 recordVersion = 100;
constexpr uint32 allGroups = 0xFFFFFFFFu;
constexpr float warpThreshold = 3.0f;

constexpr const char* advancedSignature =
    "float vfv_AdvancedFvc::process( const eim_Image& imageA, const egp_SpatialGraph& graphA, "
    "ets_FloatVec& vecA ) const";
constexpr const char* patchSignature =
    "float vfv_PatchFvc::process( const eim_Image& imageA, const egp_SpatialGraph& graphA, "
    "ets_FloatVec& vecA ) const";

// The ascii keys of the stored fields in record order, as written (padded
// to the column of the class); they are read back without the padding.
using Keys = const char* const[8];

// The position in the array ties a key to its field in writeFields and readFields, so all three
// must keep the same order. The two classes differ in the name of the depth angle and in padding.
constexpr Keys advancedKeys = {
    "ref graph =               ", "eye distance =            ", "border =                  ",
    "cue model =               ", "hist equalization =       ", "max gabor depth angle =   ",
    "weight exp =              ", "vector map =              "};
constexpr Keys patchKeys = {
    "ref graph =         ", "eye distance =      ", "border =            ", "cue model =         ",
    "hist equalization = ", "max depth angle =   ", "weight exp =        ", "vector map =        "};

void writeFields(esm_OutStream& outA, const vfv_PoseFvcFields& fieldsA, Keys& keysA) {
  vfr_writeLine(outA, keysA[0], fieldsA.refGraphE);
  vfr_writeLine(outA, keysA[1], fieldsA.eyeDistanceE);
  vfr_writeLine(outA, keysA[2], fieldsA.borderE);
  vfr_writeLine(outA, keysA[3], fieldsA.cueModelE);
  vfr_writeLine(outA, keysA[4], fieldsA.histEqualizationE);
  vfr_writeLine(outA, keysA[5], fieldsA.maxDepthAngleE);
  vfr_writeLine(outA, keysA[6], fieldsA.weightExpE);
  vfr_writeLine(outA, keysA[7], fieldsA.vectorMapE);
}

void readFields(esm_InStream& inA, vfv_PoseFvcFields& fieldsA, Keys& keysA) {
  std::string keys[8];
  for (int32 i = 0; i < 8; ++i) {
    keys[i] = keysA[i];
    // Cuts the padding after the last character that is not a space: in "border =   " that is the
    // '=' at index 7, so the text is erased from index 8.
    keys[i].erase(keys[i].find_last_not_of(' ') + 1);
  }
  vfr_readLine(inA, keys[0].c_str(), fieldsA.refGraphE);
  vfr_readLine(inA, keys[1].c_str(), fieldsA.eyeDistanceE);
  vfr_readLine(inA, keys[2].c_str(), fieldsA.borderE);
  vfr_readLine(inA, keys[3].c_str(), fieldsA.cueModelE);
  vfr_readLine(inA, keys[4].c_str(), fieldsA.histEqualizationE);
  vfr_readLine(inA, keys[5].c_str(), fieldsA.maxDepthAngleE);
  vfr_readLine(inA, keys[6].c_str(), fieldsA.weightExpE);
  vfr_readLine(inA, keys[7].c_str(), fieldsA.vectorMapE);
}

// The cue model of a process() call, presented with every cue's mirror.
vfv_SymCueModel symmetricOf(const ebs_ObjectRef& modelRefA, const char* signatureA) {
  // Called for its check alone, before the reference is wrapped; the signature lets an error name
  // the process() that was called.
  vfv_CueModelFvc::checkedCueModel(modelRefA, signatureA);
  vfv_SymCueModel model;
  model.baseModelE.objectPtr = modelRefA.objectPtr;
  return model;
}

void append(ets_FloatVec& vecA, const ets_FloatVec& partA) {
  // Read before the vector grows, since the old length is where the new part begins. The grown
  // vector has to keep its earlier values.
  const int32 start = vecA.size();
  vecA.size(start + partA.size(), true);
  std::copy(partA.arrPtrE, partA.arrPtrE + partA.size(), vecA.arrPtrE + start);
}

// Samples every cue of the model and its mirror with sampleA (a cue info
// and the vector to fill), weights the two by how much each faces the
// camera and appends them, cue first, to vecA.
template <class Sample>
void samplePairs(const vfv_SymCueModel& modelA, const ets_Float3DAlt& altA, float weightExpA,
                 vfv_CueInfo& cueA, vfv_CueInfo& mirrorA, ets_FloatVec& cueVecA,
                 ets_FloatVec& mirrorVecA, ets_FloatVec& vecA, const Sample& sampleA) {
  // Starts from an empty vector, so a model without cues gives an empty result and not the values
  // of an earlier call.
  vecA.size(0);
  // The symmetric model lists each cue directly followed by its mirror: with two cues it has 4
  // entries, and pair 1 is entries 2 and 3.
  const int32 n = modelA.size() / 2;
  for (int32 i = 0; i < n; ++i) {
    modelA.cueInfo(2 * i, cueA);
    modelA.cueInfo(2 * i + 1, mirrorA);
    sampleA(cueA, cueVecA);
    sampleA(mirrorA, mirrorVecA);
    float cueWeight = 0, mirrorWeight = 0;
    // The two weights sum to 1, so the cue turned more towards the camera gains what its mirror
    // loses. They are applied after sampling because the samplers normalise their vectors, which
    // would cancel them.
    vfv_PoseFrame::pairWeights(altA.mat, cueA, mirrorA, weightExpA, cueWeight, mirrorWeight);
    cueVecA *= cueWeight;
    mirrorVecA *= mirrorWeight;
    append(vecA, cueVecA);
    append(vecA, mirrorVecA);
  }
}

}  // namespace

// ---------------------------------------------------------------- vfv_PoseFrame

ets_Float3DAlt vfv_PoseFrame::build(const eim_ByteImage& imageA, const egp_SpatialGraph& graphA,
                                    const vfv_PoseFvcFields& fieldsA, const vfv_CueModel& symModelA,
                                    const char* signatureA) {
  vfv_CueModelFvc::normalizeReference(vfr_refGraph(fieldsA.refGraphE, signatureA),
                                      fieldsA.eyeDistanceE, signatureA, refGraphE);
  // Fitted on the reference at the set eye distance and before the window exists; it serves only
  // to find the head's rotation.
  const ets_Float3DAlt alt = egp_rigidAlt(refGraphE, graphA, egp_EVERY_NODE);

  // The head's pose without its roll.
  ets_Float3DMat rotation = alt.mat;
  // The matrix is a rotation times a scale, so the length of any row is the scale: a first row of
  // (0, -2, 0) gives 2. Dividing by it leaves the pure rotation needed for the angles.
  const float rowLength =
      std::sqrt(rotation(0, 0) * rotation(0, 0) + rotation(0, 1) * rotation(0, 1) +
                rotation(0, 2) * rotation(0, 2));
  if (rowLength != 0) {
    for (float& element : rotation.arrE) element /= rowLength;
  }
  ets_Float3DVec pose = vde_poseVec(rotation, vde_EULER_CONVENTION_1);
  pose.z = 0.0f;
  const ets_Float3DAlt unrolled(vde_poseMat(pose, vde_EULER_CONVENTION_1),
                                ets_Float3DVec(0.0f, 0.0f, 0.0f));

  // The window: the box of every cue and its mirror, plus the border.
  windowRefE = refGraphE;
  windowCuesE = symModelA.graph();
  windowRefE.transformInPlace(unrolled, allGroups);
  windowCuesE.transformInPlace(unrolled, allGroups);
  const ets_FloatRect box = windowCuesE.boundingBox(allGroups);
  // For a box from 5 to 65 and a border of 10, x0 is -5 and the width 65 + 10 + 5 = 80: the extent
  // of 60 plus the border on both sides.
  const float x0 = box.vecMin.x - fieldsA.borderE;
  const float y0 = box.vecMin.y - fieldsA.borderE;
  const int32 width = ert_roundSat<int32>(box.vecMax.x + fieldsA.borderE - x0);
  const int32 height = ert_roundSat<int32>(box.vecMax.y + fieldsA.borderE - y0);
  // Puts the window's corner at (0, 0), so graph coordinates are pixel coordinates of the warped
  // image.
  windowRefE.translateXY(ets_Float2DVec(-x0, -y0), allGroups);
  windowCuesE.translateXY(ets_Float2DVec(-x0, -y0), allGroups);

  // The 2D rigid map of the landmarks onto the window takes the roll out.
  const ets_Float2DAlt toWindow = egp_alt2D(graphA, windowRefE, ets_RIGID_L2, egp_EVERY_NODE);
  eim_filterWarp(imageE, imageA, toWindow, width, height, bufE, true, warpThreshold);

  landmarksE = graphA;
  // Selects every node first, so that the group mask in mapXY leaves none behind in the
  // coordinates of the input picture.
  egp_selectEveryNode(landmarksE);
  landmarksE.mapXY(toWindow, allGroups);
  // Needs refGraphE still in reference coordinates, as cue positions are given in them. The next
  // line moves the graph, so this order cannot be swapped.
  const ets_Float3DAlt windowAlt = egp_rigidAlt(refGraphE, landmarksE, egp_EVERY_NODE);
  refGraphE.transformInPlace(windowAlt, allGroups);
  // The rigid map leaves a remainder wherever the face differs in shape from the reference. This
  // map runs from the moved reference nodes to the landmarks and takes it up.
  egp_rbfMap2D(refGraphE, landmarksE, rbfMapE, ets_RIGID_L2, ege_RBF_THIN_PLATE_SPLINE,
               egp_EVERY_NODE);
  // Done after the warp, so only what lies in the window shapes the histogram.
  if (fieldsA.histEqualizationE) histEqE.equalize(imageE, imageE);
  return windowAlt;
}

void vfv_PoseFrame::pairWeights(const ets_Float3DMat& matA, const vfv_CueInfo& cueA,
                                const vfv_CueInfo& mirrorA, float weightExpA, float& cueWeightA,
                                float& mirrorWeightA) {
  // Normalising removes the scale in the matrix, so only the direction of the surface counts.
  const float za = matA.map(cueA.surfaceE).normalized().z;
  const float zb = matA.map(mirrorA.surfaceE).normalized().z;
  // The smaller z gets the larger weight. With exponent 1, z of -1 and 0 give 2.718 and 1, hence
  // weights of 0.731 and 0.269; exponent 0 gives 0.5 each.
  const float wa = std::exp(-(za * weightExpA));
  const float wb = std::exp(-(zb * weightExpA));
  cueWeightA = wa / (wa + wb);
  mirrorWeightA = wb / (wa + wb);
}

// ---------------------------------------------------------------- vfv_AdvancedFvc

vfv_AdvancedFvc& vfv_AdvancedFvc::operator=(const vfv_AdvancedFvc& creatorA) {
  if (&creatorA == this) return *this;
  // Copies the stored fields only; the frame and the work vectors stay as they are, since
  // process() fills them anew.
  static_cast<vfv_PoseFvcFields&>(*this) = creatorA;
  return *this;
}

const ebs_ClassId& vfv_AdvancedFvc::classId() const { return vfv_classIdArr[advancedFvcIndex]; }

esm_OutStream& vfv_AdvancedFvc::write(esm_OutStream& outA) const {
  vfv_CueModelFvc::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vfr_endLine(outA);
  writeFields(outA, *this, advancedKeys);
  return outA;
}

esm_InStream& vfv_AdvancedFvc::read(esm_InStream& inA) {
  // Reads the parts in the order write() puts them out: base class, version, fields. The wrapper
  // keeps the creator's old values if any part fails.
  return ebs_readKeepingOnFailure<vfv_AdvancedFvc>(*this, [&]() -> esm_InStream& {
    vfv_CueModelFvc::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    readFields(inA, *this, advancedKeys);
    return inA;
  });
}

void vfv_AdvancedFvc::getJet(const vfv_CueInfo& infoA, const eim_ByteImage& imageA,
                             const vfv_Gabor& gaborA, const ets_Float3DAlt& altA,
                             const ets_VectorMap2D& mapA, ets_FloatVec& jetA) const {
  const char* signature = "void vfv_AdvancedFvc::getJet(....)";
  const float logPrecision = vfv_logPrecision(infoA, true, signature);
  const ets_Float3DVec p3 = altA.map(infoA.positionE);
  // The correcting map is defined in window coordinates, so the position has to go through the
  // pose first.
  const ets_Float2DVec p = mapA.map(ets_Float2DVec(p3.x, p3.y));
  ets_Float3DMat frame = altA.mat * vfv_surfaceFrame(infoA.surfaceE, true);
  // Limits the tilt of the surface away from the image plane before the frame is used for
  // sampling.
  vfv_limitDepthAngle(frame, maxDepthAngleE);
  vfv_sampleJet(infoA, imageA, gaborA, p, frame, logPrecision, signature, jetA);
  jetA.normalize();
}

// Although const, it works in the creator's own scratch members, so a creator can serve only one
// call at a time.
float vfv_AdvancedFvc::process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                               ets_FloatVec& vecA) const {
  // Has to come before the cast to eim_ByteImage below, which would throw std::bad_cast for
  // another image type.
  vfr_checkByteImage(imageA, advancedSignature);
  const vfv_SymCueModel model = symmetricOf(cueModelE, advancedSignature);
  gaborE.init();
  const ets_Float3DAlt alt = frameE.build(dynamic_cast<const eim_ByteImage&>(imageA), graphA, *this,
                                          model, advancedSignature);
  samplePairs(model, alt, weightExpE, cueE, mirrorE, cueJetE, mirrorJetE, vecA,
              [&](const vfv_CueInfo& infoA, ets_FloatVec& jetA) {
                getJet(infoA, frameE.imageE, gaborE, alt, frameE.rbfMapE, jetA);
              });
  vfr_applyVectorMap(vectorMapE, vecA, mapVecE);
  return 1.0f;
}

// ---------------------------------------------------------------- vfv_PatchFvc

vfv_PatchFvc& vfv_PatchFvc::operator=(const vfv_PatchFvc& creatorA) {
  if (&creatorA == this) return *this;
  static_cast<vfv_PoseFvcFields&>(*this) = creatorA;
  return *this;
}

const ebs_ClassId& vfv_PatchFvc::classId() const { return vfv_classIdArr[patchFvcIndex]; }

esm_OutStream& vfv_PatchFvc::write(esm_OutStream& outA) const {
  vfv_CueModelFvc::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vfr_endLine(outA);
  writeFields(outA, *this, patchKeys);
  return outA;
}

esm_InStream& vfv_PatchFvc::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfv_PatchFvc>(*this, [&]() -> esm_InStream& {
    vfv_CueModelFvc::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    readFields(inA, *this, patchKeys);
    return inA;
  });
}

int32 vfv_PatchFvc::cueBlockSize(int32 indexA) const {
  // Saturated like the cue sizes themselves.
  const int64 size =
      2 * static_cast<int64>(
              checkedCueModel(cueModelE, "int32 vfv_PatchFvc::cueBlockSize( int32 indexA ) const")
                  .cueSize(indexA));
  return static_cast<int32>(std::min<int64>(size, 2147483647));
}

void vfv_PatchFvc::getData(const vfv_CueInfo& infoA, const eim_ByteImage& imageA,
                           const ets_Float3DAlt& altA, const ets_VectorMap2D& mapA,
                           ets_FloatVec& vecA) const {
  const char* signature = "void vfv_PatchFvc::getData(....)";
  // Written as a negation so that a radius that is not a number is refused as well.
  if (!(infoA.radiusE >= 1)) throw ert_Error("%s:\nradius < 1", signature);
  ets_Float3DMat frame = altA.mat * vfv_surfaceFrame(infoA.surfaceE, true);
  vfv_limitDepthAngle(frame, maxDepthAngleE);
  const ets_Float3DVec p3 = altA.map(infoA.positionE);
  const ets_Float2DVec p = mapA.map(ets_Float2DVec(p3.x, p3.y));

  // The patch pixel (u, v) shows the image at p + A ((u, v) - c).
  const int32 size = ert_roundSat<int32>(2 * infoA.radiusE);
  // Only the x and y parts of the frame count in the picture. The warp takes a map from the image
  // to the patch, as build does for its window, hence the inverse; it nears singularity as the
  // surface turns edge-on, so the tilt is limited beforehand.
  ets_Float2DMat inverse(frame(0, 0), frame(0, 1), frame(1, 0), frame(1, 1));
  inverse.invert();
  const float half = static_cast<float>(size - 1) * 0.5f;
  const ets_Float2DVec bp = inverse.map(p);
  // The offset sends p to the patch centre: its image under the inverse is bp, and bp + half - bp
  // = half, so (2, 2) for 5 pixels.
  const ets_Float2DAlt toPatch(inverse, ets_Float2DVec(half - bp.x, half - bp.y));
  eim_filterWarp(patchE, imageA, toPatch, size, size, patchBufE, true, warpThreshold);
  // A negative spin marks a mirrored cue; flipping its patch back lets both halves of a pair show
  // the same orientation.
  if (infoA.spinE < 0) patchE.mirrorX();

  const int32 count = patchE.width() * patchE.height();
  vecA.size(count);
  double sum = 0;
  for (int32 i = 0; i < count; ++i) {
    vecA[i] = patchE.pixels()[i];
    sum += vecA[i];
  }
  // An empty patch would otherwise divide by zero.
  if (count > 0) {
    const float mean = static_cast<float>(sum / count);
    for (int32 i = 0; i < count; ++i) vecA[i] -= mean;
  }
  // Comes after the mean is removed, so an added brightness and a common contrast factor both drop
  // out of the vector.
  vecA.normalize();
  vfr_applyVectorMap(infoA.mapE, vecA, mapVecE);
}

float vfv_PatchFvc::process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                            ets_FloatVec& vecA) const {
  vfr_checkByteImage(imageA, patchSignature);
  const vfv_SymCueModel model = symmetricOf(cueModelE, patchSignature);
  const ets_Float3DAlt alt = frameE.build(dynamic_cast<const eim_ByteImage&>(imageA), graphA, *this,
                                          model, patchSignature);
  const int32 n = model.size() / 2;
  if (n > 0) {
    // cueE and mirrorE are borrowed as scratch here; samplePairs overwrites them afterwards.
    model.cueInfo(0, cueE);
    const float radius = cueE.radiusE;
    // Covers all 2 * n entries, mirrors included, and starts at 1 because entry 0 supplied the
    // radius. The comparison is exact, so radii that merely round to the same patch size are
    // refused too.
    for (int32 i = 1; i < 2 * n; ++i) {
      model.cueInfo(i, mirrorE);
      if (mirrorE.radiusE != radius) throw ert_Error("%s:\nradius mismatch", patchSignature);
    }
  }
  samplePairs(model, alt, weightExpE, cueE, mirrorE, cueVecE, mirrorVecE, vecA,
              [&](const vfv_CueInfo& infoA, ets_FloatVec& patchA) {
                getData(infoA, frameE.imageE, alt, frameE.rbfMapE, patchA);
              });
  vfr_applyVectorMap(vectorMapE, vecA, mapVecE);
  return 1.0f;
}
