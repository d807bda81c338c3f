#include "vision/vpf/vpf_feature.h"

#include <cmath>

#include "vision/ert/ert_error.h"
#include "vision/ert/ert_numerics.h"
#include "vision/vbf/vbf_feature.h"
#include "vision/vpf/vpf_library.h"

namespace {

constexpr int32 featureIndex = 1;
constexpr int32 sequenceIndex = 2;
constexpr int32 sampleIndex = 4;
constexpr int32 recordVersion = 100;

const ebs_ClassId& cid(int32 indexA) { return vpf_classIdArr[indexA]; }

[[noreturn]] void notImplemented(const char* signatureA, const ebs_Object& objectA) {
  throw ert_Error("%s:\nFunction is not implemented in %s", signatureA, objectA.classId().name);
}

// The band mappings of the normalized output, computed in double from the
// float differences and rounded to float.
float rejected(float sumA, float thresholdA) {
  return static_cast<float>(-0.5 - (1.0 - std::exp(static_cast<double>(sumA - thresholdA))));
}

float accepted(float sumA, float thresholdA) {
  return static_cast<float>((1.0 - std::exp(static_cast<double>(thresholdA - sumA))) + 0.5);
}

float undecided(float sumA) {
  const double x = sumA;
  if (x > 0) return static_cast<float>((1.0 - std::exp(-x)) / (std::exp(-x) + 1.0) * 0.5);
  return static_cast<float>((std::exp(x) - 1.0) / (std::exp(x) + 1.0) * 0.5);
}

}  // namespace

// ---------------------------------------------------------------- shared helpers

void vpf_meanInvDev(const uint8* patchA, int32 imageWidthA, int32 widthA, int32 heightA,
                    float& avgA, float& invDevA) {
  uint32 sum = 0;
  uint32 sumSq = 0;
  for (int32 y = 0; y < heightA; ++y) {
    const uint8* row = patchA + static_cast<int64>(y) * imageWidthA;
    for (int32 x = 0; x < widthA; ++x) {
      sum += row[x];
      sumSq += static_cast<uint32>(row[x]) * row[x];
    }
  }
  const float inv = static_cast<float>(1.0 / (static_cast<double>(widthA) * heightA));
  avgA = static_cast<float>(sum) * inv;
  // avg^2 is the fused product, so that a patch of one grey comes out at 0 or
  // just below, never above.
  const float var = ert_fma(-avgA, avgA, static_cast<float>(sumSq) * inv);
  const float dev = std::sqrt(var);
  // A NaN deviation (negative variance) fails the test as well.
  invDevA = dev > 0 ? static_cast<float>(1.0 / static_cast<double>(dev)) : 0.0f;
}

void vpf_integralPatch(const uint8* patchA, int32 imageWidthA, int32 widthA, int32 heightA,
                       uint32* iPatchA) {
  const int64 w1 = static_cast<int64>(widthA) + 1;
  for (int64 x = 0; x < w1; ++x) iPatchA[x] = 0;
  for (int32 y = 0; y < heightA; ++y) {
    const uint8* row = patchA + static_cast<int64>(y) * imageWidthA;
    const uint32* above = iPatchA + y * w1;
    uint32* out = iPatchA + (y + 1) * w1;
    out[0] = 0;
    uint32 s = 0;
    for (int32 x = 0; x < widthA; ++x) {
      s += row[x];
      out[x + 1] = above[x + 1] + s;
    }
  }
}

int32 vpf_lookupIndex(float valueA, int32 tblSizeA) {
  const int32 index = ert_wrapInt16(static_cast<int32>(ert_roundSat<int64>(valueA) & 0xFFFF));
  if (index < 0) return 0;
  return index >= tblSizeA ? tblSizeA - 1 : index;
}

// ---------------------------------------------------------------- vpf_Feature

vpf_Feature& vpf_Feature::operator=(const vpf_Feature&) { return *this; }

bool vpf_Feature::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(featureIndex));
}

const ebs_ClassId& vpf_Feature::classId() const { return cid(featureIndex); }

bool vpf_Feature::hasGraph() const { return false; }

const egp_SpatialGraph& vpf_Feature::graph() const {
  throw ert_Error("%s:\nfunction is not implemented in %s",
                  "const egp_SpatialGraph& vpf_Feature::graph() const", classId().name);
}

bool vpf_Feature::hasRollFeatures() const { return false; }

float vpf_Feature::activity(const uint32*, int32, float) const {
  throw ert_Error("%s:\nfunction is not implemented in '%s'",
                  "float vpf_Feature::activity( const uint32* iPatchA, int32 iWidthA, float "
                  "invDevA ) const",
                  classId().name);
}

float vpf_Feature::activity(const uint8* patchA, int32 imageWidthA) const {
  float avg = 0;
  float invDev = 0;
  vpf_meanInvDev(patchA, imageWidthA, patchWidth(), patchHeight(), avg, invDev);
  return activity(patchA, imageWidthA, avg, invDev);
}

float vpf_Feature::activity(const vpf_Sample& sampleA) const {
  // A sample is outside data: one shorter than the patch would be read
  // beyond its end.
  const int64 needed = static_cast<int64>(patchWidth()) * patchHeight();
  if (sampleA.dataE.size() < needed) {
    throw ert_Error("%s:\nsample of %i bytes is smaller than the patch (%i x %i)",
                    "float vpf_Feature::activity( const vpf_Sample& sampleA ) const",
                    sampleA.dataE.size(), patchWidth(), patchHeight());
  }
  return activity(sampleA.dataE.arrPtrE, patchWidth(), sampleA.avgE, sampleA.invDevE);
}

void vpf_Feature::rotateRight90() { notImplemented("void vpf_Feature::rotateRight90()", *this); }

void vpf_Feature::rotateLeft90() { notImplemented("void vpf_Feature::rotateLeft90()", *this); }

void vpf_Feature::mirrorX() { notImplemented("void vpf_Feature::mirrorX()", *this); }

void vpf_Feature::mirrorY() { notImplemented("void vpf_Feature::mirrorY()", *this); }

const vpf_Feature& vpf_featureOf(const ebs_ObjectCollection& collectionA, int32 indexA,
                                 const char* signatureA) {
  const ebs_ObjectPtr element = collectionA.elementPtr(indexA);
  if (!element) throw ert_Error("%s:\nmissing feature", signatureA);
  const vpf_Feature* feature = element->isKindOf(cid(featureIndex))
                                   ? dynamic_cast<const vpf_Feature*>(element.get())
                                   : nullptr;
  if (feature == nullptr) {
    throw ert_Error("%s:\ninvalid feature (%s); must inherit vpf_Feature", signatureA,
                    element->classId().name);
  }
  return *feature;
}

// ---------------------------------------------------------------- vpf_Sample

vpf_Sample& vpf_Sample::operator=(const vpf_Sample& sampleA) {
  if (&sampleA == this) return *this;
  dataE = sampleA.dataE;
  avgE = sampleA.avgE;
  invDevE = sampleA.invDevE;
  return *this;
}

ebs_Object& vpf_Sample::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vpf_Sample>(objectA, cid(sampleIndex), true);
}

bool vpf_Sample::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(sampleIndex));
}

const ebs_ClassId& vpf_Sample::classId() const { return cid(sampleIndex); }

esm_OutStream& vpf_Sample::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vbf_writeMember(outA, "data =    ", dataE);
  vbf_writeField(outA, "avg =     ", avgE);
  vbf_writeField(outA, "inv dev = ", invDevE);
  return outA;
}

esm_InStream& vpf_Sample::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vpf_Sample>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    vbf_readMember(inA, "data =", dataE);
    vbf_readField(inA, "avg =", avgE);
    vbf_readField(inA, "inv dev =", invDevE);
    return inA;
  });
}

// ---------------------------------------------------------------- vpf_Sequence

vpf_Feature& vpf_Sequence::operator=(const vpf_Feature& featureA) {
  *this = static_cast<const ebs_Object&>(featureA);
  return *this;
}

ebs_Object& vpf_Sequence::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vpf_Sequence>(objectA, cid(sequenceIndex), true);
}

const ebs_ClassId& vpf_Sequence::classId() const { return cid(sequenceIndex); }

vpf_Sequence& vpf_Sequence::operator=(const vpf_Sequence& sequenceA) {
  if (&sequenceA == this) return *this;
  featureArrE.assign(sequenceA.featureArrE, 0);
  accThrArrE = sequenceA.accThrArrE;
  rejThrArrE = sequenceA.rejThrArrE;
  patchWidthE = sequenceA.patchWidthE;
  patchHeightE = sequenceA.patchHeightE;
  normalizedOutputE = sequenceA.normalizedOutputE;
  return *this;
}

esm_OutStream& vpf_Sequence::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vbf_writeMember(outA, "feature arr =  ", featureArrE);
  vbf_writeMember(outA, "acc thr arr =  ", accThrArrE);
  vbf_writeMember(outA, "rej thr arr =  ", rejThrArrE);
  vbf_writeField(outA, "patch width =  ", patchWidthE);
  vbf_writeField(outA, "patch height = ", patchHeightE);
  vbf_writeField(outA, "normalized output = ", normalizedOutputE);
  return outA;
}

esm_InStream& vpf_Sequence::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vpf_Sequence>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    vbf_readMember(inA, "feature arr =", featureArrE);
    vbf_readMember(inA, "acc thr arr =", accThrArrE);
    vbf_readMember(inA, "rej thr arr =", rejThrArrE);
    vbf_readField(inA, "patch width =", patchWidthE);
    vbf_readField(inA, "patch height =", patchHeightE);
    vbf_readField(inA, "normalized output =", normalizedOutputE);
    // Every element is evaluated on the window the sequence's patch size
    // places; an element of another size would read beyond it.
    static constexpr const char* signature =
        "esm_InStream& vpf_Sequence::read( esm_InStream& inA )";
    for (int32 i = 0; i < featureArrE.size(); ++i) {
      const vpf_Feature& feature = vpf_featureOf(featureArrE, i, signature);
      if (feature.patchWidth() != patchWidthE || feature.patchHeight() != patchHeightE) {
        throw ert_Error("%s:\nfeature %i (%s) has patch size %i x %i, the sequence %i x %i",
                        signature, i, feature.classId().name, feature.patchWidth(),
                        feature.patchHeight(), patchWidthE, patchHeightE);
      }
    }
    return inA;
  });
}

float vpf_Sequence::activity(const uint8* patchA, int32 imageWidthA, float avgA,
                             float invDevA) const {
  const int32 n = featureArrE.size();
  if (n == 0) return 0.0f;
  float sum = 0;
  for (int32 i = 0; i < n; ++i) {
    sum += static_cast<const vpf_Feature&>(featureArrE.elementObject(i))
               .activity(patchA, imageWidthA, avgA, invDevA);
    if (i < rejThrArrE.size() && sum < rejThrArrE[i]) {
      return normalizedOutputE ? rejected(sum, rejThrArrE[i]) : sum;
    }
    if (i < accThrArrE.size() && sum >= accThrArrE[i]) {
      return normalizedOutputE ? accepted(sum, accThrArrE[i]) : sum;
    }
  }
  return normalizedOutputE ? undecided(sum) : sum;
}
