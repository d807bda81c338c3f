#ifndef VISION_EBS_EBS_STRING_RECORDS_H_
#define VISION_EBS_EBS_STRING_RECORDS_H_

// The string containers: an array of strings that is an object, a linked
// list of strings and its object form, a boxed string and a one-to-one
// association between strings and int32 keys.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_object.h"
#include "vision/ebs/ebs_string.h"
#include "vision/ert/ert_tmpl_arr.h"
#include "vision/ert/ert_tmpl_list.h"

// Record: class id, bare version 1.00, then ascii "size = n" and one quoted
// string per line (reading also takes "{ ... }"), or binary int32 n and the
// zero-terminated strings.
class ebs_StringArr : public ebs_Object, public ert_TmplArr<ebs_String> {
 public:
  ebs_StringArr() = default;
  ebs_StringArr(const ebs_StringArr& arrA);
  ebs_StringArr& operator=(const ebs_StringArr& arrA);

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override { ert_TmplArr<ebs_String>::free(); }

  using ert_TmplArr<ebs_String>::size;
  void append(const ebs_String& stringA);
  // The first index of stringA, or the size.
  int32 index(const ebs_String& stringA) const;
};

// A list of strings; not an object. Record: ascii one quoted string per
// line and "end_of_list" (reading also takes "size = n" and "{ ... }");
// binary int32 0, int32 count and the zero-terminated strings.
class ebs_StringList : public ert_TmplList<ebs_String> {
 public:
  ebs_StringList() = default;
  ebs_StringList(const ebs_StringList& listA) : ert_TmplList<ebs_String>() { assign(listA); }
  ebs_StringList& operator=(const ebs_StringList& listA) {
    assign(listA);
    return *this;
  }

  void append(const ebs_String& stringA) { insert(sizeE, stringA); }
  void append(const ebs_StringList& listA);
  // Overwrites the common part and appends or removes the rest.
  void assign(const ebs_StringList& listA);
  bool operator==(const ebs_StringList& listA) const;
  // The first position of stringA, or the count.
  int32 index(const ebs_String& stringA) const;

  esm_OutStream& write(esm_OutStream& outA) const;
  esm_InStream& readBlock(esm_InStream& inA);
  // Every line up to the end of the data; an empty last line is dropped.
  esm_InStream& readLines(esm_InStream& inA);

 private:
  // The cursor moves on const lists too.
  const ebs_String& at(int32 indexA) const {
    return const_cast<ebs_StringList*>(this)->operator[](indexA);
  }
};

// A boxed string; record: class id and the string.
class ebs_StringObj : public ebs_Object {
 public:
  ebs_StringObj() = default;
  explicit ebs_StringObj(const ebs_String& stringA) : valueE(stringA) {}
  ebs_StringObj(const ebs_StringObj& objA)
      : ert_RefCounter(), ebs_Object(objA), valueE(objA.valueE) {}
  ebs_StringObj& operator=(const ebs_StringObj& objA) {
    valueE = objA.valueE;
    return *this;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  ebs_String valueE;
};

// A boxed string list; record: class id and the list's record.
class ebs_StringListObj : public ebs_Object {
 public:
  ebs_StringListObj() = default;
  ebs_StringListObj(const ebs_StringListObj& objA)
      : ert_RefCounter(), ebs_Object(objA), valueE(objA.valueE) {}
  ~ebs_StringListObj() override { free(); }
  ebs_StringListObj& operator=(const ebs_StringListObj& objA) {
    valueE = objA.valueE;
    return *this;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  ebs_StringList valueE;
};

// Non-empty unique strings paired one to one with unique int32 keys,
// searchable both ways. The texts are kept in string order, and the key
// order lists the text indices by ascending key.
class ebs_IntAssoc : public ebs_Object {
 public:
  ebs_IntAssoc() = default;
  ebs_IntAssoc(const ebs_IntAssoc& assocA) : ert_RefCounter(), ebs_Object(assocA) {
    *this = assocA;
  }
  ebs_IntAssoc& operator=(const ebs_IntAssoc& assocA);

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  // Throws for an empty text, a text or a key already contained; the
  // association is then unchanged.
  void add(const ebs_String& stringA, int32 keyA);
  bool find(int32 keyA, ebs_String& stringA) const;
  bool find(const ebs_String& stringA, int32& keyA) const;
  int32 size() const { return countE; }

  ebs_StringPtrArr textArrE;
  ebs_IntArr keyArrE;
  ebs_IntArr keyOrderArrE;
  int32 countE = 0;

 private:
  // Where keyA is, or would go, in key order.
  int32 keyPosition(int32 keyA) const;
  void insert(int32 textPosA, int32 orderPosA, const ebs_StringPtr& textA, int32 keyA);
};

#endif  // VISION_EBS_EBS_STRING_RECORDS_H_
