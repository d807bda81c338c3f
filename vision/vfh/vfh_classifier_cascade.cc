/*
 * Scores a feature vector by running it through stages in index order until one of them decides or
 * the last one is passed. stageScore reduces a stage of either kind to one float, and map compares
 * that float with the two thresholds at the same index, so the three arrays run in parallel.
 * Assignment, write and read handle the three together to keep them matched.
 */
#include "vision/vfh/vfh_classifier_cascade.h"

#include "vision/ert/ert_error.h"
#include "vision/ets/ets_library.h"
#include "vision/vfh/vfh_library.h"

namespace {

constexpr int32 cascadeIndex = 13;
constexpr int32 floatVecIndex = 20;  // of the maths library's table
constexpr int32 recordVersion = 100;
constexpr const char* mapSignature =
    "float vfh_ClassifierCascade::map( const ets_FloatVec& vecA ) const";

bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

template <class T>
void writeMember(esm_OutStream& outA, const char* labelA, const T& memberA) {
  if (isAscii(outA)) outA.write(labelA);
  memberA.write(outA);
  if (isAscii(outA)) outA.put('\n');
}

template <class T>
void readMember(esm_InStream& inA, const char* labelA, T& memberA) {
  if (isAscii(inA)) inA.read(labelA);
  memberA.read(inA);
}

// The score of one stage: a linear stage's dot product with the leading
// entries of the vector, or a scalar map's value.
float stageScore(const ebs_Object& stageA, const ets_FloatVec& vecA, int32 stageIndexA) {
  // The vector test comes first, so a float vector stage is scored by its weights and the cast to
  // a scalar map is tried only for other classes.
  if (stageA.isKindOf(ets_cid(floatVecIndex))) {
    const ets_FloatVec& weights = dynamic_cast<const ets_FloatVec&>(stageA);
    // Checked before the loop, which indexes vecA by the weights' length; a stage with fewer
    // weights ignores the vector's tail.
    if (weights.size() > vecA.size()) {
      throw ert_Error("%s:\nstage %i has %i weights for a vector of size %i", mapSignature,
                      stageIndexA, weights.size(), vecA.size());
    }
    float sum = 0.0f;
    for (int32 i = 0; i < weights.size(); ++i) sum += weights[i] * vecA[i];
    return sum;
  }
  const ets_ScalarMap* map = dynamic_cast<const ets_ScalarMap*>(&stageA);
  if (map == nullptr) {
    throw ert_Error("%s:\nstage %i is of class '%s', neither a vector nor a scalar map",
                    mapSignature, stageIndexA, stageA.classId().name);
  }
  return map->map(vecA);
}

}  // namespace

vfh_ClassifierCascade& vfh_ClassifierCascade::operator=(const vfh_ClassifierCascade& cascadeA) {
  if (&cascadeA == this) return *this;
  clArrE.assign(cascadeA.clArrE, 0);
  utArrE = cascadeA.utArrE;
  ltArrE = cascadeA.ltArrE;
  return *this;
}

ebs_Object& vfh_ClassifierCascade::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vfh_ClassifierCascade>(objectA, classId(), true);
}

// Goes through the ebs_Object overload, so a scalar map of an unrelated class meets the same
// conversion check.
ets_ScalarMap& vfh_ClassifierCascade::operator=(const ets_ScalarMap& mapA) {
  *this = static_cast<const ebs_Object&>(mapA);
  return *this;
}

const ebs_ClassId& vfh_ClassifierCascade::classId() const { return vfh_classIdArr[cascadeIndex]; }

esm_OutStream& vfh_ClassifierCascade::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  // read takes the arrays in this order, and binary has no labels that would reveal a swap.
  writeMember(outA, "cl arr = ", clArrE);
  writeMember(outA, "ut arr = ", utArrE);
  writeMember(outA, "lt arr = ", ltArrE);
  return outA;
}

esm_InStream& vfh_ClassifierCascade::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfh_ClassifierCascade>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    // The arrays go into a local cascade first and are assigned after the third is read, so a
    // failing stream cannot leave new stages beside old thresholds.
    vfh_ClassifierCascade cascade;
    readMember(inA, "cl arr =", cascade.clArrE);
    readMember(inA, "ut arr =", cascade.utArrE);
    readMember(inA, "lt arr =", cascade.ltArrE);
    clArrE = cascade.clArrE;
    utArrE = cascade.utArrE;
    ltArrE = cascade.ltArrE;
    return inA;
  });
}

float vfh_ClassifierCascade::map(const ets_FloatVec& vecA) const {
  const int32 stages = clArrE.size();
  if (stages == 0) return 0.0f;
  // Surplus thresholds are ignored; too few throw before the first stage is scored, even if that
  // stage would have ended the chain.
  if (utArrE.size() < stages || ltArrE.size() < stages) {
    throw ert_Error("%s:\n%i stages but %i upper and %i lower thresholds", mapSignature, stages,
                    utArrE.size(), ltArrE.size());
  }
  float sum = 0.0f;
  for (int32 i = 0; i < stages; ++i) {
    const float c = stageScore(clArrE.elementObject(i), vecA, i);
    const float lt = ltArrE[i];
    const float ut = utArrE[i];
    // Both comparisons are strict, so a score on a threshold passes. With thresholds -1 and 1, a
    // score of 3 gives (3 - 1) / 4 + 0.5 = 1; the sum so far is dropped.
    if (c < lt) return (c - lt) * 0.25f - 0.5f;
    if (c > ut) return (c - ut) * 0.25f + 0.5f;
    sum += (c - lt) / (ut - lt);
  }
  // One stage with thresholds -1 and 1 and score 0.5 adds 1.5 / 2 = 0.75 and yields 0.25.
  return sum / static_cast<float>(stages) - 0.5f;
}
