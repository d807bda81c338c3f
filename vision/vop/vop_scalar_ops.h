#ifndef VISION_VOP_VOP_SCALAR_OPS_H_
#define VISION_VOP_VOP_SCALAR_OPS_H_

// The small operators with which models turn scores into calibrated values
// and decisions: scalar operators map a float to a float (an interpolation
// table, a scaled logistic, a formula of a tiny expression language), flag
// operators map a float to a decision (threshold and range tests), and
// scalar maps turn a feature vector into one float (a linear function, and
// a scalar map followed by a scalar operator).
//
// Records: the class id, the bare version header, then the fields; most
// ascii forms are braced (keys in any order, each optional), binary holds
// the values alone in declaration order.
//
// Threads: no operator keeps state between calls; all may be shared.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_object_frame.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/ebs/ebs_string.h"
#include "vision/ets/ets_maps.h"
#include "vision/ets/ets_vec.h"

// A piecewise-linear table, clamped at both ends: the value of the last key
// not above x, interpolated towards the next key. Keys ascend; equal
// neighbours are allowed (x on them takes the last one's value).
class vop_LinInterpSclOp : public ebs_ObjectFrame<vop_LinInterpSclOp, ets_ScalarOperator> {
 public:
  vop_LinInterpSclOp() = default;
  vop_LinInterpSclOp(const vop_LinInterpSclOp& opA) : ert_RefCounter(), ebs_ObjectFrame(opA) {
    *this = opA;
  }
  vop_LinInterpSclOp& operator=(const vop_LinInterpSclOp& opA);
  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Every form read is checked for consistency.
  esm_InStream& read(esm_InStream& inA) override;
  float map(float valA) const override;

  // Throws on different key and value counts or keys out of order.
  void checkConsistency() const;

  ebs_FloatArr keyArrE;
  ebs_FloatArr valueArrE;
};

// The logistic function of z = x factorE + offsetE (fused), scaled to
// [minOutE, maxOutE]; it cannot overflow for any z.
class vop_LogitSclOp : public ebs_ObjectFrame<vop_LogitSclOp, ets_ScalarOperator> {
 public:
  vop_LogitSclOp() = default;
  vop_LogitSclOp(float factorA, float offsetA, float minOutA, float maxOutA)
      : factorE(factorA), offsetE(offsetA), minOutE(minOutA), maxOutE(maxOutA) {}
  vop_LogitSclOp(const vop_LogitSclOp& opA) : ert_RefCounter(), ebs_ObjectFrame(opA) {
    *this = opA;
  }
  vop_LogitSclOp& operator=(const vop_LogitSclOp& opA);
  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Ascii lines that are missing leave their field as it is.
  esm_InStream& read(esm_InStream& inA) override;
  float map(float valA) const override;

  float factorE = 1.0f;
  float offsetE = 0.0f;
  float minOutE = 0.0f;
  float maxOutE = 1.0f;
};

// A formula of x, evaluated afresh on every call in double precision:
// + - (left to right), * / (grouping to the right: a / b / c = a / (b / c)),
// unary signs over a whole term, numbers, x, PI, parentheses, sin cos tan
// asin acos atan exp log sqrt abs, pow(a, b), max(...) and min(...).
//
// Scripts come from model records, so they are bounded: a script longer
// than maxScriptLength, or nested (parentheses, calls, unary signs) deeper
// than maxNestingDepth, fails with the parse error at the position where
// the bound is passed.
class vop_ScriptSclOp : public ebs_ObjectFrame<vop_ScriptSclOp, ets_ScalarOperator> {
 public:
  static constexpr int32 maxScriptLength = 4096;
  static constexpr int32 maxNestingDepth = 64;

  vop_ScriptSclOp() = default;
  // Initialised through the object assignment.
  explicit vop_ScriptSclOp(const ebs_Object& objectA) { *this = objectA; }
  vop_ScriptSclOp(const vop_ScriptSclOp& opA) : ert_RefCounter(), ebs_ObjectFrame(opA) {
    *this = opA;
  }
  vop_ScriptSclOp& operator=(const vop_ScriptSclOp& opA);
  // Also takes an ebs_StringObj, whose text becomes the script.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Ascii also reads the raw form: "{", the script, "}", with every blank
  // and every "#" comment (to the end of its line) removed.
  esm_InStream& read(esm_InStream& inA) override;
  // Empties the script.
  void free() override;
  float map(float valA) const override;

  ebs_String scriptE;
};

// vecE . v + offsE.
class vop_LinSclMap : public ebs_ObjectFrame<vop_LinSclMap, ets_ScalarMap> {
 public:
  vop_LinSclMap() = default;
  vop_LinSclMap(const vop_LinSclMap& mapA) : ert_RefCounter(), ebs_ObjectFrame(mapA) {
    *this = mapA;
  }
  vop_LinSclMap& operator=(const vop_LinSclMap& mapA);
  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  float map(const ets_FloatVec& vecA) const override;

  ets_FloatVec vecE;
  float offsE = 0.0f;
};

// The scalar map of sclMapE, followed by the operator of sclOpE when one is
// set. A map without sclMapE is a model error and throws.
class vop_SclMapSclOpChnSclMap : public ebs_ObjectFrame<vop_SclMapSclOpChnSclMap, ets_ScalarMap> {
 public:
  vop_SclMapSclOpChnSclMap() = default;
  vop_SclMapSclOpChnSclMap(const vop_SclMapSclOpChnSclMap& mapA)
      : ert_RefCounter(), ebs_ObjectFrame(mapA) {
    *this = mapA;
  }
  vop_SclMapSclOpChnSclMap& operator=(const vop_SclMapSclOpChnSclMap& mapA);
  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  float map(const ets_FloatVec& vecA) const override;

  ebs_ObjectRef sclMapE;
  ebs_ObjectRef sclOpE;
};

// aboveE for x above thrE, its opposite otherwise (the threshold itself
// counts as below). Ascii also reads "above t" and "below t".
class vop_ThrFlagOp : public ebs_ObjectFrame<vop_ThrFlagOp, ets_FlagOperator> {
 public:
  vop_ThrFlagOp() = default;
  vop_ThrFlagOp(const vop_ThrFlagOp& opA) : ert_RefCounter(), ebs_ObjectFrame(opA) { *this = opA; }
  vop_ThrFlagOp& operator=(const vop_ThrFlagOp& opA);
  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  bool flag(float valA) const override;

  float thrE = 0.0f;
  bool aboveE = true;
};

// insideE for minE <= x < maxE, its opposite otherwise. Ascii also reads
// "inside min - max" and "outside min - max".
class vop_RangeFlagOp : public ebs_ObjectFrame<vop_RangeFlagOp, ets_FlagOperator> {
 public:
  vop_RangeFlagOp() = default;
  vop_RangeFlagOp(const vop_RangeFlagOp& opA) : ert_RefCounter(), ebs_ObjectFrame(opA) {
    *this = opA;
  }
  vop_RangeFlagOp& operator=(const vop_RangeFlagOp& opA);
  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  bool flag(float valA) const override;

  float minE = 0.0f;
  float maxE = 0.0f;
  bool insideE = true;
};

#endif  // VISION_VOP_VOP_SCALAR_OPS_H_
