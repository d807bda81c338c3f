/*
 * Moves objects between files, byte arrays and strings through their own read and write, with a
 * file or memory stream in between. toString builds on toByteArr in the ASCII format, and
 * fromString reads that format back.
 */
#include <cstring>

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_object.h"
#include "vision/esm/esm_file.h"
#include "vision/esm/esm_mem_stream.h"

void ebs_Object::readFile(const char* fileNameA) {
  ert_TmplPtr<esm_InStream> in = esm_openInStream(fileNameA, esm_IO_DETECT);
  read(*in);
}

void ebs_Object::toByteArr(ebs_ByteArr& arrA, esm_IOType ioTypeA) const {
  esm_OutMemStream out(ioTypeA);
  write(out);
  const int64 size = out.size();
  arrA.size(static_cast<int32>(size));
  if (size > 0) memcpy(arrA.arrPtrE, out.data(), static_cast<size_t>(size));
}

void ebs_Object::toString(ebs_String& stringA) const {
  ebs_ByteArr bytes;
  toByteArr(bytes, esm_IO_ASCII);
  bytes.append(0);  // the text ends at the first zero byte
  stringA = reinterpret_cast<const char*>(bytes.arrPtrE);
}

void ebs_Object::fromString(const ebs_String& stringA) {
  // The extra byte takes in the zero that ends the text.
  esm_InMemStream in(stringA.cStr(), stringA.length() + 1, esm_IO_ASCII);
  read(in);
}
