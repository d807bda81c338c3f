// The key-store commands over the environment stand-in: key files and
// their attributes, and the ciphers, HMAC and RSA checked against the
// openssl tool (keys taken from `openssl rsa -text`).
#include "apps/provisioning/prov_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "apps/provisioning/prov_cmds.h"
#include "apps/provisioning/prov_host.h"
#include "apps/provisioning/testing/prov_session.h"
#include "platform/normal_world/normal_world.h"
#include "platform/normal_world/prov_storage.h"
#include "platform/vortal/vortal.h"
#include "secure/crypto/test_support.h"

namespace {

using prov_testing::ProvSession;
using Bytes = std::vector<uint8_t>;
using crypto_test::Openssl;
using crypto_test::ReadFile;
using crypto_test::WriteFile;

void Put(Bytes& b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  std::memcpy(b.data() + at, &v, 4);
}
Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + 29 * i + (i >> 3));
  return b;
}
std::string Hex(const Bytes& b) { return crypto_test::ToHex(b); }

// An RSA key made by the openssl tool, its components read back from the
// tool's text listing.
struct TextKey {
  std::string pem, pub;
  Bytes n, e, d, p, q, dp, dq, qinv;
};
TextKey MakeKey(const crypto_test::TempDir& dir, const std::string& name, int bits = 2048) {
  TextKey k;
  k.pem = dir.Path(name + ".pem");
  k.pub = dir.Path(name + ".pub");
  crypto_test::Run(Openssl() + " genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" +
                   std::to_string(bits) + " -out " + k.pem + " 2>/dev/null");
  crypto_test::Run(Openssl() + " pkey -in " + k.pem + " -pubout -out " + k.pub);
  std::istringstream text(
      crypto_test::Run(Openssl() + " rsa -in " + k.pem + " -text -noout 2>/dev/null"));
  Bytes* cur = nullptr;
  std::string line;
  while (std::getline(text, line)) {
    auto starts = [&](const char* s) { return line.rfind(s, 0) == 0; };
    if (starts("modulus:")) {
      cur = &k.n;
    } else if (starts("publicExponent:")) {
      const unsigned long v = std::stoul(line.substr(line.find(':') + 1));
      for (int s = 24; s >= 0; s -= 8) {
        if ((v >> s) != 0) k.e.push_back(static_cast<uint8_t>(v >> s));
      }
      cur = nullptr;
    } else if (starts("privateExponent:")) {
      cur = &k.d;
    } else if (starts("prime1:")) {
      cur = &k.p;
    } else if (starts("prime2:")) {
      cur = &k.q;
    } else if (starts("exponent1:")) {
      cur = &k.dp;
    } else if (starts("exponent2:")) {
      cur = &k.dq;
    } else if (starts("coefficient:")) {
      cur = &k.qinv;
    } else if (cur != nullptr && starts(" ")) {
      std::string hex;
      for (char c : line) {
        if (isxdigit(static_cast<unsigned char>(c))) hex += c;
      }
      const Bytes part = crypto_test::FromHex(hex);
      cur->insert(cur->end(), part.begin(), part.end());
    }
  }
  // The listing gives a leading zero byte where the top bit is set.
  for (Bytes* b : {&k.n, &k.d, &k.p, &k.q, &k.dp, &k.dq, &k.qinv}) {
    while (!b->empty() && (*b)[0] == 0) b->erase(b->begin());
  }
  return k;
}
// The key data of an RSA key file: e, n, d, p, q, dP, dQ, qInv, each with
// a big-endian byte count.
Bytes KeyData(const TextKey& k) {
  Bytes out;
  for (const Bytes* b : {&k.e, &k.n, &k.d, &k.p, &k.q, &k.dp, &k.dq, &k.qinv}) {
    const uint32_t n = static_cast<uint32_t>(b->size());
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(n >> s));
    out.insert(out.end(), b->begin(), b->end());
  }
  return out;
}

class ProvKeysTest : public ::testing::Test {
 protected:
  void SetUp() override { Restart(); }
  // A new load of the app over the same file store.
  void Restart() {
    s_.reset();
    s_ = std::make_unique<ProvSession>(&nw_);
    ASSERT_EQ(s_->ServeStorageThroughKernel(), 0);
    ASSERT_EQ(s_->Open(), 0);
  }
  uint32_t Send(const Bytes& request, uint32_t result_at) {
    EXPECT_EQ(s_->Send(request), 0);
    return s_->Word(result_at);
  }
  uint32_t Import(uint32_t id, uint32_t attributes, const Bytes& data) {
    Bytes r;
    Put(r, 0, TZ_PROV_CMD_IMPORT_KEY);
    Put(r, 4, id);
    Put(r, 8, attributes);
    Put(r, 12, static_cast<uint32_t>(data.size()));
    r.insert(r.end(), data.begin(), data.end());
    return Send(r, 4);
  }
  // The result; the key data in *data.
  uint32_t Export(uint32_t id, Bytes* data = nullptr) {
    const uint32_t r =
        Send({104, 0, 0, 0, static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), 0, 0}, 2056);
    if (data != nullptr) {
      data->assign(s_->response.begin() + 8, s_->response.begin() + 8 + s_->Word(4));
    }
    return r;
  }
  uint32_t Simple(uint32_t id, uint32_t a, uint32_t b = 0, uint32_t c = 0) {
    Bytes r;
    Put(r, 0, id);
    Put(r, 4, a);
    Put(r, 8, b);
    Put(r, 12, c);
    return Send(r, 4);
  }
  uint32_t SymInit(uint32_t key, uint32_t handle, uint32_t cipher, const Bytes& iv, uint32_t mode,
                   uint32_t padding, uint32_t iv_len = ~0u) {
    Bytes r(92, 0);
    Put(r, 0, TZ_PROV_CMD_SYM_INIT);
    Put(r, 4, key);
    Put(r, 8, handle);
    Put(r, 12, cipher);
    std::memcpy(r.data() + 16, iv.data(), std::min<size_t>(iv.size(), 64));
    Put(r, 80, iv_len == ~0u ? static_cast<uint32_t>(iv.size()) : iv_len);
    Put(r, 84, mode);
    Put(r, 88, padding);
    return Send(r, 4);
  }
  uint32_t SymUpdate(uint32_t handle, const Bytes& in, uint32_t direction, Bytes* out) {
    Bytes r(2064, 0);
    Put(r, 0, TZ_PROV_CMD_SYM_UPDATE);
    Put(r, 4, handle);
    std::memcpy(r.data() + 8, in.data(), std::min<size_t>(in.size(), 2048));
    Put(r, 2056, static_cast<uint32_t>(in.size()));
    Put(r, 2060, direction);
    const uint32_t res = Send(r, 2056);
    out->assign(s_->response.begin() + 4, s_->response.begin() + 4 + s_->Word(2052));
    return res;
  }
  uint32_t HmacUpdate(uint32_t key, uint32_t handle, const Bytes& data) {
    Bytes r(2064, 0);
    Put(r, 0, TZ_PROV_CMD_HMAC_UPDATE);
    Put(r, 4, key);
    Put(r, 8, handle);
    std::memcpy(r.data() + 12, data.data(), data.size());
    Put(r, 2060, static_cast<uint32_t>(data.size()));
    return Send(r, 4);
  }
  uint32_t HmacEnd(uint32_t handle) {
    Bytes r;
    Put(r, 0, TZ_PROV_CMD_HMAC_END);
    Put(r, 4, handle);
    return Send(r, 2056);
  }
  // Command 115 (or 113, whose plaintext runs over its own words).
  uint32_t Encrypt(uint32_t key, const Bytes& plain, uint32_t padding, uint32_t key_type,
                   uint32_t out_size, Bytes* out, uint32_t id = TZ_PROV_CMD_RSA_ENCRYPT_2) {
    Bytes r(269, 0);
    Put(r, 0, id);
    Put(r, 4, key);
    Put(r, 8, static_cast<uint32_t>(plain.size()));
    std::memcpy(r.data() + 12, plain.data(), std::min<size_t>(plain.size(), 245));
    if (id == TZ_PROV_CMD_RSA_ENCRYPT_2) {
      Put(r, 257, padding);
      Put(r, 261, key_type);
      Put(r, 265, out_size);
    }
    const uint32_t res = Send(r, 264);
    if (out != nullptr) {
      out->assign(s_->response.begin() + 8,
                  s_->response.begin() + 8 + std::min<uint32_t>(s_->Word(4), 256));
    }
    return res;
  }
  uint32_t Decrypt(uint32_t key, const Bytes& cipher, uint32_t key_type, uint32_t out_size,
                   Bytes* out, uint32_t padding = 2) {
    Bytes r(280, 0);
    Put(r, 0, TZ_PROV_CMD_RSA_DECRYPT);
    Put(r, 4, key);
    Put(r, 8, static_cast<uint32_t>(cipher.size()));
    std::memcpy(r.data() + 12, cipher.data(), std::min<size_t>(cipher.size(), 256));
    Put(r, 268, padding);
    Put(r, 272, key_type);
    Put(r, 276, out_size);
    const uint32_t res = Send(r, 253);
    if (out != nullptr) {
      out->assign(s_->response.begin() + 8,
                  s_->response.begin() + 8 + std::min<uint32_t>(s_->Word(4), 245));
    }
    return res;
  }
  static std::string KeyFile(uint32_t id) {
    return std::string("/persist/data/prov/") + std::to_string(id);
  }
  bool KeyFileExists(uint32_t id) {
    return s_->InApp([&] {
      const uint32_t h = vesk_sfs_open(KeyFile(id).c_str(), 0);
      return h != 0 && vesk_sfs_close(h) == 0 ? 1 : 0;
    }) == 1;
  }
  // Stores a key file as the app's library does; false when it failed.
  bool PutFile(uint32_t id, const Bytes& bytes) {
    return s_->InApp([&] {
      const uint32_t h =
          vesk_sfs_open(KeyFile(id).c_str(), VESK_O_RDWR | VESK_O_CREAT | VESK_O_TRUNC);
      if (h == 0) return 0;
      const int32_t n = static_cast<int32_t>(bytes.size());
      const bool ok = vesk_sfs_write(h, bytes.data(), n) == n;
      return vesk_sfs_close(h) == 0 && ok ? 1 : 0;
    }) == 1;
  }
  Bytes GetFile(uint32_t id) {
    Bytes out(4096);
    const int32_t n = s_->InApp([&] {
      const uint32_t h = vesk_sfs_open(KeyFile(id).c_str(), 0);
      if (h == 0) return -1;
      const int32_t got = vesk_sfs_read(h, out.data(), static_cast<int32_t>(out.size()));
      vesk_sfs_close(h);
      return got;
    });
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
  }

  normal_world::NormalWorld nw_;
  normal_world::FileStore files_{nw_};
  std::unique_ptr<ProvSession> s_;
};

TEST_F(ProvKeysTest, KeyFilesAndAttributes) {
  const Bytes key = Pattern(40, 3);
  EXPECT_EQ(Import(9999, 1, key), 0u);
  Bytes got;
  EXPECT_EQ(Export(9999, &got), 0u);
  EXPECT_EQ(got, key);
  // The file: the big-endian attribute word, then the data; an object of
  // the file store's, whose data files hold no key in the clear.
  Bytes file = {0, 0, 0, 1};
  file.insert(file.end(), key.begin(), key.end());
  EXPECT_EQ(GetFile(9999), file);
  int stored = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(files_.HostPath("/"))) {
    if (!e.is_regular_file()) continue;
    ++stored;
    const Bytes bytes = ReadFile(e.path().string());
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), key.begin(), key.end()), bytes.end())
        << e.path();
  }
  EXPECT_GT(stored, 0);

  EXPECT_EQ(Import(10000, 1, key), 4u);
  EXPECT_EQ(Export(10000), 4u);
  EXPECT_NE(std::string(g_vortal.last_log).find("SFS filename invalid (key_id 10000 > 9999)"),
            std::string::npos)
      << g_vortal.last_log;
  EXPECT_EQ(Import(7, 0, Bytes(2001)), 5u);
  EXPECT_FALSE(KeyFileExists(7));

  // Not exportable: 8 and a length of 0; the key is still usable.
  EXPECT_EQ(Import(7, 0, key), 0u);
  EXPECT_EQ(Export(7, &got), 8u);
  EXPECT_EQ(s_->Word(4), 0u);
  // A locked-state key is refused while unlocked, and no file is made.
  EXPECT_EQ(Import(8, 2 | 1, key), 8u);
  EXPECT_FALSE(KeyFileExists(8));

  EXPECT_EQ(Simple(TZ_PROV_CMD_DELETE_KEY, 7), 0u);
  EXPECT_FALSE(KeyFileExists(7));
  EXPECT_EQ(Simple(TZ_PROV_CMD_DELETE_KEY, 7), 4u);
  // A file too short for its attribute word.
  ASSERT_TRUE(PutFile(12, {'a', 'b', 'c'}));
  EXPECT_EQ(Simple(TZ_PROV_CMD_DELETE_KEY, 12), 5u);
  EXPECT_EQ(Export(12), 5u);

  // Once the state is locked (a decision that outlives the app), the
  // locked-state key goes in and out.
  EXPECT_EQ(Simple(TZ_PROV_CMD_SST_LOCK, 0), 0u);
  Restart();
  EXPECT_EQ(Export(9999, &got), 0u) << "key files outlive the app";
  EXPECT_EQ(got, key);
  EXPECT_EQ(Import(8, 2 | 1, key), 0u);
  EXPECT_EQ(Export(8, &got), 0u);
  EXPECT_EQ(got, key);
}

TEST_F(ProvKeysTest, LockedStateKeyRefusedByEveryUser) {
  // Stored while locked by another load, read on a device left unlocked.
  EXPECT_EQ(Simple(TZ_PROV_CMD_SST_UNLOCK, 0), 0u);
  ASSERT_TRUE(PutFile(3, {0, 0, 0, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
  EXPECT_EQ(Export(3), 8u);
  EXPECT_EQ(Simple(TZ_PROV_CMD_DELETE_KEY, 3), 8u);
  EXPECT_EQ(SymInit(3, 0x11, 0, Bytes(16), 1, 2), 8u);
  EXPECT_EQ(Simple(TZ_PROV_CMD_HMAC_INIT, 0, 0x22), 0u);
  EXPECT_EQ(HmacUpdate(3, 0x22, Bytes(4)), 8u);
  EXPECT_EQ(HmacEnd(0x22), 7u) << "the failure freed the slot";
  EXPECT_EQ(Encrypt(3, Bytes(4), 2, 0, 256, nullptr), 8u);
  EXPECT_TRUE(KeyFileExists(3));
}

TEST_F(ProvKeysTest, CreateKeyAndFailedWrites) {
  s_->env.random = Pattern(32, 9);
  EXPECT_EQ(Simple(TZ_PROV_CMD_CREATE_KEY, 5, 1, 32), 0u);
  Bytes got;
  EXPECT_EQ(Export(5, &got), 0u);
  EXPECT_EQ(got, Pattern(32, 9));
  EXPECT_EQ(Simple(TZ_PROV_CMD_CREATE_KEY, 6, 1, 257), 5u);
  EXPECT_EQ(Simple(TZ_PROV_CMD_CREATE_KEY, 10000, 1, 16), 4u);
  EXPECT_EQ(Simple(TZ_PROV_CMD_CREATE_KEY, 6, 2, 16), 8u);
  s_->env.random_limit = 8;  // a short draw
  EXPECT_EQ(Simple(TZ_PROV_CMD_CREATE_KEY, 6, 1, 16), 5u);
  EXPECT_FALSE(KeyFileExists(6));
  s_->env.random_limit = ~0u;

  // A write that fails leaves the key as it was: an import over an old key
  // keeps the old key whole, a create leaves no key. The store refuses the
  // last file write a good import or create makes (the index entry that
  // commits the data).
  const auto writes_of = [&](const std::function<uint32_t()>& command) {
    const uint64_t before = files_.writes;
    EXPECT_EQ(command(), 0u);
    return static_cast<uint32_t>(files_.writes - before);
  };
  const auto import5 = [&] { return Import(5, 1, Pattern(16, 1)); };
  const auto create6 = [&] { return Simple(TZ_PROV_CMD_CREATE_KEY, 6, 1, 16); };
  files_.fail_write_in = writes_of(import5);
  EXPECT_EQ(Import(5, 1, Pattern(24, 2)), 4u);
  EXPECT_EQ(Export(5, &got), 0u);
  EXPECT_EQ(got, Pattern(16, 1));
  const uint32_t create_writes = writes_of(create6);
  EXPECT_EQ(Simple(TZ_PROV_CMD_DELETE_KEY, 6), 0u);
  files_.fail_write_in = create_writes;
  EXPECT_EQ(create6(), 4u);
  EXPECT_FALSE(KeyFileExists(6));
}

TEST_F(ProvKeysTest, SymmetricCipherInStepsAgainstOpensslEnc) {
  crypto_test::TempDir dir;
  const Bytes plain = Pattern(96, 21);
  WriteFile(dir.Path("plain"), plain);
  struct Case {
    uint32_t cipher, mode, key_len;
    const char* name;
  } cases[] = {{0, 1, 16, "aes-128-cbc"}, {1, 2, 32, "aes-256-ctr"}, {1, 0, 32, "aes-256-ecb"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes key = Pattern(c.key_len, 40), iv = Pattern(16, 50);
    ASSERT_EQ(Import(1, 0, key), 0u);
    crypto_test::Run(Openssl() + " enc -" + c.name + " -nopad -K " + Hex(key) +
                     (c.mode == 0 ? "" : " -iv " + Hex(iv)) + " -in " + dir.Path("plain") +
                     " -out " + dir.Path("ct"));
    const Bytes want = ReadFile(dir.Path("ct"));
    ASSERT_EQ(want.size(), plain.size());
    // Padding 2: none. Two updates continue one stream.
    ASSERT_EQ(SymInit(1, 0xabc, c.cipher, iv, c.mode, 2), 0u);
    Bytes a, b;
    ASSERT_EQ(SymUpdate(0xabc, Bytes(plain.begin(), plain.begin() + 32), 0, &a), 0u);
    ASSERT_EQ(SymUpdate(0xabc, Bytes(plain.begin() + 32, plain.end()), 0, &b), 0u);
    a.insert(a.end(), b.begin(), b.end());
    EXPECT_EQ(a, want);
    EXPECT_EQ(Simple(TZ_PROV_CMD_SYM_END, 0xabc), 0u);
    EXPECT_EQ(Simple(TZ_PROV_CMD_SYM_END, 0xabc), 7u);
    ASSERT_EQ(SymInit(1, 0xdef, c.cipher, iv, c.mode, 2), 0u);
    ASSERT_EQ(SymUpdate(0xdef, want, 1, &a), 0u);
    EXPECT_EQ(a, plain);
    EXPECT_EQ(Simple(TZ_PROV_CMD_SYM_END, 0xdef), 0u);
  }

  // Refusals; each failure after the slot was taken gives it back.
  EXPECT_EQ(SymInit(1, 1, 0, Bytes(64), 1, 2, 65), 5u);
  EXPECT_EQ(SymInit(1, 1, 3, Bytes(16), 1, 2), 6u);
  EXPECT_EQ(SymInit(1, 1, 1, Bytes(16), 9, 2), 6u);
  EXPECT_EQ(SymInit(2, 1, 1, Bytes(16), 1, 2), 4u);
  ASSERT_EQ(SymInit(1, 1, 1, Bytes(16), 1, 2), 0u);
  Bytes out;
  EXPECT_EQ(SymUpdate(1, Bytes(16), 2, &out), 1u);
  EXPECT_EQ(SymUpdate(1, Bytes(16), 0, &out), 7u);
  for (uint32_t h = 1; h <= 10; ++h) ASSERT_EQ(SymInit(1, h, 1, Bytes(16), 1, 2), 0u);
  EXPECT_EQ(Simple(TZ_PROV_CMD_GET_INFO, 1), 1u);
  EXPECT_EQ(SymInit(1, 11, 1, Bytes(16), 1, 2), 7u);
  EXPECT_EQ(Simple(TZ_PROV_CMD_SYM_END, 4), 0u);
  EXPECT_EQ(Simple(TZ_PROV_CMD_GET_INFO, 1), 0u);
}

TEST_F(ProvKeysTest, HmacAgainstOpensslDgst) {
  crypto_test::TempDir dir;
  const Bytes key = Pattern(37, 60), first = Pattern(100, 61), second = Pattern(2048, 62);
  ASSERT_EQ(Import(4, 0, key), 0u);
  WriteFile(dir.Path("data"), second);
  const std::string out = crypto_test::Run(
      Openssl() + " dgst -sha256 -mac HMAC -macopt hexkey:" + Hex(key) + " -r " + dir.Path("data"));
  const Bytes want = crypto_test::FromHex(out.substr(0, 64));
  ASSERT_EQ(Simple(TZ_PROV_CMD_HMAC_INIT, 0, 0x77), 0u);
  ASSERT_EQ(HmacUpdate(4, 0x77, first), 0u);
  ASSERT_EQ(HmacUpdate(4, 0x77, second), 0u);  // replaces the first MAC
  ASSERT_EQ(HmacEnd(0x77), 0u);
  EXPECT_EQ(s_->Word(2052), 32u);
  EXPECT_EQ(Bytes(s_->response.begin() + 4, s_->response.begin() + 36), want);
  EXPECT_EQ(HmacEnd(0x77), 7u);

  for (uint32_t h = 1; h <= 10; ++h) ASSERT_EQ(Simple(TZ_PROV_CMD_HMAC_INIT, 0, h), 0u);
  EXPECT_EQ(Simple(TZ_PROV_CMD_HMAC_INIT, 0, 11), 7u);
  EXPECT_EQ(Simple(TZ_PROV_CMD_GET_INFO, 2), 1u);
  EXPECT_EQ(HmacUpdate(99, 3, first), 4u);  // no such key: the slot goes
  EXPECT_EQ(Simple(TZ_PROV_CMD_GET_INFO, 2), 0u);
}

class ProvRsaTest : public ProvKeysTest {
 protected:
  static void SetUpTestSuite() {
    dir_ = new crypto_test::TempDir();
    key_ = new TextKey(MakeKey(*dir_, "a"));
    other_ = new TextKey(MakeKey(*dir_, "b"));
  }
  static void TearDownTestSuite() {
    delete key_;
    delete other_;
    delete dir_;
  }
  Bytes OpensslEncrypt(const TextKey& k, const Bytes& data, const char* mode = "pkcs1") {
    WriteFile(dir_->Path("in"), data);
    crypto_test::Run(Openssl() + " pkeyutl -encrypt -pubin -inkey " + k.pub +
                     " -pkeyopt rsa_padding_mode:" + mode + " -in " + dir_->Path("in") + " -out " +
                     dir_->Path("out"));
    return ReadFile(dir_->Path("out"));
  }
  Bytes OpensslDecrypt(const TextKey& k, const Bytes& data) {
    WriteFile(dir_->Path("in"), data);
    crypto_test::Run(Openssl() + " pkeyutl -decrypt -inkey " + k.pem +
                     " -pkeyopt rsa_padding_mode:pkcs1 -in " + dir_->Path("in") + " -out " +
                     dir_->Path("out"));
    return ReadFile(dir_->Path("out"));
  }
  // A raw block with a type-2 padding broken the given way, raised with
  // the public key.
  Bytes BadCiphertext(const TextKey& k, int fault) {
    Bytes block(256, 0x5a);
    block[0] = 0;
    block[1] = 2;
    block[200] = 0;
    if (fault == 0) block[1] = 1;
    if (fault == 1) block[0] = 1;
    if (fault == 2) std::fill(block.begin() + 2, block.end(), 0x33);  // no separator
    if (fault == 3) block[5] = 0;                                     // padding too short
    return OpensslEncrypt(k, block, "none");
  }

  static crypto_test::TempDir* dir_;
  static TextKey *key_, *other_;
};
crypto_test::TempDir* ProvRsaTest::dir_;
TextKey* ProvRsaTest::key_;
TextKey* ProvRsaTest::other_;

TEST_F(ProvRsaTest, EncryptDecryptAgainstOpensslPkeyutl) {
  ASSERT_EQ(key_->n.size(), 256u);
  ASSERT_EQ(Import(20, 0, KeyData(*key_)), 0u);
  const Bytes plain = Pattern(245, 70);
  Bytes ct;
  ASSERT_EQ(Encrypt(20, plain, 2, 0, 256, &ct), 0u);
  EXPECT_EQ(s_->Word(4), 256u);
  EXPECT_EQ(OpensslDecrypt(*key_, ct), plain);

  // Command 113: a plaintext over 20 bytes carries the padding, key-type
  // and output-size words at its bytes 20, 24 and 28.
  Bytes spanning = Pattern(40, 71);
  const uint32_t words[3] = {2, 0, 256};
  std::memcpy(spanning.data() + 20, words, sizeof(words));
  ASSERT_EQ(Encrypt(20, spanning, 0, 0, 0, &ct, TZ_PROV_CMD_RSA_ENCRYPT), 0u);
  EXPECT_EQ(OpensslDecrypt(*key_, ct), spanning);

  // Decryption with the private exponent and with the CRT numbers.
  const Bytes secret = Pattern(33, 72);
  const Bytes from_openssl = OpensslEncrypt(*key_, secret);
  for (uint32_t key_type : {1u, 2u}) {
    Bytes got;
    ASSERT_EQ(Decrypt(20, from_openssl, key_type, 245, &got), 0u) << key_type;
    EXPECT_EQ(got, secret) << key_type;
  }

  struct Case {
    const char* what;
    uint32_t length, padding, out_size, result, ct_length;
  } cases[] = {
      {"output smaller than the modulus", 10, 2, 255, 6, 256},
      {"plaintext over 245 bytes", 246, 2, 256, 5, 0},
      {"OAEP without hash parameters", 10, 3, 256, 6, 256},
      {"unknown padding", 10, 7, 256, 6, 256},
      {"output size beyond the response", 10, 2, 257, 5, 0},
  };
  for (const Case& c : cases) {
    Bytes r(269, 0);
    Put(r, 0, TZ_PROV_CMD_RSA_ENCRYPT_2);
    Put(r, 4, 20);
    Put(r, 8, c.length);
    Put(r, 257, c.padding);
    Put(r, 261, 0);
    Put(r, 265, c.out_size);
    EXPECT_EQ(Send(r, 264), c.result) << c.what;
    EXPECT_EQ(s_->Word(4), c.ct_length) << c.what;
  }
  Bytes got;
  EXPECT_EQ(Decrypt(20, Bytes(from_openssl.begin(), from_openssl.end() - 1), 2, 245, &got), 6u);
  EXPECT_EQ(Decrypt(20, from_openssl, 2, 246, &got), 5u);
  EXPECT_EQ(Decrypt(20, Bytes(257), 2, 245, &got), 5u);
  EXPECT_EQ(Decrypt(20, from_openssl, 2, 245, &got, 3), 6u);
  // Key data that does not hold eight numbers.
  ASSERT_EQ(Import(21, 0, Bytes{0, 0, 0, 1, 3, 0, 0, 1}), 0u);
  EXPECT_EQ(Encrypt(21, plain, 2, 0, 256, &ct), 1u);
}

// A key whose bit length is not a multiple of 32 (its modulus's top word,
// and its primes' top words, are short) encrypts and decrypts, through the
// private exponent and through the CRT numbers, as a 2048-bit one does.
TEST_F(ProvRsaTest, KeysWhoseLengthIsNoMultipleOf32EncryptAndDecrypt) {
  for (int bits : {1030, 1989, 2040}) {
    SCOPED_TRACE(bits);
    const TextKey k = MakeKey(*dir_, "short" + std::to_string(bits), bits);
    const uint32_t length = static_cast<uint32_t>((bits + 7) / 8);
    ASSERT_EQ(k.n.size(), length);
    ASSERT_EQ(Import(40, 0, KeyData(k)), 0u);
    const Bytes plain = Pattern(length - 11, 90);
    Bytes ct;
    ASSERT_EQ(Encrypt(40, plain, 2, 0, 256, &ct), 0u);
    EXPECT_EQ(s_->Word(4), length);
    EXPECT_EQ(OpensslDecrypt(k, ct), plain);
    EXPECT_EQ(Encrypt(40, plain, 2, 0, length - 1, &ct), 6u);
    EXPECT_EQ(s_->Word(4), length);
    const Bytes secret = Pattern(100, 7);
    const Bytes from_openssl = OpensslEncrypt(k, secret);
    for (uint32_t key_type : {1u, 2u}) {
      Bytes got;
      EXPECT_EQ(Decrypt(40, from_openssl, key_type, 245, &got), 0u) << key_type;
      EXPECT_EQ(got, secret) << key_type;
    }
  }
}

// The library's number routine, and one that leaves a number claiming more
// used words (130) than a number holds.
uint64_t g_from_bytes;
uint64_t OverlongFromBytes(uint64_t bn, uint64_t bytes, uint64_t length, uint64_t a, uint64_t b,
                           uint64_t c) {
  typedef uint64_t (*fn)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);
  const uint64_t r = reinterpret_cast<fn>(g_from_bytes)(bn, bytes, length, a, b, c);
  const uint32_t used = 130;
  std::memcpy(reinterpret_cast<uint8_t*>(bn) + 516, &used, 4);
  return r;
}

// A modulus record of more than 129 used words is refused before the key is
// used: the output length word keeps the request's output size.
TEST_F(ProvRsaTest, ModulusRecordOfMoreThan129WordsIsRefused) {
  ASSERT_EQ(Import(41, 0, KeyData(*key_)), 0u);
  const Bytes from_openssl = OpensslEncrypt(*key_, Pattern(20, 3));
  auto* table = reinterpret_cast<vesk_service_table*>(vesk_service_table_ptr);
  ASSERT_NE(table, nullptr);
  auto* group16 = reinterpret_cast<uint64_t*>(table->group16);
  g_from_bytes = group16[1];
  group16[1] = reinterpret_cast<uint64_t>(&OverlongFromBytes);
  Bytes out;
  EXPECT_EQ(Encrypt(41, Pattern(20, 1), 2, 0, 256, &out), 6u);
  EXPECT_EQ(s_->Word(4), 256u);
  EXPECT_EQ(Decrypt(41, from_openssl, 2, 245, &out), 6u);
  group16[1] = g_from_bytes;
  EXPECT_EQ(Decrypt(41, from_openssl, 2, 245, &out), 0u);
  EXPECT_EQ(out, Pattern(20, 3));
}

TEST_F(ProvRsaTest, BadPaddingAnswersWithADeterministicSubstitute) {
  ASSERT_EQ(Import(30, 0, KeyData(*key_)), 0u);
  ASSERT_EQ(Import(31, 0, KeyData(*other_)), 0u);
  std::vector<Bytes> seen;
  for (int fault = 0; fault < 4; ++fault) {
    SCOPED_TRACE(fault);
    const Bytes ct = BadCiphertext(*key_, fault);
    ASSERT_EQ(ct.size(), 256u);
    Bytes first, again;
    ASSERT_EQ(Decrypt(30, ct, 2, 245, &first), 0u) << "answers like a good padding";
    EXPECT_LE(s_->Word(4), 245u);
    ASSERT_EQ(Decrypt(30, ct, 1, 245, &again), 0u);
    EXPECT_EQ(again, first) << "the same key and ciphertext give the same message";
    // A smaller output area bounds the substitute's length.
    Bytes small;
    ASSERT_EQ(Decrypt(30, ct, 2, 16, &small), 0u);
    EXPECT_LE(small.size(), 16u);
    for (const Bytes& s : seen) EXPECT_NE(s, first);
    seen.push_back(first);
  }
  // The same ciphertext under another key (both raise it below their
  // moduli: the smaller modulus decides).
  const Bytes ct = BadCiphertext(key_->n < other_->n ? *key_ : *other_, 0);
  Bytes a, b;
  ASSERT_EQ(Decrypt(30, ct, 2, 245, &a), 0u);
  ASSERT_EQ(Decrypt(31, ct, 2, 245, &b), 0u);
  EXPECT_NE(a, b);
  // A message longer than the output area is no answer either: it gets a
  // substitute within the area.
  const Bytes long_ct = OpensslEncrypt(*key_, Pattern(100, 80));
  ASSERT_EQ(Decrypt(30, long_ct, 2, 99, &a), 0u);
  EXPECT_LE(a.size(), 99u);
}

}  // namespace
