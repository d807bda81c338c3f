#include "secure/kernel/monitor_wrappers.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "secure/kernel/monitor_call.h"

// Every monitor call of this test lands here (the link wraps both gates):
// the registers are recorded and the monitor answers x0..x7 = 0x100 + n.
namespace {
struct Call {
  uint64_t x[8];
};
std::vector<Call> g_calls;
}  // namespace

extern "C" {
void __wrap_tzbsp_monitor_call_regs(uint64_t x0, uint64_t x1, uint64_t x2, uint64_t x3, uint64_t x4,
                                    uint64_t* out) {
  g_calls.push_back({{x0, x1, x2, x3, x4, reinterpret_cast<uint64_t>(out), 0, 0}});
  for (int i = 0; i < 8; ++i) out[i] = 0x100 + i;
}
uint64_t __wrap_tzbsp_monitor_call(uint64_t x0, uint64_t x1, uint64_t x2, uint64_t x3, uint64_t x4,
                                   uint64_t x5, uint64_t x6, uint64_t x7) {
  g_calls.push_back({{x0, x1, x2, x3, x4, x5, x6, x7}});
  return 0x100;
}
}

namespace {

TEST(MonitorWrappers, ServiceNumbersAndArguments) {
  struct Row {
    const char* name;
    std::function<uint64_t()> call;
    uint64_t service, x1, x2, x3;
  } rows[] = {
      {"register_pc_entry", [] { return tzbsp_mon_register_pc_entry(0xabc); }, 0x08, 0xabc, 0, 0},
      {"irq_exit", [] { return tzbsp_mon_irq_exit(), uint64_t{0x100}; }, 0x0a, 0, 0, 0},
      {"set_warm_values", [] { return tzbsp_mon_set_warm_values(1, 2); }, 0x0c, 1, 2, 0},
      {"set_cntfrq", [] { return tzbsp_mon_set_cntfrq(0xffffffffu); }, 0x0d, 0xffffffff, 0, 0},
      {"is_monitor_id", [] { return tzbsp_mon_is_monitor_id(0x3400fa04); }, 0x19, 0x3400fa04, 0, 0},
      {"register_irq_error", [] { return tzbsp_mon_register_irq_error(7); }, 0x1a, 7, 0, 0},
      {"tlb_inval_all", [] { return tzbsp_tlb_inval_all(); }, 0x1b, 0, 0, 0},
      {"tlb_inval_all_is", [] { return tzbsp_tlb_inval_all_is(); }, 0x1c, 0, 0, 0},
      {"register_psci", [] { return tzbsp_mon_register_psci(9); }, 0x20, 9, 0, 0},
      {"cluster_power", [] { return tzbsp_mon_cluster_power(4); }, 0x22, 4, 0, 0},
      {"get_spsr_el2", [] { return tzbsp_mon_get_spsr_el2(); }, 0x23, 0, 0, 0},
      {"wfi", [] { return tzbsp_mon_wfi(); }, 0x24, 0, 0, 0},
      {"register_el3_handler", [] { return tzbsp_mon_register_el3_handler(5); }, 0x25, 5, 0, 0},
      {"pc_return", [] { return tzbsp_mon_pc_return(3); }, 0x26, 3, 0, 0},
      {"work_area", [] { return tzbsp_mon_work_area(1, 0); }, 0x27, 1, 0, 0},
      {"save_ns_fp", [] { return tzbsp_mon_save_ns_fp(); }, 0x28, 0, 0, 0},
      {"map_range", [] { return tzbsp_mon_map_range(0x1000, 0x2000); }, 0x29, 0x1000, 0x2000, 1},
      {"unmap_range", [] { return tzbsp_mon_unmap_range(0x1000, 0x2000); }, 0x29, 0x1000, 0x2000,
       0},
      {"pt_op", [] { return tzbsp_mon_pt_op(4, 5); }, 0x2a, 4, 5, 0},
      {"set_impl_reg", [] { return tzbsp_mon_set_impl_reg(1, 0x80000000u); }, 0x2b, 1, 0x80000000,
       0},
      {"at_read", [] { return tzbsp_mon_at_read(0x40001000); }, 0x2c, 0x40001000, 0, 0},
      {"at_write", [] { return tzbsp_mon_at_write(0x40001000); }, 0x2d, 0x40001000, 0, 0},
      {"secondary_start", [] { return tzbsp_mon_secondary_start(1, 2, 3, 1ull << 40); }, 0x3400fa01,
       1, 2, 3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    g_calls.clear();
    EXPECT_EQ(r.call(), 0x100u);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].x[0], r.service);
    EXPECT_EQ(g_calls[0].x[1], r.x1);
    EXPECT_EQ(g_calls[0].x[2], r.x2);
    EXPECT_EQ(g_calls[0].x[3], r.x3);
  }
  g_calls.clear();
  tzbsp_mon_secondary_start(1, 2, 3, 1ull << 40);
  EXPECT_EQ(g_calls[0].x[4], 1ull << 40);
}

TEST(MonitorWrappers, BlockAndTwoResultGates) {
  g_calls.clear();
  uint64_t block[8] = {11, 12, 13, 14, 0, 0, 0, 0};
  tzbsp_mon_return_results(block);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].x[0], 0x00u);
  EXPECT_EQ(g_calls[0].x[1], 11u);
  EXPECT_EQ(g_calls[0].x[4], 14u);
  EXPECT_EQ(g_calls[0].x[5], reinterpret_cast<uint64_t>(block));  // x5 = the block
  for (int i = 0; i < 8; ++i) EXPECT_EQ(block[i], 0x100u + i);

  // {unused, service, x1..x4}
  uint64_t call[8] = {0, 0x19, 21, 22, 23, 24, 0, 0};
  g_calls.clear();
  EXPECT_EQ(tzbsp_mon_call_block(call), 0x100u);
  EXPECT_EQ(g_calls[0].x[0], 0x19u);
  EXPECT_EQ(g_calls[0].x[4], 24u);
  EXPECT_EQ(call[7], 0x107u);

  uint64_t x1 = 0x55;
  uint32_t w2 = 0;
  g_calls.clear();
  EXPECT_EQ(tzbsp_monitor_call_ret2(0x0b, &x1, &w2), 0x100u);
  EXPECT_EQ(g_calls[0].x[1], 0x55u);
  EXPECT_EQ(x1, 0x101u);
  EXPECT_EQ(w2, 0x102u);

  const uint64_t init[6] = {1, 2, 3, 4, 5, 6};
  g_calls.clear();
  EXPECT_EQ(tzbsp_mon_init_done(init, 0x777), 0x100u);
  EXPECT_EQ(g_calls[0].x[0], 0x0eu);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(g_calls[0].x[1 + i], init[i]);
  EXPECT_EQ(g_calls[0].x[7], 0x777u);
}

TEST(MonitorWrappers, ResultBufferRequests) {
  uint64_t buf[7] = {};
  tzbsp_req_secondary_setup(0x8000, 1, 2, buf);
  EXPECT_EQ(buf[0], 0x34u);
  EXPECT_EQ(buf[1], 0x8000u);
  EXPECT_EQ(buf[3], 2u);
  EXPECT_EQ(buf[6], 1u);
  uint64_t sw[7] = {};
  tzbsp_req_secondary_switch(1, 2, 3, 0x123456789ull, sw);
  EXPECT_EQ(sw[0], 0x3400fa01u);
  EXPECT_EQ(sw[4], 0x123456789u);
  EXPECT_EQ(sw[6], 1u);
  uint64_t rs[7] = {};
  tzbsp_req_secondary_resume(rs);
  EXPECT_EQ(rs[0], 0x3400fa05u);
  EXPECT_EQ(rs[6], 1u);
}

}  // namespace
