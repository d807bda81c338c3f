/*
 * Implements a multilayer perceptron as nodes, layers of nodes and a net of layers, with records,
 * painting and training by back-propagation. Recall passes the input from the first layer to the
 * last; the nodes keep their activityE and the layers their outputArrE. Adapting reads those
 * stored values, so it has to follow a recall of the same input. It runs from the last layer to
 * the first, handing down the error at each layer's inputs. A layer is prenatal until it has nodes
 * with weights; its first recall creates them from a fixed seed.
 */
#include "vision/enn/enn_mlp_net.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "vision/ebs/ebs_arithmetic.h"
#include "vision/egr/egr_graphics.h"
#include "vision/enn/enn_fast_mlp_net.h"
#include "vision/ets/ets_vec.h"
#include "vision/vin/vin_fast_fermi.h"

namespace {

constexpr int32 nodeIndex = 5;
constexpr int32 layerIndex = 6;
constexpr int32 netIndex = 7;
constexpr int32 nodeVersion = 101;
constexpr int32 layerVersion = 102;
constexpr int32 netVersion = 101;
// The seed a prenatal layer starts from.
constexpr uint32 prenatalSeed = 4660;
// The fewest bytes of a node's binary record: class id, version, threshold
// and the weight array's class id and count.
constexpr int64 nodeRecordBytes = 20;
// The fewest bytes of a layer's binary record.
constexpr int64 layerRecordBytes = 22;

// Colours of the weight bars and of the threshold bar.
constexpr int32 weightColor[3] = {0, -1, 0};
constexpr int32 thresholdColor[3] = {-1, 0, 0};
// The edge of the square a node paints at a corner.
constexpr int32 nodePictureSize = 128;

// The top of a bar that rises riseA (truncated) above the axis at midA,
// kept inside [yA, yA + heightA]; a rise that is not a number is 0.
int32 barTop(int32 yA, int32 heightA, int32 midA, float riseA) {
  // Rows count downwards, so a rise is subtracted: with the axis at 64, a rise of 12.8 gives row
  // 52. The sum is clamped as a double because casting a huge or infinite value to int32 would be
  // undefined.
  double top = std::isnan(riseA) ? midA : midA - std::trunc(static_cast<double>(riseA));
  top = std::clamp(top, static_cast<double>(yA), static_cast<double>(yA) + heightA);
  return static_cast<int32>(top);
}

// A bar of widthA columns from columnA on, between the axis and topA.
void drawBar(const egr_Graphics& graphicsA, int32 columnA, int32 widthA, int32 midA, int32 topA) {
  for (int32 k = 0; k < widthA; ++k) graphicsA.drawLine(columnA + k, midA, columnA + k, topA);
}

void drawFrame(const egr_Graphics& graphicsA, int32 x1A, int32 y1A, int32 x2A, int32 y2A) {
  graphicsA.drawLine(x1A, y1A, x2A, y1A);
  graphicsA.drawLine(x2A, y1A, x2A, y2A);
  graphicsA.drawLine(x2A, y2A, x1A, y2A);
  graphicsA.drawLine(x1A, y2A, x1A, y1A);
}

bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }

// Drops the activation type that older node and layer records carry.
void skipActivatorType(esm_InStream& inA) {
  // The value is read to move the stream past it; nodes compute with vin_fastFermi whatever the
  // record names.
  if (isAscii(inA)) {
    inA.read("activator type =");
    ebs_String name;
    name.readWord(inA);
    enn_activatorType(name);
  } else {
    int32 type = 0;
    inA.read(type);
  }
}

// Returns the caller's own object under its array type, without a copy, or throws with the
// caller's signature in the message.
const ebs_FloatArr& floatInput(const ebs_Object& inObjA, const char* signatureA) {
  const auto* arr = dynamic_cast<const ebs_FloatArr*>(&inObjA);
  if (arr == nullptr)
    throw ert_Error("%s'%s' mut be ebs_FloatArr", signatureA, inObjA.classId().name);
  return *arr;
}

int32 readNodeCount(esm_InStream& inA, const char* signatureA) {
  int32 n = 0;
  inA.read(n);
  if (n < 0) inA.parseError("%s: negative node count %i", signatureA, n);
  return n;
}

// Weighted batch learning shared by the node and the net: epochs over the
// samples in order, each learning with the learn factor n x weight, until
// an epoch fails to lower the weighted squared error.
template <class LearnOne>
float weightedEpochs(const enn_LearnParam& learnParamA, const ebs_FloatArr& weightArrA,
                     int32 refCountA, LearnOne learnOneA) {
  // A local copy, since the loop overwrites the learn factor for every sample.
  enn_MlpLearnParam param(learnParamA);
  const int32 n = weightArrA.size();
  // More references than weights are accepted; the surplus is not used.
  if (refCountA < n) {
    throw ert_Error(
        "float enn_MlpNet::batchLearn( ... ): %i reference values for %i sample weights", refCountA,
        n);
  }
  // The factor n makes equal weights neutral: with four samples of weight 0.25 and a learn factor
  // of 0.1, base is 0.4 and each sample learns with 0.1 again. A sample of weight 0.5 learns with
  // 0.2.
  const float base = static_cast<float>(n) * param.learnFactorE;
  float previous = FLT_MAX;
  while (true) {
    float error = 0;
    for (int32 i = 0; i < n; ++i) {
      param.learnFactorE = base * weightArrA[i];
      // learnOneA returns the error from before the sample's own update, so the sum mixes outputs
      // of weights that change during the epoch.
      error += learnOneA(i, param) * weightArrA[i];
    }
    // Errors of 0.30, 0.22 and 0.25 end training after the third epoch and return 0.25; the
    // updates of that last epoch stay in the weights. The negated test also stops on an error that
    // is not a number. Without samples the second epoch ends it with 0.
    if (!(error < previous)) return error;
    previous = error;
  }
}

}  // namespace

// ---------------------------------------------------------------- enn_MlpNode

ebs_Object& enn_MlpNode::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<enn_MlpNode>(objectA, enn_cid(nodeIndex), false);
}

enn_MlpNode& enn_MlpNode::operator=(const enn_MlpNode& nodeA) {
  weightArrE = nodeA.weightArrE;
  thresholdE = nodeA.thresholdE;
  return *this;
}

const ebs_ClassId& enn_MlpNode::classId() const { return enn_cid(nodeIndex); }

esm_OutStream& enn_MlpNode::write(esm_OutStream& outA) const {
  enn_Node::write(outA);
  ebs_version(outA, classId(), nodeVersion, true);
  if (isAscii(outA)) outA.write("threshold =      ");
  outA.write(thresholdE);
  if (isAscii(outA)) outA.write("\nweight arr =     ");
  weightArrE.write(outA);
  if (isAscii(outA)) outA.put('\n');
  return outA;
}

esm_InStream& enn_MlpNode::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<enn_MlpNode>(*this, [&]() -> esm_InStream& {
    enn_Node::read(inA);
    const int32 version = ebs_version(inA, classId(), nodeVersion, true);
    if (version < nodeVersion) skipActivatorType(inA);
    if (isAscii(inA)) inA.read("threshold =");
    inA.read(thresholdE);
    if (isAscii(inA)) inA.read("weight arr =");
    weightArrE.read(inA);
    // The stored steps belong to the weights just replaced; update starts a new history when
    // momentum is used.
    weightStepArrE.size(0);
    thresholdStepE = 0;
    return inA;
  });
}

void enn_MlpNode::inNodes(int32 inNodesA) {
  // A node that already has this width keeps its weights, which createNodes relies on; any other
  // width resets all of them to 0.
  if (weightArrE.size() == inNodesA) return;
  weightArrE.size(inNodesA);
  weightArrE.fill(0);
}

float enn_MlpNode::computeActivity(const ebs_FloatArr& inArrA) {
  // The input length is not checked here. activity checks it first, and the layer's recall
  // compares it with inNodesE. The result is kept in activityE because update needs it for the
  // slope.
  const float net = ebs_dotProduct(inArrA.arrPtrE, weightArrE.arrPtrE, weightArrE.size());
  activityE = vin_fastFermi(net - thresholdE);
  return activityE;
}

float enn_MlpNode::activity(const ebs_Object& inObjA) const {
  static const char* const signature =
      "float enn_MlpNode::activity( const ebs_Object& inObjA ) const: inObjA ";
  const ebs_FloatArr& in = floatInput(inObjA, signature);
  if (in.size() < weightArrE.size()) {
    throw ert_Error("%s has %i values for %i weights", signature, in.size(), weightArrE.size());
  }
  // The cast allows a const call to store activityE, which learn then uses through adapt.
  return const_cast<enn_MlpNode*>(this)->computeActivity(in);
}

float enn_MlpNode::learn(const ebs_Object& inObjA, float refActivityA,
                         const enn_LearnParam& learnParamA) {
  // Has to come first: it refuses inputs that are not float arrays, which the static_cast below
  // depends on, and it stores the activityE that adapt reads.
  const float a = activity(inObjA);
  adapt(static_cast<const ebs_FloatArr&>(inObjA), enn_MlpLearnParam(learnParamA), refActivityA - a);
  return a;
}

float enn_MlpNode::batchLearn(const ebs_Object& inObjA, const ebs_FloatArr& refActivityArrA,
                              const ebs_FloatArr& weightArrA, const enn_LearnParam& learnParamA) {
  return weightedEpochs(learnParamA, weightArrA, refActivityArrA.size(),
                        [&](int32 iA, const enn_MlpLearnParam& paramA) {
                          const float ref = refActivityArrA[iA];
                          const float a = learn(enn_arrElement(inObjA, iA), ref, paramA);
                          return (a - ref) * (a - ref);
                        });
}

void enn_MlpNode::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const {
  paint(graphicsA, xA, yA, nodePictureSize, nodePictureSize, 0, 0);
}

void enn_MlpNode::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
                        int32 heightA) const {
  paint(graphicsA, xA, yA, widthA, heightA, 0, 0);
}

void enn_MlpNode::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
                        int32 heightA, float weightScaleA, float thresholdScaleA) const {
  ets_FloatVec weights;
  weights.size(weightArrE.size());
  // The bars are scaled in this copy, so painting leaves the node's weights alone.
  for (int32 i = 0; i < weightArrE.size(); ++i) weights[i] = weightArrE[i];
  // Scale 0 means that the node is painted by itself and scales its own weights. A layer passes
  // one common scale, so that bars can be compared between its nodes.
  if (weightScaleA == 0) {
    weights.normalize();
  } else {
    weights *= weightScaleA;
  }
  egr_GraphicsPtr graphics;
  graphics = graphicsA.clone();
  drawFrame(*graphics, xA, yA, xA + widthA, yA + heightA);
  drawFrame(*graphics, xA + 1, yA + 1, xA + widthA - 1, yA + heightA - 1);
  const int32 mid = yA + heightA / 2;
  graphics->drawLine(xA, mid, xA + widthA, mid);

  const int32 n = weights.size();
  // There are n + 1 columns, the last one for the threshold. With a width of 128 and four weights
  // the spacing is 122 / 5 = 24.4, the bars are 18 wide, and they start 4, 28, 52, 77 and 101 to
  // the right of xA.
  const float spacing = static_cast<float>(widthA - 6) / static_cast<float>(n + 1);
  // At least one column, so that bars are still drawn when the weights outnumber the columns.
  const int32 barWidth = std::max(1, static_cast<int32>(0.75f * spacing));
  const auto column = [&](int32 iA) {
    return static_cast<int32>(spacing * static_cast<float>(iA) + static_cast<float>(xA) + 4);
  };
  const float height = static_cast<float>(heightA);
  graphics->setColor(weightColor[0], weightColor[1], weightColor[2]);
  for (int32 i = 0; i < n; ++i) {
    drawBar(*graphics, column(i), barWidth, mid, barTop(yA, heightA, mid, height * weights[i]));
  }
  graphics->setColor(thresholdColor[0], thresholdColor[1], thresholdColor[2]);
  // By default a threshold of 1 rises a tenth of the height, 12 rows of 128.
  const float thresholdScale = thresholdScaleA == 0 ? 0.1f : thresholdScaleA;
  drawBar(*graphics, column(n), barWidth, mid,
          barTop(yA, heightA, mid, height * thresholdE * thresholdScale));
}

uint32 enn_MlpNode::randomize(uint32 seedA) {
  uint32 s = seedA;
  for (int32 i = 0; i < weightArrE.size(); ++i) {
    s = enn_lfsr16(s);
    // Maps the state around 0: 49152 gives 0.5, 32768 gives 0 and 16384 gives -0.5.
    weightArrE[i] = (static_cast<float>(s) - 32768.0f) / 32768.0f;
  }
  thresholdE = 0;
  thresholdStepE = 0;
  weightStepArrE.size(0);
  // The caller passes this state to the next node, which so continues the sequence.
  return s;
}

void enn_MlpNode::adapt(const ebs_FloatArr& inArrA, const enn_MlpLearnParam& learnParamA,
                        float errorA) {
  update(inArrA, learnParamA, nullptr, errorA);
}

void enn_MlpNode::adaptBp(const ebs_FloatArr& inArrA, const enn_MlpLearnParam& learnParamA,
                          ebs_FloatArr& bpArrA, float errorA) {
  update(inArrA, learnParamA, &bpArrA, errorA);
}

// One gradient step for the input of the last recall. The error is multiplied by a (1 - a), the
// slope of the logistic function at the stored activity a: an error of 0.2 at a = 0.8 gives delta
// = 0.032, and with a learn factor of 0.5 g is 0.016. An input of 2 then raises its weight by
// 0.032, before decay and momentum. At an activity of exactly 0 or 1 delta is 0, so the error
// changes nothing.
void enn_MlpNode::update(const ebs_FloatArr& inArrA, const enn_MlpLearnParam& learnParamA,
                         ebs_FloatArr* bpArrA, float errorA) {
  const float eta = learnParamA.learnFactorE;
  const float lambda = learnParamA.decayFactorE;
  const float mu = learnParamA.momentumFactorE;
  const float a = activityE;
  const float ea = errorA * a;
  const float delta = static_cast<float>(static_cast<double>(ea) * (1.0 - static_cast<double>(a)));
  const float g = eta * delta;
  const int32 n = weightArrE.size();
  // Checked before the first weight changes, so a refused call leaves the node as it was.
  if (inArrA.size() < n || (bpArrA != nullptr && bpArrA->size() < n)) {
    throw ert_Error(
        "void enn_MlpNode::adapt( const ebs_FloatArr& inArrA, ... ): %i inputs for %i weights",
        inArrA.size(), n);
  }
  // The step history is created on the first update with momentum, and started again from 0 when
  // its length no longer fits the weights.
  if (mu != 0 && weightStepArrE.size() != n) {
    weightStepArrE.size(n);
    weightStepArrE.fill(0);
    thresholdStepE = 0;
  }
  for (int32 i = 0; i < n; ++i) {
    float& w = weightArrE[i];
    // Has to precede the change of w, as the error handed down belongs to the weights that
    // produced the output. It is added, not assigned, because all nodes of a layer contribute to
    // the same array.
    if (bpArrA != nullptr) (*bpArrA)[i] += w * delta;
    const float d = g * inArrA[i];
    if (mu != 0) {
      float& step = weightStepArrE[i];
      w += (lambda != 0 ? d - lambda * w : d) + mu * step;
      // Keeps the plain gradient step without decay and momentum, so momentum reaches back one
      // update. With mu = 0.5 and d = 0.1 each time, w grows by 0.1, then by 0.15, and stays at
      // 0.15 per update.
      step = d;
    } else {
      w += lambda != 0 ? d - lambda * w : d;
    }
  }
  if (mu != 0) {
    // The threshold is subtracted from the net input, so it acts like a weight on a constant input
    // of -1, and its step has the opposite sign.
    thresholdE -= (lambda != 0 ? lambda * thresholdE : 0.0f) + mu * thresholdStepE + g;
    thresholdStepE = g;
  } else {
    thresholdE -= lambda * thresholdE + g;
  }
}

// ---------------------------------------------------------------- enn_MlpLayer

ebs_Object& enn_MlpLayer::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<enn_MlpLayer>(objectA, enn_cid(layerIndex), false);
}

enn_MlpLayer& enn_MlpLayer::operator=(const enn_MlpLayer& layerA) {
  if (&layerA == this) return *this;
  inNodesE = layerA.inNodesE;
  outNodesE = layerA.outNodesE;
  nodeArrE = layerA.nodeArrE;
  outputArrE = layerA.outputArrE;
  return *this;
}

const ebs_ClassId& enn_MlpLayer::classId() const { return enn_cid(layerIndex); }

esm_OutStream& enn_MlpLayer::write(esm_OutStream& outA) const {
  const int32 count = static_cast<int32>(nodeArrE.size());
  // A layer is written either without nodes, as prenatal, or with all of them. The text reader
  // takes the number of nodes from the out count, so a partly filled layer could not be read back.
  if (count != 0 && count != outNodesE) {
    throw ert_Error(
        "esm_OutStream& enn_MlpLayer::write( esm_OutStream& outA ) const: nodeArrE.size() '%i' != "
        "outNodesE '%i'",
        count, outNodesE);
  }
  ebs_Object::write(outA);
  ebs_Version(layerVersion).write(outA);
  if (!isAscii(outA)) {
    outA.write(inNodesE);
    outA.write(outNodesE);
    outA.write(count);
    for (const enn_MlpNode& node : nodeArrE) node.write(outA);
    return outA;
  }
  outA.write(" innodes = ");
  outA.write(inNodesE);
  outA.write(" outnodes = ");
  outA.write(outNodesE);
  if (count == 0) {
    outA.write(" prenatal\n");
    return outA;
  }
  outA.put('\n');
  for (int32 i = 0; i < count; ++i) {
    outA.write("node ");
    outA.write(i);
    outA.write(": ");
    nodeArrE[i].write(outA);
    outA.put('\n');
  }
  return outA;
}

esm_InStream& enn_MlpLayer::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<enn_MlpLayer>(*this, [&]() -> esm_InStream& {
    static const char* const signature = "esm_InStream& enn_MlpLayer::read( esm_InStream& inA )";
    ebs_Object::read(inA);
    ebs_Version version;
    version.read(inA);
    ebs_Version(layerVersion).checkNewer(version, classId());
    free();
    if (isAscii(inA)) inA.read("innodes =");
    const int32 in = readNodeCount(inA, signature);
    if (isAscii(inA)) inA.read("outnodes =");
    const int32 out = readNodeCount(inA, signature);
    // The activation type is skipped for version 101 alone; for other versions the nodes follow
    // the counts directly.
    if (version.versionE == 101) skipActivatorType(inA);
    inNodesE = in;
    outNodesE = out;
    int32 count = 0;
    if (isAscii(inA)) {
      // The text form has no node count of its own: the word marks a layer without nodes, and
      // without it as many nodes follow as there are out nodes.
      if (!inA.test("prenatal")) count = out;
    } else {
      count = ebs_readCount(inA, nodeRecordBytes, signature);
      if (count != 0 && count != out) {
        inA.parseError("%s: %i nodes for %i out nodes", signature, count, out);
      }
    }
    std::vector<enn_MlpNode> nodes;
    for (int32 i = 0; i < count; ++i) {
      if (isAscii(inA)) inA.read(ebs_format("node %i:", i).cStr());
      // Grown node by node, so a large count in a short record does not reserve memory for nodes
      // that are not there.
      nodes.emplace_back();
      nodes.back().read(inA);
      // Recall runs each node over its weights on an input of in nodes values.
      if (nodes.back().weightArrE.size() != in) {
        inA.parseError("%s: node %i has %i weights for %i in nodes", signature, i,
                       nodes.back().weightArrE.size(), in);
      }
    }
    // The nodes move into the layer once all of them have been read and checked.
    nodeArrE.swap(nodes);
    // recall writes its results by index without sizing this array, so its size has to follow the
    // node count.
    outputArrE.size(count);
    return inA;
  });
}

// The two node counts stay, so initialize can build the layer again with the same shape.
void enn_MlpLayer::free() {
  nodeArrE.clear();
  outputArrE.size(0);
}

void enn_MlpLayer::inNodes(int32 inNodesA) {
  // Setting the present width again keeps the weights. A new width discards all nodes, as their
  // weight arrays would no longer fit.
  if (inNodesA == inNodesE) return;
  if (inNodesA <= 0) {
    throw ert_Error(
        "void enn_MlpLayer::inNodes( int32 inNodesA ): inNodesA = '%i' need to be larger than zero",
        inNodesA);
  }
  inNodesE = inNodesA;
  free();
}

void enn_MlpLayer::outNodes(int32 outNodesA) {
  if (outNodesA == outNodesE) return;
  if (outNodesA <= 0) {
    throw ert_Error(
        "void enn_MlpLayer::outNodes( int32 outNodesA ): outNodesA = '%i' need to be larger than "
        "zero",
        outNodesA);
  }
  outNodesE = outNodesA;
  free();
}

void enn_MlpLayer::createNodes() {
  // Nodes that remain keep their weights if the input width is unchanged; added ones start with
  // weights of 0.
  nodeArrE.resize(static_cast<size_t>(outNodesE));
  for (enn_MlpNode& node : nodeArrE) node.inNodes(inNodesE);
  outputArrE.size(outNodesE);
}

void enn_MlpLayer::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const {
  const int32 width = graphicsA.width() - xA;
  const int32 height = graphicsA.height() - yA;
  // Uses the area right of and below the corner; a corner outside the picture paints nothing.
  if (width > 0 && height > 0) paint(graphicsA, xA, yA, width, height);
}

void enn_MlpLayer::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
                         int32 heightA) const {
  if (nodeArrE.empty()) return;
  // A single node gets the fixed scale 0.5 / 2 = 0.25, so a weight of 1 rises a quarter of the
  // height and its absolute size shows. With several nodes the largest value sets the scale and
  // reaches the edge of the frame, half the height.
  float maxWeight = 2;
  float maxThreshold = 2;
  if (nodeArrE.size() > 1) {
    maxWeight = 0;
    maxThreshold = 0;
    for (const enn_MlpNode& node : nodeArrE) {
      for (int32 i = 0; i < node.weightArrE.size(); ++i) {
        maxWeight = std::max(maxWeight, std::fabs(node.weightArrE[i]));
      }
      maxThreshold = std::max(maxThreshold, std::fabs(node.thresholdE));
    }
  }
  // All values 0: any scale paints them at the axis, and 0 keeps the scale
  // finite.
  const float weightScale = maxWeight > 0 ? 0.5f / maxWeight : 0;
  const float thresholdScale = maxThreshold > 0 ? 0.5f / maxThreshold : 0;
  // Whole columns: three nodes in a width of 100 get 33 each, and the last one stays blank.
  const int32 columnWidth = widthA / static_cast<int32>(nodeArrE.size());
  for (size_t i = 0; i < nodeArrE.size(); ++i) {
    nodeArrE[i].paint(graphicsA, xA + static_cast<int32>(i) * columnWidth, yA, columnWidth, heightA,
                      weightScale, thresholdScale);
  }
}

uint32 enn_MlpLayer::initialize(uint32 seedA) {
  if (static_cast<int32>(nodeArrE.size()) != outNodesE) createNodes();
  uint32 s = seedA;
  // The state runs on from node to node. Starting every node from the same seed would give them
  // equal weights, and in a hidden layer such nodes could compute the same thing.
  for (enn_MlpNode& node : nodeArrE) s = node.randomize(s);
  return s;
}

const ebs_FloatArr& enn_MlpLayer::recall(const ebs_FloatArr& inArrA) const {
  // The width must match exactly, while a single node's activity also takes longer inputs.
  if (inArrA.size() != inNodesE) {
    throw ert_Error(
        "const ebs_FloatArr& enn_MlpLayer::recall( const ebs_FloatArr& inArrA ) const:size inArrA "
        "'%i' differs from inNodesE '%i'",
        inArrA.size(), inNodesE);
  }
  auto* self = const_cast<enn_MlpLayer*>(this);
  // The fixed seed makes the first recall repeatable: prenatal layers of the same shape get the
  // same weights.
  if (isPrenatal()) self->initialize(prenatalSeed);
  for (int32 i = 0; i < static_cast<int32>(nodeArrE.size()); ++i) {
    outputArrE[i] = self->nodeArrE[i].computeActivity(inArrA);
  }
  return outputArrE;
}

const ebs_FloatArr& enn_MlpLayer::adapt(const ebs_FloatArr& inArrA, const ebs_FloatArr& bpArrA,
                                        const enn_MlpLearnParam& learnParamA) {
  static const char* const signature =
      "enn_MlpLayer::adapt( const ebs_FloatArr& inArrA, const ebs_FloatArr& bpArrA, float "
      "learnFactorA, float decayFactorA, float momentumFactorA )";
  // Without nodes there is no activity from a recall to adapt from.
  if (isPrenatal()) throw ert_Error("%s:network has not been initialized yet", signature);
  if (inArrA.size() != inNodesE) {
    throw ert_Error("%s:inArrA.size() '%i' != inNodesE '%i'", signature, inArrA.size(), inNodesE);
  }
  const int32 n = static_cast<int32>(nodeArrE.size());
  if (bpArrA.size() < n) {
    throw ert_Error("%s:bpArrA.size() '%i' < number of nodes '%i'", signature, bpArrA.size(), n);
  }
  // The nodes add to this array, so what the previous call left has to be cleared.
  inputErrorArrE.size(inNodesE);
  inputErrorArrE.fill(0);
  for (int32 i = 0; i < n; ++i) {
    // bpArrA[i] is the output error of node i. Two nodes with deltas 0.1 and 0.2 and weights 1 and
    // -0.5 on the same input send 0.1 - 0.1 = 0 back to it.
    nodeArrE[i].adaptBp(inArrA, learnParamA, inputErrorArrE, bpArrA[i]);
  }
  return inputErrorArrE;
}

// ---------------------------------------------------------------- enn_MlpNet

ebs_Object& enn_MlpNet::operator=(const ebs_Object& objectA) {
  // A packed net is a different class and is unpacked into two layers; other objects take the
  // general conversion.
  if (const auto* fast = dynamic_cast<const enn_FastMlpNet*>(&objectA)) return *this = *fast;
  return *this = ebs_convertible<enn_MlpNet>(objectA, enn_cid(netIndex), false);
}

enn_MlpNet& enn_MlpNet::operator=(const enn_MlpNet& netA) {
  if (&netA == this) return *this;
  const size_t n = netA.layerArrE.size();
  while (layerArrE.size() > n) layerArrE.pop_back();
  // Layers that exist are assigned in place, so references to them stay valid; missing ones are
  // created as copies. The two nets share no layer afterwards.
  for (size_t i = 0; i < n; ++i) {
    if (i < layerArrE.size()) {
      *layerArrE[i] = *netA.layerArrE[i];
    } else {
      layerArrE.push_back(std::make_unique<enn_MlpLayer>(*netA.layerArrE[i]));
    }
  }
  inNodesE = netA.inNodesE;
  return *this;
}

const ebs_ClassId& enn_MlpNet::classId() const { return enn_cid(netIndex); }

esm_OutStream& enn_MlpNet::write(esm_OutStream& outA) const {
  enn_Net::write(outA);
  ebs_version(outA, classId(), netVersion, true);
  if (!isAscii(outA)) {
    outA.write(inNodesE);
    outA.write(layers());
    for (const auto& layer : layerArrE) layer->write(outA);
    return outA;
  }
  outA.write("innodes = ");
  outA.write(inNodesE);
  outA.put('\n');
  for (int32 i = 0; i < layers(); ++i) {
    const enn_MlpLayer& l = layer(i);
    outA.write("layer ");
    outA.write(i);
    outA.write(": ");
    // The text form stores just the out count of a prenatal layer; reading takes its input width
    // from the layer before. The binary form writes a full layer record in either case.
    if (l.isPrenatal()) {
      outA.write("prenatal ");
      outA.write(l.outNodesE);
      outA.write(" nodes ");
    } else {
      l.write(outA);
    }
    outA.put('\n');
  }
  outA.write("end_of_list\n");
  return outA;
}

esm_InStream& enn_MlpNet::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<enn_MlpNet>(*this, [&]() -> esm_InStream& {
    static const char* const signature = "esm_InStream& enn_MlpNet::read( esm_InStream& inA )";
    enn_Net::read(inA);
    ebs_version(inA, classId(), netVersion, true);
    // Has to come before the input width is read, because it sets inNodesE to 0.
    free();
    if (isAscii(inA)) inA.read("innodes =");
    inNodesE = readNodeCount(inA, signature);
    const auto addRead = [&]() -> enn_MlpLayer& {
      enn_MlpLayer& l = appendLayer();
      // The new layer is already in the list, so its predecessor is at layers() - 2. A prenatal
      // text layer keeps this width, while a full layer record replaces it with its own.
      const int32 in = layers() > 1 ? layer(layers() - 2).outNodesE : inNodesE;
      l.inNodesE = in;
      return l;
    };
    if (!isAscii(inA)) {
      const int32 count = ebs_readCount(inA, layerRecordBytes, signature);
      for (int32 i = 0; i < count; ++i) addRead().read(inA);
      return inA;
    }
    for (int32 i = 0; !inA.eof() && !inA.peek("end_of_list"); ++i) {
      inA.read(ebs_format("layer %i:", i).cStr());
      if (inA.test("prenatal")) {
        const int32 out = readNodeCount(inA, signature);
        inA.read("nodes");
        addRead().outNodesE = out;
      } else {
        addRead().read(inA);
      }
    }
    inA.read("end_of_list");
    return inA;
  });
}

// Unlike the layer's free, this also forgets the input width, so the net can take a new one from
// its next input.
void enn_MlpNet::free() {
  layerArrE.clear();
  inNodesE = 0;
}

int32 enn_MlpNet::outNodes() const { return layerArrE.empty() ? 0 : layerArrE.back()->outNodesE; }

void enn_MlpNet::inNodes(int32 inNodesA) {
  if (inNodesA == inNodesE) return;
  inNodesE = inNodesA;
  // Only the first layer sees the net's input. It drops its weights for the new width, and the
  // later layers keep theirs.
  if (!layerArrE.empty()) layerArrE.front()->inNodes(inNodesA);
}

void enn_MlpNet::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const {
  const int32 width = graphicsA.width() - xA;
  const int32 height = graphicsA.height() - yA;
  if (width > 0 && height > 0) paint(graphicsA, xA, yA, width, height);
}

void enn_MlpNet::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
                       int32 heightA) const {
  if (layerArrE.empty()) return;
  const int32 bandHeight = heightA / layers();
  for (int32 i = 0; i < layers(); ++i) {
    layerArrE[i]->paint(graphicsA, xA, yA + i * bandHeight, widthA, bandHeight);
  }
}

// Leaves the counts to the caller. Reading and unpacking set them directly, which admits counts of
// 0 that the setters behind addLayer refuse as a change.
enn_MlpLayer& enn_MlpNet::appendLayer() {
  layerArrE.push_back(std::make_unique<enn_MlpLayer>());
  return *layerArrE.back();
}

enn_MlpLayer& enn_MlpNet::addLayer() {
  // The width comes from the layer that is last now, so that layer's out count has to be set
  // before the next one is added. With 4 inputs, addLayer(3) and addLayer(1) give 4 - 3 - 1.
  const int32 in = layerArrE.empty() ? inNodesE : layerArrE.back()->outNodesE;
  enn_MlpLayer& l = appendLayer();
  l.inNodes(in);
  return l;
}

enn_MlpLayer& enn_MlpNet::addLayer(int32 outNodesA) {
  enn_MlpLayer& l = addLayer();
  l.outNodes(outNodesA);
  return l;
}

void enn_MlpNet::removeLayer(int32 indexA) {
  if (indexA < 0 || indexA >= layers()) return;
  // The neighbours keep their widths; if they do not fit together, the next recall throws in the
  // layer behind the gap.
  layerArrE.erase(layerArrE.begin() + indexA);
}

// Removes all layers but keeps inNodesE, which free would clear.
void enn_MlpNet::removeLayer() { layerArrE.clear(); }

void enn_MlpNet::checkRecallable(const char* signatureA) const {
  if (layerArrE.empty()) throw ert_Error("%s: network has no layers", signatureA);
}

const ebs_FloatArr& enn_MlpNet::recall(const ebs_Object& inObjA) const {
  static const char* const signature =
      "const ebs_FloatArr& enn_MlpNet::recall( const ebs_Object& inObjA ) const";
  checkRecallable(signature);
  if (outNodes() == 0) {
    throw ert_Error("%s: network no output nodes specified (probalby untrained)", signature);
  }
  const auto* in = dynamic_cast<const ebs_FloatArr*>(&inObjA);
  if (in == nullptr) {
    throw ert_Error("%s: inObjA '%s' mut be ebs_FloatArr", signature, inObjA.classId().name);
  }
  // A net without an input width takes it from its first input; from then on inputs of another
  // size are refused by the first layer.
  if (inNodesE == 0) const_cast<enn_MlpNet*>(this)->inNodes(in->size());
  const ebs_FloatArr* x = in;
  // x points at one layer's outputArrE after the other without copying. The result is the last
  // layer's own array, which the next recall overwrites.
  for (const auto& l : layerArrE) x = &l->recall(*x);
  return *x;
}

const ebs_FloatArr& enn_MlpNet::adapt(const ebs_FloatArr& inArrA, const ebs_FloatArr& bpArrA,
                                      const enn_LearnParam& learnParamA) {
  static const char* const signature =
      "enn_MlpNet::adapt( const ebs_FloatArr& inArrA, const ebs_FloatArr& bpArrA, const "
      "enn_LearnParam& learnParamA )";
  checkRecallable(signature);
  if (bpArrA.size() != outNodes()) {
    throw ert_Error("%s: bpArrA.size() = '%i' differs from the number of output nodes '%i'",
                    signature, bpArrA.size(), outNodes());
  }
  // The parameter has to be of this class already, whereas the node's learn and the batch loop
  // convert what they are given.
  const auto* param = dynamic_cast<const enn_MlpLearnParam*>(&learnParamA);
  if (param == nullptr) {
    throw ert_Error("%s: learnParamA '%s' is of wrong type", signature, learnParamA.classId().name);
  }
  // Each layer gets the error computed from the weights above it before
  // their update, and the outputs of the preceding recall as its input.
  ebs_FloatArr bp(bpArrA);
  // The layers above the first take their input from the outputArrE below. The first layer is
  // handled after the loop because its input is the caller's array, so a net of one layer skips
  // the loop.
  for (int32 l = layers() - 1; l >= 1; --l) {
    bp = layer(l).adapt(layer(l - 1).outputArrE, bp, *param);
  }
  // The result is the error at the net's inputs, which a caller can pass on to whatever produced
  // them.
  return layer(0).adapt(inArrA, bp, *param);
}

const ebs_FloatArr& enn_MlpNet::adapt(const ebs_FloatArr& inArrA, float bpValueA,
                                      const enn_LearnParam& learnParamA) {
  if (outNodes() != 1) {
    throw ert_Error(
        "enn_MlpNet::adapt( const ebs_FloatArr& inArrA, float bpValueA, const enn_LearnParam& "
        "learnParamA ): number of output nodes '%i' is not 1",
        outNodes());
  }
  ebs_FloatArr bp;
  bp.size(1);
  bp[0] = bpValueA;
  return adapt(inArrA, bp, learnParamA);
}

const ebs_FloatArr& enn_MlpNet::learn(const ebs_Object& inObjA, const ebs_FloatArr& refArrA,
                                      const enn_LearnParam& learnParamA) {
  static const char* const signature =
      "enn_MlpNet::learn( const ebs_Object& inObjA const ebs_FloatArr& refArrA, const "
      "enn_LearnParam& learnParamA )";
  const ebs_FloatArr& in = floatInput(inObjA, ebs_format("%sinObjA ", signature).cStr());
  checkRecallable("const ebs_FloatArr& enn_MlpNet::recall( const ebs_Object& inObjA ) const");
  // A last layer without out nodes takes its width from the reference values. This has to happen
  // before recall, which refuses a net without outputs.
  if (outNodes() == 0) layerArrE.back()->outNodes(refArrA.size());
  const ebs_FloatArr& out = recall(in);
  if (out.size() != refArrA.size()) {
    throw ert_Error("%srefArrA.size() = '%i' differs from number of output nodes %i", signature,
                    refArrA.size(), out.size());
  }
  ebs_FloatArr bp;
  bp.size(out.size());
  // Reference minus output, the sign update expects: an output that is too low raises the weights
  // of positive inputs.
  for (int32 i = 0; i < out.size(); ++i) bp[i] = refArrA[i] - out[i];
  adapt(in, bp, learnParamA);
  // These are the outputs from before the update, since adapt changes weights but does not write
  // to outputArrE.
  return out;
}

float enn_MlpNet::learn(const ebs_Object& inObjA, float refActivityA,
                        const enn_LearnParam& learnParamA) {
  static const char* const signature =
      "enn_MlpNet::learn( const ebs_Object& inObjA float refActivityA, const enn_LearnParam& "
      "learnParamA )";
  // A single reference value does not size the last layer as the array form does, so a net without
  // out nodes is refused here.
  if (outNodes() != 1) {
    throw ert_Error("%s: number of output nodes '%i' is not 1", signature, outNodes());
  }
  const ebs_FloatArr& in = floatInput(inObjA, ebs_format("%sinObjA ", signature).cStr());
  const float a = activity(in);
  adapt(in, refActivityA - a, learnParamA);
  return a;
}

float enn_MlpNet::batchLearn(const ebs_Object& inObjA, const ebs_FloatArrArr& refArrArrA,
                             const ebs_FloatArr& weightArrA, const enn_LearnParam& learnParamA) {
  return weightedEpochs(learnParamA, weightArrA, refArrArrA.size(),
                        [&](int32 iA, const enn_MlpLearnParam& paramA) {
                          const ebs_FloatArr& ref = refArrArrA[iA];
                          const ebs_FloatArr& out = learn(enn_arrElement(inObjA, iA), ref, paramA);
                          float e = 0;
                          // The squared errors of all outputs are added: references 1 and 0
                          // against outputs 0.8 and 0.1 give 0.04 + 0.01 = 0.05.
                          for (int32 k = 0; k < out.size(); ++k) {
                            e += (ref[k] - out[k]) * (ref[k] - out[k]);
                          }
                          return e;
                        });
}

float enn_MlpNet::batchLearn(const ebs_Object& inObjA, const ebs_FloatArr& refActivityArrA,
                             const ebs_FloatArr& weightArrA, const enn_LearnParam& learnParamA) {
  return weightedEpochs(learnParamA, weightArrA, refActivityArrA.size(),
                        [&](int32 iA, const enn_MlpLearnParam& paramA) {
                          const float ref = refActivityArrA[iA];
                          const float a = learn(enn_arrElement(inObjA, iA), ref, paramA);
                          return (a - ref) * (a - ref);
                        });
}
