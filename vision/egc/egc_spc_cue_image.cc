/*
 * Computes Gabor jets on demand from an image pyramid. A transform hands its image and parameters
 * to init of the cue image, which builds the pyramid first and the kernels for it second; the cue
 * and partialCue overloads then lead to spcTrafoE with that pyramid. Queries are const but work in
 * the mutable spcTrafoE, so a returned jet must be used or copied before the next query on the
 * same image. A width of 0 marks an image that is not prepared, and pyramid() turns queries on it
 * into an error. extractCues runs one whole-jet query per point and stores the results.
 */
#include "vision/egc/egc_spc_cue_image.h"

#include "vision/egc/egc_compact_jets.h"
#include "vision/egc/egc_library.h"
#include "vision/ege/ege_cluster2d.h"

namespace {

// These are positions in egc_classIdArr. The lookup goes by position alone, so a change in the
// order of that array has to be followed here.
constexpr int32 aphCueIndex = 7;
constexpr int32 absHomCueArrIndex = 8;
constexpr int32 aphHomCueArrIndex = 9;
constexpr int32 aphSpcCueImgIndex = 14;
constexpr int32 aphSpcTrfIndex = 19;
constexpr int32 compactIndex = 32;
constexpr int32 recordVersion = 100;
// Four levels have the indices 0 to 3; init gives the pyramid the depth 4 and spcTrafoE the last
// index, 3.
constexpr int32 pyramidDepth = 4;

const ebs_ClassId& cid(int32 indexA) { return egc_classIdArr[indexA]; }

bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

}  // namespace

// ---------------------------------------------------------------- egc_APhSpcCueImg

egc_APhSpcCueImg::egc_APhSpcCueImg(const egc_APhSpcCueImg& imageA)
    : ert_RefCounter(), evc_CueImage(imageA) {
  *this = imageA;
}

ebs_Object& egc_APhSpcCueImg::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<egc_APhSpcCueImg>(objectA, cid(aphSpcCueImgIndex), true);
}

// The cast selects the overload for ebs_Object, which checks the class at run time. Without it the
// assignment would pick this same overload again and recurse without end.
evc_CueImage& egc_APhSpcCueImg::operator=(const evc_CueImage& imageA) {
  *this = static_cast<const ebs_Object&>(imageA);
  return *this;
}

// Size, pyramid and kernels are copied together because a query needs all three.
egc_APhSpcCueImg& egc_APhSpcCueImg::operator=(const egc_APhSpcCueImg& imageA) {
  if (&imageA == this) return *this;
  widthE = imageA.widthE;
  heightE = imageA.heightE;
  workImageE = imageA.workImageE;
  spcTrafoE = imageA.spcTrafoE;
  return *this;
}

const ebs_ClassId& egc_APhSpcCueImg::classId() const { return cid(aphSpcCueImgIndex); }

esm_OutStream& egc_APhSpcCueImg::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, false);
  return outA;
}

// free comes after the version has been read, as the last step. It leaves the image unprepared,
// whatever it held before, because the record contains neither size nor pyramid.
esm_InStream& egc_APhSpcCueImg::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<egc_APhSpcCueImg>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, false);
    free();
    return inA;
  });
}

// Leaves spcTrafoE alone, so gaborParam() still returns the parameters of the last init although
// queries now throw.
void egc_APhSpcCueImg::free() {
  workImageE.objectPtr = ebs_ObjectPtr();
  widthE = 0;
  heightE = 0;
}

bool egc_APhSpcCueImg::isCueCompatible(const ebs_ClassId& classIdA) const {
  return classIdA.isKindOf(cid(aphCueIndex));
}

const ebs_ClassId& egc_APhSpcCueImg::cueArrClassId() const { return cid(aphHomCueArrIndex); }

// The pointer test alone would not do: an init that throws midway leaves a pyramid behind but the
// width at 0.
const eim_PyramidalImage& egc_APhSpcCueImg::pyramid() const {
  const eim_PyramidalImage* pyramid =
      dynamic_cast<const eim_PyramidalImage*>(workImageE.objectPtr.get());
  if (pyramid == nullptr || widthE == 0) {
    throw ert_Error(
        "const eim_PyramidalImage& egc_APhSpcCueImg::pyramid() const: the cue image is not "
        "prepared by a transform");
  }
  return *pyramid;
}

// Takes over a pyramid object left from an earlier image and creates one only if there is none.
void egc_APhSpcCueImg::init(const eim_Image& imageA, const egc_GaborParam& gaborParamA) {
  eim_PyramidalImage* pyramid = dynamic_cast<eim_PyramidalImage*>(workImageE.objectPtr.get());
  if (pyramid == nullptr) {
    pyramid = new eim_PyramidalImage();
    pyramid->unref();  // the pointer below becomes the only owner
    workImageE.objectPtr = ebs_ObjectPtr(pyramid);
  }
  // The size is cleared before the work starts, so an exception in the steps below leaves the
  // image marked as unprepared instead of pairing the old size with new contents.
  widthE = 0;
  heightE = 0;
  // The depth has to be set before the assignment that fills the levels.
  pyramid->depth(pyramidDepth);
  *pyramid = imageA;
  // The kernels depend on the pyramid's width, so this must follow the assignment of the image.
  spcTrafoE.init(gaborParamA, pyramid->width(), pyramidDepth - 1);
  widthE = pyramid->width();
  heightE = pyramid->height();
}

const evc_Cue& egc_APhSpcCueImg::cue(float xA, float yA) const { return cue(xA, yA, -1); }

// spcTrafoE takes the cache selector ahead of the position. Numbers convert silently between int32
// and float, so arguments in the wrong order would still compile.
const egc_APhCue& egc_APhSpcCueImg::cue(float xA, float yA, int32 cacheA) const {
  return spcTrafoE.cue(pyramid(), cacheA, xA, yA);
}

const egc_APhCue& egc_APhSpcCueImg::cue(const ets_Float2DVec& posA) const {
  return cue(posA.x, posA.y, -1);
}

const egc_APhCue& egc_APhSpcCueImg::cue(const ets_Float2DVec& posA, int32 cacheA) const {
  return cue(posA.x, posA.y, cacheA);
}

const egc_APhCue& egc_APhSpcCueImg::partialCue(int32 beginA, int32 sizeA, float xA,
                                               float yA) const {
  return partialCue(beginA, sizeA, xA, yA, -1);
}

// The other partialCue overloads end here. With beginA = 8 and sizeA = 4, coefficients 8 to 11 are
// computed.
const egc_APhCue& egc_APhSpcCueImg::partialCue(int32 beginA, int32 sizeA, float xA, float yA,
                                               int32 cacheA) const {
  return spcTrafoE.partialCue(pyramid(), beginA, sizeA, cacheA, xA, yA);
}

const egc_APhCue& egc_APhSpcCueImg::partialCue(int32 beginA, int32 sizeA,
                                               const ets_Float2DVec& posA) const {
  return partialCue(beginA, sizeA, posA.x, posA.y, -1);
}

const egc_APhCue& egc_APhSpcCueImg::partialCue(int32 beginA, int32 sizeA,
                                               const ets_Float2DVec& posA, int32 cacheA) const {
  return partialCue(beginA, sizeA, posA.x, posA.y, cacheA);
}

// The class of the collection decides how the jets are stored. It is sized for all points before
// the first query, so if a query throws, the collection has already been reset. An empty cluster
// makes no query and therefore succeeds even on an unprepared image.
evc_CueCollection& egc_APhSpcCueImg::extractCues(const ege_Cluster2D& clusterA,
                                                 evc_CueCollection& outCueCollectionA) const {
  const int32 n = clusterA.size();
  if (outCueCollectionA.isKindOf(cid(aphHomCueArrIndex))) {
    egc_APhHomCueArr& out = dynamic_cast<egc_APhHomCueArr&>(outCueCollectionA);
    out.init(n, gaborParam());
    // Each jet is handed over before the next query replaces it in spcTrafoE.
    for (int32 j = 0; j < n; ++j) out.cue(j, cue(clusterA[j]));
    return outCueCollectionA;
  }
  if (outCueCollectionA.isKindOf(cid(compactIndex))) {
    egc_APhCompactCueArr& out = dynamic_cast<egc_APhCompactCueArr&>(outCueCollectionA);
    out.init(n, gaborParam());
    for (int32 j = 0; j < n; ++j) out.cue(j, cue(clusterA[j]));
    return outCueCollectionA;
  }
  if (outCueCollectionA.isKindOf(cid(absHomCueArrIndex))) {
    egc_AbsHomCueArr& out = dynamic_cast<egc_AbsHomCueArr&>(outCueCollectionA);
    out.init(n, gaborParam());
    // An intermediate jet is needed because the queries return magnitudes with phases; assigning
    // one to an egc_AbsCue keeps the magnitudes. It is declared outside the loop to be reused for
    // all points.
    egc_AbsCue magnitudes;
    for (int32 j = 0; j < n; ++j) {
      magnitudes = cue(clusterA[j]);
      out.cue(j, magnitudes);
    }
    return outCueCollectionA;
  }
  // Reached only if none of the three classes matched; the collection has not been changed.
  throw ert_Error(
      "evc_CueCollection& extractCues( const ege_Cluster2D& clusterA, evc_CueCollection& "
      "outCueCollectionA ) const: cannot store cues in '%s'",
      outCueCollectionA.classId().name);
}

// ---------------------------------------------------------------- egc_APhSpcTrf

ebs_Object& egc_APhSpcTrf::operator=(const ebs_Object& objectA) {
  // The class is checked before the parameters are taken, so a refused object leaves this
  // transform as it was.
  gaborParamE = ebs_convertible<egc_APhSpcTrf>(objectA, cid(aphSpcTrfIndex), true).gaborParamE;
  return *this;
}

evc_Trafo& egc_APhSpcTrf::operator=(const evc_Trafo& trafoA) {
  *this = static_cast<const ebs_Object&>(trafoA);
  return *this;
}

const ebs_ClassId& egc_APhSpcTrf::classId() const { return cid(aphSpcTrfIndex); }

// Only the text form carries the label and the closing newline; the binary form continues directly
// with the parameters. read must skip exactly what is written here.
esm_OutStream& egc_APhSpcTrf::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, false);
  if (!isAscii(outA)) return gaborParamE.write(outA);
  outA.write("gabor param = ");
  gaborParamE.write(outA);
  outA.put('\n');
  return outA;
}

esm_InStream& egc_APhSpcTrf::read(esm_InStream& inA) {
  return ebs_readKeepingCloneOnFailure(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, false);
    if (isAscii(inA)) inA.read("gabor param =");
    return gaborParamE.read(inA);
  });
}

// The class test is one-way: trafoA may be of a derived class. It also ensures that the cast below
// succeeds.
bool egc_APhSpcTrf::isSameTrafo(const evc_Trafo& trafoA) const {
  if (!trafoA.isKindOf(classId())) return false;
  return gaborParamE == dynamic_cast<const egc_APhSpcTrf&>(trafoA).gaborParamE;
}

const ebs_ClassId& egc_APhSpcTrf::cueImageClassId() const { return cid(aphSpcCueImgIndex); }

// The class is checked before anything is touched, so a wrong output image stays unchanged. The
// work done here is only the preparation in init; the convolutions wait for the queries.
void egc_APhSpcTrf::transform(const eim_Image& imageA, evc_CueImage& outCueImageA) const {
  if (!outCueImageA.isKindOf(cueImageClassId())) {
    throw ert_Error(
        "evc_CueImage& egc_APhSpcTrf::transform( const eim_Image&, evc_CueImage& outCueImageA ) "
        "const: outCueImageA '%s' must be '%s'",
        outCueImageA.classId().name, cueImageClassId().name);
  }
  dynamic_cast<egc_APhSpcCueImg&>(outCueImageA).init(imageA, gaborParamE);
}
