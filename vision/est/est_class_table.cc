#include "vision/est/est_library.h"

// Class records in index order: number, name, base name as registered.
ebs_ClassId est_classIdArr[est_classCount] = {
    {0x00C000, "est_NoClass", "est_NoClass"},
    {0x00C001, "est_FloatPCAResult", "est_PCAResult"},
    {0x00C002, "est_Histogram", "est_NoClass"},
    {0x00C003, "est_PCA", "est_NoClass"},
    {0x00C004, "est_PCAResult", "est_NoClass"},
    {0x00C005, "est_FloatLinEstResult", "ebs_Object"},
    {0x00C006, "est_LinearEstimator", "ebs_Object"},
    {0x00C007, "est_SvdEstimator", "ebs_Object"},
    {0x00C008, "est_Kalman", "ebs_Object"},
    {0x00C009, "est_KalmanReg", "est_Kalman"},
    {0x00C00A, "est_KalmanSeq", "est_Kalman"},
    {0x00C00B, "est_KalmanSRIF", "est_Kalman"},
    {0x00C00C, "est_LDA", "ebs_Object"},
    {0x00C00D, "est_ICA", "ebs_Object"},
    {0x00C00E, "est_SVM", "ets_ScalarMap"},
    {0x00C00F, "est_SVMTrainParam", "ebs_Object"},
    {0x00C010, "est_IdentityKernel", "ets_ScalarRelation"},
    {0x00C011, "est_GaussianKernel", "ets_ScalarRelation"},
    {0x00C012, "est_SVMTrainData", "ebs_Object"},
    {0x00C013, "est_FermiKernel", "ets_ScalarRelation"},
};
