#include "vision/egc/egc_hom_cue_image.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "vision/egc/egc_library.h"
#include "vision/ert/ert_numerics.h"

namespace {

constexpr int32 absHomCueImgIndex = 10;
constexpr int32 aphHomCueImgIndex = 11;
constexpr int32 absHomTrfIndex = 15;
constexpr int32 aphHomTrfIndex = 16;
constexpr int32 absCueIndex = 6;
constexpr int32 aphCueIndex = 7;
constexpr int32 absHomCueArrIndex = 8;
constexpr int32 aphHomCueArrIndex = 9;
constexpr int32 recordVersion = 100;

const ebs_ClassId& cid(int32 indexA) { return egc_classIdArr[indexA]; }

bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

constexpr const char* aphUpsampleSignature =
    "void egc_APhHomTrf::upsampleAlign( int32 kernelA, const eim_FloatImage& rawImageA, "
    "egc_APhHomCueImag& cueImgA ) : ";
constexpr const char* absUpsampleSignature =
    "void egc_AbsHomTrf::upsampleAlign( int32 kernelA, const eim_FloatImage& rawImageA, "
    "egc_AbsHomCueImag& cueImgA ) : ";

// The low 16 bits of an int32 phase sum: sums wrap at a full turn.
uint16 phaseBits(int32 valueA) { return static_cast<uint16>(static_cast<uint32>(valueA)); }

// valueA brought into [0, sizeA) by whole periods.
int32 wrapPosition(int32 valueA, int32 sizeA) {
  const int32 rest = valueA % sizeA;
  return rest < 0 ? rest + sizeA : rest;
}

void checkQueryable(int32 widthA, int32 heightA, const char* signatureA) {
  if (widthA <= 0 || heightA <= 0) {
    throw ert_Error("%s: the cue image holds no jets", signatureA);
  }
}

// The width and height of a cue image record: square with a power-of-two
// width, or empty, and holding one jet per pixel.
void checkImageRecord(esm_InStream& inA, int32 widthA, int32 heightA, int32 jetsA,
                      const char* signatureA) {
  const bool empty = widthA == 0 && heightA == 0;
  const bool square = widthA > 0 && widthA == heightA && (widthA & (widthA - 1)) == 0;
  if (!empty && !square) {
    inA.parseError("%s: a cue image of %i x %i is not square with a power-of-two width", signatureA,
                   widthA, heightA);
  }
  if (static_cast<int64>(widthA) * heightA != jetsA) {
    inA.parseError("%s: %i x %i pixels but %i jets", signatureA, widthA, heightA, jetsA);
  }
}

// The fields of a cue image record after its version: width, height and the
// cue array, with the given text labels.
template <class CueArr>
esm_OutStream& writeImageFields(esm_OutStream& outA, int32 widthA, int32 heightA,
                                const CueArr& cueArrA, const char* widthLabelA,
                                const char* heightLabelA) {
  if (!isAscii(outA)) {
    outA.write(widthA);
    outA.write(heightA);
    return cueArrA.write(outA);
  }
  outA.write(widthLabelA);
  outA.write(widthA);
  outA.put('\n');
  outA.write(heightLabelA);
  outA.write(heightA);
  outA.put('\n');
  outA.write("cue arr = ");
  cueArrA.write(outA);
  outA.put('\n');
  return outA;
}

// Reads what writeImageFields wrote and checks the sizes against the jets.
template <class CueArr>
void readImageFields(esm_InStream& inA, int32& widthA, int32& heightA, CueArr& cueArrA,
                     const char* signatureA) {
  // Read into locals: a refused record leaves the image as it was.
  const bool ascii = isAscii(inA);
  int32 width = 0, height = 0;
  CueArr cueArr;
  if (ascii) inA.read("width =");
  inA.read(width);
  if (ascii) inA.read("height =");
  inA.read(height);
  if (ascii) inA.read("cue arr =");
  cueArr.read(inA);
  checkImageRecord(inA, width, height, cueArr.size(), signatureA);
  widthA = width;
  heightA = height;
  cueArrA = cueArr;
}

// The sizes upsampleAlign needs: a square cue image at least as wide as the
// square raw image, and a kernel of the cue image.
void checkUpsample(int32 widthA, int32 heightA, int32 rawWidthA, int32 rawHeightA, int32 kernelA,
                   int32 cueSizeA, const char* signatureA) {
  if (heightA != widthA) {
    throw ert_Error("%scue image of %i x %i is not square", signatureA, widthA, heightA);
  }
  if (widthA < rawWidthA) {
    throw ert_RangeError("%srawImageA larger than cueImgA", signatureA);
  }
  if (kernelA < 0 || kernelA >= cueSizeA) {
    throw ert_RangeError("%skernelA >= cueImageA.cueSize()", signatureA);
  }
  if (rawHeightA != rawWidthA) {
    throw ert_Error("%sraw image of %i x %i is not square", signatureA, rawWidthA, rawHeightA);
  }
}

// Scales every jet of a cue image to unit length. dataA holds, row by row,
// one plane of widthA values per kernel; magnitudeA gives a value's
// magnitude.
template <class Arr, class Magnitude>
void normalizeJets(Arr& dataA, int32 widthA, int32 heightA, int32 cueSizeA, Magnitude magnitudeA) {
  using Value = std::remove_reference_t<decltype(*dataA.arrPtrE)>;
  const int64 rowSize = static_cast<int64>(widthA) * cueSizeA;
  Arr buffer;
  buffer.size(static_cast<int32>(rowSize));
  for (int32 y = 0; y < heightA; ++y) {
    Value* row = dataA.arrPtrE + y * rowSize;
    for (int32 i = 0; i < cueSizeA; ++i) {
      for (int32 x = 0; x < widthA; ++x) buffer[x * cueSizeA + i] = row[i * widthA + x];
    }
    for (int32 x = 0; x < widthA; ++x) {
      Value* jet = buffer.arrPtrE + static_cast<int64>(x) * cueSizeA;
      float sum = 0.0f;
      for (int32 i = 0; i < cueSizeA; ++i)
        sum = ert_fma(magnitudeA(jet[i]), magnitudeA(jet[i]), sum);
      const float factor =
          sum > 0.0f ? static_cast<float>(1.0 / std::sqrt(static_cast<double>(sum))) : 1.0f;
      for (int32 i = 0; i < cueSizeA; ++i) magnitudeA(jet[i]) *= factor;
    }
    memcpy(row, buffer.arrPtrE, sizeof(Value) * rowSize);
  }
}

// extractCues of the magnitude images: jet j of the output is the jet at
// point j.
template <class Image>
evc_CueCollection& extractMagnitudeCues(const Image& imageA, const ege_Cluster2D& clusterA,
                                        evc_CueCollection& outA) {
  if (!outA.isKindOf(cid(absHomCueArrIndex))) {
    throw ert_Error(
        "evc_CueCollection& extractCues( const ege_Cluster2D& clusterA, evc_CueCollection& "
        "outCueCollectionA ) const: cannot store cues in '%s'",
        outA.classId().name);
  }
  egc_AbsHomCueArr& out = dynamic_cast<egc_AbsHomCueArr&>(outA);
  out.init(clusterA.size(), imageA.gaborParam());
  for (int32 j = 0; j < clusterA.size(); ++j) {
    out.cue(j, dynamic_cast<const egc_AbsCue&>(imageA.cue(clusterA[j])));
  }
  return outA;
}

}  // namespace

// ---------------------------------------------------------------- egc_APhHomCueImg

egc_APhHomCueImg::egc_APhHomCueImg(const egc_APhHomCueImg& imageA)
    : ert_RefCounter(), evc_CueImage(imageA) {
  *this = imageA;
}

ebs_Object& egc_APhHomCueImg::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<egc_APhHomCueImg>(objectA, cid(aphHomCueImgIndex), true);
}

evc_CueImage& egc_APhHomCueImg::operator=(const evc_CueImage& imageA) {
  *this = static_cast<const ebs_Object&>(imageA);
  return *this;
}

egc_APhHomCueImg& egc_APhHomCueImg::operator=(const egc_APhHomCueImg& imageA) {
  if (&imageA == this) return *this;
  widthE = imageA.widthE;
  heightE = imageA.heightE;
  cueArrE = imageA.cueArrE;
  setUpWork();
  return *this;
}

const ebs_ClassId& egc_APhHomCueImg::classId() const { return cid(aphHomCueImgIndex); }

esm_OutStream& egc_APhHomCueImg::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, false);
  return writeImageFields(outA, widthE, heightE, cueArrE, "width =   ", "height =  ");
}

esm_InStream& egc_APhHomCueImg::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<egc_APhHomCueImg>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, false);
    readImageFields(inA, widthE, heightE, cueArrE,
                    "esm_InStream& egc_APhHomCueImg::read( esm_InStream& inA )");
    setUpWork();
    return inA;
  });
}

void egc_APhHomCueImg::setUpWork() {
  const egc_GaborParam& param = cueArrE.gaborParam();
  kArrE = param.kArrE;
  workCueE.gaborParamE = param;
  workCueE.size(cueArrE.cueSize());
}

void egc_APhHomCueImg::init(int32 widthA, int32 heightA, const egc_GaborParam& gaborParamA) {
  widthE = widthA;
  heightE = heightA;
  cueArrE.init(widthA * heightA, gaborParamA);
  setUpWork();
}

const evc_Cue& egc_APhHomCueImg::cue(float xA, float yA) const {
  checkQueryable(widthE, heightE,
                 "const evc_Cue& egc_APhHomCueImg::cue( float xA, float yA ) const");
  const int32 xr = ert_roundSat<int32>(xA);
  const int32 yr = ert_roundSat<int32>(yA);
  const float fx = xA - static_cast<float>(xr);
  const float fy = yA - static_cast<float>(yr);
  const int32 x = wrapPosition(ert_wrapInt16(xr), widthE);
  const int32 y = wrapPosition(ert_wrapInt16(yr), heightE);
  const evc_Cue& stored = cueArrE.cue(y * widthE + x);
  if (fx == 0.0f && fy == 0.0f) return stored;
  const egc_APhCue& jet = dynamic_cast<const egc_APhCue&>(stored);
  const int32 n = jet.size();
  for (int32 i = 0; i < n; ++i) {
    const ets_Float2DVec& k = kArrE[i];
    const int32 shift = egc_radiansToPhase(static_cast<double>(k.x * fx - k.y * fy));
    workCueE.dataPtrE[i].absE = jet.dataPtrE[i].absE;
    workCueE.dataPtrE[i].phaseE.valueE = phaseBits(jet.dataPtrE[i].phaseE.valueE + shift);
  }
  return workCueE;
}

bool egc_APhHomCueImg::isCueCompatible(const ebs_ClassId& classIdA) const {
  return classIdA.isKindOf(cid(aphCueIndex));
}

const ebs_ClassId& egc_APhHomCueImg::cueArrClassId() const { return cid(aphHomCueArrIndex); }

evc_CueCollection& egc_APhHomCueImg::extractCues(const ege_Cluster2D&, evc_CueCollection&) const {
  throw ert_NotImplementedError(
      "evc_CueCollection& egc_APhHomCueImg::extractCues( const ege_Cluster2D& clusterA, "
      "evc_CueCollection& outCueCollectionA ) const: function is not implemented");
}

// ---------------------------------------------------------------- egc_AbsHomCueImg

egc_AbsHomCueImg::egc_AbsHomCueImg(const egc_AbsHomCueImg& imageA)
    : ert_RefCounter(), evc_CueImage(imageA) {
  *this = imageA;
}

ebs_Object& egc_AbsHomCueImg::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<egc_AbsHomCueImg>(objectA, cid(absHomCueImgIndex), true);
}

evc_CueImage& egc_AbsHomCueImg::operator=(const evc_CueImage& imageA) {
  *this = static_cast<const ebs_Object&>(imageA);
  return *this;
}

egc_AbsHomCueImg& egc_AbsHomCueImg::operator=(const egc_AbsHomCueImg& imageA) {
  if (&imageA == this) return *this;
  widthE = imageA.widthE;
  heightE = imageA.heightE;
  cueArrE = imageA.cueArrE;
  return *this;
}

const ebs_ClassId& egc_AbsHomCueImg::classId() const { return cid(absHomCueImgIndex); }

esm_OutStream& egc_AbsHomCueImg::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, false);
  return writeImageFields(outA, widthE, heightE, cueArrE, "width =       ", "height =      ");
}

esm_InStream& egc_AbsHomCueImg::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<egc_AbsHomCueImg>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, false);
    readImageFields(inA, widthE, heightE, cueArrE,
                    "esm_InStream& egc_AbsHomCueImg::read( esm_InStream& inA )");
    return inA;
  });
}

void egc_AbsHomCueImg::init(int32 widthA, int32 heightA, const egc_GaborParam& gaborParamA) {
  widthE = widthA;
  heightE = heightA;
  cueArrE.init(widthA * heightA, gaborParamA);
}

const evc_Cue& egc_AbsHomCueImg::cue(float xA, float yA) const {
  checkQueryable(widthE, heightE,
                 "const evc_Cue& egc_AbsHomCueImg::cue( float xA, float yA ) const");
  const int32 x = wrapPosition(ert_wrapInt16(ert_roundSat<int32>(xA)), widthE);
  const int32 y = wrapPosition(ert_wrapInt16(ert_roundSat<int32>(yA)), heightE);
  return cueArrE.cue(y * widthE + x);
}

bool egc_AbsHomCueImg::isCueCompatible(const ebs_ClassId& classIdA) const {
  return classIdA.isKindOf(cid(absCueIndex));
}

const ebs_ClassId& egc_AbsHomCueImg::cueArrClassId() const { return cid(absHomCueArrIndex); }

evc_CueCollection& egc_AbsHomCueImg::extractCues(const ege_Cluster2D& clusterA,
                                                 evc_CueCollection& outCueCollectionA) const {
  struct View {
    const egc_AbsHomCueImg& image;
    const egc_GaborParam& gaborParam() const { return image.cueArrE.gaborParam(); }
    const evc_Cue& cue(const ets_Float2DVec& vecA) const { return image.cue(vecA); }
  };
  return extractMagnitudeCues(View{*this}, clusterA, outCueCollectionA);
}

// ---------------------------------------------------------------- egc_APhHomTrf

ebs_Object& egc_APhHomTrf::operator=(const ebs_Object& objectA) {
  gaborParam(ebs_convertible<egc_APhHomTrf>(objectA, cid(aphHomTrfIndex), true).gaborParamE);
  return *this;
}

evc_Trafo& egc_APhHomTrf::operator=(const evc_Trafo& trafoA) {
  *this = static_cast<const ebs_Object&>(trafoA);
  return *this;
}

const ebs_ClassId& egc_APhHomTrf::classId() const { return cid(aphHomTrfIndex); }
const ebs_ClassId& egc_APhHomTrf::cueImageClassId() const { return cid(aphHomCueImgIndex); }

void egc_APhHomTrf::transform(const eim_Image& imageA, evc_CueImage& outCueImageA) const {
  static constexpr const char* signature =
      "evc_CueImage& egc_APhHomTrf::transform( const eim_Image& imageA, evc_CueImage& "
      "outCueImageA ) const";
  checkArguments(imageA, outCueImageA, signature);
  egc_APhHomCueImg& out = dynamic_cast<egc_APhHomCueImg&>(outCueImageA);
  out.init(imageA.width(), imageA.height(), gaborParamE);
  prepare(imageA);
  for (int32 i = 0; i < out.cueArrE.cueSize(); ++i) {
    frqTrafoE.response(i, frqImageE, rawImageE);
    upsampleAlign(i, rawImageE, frqTrafoE.kernel(i).kOffsetE, out);
  }
  normalizeCues(out);
}

void egc_APhHomTrf::upsampleAlign(int32 kernelA, const eim_AbsPhaseImage& rawImageA,
                                  const ets_Float2DVec& kOffsetA, egc_APhHomCueImg& cueImgA) const {
  const int32 width = cueImgA.width();
  const int32 rawWidth = rawImageA.width();
  const int32 cueSize = cueImgA.cueArrE.cueSize();
  checkUpsample(width, cueImgA.height(), rawWidth, rawImageA.height(), kernelA, cueSize,
                aphUpsampleSignature);
  ebs_AbsPhase* data = cueImgA.cueArrE.dataE.arrPtrE;
  // Row y of kernel kernelA's plane.
  auto planeRow = [&](int32 yA) {
    return data + (static_cast<int64>(yA) * cueSize + kernelA) * width;
  };
  if (width == rawWidth) {
    if (kOffsetA.x != 0.0f || kOffsetA.y != 0.0f) {
      throw ert_Error(
          "void egc_APhHomTrf::upsampleAnPhaseCorrection(): (file %s, line %i) no shrinking but "
          "kOffsetA != 0",
          "Kernel/common/src/GaborCue/APhHomTrf", 79);
    }
    for (int32 y = 0; y < width; ++y) {
      memcpy(planeRow(y), &rawImageA.pixel(0, y), sizeof(ebs_AbsPhase) * width);
    }
    return;
  }
  const int32 s = egc_widthRatioExp(width, rawWidth, aphUpsampleSignature);
  const int32 f = 1 << s;
  const float step = 1.0f / static_cast<float>(f);
  const int32 stepCarrier = egc_radiansToPhase(static_cast<double>(kOffsetA.x) * f);
  const int32 pixelCarrier = egc_radiansToPhase(kOffsetA.x);
  rowBufferE.size(rawWidth);
  ebs_AbsPhase* source = rowBufferE.arrPtrE;
  for (int32 y = 0; y < width; ++y) {
    const int32 r = y >> s;
    const int32 t = y & (f - 1);
    const ebs_AbsPhase* row0 = &rawImageA.pixel(0, r);
    if (t == 0) {
      memcpy(source, row0, sizeof(ebs_AbsPhase) * rawWidth);
    } else {
      const ebs_AbsPhase* row1 = &rawImageA.pixel(0, r + 1 < rawWidth ? r + 1 : 0);
      const float u = static_cast<float>(t) * step;
      for (int32 x = 0; x < rawWidth; ++x) {
        source[x].absE = u * row1[x].absE + (1.0f - u) * row0[x].absE;
        const int32 delta = ert_wrapInt16(row1[x].phaseE.valueE - row0[x].phaseE.valueE);
        source[x].phaseE.valueE = phaseBits(row0[x].phaseE.valueE + t * (delta >> s));
      }
    }
    const int32 rowCarrier = egc_radiansToPhase(static_cast<double>(width - y) * kOffsetA.y);
    ebs_AbsPhase* out = planeRow(y);
    for (int32 xr = 0; xr < rawWidth; ++xr) {
      const ebs_AbsPhase& a = source[xr];
      const ebs_AbsPhase& b = source[xr + 1 < rawWidth ? xr + 1 : 0];
      const float increment = (b.absE - a.absE) * step;
      const int32 delta = ert_wrapInt16(b.phaseE.valueE - a.phaseE.valueE) >> s;
      const int32 carrier = rowCarrier + xr * stepCarrier;
      float magnitude = a.absE;
      for (int32 j = 0; j < f; ++j) {
        ebs_AbsPhase& o = out[xr * f + j];
        o.absE = magnitude;
        o.phaseE.valueE = phaseBits(a.phaseE.valueE + j * delta + carrier + j * pixelCarrier);
        magnitude += increment;
      }
    }
  }
}

void egc_APhHomTrf::normalizeCues(egc_APhHomCueImg& cueImgA) {
  normalizeJets(cueImgA.cueArrE.dataE, cueImgA.width(), cueImgA.height(), cueImgA.cueArrE.cueSize(),
                [](ebs_AbsPhase& valueA) -> float& { return valueA.absE; });
}

// ---------------------------------------------------------------- egc_AbsHomTrf

ebs_Object& egc_AbsHomTrf::operator=(const ebs_Object& objectA) {
  gaborParam(ebs_convertible<egc_AbsHomTrf>(objectA, cid(absHomTrfIndex), true).gaborParamE);
  return *this;
}

evc_Trafo& egc_AbsHomTrf::operator=(const evc_Trafo& trafoA) {
  *this = static_cast<const ebs_Object&>(trafoA);
  return *this;
}

const ebs_ClassId& egc_AbsHomTrf::classId() const { return cid(absHomTrfIndex); }
const ebs_ClassId& egc_AbsHomTrf::cueImageClassId() const { return cid(absHomCueImgIndex); }

void egc_AbsHomTrf::transform(const eim_Image& imageA, evc_CueImage& outCueImageA) const {
  static constexpr const char* signature =
      "evc_CueImage& egc_AbsHomTrf::transform( const eim_Image& imageA, evc_CueImage& "
      "outCueImageA ) const";
  checkArguments(imageA, outCueImageA, signature);
  egc_AbsHomCueImg& out = dynamic_cast<egc_AbsHomCueImg&>(outCueImageA);
  out.init(imageA.width(), imageA.height(), gaborParamE);
  prepare(imageA);
  for (int32 i = 0; i < out.cueArrE.cueSize(); ++i) {
    frqTrafoE.response(i, frqImageE, rawImageE);
    upsampleAlign(i, rawImageE, out);
  }
  normalizeCues(out);
}

void egc_AbsHomTrf::upsampleAlign(int32 kernelA, const eim_FloatImage& rawImageA,
                                  egc_AbsHomCueImg& cueImgA) const {
  const int32 width = cueImgA.width();
  const int32 rawWidth = rawImageA.width();
  const int32 cueSize = cueImgA.cueArrE.cueSize();
  checkUpsample(width, cueImgA.height(), rawWidth, rawImageA.height(), kernelA, cueSize,
                absUpsampleSignature);
  float* data = cueImgA.cueArrE.dataE.arrPtrE;
  auto planeRow = [&](int32 yA) {
    return data + (static_cast<int64>(yA) * cueSize + kernelA) * width;
  };
  if (width == rawWidth) {
    for (int32 y = 0; y < width; ++y) {
      memcpy(planeRow(y), &rawImageA.pixel(0, y), sizeof(float) * width);
    }
    return;
  }
  const int32 s = egc_widthRatioExp(width, rawWidth, absUpsampleSignature);
  const int32 f = 1 << s;
  const float step = 1.0f / static_cast<float>(f);
  rowBufferE.size(rawWidth);
  float* source = rowBufferE.arrPtrE;
  for (int32 y = 0; y < width; ++y) {
    const int32 r = y >> s;
    const int32 t = y & (f - 1);
    const float* row0 = &rawImageA.pixel(0, r);
    if (t == 0) {
      memcpy(source, row0, sizeof(float) * rawWidth);
    } else {
      const float* row1 = &rawImageA.pixel(0, r + 1 < rawWidth ? r + 1 : 0);
      const float u = static_cast<float>(t) * step;
      for (int32 x = 0; x < rawWidth; ++x) source[x] = u * row1[x] + (1.0f - u) * row0[x];
    }
    float* out = planeRow(y);
    for (int32 xr = 0; xr < rawWidth; ++xr) {
      const float a = source[xr];
      const float b = source[xr + 1 < rawWidth ? xr + 1 : 0];
      const float increment = (b - a) * step;
      float magnitude = a;
      for (int32 j = 0; j < f; ++j) {
        out[xr * f + j] = magnitude;
        magnitude += increment;
      }
    }
  }
}

void egc_AbsHomTrf::normalizeCues(egc_AbsHomCueImg& cueImgA) {
  normalizeJets(cueImgA.cueArrE.dataE, cueImgA.width(), cueImgA.height(), cueImgA.cueArrE.cueSize(),
                [](float& valueA) -> float& { return valueA; });
}
