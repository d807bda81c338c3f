// Input helpers shared by the fuzz targets.
#ifndef FUZZ_COMMON_FUZZ_INPUT_H_
#define FUZZ_COMMON_FUZZ_INPUT_H_

#include <stddef.h>
#include <stdint.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/common/fuzz_fail.h"

// Reads the input byte by byte; zeros once it runs out, so that a short
// input still drives a whole step.
struct FuzzReader {
  const uint8_t* p;
  size_t n;
  uint8_t Byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
};

// The device configuration blob in the file, read on the first call and kept for the later ones;
// fails the run if the file is missing or empty.
inline const std::vector<char>& FuzzDevcfgOnce(const char* path) {
  static std::vector<char> bytes;
  if (bytes.empty()) {
    std::ifstream f(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    if (bytes.empty()) fuzz_fail("no device configuration at %s", path);
  }
  return bytes;
}

#endif  // FUZZ_COMMON_FUZZ_INPUT_H_
