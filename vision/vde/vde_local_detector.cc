#include "vision/vde/vde_local_detector.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "vision/vde/vde_library.h"
#include "vision/vde/vde_pose.h"

namespace {

constexpr int32 localDetectorIndex = 4;
constexpr int32 sequenceIndex = 6;
constexpr int32 prlArrIndex = 7;
constexpr int32 poseDetectorIndex = 8;
constexpr float lowestConf = -3.4028235e38f;

constexpr const char* prlArrSignature =
    "float vde_LocalDetectorPrlArr::process( const eim_Image& imageA, const egp_SpatialGraph& "
    "inGraphA, egp_SpatialGraph& outGraphA ) const";
constexpr const char* sequenceSignature = "float vde_LocalDetectorSequence::process( .... )";
constexpr const char* poseSignature = "float vde_LocalPoseDetector::process( .... )";
constexpr const char* idMapSignature =
    "ebs_IntArr vde_LocalPoseDetector::idMap( const ebs_IntAssoc& assocA ) const";
constexpr const char* mirrorSignature =
    "void vde_LocalPoseDetector::mirrorNodeIds( egp_SpatialGraph& graphA ) const";

const ebs_ClassId& cid(int32 indexA) { return vde_classIdArr[indexA]; }

bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

void writeLabel(esm_OutStream& outA, const char* labelA, size_t widthA) {
  outA.write(labelA);
  for (size_t n = strlen(labelA); n < widthA; ++n) outA.put(' ');
}

// Appends a node with nodeA's id, group field and position.
egp_SpatialNode& appendNode(egp_SpatialGraph& graphA, const egp_SpatialNode& nodeA) {
  egp_SpatialNode& node = dynamic_cast<egp_SpatialNode&>(graphA.insertNode());
  node.id = nodeA.id;
  node.bf = nodeA.bf;
  node.pos = nodeA.pos;
  return node;
}

// The (tilt, pan) mean of the reference poses of a collection's elements.
ets_Float2DVec meanRefPose(const ebs_ObjectCollection& collectionA) {
  const int32 n = collectionA.size();
  if (n == 0) return ets_Float2DVec(0, 0);
  ets_Float2DVec sum(0, 0);
  for (int32 i = 0; i < n; ++i) {
    const vde_LocalDetector* detector =
        dynamic_cast<const vde_LocalDetector*>(&collectionA.elementObject(i));
    if (detector == nullptr) {
      throw ert_Error(
          "ets_Float2DVec %s::refPose() const:\nelement %i is %s (must be vde_LocalDetector)",
          collectionA.classId().name, i, collectionA.elementObject(i).classId().name);
    }
    sum += detector->refPose();
  }
  sum *= 1.0f / static_cast<float>(n);
  return sum;
}

}  // namespace

// ---------------------------------------------------------------- vde_LocalDetector

const ebs_ClassId& vde_LocalDetector::classId() const { return cid(localDetectorIndex); }

float vde_LocalDetector::process(const eim_Image& imageA, const egp_SpatialGraph& inGraphA,
                                 egp_SpatialGraph& outGraphA) const {
  const eim_ByteImage* byteImage = dynamic_cast<const eim_ByteImage*>(&imageA);
  if (byteImage == nullptr) {
    throw ert_Error(
        "%s:\n%s is not handled in %s",
        "float vde_LocalDetector::process( const eim_Image& imageA, const egp_SpatialGraph& "
        "inGraphA, egp_SpatialGraph& outGraphA ) const",
        imageA.classId().name, classId().name);
  }
  return process(*byteImage, inGraphA, outGraphA);
}

float vde_LocalDetector::process(const eim_ByteImage& imageA, const egp_SpatialGraph& inGraphA,
                                 egp_SpatialGraph& outGraphA) const {
  return process(static_cast<const eim_Image&>(imageA), inGraphA, outGraphA);
}

// ---------------------------------------------------------------- vde_LocalDetectorPrlArr

ebs_Object& vde_LocalDetectorPrlArr::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vde_LocalDetectorPrlArr>(objectA, cid(prlArrIndex), true);
}

vde_LocalDetector& vde_LocalDetectorPrlArr::operator=(const vde_LocalDetector& detectorA) {
  return *this = ebs_convertible<vde_LocalDetectorPrlArr>(detectorA, cid(prlArrIndex), true);
}

vde_LocalDetectorPrlArr& vde_LocalDetectorPrlArr::operator=(
    const vde_LocalDetectorPrlArr& detectorA) {
  if (&detectorA == this) return *this;
  arrRefE.objectPtr = detectorA.arrRefE.objectPtr;
  fusionMethodE = detectorA.fusionMethodE;
  return *this;
}

const ebs_ClassId& vde_LocalDetectorPrlArr::classId() const { return cid(prlArrIndex); }

esm_OutStream& vde_LocalDetectorPrlArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), 101, true);
  if (isAscii(outA)) outA.write("arr = ");
  arrRefE.write(outA);
  if (isAscii(outA)) outA.write("\nfusion method = ");
  fusionMethodE.write(outA);
  if (isAscii(outA)) outA.put('\n');
  return outA;
}

esm_InStream& vde_LocalDetectorPrlArr::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vde_LocalDetectorPrlArr>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    const int32 version = ebs_version(inA, classId(), 101, true);
    if (isAscii(inA)) inA.read("arr =");
    arrRefE.read(inA);
    fusionMethodE = "";
    if (version >= 101) {
      if (isAscii(inA)) inA.read("fusion method =");
      fusionMethodE.read(inA);
    }
    return inA;
  });
}

ets_Float2DVec vde_LocalDetectorPrlArr::refPose() const {
  if (arrRefE.isEmpty()) return ets_Float2DVec(0, 0);
  const ebs_ObjectCollection* arr =
      dynamic_cast<const ebs_ObjectCollection*>(arrRefE.objectPtr.get());
  if (arr == nullptr) return ets_Float2DVec(0, 0);
  return meanRefPose(*arr);
}

float vde_LocalDetectorPrlArr::process(const eim_Image& imageA, const egp_SpatialGraph& inGraphA,
                                       egp_SpatialGraph& outGraphA) const {
  if (arrRefE.isEmpty()) throw ert_Error("%s:\narray is empty", prlArrSignature);
  const ebs_ObjectCollection* arr =
      dynamic_cast<const ebs_ObjectCollection*>(arrRefE.objectPtr.get());
  if (arr == nullptr) {
    throw ert_Error("%s:\nwrong array object (%s)", prlArrSignature,
                    arrRefE.objectPtr->classId().name);
  }
  const int32 n = arr->size();
  if (n == 0) throw ert_Error("%s:\narray is empty", prlArrSignature);
  auto element = [&](int32 iA) -> const vde_LocalDetector& {
    const ebs_Object& object = arr->elementObject(iA);
    const vde_LocalDetector* detector = dynamic_cast<const vde_LocalDetector*>(&object);
    if (detector == nullptr) {
      throw ert_Error("%s:\narray contains wrong detector object (%s)", prlArrSignature,
                      object.classId().name);
    }
    return *detector;
  };

  // The input is kept apart: it may be the output graph too.
  const egp_SpatialGraph input(inGraphA);
  egp_SpatialGraph result;
  float conf = 0;
  const char* method = fusionMethodE.cStr();
  if (strcmp(method, "") == 0 || strcmp(method, "max conf") == 0) {
    float best = lowestConf;
    for (int32 i = 0; i < n; ++i) {
      egp_SpatialGraph t;
      const float c = element(i).process(imageA, input, t);
      if (c > best) {
        result = t;
        best = c;
      }
    }
    conf = best;
  } else if (strcmp(method, "append nodes") == 0) {
    float sum = 0;
    for (int32 i = 0; i < n; ++i) {
      egp_SpatialGraph t;
      sum += element(i).process(imageA, input, t);
      if (i == 0) {
        result = t;
        continue;
      }
      for (int32 k = 0; k < t.nodeCount(); ++k) appendNode(result, t.node(k));
    }
    conf = sum / static_cast<float>(n);
  } else if (strcmp(method, "fuse graphs") == 0) {
    // Node positions are summed weighted by confidence, beside each node's
    // weight, and divided by the weight at the end.
    egp_SpatialGraph fused;
    std::vector<float> weights;
    ets_Float3DMat s;
    float w = 0;
    int32 p = 0;
    for (int32 i = 0; i < n; ++i) {
      egp_SpatialGraph t;
      const float c = element(i).process(imageA, input, t);
      if (!(c > 0)) continue;
      s += t.principalMat * c;
      ++p;
      w += c;
      for (int32 k = 0; k < t.nodeCount(); ++k) {
        const egp_SpatialNode& node = t.node(k);
        ets_Float3DVec weighted = node.pos;
        weighted *= c;
        const int32 index = fused.nodeIndex(node.id);
        if (index >= 0 && index < fused.nodeCount()) {
          fused.node(index).pos += weighted;
          weights[static_cast<size_t>(index)] += c;
        } else {
          appendNode(fused, node).pos = weighted;
          weights.push_back(c);
        }
      }
    }
    if (p == 0) {
      // Nothing contributed: the input stays, as with "max conf", rather
      // than an empty graph with a zero matrix.
      outGraphA = input;
      return 0;
    }
    if (w > 0) {
      for (float& element : s.arrE) element /= w;
    }
    fused.principalMat = s;
    for (int32 k = 0; k < fused.nodeCount(); ++k) {
      ets_Float3DVec& pos = fused.node(k).pos;
      const float weight = weights[static_cast<size_t>(k)];
      pos = ets_Float3DVec(pos.x / weight, pos.y / weight, pos.z / weight);
    }
    result = fused;
    conf = w / static_cast<float>(p);
  } else {
    throw ert_Error("%s:\nUnhandled fusion method '%s'", prlArrSignature, method);
  }
  if (conf < 0) {
    result = input;
    conf = 0;
  }
  outGraphA = result;
  return conf;
}

// ---------------------------------------------------------------- vde_LocalDetectorSequence

ebs_Object& vde_LocalDetectorSequence::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vde_LocalDetectorSequence>(objectA, cid(sequenceIndex), true);
}

vde_LocalDetector& vde_LocalDetectorSequence::operator=(const vde_LocalDetector& detectorA) {
  return *this = ebs_convertible<vde_LocalDetectorSequence>(detectorA, cid(sequenceIndex), true);
}

vde_LocalDetectorSequence& vde_LocalDetectorSequence::operator=(
    const vde_LocalDetectorSequence& detectorA) {
  if (&detectorA == this) return *this;
  sequenceE = detectorA.sequenceE;
  return *this;
}

const ebs_ClassId& vde_LocalDetectorSequence::classId() const { return cid(sequenceIndex); }

esm_OutStream& vde_LocalDetectorSequence::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), 100, true);
  if (isAscii(outA)) outA.write("sequence = ");
  sequenceE.write(outA);
  if (isAscii(outA)) outA.put('\n');
  return outA;
}

esm_InStream& vde_LocalDetectorSequence::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vde_LocalDetectorSequence>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), 100, true);
    if (isAscii(inA)) inA.read("sequence =");
    sequenceE.read(inA);
    return inA;
  });
}

ets_Float2DVec vde_LocalDetectorSequence::refPose() const { return meanRefPose(sequenceE); }

float vde_LocalDetectorSequence::process(const eim_Image& imageA, const egp_SpatialGraph& inGraphA,
                                         egp_SpatialGraph& outGraphA) const {
  egp_SpatialGraph t(inGraphA);
  const int32 n = sequenceE.size();
  float sum = 0;
  for (int32 i = 0; i < n; ++i) {
    const ebs_Object& object = sequenceE.elementObject(i);
    const vde_LocalDetector* detector = dynamic_cast<const vde_LocalDetector*>(&object);
    if (detector == nullptr) {
      throw ert_Error("%s:\nsequenceE[%i] is %s (must be vde_LocalDetector)", sequenceSignature, i,
                      object.classId().name);
    }
    sum += detector->process(imageA, t, t);
  }
  outGraphA = t;
  return n > 0 ? sum / static_cast<float>(n) : 0.0f;
}

// ---------------------------------------------------------------- vde_LocalPoseDetector

ebs_Object& vde_LocalPoseDetector::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vde_LocalPoseDetector>(objectA, cid(poseDetectorIndex), true);
}

vde_LocalDetector& vde_LocalPoseDetector::operator=(const vde_LocalDetector& detectorA) {
  return *this = ebs_convertible<vde_LocalPoseDetector>(detectorA, cid(poseDetectorIndex), true);
}

vde_LocalPoseDetector& vde_LocalPoseDetector::operator=(const vde_LocalPoseDetector& detectorA) {
  if (&detectorA == this) return *this;
  detectorRefE.objectPtr = detectorA.detectorRefE.objectPtr;
  nodeIdMapRefE.objectPtr = detectorA.nodeIdMapRefE.objectPtr;
  enforcePanSymmetryE = detectorA.enforcePanSymmetryE;
  tiltDevE = detectorA.tiltDevE;
  panDevE = detectorA.panDevE;
  return *this;
}

const ebs_ClassId& vde_LocalPoseDetector::classId() const { return cid(poseDetectorIndex); }

esm_OutStream& vde_LocalPoseDetector::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), 100, true);
  if (!isAscii(outA)) {
    detectorRefE.write(outA);
    nodeIdMapRefE.write(outA);
    outA.write(enforcePanSymmetryE);
    outA.write(tiltDevE);
    return outA.write(panDevE);
  }
  writeLabel(outA, "detector =", 23);
  detectorRefE.write(outA);
  outA.put('\n');
  writeLabel(outA, "node id map =", 23);
  nodeIdMapRefE.write(outA);
  outA.put('\n');
  writeLabel(outA, "enforce pan symmetry =", 23);
  outA.writeBoolAscii(enforcePanSymmetryE);
  outA.put('\n');
  writeLabel(outA, "tilt dev =", 23);
  outA.write(tiltDevE);
  outA.put('\n');
  writeLabel(outA, "pan dev =", 23);
  outA.write(panDevE);
  outA.put('\n');
  return outA;
}

esm_InStream& vde_LocalPoseDetector::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vde_LocalPoseDetector>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), 100, true);
    const bool ascii = isAscii(inA);
    if (ascii) inA.read("detector =");
    detectorRefE.read(inA);
    if (ascii) inA.read("node id map =");
    nodeIdMapRefE.read(inA);
    if (ascii) inA.read("enforce pan symmetry =");
    inA.read(enforcePanSymmetryE);
    if (ascii) inA.read("tilt dev =");
    inA.read(tiltDevE);
    if (ascii) inA.read("pan dev =");
    inA.read(panDevE);
    if (!nodeIdMapRefE.isEmpty()) {
      if (const ebs_IntAssoc* registry =
              dynamic_cast<const ebs_IntAssoc*>(nodeIdMapRefE.objectPtr.get())) {
        nodeIdMapRefE = idMap(*registry);
      }
    }
    return inA;
  });
}

ets_Float2DVec vde_LocalPoseDetector::refPose() const {
  const vde_LocalDetector* detector =
      detectorRefE.isEmpty() ? nullptr
                             : dynamic_cast<const vde_LocalDetector*>(detectorRefE.objectPtr.get());
  if (detector == nullptr) {
    throw ert_Error("%s:\nMissing or incorrect detector object",
                    "ets_Float2DVec vde_LocalPoseDetector::refPose() const");
  }
  ets_Float2DVec pose = detector->refPose();
  if (enforcePanSymmetryE) pose.y = 0;
  return pose;
}

float vde_LocalPoseDetector::process(const eim_Image& imageA, const egp_SpatialGraph& inGraphA,
                                     egp_SpatialGraph& outGraphA) const {
  const vde_LocalDetector* detector =
      detectorRefE.isEmpty() ? nullptr
                             : dynamic_cast<const vde_LocalDetector*>(detectorRefE.objectPtr.get());
  if (detector == nullptr)
    throw ert_Error("%s:\nMissing or incorrect detector object", poseSignature);
  const ets_Float3DVec angles = vde_poseVec(inGraphA.principalMat, vde_EULER_CONVENTION_0);
  const float tilt = angles.x;
  const float pan = angles.y;
  const ets_Float2DVec ref = detector->refPose();
  if (std::fabs(ref.x - tilt) <= tiltDevE) {
    egp_SpatialGraph result;
    float best = lowestConf;
    if (std::fabs(ref.y - pan) <= panDevE) best = detector->process(imageA, inGraphA, result);
    if (enforcePanSymmetryE && std::fabs(ref.y + pan) <= panDevE) {
      egp_SpatialGraph mirrored(inGraphA);
      mirrorNodeIds(mirrored);
      const float c = detector->process(imageA, mirrored, mirrored);
      mirrorNodeIds(mirrored);
      if (c > best) {
        result = mirrored;
        best = c;
      }
    }
    if (best >= 0) {
      outGraphA = result;
      return best;
    }
  }
  if (&outGraphA != &inGraphA) outGraphA = inGraphA;
  return 0;
}

ebs_IntArr vde_LocalPoseDetector::idMap(const ebs_IntAssoc& assocA) const {
  ebs_IntArr map;
  auto contains = [&](int32 idA) {
    for (int32 i = 0; i < map.size(); ++i) {
      if (map[i] == idA) return true;
    }
    return false;
  };
  auto replaceAll = [](std::string& textA, const std::string& fromA, const std::string& toA) {
    for (size_t at = textA.find(fromA); at != std::string::npos;
         at = textA.find(fromA, at + toA.size())) {
      textA.replace(at, fromA.size(), toA);
    }
  };
  for (int32 i = 0; i < assocA.size(); ++i) {
    const std::string name(assocA.textArrE[i]->cStr());
    if (name.find("Left") == std::string::npos) continue;
    if (name.find("####") != std::string::npos) {
      throw ert_Error("%s:\npartial string '####' is used as indentifyer in node registry",
                      idMapSignature);
    }
    std::string partner = name;
    replaceAll(partner, "Left", "####");
    replaceAll(partner, "Right", "Left");
    replaceAll(partner, "####", "Right");
    int32 id = 0;
    int32 partnerId = 0;
    if (!assocA.find(ebs_String(name.c_str()), id)) continue;
    if (!assocA.find(ebs_String(partner.c_str()), partnerId)) continue;
    if (contains(id)) {
      if (!contains(partnerId)) {
        throw ert_Error("%s:\nid mismatch (%i, %i)", idMapSignature, id, partnerId);
      }
      continue;
    }
    map.append(id);
    map.append(partnerId);
  }
  return map;
}

void vde_LocalPoseDetector::mirrorNodeIds(egp_SpatialGraph& graphA) const {
  const ebs_IntArr* map = nodeIdMapRefE.isEmpty()
                              ? nullptr
                              : dynamic_cast<const ebs_IntArr*>(nodeIdMapRefE.objectPtr.get());
  if (map == nullptr) throw ert_Error("%s:\ninvalid node id map", mirrorSignature);
  for (int32 k = 0; k < graphA.nodeCount(); ++k) {
    egp_SpatialNode& node = graphA.node(k);
    for (int32 i = 0; i < map->size(); ++i) {
      if ((*map)[i] != node.id) continue;
      // A last id without its partner stays.
      if ((i ^ 1) < map->size()) node.id = (*map)[i ^ 1];
      break;
    }
  }
  graphA.invalidateNodeArr();
  vde_mirrorPoseMat(graphA.principalMat, vde_EULER_CONVENTION_0);
}
