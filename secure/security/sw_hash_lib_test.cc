// The software hash library against the coreutils digest tools and the
// published FIPS 180-4 / RFC 1321 values; HMAC against the openssl tool and
// the RFC 2202 / RFC 4231 values.
#include "secure/security/sw_hash_lib.h"

#include <gtest/gtest.h>

#include <string>

#include "secure/crypto/crypto_test_fixture.h"
#include "secure/crypto/test_support.h"

namespace {

using crypto_test::Bytes;

// One row per algorithm, so that a loop over the table can run the same check with the library
// code, the command-line tool and the openssl name side by side.
struct Alg {
  uint32_t code;
  const char* tool;     // coreutils digest tool
  const char* openssl;  // digest name for openssl dgst
  const char* abc;      // published digest of "abc"
};

// ResetStartsOver reads kAlgs[1] as the SHA-256 row, so keep that row second when you add or
// reorder entries.
const Alg kAlgs[] = {
    {kHashSha1, "sha1sum", "sha1", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {kHashSha256, "sha256sum", "sha256",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {kHashSha224, "sha224sum", "sha224",
     "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
    {kHashSha384, "sha384sum", "sha384",
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c8"
     "25a7"},
    {kHashSha512, "sha512sum", "sha512",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3fe"
     "ebbd454d4423643ce80e2a9ac94fa54ca49f"},
    {kHashMd5, "md5sum", "md5", "900150983cd24fb0d6963f7d28e17f72"},
};

// Makes repeatable test bytes by keeping bits 13 to 20 of a multiplied index plus the seed. With
// seed 0, index 1 gives 2654435761 >> 13 = 324027, whose low byte is 0xbb. A seed below 8192 makes
// the first byte 0.
Bytes Pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 2654435761u + seed) >> 13);
  return b;
}

// The digest tools print the hex digest, then blanks and the file name, so the text before the
// first blank is the digest. With no blank or newline at all, find_first_of gives npos and the
// whole string is returned.
std::string FirstWord(const std::string& s) { return s.substr(0, s.find_first_of(" \n")); }

// openssl dgst prints its label first and the digest last, so the trailing newline has to go
// before the last blank is searched for.
std::string LastWord(const std::string& s) {
  std::string t = s;
  while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
  // With no blank in the text, npos + 1 wraps to 0 and the whole string is returned.
  return t.substr(t.find_last_of(' ') + 1);
}

// One-shot digest into a buffer of exactly the algorithm's length, which is also the smallest
// output the call should accept.
Bytes Digest(uint32_t alg, const Bytes& data) {
  Bytes out(tzbsp_sw_hash_digest_length(alg));
  const uint8_t none = 0;  // an empty message still needs a pointer
  // EXPECT rather than ASSERT, because a gtest ASSERT can only be used in a function that returns
  // void.
  EXPECT_EQ(
      tzbsp_sw_hash(alg, data.empty() ? &none : data.data(), static_cast<uint32_t>(data.size()),
                    out.data(), static_cast<uint32_t>(out.size())),
      0);
  return out;
}

class SwHashTest : public CryptoTest {};

TEST_F(SwHashTest, PublishedDigestsOfAbc) {
  const Bytes abc = {'a', 'b', 'c'};
  for (const Alg& a : kAlgs) EXPECT_EQ(crypto_test::ToHex(Digest(a.code, abc)), a.abc) << a.tool;
}

// Lengths round the block edges (55/56/64 and 111/112/128), fed in one
// piece and in uneven pieces, against the digest tools.
TEST_F(SwHashTest, AgreeWithTheDigestTools) {
  crypto_test::TempDir dir;
  // SHA-1, SHA-256 and MD5 padding needs 9 bytes, so 55 bytes still fit one 64-byte block and 56
  // spill into a second. SHA-384 and SHA-512 need 17 bytes, which puts the same edge between 111
  // and 112 of a 128-byte block.
  for (size_t n : {size_t{0}, size_t{1}, size_t{55}, size_t{56}, size_t{64}, size_t{111},
                   size_t{112}, size_t{128}, size_t{1000}, size_t{4099}}) {
    const Bytes data = Pattern(n, static_cast<uint32_t>(n));
    // Written once per length; each tool in the inner loop reads this same file.
    crypto_test::WriteFile(dir.Path("in"), data);
    for (const Alg& a : kAlgs) {
      const std::string want =
          FirstWord(crypto_test::Run(std::string(a.tool) + " " + dir.Path("in")));
      EXPECT_EQ(crypto_test::ToHex(Digest(a.code, data)), want) << a.tool << " " << n;
      // Pieces of 1, 63, 7, ... bytes through one context.
      tzbsp_sw_hash_ctx* ctx = nullptr;
      ASSERT_EQ(tzbsp_sw_hash_create(&ctx, a.code), 0);
      // The step runs 1, 8, 57, 10, 71, 108 and so on, so pieces start and end at varied places
      // within a block. For length 0 the loop is skipped and final sees a context that was never
      // updated.
      size_t at = 0, step = 1;
      while (at < n) {
        // The last piece is cut to what is left, so no update reads past the data.
        const size_t take = std::min(step, n - at);
        ASSERT_EQ(tzbsp_sw_hash_update(ctx, &data[at], static_cast<uint32_t>(take)), 0);
        at += take;
        // The remainder plus one lies between 1 and 130, so the step is never 0 and the loop
        // always advances.
        step = step * 7 % 130 + 1;
      }
      // 64 bytes hold the longest digest in the table, SHA-512. For the shorter ones this also
      // shows that final accepts a larger output, and the unused tail is cut off before comparing.
      Bytes out(64);
      ASSERT_EQ(tzbsp_sw_hash_final(ctx, out.data(), 64), 0);
      out.resize(tzbsp_sw_hash_digest_length(a.code));
      EXPECT_EQ(crypto_test::ToHex(out), want) << a.tool << " pieces " << n;
    }
  }
}

TEST_F(SwHashTest, ResetStartsOver) {
  tzbsp_sw_hash_ctx* ctx = nullptr;
  ASSERT_EQ(tzbsp_sw_hash_create(&ctx, kHashSha256), 0);
  // 100 bytes are one full 64-byte SHA-256 block and 36 left over, so the reset has to drop both
  // the running state and the buffered remainder.
  const Bytes junk = Pattern(100, 1), abc = {'a', 'b', 'c'};
  ASSERT_EQ(tzbsp_sw_hash_update(ctx, junk.data(), 100), 0);
  ASSERT_EQ(tzbsp_sw_hash_reset(ctx), 0);
  ASSERT_EQ(tzbsp_sw_hash_update(ctx, abc.data(), 3), 0);
  Bytes out(32);
  ASSERT_EQ(tzbsp_sw_hash_final(ctx, out.data(), 32), 0);
  // The algorithm has to survive the reset: the result must be the plain SHA-256 of "abc", with
  // nothing of the junk in it.
  EXPECT_EQ(crypto_test::ToHex(out), kAlgs[1].abc);
}

// Misuse: the codes, and a misused context freed (the fixture checks the
// heap is empty again, so a context left allocated or freed twice shows).
TEST_F(SwHashTest, Misuse) {
  tzbsp_sw_hash_ctx* ctx = nullptr;
  EXPECT_EQ(tzbsp_sw_hash_create(&ctx, 1), 16);
  EXPECT_EQ(tzbsp_sw_hash_create(&ctx, 8), 16);
  EXPECT_EQ(tzbsp_sw_hash_create(nullptr, kHashSha1), 16);
  {
    // The inner braces end the exhausted state, since the creates further down must succeed again.
    HeapExhausted full;
    EXPECT_EQ(tzbsp_sw_hash_create(&ctx, kHashSha1), 15);
  }
  const uint8_t byte = 0;
  // Both entries are valid one-byte buffers, so the "count 2" case can only be refused for its
  // count.
  const tzbsp_sw_buf two[2] = {{&byte, 1}, {&byte, 1}};
  // The lambdas capture nothing, which lets them convert to plain function pointers; the context
  // and the list come in as arguments.
  struct Case {
    const char* what;
    int (*misuse)(tzbsp_sw_hash_ctx*, const tzbsp_sw_buf*);
  } cases[] = {
      {"count 2", [](tzbsp_sw_hash_ctx* c,
                     const tzbsp_sw_buf* l) { return tzbsp_sw_hash_update_list(c, l, 2); }},
      {"count 0", [](tzbsp_sw_hash_ctx* c,
                     const tzbsp_sw_buf* l) { return tzbsp_sw_hash_update_list(c, l, 0); }},
      {"no list", [](tzbsp_sw_hash_ctx* c,
                     const tzbsp_sw_buf*) { return tzbsp_sw_hash_update_list(c, nullptr, 1); }},
      {"no data",
       [](tzbsp_sw_hash_ctx* c, const tzbsp_sw_buf*) {
         const tzbsp_sw_buf none = {nullptr, 4};
         return tzbsp_sw_hash_update_list(c, &none, 1);
       }},
      {"short out",
       [](tzbsp_sw_hash_ctx* c, const tzbsp_sw_buf*) {
         // One byte short of the 20 that SHA-1 needs.
         uint8_t out[19];
         return tzbsp_sw_hash_final(c, out, sizeof(out));
       }},
      {"no out list", [](tzbsp_sw_hash_ctx* c,
                         const tzbsp_sw_buf*) { return tzbsp_sw_hash_final_list(c, nullptr); }},
  };
  for (const Case& c : cases) {
    // Each case needs a fresh context, because the misuse before it has released the last one; ctx
    // is stale until this call sets it again.
    ASSERT_EQ(tzbsp_sw_hash_create(&ctx, kHashSha1), 0);
    EXPECT_EQ(c.misuse(ctx, two), 16) << c.what;
    EXPECT_EQ(tzbsp_heap_pool()->used, 0u) << c.what << ": the context was not freed";
  }
  // Missing pointers on the plain calls leave the context to its owner.
  ASSERT_EQ(tzbsp_sw_hash_create(&ctx, kHashMd5), 0);
  // These calls answer -16 where the list calls above answer 16. The sign matters here: the
  // context is still alive after -16.
  EXPECT_EQ(tzbsp_sw_hash_update(ctx, nullptr, 1), -16);
  EXPECT_EQ(tzbsp_sw_hash_final(ctx, nullptr, 16), -16);
  uint8_t out[16];
  // A successful final shows that the two refused calls left the context usable, and it releases
  // it.
  EXPECT_EQ(tzbsp_sw_hash_final(ctx, out, 16), 0);
  EXPECT_EQ(tzbsp_sw_hash_update(nullptr, out, 1), -16);
  EXPECT_EQ(tzbsp_sw_hash_reset(nullptr), 16);
  EXPECT_EQ(tzbsp_sw_hash(kHashSha1, nullptr, 1, out, 20), -16);
}

// Runs the HMAC over a single message buffer, with the output sized to the digest. Success is
// expected here as well as reported through rc.
Bytes Hmac(uint32_t alg, const Bytes& key, const Bytes& msg, int* rc = nullptr) {
  Bytes out(tzbsp_sw_hash_digest_length(alg));
  const tzbsp_sw_buf m = {msg.data(), static_cast<uint32_t>(msg.size())};
  const tzbsp_sw_out_buf o = {out.data(), static_cast<uint32_t>(out.size())};
  const int r = tzbsp_sw_hmac(key.data(), static_cast<uint32_t>(key.size()), &m, 1, &o, alg);
  if (rc) *rc = r;
  EXPECT_EQ(r, 0);
  return out;
}

// Stops at the terminator and leaves it out, since a trailing zero byte would change the MAC.
Bytes Str(const char* s) { return Bytes(s, s + strlen(s)); }

TEST_F(SwHashTest, HmacPublishedValues) {
  const Bytes jefe = Str("Jefe"), msg = Str("what do ya want for nothing?");
  EXPECT_EQ(crypto_test::ToHex(Hmac(kHashMd5, jefe, msg)), "750c783e6ab0b503eaa86e310a5db738");
  EXPECT_EQ(crypto_test::ToHex(Hmac(kHashSha1, jefe, msg)),
            "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
  EXPECT_EQ(crypto_test::ToHex(Hmac(kHashSha256, jefe, msg)),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // RFC 4231 case 6: a 131-byte key of 0xaa, hashed down to the key block.
  EXPECT_EQ(crypto_test::ToHex(Hmac(kHashSha256, Bytes(131, 0xaa),
                                    Str("Test Using Larger Than Block-Size Key - Hash Key First"))),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

// Keys shorter than, equal to and longer than the block (a 100-byte key is
// longer than the 64-byte block and shorter than the 128-byte one).
TEST_F(SwHashTest, HmacAgreesWithOpenssl) {
  crypto_test::TempDir dir;
  const Bytes msg = Pattern(300, 9);
  crypto_test::WriteFile(dir.Path("msg"), msg);
  for (size_t key_length :
       {size_t{1}, size_t{20}, size_t{64}, size_t{100}, size_t{128}, size_t{200}}) {
    const Bytes key = Pattern(key_length, 77);
    for (const Alg& a : kAlgs) {
      // The key goes over as hex because its pattern bytes need not be printable.
      const std::string want = LastWord(crypto_test::Run(
          crypto_test::Openssl() + " dgst -" + a.openssl +
          " -mac HMAC -macopt hexkey:" + crypto_test::ToHex(key) + " " + dir.Path("msg")));
      EXPECT_EQ(crypto_test::ToHex(Hmac(a.code, key, msg)), want) << a.openssl << " " << key_length;
    }
  }
}

TEST_F(SwHashTest, HmacArguments) {
  const Bytes key(16, 1), msg(8, 2);
  uint8_t out[64];
  // Each call below spoils one argument and keeps the others valid, so a refusal points at that
  // argument. SHA-256 needs 32 bytes of output, which makes 31 one too few.
  const tzbsp_sw_buf m = {msg.data(), 8}, empty = {msg.data(), 0}, none = {nullptr, 8};
  const tzbsp_sw_out_buf o = {out, 32}, short_out = {out, 31}, no_out = {nullptr, 32};
  EXPECT_EQ(tzbsp_sw_hmac(key.data(), 16, &m, 1, &short_out, kHashSha256), 16);
  EXPECT_EQ(tzbsp_sw_hmac(key.data(), 16, &m, 1, &no_out, kHashSha256), 16);
  EXPECT_EQ(tzbsp_sw_hmac(key.data(), 16, &m, 1, nullptr, kHashSha256), 16);
  EXPECT_EQ(tzbsp_sw_hmac(key.data(), 16, &m, 1, &o, 1), 16);
  EXPECT_EQ(tzbsp_sw_hmac(key.data(), 0, &m, 1, &o, kHashSha256), 16);
  EXPECT_EQ(tzbsp_sw_hmac(nullptr, 16, &m, 1, &o, kHashSha256), 16);
  EXPECT_EQ(tzbsp_sw_hmac(key.data(), 16, &m, 2, &o, kHashSha256), 16);
  EXPECT_EQ(tzbsp_sw_hmac(key.data(), 16, &empty, 1, &o, kHashSha256), 16);
  EXPECT_EQ(tzbsp_sw_hmac(key.data(), 16, &none, 1, &o, kHashSha256), 16);
  EXPECT_EQ(tzbsp_sw_hmac(key.data(), 16, nullptr, 1, &o, kHashSha256), 16);
  // SHA-224 fits a 31-byte output; a hash step that cannot get memory is 1.
  EXPECT_EQ(tzbsp_sw_hmac(key.data(), 16, &m, 1, &short_out, kHashSha224), 0);
  // Stays in force until the end of the test, so calls that need memory must come before it.
  HeapExhausted full;
  EXPECT_EQ(tzbsp_sw_hmac(key.data(), 16, &m, 1, &o, kHashSha256), 1);
}

TEST_F(SwHashTest, SupportRoutines) {
  // Any non-null start value would do; p points at itself only to have one.
  void* p = &p;
  EXPECT_EQ(tzbsp_sw_hash_malloc(nullptr, 4), 16);
  EXPECT_EQ(tzbsp_sw_hash_malloc(&p, 0), 16);
  const uint8_t a[4] = {1, 2, 3, 4}, b[4] = {1, 2, 3, 5};
  EXPECT_EQ(tzbsp_sw_hash_memcmp(a, a, 4), 0);
  EXPECT_EQ(tzbsp_sw_hash_memcmp(a, b, 4), 1);
  // The arrays differ only in their fourth byte, so a length of 3 must compare equal.
  EXPECT_EQ(tzbsp_sw_hash_memcmp(a, b, 3), 0);
}

}  // namespace
