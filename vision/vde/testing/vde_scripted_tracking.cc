#include "vision/vde/testing/vde_scripted_tracking.h"

#include "vision/vde/testing/vde_scripted_parts.h"

namespace {

constexpr int32 trackingIndex = 7;

}  // namespace

ebs_Object& esa_TrackingModule::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<esa_TrackingModule>(objectA, esa_classIdArr[trackingIndex], true);
}

epi_Module& esa_TrackingModule::operator=(const epi_Module& moduleA) {
  return *this = ebs_convertible<esa_TrackingModule>(moduleA, esa_classIdArr[trackingIndex], true);
}

esa_TrackingModule& esa_TrackingModule::operator=(const esa_TrackingModule& moduleA) {
  if (&moduleA == this) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(moduleA));
  offsetsE = moduleA.offsetsE;
  dropLastNodeE = moduleA.dropLastNodeE;
  return *this;
}

const ebs_ClassId& esa_TrackingModule::classId() const { return esa_classIdArr[trackingIndex]; }

esm_OutStream& esa_TrackingModule::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  outA.write(static_cast<int32>(offsetsE.size()));
  for (const ets_Float3DVec& offset : offsetsE) offset.write(outA);
  return outA.write(dropLastNodeE);
}

esm_InStream& esa_TrackingModule::read(esm_InStream& inA) {
  epi_Module::read(inA);
  int32 n = 0;
  inA.read(n);
  offsetsE.assign(static_cast<size_t>(n > 0 && n < 1000 ? n : 0), ets_Float3DVec());
  for (ets_Float3DVec& offset : offsetsE) offset.read(inA);
  return inA.read(dropLastNodeE);
}

void esa_TrackingModule::inProcess() const {
  egp_SpatialGraph& graph = dcr().spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  seenE.push_back(graph);
  if (dropLastNodeE) {
    ebs_IntArr keep;
    keep.size(graph.nodeCount() - 1);
    for (int32 i = 0; i < keep.size(); ++i) keep[i] = i;
    const egp_SpatialGraph whole = graph;
    graph.subGraph(whole, keep, egp_NODE_INDEX, nullptr);
    return;
  }
  if (offsetsE.empty()) return;
  const size_t frame = std::min(seenE.size(), offsetsE.size()) - 1;
  graph.translate(offsetsE[frame]);
}
