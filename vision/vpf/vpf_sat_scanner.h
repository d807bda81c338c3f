#ifndef VISION_VPF_VPF_SAT_SCANNER_H_
#define VISION_VPF_VPF_SAT_SCANNER_H_

// The summed-area-table scanners: they move a fixed-size window over the
// summed-area tables of a grey image and of its squared pixels, test each
// window's contrast and hand the features the window's integral patch with
// its inverse deviation.
//
// vpf_SatScanner resamples the image (or a region of it) to a rising
// sequence of scales, with the halving and 16.16 bilinear reduction of the
// bit-image scanner, and frames each scale with grey (128) border rows and
// columns. vpf_LocalScanner takes a whole image at scale 1, without border,
// and scans sub-regions of it.
//
// Tables follow the integral-patch convention: (w + 1) x (h + 1) entries,
// first row and column 0, uint32 sums that may wrap; only differences over
// a window are used. A window position (x, y) addresses entry (x, y).
//
// Not thread-safe: the operations change the working state; one scanner
// serves one thread.

#include "vision/ebs/ebs_arrays.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_int_image.h"
#include "vision/ets/ets_fixed_vec.h"
#include "vision/ets/ets_shapes.h"
#include "vision/vpf/vpf_feature.h"

class vpf_RollEstimator;

class vpf_SatScanner : public ebs_Object {
 public:
  vpf_SatScanner() = default;
  vpf_SatScanner(const vpf_SatScanner& scannerA) : ert_RefCounter(), ebs_Object(scannerA) {
    *this = scannerA;
  }

  // Copies the seven parameters, no working state.
  virtual vpf_SatScanner& operator=(const vpf_SatScanner& scannerA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for any vpf_SatScanner.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Back to the parameters alone.
  void releaseWork() override;

  // Takes imageA, or its section regionA when that has an area (it must lie
  // inside the image), and prepares the first scale, which is scanned even
  // when it exceeds the largest allowed one.
  void assign(const eim_ByteImage& imageA, const ets_IntRect& regionA);
  // The next scale; false when it reaches the largest allowed one (or does
  // not grow, so a scan loop always ends).
  bool nextScale();
  // Moves to scaleA, not below the current scale; false above the largest
  // allowed one, which itself is accepted.
  bool goToScale(float scaleA);
  // The window at the region's top-left corner.
  void reset();
  // The next window strideA columns on, or strideA rows down at the
  // region's left; false when the region is done (and for a stride below
  // 1). Windows ending at the region's right or bottom edge are not visited.
  bool next(int32 strideA);
  // Jumps to a window of the whole work image: x up to workWidthE -
  // patchWidthE, y below workHeightE - patchHeightE.
  bool goTo(int32 xA, int32 yA);
  // Jumps to the window whose corner in input pixels is (ulsA.x, ulsA.y)
  // at scale ulsA.z, changing the scale first when it differs.
  bool goTo(const ets_Float3DVec& ulsA);
  // The activity of the current window, or -1 when its variance term
  // (n Q - S^2 over the window's sums S and Q, n pixels) is not above
  // contrastThrA; the detectors pass (w h minContrast)^2.
  float activity(const vpf_Feature& featureA, float contrastThrA) const;

  // The roll in degrees that estimatorA finds for the window at (xA, yA)
  // of the work image within the roll window (rollMidDegA, rollRangeDegA);
  // actPtrA, when given, receives its activity. No contrast test is made
  // and the current window stays. A position whose window (or the largest
  // estimator feature) does not fit the tables throws.
  float angDeg(const vpf_RollEstimator& estimatorA, int32 xA, int32 yA, float rollMidDegA,
               float rollRangeDegA, float* actPtrA) const;

  // The window corner in input pixels and the scale.
  ets_Float3DVec uls() const;
  // The work-image position of input position posA.
  void workPosition(const ets_Float2DVec& posA, int32& xA, int32& yA) const;
  // Windows of the region, 0 when none fits.
  int32 positionCount() const;

  // Parameters (the record).
  int32 patchWidthE = 24;
  int32 patchHeightE = 24;
  // At least 1.
  float minScaleE = 1.0f;
  // Negative: no limit beyond the image's.
  float maxScaleE = 6.0f;
  float scaleStepE = 1.1f;
  int32 borderWidthE = 0;
  // Below 32.
  int32 borderHeightE = 0;

  // Working state.
  eim_ByteImage imageE;
  eim_ByteImage workImageE;
  eim_IntImage sumImageE;
  eim_IntImage sqSumImageE;
  int32 levelE = 0;
  float scaleE = 1.0f;
  int32 xE = 0;
  int32 yE = 0;
  float maxEffScaleE = 0;
  ebs_ShortArr rowBufE;
  int32 workWidthE = 0;
  int32 workHeightE = 0;
  // x1, y1 inclusive; x2, y2 exclusive.
  ets_IntRect regionE;

 private:
  void halveImage();
  void createWorkImage();
  // Work image, tables and window for the current scale.
  void prepareScale();
};

class vpf_LocalScanner : public ebs_Object {
 public:
  vpf_LocalScanner() = default;
  vpf_LocalScanner(const vpf_LocalScanner& scannerA) : ert_RefCounter(), ebs_Object(scannerA) {
    *this = scannerA;
  }

  // Copies the patch size only.
  virtual vpf_LocalScanner& operator=(const vpf_LocalScanner& scannerA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for any vpf_LocalScanner.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // Attaches imageA (which must outlive the scans and stay unchanged),
  // builds its tables and makes the whole image the region.
  void assign(const eim_ByteImage& imageA);
  // The region clipped to the image; the window at its top-left corner.
  void scanRegion(const ets_IntRect& regionA);
  // As vpf_SatScanner::next.
  bool next(int32 strideA);
  // As vpf_SatScanner::activity, on the attached image's tables.
  float activity(const vpf_Feature& featureA, float contrastThrA) const;

  int32 patchWidthE = 24;
  int32 patchHeightE = 24;
  // The attached image; not owned.
  const eim_ByteImage* imageE = nullptr;
  eim_IntImage sumImageE;
  eim_IntImage sqSumImageE;
  int32 xE = 0;
  int32 yE = 0;
  int32 imageWidthE = 0;
  int32 imageHeightE = 0;
  ets_IntRect regionE;
};

// The tables of a widthA x heightA image (rows pitchA bytes apart) into
// sumA and sqSumA, sized (widthA + 1) x (heightA + 1).
void vpf_buildTables(const uint8* pixelsA, int32 widthA, int32 heightA, int32 pitchA,
                     eim_IntImage& sumA, eim_IntImage& sqSumA);

#endif  // VISION_VPF_VPF_SAT_SCANNER_H_
