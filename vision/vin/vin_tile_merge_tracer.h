#ifndef VISION_VIN_VIN_TILE_MERGE_TRACER_H_
#define VISION_VIN_VIN_TILE_MERGE_TRACER_H_

// Tile-merge scan tracers evaluate the way points of a regular grid with a
// network split in two: a tile network maps one image tile to a small
// feature tile, and a merge network maps a 2 x 2 block of feature tiles to
// the output vector whose activity element decides about the point.
// initTiling runs the tile network once over the whole grid; evaluate runs
// only the merge network, on the block nearest to the point, reading the
// precomputed map by offset. vin_TileMergeScanTracer works with float
// networks, vin_TileMergeScanInt8Tracer with 8-bit ones and can instead
// compute the four tiles around each point on the fly.
//
// The tiling state is not stored and not copied; evaluate only reads it,
// so after initTiling many points may be evaluated in parallel.

#include "vision/ebs/ebs_object_ref.h"
#include "vision/vin/vin_image.h"
#include "vision/vin/vin_int8_image.h"
#include "vision/vin/vin_net.h"
#include "vision/vlf/vlf_tracer.h"

class vin_TileMergeScanTracer : public vlf_Tracer {
 public:
  vin_TileMergeScanTracer() = default;
  vin_TileMergeScanTracer(const vin_TileMergeScanTracer& tracerA)
      : ert_RefCounter(), vlf_Tracer(tracerA) {
    *this = tracerA;
  }

  using vlf_Tracer::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  vlf_Tracer& operator=(const vlf_Tracer& tracerA) override;
  // The stored members, references deeply; the tiling stays.
  virtual vin_TileMergeScanTracer& operator=(const vin_TileMergeScanTracer& tracerA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Throws when a reference holds an object of the wrong kind or the
  // activity index is below -1; reading runs it.
  void checkIntegrity() const;

  void getRefGraph(egp_SpatialGraph& graphA) const override;
  void getSpecs(vlf_Specs& specsA) const override;
  int32 evaluate(const eim_ByteImage& imageA, vlf_WayPoint& wayPointA) const override;
  void initTiling(const eim_ByteImage& srcA, int32 x0A, int32 y0A, int32 xStepA, int32 yStepA,
                  int32 xStepsA, int32 yStepsA) override;

  // vin_Net objects.
  ebs_ObjectRef tileNetE;
  ebs_ObjectRef mergeNetE;
  ebs_ObjectRef vecMapE;
  ebs_ObjectRef refGraphRefE;
  ebs_ObjectRef specsRefE;
  // -1: no activity output.
  int32 actIndexE = -1;
  float rejThrE = 0.0f;

  // The tiling: grid origin, step (the tile network's front area) and the
  // tile-network results of every grid tile.
  vin_Offset tilingOriginE;
  vin_ImageSize tileStepE;
  vin_Image tilingMapE;

 private:
  eim_ByteImage workImageE;
  vin_Image tileE;
};

class vin_TileMergeScanInt8Tracer : public vlf_Tracer {
 public:
  vin_TileMergeScanInt8Tracer() = default;
  vin_TileMergeScanInt8Tracer(const vin_TileMergeScanInt8Tracer& tracerA)
      : ert_RefCounter(), vlf_Tracer(tracerA) {
    *this = tracerA;
  }

  using vlf_Tracer::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  vlf_Tracer& operator=(const vlf_Tracer& tracerA) override;
  // The stored members, references deeply; named networks must be linked
  // again; the tiling stays.
  virtual vin_TileMergeScanInt8Tracer& operator=(const vin_TileMergeScanInt8Tracer& tracerA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Throws when a reference holds an object of the wrong kind or the
  // activity index is below -1; reading runs it.
  void checkIntegrity() const;

  void getRefGraph(egp_SpatialGraph& graphA) const override;
  void getSpecs(vlf_Specs& specsA) const override;
  int32 evaluate(const eim_ByteImage& imageA, vlf_WayPoint& wayPointA) const override;
  // Does nothing with the optimised tiling off.
  void initTiling(const eim_ByteImage& srcA, int32 x0A, int32 y0A, int32 xStepA, int32 yStepA,
                  int32 xStepsA, int32 yStepsA) override;
  // Resolves networks named by string objects from a shared object set;
  // only 8-bit networks are taken.
  void attachSharedData(const ebs_Object& dataA) override;
  void detachSharedData(const ebs_Object& dataA) override;

  const vin_Int8Net* resolvedTileNet() const { return resolvedTileNetE; }
  const vin_Int8Net* resolvedMergeNet() const { return resolvedMergeNetE; }

  // vin_Int8Net objects or ebs_StringObj names of shared ones.
  ebs_ObjectRef tileNetE;
  ebs_ObjectRef mergeNetE;
  ebs_ObjectRef vecMapE;
  ebs_ObjectRef refGraphRefE;
  ebs_ObjectRef specsRefE;
  int32 actIndexE = -1;
  float rejThrE = 0.0f;
  // Off: evaluate computes the four tiles around each point itself.
  bool optimizedTilingE = true;

  vin_Offset tilingOriginE;
  vin_ImageSize tileStepE;
  vin_Int8Image tilingMapE;

 private:
  void resolve();
  void evaluateTiled(vlf_WayPoint& wayPointA, vin_Int8Image& resultA) const;
  void evaluateOnTheFly(const eim_ByteImage& imageA, vlf_WayPoint& wayPointA,
                        vin_Int8Image& resultA) const;

  const vin_Int8Net* resolvedTileNetE = nullptr;
  const vin_Int8Net* resolvedMergeNetE = nullptr;
};

#endif  // VISION_VIN_VIN_TILE_MERGE_TRACER_H_
