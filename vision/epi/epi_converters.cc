#include "vision/epi/epi_converters.h"

#include <string>
#include <vector>

#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_image_info.h"
#include "vision/epi/epi_converter_record.h"
#include "vision/epi/epi_library.h"

namespace {

constexpr int32 bckSupIndex = 0x01;
constexpr int32 copyIndex = 0x03;
constexpr int32 hstEquIndex = 0x0B;
constexpr int32 statusIndex = 0x17;
constexpr int32 recordVersion = 200;
constexpr int32 labelWidth = 24;
// The fewest bytes of a binary action: the class-id record and a count.
constexpr int64 minActionBytes = 10;

const ebs_ClassId& cid(int32 indexA) { return epi_classIdArr[indexA]; }

const ebs_ClassId& byteImageClass() {
  static const eim_ByteImage image;
  return image.classId();
}

const ebs_ClassId& imageInfoClass() {
  static const eim_ImageInfo info;
  return info.classId();
}

// The typed input image under idA, held by a counted pointer so that it
// outlives the (re)creation of an output entry under the same id.
ebs_ObjectPtr inputImage(epi_CommonDCR& dcrA, uint32 idA, const char* signatureA) {
  if (!dcrA.contains(idA)) {
    throw ert_Error("%s: input image '%s' not found in data carrier", signatureA,
                    epi_name(static_cast<epi_DCRID>(idA)));
  }
  dcrA.image(idA);
  return dcrA.objectSet().objectRef(static_cast<int32>(idA)).objectPtr;
}

std::vector<ebs_String> tokens(const char* lineA) {
  std::vector<ebs_String> words;
  const char* p = lineA;
  while (*p != '\0') {
    while (*p == ' ' || *p == '\t') ++p;
    const char* start = p;
    while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
    if (p > start) words.emplace_back(ebs_String(std::string(start, p).c_str()));
  }
  return words;
}

}  // namespace

// ---------------------------------------------------------------- epi_CopyCnv

ebs_Object& epi_CopyCnv::operator=(const ebs_Object& objectA) {
  return *this = epi_cnvSource<epi_CopyCnv>(objectA, cid(copyIndex), " :");
}

epi_CopyCnv& epi_CopyCnv::operator=(const epi_CopyCnv& cnvA) {
  if (&cnvA == this) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(cnvA));
  actionsE.size(cnvA.actionsE.size());
  for (int32 i = 0; i < cnvA.actionsE.size(); ++i) actionsE[i] = cnvA.actionsE[i];
  return *this;
}

const ebs_ClassId& epi_CopyCnv::classId() const { return cid(copyIndex); }

void epi_CopyCnv::append(int32 kindA, uint32 sourceA, uint32 destinationA) {
  ebs_IntArr action;
  action.size(3);
  action[0] = kindA;
  action[1] = static_cast<int32>(sourceA);
  action[2] = static_cast<int32>(destinationA);
  actionsE.appendDoubling(action);
}

ebs_String epi_CopyCnv::convert(const ebs_IntArr& actionA) const {
  if (actionA.size() < 3) {
    throw ert_Error(
        "ebs_String epi_CopyCnv::convert( const ebs_IntArr& actionA ) const:actionA has size '%i' "
        "< 3 ",
        actionA.size());
  }
  const char* source = epi_name(static_cast<epi_DCRID>(actionA[1]));
  if (static_cast<uint32>(actionA[2]) == epi_UNUSED) return ebs_format("remove    %s", source);
  return ebs_format("%s%s\tto %s", actionA[0] == copyKind ? "copy      " : "reference ", source,
                    epi_name(static_cast<epi_DCRID>(actionA[2])));
}

ebs_IntArr epi_CopyCnv::parseAction(const ebs_String& lineA) const {
  const std::vector<ebs_String> words = tokens(lineA.cStr());
  ebs_IntArr action;
  action.size(3);
  const ebs_String first = words.empty() ? ebs_String("") : words[0];
  if (first == "remove" && words.size() >= 2) {
    action[0] = copyKind;
    action[1] = static_cast<int32>(epi_dcrId(words[1].cStr()));
    action[2] = static_cast<int32>(epi_UNUSED);
    return action;
  }
  if ((first == "copy" || first == "reference") && words.size() >= 3) {
    const size_t destination = words.size() >= 4 && words[2] == "to" ? 3 : 2;
    action[0] = first == "copy" ? copyKind : referenceKind;
    action[1] = static_cast<int32>(epi_dcrId(words[1].cStr()));
    action[2] = static_cast<int32>(epi_dcrId(words[destination].cStr()));
    return action;
  }
  throw ert_Error("unhandled command '%s'", lineA.cStr());
}

esm_OutStream& epi_CopyCnv::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  epi_CnvRecordWriter record(outA, classId(), recordVersion, 0);
  if (!record.ascii()) {
    outA.write(actionsE.size());
    for (int32 i = 0; i < actionsE.size(); ++i) actionsE[i].write(outA);
    return outA;
  }
  for (int32 i = 0; i < actionsE.size(); ++i) record.line(convert(actionsE[i]).cStr());
  record.line("end_of_list");
  record.end();
  return outA;
}

esm_InStream& epi_CopyCnv::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<epi_CopyCnv>(*this, [&]() -> esm_InStream& {
    const char* signature = "esm_InStream& epi_CopyCnv::read( esm_InStream& inA )";
    epi_Module::read(inA);
    epi_CnvRecordReader record(inA, classId(), recordVersion);
    free();
    if (!record.ascii()) {
      const int32 n = ebs_readCount(inA, minActionBytes, signature);
      for (int32 i = 0; i < n; ++i) {
        ebs_IntArr action;
        action.read(inA);
        convert(action);  // refuses short actions and ids outside the enumeration
        actionsE.appendDoubling(action);
      }
      return inA;
    }
    while (!inA.test("end_of_list")) {
      char line[512];
      inA.read(line, sizeof(line), "\r\n");
      if (line[0] == '\0') inA.parseError("%s: 'end_of_list' expected", signature);
      actionsE.appendDoubling(parseAction(ebs_String(line)));
    }
    return inA;
  });
}

void epi_CopyCnv::inProcess() const {
  epi_CommonDCR& carrier = dcr();
  for (int32 i = 0; i < actionsE.size(); ++i) {
    const ebs_IntArr& action = actionsE[i];
    convert(action);  // refuses actions of fewer than three numbers
    const uint32 source = static_cast<uint32>(action[1]);
    const uint32 destination = static_cast<uint32>(action[2]);
    if (destination == epi_UNUSED) {
      carrier.objectSet().remove(static_cast<int32>(source));
      continue;
    }
    // Held by pointer: (re)creating the destination may replace the source
    // entry when both ids are equal.
    carrier.object(source);  // fails for a source the carrier does not hold
    const ebs_ObjectPtr object =
        carrier.objectSet().objectRef(static_cast<int32>(source)).objectPtr;
    if (action[0] == copyKind) {
      ebs_Object& copy = carrier.set(destination, object->classId());
      if (&copy != object.get()) copy = *object;
    } else {
      carrier.set(destination).objectPtr = object;
    }
  }
}

// ---------------------------------------------------------------- epi_StatusCnv

ebs_Object& epi_StatusCnv::operator=(const ebs_Object& objectA) {
  return *this = epi_cnvSource<epi_StatusCnv>(objectA, cid(statusIndex), " :");
}

epi_StatusCnv& epi_StatusCnv::operator=(const epi_StatusCnv& cnvA) {
  if (&cnvA == this) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(cnvA));
  statusAndE = cnvA.statusAndE;
  statusXorE = cnvA.statusXorE;
  return *this;
}

const ebs_ClassId& epi_StatusCnv::classId() const { return cid(statusIndex); }

esm_OutStream& epi_StatusCnv::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  epi_CnvRecordWriter record(outA, classId(), recordVersion, labelWidth);
  record.line("#new status = ( (old status) & (status and) ) ^ (status xor)");
  record.width(0);
  record.field("status AND =", statusAndE);
  record.field("status XOR =", statusXorE);
  record.end();
  return outA;
}

esm_InStream& epi_StatusCnv::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<epi_StatusCnv>(*this, [&]() -> esm_InStream& {
    epi_Module::read(inA);
    epi_CnvRecordReader record(inA, classId(), recordVersion);
    record.field("status AND =", statusAndE);
    record.field("status XOR =", statusXorE);
    return inA;
  });
}

void epi_StatusCnv::inProcess() const {
  ebs_BitField& status = dcr().statusE;
  status.bitsE = (status.bitsE & statusAndE.bitsE) ^ statusXorE.bitsE;
}

// ---------------------------------------------------------------- epi_HstEquCnv

ebs_Object& epi_HstEquCnv::operator=(const ebs_Object& objectA) {
  return *this = epi_cnvSource<epi_HstEquCnv>(objectA, cid(hstEquIndex), " :");
}

epi_HstEquCnv& epi_HstEquCnv::operator=(const epi_HstEquCnv& cnvA) {
  if (&cnvA == this) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(cnvA));
  actionTypeE = cnvA.actionTypeE;
  imageSectionTypeE = cnvA.imageSectionTypeE;
  inImageIdE = cnvA.inImageIdE;
  inImageInfoIdE = cnvA.inImageInfoIdE;
  outImageIdE = cnvA.outImageIdE;
  outImageInfoIdE = cnvA.outImageInfoIdE;
  // The equaliser has no parameters to copy.
  return *this;
}

const ebs_ClassId& epi_HstEquCnv::classId() const { return cid(hstEquIndex); }

esm_OutStream& epi_HstEquCnv::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  epi_CnvRecordWriter record(outA, classId(), recordVersion, labelWidth);
  record.field("action type =", actionTypeE);
  record.field("image section type =", imageSectionTypeE);
  record.field("in image id =", inImageIdE);
  record.field("in image info id =", inImageInfoIdE);
  record.field("out image id =", outImageIdE);
  record.field("out image info id =", outImageInfoIdE);
  record.nested("histogram equalization", histEqualizationE);
  record.end();
  return outA;
}

esm_InStream& epi_HstEquCnv::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<epi_HstEquCnv>(*this, [&]() -> esm_InStream& {
    epi_Module::read(inA);
    epi_CnvRecordReader record(inA, classId(), recordVersion);
    record.field("action type =", actionTypeE);
    record.field("image section type =", imageSectionTypeE);
    record.field("in image id =", inImageIdE);
    record.field("in image info id =", inImageInfoIdE);
    record.field("out image id =", outImageIdE);
    record.field("out image info id =", outImageInfoIdE);
    record.nested("histogram equalization", histEqualizationE);
    return inA;
  });
}

void epi_HstEquCnv::inProcess() const {
  const char* signature = "void epi_HstEquCnv::inProcess() const";
  epi_CommonDCR& carrier = dcr();
  const ebs_ObjectPtr in = inputImage(carrier, inImageIdE, signature);
  if (!carrier.contains(inImageInfoIdE)) {
    throw ert_Error("%s: input image info '%s' not found in data carrier", signature,
                    epi_name(inImageInfoIdE));
  }
  const eim_ImageInfo inInfo = carrier.imageInfo(inImageInfoIdE);
  auto& out = static_cast<eim_Image&>(carrier.set(outImageIdE, byteImageClass()));
  auto& outInfo = static_cast<eim_ImageInfo&>(carrier.set(outImageInfoIdE, imageInfoClass()));
  outInfo = inInfo;
  if (actionTypeE != epi_ENFORCE && inInfo.histogramEqualizationE) return;
  const auto& inImage = static_cast<const eim_Image&>(*in);
  switch (imageSectionTypeE) {
    case epi_WHOLE_IMAGE:
      histEqualizationE.equalize(inImage, inImage.rect(), out);
      break;
    case epi_BOUNDING_BOX:
      histEqualizationE.equalize(inImage, ets_IntRect(inInfo.boundingBoxE), out);
      break;
    case epi_BOUNDING_POLYGON:
      if (inInfo.boundingPolygonE.size() == 0) {
        throw ert_Error("%s: no bounding polygon available", signature);
      }
      histEqualizationE.equalize(inImage, inInfo.boundingPolygonE, out);
      break;
    default:
      throw ert_Error("%s: unhandled image section type %s", signature,
                      epi_name(imageSectionTypeE));
  }
  outInfo.histogramEqualizationE = true;
}

// ---------------------------------------------------------------- epi_BckSupCnv

ebs_Object& epi_BckSupCnv::operator=(const ebs_Object& objectA) {
  return *this = epi_cnvSource<epi_BckSupCnv>(objectA, cid(bckSupIndex), " :");
}

epi_BckSupCnv& epi_BckSupCnv::operator=(const epi_BckSupCnv& cnvA) {
  if (&cnvA == this) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(cnvA));
  actionTypeE = cnvA.actionTypeE;
  imageSectionTypeE = cnvA.imageSectionTypeE;
  subBoundingBoxE = cnvA.subBoundingBoxE;
  suppressorE = cnvA.suppressorE;
  inImageIdE = cnvA.inImageIdE;
  inImageInfoIdE = cnvA.inImageInfoIdE;
  outImageIdE = cnvA.outImageIdE;
  outImageInfoIdE = cnvA.outImageInfoIdE;
  return *this;
}

const ebs_ClassId& epi_BckSupCnv::classId() const { return cid(bckSupIndex); }

esm_OutStream& epi_BckSupCnv::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  epi_CnvRecordWriter record(outA, classId(), recordVersion, labelWidth);
  record.width(21);
  record.field("action type =", actionTypeE);
  record.field("image section type =", imageSectionTypeE);
  record.nested("background suppression", suppressorE);
  record.width(20);
  record.field("in image id =", inImageIdE);
  record.field("in image info id =", inImageInfoIdE);
  record.field("out image id =", outImageIdE);
  record.field("out image info id =", outImageInfoIdE);
  if (record.ascii()) outA.write("sub bounding box:\n");
  subBoundingBoxE.writeCorners(outA);
  if (record.ascii()) outA.put('\n');
  record.end();
  return outA;
}

esm_InStream& epi_BckSupCnv::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<epi_BckSupCnv>(*this, [&]() -> esm_InStream& {
    epi_Module::read(inA);
    epi_CnvRecordReader record(inA, classId(), recordVersion);
    record.field("action type =", actionTypeE);
    record.field("image section type =", imageSectionTypeE);
    record.nested("background suppression", suppressorE);
    record.field("in image id =", inImageIdE);
    record.field("in image info id =", inImageInfoIdE);
    record.field("out image id =", outImageIdE);
    record.field("out image info id =", outImageInfoIdE);
    record.label("sub bounding box:");
    subBoundingBoxE.readCorners(inA);
    return inA;
  });
}

void epi_BckSupCnv::inProcess() const {
  const char* signature = "void epi_BckSupCnv::inProcess() const";
  epi_CommonDCR& carrier = dcr();
  // The input image is looked up like any other entry (a missing id is the
  // record's own error), and the output image entry exists before the image
  // info is looked up.
  carrier.image(inImageIdE);
  const ebs_ObjectPtr in = carrier.objectSet().objectRef(static_cast<int32>(inImageIdE)).objectPtr;
  auto& out = static_cast<eim_Image&>(carrier.set(outImageIdE, byteImageClass()));
  const eim_ImageInfo inInfo =
      inImageInfoIdE == epi_UNUSED ? eim_ImageInfo() : carrier.imageInfo(inImageInfoIdE);
  eim_ImageInfo standIn;
  eim_ImageInfo& outInfo =
      outImageInfoIdE == epi_UNUSED
          ? standIn
          : static_cast<eim_ImageInfo&>(carrier.set(outImageInfoIdE, imageInfoClass()));
  outInfo = inInfo;
  if (actionTypeE != epi_ENFORCE && inInfo.backgroundSuppressionE) return;
  const auto& inImage = static_cast<const eim_Image&>(*in);
  ets_IntPolygon region;
  switch (imageSectionTypeE) {
    case epi_WHOLE_IMAGE:
      region = ets_IntPolygon(eim_relativeRect(inImage.rect(), subBoundingBoxE));
      break;
    case epi_BOUNDING_BOX:
      region = ets_IntPolygon(eim_relativeRect(inInfo.boundingBoxE, subBoundingBoxE));
      break;
    case epi_BOUNDING_POLYGON:
      if (inInfo.boundingPolygonE.size() == 0) {
        throw ert_Error("%s: no bounding polygon available", signature);
      }
      region = ets_IntPolygon(inInfo.boundingPolygonE);
      break;
    default:
      throw ert_Error("%s: unhandled image section type %s", signature,
                      epi_name(imageSectionTypeE));
  }
  eim_ToneDownBckSpp suppressor(suppressorE);
  suppressor.suppress(inImage, region, out);
  outInfo.backgroundSuppressionE = true;
}
