#include "secure/crypto/sw_hash.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <random>
#include <string>

#include "secure/crypto/crypto_test_fixture.h"
#include "secure/crypto/test_support.h"

namespace {

using crypto_test::Bytes;
using crypto_test::FromHex;
using crypto_test::ToHex;

// One algorithm behind a uniform face, driving the routines the way the
// kernel's hash dispatcher does: one context block, a caller-held buffer.
struct Algorithm {
  uint32_t id;
  const char *name;
  const char *tool;  // the coreutils reference
  size_t digest;
};

const Algorithm kAlgorithms[] = {
    {kHashSha1, "SHA1", "sha1sum", 20},       {kHashSha224, "SHA224", "sha224sum", 28},
    {kHashSha256, "SHA256", "sha256sum", 32}, {kHashSha384, "SHA384", "sha384sum", 48},
    {kHashSha512, "SHA512", "sha512sum", 64}, {kHashMd5, "MD5", "md5sum", 16},
};

struct Hasher {
  uint32_t id;
  union {
    sha1_ctx sha1;
    sha256_ctx sha256;
    sha512_ctx sha512;
    md5_ctx md5;
  };
  uint8_t buffer[64];
  uint32_t buffered = 0;

  explicit Hasher(uint32_t alg) : id(alg) {
    switch (id) {
      case kHashSha1:
        sha1_init(&sha1);
        break;
      case kHashSha224:
        sha224_init(&sha256);
        break;
      case kHashSha256:
        sha256_init(&sha256);
        break;
      case kHashSha384:
        sha384_init(&sha512);
        break;
      case kHashSha512:
        sha512_init(&sha512);
        break;
      case kHashMd5:
        md5_init(&md5);
        break;
    }
  }
  void Update(const uint8_t *data, uint32_t n) {
    switch (id) {
      case kHashSha1:
        sha1_update(&sha1, buffer, &buffered, data, n);
        break;
      case kHashSha224:
        sha224_update(&sha256, buffer, buffered, data, n);
        break;
      case kHashSha256:
        sha256_update(&sha256, buffer, buffered, data, n);
        break;
      case kHashSha384:
        sha384_update(&sha512, data, n);
        break;
      case kHashSha512:
        sha512_update(&sha512, data, n);
        break;
      case kHashMd5:
        md5_update(&md5, buffer, &buffered, data, n);
        break;
    }
  }
  Bytes Final() {
    Bytes d(64);
    switch (id) {
      case kHashSha1:
        sha1_final(&sha1, buffer, buffered, d.data());
        d.resize(20);
        break;
      case kHashSha224:
        sha224_final(&sha256, buffer, buffered, d.data());
        d.resize(28);
        break;
      case kHashSha256:
        sha256_final(&sha256, buffer, buffered, d.data());
        d.resize(32);
        break;
      case kHashSha384:
        sha384_final(d.data(), &sha512);
        d.resize(48);
        break;
      case kHashSha512:
        sha512_final(d.data(), &sha512);
        break;
      case kHashMd5:
        md5_final(&md5, buffer, buffered, d.data());
        d.resize(16);
        break;
    }
    return d;
  }
  // The context record the final routine must leave zeroed.
  const uint8_t *Context(size_t *size) const {
    *size = (id == kHashSha384 || id == kHashSha512) ? sizeof(sha512_ctx) : 384;
    return reinterpret_cast<const uint8_t *>(&sha1);
  }
};

Bytes Digest(uint32_t id, const Bytes &msg) {
  Hasher h(id);
  h.Update(msg.data(), msg.size());
  return h.Final();
}

using SwHashTest = CryptoTest;

// The NIST CAVP byte-oriented short and long message files, and the RFC 1321
// suite for MD5.
TEST_F(SwHashTest, StandardVectors) {
  const struct {
    uint32_t id;
    std::vector<std::string> files;
  } kSuites[] = {
      {kHashSha1, {"hashes/SHA1/SHA1ShortMsg.rsp", "hashes/SHA1/SHA1LongMsg.rsp"}},
      {kHashSha224, {"hashes/SHA2/SHA224ShortMsg.rsp", "hashes/SHA2/SHA224LongMsg.rsp"}},
      {kHashSha256, {"hashes/SHA2/SHA256ShortMsg.rsp", "hashes/SHA2/SHA256LongMsg.rsp"}},
      {kHashSha384, {"hashes/SHA2/SHA384ShortMsg.rsp", "hashes/SHA2/SHA384LongMsg.rsp"}},
      {kHashSha512, {"hashes/SHA2/SHA512ShortMsg.rsp", "hashes/SHA2/SHA512LongMsg.rsp"}},
      {kHashMd5, {"hashes/MD5/rfc-1321.txt"}},
  };
  for (const auto &suite : kSuites) {
    int count = 0;
    for (const auto &file : suite.files) {
      for (const auto &rec : crypto_test::ReadRsp(crypto_test::VectorPath(file))) {
        if (!rec.fields.count("Msg") || !rec.fields.count("MD")) continue;
        Bytes msg = FromHex(rec.fields.at("Msg"));
        msg.resize(std::stoul(rec.fields.at("Len")) / 8);
        EXPECT_EQ(ToHex(Digest(suite.id, msg)), rec.fields.at("MD"))
            << file << " Len = " << rec.fields.at("Len");
        ++count;
      }
    }
    EXPECT_GT(count, 5) << suite.id;
  }
}

// abc and the empty message from FIPS 180-4's examples, written out.
TEST_F(SwHashTest, PublishedExamples) {
  const Bytes abc = {'a', 'b', 'c'};
  EXPECT_EQ(ToHex(Digest(kHashSha256, abc)),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(ToHex(Digest(kHashSha384, {})),
            "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fb"
            "d51ad2f14898b95b");
  EXPECT_EQ(ToHex(Digest(kHashMd5, abc)), "900150983cd24fb0d6963f7d28e17f72");
}

// Random messages of lengths around the padding boundaries, fed in pieces of
// 1, 63, 64 and 65 bytes, against the coreutils tools.
TEST_F(SwHashTest, PiecesAndPaddingBoundariesAgainstCoreutils) {
  crypto_test::TempDir dir;
  std::mt19937 rng(7);
  const size_t kLengths[] = {0, 1, 55, 56, 63, 64, 65, 111, 112, 127, 128, 129, 1000, 4099};
  const uint32_t kPieces[] = {1, 63, 64, 65};
  for (size_t len : kLengths) {
    Bytes msg(len);
    for (auto &b : msg) b = static_cast<uint8_t>(rng());
    std::string path = dir.Path("m" + std::to_string(len));
    crypto_test::WriteFile(path, msg);
    for (const Algorithm &alg : kAlgorithms) {
      std::string ref =
          crypto_test::Run(std::string(alg.tool) + " '" + path + "'").substr(0, 2 * alg.digest);
      EXPECT_EQ(ToHex(Digest(alg.id, msg)), ref) << alg.name << " length " << len;
      for (uint32_t piece : kPieces) {
        Hasher h(alg.id);
        for (size_t at = 0; at < len; at += piece)
          h.Update(msg.data() + at, static_cast<uint32_t>(std::min<size_t>(piece, len - at)));
        EXPECT_EQ(ToHex(h.Final()), ref) << alg.name << " length " << len << " piece " << piece;
      }
    }
  }
}

TEST_F(SwHashTest, FinalWipesTheContext) {
  const Bytes msg(100, 0x5a);
  for (const Algorithm &alg : kAlgorithms) {
    Hasher h(alg.id);
    h.Update(msg.data(), msg.size());
    h.Final();
    size_t size;
    const uint8_t *ctx = h.Context(&size);
    EXPECT_EQ(Bytes(ctx, ctx + size), Bytes(size, 0)) << alg.name;
  }
  // Without an output the 32-bit SHA-2 finals leave the context alone; the
  // 512 family wipes it regardless.
  sha256_ctx c;
  uint8_t buffer[64];
  sha256_init(&c);
  sha256_update(&c, buffer, 0, msg.data(), 10);
  sha256_final(&c, buffer, 0, nullptr);
  EXPECT_NE(c.h[0], 0u);
  sha512_ctx c5;
  sha512_init(&c5);
  sha512_final(nullptr, &c5);
  EXPECT_EQ(c5.h[0], 0u);
  sha256_init(nullptr);  // refused quietly
}

// One update of 2^32 - 1 bytes after a buffered byte: the block loop walks
// to the very end of the 32-bit length without running past it. The data
// ends at an unmapped page (untouched anonymous pages, so nothing is held in
// memory). The digest of the 2^32 zero bytes is the one coreutils md5sum
// gives for `head -c 4294967296 /dev/zero`.
TEST_F(SwHashTest, UpdateOfNearlyFourGibibytesStopsAtItsEnd) {
  const size_t kSpan = size_t{1} << 32, kPage = 4096;
  void *map =
      mmap(nullptr, kSpan + kPage, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  uint8_t *base = static_cast<uint8_t *>(map);
  ASSERT_EQ(mprotect(base + kSpan, kPage, PROT_NONE), 0);
  Hasher h(kHashMd5);
  h.Update(base, 1);
  h.Update(base + 1, static_cast<uint32_t>(kSpan - 1));
  EXPECT_EQ(ToHex(h.Final()), "c9a5a6878d97b48cc965c1e41859f034");
  munmap(map, kSpan + kPage);
}

}  // namespace
