/*
 * Runs the protoc program as a child process and returns what it prints. The public functions put
 * together an argument list and an input, and RunProtoc carries both through temporary files and
 * turns a failed run into a test failure. A failure does not stop the caller, which still receives
 * whatever output there was.
 */
#include "editor/schema/protoc_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "editor/schema/protoc_paths.h"
#include "gtest/gtest.h"

// POSIX leaves this declaration to the program. The child gets the test's own environment through
// it.
extern char** environ;

namespace schema_testing {
namespace {

constexpr const char* kFixtures = "editor/schema/testdata/wire_fixtures.proto";

// protoc is given files by their disk path; it maps them back to the import
// paths through --proto_path.
std::string SourcePath(std::string_view file) {
  return std::string(kSourceRoot) + "/" + std::string(file);
}

// The process id separates test processes running side by side and the counter separates calls
// within one. In process 812 the first two calls give names ending in schema_812_0_in and
// schema_812_1_out.
std::string TempPath(const char* what) {
  static std::atomic<int> counter{0};
  return testing::TempDir() + "schema_" + std::to_string(getpid()) + "_" +
         std::to_string(counter++) + "_" + what;
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs protoc with |args| in the source root, |input| on stdin; returns its
// stdout. A failure of protoc fails the calling test with protoc's messages.
std::string RunProtoc(const std::vector<std::string>& args, std::string_view input) {
  const std::string in_path = TempPath("in");
  const std::string out_path = TempPath("out");
  const std::string err_path = TempPath("err");
  WriteFile(in_path, input);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Files instead of pipes stand behind descriptors 0 to 2, so large input or output cannot leave
  // parent and child waiting for each other.
  posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::vector<std::string> argv_storage = {kProtoc};
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // |argv| points into the strings of |argv_storage|, which must therefore not grow or change
  // after this loop.
  for (std::string& arg : argv_storage) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  // Keeps -1 when the spawn fails, which does not count as a normal exit, so both expectations
  // below fail.
  int status = -1;
  const int spawned = posix_spawn(&pid, kProtoc, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The output files are complete only once the child has ended, so the wait comes before reading.
  if (spawned == 0) waitpid(pid, &status, 0);

  std::string output = ReadFile(out_path);
  const std::string errors = ReadFile(err_path);
  unlink(in_path.c_str());
  unlink(out_path.c_str());
  unlink(err_path.c_str());
  EXPECT_EQ(spawned, 0) << "cannot start " << kProtoc;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "protoc failed:\n" << errors;
  return output;
}

std::vector<std::string> SchemaArgs() {
  return {std::string("--proto_path=") + kSourceRoot,
          std::string("--proto_path=") + kProtobufInclude};
}

}  // namespace

std::string Encode(std::string_view type, std::string_view text) {
  std::vector<std::string> args = SchemaArgs();
  args.push_back("--encode=" + std::string(type));
  // Every schema file, so that any of its types and extensions resolves.
  for (const char* file : kSchemaProtoFiles) args.push_back(SourcePath(file));
  args.push_back(SourcePath(kFixtures));
  return RunProtoc(args, text);
}

std::string Encode(const std::vector<Fragment>& fragments) {
  std::string bytes;
  for (const Fragment& f : fragments) bytes += Encode(f.type, f.text);
  return bytes;
}

std::string DecodeRaw(std::string_view bytes) { return RunProtoc({"--decode_raw"}, bytes); }

// Needs two runs: the first writes a binary descriptor set to a file, the second decodes that set
// to text with descriptor.proto as its schema.
std::string DescriptorSetText(std::string_view proto) {
  const std::string set_path = TempPath("set");
  std::vector<std::string> args = SchemaArgs();
  args.push_back("--descriptor_set_out=" + set_path);
  args.push_back(SourcePath(proto));
  RunProtoc(args, "");
  const std::string set = ReadFile(set_path);
  unlink(set_path.c_str());
  args = SchemaArgs();
  args.push_back("--decode=google.protobuf.FileDescriptorSet");
  args.push_back(std::string(kProtobufInclude) + "/google/protobuf/descriptor.proto");
  return RunProtoc(args, set);
}

std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  // Unsigned, because a negative char would give a negative index. The byte 0xa5 yields digits 10
  // and 5, printed as "a5".
  for (unsigned char c : bytes) {
    if (!text.empty()) text += ' ';
    text += kDigits[c >> 4];
    text += kDigits[c & 15];
  }
  return text;
}

}  // namespace schema_testing
