// The persistent-object files, the index and the version table over the
// harness's file store (listener 0x7000), checked against openssl: the
// storage keys derived as openssl derives them, segments decrypted with
// AES-256-CTR, meta, index and table MACs recomputed with HMAC-SHA256.
#include "apps/provisioning/gp_store.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "apps/provisioning/testing/storage_fixture.h"
#include "platform/soc/ce_model.h"
#include "secure/apps/kmod_crypto.h"
#include "secure/crypto/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using prov_testing::ProvSession;
using prov_testing::StorageFixture;

std::string HexOnly(const std::string& out) {
  std::string hex;
  for (char c : out) {
    if (isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(tolower(c));
  }
  return hex;
}

std::string Kbkdf(const std::string& hex_key, const std::string& label,
                  const std::string& context_hex) {
  return HexOnly(crypto_test::Run(
      crypto_test::Openssl() +
      " kdf -keylen 32 -kdfopt mode:COUNTER -kdfopt mac:CMAC -kdfopt cipher:AES-256-CBC"
      " -kdfopt hexkey:" +
      hex_key + " -kdfopt 'salt:" + label + "' -kdfopt hexinfo:" + context_hex + " KBKDF"));
}

std::string TextHex(const std::string& s) {
  return crypto_test::ToHex(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

uint32_t U32(const Bytes& b, size_t at) {
  uint32_t v;
  memcpy(&v, b.data() + at, 4);
  return v;
}
void Put32(Bytes& b, size_t at, uint32_t v) { memcpy(b.data() + at, &v, 4); }

class GpStoreTest : public ::testing::Test {
 protected:
  GpStoreTest() {
    uint8_t hw[32];
    for (int i = 0; i < 32; ++i) hw[i] = static_cast<uint8_t>(0x41 + 3 * i);
    soc::CryptoEngine().SetHardwareKey(0, hw);
    soc::CryptoEngine().SetHardwareKey(1, hw);
    hw_hex_ = crypto_test::ToHex(hw, 32);
    // The version table in its file unless a test turns the replay-protected
    // partition on.
    f.session.env.config["vortal_gppo_rpmb_enablement"] = Bytes(4, 0);
  }

  // The storage keys: under the app key (from the hardware key and the
  // app's certificate id), the labels and contexts of the two keys.
  std::string CipherKey() {
    return Kbkdf(AppKey(), "GP Persistent Object Cipher Label",
                 TextHex("GP Persistent Object Cipher Context"));
  }
  std::string MacKey() {
    return Kbkdf(AppKey(), "GP Persistent Object Hmac Label",
                 TextHex("GP Persistent Object Hmac Context"));
  }
  std::string AppKey() {
    return Kbkdf(hw_hex_, TZBSP_APP_KEY_LABEL,
                 crypto_test::ToHex(ProvSession::kCertId, sizeof(ProvSession::kCertId)));
  }
  std::string Hmac(const Bytes& data) {
    crypto_test::WriteFile(dir_.Path("mac_in"), data);
    const std::string out = crypto_test::Run(crypto_test::Openssl() +
                                             " dgst -sha256 -mac HMAC -macopt hexkey:" + MacKey() +
                                             " " + dir_.Path("mac_in"));
    return HexOnly(out.substr(out.rfind('=') + 1));
  }
  std::string Sha256(const Bytes& data) {
    crypto_test::WriteFile(dir_.Path("sha_in"), data);
    const std::string out = crypto_test::Run("sha256sum " + dir_.Path("sha_in"));
    return out.substr(0, 64);
  }
  Bytes CtrDecrypt(const Bytes& data, const uint8_t* iv) {
    crypto_test::WriteFile(dir_.Path("ct"), data);
    crypto_test::Run(crypto_test::Openssl() + " enc -d -aes-256-ctr -K " + CipherKey() + " -iv " +
                     crypto_test::ToHex(iv, 16) + " -in " + dir_.Path("ct") + " -out " +
                     dir_.Path("pt"));
    return crypto_test::ReadFile(dir_.Path("pt"));
  }
  // Checks that a stored record's first 32 bytes are the HMAC of the rest.
  void ExpectMac(const Bytes& record) {
    ASSERT_GT(record.size(), 32u);
    EXPECT_EQ(crypto_test::ToHex(record.data(), 32),
              Hmac(Bytes(record.begin() + 32, record.end())));
  }

  // A new object without attributes, with its index entry.
  void Create(const std::string& id) {
    f.SetId(id);
    memset(&handle, 0, sizeof(handle));
    handle.context = &f.ctx;
    handle.max_object_size = 0x7fffffff;
    ASSERT_EQ(gpData_Create_Object(&f.ctx, &handle), TEE_SUCCESS);
    ASSERT_EQ(gpIndex_Create_Entry(&f.ctx, &handle), TEE_SUCCESS);
  }
  void Write(const Bytes& data, uint32_t at) {
    handle.data_position = at;
    ASSERT_EQ(gpData_Write_Data(&f.ctx, data.data(), static_cast<uint32_t>(data.size()), &handle),
              TEE_SUCCESS);
    ASSERT_EQ(gpIndex_Set_Entry(&f.ctx, &handle), TEE_SUCCESS);
  }
  std::string DataPath() const { return StorageFixture::AppDir() + f.ctx.file_name; }
  std::string IndexPath() const { return StorageFixture::AppDir() + "prov"; }
  std::string TablePath() const { return StorageFixture::AppDir() + "vTable"; }
  // The segment-table entry i of a meta record.
  static const uint8_t* Entry(const Bytes& meta, uint32_t i) { return meta.data() + 91 + 56 * i; }

  StorageFixture f;
  gpObjectHandle handle = {};
  std::string hw_hex_;
  crypto_test::TempDir dir_;
};

// A first write of 10 bytes: one 4096-byte segment at file offset 4096
// behind the meta record; the segment decrypts with openssl to the data
// and zeros, its digest and the meta MAC check.
TEST_F(GpStoreTest, SmallFirstWriteMakesOneSegment) {
  Create("small");
  const Bytes data = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  Write(data, 0);
  const Bytes file = f.files.Read(DataPath());
  ASSERT_EQ(file.size(), 8192u);
  const Bytes meta(file.begin(), file.begin() + 4096);
  ExpectMac(meta);
  EXPECT_EQ(U32(meta, 32), f.ctx.version);
  EXPECT_EQ(memcmp(meta.data() + 36, f.ctx.file_name, 43), 0);
  EXPECT_EQ(U32(meta, 83), 4096u);  // attribute length without attributes
  EXPECT_EQ(U32(meta, 87), 1u);     // entries in use
  EXPECT_EQ(U32(meta, 91), 4096u);
  EXPECT_EQ(U32(meta, 95), 4096u);
  const Bytes segment(file.begin() + 4096, file.end());
  EXPECT_EQ(crypto_test::ToHex(Entry(meta, 0) + 24, 32), Sha256(segment));
  Bytes want = data;
  want.resize(4096, 0);
  EXPECT_EQ(CtrDecrypt(segment, Entry(meta, 0) + 8), want);

  Bytes back(20, 0xee);
  uint32_t count = 0;
  handle.data_position = 0;
  ASSERT_EQ(gpData_Read_Data(&f.ctx, back.data(), 20, &count, &handle), TEE_SUCCESS);
  EXPECT_EQ(count, 10u);
  EXPECT_EQ(Bytes(back.begin(), back.begin() + 10), data);
  // At the end a read gives nothing.
  ASSERT_EQ(gpData_Read_Data(&f.ctx, back.data(), 20, &count, &handle), TEE_SUCCESS);
  EXPECT_EQ(count, 0u);
}

// A first write of 100000 bytes fixes the segment size at 100000; a write
// at 150000 lands in segment 1 right behind segment 0, with the gap read
// back as zeros.
TEST_F(GpStoreTest, LargeFirstWriteSetsTheSegmentSize) {
  Create("large");
  Bytes first(100000);
  for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<uint8_t>(i * 13 + 5);
  Write(first, 0);
  const Bytes tail = {0xa1, 0xa2, 0xa3};
  Write(tail, 150000);
  const Bytes file = f.files.Read(DataPath());
  ASSERT_EQ(file.size(), 4096u + 2 * 100000);
  const Bytes meta(file.begin(), file.begin() + 4096);
  ExpectMac(meta);
  EXPECT_EQ(U32(meta, 87), 2u);
  EXPECT_EQ(U32(meta, 91 + 56), 4096u + 100000);
  EXPECT_EQ(U32(meta, 95 + 56), 100000u);
  const Bytes seg1(file.begin() + 4096 + 100000, file.end());
  const Bytes plain1 = CtrDecrypt(seg1, Entry(meta, 1) + 8);
  ASSERT_EQ(plain1.size(), 100000u);
  EXPECT_EQ(Bytes(plain1.begin() + 50000, plain1.begin() + 50003), tail);
  EXPECT_EQ(plain1[49999], 0);
  EXPECT_EQ(handle.data_size, 150003u);

  Bytes back(60000);
  uint32_t count = 0;
  handle.data_position = 99990;
  ASSERT_EQ(gpData_Read_Data(&f.ctx, back.data(), 60000, &count, &handle), TEE_SUCCESS);
  EXPECT_EQ(count, 60000u - 60000 + 150003 - 99990);
  EXPECT_EQ(Bytes(back.begin(), back.begin() + 10), Bytes(first.end() - 10, first.end()));
  EXPECT_EQ(back[10 + 40000], 0);
  EXPECT_EQ(Bytes(back.begin() + count - 3, back.begin() + count), tail);
}

// The segment table has 71 entries: a write that would end in entry 71 is
// refused before anything is written; one that ends in entry 70 works.
TEST_F(GpStoreTest, SegmentTableLimit) {
  Create("limit");
  Write(Bytes(4096, 1), 0);
  const Bytes before = f.files.Read(DataPath());
  const uint64_t writes = f.files.requests;
  handle.data_position = 71 * 4096 - 1;
  const uint8_t one = 7;
  EXPECT_EQ(gpData_Write_Data(&f.ctx, &one, 1, &handle), TEE_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(f.files.requests, writes);
  EXPECT_EQ(f.files.Read(DataPath()), before);
  handle.data_position = 71 * 4096 - 2;
  EXPECT_EQ(gpData_Write_Data(&f.ctx, &one, 1, &handle), TEE_SUCCESS);
  EXPECT_EQ(handle.data_size, 71u * 4096 - 1);
}

// A meta record with a wrong MAC is recovered from a good backup: the open
// succeeds, the backup replaces the main file and is gone.
TEST_F(GpStoreTest, BadMetaRecoveredFromBackup) {
  Create("recover");
  Write(Bytes(10, 0x33), 0);
  const Bytes good = f.files.Read(DataPath());
  f.files.Write(DataPath() + ".bak", good);
  Bytes bad = good;
  bad[5] ^= 1;
  f.files.Write(DataPath(), bad);
  gp_store_reset();  // the cached meta record goes with a new load
  gpObjectHandle opened = {};
  opened.context = &f.ctx;
  ASSERT_EQ(gpIndex_Get_Entry(&f.ctx, &opened), TEE_SUCCESS);
  ASSERT_EQ(gpData_Open_Object(&f.ctx, &opened), TEE_SUCCESS);
  EXPECT_EQ(f.files.Read(DataPath()), good);
  EXPECT_FALSE(f.files.Exists(DataPath() + ".bak"));

  // Without a good backup the damaged file is refused and left as it is.
  f.files.Write(DataPath(), bad);
  gp_store_reset();
  EXPECT_EQ(gpData_Open_Object(&f.ctx, &opened), TEE_ERROR_CORRUPT_OBJECT);
  EXPECT_EQ(f.files.Read(DataPath()), bad);
}

TEST_F(GpStoreTest, AttributesSurviveAReopen) {
  f.SetId("attrs");
  uint8_t secret[20];
  for (int i = 0; i < 20; ++i) secret[i] = static_cast<uint8_t>(0xc0 + i);
  gp_attribute attrs[2] = {};
  attrs[0].id = 0xc0000000;
  attrs[0].content.ref.buffer = secret;
  attrs[0].content.ref.length = sizeof(secret);
  attrs[1].id = 0xf0000001;
  attrs[1].content.value = {17, 42};
  handle = {};
  handle.attributes = attrs;
  handle.attribute_count = 2;
  ASSERT_EQ(gpData_Create_Object(&f.ctx, &handle), TEE_SUCCESS);
  ASSERT_EQ(gpIndex_Create_Entry(&f.ctx, &handle), TEE_SUCCESS);
  Write(Bytes(5, 9), 0);
  const Bytes file = f.files.Read(DataPath());
  ASSERT_EQ(file.size(), 4096u * 3);  // meta, 4096-byte attribute segment, one data segment
  const Bytes meta(file.begin(), file.begin() + 4096);
  const Bytes plain =
      CtrDecrypt(Bytes(file.begin() + 4096, file.begin() + 8192), Entry(meta, 0) + 8);
  // A reference record {identifier, length, bytes}, then a value record
  // {identifier, a, b}, then zeros.
  EXPECT_EQ(U32(plain, 0), 0xc0000000u);
  EXPECT_EQ(U32(plain, 4), 20u);
  EXPECT_EQ(memcmp(plain.data() + 8, secret, 20), 0);
  EXPECT_EQ(U32(plain, 28), 0xf0000001u);
  EXPECT_EQ(U32(plain, 32), 17u);
  EXPECT_EQ(U32(plain, 36), 42u);
  EXPECT_EQ(plain, [&] {
    Bytes expect(4096, 0);
    std::copy(plain.begin(), plain.begin() + 40, expect.begin());
    return expect;
  }());
  EXPECT_EQ(U32(meta, 91 + 56), 8192u);  // data after the attribute segment

  gp_store_reset();
  gpObjectHandle opened = {};
  ASSERT_EQ(gpIndex_Get_Entry(&f.ctx, &opened), TEE_SUCCESS);
  ASSERT_EQ(opened.attribute_count, 2u);
  ASSERT_EQ(gpData_Open_Object(&f.ctx, &opened), TEE_SUCCESS);
  ASSERT_NE(opened.attributes, nullptr);
  EXPECT_EQ(opened.attributes[0].content.ref.length, 20u);
  EXPECT_EQ(memcmp(opened.attributes[0].content.ref.buffer, secret, 20), 0);
  EXPECT_EQ(opened.attributes[1].content.value.b, 42u);
  vesk_free(opened.attributes[0].content.ref.buffer);
  vesk_free(opened.attributes);
}

// The root path property: the value's first byte and its terminator are
// not part of it; a value that does not fit its 40-byte record buffer, or
// no property at all, gives the default.
TEST_F(GpStoreTest, RootPathProperty) {
  struct Case {
    const char* name;
    Bytes value;
    bool set;
    std::string want;
  } cases[] = {
      {"none", {}, false, "/persist/data/prov/x"},
      {"short", {1, '/', 'd', '/', 0}, true, "/d/prov/x"},
      {"one byte", {1}, true, "prov/x"},
      {"fills the buffer", Bytes(32, 'a'), true, std::string(30, 'a') + "prov/x"},
      {"too long", Bytes(33, 'a'), true, "/persist/data/prov/x"},
  };
  for (const Case& c : cases) {
    gp_store_reset();
    f.session.env.config.erase("vortal_gppo_root_path");
    if (c.set) f.session.env.config["vortal_gppo_root_path"] = c.value;
    char path[128];
    ASSERT_EQ(gpCommon_Get_File_Path(&f.ctx, "x", path, sizeof(path)), TEE_SUCCESS) << c.name;
    std::string want = c.want;
    if (c.value.size() == 32) want = std::string(c.value.begin() + 1, c.value.end() - 1) + "prov/x";
    EXPECT_EQ(std::string(path), want) << c.name;
  }
  char path[128];
  EXPECT_EQ(gpCommon_Get_File_Path(&f.ctx, nullptr, path, 128), TEE_ERROR_BAD_PARAMETERS);
  EXPECT_EQ(gpCommon_Get_File_Path(&f.ctx, "x", path, 0), TEE_ERROR_BAD_PARAMETERS);
}

TEST_F(GpStoreTest, ListenerStatusesMapToResults) {
  uint8_t buffer[16];
  uint32_t count = 0;
  struct Case {
    int32_t forced;
    uint32_t want;
  } cases[] = {{0, TEE_ERROR_ITEM_NOT_FOUND},
               {2, TEE_ERROR_ITEM_NOT_FOUND},
               {5, TEE_ERROR_STORAGE_NOT_AVAILABLE},
               {1, TEE_ERROR_STORAGE_NOT_AVAILABLE}};
  for (const Case& c : cases) {
    f.files.forced_status = c.forced;
    EXPECT_EQ(gpFileIO_Read_File(&f.ctx, "/persist/data/prov/missing", buffer, 16, 0, &count),
              c.want)
        << c.forced;
  }
  f.files.forced_status = 0;
  f.session.env.listener = nullptr;  // the exchange itself fails
  EXPECT_EQ(gpFileIO_Read_File(&f.ctx, "/persist/data/prov/missing", buffer, 16, 0, &count),
            TEE_ERROR_STORAGE_NOT_AVAILABLE);
  EXPECT_EQ(gpFileIO_Read_File(&f.ctx, std::string(129, 'a').c_str(), buffer, 16, 0, &count),
            TEE_ERROR_BAD_PARAMETERS);
}

// A write failing in the middle of an update leaves the committed data
// readable: the new meta record goes first (the listener keeping the file
// as its backup), and a main file whose version the object does not have
// yet gives way to that backup.
TEST_F(GpStoreTest, FailedWriteKeepsTheCommittedData) {
  Create("fails");
  Write(Bytes(10, 1), 0);
  f.files.fail_write_in = 2;  // the meta record goes, the segment fails
  handle.data_position = 0;
  const Bytes data(10, 2);
  EXPECT_EQ(gpData_Write_Data(&f.ctx, data.data(), 10, &handle), TEE_ERROR_STORAGE_NOT_AVAILABLE);
  EXPECT_EQ(handle.data_position, 0u);
  Bytes got(10, 0);
  uint32_t count = 0;
  ASSERT_EQ(gpData_Read_Data(&f.ctx, got.data(), 10, &count, &handle), TEE_SUCCESS);
  EXPECT_EQ(got, Bytes(10, 1));
  EXPECT_TRUE(f.files.Exists(DataPath()));
}

TEST_F(GpStoreTest, SeekLimits) {
  gpObjectHandle h = {};
  h.data_size = 100;
  struct Case {
    uint32_t from;
    int32_t offset;
    uint32_t whence;
    uint32_t result, position;
  } cases[] = {
      {50, -5, 0, TEE_SUCCESS, 0},
      {50, 7, 0, TEE_SUCCESS, 7},
      {50, -60, 1, TEE_SUCCESS, 0},
      {50, -20, 1, TEE_SUCCESS, 30},
      {50, 1000, 1, TEE_SUCCESS, 1050},  // past the end is allowed
      {0xfffffff0u, 0x10, 1, TEE_ERROR_OVERFLOW, 0xfffffff0u},
      {0xfffffff0u, 0x0f, 1, TEE_SUCCESS, 0xffffffffu},
      {50, -100, 2, TEE_SUCCESS, 0},
      {50, 5, 2, TEE_SUCCESS, 105},
      {50, 0, 3, TEE_ERROR_BAD_PARAMETERS, 50},
  };
  for (const Case& c : cases) {
    h.data_position = c.from;
    EXPECT_EQ(gpData_Seek_Data(&f.ctx, c.offset, c.whence, &h), c.result)
        << c.from << " " << c.offset << " " << c.whence;
    EXPECT_EQ(h.data_position, c.position) << c.from << " " << c.offset << " " << c.whence;
  }
}

// The index: 8192 bytes under the app's name, MAC'd, its version the one
// the version table holds for the app; the table file is the 581-byte MAC'd
// form with its flag set.
TEST_F(GpStoreTest, IndexAndTableFiles) {
  Create("one");
  Create("two");
  const Bytes index = f.files.Read(IndexPath());
  ASSERT_EQ(index.size(), 8192u);
  ExpectMac(index);
  EXPECT_EQ(U32(index, 32), 2u);
  EXPECT_EQ(memcmp(index.data() + 36, "prov\0", 5), 0);
  EXPECT_EQ(index[79], 1);
  EXPECT_EQ(memcmp(index.data() + 80, "one", 3), 0);
  EXPECT_EQ(index[79 + 157], 1);
  const Bytes table = f.files.Read(TablePath());
  ASSERT_EQ(table.size(), 581u);
  ExpectMac(table);
  EXPECT_EQ(table[580], 1);
  EXPECT_EQ(memcmp(table.data() + 32, "prov\0", 5), 0);
  EXPECT_EQ(table[68], 1);   // entries in use
  EXPECT_EQ(table[69], 38);  // capacity
  EXPECT_EQ(U32(table, 70), 2u);
  EXPECT_EQ(memcmp(table.data() + 75, f.ctx.app_identity, 8), 0);
  EXPECT_EQ(U32(table, 83), 2u);
  uint32_t count = 0;
  ASSERT_EQ(gpIndex_Get_Index_Info(&f.ctx, &count), TEE_SUCCESS);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(gpIndex_Create_Entry(&f.ctx, &handle), TEE_ERROR_ACCESS_CONFLICT);
}

// With the index and its backup gone, the app's version entry is dropped
// and the next index starts above every version recorded.
TEST_F(GpStoreTest, LostIndexRestartsAboveTheLargestVersion) {
  Create("a");
  Create("b");
  f.files.Remove(IndexPath());
  f.files.Remove(IndexPath() + ".bak");
  gp_store_reset();
  gpObjectHandle h = {};
  EXPECT_EQ(gpIndex_Get_Entry(&f.ctx, &h), TEE_ERROR_ITEM_NOT_FOUND);
  const Bytes table = f.files.Read(TablePath());
  ASSERT_EQ(table.size(), 581u);
  EXPECT_EQ(table[68], 0);
  EXPECT_EQ(U32(table, 70), 2u);  // the largest version stays
  Create("c");
  EXPECT_EQ(U32(f.files.Read(IndexPath()), 32), 3u);
  uint32_t count = 0;
  ASSERT_EQ(gpIndex_Get_Index_Info(&f.ctx, &count), TEE_SUCCESS);
  EXPECT_EQ(count, 1u);
}

// Stored "vTable" forms: the 580-byte one without a MAC is read when its
// capacity byte is 38, as is a 581-byte one whose flag is 0; anything else
// that fails its checks is removed, and with no backup the load fails.
TEST_F(GpStoreTest, StoredTableForms) {
  auto table = [&](size_t size, uint8_t capacity, uint8_t flag, bool good_mac) {
    Bytes t(size, 0);
    memcpy(t.data() + 32, "prov", 4);
    t[68] = 1;
    t[69] = capacity;
    Put32(t, 70, 9);
    t[74] = 1;
    memcpy(t.data() + 75, f.ctx.app_identity, 8);
    Put32(t, 83, 9);
    if (size == 581) t[580] = flag;
    if (good_mac) {
      const Bytes mac = crypto_test::FromHex(Hmac(Bytes(t.begin() + 32, t.end())));
      memcpy(t.data(), mac.data(), 32);
    }
    return t;
  };
  struct Case {
    const char* name;
    Bytes file;
    uint32_t want;
  } cases[] = {
      {"580, capacity 38", table(580, 38, 0, false), TEE_SUCCESS},
      {"580, capacity 37", table(580, 37, 0, false), TEE_ERROR_GENERIC},
      {"581, flag 0", table(581, 38, 0, false), TEE_SUCCESS},
      {"581, flag 1, good MAC", table(581, 38, 1, true), TEE_SUCCESS},
      {"581, flag 1, wrong MAC", table(581, 38, 1, false), TEE_ERROR_GENERIC},
      {"579 bytes", table(579, 38, 0, false), TEE_ERROR_GENERIC},
  };
  for (const Case& c : cases) {
    gp_store_reset();
    f.files.Write(TablePath(), c.file);
    uint32_t version = 0;
    EXPECT_EQ(gpVersion_Get_Version(&f.ctx, f.ctx.app_identity, 8, &version), c.want) << c.name;
    if (c.want == TEE_SUCCESS) {
      EXPECT_EQ(version, 9u) << c.name;
      EXPECT_EQ(f.files.Read(TablePath()), c.file) << c.name;
    } else {
      EXPECT_EQ(f.files.Read(TablePath()), c.file) << c.name;  // refused, not removed
    }
  }
  // A good backup stands in for a damaged table.
  gp_store_reset();
  f.files.Write(TablePath(), table(580, 37, 0, false));
  f.files.Write(TablePath() + ".bak", table(581, 38, 1, true));
  uint32_t version = 0;
  EXPECT_EQ(gpVersion_Get_Version(&f.ctx, nullptr, 0, &version), TEE_SUCCESS);
  EXPECT_EQ(version, 9u);
  EXPECT_FALSE(f.files.Exists(TablePath() + ".bak"));
}

// With replay-protected storage the table lives in sector 0 of a 4-sector
// partition whose id is the first 4 bytes (little-endian) of the SHA-256
// of the app name in 36 zero-filled bytes; a device that answers -21 or
// -14 sends the table to its file for the rest of the process, unless the
// app has an index but no table file: that index is anchored in the
// partition, which is then only out of reach, and the table is refused.
TEST_F(GpStoreTest, TableInReplayProtectedPartition) {
  f.session.env.config.erase("vortal_gppo_rpmb_enablement");
  Create("r");
  const std::string digest = crypto_test::Run("{ printf prov; head -c 32 /dev/zero; } | sha256sum");
  const Bytes id = crypto_test::FromHex(digest.substr(0, 8));
  uint32_t want_id;
  memcpy(&want_id, id.data(), 4);
  ASSERT_EQ(f.session.env.rpmb.partitions.count(want_id), 1u);
  const Bytes& sectors = f.session.env.rpmb.partitions[want_id];
  ASSERT_EQ(sectors.size(), 4u * 512);
  EXPECT_EQ(sectors[0], 1);
  EXPECT_EQ(sectors[1], 38);
  EXPECT_EQ(memcmp(sectors.data() + 7, f.ctx.app_identity, 8), 0);
  EXPECT_FALSE(f.files.Exists(TablePath()));
  EXPECT_EQ(version_Is_Rpmb_Usage_Enabled(&f.ctx), 1u);

  struct Case {
    int32_t open;
    bool index;
    uint32_t want;
  } cases[] = {{-21, true, TEE_ERROR_STORAGE_NOT_AVAILABLE},
               {-14, true, TEE_ERROR_STORAGE_NOT_AVAILABLE},
               {-5, true, TEE_ERROR_GENERIC},
               {-21, false, TEE_SUCCESS},
               {-14, false, TEE_SUCCESS}};
  const Bytes index = f.files.Read(IndexPath());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.open << (c.index ? " with index" : ""));
    gp_store_reset();
    f.files.Remove(TablePath());
    if (c.index)
      f.files.Write(IndexPath(), index);
    else
      f.files.Remove(IndexPath());
    f.session.env.rpmb.open_result = c.open;
    uint32_t version = 0;
    EXPECT_EQ(gpVersion_Get_Version(&f.ctx, nullptr, 0, &version), c.want);
    EXPECT_EQ(f.files.Exists(TablePath()), c.want == TEE_SUCCESS);
    EXPECT_EQ(version_Is_Rpmb_Usage_Enabled(&f.ctx), c.want == TEE_SUCCESS ? 0u : 1u);
  }
}

}  // namespace
