#ifndef VISION_VFR_VFR_ROLL_SCAN_H_
#define VISION_VFR_VFR_ROLL_SCAN_H_

// The roll scan the face finder modules run when their detector cannot
// cover head roll by itself: the commands that configure it, the angles of
// its steps, the rotated image of a step and the way a window found there
// is moved back onto the source image.

#include "vision/eim/eim_byte_image.h"
#include "vision/ert/ert_types.h"
#include "vision/ets/ets_alt.h"
#include "vision/ets/ets_fixed_vec.h"
#include "vision/vfr/vfr_records.h"

// The three roll fields of a module, as its commands change them.
struct vfr_RollSettings {
  float& startDegE;
  float& stepDegE;
  int32& stepsE;
};

// The three roll fields in a module's record, one keyed line each in ascii.
void vfr_writeRollFields(vfr_RecordWriter& writerA, float startDegA, float stepDegA, int32 stepsA);
void vfr_readRollFields(vfr_RecordReader& readerA, vfr_RollSettings settingsA);

// "set roll" with angleA: a scan of +-angleA (capped at 180) in whole
// steps of the configured step angle, or no scan at all for 0 or an angle
// below half a step. Throws, naming signatureA, for a negative angle or
// when the step angle is 0; nothing is changed then.
void vfr_setRoll(vfr_RollSettings settingsA, float angleA, const char* signatureA);

// "set roll step range" with (stepA, angleA): the step is stored only after
// both values passed their checks, then the angle is handled as "set roll".
void vfr_setRollStepRange(vfr_RollSettings settingsA, float stepA, float angleA,
                          const char* signatureA);

// The angle of step kA in radians: start + k step, the degrees converted in
// double and kept as float, the sum formed with one fused multiply-add.
float vfr_rollStepAngle(float startDegA, float stepDegA, int32 kA);

// The image of one roll step: a plain copy of imageA when the angle is
// within 0.0001 of 0, else its rotation by angleA. Returns the transform
// from source to work coordinates.
ets_Float2DAlt vfr_rollStepImage(const eim_ByteImage& imageA, float angleA, eim_ByteImage& workA);

// A window (x, y, scale) found in a work image moved back to the source:
// its centre (x + s (w >> 1), y + s (h >> 1)) goes through inverseA (work
// to source) and the scale stays.
ets_Float3DVec vfr_unrotateWindow(const ets_Float3DVec& ulsA, const ets_Float2DAlt& inverseA,
                                  int32 patchWidthA, int32 patchHeightA);

// Runs scanA( k, a_k, work image, work-to-source transform ) for the steps
// k = 0 .. stepsA - 1 of the scan, in order, over one reused work image.
template <class ScanFn>
void vfr_forEachRollStep(const eim_ByteImage& imageA, float startDegA, float stepDegA, int32 stepsA,
                         eim_ByteImage& workA, ScanFn scanA) {
  for (int32 k = 0; k < stepsA; ++k) {
    const float angle = vfr_rollStepAngle(startDegA, stepDegA, k);
    const ets_Float2DAlt toSource = vfr_rollStepImage(imageA, angle, workA).inverted();
    scanA(k, angle, static_cast<const eim_ByteImage&>(workA), toSource);
  }
}

#endif  // VISION_VFR_VFR_ROLL_SCAN_H_
