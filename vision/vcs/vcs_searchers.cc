/*
 * Finds the gallery cues most similar to a probe by scoring every one of them and keeping a sorted
 * list of the best. A search needs an earlier assign, which stores the relator and pointers to the
 * cues; each search then reads that state without changing it. The cluster searcher shares the
 * record header helpers but carries only three settings, which it writes, reads and copies, while
 * its gallery methods throw.
 */
#include "vision/vcs/vcs_searchers.h"

#include <limits>

#include "vision/ert/ert_error.h"
#include "vision/evc/evc_cue.h"
#include "vision/vcs/vcs_library.h"

namespace {

constexpr int32 exhaustiveIndex = 1;
constexpr int32 randomFlatClusterIndex = 2;
constexpr int32 recordVersion = 100;

constexpr const char* threadsText =
    "%s:\nThis function uses the Threads library.\nPlease make sure vxt_SDK_DISABLE_THREADS is "
    "not defined";

void writeHeader(const ebs_Object& objectA, esm_OutStream& outA) {
  // The qualified call skips virtual dispatch; a plain write would enter the derived write again
  // and never end.
  objectA.ebs_Object::write(outA);
  ebs_version(outA, objectA.classId(), recordVersion, true);
}

void readHeader(ebs_Object& objectA, esm_InStream& inA) {
  objectA.ebs_Object::read(inA);
  ebs_version(inA, objectA.classId(), recordVersion, true);
}

}  // namespace

// ---------------------------------------------------------------- vcs_Exhaustive

const ebs_ClassId& vcs_Exhaustive::classId() const { return vcs_classIdArr[exhaustiveIndex]; }

esm_OutStream& vcs_Exhaustive::write(esm_OutStream& outA) const {
  writeHeader(*this, outA);
  return outA;
}

esm_InStream& vcs_Exhaustive::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vcs_Exhaustive>(*this, [&]() -> esm_InStream& {
    readHeader(*this, inA);
    return inA;
  });
}

void vcs_Exhaustive::assign(const ebs_ObjectCollection& cueArrA, const evc_Relator& relatorA) {
  // The pointers are collected in a local list first, so an element that is no cue throws while
  // the previous relator and gallery are still in place.
  std::vector<const evc_Cue*> gallery;
  gallery.reserve(static_cast<size_t>(cueArrA.size()));
  for (int32 i = 0; i < cueArrA.size(); ++i) {
    const ebs_Object& element = cueArrA.elementObject(i);
    const auto* cue = dynamic_cast<const evc_Cue*>(&element);
    if (cue == nullptr) {
      throw ert_Error(
          "void vcs_Exhaustive::assign( const ebs_ObjectCollection& cueArrA, const evc_Relator& "
          "relatorA ):\nelement %i ('%s') is no cue",
          i, element.classId().name);
    }
    gallery.push_back(cue);
  }
  relatorE = relatorA;
  // The swap comes last and cannot fail, so the gallery changes only after the relator has been
  // stored.
  galleryE.swap(gallery);
}

int32 vcs_Exhaustive::search(const evc_Cue& probeA, int32 sizeA, ebs_IntArr& idxArrA,
                             ebs_FloatArr& simArrA) const {
  static constexpr const char* signature = "int32 vcs_Exhaustive::search( .... )";
  if (relatorE.isEmpty()) {
    throw ert_Error("%s:\nRelator missing. Call function 'assign' first.", signature);
  }
  const auto& relator = dynamic_cast<const evc_Relator&>(*relatorE.objectPtr);
  const int32 gallerySize = static_cast<int32>(galleryE.size());
  // A negative size asks for nothing rather than for a negative array size.
  const int32 k = sizeA <= 0 ? 0 : (sizeA < gallerySize ? sizeA : gallerySize);
  idxArrA.size(k);
  simArrA.size(k);
  idxArrA.fill(0);
  // The lowest float marks a free slot, which a greater similarity can take. Slots never reached
  // keep position 0 and this value, yet they count in the returned k.
  simArrA.fill(std::numeric_limits<float>::lowest());
  if (k == 0) return 0;
  for (int32 i = 0; i < gallerySize; ++i) {
    const float s = relator.sim(probeA, *galleryE[static_cast<size_t>(i)]);
    // Also false for not-a-number; an equal value does not enter a full list.
    if (!(s > simArrA[k - 1])) continue;
    int32 slot = k - 1;
    // Insertion from the end: with k = 2 and similarities 0.2, 0.7, 0.4 the list becomes (0.2),
    // (0.7, 0.2), (0.7, 0.4) with positions 1 and 2. The strict comparison leaves an earlier equal
    // entry in front.
    while (slot > 0 && simArrA[slot - 1] < s) {
      simArrA[slot] = simArrA[slot - 1];
      idxArrA[slot] = idxArrA[slot - 1];
      --slot;
    }
    simArrA[slot] = s;
    idxArrA[slot] = i;
  }
  return k;
}

// ---------------------------------------------------------------- vcs_RandomFlatCluster

vcs_RandomFlatCluster& vcs_RandomFlatCluster::operator=(const vcs_RandomFlatCluster& searcherA) {
  randomSeedE = searcherA.randomSeedE;
  clustersE = searcherA.clustersE;
  searchDensityE = searcherA.searchDensityE;
  return *this;
}

const ebs_ClassId& vcs_RandomFlatCluster::classId() const {
  return vcs_classIdArr[randomFlatClusterIndex];
}

esm_OutStream& vcs_RandomFlatCluster::write(esm_OutStream& outA) const {
  writeHeader(*this, outA);
  // Labels go into text records only; a binary record is the three bare values, so read has to
  // take them in this same order.
  const bool ascii = outA.ioTypeE == esm_IO_ASCII;
  if (ascii) outA.write("random seed =    ");
  outA.write(randomSeedE);
  if (ascii) outA.write("\nclusters =       ");
  outA.write(clustersE);
  if (ascii) outA.write("\nsearch density = ");
  outA.write(searchDensityE);
  if (ascii) outA.put('\n');
  return outA;
}

esm_InStream& vcs_RandomFlatCluster::read(esm_InStream& inA) {
  readHeader(*this, inA);
  const bool ascii = inA.ioTypeE == esm_IO_ASCII;
  // The values go into a temporary, so a read that throws halfway leaves the three settings as
  // they were.
  vcs_RandomFlatCluster m;
  if (ascii) inA.read("random seed =");
  inA.read(m.randomSeedE);
  if (ascii) inA.read("clusters =");
  inA.read(m.clustersE);
  if (ascii) inA.read("search density =");
  inA.read(m.searchDensityE);
  *this = m;
  return inA;
}

void vcs_RandomFlatCluster::assign(const ebs_ObjectCollection&, const evc_Relator&) {
  throw ert_Error(threadsText,
                  "void vcs_RandomFlatCluster::assign( const ebs_ObjectCollection& cueArrA, const "
                  "evc_Relator& relatorA )");
}

int32 vcs_RandomFlatCluster::clusterStep(float*) {
  throw ert_Error(threadsText, "int32 vcs_RandomFlatCluster::clusterStep()");
}

void vcs_RandomFlatCluster::saveClusterData(esm_OutStream&) const {
  throw ert_Error(threadsText,
                  "void vcs_RandomFlatCluster::saveClusterData( esm_OutStream& outA ) const");
}

void vcs_RandomFlatCluster::loadClusterData(esm_InStream&) {
  throw ert_Error(threadsText, "void vcs_RandomFlatCluster::loadClusterData( esm_InStream& inA )");
}

int32 vcs_RandomFlatCluster::search(const evc_Cue&, int32, ebs_IntArr&, ebs_FloatArr&) const {
  throw ert_Error(
      "%s:\nrelator missing ('assign' was not called)",
      "int32 vcs_RandomFlatCluster::search( const evc_Cue& probeA, int32 sizeA, ebs_IntArr& "
      "idxArrA, ebs_FloatArr& simArrA ) const");
}
