/*
 * Each object makes its own directory, and the paths write() returns into it stay valid only until
 * that object is destroyed.
 */
#ifndef VISION_ESM_ESM_TEST_FILES_H_
#define VISION_ESM_ESM_TEST_FILES_H_

// A temporary directory for stream tests, removed with everything in it.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

class TestDir {
 public:
  TestDir() {
    std::string pattern = testing::TempDir() + "esm_test_XXXXXX";
    // mkdtemp overwrites the X characters in place, so pattern then holds the real name.
    path_ = mkdtemp(&pattern[0]) != nullptr ? pattern : "";
    // mkdtemp creates with mode 0700; this lets other users read and enter.
    chmod(path_.c_str(), 0755);
  }
  ~TestDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }

  const std::string& path() const { return path_; }

  std::string write(const std::string& nameA, const std::string& bytesA) const {
    std::string file = path_ + "/" + nameA;
    FILE* f = fopen(file.c_str(), "wb");
    if (f != nullptr) {
      fwrite(bytesA.data(), 1, bytesA.size(), f);
      fclose(f);
    }
    return file;
  }

 private:
  std::string path_;
};

#endif  // VISION_ESM_ESM_TEST_FILES_H_
