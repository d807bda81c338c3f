// The cryptographic service objects against the openssl tool: ciphers with
// their padding modes (`openssl enc`), digests and HMAC (`openssl dgst`),
// the app key and the caller's derivations (`openssl kdf ... KBKDF`), and
// the device UUID's fixed bits.
#include "secure/apps/kmod_crypto.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/vortal/vortal.h"
#include "secure/apps/kmod_test_fixture.h"
#include "secure/crypto/test_support.h"

namespace {

using Args = std::vector<tzbsp_app_arg>;
using Bytes = std::vector<uint8_t>;
using crypto_test::ToHex;

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + 29 * i + (i >> 3));
  return b;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string HexOnly(const std::string& s) {
  std::string hex;
  for (char c : s) {
    if (isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(tolower(c));
  }
  return hex;
}

// `openssl enc` over data with the given cipher, key and iv.
Bytes OpensslEnc(const std::string& cipher, const Bytes& key, const Bytes& iv, const Bytes& data,
                 bool pad, bool decrypt = false) {
  crypto_test::TempDir dir;
  crypto_test::WriteFile(dir.Path("in"), data);
  crypto_test::Run(crypto_test::Openssl() + " enc -" + cipher + (decrypt ? " -d" : "") + " -K " +
                   ToHex(key) + (iv.empty() ? "" : " -iv " + ToHex(iv)) + (pad ? "" : " -nopad") +
                   " -in " + dir.Path("in") + " -out " + dir.Path("out"));
  return crypto_test::ReadFile(dir.Path("out"));
}

// `openssl kdf` in counter mode with CMAC over AES-256 (32-byte keys).
std::string OpensslKbkdf(const Bytes& key, const Bytes& label, const Bytes& context, size_t len) {
  const std::string cipher = key.size() == 16 ? "AES-128-CBC" : "AES-256-CBC";
  return HexOnly(
      crypto_test::Run(crypto_test::Openssl() + " kdf -keylen " + std::to_string(len) +
                       " -kdfopt mode:COUNTER -kdfopt mac:CMAC -kdfopt cipher:" + cipher +
                       " -kdfopt hexkey:" + ToHex(key) + " -kdfopt hexsalt:" + ToHex(label) +
                       " -kdfopt hexinfo:" + ToHex(context) + " KBKDF"));
}

class KmodCryptoTest : public KmodTest {
 protected:
  // A cipher object of id keyed for CBC with the padding mode.
  static void SetUpCipher(Service& c, const Bytes& key, const Bytes& iv, uint32_t padding) {
    uint32_t key_param = 0, iv_param = 1;
    Bytes k = key, v = iv;
    Args a = {Val(key_param), Buf(k)};
    ASSERT_EQ(c.Call(2, a, tzbsp_counts(2, 0, 0, 0)), 0);
    Args b = {Val(iv_param), Buf(v)};
    ASSERT_EQ(c.Call(2, b, tzbsp_counts(2, 0, 0, 0)), 0);
    uint32_t mode[2] = {2, 1}, pad[2] = {3, padding};
    Args m = {Val(mode)};
    ASSERT_EQ(c.Call(0, m, tzbsp_counts(1, 0, 0, 0)), 0);
    Args p = {Val(pad)};
    ASSERT_EQ(c.Call(0, p, tzbsp_counts(1, 0, 0, 0)), 0);
  }

  static int32_t Run(Service& c, uint32_t op, Bytes& in, Bytes& out) {
    Args a = {Buf(in), Buf(out)};
    int32_t r = c.Call(op, a, tzbsp_counts(1, 1, 0, 0));
    out.resize(a[1].b.size);
    return r;
  }
};

TEST_F(KmodCryptoTest, PaddingModesAgainstOpensslEnc) {
  const Bytes key = Pattern(16, 1), iv = Pattern(16, 2);
  for (size_t n : {0u, 5u, 15u, 16u, 33u}) {
    Service c(0x23);
    SetUpCipher(c, key, iv, TZBSP_PAD_PKCS7);
    Bytes plain = Pattern(n, 3), out(64);
    ASSERT_EQ(Run(c, 4, plain, out), 0) << n;
    EXPECT_EQ(out.size(), (n / 16 + 1) * 16) << n;
    EXPECT_EQ(out, OpensslEnc("aes-128-cbc", key, iv, plain, true)) << n;
    // Decrypting gives the plain text back.
    Service d(0x23);
    SetUpCipher(d, key, iv, TZBSP_PAD_PKCS7);
    Bytes back(64);
    ASSERT_EQ(Run(d, 5, out, back), 0) << n;
    EXPECT_EQ(back, plain) << n;
  }
  // 16 bytes take a whole block of sixteen 0x10: 32 bytes fit, 31 do not.
  Service c(0x23);
  SetUpCipher(c, key, iv, TZBSP_PAD_PKCS7);
  Bytes sixteen = Pattern(16, 4), out(32), short_out(31);
  ASSERT_EQ(Run(c, 4, sixteen, out), 0);
  Bytes padded = sixteen;
  padded.insert(padded.end(), 16, 0x10);
  EXPECT_EQ(out, OpensslEnc("aes-128-cbc", key, iv, padded, false));
  EXPECT_EQ(Run(c, 4, sixteen, short_out), 1);
  EXPECT_EQ(short_out.size(), 31u) << "the length is the capacity";

  // Random padding: p - 1 bytes of any value, then p.
  Service r(0x23);
  SetUpCipher(r, key, iv, TZBSP_PAD_RANDOM);
  Bytes five = Pattern(5, 5), rout(16);
  ASSERT_EQ(Run(r, 4, five, rout), 0);
  Bytes clear = OpensslEnc("aes-128-cbc", key, iv, rout, false, true);
  ASSERT_EQ(clear.size(), 16u);
  EXPECT_EQ(Bytes(clear.begin(), clear.begin() + 5), five);
  EXPECT_EQ(clear[15], 11);

  // No padding: the engine decides; CBC refuses 15 bytes.
  Service none(0x23);
  SetUpCipher(none, key, iv, TZBSP_PAD_NONE);
  Bytes fifteen = Pattern(15, 6), nout(16);
  EXPECT_EQ(Run(none, 4, fifteen, nout), 1);
}

TEST_F(KmodCryptoTest, BadPadBytesAreRefusedOnDecrypt) {
  const Bytes key = Pattern(16, 7), iv = Pattern(16, 8);
  for (uint8_t last : {0, 17, 0xff}) {
    Bytes block = Pattern(16, 9);
    block[15] = last;
    Bytes ct = OpensslEnc("aes-128-cbc", key, iv, block, false);
    Service d(0x23);
    SetUpCipher(d, key, iv, TZBSP_PAD_PKCS7);
    Bytes out(24);
    EXPECT_EQ(Run(d, 5, ct, out), 1) << int{last};
    EXPECT_EQ(out.size(), 24u) << int{last};
  }
}

TEST_F(KmodCryptoTest, CipherParameters) {
  Service c(0x24);            // AES-256
  uint32_t mode[2] = {2, 9};  // beyond the engine's modes
  Args m = {Val(mode)};
  EXPECT_EQ(c.Call(0, m, tzbsp_counts(1, 0, 0, 0)), 1);
  uint32_t pad[2] = {3, 0};
  Args p = {Val(pad)};
  EXPECT_EQ(c.Call(0, p, tzbsp_counts(1, 0, 0, 0)), 0);
  uint32_t which = 3, value = 7;
  Args q = {Val(which), Val(value)};
  EXPECT_EQ(c.Call(1, q, tzbsp_counts(1, 1, 0, 0)), 0);
  EXPECT_EQ(value, 0u);
  uint32_t key_param = 0;
  Args empty = {Val(key_param), Buf(nullptr, 0)};
  EXPECT_EQ(c.Call(2, empty, tzbsp_counts(2, 0, 0, 0)), 1) << "an empty key";
  uint32_t unknown[2] = {10, 1};
  Args u = {Val(unknown)};
  EXPECT_EQ(c.Call(0, u, tzbsp_counts(1, 0, 0, 0)), 1);
  // AES-256-CBC through the object against openssl.
  const Bytes key = Pattern(32, 10), iv = Pattern(16, 11);
  SetUpCipher(c, key, iv, TZBSP_PAD_PKCS7);
  Bytes plain = Pattern(40, 12), out(48);
  ASSERT_EQ(Run(c, 4, plain, out), 0);
  EXPECT_EQ(out, OpensslEnc("aes-256-cbc", key, iv, plain, true));
}

TEST_F(KmodCryptoTest, DigestsAndHmacAgainstOpensslDgst) {
  crypto_test::TempDir dir;
  const Bytes msg = Pattern(200, 13), key = Pattern(24, 14);
  crypto_test::WriteFile(dir.Path("msg"), msg);
  struct Case {
    uint32_t id;
    const char* dgst;
    size_t size;
    bool hmac;
  } cases[] = {{0x27, "sha1", 20, false},
               {0x28, "sha256", 32, false},
               {0x29, "sha1", 20, true},
               {0x2a, "sha256", 32, true}};
  for (const Case& c : cases) {
    Service s(c.id);
    if (c.hmac) {
      uint32_t param = 1;
      Bytes k = key;
      Args a = {Val(param), Buf(k)};
      ASSERT_EQ(s.Call(2, a, tzbsp_counts(2, 0, 0, 0)), 0);
    }
    Bytes m = msg;
    Args head = {Buf(m.data(), 77)}, tail = {Buf(m.data() + 77, m.size() - 77)};
    ASSERT_EQ(s.Call(0, head, tzbsp_counts(1, 0, 0, 0)), 0);
    ASSERT_EQ(s.Call(0, tail, tzbsp_counts(1, 0, 0, 0)), 0);
    Bytes small(c.size - 1);
    Args too_small = {Buf(small)};
    EXPECT_EQ(s.Call(1, too_small, tzbsp_counts(0, 1, 0, 0)), 1) << c.id;
    EXPECT_EQ(too_small[0].b.size, c.size - 1) << "the length is left as it was";
    Bytes out(40);
    Args fin = {Buf(out)};
    ASSERT_EQ(s.Call(1, fin, tzbsp_counts(0, 1, 0, 0)), 0) << c.id;
    ASSERT_EQ(fin[0].b.size, c.size);
    out.resize(c.size);
    const std::string mac = c.hmac ? " -mac HMAC -macopt hexkey:" + ToHex(key) : "";
    const std::string want = crypto_test::Run(crypto_test::Openssl() + " dgst -" + c.dgst + mac +
                                              " -r " + dir.Path("msg"));
    EXPECT_EQ(want.substr(0, 2 * c.size), ToHex(out)) << std::hex << c.id;
  }
}

TEST_F(KmodCryptoTest, CipherAndDigestInOnePass) {
  const Bytes key = Pattern(16, 15), iv = Pattern(16, 16), plain = Pattern(64, 17);
  Service cipher(0x23), digest(0x28);
  SetUpCipher(cipher, key, iv, TZBSP_PAD_NONE);
  Bytes in = plain, ct(64), md(32);
  Args a = {Buf(in), Buf(ct), Buf(md)};
  a.push_back({});
  a[3].o = cipher.obj;
  ASSERT_EQ(digest.Call(4, a, tzbsp_counts(1, 2, 1, 0)), 0);
  EXPECT_EQ(ct, OpensslEnc("aes-128-cbc", key, iv, plain, false));
  crypto_test::TempDir dir;
  crypto_test::WriteFile(dir.Path("msg"), plain);
  const std::string want =
      crypto_test::Run(crypto_test::Openssl() + " dgst -sha256 -r " + dir.Path("msg"));
  EXPECT_EQ(want.substr(0, 64), ToHex(md));
  // Another object in place of the cipher is refused.
  Args b = {Buf(in), Buf(ct), Buf(md)};
  b.push_back({});
  b[3].o = digest.obj;
  EXPECT_EQ(digest.Call(4, b, tzbsp_counts(1, 2, 1, 0)), 1);
}

// A credentials object answering "cid" with the given eight bytes.
struct Cred {
  uint8_t cid[8];
  static int32_t Invoke(void* ctx, uint32_t op, tzbsp_app_arg* args, uint32_t counts) {
    if (op != 1 || counts != tzbsp_counts(1, 1, 0, 0)) return op >= 0xfffe ? 0 : 2;
    if (args[0].b.size != 3 || memcmp(args[0].b.ptr, "cid", 3) != 0 || args[1].b.size < 8) {
      return 10;
    }
    memcpy(args[1].b.ptr, static_cast<Cred*>(ctx)->cid, 8);
    args[1].b.size = 8;
    return 0;
  }
  tzbsp_app_obj obj() { return {Invoke, this}; }
};

int32_t Derive(KmodTest::Service& s, Bytes key, Bytes label, Bytes context, Bytes& out) {
  Args a = {Buf(key), Buf(label), Buf(context), Buf(out)};
  return s.Call(1, a, tzbsp_counts(3, 1, 0, 0));
}

TEST_F(KmodCryptoTest, AppKeyDerivations) {
  const Bytes label = Text("caller label"), context = Text("caller context");
  const Bytes app_label = Text(TZBSP_APP_KEY_LABEL);
  Cred app = {{0x12, 0x34, 0x56, 0x78, 0x9a, 0x00, 0x00, 0x01}};
  Service with_cid(0x0b, app.obj());
  // The app key is derived from the hardware key under the app-key label,
  // with the app's cid as context; an empty key derives under it.
  const Bytes cid(app.cid, app.cid + 8);
  const std::string app_key = OpensslKbkdf(HwKey(), app_label, cid, 32);
  Bytes out(20);
  ASSERT_EQ(Derive(with_cid, {}, label, context, out), 0);
  EXPECT_EQ(ToHex(out), OpensslKbkdf(crypto_test::FromHex(app_key), label, context, 20));
  // A given key is used as it is.
  const Bytes key = Pattern(16, 18);
  ASSERT_EQ(Derive(with_cid, key, label, context, out), 0);
  EXPECT_EQ(ToHex(out), OpensslKbkdf(key, label, context, 20));

  // Without a cid (eight zero bytes, or no credentials) there is no app key,
  // and the hardware key is not handed to the caller's label and context.
  Cred zero = {{}};
  Service zero_cid(0x0b, zero.obj()), no_cred(0x0b);
  for (Service* s : {&zero_cid, &no_cred}) {
    Bytes o(16, 0xee);
    EXPECT_EQ(Derive(*s, {}, app_label, cid, o), 1);
    EXPECT_EQ(o, Bytes(16, 0xee));
    ASSERT_EQ(Derive(*s, key, label, context, o), 0);
    EXPECT_EQ(ToHex(o), OpensslKbkdf(key, label, context, 16));
  }
}

TEST_F(KmodCryptoTest, AppKeyOneShotCipher) {
  Service s(0x0b);
  const Bytes key = Pattern(16, 19), data = Pattern(32, 20);
  struct Case {
    uint32_t direction;
    int32_t result;
  } cases[] = {{1, 0}, {2, 0}, {0, 1}, {3, 1}};
  for (const Case& c : cases) {
    uint32_t direction = c.direction;
    Bytes k = key, d = data, out(32, 0);
    Args a = {Val(direction), Buf(d), Buf(k), Buf(out)};
    EXPECT_EQ(s.Call(0, a, tzbsp_counts(3, 1, 0, 0)), c.result) << c.direction;
    if (c.result == 0) {
      EXPECT_EQ(out, OpensslEnc("aes-128-ecb", key, {}, data, false, c.direction == 2));
    }
  }
  uint32_t direction = 1;
  Bytes d = data, out(32);
  Args no_key = {Val(direction), Buf(d), Buf(nullptr, 0), Buf(out)};
  EXPECT_EQ(s.Call(0, no_key, tzbsp_counts(3, 1, 0, 0)), 1);
}

TEST_F(KmodCryptoTest, DeviceIdentity) {
  Service id(0x0c);
  Bytes uuid(20, 0);
  Args a = {Buf(uuid)};
  ASSERT_EQ(id.Call(2, a, tzbsp_counts(0, 1, 0, 0)), 0);
  ASSERT_EQ(a[0].b.size, 16u);
  uuid.resize(16);
  EXPECT_GE(uuid[8], 0x40);
  EXPECT_LE(uuid[8], 0x7f);
  EXPECT_GE(uuid[7], 0x40);
  EXPECT_LE(uuid[7], 0x4f);
  const Bytes label(g_tzbsp_device_uuid_label, g_tzbsp_device_uuid_label + 32);
  const Bytes context(g_tzbsp_device_uuid_context, g_tzbsp_device_uuid_context + 32);
  Bytes want = crypto_test::FromHex(OpensslKbkdf(HwKey(), label, context, 32));
  want.resize(16);
  want[8] = static_cast<uint8_t>((want[8] & 0x3f) | 0x40);
  want[7] = static_cast<uint8_t>((want[7] & 0x0f) | 0x40);
  EXPECT_EQ(uuid, want);
  Bytes small(15);
  Args s = {Buf(small)};
  EXPECT_EQ(id.Call(2, s, tzbsp_counts(0, 1, 0, 0)), 1);
  EXPECT_EQ(s[0].b.size, 15u);
}

TEST_F(KmodCryptoTest, EngineHeldWhileObjectsLive) {
  {
    Service c(0x25), d(0x27), h(0x2a);
    EXPECT_GE(tzbsp_ce_refs(), 3u);
  }
  EXPECT_EQ(tzbsp_ce_refs(), 0u);
}

}  // namespace

namespace {

// The common library's key derivation goes through the same key object, with
// the credentials of the app it serves.
TEST_F(KmodCryptoTest, CommonLibraryDerivesThroughTheAppKeyObject) {
  vortal_reset();
  uint64_t table_at = 0;
  ASSERT_EQ(vortal_entry(VORTAL_GET_SERVICE_TABLE, reinterpret_cast<uint64_t>(&table_at)), 0);
  const auto* table = reinterpret_cast<const vortal_service_table*>(table_at);
  typedef int64_t (*kdf_fn)(const uint8_t*, uint32_t, const uint8_t*, uint32_t, const uint8_t*,
                            uint32_t, uint8_t*, uint32_t);
  const auto kdf = reinterpret_cast<kdf_fn>(reinterpret_cast<const uint64_t*>(table->group32)[1]);
  const Bytes label = Text("library label"), context = Text("library context");
  Cred app = {{9, 8, 7, 6, 5, 4, 3, 2}}, zero = {{}};
  const Bytes cid(app.cid, app.cid + 8);
  const Bytes app_key =
      crypto_test::FromHex(OpensslKbkdf(HwKey(), Text(TZBSP_APP_KEY_LABEL), cid, 32));
  Bytes out(16);
  vortal_set_credentials(app.obj());
  ASSERT_EQ(kdf(nullptr, 16, label.data(), 13, context.data(), 15, out.data(), 16), 0);
  EXPECT_EQ(ToHex(out), OpensslKbkdf(app_key, label, context, 16));
  vortal_set_credentials(zero.obj());
  EXPECT_EQ(kdf(nullptr, 16, label.data(), 13, context.data(), 15, out.data(), 16), -1);
  const Bytes key = Pattern(32, 21);
  ASSERT_EQ(kdf(key.data(), 32, label.data(), 13, context.data(), 15, out.data(), 16), 0);
  EXPECT_EQ(ToHex(out), OpensslKbkdf(key, label, context, 16));
  vortal_reset();
}

}  // namespace
