#ifndef VISION_ENN_ENN_MLP_NET_H_
#define VISION_ENN_ENN_MLP_NET_H_

// The multilayer perceptron: enn_MlpNode neurons (weights, threshold and the
// logistic of their net input), enn_MlpLayer layers of them and the
// enn_MlpNet stack of layers, trained online by back-propagation with
// learning factor, weight decay and momentum.
//
// A layer without nodes is "prenatal": its first recall creates the nodes
// and draws their weights from the shift register started at 4660, so equal
// topologies start from equal weights. Outputs, activities and momentum
// memory are working state, never stored.

#include <memory>
#include <vector>

#include "vision/enn/enn_net.h"

class enn_FastMlpNet;

class enn_MlpNode : public enn_Node {
 public:
  enn_MlpNode() = default;
  enn_MlpNode(const enn_MlpNode& nodeA) : ert_RefCounter(), enn_Node() { *this = nodeA; }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // Weights and threshold only.
  enn_MlpNode& operator=(const enn_MlpNode& nodeA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  int32 inNodes() const override { return weightArrE.size(); }
  // Resizes and zeroes the weights unless the size already matches.
  void inNodes(int32 inNodesA);
  // A 128 x 128 picture at (xA, yA).
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const override;
  // The weights normalised to unit length, the threshold at a tenth.
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
             int32 heightA) const override;
  // A double frame, an axis at half height and one bar per weight rising
  // from the axis by heightA times the weight scaled by weightScaleA (0:
  // normalised to unit length), then a bar for the threshold scaled by
  // thresholdScaleA (0: by 0.1). Bars are clipped to the rectangle.
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA, int32 heightA,
             float weightScaleA, float thresholdScaleA) const;
  float computeActivity(const ebs_FloatArr& inArrA) override;
  // computeActivity of a float array of at least inNodes() values.
  float activity(const ebs_Object& inObjA) const override;
  using enn_Net::learn;
  float learn(const ebs_Object& inObjA, float refActivityA,
              const enn_LearnParam& learnParamA) override;
  using enn_Net::batchLearn;
  float batchLearn(const ebs_Object& inObjA, const ebs_FloatArr& refActivityArrA,
                   const ebs_FloatArr& weightArrA, const enn_LearnParam& learnParamA) override;

  // Weights from the shift register, threshold 0; returns the last value.
  uint32 randomize(uint32 seedA);
  // One learning step with output error errorA for input inArrA; adaptBp
  // also adds each weight times delta, before the update, to bpArrA.
  void adapt(const ebs_FloatArr& inArrA, const enn_MlpLearnParam& learnParamA, float errorA);
  void adaptBp(const ebs_FloatArr& inArrA, const enn_MlpLearnParam& learnParamA,
               ebs_FloatArr& bpArrA, float errorA);

  ebs_FloatArr weightArrE;
  float thresholdE = 0;
  ebs_FloatArr weightStepArrE;
  float thresholdStepE = 0;
  float activityE = 0;

 private:
  void update(const ebs_FloatArr& inArrA, const enn_MlpLearnParam& learnParamA,
              ebs_FloatArr* bpArrA, float errorA);
};

class enn_MlpLayer : public enn_Layer {
 public:
  enn_MlpLayer() = default;
  enn_MlpLayer(const enn_MlpLayer& layerA) : ert_RefCounter(), enn_Layer() { *this = layerA; }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  enn_MlpLayer& operator=(const enn_MlpLayer& layerA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Drops the nodes.
  void free() override;

  int32 inNodes() const override { return inNodesE; }
  int32 outNodes() const override { return outNodesE; }
  // A changed count must be positive and drops the nodes.
  void inNodes(int32 inNodesA);
  void outNodes(int32 outNodesA);
  // From (xA, yA) to the far corner of the surface.
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const override;
  // One column per node, all on the layer's common scale: weights and
  // thresholds reach half the height at the largest absolute value (a
  // single node is scaled as if its largest value were 2). A prenatal layer
  // paints nothing.
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
             int32 heightA) const override;
  bool isPrenatal() const { return nodeArrE.empty(); }
  void createNodes();
  // Creates missing nodes and draws all weights; returns the last value.
  uint32 initialize(uint32 seedA);
  const ebs_FloatArr& recall(const ebs_FloatArr& inArrA) const override;
  const ebs_FloatArr& adapt(const ebs_FloatArr& inArrA, const ebs_FloatArr& bpArrA,
                            const enn_MlpLearnParam& learnParamA);

  int32 inNodesE = 0;
  int32 outNodesE = 0;
  std::vector<enn_MlpNode> nodeArrE;
  mutable ebs_FloatArr outputArrE;
  ebs_FloatArr inputErrorArrE;
};

class enn_MlpNet : public enn_Net {
 public:
  enn_MlpNet() = default;
  enn_MlpNet(const enn_MlpNet& netA) : ert_RefCounter(), enn_Net() { *this = netA; }
  explicit enn_MlpNet(const enn_FastMlpNet& netA);

  // Another enn_MlpNet, or an enn_FastMlpNet unpacked.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  enn_MlpNet& operator=(const enn_MlpNet& netA);
  enn_MlpNet& operator=(const enn_FastMlpNet& netA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Removes all layers; in nodes become 0.
  void free() override;

  int32 inNodes() const override { return inNodesE; }
  int32 outNodes() const override;
  // A changed count is passed to the first layer, which drops its nodes.
  void inNodes(int32 inNodesA);
  // From (xA, yA) to the far corner of the surface.
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const override;
  // One horizontal band per layer, input layer on top.
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
             int32 heightA) const override;
  int32 layers() const { return static_cast<int32>(layerArrE.size()); }
  enn_MlpLayer& layer(int32 indexA) { return *layerArrE[indexA]; }
  const enn_MlpLayer& layer(int32 indexA) const { return *layerArrE[indexA]; }
  enn_MlpLayer& appendLayer();
  // A layer fed by the previous one (or the net's inputs), with outNodesA.
  enn_MlpLayer& addLayer();
  enn_MlpLayer& addLayer(int32 outNodesA);
  // No-op for an index outside the list.
  void removeLayer(int32 indexA);
  void removeLayer();

  const ebs_FloatArr& recall(const ebs_Object& inObjA) const override;
  const ebs_FloatArr& adapt(const ebs_FloatArr& inArrA, const ebs_FloatArr& bpArrA,
                            const enn_LearnParam& learnParamA);
  const ebs_FloatArr& adapt(const ebs_FloatArr& inArrA, float bpValueA,
                            const enn_LearnParam& learnParamA);
  const ebs_FloatArr& learn(const ebs_Object& inObjA, const ebs_FloatArr& refArrA,
                            const enn_LearnParam& learnParamA) override;
  float learn(const ebs_Object& inObjA, float refActivityA,
              const enn_LearnParam& learnParamA) override;
  using enn_Net::batchLearn;
  float batchLearn(const ebs_Object& inObjA, const ebs_FloatArrArr& refArrArrA,
                   const ebs_FloatArr& weightArrA, const enn_LearnParam& learnParamA) override;
  float batchLearn(const ebs_Object& inObjA, const ebs_FloatArr& refActivityArrA,
                   const ebs_FloatArr& weightArrA, const enn_LearnParam& learnParamA) override;

  std::vector<std::unique_ptr<enn_MlpLayer>> layerArrE;
  int32 inNodesE = 0;

 private:
  // The recall error for a net that cannot be evaluated.
  void checkRecallable(const char* signatureA) const;
};

#endif  // VISION_ENN_ENN_MLP_NET_H_
