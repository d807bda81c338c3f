// Test images of the peripheral image loader: metadata whose hash segment
// is signed with keys and certificates made by the openssl tool.
#ifndef SECURE_APPS_PIL_IMAGE_TEST_SUPPORT_H_
#define SECURE_APPS_PIL_IMAGE_TEST_SUPPORT_H_

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/soc/soc.h"
#include "secure/kernel/target_layout.h"
#include "secure/security/secboot_test_support.h"

namespace pil_test {

using namespace secboot_test;
using crypto_test::Bytes;

constexpr uint64_t kChipId = 0x0009a0e1;
constexpr uint64_t kFusedHwId = kChipId << 32 | 0x00010000;
constexpr uint32_t kSwType = 4;  // subsystem 1's image type

struct Segment {
  uint64_t paddr;
  uint64_t memsz;
  Bytes bytes;
  uint32_t flags = 5;
};

template <typename T>
void Put(Bytes& b, size_t at, T v) {
  if (b.size() < at + sizeof(T)) b.resize(at + sizeof(T));
  std::memcpy(b.data() + at, &v, sizeof(T));
}

inline Bytes Sha(const uint8_t* p, size_t n) {
  Bytes d(32);
  SHA256(p, n, d.data());
  return d;
}

// The chain every signed test image carries: a root and CA per hardware id
// (fused or none), and an attestation certificate per software type and
// app id (an APP_ID field when not 0).
struct Pki {
  Cert root, ca, att;
  Bytes root_hash;
};
inline const Pki& TestPki(uint64_t hw_id, uint32_t sw_type = kSwType, uint64_t app_id = 0) {
  static std::map<std::tuple<bool, uint32_t, uint64_t>, Pki>* pki = nullptr;
  if (pki == nullptr) pki = new std::map<std::tuple<bool, uint32_t, uint64_t>, Pki>;
  Pki& first = (*pki)[{hw_id != 0, kSwType, 0}];
  if (first.root.der.empty()) {
    first.root = SelfSigned(Key(2048), "/CN=Pil Root", kRootExt);
    first.ca = Issue(Key(2048), "/CN=Pil CA", first.root, kCaExt);
  }
  Pki& p = (*pki)[{hw_id != 0, sw_type, app_id}];
  if (p.att.der.empty()) {
    p.root = first.root;
    p.ca = first.ca;
    p.att =
        Issue(Key(2048),
              "/CN=pil" + Ou("SW_ID", sw_type) + Ou("HW_ID", hw_id) +
                  (app_id != 0 ? Ou("APP_ID", app_id) : std::string()) + OuRaw("0000", "SHA256"),
              p.ca, kAttestExt);
    p.root_hash = Sha256(p.root.der);
  }
  return p;
}

// The fuses of secure boot for image class 1, on or off, with root_hash as
// the first fused key hash and the chip id of kFusedHwId; before anything
// reads the secure-boot state.
inline void FuseSecureBoot(const Bytes& root_hash, bool on) {
  soc::PokeRegister(tzbsp_layout::kSecbootChipId, kChipId);
  for (int i = 0; i < 32; i += 4) {
    uint32_t w;
    std::memcpy(&w, root_hash.data() + i, 4);
    soc::PokeRegister(tzbsp_layout::kSecbootKeyHash1 + i, w);
  }
  soc::PokeRegister(tzbsp_layout::kSecbootClassBase + 4, (on ? 1u << 5 : 0) | 1u << 4);
}

// Metadata of an image: ELF header, program headers (a NULL header over
// both, the hash segment, then one PT_LOAD per segment) and the signed hash
// segment, whose table has the SHA-256 of the headers and of each segment.
struct PilImage {
  Bytes meta;
  size_t ehdr_len = 0;
};
// digests: the segments' hash-table entries, when not their SHA-256;
// sw_type and app_id: what the image is signed for (TestPki).
inline PilImage MakeMeta(bool is32, const std::vector<Segment>& segs, uint64_t entry,
                         uint64_t hw_id, const Bytes& extra = {},
                         const std::vector<Bytes>& digests = {}, uint32_t sw_type = kSwType,
                         uint64_t app_id = 0) {
  const Pki& pki = TestPki(hw_id, sw_type, app_id);
  const uint32_t n = static_cast<uint32_t>(segs.size()) + 2;
  const size_t h = is32 ? 52 : 64, pe = is32 ? 32 : 56;
  // Padded to whole words: what follows the chain is read in words.
  const uint32_t chain = static_cast<uint32_t>(
      (pki.att.der.size() + pki.ca.der.size() + pki.root.der.size() + 64 + 3) & ~size_t{3});
  const uint64_t hash_size = 40 + 32 * n + 256 + chain + extra.size();
  Bytes m(h + pe * n, 0);
  const uint8_t ident[8] = {0x7f, 'E', 'L', 'F', static_cast<uint8_t>(is32 ? 1 : 2), 1, 1, 0};
  std::memcpy(m.data(), ident, 8);
  Put<uint16_t>(m, 16, 2);
  if (is32) {
    Put<uint32_t>(m, 24, static_cast<uint32_t>(entry));
    Put<uint32_t>(m, 28, 52);
    Put<uint16_t>(m, 40, 52);
    Put<uint16_t>(m, 42, 32);
    Put<uint16_t>(m, 44, static_cast<uint16_t>(n));
  } else {
    Put<uint64_t>(m, 24, entry);
    Put<uint64_t>(m, 32, 64);
    Put<uint16_t>(m, 52, 64);
    Put<uint16_t>(m, 54, 56);
    Put<uint16_t>(m, 56, static_cast<uint16_t>(n));
  }
  auto phdr = [&](uint32_t i, uint32_t type, uint32_t flags, uint64_t paddr, uint64_t filesz,
                  uint64_t memsz) {
    const size_t at = h + pe * i;
    Put<uint32_t>(m, at, type);
    if (is32) {
      Put<uint32_t>(m, at + 8, static_cast<uint32_t>(paddr));
      Put<uint32_t>(m, at + 12, static_cast<uint32_t>(paddr));
      Put<uint32_t>(m, at + 16, static_cast<uint32_t>(filesz));
      Put<uint32_t>(m, at + 20, static_cast<uint32_t>(memsz));
      Put<uint32_t>(m, at + 24, flags);
    } else {
      Put<uint32_t>(m, at + 4, flags);
      Put<uint64_t>(m, at + 16, paddr);
      Put<uint64_t>(m, at + 24, paddr);
      Put<uint64_t>(m, at + 32, filesz);
      Put<uint64_t>(m, at + 40, memsz);
    }
  };
  phdr(0, 0, 0, 0, h + pe * n, 0);
  phdr(1, 0, 0x2000000, 0, hash_size, 0);
  for (size_t i = 0; i < segs.size(); ++i) {
    phdr(static_cast<uint32_t>(i + 2), 1, segs[i].flags, segs[i].paddr, segs[i].bytes.size(),
         segs[i].memsz);
  }
  Bytes table(32 * n, 0);
  Bytes d = Sha(m.data(), m.size());
  std::memcpy(table.data(), d.data(), 32);
  for (size_t i = 0; i < segs.size(); ++i) {
    d = i < digests.size() ? digests[i] : Sha(segs[i].bytes.data(), segs[i].bytes.size());
    std::memcpy(table.data() + 32 * (i + 2), d.data(), 32);
  }
  ImageRecipe r;
  r.chain = {&pki.att, &pki.ca, &pki.root};
  r.signing_key = pki.att.key;
  r.sw_id = sw_type;
  r.hw_id = hw_id;
  r.code = table;
  r.chain_size = chain;
  SignedImage img = MakeImage(r);
  PilImage out;
  out.ehdr_len = h;
  out.meta = m;
  for (const Bytes* part : {&img.header, &img.code, &img.signature, &img.chain}) {
    out.meta.insert(out.meta.end(), part->begin(), part->end());
  }
  out.meta.insert(out.meta.end(), extra.begin(), extra.end());
  EXPECT_EQ(out.meta.size(), m.size() + hash_size);
  return out;
}

inline Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + 13 * i);
  return b;
}

}  // namespace pil_test

#endif  // SECURE_APPS_PIL_IMAGE_TEST_SUPPORT_H_
