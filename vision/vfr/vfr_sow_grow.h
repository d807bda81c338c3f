#ifndef VISION_VFR_VFR_SOW_GROW_H_
#define VISION_VFR_VFR_SOW_GROW_H_

// The sow-grow clustering routine. Among a batch of cues it links the pairs
// whose similarity lies above the threshold, plants cluster seeds at the
// cues with the densest neighbourhoods, grows the clusters along the
// strongest remaining links, optionally fuses densely linked clusters,
// dissolves the clusters that kept a single member and splits the ones that
// exceed a maximum size. The assign form only grows existing clusters.
//
// A batch is a list of indices into the caller's cue collection; the cues
// are shared, never copied. Nothing is kept between calls.
//
// With separateStampsA, cues whose relator image stamps are equal and not 0
// (faces of one picture) are linked only as near-duplicates, and growing and
// dissolving never put one into a cluster that already holds another of
// them that is not its near-duplicate. Sowing, fusing and splitting ignore
// stamps. With every stamp 0 the result is that of the plain flow.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_collections.h"
#include "vision/evc/evc_cue.h"

struct vfr_SowGrowParams {
  // Link threshold when the call passes a negative one.
  float simThrE = 0.7f;
  // Links above it count as near-duplicates and weigh little when sowing.
  float maxSimThrE = 0.98f;
  // Clusters are fused only when it is below 1.
  float fuseThrE = 1.0f;
};

// Labels for the batch cueArrA[batchA[i]]: contiguous cluster labels from 0,
// -1 for the cues left unclustered. maxClusterSizeA <= 0 sets no limit.
ebs_IntArr vfr_sowGrowCreate(const vfr_SowGrowParams& paramsA, const ebs_ObjectCollection& cueArrA,
                             const ebs_IntArr& batchA, const evc_Relator& relatorA, float thrA,
                             int32 maxClusterSizeA, bool separateStampsA = false);

// The batch starts with the ids idArrA[batchA[i]] (-1: unassigned); the
// unassigned cues join the clusters they link to, and the labels are written
// back to idArrA at the same cues. Assigned cues never change their id.
void vfr_sowGrowAssign(const vfr_SowGrowParams& paramsA, const ebs_ObjectCollection& cueArrA,
                       const ebs_IntArr& batchA, const evc_Relator& relatorA, ebs_IntArr& idArrA,
                       float thrA, bool separateStampsA = false);

#endif  // VISION_VFR_VFR_SOW_GROW_H_
