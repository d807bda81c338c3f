#include "secure/security/ssd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/normal_world/normal_world.h"
#include "platform/soc/soc.h"
#include "secure/access/ac_range.h"
#include "secure/crypto/ce_api.h"
#include "secure/crypto/ce_engine.h"
#include "secure/crypto/test_support.h"
#include "secure/kernel/clk.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/kernel_test_fixture.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/service_classes.h"
#include "secure/security/keystore.h"
#include "secure/security/ssd_test_support.h"

namespace {

using crypto_test::Bytes;
using namespace ssd_test;
using normal_world::NormalWorld;

class SsdTest : public KernelTest, public ssd_test::SsdMaker {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    tzbsp_heap_deinit();
    tzbsp_ce_driver_forget();
    tzbsp_ce_api_forget();
    tzbsp_keystore_reset();
    tzbsp_ssd_reset();
    tzbsp_test_debug_policy_flag(3);
    nw_ = std::make_unique<NormalWorld>();
    OpenKeystore();
  }

  // SMC 0x2000708: its arguments from the fourth on travel in a normal-world
  // block of 32-bit words.
  uint64_t Fragment(uint64_t ctx, uint64_t segment, uint64_t last_image, uint64_t last, uint64_t at,
                    uint64_t n) {
    const uint32_t rest[3] = {static_cast<uint32_t>(last), static_cast<uint32_t>(n),
                              static_cast<uint32_t>(at)};
    normal_world::SmcAnswer a =
        nw_->Smc(0x02000708, {ctx, segment, last_image, nw_->Put(rest, sizeof(rest))});
    EXPECT_EQ(a.value, 0);
    return a.results[0];
  }

  std::unique_ptr<NormalWorld> nw_;
};

TEST_F(SsdTest, WholeImageDecryptsInPlaceAgainstTheReference) {
  // 100 bytes: 96 decrypt, the last 4 stay as they are; a payload longer
  // than two engine pieces of 32768 bytes chains across them.
  for (const auto& [aes, size] : {std::pair{false, size_t{100}}, std::pair{true, size_t{100}},
                                  std::pair{false, size_t{2 * 32768 + 36}}}) {
    const Bytes plain = Seq(size, 0x11);
    const size_t whole = size & ~size_t{15};
    Bytes cipher = Encrypt(Bytes(plain.begin(), plain.begin() + whole), iek_, SegmentIv(0));
    cipher.insert(cipher.end(), plain.begin() + whole, plain.end());
    Wrapping s;
    s.aes_iek = aes;
    size_t at = 0;
    const Bytes image = Image(s, cipher, &at);
    const uint64_t buffer = nw_->Put(image.data(), image.size());
    const uint64_t cells = nw_->Alloc(12);
    uint32_t length = static_cast<uint32_t>(image.size());
    std::memcpy(nw_->At(cells), &buffer, 8);
    std::memcpy(nw_->At(cells + 8), &length, 4);
    EXPECT_EQ(nw_->Smc(0x02000701, {cells, cells + 8}).value, 0) << aes;
    uint64_t address;
    std::memcpy(&address, nw_->At(cells), 8);
    std::memcpy(&length, nw_->At(cells + 8), 4);
    EXPECT_EQ(address, buffer + at);
    ASSERT_EQ(length, size);
    EXPECT_EQ(Bytes(nw_->At(address), nw_->At(address) + size), plain) << aes << " " << size;
  }
}

TEST_F(SsdTest, MetadataOutcomes) {
  Wrapping three_pads;
  three_pads.seed_b64 = "AAAAAAAAAAAAAAAAAAAAA===";
  Wrapping rsa_null;
  rsa_null.iek_padding = "NULL";
  Wrapping plain;
  plain.img_algo = "NULL";
  Wrapping corrupt;
  corrupt.corrupt_signed = true;
  Wrapping open_end;
  open_end.drop_signature_close = true;
  struct Case {
    const char* what;
    Wrapping wrapping;
    size_t at;  // offset of the declaration
    uint8_t code;
  } cases[] = {
      {"valid", Wrapping(), 0, 0},
      {"unaligned declaration", Wrapping(), 1, 3},
      {"no </MD_SIGNATURE>", open_end, 0, 6},
      {"payload not encrypted", plain, 0, 1},
      {"RSA without padding", rsa_null, 0, 7},
      {"three =", three_pads, 0, 7},
      {"signed text changed", corrupt, 0, 7},
  };
  for (const Case& c : cases) {
    size_t payload_at = 0;
    const Bytes image = Image(c.wrapping, Bytes(32, 0x5c), &payload_at, c.at);
    const uint64_t buffer = nw_->Put(image.data(), image.size());
    normal_world::SmcAnswer a = nw_->Smc(0x02000706, {image.size(), buffer});
    EXPECT_EQ(a.value, 0) << c.what;
    EXPECT_EQ(a.results[0] & 0xff, c.code) << c.what;
    if (c.code == 0 || c.code == 1) {
      EXPECT_EQ(a.results[1], buffer + payload_at) << c.what;
      EXPECT_EQ(a.results[0] >> 32, c.code == 0 ? 1u : 0u) << c.what;
    }
    if (c.code == 3) {
      EXPECT_EQ(a.results[1], buffer) << c.what;
    }
    if (c.code == 1) {
      EXPECT_EQ(Bytes(nw_->At(buffer + payload_at), nw_->At(buffer + payload_at) + 32),
                Bytes(32, 0x5c));
    }
    // A last fragment of the last image ends the context a valid parse left.
    Fragment(1, 0, 1, 1, nw_->Alloc(16), 16);
  }
  const std::string none = "no metadata here";
  EXPECT_EQ(nw_->Smc(0x02000706, {none.size(), nw_->Put(none.data(), none.size())}).results[0], 3u);
}

// Where the search for the opening tag and the declaration before it ends:
// a tag whose last byte is the buffer's last, one cut by the buffer's end, a
// tag too close to the start, a declaration only after the tag, and one off
// the 4-byte grid.
TEST_F(SsdTest, MetadataSearchAtTheBufferEdges) {
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  const std::string tag = "<SSD_METADATA>";
  const struct {
    const char* what;
    std::string bytes;
    uint32_t event;  // 0: found, the parse goes on
  } cases[] = {
      {"tag ends the buffer", decl + tag, 0},
      {"tag cut by the buffer's end", decl + tag.substr(0, 13), 0x8000320},
      {"tag 37 bytes in", std::string(37, 'x') + tag, 0x8000321},
      {"no declaration before the tag", std::string(40, 'x') + tag + decl, 0x8000322},
      {"declaration cut by the tag", "xxxx" + decl.substr(0, 37) + tag, 0x8000322},
      {"declaration at offset 2", "xx" + decl + tag, 0x8000323},
  };
  auto logged = [](size_t from, uint32_t event) {
    char text[16];
    std::snprintf(text, sizeof(text), "(%x)", event);
    return soc::LogText().find(text, from) != std::string::npos;
  };
  for (const auto& c : cases) {
    const size_t from = soc::LogText().size();
    const uint64_t buffer = nw_->Put(c.bytes.data(), c.bytes.size());
    ASSERT_EQ(buffer % 4, 0u);
    normal_world::SmcAnswer a = nw_->Smc(0x02000706, {c.bytes.size(), buffer});
    EXPECT_EQ(a.value, 0) << c.what;
    if (c.event == 0) {
      EXPECT_NE(a.results[0] & 0xff, 3u) << c.what;
      for (uint32_t e : {0x8000320, 0x8000321, 0x8000322, 0x8000323}) {
        EXPECT_FALSE(logged(from, e)) << c.what;
      }
    } else {
      EXPECT_EQ(a.results[0] & 0xff, 3u) << c.what;
      EXPECT_EQ(a.results[1], buffer) << c.what;
      EXPECT_TRUE(logged(from, c.event)) << c.what;
    }
  }
}

TEST_F(SsdTest, FragmentsAndSegments) {
  const Bytes plain = Seq(256, 0x21);
  const Bytes seg0 = Encrypt(plain, iek_, SegmentIv(0)), seg1 = Encrypt(plain, iek_, SegmentIv(1));
  const Bytes image = Image(Wrapping(), {});
  const uint64_t md = nw_->Put(image.data(), image.size());
  ASSERT_EQ(nw_->Smc(0x02000706, {image.size(), md}).results[0], 1ull << 32);
  EXPECT_EQ(nw_->Smc(0x02000706, {image.size(), md}).results[0] & 0xff, 4u) << "one at a time";

  EXPECT_EQ(Fragment(2, 0, 0, 0, nw_->Alloc(16), 16), 2u) << "another context id";
  const uint64_t a = nw_->Put(seg0.data(), seg0.size());
  EXPECT_EQ(Fragment(1, 0, 0, 0, a, 100), 3u) << "a continuation of 100 bytes";
  // Two fragments of segment 0, then segment 1 at once from its own IV.
  EXPECT_EQ(Fragment(1, 0, 0, 0, a, 160), 0u);
  EXPECT_EQ(Fragment(1, 0, 0, 1, a + 160, 96), 0u);
  EXPECT_EQ(Bytes(nw_->At(a), nw_->At(a) + 256), plain);
  const uint64_t b = nw_->Put(seg1.data(), seg1.size());
  EXPECT_EQ(Fragment(1, 1, 1, 1, b, 256), 0u);
  EXPECT_EQ(Bytes(nw_->At(b), nw_->At(b) + 256), plain);
  EXPECT_EQ(Fragment(1, 1, 0, 1, b, 16), 2u) << "the last image ended the context";
}

// The payload of an image whose metadata ends within 3 bytes of the buffer
// end starts past the buffer: refused, never decrypted with a wrapped length.
TEST_F(SsdTest, PayloadPastTheBufferEnd) {
  const std::string md = Metadata(Wrapping());
  ASSERT_NE(md.size() % 4, 0u) << "the fixture needs an unaligned metadata end";
  Bytes image(md.begin(), md.end());
  image.push_back(0x77);  // beyond the length handed in
  const uint64_t buffer = nw_->Put(image.data(), image.size());
  const uint64_t cells = nw_->Alloc(12);
  const uint32_t length = static_cast<uint32_t>(md.size());
  std::memcpy(nw_->At(cells), &buffer, 8);
  std::memcpy(nw_->At(cells + 8), &length, 4);
  // The dispatcher answers a failed handler with -2 and its result.
  normal_world::SmcAnswer a = nw_->Smc(0x02000701, {cells, cells + 8});
  EXPECT_EQ(a.value, -2);
  EXPECT_EQ(static_cast<int64_t>(a.results[0]), -1);
  EXPECT_EQ(nw_->At(buffer)[md.size()], 0x77);
  uint32_t after;
  std::memcpy(&after, nw_->At(cells + 8), 4);
  EXPECT_EQ(after, length);
}

// Argument cells in the normal world's memory that no memory backs (on the
// host chip with only arenas behind physical addresses) are refused with
// -18, as cells outside it are, and never read.
TEST_F(SsdTest, CellsWithoutMemoryBehindThemAreRefused) {
  constexpr uint64_t kUnbacked = 0x90000000;  // normal-world DDR, no arena
  ASSERT_TRUE(tzbsp_is_ns_range(kUnbacked, 16));
  soc::SetHostMemoryOutsideArenas(false);
  ASSERT_EQ(phys_ptr(kUnbacked, 8), nullptr);
  struct Cells {
    uint64_t address, length;
  };
  for (const Cells& c : {Cells{kUnbacked, kUnbacked + 8}, Cells{kUnbacked + 8, kUnbacked},
                         Cells{kUnbacked + 0xff8, kUnbacked + 0x1000}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address << " " << c.length);
    EXPECT_EQ(tzbsp_ssd_smc_01(c.address, c.length, nullptr), -18);
    EXPECT_EQ(tzbsp_ssd_keystore_smc(c.address, c.length, nullptr), -18);
  }
  soc::SetHostMemoryOutsideArenas(true);
}

// How often the log holds event since position from.
size_t Logged(size_t from, uint32_t event) {
  char text[16];
  std::snprintf(text, sizeof(text), "(%x)", event);
  size_t n = 0;
  for (size_t at = soc::LogText().find(text, from); at != std::string::npos;
       at = soc::LogText().find(text, at + 1)) {
    ++n;
  }
  return n;
}

// The metadata digest is taken on the crypto engine: an engine that cannot
// be taken fails the signature check with the engine's event, and a signed
// element too large for the heap fails its copy with one event.
TEST_F(SsdTest, DigestOnTheEngineAndTheSignedCopy) {
  const Bytes image = Image(Wrapping(), Bytes(32, 0x5c));
  const uint64_t buffer = nw_->Put(image.data(), image.size());
  size_t from = soc::LogText().size();
  g_tzbsp_clk_vote_fault = true;
  normal_world::SmcAnswer a = nw_->Smc(0x02000706, {image.size(), buffer});
  g_tzbsp_clk_vote_fault = false;
  EXPECT_EQ(a.results[0] & 0xff, 7u);
  EXPECT_EQ(Logged(from, 0x80002b3), 1u);
  EXPECT_EQ(Logged(from, 0x80002bf), 1u);
  EXPECT_EQ(Logged(from, 0x80002d1), 0u);
  EXPECT_EQ(tzbsp_ce_refs(), 0u);

  std::string md = Metadata(Wrapping());
  const size_t version = md.find("<MD_VERSION>") + std::strlen("<MD_VERSION>");
  md.insert(version, std::string(TZBSP_HEAP_SIZE, '1'));
  from = soc::LogText().size();
  a = nw_->Smc(0x02000706, {md.size(), nw_->Put(md.data(), md.size())});
  EXPECT_EQ(a.results[0] & 0xff, 7u);
  EXPECT_EQ(Logged(from, 0x800032d), 1u);
  EXPECT_EQ(Logged(from, 0x80002be), 1u);
}

// A loaded image's key holds the engine until the context ends.
TEST_F(SsdTest, PeripheralImageParseWithAContextInItsSlot) {
  const Bytes image = Image(Wrapping(), {});
  const uint64_t buffer = nw_->Put(image.data(), image.size());
  tzbsp_ssd_ctx* slot = nullptr;
  ASSERT_EQ(tzbsp_pil_ssd_parse_md(nw_->At(buffer), static_cast<uint32_t>(image.size()), &slot), 0);
  ASSERT_NE(slot, nullptr);
  EXPECT_NE(tzbsp_ce_refs(), 0u);
  // Status 4: the context in the slot is freed as for any failed parse.
  EXPECT_EQ(tzbsp_pil_ssd_parse_md(nw_->At(buffer), static_cast<uint32_t>(image.size()), &slot),
            -1);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(tzbsp_ce_refs(), 0u);
}

// A segment IV that could not be derived leaves the segment unstarted: the
// next fragment of that segment derives it again.
TEST_F(SsdTest, SegmentIvFailureKeepsTheSegmentUnstarted) {
  const Bytes plain = Seq(64, 0x31);
  const Bytes cipher = Encrypt(plain, iek_, SegmentIv(2));
  const Bytes image = Image(Wrapping(), {});
  tzbsp_ssd_ctx* slot = nullptr;
  ASSERT_EQ(tzbsp_pil_ssd_parse_md(nw_->At(nw_->Put(image.data(), image.size())),
                                   static_cast<uint32_t>(image.size()), &slot),
            0);
  const uint64_t at = nw_->Put(cipher.data(), cipher.size());
  // The kernel hash finds no memory while the heap is full.
  std::vector<void*> held;
  for (uint32_t size = 1u << 16; size >= 16;) {
    void* p = tzbsp_malloc(size);
    if (p != nullptr) {
      held.push_back(p);
    } else {
      size /= 2;
    }
  }
  EXPECT_EQ(tzbsp_ssd_decrypt_frag(&slot, 2, 0, 1, 64, nw_->At(at)), 4);
  for (void* p : held) tzbsp_free(p);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(tzbsp_ssd_decrypt_frag(&slot, 2, 1, 1, 64, nw_->At(at)), 0);
  EXPECT_EQ(Bytes(nw_->At(at), nw_->At(at) + 64), plain);
  EXPECT_EQ(slot, nullptr);
}

TEST_F(SsdTest, Base64LineBreaksAndKeystoreSize) {
  // openssl's base64 breaks the 256-byte values over lines: the valid image
  // above decodes them; here a break inside the 16-byte seed.
  Wrapping broken;
  broken.seed_b64 = "AyA9WneUsc7r\nCCVCX3yZtg==";
  broken.img_algo = "NULL";
  const Bytes image = Image(broken, {});
  EXPECT_EQ(
      nw_->Smc(0x02000706, {image.size(), nw_->Put(image.data(), image.size())}).results[0] & 0xff,
      1u);
  const uint64_t ks = nw_->Alloc(807);
  EXPECT_EQ(nw_->Smc(0x02000705, {ks, 807}).results[0], 2u);
}

TEST_F(SsdTest, StatusBits) {
  uint8_t refused_bit[1];
  // The dispatcher answers a failed handler with -2 (and its result when
  // the handler keeps no result words of its own).
  normal_world::SmcAnswer refused = nw_->Smc(0x02000801, {11});
  EXPECT_EQ(refused.value, -2);
  EXPECT_EQ(static_cast<int64_t>(refused.results[0]), -4);
  EXPECT_EQ(nw_->Smc(0x02000802, {10}).results[0], 0u);
  EXPECT_EQ(nw_->Smc(0x02000801, {10}).value, 0);
  normal_world::SmcAnswer a = nw_->Smc(0x02000802, {10});
  EXPECT_EQ(a.value, 0);
  EXPECT_EQ(a.results[0], 1u);
  EXPECT_EQ(nw_->Smc(0x02000802, {9}).results[0], 0u);
  EXPECT_EQ(nw_->Smc(0x02000802, {11}).value, -2);
  EXPECT_EQ(tzbsp_read_status_bit(11, refused_bit, 1), -4);
  EXPECT_EQ(tzbsp_read_status_bit(10, refused_bit, 0), -16);
}

// What trusted applications reach through the kernel service tables: the
// in-place decryption (class 1, id 5) advances the caller's address and
// length to the decrypted payload; the status bits are read and set by class
// 5, ids 2 and 3.
TEST_F(SsdTest, ServiceTableEntries) {
  auto routine = [](uint64_t cls, uint64_t id) {
    for (const tzbsp_service_class* c = g_tzbsp_service_classes; c->cls != TZBSP_SERVICE_END; ++c) {
      if (c->cls != cls) continue;
      for (auto* e = reinterpret_cast<const tzbsp_service_entry*>(c->table);
           e->id != TZBSP_SERVICE_END; ++e) {
        if (e->id == id) return e->routine;
      }
    }
    return uint64_t{0};
  };
  const Bytes plain = Seq(64, 0x21);
  size_t at = 0;
  const Bytes image = Image(Wrapping(), Encrypt(plain, iek_, SegmentIv(0)), &at);
  uint64_t address = nw_->Put(image.data(), image.size());
  const uint64_t start = address;
  uint32_t length = static_cast<uint32_t>(image.size());
  auto decrypt = reinterpret_cast<int (*)(uint64_t*, uint32_t*)>(routine(1, 5));
  ASSERT_NE(decrypt, nullptr);
  EXPECT_EQ(decrypt(&address, &length), 0);
  EXPECT_EQ(address, start + at);
  ASSERT_EQ(length, plain.size());
  EXPECT_EQ(Bytes(nw_->At(address), nw_->At(address) + length), plain);

  auto set = reinterpret_cast<int (*)(uint32_t)>(routine(5, 3));
  auto read = reinterpret_cast<int (*)(uint32_t, uint8_t*, uint32_t)>(routine(5, 2));
  ASSERT_NE(set, nullptr);
  ASSERT_NE(read, nullptr);
  uint8_t bit = 9;
  EXPECT_EQ(read(4, &bit, 1), 0);
  EXPECT_EQ(bit, 0);
  EXPECT_EQ(set(4), 0);
  EXPECT_EQ(read(4, &bit, 1), 0);
  EXPECT_EQ(bit, 1);
  EXPECT_EQ(set(11), -4);
}

// A normal world that rewrites a signed value in its buffer while the
// kernel parses it (another CPU flipping one base64 character of the payload
// IV seed): a metadata block that is accepted carries exactly the seed that
// was signed, never the rewritten one.
TEST_F(SsdTest, SignedValuesRewrittenDuringTheParseAreNotUsed) {
  Bytes image = Image(Wrapping(), Bytes(32, 0x5c));
  const std::string text(image.begin(), image.end());
  const size_t at = text.find("<IMG_ENC_IV>") + std::strlen("<IMG_ENC_IV>");
  tzbsp_ssd_status st;
  tzbsp_ssd_ctx* ctx = nullptr;
  tzbsp_ssd_parse_md(static_cast<uint32_t>(image.size()), image.data(), &st, &ctx);
  ASSERT_EQ(st.code, TZBSP_SSD_KEY_LOADED);
  const Bytes seed(ctx->iv_seed, ctx->iv_seed + 16);
  tzbsp_ssd_ctx_free(&ctx);
  uint8_t* byte = image.data() + at;
  const uint8_t signed_char = *byte, other = signed_char == 'A' ? 'B' : 'A';
  std::atomic<bool> stop{false};
  std::thread other_cpu([&] {
    while (!stop.load()) {
      __atomic_store_n(byte, other, __ATOMIC_RELAXED);
      __atomic_store_n(byte, signed_char, __ATOMIC_RELAXED);
    }
  });
  int accepted = 0, unsigned_seed = 0;
  for (int i = 0; i < 5000 && accepted < 50; ++i) {
    tzbsp_ssd_parse_md(static_cast<uint32_t>(image.size()), image.data(), &st, &ctx);
    if (st.code == TZBSP_SSD_KEY_LOADED) {
      ++accepted;
      if (std::memcmp(ctx->iv_seed, seed.data(), 16) != 0) ++unsigned_seed;
    }
    tzbsp_ssd_ctx_free(&ctx);
  }
  stop = true;
  other_cpu.join();
  EXPECT_GT(accepted, 0);
  EXPECT_EQ(unsigned_seed, 0);
}

}  // namespace
