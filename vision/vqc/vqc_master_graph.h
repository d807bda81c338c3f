#ifndef VISION_VQC_VQC_MASTER_GRAPH_H_
#define VISION_VQC_VQC_MASTER_GRAPH_H_

// The built-in facial master graph: 68 landmark nodes (group bits
// 0X80000000, no edges, identity principal matrix) at mean face positions,
// in a frame where the eye nodes 0 and 1 lie about 2.0 apart on the x
// axis. It is the reference graph of the pre-template creator the
// quantized template converter makes for itself.

#include "vision/egp/egp_spatial_graph.h"

// The graph's object record as text; comment lines ("#") come first.
extern const char vqc_masterGraphText[];

// Reads the graph from the text on every call; nothing is cached.
egp_SpatialGraph vqc_masterGraph();

#endif  // VISION_VQC_VQC_MASTER_GRAPH_H_
