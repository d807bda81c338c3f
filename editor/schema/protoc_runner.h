// Test helper: the protoc compiler as an independent reference for the wire
// format. Fixtures are written as text and encoded by protoc; bytes the
// library produces are decoded by protoc without any schema.
#ifndef EDITOR_SCHEMA_PROTOC_RUNNER_H_
#define EDITOR_SCHEMA_PROTOC_RUNNER_H_

#include <string>
#include <string_view>
#include <vector>

namespace schema_testing {

// Encodes |text| (protobuf text format) as a message of the fully qualified
// |type|, which may be any message of the schema or of the test fixtures.
// Fails the current test when protoc refuses the input.
std::string Encode(std::string_view type, std::string_view text);

// One fragment of a fixture: a message encoded by protoc. Concatenating encoded
// messages is how fixtures get fields out of number order.
struct Fragment {
  std::string type;
  std::string text;
};
std::string Encode(const std::vector<Fragment>& fragments);

// protoc --decode_raw of |bytes|: field numbers and raw values, no schema.
std::string DecodeRaw(std::string_view bytes);

// The descriptor set of the schema file |proto| (path from the repository
// root) printed as text by protoc.
std::string DescriptorSetText(std::string_view proto);

// Bytes as hex pairs, for failure messages.
std::string Hex(std::string_view bytes);

}  // namespace schema_testing

#endif  // EDITOR_SCHEMA_PROTOC_RUNNER_H_
