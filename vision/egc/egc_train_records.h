#ifndef VISION_EGC_EGC_TRAIN_RECORDS_H_
#define VISION_EGC_EGC_TRAIN_RECORDS_H_

// The records that tie Gabor jets to the networks of the enn library:
// egc_NetIntegrator scores a graph comparison by running a stored network
// over the per-node similarities; egc_TrainDataParam describes how training
// data for net-based graphs is prepared; egc_NetGraphTrainParam bundles
// everything needed to train the network of a net-based graph. The two
// parameter classes are configuration records: stored, loaded, copied and
// compared, never run here.
//
// Every record is the class-id record, "<class> version = 1.00" and the
// labelled fields; binary records hold the same fields without labels, the
// transform and basis-function types as their 4-byte numbers.

#include "vision/ebs/ebs_object_ref.h"
#include "vision/egc/egc_gabor_param.h"
#include "vision/ege/ege_rbf_map.h"
#include "vision/enn/enn_mlp_net.h"
#include "vision/ets/ets_alt.h"
#include "vision/evc/evc_cue_graph.h"
#include "vision/evc/evc_trafo.h"

class egc_NetIntegrator : public evc_Integrator {
 public:
  egc_NetIntegrator() = default;
  egc_NetIntegrator(const egc_NetIntegrator& integratorA)
      : ert_RefCounter(), evc_Integrator(integratorA) {
    *this = integratorA;
  }

  // An egc_NetIntegrator, or any network, of which the reference takes a
  // clone.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  egc_NetIntegrator& operator=(const egc_NetIntegrator& integratorA);
  evc_Integrator& operator=(const evc_Integrator& integratorA) override;
  // Same class number.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Releases the net.
  void free() override;

  // The net's activity for the similarities; throws without a net.
  float integrate(const ebs_FloatArr& simArrA) const override;

  ebs_ObjectRef netRefE;
};

class egc_TrainDataParam : public ebs_Object {
 public:
  egc_TrainDataParam() = default;
  egc_TrainDataParam(const egc_TrainDataParam& paramA) : ert_RefCounter(), ebs_Object() {
    *this = paramA;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  egc_TrainDataParam& operator=(const egc_TrainDataParam& paramA);
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  int32 imageWidthE = 128;
  int32 imageHeightE = 128;
  ets_AltType gtAltTypeE = ets_RIGID_MIRROR;
  ets_AltType pgAltTypeE = ets_RIGID_MIRROR;
  ege_RBFType pgRbfTypeE = ege_RBF_LINEAR;
  float scaleFactorE = 1.0f;
  egc_GaborParam gaborParamE;
};

class egc_NetGraphTrainParam : public evc_GraphTrainParam {
 public:
  egc_NetGraphTrainParam() = default;
  egc_NetGraphTrainParam(const egc_NetGraphTrainParam& paramA)
      : ert_RefCounter(), evc_GraphTrainParam() {
    *this = paramA;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  egc_NetGraphTrainParam& operator=(const egc_NetGraphTrainParam& paramA);
  evc_GraphTrainParam& operator=(const evc_GraphTrainParam& paramA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  egc_TrainDataParam trainDataParamE;
  enn_ActivityScheme activitySchemeE;
  enn_TrainParam trainParamE;
  enn_MlpLearnParam learnParamE;
  enn_MlpNet rawNodeNetE;
};

#endif  // VISION_EGC_EGC_TRAIN_RECORDS_H_
