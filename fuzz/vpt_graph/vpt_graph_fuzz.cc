// The landmark graphs of stored face crops as they come back from storage:
// the bytes are decoded as a compact graph; a graph that decodes must encode
// to a stream that decodes to the same nodes. Nothing may read outside the
// bytes or allocate more than they can encode.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "fuzz/common/fuzz_fail.h"
#include "vision/ert/ert_error.h"
#include "vision/vpt/vpt_graph_coding.h"
#include "vision/vpt/vpt_library.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vpt_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  ebs_ByteArr in;
  in.size(static_cast<int32>(size));
  if (size > 0) memcpy(in.arrPtrE, data, size);
  egp_SpatialGraph graph;
  try {
    graph = vpt_graphDecode(in);
  } catch (const ert_Error&) {
    return 0;
  }
  ebs_ByteArr again;
  vpt_graphEncode(graph, again);
  const egp_SpatialGraph back = vpt_graphDecode(again);
  if (back.nodeCount() != graph.nodeCount()) fuzz_fail("node count changed on re-encoding");
  for (int32 i = 0; i < graph.nodeCount(); ++i) {
    if (back.node(i).id != graph.node(i).id || back.node(i).bf.bitsE != graph.node(i).bf.bitsE) {
      fuzz_fail("node %d changed on re-encoding", i);
    }
  }
  return 0;
}
