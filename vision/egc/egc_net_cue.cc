/*
 * Scores jets with a neural net in place of a stored jet: the similarity is the net's activity on
 * the jet's magnitudes. A net cue pairs Gabor parameters with a reference to its net. The array
 * stores one reference per cue and hands them out through a single view cue, which also holds the
 * shared parameters. The graph builds on the general cue graph and reaches its parameters through
 * its cue collection. Transforms are requested for magnitude jets throughout, matching what the
 * nets are fed.
 */
#include "vision/egc/egc_net_cue.h"

#include "vision/egc/egc_jets.h"
#include "vision/egc/egc_library.h"
#include "vision/egc/egc_trafo_factory.h"
#include "vision/enn/enn_library.h"
#include "vision/enn/enn_net.h"

namespace {

// Positions in egc_classIdArr, equal to the low part of the class numbers: 20 is 0x14, so the net
// cue is 0x16014. They have to stay in step with that table.
constexpr int32 absCueIndex = 6;
constexpr int32 aphCueIndex = 7;
constexpr int32 netCueIndex = 20;
constexpr int32 netCueArrIndex = 21;
constexpr int32 netGraphIndex = 22;
constexpr int32 ennNetIndex = 3;  // enn_Net in the network library
constexpr int32 version = 100;

const ebs_ClassId& cid(int32 indexA) { return egc_classIdArr[indexA]; }

bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }

}  // namespace

// ---------------------------------------------------------------- egc_AbsNetCue

ebs_Object& egc_AbsNetCue::operator=(const ebs_Object& objectA) {
  // The conversion yields an egc_AbsNetCue reference, so this assignment resolves to the typed
  // overload. With a base reference the function would call itself.
  return *this = ebs_convertible<egc_AbsNetCue>(objectA, cid(netCueIndex), true);
}

evc_Cue& egc_AbsNetCue::operator=(const evc_Cue& cueA) {
  // The cast routes the work through the ebs_Object overload and its class test. That overload
  // returns ebs_Object&, so the comma supplies *this with the type needed here.
  return *this = static_cast<const ebs_Object&>(cueA), *this;
}

egc_AbsNetCue& egc_AbsNetCue::operator=(const egc_AbsNetCue& cueA) {
  if (&cueA == this) return *this;
  gaborParamE = cueA.gaborParamE;
  netRefE = cueA.netRefE;
  return *this;
}

const ebs_ClassId& egc_AbsNetCue::classId() const { return cid(netCueIndex); }

esm_OutStream& egc_AbsNetCue::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), version, false);
  if (isAscii(outA)) outA.write("gabor param = ");
  gaborParamE.write(outA);
  if (isAscii(outA)) outA.write("\nnet ref =     ");
  netRefE.write(outA);
  if (isAscii(outA)) outA.put('\n');
  return outA;
}

esm_InStream& egc_AbsNetCue::read(esm_InStream& inA) {
  // The wrapper matters for a record that fails halfway, since gaborParamE is overwritten before
  // the net reference is read.
  return ebs_readKeepingOnFailure<egc_AbsNetCue>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), version, false);
    if (isAscii(inA)) inA.read("gabor param =");
    gaborParamE.read(inA);
    if (isAscii(inA)) inA.read("net ref =");
    netRefE.read(inA);
    return inA;
  });
}

// Gathers the magnitudes in inputE, a scratch member written although the method is const, so one
// cue must not be evaluated from two threads at once.
float egc_AbsNetCue::sim(const evc_Cue& cueA) const {
  // Comparing class numbers admits exactly the two jet classes; a collection of jets is refused.
  const uint32 number = cueA.classId().number;
  if (number == cid(absCueIndex).number) {
    const auto& cue = dynamic_cast<const egc_AbsCue&>(cueA);
    inputE.size(cue.size());
    for (int32 i = 0; i < cue.size(); ++i) inputE[i] = cue.data()[i];
  } else if (number == cid(aphCueIndex).number) {
    const auto& cue = dynamic_cast<const egc_APhCue&>(cueA);
    inputE.size(cue.size());
    for (int32 i = 0; i < cue.size(); ++i) inputE[i] = cue.data()[i].absE;
  } else {
    throw ert_Error("float egc_AbsCue::sim( const evc_Cue& cueA ) const: cannot compare %s to %s",
                    classId().name, cueA.classId().name);
  }
  // The reference refuses an empty reference or an object that is no net.
  const ebs_Object& net = netRefE.object(enn_cid(ennNetIndex));
  return dynamic_cast<const enn_Net&>(net).activity(inputE);
}

ebs_ObjectPtr egc_AbsNetCue::createTrafo(int32 precisionA) const {
  return egc_createTrafo(cid(absCueIndex), gaborParamE, precisionA);
}

// ---------------------------------------------------------------- egc_AbsNetCueArr

ebs_Object& egc_AbsNetCueArr::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<egc_AbsNetCueArr>(objectA, cid(netCueArrIndex), true);
}

evc_Cue& egc_AbsNetCueArr::operator=(const evc_Cue& cueA) {
  return *this = static_cast<const ebs_Object&>(cueA), *this;
}

evc_CueCollection& egc_AbsNetCueArr::operator=(const evc_CueCollection& cueA) {
  return *this = static_cast<const ebs_Object&>(cueA), *this;
}

egc_AbsNetCueArr& egc_AbsNetCueArr::operator=(const egc_AbsNetCueArr& arrA) {
  if (&arrA == this) return *this;
  // Sets size and parameters and empties the view's reference, so the view does not hold on to a
  // net of the former contents. The references follow after that.
  init(arrA.size(), arrA.gaborParam());
  netArrE = arrA.netArrE;
  return *this;
}

const ebs_ClassId& egc_AbsNetCueArr::classId() const { return cid(netCueArrIndex); }

esm_OutStream& egc_AbsNetCueArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), version, false);
  if (isAscii(outA)) outA.write("gabor param = ");
  gaborParam().write(outA);
  if (isAscii(outA)) outA.write("\nnet arr = ");
  netArrE.write(outA);
  if (isAscii(outA)) outA.put('\n');
  return outA;
}

esm_InStream& egc_AbsNetCueArr::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<egc_AbsNetCueArr>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), version, false);
    egc_GaborParam param;
    if (isAscii(inA)) inA.read("gabor param =");
    param.read(inA);
    if (isAscii(inA)) inA.read("net arr =");
    netArrE.read(inA);
    // Comes after the references are read, because their number is the cue count. The sizes then
    // agree, so init leaves the array alone and sets just the view.
    init(netArrE.size(), param);
    return inA;
  });
}

ebs_ObjectPtr egc_AbsNetCueArr::createTrafo(int32 precisionA) const {
  return egc_createTrafo(cid(absCueIndex), gaborParam(), precisionA);
}

void egc_AbsNetCueArr::init(int32 countA, const egc_GaborParam& gaborParamA) {
  if (countA != netArrE.size()) netArrE.size(countA);
  viewCueE.gaborParamE = gaborParamA;
  viewCueE.netRefE.objectPtr = ebs_ObjectPtr();
}

// Returns the same view object on each call: after cue(1), a reference kept from cue(0) shows net
// 1. An empty array refuses every index, with the range given as 0 ... -1.
const evc_Cue& egc_AbsNetCueArr::cue(int32 indexA) const {
  if (indexA < 0 || indexA >= size()) {
    throw ert_Error(
        "const evc_Cue& egc_AbsNetCueArr::cue( int32 indexA ) const: index %i outside 0 ... %i",
        indexA, size() - 1);
  }
  viewCueE.netRefE.objectPtr = netArrE[indexA].objectPtr;
  return viewCueE;
}

// ---------------------------------------------------------------- egc_AbsNetGraph

ebs_Object& egc_AbsNetGraph::operator=(const ebs_Object& objectA) {
  const auto& graph = ebs_convertible<egc_AbsNetGraph>(objectA, cid(netGraphIndex), true);
  // The conversion above comes first, so a refused object leaves this graph untouched. The base
  // assignment then copies the graph's contents.
  evc_CueGraph::operator=(static_cast<const evc_CueGraph&>(graph));
  return *this;
}

const ebs_ClassId& egc_AbsNetGraph::classId() const { return cid(netGraphIndex); }

esm_OutStream& egc_AbsNetGraph::write(esm_OutStream& outA) const {
  evc_CueGraph::write(outA);
  ebs_version(outA, classId(), version, false);
  return outA;
}

esm_InStream& egc_AbsNetGraph::read(esm_InStream& inA) {
  // The version stands behind the graph data, so a mismatch is noticed only after the graph has
  // been overwritten; the wrapper is needed to bring the old one back.
  return ebs_readKeepingCloneOnFailure(*this, [&]() -> esm_InStream& {
    evc_CueGraph::read(inA);
    ebs_version(inA, classId(), version, false);
    return inA;
  });
}

ebs_ObjectPtr egc_AbsNetGraph::createTrafo(int32 precisionA) const {
  return egc_createTrafo(cid(absCueIndex), gaborParam(), precisionA);
}

// A cue graph may hold another kind of collection, for which the pointer cast gives null and the
// error names its class. The returned reference points into the array's view cue and lives no
// longer than that array.
const egc_GaborParam& egc_AbsNetGraph::gaborParam() const {
  const evc_CueCollection& cues = cueCollection();
  const auto* arr = dynamic_cast<const egc_AbsNetCueArr*>(&cues);
  if (arr == nullptr) {
    throw ert_Error(
        "const egc_GaborParam& egc_AbsNetGraph::gaborParam() const: cannot extract gabor "
        "parameter form cue data collection '%s'",
        cues.classId().name);
  }
  return arr->gaborParam();
}
