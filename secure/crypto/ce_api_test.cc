// The crypto API over the engine model: hashes against FIPS 180-4 and
// libcrypto, HMAC against RFC 2202/4231, CMAC against RFC 4493, ciphers with
// their paddings, the buffering of the engine layer and the kernel layer's
// argument checks.
#include "secure/crypto/ce_api.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/params.h>
#include <openssl/sha.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/soc/ce_model.h"
#include "secure/crypto/ce_kernel_api.h"
#include "secure/crypto/crypto_test_fixture.h"
#include "secure/crypto/test_support.h"
#include "secure/kernel/debug_policy.h"

namespace {

using crypto_test::Bytes;
using crypto_test::FromHex;

// Adds nothing to CryptoTest beyond a suite name of its own. What the tests work on is global: the
// engine and BAM models behind soc::CryptoEngine() and soc::CryptoEngineBam(), the API's reference
// count and the kernel heap. That is why many tests end by checking tzbsp_ce_refs() for 0: a
// context or handle left open would show there.
class CeApiTest : public CryptoTest {};

// Repeatable test data: the low byte of each Mersenne Twister output, so a failing case gives the
// same bytes on the next run. The same seed gives the same leading bytes whatever n is, so
// Random(16, 1) is the start of Random(32, 1); callers pass different seeds to keep key, IV and
// message unrelated. With n 0 the result is empty and its data() may be null.
Bytes Random(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

// Takes the characters without a terminating zero, so "abc" becomes 3 bytes and matches the length
// the published vectors use.
Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A fresh engine of version 5.1, or 5.0, that the API has not started yet.
void PowerOnEngine(bool v50) {
  // The driver's and the API's own state is dropped together with the models: with either still
  // counting the engine as started, the new model would be used without being started. Both models
  // are replaced before Connect, because assigning a new BamModel afterwards would overwrite the
  // connection just made.
  tzbsp_ce_driver_forget();
  tzbsp_ce_api_forget();
  soc::CryptoEngine() = soc::CeModel();
  soc::CryptoEngineBam() = soc::BamModel();
  soc::CryptoEngineBam().Connect(&soc::CryptoEngine());
  // Has to follow the assignment of the new CeModel above, which would otherwise put the default
  // version back.
  if (v50) soc::CryptoEngine().SetVersion(5, 0);
}

// Known digests through the one-call kernel hash, SHA-1 under number 2 and SHA-256 under 3. The
// 56-character message is the interesting length: padding needs one byte plus an 8-byte length,
// which no longer fits behind 56 bytes in a 64-byte block, so a second block has to be hashed.
TEST_F(CeApiTest, HashVectors) {
  struct Case {
    uint32_t alg;
    std::string msg;
    const char* digest;
  } cases[] = {
      {2, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {2, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {3, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {3, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {3, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const Case& c : cases) {
    // The buffer has 32 bytes for both algorithms and is cut to 20 for SHA-1 after the call. For
    // the empty messages m.data() may be null, so the call has to accept length 0 whatever the
    // pointer.
    Bytes m = Str(c.msg), d(32);
    ASSERT_EQ(tzbsp_hash(c.alg, m.data(), static_cast<uint32_t>(m.size()), d.data(), 32), 0);
    d.resize(c.alg == 2 ? 20 : 32);
    EXPECT_EQ(d, FromHex(c.digest)) << c.msg;
  }
}

// Feeds one message through init, many updates and final, and compares with libcrypto's digest of
// the same bytes. The lengths sit on and around the 64-byte block (63, 64, 65, 128, 129), where
// buffering between updates is easiest to get wrong, and then grow far past it.
TEST_F(CeApiTest, IncrementalHashesMatchLibcrypto) {
  for (bool v50 : {false, true}) {
    PowerOnEngine(v50);
    for (uint32_t alg : {2u, 3u}) {
      for (size_t len : {1, 63, 64, 65, 128, 129, 5000, 70001}) {
        // Seven spare bytes allow the message to start 3 bytes into the buffer, off any word
        // boundary, and still end inside it.
        Bytes m = Random(len + 7, static_cast<uint32_t>(len));
        tzbsp_hash_ctx* h = nullptr;
        ASSERT_EQ(tzbsp_hash_init(alg, &h), 0);
        // Uneven updates from an unaligned start.
        size_t done = 0, step = 1;
        while (done < len) {
          size_t n = std::min(step, len - done);
          ASSERT_EQ(tzbsp_hash_update(h, m.data() + 3 + done, static_cast<uint32_t>(n)), 0);
          done += n;
          // The steps run 1, 4, 13, 40, 121 and so on, so updates end at changing offsets within a
          // block. For 70001 bytes, ten updates up to 29524 bytes add up to 44281, and the last
          // one is cut by the min above to the remaining 25720.
          step = step * 3 + 1;
        }
        Bytes d(32), want(32);
        ASSERT_EQ(tzbsp_hash_final(h, d.data(), 32), 0);
        // Final leaves the handle allocated, so it still has to be freed, and freeing it must
        // answer 0.
        ASSERT_EQ(tzbsp_hash_free_ctx(h), 0);
        if (alg == 2) {
          SHA1(m.data() + 3, len, want.data());
          d.resize(20);
          want.resize(20);
        } else {
          SHA256(m.data() + 3, len, want.data());
        }
        EXPECT_EQ(d, want) << "v50 " << v50 << " alg " << alg << " len " << len;
      }
    }
    // The updates above start at odd addresses, yet the engine model must have counted no
    // misaligned input. The layers in between therefore have to hand the engine aligned data.
    // PowerOnEngine replaced the model, so the count covers this version's run alone.
    EXPECT_EQ(soc::CryptoEngine().MisalignedInputs(), 0u);
  }
}

// Pins down how much an update holds back. A non-empty message keeps its last 1 to 64 bytes
// pending, even when they form a full block: 64 bytes stay pending with nothing hashed, and 65
// bytes send the first 64 and keep 1. Flushing a block as soon as it is full would break the 64
// and 128 rows, leaving final without a data block to finish with.
TEST_F(CeApiTest, PendingBlockAfterUpdates) {
  struct Case {
    uint32_t len, pending, hashed;
  } cases[] = {{0, 0, 0}, {64, 64, 0}, {65, 1, 64}, {128, 64, 64}, {129, 1, 128}};
  for (const Case& c : cases) {
    tzbsp_ce_hash_ctx* ctx = nullptr;
    ASSERT_EQ(tzbsp_ce_hash_ctx_alloc(&ctx, TZBSP_CE_HASH_SHA256), 0);
    Bytes m = Random(c.len, 1);
    // For length 0 this is a list entry with no bytes and perhaps a null pointer; the update must
    // accept it and leave the context as it was.
    tzbsp_ce_buf b = {m.data(), c.len};
    ASSERT_EQ(tzbsp_ce_hash_update(ctx, &b, 1), 0);
    EXPECT_EQ(ctx->pending_count, c.pending) << c.len;
    // count[0] is compared in bytes, not blocks or bits: a 129-byte message gives 128.
    EXPECT_EQ(ctx->count[0], c.hashed) << c.len;
    ASSERT_EQ(tzbsp_ce_hash_ctx_free(&ctx), 0);
  }
}

// 100000 bytes have to be cut into three pieces of 32704 (511 blocks of 64) and a rest of 1888.
// The check is for equality, so it fails both when a piece grows past the limit and when the data
// is cut smaller than needed.
TEST_F(CeApiTest, PiecesAreAtMost32704Bytes) {
  Bytes m = Random(100000, 2), d(32);
  // Empties the model's command log, so the search below sees the register writes of this one
  // hash.
  soc::CryptoEngine().ClearCommands();
  ASSERT_EQ(tzbsp_hash(3, m.data(), static_cast<uint32_t>(m.size()), d.data(), 32), 0);
  uint32_t biggest = 0;
  for (const auto& w : soc::CryptoEngine().Commands()) {
    // Values written to this register are taken as piece sizes, and the largest is kept.
    if (w.reg == 0x67A304) biggest = std::max(biggest, w.data);
  }
  EXPECT_EQ(biggest, 32704u);
}

// Separates the kernel layer's answers: an unknown algorithm is a bad argument (-16), a digest
// buffer one byte short (19 for SHA-1, 31 for SHA-256) is a failure (-1), and an unknown parameter
// or mode is -4.
TEST_F(CeApiTest, HashArgumentsAndReferences) {
  uint8_t d[32] = {};
  EXPECT_EQ(tzbsp_hash(4, d, 1, d, 32), -16);
  EXPECT_EQ(tzbsp_hash(2, d, 1, d, 19), -1);
  EXPECT_EQ(tzbsp_hash(3, d, 1, d, 31), -1);
  tzbsp_hash_ctx* h = nullptr;
  ASSERT_EQ(tzbsp_hash_init(2, &h), 0);
  EXPECT_EQ(tzbsp_ce_refs(), 2u);  // the context's and the handle's own
  // A final refused for a short buffer keeps the handle alive: the parameter calls below still
  // reach their own checks, and the free answers 0. A failed update behaves differently and frees
  // the handle, as HandleFreedByAFailedUpdateIsRefused shows.
  EXPECT_EQ(tzbsp_hash_final(h, d, 19), -1);
  EXPECT_EQ(tzbsp_hash_set_param(h, 3, d, 4), -4);
  // A mode other than hash (0) and HMAC (1) is an unknown mode; a position
  // flag other than 0 and 1 a bad argument.
  const uint32_t two = 2;
  EXPECT_EQ(tzbsp_hash_set_param(h, 0, &two, 4), -4);
  EXPECT_EQ(tzbsp_hash_set_param(h, 2, &two, 4), -16);
  EXPECT_EQ(tzbsp_hash_update(nullptr, d, 1), -16);
  ASSERT_EQ(tzbsp_hash_free_ctx(h), 0);
  EXPECT_EQ(tzbsp_ce_refs(), 0u);
  {
    // The heap stays exhausted for the lifetime of this object, hence the block of its own. Init
    // then has to fail with -1 and give back any engine reference it took on the way, or the count
    // below would not be 0.
    HeapExhausted full;
    EXPECT_EQ(tzbsp_hash_init(2, &h), -1);
    EXPECT_EQ(tzbsp_ce_refs(), 0u);
  }
}

// RFC 2202 (HMAC-SHA-1) and RFC 4231 (HMAC-SHA-256), keys over 64 bytes
// among them.
TEST_F(CeApiTest, HmacVectors) {
  // Each vector runs through the one-call form and the incremental form. The 80- and 131-byte keys
  // are longer than a 64-byte block, so HMAC replaces them by their digest first; the 4- and
  // 20-byte keys are padded with zeros to a block.
  struct Case {
    uint32_t alg;
    Bytes key, msg;
    const char* mac;
  } cases[] = {
      {1, Bytes(20, 0x0b), Str("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00"},
      {1, Str("Jefe"), Str("what do ya want for nothing?"),
       "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {1, Bytes(80, 0xaa), Str("Test Using Larger Than Block-Size Key - Hash Key First"),
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {2, Bytes(20, 0x0b), Str("Hi There"),
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {2, Str("Jefe"), Str("what do ya want for nothing?"),
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {2, Bytes(131, 0xaa), Str("Test Using Larger Than Block-Size Key - Hash Key First"),
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const Case& c : cases) {
    Bytes mac(32);
    // This call takes no output length, so the buffer must have room for the longer MAC, 32 bytes;
    // SHA-1 results are cut to 20 afterwards.
    ASSERT_EQ(tzbsp_hmac(c.alg, c.msg.data(), static_cast<uint32_t>(c.msg.size()), c.key.data(),
                         static_cast<uint16_t>(c.key.size()), mac.data()),
              0);
    mac.resize(c.alg == 1 ? 20 : 32);
    EXPECT_EQ(mac, FromHex(c.mac)) << c.mac;

    // The incremental form, in two updates.
    tzbsp_hash_ctx* h = nullptr;
    ASSERT_EQ(tzbsp_hmac_init(c.alg, &h), 0);
    // Parameter 1 is the HMAC key. It goes in after init and before the first update, because HMAC
    // hashes the padded key ahead of the message.
    ASSERT_EQ(tzbsp_hash_set_param(h, 1, c.key.data(), static_cast<uint32_t>(c.key.size())), 0);
    // The messages are 8, 28 and 54 bytes long, so a split after 3 leaves data for the second
    // update in each case, and the two parts have to be joined within one block.
    ASSERT_EQ(tzbsp_hmac_update(h, c.msg.data(), 3), 0);
    ASSERT_EQ(tzbsp_hmac_update(h, c.msg.data() + 3, static_cast<uint32_t>(c.msg.size() - 3)), 0);
    Bytes mac2(32);
    ASSERT_EQ(tzbsp_hmac_final(h, mac2.data(), 32), 0);
    ASSERT_EQ(tzbsp_hmac_free_ctx(h), 0);
    mac2.resize(mac.size());
    EXPECT_EQ(mac2, mac);
  }
  EXPECT_EQ(tzbsp_ce_refs(), 0u);
}

// A failed update frees the handle and both its engine references; the
// pointer the caller still holds is refused by every handle call afterwards,
// without touching the freed block or dropping a reference twice.
TEST_F(CeApiTest, HandleFreedByAFailedUpdateIsRefused) {
  // One byte is taken in first, so the handle holds a key and pending data when the oversized
  // update comes.
  const Bytes key = Random(20, 3), msg = Random(8, 4);
  tzbsp_hash_ctx* h = nullptr;
  ASSERT_EQ(tzbsp_hmac_init(2, &h), 0);
  ASSERT_EQ(tzbsp_hash_set_param(h, 1, key.data(), 20), 0);
  ASSERT_EQ(tzbsp_hmac_update(h, msg.data(), 1), 0);
  // One pending byte plus 2^32 - 1 more overflows the byte count.
  EXPECT_EQ(tzbsp_hmac_update(h, msg.data(), 0xffffffffu), -1);
  EXPECT_EQ(tzbsp_ce_refs(), 0u);
  // With the count at 0 and no heap in use, the failed update has released the inner context as
  // well as the handle.
  EXPECT_EQ(tzbsp_heap_pool()->used, 0u);
  const uint32_t word = 0;
  Bytes mac(32);
  // From here on the answer is -16, bad argument, and no longer -1: the stale pointer is
  // recognised as no handle before the operation itself is looked at.
  EXPECT_EQ(tzbsp_hmac_update(h, msg.data(), 8), -16);
  EXPECT_EQ(tzbsp_hmac_final(h, mac.data(), 32), -16);
  EXPECT_EQ(tzbsp_hash_update(h, msg.data(), 8), -16);
  EXPECT_EQ(tzbsp_hash_final(h, mac.data(), 32), -16);
  EXPECT_EQ(tzbsp_hash_reset(h), -16);
  EXPECT_EQ(tzbsp_hash_set_param(h, 0, &word, 4), -16);
  tzbsp_cipher_ctx* cipher = nullptr;
  // A valid cipher handle, so the -16 of the combined call below can only be about the hash
  // handle. Freeing it afterwards must answer 0, which shows the refused call left it alone.
  ASSERT_EQ(tzbsp_cipher_init(0, &cipher), 0);
  Bytes out(16);
  uint32_t out_length = 16;
  EXPECT_EQ(
      tzbsp_cipher_hash_encrypt(cipher, h, msg.data(), 8, out.data(), &out_length, mac.data(), 32),
      -16);
  ASSERT_EQ(tzbsp_cipher_free_ctx(cipher), 0);
  EXPECT_EQ(tzbsp_hmac_free_ctx(h), -16);
  EXPECT_EQ(tzbsp_hash_free_ctx(h), -16);
  EXPECT_EQ(tzbsp_ce_refs(), 0u);
  EXPECT_EQ(tzbsp_heap_pool()->used, 0u);

  // A handle made afterwards works as usual.
  tzbsp_hash_ctx* next = nullptr;
  // A complete incremental HMAC after the refusals, compared with the one-call result for the same
  // key and message. It would go wrong if the refused calls had damaged the heap or the reference
  // count.
  ASSERT_EQ(tzbsp_hmac_init(2, &next), 0);
  ASSERT_EQ(tzbsp_hash_set_param(next, 1, key.data(), 20), 0);
  ASSERT_EQ(tzbsp_hmac_update(next, msg.data(), 8), 0);
  ASSERT_EQ(tzbsp_hmac_final(next, mac.data(), 32), 0);
  EXPECT_EQ(tzbsp_hmac_free_ctx(next), 0);
  Bytes want(32);
  ASSERT_EQ(tzbsp_hmac(2, msg.data(), 8, key.data(), 20, want.data()), 0);
  EXPECT_EQ(mac, want);
  EXPECT_EQ(tzbsp_ce_refs(), 0u);
}

TEST_F(CeApiTest, HmacOfRandomInputsMatchesLibcrypto) {
  // An empty message, one that crosses a 64-byte block, and one longer than the 32704 bytes of a
  // piece, so the inner hash has to carry on from piece to piece. The 33-byte key is neither a
  // digest size nor a multiple of a word.
  for (size_t len : {0, 100, 40000}) {
    Bytes key = Random(33, 5), msg = Random(len, 6), mac(32), want(32);
    ASSERT_EQ(tzbsp_hmac(2, msg.data(), static_cast<uint32_t>(len), key.data(), 33, mac.data()), 0);
    unsigned n = 0;
    HMAC(EVP_sha256(), key.data(), 33, msg.data(), len, want.data(), &n);
    EXPECT_EQ(mac, want) << len;
  }
}

// The cases take the first 0, 16, 40 or 64 bytes of one message. CMAC treats the last block in two
// ways: a full one (16 and 64) is mixed with the first subkey, a short or missing one (0 and 40,
// which is two blocks and 8 bytes) is padded and mixed with the second. Both ways are covered for
// both key sizes.
TEST_F(CeApiTest, CmacVectors) {
  Bytes key128 = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
  Bytes key256 = FromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  Bytes msg = FromHex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc119"
      "1a0a52eff69f2445df4f9b17ad2b417be66c3710");
  struct Case {
    uint32_t alg;
    uint32_t len;
    const char* mac;
  } cases[] = {
      {1, 0, "bb1d6929e95937287fa37d129b756746"},  {1, 16, "070a16b46b4d4144f79bdd9dd04a287c"},
      {1, 40, "dfa66747de9ae63030ca32611497c827"}, {1, 64, "51f0bebf7e3b9d92fc49741779363cfe"},
      {2, 0, "028962f61b7bf89efc6b551f4667d983"},  {2, 40, "aaf3d8f1de5640c232f5b169b9c911e6"},
      {2, 64, "e1992190549f6ed5696a2c056c315410"},
  };
  for (const Case& c : cases) {
    const Bytes& key = c.alg == 1 ? key128 : key256;
    Bytes mac(16);
    ASSERT_EQ(tzbsp_cmac(c.alg, msg.data(), c.len, key.data(), static_cast<uint32_t>(key.size()),
                         mac.data(), 16),
              0);
    EXPECT_EQ(mac, FromHex(c.mac)) << c.alg << " " << c.len;
  }
  Bytes mac(16);
  // The MAC length has to be 8 to 16, so 7 is refused; below, algorithm 3 names no key size. The
  // kernel call answers -16 to both.
  EXPECT_EQ(tzbsp_cmac(1, msg.data(), 16, key128.data(), 16, mac.data(), 7), -16);
  EXPECT_EQ(tzbsp_cmac(3, msg.data(), 16, key128.data(), 16, mac.data(), 16), -16);
  // The engine layer: a CMAC key longer than 32 bytes is a bad argument (2),
  // refused before the engine is taken.
  Bytes long_key(33, 1);
  tzbsp_ce_buf m = {msg.data(), 16}, out = {mac.data(), 16};
  EXPECT_EQ(tzbsp_ce_cmac(long_key.data(), 33, &m, 1, &out, 1), 2);
  EXPECT_EQ(tzbsp_ce_refs(), 0u);
}

// Messages of more than one engine piece (32704 bytes) against libcrypto's
// CMAC, with both key sizes and on both engine versions.
TEST_F(CeApiTest, CmacAcrossPiecesMatchesLibcrypto) {
  for (bool v50 : {false, true}) {
    PowerOnEngine(v50);
    for (uint32_t alg : {1u, 2u}) {
      // 32704 bytes are 2044 whole AES blocks and fill one piece; 32705 push a single byte into a
      // second. 65408 fill two pieces, and 70001 leave 4593 bytes, 287 blocks and one byte, for a
      // third. The chaining value has to survive each cut, and the special last block must be made
      // for the final piece alone.
      for (uint32_t len : {32704u, 32705u, 65408u, 70001u}) {
        // The seeds differ between key and message; with the same one the message would begin with
        // the key's own bytes.
        Bytes key = Random(alg == 1 ? 16 : 32, len), msg = Random(len, alg + len);
        Bytes mac(16);
        ASSERT_EQ(tzbsp_cmac(alg, msg.data(), len, key.data(), static_cast<uint32_t>(key.size()),
                             mac.data(), 16),
                  0);
        EVP_MAC* m = EVP_MAC_fetch(nullptr, "CMAC", nullptr);
        EVP_MAC_CTX* c = EVP_MAC_CTX_new(m);
        char cipher[16];
        snprintf(cipher, sizeof(cipher), "AES-%u-CBC", alg == 1 ? 128u : 256u);
        // The parameter stores a pointer to the name, not a copy, so the cipher buffer has to live
        // until EVP_MAC_init has read it. A size of 0 makes libcrypto take the string's length.
        OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("cipher", cipher, 0),
                               OSSL_PARAM_construct_end()};
        Bytes want(16);
        size_t n = 0;
        ASSERT_EQ(EVP_MAC_init(c, key.data(), key.size(), params), 1);
        EVP_MAC_update(c, msg.data(), msg.size());
        EVP_MAC_final(c, want.data(), &n, want.size());
        EVP_MAC_CTX_free(c);
        EVP_MAC_free(m);
        EXPECT_EQ(mac, want) << "v50 " << v50 << " alg " << alg << " len " << len;
      }
    }
  }
  EXPECT_EQ(tzbsp_ce_refs(), 0u);
}

// Reference cipher in one call. An empty iv is passed as null, as ECB has none. With pkcs7 false
// the block modes need whole blocks, and decryption returns any padding bytes as part of the
// result, which the padding test relies on.
Bytes Openssl(const EVP_CIPHER* cipher, const Bytes& key, const Bytes& iv, bool encrypt,
              const Bytes& in, bool pkcs7) {
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(c, cipher, nullptr, key.data(), iv.empty() ? nullptr : iv.data(),
                    encrypt ? 1 : 0);
  EVP_CIPHER_CTX_set_padding(c, pkcs7 ? 1 : 0);
  // Padding can add up to one block; the buffer leaves more than that, and the two lengths
  // libcrypto reports cut it to the true size.
  Bytes out(in.size() + 32);
  int n = 0, m = 0;
  EVP_CipherUpdate(c, out.data(), &n, in.data(), static_cast<int>(in.size()));
  EVP_CipherFinal_ex(c, out.data() + n, &m);
  EVP_CIPHER_CTX_free(c);
  out.resize(n + m);
  return out;
}

// Makes a kernel cipher handle ready for use; the caller owns it and frees it with
// tzbsp_cipher_free_ctx. The checks are EXPECT and not ASSERT because googletest's ASSERT macros
// return without a value and so do not compile in a function that returns one. An empty iv skips
// the IV parameter, for ECB.
tzbsp_cipher_ctx* NewCipher(uint32_t alg, uint32_t mode, uint32_t padding, const Bytes& key,
                            const Bytes& iv) {
  tzbsp_cipher_ctx* h = nullptr;
  EXPECT_EQ(tzbsp_cipher_init(alg, &h), 0);
  EXPECT_EQ(tzbsp_cipher_set_param(h, TZBSP_CIPHER_PARAM_KEY, key.data(),
                                   static_cast<uint32_t>(key.size())),
            0);
  EXPECT_EQ(tzbsp_cipher_set_param(h, TZBSP_CIPHER_PARAM_MODE, &mode, 4), 0);
  EXPECT_EQ(tzbsp_cipher_set_param(h, TZBSP_CIPHER_PARAM_PAD, &padding, 4), 0);
  if (!iv.empty()) {
    EXPECT_EQ(tzbsp_cipher_set_param(h, TZBSP_CIPHER_PARAM_IV, iv.data(),
                                     static_cast<uint32_t>(iv.size())),
              0);
  }
  return h;
}

// Random inputs against the openssl tool's library, one engine call each.
TEST_F(CeApiTest, CiphersMatchLibcrypto) {
  // The table pairs the kernel's algorithm and mode numbers with libcrypto's cipher; mode 5 has to
  // give the same bytes as plain CBC. 40000 and 70001 bytes take more than one piece, so the CBC
  // chaining value and the counter must carry across the cuts. 70001 is no multiple of 16, which
  // CTR allows; the triple DES case is 100 blocks of 8 bytes.
  struct Case {
    uint32_t alg, mode;
    const EVP_CIPHER* ref;
    size_t key, iv, len;
  } cases[] = {
      {0, 0, EVP_aes_128_ecb(), 16, 0, 4096},   {1, 1, EVP_aes_256_cbc(), 32, 16, 40000},
      {0, 2, EVP_aes_128_ctr(), 16, 16, 70001}, {2, 1, EVP_des_ede3_cbc(), 24, 8, 800},
      {0, 5, EVP_aes_128_cbc(), 16, 16, 96},
  };
  for (const Case& c : cases) {
    Bytes key = Random(c.key, 1), iv = Random(c.iv, 2), in = Random(c.len, 3);
    tzbsp_cipher_ctx* h = NewCipher(c.alg, c.mode, TZBSP_CIPHER_PAD_NONE, key, iv);
    Bytes out(c.len);
    // In and out: the room in the output buffer before the call, the number of bytes written after
    // it.
    uint32_t out_len = static_cast<uint32_t>(c.len);
    ASSERT_EQ(tzbsp_cipher_encrypt(h, in.data(), out_len, out.data(), &out_len), 0);
    EXPECT_EQ(out, Openssl(c.ref, key, iv, true, in, false)) << c.alg << "/" << c.mode;
    ASSERT_EQ(tzbsp_cipher_free_ctx(h), 0);
    // Decryption needs a new handle: the encryption moved the first one's IV on, and decrypting
    // with that value would spoil the start of the data.
    h = NewCipher(c.alg, c.mode, TZBSP_CIPHER_PAD_NONE, key, iv);
    Bytes back(c.len);
    ASSERT_EQ(tzbsp_cipher_decrypt(h, out.data(), out_len, back.data(), &out_len), 0);
    EXPECT_EQ(back, in);
    ASSERT_EQ(tzbsp_cipher_free_ctx(h), 0);
  }
  EXPECT_EQ(tzbsp_ce_refs(), 0u);
}

// Padding modes 0 and 1 in both directions, and the decryptions refused.
TEST_F(CeApiTest, Padding) {
  Bytes key = Random(16, 4), iv = Random(16, 5);
  // Mode 1 is PKCS#7 and adds 1 to 16 bytes, so 32 becomes 48, 15 becomes 16 and an empty input a
  // whole block. Mode 0 also fills up to a block and writes the number of added bytes in the last
  // one: 17 grows to 32 with a last byte of 15. Mode 2 adds nothing.
  struct Enc {
    uint32_t padding;
    size_t len, out;
  } encs[] = {{1, 32, 48}, {1, 15, 16}, {1, 0, 16}, {0, 15, 16}, {0, 17, 32}, {2, 32, 32}};
  for (const Enc& e : encs) {
    // Sixteen bytes above the input cover the worst case, a full block of padding. The capacity
    // passed in is larger than the result in most rows, so the length check below shows that the
    // call reports what it wrote.
    Bytes in = Random(e.len, 6), out(e.len + 16);
    tzbsp_cipher_ctx* h = NewCipher(0, 1, e.padding, key, iv);
    uint32_t out_len = static_cast<uint32_t>(out.size());
    const uint8_t* src = e.len ? in.data() : out.data();  // an empty input still has an address
    ASSERT_EQ(tzbsp_cipher_encrypt(h, src, static_cast<uint32_t>(e.len), out.data(), &out_len), 0);
    EXPECT_EQ(out_len, e.out) << e.padding << " " << e.len;
    out.resize(out_len);
    // Decrypted with padding removal off, so the padding bytes stay visible at the end of plain.
    Bytes plain = Openssl(EVP_aes_128_cbc(), key, iv, false, out, false);
    EXPECT_EQ(Bytes(plain.begin(), plain.begin() + e.len), in);
    if (e.padding == 1) {
      EXPECT_EQ(out, Openssl(EVP_aes_128_cbc(), key, iv, true, in, true));
    }
    // For mode 0 just the last byte is checked, as it alone tells the reader how much to drop; the
    // contents of the other padding bytes are left open.
    if (e.padding == 0) {
      EXPECT_EQ(plain.back(), e.out - e.len);
    }
    ASSERT_EQ(tzbsp_cipher_free_ctx(h), 0);
    // And back.
    h = NewCipher(0, 1, e.padding, key, iv);
    // The decryption is given room for the full ciphertext, padding included. Afterwards back_len
    // must have shrunk to the plaintext's length, down to 0 for the padded empty message.
    Bytes back(out.size());
    uint32_t back_len = static_cast<uint32_t>(back.size());
    ASSERT_EQ(tzbsp_cipher_decrypt(h, out.data(), out_len, back.data(), &back_len), 0);
    EXPECT_EQ(back_len, e.len);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + e.len), in);
    ASSERT_EQ(tzbsp_cipher_free_ctx(h), 0);
  }
  // Plaintexts whose padding is refused: the last byte outside 1..16, or
  // PKCS#7 pad bytes that differ from it.
  auto tail = [](std::initializer_list<uint8_t> last) {
    Bytes b = Random(32, 7);
    // Overwrites the end of 32 random bytes, so a case names just the bytes it cares about:
    // tail({3, 3, 3}) is 29 random bytes and three bytes of 3.
    std::copy(last.begin(), last.end(), b.end() - last.size());
    return b;
  };
  // Mode 1 checks as many bytes as the last one says: {3, 3, 3} leaves 32 - 3 = 29, {1, 3, 3}
  // fails because the third byte from the end is not 3, and in {4, 3, 3, 3} the 4 lies outside the
  // padding. 32 bytes of 16 lose one block. Mode 0 trusts the last byte alone, so {9, 9, 3} also
  // gives 29. Mode 2 keeps all 32, whatever they hold.
  struct Dec {
    uint32_t padding;
    Bytes plain;
    int rc;
    uint32_t len;
  } decs[] = {
      {1, tail({0}), -1, 0},       {1, tail({17}), -1, 0},         {1, tail({1, 3, 3}), -1, 0},
      {1, tail({3, 3, 3}), 0, 29}, {1, tail({4, 3, 3, 3}), 0, 29}, {1, Bytes(32, 16), 0, 16},
      {0, tail({0}), -1, 0},       {0, tail({17}), -1, 0},         {0, tail({9, 9, 3}), 0, 29},
      {2, tail({0}), 0, 32},
  };
  for (const Dec& d : decs) {
    // Encrypted by libcrypto without padding, since the API's own encryption could not produce the
    // malformed endings.
    Bytes ct = Openssl(EVP_aes_128_cbc(), key, iv, true, d.plain, false);
    tzbsp_cipher_ctx* h = NewCipher(0, 1, d.padding, key, iv);
    Bytes out(32);
    uint32_t out_len = 32;
    EXPECT_EQ(tzbsp_cipher_decrypt(h, ct.data(), 32, out.data(), &out_len), d.rc)
        << d.padding << " " << crypto_test::ToHex(d.plain);
    if (d.rc == 0) {
      EXPECT_EQ(out_len, d.len);
    } else {
      EXPECT_EQ(out, Bytes(32, 0));  // nothing of the refused plaintext stays
    }
    ASSERT_EQ(tzbsp_cipher_free_ctx(h), 0);
  }
}

TEST_F(CeApiTest, CipherParameters) {
  tzbsp_cipher_ctx* h = nullptr;
  ASSERT_EQ(tzbsp_cipher_init(0, &h), 0);
  uint32_t v = 3, len = 4;
  // The hardware-key parameter accepts 1 and refuses 3. The refusal is a failure (-1), while the
  // unknown mode and parameter numbers below answer -4.
  EXPECT_EQ(tzbsp_cipher_set_param(h, TZBSP_CIPHER_PARAM_HW_KEY, &v, 4), -1);
  v = 1;
  EXPECT_EQ(tzbsp_cipher_set_param(h, TZBSP_CIPHER_PARAM_HW_KEY, &v, 4), 0);
  v = 6;
  EXPECT_EQ(tzbsp_cipher_set_param(h, TZBSP_CIPHER_PARAM_MODE, &v, 4), -4);
  EXPECT_EQ(tzbsp_cipher_set_param(h, 11, &v, 4), -4);
  v = 3;  // padding modes are 0, 1 and 2
  EXPECT_EQ(tzbsp_cipher_set_param(h, TZBSP_CIPHER_PARAM_PAD, &v, 4), -4);
  EXPECT_EQ(tzbsp_cipher_set_param(h, TZBSP_CIPHER_PARAM_KEY, nullptr, 16), -16);
  // By this point a refused call must have left this code in the kernel log.
  EXPECT_NE(soc::LogText().find("(e000001)"), std::string::npos);
  v = 2;
  ASSERT_EQ(tzbsp_cipher_set_param(h, TZBSP_CIPHER_PARAM_MODE, &v, 4), 0);
  uint32_t got = 0;
  // The length is a pointer here: it gives the room in the buffer, 4 bytes for a mode word.
  EXPECT_EQ(tzbsp_cipher_get_param(h, TZBSP_CIPHER_PARAM_MODE, &got, &len), 0);
  EXPECT_EQ(got, 2u);
  uint8_t buf[16];
  len = 16;
  // Key material goes in and does not come out: the cipher key and the XTS key cannot be read
  // back, and neither can the CCM payload length. These are known parameters that fail with -1;
  // the unknown number 8 below answers -4.
  EXPECT_EQ(tzbsp_cipher_get_param(h, TZBSP_CIPHER_PARAM_KEY, buf, &len), -1);
  EXPECT_EQ(tzbsp_cipher_get_param(h, TZBSP_CIPHER_PARAM_XTS_KEY, buf, &len), -1);
  EXPECT_EQ(tzbsp_cipher_get_param(h, TZBSP_CIPHER_PARAM_CCM_PAYLOAD_LEN, buf, &len), -1);
  EXPECT_EQ(tzbsp_cipher_get_param(h, 8, buf, &len), -4);
  // After the refusals the handle still holds its two references, so none of the failed calls took
  // or dropped one.
  EXPECT_EQ(tzbsp_ce_refs(), 2u);
  ASSERT_EQ(tzbsp_cipher_free_ctx(h), 0);
}

// A word parameter given in fewer than 4 bytes is refused before anything is
// read or kept: the value buffer may end after its last byte.
TEST_F(CeApiTest, WordParametersShorterThanAWordAreRefused) {
  tzbsp_ce_cipher_ctx* ctx = nullptr;
  ASSERT_EQ(tzbsp_ce_cipher_ctx_alloc(&ctx, TZBSP_CE_AES128), 0);
  // The engine layer's parameters that are passed as one 32-bit word. Keys, IV and nonce are left
  // out because they are byte strings with length rules of their own.
  const uint32_t params[] = {
      TZBSP_CE_CIPHER_PARAM_DIRECTION,   TZBSP_CE_CIPHER_PARAM_MODE,
      TZBSP_CE_CIPHER_PARAM_XTS_DU_SIZE, TZBSP_CE_CIPHER_PARAM_CCM_PAYLOAD_LEN,
      TZBSP_CE_CIPHER_PARAM_CCM_MAC_LEN, TZBSP_CE_CIPHER_PARAM_HW_KEY,
      TZBSP_CE_CIPHER_PARAM_CCM_AAD_LEN};
  for (uint32_t param : params) {
    SCOPED_TRACE(param);
    for (uint32_t length : {0u, 1u, 3u}) {
      std::vector<uint8_t> value(length, 1);  // the heap ends right after the value
      // A copy of the whole context, compared byte by byte after the refused call. The length must
      // be checked before anything is stored, or a changed field would show here.
      const tzbsp_ce_cipher_ctx before = *ctx;
      EXPECT_EQ(tzbsp_ce_cipher_set_param(ctx, param, value.data(), length), 2);
      EXPECT_EQ(memcmp(&before, ctx, sizeof(before)), 0);
    }
  }
  ASSERT_EQ(tzbsp_ce_cipher_ctx_free(&ctx), 0);

  tzbsp_cipher_ctx* h = nullptr;
  ASSERT_EQ(tzbsp_cipher_init(0, &h), 0);
  uint8_t one = 1;
  for (uint32_t param : {TZBSP_CIPHER_PARAM_XTS_DU_SIZE, TZBSP_CIPHER_PARAM_CCM_PAYLOAD_LEN,
                         TZBSP_CIPHER_PARAM_CCM_MAC_LEN, TZBSP_CIPHER_PARAM_CCM_AAD_LEN}) {
    // One byte of value is given, and the kernel layer answers its own -16 where the engine layer
    // answers 2.
    EXPECT_EQ(tzbsp_cipher_set_param(h, param, &one, 1), -16) << param;
  }
  ASSERT_EQ(tzbsp_cipher_free_ctx(h), 0);

  // The kernel layer's hash parameters 0 and 2 take a word whatever length
  // is given; the engine layer refuses a shorter one.
  tzbsp_ce_hash_ctx* hc = nullptr;
  ASSERT_EQ(tzbsp_ce_hash_ctx_alloc(&hc, TZBSP_CE_HASH_SHA1), 0);
  EXPECT_EQ(tzbsp_ce_hash_set_param(hc, TZBSP_CE_HASH_PARAM_MODE, &one, 1, 1), 2);
  EXPECT_EQ(tzbsp_ce_hash_set_param(hc, TZBSP_CE_HASH_PARAM_POSITION, &one, 1, 1), 2);
  // The refused calls offered the value 1; both fields staying 0 shows it was not taken over.
  EXPECT_EQ(hc->mode, 0u);
  EXPECT_EQ(hc->auth_position, 0u);
  ASSERT_EQ(tzbsp_ce_hash_ctx_free(&hc), 0);
  tzbsp_hash_ctx* hh = nullptr;
  ASSERT_EQ(tzbsp_hash_init(2, &hh), 0);
  uint32_t mode = 1;
  EXPECT_EQ(tzbsp_hash_set_param(hh, 0, &mode, 0), 0);
  EXPECT_EQ(tzbsp_hash_set_param(hh, 2, &mode, 0), 0);
  ASSERT_EQ(tzbsp_hash_free_ctx(hh), 0);
}

// The KDF against libcrypto's KBKDF (counter mode, CMAC), whose default
// layout is counter, label, 00, context, L.
TEST_F(CeApiTest, KeyDerivationMatchesKbkdf) {
  Bytes label = Str("a label"), context = Random(40, 8);
  for (size_t key_len : {16, 32}) {
    Bytes key = Random(key_len, 9);
    // CMAC gives 16 bytes per counter step: 16 is one full step, 20 and 33 end inside the second
    // and third, 64 takes four, and 0 takes none but still has to succeed. The length requested is
    // itself part of the derived data, so 16 bytes are not simply the start of a 20-byte result.
    for (uint32_t len : {0u, 16u, 20u, 33u, 64u}) {
      // One extra byte of 0xee sits behind the output. It catches a last CMAC block copied whole
      // instead of cut to length, and gives the 0-byte case a valid address.
      Bytes out(len + 1, 0xee);
      ASSERT_EQ(tzbsp_kdf(key.data(), static_cast<uint32_t>(key_len), label.data(),
                          static_cast<uint32_t>(label.size()), context.data(),
                          static_cast<uint32_t>(context.size()), out.data(), len),
                0);
      EXPECT_EQ(out[len], 0xee) << "nothing past the output";
      out.resize(len);
      EXPECT_EQ(out, crypto_test::KbkdfCmac(key, label, context, len)) << key_len << " " << len;
    }
  }
  EXPECT_EQ(tzbsp_ce_refs(), 0u);
}

TEST_F(CeApiTest, KeyDerivationGate) {
  Bytes key = Random(32, 1), out(32);
  uint8_t* o = out.data();
  const uint8_t* k = key.data();
  // Secure boot on, fuse bit clear, both register bits set: refused.
  tzbsp_test_enforce_secboot();
  soc::PokeRegister(0x00074190, 0x60);
  // The arguments are good ones, a 32-byte key and an empty label and context, so 4 can only be
  // the gate's answer. The kernel call for the same request flattens it to -1.
  EXPECT_EQ(tzbsp_derive_key(k, 32, nullptr, 0, nullptr, 0, o, 32), 4);
  EXPECT_EQ(tzbsp_kdf(k, 32, nullptr, 0, nullptr, 0, o, 32), -1);
}

TEST_F(CeApiTest, KeyDerivationArguments) {
  Bytes key = Random(32, 1), out(32);
  uint8_t* o = out.data();
  const uint8_t* k = key.data();
  // A null label or context is fine with length 0, as the gate test uses it, but refused with a
  // length of 1.
  EXPECT_EQ(tzbsp_derive_key(k, 32, nullptr, 1, nullptr, 0, o, 32), 1);
  EXPECT_EQ(tzbsp_derive_key(k, 32, nullptr, 0, nullptr, 1, o, 32), 1);
  EXPECT_EQ(tzbsp_derive_key(k, 32, nullptr, 0, nullptr, 0, nullptr, 32), 1);
  // 2^29 bytes are 2^32 bits, one more than a 32-bit bit count can hold, so the length is refused
  // before anything is written to the 32-byte buffer.
  EXPECT_EQ(tzbsp_derive_key(k, 32, nullptr, 0, nullptr, 0, o, 1u << 29), 1);
  // A length other than 16 names AES-256, which reads 32 key bytes: shorter
  // keys are refused, longer ones up to 512 bytes give their first 32.
  EXPECT_EQ(tzbsp_derive_key(k, 20, nullptr, 0, nullptr, 0, o, 32), 1);
  EXPECT_EQ(tzbsp_kdf(k, 20, nullptr, 0, nullptr, 0, o, 32), -1);
  EXPECT_EQ(tzbsp_derive_key(k, 31, nullptr, 0, nullptr, 0, o, 32), 1);
  const Bytes label = Str("label"), context = Random(12, 3);
  const Bytes first32(key.begin(), key.begin() + 32);
  for (uint32_t key_length : {33u, 64u, 512u}) {
    // The first 32 bytes are the same key each time and the rest differs per length. The result
    // must therefore be the same for 33, 64 and 512 bytes, and equal to libcrypto's for the
    // 32-byte key alone.
    Bytes long_key = Random(key_length, key_length);
    std::copy(key.begin(), key.end(), long_key.begin());
    EXPECT_EQ(
        tzbsp_kdf(long_key.data(), key_length, label.data(), static_cast<uint32_t>(label.size()),
                  context.data(), static_cast<uint32_t>(context.size()), o, 32),
        0)
        << key_length;
    EXPECT_EQ(out, crypto_test::KbkdfCmac(first32, label, context, 32)) << key_length;
  }
  // One byte over the 512 that were accepted above.
  Bytes too_long(513, 1);
  EXPECT_EQ(tzbsp_derive_key(too_long.data(), 513, nullptr, 0, nullptr, 0, o, 32), 1);
  EXPECT_EQ(tzbsp_ce_refs(), 0u);
}

// Random inputs against the openssl command-line tool.
TEST_F(CeApiTest, AgreesWithTheOpensslTool) {
  // Holds the files exchanged with the tool. Going through the command line checks the argument
  // and padding conventions independently of the libcrypto calls that the other tests make in this
  // process.
  crypto_test::TempDir dir;
  Bytes msg = Random(5000, 21), key = Random(32, 22), iv = Random(16, 23);
  crypto_test::WriteFile(dir.Path("msg"), msg);
  Bytes digest(32);
  ASSERT_EQ(tzbsp_hash(3, msg.data(), 5000, digest.data(), 32), 0);
  std::string want =
      crypto_test::Run(crypto_test::Openssl() + " dgst -sha256 -r " + dir.Path("msg"));
  // With -r the tool prints the digest first and the file name after it, so the first 64
  // characters are the 32 bytes in hex.
  EXPECT_EQ(want.substr(0, 64), crypto_test::ToHex(digest));

  tzbsp_cipher_ctx* h = NewCipher(1, 1, TZBSP_CIPHER_PAD_PKCS7, key, iv);
  // 5000 bytes are 312 blocks and 8 bytes, so PKCS#7 adds 8 and the result is 5008 bytes; out_len
  // then cuts the buffer to that.
  Bytes out(5016);
  uint32_t out_len = 5016;
  ASSERT_EQ(tzbsp_cipher_encrypt(h, msg.data(), 5000, out.data(), &out_len), 0);
  ASSERT_EQ(tzbsp_cipher_free_ctx(h), 0);
  out.resize(out_len);
  // Given the raw key and IV, the tool writes no salt header, and it pads with PKCS#7 by default.
  // The file is thus exactly the ciphertext and can be compared whole.
  crypto_test::Run(crypto_test::Openssl() + " enc -aes-256-cbc -K " + crypto_test::ToHex(key) +
                   " -iv " + crypto_test::ToHex(iv) + " -in " + dir.Path("msg") + " -out " +
                   dir.Path("ct"));
  EXPECT_EQ(out, crypto_test::ReadFile(dir.Path("ct")));

  for (uint32_t len : {16u, 20u}) {
    Bytes derived(len);
    // The tool calls the label salt and the context info. AES-128 needs 16 key bytes, so half of
    // the 32-byte key is used.
    Bytes k16(key.begin(), key.begin() + 16), label = Str("label"), context = Str("context");
    ASSERT_EQ(tzbsp_kdf(k16.data(), 16, label.data(), 5, context.data(), 7, derived.data(), len),
              0);
    std::string kdf = crypto_test::Run(
        crypto_test::Openssl() + " kdf -keylen " + std::to_string(len) +
        " -kdfopt mode:COUNTER -kdfopt mac:CMAC -kdfopt cipher:AES-128-CBC -kdfopt hexkey:" +
        crypto_test::ToHex(k16) + " -kdfopt salt:label -kdfopt info:context KBKDF");
    // The tool prints the derived bytes as hex with separators. Keeping the hex digits and
    // lowering their case gives the form ToHex is compared in.
    std::string hex;
    for (char c : kdf) {
      if (isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(tolower(c));
    }
    EXPECT_EQ(hex, crypto_test::ToHex(derived)) << len;
  }
}

TEST_F(CeApiTest, CcmIsRefusedOnVersion50) {
  soc::CryptoEngine().SetVersion(5, 0);
  tzbsp_ce_cipher_ctx* ctx = nullptr;
  ASSERT_EQ(tzbsp_ce_cipher_ctx_alloc(&ctx, TZBSP_CE_AES128), 0);
  uint32_t mode = TZBSP_CE_MODE_CCM;
  // Choosing CCM succeeds on version 5.0 as well; the refusal comes when data is ciphered. No
  // nonce or payload length is set, so the answer 3 and not 2 shows that the engine version is
  // checked before the CCM arguments.
  ASSERT_EQ(tzbsp_ce_cipher_set_param(ctx, TZBSP_CE_CIPHER_PARAM_MODE, &mode, 4), 0);
  Bytes in(32), out(48);
  tzbsp_ce_buf i = {in.data(), 32}, o = {out.data(), 48};
  EXPECT_EQ(tzbsp_ce_cipher_data(ctx, &i, 1, &o), 3);
  ASSERT_EQ(tzbsp_ce_cipher_ctx_free(&ctx), 0);
}

// ---- XTS ----

// XTS of libcrypto over consecutive data units from sector `first` on, each
// unit on its own with the sector number as its tweak (16 bytes, little
// endian); the last unit may be shorter.
Bytes LibXts(const Bytes& key, const Bytes& tweak_key, uint64_t first, uint32_t du, bool encrypt,
             const Bytes& in) {
  // libcrypto takes both XTS keys as one array, the data key first and the tweak key behind it.
  Bytes both = key;
  both.insert(both.end(), tweak_key.begin(), tweak_key.end());
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(c, key.size() == 16 ? EVP_aes_128_xts() : EVP_aes_256_xts(), nullptr,
                    both.data(), nullptr, encrypt ? 1 : 0);
  Bytes out(in.size());
  for (size_t at = 0; at < in.size(); at += du) {
    uint8_t tweak[16] = {};
    // The unit's sector number goes into the low 8 bytes. For example, with first 7 and 512-byte
    // units, offset 1024 is sector 9 and the tweak starts 09 00.
    for (int i = 0; i < 8; ++i) tweak[i] = static_cast<uint8_t>((first + at / du) >> (8 * i));
    // Sets a new tweak and nothing else: null keeps the cipher and both keys, -1 keeps the
    // direction. Without this call per unit, libcrypto would carry on as if the whole input were
    // one data unit.
    EVP_CipherInit_ex(c, nullptr, nullptr, nullptr, tweak, -1);
    int n = 0;
    EVP_CipherUpdate(c, out.data() + at, &n, in.data() + at,
                     static_cast<int>(std::min<size_t>(du, in.size() - at)));
  }
  EVP_CIPHER_CTX_free(c);
  return out;
}

// An engine-layer XTS context from sector `first` on.
tzbsp_ce_cipher_ctx* NewXts(const Bytes& key, const Bytes& tweak_key, uint32_t du, uint32_t dir,
                            uint64_t first) {
  // The caller owns the context and frees it with tzbsp_ce_cipher_ctx_free. The tweak key must be
  // as long as the data key, because key_len is taken from the latter and used for both.
  tzbsp_ce_cipher_ctx* ctx = nullptr;
  EXPECT_EQ(tzbsp_ce_cipher_ctx_alloc(&ctx, key.size() == 16 ? TZBSP_CE_AES128 : TZBSP_CE_AES256),
            0);
  uint32_t mode = TZBSP_CE_MODE_XTS;
  uint8_t iv[16] = {};
  for (int i = 0; i < 8; ++i) iv[i] = static_cast<uint8_t>(first >> (8 * i));
  const uint32_t key_len = static_cast<uint32_t>(key.size());
  // The results are joined with a bitwise or, so the six calls are all made and any non-zero
  // answer fails the check. C++ does not fix the order in which they run, so no parameter here may
  // depend on another having been set first.
  EXPECT_EQ(
      tzbsp_ce_cipher_set_param(ctx, TZBSP_CE_CIPHER_PARAM_KEY, key.data(), key_len) |
          tzbsp_ce_cipher_set_param(ctx, TZBSP_CE_CIPHER_PARAM_XTS_KEY, tweak_key.data(), key_len) |
          tzbsp_ce_cipher_set_param(ctx, TZBSP_CE_CIPHER_PARAM_MODE, &mode, 4) |
          tzbsp_ce_cipher_set_param(ctx, TZBSP_CE_CIPHER_PARAM_XTS_DU_SIZE, &du, 4) |
          tzbsp_ce_cipher_set_param(ctx, TZBSP_CE_CIPHER_PARAM_DIRECTION, &dir, 4) |
          tzbsp_ce_cipher_set_param(ctx, TZBSP_CE_CIPHER_PARAM_IV, iv, 16),
      0);
  return ctx;
}

// One call on ctx over bytes [at, at + length) of in into the same place of
// *out.
int XtsCall(tzbsp_ce_cipher_ctx* ctx, const Bytes& in, size_t at, size_t length, Bytes* out) {
  // The list entry's pointer is not const since the same type also describes outputs, hence the
  // cast. The result is returned unchecked because one caller expects a refusal. *out must already
  // have its full size.
  tzbsp_ce_buf i = {const_cast<uint8_t*>(in.data()) + at, static_cast<uint32_t>(length)};
  tzbsp_ce_buf o = {out->data() + at, static_cast<uint32_t>(length)};
  return tzbsp_ce_cipher_data(ctx, &i, 1, &o);
}

// The sector number the context's IV holds (its low 8 bytes; the rest 0).
uint64_t XtsSector(tzbsp_ce_cipher_ctx* ctx) {
  uint8_t iv[16] = {};
  EXPECT_EQ(tzbsp_ce_cipher_get_param(ctx, TZBSP_CE_CIPHER_PARAM_IV, iv, 16), 0);
  uint64_t sector = 0;
  // Reads the little-endian number from its highest byte down, so an IV starting 0c 00 gives 12.
  // The loop below checks that no carry ran into the upper half.
  for (int i = 7; i >= 0; --i) sector = sector << 8 | iv[i];
  for (int i = 8; i < 16; ++i) EXPECT_EQ(iv[i], 0) << i;
  return sector;
}

// The first data unit in which a and b differ, or -1.
long FirstBadUnit(const Bytes& a, const Bytes& b, uint32_t du) {
  // Unequal sizes give -2, apart from the -1 for equal data. Otherwise the answer names the data
  // unit: a difference at byte 1030 with 512-byte units is unit 2, which points at the tweak or
  // piece cut concerned.
  if (a.size() != b.size()) return -2;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return static_cast<long>(i / du);
  }
  return -1;
}

// One call over 1, 2, 3 and 64 pieces of data units of 16, 512 and 4096
// bytes, both ways, on both engine versions: every unit under its own
// sector's tweak, and the IV left at the sector after the last. The start
// sector sits below 2^32 so that the sector numbers carry into byte 4.
TEST_F(CeApiTest, XtsAcrossPiecesMatchesLibcrypto) {
  for (bool v50 : {false, true}) {
    PowerOnEngine(v50);
    for (uint32_t du : {16u, 512u, 4096u}) {
      // Whole units that fit in 32704 bytes: 2044 of 16 bytes, 63 of 512 and 7 of 4096. For the
      // larger two a piece is shorter than the limit, as it has to end on a unit.
      const uint32_t units_per_piece = 32704 / du;
      for (uint32_t pieces : {1u, 2u, 3u, 64u}) {
        // Full pieces and then one about half full, so the last piece differs in size from the
        // others. Three pieces of 4096-byte units are 2 * 7 + 4 = 18 units.
        const uint32_t units = (pieces - 1) * units_per_piece + (units_per_piece + 1) / 2;
        // Odd piece counts use AES-128 and even ones AES-256, which covers both key sizes without
        // doubling the runs.
        const size_t key_len = pieces % 2 ? 16 : 32;
        SCOPED_TRACE(::testing::Message() << "v50 " << v50 << " data unit " << du << " pieces "
                                          << pieces << " AES-" << 8 * key_len);
        // Puts the step past 2^32 in the middle of the data. With 18 units the first sector is
        // 0xfffffff6 and the last 0x100000007; a sector counter of 32 bits would give wrong tweaks
        // from the tenth unit on or, at the latest, a wrong final IV.
        const uint64_t first = 0xffffffffull - units / 2;
        // The two seeds differ for each pair in the lists, so the data key and tweak key do too;
        // libcrypto refuses XTS encryption with equal halves.
        const Bytes key = Random(key_len, du + pieces), tweak_key = Random(key_len, du * pieces);
        const Bytes plain = Random(size_t{units} * du, units);
        const Bytes cipher = LibXts(key, tweak_key, first, du, true, plain);
        for (uint32_t dir : {0u, 1u}) {
          const Bytes& in = dir == 0 ? plain : cipher;
          const Bytes& want = dir == 0 ? cipher : plain;
          tzbsp_ce_cipher_ctx* ctx = NewXts(key, tweak_key, du, dir, first);
          Bytes out(in.size());
          ASSERT_EQ(XtsCall(ctx, in, 0, in.size(), &out), 0) << "dir " << dir;
          EXPECT_EQ(FirstBadUnit(out, want, du), -1) << "dir " << dir;
          EXPECT_EQ(XtsSector(ctx), first + units) << "dir " << dir;
          ASSERT_EQ(tzbsp_ce_cipher_ctx_free(&ctx), 0);
        }
      }
    }
  }
  EXPECT_EQ(tzbsp_ce_refs(), 0u);
}

// Data written and read back in calls cut differently: 128 sectors written
// in one call (or in uneven runs), read back one sector per context, in
// uneven runs on one context (the IV carried from call to call), or in one
// call. Every way agrees with libcrypto's units.
TEST_F(CeApiTest, XtsCallsCutDifferentlyFromTheReader) {
  // At 512 bytes a sector the run of 70 is 35840 bytes and needs two pieces by itself; at 4096 it
  // needs ten. The other runs at 512 bytes fit in one.
  const std::vector<uint32_t> kRuns = {3, 1, 70, 2, 52};  // 128 sectors
  for (bool v50 : {false, true}) {
    PowerOnEngine(v50);
    for (uint32_t du : {512u, 4096u}) {
      SCOPED_TRACE(::testing::Message() << "v50 " << v50 << " data unit " << du);
      const uint64_t first = 5;
      const Bytes key = Random(32, du), tweak_key = Random(32, du + 1);
      const Bytes plain = Random(128 * size_t{du}, du + 2);
      const Bytes cipher = LibXts(key, tweak_key, first, du, true, plain);

      // Written in one call, and in uneven runs on one context.
      Bytes one_call(plain.size()), in_runs(plain.size());
      tzbsp_ce_cipher_ctx* ctx = NewXts(key, tweak_key, du, 0, first);
      ASSERT_EQ(XtsCall(ctx, plain, 0, plain.size(), &one_call), 0);
      ASSERT_EQ(tzbsp_ce_cipher_ctx_free(&ctx), 0);
      EXPECT_EQ(FirstBadUnit(one_call, cipher, du), -1);
      ctx = NewXts(key, tweak_key, du, 0, first);
      size_t at = 0;
      for (uint32_t run : kRuns) {
        ASSERT_EQ(XtsCall(ctx, plain, at, size_t{run} * du, &in_runs), 0);
        at += size_t{run} * du;
        // After each run the context must stand at the next sector: from 5 on it reads 8, 9, 79,
        // 81 and 133.
        EXPECT_EQ(XtsSector(ctx), first + at / du);
      }
      ASSERT_EQ(tzbsp_ce_cipher_ctx_free(&ctx), 0);
      EXPECT_EQ(FirstBadUnit(in_runs, cipher, du), -1);

      // Read back sector by sector, each with its own context.
      Bytes by_sector(plain.size());
      for (uint32_t s = 0; s < 128; ++s) {
        // A new context for each sector, started at that sector's number. It succeeds only if the
        // writer gave each unit its own tweak, wherever its pieces happened to be cut.
        ctx = NewXts(key, tweak_key, du, 1, first + s);
        ASSERT_EQ(XtsCall(ctx, cipher, size_t{s} * du, du, &by_sector), 0);
        ASSERT_EQ(tzbsp_ce_cipher_ctx_free(&ctx), 0);
      }
      EXPECT_EQ(FirstBadUnit(by_sector, plain, du), -1);
      // In uneven runs on one context, and in one call.
      Bytes back(plain.size());
      ctx = NewXts(key, tweak_key, du, 1, first);
      at = 0;
      // The same runs taken backwards, 52, 2, 70, 1 and 3, so the reader's cuts at sectors 52, 54,
      // 124 and 125 match none of the writer's at 3, 4, 74 and 76.
      for (auto run = kRuns.rbegin(); run != kRuns.rend(); ++run) {
        ASSERT_EQ(XtsCall(ctx, cipher, at, size_t{*run} * du, &back), 0);
        at += size_t{*run} * du;
      }
      ASSERT_EQ(tzbsp_ce_cipher_ctx_free(&ctx), 0);
      EXPECT_EQ(FirstBadUnit(back, plain, du), -1);
      ctx = NewXts(key, tweak_key, du, 1, first);
      ASSERT_EQ(XtsCall(ctx, cipher, 0, cipher.size(), &back), 0);
      ASSERT_EQ(tzbsp_ce_cipher_ctx_free(&ctx), 0);
      EXPECT_EQ(FirstBadUnit(back, plain, du), -1);
    }
  }

  // A data unit longer than a piece cannot be cut into pieces: refused
  // rather than ciphered under the wrong tweaks; within one piece it runs.
  PowerOnEngine(false);
  const Bytes key = Random(16, 1), tweak_key = Random(16, 2), plain = Random(65536, 3);
  tzbsp_ce_cipher_ctx* ctx = NewXts(key, tweak_key, 65536, 0, 9);
  Bytes out(plain.size());
  EXPECT_EQ(XtsCall(ctx, plain, 0, plain.size(), &out), 2);
  // Runs on the context whose previous call was refused. The comparison uses sector 9, the one set
  // at the start, so the refusal must not have moved the IV.
  ASSERT_EQ(XtsCall(ctx, plain, 0, 4096, &out), 0);
  EXPECT_EQ(
      FirstBadUnit(
          Bytes(out.begin(), out.begin() + 4096),
          LibXts(key, tweak_key, 9, 65536, true, Bytes(plain.begin(), plain.begin() + 4096)), 4096),
      -1);
  ASSERT_EQ(tzbsp_ce_cipher_ctx_free(&ctx), 0);
}

// Host buffers that run across a host gigabyte boundary (the test's normal-
// world memory, seen by the engine through the host's physical aliases) are
// read and written as the one range they are: both sides of the boundary go
// through the engine, as libcrypto's units show.
TEST_F(CeApiTest, XtsOverBuffersAcrossAHostGigabyteBoundary) {
  // The 64 KiB buffer has 32 KiB on either side of the boundary and 16 units of 4096 bytes. Pieces
  // hold 7 units, so the boundary at unit 8 falls inside the second piece and not at a cut.
  constexpr size_t kHalf = 32 * 1024, kDu = 4096;
  // The buffers need two pairs of neighbouring alias slots, which the
  // gigabytes that tests before this one translated may have used up.
  soc::ForgetHostAliases();
  uint8_t* at[2] = {};
  // Tries 64 neighbouring gigabyte boundaries and stops once both the input and the output buffer
  // have found a place.
  for (uintptr_t gib = 0x7e0000000000; gib < 0x7e0000000000 + (64ull << 30) && !at[1];
       gib += 1ull << 30) {
    void* p = mmap(reinterpret_cast<void*>(gib - kHalf), 2 * kHalf, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (p == MAP_FAILED) continue;
    // A kernel that does not know MAP_FIXED_NOREPLACE treats the address as a hint and may map
    // somewhere else. Such a mapping does not straddle the boundary, so it is given back and the
    // next address tried.
    if (p != reinterpret_cast<void*>(gib - kHalf)) {
      munmap(p, 2 * kHalf);
      continue;
    }
    at[at[0] == nullptr ? 0 : 1] = static_cast<uint8_t*>(p);
  }
  // One buffer alone is of no use: what was mapped is released and the test is skipped, since the
  // address space of the host says nothing about the code under test.
  if (at[1] == nullptr) {
    for (uint8_t* p : at) {
      if (p != nullptr) munmap(p, 2 * kHalf);
    }
    GTEST_SKIP() << "no room for buffers across a gigabyte boundary";
  }
  const Bytes key = Random(32, 1), tweak_key = Random(32, 2), plain = Random(2 * kHalf, 3);
  const uint64_t first = 9;
  const Bytes cipher = LibXts(key, tweak_key, first, kDu, true, plain);
  for (bool v50 : {false, true}) {
    PowerOnEngine(v50);
    SCOPED_TRACE(::testing::Message() << "v50 " << v50);
    memcpy(at[0], plain.data(), plain.size());
    // Clears the output before each version's run, or the second run could pass on the ciphertext
    // the first one left there.
    memset(at[1], 0, 2 * kHalf);
    tzbsp_ce_cipher_ctx* ctx = NewXts(key, tweak_key, kDu, 0, first);
    tzbsp_ce_buf in = {at[0], 2 * kHalf}, out = {at[1], 2 * kHalf};
    EXPECT_EQ(tzbsp_ce_cipher_data(ctx, &in, 1, &out), 0);
    EXPECT_EQ(FirstBadUnit(Bytes(at[1], at[1] + 2 * kHalf), cipher, kDu), -1);
    ASSERT_EQ(tzbsp_ce_cipher_ctx_free(&ctx), 0);
  }
  for (uint8_t* p : at) munmap(p, 2 * kHalf);
}

// The combined pass cuts its pieces as the cipher call does: XTS over three
// pieces through the kernel layer, ciphered under each sector's tweak and
// the input hashed whole, on both engine versions.
TEST_F(CeApiTest, XtsCipherAndHashAcrossPieces) {
  // 130 units of 512 bytes are 66560 bytes: two pieces of 63 units and one of 4. The hash has no
  // position flag set, so it covers the input; it must run on over the three pieces and finish
  // once.
  for (bool v50 : {false, true}) {
    PowerOnEngine(v50);
    SCOPED_TRACE(::testing::Message() << "v50 " << v50);
    const uint32_t du = 512, mode = TZBSP_CE_MODE_XTS;
    const uint64_t first = 7;
    const Bytes key = Random(16, 21), tweak_key = Random(16, 22), plain = Random(130 * du, 23);
    Bytes iv(16, 0);
    // The sector number is below 256, so its low byte is enough and the other 15 stay 0.
    iv[0] = static_cast<uint8_t>(first);
    tzbsp_cipher_ctx* c = NewCipher(TZBSP_CE_AES128, mode, TZBSP_CIPHER_PAD_NONE, key, iv);
    ASSERT_EQ(tzbsp_cipher_set_param(c, TZBSP_CIPHER_PARAM_XTS_KEY, tweak_key.data(), 16), 0);
    ASSERT_EQ(tzbsp_cipher_set_param(c, TZBSP_CIPHER_PARAM_XTS_DU_SIZE, &du, 4), 0);
    tzbsp_hash_ctx* h = nullptr;
    ASSERT_EQ(tzbsp_hash_init(3, &h), 0);
    Bytes out(plain.size()), digest(32), want_digest(32);
    uint32_t out_len = static_cast<uint32_t>(out.size());
    ASSERT_EQ(tzbsp_cipher_hash_encrypt(c, h, plain.data(), out_len, out.data(), &out_len,
                                        digest.data(), 32),
              0);
    EXPECT_EQ(FirstBadUnit(out, LibXts(key, tweak_key, first, du, true, plain), du), -1);
    SHA256(plain.data(), plain.size(), want_digest.data());
    EXPECT_EQ(digest, want_digest);
    ASSERT_EQ(tzbsp_cipher_free_ctx(c), 0);
    ASSERT_EQ(tzbsp_hash_free_ctx(h), 0);
  }
}

// ---- CCM ----

// CCM of libcrypto: the ciphertext followed by the MAC.
Bytes LibCcm(const Bytes& key, const Bytes& nonce, const Bytes& aad, const Bytes& payload,
             uint32_t mac) {
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(c, key.size() == 16 ? EVP_aes_128_ccm() : EVP_aes_256_ccm(), nullptr, nullptr,
                     nullptr);
  // libcrypto needs the nonce and MAC lengths before the key and nonce are given, since both go
  // into CCM's first block and the lengths cannot be changed after that.
  EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(nonce.size()), nullptr);
  EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(mac), nullptr);
  EVP_EncryptInit_ex(c, nullptr, nullptr, key.data(), nonce.data());
  int n = 0;
  // With neither input nor output this call announces the payload's total length, which CCM
  // authenticates first; it has to come before the associated data.
  EVP_EncryptUpdate(c, nullptr, &n, nullptr, static_cast<int>(payload.size()));
  // Skipped when there is none: an empty vector may give a null pointer, and the call would then
  // look like another announcement of the length, this time 0.
  if (!aad.empty()) EVP_EncryptUpdate(c, nullptr, &n, aad.data(), static_cast<int>(aad.size()));
  Bytes out(payload.size() + mac);
  EVP_EncryptUpdate(c, out.data(), &n, payload.data(), static_cast<int>(payload.size()));
  EVP_EncryptFinal_ex(c, out.data() + n, &n);
  EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(mac), out.data() + payload.size());
  EVP_CIPHER_CTX_free(c);
  return out;
}

// CCM through the engine layer. data is the payload (encrypting) or the
// ciphertext and MAC (decrypting); the input buffer keeps room for the
// associated data's length field. Returns the output without that field:
// the associated data, then the ciphertext and MAC or the plaintext.
struct CcmResult {
  // The answer of the data call, passed on unchecked because some callers expect a refusal (2) or
  // a MAC mismatch (1).
  int rc;
  Bytes out;
};
CcmResult EngineCcm(const Bytes& key, const Bytes& nonce, const Bytes& aad, const Bytes& data,
                    uint32_t mac, uint32_t dir) {
  tzbsp_ce_cipher_ctx* ctx = nullptr;
  EXPECT_EQ(tzbsp_ce_cipher_ctx_alloc(&ctx, key.size() == 16 ? TZBSP_CE_AES128 : TZBSP_CE_AES256),
            0);
  uint32_t mode = TZBSP_CE_MODE_CCM, aad_len = static_cast<uint32_t>(aad.size());
  // The payload length leaves out the MAC. Decrypting example C.1 gives 8 bytes of data with a
  // 4-byte MAC, so the payload is 4.
  uint32_t payload = static_cast<uint32_t>(data.size()) - (dir ? mac : 0);
  // Each setting has to be accepted here, even the 5-byte MAC that CcmArguments passes in; that
  // one is refused later, by the data call.
  EXPECT_EQ(tzbsp_ce_cipher_set_param(ctx, TZBSP_CE_CIPHER_PARAM_KEY, key.data(),
                                      static_cast<uint32_t>(key.size())) |
                tzbsp_ce_cipher_set_param(ctx, TZBSP_CE_CIPHER_PARAM_MODE, &mode, 4) |
                tzbsp_ce_cipher_set_param(ctx, TZBSP_CE_CIPHER_PARAM_DIRECTION, &dir, 4) |
                tzbsp_ce_cipher_set_param(ctx, TZBSP_CE_CIPHER_PARAM_NONCE, nonce.data(),
                                          static_cast<uint32_t>(nonce.size())) |
                tzbsp_ce_cipher_set_param(ctx, TZBSP_CE_CIPHER_PARAM_CCM_MAC_LEN, &mac, 4) |
                tzbsp_ce_cipher_set_param(ctx, TZBSP_CE_CIPHER_PARAM_CCM_PAYLOAD_LEN, &payload, 4) |
                tzbsp_ce_cipher_set_param(ctx, TZBSP_CE_CIPHER_PARAM_CCM_AAD_LEN, &aad_len, 4),
            0);
  // CCM writes the associated data's length in front of it: 2 bytes below 0xFF00, 6 from there on,
  // and no field when there is no associated data. So 20 bytes take a 2-byte field, and 0xFF05 or
  // 65536 a 6-byte one.
  size_t field = aad.empty() ? 0 : (aad.size() < 0xFF00 ? 2 : 6);
  // Room for one byte more than is used: an empty message still comes at an address.
  Bytes in;
  in.reserve(field + aad.size() + data.size() + 1);
  in.assign(field, 0);
  in.insert(in.end(), aad.begin(), aad.end());
  in.insert(in.end(), data.begin(), data.end());
  // Encryption appends the MAC and decryption drops it. For C.1 the output is 2 + 8 + 4 + 4 = 18
  // bytes one way and 2 + 8 + 4 = 14 the other.
  size_t out_size = field + aad.size() + payload + (dir ? 0 : mac);
  Bytes out;
  out.reserve(out_size + 1);
  // Filled with a value other than 0, so that CcmBadMacFails can tell zeroed output from output
  // that was not touched.
  out.assign(out_size, 0xEE);
  tzbsp_ce_buf i = {in.data(), static_cast<uint32_t>(in.size())};
  tzbsp_ce_buf o = {out.data(), static_cast<uint32_t>(out.size())};
  CcmResult r;
  r.rc = tzbsp_ce_cipher_data(ctx, &i, 1, &o);
  EXPECT_EQ(o.length, out.size());
  EXPECT_EQ(tzbsp_ce_cipher_ctx_free(&ctx), 0);
  r.out.assign(out.begin() + static_cast<long>(field), out.end());
  return r;
}

// Joins the associated data and the ciphertext or plaintext into the layout the engine's output
// has.
Bytes Cat(const Bytes& a, const Bytes& b) {
  Bytes r = a;
  r.insert(r.end(), b.begin(), b.end());
  return r;
}

// SP 800-38C's examples C.1-C.4 and RFC 3610's packet vectors 1 and 2: the
// published ciphertext and MAC, the decryption back to the plaintext, and
// libcrypto's answer for the same inputs.
TEST_F(CeApiTest, CcmVectors) {
  // The associated data of example C.4: the bytes 00 to ff repeated 256 times. At 65536 bytes it
  // needs the 6-byte length field and spans several pieces before the payload begins.
  Bytes big_aad(65536);
  for (size_t i = 0; i < big_aad.size(); ++i) big_aad[i] = static_cast<uint8_t>(i);
  struct Case {
    const char* name;
    const char* key;
    const char* nonce;
    Bytes aad;
    const char* payload;
    uint32_t mac;
    const char* cipher;  // ciphertext and MAC
  } cases[] = {
      {"C.1", "404142434445464748494a4b4c4d4e4f", "10111213141516", FromHex("0001020304050607"),
       "20212223", 4, "7162015b4dac255d"},
      {"C.2", "404142434445464748494a4b4c4d4e4f", "1011121314151617",
       FromHex("000102030405060708090a0b0c0d0e0f"), "202122232425262728292a2b2c2d2e2f", 6,
       "d2a1f0e051ea5f62081a7792073d593d1fc64fbfaccd"},
      {"C.3", "404142434445464748494a4b4c4d4e4f", "101112131415161718191a1b",
       FromHex("000102030405060708090a0b0c0d0e0f10111213"),
       "202122232425262728292a2b2c2d2e2f3031323334353637", 8,
       "e3b201a9f5b71a7a9b1ceaeccd97e70b6176aad9a4428aa5484392fbc1b09951"},
      {"C.4", "404142434445464748494a4b4c4d4e4f", "101112131415161718191a1b1c", big_aad,
       "202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f", 14,
       "69915dad1e84c6376a68c2967e4dab615ae0fd1faec44cc484828529463ccf72b4ac6bec93e8598e7f0dadbcea5"
       "b"},
      {"RFC 3610 #1", "c0c1c2c3c4c5c6c7c8c9cacbcccdcecf", "00000003020100a0a1a2a3a4a5",
       FromHex("0001020304050607"), "08090a0b0c0d0e0f101112131415161718191a1b1c1d1e", 8,
       "588c979a61c663d2f066d0c2c0f989806d5f6b61dac38417e8d12cfdf926e0"},
      {"RFC 3610 #2", "c0c1c2c3c4c5c6c7c8c9cacbcccdcecf", "00000004030201a0a1a2a3a4a5",
       FromHex("0001020304050607"), "08090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", 8,
       "72c91a36e135f8cf291ca894085c87e3cc15c439c9e43a3ba091d56e10400916"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Bytes key = FromHex(k.key), nonce = FromHex(k.nonce), p = FromHex(k.payload),
          c = FromHex(k.cipher);
    // Checks libcrypto's wrapper against the published answer first, since the random tests below
    // rely on it as their reference.
    EXPECT_EQ(LibCcm(key, nonce, k.aad, p, k.mac), c);
    CcmResult enc = EngineCcm(key, nonce, k.aad, p, k.mac, 0);
    EXPECT_EQ(enc.rc, 0);
    // The engine passes the associated data through unchanged ahead of the ciphertext.
    EXPECT_EQ(enc.out, Cat(k.aad, c));
    CcmResult dec = EngineCcm(key, nonce, k.aad, c, k.mac, 1);
    EXPECT_EQ(dec.rc, 0);
    EXPECT_EQ(dec.out, Cat(k.aad, p));
  }
}

// Random messages against libcrypto, across pieces: payloads and associated
// data longer than one piece, the six-byte length field, a MAC that has to
// stay whole in the last piece of a decryption, AES-256, and the empty
// message (no associated data, no payload), whose encryption is its MAC.
TEST_F(CeApiTest, CcmOfRandomInputsMatchesLibcrypto) {
  // The nonce takes 7 to 13 bytes and the payload's length gets the other 15 minus that: with 12
  // there are 3, enough for 100000. The payload of 32704 - 8 fits one piece when encrypting, but
  // with its 16-byte MAC the ciphertext is 32712 bytes, and a plain cut at 32704 would split the
  // MAC.
  struct Case {
    uint32_t key, nonce, aad, payload, mac;
  } cases[] = {
      {16, 7, 0, 1, 4},           {16, 12, 16, 100000, 16},  {32, 12, 0xFF05, 40, 8},
      {32, 11, 40000, 30000, 10}, {16, 8, 0, 32704 - 8, 16}, {16, 13, 20, 0, 12},
      {32, 10, 32704, 17, 6},     {16, 13, 0, 0, 16},        {32, 7, 0, 0, 4},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "aad " << k.aad << " payload " << k.payload << " mac "
                                      << k.mac << " key " << k.key);
    Bytes key = Random(k.key, k.aad + 1), nonce = Random(k.nonce, 2), aad = Random(k.aad, 3),
          p = Random(k.payload, 4);
    Bytes c = LibCcm(key, nonce, aad, p, k.mac);
    CcmResult enc = EngineCcm(key, nonce, aad, p, k.mac, 0);
    EXPECT_EQ(enc.rc, 0);
    // Compared inside EXPECT_TRUE, so a mismatch does not print two byte lists of up to 100000
    // entries.
    EXPECT_TRUE(enc.out == Cat(aad, c));
    CcmResult dec = EngineCcm(key, nonce, aad, c, k.mac, 1);
    EXPECT_EQ(dec.rc, 0);
    EXPECT_TRUE(dec.out == Cat(aad, p));
  }
}

// A MAC or ciphertext that does not match fails the decryption with 1,
// zeroes the output and leaves the status register 0; the kernel call
// answers -1.
TEST_F(CeApiTest, CcmBadMacFails) {
  Bytes key = Random(16, 5), nonce = Random(13, 6), aad = Random(10, 7), p = Random(50, 8);
  Bytes c = LibCcm(key, nonce, aad, p, 8);
  // Damages the last byte, which belongs to the MAC, and then the first, which belongs to the
  // ciphertext.
  for (size_t flip : {c.size() - 1, size_t{0}}) {
    Bytes bad = c;
    bad[flip] ^= 1;
    CcmResult dec = EngineCcm(key, nonce, aad, bad, 8, 1);
    EXPECT_EQ(dec.rc, 1) << flip;
    // The associated data in the output is cleared along with the 50 plaintext bytes, 60 in all,
    // although it is not secret.
    EXPECT_EQ(dec.out, Bytes(aad.size() + p.size(), 0)) << flip;
    EXPECT_EQ(soc::CryptoEngine().Reg(0x100), 0u);
  }

  // The kernel layer: the message without associated data, the MAC after it.
  tzbsp_cipher_ctx* h = nullptr;
  ASSERT_EQ(tzbsp_cipher_init(TZBSP_CE_AES128, &h), 0);
  uint32_t mode = TZBSP_CE_MODE_CCM, mac = 8, len = static_cast<uint32_t>(p.size()), zero = 0;
  ASSERT_EQ(tzbsp_cipher_set_param(h, TZBSP_CIPHER_PARAM_KEY, key.data(), 16), 0);
  ASSERT_EQ(tzbsp_cipher_set_param(h, TZBSP_CIPHER_PARAM_MODE, &mode, 4), 0);
  ASSERT_EQ(tzbsp_cipher_set_param(h, TZBSP_CIPHER_PARAM_NONCE, nonce.data(), 13), 0);
  ASSERT_EQ(tzbsp_cipher_set_param(h, TZBSP_CIPHER_PARAM_CCM_MAC_LEN, &mac, 4), 0);
  ASSERT_EQ(tzbsp_cipher_set_param(h, TZBSP_CIPHER_PARAM_CCM_PAYLOAD_LEN, &len, 4), 0);
  ASSERT_EQ(tzbsp_cipher_set_param(h, TZBSP_CIPHER_PARAM_CCM_AAD_LEN, &zero, 4), 0);
  Bytes out(p.size() + 8);
  // 57 bytes, one short of the 50 of payload and 8 of MAC.
  uint32_t out_len = static_cast<uint32_t>(p.size() + 7);
  EXPECT_EQ(tzbsp_cipher_encrypt(h, p.data(), len, out.data(), &out_len), -1);  // no room
  out_len = static_cast<uint32_t>(out.size());
  ASSERT_EQ(tzbsp_cipher_encrypt(h, p.data(), len, out.data(), &out_len), 0);
  EXPECT_EQ(out_len, p.size() + 8);
  EXPECT_EQ(out, LibCcm(key, nonce, {}, p, 8));
  Bytes back(p.size());
  out_len = len;
  // The handle is used again as it is: the nonce and lengths set once serve the encryption and
  // both decryptions, so a CCM call must not change them. The input length includes the MAC, while
  // the payload parameter does not.
  ASSERT_EQ(tzbsp_cipher_decrypt(h, out.data(), len + 8, back.data(), &out_len), 0);
  EXPECT_EQ(out_len, len);
  EXPECT_EQ(back, p);
  out[3] ^= 0x80;
  out_len = len;
  EXPECT_EQ(tzbsp_cipher_decrypt(h, out.data(), len + 8, back.data(), &out_len), -1);
  ASSERT_EQ(tzbsp_cipher_free_ctx(h), 0);
}

// CCM with a hardware key always starts the engine through hardware key
// 0's go register, whichever key the context names.
TEST_F(CeApiTest, CcmWithAHardwareKeyUsesKeyZero) {
  uint8_t hw0[32], hw1[32];
  // Two keys with no byte in common at any position, so the result shows which of them was used.
  for (int i = 0; i < 32; ++i) {
    hw0[i] = static_cast<uint8_t>(0x10 + i);
    hw1[i] = static_cast<uint8_t>(0x90 + i);
  }
  soc::CryptoEngine().SetHardwareKey(0, hw0);
  soc::CryptoEngine().SetHardwareKey(1, hw1);
  Bytes nonce = Random(12, 1), p = Random(40, 2);
  tzbsp_ce_cipher_ctx* ctx = nullptr;
  ASSERT_EQ(tzbsp_ce_cipher_ctx_alloc(&ctx, TZBSP_CE_AES128), 0);
  uint32_t mode = TZBSP_CE_MODE_CCM, mac = 8, payload = 40, zero = 0, one = 1;
  // The context names hardware key 1 and is given no key bytes at all.
  ASSERT_EQ(tzbsp_ce_cipher_set_param(ctx, TZBSP_CE_CIPHER_PARAM_HW_KEY, &one, 4), 0);
  ASSERT_EQ(tzbsp_ce_cipher_set_param(ctx, TZBSP_CE_CIPHER_PARAM_MODE, &mode, 4), 0);
  ASSERT_EQ(tzbsp_ce_cipher_set_param(ctx, TZBSP_CE_CIPHER_PARAM_NONCE, nonce.data(), 12), 0);
  ASSERT_EQ(tzbsp_ce_cipher_set_param(ctx, TZBSP_CE_CIPHER_PARAM_CCM_MAC_LEN, &mac, 4), 0);
  ASSERT_EQ(tzbsp_ce_cipher_set_param(ctx, TZBSP_CE_CIPHER_PARAM_CCM_PAYLOAD_LEN, &payload, 4), 0);
  ASSERT_EQ(tzbsp_ce_cipher_set_param(ctx, TZBSP_CE_CIPHER_PARAM_CCM_AAD_LEN, &zero, 4), 0);
  Bytes out(48);
  tzbsp_ce_buf i = {p.data(), 40}, o = {out.data(), 48};
  soc::CryptoEngine().ClearCommands();
  ASSERT_EQ(tzbsp_ce_cipher_data(ctx, &i, 1, &o), 0);
  // The expected ciphertext is that of key 0, the first 16 of its 32 bytes since the context is
  // AES-128.
  EXPECT_EQ(out, LibCcm(Bytes(hw0, hw0 + 16), nonce, {}, p, 8));
  const auto& cmds = soc::CryptoEngine().Commands();
  // Makes sure the entries read below exist; ClearCommands before the call makes the positions
  // count from the start of this one operation.
  ASSERT_GE(cmds.size(), 67u);
  EXPECT_EQ(cmds[66].reg, 0x67C000u);
  EXPECT_EQ(cmds[4].data & 0x40000u, 0x40000u);  // the CCM word's hardware-key bit
  ASSERT_EQ(tzbsp_ce_cipher_ctx_free(&ctx), 0);
}

TEST_F(CeApiTest, CcmArguments) {
  Bytes key = Random(16, 5), nonce = Random(13, 6), p = Random(20, 8);
  // An odd MAC length, a nonce too short, and lengths that do not describe
  // the buffer are refused with 2.
  EXPECT_EQ(EngineCcm(key, nonce, {}, p, 5, 0).rc, 2);
  // A 13-byte nonce leaves 15 - 13 = 2 bytes for the payload length, at most 65535, so 70000
  // cannot be expressed.
  EXPECT_EQ(EngineCcm(key, nonce, {}, Random(70000, 9), 8, 0).rc, 2);  // 2 length bytes
  tzbsp_ce_cipher_ctx* ctx = nullptr;
  ASSERT_EQ(tzbsp_ce_cipher_ctx_alloc(&ctx, TZBSP_CE_AES128), 0);
  // The shortest nonce is 7 bytes. This one is refused when it is set, not when the data is
  // ciphered.
  EXPECT_EQ(tzbsp_ce_cipher_set_param(ctx, TZBSP_CE_CIPHER_PARAM_NONCE, nonce.data(), 6), 2);
  uint32_t mode = TZBSP_CE_MODE_CCM, mac = 8, payload = 21;
  ASSERT_EQ(tzbsp_ce_cipher_set_param(ctx, TZBSP_CE_CIPHER_PARAM_KEY, key.data(), 16), 0);
  ASSERT_EQ(tzbsp_ce_cipher_set_param(ctx, TZBSP_CE_CIPHER_PARAM_MODE, &mode, 4), 0);
  ASSERT_EQ(tzbsp_ce_cipher_set_param(ctx, TZBSP_CE_CIPHER_PARAM_NONCE, nonce.data(), 13), 0);
  ASSERT_EQ(tzbsp_ce_cipher_set_param(ctx, TZBSP_CE_CIPHER_PARAM_CCM_MAC_LEN, &mac, 4), 0);
  ASSERT_EQ(tzbsp_ce_cipher_set_param(ctx, TZBSP_CE_CIPHER_PARAM_CCM_PAYLOAD_LEN, &payload, 4), 0);
  Bytes out(40);
  tzbsp_ce_buf i = {p.data(), 20}, o = {out.data(), 40};
  EXPECT_EQ(tzbsp_ce_cipher_data(ctx, &i, 1, &o), 2);  // payload 21, 20 given
  payload = 20;
  ASSERT_EQ(tzbsp_ce_cipher_set_param(ctx, TZBSP_CE_CIPHER_PARAM_CCM_PAYLOAD_LEN, &payload, 4), 0);
  // The output needs 20 + 8 = 28 bytes. 27 is refused and 28 accepted on the same context, so a
  // refused call leaves it usable. No associated-data length was set, which counts as none.
  o.length = 27;
  EXPECT_EQ(tzbsp_ce_cipher_data(ctx, &i, 1, &o), 2);  // no room for the MAC
  o.length = 28;
  EXPECT_EQ(tzbsp_ce_cipher_data(ctx, &i, 1, &o), 0);
  EXPECT_EQ(o.length, 28u);
  ASSERT_EQ(tzbsp_ce_cipher_ctx_free(&ctx), 0);
}

// ---- Cipher and hash in one pass ----

Bytes LibCipher(const EVP_CIPHER* cipher, const Bytes& key, const Bytes& iv, bool encrypt,
                const Bytes& in) {
  // The reference for the combined pass, with padding off: block modes need whole blocks, CTR
  // takes any length. ECB comes with an empty iv, passed on as null.
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(c, cipher, nullptr, key.data(), iv.empty() ? nullptr : iv.data(),
                    encrypt ? 1 : 0);
  EVP_CIPHER_CTX_set_padding(c, 0);
  Bytes out(in.size() + 32);
  int n = 0, m = 0;
  EVP_CipherUpdate(c, out.data(), &n, in.data(), static_cast<int>(in.size()));
  EVP_CipherFinal_ex(c, out.data() + n, &m);
  EVP_CIPHER_CTX_free(c);
  out.resize(n + m);
  return out;
}

// The cipher and the hash of the same data computed apart by libcrypto: the
// hash of the input or (position flag) of the output, plain or HMAC, over
// several pieces, on both engine versions.
TEST_F(CeApiTest, CipherHashMatchesLibcrypto) {
  // Position 0 hashes what goes in, 1 what comes out. The lengths cover a single block (16), a CTR
  // tail (77), exactly two pieces (65408) and three (70001). hash uses the kernel numbers, 2 for
  // SHA-1 and 3 for SHA-256.
  struct Case {
    uint32_t alg, mode;
    const EVP_CIPHER* ref;
    uint32_t key_len, iv_len, hash;
    size_t len;
    uint32_t position;
    bool hmac;
  } cases[] = {
      {TZBSP_CE_AES128, TZBSP_CE_MODE_CBC, EVP_aes_128_cbc(), 16, 16, 3, 1024, 0, false},
      {TZBSP_CE_AES256, TZBSP_CE_MODE_CTR, EVP_aes_256_ctr(), 32, 16, 2, 70001, 1, false},
      {TZBSP_CE_AES128, TZBSP_CE_MODE_ECB, EVP_aes_128_ecb(), 16, 0, 3, 16, 1, false},
      {TZBSP_CE_DES3, TZBSP_CE_MODE_CBC, EVP_des_ede3_cbc(), 24, 8, 2, 200, 0, false},
      {TZBSP_CE_AES128, TZBSP_CE_MODE_CBC_ANY, EVP_aes_128_cbc(), 16, 16, 3, 65408, 1, true},
      {TZBSP_CE_AES256, TZBSP_CE_MODE_CTR, EVP_aes_256_ctr(), 32, 16, 2, 77, 0, true},
  };
  for (bool v50 : {false, true}) {
    PowerOnEngine(v50);
    for (const Case& k : cases) {
      for (uint32_t dir : {0u, 1u}) {
        SCOPED_TRACE(::testing::Message() << "v50 " << v50 << " alg " << k.alg << " mode " << k.mode
                                          << " len " << k.len << " dir " << dir);
        // The 70-byte HMAC key is longer than a block and so is hashed down first. Five extra
        // input bytes allow the unaligned start below.
        Bytes key = Random(k.key_len, 1), iv = Random(k.iv_len, 2), in = Random(k.len + 5, 3),
              hmac_key = Random(70, 4);
        // Bytes 12 to 15 are the low 32 bits of the big-endian counter. With the top one 0, the
        // 4376 blocks of the longest case cannot carry beyond them.
        if (k.mode == TZBSP_CE_MODE_CTR) iv[12] = 0;  // within the 5.0 counter
        tzbsp_cipher_ctx* c = nullptr;
        tzbsp_hash_ctx* h = nullptr;
        ASSERT_EQ(tzbsp_cipher_init(k.alg, &c), 0);
        ASSERT_EQ(tzbsp_hash_init(k.hash, &h), 0);
        ASSERT_EQ(tzbsp_cipher_set_param(c, TZBSP_CIPHER_PARAM_KEY, key.data(), k.key_len), 0);
        ASSERT_EQ(tzbsp_cipher_set_param(c, TZBSP_CIPHER_PARAM_MODE, &k.mode, 4), 0);
        if (k.iv_len) {
          ASSERT_EQ(tzbsp_cipher_set_param(c, TZBSP_CIPHER_PARAM_IV, iv.data(), k.iv_len), 0);
        }
        ASSERT_EQ(tzbsp_hash_set_param(h, 2, &k.position, 4), 0);
        if (k.hmac) {
          uint32_t one = 1;
          // A handle from the plain hash init becomes an HMAC one: parameter 0 switches the mode
          // and parameter 1 gives the key.
          ASSERT_EQ(tzbsp_hash_set_param(h, 0, &one, 4), 0);
          ASSERT_EQ(tzbsp_hash_set_param(h, 1, hmac_key.data(), 70), 0);
        }
        // From an unaligned input into an unaligned output.
        Bytes out(k.len + 9), digest(32);
        uint32_t out_len = static_cast<uint32_t>(k.len);
        auto call = dir == 0 ? tzbsp_cipher_hash_encrypt : tzbsp_cipher_hash_decrypt;
        soc::CryptoEngine().ClearCommands();
        ASSERT_EQ(call(c, h, in.data() + 5, static_cast<uint32_t>(k.len), out.data() + 9, &out_len,
                       digest.data(), 32),
                  0);
        EXPECT_EQ(out_len, k.len);
        Bytes src(in.begin() + 5, in.end()), got(out.begin() + 9, out.end());
        Bytes want = LibCipher(k.ref, key, iv, dir == 0, src);
        EXPECT_TRUE(got == want);
        // The libcrypto result stands in for the output here, so with the position flag set the
        // digest does not depend on the engine's own ciphertext being right.
        const Bytes& hashed = k.position ? want : src;
        const EVP_MD* md = k.hash == 2 ? EVP_sha1() : EVP_sha256();
        Bytes want_digest(32);
        unsigned int n = 0;
        if (k.hmac) {
          HMAC(md, hmac_key.data(), 70, hashed.data(), hashed.size(), want_digest.data(), &n);
        } else {
          EVP_Digest(hashed.data(), hashed.size(), want_digest.data(), &n, md, nullptr);
        }
        digest.resize(n);
        want_digest.resize(n);
        EXPECT_EQ(digest, want_digest);
        // Each pass: the authentication list (its go a no-op), then the
        // cipher list with the hash word.
        const auto& cmds = soc::CryptoEngine().Commands();
        // Finds the first write to this register that has a mask of 0, which ends the
        // authentication list of the first pass. The 29 commands before it are that list, and the
        // cipher list follows it.
        size_t go = 0;
        while (go < cmds.size() && !(cmds[go].reg == 0x67A120 && cmds[go].mask == 0)) ++go;
        // The checks below index backwards and forwards from go, so both lists have to be there in
        // full.
        ASSERT_TRUE(go >= 29 && go + 38 <= cmds.size());
        // Puts together the hash word expected in the first pass. Plain SHA-256 over 1024 bytes of
        // input gives 0x201 | 0x10000 | 0x20000 = 0x30201; HMAC-SHA-256 over 65408 bytes of output
        // gives 0x4241. 0x10000 is expected only when the data fits one piece, so that the first
        // pass is also the last.
        uint32_t word = (k.hash == 2 ? 0x1u : 0x201u) | (k.hmac ? 0x40u : 0u) |
                        (k.position ? 0x4000u : 0u) | (k.len <= 32704 ? 0x10000u : 0u) |
                        (k.hmac ? 0u : 0x20000u);
        // The same word has to appear in both lists, at entry 4 of the first and entry 3 of the
        // second.
        EXPECT_EQ(cmds[go - 29 + 4].data, word);
        EXPECT_EQ(cmds[go + 1 + 3].reg, 0x67A300u);
        EXPECT_EQ(cmds[go + 1 + 3].data, word);
        ASSERT_EQ(tzbsp_hash_free_ctx(h), 0);
        ASSERT_EQ(tzbsp_cipher_free_ctx(c), 0);
      }
    }
    EXPECT_EQ(soc::CryptoEngine().MisalignedInputs(), 0u);
  }
  EXPECT_EQ(tzbsp_ce_refs(), 0u);
}

TEST_F(CeApiTest, CipherHashArguments) {
  tzbsp_cipher_ctx* c = nullptr;
  tzbsp_hash_ctx* h = nullptr;
  ASSERT_EQ(tzbsp_cipher_init(TZBSP_CE_AES128, &c), 0);
  ASSERT_EQ(tzbsp_hash_init(3, &h), 0);
  Bytes key = Random(16, 1), in = Random(48, 2), out(48), digest(32);
  ASSERT_EQ(tzbsp_cipher_set_param(c, TZBSP_CIPHER_PARAM_KEY, key.data(), 16), 0);
  uint32_t out_len = 48;
  // A missing hash handle is the kernel layer's bad argument, -16; the refusals after it, for a
  // short digest, short output, partial block or buffered data, are -1.
  EXPECT_EQ(
      tzbsp_cipher_hash_encrypt(c, nullptr, in.data(), 48, out.data(), &out_len, digest.data(), 32),
      -16);
  EXPECT_EQ(tzbsp_cipher_hash_encrypt(c, h, in.data(), 48, out.data(), &out_len, digest.data(), 31),
            -1);
  out_len = 47;
  EXPECT_EQ(tzbsp_cipher_hash_encrypt(c, h, in.data(), 48, out.data(), &out_len, digest.data(), 32),
            -1);
  out_len = 48;
  // ECB takes whole blocks only.
  EXPECT_EQ(tzbsp_cipher_hash_encrypt(c, h, in.data(), 40, out.data(), &out_len, digest.data(), 32),
            -1);
  // Data buffered in the hash context before does not end on a block.
  ASSERT_EQ(tzbsp_hash_update(h, in.data(), 3), 0);
  EXPECT_EQ(tzbsp_cipher_hash_encrypt(c, h, in.data(), 48, out.data(), &out_len, digest.data(), 32),
            -1);
  // The failed combined calls did not free the handles, unlike a failed hash update, so both still
  // have to be freed and answer 0.
  ASSERT_EQ(tzbsp_hash_free_ctx(h), 0);
  ASSERT_EQ(tzbsp_cipher_free_ctx(c), 0);
}

// The one-call hash over several buffers equals the digest of their
// concatenation; the count-0 call is the empty message's digest.
TEST_F(CeApiTest, HashOneshot) {
  // The parts are cut at places unrelated to blocks: "a" and "bc" give the digest of "abc", and
  // the 56-character message is split after 32. The row without parts passes a count of 0 and
  // perhaps a null list.
  struct Case {
    uint32_t alg;
    std::vector<std::string> parts;
    const char* digest;
  } cases[] = {
      {TZBSP_CE_HASH_SHA256,
       {"a", "bc"},
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {TZBSP_CE_HASH_SHA256,
       {},
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {TZBSP_CE_HASH_SHA1,
       {"abcdbcdecdefdefgefghfghighijhijk", "ijkljklmklmnlmnomnopnopq"},
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
  };
  for (const Case& c : cases) {
    std::vector<Bytes> data;
    std::vector<tzbsp_ce_buf> in;
    for (const std::string& p : c.parts) data.push_back(Str(p));
    // The list entries point into the byte vectors in data, which has to stay unchanged until the
    // hash call is done.
    for (Bytes& b : data) in.push_back({b.data(), static_cast<uint32_t>(b.size())});
    tzbsp_ce_hash_ctx* ctx = nullptr;
    ASSERT_EQ(tzbsp_ce_hash_ctx_alloc(&ctx, c.alg), 0);
    Bytes d(32);
    tzbsp_ce_buf out = {d.data(), 32};
    EXPECT_EQ(tzbsp_ce_hash_oneshot(ctx, in.data(), static_cast<uint32_t>(in.size()), &out), 0);
    d.resize(c.alg == TZBSP_CE_HASH_SHA1 ? 20 : 32);
    EXPECT_EQ(d, FromHex(c.digest));
    ASSERT_EQ(tzbsp_ce_hash_ctx_free(&ctx), 0);
  }
  // A digest output shorter than the digest is refused.
  tzbsp_ce_hash_ctx* ctx = nullptr;
  ASSERT_EQ(tzbsp_ce_hash_ctx_alloc(&ctx, TZBSP_CE_HASH_SHA256), 0);
  // Room enough for a SHA-1 digest but not for the 32 bytes of the SHA-256 context.
  uint8_t small[20];
  tzbsp_ce_buf out = {small, sizeof(small)};
  EXPECT_EQ(tzbsp_ce_hash_oneshot(ctx, nullptr, 0, &out), 2);
  EXPECT_EQ(tzbsp_ce_hash_oneshot(nullptr, nullptr, 0, &out), 2);
  ASSERT_EQ(tzbsp_ce_hash_ctx_free(&ctx), 0);
  EXPECT_EQ(tzbsp_ce_refs(), 0u);
}

// The one-call cipher against the FIPS 197 example vectors and libcrypto's
// ECB over several blocks, both directions, and its refusals; the engine
// reference it takes is always given back.
TEST_F(CeApiTest, CipherOneshot) {
  struct Vector {
    const char* key;
    const char* plain;
    const char* cipher;
  } vectors[] = {
      {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
       "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
  };
  // Encrypts the published plaintext and then decrypts the engine's own output. The key's length
  // alone selects AES-128 or AES-256, as the call has no algorithm argument.
  for (const Vector& v : vectors) {
    Bytes key = FromHex(v.key), plain = FromHex(v.plain), out(16);
    tzbsp_ce_buf i = {plain.data(), 16}, o = {out.data(), 16};
    ASSERT_EQ(tzbsp_ce_cipher_oneshot(key.data(), static_cast<uint32_t>(key.size()), &i, 1, &o, 0),
              0);
    EXPECT_EQ(out, FromHex(v.cipher));
    Bytes back(16);
    tzbsp_ce_buf c = {out.data(), 16}, b = {back.data(), 16};
    ASSERT_EQ(tzbsp_ce_cipher_oneshot(key.data(), static_cast<uint32_t>(key.size()), &c, 1, &b, 1),
              0);
    EXPECT_EQ(back, plain);
  }
  for (size_t key_size : {16u, 32u}) {
    // Ten blocks, so a block that depended on the one before it would show against libcrypto's
    // ECB.
    Bytes key = Random(key_size, 7), data = Random(160, 8), out(160);
    const EVP_CIPHER* ref = key_size == 16 ? EVP_aes_128_ecb() : EVP_aes_256_ecb();
    tzbsp_ce_buf i = {data.data(), 160}, o = {out.data(), 160};
    ASSERT_EQ(tzbsp_ce_cipher_oneshot(key.data(), static_cast<uint32_t>(key_size), &i, 1, &o, 0),
              0);
    EXPECT_EQ(out, Openssl(ref, key, {}, true, data, false));
    // In place.
    tzbsp_ce_buf io = {out.data(), 160};
    // The same list entry serves as input and output, so decrypting must not overwrite bytes it
    // has yet to read.
    ASSERT_EQ(tzbsp_ce_cipher_oneshot(key.data(), static_cast<uint32_t>(key_size), &io, 1, &io, 1),
              0);
    EXPECT_EQ(out, data);
  }
  Bytes key(16, 1), data(32), out(32);
  tzbsp_ce_buf i = {data.data(), 32}, o = {out.data(), 32}, odd = {data.data(), 20};
  // The key buffer holds 16 bytes, so a length of 24 must be refused before the key is read.
  EXPECT_EQ(tzbsp_ce_cipher_oneshot(key.data(), 24, &i, 1, &o, 0), 2);  // not an AES key size
  EXPECT_EQ(tzbsp_ce_cipher_oneshot(key.data(), 16, &i, 1, &o, 2), 2);  // unknown direction
  EXPECT_EQ(tzbsp_ce_cipher_oneshot(nullptr, 16, &i, 1, &o, 0), 2);
  EXPECT_EQ(tzbsp_ce_cipher_oneshot(key.data(), 16, &i, 1, nullptr, 0), 2);
  // 20 bytes are one block and a quarter, and this form has no padding to fill the rest.
  EXPECT_EQ(tzbsp_ce_cipher_oneshot(key.data(), 16, &odd, 1, &o, 0), 2);  // not whole blocks
  EXPECT_EQ(tzbsp_ce_refs(), 0u);
}

}  // namespace
