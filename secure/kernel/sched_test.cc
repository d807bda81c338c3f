#include "secure/kernel/sched.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "secure/apps/app_listener.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/kernel_test_fixture.h"

extern "C" tzbsp_interim_remap g_tzbsp_interim_last_remap;
extern "C" uint32_t g_tzbsp_interim_remap_calls;

namespace {

constexpr size_t kStack = 64 * 1024;

// Each scripted thread logs "<name><step>" before each step and "<name>$"
// when its script ends. Steps: y yield, w wait on the shared event, s / n
// signal it with / without a reschedule, b block on the shared queue,
// o wake one waiter of the queue with a reschedule.
struct Script {
  char name;
  int32_t priority;
  const char* steps;
};

std::string g_trace;
tzbsp_event g_event;
tzbsp_waitq g_queue;
std::vector<int> g_results;

void RunScript(uint64_t arg) {
  const Script* s = reinterpret_cast<const Script*>(arg);
  for (int i = 0; s->steps[i]; ++i) {
    g_trace += s->name;
    g_trace += static_cast<char>('0' + i);
    g_trace += ' ';
    switch (s->steps[i]) {
      case 'y':
        tzbsp_thread_yield();
        break;
      case 'w':
        g_results.push_back(tzbsp_event_wait(&g_event, TZBSP_WAIT_FOREVER));
        break;
      case 's':
        tzbsp_event_signal(&g_event, TZBSP_WAKE_RESCHEDULE);
        break;
      case 'n':
        tzbsp_event_signal(&g_event, 0);
        break;
      case 'b':
        g_results.push_back(tzbsp_waitq_wait(&g_queue, 1000));
        break;
      case 'o':
        tzbsp_waitq_wake_one(&g_queue, TZBSP_WAKE_RESCHEDULE, 5);
        break;
    }
  }
  g_trace += s->name;
  g_trace += "$ ";
}

class SchedTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    tzbsp_heap_deinit();
    tzbsp_sched_core_init();
    g_trace.clear();
    g_results.clear();
    tzbsp_event_init(&g_event, false, true);
    tzbsp_waitq_init(&g_queue);
    tzbsp_listener_init();
  }

  tzbsp_thread* Create(const Script& s, uint32_t kind = TZBSP_THREAD_KIND_KERNEL) {
    stacks_.emplace_back(kStack);
    tcbs_.emplace_back(new tzbsp_thread);
    char name[2] = {s.name, 0};
    return tzbsp_thread_create(name, RunScript, reinterpret_cast<uint64_t>(&s), s.priority,
                               tcbs_.back().get(), kStack, stacks_.back().data(), 0, 0, kind, 1,
                               nullptr);
  }

  // Starts the scripts in order from the boot thread (priority 31, so
  // nothing runs yet), then lets them run by becoming the idle thread.
  std::string Run(const std::vector<Script>& scripts) {
    for (const Script& s : scripts) EXPECT_EQ(tzbsp_thread_start(Create(s)), 0);
    tzbsp_become_idle();
    return g_trace;
  }

  std::vector<std::vector<uint8_t>> stacks_;
  std::vector<std::unique_ptr<tzbsp_thread>> tcbs_;
};

TEST_F(SchedTest, PickRules) {
  struct Case {
    const char* what;
    std::vector<Script> scripts;
    const char* trace;
  } cases[] = {
      {"started last runs first; a yielder runs last",
       {{'A', 5, "y"}, {'B', 5, "y"}},
       "B0 A0 B$ A$ "},
      {"three of a priority", {{'A', 5, "y"}, {'B', 5, "y"}, {'C', 5, ""}}, "C$ B0 A0 B$ A$ "},
      {"higher priority first", {{'A', 7, ""}, {'B', 3, ""}, {'C', 9, ""}}, "C$ A$ B$ "},
      {"an early signal is kept for the next wait", {{'A', 5, "w"}, {'B', 5, "s"}}, "B0 B$ A0 A$ "},
      {"woken with reschedule: a higher waiter runs at once",
       {{'A', 6, "w"}, {'B', 5, "s"}},
       "A0 B0 A$ B$ "},
      {"woken without reschedule: the runner goes on",
       {{'A', 6, "w"}, {'B', 5, "n"}},
       "A0 B0 B$ A$ "},
      {"woken at equal priority runs before the waker",
       {{'B', 5, "s"}, {'A', 5, "w"}},
       "A0 B0 A$ B$ "},
      {"a lower thread waits for the higher one", {{'A', 4, "w"}, {'B', 5, "s"}}, "B0 B$ A0 A$ "},
      {"the longest waiter is woken first",
       {{'A', 6, "b"}, {'B', 6, "b"}, {'C', 5, "o"}},
       "B0 A0 C0 B$ C$ "},
  };
  for (const Case& c : cases) {
    SetUp();
    EXPECT_EQ(Run(c.scripts), c.trace) << c.what;
  }
}

TEST_F(SchedTest, StartingSwitchesOnlyToAHigherPriority) {
  static const Script low = {'L', 10, ""};
  static const Script high = {'H', 31, ""};
  tzbsp_thread_set_priority(20);
  ASSERT_EQ(tzbsp_thread_start(Create(low)), 0);
  EXPECT_EQ(g_trace, "");  // lower: no switch
  tzbsp_thread* h = Create(high);
  ASSERT_EQ(tzbsp_thread_start(h), 0);
  EXPECT_EQ(g_trace, "H$ ");  // higher: ran at once and exited
  EXPECT_EQ(h->state, TZBSP_THREAD_STOPPED);
  tzbsp_thread* l = tcbs_[0].get();
  EXPECT_EQ(tzbsp_thread_start(l), TZBSP_ERR_STARTED);  // still ready
  tzbsp_become_idle();
  EXPECT_EQ(g_trace, "H$ L$ ");
  // An exited thread stays stopped for good: starting it again is refused
  // and leaves it off the run queues.
  tzbsp_thread_set_priority(31);
  EXPECT_EQ(tzbsp_thread_start(l), TZBSP_ERR_STARTED);
  EXPECT_EQ(l->state, TZBSP_THREAD_STOPPED);
  tzbsp_thread_set_priority(0);
  tzbsp_thread_yield();
  EXPECT_EQ(g_trace, "H$ L$ ");
}

TEST_F(SchedTest, WaitResults) {
  EXPECT_EQ(tzbsp_waitq_wait(&g_queue, 0), TZBSP_ERR_TIMEOUT);
  static const Script a = {'A', 5, "b"};
  static const Script b = {'B', 5, "b"};
  tzbsp_thread* ta = Create(a);
  tzbsp_thread* tb = Create(b);
  tzbsp_thread_start(ta);
  tzbsp_thread_start(tb);
  tzbsp_become_idle();
  EXPECT_EQ(g_queue.count, 2);
  EXPECT_EQ(ta->state, TZBSP_THREAD_BLOCKED);
  EXPECT_EQ(ta->blocked_on, &g_queue);
  // A blocked thread has been started: starting it again is refused and
  // leaves it waiting.
  EXPECT_EQ(tzbsp_thread_start(ta), TZBSP_ERR_STARTED);
  EXPECT_EQ(ta->state, TZBSP_THREAD_BLOCKED);
  EXPECT_EQ(g_queue.count, 2);
  EXPECT_EQ(g_results, std::vector<int>{});
  // Cancelling one wait hands over the value; a thread that is not blocked
  // cannot be cancelled.
  EXPECT_EQ(tzbsp_waitq_cancel(ta, TZBSP_WAKE_RESCHEDULE, 42), 0);
  EXPECT_EQ(tzbsp_waitq_cancel(ta, 0, 42), TZBSP_ERR_NOT_BLOCKED);
  // A destroyed queue wakes its waiters with -11.
  tzbsp_waitq_destroy(&g_queue, TZBSP_WAKE_RESCHEDULE);
  EXPECT_EQ(g_results, (std::vector<int>{42, TZBSP_ERR_DESTROYED}));
  EXPECT_EQ(g_queue.tag, 0u);
  EXPECT_EQ(tb->state, TZBSP_THREAD_STOPPED);
  EXPECT_EQ(tzbsp_waitq_wake_one(&g_queue, 0, 0), 0);
}

TEST_F(SchedTest, Events) {
  tzbsp_event e;
  tzbsp_event_init(&e, true, true);  // auto-reset, signalled
  EXPECT_EQ(tzbsp_event_wait(&e, TZBSP_WAIT_FOREVER), 0);
  EXPECT_EQ(e.signalled, 0);
  tzbsp_event_signal(&e, 0);  // nobody waits: stays signalled
  EXPECT_EQ(e.signalled, 1);
  EXPECT_EQ(tzbsp_event_wait(&e, 5), 0);
  EXPECT_EQ(e.signalled, 0);

  tzbsp_event_init(&g_event, false, false);  // manual reset: every waiter passes
  static const Script a = {'A', 5, "ww"};
  static const Script b = {'B', 5, "w"};
  tzbsp_thread_start(Create(a));
  tzbsp_thread_start(Create(b));
  tzbsp_become_idle();
  EXPECT_EQ(g_trace, "B0 A0 ");
  tzbsp_event_signal(&g_event, TZBSP_WAKE_RESCHEDULE);
  EXPECT_EQ(g_trace, "B0 A0 A1 A$ B$ ");
  EXPECT_EQ(g_event.signalled, 1);
  tzbsp_event_clear(&g_event);
  EXPECT_EQ(g_event.signalled, 0);
}

int g_worker_calls;
int ReturnSum(uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4) {
  ++g_worker_calls;
  return static_cast<int>(a1 + a2 + a3 + a4);
}
int BlockOnEvent(uint64_t, uint64_t, uint64_t, uint64_t) {
  tzbsp_event_wait(&g_event, TZBSP_WAIT_FOREVER);
  return 1;
}

int g_listener_answer;
int RequestListener(uint64_t, uint64_t, uint64_t, uint64_t) {
  const uint8_t request[4] = {1, 2, 3, 4};
  uint8_t response[4];
  g_listener_answer = tzbsp_listener_app_request(10, request, 4, response, 4);
  return 1;
}

TEST_F(SchedTest, WorkerThreadsAndAdmission) {
  tzbsp_sched_init();
  EXPECT_STREQ(tzbsp_cur_app()->name, "idle");
  EXPECT_EQ(tzbsp_idle_thread(), tzbsp_cur_app());
  for (uint32_t i = 0; i < TZBSP_WORKERS; ++i) {
    const tzbsp_thread& w = tzbsp_worker_record(i)->thread;
    EXPECT_EQ(w.state, TZBSP_THREAD_BLOCKED) << i;  // ran up to its first wait
    EXPECT_EQ(w.priority, 29);
    EXPECT_EQ(w.id, i + 1);
  }
  EXPECT_STREQ(tzbsp_worker_record(2)->thread.name, "service2");
  EXPECT_NE(soc::LogText().find("(4000026)"), std::string::npos);

  struct Case {
    uint32_t busy;  // workers blocked in a posted function
    uint32_t id;
    bool runs;
  } cases[] = {
      {0, 0x32000107, true}, {1, 0x02000101, true},  {1, 0x30000001, true}, {1, 0x32000107, false},
      {1, 0x32000203, true}, {2, 0x02000101, false}, {2, 0x32000204, true}, {2, 0x31000001, false},
  };
  uint32_t busy = 0;
  for (const Case& c : cases) {
    while (busy < c.busy) {
      EXPECT_EQ(tzbsp_worker_run(BlockOnEvent, 0, 0, 0, 0), 0);
      ++busy;
    }
    g_worker_calls = 0;
    int r = tzbsp_smc_run_on_worker(ReturnSum, 1, 2, 3, c.id);
    EXPECT_EQ(r, c.runs ? 6 : -12) << std::hex << c.id << " busy " << c.busy;
    EXPECT_EQ(g_worker_calls, c.runs ? 1 : 0);
  }
  EXPECT_NE(soc::LogText().find("(70000a8 32000107)"), std::string::npos) << soc::LogText();
  // A worker that serves the app manager's pending request counts as taken.
  tzbsp_event_signal(&g_event, TZBSP_WAKE_RESCHEDULE);  // frees one blocked worker
  tzbsp_event_signal(&g_event, TZBSP_WAKE_RESCHEDULE);
  EXPECT_EQ(tzbsp_smc_run_on_worker(ReturnSum, 1, 1, 1, 0x02000101), 3);
  // A worker whose request waits in a listener's buffer.
  soc::MapArena(kTestDdrBase + 0x100000, 0x1000);
  ASSERT_EQ(tzbsp_listener_register(10, kTestDdrBase + 0x100000, 64), 0);
  EXPECT_EQ(tzbsp_worker_run(RequestListener, 0, 0, 0, 0), 0);
  EXPECT_EQ(tzbsp_listener_request_id(), tzbsp_worker_record(0)->thread.id);
  EXPECT_EQ(tzbsp_smc_run_on_worker(ReturnSum, 1, 1, 1, 0x02000101), -12);
  // Once answered, the worker's request no longer holds the queue.
  EXPECT_EQ(tzbsp_listener_response(10, 7), 0);
  EXPECT_EQ(g_listener_answer, 7);
  EXPECT_EQ(tzbsp_listener_request_id(), 0u);
  EXPECT_EQ(tzbsp_smc_run_on_worker(ReturnSum, 1, 1, 1, 0x02000101), 3);
}

TEST_F(SchedTest, StartFrames) {
  static const Script k = {'K', 5, ""};
  tzbsp_thread* t = Create(k);
  uint64_t top = (t->stack_base + t->stack_size) & ~uint64_t{7};
  EXPECT_EQ(t->regs.ksp, top - 224);
  uint64_t slot;
  std::memcpy(&slot, reinterpret_cast<void*>(top - 16), 8);
  EXPECT_EQ(slot, reinterpret_cast<uint64_t>(&tzbsp_thread_trampoline));
  EXPECT_EQ(t->regs.x[30], reinterpret_cast<uint64_t>(&RunScript));

  stacks_.emplace_back(kStack);
  tcbs_.emplace_back(new tzbsp_thread);
  tzbsp_thread* app = tzbsp_thread_create("app", RunScript, 0x123456789, 5, tcbs_.back().get(),
                                          kStack, stacks_.back().data(), 0, 0, 0, 0, nullptr);
  uint64_t app_top = (app->stack_base + app->stack_size) & ~uint64_t{7};
  EXPECT_EQ(app->regs.ksp, app_top);
  EXPECT_EQ(app->regs.sp_el0, app_top);
  EXPECT_EQ(app->regs.x[13], app_top);
  EXPECT_EQ(app->regs.x[0], 0x23456789u);  // 32-bit argument

  stacks_.emplace_back(kStack);
  tcbs_.emplace_back(new tzbsp_thread);
  tzbsp_thread* sub = tzbsp_thread_create("subsys_config", RunScript, 0, 5, tcbs_.back().get(),
                                          kStack, stacks_.back().data(), 0, 0, 0, 0, nullptr);
  EXPECT_EQ(sub->regs.ksp, ((sub->stack_base + kStack) & ~uint64_t{7}) - 224);
  EXPECT_EQ(tzbsp_thread_create("x", RunScript, 0, 5, tcbs_.back().get(), kStack, nullptr, 0, 0, 1,
                                1, nullptr),
            nullptr);
}

TEST_F(SchedTest, NamesAndLookups) {
  std::string n36(36, 'n');
  char buf[36];
  tzbsp_thread_set_name(n36.c_str());
  EXPECT_EQ(tzbsp_app_get_name(buf, sizeof(buf)), TZBSP_ERR_TRUNCATED);
  tzbsp_thread_set_name(n36.substr(0, 35).c_str());
  EXPECT_EQ(tzbsp_app_get_name(buf, sizeof(buf)), 0);
  EXPECT_EQ(std::string(buf), n36.substr(0, 35));
  EXPECT_EQ(tzbsp_app_get_name(nullptr, 4), TZBSP_ERR_BAD_ARG);
  EXPECT_EQ(tzbsp_app_get_name(buf, 0), TZBSP_ERR_BAD_ARG);

  const uint8_t ident[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(tzbsp_thread_ident_free(ident), 1);
  stacks_.emplace_back(kStack);
  tcbs_.emplace_back(new tzbsp_thread);
  tzbsp_thread* t = tzbsp_thread_create("keymaster", RunScript, 0, 5, tcbs_.back().get(), kStack,
                                        stacks_.back().data(), 77, 0, 0, 0, ident);
  EXPECT_EQ(tzbsp_thread_ident_free(ident), 0);
  EXPECT_EQ(tzbsp_find_app_by_name("keymaster"), 77u);
  EXPECT_EQ(tzbsp_find_app_by_name("keymaste"), 0u);
  EXPECT_EQ(tzbsp_find_app_by_id(77), t);
  EXPECT_EQ(tzbsp_find_app_by_id(78), nullptr);
  tzbsp_thread_destroy(t);
  EXPECT_EQ(tzbsp_find_app_by_id(77), nullptr);
  tzbsp_ident_ref ref;
  EXPECT_EQ(tzbsp_cur_app_ident(&ref), 0);
  EXPECT_EQ(ref.length, 8u);
  EXPECT_EQ(tzbsp_cur_app_ident(nullptr), -1);
}

void UseFp(uint64_t) {
  EXPECT_EQ(tzbsp_fp_first_use(), 1);
  tzbsp_thread_yield();
}

TEST_F(SchedTest, LazyFpSwitching) {
  stacks_.emplace_back(kStack);
  tcbs_.emplace_back(new tzbsp_thread);
  tzbsp_thread* t = tzbsp_thread_create("fp", UseFp, 0, 5, tcbs_.back().get(), kStack,
                                        stacks_.back().data(), 0, 0, 1, 1, nullptr);
  tzbsp_thread_start(t);
  tzbsp_become_idle();  // its yield finds nothing else at its priority; then it exits
  ASSERT_NE(t->fp_area, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(t->fp_area) % 16, 0u);
  EXPECT_EQ(t->fp_state, 2);  // saved when it was switched away
  EXPECT_EQ((soc::Reg(SYSREG_CPACR_EL1) >> 20) & 3, 1u);
}

tzbsp_thread* g_outgoing;
uint64_t g_spsr_seen[2];
void RecordSpsrs(uint64_t) {
  g_spsr_seen[0] = g_outgoing->regs.spsr;
  g_spsr_seen[1] = tzbsp_cur_app()->regs.spsr;
}
void YieldOnce(uint64_t) { tzbsp_thread_yield(); }

TEST_F(SchedTest, AppSwitchCarriesInterruptMasks) {
  struct Case {
    uint32_t carry;
    uint64_t out_spsr, in_spsr, out_after, in_after;
  } cases[] = {
      {0, 0x3c0, 0x4, 0x3c0, 0x1c4},  // A, I and F follow into the incoming app
      {0, 0x3c0, 0x0, 0x3c0, 0x3c0},  // both at EL0t: D follows too
      {1, 0x3c0, 0x0, 0x000, 0x000},  // mask carry: the outgoing masks are cleared first
      {1, 0x1c0, 0x4, 0x000, 0x004},
  };
  int dummy_app = 0;
  for (const Case& c : cases) {
    SetUp();
    tcbs_.clear();
    for (int i = 0; i < 2; ++i) {
      stacks_.emplace_back(kStack);
      tcbs_.emplace_back(new tzbsp_thread);
    }
    tzbsp_thread* in =
        tzbsp_thread_create("in", RecordSpsrs, 0, 5, tcbs_[0].get(), kStack,
                            stacks_[stacks_.size() - 2].data(), 0, 0, 1, c.carry, nullptr);
    tzbsp_thread* out = tzbsp_thread_create("out", YieldOnce, 0, 5, tcbs_[1].get(), kStack,
                                            stacks_.back().data(), 0, 0, 1, 1, nullptr);
    in->app = out->app = &dummy_app;
    in->regs.spsr = c.in_spsr;
    out->regs.spsr = c.out_spsr;
    g_outgoing = out;
    tzbsp_thread_start(in);
    tzbsp_thread_start(out);  // started last: runs first, then yields to `in`
    tzbsp_become_idle();
    EXPECT_EQ(g_spsr_seen[0], c.out_after) << c.carry << std::hex << c.out_spsr;
    EXPECT_EQ(g_spsr_seen[1], c.in_after) << c.carry << std::hex << c.in_spsr;
  }
}

TEST_F(SchedTest, CallbackObjects) {
  tzbsp_cb_ref parent = tzbsp_cb_obj_create(nullptr, nullptr, nullptr, 0);
  ASSERT_NE(parent.obj, nullptr);
  static int calls;
  calls = 0;
  auto bump = [](void* data) { calls += *static_cast<int*>(data); };
  int three = 3;
  tzbsp_cb_ref a = tzbsp_cb_obj_create(parent.obj, bump, &three, 0x3);
  tzbsp_cb_ref b = tzbsp_cb_obj_create(parent.obj, nullptr, nullptr, 0);
  ASSERT_NE(a.obj, nullptr);
  EXPECT_EQ(a.invoke, &tzbsp_obj_invoke);
  EXPECT_EQ(a.obj->refs, 1u);
  EXPECT_EQ(a.obj->flag, 1u);
  EXPECT_EQ(parent.obj->refs, 3u);
  // Children are listed in creation order.
  EXPECT_EQ(parent.obj->children.next, &a.obj->sibling);
  EXPECT_EQ(parent.obj->children.prev, &b.obj->sibling);
  tzbsp_cb_obj_notify(a.obj);
  tzbsp_cb_obj_notify(b.obj);  // no function: nothing happens
  EXPECT_EQ(calls, 3);
  // The wait's step waits on the running thread's event.
  tzbsp_thread_signal_event(tzbsp_cur_app(), 0);
  tzbsp_cb_obj_wait(b.obj, bump, &three);
  tzbsp_cb_obj_notify(b.obj);
  EXPECT_EQ(calls, 6);
}

TEST_F(SchedTest, AppMemoryMapping) {
  EXPECT_EQ(tzbsp_app_mmu_map(0x40001000, 0x80002000, 0x1000, 4, 0, 1), TZBSP_ERR_APP_OFFSET);
  struct Case {
    uint32_t type, user, attr;
  } cases[] = {{4, 1, 0x1070}, {4, 0, 0x1060}, {5, 1, 0x1030}, {5, 0, 0x60}, {6, 1, 0x1050},
               {6, 0, 0x1040}, {7, 1, 0x1010}, {7, 0, 0x40},   {3, 1, 0}};
  for (const Case& c : cases) {
    ASSERT_EQ(tzbsp_app_mmu_map(0x40201800, 0x80001800, 0x1000, c.type, 0x8000, c.user), 0);
    EXPECT_EQ(g_tzbsp_interim_last_remap.attr, 0x8000u | c.attr) << c.type << c.user;
    EXPECT_EQ(g_tzbsp_interim_last_remap.va, 0x40201000u);
    EXPECT_EQ(g_tzbsp_interim_last_remap.pa, 0x80001000u);
    EXPECT_EQ(g_tzbsp_interim_last_remap.size_kb, 8u);  // the range spans two pages
  }

  // A range inside an app region is mapped at the region's physical offset;
  // one whose end wraps past 2^64 lies in no region and maps nothing.
  tzbsp_thread t = {};
  t.regions[0] = {0x80000000, 0x40000000, 0x100000, 0, 4, {}};
  struct Range {
    uint64_t address, length;
    uint32_t calls;
  } ranges[] = {
      {0x40001800, 0x1000, 1},
      {0x40001000, ~uint64_t{0} - 0xfff, 0},
      {0x40001000, ~uint64_t{0} - 0x1fff, 0},
      {0x400ff000, 0x2000, 0},  // runs past the region's end
  };
  for (const Range& r : ranges) {
    g_tzbsp_interim_remap_calls = 0;
    tzbsp_app_region_map_range(&t, 1, r.address, r.length);
    EXPECT_EQ(g_tzbsp_interim_remap_calls, r.calls) << std::hex << r.length;
  }
  EXPECT_EQ(g_tzbsp_interim_last_remap.va, 0x40001000u);
  EXPECT_EQ(g_tzbsp_interim_last_remap.pa, 0x80001000u);
  EXPECT_EQ(g_tzbsp_interim_last_remap.size_kb, 8u);
}

TEST_F(SchedTest, AppLogKeepsItsPositionsPrivately) {
  // The buffer lies in normal-world DDR of the host model.
  constexpr uint64_t addr = 0x80000000;
  constexpr uint32_t size = 256;
  char* nw = static_cast<char*>(soc::MapArena(addr, size));
  std::memset(nw, 0, size);
  tzbsp_app_log_set_buffer(addr, 4);  // too small: ignored
  tzbsp_app_log("ignored");
  EXPECT_EQ(nw[4], 0);
  std::memset(nw, 0xff, 4);
  tzbsp_app_log_set_buffer(addr, size);
  uint32_t positions;
  std::memcpy(&positions, nw, 4);
  EXPECT_EQ(positions, 0u) << "registration clears both positions";
  tzbsp_app_log("hello %x", uint64_t{0x2a});
  EXPECT_EQ(std::string(nw + 4, 10), "hello 2a\r\n");
  uint16_t pos;
  std::memcpy(&pos, nw + 2, 2);
  EXPECT_EQ(pos, 10);
  // The normal world rewrites the positions: the next message still follows.
  uint16_t bogus = 0xffff;
  std::memcpy(nw + 2, &bogus, 2);
  tzbsp_app_log("again");
  EXPECT_EQ(std::string(nw + 14, 5), "again");
}

}  // namespace
