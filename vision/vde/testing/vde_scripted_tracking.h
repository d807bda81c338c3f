#ifndef VISION_VDE_TESTING_VDE_SCRIPTED_TRACKING_H_
#define VISION_VDE_TESTING_VDE_SCRIPTED_TRACKING_H_

// A tracking module for tests of motion correction: each run keeps a copy
// of the graph it was given under epi_MAIN_SPATIAL_GRAPH, then moves every
// node by the offset of the current frame (the last one again once the
// script is used up), or drops the graph's last node to change its
// topology. Its class, esa_TrackingModule, belongs to the test library that
// esa_init() registers.

#include <vector>

#include "vision/egp/egp_spatial_graph.h"
#include "vision/epi/epi_module.h"

class esa_TrackingModule : public epi_Module {
 public:
  esa_TrackingModule() { processApprovedOnlyE = false; }
  esa_TrackingModule(const esa_TrackingModule& moduleA) : ert_RefCounter(), epi_Module(moduleA) {
    *this = moduleA;
  }

  using epi_Module::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  epi_Module& operator=(const epi_Module& moduleA) override;
  esa_TrackingModule& operator=(const esa_TrackingModule& moduleA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void inProcess() const override;

  std::vector<ets_Float3DVec> offsetsE;
  bool dropLastNodeE = false;
  // The graphs the runs were given, oldest first.
  mutable std::vector<egp_SpatialGraph> seenE;
};

#endif  // VISION_VDE_TESTING_VDE_SCRIPTED_TRACKING_H_
