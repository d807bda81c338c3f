/*
 * Turns a face image and its landmark graph into a stored, encoded crop. createPreCue sizes and
 * centres a copy of the reference graph, has vpt_cropPose fit it to the face, and derives one
 * face-to-crop transform from that fit. The luminance, the chrominance if wanted, and the face
 * graph all go through that transform, so they stay aligned in the result. The settings are public
 * fields that assignment, write and read each go through by hand, so a new one has to be added in
 * all three, and at the same place in write and read.
 */
#include "vision/vpt/vpt_jpv_pre_cue_creator.h"

#include <cmath>

#include "vision/egp/egp_graph_fit.h"
#include "vision/eim/eim_segm_lc_byte_image.h"
#include "vision/eim/eim_warp.h"
#include "vision/vde/vde_pose.h"
#include "vision/vpi/vpi_pre_image.h"
#include "vision/vpt/vpt_graph_coding.h"
#include "vision/vpt/vpt_jpv_pre_cue.h"
#include "vision/vpt/vpt_library.h"

namespace {

// Written into each record. read compares the stored number with 101 to choose the layout of the
// reference distance, so a change of layout needs a higher number and a branch there.
constexpr int32 recordVersion = 101;
constexpr float warpScaleThreshold = 3.0f;
constexpr double pi = 3.14159265358979323846;

const ebs_ClassId& preCueCid() { return vpt_classIdArr[5]; }
const ebs_ClassId& creatorCid() { return vpt_classIdArr[6]; }

// Prefix of the errors thrown in createPreCue; the tests compare the whole text.
const char* const createSig =
    "void vpt_JpvPreCueCreator::createPreCue( const eim_Image& imageA, const egp_SpatialGraph& "
    "graphA, int32 idA, evc_PreCue& preCueA ) const";

}  // namespace

vpt_CropPose vpt_cropPose(const egp_SpatialGraph& refGraphA, const egp_SpatialGraph& graphA,
                          float refWidthA, float refHeightA) {
  vpt_CropPose pose;
  pose.alt = egp_rigidAlt(refGraphA, graphA);
  // The cube root of |det|: a mirrored fit keeps its size instead of giving
  // NaN; the same as the plain root where det > 0.
  pose.scale = std::cbrt(std::fabs(static_cast<double>(pose.alt.mat.det())));
  // The roll comes back in degrees and is turned into radians below for sin and cos.
  const double roll = vde_poseVec(pose.alt.mat, vde_EULER_CONVENTION_1).z;
  const float r = static_cast<float>(roll * pi / 180.0);
  const double s = std::sin(static_cast<double>(r)), c = std::cos(static_cast<double>(r));
  const float sin2 = static_cast<float>(s * s), cos2 = static_cast<float>(c * c);
  // The weights sum to 1, so width + height stays refWidthA + refHeightA at any roll. For 200 x
  // 240, a roll of 90 degrees swaps the sides and 45 degrees gives 220 x 220.
  pose.width = fmaf(cos2, refWidthA, sin2 * refHeightA);
  pose.height = fmaf(sin2, refWidthA, cos2 * refHeightA);
  return pose;
}

vpt_JpvPreCueCreator::vpt_JpvPreCueCreator() = default;

// The reference counter starts afresh instead of being copied, as the count belongs to the object
// and not to its settings. The assignment then replaces the defaults of the fields.
vpt_JpvPreCueCreator::vpt_JpvPreCueCreator(const vpt_JpvPreCueCreator& creatorA)
    : ert_RefCounter(), evc_PreCueCreator(creatorA) {
  *this = creatorA;
}

const ebs_ClassId& vpt_JpvPreCueCreator::classId() const { return creatorCid(); }
const ebs_ClassId& vpt_JpvPreCueCreator::preCueClassId() const { return preCueCid(); }

ebs_Object& vpt_JpvPreCueCreator::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vpt_JpvPreCueCreator>(objectA, creatorCid(), true);
}

// The cast selects the ebs_Object overload, which checks the class; without it this operator would
// call itself without end.
evc_PreCueCreator& vpt_JpvPreCueCreator::operator=(const evc_PreCueCreator& creatorA) {
  *this = static_cast<const ebs_Object&>(creatorA);
  return *this;
}

vpt_JpvPreCueCreator& vpt_JpvPreCueCreator::operator=(const vpt_JpvPreCueCreator& creatorA) {
  if (&creatorA == this) return *this;
  refGraphE = creatorA.refGraphE;
  uprightE = creatorA.uprightE;
  allowColorE = creatorA.allowColorE;
  refDistanceE = creatorA.refDistanceE;
  refCenterE = creatorA.refCenterE;
  refWidthE = creatorA.refWidthE;
  refHeightE = creatorA.refHeightE;
  uvScaleE = creatorA.uvScaleE;
  yParamE = creatorA.yParamE;
  uvParamE = creatorA.uvParamE;
  yRefContrastE = creatorA.yRefContrastE;
  return *this;
}

void vpt_JpvPreCueCreator::createPreCue(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                                        int32 idA, evc_PreCue& preCueA) const {
  // Both the C++ type and the registered class must fit. This and the other refusals below come
  // before the first write to the target, so a refused input leaves an earlier pre-cue in it
  // untouched.
  auto* target = dynamic_cast<vpt_JpvPreCue*>(&preCueA);
  if (target == nullptr || !preCueA.isKindOf(preCueCid())) {
    throw ert_Error("%s:\nincorrect preCueA (%s)", createSig, preCueA.classId().name);
  }
  // uv stays null for grey images and when allowColorE is off; from here on it alone decides
  // whether chrominance is warped and encoded.
  const eim_ByteImage* y = nullptr;
  const eim_UVByteImage* uv = nullptr;
  if (const auto* grey = dynamic_cast<const eim_ByteImage*>(&imageA)) {
    y = grey;
  } else if (const auto* segm = dynamic_cast<const eim_SegmLCByteImage*>(&imageA)) {
    y = &segm->yImage();
    if (allowColorE) {
      uv = &segm->uvImage();
      // Both planes are cropped with the same transform, apart from uvScaleE, so they must cover
      // the same pixels: equal size here, no offset below.
      if (uv->width() != y->width() || uv->height() != y->height()) {
        throw ert_Error("%s:\nLuminance and crominance images differ in size.", createSig);
      }
      if (segm->uvOffsetX() != 0 || segm->uvOffsetY() != 0) {
        throw ert_Error("%s:\nOffset between luminance and crominance image.", createSig);
      }
    }
  } else {
    throw ert_Error("%s:\nunsupported imageA (%s); must be eim_ByteImage or eim_SegmLCByteImage",
                    createSig, imageA.classId().name);
  }
  if (refGraphE.isEmpty()) throw ert_Error("%s:\nno reference graph", createSig);

  // The reference graph at the reference distance, its centre at -refCenter.
  const egp_SpatialGraph& refGraph =
      dynamic_cast<const egp_SpatialGraph&>(refGraphE.object(egp_SpatialGraph().classId()));
  egp_SpatialGraph ref = refGraph;
  const float measured = refDistanceE.distance(ref);
  // Written as a negated comparison so that NaN is refused along with zero; the distance is a
  // divisor below.
  if (!(measured > 0.0f)) {
    throw ert_Error("%s:\nreference graph has no distance between nodes %i and %i", createSig,
                    refDistanceE.id1E, refDistanceE.id2E);
  }
  // Sized and moved over all its nodes, also those in no group; the fit
  // below pairs by the reference's own groups.
  egp_selectEveryNode(ref);
  // With a wanted distance of 60 and nodes measured 30 apart, the graph doubles in size. Scaling
  // comes before centring because refCenterE is given at the reference distance.
  ref.scale(ets_Float3DVec(0, 0, 0), 0xFFFFFFFFu, refDistanceE.valueE / measured);
  ets_Float3DVec centre(0, 0, 0);
  const int32 n = ref.nodeCount();
  for (int32 i = 0; i < n; ++i) centre = centre + ref.node(i).pos;
  if (n > 0) {
    const float inv = 1.0f / static_cast<float>(n);
    centre = ets_Float3DVec(centre.x * inv, centre.y * inv, centre.z * inv);
  }
  // With a centroid of (1, 1, 4) and the default refCenterE the shift is (-1, 23, -16), which puts
  // the centroid at (0, 24, -12).
  ref.translate(ets_Float3DVec(0, 0, 0) - refCenterE - centre);
  egp_copyGroups(refGraph, ref);

  vpt_CropPose pose = vpt_cropPose(ref, graphA, refWidthE, refHeightE);
  // Refuses zero, NaN and infinity together. A face graph without nodes ends here, and the
  // division by the scale below relies on it.
  if (!(pose.scale > 0 && std::isfinite(pose.scale) && std::isfinite(pose.width) &&
        std::isfinite(pose.height))) {
    throw ert_Error("%s:\nthe face graph gives no pose of the reference graph", createSig);
  }
  ets_Float3DAlt crop;
  float width = pose.width, height = pose.height;
  if (!uprightE) {
    // Only the size is undone and the roll stays in the crop. The reference origin lands in the
    // crop's middle: with scale 2, p.x = 320 and width 200, a face point at x = 320 goes to 160 +
    // 100 - 160 = 100, and one at 380 goes to 130.
    const float inv = 1.0f / static_cast<float>(pose.scale);
    crop.mat = ets_Float3DMat(inv, 0, 0, 0, inv, 0, 0, 0, inv);
    const ets_Float3DVec& p = pose.alt.vec;
    crop.vec = ets_Float3DVec(width / 2 - inv * p.x, height / 2 - inv * p.y, 0 - inv * p.z);
  } else {
    // The first two pose components are cleared and the matrix is rebuilt from the rest, so the
    // inverse takes out roll and size without applying the other two rotations to the flat image.
    ets_FloatVec rigid = vde_rigidVec(pose.alt.mat, vde_EULER_CONVENTION_1);
    rigid[0] = 0;
    rigid[1] = 0;
    pose.alt.mat = vde_rigidMat(rigid, vde_EULER_CONVENTION_1);
    crop = pose.alt.inverted();
    crop.vec = crop.vec + ets_Float3DVec(refWidthE / 2, refHeightE / 2, 0);
    // The face is turned back, so the extents widened for the roll do not apply; at 35 degrees the
    // crop is still refWidthE x refHeightE.
    width = refWidthE;
    height = refHeightE;
  }

  if (uv != nullptr) {
    ets_Float3DAlt uvCrop;
    // Matrix and offset are both scaled, so a point at x = 150 in the luminance crop lies at 75 in
    // the chrominance crop when uvScaleE is 0.5, and a 200 x 240 crop gets a 100 x 120 plane.
    uvCrop.mat = crop.mat * uvScaleE;
    uvCrop.vec =
        ets_Float3DVec(crop.vec.x * uvScaleE, crop.vec.y * uvScaleE, crop.vec.z * uvScaleE);
    eim_filterWarp(uvWorkE, *uv, ets_Float2DAlt(uvCrop), lrintf(width * uvScaleE),
                   lrintf(height * uvScaleE), true, warpScaleThreshold);
  }
  eim_filterWarp(yWorkE, *y, ets_Float2DAlt(crop), lrintf(width), lrintf(height), true,
                 warpScaleThreshold);
  // Every face node is carried into the crop, also one in no group, and the
  // principal matrix with them.
  egp_SpatialGraph mapped = graphA;
  egp_selectEveryNode(mapped);
  // Uses the unscaled crop transform: the stored graph is in luminance crop pixels whatever
  // uvScaleE is.
  mapped.transformInPlace(crop, 0xFFFFFFFFu);
  egp_copyGroups(graphA, mapped);

  // Measured on the warped crop, so it has to follow the luminance warp. Both step settings get
  // the same factor, which keeps their ratio; yParamE itself is not changed.
  const float g = vpi_contrastFactor(yWorkE, yParamE.radiusE, yRefContrastE);
  vpt_JpvParam effective = yParamE;
  effective.factorE *= g;
  effective.baseE *= g;
  vpt_Jpv(effective).encode(yWorkE, target->yDataE);
  if (uv != nullptr) {
    vpt_Jpv(uvParamE).encode(uvWorkE, target->uvDataE);
  } else {
    // A target used before may still hold chrominance from a colour image; emptying it keeps that
    // from passing as part of this crop.
    target->uvDataE.size(0);
  }
  target->idE = idA;
  vpt_graphEncode(mapped, target->graphDataE);
  // Taken from the work image, whose sides are whole pixels, and not from the fractional pose
  // extents.
  target->widthE = yWorkE.width();
  target->heightE = yWorkE.height();
  target->uvScaleE = uvScaleE;
  // The adjusted parameters are stored, not the creator's own, because they are the ones yDataE
  // was encoded with.
  target->yParamE = effective;
  target->uvParamE = uvParamE;
  // Has to come last, since the size depends on the data arrays filled above.
  target->updateBinarySize();
}

// Labels go into text records only; binary ones hold the bare values in the same order. read
// expects these labels in this sequence.
esm_OutStream& vpt_JpvPreCueCreator::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_Version(recordVersion).write(outA);
  const bool ascii = outA.ioTypeE == esm_IO_ASCII;
  if (ascii) outA.write("ref graph =    ");
  refGraphE.write(outA);
  if (ascii) outA.write("\nupright =      ");
  outA.write(uprightE);
  if (ascii) outA.write("\nallow color =  ");
  outA.write(allowColorE);
  if (ascii) outA.write("\nref distance = ");
  refDistanceE.write(outA);
  if (ascii) outA.write("\nref center =   ");
  refCenterE.write(outA);
  if (ascii) outA.write("\nref width =    ");
  outA.write(refWidthE);
  if (ascii) outA.write("\nref height =   ");
  outA.write(refHeightE);
  if (ascii) outA.write("\nuv scale = ");
  outA.write(uvScaleE);
  if (ascii) outA.write("\ny param =  ");
  yParamE.write(outA);
  if (ascii) outA.write("\nuv param = ");
  uvParamE.write(outA);
  if (ascii) outA.write("\ny ref contrast = ");
  outA.write(yRefContrastE);
  if (ascii) outA.put('\n');
  return outA;
}

esm_InStream& vpt_JpvPreCueCreator::read(esm_InStream& inA) {
  // The fields are read straight into this object, so all reading belongs inside the lambda, where
  // the helper covers it.
  return ebs_readKeepingOnFailure<vpt_JpvPreCueCreator>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_Version stored;
    stored.read(inA);
    ebs_Version(recordVersion).checkNewer(stored, classId());
    const bool ascii = inA.ioTypeE == esm_IO_ASCII;
    if (ascii) inA.read("ref graph =");
    refGraphE.read(inA);
    // The result is dropped; this is the same request createPreCue makes of the reference later.
    if (!refGraphE.isEmpty()) refGraphE.object(egp_SpatialGraph().classId());
    if (ascii) inA.read("upright =");
    inA.read(uprightE);
    if (ascii) inA.read("allow color =");
    inA.read(allowColorE);
    if (ascii) inA.read("ref distance =");
    // Records below 101 hold one float here and no node ids, so ids 0 and 1 are filled in. The
    // other fields are read alike for both layouts, and writing the object again gives a 101
    // record.
    if (stored.versionE < 101) {
      float value = 0;
      inA.read(value);
      refDistanceE.set(0, 1, value);
    } else {
      refDistanceE.read(inA);
    }
    if (ascii) inA.read("ref center =");
    refCenterE.read(inA);
    if (ascii) inA.read("ref width =");
    inA.read(refWidthE);
    if (ascii) inA.read("ref height =");
    inA.read(refHeightE);
    if (ascii) inA.read("uv scale =");
    inA.read(uvScaleE);
    if (ascii) inA.read("y param =");
    yParamE.read(inA);
    if (ascii) inA.read("uv param =");
    uvParamE.read(inA);
    if (ascii) inA.read("y ref contrast =");
    inA.read(yRefContrastE);
    return inA;
  });
}
