// The peripheral image loader over images signed with keys and certificates
// made by the openssl tool: the subsystem masks and refusals, the metadata
// copy and its bound, the header digest under and without secure boot,
// region declaration, relocation and placement, and the boot region record
// whose digest is checked with OpenSSL's SHA-256.
#include "secure/apps/pil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "secure/apps/pil_test_support.h"
#include "secure/crypto/test_support.h"
#include "secure/security/uie.h"

namespace {

using namespace pil_test;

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
  // An id past the table is an unsupported id like any other: the
  // support query's note, in the order each handler reaches it.
  struct {
    const char* what;
    std::function<int()> call;
    std::string events;
  } past[] = {
      {"init image", [&] { return tzbsp_pil_init_image_smc(14, kMeta, results_); },
       "(7000005)\r\n(300001e)\r\n"},
      {"init image without metadata", [&] { return tzbsp_pil_init_image_smc(14, 0, results_); },
       "(300001d)\r\n"},
      {"auth and reset", [&] { return tzbsp_pil_auth_reset_smc(14, results_); },
       "(3000071 e)\r\n(300006c)\r\n(7000005)\r\n(300002b)\r\n"},
      {"memory set-up", [&] { return tzbsp_pil_mem_setup_smc(14, kWindow, 0x1000, results_); },
       "(3000064 e)\r\n(7000005)\r\n(3000013)\r\n"},
      {"shutdown", [&] { return tzbsp_pil_shutdown_smc(14, results_); },
       "(3000065 e)\r\n(7000005)\r\n(3000018)\r\n"},
  };
  for (const auto& p : past) {
    Mark();
    EXPECT_EQ(p.call(), -16) << p.what;
    EXPECT_EQ(soc::LogText().substr(mark_), p.events) << p.what;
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

// A normal world that shows one set of program headers when the kernel
// first reads them and puts the signed ones back before any later read: the
// headers the kernel keeps are the ones it checked against the signed
// digest, so the unsigned set is refused.
TEST_F(PilTest, HeadersChangedAfterTheirFirstReadAreRefused) {
  for (bool is32 : {false, true}) {
    SCOPED_TRACE(is32 ? "ELF32" : "ELF64");
    ASSERT_EQ(tzbsp_pil_shutdown_smc(1, results_), 0);
    const Segment seg = {kWindow + 0x1000, 0x1000, Pattern(0x400, 11)};
    const PilImage img = MakeMeta(is32, {seg}, kWindow + 0x1000, kFusedHwId);
    const size_t pe = is32 ? 32 : 56, table = img.ehdr_len + 3 * pe;
    // The loaded segment's p_paddr, moved by a page.
    PilImage shown = img;
    const size_t paddr_at = img.ehdr_len + 2 * pe + (is32 ? 12 : 24);
    if (is32) {
      Put<uint32_t>(shown.meta, paddr_at, static_cast<uint32_t>(seg.paddr + 0x1000));
    } else {
      Put<uint64_t>(shown.meta, paddr_at, seg.paddr + 0x1000);
    }
    int reads = 0;
    soc::SetPhysLookupHook([&](uint64_t pa, uint64_t len) {
      const bool whole_table = pa <= meta_at_ + img.ehdr_len && pa + len >= meta_at_ + table;
      if (whole_table && ++reads == 2)
        Place(meta_at_, Bytes(img.meta.begin(), img.meta.begin() + table));
    });
    EXPECT_EQ(Init(1, shown), -1) << soc::LogText();
    soc::SetPhysLookupHook(nullptr);
    EXPECT_TRUE(Logged(0x3000040));
    EXPECT_TRUE(Logged(0x3000056));
    EXPECT_EQ(tzbsp_pil_get_subsys(1)->state, TZBSP_PIL_STATE_IDLE);
  }
}

// A normal world that shows the signed certificate chain while the kernel
// parses it and digests the attestation certificate, and then puts another
// key into that certificate (one nobody signed; it made the image
// signature): the key the image signature is checked with is the one whose
// certificate was verified, so the image is refused.
TEST_F(PilTest, ChainChangedAfterItsFirstReadIsRefused) {
  const Segment seg = {kWindow + 0x1000, 0x1000, Pattern(0x400, 12)};
  PilImage img = MakeMeta(false, {seg}, kWindow + 0x1000, kFusedHwId);
  const Pki& pki = TestPki(kFusedHwId);
  const size_t header_at = 64 + 3 * 56, code_at = header_at + 40, sig_at = code_at + 3 * 32;
  const size_t chain_at = sig_at + 256;
  auto modulus = [](const std::string& key) {
    const std::string out = crypto_test::Run(crypto_test::Openssl() + " rsa -noout -modulus -in " +
                                             key + " 2>/dev/null");
    const size_t eq = out.find('=');
    return crypto_test::FromHex(
        out.substr(eq + 1, out.find_first_not_of("0123456789ABCDEF", eq + 1) - eq - 1));
  };
  const Bytes signed_key = modulus(pki.att.key), rogue_key = modulus(Key(2046));
  ASSERT_EQ(signed_key.size(), 256u);
  ASSERT_EQ(rogue_key.size(), 256u);
  // The image signature made with the rogue key over the same header and table.
  const Bytes header(img.meta.begin() + header_at, img.meta.begin() + code_at);
  const Bytes code(img.meta.begin() + code_at, img.meta.begin() + sig_at);
  const Bytes sig =
      SignRaw(Key(2046), ImageDigests("sha256", header, code, kSwType, kFusedHwId).h2);
  ASSERT_EQ(sig.size(), 256u);
  std::memcpy(img.meta.data() + sig_at, sig.data(), sig.size());
  // The chain with the attestation certificate's key swapped (its first
  // modulus is the attestation certificate's).
  auto at = std::search(img.meta.begin() + chain_at, img.meta.end(), signed_key.begin(),
                        signed_key.end());
  ASSERT_NE(at, img.meta.end());
  const size_t key_at = static_cast<size_t>(at - img.meta.begin());
  ASSERT_LT(key_at, chain_at + pki.att.der.size());
  Bytes swapped = img.meta;
  std::memcpy(swapped.data() + key_at, rogue_key.data(), rogue_key.size());
  // Swapped from the start, the chain is refused.
  EXPECT_EQ(Init(1, PilImage{swapped, 64}), -1) << soc::LogText();
  EXPECT_TRUE(Logged(0x3000055));
  // Swapped when the kernel first reaches the CA certificate.
  const uint64_t ca_at = meta_at_ + chain_at + pki.att.der.size();
  const uint64_t chain_end =
      meta_at_ + chain_at + pki.att.der.size() + pki.ca.der.size() + pki.root.der.size();
  bool swap_done = false;
  soc::SetPhysLookupHook([&](uint64_t pa, uint64_t) {
    if (!swap_done && pa >= ca_at && pa < chain_end) {
      swap_done = true;
      Place(meta_at_ + key_at, rogue_key);
    }
  });
  EXPECT_EQ(Init(1, img), -1) << soc::LogText();
  soc::SetPhysLookupHook(nullptr);
  EXPECT_TRUE(Logged(0x3000055));
  EXPECT_TRUE(Logged(0x3000022));
  EXPECT_EQ(tzbsp_pil_get_subsys(1)->state, TZBSP_PIL_STATE_IDLE);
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

// The boot region record takes a range only inside its subsystem's window
// (the secure-app window for 7, the subsystem window otherwise): a refusal
// answers its code, logs its event once and leaves the record as it was.
TEST_F(PilTest, BootRegionRecordTakesRangesInsideTheirWindowOnly) {
  constexpr uint64_t kAppWindow = 0x86600000, kAppWindowEnd = 0x87600000;
  ASSERT_EQ(tzbsp_pil_record_region(1, kWindow, 0x1000), 0);  // the record is in use
  const auto* r = static_cast<const uint8_t*>(phys_ptr(tzbsp_region_table_addr(), 256));
  ASSERT_NE(r, nullptr);
  struct {
    uint32_t id;
    uint64_t start, size;
    int rc;
    uint32_t event;  // 0: none
  } refusals[] = {
      {7, kWindow, 0x1000, -16, 0x700008e},
      {7, kAppWindowEnd - 0x1000, 0x2000, -16, 0x700008e},
      {7, kAppWindow - 0x1000, 0x2000, -16, 0x700008e},
      {1, kAppWindow, 0x1000, -16, 0x700008e},
      {12, kWindow + 0x2000000 - 0x1000, 0x2000, -16, 0x700008e},
      {14, kWindow, 0x1000, -16, 0x70000a3},
      {7, ~uint64_t{0xfff}, 0x2000, -20, 0},
  };
  for (const auto& c : refusals) {
    const Bytes before(r, r + 256);
    Mark();
    EXPECT_EQ(tzbsp_pil_record_region(c.id, c.start, c.size), c.rc) << c.id << " " << c.start;
    const std::string log = soc::LogText().substr(mark_);
    char text[16];
    snprintf(text, sizeof(text), "(%x", c.event);
    size_t n = 0;
    for (size_t at = log.find(text); c.event != 0 && at != std::string::npos;
         at = log.find(text, at + 1)) {
      ++n;
    }
    EXPECT_EQ(n, c.event != 0 ? 1u : 0u) << c.id << " " << c.start << " " << log;
    EXPECT_EQ(Bytes(r, r + 256), before) << c.id << " " << c.start;
  }
  EXPECT_EQ(tzbsp_pil_record_region(7, kAppWindow, kAppWindowEnd - kAppWindow), 0);
  ExpectRecord(7, kAppWindow, kAppWindowEnd - kAppWindow);
  ExpectRecord(1, kWindow, 0x1000);
}

// A segment placement or content the loader must refuse.
TEST_F(PilTest, AuthResetRefusals) {
  // Only the segment's sizes are in the table: the segment itself is made
  // in the loop.
  struct Case {
    const char* what;
    uint64_t memsz;
    size_t file_size;
    uint8_t pattern;
    uint64_t entry;
    bool corrupt;
    std::vector<uint32_t> events;
  } cases[] = {
      {"memory size below file size", 0x800, 0x1000, 5, kWindow, false, {0x3000041, 0x3000047}},
      {"segment bytes changed after signing",
       0x1000,
       0x1000,
       6,
       kWindow,
       true,
       {0x3000045, 0x300004b}},
      {"entry outside the image",
       0x1000,
       0x100,
       7,
       kWindow + 0x10000,
       false,
       {0x3000057, 0x3000059}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Segment seg;
    seg.paddr = kWindow;
    seg.memsz = c.memsz;
    seg.bytes = Pattern(c.file_size, c.pattern);
    ASSERT_EQ(tzbsp_pil_shutdown_smc(1, results_), 0);
    ASSERT_EQ(Init(1, MakeMeta(false, {seg}, c.entry, kFusedHwId)), 0) << soc::LogText();
    Bytes bytes = seg.bytes;
    if (c.corrupt) bytes[10] ^= 1;
    Place(seg.paddr, bytes);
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

// An image whose hash segment carries a decryption header after the
// certificate chain: the parse opens its context (the header is no download
// metadata), and auth-and-reset decrypts the encrypted segment in place
// before its digest is compared.
TEST_F(PilTest, EncryptedImageIsDecryptedInPlace) {
  const char kDeviceKey[] = "8c1f3a5e7b9d0246ace13579bdf02468";
  const Bytes device_key = crypto_test::FromHex(kDeviceKey);
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t w;
    std::memcpy(&w, device_key.data() + 4 * i, 4);
    soc::PokeRegister(TZBSP_UIE_KEY_SET1 + 4 * i, w);
  }
  soc::PokeRegister(TZBSP_UIE_ENABLE_FUSE, TZBSP_UIE_ENABLE_BIT);
  // One level, covering program header 2, the image's only loadable segment.
  const std::string key = "00112233445566778899aabbccddeeff";
  const std::string seed = "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";
  const std::string request =
      std::string("{\"device_key\":\"") + kDeviceKey +
      "\",\"version\":1,\"levels\":[{\"k1\":\"2c3d5e7f90a1b2c3d4e5f60718293a4b\",\"key\":\"" + key +
      "\",\"seed\":\"" + seed +
      "\",\"n1\":\"0102030405060708090a0b0c00\",\"n2\":\"f1f2f3f4f5f6f7f8f9fafbfcf0\","
      "\"all\":0,\"count\":1,\"bitmap\":[4,0,0,0]}]}";
  int status = 0;
  const std::string hex =
      crypto_test::Run("python3 " UIE_HEADER_TOOL " '" + request + "'", &status);
  ASSERT_EQ(status, 0) << request;
  const Bytes header = crypto_test::FromHex(hex.substr(0, hex.find('\n')));
  ASSERT_EQ(header.size(), 400u);
  // The segment's IV is the second half of SHA-256(seed || 00 00 00 02).
  Bytes iv_in = crypto_test::FromHex(seed);
  iv_in.insert(iv_in.end(), {0, 0, 0, 2});
  const Bytes iv_digest = Sha(iv_in.data(), iv_in.size());
  const Bytes iv(iv_digest.begin() + 16, iv_digest.end());
  const Bytes plain = Pattern(0x1000, 3);
  const Bytes cipher = Encrypt(plain, crypto_test::FromHex(key), iv);
  ASSERT_EQ(cipher.size(), plain.size());
  const Segment seg = {kWindow + 0x1000, 0x1000, plain};
  const PilImage img = MakeMeta(false, {seg}, kWindow + 0x1000, kFusedHwId, header);
  ASSERT_EQ(Init(1, img), 0) << soc::LogText();
  tzbsp_uie_ctx* ctx = nullptr;
  ASSERT_EQ(tzbsp_pil_get_uie_ctx(1, &ctx), 0);
  EXPECT_NE(ctx, nullptr);
  EXPECT_EQ(tzbsp_pil_get_subsys(1)->ssd, nullptr);
  Place(seg.paddr, cipher);
  ASSERT_EQ(tzbsp_pil_auth_reset_smc(1, results_), 0) << soc::LogText();
  const uint8_t* loaded = memory_ + (seg.paddr - kWindow);
  EXPECT_EQ(Bytes(loaded, loaded + plain.size()), plain);
}

}  // namespace
