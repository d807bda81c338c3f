#include "vision/epi/epi_converter_record.h"

#include <cstring>

namespace {

void pad(esm_OutStream& outA, const char* textA, int32 widthA) {
  outA.write(textA);
  int32 n = static_cast<int32>(strlen(textA));
  do {
    outA.put(' ');
  } while (++n < widthA);
}

esm_OutStream& writeValue(esm_OutStream& outA, epi_DCRID valueA) { return outA << valueA; }
esm_OutStream& writeValue(esm_OutStream& outA, epi_ActionType valueA) { return outA << valueA; }
esm_OutStream& writeValue(esm_OutStream& outA, epi_ImageSectionType valueA) {
  return outA << valueA;
}
esm_OutStream& writeValue(esm_OutStream& outA, ebs_BitField valueA) { return valueA.write(outA); }
esm_OutStream& writeValue(esm_OutStream& outA, bool valueA) {
  return outA.ioTypeE == esm_IO_ASCII ? outA.writeBoolAscii(valueA) : outA.write(valueA);
}
esm_OutStream& writeValue(esm_OutStream& outA, int32 valueA) { return outA.write(valueA); }
esm_OutStream& writeValue(esm_OutStream& outA, float valueA) { return outA.write(valueA); }

// A binary value outside the enumeration is refused here, as a name outside
// it is by the text parser, so that every record read can be written again.
// The value is taken only once it has a name.
template <class Enum>
void readEnum(esm_InStream& inA, Enum& valueA) {
  Enum value = valueA;
  inA >> value;
  epi_name(value);
  valueA = value;
}
void readValue(esm_InStream& inA, epi_DCRID& valueA) { readEnum(inA, valueA); }
void readValue(esm_InStream& inA, epi_ActionType& valueA) { readEnum(inA, valueA); }
void readValue(esm_InStream& inA, epi_ImageSectionType& valueA) { readEnum(inA, valueA); }
void readValue(esm_InStream& inA, ebs_BitField& valueA) { valueA.read(inA); }
void readValue(esm_InStream& inA, bool& valueA) { inA.read(valueA); }
void readValue(esm_InStream& inA, int32& valueA) { inA.read(valueA); }
void readValue(esm_InStream& inA, float& valueA) { inA.read(valueA); }

}  // namespace

// ---------------------------------------------------------------- writer

epi_CnvRecordWriter::epi_CnvRecordWriter(esm_OutStream& outA, const ebs_ClassId& cidA,
                                         int32 versionA, int32 widthA)
    : outE(outA), cidE(cidA), widthE(widthA), asciiE(outA.ioTypeE == esm_IO_ASCII) {
  if (!asciiE) {
    outE.write(versionA);
    return;
  }
  pad(outE, ebs_format("%s version =", cidA.name).cStr(), widthA);
  ebs_Version(versionA).write(outE);
  outE.put('\n');
}

void epi_CnvRecordWriter::label(const char* labelA) {
  if (asciiE) pad(outE, labelA, widthE);
}

template <class T>
void epi_CnvRecordWriter::put(const char* labelA, const T& valueA) {
  label(labelA);
  writeValue(outE, valueA);
  if (asciiE) outE.put('\n');
}

void epi_CnvRecordWriter::field(const char* labelA, epi_DCRID valueA) { put(labelA, valueA); }
void epi_CnvRecordWriter::field(const char* labelA, epi_ActionType valueA) { put(labelA, valueA); }
void epi_CnvRecordWriter::field(const char* labelA, epi_ImageSectionType valueA) {
  put(labelA, valueA);
}
void epi_CnvRecordWriter::field(const char* labelA, ebs_BitField valueA) { put(labelA, valueA); }
void epi_CnvRecordWriter::field(const char* labelA, bool valueA) { put(labelA, valueA); }
void epi_CnvRecordWriter::field(const char* labelA, int32 valueA) { put(labelA, valueA); }
void epi_CnvRecordWriter::field(const char* labelA, float valueA) { put(labelA, valueA); }

void epi_CnvRecordWriter::nested(const char* labelA, const ebs_Object& objectA) {
  if (asciiE) {
    outE.write(labelA);
    outE.write(":\n");
  }
  objectA.write(outE);
  if (asciiE) outE.put('\n');
}

void epi_CnvRecordWriter::line(const char* textA) {
  if (!asciiE) return;
  outE.write(textA);
  outE.put('\n');
}

void epi_CnvRecordWriter::end() {
  if (!asciiE) return;
  outE.write(ebs_format("#### END OF %s ####", cidE.name).cStr());
  outE.put('\n');
}

// ---------------------------------------------------------------- reader

epi_CnvRecordReader::epi_CnvRecordReader(esm_InStream& inA, const ebs_ClassId& cidA, int32 versionA)
    : inE(inA), asciiE(inA.ioTypeE == esm_IO_ASCII) {
  if (asciiE) inE.read(ebs_format("%s version =", cidA.name).cStr());
  ebs_Version stored;
  stored.read(inE);
  ebs_Version(versionA).checkNewer(stored, cidA);
  versionE = stored.versionE;
}

void epi_CnvRecordReader::label(const char* labelA) {
  if (asciiE) inE.read(labelA);
}

template <class T>
void epi_CnvRecordReader::get(const char* labelA, T& valueA) {
  label(labelA);
  readValue(inE, valueA);
}

void epi_CnvRecordReader::field(const char* labelA, epi_DCRID& valueA) { get(labelA, valueA); }
void epi_CnvRecordReader::field(const char* labelA, epi_ActionType& valueA) { get(labelA, valueA); }
void epi_CnvRecordReader::field(const char* labelA, epi_ImageSectionType& valueA) {
  get(labelA, valueA);
}
void epi_CnvRecordReader::field(const char* labelA, ebs_BitField& valueA) { get(labelA, valueA); }
void epi_CnvRecordReader::field(const char* labelA, bool& valueA) { get(labelA, valueA); }
void epi_CnvRecordReader::field(const char* labelA, int32& valueA) { get(labelA, valueA); }
void epi_CnvRecordReader::field(const char* labelA, float& valueA) { get(labelA, valueA); }

void epi_CnvRecordReader::nested(const char* labelA, ebs_Object& objectA) {
  if (asciiE) inE.read(ebs_format("%s:", labelA).cStr());
  objectA.read(inE);
}

// ---------------------------------------------------------------- file references

namespace {

void checkReference(const ebs_ObjectFRef& refA, const char* signatureA) {
  const ebs_ObjectFRPtr& ptr = refA.ptrE;
  if (ptr.isLoaded() || ptr.fileNameE.length() == 0) return;
  if (ptr.fromRecordE && ptr.referringDirE.length() == 0 && ptr.dirNameE.length() == 0) {
    throw ert_Error("%s: file reference '%s' of a record read from memory is refused", signatureA,
                    ptr.fileNameE.cStr());
  }
}

}  // namespace

const ebs_Object* epi_loadReference(const ebs_ObjectFRef& refA, const char* signatureA) {
  checkReference(refA, signatureA);
  return refA.ptrE.isSet() ? refA.ptrE.get() : nullptr;
}

const ebs_Object* epi_accessibleReference(const ebs_ObjectFRef& refA, const char* signatureA) {
  checkReference(refA, signatureA);
  return refA.ptrE.isAvailable(4) ? refA.ptrE.get() : nullptr;
}

void epi_embedReference(ebs_ObjectFRef& refA, const char* signatureA) {
  checkReference(refA, signatureA);
  refA.ptrE.embed();
}
