/*
 * Trains and applies a weighted vote of binary networks by discrete AdaBoost, and stores both the
 * ensemble and its training settings. Training clones a seed network for each round, fits it to
 * the current sample weights, derives its vote from its weighted error and raises the weights of
 * the samples it got wrong. The votes are then scaled to sum 1, which lets activity use the same
 * 0.5 decision threshold as a single network. The write and read methods must keep the same field
 * order and labels, since the records are parsed sequentially.
 */
#include "vision/enn/enn_boosted_classifier.h"

#include <cmath>

namespace {

constexpr int32 classifierIndex = 12;
constexpr int32 paramIndex = 13;
constexpr int32 classifierVersion = 101;

// Text labels are written and expected only in ASCII streams; binary records hold the bare values.
bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }

const char* const trainSignature =
    "float enn_BoostedClassifier::batchLearn( const ebs_Object& inObjA, const ebs_FloatArr& "
    "refActivityArrA, const ebs_FloatArr& weightArrA, const enn_LearnParam& learnParamA )";

}  // namespace

// ---------------------------------------------------------------- enn_AdaBoostParam

ebs_Object& enn_AdaBoostParam::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<enn_AdaBoostParam>(objectA, enn_cid(paramIndex), true);
}

enn_AdaBoostParam& enn_AdaBoostParam::operator=(const enn_AdaBoostParam& paramA) {
  if (&paramA == this) return *this;
  maxClassifiersE = paramA.maxClassifiersE;
  minWeightE = paramA.minWeightE;
  seedNetworkE = paramA.seedNetworkE;
  seedLearnParamE = paramA.seedLearnParamE;
  return *this;
}

// Compares the class alone: two parameter sets with different numbers or seeds still count as
// equal.
bool enn_AdaBoostParam::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(classId());
}

const ebs_ClassId& enn_AdaBoostParam::classId() const { return enn_cid(paramIndex); }

esm_OutStream& enn_AdaBoostParam::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), 100, false);
  const bool ascii = isAscii(outA);
  if (ascii) outA.write("max classifiers =  ");
  outA.write(maxClassifiersE);
  if (ascii) outA.write("\nmin weight =       ");
  outA.write(minWeightE);
  if (ascii) outA.write("\nseed network =     ");
  seedNetworkE.write(outA);
  if (ascii) outA.write("\nseed learn param = ");
  seedLearnParamE.write(outA);
  if (ascii) outA.put('\n');
  return outA;
}

esm_InStream& enn_AdaBoostParam::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<enn_AdaBoostParam>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), 100, false);
    const bool ascii = isAscii(inA);
    if (ascii) inA.read("max classifiers =");
    inA.read(maxClassifiersE);
    if (ascii) inA.read("min weight =");
    inA.read(minWeightE);
    if (ascii) inA.read("seed network =");
    seedNetworkE.read(inA);
    if (ascii) inA.read("seed learn param =");
    seedLearnParamE.read(inA);
    return inA;
  });
}

// ---------------------------------------------------------------- enn_BoostedClassifier

ebs_Object& enn_BoostedClassifier::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<enn_BoostedClassifier>(objectA, enn_cid(classifierIndex), true);
}

enn_BoostedClassifier& enn_BoostedClassifier::operator=(const enn_BoostedClassifier& classifierA) {
  if (&classifierA == this) return *this;
  classifierArrE = classifierA.classifierArrE;
  alphaArrE = classifierA.alphaArrE;
  sampleWeightArrE = classifierA.sampleWeightArrE;
  return *this;
}

const ebs_ClassId& enn_BoostedClassifier::classId() const { return enn_cid(classifierIndex); }

// The sample weights are left out of the record, so they do not survive storing and reading.
esm_OutStream& enn_BoostedClassifier::write(esm_OutStream& outA) const {
  enn_Net::write(outA);
  ebs_version(outA, classId(), classifierVersion, false);
  if (isAscii(outA)) outA.write("classifiers = ");
  classifierArrE.write(outA);
  if (isAscii(outA)) outA.write("\nalphas =      ");
  alphaArrE.write(outA);
  if (isAscii(outA)) outA.put('\n');
  return outA;
}

esm_InStream& enn_BoostedClassifier::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<enn_BoostedClassifier>(*this, [&]() -> esm_InStream& {
    static const char* const signature =
        "esm_InStream& enn_BoostedClassifier::read( esm_InStream& inA )";
    enn_Net::read(inA);
    const int32 version = ebs_version(inA, classId(), classifierVersion, false);
    ebs_ObjectArr classifiers;
    ebs_FloatArr alphas;
    // An older record leaves both local arrays empty; they pass the checks below and yield an
    // untrained classifier.
    if (version >= classifierVersion) {
      if (isAscii(inA)) inA.read("classifiers =");
      classifiers.read(inA);
      if (isAscii(inA)) inA.read("alphas =");
      alphas.read(inA);
    }
    if (alphas.size() != classifiers.size()) {
      inA.parseError("%s: %i alphas for %i classifiers", signature, alphas.size(),
                     classifiers.size());
    }
    for (int32 i = 0; i < classifiers.size(); ++i) {
      // Checked here because classifier() casts by reference and would otherwise throw only when
      // the network is first used.
      if (dynamic_cast<const enn_Net*>(classifiers[i].objectPtr.get()) == nullptr) {
        inA.parseError("%s: classifier %i is not a network", signature, i);
      }
    }
    // Members are replaced only after every check has passed, so a rejected record does not leave
    // networks and alphas of different lengths.
    classifierArrE = classifiers;
    alphaArrE = alphas;
    // Weights of an earlier training do not belong to the networks just read.
    sampleWeightArrE.size(0);
    return inA;
  });
}

const enn_Net& enn_BoostedClassifier::classifier(int32 indexA) const {
  return dynamic_cast<const enn_Net&>(classifierArrE.elementObject(indexA));
}

int32 enn_BoostedClassifier::inNodes() const {
  return classifiers() > 0 ? classifier(0).inNodes() : 0;
}

// Sums the alphas of the networks that vote positive. With alphas 0.5, 0.3 and 0.2 and votes from
// the first and third, the result is 0.7, a positive decision. An untrained classifier returns 0,
// hence negative.
float enn_BoostedClassifier::activity(const ebs_Object& inObjA) const {
  float sum = 0;
  for (int32 i = 0; i < classifiers(); ++i) {
    if (classifier(i).activity(inObjA) > 0.5f) sum += alphaArrE[i];
  }
  return sum;
}

float enn_BoostedClassifier::batchLearn(const ebs_Object& inObjA,
                                        const ebs_FloatArr& refActivityArrA,
                                        const enn_LearnParam& learnParamA) {
  const int32 n = refActivityArrA.size();
  const int32 p = refActivityArrA.countGreater(0.5f);
  // Also refuses an empty sample set, where p is 0, and keeps both divisions below from dividing
  // by zero.
  if (p == 0 || p == n) {
    throw ert_Error(
        "float enn_BoostedClassifier::batchLearn( const ebs_Object& inObjA, const ebs_FloatArr& "
        "refActivityArrA, const enn_LearnParam& learnParamA ): %i positive of %i samples, both "
        "classes are required",
        p, n);
  }
  ebs_FloatArr weights;
  weights.size(n);
  // With 2 positives among 10 samples, each positive weighs 0.25 and each negative 0.0625, so both
  // classes total 0.5.
  const float positive = static_cast<float>(0.5 / p);
  const float negative = static_cast<float>(0.5 / (n - p));
  for (int32 i = 0; i < n; ++i) weights[i] = refActivityArrA[i] > 0.5f ? positive : negative;
  return batchLearn(inObjA, refActivityArrA, weights, learnParamA);
}

float enn_BoostedClassifier::batchLearn(const ebs_Object& inObjA,
                                        const ebs_FloatArr& refActivityArrA,
                                        const ebs_FloatArr& weightArrA,
                                        const enn_LearnParam& learnParamA) {
  if (!learnParamA.isKindOf(enn_cid(paramIndex))) {
    throw ert_Error("%s: learnParamA '%s' is not enn_AdaBoostParam", trainSignature,
                    learnParamA.classId().name);
  }
  const enn_AdaBoostParam param(learnParamA);
  if (param.seedNetworkE.isEmpty() || param.seedLearnParamE.isEmpty()) {
    throw ert_Error("%s: seed network and seed learn param must both be set", trainSignature);
  }
  const auto& seed = dynamic_cast<const enn_Net&>(param.seedNetworkE.object(enn_cid(3)));
  // A pointer cast, so that a mismatch gives null and the readable error below instead of
  // std::bad_cast.
  const auto* seedParam =
      dynamic_cast<const enn_LearnParam*>(param.seedLearnParamE.objectPtr.get());
  if (seedParam == nullptr) {
    throw ert_Error("%s: seed learn param '%s' is no learning parameter", trainSignature,
                    param.seedLearnParamE.classId().name);
  }
  const int32 n = refActivityArrA.size();
  // Surplus weights are tolerated; only the first n are used by the loops here.
  if (weightArrA.size() < n) {
    throw ert_Error("%s: %i weights for %i samples", trainSignature, weightArrA.size(), n);
  }
  // Training works on local arrays, so an exception in any round leaves the previously trained
  // ensemble in place.
  ebs_ObjectArr classifiers;
  ebs_FloatArr alphas;
  ebs_FloatArr weights(weightArrA);
  for (int32 t = 0; t < param.maxClassifiersE; ++t) {
    // Each round starts from the untouched seed; only the sample weights carry over from the round
    // before.
    ebs_ObjectPtr h = seed.clone();
    auto& net = dynamic_cast<enn_Net&>(*h);
    net.batchLearn(inObjA, refActivityArrA, weights, *seedParam);
    const float err = enn_weightedError(net, inObjA, refActivityArrA, weights, 0.5f);
    // An error of 0 or 1 would make the logarithm infinite. The negated form also rejects NaN, for
    // which both comparisons are false.
    if (!(err > 0 && err < 1)) {
      throw ert_Error("%s: weak classifier %i has the weighted error %g, which gives no weight",
                      trainSignature, t, static_cast<double>(err));
    }
    // An error of 0.2 gives 0.5 * ln 4, about 0.69; an error of 0.5 gives 0, and anything above
    // gives a negative alpha.
    const float alpha = static_cast<float>(0.5 * std::log((1.0 - err) / err));
    // Stops before the push, so the network that falls short is dropped and the earlier ones stay.
    // With minWeightE at 0, a network at exactly chance is still kept.
    if (alpha < param.minWeightE) break;
    classifiers.push() = net;
    alphas.append(alpha);
    const float up = static_cast<float>(std::exp(static_cast<double>(alpha)));
    const float down = static_cast<float>(std::exp(-static_cast<double>(alpha)));
    float sum = 0;
    for (int32 i = 0; i < n; ++i) {
      // Thresholds both sides at 0.5, as the weighted error above does, so the update hits the
      // samples counted as errors.
      const bool wrong =
          (net.activity(enn_getElement(inObjA, i)) > 0.5f) != (refActivityArrA[i] > 0.5f);
      // For an error of 0.2 and weights summing to 1, up is 2 and down is 0.5: wrong and right
      // samples then total 0.4 each, so this network would score exactly at chance in the next
      // round.
      weights[i] *= wrong ? up : down;
      sum += weights[i];
    }
    // Brings the n weights back to sum 1, on which the next round's error and alpha build.
    const float scale = 1.0f / sum;
    for (int32 i = 0; i < n; ++i) weights[i] *= scale;
  }
  // Alphas that sum to 0 (weak networks at chance) keep their values; any
  // other sum, negative ones of worse-than-chance rounds included, scales
  // them to sum 1.
  const float alphaSum = alphas.sum();
  // Alphas 0.6 and 0.2 become 0.75 and 0.25, so passing 0.5 in activity means a weighted majority.
  if (alphaSum != 0) {
    const float scale = 1.0f / alphaSum;
    for (int32 i = 0; i < alphas.size(); ++i) alphas[i] *= scale;
  }
  classifierArrE = classifiers;
  alphaArrE = alphas;
  sampleWeightArrE = weights;
  // Must follow the assignments above, since it evaluates this object. It uses the caller's
  // weights, not those shifted by the rounds.
  return enn_weightedError(*this, inObjA, refActivityArrA, weightArrA, 0.5f);
}
