/*
 * Stores and recognises the class id that opens an object record, and gives the root class its
 * comparing, copying and cloning on top of that id. A class id is a name in ascii, and a packed
 * number or four table positions in binary; read takes it from the stream, while tryRead looks
 * ahead so that a caller can choose what to do next. Derived classes start from ebs_Object::read
 * and write, then add a version header through the two ebs_version functions. The count helpers
 * compare a stored count with the bytes left, before a caller allocates for it.
 */
#include "vision/ebs/ebs_object.h"

#include <cmath>
#include <cstring>

#include "vision/ebs/ebs_library.h"
#include "vision/ert/ert_format.h"
#include "vision/ert/ert_numerics.h"

namespace {

constexpr const char* wordStops = " \t\r\n";
constexpr uint32 wordBufferSize = 1024;

constexpr const char* invalidIdText =
    "esm_InStream& ebs_ClassId::read( esm_InStream& inA ): binary detection failed (invalid id "
    "value)";

// True when the positions lie inside the registered tables.
bool inTables(int64 branchA, int64 libA, int64 indexA) {
  // The parameters are int64 so that a negative int16 and a full uint32 both arrive unchanged. The
  // branch is checked first because the library and class sizes are reached through it.
  if (branchA < 0 || libA < 0 || indexA < 0 || branchA >= ebs_branchCount) return false;
  const ebs_BranchId& branch = ebs_branchId(static_cast<uint32>(branchA));
  if (libA >= branch.size) return false;
  return indexA < branch.libIdArr[libA].size;
}

// The decimal integer at the start of textA after optional white space and
// sign, as atoi reads it, but without overflow; 0 when there are no digits.
int32 leadingInt(const char* textA) {
  while (*textA == ' ' || *textA == '\t' || *textA == '\n' || *textA == '\r') ++textA;
  bool negative = *textA == '-';
  if (*textA == '-' || *textA == '+') ++textA;
  int64 value = 0;
  for (; *textA >= '0' && *textA <= '9'; ++textA) {
    // Digits stop being added once value reaches 2^32, which keeps it within int64 however long
    // the number is.
    if (value < (int64{1} << 32)) value = value * 10 + (*textA - '0');
  }
  // The cast through uint32 keeps the low 32 bits, so "4294967297" gives 1.
  return static_cast<int32>(static_cast<uint32>(negative ? -value : value));
}

}  // namespace

// ---------------------------------------------------------------- class-id records

esm_OutStream& ebs_ClassId::write(esm_OutStream& outA) const {
  if (outA.ioTypeE == esm_IO_ASCII) {
    outA.write(name);
    outA.write(" ");
  } else {
    // The zero byte marks the packed form for read, as the older form starts with 1 to 3.
    outA.write(uint8{0});
    outA.write(static_cast<uint8>(outA.ioTypeE));
    outA.write(number);
  }
  return outA;
}

// Consumes one class-id record and becomes the registered record it names. In binary the first
// byte picks the form: 0 for an io type and a packed number, 1 to 3 for four int16 of which the
// second is discarded. The code after a parseError call relies on it not returning.
esm_InStream& ebs_ClassId::read(esm_InStream& inA) {
  if (inA.ioTypeE == esm_IO_ASCII) {
    char word[wordBufferSize];
    inA.skipWhite();
    inA.read(word, wordBufferSize, wordStops);
    *this = ebs_classId(word);
    return inA;
  }
  uint8 marker = 0;
  inA.read(marker);
  if (marker == 0) {
    uint8 ioType = 0;
    inA.read(ioType);
    uint32 number = 0;
    inA.read(number);
    // Number 0 stands for no class, and the positions must lie in the tables before ebs_classId
    // looks the number up.
    if (number == 0 ||
        !inTables(ebs_branchOf(number), ebs_libIndexOf(number), ebs_classIndexOf(number))) {
      inA.parseError("%s", invalidIdText);
    }
    *this = ebs_classId(number);
    return inA;
  }
  if (marker > 3) {
    inA.parseError("esm_InStream& ebs_ClassId::read( esm_InStream& inA ): binary detection failed");
  }
  int16 branch = 0, ignored = 0, lib = 0, index = 0;
  inA.read(branch);
  inA.read(ignored);
  inA.read(lib);
  inA.read(index);
  // Negative positions would index before the tables.
  if (!inTables(branch, lib, index)) inA.parseError("%s", invalidIdText);
  // A placeholder at those positions is refused before this record changes.
  const ebs_ClassId& found =
      ebs_classId(static_cast<uint32>(branch), static_cast<uint32>(lib), index);
  if (found.number == 0) inA.parseError("%s", invalidIdText);
  *this = found;
  return inA;
}

// Looks at the class id ahead and leaves it in the stream (ascii white space is skipped), so that
// read can consume the same record afterwards. When no registered class is found this record is
// reset, which callers see as number 0.
ebs_ClassId& ebs_ClassId::tryRead(esm_InStream& inA) {
  uint32 number = 0;
  bool found = false;
  if (inA.ioTypeE == esm_IO_ASCII) {
    char word[wordBufferSize];
    inA.skipWhite();
    inA.peek(word, wordBufferSize, wordStops);
    found = ebs_findClassId(word, &number);
  } else if (!inA.eof()) {
    const uint8 first = inA.get();
    if (first != 0) {
      uint8 bytes[8];
      if (inA._peek(bytes, 8) == 8) {
        int16 pos[4];
        memcpy(pos, bytes, sizeof(pos));
        if (pos[0] >= 0 && pos[2] >= 0 && pos[3] >= 0) {
          // The branch starts at bit 22, the library at bit 12, and the class index fills the low
          // 12 bits. Branch 1, library 2, index 3 give 4194304 + 8192 + 3 = 4202499.
          number = static_cast<uint32>(pos[0]) << 22 | static_cast<uint32>(pos[2]) << 12 |
                   static_cast<uint32>(pos[3]);
          // A library or index too wide for its field would spill into the next one: in library 0,
          // index 4096 would pass for index 0 of library 1.
          found = pos[2] < 1024 && pos[3] < 4096 && ebs_isRegistered(number);
        }
      }
      inA.putBack(first);
    } else if (!inA.eof()) {
      const uint8 second = inA.get();
      uint8 bytes[4];
      if (inA._peek(bytes, 4) == 4) {
        memcpy(&number, bytes, sizeof(number));
        found = ebs_isRegistered(number);
      }
      // The bytes go back in reverse order, so that the stream starts with first again.
      inA.putBack(second);
      inA.putBack(first);
    } else {
      inA.putBack(first);
    }
  }
  if (found) {
    *this = ebs_classId(number);
  } else {
    reset();
  }
  return *this;
}

// ---------------------------------------------------------------- the root

ebs_Object& ebs_Object::operator=(const ebs_Object&) { return *this; }

bool ebs_Object::operator==(const ebs_Object& objectA) const {
  return objectA.classId().number == classId().number;
}

const ebs_ClassId& ebs_Object::classId() const { return ebs_classIdArr[11]; }

esm_OutStream& ebs_Object::write(esm_OutStream& outA) const { return classId().write(outA); }

// Consumes and checks the class id; the fields after it are left to the derived class's read.
esm_InStream& ebs_Object::read(esm_InStream& inA) {
  ebs_ClassId cid;
  try {
    cid.read(inA);
  } catch (const ert_Error& error) {
    // The caught text is copied into the new error before this one ends.
    ebs_String original(error.text);
    inA.parseError(
        "esm_InStream& ebs_Object(%s)::read( esm_InStream& inA ): Error reading class id from "
        "file. Original error message:\n%s",
        classId().name, original.cStr());
  }
  // A record of another class passes as long as that class derives from ebs_Object; it is not
  // compared with this object's own class.
  if (cid.isKindOf(ebs_classIdArr[11])) return inA;
  inA.parseError(
      "esm_InStream& ebs_Object(%s)::read( esm_InStream& inA ): reading file of class '%s' which "
      "is not an object",
      classId().name, cid.name);
}

ebs_Object& ebs_Object::copy(const ebs_Object& objectA) { return *this = objectA; }

ebs_ObjectPtr ebs_Object::clone() const {
  ebs_Object* object = classId().create();
  object->unref();  // the pointer below holds the only reference
  // The pointer takes the object before the assignment, so a throwing assignment still releases
  // it.
  ebs_ObjectPtr ptr(object);
  *object = *this;
  return ptr;
}

esm_OutStream& operator<<(esm_OutStream& outA, const ebs_Object& objectA) {
  return objectA.write(outA);
}

esm_InStream& operator>>(esm_InStream& inA, ebs_Object& objectA) { return objectA.read(inA); }

void ebs_throwCannotConvert(const char* classNameA, const ebs_Object& objectA,
                            bool blankBeforeColonA) {
  throw ert_Error(
      "ebs_Object& %s::operator=( const ebs_Object& objectA )%s: cannot convert class '%s&' "
      "into '%s&'",
      classNameA, blankBeforeColonA ? " " : "", objectA.classId().name, classNameA);
}

// ---------------------------------------------------------------- record counts

int64 ebs_bytesLeft(esm_InStream& inA) {
  // Finds the end by seeking there and then returns, so the stream must be seekable and its read
  // position is kept.
  const int64 position = inA.tellg();
  const int64 end = inA.seekg(0, 2);
  inA.seekg(position, 0);
  return end > position ? end - position : 0;
}

void ebs_refuseCutClassId(esm_InStream& inA) {
  if (inA.ioTypeE == esm_IO_ASCII) return;
  const int64 left = ebs_bytesLeft(inA);
  // The current form is a byte 0, the io type and a uint32; the older one a
  // byte 1 to 3 and four int16.
  const uint8 first = left > 0 ? inA.peek() : 0;
  // The size of a whole record for this first byte; above 3 it is 0 and the function returns. With
  // no data left, first is 0 and 0 is less than 6, so the read below runs.
  const int64 whole = first == 0 ? 6 : first <= 3 ? 9 : 0;
  if (left >= whole) return;
  ebs_ClassId cid;
  cid.read(inA);
}

void ebs_checkCount(esm_InStream& inA, int32 countA, int64 minBytesA, const char* signatureA) {
  // The product is taken in int64 because a damaged count times the element size can exceed int32.
  // With 10 bytes left, 3 elements of at least 4 bytes need 12 and are refused. minBytesA must be
  // a true minimum for the stream's io type, or good data is refused.
  if (countA < 0 || static_cast<int64>(countA) * minBytesA > ebs_bytesLeft(inA)) {
    inA.parseError("%s: element count %i is negative or exceeds the data left", signatureA, countA);
  }
}

void ebs_checkElementFollows(esm_InStream& inA, int32 indexA, int32 countA,
                             const char* signatureA) {
  if (inA.ioTypeE != esm_IO_ASCII) return;
  inA.skipWhite();
  if (inA.eof()) {
    inA.parseError("%s: the data ends before element %i of %i", signatureA, indexA + 1, countA);
  }
}

int32 ebs_readCount(esm_InStream& inA, int64 minBytesA, const char* signatureA) {
  int32 count = 0;
  inA.read(count);
  ebs_checkCount(inA, count, minBytesA, signatureA);
  return count;
}

// ---------------------------------------------------------------- versions

void ebs_version(esm_OutStream& outA, const ebs_ClassId& cidA, int32 versionA, bool bareA) {
  // Binary stores the bare number whatever bareA says.
  if (outA.ioTypeE != esm_IO_ASCII) {
    outA.write(versionA);
    return;
  }
  if (!bareA) {
    outA.write(cidA.name);
    outA.write(" version = ");
  }
  outA.write(ebs_Version(versionA).toString().cStr());
  outA.put('\n');
}

int32 ebs_version(esm_InStream& inA, const ebs_ClassId& cidA, int32 versionA, bool bareA) {
  int32 stored = 0;
  if (inA.ioTypeE == esm_IO_ASCII) {
    if (!bareA) {
      inA.read(cidA.name);
      inA.read("version =");
    }
    double value = 0;
    inA.read(value);
    // Rounds to the nearest hundredth, since a decimal fraction is rarely exact in a double: 1.15
    // * 100 comes out just below 115 and plain truncation would give 114.
    stored = ert_truncSat<int32>(std::floor(value * 100.0 + 0.5));
  } else {
    inA.read(stored);
  }
  if (stored <= versionA) return stored;
  if (const char* file = inA.fileName()) {
    throw ert_Error(
        "int32 ebs_version( ebs_InStream& inA, const ebs_ClassId& cidA, int32 versionA ):\nreading "
        "file '%s' into class '%s'\nversion number '%i' of file is newer than version number '%i' "
        "of class",
        file, cidA.name, stored, versionA);
  }
  throw ert_Error(
      "int32 ebs_version( ebs_InStream& inA, const ebs_ClassId& cidA, int32 versionA ):\nreading "
      "stream data into class '%s'\nversion number '%i' of stream data is newer than version "
      "number '%i' of class",
      cidA.name, stored, versionA);
}

ebs_Version& ebs_Version::read(esm_InStream& inA) {
  if (inA.ioTypeE != esm_IO_ASCII) {
    inA.read(versionE);
    return *this;
  }
  char word[wordBufferSize];
  inA.skipWhiteOnly();
  inA.read(word, wordBufferSize, wordStops);
  const char* point = strchr(word, '.');
  if (point == nullptr) {
    throw ert_Error(
        "ebs_Version& ebs_Version::read( esm_InStream& inA ): could not parse version number '%s'",
        word);
  }
  // The digits after the point count as whole hundredths, so both are needed, as toString writes
  // them: "1.05" gives 1 * 100 + 5 = 105.
  versionE = ert_wrapAdd(ert_wrapMul(leadingInt(word), 100), leadingInt(point + 1));
  return *this;
}

esm_OutStream& ebs_Version::write(esm_OutStream& outA) const {
  if (outA.ioTypeE != esm_IO_ASCII) return outA.write(versionE);
  outA.write(toString().cStr());
  // The blank ends the word for read, which stops at wordStops.
  return outA.write(" ");
}

ebs_String ebs_Version::toString() const {
  return ebs_format("%i.%02i", versionE / 100, versionE % 100);
}

// This object is the version the class supports and versionA the one found in the data; equal
// versions pass.
void ebs_Version::checkNewer(const ebs_Version& versionA, ebs_ClassId classIdA) const {
  if (versionA.versionE <= versionE) return;
  throw ert_Error(
      "void ebs_Version::checkNewer( const ebs_Version& versionA, ebs_ClassId classIdA ) const: in "
      "class '%s' of version '%s':\nDetected data block with higher version number '%s'.\nProbably "
      "an update of the VXT library is required.",
      classIdA.name, toString().cStr(), versionA.toString().cStr());
}
