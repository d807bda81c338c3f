// The UIE status flag over the fuse ROM model, and the CCM pass over the
// crypto-engine model against the published SP 800-38C and RFC 3610 vectors
// and python3-cryptography's AESCCM.
#include "secure/crypto/uie_ccm.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/soc/fuserom_model.h"
#include "secure/crypto/crypto_test_fixture.h"
#include "secure/crypto/test_support.h"
#include "secure/security/uie_status.h"

namespace {

using crypto_test::Bytes;
using crypto_test::FromHex;
using crypto_test::ToHex;

class UieTest : public CryptoTest {};

TEST_F(UieTest, StatusFlagIsCheckedAndCleared) {
  soc::FuseRomModel& rom = soc::FuseRom();
  // 0x7f sets every bit below bit 7 and must still read as no flag, while 0x81 further down reads
  // as 0x80: only bit 7 counts.
  rom.SetWord(TZBSP_UIE_STATUS_REG, 0x7f);
  EXPECT_EQ(tzbsp_uie_status_check_clear(), 0);
  EXPECT_EQ(rom.Writes(TZBSP_UIE_STATUS_REG), 0u);
  EXPECT_EQ(rom.Word(TZBSP_UIE_STATUS_REG), 0x7fu);
  rom.SetWord(TZBSP_UIE_STATUS_REG, 0x81);
  EXPECT_EQ(tzbsp_uie_status_read(), 0x80u);
  EXPECT_EQ(tzbsp_uie_status_check_clear(), 1);
  EXPECT_EQ(rom.Writes(TZBSP_UIE_STATUS_REG), 1u);
  EXPECT_EQ(rom.Word(TZBSP_UIE_STATUS_REG), 1u);
  // The clear left the word at 1, where bit 7 is off, so a second check finds nothing.
  EXPECT_EQ(tzbsp_uie_status_check_clear(), 0);
}

// The cases fill this by position, so the member order matters. tag is the tag's length in bytes,
// not its value.
struct Ccm {
  Bytes key, nonce, aad, payload;
  uint32_t tag;
};

// Ciphertext and tag of each case from python3-cryptography's AESCCM.
std::vector<Bytes> Reference(const std::vector<Ccm>& cases) {
  crypto_test::TempDir dir;
  std::ostringstream in;
  // One line per case, five fields split on blanks by the script. Empty associated data is written
  // as "-", because an empty field would vanish in split() and break the unpacking.
  for (const Ccm& c : cases) {
    in << ToHex(c.key) << ' ' << ToHex(c.nonce) << ' ' << (c.aad.empty() ? "-" : ToHex(c.aad))
       << ' ' << ToHex(c.payload) << ' ' << c.tag << '\n';
  }
  const std::string text = in.str();
  crypto_test::WriteFile(dir.Path("in"), Bytes(text.begin(), text.end()));
  // encrypt returns the ciphertext with the tag appended, the same layout as the published
  // strings, and prints one hex line per case in input order.
  const std::string script =
      "import sys\n"
      "from cryptography.hazmat.primitives.ciphers.aead import AESCCM\n"
      "for line in sys.stdin:\n"
      "    k, n, a, p, t = line.split()\n"
      "    a = b'' if a == '-' else bytes.fromhex(a)\n"
      "    c = AESCCM(bytes.fromhex(k), tag_length=int(t))\n"
      "    print(c.encrypt(bytes.fromhex(n), bytes.fromhex(p), a).hex())\n";
  crypto_test::WriteFile(dir.Path("ccm.py"), Bytes(script.begin(), script.end()));
  int status = -1;
  std::string out =
      crypto_test::Run("/usr/bin/python3 " + dir.Path("ccm.py") + " < " + dir.Path("in"), &status);
  EXPECT_EQ(status, 0);
  std::vector<Bytes> results;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) results.push_back(FromHex(line));
  // gtest's ASSERT macros need a void function, so this only records a mismatch; the caller
  // asserts the count before indexing.
  EXPECT_EQ(results.size(), cases.size());
  return results;
}

// The pass over ciphertext ‖ tag; the output starts as 0xEE bytes.
int Pass(const Ccm& c, const Bytes& sealed, Bytes* out, uint32_t capacity = 0) {
  // Splits sealed into ciphertext and tag. For SP 800-38C C.1 the 8 sealed bytes are 4 of
  // ciphertext, then the 4-byte tag at offset 4.
  const uint32_t n = static_cast<uint32_t>(c.payload.size());
  // A capacity of 0 means room for exactly the payload.
  out->assign(capacity ? capacity : n, 0xee);
  // data() of an empty vector may be null, which the pass refuses, so empty associated data points
  // at this byte with length 0.
  static const uint8_t kNoAad = 0;
  return tzbsp_uie_ccm_process(
      TZBSP_UIE_KEY_CALLER, c.key.data(), static_cast<uint32_t>(c.key.size()), c.nonce.data(),
      static_cast<uint32_t>(c.nonce.size()), sealed.data(), n,
      c.aad.empty() ? &kNoAad : c.aad.data(), static_cast<uint32_t>(c.aad.size()),
      sealed.data() + n, c.tag, out->data(), static_cast<uint32_t>(out->size()));
}

// Counting bytes that wrap after 0xff: Seq(4, 0x20) is 20 21 22 23.
Bytes Seq(size_t n, uint8_t from) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(from + i);
  return b;
}

TEST_F(UieTest, CcmPassOpensThePublishedVectors) {
  const Bytes k40 = FromHex("404142434445464748494a4b4c4d4e4f");
  const Bytes kc0 = FromHex("c0c1c2c3c4c5c6c7c8c9cacbcccdcecf");
  // Each sealed string is as long as the payload plus the tag: RFC 3610 #1 has 23 + 8 = 31 bytes.
  struct {
    const char* name;
    Ccm c;
    const char* sealed;
  } const kVectors[] = {
      {"SP 800-38C C.1",
       {k40, FromHex("10111213141516"), Seq(8, 0), Seq(4, 0x20), 4},
       "7162015b4dac255d"},
      {"SP 800-38C C.2",
       {k40, FromHex("1011121314151617"), Seq(16, 0), Seq(16, 0x20), 6},
       "d2a1f0e051ea5f62081a7792073d593d1fc64fbfaccd"},
      {"SP 800-38C C.3",
       {k40, FromHex("101112131415161718191a1b"), Seq(20, 0), Seq(24, 0x20), 8},
       "e3b201a9f5b71a7a9b1ceaeccd97e70b6176aad9a4428aa5484392fbc1b09951"},
      {"RFC 3610 #1",
       {kc0, FromHex("00000003020100a0a1a2a3a4a5"), Seq(8, 0), Seq(23, 8), 8},
       "588c979a61c663d2f066d0c2c0f989806d5f6b61dac38417e8d12cfdf926e0"},
      {"RFC 3610 #2",
       {kc0, FromHex("00000004030201a0a1a2a3a4a5"), Seq(8, 0), Seq(24, 8), 8},
       "72c91a36e135f8cf291ca894085c87e3cc15c439c9e43a3ba091d56e10400916"},
  };
  for (const auto& v : kVectors) {
    Bytes out;
    ASSERT_EQ(Pass(v.c, FromHex(v.sealed), &out), 0) << v.name;
    EXPECT_EQ(out, v.c.payload) << v.name;
  }
}

TEST_F(UieTest, CcmPassMatchesAesccm) {
  // 13 and 7 bytes are the longest and shortest nonces CCM allows, and the tag lengths below span
  // its range from 16 down to 4.
  const Bytes key16 = Seq(16, 0x61), key32 = Seq(32, 0x91), nonce = Seq(13, 0xa0);
  // The UIE code's own call (16-byte key and payload, 13-byte nonce), the
  // length field's three sizes (none, 2 bytes up to 0xFEFF, 6 bytes from
  // 0xFF00) and a 32-byte key, which selects AES-256.
  const std::vector<Ccm> cases = {
      {key16, nonce, {}, Seq(16, 1), 16},
      {key16, nonce, Seq(0xfeff, 3), Seq(40, 2), 8},
      {key16, nonce, Seq(0xff00, 5), Seq(33, 4), 12},
      {key32, nonce, Seq(20, 7), Seq(100, 9), 10},
      {key32, Seq(7, 1), Seq(1, 7), Seq(1, 9), 4},
  };
  const std::vector<Bytes> sealed = Reference(cases);
  // Stops here if the Python run gave too few lines, since the loop indexes both lists together.
  ASSERT_EQ(sealed.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    Bytes out;
    ASSERT_EQ(Pass(cases[i], sealed[i], &out), 0) << i;
    EXPECT_EQ(out, cases[i].payload) << i;
  }

  // A failed tag leaves the output as it was; a short output takes only
  // what fits.
  Bytes bad = sealed[0];
  // The last byte belongs to the tag, so the ciphertext is unchanged and only the tag comparison
  // can fail.
  bad.back() ^= 1;
  Bytes out;
  EXPECT_NE(Pass(cases[0], bad, &out), 0);
  EXPECT_EQ(out, Bytes(16, 0xee));
  // This payload has 100 bytes and the output room for 5; the call still succeeds and delivers the
  // first 5.
  ASSERT_EQ(Pass(cases[3], sealed[3], &out, 5), 0);
  EXPECT_EQ(out, Bytes(cases[3].payload.begin(), cases[3].payload.begin() + 5));
}

TEST_F(UieTest, CcmPassRefusals) {
  const Bytes key = Seq(16, 0), nonce = Seq(13, 0), data = Seq(32, 0);
  uint8_t out[16];
  // Each row spoils one thing and keeps the rest valid, so a refusal points to that check. Source
  // -1 is TZBSP_UIE_KEY_CALLER.
  struct {
    const char* name;
    int32_t source;
    const uint8_t *nonce, *payload, *aad, *tag;
    uint8_t* out;
    uint32_t payload_length, aad_length;
  } const kCases[] = {
      {"key source 0", 0, nonce.data(), data.data(), data.data(), data.data(), out, 16, 0},
      {"no nonce", -1, nullptr, data.data(), data.data(), data.data(), out, 16, 0},
      {"no payload", -1, nonce.data(), nullptr, data.data(), data.data(), out, 16, 0},
      {"no associated data", -1, nonce.data(), data.data(), nullptr, data.data(), out, 16, 0},
      {"no tag", -1, nonce.data(), data.data(), data.data(), nullptr, out, 16, 0},
      {"no output", -1, nonce.data(), data.data(), data.data(), data.data(), nullptr, 16, 0},
      {"sizes beyond 4 GiB", -1, nonce.data(), data.data(), data.data(), data.data(), out,
       0xfffffff0u, 0x100},
  };
  // The oversized row can use the 32-byte data because the size check returns before anything is
  // allocated or copied. The expected 2 is TZBSP_UIE_CCM_REFUSED.
  for (const auto& c : kCases) {
    EXPECT_EQ(tzbsp_uie_ccm_process(c.source, key.data(), 16, c.nonce, 13, c.payload,
                                    c.payload_length, c.aad, c.aad_length, c.tag, 16, c.out, 16),
              2)
        << c.name;
  }
  // No heap for the buffers.
  HeapExhausted full;
  // The arguments are valid here, with 16 bytes of payload and the tag in the other half of data,
  // so the call gets past the argument and size checks and is refused at allocation.
  EXPECT_EQ(tzbsp_uie_ccm_process(-1, key.data(), 16, nonce.data(), 13, data.data(), 16,
                                  data.data(), 0, data.data() + 16, 16, out, 16),
            2);
}

}  // namespace
