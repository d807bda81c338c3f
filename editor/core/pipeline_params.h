// PipelineParams: the one record that says how a session's picture is to be
// rendered, and its crossing to and from the Java class of the same name. The
// session keeps a current and an automatic record, the preview renderer its
// own copy; the edit-list conversion reads and writes them.
#ifndef EDITOR_CORE_PIPELINE_PARAMS_H_
#define EDITOR_CORE_PIPELINE_PARAMS_H_

#include <jni.h>
#include <stddef.h>
#include <stdint.h>

namespace orrimo_editing_mobile {

// A plain value record. Angles are radians (rotateAngle a multiple of pi / 2);
// crop values, vignette centre and zoom centre are normalised to [0, 1].
struct PipelineParams {
  // Every field at its default; padding bytes are zero, so two default
  // records are equal byte for byte.
  PipelineParams();

  float lightStrength;
  float colorStrength;
  float popStrength;
  float vignetteStrength;
  float vignetteCenterX;
  float vignetteCenterY;
  bool applyCrop;
  float rotateAngle;
  float straightenAngle;
  // Crop in normalised view coordinates (after rotation and straighten zoom).
  float cropLeft;
  float cropTop;
  float cropRight;
  float cropBottom;
  int32_t look;  // index into the LookList; 0 is no look
  float lookIntensity;
  float zoomScale;
  float zoomCenterX;
  float zoomCenterY;
  float ruleOfThirdsOpacity;
  int32_t ruleOfThirdsCount;
  float bannerOpacity;
  float cropAngle;
  bool easterEggShow;
  float easterEggX;
  float easterEggY;
  float easterEggAngle;
  int32_t easterEggFrame;
  // Native only: the straighten crop of an accepted edit list (normalised
  // image coordinates), kept when Java sets new parameters.
  bool hasStraightenCrop;
  float straightenCropLeft;
  float straightenCropTop;
  float straightenCropRight;
  float straightenCropBottom;
  // Preview margins in screen pixels.
  float marginLeft;
  float marginTop;
  float marginRight;
  float marginBottom;
  // The fine adjustments: one block of twelve floats, walked through
  // PipelineParamsExtraFloatFields.
  float exposure;
  float brightness;
  float contrast;
  float highlights;
  float midtones;
  float shadows;
  float blackPoint;
  float saturation;
  float temperature;
  float tint;
  float saturationSkinTone;
  float saturationDeepBlue;
};

// One fine adjustment: its byte offset from |exposure| and its Java name.
struct PipelineParamsExtraFloatField {
  size_t offset;
  const char* java_name;
};

constexpr int kPipelineParamsExtraFloatFieldCount = 12;
extern const PipelineParamsExtraFloatField
    PipelineParamsExtraFloatFields[kPipelineParamsExtraFloatFieldCount];

// The fine adjustment of |row| in |params|.
float* ExtraFloatField(PipelineParams* params, int row);
const float* ExtraFloatField(const PipelineParams* params, int row);

// The JNI name of the Java class.
extern const char kJavaPipelineParamsClass[];

// The record for a Java PipelineParams object (or an object of any class with
// those fields). Fields are read in a fixed order; at the first field the
// class lacks, the read logs "Java exception occurred, but is not immediately
// handled.", stops and leaves the rest at their defaults, with the Java
// exception still pending for the caller. The native-only fields keep their
// defaults. A null object gives the defaults.
PipelineParams ReadPipelineParams(JNIEnv* env, jobject java_params);

// A new Java PipelineParams (local reference) holding the record's 43 Java
// fields. Null when the class or its constructor cannot be found or the object
// cannot be made; at a missing field the message above is logged and the
// object is returned as far as it was written. Any Java exception stays
// pending.
jobject NewJavaPipelineParams(JNIEnv* env, const PipelineParams& params);

// True when the values the colour-and-light table depends on (light, colour
// and the twelve fine adjustments) differ by less than 0.001 each.
bool LutParamsEqual(const PipelineParams& a, const PipelineParams& b);

// |target| when |value| lies within 0.01 of it (strictly), else |value|.
float SnapTo(float value, float target);

}  // namespace orrimo_editing_mobile

#endif  // EDITOR_CORE_PIPELINE_PARAMS_H_
