/*
 * Finds the landmarks of a graph in an image by scanning a small region around each expected node
 * with that node's feature. process() aligns the input graph with the reference, predicts the
 * nodes, warps the image, scans it, bends the reference graph onto the found positions and maps it
 * back to the image. Nodes, features and three label lists belong together by index, which merging
 * and removing nodes must preserve. init() prepares the features on first use, and copying,
 * merging or reading makes that necessary again. Const methods change work members, so one thread
 * at a time may use a detector.
 */
#include "vision/vpf/vpf_local_detector.h"

#include <cfloat>
#include <cmath>

#include "vision/egp/egp_graph_fit.h"
#include "vision/egp/egp_graph_operator.h"
#include "vision/eim/eim_warp.h"
#include "vision/ert/ert_error.h"
#include "vision/ert/ert_numerics.h"
#include "vision/ets/ets_float_mat.h"
#include "vision/ets/ets_vec.h"
#include "vision/vbf/vbf_feature.h"
#include "vision/vde/vde_pose.h"
#include "vision/vpf/vpf_eigen_shape_map.h"
#include "vision/vpf/vpf_library.h"
#include "vision/vpf/vpf_rect_feature.h"

namespace {

// A position in vpf_classIdArr, not a class number.
constexpr int32 detectorIndex = 17;
// Matches a node with at least one group bit; a node in no group would still be missed, which is
// why process() first selects every node on its working copies.
constexpr uint32 allNodes = 0xFFFFFFFFu;
// Keys of a pca map (an object set) of old records.
constexpr int32 pcaEigenMatKey = 515;
constexpr int32 pcaAverageKey = 516;
constexpr int32 pcaGraphKey = 2;
// The largest warp frame side; a graph far off the reference would ask
// for a frame no warp can make.
constexpr float maxFrameSide = 32768.0f;

const ebs_ClassId& cid(int32 indexA) { return vpf_classIdArr[indexA]; }

constexpr const char* processSignature =
    "float vpf_LocalDetector::process( const eim_ByteImage& imageA, const egp_SpatialGraph& "
    "inGraphA, egp_SpatialGraph& outGraphA ) const";
constexpr const char* initSignature = "void vpf_LocalDetector::init() const";
constexpr const char* createSignature =
    "void vpf_LocalDetector::create( const ebs_ObjectCollection& detectorArrE ) const";
constexpr const char* mergeSignature =
    "void vpf_LocalDetector::merge( const vde_LocalDetector& detectorA )";
constexpr const char* readSignature = "esm_InStream& vpf_LocalDetector::read( esm_InStream& inA )";

// Null both for an empty reference and for an object of another kind; callers that must tell the
// two apart test isEmpty() first.
const ebs_ObjectCollection* collectionOf(const ebs_ObjectRef& refA) {
  return dynamic_cast<const ebs_ObjectCollection*>(refA.objectPtr.get());
}

// Rounded to nearest, ties to even, and kept as a signed 16-bit value.
int32 rounded16(float valueA) {
  // A coordinate past the 16-bit range wraps instead of clamping: 40000 comes back as -25536.
  return ert_wrapInt16(static_cast<int32>(ert_roundSat<int64>(valueA) & 0xFFFF));
}

// (1 - e^-x) / (1 + e^-x) in the form that stays exact for either sign.
float confidence(float activityA) {
  // The result lies between -1 and 1 and has the sign of the activity. Activity 100 gives x = 1
  // and (1 - 0.368) / (1 + 0.368), about 0.46; activity 0 gives exactly 0. Each branch raises e to
  // a power of at most 0, so a large activity cannot overflow into infinity over infinity.
  const double x = 0.01 * static_cast<double>(activityA);
  if (x > 0) {
    const double e = std::exp(-x);
    return static_cast<float>((1 - e) / (e + 1));
  }
  const double e = std::exp(x);
  return static_cast<float>((e - 1) / (e + 1));
}

// A list may be shorter than the node array: a missing label reads as the empty string. That
// string is static because a reference to it is returned. The cast reaches the non-const
// subscript, used only for an index below the size.
const ebs_String& labelAt(const ebs_StringList& listA, int32 indexA) {
  static const ebs_String empty;
  return indexA < listA.size() ? const_cast<ebs_StringList&>(listA)[indexA] : empty;
}

// A new collection of classA holding the elements of elementsA.
ebs_ObjectRef collectionLike(const ebs_ClassId& classA, const ebs_ObjectArr& elementsA) {
  ebs_ObjectRef result(classA);
  // Assigning through the collection interface fills the new object and leaves its class as
  // classA; a class that is no collection makes the cast throw.
  dynamic_cast<ebs_ObjectCollection&>(*result.objectPtr) = elementsA;
  return result;
}

// The elements of collectionA at indexArrA, in a new collection of its
// class.
ebs_ObjectRef selected(const ebs_ObjectCollection& collectionA, const ebs_IntArr& indexArrA) {
  ebs_ObjectArr picked;
  picked.assign(collectionA, indexArrA, 0);
  return collectionLike(collectionA.classId(), picked);
}

// The pca map of an old record as an eigen-shape map.
ebs_ObjectRef convertedPcaMap(const ebs_ObjectRef& pcaMapA, int32 subDimA) {
  // The caller passes a non-empty reference, since the error text below reads the object's class.
  const ebs_ObjectSet* set = dynamic_cast<const ebs_ObjectSet*>(pcaMapA.objectPtr.get());
  if (set == nullptr) {
    throw ert_Error("%s:\npca map is no ebs_ObjectSet (%s)", readSignature,
                    pcaMapA.objectPtr->classId().name);
  }
  // Reports a key without an object by its number. An object of the wrong class gets past this and
  // is caught by the casts, which have their own message.
  auto part = [&](int32 keyA, const char* nameA) -> const ebs_Object& {
    const ebs_ObjectRef& ref = set->objectRef(keyA);
    if (ref.isEmpty())
      throw ert_Error("%s:\npca map key %i holds no %s", readSignature, keyA, nameA);
    return *ref.objectPtr;
  };
  vpf_EigenShapeMap map;
  const ets_FloatMat* mat =
      dynamic_cast<const ets_FloatMat*>(&part(pcaEigenMatKey, "ets_FloatMat"));
  const ets_FloatVec* avg = dynamic_cast<const ets_FloatVec*>(&part(pcaAverageKey, "ets_FloatVec"));
  const egp_SpatialGraph* graph =
      dynamic_cast<const egp_SpatialGraph*>(&part(pcaGraphKey, "egp_SpatialGraph"));
  if (mat == nullptr || avg == nullptr || graph == nullptr) {
    throw ert_Error(
        "%s:\npca map keys %i, %i and %i must hold ets_FloatMat, ets_FloatVec and "
        "egp_SpatialGraph",
        readSignature, pcaEigenMatKey, pcaAverageKey, pcaGraphKey);
  }
  map.eigenMatE = *mat;
  map.avgE = *avg;
  map.refGraphE = *graph;
  // Old records store the dimension beside the map, so it arrives as a separate argument.
  map.subDimE = subDimA;
  return ebs_ObjectRef(map);
}

}  // namespace

ebs_Object& vpf_LocalDetector::operator=(const ebs_Object& objectA) {
  // A detector is copied, a collection of detectors is merged into this one, and anything else is
  // refused before a field changes.
  if (const vpf_LocalDetector* d = dynamic_cast<const vpf_LocalDetector*>(&objectA)) {
    return *this = *d;
  }
  if (const ebs_ObjectCollection* c = dynamic_cast<const ebs_ObjectCollection*>(&objectA)) {
    create(*c);
    return *this;
  }
  throw ert_Error(
      "ebs_Object& vpf_LocalDetector::operator=( const ebs_Object& objectA ) : cannot convert "
      "class '%s&' into '%s&'",
      objectA.classId().name, classId().name);
}

vde_LocalDetector& vpf_LocalDetector::operator=(const vde_LocalDetector& detectorA) {
  *this = static_cast<const ebs_Object&>(detectorA);
  return *this;
}

vpf_LocalDetector& vpf_LocalDetector::operator=(const vpf_LocalDetector& detectorA) {
  // Returning here keeps the prepared features of a detector assigned to itself.
  if (&detectorA == this) return *this;
  patchWidthE = detectorA.patchWidthE;
  patchHeightE = detectorA.patchHeightE;
  scanWidthE = detectorA.scanWidthE;
  scanHeightE = detectorA.scanHeightE;
  interpolatedWarpingE = detectorA.interpolatedWarpingE;
  warpScaleThresholdE = detectorA.warpScaleThresholdE;
  refGraphE = detectorA.refGraphE;
  nodesE = detectorA.nodesE;
  featureArrE = detectorA.featureArrE;
  outlierDistanceE = detectorA.outlierDistanceE;
  shapeMapE = detectorA.shapeMapE;
  labelList1E = detectorA.labelList1E;
  labelList2E = detectorA.labelList2E;
  labelList3E = detectorA.labelList3E;
  resetUndetectedE = detectorA.resetUndetectedE;
  keepInputNodesE = detectorA.keepInputNodesE;
  weightedPositionE = detectorA.weightedPositionE;
  compactFeaturesE = detectorA.compactFeaturesE;
  minContrastE = detectorA.minContrastE;
  refPoseE = detectorA.refPoseE;
  // The prepared features are not copied; the next init() rebuilds them from the copied collection
  // and settings.
  initializedE = false;
  featuresInUseE.size(0);
  return *this;
}

const ebs_ClassId& vpf_LocalDetector::classId() const { return cid(detectorIndex); }

esm_OutStream& vpf_LocalDetector::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  const bool ascii = vbf_isAscii(outA);
  vbf_writeField(outA, "patch width =          ", patchWidthE);
  vbf_writeField(outA, "patch height =         ", patchHeightE);
  vbf_writeField(outA, "scan width =           ", scanWidthE);
  vbf_writeField(outA, "scan height =          ", scanHeightE);
  vbf_writeField(outA, "interpolated warping = ", interpolatedWarpingE);
  vbf_writeField(outA, "warp scale threshold = ", warpScaleThresholdE);
  vbf_writeMember(outA, "ref graph =         ", refGraphE);
  // The two forms differ in layout. Binary stores the positions here and the label lists after the
  // shape map, whereas text puts the labels and position of each node on one line further down.
  // read() splits along the same lines.
  if (!ascii) nodesE.write(outA);
  vbf_writeMember(outA, "feature arr =       ", featureArrE);
  vbf_writeField(outA, "outlier distance =  ", outlierDistanceE);
  vbf_writeMember(outA, "shape map =         ", shapeMapE);
  if (ascii) {
    outA.write("nodes = ");
    outA.write(nodesE.size());
    outA.put('\n');
    for (int32 i = 0; i < nodesE.size(); ++i) {
      // The second list comes first on the line, and readNodeLines() relies on this order. Missing
      // labels are written as empty strings, so each line has the same number of items.
      labelAt(labelList2E, i).write(outA);
      outA.put(' ');
      labelAt(labelList1E, i).write(outA);
      outA.put(' ');
      labelAt(labelList3E, i).write(outA);
      outA.put(' ');
      nodesE[i].write(outA);
      outA.put('\n');
    }
  } else {
    labelList1E.write(outA);
    labelList2E.write(outA);
    labelList3E.write(outA);
  }
  vbf_writeField(outA, "weighted position =          ", weightedPositionE);
  vbf_writeField(outA, "reset undetected positions = ", resetUndetectedE);
  vbf_writeField(outA, "keep input nodes =           ", keepInputNodesE);
  vbf_writeField(outA, "compact features =           ", compactFeaturesE);
  vbf_writeField(outA, "min contrast =               ", minContrastE);
  vbf_writeMember(outA, "ref pose =                   ", refPoseE);
  return outA;
}

// Reads either up to the end_of_nodes mark, ignoring countA, or exactly countA lines. The three
// label lists and the positions grow together, so they end with equal lengths.
void vpf_LocalDetector::readNodeLines(esm_InStream& inA, bool untilEndA, int32 countA) {
  nodesE.size(0);
  labelList1E.clear();
  labelList2E.clear();
  labelList3E.clear();
  for (int32 i = 0; untilEndA ? !inA.test("end_of_nodes") : i < countA; ++i) {
    ebs_String first, second, third;
    second.read(inA);
    first.read(inA);
    third.read(inA);
    ets_Float2DVec pos;
    pos.read(inA);
    labelList1E.append(first);
    labelList2E.append(second);
    labelList3E.append(third);
    nodesE.append(pos);
  }
}

esm_InStream& vpf_LocalDetector::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vpf_LocalDetector>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    const int32 version = ebs_version(inA, classId(), recordVersion, true);
    const bool ascii = vbf_isAscii(inA);
    initializedE = false;
    featuresInUseE.size(0);

    if (ascii) {
      // A text record may hold a whole list of detectors in place of the fields; the class number
      // that comes next decides.
      ebs_ClassId next;
      next.tryRead(inA);
      if (next.number == ebs_ObjectList().classId().number) {
        // A list of local detectors merged into one, then the settings that
        // apply to the whole.
        ebs_ObjectList list;
        list.read(inA);
        // Has to come before the settings are read, because create() overwrites this detector with
        // the first element of the list and would undo them.
        create(list);
        vbf_readField(inA, "weighted position =", weightedPositionE);
        vbf_readField(inA, "reset undetected positions =", resetUndetectedE);
        vbf_readField(inA, "keep input nodes =", keepInputNodesE);
        vbf_readField(inA, "compact features =", compactFeaturesE);
        vbf_readField(inA, "min contrast =", minContrastE);
        vbf_readMember(inA, "shape map =", shapeMapE);
        vbf_readMember(inA, "ref pose =", refPoseE);
        // The compact setting and the contrast limit may have just changed, so the features must
        // be prepared again.
        initializedE = false;
        return inA;
      }
    }

    vbf_readField(inA, "patch width =", patchWidthE);
    vbf_readField(inA, "patch height =", patchHeightE);
    vbf_readField(inA, "scan width =", scanWidthE);
    vbf_readField(inA, "scan height =", scanHeightE);
    vbf_readField(inA, "interpolated warping =", interpolatedWarpingE);
    vbf_readField(inA, "warp scale threshold =", warpScaleThresholdE);
    vbf_readMember(inA, "ref graph =", refGraphE);
    if (!ascii) nodesE.read(inA);
    vbf_readMember(inA, "feature arr =", featureArrE);
    vbf_readField(inA, "outlier distance =", outlierDistanceE);
    // Before version 102 the record held a pca map and its dimension where the shape map now
    // stands; both are read even when the map is empty, to stay in step with the stream.
    if (version < 102) {
      ebs_ObjectRef pcaMap;
      int32 subDim = 0;
      vbf_readMember(inA, "pca map =", pcaMap);
      vbf_readField(inA, "dim pca sub space =", subDim);
      // Cleared first, so an empty pca map does not leave an earlier shape map in place.
      shapeMapE = ebs_ObjectRef();
      if (!pcaMap.isEmpty()) shapeMapE = convertedPcaMap(pcaMap, subDim);
    } else {
      vbf_readMember(inA, "shape map =", shapeMapE);
    }
    if (ascii) {
      // An older text form starts with this heading and has no count; its lines run to the end
      // mark.
      if (inA.test("scan nodes:")) {
        readNodeLines(inA, true, 0);
      } else {
        inA.read("nodes =");
        int32 count = 0;
        inA.read(count);
        // Each node line holds at least three quoted labels and a position.
        ebs_checkCount(inA, count, 12, readSignature);
        readNodeLines(inA, false, count);
      }
    } else {
      labelList1E.readBlock(inA);
      labelList2E.readBlock(inA);
      labelList3E.readBlock(inA);
    }
    vbf_readField(inA, "weighted position =", weightedPositionE);
    vbf_readField(inA, "reset undetected positions =", resetUndetectedE);
    vbf_readField(inA, "keep input nodes =", keepInputNodesE);
    // Records below 101 do not have these two fields, and those below 103 have no reference pose.
    // Reading them regardless would take the next item of the stream for a field.
    if (version >= 101) {
      vbf_readField(inA, "compact features =", compactFeaturesE);
      vbf_readField(inA, "min contrast =", minContrastE);
    }
    if (version >= 103) vbf_readMember(inA, "ref pose =", refPoseE);
    initializedE = false;
    // Waits until nodes, labels and features have all been read, as it filters them by a common
    // index.
    removeDisabledNodes();
    return inA;
  });
}

// Drops the nodes whose second label is "-", together with their labels and features. With second
// labels a, - and c the kept indices are 0 and 2, and the same indices then pick the features, so
// each remaining node keeps its own.
void vpf_LocalDetector::removeDisabledNodes() {
  const int32 n = nodesE.size();
  ebs_IntArr kept;
  for (int32 i = 0; i < n; ++i) {
    if (!(labelAt(labelList2E, i) == ebs_String("-"))) kept.append(i);
  }
  // Without a disabled node nothing is rebuilt, and the feature collection stays the same object.
  if (kept.size() == n) return;
  ege_Cluster2D nodes;
  ebs_StringList l1, l2, l3;
  for (int32 k = 0; k < kept.size(); ++k) {
    const int32 i = kept[k];
    nodes.append(nodesE[i]);
    l1.append(labelAt(labelList1E, i));
    l2.append(labelAt(labelList2E, i));
    l3.append(labelAt(labelList3E, i));
  }
  nodesE = nodes;
  labelList1E = l1;
  labelList2E = l2;
  labelList3E = l3;
  const ebs_ObjectCollection* features = collectionOf(featureArrE);
  // The nodes and labels are already filtered here; without a collection there is nothing left to
  // match.
  if (features == nullptr) return;
  // Only the features of existing elements can be kept.
  ebs_IntArr present;
  for (int32 k = 0; k < kept.size(); ++k) {
    if (kept[k] < features->size()) present.append(kept[k]);
  }
  // The first element decides for the whole collection: if it is itself a collection, the elements
  // are levels, otherwise they are the features of the nodes.
  const bool perLevel = features->size() > 0 && dynamic_cast<const ebs_ObjectCollection*>(
                                                    features->elementPtr(0).get()) != nullptr;
  if (!perLevel) {
    featureArrE = selected(*features, present);
    return;
  }
  // One collection per level: the selection applies to each of them.
  ebs_ObjectArr levels;
  levels.assign(*features, 0);
  for (int32 l = 0; l < levels.size(); ++l) {
    const ebs_ObjectCollection* level = collectionOf(levels[l]);
    // A level that is no collection stays as it is, so the number and order of the levels do not
    // change.
    if (level == nullptr) continue;
    ebs_IntArr inLevel;
    for (int32 k = 0; k < kept.size(); ++k) {
      // Levels may differ in length, so each is checked against its own size.
      if (kept[k] < level->size()) inLevel.append(kept[k]);
    }
    levels[l] = selected(*level, inLevel);
  }
  featureArrE = collectionLike(features->classId(), levels);
}

ets_Float2DVec vpf_LocalDetector::refPose() const { return ets_Float2DVec(refPoseE.x, refPoseE.y); }

void vpf_LocalDetector::create(const ebs_ObjectCollection& detectorArrE) {
  // The first element supplies the settings, so an empty collection gives nothing to start from.
  if (detectorArrE.size() == 0) throw ert_Error("%s:\narray is empty", createSignature);
  // The elements are held apart first, so a collection that holds this
  // detector itself is read before it changes.
  ebs_ObjectArr elements;
  elements.assign(detectorArrE, 0);
  *this = elements.elementObject(0);
  // The first element went through the general assignment and may itself be a collection of
  // detectors; each further one must be a vpf_LocalDetector, as merge() adds it node by node.
  for (int32 i = 1; i < elements.size(); ++i) {
    const vpf_LocalDetector* d =
        dynamic_cast<const vpf_LocalDetector*>(elements.elementPtr(i).get());
    if (d == nullptr) {
      const ebs_ObjectPtr element = elements.elementPtr(i);
      throw ert_Error("%s:\ninvalid detector in array (%s)", createSignature,
                      element ? element->classId().name : "NULL");
    }
    merge(*d);
  }
  initializedE = false;
  featuresInUseE.size(0);
  // Done once, after the merging, when nodes and features have reached their final indices.
  removeDisabledNodes();
}

// Appends the nodes, labels and features of another detector. The outlier distance, reference
// graph, shape map and output settings stay those of this detector and are not compared.
void vpf_LocalDetector::merge(const vde_LocalDetector& detectorA) {
  const vpf_LocalDetector* d = dynamic_cast<const vpf_LocalDetector*>(&detectorA);
  if (d == nullptr) {
    throw ert_Error("%s:\nIncorrect detector (%s)", mergeSignature, detectorA.classId().name);
  }
  // One warp and one scan serve all nodes, so the patch size, the scan range and the warp settings
  // must agree before anything changes.
  if (d->patchWidthE != patchWidthE) throw ert_Error("%s:\npatchWidthE differs", mergeSignature);
  if (d->patchHeightE != patchHeightE) throw ert_Error("%s:\npatchHeightE differs", mergeSignature);
  if (d->scanWidthE != scanWidthE) throw ert_Error("%s:\nscanWidthE differs", mergeSignature);
  if (d->scanHeightE != scanHeightE) throw ert_Error("%s:\nscanHeightE differs", mergeSignature);
  if (d->interpolatedWarpingE != interpolatedWarpingE) {
    throw ert_Error("%s:\ninterpolatedWarpingE differs", mergeSignature);
  }
  if (!(d->warpScaleThresholdE == warpScaleThresholdE)) {
    throw ert_Error("%s:\nwarpScaleThresholdE differs", mergeSignature);
  }
  // Copied before anything changes, so merging a detector into itself
  // doubles its nodes.
  const vpf_LocalDetector other(*d);
  ebs_ObjectArr features;
  if (const ebs_ObjectCollection* own = collectionOf(featureArrE)) features.assign(*own, 0);
  if (const ebs_ObjectCollection* added = collectionOf(other.featureArrE)) {
    for (int32 i = 0; i < added->size(); ++i) {
      const ebs_ObjectPtr element = added->elementPtr(i);
      // An empty element still takes up a slot, otherwise the features after it would move to the
      // wrong nodes. With 3 nodes and 3 features here, the first appended node and its feature
      // both get index 3.
      ebs_ObjectRef& slot = features.push();
      if (element) {
        slot = *element;
      } else {
        slot = ebs_ObjectRef();
      }
    }
  }
  // Labels are kept aligned with the nodes, so the appended labels stay
  // with their nodes.
  const int32 n = nodesE.size();
  labelList1E.size(n);
  labelList2E.size(n);
  labelList3E.size(n);
  for (int32 i = 0; i < other.nodesE.size(); ++i) {
    nodesE.append(other.nodesE[i]);
    labelList1E.append(labelAt(other.labelList1E, i));
    labelList2E.append(labelAt(other.labelList2E, i));
    labelList3E.append(labelAt(other.labelList3E, i));
  }
  // The merged features are stored as a plain object array, whatever class of collection was there
  // before.
  featureArrE = features;
  initializedE = false;
  // Run at once, so a collection that init() refuses is reported by the merge and not by a later
  // process().
  init();
}

void vpf_LocalDetector::init() const {
  if (initializedE) return;
  // Emptied before the checks: after a throw the detector has no features in use and still counts
  // as not initialised, so the next call checks again.
  featuresInUseE.size(0);
  // A detector without features is accepted here. If it has nodes, checkFeatures() refuses it in
  // process().
  if (featureArrE.isEmpty()) {
    initializedE = true;
    return;
  }
  const ebs_ObjectCollection* collection = collectionOf(featureArrE);
  if (collection == nullptr) {
    throw ert_Error("%s:\nfeatureArrE contains wrong object (%s)", initSignature,
                    featureArrE.objectPtr->classId().name);
  }
  // The node scan takes one feature per node; per-level collections have
  // no scan here.
  if (collection->size() > 0 &&
      dynamic_cast<const ebs_ObjectCollection*>(collection->elementPtr(0).get()) != nullptr) {
    throw ert_Error(
        "%s:\nfeatureArrE holds per-level feature collections, which the node scan "
        "does not take",
        initSignature);
  }
  if (compactFeaturesE) {
    if (minContrastE < 1.0f) {
      throw ert_Error(
          "%s:\nUse of compact features but minContrastE < 1.0When using compact features keep "
          "the contrast limit at or above 1.0 to avoid overflow",
          initSignature);
    }
    ebs_ObjectArr converted;
    converted.assign(*collection, 1);
    for (int32 i = 0; i < converted.size(); ++i) {
      const ebs_ObjectPtr element = converted.elementPtr(i);
      // Elements that are no vpf_RectFeature keep their form, so a collection may mix kinds.
      if (const vpf_RectFeature* rect = dynamic_cast<const vpf_RectFeature*>(element.get())) {
        converted[i] = vpf_CompactRectFeature(*rect);
      }
    }
    // The converted collection keeps its class, so a later write stores
    // the compact features.
    featureArrE = collectionLike(collection->classId(), converted);
    // The old pointer refers to the collection just replaced, so it is fetched again before the
    // features are taken from it.
    collection = collectionOf(featureArrE);
  }
  featuresInUseE.assign(*collection, 1);
  initializedE = true;
}

void vpf_LocalDetector::checkFeatures(int32 nodeCountA) const {
  // More features than nodes are accepted, and the surplus is never scanned.
  if (featuresInUseE.size() < nodeCountA) {
    throw ert_Error("%s:\nfeatureArrE holds %i features for %i scan nodes", processSignature,
                    featuresInUseE.size(), nodeCountA);
  }
  // scanNodes() casts each element without a check of its own, so a missing or foreign element
  // must be caught here, with its index.
  for (int32 i = 0; i < nodeCountA; ++i) {
    const vpf_Feature* f = dynamic_cast<const vpf_Feature*>(featuresInUseE.elementPtr(i).get());
    if (f == nullptr) {
      throw ert_Error("%s:\nfeatureArrE element %i is empty or no vpf_Feature", processSignature,
                      i);
    }
    // The scanner keeps the patch size inside its tables; a larger feature
    // would read past them.
    if (f->patchWidth() > patchWidthE || f->patchHeight() > patchHeightE) {
      throw ert_Error("%s:\nfeatureArrE element %i has a patch of %i x %i, larger than %i x %i",
                      processSignature, i, f->patchWidth(), f->patchHeight(), patchWidthE,
                      patchHeightE);
    }
  }
}

void vpf_LocalDetector::scanNodes() const {
  const int32 pw = patchWidthE, ph = patchHeightE;
  // The limit is the pixel count times the minimum contrast, squared: a 24 x 20 patch with
  // contrast 1 gives 480 * 480 = 230400.
  const float n = static_cast<float>(pw * ph) * minContrastE;
  const float contrastThr = n * n;
  scannerE.assign(warpedImageE);
  scannerE.patchWidthE = pw;
  scannerE.patchHeightE = ph;
  const int32 count = expectedE.size();
  foundE.size(count);
  nodeActArrE.size(count);
  // The region is the patch plus the scan range, centred on the expected position. With patch 24,
  // scan 8 and an expected x of 100 it spans 84 to 116; windows start between 84 and 92, so their
  // centres stay within 4 pixels of 100.
  const float w = static_cast<float>(pw + scanWidthE);
  const float h = static_cast<float>(ph + scanHeightE);
  // The scanner reports the top-left corner of a window, while nodes are centres; this offset
  // converts one into the other.
  const ets_Float2DVec halfWindow(static_cast<float>(pw) * 0.5f, static_cast<float>(ph) * 0.5f);
  for (int32 i = 0; i < count; ++i) {
    const ets_Float2DVec e = expectedE[i];
    ets_IntRect region;
    region.set(rounded16(e.x - w / 2), rounded16(e.y - h / 2), rounded16(e.x + w / 2),
               rounded16(e.y + h / 2));
    scannerE.scanRegion(region);
    const vpf_Feature& feature = dynamic_cast<const vpf_Feature&>(*featuresInUseE.elementPtr(i));
    const ets_IntRect& r = scannerE.regionE;
    // A region (clipped to the image) too small for one window has nothing
    // to read: the node is not found.
    const bool fits = static_cast<int64>(r.vecMin.x) + pw <= r.vecMax.x &&
                      static_cast<int64>(r.vecMin.y) + ph <= r.vecMax.y;
    double sum = 0;
    // Lies below any confidence, so the first window replaces it. A node whose region has no room
    // for a window keeps it and counts as not found.
    float best = -FLT_MAX;
    double sx = 0, sy = 0;
    ets_Float2DVec bestPos(static_cast<float>(r.vecMin.x), static_cast<float>(r.vecMin.y));
    if (fits) {
      bestPos = ets_Float2DVec(0, 0);
      // The first window is evaluated before next() moves on, which is why the fit is tested
      // beforehand.
      do {
        const float c = confidence(scannerE.activity(feature, contrastThr));
        // Only windows with positive confidence add to the sum and to the weighted position; the
        // others can matter only as the best one.
        if (c > 0) {
          sum += c;
          if (weightedPositionE) {
            sx += static_cast<double>(c) * scannerE.xE;
            sy += static_cast<double>(c) * scannerE.yE;
          }
        }
        // A strict comparison, so the first of several equally good windows is kept.
        if (c > best) {
          best = c;
          bestPos =
              ets_Float2DVec(static_cast<float>(scannerE.xE), static_cast<float>(scannerE.yE));
        }
      } while (scannerE.next(1));
    }
    const float sumF = static_cast<float>(sum);
    if (sumF > 0 && weightedPositionE) {
      // Confidences 0.2 at x = 10 and 0.6 at x = 14 give (2 + 8.4) / 0.8 = 13, to which half the
      // window is added.
      const float inv = 1.0f / sumF;
      foundE[i] =
          ets_Float2DVec(static_cast<float>(sx) * inv, static_cast<float>(sy) * inv) + halfWindow;
    } else {
      foundE[i] = bestPos + halfWindow;
    }
    // The sum grows with the number of agreeing windows and can exceed 1. Without a positive
    // window the best confidence stands instead, at most 0, and a negative value marks the node as
    // not found.
    nodeActArrE[i] = sumF > 0 ? sumF : best;
  }
}

float vpf_LocalDetector::process(const eim_ByteImage& imageA, const egp_SpatialGraph& inGraphA,
                                 egp_SpatialGraph& outGraphA) const {
  init();
  const egp_SpatialGraph* ref = dynamic_cast<const egp_SpatialGraph*>(refGraphE.objectPtr.get());
  if (ref == nullptr) {
    throw ert_Error("%s:\nrefGraphE missing or no egp_SpatialGraph", processSignature);
  }
  if (patchWidthE < 1 || patchHeightE < 1) {
    throw ert_Error("%s:\npatch (%i x %i) is empty", processSignature, patchWidthE, patchHeightE);
  }
  const int32 n = nodesE.size();
  // Checked before any image work, so a detector that does not fit fails without warping.
  checkFeatures(n);
  // The graphs are sets of landmarks: every step pairs and moves every node,
  // a node in no group included, on copies whose nodes all carry the
  // all-nodes bit; the result keeps the nodes' own groups.
  egp_SpatialGraph input(inGraphA);
  egp_selectEveryNode(input);
  egp_SpatialGraph everyRef(*ref);
  egp_selectEveryNode(everyRef);

  // Maps the input graph close to the reference, so scale and rotation are taken out before the
  // image is scanned. The same transform later drives the warp, and its inverse leads back to the
  // image.
  ets_Float2DAlt alt = egp_alt2D(input, everyRef, ets_RIGID_MIRROR);
  workGraphE = input;
  workGraphE.mapXY(alt, allNodes);
  // The map leads from the reference to the aligned input. It carries the scan nodes, which are
  // given in reference coordinates, to their expected places.
  egp_rbfMap2D(everyRef, workGraphE, rbfMapE, ets_RIGID_MIRROR, ege_RBF_LINEAR);
  ege_mapCluster2D(rbfMapE, nodesE, expectedE);
  // From here on the work graph is the bent reference, so the result has the reference's nodes
  // even where the input lacks some.
  workGraphE = everyRef;
  workGraphE.mapXY(rbfMapE, allNodes);

  double quality = 0;
  // With no scan nodes the block below is skipped: the quality stays 0 and the result is the
  // predicted graph mapped back to the image.
  nodeActArrE.size(n);
  if (n > 0) {
    const ets_FloatRect box = expectedE.boundingBox();
    // Half a scan region plus one pixel on each side, so the regions of the outermost nodes still
    // lie inside the warped frame. Patch 24 with scan 8 gives 17.
    const float mx = static_cast<float>(scanWidthE + patchWidthE) * 0.5f + 1;
    const float my = static_cast<float>(scanHeightE + patchHeightE) * 0.5f + 1;
    const float x1 = box.vecMin.x - mx, y1 = box.vecMin.y - my;
    const float x2 = box.vecMax.x + mx, y2 = box.vecMax.y + my;
    const float fw = x2 - x1, fh = y2 - y1;
    // Phrased as a condition that must hold, so a frame size that is not a number is refused as
    // well. It also guards the conversion of the sizes to integers.
    if (!(fw >= 1 && fw <= maxFrameSide && fh >= 1 && fh <= maxFrameSide)) {
      throw ert_Error("%s:\nwarp frame of %g x %g pixels out of range", processSignature,
                      static_cast<double>(fw), static_cast<double>(fh));
    }
    const ets_Float2DVec shift(-x1, -y1);
    // The nodes, the graph and the transform all move into the frame's coordinates together. As
    // the transform then contains the shift, its inverse at the end undoes both.
    expectedE += shift;
    workGraphE.translateXY(shift, allNodes);
    alt.vec.x -= x1;
    alt.vec.y -= y1;
    eim_filterWarp(warpedImageE, imageA, alt, static_cast<int32>(fw), static_cast<int32>(fh),
                   warpBufE, interpolatedWarpingE, warpScaleThresholdE);
    scanNodes();

    // A distance of 0 or less switches this test off. Otherwise one rigid transform is fitted from
    // the expected to the found positions, and a node too far from its fitted place is marked as
    // not found. With distance 5 an offset of (3, 4) still passes, since 25 is not above 25, while
    // (4, 4) with 32 fails.
    if (outlierDistanceE > 0) {
      const ets_Float2DAlt fit = expectedE.alt(foundE, ets_RIGID_MIRROR);
      const float limit = outlierDistanceE * outlierDistanceE;
      for (int32 i = 0; i < n; ++i) {
        const ets_Float2DVec d = foundE[i] - fit.map(expectedE[i]);
        if (d.sqrNorm() > limit) nodeActArrE[i] = -1.0f;
      }
    }

    if (resetUndetectedE) {
      for (int32 i = 0; i < n; ++i) {
        // An undetected node falls back to its prediction and so holds the graph there; all nodes
        // then take part in the final map.
        if (nodeActArrE[i] < 0) foundE[i] = expectedE[i];
      }
      workClusterE = expectedE;
    } else {
      // The better half always, then every further node that was found.
      ebs_FloatArr sorted;
      nodeOrderE = sorted.sortIndexArr(nodeActArrE, 1);
      // With five activities 0.9, 0.5, 0.3, -0.2 and -1 this starts at 2 and advances to 3. With
      // only one node found, the second best would be kept too, although it counts as undetected.
      int32 k = n / 2;
      while (k < n && nodeActArrE[nodeOrderE[k]] >= 0) ++k;
      ege_Cluster2D keptFound;
      workClusterE.size(0);
      for (int32 r = 0; r < k; ++r) {
        // Expected and found positions are appended in the same order, as the map pairs them by
        // index.
        workClusterE.append(expectedE[nodeOrderE[r]]);
        keptFound.append(foundE[nodeOrderE[r]]);
      }
      foundE = keptFound;
    }

    double mean = 0;
    int32 found = 0;
    for (int32 i = 0; i < n; ++i) {
      if (nodeActArrE[i] >= 0) {
        mean += nodeActArrE[i];
        ++found;
      }
    }
    mean = found > 0 ? mean / found : 1.0;
    // Four nodes, three of them found with mean activity 0.8, give (3 - 0.2) / 4 = 0.7. With none
    // found the mean is taken as 1, which makes the quality 0. A mean above 1 lifts the value
    // above the share of nodes found.
    quality = (found - (1 - mean)) / n;

    rbfMapE.rbfType(ege_RBF_LINEAR);
    rbfMapE.altType(ets_RIGID_MIRROR);
    rbfMapE.srcCluster(workClusterE, true);
    rbfMapE.dstCluster(foundE, true);
    // Builds the map from the kept expected positions to the found ones, after types and clusters
    // are set; applied next, it moves the predicted graph by the measured displacements.
    rbfMapE.init();
    workGraphE.mapXY(rbfMapE, allNodes);
  }
  // Returns from the warp frame to image coordinates, and must precede the adding of input nodes,
  // whose positions are already in the image.
  workGraphE.mapXY(alt.inverted(), allNodes);

  if (keepInputNodesE) {
    // The ids are taken once, before nodes are added, so two input nodes sharing an id that the
    // result lacks are both added.
    const ebs_IntArr ids = workGraphE.idArr(allNodes);
    for (int32 i = 0; i < input.nodeCount(); ++i) {
      const egp_SpatialNode& node = input.node(i);
      bool present = false;
      for (int32 j = 0; j < ids.size() && !present; ++j) present = ids[j] == node.id;
      if (present) continue;
      egp_SpatialNode& added = dynamic_cast<egp_SpatialNode&>(workGraphE.insertNode());
      added = node;
      // The working copy carries the all-nodes bit, so the group bits come from the caller's
      // graph, where the node has the same index.
      added.bf = inGraphA.node(i).bf;
    }
  }
  // Replaces the working bits with the reference's groups before the shape map receives the graph.
  egp_copyGroups(*ref, workGraphE);
  if (!shapeMapE.isEmpty()) {
    const egp_SpatialMap* map = dynamic_cast<const egp_SpatialMap*>(shapeMapE.objectPtr.get());
    if (map == nullptr) {
      throw ert_Error("%s:\nwrong shape map attached (%s)", processSignature,
                      shapeMapE.objectPtr->classId().name);
    }
    // The map writes into the work graph, so it reads from a copy.
    const egp_SpatialGraph shaped(workGraphE);
    map->map(shaped, workGraphE);
  }
  // Set after the shape map, so nothing the map writes can replace it.
  workGraphE.principalMat = vde_poseMat(refPoseE, vde_EULER_CONVENTION_0);
  // The output is assigned only here: an earlier throw leaves it unchanged, and it may be the same
  // object as the input graph.
  outGraphA = workGraphE;
  return static_cast<float>(quality);
}
