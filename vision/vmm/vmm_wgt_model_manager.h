#ifndef VISION_VMM_VMM_WGT_MODEL_MANAGER_H_
#define VISION_VMM_VMM_WGT_MODEL_MANAGER_H_

// The enrolment manager of weighted person models. A face compares with a
// model by the weighted power mean of its template similarities, corrected
// for the model size by a model similarity map; a new template enters with
// a weight computed from its information vector and, in a full model,
// displaces the lightest entry only when it weighs more; an impostor that
// matches too well makes reject move the weights until the model's score
// for it falls to a target; shrink drops the lightest entries. Every
// similarity is clamped to [0, 1] before it is raised to the power, so a
// relator's negative "not comparable" answer never counts as a match.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_keyed_sets.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/ets/ets_vec.h"
#include "vision/vcv/vcv_model.h"
#include "vision/vmm/vmm_wgt_model.h"

class vmm_WgtModelManager : public vcv_ModelManager {
 public:
  vmm_WgtModelManager();
  vmm_WgtModelManager(const vmm_WgtModelManager& managerA)
      : ert_RefCounter(), vcv_ModelManager(managerA) {
    *this = managerA;
  }
  ~vmm_WgtModelManager() override = default;

  using vcv_ModelManager::operator=;
  // Runs the typed assignment when objectA is a weighted model manager;
  // otherwise throws and leaves this manager as it was.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  vcv_ModelManager& operator=(const vcv_ModelManager& managerA) override;
  // Copies every field; the held objects deeply.
  virtual vmm_WgtModelManager& operator=(const vmm_WgtModelManager& managerA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Drops the relator, the reject target and the score filter and empties
  // the arrays and the map set; the scalar fields and the model map stay.
  void free() override;

  const ebs_ClassId& modelClassId() const override;
  // Holds a clone of relatorA.
  void setRelator(const evc_Relator& relatorA) override;
  void setMaxModelSize(int32 sizeA) override { maxSizeE = sizeA; }
  int32 getMaxModelSize() const override { return maxSizeE; }
  // The size-corrected power mean of the template similarities.
  float compare(const evc_Cue& cueA, const vcv_Model& modelA) const override;
  // The same over all template pairs of two models, weighted by the
  // product of their weights.
  float compare(const vcv_Model& model1A, const vcv_Model& model2A) const override;
  using vcv_ModelManager::accept;
  bool accept(const ebs_String& keyA, const evc_Cue& cueA, vcv_Model& modelA) const override;
  using vcv_ModelManager::reject;
  bool reject(const evc_Cue& cueA, vcv_Model& modelA) const override;
  // Removes the lightest entries (the first on ties) until sizeA remain;
  // the weights are not renormalised.
  bool shrink(int32 sizeA, vcv_Model& modelA) const override;
  // The weighted mean of the p-th powers of the template similarities, 0
  // for a model without weight.
  virtual float rawSim(const evc_Cue& cueA, const vcv_Model& modelA) const;

  // The template's score raised to each exponent of scorePowArrE, then
  // for each moment of simPowMomentsE the mean of the similarities' powers
  // (0: their geometric mean).
  ets_FloatVec infoVec(const evc_Cue& cueA, const vcv_Model& modelA) const;
  // wgtBaseE raised to the value the information map for the model's size
  // gives; 1.0 for an empty model or without maps.
  double cueWeight(const evc_Cue& cueA, const vcv_Model& modelA) const;

  ebs_ObjectRef relatorE;
  float normExpE = 32.0f;
  int32 maxSizeE = 100;
  // An ebs_FloatObj (fixed target) or an ets_ScalarOperator (a function of
  // the current similarity).
  ebs_ObjectRef rejectTargetSimE;
  ebs_FloatArr scorePowArrE;
  ebs_FloatArr simPowMomentsE;
  float wgtBaseE = 2.0f;
  // ets_ScalarMap objects keyed by the smallest model size they serve.
  ebs_ObjectISet infoTargetMapSetE;
  ebs_ObjectRef modelSimMapE;
  float defaultScoreE = 0.85f;
  // An optional ets_FlagOperator that the template's score must pass.
  ebs_ObjectRef scoreAcceptFilterE;

 private:
  const evc_Relator& relator(const char* signatureA) const;
  const vmm_WgtModel& wgtModel(const vcv_Model& modelA, const char* signatureA,
                               const char* nameA) const;
  double mapSim(double simA, double sizeA) const;
  double inverseMapSim(double simA, double sizeA) const;
  float templateScore(const evc_Cue& cueA) const;
};

#endif  // VISION_VMM_VMM_WGT_MODEL_MANAGER_H_
