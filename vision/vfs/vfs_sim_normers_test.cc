/*
 * Checks the normalisers and the two relators on arrays small enough to work out by hand. Helpers
 * build the input, set a factor and compare results within a tolerance; a table then drives the
 * simple normalisers, while windows, arrays and relators have tests of their own that nest one
 * object in another. Records are checked by round trips, by one ascii text and by an assignment
 * that must be refused. The fixture calls the library's initialisation before each test body.
 */
#include "vision/vfs/vfs_sim_normers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/est/est_kernels.h"
#include "vision/vfs/vfs_library.h"
#include "vision/vfs/vfs_scalar_maps.h"

namespace {

ebs_FloatArr arr(const std::vector<float>& valuesA) {
  ebs_FloatArr a;
  for (const float v : valuesA) a.append(v);
  return a;
}

void expectValues(const ebs_FloatArr& gotA, const std::vector<double>& wantA) {
  // A fatal failure leaves only this helper, not the calling test, and keeps the loop from
  // indexing past a shorter result.
  ASSERT_EQ(gotA.size(), static_cast<int32>(wantA.size()));
  for (size_t i = 0; i < wantA.size(); ++i) {
    // The tolerance is absolute and allows for several float rounding steps on values near 1.
    EXPECT_NEAR(gotA[static_cast<int32>(i)], wantA[i], 1e-6) << "element " << i;
  }
}

std::vector<double> scaled(const std::vector<float>& valuesA, double factorA) {
  std::vector<double> out;
  for (const float v : valuesA) out.push_back(v * factorA);
  return out;
}

std::shared_ptr<vfs_SimNormer> withFactor(vfs_SimNormer* normerA, float factorA) {
  // At most one of the three casts succeeds, since the classes are siblings; a normaliser without
  // a factor passes through unchanged.
  if (auto* l1 = dynamic_cast<vfs_L1SimNormer*>(normerA)) l1->factorE = factorA;
  if (auto* l2 = dynamic_cast<vfs_L2SimNormer*>(normerA)) l2->factorE = factorA;
  if (auto* sd = dynamic_cast<vfs_StdDevSimNormer*>(normerA)) sd->factorE = factorA;
  // Takes ownership of the raw pointer, so callers pass a fresh new expression and do not delete
  // it.
  return std::shared_ptr<vfs_SimNormer>(normerA);
}

class VfsSimNormersTest : public testing::Test {
 protected:
  // Runs once per test, so vfs_init has to tolerate repeated calls within one process.
  void SetUp() override { vfs_init(); }
};

// Each normaliser's rule on small arrays, the expected values worked out by
// hand from the rule rather than from the code.
TEST_F(VfsSimNormersTest, NormalisersRescaleAsTheirRuleSays) {
  struct Case {
    const char* what;
    // A factory and not an object, so each row builds its normaliser only when the loop reaches
    // it.
    std::function<std::shared_ptr<vfs_SimNormer>()> make;
    std::vector<float> in;
    std::vector<double> want;
  };
  const std::vector<float> eight = {0.1f, 0.9f, 0.3f, 0.7f, 0.2f, 0.8f, 0.4f, 0.6f};
  std::vector<double> maxQEight;
  for (const float v : eight) maxQEight.push_back((v + 1.0 - 0.85) / 2);
  const Case cases[] = {
      {"avg",
       [] { return std::make_shared<vfs_AvgSimNormer>(); },
       {0.2f, 0.4f, 0.6f},
       {0.4, 0.5, 0.6}},
      {"avg empty", [] { return std::make_shared<vfs_AvgSimNormer>(); }, {}, {}},
      {"l1", [] { return withFactor(new vfs_L1SimNormer, 0.25f); }, {1, -3}, {0.125, -0.375}},
      {"l1 zero sum", [] { return withFactor(new vfs_L1SimNormer, 0.25f); }, {0, 0}, {0, 0}},
      {"l2",
       [] { return withFactor(new vfs_L2SimNormer, 0.25f); },
       {3, 4},
       scaled({3, 4}, 0.25 * std::sqrt(2.0 / 25))},
      {"l2 zero sum", [] { return withFactor(new vfs_L2SimNormer, 0.25f); }, {0}, {0}},
      {"dummy", [] { return std::make_shared<vfs_DummySimNormer>(); }, {0.3f, -2}, {0.3f, -2}},
      {"maxq three values",
       [] { return std::make_shared<vfs_MaxQSimNormer>(); },
       {0.1f, 0.5f, 0.9f},
       {0.1f, 0.5f, 0.9f}},
      // k = 2: the mean of 0.9 and 0.8.
      {"maxq eight values", [] { return std::make_shared<vfs_MaxQSimNormer>(); }, eight, maxQEight},
      {"stddev no spread",
       [] { return withFactor(new vfs_StdDevSimNormer, 0.1f); },
       {1, 1, 1},
       {1, 1, 1}},
      // sigma of [0, 2] is 1: the values are multiplied by the factor, not centred.
      {"stddev", [] { return withFactor(new vfs_StdDevSimNormer, 0.1f); }, {0, 2}, {0, 0.2}},
      {"stddev empty", [] { return withFactor(new vfs_StdDevSimNormer, 0.1f); }, {}, {}},
  };
  for (const Case& c : cases) {
    // Adds the row's name to failure messages, which would otherwise point at the shared helper
    // alone.
    SCOPED_TRACE(c.what);
    ebs_FloatArr a = arr(c.in);
    c.make()->normalize(a);
    expectValues(a, c.want);
  }
}

TEST_F(VfsSimNormersTest, WindowNormalisesOnlyTheValuesInsideIt) {
  vfs_WindowSimNormer window;
  window.minSimE = 0.5f;
  window.maxSimE = 1.0f;
  ebs_FloatArr a = arr({0.4f, 0.6f, 0.8f, 1.0f});
  window.normalize(a);  // no nested normaliser: nothing changes
  expectValues(a, {0.4f, 0.6f, 0.8f, 1.0f});

  // 0.6 and 0.8 enter as 0.2 and 0.6, Avg makes them 0.4 and 0.6, they come
  // back as 0.7 and 0.8; 0.4 and the upper bound 1.0 stay.
  window.simNormerE = vfs_AvgSimNormer();
  window.normalize(a);
  expectValues(a, {0.4f, 0.7, 0.8, 1.0f});

  // Neither value lies in [0.5, 1), so the nested normaliser has nothing to work on and the array
  // must come back untouched.
  ebs_FloatArr outside = arr({0.1f, 1.5f});
  window.normalize(outside);
  expectValues(outside, {0.1f, 1.5f});
}

TEST_F(VfsSimNormersTest, ArraysApplyTheirNormalisersInOrder) {
  vfs_L1SimNormer l1;
  l1.factorE = 0.25f;
  vfs_SimNormerArr both;
  both.arrE.push() = vfs_AvgSimNormer();
  both.arrE.push() = l1;
  ebs_FloatArr a = arr({0.2f, 0.4f, 0.6f});
  both.normalize(a);
  // Avg gives [0.4, 0.5, 0.6] (sum 1.5); L1 then multiplies by 3 x 0.25 / 1.5.
  expectValues(a, {0.2, 0.25, 0.3});

  // A window can hold an array, and an empty array changes nothing.
  vfs_WindowSimNormer window;
  // The default window [0, 1) maps its values onto themselves, so the first three must match the
  // result of the array used alone, while 2.0 lies outside and stays out of the mean and the sum.
  window.simNormerE = both;
  ebs_FloatArr b = arr({0.2f, 0.4f, 0.6f, 2.0f});
  window.normalize(b);
  expectValues(b, {0.2, 0.25, 0.3, 2.0f});
  vfs_SimNormerArr none;
  none.normalize(b);
  expectValues(b, {0.2, 0.25, 0.3, 2.0f});
}

TEST_F(VfsSimNormersTest, RecordsRoundTripAndForeignObjectsAreRefused) {
  vfs_L2SimNormer l2;
  l2.factorE = 0.75f;
  vfs_StdDevSimNormer stdDev;
  stdDev.factorE = 0.3f;
  vfs_WindowSimNormer window;
  window.minSimE = 0.25f;
  window.maxSimE = 0.5f;
  window.simNormerE = l2;
  vfs_SimNormerArr array;
  array.arrE.push() = window;
  array.arrE.push() = vfs_MaxQSimNormer();
  vfs_RelatorSimNormerArrRelator arrRelator;
  // The nesting runs four levels deep: relator, array, window and L2 normaliser, so one round trip
  // covers records within records.
  arrRelator.simNormerE = array;
  arrRelator.relatorE = vfs_ScalarMapRelator();
  const ebs_Object* objects[] = {&l2, &stdDev, &window, &array, &arrRelator};
  for (const ebs_Object* object : objects) ebs_expectRecordRoundTrip(*object);
  ebs_expectRecordRoundTrip(vfs_AvgSimNormer());
  ebs_expectRecordRoundTrip(vfs_DummySimNormer());
  ebs_expectRecordRoundTrip(vfs_L1SimNormer());

  // Cutting at the version drops the class-id record, which leaves the version and the one field
  // to compare.
  EXPECT_EQ(ebs_record(esm_IO_ASCII, l2).substr(ebs_record(esm_IO_ASCII, l2).find("1.00")),
            "1.00\nfactor = 0.75\n");
  // Every normaliser equals every other one; the base cannot be created.
  EXPECT_TRUE(vfs_AvgSimNormer() == l2);
  EXPECT_FALSE(vfs_AvgSimNormer() == vfs_ScalarMapRelator());
  EXPECT_NE(ebs_errorText([] { vfs_create(0x413011); }), "");
  // The source is a normaliser of another class, so the assignment must throw; the factor checked
  // afterwards shows that the target was not changed on the way.
  EXPECT_NE(ebs_errorText([&] { l2 = vfs_AvgSimNormer(); }).find("cannot convert class"),
            std::string::npos);
  EXPECT_FLOAT_EQ(l2.factorE, 0.75f);
}

TEST_F(VfsSimNormersTest, ScalarMapRelatorMapsTheVectorRelation) {
  evc_FloatCue a;
  a.vecE.size(2);
  a.vecE[0] = 1;
  a.vecE[1] = 2;
  evc_FloatCue b = a;
  b.vecE[0] = 3;
  b.vecE[1] = 4;
  vfs_ScalarMapRelator relator;
  EXPECT_FLOAT_EQ(relator.sim(a, b), 3 + 8);  // element-wise products summed

  vfs_KernelScalarMap map;  // [3, 8] . [1, -0.5] = -1
  map.kernelE = est_IdentityKernel();
  map.vecE.size(2);
  map.vecE[0] = 1;
  map.vecE[1] = -0.5f;
  relator.scalarMapE = map;
  // The map yields -1 for the vector relation, and (-1 + 1) / 2 = 0.
  EXPECT_FLOAT_EQ(relator.sim(a, b), 0.0f);
  ebs_expectRecordRoundTrip(relator);
}

TEST_F(VfsSimNormersTest, ArrRelatorComparesTheCollectionThenNormalises) {
  evc_FloatCue probe;
  probe.vecE.size(2);
  probe.vecE[0] = 1;
  probe.vecE[1] = 1;
  ebs_ObjectArr collection;
  // Against the probe [1, 1] a template [v, v] has the product vector [v, v], whose sum is 2v:
  // hence 1, 2 and 3 below.
  for (const float v : {0.5f, 1.0f, 1.5f}) {
    evc_FloatCue c = probe;
    c.vecE[0] = v;
    c.vecE[1] = v;
    collection.push() = c;
  }
  vfs_RelatorSimNormerArrRelator relator;
  relator.relatorE = vfs_ScalarMapRelator();
  ebs_FloatArr sims;
  relator.sim(probe, collection, sims);
  expectValues(sims, {1, 2, 3});
  relator.simNormerE = vfs_AvgSimNormer();
  // sims still holds the first call's scores, so this also shows that they are replaced and not
  // appended to.
  relator.sim(probe, collection, sims);
  expectValues(sims, {0, 0.5, 1});  // (s + 1 - 2) / 2

  // Without a relator the probe's own similarity is taken.
  vfs_RelatorSimNormerArrRelator own;
  // Neither member is set, so the base class does the comparison and no normaliser follows.
  own.sim(probe, collection, sims);
  // Fatal, because the next line reads element 1.
  ASSERT_EQ(sims.size(), 3);
  EXPECT_FLOAT_EQ(sims[1], probe.sim(*dynamic_cast<const evc_Cue*>(collection[1].objectPtr.get())));
}

}  // namespace
