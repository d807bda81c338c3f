// Kernels and the estimation library's factory: the Gaussian table's exact
// values and interpolation error against exp, the Fermi kernel against the
// logistic in double, records, equality and conversion errors.

#include "vision/est/est_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/est/est_library.h"
#include "vision/ets/ets_numpy_testing.h"

namespace {

class EstKernelsTest : public testing::Test {
 protected:
  // Runs before every test; after the first call est_init returns at once.
  void SetUp() override { est_init(); }
};

est_GaussianKernel gaussian(float sigmaA) {
  est_GaussianKernel kernel;
  kernel.sigma(sigmaA);
  return kernel;
}

// Three values of sigma show that only the ratio d2 / sigma^2 counts. The step of 0.037 falls
// mostly between table entries, and the interpolation bound there is 1/512, about 0.00195, just
// under the 2e-3 allowed.
TEST_F(EstKernelsTest, GaussianKernelExactValuesAndInterpolation) {
  for (float sigma : {1.0f, 0.5f, 3.0f}) {
    const est_GaussianKernel kernel = gaussian(sigma);
    const ets_FloatVec a = ets_vecOf({0.25f, -1.5f, 2});
    // Equal vectors hit entry 0 with weight 1, so an exact comparison holds.
    EXPECT_EQ(kernel.relation(a, a), 1.0f);
    EXPECT_EQ(kernel.relation(a), 1.0f);
    // Squared distance d^2 along the first axis.
    auto at = [&](double d2A) {
      ets_FloatVec b = a;
      b[0] += static_cast<float>(std::sqrt(d2A));
      return kernel.relation(a, b);
    };
    const double s2 = static_cast<double>(sigma) * sigma;
    // This lands on entry 8 but for the rounding of the square root and the float sum, hence a
    // tolerance.
    EXPECT_NEAR(at(s2), std::exp(-1.0), 1e-3);
    // 9.876 scales to t = 79.008, just past the last usable interval; 12.5 and beyond already fail
    // the test against 80.
    for (double x : {9.876, 10.0, 12.5, 80.0, 1e6}) EXPECT_EQ(at(x * s2), 0.0f) << x;
    // Linear interpolation of exp(-x) in steps of 1/8: the error stays below
    // h^2 / 8 times the largest second derivative.
    for (double x = 0; x < 9.8; x += 0.037) EXPECT_NEAR(at(x * s2), std::exp(-x), 2e-3) << x;
  }
  EXPECT_EQ(ebs_errorText([] { gaussian(0); }),
            "ert_Error void est_GaussianKernel::sigma( float sigmaA ): sigmaA = 0 is not allowed");
}

TEST_F(EstKernelsTest, FermiKernelIsTheLogistic) {
  // A fixed seed repeats the same vectors on each run.
  std::mt19937 random(5);
  std::uniform_real_distribution<float> value(-2, 2);
  est_FermiKernel kernel;
  kernel.thresholdE = 0.75f;
  kernel.factorE = 1.5f;
  for (int32 trial = 0; trial < 50; ++trial) {
    ets_FloatVec a, b;
    // The reference sum is kept in double, so the tolerance of 1e-6 covers the kernel's float
    // arithmetic.
    double dot = 0;
    for (int32 i = 0; i < 6; ++i) {
      a.append(value(random));
      b.append(value(random));
      dot += static_cast<double>(a[i]) * b[i];
    }
    const double expected = 1 / (std::exp(-(dot - 0.75) * 1.5) + 1);
    EXPECT_NEAR(kernel.relation(a, b), expected, 1e-6);
  }
  EXPECT_EQ(kernel.relation(ets_vecOf({1, 2})), 1.0f);
}

TEST_F(EstKernelsTest, IdentityKernelIsTheDotProduct) {
  est_IdentityKernel kernel;
  EXPECT_TRUE(kernel.isLinear());
  EXPECT_FALSE(gaussian(1).isLinear());
  // 4 + 10 + 18 = 32; the fourth element of the longer second vector is ignored.
  EXPECT_EQ(kernel.relation(ets_vecOf({1, 2, 3}), ets_vecOf({4, 5, 6, 7})), 32.0f);
  EXPECT_EQ(kernel.relation(ets_vecOf({1, 2})), 5.0f);
  // The second vector is the shorter one here. Only the presence of an error is checked, not its
  // text.
  EXPECT_NE(ebs_errorText([&] { kernel.relation(ets_vecOf({1, 2}), ets_vecOf({1})); }), "");
}

TEST_F(EstKernelsTest, KernelRecords) {
  // The expected records without their class-id part: body is the tail of the text form, binary
  // all that follows the class id.
  struct Case {
    ebs_ObjectPtr kernel;
    std::string body;
    std::string binary;
  };
  est_FermiKernel fermi;
  fermi.thresholdE = 0.5f;
  fermi.factorE = 2;
  const float half = 0.5f, two = 2;
  // Takes the float's bytes as they lie in memory, so the expectation follows the byte order of
  // the host.
  auto bytes = [](float valueA) { return std::string(reinterpret_cast<const char*>(&valueA), 4); };
  const Case cases[] = {
      {est_IdentityKernel().clone(), "1.00\n", le32(100)},
      {gaussian(2).clone(), "1.00\nsigma = 2\n", le32(100) + bytes(two)},
      {fermi.clone(), "1.00\nthreshold = 0.5\nfactor =    2\n",
       le32(100) + bytes(half) + bytes(two)},
  };
  for (const Case& c : cases) {
    const ebs_Object& kernel = *c.kernel;
    const std::string text = ebs_record(esm_IO_ASCII, kernel);
    EXPECT_EQ(text.substr(text.size() - c.body.size()), c.body);
    const std::string binary = ebs_record(esm_IO_BINARY, kernel);
    // Compared whole, which shows that labels take no bytes in a binary record.
    EXPECT_EQ(binary, binaryClassId(kernel.classId().number) + c.binary);
    for (const std::string& record : {text, binary}) {
      // Starts out empty, so load has to create the object from the class named in the record.
      ebs_ObjectPtr read;
      esm_InMemStream in(record.data(), static_cast<int64>(record.size()),
                         record == text ? esm_IO_ASCII : esm_IO_BINARY);
      read.load(in);
      EXPECT_EQ(read->classId().number, kernel.classId().number);
    }
  }
  // A sigma read from a record answers as that sigma: the inverse follows.
  est_GaussianKernel read;
  // The target starts with sigma 1. A stale inverse would give exp( -4 ), about 0.018, for the
  // squared distance 4; sigma 2 gives exp( -1 ), about 0.368.
  ebs_readRecord(esm_IO_ASCII, ebs_record(esm_IO_ASCII, gaussian(2)), read);
  EXPECT_NEAR(read.relation(ets_vecOf({0}), ets_vecOf({2})), std::exp(-1.0), 1e-3);
}

TEST_F(EstKernelsTest, EqualityAndConversions) {
  est_IdentityKernel identity;
  est_FermiKernel fermi;
  const est_GaussianKernel g = gaussian(2);
  // Equal although the classes and formulas differ, because both are relations; the vector in the
  // next check is not.
  EXPECT_TRUE(identity == g);
  EXPECT_FALSE(identity == ets_FloatVec());
  // The cast calls the object overload directly; a plain assignment would choose the one for
  // relations.
  EXPECT_EQ(ebs_errorText([&] { fermi = static_cast<const ebs_Object&>(g); }),
            "ert_Error ebs_Object& est_FermiKernel::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'est_GaussianKernel&' into 'est_FermiKernel&'");
  est_GaussianKernel copy;
  copy = static_cast<const ebs_Object&>(g);
  EXPECT_EQ(copy.sigma(), 2);
  EXPECT_NEAR(copy.relation(ets_vecOf({0}), ets_vecOf({2})), std::exp(-1.0), 1e-3);
}

// The relation interface's own assignment is the object assignment of the
// kernel behind it: it copies a kernel of the same class and refuses others.
TEST_F(EstKernelsTest, AssignmentThroughTheRelationInterfaceIsTheKernels) {
  const est_GaussianKernel g = gaussian(2);
  est_GaussianKernel copy;
  ets_ScalarRelation& relation = copy;
  // Both sides have the interface as static type, so the virtual call alone leads to the Gaussian
  // kernel's assignment.
  relation = static_cast<const ets_ScalarRelation&>(g);
  EXPECT_EQ(copy.sigma(), 2);
  EXPECT_NEAR(copy.relation(ets_vecOf({0}), ets_vecOf({2})), std::exp(-1.0), 1e-3);
  est_FermiKernel fermi;
  fermi.thresholdE = 3;
  est_FermiKernel fermiCopy;
  fermiCopy = static_cast<const ets_ScalarRelation&>(fermi);
  EXPECT_EQ(fermiCopy.thresholdE, 3);
  // Needs no cast, as the relation overload is the closer match; the message still names the
  // object assignment it forwards to.
  EXPECT_EQ(ebs_errorText([&] { fermiCopy = g; }),
            "ert_Error ebs_Object& est_FermiKernel::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'est_GaussianKernel&' into 'est_FermiKernel&'");
  EXPECT_EQ(ebs_errorText([&] { copy = fermi; }),
            "ert_Error ebs_Object& est_GaussianKernel::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'est_FermiKernel&' into 'est_GaussianKernel&'");
  est_IdentityKernel identity;
  EXPECT_EQ(ebs_errorText([&] { identity = g; }),
            "ert_Error ebs_Object& est_IdentityKernel::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'est_GaussianKernel&' into 'est_IdentityKernel&'");
  // The reference stands for copy itself, so this is a self-assignment and sigma has to survive
  // it.
  relation = static_cast<const ets_ScalarRelation&>(copy);
  EXPECT_EQ(copy.sigma(), 2);
}

TEST_F(EstKernelsTest, FactoryCreatesTheBuiltClassesOnly) {
  // The same thirteen numbers as the rows of the factory table; a class added there belongs here
  // too.
  for (uint32 number : {0xc005u, 0xc006u, 0xc009u, 0xc00au, 0xc00bu, 0xc00cu, 0xc00du, 0xc00eu,
                        0xc00fu, 0xc010u, 0xc011u, 0xc012u, 0xc013u}) {
    ebs_ObjectPtr object;
    // The index is the number less 0xc000, so 0xc010 picks entry 16.
    object.create(est_classIdArr[number - 0xc000]);
    EXPECT_EQ(object->classId().number, number);
  }
  // This number has a name in the class table but no row in the factory table, so the error can
  // name the class.
  EXPECT_EQ(ebs_errorText([] { est_create(0xc008); }),
            "ert_Error ebs_Object* est_create( uint32 classIdA ): creation of class 'est_Kalman' "
            "is disabled or not implemented");
}

}  // namespace
