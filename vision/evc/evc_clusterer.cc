#include "vision/evc/evc_clusterer.h"

#include "vision/evc/evc_library.h"

namespace {

constexpr int32 clustererIndex = 22;
constexpr int32 clusterRelatorIndex = 23;
constexpr int32 searcherIndex = 24;
constexpr int32 cueInfoIndex = 27;
constexpr int32 cueInfoArrIndex = 28;
constexpr int32 recordVersion = 100;
// Four int64 values and a float.
constexpr int64 binaryCueInfoBytes = 4 * 8 + 4;

const ebs_ClassId& cid(int32 indexA) { return evc_classIdArr[indexA]; }

bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

const char* const notSupportedText =
    "%s:\nThis function is not supported by the current clusterer module (%s).\nYou might want "
    "to check for a newer module version.\n";

}  // namespace

// ---------------------------------------------------------------- cue info

evc_CueInfo& evc_CueInfo::operator=(const evc_CueInfo& infoA) {
  cuePtrE = infoA.cuePtrE;
  inClusterIdE = infoA.inClusterIdE;
  inRepelIdE = infoA.inRepelIdE;
  inAttractIdE = infoA.inAttractIdE;
  outClusterIdE = infoA.outClusterIdE;
  outConfidenceE = infoA.outConfidenceE;
  return *this;
}

ebs_Object& evc_CueInfo::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<evc_CueInfo>(objectA, cid(cueInfoIndex), true);
}

const ebs_ClassId& evc_CueInfo::classId() const { return cid(cueInfoIndex); }

esm_OutStream& evc_CueInfo::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  if (!isAscii(outA)) {
    outA.write(inClusterIdE);
    outA.write(inRepelIdE);
    outA.write(inAttractIdE);
    outA.write(outClusterIdE);
    return outA.write(outConfidenceE);
  }
  outA.write("{");
  outA.put('\n');
  outA.incIndent();
  const struct {
    const char* label;
    int64 value;
  } ids[] = {{"in cluster id =     ", inClusterIdE},
             {"in repel id =       ", inRepelIdE},
             {"in attract id =     ", inAttractIdE},
             {"out cluster id =    ", outClusterIdE}};
  for (const auto& id : ids) {
    outA.write(id.label);
    outA.write(id.value);
    outA.put('\n');
  }
  outA.write("out confidence =    ");
  outA.write(outConfidenceE);
  outA.put('\n');
  outA.decIndent();
  outA.write("}");
  outA.put('\n');
  return outA;
}

esm_InStream& evc_CueInfo::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<evc_CueInfo>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    if (!isAscii(inA)) {
      inA.read(inClusterIdE);
      inA.read(inRepelIdE);
      inA.read(inAttractIdE);
      inA.read(outClusterIdE);
      return inA.read(outConfidenceE);
    }
    inA.read("{");
    for (;;) {
      if (inA.test("}")) break;
      int64* id = nullptr;
      if (inA.test("in cluster id")) {
        id = &inClusterIdE;
      } else if (inA.test("in repel id")) {
        id = &inRepelIdE;
      } else if (inA.test("in attract id")) {
        id = &inAttractIdE;
      } else if (inA.test("out cluster id")) {
        id = &outClusterIdE;
      } else if (inA.test("out confidence")) {
        inA.read("=");
        inA.read(outConfidenceE);
        continue;
      } else {
        inA.parseError("'}' expected");
      }
      inA.read("=");
      inA.read(*id);
    }
    return inA;
  });
}

// ---------------------------------------------------------------- cue info array

evc_CueInfoArr::evc_CueInfoArr(const ebs_ObjectCollection& cueArrA, const ebs_IntArr& idArrA) {
  size(cueArrA.size());
  convertCuePtrFrom(cueArrA);
  convertInClusterIdFrom(idArrA);
}

evc_CueInfoArr& evc_CueInfoArr::operator=(const evc_CueInfoArr& arrA) {
  size(arrA.size());
  for (int32 i = 0; i < arrA.size(); ++i) (*this)[i] = arrA[i];
  return *this;
}

ebs_Object& evc_CueInfoArr::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<evc_CueInfoArr>(objectA, cid(cueInfoArrIndex), true);
}

const ebs_ClassId& evc_CueInfoArr::classId() const { return cid(cueInfoArrIndex); }

esm_OutStream& evc_CueInfoArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  if (!isAscii(outA)) {
    outA.write(size());
    for (int32 i = 0; i < size(); ++i) (*this)[i].write(outA);
    return outA;
  }
  outA.write("{");
  outA.put('\n');
  outA.incIndent();
  outA.write("size = ");
  outA.write(size());
  outA.put('\n');
  for (int32 i = 0; i < size(); ++i) (*this)[i].write(outA);
  outA.decIndent();
  outA.write("}");
  outA.put('\n');
  return outA;
}

esm_InStream& evc_CueInfoArr::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<evc_CueInfoArr>(*this, [&]() -> esm_InStream& {
    static const char* const signature = "esm_InStream& evc_CueInfoArr::read( esm_InStream& inA )";
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    const bool ascii = isAscii(inA);
    if (ascii) {
      inA.read("{");
      inA.read("size");
      inA.read("=");
    }
    // Every element's record takes at least its class id, version and the
    // braces or the binary values.
    const int32 count = ebs_readCount(inA, ascii ? 8 : binaryCueInfoBytes, signature);
    size(0);
    size(count);
    for (int32 i = 0; i < count; ++i) (*this)[i].read(inA);
    if (ascii) inA.read("}");
    return inA;
  });
}

void evc_CueInfoArr::convertCuePtrFrom(const ebs_ObjectCollection& cueArrA) {
  if (cueArrA.size() != size())
    throw ert_Error(
        "%s:\nsize mismatch",
        "void evc_CueInfoArr::convertCuePtrFrom( const ebs_ObjectCollection& cueArrA )");
  const ebs_ClassId& cueCid = evc_classIdArr[1];
  for (int32 i = 0; i < size(); ++i) {
    const ebs_Object& element = cueArrA.elementObject(i);
    (*this)[i].cuePtrE =
        element.isKindOf(cueCid) ? dynamic_cast<const evc_Cue*>(&element) : nullptr;
  }
}

void evc_CueInfoArr::convertInClusterIdFrom(const ebs_IntArr& idArrA) {
  if (idArrA.size() != size())
    throw ert_Error("%s:\nsize mismatch",
                    "void evc_CueInfoArr::convertInClusterIdFrom( const ebs_IntArr& idArrA )");
  for (int32 i = 0; i < size(); ++i) (*this)[i].inClusterIdE = static_cast<int64>(idArrA[i]) + 1;
}

void evc_CueInfoArr::convertOutClusterIdTo(ebs_IntArr& idArrA) const {
  for (int32 i = 0; i < size() && i < idArrA.size(); ++i)
    idArrA[i] = static_cast<int32>((*this)[i].outClusterIdE - 1);
}

int32 evc_CueInfoArr::newlyClusteredCount() const {
  int32 count = 0;
  for (int32 i = 0; i < size(); ++i)
    if ((*this)[i].inClusterIdE == 0 && (*this)[i].outClusterIdE != 0) ++count;
  return count;
}

// ---------------------------------------------------------------- clusterer

const ebs_ClassId& evc_Clusterer::classId() const { return cid(clustererIndex); }

void evc_Clusterer::setThreads(int32 threadsA) {
  if (threadsA >= 2)
    throw ert_Error("%s:\nClusterer %s only supports one thread.\n",
                    "void evc_Clusterer::setThreads( int32 threadsA )", classId().name);
}

void evc_Clusterer::setMemoryLimit(int64 bytesA) {
  if (bytesA != -1)
    throw ert_Error("%s:\nSpecifying a memory limit is not supported in %s.\n",
                    "void evc_Clusterer::setMemoryLimit( int64 bytesA )", classId().name);
}

void evc_Clusterer::setMinEfficiency(float) {
  throw ert_Error("%s:\nFunction is not supported in %s\n",
                  "void evc_Clusterer::setMinEfficiency( float efficiencyA )", classId().name);
}

void evc_Clusterer::setProcessor(ebs_Processor*) {
  throw ert_Error(
      "%s:\nThe current clusterer module (%s) does not support external processing.\nYou might "
      "want to check for a newer module version.\n",
      "virtual void evc_Clusterer::setProcessor( ebs_Processor* processorPtrA )", classId().name);
}

int32 evc_Clusterer::createClusters(const ebs_ObjectCollection& cueArrA,
                                    const evc_Relator& relatorA, ebs_IntArr& idArrA, float thrA,
                                    int32 maxClusterSizeA) const {
  if (maxClusterSizeA >= 0)
    throw ert_Error("%s: maxClusterSizeA >= 0 is not supported in %s\n",
                    "int32 evc_Clusterer::createClusters( const ebs_ObjectCollection& cueArrA, "
                    "const evc_Relator& relatorA, ebs_IntArr& idArrA, float thrA = -1, int32 "
                    "maxClusterSizeA = -1 ) const",
                    classId().name);
  evc_CueInfoArr info(cueArrA, idArrA);
  const int32 result = createClusters(relatorA, thrA, info);
  info.convertOutClusterIdTo(idArrA);
  return result;
}

int32 evc_Clusterer::assignClusters(const ebs_ObjectCollection& cueArrA,
                                    const evc_Relator& relatorA, ebs_IntArr& idArrA,
                                    float thrA) const {
  evc_CueInfoArr info(cueArrA, idArrA);
  const int32 result = assignClusters(relatorA, thrA, info);
  info.convertOutClusterIdTo(idArrA);
  return result;
}

int32 evc_Clusterer::createClusters(const evc_Relator&, float, evc_CueInfoArr&) const {
  throw ert_Error(notSupportedText,
                  "int32 evc_Clusterer::createClusters( const evc_Relator& relatorA, float thrA, "
                  "evc_CueInfoArr& cueInfoArrA ) const",
                  classId().name);
}

int32 evc_Clusterer::assignClusters(const evc_Relator&, float, evc_CueInfoArr&) const {
  throw ert_Error(notSupportedText,
                  "int32 evc_Clusterer::assignClusters( const evc_Relator& relatorA, float thrA, "
                  "evc_CueInfoArr& cueInfoArrA ) const",
                  classId().name);
}

int32 evc_Clusterer::mergeClusters(const evc_Relator&, float, evc_CueInfoArr&) const {
  throw ert_Error(notSupportedText,
                  "int32 evc_Clusterer::mergeClusters( const evc_Relator& relatorA, float thrA, "
                  "evc_CueInfoArr& cueInfoArrA ) const",
                  classId().name);
}

// ---------------------------------------------------------------- relator and searcher

const ebs_ClassId& evc_ClusterRelator::classId() const { return cid(clusterRelatorIndex); }

const ebs_ClassId& evc_Searcher::classId() const { return cid(searcherIndex); }

void evc_Searcher::assign(const ebs_ObjectCollection&, const evc_Relator&) {
  throw ert_Error("%s:\nfunction is not implemented in %s",
                  "void evc_Searcher::assign( const ebs_ObjectCollection& cueArrA, const "
                  "evc_Relator& relatorA )",
                  classId().name);
}

int32 evc_Searcher::clusterStep(float* progressPtrA) {
  if (progressPtrA != nullptr) *progressPtrA = 1.0f;
  return 0;
}

int32 evc_Searcher::search(const evc_Cue&, int32, ebs_IntArr&, ebs_FloatArr&) const {
  throw ert_Error("%s:\nfunction is not implemented in %s",
                  "int32 evc_Searcher::search( const evc_Cue& probeA, int32 sizeA,\tebs_IntArr& "
                  "idxArrA, ebs_FloatArr& simArrA ) const",
                  classId().name);
}
