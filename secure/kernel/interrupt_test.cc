/*
 * Each test runs against a simulated GICv2 controller and simulated physical memory, and checks
 * the registers, the bus log and the sorted interrupt table after calling the framework. The
 * fixture rebuilds the framework's global state and initialises it as CPU 0 before a test body
 * starts. Deliveries go through the FIQ entry or handler to callbacks that record their context in
 * a shared static list. Work on another CPU is done inside soc::RunOnCpu, since banked registers
 * and the per-CPU bits of an entry depend on the calling CPU.
 */
#include "secure/kernel/interrupt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/soc/gicv2.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/kernel_test_fixture.h"
#include "secure/kernel/service_classes.h"
#include "secure/kernel/smc.h"

namespace {

class InterruptTest : public KernelTest {
 protected:
  // The order matters: the framework's state is global, so it is reset before tzbsp_int_init,
  // which sets up the distributor only once. The model is attached first so that those writes
  // reach it. Emptying the heap gives the zero baseline that the saved-configuration test compares
  // with.
  void SetUp() override {
    KernelTest::SetUp();
    tzbsp_heap_deinit();
    tzbsp_int_reset_state();
    gic_.Attach();
    ASSERT_EQ(tzbsp_int_init(), 0);
  }

  // Reads the first g_tzbsp_int_count slots in table order without sorting, so a comparison with
  // its result checks the order as well as the contents.
  std::vector<uint32_t> Numbers() const {
    std::vector<uint32_t> n;
    for (uint32_t i = 0; i < g_tzbsp_int_count; ++i) n.push_back(g_tzbsp_int_table[i].number);
    return n;
  }
};

struct Delivery {
  // The first member tells which handler ran (0 for Count, 1 for UnregisterSelf), the second is
  // the context it received. The list outlives a single test, so a test clears it or compares
  // sizes before counting.
  static std::vector<std::pair<uint32_t, uintptr_t>> seen;
  // Counts up: each delivery's context is the previous result.
  static void* Count(void* context) {
    seen.push_back({0, reinterpret_cast<uintptr_t>(context)});
    return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(context) + 1);
  }
  // The number 200 is fixed, so a test that delivers through this handler has to register it as
  // interrupt 200.
  static void* UnregisterSelf(void* context) {
    seen.push_back({1, reinterpret_cast<uintptr_t>(context)});
    tzbsp_unregister_isr(200, 0);
    return reinterpret_cast<void*>(99);
  }
};
std::vector<std::pair<uint32_t, uintptr_t>> Delivery::seen;

TEST_F(InterruptTest, InitialisesTheControllerOnceAndEachCpu) {
  EXPECT_TRUE(gic_.Group1(100));
  EXPECT_EQ(gic_.Priority(100), 0x80);
  // Ids 0 to 31 are banked per CPU. The samples lie on both sides of the block 8 to 15, which
  // alone is secure with priority 0.
  for (uint32_t n : {0u, 7u, 16u, 31u}) {
    EXPECT_TRUE(gic_.Group1(n)) << n;
    EXPECT_EQ(gic_.Priority(n), 0x80) << n;
  }
  for (uint32_t n = 8; n <= 15; ++n) {
    EXPECT_FALSE(gic_.Group1(n)) << n;
    EXPECT_EQ(gic_.Priority(n), 0) << n;
  }
  EXPECT_EQ(gic_.DistCtlr() & 1, 1u);
  EXPECT_EQ(gic_.CpuCtlr(0), (1u << 3) | 1u);  // FIQEn, group 0
  // A priority passes the mask only when it is numerically lower, so with 0xfe both the secure 0
  // and the non-secure 0x80 get through.
  EXPECT_EQ(gic_.Pmr(0), 0xfeu);
  EXPECT_EQ(soc::BusLog().size() > 0, true);
  EXPECT_EQ(gic_.Writes(0x20), 1u);
  EXPECT_EQ(gic_.Wake(0) & 2, 0u);

  // The group registers start at 0x80 with one bit per interrupt, so 0x84 holds ids 32 to 63, the
  // first shared ones. An unchanged write count after CPU 1 has run shows that it left the shared
  // part alone.
  uint32_t spi_group_writes = gic_.Writes(0x84);
  soc::RunOnCpu(1, [] {
    EXPECT_EQ(tzbsp_int_init(), 0);
    tzbsp_int_cpu_init();
  });
  EXPECT_EQ(gic_.Writes(0x84), spi_group_writes);  // the distributor is set up once
  EXPECT_FALSE(gic_.Group1(8, 1));
  // Bits 0 and 1 enable both groups on CPU 1, which ran tzbsp_int_cpu_init. CPU 0 ran only
  // tzbsp_int_init and has group 0 alone.
  EXPECT_EQ(gic_.CpuCtlr(1) & 3, 3u);

  tzbsp_gic_info_t info;
  tzbsp_gic_info(&info);
  EXPECT_EQ(info.lines, 640u);
  EXPECT_EQ(info.cpus, 4u);
  EXPECT_EQ(info.security_extensions, 1u);
}

TEST_F(InterruptTest, RegistrationProgramsTheLine) {
  // For the all-CPUs flag the two masks differ: the entry records 0xff, while the controller's
  // target field shows 0xf for its four CPUs.
  struct Case {
    uint32_t number, flags;
    bool enable;
    uint8_t targets, registered;
    bool edge;
  } cases[] = {
      {100, 0, true, 0x1, 0x01, false},
      {101, TZBSP_INTF_EDGE, false, 0x1, 0x01, true},
      {102, TZBSP_INTF_ALL_CPUS, true, 0xf, 0xff, false},
      {103, TZBSP_INTF_TARGET_0 | TZBSP_INTF_EDGE, true, 0x1, 0x01, true},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(tzbsp_register_isr(c.number, "test", Delivery::Count, nullptr, c.flags, c.enable), 0);
    EXPECT_FALSE(gic_.Group1(c.number)) << c.number;
    EXPECT_EQ(gic_.Priority(c.number), 0) << c.number;
    EXPECT_EQ(gic_.Targets(c.number), c.targets) << c.number;
    EXPECT_EQ(gic_.Edge(c.number), c.edge) << c.number;
    EXPECT_EQ(gic_.Enabled(c.number), c.enable) << c.number;
    const tzbsp_int_entry& e = g_tzbsp_int_table[tzbsp_int_find(c.number)];
    EXPECT_EQ(e.registered_cpus, c.registered) << c.number;
    EXPECT_EQ(e.enabled_cpus, c.enable ? c.registered : 0) << c.number;
  }
  // On CPU 2, an interrupt targets that CPU alone.
  soc::RunOnCpu(2, [] { tzbsp_register_isr(104, "cpu2", Delivery::Count, nullptr, 0, true); });
  EXPECT_EQ(gic_.Targets(104), 0x4);

  // Recording only: the controller is not touched.
  size_t before = soc::BusLog().size();
  ASSERT_EQ(tzbsp_register_isr(105, "quiet", Delivery::Count, nullptr, TZBSP_INTF_NO_HW, true), 0);
  EXPECT_EQ(soc::BusLog().size(), before);
  EXPECT_EQ(g_tzbsp_int_count, 6u);
}

TEST_F(InterruptTest, TableStaysSortedAndBounded) {
  for (uint32_t n : {300u, 40u, 500u, 41u, 299u}) {
    ASSERT_EQ(tzbsp_register_isr(n, "x", Delivery::Count, nullptr, 0, false), 0);
  }
  EXPECT_EQ(Numbers(), (std::vector<uint32_t>{40, 41, 299, 300, 500}));
  // The result is an index into the sorted table, not a number: 299 follows 40 and 41, so it is
  // found at 2. An index goes stale once an entry in front of it is added or removed.
  EXPECT_EQ(tzbsp_int_find(299), 2);
  EXPECT_EQ(tzbsp_int_find(298), -1);

  // The same number again replaces handler and context; a second CPU joins.
  void* ctx = reinterpret_cast<void*>(7);
  ASSERT_EQ(tzbsp_register_isr(300, "x", Delivery::UnregisterSelf, ctx, 0, true), 0);
  soc::RunOnCpu(1, [] { tzbsp_register_isr(300, "x", Delivery::Count, nullptr, 0, false); });
  EXPECT_EQ(g_tzbsp_int_count, 5u);
  const tzbsp_int_entry& e = g_tzbsp_int_table[tzbsp_int_find(300)];
  // CPU 0 set bit 0 in both masks. CPU 1 registered without enabling, so it adds bit 1 to
  // registered_cpus only: 0x3 against 0x1. Handler and context belong to the entry, not to a CPU,
  // so the last registration wins for both.
  EXPECT_EQ(e.registered_cpus, 0x3);
  EXPECT_EQ(e.enabled_cpus, 0x1);
  EXPECT_EQ(e.handler, Delivery::Count);
  // The class bit must match.
  EXPECT_EQ(tzbsp_register_isr(300, "x", Delivery::Count, nullptr, TZBSP_INTF_CLASS, true), -1);
  EXPECT_EQ(tzbsp_unregister_isr(300, TZBSP_INTF_CLASS), -1);
  // Unregistering on CPU 1 keeps the entry while CPU 0 holds it.
  soc::RunOnCpu(1, [] { EXPECT_EQ(tzbsp_unregister_isr(300, 0), 0); });
  EXPECT_EQ(tzbsp_int_find(300), 3);
  EXPECT_EQ(tzbsp_unregister_isr(300, 0), 0);
  EXPECT_EQ(tzbsp_int_find(300), -1);
  EXPECT_EQ(tzbsp_unregister_isr(300, 0), -1);

  // Four entries remain here, so 60 more are added, 600 to 659. Numbers above the 640 lines are
  // accepted because registration is bounded by the architecture's highest id, not by the lines
  // present.
  for (uint32_t n = 600; g_tzbsp_int_count < TZBSP_INT_MAX; ++n) {
    ASSERT_EQ(tzbsp_register_isr(n, "fill", Delivery::Count, nullptr, 0, false), 0);
  }
  std::vector<uint32_t> full = Numbers();
  // 42 would belong between 41 and 299. A full table has to be refused before entries are moved to
  // make room, or the last one would be lost.
  EXPECT_EQ(tzbsp_register_isr(42, "late", Delivery::Count, nullptr, 0, false), -1);
  EXPECT_EQ(Numbers(), full);
  EXPECT_TRUE(std::is_sorted(full.begin(), full.end()));
}

TEST_F(InterruptTest, NumbersBeyondTheControllerReachNoRegister) {
  // Interrupt numbers reach here from applications (EXEC registration, set
  // pending): one past the controller's ids must not address registers past
  // the distributor's frame.
  const size_t before = soc::BusLog().size();
  // 1020 to 1023 are the architecture's special ids. 0x10000 becomes 0 if cut to 16 bits, and 4096
  // would put a priority byte at 0x400 + 4096 = 0x1400, beyond the 4 KB distributor frame.
  for (uint32_t n : {1020u, 1023u, 4096u, 0x10000u, 0x80000000u, 0xffffffffu}) {
    EXPECT_EQ(tzbsp_register_isr(n, "x", Delivery::Count, nullptr, 0, true), -1) << n;
    EXPECT_EQ(tzbsp_register_isr(n, "x", Delivery::Count, nullptr, TZBSP_INTF_NO_HW, true), -1)
        << n;
    tzbsp_int_unmask(n);
    tzbsp_int_mask(n);
    tzbsp_gic_set_pending(n);
    tzbsp_gic_clear_pending(n);
    tzbsp_gic_enable(n);
    tzbsp_gic_set_group(n, 1);
    tzbsp_gic_set_priority(n, 0);
    tzbsp_gic_set_targets(n, 0xf);
    tzbsp_gic_set_trigger(n, true);
    EXPECT_FALSE(tzbsp_gic_is_enabled(n));
    EXPECT_EQ(tzbsp_gic_get_targets(n), 0u);
  }
  EXPECT_EQ(g_tzbsp_int_count, 0u);
  for (size_t i = before; i < soc::BusLog().size(); ++i) {
    ADD_FAILURE() << std::hex << "access at " << soc::BusLog()[i].pa;
  }
  // 1019 is the highest id that can name an interrupt, so the limit must not refuse it.
  EXPECT_EQ(tzbsp_register_isr(1019, "top", Delivery::Count, nullptr, 0, true), 0);
  EXPECT_EQ(Numbers(), std::vector<uint32_t>{1019});
}

TEST_F(InterruptTest, SavedConfigurationIsRestored) {
  tzbsp_gic_set_group(120, 0);
  tzbsp_gic_set_priority(120, 0xa0);
  tzbsp_gic_set_targets(120, 0x2);
  tzbsp_gic_set_trigger(120, true);
  tzbsp_gic_enable(120);
  // The five settings made above are stored in a heap record before the line is reprogrammed as
  // secure, level triggered and, with enable false, disabled.
  ASSERT_EQ(tzbsp_register_isr(120, "saved", Delivery::Count, nullptr, TZBSP_INTF_SAVE_CFG, false),
            0);
  EXPECT_FALSE(gic_.Group1(120));
  EXPECT_FALSE(gic_.Enabled(120));
  EXPECT_FALSE(gic_.Edge(120));
  // A second save is refused while the first record exists. It would capture the secure settings
  // now in the controller, and the original ones could no longer be restored.
  EXPECT_EQ(tzbsp_register_isr(120, "saved", Delivery::Count, nullptr, TZBSP_INTF_SAVE_CFG, true),
            -1);
  // No flag is passed: the record held by the entry is what triggers the restore.
  ASSERT_EQ(tzbsp_unregister_isr(120, 0), 0);
  EXPECT_TRUE(gic_.Group1(120));
  EXPECT_EQ(gic_.Priority(120), 0xa0);
  EXPECT_EQ(gic_.Targets(120), 0x2);
  EXPECT_TRUE(gic_.Edge(120));
  EXPECT_TRUE(gic_.Enabled(120));
  EXPECT_EQ(tzbsp_heap_pool()->used, 0u);  // the record went back to the heap

  // With no saved record, the unregister flag decides the outcome: the line goes to group 1 and is
  // disabled.
  ASSERT_EQ(tzbsp_register_isr(121, "ns", Delivery::Count, nullptr, 0, true), 0);
  ASSERT_EQ(tzbsp_unregister_isr(121, TZBSP_INTF_NS_ON_UNREGISTER), 0);
  EXPECT_TRUE(gic_.Group1(121));
  EXPECT_FALSE(gic_.Enabled(121));
}

TEST_F(InterruptTest, FiqDeliveryAndContexts) {
  Delivery::seen.clear();
  ASSERT_EQ(tzbsp_register_isr(201, "count", Delivery::Count, reinterpret_cast<void*>(10), 0, true),
            0);
  uint8_t frame[0x118] = {};
  volatile uint8_t* interrupted = tzbsp_smc_servicing_byte(0);
  *interrupted = 1;
  for (int i = 0; i < 2; ++i) {
    gic_.Raise(201);
    tzbsp_fiq_entry(frame);
  }
  // The handler's result is stored as the context of the next delivery: 10 goes in first, Count
  // returns 11, and the second FIQ passes 11.
  EXPECT_EQ(Delivery::seen, (std::vector<std::pair<uint32_t, uintptr_t>>{{0, 10}, {0, 11}}));
  // The first FIQ turns the servicing byte from 1 to 2, and the second one leaves it at 2.
  EXPECT_EQ(*interrupted, 2);
  *interrupted = 0;
  EXPECT_EQ(tzbsp_fiq_frame(0), frame);
  EXPECT_EQ(gic_.Eois().count(201), 2u);
  EXPECT_EQ(tzbsp_diag_area()->stats[0].count[0], 2u);

  // A handler that unregisters its own interrupt leaves no entry behind.
  ASSERT_EQ(tzbsp_register_isr(200, "self", Delivery::UnregisterSelf, nullptr, 0, true), 0);
  // 200 sorts before 201, so when the handler removes its entry, 201 moves into slot 0. The
  // returned 99 must therefore not be stored through an index or pointer taken before the call.
  gic_.Raise(200);
  tzbsp_fiq_entry(frame);
  EXPECT_EQ(tzbsp_int_find(200), -1);
  EXPECT_EQ(Delivery::seen.back().first, 1u);
}

TEST_F(InterruptTest, StraySpuriousAndFatalClassFiqs) {
  tzbsp_gic_set_targets(300, 1);
  tzbsp_int_unmask(300);  // enabled but nobody registered
  gic_.Raise(300);
  tzbsp_fiq_handler();
  EXPECT_NE(soc::LogText().find("isr: Stray FIQ: 300"), std::string::npos) << soc::LogText();
  EXPECT_EQ(gic_.Eois().count(300), 1u);
  EXPECT_TRUE(gic_.Enabled(300));  // a stray interrupt is not disabled

  size_t eois = gic_.Eois().size();
  size_t seen = Delivery::seen.size();
  tzbsp_fiq_handler();  // nothing pending: the acknowledge reads 1023 and is still ended
  EXPECT_EQ(gic_.Eois().size(), eois + 1);
  EXPECT_EQ(gic_.Eois().count(1023), 1u);
  EXPECT_EQ(Delivery::seen.size(), seen);

  // The device maker's reset-reason list names interrupt 61.
  LoadDevcfgFixture("devcfg_fixture_platform");
  // Each pair maps an interrupt number to a reason value. When 61 arrives, 0x3d goes to the
  // reset-reason word and the registered handler still runs.
  const tzbsp_reset_reason_pair pairs[] = {{61, 0x3d}, {227, 0xe3}};
  std::memcpy(phys_ptr(0x066a0000, sizeof(pairs)), pairs, sizeof(pairs));
  Delivery::seen.clear();
  ASSERT_EQ(tzbsp_register_isr(61, "bite", Delivery::Count, nullptr, TZBSP_INTF_ALL_CPUS, true), 0);
  gic_.Raise(61);
  tzbsp_fiq_handler();
  EXPECT_EQ(phys_read32(TZBSP_RESET_REASON_WORD), 0x3du);
  EXPECT_EQ(Delivery::seen.size(), 1u);
}

TEST_F(InterruptTest, NamedKernelInterrupts) {
  tzbsp_test_enforce_secboot();  // the debug fuse check fails: PIMEM registered
  ASSERT_EQ(tzbsp_int_register_kernel_isrs(), 0);
  EXPECT_EQ(Numbers(),
            (std::vector<uint32_t>{8, 14, 15, 61, 206, 227, 228, 269, 289, 357, 360, 492}));
  EXPECT_FALSE(gic_.Enabled(14));
  EXPECT_EQ(g_tzbsp_int_table[tzbsp_int_find(14)].handler, &tzbsp_notify_isr)
      << "the notification handler";
  EXPECT_TRUE(gic_.Edge(269));
  EXPECT_EQ(gic_.Targets(206), 0xf);
  bool ice_writes = false;
  for (const soc::BusAccess& a : soc::BusLog()) ice_writes |= a.write && a.pa == 0x07445054;
  EXPECT_TRUE(ice_writes);
  const tzbsp_int_stat& first = tzbsp_diag_area()->stats[0];
  EXPECT_EQ(std::string(first.name), "SPI XPU");  // 7 characters are kept

  soc::RunOnCpu(1, [] { EXPECT_EQ(tzbsp_int_register_kernel_isrs(), 0); });
  EXPECT_EQ(g_tzbsp_int_count, 12u);
  // Registering again on CPU 1 adds no rows. It joins the entry for 15, a banked
  // software-generated interrupt, while the shared interrupt 227 stays with CPU 0.
  EXPECT_EQ(g_tzbsp_int_table[tzbsp_int_find(15)].registered_cpus, 0x3);
  EXPECT_EQ(g_tzbsp_int_table[tzbsp_int_find(227)].registered_cpus, 0x1);
}

TEST_F(InterruptTest, NamedInterruptsSkippedAndFailing) {
  // Default debug state: the fuse check holds, so the PIMEM rows are left out.
  for (uint32_t n = 600; n < 600 + TZBSP_INT_MAX - 5; ++n) {
    ASSERT_EQ(tzbsp_register_isr(n, "fill", Delivery::Count, nullptr, 0, false), 0);
  }
  // The 59 fillers leave five free slots, fewer than the kernel's list needs. Rows registered
  // before the failure stay, which is why the table ends up full.
  EXPECT_EQ(tzbsp_int_register_kernel_isrs(), -1);
  EXPECT_EQ(g_tzbsp_int_count, TZBSP_INT_MAX);
  EXPECT_EQ(tzbsp_int_find(360), -1);
  EXPECT_NE(soc::LogText().find("(7000013)"), std::string::npos);
}

TEST_F(InterruptTest, CpuHotPlugMovesTargets) {
  ASSERT_EQ(tzbsp_register_isr(100, "spi", Delivery::Count, nullptr, 0, true), 0);
  ASSERT_EQ(tzbsp_register_isr(9, "sgi", Delivery::Count, nullptr, TZBSP_INTF_EDGE, true), 0);
  tzbsp_int_cpu_online(3, false);  // the last (only) CPU of 0-3 going away: nothing changes
  EXPECT_EQ(gic_.Targets(100), 0x1);
  tzbsp_int_cpu_online(0, true);
  tzbsp_int_cpu_online_mpidr(0x101, true);  // cluster 1, CPU 1 of 2 per cluster: CPU 3
  // Affinity 0x101 gives 1 * 2 + 1 = CPU 3, so bit 3 joins bit 0: 0x1 | 0x8 = 0x9.
  EXPECT_EQ(gic_.Targets(100), 0x9);
  tzbsp_int_cpu_online(3, true);  // already online
  EXPECT_EQ(gic_.Targets(100), 0x9);
  tzbsp_int_cpu_online(0, false);
  EXPECT_EQ(gic_.Targets(100), 0x8);
  tzbsp_int_cpu_online(3, false);  // CPU 3 is the last one left
  // The last target is kept even when its CPU goes offline, because an empty mask would leave the
  // interrupt with no CPU to be delivered to.
  EXPECT_EQ(gic_.Targets(100), 0x8);
}

TEST_F(InterruptTest, SoftwareGeneratedInterrupts) {
  // The written word holds the id in bits 0 to 3, bit 15 for non-secure, the CPU list from bit 16
  // and the filter from bit 24. For example, list 0x6 with id 2 gives 0x00060002. Selector
  // 0x30000000 is not passed on as a filter but becomes the full list 0xff.
  struct Case {
    uint32_t id, secure, filter, written;
  } cases[] = {
      {15, 1, 0x30000000, 0x00ff000f},
      {14, 0, 0x10000000, 0x0100800e},
      {1, 1, 0x20000000, 0x02000001},
      {2, 1, 0x6, 0x00060002},
  };
  for (const Case& c : cases) {
    tzbsp_gic_send_sgi(c.id, c.secure, c.filter);
    const soc::BusAccess& last = soc::BusLog().back();
    EXPECT_EQ(last.pa, soc::Gicv2::kDistBase + 0xf00);
    EXPECT_EQ(last.value, c.written) << c.id;
  }
  size_t before = soc::BusLog().size();
  // Only ids 0 to 15 are software generated, so 16 is dropped without a register write.
  tzbsp_gic_send_sgi(16, 1, 1);
  EXPECT_EQ(soc::BusLog().size(), before);

  tzbsp_send_sgi_mpidr(8, 0x001);  // CPU 1
  EXPECT_TRUE(gic_.Pending(8, 1));
  EXPECT_FALSE(gic_.Pending(8, 0));

  // CPU 0 of cluster 1 is CPU 2; an affinity that names no CPU of the target
  // list (a wide one would shift the target bit out of the word) sends nothing.
  tzbsp_send_sgi_mpidr(9, 0x100);
  // The target is bit 16 + 2, and with id 9 this makes 0x00040009.
  EXPECT_EQ(soc::BusLog().back().value, 0x00040009u);
  const size_t writes = soc::BusLog().size();
  tzbsp_send_sgi_mpidr(9, 0x1ff00);
  tzbsp_send_sgi_mpidr(9, 0x000fe);
  EXPECT_EQ(soc::BusLog().size(), writes);
}

TEST_F(InterruptTest, LowPowerHooks) {
  // CPU 0 makes the call on behalf of CPU 2. Bits 1 and 2 of CPU 2's wake register carry that
  // CPU's handshake, while bits 0 and 31 are checked in CPU 0's register. Leaving the same mode
  // has to clear all four.
  tzbsp_int_power_state(2, 2, true);
  EXPECT_EQ(gic_.Wake(2) & 0x6, 0x6u);
  EXPECT_EQ(gic_.Wake(0) & 0x80000001, 0x80000001u);
  tzbsp_int_power_state(2, 2, false);
  EXPECT_EQ(gic_.Wake(2) & 0x6, 0u);
  EXPECT_EQ(gic_.Wake(0) & 0x80000001, 0u);
}

// A controller without redistributor frames (a GICv2 board) has no wake
// registers: the hooks must neither touch nor wait on any, and a CPU
// interface brought up on it gets no handshake either.
TEST_F(InterruptTest, LowPowerHooksWithoutRedistributor) {
  const tzbsp_gic_bases bases = {soc::Gicv2::kDistBase, soc::Gicv2::kCpuIfBase, 0, 0, 0};
  tzbsp_gic_set_bases(&bases);
  // Counts accesses to the real redistributor frames and also to the lowest addresses, where a
  // frame address computed from base 0 would land.
  auto wake_accesses = [] {
    size_t n = 0;
    for (const soc::BusAccess& a : soc::BusLog()) {
      bool frame = a.pa >= soc::Gicv2::kRedistBase &&
                   a.pa < soc::Gicv2::kRedistBase + 4 * soc::Gicv2::kRedistStride;
      if (frame || a.pa < 4 * soc::Gicv2::kRedistStride) ++n;
    }
    return n;
  };
  // The fixture's initialisation ran with a redistributor and may have logged wake accesses, so
  // only the growth from here on counts.
  size_t before = wake_accesses();
  for (uint32_t mode : {0u, 1u, 2u, 4u}) {
    tzbsp_int_power_state(1, mode, true);
    tzbsp_int_power_state(1, mode, false);
  }
  tzbsp_gic_cpu_wake(3);
  EXPECT_EQ(wake_accesses(), before);
  EXPECT_EQ(gic_.Wake(0), 0u);
  EXPECT_EQ(gic_.Wake(1), 0u);
}

}  // namespace
