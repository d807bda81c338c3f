// Object records of the geometry library's clusters, as model files hold
// them: any record is loaded through the factory, and a cluster that loads is
// then measured, copied, painted, written again and aligned with itself, and
// a radial-basis map warps its own source points, so that a damaged record is
// refused instead of leaving points, radii or coefficients that do not match.
// The first byte chooses ascii (even) or binary (odd) records.

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "vision/ebs/ebs_object.h"
#include "vision/ege/ege_alt.h"
#include "vision/ege/ege_cluster_arr.h"
#include "vision/ege/ege_library.h"
#include "vision/ege/ege_rbf_map.h"
#include "vision/ert/ert_warning.h"
#include "vision/esm/esm_mem_stream.h"

namespace {

// A surface that draws nothing.
class NullGraphics : public egr_Graphics {
 public:
  ebs_ObjectPtr clone() const override {
    NullGraphics* copy = new NullGraphics;
    copy->unref();
    return ebs_ObjectPtr(copy);
  }
  void setColor(int32, int32, int32) const override {}
  void drawCircle(int32, int32, int32) const override {}
  void drawMarker(int32, int32, int32) const override {}
  void drawLine(int32, int32, int32, int32) const override {}
  void drawBitmap(int32, int32, int32, int32, const egr_Bitmap&, int32, int32, int32,
                  int32) const override {}
};

void use2D(const ege_Cluster2D& clusterA) {
  NullGraphics graphics;
  clusterA.paint(graphics, 1, 2);
  clusterA.boundingBox();
  clusterA.rmsDistance();
  ebs_ObjectPtr copy = clusterA.clone();
  ege_Cluster2D& cluster = dynamic_cast<ege_Cluster2D&>(*copy);
  cluster.append(ets_Float2DVec(1, 2));
  cluster.append(clusterA);
  cluster.scale(ets_Float2DVec(0, 0), 2);
  for (int32 type = 1; type <= 9; ++type) {
    try {
      clusterA.alt(clusterA, static_cast<ets_AltType>(type));
    } catch (const ert_Error&) {
    }
  }
}

void use3D(const ege_Cluster3D& clusterA) {
  NullGraphics graphics;
  clusterA.paint(graphics, 1, 2);
  ege_Cluster3D copy(clusterA);
  copy.append(clusterA);
  for (int32 type = 1; type <= 9; ++type) {
    try {
      clusterA.alt(clusterA, static_cast<ets_AltType>(type));
    } catch (const ert_Error&) {
    }
  }
  ege_rigidAlt(clusterA, ege_Cluster2D(clusterA));
}

// The maps solve a kernel system cubic in the cluster size.
constexpr int32 maxMapSize = 64;

void Quiet(const char*) {}

void useMaps(const ebs_Object& objectA) {
  try {
    if (const auto* m = dynamic_cast<const ege_RBFMap2D*>(&objectA)) {
      if (m->srcCluster().size() > maxMapSize) return;
      ege_Cluster2D moved;
      ege_mapCluster2D(*m, m->srcCluster(), moved);
      m->map(ets_Float2DVec(0.5f, -2));
    }
    if (const auto* m = dynamic_cast<const ege_RBFMap3D*>(&objectA)) {
      if (m->srcClusterE.size() > maxMapSize) return;
      for (int32 i = 0; i < m->srcClusterE.size(); ++i) m->map(m->srcClusterE[i]);
      m->map(ets_Float3DVec(0.5f, -2, 1));
    }
  } catch (const ert_Error&) {
  }
}

void use(const ebs_Object& objectA) {
  useMaps(objectA);
  if (const auto* c = dynamic_cast<const ege_Cluster2D*>(&objectA)) use2D(*c);
  if (const auto* c = dynamic_cast<const ege_Cluster3D*>(&objectA)) use3D(*c);
  if (const auto* arr = dynamic_cast<const ege_Cluster2DArr*>(&objectA)) {
    for (int32 i = 0; i < arr->size(); ++i) use2D((*arr)[i]);
  }
  if (const auto* arr = dynamic_cast<const ege_Cluster3DArr*>(&objectA)) {
    for (int32 i = 0; i < arr->size(); ++i) use3D((*arr)[i]);
  }
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    esm_OutMemStream out(type);
    objectA.write(out);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dataA, size_t sizeA) {
  if (sizeA == 0) return 0;
  ege_init();
  ert_setWarningOutput(Quiet);
  const esm_IOType type = (dataA[0] & 1) != 0 ? esm_IO_BINARY : esm_IO_ASCII;
  esm_InMemStream in(dataA + 1, static_cast<int64>(sizeA - 1), type);
  try {
    ebs_ObjectPtr object;
    object.load(in);
    if (object) use(*object);
  } catch (const ert_Error&) {
  }
  return 0;
}
