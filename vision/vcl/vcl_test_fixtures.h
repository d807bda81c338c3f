#ifndef VISION_VCL_VCL_TEST_FIXTURES_H_
#define VISION_VCL_VCL_TEST_FIXTURES_H_

// Test fixtures of the classifier framework: classifiers and switches with
// set answers, and a carrier holding one face.

#include <memory>
#include <string>
#include <vector>

#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/epi/epi_common_dcr.h"
#include "vision/vcl/vcl_classifiers.h"
#include "vision/vop/vop_scalar_ops.h"

// vecA . v + offsetA.
inline vop_LinSclMap vcl_linMap(const std::vector<float>& vecA, float offsetA) {
  vop_LinSclMap map;
  map.vecE.size(static_cast<int32>(vecA.size()));
  for (size_t i = 0; i < vecA.size(); ++i) map.vecE[static_cast<int32>(i)] = vecA[i];
  map.offsE = offsetA;
  return map;
}

// A binary classifier made of creatable classes only, so that records can
// hold it: no elements, and a map that answers scoreA for the empty vector.
inline vcl_MultiBinClassifier vcl_constClassifier(float scoreA, const char* tagA) {
  vcl_MultiBinClassifier classifier;
  classifier.scalarMapE = vcl_linMap({}, scoreA);
  classifier.classTagE = tagA;
  return classifier;
}

// The clone of a class no factory creates.
template <class T>
ebs_ObjectPtr vcl_cloneOf(const T& objectA) {
  T* copy = new T(objectA);
  ebs_ObjectPtr ptr(copy);
  copy->unref();  // the pointer is the only owner
  return ptr;
}

// A switch that answers outputE and counts the calls of the image form.
class ScriptedSwitch : public vcl_Switch {
 public:
  explicit ScriptedSwitch(int32 outputA = 0) : outputE(outputA) {}
  ScriptedSwitch(const ScriptedSwitch& switchA)
      : ert_RefCounter(), vcl_Switch(switchA), outputE(switchA.outputE) {}
  using vcl_Switch::operator=;
  ebs_ObjectPtr clone() const override { return vcl_cloneOf(*this); }
  int32 process(const egp_SpatialGraph&) const override { return outputE; }

  int32 outputE;
};

// A multi-class classifier with set tags and values: it decides on the
// largest value unless decideE is false, and returns confidenceE.
class ScriptedMultiClassifier : public vcl_MultiClassifier {
 public:
  ScriptedMultiClassifier(std::vector<std::string> tagsA, std::vector<float> valuesA)
      : tagsE(std::move(tagsA)), valuesE(std::move(valuesA)) {}
  ScriptedMultiClassifier(const ScriptedMultiClassifier& classifierA) = default;
  using vcl_MultiClassifier::operator=;
  ebs_ObjectPtr clone() const override { return vcl_cloneOf(*this); }
  int32 classes() const override { return static_cast<int32>(tagsE.size()); }
  const char* classTag(int32 classIdxA) const override {
    return tagsE.at(static_cast<size_t>(classIdxA)).c_str();
  }
  float process(eim_Image&, const egp_SpatialGraph&, ebs_FloatArr& valueArrA, int32* classIndexPtrA,
                float* classValuePtrA) const override {
    valueArrA.size(static_cast<int32>(valuesE.size()));
    int32 best = 0;
    for (size_t i = 0; i < valuesE.size(); ++i) {
      valueArrA[static_cast<int32>(i)] = valuesE[i];
      if (valuesE[i] > valuesE[static_cast<size_t>(best)]) best = static_cast<int32>(i);
    }
    if (decideE && !valuesE.empty()) {
      if (classIndexPtrA != nullptr) *classIndexPtrA = best;
      if (classValuePtrA != nullptr) *classValuePtrA = valuesE[static_cast<size_t>(best)];
    }
    return confidenceE;
  }

  std::vector<std::string> tagsE;
  std::vector<float> valuesE;
  bool decideE = true;
  float confidenceE = 0.25f;
};

// An 8 x 8 image and a graph with the eyes, ids 0 and 1, 30 apart, in an
// approved carrier.
inline epi_CommonDCR vcl_faceCarrier() {
  epi_CommonDCR carrier;
  eim_ByteImage image;
  image.size(8, 8);
  image.fill(100);
  carrier.put(epi_MAIN_BYTE_IMAGE, image);
  egp_SpatialGraph graph;
  for (const int32 id : {1, 0}) {
    auto& node = static_cast<egp_SpatialNode&>(graph.insertNode());
    node.id = id;
    node.pos = ets_Float3DVec(id == 0 ? 10.0f : 40.0f, 20.0f, 0.0f);
  }
  carrier.put(epi_MAIN_SPATIAL_GRAPH, graph);
  carrier.setApproved(true);
  return carrier;
}

#endif  // VISION_VCL_VCL_TEST_FIXTURES_H_
