#include "secure/kernel/service_classes.h"

#include <string.h>

#include <regex>
#include <string>
#include <vector>

#include "secure/crypto/ce_api.h"
#include "secure/crypto/ce_kernel_api.h"
#include "secure/kernel/exec_hooks.h"
#include "secure/kernel/kernel_test_fixture.h"
#include "secure/kernel/kernel_v_deps.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/smc.h"
#include "secure/kernel/sysreg.h"
#include "secure/kernel/timer.h"

namespace {

constexpr uint64_t kNsPage = 0x90000000;

struct RemoteCall {
  uint64_t id, op, counts, pa;
  std::vector<tzbsp_obj_arg> header;
};

class ServiceTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    tzbsp_interim_v_reset();
    tzbsp_sw_timer_reset();
    tzbsp_service_reset();
    AttachInterrupts();
    soc::MapArena(kNsPage, 0x1000);
    soc::Reg(SYSREG_PAR_EL1) = TZBSP_MSG_BUF;
    // The secondary context: records the call and answers from `answer`,
    // writing `out_object` into the header entry of an output object.
    soc::SetSecondaryContext([this](const uint64_t* regs) {
      RemoteCall c = {regs[1], regs[2], regs[3], regs[4], {}};
      auto* h = static_cast<tzbsp_obj_arg*>(phys_ptr(TZBSP_MSG_BUF, TZBSP_MSG_BUF_SIZE));
      uint32_t total = 0;
      for (int i = 0; i < 4; ++i) total += (regs[3] >> (4 * i)) & 0xf;
      uint32_t first_out_obj = (regs[3] & 0xf) + ((regs[3] >> 4) & 0xf) + ((regs[3] >> 8) & 0xf);
      for (uint32_t i = 0; i < total; ++i) {
        if (i >= first_out_obj) h[i] = out_object;
        c.header.push_back(h[i]);
      }
      calls.push_back(c);
      return answer;
    });
  }

  const uint8_t* Msg(uint64_t addr) { return static_cast<const uint8_t*>(phys_ptr(addr, 1)); }

  std::vector<RemoteCall> calls;
  uint64_t answer = 0;
  tzbsp_obj_arg out_object = {9, 0x99};
};

TEST_F(ServiceTest, ClassTables) {
  struct Want {
    uint64_t cls;
    std::vector<uint64_t> ids;
  } want[] = {
      {1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {2, {1, 2, 3, 4, 5, 6, 7, 8}},
      {3, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
      {5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15}},
      {6, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {7, {1, 2}},
  };
  const tzbsp_service_class* c = g_tzbsp_service_classes;
  for (const Want& w : want) {
    ASSERT_EQ(c->cls, w.cls);
    const auto* e = reinterpret_cast<const tzbsp_service_entry*>(c->table);
    std::vector<uint64_t> ids;
    for (; e->id != TZBSP_SERVICE_END; ++e) ids.push_back(e->id);
    EXPECT_EQ(ids, w.ids) << "class " << w.cls;
    ++c;
  }
  EXPECT_EQ(c->cls, TZBSP_SERVICE_END);
  const auto* bounds = reinterpret_cast<const uint64_t*>(tzbsp_exec_msg_bounds());
  EXPECT_EQ(bounds[0], 0x862c6000u);
  EXPECT_EQ(bounds[1], 0x862c7000u);
  EXPECT_EQ(tzbsp_exec_complete_routine(), reinterpret_cast<uint64_t>(&tzbsp_notify_complete));
}

// The crypto service through the class table, as extension code finds it:
// SHA-256 of "abc" (FIPS 180-4), HMAC-SHA-256 (RFC 4231 case 2), random
// bytes, and the stub of id 14.
TEST_F(ServiceTest, CryptoClassCallsThroughTheTable) {
  tzbsp_ce_driver_forget();
  tzbsp_ce_api_forget();
  auto routine = [](uint64_t cls, uint64_t id) -> uint64_t {
    for (const tzbsp_service_class* c = g_tzbsp_service_classes; c->cls != TZBSP_SERVICE_END; ++c) {
      if (c->cls != cls) continue;
      for (auto* e = reinterpret_cast<const tzbsp_service_entry*>(c->table);
           e->id != TZBSP_SERVICE_END; ++e) {
        if (e->id == id) return e->routine;
      }
    }
    return 0;
  };
  auto hex = [](const uint8_t* p, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) {
      s += "0123456789abcdef"[p[i] >> 4];
      s += "0123456789abcdef"[p[i] & 15];
    }
    return s;
  };
  uint8_t digest[32] = {};
  auto hash = reinterpret_cast<decltype(&tzbsp_hash)>(routine(4, 1));
  ASSERT_EQ(hash(3, reinterpret_cast<const uint8_t*>("abc"), 3, digest, 32), 0);
  EXPECT_EQ(hex(digest, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  auto hmac = reinterpret_cast<decltype(&tzbsp_hmac)>(routine(4, 12));
  const char* msg = "what do ya want for nothing?";
  ASSERT_EQ(hmac(2, reinterpret_cast<const uint8_t*>(msg), 28,
                 reinterpret_cast<const uint8_t*>("Jefe"), 4, digest),
            0);
  EXPECT_EQ(hex(digest, 32), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  auto random = reinterpret_cast<uint32_t (*)(uint8_t*, uint32_t)>(routine(4, 13));
  EXPECT_EQ(random(digest, 16), 16u);
  EXPECT_EQ(reinterpret_cast<int (*)(void)>(routine(4, 14))(), 1);
  EXPECT_EQ(routine(4, 17), reinterpret_cast<uint64_t>(&tzbsp_cipher_hash_encrypt));
  EXPECT_EQ(routine(4, 19), reinterpret_cast<uint64_t>(&tzbsp_hash_set_param));
  EXPECT_EQ(tzbsp_ce_refs(), 0u);
}

TEST_F(ServiceTest, ImmediateRemoteCallMarshalsBuffersAndObjects) {
  char in[] = "abc";
  char out[5] = "wxyz";
  tzbsp_obj_arg args[3] = {
      {reinterpret_cast<uint64_t>(in), 3}, {reinterpret_cast<uint64_t>(out), 5}, {0, 0}};
  uint64_t rec[2] = {0, 42};
  ASSERT_EQ(tzbsp_remote_invoke(rec, 7, args, 0x1011), 0);
  ASSERT_EQ(calls.size(), 1u);
  const RemoteCall& c = calls[0];
  EXPECT_EQ(c.id, 42u);
  EXPECT_EQ(c.op, 7u);
  EXPECT_EQ(c.counts, 0x1011u);
  EXPECT_EQ(c.pa, TZBSP_MSG_BUF);
  EXPECT_EQ(c.header[0].a, TZBSP_MSG_BUF + 48);
  EXPECT_EQ(c.header[0].b, 3u);
  EXPECT_EQ(c.header[1].a, TZBSP_MSG_BUF + 51);
  EXPECT_EQ(memcmp(Msg(TZBSP_MSG_BUF + 48), "abcwxyz", 7), 0);
  EXPECT_EQ(args[2].a, reinterpret_cast<uint64_t>(&tzbsp_remote_invoke));
  EXPECT_EQ(args[2].b, 0x99u);
}

TEST_F(ServiceTest, RemoteCallErrors) {
  tzbsp_obj_arg args[2] = {{0, 0}, {0, 0}};
  uint64_t rec[2] = {0, 1};
  answer = 5;
  EXPECT_EQ(tzbsp_remote_invoke(rec, 0, args, 0x1000), 5) << "the remote side's error";
  answer = 0;
  out_object = {0, 0x99};
  EXPECT_EQ(tzbsp_remote_invoke(rec, 0, args, 0x1000), -98) << "output object without invoke";

  // Header and copies larger than the message buffer are refused unsent.
  static char big[4096];
  tzbsp_obj_arg one[1] = {{reinterpret_cast<uint64_t>(big), 4096 - 16 + 1}};
  calls.clear();
  EXPECT_EQ(tzbsp_remote_invoke(rec, 0, one, 0x1), -15);
  EXPECT_TRUE(calls.empty());
  tzbsp_obj_arg two[2] = {{reinterpret_cast<uint64_t>(big), 16}, {0, ~uint64_t{0} - 8}};
  EXPECT_EQ(tzbsp_remote_invoke(rec, 0, two, 0x2), -15) << "lengths that wrap the sum";
  EXPECT_TRUE(calls.empty());
  one[0].b = 4096 - 16;
  EXPECT_EQ(tzbsp_remote_invoke(rec, 0, one, 0x1), 0);
}

TEST_F(ServiceTest, DeferredCallLeavesTheRequestInTheResultBlock) {
  uint64_t block[7] = {};
  uint32_t word = 0x1234;
  tzbsp_obj_arg arg = {reinterpret_cast<uint64_t>(&word), 4};
  memset(phys_ptr(TZBSP_MSG_BUF, 32), 0xee, 32);
  uint64_t rec[2] = {reinterpret_cast<uint64_t>(block), 0x100000005};
  ASSERT_EQ(tzbsp_remote_invoke(rec, 1, &arg, 1), 0);
  EXPECT_TRUE(calls.empty());
  const uint64_t want[7] = {0x3400fa01, 5, 1, 1, TZBSP_MSG_BUF, 0, 1};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(block[i], want[i]) << i;
  const auto* copied = static_cast<const tzbsp_obj_arg*>(phys_ptr(TZBSP_MSG_BUF, 32));
  EXPECT_EQ(copied[0].a, arg.a);
  EXPECT_EQ(copied[0].b, 4u);
  EXPECT_EQ(copied[1].a, 0u) << "no second argument: zero, not stack bytes";
}

TEST_F(ServiceTest, NotifySmcRegistersOnceAndDefers) {
  uint64_t results[7] = {};
  EXPECT_EQ(tzbsp_sgi_notify_register(kNsPage, 16, kNsPage + 16, 4, results), -16)
      << "the completion needs 8 bytes";
  ASSERT_EQ(tzbsp_sgi_notify_register(kNsPage, 16, kNsPage + 16, 8, results), 0);
  ASSERT_EQ(calls.size(), 1u) << "the root object gave the notification object";
  EXPECT_EQ(calls[0].id, 0u);
  EXPECT_EQ(calls[0].counts, 0x1001u);
  EXPECT_EQ(tzbsp_notify_obj()->context, 0x99u);
  const tzbsp_int_entry* isr = RegisteredIsr(TZBSP_SGI_NOTIFY);
  ASSERT_NE(isr, nullptr);
  EXPECT_EQ(isr->handler, &tzbsp_notify_isr);
  EXPECT_EQ(IsrStatName(TZBSP_SGI_NOTIFY), "SGI Not");
  EXPECT_EQ(isr->flags, 0x0001u) << "the table keeps the low half of 0x20000001";
  EXPECT_EQ(isr->registered_cpus, 1u);
  EXPECT_TRUE(gic_.Enabled(TZBSP_SGI_NOTIFY));
  uint32_t registrations = g_tzbsp_int_count;
  EXPECT_EQ(results[0], 0x3400fa01u);
  EXPECT_EQ(results[1], 0x99u);
  EXPECT_EQ(results[3], 0x11u);
  EXPECT_EQ(results[6], 1u);
  EXPECT_EQ(tzbsp_exec_state(), uint32_t{TZBSP_EXEC_IDLE});
  // Again from the same CPU: no second registration.
  EXPECT_EQ(tzbsp_sgi_notify_register(kNsPage, 16, kNsPage + 16, 8, results), 0);
  EXPECT_EQ(g_tzbsp_int_count, registrations);

  uint64_t block[7] = {};
  block[6] = 1;
  tzbsp_notify_complete(block, 0xabcd);
  EXPECT_EQ(block[6], 0u);
  uint64_t stored = 0;
  memcpy(&stored, phys_ptr(kNsPage + 16, 8), 8);
  EXPECT_EQ(stored, 0xabcdu);
  EXPECT_EQ(tzbsp_exec_state(), uint32_t{TZBSP_EXEC_COMPLETED});
}

// A full interrupt table refuses "SGI Notify": the SMC answers 0x80000001
// and logs the event line "(%x %lx %lx %lx)", whose first value is the
// failure text's address, as every kernel event line carries a number.
TEST_F(ServiceTest, NotifySmcWhoseRegistrationFailsLogsTheEventLine) {
  for (uint32_t n = 600; g_tzbsp_int_count < TZBSP_INT_MAX; ++n) {
    ASSERT_EQ(tzbsp_register_isr(n, "fill", tzbsp_notify_isr, nullptr, 0, false), 0);
  }
  uint64_t results[7] = {};
  EXPECT_EQ(tzbsp_sgi_notify_register(kNsPage, 16, kNsPage + 16, 8, results),
            TZBSP_SMC_ERR_NO_BLOCK);
  EXPECT_EQ(RegisteredIsr(TZBSP_SGI_NOTIFY), nullptr);
  const std::string log = soc::LogText();
  EXPECT_TRUE(std::regex_search(log, std::regex("\\([0-9a-f]+ 0 0 0\\)"))) << log;
  EXPECT_EQ(log.find("tzbsp_register_isr() failed"), std::string::npos) << log;
}

TEST_F(ServiceTest, SgiNotifyCarriesThePendingWord) {
  ASSERT_EQ(tzbsp_notify_obj_install(), 0);
  tzbsp_notify_isr(nullptr);
  uint64_t* view = tzbsp_notify_block();
  EXPECT_EQ(view[0], 0x3400fa01u) << "called even with nothing pending";
  const auto* copied = static_cast<const tzbsp_obj_arg*>(phys_ptr(TZBSP_MSG_BUF, 32));
  EXPECT_EQ(copied[0].b, 4u);
  for (uint32_t cpu = 0; cpu < 4; ++cpu) ASSERT_FALSE(gic_.Pending(TZBSP_SGI_NOTIFY, cpu));
  tzbsp_exec_notify_isr(reinterpret_cast<void*>(3));
  EXPECT_EQ(tzbsp_notify_pending(), 1u << 3);
  for (uint32_t cpu = 0; cpu < 4; ++cpu) {
    EXPECT_TRUE(gic_.Pending(TZBSP_SGI_NOTIFY, cpu)) << "the SGI goes to every CPU: " << cpu;
  }
  tzbsp_notify_isr(nullptr);
  EXPECT_EQ(tzbsp_notify_pending(), 0u);
}

TEST_F(ServiceTest, ExecSlots) {
  int slot = tzbsp_exec_int_register(200, 0, 1);
  ASSERT_EQ(slot, 0);
  EXPECT_EQ(tzbsp_exec_slot(0), 200u);
  ASSERT_NE(RegisteredIsr(200), nullptr);
  EXPECT_EQ(IsrStatName(200), "EXEC");
  EXPECT_EQ(RegisteredIsr(200)->context, nullptr) << "slot 0";
  EXPECT_EQ(tzbsp_exec_slot_alloc(4, 200, 0, 1), -2) << "number already held";
  int t = tzbsp_exec_int_register(65, 0, 1);
  EXPECT_EQ(t, 1);
  EXPECT_EQ(tzbsp_exec_int_register(65, 0, 1), t) << "interrupt 65 keeps its slot";
  EXPECT_EQ(RegisteredIsr(65), nullptr) << "type 6 registers nothing";
  EXPECT_EQ(tzbsp_exec_slot_alloc(9, 1, 0, 0), -1);
  EXPECT_EQ(tzbsp_exec_sgi_self(16), -1);
  EXPECT_EQ(tzbsp_exec_sgi_self(15), 0);
  EXPECT_TRUE(gic_.Pending(15, 0));

  tzbsp_exec_pending_isr(reinterpret_cast<void*>(uintptr_t(slot)));
  EXPECT_EQ(tzbsp_exec_pending_get(), 1u);
  EXPECT_EQ(tzbsp_exec_pending_clear(1), 0u);

  EXPECT_EQ(tzbsp_exec_int_unregister(200, 0), 0);
  EXPECT_EQ(RegisteredIsr(200), nullptr);
  EXPECT_EQ(tzbsp_exec_slot(0), TZBSP_EXEC_FREE);
  EXPECT_EQ(tzbsp_exec_int_unregister(65, 0), 0) << "ignored";
  EXPECT_EQ(tzbsp_exec_slot(1), 65u);
}

TEST_F(ServiceTest, ExecTimers) {
  int s = tzbsp_exec_timer_set(10, 0);
  ASSERT_GE(s, 0);
  EXPECT_EQ(tzbsp_exec_timer_slot(), uint32_t(s));
  EXPECT_EQ(tzbsp_exec_timer_set(20, 0), -2) << "a pending-kind timer is already running";
  EXPECT_EQ(tzbsp_exec_timer_start(5, 1), s) << "the notify kind shares the timer slot";
  tzbsp_exec_timer_stop();
  EXPECT_GE(tzbsp_exec_timer_set(20, 1), 0);
  tzbsp_exec_timer_stop();
  tzbsp_exec_timer_stop_other();
}

void OtherTimerCallback(uint32_t, void*) {}

TEST_F(ServiceTest, StoppingAnExecTimerThatAlreadyFiredLeavesTheRecordsNextUserRunning) {
  ASSERT_GE(tzbsp_exec_timer_set(10, 0), 0);
  ASSERT_GE(tzbsp_exec_timer_start(10, 1), 0);
  tzbsp_sw_timer_expire(nullptr);  // both one-shot timers fire; their records are free
  int marker = 0;
  void* other = nullptr;
  void* again = nullptr;
  ASSERT_EQ(tzbsp_sw_timer_start(50, OtherTimerCallback, &marker, &other), 0);
  ASSERT_EQ(tzbsp_sw_timer_start(60, OtherTimerCallback, &marker + 1, &again), 0);
  tzbsp_exec_timer_stop();
  tzbsp_exec_timer_stop_other();
  void* found = nullptr;
  EXPECT_EQ(tzbsp_sw_timer_find(OtherTimerCallback, &marker, &found), 0);
  EXPECT_EQ(found, other);
  EXPECT_EQ(tzbsp_sw_timer_find(OtherTimerCallback, &marker + 1, &found), 0);
  EXPECT_EQ(found, again);
}

TEST_F(ServiceTest, ForwardedRequestsCheckBuffers) {
  static int calls_made;
  calls_made = 0;
  tzbsp_exec_callbacks cb = {};
  cb.request = [](uint64_t, uint64_t, uint64_t, uint64_t) { return ++calls_made; };
  tzbsp_exec_set_callbacks(&cb);
  EXPECT_EQ(tzbsp_exec_fwd_bufs(0x0e000000, 16, kNsPage, 16), -18);
  EXPECT_EQ(tzbsp_exec_fwd_bufs(kNsPage, 16, kNsPage + 16, 16), 0);
  EXPECT_EQ(calls_made, 1);
  EXPECT_EQ(tzbsp_exec_fwd_req(1, kNsPage, 16, kNsPage, 16), 0) << "no callback 2";
}

// The warm-boot and power-collapse hooks call the extension's callbacks 3
// and 4 when it set them; the power-collapse hook then cleans the data
// cache, but only once the environment has started (state word non-zero).
TEST_F(ServiceTest, WarmBootAndPowerCollapseHooks) {
  static std::vector<std::string> calls;
  calls.clear();
  tzbsp_exec_callbacks none = {};
  tzbsp_exec_set_callbacks(&none);
  soc::Reg(SYSREG_CLIDR_EL1) = (1u << 24) | 2;  // one level, a data cache
  soc::Reg(SYSREG_CCSIDR_EL1) = 0;              // one set, one way
  const size_t start = soc::OpLog(soc::CurrentCpu()).size();
  tzbsp_exec_set_state(0);
  tzbsp_exec_warm_hook();
  tzbsp_exec_pc_hook();
  EXPECT_EQ(soc::OpLog(soc::CurrentCpu()).size(), start) << "no clean before the start";

  tzbsp_exec_callbacks cb = {};
  cb.warm_boot = [] { calls.push_back("warm"); };
  cb.power_collapse = [] { calls.push_back("collapse"); };
  tzbsp_exec_set_callbacks(&cb);
  tzbsp_exec_warm_hook();
  EXPECT_EQ(calls, (std::vector<std::string>{"warm"}));
  tzbsp_exec_set_state(TZBSP_EXEC_IDLE);
  tzbsp_exec_pc_hook();
  EXPECT_EQ(calls, (std::vector<std::string>{"warm", "collapse"}));
  const std::vector<soc::SysOp>& ops = soc::OpLog(soc::CurrentCpu());
  size_t cleans = 0;
  for (size_t i = start; i < ops.size(); ++i) cleans += ops[i].op == SYSOP_DC_CISW ? 1 : 0;
  EXPECT_EQ(cleans, 1u) << "the data cache is cleaned once the environment has started";
}

TEST_F(ServiceTest, YieldSmcIsNeverServedHere) {
  uint64_t r[7];
  EXPECT_EQ(tzbsp_yield_smc(0, 0, 0, 0, r), -2);
}

}  // namespace
