// The stored estimation objects: ICA and LDA records with their exact labels,
// linear estimation results, support vector machines (decision values,
// kernels inline and in files, refused records) and their training classes.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vision/ebs/ebs_arithmetic.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/est/est_ica_lda.h"
#include "vision/est/est_kernels.h"
#include "vision/est/est_library.h"
#include "vision/est/est_svm.h"
#include "vision/ets/ets_numpy_testing.h"

namespace {

class EstRecordsTest : public testing::Test {
 protected:
  // Every test needs the registered classes; repeated calls of est_init return at once.
  void SetUp() override { est_init(); }
};

// The record after the class-id record, the class name and a blank.
std::string body(const std::string& textA) { return textA.substr(textA.find(' ') + 1); }

// Writes and reads in the same mode, into a default-constructed object. A field that is not stored
// therefore comes back with its default, which the tests use to tell stored fields from others.
template <class T>
T readBack(esm_IOType typeA, const T& objectA) {
  T read;
  ebs_readRecord(typeA, ebs_record(typeA, objectA), read);
  return read;
}

// The defaults are compared character by character, so the blanks and TABs in the labels count as
// part of the format.
TEST_F(EstRecordsTest, IcaRecordKeepsItsLabels) {
  est_ICA ica;
  const std::string text = ebs_record(esm_IO_ASCII, ica);
  EXPECT_EQ(body(text),
            "1.00\n"
            "number of basis retained = -1\n"
            "number of ICA =            -1\n"
            "method =                   1\n"
            "maximum number of iterations per try = 500\n"
            "maximum number of tries =  5\n"
            "epsilon =\t\t\t\t\t0.0001\n");
  // Each value differs from its default and from the others, so a skipped field or two swapped
  // ones would show.
  ica.basisRetainedE = 7;
  ica.componentCountE = 3;
  ica.methodE = 2;
  ica.maxIterationsPerTryE = 90;
  ica.maxTriesE = 4;
  ica.epsilonE = 0.5f;
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    const est_ICA read = readBack(type, ica);
    EXPECT_EQ(read.basisRetainedE, 7);
    EXPECT_EQ(read.componentCountE, 3);
    EXPECT_EQ(read.methodE, 2);
    EXPECT_EQ(read.maxIterationsPerTryE, 90);
    EXPECT_EQ(read.maxTriesE, 4);
    EXPECT_EQ(read.epsilonE, 0.5f);
  }
  float half = 0.5f;
  // After the class id and the version 100 come the fields in the order of the text record,
  // without labels.
  EXPECT_EQ(ebs_record(esm_IO_BINARY, ica),
            binaryClassId(0xc00d) + le32(100) + le32(7) + le32(3) + le32(2) + le32(90) + le32(4) +
                std::string(reinterpret_cast<const char*>(&half), 4));
  // Fewer than five TABs, or the padding of the exact labels missing.
  est_ICA read;
  for (const char* from : {"epsilon =\t\t\t\t\t", "maximum number of tries =  "}) {
    std::string damaged = text;
    const std::string label(from);
    // Drops the last character of the label, one TAB or one blank. Each pass damages a fresh copy,
    // so one defect is tested at a time.
    damaged.replace(damaged.find(label), label.size(), label.substr(0, label.size() - 1));
    EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, damaged, read); }), "") << from;
  }
}

TEST_F(EstRecordsTest, LdaRecordsRoundTrip) {
  est_LDA lda;
  // 23 characters are the version line, 5, and the padded label, 18.
  EXPECT_EQ(body(ebs_record(esm_IO_ASCII, lda)).substr(0, 23), "1.00\nsize arr =        ");
  lda.sizeArrE.append(3);
  lda.sizeArrE.append(5);
  lda.avgVecE = ets_vecOf({1, 2});
  lda.avgVecArrE.size(2);
  lda.avgVecArrE[0] = ets_vecOf({0.5f, 1});
  lda.avgVecArrE[1] = ets_vecOf({1.5f, 3});
  lda.sbMatE = ets_matOf({{1, 2}, {2, 1}});
  lda.swMatE = ets_matOf({{3, 0}, {0, 3}});
  lda.eigenVecMatE = ets_matOf({{0.6f, 0.8f}, {-0.8f, 0.6f}});
  lda.eigenValueArrE.append(4);
  const std::string text = ebs_record(esm_IO_ASCII, lda);
  // Each search starts at the label found before, so the labels must also come in this order. Once
  // one is missing, the searches after it fail as well.
  size_t at = 0;
  // A class name follows each label because the values are stored as complete records of their
  // own.
  for (const char* label : {"size arr =        ebs_IntArr", "avg =             ets_FloatVec",
                            "avg arr =         ets_FloatVecArr", "sb mat =          ets_FloatMat",
                            "sw mat =          ets_FloatMat", "eigen value arr = ebs_FloatArr",
                            "eigen vector mat = ets_FloatMat"}) {
    const size_t next = text.find(label, at);
    EXPECT_NE(next, std::string::npos) << label << "\n" << text;
    at = next;
  }
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    const est_LDA read = readBack(type, lda);
    EXPECT_TRUE(read.sizeArrE == lda.sizeArrE);
    EXPECT_TRUE(read.avgVecE == lda.avgVecE);
    EXPECT_TRUE(read.avgVecArrE == lda.avgVecArrE);
    // The cast picks the comparison with an ebs_Object, as the matrix comparison in
    // est_FloatLinEstResult does.
    EXPECT_TRUE(read.sbMatE == static_cast<const ebs_Object&>(lda.sbMatE));
    EXPECT_TRUE(read.swMatE == static_cast<const ebs_Object&>(lda.swMatE));
    EXPECT_TRUE(read.eigenVecMatE == static_cast<const ebs_Object&>(lda.eigenVecMatE));
    EXPECT_TRUE(read.eigenValueArrE == lda.eigenValueArrE);
  }
  // A freed object must still give a record that can be read back.
  lda.free();
  const est_LDA empty = readBack(esm_IO_BINARY, lda);
  // Sizes are not negative, so a sum of 0 means that all three are 0.
  EXPECT_EQ(empty.sizeArrE.size() + empty.avgVecE.size() + empty.sbMatE.height(), 0);
  est_ICA ica;
  EXPECT_EQ(ebs_errorText([&] { lda = static_cast<const ebs_Object&>(ica); }),
            "ert_Error ebs_Object& est_LDA::operator=( const ebs_Object& objectA ) : cannot "
            "convert class 'est_ICA&' into 'est_LDA&'");
}

TEST_F(EstRecordsTest, LinearEstimationRecords) {
  est_FloatLinEstResult result;
  result.inOffsetVecE = ets_vecOf({1, 2});
  result.outOffsetVecE = ets_vecOf({3});
  result.matE = ets_matOf({{1, 0.5f}});
  // Differs from the default 0, so the check after reading can tell that it was not stored.
  result.valueE = 9;
  const std::string text = ebs_record(esm_IO_ASCII, result);
  // 38 characters cover the whole version line, with the blank between "1.00" and the line end.
  EXPECT_EQ(body(text).substr(0, 38), "est_FloatLinEstResult version = 1.00 \n");
  EXPECT_NE(text.find("\nin offset vector =  ets_FloatVec"), std::string::npos);
  EXPECT_NE(text.find("\nout offset vector = ets_FloatVec"), std::string::npos);
  EXPECT_NE(text.find("\nmatrix =            ets_FloatMat"), std::string::npos);
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    const est_FloatLinEstResult read = readBack(type, result);
    EXPECT_TRUE(read == result);
    EXPECT_EQ(read.valueE, 0) << "not stored";
  }
  est_FloatLinEstResult other = result;
  // Changes one element of the copy. The two would still compare equal if they shared a matrix or
  // if the comparison ignored the elements.
  other.matE[0][1] = 0.75f;
  EXPECT_FALSE(other == result);
  EXPECT_EQ(ebs_errorText([&] { result = static_cast<const ebs_Object&>(est_ICA()); }),
            "ert_Error ebs_Object& est_FloatLinEstResult::operator=( const ebs_Object& objectA ): "
            "cannot assign class 'est_ICA'");
  est_LinearEstimator estimator;
  EXPECT_EQ(body(ebs_record(esm_IO_ASCII, estimator)), "est_LinearEstimator version = 1.00 \n");
  // There is no value to compare; the test fails here only if reading throws.
  readBack(esm_IO_ASCII, estimator);
  // Neither the class label nor any field adds bytes after the version.
  EXPECT_EQ(ebs_record(esm_IO_BINARY, estimator), binaryClassId(0xc006) + le32(100));
}

// Builds a machine without a kernel. Coefficients pair with the vectors by position, and the
// counts are not compared here, so the caller has to pass one for each vector.
est_SVM machine(const ets_FloatVecArr& vecsA, std::initializer_list<float> coeffsA,
                float thresholdA) {
  est_SVM svm;
  svm.vecArrE = vecsA;
  for (float c : coeffsA) svm.cffArrE.append(c);
  svm.thresholdE = thresholdA;
  return svm;
}

// Goes through a matrix, whose rows become the vectors, so the rows share one length.
ets_FloatVecArr vecs(std::initializer_list<std::initializer_list<float>> rowsA) {
  const ets_FloatMat m = ets_matOf(rowsA);
  return ets_FloatVecArr(m);
}

TEST_F(EstRecordsTest, SvmDecisionValues) {
  const ets_FloatVec x = ets_vecOf({0.5f, -1, 2});
  est_SVM gauss = machine(vecs({{0.5f, -1, 2}}), {2}, 0.5f);
  est_GaussianKernel kernel;
  kernel.sigma(1);
  gauss.kernelE = kernel;
  // The only support vector equals x, so the kernel gives exactly 1 and the value is 2 * 1 - 0.5.
  EXPECT_EQ(gauss.map(x), 1.5f);

  const ets_FloatVecArr support = vecs({{1, 2, 3}, {-1, 0.5f, 4}, {2, 2, -2}});
  est_SVM linear = machine(support, {0.5f, -2, 1.25f}, 0.25f);
  // The expected value, summed in double from minus the threshold: 2.25 - 14 - 6.25 - 0.25 =
  // -18.25. Without a kernel the machine uses the plain dot product.
  double direct = -0.25;
  const float c[] = {0.5f, -2, 1.25f};
  for (int32 i = 0; i < 3; ++i) {
    for (int32 k = 0; k < 3; ++k) direct += static_cast<double>(c[i]) * x[k] * support[i][k];
  }
  EXPECT_NEAR(linear.map(x), direct, 1e-5);
  est_SVM identity = linear;
  identity.kernelE = est_IdentityKernel();
  // An explicit identity kernel must agree with having none; the tolerance leaves room for
  // different rounding.
  EXPECT_NEAR(identity.map(x), linear.map(x), 1e-5);
  // With no support vectors the sum is empty, which leaves minus the threshold.
  EXPECT_EQ(machine(ets_FloatVecArr(), {}, 0.75f).map(x), -0.75f);

  // A support vector shorter than x.
  est_SVM shorter = machine(vecs({{1, 2}}), {1}, 0);
  // The message gives the position of the support vector and both lengths.
  EXPECT_EQ(ebs_errorText([&] { shorter.map(x); }),
            "ert_Error float est_SVM::map( const ets_FloatVec& vecA ) const: support vector 0 has "
            "2 elements, the vector 3");
  // The same mismatch with a kernel set must fail too, whatever the text of the error.
  shorter.kernelE = kernel;
  EXPECT_NE(ebs_errorText([&] { shorter.map(x); }), "");
}

TEST_F(EstRecordsTest, SvmAssignmentClonesTheKernelAndFreeEmptiesIt) {
  est_SVM source = machine(vecs({{1, 0}}), {1}, 0);
  est_GaussianKernel kernel;
  kernel.sigma(1);
  source.kernelE = kernel;
  est_SVM copy;
  copy = static_cast<const ebs_Object&>(source);
  // Changes the kernel of the copy only. If both machines shared one object, the source would
  // change as well.
  dynamic_cast<est_GaussianKernel&>(*copy.kernelE.objectPtr).sigma(5);
  const ets_FloatVec x = ets_vecOf({0, 0});
  // The squared distance is 1, so sigma 1 gives exp( -1 ), about 0.368, while sigma 5 gives the
  // copy exp( -0.04 ), about 0.961.
  EXPECT_NEAR(source.map(x), std::exp(-1.0), 1e-3);
  EXPECT_GT(copy.map(x), 0.9f);
  copy.free();
  // No support vectors are left and the threshold was 0, so the value is 0.
  EXPECT_EQ(copy.map(x), 0);
  EXPECT_NE(ebs_record(esm_IO_ASCII, copy).find("kernel ref = ebs_ObjectRef to NULL "),
            std::string::npos);
}

// A machine assigned through the scalar-map interface is copied as by its
// own assignment; another scalar map is refused.
TEST_F(EstRecordsTest, SvmAssignmentThroughTheScalarMapInterface) {
  est_SVM source = machine(vecs({{1, 0}}), {2}, 0.5f);
  source.kernelE = est_IdentityKernel();
  est_SVM copy;
  ets_ScalarMap& map = copy;
  map = static_cast<const ets_ScalarMap&>(source);
  const ets_FloatVec x = ets_vecOf({3, 1});
  // Both give 2 * 3 - 0.5 = 5.5. Equal values alone would not reveal a shared kernel, hence the
  // comparison of the pointers below.
  EXPECT_EQ(copy.map(x), source.map(x));
  EXPECT_EQ(copy.thresholdE, 0.5f);
  ASSERT_NE(&*copy.kernelE.objectPtr, &*source.kernelE.objectPtr);
  // Has no class id of its own, so the error names it after its base, ets_ScalarMap.
  class OtherMap : public ets_ScalarMap {
   public:
    float map(const ets_FloatVec&) const override { return 0; }
  } other;
  EXPECT_EQ(ebs_errorText([&] { map = static_cast<const ets_ScalarMap&>(other); }),
            "ert_Error ebs_Object& est_SVM::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'ets_ScalarMap&' into 'est_SVM&'");
}

TEST_F(EstRecordsTest, SvmRecordsRoundTripAndDamagedOnesAreRefused) {
  est_SVM svm = machine(vecs({{1, 2}, {3, 4}}), {0.5f, -1}, 0.25f);
  est_FermiKernel fermi;
  fermi.factorE = 0.5f;
  svm.kernelE = fermi;
  const std::string text = ebs_record(esm_IO_ASCII, svm);
  // 18 characters are the version line, 5, and the padded label of the vectors, 13.
  EXPECT_EQ(body(text).substr(0, 18), "1.00\nvec arr =    ");
  for (const char* label : {"\ncff arr =    ", "\nthr =        0.25\n", "\nkernel ref = "}) {
    EXPECT_NE(text.find(label), std::string::npos) << label;
  }
  const ets_FloatVec x = ets_vecOf({0.5f, 1});
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    const est_SVM read = readBack(type, svm);
    // Exact equality holds in text too, because the numbers used here have short decimal forms
    // that lose nothing.
    EXPECT_EQ(read.map(x), svm.map(x));
  }
  // A kernel that is no relation, and fewer coefficients than vectors.
  est_SVM foreign = svm;
  // The reference takes any object and writing does not object to a vector; the refusal comes from
  // reading.
  foreign.kernelE = ets_vecOf({1});
  est_SVM read;
  EXPECT_EQ(ebs_errorText(
                [&] { ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, foreign), read); }),
            "ert_Error esm_InStream& est_SVM::read( esm_InStream& inA ): the kernel of class "
            "'ets_FloatVec' is no ets_ScalarRelation");
  // The refused record has left no support vectors behind in the target.
  EXPECT_EQ(read.vecArrE.size(), 0);
  est_SVM few = svm;
  // Leaves one coefficient for two vectors. This record is refused in text form, the one above in
  // binary.
  few.cffArrE.size(1);
  EXPECT_EQ(
      ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, ebs_record(esm_IO_ASCII, few), read); }),
      "ert_Error esm_InStream& est_SVM::read( esm_InStream& inA ): 1 coefficients for 2 "
      "support vectors");
}

// A directory on VXT_PATH holding the named kernel files.
class EstKernelFileTest : public EstRecordsTest {
 protected:
  void SetUp() override {
    // The base step registers the classes and has to be called, since this override replaces it.
    EstRecordsTest::SetUp();
    std::string dir = testing::TempDir() + "est_kernels_XXXXXX";
    // mkdtemp writes the final name over the six X characters, so it gets the string's own buffer
    // and dir is copied only afterwards.
    ASSERT_NE(mkdtemp(&dir[0]), nullptr);
    dir_ = dir;
    setenv("VXT_PATH", dir_.c_str(), 1);
  }
  void TearDown() override {
    // rmdir removes only an empty directory, so the files go first. A test that wrote none of them
    // just makes unlink fail, which is ignored. A new file name must be added to this list.
    for (const char* name : {"gauss.txt", "vector.txt"}) unlink((dir_ + "/" + name).c_str());
    rmdir(dir_.c_str());
    unsetenv("VXT_PATH");
  }
  void put(const char* nameA, const ebs_Object& objectA) {
    FILE* f = fopen((dir_ + "/" + nameA).c_str(), "w");
    // A failed assertion ends this function only, not the test that called it.
    ASSERT_NE(f, nullptr);
    // fputs stops at the first zero byte, which is fine for text records but would cut binary
    // ones.
    fputs(ebs_record(esm_IO_ASCII, objectA).c_str(), f);
    fclose(f);
  }
  std::string dir_;
};

TEST_F(EstKernelFileTest, AKernelNamedByTheRecordIsLoadedAndChecked) {
  est_GaussianKernel kernel;
  kernel.sigma(2);
  put("gauss.txt", kernel);
  put("vector.txt", ets_vecOf({1, 2}));
  est_SVM svm = machine(vecs({{0, 0}}), {1}, 0);
  std::string text = ebs_record(esm_IO_ASCII, svm);
  const std::string null = "ebs_ObjectRef to NULL ";
  // A machine without a kernel marks the place where the reference stands; the quoted file name is
  // put there instead.
  const size_t at = text.find(null);
  ASSERT_NE(at, std::string::npos);
  est_SVM read;
  // All text from the marker on is dropped, which works because the kernel reference is the last
  // field of the record.
  ebs_readRecord(esm_IO_ASCII, text.substr(0, at) + "\"gauss.txt\"\n", read);
  // The squared distance 4 over sigma squared 4 gives exp( -1 ), so the kernel read from the file
  // is in use.
  EXPECT_NEAR(read.map(ets_vecOf({2, 0})), std::exp(-1.0), 1e-3);
  // This file can be read but holds a vector, so the error is about the class and not about
  // opening it.
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, text.substr(0, at) + "\"vector.txt\"\n", read);
            }).find("is no ets_ScalarRelation"),
            std::string::npos);
  // Names that leave the search directories are not opened.
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, text.substr(0, at) + "\"../gauss.txt\"\n", read);
            }),
            "");
}

TEST_F(EstRecordsTest, TrainingRecords) {
  est_SVMTrainParam param;
  const std::string text = ebs_record(esm_IO_ASCII, param);
  EXPECT_NE(text.find("\ncache matrix = false\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nmax iterations = -1\n"), std::string::npos);
  // The largest float, as it prints with six significant digits.
  EXPECT_NE(text.find("\nsmb = 3.40282e+38\n"), std::string::npos);
  param.cacheMatrixE = true;
  param.tolE = 0.5f;
  // The two changed settings are checked in different modes, the flag in binary and the number in
  // text.
  EXPECT_TRUE(readBack(esm_IO_BINARY, param).cacheMatrixE);
  EXPECT_EQ(readBack(esm_IO_ASCII, param).tolE, 0.5f);

  est_SVMTrainData data;
  data.kernelE = est_IdentityKernel();
  data.trainParamE = param;
  data.vecArrE = vecs({{1, 2}});
  data.clsArrE.append(1);
  data.alphaArrE.append(0.25f);
  data.errorArrE.append(-0.5f);
  // The two indexes differ from each other, so swapped fields would show; they do not have to fit
  // the one-element arrays.
  data.maxErrorIndexE = 3;
  data.minErrorIndexE = 2;
  data.randomSeedE = 7;
  data.kernelMatrixE = vecs({{5}});
  data.thresholdE = 1.5f;
  const std::string dataText = ebs_record(esm_IO_ASCII, data);
  for (const char* label :
       {"1.00\nkernel ref =    ", "\ntrain param =   est_SVMTrainParam", "\nmax err ind =   3\n",
        "\nrnd seed =      7\n", "\nkernel matrix = ets_FloatVecArr", "\nthr = 1.5\n"}) {
    EXPECT_NE(dataText.find(label), std::string::npos) << label;
  }
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    const est_SVMTrainData read = readBack(type, data);
    // Only the presence of the kernel is checked here, not its class.
    EXPECT_FALSE(read.kernelE.isEmpty());
    EXPECT_TRUE(read.trainParamE.cacheMatrixE);
    EXPECT_EQ(read.maxErrorIndexE, 3);
    EXPECT_EQ(read.minErrorIndexE, 2);
    EXPECT_EQ(read.thresholdE, 1.5f);
    EXPECT_TRUE(read.kernelMatrixE == data.kernelMatrixE);
  }
  data.free();
  EXPECT_TRUE(data.kernelE.isEmpty());
  // The index was 3, so a sum of 0 shows that free resets it as well as emptying the vectors.
  EXPECT_EQ(data.vecArrE.size() + data.maxErrorIndexE, 0);
  EXPECT_TRUE(data.trainParamE.cacheMatrixE) << "the settings stay";
}

}  // namespace
