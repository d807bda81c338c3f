#include "vision/vfr/vfr_cluster_relators.h"

#include <cmath>

#include "vision/ebs/ebs_arithmetic.h"
#include "vision/ert/ert_error.h"
#include "vision/evc/evc_library.h"
#include "vision/vfr/vfr_library.h"
#include "vision/vfr/vfr_records.h"

namespace {

constexpr int32 stdIndex = 0x35;
constexpr int32 simMapIndex = 0x39;
constexpr int32 recordVersion = 100;
// evc_ClusterRelator in the evc class table.
constexpr int32 clusterRelatorIndex = 0x17;
constexpr uint64 randomModulus = 0x7fffffff;

constexpr const char* consistencySignature =
    "void vfr_SimMapClusterRelator::checkConsistency() const";

const evc_Cue& elementCue(const ebs_ObjectCollection& clusterA, int32 indexA) {
  const ebs_Object& element = clusterA.elementObject(indexA);
  const auto* cue = dynamic_cast<const evc_Cue*>(&element);
  if (cue == nullptr) {
    throw ert_Error("const evc_Cue& vfr cluster element:\n'%s' is not a cue",
                    element.classId().name);
  }
  return *cue;
}

// Sum, sum of squares and maximum (from 0) of the similarities seen.
struct SimFold {
  double sum = 0.0;
  double squares = 0.0;
  float max = 0.0f;
  int64 count = 0;

  void add(float sA) {
    sum += sA;
    squares += static_cast<double>(sA) * sA;
    if (sA > max) max = sA;
    ++count;
  }

  float result(vfr_SimNorm normA) const {
    if (count == 0) return 0.0f;
    switch (normA) {
      case vfr_SIM_NORM_MAX:
        return max;
      case vfr_SIM_NORM_AVG:
        return static_cast<float>(sum / static_cast<double>(count));
      case vfr_SIM_NORM_RMS:
        return static_cast<float>(std::sqrt(squares / static_cast<double>(count)));
    }
    return 0.0f;
  }
};

void writeNorm(esm_OutStream& outA, const char* keyA, vfr_SimNorm normA) {
  vfr_writeKey(outA, keyA);
  outA << normA;
  vfr_newLine(outA);
}

void readNorm(esm_InStream& inA, const char* keyA, vfr_SimNorm& normA) {
  vfr_readKey(inA, keyA);
  inA >> normA;
  // A binary value without a name is refused here, as an unknown name is.
  vfr_name(normA);
}

}  // namespace

// ---------------------------------------------------------------- vfr_StdClusterRelator

vfr_StdClusterRelator& vfr_StdClusterRelator::operator=(const vfr_StdClusterRelator& relatorA) {
  if (&relatorA == this) return *this;
  compareClustersPairsCapE = relatorA.compareClustersPairsCapE;
  compareClustersNormE = relatorA.compareClustersNormE;
  compareToClusterNormE = relatorA.compareToClusterNormE;
  return *this;
}

const ebs_ClassId& vfr_StdClusterRelator::classId() const { return vfr_classIdArr[stdIndex]; }

esm_OutStream& vfr_StdClusterRelator::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vfr_endLine(outA);
  vfr_writeLine(outA, "compare clusters pairs cap = ", compareClustersPairsCapE);
  writeNorm(outA, "compare clusters norm =      ", compareClustersNormE);
  writeNorm(outA, "compare to cluster norm =    ", compareToClusterNormE);
  return outA;
}

esm_InStream& vfr_StdClusterRelator::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfr_StdClusterRelator>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    int32 cap = 0;
    vfr_readLine(inA, "compare clusters pairs cap =", cap);
    compareClustersPairsCap(cap);
    readNorm(inA, "compare clusters norm =", compareClustersNormE);
    readNorm(inA, "compare to cluster norm =", compareToClusterNormE);
    return inA;
  });
}

void vfr_StdClusterRelator::compareClustersPairsCap(int32 capA) {
  if (capA == 0 || capA < -1)
    throw ert_Error(
        "void vfr_StdClusterRelator::compareClustersPairsCap( int32 capA ):\n"
        "compare clusters pairs cap (%i) must be -1 or at least 1",
        capA);
  compareClustersPairsCapE = capA;
}

float vfr_StdClusterRelator::compareClusters(const evc_Relator& relatorA,
                                             const ebs_ObjectCollection& cluster1A,
                                             const ebs_ObjectCollection& cluster2A) const {
  return vfr_compareClusters(relatorA, cluster1A, cluster2A, compareClustersPairsCapE,
                             compareClustersNormE);
}

float vfr_StdClusterRelator::compareToCluster(const evc_Relator& relatorA, const evc_Cue& cueA,
                                              const ebs_ObjectCollection& clusterA) const {
  return vfr_compareToCluster(relatorA, cueA, clusterA, compareToClusterNormE);
}

float vfr_compareClusters(const evc_Relator& relatorA, const ebs_ObjectCollection& cluster1A,
                          const ebs_ObjectCollection& cluster2A, int32 pairsCapA,
                          vfr_SimNorm normA) {
  const int64 size1 = cluster1A.size();
  const int64 size2 = cluster2A.size();
  const int64 pairs = size1 * size2;
  SimFold fold;
  if (pairs == 0) return 0.0f;
  if (pairsCapA < 0 || pairs < pairsCapA) {
    for (int32 i = 0; i < size1; ++i) {
      const evc_Cue& cue1 = elementCue(cluster1A, i);
      for (int32 j = 0; j < size2; ++j) fold.add(relatorA.sim(cue1, elementCue(cluster2A, j)));
    }
  } else {
    // The same pairs on every call: the sequence starts from 0 each time.
    uint32 seed = 0;
    for (int32 k = 0; k < pairsCapA; ++k) {
      const uint32 r1 = ebs_random(seed);
      const uint32 r2 = ebs_random(r1);
      seed = r2;
      const auto i = static_cast<int32>(static_cast<uint64>(size1) * r1 / randomModulus);
      const auto j = static_cast<int32>(static_cast<uint64>(size2) * r2 / randomModulus);
      fold.add(relatorA.sim(elementCue(cluster1A, i), elementCue(cluster2A, j)));
    }
  }
  // A cap of 0 draws nothing and so gives 0, as no pairs do.
  return fold.result(normA);
}

float vfr_compareToCluster(const evc_Relator& relatorA, const evc_Cue& cueA,
                           const ebs_ObjectCollection& clusterA, vfr_SimNorm normA) {
  SimFold fold;
  for (int32 j = 0; j < clusterA.size(); ++j) fold.add(relatorA.sim(cueA, elementCue(clusterA, j)));
  return fold.result(normA);
}

// ---------------------------------------------------------------- vfr_SimMapClusterRelator

vfr_SimMapClusterRelator& vfr_SimMapClusterRelator::operator=(
    const vfr_SimMapClusterRelator& relatorA) {
  if (&relatorA == this) return *this;
  clusterRelatorE = relatorA.clusterRelatorE;
  applyToCompareClustersE = relatorA.applyToCompareClustersE;
  applyToCompareToClusterE = relatorA.applyToCompareToClusterE;
  clusterSizeCapE = relatorA.clusterSizeCapE;
  aE = relatorA.aE;
  bE = relatorA.bE;
  tMinE = relatorA.tMinE;
  tMaxE = relatorA.tMaxE;
  return *this;
}

const ebs_ClassId& vfr_SimMapClusterRelator::classId() const { return vfr_classIdArr[simMapIndex]; }

esm_OutStream& vfr_SimMapClusterRelator::write(esm_OutStream& outA) const {
  // read refuses a relator that breaks these rules, so it is not written
  // either; the check comes first so that nothing reaches the stream.
  checkConsistency();
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vfr_endLine(outA);
  vfr_writeLine(outA, "cluster relator =           ", clusterRelatorE);
  vfr_writeLine(outA, "apply to compareClusters =  ", applyToCompareClustersE);
  vfr_writeLine(outA, "apply to compareToCluster = ", applyToCompareToClusterE);
  vfr_writeLine(outA, "cluster size cap =          ", clusterSizeCapE);
  vfr_writeLine(outA, "a =     ", aE);
  vfr_writeLine(outA, "b =     ", bE);
  vfr_writeLine(outA, "t min = ", tMinE);
  vfr_writeLine(outA, "t max = ", tMaxE);
  return outA;
}

esm_InStream& vfr_SimMapClusterRelator::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfr_SimMapClusterRelator>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    vfr_readLine(inA, "cluster relator =", clusterRelatorE);
    vfr_readLine(inA, "apply to compareClusters =", applyToCompareClustersE);
    vfr_readLine(inA, "apply to compareToCluster =", applyToCompareToClusterE);
    vfr_readLine(inA, "cluster size cap =", clusterSizeCapE);
    vfr_readLine(inA, "a =", aE);
    vfr_readLine(inA, "b =", bE);
    vfr_readLine(inA, "t min =", tMinE);
    vfr_readLine(inA, "t max =", tMaxE);
    checkConsistency();
    return inA;
  });
}

void vfr_SimMapClusterRelator::checkConsistency() const {
  if (clusterRelatorE.isEmpty() ||
      !clusterRelatorE.objectPtr->isKindOf(evc_classIdArr[clusterRelatorIndex])) {
    throw ert_Error("%s:\nmissing or incorrect clusterRelatorE", consistencySignature);
  }
  if (clusterSizeCapE < 1) throw ert_Error("%s:\nclusterSizeCapE < 1", consistencySignature);
  if (bE < 0) throw ert_Error("%s:\nbE < 0", consistencySignature);
  if (aE + tMaxE > 1.0f) throw ert_Error("%s:\ntMaxE + aE > 1.0", consistencySignature);
  if (static_cast<double>(tMinE + aE) - bE * std::log10(static_cast<double>(clusterSizeCapE)) <
      0.0) {
    throw ert_Error("%s:\ntMinE + aE - bE * log10( double( clusterSizeCapE ) ) < 0.0",
                    consistencySignature);
  }
}

float vfr_SimMapClusterRelator::map(float simA, double sizeA) const {
  double m = sizeA < clusterSizeCapE ? sizeA : static_cast<double>(clusterSizeCapE);
  if (m < 1.0) m = 1.0;
  const double s = simA;
  double offset = aE - bE * std::log10(m);
  // The fades reach 0 at s = 0 and s = 1; a fade of no width (t min 0 or
  // t max 1) leaves nothing to add beyond it rather than dividing by 0.
  if (s < tMinE) {
    offset = tMinE != 0.0f ? offset * s / tMinE : 0.0;
  } else if (s > tMaxE) {
    offset = tMaxE != 1.0f ? offset * (1.0 - s) / (1.0 - tMaxE) : 0.0;
  }
  return static_cast<float>(s + offset);
}

namespace {

const evc_ClusterRelator& wrapped(const ebs_ObjectRef& refA) {
  const auto* relator = dynamic_cast<const evc_ClusterRelator*>(refA.objectPtr.get());
  if (relator == nullptr) {
    throw ert_Error("%s:\nmissing or incorrect clusterRelatorE", consistencySignature);
  }
  return *relator;
}

}  // namespace

float vfr_SimMapClusterRelator::compareClusters(const evc_Relator& relatorA,
                                                const ebs_ObjectCollection& cluster1A,
                                                const ebs_ObjectCollection& cluster2A) const {
  const float s = wrapped(clusterRelatorE).compareClusters(relatorA, cluster1A, cluster2A);
  if (!applyToCompareClustersE) return s;
  return map(s, static_cast<double>(cluster1A.size()) * static_cast<double>(cluster2A.size()));
}

float vfr_SimMapClusterRelator::compareToCluster(const evc_Relator& relatorA, const evc_Cue& cueA,
                                                 const ebs_ObjectCollection& clusterA) const {
  const float s = wrapped(clusterRelatorE).compareToCluster(relatorA, cueA, clusterA);
  if (!applyToCompareToClusterE) return s;
  return map(s, static_cast<double>(clusterA.size()));
}
