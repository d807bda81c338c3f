// The RPMB partition layer against the RPMB device of the normal-world
// harness: the open with its provisioning and table load, additions and
// their undo, bounds, owners, handles, the erase and the device
// configuration calls.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstring>
#include <string>
#include <vector>

#include "secure/security/rpmb_test_fixture.h"

namespace {

using normal_world::RpmbDevice;

constexpr uint8_t kAppA[8] = {1, 2, 3, 4, 5, 6, 7, 8};
constexpr uint8_t kAppB[8] = {8, 7, 6, 5, 4, 3, 2, 1};
// K is the default caller of the helpers below, so a test names a caller only when it acts as an
// app.
constexpr uint32_t K = TZBSP_RPMB_CALLER_KERNEL, A = TZBSP_RPMB_CALLER_APP;

// Service calls that reach the device go through Serve, which runs them while the listener answers
// and hands back their result. The optional ident is the app identity the call runs under. Open
// fills device_, and the other helpers pass it on, so Open must come first.
class RpmbPartitionTest : public RpmbTest {
 protected:
  int Open() {
    return Serve([this] { return tzbsp_rpmb_open_device(3, 0, &device_); });
  }
  int Add(uint32_t id, uint16_t sectors, uint32_t caller = K, const uint8_t* ident = nullptr) {
    return Serve([=] { return tzbsp_rpmb_add_partition(&device_, id, sectors, caller); }, ident);
  }
  int OpenPartition(uint32_t id, uint64_t* handle, uint32_t caller = K,
                    const uint8_t* ident = nullptr) {
    return Serve([=] { return tzbsp_rpmb_open_partition(&device_, id, handle, caller); }, ident);
  }
  int Read(uint64_t handle, uint32_t first, uint32_t count, uint8_t* out, uint32_t caller = K,
           const uint8_t* ident = nullptr) {
    // The handle is captured by reference because a by-value capture is const inside the lambda,
    // and its address would be a pointer to const. The reference stays valid, since Serve has the
    // result before this method returns.
    return Serve(
        [=, &handle] { return tzbsp_rpmb_partition_read(&handle, first, count, out, caller); },
        ident);
  }
  int Write(uint64_t handle, uint32_t first, uint32_t count, const uint8_t* in, uint32_t caller = K,
            const uint8_t* ident = nullptr) {
    return Serve(
        [=, &handle] { return tzbsp_rpmb_partition_write(&handle, first, count, in, caller); },
        ident);
  }
  // Image is the service's table in memory, Stored the same table as the device holds it from
  // sector 0 on. Both return references to live data, so a test that compares with an earlier
  // state must take a copy first.
  const tzbsp_rpmb_ptbl& Image() { return tzbsp_rpmb_device_record()->table; }
  const tzbsp_rpmb_ptbl& Stored() { return *reinterpret_cast<tzbsp_rpmb_ptbl*>(dev_->Sector(0)); }

  uint64_t device_ = 0;
};

TEST_F(RpmbPartitionTest, FreshProductionDeviceIsProvisionedAndGetsTheListedPartitions) {
  // The fuses must be set before the open: without them it ends with -14 and no key is derived.
  SecuredFuses();
  dev_->listed = {{"keymaster", 7, 16}, {"dpc", 9, 4}};
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(device_, 1u);
  uint8_t key[32];
  KernelKey(key);
  ASSERT_TRUE(dev_->key_programmed());
  EXPECT_EQ(std::memcmp(dev_->key(), key, 32), 0);
  EXPECT_EQ(soc::FuseRom().Word(0x74178) & (1u << 24), 1u << 24);
  EXPECT_EQ(dev_->exchanges(0x104), 1u);

  const tzbsp_rpmb_device* d = tzbsp_rpmb_device_record();
  EXPECT_EQ(d->state, TZBSP_RPMB_READY);
  EXPECT_EQ(d->total, 512u);
  // The table takes the first 8 sectors and the two partitions 16 + 4 = 20, which leaves 484.
  // Partitions are laid end to end: the first starts at 8, the second at 8 + 16 = 24.
  EXPECT_EQ(d->free, 512u - 8 - 20);
  for (const tzbsp_rpmb_ptbl* t : {&Image(), &Stored()}) {
    EXPECT_EQ(t->magic, 0x4C425450u);
    EXPECT_EQ(t->version, 0x200u);
    EXPECT_EQ(t->given, 20u);
    ASSERT_EQ(t->count, 2u);
    EXPECT_EQ(t->entries[0].id, 7u);
    EXPECT_EQ(t->entries[0].first, 8u);
    EXPECT_EQ(t->entries[1].first, 24u);
  }
  // Listed partitions belong to the app of their name; "dpc" to the kernel.
  uint8_t digest[32];
  // The length 9 leaves out the terminating zero. The owner is the first 8 bytes of the digest, so
  // an app thread with that identity can open the partition below.
  SHA256(reinterpret_cast<const uint8_t*>("keymaster"), 9, digest);
  EXPECT_EQ(std::memcmp(Image().entries[0].owner, digest, 8), 0);
  const uint8_t zero[8] = {};
  EXPECT_EQ(std::memcmp(Image().entries[1].owner, zero, 8), 0);
  uint64_t h = 0;
  EXPECT_EQ(OpenPartition(7, &h, A, digest), 0);

  uint8_t info[32];
  ASSERT_EQ(tzbsp_rpmb_get_info(&device_, info), 0);
  uint32_t w[8];
  std::memcpy(w, info, 32);
  EXPECT_EQ(w[0], 3u);
  EXPECT_EQ(w[5], 512u);
  EXPECT_EQ(w[6], 512u);
  EXPECT_EQ(w[7], 484u);
}

TEST_F(RpmbPartitionTest, OpenWithoutAKey) {
  // An unsecured device takes no hardware-derived key: -14.
  EXPECT_EQ(Open(), -14);
  EXPECT_EQ(tzbsp_rpmb_device_record()->initialised, 0u);
  EXPECT_EQ(tzbsp_rpmb_get_info(&device_, nullptr), -2);
  // Auto-provisioning switched off by the device maker: -21, nothing sent.
  LoadDevcfgFixture("devcfg_fixture_platform");
  // The service still holds state from the first open; both resets come before the second one so
  // that it starts afresh with the new configuration.
  tzbsp_oem_reset();
  tzbsp_rpmb_reset();
  SecuredFuses();
  EXPECT_EQ(Open(), -21);
  EXPECT_EQ(tzbsp_rpmb_device_record()->initialised, 0u);
  EXPECT_EQ(dev_->key_program_requests, 0u);
  EXPECT_FALSE(dev_->key_programmed());
}

TEST_F(RpmbPartitionTest, ListenerOfVersionOneIsAskedAgain) {
  // The last field, false, makes a device that answers only version 1. The open tries version 2
  // first and falls back to 1 when that is refused.
  MakeDevice({RpmbDevice::Type::kEmmc, 512, 2, false});
  Provisioned();
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(dev_->queried_versions, (std::vector<uint32_t>{2, 1}));
  EXPECT_EQ(tzbsp_rpmb_get_device_type(), TZBSP_RPMB_EMMC);
  // Open again: no exchange.
  const uint32_t queries = dev_->exchanges(0x101);
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(dev_->exchanges(0x101), queries);
}

TEST_F(RpmbPartitionTest, FifteenEntryTableIsKept) {
  Provisioned();
  tzbsp_rpmb_ptbl t = {};
  t.magic = TZBSP_RPMB_PTBL_MAGIC;
  // A table of the older version is used as found and not converted: after 14 additions it still
  // says 0x100.
  t.version = TZBSP_RPMB_PTBL_V1;
  t.given = 10;
  t.count = 1;
  t.entries[0] = {5, 1, 10, {}};
  std::memcpy(dev_->Sector(0), &t, 256);
  ASSERT_EQ(Open(), 0);
  // This table takes one sector instead of 8, so partitions start at sector 1. The one entry
  // covers 1 to 10, the next addition starts at 11, and the last of the fourteen at 11 + 13 * 2 =
  // 37.
  EXPECT_EQ(tzbsp_rpmb_device_record()->free, 512u - 1 - 10);
  for (uint32_t id = 100; id < 114; ++id) ASSERT_EQ(Add(id, 2), 0) << id;
  EXPECT_EQ(Add(114, 2), -2);  // the 16th
  EXPECT_EQ(Stored().count, 15u);
  EXPECT_EQ(Stored().version, 0x100u);
  EXPECT_EQ(Stored().entries[1].first, 11u);
  EXPECT_EQ(Stored().entries[14].first, 11u + 13 * 2);
  // Only frame 0 holds the table.
  const uint8_t zero[256] = {};
  EXPECT_EQ(std::memcmp(dev_->Sector(0) + 256, zero, 256), 0);
}

// A 127-entry table spans four sectors: additions write the sectors that
// changed and the header's, and a later boot reads all four back.
TEST_F(RpmbPartitionTest, LargeTableGoesBySector) {
  Provisioned();
  ASSERT_EQ(Open(), 0);
  for (uint32_t id = 1; id <= 70; ++id) ASSERT_EQ(Add(id, 1), 0) << id;
  EXPECT_EQ(std::memcmp(dev_->Sector(0), &Image(), sizeof(tzbsp_rpmb_ptbl)), 0);
  // A copy, because the reset and the second open rewrite the memory Image() refers to.
  const tzbsp_rpmb_ptbl written = Image();
  EXPECT_EQ(written.entries[69].first, 8u + 69);
  tzbsp_rpmb_reset();
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(std::memcmp(&Image(), &written, sizeof(written)), 0);
  EXPECT_EQ(tzbsp_rpmb_device_record()->free, 512u - 8 - 70);
  uint64_t h = 0;
  ASSERT_EQ(OpenPartition(70, &h), 0);
  // The partition is table entry 69, yet its handle is 16: handles number the slots in the order
  // partitions are opened, not the table's entries.
  EXPECT_EQ(h, 16u);
}

TEST_F(RpmbPartitionTest, RefusedAdditionsLeaveTheTable) {
  Provisioned();
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(Add(1, 10), 0);
  const tzbsp_rpmb_ptbl image = Image(), stored = Stored();
  // 512 - 8 - 10 = 494 sectors are free here, so the request for 600 below is refused before the
  // table is touched.
  const uint32_t free = tzbsp_rpmb_device_record()->free;
  // The last case: the device's counter moved on behind the kernel's back,
  // so the device refuses the table write.
  const struct {
    const char* what;
    uint32_t id;
    uint16_t sectors;
    bool counter_moved;
    int result;
  } cases[] = {
      {"id exists", 1, 4, false, -19},
      {"more sectors than free", 2, 600, false, -2},
      {"table write refused", 2, 4, true, -10},
  };
  for (const auto& c : cases) {
    // The service still signs with its old counter value, so the device answers with a counter
    // error, -10. By then the addition has changed the image, which must be put back along with
    // the free count.
    if (c.counter_moved) dev_->set_counter(dev_->counter() + 5);
    EXPECT_EQ(Add(c.id, c.sectors), c.result) << c.what;
    EXPECT_EQ(std::memcmp(&Image(), &image, sizeof(image)), 0) << c.what;
    EXPECT_EQ(std::memcmp(&Stored(), &stored, sizeof(stored)), 0) << c.what;
    EXPECT_EQ(tzbsp_rpmb_device_record()->free, free) << c.what;
  }
  // The failed write read the counter again: the next addition goes through.
  EXPECT_EQ(Add(2, 4), 0);
  EXPECT_EQ(Stored().count, 2u);

  // A table write that fails as a bad answer (-2) is reported like any
  // other write failure, with its result.
  const tzbsp_rpmb_ptbl before = Image();
  // Byte 0 belongs to the command word, so the answer seems to be for another command.
  dev_->tamper = [](uint8_t* b, size_t) { b[0] ^= 0xff; };
  EXPECT_EQ(Add(5, 4), -2);
  EXPECT_EQ(std::memcmp(&Image(), &before, sizeof(before)), 0);
  EXPECT_TRUE(Logged("(5000011)"));
  // The logged value is -2 as a 64-bit number.
  EXPECT_TRUE(Logged("(5000017 fffffffffffffffe)"));
}

TEST_F(RpmbPartitionTest, TransfersStayInsideThePartition) {
  Provisioned();
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(Add(3, 4), 0);
  uint64_t h = 0;
  ASSERT_EQ(OpenPartition(3, &h), 0);
  std::vector<uint8_t> data(1024), out(1024);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
  // The partition has 4 sectors, so 3 + 1 fits and 3 + 2 does not. In 32 bits 0xffffffff + 2 wraps
  // to 1, which would look like a valid end; it must be refused all the same. A count of 0 gives
  // its own result, -1.
  const struct {
    uint32_t first, count;
    int result;
  } cases[] = {{3, 1, 0}, {2, 2, 0}, {4, 1, -2}, {3, 2, -2}, {0, 0, -1}, {0xffffffff, 2, -2}};
  for (const auto& c : cases) {
    EXPECT_EQ(Write(h, c.first, c.count, data.data()), c.result) << c.first << "+" << c.count;
    EXPECT_EQ(Read(h, c.first, c.count, out.data()), c.result) << c.first << "+" << c.count;
    if (c.result == 0) {
      EXPECT_EQ(std::memcmp(out.data(), data.data(), c.count * 512), 0);
      // Sector numbers are relative to the partition, which starts at device sector 8: first = 3
      // lands in sector 11.
      EXPECT_EQ(std::memcmp(dev_->Sector(8 + c.first), data.data(), c.count * 512), 0);
    }
  }
  EXPECT_EQ(Read(h, 0, 1, nullptr), -2);
  // 15 lies below the first handle, 16 + 127 is one past the last slot, and 17 is in range but its
  // slot was never bound.
  for (uint64_t bad : {uint64_t{15}, uint64_t{16 + 127}, uint64_t{17}}) {
    EXPECT_EQ(Read(bad, 0, 1, out.data()), -2) << bad;
  }
}

TEST_F(RpmbPartitionTest, AppsUseOnlyTheirOwnPartitions) {
  Provisioned();
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(Add(0x11, 2, A, kAppA), 0);
  EXPECT_EQ(std::memcmp(Image().entries[0].owner, kAppA, 8), 0);
  uint64_t h = 0, other = 0;
  ASSERT_EQ(OpenPartition(0x11, &h, A, kAppA), 0);
  EXPECT_EQ(OpenPartition(0x11, &other, A, kAppB), -22);
  uint8_t out[512];
  // The owner is checked on each transfer as well as at the open: a handle that app A obtained
  // does not work for app B.
  EXPECT_EQ(Read(h, 0, 1, out, A, kAppB), -22);
  EXPECT_EQ(Write(h, 0, 1, out, A, kAppB), -22);
  EXPECT_EQ(Read(h, 0, 1, out, A, kAppA), 0);
  // Kernel modules pass unchecked; their partitions have the kernel's
  // (zero) owner, which no app thread has.
  EXPECT_EQ(Read(h, 0, 1, out, K, kAppB), 0);
  // The caller kind decides the owner, not the thread's identity: this runs as app B but as a
  // kernel call, so B cannot open the partition afterwards.
  ASSERT_EQ(Add(0x12, 2, K, kAppB), 0);
  const uint8_t zero[8] = {};
  EXPECT_EQ(std::memcmp(Image().entries[1].owner, zero, 8), 0);
  EXPECT_EQ(OpenPartition(0x12, &other, A, kAppB), -22);
  EXPECT_EQ(OpenPartition(0x99, &other), -4);
}

TEST_F(RpmbPartitionTest, HandlesAreSlotsPlusSixteen) {
  Provisioned();
  ASSERT_EQ(Open(), 0);
  // Each partition has as many sectors as its id.
  for (uint32_t id = 1; id <= 3; ++id) ASSERT_EQ(Add(id, static_cast<uint16_t>(id)), 0);
  uint64_t h[4] = {};
  for (uint32_t id = 1; id <= 3; ++id) ASSERT_EQ(OpenPartition(id, &h[id]), 0);
  EXPECT_EQ(h[1], 16u);
  EXPECT_EQ(h[3], 18u);
  uint64_t again = 0;
  // Opening a bound partition again gives its old handle and takes no new slot.
  ASSERT_EQ(OpenPartition(1, &again), 0);
  EXPECT_EQ(again, 16u);
  uint8_t info[28];
  ASSERT_EQ(tzbsp_rpmb_get_partition_info(&h[3], info), 0);
  uint32_t w[7];
  std::memcpy(w, info, 28);
  EXPECT_EQ(w[0], 3u);
  EXPECT_EQ(w[5], 512u);
  EXPECT_EQ(w[6], 3u);
  // Every slot bound: the 128th distinct partition gets no handle.
  tzbsp_rpmb_device other = {};
  uint64_t x = 0;
  // The slots are shared by all devices: three are bound above, and entries 3 to 126 of this
  // second device take the other 124, up to handle 16 + 126 = 142. Entry 0 of this device is not
  // the partition bound as 16, so it needs a slot and gets -6.
  for (uint32_t e = 3; e < 127; ++e) ASSERT_EQ(tzbsp_rpmb_alloc_handle(&other, e, &x), 0) << e;
  EXPECT_EQ(x, 16u + 126);
  EXPECT_EQ(tzbsp_rpmb_alloc_handle(&other, 0, &x), -6);
  // The entry index is checked before the search for a slot, hence -2 and not -6 though the slots
  // are full.
  EXPECT_EQ(tzbsp_rpmb_alloc_handle(&other, 127, &x), -2);
  // With all slots taken, a partition that is already bound can still be opened.
  ASSERT_EQ(OpenPartition(2, &again), 0);
  EXPECT_EQ(again, 17u);
}

TEST_F(RpmbPartitionTest, EraseZeroesUsedSectorsOfUnsecuredDevicesOnly) {
  Provisioned();
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(Add(1, 2), 0);
  uint64_t h = 0;
  ASSERT_EQ(OpenPartition(1, &h), 0);
  std::vector<uint8_t> data(1024, 0x5c);
  ASSERT_EQ(Write(h, 0, 2, data.data()), 0);
  ASSERT_EQ(Serve([] { return tzbsp_rpmb_erase(); }), 0);
  // Used sectors are the 8 of the table and the 2 of the partition, 10 in all.
  const std::vector<uint8_t> zero(10 * 512, 0);
  EXPECT_EQ(std::memcmp(dev_->Sector(0), zero.data(), zero.size()), 0);
  EXPECT_EQ(tzbsp_rpmb_device_record()->initialised, 0u);
  // The erase closes the device, so handles from before it are dead.
  EXPECT_EQ(Read(h, 0, 1, data.data()), -2);

  // A secured device is never erased.
  tzbsp_rpmb_reset();
  SecuredFuses();
  const size_t writes = dev_->writes.size();
  EXPECT_EQ(Serve([] { return tzbsp_rpmb_erase(); }), -1);
  EXPECT_EQ(dev_->writes.size(), writes);
  EXPECT_TRUE(Logged("(5000024)"));
}

TEST_F(RpmbPartitionTest, DeviceConfiguration) {
  MakeDevice({RpmbDevice::Type::kUfs, 512, 4, true});
  Provisioned();
  ASSERT_EQ(Open(), 0);
  tzbsp_rpmb_config_record rec = {};
  rec.bytes[0] = 2;  // logical unit
  rec.bytes[1] = 5;
  const uint32_t writes = dev_->exchanges(0x103);
  EXPECT_EQ(Serve([&] { return tzbsp_rpmb_config_write(&rec); }), -2);
  EXPECT_EQ(dev_->exchanges(0x103), writes);  // nothing sent

  rec.bytes[1] = 2;
  // Record entries are 14 bytes and start at byte 2, so entry 1 starts at 16: enable, type, 8-byte
  // start address, 4-byte block count.
  rec.bytes[2 + 14] = 1;  // entry 1: enabled, type 2
  rec.bytes[3 + 14] = 2;
  const uint64_t lba = 0x0102030405060708;
  const uint32_t blocks = 0x0a0b0c0d;
  // Address and count go in as host-order integers; the service turns them big-endian for the
  // device. Every byte differs, so a wrong order would show.
  std::memcpy(rec.bytes + 4 + 14, &lba, 8);
  std::memcpy(rec.bytes + 12 + 14, &blocks, 4);
  ASSERT_EQ(Serve([&] { return tzbsp_rpmb_config_write(&rec); }), 0);
  const uint8_t* c = dev_->config_block();
  EXPECT_EQ(c[0], 2);
  EXPECT_EQ(c[1], 32);
  // The type sits above the enable bit: 2 << 1 | 1 = 5.
  EXPECT_EQ(c[32], 2 << 1 | 1);
  const uint8_t be[12] = {1, 2, 3, 4, 5, 6, 7, 8, 0x0a, 0x0b, 0x0c, 0x0d};
  EXPECT_EQ(std::memcmp(c + 36, be, 12), 0);
  // The configuration write is authenticated with the write counter too, so the kept value must
  // still match the device's.
  EXPECT_EQ(tzbsp_rpmb_get_counter(), dev_->counter());

  tzbsp_rpmb_config_record back = {};
  // The caller names the logical unit to read; the rest of the record is filled in. Unlike the
  // write, the read does not convert address and count, so a record read back cannot be written
  // again without swapping them.
  back.bytes[0] = 2;
  ASSERT_EQ(Serve([&] { return tzbsp_rpmb_config_read(&back); }), 0);
  EXPECT_EQ(back.bytes[1], 2);
  EXPECT_EQ(back.bytes[16], 1);
  EXPECT_EQ(back.bytes[17], 2);
  EXPECT_EQ(std::memcmp(back.bytes + 18, be, 12), 0);  // as the device holds them
}

}  // namespace
