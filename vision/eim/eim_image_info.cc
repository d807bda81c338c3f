/*
 * Copies, compares and stores the description of one acquired image, as labelled text or as
 * unlabelled binary. Assignment and comparison through the base class first establish that the
 * other object is of this kind, then work field by field. write and read are two halves of one
 * layout: the stream's ioTypeE picks the branch, and both must handle the fields in the same
 * order, in text with matching labels. A new member therefore has to be added to the copy, the
 * comparison and both branches of write and read.
 */
#include "vision/eim/eim_image_info.h"

#include <cstring>

#include "vision/eim/eim_library.h"
#include "vision/ets/ets_fixed_vec.h"

namespace {

// Stored by write and used by read to judge a record's version. The value counts hundredths: 200
// appears in a text record as 2.00.
constexpr int32 recordVersion = 200;

}  // namespace

eim_ImageInfo::eim_ImageInfo() { principalMatE.setIdentity(); }

// Default-constructs the bases, so the copy does not take over the source's reference count; the
// assignment then fills the fields.
eim_ImageInfo::eim_ImageInfo(const eim_ImageInfo& infoA) : ert_RefCounter(), ebs_Object() {
  *this = infoA;
}

eim_ImageInfo& eim_ImageInfo::operator=(const eim_ImageInfo& infoA) {
  if (&infoA == this) return *this;
  idE = infoA.idE;
  sequenceNumberE = infoA.sequenceNumberE;
  sequenceCounterE = infoA.sequenceCounterE;
  imageNumberE = infoA.imageNumberE;
  boundingBoxE = infoA.boundingBoxE;
  boundingPolygonE = infoA.boundingPolygonE;
  cameraE = infoA.cameraE;
  imageTagE = infoA.imageTagE;
  principalMatE = infoA.principalMatE;
  acquisitionTimeE = infoA.acquisitionTimeE;
  confidenceE = infoA.confidenceE;
  backgroundSuppressionE = infoA.backgroundSuppressionE;
  histogramEqualizationE = infoA.histogramEqualizationE;
  return *this;
}

ebs_Object& eim_ImageInfo::operator=(const ebs_Object& objectA) {
  // Both the class test and the cast must succeed. Otherwise info is null and the throw comes
  // before any field has changed.
  const auto* info =
      objectA.isKindOf(eim_classIdArr[13]) ? dynamic_cast<const eim_ImageInfo*>(&objectA) : nullptr;
  if (info == nullptr) {
    throw ert_Error(
        "ebs_Object& eim_ImageInfo::operator=( const ebs_Object& objectA ): cannot convert class "
        "'%s&' into '%s&'",
        objectA.classId().name, "eim_ImageInfo");
  }
  // info has the concrete type, so this picks the eim_ImageInfo overload. Passing objectA instead
  // would call this same function again without end.
  return *this = *info;
}

bool eim_ImageInfo::operator==(const ebs_Object& objectA) const {
  const auto* info =
      objectA.isKindOf(eim_classIdArr[13]) ? dynamic_cast<const eim_ImageInfo*>(&objectA) : nullptr;
  if (info == nullptr) return false;
  if (acquisitionTimeE.secondsE != info->acquisitionTimeE.secondsE || idE != info->idE ||
      sequenceNumberE != info->sequenceNumberE || sequenceCounterE != info->sequenceCounterE ||
      imageNumberE != info->imageNumberE) {
    return false;
  }
  if (!(boundingBoxE == info->boundingBoxE) ||
      !(boundingPolygonE == static_cast<const ebs_Object&>(info->boundingPolygonE))) {
    return false;
  }
  return cameraE.equals(info->cameraE) && imageTagE == info->imageTagE &&
         principalMatE == info->principalMatE && ets_relEqual(confidenceE, info->confidenceE) &&
         backgroundSuppressionE == info->backgroundSuppressionE &&
         histogramEqualizationE == info->histogramEqualizationE;
}

const ebs_ClassId& eim_ImageInfo::classId() const { return eim_classIdArr[13]; }

// The ids, box, camera, matrix, time, confidence and flags keep their values, so a freed object
// need not equal a new one.
void eim_ImageInfo::free() {
  imageTagE = "";
  boundingPolygonE.free();
}

esm_OutStream& eim_ImageInfo::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  const bool ascii = outA.ioTypeE == esm_IO_ASCII;
  if (ascii) outA.write("version = ");
  ebs_Version(recordVersion).write(outA);
  if (ascii) outA.put('\n');
  // Nothing in this branch names a field, so the order of the calls is the format. The time goes
  // out as its raw seconds, where the text branch uses ebs_Time's own form.
  if (!ascii) {
    imageTagE.write(outA);
    outA.write(acquisitionTimeE.secondsE);
    outA.write(idE).write(sequenceNumberE).write(sequenceCounterE).write(imageNumberE);
    boundingBoxE.writeCorners(outA);
    boundingPolygonE.write(outA);
    cameraE.write(outA);
    principalMatE.write(outA);
    outA.write(confidenceE).write(backgroundSuppressionE).write(histogramEqualizationE);
    return outA;
  }
  // The binary branch has returned by now, so a tag with line breaks can still be stored in a
  // binary record.
  if (strpbrk(imageTagE.cStr(), "\r\n") != nullptr) {
    throw ert_Error(
        "esm_OutStream& eim_ImageInfo::write( esm_OutStream& outA ) const: the image tag holds a "
        "line break, which a text record cannot store");
  }
  outA.write("acquisition time = ");
  acquisitionTimeE.write(outA);
  outA.write("image tag =        ").write(imageTagE.cStr()).put('\n');
  outA.write("id =               ").write(idE).put('\n');
  outA.write("sequence number =  ").write(sequenceNumberE).put('\n');
  outA.write("sequence counter = ").write(sequenceCounterE).put('\n');
  outA.write("image number =     ").write(imageNumberE).put('\n');
  outA.write("bounding box:\n");
  boundingBoxE.writeCorners(outA).put('\n');
  outA.write("bounding polygon =\n");
  boundingPolygonE.write(outA).put('\n');
  outA.write("camera param:\n");
  cameraE.write(outA).put('\n');
  outA.write("principal matrix:\n");
  principalMatE.write(outA).put('\n');
  outA.write("confidence =  ").write(confidenceE).put('\n');
  outA.write("background suppression =  ").write(backgroundSuppressionE).put('\n');
  outA.write("histogram equalization =  ").write(histogramEqualizationE).put('\n');
  return outA;
}

// The lambda fills the members in place and has no rollback of its own; what a failed read leaves
// behind is up to ebs_readKeepingOnFailure.
esm_InStream& eim_ImageInfo::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<eim_ImageInfo>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    const bool ascii = inA.ioTypeE == esm_IO_ASCII;
    if (ascii) inA.read("version =");
    ebs_Version stored;
    stored.read(inA);
    // Runs before any field is read. The stored version is not consulted again, so each version
    // that passes is read with the same layout.
    ebs_Version(recordVersion).checkNewer(stored, classId());
    if (!ascii) {
      imageTagE.read(inA);
      inA.read(acquisitionTimeE.secondsE);
      inA.read(idE).read(sequenceNumberE).read(sequenceCounterE).read(imageNumberE);
      boundingBoxE.readCorners(inA);
      boundingPolygonE.read(inA);
      cameraE.read(inA);
      principalMatE.read(inA);
      inA.read(confidenceE).read(backgroundSuppressionE).read(histogramEqualizationE);
      return inA;
    }
    inA.read("acquisition time =");
    acquisitionTimeE.read(inA);
    inA.read("image tag =");
    // Drops the padding that write puts after the label, and with it any leading blanks of the tag
    // itself. The tag is then the rest of the line, so blanks inside it survive.
    inA.skipSpaces();
    imageTagE.readLine(inA);
    inA.read("id =");
    inA.read(idE);
    inA.read("sequence number =");
    inA.read(sequenceNumberE);
    inA.read("sequence counter =");
    inA.read(sequenceCounterE);
    inA.read("image number =");
    inA.read(imageNumberE);
    inA.read("bounding box:");
    boundingBoxE.readCorners(inA);
    inA.read("bounding polygon =");
    boundingPolygonE.read(inA);
    inA.read("camera param:");
    cameraE.read(inA);
    inA.read("principal matrix:");
    principalMatE.read(inA);
    inA.read("confidence =");
    inA.read(confidenceE);
    inA.read("background suppression =");
    inA.read(backgroundSuppressionE);
    inA.read("histogram equalization =");
    inA.read(histogramEqualizationE);
    return inA;
  });
}
