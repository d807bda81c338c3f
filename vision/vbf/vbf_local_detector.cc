/*
 * Refines a landmark graph by searching a small region around each predicted scan node for the
 * window its bit feature likes best. Coordinates pass through three frames: the input image, the
 * frame of the reference graph, and the warped search box, which is the reference frame shifted by
 * the box corner. vbf_prepareLocalSearch goes from the first to the last, the scan and
 * vbf_selectLocalNodes work inside the box, and vbf_finishLocalSearch returns through the inverse
 * of the same transform. The free functions keep no state; vbf_LocalScanDetector lends them its
 * mutable members as buffers, which also leaves the intermediate results readable after a call.
 * Records are read into the detector and checked before they are accepted.
 */
#include "vision/vbf/vbf_local_detector.h"

#include <cfloat>
#include <cmath>

#include "vision/egp/egp_graph_fit.h"
#include "vision/eim/eim_warp.h"
#include "vision/ert/ert_error.h"
#include "vision/ert/ert_numerics.h"
#include "vision/ets/ets_float_mat.h"
#include "vision/ets/ets_vec.h"
#include "vision/ets/ets_vec_arr.h"
#include "vision/vbf/vbf_library.h"

namespace {

// Positions in vbf_classIdArr, not class ids; they have to follow any reordering of that array.
constexpr int32 localDetectorIndex = 36;
constexpr int32 scanDetectorIndex = 37;
// Has every group bit set. It reaches every node only because the graphs first pass through
// egp_selectEveryNode, which gives a node in no group a bit to match.
const ebs_BitField allGroups(0xFFFFFFFFu);
// The largest side of the warped search box.
constexpr float maxBoxSide = 4096.0f;

const char* const processSignature =
    "float vbf_LocalScanDetector::process( const eim_ByteImage& imageA, const egp_SpatialGraph& "
    "inGraphA, egp_SpatialGraph& outGraphA ) const";

// Takes the class id from a graph built once, on the first call. The id is used to check a
// reference before it is cast to egp_SpatialGraph.
const ebs_ClassId& spatialGraphId() {
  static const egp_SpatialGraph graph;
  return graph.classId();
}

}  // namespace

// ---------------------------------------------------------------- vbf_LocalDetector

ebs_Object& vbf_LocalDetector::operator=(const ebs_Object& objectA) {
  // The overload chosen here is the one for vbf_LocalDetector, which copies nothing because the
  // base has no fields.
  return *this =
             ebs_convertible<vbf_LocalDetector>(objectA, vbf_classIdArr[localDetectorIndex], true);
}

bool vbf_LocalDetector::operator==(const ebs_Object& objectA) const {
  // Compares the kind, not the content. vbf_LocalScanDetector inherits this, so two of them with
  // different patch sizes still compare equal.
  return objectA.isKindOf(vbf_classIdArr[localDetectorIndex]);
}

const ebs_ClassId& vbf_LocalDetector::classId() const { return vbf_classIdArr[localDetectorIndex]; }

ebs_FloatArr vbf_LocalDetector::actArr() const {
  // Reached when a detector does not override actArr, or by a call qualified with the base class.
  throw ert_Error(
      "const ebs_FloatArr& vbf_LocalDetector::actArr() const:\nFunction is not "
      "implemented");
}

// ---------------------------------------------------------------- shared steps

void vbf_writeLocalNodes(esm_OutStream& outA, const char* labelA, const ebs_StringList& namesA,
                         const ebs_StringList& infosA, const ege_Cluster2D& clusterA) {
  // With the label "nodes = " and three nodes this gives "nodes = 3" and then lines such as "eye"
  // "i" ( 34, 30 ).
  outA.write(labelA);
  outA.write(clusterA.size());
  outA.put('\n');
  // Reading and dropping keep the lists as long as the cluster; a shorter
  // list set by a program writes empty strings.
  ebs_StringList& names = const_cast<ebs_StringList&>(namesA);
  ebs_StringList& infos = const_cast<ebs_StringList&>(infosA);
  const ebs_String none;
  // The cluster alone sets the number of lines: with 3 points and 5 names the last two names are
  // not written.
  for (int32 i = 0; i < clusterA.size(); ++i) {
    (i < names.size() ? names[i] : none).write(outA);
    outA.put(' ');
    (i < infos.size() ? infos[i] : none).write(outA);
    outA.put(' ');
    clusterA[i].write(outA);
    outA.put('\n');
  }
}

void vbf_readLocalNodes(esm_InStream& inA, const char* labelA, bool oldFormA,
                        ebs_StringList& namesA, ebs_StringList& infosA, ege_Cluster2D& clusterA,
                        const char* signatureA) {
  // Emptied first because readLine appends; old entries would otherwise stand in front of the new
  // ones.
  namesA.clear();
  infosA.clear();
  clusterA.size(0);
  // Reads all three parts before it appends any, so a line that breaks off with an exception
  // leaves the lists and the cluster equally long.
  auto readLine = [&]() {
    ebs_String name;
    ebs_String info;
    ets_Float2DVec point;
    name.read(inA);
    info.read(inA);
    point.read(inA);
    namesA.append(name);
    infosA.append(info);
    clusterA.append(point);
  };
  // The old form carries no count and runs to its end mark. If its heading is not there, the count
  // form is read from the same place, so a reader that accepts the old form accepts both.
  if (oldFormA && inA.test("scan nodes:")) {
    while (!inA.test("end_of_nodes")) readLine();
    return;
  }
  inA.read(labelA);
  int32 n = 0;
  inA.read(n);
  // Without this a negative count would pass as an empty list, since the loop below would not run.
  if (n < 0) throw ert_Error("%s:\nnegative node count %i", signatureA, n);
  // Appended one by one: a huge count ends with the data.
  for (int32 i = 0; i < n; ++i) readLine();
}

void vbf_writeNodeSection(esm_OutStream& outA, const ebs_StringList& namesA,
                          const ebs_StringList& infosA, const ege_Cluster2D& clusterA) {
  if (vbf_isAscii(outA)) {
    vbf_writeLocalNodes(outA, "nodes = ", namesA, infosA, clusterA);
  } else {
    // The infos stand before the names, and vbf_readNodeSection reads them in that order. Both
    // lists have the same length in a valid record, so swapping one side alone would exchange them
    // without failing the size check.
    infosA.write(outA);
    namesA.write(outA);
  }
}

void vbf_readNodeSection(esm_InStream& inA, bool oldFormA, ebs_StringList& namesA,
                         ebs_StringList& infosA, ege_Cluster2D& clusterA, const char* signatureA) {
  // In ascii clusterA is filled here from the node lines. In binary it is an input: the caller
  // must have read it already, because the lists are checked against its size.
  if (vbf_isAscii(inA)) {
    vbf_readLocalNodes(inA, "nodes =", oldFormA, namesA, infosA, clusterA, signatureA);
  } else {
    infosA.readBlock(inA);
    namesA.readBlock(inA);
    if (infosA.size() != clusterA.size() || namesA.size() != clusterA.size()) {
      throw ert_Error("%s:\n%i node names and %i node infos for %i nodes", signatureA,
                      namesA.size(), infosA.size(), clusterA.size());
    }
  }
}

int32 vbf_round16(float valueA) {
  // Values beyond 16 bits wrap instead of being clamped: 40000 becomes -25536. The scan detector
  // stays clear of this, because its search box has sides of at most 4096 and its regions lie
  // within the box.
  const int64 r = ert_roundSat<int64>(static_cast<double>(valueA));
  return static_cast<int16>(static_cast<uint16>(static_cast<uint64>(r) & 0xFFFF));
}

float vbf_localConfidence(const ebs_FloatArr& actArrA) {
  const int32 n = actArrA.size();
  // Keeps a detector without scan nodes from dividing by zero below.
  if (n == 0) return 0;
  int32 c = 0;
  double sum = 0;
  for (int32 i = 0; i < n; ++i) {
    // An activity of exactly 0 counts as a detection, as it does in vbf_selectLocalNodes.
    if (actArrA[i] >= 0) {
      ++c;
      sum += actArrA[i];
    }
  }
  // With no detection the mean must be 1 for the result to be 0; a mean of 0 would give -1 / n.
  // For activities 0.5, 0.5, 0 and -0.5, c is 3 and the mean 1/3, so the result is (3 - 2/3) / 4,
  // about 0.583.
  const double mean = c > 0 ? sum / c : 1.0;
  return static_cast<float>((c - (1.0 - mean)) / n);
}

void vbf_selectLocalNodes(const ebs_FloatArr& actArrA, ebs_IntArr& orderArrA,
                          ege_Cluster2D& expClusterA, ege_Cluster2D& detClusterA) {
  const int32 n = actArrA.size();
  ebs_FloatArr sorted;
  orderArrA = sorted.sortIndexArr(actArrA, 1);
  // The order is descending, so the loop can stop at the first negative activity past the half.
  // Activities 0.5, 0.5, 0 and -0.5 start at m = 2 and end at 3; five negative ones stay at 2. A
  // single negative node gives 0 and leaves both clusters empty, which vbf_finishLocalSearch
  // allows for.
  int32 m = n / 2;
  while (m < n && actArrA[orderArrA[m]] >= 0) ++m;
  orderArrA.size(m, true);
  // Copies, because the reordering below would otherwise overwrite points that are still to be
  // read.
  const ege_Cluster2D exp(expClusterA);
  const ege_Cluster2D det(detClusterA);
  expClusterA.size(m);
  detClusterA.size(m);
  for (int32 k = 0; k < m; ++k) {
    expClusterA[k] = exp[orderArrA[k]];
    detClusterA[k] = det[orderArrA[k]];
  }
}

void vbf_prepareLocalSearch(const eim_ByteImage& imageA, const egp_SpatialGraph& inGraphA,
                            const egp_SpatialGraph& refGraphA, const ege_Cluster2D& nodeClusterA,
                            float marginXA, float marginYA, bool interpolateA,
                            float scaleThresholdA, ets_Float2DAlt& altA, egp_SpatialGraph& graphA,
                            ege_RBFMap2D& rbfMapA, ege_Cluster2D& expClusterA,
                            eim_ByteImage& warpImageA, ebs_ByteArr& warpBufA,
                            const char* signatureA) {
  // The graphs are sets of landmarks: every step pairs and moves every node,
  // a node in no group included, on copies whose nodes all carry the
  // all-nodes bit (the callers give the result the reference's groups back).
  egp_SpatialGraph in(inGraphA);
  egp_selectEveryNode(in);
  egp_SpatialGraph ref(refGraphA);
  egp_selectEveryNode(ref);
  // altA leads from the input image into the reference frame. The warp built next leads from the
  // reference nodes to the aligned input nodes and so holds what the rigid fit could not explain.
  altA = egp_alt2D(in, ref, ets_RIGID_MIRROR);
  graphA = in;
  graphA.mapXY(altA, allGroups);
  egp_rbfMap2D(ref, graphA, rbfMapA, ets_RIGID_MIRROR, ege_RBF_LINEAR);
  ege_mapCluster2D(rbfMapA, nodeClusterA, expClusterA);
  // graphA held the aligned input until here. The warp has been built from it, so it can now take
  // the reference graph, whose nodes are the ones returned in the end.
  graphA = ref;
  graphA.mapXY(rbfMapA, allGroups);

  // The box surrounds the scan nodes, not the graph nodes, so parts of graphA may lie outside it.
  const ets_FloatRect bounds = expClusterA.boundingBox();
  const ets_Float2DVec corner(bounds.vecMin.x - marginXA, bounds.vecMin.y - marginYA);
  const float width = bounds.vecMax.x - bounds.vecMin.x + 2 * marginXA;
  const float height = bounds.vecMax.y - bounds.vecMin.y + 2 * marginYA;
  // A degenerate fit sends the nodes anywhere; the box must stay a size
  // that can be warped and scanned.
  if (!(width >= 0 && width <= maxBoxSide && height >= 0 && height <= maxBoxSide) ||
      !std::isfinite(corner.x) || !std::isfinite(corner.y)) {
    // The range test is a negated "inside", so a width or height that is not a number fails it as
    // well and ends here.
    throw ert_Error("%s:\nsearch box %g x %g outside 0 .. %g", signatureA,
                    static_cast<double>(width), static_cast<double>(height),
                    static_cast<double>(maxBoxSide));
  }
  // Nodes, graph and transform shift together into box coordinates; leaving one out would offset
  // the result by the corner. With scan nodes from (34, 28) to (84, 76) and margins of 12, the
  // corner is (22, 16), the box 74 x 72, and a node at (34, 30) moves to (12, 14).
  expClusterA += ets_Float2DVec(-corner.x, -corner.y);
  graphA.translateXY(ets_Float2DVec(-corner.x, -corner.y), allGroups);
  altA.vec -= corner;
  eim_filterWarp(warpImageA, imageA, altA, static_cast<int32>(width), static_cast<int32>(height),
                 warpBufA, interpolateA, scaleThresholdA);
}

void vbf_finishLocalSearch(const ege_Cluster2D& expClusterA, const ege_Cluster2D& detClusterA,
                           const ets_Float2DAlt& altA, ege_RBFMap2D& rbfMapA,
                           egp_SpatialGraph& graphA) {
  // With no node kept there is nothing to build a warp from; the graph then stays at its predicted
  // position and is still mapped back below.
  if (expClusterA.size() > 0) {
    rbfMapA.rbfType(ege_RBF_LINEAR);
    rbfMapA.altType(ets_RIGID_MIRROR);
    // The map still holds the warp from the preparation, so its types and both clusters are set
    // anew before init. The pairs match by index, which is why vbf_selectLocalNodes reorders both
    // clusters alike.
    rbfMapA.srcCluster(expClusterA, true);
    rbfMapA.dstCluster(detClusterA, true);
    rbfMapA.init();
    graphA.mapXY(rbfMapA, allGroups);
  }
  // altA already contains the shift by the box corner, so its inverse leads straight from the box
  // to the input image.
  graphA.mapXY(altA.inverted(), allGroups);
}

void vbf_pcaConstrain(const ebs_ObjectRef& pcaMapA, int32 dimA, const egp_SpatialGraph& graphA,
                      egp_SpatialGraph& outGraphA, const char* signatureA) {
  const auto& model = static_cast<const ebs_ObjectSet&>(pcaMapA.object(ebs_ObjectSet().classId()));
  const auto& basis =
      static_cast<const ets_FloatMat&>(model.objectRef(515).object(ets_FloatMat().classId()));
  const auto& mean =
      static_cast<const ets_FloatVec&>(model.objectRef(516).object(ets_FloatVec().classId()));
  const auto& shape =
      static_cast<const egp_SpatialGraph&>(model.objectRef(2).object(spatialGraphId()));
  // A shape is the vector x0, y0, x1, y1 and so on, two values per model node. Four nodes need a
  // mean of 8 values and basis rows of 8; a basis without rows is accepted and leaves just the
  // mean.
  const int32 length = 2 * shape.nodeCount();
  if (mean.size() != length || (basis.height() > 0 && basis.width() != length)) {
    throw ert_Error("%s:\nshape model of %i x %i basis and mean of %i for %i values", signatureA,
                    basis.height(), basis.width(), mean.size(), length);
  }
  basis.checkRows(signatureA);

  // Works on a copy, so graphA is left alone and may be the same object as outGraphA.
  egp_SpatialGraph g(graphA);
  egp_selectEveryNode(g);
  const ets_Float2DAlt t = egp_alt2D(g, shape, ets_RIGID_MIRROR, egp_EVERY_NODE);
  g.mapXY(t, allGroups);
  ege_RBFMap2D rbf;
  // The warp leads from the model nodes to the aligned graph. Evaluated at the model nodes, it
  // gives one point for each of them, in the order that mean and basis rely on.
  egp_rbfMap2D(shape, g, rbf, ets_RIGID_MIRROR, ege_RBF_LINEAR, egp_EVERY_NODE);
  ebs_IntArr all;
  all.size(shape.nodeCount());
  all.fillIndex(0);
  ege_Cluster2D points;
  ege_mapCluster2D(rbf, shape.cluster2DOf(all), points);

  std::vector<double> v(static_cast<size_t>(length));
  for (int32 i = 0; i < shape.nodeCount(); ++i) {
    v[2 * i] = static_cast<double>(points[i].x) - mean[2 * i];
    v[2 * i + 1] = static_cast<double>(points[i].y) - mean[2 * i + 1];
  }
  // Limits dimA to the rows there are: with 8 rows, 20 becomes 8 and -3 becomes 0. At 0 the result
  // is the mean shape placed by the fit.
  const int32 kept = std::max(0, std::min(dimA, basis.height()));
  std::vector<double> k(static_cast<size_t>(kept), 0.0);
  for (int32 j = 0; j < kept; ++j) {
    // Coefficients are plain dot products, so this is a true projection only if the basis rows are
    // orthonormal.
    for (int32 i = 0; i < length; ++i) k[j] += static_cast<double>(basis[j][i]) * v[i];
  }
  const ets_Float2DAlt back = t.inverted();
  for (int32 p = 0; p < shape.nodeCount(); ++p) {
    double x = mean[2 * p];
    double y = mean[2 * p + 1];
    for (int32 j = 0; j < kept; ++j) {
      x += static_cast<double>(basis[j][2 * p]) * k[j];
      y += static_cast<double>(basis[j][2 * p + 1]) * k[j];
    }
    // The sum is a shape in the model frame; the inverse fit takes it back to where graphA lay.
    points[p] = back.map(ets_Float2DVec(static_cast<float>(x), static_cast<float>(y)));
  }
  ets_Float2DVecArr positions;
  positions = static_cast<const ert_TmplArr<ets_Float2DVec>&>(points);
  outGraphA = shape;
  outGraphA.setPositionsXY(positions);
}

// ---------------------------------------------------------------- vbf_LocalScanDetector

vbf_LocalScanDetector& vbf_LocalScanDetector::operator=(const vbf_LocalScanDetector& detectorA) {
  // Copies the fields of the record and leaves the working buffers alone, since process refills
  // them. A new record field has to be added here as well as in write and read.
  if (&detectorA == this) return *this;
  patchWidthE = detectorA.patchWidthE;
  patchHeightE = detectorA.patchHeightE;
  scanWidthE = detectorA.scanWidthE;
  scanHeightE = detectorA.scanHeightE;
  refGraphE = detectorA.refGraphE;
  nodeClusterE = detectorA.nodeClusterE;
  featureArrE = detectorA.featureArrE;
  bitParamE = detectorA.bitParamE;
  pcaMapE = detectorA.pcaMapE;
  dimPcaSubSpaceE = detectorA.dimPcaSubSpaceE;
  nodeInfoListE = detectorA.nodeInfoListE;
  nodeNameListE = detectorA.nodeNameListE;
  return *this;
}

ebs_Object& vbf_LocalScanDetector::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vbf_LocalScanDetector>(objectA, vbf_classIdArr[scanDetectorIndex],
                                                        true);
}

const ebs_ClassId& vbf_LocalScanDetector::classId() const {
  return vbf_classIdArr[scanDetectorIndex];
}

esm_OutStream& vbf_LocalScanDetector::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vbf_writeField(outA, "patch width =       ", patchWidthE);
  vbf_writeField(outA, "patch height =      ", patchHeightE);
  vbf_writeField(outA, "scan width =        ", scanWidthE);
  vbf_writeField(outA, "scan height =       ", scanHeightE);
  vbf_writeMember(outA, "ref graph =         ", refGraphE);
  // In ascii the points stand in the node lines at the end. In binary they come here, ahead of the
  // lists that are checked against them.
  if (!vbf_isAscii(outA)) nodeClusterE.write(outA);
  vbf_writeMember(outA, "feature arr =       ", featureArrE);
  vbf_writeMember(outA, "bit param =         ", bitParamE);
  vbf_writeMember(outA, "pca map =           ", pcaMapE);
  vbf_writeField(outA, "dim pca sub space = ", dimPcaSubSpaceE);
  vbf_writeNodeSection(outA, nodeNameListE, nodeInfoListE, nodeClusterE);
  return outA;
}

esm_InStream& vbf_LocalScanDetector::read(esm_InStream& inA) {
  // A refused record leaves the detector as it was.
  ebs_readKeepingOnFailure<vbf_LocalScanDetector>(*this, [&] {
    const char* sig = "esm_InStream& vbf_LocalScanDetector::read( esm_InStream& inA )";
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    vbf_readField(inA, "patch width =", patchWidthE);
    vbf_readField(inA, "patch height =", patchHeightE);
    vbf_readField(inA, "scan width =", scanWidthE);
    vbf_readField(inA, "scan height =", scanHeightE);
    vbf_readMember(inA, "ref graph =", refGraphE);
    if (!vbf_isAscii(inA)) nodeClusterE.read(inA);
    vbf_readMember(inA, "feature arr =", featureArrE);
    vbf_readMember(inA, "bit param =", bitParamE);
    vbf_readMember(inA, "pca map =", pcaMapE);
    vbf_readField(inA, "dim pca sub space =", dimPcaSubSpaceE);
    vbf_readNodeSection(inA, false, nodeNameListE, nodeInfoListE, nodeClusterE, sig);
    // Runs inside the guarded read, so a record that fails it is rolled back too. Missing
    // references pass, which lets a newly created detector read its own record.
    check(sig, false);
  });
  return inA;
}

void vbf_LocalScanDetector::check(const char* signatureA, bool requireA) const {
  // Sizes beyond the largest search box can never be scanned.
  const auto outside = [](int32 sizeA) { return sizeA < 0 || sizeA > 4096; };
  if (outside(patchWidthE) || outside(patchHeightE) || outside(scanWidthE) ||
      outside(scanHeightE)) {
    throw ert_Error("%s:\npatch size %i x %i or scan size %i x %i out of range", signatureA,
                    patchWidthE, patchHeightE, scanWidthE, scanHeightE);
  }
  // The returned object is not used; the calls are made for their class check, on which the casts
  // in process depend.
  if (!refGraphE.isEmpty()) refGraphE.object(spatialGraphId());
  if (!bitParamE.isEmpty()) bitParamE.object(vbf_classIdArr[4]);
  if (requireA && (refGraphE.isEmpty() || bitParamE.isEmpty() || featureArrE.isEmpty())) {
    throw ert_Error("%s:\nreference graph, bit parameter and features must be set", signatureA);
  }
  if (featureArrE.isEmpty()) return;
  const auto* features = dynamic_cast<const ebs_ObjectCollection*>(featureArrE.objectPtr.get());
  if (features == nullptr) {
    throw ert_Error("%s:\nfeature arr (%s) is not a collection", signatureA,
                    featureArrE.objectPtr->classId().name);
  }
  // More features than nodes are accepted, and the surplus is not used.
  if (features->size() < nodeClusterE.size()) {
    throw ert_Error("%s:\n%i features for %i scan nodes", signatureA, features->size(),
                    nodeClusterE.size());
  }
  // Looks up each node's feature now, so that an unsuitable one is reported here and not in the
  // middle of a scan.
  for (int32 i = 0; i < nodeClusterE.size(); ++i) vbf_featureOf(*features, i, signatureA);
}

float vbf_LocalScanDetector::process(const eim_ByteImage& imageA, const egp_SpatialGraph& inGraphA,
                                     egp_SpatialGraph& outGraphA) const {
  check(processSignature, true);
  const auto& refGraph = static_cast<const egp_SpatialGraph&>(refGraphE.object(spatialGraphId()));
  const auto& bitParam = static_cast<const vbf_BitParam&>(bitParamE.object(vbf_classIdArr[4]));
  const auto& features = static_cast<const ebs_ObjectCollection&>(*featureArrE.objectPtr);
  // Half the area a window can cover while it moves: for a scan of 10 and a patch of 12 this is
  // 11. One more pixel goes into the margin, so that rounding the region's edges stays inside the
  // box.
  const float halfW = static_cast<float>(scanWidthE + patchWidthE) * 0.5f;
  const float halfH = static_cast<float>(scanHeightE + patchHeightE) * 0.5f;
  ets_Float2DAlt alt;
  vbf_prepareLocalSearch(imageA, inGraphA, refGraph, nodeClusterE, halfW + 1, halfH + 1, true, 2.0f,
                         alt, graphE, rbfMapE, expClusterE, warpImageE, warpBufE, processSignature);

  vbf_Scanner& scanner = scannerE;
  scanner.patchWidthE = patchWidthE;
  scanner.patchHeightE = patchHeightE;
  scanner.minScaleE = 1.0f;
  scanner.maxScaleE = -1.0f;
  scanner.scaleStepE = 0;
  scanner.borderWidthE = 0;
  scanner.borderHeightE = 0;
  scanner.preFilterE = false;
  // The scanner reads the warped box, so this has to follow vbf_prepareLocalSearch; one bit image
  // then serves all nodes.
  scanner.init(warpImageE, bitParam);
  const int32 n = nodeClusterE.size();
  detClusterE.size(n);
  actArrE.size(n);
  for (int32 i = 0; i < n; ++i) {
    const ets_Float2DVec c = expClusterE[i];
    // Inside the bit image on both sides, so that the first window lies
    // within the column words.
    auto clampX = [&](int32 vA) { return std::min(std::max(vA, 0), scanner.bitWidthE); };
    auto clampY = [&](int32 vA) { return std::min(std::max(vA, 0), scanner.bitHeightE); };
    // For c = (12, 14) and a half size of 11 the region runs from (1, 3) to (23, 25), which leaves
    // a patch of 12 room to move 10 pixels each way.
    scanner.scanRegion(
        ets_IntRect(clampX(vbf_round16(c.x - halfW)), clampY(vbf_round16(c.y - halfH)),
                    clampX(vbf_round16(c.x + halfW)), clampY(vbf_round16(c.y + halfH))));
    const vbf_Feature& feature = vbf_featureOf(features, i, processSignature);
    float best = -FLT_MAX;
    int32 bestX = scanner.xE;
    int32 bestY = scanner.yE;
    // The region is left on its first window, which is tested before the scanner moves on. Since
    // only a greater activity replaces the best, the first of several equal windows wins.
    do {
      const float a = feature.activity(scanner.words());
      if (a > best) {
        best = a;
        bestX = scanner.xE;
        bestY = scanner.yE;
      }
    } while (scanner.next(1));
    // Turns the window's corner into its centre, the point the expected position refers to: a best
    // window at (6, 8) with a patch of 12 gives (12, 14).
    detClusterE[i] = ets_Float2DVec(static_cast<float>(bestX) + patchWidthE * 0.5f,
                                    static_cast<float>(bestY) + patchHeightE * 0.5f);
    actArrE[i] = best;
  }
  vbf_selectLocalNodes(actArrE, orderArrE, expClusterE, detClusterE);
  // actArrE keeps the full length and the node order through the selection, so the confidence
  // counts the dropped nodes too.
  const float confidence = vbf_localConfidence(actArrE);
  vbf_finishLocalSearch(expClusterE, detClusterE, alt, rbfMapE, graphE);
  // The nodes carry the all-nodes bit from the preparation until here.
  egp_copyGroups(refGraph, graphE);
  if (!pcaMapE.isEmpty()) {
    vbf_pcaConstrain(pcaMapE, dimPcaSubSpaceE, graphE, graphE, processSignature);
  }
  // Written last, so an exception earlier leaves the caller's graph unchanged.
  outGraphA = graphE;
  return confidence;
}
