#include "vision/ebs/ebs_code_version.h"

#include "vision/ebs/ebs_library.h"

namespace {

const ebs_ClassId& ownId() { return ebs_classIdArr[34]; }
constexpr int32 version = 100;

}  // namespace

ebs_CodeVersion& ebs_CodeVersion::operator=(const ebs_CodeVersion& versionA) {
  if (&versionA == this) return *this;
  majorE = versionA.majorE;
  minorE = versionA.minorE;
  updateE = versionA.updateE;
  buildE = versionA.buildE;
  tagE = versionA.tagE;
  return *this;
}

ebs_Object& ebs_CodeVersion::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<ebs_CodeVersion>(objectA, ownId(), false);
}

bool ebs_CodeVersion::operator==(const ebs_Object& objectA) const {
  const ebs_CodeVersion* other =
      objectA.isKindOf(ownId()) ? dynamic_cast<const ebs_CodeVersion*>(&objectA) : nullptr;
  return other != nullptr && other->majorE == majorE && other->minorE == minorE &&
         other->updateE == updateE && other->buildE == buildE && ert_strEqual(other->tagE, tagE);
}

const ebs_ClassId& ebs_CodeVersion::classId() const { return ownId(); }

esm_OutStream& ebs_CodeVersion::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  if (outA.ioTypeE != esm_IO_ASCII) {
    outA.write(version).write(majorE).write(minorE).write(updateE).write(buildE);
    return tagE.write(outA);
  }
  outA.write("ebs_CodeVersion version = ");
  ebs_Version(version).write(outA);
  outA.put('\n');
  const struct {
    const char* label;
    int32 value;
  } fields[] = {
      {"major =  ", majorE}, {"minor =  ", minorE}, {"update = ", updateE}, {"build =  ", buildE}};
  for (const auto& field : fields) {
    outA.write(field.label);
    outA.write(field.value);
    outA.put('\n');
  }
  outA.write("tag = ");
  tagE.write(outA);
  outA.put('\n');
  return outA;
}

esm_InStream& ebs_CodeVersion::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ebs_CodeVersion>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_Version stored;
    if (inA.ioTypeE == esm_IO_ASCII) inA.read("ebs_CodeVersion version =");
    stored.read(inA);
    ebs_Version(version).checkNewer(stored, ownId());
    const struct {
      const char* label;
      int32* value;
    } fields[] = {
        {"major =", &majorE}, {"minor =", &minorE}, {"update =", &updateE}, {"build =", &buildE}};
    for (const auto& field : fields) {
      if (inA.ioTypeE == esm_IO_ASCII) inA.read(field.label);
      inA.read(*field.value);
    }
    if (inA.ioTypeE == esm_IO_ASCII) inA.read("tag =");
    return tagE.read(inA);
  });
}
