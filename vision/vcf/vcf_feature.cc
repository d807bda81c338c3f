/*
 * Implements the base of the cascade features and a feature made of other features that run one
 * after another. Where the base has no answer it throws an error naming the object's class, and
 * its evaluate overloads fall back on the one taking a patch and an opinion. The sequence passes
 * calls on to its elements; an evaluation carries one opinion through the leading elements until
 * one returns nonzero. The active size says how many elements take part, and setting the active
 * stages adjusts it together with the stages of the last element in use.
 */
#include "vision/vcf/vcf_feature.h"

#include <algorithm>
#include <cmath>

#include "vision/ert/ert_error.h"
#include "vision/ert/ert_numerics.h"
#include "vision/vcf/vcf_library.h"

namespace {

// Positions in vcf_classIdArr, which must follow the order of that table: a record inserted before
// them shifts both.
constexpr int32 featureIndex = 6;
constexpr int32 sequenceIndex = 7;
constexpr int32 recordVersion = 100;

const ebs_ClassId& cid(int32 indexA) { return vcf_classIdArr[indexA]; }

// Being noreturn, it lets methods with a result call it without a return statement of their own.
[[noreturn]] void notAvailable(const char* signatureA, const ebs_Object& objectA) {
  throw ert_Error("%s:\nfunction is not available in %s", signatureA, objectA.classId().name);
}

[[noreturn]] void notAvailableUpper(const char* signatureA, const ebs_Object& objectA) {
  throw ert_Error("%s:\nFunction is not available in %s", signatureA, objectA.classId().name);
}

}  // namespace

// ---------------------------------------------------------------- vcf_Feature

bool vcf_Feature::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(featureIndex));
}

const ebs_ClassId& vcf_Feature::classId() const { return cid(featureIndex); }

int32 vcf_Feature::scanStep() const {
  // A deviation of 1.5 gives a step of 3, one of 0.4 gives 0, which is passed on as it is.
  // Doubling in double keeps a large float from overflowing, and the conversion saturates at the
  // int32 limits.
  return ert_truncSat<int32>(std::floor(2 * static_cast<double>(specs().transDevE)));
}

int32 vcf_Feature::atoms() const { notAvailable("int32 vcf_Feature::atoms() const", *this); }

int32 vcf_Feature::stages() const { notAvailable("int32 vcf_Feature::stages() const", *this); }

int32 vcf_Feature::activeStages() const {
  notAvailable("int32 vcf_Feature::activeStages() const", *this);
}

float vcf_Feature::fpr(int32) const {
  notAvailable("float vcf_Feature::fpr( int32 stagesA ) const", *this);
}

const vcf_Specs& vcf_Feature::specs() const {
  notAvailable("const vcf_Specs& vcf_Feature::specs() const", *this);
}

void vcf_Feature::specs(const vcf_Specs&) {
  throw ert_Error("%s:\ncannot set specs in %s",
                  "void vcf_Feature::specs( const vcf_Specs& specsA ) const", classId().name);
}

void vcf_Feature::activeStages(int32) {
  notAvailableUpper("void vcf_Feature::activeStages( int32 stagesA )", *this);
}

void vcf_Feature::resetActiveStages() {
  notAvailableUpper("void vcf_Feature::resetActiveStages()", *this);
}

void vcf_Feature::checkIntegrity() const {
  notAvailableUpper("void vcf_Feature::checkIntegrity() const", *this);
}

int32 vcf_Feature::evaluate(const vcf_Patch& patchA) const {
  vcf_Opinion opinion;
  return evaluate(patchA, opinion);
}

// Drops the deviation, so a feature that has no use for it need not override this overload.
int32 vcf_Feature::evaluate(const vcf_Patch& patchA, float) const { return evaluate(patchA); }

int32 vcf_Feature::evaluate(const vcf_Patch& patchA, vcf_Opinion& opinionA, float) const {
  return evaluate(patchA, opinionA);
}

const vcf_Feature& vcf_featureOf(const ebs_ObjectCollection& collectionA, int32 indexA,
                                 const char* signatureA) {
  const ebs_ObjectPtr element = collectionA.elementPtr(indexA);
  if (!element) throw ert_Error("%s:\nmissing feature", signatureA);
  // Both the class record and the C++ type must say vcf_Feature; if either does not, the pointer
  // is null and the element is refused below.
  const vcf_Feature* feature = element->isKindOf(vcf_classIdArr[featureIndex])
                                   ? dynamic_cast<const vcf_Feature*>(element.get())
                                   : nullptr;
  if (feature == nullptr) {
    throw ert_Error("%s:\ninvalid feature (%s); must inherit vcf_Feature", signatureA,
                    element->classId().name);
  }
  return *feature;
}

// ---------------------------------------------------------------- vcf_Sequence

ebs_Object& vcf_Sequence::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vcf_Sequence>(objectA, cid(sequenceIndex), true);
}

const ebs_ClassId& vcf_Sequence::classId() const { return cid(sequenceIndex); }

vcf_Sequence& vcf_Sequence::operator=(const vcf_Sequence& sequenceA) {
  if (&sequenceA == this) return *this;
  arrE.assign(sequenceA.arrE, 0);
  activeSizeE = sequenceA.activeSizeE;
  return *this;
}

const vcf_Feature& vcf_Sequence::element(int32 indexA) const {
  // The cast is unchecked and relies on every element being a vcf_Feature, which read makes sure
  // of for loaded lists.
  return static_cast<const vcf_Feature&>(arrE.elementObject(indexA));
}

vcf_Feature& vcf_Sequence::element(int32 indexA) {
  return static_cast<vcf_Feature&>(arrE.elementObject(indexA));
}

esm_OutStream& vcf_Sequence::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vcf_writeField(outA, "arr = ", arrE);
  vcf_writeField(outA, "active size = ", activeSizeE);
  return outA;
}

esm_InStream& vcf_Sequence::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vcf_Sequence>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    if (vcf_isAscii(inA)) inA.read("arr =");
    arrE.read(inA);
    vcf_readField(inA, "active size =", activeSizeE);
    // A detector places the patches by the first element's patch size; an
    // element of a larger patch would read beyond it.
    static constexpr const char* signature =
        "esm_InStream& vcf_Sequence::read( esm_InStream& inA )";
    // The loop has to start at 0: patchWidth() casts element 0 unchecked, so vcf_featureOf must
    // have accepted that element first. Smaller patches than the first one's pass.
    for (int32 i = 0; i < arrE.size(); ++i) {
      const vcf_Feature& feature = vcf_featureOf(arrE, i, signature);
      if (feature.patchWidth() > patchWidth() || feature.patchHeight() > patchHeight()) {
        throw ert_Error("%s:\ninconsistent feature patch size", signature);
      }
    }
    return inA;
  });
}

// An empty sequence gives a step of 1, not 0, so a grid built on it still advances.
int32 vcf_Sequence::scanStep() const { return arrE.size() > 0 ? element(0).scanStep() : 1; }

int32 vcf_Sequence::patchWidth() const { return arrE.size() > 0 ? element(0).patchWidth() : 0; }

int32 vcf_Sequence::patchHeight() const { return arrE.size() > 0 ? element(0).patchHeight() : 0; }

int32 vcf_Sequence::atoms() const {
  int32 sum = 0;
  for (int32 i = 0; i < arrE.size(); ++i) sum += element(i).atoms();
  return sum;
}

int32 vcf_Sequence::stages() const {
  int32 sum = 0;
  for (int32 i = 0; i < arrE.size(); ++i) sum += element(i).stages();
  return sum;
}

int32 vcf_Sequence::activeStages() const {
  const int32 n = activeSizeE == -1 || activeSizeE > arrE.size() ? arrE.size() : activeSizeE;
  int32 sum = 0;
  for (int32 i = 0; i < n; ++i) sum += element(i).activeStages();
  return sum;
}

const vcf_Specs& vcf_Sequence::specs() const {
  if (arrE.size() == 0) {
    throw ert_Error("%s:\nsequence is empty", "const vcf_Specs& vcf_Sequence::specs() const");
  }
  // The last element speaks for the whole sequence, while the setter below gives the same specs to
  // all elements.
  return element(arrE.size() - 1).specs();
}

void vcf_Sequence::specs(const vcf_Specs& specsA) {
  if (arrE.size() == 0) {
    throw ert_Error("%s:\nsequence is empty",
                    "void vcf_Sequence::specs( const vcf_Specs& specsA )");
  }
  for (int32 i = 0; i < arrE.size(); ++i) element(i).specs(specsA);
}

// Spreads the stages over the elements from the front. With elements of 4, 6 and 5 stages, 7
// leaves the first one whole, gives the second 7 - (10 - 6) = 3 and sets the active size to 2. A
// number above the total of 15 makes everything active.
void vcf_Sequence::activeStages(int32 stagesA) {
  if (stagesA <= 0) {
    throw ert_Error("%s:\nstagesA <= 0", "void vcf_Sequence::activeStages( int32 stagesA )");
  }
  activeSizeE = 0;
  int32 total = 0;
  for (int32 i = 0; i < arrE.size(); ++i) {
    vcf_Feature& feature = element(i);
    const int32 stages = feature.stages();
    total += stages;
    ++activeSizeE;
    if (stagesA < total) {
      // The argument is at least 1, since the loop would have returned had the earlier elements
      // already used up stagesA. A nested sequence, which throws on 0, depends on this.
      feature.activeStages(stagesA - (total - stages));
      return;
    }
    feature.resetActiveStages();
    if (stagesA == total) return;
  }
}

void vcf_Sequence::resetActiveStages() {
  for (int32 i = 0; i < arrE.size(); ++i) element(i).resetActiveStages();
  activeSizeE = arrE.size();
}

void vcf_Sequence::checkIntegrity() const {
  for (int32 i = 0; i < arrE.size(); ++i) element(i).checkIntegrity();
}

namespace {

// The number of leading elements an evaluation runs: the active size, at
// most the element count.
int32 evaluatedCount(int32 activeSizeA, int32 sizeA) { return std::clamp(activeSizeA, 0, sizeA); }

}  // namespace

float vcf_Sequence::activity(const vcf_Patch& patchA) const {
  float sum = 0;
  const int32 n = evaluatedCount(activeSizeE, arrE.size());
  for (int32 i = 0; i < n; ++i) sum += element(i).activity(patchA);
  return sum;
}

// The opinion is not reset here, so the caller must prepare it; with no element to run, the status
// it came with is returned.
int32 vcf_Sequence::evaluate(const vcf_Patch& patchA, vcf_Opinion& opinionA) const {
  const int32 n = evaluatedCount(activeSizeE, arrE.size());
  for (int32 i = 0; i < n; ++i) {
    if (element(i).evaluate(patchA, opinionA) != 0) break;
  }
  return opinionA.statusE;
}

int32 vcf_Sequence::evaluate(const vcf_Patch& patchA, vcf_Opinion& opinionA, float invDevA) const {
  const int32 n = evaluatedCount(activeSizeE, arrE.size());
  for (int32 i = 0; i < n; ++i) {
    if (element(i).evaluate(patchA, opinionA, invDevA) != 0) break;
  }
  return opinionA.statusE;
}

int32 vcf_Sequence::evaluate(const vcf_Patch& patchA) const {
  // The opinion is a member used again by each call, so the last result must be cleared first, and
  // two threads must not run this on one sequence at once.
  workOpinionE.reset(-1);
  return evaluate(patchA, workOpinionE);
}

int32 vcf_Sequence::evaluate(const vcf_Patch& patchA, float invDevA) const {
  workOpinionE.reset(-1);
  return evaluate(patchA, workOpinionE, invDevA);
}

// All elements look at the same patch, so they have to turn together, including those beyond the
// active size.
void vcf_Sequence::roll(float angleA) {
  for (int32 i = 0; i < arrE.size(); ++i) element(i).roll(angleA);
}

void vcf_Sequence::mirror(float angleA) {
  for (int32 i = 0; i < arrE.size(); ++i) element(i).mirror(angleA);
}
