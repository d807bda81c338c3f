#include "vision/vcf/testing/vcf_test_models.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "vision/ebs/ebs_object.h"
#include "vision/esm/esm_mem_stream.h"

namespace {

std::string num(float valueA) {
  char text[64];
  snprintf(text, sizeof text, "%.9g", static_cast<double>(valueA));
  return text;
}

std::string num(long long valueA) { return std::to_string(valueA); }

template <class T>
std::string arrayRecord(const char* classA, const std::vector<T>& valuesA) {
  std::string text = std::string(classA) + " size = " + std::to_string(valuesA.size()) + " ( ";
  for (size_t i = 0; i < valuesA.size(); ++i) {
    if (i > 0) text += ", ";
    if constexpr (std::is_floating_point<T>::value) {
      text += num(valuesA[i]);
    } else {
      text += std::to_string(valuesA[i]);
    }
  }
  return text + " )";
}

std::string objectList(const std::vector<std::string>& recordsA) {
  std::string text = "ebs_ObjectList ";
  for (const std::string& record : recordsA) text += "\nebs_ObjectRef to " + record;
  return text + "\nend_of_list\n";
}

}  // namespace

std::string vcf_specsRecord(const vcf_TestSpecs& s) {
  return "vcf_Specs 1.00\ntilt = " + num(s.tilt) + "\npan = " + num(s.pan) +
         "\nroll = " + num(s.roll) + "\ntilt dev = " + num(s.tiltDev) +
         "\npan dev = " + num(s.panDev) + "\nroll dev = " + num(s.rollDev) +
         "\ntrans dev = " + num(s.transDev) + "\nscale dev = " + num(s.scaleDev) +
         "\ncolor format = " + s.colorFormat + "\n";
}

std::string vcf_rectFeatureRecord(const vcf_TestRectFeature& f) {
  const int stages = static_cast<int>(f.stageSizes.size());
  std::string text =
      "vcf_RectFeature 1.00\npatch width = " + std::to_string(f.patchWidth) +
      "\npatch height = " + std::to_string(f.patchHeight) +
      "\ninv area = " + num(1.0f / static_cast<float>(f.patchWidth * f.patchHeight)) +
      "\nmin variance = " + num(f.minVariance) +
      "\nstage size arr = " + arrayRecord("ebs_ShortArr", f.stageSizes) +
      "\nrej thr arr = " + arrayRecord("ebs_FloatArr", f.rejThr) +
      "\nfpr arr = " + arrayRecord("ebs_FloatArr", std::vector<float>(f.stageSizes.size(), 0.5f)) +
      "\nspecs = " + vcf_specsRecord(f.specs) +
      "active stages = " + std::to_string(f.activeStages == -1000 ? stages : f.activeStages) + "\n";
  for (const vcf_TestRectAtom& a : f.atoms) {
    text += "x = " + std::to_string(a.x) + " y = " + std::to_string(a.y) +
            " w = " + std::to_string(a.w) + " h = " + std::to_string(a.h) +
            " shape = " + std::to_string(a.shape) + " color = " + std::to_string(a.color) +
            "\narg offset = " + num(a.argOffset) + " arg weight = " + std::to_string(a.argWeight) +
            "\nact arr = (";
    for (int i = 0; i < 16; ++i) text += (i > 0 ? "," : "") + std::to_string(a.act[i]);
    text += ")\nact shift = " + std::to_string(a.actShift) + "\n\n";
  }
  return text;
}

std::string vcf_sequenceRecord(const std::vector<std::string>& featureRecordsA, int activeSizeA) {
  std::string text =
      "vcf_Sequence 1.00\narr = ebs_ObjectArr size = " + std::to_string(featureRecordsA.size());
  for (const std::string& record : featureRecordsA) text += "\nebs_ObjectRef to " + record;
  return text + "\nactive size = " + std::to_string(activeSizeA) + "\n";
}

std::string vcf_channelArrRecord(const std::vector<std::string>& featureRecordsA) {
  return "vcf_ChannelArr 1.00\nfeature list = " + objectList(featureRecordsA);
}

std::string vcf_precisionDetectorRecord(const vcf_TestDetector& d) {
  std::string text =
      "vcf_PrecisionDetector " + std::string(d.version >= 101 ? "1.01" : "1.00") +
      "\npatch size = ( " + std::to_string(d.patchWidth) + ", " + std::to_string(d.patchHeight) +
      " )" + "\nmin distance = " + num(d.minDistance) + "\nmax distance = " + num(d.maxDistance) +
      "\nmin roll = " + num(d.minRoll) + "\nmax roll = " + num(d.maxRoll) +
      "\ninternal sensitivity = " + std::to_string(d.internalSensitivity) +
      "\nexternal sensitivity = " + std::to_string(d.externalSensitivity) +
      "\nmin variance = " + num(d.minVariance) + "\nscale step = " + num(d.scaleStep) +
      "\nborder width = " + std::to_string(d.borderWidth) +
      "\nborder height = " + std::to_string(d.borderHeight) +
      "\nsplit size = " + std::to_string(d.splitSize) +
      "\ndownscale exp = " + std::to_string(d.downscaleExp) +
      "\nborder softening = " + num(d.borderSoftening) + "\noverlap thr = " + num(d.overlapThr) +
      "\noutlier roll dev = " + num(d.outlierRollDev) +
      "\noutlier log scale dev = " + num(d.outlierLogScaleDev) +
      "\noutlier center dev = " + num(d.outlierCenterDev) + "\nref graph = " + d.refGraph +
      "\nref distance = " + num(d.refDistance) +
      "\npre channels = " + vcf_channelArrRecord(d.preFeatures) +
      "main channels = " + vcf_channelArrRecord(d.mainFeatures) + "pan map = " + d.panMap +
      "\ntilt map = " + d.tiltMap + "\n";
  if (d.version >= 101) {
    text += "max objects = " + num(d.maxObjects) +
            "\ndetections per object = " + num(d.detectionsPerObject) + "\n";
  }
  return text;
}

vcf_TestRectAtom vcf_constantAtom(int actA, int shiftA) {
  vcf_TestRectAtom atom;
  atom.act.fill(actA);
  atom.actShift = shiftA;
  return atom;
}

vcf_TestRectFeature vcf_faceFeature() {
  vcf_TestRectFeature f;
  f.minVariance = 1;
  f.stageSizes = {1};
  f.rejThr = {0.2f};
  vcf_TestRectAtom atom;
  atom.w = 8;
  atom.h = 8;
  atom.shape = 6;
  atom.argWeight = 1;
  // Index 8 is a value of 0; strongly negative values (a bright centre)
  // reach index 6 and below.
  atom.argOffset = 8LL << 24;
  for (int i = 0; i < 16; ++i) atom.act[i] = i <= 6 ? 100 : -100;
  atom.actShift = 8;
  f.atoms = {atom};
  return f;
}

vcf_TestRectFeature vcf_acceptAllFeature() {
  vcf_TestRectFeature f;
  return f;
}

vcf_TestDetector vcf_faceDetector() {
  vcf_TestDetector d;
  d.preFeatures = {vcf_rectFeatureRecord(vcf_faceFeature())};
  d.mainFeatures = {vcf_rectFeatureRecord(vcf_faceFeature())};
  return d;
}

void vcf_readAscii(const std::string& recordA, ebs_Object& objectA) {
  esm_InMemStream in(recordA.data(), static_cast<int64>(recordA.size()), esm_IO_ASCII);
  objectA.read(in);
}

eim_SegmLCByteImage vcf_testImage(
    int widthA, int heightA, const std::function<void(int, int, uint8&, uint8&, uint8&)>& pixelA) {
  eim_SegmLCByteImage image;
  image.size(widthA, heightA);
  for (int y = 0; y < heightA; ++y) {
    for (int x = 0; x < widthA; ++x) {
      uint8 yv = 0, u = 0, v = 0;
      pixelA(x, y, yv, u, v);
      image.yImage().pixel(x, y) = yv;
      image.uvImage().pixel(x, y) = ebs_UVByte(u, v);
    }
  }
  return image;
}

eim_SegmLCByteImage vcf_faceImage(int widthA, int heightA,
                                  const std::vector<vcf_TestFace>& facesA) {
  return vcf_testImage(widthA, heightA, [&](int xA, int yA, uint8& yv, uint8& u, uint8& v) {
    yv = 50;
    u = 120;
    v = 130;
    for (const vcf_TestFace& face : facesA) {
      // The centre third of the face is bright.
      const int third = face.size / 3;
      if (xA >= face.x + third && xA < face.x + 2 * third && yA >= face.y + third &&
          yA < face.y + 2 * third) {
        yv = 200;
      }
    }
  });
}

vcf_TestScene::vcf_TestScene(int32 widthA, int32 heightA,
                             const std::function<const uint8*(int32, int32)>& pixelA) {
  image.size(widthA, heightA);
  for (int32 y = 0; y < heightA; ++y) {
    for (int32 x = 0; x < widthA; ++x) std::copy(pixelA(x, y), pixelA(x, y) + 3, image.pixel(x, y));
  }
  image.integrate(lin, sqr);
  patch.widthE = widthA;
  patch.heightE = heightA;
  patch.imgWidthE = widthA;
  patch.imgHeightE = heightA;
  patch.intWidthE = 4 * (widthA + 1);
  patch.linOriginE = reinterpret_cast<const uint32*>(lin.pixels());
  patch.sqrOriginE = reinterpret_cast<const uint32*>(sqr.pixels());
}

vcf_Image3C vcf_randomImage(int32 widthA, int32 heightA, uint32 seedA) {
  std::mt19937 random(seedA);
  vcf_Image3C image;
  image.size(widthA, heightA);
  for (int32 i = 0; i < image.dataE.size(); ++i) image.dataE[i] = static_cast<uint8>(random());
  return image;
}
