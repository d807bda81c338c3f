// Test images of the peripheral image loader and a device to load them on:
// metadata whose hash segment is signed with keys and certificates made by
// the openssl tool, and a kernel with the loader started over the OEM
// configuration's subsystem window, whose memory belongs to a peripheral VM.
#ifndef SECURE_APPS_PIL_TEST_SUPPORT_H_
#define SECURE_APPS_PIL_TEST_SUPPORT_H_

#include "secure/apps/pil.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstring>
#include <string>
#include <vector>

#include "secure/access/ac_range.h"
#include "secure/crypto/ce_api.h"
#include "secure/crypto/ce_engine.h"
#include "secure/kernel/fatal.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/kernel_test_fixture.h"
#include "secure/kernel/phys.h"
#include "secure/security/keystore.h"
#include "secure/security/secboot_test_support.h"
#include "secure/security/ssd.h"
#include "secure/security/ssd_test_support.h"

namespace pil_test {

using namespace secboot_test;
using crypto_test::Bytes;

constexpr uint64_t kChipId = 0x0009a0e1;
constexpr uint64_t kFusedHwId = kChipId << 32 | 0x00010000;
// The subsystem window of the fixture's OEM configuration starts here; the
// test's memory covers its first 4 MiB.
constexpr uint64_t kWindow = 0x8b000000;
constexpr uint64_t kMemory = 0x400000;
constexpr uint64_t kMeta = kWindow + 0x3f0000;  // metadata, above the images
constexpr uint32_t kSwType = 4;                 // subsystem 1's image type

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

// The chain every signed test image carries.
struct Pki {
  Cert root, ca, att;
  Bytes root_hash;
};
inline const Pki& TestPki(uint64_t hw_id) {
  static Pki* pki[2] = {};
  Pki*& p = pki[hw_id != 0];
  if (p == nullptr) {
    p = new Pki;
    p->root = SelfSigned(Key(2048), "/CN=Pil Root", kRootExt);
    p->ca = Issue(Key(2048), "/CN=Pil CA", p->root, kCaExt);
    p->att = Issue(Key(2048),
                   "/CN=pil" + Ou("SW_ID", kSwType) + Ou("HW_ID", hw_id) + OuRaw("0000", "SHA256"),
                   p->ca, kAttestExt);
    p->root_hash = Sha256(p->root.der);
  }
  return *p;
}

// Metadata of an image: ELF header, program headers (a NULL header over
// both, the hash segment, then one PT_LOAD per segment) and the signed hash
// segment, whose table has the SHA-256 of the headers and of each segment.
struct PilImage {
  Bytes meta;
  size_t ehdr_len = 0;
};
// digests: the segments' hash-table entries, when not their SHA-256.
inline PilImage MakeMeta(bool is32, const std::vector<Segment>& segs, uint64_t entry,
                         uint64_t hw_id, const Bytes& extra = {},
                         const std::vector<Bytes>& digests = {}) {
  const Pki& pki = TestPki(hw_id);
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
  r.sw_id = kSwType;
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

class PilTest : public KernelTest, public ssd_test::SsdMaker {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    tzbsp_heap_deinit();  // the heap is laid out afresh in the reset memory
    tzbsp_pil_reset();    // copies of the last test's heap are forgotten
    tzbsp_ce_driver_forget();
    tzbsp_ce_api_forget();
    tzbsp_keystore_reset();
    tzbsp_ssd_reset();
    tzbsp_oem_reset();
    LoadDevcfgFixture("devcfg_fixture_pil");
    memory_ = static_cast<uint8_t*>(soc::MapArena(kWindow, memory_size_));
    ASSERT_NE(memory_, nullptr);
    // The window's pages belong to a peripheral VM (VM 4, read-write).
    for (uint64_t pa = kWindow; pa < kWindow + memory_size_; pa += 0x1000) {
      g_tzbsp_ac_table.owners[(pa - g_tzbsp_ac_table.ddr_base) / 0x1000] = 0x24;
    }
    soc::PokeRegister(tzbsp_layout::kSecbootChipId, kChipId);
    SecureBoot(secure_);
    tzbsp_test_debug_policy_flag(3);  // events reach the log
    ASSERT_EQ(tzbsp_pil_init(), 0) << soc::LogText();
    tzbsp_pil_set_hyp_flag(false);  // shutdown and start run their hooks
  }

  // Secure boot fused on (with the test root) or off, before anything reads
  // the secure-boot state.
  void SecureBoot(bool on) {
    const Bytes& hash = TestPki(kFusedHwId).root_hash;
    for (int i = 0; i < 32; i += 4) {
      uint32_t w;
      std::memcpy(&w, hash.data() + i, 4);
      soc::PokeRegister(tzbsp_layout::kSecbootKeyHash1 + i, w);
    }
    soc::PokeRegister(tzbsp_layout::kSecbootClassBase + 4, (on ? 1u << 5 : 0) | 1u << 4);
  }

  void Place(uint64_t pa, const Bytes& b) {
    ASSERT_GE(pa, kWindow);
    ASSERT_LE(pa + b.size(), kWindow + memory_size_);
    std::memcpy(memory_ + (pa - kWindow), b.data(), b.size());
  }

  int Init(uint32_t id, const PilImage& img) {
    Place(meta_at_, img.meta);
    Mark();
    return tzbsp_pil_init_image_smc(id, meta_at_, results_);
  }

  void Mark() { mark_ = soc::LogText().size(); }
  bool Logged(uint32_t event) const {
    char text[16];
    snprintf(text, sizeof(text), "(%x", event);
    const std::string log = soc::LogText();
    return log.find(text, mark_ <= log.size() ? mark_ : 0) != std::string::npos;
  }

  // The entry of the boot region record and its digest's soundness.
  void ExpectRecord(uint32_t id, uint64_t start, uint64_t size) {
    const auto* r = static_cast<const uint8_t*>(phys_ptr(tzbsp_region_table_addr(), 256));
    ASSERT_NE(r, nullptr);
    uint64_t got[2];
    std::memcpy(got, r + 16 * id, 16);
    EXPECT_EQ(got[0], start);
    EXPECT_EQ(got[1], size);
    EXPECT_EQ(Sha(r, 224), Bytes(r + 224, r + 256)) << "record digest";
  }

  bool secure_ = true;
  uint64_t memory_size_ = kMemory;  // mapped from kWindow
  uint64_t meta_at_ = kMeta;
  uint8_t* memory_ = nullptr;
  uint64_t results_[3] = {};
  size_t mark_ = 0;
};

}  // namespace pil_test

#endif  // SECURE_APPS_PIL_TEST_SUPPORT_H_
