#ifndef VISION_EGE_EGE_ALT_H_
#define VISION_EGE_EGE_ALT_H_

// The rigid fit of a 3D point cluster onto a 2D one (a scaled orthographic
// camera). The plane and space fits between clusters of one dimension are
// ege_Cluster2D::alt and ege_Cluster3D::alt.

#include "vision/ege/ege_cluster2d.h"
#include "vision/ege/ege_cluster3d.h"

// The transform whose first two rows project the points of srcA onto those
// of dstA with one rotation and one scale; the third row completes the
// rotation. A flat source (all z alike) is fitted in its plane.
ets_Float3DAlt ege_rigidAlt(const ege_Cluster3D& srcA, const ege_Cluster2D& dstA);

#endif  // VISION_EGE_EGE_ALT_H_
