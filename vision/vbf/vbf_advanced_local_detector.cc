/*
 * Finds the nodes of a reference graph in an image by scanning a small region round each expected
 * position. process() checks the settings, unpacks parameters and features into levels through
 * init(), has the image warped and the expected positions computed, and then runs one of two scans
 * on them. The found positions are filtered, mapped back and written to the output graph. The
 * const methods share one scanner and a set of buffers inside the object, so two calls on the same
 * detector must not overlap. Parameters, features and scan nodes are matched by index alone, an
 * agreement that levels() enforces and dropSkippedNodes() preserves.
 */
#include "vision/vbf/vbf_advanced_local_detector.h"

#include <cfloat>

#include "vision/ert/ert_error.h"
#include "vision/vbf/vbf_library.h"

namespace {

// Places in vbf_classIdArr; both must follow any change in the order of that array.
constexpr int32 detectorIndex = 18;
constexpr int32 bitParamIndex = 4;

const char* const initSignature = "void vbf_AdvancedLocalScanDetector::init() const";
const char* const processSignature =
    "float vbf_AdvancedLocalScanDetector::process( const eim_ByteImage& imageA, const "
    "egp_SpatialGraph& inGraphA, egp_SpatialGraph& outGraphA ) const";
const char* const sequentialSignature =
    "void vbf_AdvancedLocalScanDetector::sequentialScan( const eim_ByteImage& imageA, const "
    "ebs_ObjectArr& bitParamArrA, const ebs_ObjectArr& featureArrArrA, const ege_Cluster2D& "
    "inClusterA, ege_Cluster2D& outClusterA, ebs_FloatArr& actArrA ) const";
const char* const parallelSignature =
    "void vbf_AdvancedLocalScanDetector::parallelScan( const eim_ByteImage& imageA, const "
    "ebs_ObjectArr& bitParamArrA, const ebs_ObjectArr& featureArrArrA, const ege_Cluster2D& "
    "inClusterA, ege_Cluster2D& outClusterA, ebs_FloatArr& actArrA ) const";

// The id is asked from an instance, which is built once at the first call and lives until the
// program ends.
const ebs_ClassId& spatialGraphId() {
  static const egp_SpatialGraph graph;
  return graph.classId();
}

// The cast is tested along with the class id because levelParam() later casts without a check.
bool isBitParam(const ebs_Object& objectA) {
  return objectA.isKindOf(vbf_classIdArr[bitParamIndex]) &&
         dynamic_cast<const vbf_BitParam*>(&objectA) != nullptr;
}

// Gives null both for an empty pointer and for an object that is no collection. The result owns
// nothing: whoever holds the object must outlive its use.
const ebs_ObjectCollection* collectionOf(const ebs_ObjectPtr& ptrA) {
  return ptrA ? dynamic_cast<const ebs_ObjectCollection*>(ptrA.get()) : nullptr;
}

// Whether the features are given as levels: a collection whose element 0 is
// a collection.
bool isLevelCollection(const ebs_ObjectCollection& featuresA) {
  return featuresA.size() > 0 && collectionOf(featuresA.elementPtr(0)) != nullptr;
}

}  // namespace

// Copies the settings and the recorded data only. The scanner, the unpacked levels and the search
// buffers stay as they are, since process() sets them up again before it uses them.
vbf_AdvancedLocalScanDetector& vbf_AdvancedLocalScanDetector::operator=(
    const vbf_AdvancedLocalScanDetector& detectorA) {
  if (&detectorA == this) return *this;
  patchWidthE = detectorA.patchWidthE;
  patchHeightE = detectorA.patchHeightE;
  scanWidthE = detectorA.scanWidthE;
  scanHeightE = detectorA.scanHeightE;
  scaleExpE = detectorA.scaleExpE;
  interpolatedWarpingE = detectorA.interpolatedWarpingE;
  warpScaleThresholdE = detectorA.warpScaleThresholdE;
  refGraphE = detectorA.refGraphE;
  nodeClusterE = detectorA.nodeClusterE;
  featureArrE = detectorA.featureArrE;
  bitParamE = detectorA.bitParamE;
  outlierDistanceE = detectorA.outlierDistanceE;
  sequentialFilterE = detectorA.sequentialFilterE;
  pcaMapE = detectorA.pcaMapE;
  dimPcaSubSpaceE = detectorA.dimPcaSubSpaceE;
  nodeInfoListE = detectorA.nodeInfoListE;
  nodeNameListE = detectorA.nodeNameListE;
  resetUndetectedE = detectorA.resetUndetectedE;
  keepInputNodesE = detectorA.keepInputNodesE;
  weightedPositionE = detectorA.weightedPositionE;
  return *this;
}

ebs_Object& vbf_AdvancedLocalScanDetector::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vbf_AdvancedLocalScanDetector>(
             objectA, vbf_classIdArr[detectorIndex], true);
}

const ebs_ClassId& vbf_AdvancedLocalScanDetector::classId() const {
  return vbf_classIdArr[detectorIndex];
}

// The order of the fields is the record format, and read() must follow it step by step. A new
// field needs a higher recordVersion and a version test in read().
esm_OutStream& vbf_AdvancedLocalScanDetector::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vbf_writeField(outA, "patch width =          ", patchWidthE);
  vbf_writeField(outA, "patch height =         ", patchHeightE);
  vbf_writeField(outA, "scan width =           ", scanWidthE);
  vbf_writeField(outA, "scan height =          ", scanHeightE);
  vbf_writeField(outA, "scale exp =            ", scaleExpE);
  vbf_writeField(outA, "interpolated warping = ", interpolatedWarpingE);
  vbf_writeField(outA, "warp scale threshold = ", warpScaleThresholdE);
  vbf_writeMember(outA, "ref graph =         ", refGraphE);
  // Only a binary record has the cluster at this place; read() makes the same distinction.
  if (!vbf_isAscii(outA)) nodeClusterE.write(outA);
  vbf_writeMember(outA, "feature arr =       ", featureArrE);
  vbf_writeMember(outA, "bit param =         ", bitParamE);
  vbf_writeField(outA, "outlier distance =  ", outlierDistanceE);
  vbf_writeField(outA, "sequential filter = ", sequentialFilterE);
  vbf_writeMember(outA, "pca map =           ", pcaMapE);
  vbf_writeField(outA, "dim pca sub space = ", dimPcaSubSpaceE);
  vbf_writeNodeSection(outA, nodeNameListE, nodeInfoListE, nodeClusterE);
  vbf_writeField(outA, "weighted position =          ", weightedPositionE);
  vbf_writeField(outA, "reset undetected positions = ", resetUndetectedE);
  vbf_writeField(outA, "keep input nodes =           ", keepInputNodesE);
  return outA;
}

esm_InStream& vbf_AdvancedLocalScanDetector::read(esm_InStream& inA) {
  // A refused record leaves the detector as it was.
  ebs_readKeepingOnFailure<vbf_AdvancedLocalScanDetector>(*this, [&] {
    const char* sig = "esm_InStream& vbf_AdvancedLocalScanDetector::read( esm_InStream& inA )";
    ebs_Object::read(inA);
    const int32 version = ebs_version(inA, classId(), recordVersion, true);
    vbf_readField(inA, "patch width =", patchWidthE);
    vbf_readField(inA, "patch height =", patchHeightE);
    vbf_readField(inA, "scan width =", scanWidthE);
    vbf_readField(inA, "scan height =", scanHeightE);
    vbf_readField(inA, "scale exp =", scaleExpE);
    // Fields newer than the record are skipped, not read. A record of version 103 has these two,
    // the outlier distance and the sequential filter, but none of the three switches at the end.
    if (version >= 103) {
      vbf_readField(inA, "interpolated warping =", interpolatedWarpingE);
      vbf_readField(inA, "warp scale threshold =", warpScaleThresholdE);
    }
    vbf_readMember(inA, "ref graph =", refGraphE);
    if (!vbf_isAscii(inA)) nodeClusterE.read(inA);
    vbf_readMember(inA, "feature arr =", featureArrE);
    vbf_readMember(inA, "bit param =", bitParamE);
    if (version >= 101) vbf_readField(inA, "outlier distance =", outlierDistanceE);
    if (version >= 102) vbf_readField(inA, "sequential filter =", sequentialFilterE);
    vbf_readMember(inA, "pca map =", pcaMapE);
    vbf_readField(inA, "dim pca sub space =", dimPcaSubSpaceE);
    vbf_readNodeSection(inA, true, nodeNameListE, nodeInfoListE, nodeClusterE, sig);
    // The stream order counts here, not the version order: this field came with 105 but stands
    // before those of 104.
    if (version >= 105) vbf_readField(inA, "weighted position =", weightedPositionE);
    if (version >= 104) {
      vbf_readField(inA, "reset undetected positions =", resetUndetectedE);
      vbf_readField(inA, "keep input nodes =", keepInputNodesE);
    }
    // Checked before nodes are dropped, while feature i still belongs to node i of the record. The
    // check is the lenient one, so a detector without graph, parameter or features can be read.
    check(sig, false);
    dropSkippedNodes();
  });
  return inA;
}

// requireA separates the two uses: false accepts a detector that is not fully set up, as read()
// needs, and true demands everything a search needs. Settings that are present are tested in both
// cases.
void vbf_AdvancedLocalScanDetector::check(const char* signatureA, bool requireA) const {
  // A record may hold the created state's patch size 0; a search needs a
  // patch.
  const int32 minPatch = requireA ? 1 : 0;
  if (patchWidthE < minPatch || patchHeightE < minPatch || patchWidthE > 4096 ||
      patchHeightE > 4096 || scanWidthE < 0 || scanHeightE < 0 || scanWidthE > 4096 ||
      scanHeightE > 4096) {
    throw ert_Error("%s:\npatch size %i x %i or scan size %i x %i out of range", signatureA,
                    patchWidthE, patchHeightE, scanWidthE, scanHeightE);
  }
  if (scaleExpE < 0 || scaleExpE > vbf_LocalScanner::maxScaleExp) {
    throw ert_Error("%s:\nscale exp %i outside 0 .. %i", signatureA, scaleExpE,
                    vbf_LocalScanner::maxScaleExp);
  }
  // The result is dropped; the call is made for the class id it is given.
  if (!refGraphE.isEmpty()) refGraphE.object(spatialGraphId());
  if (requireA && (refGraphE.isEmpty() || bitParamE.isEmpty() || featureArrE.isEmpty())) {
    throw ert_Error("%s:\nreference graph, bit parameter and features must be set", signatureA);
  }
  // Reached with something missing only when requireA is false, as the test above throws
  // otherwise.
  if (bitParamE.isEmpty() || featureArrE.isEmpty()) return;
  // Unpacking into local arrays runs the same tests as init() and leaves the level arrays of the
  // object alone.
  ebs_ObjectArr params;
  ebs_ObjectArr features;
  levels(params, features, signatureA);
}

// Brings two ways of giving the data into one form: one entry per level in each array. A single
// bit parameter makes one level and a collection makes one per element; features may be a
// collection of levels or a flat list, which then counts as level 0. The entries point to the
// members' own objects, nothing is cloned. The scans cast these entries unchecked and so rely on
// the tests made here.
void vbf_AdvancedLocalScanDetector::levels(ebs_ObjectArr& bitParamArrA,
                                           ebs_ObjectArr& featureArrArrA,
                                           const char* signatureA) const {
  bitParamArrA.size(0);
  featureArrArrA.size(0);
  const ebs_ObjectPtr& params = bitParamE.objectPtr;
  // A null pointer passes neither this test nor the next and ends in the error. An empty
  // collection passes with no level at all, which the scans refuse.
  if (params && isBitParam(*params)) {
    bitParamArrA.push().objectPtr = params;
  } else if (const ebs_ObjectCollection* collection = collectionOf(params)) {
    for (int32 i = 0; i < collection->size(); ++i) {
      const ebs_ObjectPtr element = collection->elementPtr(i);
      if (!element || !isBitParam(*element)) {
        throw ert_Error("%s:\nIncorrect bit parameter attached", initSignature);
      }
      bitParamArrA.push().objectPtr = element;
    }
  } else {
    throw ert_Error("%s:\nIncorrect bit parameter attached", initSignature);
  }
  const ebs_ObjectCollection* features = collectionOf(featureArrE.objectPtr);
  if (features == nullptr) {
    throw ert_Error("%s:\nfeature arr must be a collection", signatureA);
  }
  // Element 0 alone decides how the whole collection is read; the loop at the end then tests each
  // level that has a parameter.
  if (isLevelCollection(*features)) {
    for (int32 i = 0; i < features->size(); ++i) {
      featureArrArrA.push().objectPtr = features->elementPtr(i);
    }
  } else {
    featureArrArrA.push().objectPtr = featureArrE.objectPtr;
  }
  // Evaluation indexes feature i of every level by node i.
  const int32 n = nodeClusterE.size();
  // Surplus feature levels are allowed and never scanned; a parameter without features is an
  // error.
  if (featureArrArrA.size() < bitParamArrA.size()) {
    throw ert_Error("%s:\n%i feature levels for %i bit parameters", signatureA,
                    featureArrArrA.size(), bitParamArrA.size());
  }
  for (int32 level = 0; level < bitParamArrA.size(); ++level) {
    const ebs_ObjectCollection* levelFeatures = collectionOf(featureArrArrA.elementPtr(level));
    // A level may hold more features than there are nodes; those from index n on are not used.
    if (levelFeatures == nullptr || levelFeatures->size() < n) {
      throw ert_Error("%s:\nfeature level %i holds fewer features than the %i scan nodes",
                      signatureA, level, n);
    }
    // Called for its check of feature i, the result is not needed.
    for (int32 i = 0; i < n; ++i) vbf_featureOf(*levelFeatures, i, signatureA);
  }
}

// Must run again after a change of the parameters or features, because the scans see only the
// unpacked arrays. process() calls it each time.
void vbf_AdvancedLocalScanDetector::init() const {
  levels(levelBitParamArrE, levelFeatureArrArrE, initSignature);
}

// Removes the nodes named "-" from names, infos, cluster and every feature level together, so that
// index i keeps meaning the same node in all of them. Names a, -, b with features f0, f1, f2
// become a, b with f0, f2. Without such a name nothing is touched.
void vbf_AdvancedLocalScanDetector::dropSkippedNodes() {
  const int32 n = nodeClusterE.size();
  std::vector<bool> keep(static_cast<size_t>(n), true);
  bool any = false;
  for (int32 i = 0; i < n && i < nodeNameListE.size(); ++i) {
    if (nodeNameListE[i] == "-") {
      keep[static_cast<size_t>(i)] = false;
      any = true;
    }
  }
  if (!any) return;
  if (const ebs_ObjectCollection* features = collectionOf(featureArrE.objectPtr)) {
    // The levels are built in a new collection and the old one is not altered, so other holders of
    // it see no change. After unref() the smart pointer is the only owner, which also frees the
    // collection if something below throws.
    auto* levels = new ebs_ObjectArr;
    const ebs_ObjectPtr owned(levels);
    levels->unref();
    auto addLevel = [&](const ebs_ObjectCollection& levelA) {
      auto* level = new ebs_ObjectArr;
      const ebs_ObjectPtr ownedLevel(level);
      level->unref();
      // Features beyond the last node have no partner and are left out as well.
      for (int32 i = 0; i < n && i < levelA.size(); ++i) {
        if (!keep[static_cast<size_t>(i)]) continue;
        const ebs_ObjectPtr element = levelA.elementPtr(i);
        // An empty element still gets its place; skipping it would shift the features behind it to
        // the wrong nodes.
        level->push().objectPtr = element ? element->clone() : ebs_ObjectPtr();
      }
      levels->push().objectPtr = ownedLevel;
    };
    if (isLevelCollection(*features)) {
      for (int32 k = 0; k < features->size(); ++k) {
        const ebs_ObjectCollection* level = collectionOf(features->elementPtr(k));
        if (level != nullptr) addLevel(*level);
      }
    } else {
      // A flat list comes back as a collection with one level, which levels() reads the same way.
      addLevel(*features);
    }
    // Replaced only now, because features points to the old collection, which this assignment may
    // release.
    featureArrE.objectPtr = owned;
  }
  ebs_StringList names;
  ebs_StringList infos;
  ege_Cluster2D cluster;
  for (int32 i = 0; i < n; ++i) {
    if (!keep[static_cast<size_t>(i)]) continue;
    names.append(nodeNameListE[i]);
    infos.append(nodeInfoListE[i]);
    cluster.append(nodeClusterE[i]);
  }
  nodeNameListE = names;
  nodeInfoListE = infos;
  nodeClusterE = cluster;
}

namespace {

// The search region of a node in warped-image pixels.
ets_IntRect searchRegion(const ets_Float2DVec& centerA, float halfWA, float halfHA) {
  return ets_IntRect(vbf_round16(centerA.x - halfWA), vbf_round16(centerA.y - halfHA),
                     vbf_round16(centerA.x + halfWA), vbf_round16(centerA.y + halfHA));
}

// The casts are unchecked and valid only for arrays that levels() has filled, with levelA below
// the number of parameters and nodeA below the number of scan nodes.
const vbf_Feature& levelFeature(const ebs_ObjectArr& featureArrArrA, int32 levelA, int32 nodeA) {
  const auto& level =
      static_cast<const ebs_ObjectCollection&>(featureArrArrA.elementObject(levelA));
  return static_cast<const vbf_Feature&>(level.elementObject(nodeA));
}

const vbf_BitParam& levelParam(const ebs_ObjectArr& bitParamArrA, int32 levelA) {
  return static_cast<const vbf_BitParam&>(bitParamArrA.elementObject(levelA));
}

}  // namespace

// Treats the levels as rivals: every level scans every window in each phase, and a node keeps the
// best activity found anywhere. No level narrows the work of another, unlike in sequentialScan().
void vbf_AdvancedLocalScanDetector::parallelScan(const eim_ByteImage& imageA,
                                                 const ebs_ObjectArr& bitParamArrA,
                                                 const ebs_ObjectArr& featureArrArrA,
                                                 const ege_Cluster2D& inClusterA,
                                                 ege_Cluster2D& outClusterA,
                                                 ebs_FloatArr& actArrA) const {
  if (bitParamArrA.size() == 0) throw ert_Error("%s:\nno feature level", parallelSignature);
  vbf_LocalScanner& scanner = scannerE;
  scanner.init(imageA, levelParam(bitParamArrA, 0));
  const int32 n = inClusterA.size();
  const int32 e = scanner.scaleExp();
  actArrA.size(n);
  // -1 marks a node as not found, and a window must score above it to count. A best activity of
  // -1.5 leaves the node at -1 and at its expected position.
  actArrA.fill(-1.0f);
  // A node that no window beats keeps its expected position, never one left
  // from an earlier call on another image.
  outClusterA.size(n);
  for (int32 i = 0; i < n; ++i) outClusterA[i] = inClusterA[i];
  // The scanner reports window corners, the clusters hold centres; these halves lead from one to
  // the other. A patch of 32 at scale exponent 1 covers 64 pixels, so 32 is added.
  const float halfPatchW = static_cast<float>(scanner.patchWidthE << e) * 0.5f;
  const float halfPatchH = static_cast<float>(scanner.patchHeightE << e) * 0.5f;
  // The region is larger than the patch by the scan size, which lets window centres move by half
  // of it to each side.
  const float halfW = static_cast<float>((scanner.patchWidthE << e) + scanWidthE) * 0.5f;
  const float halfH = static_cast<float>((scanner.patchHeightE << e) + scanHeightE) * 0.5f;
  do {
    for (int32 level = 0; level < bitParamArrA.size(); ++level) {
      scanner.bitParam(levelParam(bitParamArrA, level));
      for (int32 i = 0; i < n; ++i) {
        scanner.scanRegion(searchRegion(inClusterA[i], halfW, halfH));
        const vbf_Feature& feature = levelFeature(featureArrArrA, level, i);
        float best = -FLT_MAX;
        int32 bestIdx = scanner.index();
        do {
          const float a = feature.activity(scanner.words());
          // The strict comparison keeps the first of several equal windows, as does the one
          // against actArrA below.
          if (a > best) {
            best = a;
            bestIdx = scanner.index();
          }
        } while (scanner.next());
        if (best > actArrA[i]) {
          const ets_Float2DVec corner = scanner.position(bestIdx);
          outClusterA[i] = ets_Float2DVec(corner.x + halfPatchW, corner.y + halfPatchH);
          actArrA[i] = best;
        }
      }
    }
  } while (scanner.nextPhase());
}

// Works as a cascade: level 0 rates every window of a node's region and collects candidates, and
// later levels rate only the candidates still listed. The result per node comes from its
// vbf_LocalScanInfo, not from a running maximum.
void vbf_AdvancedLocalScanDetector::sequentialScan(const eim_ByteImage& imageA,
                                                   const ebs_ObjectArr& bitParamArrA,
                                                   const ebs_ObjectArr& featureArrArrA,
                                                   const ege_Cluster2D& inClusterA,
                                                   ege_Cluster2D& outClusterA,
                                                   ebs_FloatArr& actArrA) const {
  vbf_LocalScanner& scanner = scannerE;
  // The extents below use the patch size without a scale shift, so any exponent other than 0 is
  // refused.
  if (scanner.scaleExp() != 0) {
    throw ert_Error("%s:\nscannerE.scaleExp() != 0", sequentialSignature);
  }
  if (bitParamArrA.size() == 0) throw ert_Error("%s:\nno feature level", sequentialSignature);
  scanner.init(imageA, levelParam(bitParamArrA, 0));
  const int32 n = inClusterA.size();
  // The records are kept from call to call while the node count stays the same; reset() at level 0
  // clears what the last image left.
  if (static_cast<int32>(scanInfoArrE.size()) != n) {
    scanInfoArrE.assign(static_cast<size_t>(n), vbf_LocalScanInfo());
  }
  const float halfW = static_cast<float>(scanner.patchWidthE + scanWidthE) * 0.5f;
  const float halfH = static_cast<float>(scanner.patchHeightE + scanHeightE) * 0.5f;
  for (int32 level = 0; level < bitParamArrA.size(); ++level) {
    scanner.bitParam(levelParam(bitParamArrA, level));
    for (int32 i = 0; i < n; ++i) {
      // Set again at every level: candidates are stored as window indices, which goTo() must apply
      // to the same region they were collected in.
      scanner.scanRegion(searchRegion(inClusterA[i], halfW, halfH));
      vbf_LocalScanInfo& info = scanInfoArrE[static_cast<size_t>(i)];
      info.weightedE = weightedPositionE;
      const vbf_Feature& feature = levelFeature(featureArrArrA, level, i);
      if (level == 0) {
        info.reset();
        do {
          info.addCandidate(scanner.index(), feature.activity(scanner.words()));
        } while (scanner.next());
      } else {
        // The size is read anew in each round, so the loop follows the list as it stands.
        for (int32 j = 0; j < info.idxArrE.size(); ++j) {
          scanner.goTo(info.idxArrE[j]);
          info.updateCandidate(level, j, feature.activity(scanner.words()));
        }
      }
      // Closes the level for this node before the next level walks through idxArrE.
      info.finishLevel(level, scanner);
    }
  }
  outClusterA.size(n);
  actArrA.size(n);
  for (int32 i = 0; i < n; ++i) {
    outClusterA[i] = scanInfoArrE[static_cast<size_t>(i)].bestPosE;
    actArrA[i] = scanInfoArrE[static_cast<size_t>(i)].confidence();
  }
}

// The steps build on one another through the buffers of the object: activities first decide which
// nodes count as found, then the positions are mapped back, and only then are input nodes and the
// PCA map applied. Returns the confidence drawn from the final activities. Bad settings throw
// before anything is searched.
float vbf_AdvancedLocalScanDetector::process(const eim_ByteImage& imageA,
                                             const egp_SpatialGraph& inGraphA,
                                             egp_SpatialGraph& outGraphA) const {
  check(processSignature, true);
  init();
  const auto& refGraph = static_cast<const egp_SpatialGraph&>(refGraphE.object(spatialGraphId()));
  const int32 e = scaleExpE;
  // The half extent of a search region and one pixel more, which leaves room for the rounding in
  // searchRegion(). Patch 32, exponent 1 and scan width 20 give 42 + 1 = 43.
  const float marginX = static_cast<float>((patchWidthE << e) + scanWidthE) * 0.5f + 1;
  const float marginY = static_cast<float>((patchHeightE << e) + scanHeightE) * 0.5f + 1;
  ets_Float2DAlt alt;
  vbf_prepareLocalSearch(imageA, inGraphA, refGraph, nodeClusterE, marginX, marginY,
                         interpolatedWarpingE, warpScaleThresholdE, alt, graphE, rbfMapE,
                         expClusterE, warpImageE, warpBufE, processSignature);
  const int32 n = expClusterE.size();

  // Must precede both scans: they take the patch size from the scanner, and sequentialScan() tests
  // its scale exponent before calling init().
  scannerE.patchWidthE = patchWidthE;
  scannerE.patchHeightE = patchHeightE;
  scannerE.scaleExpE = scaleExpE;
  if (sequentialFilterE) {
    sequentialScan(warpImageE, levelBitParamArrE, levelFeatureArrArrE, expClusterE, detClusterE,
                   actArrE);
  } else {
    parallelScan(warpImageE, levelBitParamArrE, levelFeatureArrArrE, expClusterE, detClusterE,
                 actArrE);
  }

  // A distance of 0 or less turns this test off. The fit maps expected to detected positions over
  // all nodes, those not found included.
  if (outlierDistanceE > 0) {
    const ets_Float2DAlt fit = expClusterE.alt(detClusterE, ets_RIGID_MIRROR);
    const double limit = static_cast<double>(outlierDistanceE) * outlierDistanceE;
    for (int32 i = 0; i < n; ++i) {
      // Squared lengths are compared, so distance 5 gives limit 25 and no root is needed. Only the
      // activity changes here; the step below then deals with the node as not found.
      if ((detClusterE[i] - fit.map(expClusterE[i])).sqrNorm() > limit) actArrE[i] = -1.0f;
    }
  }
  if (resetUndetectedE) {
    for (int32 i = 0; i < n; ++i) {
      // Outliers marked above are put back as well, since they too now have a negative activity.
      if (actArrE[i] < 0) detClusterE[i] = expClusterE[i];
    }
  } else {
    vbf_selectLocalNodes(actArrE, orderArrE, expClusterE, detClusterE);
  }
  // Taken after the outlier step, so rejected nodes enter with -1 and not with the activity they
  // were found with.
  const float confidence = vbf_localConfidence(actArrE);
  vbf_finishLocalSearch(expClusterE, detClusterE, alt, rbfMapE, graphE);
  egp_copyGroups(refGraph, graphE);

  if (keepInputNodesE) {
    ebs_IntArr ids;
    // The ids are gathered before any node is inserted and not extended afterwards, so two input
    // nodes that share an id absent from the result are both added.
    for (int32 k = 0; k < graphE.nodeCount(); ++k) ids.appendDoubling(graphE.node(k).id);
    for (int32 i = 0; i < inGraphA.nodeCount(); ++i) {
      const egp_SpatialNode& node = inGraphA.node(i);
      if (!ids.contains(node.id)) static_cast<egp_SpatialNode&>(graphE.insertNode()) = node;
    }
  }
  if (!pcaMapE.isEmpty()) {
    // Comes after the insertion, so the graph passed on already contains the kept input nodes. The
    // same graph serves as input and output.
    vbf_pcaConstrain(pcaMapE, dimPcaSubSpaceE, graphE, graphE, processSignature);
  }
  // Written last: inGraphA has been read completely by then, so both arguments may be the same
  // graph, and an error thrown earlier leaves outGraphA unchanged.
  outGraphA = graphE;
  return confidence;
}
