#ifndef VISION_VFR_VFR_TOOLKIT_GRAPH_CREATOR_H_
#define VISION_VFR_VFR_TOOLKIT_GRAPH_CREATOR_H_

// vfr_ToolkitGraphCreator fills the toolkit entries that the public module
// interface reads back from the face graph that earlier modules left in the
// carrier: epi_TOOLKIT_BOUNDING_BOX, the box of the face graph, and
// epi_TOOLKIT_GRAPH, either the configured output graph warped onto the
// landmarks or a selection of the face graph's nodes. It writes into the
// carrier that in() shares; out() is the module default.
//
// Record (after the epi_Module record): the long header
// "vfr_ToolkitGraphCreator version = 1.02", then "id arr = ",
// "group bf mask = " (ascii hexadecimal), "max nodes = " (from 1.01) and
// "out graph ref = " (from 1.02); binary the same order without keys.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_object_frame.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/ebs/ebs_value_types.h"
#include "vision/epi/epi_module.h"

class vfr_ToolkitGraphCreator : public ebs_ObjectFrame<vfr_ToolkitGraphCreator, epi_Module> {
 public:
  vfr_ToolkitGraphCreator() = default;
  vfr_ToolkitGraphCreator(const vfr_ToolkitGraphCreator& creatorA)
      : ert_RefCounter(), ebs_ObjectFrame(creatorA) {
    *this = creatorA;
  }
  ~vfr_ToolkitGraphCreator() override = default;

  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Box of the whole face graph, then the toolkit graph: with an output
  // graph that graph mapped onto the face graph's shared nodes (rigid with
  // mirroring plus a linear radial basis); without, up to maxNodesE nodes
  // of the face graph, the requested ids first, inserted at the front so
  // that the list ends with the first requested node. Requested nodes must
  // carry every bit of groupBfMaskE. Throws when the face graph is
  // missing, a requested id is not found or fewer nodes than requested
  // could be extracted; the nodes already inserted stay.
  void inProcess() const override;
  // The module part and all four fields, the output graph cloned.
  virtual vfr_ToolkitGraphCreator& operator=(const vfr_ToolkitGraphCreator& creatorA);

  // Node ids to extract, in output order.
  ebs_IntArr idArrE;
  // Group bits a requested node must carry; 0 asks for none.
  ebs_BitField groupBfMaskE;
  int32 maxNodesE = 3;
  // Optional egp_SpatialGraph warped onto the landmarks.
  ebs_ObjectRef outGraphRefE;
};

#endif  // VISION_VFR_VFR_TOOLKIT_GRAPH_CREATOR_H_
