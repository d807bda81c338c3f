// The crypto-engine model's own ciphers against libcrypto: AES-128/256 and
// Triple DES blocks both ways over random keys and blocks.
#include <openssl/evp.h>

#include <random>

#include "gtest/gtest.h"
#include "platform/soc/ce_model.h"

namespace {

void Reference(const EVP_CIPHER* cipher, const uint8_t* key, bool encrypt, const uint8_t* in,
               int len, uint8_t* out) {
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  ASSERT_EQ(EVP_CipherInit_ex(c, cipher, nullptr, key, nullptr, encrypt ? 1 : 0), 1);
  EVP_CIPHER_CTX_set_padding(c, 0);
  int n = 0;
  ASSERT_EQ(EVP_CipherUpdate(c, out, &n, in, len), 1);
  EVP_CIPHER_CTX_free(c);
}

TEST(CeModelCiphers, BlocksMatchLibcrypto) {
  std::mt19937 rng(7);
  for (int round = 0; round < 64; ++round) {
    uint8_t key[32], block[16], got[16], want[16];
    for (uint8_t& b : key) b = static_cast<uint8_t>(rng());
    for (uint8_t& b : block) b = static_cast<uint8_t>(rng());
    for (uint32_t key_len : {16u, 32u}) {
      const EVP_CIPHER* c = key_len == 16 ? EVP_aes_128_ecb() : EVP_aes_256_ecb();
      soc::CeAesEncrypt(key, key_len, block, got);
      Reference(c, key, true, block, 16, want);
      ASSERT_EQ(0, memcmp(got, want, 16)) << "AES encrypt, key " << key_len;
      soc::CeAesDecrypt(key, key_len, block, got);
      Reference(c, key, false, block, 16, want);
      ASSERT_EQ(0, memcmp(got, want, 16)) << "AES decrypt, key " << key_len;
    }
    for (bool encrypt : {true, false}) {
      soc::CeDes3Block(key, encrypt, block, got);
      Reference(EVP_des_ede3_ecb(), key, encrypt, block, 8, want);
      ASSERT_EQ(0, memcmp(got, want, 8)) << "Triple DES, encrypt " << encrypt;
    }
  }
}

}  // namespace
