#include "vision/epi/epi_det_test_module.h"

#include <cstring>
#include <vector>

#include "vision/ebs/ebs_string_records.h"
#include "vision/ebs/ebs_time.h"
#include "vision/egp/egp_graph_fit.h"
#include "vision/eim/eim_rgb_byte_image.h"
#include "vision/epi/epi_common_dcr.h"
#include "vision/epi/epi_library.h"
#include "vision/epi/epi_module.h"

namespace {

constexpr int32 detectorTestIndex = 0x25;
constexpr int32 recordVersion = 100;
constexpr int32 labelWidth = 22;
constexpr const char* runSignature = "void epi_DetectorTest::run() const";
constexpr int32 imageFileId = 0;
constexpr int32 faceListId = 9;
constexpr int32 faceGraphId = 2;

const ebs_ClassId& cid() { return epi_classIdArr[detectorTestIndex]; }

void label(esm_OutStream& outA, const char* textA) {
  if (outA.ioTypeE != esm_IO_ASCII) return;
  outA.write(textA);
  for (int32 n = static_cast<int32>(strlen(textA)); n < labelWidth; ++n) outA.put(' ');
}

void endLine(esm_OutStream& outA) {
  if (outA.ioTypeE == esm_IO_ASCII) outA.put('\n');
}

void floatField(esm_OutStream& outA, const char* labelA, float valueA) {
  label(outA, labelA);
  outA.write(valueA);
  endLine(outA);
}

void readLabel(esm_InStream& inA, const char* labelA) {
  if (inA.ioTypeE == esm_IO_ASCII) inA.read(labelA);
}

void floatField(esm_InStream& inA, const char* labelA, float& valueA) {
  readLabel(inA, labelA);
  inA.read(valueA);
}

// The image named by a record, read with format detection into imageA.
void readImage(const ebs_String& nameA, const ebs_String& recordDirA, eim_RGBByteImage& imageA) {
  ebs_ObjectFRPtr file;
  file.setRecordName(nameA, recordDirA.cStr(), false);
  const ebs_Object* object = file.get();
  const auto* image = dynamic_cast<const eim_Image*>(object);
  if (image == nullptr) {
    throw ert_Error("%s:\nimage file '%s' holds no image", runSignature, nameA.cStr());
  }
  imageA = *image;
}

}  // namespace

ebs_Object& epi_DetectorTest::operator=(const ebs_Object& objectA) {
  const auto* source =
      objectA.isKindOf(cid()) ? dynamic_cast<const epi_DetectorTest*>(&objectA) : nullptr;
  if (source == nullptr) {
    throw ert_Error(
        "ebs_Object& epi_DetectorTest::operator=( const ebs_Object& objectA ) : cannot convert "
        "class '%s&' into '%s&'",
        objectA.classId().name, cid().name);
  }
  return *this = *source;
}

ebs_Test& epi_DetectorTest::operator=(const ebs_Test& testA) {
  epi_DetectorTest::operator=(static_cast<const ebs_Object&>(testA));
  return *this;
}

epi_DetectorTest& epi_DetectorTest::operator=(const epi_DetectorTest& testA) {
  if (&testA == this) return *this;
  moduleE = testA.moduleE;
  minDistanceE = testA.minDistanceE;
  maxDistanceE = testA.maxDistanceE;
  maxRollE = testA.maxRollE;
  groundTruthE = testA.groundTruthE;
  graphSimThresholdE = testA.graphSimThresholdE;
  maxFprE = testA.maxFprE;
  maxFnrE = testA.maxFnrE;
  recordDirE = testA.recordDirE;
  return *this;
}

const ebs_ClassId& epi_DetectorTest::classId() const { return cid(); }

esm_OutStream& epi_DetectorTest::write(esm_OutStream& outA) const {
  ebs_Test::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  label(outA, "module =");
  moduleE.write(outA);
  endLine(outA);
  floatField(outA, "min distance =", minDistanceE);
  floatField(outA, "max distance =", maxDistanceE);
  floatField(outA, "max roll =", maxRollE);
  label(outA, "ground truth =");
  groundTruthE.write(outA);
  endLine(outA);
  floatField(outA, "graph sim threshold =", graphSimThresholdE);
  floatField(outA, "max fpr =", maxFprE);
  floatField(outA, "max fnr =", maxFnrE);
  return outA;
}

esm_InStream& epi_DetectorTest::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<epi_DetectorTest>(*this, [&]() -> esm_InStream& {
    ebs_Test::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    readLabel(inA, "module =");
    moduleE.read(inA);
    floatField(inA, "min distance =", minDistanceE);
    floatField(inA, "max distance =", maxDistanceE);
    floatField(inA, "max roll =", maxRollE);
    readLabel(inA, "ground truth =");
    groundTruthE.read(inA);
    floatField(inA, "graph sim threshold =", graphSimThresholdE);
    floatField(inA, "max fpr =", maxFprE);
    floatField(inA, "max fnr =", maxFnrE);
    const char* dir = inA.dirName();
    recordDirE = dir != nullptr ? dir : "";
    return inA;
  });
}

int32 epi_DetectorTest::findGroundTruth(const egp_SpatialGraph& graphA,
                                        const ebs_ObjectList& faceListA, float thresholdA) {
  int32 best = -1;
  float bestSim = thresholdA;
  for (int32 j = 0; j < faceListA.size(); ++j) {
    const auto* face = dynamic_cast<const ebs_ObjectSet*>(faceListA.elementPtr(j).get());
    if (face == nullptr || !face->contains(faceGraphId)) continue;
    const auto* graph =
        dynamic_cast<const egp_SpatialGraph*>(face->objectRef(faceGraphId).objectPtr.get());
    if (graph == nullptr) continue;
    const float sim = egp_spatialSim(graphA, *graph);
    if (sim >= bestSim) {
      bestSim = sim;
      best = j;
    }
  }
  return best;
}

void epi_DetectorTest::run() const {
  if (moduleE.isEmpty()) throw ert_Error("%s:\nno module defined", runSignature);
  const auto* module = dynamic_cast<const epi_Module*>(moduleE.objectPtr.get());
  if (module == nullptr) throw ert_Error("%s:\nunknown module defined", runSignature);
  if (groundTruthE.isEmpty()) throw ert_Error("%s:\nno ground truth defined", runSignature);
  const auto* testSet = dynamic_cast<const ebs_ObjectList*>(groundTruthE.objectPtr.get());
  if (testSet == nullptr) throw ert_Error("%s:\nunknown ground truth format", runSignature);

  const ebs_ObjectPtr configured = module->clone();
  auto& setup = dynamic_cast<epi_Module&>(*configured);
  const float range[2] = {minDistanceE, maxDistanceE};
  setup.execute(ebs_String("set range"), static_cast<const void*>(range));
  setup.execute(ebs_String("set roll"), static_cast<const void*>(&maxRollE));
  const ebs_ObjectPtr runner = configured->clone();
  const auto& detector = dynamic_cast<const epi_Module&>(*runner);

  epi_CommonDCR record;
  eim_RGBByteImage image;
  double totalTime = 0;
  double pixels = 0;
  int32 objects = 0;
  int32 falsePositives = 0;
  int32 misses = 0;
  const ebs_ObjectList noFaces;
  for (int32 i = 0; i < testSet->size(); ++i) {
    const auto* element = dynamic_cast<const ebs_ObjectSet*>(testSet->elementPtr(i).get());
    if (element == nullptr || !element->contains(imageFileId)) {
      throw ert_Error("%s:\nimage file missing", runSignature);
    }
    const ebs_ObjectList* faces = &noFaces;
    if (element->contains(faceListId)) {
      const auto* list =
          dynamic_cast<const ebs_ObjectList*>(element->objectRef(faceListId).objectPtr.get());
      if (list != nullptr) faces = list;
    }
    std::vector<bool> found(static_cast<size_t>(faces->size()), false);
    const auto* name =
        dynamic_cast<const ebs_StringObj*>(element->objectRef(imageFileId).objectPtr.get());
    if (name == nullptr) throw ert_Error("%s:\nimage file missing", runSignature);
    readImage(name->valueE, recordDirE, image);

    const ebs_Time start;
    image >> record;
    detector.in(record);
    const ebs_Time stop;
    totalTime += stop.secondsE - start.secondsE;

    for (;;) {
      record = detector.out();
      if (!record.approved()) break;
      const int32 j =
          findGroundTruth(record.spatialGraph(epi_MAIN_SPATIAL_GRAPH), *faces, graphSimThresholdE);
      if (j < 0) {
        ++falsePositives;
      } else {
        found[static_cast<size_t>(j)] = true;
      }
    }
    pixels += static_cast<double>(image.width()) * image.height();
    objects += faces->size();
    for (const bool f : found) misses += f ? 0 : 1;
  }

  const double fpr = pixels > 0 ? falsePositives * 1000000.0 / pixels : 0;
  const double fnr = objects > 0 ? static_cast<double>(misses) / objects : 0;
  const double time = pixels > 0 ? totalTime * 1000000.0 / pixels : 0;
  print("images  = %i\n", testSet->size());
  print("pixels  = %g\n", pixels);
  print("objects = %i\n", objects);
  print("FPR     = %g (FP/MPixel)\n", fpr);
  print("FNR     = %g\n", fnr);
  print("Time    = %g (Seconds/MPixel)\n", time);
  if (fpr > maxFprE) {
    throw ert_Error("%s:\nFPR (%g) exceeds expected maximum (%g)", runSignature, fpr,
                    static_cast<double>(maxFprE));
  }
  if (fnr > maxFnrE) {
    throw ert_Error("%s:\nFNR (%g) exceeds expected maximum (%g)", runSignature, fnr,
                    static_cast<double>(maxFnrE));
  }
}
