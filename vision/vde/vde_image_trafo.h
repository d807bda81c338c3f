#ifndef VISION_VDE_VDE_IMAGE_TRAFO_H_
#define VISION_VDE_VDE_IMAGE_TRAFO_H_

// Image transforms: an image and the landmark graph placed on it map to a
// new image and the graph moved with it, so that later stages work on a
// cropped, scaled or warped view of a face. vde_ImageTrafo is the interface;
// vde_DownscaleImageTrafo crops a region and shrinks it by an integer
// factor, averaging each factor x factor block of grey or colour pixels.

#include "vision/ebs/ebs_object.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/eim/eim_image.h"
#include "vision/ets/ets_shapes.h"

class vde_ImageTrafo : public ebs_Object {
 public:
  vde_ImageTrafo() = default;
  vde_ImageTrafo(const vde_ImageTrafo& trafoA) : ert_RefCounter(), ebs_Object(trafoA) {}

  // The kind-of test of this class.
  bool operator==(const ebs_Object& objectA) const override;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;

  virtual vde_ImageTrafo& operator=(const vde_ImageTrafo&) { return *this; }
  // Whether the transform maps inImageA's class onto outImageA's.
  virtual bool isCompatible(const eim_Image& inImageA, const eim_Image& outImageA) const;
  virtual void process(const eim_Image& inImageA, const egp_SpatialGraph& inGraphA,
                       eim_Image& outImageA) const;
  virtual void process(const eim_Image& inImageA, const egp_SpatialGraph& inGraphA,
                       eim_Image& outImageA, egp_SpatialGraph& outGraphA) const;
};

class vde_DownscaleImageTrafo : public vde_ImageTrafo {
 public:
  vde_DownscaleImageTrafo() = default;
  vde_DownscaleImageTrafo(const ets_IntRect& regionA, int32 factorA)
      : region(regionA), factor(factorA) {}
  vde_DownscaleImageTrafo(const vde_DownscaleImageTrafo& trafoA)
      : ert_RefCounter(), vde_ImageTrafo(trafoA) {
    *this = trafoA;
  }

  using vde_ImageTrafo::operator==;
  vde_ImageTrafo& operator=(const vde_ImageTrafo& trafoA) override;
  virtual vde_DownscaleImageTrafo& operator=(const vde_DownscaleImageTrafo& trafoA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // Both images grey, or both RGB.
  bool isCompatible(const eim_Image& inImageA, const eim_Image& outImageA) const override;
  // The four-argument form with a scratch graph.
  void process(const eim_Image& inImageA, const egp_SpatialGraph& inGraphA,
               eim_Image& outImageA) const override;
  // The region (the whole image when its area is not positive, else clipped
  // to the image) shrunk by the factor; rows and columns past a whole block
  // are dropped. The graph is moved by the region's corner and scaled by
  // 1 / factor about the origin, principal matrix included.
  void process(const eim_Image& inImageA, const egp_SpatialGraph& inGraphA, eim_Image& outImageA,
               egp_SpatialGraph& outGraphA) const override;

  ets_IntRect region;
  int32 factor = 1;
};

#endif  // VISION_VDE_VDE_IMAGE_TRAFO_H_
