/*
 * Finds landmark positions in a byte image with an 8-bit network that yields one heat map per
 * landmark. process has createSample cut a patch in which the graph lies as a posed reference
 * graph does, has createFImage turn its bytes into network input, and runs the network.
 * heatMapMoments reduces each heat map, together with a prior at the expected position, to a mean
 * and an information matrix, which process carries back to image coordinates and adds to the
 * detection. The order of idArrE ties the steps together: cluster points, heat maps and the maps
 * in altArrE share its index.
 */
#include "vision/vin/vin_net_detector.h"

#include <cmath>
#include <string>

#include "vision/ebs/ebs_braced_record.h"
#include "vision/ebs/ebs_keyed_sets.h"
#include "vision/egp/egp_graph_fit.h"
#include "vision/eim/eim_warp.h"
#include "vision/vde/vde_pose.h"
#include "vision/vin/vin_library.h"
#include "vision/vin/vin_records.h"
#include "vision/vin/vin_tracer_support.h"

namespace {

// Positions in vin_classIdArr: 0x14 is the 20 that vin_net.cc uses for vin_Int8Net, and 0x24 is
// 36, the last of the 37 classes.
constexpr int32 int8NetIndex = 0x14;
constexpr int32 int8NetDetectorIndex = 0x24;

constexpr const char* processSignature =
    "float vin_Int8NetDetector::process( const eim_Image& imageA, const egp_SpatialGraph& graphA, "
    "vtp_Detection& detectionA ) const";
constexpr const char* createSampleSignature =
    "ets_Float2DAlt vin_Int8NetDetector::createSample( const eim_Image& imageA, const "
    "egp_SpatialGraph& graphA, const vin_ImageSize& sizeA, const ets_Float2DMat& matA, "
    "eim_ByteImage& sampleA, ege_Cluster2D& clusterA ) const";
constexpr const char* createFImageSignature =
    "vin_Int8Image& vin_NetDetector::createFImage( const eim_ByteImage& sampleA, int32 xOffsA, "
    "int32 yOffsA, const vin_ImageSize& sizeA, vin_Int8Image& fImageA )";

constexpr const char* heatMapSignature =
    "vin_HeatMapMoments vin_Int8NetDetector::heatMapMoments( const vin_Int8Image& resultA, int32 "
    "indexA, const ets_Float2DVec& priorA ) const";

const ebs_ClassId& cid(int32 indexA) { return vin_classIdArr[indexA]; }

// Labels after the first are padded so that label and "=" take 18 columns.
std::string label(const char* nameA) {
  std::string text = std::string(nameA) + " =";
  // The longest label, "allow mirroring", makes 17 characters with its " =" and gains one space. A
  // text of 18 or more would get no space before its value.
  if (text.size() < 18) text.resize(18, ' ');
  return text;
}

void writeBool(esm_OutStream& outA, const char* labelA, bool valueA) {
  if (vin_isAscii(outA)) outA.write(labelA);
  outA.write(valueA);
  if (vin_isAscii(outA)) outA.put('\n');
}

void writeObject(esm_OutStream& outA, const char* labelA, const ebs_Object& objectA) {
  if (vin_isAscii(outA)) outA.write(labelA);
  objectA.write(outA);
  if (vin_isAscii(outA)) outA.put('\n');
}

// The inverse of mA, or the zero matrix when mA is singular.
ets_Float2DMat inverseOrZero(const ets_Float2DMat& mA) {
  const float det = mA(0, 0) * mA(1, 1) - mA(0, 1) * mA(1, 0);
  // det == det is false just for NaN, so a matrix with a NaN determinant counts as singular too.
  if (det == 0.0f || !(det == det)) return ets_Float2DMat(0, 0, 0, 0);
  // For the diagonal matrix (2, 4) det is 8 and r is 0.125, which gives the diagonal (0.5, 0.25).
  const float r = 1.0f / det;
  return ets_Float2DMat(mA(1, 1) * r, -mA(0, 1) * r, -mA(1, 0) * r, mA(0, 0) * r);
}

}  // namespace

vin_Int8Image& vin_NetDetector::createFImage(const eim_ByteImage& sampleA, int32 xOffsA,
                                             int32 yOffsA, const vin_ImageSize& sizeA,
                                             vin_Int8Image& fImageA) {
  // Compared in 64 bits so that huge sizes cannot wrap into range.
  if (xOffsA < 0 || yOffsA < 0 || sizeA.w < 0 || sizeA.h < 0 ||
      int64(xOffsA) + sizeA.w > sampleA.width() || int64(yOffsA) + sizeA.h > sampleA.height()) {
    throw ert_Error("%s:\noffset (%i,%i) out of range", createFImageSignature, xOffsA, yOffsA);
  }
  fImageA.size(sizeA);
  // Together with the shift by 128 below this maps bytes to the range -1 to just under 1: 0
  // becomes -128 / 128 = -1, 128 becomes 0 and 255 becomes 127 / 128.
  fImageA.expE = -7;
  for (int32 y = 0; y < sizeA.h; ++y) {
    // Source rows lie a full sample width apart while result rows are packed at sizeA.w, so the
    // window may be narrower than the sample.
    const uint8* src = sampleA.arrPtrE + int64(yOffsA + y) * sampleA.width() + xOffsA;
    int8* dst = fImageA.data(y * sizeA.w);
    for (int32 x = 0; x < sizeA.w; ++x) dst[x] = static_cast<int8>(int32(src[x]) - 128);
  }
  return fImageA;
}

ebs_Object& vin_Int8NetDetector::operator=(const ebs_Object& objectA) {
  // A set of settings changes up to four tuning values and leaves network, graphs and ids in
  // place. Another kind of object has to convert to a detector and replaces the whole state.
  if (const auto* settings = dynamic_cast<const ebs_ObjectSSet*>(&objectA)) {
    // A key that is absent or has an empty entry keeps the present value, so a set may name just
    // the settings to change.
    auto held = [&](const char* keyA) {
      const int32 index = settings->index(ebs_String(keyA));
      return index >= 0 && !(*settings)[index].isEmpty();
    };
    if (held("input std dev")) {
      inputStdDevE = static_cast<float>(settings->toDouble("input std dev"));
    }
    if (held("input activity")) {
      inputActivityE = static_cast<float>(settings->toDouble("input activity"));
    }
    if (held("precision")) precisionE = static_cast<float>(settings->toDouble("precision"));
    if (held("allow mirroring")) allowMirroringE = settings->toBool("allow mirroring");
    return *this;
  }
  return *this = ebs_convertible<vin_Int8NetDetector>(objectA, cid(int8NetDetectorIndex), true);
}

// Goes through the ebs_Object overload, since assigning detectorA directly would select this
// function again.
vtp_Detector& vin_Int8NetDetector::operator=(const vtp_Detector& detectorA) {
  *this = static_cast<const ebs_Object&>(detectorA);
  return *this;
}

vin_Int8NetDetector& vin_Int8NetDetector::operator=(const vin_Int8NetDetector& detectorA) {
  if (&detectorA == this) return *this;
  // The same thirteen fields appear here, in write and in both branches of read. A new field has
  // to be added in all four places.
  nameE = detectorA.nameE;
  poseEstimatorE = detectorA.poseEstimatorE;
  refGraphE = detectorA.refGraphE;
  refDistanceE = detectorA.refDistanceE;
  netE = detectorA.netE;
  oneActE = detectorA.oneActE;
  zeroActE = detectorA.zeroActE;
  idArrE = detectorA.idArrE;
  altArrE = detectorA.altArrE;
  inputStdDevE = detectorA.inputStdDevE;
  inputActivityE = detectorA.inputActivityE;
  precisionE = detectorA.precisionE;
  allowMirroringE = detectorA.allowMirroringE;
  return *this;
}

const ebs_ClassId& vin_Int8NetDetector::classId() const { return cid(int8NetDetectorIndex); }

esm_OutStream& vin_Int8NetDetector::write(esm_OutStream& outA) const {
  vin_writeOpeningVersion(outA, *this, vin_recordVersion);
  if (vin_isAscii(outA)) outA.write("name = ");
  nameE.write(outA);
  if (vin_isAscii(outA)) outA.put('\n');
  vin_writeRef(outA, label("pose estimator").c_str(), poseEstimatorE);
  vin_writeRef(outA, label("ref graph").c_str(), refGraphE);
  writeObject(outA, label("ref distance").c_str(), refDistanceE);
  vin_writeRef(outA, label("net").c_str(), netE);
  vin_writeField(outA, label("one act").c_str(), oneActE);
  vin_writeField(outA, label("zero act").c_str(), zeroActE);
  writeObject(outA, label("id arr").c_str(), idArrE);
  writeObject(outA, label("alt arr").c_str(), altArrE);
  vin_writeField(outA, label("input std dev").c_str(), inputStdDevE);
  vin_writeField(outA, label("input activity").c_str(), inputActivityE);
  vin_writeField(outA, label("precision").c_str(), precisionE);
  writeBool(outA, label("allow mirroring").c_str(), allowMirroringE);
  vin_writeClosing(outA);
  return outA;
}

esm_InStream& vin_Int8NetDetector::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vin_Int8NetDetector>(*this, [&]() -> esm_InStream& {
    vin_readOpeningVersion(inA, *this, vin_recordVersion);
    if (!vin_isAscii(inA)) {
      // The binary form carries no labels, so the fields must be read in exactly the order in
      // which write puts them.
      nameE.read(inA);
      poseEstimatorE.read(inA);
      refGraphE.read(inA);
      refDistanceE.read(inA);
      netE.read(inA);
      inA.read(oneActE);
      inA.read(zeroActE);
      idArrE.read(inA);
      altArrE.read(inA);
      inA.read(inputStdDevE);
      inA.read(inputActivityE);
      inA.read(precisionE);
      inA.read(allowMirroringE);
      return inA;
    }
    // The keys must be spelled like the labels in write, without the padding and the "=".
    vin_readKeyed(inA,
                  {{"name", [this](esm_InStream& in) { nameE.read(in); }},
                   {"pose estimator", [this](esm_InStream& in) { poseEstimatorE.read(in); }},
                   {"ref graph", [this](esm_InStream& in) { refGraphE.read(in); }},
                   {"ref distance", [this](esm_InStream& in) { refDistanceE.read(in); }},
                   {"net", [this](esm_InStream& in) { netE.read(in); }},
                   {"one act", [this](esm_InStream& in) { in.read(oneActE); }},
                   {"zero act", [this](esm_InStream& in) { in.read(zeroActE); }},
                   {"id arr", [this](esm_InStream& in) { idArrE.read(in); }},
                   {"alt arr", [this](esm_InStream& in) { altArrE.read(in); }},
                   {"input std dev", [this](esm_InStream& in) { in.read(inputStdDevE); }},
                   {"input activity", [this](esm_InStream& in) { in.read(inputActivityE); }},
                   {"precision", [this](esm_InStream& in) { in.read(precisionE); }},
                   {"allow mirroring", [this](esm_InStream& in) { in.read(allowMirroringE); }}});
    return inA;
  });
}

ets_Float2DAlt vin_Int8NetDetector::createSample(const eim_Image& imageA,
                                                 const egp_SpatialGraph& graphA,
                                                 const vin_ImageSize& sizeA,
                                                 const ets_Float2DMat& matA, eim_ByteImage& sampleA,
                                                 ege_Cluster2D& clusterA) const {
  const auto* image = dynamic_cast<const eim_ByteImage*>(&imageA);
  if (image == nullptr) {
    throw ert_Error("%s:\nimageA (%s) must be eim_ByteImage", createSampleSignature,
                    imageA.classId().name);
  }
  // Casting a null pointer yields null, so an empty refGraphE ends in the same error as an object
  // of the wrong class.
  const auto* refGraph = dynamic_cast<const egp_SpatialGraph*>(refGraphE.objectPtr.get());
  if (refGraph == nullptr) {
    throw ert_Error("%s:\nref graph must be an egp_SpatialGraph", createSampleSignature);
  }
  // Worked on as a copy, because the nodes are moved below and the stored graph must stay as it is
  // for later calls.
  egp_SpatialGraph ref = *refGraph;
  const float distance = refDistanceE.distance(ref);
  // A missing or coinciding reference node leaves the scale undefined.
  if (!(distance > 0)) {
    throw ert_Error("%s:\nref distance nodes (%i,%i) not usable in the ref graph",
                    createSampleSignature, refDistanceE.id1E, refDistanceE.id2E);
  }
  // Scales the reference so that its two distance nodes lie valueE apart before pose and matA act:
  // valueE = 40 over a measured 80 gives s = 0.5.
  const float s = refDistanceE.valueE / distance;
  ets_Float3DMat k(s, 0, 0, 0, s, 0, 0, 0, s);

  // The graph's own matrix serves as the pose when no estimator is held; otherwise the estimator
  // gets it to work on.
  ets_Float3DMat pose = graphA.principalMat;
  if (!poseEstimatorE.isEmpty()) {
    const auto* estimator = dynamic_cast<const vde_PoseEstimator*>(poseEstimatorE.objectPtr.get());
    if (estimator == nullptr) {
      throw ert_Error("%s:\npose estimator (%s) is no vde_PoseEstimator", createSampleSignature,
                      poseEstimatorE.objectPtr->classId().name);
    }
    estimator->process(graphA, pose);
  }
  // Tilt and pan of the head without its roll: the roll is what the rigid
  // fit below takes out.
  const ets_Float3DVec angles = vde_poseVec(pose, vde_EULER_CONVENTION_1);
  // Factors are multiplied on from the left, so a point is scaled first, then tilted and panned,
  // and matA acts last, within the image plane.
  k = vde_poseMat(ets_Float3DVec(angles.x, angles.y, 0.0f), vde_EULER_CONVENTION_1) * k;
  k = ets_Float3DMat(matA(0, 0), matA(0, 1), 0, matA(1, 0), matA(1, 1), 0, 0, 0, 1) * k;
  // Every reference node, also one in no group; the fit below pairs by the
  // reference's own groups.
  egp_selectEveryNode(ref);
  ref.transformAbout(k, ets_Float3DVec(0, 0, 0), ref, 0xFFFFFFFFu);
  // Puts back the stored groups that selecting every node replaced, so it must stand between the
  // transform and the fit.
  egp_copyGroups(*refGraph, ref);

  // The fit leads from image coordinates to the posed reference. That is why the loop below maps
  // nodes of graphA through alt but takes nodes of ref as they are.
  ets_Float2DAlt alt = egp_alt2D(graphA, ref, ets_RIGID_L2);

  const int32 n = idArrE.size();
  clusterA.size(n);
  for (int32 i = 0; i < n; ++i) {
    // A node found in the image graph wins. An id that graphA lacks takes its place from the posed
    // reference, so clusterA gets a point for each id or the call throws.
    const int32 index = graphA.nodeIndex(idArrE[i]);
    if (index >= 0) {
      const ets_Float3DVec& p = graphA.node(index).pos;
      clusterA[i] = alt.map(ets_Float2DVec(p.x, p.y));
      continue;
    }
    const int32 refIndex = ref.nodeIndex(idArrE[i]);
    if (refIndex < 0) {
      throw ert_Error("%s:\nnode id '%i' in neither graph", createSampleSignature, idArrE[i]);
    }
    const ets_Float3DVec& p = ref.node(refIndex).pos;
    clusterA[i] = ets_Float2DVec(p.x, p.y);
  }
  // Moves the centre of the landmarks to the centre of the sample. For a 64 x 64 sample and a
  // centre at (10, -4), d is (22, 36). Cluster and alt get the same shift, or the points would no
  // longer match the warped pixels.
  const ets_Float2DVec d = ets_Float2DVec(sizeA.w * 0.5f, sizeA.h * 0.5f) - clusterA.center();
  clusterA += d;
  alt.vec = alt.vec + d;

  // Uses the map that is also returned, so process can take positions in the sample back to the
  // image.
  eim_filterWarp(sampleA, *image, alt, sizeA.w, sizeA.h, true, 3.0f);
  return alt;
}

vin_HeatMapMoments vin_Int8NetDetector::heatMapMoments(const vin_Int8Image& resultA, int32 indexA,
                                                       const ets_Float2DVec& priorA) const {
  const int32 n = idArrE.size();
  if (indexA < 0 || indexA >= n) {
    throw ert_Error("%s:\nlandmark index %i out of range", heatMapSignature, indexA);
  }
  const int32 width = resultA.widthE;
  // The maps are interleaved along a row, one value per landmark at each position. With n = 3 and
  // a width of 96 each map is 32 wide, and landmark 1 at x = 5 is element 1 + 5 * 3 = 16. The
  // index check above has already ruled out n = 0.
  const int32 mapWidth = width / n;
  const double s0Prior = inputActivityE;
  const float variance = inputStdDevE * inputStdDevE;
  // The prior enters as an observation of weight inputActivityE at priorA with variance
  // inputStdDevE squared. For x = 10, deviation 2 and weight 0.5, sx is 5 and sxx is 52; if no
  // cell adds to them, the mean is 10 and the variance 104 - 100 = 4, the prior itself.
  double s0 = s0Prior;
  double sx = priorA.x * s0Prior;
  double sy = priorA.y * s0Prior;
  double sxx = (priorA.x * priorA.x + variance) * s0Prior;
  double syy = (priorA.y * priorA.y + variance) * s0Prior;
  double sxy = (priorA.x * priorA.y) * s0Prior;

  const float unit = std::ldexp(1.0f, resultA.expE);
  // Expects oneActE above zeroActE; a cell at oneActE then weighs 9 / 16.
  const double factor = 9.0 / (16.0 * (double(oneActE) - double(zeroActE)));
  for (int32 y = 0; y < resultA.heightE; ++y) {
    const int8* row = resultA.data(y * width);
    for (int32 x = 0; x < mapWidth; ++x) {
      // For expE = -7, zeroActE = 0.25 and oneActE = 0.75, a stored 64 is 0.5, v is 0.25, factor
      // is 1.125 and the weight is 0.28125. Cells at or below zeroActE add nothing, and the
      // negated test below drops NaN as well.
      float v = float(row[indexA + x * n]) * unit - zeroActE;
      if (!(v > 0.0f)) continue;
      const double w = static_cast<float>(v * factor);
      sx += w * x;
      sxx += w * x * x;
      sy += w * y;
      sxy += w * x * y;
      syy += w * y * y;
      s0 += w;
    }
  }
  // s0 is zero when the prior has no weight and no cell counts. The sums are then zero too, so
  // mean and information come out as zero.
  const double r = s0 > 0 ? 1.0 / s0 : 1.0;
  vin_HeatMapMoments moments;
  const double mx = sx * r;
  const double my = sy * r;
  // Covariance as the mean of the products less the product of the means. Both terms can be large
  // and close together, hence the sums in double.
  const double cxx = sxx * r - mx * mx;
  const double cxy = sxy * r - mx * my;
  const double cyy = syy * r - my * my;
  const double det = cxx * cyy - cxy * cxy;
  // The information matrix is the inverse covariance times precisionE: variances 4 and 1 without
  // correlation and a precision of 1 give 0.25 and 1. A determinant that is not positive gives no
  // information at all.
  const double k = (det > 0 ? 1.0 / det : 0.0) * precisionE;
  moments.weight = static_cast<float>(s0);
  moments.mean = ets_Float2DVec(static_cast<float>(mx), static_cast<float>(my));
  moments.infoXX = static_cast<float>(cyy * k);
  moments.infoXY = static_cast<float>(-cxy * k);
  moments.infoYY = static_cast<float>(cxx * k);
  return moments;
}

float vin_Int8NetDetector::process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                                   vtp_Detection& detectionA) const {
  const vin_Int8Net& net = dynamic_cast<const vin_Int8Net&>(netE.object(cid(int8NetIndex)));
  const int32 n = idArrE.size();
  // altArrE may hold more maps than there are ids; the surplus is not used.
  if (altArrE.size() < n) {
    throw ert_Error("%s:\nalt arr holds %i maps for %i ids", processSignature, altArrE.size(), n);
  }
  const vin_ImageSize& f = net.fArea();
  eim_ByteImage sample;
  ege_Cluster2D cluster;
  const ets_Float2DAlt toSample =
      createSample(imageA, graphA, f, ets_Float2DMat(1, 0, 0, 1), sample, cluster);

  const vin_ImageSize& r = net.rArea();
  vin_Int8Image result;
  // The caller sizes the result, as the network writes only inside its result area.
  result.init(r.w, r.h, 0, 0);
  vin_Int8Image input;
  vin_NetDetector::createFImage(sample, 0, 0, f, input);
  ebs_ObjectStack stack;
  net.map(input, result, stack);

  float total = 0.0f;
  for (int32 i = 0; i < n; ++i) {
    const auto* toMap = dynamic_cast<const ets_Float2DAlt*>(altArrE[i].objectPtr.get());
    if (toMap == nullptr) {
      throw ert_Error("%s:\nalt arr[%i] must be an ets_Float2DAlt", processSignature, i);
    }
    // cluster[i] is the expected position in the sample, and toMap carries it into heat map
    // coordinates, where it serves as the prior.
    const vin_HeatMapMoments moments = heatMapMoments(result, i, toMap->map(cluster[i]));
    // Each weight includes that of the prior, so with 4 ids and inputActivityE = 0.25 a network
    // that responds nowhere still returns 1.
    total += moments.weight;

    // Image -> heat map of this landmark. The mean goes back through its
    // inverse; the information matrix L becomes G^T L G, the inverse of the
    // covariance G^-1 C G^-T that the mean has in the image. A singular map
    // places nothing: position (0, 0) and no information.
    const ets_Float2DMat g = toMap->mat * toSample.mat;
    // Mapping the sample's translation also adds that of toMap, so an image point p lands at g p +
    // gVec.
    const ets_Float2DVec gVec = toMap->map(toSample.vec);
    const ets_Float2DMat t = inverseOrZero(g);
    // With g = 0.5 times identity, gVec = (3, 1) and a mean of (13, 6), the position is (20, 10).
    const ets_Float2DVec pos = t.map(moments.mean - gVec);
    // inverseOrZero signals a singular map by the zero matrix alone. The flag is needed because a
    // g of rank one would still give a product other than zero below.
    const bool singular = t(0, 0) == 0 && t(0, 1) == 0 && t(1, 0) == 0 && t(1, 1) == 0;
    const float a = moments.infoXX;
    const float b = moments.infoXY;
    const float c = moments.infoYY;
    // L G, column by column, then G^T (L G).
    const float lg00 = a * g(0, 0) + b * g(1, 0);
    const float lg01 = a * g(0, 1) + b * g(1, 1);
    const float lg10 = b * g(0, 0) + c * g(1, 0);
    const float lg11 = b * g(0, 1) + c * g(1, 1);
    // Halving g quarters the information: with g = 0.5 times identity, 0.16 becomes 0.04, so a
    // deviation of 2.5 map cells turns into 5 image pixels. The matrix is symmetric, so three
    // elements suffice.
    const float xx = singular ? 0.0f : g(0, 0) * lg00 + g(1, 0) * lg10;
    const float xy = singular ? 0.0f : g(0, 0) * lg01 + g(1, 0) * lg11;
    const float yy = singular ? 0.0f : g(0, 1) * lg01 + g(1, 1) * lg11;

    int32 node = -1;
    // The detection must list the id beforehand, and the first match is taken. When the id is
    // absent the call throws, with the landmarks before it already added.
    for (int32 j = 0; j < detectionA.idArrE.size(); ++j) {
      if (detectionA.idArrE[j] == idArrE[i]) {
        node = j;
        break;
      }
    }
    if (node < 0) {
      throw ert_Error("%s:\nnode id '%i' not part of topology\n", processSignature, idArrE[i]);
    }
    detectionA.add(node, pos.x, pos.y, xx, xy, yy);
  }
  return total;
}
