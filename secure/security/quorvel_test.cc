// The attestation protocol's messages: the signed authentication response
// (its layout, its signature checked by `openssl dgst -verify` with the
// signing key openssl computes from the open-device derivation, its flags
// and refusals), signed service data, kmod's service 0x31, and provisioning
// messages built from an `openssl ca` certificate, a PSS signature from
// `openssl dgst` and a wrapped key from the python3-cryptography reference,
// with the normal-world harness serving the time listener.
#include "secure/security/quorvel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "platform/normal_world/normal_world.h"
#include "platform/soc/ce_model.h"
#include "platform/soc/fuserom_model.h"
#include "platform/soc/soc.h"
#include "secure/apps/app_mgr.h"
#include "secure/apps/kmod.h"
#include "secure/crypto/ce_rsa.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/log.h"
#include "secure/kernel/psci_platform.h"
#include "secure/kernel/sched.h"
#include "secure/security/fuserom.h"
#include "secure/security/quorvel_cert.h"
#include "secure/security/quorvel_test_support.h"
#include "secure/security/secboot.h"
#include "secure/security/secx509_test_support.h"

namespace {

using crypto_test::FromHex;
using crypto_test::ToHex;
using normal_world::NormalWorld;
using namespace quorvel_test;

constexpr uint32_t kOemId = 0x0000abcd;
constexpr uint32_t kSerial = 0x1234abcd;
constexpr uint32_t kHwVersionReg = 0x20510e1;
constexpr uint64_t kCertId = 0x00000000cafe0001;
constexpr uint64_t kNow = 1767225600;  // 2026-01-01

quorvel_buffer Buf(Bytes& b, uint32_t length) { return {b.data(), length}; }
quorvel_buffer Buf(Bytes& b) { return Buf(b, static_cast<uint32_t>(b.size())); }

// The public key as openssl's SubjectPublicKeyInfo DER.
Bytes Spki(const Bytes& xy) {
  return Cat(FromHex("3059301306072a8648ce3d020106082a8648ce3d030107034200"
                     "04"),
             xy);
}

// Whether openssl verifies the response's signature over bytes 80 to its
// end with the signing key the response carries.
bool OpensslVerifies(const Bytes& response) {
  crypto_test::TempDir dir;
  crypto_test::WriteFile(dir.Path("pub.der"),
                         Spki(Bytes(response.begin() + 80, response.begin() + 144)));
  crypto_test::WriteFile(dir.Path("sig"), DerSignature(response.data() + 16));
  crypto_test::WriteFile(dir.Path("data"), Bytes(response.begin() + 80, response.end()));
  return crypto_test::Run(crypto_test::Openssl() + " dgst -sha256 -keyform DER -verify " +
                          dir.Path("pub.der") + " -signature " + dir.Path("sig") + " " +
                          dir.Path("data")) == "Verified OK\n";
}

class QuorvelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nw_ = std::make_unique<NormalWorld>();
    tzbsp_fuserom_reset();
    const Bytes hw = Pattern(32, 0x3c);
    soc::CryptoEngine().SetHardwareKey(0, hw.data());
    soc::CryptoEngine().SetHardwareKey(1, hw.data());
    hwio_write32(TZBSP_HW_VERSION_REG, kHwVersionReg);
    soc::PokeRegister(0x760F8, kOemId);
    soc::FuseRom().SetWord(0x74138, kSerial);
    memset(&app_, 0, sizeof(app_));
    memcpy(app_.cert_id, &kCertId, 8);
    const Bytes hash = Pattern(32, 0x70);
    memcpy(app_.image_hash, hash.data(), 32);
    tzbsp_cur_app()->app = &app_;
  }
  void TearDown() override {
    if (tzbsp_cur_app() != nullptr) tzbsp_cur_app()->app = nullptr;
    nw_.reset();
  }

  static void BlowEnableFuse() { soc::FuseRom().SetWord(0x74130, QUORVEL_ENABLE_FUSE_BIT); }

  struct Response {
    uint32_t rc;
    uint32_t length;
    Bytes msg;  // the whole capacity
  };
  // An authentication response into a buffer of capacity bytes, which must
  // never be written past.
  static Response Authenticate(Bytes service_nonce, Bytes device_nonce, Bytes opaque,
                               uint32_t capacity) {
    Bytes out(capacity + 16, 0xee);
    Response r{0, 0xdead, {}};
    r.rc = quorvel_authenticate_device(Buf(service_nonce), Buf(device_nonce), Buf(opaque),
                                       Buf(out, capacity), &r.length);
    EXPECT_EQ(Bytes(out.begin() + capacity, out.end()), Bytes(16, 0xee)) << "written past";
    out.resize(capacity);
    r.msg = out;
    return r;
  }

  std::unique_ptr<NormalWorld> nw_;
  tzbsp_app_ctx app_;
};

TEST_F(QuorvelTest, ResponseLayout) {
  const Bytes service_nonce = Pattern(5, 1), device_nonce = Pattern(16, 2), opaque = Pattern(7, 3);
  const Response r = Authenticate(service_nonce, device_nonce, opaque, 337);
  ASSERT_EQ(r.rc, 0u);
  EXPECT_EQ(r.length, 337u);
  const Bytes& m = r.msg;
  auto at = [&](size_t from, size_t n) { return Bytes(m.begin() + from, m.begin() + from + n); };
  // Version 1, authentication response, length, and the flags of a device
  // without the secure status whose enable fuse is not blown.
  EXPECT_EQ(at(0, 16), Cat(Cat(Be32(1), Be32(1)), Cat(Be32(337), Be32(0x30))));
  // Its keys come from the open-device (all-zero) key: openssl's public
  // keys of the ciphered counter blocks.
  crypto_test::TempDir dir;
  const Bytes zero(32, 0);
  EXPECT_EQ(at(80, 64), WriteKey(dir, "s", OpensslAes256(zero, FirstBlock(0, 0x55))).xy);
  EXPECT_EQ(at(144, 64), WriteKey(dir, "e", OpensslAes256(zero, FirstBlock(0, 0xAA))).xy);
  EXPECT_TRUE(OpensslVerifies(m));
  EXPECT_EQ(at(208, 32), Pattern(32, 0x70));
  EXPECT_EQ(at(240, 4), Be32(1));
  EXPECT_EQ(ToHex(at(244, 8)), "00000000cafe0001");
  EXPECT_EQ(ToHex(at(252, 2)), "0205");
  EXPECT_EQ(at(254, 4), Be32(kSerial));
  EXPECT_EQ(at(258, 4), Be32(kOemId));
  Bytes root(32);
  ASSERT_EQ(secboot_hw_get_root_of_trust(1, root.data()), 0u);
  EXPECT_EQ(at(262, 32), root);
  // A 5-byte service nonce fills 294..298; the 11 bytes after stay zero.
  EXPECT_EQ(at(294, 16), Cat(service_nonce, Bytes(11, 0)));
  EXPECT_EQ(at(310, 16), device_nonce);
  EXPECT_EQ(at(326, 4), Be32(7));
  EXPECT_EQ(at(330, 7), opaque);
  // Another signature over the same fields differs (a fresh nonce) and
  // verifies as well.
  const Response again = Authenticate(service_nonce, device_nonce, opaque, 337);
  EXPECT_NE(at(16, 64), Bytes(again.msg.begin() + 16, again.msg.begin() + 80));
  EXPECT_TRUE(OpensslVerifies(again.msg));
}

TEST_F(QuorvelTest, ResponseRefusals) {
  Bytes n16 = Pattern(16, 1), n17 = Pattern(17, 1), data = Pattern(20, 4), out(400);
  uint32_t length = 0;
  struct Case {
    const char* what;
    Bytes service_nonce, device_nonce, opaque;
    uint32_t opaque_length, capacity;
    uint32_t rc, length;
  } cases[] = {
      {"service nonce of 17 bytes", n17, n16, data, 20, 400, QUORVEL_BAD_LENGTH, 0xdead},
      {"device nonce of 17 bytes", n16, n17, data, 20, 400, QUORVEL_BAD_LENGTH, 0xdead},
      {"empty opaque data", n16, n16, data, 0, 400, QUORVEL_BAD_LENGTH, 330},
      {"exactly the response", n16, n16, data, 20, 350, 0, 350},
      {"one byte less", n16, n16, data, 20, 349, QUORVEL_RESPONSE_TOO_LARGE, 350},
      {"empty nonces", Bytes(1), Bytes(1), data, 20, 350, 0, 350},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool empty_nonces = c.service_nonce.size() == 1;
    Bytes buffer(c.capacity + 16, 0xee);
    uint32_t produced = 0xdead;
    const uint32_t rc = quorvel_authenticate_device(
        Buf(c.service_nonce, empty_nonces ? 0 : static_cast<uint32_t>(c.service_nonce.size())),
        Buf(c.device_nonce, empty_nonces ? 0 : static_cast<uint32_t>(c.device_nonce.size())),
        Buf(c.opaque, c.opaque_length), Buf(buffer, c.capacity), &produced);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(produced, c.length);
    EXPECT_EQ(Bytes(buffer.end() - 16, buffer.end()), Bytes(16, 0xee));
    if (rc == 0 && empty_nonces) {
      EXPECT_EQ(Bytes(buffer.begin() + 294, buffer.begin() + 326), Bytes(32, 0));
    }
  }
  // Missing buffers, and a length that overflows with the header.
  EXPECT_EQ(quorvel_authenticate_device({nullptr, 0}, Buf(n16), Buf(data), Buf(out), &length),
            QUORVEL_NULL_INPUT);
  EXPECT_EQ(quorvel_authenticate_device(Buf(n16), Buf(n16), {nullptr, 4}, Buf(out), &length),
            QUORVEL_NULL_INPUT);
  EXPECT_EQ(quorvel_authenticate_device(Buf(n16), Buf(n16), Buf(data), Buf(out), nullptr),
            QUORVEL_NULL_INPUT);
  EXPECT_EQ(quorvel_authenticate_device(Buf(n16), Buf(n16), Buf(data), {nullptr, 400}, &length),
            QUORVEL_NULL_INPUT);
  EXPECT_EQ(
      quorvel_authenticate_device(Buf(n16), Buf(n16), Buf(data, 0xFFFFFFFF), Buf(out), &length),
      QUORVEL_LENGTH_OVERFLOW);
  // Without a calling application there is no image hash.
  tzbsp_cur_app()->app = nullptr;
  EXPECT_EQ(quorvel_authenticate_device(Buf(n16), Buf(n16), Buf(data), Buf(out), &length),
            QUORVEL_NO_IMAGE_HASH);
}

TEST_F(QuorvelTest, SignedServiceDataHasZeroNonces) {
  Bytes data = Pattern(40, 9), out(370, 0xee);
  uint32_t length = 0;
  ASSERT_EQ(quorvel_sign_service_data(Buf(data), Buf(out), &length), 0u);
  EXPECT_EQ(length, 370u);
  EXPECT_EQ(Bytes(out.begin() + 294, out.begin() + 326), Bytes(32, 0));
  EXPECT_EQ(Bytes(out.begin() + 326, out.begin() + 330), Be32(40));
  EXPECT_EQ(Bytes(out.begin() + 330, out.end()), data);
  EXPECT_TRUE(OpensslVerifies(out));
}

// The flags follow the security state and the enable fuse; the response is
// signed either way, by the hardware-derived key only with the secure
// status.
TEST_F(QuorvelTest, FlagsFollowTheDeviceState) {
  struct Case {
    bool secure, fuse;
    uint32_t flags;
  } cases[] = {{false, false, 0x30}, {false, true, 0x10}, {true, false, 0x20}, {true, true, 0}};
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    if (c.secure) MakeSecure();
    if (c.fuse) BlowEnableFuse();
    const Response r = Authenticate(Pattern(16, 1), Pattern(16, 2), Pattern(4, 3), 334);
    ASSERT_EQ(r.rc, 0u) << c.secure << c.fuse;
    EXPECT_EQ(Bytes(r.msg.begin() + 12, r.msg.begin() + 16), Be32(c.flags));
    EXPECT_EQ(Bytes(r.msg.begin() + 80, r.msg.begin() + 144), PublicOf(Derive(c.secure ? 1 : 2)));
    EXPECT_TRUE(OpensslVerifies(r.msg));
  }
}

// A 32-bit identifier list of one range, 16..32, and the single value 5.
TEST_F(QuorvelTest, IdentifierListExample) {
  const Bytes list = FromHex(
      "00000001"
      "00000010"
      "00000020"
      "00000005");
  quorvel_id_list* l = quorvel_id_list_parse(list.data(), 16, 4);
  ASSERT_NE(l, nullptr);
  for (uint64_t v : {16, 32, 5}) EXPECT_TRUE(quorvel_id_list_contains(l, v)) << v;
  EXPECT_FALSE(quorvel_id_list_contains(l, 33));
  quorvel_id_list_free(l);
  const Bytes three_after = Cat(FromHex("00000001"
                                        "00000010"
                                        "00000020"),
                                FromHex("000005"));
  EXPECT_EQ(quorvel_id_list_parse(three_after.data(), 15, 4), nullptr);
  const Bytes too_many = FromHex(
      "00000002"
      "00000010"
      "00000020"
      "00000005");
  EXPECT_EQ(quorvel_id_list_parse(too_many.data(), 16, 4), nullptr);
}

// A service object of kmod's service 0x31 that keeps a counted credentials
// object.
class QuorvelServiceTest : public QuorvelTest {
 protected:
  static int32_t CredInvoke(void* ctx, uint32_t op, tzbsp_app_arg*, uint32_t) {
    int* refs = static_cast<int*>(ctx);
    if (op == TZBSP_OP_RETAIN) ++*refs;
    if (op == TZBSP_OP_RELEASE) --*refs;
    return 0;
  }
  tzbsp_app_obj Fetch() {
    uint32_t id = 0x31;
    tzbsp_app_arg a[3] = {};
    a[0].b = {&id, 4};
    a[1].o = {CredInvoke, &cred_refs_};
    EXPECT_EQ(tzbsp_kmod_invoke(nullptr, 0, a, tzbsp_counts(1, 0, 1, 1)), 0);
    return a[2].o;
  }
  static tzbsp_app_arg Arg(Bytes& b, uint64_t size) {
    tzbsp_app_arg a;
    a.b = {b.data(), size};
    return a;
  }
  static tzbsp_app_arg Arg(Bytes& b) { return Arg(b, b.size()); }
  int cred_refs_ = 0;
};

TEST_F(QuorvelServiceTest, ForwardsToTheProtocol) {
  const tzbsp_app_obj service = Fetch();
  ASSERT_NE(service.invoke, nullptr);
  EXPECT_EQ(cred_refs_, 1);
  auto words = [](const Bytes& w) {
    uint32_t v[2];
    memcpy(v, w.data(), 8);
    return std::make_pair(v[0], v[1]);
  };
  Bytes sn = Pattern(16, 1), dn = Pattern(5, 2), opaque = Pattern(9, 3), result(8), out(339);
  {
    tzbsp_app_arg a[] = {Arg(sn), Arg(dn), Arg(opaque), Arg(result), Arg(out)};
    EXPECT_EQ(tzbsp_app_obj_call(service, 1, a, tzbsp_counts(3, 2, 0, 0)), 0);
    EXPECT_EQ(words(result), std::make_pair(339u, 0u));
    EXPECT_EQ(a[4].b.size, 339u);
    EXPECT_EQ(Bytes(out.begin() + 310, out.begin() + 326), Cat(dn, Bytes(11, 0)));
    EXPECT_TRUE(OpensslVerifies(out));
  }
  {
    Bytes small(300);
    tzbsp_app_arg a[] = {Arg(sn), Arg(dn), Arg(opaque), Arg(result), Arg(small)};
    EXPECT_EQ(tzbsp_app_obj_call(service, 1, a, tzbsp_counts(3, 2, 0, 0)), 0);
    EXPECT_EQ(words(result), std::make_pair(339u, uint32_t{QUORVEL_RESPONSE_TOO_LARGE}));
  }
  {
    Bytes signed_data(339);
    tzbsp_app_arg a[] = {Arg(opaque), Arg(result), Arg(signed_data)};
    EXPECT_EQ(tzbsp_app_obj_call(service, 0, a, tzbsp_counts(1, 2, 0, 0)), 0);
    EXPECT_EQ(words(result), std::make_pair(339u, 0u));
    EXPECT_EQ(Bytes(signed_data.begin() + 294, signed_data.begin() + 326), Bytes(32, 0));
  }
  {
    // A provisioning message too short for its header; the length word
    // keeps what the caller put there.
    Bytes msg(100), nonce(16), key(32);
    const uint32_t in[2] = {32, 0xff};
    memcpy(result.data(), in, 8);
    tzbsp_app_arg a[] = {Arg(msg), Arg(nonce), Arg(result), Arg(key)};
    EXPECT_EQ(tzbsp_app_obj_call(service, 2, a, tzbsp_counts(2, 2, 0, 0)), 0);
    EXPECT_EQ(words(result), std::make_pair(32u, uint32_t{QUORVEL_BAD_LENGTH}));
  }
  // Result words of another size, other counts and other operations.
  Bytes four(4);
  tzbsp_app_arg bad_words[] = {Arg(opaque), Arg(four), Arg(out)};
  EXPECT_EQ(tzbsp_app_obj_call(service, 0, bad_words, tzbsp_counts(1, 2, 0, 0)),
            TZBSP_SVC_UNSUPPORTED);
  tzbsp_app_arg two_in[] = {Arg(opaque), Arg(opaque), Arg(result), Arg(out)};
  EXPECT_EQ(tzbsp_app_obj_call(service, 0, two_in, tzbsp_counts(2, 2, 0, 0)),
            TZBSP_SVC_UNSUPPORTED);
  EXPECT_EQ(tzbsp_app_obj_call(service, 3, two_in, tzbsp_counts(2, 2, 0, 0)),
            TZBSP_SVC_UNSUPPORTED);
  // The service holds the credentials object until its last release.
  service.invoke(service.ctx, TZBSP_OP_RETAIN, nullptr, 0);
  tzbsp_app_obj_release(service);
  EXPECT_EQ(cred_refs_, 1);
  tzbsp_app_obj_release(service);
  EXPECT_EQ(cred_refs_, 0);
}

// Provisioning messages for this device: a certificate from the test
// authority (the non-secure device's), the device nonce, and the service
// key wrapped to the device encryption key by the reference script; signed
// with the certificate's key by openssl.
class QuorvelProvisionTest : public QuorvelServiceTest {
 protected:
  void SetUp() override {
    QuorvelServiceTest::SetUp();
    const secx509_test::Authority& primary = secx509_test::TestAuthority("primary");
    g_quorvel_authority_nonsecure = {
        SECX509_PUBKEY_RSA, static_cast<uint16_t>(primary.modulus.size()), primary.modulus.data(),
        static_cast<uint16_t>(primary.exponent.size()), primary.exponent.data()};
    static const Bytes cert = secx509_test::MakeCert({});
    cert_ = cert;
    nonce_ = Pattern(16, 0x51);
    service_key_ = Pattern(20, 0x33);
  }
  void TearDown() override {
    g_quorvel_authority_nonsecure = {};
    QuorvelServiceTest::TearDown();
  }

  // The wrapped key: the service key to this device's encryption key.
  Bytes Wrapped() { return ReferenceEncrypt(PublicOf(Derive(3)), Pattern(6, 7), service_key_); }
  // The whole message over a wrapped key.
  Bytes Message(const Bytes& wrapped) {
    const Bytes signed_part =
        Cat(Cat(nonce_, Be32(static_cast<uint32_t>(wrapped.size()))), wrapped);
    const Bytes signature = secx509_test::SignPss("rsa2048", signed_part);
    EXPECT_EQ(signature.size(), 256u);
    const uint32_t total = static_cast<uint32_t>(276 + cert_.size() + signed_part.size());
    Bytes msg = Cat(Cat(Be32(1), Be32(2)), Cat(Be32(total), Be32(0)));
    msg = Cat(Cat(Cat(msg, signature), Be32(static_cast<uint32_t>(cert_.size()))), cert_);
    return Cat(msg, signed_part);
  }

  // Runs the provisioning on a kernel thread as the app, the normal world
  // answering its time request.
  uint32_t Provision(Bytes msg, Bytes& key, uint32_t key_len, uint32_t* word, Bytes nonce) {
    uint32_t rc = 0xffff;
    EXPECT_TRUE(nw_->RunServing([&] {
      tzbsp_cur_app()->app = &app_;
      rc = quorvel_provision_service_key(Buf(msg), Buf(key, key_len), word, Buf(nonce));
      tzbsp_cur_app()->app = nullptr;
    }));
    return rc;
  }

  Bytes cert_, nonce_, service_key_;
};

TEST_F(QuorvelProvisionTest, UnwrapsTheServiceKey) {
  const Bytes msg = Message(Wrapped());
  Bytes key(64, 0xee);
  uint32_t word = 64;
  // Until the normal world serves the time there is none.
  EXPECT_EQ(Provision(msg, key, 64, &word, nonce_), QUORVEL_NO_TIME);
  ASSERT_EQ(nw_->ServeTime(kNow), 0);

  const uint64_t heap = tzbsp_heap_pool()->used;
  ASSERT_EQ(Provision(msg, key, 64, &word, nonce_), 0u);
  EXPECT_EQ(word, 20u);
  EXPECT_EQ(Bytes(key.begin(), key.begin() + 20), service_key_);
  ce_rsa_release_public_scratch();  // the RSA verification's kept work numbers
  EXPECT_EQ(tzbsp_heap_pool()->used, heap) << "the certificate's key numbers are freed";

  // The same through kmod's service.
  const tzbsp_app_obj service = Fetch();
  Bytes m = msg, nonce = nonce_, result(8), out(32);
  const uint32_t in[2] = {32, 0};
  memcpy(result.data(), in, 8);
  EXPECT_TRUE(nw_->RunServing([&] {
    tzbsp_cur_app()->app = &app_;
    tzbsp_app_arg a[] = {Arg(m), Arg(nonce), Arg(result), Arg(out)};
    EXPECT_EQ(tzbsp_app_obj_call(service, 2, a, tzbsp_counts(2, 2, 0, 0)), 0);
    tzbsp_cur_app()->app = nullptr;
  }));
  uint32_t words[2];
  memcpy(words, result.data(), 8);
  EXPECT_EQ(words[0], 20u);
  EXPECT_EQ(words[1], 0u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 20), service_key_);
  tzbsp_app_obj_release(service);
}

// The key buffer holds u32Len bytes whatever the length word claims:
// decryption gets the smaller of the two as its capacity.
TEST_F(QuorvelProvisionTest, KeyCapacityIsTheSmallerOfWordAndBuffer) {
  ASSERT_EQ(nw_->ServeTime(kNow), 0);
  const Bytes msg = Message(Wrapped());  // 20 key bytes: 32 padded
  struct Case {
    uint32_t word, buffer;
    uint32_t rc, word_after;
  } cases[] = {
      {1000, 16, QUORVEL_BUFFER_TOO_SMALL, 32},
      {16, 64, QUORVEL_BUFFER_TOO_SMALL, 32},
      {1000, 32, 0, 20},
  };
  for (const Case& c : cases) {
    Bytes key(64, 0xee);
    uint32_t word = c.word;
    EXPECT_EQ(Provision(msg, key, c.buffer, &word, nonce_), c.rc) << c.word << " " << c.buffer;
    EXPECT_EQ(word, c.word_after) << c.word << " " << c.buffer;
    EXPECT_EQ(Bytes(key.begin() + c.buffer, key.end()), Bytes(64 - c.buffer, 0xee))
        << "written past the key buffer";
  }
}

TEST_F(QuorvelProvisionTest, Refusals) {
  ASSERT_EQ(nw_->ServeTime(kNow), 0);
  const Bytes wrapped = Wrapped();
  const Bytes good = Message(wrapped);
  const uint32_t c = static_cast<uint32_t>(cert_.size());
  auto set_be32 = [](Bytes& m, size_t at, uint32_t v) {
    const Bytes b = Be32(v);
    std::copy(b.begin(), b.end(), m.begin() + at);
  };
  Bytes broken_tag = wrapped;
  broken_tag.back() ^= 1;
  struct Case {
    const char* what;
    std::function<Bytes()> message;
    uint32_t rc;
    const char* log;
  } cases[] = {
      {"shorter than the fixed header", [&] { return Bytes(good.begin(), good.begin() + 275); },
       QUORVEL_BAD_LENGTH, "input buffer is smaller than the fixed header length."},
      {"version 2",
       [&] {
         Bytes m = good;
         m[3] = 2;
         return m;
       },
       QUORVEL_PROTOCOL_MISMATCH, "protocol mismatch"},
      {"message id 1",
       [&] {
         Bytes m = good;
         m[7] = 1;
         return m;
       },
       QUORVEL_UNEXPECTED_MESSAGE, "unexpected message id"},
      {"length field beyond the buffer",
       [&] {
         Bytes m = good;
         set_be32(m, 8, static_cast<uint32_t>(m.size() + 1));
         return m;
       },
       QUORVEL_BAD_LENGTH, "message length field is bigger than the buffer size."},
      {"certificate beyond the message",
       [&] {
         Bytes m = good;
         set_be32(m, 272, static_cast<uint32_t>(m.size()));
         return m;
       },
       QUORVEL_BAD_LENGTH, "cert length is bigger than expected."},
      {"one byte too long",
       [&] {
         Bytes m = good;
         m.push_back(0);
         set_be32(m, 8, static_cast<uint32_t>(m.size()));
         return m;
       },
       QUORVEL_BAD_LENGTH, "incorrect wrapped key length"},
      {"wrapped key length one short",
       [&] {
         Bytes m = good;
         set_be32(m, 292 + c, static_cast<uint32_t>(wrapped.size() - 1));
         return m;
       },
       QUORVEL_BAD_LENGTH, "incorrect wrapped key length"},
      {"nothing after the certificate but the nonce",
       [&] {
         Bytes m(good.begin(), good.begin() + 276 + c + 20);
         set_be32(m, 8, static_cast<uint32_t>(m.size()));
         return m;
       },
       QUORVEL_BAD_LENGTH, "input buffer is too short"},
      {"device nonce differs",
       [&] {
         Bytes m = good;
         m[276 + c] ^= 1;
         return m;
       },
       QUORVEL_NONCE_MISMATCH, "device nonce mismatch"},
      {"signature changed",
       [&] {
         Bytes m = good;
         m[100] ^= 1;
         return m;
       },
       QUORVEL_SIGNATURE_MISMATCH, "signature mismatch"},
      {"wrapped key's tag changed", [&] { return Message(broken_tag); }, QUORVEL_TAG_MISMATCH,
       "decrypt the wrapped key 104"},
      {"certificate changed",
       [&] {
         Bytes m = good;
         m[276 + c - 10] ^= 1;
         return m;
       },
       QUORVEL_CERT_VERIFY_FAILED, "certificate process 122"},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.what);
    Bytes key(32, 0xee);
    uint32_t word = 32;
    EXPECT_EQ(Provision(cs.message(), key, 32, &word, nonce_), cs.rc);
    EXPECT_EQ(word, 32u);
    EXPECT_EQ(key, Bytes(32, 0xee));
    EXPECT_NE(soc::LogText().find(std::string("quorvel_provision_service_key failed: ") + cs.log),
              std::string::npos);
  }
  // The caller's side: a device nonce of 15 bytes and missing buffers.
  Bytes key(32);
  uint32_t word = 32;
  EXPECT_EQ(Provision(good, key, 32, &word, Pattern(15, 0x51)), QUORVEL_NULL_INPUT);
  EXPECT_EQ(quorvel_provision_service_key({nullptr, 0}, Buf(key), &word, Buf(nonce_)),
            QUORVEL_NULL_INPUT);
  EXPECT_EQ(quorvel_provision_service_key(Buf(key), {nullptr, 32}, &word, Buf(nonce_)),
            QUORVEL_NULL_INPUT);
  EXPECT_EQ(quorvel_provision_service_key(Buf(key), Buf(key), nullptr, Buf(nonce_)),
            QUORVEL_NULL_INPUT);
  // An expired certificate: the check's code comes back as it is.
  nw_->SetClock(2556144000);  // 2051-01-01
  EXPECT_EQ(Provision(good, key, 32, &word, nonce_), QUORVEL_CERT_EXPIRED);
}

}  // namespace
