#include "secure/apps/app_objects.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/normal_world/normal_world.h"
#include "secure/apps/app_cpu_startup.h"
#include "secure/apps/app_mgr.h"
#include "secure/apps/app_syscall.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/sysreg.h"

namespace {

using normal_world::NormalWorld;

// The app's memory: a read-write data region, a read-only region, and the
// kernel work area inside the data region.
constexpr uint64_t kBase = NormalWorld::kAppRegionBase;
constexpr uint64_t kData = kBase, kDataSize = 0x4000;
constexpr uint64_t kRodata = kBase + 0x4000, kRodataSize = 0x1000;
constexpr uint64_t kKwork = kBase + 0x3000, kKworkSize = 0x1000;
constexpr uint64_t kArray = kBase + 0x100, kBuf = kBase + 0x800;
constexpr uint64_t kProxy = 0xa110c8;
constexpr uint32_t kCapacity = 4;

// One input buffer, one input object, one output object.
static_assert(tzbsp_counts(1, 0, 1, 1) == 0x1101, "counts word packing");

// A kernel object: counts its references and records its calls. Operation
// 3 writes "HELLO" into its first output buffer and hands out `give` in
// its first output object; operation 4 keeps its first input object.
struct KernelObject {
  uint32_t refs = 1;
  uint32_t calls = 0;
  uint32_t op = 0, counts = 0;
  std::string input;
  tzbsp_app_obj give = {nullptr, nullptr};
  tzbsp_app_obj kept = {nullptr, nullptr};
  tzbsp_app_obj seen_object = {nullptr, nullptr};
};
int32_t KernelInvoke(void* ctx, uint32_t op, tzbsp_app_arg* args, uint32_t counts) {
  auto* k = static_cast<KernelObject*>(ctx);
  if (op == TZBSP_OP_RETAIN) return ++k->refs, 0;
  if (op == TZBSP_OP_RELEASE) return --k->refs, 0;
  ++k->calls;
  k->op = op;
  k->counts = counts;
  const uint32_t ib = counts & 0xf, ob = counts >> 4 & 0xf, io = counts >> 8 & 0xf;
  if (ib != 0) {
    const auto* in = static_cast<const char*>(args[0].b.ptr);
    k->input = in != nullptr ? std::string(in, args[0].b.size) : std::string();
  }
  if (io != 0) k->seen_object = args[ib + ob].o;
  if ((op & 0xffff) == 3) {
    if (ob != 0) {
      std::memcpy(args[ib].b.ptr, "HELLO", 5);
      args[ib].b.size = 5;
    }
    if ((counts >> 12 & 0xf) != 0) {
      const tzbsp_app_obj& g = k->give;
      if (g.invoke != nullptr) g.invoke(g.ctx, TZBSP_OP_RETAIN, nullptr, 0);
      args[ib + ob + io].o = g;
    }
  }
  if ((op & 0xffff) == 4 && io != 0) {
    k->kept = args[ib + ob].o;
    k->kept.invoke(k->kept.ctx, TZBSP_OP_RETAIN, nullptr, 0);
  }
  return 0;
}

// An object the app implements; its calls are recorded.
std::vector<uint32_t> g_app_ops;
int32_t AppObject(void*, uint32_t op, tzbsp_app_arg*, uint32_t) {
  g_app_ops.push_back(op);
  return 0;
}

class ObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_app_ops.clear();
    tzbsp_host_code_register(reinterpret_cast<uint64_t>(&AppObject));
    p_ = tzbsp_process_create(kCapacity, kProxy, 0, 8);
    ASSERT_NE(p_, nullptr);
    const uint8_t ident[8] = {'o', 'b', 'j', 't', 'e', 's', 't', 1};
    ASSERT_EQ(tzbsp_process_thread_start(p_, 20, kBase + 0x2000, 0x1000, "objapp", 77, nullptr,
                                         ident, nullptr),
              0);
    ctx_ = tzbsp_process_app(p_);
    ctx_->regions[0] = {kData, kData, kDataSize, TZBSP_PERM_R | TZBSP_PERM_W, 0, kDataSize};
    ctx_->regions[1] = {kRodata, kRodata, kRodataSize, TZBSP_PERM_R, 0, kRodataSize};
    ASSERT_EQ(tzbsp_process_start(p_, kKwork, kKworkSize), 0);
    std::memset(phys_ptr(kArray, 0x100), 0, 0x100);
  }
  void TearDown() override {
    tzbsp_process_terminate(p_, true);
    tzbsp_process_release(p_);
    EXPECT_EQ(tzbsp_process_live_count(), 0u);
  }

  uint64_t* Array() { return static_cast<uint64_t*>(phys_ptr(kArray, 0x100)); }
  // Gives the app a handle to obj; answers the handle.
  uint32_t Hold(const tzbsp_app_obj& obj) {
    uint64_t ref[2];
    EXPECT_EQ(tzbsp_obj_to_app(p_, obj, ref), 0);
    EXPECT_EQ(ref[0], kProxy);
    return static_cast<uint32_t>(ref[1]);
  }
  int32_t Invoke(uint32_t handle, uint32_t op, uint32_t counts, uint64_t array = kArray,
                 uint32_t* mask = nullptr) {
    const uint64_t r = tzbsp_process_invoke_handle(p_, handle, op, array, counts);
    if (mask != nullptr) *mask = static_cast<uint32_t>(r >> 32);
    return static_cast<int32_t>(r);
  }

  NormalWorld nw_;
  tzbsp_process* p_ = nullptr;
  tzbsp_app_ctx* ctx_ = nullptr;
  // Kernel objects the app's handles may hold until the teardown.
  KernelObject objs_[2];
};

TEST_F(ObjectTest, HandleChecks) {
  KernelObject& k = objs_[0];
  const uint32_t h = Hold({KernelInvoke, &k});
  EXPECT_EQ(h, 1u);  // handle 0 is the app's own process
  EXPECT_EQ(k.refs, 2u);
  const uint32_t free_handle = 2;
  struct Case {
    const char* what;
    uint32_t handle, op, counts;
    int32_t result;
  } cases[] = {
      // Counting a free entry would make it look held and invoke a null
      // object next; both refuse.
      {"retain free", free_handle, TZBSP_OP_RETAIN, 0, -92},
      {"release free", free_handle, TZBSP_OP_RELEASE, 0, -92},
      {"invoke free", free_handle, 1, 0, -92},
      {"retain out of range", 99, TZBSP_OP_RETAIN, 0, 0},
      {"invoke out of range", 99, 1, 0, -92},
      {"control", h, 0x8001, 0, -98},
      {"13 arguments", h, 1, tzbsp_counts(4, 4, 4, 1), -94},
      {"12 null input objects", h, 1, tzbsp_counts(0, 0, 12, 0), 0},
      {"unknown counts", h, 1, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Invoke(c.handle, c.op, c.counts), c.result) << c.what;
  }
  EXPECT_EQ(k.calls, 2u);  // only the last two cases reached the object
  EXPECT_EQ(k.op, 1u | TZBSP_OP_FROM_APP);

  // The app counts references on a held handle; the object goes at zero.
  EXPECT_EQ(Invoke(h, TZBSP_OP_RETAIN, 0), 0);
  EXPECT_EQ(Invoke(h, TZBSP_OP_RELEASE, 0), 0);
  EXPECT_EQ(k.refs, 2u);
  EXPECT_EQ(Invoke(h, TZBSP_OP_RELEASE, 0), 0);
  EXPECT_EQ(k.refs, 1u);
  EXPECT_EQ(Invoke(h, 1, 0), -92);
}

TEST_F(ObjectTest, BuffersAreCheckedAndSizesWrittenBack) {
  KernelObject& k = objs_[0];
  const uint32_t h = Hold({KernelInvoke, &k});
  std::memcpy(phys_ptr(kBuf, 3), "abc", 3);
  struct Case {
    const char* what;
    uint64_t array, in, in_len, out, out_len;
    int32_t result;
  } cases[] = {
      {"fine", kArray, kBuf, 3, kBuf + 0x100, 16, 0},
      {"array outside", kBase + 0x8000, kBuf, 3, kBuf + 0x100, 16, 1},
      {"array read-only", kRodata, kBuf, 3, kBuf + 0x100, 16, 1},
      {"input outside", kArray, kBase + 0x8000, 3, kBuf + 0x100, 16, 1},
      {"input wraps", kArray, ~uint64_t{0} - 1, 3, kBuf + 0x100, 16, 1},
      {"input read-only", kArray, kRodata, 3, kBuf + 0x100, 16, 0},
      {"output read-only", kArray, kBuf, 3, kRodata, 16, 1},
      {"output crosses out", kArray, kBuf, 3, kData + kDataSize - 8, 16, 1},
      {"empty null input", kArray, 0, 0, kBuf + 0x100, 16, 0},
  };
  for (const Case& c : cases) {
    k.calls = 0;
    uint64_t* a = static_cast<uint64_t*>(phys_ptr(c.array, 32));
    const uint64_t words[4] = {c.in, c.in_len, c.out, c.out_len};
    if (c.array != kRodata && a != nullptr) std::memcpy(a, words, sizeof(words));
    if (c.array == kRodata) std::memcpy(a, words, sizeof(words));  // the app's own constants
    EXPECT_EQ(Invoke(h, 3, tzbsp_counts(1, 1, 0, 0), c.array), c.result) << c.what;
    EXPECT_EQ(k.calls, c.result == 0 ? 1u : 0u) << c.what;
    if (c.result != 0) continue;
    EXPECT_EQ(a[3], 5u) << c.what;  // the size the callee left
    EXPECT_EQ(std::memcmp(phys_ptr(c.out, 5), "HELLO", 5), 0) << c.what;
  }
  EXPECT_EQ(k.input, "");  // the last call's empty input
}

TEST_F(ObjectTest, OutputObjectsBecomeHandlesOrTheAppsOwnReferences) {
  KernelObject& k = objs_[0];
  KernelObject& given = objs_[1];
  const uint32_t h = Hold({KernelInvoke, &k});
  // A new kernel object takes the first free handle.
  k.give = {KernelInvoke, &given};
  EXPECT_EQ(Invoke(h, 3, tzbsp_counts(0, 0, 0, 1)), 0);
  EXPECT_EQ(Array()[0], kProxy);
  EXPECT_EQ(Array()[1], 2u);
  EXPECT_EQ(given.refs, 2u);  // the table's reference; the call's went back
  // A remote object of this process comes back as the app's own reference.
  tzbsp_app_obj own = tzbsp_remote_obj_create(p_, reinterpret_cast<uint64_t>(&AppObject), 0x77, 0);
  k.give = own;
  EXPECT_EQ(Invoke(h, 3, tzbsp_counts(0, 0, 0, 1)), 0);
  EXPECT_EQ(Array()[0], reinterpret_cast<uint64_t>(&AppObject));
  EXPECT_EQ(Array()[1], 0x77u);
  // A full table: -93, the entry null and no handle left behind.
  k.give = {KernelInvoke, &given};
  EXPECT_EQ(Invoke(h, 3, tzbsp_counts(0, 0, 0, 1)), 0);  // handle 3, the last
  EXPECT_EQ(given.refs, 3u);
  EXPECT_EQ(Invoke(h, 3, tzbsp_counts(0, 0, 0, 2)), -93);
  EXPECT_EQ(Array()[0], 0u);
  EXPECT_EQ(Array()[1], 0u);
  EXPECT_EQ(given.refs, 3u);
  tzbsp_app_obj_release(own);
  EXPECT_TRUE(g_app_ops.empty());  // released without a notice
}

TEST_F(ObjectTest, KeptInputObjectsAreMaskedAndTheirReleaseNoticed) {
  KernelObject& k = objs_[0];
  KernelObject& other = objs_[1];
  const uint32_t h = Hold({KernelInvoke, &k});
  const uint32_t ho = Hold({KernelInvoke, &other});
  uint64_t* a = Array();
  // A handle passes the object it names.
  a[0] = kProxy;
  a[1] = ho;
  uint32_t mask = 9;
  EXPECT_EQ(Invoke(h, 1, tzbsp_counts(0, 0, 1, 0), kArray, &mask), 0);
  EXPECT_EQ(k.seen_object.ctx, &other);
  EXPECT_EQ(mask, 0u);
  // The app's own objects: the one the service drops at once is not marked;
  // the one it keeps is, and the app hears of its release.
  const uint64_t words[4] = {reinterpret_cast<uint64_t>(&AppObject), 1,
                             reinterpret_cast<uint64_t>(&AppObject), 2};
  std::memcpy(a, words, sizeof(words));
  EXPECT_EQ(Invoke(h, 1, tzbsp_counts(0, 0, 2, 0), kArray, &mask), 0);
  EXPECT_EQ(mask, 0u);
  EXPECT_EQ(Invoke(h, 4, tzbsp_counts(0, 0, 2, 0), kArray, &mask), 0);
  EXPECT_EQ(mask, 1u);
  EXPECT_TRUE(g_app_ops.empty());
  tzbsp_app_obj_release(k.kept);
  ASSERT_EQ(g_app_ops.size(), 1u);
  EXPECT_EQ(g_app_ops[0], TZBSP_OP_RELEASE);
  // A bad handle among the inputs: -92, nothing invoked.
  a[0] = kProxy;
  a[1] = 3;
  k.calls = 0;
  EXPECT_EQ(Invoke(h, 1, tzbsp_counts(0, 0, 1, 0)), -92);
  EXPECT_EQ(k.calls, 0u);
  EXPECT_EQ(other.refs, 2u);
}

TEST_F(ObjectTest, ObjectsThatCannotBePassedOn) {
  // A process without a thread takes no requests: -96.
  tzbsp_process* idle = tzbsp_process_create(kCapacity, kProxy, 0, 8);
  ASSERT_NE(idle, nullptr);
  tzbsp_app_obj r = tzbsp_remote_obj_create(idle, reinterpret_cast<uint64_t>(&AppObject), 1, 0);
  ASSERT_FALSE(tzbsp_app_obj_null(r));
  EXPECT_EQ(tzbsp_app_obj_call(r, 1, nullptr, 0), -96);
  tzbsp_app_obj_release(r);
  tzbsp_process_release(idle);
  EXPECT_TRUE(g_app_ops.empty());

  // With the kernel heap exhausted the app's own input object gets no
  // remote object: -97, the target untouched and its reference given back.
  KernelObject& k = objs_[0];
  const uint32_t h = Hold({KernelInvoke, &k});
  Array()[0] = reinterpret_cast<uint64_t>(&AppObject);
  Array()[1] = 1;
  std::vector<void*> taken;
  for (size_t size : {4096, 256, 16}) {
    while (void* b = tzbsp_malloc(size)) taken.push_back(b);
  }
  EXPECT_EQ(Invoke(h, 1, tzbsp_counts(0, 0, 1, 0)), -97);
  for (void* b : taken) tzbsp_free(b);
  EXPECT_EQ(k.calls, 0u);
  EXPECT_EQ(k.refs, 2u);
}

// Host app code declared with its own argument type is entered through the
// kernel-typed entry registered with it, never at its own address.
TEST_F(ObjectTest, DirectCallsTakeTheRegisteredEntry) {
  static const uint8_t app_code = 0;  // stands for the app's own function
  const uint64_t at = reinterpret_cast<uint64_t>(&app_code);
  tzbsp_host_code_register_invoke(at, AppObject);
  EXPECT_TRUE(tzbsp_host_code_known(at));
  tzbsp_app_obj r = tzbsp_remote_obj_create(p_, at, 5, 0);
  ASSERT_FALSE(tzbsp_app_obj_null(r));
  EXPECT_EQ(tzbsp_app_obj_call(r, 3, nullptr, 0), 0);
  EXPECT_EQ(g_app_ops, std::vector<uint32_t>{3});
  tzbsp_app_obj_release(r);
}

TEST_F(ObjectTest, TerminatedProcessesObjectsAnswerDead) {
  tzbsp_app_obj r = tzbsp_remote_obj_create(p_, reinterpret_cast<uint64_t>(&AppObject), 5, 1);
  ASSERT_FALSE(tzbsp_app_obj_null(r));
  EXPECT_EQ(tzbsp_app_obj_call(r, 1, nullptr, 0), 0);
  EXPECT_EQ(g_app_ops.size(), 1u);
  EXPECT_EQ(tzbsp_app_obj_call(r, 0x8002, nullptr, 0), -98);
  EXPECT_EQ(tzbsp_process_terminate(p_, true), 0);
  EXPECT_EQ(tzbsp_process_terminate(p_, true), 1);
  EXPECT_EQ(tzbsp_app_obj_call(r, 1, nullptr, 0), -90);
  EXPECT_EQ(tzbsp_process_invoke_handle(p_, 0, 0, 0, 0) & 0xffffffff, uint32_t(-92));
  tzbsp_app_obj_release(r);
  EXPECT_EQ(g_app_ops.size(), 1u);  // a dead process hears of nothing
}

TEST_F(ObjectTest, MemoryChecks) {
  const tzbsp_region_record* regions = ctx_->regions;
  struct Case {
    uint64_t address, length;
    uint32_t access;
    int expected;
  } cases[] = {
      {0, 0, TZBSP_ACCESS_WRITE, 0},  // a zero length is always accessible
      {0, 1, TZBSP_ACCESS_READ, 1},
      {kData, kDataSize, TZBSP_ACCESS_WRITE, 0},
      {kData, kDataSize + 1, TZBSP_ACCESS_READ, 1},
      {kRodata, 16, TZBSP_ACCESS_READ, 0},
      {kRodata, 16, TZBSP_ACCESS_WRITE, 1},
      {~uint64_t{0} - 4, 16, TZBSP_ACCESS_READ, 1},
      {kBase + 0x9000, 16, TZBSP_ACCESS_READ, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tzbsp_app_buf_accessible(c.address, c.length, ctx_, c.access), c.expected)
        << std::hex << c.address << " " << c.length;
  }
  EXPECT_EQ(tzbsp_app_buf_accessible(kData, 4, nullptr, TZBSP_ACCESS_READ), 1);
  // A registered shared buffer.
  ctx_->thread.shared[2] = {kBase + 0x9000, 0x100};
  EXPECT_EQ(tzbsp_app_buf_accessible(kBase + 0x9010, 0x10, ctx_, TZBSP_ACCESS_WRITE), 0);
  EXPECT_EQ(tzbsp_app_buf_accessible(kBase + 0x90f8, 0x10, ctx_, TZBSP_ACCESS_WRITE), 1);
  EXPECT_EQ(tzbsp_region_list_check(regions, 7, 0, 0, 4), 0);
  EXPECT_EQ(tzbsp_region_list_check(regions, 7, 0, 4, 4), 1);
  EXPECT_EQ(tzbsp_region_list_check(regions, 7, kRodata, 4, 4), 0);
  EXPECT_EQ(tzbsp_region_list_check(regions, 7, kRodata, 4, 6), 1);
}

// The serve loop with the app's thread running: the app's thread asks for
// requests through its process handle, answers them in its frame and asks
// again; callers wait meanwhile.
struct ServingApp {
  tzbsp_process* p;
  uint32_t served = 0;
  int32_t last = 0;
  // When set, the app first passes its own object {AppObject, 2} to this
  // handle through the system-call gate (operation 4: the service keeps it)
  // and keeps the gate's two result words.
  uint32_t keep_handle = 0;
  uint64_t kept_x0 = ~uint64_t{0}, kept_x1 = ~uint64_t{0};
  // The last release notice: its counts and the target it named.
  uint32_t notice_counts = ~0u;
  uint64_t notice_target[2] = {};
};
ServingApp* g_serving;
alignas(16) uint8_t g_app_stack[128 * 1024];

int32_t UpperCase(void*, uint32_t op, tzbsp_app_arg*, uint32_t) { return op == 9 ? 0 : 5; }

void ServeThread(uint64_t) {
  ServingApp* app = g_serving;
  tzbsp_process* p = app->p;
  const uint64_t frame = p->frame;
  auto* f = static_cast<uint8_t*>(phys_ptr(frame, TZBSP_FRAME_64.size));
  uint64_t own[2];
  std::memcpy(own, f + TZBSP_FRAME_64.handle, 16);
  if (app->keep_handle != 0) {
    uint64_t* a = static_cast<uint64_t*>(phys_ptr(kArray, 16));
    a[0] = reinterpret_cast<uint64_t>(&AppObject);
    a[1] = 2;
    tzbsp_host_regs regs = {};
    regs.x[4] = app->keep_handle;
    regs.x[5] = 4;
    regs.x[6] = kArray;
    regs.x[7] = tzbsp_counts(0, 0, 1, 0);
    syscall(-0xf3, regs);
    app->kept_x0 = regs.x[0];
    app->kept_x1 = regs.x[1];
  }
  for (;;) {
    const uint64_t r = tzbsp_process_invoke_handle(p, static_cast<uint32_t>(own[1]), 0, 0, 0);
    app->last = static_cast<int32_t>(r);
    if (app->last != 0) return;
    uint32_t op, counts;
    std::memcpy(&op, f, 4);
    std::memcpy(&counts, f + 4, 4);
    uint64_t* args = reinterpret_cast<uint64_t*>(f + TZBSP_FRAME_64.args);
    int32_t result = 0;
    if (op == 9 && counts == tzbsp_counts(1, 1, 1, 1)) {
      // Upper-case the input into the output; answer the input object back.
      auto* in = static_cast<char*>(phys_ptr(args[0], args[1]));
      auto* out = static_cast<char*>(phys_ptr(args[2], args[3]));
      for (uint64_t i = 0; i < args[1]; ++i) out[i] = static_cast<char>(in[i] - 32);
      args[3] = args[1];
      // The input object's handle goes when the answer is taken: returning
      // it takes a reference of the app's own first.
      tzbsp_process_invoke_handle(p, static_cast<uint32_t>(args[5]), TZBSP_OP_RETAIN, 0, 0);
      args[6] = args[4];
      args[7] = args[5];
    } else if (op == TZBSP_OP_RELEASE) {
      app->notice_counts = counts;
      std::memcpy(app->notice_target, f + TZBSP_FRAME_64.target, 16);
    } else {
      result = 5;
    }
    std::memcpy(f + TZBSP_FRAME_RESULT, &result, 4);
    ++app->served;
  }
}

// Runs the app's thread on a stack of its own until it waits in its serve
// loop.
void StartServing(ServingApp* app, tzbsp_app_ctx* ctx) {
  g_serving = app;
  tzbsp_thread* t = &ctx->thread;
  tzbsp_thread_destroy(t);
  tzbsp_thread_create("objapp", ServeThread, 0, 31, t, sizeof(g_app_stack), g_app_stack, 77, 0, 0,
                      0, nullptr);
  t->app = ctx;
  ASSERT_EQ(tzbsp_thread_start(t), 0);
  tzbsp_thread_yield();
  ASSERT_TRUE(app->p->serving);
}

TEST_F(ObjectTest, ServeLoopRoundTrip) {
  ServingApp app = {p_};
  StartServing(&app, ctx_);

  tzbsp_app_obj remote =
      tzbsp_remote_obj_create(p_, reinterpret_cast<uint64_t>(&UpperCase), 0x1234, 0);
  KernelObject& k = objs_[0];
  char in[] = "hello", out[16] = {};
  tzbsp_app_arg args[4] = {};
  args[0].b = {in, 5};
  args[1].b = {out, sizeof(out)};
  args[2].o = {KernelInvoke, &k};
  EXPECT_EQ(tzbsp_app_obj_call(remote, 9, args, tzbsp_counts(1, 1, 1, 1)), 0);
  EXPECT_EQ(std::string(out), "HELLO");
  EXPECT_EQ(args[1].b.size, 5u);
  // The kernel object went to the app as a handle and came back as itself.
  EXPECT_EQ(args[3].o.ctx, &k);
  EXPECT_EQ(k.refs, 2u);
  tzbsp_app_obj_release(args[3].o);
  EXPECT_EQ(k.refs, 1u);  // the app's handle for it is gone again
  // An error answer reaches the caller with null output objects.
  args[3].o = {KernelInvoke, &k};
  EXPECT_EQ(tzbsp_app_obj_call(remote, 8, args, tzbsp_counts(1, 1, 1, 1)), 5);
  EXPECT_TRUE(tzbsp_app_obj_null(args[3].o));
  // Too many buffers for the work area: -95, the app never sees it.
  std::vector<char> big(kKworkSize);
  args[0].b = {big.data(), big.size()};
  EXPECT_EQ(tzbsp_app_obj_call(remote, 9, args, tzbsp_counts(1, 1, 1, 1)), -95);
  EXPECT_EQ(app.served, 2u);
  // The app's object with the release notice on: its last release reaches
  // the app as operation 0xffff through the serve loop.
  tzbsp_app_obj noticed =
      tzbsp_remote_obj_create(p_, reinterpret_cast<uint64_t>(&UpperCase), 0x99, 1);
  tzbsp_app_obj_release(noticed);
  tzbsp_thread_yield();
  EXPECT_EQ(app.served, 3u);
  EXPECT_EQ(app.notice_counts, 0u);
  EXPECT_EQ(app.notice_target[1], 0x99u);
  // An input object the app's full handle table cannot take: -96 at once,
  // the app never sees the request.
  for (int i = 0; i < 3; ++i) Hold({KernelInvoke, &objs_[1]});
  args[0].b = {in, 5};
  EXPECT_EQ(tzbsp_app_obj_call(remote, 9, args, tzbsp_counts(1, 1, 1, 1)), -96);
  EXPECT_EQ(app.served, 3u);
  EXPECT_EQ(k.refs, 1u);
  // Termination ends the app's wait with -91.
  EXPECT_EQ(tzbsp_process_terminate(p_, true), 0);
  tzbsp_thread_yield();
  EXPECT_EQ(app.last, -91);
  EXPECT_EQ(tzbsp_app_obj_call(remote, 9, args, tzbsp_counts(1, 1, 1, 1)), -90);
  tzbsp_app_obj_release(remote);
}

// The app passes its own object to a kernel service that keeps it: the
// gate's x1 (the high half of the result) has the object's bit, and when
// the service drops it the app receives operation 0xffff on that same
// object through its serve loop.
TEST_F(ObjectTest, KeptObjectsReleaseReachesTheServeLoop) {
  KernelObject& k = objs_[0];
  ServingApp app = {p_};
  app.keep_handle = Hold({KernelInvoke, &k});
  StartServing(&app, ctx_);
  EXPECT_EQ(app.kept_x0, 0u);
  EXPECT_EQ(app.kept_x1, 1u);
  ASSERT_FALSE(tzbsp_app_obj_null(k.kept));
  EXPECT_EQ(app.served, 0u);
  tzbsp_app_obj_release(k.kept);
  tzbsp_thread_yield();
  EXPECT_EQ(app.served, 1u);
  EXPECT_EQ(app.notice_counts, 0u);
  EXPECT_EQ(app.notice_target[0], reinterpret_cast<uint64_t>(&AppObject));
  EXPECT_EQ(app.notice_target[1], 2u);
  EXPECT_TRUE(g_app_ops.empty());  // not called directly by the kernel
  EXPECT_EQ(tzbsp_process_terminate(p_, true), 0);
  tzbsp_thread_yield();
  EXPECT_EQ(app.last, -91);
}

TEST(CpuStartup, PerformanceMonitorUserAccess) {
  struct Case {
    uint64_t pmcr_before;
    uint32_t flag;
    uint64_t pmcr_after, userenr;
  } cases[] = {{0x41, 1, 0x41, 1}, {0x61, 1, 0x41, 1}, {0x41, 0, 0x61, 0}, {0x61, 0, 0x61, 0}};
  for (const Case& c : cases) {
    sysreg_write(SYSREG_PMCR_EL0, c.pmcr_before);
    sysreg_write(SYSREG_PMUSERENR_EL0, 7);
    tzbsp_pmu_user_access(c.flag);
    EXPECT_EQ(sysreg_read(SYSREG_PMCR_EL0), c.pmcr_after) << std::hex << c.pmcr_before;
    EXPECT_EQ(sysreg_read(SYSREG_PMUSERENR_EL0), c.userenr) << c.flag;
  }
}

// The normal world's object table through SMC 0x3400fa04.
class NwTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char desc[] = "o=4;p=5";
    table_ = tzbsp_nw_obj_table_create(desc, sizeof(desc) - 1, 0, nullptr);
    ASSERT_NE(table_, nullptr);
    array_ = nw_.Alloc(16 * 16);
  }
  void TearDown() override { tzbsp_nw_obj_table_release(table_); }

  int64_t Call(int64_t handle, uint32_t op, uint32_t counts, uint64_t array, uint64_t* word1) {
    normal_world::SmcAnswer a =
        nw_.Smc(0x3400fa04, {static_cast<uint64_t>(handle), op, counts, array});
    if (word1 != nullptr) *word1 = a.results[1];
    // The dispatcher answers -2 for a negative result, which the words hold.
    EXPECT_EQ(a.value, static_cast<int64_t>(a.results[1]) < 0 ? -2 : 0);
    return static_cast<int32_t>(a.results[1]);
  }
  uint64_t* Array() { return reinterpret_cast<uint64_t*>(nw_.At(array_)); }

  NormalWorld nw_;
  void* table_ = nullptr;
  uint64_t array_ = 0;
  KernelObject objs_[2];  // held by the table until the teardown
};

TEST_F(NwTableTest, InvocationThroughTheTable) {
  KernelObject& k = objs_[0];
  KernelObject& given = objs_[1];
  ASSERT_EQ(tzbsp_nw_obj_table_add({KernelInvoke, &k}), 1);
  const uint64_t in = nw_.Put("abc", 3), out = nw_.Alloc(16);
  uint64_t* a = Array();
  k.give = {KernelInvoke, &given};
  // One input buffer, one output buffer, the module as input object, one
  // output object.
  const uint64_t words[8] = {in, 3, out, 16, 1, 0, 0, 0};
  std::memcpy(a, words, sizeof(words));
  uint64_t w1 = 0;
  EXPECT_EQ(Call(1, 3, tzbsp_counts(1, 1, 1, 1), array_, &w1), 0);
  EXPECT_EQ(k.input, "abc");
  EXPECT_EQ(k.seen_object.invoke, &tzbsp_module_invoke);
  EXPECT_EQ(std::memcmp(nw_.At(out), "HELLO", 5), 0);
  EXPECT_EQ(a[3], 16u);  // output sizes are not written back
  EXPECT_EQ(a[6], 1u);
  EXPECT_EQ(a[7], 2u);
  EXPECT_EQ(given.refs, 2u);
  // The returned object is invocable by its entry.
  std::memset(a, 0, 64);
  EXPECT_EQ(Call(2, 7, 0, array_, nullptr), 0);
  EXPECT_EQ(given.calls, 1u);
  EXPECT_EQ(Call(2, TZBSP_OP_RELEASE, 0, 0, nullptr), 0);
  EXPECT_EQ(given.refs, 1u);
  EXPECT_EQ(k.refs, 2u);

  struct Case {
    const char* what;
    int64_t handle;
    uint32_t op, counts;
    uint64_t array;
    std::vector<uint64_t> entries;
    int32_t result;
  } cases[] = {
      // A free entry cannot be counted up into a held one.
      {"retain free", 3, TZBSP_OP_RETAIN, 0, 0, {}, -92},
      {"release free", 3, TZBSP_OP_RELEASE, 0, 0, {}, -92},
      {"invoke free", 3, 1, 0, 0, {}, -92},
      {"retain out of range", 9, TZBSP_OP_RETAIN, 0, 0, {}, 0},
      {"negative handle", -1, 1, 0, 0, {}, -92},
      {"control", 1, 0x8000, 0, 0, {}, -98},
      {"17 arguments", 1, 1, tzbsp_counts(8, 8, 1, 0), array_, {}, -94},
      {"secure array", 1, 1, tzbsp_counts(1, 0, 0, 0), 0x06680000, {}, -18},
      {"secure buffer", 1, 1, tzbsp_counts(1, 0, 0, 0), array_, {0x06680000, 4}, -18},
      {"wrapping buffer", 1, 1, tzbsp_counts(0, 1, 0, 0), array_, {~uint64_t{0} - 1, 8}, -18},
      {"object kind 2", 1, 1, tzbsp_counts(0, 0, 1, 0), array_, {2, 1}, -92},
      {"free entry as object", 1, 1, tzbsp_counts(0, 0, 1, 0), array_, {1, 3}, -92},
  };
  for (const Case& c : cases) {
    k.calls = 0;
    std::memset(a, 0, 16 * 16);
    if (!c.entries.empty()) std::memcpy(a, c.entries.data(), c.entries.size() * 8);
    EXPECT_EQ(Call(c.handle, c.op, c.counts, c.array, &w1), c.result) << c.what;
    EXPECT_EQ(w1, static_cast<uint64_t>(int64_t{c.result})) << c.what;
    EXPECT_EQ(k.calls, 0u) << c.what;
  }
  // Sixteen arguments are within this table's limit.
  std::memset(a, 0, 16 * 16);
  EXPECT_EQ(Call(1, 1, tzbsp_counts(0, 0, 15, 1), array_, nullptr), 0);
  EXPECT_EQ(k.calls, 1u);
  EXPECT_EQ(k.refs, 2u);
}

TEST_F(NwTableTest, ModuleAtEntryZeroAndNoTable) {
  // Entry 0 is the table's module: privileged for 5 only.
  uint32_t id = 6;
  const uint64_t at = nw_.Put(&id, 4);
  uint64_t* a = Array();
  const uint64_t words[4] = {at, 4, 0, 0};
  std::memcpy(a, words, sizeof(words));
  EXPECT_EQ(Call(0, 0, tzbsp_counts(1, 0, 0, 1), array_, nullptr), 11);
  id = 5;
  std::memcpy(nw_.At(at), &id, 4);
  EXPECT_EQ(Call(0, 0, tzbsp_counts(1, 0, 0, 1), array_, nullptr), 10);
  EXPECT_EQ(a[2], 0u);
  tzbsp_nw_obj_table_release(table_);
  table_ = nullptr;
  uint64_t w1 = 0;
  EXPECT_EQ(Call(0, 0, 0, 0, &w1), -1);
  EXPECT_EQ(w1, ~uint64_t{0});
  EXPECT_EQ(tzbsp_module_live_count(), 0u);
}

}  // namespace
