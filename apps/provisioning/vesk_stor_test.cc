// The storage partition client over the harness's storage devices
// (listener 0x2001) and the replay-protected device model.
#include "apps/provisioning/vesk_stor.h"

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "apps/provisioning/testing/storage_fixture.h"

namespace {

using prov_testing::StorageFixture;

class VeskStorTest : public ::testing::Test {
 protected:
  uint64_t OpenDevice(uint8_t tag, int32_t* result = nullptr) {
    uint8_t id[16] = {};
    id[0] = tag;
    uint64_t device = 0;
    const int32_t r = vesk_stor_open_device(1, id, &device);
    if (result != nullptr) *result = r;
    return device;
  }
  uint32_t Word(const std::vector<uint8_t>& s, size_t at) {
    uint32_t v;
    memcpy(&v, s.data() + at, 4);
    return v;
  }
  StorageFixture f;
};

// Partition numbers 1-15 are the app's own slots, 16-142 the kernel's;
// anything else is refused without a request.
TEST_F(VeskStorTest, PartitionNumbersChooseTheSide) {
  uint64_t device = 0, partition = 0;
  ASSERT_EQ(vesk_stor_open_device(VESK_STOR_KIND_RPMB, nullptr, &device), 0);
  EXPECT_EQ(device, 1u);
  EXPECT_EQ(vesk_stor_open_partition(&device, 0x1234, &partition), VESK_STOR_NOT_FOUND);
  ASSERT_EQ(vesk_stor_add_partition(&device, 0x1234, 2), 0);
  ASSERT_EQ(vesk_stor_open_partition(&device, 0x1234, &partition), 0);
  ASSERT_EQ(partition, 16u);
  uint8_t sector[512] = {};
  struct Case {
    uint64_t number;
    int32_t want;
  } cases[] = {{0, -2}, {143, -2}, {15, -2}, {16, 0}, {142, -2}};
  for (const Case& c : cases) {
    const uint32_t before = f.session.env.listener_requests;
    EXPECT_EQ(vesk_stor_read_sectors(&c.number, 0, 1, sector), c.want) << c.number;
    EXPECT_EQ(f.session.env.listener_requests, before) << c.number;
  }
}

// A device whose sector 0 holds no table is zeroed over all its sectors
// and given the listener's initial partitions; one with a table keeps its
// data when it is opened again.
TEST_F(VeskStorTest, BlankDeviceIsWipedAndPartitioned) {
  f.devices.total_sectors = 40;
  f.devices.initial_partitions = {{7, 4}, {9, 10}};
  int32_t r = 0;
  uint64_t device = OpenDevice(1, &r);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(device, 2u);
  std::vector<uint8_t> ptbl = f.devices.Sector(1, 0);
  EXPECT_EQ(memcmp(ptbl.data(), "PTBL", 4), 0);
  EXPECT_EQ(Word(ptbl, 4), 0x100u);
  EXPECT_EQ(Word(ptbl, 8), 14u);  // sectors given
  EXPECT_EQ(Word(ptbl, 12), 2u);  // partitions
  EXPECT_EQ(Word(ptbl, 16), 7u);
  EXPECT_EQ(Word(ptbl, 20), 1u | 4u << 16);  // first sector 1, 4 sectors
  EXPECT_EQ(Word(ptbl, 32), 9u);
  EXPECT_EQ(Word(ptbl, 36), 5u | 10u << 16);
  vesk_stor_device_info info = {};
  ASSERT_EQ(vesk_stor_get_device_info(&device, &info), 0);
  EXPECT_EQ(info.total_sectors, 40u);
  EXPECT_EQ(info.free_sectors, 40u - 1 - 14);

  // Data on a partitioned device survives a new load of the app.
  f.devices.PutSector(1, 30, std::vector<uint8_t>(512, 0xab));
  vesk_stor_reset();
  device = OpenDevice(1, &r);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(f.devices.Sector(1, 30), std::vector<uint8_t>(512, 0xab));
  ASSERT_EQ(vesk_stor_get_device_info(&device, &info), 0);
  EXPECT_EQ(info.free_sectors, 25u);

  // Without "PTBL" in sector 0 the device counts as blank and is wiped.
  f.devices.PutSector(1, 0, std::vector<uint8_t>(512, 0x11));
  vesk_stor_reset();
  OpenDevice(1, &r);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(f.devices.Sector(1, 30), std::vector<uint8_t>(512, 0));
  EXPECT_EQ(memcmp(f.devices.Sector(1, 0).data(), "PTBL", 4), 0);
}

// A blank device the listener names no partitions for still gets its empty
// table in sector 0, so that the next load of the app finds it and does not
// wipe the device again.
TEST_F(VeskStorTest, BlankDeviceWithoutInitialPartitionsKeepsItsEmptyTable) {
  f.devices.total_sectors = 40;
  int32_t r = 0;
  uint64_t device = OpenDevice(1, &r);
  ASSERT_EQ(r, 0);
  std::vector<uint8_t> want(512, 0);
  memcpy(want.data(), "PTBL", 4);
  want[5] = 1;  // version 0x100
  EXPECT_EQ(f.devices.Sector(1, 0), want);
  vesk_stor_device_info info = {};
  ASSERT_EQ(vesk_stor_get_device_info(&device, &info), 0);
  EXPECT_EQ(info.free_sectors, 39u);

  vesk_stor_reset();
  f.devices.log.clear();
  OpenDevice(1, &r);
  ASSERT_EQ(r, 0);
  for (const auto& req : f.devices.log) EXPECT_NE(req.command, 0x403u) << "nothing is written";
}

// One read of sector 0 that comes back without the table (zeros, or other
// bytes than a second read gives) wipes nothing: the table of the second
// read is used, and answers that disagree refuse the open.
TEST_F(VeskStorTest, OneBadTableReadWipesNothing) {
  f.devices.total_sectors = 40;
  f.devices.initial_partitions = {{7, 4}};
  int32_t r = 0;
  OpenDevice(1, &r);
  ASSERT_EQ(r, 0);
  f.devices.PutSector(1, 3, std::vector<uint8_t>(512, 0xab));
  struct Case {
    const char* what;
    uint32_t bad_reads;  // reads of sector 0 answered with zeros
    int32_t want;
  } cases[] = {{"one zero answer", 1, 0},
               {"a zero answer, then a different one", 2, VESK_STOR_BAD_ARG}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t bad = c.bad_reads, reads = 0;
    f.session.env.listener = [&](uint32_t id, uint8_t* buffer, size_t length) {
      const int64_t answer = f.nw.ServeListener(id, buffer, length);
      uint32_t command = 0;
      memcpy(&command, buffer, 4);
      if (id == 0x2001 && command == 0x402 && ++reads <= bad) {
        uint32_t offset = 0;
        memcpy(&offset, buffer + 16, 4);
        // The second bad answer differs from the first.
        memset(buffer + offset, reads == 1 ? 0 : 0x5a, 512);
      }
      return answer;
    };
    vesk_stor_reset();
    OpenDevice(1, &r);
    EXPECT_EQ(r, c.want);
    EXPECT_EQ(f.devices.Sector(1, 3), std::vector<uint8_t>(512, 0xab));
    EXPECT_EQ(memcmp(f.devices.Sector(1, 0).data(), "PTBL", 4), 0);
  }
}

TEST_F(VeskStorTest, ThreeDeviceSlots) {
  int32_t r = 0;
  for (uint8_t tag = 1; tag <= 3; ++tag) {
    EXPECT_EQ(OpenDevice(tag, &r), tag + 1u);
    EXPECT_EQ(r, 0);
  }
  OpenDevice(4, &r);
  EXPECT_EQ(r, VESK_STOR_NO_SLOT);
  EXPECT_EQ(OpenDevice(2, &r), 3u);  // a known identifier keeps its number
  EXPECT_EQ(r, 0);
}

TEST_F(VeskStorTest, AddingPartitions) {
  f.devices.total_sectors = 1000;
  uint64_t device = OpenDevice(1);
  ASSERT_EQ(vesk_stor_add_partition(&device, 5, 999), 0);
  vesk_stor_device_info info = {};
  ASSERT_EQ(vesk_stor_get_device_info(&device, &info), 0);
  EXPECT_EQ(info.free_sectors, 0u);
  EXPECT_EQ(vesk_stor_add_partition(&device, 6, 1), VESK_STOR_BAD_ARG);

  // A duplicate id changes nothing, on the device or in the app.
  f.devices.total_sectors = 100;
  device = OpenDevice(2);
  ASSERT_EQ(vesk_stor_add_partition(&device, 8, 10), 0);
  const std::vector<uint8_t> before = f.devices.Sector(2, 0);
  EXPECT_EQ(vesk_stor_add_partition(&device, 8, 3), VESK_STOR_DUPLICATE);
  EXPECT_EQ(f.devices.Sector(2, 0), before);
  ASSERT_EQ(vesk_stor_get_device_info(&device, &info), 0);
  EXPECT_EQ(info.free_sectors, 100u - 1 - 10);
  // A failed table write leaves the table as it was.
  f.devices.forced_status = 5;
  EXPECT_EQ(vesk_stor_add_partition(&device, 9, 3), 5);
  f.devices.forced_status = 0;
  uint64_t partition = 0;
  EXPECT_EQ(vesk_stor_open_partition(&device, 9, &partition), VESK_STOR_NOT_FOUND);
  ASSERT_EQ(vesk_stor_get_device_info(&device, &info), 0);
  EXPECT_EQ(info.free_sectors, 89u);
}

TEST_F(VeskStorTest, ReadsAndWritesStayInsideThePartition) {
  uint64_t device = OpenDevice(1), partition = 0, again = 0;
  ASSERT_EQ(vesk_stor_add_partition(&device, 3, 4), 0);
  ASSERT_EQ(vesk_stor_add_partition(&device, 4, 4), 0);
  ASSERT_EQ(vesk_stor_open_partition(&device, 4, &partition), 0);
  ASSERT_EQ(vesk_stor_open_partition(&device, 4, &again), 0);
  EXPECT_EQ(again, partition);
  std::vector<uint8_t> data(4 * 512);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
  ASSERT_EQ(vesk_stor_write_sectors(&partition, 0, 4, data.data()), 0);
  // Partition 4 starts after partition 3: device sectors 5 to 8.
  EXPECT_EQ(f.devices.Sector(1, 5), std::vector<uint8_t>(data.begin(), data.begin() + 512));
  struct Case {
    uint32_t first, count;
    int32_t want;
  } cases[] = {{0, 0, -1}, {3, 1, 0}, {4, 1, -2}, {0, 5, -2}, {2, 3, -2}, {0, 4, 0}};
  std::vector<uint8_t> back(4 * 512);
  for (const Case& c : cases) {
    EXPECT_EQ(vesk_stor_read_sectors(&partition, c.first, c.count, back.data()), c.want)
        << c.first << "+" << c.count;
  }
  EXPECT_EQ(back, data);
  vesk_stor_partition_info info = {};
  ASSERT_EQ(vesk_stor_get_partition_info(&partition, &info), 0);
  EXPECT_EQ(info.sectors, 4u);
  EXPECT_EQ(info.sector_size, 512u);
}

// Transfers go in chunks of (largest transfer - 1024) / 512 sectors; a
// listener whose largest transfer leaves no whole sector is refused at open.
TEST_F(VeskStorTest, ChunksFollowTheLargestTransfer) {
  f.devices.largest_transfer = 4096;  // 6 sectors a message
  uint64_t device = OpenDevice(1), partition = 0;
  ASSERT_EQ(vesk_stor_add_partition(&device, 1, 20), 0);
  ASSERT_EQ(vesk_stor_open_partition(&device, 1, &partition), 0);
  std::vector<uint8_t> data(14 * 512, 0x5c);
  f.devices.log.clear();
  ASSERT_EQ(vesk_stor_write_sectors(&partition, 2, 14, data.data()), 0);
  ASSERT_EQ(f.devices.log.size(), 3u);
  const uint32_t want[3][2] = {{3, 6}, {9, 6}, {15, 2}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(f.devices.log[i].command, 0x403u);
    EXPECT_EQ(f.devices.log[i].first, want[i][0]);
    EXPECT_EQ(f.devices.log[i].count, want[i][1]);
  }
  struct Case {
    uint32_t largest;
    int32_t want;
  } cases[] = {{1536, -2}, {1024, -2}, {100, -2}, {1537, 0}, {0xffffffff, 0}};
  uint8_t tag = 2;
  for (const Case& c : cases) {
    f.devices.largest_transfer = c.largest;
    int32_t r = 0;
    OpenDevice(tag, &r);
    EXPECT_EQ(r, c.want) << c.largest;
    if (r == 0) ++tag;
  }
  // A largest transfer near 4 GB still moves data in bounded messages (the
  // blank device's wipe above went in chunks of at most 2048 sectors).
  for (const auto& req : f.devices.log) EXPECT_LE(req.count, 2048u);
}

}  // namespace
