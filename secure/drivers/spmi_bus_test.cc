/*
 * Runs the SPMI bus driver and its configuration layer against a model of the arbiter, and
 * compares return codes, register contents and the commands the model recorded. SetUp resets the
 * host kernel and attaches the model; a test then fills the channel and owner tables through Bind
 * and calls Start, because the driver copies the channel table when it starts. The configuration
 * tests begin with both layers running and no bound channels, and let the driver write the tables.
 * Driver and model state is global, so each test depends on SetUp for its starting point.
 */
#include "secure/drivers/spmi_bus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/soc/soc.h"
#include "platform/soc/spmi_arbiter_model.h"
#include "secure/kernel/testing/host_kernel.h"

namespace {

// The kernel's device configuration places the arbiter at 0x04000000, makes
// this environment owner 1 and reserves channel 255 for debugging.
constexpr uint64_t kBase = 0x04000000;
constexpr uint32_t kOwner = 1;

// The slave goes in from bit 16 and the peripheral into bits 8 to 15; the low byte stays 0.
// ChannelEntry(2, 0x40) is 0x24000.
uint32_t ChannelEntry(uint32_t slave, uint32_t peripheral) { return slave << 16 | peripheral << 8; }

// The fixture leaves the bus unstarted, so that a test can fill the tables first or check what is
// refused before the start.
class SpmiBusTest : public ::testing::Test {
 protected:
  // StatusDecoding also calls this directly, to begin again in the middle of a test.
  void SetUp() override {
    ASSERT_EQ(tzbsp_host_kernel_reset(), 0);
    soc::AttachSpmiArbiter();
  }

  soc::SpmiArbiterModel& arb() { return soc::SpmiArbiter(); }

  // Binds channel to (slave, peripheral) as the boot chain would and starts
  // the bus.
  void Bind(uint32_t channel, uint32_t slave, uint32_t peripheral) {
    arb().SetReg(SPMI_CHANNEL_TABLE + 4 * channel, ChannelEntry(slave, peripheral));
    // The owner word has the PPID (slave << 8 | peripheral) in its upper half and the interrupt's
    // owner in its low bits: slave 2, peripheral 0x08 gives 0x02080001.
    arb().SetReg(SPMI_OWNER_TABLE + 4 * channel, (slave << 8 | peripheral) << 16 | kOwner);
  }
  void Start() { ASSERT_EQ(SpmiBus_Init(), 0); }

  // Builds the command word expected from the driver: opcode from bit 27, priority in bit 26,
  // offset from bit 4 and the count less one in the low bits. Word(1, 0xF8, 8) is 0x08000F87.
  static uint32_t Word(uint32_t opcode, uint32_t offset, uint32_t count, bool priority = false) {
    return opcode << 27 | (priority ? 1u << 26 : 0u) | offset << 4 | (count - 1);
  }
};

TEST_F(SpmiBusTest, StartUpMirrorsTheChannelTable) {
  Bind(3, 2, 0x08);
  Bind(7, 4, 0x08);
  Bind(255, 1, 0x09);  // the debug channel never enters the cache
  Start();
  uint16_t ch = 0;
  EXPECT_EQ(SpmiBus_LookupChannel(0, 2, 0x08, &ch), 0u);
  EXPECT_EQ(ch, 3u);
  EXPECT_EQ(SpmiBus_LookupChannel(0, 4, 0x08, &ch), 0u);
  EXPECT_EQ(ch, 7u);
  // Channel 255 is bound in the table, yet the lookup must not find it.
  EXPECT_EQ(SpmiBus_LookupChannel(0, 1, 0x09, &ch), SPMI_NO_CHANNEL);
  // The pair itself is bound; only the bus index 1 is refused.
  EXPECT_EQ(SpmiBus_LookupChannel(1, 2, 0x08, &ch), SPMI_BAD_BUS);
  // A second start-up only resynchronises with the table: channel 3 moved
  // to another peripheral and channel 7 now serves slave 2.
  Bind(3, 2, 0x10);
  Bind(7, 2, 0x08);
  Start();
  EXPECT_EQ(SpmiBus_LookupChannel(0, 2, 0x08, &ch), 0u);
  EXPECT_EQ(ch, 7u);
  EXPECT_EQ(SpmiBus_LookupChannel(0, 2, 0x10, &ch), 0u);
  EXPECT_EQ(ch, 3u);
  // Channel 7 served slave 4 until it was rebound, so the old cache entry has to be gone and not
  // merely joined by the new one.
  EXPECT_EQ(SpmiBus_LookupChannel(0, 4, 0x08, &ch), SPMI_NO_CHANNEL);
}

// An address holds the peripheral in its high byte and the offset in its low byte. The first 8
// bytes from 0x12F8 end at offset 0xFF, so the next chunk starts at offset 0x00 of peripheral 0x12
// again, and 20 bytes split into 8, 8 and 4.
TEST_F(SpmiBusTest, ReadsInChunksOfEightWithTheOffsetWrapping) {
  Bind(5, 3, 0x12);
  Start();
  // 20 bytes from 0x12F8: offsets F8, 00, 08 of the same peripheral.
  std::vector<uint8_t> want(20);
  for (uint32_t i = 0; i < 20; ++i) {
    want[i] = static_cast<uint8_t>(0x40 + i);
    // The mask makes the model's data wrap in the same way: byte 8 is stored at 0x1200, not at
    // 0x1300.
    arb().SetByte(3, 0x1200 | ((0xF8 + i) & 0xFF), want[i]);
  }
  arb().SetByte(3, 0x1300, 0xEE);  // the next peripheral is never touched
  std::vector<uint8_t> got(20);
  uint32_t done = 0;
  ASSERT_EQ(SpmiBus_ReadLong(3, 0, 0x12F8, got.data(), 20, &done), 0u);
  EXPECT_EQ(done, 20u);
  EXPECT_EQ(got, want);
  // Held by reference, so the command of the later read shows up in it as well.
  const auto& cmds = arb().Commands();
  ASSERT_EQ(cmds.size(), 3u);
  const uint32_t offsets[] = {0xF8, 0x00, 0x08}, counts[] = {8, 8, 4};
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(cmds[i].observer);
    EXPECT_EQ(cmds[i].channel, 5u);
    EXPECT_EQ(cmds[i].owner, kOwner);
    // Reads never carry the priority flag.
    EXPECT_EQ(cmds[i].word, Word(1, offsets[i], counts[i])) << i;
  }
  // Asks for priority in the second argument; bit 26 must still be clear in the word.
  SpmiBus_ReadLong(3, 1, 0x12F8, got.data(), 1, &done);
  EXPECT_EQ(cmds.back().word, Word(1, 0xF8, 1));
}

TEST_F(SpmiBusTest, WriteLaysBytesIntoTheDataWords) {
  Bind(9, 1, 0x40);
  Start();
  const uint8_t data[] = {0x11, 0x22, 0x33, 0x44, 0x55};
  ASSERT_EQ(SpmiBus_WriteLong(1, 1, 0x4010, data, 5), 0u);
  const auto& cmds = arb().Commands();
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_FALSE(cmds[0].observer);
  EXPECT_EQ(cmds[0].channel, 9u);
  // Here the priority request does reach the word: bit 26, offset 0x10 and count field 4 make
  // 0x04000104.
  EXPECT_EQ(cmds[0].word, Word(0, 0x10, 5, true));
  // The first byte goes into the lowest bits. Four bytes fill the first data word and the fifth
  // starts the second.
  EXPECT_EQ(cmds[0].wdata0, 0x44332211u);
  EXPECT_EQ(cmds[0].wdata1, 0x00000055u);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(arb().Byte(1, 0x4010 + i), data[i]);

  // Read-modify-write keeps the bits outside the mask.
  uint8_t out = 0;
  // The data is 0x0F and the mask 0x3C: 0x22 keeps 0x02 outside the mask and takes 0x0C from the
  // data. The byte handed back must equal the one stored.
  ASSERT_EQ(SpmiBus_ReadModifyWriteLongByte(1, 0, 0x4011, 0x0F, 0x3C, &out), 0u);
  EXPECT_EQ(out, 0x0Eu);  // (0x22 & ~0x3C) | (0x0F & 0x3C)
  EXPECT_EQ(arb().Byte(1, 0x4011), 0x0Eu);
}

TEST_F(SpmiBusTest, RefusedTransfers) {
  uint8_t buf[4] = {};
  // Comes before Start on purpose, as any later call would find the bus running.
  EXPECT_EQ(SpmiBus_ReadLong(0, 0, 0x100, buf, 1, nullptr), SPMI_NOT_INITIALISED);
  Bind(0, 0, 0x01);
  Start();
  struct Case {
    uint8_t slave;
    uint16_t address;
    uint8_t* buffer;
    uint32_t length;
    uint32_t result;
  } cases[] = {
      {0, 0x0200, buf, 1, SPMI_NO_CHANNEL},    // no channel for peripheral 2
      {1, 0x0100, buf, 1, SPMI_NO_CHANNEL},    // nor for slave 1's peripheral 1
      {0x15, 0x0100, buf, 1, SPMI_BAD_SLAVE},  // bus 1
      {0, 0x0100, buf, 0, SPMI_NULL_BUFFER},  {0, 0x0100, nullptr, 1, SPMI_NULL_BUFFER},
  };
  // Each row runs as a read and as a write, since both must refuse it with the same result.
  for (const Case& c : cases) {
    EXPECT_EQ(SpmiBus_ReadLong(c.slave, 0, c.address, c.buffer, c.length, nullptr), c.result);
    EXPECT_EQ(SpmiBus_WriteLong(c.slave, 0, c.address, c.buffer, c.length), c.result);
  }
  // The refusals happen before the arbiter is reached, so the model has recorded nothing.
  EXPECT_TRUE(arb().Commands().empty());
  // The history holds the last transfer, the failure log its copy.
  const SpmiDiag& d = g_spmi_diag;
  // history_index names the newest record, not the next free slot.
  const SpmiTransferRecord& last = d.history[d.history_index];
  EXPECT_EQ(last.state, 2u);
  EXPECT_EQ(last.result, SPMI_NULL_BUFFER);
  EXPECT_EQ(last.attempts, 1u);
  EXPECT_EQ(d.failures[d.failure_index].transfer.result, SPMI_NULL_BUFFER);
  // Two rows without a channel, each read and written, make 4; the single bad-slave row makes 2.
  EXPECT_EQ(d.results[SPMI_NO_CHANNEL], 4u);
  EXPECT_EQ(d.results[SPMI_BAD_SLAVE], 2u);

  EXPECT_EQ(SpmiBus_Command(0, 0, 4), SPMI_UNSUPPORTED_COMMAND);
  EXPECT_EQ(SpmiBus_Command(0, 0, 0), SPMI_NULL_BUFFER);
  // The newest record shows opcode 3, so it does not simply repeat the command number that was
  // passed in.
  EXPECT_EQ(d.history[d.history_index].opcode, 3u);
}

TEST_F(SpmiBusTest, StatusDecoding) {
  Bind(2, 0, 0x08);
  Start();
  // With fail mode 0, bits 1, 2 and 3 of the status select failure, denied and dropped; the row
  // with 8 shows that bit 3 counts even without bit 0. Fail mode 1 gives the plain failed result
  // for status 0 and status 2 alike.
  struct Case {
    uint32_t status;
    uint32_t fail_mode;
    uint32_t result;
  } cases[] = {
      {0, 0, SPMI_TRANSACTION_TIMEOUT},  // 400 polls without an answer
      {0, 1, SPMI_TRANSACTION_FAILED},  {1 | 2, 0, SPMI_STATUS_FAILURE},
      {1 | 4, 0, SPMI_STATUS_DENIED},   {1 | 8, 0, SPMI_STATUS_DROPPED},
      {8, 0, SPMI_STATUS_DROPPED},      {2, 1, SPMI_TRANSACTION_FAILED},
  };
  for (const Case& c : cases) {
    // Each row starts afresh: the first leaves a stalled command and a timeout line in the log,
    // and both would spoil the rows after it.
    SetUp();
    Bind(2, 0, 0x08);
    Start();
    arb().SetReg(SPMI_FAIL_MODE, c.fail_mode);
    arb().SetCompletionStatus(c.status);
    uint8_t b = 0;
    EXPECT_EQ(SpmiBus_ReadLong(0, 0, 0x0800, &b, 1, nullptr), c.result) << c.status;
    const bool timeout_logged =
        soc::LogText().find("Timeout while executing SPMI transaction") != std::string::npos;
    // Compared both ways: the message must appear for a timeout and must be absent for the other
    // results.
    EXPECT_EQ(timeout_logged, c.result == SPMI_TRANSACTION_TIMEOUT) << c.status;
  }
  // A window still busy with the stalled command refuses the next one.
  SetUp();
  Bind(2, 0, 0x08);
  Start();
  arb().SetCompletionStatus(0);
  uint8_t b = 0;
  EXPECT_EQ(SpmiBus_WriteLong(0, 0, 0x0800, &b, 1), SPMI_TRANSACTION_TIMEOUT);
  EXPECT_EQ(SpmiBus_WriteLong(0, 0, 0x0800, &b, 1), SPMI_BUS_BUSY);
  // Only the first write became a command; the second was turned away before it was issued.
  EXPECT_EQ(arb().Commands().size(), 1u);
  EXPECT_NE(soc::LogText().find("SPMI bus busy"), std::string::npos);
}

// No register_arb_isr hook is installed here, so registering and unregistering both answer
// SPMI_NOT_AVAILABLE.
TEST_F(SpmiBusTest, InterruptsNeedTheArbiterInterrupt) {
  Bind(4, 0, 0x61);
  Start();
  SpmiIsrHandle h = {};
  auto cb = [](void*, uint32_t) {};
  EXPECT_EQ(SpmiBus_RegisterIsr(0, 0x61, 1, cb, nullptr, &h), SPMI_NOT_AVAILABLE);
  EXPECT_EQ(SpmiBus_UnregisterIsr(&h, 1), SPMI_NOT_AVAILABLE);
}

// Collects the statuses one registration receives. It travels as the callback's context, because a
// lambda that converts to a function pointer cannot capture.
struct Seen {
  std::vector<uint32_t> statuses;
};

TEST_F(SpmiBusTest, InterruptRegistrationOnABoardWithTheHooks) {
  g_spmi_hooks.register_arb_isr = [](void (*)(void*), void*) { return 0; };
  // calloc gives the driver zeroed records, and the free hook below releases them with the
  // matching call.
  g_spmi_hooks.alloc = [](uint32_t size) { return calloc(1, size); };
  g_spmi_hooks.free = [](void* p) { free(p); };
  Bind(4, 0, 0x61);
  Bind(6, 0, 0x62);
  // Replaces only the owner word that Bind wrote. Channel 6 is still found for peripheral 0x62 but
  // belongs to owner 3, which separates SPMI_WRONG_OWNER from the SPMI_NO_CHANNEL of the unbound
  // 0x63.
  arb().SetReg(SPMI_OWNER_TABLE + 4 * 6, (0x062u << 16) | 3);  // another owner's interrupt
  Start();
  Seen a, b;
  auto cb = [](void* ctx, uint32_t status) { static_cast<Seen*>(ctx)->statuses.push_back(status); };
  SpmiIsrHandle ha = {}, hb = {}, hc = {};
  // Two registrations share channel 4 with disjoint masks, bits 0 and 1 for a and bit 2 for b, so
  // that one status can be split between them.
  ASSERT_EQ(SpmiBus_RegisterIsr(0, 0x61, 0x03, cb, &a, &ha), 0u);
  ASSERT_EQ(SpmiBus_RegisterIsr(0, 0x61, 0x04, cb, &b, &hb), 0u);
  EXPECT_EQ(ha.channel, 4u);
  EXPECT_NE(ha.id, hb.id);
  // The channels' interrupt registers lie 0x1000 apart. This test uses bit 0 of the first word as
  // the enable, the word at 4 as the status and the word at 8 for the acknowledged bits.
  EXPECT_EQ(arb().Reg(SPMI_CHAN_INT + 4 * 0x1000) & 1, 1u);
  EXPECT_EQ(SpmiBus_RegisterIsr(0, 0x62, 1, cb, &a, &hc), SPMI_WRONG_OWNER);
  EXPECT_EQ(SpmiBus_RegisterIsr(0, 0x63, 1, cb, &a, &hc), SPMI_NO_CHANNEL);
  EXPECT_EQ(SpmiBus_RegisterIsr(0, 0x61, 0, cb, &a, &hc), SPMI_BAD_ARGUMENT);

  // Channel 4's interrupt, status 0x06, as the arbiter reports it.
  arb().SetReg(SPMI_OWNER_ACC_STATUS + kOwner * 0x1000, 1u << 4);
  arb().SetReg(SPMI_CHAN_INT + 4 * 0x1000 + 4, 0x06);
  SpmiBus_ArbIsr(nullptr);
  // Each callback gets the status cut down to its own mask: 0x06 & 0x03 is 0x02, and 0x06 & 0x04
  // is 0x04.
  EXPECT_EQ(a.statuses, std::vector<uint32_t>{0x02});
  EXPECT_EQ(b.statuses, std::vector<uint32_t>{0x04});
  EXPECT_EQ(arb().Reg(SPMI_CHAN_INT + 4 * 0x1000 + 8) & 0xFF, 0x06u);

  // Dropping a's bits frees its record; the channel stays enabled for b.
  EXPECT_EQ(SpmiBus_UnregisterIsr(&ha, 0x03), 0u);
  EXPECT_EQ(SpmiBus_UnregisterIsr(&ha, 0x03), SPMI_NO_REGISTRATION);
  EXPECT_EQ(arb().Reg(SPMI_CHAN_INT + 4 * 0x1000) & 1, 1u);
  // The freed record is reused.
  ASSERT_EQ(SpmiBus_RegisterIsr(0, 0x61, 0x01, cb, &a, &hc), 0u);
  // The mask may be wider than the one registered: 0xFF also releases b's single bit.
  EXPECT_EQ(SpmiBus_UnregisterIsr(&hb, 0xFF), 0u);
  EXPECT_EQ(SpmiBus_UnregisterIsr(&hc, 0xFF), 0u);
  // The enable bit goes off only with the channel's last registration.
  EXPECT_EQ(arb().Reg(SPMI_CHAN_INT + 4 * 0x1000) & 1, 0u);
  a.statuses.clear();
  SpmiBus_ArbIsr(nullptr);
  EXPECT_TRUE(a.statuses.empty());
  EXPECT_EQ(SpmiBus_DeInit(), 0u);
}

// Adds the configuration layer, started after the bus. Nothing is bound, so the channels a test
// sees come from its own configuration calls.
class SpmiCfgTest : public SpmiBusTest {
 protected:
  void SetUp() override {
    SpmiBusTest::SetUp();
    Start();
    ASSERT_EQ(SpmiCfg_Init(false), 0u);
  }

  // Follows the mapping table from entry 0 as the arbiter does.
  uint32_t MapLookup(uint32_t ppid) {
    uint32_t index = 0;
    // A PPID has 12 bits, so a path that tests each bit at most once ends well within 16 hops; the
    // limit stops a table that loops.
    for (int hops = 0; hops < 16; ++hops) {
      const uint32_t e = arb().Reg(SPMI_MAPPING_TABLE + 4 * index);
      const uint32_t bit = (e >> 18) & 0xF;
      const bool one = (ppid >> bit) & 1;
      const bool cont = one ? (e >> 8) & 1 : (e >> 17) & 1;
      const uint32_t value = one ? e & 0xFF : (e >> 9) & 0xFF;
      if (!cont) return value;
      index = value;
    }
    // Larger than any 8-bit channel value, so a lookup that never ends cannot match by chance.
    return 0xFFFF;
  }
};

TEST_F(SpmiCfgTest, ProgramsTheTablesAndTheCache) {
  // The fields are slave, peripheral, channel, interrupt owner and access owner. The channel
  // numbers given here are overwritten: 0x008 gets channel 0, 0x240 channel 1 and 0x108 channel 2.
  std::vector<SpmiChannelCfg> list = {{0, 0x08, 0, 0, 1}, {2, 0x40, 0, 1, 1}, {1, 0x08, 0, 0, 1}};
  ASSERT_EQ(SpmiCfg_ConfigureChannels(0, list.data(), 3, nullptr, nullptr), 0u);
  // Channels in list order, then the list sorted descending by PPID.
  EXPECT_EQ(list[0].slave_id, 2u);
  EXPECT_EQ(list[0].channel, 1u);
  EXPECT_EQ(arb().Reg(SPMI_CHANNEL_TABLE + 4 * 1), ChannelEntry(2, 0x40));
  EXPECT_EQ(arb().Reg(SPMI_OWNER_TABLE + 4 * 1), 0x2400000u | 1);
  EXPECT_EQ(arb().Reg(SPMI_CHANNEL_TABLE + 4 * 2), ChannelEntry(1, 0x08));
  for (const SpmiChannelCfg& e : list) {
    EXPECT_EQ(MapLookup(uint32_t{e.slave_id} << 8 | e.peripheral), e.channel);
  }
  EXPECT_EQ(arb().Reg(SPMI_CFG_STATE_AF54) & 1, 1u);
  EXPECT_EQ(arb().Reg(SPMI_CFG_STATE_AF08) & 1, 0u);
  EXPECT_EQ(arb().Reg(SPMI_CFG_STATE_AF14) & 1, 1u);
  // Transfers go through the new channels.
  uint8_t b = 0x5A;
  // There was no second Start, so the configuration call must have updated the lookup cache too.
  ASSERT_EQ(SpmiBus_WriteLong(1, 0, 0x0801, &b, 1), 0u);
  EXPECT_EQ(arb().Commands().back().channel, 2u);
  EXPECT_EQ(arb().Byte(1, 0x0801), 0x5Au);

  uint32_t ch = 0;
  // Begins at 9, a value the call must replace, so an owner left unwritten would be noticed.
  uint8_t owner = 9, slave = 0, periph = 0;
  EXPECT_EQ(SpmiCfg_FindChannel(0, 2, 0x40, &ch, &owner), 0u);
  EXPECT_EQ(ch, 1u);
  EXPECT_EQ(owner, 1u);
  EXPECT_EQ(SpmiCfg_FindChannel(0, 3, 0x40, &ch, &owner), SPMI_NO_CHANNEL);
  EXPECT_EQ(SpmiCfg_GetChannelInfo(0, 2, &slave, &periph, &owner), 0u);
  EXPECT_EQ(slave, 1u);
  EXPECT_EQ(periph, 0x08u);
  EXPECT_EQ(SpmiCfg_GetChannelInfo(0, 256, &slave, &periph, &owner), SPMI_BAD_CHANNEL);

  // Verification walks the same list against the table.
  std::vector<SpmiChannelCfg> again = {{0, 0x08, 0, 0, 1}, {2, 0x40, 0, 1, 1}, {1, 0x08, 0, 0, 1}};
  EXPECT_EQ(SpmiCfg_VerifyChannels(0, again.data(), 3, nullptr, nullptr), 0u);
  // An entry's channel follows from its place in the list, so exchanging two entries no longer
  // fits the table.
  std::swap(again[0], again[1]);
  EXPECT_EQ(SpmiCfg_VerifyChannels(0, again.data(), 3, nullptr, nullptr), SPMI_BAD_CHANNEL);
}

TEST_F(SpmiCfgTest, MappingTableIsARadixTreeOverThePpids) {
  // Two PPIDs differing in bit 0 only: one entry testing bit 0.
  std::vector<SpmiChannelCfg> pair = {{1, 0x22, 0, 0, 1}, {1, 0x23, 0, 0, 1}};
  ASSERT_EQ(SpmiCfg_ConfigureChannels(0, pair.data(), 2, nullptr, nullptr), 0u);
  // 0x122 took channel 0, 0x123 channel 1.
  EXPECT_EQ(arb().Reg(SPMI_MAPPING_TABLE), 0u << 18 | 0u << 9 | 1u);
  for (uint32_t i = 1; i < SPMI_MAPPING_ENTRIES; ++i) {
    ASSERT_EQ(arb().Reg(SPMI_MAPPING_TABLE + 4 * i), 0u) << i;
  }
  // A single element: the result on the side of its bit 0.
  std::vector<SpmiChannelCfg> one = {{0, 0x09, 0, 0, 1}};
  ASSERT_EQ(SpmiCfg_ConfigureChannels(0, one.data(), 1, nullptr, nullptr), 0u);
  EXPECT_EQ(arb().Reg(SPMI_MAPPING_TABLE), 0u);  // channel 0 on the 1-side
  EXPECT_EQ(MapLookup(0x009), 0u);
  // A full list of 255 scattered PPIDs: every one finds its channel.
  std::vector<SpmiChannelCfg> many;
  for (uint32_t i = 0; i < 255; ++i) {
    // The product wraps at 32 bits and scatters the numbers the same way on each run: i = 1 gives
    // 0xEF3, slave 14 and peripheral 0xF3. Repeats are skipped, since a PPID leads to a single
    // channel.
    const uint32_t ppid = (i * 2654435761u >> 7) % 4096;
    bool dup = false;
    for (const SpmiChannelCfg& e : many) dup |= (uint32_t{e.slave_id} << 8 | e.peripheral) == ppid;
    if (dup) continue;
    many.push_back({static_cast<uint8_t>(ppid >> 8), static_cast<uint8_t>(ppid), 0, 0, 1});
  }
  ASSERT_EQ(SpmiCfg_ConfigureChannels(0, many.data(), many.size(), nullptr, nullptr), 0u);
  for (const SpmiChannelCfg& e : many) {
    ASSERT_EQ(MapLookup(uint32_t{e.slave_id} << 8 | e.peripheral), e.channel);
  }
}

TEST_F(SpmiCfgTest, ChannelAssignmentSkipsTheDebugChannel) {
  std::vector<SpmiChannelCfg> list(256);
  for (uint32_t i = 0; i < 256; ++i) {
    // The peripheral equals i, which keeps the entries distinct: i = 0x25 is slave 5, peripheral
    // 0x25.
    list[i] = {static_cast<uint8_t>(i >> 8 | (i & 0xF)), static_cast<uint8_t>(i), 0, 0, 1};
  }
  // Entry 256 would need channel 255, the reserved one; 255 entries fit exactly into channels 0 to
  // 254.
  EXPECT_EQ(SpmiCfg_ConfigureChannels(0, list.data(), 256, nullptr, nullptr), SPMI_BAD_CHANNEL);
  ASSERT_EQ(SpmiCfg_ConfigureChannels(0, list.data(), 255, nullptr, nullptr), 0u);
  EXPECT_EQ(arb().Reg(SPMI_CHANNEL_TABLE + 4 * 255), 0u);
  // Static channels keep the list's numbers; the debug channel is refused.
  std::vector<SpmiChannelCfg> fixed = {{0, 0x10, 17, 0, 1}, {0, 0x11, 255, 0, 1}};
  EXPECT_EQ(SpmiCfg_ConfigureStaticChannels(fixed.data(), 1), 0u);
  EXPECT_EQ(arb().Reg(SPMI_CHANNEL_TABLE + 4 * 17), ChannelEntry(0, 0x10));
  EXPECT_EQ(SpmiCfg_ConfigureStaticChannels(fixed.data(), 2), SPMI_DEBUG_CHANNEL);

  struct Case {
    SpmiChannelCfg e;
    uint32_t result;
  } bad[] = {{{16, 1, 0, 0, 1}, SPMI_BAD_SLAVE}, {{0, 1, 0, 6, 1}, SPMI_BAD_OWNER}};
  // Copied, because the call takes a list it may change.
  for (Case c : bad) {
    EXPECT_EQ(SpmiCfg_ConfigureChannels(0, &c.e, 1, nullptr, nullptr), c.result);
  }
  SpmiChannelCfg access = {0, 1, 0, 0, 6};
  SpmiRgCfg rg[2];
  uint32_t n = 2;
  // The bad owner is now in the access field, and the call asks for resource groups, which are
  // built from that field.
  EXPECT_EQ(SpmiCfg_ConfigureChannels(0, &access, 1, rg, &n), SPMI_BAD_OWNER);
  EXPECT_EQ(SpmiCfg_ConfigureChannels(0, nullptr, 1, nullptr, nullptr), SPMI_BAD_ARGUMENT);
  EXPECT_EQ(SpmiCfg_ConfigureChannels(0, &access, 1, rg, nullptr), SPMI_BAD_ARGUMENT);
  std::vector<SpmiChannelCfg> big(257);
  // 257 fails on the count itself, whereas 256 above got past that check and failed on a channel.
  EXPECT_EQ(SpmiCfg_ConfigureChannels(0, big.data(), 257, nullptr, nullptr), SPMI_COUNT_TOO_LARGE);
}

TEST_F(SpmiCfgTest, ResourceGroupsCoverRunsOfOneOwner) {
  // Given out of order: the list is sorted by (access, interrupt) owner.
  std::vector<SpmiChannelCfg> list = {{0, 0x30, 0, 0, 3}, {0, 0x10, 0, 0, 1}, {0, 0x20, 0, 0, 1}};
  SpmiRgCfg rg[4] = {};
  // Goes in as the room in rg and comes back as the number of groups written.
  uint32_t n = 4;
  ASSERT_EQ(SpmiCfg_ConfigureChannels(0, list.data(), 3, rg, &n), 0u);
  ASSERT_EQ(n, 3u);
  // Sorting puts owner 1's two entries on channels 0 and 1 and owner 3's on channel 2. A channel's
  // window is 0x8000 bytes, so the first group spans 0x10000 and the second starts two windows in.
  // The last group covers the interrupt registers, 0x1000 for each of the three channels.
  struct Want {
    uint8_t owner;
    uint32_t start, size;
    uint8_t first, last;
  } want[] = {{1, uint32_t(kBase) + 0x400000, 0x10000, 0, 1},
              {3, uint32_t(kBase) + 0x400000 + 2 * 0x8000, 0x8000, 2, 2},
              {0, uint32_t(kBase) + 0x1800000, 0x3000, 0, 2}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rg[i].owner, want[i].owner) << i;
    EXPECT_EQ(rg[i].start, want[i].start) << i;
    EXPECT_EQ(rg[i].size, want[i].size) << i;
    EXPECT_EQ(rg[i].first_channel, want[i].first) << i;
    EXPECT_EQ(rg[i].last_channel, want[i].last) << i;
  }
  n = 2;
  EXPECT_EQ(SpmiCfg_ConfigureChannels(0, list.data(), 3, rg, &n), SPMI_RG_BUFFER_FULL);
}

TEST_F(SpmiCfgTest, PortsPrioritiesAndMaster) {
  const SpmiPvcEntry entries[] = {{2, 0, 0x1A40}, {5, 0, 0x0844}};
  SpmiPvcPortCfg port = {3, 1, entries, 2};
  ASSERT_EQ(SpmiCfg_ConfigurePvcPort(0, &port), 0u);
  EXPECT_EQ(arb().Reg(SPMI_PVC_PORT_CTRL + 12), 3u);
  // The entry blocks of the ports are 32 bytes apart, so port 3 starts at 96. A word is the slave
  // from bit 16 with the address below it.
  EXPECT_EQ(arb().Reg(SPMI_PVC_PORT_ENTRIES + 96), 0x21A40u);
  EXPECT_EQ(arb().Reg(SPMI_PVC_PORT_ENTRIES + 100), 0x50844u);
  const SpmiPvcEntry bad_slave[] = {{16, 0, 0}};
  struct Case {
    SpmiPvcPortCfg port;
    uint32_t result;
  } cases[] = {{{5, 0, entries, 1}, SPMI_BAD_PORT_OR_PRIORITY},
               {{0, 0, entries, 5}, SPMI_COUNT_TOO_LARGE},
               {{0, 0, bad_slave, 1}, SPMI_BAD_SLAVE}};
  for (const Case& c : cases) EXPECT_EQ(SpmiCfg_ConfigurePvcPort(0, &c.port), c.result);

  const uint8_t prio[] = {1, 2, 7, 0, 4, 5, 6};
  ASSERT_EQ(SpmiCfg_SetPortPriorities(0, prio, 6), 0u);
  EXPECT_EQ(arb().Reg(SPMI_PRIORITIES + 8), 7u);
  EXPECT_EQ(SpmiCfg_SetPortPriorities(0, prio, 7), SPMI_COUNT_TOO_LARGE);
  const uint8_t eight = 8;
  EXPECT_EQ(SpmiCfg_SetPortPriorities(0, &eight, 1), SPMI_BAD_PORT_OR_PRIORITY);
  ASSERT_EQ(SpmiCfg_SetPvcEnable(0, 1), 0u);
  EXPECT_EQ(arb().Reg(SPMI_PVC_ENABLE), 1u);

  EXPECT_EQ(SpmiCfg_ConfigureMaster(0, 4, 2), SPMI_BAD_MASTER_ID);
  EXPECT_EQ(SpmiCfg_ConfigureMaster(0, 0, 3), SPMI_DEVICE_UNAVAILABLE);
  EXPECT_NE(soc::LogText().find("Invalid config type for SPMI Master: 3"), std::string::npos);
  arb().SetReg(SPMI_BUS_STATE, 1);
  EXPECT_EQ(SpmiCfg_ConfigureMaster(0, 2, 1), SPMI_BUS_BUSY);
  arb().SetReg(SPMI_BUS_STATE, 0);
  // Leftovers are planted in channel 2's owner word and in the state register, so the values
  // checked below prove that the call rewrote them.
  arb().SetReg(SPMI_OWNER_TABLE + 8, 0x1234);
  arb().SetReg(SPMI_CFG_STATE_AF04, 2);
  ASSERT_EQ(SpmiCfg_ConfigureMaster(0, 2, 1), 0u);
  EXPECT_EQ(arb().Reg(SPMI_OWNER_TABLE + 8), 0u);
  EXPECT_EQ(arb().Reg(SPMI_CHAN_INT + 8), 0xFFu);
  EXPECT_EQ(arb().Reg(SPMI_MASTER_CFG), 0x0202187Fu);
  EXPECT_EQ(arb().Reg(SPMI_MASTER_CFG + 4 * 26), 0x00397A41u);
  EXPECT_EQ(arb().Reg(SPMI_MASTER_PROGRAM + 4 * 99), 0x00147C28u);
  EXPECT_EQ(arb().Reg(SPMI_MASTER_ID) & 3, 2u);
  EXPECT_EQ(arb().Reg(SPMI_CFG_STATE_AF04), 0x109u);
  EXPECT_EQ(arb().Reg(SPMI_MASTER_CTRL) & 1, 1u);
  EXPECT_EQ(arb().Reg(SPMI_MASTER_SETUP_A018), 0x17Fu);
}

// Uses the plain fixture, since the other one would start the configuration layer.
TEST_F(SpmiBusTest, ConfigurationLayerNeedsItsStart) {
  SpmiChannelCfg e = {0, 1, 0, 0, 1};
  SpmiPvcPortCfg port = {0, 0, nullptr, 0};
  EXPECT_EQ(SpmiCfg_ConfigureChannels(0, &e, 1, nullptr, nullptr), SPMI_NOT_INITIALISED);
  EXPECT_EQ(SpmiCfg_ConfigurePvcPort(0, &port), SPMI_NOT_INITIALISED);
  EXPECT_EQ(SpmiCfg_SetPvcEnable(0, 1), SPMI_NOT_INITIALISED);
}

}  // namespace
