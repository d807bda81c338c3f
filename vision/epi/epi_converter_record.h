#ifndef VISION_EPI_EPI_CONVERTER_RECORD_H_
#define VISION_EPI_EPI_CONVERTER_RECORD_H_

// The record layout every converter module shares after its module base
// part. Text: a version line ("<class> version =" padded like the labels,
// the version and a blank), one line per field with its label padded with
// blanks to the class's label width, nested objects under a "<label>:"
// header line, and the closing line "#### END OF <class> ####". Ids and
// enumerations go by name, bit fields as "0X%X", bools as "true"/"false".
// Binary: the version as int32 and the raw fields in the same order, with
// no labels and no closing line. The reader takes the labels without their
// padding; the closing line reads as a comment.

#include "vision/ebs/ebs_object.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/ebs/ebs_value_types.h"
#include "vision/epi/epi_enumerations.h"

class epi_CnvRecordWriter {
 public:
  // Writes the version line.
  epi_CnvRecordWriter(esm_OutStream& outA, const ebs_ClassId& cidA, int32 versionA, int32 widthA);

  bool ascii() const { return asciiE; }
  // The label width of the lines that follow.
  void width(int32 widthA) { widthE = widthA; }
  // The padded label alone (text only).
  void label(const char* labelA);
  void field(const char* labelA, epi_DCRID valueA);
  void field(const char* labelA, epi_ActionType valueA);
  void field(const char* labelA, epi_ImageSectionType valueA);
  void field(const char* labelA, ebs_BitField valueA);
  void field(const char* labelA, bool valueA);
  void field(const char* labelA, int32 valueA);
  void field(const char* labelA, float valueA);
  // Text: "<label>:" and a line break, the object's record, a line break.
  void nested(const char* labelA, const ebs_Object& objectA);
  // The padded label, the value written by writeA, a line break.
  template <class Write>
  void custom(const char* labelA, Write writeA) {
    label(labelA);
    writeA(outE);
    if (asciiE) outE.put('\n');
  }
  // A line of its own (text only), e.g. a comment.
  void line(const char* textA);
  // The closing line.
  void end();

  esm_OutStream& outE;

 private:
  template <class T>
  void put(const char* labelA, const T& valueA);

  const ebs_ClassId& cidE;
  int32 widthE;
  bool asciiE;
};

class epi_CnvRecordReader {
 public:
  // Reads the version line; a version newer than versionA fails.
  epi_CnvRecordReader(esm_InStream& inA, const ebs_ClassId& cidA, int32 versionA);

  bool ascii() const { return asciiE; }
  // The version the record holds.
  int32 version() const { return versionE; }
  void label(const char* labelA);
  void field(const char* labelA, epi_DCRID& valueA);
  void field(const char* labelA, epi_ActionType& valueA);
  void field(const char* labelA, epi_ImageSectionType& valueA);
  void field(const char* labelA, ebs_BitField& valueA);
  void field(const char* labelA, bool& valueA);
  void field(const char* labelA, int32& valueA);
  void field(const char* labelA, float& valueA);
  void nested(const char* labelA, ebs_Object& objectA);

  esm_InStream& inE;

 private:
  template <class T>
  void get(const char* labelA, T& valueA);

  int32 versionE = 0;
  bool asciiE;
};

// The object of a file reference that a converter loads on first use.
// Names read from a record resolve only by the confined rules of record
// files (inside the referring file's directory and VXT_PATH, no absolute
// names, no leaving by "..", bounded nesting); a name in a record read from
// memory has no directory to be confined to and is refused.
const ebs_Object* epi_loadReference(const ebs_ObjectFRef& refA, const char* signatureA);
// The same check; null unless the reference is accessible: loaded, or named
// by a file that is found (directly or along VXT_PATH, by those rules) and
// readable. A file found but damaged still fails as its reader says.
const ebs_Object* epi_accessibleReference(const ebs_ObjectFRef& refA, const char* signatureA);
// The same check, then the reference embedded (loaded, its name dropped).
void epi_embedReference(ebs_ObjectFRef& refA, const char* signatureA);

// The typed assignment source of a converter: objectA when it is of class
// cidA or derived, else the error "<signature><separator> cannot convert
// class '<from>&' into '<to>&'".
template <class T>
const T& epi_cnvSource(const ebs_Object& objectA, const ebs_ClassId& cidA, const char* separatorA) {
  const T* source = objectA.isKindOf(cidA) ? dynamic_cast<const T*>(&objectA) : nullptr;
  if (source != nullptr) return *source;
  throw ert_Error(
      "ebs_Object& %s::operator=( const ebs_Object& objectA )%s cannot convert class "
      "'%s&' into '%s&'",
      cidA.name, separatorA, objectA.classId().name, cidA.name);
}

#endif  // VISION_EPI_EPI_CONVERTER_RECORD_H_
