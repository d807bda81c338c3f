/*
 * Compares the bunches of a graph with the jets of an image and gives, for a node and a position,
 * a similarity and an estimated displacement. compare does the work for one node; the per-node
 * disp puts a cache in front of it, and the whole-graph disp averages over the nodes, using that
 * cache when graph and image are the assigned ones. Assignments and record reads end in
 * rebuildCache, which drops the remembered results. The const comparisons write the cache and the
 * working arrays, so one object serves one thread at a time.
 */
#include "vision/egc/egc_disp_graph_image_relator.h"

#include <algorithm>

#include "vision/egc/egc_bunch.h"
#include "vision/egc/egc_library.h"
#include "vision/egc/egc_spc_cue_image.h"

namespace {

// Places in the table egc_classIdArr. They must follow the order of that table, as the class
// checks below depend on them.
constexpr int32 aphCueIndex = 7;
constexpr int32 aphSpcCueImgIndex = 14;
constexpr int32 bunchCueIndex = 23;
constexpr int32 bunchGraphIndex = 25;
constexpr int32 relatorIndex = 26;
constexpr int32 recordVersion = 100;

const ebs_ClassId& cid(int32 indexA) { return egc_classIdArr[indexA]; }

bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

}  // namespace

ebs_Object& egc_DispGraphImageRelator::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<egc_DispGraphImageRelator>(objectA, cid(relatorIndex), true);
}

// The cast picks the ebs_Object overload, which converts the argument first. Without it the call
// would resolve to this same operator and recurse without end. The evc_GraphImageRelator overload
// below does the same for the same reason.
evc_Relator& egc_DispGraphImageRelator::operator=(const evc_Relator& relatorA) {
  *this = static_cast<const ebs_Object&>(relatorA);
  return *this;
}

evc_GraphImageRelator& egc_DispGraphImageRelator::operator=(const evc_GraphImageRelator& relatorA) {
  *this = static_cast<const ebs_Object&>(relatorA);
  return *this;
}

// Copies the four settings only. The graph and image assigned to this relator are not touched
// here, so the cache is sized anew for them with the copied cachedPositionsE.
egc_DispGraphImageRelator& egc_DispGraphImageRelator::operator=(
    const egc_DispGraphImageRelator& relatorA) {
  fastDispFractionE = relatorA.fastDispFractionE;
  ignoreHighLevelsE = relatorA.ignoreHighLevelsE;
  ignoreLowLevelsE = relatorA.ignoreLowLevelsE;
  cachedPositionsE = relatorA.cachedPositionsE;
  rebuildCache();
  return *this;
}

bool egc_DispGraphImageRelator::operator==(const ebs_Object& objectA) const {
  // Comparing class numbers first makes another class simply unequal, before the reference cast
  // that would throw on it. Graph, image and cache contents do not count.
  if (objectA.classId().number != classId().number) return false;
  const egc_DispGraphImageRelator& other = dynamic_cast<const egc_DispGraphImageRelator&>(objectA);
  return fastDispFractionE == other.fastDispFractionE &&
         ignoreHighLevelsE == other.ignoreHighLevelsE &&
         ignoreLowLevelsE == other.ignoreLowLevelsE && cachedPositionsE == other.cachedPositionsE;
}

const ebs_ClassId& egc_DispGraphImageRelator::classId() const { return cid(relatorIndex); }

esm_OutStream& egc_DispGraphImageRelator::write(esm_OutStream& outA) const {
  evc_GraphImageRelator::write(outA);
  ebs_version(outA, cid(relatorIndex), recordVersion, false);
  // The binary record holds the bare values in the same order as the labelled ASCII one; read
  // depends on that order.
  if (!isAscii(outA)) {
    outA.write(fastDispFractionE);
    outA.write(ignoreHighLevelsE);
    outA.write(ignoreLowLevelsE);
    outA.write(cachedPositionsE);
    return outA;
  }
  outA.write("fast disp fraction = ");
  outA.write(fastDispFractionE);
  outA.put('\n');
  outA.write("ignore high levels = ");
  outA.write(ignoreHighLevelsE);
  outA.put('\n');
  outA.write("ignore low levels =  ");
  outA.write(ignoreLowLevelsE);
  outA.put('\n');
  outA.write("cached positions =   ");
  outA.write(cachedPositionsE);
  outA.put('\n');
  return outA;
}

esm_InStream& egc_DispGraphImageRelator::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<egc_DispGraphImageRelator>(*this, [&]() -> esm_InStream& {
    evc_GraphImageRelator::read(inA);
    ebs_version(inA, cid(relatorIndex), recordVersion, false);
    const bool ascii = isAscii(inA);
    // In ASCII each label has to be consumed before its value; a binary record has no labels.
    if (ascii) inA.read("fast disp fraction =");
    inA.read(fastDispFractionE);
    if (ascii) inA.read("ignore high levels =");
    inA.read(ignoreHighLevelsE);
    if (ascii) inA.read("ignore low levels =");
    inA.read(ignoreLowLevelsE);
    if (ascii) inA.read("cached positions =");
    inA.read(cachedPositionsE);
    // The record may bring another cachedPositionsE, and results remembered under the old settings
    // no longer hold.
    rebuildCache();
    return inA;
  });
}

bool egc_DispGraphImageRelator::isCue1Compatible(const ebs_ClassId& classIdA) const {
  return classIdA.isKindOf(cid(bunchGraphIndex));
}

void egc_DispGraphImageRelator::assign(const evc_CueGraphPtr& cueGraphPtrA) {
  // The check comes before the base assignment, so a refused graph does not replace the current
  // one. A null pointer skips it, since there is no class to ask for.
  if (cueGraphPtrA && !cueGraphPtrA->isKindOf(cid(bunchGraphIndex))) {
    throw ert_Error(
        "void egc_DispGraphImageRelator::assign( const evc_CueGraphPtr& cueGraphPtrA ) const: "
        "cannot assign graph '%s' to '%s' for",
        cueGraphPtrA->classId().name, classId().name);
  }
  evc_GraphImageRelator::assign(cueGraphPtrA);
  rebuildCache();
}

void egc_DispGraphImageRelator::assign(const evc_CueImagePtr& cueImagePtrA) {
  evc_GraphImageRelator::assign(cueImagePtrA);
  rebuildCache();
}

// Empties the cache, then gives every node room for cachedPositionsE entries. With caching off, or
// while graph or image is still unassigned, the vectors stay empty, and disp takes the size of
// cacheLastE as the sign to compare directly.
void egc_DispGraphImageRelator::rebuildCache() {
  cachePosArrE.clear();
  cacheDispArrE.clear();
  cacheSimArrE.clear();
  cacheLastE.clear();
  if (cachedPositionsE <= 0 || !graphE || !imageE) return;
  const size_t n = static_cast<size_t>(graphE->cueCollection().size());
  cachePosArrE.resize(n);
  cacheDispArrE.resize(n);
  cacheSimArrE.resize(n);
  // With -1 as last entry the search loop in disp does not run, and the first result goes to entry
  // 0.
  cacheLastE.assign(n, -1);
  for (size_t i = 0; i < n; ++i) {
    cachePosArrE[i].size(cachedPositionsE);
    cacheDispArrE[i].size(cachedPositionsE);
    cacheSimArrE[i].size(cachedPositionsE);
  }
}

float egc_DispGraphImageRelator::compare(const evc_CueGraph& graphA, const evc_CueImage& imageA,
                                         int32 nodeA, int32 countA, const ets_Float2DVec& posA,
                                         ets_Float2DVec& vecA) const {
  static constexpr const char* signature =
      "float egc_DispGraphImageRelator::disp( int32 nodeA, const ets_Float2DVec& posA, "
      "ets_Float2DVec& vecA ) const";
  const evc_Cue& node = nodeCue(graphA, nodeA, countA);
  if (!node.isKindOf(cid(bunchCueIndex))) {
    throw ert_Error("%s: node %i holds '%s', not a bunch", signature, nodeA, node.classId().name);
  }
  const egc_APhBunchCue& bunch = dynamic_cast<const egc_APhBunchCue&>(node);
  const bool range = ignoreHighLevelsE > 0 || ignoreLowLevelsE > 0;
  int32 first = 0, count = 0;
  const evc_Cue* imageCue = nullptr;
  if (range) {
    if (!graphA.isKindOf(cid(bunchGraphIndex))) {
      throw ert_Error("%s: graph '%s' is not a bunch graph", signature, graphA.classId().name);
    }
    const egc_GaborParam& param = dynamic_cast<const egc_APhBunchGraph&>(graphA).gaborParam();
    first = param.highLevelBeginIndex(ignoreHighLevelsE);
    // Leaving out many levels at both ends can put the end before the beginning; the range is then
    // empty instead of negative. With 40 coefficients, 8 to a level, and one level dropped at each
    // end, first is 8 and count is 32 - 8 = 24.
    count = std::max(param.lowLevelEndIndex(ignoreLowLevelsE) - first, 0);
    if (imageA.isKindOf(cid(aphSpcCueImgIndex))) {
      imageCue =
          &dynamic_cast<const egc_APhSpcCueImg&>(imageA).partialCue(first, count, posA.x, posA.y);
    }
  }
  // Reached with the full level range, or with an image of another class. The whole jet is fetched
  // then, and a range, if set, is applied by the bunch alone.
  if (imageCue == nullptr) imageCue = &imageA.cue(posA.x, posA.y);
  if (!imageCue->isKindOf(cid(aphCueIndex))) {
    throw ert_Error("%s: image cue '%s' is not an abs-phase jet", signature,
                    imageCue->classId().name);
  }
  const egc_APhCue& jet = dynamic_cast<const egc_APhCue&>(*imageCue);
  // A fraction of exactly 1 takes the plain estimate over all members; other values go through the
  // preselection, which uses fastSimArrE and fastIndexArrE as working space.
  const bool fast = fastDispFractionE != 1.0f;
  if (!range) {
    return fast ? bunch.dispPreselect(jet, vecA, fastSimArrE, fastIndexArrE, fastDispFractionE)
                : bunch.disp(jet, vecA);
  }
  return fast ? bunch.dispPreselect(jet, first, count, vecA, fastSimArrE, fastIndexArrE,
                                    fastDispFractionE)
              : bunch.disp(jet, first, count, vecA);
}

float egc_DispGraphImageRelator::disp(int32 nodeA, const ets_Float2DVec& posA,
                                      ets_Float2DVec& vecA) const {
  const evc_CueGraph& g = graph();
  const evc_CueImage& img = image();
  // A node outside the cache, or a cache that was not built, falls through to compare, which then
  // deals with the node index.
  const bool useCache =
      cachedPositionsE > 0 && nodeA >= 0 && static_cast<size_t>(nodeA) < cacheLastE.size();
  if (useCache) {
    const int32 last = cacheLastE[static_cast<size_t>(nodeA)];
    const ets_Float2DVecArr& positions = cachePosArrE[static_cast<size_t>(nodeA)];
    for (int32 k = 0; k <= last; ++k) {
      if (positions[k] == posA) {
        vecA = cacheDispArrE[static_cast<size_t>(nodeA)][k];
        return cacheSimArrE[static_cast<size_t>(nodeA)][k];
      }
    }
  }
  // If this throws, nothing has been stored, so the cache holds finished results only.
  const float s = compare(g, img, nodeA, 0, posA, vecA);
  if (useCache) {
    const size_t node = static_cast<size_t>(nodeA);
    // Entries fill up in order, and once full the last one is overwritten while the earlier ones
    // stay. With two positions, last runs -1, 0, 1, 1.
    const int32 entry = std::min(cacheLastE[node] + 1, cachedPositionsE - 1);
    cachePosArrE[node][entry] = posA;
    cacheDispArrE[node][entry] = vecA;
    cacheSimArrE[node][entry] = s;
    cacheLastE[node] = entry;
  }
  return s;
}

float egc_DispGraphImageRelator::sim(int32 nodeA, const ets_Float2DVec& posA) const {
  ets_Float2DVec scratch;
  return disp(nodeA, posA, scratch);
}

float egc_DispGraphImageRelator::disp(const evc_CueGraph& graphA, const ege_Cluster2D& clusterA,
                                      const evc_CueImage& imageA, ets_Float2DVecArr& vecArrA,
                                      ebs_FloatArr& simArrA) const {
  const int32 n = clusterA.size();
  vecArrA.size(n);
  simArrA.size(n);
  // Decided by address, not by content: an equal copy of the assigned graph is compared directly
  // and leaves the cache alone.
  const bool assigned = graphE.get() == &graphA && imageE.get() == &imageA;
  float sum = 0.0f;
  for (int32 i = 0; i < n; ++i) {
    // Node i is paired with point i of the cluster, so both must use the same numbering.
    simArrA[i] = assigned ? disp(i, clusterA[i], vecArrA[i])
                          : compare(graphA, imageA, i, n, clusterA[i], vecArrA[i]);
    sum += simArrA[i];
  }
  // The mean of the node similarities; an empty cluster gives 0 instead of a division by zero.
  return n > 0 ? sum / static_cast<float>(n) : 0.0f;
}

float egc_DispGraphImageRelator::sim(const evc_CueGraph& graphA, const ege_Cluster2D& clusterA,
                                     const evc_CueImage& imageA) const {
  // The displacements and node similarities land in member arrays that are reused, and
  // overwritten, by the next call.
  return disp(graphA, clusterA, imageA, dispArrE, simWorkArrE);
}
