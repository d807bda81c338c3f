#include "vision/vfr/vfr_sow_grow_stamp_clusterer.h"

#include "vision/ert/ert_error.h"
#include "vision/vfr/vfr_library.h"
#include "vision/vfr/vfr_sow_grow_clusterer.h"

namespace {

constexpr int32 clustererIndex = 0x38;
constexpr int32 recordVersion = 100;

}  // namespace

const ebs_ClassId& vfr_SowGrowStampClusterer::classId() const {
  return vfr_classIdArr[clustererIndex];
}

vfr_SowGrowStampClusterer& vfr_SowGrowStampClusterer::operator=(
    const vfr_SowGrowStampClusterer& clustererA) {
  if (this == &clustererA) return *this;
  evc_Clusterer::operator=(clustererA);
  paramsE = clustererA.paramsE;
  createClustersPairsCapE = clustererA.createClustersPairsCapE;
  assignClustersPairsCapE = clustererA.assignClustersPairsCapE;
  return *this;
}

esm_OutStream& vfr_SowGrowStampClusterer::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vfr_writeSowGrowFields(outA, paramsE, createClustersPairsCapE, assignClustersPairsCapE);
  return outA;
}

esm_InStream& vfr_SowGrowStampClusterer::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, classId(), recordVersion, true);
  vfr_readSowGrowFields(inA, paramsE, createClustersPairsCapE, assignClustersPairsCapE);
  return inA;
}

int32 vfr_SowGrowStampClusterer::createClusters(const ebs_ObjectCollection& cueArrA,
                                                const evc_Relator& relatorA, ebs_IntArr& idArrA,
                                                float thrA, int32 maxClusterSizeA) const {
  return vfr_sowGrowCreateClusters(
      paramsE, createClustersPairsCapE, true,
      "int32 vfr_SowGrowStampClusterer::createClusters( const ebs_ObjectCollection& cueArrA, "
      "const evc_Relator& relatorA, ebs_IntArr& idArrA, float thrA, int32 maxClusterSizeA ) const",
      cueArrA, relatorA, idArrA, thrA, maxClusterSizeA);
}

int32 vfr_SowGrowStampClusterer::assignClusters(const ebs_ObjectCollection& cueArrA,
                                                const evc_Relator& relatorA, ebs_IntArr& idArrA,
                                                float thrA) const {
  return vfr_sowGrowAssignClusters(
      paramsE, assignClustersPairsCapE, true,
      "int32 vfr_SowGrowStampClusterer::assignClusters( const ebs_ObjectCollection& cueArrA, "
      "const evc_Relator& relatorA, ebs_IntArr& idArrA, float thrA ) const",
      cueArrA, relatorA, idArrA, thrA);
}

int32 vfr_SowGrowStampClusterer::createClusterSubSet(const ebs_ObjectCollection& cueArrA,
                                                     const evc_Relator& relatorA, int32 countA,
                                                     ebs_IntArr& indexArrA) const {
  return vfr_sowGrowClusterSubSet(cueArrA, relatorA, countA, indexArrA);
}

int32 vfr_SowGrowStampClusterer::createClusterSubSet(const evc_Relator&, float, const ebs_IntArr&,
                                                     evc_CueInfoArr&) const {
  throw ert_Error(
      "%s:\nThis function is not supported by the current clusterer module (%s).\nYou might want "
      "to check for a newer module version.\n",
      "int32 vfr_SowGrowStampClusterer::createClusterSubSet( const evc_Relator& relatorA, float "
      "thrA, const ebs_IntArr& subSetA, evc_CueInfoArr& cueInfoArrA ) const",
      classId().name);
}
