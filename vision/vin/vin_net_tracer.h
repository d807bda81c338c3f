#ifndef VISION_VIN_VIN_NET_TRACER_H_
#define VISION_VIN_VIN_NET_TRACER_H_

// Network tracers. vin_NetTracer refines one way point with one network: it
// cuts the network's front area around the point (warped by the point's
// roll and log scale when asked for), runs the network and reads chosen
// output elements as activity increment, shift, log scale, roll, tilt and
// pan, with limits that reject the point. vin_TracerSequence runs tracers
// in order until one rejects and lets them share networks by name through
// a keyed set of shared objects.
//
// All scratch objects of an evaluation live on the way point's stack and
// are given back before evaluate returns, on errors too.

#include "vision/ebs/ebs_object_ref.h"
#include "vision/vin/vin_image.h"
#include "vision/vin/vin_int8_image.h"
#include "vision/vin/vin_net.h"
#include "vision/vlf/vlf_tracer.h"

// The shared object of dataA named by nameRefA, when nameRefA holds a
// string object and dataA is a keyed string set holding the name with an
// object; else null.
const ebs_Object* vin_sharedObject(const ebs_ObjectRef& nameRefA, const ebs_Object& dataA);

class vin_NetTracer : public vlf_Tracer {
 public:
  vin_NetTracer() = default;
  vin_NetTracer(const vin_NetTracer& tracerA) : ert_RefCounter(), vlf_Tracer(tracerA) {
    *this = tracerA;
  }

  using vlf_Tracer::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  vlf_Tracer& operator=(const vlf_Tracer& tracerA) override;
  // Deep copies of the stored members; a network named by a string must be
  // linked again.
  virtual vin_NetTracer& operator=(const vin_NetTracer& tracerA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Throws when a reference holds an object of the wrong kind or an index is
  // below -1; reading runs it.
  void checkIntegrity() const;
  void free() override;

  void getRefGraph(egp_SpatialGraph& graphA) const override;
  void getSpecs(vlf_Specs& specsA) const override;
  // The front area of the network in use; (0, 0) when none is resolved.
  vlf_PatchSize sampleSize() const override;
  void specs(const vlf_Specs& specsA) override;
  void refGraph(const egp_SpatialGraph& graphA) override;
  int32 evaluate(const eim_ByteImage& imageA, vlf_WayPoint& wayPointA) const override;
  void attachSharedData(const ebs_Object& dataA) override;
  void detachSharedData(const ebs_Object& dataA) override;

  // The network in use: the held network, or the shared one found by name.
  const ebs_Object* resolvedNet() const { return resolvedNetE; }

  // Warps the window by the point's roll and log scale; the log-scale and
  // roll outputs are then increments.
  bool warpInputE = false;
  // A vin_Net, a vin_Int8Net or an ebs_StringObj naming a shared network.
  ebs_ObjectRef netE;
  // Optional map of the output vector.
  ebs_ObjectRef vecMapE;
  ebs_ObjectRef refGraphRefE;
  ebs_ObjectRef specsRefE;
  // Output indices; -1 switches the output off.
  int32 actIndexE = -1;
  int32 xIndexE = -1;
  int32 yIndexE = -1;
  int32 lScaleIndexE = -1;
  int32 rollIndexE = -1;
  int32 tiltIndexE = -1;
  int32 panIndexE = -1;
  float rejThrE = -1.0f;
  // Negative limits are off.
  float transLimitE = -1.0f;
  float lScaleLimitE = -1.0f;
  float rollLimitE = -1.0f;
  int32 cosRollIndexE = -1;
  float cosRollLimitE = -1.0f;

 private:
  void resolve();
  // Every reference holds an object of its kind and every index is -1 or
  // above.
  void validate(const char* signatureA) const;
  void inputWindow(const eim_ByteImage& imageA, const vlf_WayPoint& wayPointA,
                   const vin_ImageSize& areaA, eim_ByteImage& windowA) const;

  const ebs_Object* resolvedNetE = nullptr;
};

class vin_TracerSequence : public vlf_Tracer {
 public:
  vin_TracerSequence() = default;
  vin_TracerSequence(const vin_TracerSequence& sequenceA)
      : ert_RefCounter(), vlf_Tracer(sequenceA) {
    *this = sequenceA;
  }

  using vlf_Tracer::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  vlf_Tracer& operator=(const vlf_Tracer& tracerA) override;
  // Copies every member and links the tracers with the copied shared data.
  virtual vin_TracerSequence& operator=(const vin_TracerSequence& sequenceA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Throws when a reference holds an object of the wrong kind or an index is
  // below -1; reading runs it.
  void checkIntegrity() const;
  // Releases the tracers and the two references; the shared data stays.
  void free() override;

  void getRefGraph(egp_SpatialGraph& graphA) const override;
  void getSpecs(vlf_Specs& specsA) const override;
  vlf_PatchSize sampleSize() const override { return sampleSizeE; }
  // Runs the tracers in order until one returns non-zero.
  int32 evaluate(const eim_ByteImage& imageA, vlf_WayPoint& wayPointA) const override;
  void initTiling(const eim_ByteImage& srcA, int32 x0A, int32 y0A, int32 xStepA, int32 yStepA,
                  int32 xStepsA, int32 yStepsA) override;
  void attachSharedData(const ebs_Object& dataA) override;
  void detachSharedData(const ebs_Object& dataA) override;

  // vlf_Tracer objects.
  ebs_ObjectArr tracerArrE;
  ebs_ObjectRef refGraphRefE;
  ebs_ObjectRef specsRefE;
  vlf_PatchSize sampleSizeE;
  // An ebs_ObjectSSet of the shared objects, networks keyed by name.
  ebs_ObjectRef sharedDataE;

 private:
  void linkShared();
  void unlinkShared();
  void validate(const char* signatureA) const;
  const vlf_Tracer& tracer(int32 indexA) const;
  vlf_Tracer& tracer(int32 indexA);
};

#endif  // VISION_VIN_VIN_NET_TRACER_H_
