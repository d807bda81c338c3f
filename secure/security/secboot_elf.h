// Signed ELF images: finding the hash segment (the program header of type
// NULL whose flags carry segment type 2, 0x2000000) of a 32- or 64-bit
// little-endian ELF file, and checking its hash table against the file: entry
// 0 is the SHA-256 of the ELF header and program-header table, each segment
// with file contents has the SHA-256 of those contents, and the hash
// segment's own entry and those of empty segments are zero.
#ifndef SECURE_SECURITY_SECBOOT_ELF_H_
#define SECURE_SECURITY_SECBOOT_ELF_H_

#include <stdint.h>

#include "secure/security/secboot.h"

constexpr uint32_t SECBOOT_HASH_SEGMENT_FLAGS = 0x2000000;
constexpr uint32_t SECBOOT_SEGMENT_TYPE_MASK = 0x7000000;
constexpr uint32_t SECBOOT_MAX_PHDRS = 64;

struct secboot_phdr {
  uint32_t type;
  uint32_t flags;
  uint64_t offset;
  uint64_t filesz;
};

struct secboot_elf {
  bool is64;
  uint32_t phnum;
  uint64_t phdr_end;  // bytes of the ELF header and program-header table
  secboot_phdr phdrs[SECBOOT_MAX_PHDRS];
  uint32_t hash_index;  // the hash segment's program header
};

extern "C" {

// Reads the ELF header and program headers; every segment's file contents
// must lie inside the file. 0, or -1 (not such an ELF file, no or two hash
// segments, more than 64 program headers).
int secboot_elf_parse(const uint8_t* file, uint64_t length, secboot_elf* elf);

// Fills the image description from the hash segment: 0, or -1 when its
// header is malformed, its parts do not fit in it, or its hash table does
// not hold one digest per program header.
int secboot_elf_image_info(const uint8_t* file, uint64_t length, const secboot_elf& elf,
                           secboot_image_info* info);

// Compares the hash table with the file's contents (SHA-256 through the
// hash table given). 0, or -1 on any mismatch or hash failure.
int secboot_elf_check_digests(const uint8_t* file, const secboot_elf& elf,
                              const secboot_image_info& info, const secboot_hash_ops* hash);

}  // extern "C"

#endif  // SECURE_SECURITY_SECBOOT_ELF_H_
