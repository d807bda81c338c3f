// Signed images of host-compiled apps and of the common library, made at
// test time for the kernel's ELF loader. An image is a metadata block (ELF
// header, program headers and a hash segment signed like the peripheral
// images of pil_image_test_support.h, for the trusted-app software type,
// the fused hardware id and kTestAppId) followed by its loadable segments:
// a code segment holding, at the entry, the name the image's host entry is
// registered under; the app's data segments; and the empty dynamic table
// and relocation segment the loader takes last.
#ifndef SECURE_APPS_APP_IMAGE_TEST_SUPPORT_H_
#define SECURE_APPS_APP_IMAGE_TEST_SUPPORT_H_

#include <cstring>
#include <vector>

#include "platform/vortal/vortal.h"
#include "secure/apps/app_deps.h"
#include "secure/apps/pil_image_test_support.h"
#include "secure/kernel/testing/host_kernel.h"

namespace app_image_test {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kAppSwType = 12;          // the software type apps are signed for
constexpr uint64_t kTestAppId = 0xcafe0075;  // the APP_ID of the signing certificate
constexpr uint64_t kPage = 0x1000;

// Secure boot on, with the images' test root as the fused root of trust:
// every load is then checked against the signature and chain as on a
// fused device. The debug policy keeps the kernel's events in the log.
inline void FuseTestRoot() {
  pil_test::FuseSecureBoot(
      pil_test::TestPki(pil_test::kFusedHwId, kAppSwType, kTestAppId).root_hash, true);
  tzbsp_test_debug_policy_flag(3);
}

struct DataSegment {
  Bytes bytes;  // the file bytes, zero-filled up to memsz
  uint64_t memsz;
  uint32_t flags = TZBSP_PERM_R | TZBSP_PERM_W;
};

struct HostImage {
  Bytes bytes;  // metadata, then the loadable segments back to back
  uint64_t meta_len = 0;
  uint64_t image_len() const { return bytes.size() - meta_len; }
  // Where the file bytes of loadable segment i (0 the code) start.
  size_t segment_at(size_t i) const { return meta_len + offsets[i]; }
  std::vector<size_t> offsets;
};

// elf_class 1 makes a 32-bit image, anything else a 64-bit one whose class
// byte is then set to elf_class.
inline HostImage MakeHostImage(const char* entry_name, const std::vector<DataSegment>& data,
                               uint8_t elf_class = 2) {
  const bool is32 = elf_class == 1;
  std::vector<pil_test::Segment> segs;
  Bytes code(TZBSP_HOST_ENTRY_NAME_LEN, 0);
  std::memcpy(code.data(), entry_name, strnlen(entry_name, code.size()));
  uint64_t at = 0;
  segs.push_back({at, kPage, code, TZBSP_PERM_R | TZBSP_PERM_X});
  at += kPage;
  for (const DataSegment& d : data) {
    segs.push_back({at, d.memsz, d.bytes, d.flags});
    at += (d.memsz + kPage - 1) & ~(kPage - 1);
  }
  segs.push_back({at, kPage, Bytes(is32 ? 8 : 16, 0), TZBSP_PERM_R | TZBSP_PERM_W});  // DT_NULL
  at += kPage;
  segs.push_back({at, kPage, Bytes(is32 ? 8 : 24, 0), TZBSP_PERM_R});  // no relocations
  pil_test::PilImage meta =
      pil_test::MakeMeta(is32, segs, 0, pil_test::kFusedHwId, {}, {}, kAppSwType, kTestAppId);
  HostImage out;
  out.bytes = meta.meta;
  out.meta_len = meta.meta.size();
  for (const pil_test::Segment& s : segs) {
    out.offsets.push_back(out.bytes.size() - out.meta_len);
    out.bytes.insert(out.bytes.end(), s.bytes.begin(), s.bytes.end());
  }
  if (!is32) out.bytes[4] = elf_class;
  return out;
}

// The common library's image: its entry binds to vortal_entry; its data
// segment starts with the library's kernel table, and a second one is
// zero-filled.
inline HostImage VortalImage(uint8_t elf_class) {
  const uint64_t table = vortal_host_register();
  Bytes first(64, 0);
  std::memcpy(first.data(), &table, sizeof(table));
  return MakeHostImage(kVortalEntryName, {{first, kPage}, {{}, 2 * kPage}}, elf_class);
}

}  // namespace app_image_test

#endif  // SECURE_APPS_APP_IMAGE_TEST_SUPPORT_H_
