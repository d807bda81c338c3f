/*
 * Builds a feature vector from an image and its landmark graph by sampling a cue model, as Gabor
 * jets or as normalised patches, on an image that an optional transform has prepared. The fixed
 * creators take cue positions as pixels of that working image; the mapped ones first carry them
 * from a scaled reference graph onto the landmarks. These four share one block loop, while the
 * nested creator transforms its input and hands it to another creator. Processing is const but
 * fills work members, so one object serves one thread at a time.
 */
#include "vision/vfv/vfv_image_trafo_fvc.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "vision/ebs/ebs_braced_record.h"
#include "vision/egp/egp_graph_fit.h"
#include "vision/eim/eim_warp.h"
#include "vision/ert/ert_error.h"
#include "vision/ert/ert_numerics.h"
#include "vision/ets/ets_maps.h"
#include "vision/vcv/vcv_cue_creator.h"
#include "vision/vde/vde_image_trafo.h"
#include "vision/vfr/vfr_face_frame.h"
#include "vision/vfv/vfv_cue_jet.h"
#include "vision/vfv/vfv_library.h"

namespace {

// These indices pick the class ids out of vfv_classIdArr, so they have to follow the order of that
// table.
constexpr int32 fixedPatchIndex = 0x0A;
constexpr int32 fixedGaborIndex = 0x0B;
constexpr int32 mappedPatchIndex = 0x0C;
constexpr int32 mappedGaborIndex = 0x0D;
constexpr int32 cueModelFvcIndex = 0x0E;
constexpr int32 recordVersion = 100;
// The fixed patch record is one version ahead of the others: 101 holds the symmetrize flag, and
// read still takes binary records of version 100 without it.
constexpr int32 fixedPatchVersion = 101;
constexpr float warpThreshold = 3.0f;
// All 32 group bits are set, so scaling, centring and moving a graph leaves out no group.
constexpr uint32 allGroups = 0xFFFFFFFFu;

// The signatures head the error texts raised further down, so that code shared by several creators
// still reports the method it was working for.
constexpr const char* fixedGaborSignature =
    "float vfv_ImageTrafoFixedGaborFvc::process( const eim_Image& imageA, const "
    "egp_SpatialGraph& graphA, ets_FloatVec& vecA ) const";
constexpr const char* fixedPatchSignature =
    "float vfv_ImageTrafoFixedPatchFvc::process( const eim_Image& imageA, const "
    "egp_SpatialGraph& graphA, ets_FloatVec& vecA ) const";
constexpr const char* mappedGaborSignature =
    "float vfv_ImageTrafoMappedGaborFvc::process( const eim_Image& imageA, const "
    "egp_SpatialGraph& graphA, ets_FloatVec& vecA ) const";
constexpr const char* mappedPatchSignature =
    "float vfv_ImageTrafoMappedPatchFvc::process( const eim_Image& imageA, const "
    "egp_SpatialGraph& graphA, ets_FloatVec& vecA ) const";
constexpr const char* cueModelFvcSignature =
    "float vfv_ImageTrafoCueModelFvc::process( const eim_Image& imageA, const "
    "egp_SpatialGraph& graphA, ets_FloatVec& vecA ) const";
constexpr const char* fixedDataSignature =
    "void vfv_ImageTrafoFixedPatchFvc::getData( const vfv_CueInfo& infoA, const eim_ByteImage& "
    "imageA, ets_FloatVec& vecA ) const";
constexpr const char* mappedDataSignature =
    "void vfv_ImageTrafoMappedPatchFvc::getData( const vfv_CueInfo& infoA, const eim_ByteImage& "
    "imageA, ets_FloatVec& vecA ) const";
constexpr const char* fixedJetSignature =
    "void vfv_ImageTrafoFixedGaborFvc::getJet( const vfv_CueInfo& infoA, const eim_ByteImage& "
    "imageA, const vfv_Gabor& gaborA, ets_FloatVec& jetA ) const";
constexpr const char* mappedJetSignature =
    "void vfv_ImageTrafoMappedGaborFvc::getJet( const vfv_CueInfo& infoA, const eim_ByteImage& "
    "imageA, const vfv_Gabor& gaborA, ets_FloatVec& jetA ) const";
constexpr const char* nestedSignature =
    "const vfv_CueModelFvc& vfv_ImageTrafoCueModelFvc::cueModelFvc() const";

const ebs_ClassId& cid(int32 indexA) { return vfv_classIdArr[indexA]; }

// The transform of refA, null when it is empty.
const vde_ImageTrafo* imageTrafo(const ebs_ObjectRef& refA, const char* signatureA) {
  // Null means that no transform is configured, and callers go on with the untransformed input. An
  // object of another type throws instead, so a wrong setting is not mistaken for a missing one.
  if (refA.isEmpty()) return nullptr;
  const auto* trafo = dynamic_cast<const vde_ImageTrafo*>(refA.objectPtr.get());
  if (trafo == nullptr) {
    throw ert_Error("%s:\nInvalid image trafo (%s). vde_ImageTrafo expected", signatureA,
                    refA.objectPtr->classId().name);
  }
  return trafo;
}

// The map of refA, null when it is empty.
template <class Map>
const Map* heldMap(const ebs_ObjectRef& refA, const char* signatureA, const char* fieldA) {
  // An empty reference is a valid setting and gives null; a wrong type throws. A caller that has
  // already ruled out the empty case can therefore use the result without another test, as
  // patchData does.
  if (refA.isEmpty()) return nullptr;
  const auto* map = dynamic_cast<const Map*>(refA.objectPtr.get());
  if (map == nullptr) {
    throw ert_Error("%s:\n%s holds '%s', which is no map of its kind", signatureA, fieldA,
                    refA.objectPtr->classId().name);
  }
  return map;
}

// The working image of the fixed creators: the transform's image, or the
// input converted to bytes.
void fixedWorkImage(const ebs_ObjectRef& trafoRefA, const eim_Image& imageA,
                    const egp_SpatialGraph& graphA, const char* signatureA, eim_ByteImage& workA) {
  // The graph serves only the transform here. The cues of the fixed creators are pixel positions
  // in the image produced, so no transformed graph is asked for, and without a transform the graph
  // has no effect on the result.
  const vde_ImageTrafo* trafo = imageTrafo(trafoRefA, signatureA);
  if (trafo == nullptr) {
    workA = imageA;
  } else {
    trafo->process(imageA, graphA, workA);
  }
}

// The working image and graph of the mapped creators and the nested one.
void mappedWorkImage(const vde_ImageTrafo* trafoA, const eim_Image& imageA,
                     const egp_SpatialGraph& graphA, eim_ByteImage& workA,
                     egp_SpatialGraph& graphOutA) {
  // Image and graph have to leave here in the same coordinates, because the mapped creators fit a
  // spline to the graph and then sample the image at the fitted places.
  if (trafoA == nullptr) {
    workA = imageA;
    graphOutA = graphA;
  } else {
    trafoA->process(imageA, graphA, workA, graphOutA);
  }
}

// The cue frame of the mapped creators: the reference graph scaled about
// its centroid so that the reference distance's nodes lie its value apart,
// then moved so that the origin node lies at the origin.
void cueFrame(const ebs_ObjectRef& refGraphA, const vde_RefDistance& distanceA, int32 originIdA,
              const char* signatureA, egp_SpatialGraph& frameA) {
  // A missing object and one that is no graph both end as null here and give the same error.
  // Unlike the transform, the reference graph is not optional.
  const auto* ref = dynamic_cast<const egp_SpatialGraph*>(refGraphA.objectPtr.get());
  if (ref == nullptr) throw ert_Error("%s:\nref graph missing", signatureA);
  // Every node is a landmark, a node in no group included.
  frameA = *ref;
  egp_selectEveryNode(frameA);
  // With a wanted value of 40 and a measured distance of 80 the factor is 0.5, so a node 10 to the
  // right of the centroid ends 5 to the right of it. Measuring and scaling use the copy; the
  // configured graph stays as it is.
  frameA.scale(frameA.center(allGroups), allGroups, distanceA.valueE / distanceA.distance(frameA));
  // A negative id means that there is no origin node: the frame keeps the centroid of the
  // reference graph, and x = 0 is that graph's own zero.
  if (originIdA < 0) return;
  // The move follows the scaling, because scaling about the centroid could shift the origin node
  // away from zero again. The first node with the id is taken.
  for (int32 i = 0; i < frameA.nodeCount(); ++i) {
    const egp_SpatialNode& node = frameA.node(i);
    if (node.id != originIdA) continue;
    const ets_Float3DVec origin = node.pos;
    frameA.translate(ets_Float3DVec(-origin.x, -origin.y, -origin.z), allGroups);
    return;
  }
  throw ert_Error("%s:\noriginIdE (%i) on in ref graph", signatureA, originIdA);
}

// The block loop of the four sampling creators. The model is the cue model
// or, with symmetrizeA, the model with every cue followed by its mirror
// about x = xCenterA. placeA moves a cue into the working image before
// sampleA gives its values; the blocks pass the local map and are
// concatenated into outA, the score is the confidence map's value of the
// vector (1 without), and the global map is applied last.
template <class Place, class Sample>
float sampleBlocks(const ebs_ObjectRef& modelRefA, bool symmetrizeA, float xCenterA,
                   const ebs_ObjectRef& localMapA, const ebs_ObjectRef& confMapA,
                   const ebs_ObjectRef& globalMapA, const char* signatureA, bool reserveA,
                   Place placeA, Sample sampleA, ets_FloatVec& outA, ets_FloatVec& vecA) {
  const vfv_CueModel& base = vfv_CueModelFvc::checkedCueModel(modelRefA, signatureA);
  // All three maps are resolved before the first cue is sampled, so a map of the wrong type throws
  // before outA or vecA is changed.
  const ets_VectorMap* localMap = heldMap<ets_VectorMap>(localMapA, signatureA, "localVectorMapE");
  const ets_ScalarMap* confMap = heldMap<ets_ScalarMap>(confMapA, signatureA, "confMapE");
  const ets_VectorMap* globalMap =
      heldMap<ets_VectorMap>(globalMapA, signatureA, "globalVectorMapE");
  // Declared outside the branch because model may point to it until the loop has ended.
  vfv_SymCueModel symmetric;
  const vfv_CueModel* model = &base;
  if (symmetrizeA) {
    symmetric.baseModelE.objectPtr = modelRefA.objectPtr;  // shared, not copied
    symmetric.xCenterE = xCenterA;
    model = &symmetric;
  }

  if (reserveA) outA.size(model->vecSize());
  // Blocks are appended below, and outA can be a member still holding the vector of the previous
  // call, so it has to be emptied whether or not room was asked for.
  outA.size(0);
  // With symmetry a cue and its mirror form one block: the entries are a, a', b, b', and the loop
  // visits 0 and 2. The local map sees both halves at once and has to accept an input as long as
  // both together.
  const int32 step = symmetrizeA ? 2 : 1;
  ets_FloatVec block;
  ets_FloatVec values;
  vfv_CueInfo info;
  for (int32 i = 0; i < model->size(); i += step) {
    model->cueInfo(i, info);
    // Placing changes info only, a local that is filled again for each cue, so the model keeps its
    // own positions.
    placeA(info);
    sampleA(info, block);
    if (symmetrizeA && i + 1 < model->size()) {
      model->cueInfo(i + 1, info);
      placeA(info);
      sampleA(info, values);
      block.appendAll(values);
    }
    if (localMap != nullptr) {
      // The map writes to a second vector, so it never reads and writes the same one. Mirror
      // samples left in values may be overwritten, since they are already part of block.
      localMap->map(block, values);
      block = values;
    }
    outA.appendAll(block);
  }
  // The score is taken from the joined blocks before the global map, so a confidence map has to
  // fit the length of outA and not that of the returned vector.
  const float score = confMap != nullptr ? confMap->map(outA) : 1.0f;
  if (globalMap != nullptr) {
    globalMap->map(outA, vecA);
  } else {
    vecA = outA;
  }
  return score;
}

// The jet of the cue at its own x and y, in the frame of its normal, at
// unit length.
void unitJet(const vfv_CueInfo& infoA, const eim_ByteImage& imageA, const vfv_Gabor& gaborA,
             const char* signatureA, ets_FloatVec& jetA) {
  const float logPrecision = vfv_logPrecision(infoA, true, signatureA);
  const ets_Float3DMat frame = vfv_surfaceFrame(infoA.surfaceE, true);
  const ets_Float2DVec p(infoA.positionE.x, infoA.positionE.y);
  vfv_sampleJet(infoA, imageA, gaborA, p, frame, logPrecision, signatureA, jetA);
  // Responses grow in proportion to image contrast; at unit length only their pattern over levels
  // and orientations is left. A jet (3, 4) becomes (0.6, 0.8).
  jetA.normalize();
}

// The patch values of a cue, shared by both patch creators; checkMapA asks
// that the cue's own map be a vector map.
void patchData(const vfv_CueInfo& infoA, const eim_ByteImage& imageA,
               const ebs_ObjectRef& creatorImgMapA, bool checkMapA, const char* signatureA,
               eim_ByteImage& patchA, ebs_ByteArr& bufA, ets_FloatVec& vecA) {
  if (infoA.radiusE < 1) throw ert_Error("%s:\nradius < 1", signatureA);
  const ets_Float3DMat frame = vfv_surfaceFrame(infoA.surfaceE, true);
  // The upper left 2 x 2 part of the surface frame tells how steps on the surface appear in the
  // image. Its inverse leads from image offsets back to the surface and so undoes the
  // foreshortening of a tilted patch.
  ets_Float2DMat inverse(frame(0, 0), frame(0, 1), frame(1, 0), frame(1, 1));
  inverse.invert();
  ets_Float2DMat turn;
  // angE is in degrees and the factor is pi / 180, so 90 becomes about -1.571 radians. The sign is
  // negative because the matrix leads from the image to the patch, against the turn of the cue.
  turn.setRotation(-infoA.angE * 0.017453292519943295f);
  const ets_Float2DMat b = turn * inverse;
  // The patch is square and as wide as the rounded diameter. A radius of 16 gives 32 pixels with
  // indices 0 to 31 and the centre c = 15.5, between the two middle pixels.
  const int32 size = ert_roundSat<int32>(2.0f * infoA.radiusE);
  const float c = static_cast<float>(size - 1) * 0.5f;
  const ets_Float2DVec p(infoA.positionE.x, infoA.positionE.y);
  const ets_Float2DVec bp = b.map(p);
  // The translation puts the cue position on the patch centre: b p + (c - b p) = (c, c).
  const ets_Float2DAlt alt(b, ets_Float2DVec(c - bp.x, c - bp.y));
  eim_filterWarp(patchA, imageA, alt, size, size, bufA, true, warpThreshold);
  // Only the sign of spinE counts for a patch: a negative one flips it in x, the counterpart of a
  // jet that steps through its orientations the other way.
  if (infoA.spinE < 0) patchA.mirrorX();

  // Either the creator or the cue may name the image map. With both set it would be unclear which
  // one makes the values, so that case is refused instead of ranked.
  if (!creatorImgMapA.isEmpty() && !infoA.ivmapE.isEmpty()) {
    throw ert_Error(
        "%s:\nlocalImgVecMapE and ivmap in cue info cannot both be specified at the same time",
        signatureA);
  }
  const ebs_ObjectRef& imgMapRef = creatorImgMapA.isEmpty() ? infoA.ivmapE : creatorImgMapA;
  if (!imgMapRef.isEmpty()) {
    // An image map replaces the normalisation in the other branch: it gets the raw byte patch, and
    // its output is neither centred nor scaled here.
    heldMap<eim_ImageVecMap>(imgMapRef, signatureA, "image map")->map(patchA, vecA);
  } else {
    const int32 n = patchA.widthE * patchA.heightE;
    const uint8* pixels = patchA.pixels();
    vecA.size(n);
    // Removing the mean and scaling to unit length takes out brightness and contrast. Pixels 10
    // and 20 have the mean 15, become -5 and 5 with a square sum of 50, and end as about -0.707
    // and 0.707.
    double sum = 0;
    for (int32 i = 0; i < n; ++i) sum += pixels[i];
    const float mean = n > 0 ? static_cast<float>(sum / n) : 0.0f;
    double squares = 0;
    for (int32 i = 0; i < n; ++i) {
      vecA[i] = static_cast<float>(pixels[i]) - mean;
      squares += static_cast<double>(vecA[i]) * vecA[i];
    }
    // A patch of a single grey value has only zeros left once the mean is removed. It stays a zero
    // vector, because there is no length to divide by.
    if (squares > 0) vecA *= static_cast<float>(1.0 / std::sqrt(squares));
  }

  if (infoA.mapE.isEmpty()) return;
  // The mapped patch creator asks for this test; for the fixed one the kind of map is left to
  // vfr_applyVectorMap.
  if (checkMapA && !infoA.mapE.objectPtr->isKindOf(vfr_vectorMapCid())) {
    throw ert_Error("%s:\ninvalid vector map %s", signatureA, infoA.mapE.objectPtr->classId().name);
  }
  ets_FloatVec mapped;
  vfr_applyVectorMap(infoA.mapE, vecA, mapped);
}

// The per-axis scale and translation that carries frameA's landmarks onto
// graphA's (those both share): for x and y, s = sqrt(Sv / Su) over the
// squared centred coordinates (Su below 1e-20 counts as 1e-20), t = c2 -
// s c1. The plane fits have no such type, so the cue frame applies it
// before its thin-plate spline.
ets_Float2DAlt axisScaleAlt(const egp_SpatialGraph& frameA, const egp_SpatialGraph& graphA) {
  // The two lists run in parallel: entry k of each names the same landmark in its own graph. A
  // node found in only one graph has no influence on the fit.
  ebs_IntArr index1, index2;
  egp_pairEveryNode(frameA, graphA, index1, index2);
  const int32 n = index1.size();
  ets_Float2DAlt alt(ets_Float2DMat(1.0f, 0.0f, 0.0f, 1.0f), ets_Float2DVec(0.0f, 0.0f));
  // Without a common landmark the identity is returned, which also keeps n = 0 out of the
  // divisions below.
  if (n == 0) return alt;
  double c1x = 0, c1y = 0, c2x = 0, c2y = 0;
  for (int32 k = 0; k < n; ++k) {
    c1x += frameA.node(index1[k]).pos.x;
    c1y += frameA.node(index1[k]).pos.y;
    c2x += graphA.node(index2[k]).pos.x;
    c2y += graphA.node(index2[k]).pos.y;
  }
  const ets_Float2DVec c1(static_cast<float>(c1x / n), static_cast<float>(c1y / n));
  const ets_Float2DVec c2(static_cast<float>(c2x / n), static_cast<float>(c2y / n));
  float su[2] = {0, 0}, sv[2] = {0, 0};
  for (int32 k = 0; k < n; ++k) {
    const ets_Float3DVec& u = frameA.node(index1[k]).pos;
    const ets_Float3DVec& v = graphA.node(index2[k]).pos;
    su[0] += (u.x - c1.x) * (u.x - c1.x);
    su[1] += (u.y - c1.y) * (u.y - c1.y);
    sv[0] += (v.x - c2.x) * (v.x - c2.x);
    sv[1] += (v.y - c2.y) * (v.y - c2.y);
  }
  // Example for x: frame nodes at -1 and 1, graph nodes at 10 and 14. Then c1 = 0, c2 = 12, su = 2
  // and sv = 8, the scale is sqrt(8 / 2) = 2 and the translation 12 - 2 * 0 = 12, so -1 goes to 10
  // and 1 goes to 14.
  float scale[2];
  for (int32 k = 0; k < 2; ++k) {
    // The root is not negative, so a graph mirrored against the frame is not mirrored by this fit;
    // that is left to the spline. When all frame nodes share a coordinate, su is 0 and the fixed
    // divisor is used.
    scale[k] = std::fabs(su[k]) >= 1e-20f ? std::sqrt(sv[k] / su[k])
                                          : static_cast<float>(std::sqrt(sv[k] / 1e-20));
  }
  alt.mat = ets_Float2DMat(scale[0], 0.0f, 0.0f, scale[1]);
  alt.vec = ets_Float2DVec(c2.x - scale[0] * c1.x, c2.y - scale[1] * c1.y);
  return alt;
}

// The map of the mapped creators from the cue frame into the working
// image: the per-axis fit, then a thin-plate spline onto the landmarks.
struct CueFrameMap {
  // Both parts are set by fit, which has to run before the first cue is moved.
  ets_Float2DAlt axes;
  ege_RBFMap2D spline;

  void fit(egp_SpatialGraph& frameA, const egp_SpatialGraph& graphA) {
    axes = axisScaleAlt(frameA, graphA);
    // The frame is moved in place, so the spline has to make up only what the axis fit leaves
    // over. Afterwards frameA is no longer the plain cue frame and must be built again before
    // another fit.
    frameA.mapXY(axes, allGroups);
    egp_rbfMap2D(frameA, graphA, spline, ets_TRANS, ege_RBF_THIN_PLATE_SPLINE, egp_EVERY_NODE);
  }
  // The cue moved to (map(x, y), 0).
  void operator()(vfv_CueInfo& infoA) const {
    // The order has to be that of fit, axes first and then the spline. The spline was fitted to
    // coordinates that axes had already changed and would misplace plain cue frame positions.
    const ets_Float2DVec p =
        spline.map(axes.map(ets_Float2DVec(infoA.positionE.x, infoA.positionE.y)));
    // Only the position is carried over; the surface normal, angle and radius of the cue stay as
    // the model gives them.
    infoA.positionE = ets_Float3DVec(p.x, p.y, 0.0f);
  }
};

// The fixed creators pass this where the mapped ones pass a CueFrameMap, since their cues already
// lie in image pixels.
void keepPlace(vfv_CueInfo&) {}

// ---------------------------------------------------------------- records

using Field = ebs_BracedField;

// The returned function holds a reference, so the value has to outlive it. Numbers and flags are
// read by the stream, while objects read themselves.
template <class T>
std::function<void(esm_InStream&)> readValue(T& valueA) {
  if constexpr (std::is_arithmetic_v<T>) {
    return [&valueA](esm_InStream& inA) { inA.read(valueA); };
  } else {
    return [&valueA](esm_InStream& inA) { valueA.read(inA); };
  }
}

// The split between arithmetic and object types has to match that of readValue, or a field would
// be written in one way and read in another.
template <class T>
void writeField(esm_OutStream& outA, const char* labelA, const T& valueA) {
  if constexpr (std::is_arithmetic_v<T>) {
    ebs_writeLabelled(outA, labelA, valueA);
  } else {
    ebs_writeLabelled(outA, labelA, [&valueA](esm_OutStream& o) { valueA.write(o); });
  }
}

// The braced record: in ascii "{", the fields, "}", read keyed in any
// order; in binary the values in the written order.
struct BracedRecord {
  // Both lists grow together in add, so entry k of each belongs to the same field. Binary data is
  // read without keys and relies on this common order.
  std::vector<Field> fields;
  std::vector<std::function<void(esm_OutStream&)>> writers;

  // The key is what reading matches; the label is what writing puts out, with the equals sign and
  // padding. Both entries refer to valueA, so the record must not outlive the creator it was built
  // from.
  template <class T>
  BracedRecord& add(const char* keyA, const char* labelA, T& valueA) {
    fields.push_back({keyA, readValue(valueA)});
    writers.push_back([labelA, &valueA](esm_OutStream& outA) { writeField(outA, labelA, valueA); });
    return *this;
  }

  void write(esm_OutStream& outA) const {
    ebs_openBraces(outA);
    for (const auto& writer : writers) writer(outA);
    ebs_closeBraces(outA);
  }

  void read(esm_InStream& inA) const {
    if (ebs_isAsciiStream(inA)) {
      ebs_readBraced(inA, fields);
    } else {
      for (const Field& field : fields) field.read(inA);
    }
  }
};

template <class Fvc>
BracedRecord gaborRecord(Fvc& fvcA) {
  // The mapped patch creator uses this table too. The order of the add calls is the binary layout,
  // so moving or inserting one would misread binary records stored before.
  BracedRecord record;
  record.add("image trafo", "image trafo =       ", fvcA.imageTrafoE);
  // The branch is dropped at compile time for other types, so the fixed Gabor creator need not
  // have these members.
  if constexpr (std::is_same_v<Fvc, vfv_ImageTrafoMappedGaborFvc> ||
                std::is_same_v<Fvc, vfv_ImageTrafoMappedPatchFvc>) {
    record.add("ref graph", "ref graph =         ", fvcA.refGraphE);
    record.add("ref distance", "ref distance =      ", fvcA.refDistanceE);
    record.add("origin id", "origin id =         ", fvcA.originIdE);
  }
  record.add("cue model", "cue model =         ", fvcA.cueModelE);
  record.add("symmetrize model", "symmetrize model =  ", fvcA.symmetrizeModelE);
  if constexpr (std::is_same_v<Fvc, vfv_ImageTrafoMappedPatchFvc>) {
    record.add("local img vec map", "local img vec map = ", fvcA.localImgVecMapE);
  }
  record.add("local vector map", "local vector map =  ", fvcA.localVectorMapE);
  record.add("conf map", "conf map =          ", fvcA.confMapE);
  record.add("global vector map", "global vector map = ", fvcA.globalVectorMapE);
  return record;
}

// Reads a braced record into a fresh object first, so that a failed read
// leaves the creator as it was.
template <class Fvc>
void readBracedFvc(esm_InStream& inA, Fvc& fvcA) {
  ebs_version(inA, fvcA.classId(), recordVersion, true);
  // The final assignment copies just what operator= lists. A field added to the record table but
  // not to operator= would be read here and then lost.
  Fvc read(fvcA);
  gaborRecord(read).read(inA);
  fvcA = read;
}

template <class Fvc>
void writeBracedFvc(esm_OutStream& outA, const Fvc& fvcA) {
  ebs_version(outA, fvcA.classId(), recordVersion, true);
  // One field table serves both directions; writing only reads the fields.
  gaborRecord(const_cast<Fvc&>(fvcA)).write(outA);
}

}  // namespace

// ---------------------------------------------------------------- fixed Gabor creator

vfv_ImageTrafoFixedGaborFvc& vfv_ImageTrafoFixedGaborFvc::operator=(
    const vfv_ImageTrafoFixedGaborFvc& creatorA) {
  if (&creatorA == this) return *this;
  // Only settings are assigned. The work image and the Gabor tables stay out, because process
  // fills them itself before sampling.
  imageTrafoE = creatorA.imageTrafoE;
  cueModelE = creatorA.cueModelE;
  symmetrizeModelE = creatorA.symmetrizeModelE;
  localVectorMapE = creatorA.localVectorMapE;
  confMapE = creatorA.confMapE;
  globalVectorMapE = creatorA.globalVectorMapE;
  return *this;
}

const ebs_ClassId& vfv_ImageTrafoFixedGaborFvc::classId() const { return cid(fixedGaborIndex); }

esm_OutStream& vfv_ImageTrafoFixedGaborFvc::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  writeBracedFvc(outA, *this);
  return outA;
}

esm_InStream& vfv_ImageTrafoFixedGaborFvc::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfv_ImageTrafoFixedGaborFvc>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    readBracedFvc(inA, *this);
    return inA;
  });
}

const vfv_CueModel* vfv_ImageTrafoFixedGaborFvc::cueModel() const {
  return heldCueModel(cueModelE);
}

void vfv_ImageTrafoFixedGaborFvc::cueModel(const vfv_CueModel& modelA) { cueModelE = modelA; }

void vfv_ImageTrafoFixedGaborFvc::getJet(const vfv_CueInfo& infoA, const eim_ByteImage& imageA,
                                         const vfv_Gabor& gaborA, ets_FloatVec& jetA) const {
  unitJet(infoA, imageA, gaborA, fixedJetSignature, jetA);
}

float vfv_ImageTrafoFixedGaborFvc::process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                                           ets_FloatVec& vecA) const {
  fixedWorkImage(imageTrafoE, imageA, graphA, fixedGaborSignature, workImageE);
  // Needed before any sampling, because a response without tables throws. Calls after the first
  // return at once, as the tables are kept in the creator.
  gaborE.init();
  ets_FloatVec out;
  // The mirror axis is half the width of the finished working image: at a width of 64 it lies at
  // 32, and a cue at x = 20 has its mirror at 44. Pixel centres lie at i + 0.5, which makes this
  // the exact middle.
  return sampleBlocks(
      cueModelE, symmetrizeModelE, static_cast<float>(workImageE.widthE) * 0.5f, localVectorMapE,
      confMapE, globalVectorMapE, fixedGaborSignature, true, keepPlace,
      [&](const vfv_CueInfo& infoA, ets_FloatVec& blockA) {
        getJet(infoA, workImageE, gaborE, blockA);
      },
      out, vecA);
}

// ---------------------------------------------------------------- fixed patch creator

vfv_ImageTrafoFixedPatchFvc& vfv_ImageTrafoFixedPatchFvc::operator=(
    const vfv_ImageTrafoFixedPatchFvc& creatorA) {
  if (&creatorA == this) return *this;
  imageTrafoE = creatorA.imageTrafoE;
  cueModelE = creatorA.cueModelE;
  symmetrizeModelE = creatorA.symmetrizeModelE;
  localImgVecMapE = creatorA.localImgVecMapE;
  localVectorMapE = creatorA.localVectorMapE;
  confMapE = creatorA.confMapE;
  globalVectorMapE = creatorA.globalVectorMapE;
  return *this;
}

const ebs_ClassId& vfv_ImageTrafoFixedPatchFvc::classId() const { return cid(fixedPatchIndex); }

esm_OutStream& vfv_ImageTrafoFixedPatchFvc::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  // This record is written without braces, unlike those of the other creators here, and its fields
  // follow the order in which read looks for them.
  ebs_version(outA, classId(), fixedPatchVersion, true);
  writeField(outA, "image trafo =       ", imageTrafoE);
  writeField(outA, "cue model =         ", cueModelE);
  writeField(outA, "symmetrize model =  ", symmetrizeModelE);
  writeField(outA, "local img vec map = ", localImgVecMapE);
  writeField(outA, "local vector map =  ", localVectorMapE);
  writeField(outA, "conf map =          ", confMapE);
  writeField(outA, "global vector map = ", globalVectorMapE);
  return outA;
}

esm_InStream& vfv_ImageTrafoFixedPatchFvc::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  const int32 version = ebs_version(inA, classId(), fixedPatchVersion, true);
  vfv_ImageTrafoFixedPatchFvc read(*this);
  const std::vector<Field> fields = {
      {"image trafo", readValue(read.imageTrafoE)},
      {"cue model", readValue(read.cueModelE)},
      {"symmetrize model", readValue(read.symmetrizeModelE)},
      {"local img vec map", readValue(read.localImgVecMapE)},
      {"local vector map", readValue(read.localVectorMapE)},
      {"conf map", readValue(read.confMapE)},
      {"global vector map", readValue(read.globalVectorMapE)},
  };
  if (ebs_isAsciiStream(inA)) {
    // Ascii records with and without braces are both accepted; the closing brace is required only
    // after an opening one.
    const bool braced = ebs_testKey(inA, "{");
    for (const Field& field : fields) {
      // Each key is tried once, in table order. An absent key leaves its field as it was in the
      // copy, which lets records without the symmetrize flag through, but keys in another order
      // would not be picked up.
      if (!ebs_testKey(inA, field.key)) continue;
      inA.read("=");
      field.read(inA);
    }
    if (braced) inA.read("}");
  } else {
    // Version 1.00 has no symmetrize flag, the third field.
    for (size_t i = 0; i < fields.size(); ++i) {
      // Binary data has no key to show that the flag is absent, so the version decides. The 2 is
      // the flag's place in the table and has to change if a field is inserted ahead of it.
      if (version < 101 && i == 2) continue;
      fields[i].read(inA);
    }
  }
  *this = read;
  return inA;
}

const vfv_CueModel* vfv_ImageTrafoFixedPatchFvc::cueModel() const {
  return heldCueModel(cueModelE);
}

void vfv_ImageTrafoFixedPatchFvc::cueModel(const vfv_CueModel& modelA) { cueModelE = modelA; }

void vfv_ImageTrafoFixedPatchFvc::getData(const vfv_CueInfo& infoA, const eim_ByteImage& imageA,
                                          ets_FloatVec& vecA) const {
  patchData(infoA, imageA, localImgVecMapE, false, fixedDataSignature, patchE, warpBufE, vecA);
}

float vfv_ImageTrafoFixedPatchFvc::process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                                           ets_FloatVec& vecA) const {
  fixedWorkImage(imageTrafoE, imageA, graphA, fixedPatchSignature, workImageE);
  return sampleBlocks(
      cueModelE, symmetrizeModelE, static_cast<float>(workImageE.widthE) * 0.5f, localVectorMapE,
      confMapE, globalVectorMapE, fixedPatchSignature, false, keepPlace,
      [&](const vfv_CueInfo& infoA, ets_FloatVec& blockA) { getData(infoA, workImageE, blockA); },
      outVecE, vecA);
}

// ---------------------------------------------------------------- mapped Gabor creator

vfv_ImageTrafoMappedGaborFvc& vfv_ImageTrafoMappedGaborFvc::operator=(
    const vfv_ImageTrafoMappedGaborFvc& creatorA) {
  if (&creatorA == this) return *this;
  imageTrafoE = creatorA.imageTrafoE;
  refGraphE = creatorA.refGraphE;
  refDistanceE = creatorA.refDistanceE;
  originIdE = creatorA.originIdE;
  cueModelE = creatorA.cueModelE;
  symmetrizeModelE = creatorA.symmetrizeModelE;
  localVectorMapE = creatorA.localVectorMapE;
  confMapE = creatorA.confMapE;
  globalVectorMapE = creatorA.globalVectorMapE;
  return *this;
}

const ebs_ClassId& vfv_ImageTrafoMappedGaborFvc::classId() const { return cid(mappedGaborIndex); }

esm_OutStream& vfv_ImageTrafoMappedGaborFvc::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  writeBracedFvc(outA, *this);
  return outA;
}

esm_InStream& vfv_ImageTrafoMappedGaborFvc::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfv_ImageTrafoMappedGaborFvc>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    readBracedFvc(inA, *this);
    return inA;
  });
}

const vfv_CueModel* vfv_ImageTrafoMappedGaborFvc::cueModel() const {
  return heldCueModel(cueModelE);
}

void vfv_ImageTrafoMappedGaborFvc::cueModel(const vfv_CueModel& modelA) { cueModelE = modelA; }

void vfv_ImageTrafoMappedGaborFvc::getJet(const vfv_CueInfo& infoA, const eim_ByteImage& imageA,
                                          const vfv_Gabor& gaborA, ets_FloatVec& jetA) const {
  unitJet(infoA, imageA, gaborA, mappedJetSignature, jetA);
}

float vfv_ImageTrafoMappedGaborFvc::process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                                            ets_FloatVec& vecA) const {
  mappedWorkImage(imageTrafo(imageTrafoE, mappedGaborSignature), imageA, graphA, workImageE,
                  workGraphE);
  gaborE.init();
  // The frame is built anew on each call because fit moves its nodes. Keeping the one from the
  // last call would start from a frame already stretched towards an earlier graph.
  cueFrame(refGraphE, refDistanceE, originIdE, mappedGaborSignature, cueFrameE);
  CueFrameMap map;
  map.fit(cueFrameE, workGraphE);
  // The mirror axis is x = 0 of the cue frame, not of the image, because a cue is mirrored before
  // the map moves it: x = 15 gets its mirror at -15. The origin node therefore decides where the
  // symmetry line runs. std::cref passes the fitted map without copying the spline.
  return sampleBlocks(
      cueModelE, symmetrizeModelE, 0.0f, localVectorMapE, confMapE, globalVectorMapE,
      mappedGaborSignature, true, std::cref(map),
      [&](const vfv_CueInfo& infoA, ets_FloatVec& blockA) {
        getJet(infoA, workImageE, gaborE, blockA);
      },
      outVecE, vecA);
}

// ---------------------------------------------------------------- mapped patch creator

vfv_ImageTrafoMappedPatchFvc& vfv_ImageTrafoMappedPatchFvc::operator=(
    const vfv_ImageTrafoMappedPatchFvc& creatorA) {
  if (&creatorA == this) return *this;
  imageTrafoE = creatorA.imageTrafoE;
  refGraphE = creatorA.refGraphE;
  refDistanceE = creatorA.refDistanceE;
  originIdE = creatorA.originIdE;
  cueModelE = creatorA.cueModelE;
  symmetrizeModelE = creatorA.symmetrizeModelE;
  localImgVecMapE = creatorA.localImgVecMapE;
  localVectorMapE = creatorA.localVectorMapE;
  confMapE = creatorA.confMapE;
  globalVectorMapE = creatorA.globalVectorMapE;
  return *this;
}

const ebs_ClassId& vfv_ImageTrafoMappedPatchFvc::classId() const { return cid(mappedPatchIndex); }

esm_OutStream& vfv_ImageTrafoMappedPatchFvc::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  writeBracedFvc(outA, *this);
  return outA;
}

esm_InStream& vfv_ImageTrafoMappedPatchFvc::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfv_ImageTrafoMappedPatchFvc>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    readBracedFvc(inA, *this);
    return inA;
  });
}

const vfv_CueModel* vfv_ImageTrafoMappedPatchFvc::cueModel() const {
  return heldCueModel(cueModelE);
}

void vfv_ImageTrafoMappedPatchFvc::cueModel(const vfv_CueModel& modelA) { cueModelE = modelA; }

void vfv_ImageTrafoMappedPatchFvc::getData(const vfv_CueInfo& infoA, const eim_ByteImage& imageA,
                                           ets_FloatVec& vecA) const {
  patchData(infoA, imageA, localImgVecMapE, true, mappedDataSignature, patchE, warpBufE, vecA);
}

float vfv_ImageTrafoMappedPatchFvc::process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                                            ets_FloatVec& vecA) const {
  mappedWorkImage(imageTrafo(imageTrafoE, mappedPatchSignature), imageA, graphA, workImageE,
                  workGraphE);
  // Frame and fit are the same steps as in the mapped Gabor creator; a change to them has to be
  // made in both if the two are to place cues alike.
  cueFrame(refGraphE, refDistanceE, originIdE, mappedPatchSignature, cueFrameE);
  CueFrameMap map;
  map.fit(cueFrameE, workGraphE);
  return sampleBlocks(
      cueModelE, symmetrizeModelE, 0.0f, localVectorMapE, confMapE, globalVectorMapE,
      mappedPatchSignature, false, std::cref(map),
      [&](const vfv_CueInfo& infoA, ets_FloatVec& blockA) { getData(infoA, workImageE, blockA); },
      outVecE, vecA);
}

// ---------------------------------------------------------------- nested creator

vfv_ImageTrafoCueModelFvc& vfv_ImageTrafoCueModelFvc::operator=(
    const vfv_ImageTrafoCueModelFvc& creatorA) {
  if (&creatorA == this) return *this;
  // The work image and graph are left out, since process fills them before it uses them.
  imageTrafoE = creatorA.imageTrafoE;
  fvcE = creatorA.fvcE;
  return *this;
}

const ebs_ClassId& vfv_ImageTrafoCueModelFvc::classId() const { return cid(cueModelFvcIndex); }

esm_OutStream& vfv_ImageTrafoCueModelFvc::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  ebs_openBraces(outA);
  writeField(outA, "image trafo = ", imageTrafoE);
  writeField(outA, "fvc =         ", fvcE);
  ebs_closeBraces(outA);
  return outA;
}

esm_InStream& vfv_ImageTrafoCueModelFvc::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, classId(), recordVersion, true);
  vfv_ImageTrafoCueModelFvc read(*this);
  // Binary records hold just the two values, so this order has to be the one in write.
  const std::vector<Field> fields = {{"image trafo", readValue(read.imageTrafoE)},
                                     {"fvc", readValue(read.fvcE)}};
  if (ebs_isAsciiStream(inA)) {
    ebs_readBraced(inA, fields);
  } else {
    for (const Field& field : fields) field.read(inA);
  }
  *this = read;
  return inA;
}

const vfv_CueModelFvc& vfv_ImageTrafoCueModelFvc::cueModelFvc() const {
  // This is stricter than process, which takes any vcv_FeatureVectorCreator. A nested creator of
  // another kind can therefore still be run, while the cue model accessors throw. The empty case
  // is tested first, so that isKindOf is not called without an object.
  const auto* nested = fvcE.isEmpty() || !fvcE.objectPtr->isKindOf(cid(4))
                           ? nullptr
                           : dynamic_cast<const vfv_CueModelFvc*>(fvcE.objectPtr.get());
  if (nested == nullptr) throw ert_Error("%s:\nmissing or incorrect fvcE", nestedSignature);
  return *nested;
}

vfv_CueModelFvc& vfv_ImageTrafoCueModelFvc::cueModelFvc() {
  // The cast to const selects the const overload with its checks; without it this method would
  // call itself without end.
  return const_cast<vfv_CueModelFvc&>(
      static_cast<const vfv_ImageTrafoCueModelFvc&>(*this).cueModelFvc());
}

const vfv_CueModel* vfv_ImageTrafoCueModelFvc::cueModel() const { return cueModelFvc().cueModel(); }

void vfv_ImageTrafoCueModelFvc::cueModel(const vfv_CueModel& modelA) {
  // The model goes into the nested creator, as this one has none of its own; without a fitting
  // nested creator the call throws.
  cueModelFvc().cueModel(modelA);
}

float vfv_ImageTrafoCueModelFvc::process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                                         ets_FloatVec& vecA) const {
  const auto* nested = fvcE.isEmpty()
                           ? nullptr
                           : dynamic_cast<const vcv_FeatureVectorCreator*>(fvcE.objectPtr.get());
  if (nested == nullptr) throw ert_Error("%s\ninvalid or missing fvcE", cueModelFvcSignature);
  // Without a transform the caller's image and graph go straight on, with no conversion to bytes
  // and no copy.
  if (imageTrafoE.isEmpty()) return nested->process(imageA, graphA, vecA);
  const auto* trafo = dynamic_cast<const vde_ImageTrafo*>(imageTrafoE.objectPtr.get());
  if (trafo == nullptr) {
    throw ert_Error("%s\ninvalid imageTrafoE (%s)", cueModelFvcSignature,
                    imageTrafoE.objectPtr->classId().name);
  }
  // The transform returns image and graph together, so a nested creator that fits to the landmarks
  // gets them in the coordinates of the image it samples. The score returned is the nested
  // creator's own.
  mappedWorkImage(trafo, imageA, graphA, workImageE, workGraphE);
  return nested->process(workImageE, workGraphE, vecA);
}
