// The keystore against independent references: entry keys from the openssl
// tool's KBKDF, entries from `openssl enc -aes-128-ctr` and `openssl dgst
// -mac HMAC`, key records from Python's hmac and the cryptography package's
// AESCCM; and the key service through the normal world's store behind
// listener 0x3000, with the wrong-password delays on a stepped clock, older
// and damaged stored images, and power cuts in every step of a save.
#include "secure/security/keystore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "platform/normal_world/normal_world.h"
#include "platform/normal_world/step_faults.h"
#include "platform/soc/ce_model.h"
#include "platform/soc/prng_model.h"
#include "platform/soc/soc.h"
#include "secure/apps/app_listener.h"
#include "secure/crypto/test_support.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/testing/host_kernel.h"
#include "secure/security/keystore_test_support.h"
#include "secure/security/rollback.h"
#include "secure/security/rpmb_test_fixture.h"

namespace {

using crypto_test::Bytes;
using normal_world::NormalWorld;

constexpr uint32_t kHeader = TZBSP_KEYSTORE_ENTRY_HEADER;

uint32_t Rd32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void Wr32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + 37 * i);
  return b;
}

// Whether event was logged (after the first `from` characters of the log).
bool Logged(uint32_t event, size_t from = 0) {
  char text[16];
  std::snprintf(text, sizeof(text), "(%x)", event);
  return soc::LogText().find(text, from) != std::string::npos;
}

std::string Hex(const std::string& tool_output) {
  std::string hex;
  for (char c : tool_output) {
    if (isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(tolower(c));
  }
  return hex;
}

class KeystoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nw_ = std::make_unique<NormalWorld>();
    tzbsp_test_debug_policy_flag(3);  // events reach the log
    for (int i = 0; i < 32; ++i) hw_[i] = static_cast<uint8_t>(0xa7 ^ (13 * i));
    soc::CryptoEngine().SetHardwareKey(0, hw_);
    soc::CryptoEngine().SetHardwareKey(1, hw_);
    clock_.Attach();
  }

  // openssl's KBKDF (counter mode, AES-256-CMAC) of the hardware key.
  Bytes OpensslKdf(const std::string& label, const std::string& context, int length) {
    return crypto_test::FromHex(Hex(crypto_test::Run(
        crypto_test::Openssl() + " kdf -keylen " + std::to_string(length) +
        " -kdfopt mode:COUNTER -kdfopt mac:CMAC -kdfopt cipher:AES-256-CBC -kdfopt hexkey:" +
        crypto_test::ToHex(hw_, 32) + " -kdfopt salt:'" + label + "' -kdfopt info:" + context +
        " KBKDF")));
  }
  Bytes EncKey(const std::string& name) {
    return OpensslKdf(name + ":Keystore Entry Encryption Key", "Hy5cMb9LwE2rUa6NtJ4s", 16);
  }
  Bytes AuthKey(const std::string& name) {
    return OpensslKdf(name + ":Key Entry Auth Key", "Kd8vRn2QxLs5Tg7ZpW3m", 32);
  }

  // The keystore region and a handle over it.
  uint8_t* Region() {
    return static_cast<uint8_t*>(phys_ptr(TZBSP_KEYSTORE_REGION, TZBSP_KEYSTORE_REGION_SIZE));
  }
  tzbsp_keystore_handle Fresh(const char* name) {
    tzbsp_keystore_handle h = {Region(), 0, TZBSP_KEYSTORE_REGION_SIZE, name, 0};
    std::memset(Region(), 0, TZBSP_KEYSTORE_REGION_SIZE);
    EXPECT_EQ(tzbsp_keystore_create(&h), 0);
    return h;
  }

  // A service call made from a kernel thread, the store answering.
  template <typename F>
  int Service(F call) {
    int rc = 12345;
    EXPECT_TRUE(nw_->RunServing([&] { rc = call(); }));
    return rc;
  }
  void OpenStore() {
    store_ = std::make_unique<normal_world::KeystoreStore>(*nw_);
    ASSERT_EQ(nw_->RegisterListenerBuffer(TZBSP_KEYSTORE_LISTENER, 0x2000), 0);
  }
  int GetKey(const Bytes& id, const Bytes& hash, Bytes* key) {
    key->assign(32, 0xee);
    uint32_t tag = TZBSP_KEYSTORE_KEY_TAG, capacity = 32;
    return Service([&] {
      return tzbsp_keystore_get_key(id.data(), hash.data(), &tag, key->data(), &capacity, 1);
    });
  }
  // Repeats a call while it answers "call again"; the number of calls.
  int UntilDone(const Bytes& id, const Bytes& hash, Bytes* key, int* calls) {
    int rc = 0;
    *calls = 0;
    do {
      rc = GetKey(id, hash, key);
      ++*calls;
    } while (rc == TZBSP_KEYSTORE_CALL_AGAIN && *calls < 100);
    return rc;
  }
  uint8_t* Record(const Bytes& id) {
    uint8_t* data = nullptr;
    uint32_t tag = TZBSP_KEYSTORE_KEY_TAG;
    if (tzbsp_keystore_find_entry(tzbsp_keystore_dynamic_handle(), id.data(), &tag, &data,
                                  nullptr) != 0) {
      return nullptr;
    }
    return data;
  }

  std::unique_ptr<NormalWorld> nw_;
  std::unique_ptr<normal_world::KeystoreStore> store_;
  keystore_test::SteppedClock clock_;
  uint8_t hw_[32];
};

TEST_F(KeystoreTest, EntryKeysAreTheKbkdfOfTheHardwareKey) {
  for (const char* name : {"SSD", "VESK_Dynamic", "provisioning"}) {
    uint8_t enc[16], auth[32];
    ASSERT_EQ(tzbsp_keystore_derive_enc_key(name, enc), 0);
    ASSERT_EQ(tzbsp_keystore_derive_auth_key(name, auth), 0);
    EXPECT_EQ(Bytes(enc, enc + 16), EncKey(name)) << name;
    EXPECT_EQ(Bytes(auth, auth + 32), AuthKey(name)) << name;
  }
  // The label is built in 64 bytes: the name, then the whole label, must fit.
  uint8_t key[32];
  EXPECT_EQ(tzbsp_keystore_derive_enc_key(std::string(64, 'n').c_str(), key), -1);
  EXPECT_TRUE(Logged(1000));
  EXPECT_EQ(tzbsp_keystore_derive_enc_key(std::string(40, 'n').c_str(), key), -1);
  EXPECT_TRUE(Logged(1001));
  EXPECT_EQ(tzbsp_keystore_derive_auth_key(std::string(45, 'n').c_str(), key), -1);
  EXPECT_TRUE(Logged(1011));
}

// A sealed image checked entry by entry with the openssl tool: each data
// field is the AES-128-CTR encryption under the entry's IV, each MAC the
// HMAC-SHA256 of the MAC input (type, row tag, row identifier, length, IV,
// counter for type 2, ciphertext). Opening gives the plaintext back with
// zero MAC and IV fields.
TEST_F(KeystoreTest, SealedEntriesAgreeWithOpensslAndOpenAgain) {
  tzbsp_keystore_handle h = Fresh("SSD");
  const Bytes id1 = Pattern(32, 1), id2 = Pattern(32, 2);
  const Bytes data1 = Pattern(92, 3), data2 = Pattern(5, 4);
  const uint32_t tag1 = 7, tag2 = 3;
  ASSERT_EQ(tzbsp_keystore_add_entry(&h, data1.data(), 92, id1.data(), &tag1), 0);
  ASSERT_EQ(tzbsp_keystore_add_entry(&h, data2.data(), 5, id2.data(), &tag2), 0);
  ASSERT_EQ(h.used, TZBSP_KEYSTORE_EMPTY_IMAGE + 2 * kHeader + 97);
  const Bytes open(h.image, h.image + h.used);
  const uint32_t counter = 0x01020304;
  ASSERT_EQ(tzbsp_keystore_seal(h.image, h.used, counter), 0);

  const Bytes enc = EncKey("SSD"), auth = AuthKey("SSD");
  crypto_test::TempDir dir;
  struct Entry {
    uint32_t at, tag;
    Bytes id;
  } entries[] = {{0, 0, Bytes(32, 0)},
                 {TZBSP_KEYSTORE_EMPTY_IMAGE, tag1, id1},
                 {TZBSP_KEYSTORE_EMPTY_IMAGE + kHeader + 92, tag2, id2}};
  for (const Entry& e : entries) {
    const uint8_t* sealed = h.image + e.at;
    const uint32_t n = Rd32(sealed + 36);
    const Bytes iv(sealed + 40, sealed + 56);
    const Bytes cipher(sealed + kHeader, sealed + kHeader + n);
    crypto_test::WriteFile(dir.Path("plain"),
                           Bytes(open.begin() + e.at + kHeader, open.begin() + e.at + kHeader + n));
    crypto_test::Run(crypto_test::Openssl() + " enc -aes-128-ctr -K " + crypto_test::ToHex(enc) +
                     " -iv " + crypto_test::ToHex(iv) + " -in " + dir.Path("plain") + " -out " +
                     dir.Path("ct"));
    EXPECT_EQ(cipher, crypto_test::ReadFile(dir.Path("ct"))) << e.at;

    Bytes mac_input(64 + n);
    Wr32(&mac_input[0], 2);
    Wr32(&mac_input[4], e.tag);
    std::memcpy(&mac_input[8], e.id.data(), 32);
    Wr32(&mac_input[40], n);
    std::memcpy(&mac_input[44], iv.data(), 16);
    Wr32(&mac_input[60], counter);
    std::copy(cipher.begin(), cipher.end(), mac_input.begin() + 64);
    crypto_test::WriteFile(dir.Path("mac_in"), mac_input);
    const std::string mac =
        Hex(crypto_test::Run(crypto_test::Openssl() + " dgst -sha256 -mac HMAC -macopt hexkey:" +
                             crypto_test::ToHex(auth) + " -r " + dir.Path("mac_in"))
                .substr(0, 64));
    EXPECT_EQ(crypto_test::ToHex(sealed + 4, 32), mac) << e.at;
  }

  // The counter is bound into every MAC: another counter does not open it.
  const Bytes sealed(h.image, h.image + h.used);
  tzbsp_keystore_handle again = {h.image, h.used, h.capacity, "SSD", 1};
  EXPECT_EQ(tzbsp_keystore_open(&again, counter + 1), -21);
  EXPECT_TRUE(Logged(1052));
  std::memcpy(h.image, sealed.data(), sealed.size());
  // So is the name the keys derive from.
  tzbsp_keystore_handle other = {h.image, h.used, h.capacity, "VESK_Dynamic", 1};
  EXPECT_EQ(tzbsp_keystore_open(&other, counter), -21);
  std::memcpy(h.image, sealed.data(), sealed.size());
  ASSERT_EQ(tzbsp_keystore_open(&again, counter), 0);
  EXPECT_EQ(Bytes(h.image, h.image + h.used), open);
}

TEST_F(KeystoreTest, ValidationAndIndex) {
  tzbsp_keystore_handle h = Fresh("VESK_Dynamic");
  const Bytes record = Pattern(TZBSP_KEYSTORE_RECORD, 9);
  // Ten keys fit the index; the eleventh does not, nor does a duplicate.
  for (uint8_t i = 0; i < 10; ++i) {
    const Bytes id = Pattern(32, i);
    const uint32_t tag = 7;
    ASSERT_EQ(tzbsp_keystore_add_entry(&h, record.data(), 92, id.data(), &tag), 0) << int{i};
  }
  const uint32_t tag = 7, other_tag = 8;
  const Bytes eleventh = Pattern(32, 10), first = Pattern(32, 0);
  EXPECT_EQ(tzbsp_keystore_add_entry(&h, record.data(), 92, eleventh.data(), &tag), -51);
  EXPECT_EQ(tzbsp_keystore_add_entry(&h, record.data(), 92, first.data(), &tag), -13);
  // The tag is part of the key: the same identifier under another tag is
  // not a duplicate but a new entry, for which the full index has no row.
  EXPECT_EQ(tzbsp_keystore_add_entry(&h, record.data(), 92, first.data(), &other_tag), -51);

  // Deleting moves the later entries down and the later rows up.
  const Bytes fifth = Pattern(32, 5), last = Pattern(32, 9);
  const uint32_t used = h.used;
  ASSERT_EQ(tzbsp_keystore_delete_entry(&h, fifth.data(), &tag), 0);
  EXPECT_EQ(h.used, used - kHeader - 92);
  EXPECT_EQ(Rd32(h.image + kHeader + 4), 9u);
  uint8_t* data = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(tzbsp_keystore_find_entry(&h, fifth.data(), &tag, &data, &length), -1);
  ASSERT_EQ(tzbsp_keystore_find_entry(&h, last.data(), &tag, &data, &length), 0);
  EXPECT_EQ(data, h.image + h.used - 92);
  EXPECT_EQ(length, 92u);
  EXPECT_EQ(Bytes(h.image + h.used, h.image + used), Bytes(used - h.used, 0));
  EXPECT_EQ(tzbsp_keystore_delete_entry(&h, fifth.data(), &tag), -13);

  // Structure checks over a two-entry image.
  struct {
    const char* what;
    uint32_t offset, value, length;
    int result;
    uint32_t event;
  } cases[] = {
      {"10 keys claimed with 368 header bytes", 36, 368, 0, -17, 1061},
      {"count beyond the header's rows", 60, 11, 0, -17, 1061},
      {"zero-length header", 36, 0, 0, -19, 1020},
      {"header length wraps", 36, 0xfffffff0u, 0, -17, 1021},
      {"key entry past the end", TZBSP_KEYSTORE_EMPTY_IMAGE + 36, 4000, 0, -17, 1062},
      {"key entry of length 0", TZBSP_KEYSTORE_EMPTY_IMAGE + 36, 0, 0, -17, 1062},
      {"image shorter than its entries", 0, 2, 600, -17, 1062},
  };
  tzbsp_keystore_handle two = Fresh("VESK_Dynamic");
  const Bytes a = Pattern(32, 1), b = Pattern(32, 2);
  ASSERT_EQ(tzbsp_keystore_add_entry(&two, record.data(), 92, a.data(), &tag), 0);
  ASSERT_EQ(tzbsp_keystore_add_entry(&two, record.data(), 92, b.data(), &tag), 0);
  const Bytes good(two.image, two.image + two.used);
  uint32_t n = two.used + 100;  // room after the image is not part of it
  EXPECT_EQ(tzbsp_keystore_validate(two.image, &n), 0);
  EXPECT_EQ(n, two.used);
  for (const auto& c : cases) {
    std::memcpy(two.image, good.data(), good.size());
    if (c.what == std::string("10 keys claimed with 368 header bytes")) {
      Wr32(two.image + kHeader + 4, 10);
    }
    Wr32(two.image + c.offset, c.value);
    const size_t mark = soc::LogText().size();
    uint32_t limit = c.length != 0 ? c.length : static_cast<uint32_t>(good.size());
    EXPECT_EQ(tzbsp_keystore_validate(two.image, &limit), c.result) << c.what;
    EXPECT_TRUE(Logged(c.event, mark)) << c.what << soc::LogText();
  }
  // A damaged open image does not grow: adding would write its header and
  // index where there are none.
  std::memcpy(two.image, good.data(), good.size());
  Wr32(two.image + 60, 11);
  EXPECT_EQ(tzbsp_keystore_add_entry(&two, record.data(), 92, eleventh.data(), &tag), -17);
  tzbsp_keystore_handle tiny = {two.image, 40, 200, "VESK_Dynamic", 1};
  EXPECT_EQ(tzbsp_keystore_add_entry(&tiny, record.data(), 92, eleventh.data(), &tag), -17);
}

TEST_F(KeystoreTest, SsdImageSubmission) {
  // A plain image behind the magic, in normal-world memory.
  tzbsp_keystore_handle h = Fresh("");
  const Bytes id = Pattern(32, 7), data = Pattern(40, 8);
  const uint32_t tag = 2;
  ASSERT_EQ(tzbsp_keystore_add_entry(&h, data.data(), 40, id.data(), &tag), 0);
  Bytes submitted(8 + h.used);
  std::memcpy(submitted.data(), "ssdksimg", 8);
  std::memcpy(submitted.data() + 8, h.image, h.used);

  struct {
    const char* what;
    uint32_t shift;  // bytes the image starts after an aligned block
    uint32_t length;
    const char* name;
    int result;
    uint32_t event;
  } cases[] = {
      {"488 bytes", 0, 488, "", -1, 1245},
      {"not 4-byte aligned", 2, 0, "", -18, 1242},
      {"over 8192 bytes", 0, 8193, "", -18, 1242},
      {"no magic", 0, 0, "-", -1, 1244},
      {"another image's name", 0, 0, "VESK_Dynamic", -1, 1247},
      {"an application's name", 0, 0, "provisioning", -1, 1247},
  };
  for (const auto& c : cases) {
    const size_t mark = soc::LogText().size();
    Bytes image = submitted;
    if (std::string(c.name) == "-") image[0] = 'x';
    std::strncpy(reinterpret_cast<char*>(image.data() + 8 + TZBSP_KEYSTORE_NAME_OFFSET), c.name,
                 31);
    const uint64_t block = nw_->Alloc(image.size() + 16);
    const uint64_t at = block + c.shift;
    std::memcpy(nw_->At(at), image.data(), image.size());
    const uint64_t address_cell = nw_->Put(&at, 8);
    const uint32_t length = c.length != 0 ? c.length : static_cast<uint32_t>(image.size());
    const uint64_t length_cell = nw_->Put(&length, 4);
    normal_world::SmcAnswer a = nw_->Smc(0x02000702, {address_cell, length_cell});
    EXPECT_EQ(static_cast<int>(a.value == -2 ? a.results[0] : a.value), c.result) << c.what;
    EXPECT_TRUE(Logged(c.event, mark)) << c.what << soc::LogText();
    EXPECT_EQ(std::memcmp(nw_->At(at), image.data(), image.size()), 0) << c.what;
  }
  // Secure-world cells are refused.
  EXPECT_EQ(tzbsp_ssd_keystore_smc(TZBSP_KEYSTORE_REGION, TZBSP_KEYSTORE_REGION + 8, nullptr), -18);
  EXPECT_TRUE(Logged(1241));

  // An empty row-0 name seals as "SSD"; the cells then describe the sealed
  // image, which opens under that name to the submitted plaintext.
  const uint64_t at = nw_->Put(submitted.data(), submitted.size());
  const uint64_t address_cell = nw_->Put(&at, 8);
  const uint32_t length = static_cast<uint32_t>(submitted.size());
  const uint64_t length_cell = nw_->Put(&length, 4);
  ASSERT_EQ(tzbsp_ssd_keystore_smc(address_cell, length_cell, nullptr), 0);
  uint64_t sealed_at = 0;
  uint32_t sealed_length = 0;
  std::memcpy(&sealed_at, nw_->At(address_cell), 8);
  std::memcpy(&sealed_length, nw_->At(length_cell), 4);
  EXPECT_EQ(sealed_at, at + 8);
  EXPECT_EQ(sealed_length, length - 8);
  Bytes sealed(nw_->At(sealed_at), nw_->At(sealed_at) + sealed_length);
  tzbsp_keystore_handle ssd = {sealed.data(), sealed_length, sealed_length, "SSD", 1};
  ASSERT_EQ(tzbsp_keystore_open(&ssd, 0), 0);
  Bytes expected(submitted.begin() + 8, submitted.end());
  std::memcpy(expected.data() + TZBSP_KEYSTORE_NAME_OFFSET, "SSD", 4);
  EXPECT_EQ(sealed, expected);
}

// The store returns what the last save sent: a key generated before a
// reboot is there after it, and the stored bytes are sealed.
TEST_F(KeystoreTest, KeysSurviveARebootThroughTheStore) {
  OpenStore();
  const Bytes id = Pattern(32, 0x31), hash = Pattern(32, 0x32);
  EXPECT_EQ(Service([&] { return tzbsp_keystore_generate_key(0, id.data(), hash.data()); }), 0);
  ASSERT_EQ(store_->saves(), 1);
  Bytes key;
  ASSERT_EQ(GetKey(id, hash, &key), 0);
  // The record is sealed in the store: its identifier is in the clear
  // nowhere in it, nor is the key.
  const Bytes& stored = store_->stored();
  EXPECT_EQ(std::search(stored.begin(), stored.end(), key.begin(), key.end()), stored.end());

  tzbsp_keystore_reset();  // a reboot: the region and handles are gone
  std::memset(Region(), 0, TZBSP_KEYSTORE_REGION_SIZE);
  Bytes again;
  // The first get after boot needs the images loaded by a key operation.
  EXPECT_EQ(Service([] { return tzbsp_keystore_load(); }), 0) << soc::LogText();
  ASSERT_EQ(GetKey(id, hash, &again), 0);
  EXPECT_EQ(again, key);
  EXPECT_EQ(Service([&] { return tzbsp_keystore_generate_key(0, id.data(), hash.data()); }),
            TZBSP_KEYSTORE_DUPLICATE);

  // A stored dynamic image that does not open is refused, never replaced:
  // the key service answers that loading failed, the stored image stays,
  // and once the store hands back the good image the key is there again.
  tzbsp_keystore_reset();
  const Bytes good = store_->stored();
  store_->stored()[TZBSP_KEYSTORE_EMPTY_IMAGE + 60] ^= 1;
  const Bytes damaged = store_->stored();
  EXPECT_EQ(Service([] { return tzbsp_keystore_load(); }), -1);
  EXPECT_EQ(Service([&] { return tzbsp_keystore_generate_key(0, id.data(), hash.data()); }),
            TZBSP_KEYSTORE_LOAD_FAILED);
  EXPECT_EQ(store_->stored(), damaged);
  store_->stored() = good;
  EXPECT_EQ(Service([] { return tzbsp_keystore_load(); }), 0);
  ASSERT_EQ(GetKey(id, hash, &again), 0);
  EXPECT_EQ(again, key);

  // A store that fails.
  store_->set_status(1);
  const Bytes id2 = Pattern(32, 0x41);
  EXPECT_EQ(Service([&] { return tzbsp_keystore_generate_key(0, id2.data(), hash.data()); }),
            TZBSP_KEYSTORE_SAVE_FAILED);
  tzbsp_keystore_reset();
  EXPECT_EQ(Service([&] { return tzbsp_keystore_generate_key(0, id2.data(), hash.data()); }),
            TZBSP_KEYSTORE_LOAD_FAILED);
}

// A save whose sealing fails leaves none of the open images in the shared
// listener buffer it copied them into.
TEST_F(KeystoreTest, AFailedSaveLeavesNoOpenImageInTheListenerBuffer) {
  OpenStore();
  const Bytes id = Pattern(32, 0x41), hash = Pattern(32, 0x42);
  ASSERT_EQ(Service([&] { return tzbsp_keystore_generate_key(0, id.data(), hash.data()); }), 0);
  const uint8_t* record = Record(id);
  ASSERT_NE(record, nullptr);
  const Bytes open(record, record + TZBSP_KEYSTORE_RECORD);
  soc::Prng().SetStalled(true);  // no IV for the sealed copy
  EXPECT_EQ(Service([] { return tzbsp_keystore_save(); }), -1);
  soc::Prng().SetStalled(false);
  EXPECT_TRUE(Logged(1153));
  const uint8_t* buffer = nullptr;
  uint64_t length = 0;
  ASSERT_EQ(Service([&] {
              tzbsp_listener* l = nullptr;
              if (tzbsp_listener_acquire(TZBSP_KEYSTORE_LISTENER, &l) != 0) return -1;
              length = tzbsp_listener_get_buf_len(l);
              buffer = static_cast<const uint8_t*>(phys_ptr(tzbsp_listener_get_buf(l), length));
              tzbsp_listener_release(l);
              return 0;
            }),
            0);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(std::search(buffer, buffer + length, open.begin(), open.end()), buffer + length);
}

TEST_F(KeystoreTest, KeyRecordsAgreeWithPythonHmacAndAesccm) {
  keystore_test::OpenEmptyDynamic();
  const Bytes id = Pattern(32, 0x51), hash = Pattern(32, 0x52);
  const std::vector<uint8_t> key = keystore_test::InstallKey(id.data(), hash.data());
  ASSERT_EQ(key.size(), 32u);
  const uint8_t* record = Record(id);
  ASSERT_NE(record, nullptr);
  const std::string out =
      crypto_test::Run("/usr/bin/python3 " KEYSTORE_REF " wrap " + crypto_test::ToHex(hash) + " " +
                       crypto_test::ToHex(record, 28) + " " + crypto_test::ToHex(record + 28, 12) +
                       " " + crypto_test::ToHex(key.data(), 32));
  std::istringstream lines(out);
  std::string t, sealed;
  lines >> t >> sealed;
  ASSERT_EQ(sealed.size(), 96u) << out;
  EXPECT_EQ(crypto_test::ToHex(record + 56, 32), sealed.substr(0, 64));
  EXPECT_EQ(crypto_test::ToHex(record + 40, 16), sealed.substr(64));
  EXPECT_EQ(Rd32(record + 88), 0u);

  // Eleven keys: the index holds ten.
  for (uint8_t i = 1; i < 10; ++i) {
    const Bytes more = Pattern(32, static_cast<uint8_t>(0x60 + i));
    tzbsp_keystore_generate_key(0, more.data(), hash.data());
  }
  const Bytes eleventh = Pattern(32, 0x70);
  EXPECT_EQ(tzbsp_keystore_generate_key(0, eleventh.data(), hash.data()), TZBSP_KEYSTORE_FULL);
  EXPECT_EQ(tzbsp_keystore_generate_key(0, id.data(), hash.data()), TZBSP_KEYSTORE_DUPLICATE);
  uint32_t count = 0;
  EXPECT_EQ(tzbsp_keystore_max_keys(0, &count), 0);
  EXPECT_EQ(count, 10u);
}

// Wrong passwords: 20 ms for the first five, about 2 s for the sixth (served
// over two calls), the count kept in the record, the key erased at the 30th.
TEST_F(KeystoreTest, WrongPasswordDelaysAndErase) {
  OpenStore();
  const Bytes id = Pattern(32, 0x11), hash = Pattern(32, 0x12), wrong = Pattern(32, 0x13);
  ASSERT_EQ(Service([&] { return tzbsp_keystore_generate_key(0, id.data(), hash.data()); }), 0);
  Bytes key;
  ASSERT_EQ(GetKey(id, hash, &key), 0);
  const Bytes right = key;
  for (uint32_t f = 1; f <= 5; ++f) {
    const uint64_t start = clock_.ms();
    int calls = 0;
    EXPECT_EQ(UntilDone(id, wrong, &key, &calls), TZBSP_KEYSTORE_WRONG_PASSWORD) << f;
    EXPECT_EQ(calls, 1) << f;
    const uint64_t spent = clock_.ms() - start;
    EXPECT_GE(spent, 20u) << f;
    EXPECT_LT(spent, 200u) << f;
    EXPECT_EQ(Rd32(Record(id) + 88), f);
    EXPECT_EQ(key, Bytes(32, 0)) << f;
  }
  const uint64_t start = clock_.ms();
  int calls = 0;
  EXPECT_EQ(UntilDone(id, wrong, &key, &calls), TZBSP_KEYSTORE_WRONG_PASSWORD);
  EXPECT_EQ(calls, 2);  // 2000 ms, then the rest in the resumed call
  EXPECT_GE(clock_.ms() - start, 2020u);
  EXPECT_LT(clock_.ms() - start, 2400u);

  // The right password after six failures waits as long, then clears the
  // count; its key arrives with the call that ends the delay.
  EXPECT_EQ(UntilDone(id, hash, &key, &calls), 0);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(key, right);
  EXPECT_EQ(Rd32(Record(id) + 88), 0u);

  // The 30th wrong password in a row erases the key.
  Wr32(Record(id) + 88, 29);
  EXPECT_EQ(GetKey(id, wrong, &key), TZBSP_KEYSTORE_NO_KEY);
  EXPECT_TRUE(Logged(1224));
  EXPECT_EQ(Record(id), nullptr);
  EXPECT_EQ(GetKey(id, hash, &key), -1);
  // And stays erased in the store.
  tzbsp_keystore_reset();
  EXPECT_EQ(Service([] { return tzbsp_keystore_load(); }), 0);
  EXPECT_EQ(Record(id), nullptr);
}

// A pending delay belongs to its own (identifier, hash, caller): another call
// meanwhile is told to call again and never gets that call's result.
TEST_F(KeystoreTest, PendingDelayBelongsToItsCall) {
  OpenStore();
  const Bytes a = Pattern(32, 0x21), b = Pattern(32, 0x22), hash = Pattern(32, 0x23);
  const Bytes wrong = Pattern(32, 0x24);
  ASSERT_EQ(Service([&] { return tzbsp_keystore_generate_key(0, a.data(), hash.data()); }), 0);
  ASSERT_EQ(Service([&] { return tzbsp_keystore_generate_key(0, b.data(), hash.data()); }), 0);
  Bytes key_b;
  ASSERT_EQ(GetKey(b, hash, &key_b), 0);
  Wr32(Record(a) + 88, 5);
  Bytes key;
  EXPECT_EQ(GetKey(a, wrong, &key), TZBSP_KEYSTORE_CALL_AGAIN);  // 6th failure pending
  // Other calls: another key, or the same key with another hash.
  EXPECT_EQ(GetKey(b, hash, &key), TZBSP_KEYSTORE_CALL_AGAIN);
  EXPECT_EQ(key, Bytes(32, 0xee));
  EXPECT_EQ(GetKey(a, hash, &key), TZBSP_KEYSTORE_CALL_AGAIN);
  // The call itself resumes and gets its own answer.
  int calls = 0;
  EXPECT_EQ(UntilDone(a, wrong, &key, &calls), TZBSP_KEYSTORE_WRONG_PASSWORD);
  EXPECT_EQ(GetKey(b, hash, &key), 0);
  EXPECT_EQ(key, key_b);

  // A delay its caller never came back for is dropped once it has passed.
  EXPECT_EQ(GetKey(a, wrong, &key), TZBSP_KEYSTORE_CALL_AGAIN);  // 7th: 4020 ms
  clock_.Advance(uint64_t{5000} * 19200);
  EXPECT_EQ(GetKey(b, hash, &key), 0);
  EXPECT_EQ(key, key_b);
}

// Deleting needs the password; a wrong one counts as a failed get.
TEST_F(KeystoreTest, DeleteAndChangePassword) {
  OpenStore();
  const Bytes id = Pattern(32, 0x61), hash = Pattern(32, 0x62), wrong = Pattern(32, 0x63);
  const Bytes fresh = Pattern(32, 0x64), absent = Pattern(32, 0x65);
  ASSERT_EQ(Service([&] { return tzbsp_keystore_generate_key(0, id.data(), hash.data()); }), 0);
  Bytes key;
  ASSERT_EQ(GetKey(id, hash, &key), 0);
  const Bytes right = key;
  EXPECT_EQ(Service([&] { return tzbsp_keystore_delete_key(0, id.data(), wrong.data()); }),
            TZBSP_KEYSTORE_WRONG_PASSWORD);
  EXPECT_NE(Record(id), nullptr);
  EXPECT_EQ(Rd32(Record(id) + 88), 1u);
  EXPECT_EQ(Service([&] { return tzbsp_keystore_delete_key(0, absent.data(), hash.data()); }),
            TZBSP_KEYSTORE_NOT_FOUND);

  // A new password: the old one stops working, the key stays the same.
  EXPECT_EQ(
      Service([&] { return tzbsp_keystore_update_key(0, id.data(), wrong.data(), fresh.data()); }),
      TZBSP_KEYSTORE_WRONG_PASSWORD);
  EXPECT_EQ(
      Service([&] { return tzbsp_keystore_update_key(0, id.data(), hash.data(), fresh.data()); }),
      0);
  EXPECT_EQ(GetKey(id, fresh, &key), 0);
  EXPECT_EQ(key, right);
  EXPECT_EQ(GetKey(id, hash, &key), TZBSP_KEYSTORE_WRONG_PASSWORD);

  EXPECT_EQ(Service([&] { return tzbsp_keystore_delete_key(0, id.data(), fresh.data()); }), 0);
  EXPECT_EQ(Record(id), nullptr);
}

// With the counter in replay-protected memory every change is bound into
// the dynamic image: an older stored copy no longer opens and is refused.
class KeystoreCounterTest : public RpmbTest {
 protected:
  void SetUp() override {
    RpmbTest::SetUp();
    tzbsp_keystore_reset();
    tzbsp_rollback_reset();
    clock_.Attach();
    Provisioned();
    store_ = std::make_unique<normal_world::KeystoreStore>(*nw_);
    ASSERT_EQ(nw_->RegisterListenerBuffer(TZBSP_KEYSTORE_LISTENER, 0x2000), 0);
  }
  int Generate(const Bytes& id, const Bytes& hash) {
    return Serve([&] { return tzbsp_keystore_generate_key(0, id.data(), hash.data()); });
  }
  void Reboot() {
    tzbsp_keystore_reset();
    tzbsp_rollback_reset();
    tzbsp_rpmb_reset();
  }
  int Load() {
    return Serve([] { return tzbsp_keystore_load(); });
  }
  int GetKey(const Bytes& id, const Bytes& hash, Bytes* key) {
    key->assign(32, 0xee);
    uint32_t tag = TZBSP_KEYSTORE_KEY_TAG, capacity = 32;
    int rc = 0;
    for (int calls = 0; calls < 100; ++calls) {
      rc = Serve([&] {
        return tzbsp_keystore_get_key(id.data(), hash.data(), &tag, key->data(), &capacity, 1);
      });
      if (rc != TZBSP_KEYSTORE_CALL_AGAIN) break;
    }
    return rc;
  }
  uint32_t Failures(const Bytes& id) {
    uint8_t* data = nullptr;
    uint32_t tag = TZBSP_KEYSTORE_KEY_TAG;
    if (tzbsp_keystore_find_entry(tzbsp_keystore_dynamic_handle(), id.data(), &tag, &data,
                                  nullptr) != 0) {
      return ~0u;
    }
    return Rd32(data + 88);
  }
  std::unique_ptr<normal_world::KeystoreStore> store_;
  keystore_test::SteppedClock clock_;
};

TEST_F(KeystoreCounterTest, AnOlderDynamicImageIsRefused) {
  const Bytes first = Pattern(32, 1), second = Pattern(32, 2), hash = Pattern(32, 3);
  ASSERT_EQ(Generate(first, hash), 0);
  EXPECT_EQ(*tzbsp_keystore_version_counter(), 1u);
  const Bytes older = store_->stored();
  ASSERT_EQ(Generate(second, hash), 0);
  const Bytes current = store_->stored();
  uint32_t stored_version = 0;
  EXPECT_EQ(
      Serve([&] { return tzbsp_rollback_get_version(TZBSP_ROLLBACK_ID_GLOBAL, &stored_version); }),
      0);
  EXPECT_EQ(stored_version, 2u);

  // A reboot with the current copy: both keys are there.
  Reboot();
  EXPECT_EQ(Load(), 0);
  EXPECT_EQ(Rd32(tzbsp_keystore_dynamic_handle()->image + kHeader + 4), 2u);

  // A reboot with the older copy put back: it does not open under the
  // counter and is refused; the current copy back, both keys are there.
  store_->stored() = older;
  Reboot();
  EXPECT_EQ(Load(), -1);
  EXPECT_TRUE(Logged("(46e)"));  // 1134: the header entry's MAC
  EXPECT_EQ(Generate(Pattern(32, 9), hash), TZBSP_KEYSTORE_LOAD_FAILED);
  EXPECT_EQ(store_->stored(), older);
  store_->stored() = current;
  EXPECT_EQ(Load(), 0);
  EXPECT_EQ(Rd32(tzbsp_keystore_dynamic_handle()->image + kHeader + 4), 2u);
}

// Wrong-password counts and the erasure after the last wrong password are
// changes that guard the key: each moves the counter, so an older copy of
// the image put back (its count 0, the key still in it) is refused.
TEST_F(KeystoreCounterTest, WrongPasswordCountsAndErasuresAreBound) {
  const Bytes id = Pattern(32, 1), hash = Pattern(32, 3), wrong = Pattern(32, 4);
  ASSERT_EQ(Generate(id, hash), 0);
  const Bytes before = store_->stored();
  Bytes key;
  EXPECT_EQ(GetKey(id, wrong, &key), TZBSP_KEYSTORE_WRONG_PASSWORD);
  EXPECT_EQ(Failures(id), 1u);
  const Bytes counted = store_->stored();
  // The last wrong password: the key is erased.
  uint8_t* data = nullptr;
  uint32_t tag = TZBSP_KEYSTORE_KEY_TAG;
  ASSERT_EQ(
      tzbsp_keystore_find_entry(tzbsp_keystore_dynamic_handle(), id.data(), &tag, &data, nullptr),
      0);
  Wr32(data + 88, 29);
  EXPECT_EQ(GetKey(id, wrong, &key), TZBSP_KEYSTORE_NO_KEY);
  const Bytes erased = store_->stored();

  for (const Bytes* older : {&before, &counted}) {
    store_->stored() = *older;
    Reboot();
    EXPECT_EQ(Load(), -1);
    EXPECT_EQ(GetKey(id, hash, &key), -1);
  }
  store_->stored() = erased;
  Reboot();
  EXPECT_EQ(Load(), 0);
  EXPECT_EQ(GetKey(id, hash, &key), -1);
  EXPECT_EQ(Failures(id), ~0u);
}

// Power cuts in a keystore save: for each change (a new key, a wrong
// password, a deleted key) and every changing step of its save (the store's
// save, then the counter's record in replay-protected memory), each of the
// four cuts. Afterwards the key service goes on (while the power stays),
// and after a reboot the stored image loads: no key is lost, and the next
// change lands.
TEST_F(KeystoreCounterTest, PowerCutsInASaveLoseNoKey) {
  using normal_world::StepFaults;
  const Bytes first = Pattern(32, 1), second = Pattern(32, 2), hash = Pattern(32, 3);
  const Bytes wrong = Pattern(32, 4), third = Pattern(32, 5);
  enum Change { kGenerate, kWrongPassword, kDelete };
  const char* kinds[] = {"power lost", "torn", "failed", "answer lost"};
  for (Change change : {kGenerate, kWrongPassword, kDelete}) {
    for (StepFaults::Kind kind : StepFaults::kKinds) {
      for (int k = 0;; ++k) {
        const std::string what = "change " + std::to_string(change) + " step " + std::to_string(k) +
                                 " " + kinds[static_cast<int>(kind)];
        registered_ = 0;
        SetUp();
        ASSERT_EQ(Generate(first, hash), 0);
        ASSERT_EQ(Generate(second, hash), 0);
        Bytes key_first, key_second, key;
        ASSERT_EQ(GetKey(first, hash, &key_first), 0);
        ASSERT_EQ(GetKey(second, hash, &key_second), 0);
        StepFaults faults;
        store_->faults = &faults;
        dev_->faults = &faults;
        faults.Arm(k, kind);
        int rc = 0;
        switch (change) {
          case kGenerate:
            rc = Generate(third, hash);
            break;
          case kWrongPassword:
            rc = GetKey(first, wrong, &key);
            break;
          case kDelete:
            rc = Serve([&] { return tzbsp_keystore_delete_key(0, second.data(), hash.data()); });
            break;
        }
        if (!faults.fired()) break;
        faults.Disarm();
        (void)rc;

        // Used on while the power stays: the first key opens with its
        // password.
        if (kind == StepFaults::Kind::kFail || kind == StepFaults::Kind::kAnswerLost) {
          EXPECT_EQ(GetKey(first, hash, &key), 0) << what;
          EXPECT_EQ(key, key_first) << what;
        }
        Reboot();
        ASSERT_EQ(Load(), 0) << what;
        EXPECT_EQ(GetKey(first, hash, &key), 0) << what;
        EXPECT_EQ(key, key_first) << what;
        if (change != kDelete) {
          EXPECT_EQ(GetKey(second, hash, &key), 0) << what;
          EXPECT_EQ(key, key_second) << what;
        }
        // And the next change lands.
        EXPECT_EQ(Generate(Pattern(32, 7), hash), 0) << what;
        Reboot();
        ASSERT_EQ(Load(), 0) << what;
        EXPECT_EQ(GetKey(Pattern(32, 7), hash, &key), 0) << what;
        store_->faults = nullptr;
        dev_->faults = nullptr;
      }
    }
  }
}

}  // namespace
