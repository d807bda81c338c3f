// Temporary host directories of the normal world's file services.
#include "platform/normal_world/host_dir.h"

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace normal_world {
namespace {

std::string MakeTempDir(const char* stem) {
  std::string t = (std::filesystem::temp_directory_path() / stem).string() + ".XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable, zero-terminated copy. On
  // failure the name comes back empty.
  std::vector<char> buf(t.begin(), t.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) return std::string();
  return std::string(buf.data());
}

}  // namespace

HostDirectory::HostDirectory(const char* stem) : dir_(MakeTempDir(stem)) {}

HostDirectory::~HostDirectory() {
  std::error_code ec;
  // An empty dir_ means no directory was made, so there is nothing to remove. The error_code form
  // keeps a failed removal from throwing out of the destructor.
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

bool HostDirectory::Exists(const std::string& path) const {
  return std::filesystem::exists(HostPath(path));
}

std::vector<uint8_t> HostDirectory::Read(const std::string& path) const {
  // A file that cannot be opened gives an empty vector, just as an empty file does.
  std::ifstream f(HostPath(path), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void HostDirectory::Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::string host = HostPath(path);
  std::filesystem::create_directories(std::filesystem::path(host).parent_path());
  std::ofstream f(host, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void HostDirectory::Remove(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(HostPath(path), ec);
}

void HostDirectory::MakeDirectories(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(HostPath(path), ec);
}

std::string PathField(const uint8_t* field) {
  const size_t n = strnlen(reinterpret_cast<const char*>(field), 256);
  // A length of 256 means that no terminator was found within the field.
  if (n == 256 || n == 0 || field[0] != '/') return std::string();
  std::string p(reinterpret_cast<const char*>(field), n);
  // "/a/../b" and "/a/.." are refused, while "/a/..b" passes. The leading slash checked above lets
  // these two patterns also catch a parent step at the very start.
  if (p.find("/../") != std::string::npos || (p.size() >= 3 && p.substr(p.size() - 3) == "/..")) {
    return std::string();
  }
  return p;
}

}  // namespace normal_world
