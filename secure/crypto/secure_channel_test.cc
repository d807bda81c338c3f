// The secure channel against an independent rebuild of its messages (a
// Python script over python3-cryptography's AES-CTR and HMAC-SHA-256), over
// the crypto-engine model: start-up, wrap, unwrap, the header, MAC and replay
// checks, and the counter blocks of consecutive messages.
#include "secure/crypto/secure_channel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "secure/crypto/crypto_test_fixture.h"
#include "secure/crypto/test_support.h"
#include "secure/kernel/phys.h"

namespace {

using crypto_test::Bytes;
using crypto_test::FromHex;
using crypto_test::ToHex;

// The argument from is the log's length noted before a call, so only later events count. %x drops
// the leading zero: 0x0d00002d is searched for as "(d00002d ", and the bracket and the space keep
// a longer number from matching.
bool LoggedSince(size_t from, uint32_t event) {
  char text[16];
  std::snprintf(text, sizeof(text), "(%x ", event);
  std::string log = soc::LogText();
  return log.size() > from && log.find(text, from) != std::string::npos;
}

// One message for the reference script to build.
struct Request {
  uint32_t sender, receiver, type, seq;
  // N is the client's counter value before the wrap that the script imitates.
  std::string iv;  // hex, or "ctr:N"
  Bytes plaintext;
};

class SecureChannelTest : public CryptoTest {
 protected:
  void SetUp() override {
    CryptoTest::SetUp();
    ASSERT_EQ(tzbsp_secure_channel_init(), 0);
  }

  // Clients count from 1 with one 0x1000-byte page each, so client 3 is at the base plus 0x2000.
  // The result is a view of the live page, so a test that compares before and after must copy the
  // record.
  static const tzbsp_sc_record& Page(uint32_t client) {
    return *static_cast<const tzbsp_sc_record*>(
        phys_ptr(TZBSP_SC_CLIENT_PAGE + 0x1000 * (client - 1), 0x1000));
  }

  // The script's messages under the client page's keys.
  static std::vector<Bytes> Rebuild(uint32_t client, const std::vector<Request>& requests) {
    const tzbsp_sc_record& page = Page(client);
    crypto_test::TempDir dir;
    std::ostringstream in;
    for (const Request& r : requests) {
      in << r.sender << ' ' << r.receiver << ' ' << r.type << ' ' << r.seq << ' ' << r.iv << ' '
         << ToHex(page.cipher_key, 32) << ' ' << ToHex(page.mac_key, 32) << ' '
         << (r.plaintext.empty() ? "" : ToHex(r.plaintext)) << '\n';
    }
    const std::string text = in.str();
    crypto_test::WriteFile(dir.Path("in"), Bytes(text.begin(), text.end()));
    int status = -1;
    std::string out = crypto_test::Run(
        std::string("/usr/bin/python3 ") + SECURE_CHANNEL_REF + " < " + dir.Path("in"), &status);
    EXPECT_EQ(status, 0);
    std::vector<Bytes> messages;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) messages.push_back(FromHex(line));
    // EXPECT, because ASSERT needs a void function. The list can therefore come back short, and
    // callers check its size or use at() before they index it.
    EXPECT_EQ(messages.size(), requests.size());
    return messages;
  }

  // len goes in as the capacity and comes back as the message length. The 100 spare bytes are the
  // least that wrap accepts, though a message grows by only 64. A refused call gives an empty
  // message.
  static Bytes Wrap(uint32_t client, uint8_t type, const Bytes& plain, int* rc = nullptr) {
    Bytes out(plain.size() + 100);
    uint32_t len = static_cast<uint32_t>(out.size());
    int r = tzbsp_secure_channel_wrap(client, type, plain.data(),
                                      static_cast<uint32_t>(plain.size()), out.data(), &len);
    if (rc != nullptr) *rc = r;
    out.resize(r == 0 ? len : 0);
    return out;
  }

  static int Unwrap(uint32_t client, uint8_t type, const Bytes& m, Bytes* plain = nullptr) {
    Bytes out(m.size() + 16);
    uint32_t len = static_cast<uint32_t>(out.size());
    int rc = tzbsp_secure_channel_unwrap(client, type, m.data(), static_cast<uint32_t>(m.size()),
                                         out.data(), &len);
    if (plain != nullptr) *plain = rc == 0 ? Bytes(out.begin(), out.begin() + len) : Bytes();
    return rc;
  }
};

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 31);
  return b;
}

// The top byte is widened before its shift: as an int, a byte of 0x80 or more would be shifted
// into the sign bit.
uint32_t Le32(const Bytes& m, size_t at) {
  return m[at] | m[at + 1] << 8 | m[at + 2] << 16 | uint32_t{m[at + 3]} << 24;
}

TEST_F(SecureChannelTest, StartUpFillsTheClientPages) {
  for (uint32_t client = 1; client <= 3; ++client) {
    const tzbsp_sc_record& page = Page(client);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&page);
    EXPECT_EQ(0, memcmp(bytes, "\x6e\x68\x63\x73", 4)) << client;
    EXPECT_EQ(page.recv_seq, 0u);
    // One below the first number sent: wrap steps the number before it uses it, so the first
    // message goes out as 0x40000000.
    EXPECT_EQ(page.send_seq, 0x3fffffffu);
    EXPECT_EQ(Bytes(page.zero, page.zero + 52), Bytes(52, 0));
    EXPECT_NE(Bytes(page.cipher_key, page.cipher_key + 32), Bytes(32, 0));
    EXPECT_NE(0, memcmp(page.cipher_key, page.mac_key, 32));
    // client % 3 + 1 pairs 1 with 2, 2 with 3 and 3 with 1, so no two clients may share a cipher
    // key.
    EXPECT_NE(0, memcmp(page.cipher_key, Page(client % 3 + 1).cipher_key, 32));
  }
  // A second start-up changes nothing.
  const tzbsp_sc_record before = Page(2);
  EXPECT_EQ(tzbsp_secure_channel_init(), -13);
  EXPECT_EQ(0, memcmp(&before, &Page(2), sizeof(before)));
}

TEST_F(SecureChannelTest, WrappedMessagesMatchTheIndependentRebuild) {
  const size_t kSizes[] = {1, 15, 16, 100, 1000, 31};
  std::vector<Request> requests;
  std::vector<Bytes> wrapped;
  uint32_t counter = 0;
  uint32_t seq = 0x40000000;
  for (size_t n : kSizes) {
    Bytes plain = Pattern(n, static_cast<uint8_t>(n));
    EXPECT_EQ(tzbsp_secure_channel_iv_counter(2), counter);
    wrapped.push_back(Wrap(2, 0x21, plain));
    requests.push_back({0, 2, 0x21, seq++, "ctr:" + std::to_string(counter), plain});
    // The counter moves past the blocks of the message with room to spare: n / 16 + 2 gives 2, 2,
    // 3, 8, 64 and 3 here, 82 in total.
    counter += static_cast<uint32_t>(n / 16 + 2);
  }
  EXPECT_EQ(tzbsp_secure_channel_iv_counter(2), counter);
  std::vector<Bytes> rebuilt = Rebuild(2, requests);
  ASSERT_EQ(rebuilt.size(), wrapped.size());
  for (size_t i = 0; i < wrapped.size(); ++i) EXPECT_EQ(ToHex(wrapped[i]), ToHex(rebuilt[i])) << i;

  // 1 byte gives 65 bytes with body length 17; the first two sequence
  // numbers; 100 bytes advance the counter by 8.
  EXPECT_EQ(wrapped[0].size(), 65u);
  // The body length counts the 16-byte counter block and the ciphertext, 16 + 1. The header adds
  // 16 bytes and the MAC 32, which makes the 65.
  EXPECT_EQ(Le32(wrapped[0], 12), 17u);
  EXPECT_EQ(Le32(wrapped[0], 8), 0x40000000u);
  EXPECT_EQ(Le32(wrapped[1], 8), 0x40000001u);
  const uint32_t before = tzbsp_secure_channel_iv_counter(3);
  Wrap(3, 1, Pattern(100, 1));
  EXPECT_EQ(tzbsp_secure_channel_iv_counter(3) - before, 8u);
}

TEST_F(SecureChannelTest, UnwrapsTheScriptsMessagesOnceEach) {
  const Bytes plain = Pattern(77, 9);
  const std::string iv = "000102030405060708090a0b0c0d0e0f";
  // The four messages share one IV of the script's choosing, so unwrap has to take it from the
  // message. The sequence numbers 5, 3, 9 and 10 set up the replay checks.
  const std::vector<Request> requests = {{1, 0, 0x33, 5, iv, plain},
                                         {1, 0, 0x33, 3, iv, plain},
                                         {1, 0, 0x33, 9, iv, plain},
                                         {1, 0, 0x34, 10, iv, plain}};
  std::vector<Bytes> m = Rebuild(1, requests);
  ASSERT_EQ(m.size(), 4u);
  Bytes out;
  ASSERT_EQ(Unwrap(1, 0x33, m[0], &out), 0);
  EXPECT_EQ(out, plain);
  size_t mark = soc::LogText().size();
  EXPECT_EQ(Unwrap(1, 0x33, m[0]), -1);  // the same sequence number again
  EXPECT_TRUE(LoggedSince(mark, 0x0d00002d));
  mark = soc::LogText().size();
  EXPECT_EQ(Unwrap(1, 0x33, m[1]), -1);  // 3 after 5
  EXPECT_TRUE(LoggedSince(mark, 0x0d00002d));
  // Sequence numbers must rise but need not be consecutive: 9 is taken right after 5.
  ASSERT_EQ(Unwrap(1, 0x33, m[2], &out), 0);
  EXPECT_EQ(out, plain);
  // Another type than expected fails the header check.
  mark = soc::LogText().size();
  // Its number 10 is newer than 9, which leaves the type 0x34 as the reason.
  EXPECT_EQ(Unwrap(1, 0x33, m[3]), -1);
  EXPECT_TRUE(LoggedSince(mark, 0x0d00000d) && LoggedSince(mark, 0x0d00002b));
  // Another client's keys fail the MAC.
  mark = soc::LogText().size();
  // The type now matches, and sender 1 passes the header check although the call is for client 2,
  // so it is the MAC that refuses.
  EXPECT_EQ(Unwrap(2, 0x34, m[3]), -1);
  EXPECT_TRUE(LoggedSince(mark, 0x0d000015));
}

TEST_F(SecureChannelTest, SingleBitFlips) {
  const Bytes plain = Pattern(40, 3);
  const Bytes m = Rebuild(3, {{3, 0, 0x10, 1, "ffeeddccbbaa99887766554433221100", plain}}).at(0);
  // Sender 3 with bit 0 flipped is client 2, a sender that passes the header
  // check; the MAC still refuses it.
  struct {
    size_t byte;
    uint8_t bit;
    // first is the event of the check that failed; then is 0x0d00002b after a header failure and
    // 0x0d00002c after a MAC failure. For example, byte 12 turns the body length 56 into 57, which
    // no longer fits the message, while byte 9 turns sequence number 1 into 0x1001, which is still
    // newer than 0 and is stopped by the MAC.
    uint32_t first, then;
  } const kFlips[] = {
      {0, 0x01, 0x0d000015, 0x0d00002c},  {0, 0x04, 0x0d00000b, 0x0d00002b},
      {1, 0x01, 0x0d00000c, 0x0d00002b},  {2, 0x80, 0x0d00000d, 0x0d00002b},
      {3, 0x01, 0x0d000015, 0x0d00002c},  {4, 0x02, 0x0d00000e, 0x0d00002b},
      {5, 0x01, 0x0d00000f, 0x0d00002b},  {6, 0x01, 0x0d000010, 0x0d00002b},
      {7, 0x40, 0x0d000011, 0x0d00002b},  {9, 0x10, 0x0d000015, 0x0d00002c},
      {12, 0x01, 0x0d000012, 0x0d00002b}, {20, 0x08, 0x0d000015, 0x0d00002c},
      {40, 0x01, 0x0d000015, 0x0d00002c}, {m.size() - 1, 0x80, 0x0d000015, 0x0d00002c},
  };
  for (const auto& f : kFlips) {
    Bytes bad = m;
    bad[f.byte] ^= f.bit;
    size_t mark = soc::LogText().size();
    EXPECT_EQ(Unwrap(3, 0x10, bad), -1) << f.byte;
    EXPECT_TRUE(LoggedSince(mark, f.first)) << f.byte;
    EXPECT_TRUE(LoggedSince(mark, f.then)) << f.byte;
  }
  // Had the refused 0x1001 been stored as the last number received, this message with number 1
  // would count as old.
  EXPECT_EQ(Unwrap(3, 0x10, m), 0);  // nothing was accepted before
}

TEST_F(SecureChannelTest, RefusedCalls) {
  const Bytes plain = Pattern(20, 5);
  Bytes out(200);
  struct {
    const char* name;
    int (*call)(const Bytes& plain, Bytes& out);
    int rc;
    uint32_t event;
  } const kCases[] = {
      {"wrap client 0",
       [](const Bytes& p, Bytes& o) {
         uint32_t n = 200;
         return tzbsp_secure_channel_wrap(0, 1, p.data(), 20, o.data(), &n);
       },
       -1, 0x0d000020},
      {"unwrap client 0",
       [](const Bytes& p, Bytes& o) {
         uint32_t n = 200;
         return tzbsp_secure_channel_unwrap(0, 1, o.data(), 84, o.data() + 100, &n);
       },
       -1, 0x0d00002a},
      {"client 4",
       [](const Bytes& p, Bytes& o) {
         uint32_t n = 200;
         return tzbsp_secure_channel_wrap(4, 1, p.data(), 20, o.data(), &n);
       },
       -1, 0x0d00001b},
      {"capacity n + 99",
       [](const Bytes& p, Bytes& o) {
         // One byte below the limit. The message itself would need only 84, but wrap asks for the
         // full 100 spare bytes.
         uint32_t n = 20 + 99;
         return tzbsp_secure_channel_wrap(1, 1, p.data(), 20, o.data(), &n);
       },
       -1, 0x0d00001e},
      {"no plaintext",
       [](const Bytes& p, Bytes& o) {
         uint32_t n = 200;
         return tzbsp_secure_channel_wrap(1, 1, p.data(), 0, o.data(), &n);
       },
       -1, 0x0d00001c},
      {"plaintext too long",
       [](const Bytes& p, Bytes& o) {
         uint32_t n = 200;
         // 0xffffff9b plus the 100 spare bytes is 0xffffffff, the top of the 32-bit range. The
         // refusal has to come from the length alone, as only 20 bytes stand behind p. This case
         // returns 1, not -1.
         return tzbsp_secure_channel_wrap(1, 1, p.data(), 0xffffff9bu, o.data(), &n);
       },
       1, 0x0d00001d},
      {"short message",
       [](const Bytes& p, Bytes& o) {
         uint32_t n = 200;
         return tzbsp_secure_channel_unwrap(1, 1, o.data(), 15, o.data() + 100, &n);
       },
       -1, 0x0d00001c},
  };
  for (const auto& c : kCases) {
    size_t mark = soc::LogText().size();
    EXPECT_EQ(c.call(plain, out), c.rc) << c.name;
    EXPECT_TRUE(LoggedSince(mark, c.event)) << c.name;
  }
  // n + 100 is enough; the kernel's own message cannot come back in.
  Bytes wrapped = Wrap(1, 7, plain);
  ASSERT_EQ(wrapped.size(), plain.size() + 64);
  size_t mark = soc::LogText().size();
  // The wrapped message carries sender 0, which the header check does not accept on the way in.
  EXPECT_EQ(Unwrap(1, 7, wrapped), -1);
  EXPECT_TRUE(LoggedSince(mark, 0x0d00000b));
}

TEST_F(SecureChannelTest, NotStartedOrWithoutRandomBytes) {
  tzbsp_secure_channel_forget();
  size_t mark = soc::LogText().size();
  int rc = 0;
  Wrap(1, 1, Pattern(4, 0), &rc);
  EXPECT_EQ(rc, -1);
  EXPECT_TRUE(LoggedSince(mark, 0x0d00001f));
  {
    // The random source fails until this object leaves its scope, so the start-up after the block
    // gets random bytes again.
    RandomSourceFails no_random;
    mark = soc::LogText().size();
    EXPECT_EQ(tzbsp_secure_channel_init(), -1);
    EXPECT_TRUE(LoggedSince(mark, 0x0d000019));
  }
  // No client was complete: the channel did not start and starts now.
  EXPECT_EQ(tzbsp_secure_channel_init(), 0);
}

// Messages of 8160 bytes take 510 counter blocks and advance the counter by
// 512: after 128 of them the counter crosses into its third byte, where a
// little-endian counter would start over inside blocks already used.
TEST_F(SecureChannelTest, NoCounterBlockIsUsedTwice) {
  const Bytes plain = Pattern(8160, 0);
  // The lowest counter block value that no earlier message has used.
  uint64_t next_free = 0;
  Bytes last;
  for (int i = 0; i < 129; ++i) {
    last = Wrap(1, 2, plain);
    ASSERT_EQ(last.size(), 8160u + 64);
    ASSERT_EQ(Bytes(last.begin() + 16, last.begin() + 28), Bytes(12, 0));
    const uint64_t first = uint64_t{last[28]} << 24 | last[29] << 16 | last[30] << 8 | last[31];
    // Gaps are fine, overlaps are not: the first message uses blocks 0 to 509 and the second
    // starts at 512.
    ASSERT_GE(first, next_free) << i;
    next_free = first + 8160 / 16;
  }
  EXPECT_EQ(next_free, 128u * 512 + 510);
  // The 129th message starts at block 65536. Comparing its bytes with the script's shows that the
  // counter also runs on correctly inside the message.
  const Bytes rebuilt = Rebuild(1, {{0, 1, 2, 0x40000000u + 128, "ctr:65536", plain}}).at(0);
  EXPECT_EQ(ToHex(last), ToHex(rebuilt));
}

}  // namespace
