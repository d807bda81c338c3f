// A bit-image landmark refiner read from a record through the object
// factory (the first byte picks ascii or binary) refines a fixed graph on a
// small fixed picture, once into a second graph and once in place: whatever
// the model holds, both calls must end, stay inside their images and report
// one activity per scan node. Models whose search alone would take long
// (many phases, wide search regions, many nodes, far-flung node clusters)
// are skipped.
#include <stddef.h>
#include <stdint.h>

#include "fuzz/common/fuzz_fail.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/ert/ert_error.h"
#include "vision/ert/ert_warning.h"
#include "vision/esm/esm_mem_stream.h"
#include "vision/vbf/vbf_advanced_local_detector.h"
#include "vision/vbf/vbf_library.h"
#include "vision/vision_libraries.h"

namespace {

void Quiet(const char*) {}

eim_ByteImage& Picture() {
  static eim_ByteImage picture;
  return picture;
}

egp_SpatialGraph& Graph() {
  static egp_SpatialGraph graph;
  return graph;
}

void DrawPicture() {
  eim_ByteImage& picture = Picture();
  picture.size(96, 80);
  for (int32 y = 0; y < 80; ++y) {
    for (int32 x = 0; x < 96; ++x) {
      const bool bright =
          (x >= 20 && x < 30 && y >= 20 && y < 28) || (x >= 60 && x < 72 && y >= 22 && y < 30);
      picture.pixel(x, y) = static_cast<uint8>(bright ? 200 : 50 + (x * y) % 9);
    }
  }
  const float points[4][2] = {{25, 24}, {66, 26}, {28, 58}, {64, 60}};
  for (int32 i = 0; i < 4; ++i) {
    auto& node = static_cast<egp_SpatialNode&>(Graph().insertNode());
    node.id = i;
    node.pos = ets_Float3DVec(points[i][0], points[i][1], 0);
  }
}

bool Spread(const ege_Cluster2D& clusterA) {
  const ets_FloatRect box = clusterA.boundingBox();
  return !(box.vecMax.x - box.vecMin.x <= 256 && box.vecMax.y - box.vecMin.y <= 256);
}

bool Spread(const ebs_ObjectRef& graphA) {
  const auto* graph = dynamic_cast<const egp_SpatialGraph*>(graphA.objectPtr.get());
  if (graph == nullptr) return false;
  const ets_FloatRect box = graph->boundingBox(0xFFFFFFFFu);
  return !(box.vecMax.x - box.vecMin.x <= 256 && box.vecMax.y - box.vecMin.y <= 256);
}

// Whether a search of this model takes too long for a fuzzing run.
bool Costly(const vbf_LocalDetector& detectorA) {
  if (const auto* plain = dynamic_cast<const vbf_LocalScanDetector*>(&detectorA)) {
    return plain->patchWidthE + plain->scanWidthE > 96 ||
           plain->patchHeightE + plain->scanHeightE > 96 || plain->nodeClusterE.size() > 32 ||
           Spread(plain->nodeClusterE) || Spread(plain->refGraphE);
  }
  const auto& advanced = static_cast<const vbf_AdvancedLocalScanDetector&>(detectorA);
  const int32 e = advanced.scaleExpE;
  return e > 2 || (advanced.patchWidthE << e) + advanced.scanWidthE > 96 ||
         (advanced.patchHeightE << e) + advanced.scanHeightE > 96 ||
         advanced.nodeClusterE.size() > 32 || Spread(advanced.nodeClusterE) ||
         Spread(advanced.refGraphE);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vision_initAllLibraries();
  ert_setWarningOutput(Quiet);
  DrawPicture();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  ebs_ObjectRef ref;
  try {
    esm_InMemStream in(data + 1, static_cast<int64>(size - 1),
                       data[0] % 2 == 0 ? esm_IO_ASCII : esm_IO_BINARY);
    ref.read(in);
  } catch (const ert_Error&) {
    return 0;
  }
  if (ref.isEmpty() || !ref.objectPtr->isKindOf(vbf_classIdArr[36])) return 0;
  const auto& detector = dynamic_cast<const vbf_LocalDetector&>(*ref.objectPtr);
  if (dynamic_cast<const vbf_LocalScanDetector*>(&detector) == nullptr &&
      dynamic_cast<const vbf_AdvancedLocalScanDetector*>(&detector) == nullptr) {
    return 0;
  }
  if (Costly(detector)) return 0;
  try {
    egp_SpatialGraph out;
    detector.process(Picture(), Graph(), out);
    const int32 nodes =
        dynamic_cast<const vbf_LocalScanDetector*>(&detector) != nullptr
            ? static_cast<const vbf_LocalScanDetector&>(detector).nodeClusterE.size()
            : static_cast<const vbf_AdvancedLocalScanDetector&>(detector).nodeClusterE.size();
    if (detector.actArr().size() != nodes) {
      fuzz_fail("%i activities for %i scan nodes", detector.actArr().size(), nodes);
    }
    egp_SpatialGraph same = Graph();
    detector.process(Picture(), same, same);
  } catch (const ert_Error&) {
  }
  return 0;
}
