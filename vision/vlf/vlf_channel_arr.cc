/*
 * Turns a list of features into the channels that meet a roll window and runs them on image
 * patches. init builds the channel set, evaluate or activate then fills the active list, and
 * recordActive or recordAll passes the channels' opinions to a detector. Reading, assigning or
 * freeing drops the channels, so init must run again before the next evaluation. Channels point
 * partly into the feature list itself, so that list must not change between init and the last use.
 */
#include "vision/vlf/vlf_channel_arr.h"

#include <cmath>

#include "vision/ert/ert_error.h"
#include "vision/ert/ert_numerics.h"
#include "vision/vcf/vcf_records.h"
#include "vision/vlf/vlf_advanced_detector.h"
#include "vision/vlf/vlf_library.h"

namespace {

constexpr int32 featureIndex = 1;
constexpr int32 channelArrIndex = 16;
constexpr int32 recordVersion = 100;

const ebs_ClassId& cid(int32 indexA) { return vlf_classIdArr[indexA]; }

// The sum over a patchA-sized window from the table entry of its corner.
uint32 windowSum(const uint32* ptrA, int32 intWidthA, int32 widthA, int32 heightA) {
  // The differences are taken in uint32, so a table that has wrapped still gives the right result
  // while the window's own sum fits 32 bits. Corners 10, 30, 50 and 100, read row by row, give 100
  // - 50 - 30 + 10 = 30.
  const uint32* bottom = ptrA + static_cast<int64>(heightA) * intWidthA;
  return bottom[widthA] - bottom[0] - ptrA[widthA] + ptrA[0];
}

// Channels whose roll range meets the window by less than this are left out.
constexpr double minOverlap = 0.01;

bool overlaps(const vlf_Specs& specsA, float rollStartA, float rollRangeA) {
  // The float nearest to 0.01 lies just below the double, so an overlap of exactly that float is
  // left out.
  return static_cast<double>(specsA.rollOverlap(rollStartA, rollRangeA)) > minOverlap;
}

}  // namespace

bool vlf_ChannelArr::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(channelArrIndex));
}

ebs_Object& vlf_ChannelArr::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vlf_ChannelArr>(objectA, cid(channelArrIndex), true);
}

const ebs_ClassId& vlf_ChannelArr::classId() const { return cid(channelArrIndex); }

vlf_ChannelArr& vlf_ChannelArr::operator=(const vlf_ChannelArr& arrA) {
  if (&arrA == this) return *this;
  featureListE.assign(arrA.featureListE, 0);
  // The old channels point into the feature list that was just replaced and must go with it.
  channelListE.free();
  channelPtrArrE.clear();
  activeIdxArrE.size(0);
  activeSizeE = 0;
  return *this;
}

void vlf_ChannelArr::free() {
  featureListE.free();
  channelListE.free();
  channelPtrArrE.clear();
  activeIdxArrE.size(0);
  activeSizeE = 0;
}

esm_OutStream& vlf_ChannelArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vcf_writeField(outA, "feature list = ", featureListE);
  return outA;
}

esm_InStream& vlf_ChannelArr::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vlf_ChannelArr>(*this, [&]() -> esm_InStream& {
    static constexpr const char* signature =
        "esm_InStream& vlf_ChannelArr::read( esm_InStream& inA )";
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    channelListE.free();
    channelPtrArrE.clear();
    // A size of 0 retires the old indices, since the loops over the active list stop at it.
    activeSizeE = 0;
    if (vcf_isAscii(inA)) inA.read("feature list =");
    featureListE.read(inA);
    for (int32 i = 0; i < featureListE.size(); ++i) {
      const ebs_ObjectPtr element = featureListE.elementPtr(i);
      // feature and init cast the elements without a check and rely on this test.
      if (!element || !element->isKindOf(cid(featureIndex)) ||
          dynamic_cast<const vlf_Feature*>(element.get()) == nullptr) {
        throw ert_Error("%s:\nincorrect feature (%s)", signature,
                        element ? element->classId().name : "empty");
      }
    }
    return inA;
  });
}

const vlf_Feature& vlf_ChannelArr::feature(int32 indexA) const {
  return static_cast<const vlf_Feature&>(featureListE.elementObject(indexA));
}

int32 vlf_ChannelArr::patchWidth() const {
  return featureListE.size() > 0 ? feature(0).patchWidth() : 0;
}

int32 vlf_ChannelArr::patchHeight() const {
  return featureListE.size() > 0 ? feature(0).patchHeight() : 0;
}

void vlf_ChannelArr::init(float rollStartA, float rollRangeA, int32 patchWidthA,
                          int32 patchHeightA) const {
  static constexpr const char* signature =
      "void vlf_ChannelArr::init( float rollStartA, float rollRangeA, int32 patchWidthA, int32 "
      "patchHeightA ) const";
  // evaluate scales its window sums by this, so the patches passed there must have the size given
  // here.
  invAreaE = static_cast<float>(1.0 / static_cast<double>(ert_wrapMul(patchWidthA, patchHeightA)));
  activeSizeE = 0;
  const float range = rollRangeA > 1.0f ? rollRangeA : 1.0f;
  // The old channels go before the features are checked, so a refused init leaves an empty set,
  // not the former one.
  channelPtrArrE.clear();
  channelListE.free();
  // Collected aside so that a failure leaves no half-built channel set.
  ebs_ObjectList copies;
  std::vector<vlf_Feature*> channels;
  auto addCopy = [&](const vlf_Feature& sourceA, float rollA) {
    ebs_ObjectRef& ref = copies.append();
    ref.objectPtr = sourceA.clone();
    vlf_Feature& copy = static_cast<vlf_Feature&>(*ref.objectPtr);
    // The roll is applied to a fresh clone, so the source feature keeps its pose.
    if (rollA != 0) copy.roll(rollA);
    channels.push_back(&copy);
  };
  for (int32 i = 0; i < featureListE.size(); ++i) {
    vlf_Feature& f =
        static_cast<vlf_Feature&>(const_cast<ebs_ObjectList&>(featureListE).elementObject(i));
    if (f.patchWidth() != patchWidth() || f.patchHeight() != patchHeight()) {
      throw ert_Error("%s:\ninconsistent feature patch size", signature);
    }
    vlf_Specs s = f.specs();
    // The unrolled feature enters as itself, not as a copy, so clipStages also acts on the element
    // of featureListE.
    if (overlaps(s, rollStartA, range)) channels.push_back(&f);
    for (int32 k = 1; k <= 3; ++k) {
      // The specs turn on by 90 degrees each pass, while the copy is rolled from the source in one
      // go. At k = 2 the specs stand at 180 and addCopy rolls by 180.
      s.roll(90);
      if (overlaps(s, rollStartA, range)) addCopy(f, static_cast<float>(k * 90));
    }
    // A feature of pan 0 gives at most four channels, one of another pan at most eight.
    if (f.specs().panE != 0) {
      // This clone serves only as a source: addCopy clones it again, so it may end with the block.
      const ebs_ObjectPtr mirrored = f.clone();
      vlf_Feature& m = static_cast<vlf_Feature&>(*mirrored);
      m.mirror(0);
      vlf_Specs ms = f.specs();
      ms.mirror(0);
      if (overlaps(ms, rollStartA, range)) addCopy(m, 0);
      for (int32 k = 1; k <= 3; ++k) {
        ms.roll(90);
        if (overlaps(ms, rollStartA, range)) addCopy(m, static_cast<float>(k * 90));
      }
    }
  }
  // The raw pointers in channels refer to the objects held by copies, so the list taken over here
  // must share those objects and not clone them.
  channelListE.assign(copies, 1);
  channelPtrArrE = channels;
  activeIdxArrE.size(static_cast<int32>(channels.size()));
}

void vlf_ChannelArr::clipStages(int32 stagesA) const {
  // Counting from stages() makes repeated calls harmless: 20 stages clipped by 3 stay at 17.
  for (vlf_Feature* channel : channelPtrArrE) channel->activeStages(channel->stages() - stagesA);
}

int32 vlf_ChannelArr::evaluate(const vlf_Patch& patchA, float minVarianceA) const {
  const float s = static_cast<float>(
      windowSum(patchA.sumPtrE, patchA.intWidthE, patchA.widthE, patchA.heightE));
  const float q = static_cast<float>(
      windowSum(patchA.sqSumPtrE, patchA.intWidthE, patchA.widthE, patchA.heightE));
  const float mean = invAreaE * s;
  const float meanSq = mean * mean;
  // Variance is the mean square minus the squared mean. Four pixels with sum 40 and square sum 500
  // give 125 - 100 = 25, hence a norm of 0.2. A non-negative minVarianceA keeps the root's
  // argument above zero.
  const float variance = invAreaE * q - meanSq;
  if (variance <= minVarianceA) return 0;
  activeSizeE = 0;
  const float norm = static_cast<float>(1.0 / std::sqrt(static_cast<double>(variance)));
  const int32 n = channels();
  for (int32 i = 0; i < n; ++i) {
    if (channelPtrArrE[i]->evaluate(patchA, norm) >= 0) activeIdxArrE[activeSizeE++] = i;
  }
  return activeSizeE;
}

void vlf_ChannelArr::activate(const vlf_ChannelArr& channelArrA) const {
  activeSizeE = 0;
  const int32 n = channels();
  for (int32 i = 0; i < n; ++i) {
    const vlf_Specs& mine = channelPtrArrE[i]->specs();
    for (int32 j = 0; j < channelArrA.activeSizeE; ++j) {
      const vlf_Specs& other = channelArrA.channel(channelArrA.activeIdxArrE[j]).specs();
      // Channels are matched by pose, so the two arrays may differ in order and number. The break
      // enters a channel once even if several active ones cover it, which keeps the list within
      // its size.
      if (other.covers(mine.tiltE, mine.panE, mine.rollE, 0.1f)) {
        activeIdxArrE[activeSizeE++] = i;
        break;
      }
    }
  }
}

void vlf_ChannelArr::record(const vlf_Patch& patchA, const vlf_AdvancedDetector& detectorA,
                            int32 indexA) const {
  const vlf_Feature& channel = *channelPtrArrE[indexA];
  // One opinion object serves all channels, so it is cleared before each evaluation.
  opinionE.reset();
  channel.evaluate(patchA, opinionE);
  detectorA.recordResult(patchA, opinionE, channel.specs(), indexA);
}

void vlf_ChannelArr::recordActive(const vlf_Patch& patchA,
                                  const vlf_AdvancedDetector& detectorA) const {
  for (int32 i = 0; i < activeSizeE; ++i) record(patchA, detectorA, activeIdxArrE[i]);
}

void vlf_ChannelArr::recordAll(const vlf_Patch& patchA,
                               const vlf_AdvancedDetector& detectorA) const {
  const int32 n = channels();
  for (int32 i = 0; i < n; ++i) record(patchA, detectorA, i);
}
