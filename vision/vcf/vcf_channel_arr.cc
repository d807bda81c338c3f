#include "vision/vcf/vcf_channel_arr.h"

#include <cmath>

#include "vision/ert/ert_error.h"
#include "vision/ert/ert_numerics.h"
#include "vision/vcf/vcf_library.h"
#include "vision/vcf/vcf_precision_detector.h"

namespace {

constexpr int32 channelArrIndex = 13;
constexpr int32 recordVersion = 100;
// A channel is added when its roll range meets the window over more than this.
constexpr float minRollOverlap = 0.01f;

const ebs_ClassId& cid(int32 indexA) { return vcf_classIdArr[indexA]; }

}  // namespace

ebs_Object& vcf_ChannelArr::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vcf_ChannelArr>(objectA, cid(channelArrIndex), true);
}

bool vcf_ChannelArr::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(channelArrIndex));
}

const ebs_ClassId& vcf_ChannelArr::classId() const { return cid(channelArrIndex); }

vcf_ChannelArr& vcf_ChannelArr::operator=(const vcf_ChannelArr& arrA) {
  if (&arrA == this) return *this;
  featureListE.assign(arrA.featureListE, 0);
  channelsE.size(0);
  derivedE.clear();
  activeCountE = 0;
  return *this;
}

esm_OutStream& vcf_ChannelArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vcf_writeField(outA, "feature list = ", featureListE);
  return outA;
}

esm_InStream& vcf_ChannelArr::read(esm_InStream& inA) {
  // A refused record leaves the channel array as it was.
  ebs_readKeepingOnFailure<vcf_ChannelArr>(*this, [&] {
    static constexpr const char* signature =
        "esm_InStream& vcf_ChannelArr::read( esm_InStream& inA )";
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    channelsE.size(0);
    derivedE.clear();
    activeCountE = 0;
    if (vcf_isAscii(inA)) inA.read("feature list =");
    featureListE.read(inA);
    for (int32 i = 0; i < featureListE.size(); ++i) vcf_featureOf(featureListE, i, signature);
  });
  return inA;
}

int32 vcf_ChannelArr::patchWidth() const {
  return featureListE.size() > 0
             ? static_cast<const vcf_Feature&>(featureListE.elementObject(0)).patchWidth()
             : 0;
}

int32 vcf_ChannelArr::patchHeight() const {
  return featureListE.size() > 0
             ? static_cast<const vcf_Feature&>(featureListE.elementObject(0)).patchHeight()
             : 0;
}

void vcf_ChannelArr::addChannel(vcf_Feature& featureA) const {
  channelsE.appendDoubling(&featureA);
}

vcf_Feature& vcf_ChannelArr::addDerived(const vcf_Feature& featureA) const {
  ebs_ObjectRef& ref = derivedE.append();
  ref = featureA;
  return static_cast<vcf_Feature&>(*ref.objectPtr);
}

void vcf_ChannelArr::init(float rollStartA, float rollRangeA, int32 patchWidthA,
                          int32 patchHeightA) const {
  static constexpr const char* signature =
      "void vcf_ChannelArr::init( float rollStartA, float rollRangeA, int32 patchWidthA, int32 "
      "patchHeightA ) const";
  activeCountE = 0;
  invAreaE =
      static_cast<float>(1.0 / static_cast<double>(static_cast<int64>(patchWidthA) * patchHeightA));
  const float range = rollRangeA > 1 ? rollRangeA : 1;
  channelsE.size(0);
  derivedE.clear();
  for (int32 i = 0; i < featureListE.size(); ++i) {
    vcf_Feature& f = const_cast<vcf_Feature&>(vcf_featureOf(featureListE, i, signature));
    if (f.patchWidth() != patchWidth() || f.patchHeight() != patchHeight()) {
      throw ert_Error("%s:\ninconsistent feature patch size", signature);
    }
    vcf_Specs s = f.specs();
    if (s.rollOverlap(rollStartA, range) > minRollOverlap) addChannel(f);
    for (int32 k = 1; k <= 3; ++k) {
      s.roll(90);
      if (s.rollOverlap(rollStartA, range) > minRollOverlap) {
        vcf_Feature& copy = addDerived(f);
        copy.roll(static_cast<float>(k * 90));
        addChannel(copy);
      }
    }
    if (f.specs().panE != 0) {
      ebs_ObjectRef mirrored(f);
      vcf_Feature& m = static_cast<vcf_Feature&>(*mirrored.objectPtr);
      m.mirror(0);
      s = f.specs();
      s.mirror();
      if (s.rollOverlap(rollStartA, range) > minRollOverlap) addChannel(addDerived(m));
      for (int32 k = 1; k <= 3; ++k) {
        s.roll(90);
        if (s.rollOverlap(rollStartA, range) > minRollOverlap) {
          vcf_Feature& copy = addDerived(m);
          copy.roll(static_cast<float>(k * 90));
          addChannel(copy);
        }
      }
    }
  }
  activeListE.size(channelsE.size());
}

int32 vcf_ChannelArr::activate(const vcf_Patch& patchA, float minVarianceA) const {
  const int64 w = patchA.widthE, h = patchA.heightE, iw = patchA.intWidthE;
  auto sum = [&](const uint32* originA) {
    return originA[h * iw + 4 * w] - originA[h * iw] - originA[4 * w] + originA[0];
  };
  const float s = static_cast<float>(sum(patchA.linOriginE));
  const float q = static_cast<float>(sum(patchA.sqrOriginE));
  const float m = invAreaE * s;
  // m^2 is the fused product, so that a patch of one colour comes out at 0
  // or just below, never above.
  const float variance = ert_fma(-m, m, invAreaE * q);
  if (!(variance > minVarianceA)) return 0;
  const float invDev = static_cast<float>(1.0 / std::sqrt(static_cast<double>(variance)));
  activeCountE = 0;
  for (int32 i = 0; i < channelsE.size(); ++i) {
    if (channelsE[i]->evaluate(patchA, invDev) >= 0) activeListE[activeCountE++] = i;
  }
  return activeCountE;
}

void vcf_ChannelArr::activateMatching(const vcf_ChannelArr& preA) const {
  activeCountE = 0;
  for (int32 i = 0; i < channelsE.size(); ++i) {
    const vcf_Specs& specs = channelsE[i]->specs();
    for (int32 j = 0; j < preA.activeCountE; ++j) {
      const vcf_Specs& pre = preA.channelsE[preA.activeListE[j]]->specs();
      if (pre.matches(specs.tiltE, specs.panE, specs.rollE, 0.1f)) {
        activeListE[activeCountE++] = i;
        break;
      }
    }
  }
}

void vcf_ChannelArr::evaluateActive(const vcf_Patch& patchA,
                                    const vcf_PrecisionDetector& detectorA) const {
  for (int32 k = 0; k < activeCountE; ++k) {
    const vcf_Feature& channel = *channelsE[activeListE[k]];
    workOpinionE.reset(-1);
    channel.evaluate(patchA, workOpinionE);
    // The channel number is the position in the active list, which no
    // consumer of the detections reads.
    detectorA.addHit(patchA, workOpinionE, channel.specs(), k);
  }
}

void vcf_ChannelArr::evaluateAll(const vcf_Patch& patchA,
                                 const vcf_PrecisionDetector& detectorA) const {
  for (int32 i = 0; i < channelsE.size(); ++i) {
    const vcf_Feature& channel = *channelsE[i];
    workOpinionE.reset(-1);
    channel.evaluate(patchA, workOpinionE);
    detectorA.addHit(patchA, workOpinionE, channel.specs(), i);
  }
}

void vcf_ChannelArr::reduceStages(int32 stagesA) const {
  for (int32 i = 0; i < channelsE.size(); ++i) {
    channelsE[i]->activeStages(channelsE[i]->stages() - stagesA);
  }
}
