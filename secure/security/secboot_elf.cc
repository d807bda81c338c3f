/*
 * Turns a signed ELF file held in memory into checked segment ranges, then into pointers, then
 * into a verdict on its hash table. secboot_elf_parse must succeed first, because the other two
 * functions rely on its phnum, hash_index and segment ranges. secboot_elf_image_info then locates
 * the header, hash table, signature and certificate chain inside the hash segment, and
 * secboot_elf_check_digests compares that table with the file. The resulting pointers lead into
 * the caller's buffer, which must outlive them. No signature is verified here;
 * tzbsp_secboot_auth_image passes the description on to the policy for that.
 */
#include "secure/security/secboot_elf.h"

#include <string.h>

namespace {

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint64_t le64(const uint8_t* p) { return uint64_t{le32(p)} | uint64_t{le32(p + 4)} << 32; }

// Subtracts instead of adding, so a huge offset cannot wrap: offset 0xfffffffffffffff0 with size
// 0x20 would add up to 0x10 and seem to fit.
bool fits(uint64_t offset, uint64_t size, uint64_t length) {
  return offset <= length && size <= length - offset;
}

const uint8_t kZero[32] = {};

}  // namespace

extern "C" {

int secboot_elf_parse(const uint8_t* file, uint64_t length, secboot_elf* elf) {
  // 52 bytes is the 32-bit ELF header; the 64-bit branch asks for 64 before it reads its longer
  // fields.
  if (file == nullptr || elf == nullptr || length < 52) return -1;
  if (memcmp(file,
             "\x7f"
             "ELF",
             4) != 0 ||
      file[5] != 1)
    return -1;  // little-endian only
  memset(elf, 0, sizeof(*elf));
  uint64_t phoff;
  uint32_t phentsize, ehsize;
  if (file[4] == 2) {
    if (length < 64) return -1;
    elf->is64 = true;
    phoff = le64(file + 32);
    ehsize = 64;
    phentsize = le16(file + 54);
    elf->phnum = le16(file + 56);
    if (phentsize != 56) return -1;
  } else if (file[4] == 1) {
    phoff = le32(file + 28);
    ehsize = 52;
    phentsize = le16(file + 42);
    elf->phnum = le16(file + 44);
    if (phentsize != 32) return -1;
  } else {
    return -1;
  }
  // The first program header covers the ELF header and the table, so the
  // table must follow the header directly.
  if (phoff != ehsize || elf->phnum == 0 || elf->phnum > SECBOOT_MAX_PHDRS) return -1;
  // With five 64-bit headers this is 64 + 56 * 5 = 344.
  elf->phdr_end = ehsize + uint64_t{phentsize} * elf->phnum;
  if (!fits(0, elf->phdr_end, length)) return -1;
  bool found = false;
  for (uint32_t i = 0; i < elf->phnum; ++i) {
    const uint8_t* ph = file + phoff + uint64_t{phentsize} * i;
    secboot_phdr& p = elf->phdrs[i];
    p.type = le32(ph);
    if (elf->is64) {
      p.flags = le32(ph + 4);
      p.offset = le64(ph + 8);
      p.filesz = le64(ph + 32);
    } else {
      p.offset = le32(ph + 4);
      p.filesz = le32(ph + 16);
      p.flags = le32(ph + 24);
    }
    if (!fits(p.offset, p.filesz, length)) return -1;
    if (p.type == 0 && (p.flags & SECBOOT_SEGMENT_TYPE_MASK) == SECBOOT_HASH_SEGMENT_FLAGS) {
      if (found) return -1;
      found = true;
      elf->hash_index = i;
    }
  }
  return found ? 0 : -1;
}

int secboot_elf_image_info(const uint8_t* file, uint64_t length, const secboot_elf& elf,
                           secboot_image_info* info) {
  if (file == nullptr || info == nullptr) return -1;
  const secboot_phdr& hs = elf.phdrs[elf.hash_index];
  if (!fits(hs.offset, hs.filesz, length) || hs.filesz < SECBOOT_HEADER_SIZE) return -1;
  signed_image_header h;
  memcpy(&h, file + hs.offset, sizeof(h));
  // One 32-byte digest per program header, so five headers need a code_size of exactly 160.
  if (!secboot_header_ok(&h) || h.code_size != 32 * elf.phnum) return -1;
  // The first operand makes the sum 64-bit, so large sizes in the header cannot wrap to a small
  // total.
  uint64_t total =
      uint64_t{SECBOOT_HEADER_SIZE} + h.code_size + h.signature_size + h.cert_chain_size;
  if (total > hs.filesz) return -1;
  const uint8_t* base = file + hs.offset;
  memset(info, 0, sizeof(*info));
  info->header_ptr = base;
  info->header_len = SECBOOT_HEADER_SIZE;
  info->code_ptr = base + SECBOOT_HEADER_SIZE;
  info->code_len = h.code_size;
  info->signature_ptr = info->code_ptr + h.code_size;
  info->signature_len = h.signature_size;
  info->x509_chain_ptr = info->signature_ptr + h.signature_size;
  info->x509_chain_len = h.cert_chain_size;
  return 0;
}

int secboot_elf_check_digests(const uint8_t* file, const secboot_elf& elf,
                              const secboot_image_info& info, const secboot_hash_ops* hash) {
  if (info.code_len != 32 * elf.phnum) return -1;
  for (uint32_t i = 0; i < elf.phnum; ++i) {
    const uint8_t* entry = info.code_ptr + 32 * i;
    const secboot_phdr& p = elf.phdrs[i];
    uint8_t digest[32];
    // The zero digest stays the expected value for the hash segment, which cannot contain its own
    // hash, and for segments without file contents.
    const uint8_t* expected = kZero;
    if (i == 0) {
      if (secboot_hash(hash, 2, file, static_cast<uint32_t>(elf.phdr_end), nullptr, 0, digest,
                       sizeof(digest)) != 0) {
        return -1;
      }
      expected = digest;
    } else if (i != elf.hash_index && p.filesz != 0) {
      // secboot_hash gets a 32-bit length here, so a larger segment is refused, not hashed in
      // part.
      if (p.filesz > 0xffffffffu ||
          secboot_hash(hash, 2, file + p.offset, static_cast<uint32_t>(p.filesz), nullptr, 0,
                       digest, sizeof(digest)) != 0) {
        return -1;
      }
      expected = digest;
    }
    if (memcmp(entry, expected, 32) != 0) return -1;
  }
  return 0;
}

}  // extern "C"
