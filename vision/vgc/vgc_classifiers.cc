/*
 * Two carrier modules read the main image and landmark graph and publish one value for each of two
 * classes. The first takes a weighted mean of its feature responses and maps it from -1..1 to
 * 0..1; the second asks an attached binary classifier for one number and gives the other class the
 * remainder. Both end in the same publishing helper, so later modules find the result under the
 * same ids whichever module ran. The weight sum of the first is derived and not stored in its
 * record, so reading rebuilds it before a run divides by it.
 */
#include "vision/vgc/vgc_classifiers.h"

#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_segm_lc_byte_image.h"
#include "vision/ert/ert_error.h"
#include "vision/ert/ert_numerics.h"
#include "vision/vcl/vcl_classifiers.h"
#include "vision/vfr/vfr_records.h"
#include "vision/vgc/vgc_gender_feature.h"
#include "vision/vgc/vgc_library.h"

namespace {

// Positions in vgc_classIdArr. They must follow the order of that table, or a module would write
// and check its records under another class's identity.
constexpr int32 classifierIndex = 1;
constexpr int32 vclClassifierIndex = 5;
constexpr int32 recordVersion = 100;
// Keys of the two values inside the class information set.
constexpr int32 class1Id = 1;
constexpr int32 class2Id = 2;

// The carrier creates an entry from a class id, which an object set yields only through an
// instance; one static set serves every call.
const ebs_ClassId& objectSetClass() {
  static const ebs_ObjectSet set;
  return set.classId();
}

// The entry's object; a missing id fails with the error of the set's mutable
// entry lookup, as the carrier's own lookups do.
ebs_ObjectPtr entryPtr(ebs_ObjectSet& setA, uint32 idA) {
  return setA.objectRef(static_cast<int32>(idA)).objectPtr;
}

// A null pointer fails the cast just as a wrong type does, so both end in the same error. The
// reference points into the object ptrA holds, so the caller must keep that pointer alive while
// using it.
template <class T>
const T& entryAs(const ebs_ObjectPtr& ptrA, const char* signatureA, const char* nameA) {
  const T* object = dynamic_cast<const T*>(ptrA.get());
  if (object == nullptr) throw ert_Error("%s:\n%s holds no suitable object", signatureA, nameA);
  return *object;
}

// Replaces the carrier's class information by the values of both classes;
// entries of an earlier module under other class ids do not survive.
void publishClassValues(epi_CommonDCR& carrierA, float class1A, float class2A) {
  // Removal comes first so that set() starts from a new entry instead of one that still carries
  // other ids.
  carrierA.objectSet().remove(static_cast<int32>(epi_CLASS_INFO));
  auto& info = dynamic_cast<ebs_ObjectSet&>(carrierA.set(epi_CLASS_INFO, objectSetClass()));
  info.set(class1Id, ebs_FloatObj(class1A));
  info.set(class2Id, ebs_FloatObj(class2A));
}

}  // namespace

// ---------------------------------------------------------------- vgc_Classifier

vgc_Classifier& vgc_Classifier::operator=(const vgc_Classifier& moduleA) {
  // preparedE is not copied. The copy can still run at once, because weightSumE comes along and
  // inProcess() prepares again only when the array sizes differ.
  if (&moduleA == this) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(moduleA));
  genderFeatureArrE = moduleA.genderFeatureArrE;
  weightArrE = moduleA.weightArrE;
  weightSumE = moduleA.weightSumE;
  return *this;
}

const ebs_ClassId& vgc_Classifier::classId() const { return vgc_classIdArr[classifierIndex]; }

esm_OutStream& vgc_Classifier::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, classId(), recordVersion, false);
  vfr_writeLine(outA, "gender feature arr = ", genderFeatureArrE);
  vfr_writeLine(outA, "weight arr = ", weightArrE);
  return outA;
}

// Fields must be read in the order write() puts them out.
esm_InStream& vgc_Classifier::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vgc_Classifier>(*this, [&]() -> esm_InStream& {
    epi_Module::read(inA);
    ebs_version(inA, classId(), recordVersion, false);
    vfr_readLine(inA, "gender feature arr =", genderFeatureArrE);
    vfr_readLine(inA, "weight arr =", weightArrE);
    // The weights just read replace the ones an earlier record prepared.
    preparedE = false;
    // The record holds no weight sum, so it is rebuilt here. A record whose weight count differs
    // from its feature count ends up with equal weights.
    prepareWeights();
    return inA;
  });
}

// Const because it is also called from inProcess(); it fills work members. If the counts disagree,
// all the weights are replaced, not just the missing ones: 4 features with 3 weights give four
// weights of 0.25 and a sum of 1.
void vgc_Classifier::prepareWeights() const {
  if (preparedE) return;
  const int32 features = genderFeatureArrE.size();
  if (weightArrE.size() != features) {
    weightArrE.size(features);
    for (int32 i = 0; i < features; ++i) weightArrE[i] = 1.0f / static_cast<float>(features);
  }
  float sum = 0.0f;
  for (int32 i = 0; i < features; ++i) sum += weightArrE[i];
  weightSumE = sum;
  preparedE = true;
}

void vgc_Classifier::inProcess() const {
  constexpr const char* signature = "void vgc_Classifier::inProcess() const";
  epi_CommonDCR& carrier = dcr();
  if (!carrier.contains(epi_MAIN_SPATIAL_GRAPH)) {
    throw ert_Error(
        "%s:\nGraph missing!\nThis module should be placed behind a landmarker "
        "module.\n",
        signature);
  }
  // The pointers taken from this set are held by value, so image and graph stay alive until the
  // end of the run, even after the set is freed.
  workSetE = carrier.objectSet();
  const ebs_ObjectPtr imagePtr = entryPtr(workSetE, epi_MAIN_BYTE_IMAGE);
  const ebs_ObjectPtr graphPtr = entryPtr(workSetE, epi_MAIN_SPATIAL_GRAPH);
  const auto& graph = entryAs<egp_SpatialGraph>(graphPtr, signature, "epi_MAIN_SPATIAL_GRAPH");
  const eim_ByteImage* image = dynamic_cast<const eim_ByteImage*>(imagePtr.get());
  eim_ByteImage converted;
  if (image == nullptr) {
    // The converted picture lives outside this block because image points to it throughout the
    // feature loop.
    converted = entryAs<eim_Image>(imagePtr, signature, "epi_MAIN_BYTE_IMAGE");
    image = &converted;
  }
  // Features set up in code were never prepared with their weights; a
  // weight per feature keeps the sum below inside the weight array.
  if (weightArrE.size() != genderFeatureArrE.size()) {
    preparedE = false;
    prepareWeights();
  }

  float s = 0.0f;
  for (int32 i = 0; i < genderFeatureArrE.size(); ++i) {
    const auto* feature =
        dynamic_cast<const vgc_GenderFeature*>(genderFeatureArrE[i].objectPtr.get());
    // An entry of another type adds nothing, but its weight remains in weightSumE, so it acts like
    // a feature that answers 0.
    if (feature == nullptr) continue;
    s = ert_fma(weightArrE[i], feature->value(*image, graph), s);
  }
  // Dividing by the sum means the weights need not add up to 1. Weights 1 and 3 with values 0.5
  // and -0.5 give -1 / 4 = -0.25, published as 0.625 for class 1 and 0.375 for class 2.
  s = s / weightSumE;
  workSetE.free();
  const double sum = s;
  publishClassValues(carrier, static_cast<float>((1.0 - sum) * 0.5),
                     static_cast<float>((1.0 + sum) * 0.5));
}

bool vgc_Classifier::canExecute(const ebs_String&) const { return false; }

// Makes the next prepareWeights() add up the weights again; the weights and the present sum stay
// untouched.
void vgc_Classifier::reset() { preparedE = false; }

// ---------------------------------------------------------------- vgc_VclClassifier

vgc_VclClassifier& vgc_VclClassifier::operator=(const vgc_VclClassifier& moduleA) {
  if (&moduleA == this) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(moduleA));
  binClassifierE = moduleA.binClassifierE;
  classTypeE = moduleA.classTypeE;
  passColorImageE = moduleA.passColorImageE;
  return *this;
}

const ebs_ClassId& vgc_VclClassifier::classId() const { return vgc_classIdArr[vclClassifierIndex]; }

esm_OutStream& vgc_VclClassifier::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vfr_writeLine(outA, "bin classifier =   ", binClassifierE);
  vfr_writeLine(outA, "class type =       ", classTypeE);
  vfr_writeLine(outA, "pass color image = ", passColorImageE);
  return outA;
}

esm_InStream& vgc_VclClassifier::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vgc_VclClassifier>(*this, [&]() -> esm_InStream& {
    epi_Module::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    vfr_readLine(inA, "bin classifier =", binClassifierE);
    vfr_readLine(inA, "class type =", classTypeE);
    vfr_readLine(inA, "pass color image =", passColorImageE);
    return inA;
  });
}

// Passed on to the attached classifier; without one there is nothing to do.
void vgc_VclClassifier::collectivate() {
  if (!binClassifierE.isEmpty()) binClassifierE.objectPtr->collectivate();
}

void vgc_VclClassifier::releaseWork() {
  if (!binClassifierE.isEmpty()) binClassifierE.objectPtr->releaseWork();
}

void vgc_VclClassifier::inProcess() const {
  constexpr const char* signature = "void vgc_VclClassifier::inProcess() const";
  // The classifier is checked before the carrier is touched, so a module set up wrongly reports
  // that first.
  if (binClassifierE.isEmpty()) throw ert_Error("%s:\ndetector is missing", signature);
  const auto* classifier = dynamic_cast<const vcl_BinClassifier*>(binClassifierE.objectPtr.get());
  if (classifier == nullptr) {
    throw ert_Error("%s:\nincorrect classifier attached (%s); must be vcl_BinClassifier", signature,
                    binClassifierE.objectPtr->classId().name);
  }
  epi_CommonDCR& carrier = dcr();
  if (!carrier.contains(epi_MAIN_SPATIAL_GRAPH)) {
    throw ert_Error("%s:\nepi_MAIN_SPATIAL_GRAPH missing in dcr", signature);
  }
  ebs_ObjectSet& entries = carrier.objectSet();
  const ebs_ObjectPtr bytePtr = entryPtr(entries, epi_MAIN_BYTE_IMAGE);
  ebs_ObjectPtr imagePtr = bytePtr;
  // Colour is optional: without a UV entry the classifier gets the plain byte image, even when the
  // flag is set.
  if (passColorImageE && carrier.contains(epi_MAIN_UV_IMAGE)) {
    auto* colorImage = new eim_SegmLCByteImage();
    colorImage->unref();  // the pointer below holds the only reference
    imagePtr = colorImage;
    colorImage->imagePtr(bytePtr, entryPtr(entries, epi_MAIN_UV_IMAGE));
  }
  auto* image = dynamic_cast<eim_Image*>(imagePtr.get());
  if (image == nullptr) throw ert_Error("%s:\nepi_MAIN_BYTE_IMAGE holds no image", signature);
  const ebs_ObjectPtr graphPtr = entryPtr(entries, epi_MAIN_SPATIAL_GRAPH);
  const auto& graph = entryAs<egp_SpatialGraph>(graphPtr, signature, "epi_MAIN_SPATIAL_GRAPH");

  const float p = classifier->process(*image, graph);
  // classTypeE names the class that p speaks for, and v is always the value of class 1. With p =
  // 0.8, type 2 publishes 0.2 and 0.8; any other type publishes 0.8 and 0.2.
  const float v = classTypeE == 2 ? 1.0f - p : p;
  publishClassValues(carrier, v, 1.0f - v);
}

bool vgc_VclClassifier::canExecute(const ebs_String&) const { return false; }
