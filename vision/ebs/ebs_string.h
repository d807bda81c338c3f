#ifndef VISION_EBS_EBS_STRING_H_
#define VISION_EBS_EBS_STRING_H_

// ebs_String, the string of the vision classes (names, keywords, file names,
// messages), its counted pointer and pointer array, printf-style formatting
// and the search position of a text in a sorted array of strings.

#include <cstdarg>

#include "vision/ebs/ebs_class_id.h"
#include "vision/ert/ert_error.h"
#include "vision/ert/ert_ref_counter.h"
#include "vision/ert/ert_tmpl_arr.h"
#include "vision/ert/ert_tmpl_string.h"
#include "vision/esm/esm_stream.h"

class ebs_String : public ert_TmplString<char> {
 public:
  ebs_String() = default;
  ebs_String(const char* stringA) : ert_TmplString<char>(stringA) {}
  ebs_String(const ert_String& stringA) : ert_TmplString<char>(stringA) {}
  ebs_String(const ebs_String& stringA) = default;
  ~ebs_String() override = default;

  using ert_TmplString<char>::operator=;
  ebs_String& operator=(const ebs_String& stringA) {
    ert_TmplString<char>::operator=(stringA);
    return *this;
  }

  // Class 14 of the basic library; a string is not an ebs_Object.
  virtual const ebs_ClassId& classId() const;

  bool operator==(const char* stringA) const { return ert_strEqual(cStr(), stringA); }

  // The text becomes the printf-style formatting of the arguments.
  ebs_String& format(const char* formatA, ...) ERT_PRINTF(2, 3);

  // The string field of a record: in ascii the characters between double
  // quotes (there is no escape, so a text holding a quote reads back only up
  // to it); in binary the characters and a zero byte. Data that ends before
  // the closing quote or the zero byte is a parse error.
  esm_OutStream& write(esm_OutStream& outA) const;
  esm_InStream& read(esm_InStream& inA);
  // The characters alone, in every io type.
  esm_OutStream& writeText(esm_OutStream& outA) const;
  // The rest of the line; the line feed is consumed, every CR dropped.
  esm_InStream& readLine(esm_InStream& inA);
  // After blanks, TABs and line ends, the bytes up to the next of them,
  // which stays in the stream.
  esm_InStream& readWord(esm_InStream& inA);
  // After blanks, TABs and line ends, the bytes up to stopA, which stays.
  esm_InStream& readTo(esm_InStream& inA, char stopA);
  // These three readers also end, keeping what they have read, at the end of
  // the data.
};

// A counted pointer to a string. The default pointer is not null: it holds a
// new empty string of its own.
class ebs_StringPtr : public ert_TmplPtr<ebs_String> {
 public:
  ebs_StringPtr();
  ebs_StringPtr(ebs_String* stringA) : ert_TmplPtr<ebs_String>(stringA) {}
  ebs_StringPtr(const ebs_StringPtr& ptrA) = default;
  ebs_StringPtr& operator=(const ebs_StringPtr& ptrA) = default;
  using ert_TmplPtr<ebs_String>::operator=;
};

// Resizing creates a new empty string per new slot; keeping contents moves
// the strings of the kept slots.
typedef ert_TmplArr<ebs_StringPtr> ebs_StringPtrArr;

// stringA becomes the complete printf-style formatting, however long.
ebs_String& ebs_vformat(ebs_String& stringA, const char* formatA, va_list argsA);
ebs_String ebs_format(const char* formatA, ...) ERT_PRINTF(1, 2);

// Byte-wise comparison as unsigned values; a prefix sorts first.
int32 ebs_compare(const char* aA, const char* bA);

// The position of stringA in arrA, which is sorted ascending or descending
// in string order: the index of an equal element, else the position that
// keeps the order when stringA is inserted there.
int32 ebs_binarySearch(const ebs_String& stringA, const ert_TmplArr<ebs_StringPtr>& arrA);

#endif  // VISION_EBS_EBS_STRING_H_
