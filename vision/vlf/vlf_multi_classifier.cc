/*
 * Turns a face image into one confidence per class and, if asked, a class value, and holds the
 * polynomial map that can compute that value. process first resolves and type-checks its
 * configured parts, then builds the work patch, averages each feature over the grid, maps the
 * responses to activations and squashes them. The patch must be made before the feature checks and
 * responses, which go through it. process is const but refills the mutable work patch on each
 * call, so the calls on one object share that state. Both classes write and read their fields in
 * one fixed order, which the two sides must keep in step.
 */
#include "vision/vlf/vlf_multi_classifier.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "vision/ebs/ebs_collections.h"
#include "vision/ert/ert_error.h"
#include "vision/vde/vde_image_trafo.h"
#include "vision/vfr/vfr_records.h"
#include "vision/vlf/vlf_library.h"

namespace {

// Positions of the two classes in vlf_classIdArr. classId() and the version headers of the records
// depend on them, so they must follow the order of that table.
constexpr int32 mclRegSclMapIndex = 20;
constexpr int32 multiClassifierIndex = 22;
constexpr int32 recordVersion = 100;

const ebs_ClassId& cid(int32 indexA) { return vlf_classIdArr[indexA]; }

// Prefix for the errors of process, also handed to optionalPart and the work patch so that their
// messages name the same caller.
constexpr const char* processSignature =
    "float vlf_MultiClassifier::process( eim_Image& imageA, const egp_SpatialGraph& graphA, "
    "ebs_FloatArr& confArrA, int32* classIndexPtrA, float* classValuePtrA ) const";

// The object of a reference that may be empty, which must be of class T.
template <class T>
const T* optionalPart(const ebs_ObjectRef& refA, const char* whatA, const char* signatureA) {
  // A null result means that the part is not configured and its step is to be skipped, while an
  // object of the wrong class throws. The pointer is borrowed: the reference keeps the object.
  if (refA.isEmpty()) return nullptr;
  const auto* part = dynamic_cast<const T*>(refA.objectPtr.get());
  if (part == nullptr) {
    throw ert_Error("%s:\ninvalid %s %s", signatureA, whatA, refA.objectPtr->classId().name);
  }
  return part;
}

// tanh(x / 2) from the exponential of -|x| only, so that neither side
// overflows.
double squash(double xA) {
  // Both branches give the same function, and 0 takes the second, where e = 1 gives exactly 0. For
  // x = 2, e is about 0.135 and the result 0.865 / 1.135 = 0.762, which is tanh(1). For x = 1000,
  // e underflows to 0 and the result is 1 instead of a quotient of infinities.
  if (xA > 0) {
    const double e = std::exp(-xA);
    return (1.0 - e) / (1.0 + e);
  }
  const double e = std::exp(xA);
  return (e - 1.0) / (e + 1.0);
}

}  // namespace

// ---------------------------------------------------------------- vlf_MultiClassifier

vlf_MultiClassifier& vlf_MultiClassifier::operator=(const vlf_MultiClassifier& classifierA) {
  if (&classifierA == this) return *this;
  // A new stored field has to be added here as well as in write and read, because the copy
  // constructor and the end of read both go through this assignment. workE is left out, since
  // process makes it anew before using it.
  patchSizeE = classifierA.patchSizeE;
  borderE = classifierA.borderE;
  patchTrafoE = classifierA.patchTrafoE;
  stageBaseE = classifierA.stageBaseE;
  featureArrE = classifierA.featureArrE;
  vectorMapE = classifierA.vectorMapE;
  confFactorE = classifierA.confFactorE;
  confOffsetE = classifierA.confOffsetE;
  tagListE = classifierA.tagListE;
  classValMapE = classifierA.classValMapE;
  confMapE = classifierA.confMapE;
  return *this;
}

const ebs_ClassId& vlf_MultiClassifier::classId() const { return cid(multiClassifierIndex); }

esm_OutStream& vlf_MultiClassifier::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vfr_writeLine(outA, "patch size =    ", patchSizeE);
  vfr_writeLine(outA, "border =        ", borderE);
  vfr_writeLine(outA, "patch trafo =   ", patchTrafoE);
  vfr_writeLine(outA, "stage base =    ", stageBaseE);
  vfr_writeLine(outA, "feature arr =   ", featureArrE);
  vfr_writeLine(outA, "vector map =    ", vectorMapE);
  vfr_writeLine(outA, "conf factor =   ", confFactorE);
  vfr_writeLine(outA, "conf offset =   ", confOffsetE);
  vfr_writeLine(outA, "tag list = ", tagListE);
  vfr_writeLine(outA, "class val map = ", classValMapE);
  vfr_writeLine(outA, "conf map =      ", confMapE);
  return outA;
}

esm_InStream& vlf_MultiClassifier::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, classId(), recordVersion, true);
  // The fields are read into a local object and assigned only at the end, so an exception halfway
  // leaves the fields of this object as they were. The stream stays advanced.
  vlf_MultiClassifier c;
  vfr_readLine(inA, "patch size =", c.patchSizeE);
  vfr_readLine(inA, "border =", c.borderE);
  vfr_readLine(inA, "patch trafo =", c.patchTrafoE);
  vfr_readLine(inA, "stage base =", c.stageBaseE);
  vfr_readLine(inA, "feature arr =", c.featureArrE);
  vfr_readLine(inA, "vector map =", c.vectorMapE);
  vfr_readLine(inA, "conf factor =", c.confFactorE);
  vfr_readLine(inA, "conf offset =", c.confOffsetE);
  vfr_readKey(inA, "tag list =");
  c.tagListE.readBlock(inA);
  vfr_readLine(inA, "class val map =", c.classValMapE);
  vfr_readLine(inA, "conf map =", c.confMapE);
  *this = c;
  return inA;
}

int32 vlf_MultiClassifier::classes() const { return tagListE.size(); }

const char* vlf_MultiClassifier::classTag(int32 classIdxA) const {
  // With no tags every index is rejected, and the message then shows the range [0,-1].
  if (classIdxA < 0 || classIdxA >= tagListE.size()) {
    throw ert_Error("%s:\nindex (%i) out of range [0,%i]",
                    "const char* vlf_MultiClassifier::classTag( int32 classIdxA ) const", classIdxA,
                    tagListE.size() - 1);
  }
  // The cast is needed only to call the index operator on a const list; the tag is not changed.
  return const_cast<ebs_StringList&>(tagListE)[classIdxA].cStr();
}

float vlf_MultiClassifier::process(eim_Image& imageA, const egp_SpatialGraph& graphA,
                                   ebs_FloatArr& confArrA, int32* classIndexPtrA,
                                   float* classValuePtrA) const {
  const char* signature = processSignature;
  if (dynamic_cast<const eim_ByteImage*>(&imageA) == nullptr) {
    throw ert_Error("%s:\nimageA must be eim_ByteImage", signature);
  }
  // A missing part and a part of the wrong class give different messages, so a bad configuration
  // can be told from an incomplete one.
  if (patchTrafoE.isEmpty()) throw ert_Error("%s:\npatch trafo missing", signature);
  const auto* trafo = dynamic_cast<const vde_ImageTrafo*>(patchTrafoE.objectPtr.get());
  if (trafo == nullptr) throw ert_Error("%s:\ninvalid patch trafo", signature);
  if (featureArrE.isEmpty()) throw ert_Error("%s:\npositive feature missing", signature);
  const auto* collection = dynamic_cast<const ebs_ObjectCollection*>(featureArrE.objectPtr.get());
  if (collection == nullptr) throw ert_Error("%s:\ninvalid feature array", signature);
  const int32 featureCount = collection->size();
  if (featureCount == 0) throw ert_Error("%s:\nno features available", signature);
  // The shared pointers keep the elements alive while they are evaluated.
  std::vector<ebs_ObjectPtr> elements;
  std::vector<const vlf_Feature*> features;
  for (int32 j = 0; j < featureCount; ++j) {
    elements.push_back(collection->elementPtr(j));
    const auto* feature = dynamic_cast<const vlf_Feature*>(elements.back().get());
    if (feature == nullptr) throw ert_Error("%s:\ninvalid feature", signature);
    features.push_back(feature);
  }
  // The optional parts are resolved before the image is touched, so a wrong class is reported
  // before the patch is built.
  const auto* vectorMap = optionalPart<ets_VectorMap>(vectorMapE, "vector map", signature);
  const auto* classValMap = optionalPart<ets_ScalarMap>(classValMapE, "class val map", signature);
  const auto* confMap = optionalPart<ets_ScalarMap>(confMapE, "conf map", signature);

  workE.make(*trafo, imageA, graphA, patchSizeE, borderE, signature);
  // All features are checked before the first is evaluated.
  for (const vlf_Feature* feature : features) workE.checkFits(*feature, "feature", signature);
  ets_FloatVec responses;
  responses.size(featureCount);
  for (int32 j = 0; j < featureCount; ++j) {
    responses[j] =
        static_cast<float>(workE.gridMean(*features[static_cast<size_t>(j)], stageBaseE));
  }
  // The vector map may change the number of values, for example from 40 responses to 5
  // activations. Without it each feature stands for one class, so there must be as many features
  // as tags.
  if (vectorMap != nullptr) responses = vectorMap->map(responses);
  const int32 n = responses.size();
  if (n != tagListE.size()) throw ert_Error("%s:\nnumber of tags mismatch", signature);

  ets_FloatVec conf;
  conf.size(n);
  for (int32 i = 0; i < n; ++i) {
    // With offset -1, factor 2 and response 1.5, x is 2 and the confidence about 0.762. A negative
    // factor would reverse the ranking of the classes.
    const double x = static_cast<double>(confOffsetE) +
                     static_cast<double>(confFactorE) * static_cast<double>(responses[i]);
    conf[i] = static_cast<float>(squash(x));
  }
  // The caller's array is resized only after the checks above, so those errors leave it unchanged.
  // The separate conf vector is kept because the scalar maps take an ets_FloatVec.
  confArrA.size(n);
  for (int32 i = 0; i < n; ++i) confArrA[i] = conf[i];
  const int32 best = conf.maxIndex();
  // The index refers to the largest unmapped confidence, even if confMap replaces the returned
  // value below.
  if (classIndexPtrA != nullptr) *classIndexPtrA = best;
  float result = conf[best];
  if (classValuePtrA != nullptr) {
    // Without a class value map the caller's variable is not written, so it keeps whatever it held
    // before the call.
    if (classValMap != nullptr) *classValuePtrA = classValMap->map(conf);
    if (confMap != nullptr) result = confMap->map(conf);
  }
  return result;
}

// ---------------------------------------------------------------- vlf_MclRegSclMap

vlf_MclRegSclMap& vlf_MclRegSclMap::operator=(const vlf_MclRegSclMap& mapA) {
  if (&mapA == this) return *this;
  preMapE = mapA.preMapE;
  orderE = mapA.orderE;
  vecE = mapA.vecE;
  mapOffsE = mapA.mapOffsE;
  useExpE = mapA.useExpE;
  fixOffsE = mapA.fixOffsE;
  minOutE = mapA.minOutE;
  maxOutE = mapA.maxOutE;
  return *this;
}

const ebs_ClassId& vlf_MclRegSclMap::classId() const { return cid(mclRegSclMapIndex); }

esm_OutStream& vlf_MclRegSclMap::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vfr_writeLine(outA, "pre map =  ", preMapE);
  vfr_writeLine(outA, "order =    ", orderE);
  // The coefficients are stored as a plain float array.
  vfr_writeLine(outA, "vec =      ", ebs_FloatArr(vecE));
  vfr_writeLine(outA, "map offs = ", mapOffsE);
  vfr_writeLine(outA, "use exp =  ", useExpE);
  vfr_writeLine(outA, "fix offs = ", fixOffsE);
  vfr_writeLine(outA, "min out =  ", minOutE);
  vfr_writeLine(outA, "max out =  ", maxOutE);
  return outA;
}

esm_InStream& vlf_MclRegSclMap::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, classId(), recordVersion, true);
  // As in the classifier, a local object collects the fields so that a failed read does not leave
  // a mixture of old and new coefficients.
  vlf_MclRegSclMap m;
  vfr_readLine(inA, "pre map =", m.preMapE);
  vfr_readLine(inA, "order =", m.orderE);
  vfr_readLine(inA, "vec =", m.vecE);
  vfr_readLine(inA, "map offs =", m.mapOffsE);
  vfr_readLine(inA, "use exp =", m.useExpE);
  vfr_readLine(inA, "fix offs =", m.fixOffsE);
  vfr_readLine(inA, "min out =", m.minOutE);
  vfr_readLine(inA, "max out =", m.maxOutE);
  *this = m;
  return inA;
}

float vlf_MclRegSclMap::fPrd(const ets_FloatVec& inVecA, const ets_FloatVec& refVecA) const {
  constexpr const char* signature =
      "float vlf_MclRegSclMap::fPrd( const ets_FloatVec& inVecA, const ets_FloatVec& refVecA ) "
      "const";
  const auto* preMap = optionalPart<ets_VectorMap>(preMapE, "pre map", signature);
  const ets_FloatVec x = preMap != nullptr ? preMap->map(inVecA) : inVecA;
  // n is the length after the pre map, so the coefficients must match the mapped vector and not
  // the input. The 64-bit product keeps the size test from overflowing.
  const int64 n = x.size(), m = orderE;
  if (static_cast<int64>(refVecA.size()) != n * m) {
    throw ert_Error("%s:\nrefVecA has incorrect size", signature);
  }
  double sum = 0.0;
  for (int64 i = 0; i < n; ++i) {
    // The power is built up by one multiplication per step and starts anew for each component. For
    // x = (2, 3), order 2 and coefficients (1, 0.5, 10, 1) the sum is 2 + 2 + 30 + 9 = 43. Order 0
    // needs an empty coefficient vector and gives 0.
    float power = 1.0f;
    for (int64 k = 1; k <= m; ++k) {
      power *= x[static_cast<int32>(i)];
      sum += static_cast<double>(power) * refVecA[static_cast<int32>(i * m + k - 1)];
    }
  }
  return static_cast<float>(sum);
}

float vlf_MclRegSclMap::map(const ets_FloatVec& vecA) const {
  // The order matters: mapOffsE acts inside the exponential and fixOffsE outside it. If the sum
  // with mapOffsE is 0, useExpE makes it 1, and a fixOffsE of 0.25 leaves 0.75 to be clamped.
  float y = fPrd(vecA, vecE) + mapOffsE;
  if (useExpE) y = std::exp(y);
  y -= fixOffsE;
  // An overflowed exponential ends at maxOutE. The default bounds are both 0, so the map returns 0
  // until they are set.
  return std::min(maxOutE, std::max(minOutE, y));
}
