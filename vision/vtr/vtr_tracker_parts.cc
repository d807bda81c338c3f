#include "vision/vtr/vtr_tracker_parts.h"

#include <cstring>

#include "vision/vde/vde_library.h"
#include "vision/vtr/vtr_library.h"

namespace {

constexpr int32 flowIndex = 1;
constexpr int32 filterIndex = 2;
constexpr int32 revisorIndex = 9;

bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

template <class T>
T* partOf(const ebs_ObjectRef& refA, int32 indexA) {
  if (refA.isEmpty()) return nullptr;
  refA.object(vtr_classIdArr[indexA]);  // throws for an object of another class
  return dynamic_cast<T*>(refA.objectPtr.get());
}

}  // namespace

vtr_Revisor* vtr_revisorOf(const ebs_ObjectRef& refA) {
  return partOf<vtr_Revisor>(refA, revisorIndex);
}

vtr_Flow* vtr_flowOf(const ebs_ObjectRef& refA) { return partOf<vtr_Flow>(refA, flowIndex); }

vtr_Filter* vtr_filterOf(const ebs_ObjectRef& refA) {
  return partOf<vtr_Filter>(refA, filterIndex);
}

vde_Detector* vtr_detectorOf(const ebs_ObjectRef& refA, const char* signatureA) {
  if (refA.isEmpty()) return nullptr;
  auto* detector = dynamic_cast<vde_Detector*>(refA.objectPtr.get());
  if (detector == nullptr)
    throw ert_Error("%s:\nwrong detector (%s) attached", signatureA,
                    refA.objectPtr->classId().name);
  return detector;
}

void vtr_writeLabel(esm_OutStream& outA, const char* labelA, size_t widthA) {
  if (!isAscii(outA)) return;
  outA.write(labelA);
  for (size_t n = strlen(labelA); n < widthA; ++n) outA.put(' ');
}

void vtr_readLabel(esm_InStream& inA, const char* labelA) {
  if (isAscii(inA)) inA.read(labelA);
}

void vtr_endLine(esm_OutStream& outA) {
  if (isAscii(outA)) outA.put('\n');
}

void vtr_DetectorSettings::handTo(vde_Detector& detectorA) const {
  detectorA.setDistanceRange(scaleRangeE.minE, scaleRangeE.maxE);
  detectorA.setRollRange(rollRangeE.minE, rollRangeE.maxE - rollRangeE.minE);
  detectorA.setPanRange(panRangeE.minE, panRangeE.maxE - panRangeE.minE);
  detectorA.setTiltRange(tiltRangeE.minE, tiltRangeE.maxE - tiltRangeE.minE);
  detectorA.setSensitivity(sensitivityE + sensitivityOffsetE);
}

void vtr_DetectorSettings::writeRegion(esm_OutStream& outA, size_t widthA) const {
  vtr_writeLine(outA, "region =", widthA, regionE);
}

void vtr_DetectorSettings::readRegion(esm_InStream& inA) {
  if (!isAscii(inA) || inA.test("region =")) regionE.read(inA);
}

void vtr_DetectorSettings::write(esm_OutStream& outA, size_t widthA) const {
  const std::pair<const char*, const vtr_Range*> ranges[] = {{"scale range =", &scaleRangeE},
                                                             {"roll range =", &rollRangeE},
                                                             {"pan range =", &panRangeE},
                                                             {"tilt range =", &tiltRangeE}};
  for (const auto& range : ranges) {
    vtr_writeLine(outA, range.first, widthA, *range.second);
  }
  const struct {
    const char* label;
    size_t width;
    float value;
  } lines[] = {{"detector sensitivity =", 30, sensitivityE},
               {"detector sensitivity offset =", 30, sensitivityOffsetE},
               {"quality =", widthA, qualityE},
               {"smoothness =", widthA, smoothnessE},
               {"frame rate =", widthA, frameRateE}};
  for (const auto& line : lines) {
    vtr_writeLine(outA, line.label, line.width, line.value);
  }
}

void vtr_DetectorSettings::read(esm_InStream& inA) {
  const std::pair<const char*, vtr_Range*> ranges[] = {{"scale range =", &scaleRangeE},
                                                       {"roll range =", &rollRangeE},
                                                       {"pan range =", &panRangeE},
                                                       {"tilt range =", &tiltRangeE}};
  for (const auto& range : ranges) {
    vtr_readLine(inA, range.first, *range.second);
  }
  const std::pair<const char*, float*> lines[] = {
      {"detector sensitivity =", &sensitivityE},
      {"detector sensitivity offset =", &sensitivityOffsetE},
      {"quality =", &qualityE},
      {"smoothness =", &smoothnessE},
      {"frame rate =", &frameRateE}};
  for (const auto& line : lines) {
    vtr_readLine(inA, line.first, *line.second);
  }
}

void vtr_DetectorSettings::setQuality(float qualityA, const char* signatureA) {
  if (!(qualityA >= 0.0f && qualityA <= 1.0f))
    throw ert_Error("%s:\nquality out of range (allowed range is 0.0 ... 1.0)", signatureA);
  qualityE = qualityA;
}

void vtr_DetectorSettings::setSmoothness(float smoothnessA, const char* signatureA) {
  if (!(smoothnessA >= 0.0f && smoothnessA <= 1.0f))
    throw ert_Error("%s:\nsmoothness out of range (allowed range is 0.0 ... 1.0)", signatureA);
  smoothnessE = smoothnessA;
}
