// Secure-software-download images for tests, made with the openssl tool:
// the SSD keystore with the device maker's public key and the two image-key
// unwrapping keys, the signed XML metadata and payloads encrypted with
// `openssl enc -aes-128-cbc -nopad` under segment IVs from `openssl dgst`.
#ifndef SECURE_SECURITY_SSD_TEST_SUPPORT_H_
#define SECURE_SECURITY_SSD_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "secure/crypto/test_support.h"
#include "secure/kernel/phys.h"
#include "secure/security/keystore.h"

namespace ssd_test {

using crypto_test::Bytes;

const Bytes kOemId(32, 0x0e), kRsaIekId(32, 0x1e), kAesIekId(32, 0x2e);

inline Bytes Seq(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + 29 * i);
  return b;
}
inline Bytes Pad256(const Bytes& v) {
  Bytes out(256 - v.size(), 0);
  out.insert(out.end(), v.begin(), v.end());
  return out;
}

// The openssl tool over files in a temporary directory.
class Tool {
 public:
  Bytes Run(const std::string& args, const Bytes& in) {
    crypto_test::WriteFile(dir_.Path("in"), in);
    crypto_test::Run(crypto_test::Openssl() + " " + args + " -out " + dir_.Path("out") + " < " +
                     dir_.Path("in"));
    return crypto_test::ReadFile(dir_.Path("out"));
  }
  std::string Path(const std::string& name) { return dir_.Path(name); }

 private:
  crypto_test::TempDir dir_;
};

inline std::string B64(Tool& t, const Bytes& v) {
  const Bytes text = t.Run("base64", v);  // a line break every 64 characters
  return std::string(text.begin(), text.end());
}

inline std::string El(const std::string& name, const std::string& value) {
  return "<" + name + ">" + value + "</" + name + ">";
}

// What an image is made of; the defaults give a valid RSA-wrapped image.
struct Wrapping {
  std::string img_algo = "AES-128-ENCRYPT";
  std::string iek_algo = "RSA-2048";
  std::string iek_padding = "PKCS#1-V1.5";
  bool aes_iek = false;
  std::string seed_b64;         // replaces the IV seed's encoding
  bool corrupt_signed = false;  // a byte of MD_SIGN changed after signing
  bool drop_signature_close = false;
};

// The keys, the openssl tool and the image makers; a fixture derives from
// it next to its kernel fixture.
class SsdMaker {
 public:
  // The SSD keystore, open in its region: the device maker's public key,
  // the RSA unwrapping key and the AES one, under the tags of a device
  // without secure boot.
  void OpenKeystore() {
    tzbsp_keystore_handle* h = tzbsp_keystore_ssd_handle();
    h->image = static_cast<uint8_t*>(phys_ptr(TZBSP_KEYSTORE_REGION, TZBSP_KEYSTORE_REGION_SIZE));
    std::memset(h->image, 0, TZBSP_KEYSTORE_REGION_SIZE);
    h->capacity = TZBSP_KEYSTORE_REGION_SIZE;
    h->name = "SSD";
    h->loaded = 0;
    ASSERT_EQ(tzbsp_keystore_create(h), 0);
    Bytes oem(294, 0);
    const Bytes n = Pad256(key_->n);
    std::copy(n.begin(), n.end(), oem.begin() + 33);
    const Bytes e = key_->e;
    ASSERT_LE(e.size(), 3u);
    std::copy(e.begin(), e.end(), oem.end() - e.size());
    Bytes rsa(560, 0);
    std::copy(n.begin(), n.end(), rsa.begin() + 38);  // byte 37 is 0
    const Bytes d = Pad256(key_->d);
    std::copy(d.begin(), d.end(), rsa.begin() + 304);  // byte 303 is 0
    uint32_t tag = 1;
    ASSERT_EQ(tzbsp_keystore_add_entry(h, oem.data(), oem.size(), kOemId.data(), &tag), 0);
    tag = 3;
    ASSERT_EQ(tzbsp_keystore_add_entry(h, rsa.data(), rsa.size(), kRsaIekId.data(), &tag), 0);
    tag = 5;
    ASSERT_EQ(tzbsp_keystore_add_entry(h, aes_key_.data(), 16, kAesIekId.data(), &tag), 0);
  }

  // The segment IV: the first half of SHA-256(seed || BE32(n)), by openssl.
  Bytes SegmentIv(uint32_t n) {
    Bytes in = seed_;
    for (int s = 24; s >= 0; s -= 8) in.push_back(static_cast<uint8_t>(n >> s));
    Bytes d = tool_.Run("dgst -sha256 -binary", in);
    d.resize(16);
    return d;
  }
  Bytes Encrypt(const Bytes& plain, const Bytes& key, const Bytes& iv) {
    return tool_.Run(
        "enc -aes-128-cbc -nopad -K " + crypto_test::ToHex(key) + " -iv " + crypto_test::ToHex(iv),
        plain);
  }

  // The metadata text of an image.
  std::string Metadata(const Wrapping& s) {
    const Bytes wrapped =
        s.aes_iek ? Encrypt(iek_, aes_key_, iek_iv_)
                  : tool_.Run("pkeyutl -encrypt -pubin -inkey " + key_->public_pem, iek_);
    std::string iek = El("IEK_ENC_ALGO", s.aes_iek ? "AES-128" : s.iek_algo) +
                      El("IEK_ENC_PADDING_TYPE", s.aes_iek ? "NULL" : s.iek_padding) +
                      El("IEK_ENC_PUB_KEY_ID", B64(tool_, s.aes_iek ? kAesIekId : kRsaIekId)) +
                      (s.aes_iek ? El("IEK_ENC_IV", B64(tool_, iek_iv_)) : "") +
                      El("IEK_CIPHER_VALUE", B64(tool_, wrapped));
    std::string sign =
        El("MD_SIGN",
           El("MD_VERSION", "1") + El("MFG_ID", "maker") + El("SW_VERSION", "7") +
               El("IMG_ENC_INFO",
                  El("IMG_ENC_ALGO", s.img_algo) + El("IMG_ENC_PADDING_TYPE", "NO_PAD") +
                      El("IMG_ENC_OPERATION_MODE", "CBC_MODE") +
                      El("IMG_ENC_IV", s.seed_b64.empty() ? B64(tool_, seed_) : s.seed_b64)) +
               El("IEK_ENC_INFO", iek) +
               El("MD_SIG_INFO", El("MD_SIG_DGST_ALGO", "SHA-256") + El("MD_SIG_ALGO", "RSA-2048") +
                                     El("MD_SIG_PADDING_TYPE", "PKCS#1-V1.5") +
                                     El("MD_SIG_OEM_PUB_KEY_ID", B64(tool_, kOemId))));
    // PKCS#1 v1.5 over the raw digest, no digest information.
    const Bytes digest = tool_.Run("dgst -sha256 -binary", Bytes(sign.begin(), sign.end()));
    const Bytes signature = tool_.Run("pkeyutl -sign -inkey " + key_->private_pem, digest);
    if (s.corrupt_signed) sign[sign.find("maker")] = 'M';
    std::string sig = El("MD_SIGNATURE", B64(tool_, signature));
    if (s.drop_signature_close) sig.resize(sig.size() - std::strlen("</MD_SIGNATURE>"));
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + El("SSD_METADATA", sign + sig);
  }

  // The wrapped image: metadata at offset `at`, then the payload at the next
  // 4-byte boundary; *payload_at gets that offset.
  Bytes Image(const Wrapping& s, const Bytes& payload, size_t* payload_at = nullptr,
              size_t at = 0) {
    const std::string md = Metadata(s);
    Bytes image(at, ' ');
    image.insert(image.end(), md.begin(), md.end());
    while (image.size() % 4 != 0) image.push_back(0);
    if (payload_at != nullptr) *payload_at = image.size();
    image.insert(image.end(), payload.begin(), payload.end());
    return image;
  }

  const crypto_test::TestRsaKey* key_ = &crypto_test::GetTestRsaKey(2048);
  Tool tool_;
  Bytes seed_ = Seq(16, 3), iek_ = Seq(16, 0x40), aes_key_ = Seq(16, 0x70), iek_iv_ = Seq(16, 9);
};

}  // namespace ssd_test

#endif  // SECURE_SECURITY_SSD_TEST_SUPPORT_H_
