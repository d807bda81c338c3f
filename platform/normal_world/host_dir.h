// A temporary host directory that stands for a normal-world file system:
// absolute paths of the normal world are kept under it, and it goes with
// the object. The file services behind the kernel's and the apps' storage
// listeners share it.
#ifndef PLATFORM_NORMAL_WORLD_HOST_DIR_H_
#define PLATFORM_NORMAL_WORLD_HOST_DIR_H_

#include <cstdint>
#include <string>
#include <vector>

namespace normal_world {

class HostDirectory {
 public:
  explicit HostDirectory(const char* stem);
  ~HostDirectory();
  HostDirectory(const HostDirectory&) = delete;
  HostDirectory& operator=(const HostDirectory&) = delete;

  // Where the file of an absolute path lies on the host.
  std::string HostPath(const std::string& path) const { return dir_ + path; }
  bool Exists(const std::string& path) const;
  std::vector<uint8_t> Read(const std::string& path) const;
  // Writes the file, making its directories.
  void Write(const std::string& path, const std::vector<uint8_t>& bytes);
  void Remove(const std::string& path);
  // Makes the directory of an absolute path and its parents.
  void MakeDirectories(const std::string& path);

 private:
  std::string dir_;
};

// A zero-terminated path field of 256 bytes; empty when it is not an
// absolute path inside the directory (no parent steps).
std::string PathField(const uint8_t* field);

}  // namespace normal_world

#endif  // PLATFORM_NORMAL_WORLD_HOST_DIR_H_
