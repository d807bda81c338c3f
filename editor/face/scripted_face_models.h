// Small face models for the face detector's tests, made from the vision
// library's own module classes and written as ascii object records: a
// detector module over a scripted face detector (faces at given places,
// sizes and activations, with a reference graph of landmark nodes), the
// toolkit graph creator as landmarker, and scripted modules that set a
// carrier's confidence and approval as classifiers and converter. The
// scripted classes are registered by esa_init(), which a test runs before it
// makes or reads such a record. Only tests include this header.
#ifndef EDITOR_FACE_SCRIPTED_FACE_MODELS_H_
#define EDITOR_FACE_SCRIPTED_FACE_MODELS_H_

#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/vde/testing/vde_scripted_module.h"
#include "vision/vde/testing/vde_scripted_parts.h"
#include "vision/vde/vde_detector_module.h"
#include "vision/vfr/vfr_toolkit_graph_creator.h"
#include "vision/vlf/vlf_test_face.h"

namespace scripted_face_models {

struct Node {
  int32 id;
  float x, y, z;
};

// One face of the scripted detector: window corner, scale and activation; the
// module reports the box (x, y)-(x + 20 scale, y + 20 scale) and confidence
// (act + 1) / 2.
struct Face {
  float x, y, scale, act;
  float tilt = 0, pan = 0, roll = 0;
};

// A face module record: the detector module over a scripted detector with a
// 20 x 20 patch whose reference graph holds |nodes| (placed as given for a
// window at (0, 0) scale 1).
inline std::string FaceModuleRecord(const std::vector<Face>& faces,
                                    const std::vector<Node>& nodes = {}) {
  vde_DetectorModule module;
  esa_ScriptedFaceDetector* detector = vlf_hold(module.detectorRefE, new esa_ScriptedFaceDetector);
  detector->widthE = detector->heightE = 20;
  for (const Node& n : nodes) {
    egp_SpatialNode& node = dynamic_cast<egp_SpatialNode&>(detector->refGraphE.insertNode());
    node.id = n.id;
    node.pos = ets_Float3DVec(n.x, n.y, n.z);
  }
  for (const Face& f : faces) {
    detector->detectionsE.append(
        vde_DetInfo({f.x, f.y, f.scale}, 0, 1, f.act, f.tilt, f.pan, f.roll));
  }
  return ebs_record(esm_IO_ASCII, module);
}

// A landmarker record: the toolkit graph creator picking |ids| from the face
// module's graph.
inline std::string LandmarkerRecord(const std::vector<int32>& ids) {
  vfr_ToolkitGraphCreator creator;
  for (int32 id : ids) creator.idArrE.append(id);
  creator.groupBfMaskE = ebs_BitField(0);
  creator.maxNodesE = static_cast<int32>(ids.size());
  return ebs_record(esm_IO_ASCII, creator);
}

// A module that sets the carrier's confidence and approval.
inline std::string ScoreRecord(float confidence, bool approve = true) {
  return ebs_record(esm_IO_ASCII, esa_ScriptedModule(confidence, approve, 1));
}

}  // namespace scripted_face_models

#endif  // EDITOR_FACE_SCRIPTED_FACE_MODELS_H_
