/*
 * Stores, loads, copies and sizes cue infos and the two models that hold them. Reads fill
 * temporaries first, so the stored fields change only once the values have come in. The list model
 * answers from its own elements, while the symmetric model asks its base model for cue indexA / 2
 * and mirrors the result when the index is odd. Jet sizes are worked out in 64 bits and saturate
 * on the way back to int32, both in the base class sum and in the doubling. Every change to the
 * written layout of a cue info has to be matched in its read, which still takes the older
 * versions.
 */
#include "vision/vfv/vfv_cue_model.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "vision/ert/ert_error.h"
#include "vision/ert/ert_numerics.h"
#include "vision/esm/esm_mem_stream.h"
#include "vision/vfv/vfv_cue_jet.h"
#include "vision/vfv/vfv_library.h"

namespace {

// These index vfv_classIdArr, so they must stay in step with the order of that table.
constexpr int32 cueInfoIndex = 1;
constexpr int32 cueModelIndex = 2;
constexpr int32 cueInfoListIndex = 3;
constexpr int32 symCueModelIndex = 5;
// Written into new records and passed to ebs_version as the current version on reading. A new
// field needs a higher number here and a matching version test in read.
constexpr int32 cueInfoVersion = 103;
constexpr int32 modelVersion = 100;

// levels x |spin|, without overflow for any field values.
int64 jetSize(int32 levelsA, int32 spinA) {
  // The widening comes before the negation because the negative of the smallest int32 does not fit
  // an int32. Both factors are at most 2^31 in size, so the product stays within int64.
  const int64 spin = spinA < 0 ? -static_cast<int64>(spinA) : spinA;
  return std::max<int64>(levelsA, 0) * spin;
}

constexpr int64 maxSize = 2147483647;

// Twice a count, saturated at the largest int32: every index below the
// saturated count still names a cue of the base model.
int32 doubled(int32 countA) {
  // A count of 2^30 doubles to 2^31, one more than an int32 holds, and comes back as 2147483647.
  return static_cast<int32>(std::min(2 * static_cast<int64>(countA), maxSize));
}

bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

void writeText(esm_OutStream& outA, const char* formatA, double valueA) {
  outA.write(ebs_format(formatA, valueA).cStr());
}

void writeVec(esm_OutStream& outA, const char* formatA, const ets_Float3DVec& vecA) {
  outA.write(ebs_format(formatA, static_cast<double>(vecA.x), static_cast<double>(vecA.y),
                        static_cast<double>(vecA.z))
                 .cStr());
}

// The object's ascii record on the current line: its line ends become blanks.
void writeInline(esm_OutStream& outA, const ebs_Object& objectA) {
  // The record goes to memory first because its line ends have to be replaced before they reach
  // outA: the ascii form of a cue info must stay on one line.
  esm_OutMemStream record(esm_IO_ASCII);
  objectA.write(record);
  std::string text(reinterpret_cast<const char*>(record.data()),
                   static_cast<size_t>(record.size()));
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  outA.write(text.c_str());
}

// An absent label leaves valueA alone. The two overloads below take the types that read themselves
// from the stream; as non-templates they win over this one for those types.
template <class T>
void readIf(esm_InStream& inA, const char* labelA, T& valueA) {
  if (inA.test(labelA)) inA.read(valueA);
}

void readIf(esm_InStream& inA, const char* labelA, ets_Float3DVec& vecA) {
  if (inA.test(labelA)) vecA.read(inA);
}

void readIf(esm_InStream& inA, const char* labelA, ebs_ObjectRef& refA) {
  if (inA.test(labelA)) refA.read(inA);
}

}  // namespace

// ---------------------------------------------------------------- vfv_CueInfo

vfv_CueInfo& vfv_CueInfo::operator=(const vfv_CueInfo& infoA) {
  if (&infoA == this) return *this;
  positionE = infoA.positionE;
  surfaceE = infoA.surfaceE;
  kAbsE = infoA.kAbsE;
  factorE = infoA.factorE;
  sigmaE = infoA.sigmaE;
  radiusE = infoA.radiusE;
  angE = infoA.angE;
  axpE = infoA.axpE;
  levelsE = infoA.levelsE;
  spinE = infoA.spinE;
  precisionE = infoA.precisionE;
  scoreE = infoA.scoreE;
  ivmapE = infoA.ivmapE;
  mapE = infoA.mapE;
  return *this;
}

ebs_Object& vfv_CueInfo::operator=(const ebs_Object& objectA) {
  // The result of ebs_convertible is a vfv_CueInfo, so this assignment picks the field-by-field
  // overload and does not call itself. An object of another class throws before a field is
  // touched.
  return *this = ebs_convertible<vfv_CueInfo>(objectA, vfv_classIdArr[cueInfoIndex], true);
}

bool vfv_CueInfo::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(vfv_classIdArr[cueInfoIndex]);
}

const ebs_ClassId& vfv_CueInfo::classId() const { return vfv_classIdArr[cueInfoIndex]; }

esm_OutStream& vfv_CueInfo::write(esm_OutStream& outA) const {
  // The binary form has no labels, so the order of these writes is the format and read must follow
  // it exactly.
  if (!isAscii(outA)) {
    ebs_Object::write(outA);
    ebs_version(outA, classId(), cueInfoVersion, true);
    positionE.write(outA);
    surfaceE.write(outA);
    for (const float value : {kAbsE, factorE, sigmaE, radiusE, angE, axpE}) outA.write(value);
    outA.write(levelsE);
    outA.write(spinE);
    outA.write(precisionE);
    outA.write(scoreE);
    ivmapE.write(outA);
    mapE.write(outA);
    return outA;
  }
  // Class name and version are formatted here in one piece, 103 becoming "1.03". The ascii form
  // rounds to the digits of each format, so a score of 0.0004 is written as 0.000.
  outA.write(
      ebs_format("%s %i.%02i", classId().name, cueInfoVersion / 100, cueInfoVersion % 100).cStr());
  writeText(outA, " score=%5.3f", scoreE);
  writeVec(outA, " pos=(%+6.2f,%+6.2f,%+6.2f)", positionE);
  writeVec(outA, " surface=(%+5.3f,%+5.3f,%+5.3f)", surfaceE);
  writeText(outA, " k=%5.3f", kAbsE);
  writeText(outA, " factor=%5.3f", factorE);
  // Sigma and radius get a label only when they are not zero, and the maps below only when they
  // are held. A reader therefore cannot tell a zero from a field that was left out.
  if (sigmaE != 0) writeText(outA, " sigma=%5.3f", sigmaE);
  if (radiusE != 0) writeText(outA, " radius=%5.3f", radiusE);
  writeText(outA, " ang=%5.1f", angE);
  writeText(outA, " axp=%5.3f", axpE);
  writeText(outA, " prec=%5.1f", precisionE);
  outA.write(ebs_format(" levels=%i spin=%i", levelsE, spinE).cStr());
  if (!ivmapE.isEmpty()) {
    outA.write(" ivmap= ");
    writeInline(outA, *ivmapE.objectPtr);
  }
  if (!mapE.isEmpty()) {
    outA.write(" map= ");
    writeInline(outA, *mapE.objectPtr);
  }
  return outA;
}

esm_InStream& vfv_CueInfo::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  const int32 version = ebs_version(inA, classId(), cueInfoVersion, true);
  // Starting from a copy of this cue gives absent labels and fields of older versions their
  // present values. Since the copy is assigned back only at the end, an error halfway leaves the
  // cue unchanged.
  vfv_CueInfo info(*this);
  // Ascii version 100 has its own spelling of the labels, with a blank before the equals sign and
  // some longer names. Later ascii versions share the next branch, where the labels are tested in
  // the order write puts them out.
  if (isAscii(inA) && version == 100) {
    readIf(inA, "position =", info.positionE);
    readIf(inA, "surface =", info.surfaceE);
    readIf(inA, "k abs =", info.kAbsE);
    readIf(inA, "factor =", info.factorE);
    readIf(inA, "sigma =", info.sigmaE);
    readIf(inA, "levels =", info.levelsE);
    readIf(inA, "spin =", info.spinE);
    readIf(inA, "precision =", info.precisionE);
    readIf(inA, "score =", info.scoreE);
  } else if (isAscii(inA)) {
    readIf(inA, "score=", info.scoreE);
    readIf(inA, "pos=", info.positionE);
    readIf(inA, "surface=", info.surfaceE);
    readIf(inA, "k=", info.kAbsE);
    readIf(inA, "factor=", info.factorE);
    readIf(inA, "sigma=", info.sigmaE);
    readIf(inA, "radius=", info.radiusE);
    readIf(inA, "ang=", info.angE);
    readIf(inA, "axp=", info.axpE);
    readIf(inA, "prec=", info.precisionE);
    readIf(inA, "levels=", info.levelsE);
    readIf(inA, "spin=", info.spinE);
    readIf(inA, "ivmap=", info.ivmapE);
    readIf(inA, "map=", info.mapE);
  } else {
    info.positionE.read(inA);
    info.surfaceE.read(inA);
    inA.read(info.kAbsE);
    inA.read(info.factorE);
    inA.read(info.sigmaE);
    // Radius, ang and axp came with version 102. They sit in the middle of the record, so reading
    // them from an older one would take levels, spin and precision for them.
    if (version >= 102) {
      inA.read(info.radiusE);
      inA.read(info.angE);
      inA.read(info.axpE);
    }
    inA.read(info.levelsE);
    inA.read(info.spinE);
    inA.read(info.precisionE);
    inA.read(info.scoreE);
    // The ivmap stands before the map although it needs the higher version: a 102 record has a map
    // only, a 103 record both.
    if (version >= 103) info.ivmapE.read(inA);
    if (version >= 102) info.mapE.read(inA);
  }
  *this = info;
  return inA;
}

float vfv_CueInfo::effRadius() const {
  // Zero is replaced before the range check, so it passes as 100 while 0.5 throws. With sigma 2, k
  // abs 1, factor 0.5, levels 3 and precision 0, k is 0.25 and the radius 2 * sqrt(2 ln 100) /
  // 0.25, about 24.28.
  double precision = precisionE;
  if (precision == 0) precision = 100;
  if (precision < 1) {
    throw ert_Error("%s:\nprecision < 1", "float vfv_CueInfo::effRadius() const");
  }
  const double k = static_cast<double>(kAbsE) * std::pow(static_cast<double>(factorE), levelsE - 1);
  return static_cast<float>(sigmaE * std::sqrt(2.0 * std::log(precision)) / k);
}

// With the centre at 10, a cue at x = 4 moves to 16, and a second call brings it back. The size of
// spin does not change, so the jet keeps its length; vfv_SymCueModel relies on this for its sizes.
void vfv_CueInfo::mirror(float xCenterA) {
  spinE = -spinE;
  positionE.x = static_cast<float>(2.0 * xCenterA - positionE.x);
  surfaceE.x = -surfaceE.x;
  angE = -angE;
}

void vfv_CueInfo::getAbsGaborJet(const eim_ByteImage& imageA, const vfv_Gabor& gaborA,
                                 ets_FloatVec& jetA, const ets_Float3DAlt& altA,
                                 const ets_VectorMap2D& mapA) const {
  const char* signature = "void vfv_CueInfo::getAbsGaborJet(....)";
  // A precision below 1 throws here, before anything is sampled. The false leaves out the check
  // for sigma 0.
  const float logPrecision = vfv_logPrecision(*this, false, signature);
  // altA works in three dimensions, then z is dropped and mapA places the point in the image. The
  // frame below combines only the surface rotation, applied first, and the matrix of altA; mapA
  // does not enter it.
  const ets_Float3DVec p3 = altA.map(positionE);
  const ets_Float2DVec p = mapA.map(ets_Float2DVec(p3.x, p3.y));
  vfv_sampleJet(*this, imageA, gaborA, p, altA.mat * vfv_surfaceFrame(surfaceE, false),
                logPrecision, signature, jetA);
}

// ---------------------------------------------------------------- vfv_CueModel

ebs_Object& vfv_CueModel::operator=(const ebs_Object& objectA) {
  // The converted object goes to the virtual vfv_CueModel assignment, so a derived class that
  // overrides it receives the call.
  return *this = ebs_convertible<vfv_CueModel>(objectA, vfv_classIdArr[cueModelIndex], true);
}

bool vfv_CueModel::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(vfv_classIdArr[cueModelIndex]);
}

const ebs_ClassId& vfv_CueModel::classId() const { return vfv_classIdArr[cueModelIndex]; }

vfv_CueModel& vfv_CueModel::operator=(const vfv_CueModel&) { return *this; }

int32 vfv_CueModel::vecSize() const {
  // Summed in 64 bits and saturated like each cue's size, so that a model
  // whose jets no vector can hold does not wrap into a small size.
  int64 sum = 0;
  // The loop ends once the limit is reached. Each size is an int32, so the sum stays below 2^32
  // before it is cut back.
  for (int32 i = 0; i < size() && sum < maxSize; ++i) sum += cueSize(i);
  return static_cast<int32>(std::min(sum, maxSize));
}

egp_SpatialGraph vfv_CueModel::graph() const {
  egp_SpatialGraph graph;
  vfv_CueInfo info;
  for (int32 i = 0; i < size(); ++i) {
    cueInfo(i, info);
    // The cast relies on egp_SpatialGraph making egp_SpatialNode objects for its nodes.
    egp_SpatialNode& node = static_cast<egp_SpatialNode&>(graph.insertNode());
    node.pos = info.positionE;
    node.id = -1;
  }
  return graph;
}

// ---------------------------------------------------------------- vfv_CueInfoList

vfv_CueInfoList& vfv_CueInfoList::operator=(const vfv_CueInfoList& listA) {
  if (&listA == this) return *this;
  listE.assign(listA.listE, 0);
  return *this;
}

ebs_Object& vfv_CueInfoList::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vfv_CueInfoList>(objectA, vfv_classIdArr[cueInfoListIndex], true);
}

// The cast to ebs_Object picks the checked overload. Assigning modelA as it is would select this
// operator again and recurse without end.
vfv_CueModel& vfv_CueInfoList::operator=(const vfv_CueModel& modelA) {
  *this = static_cast<const ebs_Object&>(modelA);
  return *this;
}

const ebs_ClassId& vfv_CueInfoList::classId() const { return vfv_classIdArr[cueInfoListIndex]; }

esm_OutStream& vfv_CueInfoList::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), modelVersion, true);
  if (isAscii(outA)) outA.write("list = ");
  listE.write(outA);
  if (isAscii(outA)) outA.put('\n');
  return outA;
}

esm_InStream& vfv_CueInfoList::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfv_CueInfoList>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), modelVersion, true);
    // Unlike the labels of a cue info, this one is required: a record without it is a parse error.
    if (isAscii(inA)) inA.read("list =");
    // The elements are read into a local list, and listE is replaced only after all of them have
    // arrived.
    ebs_ObjectList list;
    list.read(inA);
    listE.assign(list, 1);
    return inA;
  });
}

vfv_CueInfo vfv_CueInfoList::cueInfo(int32 indexA) const {
  vfv_CueInfo info;
  cueInfo(indexA, info);
  return info;
}

void vfv_CueInfoList::cueInfo(int32 indexA, vfv_CueInfo& infoA) const {
  // This copies the whole cue, maps included. Callers that need a single field are better served
  // by the element itself, as in cueSize.
  static_cast<ebs_Object&>(infoA) = listE.elementObject(indexA);
}

int32 vfv_CueInfoList::cueSize(int32 indexA) const {
  const vfv_CueInfo& info =
      ebs_convertible<vfv_CueInfo>(listE.elementObject(indexA), vfv_classIdArr[cueInfoIndex], true);
  // 65536 levels with spin 65536 give 2^32, which saturates to 2147483647. The detour through
  // double loses nothing, because it is exact for every product that fits an int32.
  return ert_truncSat<int32>(static_cast<double>(jetSize(info.levelsE, info.spinE)));
}

// ---------------------------------------------------------------- vfv_SymCueModel

vfv_SymCueModel& vfv_SymCueModel::operator=(const vfv_SymCueModel& modelA) {
  if (&modelA == this) return *this;
  baseModelE = modelA.baseModelE;
  xCenterE = modelA.xCenterE;
  return *this;
}

ebs_Object& vfv_SymCueModel::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vfv_SymCueModel>(objectA, vfv_classIdArr[symCueModelIndex], true);
}

// As in vfv_CueInfoList, the cast keeps this operator from calling itself.
vfv_CueModel& vfv_SymCueModel::operator=(const vfv_CueModel& modelA) {
  *this = static_cast<const ebs_Object&>(modelA);
  return *this;
}

const ebs_ClassId& vfv_SymCueModel::classId() const { return vfv_classIdArr[symCueModelIndex]; }

esm_OutStream& vfv_SymCueModel::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), modelVersion, true);
  if (isAscii(outA)) outA.write("base model = ");
  baseModelE.write(outA);
  if (isAscii(outA)) outA.write("\nx center = ");
  outA.write(xCenterE);
  if (isAscii(outA)) outA.put('\n');
  return outA;
}

esm_InStream& vfv_SymCueModel::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfv_SymCueModel>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), modelVersion, true);
    vfv_SymCueModel model;
    if (isAscii(inA)) inA.read("base model =");
    model.baseModelE.read(inA);
    if (isAscii(inA)) inA.read("x center =");
    inA.read(model.xCenterE);
    // Passing on the pointer hands over the model just read, whereas assigning the reference, as
    // operator= does, would clone it. Both members are set only after the centre has been read
    // too.
    baseModelE.objectPtr = model.baseModelE.objectPtr;
    xCenterE = model.xCenterE;
    return inA;
  });
}

// An empty reference and an object that is not a cue model fail with different errors. signatureA
// names the calling method in the first. The base may itself be a symmetric model.
const vfv_CueModel& vfv_SymCueModel::base(const char* signatureA) const {
  if (baseModelE.isEmpty()) throw ert_Error("%s:\nno base model", signatureA);
  return ebs_convertible<vfv_CueModel>(*baseModelE.objectPtr, vfv_classIdArr[cueModelIndex], true);
}

int32 vfv_SymCueModel::size() const {
  return doubled(base("int32 vfv_SymCueModel::size() const").size());
}

vfv_CueInfo vfv_SymCueModel::cueInfo(int32 indexA) const {
  vfv_CueInfo info;
  cueInfo(indexA, info);
  return info;
}

void vfv_SymCueModel::cueInfo(int32 indexA, vfv_CueInfo& infoA) const {
  // Index 5 fetches base cue 2 and then mirrors it, index 4 fetches the same cue unchanged. The
  // mirroring works on the caller's copy, so the base model stays as it is.
  base("void vfv_SymCueModel::cueInfo( int32 indexA, vfv_CueInfo& infoA ) const")
      .cueInfo(indexA / 2, infoA);
  if (indexA % 2 != 0) infoA.mirror(xCenterE);
}

int32 vfv_SymCueModel::cueSize(int32 indexA) const {
  // A mirrored cue has the same size as its base cue, so odd indices need no special case.
  return base("int32 vfv_SymCueModel::cueSize( int32 indexA ) const").cueSize(indexA / 2);
}

int32 vfv_SymCueModel::vecSize() const {
  // For the same reason the total is twice that of the base, and there is no need to walk the
  // doubled cues.
  return doubled(base("int32 vfv_SymCueModel::vecSize() const").vecSize());
}
