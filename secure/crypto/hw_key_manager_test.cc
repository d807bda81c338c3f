// The key-manager service over the key-manager model with a stepped clock:
// sessions, cache slots and key read-out, the command set's sizes and the
// mailbox limits.
#include "secure/crypto/hw_key_manager.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "platform/soc/km_model.h"
#include "secure/crypto/crypto_test_fixture.h"

namespace {

class KeyManagerTest : public CryptoTest {
 protected:
  void SetUp() override {
    CryptoTest::SetUp();
    tz_km_forget();
    soc::Reg(SYSREG_CNTPCT_EL0) = 1000000;  // any start
  }
  void TearDown() override {
    for (void* h : handles_) tz_km_deinit(h);
    tz_km_forget();
    CryptoTest::TearDown();
  }

  void* NewHandle() {
    void* h = nullptr;
    EXPECT_EQ(tz_km_init(&h), 0);
    handles_.push_back(h);
    return h;
  }
  static void StepMs(uint64_t ms) {
    soc::Reg(SYSREG_CNTPCT_EL0) += ms * 1000 * tzbsp_layout::kCounterTicksPer10Us / 10;
  }
  // Command 5 (4 bytes), reserving a slot when asked.
  static int Run(void* h, bool reserve, uint32_t tag = 0x55) {
    uint8_t buf[4] = {};
    return tz_km_cmd_service(h, 5, reserve ? 1 : 0, tag, buf, sizeof(buf));
  }

  std::vector<void*> handles_;
};

TEST_F(KeyManagerTest, OneSessionAtATimeHandedOnAfter100Ms) {
  void* first = NewHandle();
  void* second = NewHandle();
  ASSERT_EQ(tz_km_open_cm_session(first), 0);
  EXPECT_EQ(Run(first, false), 0);
  StepMs(50);
  EXPECT_EQ(tz_km_open_cm_session(second), -16);
  EXPECT_EQ(Run(second, false), -19);
  StepMs(100);
  EXPECT_EQ(tz_km_open_cm_session(second), 0);
  EXPECT_EQ(Run(second, false), 0);
  EXPECT_EQ(Run(first, false), -19);

  // Null handles, and a closed session that another handle takes at once.
  EXPECT_EQ(tz_km_open_cm_session(nullptr), -13);
  EXPECT_EQ(Run(nullptr, false), -13);
  EXPECT_EQ(tz_km_close_cm_session(nullptr), -13);
  EXPECT_EQ(tz_km_deinit(nullptr), -13);
  EXPECT_EQ(tz_km_init(nullptr), -13);
  ASSERT_EQ(tz_km_close_cm_session(second), 0);
  EXPECT_EQ(tz_km_open_cm_session(first), 0);
}

TEST_F(KeyManagerTest, SlotsAreHeldFor100MsThenReclaimed) {
  soc::KeyManager().SetSlotCount(2);
  void* h = NewHandle();
  ASSERT_EQ(tz_km_open_cm_session(h), 0);
  uint32_t count = 0;
  const tz_km_slot* slots = tz_km_slots(&count);
  ASSERT_EQ(count, 2u);
  ASSERT_EQ(Run(h, true, 0x11), 0);
  StepMs(60);
  ASSERT_EQ(Run(h, true, 0x12), 0);
  EXPECT_TRUE(slots[0].in_use && slots[1].in_use);
  EXPECT_EQ(slots[1].tag, 0x12u);
  StepMs(39);  // slot 0 taken 99 ms ago
  EXPECT_EQ(Run(h, true, 0x13), -15);
  StepMs(2);
  ASSERT_EQ(Run(h, true, 0x13), 0);
  EXPECT_EQ(slots[0].tag, 0x13u);

  // The slot's key: read once through the window, then the slot is free
  // and the table entry emptied.
  const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  soc::KeyManager().DeliverKey(0, 0x13, key, sizeof(key));
  uint8_t out[32] = {};
  EXPECT_EQ(tz_km_getkey(h, out, 24, 0x13), -(11 + 0x0a000800));
  EXPECT_EQ(tz_km_getkey(h, out, 32, 0x13), -(11 + 0x0a000700));  // a 128-bit key
  EXPECT_EQ(tz_km_getkey(h, out, 16, 0x14), -17);
  ASSERT_EQ(tz_km_getkey(h, out, 16, 0x13), 0);
  EXPECT_EQ(0, memcmp(out, key, 16));
  EXPECT_FALSE(slots[0].in_use);
  EXPECT_FALSE(soc::KeyManager().SlotPresent(0));

  // Another handle owns no slot; slot 1's key is not present yet.
  void* other = NewHandle();
  EXPECT_EQ(tz_km_getkey(other, out, 16, 0x12), -18);
  EXPECT_EQ(tz_km_getkey(h, out, 16, 0x12), -(11 + 0x0a000500));
}

TEST_F(KeyManagerTest, ReleasedHandleLeavesNoSessionOrSlotBehind) {
  void* first = nullptr;
  ASSERT_EQ(tz_km_init(&first), 0);
  ASSERT_EQ(tz_km_open_cm_session(first), 0);
  ASSERT_EQ(Run(first, true, 0x21), 0);
  ASSERT_EQ(tz_km_deinit(first), 0);
  // The next handle may well get the same address; it inherits nothing.
  void* next = NewHandle();
  uint8_t out[16];
  EXPECT_EQ(tz_km_getkey(next, out, 16, 0x21), -18);
  EXPECT_EQ(Run(next, false), -19);
  EXPECT_EQ(tz_km_open_cm_session(next), 0);
}

TEST_F(KeyManagerTest, UnreadableSlotCountFailsTheStart) {
  soc::KeyManager().SetTableError(true);
  void* h = nullptr;
  EXPECT_EQ(tz_km_init(&h), -(11 + 0x0a000400));
  EXPECT_EQ(tz_km_slots(nullptr), nullptr);
}

TEST_F(KeyManagerTest, CommandSizesAndRegisterReads) {
  void* h = NewHandle();
  ASSERT_EQ(tz_km_open_cm_session(h), 0);
  uint8_t buf[2318] = {};
  EXPECT_EQ(tz_km_cmd_service(h, 0, 0, 0, buf, 23), -3 - 30001);
  EXPECT_EQ(tz_km_cmd_service(h, 14, 0, 0, buf, 24), -6 - 30001);
  EXPECT_EQ(tz_km_cmd_service(h, 0, 0, 0, nullptr, 24), -2 - 30001);
  EXPECT_EQ(tz_km_cmd_service(h, 9, 0, 0, buf, 2317), -3 - 30001);

  soc::KeyManagerModel& km = soc::KeyManager();
  km.SetRegister(0x03c, 0xffffffff);
  ASSERT_EQ(tz_km_cmd_service(h, 5, 0, 0, buf, 4), 0);
  EXPECT_EQ(buf[0] | buf[1] << 8 | buf[2] << 16 | uint32_t{buf[3]} << 24, 0x8000003fu);
}

// The records of the read commands, as the compiler lays their fields out
// at natural alignment (little-endian, gaps zero).
struct Ident {
  uint16_t a;
  uint8_t b_high;
  uint16_t b;
  uint64_t id1, id2;
};
struct Status {
  uint8_t state;
  uint32_t flags, status;
  uint8_t fields[16];
  uint8_t bits;
};
struct LastResult {
  uint8_t r2, r0_low, r0_high;
  uint16_t r0_top, r1_low, r1_high;
};
struct ResultAndCounters {
  LastResult last;
  uint32_t counters[3];
};
static_assert(sizeof(Ident) == 24 && sizeof(Status) == 32 && sizeof(LastResult) == 10 &&
                  sizeof(ResultAndCounters) == 24,
              "the command sizes");

template <typename T>
std::vector<uint8_t> Record(const T& value) {
  std::vector<uint8_t> bytes(sizeof(T));
  memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}

// Commands 0, 1, 2 and 12 write every byte of their records at the fields'
// natural offsets, over a buffer that held other bytes before.
TEST_F(KeyManagerTest, ReadCommandsLayTheirFieldsOutAtNaturalAlignment) {
  void* h = NewHandle();
  ASSERT_EQ(tz_km_open_cm_session(h), 0);
  soc::KeyManagerModel& km = soc::KeyManager();
  const std::pair<uint64_t, uint32_t> kRegisters[] = {
      {0x000, 0xdead1234}, {0x004, 0x00ab5678}, {0x00c, 0xffffffff}, {0x010, 0x0badf00d},
      {0x014, 0xe4e4c6a5}, {0x018, 0xf1e2c3d4}, {0x01c, 0x87654321}, {0x034, 0x1234569a},
      {0x038, 0xfffffffe}, {0x070, 0x01020304}, {0x074, 0x05060708}, {0x078, 0x090a0b0c},
      {0x0f0, 0x11223344}, {0x0f4, 0x55667788}, {0x0f8, 0x99aabbcc}, {0x0fc, 0xffffddee}};
  for (const auto& r : kRegisters) km.SetRegister(r.first, r.second);

  Ident ident{};
  ident.a = 0x1234;
  ident.b_high = 0xab;
  ident.b = 0x5678;
  ident.id1 = 0x5566778811223344ull;
  ident.id2 = 0x0000ddee99aabbccull;
  Status status{};
  status.state = 1;
  status.flags = 0x111111;
  status.status = 0x0badf00d;
  for (uint32_t i = 0; i < 16; ++i) status.fields[i] = (0xe4e4c6a5u >> (2 * i)) & 3;
  status.bits = 2;
  LastResult last{};
  last.r2 = 0x9a;
  last.r0_low = 0xd4;
  last.r0_high = 0xc3;
  last.r0_top = 0x71e2;
  last.r1_low = 0x4321;
  last.r1_high = 0x8765;
  ResultAndCounters with_counters{};
  with_counters.last = last;
  with_counters.counters[0] = 0x01020304;
  with_counters.counters[1] = 0x05060708;
  with_counters.counters[2] = 0x090a0b0c;

  const struct {
    uint32_t command;
    std::vector<uint8_t> expected;
  } kCases[] = {
      {0, Record(ident)}, {1, Record(status)}, {2, Record(last)}, {12, Record(with_counters)}};
  for (const auto& c : kCases) {
    std::vector<uint8_t> buf(c.expected.size(), 0xee);
    buf[0] = 0x00;  // command 12's argument
    ASSERT_EQ(tz_km_cmd_service(h, c.command, 0, 0, buf.data(), buf.size()), 0) << c.command;
    EXPECT_EQ(buf, c.expected) << "command " << c.command;
  }
}

// A key manager as the register table describes it and nothing more: plain
// registers, the state at 0x008, command 1 (reset) resting in state 1 and
// command 4 moving to state 16, where it stays.
class TableKeyManager : public soc::Model {
 public:
  uint32_t Read32(uint64_t offset) override { return regs_[offset]; }
  void Write32(uint64_t offset, uint32_t value) override {
    regs_[offset] = value;
    if (offset != 0x028) return;
    if ((value & 0xff) == 1) regs_[0x008] = 1;
    if ((value & 0xff) == 4) regs_[0x008] = 16;
  }
  std::map<uint64_t, uint32_t> regs_ = {{0x008, 1}};
};

// Command 13 reads the status bits once the manager has reached state 16.
TEST_F(KeyManagerTest, CommandThirteenOnAManagerThatStaysInSixteen) {
  TableKeyManager table;
  table.regs_[0x03c] = 0x8000f02a;
  soc::AttachModel(TZ_KM_MAILBOX, 0x100, &table);
  void* h = NewHandle();
  ASSERT_EQ(tz_km_open_cm_session(h), 0);
  uint8_t buf[4] = {0xee, 0xee, 0xee, 0xee};
  ASSERT_EQ(tz_km_cmd_service(h, 13, 0, 0, buf, sizeof(buf)), 0);
  EXPECT_EQ(table.regs_[0x028] & 0xff, 4u);
  EXPECT_EQ(table.regs_[0x008], 16u);
  const uint8_t expected[4] = {0x2a, 0x00, 0x00, 0x80};
  EXPECT_EQ(0, memcmp(buf, expected, 4));
}

TEST_F(KeyManagerTest, BlobAndRequestExchanges) {
  void* h = NewHandle();
  ASSERT_EQ(tz_km_open_cm_session(h), 0);
  soc::KeyManagerModel& km = soc::KeyManager();
  auto answer_byte = [](uint32_t i) {
    return static_cast<uint8_t>(soc::KeyManagerModel::Answer(i / 4) >> (8 * (i % 4)));
  };

  std::vector<uint8_t> blob(1030);
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<uint8_t>(i * 13);
  std::vector<uint8_t> buf = blob;
  ASSERT_EQ(tz_km_cmd_service(h, 7, 0, 0, buf.data(), 1030), 0);
  ASSERT_EQ(km.data_in().size(), 258u);
  EXPECT_EQ(km.data_in()[0], 0x271a0d00u);
  EXPECT_EQ(km.data_in()[257], uint32_t{blob[1028]} | uint32_t{blob[1029]} << 8);
  for (uint32_t i = 0; i < 1024; ++i) ASSERT_EQ(buf[5 + i], answer_byte(i)) << i;
  EXPECT_EQ(buf[1029], answer_byte(1024));
  EXPECT_EQ(km.state(), 1u);

  buf = blob;
  ASSERT_EQ(tz_km_cmd_service(h, 8, 0, 0, buf.data(), 1030), 0);
  EXPECT_EQ(buf[1029], answer_byte(0));
  EXPECT_EQ(buf[5], blob[5]);  // only the status comes back

  std::vector<uint8_t> request(2318);
  for (uint32_t c : {9u, 10u, 11u}) {
    ASSERT_EQ(tz_km_cmd_service(h, c, 0, 0, request.data(), 2318), 0) << c;
    EXPECT_EQ(km.data_in().size(), 513u);
    EXPECT_EQ(km.last_command(), c << 8 | 3);
    for (uint32_t i = 0; i < 266; ++i) ASSERT_EQ(request[2052 + i], answer_byte(i)) << i;
  }
  // Command 12 passes the first byte's low four bits; 13 runs command 4.
  buf.assign(24, 0);
  buf[0] = 0xf7;
  ASSERT_EQ(tz_km_cmd_service(h, 12, 0, 0, buf.data(), 24), 0);
  EXPECT_EQ(km.last_command(), 0x706u);
  ASSERT_EQ(tz_km_cmd_service(h, 13, 0, 0, buf.data(), 4), 0);
  EXPECT_EQ(km.last_command(), 0x4u);
  // Command 6 reads a blob back only while one is offered.
  buf.assign(1030, 0);
  EXPECT_EQ(tz_km_cmd_service(h, 6, 0, 0, buf.data(), 1030), -4 - 6000 - 30001);
}

TEST_F(KeyManagerTest, MailboxLimits) {
  void* h = NewHandle();
  ASSERT_EQ(tz_km_open_cm_session(h), 0);
  soc::KeyManagerModel& km = soc::KeyManager();
  struct {
    const char* name;
    uint32_t state;
    bool stuck;
    uint64_t us_per_poll;
    bool corrupt;
    uint32_t command;
    int result;
    uint32_t polls;  // state reads, 0: not checked
  } const kCases[] = {
      // A passing state that never passes: 101 polls, or 100 ms if sooner.
      {"101 polls", 16, true, 0, false, 13, -2 - 9000, 1 + 101},
      {"100 ms", 16, true, 5000, false, 13, -2 - 9000, 1 + 20},
      // A reset that never reaches idle: the state read, the look before the
      // reset, then 100 polls.
      {"reset, 100 polls", 10, true, 0, false, 13, -2 - 9000, 1 + 1 + 100},
      {"read-back mismatch", 1, false, 0, true, 8, -5 - 20000, 0},
      {"unknown state", 30, false, 0, false, 7, -3 - 9000, 1},
      // States that need a reset, and resting states, reach idle.
      {"reset", 10, false, 0, false, 13, 0, 0},
      {"resting", 4, false, 0, false, 13, 0, 0},
  };
  for (const auto& c : kCases) {
    km = soc::KeyManagerModel();
    km.SetState(c.state);
    km.SetStuck(c.stuck);
    km.SetMicrosPerStateRead(c.us_per_poll);
    km.SetCorruptDataIn(c.corrupt);
    std::vector<uint8_t> buf(c.command == 13 ? 4 : 1030);
    const int expected = c.result == 0 ? 0 : c.result - 30001;
    EXPECT_EQ(tz_km_cmd_service(h, c.command, 0, 0, buf.data(), buf.size()), expected) << c.name;
    if (c.polls != 0) {
      EXPECT_EQ(km.state_reads(), c.polls) << c.name;
    }
  }
}

}  // namespace
