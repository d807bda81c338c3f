#ifndef VISION_VPT_VPT_GRAPH_CODING_H_
#define VISION_VPT_VPT_GRAPH_CODING_H_

// The compact form of the landmark graph of a stored face crop: node count,
// principal matrix at 1/65536, node positions at 1/256, ids and bit fields,
// each as an offset 32-bit field spread over four byte planes, and the whole
// run-length coded. Graphs with edges are not encoded.

#include "vision/ebs/ebs_arrays.h"
#include "vision/egp/egp_spatial_graph.h"

// Stores the nearest int32 to valueA (limited to the int32 range) as an
// offset 32-bit field at posA, its bytes strideA apart.
void vpt_storeFloat(float valueA, uint8* posA, int32 strideA);
// The offset 32-bit field at posA as a float.
float vpt_loadFloat(const uint8* posA, int32 strideA);

void vpt_graphEncode(const egp_SpatialGraph& graphA, ebs_ByteArr& outA);
// A new graph from the bytes of vpt_graphEncode; damaged bytes throw.
egp_SpatialGraph vpt_graphDecode(const ebs_ByteArr& inA);

#endif  // VISION_VPT_VPT_GRAPH_CODING_H_
