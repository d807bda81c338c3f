// Image decryption against independent references: headers wrapped with
// python3-cryptography's AESCCM under the test device key, segment IVs from
// `openssl dgst -sha256`, segments enciphered with `openssl enc
// -aes-128-cbc -nopad`.
#include "secure/security/uie.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/soc/soc.h"
#include "secure/crypto/crypto_test_fixture.h"
#include "secure/crypto/test_support.h"
#include "secure/security/secboot.h"

namespace {

using crypto_test::Bytes;
using crypto_test::FromHex;
using crypto_test::ToHex;

const char kDeviceKey[] = "8c1f3a5e7b9d0246ace13579bdf02468";
const char kSecondKey[] = "f0e1d2c3b4a5968778695a4b3c2d1e0f";

struct Level {
  std::string key, seed;
  int all = 0;
  int count = 0;
  uint32_t bitmap[4] = {0, 0, 0, 0};
};

// Level 1 covers segments 0 and 1; level 2 covers 1, 2 and 127.
Level Level1() {
  Level l;
  l.key = "00112233445566778899aabbccddeeff";
  l.seed = "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";
  l.count = 2;
  l.bitmap[0] = 0x3;
  return l;
}
Level Level2() {
  Level l;
  l.key = "ffeeddccbbaa99887766554433221100";
  l.seed = "5f5e5d5c5b5a59585756555453525150";
  l.count = 3;
  l.bitmap[0] = 0x6;
  l.bitmap[3] = 0x80000000u;
  return l;
}

Bytes MakeHeader(int version, const std::vector<Level>& levels,
                 const std::string& device_key = kDeviceKey) {
  std::string request = "{\"device_key\":\"" + device_key +
                        "\",\"version\":" + std::to_string(version) + ",\"levels\":[";
  for (size_t i = 0; i < levels.size(); ++i) {
    const Level& l = levels[i];
    request += std::string(i ? "," : "") + "{\"k1\":\"" + (i ? "1" : "2") +
               "c3d5e7f90a1b2c3d4e5f60718293a4b\",\"key\":\"" + l.key + "\",\"seed\":\"" + l.seed +
               "\",\"n1\":\"0102030405060708090a0b0c0" + std::to_string(i) +
               "\",\"n2\":\"f1f2f3f4f5f6f7f8f9fafbfcf" + std::to_string(i) +
               "\",\"all\":" + std::to_string(l.all) + ",\"count\":" + std::to_string(l.count) +
               ",\"bitmap\":[" + std::to_string(l.bitmap[0]) + "," + std::to_string(l.bitmap[1]) +
               "," + std::to_string(l.bitmap[2]) + "," + std::to_string(l.bitmap[3]) + "]}";
  }
  request += "]}";
  int status = 0;
  const std::string hex =
      crypto_test::Run("python3 " UIE_HEADER_TOOL " '" + request + "'", &status);
  EXPECT_EQ(status, 0) << request;
  return FromHex(hex.substr(0, hex.find('\n')));
}

// The IV of segment n: the second half of SHA-256(seed || 00 00 00 n).
std::string SegmentIv(const crypto_test::TempDir& dir, const std::string& seed, uint8_t n) {
  Bytes in = FromHex(seed);
  in.insert(in.end(), {0, 0, 0, n});
  crypto_test::WriteFile(dir.Path("seed"), in);
  const std::string out =
      crypto_test::Run(crypto_test::Openssl() + " dgst -sha256 -r " + dir.Path("seed"));
  return out.substr(32, 32);
}

Bytes Encrypt(const crypto_test::TempDir& dir, const std::string& key, const std::string& iv,
              const Bytes& plain) {
  crypto_test::WriteFile(dir.Path("plain"), plain);
  crypto_test::Run(crypto_test::Openssl() + " enc -aes-128-cbc -nopad -K " + key + " -iv " + iv +
                   " -in " + dir.Path("plain") + " -out " + dir.Path("ct"));
  return crypto_test::ReadFile(dir.Path("ct"));
}

std::string Sha256(const crypto_test::TempDir& dir, const Bytes& data) {
  crypto_test::WriteFile(dir.Path("data"), data);
  return crypto_test::Run(crypto_test::Openssl() + " dgst -sha256 -r " + dir.Path("data"))
      .substr(0, 64);
}

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed * 7 + i * 13);
  return b;
}

void PokeKey(uint64_t base, const std::string& hex) {
  const Bytes k = FromHex(hex);
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t w;
    std::memcpy(&w, k.data() + 4 * i, 4);
    soc::PokeRegister(base + 4 * i, w);
  }
}

class UieTest : public CryptoTest {
 protected:
  void SetUp() override {
    CryptoTest::SetUp();
    PokeKey(TZBSP_UIE_KEY_SET1, kDeviceKey);
    PokeKey(TZBSP_UIE_KEY_SET2, kSecondKey);
    soc::PokeRegister(TZBSP_UIE_ENABLE_FUSE, TZBSP_UIE_ENABLE_BIT);
    tzbsp_test_debug_policy_flag(3);  // the log is written
  }

  tzbsp_uie_ctx* Open(const Bytes& header) {
    uint8_t key[16];
    EXPECT_EQ(tzbsp_uie_get_key(key, 16), 0);
    return tzbsp_uie_ctx_create(header.data(), key, 16);
  }
};

// Both levels: a segment of level 1 only, of both levels (level 2 is the
// outer layer), of level 2 only, and one of neither.
TEST_F(UieTest, DecryptsSegmentsLikeOpenssl) {
  crypto_test::TempDir dir;
  const Level l1 = Level1(), l2 = Level2();
  tzbsp_uie_ctx* ctx = Open(MakeHeader(2, {l1, l2}));
  ASSERT_NE(ctx, nullptr);
  EXPECT_NE(soc::LogText().find("Begin UIE logging"), std::string::npos);
  struct {
    uint8_t segment;
    bool level1, level2;
  } cases[] = {{0, true, false}, {1, true, true}, {2, false, true}, {127, false, true}};
  for (const auto& c : cases) {
    const Bytes plain = Pattern(256, c.segment);
    Bytes data = plain;
    if (c.level1) data = Encrypt(dir, l1.key, SegmentIv(dir, l1.seed, c.segment), data);
    if (c.level2) data = Encrypt(dir, l2.key, SegmentIv(dir, l2.seed, c.segment), data);
    ASSERT_EQ(data.size(), plain.size());
    EXPECT_TRUE(tzbsp_uie_seg_encrypted(ctx, c.segment));
    uint8_t digest[32];
    ASSERT_EQ(tzbsp_uie_decrypt_seg(ctx, c.segment, data.data(), 256, digest), 0) << +c.segment;
    EXPECT_EQ(data, plain) << +c.segment;
    EXPECT_EQ(ToHex(digest, 32), Sha256(dir, plain)) << +c.segment;
  }
  Bytes data = Pattern(32, 3);
  EXPECT_FALSE(tzbsp_uie_seg_encrypted(ctx, 3));
  EXPECT_EQ(tzbsp_uie_decrypt_seg(ctx, 3, data.data(), 32, nullptr), 2);
  EXPECT_EQ(data, Pattern(32, 3));
  // Without a digest output the segment is still deciphered.
  const Bytes plain = Pattern(48, 0);
  data = Encrypt(dir, l1.key, SegmentIv(dir, l1.seed, 0), plain);
  ASSERT_EQ(tzbsp_uie_decrypt_seg(ctx, 0, data.data(), 48, nullptr), 0);
  EXPECT_EQ(data, plain);
  tzbsp_uie_ctx_free(ctx);
}

TEST_F(UieTest, EdgeCases) {
  const Level l1 = Level1(), l2 = Level2();
  const Bytes two = MakeHeader(2, {l1, l2});
  Bytes one = MakeHeader(1, {l1});
  // A version-1 header's level-2 words and record are never examined.
  for (size_t i = 12; i < 16; ++i) one[i] = 0xa5;
  for (size_t i = 208; i < 400; ++i) one[i] = static_cast<uint8_t>(i);
  Level off_by_one = l1;
  off_by_one.count = 3;
  Level all = off_by_one;
  all.all = 1;
  struct Case {
    const char* what;
    Bytes header;
    bool opens;
  };
  std::vector<Case> cases = {
      {"two levels", two, true},
      {"version 1 ignores level 2", one, true},
      {"count off by one", MakeHeader(1, {off_by_one}), false},
      {"count off by one, all segments", MakeHeader(1, {all}), true},
      {"wrapped under another key", MakeHeader(1, {l1}, kSecondKey), false},
  };
  Bytes bad = two;
  bad[10] = 2;
  cases.push_back({"level-1 key-block version 2", bad, false});
  bad = two;
  bad[14] = 2;
  cases.push_back({"level-2 key-block version 2", bad, false});
  bad = two;
  bad[4] = 3;
  cases.push_back({"version 3", bad, false});
  bad = two;
  bad[0] ^= 1;
  cases.push_back({"header magic", bad, false});
  for (const Case& c : cases) {
    tzbsp_uie_ctx* ctx = Open(c.header);
    EXPECT_EQ(ctx != nullptr, c.opens) << c.what;
    if (ctx != nullptr && c.header[4] == 1) {
      EXPECT_EQ(ToHex(ctx->key[1], 16), std::string(32, '0')) << c.what;
      // Segment 2 is level 2's alone, which version 1 does not have.
      if (c.header[16 + 124] == 0) {
        EXPECT_FALSE(tzbsp_uie_seg_encrypted(ctx, 2)) << c.what;
      }
    }
    tzbsp_uie_ctx_free(ctx);
  }
  // Any one-byte change in either record's nonces, associated data, wrapped
  // keys or tags fails the open (the rule checks or the CCM tag).
  for (size_t record : {size_t{16}, size_t{208}}) {
    for (size_t at = record + 17; at < record + 176; ++at) {
      if (at == record + 30 || at == record + 31 || at == record + 96) continue;
      if (at == record + 110 || at == record + 111) continue;
      Bytes h = two;
      h[at] ^= 0x01;
      tzbsp_uie_ctx* ctx = Open(h);
      EXPECT_EQ(ctx, nullptr) << "byte " << at;
      tzbsp_uie_ctx_free(ctx);
    }
  }
  // Segments 127 and 128; a null context.
  tzbsp_uie_ctx* ctx = Open(two);
  ASSERT_NE(ctx, nullptr);
  uint8_t buf[16] = {};
  EXPECT_TRUE(tzbsp_uie_seg_encrypted(ctx, 127));
  EXPECT_FALSE(tzbsp_uie_seg_encrypted(ctx, 128));
  EXPECT_EQ(tzbsp_uie_decrypt_seg(ctx, 128, buf, 16, nullptr), 2);
  EXPECT_EQ(tzbsp_uie_decrypt_seg(ctx, 0, nullptr, 16, nullptr), 2);
  EXPECT_EQ(tzbsp_uie_decrypt_seg(ctx, 0, buf, 0, nullptr), 2);
  EXPECT_FALSE(tzbsp_uie_seg_encrypted(nullptr, 0));
  EXPECT_EQ(tzbsp_uie_decrypt_seg(nullptr, 0, buf, 16, nullptr), 2);
  // Close wipes the whole context (the heap keeps its own words in front of
  // the block, so the context's bytes can be read after the free).
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(ctx);
  tzbsp_uie_ctx_free(ctx);
  for (size_t i = 0; i < sizeof(tzbsp_uie_ctx); ++i) ASSERT_EQ(raw[i], 0xff) << i;
  tzbsp_uie_ctx_free(nullptr);
  EXPECT_NE(soc::LogText().find("End UIE logging"), std::string::npos);
  // The fuse clear: the same header is not treated as encrypted.
  EXPECT_TRUE(tzbsp_uie_is_encrypted(two.data()));
  soc::PokeRegister(TZBSP_UIE_ENABLE_FUSE, 0);
  EXPECT_FALSE(tzbsp_uie_is_encrypted(two.data()));
  EXPECT_FALSE(tzbsp_uie_is_encrypted(nullptr));
}

TEST_F(UieTest, DeviceKeySelection) {
  uint8_t key[16];
  EXPECT_EQ(tzbsp_uie_get_key(nullptr, 16), 2);
  EXPECT_EQ(tzbsp_uie_get_key(key, 15), 2);
  ASSERT_EQ(tzbsp_uie_get_key(key, 16), 0);
  EXPECT_EQ(ToHex(key, 16), kDeviceKey);
  // Image class 1 fused: the second key set when not ignored and the second
  // root is chosen; the first again when the root of trust is ignored.
  soc::PokeRegister(0x00076048 + 4, 1u << 4);
  soc::PokeRegister(0x00076158, 1);
  soc::PokeRegister(TZBSP_UIE_ENABLE_FUSE, 0);
  ASSERT_EQ(tzbsp_uie_get_key(key, 16), 0);
  EXPECT_EQ(ToHex(key, 16), kSecondKey);
  soc::PokeRegister(TZBSP_UIE_ENABLE_FUSE, 1u << 20);
  ASSERT_EQ(tzbsp_uie_get_key(key, 16), 0);
  EXPECT_EQ(ToHex(key, 16), kDeviceKey);
}

// The header sits after the certificate chain of the hash segment and must
// lie wholly inside it.
TEST_F(UieTest, HeaderInHashSegment) {
  signed_image_header h = {};
  h.code_size = 64;  // two program headers
  h.signature_size = 256;
  h.cert_chain_size = 1024;
  h.image_size = 64 + 256 + 1024;
  const uint32_t at = SECBOOT_HEADER_SIZE + 64 + 256 + 1024;
  Bytes seg(at + 400);
  std::memcpy(seg.data(), &h, sizeof(h));
  EXPECT_EQ(tzbsp_uie_header_in_segment(seg.data(), at + 400), seg.data() + at);
  EXPECT_EQ(tzbsp_uie_header_in_segment(seg.data(), at + 399), nullptr);
  EXPECT_EQ(tzbsp_uie_header_in_segment(seg.data(), 20), nullptr);
  h.signature_size = 0;
  std::memcpy(seg.data(), &h, sizeof(h));
  EXPECT_EQ(tzbsp_uie_header_in_segment(seg.data(), at + 400), nullptr);
}

}  // namespace
