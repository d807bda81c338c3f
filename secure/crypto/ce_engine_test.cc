// The crypto engine's driver against the engine and BAM models: the register
// programme it sends, the descriptors it queues, and its hash, CMAC and
// cipher pieces against libcrypto, on a current engine and on version 5.0.
#include "secure/crypto/ce_engine.h"

#include <openssl/cmac.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "platform/soc/ce_model.h"
#include "platform/soc/translation.h"
#include "secure/crypto/crypto_test_fixture.h"
#include "secure/crypto/test_support.h"
#include "secure/kernel/phys.h"

namespace {

using crypto_test::Bytes;
using crypto_test::FromHex;

// Buffers the engine reaches: an arena at a low physical address, as the
// engine sees physical memory.
constexpr uint64_t kBufferPa = 0x0a000000;
// The arena must hold the longest message, 70000 bytes at offset 5 in HashPiecesMatchSha, as well
// as the scratch offsets 0x1000 and 0x3000 that later tests add to mem_.
constexpr uint64_t kBufferSize = 0x40000;

// The standard initial hash values as plain numbers. Hash byte-swaps each one before it goes into
// the context, whose state holds the words as big-endian bytes, so the finished state can be
// compared with a libcrypto digest without further conversion.
const uint32_t kSha1Iv[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
const uint32_t kSha256Iv[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                               0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// Shared ground for the tests: SetUp maps the arena and keeps the CPU's pointer to it in mem_,
// Start brings up the driver, and Hash drives a whole message through it. A test that calls
// soc::Reset must map the arena again and replace mem_ before it uses any buffer.
class CeEngineTest : public CryptoTest {
 protected:
  void SetUp() override {
    CryptoTest::SetUp();
    mem_ = static_cast<uint8_t*>(soc::MapArena(kBufferPa, kBufferSize));
    ASSERT_NE(mem_, nullptr);
  }

  // The version has to be set before the driver's init, so that init already meets the engine
  // under test. Clearing the commands afterwards means that Commands holds only what the test's
  // own pieces send, which the exact counts below depend on.
  void Start(bool v50) {
    if (v50) soc::CryptoEngine().SetVersion(5, 0);
    ASSERT_EQ(tzbsp_ce_engine_init(), 0);
    soc::CryptoEngine().ClearCommands();
  }

  // Hashes msg (placed at offset in the arena) in pieces of at most
  // `piece` bytes of whole blocks, the last 1..64 bytes as the last piece.
  Bytes Hash(uint32_t alg, const Bytes& msg, uint32_t offset, uint32_t piece = 0x7fc0) {
    // A context starts with first set and the initial state filled in by the caller. The driver
    // then updates state in place, so the same context must go to every piece of the message in
    // order.
    tzbsp_ce_hash_ctx ctx = {};
    ctx.alg = alg;
    ctx.first = 1;
    if (alg == TZBSP_CE_HASH_SHA1) {
      for (int i = 0; i < 5; ++i) ctx.state[i] = __builtin_bswap32(kSha1Iv[i]);
    } else {
      for (int i = 0; i < 8; ++i) ctx.state[i] = __builtin_bswap32(kSha256Iv[i]);
    }
    uint8_t* data = mem_ + offset;
    if (!msg.empty()) memcpy(data, msg.data(), msg.size());
    // The size of the last piece: 64 bytes give 64, 65 give 1, 1000 give 40, and only an empty
    // message gives 0. It never exceeds the message size, so the subtraction in the loop below
    // cannot wrap.
    uint32_t keep = msg.empty() ? 0 : (msg.size() % 64 ? msg.size() % 64 : 64);
    uint32_t done = 0;
    // Only whole blocks go through this loop. With the default piece of 0x7fc0 bytes (511 blocks),
    // 70000 bytes become pieces of 32704, 32704 and 4544, and the remaining 48 are left for the
    // last piece.
    while (done < msg.size() - keep) {
      uint32_t n = std::min<uint32_t>(piece, msg.size() - keep - done);
      EXPECT_EQ(tzbsp_ce_hash_cfg(&ctx, data + done, n), 0);
      ctx.first = 0;
      done += n;
    }
    // A message of at most 64 bytes never enters the loop, so its single piece has both first and
    // last set.
    ctx.last = 1;
    EXPECT_EQ(tzbsp_ce_hash_cfg(&ctx, data + done, keep), 0);
    // The digest is the start of the state read as bytes: five words for SHA-1, all eight for
    // SHA-256.
    const uint8_t* s = reinterpret_cast<const uint8_t*>(ctx.state);
    return Bytes(s, s + (alg == TZBSP_CE_HASH_SHA1 ? 20 : 32));
  }

  uint8_t* mem_ = nullptr;
};

// The seed fixes the bytes: the C++ standard defines the output of mt19937, so a failing case
// repeats exactly on any host.
Bytes Random(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

Bytes Sha(uint32_t alg, const Bytes& m) {
  Bytes d(alg == TZBSP_CE_HASH_SHA1 ? 20 : 32);
  if (alg == TZBSP_CE_HASH_SHA1) {
    SHA1(m.data(), m.size(), d.data());
  } else {
    SHA256(m.data(), m.size(), d.data());
  }
  return d;
}

// Register addresses of the two lists, in the order the engine receives them.
std::vector<uint32_t> CipherListOrder() {
  // The order is part of the contract with the engine, so it is written out here rather than taken
  // from the driver. The count is 15 + 16 + 1 + 4 + 1 = 37 registers; the tests index into it, for
  // example 4 for 0x67A200 and 36 for the final 0x67A120.
  std::vector<uint32_t> r = {0x67A400, 0x67A400, 0x67A110, 0x67A300, 0x67A200,
                             0x67A204, 0x67A208, 0x67A20C, 0x67A210, 0x67A214,
                             0x67A218, 0x67A21C, 0x67A23C, 0x67A238, 0x67A234};
  for (uint32_t i = 0; i < 16; ++i) r.push_back(0x67D000 + 4 * i);
  r.push_back(0x67A230);
  for (uint32_t i = 0; i < 4; ++i) r.push_back(0x67A220 + 4 * i);
  r.push_back(0x67A120);
  return r;
}

std::vector<uint32_t> AuthListOrder() {
  // Here the count is 9 + 8 + 8 + 4 + 1 = 30, with 0x67A300 at index 4 and the final 0x67A120 at
  // index 29. Adding a register shifts the fixed indices used in RegisterProgrammes and
  // CcmProgramme.
  std::vector<uint32_t> r = {0x67A400, 0x67A400, 0x67A110, 0x67A200, 0x67A300,
                             0x67A304, 0x67A308, 0x67A390, 0x67A394};
  for (uint32_t i = 0; i < 8; ++i) r.push_back(0x67A310 + 4 * i);
  for (uint32_t i = 0; i < 8; ++i) r.push_back(0x67D040 + 4 * i);
  for (uint32_t i = 0; i < 4; ++i) r.push_back(0x67A350 + 4 * i);
  r.push_back(0x67A120);
  return r;
}

TEST_F(CeEngineTest, RegisterProgrammes) {
  struct Case {
    bool v50;
  };
  for (bool v50 : {false, true}) {
    SCOPED_TRACE(v50 ? "version 5.0" : "version 5.1");
    // Each version gets a new platform. The arenas are mapped again and mem_ is fetched anew, and
    // the driver must forget its state before Start so that it initialises itself for the other
    // version.
    soc::Reset();
    soc::MapDefaultArenas();
    mem_ = static_cast<uint8_t*>(soc::MapArena(kBufferPa, kBufferSize));
    tzbsp_ce_driver_forget();
    Start(v50);
    // Ten bytes fit in one block, so Hash makes a single driver call and exactly one
    // authentication list is recorded.
    Hash(TZBSP_CE_HASH_SHA256, Bytes(10, 1), 0);
    // This is a reference into the model, so after the ClearCommands below the same name shows the
    // cipher piece's list.
    const auto& cmds = soc::CryptoEngine().Commands();
    // The authentication list, then the closing element.
    ASSERT_EQ(cmds.size(), 31u);
    std::vector<uint32_t> order = AuthListOrder();
    for (uint32_t i = 0; i < 30; ++i) EXPECT_EQ(cmds[i].reg, order[i]) << i;
    EXPECT_EQ(cmds[0].data, 0u);
    EXPECT_EQ(cmds[1].data, 0x000E020Eu);
    EXPECT_EQ(cmds[4].data, 0x10201u);  // SHA-256, last piece
    EXPECT_EQ(cmds[29].data, 7u);
    EXPECT_EQ(cmds[30].reg, 0x67A400u);
    EXPECT_EQ(cmds[30].data, 0u);

    soc::CryptoEngine().ClearCommands();
    tzbsp_ce_cipher_ctx c = {};
    c.alg = TZBSP_CE_AES128;
    c.mode = TZBSP_CE_MODE_CBC;
    uint8_t* buf = mem_ + 0x100;
    ASSERT_EQ(tzbsp_ce_cipher_cfg(&c, buf, 32, buf), 0);
    // The 37 registers of CipherListOrder and one closing element, the same shape as the hash's 30
    // + 1.
    ASSERT_EQ(cmds.size(), 38u);
    order = CipherListOrder();
    for (uint32_t i = 0; i < 37; ++i) EXPECT_EQ(cmds[i].reg, order[i]) << i;
    EXPECT_EQ(cmds[1].data, 0x000E020Eu);
    EXPECT_EQ(cmds[4].data, 0x2u | (1u << 6) | 0x400u);  // AES-128 CBC encrypt
    // Indices 12 to 14 are registers 0x67A23C, 0x67A238 and 0x67A234. Version 5.0 still gets these
    // elements, so the list keeps its length and order, but with a zero mask they write nothing.
    for (uint32_t i = 12; i < 15; ++i) EXPECT_EQ(cmds[i].mask, v50 ? 0u : 0xffffffffu) << i;
    EXPECT_EQ(cmds[36].data, v50 ? 3u : 7u);
  }
}

// Checks the configuration word alone, without sending a piece. A nonzero cmac_key_size turns the
// SHA-1 context into a CMAC one. The longer key adds 0x10 and the last piece adds 0x10000, so
// 0x1E42 becomes 0x11E52 with both.
TEST_F(CeEngineTest, CmacConfigurationWords) {
  Start(false);
  struct Case {
    uint32_t key_size;
    bool last;
    uint32_t word;
  } cases[] = {{1, false, 0x1E42}, {2, false, 0x1E52}, {1, true, 0x11E42}, {2, true, 0x11E52}};
  for (const Case& c : cases) {
    tzbsp_ce_hash_ctx ctx = {};
    ctx.alg = TZBSP_CE_HASH_SHA1;
    ctx.cmac_key_size = c.key_size;
    ctx.last = c.last;
    EXPECT_EQ(tzbsp_ce_hash_cfg_word(&ctx), c.word);
  }
}

TEST_F(CeEngineTest, HashPiecesMatchSha) {
  for (bool v50 : {false, true}) {
    SCOPED_TRACE(v50 ? "version 5.0" : "version 5.1");
    // Fresh models replace the old ones, while the arena stays mapped and mem_ stays valid. The
    // new BAM model knows no engine until Connect is called, so that has to come before Start.
    tzbsp_ce_driver_forget();
    soc::CryptoEngine() = soc::CeModel();
    soc::CryptoEngineBam() = soc::BamModel();
    soc::CryptoEngineBam().Connect(&soc::CryptoEngine());
    Start(v50);
    for (uint32_t alg : {TZBSP_CE_HASH_SHA1, TZBSP_CE_HASH_SHA256}) {
      // The lengths sit on the edges of SHA padding: 55 bytes plus the 0x80 byte and the 8-byte
      // bit count just fill a block, 56 need a second one, 64 is a full last piece, and 65 leaves
      // one byte for it. 70000 needs several pieces even at the default size.
      for (size_t len : {0, 3, 55, 56, 64, 65, 1000, 70000}) {
        Bytes m = Random(len, static_cast<uint32_t>(len));
        // Offset 5 makes the data start unaligned. The digest must not change, and the engine
        // model must still count no misaligned input, which is checked after the loops.
        for (uint32_t offset : {0u, 5u}) {
          EXPECT_EQ(Hash(alg, m, offset), Sha(alg, m)) << "alg " << alg << " len " << len;
        }
      }
      // Pieces of a few blocks each: the state and counts carry over.
      Bytes m = Random(1000, 9);
      // 1000 bytes split into seven pieces of 128, one of 64 and a last one of 40, so nine driver
      // calls share one context.
      EXPECT_EQ(Hash(alg, m, 3, 128), Sha(alg, m));
    }
    EXPECT_EQ(soc::CryptoEngine().MisalignedInputs(), 0u);
  }
}

// Ciphers len bytes in place at offset through the driver, in pieces.
Bytes EngineCipher(uint8_t* mem, tzbsp_ce_cipher_ctx* c, const Bytes& in, uint32_t offset,
                   uint32_t piece) {
  // The input is copied into the arena because the engine can only reach memory there. The result
  // overwrites it, as source and destination are the same address in each call.
  memcpy(mem + offset, in.data(), in.size());
  // Nothing touches the context between calls, so chaining works only if the driver leaves the
  // next IV or counter in it. For ECB and CBC the piece must be a multiple of the cipher block; in
  // CTR the last one may be short, as in 1000 bytes cut into 320, 320, 320 and 40.
  for (uint32_t done = 0; done < in.size(); done += piece) {
    uint32_t n = std::min<uint32_t>(piece, in.size() - done);
    EXPECT_EQ(tzbsp_ce_cipher_cfg(c, mem + offset + done, n, mem + offset + done), 0);
  }
  return Bytes(mem + offset, mem + offset + in.size());
}

// Runs libcrypto over the whole input in one update, as the yardstick for the engine's piecewise
// result. For XTS one call is one data unit, so the caller has to pass the units separately.
Bytes Reference(const EVP_CIPHER* cipher, const Bytes& key, const Bytes& iv, bool encrypt,
                const Bytes& in) {
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(c, cipher, nullptr, key.data(), iv.empty() ? nullptr : iv.data(),
                    encrypt ? 1 : 0);
  // With padding left on, libcrypto would append a block when encrypting and check and strip one
  // when decrypting, and the lengths would no longer match the engine's.
  EVP_CIPHER_CTX_set_padding(c, 0);
  Bytes out(in.size() + 32);
  int n = 0, m = 0;
  EVP_CipherUpdate(c, out.data(), &n, in.data(), static_cast<int>(in.size()));
  EVP_CipherFinal_ex(c, out.data() + n, &m);
  EVP_CIPHER_CTX_free(c);
  // The buffer was given 32 spare bytes; only what update and final really wrote is kept.
  out.resize(n + m);
  return out;
}

TEST_F(CeEngineTest, CipherPiecesMatchLibcrypto) {
  // One row per cipher and mode. Lengths and pieces are multiples of the block size, 16 bytes for
  // AES and 8 for DES, except for CTR, where 1000 and 77 end in a partial block. An iv_len of 0
  // marks ECB.
  struct Case {
    uint32_t alg, mode;
    const EVP_CIPHER* ref;
    uint32_t key_len, iv_len;
    size_t len;
    uint32_t piece;
  } cases[] = {
      {TZBSP_CE_AES128, TZBSP_CE_MODE_ECB, EVP_aes_128_ecb(), 16, 0, 160, 160},
      {TZBSP_CE_AES256, TZBSP_CE_MODE_ECB, EVP_aes_256_ecb(), 32, 0, 4096, 1024},
      {TZBSP_CE_AES128, TZBSP_CE_MODE_CBC, EVP_aes_128_cbc(), 16, 16, 1024, 96},
      {TZBSP_CE_AES256, TZBSP_CE_MODE_CBC, EVP_aes_256_cbc(), 32, 16, 48, 16},
      {TZBSP_CE_AES128, TZBSP_CE_MODE_CTR, EVP_aes_128_ctr(), 16, 16, 1000, 320},
      {TZBSP_CE_AES256, TZBSP_CE_MODE_CTR, EVP_aes_256_ctr(), 32, 16, 77, 77},
      {TZBSP_CE_DES3, TZBSP_CE_MODE_ECB, EVP_des_ede3_ecb(), 24, 0, 64, 64},
      {TZBSP_CE_DES3, TZBSP_CE_MODE_CBC, EVP_des_ede3_cbc(), 24, 8, 200, 40},
  };
  for (bool v50 : {false, true}) {
    tzbsp_ce_driver_forget();
    soc::CryptoEngine() = soc::CeModel();
    soc::CryptoEngineBam() = soc::BamModel();
    soc::CryptoEngineBam().Connect(&soc::CryptoEngine());
    Start(v50);
    for (const Case& k : cases) {
      // Direction 0 encrypts and 1 decrypts. Both run on the same random input, since decrypting
      // arbitrary bytes is as good a comparison as encrypting them when padding is off.
      for (uint32_t dir : {0u, 1u}) {
        // Offsets 0 and 64 start on a 64-byte line, while 13 makes the output begin and end inside
        // lines, so that the driver's bounce buffers take part.
        for (uint32_t offset : {0u, 13u, 64u}) {
          SCOPED_TRACE(::testing::Message() << "v50 " << v50 << " alg " << k.alg << " mode "
                                            << k.mode << " dir " << dir << " offset " << offset);
          Bytes key = Random(k.key_len, 1 + k.mode), iv = Random(k.iv_len, 2),
                in = Random(k.len, 3);
          // A counter near a 32-bit wrap stays inside the version 5.0 counter.
          if (k.mode == TZBSP_CE_MODE_CTR) iv[12] = 0;
          // The context is built anew for each run, because the previous run has moved its IV or
          // counter on.
          tzbsp_ce_cipher_ctx c = {};
          c.alg = k.alg;
          c.mode = k.mode;
          c.dir = dir;
          memcpy(c.key, key.data(), key.size());
          if (!iv.empty()) memcpy(c.iv, iv.data(), iv.size());
          Bytes got = EngineCipher(mem_, &c, in, offset, k.piece);
          EXPECT_EQ(got, Reference(k.ref, key, iv, dir == 0, in));
        }
      }
    }
    EXPECT_EQ(soc::CryptoEngine().MisalignedInputs(), 0u);
  }
}

// IEEE 1619 vector 4 (first 32 bytes of data unit 0) and a random check of
// several data units against libcrypto, one data unit at a time.
TEST_F(CeEngineTest, XtsMatchesLibcrypto) {
  Start(false);
  // The 32 key bytes are the data key followed by the tweak key. Libcrypto takes them joined,
  // while the engine context has a separate field for each.
  Bytes key = Random(32, 11), in = Random(512 * 3, 12);
  for (uint32_t dir : {0u, 1u}) {
    tzbsp_ce_cipher_ctx c = {};
    c.alg = TZBSP_CE_AES128;
    c.mode = TZBSP_CE_MODE_XTS;
    c.dir = dir;
    // All three units go down in one driver call, so the step to the next unit number after every
    // 512 bytes has to happen below this interface.
    c.xts_du_size = 512;
    memcpy(c.key, key.data(), 16);
    memcpy(c.xts_key, key.data() + 16, 16);
    c.iv[0] = 7;  // data unit 7, then 8 and 9
    Bytes got = EngineCipher(mem_, &c, in, 16, static_cast<uint32_t>(in.size()));
    for (uint32_t u = 0; u < 3; ++u) {
      // The tweak is the unit number as 16 little-endian bytes; 7 to 9 fit in the first one.
      Bytes tweak(16, 0);
      tweak[0] = static_cast<uint8_t>(7 + u);
      Bytes unit(in.begin() + 512 * u, in.begin() + 512 * (u + 1));
      Bytes want = Reference(EVP_aes_128_xts(), key, tweak, dir == 0, unit);
      EXPECT_EQ(Bytes(got.begin() + 512 * u, got.begin() + 512 * (u + 1)), want) << u;
    }
  }
}

// SP 800-38A's examples F.1.1, F.1.5 (ECB), F.2.1, F.2.5 (CBC) and F.5.1
// (CTR), both ways, in pieces of two blocks.
TEST_F(CeEngineTest, Sp80038aVectors) {
  Start(false);
  // The 64 bytes are four AES blocks. Pieces of 32 make two driver calls, so in CBC and CTR the
  // second half comes out right only if the first call left the proper IV or counter behind.
  const char* plain =
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc119"
      "1a0a52eff69f2445df4f9b17ad2b417be66c3710";
  const char* k128 = "2b7e151628aed2a6abf7158809cf4f3c";
  const char* k256 = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
  struct Case {
    const char* name;
    uint32_t alg, mode;
    const char *key, *iv, *cipher;
  } cases[] = {
      {"F.1.1", TZBSP_CE_AES128, TZBSP_CE_MODE_ECB, k128, "",
       "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf43b1cd7f598ece23881b00e3ed0"
       "306887b0c785e27e8ad3f8223207104725dd4"},
      {"F.1.5", TZBSP_CE_AES256, TZBSP_CE_MODE_ECB, k256, "",
       "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870b6ed21b99ca6f4f9f153e7b1bea"
       "fed1d23304b7a39f9f3ff067d8d8f9e24ecc7"},
      {"F.2.1", TZBSP_CE_AES128, TZBSP_CE_MODE_CBC, k128, "000102030405060708090a0b0c0d0e0f",
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b273bed6b8e3c1743b7116e69e222"
       "295163ff1caa1681fac09120eca307586e1a7"},
      {"F.2.5", TZBSP_CE_AES256, TZBSP_CE_MODE_CBC, k256, "000102030405060708090a0b0c0d0e0f",
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d39f23369a9d9bacfa530e263042"
       "31461b2eb05e2c39be9fcda6c19078c6a9d1b"},
      {"F.5.1", TZBSP_CE_AES128, TZBSP_CE_MODE_CTR, k128, "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff",
       "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff5ae4df3edbd5d35e5b4f09020db"
       "03eab1e031dda2fbe03d1792170a0f3009cee"},
  };
  for (const Case& k : cases) {
    for (uint32_t dir : {0u, 1u}) {
      tzbsp_ce_cipher_ctx c = {};
      c.alg = k.alg;
      c.mode = k.mode;
      c.dir = dir;
      Bytes key = FromHex(k.key), iv = FromHex(k.iv);
      memcpy(c.key, key.data(), key.size());
      if (!iv.empty()) memcpy(c.iv, iv.data(), 16);
      // Decryption swaps the roles: the published ciphertext goes in and the plaintext must come
      // out.
      Bytes in = FromHex(dir == 0 ? plain : k.cipher);
      EXPECT_EQ(EngineCipher(mem_, &c, in, 0, 32), FromHex(dir == 0 ? k.cipher : plain))
          << k.name << " dir " << dir;
    }
  }
}

// IEEE 1619's AES-128 XTS vectors 1-3 (one 32-byte data unit each; the
// data unit's number goes into the IV little-endian), both ways.
TEST_F(CeEngineTest, XtsVectors) {
  Start(false);
  struct Case {
    const char *key1, *key2;
    uint64_t unit;
    const char *plain, *cipher;
  } cases[] = {
      {"00000000000000000000000000000000", "00000000000000000000000000000000", 0,
       "0000000000000000000000000000000000000000000000000000000000000000",
       "917cf69ebd68b2ec9b9fe9a3eadda692cd43d2f59598ed858c02c2652fbf922e"},
      {"11111111111111111111111111111111", "22222222222222222222222222222222", 0x3333333333,
       "4444444444444444444444444444444444444444444444444444444444444444",
       "c454185e6a16936e39334038acef838bfb186fff7480adc4289382ecd6d394f0"},
      {"fffefdfcfbfaf9f8f7f6f5f4f3f2f1f0", "22222222222222222222222222222222", 0x3333333333,
       "4444444444444444444444444444444444444444444444444444444444444444",
       "af85336b597afc1a900b2eb21ec949d292df4c047e0b21532186a5971a227a89"},
  };
  for (const Case& k : cases) {
    for (uint32_t dir : {0u, 1u}) {
      tzbsp_ce_cipher_ctx c = {};
      c.alg = TZBSP_CE_AES128;
      c.mode = TZBSP_CE_MODE_XTS;
      c.dir = dir;
      memcpy(c.key, FromHex(k.key1).data(), 16);
      memcpy(c.xts_key, FromHex(k.key2).data(), 16);
      // Unit 0x3333333333 fills iv[0] to iv[4] with 0x33 and leaves the others zero. The shift
      // takes the lowest byte first, so the result does not depend on the host's byte order.
      for (int i = 0; i < 8; ++i) c.iv[i] = static_cast<uint8_t>(k.unit >> (8 * i));
      Bytes in = FromHex(dir == 0 ? k.plain : k.cipher);
      EXPECT_EQ(EngineCipher(mem_, &c, in, 0, 32), FromHex(dir == 0 ? k.cipher : k.plain))
          << k.key1 << " dir " << dir;
    }
  }
}

// RFC 4493 (AES-128) and SP 800-38B (AES-256) examples through CMAC pieces.
TEST_F(CeEngineTest, CmacVectors) {
  Start(false);
  const std::string msg =
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc119"
      "1a0a52eff69f2445df4f9b17ad2b417be66c3710";
  struct Case {
    const char* key;
    size_t len;
    const char* mac;
  } cases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c", 0, "bb1d6929e95937287fa37d129b756746"},
      {"2b7e151628aed2a6abf7158809cf4f3c", 16, "070a16b46b4d4144f79bdd9dd04a287c"},
      {"2b7e151628aed2a6abf7158809cf4f3c", 40, "dfa66747de9ae63030ca32611497c827"},
      {"2b7e151628aed2a6abf7158809cf4f3c", 64, "51f0bebf7e3b9d92fc49741779363cfe"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", 0,
       "028962f61b7bf89efc6b551f4667d983"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", 64,
       "e1992190549f6ed5696a2c056c315410"},
  };
  for (const Case& k : cases) {
    // The shorter examples are prefixes of one 64-byte message, so it is decoded once per case and
    // cut to length.
    Bytes key = FromHex(k.key), m = FromHex(msg);
    m.resize(k.len);
    tzbsp_ce_hash_ctx ctx = {};
    ctx.alg = TZBSP_CE_HASH_SHA1;
    ctx.cmac_key_size = key.size() == 32 ? 2 : 1;
    memcpy(ctx.cmac_key, key.data(), key.size());
    ctx.first = 1;
    // All but the last block first, then the last block as the last piece.
    uint32_t keep = k.len == 0 ? 0 : ((k.len - 1) % 16) + 1;
    memcpy(mem_, m.data(), m.size());
    if (k.len > keep) {
      ASSERT_EQ(tzbsp_ce_hash_cfg(&ctx, mem_, static_cast<uint32_t>(k.len - keep)), 0);
      ctx.first = 0;
    }
    ctx.last = 1;
    ASSERT_EQ(tzbsp_ce_hash_cfg(&ctx, mem_ + k.len - keep, keep), 0);
    const uint8_t* s = reinterpret_cast<const uint8_t*>(ctx.state);
    // The MAC is the first 16 bytes of the state, already in byte order.
    EXPECT_EQ(Bytes(s, s + 16), FromHex(k.mac)) << k.key << " " << k.len;
  }
}

// Output descriptors: the bounce buffers take exactly the partial lines.
TEST_F(CeEngineTest, BounceBuffersTakePartialLines) {
  // The driver's two bounce buffers, one 64-byte line each. The test recognises their descriptors
  // by these addresses, so moving them in the driver's DMA area means changing both constants.
  constexpr uint64_t kHead = TZBSP_CE_DMA_AREA + 0x200, kTail = TZBSP_CE_DMA_AREA + 0x240;
  // The expected bytes per destination. On the current engine they add up to len: offset 16 with
  // 128 bytes covers 16 to 144, which is 48 up to the first line boundary, one whole line of 64,
  // and 16 more. Version 5.0 rounds each end out to a full line, so the same output counts 64 + 64
  // + 64.
  struct Case {
    bool v50;
    uint32_t offset, len;
    uint32_t head, mid, tail;
  } cases[] = {
      {false, 0, 128, 0, 128, 0},    // whole lines: no bounce buffer
      {false, 16, 32, 32, 0, 0},     // inside one line: the head bounce buffer only
      {false, 0, 40, 40, 0, 0},      // inside one line from its start: the head too
      {false, 24, 40, 40, 0, 0},     // inside one line up to its end
      {false, 16, 128, 48, 64, 16},  // both ends partial
      {false, 0, 80, 0, 64, 16},     // tail only
      // Version 5.0 receives the whole lines the output touches.
      {true, 0, 128, 0, 128, 0},
      {true, 0, 64, 0, 64, 0},
      {true, 16, 32, 64, 0, 0},
      {true, 0, 40, 64, 0, 0},
      {true, 16, 128, 64, 64, 64},
      {true, 0, 80, 0, 64, 64},
  };
  for (const Case& k : cases) {
    soc::Reset();
    soc::MapDefaultArenas();
    mem_ = static_cast<uint8_t*>(soc::MapArena(kBufferPa, kBufferSize));
    tzbsp_ce_driver_forget();
    Start(k.v50);
    const Bytes in = Random(k.len, k.offset + k.len);
    // 0x1000 is a multiple of the line size, so k.offset alone decides where in a line the output
    // starts.
    memcpy(mem_ + 0x1000 + k.offset, in.data(), in.size());
    // Descriptors served before this point must not be counted in the sums below.
    soc::CryptoEngineBam().ClearServed();
    tzbsp_ce_cipher_ctx c = {};
    c.alg = TZBSP_CE_AES128;
    c.mode = TZBSP_CE_MODE_CTR;
    ASSERT_EQ(tzbsp_ce_cipher_cfg(&c, mem_ + 0x1000 + k.offset, k.len, mem_ + 0x1000 + k.offset),
              0);
    uint32_t head = 0, mid = 0, tail = 0;
    for (const auto& d : soc::CryptoEngineBam().Served()) {
      // Only pipe 1, which carries the output, matters here; descriptors of other pipes would
      // distort the sums.
      if (d.pipe != 1) continue;
      if (d.address == kHead) head += d.size;
      if (d.address == kTail) tail += d.size;
      // Anything that lands in the arena itself was written straight to its destination without a
      // bounce buffer.
      if (d.address >= kBufferPa && d.address < kBufferPa + kBufferSize) mid += d.size;
    }
    EXPECT_EQ(head, k.head) << k.v50 << " " << k.offset << "+" << k.len;
    EXPECT_EQ(mid, k.mid) << k.v50 << " " << k.offset << "+" << k.len;
    EXPECT_EQ(tail, k.tail) << k.v50 << " " << k.offset << "+" << k.len;
    // The bytes come back into place: CTR from a zero key and counter.
    Bytes want(k.len), zero_key(16, 0), zero_iv(16, 0);
    EVP_CIPHER_CTX* ref = EVP_CIPHER_CTX_new();
    int n = 0;
    EVP_EncryptInit_ex(ref, EVP_aes_128_ctr(), nullptr, zero_key.data(), zero_iv.data());
    EVP_EncryptUpdate(ref, want.data(), &n, in.data(), static_cast<int>(in.size()));
    EVP_CIPHER_CTX_free(ref);
    EXPECT_EQ(Bytes(mem_ + 0x1000 + k.offset, mem_ + 0x1000 + k.offset + k.len), want)
        << k.v50 << " " << k.offset << "+" << k.len;
  }
}

// Separates the two kinds of refusal: 2 for arguments that cannot be used (no context, no data, a
// zero length) and 1 for a piece that was well formed but could not be carried out.
TEST_F(CeEngineTest, BadArguments) {
  Start(false);
  tzbsp_ce_hash_ctx h = {};
  uint32_t state[8];
  EXPECT_EQ(tzbsp_ce_hash_op(nullptr, 1, mem_, 64, state), 2);
  EXPECT_EQ(tzbsp_ce_hash_op(&h, 1, mem_, 0, state), 2);
  tzbsp_ce_cipher_ctx c = {};
  EXPECT_EQ(tzbsp_ce_cipher_op(&c, 2, 0, nullptr, 16, mem_), 2);
  // Memory whose translation faults fails the piece.
  uint8_t* unmapped = mem_ + 0x3000;
  soc::UnmapPage(reinterpret_cast<uint64_t>(unmapped));
  EXPECT_EQ(tzbsp_ce_cipher_op(&c, 2, 0, unmapped, 16, unmapped), 1);
}

// A CCM piece: the authentication list first (its go element writes
// nothing), then the cipher list; the CCM words; version 5.0 refuses CCM.
TEST_F(CeEngineTest, CcmProgramme) {
  Start(false);
  tzbsp_ce_cipher_ctx c = {};
  c.alg = TZBSP_CE_AES256;
  c.mode = TZBSP_CE_MODE_CCM;
  c.dir = 1;
  // One piece carries the whole message, so it is both first and last. Its 40 bytes are 10 of
  // associated data, 22 of payload and 8 of MAC.
  c.first = c.last = 1;
  c.ccm_mac_length = 8;
  c.ccm_aad_left = 10;
  uint8_t* buf = mem_ + 0x100;
  // A wrong MAC: the piece fails and the status register is 0 again.
  ASSERT_EQ(tzbsp_ce_cipher_cfg(&c, buf, 40, buf), 1);
  EXPECT_EQ(soc::CryptoEngine().Reg(0x100), 0u);
  const auto& cmds = soc::CryptoEngine().Commands();
  // The two lists follow each other directly, 30 + 37 = 67 elements, without the closing element
  // that a lone hash or cipher piece gets.
  ASSERT_EQ(cmds.size(), 30u + 37u);
  std::vector<uint32_t> order = AuthListOrder();
  for (uint32_t i = 0; i < 30; ++i) EXPECT_EQ(cmds[i].reg, order[i]) << i;
  // The MAC length is encoded less one, so 8 bytes appear as 7 shifted left by 9.
  EXPECT_EQ(cmds[4].data, 0x400002u | (7u << 9) | 0x30000u | 0x10u | 0x4000u);
  EXPECT_EQ(cmds[5].data, 32u);  // associated data and payload, not the MAC
  // With its mask at zero the first list's final element starts nothing; the engine runs only
  // after the cipher list has been loaded as well.
  EXPECT_EQ(cmds[29].mask, 0u);
  order = CipherListOrder();
  for (uint32_t i = 0; i < 37; ++i) EXPECT_EQ(cmds[30 + i].reg, order[i]) << i;
  EXPECT_EQ(cmds[30 + 4].data, 0x2u | 0x10u | (4u << 6) | 0x2000u);  // decrypt, last
  // The cipher part covers the 22 payload bytes and, in the next register, starts 10 bytes in,
  // after the associated data.
  EXPECT_EQ(cmds[30 + 5].data, 22u);
  EXPECT_EQ(cmds[30 + 6].data, 10u);

  tzbsp_ce_driver_forget();
  soc::CryptoEngine() = soc::CeModel();
  soc::CryptoEngineBam() = soc::BamModel();
  soc::CryptoEngineBam().Connect(&soc::CryptoEngine());
  Start(true);
  // The refusal has a code of its own, 3, and comes before anything is queued, which the empty
  // command list confirms.
  EXPECT_EQ(tzbsp_ce_cipher_cfg(&c, buf, 40, buf), 3);
  EXPECT_TRUE(soc::CryptoEngine().Commands().empty());
}

}  // namespace
