// A shared library that links the schema statically and names no extension,
// as the JNI library does: it only parses and writes edit lists.
#include <string>

#include "editor/schema/edit_list.pb.h"

extern "C" __attribute__((visibility("default"))) bool SchemaProbeRoundTrip(const std::string& in,
                                                                            std::string* out) {
  orrimo_editing_filters::EditList list;
  if (!list.ParseFromString(in)) return false;
  return list.SerializeToString(out);
}
