// The kernel service module: its lookup table, its registration with the
// module layer, the small system services' bounds, and the size-table SMC.
#include "secure/apps/kmod.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/soc/soc.h"
#include "platform/soc/translation.h"
#include "secure/access/ac_services.h"
#include "secure/apps/kmod_test_fixture.h"
#include "secure/drivers/pmic.h"
#include "secure/kernel/core_services.h"
#include "secure/kernel/sched.h"
#include "secure/kernel/smc.h"
#include "secure/kernel/timer.h"

namespace {

using Args = std::vector<tzbsp_app_arg>;

TEST_F(KmodTest, LookupAnswersEveryIdFromOneTable) {
  struct Case {
    uint32_t id;
    int32_t result;
    bool object;
  } cases[] = {
      {0x00, 10, false}, {0x0a, 10, false}, {0x15, 10, false}, {0x1c, 0, true}, {0x39, 10, false},
      {0xfe, 10, false}, {0x26, 1, false},  {0x0b, 0, true},   {0x0c, 0, true}, {0x0e, 0, true},
      {0x0f, 0, true},   {0x11, 0, true},   {0x12, 0, true},   {0x13, 0, true}, {0x14, 0, true},
      {0x17, 0, true},   {0x19, 0, true},   {0x23, 0, true},   {0x24, 0, true}, {0x25, 0, true},
      {0x27, 0, true},   {0x28, 0, true},   {0x29, 0, true},   {0x2a, 0, true}, {0x20, 0, true},
      {0x30, 0, true},   {0x33, 0, true},   {0x34, 0, true},   {0x35, 0, true}, {0x38, 0, true},
      {0x10, 0, true},   {0x2b, 0, true},   {0x2d, 0, true},   {0xff, 0, true},
  };
  for (const Case& c : cases) {
    tzbsp_app_obj o;
    EXPECT_EQ(Fetch(c.id, &o), c.result) << std::hex << c.id;
    EXPECT_EQ(o.invoke != nullptr, c.object) << std::hex << c.id;
    if (!c.object) {
      EXPECT_EQ(o.ctx, nullptr) << std::hex << c.id;
    }
    tzbsp_app_obj_release(o);
  }
}

TEST_F(KmodTest, HandlerOperationsAndCounts) {
  uint32_t id = 0x11;
  uint8_t five[5] = {0x11};
  struct Case {
    const char* name;
    uint32_t op, counts;
    void* input;
    uint64_t input_len;
    int32_t result;
  } cases[] = {
      {"retain", 0xfffe, 0, nullptr, 0, 0},
      {"release", 0xffff, 0, nullptr, 0, 0},
      {"op 1", 1, 0, nullptr, 0, 0},
      {"op 2", 2, tzbsp_counts(1, 0, 1, 1), &id, 4, 2},
      {"counts 0x1100", 0, tzbsp_counts(0, 0, 1, 1), &id, 4, 2},
      {"five-byte id", 0, tzbsp_counts(1, 0, 1, 1), five, 5, 2},
      {"high op bits ignored", 0x10000, tzbsp_counts(1, 0, 1, 1), &id, 4, 0},
  };
  for (const Case& c : cases) {
    tzbsp_app_arg a[3] = {};
    a[0].b = {c.input, c.input_len};
    EXPECT_EQ(tzbsp_kmod_invoke(nullptr, c.op, a, c.counts), c.result) << c.name;
    tzbsp_app_obj_release(a[2].o);
  }
}

// An app reaches kmod through its own module: the layer routes the ids of
// kmod's service set to it, with the requester's privileges checked first.
TEST_F(KmodTest, AppsReachKmodThroughTheModuleLayer) {
  const char desc[] = "n=app;p=11,34";
  tzbsp_app_obj app = tzbsp_module_create(desc, sizeof(desc) - 1);
  ASSERT_NE(app.invoke, nullptr);
  auto fetch = [&](uint32_t id, tzbsp_app_obj* out) {
    tzbsp_app_arg a[2] = {};
    a[0].b = {&id, 4};
    int32_t r = tzbsp_app_obj_call(app, 0, a, tzbsp_counts(1, 0, 0, 1));
    *out = a[1].o;
    return r;
  };
  tzbsp_app_obj page;
  ASSERT_EQ(fetch(0x34, &page), 0);
  uint64_t size = 0;
  Args out = {Val(size)};
  EXPECT_EQ(tzbsp_app_obj_call(page, 0, out.data(), tzbsp_counts(0, 1, 0, 0)), 0);
  EXPECT_EQ(size, 4096u);
  tzbsp_app_obj_release(page);
  tzbsp_app_obj other;
  EXPECT_EQ(fetch(0x12, &other), 11) << "not among the app's privileges";
  tzbsp_app_obj_release(app);
}

TEST_F(KmodTest, SharedPageBounds) {
  Service page(0x34);
  std::vector<uint8_t> data(10, 0xab), got(10, 0);
  struct Case {
    const char* name;
    uint32_t op;
    uint64_t offset;
    uint64_t length;
    int32_t result;
    uint64_t length_after;
  } cases[] = {
      {"write inside", 2, 4086, 10, 0, 10},
      {"write past the end", 2, 4090, 10, 11, 10},
      {"write at 4096", 2, 4096, 10, 10, 10},
      {"write wrapping", 2, 8, ~uint64_t{0} - 4, 12, 0},
      {"read cut at the end", 1, 4090, 10, 0, 6},
      {"read at 4096", 1, 4096, 10, 10, 10},
      {"read wrapping", 1, 8, ~uint64_t{0} - 4, 12, 0},
  };
  for (const Case& c : cases) {
    uint64_t offset = c.offset;
    Args a = {Val(offset), c.op == 2 ? Buf(data.data(), c.length) : Buf(got.data(), c.length)};
    const uint32_t counts = c.op == 2 ? tzbsp_counts(2, 0, 0, 0) : tzbsp_counts(1, 1, 0, 0);
    EXPECT_EQ(page.Call(c.op, a, counts), c.result) << c.name;
    if (c.result == 0) {
      EXPECT_EQ(a[1].b.size, c.length_after) << c.name;
    }
  }
  // What the first write put there: bytes 4086..4095.
  EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 6), std::vector<uint8_t>(6, 0xab));
  EXPECT_EQ(0, memcmp(tzbsp_kmod_shared_page() + 4086, data.data(), 10));
}

// The window is a register block: its words are read and written on the
// register bus, never as plain memory.
TEST_F(KmodTest, RegisterWindowOffsets) {
  Service window(0x38);
  struct Case {
    uint32_t offset;
    bool valid;
  } cases[] = {{0, true}, {0xfec, true}, {0xff0, false}, {0xff2, false}, {0x102, false}};
  for (const Case& c : cases) {
    uint32_t in[2] = {c.offset, 0x5a000000u | c.offset};
    Args w = {Val(in)};
    soc::ClearBusLog();
    EXPECT_EQ(window.Call(1, w, tzbsp_counts(1, 0, 0, 0)), c.valid ? 0 : 1) << std::hex << c.offset;
    const bool written = !soc::BusLog().empty() && soc::BusLog().back().write &&
                         soc::BusLog().back().pa == TZBSP_KMOD_REG_WINDOW + c.offset &&
                         soc::BusLog().back().value == in[1];
    EXPECT_EQ(written, c.valid) << std::hex << c.offset;
    if (!c.valid) {
      EXPECT_TRUE(soc::BusLog().empty()) << std::hex << c.offset;
    }
    uint32_t offset = c.offset, value = 0;
    Args r = {Val(offset), Val(value)};
    EXPECT_EQ(window.Call(2, r, tzbsp_counts(1, 1, 0, 0)), c.valid ? 0 : 1) << std::hex << c.offset;
    EXPECT_EQ(value, c.valid ? in[1] : TZBSP_KMOD_REG_REFUSED) << std::hex << c.offset;
  }
}

TEST_F(KmodTest, InterruptMasksOfTheCallingThread) {
  tzbsp_sched_core_init();
  tzbsp_thread* t = tzbsp_cur_app();
  ASSERT_NE(t, nullptr);
  Service masks(0x35);
  struct Case {
    uint64_t spsr;  // mode bits of the saved status
    uint32_t mask;
    int32_t result;
  } cases[] = {
      {0x0, 0xf, 0}, {0x0, 0x10, 10}, {0x0, 0x3, 0},  // EL0: D, A, I, F
      {0x5, 0x7, 0}, {0x5, 0x8, 10},                  // EL1: A, I, F only
  };
  for (const Case& c : cases) {
    t->regs.spsr = c.spsr;
    uint32_t mask = c.mask;
    Args set = {Val(mask)};
    EXPECT_EQ(masks.Call(1, set, tzbsp_counts(1, 0, 0, 0)), c.result) << c.spsr << " " << c.mask;
    uint32_t now = 0xff;
    Args get = {Val(now)};
    EXPECT_EQ(masks.Call(2, get, tzbsp_counts(0, 1, 0, 0)), 0);
    EXPECT_EQ(now, c.result == 0 ? c.mask : 0u);
  }
  // Operation 0 answers the mask and then masks everything.
  t->regs.spsr = 0x0 | uint64_t{0x2} << 6;
  uint32_t before = 0;
  Args get = {Val(before)};
  EXPECT_EQ(masks.Call(0, get, tzbsp_counts(0, 1, 0, 0)), 0);
  EXPECT_EQ(before, 0x2u);
  EXPECT_EQ(t->regs.spsr >> 6 & 0xf, 0xfu);
}

TEST_F(KmodTest, AddressTranslation) {
  Service at(0x36);
  soc::MapPage(0x40001000, 0x9abcd000);
  soc::UnmapPage(0x40003000);
  struct Case {
    uint64_t address;
    uint32_t kind;
    int32_t result;
    uint64_t page;
  } cases[] = {
      {0x40001234, 0, 0, 0x9abcd000},
      {0x40003010, 0, 11, 0},
      {0x40001234, 2, 10, 0},
  };
  for (const Case& c : cases) {
    uint8_t in[12];
    memcpy(in, &c.address, 8);
    memcpy(in + 8, &c.kind, 4);
    uint64_t page = 0;
    Args a = {Val(in), Val(page)};
    EXPECT_EQ(at.Call(0, a, tzbsp_counts(1, 1, 0, 0)), c.result) << std::hex << c.address;
    EXPECT_EQ(page, c.page) << std::hex << c.address;
  }
  soc::ResetTranslation();
}

// A timer below 1 ms is the app's value: it is refused, never fatal.
TEST_F(KmodTest, TimerBelowOneMillisecondIsRefused) {
  Service timer(0x14);
  for (int32_t ms : {0, -1, INT32_MIN}) {
    int32_t v = ms;
    Args a = {Val(v)};
    EXPECT_EQ(timer.Call(0, a, tzbsp_counts(1, 0, 0, 0)), 1) << ms;
  }
  uint8_t three[3] = {};
  Args bad = {Val(three)};
  EXPECT_EQ(timer.Call(0, bad, tzbsp_counts(1, 0, 0, 0)), 2);
}

TEST_F(KmodTest, CountedServicesFreeTheirStateOnLastRelease) {
  for (uint32_t id : {0x0fu, 0x19u, 0x38u}) {
    tzbsp_app_obj o;
    ASSERT_EQ(Fetch(id, &o), 0);
    const uint64_t used = tzbsp_heap_pool()->used;
    EXPECT_EQ(tzbsp_app_obj_call(o, TZBSP_OP_RETAIN, nullptr, 0), 0);
    tzbsp_app_obj_release(o);
    EXPECT_EQ(tzbsp_heap_pool()->used, used) << std::hex << id;
    tzbsp_app_obj_release(o);  // the last: freed (the fixture checks the heap)
  }
}

TEST_F(KmodTest, RandomBytesAndTime) {
  Service random(0x11);
  std::vector<uint8_t> bytes(37, 0);
  Args a = {Buf(bytes)};
  ASSERT_EQ(random.Call(0, a, tzbsp_counts(0, 1, 0, 0)), 0);
  EXPECT_EQ(a[0].b.size, 37u);
  EXPECT_NE(bytes, std::vector<uint8_t>(37, 0));
  Service time(0x12);
  uint64_t ms = ~uint64_t{0};
  Args t = {Val(ms)};
  ASSERT_EQ(time.Call(0, t, tzbsp_counts(0, 1, 0, 0)), 0);
  EXPECT_EQ(ms, tzbsp_timer_get_us(1) / 1000);
  uint32_t short_out = 0;
  Args s = {Val(short_out)};
  EXPECT_EQ(time.Call(0, s, tzbsp_counts(0, 1, 0, 0)), 2);
}

TEST_F(KmodTest, FuseRows) {
  // Programming switches the PMIC's FUSEROM rail. The bus and the PMIC keep
  // their start-up blocks for the rest of the boot, and the RPM driver keeps
  // the rail's resource from its first request (the rail off, as it is).
  ConfigurePmic("devcfg_fixture_pmic");
  ASSERT_EQ(tzbsp_pmic_fuserom_rail_off(), 0);
  heap_after_init_ = tzbsp_heap_pool()->used;
  Service fuses(0x1c);
  soc::PokeRegister(0x74170, 0x1);
  // Op 1 blows bits into the raw row; op 0 reads it through either window.
  uint32_t blow[3] = {0x70170, 0x6, 0x10};
  uint32_t status = 99;
  Args w = {Val(blow), Val(status)};
  ASSERT_EQ(fuses.Call(1, w, tzbsp_counts(1, 1, 0, 0)), 0);
  EXPECT_EQ(status, 0u);
  uint32_t where[2] = {0x74170, 1};
  uint32_t row[3] = {};
  Args r = {Val(where), Val(row)};
  ASSERT_EQ(fuses.Call(0, r, tzbsp_counts(1, 1, 0, 0)), 0);
  EXPECT_EQ(row[0], 0x7u);
  EXPECT_EQ(row[1], 0x10u);
  EXPECT_EQ(row[2], 0u);
  // The fuse layer's refusals come back as the status.
  where[0] = 0x74174;
  ASSERT_EQ(fuses.Call(0, r, tzbsp_counts(1, 1, 0, 0)), 0);
  EXPECT_EQ(row[2], 14u);
  blow[0] = 0x70800;
  ASSERT_EQ(fuses.Call(1, w, tzbsp_counts(1, 1, 0, 0)), 0);
  EXPECT_EQ(status, 2u);
  // Wrong shapes and unknown operations.
  uint32_t small[2] = {};
  Args bad = {Val(small), Val(status)};
  EXPECT_EQ(fuses.Call(1, bad, tzbsp_counts(1, 1, 0, 0)), 2);
  EXPECT_EQ(fuses.Call(0, bad, tzbsp_counts(1, 1, 0, 0)), 2);
  EXPECT_EQ(fuses.Call(2, r, tzbsp_counts(1, 1, 0, 0)), 2);
}

TEST_F(KmodTest, MemoryQueries) {
  Service mem(0x0f);
  struct Range {
    uint64_t start, length;
  };
  struct Case {
    Range r;
    int32_t result;
  } cases[] = {
      {{kTestDdrBase, 0x1000}, 0},
      {{kTestDdrBase, uint64_t{1} << 32}, 10},
      {{0x10000, 0x1000}, 10},  // not normal-world memory
  };
  for (const Case& c : cases) {
    Range r = c.r;
    Args a = {Val(r)};
    EXPECT_EQ(mem.Call(1, a, tzbsp_counts(1, 0, 0, 0)), c.result) << std::hex << c.r.start;
  }
  uint8_t query[20] = {};
  const uint64_t wrap[2] = {~uint64_t{0} - 0xfff, 0x2000};
  memcpy(query, wrap, 16);
  Args q = {Val(query)};
  EXPECT_EQ(mem.Call(0, q, tzbsp_counts(1, 0, 0, 0)), 10) << "a wrapping range";
  memset(query, 0, sizeof(query));
  EXPECT_EQ(mem.Call(0, q, tzbsp_counts(1, 0, 0, 0)), 10) << "an empty range";
  EXPECT_EQ(mem.Call(3, q, tzbsp_counts(1, 0, 0, 0)), 19);
}

// The services that hand a request on to one kernel service.
TEST_F(KmodTest, ServicesReachTheirKernelServices) {
  Service ac(0x19), ints(0x0e), listener(0x30);
  uint32_t mode = 0x1a5;
  Args set = {Val(mode)};
  EXPECT_EQ(ac.Call(0, set, tzbsp_counts(1, 0, 0, 0)), 0);
  EXPECT_EQ(tzbsp_ac_mode_get(), 0xa5) << "the low byte is the mode";
  uint32_t status = 7;
  Args get = {Val(status)};
  EXPECT_EQ(ac.Call(1, get, tzbsp_counts(0, 1, 0, 0)), 0);
  EXPECT_EQ(status, tzbsp_ac_status_get());

  // The debug-override words.
  for (uint32_t on : {1u, 0u}) {
    uint32_t v = on;
    Args a = {Val(v)};
    EXPECT_EQ(ints.Call(1, a, tzbsp_counts(1, 0, 0, 0)), 0);
    EXPECT_EQ(soc::PeekRegister(0x760c8), on ? 0x7ffffu : 0u);
    EXPECT_EQ(soc::PeekRegister(0x760cc), on ? 0x7ffu : 0u);
  }
  uint32_t sgi = 16;
  Args a = {Val(sgi)};
  EXPECT_EQ(ints.Call(4, a, tzbsp_counts(1, 0, 0, 0)), 1) << "software interrupts are 0..15";

  // A listener nobody registered.
  uint32_t id = 0x4242;
  uint8_t request[8] = {}, response[8] = {};
  Args l = {Val(id), Val(request), Val(response)};
  EXPECT_EQ(listener.Call(0, l, tzbsp_counts(2, 1, 0, 0)), 1);
  EXPECT_EQ(listener.Call(0, l, tzbsp_counts(1, 1, 0, 0)), 2);
}

TEST_F(KmodTest, SizeTableSmc) {
  struct Case {
    uint64_t key;
    uint64_t value;
  } cases[] = {{10, 0x1000000}, {8, 0}, {12, 0}, {5, 0x800000}, {14, 0x400000}, {0, 0x400000}};
  for (const Case& c : cases) {
    uint64_t results[3] = {7, 7, 7};
    EXPECT_EQ(tzbsp_size_table_smc(c.key, results), 0);
    EXPECT_EQ(results[0], c.value) << c.key;
    EXPECT_EQ(results[1], 0u);
    EXPECT_EQ(results[2], 0u);
  }
  EXPECT_EQ(tzbsp_size_table_smc(10, nullptr), -18);
  bool found = false;
  for (uint32_t i = 0; i < g_tzbsp_smc_table_size; ++i) {
    const tzbsp_smc_entry& e = g_tzbsp_smc_table[i];
    if (e.id == 0x02000603) found = e.handler == TZBSP_SMC_HANDLER(tzbsp_size_table_smc);
  }
  EXPECT_TRUE(found) << "SMC 0x02000603 is served by the size table";
}

}  // namespace
