#ifndef VISION_ENN_ENN_FAST_MLP_NET_H_
#define VISION_ENN_ENN_FAST_MLP_NET_H_

// enn_FastMlpNet, the evaluation-only form of a two-layer perceptron: the
// weights and thresholds of the hidden and the output layer in one float
// array, evaluated by two tight loops without per-node objects.
//
// Weight layout: for each hidden node its in weights, then its threshold;
// then for each output node its hidden weights, then its threshold:
// hidden x (in + out + 1) + out values. Recall gives exactly what the
// enn_MlpNet it was packed from gives.

#include "vision/enn/enn_mlp_net.h"

class enn_FastMlpNet : public enn_Net {
 public:
  enn_FastMlpNet() = default;
  enn_FastMlpNet(const enn_FastMlpNet& netA) : ert_RefCounter(), enn_Net() { *this = netA; }
  explicit enn_FastMlpNet(const enn_MlpNet& netA) : ert_RefCounter() { *this = netA; }

  // Another enn_FastMlpNet, or an enn_MlpNet packed.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  enn_FastMlpNet& operator=(const enn_FastMlpNet& netA);
  // Packs a net of exactly two layers; prenatal layers are initialised as
  // their first recall would.
  enn_FastMlpNet& operator=(const enn_MlpNet& netA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Also reads an enn_MlpNet record, which it packs.
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  int32 inNodes() const override { return inNodesE; }
  int32 outNodes() const override { return outNodesE; }
  int32 hiddenNodes() const { return hiddenNodesE; }
  // Both paint the net as the enn_MlpNet it unpacks into.
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const override;
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
             int32 heightA) const override;
  // inObjA must be a float array of at least inNodes() values.
  const ebs_FloatArr& recall(const ebs_Object& inObjA) const override;
  const ebs_FloatArr& learn(const ebs_Object& inObjA, const ebs_FloatArr& refArrA,
                            const enn_LearnParam& learnParamA) override;
  float learn(const ebs_Object& inObjA, float refActivityA,
              const enn_LearnParam& learnParamA) override;

  // One layer: yA[j] = fastFermi(w . x - threshold) for each of nOutA nodes.
  static void evalLayer(const float* xA, const float* wA, int32 nInA, int32 nOutA, float* yA);

  int32 inNodesE = 0;
  int32 hiddenNodesE = 0;
  int32 outNodesE = 0;
  ebs_FloatArr weightArrE;
  mutable ebs_FloatArr hiddenArrE;
  mutable ebs_FloatArr outputArrE;

 private:
  // Sets the counts, sizes the weights and the activity arrays.
  void topology(int32 inA, int32 hiddenA, int32 outA);
};

#endif  // VISION_ENN_ENN_FAST_MLP_NET_H_
