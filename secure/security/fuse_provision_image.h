// Builds fuse-provisioning images for tests and fuzz seeds: the header
// (magics, version, header length, section count, section table), the
// digest slot after the covered bytes, and the sections with their entries
// after it. The digest is left zero; the caller seals the image with a
// SHA-256 of the covered bytes from its own reference.
#ifndef SECURE_SECURITY_FUSE_PROVISION_IMAGE_H_
#define SECURE_SECURITY_FUSE_PROVISION_IMAGE_H_

#include <stdint.h>

#include <cstring>
#include <vector>

#include "secure/security/fuse_provision.h"

namespace fuse_prov {

struct Entry {
  uint32_t fuse_class;
  uint32_t row;  // raw window
  uint32_t low;
  uint32_t high;
  uint32_t skip;
};

struct Section {
  uint16_t type;  // TZBSP_FUSE_PROV_SECTION_*
  std::vector<Entry> entries;
  uint32_t kind = 1;
  // Overrides of the stated byte size and count (-1: from the entries) and
  // of the offset the table gives (-1: where the builder puts the section).
  int64_t size = -1;
  int64_t count = -1;
  int64_t offset = -1;
};

struct Image {
  uint32_t magic0 = TZBSP_FUSE_PROV_MAGIC0;
  uint32_t magic1 = TZBSP_FUSE_PROV_MAGIC1;
  uint32_t version = TZBSP_FUSE_PROV_VERSION;
  std::vector<Section> sections;
  // -1: 32 plus the table, so the table lies inside the header.
  int64_t header_length = -1;
  // -1: the number of sections.
  int64_t section_count = -1;

  uint32_t HeaderLength() const {
    return header_length >= 0 ? static_cast<uint32_t>(header_length)
                              : TZBSP_FUSE_PROV_MIN_HEADER + 8 * Count();
  }
  uint32_t Count() const {
    return section_count >= 0 ? static_cast<uint32_t>(section_count)
                              : static_cast<uint32_t>(sections.size());
  }
  // The bytes the digest covers; the digest follows them.
  uint32_t Covered() const { return 0x10 + HeaderLength() + 8 * Count(); }

  // The image with a zero digest, at least the header and table long.
  std::vector<uint8_t> Build() const {
    uint32_t end = Covered() + 32;
    const uint32_t table_end = TZBSP_FUSE_PROV_TABLE + 8 * static_cast<uint32_t>(sections.size());
    if (end < table_end) end = table_end;
    std::vector<uint8_t> out(end, 0);
    Put(out, 0x00, magic0);
    Put(out, 0x04, magic1);
    Put(out, 0x08, version);
    Put(out, 0x0c, HeaderLength());
    Put(out, 0x20, Count());
    for (size_t i = 0; i < sections.size(); ++i) {
      const Section& s = sections[i];
      const uint32_t at = static_cast<uint32_t>(out.size());
      const uint32_t n = static_cast<uint32_t>(s.entries.size());
      out.resize(at + TZBSP_FUSE_PROV_ENTRIES + n * TZBSP_FUSE_PROV_ENTRY_SIZE, 0);
      Put(out, at, s.kind);
      Put(out, at + 4,
          s.size >= 0 ? static_cast<uint32_t>(s.size) : n * TZBSP_FUSE_PROV_ENTRY_SIZE);
      Put(out, at + 8, s.count >= 0 ? static_cast<uint32_t>(s.count) : n);
      for (uint32_t k = 0; k < n; ++k) {
        const Entry& e = s.entries[k];
        const uint32_t p = at + TZBSP_FUSE_PROV_ENTRIES + k * TZBSP_FUSE_PROV_ENTRY_SIZE;
        Put(out, p, e.fuse_class);
        Put(out, p + 4, e.row);
        Put(out, p + 8, e.low);
        Put(out, p + 12, e.high);
        Put(out, p + 16, e.skip);
      }
      const uint32_t table = TZBSP_FUSE_PROV_TABLE + 8 * static_cast<uint32_t>(i);
      Put(out, table, s.offset >= 0 ? static_cast<uint32_t>(s.offset) : at);
      out[table + 4] = static_cast<uint8_t>(s.type);
      out[table + 5] = static_cast<uint8_t>(s.type >> 8);
    }
    return out;
  }

  static void Put(std::vector<uint8_t>& out, uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
};

}  // namespace fuse_prov

#endif  // SECURE_SECURITY_FUSE_PROVISION_IMAGE_H_
