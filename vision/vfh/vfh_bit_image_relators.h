#ifndef VISION_VFH_VFH_BIT_IMAGE_RELATORS_H_
#define VISION_VFH_VFH_BIT_IMAGE_RELATORS_H_

// Block-matching relators for binary face images (vfh_BitImgCue). A grid
// of blocks of the first template is searched for in the second; each
// block gives a displacement, and the similarity is the share of grid
// points in large groups of neighbours whose displacements nearly agree.
// A true match moves the face as a smooth field, an impostor scatters the
// displacements.
//
// vfh_BitImgRelator places its grid at landmark nodes carried by the first
// template; vfh_BitImgRigid32Relator uses a fixed grid of 32 x 32 blocks
// searched exhaustively over plus or minus 32 pixels. Both keep their grid
// in member work state: one relator serves one thread at a time.

#include <vector>

#include "vision/ebs/ebs_object_frame.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/ege/ege_rbf_map.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/evc/evc_cue.h"
#include "vision/vfh/vfh_bit_image.h"

// The consistency score of a rows x cols grid of displacements (row-major,
// x and y apart): neighbours (left-right, up-down) are consistent when
// their squared displacement difference is below maxDevA squared; chains
// of consistent pairs form groups, each group of s > 2 points adds s - 2,
// and the sum is divided by the number of points (at most 1). labelsA is
// the work array of the group labels.
float vfh_consistencyScore(const std::vector<int32>& dxA, const std::vector<int32>& dyA,
                           int32 rowsA, int32 colsA, int32 maxDevA, std::vector<int32>& labelsA);

class vfh_BitImgRelator : public ebs_ObjectFrame<vfh_BitImgRelator, evc_Relator> {
 public:
  vfh_BitImgRelator() = default;
  vfh_BitImgRelator(const vfh_BitImgRelator& relatorA)
      : ert_RefCounter(), ebs_ObjectFrame(relatorA) {
    *this = relatorA;
  }

  using ebs_ObjectFrame::operator=;
  virtual vfh_BitImgRelator& operator=(const vfh_BitImgRelator& relatorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  using evc_Relator::sim;
  // The grid nodes of refGraphE moved onto the graph cue1A carries, their
  // blocks searched in cue2A.
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override;
  // The displacements of the last comparison's grid, in node order.
  const std::vector<int32>& dx() const { return dxE; }
  const std::vector<int32>& dy() const { return dyE; }

  int32 patchWidthE = 32;
  int32 searchWidthE = 96;
  int32 maxDevE = 0;
  ebs_ObjectRef refGraphE;
  int32 patchBitE = 12;
  int32 colsE = 0;

 private:
  mutable egp_SpatialGraph workGraphE;
  mutable ege_RBFMap2D rbfMapE;
  mutable std::vector<int32> dxE;
  mutable std::vector<int32> dyE;
  mutable std::vector<int32> labelsE;
};

class vfh_BitImgRigid32Relator : public ebs_ObjectFrame<vfh_BitImgRigid32Relator, evc_Relator> {
 public:
  vfh_BitImgRigid32Relator() = default;
  vfh_BitImgRigid32Relator(const vfh_BitImgRigid32Relator& relatorA)
      : ert_RefCounter(), ebs_ObjectFrame(relatorA) {
    *this = relatorA;
  }

  using ebs_ObjectFrame::operator=;
  virtual vfh_BitImgRigid32Relator& operator=(const vfh_BitImgRigid32Relator& relatorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Versions up to 1.01; 1.00 has no symmetric flag (false).
  esm_InStream& read(esm_InStream& inA) override;

  using evc_Relator::sim;
  // With symmetricE the mean of both directions.
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override;
  // The grid of word columns xbE .. xbE + colsE - 1 and 32-row bands
  // ybE .. ybE + rowsE - 1 of cue1A, each block searched in cue2A over
  // shifts of -32 .. 32 in both directions (dx outer, dy inner, the first
  // strict minimum winning). Both cues must have the same words per row and
  // rows, and the grid a block of margin inside them.
  float sim(const vfh_BitImgCue& cue1A, const vfh_BitImgCue& cue2A) const;
  // The displacements of the last comparison's grid, row-major.
  const std::vector<int32>& dx() const { return dxE; }
  const std::vector<int32>& dy() const { return dyE; }

  int32 xbE = 0;
  int32 ybE = 0;
  int32 colsE = 0;
  int32 rowsE = 0;
  int32 maxDevE = 0;
  bool symmetricE = false;

 private:
  mutable std::vector<int32> dxE;
  mutable std::vector<int32> dyE;
  mutable std::vector<int32> labelsE;
};

#endif  // VISION_VFH_VFH_BIT_IMAGE_RELATORS_H_
