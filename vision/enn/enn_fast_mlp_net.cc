/*
 * Packs a two-layer enn_MlpNet into one flat weight array, evaluates that array and unpacks it
 * again. Packing and unpacking walk the array in the same order, hidden layer first, and recall
 * finds its offsets from the three node counts, so counts and array must change together. topology
 * sets both, and packing and reading go through it. recall runs evalLayer twice, writing to the
 * mutable hiddenArrE and outputArrE; the reference it returns shows new values after the next
 * recall on the same object. Both learn forms throw.
 */
#include "vision/enn/enn_fast_mlp_net.h"

#include "vision/ert/ert_numerics.h"
#include "vision/vin/vin_fast_fermi.h"

namespace {

constexpr int32 fastIndex = 9;
constexpr int32 mlpNetIndex = 7;
constexpr int32 version = 100;
// Has to equal the seed that enn_MlpLayer::recall gives a prenatal layer; otherwise a packed
// prenatal net and its source would answer differently.
constexpr uint32 prenatalSeed = 4660;

bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }

// The weight count of a topology, or -1 when it does not fit an int32.
int32 weightCount(int32 inA, int32 hiddenA, int32 outA) {
  if (inA < 0 || hiddenA < 0 || outA < 0) return -1;
  // For 2 - 3 - 1 this is 3 x (2 + 1 + 1) + 1 = 13: nine values for the hidden layer and four for
  // the output node. Even three counts of 0x7fffffff stay within int64, so the comparison below
  // sees the true count.
  const int64 n = static_cast<int64>(hiddenA) * (static_cast<int64>(inA) + outA + 1) + outA;
  return n > 0x7fffffff ? -1 : static_cast<int32>(n);
}

}  // namespace

ebs_Object& enn_FastMlpNet::operator=(const ebs_Object& objectA) {
  // An enn_MlpNet is a different class that has to be packed, so it is picked out before the
  // general conversion.
  if (const auto* mlp = dynamic_cast<const enn_MlpNet*>(&objectA)) return *this = *mlp;
  return *this = ebs_convertible<enn_FastMlpNet>(objectA, enn_cid(fastIndex), false);
}

enn_FastMlpNet& enn_FastMlpNet::operator=(const enn_FastMlpNet& netA) {
  if (&netA == this) return *this;
  inNodesE = netA.inNodesE;
  hiddenNodesE = netA.hiddenNodesE;
  outNodesE = netA.outNodesE;
  weightArrE = netA.weightArrE;
  // The activity arrays are scratch space that recall fills before it reads them, so they are
  // sized here and their contents are not copied.
  hiddenArrE.size(hiddenNodesE);
  outputArrE.size(outNodesE);
  return *this;
}

void enn_FastMlpNet::topology(int32 inA, int32 hiddenA, int32 outA) {
  // The check comes before the first assignment, so a refused topology leaves the counts and
  // weights as they were. The weights are sized here but not set; the caller fills them.
  const int32 n = weightCount(inA, hiddenA, outA);
  if (n < 0) {
    throw ert_Error("enn_FastMlpNet: topology %i - %i - %i is invalid", inA, hiddenA, outA);
  }
  inNodesE = inA;
  hiddenNodesE = hiddenA;
  outNodesE = outA;
  weightArrE.size(n);
  hiddenArrE.size(hiddenA);
  outputArrE.size(outA);
}

enn_FastMlpNet& enn_FastMlpNet::operator=(const enn_MlpNet& netA) {
  if (netA.layers() != 2) {
    throw ert_Error(
        "enn_FastMlpNet& enn_FastMlpNet::operator=( const enn_MlpNet& netA ): the net has %i "
        "layers, exactly 2 layers are required",
        netA.layers());
  }
  // Prenatal layers get the weights their first recall would give them.
  enn_MlpNet net(netA);
  for (int32 l = 0; l < 2; ++l) {
    // Works on the copy, as netA is const. Both layers start from the seed itself, not from where
    // the other one ended, because that is how recall initialises them.
    if (net.layer(l).isPrenatal()) net.layer(l).initialize(prenatalSeed);
  }
  const enn_MlpLayer& hidden = net.layer(0);
  const enn_MlpLayer& output = net.layer(1);
  // evalLayer steps through the array by these widths alone. A hidden width that differs between
  // the two layers would shift the later weights against their inputs.
  if (hidden.inNodesE != net.inNodesE || output.inNodesE != hidden.outNodesE) {
    throw ert_Error(
        "enn_FastMlpNet& enn_FastMlpNet::operator=( const enn_MlpNet& netA ): the layers do not "
        "connect (%i - %i, %i - %i)",
        hidden.inNodesE, hidden.outNodesE, output.inNodesE, output.outNodesE);
  }
  topology(net.inNodesE, hidden.outNodesE, output.outNodesE);
  float* w = weightArrE.arrPtrE;
  // For 2 - 3 - 1, hidden node j starts at 3j with its threshold at 3j + 2, and the output node
  // starts at 9.
  for (const enn_MlpLayer* layer : {&hidden, &output}) {
    for (const enn_MlpNode& node : layer->nodeArrE) {
      for (int32 i = 0; i < layer->inNodesE; ++i) *w++ = node.weightArrE[i];
      *w++ = node.thresholdE;
    }
  }
  return *this;
}

enn_MlpNet& enn_MlpNet::operator=(const enn_FastMlpNet& netA) {
  // Clears inNodesE along with the layers, so the width is set after it.
  free();
  inNodesE = netA.inNodesE;
  const float* w = netA.weightArrE.arrPtrE;
  // w is captured by reference: the second call goes on where the first one stopped, so the hidden
  // layer has to be unpacked first. createNodes reads both counts and sizes the weight arrays that
  // the loop fills.
  const auto unpack = [&](enn_MlpLayer& layerA, int32 inA, int32 outA) {
    layerA.inNodesE = inA;
    layerA.outNodesE = outA;
    layerA.createNodes();
    for (enn_MlpNode& node : layerA.nodeArrE) {
      for (int32 i = 0; i < inA; ++i) node.weightArrE[i] = *w++;
      node.thresholdE = *w++;
    }
  };
  unpack(appendLayer(), netA.inNodesE, netA.hiddenNodesE);
  unpack(appendLayer(), netA.hiddenNodesE, netA.outNodesE);
  return *this;
}

enn_MlpNet::enn_MlpNet(const enn_FastMlpNet& netA) : ert_RefCounter() { *this = netA; }

const ebs_ClassId& enn_FastMlpNet::classId() const { return enn_cid(fastIndex); }

esm_OutStream& enn_FastMlpNet::write(esm_OutStream& outA) const {
  enn_Net::write(outA);
  enn_writeVersionLine(outA, classId(), version);
  if (isAscii(outA)) outA.write("in nodes =     ");
  outA.write(inNodesE);
  if (isAscii(outA)) outA.write("\nhidden nodes = ");
  outA.write(hiddenNodesE);
  if (isAscii(outA)) outA.write("\nout nodes =    ");
  outA.write(outNodesE);
  if (isAscii(outA)) outA.write("\nweight arr =   ");
  weightArrE.write(outA);
  if (isAscii(outA)) outA.put('\n');
  return outA;
}

esm_InStream& enn_FastMlpNet::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<enn_FastMlpNet>(*this, [&]() -> esm_InStream& {
    static const char* const signature = "esm_InStream& enn_FastMlpNet::read( esm_InStream& inA )";
    const int64 start = inA.tellg();
    ebs_ClassId stored;
    stored.read(inA);
    // Only the class id was needed to choose a reader; both readers expect the record from its
    // start, id included.
    inA.seekg(start, 0);
    if (stored.number == enn_cid(mlpNetIndex).number) {
      enn_MlpNet net;
      net.read(inA);
      return *this = net, inA;
    }
    if (stored.number != classId().number) {
      throw ert_Error("%s: cannot read object '%s'", signature, stored.name);
    }
    enn_Net::read(inA);
    enn_readVersionLine(inA, classId(), version);
    int32 in = 0;
    int32 hidden = 0;
    int32 out = 0;
    if (isAscii(inA)) inA.read("in nodes =");
    inA.read(in);
    if (isAscii(inA)) inA.read("hidden nodes =");
    inA.read(hidden);
    if (isAscii(inA)) inA.read("out nodes =");
    inA.read(out);
    if (isAscii(inA)) inA.read("weight arr =");
    ebs_FloatArr weights;
    weights.read(inA);
    // weightCount gives -1 for a negative or too large topology, which matches no array size, so
    // such records end here too.
    if (weightCount(in, hidden, out) != weights.size()) {
      inA.parseError("%s: %i weights for the topology %i - %i - %i", signature, weights.size(), in,
                     hidden, out);
    }
    // topology resizes weightArrE, so the weights read are assigned after it.
    topology(in, hidden, out);
    weightArrE = weights;
    return inA;
  });
}

void enn_FastMlpNet::free() {
  inNodesE = hiddenNodesE = outNodesE = 0;
  weightArrE.size(0);
  hiddenArrE.size(0);
  outputArrE.size(0);
}

void enn_FastMlpNet::evalLayer(const float* xA, const float* wA, int32 nInA, int32 nOutA,
                               float* yA) {
  for (int32 j = 0; j < nOutA; ++j) {
    float s = 0;
    int32 k = 0;
    // The blocks of eight and four are the last loop unrolled: 13 inputs run as 8 + 4 + 1. The
    // terms are still added in index order, so the rounding is that of the plain loop.
    for (; k + 8 <= nInA; k += 8) {
      s = ert_fma(wA[k], xA[k], s);
      s = ert_fma(wA[k + 1], xA[k + 1], s);
      s = ert_fma(wA[k + 2], xA[k + 2], s);
      s = ert_fma(wA[k + 3], xA[k + 3], s);
      s = ert_fma(wA[k + 4], xA[k + 4], s);
      s = ert_fma(wA[k + 5], xA[k + 5], s);
      s = ert_fma(wA[k + 6], xA[k + 6], s);
      s = ert_fma(wA[k + 7], xA[k + 7], s);
    }
    for (; k + 4 <= nInA; k += 4) {
      s = ert_fma(wA[k], xA[k], s);
      s = ert_fma(wA[k + 1], xA[k + 1], s);
      s = ert_fma(wA[k + 2], xA[k + 2], s);
      s = ert_fma(wA[k + 3], xA[k + 3], s);
    }
    for (; k < nInA; ++k) s = ert_fma(wA[k], xA[k], s);
    // The threshold lies right behind the node's nInA weights, hence the step of nInA + 1 to the
    // next node.
    yA[j] = vin_fastFermi(s - wA[nInA]);
    wA += nInA + 1;
  }
}

void enn_FastMlpNet::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const {
  enn_MlpNet(*this).paint(graphicsA, xA, yA);
}

void enn_FastMlpNet::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
                           int32 heightA) const {
  enn_MlpNet(*this).paint(graphicsA, xA, yA, widthA, heightA);
}

const ebs_FloatArr& enn_FastMlpNet::recall(const ebs_Object& inObjA) const {
  const auto* in = dynamic_cast<const ebs_FloatArr*>(&inObjA);
  // A longer input is accepted and its extra values are ignored; a shorter one would be read past
  // its end.
  if (in == nullptr || in->size() < inNodesE) {
    throw ert_Error(
        "const ebs_FloatArr& enn_FastMlpNet::recall( const ebs_Object& inObjA ) const: inObjA "
        "'%s' must be an ebs_FloatArr of at least %i values",
        inObjA.classId().name, inNodesE);
  }
  evalLayer(in->arrPtrE, weightArrE.arrPtrE, inNodesE, hiddenNodesE, hiddenArrE.arrPtrE);
  // The output weights follow hiddenNodesE blocks of inNodesE weights and a threshold, at 3 x (1 +
  // 2) = 9 for 2 - 3 - 1.
  evalLayer(hiddenArrE.arrPtrE, weightArrE.arrPtrE + hiddenNodesE * (1 + inNodesE), hiddenNodesE,
            outNodesE, outputArrE.arrPtrE);
  return outputArrE;
}

const ebs_FloatArr& enn_FastMlpNet::learn(const ebs_Object&, const ebs_FloatArr&,
                                          const enn_LearnParam&) {
  throw ert_Error(
      "enn_FastMlpNet::learn( const ebs_Object& inObjA const ebs_FloatArr& refArrA, const "
      "enn_LearnParam& learnParamA )this network cannot be trained");
}

float enn_FastMlpNet::learn(const ebs_Object&, float, const enn_LearnParam&) {
  throw ert_Error(
      "enn_FastMlpNet::learn( const ebs_Object& inObjA float refActivityA, const enn_LearnParam& "
      "learnParamA ): this network cannot be trained");
}
