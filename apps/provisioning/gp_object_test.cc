// The persistent-object entry points over the harness's file store: the
// sharing rules between handles, the handle and index limits, create,
// read, write, seek, rename, close-and-delete and enumeration.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "apps/provisioning/gp_store.h"
#include "apps/provisioning/testing/storage_fixture.h"
#include "platform/soc/ce_model.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t R = TEE_DATA_FLAG_ACCESS_READ, W = TEE_DATA_FLAG_ACCESS_WRITE,
                   M = TEE_DATA_FLAG_ACCESS_WRITE_META, SR = TEE_DATA_FLAG_SHARE_READ,
                   SW = TEE_DATA_FLAG_SHARE_WRITE;

class GpObjectTest : public ::testing::Test {
 protected:
  GpObjectTest() {
    uint8_t hw[32];
    for (int i = 0; i < 32; ++i) hw[i] = static_cast<uint8_t>(0x17 + 5 * i);
    soc::CryptoEngine().SetHardwareKey(0, hw);
    soc::CryptoEngine().SetHardwareKey(1, hw);
    f.session.env.config["vortal_gppo_rpmb_enablement"] = Bytes(4, 0);
    gp_handles_reset();
  }
  ~GpObjectTest() override {
    for (gpObjectHandle* h : open_) gpCommon_Close_Object(h);
    gp_handles_reset();
  }

  uint32_t Create(const std::string& id, uint32_t flags, const Bytes& data = {},
                  gpObjectHandle** out = nullptr) {
    gpObjectHandle* h = nullptr;
    const uint32_t r = TEE_CreatePersistentObject(
        TEE_STORAGE_PRIVATE, id.data(), static_cast<uint32_t>(id.size()), flags, nullptr,
        data.empty() ? nullptr : data.data(), static_cast<uint32_t>(data.size()), &h);
    Keep(r, h, out);
    return r;
  }
  uint32_t Open(const std::string& id, uint32_t flags, gpObjectHandle** out = nullptr) {
    gpObjectHandle* h = nullptr;
    const uint32_t r = TEE_OpenPersistentObject(TEE_STORAGE_PRIVATE, id.data(),
                                                static_cast<uint32_t>(id.size()), flags, &h);
    Keep(r, h, out);
    return r;
  }
  void Close(gpObjectHandle* h) {
    for (auto& k : open_) {
      if (k == h) k = nullptr;
    }
    EXPECT_EQ(gpCommon_Close_Object(h), TEE_SUCCESS);
  }
  void Forget(gpObjectHandle* h) {
    for (auto& k : open_) {
      if (k == h) k = nullptr;
    }
  }
  Bytes ReadAll(gpObjectHandle* h) {
    Bytes out(4096);
    uint32_t count = 0;
    EXPECT_EQ(TEE_SeekObjectData(h, 0, TEE_DATA_SEEK_SET), TEE_SUCCESS);
    EXPECT_EQ(TEE_ReadObjectData(h, out.data(), 4096, &count), TEE_SUCCESS);
    out.resize(count);
    return out;
  }

  prov_testing::StorageFixture f;

 private:
  void Keep(uint32_t r, gpObjectHandle* h, gpObjectHandle** out) {
    if (r == TEE_SUCCESS) {
      EXPECT_NE(h, nullptr);
      open_.push_back(h);
    } else {
      EXPECT_EQ(h, nullptr);  // a failed open leaves no handle behind
    }
    if (out != nullptr) *out = h;
  }
  std::vector<gpObjectHandle*> open_;
};

// Open sequences on one object: the flags of the handles opened first
// (all succeed), then the flags of a further open and its result.
TEST_F(GpObjectTest, SharingRules) {
  struct Case {
    const char* what;
    std::vector<uint32_t> first;
    uint32_t next;
    uint32_t want;
  } cases[] = {
      {"two shared readers, then a reader", {R | SR, R | SR}, R | SR, TEE_SUCCESS},
      {"shared readers refuse a writer", {R | SR, R | SR}, W | SR, TEE_ERROR_ACCESS_CONFLICT},
      {"write-meta on an open object", {R | SR | SW}, M | SR | SW, TEE_ERROR_ACCESS_CONFLICT},
      {"an object held with write-meta", {M | SR | SW}, SR | SW, TEE_ERROR_ACCESS_CONFLICT},
      {"share-read holder, reader without shares", {SR}, R, TEE_SUCCESS},
      {"reader open, next lacks share-read", {R | SR | SW}, SW, TEE_ERROR_ACCESS_CONFLICT},
      {"writer open, next lacks share-write", {W | SR | SW}, SR, TEE_ERROR_ACCESS_CONFLICT},
      {"shared readers and writers", {R | W | SR | SW}, R | W | SR | SW, TEE_SUCCESS},
      {"reader without share refuses reader", {R}, R | SR, TEE_ERROR_ACCESS_CONFLICT},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = "share" + std::to_string(n++);
    gpObjectHandle* made = nullptr;
    ASSERT_EQ(Create(id, R | W | M, {}, &made), TEE_SUCCESS);
    Close(made);
    for (uint32_t flags : c.first) ASSERT_EQ(Open(id, flags), TEE_SUCCESS);
    EXPECT_EQ(Open(id, c.next), c.want);
  }
}

// A closed handle gives its share back: after the write-meta holder
// closes, the object opens again.
TEST_F(GpObjectTest, CloseReleasesTheTableEntry) {
  gpObjectHandle* h = nullptr;
  ASSERT_EQ(Create("held", R | M, {}, &h), TEE_SUCCESS);
  EXPECT_EQ(Open("held", R | SR), TEE_ERROR_ACCESS_CONFLICT);
  Close(h);
  EXPECT_EQ(Open("held", R | SR), TEE_SUCCESS);
}

// The index holds 51 objects per app: a further create is refused, the
// objects already open still take more handles.
TEST_F(GpObjectTest, ObjectAndHandleLimits) {
  for (int i = 0; i < 51; ++i) ASSERT_EQ(Create("o" + std::to_string(i), R | SR), TEE_SUCCESS);
  EXPECT_EQ(Create("o51", R | SR), TEE_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(Open("o3", R | SR), TEE_SUCCESS);
}

// The handle table has one entry per open object (further handles on it
// share the entry), 52 in all. Only an entry whose object left the index
// while another handle still held it lets more objects than the index
// holds be open: a damaged object dropped by one of its two handles. With
// that entry and 51 open objects the table is full, and any further open,
// also of an object already open, is refused.
TEST_F(GpObjectTest, FullHandleTableRefusesEveryOpen) {
  gpObjectHandle *dropped = nullptr, *kept = nullptr;
  ASSERT_EQ(Create("stale", R | SR, Bytes(10, 5), &dropped), TEE_SUCCESS);
  ASSERT_EQ(Open("stale", R | SR, &kept), TEE_SUCCESS);
  const std::string path = prov_testing::StorageFixture::AppDir() + dropped->context->file_name;
  Bytes file = f.files.Read(path);
  file[4096 + 3] ^= 1;
  f.files.Write(path, file);
  gp_store_reset();
  uint8_t buf[10];
  uint32_t count = 0;
  Forget(dropped);
  ASSERT_EQ(TEE_ReadObjectData(dropped, buf, sizeof(buf), &count), TEE_ERROR_CORRUPT_OBJECT);

  for (int i = 0; i < 51; ++i) ASSERT_EQ(Create("o" + std::to_string(i), R | SR), TEE_SUCCESS);
  EXPECT_EQ(Open("o3", R | SR), TEE_ERROR_OUT_OF_MEMORY);
  Close(kept);
  EXPECT_EQ(Open("o3", R | SR), TEE_SUCCESS);
}

TEST_F(GpObjectTest, CreateKeepsAnExistingObject) {
  gpObjectHandle* h = nullptr;
  ASSERT_EQ(Create("dup", R | W, {1, 2, 3}, &h), TEE_SUCCESS);
  Close(h);
  EXPECT_EQ(Create("dup", R | W | TEE_DATA_FLAG_OVERWRITE, {9, 9, 9, 9}),
            TEE_ERROR_ACCESS_CONFLICT);
  ASSERT_EQ(Open("dup", R, &h), TEE_SUCCESS);
  EXPECT_EQ(ReadAll(h), (Bytes{1, 2, 3}));
}

TEST_F(GpObjectTest, InitialDataReopens) {
  const Bytes data = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'};
  gpObjectHandle* h = nullptr;
  ASSERT_EQ(Create("ten", R | W, data, &h), TEE_SUCCESS);
  EXPECT_EQ(h->data_position, 0u);
  Close(h);
  gp_store_reset();  // a fresh load of the stored files
  ASSERT_EQ(Open("ten", R, &h), TEE_SUCCESS);
  gpObjectInfo info = {};
  ASSERT_EQ(gpCommon_Get_Object_Info(h, &info), TEE_SUCCESS);
  EXPECT_EQ(info.data_size, 10u);
  EXPECT_EQ(info.data_position, 0u);
  EXPECT_EQ(info.max_object_size, 0x7fffffffu);
  EXPECT_EQ(info.handle_flags, R | 0x30000u);
  EXPECT_EQ(ReadAll(h), data);
}

// The attributes object is copied at create: a change to the caller's
// buffer afterwards does not reach the stored object.
TEST_F(GpObjectTest, CreateCopiesTheAttributes) {
  uint8_t key[16];
  for (int i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(0x30 + i);
  gp_attribute attrs[2] = {};
  attrs[0].id = 0xc0000000;
  attrs[0].content.ref.buffer = key;
  attrs[0].content.ref.length = sizeof(key);
  attrs[1].id = 0xf0000001;
  attrs[1].content.value = {5, 6};
  gpObjectHandle source = {};
  source.object_type = 0xa0000010;
  source.object_size = 128;
  source.object_usage = 0xffffffff;
  source.flags = 0x20000;
  source.attributes = attrs;
  source.attribute_count = 2;
  gpObjectHandle* h = nullptr;
  ASSERT_EQ(TEE_CreatePersistentObject(TEE_STORAGE_PRIVATE, "attr", 4, R, &source, nullptr, 0, &h),
            TEE_SUCCESS);
  ASSERT_NE(h->attributes, attrs);
  memset(key, 0, sizeof(key));
  EXPECT_EQ(gpCommon_Close_Object(h), TEE_SUCCESS);
  gp_store_reset();
  ASSERT_EQ(Open("attr", R, &h), TEE_SUCCESS);
  EXPECT_EQ(h->object_type, 0xa0000010u);
  EXPECT_EQ(h->object_size, 128u);
  ASSERT_EQ(h->attribute_count, 2u);
  ASSERT_NE(h->attributes, nullptr);
  ASSERT_EQ(h->attributes[0].content.ref.length, 16u);
  const auto* stored = static_cast<const uint8_t*>(h->attributes[0].content.ref.buffer);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(stored[i], 0x30 + i);
  EXPECT_EQ(h->attributes[1].content.value.b, 6u);
  Close(h);

  // A count whose array size does not fit 32 bits is refused, not
  // allocated short: 24 x 0x0AAAAAAB is 8 in 32-bit arithmetic.
  source.attribute_count = 0x0AAAAAAB;
  EXPECT_EQ(TEE_CreatePersistentObject(TEE_STORAGE_PRIVATE, "wide", 4, R, &source, nullptr, 0, &h),
            TEE_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(Open("wide", R, &h), TEE_ERROR_ITEM_NOT_FOUND);
}

// Reads at and past the end give nothing; a write past the end fills the
// gap with zeros, and the new size survives a reopen.
TEST_F(GpObjectTest, ReadAtEndAndWritePastEnd) {
  gpObjectHandle* h = nullptr;
  ASSERT_EQ(Create("gap", R | W, Bytes(10, 7), &h), TEE_SUCCESS);
  uint8_t buf[16];
  uint32_t count = 99;
  for (int32_t at : {10, 50}) {
    ASSERT_EQ(TEE_SeekObjectData(h, at, TEE_DATA_SEEK_SET), TEE_SUCCESS);
    EXPECT_EQ(TEE_ReadObjectData(h, buf, sizeof(buf), &count), TEE_SUCCESS);
    EXPECT_EQ(count, 0u);
  }
  ASSERT_EQ(TEE_SeekObjectData(h, 100, TEE_DATA_SEEK_SET), TEE_SUCCESS);
  const uint8_t five[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ(TEE_WriteObjectData(h, five, 5), TEE_SUCCESS);
  EXPECT_EQ(h->data_position, 105u);
  Close(h);
  ASSERT_EQ(Open("gap", R, &h), TEE_SUCCESS);
  EXPECT_EQ(h->data_size, 105u);
  Bytes want(10, 7);
  want.resize(100, 0);
  want.insert(want.end(), five, five + 5);
  EXPECT_EQ(ReadAll(h), want);
}

TEST_F(GpObjectTest, SeekLimitsAndTruncate) {
  gpObjectHandle* h = nullptr;
  ASSERT_EQ(Create("seek", R | W, Bytes(20, 1), &h), TEE_SUCCESS);
  struct Case {
    int32_t offset;
    uint32_t whence, want, position;
  } cases[] = {
      {-5, TEE_DATA_SEEK_SET, TEE_SUCCESS, 0},  {7, TEE_DATA_SEEK_SET, TEE_SUCCESS, 7},
      {3, TEE_DATA_SEEK_CUR, TEE_SUCCESS, 10},  {-30, TEE_DATA_SEEK_CUR, TEE_SUCCESS, 0},
      {-4, TEE_DATA_SEEK_END, TEE_SUCCESS, 16}, {10, TEE_DATA_SEEK_END, TEE_SUCCESS, 30},
      {1, 3, TEE_ERROR_BAD_PARAMETERS, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(TEE_SeekObjectData(h, c.offset, c.whence), c.want);
    EXPECT_EQ(h->data_position, c.position);
  }
  // Past 32 bits: refused, the position stays.
  h->data_position = 0xfffffff0u;
  EXPECT_EQ(TEE_SeekObjectData(h, 0x20, TEE_DATA_SEEK_CUR), TEE_ERROR_OVERFLOW);
  EXPECT_EQ(h->data_position, 0xfffffff0u);
  EXPECT_EQ(TEE_WriteObjectData(h, "abcdefghijklmnopq", 17), TEE_ERROR_OVERFLOW);

  ASSERT_EQ(TEE_SeekObjectData(h, 12, TEE_DATA_SEEK_SET), TEE_SUCCESS);
  ASSERT_EQ(TEE_TruncateObjectData(h, 4), TEE_SUCCESS);
  EXPECT_EQ(h->data_position, 12u);  // truncation leaves the position
  EXPECT_EQ(ReadAll(h), Bytes(4, 1));
}

TEST_F(GpObjectTest, ArgumentsAndRights) {
  gpObjectHandle* h = nullptr;
  const std::string long_id(65, 'x');
  EXPECT_EQ(TEE_OpenPersistentObject(2, "a", 1, R, &h), TEE_ERROR_ITEM_NOT_FOUND);
  EXPECT_EQ(TEE_OpenPersistentObject(1, long_id.data(), 65, R, &h), TEE_ERROR_BAD_PARAMETERS);
  EXPECT_EQ(TEE_CreatePersistentObject(1, "a", 0, R, nullptr, nullptr, 0, &h),
            TEE_ERROR_BAD_PARAMETERS);
  EXPECT_EQ(TEE_CreatePersistentObject(1, "a", 1, R, nullptr, nullptr, 0, nullptr),
            TEE_ERROR_BAD_PARAMETERS);
  EXPECT_EQ(Open("missing", R), TEE_ERROR_ITEM_NOT_FOUND);
  EXPECT_EQ(Create(std::string(64, 'y'), R), TEE_SUCCESS);  // the longest ID

  ASSERT_EQ(Create("ro", R, Bytes(3, 3), &h), TEE_SUCCESS);
  uint8_t buf[4];
  uint32_t count = 0;
  EXPECT_EQ(TEE_WriteObjectData(h, buf, 1), TEE_ERROR_ACCESS_DENIED);
  EXPECT_EQ(TEE_TruncateObjectData(h, 0), TEE_ERROR_ACCESS_DENIED);
  EXPECT_EQ(TEE_RenamePersistentObject(h, "rw", 2), TEE_ERROR_ACCESS_DENIED);
  EXPECT_EQ(TEE_ReadObjectData(h, buf, 0, &count), TEE_ERROR_BAD_PARAMETERS);
  EXPECT_EQ(TEE_ReadObjectData(nullptr, buf, 1, &count), TEE_ERROR_BAD_PARAMETERS);
  EXPECT_EQ(TEE_SeekObjectData(nullptr, 0, 0), TEE_ERROR_BAD_PARAMETERS);
  // Close-and-delete without write-meta: refused, the object stays.
  EXPECT_EQ(TEE_CloseAndDeletePersistentObject1(h), TEE_ERROR_ACCESS_DENIED);
  Close(h);
  EXPECT_EQ(Open("ro", R), TEE_SUCCESS);
  EXPECT_EQ(TEE_CloseAndDeletePersistentObject1(nullptr), TEE_SUCCESS);
}

TEST_F(GpObjectTest, CloseAndDeleteRemovesTheObject) {
  gpObjectHandle* h = nullptr;
  ASSERT_EQ(Create("gone", R | W | M, Bytes(8, 2), &h), TEE_SUCCESS);
  const std::string file = prov_testing::StorageFixture::AppDir() + h->context->file_name;
  EXPECT_FALSE(f.files.Read(file).empty());
  Forget(h);
  EXPECT_EQ(TEE_CloseAndDeletePersistentObject1(h), TEE_SUCCESS);
  EXPECT_EQ(Open("gone", R), TEE_ERROR_ITEM_NOT_FOUND);
  EXPECT_TRUE(f.files.Read(file).empty());
  EXPECT_EQ(Create("gone", R), TEE_SUCCESS);  // the ID is free again
}

// A damaged object without a good backup: the call reports it, the handle
// is released, and the object's index and handle-table entries go with
// it, so that the ID can be created afresh.
TEST_F(GpObjectTest, CorruptObjectReleasesItsEntries) {
  for (const bool at_open : {true, false}) {
    SCOPED_TRACE(at_open ? "damaged meta at open" : "damaged data at read");
    const std::string id = at_open ? "bad-meta" : "bad-data";
    gpObjectHandle* h = nullptr;
    ASSERT_EQ(Create(id, R | SR, Bytes(10, 5), &h), TEE_SUCCESS);
    const std::string path = prov_testing::StorageFixture::AppDir() + h->context->file_name;
    Bytes file = f.files.Read(path);
    file[at_open ? 40 : 4096 + 3] ^= 1;
    f.files.Write(path, file);
    gp_store_reset();
    if (at_open) {
      Close(h);
      EXPECT_EQ(Open(id, R), TEE_ERROR_CORRUPT_OBJECT);
    } else {
      uint8_t buf[10];
      uint32_t count = 0;
      Forget(h);
      EXPECT_EQ(TEE_ReadObjectData(h, buf, sizeof(buf), &count), TEE_ERROR_CORRUPT_OBJECT);
    }
    EXPECT_EQ(Open(id, R), TEE_ERROR_ITEM_NOT_FOUND);
    EXPECT_EQ(Create(id, R | M), TEE_SUCCESS);
  }
}

TEST_F(GpObjectTest, Rename) {
  gpObjectHandle* h = nullptr;
  ASSERT_EQ(Create("other", R), TEE_SUCCESS);
  ASSERT_EQ(Create("old", R | M, Bytes(4, 4), &h), TEE_SUCCESS);
  EXPECT_EQ(TEE_RenamePersistentObject(h, "old", 3), TEE_ERROR_ACCESS_CONFLICT);
  EXPECT_EQ(TEE_RenamePersistentObject(h, "other", 5), TEE_ERROR_ACCESS_CONFLICT);
  EXPECT_EQ(TEE_RenamePersistentObject(h, std::string(65, 'n').data(), 65),
            TEE_ERROR_BAD_PARAMETERS);
  ASSERT_EQ(TEE_RenamePersistentObject(h, "new", 3), TEE_SUCCESS);
  // The table entry follows the new ID: the held object refuses opens
  // under it, the old ID is gone.
  EXPECT_EQ(Open("new", R | SR), TEE_ERROR_ACCESS_CONFLICT);
  EXPECT_EQ(Open("old", R), TEE_ERROR_ITEM_NOT_FOUND);
  Close(h);
  ASSERT_EQ(Open("new", R, &h), TEE_SUCCESS);
  EXPECT_EQ(ReadAll(h), Bytes(4, 4));
}

TEST_F(GpObjectTest, Enumeration) {
  gpEnumerator* e = nullptr;
  ASSERT_EQ(TEE_AllocatePersistentObjectEnumerator(&e), TEE_SUCCESS);
  uint8_t id[64];
  uint32_t len = 0;
  gpObjectInfo info = {};
  EXPECT_EQ(TEE_GetNextPersistentObject(e, &info, id, &len), TEE_ERROR_ITEM_NOT_FOUND);
  EXPECT_EQ(TEE_StartPersistentObjectEnumerator(e, TEE_STORAGE_PRIVATE), TEE_ERROR_ITEM_NOT_FOUND);
  EXPECT_EQ(TEE_StartPersistentObjectEnumerator(e, 2), TEE_ERROR_ITEM_NOT_FOUND);

  ASSERT_EQ(Create("first", R, Bytes(6, 1)), TEE_SUCCESS);
  ASSERT_EQ(Create("second", R), TEE_SUCCESS);
  for (int pass = 0; pass < 2; ++pass) {  // a second start rescans
    SCOPED_TRACE(pass);
    ASSERT_EQ(TEE_StartPersistentObjectEnumerator(e, TEE_STORAGE_PRIVATE), TEE_SUCCESS);
    std::vector<std::string> seen;
    while (TEE_GetNextPersistentObject(e, &info, id, &len) == TEE_SUCCESS) {
      seen.emplace_back(reinterpret_cast<char*>(id), len);
      if (seen.back() == "first") {
        EXPECT_EQ(info.data_size, 6u);
        EXPECT_EQ(info.handle_flags, 0u);
      }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
  }
  TEE_ResetPersistentObjectEnumerator(e);
  EXPECT_EQ(TEE_GetNextPersistentObject(e, nullptr, id, &len), TEE_ERROR_ITEM_NOT_FOUND);
  EXPECT_EQ(TEE_GetNextPersistentObject(e, nullptr, nullptr, &len), TEE_ERROR_BAD_PARAMETERS);
  TEE_FreePersistentObjectEnumerator(e);
}

}  // namespace
