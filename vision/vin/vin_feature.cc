/*
 * Evaluates a neural net on an 8-bit grey patch and turns its output into one stage of a running
 * opinion. A shared base holds the settings, the net, the record format and the accept or reject
 * rule; two thin classes supply the input tensor, one in float for a vin_Net, the other in 8 bits
 * with a power-of-two exponent for a vin_Int8Net. Control runs from evaluate or activity to the
 * class's netValue, which checks the net's kind, fills a local tensor from the patch and asks the
 * net for its value. Both classes read the same fields, and the 8-bit one converts a float net
 * while reading.
 */
#include "vision/vin/vin_feature.h"

#include <cmath>
#include <string>

#include "vision/vin/vin_library.h"
#include "vision/vin/vin_records.h"

namespace {

// Positions in vin_classIdArr. They must follow the order of that array, because the records'
// class ids and the checks of the net's kind both go through cid.
constexpr int32 netIndex = 5;
constexpr int32 featureIndex = 17;
constexpr int32 int8NetIndex = 20;
constexpr int32 int8FeatureIndex = 29;
const ebs_ClassId& cid(int32 indexA) { return vin_classIdArr[indexA]; }

// The exponent of the unnormalised 8-bit tensor: 127 stands for 127/128.
constexpr int32 plainExponent = -7;

// Ascii labels: the name and " =" padded with blanks to 21 characters.
std::string label(const char* nameA) {
  // The longest names in use, "normalize variance" and "classic confidence", make 20 characters
  // with " =", so a width of 21 still leaves one blank before the value. A longer name is kept
  // whole but gets no blank.
  std::string text = std::string(nameA) + " =";
  if (text.size() < 21) text.resize(21, ' ');
  return text;
}

// Widening before the product matters: 65536 x 65536 is 2^32, beyond int32.
int64 elementCount(const vin_ImageSize& sizeA) {
  return static_cast<int64>(sizeA.w) * static_cast<int64>(sizeA.h);
}

// Pixel (x, y) of the patch: rows lie an image width apart.
const uint8* patchRow(const vlf_Patch& patchA, int32 yA) {
  // The step is the width of the whole image, not of the patch, so a patch can be a window inside
  // a larger image. The offset is formed in 64 bits.
  return patchA.imagePtrE + static_cast<int64>(yA) * patchA.imgWidthE;
}

// Rounds to the nearest integer, ties to even in the default rounding mode (2.5 gives 2), and
// clamps to -128 .. 127. The range is settled before the cast, since converting an out-of-range
// float to int8 is undefined.
int8 saturate(float valueA) {
  const float q = std::nearbyint(valueA);
  // The negated comparison is also true for NaN, which then becomes 0 instead of reaching the
  // cast.
  if (!(q > -128.0f)) return q != q ? 0 : -128;
  if (q > 127.0f) return 127;
  return static_cast<int8>(q);
}

}  // namespace

void vin_splitScale(float scaleA, float& mantissaA, int32& expA) {
  mantissaA = 0;
  expA = 0;
  // Neither loop would end for 0 or an infinite scale.
  if (!(scaleA > 0) || !std::isfinite(scaleA)) return;
  float s = scaleA;
  int32 e = 0;
  while (s < 0.5f) {
    s *= 2.0f;
    --e;
  }
  // The first loop can overshoot 0.5 but stays below 1, so after it at most one halving is needed;
  // scales that start above 0.5 are brought down here alone.
  while (s > 0.5f) {
    s *= 0.5f;
    ++e;
  }
  mantissaA = s;
  expA = e;
}

// ---------------------------------------------------------------- shared members

int32 vin_NetFeatureBase::evaluate(const vlf_Patch& patchA, vlf_Opinion& opinionA) const {
  // Without a net the stage counts as passed, and the stage counters, activity and confidence stay
  // untouched.
  if (netE.isEmpty()) {
    opinionA.statusE = 0;
    return 0;
  }
  const float a = netValue(patchA);
  // The activity accumulates over stages: the net's value times the factor is added to what
  // earlier stages left, and the threshold applies to that sum. With value 0.8, factor 0.5,
  // earlier activity 1 and threshold 1, the sum is 1.4 and the margin m is 0.4.
  const float s = std::fma(a, factorE, opinionA.activityE);
  ++opinionA.stageE;
  ++opinionA.stagesE;
  opinionA.activityE = s;
  const float m = s - rejThrE;
  // The comparison is strict: a margin of exactly 0 rejects, and so does NaN.
  const bool passed = m > 0;
  opinionA.statusE = passed ? 0 : -1;
  // The classic form adds the margin itself and nothing for a negative one. The other form adds
  // more than 1 on a pass and a value in (0, 1] on a rejection, continuous at 0: margin 1 adds 2,
  // margin 0 adds 1, margin -1 adds 0.5.
  if (classicConfidenceE) {
    if (m >= 0) opinionA.confidenceE += m;
  } else {
    const double add = passed ? static_cast<double>(m) + 1.0 : 1.0 / (1.0 - static_cast<double>(m));
    opinionA.confidenceE += static_cast<float>(add);
  }
  return opinionA.statusE;
}

// A field added to the class has to be added here, in writeFields and in both branches of
// readFields, or copies and records lose it.
void vin_NetFeatureBase::assignFields(const vin_NetFeatureBase& featureA) {
  if (&featureA == this) return;
  patchWidthE = featureA.patchWidthE;
  patchHeightE = featureA.patchHeightE;
  groundVarianceE = featureA.groundVarianceE;
  minVarianceE = featureA.minVarianceE;
  specsE = featureA.specsE;
  factorE = featureA.factorE;
  rejThrE = featureA.rejThrE;
  normalizeVarianceE = featureA.normalizeVarianceE;
  netE = featureA.netE;
  classicConfidenceE = featureA.classicConfidenceE;
}

// The order of the calls is the binary layout, which carries no labels, so it must stay in step
// with the binary branch of readFields.
void vin_NetFeatureBase::writeFields(esm_OutStream& outA) const {
  vin_writeOpening(outA, *this);
  const bool ascii = vin_isAscii(outA);
  vin_writeField(outA, label("patch width").c_str(), patchWidthE);
  vin_writeField(outA, label("patch height").c_str(), patchHeightE);
  vin_writeField(outA, label("ground variance").c_str(), groundVarianceE);
  vin_writeField(outA, label("min variance").c_str(), minVarianceE);
  vin_writeNested(outA, label("specs").c_str(), specsE);
  vin_writeField(outA, label("factor").c_str(), factorE);
  vin_writeField(outA, label("rej thr").c_str(), rejThrE);
  if (ascii) outA.write(label("normalize variance").c_str());
  outA.write(normalizeVarianceE);
  if (ascii) {
    outA.put('\n');
    outA.write(label("net").c_str());
  }
  netE.write(outA);
  if (ascii) {
    outA.put('\n');
    outA.write(label("classic confidence").c_str());
  }
  outA.write(classicConfidenceE);
  if (ascii) outA.put('\n');
  vin_writeClosing(outA);
}

void vin_NetFeatureBase::readFields(esm_InStream& inA, const char* signatureA) {
  vin_readOpening(inA, *this);
  if (!vin_isAscii(inA)) {
    inA.read(patchWidthE);
    inA.read(patchHeightE);
    inA.read(groundVarianceE);
    inA.read(minVarianceE);
    specsE.read(inA);
    inA.read(factorE);
    inA.read(rejThrE);
    inA.read(normalizeVarianceE);
    netE.read(inA);
    inA.read(classicConfidenceE);
  } else {
    // The keys are the names writeFields passes to label, without " =" and padding; a change to
    // one needs the same change to the other.
    vin_readKeyed(
        inA, {{"patch width", [this](esm_InStream& in) { in.read(patchWidthE); }},
              {"patch height", [this](esm_InStream& in) { in.read(patchHeightE); }},
              {"ground variance", [this](esm_InStream& in) { in.read(groundVarianceE); }},
              {"min variance", [this](esm_InStream& in) { in.read(minVarianceE); }},
              {"specs", [this](esm_InStream& in) { specsE.read(in); }},
              {"factor", [this](esm_InStream& in) { in.read(factorE); }},
              {"rej thr", [this](esm_InStream& in) { in.read(rejThrE); }},
              {"normalize variance", [this](esm_InStream& in) { in.read(normalizeVarianceE); }},
              {"net", [this](esm_InStream& in) { netE.read(in); }},
              {"classic confidence", [this](esm_InStream& in) { in.read(classicConfidenceE); }}});
  }
  // Checked after either form is read, so that negative sizes are refused whichever way they
  // arrive.
  if (patchWidthE < 0 || patchHeightE < 0) {
    throw ert_Error("%s:\nnegative patch size (%ix%i)", signatureA, patchWidthE, patchHeightE);
  }
}

// The net's value times the factor for this patch alone, with no earlier activity and no
// threshold. A missing net gives 0 before the patch size is looked at.
float vin_NetFeatureBase::scaledActivity(const vlf_Patch& patchA, const char* signatureA) const {
  if (netE.isEmpty()) return 0.0f;
  if (patchA.widthE != patchWidthE || patchA.heightE != patchHeightE) {
    throw ert_Error("%s:\npatch size mismatch", signatureA);
  }
  return netValue(patchA) * factorE;
}

// Fetches the net after checking that it is present and of the expected kind, so callers can cast
// the reference and a wrong net is reported by class name instead of as a failed cast. The
// reference points at the object netE holds.
const ebs_Object& vin_NetFeatureBase::net(int32 netIndexA, const char* netNameA,
                                          const char* signatureA) const {
  if (netE.isEmpty()) throw ert_Error("%s:\nnetwork is missing", signatureA);
  const ebs_Object& object = *netE.objectPtr;
  if (!object.isKindOf(cid(netIndexA))) {
    throw ert_Error("%s:\nincorrect network (%s); %s expected.", signatureA, object.classId().name,
                    netNameA);
  }
  return object;
}

// Compares the net with the configured patch size, not with an actual patch. The index selects the
// cast: netIndex means vin_Net, and any other index is taken as vin_Int8Net.
void vin_NetFeatureBase::checkNet(int32 netIndexA, const char* netNameA,
                                  const char* signatureA) const {
  const ebs_Object& object = net(netIndexA, netNameA, signatureA);
  const vin_ImageSize* front;
  const vin_ImageSize* result;
  if (netIndexA == netIndex) {
    const auto& n = dynamic_cast<const vin_Net&>(object);
    front = &n.fArea();
    result = &n.rArea();
  } else {
    const auto& n = dynamic_cast<const vin_Int8Net&>(object);
    front = &n.fArea();
    result = &n.rArea();
  }
  if (front->w != patchWidthE || front->h != patchHeightE) {
    throw ert_Error("%s:\nnetwork front area (%ix%i) differs from patch size (%ix%i).", signatureA,
                    front->w, front->h, patchWidthE, patchHeightE);
  }
  if (elementCount(*result) == 0) throw ert_Error("%s:\nnetwork has no output", signatureA);
}

// ---------------------------------------------------------------- vin_Feature

ebs_Object& vin_Feature::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vin_Feature>(objectA, cid(featureIndex), true);
}

const ebs_ClassId& vin_Feature::classId() const { return cid(featureIndex); }

vin_Feature& vin_Feature::operator=(const vin_Feature& featureA) {
  assignFields(featureA);
  return *this;
}

esm_OutStream& vin_Feature::write(esm_OutStream& outA) const {
  writeFields(outA);
  return outA;
}

esm_InStream& vin_Feature::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vin_Feature>(*this, [&]() -> esm_InStream& {
    readFields(inA, "esm_InStream& vin_Feature::read( esm_InStream& inA )");
    return inA;
  });
}

// Reading a vin_Feature does not test the kind of its net; this check and netValue do.
void vin_Feature::checkIntegrity() const {
  checkNet(netIndex, "vin_Net", "void vin_Feature::checkIntegrity() const");
}

float vin_Feature::activity(const vlf_Patch& patchA) const {
  return scaledActivity(patchA, "float vin_Feature::activity( const vlf_Patch& patchA ) const");
}

void vin_Feature::roll(float) {
  throw ert_Error("%s:\nFunction is not implemented", "void vin_Feature::roll( float angleA )");
}

void vin_Feature::mirror(float) {
  throw ert_Error("%s:\nFunction is not implemented", "void vin_Feature::mirror( float angleA )");
}

// Without normalisation, pixels 0, 128 and 255 become about -0.998, 0 and 0.991. With it, the
// tensor first takes the raw pixels while the sums are gathered, then a second pass shifts and
// scales them in place.
void vin_Feature::inputTensor(const vlf_Patch& patchA, vin_Image& tensorA) const {
  const int32 w = patchA.widthE, h = patchA.heightE;
  tensorA.size(w, h);
  float* out = tensorA.arrPtrE;
  if (!normalizeVarianceE) {
    for (int32 y = 0; y < h; ++y) {
      const uint8* row = patchRow(patchA, y);
      for (int32 x = 0; x < w; ++x) {
        *out++ = static_cast<float>(static_cast<int32>(row[x]) - 128) * 0.0078f;
      }
    }
    return;
  }
  float sum = 0, sumSq = 0;
  for (int32 y = 0; y < h; ++y) {
    const uint8* row = patchRow(patchA, y);
    for (int32 x = 0; x < w; ++x) {
      const float v = static_cast<float>(row[x]);
      *out++ = v;
      sum += v;
      sumSq = std::fma(v, v, sumSq);
    }
  }
  const int64 n = static_cast<int64>(w) * h;
  if (n == 0) return;
  const float r = static_cast<float>(1.0 / static_cast<double>(n));
  const float mean = sum * r;
  // Mean square plus ground variance less the squared mean, then raised to at least minVarianceE.
  // Pixels 100 and 200 with ground variance 0 have mean 150 and variance 2500, so the scale is
  // 0.02 and the values become -1 and 1.
  float var = std::fma(-mean, mean, std::fma(sumSq, r, groundVarianceE));
  if (minVarianceE > var) var = minVarianceE;
  // A flat patch can leave a variance of 0, or slightly below through rounding; scale 0 then gives
  // zeros instead of dividing by zero or taking the root of a negative number.
  const float scale = var > 0 ? static_cast<float>(1.0 / std::sqrt(static_cast<double>(var))) : 0;
  for (int64 i = 0; i < n; ++i) tensorA.arrPtrE[i] = scale * (tensorA.arrPtrE[i] - mean);
}

float vin_Feature::netValue(const vlf_Patch& patchA) const {
  const auto& n = dynamic_cast<const vin_Net&>(
      net(netIndex, "vin_Net", "float vin_Feature::netValue( const vlf_Patch& patchA ) const"));
  vin_Image tensor;
  inputTensor(patchA, tensor);
  return n.value(tensor);
}

// ---------------------------------------------------------------- vin_Int8Feature

ebs_Object& vin_Int8Feature::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vin_Int8Feature>(objectA, cid(int8FeatureIndex), true);
}

const ebs_ClassId& vin_Int8Feature::classId() const { return cid(int8FeatureIndex); }

vin_Int8Feature& vin_Int8Feature::operator=(const vin_Int8Feature& featureA) {
  assignFields(featureA);
  return *this;
}

esm_OutStream& vin_Int8Feature::write(esm_OutStream& outA) const {
  writeFields(outA);
  return outA;
}

esm_InStream& vin_Int8Feature::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vin_Int8Feature>(*this, [&]() -> esm_InStream& {
    static constexpr const char* signature =
        "esm_InStream& vin_Int8Feature::read( esm_InStream& inA )";
    // The net must be read before its kind can be tested. A missing net is accepted; a float net
    // is replaced by its 8-bit conversion, so a later write stores the converted net.
    readFields(inA, signature);
    if (netE.isEmpty()) return inA;
    const ebs_Object& object = *netE.objectPtr;
    if (object.isKindOf(cid(netIndex))) {
      const ebs_ObjectRef converted = dynamic_cast<const vin_Net&>(object).convertToInt8();
      // The conversion is complete before the old net is released. From here on object may refer
      // to a destroyed net and must not be used.
      netE = converted;
    } else if (!object.isKindOf(cid(int8NetIndex))) {
      throw ert_Error("%s:\ninvalid network (%s)", signature, object.classId().name);
    }
    return inA;
  });
}

void vin_Int8Feature::checkIntegrity() const {
  checkNet(int8NetIndex, "vin_Int8Net", "void vin_Int8Feature::checkIntegrity() const");
}

float vin_Int8Feature::activity(const vlf_Patch& patchA) const {
  return scaledActivity(patchA, "float vin_Int8Feature::activity( const vlf_Patch& patchA ) const");
}

void vin_Int8Feature::roll(float) {
  throw ert_Error("%s:\nFunction is not implemented", "void vin_Int8Feature::roll( float angleA )");
}

void vin_Int8Feature::mirror(float) {
  throw ert_Error("%s:\nFunction is not implemented",
                  "void vin_Int8Feature::mirror( float angleA )");
}

// Stores pixel - 128 at the plain exponent, which is already the result without normalisation.
// Otherwise pixels 100 and 200, stored as -28 and 72, have mean 22 and variance 2500 with ground
// variance 0; scale 0.02 splits into 0.32 and -4, and the stored -16 and 16 stand for -1 and 1.
void vin_Int8Feature::inputTensor(const vlf_Patch& patchA, vin_Int8Image& tensorA) const {
  const int32 w = patchA.widthE, h = patchA.heightE;
  tensorA.init(w, h, 0, plainExponent);
  int8* out = tensorA.arrPtrE;
  // The sums are exact integers. A square reaches 16384, so 32 bits could overflow from 131072
  // pixels on.
  int64 sum = 0, sumSq = 0;
  for (int32 y = 0; y < h; ++y) {
    const uint8* row = patchRow(patchA, y);
    for (int32 x = 0; x < w; ++x) {
      const int32 v = static_cast<int32>(row[x]) - 128;
      *out++ = static_cast<int8>(v);
      sum += v;
      sumSq += static_cast<int64>(v) * v;
    }
  }
  if (!normalizeVarianceE) return;
  const int64 n = static_cast<int64>(w) * h;
  if (n == 0) return;
  const float count = static_cast<float>(n);
  const float mean = static_cast<float>(sum) / count;
  const float msq = static_cast<float>(sumSq) / count;
  // Subtracting 128 from every pixel does not change the variance, so the shifted values serve
  // directly. Only the ground variance enters here, not minVarianceE.
  const float var = msq + groundVarianceE - mean * mean;
  const float scale = var > 0 ? static_cast<float>(1.0 / std::sqrt(static_cast<double>(var))) : 0;
  // A variance term that is not positive, or one so large that the scale
  // vanishes, leaves no contrast to keep: all zeros at the plain exponent.
  // The scale split below only ends for a positive finite scale.
  if (!(scale > 0) || !std::isfinite(scale)) {
    tensorA.fill(0, plainExponent);
    return;
  }
  float s;
  int32 e;
  vin_splitScale(scale, s, e);
  // The exponent carries the power of two and the loop applies only the mantissa. As that is at
  // most 0.5 and a pixel differs from the mean by at most 255, products stay within 127.5, which
  // makes good use of the 8 bits with hardly any clamping.
  tensorA.expE = e;
  for (int64 i = 0; i < n; ++i) {
    tensorA.arrPtrE[i] = saturate(s * (static_cast<float>(tensorA.arrPtrE[i]) - mean));
  }
}

float vin_Int8Feature::netValue(const vlf_Patch& patchA) const {
  const auto& n = dynamic_cast<const vin_Int8Net&>(
      net(int8NetIndex, "vin_Int8Net",
          "float vin_Int8Feature::netValue( const vlf_Patch& patchA ) const"));
  vin_Int8Image tensor;
  inputTensor(patchA, tensor);
  return n.value(tensor);
}
