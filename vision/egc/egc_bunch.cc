#include "vision/egc/egc_bunch.h"

#include <cmath>

#include "vision/ebs/ebs_sort.h"
#include "vision/egc/egc_library.h"
#include "vision/egc/egc_trafo_factory.h"

namespace {

constexpr int32 absCueIndex = 6;
constexpr int32 aphCueIndex = 7;
constexpr int32 aphHomCueArrIndex = 9;
constexpr int32 bunchCueIndex = 23;
constexpr int32 bunchCueArrIndex = 24;
constexpr int32 bunchGraphIndex = 25;
constexpr int32 recordVersion = 100;

const ebs_ClassId& cid(int32 indexA) { return egc_classIdArr[indexA]; }

bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

}  // namespace

// ---------------------------------------------------------------- egc_APhBunchCue

ebs_Object& egc_APhBunchCue::operator=(const ebs_Object& objectA) {
  if (objectA.isKindOf(cid(bunchCueIndex))) {
    return *this = dynamic_cast<const egc_APhBunchCue&>(objectA);
  }
  if (objectA.isKindOf(cid(aphHomCueArrIndex))) {
    egc_APhHomCueArr::operator=(dynamic_cast<const egc_APhHomCueArr&>(objectA));
    return *this;
  }
  ebs_throwCannotConvert(cid(bunchCueIndex).name, objectA, true);
}

egc_APhBunchCue& egc_APhBunchCue::operator=(const egc_APhBunchCue& bunchA) {
  egc_APhHomCueArr::operator=(static_cast<const egc_APhHomCueArr&>(bunchA));
  return *this;
}

const ebs_ClassId& egc_APhBunchCue::classId() const { return cid(bunchCueIndex); }

esm_OutStream& egc_APhBunchCue::write(esm_OutStream& outA) const {
  egc_APhHomCueArr::write(outA);
  ebs_version(outA, classId(), recordVersion, false);
  return outA;
}

esm_InStream& egc_APhBunchCue::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<egc_APhBunchCue>(*this, [&]() -> esm_InStream& {
    egc_APhHomCueArr::read(inA);
    ebs_version(inA, classId(), recordVersion, false);
    return inA;
  });
}

float egc_APhBunchCue::sim(const evc_Cue& cueA) const {
  const uint32 number = cueA.classId().number;
  float best = 0.0f;
  if (number == cid(aphCueIndex).number) {
    for (int32 j = 0; j < size(); ++j) {
      const float s = member(j).sim(cueA);
      if (!(best > s)) best = s;
    }
    return best;
  }
  if (number == cid(absCueIndex).number) {
    const egc_AbsCue& abs = dynamic_cast<const egc_AbsCue&>(cueA);
    for (int32 j = 0; j < size(); ++j) {
      const float s = abs.sim(member(j));
      if (!(best > s)) best = s;
    }
    return best;
  }
  throw ert_Error(
      "float egc_APhBunchCue::sim( const evc_Cue& cueA ) const: cannot compute similarity to cueA "
      "'%s'",
      cueA.classId().name);
}

float egc_APhBunchCue::disp(const evc_Cue& cueA, ets_Float2DVec& vecA) const {
  if (cueA.classId().number != cid(aphCueIndex).number) {
    throw ert_Error(
        "float egc_APhBunchCue::disp( const evc_Cue& cueA, ets_Float2DVec& vecA ) const: cannot "
        "compute disparity to cueA '%s'",
        cueA.classId().name);
  }
  vecA = ets_Float2DVec(0, 0);
  float best = 0.0f;
  ets_Float2DVec d;
  for (int32 j = 0; j < size(); ++j) {
    const float s = member(j).disp(cueA, d);
    if (s > best) {
      best = s;
      vecA = d;
    }
  }
  return best;
}

float egc_APhBunchCue::disp(const egc_APhCue& cueA, int32 beginA, int32 sizeA,
                            ets_Float2DVec& vecA) const {
  vecA = ets_Float2DVec(0, 0);
  float best = 0.0f;
  ets_Float2DVec d;
  for (int32 j = 0; j < size(); ++j) {
    const float s = member(j).disp(cueA, beginA, sizeA, d);
    if (s > best) {
      best = s;
      vecA = d;
    }
  }
  return best;
}

float egc_APhBunchCue::dispPreselect(const egc_APhCue& cueA, ets_Float2DVec& vecA,
                                     ebs_FloatArr& simArrA, ebs_IntArr& indexArrA,
                                     float fractionA) const {
  return preselect(cueA, false, 0, 0, vecA, simArrA, indexArrA, fractionA);
}

float egc_APhBunchCue::dispPreselect(const egc_APhCue& cueA, int32 beginA, int32 sizeA,
                                     ets_Float2DVec& vecA, ebs_FloatArr& simArrA,
                                     ebs_IntArr& indexArrA, float fractionA) const {
  return preselect(cueA, true, beginA, sizeA, vecA, simArrA, indexArrA, fractionA);
}

float egc_APhBunchCue::preselect(const egc_APhCue& cueA, bool rangeA, int32 beginA, int32 sizeA,
                                 ets_Float2DVec& vecA, ebs_FloatArr& simArrA, ebs_IntArr& indexArrA,
                                 float fractionA) const {
  const int32 n = size();
  simArrA.size(n);
  indexArrA.size(n);
  vecA = ets_Float2DVec(0, 0);
  if (n == 0) return 0.0f;
  for (int32 j = 0; j < n; ++j) {
    indexArrA[j] = j;
    simArrA[j] = rangeA ? member(j).sim(cueA, beginA, sizeA) : member(j).sim(cueA);
  }
  ebs_heapSortDescend(simArrA, indexArrA, 0, n - 1);
  int32 m = static_cast<int16>(lrintf(static_cast<float>(n) * fractionA));
  if (m > n) m = n;
  if (m < 1) m = 1;
  float best = 0.0f;
  ets_Float2DVec d;
  for (int32 k = 0; k < m; ++k) {
    const egc_APhCue& jet = member(indexArrA[k]);
    const float s = rangeA ? jet.disp(cueA, beginA, sizeA, d) : jet.disp(cueA, d);
    if (s > best) {
      best = s;
      vecA = d;
    }
  }
  return best;
}

// ---------------------------------------------------------------- egc_APhBunchCueArr

egc_APhBunchCueArr::egc_APhBunchCueArr(const egc_APhBunchCueArr& arrA)
    : ert_RefCounter(), evc_CueCollection(arrA) {
  *this = arrA;
}

ebs_Object& egc_APhBunchCueArr::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<egc_APhBunchCueArr>(objectA, cid(bunchCueArrIndex), true);
}

evc_Cue& egc_APhBunchCueArr::operator=(const evc_Cue& cueA) {
  *this = static_cast<const ebs_Object&>(cueA);
  return *this;
}

evc_CueCollection& egc_APhBunchCueArr::operator=(const evc_CueCollection& cueA) {
  *this = static_cast<const ebs_Object&>(cueA);
  return *this;
}

egc_APhBunchCueArr& egc_APhBunchCueArr::operator=(const egc_APhBunchCueArr& arrA) {
  if (&arrA == this) return *this;
  init(arrA.size(), arrA.gaborParamE);
  for (int32 i = 0; i < arrA.size(); ++i) nodeArrE[i] = arrA.nodeArrE[i];
  bunchSizeArrE = arrA.bunchSizeArrE;
  return *this;
}

const ebs_ClassId& egc_APhBunchCueArr::classId() const { return cid(bunchCueArrIndex); }

esm_OutStream& egc_APhBunchCueArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, false);
  const bool ascii = isAscii(outA);
  if (ascii) outA.write("gabor param =    ");
  gaborParamE.write(outA);
  if (ascii) outA.put('\n');
  if (ascii) outA.write("bunch size arr = ");
  bunchSizeArrE.write(outA);
  if (ascii) outA.put('\n');
  if (ascii) outA.write("number of cues = ");
  outA.write(size());
  if (ascii) outA.put('\n');
  for (int32 i = 0; i < size(); ++i) {
    nodeArrE[i].write(outA);
    if (ascii) outA.put('\n');
  }
  return outA;
}

esm_InStream& egc_APhBunchCueArr::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<egc_APhBunchCueArr>(*this, [&]() -> esm_InStream& {
    static constexpr const char* signature =
        "esm_InStream& egc_APhBunchCueArr::read( esm_InStream& inA )";
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, false);
    const bool ascii = isAscii(inA);
    egc_GaborParam param;
    if (ascii) inA.read("gabor param =");
    param.read(inA);
    ebs_IntArr bunchSizes;
    if (ascii) inA.read("bunch size arr =");
    bunchSizes.read(inA);
    if (ascii) inA.read("number of cues =");
    // Every node array takes a few bytes at least.
    const int32 count = ebs_readCount(inA, 4, signature);
    if (count != bunchSizes.size()) {
      inA.parseError("%s: %i nodes but %i bunch sizes", signature, count, bunchSizes.size());
    }
    init(count, param);
    bunchSizeArrE = bunchSizes;
    const int64 cueSize = param.size();
    for (int32 i = 0; i < count; ++i) {
      nodeArrE[i].read(inA);
      // The view bunch walks bunch size x cue size coefficients of the node.
      if (bunchSizeArrE[i] < 0 || bunchSizeArrE[i] * cueSize != nodeArrE[i].size()) {
        inA.parseError("%s: node %i holds %i coefficients, %i members of %i expected", signature, i,
                       nodeArrE[i].size(), bunchSizeArrE[i], static_cast<int32>(cueSize));
      }
    }
    return inA;
  });
}

ebs_ObjectPtr egc_APhBunchCueArr::createTrafo(int32 precisionA) const {
  return egc_createTrafo(cid(aphCueIndex), gaborParamE, precisionA);
}

void egc_APhBunchCueArr::init(int32 sizeA, const egc_GaborParam& gaborParamA) {
  const int32 n = sizeA > 0 ? sizeA : 0;
  nodeArrE.size(n);
  bunchSizeArrE.size(n);
  // Nodes made by a reallocation are empty and have no members; their counts
  // would otherwise be left undefined and written into records.
  for (int32 i = 0; i < n; ++i) {
    if (nodeArrE[i].size() == 0) bunchSizeArrE[i] = 0;
  }
  gaborParamE = gaborParamA;
  viewBunchE.init(0, gaborParamA);
}

const evc_Cue& egc_APhBunchCueArr::cue(int32 indexA) const {
  if (indexA < 0 || indexA >= size()) {
    throw ert_RangeError(
        "const evc_Cue& egc_APhBunchCueArr::cue( int32 indexA ) const: indexA (%i) is out of "
        "range [ 0, %i ]",
        indexA, size() - 1);
  }
  // A node filled by hand with too few coefficients gets only its whole
  // members.
  const int32 cueSize = viewBunchE.cueSize();
  int32 members = bunchSizeArrE[indexA];
  const ebs_AbsPhaseArr& node = nodeArrE[indexA];
  if (cueSize > 0 && static_cast<int64>(members) * cueSize > node.size()) {
    members = node.size() / cueSize;
  }
  viewBunchE.attach(members, const_cast<ebs_AbsPhase*>(node.arrPtrE));
  return viewBunchE;
}

// ---------------------------------------------------------------- egc_APhBunchGraph

ebs_Object& egc_APhBunchGraph::operator=(const ebs_Object& objectA) {
  evc_CueGraph::operator=(static_cast<const evc_CueGraph&>(
      ebs_convertible<egc_APhBunchGraph>(objectA, cid(bunchGraphIndex), true)));
  return *this;
}

evc_Cue& egc_APhBunchGraph::operator=(const evc_Cue& cueA) {
  *this = static_cast<const ebs_Object&>(cueA);
  return *this;
}

const ebs_ClassId& egc_APhBunchGraph::classId() const { return cid(bunchGraphIndex); }

esm_OutStream& egc_APhBunchGraph::write(esm_OutStream& outA) const {
  evc_CueGraph::write(outA);
  ebs_version(outA, classId(), recordVersion, false);
  return outA;
}

esm_InStream& egc_APhBunchGraph::read(esm_InStream& inA) {
  return ebs_readKeepingCloneOnFailure(*this, [&]() -> esm_InStream& {
    evc_CueGraph::read(inA);
    ebs_version(inA, classId(), recordVersion, false);
    return inA;
  });
}

ebs_ObjectPtr egc_APhBunchGraph::createTrafo(int32 precisionA) const {
  return egc_createTrafo(cid(aphCueIndex), gaborParam(), precisionA);
}

const egc_GaborParam& egc_APhBunchGraph::gaborParam() const {
  const evc_CueCollection& collection = cueCollection();
  if (!collection.isKindOf(cid(bunchCueArrIndex))) {
    throw ert_Error(
        "const egc_GaborParam& egc_APhBunchGraph::gaborParam() const: cannot extract gabor "
        "parameter form cue data collection '%s'",
        collection.classId().name);
  }
  return dynamic_cast<const egc_APhBunchCueArr&>(collection).gaborParamE;
}
