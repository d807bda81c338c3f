// The geometric operations of the spatial graph: moves, maps, scaling and
// rotation about a centre, section rescaling, measures, depth sampling from
// an image, the similarity warp and painting.

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "vision/egp/egp_spatial_graph.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_float_image.h"
#include "vision/ert/ert_numerics.h"
#include "vision/ert/ert_warning.h"

namespace {

// The pixel of a coordinate, rounded half up, plus an offset.
int32 pixel(int32 offsetA, double valueA) {
  // The offset is added after rounding, so moving a drawing by whole pixels never changes how a
  // coordinate rounds. Negative halves go up too: 2.5 gives 3 and -2.5 gives -2, where
  // std::round() would give -3.
  return ert_wrapAdd(offsetA, ert_truncSat<int32>(std::floor(valueA + 0.5)));
}

// Counts the group nodes while visiting each node; allInGroup() tells
// whether every node passed.
class GroupPass {
 public:
  GroupPass(ebs_BitField groupBFA, int32 nodeCountA) : groupE(groupBFA), nodeCountE(nodeCountA) {}
  // Call this exactly once per node: a skipped or repeated call makes inE differ from the node
  // count, and allInGroup() then answers wrongly.
  bool test(const egp_RawNode& nodeA) {
    const bool in = nodeA.inGroup(groupE);
    if (in) ++inE;
    return in;
  }
  // A graph without nodes passes as well (0 == 0), so the callers still update principalMat for
  // it.
  bool allInGroup() const { return inE == nodeCountE; }

 private:
  ebs_BitField groupE;
  int32 nodeCountE;
  int32 inE = 0;
};

}  // namespace

// ---------------------------------------------------------------- in-place moves

void egp_SpatialGraph::translate(const ets_Float3DVec& vecA, ebs_BitField groupBFA) {
  // principalMat is left alone because a shift does not turn or stretch the axes it holds.
  for (int32 i = 0; i < nodeCount(); ++i) {
    if (node(i).inGroup(groupBFA)) node(i).pos += vecA;
  }
}

void egp_SpatialGraph::translateXY(const ets_Float2DVec& vecA, ebs_BitField groupBFA) {
  for (int32 i = 0; i < nodeCount(); ++i) {
    egp_SpatialNode& n = node(i);
    if (!n.inGroup(groupBFA)) continue;
    n.pos.x += vecA.x;
    n.pos.y += vecA.y;
  }
}

void egp_SpatialGraph::transformInPlace(const ets_Float3DAlt& altA, ebs_BitField groupBFA) {
  // Source and target may be the same graph: transform() copies each position before it writes it
  // and computes the new matrix from the old one.
  transform(altA, *this, groupBFA);
}

void egp_SpatialGraph::transformAboutInPlace(const ets_Float3DMat& matA,
                                             const ets_Float3DVec& centerA, ebs_BitField groupBFA) {
  transformAbout(matA, centerA, *this, groupBFA);
}

void egp_SpatialGraph::scale(const ets_Float3DVec& centerA, ebs_BitField groupBFA, float factorA) {
  scaleAbout(centerA, *this, groupBFA, factorA);
}

void egp_SpatialGraph::map(const ets_VectorMap3D& mapA, ebs_BitField groupBFA) {
  GroupPass pass(groupBFA, nodeCount());
  for (int32 i = 0; i < nodeCount(); ++i) {
    egp_SpatialNode& n = node(i);
    if (!pass.test(n)) continue;
    // The input is a copy because the map writes straight into n.pos; an aliased input could
    // change while the map is still reading it.
    const ets_Float3DVec in = n.pos;
    mapA.map(in, n.pos);
  }
  // principalMat describes the graph as a whole, so it follows the map only when no node was left
  // out. One node outside the group is enough to keep the old matrix.
  if (!pass.allInGroup()) return;
  for (int32 c = 0; c < 3; ++c) {
    const ets_Float3DVec column =
        mapA.map(ets_Float3DVec(principalMat(0, c), principalMat(1, c), principalMat(2, c)));
    principalMat(0, c) = column.x;
    principalMat(1, c) = column.y;
    principalMat(2, c) = column.z;
  }
}

void egp_SpatialGraph::mapXY(const ets_VectorMap2D& mapA, ebs_BitField groupBFA) {
  GroupPass pass(groupBFA, nodeCount());
  for (int32 i = 0; i < nodeCount(); ++i) {
    egp_SpatialNode& n = node(i);
    if (!pass.test(n)) continue;
    const ets_Float2DVec xy = mapA.map(ets_Float2DVec(n.pos.x, n.pos.y));
    // The planar map has no depth result, so the z of a mapped node becomes 0; nodes outside the
    // group keep theirs.
    n.pos = ets_Float3DVec(xy.x, xy.y, 0);
  }
  if (!pass.allInGroup()) return;
  // Only the x and y rows of each column are mapped. Row 2 keeps its values, unlike the z of the
  // nodes.
  for (int32 c = 0; c < 3; ++c) {
    const ets_Float2DVec xy = mapA.map(ets_Float2DVec(principalMat(0, c), principalMat(1, c)));
    principalMat(0, c) = xy.x;
    principalMat(1, c) = xy.y;
  }
}

// ---------------------------------------------------------------- source-to-target

egp_SpatialGraph& egp_SpatialGraph::transform(const ets_Float3DAlt& altA,
                                              const egp_SpatialGraph& srcA, ebs_BitField groupBFA) {
  // The assignment gives this graph the nodes that the loop indexes. It is skipped when the raw
  // contents already agree, since the loop takes each position from srcA in both cases, including
  // nodes outside the group.
  if (!egp_RawGraph::contentEqual(srcA)) *this = srcA;
  GroupPass pass(groupBFA, nodeCount());
  for (int32 i = 0; i < nodeCount(); ++i) {
    const ets_Float3DVec p = srcA.node(i).pos;
    node(i).pos = pass.test(node(i)) ? altA.map(p) : p;
  }
  // Only the linear part of altA enters the matrix; its translation moves points but not axis
  // directions.
  if (pass.allInGroup()) principalMat = altA.mat * srcA.principalMat;
  return *this;
}

egp_SpatialGraph& egp_SpatialGraph::transformAbout(const ets_Float3DMat& matA,
                                                   const ets_Float3DVec& centerA,
                                                   const egp_SpatialGraph& srcA,
                                                   ebs_BitField groupBFA) {
  // Nothing is copied from srcA beforehand: the loop runs over this graph's own nodes and tests
  // their group fields, so srcA needs at least as many nodes, in the same order.
  GroupPass pass(groupBFA, nodeCount());
  for (int32 i = 0; i < nodeCount(); ++i) {
    const ets_Float3DVec p = srcA.node(i).pos;
    // Subtracting the centre before the matrix and adding it afterwards makes centerA the fixed
    // point of the map.
    node(i).pos = pass.test(node(i)) ? matA.map(p - centerA) + centerA : p;
  }
  if (pass.allInGroup()) principalMat = matA * srcA.principalMat;
  return *this;
}

egp_SpatialGraph& egp_SpatialGraph::scaleAbout(const ets_Float3DVec& centerA,
                                               const egp_SpatialGraph& srcA, ebs_BitField groupBFA,
                                               float factorA) {
  GroupPass pass(groupBFA, nodeCount());
  for (int32 i = 0; i < nodeCount(); ++i) {
    ets_Float3DVec p = srcA.node(i).pos;
    if (pass.test(node(i))) {
      // Scaling acts on the offset from the centre: with centre 10 and factor 2, coordinate 13
      // becomes 3, then 6, then 16. As in transformAbout(), srcA must supply a node for each index
      // of this graph.
      p -= centerA;
      p *= factorA;
      p += centerA;
    }
    node(i).pos = p;
  }
  if (pass.allInGroup()) {
    const ets_Float3DMat scaling(factorA, 0, 0, 0, factorA, 0, 0, 0, factorA);
    // The factor goes into principalMat, so its columns need not have unit length afterwards;
    // inPlaneAngle() normalizes them for that reason.
    principalMat = scaling * srcA.principalMat;
  }
  return *this;
}

egp_SpatialGraph& egp_SpatialGraph::rotate(const ets_Float3DVec& centerA,
                                           const egp_SpatialGraph& srcA, ebs_BitField groupBFA,
                                           double angleA) {
  const double s = std::sin(angleA);
  const double c = std::cos(angleA);
  GroupPass pass(groupBFA, nodeCount());
  for (int32 i = 0; i < nodeCount(); ++i) {
    // Nodes outside the group are not written at all, so they keep this graph's own positions,
    // while transformAbout() gives them those of srcA.
    if (!pass.test(node(i))) continue;
    const ets_Float3DVec p = srcA.node(i).pos;
    // The offsets are taken in double and narrowed once at the end. The angle is in radians and
    // turns +x towards +y: offset (1, 0) at a quarter turn becomes (0, 1). z passes through
    // unchanged.
    const double qx = static_cast<double>(p.x) - centerA.x;
    const double qy = static_cast<double>(p.y) - centerA.y;
    node(i).pos = ets_Float3DVec(static_cast<float>(centerA.x + qx * c - qy * s),
                                 static_cast<float>(centerA.y + qx * s + qy * c), p.z);
  }
  if (pass.allInGroup()) {
    ets_Float3DMat rotation;
    rotation.setRotationZ(static_cast<float>(angleA));
    principalMat = rotation * srcA.principalMat;
  }
  return *this;
}

egp_SpatialGraph& egp_SpatialGraph::rescale(const egp_SpatialGraph& srcA,
                                            const ets_IntRect& sectionA, int32 widthA,
                                            int32 heightA) {
  if (egp_RawGraph::contentEqual(srcA)) {
    // The full assignment is not needed when the raw contents agree, but that test does not stand
    // for the matrix, which is therefore copied here by itself.
    principalMat = srcA.principalMat;
  } else {
    *this = srcA;
  }
  const float x1 = static_cast<float>(sectionA.vecMin.x);
  const float y1 = static_cast<float>(sectionA.vecMin.y);
  // The section must have a non-zero width and height, as both are divisors. A section from x 10
  // to 60 shown 100 wide gives sx = 2, so x = 35 maps to 50.
  const float sx = static_cast<float>(widthA) / static_cast<float>(sectionA.vecMax.x - x1);
  const float sy = static_cast<float>(heightA) / static_cast<float>(sectionA.vecMax.y - y1);
  for (int32 i = 0; i < nodeCount(); ++i) {
    const ets_Float3DVec p = srcA.node(i).pos;
    // Depth has no extent of its own in the section, so it takes the mean of both factors: sx = 2
    // and sy = 4 scale z by 3. principalMat is not rescaled.
    node(i).pos = ets_Float3DVec((p.x - x1) * sx, (p.y - y1) * sy, p.z * (sx + sy) / 2);
  }
  return *this;
}

egp_SpatialGraph& egp_SpatialGraph::warpSimilar(const egp_SpatialGraph& graphA,
                                                const egp_SpatialGraph& refGraphA,
                                                const egp_SpatialGraph& warpedRefGraphA,
                                                ebs_BitField groupBFA) {
  // References are paired by node index, so both graphs must list the same landmarks in the same
  // order; only the counts are compared here.
  if (refGraphA.nodeCount() != warpedRefGraphA.nodeCount()) {
    throw ert_Error(
        "egp_SpatialGraph::warpSimilarXY(): refGraph and warpedRefGraph have different "
        "topologies");
  }
  std::vector<ets_Float2DVec> src;
  std::vector<ets_Float2DVec> dst;
  for (int32 i = 0; i < refGraphA.nodeCount(); ++i) {
    // Membership is read from refGraphA alone; the group field of the warped partner plays no
    // part.
    if (!refGraphA.node(i).inGroup(groupBFA)) continue;
    const ets_Float3DVec& s = refGraphA.node(i).pos;
    const ets_Float3DVec& d = warpedRefGraphA.node(i).pos;
    src.emplace_back(s.x, s.y);
    dst.emplace_back(d.x, d.y);
  }
  const int32 n = static_cast<int32>(src.size());
  // Copy the sources first: graphA may be one of the reference graphs.
  if (&graphA != this) *this = graphA;
  // With no reference in the group there is nothing to fit, and the result is a plain copy of
  // graphA.
  if (n == 0) return *this;

  double msx = 0, msy = 0, mdx = 0, mdy = 0;
  for (int32 k = 0; k < n; ++k) {
    msx += src[k].x;
    msy += src[k].y;
    mdx += dst[k].x;
    mdy += dst[k].y;
  }
  // The reciprocal is rounded to float before it is widened, so the means carry float precision;
  // computing it in double would shift results in their last digits.
  const double inverse = 1.0f / static_cast<float>(n);
  msx *= inverse;
  msy *= inverse;
  mdx *= inverse;
  mdy *= inverse;

  // A single pair fixes only a shift, as its centred moments would all be 0. This branch keeps z,
  // while the general path below sets it to 0.
  if (n == 1) {
    translateXY(ets_Float2DVec(static_cast<float>(mdx - msx), static_cast<float>(mdy - msy)),
                0xFFFFFFFFu);
    return *this;
  }

  // Moments about the means: s.. are those of the sources, u.. pair a target axis (first letter)
  // with a source axis (second letter). Together they determine the least-squares matrix.
  double sxx = 0, syy = 0, sxy = 0, uxx = 0, uxy = 0, uyx = 0, uyy = 0;
  for (int32 k = 0; k < n; ++k) {
    const double ax = src[k].x - msx, ay = src[k].y - msy;
    const double bx = dst[k].x - mdx, by = dst[k].y - mdy;
    sxx += ax * ax;
    syy += ay * ay;
    sxy += ax * ay;
    uxx += bx * ax;
    uxy += bx * ay;
    uyx += by * ax;
    uyy += by * ay;
  }
  double m00 = 1, m01 = 0, m10 = 0, m11 = 1;
  bool fitted = false;
  // Two pairs cannot fix four free coefficients, so the matrix is limited to a rotation with
  // uniform scale, (a, -b; b, a). Sources (0,0), (2,0) going to (0,0), (0,4) give q = 2, uyx = 4,
  // hence a = 0 and b = 2: a quarter turn that doubles lengths. q vanishes when both sources
  // coincide.
  if (n == 2) {
    const double q = sxx + syy;
    if (q > 1e-30) {
      const double a = (uxx + uyy) / q;
      const double b = (uyx - uxy) / q;
      m00 = a, m01 = -b, m10 = b, m11 = a;
      fitted = true;
    }
  } else {
    // From three pairs on, a full 2x2 matrix is solved from the normal equations by Cramer's rule.
    // det vanishes when the sources lie on one line: on y = 0 both syy and sxy are 0.
    const double det = sxx * syy - sxy * sxy;
    if (det > 1e-30) {
      m00 = (uxx * syy - uxy * sxy) / det;
      m01 = (uxy * sxx - uxx * sxy) / det;
      m10 = (uyx * syy - uyy * sxy) / det;
      m11 = (uyy * sxx - uyx * sxy) / det;
      fitted = true;
    }
  }
  // The matrix is still the identity here, so the warp goes on as a shift between the means plus
  // the residual blend below.
  if (!fitted) ert_warning("egp_SpatialGraph::warpSimilar(): refGraph is degenerate");

  // What the linear fit misses at each reference. The loop below spreads these remainders over the
  // nodes so that the references are met closely even where the fit is not exact.
  std::vector<ets_Float2DVec> residual(n);
  for (int32 k = 0; k < n; ++k) {
    const double ax = src[k].x - msx, ay = src[k].y - msy;
    residual[k] = ets_Float2DVec(static_cast<float>((dst[k].x - mdx) - (m00 * ax + m01 * ay)),
                                 static_cast<float>((dst[k].y - mdy) - (m10 * ax + m11 * ay)));
  }
  for (int32 i = 0; i < nodeCount(); ++i) {
    egp_SpatialNode& nd = node(i);
    const float qx = nd.pos.x, qy = nd.pos.y;
    float w = 0, rx = 0, ry = 0;
    for (int32 k = 0; k < n; ++k) {
      const double ex = static_cast<double>(qx) - src[k].x;
      const double ey = static_cast<double>(qy) - src[k].y;
      const float e = static_cast<float>(ex * ex + ey * ey);
      // Weights fall with the squared distance: references at distances 1 and 2 weigh 1 and 0.25,
      // or 80% and 20% of the blend. The cap avoids a division by 0 for a node standing on a
      // reference and lets that reference's residual dominate.
      const float weight = e < 1e-10f ? 1e10f : 1.0f / e;
      w += weight;
      rx += weight * residual[k].x;
      ry += weight * residual[k].y;
    }
    const double dx = qx - msx, dy = qy - msy;
    double x = m00 * dx + m01 * dy + mdx;
    double y = m10 * dx + m11 * dy + mdy;
    // The blend is a weighted mean, so it is skipped when all weights have vanished.
    if (w != 0) {
      x += rx / w;
      y += ry / w;
    }
    nd.pos = ets_Float3DVec(static_cast<float>(x), static_cast<float>(y), 0);
  }
  return *this;
}

// ---------------------------------------------------------------- measures

ets_Float3DVec egp_SpatialGraph::center(ebs_BitField groupBFA) const {
  ets_Float3DVec sum;
  int32 n = 0;
  for (int32 i = 0; i < nodeCount(); ++i) {
    if (!node(i).inGroup(groupBFA)) continue;
    sum += node(i).pos;
    ++n;
  }
  // An empty group returns a default vector before the division by n.
  if (n == 0) return ets_Float3DVec();
  sum *= static_cast<float>(1.0 / n);
  return sum;
}

ets_FloatPolygon egp_SpatialGraph::boundingPolygon() const {
  ets_FloatPolygon polygon;
  const int32 n = nodeCount();
  if (n == 0) return polygon;
  auto xy = [this](int32 iA) { return ets_Float2DVec(node(iA).pos.x, node(iA).pos.y); };

  // The hull is found by gift wrapping from a node of lowest y, which is certain to lie on the
  // hull. Among equal y, node 0 wins, otherwise the highest index.
  int32 current = 0;
  for (int32 i = n - 1; i >= 1; --i) {
    if (node(i).pos.y < node(current).pos.y) current = i;
  }
  std::vector<int32> hull;
  std::vector<bool> inHull(n, false);
  // No node lies below the start, so the first edge is the one that turns least from +x. Each
  // later edge turns least from the edge before it.
  ets_Float2DVec direction(1, 0);
  int32 first = 0;
  for (;;) {
    hull.push_back(current);
    inHull[current] = true;
    const ets_Float2DVec p = xy(current);
    int32 winner = -1;
    float best = 0;
    ets_Float2DVec bestV;
    for (int32 j = n - 1; j >= 0; --j) {
      if (j == current) continue;
      const ets_Float2DVec q = xy(j);
      // Nodes at the same place as the current one have no direction, and their zero length would
      // be a divisor below.
      if (q.x == p.x && q.y == p.y) continue;
      ets_Float2DVec v = q - p;
      const float length = static_cast<float>(
          std::sqrt(static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y));
      v = ets_Float2DVec(v.x / length, v.y / length);
      const float dot = direction.x * v.x + direction.y * v.y;
      // For unit vectors the largest dot product is the smallest turn. The strict comparison with
      // the downward scan leaves exact ties to the highest index, not to the nearest or farthest
      // node.
      if (winner < 0 || dot > best) {
        winner = j;
        best = dot;
        bestV = v;
      }
    }
    if (winner < 0) break;  // every node stands on the current one
    // Reaching a node already on the hull closes the loop, which bounds the march to n rounds. The
    // loop need not close at the start: with hull 4, 2, 7 and winner 2, first is 1 and the polygon
    // is 2, 7.
    if (inHull[winner]) {
      first = static_cast<int32>(std::find(hull.begin(), hull.end(), winner) - hull.begin());
      break;
    }
    direction = bestV;
    current = winner;
  }
  // When all nodes share one place, the march ends in its first round and the polygon has a single
  // vertex.
  polygon.size(static_cast<int32>(hull.size()) - first);
  for (int32 k = first; k < static_cast<int32>(hull.size()); ++k) polygon[k - first] = xy(hull[k]);
  return polygon;
}

ege_Cluster2D egp_SpatialGraph::cluster2D(ebs_BitField groupBFA) const {
  ege_Cluster2D cluster;
  for (int32 i = 0; i < nodeCount(); ++i) {
    if (node(i).inGroup(groupBFA)) cluster.append(ets_Float2DVec(node(i).pos.x, node(i).pos.y));
  }
  return cluster;
}

ege_Cluster2D egp_SpatialGraph::cluster2DOf(const ebs_IntArr& indexArrA) const {
  ege_Cluster2D cluster;
  cluster.size(indexArrA.size());
  for (int32 k = 0; k < indexArrA.size(); ++k) {
    // Entry k belongs to indexArrA[k], with repeats kept. indexArr() reports unknown ids as -1,
    // which names no node, so such entries must be removed before the call.
    const ets_Float3DVec& p = node(indexArrA[k]).pos;
    cluster[k] = ets_Float2DVec(p.x, p.y);
  }
  return cluster;
}

ege_Cluster3D egp_SpatialGraph::cluster3DOf(const ebs_IntArr& indexArrA) const {
  ege_Cluster3D cluster;
  cluster.size(indexArrA.size());
  for (int32 k = 0; k < indexArrA.size(); ++k) cluster[k] = node(indexArrA[k]).pos;
  return cluster;
}

float egp_SpatialGraph::inPlaneAngle() const {
  // Works on a copy, so that scale held in the columns does not enter the angle and the graph
  // stays unchanged.
  ets_Float3DMat mat = principalMat;
  mat.normalizeColumns();
  return mat.inPlaneAngle();
}

// ---------------------------------------------------------------- import

egp_SpatialGraph& egp_SpatialGraph::import(const eim_Image& imageA, float factorA,
                                           int32 minAveragePixelsA) {
  static const char* signature = "egp_SpatialGraph::import( const eim_Image&, float, int32 )";
  if (minAveragePixelsA < 1) throw ert_RangeError("%s: minAveragePixelsA < 1", signature);
  const eim_ImageType type = imageA.type();
  if (type != eim_BYTE_IMAGE && type != eim_FLOAT_IMAGE) {
    throw ert_Error("%s: unhandled image type: %s", signature, eim_imageTypeName(type).cStr());
  }
  const int32 width = imageA.width();
  const int32 height = imageA.height();
  const auto* bytes =
      type == eim_BYTE_IMAGE ? &dynamic_cast<const eim_ByteImage&>(imageA) : nullptr;
  const auto* floats =
      type == eim_FLOAT_IMAGE ? &dynamic_cast<const eim_FloatImage&>(imageA) : nullptr;
  auto value = [&](int32 xA, int32 yA) -> float {
    return bytes != nullptr ? static_cast<float>(bytes->pixel(xA, yA)) : floats->pixel(xA, yA);
  };

  // Sums of the non-zero pixels visited, with their count; positions
  // outside the image are skipped.
  struct Tally {
    double sum = 0;
    int64 count = 0;
  };
  auto visit = [&](int64 xA, int64 yA, Tally& tallyA) {
    // Coordinates are 64-bit so that adding a ring radius to a node position near the int32 limits
    // cannot overflow before this range test.
    if (xA < 0 || xA >= width || yA < 0 || yA >= height) return;
    const float v = value(static_cast<int32>(xA), static_cast<int32>(yA));
    // A value of 0 counts as no data: it neither lowers the mean nor helps to reach
    // minAveragePixelsA.
    if (v == 0) return;
    tallyA.sum += v;
    ++tallyA.count;
  };
  auto visitRow = [&](int64 yA, int64 x1A, int64 x2A, Tally& tallyA) {
    if (yA < 0 || yA >= height) return;
    // Clipping the columns first keeps the cost of a row within the image width, however wide the
    // ring is.
    for (int64 x = std::max<int64>(x1A, 0); x <= std::min<int64>(x2A, width - 1); ++x) {
      visit(x, yA, tallyA);
    }
  };

  // The whole image, tallied when a node's rings grow past the image.
  Tally image;
  bool imageTallied = false;
  for (int32 i = 0; i < nodeCount(); ++i) {
    egp_SpatialNode& n = node(i);
    // The pixel is found by truncation, not by rounding as in pixel(): x = 3.7 reads column 3.
    const int64 cx = ert_truncSat<int32>(n.pos.x);
    const int64 cy = ert_truncSat<int32>(n.pos.y);
    // Ring 0 is the node's own pixel. Ring r > 0 visits the two outer
    // columns of its top and bottom rows and every inner row in full, so
    // the inner rows of each square count again at every larger ring. The
    // search stops at a ring that finds no pixel of the image, which for a
    // node on the image never happens: past the farthest border each ring
    // visits exactly the whole image once more. Those rings are added in
    // one step, and on an image with too few non-zero pixels (none) the
    // search ends there instead of growing forever.
    Tally total;
    visit(cx, cy, total);
    const bool inside = cx >= 0 && cx < width && cy >= 0 && cy < height;
    // The distance to the farthest border. In a 100 x 50 image, a node at (10, 20) gives max(10,
    // 89, 20, 29) = 89. A node off the image gets no rings and ends with z = 0.
    const int64 lastRing =
        inside ? std::max({cx, width - 1 - cx, cy, height - 1 - cy}) : static_cast<int64>(0);
    // The inner rows of ring r: rows cy - r + 1 .. cy + r - 1, columns
    // cx - r .. cx + r, grown from those of ring r - 1.
    Tally inner;
    for (int64 r = 1; total.count < minAveragePixelsA && r <= lastRing; ++r) {
      // The rows already in inner only gain their two new end columns. At ring 2 that is row cy
      // with columns cx - 2 and cx + 2; at ring 1 the range is empty.
      for (int64 dy = -(r - 2); dy <= r - 2; ++dy) {
        visit(cx - r, cy + dy, inner);
        visit(cx + r, cy + dy, inner);
      }
      visitRow(cy - (r - 1), cx - r, cx + r, inner);
      // At ring 1 the upper and lower new rows are both row cy, so the second visit is left out to
      // avoid counting it twice.
      if (r > 1) visitRow(cy + (r - 1), cx - r, cx + r, inner);
      // The whole of inner is added again at each ring, which gives pixels near the node more
      // weight. With all pixels non-zero and inside, the count is 1, then 1 + 3 + 4 = 8, then 8 +
      // 15 + 4 = 27.
      total.sum += inner.sum;
      total.count += inner.count;
      for (int64 dy : {-r, r}) {
        visit(cx - r, cy + dy, total);
        visit(cx + r, cy + dy, total);
      }
    }
    if (inside && total.count < minAveragePixelsA) {
      // The tally is the same for all nodes, so it is made once, when first needed.
      if (!imageTallied) {
        for (int64 y = 0; y < height; ++y) visitRow(y, 0, width - 1, image);
        imageTallied = true;
      }
      if (image.count > 0) {
        // Rounds up to whole rings: with 1000 wanted, 700 counted and 250 non-zero pixels in the
        // image, (300 + 249) / 250 gives 2 rings and a final count of 1200.
        const int64 rings = (minAveragePixelsA - total.count + image.count - 1) / image.count;
        total.sum += image.sum * static_cast<double>(rings);
        total.count += image.count * rings;
      }
    }
    n.pos.z = total.count > 0
                  ? static_cast<float>(total.sum / static_cast<double>(total.count)) * factorA
                  : 0;
  }
  return *this;
}

// ---------------------------------------------------------------- painting

namespace {

void setGroupColor(const egr_Graphics& graphicsA, const egp_RawNode& nodeA) {
  // The tests run in order and the first match decides, so a node with bits 0 and 1 is coloured by
  // bit 0. A default node, with bit 31 alone, takes the last colour.
  const uint32 bits = nodeA.bf.bitsE;
  if (bits & 1u) {
    graphicsA.setColor(-1, 0, 0);
  } else if (bits & 2u) {
    graphicsA.setColor(-1, -1, 0);
  } else if (bits & (1u << 30)) {
    graphicsA.setColor(-1, 0, -1);
  } else {
    graphicsA.setColor(0, -1, 0);
  }
}

// Draws edges and nodes with toPixelA( x, y ) giving the pixel of a point.
template <class ToPixel>
void paintGraph(const egp_SpatialGraph& graphA, const egr_Graphics& graphicsA, int32 radiusA,
                ToPixel toPixelA) {
  egr_GraphicsPtr colors;
  colors = graphicsA.clone();
  colors->setColor(0, 64, -64);
  egp_EdgePtrArr& edges = graphA.edgeArr();
  for (int32 i = 0; i < edges.size(); ++i) {
    // Positions are looked up through the edge indices, so painting does not depend on the edges'
    // node pointers being linked.
    const ets_Float3DVec& p1 = graphA.node(edges[i]->index1).pos;
    const ets_Float3DVec& p2 = graphA.node(edges[i]->index2).pos;
    const ets_Int2DVec a = toPixelA(p1.x, p1.y);
    const ets_Int2DVec b = toPixelA(p2.x, p2.y);
    graphicsA.drawLine(a.x, a.y, b.x, b.y);
  }
  // Nodes come after the edges so that their circles are drawn over the lines.
  for (int32 i = 0; i < graphA.nodeCount(); ++i) {
    const egp_SpatialNode& n = graphA.node(i);
    setGroupColor(*colors, n);
    const ets_Int2DVec p = toPixelA(n.pos.x, n.pos.y);
    graphicsA.drawCircle(p.x, p.y, radiusA);
  }
}

}  // namespace

void egp_SpatialGraph::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const {
  // Also keeps the division by nodeCount() below away from 0.
  if (nodeCount() == 0) return;
  const ets_FloatRect box = boundingBox(0xFFFFFFFFu);
  const double area = static_cast<double>(box.vecMax.x - box.vecMin.x) *
                      static_cast<double>(box.vecMax.y - box.vecMin.y);
  // area / nodeCount() is the box area per node, and its root a typical spacing. 25 nodes in a 100
  // x 100 box give 0.25 * 20 = 5, which the next line limits to 2; the radius is always 1 or 2.
  const int32 r = ert_truncSat<int32>(0.25 * std::sqrt(area / nodeCount()));
  const int32 radius = r == 0 ? 1 : r <= 2 ? r : 2;
  paintGraph(*this, graphicsA, radius, [xA, yA](float xA2, float yA2) {
    return ets_Int2DVec(pixel(xA, xA2), pixel(yA, yA2));
  });
}

void egp_SpatialGraph::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
                             int32 heightA) const {
  const ets_IntRect box(boundingBox(0xFFFFFFFFu));
  const int64 boxWidth = static_cast<int64>(box.vecMax.x) - box.vecMin.x;
  const int64 boxHeight = static_cast<int64>(box.vecMax.y) - box.vecMin.y;
  // Box extents less one are the divisors below, so an extent of 1 would divide by 0. The
  // differences are 64-bit to hold any pair of int32 bounds.
  if (boxWidth <= 1 || boxHeight <= 1) {
    ert_warning(
        "egp_SpatialGraph::paint( const egr_Graphics&, int32, int32, int32, bool ): width (%d) or "
        "height (%d) of bounding box illegal, unable to expand",
        static_cast<int>(boxWidth), static_cast<int>(boxHeight));
    return;
  }
  // One is taken from both extents so that first and last pixels meet: a box 11 wide drawn into
  // 101 pixels gives sx = 10, and offset 10 lands on pixel 100.
  const double sx = (static_cast<double>(widthA) - 1) / static_cast<double>(boxWidth - 1);
  const double sy = (static_cast<double>(heightA) - 1) / static_cast<double>(boxHeight - 1);
  const double x1 = box.vecMin.x, y1 = box.vecMin.y;
  paintGraph(*this, graphicsA, widthA < 65 ? 1 : 2, [&](float xA2, float yA2) {
    return ets_Int2DVec(pixel(xA, sx * (xA2 - x1)), pixel(yA, sy * (yA2 - y1)));
  });
}

// Each axis ends at the rounded centre plus 32 times its column, rounded: the
// centre's fraction does not move the end point.
void egp_SpatialGraph::paintAxes(int32 xA, int32 yA, const egr_Graphics& graphicsA) const {
  const ets_Float3DVec c = center(0xFFFFFFFFu);
  const int32 x0 = pixel(xA, c.x);
  const int32 y0 = pixel(yA, c.y);
  static const int32 colors[3][3] = {{-1, 0, 0}, {0, -1, 0}, {0, -1, -1}};
  egr_GraphicsPtr handle;
  handle = graphicsA.clone();
  for (int32 k = 0; k < 3; ++k) {
    handle->setColor(colors[k][0], colors[k][1], colors[k][2]);
    // Only the x and y parts of column k are drawn, so an axis along z shrinks to the centre
    // point. Scale in principalMat shows as length: a column (2, 0, 0) gives a line of 64 pixels.
    graphicsA.drawLine(x0, y0, pixel(x0, 32.0 * principalMat(0, k)),
                       pixel(y0, 32.0 * principalMat(1, k)));
  }
}
