#include "vision/vfs/vfs_image_projector.h"

#include "vision/egp/egp_graph_fit.h"
#include "vision/ets/ets_float_alt.h"
#include "vision/ets/ets_library.h"
#include "vision/vfs/vfs_records.h"

namespace {

constexpr int32 imageProjectorIndex = 2;
constexpr int32 vectorMapIndex = 35;  // of the maths library's table
constexpr int32 version = 102;
constexpr int32 maxSide = 4096;

const char* const readSignature = "esm_InStream& vfs_ImageProjector::read( esm_InStream& inA )";

}  // namespace

vfs_ImageProjector::vfs_ImageProjector(const vfs_ImageProjector& projectorA)
    : ert_RefCounter(), ebs_Object() {
  *this = projectorA;
}

vfs_ImageProjector& vfs_ImageProjector::operator=(const vfs_ImageProjector& projectorA) {
  if (&projectorA == this) return *this;
  vectorMapE = projectorA.vectorMapE;
  widthE = projectorA.widthE;
  heightE = projectorA.heightE;
  graphE = projectorA.graphE;
  normalizeLandmarksE = projectorA.normalizeLandmarksE;
  return *this;
}

ebs_Object& vfs_ImageProjector::operator=(const ebs_Object& objectA) {
  return vfs_assign(*this, objectA);
}

bool vfs_ImageProjector::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(classId());
}

const ebs_ClassId& vfs_ImageProjector::classId() const { return vfs_cid(imageProjectorIndex); }

esm_OutStream& vfs_ImageProjector::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), version, true);
  est_writeField(outA, "width =  ", widthE);
  est_writeField(outA, "height = ", heightE);
  est_writeMember(outA, "graph =  ", graphE);
  est_writeMember(outA, "vector map = ", vectorMapE);
  est_writeField(outA, "normalize landmarks = ", normalizeLandmarksE);
  return outA;
}

esm_InStream& vfs_ImageProjector::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  const int32 v = ebs_version(inA, classId(), version, true);
  vfs_ImageProjector p(*this);  // fields an older record lacks keep their values
  if (v < 101) {
    ets_FloatAlt alt;
    est_readMember(inA, "alt =", alt);
    p.vectorMapE = alt;
  }
  est_readField(inA, "width =", p.widthE);
  est_readField(inA, "height =", p.heightE);
  est_readMember(inA, "graph =", p.graphE);
  if (v >= 101) est_readMember(inA, "vector map =", p.vectorMapE);
  if (v >= 102) est_readField(inA, "normalize landmarks =", p.normalizeLandmarksE);
  if (p.widthE < 1 || p.widthE > maxSide || p.heightE < 1 || p.heightE > maxSide) {
    throw ert_Error("%s:\nimage size %i x %i outside 1 .. %i", readSignature, p.widthE, p.heightE,
                    maxSide);
  }
  *this = p;
  return inA;
}

void vfs_ImageProjector::project(const eim_ByteImage& imageA, const egp_SpatialGraph& graphA,
                                 ets_FloatVec& outVecA) const {
  const char* const signature =
      "void vfs_ImageProjector::project( const eim_ByteImage& imageA, const egp_SpatialGraph& "
      "graphA, ets_FloatVec& outVecA ) const";
  const auto& map =
      vfs_required<ets_VectorMap>(vectorMapE, ets_cid(vectorMapIndex), signature, "vectorMapE");
  if (widthE < 1 || widthE > maxSide || heightE < 1 || heightE > maxSide) {
    throw ert_Error("%s:\nimage size %i x %i outside 1 .. %i", signature, widthE, heightE, maxSide);
  }
  eim_ByteImage face;
  if (normalizeLandmarksE) {
    const ege_RBFMap2D rbf = egp_createRBFMap2D(graphE, graphA, ets_RIGID_MIRROR, ege_RBF_LINEAR);
    face.warpInverse(imageA, rbf, widthE, heightE);
  } else {
    face.warp(imageA, egp_alt2D(graphA, graphE, ets_RIGID_MIRROR), widthE, heightE);
  }
  const int32 n = face.width() * face.height();
  ets_FloatVec v;
  v.size(n);
  double sum = 0;
  for (int32 y = 0, i = 0; y < face.height(); ++y) {
    for (int32 x = 0; x < face.width(); ++x, ++i) {
      v[i] = face.pixel(x, y);
      sum += v[i];
    }
  }
  const float mean = n > 0 ? static_cast<float>(sum / n) : 0.0f;
  for (int32 i = 0; i < n; ++i) v[i] -= mean;
  v.normalize();
  outVecA = map.map(v);
}
