/*
 * Evaluates features that are built from other features by handing one opinion from part to part,
 * so activity and status build up in it while the patch stays the same. Reading a record is where
 * parts are checked: those present must be features, and they must fit the window the composite
 * reports. After that a sequence casts its elements without looking again, while trees and
 * branches check a reference on use. Sequences and trees keep a work opinion for calls that bring
 * none, and the next such call overwrites it.
 */
#include "vision/vlf/vlf_sequence.h"

#include <algorithm>

#include "vision/ert/ert_error.h"
#include "vision/vcf/vcf_records.h"
#include "vision/vlf/vlf_library.h"

namespace {

constexpr int32 featureIndex = 1;
constexpr int32 sequenceIndex = 4;
constexpr int32 branchIndex = 24;
constexpr int32 treeIndex = 25;
// Appears as 1.00 in an ASCII record.
constexpr int32 recordVersion = 100;

const ebs_ClassId& cid(int32 indexA) { return vlf_classIdArr[indexA]; }

// The feature an object is, or null when it is none.
vlf_Feature* asFeature(ebs_Object* objectA) {
  // Both tests must pass: the class id has to descend from the feature class, and the C++ object
  // has to be a vlf_Feature.
  if (objectA == nullptr || !objectA->isKindOf(cid(featureIndex))) return nullptr;
  return dynamic_cast<vlf_Feature*>(objectA);
}

// The feature a reference holds; null when empty. Throws naming signatureA
// when it holds something else.
vlf_Feature* featureIn(const ebs_ObjectRef& refA, const char* signatureA) {
  if (refA.isEmpty()) return nullptr;
  vlf_Feature* feature = asFeature(refA.objectPtr.get());
  if (feature == nullptr) {
    throw ert_Error("%s:\ninvalid feature (%s); must inherit vlf_Feature", signatureA,
                    refA.objectPtr->classId().name);
  }
  return feature;
}

// The detectors scan a composite with the window of its first feature (a
// sequence's first element, a branch's eval feature) and evaluate every part
// on that window from its top-left corner. Parts of smaller patches read
// inside it; a larger patch would read outside it and is refused.
void checkFitsWindow(const vlf_Feature& featureA, int32 widthA, int32 heightA,
                     const char* signatureA) {
  const int32 width = featureA.patchWidth(), height = featureA.patchHeight();
  // Equal sizes pass: a 4 x 2 part fits a 4 x 2 window, while 6 x 2 is refused for its width
  // alone.
  if (width > widthA || height > heightA) {
    throw ert_Error("%s:\nfeature patch %i x %i exceeds the scanned window %i x %i", signatureA,
                    width, height, widthA, heightA);
  }
}

void readRef(esm_InStream& inA, const char* labelA, ebs_ObjectRef& refA, const char* signatureA) {
  if (vcf_isAscii(inA)) inA.read(labelA);
  refA.read(inA);
  // Called for its throw alone: an empty reference passes, one that holds something other than a
  // feature ends the read.
  featureIn(refA, signatureA);
}

}  // namespace

// ---------------------------------------------------------------- vlf_Sequence

ebs_Object& vlf_Sequence::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vlf_Sequence>(objectA, cid(sequenceIndex), true);
}

const ebs_ClassId& vlf_Sequence::classId() const { return cid(sequenceIndex); }

vlf_Sequence& vlf_Sequence::operator=(const vlf_Sequence& sequenceA) {
  if (&sequenceA == this) return *this;
  arrE.assign(sequenceA.arrE, 0);
  activeSizeE = sequenceA.activeSizeE;
  return *this;
}

const vlf_Feature& vlf_Sequence::element(int32 indexA) const {
  // The cast is unchecked. read() refuses other classes, but code that fills arrE directly must
  // itself put in features only.
  return static_cast<const vlf_Feature&>(arrE.elementObject(indexA));
}

vlf_Feature& vlf_Sequence::element(int32 indexA) {
  return static_cast<vlf_Feature&>(arrE.elementObject(indexA));
}

esm_OutStream& vlf_Sequence::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  // read() consumes the fields in this order, so the two have to change together.
  vcf_writeField(outA, "arr = ", arrE);
  vcf_writeField(outA, "active size = ", activeSizeE);
  return outA;
}

esm_InStream& vlf_Sequence::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vlf_Sequence>(*this, [&]() -> esm_InStream& {
    static constexpr const char* signature =
        "esm_InStream& vlf_Sequence::read( esm_InStream& inA )";
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    if (vcf_isAscii(inA)) inA.read("arr =");
    arrE.read(inA);
    vcf_readField(inA, "active size =", activeSizeE);
    // The evaluations treat every element as a feature.
    for (int32 i = 0; i < arrE.size(); ++i) {
      // This loop must precede the window check below, whose element() casts without looking. An
      // empty element yields null here and is refused too, unlike an empty reference in a tree or
      // branch.
      if (asFeature(arrE.arrPtrE[i].objectPtr.get()) == nullptr) {
        throw ert_Error("%s:\nelement %i is not a vlf_Feature", signature, i);
      }
    }
    // Starts at 1 because element 0 supplies the window; with fewer than two elements nothing is
    // compared.
    for (int32 i = 1; i < arrE.size(); ++i) {
      checkFitsWindow(element(i), patchWidth(), patchHeight(), signature);
    }
    return inA;
  });
}

int32 vlf_Sequence::scanStep() const { return arrE.size() > 0 ? element(0).scanStep() : 1; }

int32 vlf_Sequence::patchWidth() const { return arrE.size() > 0 ? element(0).patchWidth() : 0; }

int32 vlf_Sequence::patchHeight() const { return arrE.size() > 0 ? element(0).patchHeight() : 0; }

int32 vlf_Sequence::atoms() const {
  int32 sum = 0;
  for (int32 i = 0; i < arrE.size(); ++i) sum += element(i).atoms();
  return sum;
}

int32 vlf_Sequence::stages() const {
  int32 sum = 0;
  for (int32 i = 0; i < arrE.size(); ++i) sum += element(i).stages();
  return sum;
}

int32 vlf_Sequence::activeStages() const {
  // In this sum -1 and sizes at or above the element count both mean the whole array: with two
  // elements, -1, 2 and 9 give n = 2.
  const int32 n = activeSizeE == -1 || activeSizeE >= arrE.size() ? arrE.size() : activeSizeE;
  int32 sum = 0;
  for (int32 i = 0; i < n; ++i) sum += element(i).activeStages();
  return sum;
}

const vlf_Specs& vlf_Sequence::specs() const {
  if (arrE.size() == 0) {
    throw ert_Error("%s:\nsequence is empty", "const vlf_Specs& vlf_Sequence::specs() const");
  }
  // The last element speaks for the specs, while scan step and patch size come from the first.
  return element(arrE.size() - 1).specs();
}

void vlf_Sequence::specs(const vlf_Specs& specsA) {
  if (arrE.size() == 0) {
    throw ert_Error("%s:\nsequence is empty",
                    "void vlf_Sequence::specs( const vlf_Specs& specsA )");
  }
  for (int32 i = 0; i < arrE.size(); ++i) element(i).specs(specsA);
}

// Walks the elements with a running total of their stages. For elements of 10 and 5 stages, a
// request of 12 passes the first (total 10) and cuts the second to 5 - (15 - 12) = 2. A request of
// 10 stops after the first and leaves the second's own setting alone. A request of 99 activates
// everything without an error.
void vlf_Sequence::activeStages(int32 stagesA) {
  if (stagesA <= 0) {
    throw ert_Error("%s:\nstagesA <= 0", "void vlf_Sequence::activeStages( int32 stagesA )");
  }
  activeSizeE = 0;
  int32 total = 0;
  for (int32 i = 0; i < arrE.size(); ++i) {
    vlf_Feature& feature = element(i);
    const int32 stages = feature.stages();
    total += stages;
    ++activeSizeE;
    if (stagesA < total) {
      // The elements before this one fell short of the request, or the loop would have returned,
      // so at least one stage is left and the argument is never 0.
      feature.activeStages(stages - (total - stagesA));
      return;
    }
    // An earlier call may have left this element cut short.
    feature.resetActiveStages();
    if (stagesA == total) return;
  }
}

void vlf_Sequence::resetActiveStages() {
  for (int32 i = 0; i < arrE.size(); ++i) element(i).resetActiveStages();
  // activeSizeE starts at 0 and does not follow arrE, so this also brings it up to date after
  // elements were added directly.
  activeSizeE = arrE.size();
}

void vlf_Sequence::checkIntegrity() const {
  for (int32 i = 0; i < arrE.size(); ++i) element(i).checkIntegrity();
}

namespace {

// The leading elements an evaluation runs: the active size, at most the
// element count.
int32 evaluatedCount(int32 activeSizeA, int32 sizeA) { return std::clamp(activeSizeA, 0, sizeA); }

}  // namespace

float vlf_Sequence::activity(const vlf_Patch& patchA) const {
  float sum = 0;
  const int32 n = evaluatedCount(activeSizeE, arrE.size());
  // No status is looked at, so an element that would end evaluate() does not end this sum.
  for (int32 i = 0; i < n; ++i) sum += element(i).activity(patchA);
  return sum;
}

int32 vlf_Sequence::evaluate(const vlf_Patch& patchA, vlf_Opinion& opinionA) const {
  const int32 n = evaluatedCount(activeSizeE, arrE.size());
  for (int32 i = 0; i < n; ++i) {
    // A nonzero result ends the chain with the opinion as this element left it; otherwise the next
    // element continues from the same opinion.
    if (element(i).evaluate(patchA, opinionA) != 0) break;
  }
  return opinionA.statusE;
}

int32 vlf_Sequence::evaluate(const vlf_Patch& patchA, vlf_Opinion& opinionA, float normA) const {
  const int32 n = evaluatedCount(activeSizeE, arrE.size());
  for (int32 i = 0; i < n; ++i) {
    if (element(i).evaluate(patchA, opinionA, normA) != 0) break;
  }
  return opinionA.statusE;
}

int32 vlf_Sequence::evaluate(const vlf_Patch& patchA) const {
  // The opinion still holds the previous call's result. Its status after the reset is -1, which is
  // what a sequence without elements returns.
  opinionE.reset();
  return evaluate(patchA, opinionE);
}

int32 vlf_Sequence::evaluate(const vlf_Patch& patchA, float normA) const {
  opinionE.reset();
  return evaluate(patchA, opinionE, normA);
}

void vlf_Sequence::roll(float angleA) {
  // Elements beyond the active size turn as well, so a later resetActiveStages() brings back
  // elements in the same pose.
  for (int32 i = 0; i < arrE.size(); ++i) element(i).roll(angleA);
}

void vlf_Sequence::mirror(float angleA) {
  for (int32 i = 0; i < arrE.size(); ++i) element(i).mirror(angleA);
}

// ---------------------------------------------------------------- vlf_Tree

ebs_Object& vlf_Tree::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vlf_Tree>(objectA, cid(treeIndex), true);
}

const ebs_ClassId& vlf_Tree::classId() const { return cid(treeIndex); }

vlf_Tree& vlf_Tree::operator=(const vlf_Tree& treeA) {
  if (&treeA == this) return *this;
  rootE = treeA.rootE;
  specsE = treeA.specsE;
  return *this;
}

esm_OutStream& vlf_Tree::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  if (vcf_isAscii(outA)) outA.write("root =  ");
  rootE.write(outA);
  if (vcf_isAscii(outA)) outA.put('\n');
  vcf_writeField(outA, "specs = ", specsE);
  return outA;
}

esm_InStream& vlf_Tree::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vlf_Tree>(*this, [&]() -> esm_InStream& {
    static constexpr const char* signature = "esm_InStream& vlf_Tree::read( esm_InStream& inA )";
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    readRef(inA, "root =", rootE, signature);
    if (vcf_isAscii(inA)) inA.read("specs =");
    specsE.read(inA);
    return inA;
  });
}

int32 vlf_Tree::scanStep() const { return vlf_Feature::scanStep(); }

int32 vlf_Tree::patchWidth() const {
  static constexpr const char* signature = "virtual int32 vlf_Tree::patchWidth() const";
  const vlf_Feature* root = featureIn(rootE, signature);
  // A size has no neutral answer, whereas the evaluations return 0 for a tree without a root. The
  // window check asks for sizes, so reading a sequence of two or more elements fails if one is a
  // rootless tree.
  if (root == nullptr) throw ert_Error("%s:\ntree has no root", signature);
  return root->patchWidth();
}

int32 vlf_Tree::patchHeight() const {
  static constexpr const char* signature = "virtual int32 vlf_Tree::patchHeight() const";
  const vlf_Feature* root = featureIn(rootE, signature);
  if (root == nullptr) throw ert_Error("%s:\ntree has no root", signature);
  return root->patchHeight();
}

float vlf_Tree::activity(const vlf_Patch& patchA) const {
  const vlf_Feature* root =
      featureIn(rootE, "float vlf_Tree::activity( const vlf_Patch& patchA ) const");
  if (root == nullptr) return 0;
  opinionE.reset();
  // Runs the root's evaluation instead of its activity(), so a root that stops early contributes
  // only what it gathered up to there.
  root->evaluate(patchA, opinionE);
  return opinionE.activityE;
}

int32 vlf_Tree::evaluate(const vlf_Patch& patchA, vlf_Opinion& opinionA) const {
  const vlf_Feature* root = featureIn(
      rootE, "int32 vlf_Tree::evaluate( const vlf_Patch& patchA, vlf_Opinion& opinionA ) const");
  // Accepts without touching the opinion, so a sequence goes on to its next element.
  if (root == nullptr) return 0;
  return root->evaluate(patchA, opinionA);
}

int32 vlf_Tree::evaluate(const vlf_Patch& patchA) const {
  const vlf_Feature* root =
      featureIn(rootE, "int32 vlf_Tree::evaluate( const vlf_Patch& patchA ) const");
  if (root == nullptr) return 0;
  opinionE.reset();
  return root->evaluate(patchA, opinionE);
}

void vlf_Tree::roll(float angleA) {
  vlf_Feature* root = featureIn(rootE, "void vlf_Tree::roll( float angleA )");
  if (root == nullptr) return;
  // The root turns first, so if it throws, the tree's own specs keep their pose. Without a root
  // neither changes.
  root->roll(angleA);
  specsE.roll(angleA);
}

void vlf_Tree::mirror(float angleA) {
  vlf_Feature* root = featureIn(rootE, "void vlf_Tree::mirror( float angleA )");
  if (root == nullptr) return;
  root->mirror(angleA);
  specsE.mirror(angleA);
}

// ---------------------------------------------------------------- vlf_Branch

ebs_Object& vlf_Branch::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vlf_Branch>(objectA, cid(branchIndex), true);
}

const ebs_ClassId& vlf_Branch::classId() const { return cid(branchIndex); }

vlf_Branch& vlf_Branch::operator=(const vlf_Branch& branchA) {
  if (&branchA == this) return *this;
  evalE = branchA.evalE;
  thrE = branchA.thrE;
  posE = branchA.posE;
  negE = branchA.negE;
  return *this;
}

esm_OutStream& vlf_Branch::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  const bool ascii = vcf_isAscii(outA);
  if (ascii) outA.write("eval = ");
  evalE.write(outA);
  if (ascii) outA.put('\n');
  vcf_writeField(outA, "thr =  ", thrE);
  if (ascii) outA.write("pos =  ");
  posE.write(outA);
  if (ascii) outA.write("\nneg =  ");
  negE.write(outA);
  if (ascii) outA.put('\n');
  return outA;
}

esm_InStream& vlf_Branch::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vlf_Branch>(*this, [&]() -> esm_InStream& {
    static constexpr const char* signature = "esm_InStream& vlf_Branch::read( esm_InStream& inA )";
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    readRef(inA, "eval =", evalE, signature);
    vcf_readField(inA, "thr =", thrE);
    readRef(inA, "pos =", posE, signature);
    readRef(inA, "neg =", negE, signature);
    // Without an eval feature the branch has no window, and its size queries would throw, so the
    // subtrees are compared only when one is present.
    if (const vlf_Feature* eval = featureIn(evalE, signature)) {
      for (const ebs_ObjectRef* ref : {&posE, &negE}) {
        if (const vlf_Feature* next = featureIn(*ref, signature)) {
          checkFitsWindow(*next, eval->patchWidth(), eval->patchHeight(), signature);
        }
      }
    }
    return inA;
  });
}

namespace {

const vlf_Feature& evalFeature(const ebs_ObjectRef& refA, const char* signatureA) {
  const vlf_Feature* feature = featureIn(refA, signatureA);
  if (feature == nullptr) throw ert_Error("%s:\nbranch has no eval feature", signatureA);
  return *feature;
}

}  // namespace

// The step follows the branch's scan settings, which are the eval feature's;
// the eval feature's own step would differ for a sequence (its first
// element's).
int32 vlf_Branch::scanStep() const {
  // Only the throw is wanted; the returned feature is not used.
  evalFeature(evalE, "int32 vlf_Branch::scanStep() const");
  return vlf_Feature::scanStep();
}

const vlf_Specs& vlf_Branch::specs() const {
  return evalFeature(evalE, "const vlf_Specs& vlf_Branch::specs() const").specs();
}

int32 vlf_Branch::patchWidth() const {
  return evalFeature(evalE, "virtual int32 vlf_Branch::patchWidth() const").patchWidth();
}

int32 vlf_Branch::patchHeight() const {
  return evalFeature(evalE, "virtual int32 vlf_Branch::patchHeight() const").patchHeight();
}

float vlf_Branch::activity(const vlf_Patch& patchA) const {
  // A local opinion starts the path at activity 0 and leaves nothing behind in the object.
  vlf_Opinion opinion;
  evaluate(patchA, opinion);
  return opinion.activityE;
}

int32 vlf_Branch::evaluate(const vlf_Patch& patchA, vlf_Opinion& opinionA) const {
  static constexpr const char* signature =
      "int32 vlf_Branch::evaluate( const vlf_Patch& patchA, vlf_Opinion& opinionA ) const";
  const vlf_Feature* eval = featureIn(evalE, signature);
  if (eval == nullptr) return opinionA.statusE;
  // The threshold is compared with the total of the path so far: 2 from an earlier branch plus 3
  // here gives 5, which passes 4.5 where 3 alone would not.
  const float a = opinionA.activityE + eval->activity(patchA);
  opinionA.activityE = a;
  opinionA.confidenceE = a;
  // Equality counts as positive, and so does a NaN, for which the comparison is false.
  const bool positive = !(a < thrE);
  // This verdict is final only where the subtree is missing. A subtree that is present receives
  // the same opinion and may turn it round, accepting below the threshold or rejecting above it.
  opinionA.statusE = positive ? 0 : -1;
  const vlf_Feature* next = featureIn(positive ? posE : negE, signature);
  return next != nullptr ? next->evaluate(patchA, opinionA) : opinionA.statusE;
}

void vlf_Branch::roll(float angleA) {
  // Empty references are skipped, so a branch with missing subtrees can still be turned.
  for (const ebs_ObjectRef* ref : {&evalE, &posE, &negE}) {
    if (vlf_Feature* feature = featureIn(*ref, "void vlf_Branch::roll( float angleA )")) {
      feature->roll(angleA);
    }
  }
}

void vlf_Branch::mirror(float angleA) {
  for (const ebs_ObjectRef* ref : {&evalE, &posE, &negE}) {
    if (vlf_Feature* feature = featureIn(*ref, "void vlf_Branch::mirror( float angleA )")) {
      feature->mirror(angleA);
    }
  }
}
