/*
 * Refines a graph of landmarks on an image. process() aligns the input graph with a reference
 * graph, predicts where each scan node lies, warps one crop around the predictions and lets
 * searchNodes() move the nodes to where their features respond. A smooth map fitted from predicted
 * to found positions then carries the whole graph, which is finally mapped back to image
 * coordinates. init() and checkModel() must come first, because the search relies on what they
 * unpack and check. The steps exchange data through work members that const methods also change,
 * so calls on one detector must not overlap.
 */
#include "vision/vlf/vlf_local_detector.h"

#include <algorithm>
#include <cmath>

#include "vision/egp/egp_graph_fit.h"
#include "vision/egp/egp_graph_operator.h"
#include "vision/eim/eim_warp.h"
#include "vision/ert/ert_error.h"
#include "vision/vcf/vcf_records.h"
#include "vision/vde/vde_pose.h"
#include "vision/vlf/vlf_library.h"

namespace {

// The row of vlf_classIdArr for this class; it matches the low digits of 0x42500F in the factory
// table.
constexpr int32 detectorIndex = 15;
constexpr int32 recordVersion = 101;

const ebs_ClassId& cid(int32 indexA) { return vlf_classIdArr[indexA]; }

// Shared by process() and checkModel(), so that errors found in the helper name the method the
// caller used.
constexpr const char* processSignature =
    "float vlf_LocalDetector::process( const eim_ByteImage& imageA, const egp_SpatialGraph& "
    "inGraphA, egp_SpatialGraph& outGraphA ) const";
constexpr const char* featureSignature =
    "const vlf_Feature& vlf_LocalDetector::feature( const ebs_String& tagA ) const";

// Label and line end belong to the ASCII form; a binary record holds the bare value.
void writeBool(esm_OutStream& outA, const char* labelA, bool valueA) {
  if (vcf_isAscii(outA)) outA.write(labelA);
  outA.write(valueA);
  if (vcf_isAscii(outA)) outA.put('\n');
}

void writeRef(esm_OutStream& outA, const char* labelA, const ebs_ObjectRef& refA) {
  if (vcf_isAscii(outA)) outA.write(labelA);
  refA.write(outA);
  if (vcf_isAscii(outA)) outA.put('\n');
}

// The graphs are sets of landmarks: every step pairs, moves and lists every
// node, a node in no group included, so that no step leaves out a node that
// another one moves.

void translateEveryNode(egp_SpatialGraph& graphA, const ets_Float2DVec& vecA) {
  for (int32 i = 0; i < graphA.nodeCount(); ++i) {
    graphA.node(i).pos.x += vecA.x;
    graphA.node(i).pos.y += vecA.y;
  }
}

// x and y of every node through mapA; z stays.
void mapNodesXY(egp_SpatialGraph& graphA, const ets_VectorMap2D& mapA) {
  for (int32 i = 0; i < graphA.nodeCount(); ++i) {
    ets_Float3DVec& pos = graphA.node(i).pos;
    // Both coordinates are taken before either is written, since the mapped x and y may each
    // depend on the old x and y.
    const ets_Float2DVec xy = mapA.map(ets_Float2DVec(pos.x, pos.y));
    pos.x = xy.x;
    pos.y = xy.y;
  }
}

// tanh(x / 2) in the form that stays exact for either sign.
float squash(double xA) {
  // Each branch uses an exponent that is not positive, so exp cannot overflow: for 1000 it gives e
  // = 0 and a result of 1, where exp(1000) would be infinite. Zero takes the second branch and
  // gives 0.
  if (xA > 0) {
    const double e = std::exp(-xA);
    return static_cast<float>((1 - e) / (1 + e));
  }
  const double e = std::exp(xA);
  return static_cast<float>((e - 1) / (e + 1));
}

}  // namespace

ebs_Object& vlf_LocalDetector::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vlf_LocalDetector>(objectA, cid(detectorIndex), true);
}

// The assignment from the detector base class takes the same route as the one from ebs_Object:
// check the class, then use the typed operator below.
vde_LocalDetector& vlf_LocalDetector::operator=(const vde_LocalDetector& detectorA) {
  return *this = ebs_convertible<vlf_LocalDetector>(detectorA, cid(detectorIndex), true);
}

vlf_LocalDetector& vlf_LocalDetector::operator=(const vlf_LocalDetector& detectorA) {
  if (&detectorA == this) return *this;
  patchSizeE = detectorA.patchSizeE;
  scanWidthE = detectorA.scanWidthE;
  scanHeightE = detectorA.scanHeightE;
  strideE = detectorA.strideE;
  denseConfThrE = detectorA.denseConfThrE;
  interpolatedWarpingE = detectorA.interpolatedWarpingE;
  warpScaleThresholdE = detectorA.warpScaleThresholdE;
  refGraphE = detectorA.refGraphE;
  scanNodeClusterE = detectorA.scanNodeClusterE;
  featureArrE = detectorA.featureArrE;
  stageBaseE = detectorA.stageBaseE;
  outlierDistanceE = detectorA.outlierDistanceE;
  scanNodeNamesE = detectorA.scanNodeNamesE;
  resetUndetectedPositionsE = detectorA.resetUndetectedPositionsE;
  keepInputNodesE = detectorA.keepInputNodesE;
  specsE = detectorA.specsE;
  shapeMapE = detectorA.shapeMapE;
  // Forces init() to rebuild featureWorkE from the new featureArrE. The work members are not
  // copied, as process() fills them afresh.
  initializedE = false;
  return *this;
}

const ebs_ClassId& vlf_LocalDetector::classId() const { return cid(detectorIndex); }

esm_OutStream& vlf_LocalDetector::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  const bool ascii = vcf_isAscii(outA);
  vcf_writeField(outA, "patch size =           ", patchSizeE);
  vcf_writeField(outA, "scan width =           ", scanWidthE);
  vcf_writeField(outA, "scan height =          ", scanHeightE);
  vcf_writeField(outA, "stride =               ", strideE);
  vcf_writeField(outA, "dense conf thr =       ", denseConfThrE);
  writeBool(outA, "interpolated warping = ", interpolatedWarpingE);
  vcf_writeField(outA, "warp scale threshold = ", warpScaleThresholdE);
  writeRef(outA, "ref graph =         ", refGraphE);
  // The ASCII form lists each node as name and position, with an empty name for nodes beyond the
  // end of scanNodeNamesE. The binary form writes the positions here and the names as a block
  // after the outlier distance; read() depends on both layouts.
  if (ascii) {
    outA.write("scan nodes:\n");
    for (int32 i = 0; i < scanNodeClusterE.size(); ++i) {
      const ebs_String tag =
          i < scanNodeNamesE.size() ? const_cast<ebs_StringList&>(scanNodeNamesE)[i] : ebs_String();
      tag.write(outA);
      outA.put(' ');
      scanNodeClusterE[i].write(outA);
      outA.put('\n');
    }
    outA.write("end_of_nodes\n");
  } else {
    scanNodeClusterE.write(outA);
  }
  writeRef(outA, "feature arr =       ", featureArrE);
  vcf_writeField(outA, "stage base = ", stageBaseE);
  vcf_writeField(outA, "outlier distance =  ", outlierDistanceE);
  if (!ascii) scanNodeNamesE.write(outA);
  writeBool(outA, "reset undetected positions = ", resetUndetectedPositionsE);
  writeBool(outA, "keep input nodes =           ", keepInputNodesE);
  writeRef(outA, "specs =     ", specsE);
  writeRef(outA, "shape map = ", shapeMapE);
  return outA;
}

esm_InStream& vlf_LocalDetector::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vlf_LocalDetector>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    const int32 version = ebs_version(inA, classId(), recordVersion, true);
    const bool ascii = vcf_isAscii(inA);
    // The features may change below, so the unpacked list must not be reused.
    initializedE = false;
    if (ascii) inA.read("patch size =");
    patchSizeE.read(inA);
    vcf_readField(inA, "scan width =", scanWidthE);
    vcf_readField(inA, "scan height =", scanHeightE);
    // Records of version 100 end this part after the scan height, so asking them for a stride
    // would misread the next field.
    if (version > 100) {
      vcf_readField(inA, "stride =", strideE);
      vcf_readField(inA, "dense conf thr =", denseConfThrE);
    }
    vcf_readField(inA, "interpolated warping =", interpolatedWarpingE);
    vcf_readField(inA, "warp scale threshold =", warpScaleThresholdE);
    if (ascii) inA.read("ref graph =");
    refGraphE.read(inA);
    if (ascii) {
      // The nodes are appended one by one below, so the old ones have to go first. Name and
      // position are appended together, which keeps the same index for both.
      scanNodeClusterE.size(0);
      scanNodeNamesE.clear();
      auto readNode = [&] {
        ebs_String tag;
        tag.read(inA);
        ets_Float2DVec pos;
        pos.read(inA);
        scanNodeNamesE.append(tag);
        scanNodeClusterE.append(pos);
      };
      if (inA.test("scan nodes:")) {
        while (!inA.test("end_of_nodes")) readNode();
        inA.read("feature arr =");
        featureArrE.read(inA);
      } else if (inA.test("scan data:")) {
        // The older form names each node's feature beside it; a local
        // detector given as feature lends its feature of the same tag.
        ebs_ObjectList features;
        while (!inA.test("end_of_data")) {
          readNode();
          ebs_ObjectRef entry;
          if (inA.test("feature =")) entry.read(inA);
          // Appended even when no feature was given, so that the list index stays equal to the
          // node index.
          ebs_ObjectRef& element = features.append();
          if (const vlf_LocalDetector* lender =
                  dynamic_cast<const vlf_LocalDetector*>(entry.objectPtr.get())) {
            // The tag just read is the last one in scanNodeNamesE. A lender without a feature for
            // it raises an error, which ends the read.
            element = lender->feature(scanNodeNamesE[scanNodeNamesE.size() - 1]);
          } else {
            element = entry;
          }
        }
        featureArrE = features;
      } else if (inA.test("feature arr =")) {
        featureArrE.read(inA);
      }
    } else {
      scanNodeClusterE.read(inA);
      featureArrE.read(inA);
    }
    vcf_readField(inA, "stage base =", stageBaseE);
    vcf_readField(inA, "outlier distance =", outlierDistanceE);
    if (!ascii) scanNodeNamesE.readBlock(inA);
    vcf_readField(inA, "reset undetected positions =", resetUndetectedPositionsE);
    vcf_readField(inA, "keep input nodes =", keepInputNodesE);
    if (ascii) inA.read("specs =");
    specsE.read(inA);
    if (ascii) inA.read("shape map =");
    shapeMapE.read(inA);
    return inA;
  });
}

ets_Float2DVec vlf_LocalDetector::refPose() const {
  const vlf_Specs& s = specs();
  // The x component carries the tilt and the y component the pan.
  return ets_Float2DVec(s.tiltE, s.panE);
}

void vlf_LocalDetector::init() const {
  if (initializedE) return;
  // Set early and taken back below if featureArrE holds something other than a collection, so that
  // the next call tries again and reports the error again. An empty featureArrE is accepted here;
  // checkModel() refuses it once there are scan nodes.
  initializedE = true;
  featureWorkE.size(0);
  if (featureArrE.isEmpty()) return;
  const ebs_ObjectCollection* collection =
      dynamic_cast<const ebs_ObjectCollection*>(featureArrE.objectPtr.get());
  if (collection == nullptr) {
    initializedE = false;
    throw ert_Error("%s:\nfeatureArrE contains wrong object (%s)",
                    "void vlf_LocalDetector::init() const", featureArrE.objectPtr->classId().name);
  }
  featureWorkE.assign(*collection, 1);
}

const vlf_Feature& vlf_LocalDetector::feature(const ebs_String& tagA) const {
  // Node names and features share their index, so the position of the tag selects the feature. It
  // reads featureArrE directly and so works without init(), as read() needs when another detector
  // lends a feature.
  const int32 index = scanNodeNamesE.index(tagA);
  if (index < 0 || index >= scanNodeNamesE.size()) {
    throw ert_Error("%s:\ncould not find tag '%s'", featureSignature, tagA.cStr());
  }
  if (featureArrE.isEmpty()) throw ert_Error("%s:\nno features specified", featureSignature);
  const ebs_ObjectCollection* collection =
      dynamic_cast<const ebs_ObjectCollection*>(featureArrE.objectPtr.get());
  const vlf_Feature* f = collection != nullptr && index < collection->size()
                             ? dynamic_cast<const vlf_Feature*>(collection->elementPtr(index).get())
                             : nullptr;
  if (f == nullptr) {
    throw ert_Error("%s:\nno feature for tag '%s' available", featureSignature, tagA.cStr());
  }
  return *f;
}

const vlf_Specs& vlf_LocalDetector::specs() const {
  // An attached specs object has precedence; otherwise the first feature speaks for the whole
  // detector. The reference returned points into one of these objects and is valid as long as that
  // object lives.
  if (const vlf_Specs* s = dynamic_cast<const vlf_Specs*>(specsE.objectPtr.get())) return *s;
  const ebs_ObjectCollection* collection =
      dynamic_cast<const ebs_ObjectCollection*>(featureArrE.objectPtr.get());
  if (collection != nullptr && collection->size() > 0) {
    if (const vlf_Feature* f = dynamic_cast<const vlf_Feature*>(collection->elementPtr(0).get())) {
      return f->specs();
    }
  }
  throw ert_Error("%s:\ndetector has no features",
                  "const vlf_Specs& vlf_LocalDetector::specs() const");
}

// Collects the conditions that process() and searchNodes() take for granted: their casts by
// reference and their loops have no checks of their own.
void vlf_LocalDetector::checkModel(int32 nodeCountA) const {
  if (dynamic_cast<const egp_SpatialGraph*>(refGraphE.objectPtr.get()) == nullptr) {
    throw ert_Error("%s:\nrefGraphE missing or no egp_SpatialGraph", processSignature);
  }
  // The stride is the step of the scan loops, so with 0 they would not advance.
  if (strideE < 1) throw ert_Error("%s:\nstrideE (%i) is below 1", processSignature, strideE);
  if (patchSizeE.widthE < 1 || patchSizeE.heightE < 1 || scanWidthE < 0 || scanHeightE < 0) {
    throw ert_Error("%s:\npatchSizeE (%i x %i) or scan window (%i x %i) is empty or negative",
                    processSignature, patchSizeE.widthE, patchSizeE.heightE, scanWidthE,
                    scanHeightE);
  }
  if (featureWorkE.size() < nodeCountA) {
    throw ert_Error("%s:\nfeatureArrE holds %i features for %i scan nodes", processSignature,
                    featureWorkE.size(), nodeCountA);
  }
  for (int32 i = 0; i < nodeCountA; ++i) {
    const vlf_Feature* f = dynamic_cast<const vlf_Feature*>(featureWorkE.elementPtr(i).get());
    if (f == nullptr) {
      throw ert_Error("%s:\nfeatureArrE element %i is empty or no vlf_Feature", processSignature,
                      i);
    }
    // The search keeps patchSizeE inside the crop; a larger feature would
    // read past the crop's tables.
    if (f->patchWidth() > patchSizeE.widthE || f->patchHeight() > patchSizeE.heightE) {
      throw ert_Error("%s:\nfeatureArrE element %i has a patch of %i x %i, larger than patchSizeE",
                      processSignature, i, f->patchWidth(), f->patchHeight());
    }
  }
}

void vlf_LocalDetector::searchNodes() const {
  const int32 n = predictedE.size();
  foundE.size(n);
  weightArrE.size(n);
  foundArrE.size(n);
  // The patch reads these tables, so they must be computed from the current crop before
  // patch.init().
  vlf_computeIntegralImages(cropE, sumImageE, sqSumImageE);
  const int32 pw = patchSizeE.widthE, ph = patchSizeE.heightE;
  vlf_Patch patch;
  patch.init(cropE, sumImageE, sqSumImageE, pw, ph);
  vlf_Opinion opinion;
  // Half the stride is the reach of the dense pass. A stride of 1 gives h = 0, which turns that
  // pass off because each position is visited anyway. With a stride of 3, h is 1 and the 3 x 3
  // blocks join without gaps.
  const int32 s = strideE, h = strideE >> 1;
  const int32 cw = cropE.width(), ch = cropE.height();
  for (int32 i = 0; i < n; ++i) {
    const vlf_Feature& f = dynamic_cast<const vlf_Feature&>(*featureWorkE.elementPtr(i));
    const int32 k = f.activeStages();
    const ets_Float2DVec p = predictedE[i];
    // Left edge of the search window, counted for the patch's corner rather than its centre. For
    // p.x = 50, a patch of 20 and a scan width of 10 it is 35, so the corner runs from 35 to 45
    // and the patch centre from 45 to 55.
    const int32 ox =
        static_cast<int32>(std::lrintf(p.x - static_cast<float>(pw + scanWidthE) * 0.5f));
    const int32 oy =
        static_cast<int32>(std::lrintf(p.y - static_cast<float>(ph + scanHeightE) * 0.5f));
    // These limits keep x - h at 0 or more and x + h + pw within the crop width, and the same in
    // y, so the dense pass cannot leave the crop either. When the start lies beyond the end,
    // nothing is evaluated and the prediction stands.
    const int32 xs = std::max(ox + h, h), ys = std::max(oy + h, h);
    const int32 xe = std::min(ox + scanWidthE, cw - pw - h);
    const int32 ye = std::min(oy + scanHeightE, ch - ph - h);
    double sx = 0, sy = 0, weight = 0;
    bool found = false;
    auto evaluateAt = [&](int32 xA, int32 yA) {
      patch.moveTo(xA, yA);
      opinion.reset();
      f.evaluate(patch, opinion);
      double w = opinion.confidenceE;
      // A rejected position still counts, but less the earlier it was rejected. With stageBaseE =
      // 0.5, ten active stages and a rejection at stage 7, its confidence is multiplied by 0.5 to
      // the power 3, or 0.125. One position that is not rejected is enough to mark the node as
      // found.
      if (opinion.statusE == -1) {
        w *= std::pow(static_cast<double>(stageBaseE),
                      std::max(k - static_cast<int32>(opinion.stageE), 0));
      } else {
        found = true;
      }
      weight += w;
      sx += w * xA;
      sy += w * yA;
    };
    for (int32 y = ys; y <= ye; y += s) {
      for (int32 x = xs; x <= xe; x += s) {
        evaluateAt(x, y);
        // The score is that of the coarse position just evaluated; it has to be read before the
        // dense pass, which reuses the same opinion object.
        if (h <= 0 || !(opinion.score() > denseConfThrE)) continue;
        for (int32 dy = -h; dy <= h; ++dy) {
          for (int32 dx = -h; dx <= h; ++dx) {
            // The centre was already added by the coarse pass and must not be weighted twice.
            if (dx != 0 || dy != 0) evaluateAt(x + dx, y + dy);
          }
        }
      }
    }
    // The weighted mean of the patch corners, moved by half a patch to give the centre. A total
    // weight near or below zero offers no usable mean, so the predicted position is kept.
    foundE[i] = weight <= 1e-10 ? p
                                : ets_Float2DVec(static_cast<float>(sx / weight) + pw * 0.5f,
                                                 static_cast<float>(sy / weight) + ph * 0.5f);
    weightArrE[i] = static_cast<float>(weight);
    foundArrE[i] = found;
  }
}

float vlf_LocalDetector::process(const eim_ByteImage& imageA, const egp_SpatialGraph& inGraphA,
                                 egp_SpatialGraph& outGraphA) const {
  init();
  const int32 n = scanNodeClusterE.size();
  checkModel(n);
  const egp_SpatialGraph& ref = dynamic_cast<const egp_SpatialGraph&>(*refGraphE.objectPtr);
  const egp_SpatialGraph input(inGraphA);

  // Into the reference frame, and the reference bent onto the face.
  ets_Float2DAlt a = egp_alt2D(input, ref, ets_RIGID_MIRROR, egp_EVERY_NODE);
  workGraphE = input;
  mapNodesXY(workGraphE, a);
  // The map bends the reference onto the aligned input. Scan nodes are stored in reference
  // coordinates, so the same map turns them into predictions, and the reference graph sent through
  // it becomes the working graph.
  egp_rbfMap2D(ref, workGraphE, rbfMapE, ets_RIGID_MIRROR, ege_RBF_LINEAR, egp_EVERY_NODE);
  ege_mapCluster2D(rbfMapE, scanNodeClusterE, predictedE);
  workGraphE = ref;
  mapNodesXY(workGraphE, rbfMapE);

  float confidence = 0;
  weightArrE.size(n);
  foundArrE.size(n);
  if (n > 0) {
    // Only the crop that covers every search window is warped.
    ets_FloatRect box = predictedE.boundingBox();
    // Half the search window plus one pixel for rounding. A scan width of 10 and a patch of 20
    // give 16, so a single node yields a crop 32 wide with the node at 16. The sum is formed in 64
    // bits because two large 32-bit values could overflow.
    const float mx = static_cast<float>(int64{scanWidthE} + patchSizeE.widthE) * 0.5f + 1;
    const float my = static_cast<float>(int64{scanHeightE} + patchSizeE.heightE) * 0.5f + 1;
    const ets_Float2DVec corner(box.vecMin.x - mx, box.vecMin.y - my);
    const float x1 = box.vecMax.x + mx, y1 = box.vecMax.y + my;
    const ets_Float2DVec shift(-corner.x, -corner.y);
    // Predictions, working graph and image map must all move by the same shift, or the found
    // positions would not match the graph and the way back would be off.
    predictedE += shift;
    translateEveryNode(workGraphE, shift);
    a.vec.x -= corner.x;
    a.vec.y -= corner.y;
    const float cw = x1 - corner.x, ch = y1 - corner.y;
    // A graph far off the reference (or not finite) would ask for a crop no
    // warp can make.
    if (!(cw >= 1 && cw <= 32768 && ch >= 1 && ch <= 32768)) {
      throw ert_Error("%s:\ncrop of %g x %g pixels out of range", processSignature,
                      static_cast<double>(cw), static_cast<double>(ch));
    }
    eim_filterWarp(cropE, imageA, a, static_cast<int32>(cw), static_cast<int32>(ch), warpBufE,
                   interpolatedWarpingE, warpScaleThresholdE);
    searchNodes();

    if (outlierDistanceE > 0) {
      // Compares each found position with where a rigid motion of all predictions would put it.
      // With an outlierDistanceE of 5 the limit is 25, so a deviation of (3, 4) just passes. This
      // precedes the selection and the confidence, since both read foundArrE.
      const ets_Float2DAlt rigid = predictedE.alt(foundE, ets_RIGID_MIRROR);
      const double limit = static_cast<double>(outlierDistanceE) * outlierDistanceE;
      for (int32 i = 0; i < n; ++i) {
        const ets_Float2DVec d = foundE[i] - rigid.map(predictedE[i]);
        if (d.sqrNorm() > limit) foundArrE[i] = false;
      }
    }

    keptPredictedE.size(0);
    keptFoundE.size(0);
    if (resetUndetectedPositionsE) {
      for (int32 i = 0; i < n; ++i) {
        // An undetected node is pinned to its prediction, so it holds the map in place there
        // instead of pulling it to an unsure position.
        if (!foundArrE[i]) foundE[i] = predictedE[i];
      }
      keptPredictedE = predictedE;
      keptFoundE = foundE;
    } else {
      // The better half always, then further nodes in rank order while they
      // were found.
      ebs_FloatArr sorted;
      rankArrE = sorted.sortIndexArr(weightArrE, 1);
      // For five nodes ranked found, lost, found, found, lost, k starts at 2 and grows to 4. The
      // second node is kept although it was lost, because the first half is not tested.
      int32 k = n >> 1;
      while (k < n && foundArrE[rankArrE[k]]) ++k;
      for (int32 r = 0; r < k; ++r) {
        keptPredictedE.append(predictedE[rankArrE[r]]);
        keptFoundE.append(foundE[rankArrE[r]]);
      }
    }

    double sum = 0;
    // Lost nodes add nothing to the sum but still count in n, so they lower the confidence. An
    // average weight of 500 gives squash(1), about 0.46. Without scan nodes this block is skipped
    // and the confidence stays 0.
    for (int32 i = 0; i < n; ++i) {
      if (foundArrE[i]) sum += weightArrE[i];
    }
    confidence = squash(0.002 * sum / n);

    // The map object still holds the bend from the reference, so types and both clusters are set
    // again before init() and before the graph is sent through it.
    rbfMapE.rbfType(ege_RBF_LINEAR);
    rbfMapE.altType(ets_RIGID_MIRROR);
    rbfMapE.srcCluster(keptPredictedE, true);
    rbfMapE.dstCluster(keptFoundE, true);
    rbfMapE.init();
    mapNodesXY(workGraphE, rbfMapE);
  }

  // Undoes alignment and crop shift together, because a took on the shift above. Without scan
  // nodes there was no shift, and the inverse still fits.
  mapNodesXY(workGraphE, a.inverted());
  if (keepInputNodesE) {
    // Taken before nodes are added, so input nodes are compared with the detector's own nodes and
    // not with ones inserted here. The step follows the return to image coordinates because the
    // input nodes are copied with their original positions.
    const int32 count = workGraphE.nodeCount();
    for (int32 i = 0; i < input.nodeCount(); ++i) {
      const egp_SpatialNode& node = input.node(i);
      bool present = false;
      for (int32 j = 0; j < count && !present; ++j) present = workGraphE.node(j).id == node.id;
      if (present) continue;
      egp_SpatialNode& added = dynamic_cast<egp_SpatialNode&>(workGraphE.insertNode());
      added = node;
    }
  }
  if (!shapeMapE.isEmpty()) {
    const egp_SpatialMap* map = dynamic_cast<const egp_SpatialMap*>(shapeMapE.objectPtr.get());
    if (map == nullptr) {
      throw ert_Error("%s:\nwrong shape map attached (%s)", processSignature,
                      shapeMapE.objectPtr->classId().name);
    }
    // The map reads from a copy, so that it does not take its input from the graph it is writing.
    const egp_SpatialGraph shaped(workGraphE);
    map->map(shaped, workGraphE);
  }
  const vlf_Specs& s = specs();
  // The pose comes from the specs, with a third angle of 0, and replaces whatever the working
  // graph carried. specs() raises an error if neither an attached object nor the first feature can
  // supply them.
  workGraphE.principalMat = vde_poseMat(ets_Float3DVec(s.tiltE, s.panE, 0), vde_EULER_CONVENTION_0);
  // The result is assigned last, so an error in an earlier step leaves outGraphA unchanged.
  outGraphA = workGraphE;
  return confidence;
}
