/*
 * Runs the landmark stage on the face graph in the carrier, and writes and reads the records of
 * the module and its box parameters. In inProcess() the detector, the graph operator and the pose
 * estimator change the graph in place one after another; what is put into the carrier afterwards
 * is derived from that result, so the order of the steps matters. Components sit in untyped
 * references and have their class checked by component() at the time of use. The write and read
 * methods share one field order and the version constants, so they have to be changed together.
 */
#include "vision/vde/vde_landmarker_module.h"

#include <cmath>
#include <cstring>

#include "vision/ebs/ebs_keyed_sets.h"
#include "vision/ebs/ebs_library.h"
#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/egp/egp_graph_fit.h"
#include "vision/egp/egp_graph_operator.h"
#include "vision/egp/egp_library.h"
#include "vision/eim/eim_segm_lc_byte_image.h"
#include "vision/ets/ets_library.h"
#include "vision/ets/ets_maps.h"
#include "vision/vde/vde_estimators.h"
#include "vision/vde/vde_library.h"
#include "vision/vde/vde_local_detector.h"
#include "vision/vde/vde_pose.h"

namespace {

// Positions of the classes in vde_classIdArr, which have to agree with the order of that table.
constexpr int32 localDetectorIndex = 4;
constexpr int32 poseEstimatorIndex = 9;
constexpr int32 boxParamIndex = 12;
constexpr int32 landmarkerIndex = 20;
constexpr int32 lightEstimatorIndex = 21;
constexpr int32 surfaceEstimatorIndex = 23;
// Version 101 of the box record added the pose offset. Module records gained the light estimator
// with 101, the surface estimator with 102 and the graph operator with 103; a new binary field
// needs a higher number here and a test for it in read().
constexpr int32 boxParamVersion = 101;
constexpr int32 landmarkerVersion = 103;
constexpr const char* inProcessSignature = "void vde_LandmarkerModule::inProcess() const";

const ebs_ClassId& cid(int32 indexA) { return vde_classIdArr[indexA]; }
const ebs_ClassId& spatialGraphCid() { return egp_classIdArr[14]; }
const ebs_ClassId& graphOperatorCid() { return egp_classIdArr[23]; }
const ebs_ClassId& scalarOperatorCid() { return ets_classIdArr[49]; }
const ebs_ClassId& objectSSetCid() { return ebs_classIdArr[39]; }

bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

// A label of widthA or more characters gets no space after it. The longest labels below have 14
// and 19 characters, so the widths 15 and 20 leave them one space.
void writeLabel(esm_OutStream& outA, const char* labelA, size_t widthA) {
  outA.write(labelA);
  for (size_t n = strlen(labelA); n < widthA; ++n) outA.put(' ');
}

// The component held by refA, checked to be kind of cidA (the reference's
// "cannot cast" error otherwise).
template <class T>
const T& component(const ebs_ObjectRef& refA, const ebs_ClassId& cidA) {
  return dynamic_cast<const T&>(refA.object(cidA));
}

}  // namespace

// ---------------------------------------------------------------- vde_BoxParam

vde_BoxParam& vde_BoxParam::operator=(const vde_BoxParam& paramA) {
  // The copy constructor works through this operator, so a field added to the class must be copied
  // here too.
  aspectRatioE = paramA.aspectRatioE;
  scaleE = paramA.scaleE;
  offsetE = paramA.offsetE;
  poseOffsetE = paramA.poseOffsetE;
  return *this;
}

ebs_Object& vde_BoxParam::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vde_BoxParam>(objectA, cid(boxParamIndex), true);
}

const ebs_ClassId& vde_BoxParam::classId() const { return cid(boxParamIndex); }

esm_OutStream& vde_BoxParam::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), boxParamVersion, true);
  if (!isAscii(outA)) {
    outA.write(aspectRatioE);
    outA.write(scaleE);
    offsetE.write(outA);
    poseOffsetE.write(outA);
    return outA;
  }
  writeLabel(outA, "aspect ratio =", 15);
  outA.write(aspectRatioE);
  outA.put('\n');
  writeLabel(outA, "scale =", 15);
  outA.write(scaleE);
  outA.put('\n');
  writeLabel(outA, "offset =", 15);
  offsetE.write(outA);
  outA.put('\n');
  writeLabel(outA, "pose offset =", 15);
  poseOffsetE.write(outA);
  outA.put('\n');
  return outA;
}

esm_InStream& vde_BoxParam::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vde_BoxParam>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    const int32 version = ebs_version(inA, classId(), boxParamVersion, true);
    if (!isAscii(inA)) {
      inA.read(aspectRatioE);
      inA.read(scaleE);
      offsetE.read(inA);
      // Reset first, so that a version 100 record gives a zero pose offset instead of the value
      // the object had before.
      poseOffsetE = ets_Float3DVec();
      if (version >= 101) poseOffsetE.read(inA);
      return inA;
    }
    // Braces are accepted but not required, as write() puts none; a closing brace is demanded only
    // after an opening one.
    const bool braced = inA.test("{");
    inA.read("aspect ratio =");
    inA.read(aspectRatioE);
    inA.read("scale =");
    inA.read(scaleE);
    inA.read("offset =");
    offsetE.read(inA);
    poseOffsetE = ets_Float3DVec();
    // In ASCII form the presence of the label decides, not the version.
    if (inA.test("pose offset =")) poseOffsetE.read(inA);
    if (braced) inA.read("}");
    return inA;
  });
}

ets_FloatRect vde_BoxParam::box(const egp_SpatialGraph& graphA) const {
  const int32 n = graphA.nodeCount();
  // Without nodes the mean below would divide by zero.
  if (n == 0) return ets_FloatRect(0, 0, 0, 0);
  // The centroid of every node, also of one in no group: the spread below
  // counts every node too.
  ets_Float3DVec c = egp_centerOfEveryNode(graphA);
  float sum = 0;
  // Mean squared distance from the centroid, depth included. For the corners of a 10 x 10 square
  // each distance squared is 25 + 25 = 50, so r is about 7.07.
  for (int32 i = 0; i < n; ++i) {
    const ets_Float3DVec d = graphA.node(i).pos - c;
    sum += d.x * d.x + d.y * d.y + d.z * d.z;
  }
  const double r = std::sqrt(static_cast<double>(sum / static_cast<float>(n)));
  const float s = static_cast<float>(r * scaleE);
  // The factor multiplies one side and divides the other, so the area stays s * s and width to
  // height is its square: aspectRatioE = 2 with s = 7.07 gives 14.14 by 3.54, a ratio of 4. It
  // must not be 0.
  const float w = s * aspectRatioE;
  const float h = s / aspectRatioE;
  // Both offsets are in units of s, so they grow with the face. This one follows the image axes.
  c += ets_Float3DVec(s * offsetE.x, s * offsetE.y, 0);
  // This offset is turned by the head pose first and its depth dropped afterwards, so a z
  // component shifts the box only when the pose matrix carries z into x or y.
  const ets_Float3DVec q = graphA.principalMat.map(poseOffsetE);
  c += ets_Float3DVec(s * q.x, s * q.y, 0);
  return ets_FloatRect(ets_Float2DVec(c.x, c.y), w, h);
}

// ---------------------------------------------------------------- vde_LandmarkerModule

ebs_Object& vde_LandmarkerModule::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vde_LandmarkerModule>(objectA, cid(landmarkerIndex), true);
}

epi_Module& vde_LandmarkerModule::operator=(const epi_Module& moduleA) {
  return *this = ebs_convertible<vde_LandmarkerModule>(moduleA, cid(landmarkerIndex), true);
}

vde_LandmarkerModule& vde_LandmarkerModule::operator=(const vde_LandmarkerModule& moduleA) {
  if (&moduleA == this) return *this;
  // The qualified call bypasses virtual dispatch. An unqualified one would reach the epi_Module
  // override above, which calls this operator again without end.
  epi_Module::operator=(static_cast<const epi_Module&>(moduleA));
  allowColorE = moduleA.allowColorE;
  // Assigns the pointers, not the objects behind them, so a component changed through one module
  // changes in its copies as well. rbfMapE is left out because inProcess() fits it anew before
  // using it.
  localDetectorE.objectPtr = moduleA.localDetectorE.objectPtr;
  graphOperatorE.objectPtr = moduleA.graphOperatorE.objectPtr;
  poseEstimatorE.objectPtr = moduleA.poseEstimatorE.objectPtr;
  lightEstimatorE.objectPtr = moduleA.lightEstimatorE.objectPtr;
  surfaceEstimatorE.objectPtr = moduleA.surfaceEstimatorE.objectPtr;
  confMapE.objectPtr = moduleA.confMapE.objectPtr;
  sdkGraphE.objectPtr = moduleA.sdkGraphE.objectPtr;
  boxParamE.objectPtr = moduleA.boxParamE.objectPtr;
  return *this;
}

const ebs_ClassId& vde_LandmarkerModule::classId() const { return cid(landmarkerIndex); }

esm_OutStream& vde_LandmarkerModule::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, classId(), landmarkerVersion, false);
  if (!isAscii(outA)) {
    outA.write(allowColorE);
    // This order is the binary format; read() has to take the references in the same order.
    for (const ebs_ObjectRef* ref :
         {&localDetectorE, &graphOperatorE, &poseEstimatorE, &lightEstimatorE, &surfaceEstimatorE,
          &confMapE, &sdkGraphE, &boxParamE}) {
      ref->write(outA);
    }
    return outA;
  }
  outA.write("{\n");
  outA.incIndent();
  writeLabel(outA, "allow color =", 20);
  outA.writeBoolAscii(allowColorE);
  outA.put('\n');
  const std::pair<const char*, const ebs_ObjectRef*> refs[] = {
      {"local detector =", &localDetectorE},
      {"graph operator =", &graphOperatorE},
      {"pose estimator =", &poseEstimatorE},
      {"light estimator =", &lightEstimatorE},
      {"surface estimator =", &surfaceEstimatorE},
      {"conf map =", &confMapE},
      {"sdk graph =", &sdkGraphE},
      {"box param =", &boxParamE}};
  for (const auto& ref : refs) {
    writeLabel(outA, ref.first, 20);
    ref.second->write(outA);
    outA.put('\n');
  }
  outA.decIndent();
  outA.write("}\n");
  return outA;
}

esm_InStream& vde_LandmarkerModule::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vde_LandmarkerModule>(*this, [&]() -> esm_InStream& {
    epi_Module::read(inA);
    const int32 version = ebs_version(inA, classId(), landmarkerVersion, false);
    if (!isAscii(inA)) {
      inA.read(allowColorE);
      // New fields went in between old ones, not at the end: a version 101 record holds detector,
      // pose, light, confidence map, template and box. A reference that the version lacks is not
      // touched and keeps its present component.
      localDetectorE.read(inA);
      if (version >= 103) graphOperatorE.read(inA);
      poseEstimatorE.read(inA);
      if (version >= 101) lightEstimatorE.read(inA);
      if (version >= 102) surfaceEstimatorE.read(inA);
      confMapE.read(inA);
      sdkGraphE.read(inA);
      boxParamE.read(inA);
      return inA;
    }
    const std::pair<const char*, ebs_ObjectRef*> refs[] = {
        {"local detector", &localDetectorE},
        {"graph operator", &graphOperatorE},
        {"pose estimator", &poseEstimatorE},
        {"light estimator", &lightEstimatorE},
        {"surface estimator", &surfaceEstimatorE},
        {"conf map", &confMapE},
        {"sdk graph", &sdkGraphE},
        {"box param", &boxParamE}};
    inA.read("{");
    // Keys come in any order and may be missing or repeated. One pass can take several keys when
    // they follow the order of the table, so found means that at least one was read.
    while (!inA.test("}")) {
      bool found = false;
      if (inA.test("allow color")) {
        inA.read("=");
        inA.read(allowColorE);
        found = true;
      }
      for (const auto& ref : refs) {
        if (!inA.test(ref.first)) continue;
        inA.read("=");
        ref.second->read(inA);
        found = true;
      }
      // Without this error an unknown key would stay in the stream and the loop would not end.
      if (!found) inA.parseError("'}' expected");
    }
    return inA;
  });
}

void vde_LandmarkerModule::inProcess() const {
  epi_CommonDCR& carrier = dcr();
  ebs_ObjectSet& set = carrier.objectSet();

  // The image: a colour image sharing both planes when allowed and there.
  ebs_ObjectPtr imagePtr;
  if (allowColorE && carrier.contains(epi_MAIN_UV_IMAGE)) {
    carrier.image(epi_MAIN_BYTE_IMAGE);  // the lookup's error when missing
    eim_SegmLCByteImage* colour = new eim_SegmLCByteImage;
    colour->unref();  // the pointer below becomes the only owner
    // Owned before the planes are attached, so that an exception there still frees the new image.
    imagePtr = ebs_ObjectPtr(colour);
    colour->imagePtr(set.objectRef(epi_MAIN_BYTE_IMAGE).objectPtr,
                     set.objectRef(epi_MAIN_UV_IMAGE).objectPtr);
  } else {
    imagePtr = ebs_ObjectPtr(&carrier.image(epi_MAIN_BYTE_IMAGE));
  }
  const eim_Image& image = dynamic_cast<const eim_Image&>(*imagePtr);

  // Tested before the graph is touched, so a module without a detector leaves the face as it was.
  if (localDetectorE.isEmpty()) throw ert_Error("%s:\ndetector is missing", inProcessSignature);
  const vde_LocalDetector& detector =
      component<vde_LocalDetector>(localDetectorE, cid(localDetectorIndex));
  egp_SpatialGraph& g = carrier.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  // Input and output are the carrier's own graph, so the steps below see the refined landmarks.
  float conf = detector.process(image, g, g);

  if (!graphOperatorE.isEmpty()) {
    // Operators keep work state; the module's const is the interface's.
    const_cast<egp_GraphOperator&>(component<egp_GraphOperator>(graphOperatorE, graphOperatorCid()))
        .operate(g);
  }
  if (!poseEstimatorE.isEmpty()) {
    // The estimator reads g while it fills m, so the graph takes the new matrix only when the
    // estimate is complete. Without an estimator the matrix stays as the steps above left it.
    ets_Float3DMat m;
    component<vde_PoseEstimator>(poseEstimatorE, cid(poseEstimatorIndex)).process(image, g, m);
    g.principalMat = m;
  }
  if (!lightEstimatorE.isEmpty()) {
    const ets_FloatVec light =
        component<vde_LightEstimator>(lightEstimatorE, cid(lightEstimatorIndex)).process(image, g);
    carrier.put(epi_LIGHT_INFO, light);
  }
  if (!surfaceEstimatorE.isEmpty()) {
    const egp_SpatialGraph surface =
        component<vde_SurfaceEstimator>(surfaceEstimatorE, cid(surfaceEstimatorIndex)).process(g);
    carrier.put(epi_SURFACE_GRAPH, surface);
  }
  // Comes after the pose step because the angles are read from the graph's matrix. They are put
  // even when no pose estimator is set.
  carrier.put(epi_FACE_POSE_INFO,
              vde_floatVec(vde_poseVec(g.principalMat, vde_EULER_CONVENTION_1)));

  if (!sdkGraphE.isEmpty()) {
    const egp_SpatialGraph& sdkGraph = component<egp_SpatialGraph>(sdkGraphE, spatialGraphCid());
    // The warp changes the graph that put() returns; sdkGraph is still needed afterwards for its
    // groups.
    egp_SpatialGraph& toolkit =
        dynamic_cast<egp_SpatialGraph&>(carrier.put(epi_TOOLKIT_GRAPH, sdkGraph));
    // The fit has to precede egp_selectEveryNode(), which changes the groups that pair the nodes.
    // egp_copyGroups() then gives the template's groups back.
    egp_rbfMap3D(toolkit, g, rbfMapE, ets_RIGID, ege_RBF_LINEAR);
    // Every node of the template moves through the map, also one in no
    // group; the map itself is fitted over the nodes the groups pair.
    egp_selectEveryNode(toolkit);
    toolkit.map(rbfMapE, 0xFFFFFFFFu);
    egp_copyGroups(sdkGraph, toolkit);
    toolkit.principalMat = g.principalMat;
  } else {
    carrier.put(epi_TOOLKIT_GRAPH, g);
  }
  if (!boxParamE.isEmpty()) {
    const egp_SpatialGraph toolkit(
        static_cast<const epi_CommonDCR&>(carrier).spatialGraph(epi_TOOLKIT_GRAPH));
    carrier.put(epi_TOOLKIT_BOUNDING_BOX,
                component<vde_BoxParam>(boxParamE, cid(boxParamIndex)).box(toolkit));
  }
  if (!confMapE.isEmpty()) {
    // Mapped before it is stored, so the carrier and the attribute below hold the same value.
    conf = component<ets_ScalarOperator>(confMapE, scalarOperatorCid()).map(conf);
  }
  carrier.setConfidence(conf);

  ebs_ObjectSSet& attributes =
      dynamic_cast<ebs_ObjectSSet&>(carrier.set(epi_ATTRIBUTES, objectSSetCid()));
  attributes.setObject(ebs_String("lm-conf"), ebs_FloatObj(carrier.confidence()));
  carrier.put(epi_LM_ID, ebs_IntObj(static_cast<int32>(moduleIdE)));
  // Does not depend on conf: a face with a low or negative confidence is approved too, and a later
  // stage that wants to reject it must look at the confidence.
  carrier.setApproved(true);
}
