#include "vision/ebs/ebs_string_records.h"

#include "vision/ebs/ebs_library.h"

namespace {

const ebs_ClassId& cid(int32 indexA) { return ebs_classIdArr[indexA]; }

bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

// A new string of its own holding a copy of stringA.
ebs_StringPtr newString(const ebs_String& stringA) {
  ebs_String* string = new ebs_String(stringA);
  string->unref();
  return ebs_StringPtr(string);
}

// Strings read up to closeA, or to the end of the data.
template <class Append>
void readOpenEnded(esm_InStream& inA, const char* closeA, Append appendA) {
  while (!inA.test(closeA)) {
    inA.skipWhite();
    if (inA.eof()) return;
    ebs_String string;
    string.read(inA);
    appendA(string);
  }
}

}  // namespace

// ---------------------------------------------------------------- string array

ebs_StringArr::ebs_StringArr(const ebs_StringArr& arrA)
    : ert_RefCounter(), ebs_Object(arrA), ert_TmplArr<ebs_String>() {
  *this = arrA;
}

ebs_StringArr& ebs_StringArr::operator=(const ebs_StringArr& arrA) {
  if (&arrA == this) return *this;
  size(arrA.size());
  for (int32 i = 0; i < arrA.size(); ++i) arrPtrE[i] = arrA[i];
  return *this;
}

ebs_Object& ebs_StringArr::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<ebs_StringArr>(objectA, cid(36), true);
}

bool ebs_StringArr::operator==(const ebs_Object& objectA) const {
  const ebs_StringArr* arr =
      objectA.isKindOf(cid(36)) ? dynamic_cast<const ebs_StringArr*>(&objectA) : nullptr;
  if (arr == nullptr || arr->size() != size()) return false;
  for (int32 i = 0; i < size(); ++i) {
    if (!ert_strEqual(arrPtrE[i], (*arr)[i])) return false;
  }
  return true;
}

const ebs_ClassId& ebs_StringArr::classId() const { return cid(36); }

esm_OutStream& ebs_StringArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, cid(36), 100, true);
  if (isAscii(outA)) {
    outA.write("size = ");
    outA.write(sizeE);
    outA.put('\n');
    for (int32 i = 0; i < sizeE; ++i) {
      arrPtrE[i].write(outA);
      outA.put('\n');
    }
    return outA;
  }
  outA.write(sizeE);
  for (int32 i = 0; i < sizeE; ++i) arrPtrE[i].write(outA);
  return outA;
}

esm_InStream& ebs_StringArr::read(esm_InStream& inA) {
  static constexpr const char* signature = "esm_InStream& ebs_StringArr::read( esm_InStream& inA )";
  // A refused record leaves the array as it was.
  ebs_readKeepingOnFailure<ebs_StringArr>(*this, [&] {
    ebs_Object::read(inA);
    ebs_version(inA, cid(36), 100, true);
    if (isAscii(inA) && inA.test("{")) {
      size(0);
      // A missing "}" ends in the error of the next string read.
      while (!inA.test("}")) {
        ebs_String string;
        string.read(inA);
        append(string);
      }
      return;
    }
    if (isAscii(inA)) inA.read("size =");
    int32 n = 0;
    inA.read(n);
    ebs_checkCount(inA, n, 1, signature);
    size(n);
    for (int32 i = 0; i < n; ++i) arrPtrE[i].read(inA);
  });
  return inA;
}

void ebs_StringArr::append(const ebs_String& stringA) { appendDoubling(stringA); }

int32 ebs_StringArr::index(const ebs_String& stringA) const {
  int32 i = 0;
  while (i < sizeE && !ert_strEqual(arrPtrE[i], stringA)) ++i;
  return i;
}

// ---------------------------------------------------------------- string list

void ebs_StringList::append(const ebs_StringList& listA) {
  if (&listA == this) {
    const ebs_StringList copy(listA);
    append(copy);
    return;
  }
  for (int32 i = 0; i < listA.size(); ++i) append(listA.at(i));
}

void ebs_StringList::assign(const ebs_StringList& listA) {
  if (&listA == this) return;
  const int32 common = sizeE < listA.size() ? sizeE : listA.size();
  for (int32 i = 0; i < common; ++i) (*this)[i] = listA.at(i);
  for (int32 i = common; i < listA.size(); ++i) append(listA.at(i));
  while (sizeE > listA.size()) remove(sizeE - 1);
}

bool ebs_StringList::operator==(const ebs_StringList& listA) const {
  if (listA.size() != sizeE) return false;
  for (int32 i = 0; i < sizeE; ++i) {
    if (!ert_strEqual(at(i), listA.at(i))) return false;
  }
  return true;
}

int32 ebs_StringList::index(const ebs_String& stringA) const {
  int32 i = 0;
  while (i < sizeE && !ert_strEqual(at(i), stringA)) ++i;
  return i;
}

esm_OutStream& ebs_StringList::write(esm_OutStream& outA) const {
  if (isAscii(outA)) {
    outA.put('\n');
    for (int32 i = 0; i < sizeE; ++i) {
      at(i).write(outA);
      outA.put('\n');
    }
    outA.write("end_of_list");
    outA.put('\n');
    return outA;
  }
  outA.write(int32{0});
  outA.write(sizeE);
  for (int32 i = 0; i < sizeE; ++i) at(i).write(outA);
  return outA;
}

esm_InStream& ebs_StringList::readBlock(esm_InStream& inA) {
  static constexpr const char* signature =
      "esm_InStream& ebs_StringList::readBlock( esm_InStream& inA )";
  clear();
  auto appendString = [this](const ebs_String& stringA) { append(stringA); };
  if (isAscii(inA)) {
    if (inA.test("size =")) {
      int32 n = 0;
      inA.read(n);
      ebs_checkCount(inA, n, 1, signature);
      for (int32 i = 0; i < n; ++i) {
        ebs_String string;
        string.read(inA);
        append(string);
      }
    } else if (inA.test("{")) {
      readOpenEnded(inA, "}", appendString);
    } else {
      readOpenEnded(inA, "end_of_list", appendString);
    }
    return inA;
  }
  int32 marker = 0;
  inA.read(marker);
  if (marker != 0) throw ert_Error("%s: binary detection failed", signature);
  const int32 n = ebs_readCount(inA, 1, signature);
  for (int32 i = 0; i < n; ++i) {
    ebs_String string;
    string.read(inA);
    append(string);
  }
  return inA;
}

esm_InStream& ebs_StringList::readLines(esm_InStream& inA) {
  clear();
  while (!inA.eof()) {
    ebs_String line;
    line.readLine(inA);
    if (line.length() == 0 && inA.eof()) break;
    append(line);
  }
  return inA;
}

// ---------------------------------------------------------------- boxed string and list

ebs_Object& ebs_StringObj::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<ebs_StringObj>(objectA, cid(27), true);
}

bool ebs_StringObj::operator==(const ebs_Object& objectA) const {
  if (objectA.classId().number != classId().number) return false;
  return ert_strEqual(static_cast<const ebs_StringObj&>(objectA).valueE, valueE);
}

const ebs_ClassId& ebs_StringObj::classId() const { return cid(27); }

esm_OutStream& ebs_StringObj::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  return valueE.write(outA);
}

esm_InStream& ebs_StringObj::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ebs_StringObj>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    return valueE.read(inA);
  });
}

void ebs_StringObj::free() { valueE = ebs_String(); }

ebs_Object& ebs_StringListObj::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<ebs_StringListObj>(objectA, cid(28), true);
}

bool ebs_StringListObj::operator==(const ebs_Object& objectA) const {
  if (objectA.classId().number != classId().number) return false;
  return static_cast<const ebs_StringListObj&>(objectA).valueE == valueE;
}

const ebs_ClassId& ebs_StringListObj::classId() const { return cid(28); }

esm_OutStream& ebs_StringListObj::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  return valueE.write(outA);
}

esm_InStream& ebs_StringListObj::read(esm_InStream& inA) {
  // A refused record leaves the list as it was.
  ebs_readKeepingOnFailure<ebs_StringListObj>(*this, [&] {
    ebs_Object::read(inA);
    valueE.readBlock(inA);
  });
  return inA;
}

void ebs_StringListObj::free() {
  while (valueE.size() > 0) valueE.remove(0);
}

// ---------------------------------------------------------------- integer association

ebs_IntAssoc& ebs_IntAssoc::operator=(const ebs_IntAssoc& assocA) {
  if (&assocA == this) return *this;
  textArrE.size(assocA.textArrE.size());
  for (int32 i = 0; i < assocA.textArrE.size(); ++i) textArrE[i] = newString(*assocA.textArrE[i]);
  keyArrE = assocA.keyArrE;
  keyOrderArrE = assocA.keyOrderArrE;
  countE = assocA.countE;
  return *this;
}

ebs_Object& ebs_IntAssoc::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<ebs_IntAssoc>(objectA, cid(16), false);
}

const ebs_ClassId& ebs_IntAssoc::classId() const { return cid(16); }

void ebs_IntAssoc::free() {
  textArrE.free();
  keyArrE.free();
  keyOrderArrE.free();
  countE = 0;
}

int32 ebs_IntAssoc::keyPosition(int32 keyA) const {
  return ebs_IntArr::binarySearch(keyA, keyArrE, keyOrderArrE);
}

void ebs_IntAssoc::add(const ebs_String& stringA, int32 keyA) {
  const ebs_StringPtr text = newString(stringA);
  // A text that starts with a zero byte is written as an empty one.
  if (stringA.length() == 0 || stringA.cStr()[0] == '\0') {
    throw ert_Error(
        "void ebs_IntAssoc::add( const ebs_String& stringA, int32 keyA ): string is empty");
  }
  if (countE == 0) {
    insert(0, 0, text, keyA);
    return;
  }
  const int32 i = ebs_binarySearch(stringA, textArrE);
  const int32 j = keyPosition(keyA);
  if (i < countE && ert_strEqual(*textArrE[i], stringA)) {
    throw ert_Error(
        "void ebs_IntAssoc::add( const ebs_String& stringA, int32 keyA ): stringA already "
        "contained");
  }
  if (j < countE && keyArrE[keyOrderArrE[j]] == keyA) {
    throw ert_Error(
        "void ebs_IntAssoc::add( const ebs_String& stringA, int32 keyA ): keyA already contained");
  }
  insert(i, j, text, keyA);
}

void ebs_IntAssoc::insert(int32 textPosA, int32 orderPosA, const ebs_StringPtr& textA, int32 keyA) {
  const int32 n = countE;
  if (keyArrE.allocatedSizeE <= n) {
    const int32 grown = 2 * (n + 1);
    keyArrE.size(grown, true);
    textArrE.size(grown, true);
    keyOrderArrE.size(grown, true);
  }
  keyArrE.size(n + 1, true);
  textArrE.size(n + 1, true);
  keyOrderArrE.size(n + 1, true);
  for (int32 p = n; p > textPosA; --p) {
    keyArrE[p] = keyArrE[p - 1];
    textArrE[p] = textArrE[p - 1];
  }
  keyArrE[textPosA] = keyA;
  textArrE[textPosA] = textA;
  for (int32 e = n - 1; e >= 0; --e) {
    int32 value = keyOrderArrE[e];
    if (value >= textPosA) ++value;
    keyOrderArrE[e >= orderPosA ? e + 1 : e] = value;
  }
  keyOrderArrE[orderPosA] = textPosA;
  countE = n + 1;
}

bool ebs_IntAssoc::find(int32 keyA, ebs_String& stringA) const {
  const int32 j = keyPosition(keyA);
  if (j >= countE || keyArrE[keyOrderArrE[j]] != keyA) return false;
  stringA = *textArrE[keyOrderArrE[j]];
  return true;
}

bool ebs_IntAssoc::find(const ebs_String& stringA, int32& keyA) const {
  const int32 i = ebs_binarySearch(stringA, textArrE);
  if (i >= countE || !ert_strEqual(*textArrE[i], stringA)) return false;
  keyA = keyArrE[i];
  return true;
}

esm_OutStream& ebs_IntAssoc::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  if (isAscii(outA)) {
    outA.put('\n');
    for (int32 i = 0; i < countE; ++i) {
      outA.write(keyArrE[i]);
      outA.write(" = ");
      textArrE[i]->write(outA);
      outA.put('\n');
    }
    outA.write("end_of_list");
    outA.put('\n');
    return outA;
  }
  outA.write(countE);
  for (int32 i = 0; i < countE; ++i) {
    textArrE[i]->writeText(outA);
    outA.put('\n');
    outA.write(keyArrE[i]);
  }
  return outA;
}

esm_InStream& ebs_IntAssoc::read(esm_InStream& inA) {
  // A refused record leaves the association as it was.
  ebs_readKeepingOnFailure<ebs_IntAssoc>(*this, [&] {
    static constexpr const char* signature =
        "esm_InStream& ebs_IntAssoc::read( esm_InStream& inA )";
    free();
    ebs_Object::read(inA);
    ebs_String text;
    int32 key = 0;
    if (!isAscii(inA)) {
      const int32 n = ebs_readCount(inA, 5, signature);
      for (int32 i = 0; i < n; ++i) {
        text.readLine(inA);
        inA.read(key);
        add(text, key);
      }
      return;
    }
    if (inA.test("numberOfAssocs =")) {
      int32 n = 0;
      inA.read(n);
      ebs_checkCount(inA, n, 1, signature);
      for (int32 i = 0; i < n; ++i) {
        inA.read(key);
        inA.read("=");
        inA.skipWhite();
        text.readLine(inA);
        add(text, key);
      }
      return;
    }
    bool quoted = false;
    for (bool first = true; !inA.test("end_of_list"); first = false) {
      if (inA.eof()) inA.read("end_of_list");
      inA.read(key);
      inA.read("=");
      inA.skipWhite();
      if (first) quoted = inA.peek() == '"';
      if (quoted) {
        text.read(inA);
      } else {
        text.readLine(inA);
      }
      add(text, key);
    }
  });
  return inA;
}
