// The peripheral image loader over images signed with keys and certificates
// made by the openssl tool: the subsystem masks and refusals, the metadata
// copy and its bound, the header digest under and without secure boot,
// region declaration, relocation and placement, and the boot region record
// whose digest is checked with OpenSSL's SHA-256.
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

namespace {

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

Bytes Sha(const uint8_t* p, size_t n) {
  Bytes d(32);
  SHA256(p, n, d.data());
  return d;
}

// The chain every signed test image carries.
struct Pki {
  Cert root, ca, att;
  Bytes root_hash;
};
const Pki& TestPki(uint64_t hw_id) {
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
PilImage MakeMeta(bool is32, const std::vector<Segment>& segs, uint64_t entry, uint64_t hw_id,
                  const Bytes& extra = {}) {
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
    d = Sha(segs[i].bytes.data(), segs[i].bytes.size());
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

Bytes Pattern(size_t n, uint8_t seed) {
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
    memory_ = static_cast<uint8_t*>(soc::MapArena(kWindow, kMemory));
    ASSERT_NE(memory_, nullptr);
    // The window's pages belong to a peripheral VM (VM 4, read-write).
    for (uint64_t pa = kWindow; pa < kWindow + kMemory; pa += 0x1000) {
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
    ASSERT_LE(pa + b.size(), kWindow + kMemory);
    std::memcpy(memory_ + (pa - kWindow), b.data(), b.size());
  }

  int Init(uint32_t id, const PilImage& img) {
    Place(kMeta, img.meta);
    Mark();
    return tzbsp_pil_init_image_smc(id, kMeta, results_);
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
  uint8_t* memory_ = nullptr;
  uint64_t results_[3] = {};
  size_t mark_ = 0;
};

TEST_F(PilTest, SubsystemMasksAndTheTrustedAppIdRefusals) {
  for (uint32_t id = 0; id < 16; ++id) {
    results_[0] = 7;
    ASSERT_EQ(tzbsp_pil_is_supported_smc(id, results_), 0);
    EXPECT_EQ(results_[0], id < 14 ? (0x3282u >> id) & 1 : 0u) << id;
    ASSERT_EQ(tzbsp_pil_is_mandated_smc(id, results_), 0);
    EXPECT_EQ(results_[0], id < 14 ? (0x3202u >> id) & 1 : 0u) << id;
  }
  Mark();
  ASSERT_EQ(tzbsp_pil_is_supported_smc(10, results_), 0);
  EXPECT_EQ(results_[0], 0u);
  EXPECT_TRUE(Logged(0x7000005));
  ASSERT_EQ(tzbsp_pil_is_supported_smc(7, results_), 0);
  EXPECT_EQ(results_[0], 1u);
  EXPECT_EQ(tzbsp_pil_is_supported_smc(1, nullptr), -18);

  // Subsystem 7 is the trusted-app loader's: the normal world cannot drive it.
  struct {
    const char* what;
    int rc;
    uint32_t event;
  } refusals[] = {
      {"init image", tzbsp_pil_init_image_smc(7, kMeta, results_), 0x300001e},
      {"auth and reset", tzbsp_pil_auth_reset_smc(7, results_), 0x300002b},
      {"memory set-up", tzbsp_pil_mem_setup_smc(7, kWindow, 0x1000, results_), 0x3000013},
      {"shutdown", tzbsp_pil_shutdown_smc(7, results_), 0x3000018},
  };
  for (const auto& r : refusals) {
    EXPECT_EQ(r.rc, -16) << r.what;
    EXPECT_TRUE(Logged(r.event)) << r.what;
  }
  // An index past the record's 14 entries.
  results_[0] = results_[1] = 9;
  EXPECT_EQ(tzbsp_pil_get_subsys_region_smc(14, results_), -1);
  EXPECT_EQ(results_[0], 0u);
  EXPECT_EQ(results_[1], 0u);
}

TEST_F(PilTest, Elf32MetadataIsWidenedIntoABoundedCopy) {
  Segment seg = {kWindow + 0x1000, 0x1000, Pattern(0x300, 1)};
  PilImage img = MakeMeta(true, {seg}, kWindow + 0x1010, kFusedHwId);
  ASSERT_EQ(Init(1, img), 0) << soc::LogText();
  const tzbsp_pil_subsys* s = tzbsp_pil_get_subsys(1);
  ASSERT_NE(s->copy, nullptr);
  EXPECT_EQ(s->state, TZBSP_PIL_STATE_AUTHENTICATED);
  EXPECT_EQ(s->phnum, 3u);
  EXPECT_EQ(s->is32, 1);
  // 64 + 3 x 56 + 40 + 3 x 32 bytes: the headers in their 64-bit form.
  EXPECT_EQ(s->hash_table + s->hash_table_len - s->copy, 368);
  const auto* e = reinterpret_cast<const tzbsp_pil_ehdr*>(s->copy);
  EXPECT_EQ(e->entry, kWindow + 0x1010);
  EXPECT_EQ(e->phnum, 3);
  EXPECT_EQ(s->phdrs[2].type, 1u);
  EXPECT_EQ(s->phdrs[2].paddr, seg.paddr);
  EXPECT_EQ(s->phdrs[2].filesz, 0x300u);
  EXPECT_EQ(s->phdrs[2].memsz, 0x1000u);
  EXPECT_EQ(s->phdrs[2].flags, 5u);

  // 46 program headers would need 104 + 46 x 88 = 4152 bytes.
  Bytes big(52 + 46 * 32 + 40 + 46 * 32, 0);
  std::memcpy(big.data(), img.meta.data(), 52);
  Put<uint16_t>(big, 44, 46);
  Put<uint32_t>(big, 52 + 32 + 24, 0x2000000);
  Place(kMeta, big);
  Mark();
  EXPECT_EQ(tzbsp_pil_init_image_smc(1, kMeta, results_), -1);
  EXPECT_TRUE(Logged(0x3000028));
  EXPECT_EQ(s->state, TZBSP_PIL_STATE_IDLE);
  EXPECT_EQ(s->copy, nullptr);
}

TEST_F(PilTest, HeaderDigestMismatchIsFatalOnlyWithSecureBoot) {
  for (bool secure : {true, false}) {
    SCOPED_TRACE(secure ? "secure boot" : "no secure boot");
    if (!secure) {
      secure_ = false;
      SetUp();  // a fresh device with the other fuse state
    }
    Segment seg = {kWindow, 0x1000, Pattern(0x800, 2)};
    PilImage img = MakeMeta(false, {seg}, kWindow, secure ? kFusedHwId : 0);
    Put<uint32_t>(img.meta, 48, 0x1234);  // e_flags: not covered by the signature
    EXPECT_EQ(Init(1, img), secure ? -1 : 0) << soc::LogText();
    EXPECT_TRUE(Logged(0x3000040));
    EXPECT_EQ(Logged(0x3000056), secure);
  }
}

// Declared regions: too small, elsewhere (the image moves), overlapping.
TEST_F(PilTest, RegionsRelocationAndOverlap) {
  const Segment a = {kWindow + 0x2000, 0x2000, Pattern(0x1800, 3)};
  const Segment b = {kWindow + 0x4000, 0x1800, Pattern(0x1000, 4), 6};
  const PilImage img = MakeMeta(false, {a, b}, kWindow + 0x2008, kFusedHwId);
  // A region smaller than the 0x4000-byte span.
  ASSERT_EQ(tzbsp_pil_mem_setup_smc(1, kWindow + 0x100000, 0x3000, results_), 0);
  ASSERT_EQ(Init(1, img), 0) << soc::LogText();
  Mark();
  EXPECT_EQ(tzbsp_pil_auth_reset_smc(1, results_), -1);
  EXPECT_TRUE(Logged(0x3000098));
  EXPECT_TRUE(Logged(0x3000096));

  // A larger region at another address: segments and entry move by delta.
  const uint64_t at = kWindow + 0x200000, delta = at - (kWindow + 0x2000);
  ASSERT_EQ(tzbsp_pil_shutdown_smc(1, results_), 0);
  ASSERT_EQ(tzbsp_pil_mem_setup_smc(1, at, 0x10000, results_), 0);
  ExpectRecord(1, at, 0x10000);
  ASSERT_EQ(Init(1, img), 0) << soc::LogText();
  Place(a.paddr + delta, a.bytes);
  Place(b.paddr + delta, b.bytes);
  std::memset(memory_ + (b.paddr + delta + b.bytes.size() - kWindow), 0xee, 0x800);
  ASSERT_EQ(tzbsp_pil_auth_reset_smc(1, results_), 0) << soc::LogText();
  EXPECT_EQ(tzbsp_pil_get_subsys(1)->state, TZBSP_PIL_STATE_RUNNING);
  for (uint64_t k = b.bytes.size(); k < b.memsz; ++k) {
    ASSERT_EQ(memory_[b.paddr + delta + k - kWindow], 0) << "zero fill " << k;
  }
  results_[0] = 0;
  ASSERT_EQ(tzbsp_pil_get_subsys_region_smc(1, results_), 0);
  EXPECT_EQ(results_[0], at);
  EXPECT_EQ(results_[1], 0x10000u);

  // With [s, e) declared for subsystem 1, another subsystem may start at e
  // but not a page before it.
  const uint64_t e = at + 0x10000;
  Mark();
  EXPECT_EQ(tzbsp_pil_mem_setup_smc(12, e - 0x1000, 0x3000, results_), -110);
  EXPECT_TRUE(Logged(0x7000091));
  EXPECT_EQ(tzbsp_pil_mem_setup_smc(12, at - 0x2000, 0x20000, results_), -110) << "around it";
  EXPECT_EQ(tzbsp_pil_mem_setup_smc(12, e, 0x3000, results_), 0);
  ExpectRecord(12, e, 0x3000);
  ExpectRecord(1, at, 0x10000);
  // Running subsystems keep their region.
  EXPECT_EQ(tzbsp_pil_mem_setup_smc(1, kWindow, 0x1000, results_), -2);
  // Outside the subsystem window nothing is stored.
  EXPECT_EQ(tzbsp_pil_mem_setup_smc(13, 0x90000000, 0x1000, results_), -16);
  EXPECT_FALSE(tzbsp_pil_region_declared(13));
}

// A segment placement or content the loader must refuse.
TEST_F(PilTest, AuthResetRefusals) {
  struct Case {
    const char* what;
    Segment seg;
    uint64_t entry;
    bool corrupt;
    std::vector<uint32_t> events;
  } cases[] = {
      {"memory size below file size",
       {kWindow, 0x800, Pattern(0x1000, 5)},
       kWindow,
       false,
       {0x3000041, 0x3000047}},
      {"segment bytes changed after signing",
       {kWindow, 0x1000, Pattern(0x1000, 6)},
       kWindow,
       true,
       {0x3000045, 0x300004b}},
      {"entry outside the image",
       {kWindow, 0x1000, Pattern(0x100, 7)},
       kWindow + 0x10000,
       false,
       {0x3000057, 0x3000059}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(tzbsp_pil_shutdown_smc(1, results_), 0);
    ASSERT_EQ(Init(1, MakeMeta(false, {c.seg}, c.entry, kFusedHwId)), 0) << soc::LogText();
    Bytes bytes = c.seg.bytes;
    if (c.corrupt) bytes[10] ^= 1;
    Place(c.seg.paddr, bytes);
    Mark();
    EXPECT_EQ(tzbsp_pil_auth_reset_smc(1, results_), -1);
    for (uint32_t ev : c.events) EXPECT_TRUE(Logged(ev)) << std::hex << ev;
    EXPECT_NE(tzbsp_pil_get_subsys(1)->state, TZBSP_PIL_STATE_RUNNING);
  }
}

// A download-encrypted image whose region lies elsewhere: its segment is
// decrypted where it was moved to, and the bytes at the address the image
// was linked for stay untouched.
TEST_F(PilTest, RelocatedDownloadImageIsDecryptedAtItsFinalPlace) {
  secure_ = false;  // the SSD keystore's entries are those of an open device
  SetUp();
  OpenKeystore();
  const Bytes plain = Pattern(0x1000, 8);
  const Bytes cipher = Encrypt(plain, iek_, SegmentIv(0));
  ASSERT_EQ(cipher.size(), plain.size());
  const std::string md = Metadata(ssd_test::Wrapping());
  Bytes extra(md.begin(), md.end());
  while (extra.size() % 4 != 0) extra.push_back(0);
  const Segment seg = {kWindow + 0x1000, 0x2000, plain};
  const PilImage img = MakeMeta(false, {seg}, kWindow + 0x1000, 0, extra);
  const uint64_t at = kWindow + 0x100000, delta = at - seg.paddr;
  ASSERT_EQ(tzbsp_pil_mem_setup_smc(1, at, 0x2000, results_), 0);
  ASSERT_EQ(Init(1, img), 0) << soc::LogText();
  ASSERT_NE(tzbsp_pil_get_subsys(1)->ssd, nullptr);
  const Bytes linked_place = Pattern(0x1000, 9);
  Place(seg.paddr, linked_place);
  Place(seg.paddr + delta, cipher);
  ASSERT_EQ(tzbsp_pil_auth_reset_smc(1, results_), 0) << soc::LogText();
  const uint8_t* moved = memory_ + (seg.paddr + delta - kWindow);
  EXPECT_EQ(Bytes(moved, moved + plain.size()), plain);
  const uint8_t* linked = memory_ + (seg.paddr - kWindow);
  EXPECT_EQ(Bytes(linked, linked + linked_place.size()), linked_place);
}

}  // namespace
