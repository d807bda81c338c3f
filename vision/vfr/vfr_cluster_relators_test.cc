// Standard and similarity-map cluster relators over a table relator: all
// pairs against sampled pairs, the norms, the size map and the records.

#include "vision/vfr/vfr_cluster_relators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/evc/evc_library.h"
#include "vision/vfr/vfr_library.h"
#include "vision/vfr/vfr_records.h"
#include "vision/vfr/vfr_test_cues.h"

namespace {

const vfr_TestSimTable noOwnSim = [](int, int) { return 0.0f; };

// Cues firstA .. firstA + sizeA - 1.
ebs_ObjectArr cluster(int firstA, int sizeA) {
  ebs_ObjectArr result;
  for (int i = 0; i < sizeA; ++i) result.push() = vfr_TestCue(firstA + i, &noOwnSim);
  return result;
}

// Cluster 1 holds ids 0.., cluster 2 ids 1000..; pair (i, j) has a
// similarity of its own so that a mean tells which pairs were visited.
float pairSim(int i, int j) { return static_cast<float>(i * 101 + (j - 1000)) / 16384.0f; }

vfr_StdClusterRelator stdRelator(int32 capA, vfr_SimNorm clustersA, vfr_SimNorm toClusterA) {
  vfr_StdClusterRelator result;
  result.compareClustersPairsCapE = capA;
  result.compareClustersNormE = clustersA;
  result.compareToClusterNormE = toClusterA;
  return result;
}

class VfrClusterRelatorsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    vfr_init();
    evc_init();
  }
};

TEST_F(VfrClusterRelatorsTest, AllPairsBelowTheCapSampledPairsFromIt) {
  vfr_TestRelator relator(pairSim);
  // 99 x 101 = 9999 pairs, below the default cap: every pair once.
  const vfr_StdClusterRelator avg = stdRelator(10000, vfr_SIM_NORM_AVG, vfr_SIM_NORM_MAX);
  double sum = 0;
  for (int i = 0; i < 99; ++i)
    for (int j = 0; j < 101; ++j) sum += pairSim(i, 1000 + j);
  EXPECT_FLOAT_EQ(avg.compareClusters(relator, cluster(0, 99), cluster(1000, 101)),
                  static_cast<float>(sum / 9999));
  EXPECT_EQ(relator.callsE, 9999);

  // 100 x 100 = 10000 pairs reach the cap: 10000 draws of the minimal
  // standard generator from seed 0 (taken as 1), two values per pair.
  relator.callsE = 0;
  uint64 seed = 1;
  const auto next = [&seed] {
    seed = seed * 16807 % 0x7fffffff;
    return seed;
  };
  double sampled = 0;
  for (int k = 0; k < 10000; ++k) {
    const uint64 r1 = next();
    const uint64 r2 = next();
    sampled += pairSim(static_cast<int>(100 * r1 / 0x7fffffff),
                       1000 + static_cast<int>(100 * r2 / 0x7fffffff));
  }
  const ebs_ObjectArr c1 = cluster(0, 100);
  const ebs_ObjectArr c2 = cluster(1000, 100);
  const float first = avg.compareClusters(relator, c1, c2);
  EXPECT_EQ(relator.callsE, 10000);
  EXPECT_FLOAT_EQ(first, static_cast<float>(sampled / 10000));
  EXPECT_EQ(avg.compareClusters(relator, c1, c2), first);

  // Without a cap every pair is visited.
  double all = 0;
  for (int i = 0; i < 100; ++i)
    for (int j = 0; j < 100; ++j) all += pairSim(i, 1000 + j);
  relator.callsE = 0;
  EXPECT_FLOAT_EQ(
      stdRelator(-1, vfr_SIM_NORM_AVG, vfr_SIM_NORM_MAX).compareClusters(relator, c1, c2),
      static_cast<float>(all / 10000));
  EXPECT_EQ(relator.callsE, 10000);
  EXPECT_NE(static_cast<float>(all / 10000), first);
}

TEST_F(VfrClusterRelatorsTest, NormsOverNegativeAndEmptyClusters) {
  // Cue 0 against cues 1, 2: -0.2 and -0.4; cluster 1 against cluster 2 too.
  vfr_TestRelator relator([](int, int jA) { return jA == 1 ? -0.2f : -0.4f; });
  const ebs_ObjectArr probeCluster = cluster(0, 1);
  const ebs_ObjectArr members = cluster(1, 2);
  const ebs_ObjectArr empty;
  const vfr_TestCue probe(0, &noOwnSim);
  struct Case {
    vfr_SimNorm norm;
    float expected;
  };
  const Case cases[] = {
      {vfr_SIM_NORM_MAX, 0.0f},  // the maximum starts at 0
      {vfr_SIM_NORM_AVG, -0.3f},
      {vfr_SIM_NORM_RMS, static_cast<float>(std::sqrt((0.04 + 0.16) / 2))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(vfr_name(c.norm));
    const vfr_StdClusterRelator r = stdRelator(10000, c.norm, c.norm);
    EXPECT_FLOAT_EQ(r.compareClusters(relator, probeCluster, members), c.expected);
    EXPECT_FLOAT_EQ(r.compareToCluster(relator, probe, members), c.expected);
    EXPECT_EQ(r.compareClusters(relator, empty, members), 0.0f);
    EXPECT_EQ(r.compareClusters(relator, members, empty), 0.0f);
    EXPECT_EQ(r.compareToCluster(relator, probe, empty), 0.0f);
    // A cap of 0 draws nothing.
    EXPECT_EQ(stdRelator(0, c.norm, c.norm).compareClusters(relator, probeCluster, members), 0.0f);
  }
}

vfr_SimMapClusterRelator mapRelator(float aA, float bA, float tMinA, float tMaxA) {
  vfr_SimMapClusterRelator result;
  result.clusterRelatorE = vfr_StdClusterRelator();
  result.applyToCompareClustersE = true;
  result.applyToCompareToClusterE = true;
  result.aE = aA;
  result.bE = bA;
  result.tMinE = tMinA;
  result.tMaxE = tMaxA;
  return result;
}

TEST_F(VfrClusterRelatorsTest, SimilarityMapBySize) {
  const vfr_SimMapClusterRelator r = mapRelator(0.2f, 0.05f, 0.1f, 0.7f);
  EXPECT_NO_THROW(r.checkConsistency());
  EXPECT_NEAR(r.map(0.5f, 10), 0.65, 1e-6);
  EXPECT_NEAR(r.map(0.5f, 100000), 0.55, 1e-6);                 // the size is capped at 1000
  EXPECT_NEAR(r.map(0.05f, 10), 0.125, 1e-6);                   // faded below t min
  EXPECT_NEAR(r.map(0.85f, 1), 0.85 + 0.2 * 0.15 / 0.3, 1e-6);  // and above t max
  EXPECT_NEAR(r.map(0.5f, 0), 0.7, 1e-6);                       // sizes below 1 count as 1

  // Through the comparisons: the wrapped standard relator gives the
  // maximum towards a cluster and the root mean square between clusters.
  vfr_TestRelator relator([](int, int) { return 0.5f; });
  const ebs_ObjectArr ten = cluster(1, 10);
  const vfr_TestCue probe(0, &noOwnSim);
  EXPECT_NEAR(r.compareToCluster(relator, probe, ten), 0.65, 1e-6);
  EXPECT_NEAR(r.compareClusters(relator, cluster(20, 1), ten), 0.65, 1e-6);
  EXPECT_NEAR(r.compareClusters(relator, ten, ten), 0.5 + 0.2 - 0.05 * 2, 1e-6);
  vfr_SimMapClusterRelator plain = r;
  plain.applyToCompareClustersE = false;
  plain.applyToCompareToClusterE = false;
  EXPECT_EQ(plain.compareToCluster(relator, probe, ten), 0.5f);
  EXPECT_EQ(plain.compareClusters(relator, ten, ten), 0.5f);

  // A fade of no width adds nothing beyond it instead of dividing by 0.
  const vfr_SimMapClusterRelator wide = mapRelator(0.0f, 0.0f, 0.0f, 1.0f);
  EXPECT_EQ(wide.map(-0.5f, 10), -0.5f);
  // Fades that start beyond 0 or end beyond 1 still fade.
  const vfr_SimMapClusterRelator beyondOne = mapRelator(-0.2f, 0.0f, 0.3f, 1.1f);
  EXPECT_NO_THROW(beyondOne.checkConsistency());
  EXPECT_NEAR(beyondOne.map(1.5f, 10), 1.5 - 0.2 * (1 - 1.5) / (1 - 1.1), 1e-5);
  const vfr_SimMapClusterRelator belowZero = mapRelator(0.2f, 0.0f, -0.1f, 0.8f);
  EXPECT_NO_THROW(belowZero.checkConsistency());
  EXPECT_NEAR(belowZero.map(-0.5f, 10), -0.5 + 0.2 * -0.5 / -0.1, 1e-5);
}

// The fields of a map relator's record as a model file holds them, valid
// or not.
std::string mapFields(esm_IOType typeA, const vfr_SimMapClusterRelator& relatorA) {
  return ebs_written(typeA, [&](esm_OutStream& outA) {
    vfr_writeLine(outA, "cluster relator =           ", relatorA.clusterRelatorE);
    vfr_writeLine(outA, "apply to compareClusters =  ", relatorA.applyToCompareClustersE);
    vfr_writeLine(outA, "apply to compareToCluster = ", relatorA.applyToCompareToClusterE);
    vfr_writeLine(outA, "cluster size cap =          ", relatorA.clusterSizeCapE);
    vfr_writeLine(outA, "a =     ", relatorA.aE);
    vfr_writeLine(outA, "b =     ", relatorA.bE);
    vfr_writeLine(outA, "t min = ", relatorA.tMinE);
    vfr_writeLine(outA, "t max = ", relatorA.tMaxE);
  });
}

// The record of relatorA: the head of a valid relator's record, then
// relatorA's fields.
std::string storedRecord(esm_IOType typeA, const vfr_SimMapClusterRelator& relatorA) {
  const vfr_SimMapClusterRelator valid = mapRelator(0.2f, 0.05f, 0.1f, 0.7f);
  const std::string record = ebs_record(typeA, valid);
  const std::string fields = mapFields(typeA, valid);
  EXPECT_EQ(record.substr(record.size() - fields.size()), fields);
  return record.substr(0, record.size() - fields.size()) + mapFields(typeA, relatorA);
}

TEST_F(VfrClusterRelatorsTest, ConsistencyChecksOnReadAndWrite) {
  const std::string prefix = "ert_Error void vfr_SimMapClusterRelator::checkConsistency() const:\n";
  struct Case {
    vfr_SimMapClusterRelator relator;
    const char* message;
  };
  vfr_SimMapClusterRelator missing = mapRelator(0.2f, 0.05f, 0.1f, 0.7f);
  missing.clusterRelatorE.objectPtr.release();
  vfr_SimMapClusterRelator wrongKind = missing;
  wrongKind.clusterRelatorE = ebs_IntArr();
  vfr_SimMapClusterRelator noCap = mapRelator(0.2f, 0.05f, 0.1f, 0.7f);
  noCap.clusterSizeCapE = 0;
  const Case cases[] = {
      {vfr_SimMapClusterRelator(), "missing or incorrect clusterRelatorE"},
      {missing, "missing or incorrect clusterRelatorE"},
      {wrongKind, "missing or incorrect clusterRelatorE"},
      {noCap, "clusterSizeCapE < 1"},
      {mapRelator(0.2f, -0.01f, 0.1f, 0.7f), "bE < 0"},
      {mapRelator(0.5f, 0.0f, 0.1f, 0.6f), "tMaxE + aE > 1.0"},
      {mapRelator(0.2f, 0.2f, 0.1f, 0.7f),
       "tMinE + aE - bE * log10( double( clusterSizeCapE ) ) < 0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    for (const esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
      // A model file's record that breaks a rule is refused when read.
      vfr_SimMapClusterRelator read;
      EXPECT_EQ(ebs_errorText([&] { ebs_readRecord(type, storedRecord(type, c.relator), read); }),
                prefix + c.message);
      // Such a relator is not written, since it could not be read back;
      // nothing reaches the stream.
      esm_OutMemStream out(type);
      EXPECT_EQ(ebs_errorText([&] { c.relator.write(out); }), prefix + c.message);
      EXPECT_EQ(out.size(), 0);
    }
  }
}

TEST_F(VfrClusterRelatorsTest, RecordsAndAssignment) {
  ebs_expectRecordRoundTrip(stdRelator(-1, vfr_SIM_NORM_AVG, vfr_SIM_NORM_RMS));
  EXPECT_EQ(ebs_record(esm_IO_ASCII, vfr_StdClusterRelator()),
            "vfr_StdClusterRelator 1.00\n"
            "compare clusters pairs cap = 10000\n"
            "compare clusters norm =      vfr_SIM_NORM_RMS\n"
            "compare to cluster norm =    vfr_SIM_NORM_MAX\n");
  const vfr_SimMapClusterRelator map = mapRelator(0.2f, 0.05f, 0.1f, 0.7f);
  ebs_expectRecordRoundTrip(map);

  vfr_SimMapClusterRelator copy;
  copy = static_cast<const ebs_Object&>(map);
  EXPECT_EQ(copy.bE, 0.05f);
  EXPECT_NE(copy.clusterRelatorE.objectPtr.get(), map.clusterRelatorE.objectPtr.get());
  vfr_StdClusterRelator std;
  EXPECT_EQ(ebs_errorText([&] { std = static_cast<const ebs_Object&>(map); }),
            "ert_Error ebs_Object& vfr_StdClusterRelator::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'vfr_SimMapClusterRelator&' into 'vfr_StdClusterRelator&'");
  EXPECT_EQ(
      ebs_errorText([&] { copy = static_cast<const ebs_Object&>(std); }),
      "ert_Error ebs_Object& vfr_SimMapClusterRelator::operator=( const ebs_Object& objectA ) "
      ": cannot convert class 'vfr_StdClusterRelator&' into 'vfr_SimMapClusterRelator&'");
  // A cap of 0 or below -1 is refused when set or read; the relator keeps
  // its cap.
  for (const int32 cap : {0, -2, -100}) {
    vfr_StdClusterRelator capped;
    const std::string expected =
        "ert_Error void vfr_StdClusterRelator::compareClustersPairsCap( int32 capA ):\n"
        "compare clusters pairs cap (" +
        std::to_string(cap) + ") must be -1 or at least 1";
    EXPECT_EQ(ebs_errorText([&] { capped.compareClustersPairsCap(cap); }), expected);
    std::string record = ebs_record(esm_IO_ASCII, vfr_StdClusterRelator());
    record.replace(record.find("10000"), 5, std::to_string(cap));
    EXPECT_EQ(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, record, capped); }), expected);
    EXPECT_EQ(capped.compareClustersPairsCapE, 10000);
  }
  vfr_StdClusterRelator uncapped;
  uncapped.compareClustersPairsCap(-1);
  EXPECT_EQ(uncapped.compareClustersPairsCapE, -1);
  // An unknown norm is refused.
  std::string bad = ebs_record(esm_IO_ASCII, vfr_StdClusterRelator());
  bad.replace(bad.find("vfr_SIM_NORM_MAX"), 16, "vfr_SIM_NORM_MED");
  EXPECT_EQ(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, bad, std); }),
            "ert_Error vfr_SimNorm vfr_simNorm( const char* nameA ): could not parse "
            "'vfr_SIM_NORM_MED'");
}

}  // namespace
