/*
 * Scores a cue graph placed on a cue image and finds, per node, a move to a better match.
 * Whole-graph calls on the assigned pair fetch graph and image and then use the virtual forms that
 * take both explicitly, so the scanning class can replace the per-node search alone. Its cached
 * path instead keeps a similarity grid per node, which cachedDisp shifts and refills as nodes
 * move. setupCache decides whether that path is open and empties the grids; it runs on assign and
 * read, so width, step and use cache must be set before the last assign.
 */
#include "vision/evc/evc_graph_image_relator.h"

#include <cmath>
#include <cstring>

#include "vision/evc/evc_library.h"

namespace {

constexpr int32 cueImageIndex = 2;
constexpr int32 cueGraphIndex = 6;
constexpr int32 graphImageRelatorIndex = 8;
constexpr int32 scanRelatorIndex = 14;
// Versions count hundredths: 100 stands as 1.00 in an ASCII record.
constexpr int32 recordVersion = 100;
// 1.01 added the use cache entry; read still accepts 1.00 records without it.
constexpr int32 scanRecordVersion = 101;

const ebs_ClassId& cid(int32 indexA) { return evc_classIdArr[indexA]; }

bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

// Σ / n, 0 for no entries.
float meanOf(const ebs_FloatArr& arrA) {
  // Without this, no entries would give 0 / 0, which is NaN.
  if (arrA.size() == 0) return 0.0f;
  float sum = 0.0f;
  for (int32 i = 0; i < arrA.size(); ++i) sum += arrA[i];
  return sum / static_cast<float>(arrA.size());
}

// Halves away from 0, so that the window origins p - w/2 of an odd width
// (always at a half) shift by exactly the whole pixels p moved.
int32 roundedInt16(float valueA) {
  // Keeps the low 16 bits as a signed number, so 40000 becomes -25536.
  return static_cast<int16>(static_cast<uint16>(static_cast<uint32>(lroundf(valueA)) & 0xFFFF));
}

}  // namespace

// ---------------------------------------------------------------- evc_GraphImageRelator

ebs_Object& evc_GraphImageRelator::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<evc_GraphImageRelator>(objectA, cid(graphImageRelatorIndex), true);
}

// The cast selects the ebs_Object overload, which converts the argument to this class. Without it
// the assignment would call this same operator again and never end.
evc_Relator& evc_GraphImageRelator::operator=(const evc_Relator& relatorA) {
  *this = static_cast<const ebs_Object&>(relatorA);
  return *this;
}

const ebs_ClassId& evc_GraphImageRelator::classId() const { return cid(graphImageRelatorIndex); }

esm_OutStream& evc_GraphImageRelator::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, cid(graphImageRelatorIndex), recordVersion, false);
  return outA;
}

esm_InStream& evc_GraphImageRelator::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<evc_GraphImageRelator>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, cid(graphImageRelatorIndex), recordVersion, false);
    return inA;
  });
}

// The roles are fixed: the graph comes first and the image second, the order in which the two-cue
// sim converts its arguments.
bool evc_GraphImageRelator::isCue1Compatible(const ebs_ClassId& classIdA) const {
  return classIdA.isKindOf(cid(cueGraphIndex));
}

bool evc_GraphImageRelator::isCue2Compatible(const ebs_ClassId& classIdA) const {
  return classIdA.isKindOf(cid(cueImageIndex));
}

float evc_GraphImageRelator::sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const {
  const evc_CueGraph& graph = ebs_convertible<evc_CueGraph>(cue1A, cid(cueGraphIndex), true);
  const evc_CueImage& image = ebs_convertible<evc_CueImage>(cue2A, cid(cueImageIndex), true);
  const ege_Cluster2D cluster = graph.cluster();
  return sim(graph, cluster, image);
}

// Whole-graph loops pass their number of points as countA, so 3 points on a graph of 2 cues throw
// at node 0, before a similarity is computed. Fewer points than cues are accepted and the
// remaining cues are ignored. Single-node calls pass 0, which leaves just the check of nodeA.
const evc_Cue& evc_GraphImageRelator::nodeCue(const evc_CueGraph& graphA, int32 nodeA,
                                              int32 countA) {
  const evc_CueCollection& cues = graphA.cueCollection();
  if (cues.size() < countA || nodeA < 0 || nodeA >= cues.size()) {
    throw ert_RangeError(
        "const evc_Cue& evc_GraphImageRelator::nodeCue( const evc_CueGraph& graphA, int32 nodeA, "
        "int32 countA ): node %i of a graph of %i cues (%i points)",
        nodeA, cues.size(), countA);
  }
  return cues.cue(nodeA);
}

float evc_GraphImageRelator::sim(const evc_CueGraph& graphA, const ege_Cluster2D& clusterA,
                                 const evc_CueImage& imageA) const {
  // simArrE is a member reused between calls, so its values last until the next sim of this kind.
  imageA.simArr(graphA.cueCollection(), clusterA, simArrE);
  if (const evc_Integrator* integrator = graphA.integrator()) {
    return integrator->integrate(simArrE);
  }
  return simArrE.mean();
}

float evc_GraphImageRelator::disp(const evc_CueGraph& graphA, const ege_Cluster2D& clusterA,
                                  const evc_CueImage& imageA, ets_Float2DVecArr& vecArrA,
                                  ebs_FloatArr& simArrA) const {
  const int32 n = clusterA.size();
  // Both results are resized before the first node is checked, so a throw from nodeCue leaves them
  // resized and their earlier contents lost.
  vecArrA.size(n);
  simArrA.size(n);
  for (int32 i = 0; i < n; ++i) {
    simArrA[i] = imageA.disp(nodeCue(graphA, i, n), clusterA[i].x, clusterA[i].y, vecArrA[i]);
  }
  return meanOf(simArrA);
}

void evc_GraphImageRelator::assign(const evc_CueGraphPtr& cueGraphPtrA) { graphE = cueGraphPtrA; }

void evc_GraphImageRelator::assign(const evc_CueImagePtr& cueImagePtrA) { imageE = cueImagePtrA; }

const evc_CueGraph& evc_GraphImageRelator::graph() const {
  // A null pointer may be assigned to release the graph; the next use then ends here. classId() is
  // virtual, so the message names the scanning class when the object is one.
  if (!graphE) {
    throw ert_Error("const evc_CueGraph& %s::graph() const: no graph is assigned", classId().name);
  }
  return *graphE;
}

const evc_CueImage& evc_GraphImageRelator::image() const {
  if (!imageE) {
    throw ert_Error("const evc_CueImage& %s::image() const: no image is assigned", classId().name);
  }
  return *imageE;
}

float evc_GraphImageRelator::sim(const ege_Cluster2D& clusterA) const {
  // Fetched in its own statement because C++ does not fix the order in which arguments are
  // evaluated. With both missing, the error is thus reliably the one about the graph.
  const evc_CueGraph& g = graph();
  return sim(g, clusterA, image());
}

float evc_GraphImageRelator::disp(const ege_Cluster2D& clusterA, ets_Float2DVecArr& vecArrA,
                                  ebs_FloatArr& simArrA) const {
  const evc_CueGraph& g = graph();
  return disp(g, clusterA, image(), vecArrA, simArrA);
}

float evc_GraphImageRelator::disp(ets_Float2DVecArr& vecArrA, ebs_FloatArr& simArrA) const {
  const ege_Cluster2D cluster = graph().cluster();
  // This call is virtual, so in the scanning class it also reaches the grid cache.
  return disp(cluster, vecArrA, simArrA);
}

float evc_GraphImageRelator::sim(int32 nodeA, const ets_Float2DVec& posA) const {
  const evc_CueImage& img = image();
  return img.sim(nodeCue(graph(), nodeA, 0), posA.x, posA.y);
}

float evc_GraphImageRelator::disp(int32 nodeA, const ets_Float2DVec& posA,
                                  ets_Float2DVec& vecA) const {
  const evc_CueImage& img = image();
  return img.disp(nodeCue(graph(), nodeA, 0), posA.x, posA.y, vecA);
}

// ---------------------------------------------------------------- evc_ScanDispGraphImageRelator

ebs_Object& evc_ScanDispGraphImageRelator::operator=(const ebs_Object& objectA) {
  return *this =
             ebs_convertible<evc_ScanDispGraphImageRelator>(objectA, cid(scanRelatorIndex), true);
}

evc_Relator& evc_ScanDispGraphImageRelator::operator=(const evc_Relator& relatorA) {
  *this = static_cast<const ebs_Object&>(relatorA);
  return *this;
}

evc_GraphImageRelator& evc_ScanDispGraphImageRelator::operator=(
    const evc_GraphImageRelator& relatorA) {
  *this = static_cast<const ebs_Object&>(relatorA);
  return *this;
}

// The assigned graph and image stay those of the target, so a newly copied relator has neither and
// needs its own assign calls before its cache can become valid.
evc_ScanDispGraphImageRelator& evc_ScanDispGraphImageRelator::operator=(
    const evc_ScanDispGraphImageRelator& relatorA) {
  scanWidthE = relatorA.scanWidthE;
  scanStepE = relatorA.scanStepE;
  useCacheE = relatorA.useCacheE;
  return *this;
}

const ebs_ClassId& evc_ScanDispGraphImageRelator::classId() const { return cid(scanRelatorIndex); }

esm_OutStream& evc_ScanDispGraphImageRelator::write(esm_OutStream& outA) const {
  // The base record comes first with its own version, and read takes the two in the same order.
  evc_GraphImageRelator::write(outA);
  ebs_version(outA, cid(scanRelatorIndex), scanRecordVersion, false);
  if (!isAscii(outA)) {
    outA.write(scanWidthE);
    outA.write(scanStepE);
    outA.write(useCacheE);
    return outA;
  }
  // The labels are part of the format: read expects these texts in this order. Binary records hold
  // the bare values.
  outA.write("scan width = ");
  outA.write(scanWidthE);
  outA.put('\n');
  outA.write("scan step =  ");
  outA.write(scanStepE);
  outA.put('\n');
  outA.write("use cache = ");
  outA.write(useCacheE);
  outA.put('\n');
  return outA;
}

esm_InStream& evc_ScanDispGraphImageRelator::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<evc_ScanDispGraphImageRelator>(*this, [&]() -> esm_InStream& {
    evc_GraphImageRelator::read(inA);
    const int32 version = ebs_version(inA, cid(scanRelatorIndex), scanRecordVersion, false);
    const bool ascii = isAscii(inA);
    if (ascii) inA.read("scan width =");
    inA.read(scanWidthE);
    if (ascii) inA.read("scan step =");
    inA.read(scanStepE);
    // A 1.00 record ends after the scan step and leaves useCacheE as it was, which is false in a
    // new relator.
    if (version > 100) {
      if (ascii) inA.read("use cache =");
      inA.read(useCacheE);
    }
    // The width may have changed, so grids of the old size must not be used again. Inside the
    // lambda, a range error from here counts as part of the guarded read.
    setupCache();
    return inA;
  });
}

float evc_ScanDispGraphImageRelator::scan(const evc_Cue& cueA, const evc_CueImage& imageA,
                                          const ets_Float2DVec& posA, ets_Float2DVec& vecA) const {
  // The centre need not lie on the scan raster: at 10.5 with width 3 and step 1 the raster is 9,
  // 10, 11. A width of 0 or less stops at this one value and gives a zero move.
  float best = imageA.sim(cueA, posA.x, posA.y);
  ets_Float2DVec bestPos = posA;
  if (scanWidthE > 0) {
    // A window that never advances would not end.
    if (!(scanStepE > 0)) {
      throw ert_Error(
          "float evc_ScanDispGraphImageRelator::scan( ... ) const: scan width %g needs a "
          "positive scan step, not %g",
          scanWidthE, scanStepE);
    }
    const double half = scanWidthE / 2.0;
    const float yBegin = static_cast<float>(posA.y - half);
    const float yEnd = static_cast<float>(posA.y + half);
    const float xBegin = static_cast<float>(posA.x - half);
    const float xEnd = static_cast<float>(posA.x + half);
    // The positions are float sums; far from 0 a small step no longer moves
    // them, and the window would be scanned for ever. When half a step still
    // moves the farthest corner, where the floats are coarsest, a whole step
    // moves every position of the window.
    for (const float corner : {yBegin, yEnd, xBegin, xEnd}) {
      const float farthest = std::fabs(corner);
      // For example, width 1e9 puts the corners near 5e8, where neighbouring floats are 32 apart;
      // adding 0.5 changes nothing and the scan is refused. The negated form also catches NaN and
      // infinite corners.
      if (!(farthest + 0.5f * scanStepE > farthest)) {
        throw ert_Error(
            "float evc_ScanDispGraphImageRelator::scan( ... ) const: scan step %g does not "
            "advance across the window of width %g",
            scanStepE, scanWidthE);
      }
    }
    // The window is half open: 9 to 12 in steps of 1 visits 9, 10 and 11. Width 3 with step 0.5
    // gives 6 positions per axis, so 36 similarities besides the centre.
    for (float y = yBegin; y < yEnd; y += scanStepE) {
      for (float x = xBegin; x < xEnd; x += scanStepE) {
        const float s = imageA.sim(cueA, x, y);
        if (s > best) {
          best = s;
          bestPos = ets_Float2DVec(x, y);
        }
      }
    }
  }
  vecA = ets_Float2DVec(bestPos.x - posA.x, bestPos.y - posA.y);
  return best;
}

float evc_ScanDispGraphImageRelator::disp(const evc_CueGraph& graphA, const ege_Cluster2D& clusterA,
                                          const evc_CueImage& imageA, ets_Float2DVecArr& vecArrA,
                                          ebs_FloatArr& simArrA) const {
  const int32 n = clusterA.size();
  vecArrA.size(n);
  simArrA.size(n);
  for (int32 i = 0; i < n; ++i) {
    simArrA[i] = scan(nodeCue(graphA, i, n), imageA, clusterA[i], vecArrA[i]);
  }
  return simArrA.mean();
}

void evc_ScanDispGraphImageRelator::assign(const evc_CueGraphPtr& cueGraphPtrA) {
  evc_GraphImageRelator::assign(cueGraphPtrA);
  // Grids belong to one graph and image, so a new assignment has to drop them. The two may be
  // assigned in either order; the cache can open once both are there.
  setupCache();
}

void evc_ScanDispGraphImageRelator::assign(const evc_CueImagePtr& cueImagePtrA) {
  evc_GraphImageRelator::assign(cueImagePtrA);
  setupCache();
}

void evc_ScanDispGraphImageRelator::setupCache() {
  // Cells can be reused after a move because they lie one pixel apart, hence the step of exactly 1
  // and the image without sub-pixel precision.
  cacheValidE = useCacheE && graphE && imageE && scanStepE == 1.0f &&
                !imageE->subPixelPrecision() && scanWidthE > 0;
  if (!cacheValidE) return;
  const int32 n = graphE->cueCollection().size();
  // The side is counted in double: a width from a record may exceed int32.
  const double side = std::ceil(static_cast<double>(scanWidthE));
  if ((n + 1.0) * side * side > 0x7fffffff) {
    // Cleared before the throw, so that a caller who catches the error gets plain scanning and not
    // grids of the wrong size.
    cacheValidE = false;
    throw ert_RangeError(
        "void evc_ScanDispGraphImageRelator::setupCache(): %i grids of %g x %g values "
        "exceed the array size",
        n + 1, side, side);
  }
  // Converted to an integer after the check above, which also bounds the side. The 64-bit type
  // keeps the products below from overflowing on the way.
  const int64 k = gridSize();
  cacheOriginArrE.size(n);
  cacheDispArrE.size(n);
  cacheSimArrE.size(n);
  // A similarity of 0 marks a node without a grid, so this fill is what empties the cache.
  cacheSimArrE.fill(0.0f);
  // One grid per node plus a scratch grid at the end: 1 node with width 3 takes 2 * 3 * 3 = 18
  // values.
  cacheGridArrE.size(static_cast<int32>((n + 1) * k * k));
  cacheGridArrE.fill(0.0f);
}

float evc_ScanDispGraphImageRelator::disp(const ege_Cluster2D& clusterA, ets_Float2DVecArr& vecArrA,
                                          ebs_FloatArr& simArrA) const {
  // The base version fetches the assigned pair, throwing if one is missing, and comes back through
  // the virtual call to this class's scanning disp.
  if (!cacheValidE) return evc_GraphImageRelator::disp(clusterA, vecArrA, simArrA);
  return cachedDisp(clusterA, vecArrA, simArrA);
}

float evc_ScanDispGraphImageRelator::cachedDisp(const ege_Cluster2D& clusterA,
                                                ets_Float2DVecArr& vecArrA,
                                                ebs_FloatArr& simArrA) const {
  const evc_CueGraph& g = graph();
  const evc_CueImage& img = image();
  const int32 n = clusterA.size();
  // The arrays were sized for the graph's cues at setup. A further point would index past them and
  // into the scratch grid.
  if (n > cacheSimArrE.size()) {
    throw ert_RangeError(
        "float evc_ScanDispGraphImageRelator::disp( const ege_Cluster2D& clusterA, "
        "ets_Float2DVecArr& vecArrA, ebs_FloatArr& simArrA ) const: %i points for %i cached "
        "nodes",
        n, cacheSimArrE.size());
  }
  const int32 k = gridSize();
  float* scratch = cacheGridArrE.arrPtrE + static_cast<int64>(cacheSimArrE.size()) * k * k;
  vecArrA.size(n);
  simArrA.size(n);
  const double half = scanWidthE / 2.0;
  for (int32 i = 0; i < n; ++i) {
    const ets_Float2DVec p = clusterA[i];
    const evc_Cue& cue = nodeCue(g, i, n);
    const float x0 = static_cast<float>(p.x - half);
    const float y0 = static_cast<float>(p.y - half);
    // The shift of the window in whole cells since the grid was filled. Moving from x 30.5 to 31.5
    // with width 3 takes the origin from 29 to 30, so dx is 1.
    const int32 dx = roundedInt16(x0) - roundedInt16(cacheOriginArrE[i].x);
    const int32 dy = roundedInt16(y0) - roundedInt16(cacheOriginArrE[i].y);
    const bool cached = cacheSimArrE[i] != 0.0f;
    float* grid = cacheGridArrE.arrPtrE + static_cast<int64>(i) * k * k;
    // An unmoved node with a grid skips to the stored result without asking the image. On a first
    // visit cached is false, so the shift from the unset origin has no effect.
    if (!(dx == 0 && dy == 0 && cached)) {
      // The centre is not kept in the grid, so it is computed again for each node that moved.
      float best = img.sim(cue, p.x, p.y);
      ets_Float2DVec bestPos = p;
      for (int32 r = 0; r < k; ++r) {
        const float y = y0 + static_cast<float>(r);
        for (int32 c = 0; c < k; ++c) {
          const float x = x0 + static_cast<float>(c);
          const int32 oc = c + dx, orow = r + dy;
          // New cell (r, c) covers the same place as old cell (r + dy, c + dx). With k = 3 and dx
          // = 1, columns 0 and 1 come from old columns 1 and 2, while column 2 maps to 3, outside
          // the grid, and is computed. A shift of k or more reuses nothing.
          const float s = cached && oc >= 0 && oc < k && orow >= 0 && orow < k ? grid[orow * k + oc]
                                                                               : img.sim(cue, x, y);
          // Written to scratch because grid is still being read at shifted places; filling it
          // directly would overwrite cells needed later when dx or dy is negative.
          scratch[r * k + c] = s;
          if (s > best) {
            best = s;
            bestPos = ets_Float2DVec(x, y);
          }
        }
      }
      cacheDispArrE[i] = ets_Float2DVec(bestPos.x - p.x, bestPos.y - p.y);
      cacheSimArrE[i] = best;
      // Origin and grid must change together, since the next shift is measured from this origin.
      cacheOriginArrE[i] = ets_Float2DVec(x0, y0);
      memcpy(grid, scratch, sizeof(float) * static_cast<size_t>(k) * k);
    }
    vecArrA[i] = cacheDispArrE[i];
    simArrA[i] = cacheSimArrE[i];
  }
  return simArrA.mean();
}

float evc_ScanDispGraphImageRelator::disp(int32 nodeA, const ets_Float2DVec& posA,
                                          ets_Float2DVec& vecA) const {
  const evc_CueImage& img = image();
  // Scans directly even when the cache is valid, and leaves the node's stored grid untouched.
  return scan(nodeCue(graph(), nodeA, 0), img, posA, vecA);
}
