/*
 * Scores faces against weighted models and decides how those models change. Comparison builds a
 * weighted mean of template similarities raised to normExpE, takes the root and passes it through
 * the model similarity map; reject runs the same chain backwards to find the weights that reach a
 * target. For enrolment, accept obtains a weight from cueWeight, which feeds the features of
 * infoVec to a map chosen by model size, and may push out the lightest entry. The manager holds
 * only settings, while the models passed in carry the weights. A relator must be set before
 * comparing or accepting.
 */
#include "vision/vmm/vmm_wgt_model_manager.h"

#include <algorithm>
#include <cmath>

#include "vision/ebs/ebs_braced_record.h"
#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ert/ert_error.h"
#include "vision/ets/ets_maps.h"
#include "vision/vmm/vmm_library.h"
#include "vision/vmm/vmm_sim_maps.h"

namespace {

constexpr int32 wgtModelIndex = 4;
constexpr int32 managerIndex = 5;
constexpr int32 recordVersion = 100;
// Lower bound for a weight in reject before rescaling; it keeps each weight positive and so the
// sum that reject divides by.
constexpr double weightFloor = 1e-10;

constexpr const char* rawSimSignature =
    "float rawSim( const evc_Cue& cueA, const vcv_Model& modelA ) const";
constexpr const char* compareModelsSignature =
    "float vmm_WgtModelManager::compare( const vcv_Model& model1A, const vcv_Model& model2A ) "
    "const";
constexpr const char* infoVecSignature =
    "ets_FloatVec vmm_WgtModelManager::infoVec( const evc_Cue& cueA, const vcv_Model& modelA ) "
    "const";
constexpr const char* acceptSignature =
    "bool vmm_WgtModelManager::accept( const ebs_String& keyA, const evc_Cue& cueA, vcv_Model& "
    "modelA ) const";
constexpr const char* rejectSignature =
    "bool vmm_WgtModelManager::reject( const evc_Cue& cueA, vcv_Model& modelA ) const";
constexpr const char* shrinkSignature =
    "bool vmm_WgtModelManager::shrink( int32 sizeA, vcv_Model& modelA ) const";
constexpr const char* cueWeightSignature =
    "double vmm_WgtModelManager::cueWeight( const evc_Cue& cueA, const vcv_Model& modelA ) const";

const ebs_ClassId& cid(int32 indexA) { return vmm_classIdArr[indexA]; }

// A relator's similarity as the power means use it: negative answers mark
// templates that cannot be compared and count as no match at all.
double clamped(double simA) { return std::min(std::max(simA, 0.0), 1.0); }

// Negative weights and NaN count as 0, so they cannot cancel other templates or make the weight
// sum negative.
double weightOf(double weightA) { return weightA > 0.0 ? weightA : 0.0; }

// The length of aA rules the loop, so bA must be at least as long.
double dot(const ets_DoubleVec& aA, const ets_DoubleVec& bA) {
  double sum = 0.0;
  for (int32 i = 0; i < aA.size(); ++i) sum += aA[i] * bA[i];
  return sum;
}

template <class T>
void writeMember(esm_OutStream& outA, const char* labelA, const T& memberA) {
  ebs_writeLabelled(outA, labelA, [&memberA](esm_OutStream& streamA) { memberA.write(streamA); });
}

// The field keeps a reference to memberA, which must outlive the reading of the record.
template <class T>
ebs_BracedField memberField(const char* keyA, T& memberA) {
  return {keyA, [&memberA](esm_InStream& inA) { memberA.read(inA); }};
}

template <class T>
ebs_BracedField scalarField(const char* keyA, T& valueA) {
  return {keyA, [&valueA](esm_InStream& inA) { inA.read(valueA); }};
}

}  // namespace

vmm_WgtModelManager::vmm_WgtModelManager() {
  auto* map = new vmm_ModelSimMap();
  map->unref();  // the pointer below holds the only reference
  modelSimMapE.objectPtr = ebs_ObjectPtr(map);
}

ebs_Object& vmm_WgtModelManager::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vmm_WgtModelManager>(objectA, cid(managerIndex), true);
}

vcv_ModelManager& vmm_WgtModelManager::operator=(const vcv_ModelManager& managerA) {
  operator=(static_cast<const ebs_Object&>(managerA));
  return *this;
}

// A new setting has to be added here too, besides write and both branches of read: read ends with
// this assignment, so a member left out would be lost after reading.
vmm_WgtModelManager& vmm_WgtModelManager::operator=(const vmm_WgtModelManager& managerA) {
  if (&managerA == this) return *this;
  relatorE = managerA.relatorE;
  normExpE = managerA.normExpE;
  maxSizeE = managerA.maxSizeE;
  rejectTargetSimE = managerA.rejectTargetSimE;
  scorePowArrE = managerA.scorePowArrE;
  simPowMomentsE = managerA.simPowMomentsE;
  wgtBaseE = managerA.wgtBaseE;
  infoTargetMapSetE = managerA.infoTargetMapSetE;
  modelSimMapE = managerA.modelSimMapE;
  defaultScoreE = managerA.defaultScoreE;
  scoreAcceptFilterE = managerA.scoreAcceptFilterE;
  return *this;
}

const ebs_ClassId& vmm_WgtModelManager::classId() const { return cid(managerIndex); }

esm_OutStream& vmm_WgtModelManager::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  ebs_openBraces(outA);
  writeMember(outA, "relator =             ", relatorE);
  ebs_writeLabelled(outA, "norm exp =            ", normExpE);
  ebs_writeLabelled(outA, "max size =            ", maxSizeE);
  writeMember(outA, "reject target sim =   ", rejectTargetSimE);
  writeMember(outA, "score pow arr =       ", scorePowArrE);
  writeMember(outA, "sim pow moments =     ", simPowMomentsE);
  ebs_writeLabelled(outA, "wgt base =            ", wgtBaseE);
  writeMember(outA, "info target map set = ", infoTargetMapSetE);
  writeMember(outA, "model sim map =       ", modelSimMapE);
  ebs_writeLabelled(outA, "default score =       ", defaultScoreE);
  writeMember(outA, "score accept filter = ", scoreAcceptFilterE);
  ebs_closeBraces(outA);
  return outA;
}

esm_InStream& vmm_WgtModelManager::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, classId(), recordVersion, true);
  // All settings are read into a copy, so a record that fails half way does not leave a mix of old
  // and new values.
  vmm_WgtModelManager m = *this;
  if (ebs_isAsciiStream(inA)) {
    ebs_readBraced(
        inA,
        {memberField("relator", m.relatorE), scalarField("norm exp", m.normExpE),
         scalarField("max size", m.maxSizeE), memberField("reject target sim", m.rejectTargetSimE),
         memberField("score pow arr", m.scorePowArrE),
         memberField("sim pow moments", m.simPowMomentsE), scalarField("wgt base", m.wgtBaseE),
         memberField("info target map set", m.infoTargetMapSetE),
         memberField("model sim map", m.modelSimMapE),
         scalarField("default score", m.defaultScoreE),
         memberField("score accept filter", m.scoreAcceptFilterE)});
  } else {
    // No keys guide this branch; the sequence must match write member for member.
    m.relatorE.read(inA);
    inA.read(m.normExpE);
    inA.read(m.maxSizeE);
    m.rejectTargetSimE.read(inA);
    m.scorePowArrE.read(inA);
    m.simPowMomentsE.read(inA);
    inA.read(m.wgtBaseE);
    m.infoTargetMapSetE.read(inA);
    m.modelSimMapE.read(inA);
    inA.read(m.defaultScoreE);
    m.scoreAcceptFilterE.read(inA);
  }
  *this = m;
  return inA;
}

// Afterwards comparing throws for want of a relator, and reject throws for want of a target. The
// numeric settings and the model similarity map stay as they are.
void vmm_WgtModelManager::free() {
  relatorE = ebs_ObjectRef();
  rejectTargetSimE = ebs_ObjectRef();
  scoreAcceptFilterE = ebs_ObjectRef();
  scorePowArrE.size(0);
  simPowMomentsE.size(0);
  infoTargetMapSetE.free();
}

const ebs_ClassId& vmm_WgtModelManager::modelClassId() const { return cid(wgtModelIndex); }

void vmm_WgtModelManager::setRelator(const evc_Relator& relatorA) { relatorE = relatorA; }

// Throws both when no relator is set and when the stored object is of another class. signatureA is
// the caller's, so the message names the public method that failed.
const evc_Relator& vmm_WgtModelManager::relator(const char* signatureA) const {
  const auto* relator =
      relatorE.isEmpty() ? nullptr : dynamic_cast<const evc_Relator*>(relatorE.objectPtr.get());
  if (relator == nullptr) throw ert_Error("%s:\nrelator missing", signatureA);
  return *relator;
}

// Callers that change the model run this first for its error message and then cast their own
// non-const reference, which can no longer fail.
const vmm_WgtModel& vmm_WgtModelManager::wgtModel(const vcv_Model& modelA, const char* signatureA,
                                                  const char* nameA) const {
  const auto* model =
      modelA.isKindOf(cid(wgtModelIndex)) ? dynamic_cast<const vmm_WgtModel*>(&modelA) : nullptr;
  if (model == nullptr) {
    throw ert_Error("%s:\nincorrect %s (%s)", signatureA, nameA, modelA.classId().name);
  }
  return *model;
}

// A model similarity map read as NULL from a record acts as the neutral
// map; any other class is refused.
double vmm_WgtModelManager::mapSim(double simA, double sizeA) const {
  if (modelSimMapE.isEmpty()) return simA;
  return dynamic_cast<const vmm_ModelSimMap&>(modelSimMapE.object(cid(1))).map(simA, sizeA);
}

double vmm_WgtModelManager::inverseMapSim(double simA, double sizeA) const {
  if (modelSimMapE.isEmpty()) return simA;
  return dynamic_cast<const vmm_ModelSimMap&>(modelSimMapE.object(cid(1))).inverseMap(simA, sizeA);
}

// A score of 0 or below, or NaN, is taken as unknown and replaced by the default.
float vmm_WgtModelManager::templateScore(const evc_Cue& cueA) const {
  const float score = cueA.score();
  return score > 0.0f ? score : defaultScoreE;
}

// Gives the mean before the root is taken. With p = 2, weights 1 and 3 and similarities 0.8 and
// 0.4 it is (0.64 + 3 * 0.16) / 4 = 0.28. Dividing by the weight sum makes the scale of the
// weights irrelevant; an empty model or one without positive weights gives 0.
float vmm_WgtModelManager::rawSim(const evc_Cue& cueA, const vcv_Model& modelA) const {
  const evc_Relator& rel = relator(rawSimSignature);
  const vmm_WgtModel& model = wgtModel(modelA, rawSimSignature, "modelA");
  const double p = normExpE;
  double a = 0.0;
  double w = 0.0;
  for (int32 i = 0; i < model.size(); ++i) {
    const double wi = weightOf(model.wgtCue(i).weightE);
    a += wi * std::pow(clamped(rel.sim(cueA, model.cue(i))), p);
    w += wi;
  }
  return static_cast<float>(w > 0.0 ? a / w : 0.0);
}

float vmm_WgtModelManager::compare(const evc_Cue& cueA, const vcv_Model& modelA) const {
  const double r = clamped(rawSim(cueA, modelA));
  // The root undoes the power in rawSim: 0.28 with p = 2 becomes about 0.53. The size given to the
  // map counts all entries, including those of weight 0.
  return static_cast<float>(mapSim(std::pow(r, 1.0 / normExpE), modelA.size()));
}

// Every template of one model meets every template of the other, each pair weighted by the product
// of its two weights. A relator need not be symmetric for this to work, but then the order of the
// models matters.
float vmm_WgtModelManager::compare(const vcv_Model& model1A, const vcv_Model& model2A) const {
  const vmm_WgtModel& model1 = wgtModel(model1A, compareModelsSignature, "model1A");
  const vmm_WgtModel& model2 = wgtModel(model2A, compareModelsSignature, "model2A");
  const evc_Relator& rel = relator(compareModelsSignature);
  const double p = normExpE;
  double a = 0.0;
  double wSum = 0.0;
  for (int32 i = 0; i < model1.size(); ++i) {
    const double u = weightOf(model1.wgtCue(i).weightE);
    for (int32 j = 0; j < model2.size(); ++j) {
      const double w = u * weightOf(model2.wgtCue(j).weightE);
      a += w * std::pow(clamped(rel.sim(model1.cue(i), model2.cue(j))), p);
      wSum += w;
    }
  }
  const double r = clamped(wSum > 0.0 ? a / wSum : 0.0);
  // The size is the number of pairs, 12 for models of 3 and 4 templates. The cast to double comes
  // before the product, so large models cannot overflow int32.
  return static_cast<float>(
      mapSim(std::pow(r, 1.0 / p), static_cast<double>(model1.size()) * model2.size()));
}

// The score powers come first, then the similarity moments, each in the order of its array. The
// info target maps receive the vector in this layout, so reordering would change the weights they
// produce.
ets_FloatVec vmm_WgtModelManager::infoVec(const evc_Cue& cueA, const vcv_Model& modelA) const {
  const evc_Relator& rel = relator(infoVecSignature);
  const vmm_WgtModel& model = wgtModel(modelA, infoVecSignature, "modelA");
  const int32 n = model.size();
  std::vector<float> sims(static_cast<size_t>(n));
  for (int32 i = 0; i < n; ++i) {
    sims[i] = static_cast<float>(clamped(rel.sim(cueA, model.cue(i))));
  }
  const double score = templateScore(cueA);
  ets_FloatVec vec;
  vec.size(scorePowArrE.size() + simPowMomentsE.size());
  int32 k = 0;
  for (int32 e = 0; e < scorePowArrE.size(); ++e) {
    vec[k++] = static_cast<float>(std::pow(score, static_cast<double>(scorePowArrE[e])));
  }
  for (int32 e = 0; e < simPowMomentsE.size(); ++e) {
    const double m = simPowMomentsE[e];
    double value;
    // Exponent 0 stands for the geometric mean, since a plain mean of s^0 would be 1 for any
    // similarities. For 0.5 and 0.8 it gives about 0.63, while exponent 2 gives (0.25 + 0.64) / 2
    // = 0.445 with no root taken. Template weights play no part.
    if (m == 0.0) {
      double product = 1.0;
      for (float s : sims) product *= s;
      value = n == 0 ? 1.0 : std::pow(product, 1.0 / n);
    } else {
      double sum = 0.0;
      for (float s : sims) sum += std::pow(static_cast<double>(s), m);
      value = n == 0 ? 0.0 : sum / n;
    }
    vec[k++] = static_cast<float>(value);
  }
  return vec;
}

// The first template of a model, or any template when no maps are set, gets weight 1. Otherwise
// the map's output x is an exponent of wgtBaseE, so x = 0 also means weight 1 and equal steps in x
// multiply the weight by equal factors.
double vmm_WgtModelManager::cueWeight(const evc_Cue& cueA, const vcv_Model& modelA) const {
  const int32 n = modelA.size();
  const int32 maps = infoTargetMapSetE.size();
  if (n == 0 || maps == 0) return 1.0;
  // The map of the largest key not above n, else the one of the smallest key.
  int32 best = -1;
  int32 smallest = 0;
  // With keys 2, 5 and 10, a model of 7 templates takes the map of 5, one of 30 the map of 10, and
  // one of 1 falls back to the map of 2. The scan does not rely on the keys being sorted.
  for (int32 i = 0; i < maps; ++i) {
    const int64 key = infoTargetMapSetE.idArrE[i];
    if (key < infoTargetMapSetE.idArrE[smallest]) smallest = i;
    if (key <= n && (best < 0 || key > infoTargetMapSetE.idArrE[best])) best = i;
  }
  if (best < 0) best = smallest;
  const ebs_ObjectRef& ref = infoTargetMapSetE[best];
  const auto* map =
      ref.isEmpty() ? nullptr : dynamic_cast<const ets_ScalarMap*>(ref.objectPtr.get());
  if (map == nullptr) {
    throw ert_Error("%s:\ninfo target map %lli is no ets_ScalarMap", cueWeightSignature,
                    static_cast<long long>(infoTargetMapSetE.idArrE[best]));
  }
  const double x = map->map(infoVec(cueA, modelA));
  return std::pow(static_cast<double>(wgtBaseE), x);
}

bool vmm_WgtModelManager::accept(const ebs_String& keyA, const evc_Cue& cueA,
                                 vcv_Model& modelA) const {
  // Called for its exception alone: an empty model needs no similarity for its weight, yet a
  // missing relator is still refused before anything changes.
  relator(acceptSignature);
  wgtModel(modelA, acceptSignature, "modelA");
  auto& model = dynamic_cast<vmm_WgtModel&>(modelA);
  model.validateKey(keyA);
  if (!scoreAcceptFilterE.isEmpty()) {
    const auto* filter = dynamic_cast<const ets_FlagOperator*>(scoreAcceptFilterE.objectPtr.get());
    if (filter == nullptr) {
      throw ert_Error("%s:\nincorrect scoreAcceptFilterE (%s)", acceptSignature,
                      scoreAcceptFilterE.objectPtr->classId().name);
    }
    // The filter sees the score with the default filled in, so a cue of unknown score is judged by
    // defaultScoreE.
    if (!filter->flag(templateScore(cueA))) return false;
  }
  // Computed before an entry gives way, so both the map choice and the moments still include the
  // lightest template.
  const double w = cueWeight(cueA, model);
  if (model.size() >= maxSizeE) {
    // A capacity of 0 or less leaves no entry to give way in an empty model:
    // refuse instead of removing an entry that is not there.
    if (model.size() == 0) throw ert_Error("int32 ebs_DoubleArr::minIndex() const: array is empty");
    const int32 lightest = model.wgtVec().minIndex();
    // A newcomer must be strictly heavier than the lightest entry; on a tie the model stays as it
    // is and the cue is refused.
    if (model.wgtCue(lightest).weightE >= w) return false;
    model.remove(lightest);
  }
  model.store(keyA, vmm_WgtCue(cueA, w));
  return true;
}

bool vmm_WgtModelManager::reject(const evc_Cue& cueA, vcv_Model& modelA) const {
  wgtModel(modelA, rejectSignature, "modelA");
  auto& model = dynamic_cast<vmm_WgtModel&>(modelA);
  if (rejectTargetSimE.isEmpty())
    throw ert_Error("%s:\nrejectTargetSimE not defined", rejectSignature);
  const int32 n = model.size();
  // With one template the weight cancels out of the mean, so no change of weight could lower the
  // similarity.
  if (n <= 1) return false;
  const float s = compare(cueA, model);
  float t;
  const ebs_Object& target = *rejectTargetSimE.objectPtr;
  // The target is either a fixed similarity or an operator that derives it from the current one.
  if (const auto* value = dynamic_cast<const ebs_FloatObj*>(&target)) {
    t = value->valueE;
  } else if (const auto* op = dynamic_cast<const ets_ScalarOperator*>(&target)) {
    t = op->map(s);
  } else {
    throw ert_Error("%s:\nunhandled rejectTargetSimE (%s)", rejectSignature, target.classId().name);
  }
  // The similarity is already low enough; going on would raise it to the target instead.
  if (s <= t) return false;
  const evc_Relator& rel = relator(rejectSignature);
  const double p = normExpE;
  ets_DoubleVec v = model.wgtVec();
  // Takes the target back through the size map and the power, so q is the value rawSim must have
  // for compare to return t.
  const double q = std::pow(inverseMapSim(t, n), p);
  ets_DoubleVec d;
  d.size(n);
  // d holds each template's distance from q. The weighted mean equals q exactly when the dot
  // product of weights and d is 0.
  for (int32 i = 0; i < n; ++i) d[i] = std::pow(clamped(rel.sim(cueA, model.cue(i))), p) - q;
  const double dd = dot(d, d);
  // Every template sits exactly at q, so no weighting can move the mean, and dd could not be
  // divided by.
  if (dd == 0.0) return false;
  // Subtracting f * d is the smallest change of the weights, in the least squares sense, that
  // makes the dot product 0. With p = 1, weights 1 and 1, similarities 0.9 and 0.3 and q = 0.4, d
  // is (0.5, -0.1) and f about 1.54. The weights become about 0.23 and 1.15, whose mean is 0.4.
  const double f = dot(v, d) / dd;
  double sum = 0.0;
  for (int32 i = 0; i < n; ++i) {
    // A weight raised to the floor breaks the exact solution. If all templates lie above q, some
    // weight must hit the floor and the mean stays above q.
    v[i] = std::max(v[i] - f * d[i], weightFloor);
    sum += v[i];
  }
  // Scales the weights to a sum of n, an average of 1. In the example they end as 0.33 and 1.67;
  // the similarity does not change, since rawSim divides by the sum.
  for (int32 i = 0; i < n; ++i) v[i] *= n / sum;
  model.wgtVec(v);
  return true;
}

// Removes the lightest entries one at a time, and a size of 0 empties the model. The weights are
// fetched again for each removal because the indexes behind the removed entry shift. Returns false
// when the model was small enough already.
bool vmm_WgtModelManager::shrink(int32 sizeA, vcv_Model& modelA) const {
  if (sizeA < 0) throw ert_Error("%s:\nsizeA (%i) < 0", shrinkSignature, sizeA);
  wgtModel(modelA, shrinkSignature, "modelA");
  auto& model = dynamic_cast<vmm_WgtModel&>(modelA);
  if (model.size() <= sizeA) return false;
  while (model.size() > sizeA) model.remove(model.wgtVec().minIndex());
  return true;
}
