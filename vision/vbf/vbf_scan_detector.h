#ifndef VISION_VBF_VBF_SCAN_DETECTOR_H_
#define VISION_VBF_VBF_SCAN_DETECTOR_H_

// vbf_Detector, the base of the bit-image detectors, and the multi-scale
// scan detector over the bit-image scanner.
//
// A detection is the window's top-left corner in input pixels and its scale
// (an ets_Float3DVec), with an activity; positive means detected. The scan
// detector evaluates its first feature level at every window of every
// scale (or, with a pre-scan stride of 2 or more, the first stages of it at
// every stride-th window, refined around each hit), filters the hits
// through the further levels, suppresses overlapping hits per scale and
// merges them across scales. Without any hit it reports its best near
// miss, (a + L + 1 - Lc) / Lc for a window that reached level L of Lc with
// activity a, or (0, 0, 0) with -1 when no window exists.
//
// A candidate-verification call sets the scanner's first scale to its
// first candidate's; later full scans start there until setRange, reading
// or assignment makes the detector initialise again.
//
// Threads: the process calls are const but change the scanner, the hit
// arrays and, during the pre-scan, the stage count of the first feature.
// Use one detector per thread, and do not share the first feature between
// detectors that scan at the same time.
//
// The detector is a template so that the patch library's scan detector,
// which must behave exactly the same, is the same code under its own class
// record, signatures, record version and feature label (TraitsA); that
// detector adds a last stage through judgeHits.

#include <cfloat>
#include <cmath>
#include <vector>

#include "vision/ebs/ebs_object_ref.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/ets/ets_vec_arr.h"
#include "vision/vbf/vbf_library.h"
#include "vision/vbf/vbf_scanner.h"
#include "vision/vde/vde_det_info.h"
#include "vision/vde/vde_detector.h"

// The distance of the first nodes of ids id1A and id2A in the x-y plane;
// -1 when either is missing (equal ids give -1: a node taken for id1A is
// not also tested against id2A).
float vbf_refDistance(const egp_SpatialGraph& graphA, int32 id1A, int32 id2A);

class vbf_Detector : public vde_Detector {
 public:
  vbf_Detector() = default;
  vbf_Detector(const vbf_Detector& detectorA) : ert_RefCounter(), vde_Detector(detectorA) {}

  // True for any vbf_Detector.
  bool operator==(const ebs_Object& objectA) const override;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  virtual vbf_Detector& operator=(const vbf_Detector&) { return *this; }

  // The full scan: one entry per detection, at least one.
  virtual int32 process(const eim_ByteImage& imageA, ets_Float3DVecArr& ulsArrA,
                        ebs_FloatArr& actArrA) const;
  // Verification of candidate windows, sorted by ascending scale.
  virtual int32 process(const eim_ByteImage& imageA, const ets_Float3DVecArr& inUlsArrA,
                        ets_Float3DVecArr& outUlsArrA, ebs_FloatArr& outActArrA) const;

  // The detection-record form runs the full scan and gives one record per
  // entry (its corner and scale, its activity, one hit); with a region, only
  // the entries whose window centre lies inside it. It ends the mutual
  // forwarding of the generic forms, so the generic detector module can
  // drive a bit-image detector.
  int32 process(const eim_ByteImage& imageA, const ets_IntRect& regionA,
                vde_DetInfoArr& infoArrA) const override;
  using vde_Detector::process;
};

template <class TraitsA>
class vbf_TmplScanDetector : public TraitsA::Base {
 public:
  using Base = typename TraitsA::Base;
  using Scanner = typename TraitsA::Scanner;
  static constexpr int32 recordVersion = TraitsA::recordVersion;

  vbf_TmplScanDetector() = default;
  vbf_TmplScanDetector(const vbf_TmplScanDetector& detectorA) : ert_RefCounter(), Base(detectorA) {
    *this = detectorA;
  }

  // Copies the record fields (references deeply) and the scale range; the
  // next process call initialises again.
  virtual vbf_TmplScanDetector& operator=(const vbf_TmplScanDetector& detectorA) {
    if (&detectorA == this) return *this;
    patchWidthE = detectorA.patchWidthE;
    patchHeightE = detectorA.patchHeightE;
    minDefScaleE = detectorA.minDefScaleE;
    maxDefScaleE = detectorA.maxDefScaleE;
    scaleStepE = detectorA.scaleStepE;
    overlapThrE = detectorA.overlapThrE;
    borderWidthE = detectorA.borderWidthE;
    borderHeightE = detectorA.borderHeightE;
    bitParamE = detectorA.bitParamE;
    featureE = detectorA.featureE;
    refGraphE = detectorA.refGraphE;
    refId1E = detectorA.refId1E;
    refId2E = detectorA.refId2E;
    preScanStrideE = detectorA.preScanStrideE;
    preScanLevelE = detectorA.preScanLevelE;
    preFilterE = detectorA.preFilterE;
    minScaleE = detectorA.minScaleE;
    maxScaleE = detectorA.maxScaleE;
    initializedE = false;
    return *this;
  }
  ebs_Object& operator=(const ebs_Object& objectA) override {
    return *this = ebs_convertible<vbf_TmplScanDetector>(objectA, TraitsA::classId(), true);
  }
  const ebs_ClassId& classId() const override { return TraitsA::classId(); }

  esm_OutStream& write(esm_OutStream& outA) const override {
    ebs_Object::write(outA);
    ebs_version(outA, classId(), recordVersion, true);
    vbf_writeField(outA, "patch width =   ", patchWidthE);
    vbf_writeField(outA, "patch height =  ", patchHeightE);
    vbf_writeField(outA, "min def scale = ", minDefScaleE);
    vbf_writeField(outA, "max def scale = ", maxDefScaleE);
    vbf_writeField(outA, "scale step =    ", scaleStepE);
    vbf_writeField(outA, "overlap thr =   ", overlapThrE);
    vbf_writeField(outA, "border width =  ", borderWidthE);
    vbf_writeField(outA, "border height = ", borderHeightE);
    vbf_writeMember(outA, "bit param =     ", bitParamE);
    vbf_writeMember(outA, TraitsA::featureLabel, featureE);
    vbf_writeMember(outA, "ref graph = ", refGraphE);
    vbf_writeField(outA, "ref id 1 =  ", refId1E);
    vbf_writeField(outA, "ref id 2 =  ", refId2E);
    vbf_writeField(outA, "pre scan stride = ", preScanStrideE);
    vbf_writeField(outA, "pre scan level =  ", preScanLevelE);
    vbf_writeField(outA, "pre filter = ", preFilterE);
    return outA;
  }

  // Fields an older version lacks keep their values. The feature levels
  // and their bit parameters are checked: every level a feature, with a
  // bit parameter of its own.
  esm_InStream& read(esm_InStream& inA) override {
    return ebs_readKeepingOnFailure<vbf_TmplScanDetector>(*this, [&]() -> esm_InStream& {
      ebs_Object::read(inA);
      const int32 version = ebs_version(inA, classId(), recordVersion, true);
      vbf_readField(inA, "patch width =", patchWidthE);
      vbf_readField(inA, "patch height =", patchHeightE);
      vbf_readField(inA, "min def scale =", minDefScaleE);
      vbf_readField(inA, "max def scale =", maxDefScaleE);
      vbf_readField(inA, "scale step =", scaleStepE);
      vbf_readField(inA, "overlap thr =", overlapThrE);
      if (version >= since(101)) {
        vbf_readField(inA, "border width =", borderWidthE);
        vbf_readField(inA, "border height =", borderHeightE);
      }
      vbf_readMember(inA, "bit param =", bitParamE);
      vbf_readMember(inA, TraitsA::featureReadLabel, featureE);
      vbf_readMember(inA, "ref graph =", refGraphE);
      if (version >= since(102)) {
        vbf_readField(inA, "ref id 1 =", refId1E);
        vbf_readField(inA, "ref id 2 =", refId2E);
      }
      if (version >= since(103)) {
        vbf_readField(inA, "pre scan stride =", preScanStrideE);
        vbf_readField(inA, "pre scan level =", preScanLevelE);
      }
      if (version >= since(104)) vbf_readField(inA, "pre filter =", preFilterE);
      initializedE = false;
      minScaleE = -1;
      maxScaleE = -1;
      levels(signature("esm_InStream& %s::read( esm_InStream& inA )"), false);
      return inA;
    });
  }

  // The detector's patch size, else that of the feature (or of the first
  // feature of a collection), else 0.
  int32 patchWidth() const override {
    if (patchWidthE != -1) return patchWidthE;
    const vbf_Feature* feature = firstFeature();
    return feature != nullptr ? feature->patchWidth() : 0;
  }
  int32 patchHeight() const override {
    if (patchHeightE != -1) return patchHeightE;
    const vbf_Feature* feature = firstFeature();
    return feature != nullptr ? feature->patchHeight() : 0;
  }

  const egp_SpatialGraph& refGraph() const override {
    return static_cast<const egp_SpatialGraph&>(refGraphE.object(egp_SpatialGraph().classId()));
  }
  egp_SpatialGraph& refGraph() override {
    return static_cast<egp_SpatialGraph&>(refGraphE.object(egp_SpatialGraph().classId()));
  }

  // The scale range of face sizes given as reference-node distances.
  void setRange(float minDistA, float maxDistA) override {
    const float d = vbf_refDistance(refGraph(), refId1E, refId2E);
    if (d < 0) {
      throw ert_Error("%s:\nCould not determine reference distance in reference graph",
                      signature("void %s::setRange( float minDistA, float maxDistA )").cStr());
    }
    maxScaleE = maxDistA / d;
    minScaleE = std::max(std::min(minDistA / d, maxDistA / d), 1.0f);
    initializedE = false;
  }

  // Hands the scan parameters to the scanner, once per configuration.
  virtual void init() const {
    if (initializedE) return;
    initializedE = true;
    if (minScaleE == -1) minScaleE = minDefScaleE;
    if (maxScaleE == -1) maxScaleE = maxDefScaleE;
    scannerE.minScaleE = minScaleE;
    scannerE.maxScaleE = maxScaleE;
    scannerE.scaleStepE = scaleStepE;
    scannerE.borderWidthE = borderWidthE;
    scannerE.borderHeightE = borderHeightE;
    scannerE.preFilterE = preFilterE;
    const ebs_String sig = signature("void %s::init() const");
    // A window of no columns or rows has nothing to scan.
    const int32 pw = patchWidth();
    const int32 ph = patchHeight();
    if (pw < 1) throw ert_Error("%s:\npatch width not specified", sig.cStr());
    if (ph < 1) throw ert_Error("%s:\npatch height not specified", sig.cStr());
    scannerE.patchWidthE = pw;
    scannerE.patchHeightE = ph;
  }

  int32 process(const eim_ByteImage& imageA, ets_Float3DVecArr& ulsArrA,
                ebs_FloatArr& actArrA) const override {
    init();
    ulsArrA.size(0);
    actArrA.size(0);
    const Levels levels = this->levels(
        signature("int32 %s::process( const eim_ByteImage& imageA, ets_Float3DVecArr& ulsArrA, "
                  "ebs_FloatArr& actArrA ) const"));
    Scanner& scanner = scannerE;
    const int32 pw = scanner.patchWidthE;
    const int32 ph = scanner.patchHeightE;
    const int32 lc = static_cast<int32>(levels.features.size());
    float bestConf = -1.0f;
    ets_Float3DVec bestUls(0, 0, 0);
    scanner.init(imageA, *levels.params[0]);
    const vbf_Feature& first = *levels.features[0];
    while (true) {
      const int64 columns = std::max<int64>(
          0, static_cast<int64>(scanner.regionE.vecMax.x) - scanner.regionE.vecMin.x - pw);
      const int64 rows = std::max<int64>(
          0, static_cast<int64>(scanner.regionE.vecMax.y) - scanner.regionE.vecMin.y - ph);
      if (columns * rows == 0) break;
      scanner.bitParam(*levels.params[0]);
      hitIdxArrE.size(0);
      hitActArrE.size(0);
      float best = -FLT_MAX;
      int32 bestIdx = 0;
      int32 bestLevel = 0;
      if (preScanStrideE >= 2) {
        {
          StageCut cut(const_cast<vbf_Feature&>(first), preScanLevelE);
          do {
            const float a = first.activity(scanner.words());
            if (a > 0) appendHit(scanner.index(), 0);
            if (a > best) {
              best = a;
              bestIdx = scanner.index();
            }
          } while (scanner.next(preScanStrideE));
        }
        const int32 side = preScanStrideE | 1;
        for (int32 i = 0; i < hitIdxArrE.size(); ++i) {
          scanner.scanRegion(hitIdxArrE[i], side, side);
          float top = 0;
          int32 topX = scanner.xE;
          int32 topY = scanner.yE;
          bool firstWindow = true;
          do {
            const float a = first.activity(scanner.words());
            if (firstWindow || a > top) {
              top = a;
              topX = scanner.xE;
              topY = scanner.yE;
              firstWindow = false;
            }
          } while (scanner.next(1));
          hitIdxArrE[i] = topX + topY * scanner.bitWidthE;
          hitActArrE[i] = top;
        }
        scanner.scanRegion(ets_IntRect(0, 0, scanner.bitWidthE, scanner.bitHeightE));
      } else {
        do {
          const float a = first.activity(scanner.words());
          if (a > 0) appendHit(scanner.index(), a);
          if (a > best) {
            best = a;
            bestIdx = scanner.index();
          }
        } while (scanner.next(1));
      }
      for (int32 level = 1; level < lc && hitIdxArrE.size() > 0; ++level) {
        filterLevel(levels, level, best, bestLevel, bestIdx);
      }
      const bool raw = judgeHits(best, bestIdx);
      collect(levels, lc, best, bestLevel, bestIdx, pw, ph, ulsArrA, actArrA, bestConf, bestUls,
              raw);
      if (!scanner.nextScale()) break;
    }
    return finish(ulsArrA, actArrA, bestConf, bestUls);
  }

  int32 process(const eim_ByteImage& imageA, const ets_Float3DVecArr& inUlsArrA,
                ets_Float3DVecArr& outUlsArrA, ebs_FloatArr& actArrA) const override {
    init();
    outUlsArrA.size(0);
    actArrA.size(0);
    const int32 n = inUlsArrA.size();
    if (n == 0) return 0;
    const ebs_String sig = signature(
        "int32 %s::process( const eim_ByteImage& imageA, const ets_Float3DVecArr& inUlsArrA, "
        "ets_Float3DVecArr& outUlsArrA, ebs_FloatArr& actArrA ) const");
    Scanner& scanner = scannerE;
    // Kept until the detector initialises again.
    scanner.minScaleE = inUlsArrA[0].z;
    const Levels levels = this->levels(sig);
    scanner.init(imageA, *levels.params[0]);
    const int32 pw = scanner.patchWidthE;
    const int32 ph = scanner.patchHeightE;
    const int32 lc = static_cast<int32>(levels.features.size());
    float bestConf = -1.0f;
    ets_Float3DVec bestUls(0, 0, 0);
    int32 i = 0;
    while (i < n) {
      const float scale = inUlsArrA[i].z;
      if (scale < scanner.scaleE) {
        throw ert_Error("%s:\nScales in inUlsArrA are not sorted in ascending order", sig.cStr());
      }
      if (!scanner.goToScale(scale)) {
        ++i;
        continue;
      }
      hitIdxArrE.size(0);
      hitActArrE.size(0);
      while (i < n && inUlsArrA[i].z == scanner.scaleE) {
        appendHit(scanner.index(ets_Float2DVec(inUlsArrA[i].x, inUlsArrA[i].y)), 0);
        ++i;
      }
      float best = -FLT_MAX;
      int32 bestLevel = 0;
      int32 bestIdx = 0;
      for (int32 level = 0; level < lc && hitIdxArrE.size() > 0; ++level) {
        filterLevel(levels, level, best, bestLevel, bestIdx);
      }
      collect(levels, lc, best, bestLevel, bestIdx, pw, ph, outUlsArrA, actArrA, bestConf, bestUls);
    }
    return finish(outUlsArrA, actArrA, bestConf, bestUls);
  }

  // The record.
  int32 patchWidthE = -1;
  int32 patchHeightE = -1;
  float minDefScaleE = 1.0f;
  float maxDefScaleE = -1.0f;
  float scaleStepE = 1.07177f;
  float overlapThrE = 0.25f;
  int32 borderWidthE = 6;
  int32 borderHeightE = 8;
  // A vbf_BitParam, or a collection of them, one per feature level.
  ebs_ObjectRef bitParamE;
  // A vbf_Feature, or a collection of them (the feature levels).
  ebs_ObjectRef featureE;
  ebs_ObjectRef refGraphE;
  int32 refId1E = 0;
  int32 refId2E = 1;
  int32 preScanStrideE = 1;
  int32 preScanLevelE = 0;
  bool preFilterE = false;

  // The scale range in use (-1: the default one at init) and the state.
  mutable bool initializedE = false;
  mutable float minScaleE = -1.0f;
  mutable float maxScaleE = -1.0f;
  mutable Scanner scannerE;
  mutable ebs_IntArr hitIdxArrE;
  mutable ebs_FloatArr hitActArrE;

 protected:
  // The last stage of the full scan, after the feature levels: may judge
  // and cut the hits, updating the best activity and its index. Returns
  // whether a scale without hits then offers the best activity itself as
  // its near miss rather than the level-depth confidence.
  virtual bool judgeHits(float&, int32&) const { return false; }

  static constexpr int32 since(int32 versionA) {
    return TraitsA::recordVersion < versionA ? TraitsA::recordVersion : versionA;
  }

 private:
  struct Levels {
    std::vector<const vbf_Feature*> features;
    std::vector<const vbf_BitParam*> params;
  };

  // Cuts the stage array of a sequence or cascade to its first stagesA
  // stages (keeping the storage) and restores it when it ends.
  class StageCut {
   public:
    StageCut(vbf_Feature& featureA, int32 stagesA) {
      if (auto* sequence = dynamic_cast<vbf_Sequence*>(&featureA)) {
        arrE = &sequence->featureArrE;
      } else if (auto* cascade = dynamic_cast<vbf_Cascade*>(&featureA)) {
        arrE = &cascade->featureArrE;
      }
      if (arrE == nullptr) return;
      countE = arrE->sizeE;
      arrE->sizeE = std::max(0, std::min(countE, stagesA));
    }
    ~StageCut() {
      if (arrE != nullptr) arrE->sizeE = countE;
    }
    StageCut(const StageCut&) = delete;
    StageCut& operator=(const StageCut&) = delete;

   private:
    ebs_ObjectArr* arrE = nullptr;
    int32 countE = 0;
  };

  static ebs_String signature(const char* formatA) { return ebs_format(formatA, TraitsA::name); }

  const vbf_Feature* firstFeature() const {
    if (featureE.isEmpty()) return nullptr;
    const ebs_Object* object = featureE.objectPtr.get();
    if (const auto* collection = dynamic_cast<const ebs_ObjectCollection*>(object)) {
      if (collection->size() == 0 || !collection->elementPtr(0)) return nullptr;
      object = &collection->elementObject(0);
    }
    return object->isKindOf(vbf_classIdArr[2]) ? dynamic_cast<const vbf_Feature*>(object) : nullptr;
  }

  // The feature levels and their bit parameters; throws naming signatureA
  // when a level is not a feature or lacks a bit parameter. No feature
  // gives no levels, which the process calls refuse (requireA).
  Levels levels(const ebs_String& signatureA, bool requireA = true) const {
    Levels levels;
    const char* sig = signatureA.cStr();
    const bool none =
        featureE.isEmpty() ||
        (dynamic_cast<const ebs_ObjectCollection*>(featureE.objectPtr.get()) != nullptr &&
         dynamic_cast<const ebs_ObjectCollection*>(featureE.objectPtr.get())->size() == 0);
    if (none) {
      if (requireA) throw ert_Error("%s:\nno feature to evaluate", sig);
      return levels;
    }
    auto param = [&](const ebs_Object* objectA) {
      const vbf_BitParam* p = objectA != nullptr && objectA->isKindOf(vbf_classIdArr[4])
                                  ? dynamic_cast<const vbf_BitParam*>(objectA)
                                  : nullptr;
      if (p == nullptr) throw ert_Error("%s:\nmissing bit parameter for a feature level", sig);
      levels.params.push_back(p);
    };
    const ebs_Object* features = featureE.objectPtr.get();
    const ebs_Object* params = bitParamE.objectPtr.get();
    if (const auto* collection = dynamic_cast<const ebs_ObjectCollection*>(features)) {
      const auto* paramCollection = dynamic_cast<const ebs_ObjectCollection*>(params);
      const int32 n = collection->size();
      if (paramCollection == nullptr || paramCollection->size() < n) {
        throw ert_Error("%s:\n%i feature levels need as many bit parameters", sig, n);
      }
      for (int32 i = 0; i < n; ++i) {
        levels.features.push_back(&vbf_featureOf(*collection, i, sig));
        param(paramCollection->elementPtr(i) ? &paramCollection->elementObject(i) : nullptr);
      }
    } else {
      const vbf_Feature* feature = features->isKindOf(vbf_classIdArr[2])
                                       ? dynamic_cast<const vbf_Feature*>(features)
                                       : nullptr;
      if (feature == nullptr) {
        throw ert_Error("%s:\ninvalid feature (%s); must inherit vbf_Feature", sig,
                        features->classId().name);
      }
      levels.features.push_back(feature);
      param(params);
    }
    return levels;
  }

  void appendHit(int32 indexA, float activityA) const {
    hitIdxArrE.appendDoubling(indexA);
    hitActArrE.appendDoubling(activityA);
  }

  // Evaluates level levelA at every hit; a positive activity keeps the hit
  // with the activity (level 0) or its mean with the previous one.
  void filterLevel(const Levels& levelsA, int32 levelA, float& bestA, int32& bestLevelA,
                   int32& bestIdxA) const {
    Scanner& scanner = scannerE;
    bestA = -FLT_MAX;
    scanner.bitParam(*levelsA.params[levelA]);
    const vbf_Feature& feature = *levelsA.features[levelA];
    const int32 width = scanner.bitWidthE;
    int32 kept = 0;
    for (int32 j = 0; j < hitIdxArrE.size(); ++j) {
      const int32 idx = hitIdxArrE[j];
      float a = -1.0f;
      if (width != 0 && scanner.goTo(idx % width, idx / width))
        a = feature.activity(scanner.words());
      if (a > 0) {
        hitIdxArrE[kept] = idx;
        hitActArrE[kept] = levelA == 0 ? a : (a + hitActArrE[j]) * 0.5f;
        ++kept;
      }
      if (a > bestA) {
        bestA = a;
        bestLevelA = levelA;
        bestIdxA = idx;
      }
    }
    hitIdxArrE.size(kept, true);
    hitActArrE.size(kept, true);
  }

  // The surviving hits of a scale join the results, else its near miss
  // competes for the fallback.
  void collect(const Levels&, int32 lcA, float bestA, int32 bestLevelA, int32 bestIdxA, int32 pwA,
               int32 phA, ets_Float3DVecArr& ulsArrA, ebs_FloatArr& actArrA, float& bestConfA,
               ets_Float3DVec& bestUlsA, bool rawA = false) const {
    Scanner& scanner = scannerE;
    if (hitIdxArrE.size() > 0) {
      if (overlapThrE < 1) scanner.removeOverlaps(hitIdxArrE, hitActArrE, overlapThrE);
      for (int32 j = 0; j < hitIdxArrE.size(); ++j) {
        ulsArrA.appendDoubling(scanner.uls(hitIdxArrE[j]));
        actArrA.appendDoubling(hitActArrE[j]);
      }
      if (overlapThrE < 1) vde_mergeScanDetections(pwA, phA, ulsArrA, actArrA, overlapThrE);
      return;
    }
    const float lc = static_cast<float>(lcA);
    const float conf = rawA ? bestA : (bestA + static_cast<float>(bestLevelA) + 1.0f - lc) / lc;
    if (conf > bestConfA) {
      bestConfA = conf;
      bestUlsA = scanner.uls(bestIdxA);
    }
  }

  static int32 finish(ets_Float3DVecArr& ulsArrA, ebs_FloatArr& actArrA, float bestConfA,
                      const ets_Float3DVec& bestUlsA) {
    if (actArrA.size() == 0) {
      ulsArrA.appendDoubling(bestUlsA);
      actArrA.appendDoubling(bestConfA);
    }
    return actArrA.size();
  }
};

struct vbf_ScanDetectorTraits {
  using Base = vbf_Detector;
  using Scanner = vbf_Scanner;
  static const ebs_ClassId& classId();
  static constexpr const char* name = "vbf_ScanDetector";
  static constexpr int32 recordVersion = 104;
  static constexpr const char* featureLabel = "feature =       ";
  static constexpr const char* featureReadLabel = "feature =";
};

using vbf_ScanDetector = vbf_TmplScanDetector<vbf_ScanDetectorTraits>;

#endif  // VISION_VBF_VBF_SCAN_DETECTOR_H_
