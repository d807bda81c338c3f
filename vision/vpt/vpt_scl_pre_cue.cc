#include "vision/vpt/vpt_scl_pre_cue.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "vision/eim/eim_segm_lc_byte_image.h"
#include "vision/eim/eim_warp.h"
#include "vision/ert/ert_numerics.h"
#include "vision/esm/esm_mem_stream.h"
#include "vision/vfv/vfv_graph_node_distance.h"
#include "vision/vpi/vpi_pre_image.h"
#include "vision/vpt/vpt_jpv_pre_cue_creator.h"
#include "vision/vpt/vpt_library.h"

namespace {

constexpr int32 preCueVersion = 101;
constexpr int32 creatorVersion = 100;
constexpr float warpScaleThreshold = 3.0f;

const ebs_ClassId& preCueCid() { return vpt_classIdArr[1]; }
const ebs_ClassId& creatorCid() { return vpt_classIdArr[2]; }

const char* const createSig =
    "void vpt_SclPreCueCreator::createPreCue( const eim_Image& imageA, const egp_SpatialGraph& "
    "graphA, int32 idA, evc_PreCue& preCueA ) const";

// The crop rectangle of centre (xA, yA) and size wA x hA, one pixel added to
// its right and bottom edges, truncated and clipped to the picture.
ets_IntRect clippedRect(float xA, float yA, float wA, float hA, int32 widthA, int32 heightA) {
  const float x1 = xA - wA / 2, y1 = yA - hA / 2;
  const float x2 = xA + wA / 2 + 1.0f, y2 = yA + hA / 2 + 1.0f;
  ets_IntRect rect;
  rect.vecMin.x = std::clamp(ert_truncSat<int32>(x1), 0, widthA);
  rect.vecMin.y = std::clamp(ert_truncSat<int32>(y1), 0, heightA);
  rect.vecMax.x = std::clamp(ert_truncSat<int32>(x2), rect.vecMin.x, widthA);
  rect.vecMax.y = std::clamp(ert_truncSat<int32>(y2), rect.vecMin.y, heightA);
  return rect;
}

void translateByCorner(egp_SpatialGraph& graphA, const ets_IntRect& rectA) {
  graphA.translateXY(
      ets_Float2DVec(static_cast<float>(-rectA.vecMin.x), static_cast<float>(-rectA.vecMin.y)),
      0xFFFFFFFFu);
}

}  // namespace

// ---------------------------------------------------------------- vpt_SclPreCue

vpt_SclPreCue::vpt_SclPreCue(const vpt_SclPreCue& preCueA) : ert_RefCounter(), evc_PreCue(preCueA) {
  *this = preCueA;
}

const ebs_ClassId& vpt_SclPreCue::classId() const { return preCueCid(); }

ebs_Object& vpt_SclPreCue::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vpt_SclPreCue>(objectA, preCueCid(), true);
}

vpt_SclPreCue& vpt_SclPreCue::operator=(const vpt_SclPreCue& preCueA) {
  if (&preCueA == this) return *this;
  idE = preCueA.idE;
  imageE = preCueA.imageE;
  graphE = preCueA.graphE;
  binarySizeE = preCueA.binarySizeE;
  hashE = preCueA.hashE;
  return *this;
}

void vpt_SclPreCue::writeFields(esm_OutStream& outA) const {
  const bool ascii = outA.ioTypeE == esm_IO_ASCII;
  if (ascii) outA.write("id =    ");
  outA.write(idE);
  if (ascii) outA.write("\nimage = ");
  imageE.write(outA);
  if (ascii) outA.write("\ngraph = ");
  graphE.write(outA);
  if (ascii) outA.write("\nbinary size = ");
  outA.write(binarySizeE);
  if (ascii) outA.write("\nhash =        ");
  outA.write(hashE);
  if (ascii) outA.put('\n');
}

void vpt_SclPreCue::readFields(esm_InStream& inA) {
  const bool ascii = inA.ioTypeE == esm_IO_ASCII;
  if (ascii) inA.read("id =");
  inA.read(idE);
  if (ascii) inA.read("image =");
  imageE.read(inA);
  if (ascii) inA.read("graph =");
  graphE.read(inA);
  if (ascii) inA.read("binary size =");
  inA.read(binarySizeE);
  if (ascii) inA.read("hash =");
  inA.read(hashE);
}

esm_OutStream& vpt_SclPreCue::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_Version(preCueVersion).write(outA);
  vpi_writeSummedFields(outA, [this](esm_OutStream& fieldsA) { writeFields(fieldsA); });
  return outA;
}

esm_InStream& vpt_SclPreCue::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vpt_SclPreCue>(*this, [&]() -> esm_InStream& {
    const char* const signature = "esm_InStream& vpt_SclPreCue::read( esm_InStream& inA )";
    ebs_Object::read(inA);
    ebs_Version stored;
    stored.read(inA);
    ebs_Version(preCueVersion).checkNewer(stored, classId());
    // Text records and binary records before 1.01 hold the fields directly.
    if (inA.ioTypeE == esm_IO_ASCII || stored.versionE < 101) {
      readFields(inA);
      return inA;
    }
    const std::vector<uint8> payload = vpi_readSummedPayload(inA, signature);
    esm_InMemStream in(payload.data(), static_cast<int64>(payload.size()), esm_IO_BINARY);
    readFields(in);
    return inA;
  });
}

void vpt_SclPreCue::updateBinarySizeAndHash() {
  binarySizeE = 0;
  hashE = 0;
  esm_OutMemStream out(esm_IO_BINARY);
  write(out);
  binarySizeE = static_cast<int32>(out.size());
  uint32 hash = 0;
  const uint8* bytes = out.data();
  for (int64 i = 0; i < static_cast<int64>(out.size()); ++i) {
    hash += static_cast<uint32>(bytes[i]) << (i % 4);
  }
  hashE = hash;
}

// ---------------------------------------------------------------- vpt_SclPreCueCreator

vpt_SclPreCueCreator::vpt_SclPreCueCreator(const vpt_SclPreCueCreator& creatorA)
    : ert_RefCounter(), evc_PreCueCreator(creatorA) {
  *this = creatorA;
}

const ebs_ClassId& vpt_SclPreCueCreator::classId() const { return creatorCid(); }
const ebs_ClassId& vpt_SclPreCueCreator::preCueClassId() const { return preCueCid(); }

ebs_Object& vpt_SclPreCueCreator::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vpt_SclPreCueCreator>(objectA, creatorCid(), true);
}

evc_PreCueCreator& vpt_SclPreCueCreator::operator=(const evc_PreCueCreator& creatorA) {
  *this = static_cast<const ebs_Object&>(creatorA);
  return *this;
}

vpt_SclPreCueCreator& vpt_SclPreCueCreator::operator=(const vpt_SclPreCueCreator& creatorA) {
  if (&creatorA == this) return *this;
  refGraphE = creatorA.refGraphE;
  refDistanceE = creatorA.refDistanceE;
  refCenterE = creatorA.refCenterE;
  refWidthE = creatorA.refWidthE;
  refHeightE = creatorA.refHeightE;
  sclThrE = creatorA.sclThrE;
  return *this;
}

void vpt_SclPreCueCreator::createPreCue(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                                        int32 idA, evc_PreCue& preCueA) const {
  auto* target = dynamic_cast<vpt_SclPreCue*>(&preCueA);
  if (target == nullptr || !preCueA.isKindOf(preCueCid())) {
    throw ert_Error("%s:\ninvalid preCueA (%s); must be vpt_SclPreCue", createSig,
                    preCueA.classId().name);
  }
  const eim_ByteImage* y = nullptr;
  if (const auto* grey = dynamic_cast<const eim_ByteImage*>(&imageA)) {
    y = grey;
  } else if (const auto* segm = dynamic_cast<const eim_SegmLCByteImage*>(&imageA)) {
    y = &segm->yImage();
  } else {
    throw ert_Error("%s:\nunsupported imageA (%s); must be eim_ByteImage or eim_SegmLCByteImage",
                    createSig, imageA.classId().name);
  }
  if (refGraphE.isEmpty()) throw ert_Error("%s:\nno reference graph", createSig);
  const egp_SpatialGraph& ref =
      dynamic_cast<const egp_SpatialGraph&>(refGraphE.object(egp_SpatialGraph().classId()));

  const float f = vfv_graphNodeDistance(ref) / refDistanceE;
  ets_Float3DVec centre(0, 0, 0);
  const int32 n = ref.nodeCount();
  for (int32 i = 0; i < n; ++i) centre = centre + ref.node(i).pos;
  if (n > 0) {
    const float inv = 1.0f / static_cast<float>(n);
    centre = ets_Float3DVec(centre.x * inv, centre.y * inv, centre.z * inv);
  }
  const ets_Float3DVec q =
      centre + ets_Float3DVec(f * refCenterE.x, f * refCenterE.y, f * refCenterE.z);
  const vpt_CropPose pose = vpt_cropPose(ref, graphA, refWidthE, refHeightE);
  const ets_Float3DVec p = pose.alt.map(q);
  const float s = static_cast<float>(pose.scale * static_cast<double>(f));
  // A graph without the reference nodes, a zero reference distance or a
  // face graph that fixes no pose leave no crop size.
  if (!(s > 0 && std::isfinite(s) && std::isfinite(pose.width) && std::isfinite(pose.height) &&
        std::isfinite(p.x) && std::isfinite(p.y))) {
    throw ert_Error("%s:\nthe face graph gives no pose of the reference graph", createSig);
  }

  // Every node of the face follows the crop, also one in no group, and the
  // principal matrix with them; the groups stay the face's.
  egp_SpatialGraph graph = graphA;
  egp_selectEveryNode(graph);
  if (s < sclThrE) {
    const ets_IntRect rect =
        clippedRect(p.x, p.y, pose.width * s, pose.height * s, y->width(), y->height());
    target->imageE.copy(*y, rect);
    translateByCorner(graph, rect);
  } else if (sclThrE < 2.0f) {
    ets_Float3DAlt crop;
    const float inv = 1.0f / s;
    crop.mat = ets_Float3DMat(inv, 0, 0, 0, inv, 0, 0, 0, inv);
    crop.vec =
        ets_Float3DVec(pose.width / 2 - inv * p.x, pose.height / 2 - inv * p.y, 0 - inv * p.z);
    eim_filterWarp(target->imageE, *y, ets_Float2DAlt(crop), lrintf(pose.width),
                   lrintf(pose.height), true, warpScaleThreshold);
    graph.transformInPlace(crop, 0xFFFFFFFFu);
  } else {
    const int32 k = std::max(ert_truncSat<int32>(s), 1);
    ets_IntRect rect =
        clippedRect(p.x, p.y, pose.width * s, pose.height * s, y->width(), y->height());
    rect.vecMax.x -= (rect.vecMax.x - rect.vecMin.x) % k;
    rect.vecMax.y -= (rect.vecMax.y - rect.vecMin.y) % k;
    const int32 w = (rect.vecMax.x - rect.vecMin.x) / k, h = (rect.vecMax.y - rect.vecMin.y) / k;
    const float norm = static_cast<float>(1.0 / (static_cast<double>(k) * k));
    eim_ByteImage& out = target->imageE;
    out.size(w, h);
    for (int32 by = 0; by < h; ++by) {
      for (int32 bx = 0; bx < w; ++bx) {
        int64 sum = 0;
        for (int32 yy = 0; yy < k; ++yy) {
          const uint8* row = y->pixels() +
                             static_cast<int64>(rect.vecMin.y + by * k + yy) * y->width() +
                             rect.vecMin.x + bx * k;
          for (int32 xx = 0; xx < k; ++xx) sum += row[xx];
        }
        out.pixel(bx, by) =
            static_cast<uint8>(std::clamp<long>(lrintf(static_cast<float>(sum) * norm), 0, 255));
      }
    }
    translateByCorner(graph, rect);
    graph.scale(ets_Float3DVec(0, 0, 0), 0xFFFFFFFFu, static_cast<float>(1.0 / k));
  }
  egp_copyGroups(graphA, graph);
  target->graphE = graph;
  target->idE = idA;
  target->updateBinarySizeAndHash();
}

esm_OutStream& vpt_SclPreCueCreator::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_Version(creatorVersion).write(outA);
  const bool ascii = outA.ioTypeE == esm_IO_ASCII;
  if (ascii) outA.write("ref graph =    ");
  refGraphE.write(outA);
  if (ascii) outA.write("\nref distance = ");
  outA.write(refDistanceE);
  if (ascii) outA.write("\nref center =   ");
  refCenterE.write(outA);
  if (ascii) outA.write("\nref width =    ");
  outA.write(refWidthE);
  if (ascii) outA.write("\nref height =   ");
  outA.write(refHeightE);
  if (ascii) outA.write("\nscl thr =      ");
  outA.write(sclThrE);
  if (ascii) outA.put('\n');
  return outA;
}

esm_InStream& vpt_SclPreCueCreator::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vpt_SclPreCueCreator>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_Version stored;
    stored.read(inA);
    ebs_Version(creatorVersion).checkNewer(stored, classId());
    const bool ascii = inA.ioTypeE == esm_IO_ASCII;
    if (ascii) inA.read("ref graph =");
    refGraphE.read(inA);
    if (!refGraphE.isEmpty()) refGraphE.object(egp_SpatialGraph().classId());
    if (ascii) inA.read("ref distance =");
    inA.read(refDistanceE);
    if (ascii) inA.read("ref center =");
    refCenterE.read(inA);
    if (ascii) inA.read("ref width =");
    inA.read(refWidthE);
    if (ascii) inA.read("ref height =");
    inA.read(refHeightE);
    if (ascii) inA.read("scl thr =");
    inA.read(sclThrE);
    return inA;
  });
}
