// The crypto-engine model's own ciphers against libcrypto: AES-128/256 and
// Triple DES blocks both ways over random keys and blocks, and one-piece CCM
// programmed straight into the model's registers.
#include <openssl/evp.h>

#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "platform/soc/ce_model.h"

namespace {

// The expected value comes from a single update with no final call, so len must be a whole number
// of the cipher's blocks.
void Reference(const EVP_CIPHER* cipher, const uint8_t* key, bool encrypt, const uint8_t* in,
               int len, uint8_t* out) {
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  ASSERT_EQ(EVP_CipherInit_ex(c, cipher, nullptr, key, nullptr, encrypt ? 1 : 0), 1);
  // With padding on, a decrypting update holds back the last block until the final call, and out
  // would stay unwritten.
  EVP_CIPHER_CTX_set_padding(c, 0);
  int n = 0;
  ASSERT_EQ(EVP_CipherUpdate(c, out, &n, in, len), 1);
  EVP_CIPHER_CTX_free(c);
}

TEST(CeModelCiphers, BlocksMatchLibcrypto) {
  // The fixed seed gives the same keys and blocks on every run, so a failing round can be
  // reproduced.
  std::mt19937 rng(7);
  for (int round = 0; round < 64; ++round) {
    uint8_t key[32], block[16], got[16], want[16];
    for (uint8_t& b : key) b = static_cast<uint8_t>(rng());
    for (uint8_t& b : block) b = static_cast<uint8_t>(rng());
    // Both lengths share one 32-byte buffer; AES-128 takes its first 16 bytes.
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
      // Triple DES uses the first 24 bytes of key and the first 8 of block, so only 8 bytes are
      // compared.
      Reference(EVP_des_ede3_ecb(), key, encrypt, block, 8, want);
      ASSERT_EQ(0, memcmp(got, want, 8)) << "Triple DES, encrypt " << encrypt;
    }
  }
}

// One CCM message in one piece, formatted here as SP 800-38C lays it out:
// B0 in the nonce registers, A0 in the initial-counter registers, A1 in the
// counter, the length field and associated data ahead of the payload.
std::vector<uint8_t> ModelCcm(const std::vector<uint8_t>& key, const std::vector<uint8_t>& nonce,
                              const std::vector<uint8_t>& aad, std::vector<uint8_t> data,
                              uint32_t mac, bool encrypt, uint32_t* status) {
  // A fresh model for each call keeps register state from leaking between messages.
  soc::CeModel m;
  // q is the width in bytes of the CCM length field: nonces of 7 to 13 bytes give 8 down to 2.
  uint32_t q = 15 - static_cast<uint32_t>(nonce.size());
  // When decrypting, data ends with the MAC, which must not count as payload; data must then hold
  // at least mac bytes.
  uint32_t payload = static_cast<uint32_t>(data.size()) - (encrypt ? 0 : mac);
  uint8_t b0[16] = {}, a[16] = {};
  // For a 5-byte aad, mac 6 and an 8-byte nonce, q is 7 and the byte is 0x40 | 2 << 3 | 6 = 0x56.
  // mac must be even, from 4 to 16.
  b0[0] = static_cast<uint8_t>((!aad.empty() << 6) | (((mac - 2) / 2) << 3) | (q - 1));
  a[0] = static_cast<uint8_t>(q - 1);
  memcpy(b0 + 1, nonce.data(), nonce.size());
  memcpy(a + 1, nonce.data(), nonce.size());
  // The length is big-endian from the last byte back. Four bytes cover a 32-bit payload, and any
  // wider part of the field stays zero.
  for (uint32_t i = 0; i < q && i < 4; ++i) b0[15 - i] = static_cast<uint8_t>(payload >> (8 * i));
  std::vector<uint8_t> seg;
  if (!aad.empty()) {
    // This two-byte length form holds only for aad shorter than 0xff00 bytes. Five bytes of aad
    // give the prefix 00 05 and a head of 7.
    seg = {static_cast<uint8_t>(aad.size() >> 8), static_cast<uint8_t>(aad.size())};
    seg.insert(seg.end(), aad.begin(), aad.end());
  }
  uint32_t head = static_cast<uint32_t>(seg.size());
  seg.insert(seg.end(), data.begin(), data.end());
  // Packs bytes into big-endian words; n must be a multiple of 4, as p is read four bytes at a
  // time.
  auto words = [&](uint32_t reg, const uint8_t* p, uint32_t n) {
    for (uint32_t i = 0; i < n; i += 4) {
      m.Write32(reg + i, (uint32_t{p[i]} << 24) | (p[i + 1] << 16) | (p[i + 2] << 8) | p[i + 3]);
    }
  };
  words(0x350, b0, 16);
  words(0x220, a, 16);
  // A0 must already be written, because the same buffer now becomes A1. A0 masks the MAC and A1
  // the first payload block.
  a[15] = 1;
  words(0x20c, a, 16);
  words(0x3000, key.data(), static_cast<uint32_t>(key.size()));
  m.Write32(0x110, static_cast<uint32_t>(seg.size()));
  m.Write32(0x200, 2 | (key.size() == 32 ? 0x10 : 0) | (4 << 6) | (encrypt ? 0x400 : 0) | 0x2000);
  m.Write32(0x204, payload);
  m.Write32(0x208, head);
  m.Write32(0x300, 0x400002 | ((mac - 1) << 9) | 0x30000 | (encrypt ? 0 : 0x4000));
  // Leaves out the MAC, unlike the size written to 0x110: the two agree when encrypting and differ
  // by mac when decrypting.
  m.Write32(0x304, head + payload);
  m.Write32(0x120, 3);
  m.Input(0, seg.data(), static_cast<uint32_t>(seg.size()));
  std::vector<uint8_t> out(seg.size() + 64 + 128);
  // Output starts with head bytes for the length field and aad, which the slices below skip.
  out.resize(m.Output(1, out.data(), static_cast<uint32_t>(out.size())));
  *status = m.Reg(0x100);
  // The payload (and, encrypting, the MAC from the extra line).
  std::vector<uint8_t> r(out.begin() + head, out.begin() + head + payload);
  if (encrypt) r.insert(r.end(), out.begin() + seg.size(), out.begin() + seg.size() + mac);
  return r;
}

TEST(CeModelCiphers, CcmMatchesLibcrypto) {
  std::mt19937 rng(11);
  for (uint32_t round = 0; round < 24; ++round) {
    // Round 9, for example, has a 32-byte key, mac 8, a 9-byte nonce, 5 bytes of aad and a 28-byte
    // payload. Rounds 0, 8 and 16 have no aad.
    uint32_t key_len = round % 2 ? 32 : 16, mac = 4 + 2 * (round % 7);
    std::vector<uint8_t> key(key_len), nonce(7 + round % 7), aad(round * 5 % 40),
        p(1 + round * 13 % 90);
    for (auto* v : {&key, &nonce, &aad, &p}) {
      for (uint8_t& b : *v) b = static_cast<uint8_t>(rng());
    }
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(c, key_len == 16 ? EVP_aes_128_ccm() : EVP_aes_256_ccm(), nullptr, nullptr,
                       nullptr);
    // The nonce and tag lengths have to be set before the key and nonce, since libcrypto builds
    // its CCM state from them.
    EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(nonce.size()), nullptr);
    EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(mac), nullptr);
    EVP_EncryptInit_ex(c, nullptr, nullptr, key.data(), nonce.data());
    int n = 0;
    // CCM puts the payload length into its first block, so the total is announced before any aad
    // or data.
    EVP_EncryptUpdate(c, nullptr, &n, nullptr, static_cast<int>(p.size()));
    if (!aad.empty()) EVP_EncryptUpdate(c, nullptr, &n, aad.data(), static_cast<int>(aad.size()));
    std::vector<uint8_t> want(p.size() + mac);
    EVP_EncryptUpdate(c, want.data(), &n, p.data(), static_cast<int>(p.size()));
    // The final call adds no bytes for CCM; the tag is fetched separately and lands right behind
    // the ciphertext, the layout ModelCcm returns and takes back.
    EVP_EncryptFinal_ex(c, want.data() + n, &n);
    EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(mac), want.data() + p.size());
    EVP_CIPHER_CTX_free(c);

    uint32_t status = 0;
    EXPECT_EQ(ModelCcm(key, nonce, aad, p, mac, true, &status), want) << round;
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(ModelCcm(key, nonce, aad, want, mac, false, &status), p) << round;
    EXPECT_EQ(status, 0u);
    // One flipped bit in the tag leaves the ciphertext intact, so the status must change through
    // the MAC comparison alone.
    want.back() ^= 1;
    ModelCcm(key, nonce, aad, want, mac, false, &status);
    EXPECT_EQ(status, 0x80000000u) << round;
  }
}

}  // namespace
