#include "vision/vop/vop_library.h"

// Class records in index order: number, name, base name as registered.
ebs_ClassId vop_classIdArr[vop_classCount] = {
    {0x42C000, "vop_NoClass", "vop_NoClass"},
    {0x42C001, "vop_VecMapArrChnVecMap", "ets_VectorMap"},
    {0x42C002, "vop_SubVecMap", "ets_VectorMap"},
    {0x42C003, "vop_CubVecMap", "ets_VectorMap"},
    {0x42C004, "vop_SquVecMap", "ets_VectorMap"},
    {0x42C005, "vop_LinInterpSclOp", "ets_ScalarOperator"},
    {0x42C006, "vop_LogitSclOp", "ets_ScalarOperator"},
    {0x42C007, "vop_VecMapPrlArrVecMap", "ets_VectorMap"},
    {0x42C008, "vop_PrjVecMap", "ets_VectorMap"},
    {0x42C009, "vop_L2NormVecMap", "ets_VectorMap"},
    {0x42C00A, "vop_PairAvgVecMap", "ets_VectorMap"},
    {0x42C00B, "vop_AddVecMap", "ets_VectorMap"},
    {0x42C00C, "vop_ScaleVecMap", "ets_VectorMap"},
    {0x42C00D, "vop_IdentityVecMap", "ets_VectorMap"},
    {0x42C00E, "vop_Fd2AbsVecMap", "ets_VectorMap"},
    {0x42C00F, "vop_Fourier32ImgVecMap", "ets_VectorMap"},
    {0x42C010, "vop_EigenShapeMap", "egp_SpatialMap"},
    {0x42C011, "vop_ScriptSclOp", "ets_ScalarOperator"},
    {0x42C012, "vop_LinSclMap", "ets_ScalarMap"},
    {0x42C013, "vop_SclMapSclOpChnSclMap", "ets_ScalarMap"},
    {0x42C014, "vop_ThrFlagOp", "ets_FlagOperator"},
    {0x42C015, "vop_RangeFlagOp", "ets_FlagOperator"},
    {0x42C016, "vop_InsertNodesGraphOp", "egp_GraphOperator"},
};
