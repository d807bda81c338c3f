#ifndef VISION_VCF_TESTING_VCF_TEST_MODELS_H_
#define VISION_VCF_TESTING_VCF_TEST_MODELS_H_

// Small ascii model records of the colour cascades for tests, written as
// text independently of the classes' own writers, and the test pictures
// they are run on. A feature family or detector adds its description and
// record writer here; the records read through the classes' readers.
//
// The stock face model: a 24 x 24 patch whose centre 8 x 8 cell is much
// brighter than the cells around it (vcf_drawFace draws one). Its single
// atom is a 3 x 3 shape-6 cell grid; the table gives +100 << 8 for the
// strongly negative values of such a patch and -100 << 8 otherwise.

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "vision/eim/eim_int_image.h"
#include "vision/eim/eim_segm_lc_byte_image.h"
#include "vision/esm/esm_stream.h"
#include "vision/vcf/vcf_image3c.h"
#include "vision/vcf/vcf_records.h"

struct vcf_TestSpecs {
  float tilt = 0;
  float pan = 0;
  float roll = 0;
  float tiltDev = 0;
  float panDev = 0;
  float rollDev = 15;
  float transDev = 1;
  float scaleDev = 0;
  // The colour-format field as written: a number or a format name.
  std::string colorFormat = "1";
};

struct vcf_TestRectAtom {
  int x = 0;
  int y = 0;
  int w = 1;
  int h = 1;
  int shape = 18;
  int color = 0;
  long long argOffset = 0;
  int argWeight = 0;
  std::array<int, 16> act{};
  int actShift = 0;
};

struct vcf_TestRectFeature {
  int patchWidth = 24;
  int patchHeight = 24;
  float minVariance = 0;
  std::vector<int> stageSizes;
  std::vector<float> rejThr;
  vcf_TestSpecs specs;
  // The number of stages when not set.
  int activeStages = -1000;
  std::vector<vcf_TestRectAtom> atoms;
};

struct vcf_TestDetector {
  int patchWidth = 24;
  int patchHeight = 24;
  float minDistance = 24;
  float maxDistance = 1e20f;
  float minRoll = -45;
  float maxRoll = 45;
  int internalSensitivity = 0;
  int externalSensitivity = 0;
  float minVariance = 1;
  float scaleStep = 1.25f;
  int borderWidth = 0;
  int borderHeight = 0;
  int splitSize = 65000;
  int downscaleExp = 0;
  float borderSoftening = 0;
  float overlapThr = 0.3f;
  float outlierRollDev = 30;
  float outlierLogScaleDev = 1;
  float outlierCenterDev = 1;
  // Complete records, or "NULL".
  std::string refGraph = "NULL";
  float refDistance = 24;
  std::vector<std::string> preFeatures;
  std::vector<std::string> mainFeatures;
  std::string panMap = "NULL";
  std::string tiltMap = "NULL";
  float maxObjects = -1;
  float detectionsPerObject = 210;
  // 100 leaves out the last two fields.
  int version = 101;
};

std::string vcf_specsRecord(const vcf_TestSpecs& specsA);
std::string vcf_rectFeatureRecord(const vcf_TestRectFeature& featureA);
std::string vcf_sequenceRecord(const std::vector<std::string>& featureRecordsA, int activeSizeA);
std::string vcf_channelArrRecord(const std::vector<std::string>& featureRecordsA);
std::string vcf_precisionDetectorRecord(const vcf_TestDetector& detectorA);

// An atom that reads no pixel (weight 0): its activity is actA << shiftA.
vcf_TestRectAtom vcf_constantAtom(int actA, int shiftA);
// The stock face feature and a feature of no stages, which accepts every
// patch.
vcf_TestRectFeature vcf_faceFeature();
vcf_TestRectFeature vcf_acceptAllFeature();
// A detector with the face feature as its pre and main channel.
vcf_TestDetector vcf_faceDetector();

// Reads objectA from an ascii record.
void vcf_readAscii(const std::string& recordA, ebs_Object& objectA);

// A widthA x heightA image at full chrominance resolution, each pixel from
// pixelA( x, y, Y, U, V ).
eim_SegmLCByteImage vcf_testImage(
    int widthA, int heightA, const std::function<void(int, int, uint8&, uint8&, uint8&)>& pixelA);
// A picture of grey 50 with a face of sizeA pixels at (xA, yA) per entry.
struct vcf_TestFace {
  int x;
  int y;
  int size;
};
eim_SegmLCByteImage vcf_faceImage(int widthA, int heightA, const std::vector<vcf_TestFace>& facesA);

// A picture of three channels, pixel (x, y) from pixelA( x, y ), with its
// integral images and the patch covering all of it.
struct vcf_TestScene {
  vcf_TestScene(int32 widthA, int32 heightA,
                const std::function<const uint8*(int32, int32)>& pixelA);
  vcf_TestScene(const vcf_TestScene&) = delete;
  vcf_TestScene& operator=(const vcf_TestScene&) = delete;

  vcf_Image3C image;
  eim_IntImage lin, sqr;
  vcf_Patch patch;
};

// A picture of random bytes.
vcf_Image3C vcf_randomImage(int32 widthA, int32 heightA, uint32 seedA);

#endif  // VISION_VCF_TESTING_VCF_TEST_MODELS_H_
