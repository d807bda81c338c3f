// Stored binary face-image templates compared by the block-matching
// relators: the input holds two cue records (the first byte picks the
// form, the next two the length of the first record), compared by the rigid
// relator on a small grid both ways and with itself, and by the landmark
// grid relator through the graph the first cue carries. Nothing may read
// outside either template.
#include <stddef.h>
#include <stdint.h>

#include "vision/ebs/ebs_object_ref.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/ert/ert_error.h"
#include "vision/ert/ert_warning.h"
#include "vision/esm/esm_mem_stream.h"
#include "vision/vfh/vfh_bit_image_relators.h"
#include "vision/vision_libraries.h"

namespace {

void Quiet(const char*) {}

const vfh_BitImgCue* ReadCue(const uint8_t* dataA, size_t sizeA, esm_IOType typeA,
                             ebs_ObjectRef& refA) {
  try {
    esm_InMemStream in(dataA, static_cast<int64>(sizeA), typeA);
    refA.read(in);
  } catch (const ert_Error&) {
    return nullptr;
  }
  return dynamic_cast<const vfh_BitImgCue*>(refA.objectPtr.get());
}

egp_SpatialGraph GridGraph() {
  egp_SpatialGraph graph;
  for (int32 i = 0; i < 4; ++i) {
    auto& node = dynamic_cast<egp_SpatialNode&>(graph.insertNode());
    node.id = i;
    node.bf = ebs_BitField((1u << 12) | 1u);
    node.pos = ets_Float3DVec(20.0f + 30.0f * (i % 2), 20.0f + 30.0f * (i / 2), 0.0f);
  }
  return graph;
}

template <typename Action>
void Guarded(Action actionA) {
  try {
    actionA();
  } catch (const ert_Error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vision_initAllLibraries();
  ert_setWarningOutput(Quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const esm_IOType type = data[0] % 2 == 0 ? esm_IO_ASCII : esm_IO_BINARY;
  size_t first = (static_cast<size_t>(data[1]) << 8) | data[2];
  data += 3;
  size -= 3;
  if (first > size) first = size;
  ebs_ObjectRef ref1;
  ebs_ObjectRef ref2;
  const vfh_BitImgCue* cue1 = ReadCue(data, first, type, ref1);
  const vfh_BitImgCue* cue2 = ReadCue(data + first, size - first, type, ref2);
  if (cue1 == nullptr) return 0;
  if (cue2 == nullptr) cue2 = cue1;

  vfh_BitImgRigid32Relator rigid;
  rigid.xbE = 1;
  rigid.ybE = 1;
  rigid.colsE = 1;
  rigid.rowsE = 1;
  rigid.maxDevE = 2;
  rigid.symmetricE = true;
  Guarded([&] { rigid.sim(*cue1, *cue2); });
  Guarded([&] { rigid.sim(*cue1, *cue1); });

  for (const int32 p : {16, 32}) {
    vfh_BitImgRelator grid;
    grid.patchWidthE = p;
    grid.searchWidthE = 16;
    grid.maxDevE = 2;
    grid.refGraphE = GridGraph();
    grid.colsE = 2;
    Guarded([&] { grid.sim(*cue1, *cue2); });
  }
  return 0;
}
