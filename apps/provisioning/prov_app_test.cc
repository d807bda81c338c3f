// provisioning_app's start-up, its three objects, the serve loop, the
// kernel-object proxy and the trusted-app library's conventions.
#include "apps/provisioning/prov_app.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "apps/provisioning/prov_host.h"
#include "apps/provisioning/testing/prov_session.h"
#include "apps/provisioning/vesk_lib.h"
#include "platform/normal_world/normal_world.h"
#include "platform/normal_world/prov_storage.h"
#include "platform/vortal/vortal.h"

namespace {

using prov_testing::ProvEnv;
using prov_testing::ProvSession;

template <typename T>
uint64_t Addr(T v) {
  return (uint64_t)(v);
}

void EnterApp(void* args) {
  const uint64_t* a = static_cast<const uint64_t*>(args);
  vesk_app_entry(a[0], a[1]);
}

class ProvAppTest : public ::testing::Test {
 protected:
  normal_world::NormalWorld nw_;
  ProvSession s_{&nw_};
};

TEST_F(ProvAppTest, StartRecord) {
  const uint64_t args[2] = {2, 1};
  ASSERT_TRUE(s_.env.RunUntilLeave(EnterApp, const_cast<uint64_t*>(args)));
  EXPECT_EQ(s_.env.exit_status, 0);
  const prov_image_view v = prov_image_locate();
  ASSERT_EQ(s_.env.exit_record, v.kernel_addr + offsetof(prov_image_data, record));
  const uint64_t* r = v.data->record;
  const uint64_t base = v.kernel_addr;
  const uint64_t want[PROV_START_WORDS] = {
      0,
      Addr(&tz_app_opener_invoke),
      Addr(&vesk_app_serve),
      32768,
      base + offsetof(prov_image_data, work),
      base + offsetof(prov_image_data, kwork),
      4096,
      Addr(&vesk_kernel_object_invoke),
      base + offsetof(prov_image_data, policy),
      24,
      base + offsetof(prov_image_data, callbacks),
      64,
      base + offsetof(prov_image_data, stack_guard),
      4,
  };
  for (uint32_t i = 0; i < PROV_START_WORDS; ++i) EXPECT_EQ(r[i], want[i]) << "word " << i;
  EXPECT_EQ(std::string(v.data->policy, r[9]), "n=prov;p=b:db8018ff29001");
  EXPECT_EQ(sizeof(v.data->callbacks), 64u);
}

TEST_F(ProvAppTest, OtherEntryArgumentsEndTheApp) {
  const uint64_t cases[][2] = {{2, 0}, {1, 1}, {0, 0}, {3, 1}};
  for (const auto& c : cases) {
    ProvEnv& env = s_.env;
    env.exit_status = 1;
    env.exit_record = 99;
    ASSERT_TRUE(env.RunUntilLeave(EnterApp, const_cast<uint64_t*>(c)));
    EXPECT_EQ(static_cast<uint32_t>(env.exit_status), static_cast<uint32_t>(-34)) << c[0] << c[1];
    EXPECT_EQ(env.exit_record, 0u);
  }
}

TEST_F(ProvAppTest, OpenerShapes) {
  EXPECT_EQ(tz_app_opener_invoke(nullptr, VESK_OP_RETAIN, nullptr, 0), 0);
  EXPECT_EQ(tz_app_opener_invoke(nullptr, VESK_OP_RELEASE, nullptr, 0), 0);
  uint64_t routine = Addr(&vortal_entry);
  struct Case {
    uint32_t op, counts;
    uint64_t length;
  } cases[] = {
      {0, vesk_counts(1, 0, 1, 0), 8},  // no output object
      {0, vesk_counts(1, 1, 1, 1), 8},  // an extra output buffer
      {0, vesk_counts(1, 0, 1, 1), 7},  // a short routine address
      {0, vesk_counts(1, 0, 1, 1), 9}, {1, vesk_counts(1, 0, 1, 1), 8},
  };
  for (const Case& c : cases) {
    vesk_arg args[4] = {};
    args[0].b = {&routine, c.length};
    args[1].o = s_.env.Object();
    EXPECT_EQ(tz_app_opener_invoke(nullptr, c.op, args, c.counts), 2) << c.counts;
    EXPECT_EQ(s_.env.refs, 0u) << "the environment object is not kept";
    EXPECT_EQ(g_vortal.lib_inits, 0u);
  }
}

TEST_F(ProvAppTest, OpenRunsTheLibraryHandShake) {
  ASSERT_EQ(s_.Open(), 0);
  EXPECT_EQ(s_.env.refs, 1u);  // retained at once
  EXPECT_EQ(g_vortal.lib_inits, 1u);
  EXPECT_EQ(g_vortal.log_mask, 0x1fu);
  EXPECT_STREQ(g_vortal.last_log, "\"Prov service Init \"");
  const uint64_t* cb = reinterpret_cast<const uint64_t*>(g_vortal.app_callbacks);
  ASSERT_NE(cb, nullptr);
  EXPECT_EQ(cb[0], Addr(&vesk_lib_malloc));
  EXPECT_EQ(cb[1], Addr(&vesk_lib_free));
  EXPECT_STREQ(reinterpret_cast<const char*>(cb[2]), "prov");
  EXPECT_EQ(cb[3], Addr(&vesk_get_service_object));
  EXPECT_EQ(cb[4], Addr(&vesk_fetch_service_object));
  EXPECT_EQ(cb[5], Addr(&vesk_env_vlog));
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(cb)[60], 24);
  ASSERT_NE(vesk_heap_ops, nullptr);
  EXPECT_EQ(vesk_heap_ops[0], Addr(&vesk_malloc));
  EXPECT_EQ(vesk_heap_ops[1], Addr(&vesk_free));
  // The app's allocator zero-fills, inside the heap handed over.
  auto* p = static_cast<uint8_t*>(vesk_malloc(40));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(p[i], 0);
  std::memset(p, 0xab, 40);
  vesk_free(p);
  auto* q = static_cast<uint8_t*>(vesk_malloc(40));
  ASSERT_EQ(q, p);
  EXPECT_EQ(q[39], 0);
  vesk_free(q);

  // Opening again runs the hand-shake again and holds the one object.
  ASSERT_EQ(s_.Open(), 0);
  EXPECT_EQ(g_vortal.lib_inits, 2u);
  EXPECT_EQ(s_.env.refs, 1u);
}

TEST_F(ProvAppTest, FailedHandShakeDoesNotOpen) {
  g_vortal.init_result = 5;
  EXPECT_NE(s_.Open(), 0);
  EXPECT_EQ(s_.app.invoke, nullptr);
  EXPECT_EQ(s_.env.refs, 0u);
  // A command reaching the app anyway runs nothing.
  EXPECT_EQ(s_.Send({11}), 2);
  EXPECT_EQ(s_.Word(4), 0xccccccccu);
}

TEST_F(ProvAppTest, NullRoutineLeavesTheLibraryMissing) {
  ASSERT_EQ(s_.Open(0), 0);
  EXPECT_EQ(vesk_service_table_ptr, 0u);
  EXPECT_EQ(g_vortal.last_log[0], '\0');  // logging is silent
  EXPECT_EQ(vesk_malloc(8), nullptr);
  EXPECT_EQ(vesk_log_get_mask(), 255u);
  uint8_t out[16];
  EXPECT_EQ(vesk_kdf(nullptr, 16, "l", 1, "c", 1, out, 16), -1);
  // The big-number and RSA slots answer 1 when missing.
  uint8_t bn[VESK_BN_SIZE] = {};
  EXPECT_EQ(vesk_bn_from_bytes(bn, out, 16), 1);
  EXPECT_EQ(vesk_bn_byte_length(bn), 1);
  int32_t produced = 16;
  EXPECT_EQ(vesk_rsa_exptmod(bn, out, 16, out, &produced, 0), 1);
}

TEST_F(ProvAppTest, AppObjectCountAndTeardown) {
  ASSERT_EQ(s_.Open(), 0);
  ASSERT_EQ(s_.app.invoke, &tz_app_object_invoke);
  EXPECT_EQ(g_prov_app_refs, 1u);
  EXPECT_EQ(s_.app.invoke(s_.app.ctx, VESK_OP_RETAIN, nullptr, 0), 0);
  EXPECT_EQ(s_.app.invoke(s_.app.ctx, VESK_OP_RELEASE, nullptr, 0), 0);
  EXPECT_EQ(g_vortal.teardowns, 0u);
  EXPECT_EQ(s_.app.invoke(s_.app.ctx, VESK_OP_RELEASE, nullptr, 0), 0);
  EXPECT_EQ(g_vortal.teardowns, 1u);  // at the second release
}

// The library's teardown wipes the heap: a hash left open is closed first,
// not lost with its service object.
TEST_F(ProvAppTest, TeardownClosesOpenContexts) {
  ASSERT_EQ(s_.Open(), 0);
  ASSERT_EQ(s_.Send({4, 1}), 0);
  EXPECT_EQ(s_.env.LiveContexts(), 1u);
  EXPECT_EQ(s_.app.invoke(s_.app.ctx, VESK_OP_RELEASE, nullptr, 0), 0);
  EXPECT_EQ(s_.env.LiveContexts(), 0u);
}

TEST_F(ProvAppTest, AppObjectOperations) {
  ASSERT_EQ(s_.Open(), 0);
  struct Case {
    uint32_t id;
    int32_t result;
    vesk_invoke_fn object;
  } cases[] = {{0, 0, &tz_app_dispatch}, {1, -1, nullptr}, {7, -1, nullptr}};
  for (const Case& c : cases) {
    uint32_t id = c.id;
    vesk_arg args[3] = {};
    args[0].b = {&id, 4};
    args[2].o = {&tz_app_dispatch, &id};  // overwritten
    EXPECT_EQ(tz_app_object_invoke(&g_prov_app_refs, 0, args, vesk_counts(1, 0, 1, 1)), c.result);
    EXPECT_EQ(args[2].o.invoke, c.object) << c.id;
    EXPECT_EQ(args[2].o.ctx, nullptr);
  }
  uint32_t id = 0;
  vesk_arg args[3] = {};
  args[0].b = {&id, 5};
  EXPECT_EQ(tz_app_object_invoke(&g_prov_app_refs, 0, args, vesk_counts(1, 0, 1, 1)), 2);
  args[0].b = {&id, 4};
  EXPECT_EQ(tz_app_object_invoke(&g_prov_app_refs, 0, args, vesk_counts(1, 0, 0, 1)), 2);
  EXPECT_EQ(tz_app_object_invoke(&g_prov_app_refs, 1, nullptr, 0), 0);
  EXPECT_STREQ(g_vortal.last_log, "\"Shutdown of secure app prov\"");
  EXPECT_EQ(tz_app_object_invoke(&g_prov_app_refs, 2, nullptr, 0), 2);
  // The command object is static.
  EXPECT_EQ(tz_app_dispatch(nullptr, VESK_OP_RETAIN, nullptr, 0), 0);
  EXPECT_EQ(tz_app_dispatch(nullptr, VESK_OP_RELEASE, nullptr, 0), 0);
  EXPECT_EQ(g_prov_app_refs, 1u);
}

TEST_F(ProvAppTest, CommandBlockShapes) {
  ASSERT_EQ(s_.Open(), 0);
  const uint32_t words[3] = {11, 0, 0};
  const uint64_t req = nw_.Put(words, sizeof(words)), rsp_at = nw_.Alloc(16);
  uint8_t* rsp = nw_.At(rsp_at);
  prov_request block = {req, sizeof(words), rsp_at, 16, 0};
  uint8_t raw[40] = {};
  struct Case {
    const char* what;
    uint32_t op, counts, length, flag;
    int32_t result;
  } cases[] = {
      {"the command", 0, vesk_counts(1, 0, 0, 0), 36, 0, 0},
      {"35 bytes", 0, vesk_counts(1, 0, 0, 0), 35, 0, 2},
      {"37 bytes", 0, vesk_counts(1, 0, 0, 0), 37, 0, 2},
      {"an extra output buffer", 0, vesk_counts(1, 1, 0, 0), 36, 0, 2},
      {"operation 1", 1, vesk_counts(1, 0, 0, 0), 36, 0, 2},
      {"flag 5", 0, vesk_counts(1, 0, 0, 0), 36, 5, 1},
      {"flag 6", 0, vesk_counts(1, 0, 0, 0), 36, 6, 1},
      {"flag 7", 0, vesk_counts(1, 0, 0, 0), 36, 7, 1},
  };
  for (const Case& c : cases) {
    std::memset(rsp, 0xcc, 16);
    block.flag = c.flag;
    std::memcpy(raw, &block, sizeof(block));
    vesk_arg args[2] = {};
    args[0].b = {raw, c.length};
    EXPECT_EQ(tz_app_dispatch(nullptr, c.op, args, c.counts), c.result) << c.what;
    uint32_t version;
    std::memcpy(&version, rsp + 4, 4);
    EXPECT_EQ(version, c.result == 0 ? 40000u : 0xccccccccu) << c.what;
  }
}

TEST_F(ProvAppTest, BuffersShorterThanTheCommandRunNothing) {
  ASSERT_EQ(s_.Open(), 0);
  struct Case {
    uint32_t id, request, response;
    int32_t result;
  } cases[] = {
      {14, 2060, 2056, 0}, {14, 2059, 2056, 2}, {14, 2060, 2055, 2}, {11, 4, 12, 0}, {11, 4, 11, 2},
      {6, 8, 39, 2},       {1, 7, 12, 2},       {13, 4, 0, 0},       {11, 3, 12, 2},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> req(c.request, 0);
    if (c.request >= 4) std::memcpy(req.data(), &c.id, 4);
    if (c.request < 4) req.assign(c.request, 11);
    EXPECT_EQ(s_.Send(req, c.response), c.result) << c.id << " " << c.request << " " << c.response;
    if (c.result != 0) {
      for (uint8_t b : s_.response) ASSERT_EQ(b, 0xcc) << "the response stays untouched";
    }
  }
  // The handler sees the lengths cut to 32 bits: a length whose low word is
  // short of the command's layout is short, whatever its high word says.
  std::vector<uint8_t> aes(2060, 0);
  aes[0] = 14;
  aes[2052] = 16;  // 16 bytes to encrypt
  const uint64_t req = nw_.Put(aes.data(), aes.size()), rsp_at = nw_.Alloc(2056);
  struct Long {
    uint64_t request, response;
    int32_t result;
  } longs[] = {{(uint64_t{1} << 32) + 2060, 2056, 0},
               {(uint64_t{1} << 32) + 4, 2056, 2},
               {2060, (uint64_t{1} << 32) + 8, 2},
               {(uint64_t{1} << 32) + 2, 2056, 2}};
  for (const Long& l : longs) {
    std::memset(nw_.At(rsp_at), 0xcc, 2056);
    prov_request block = {req, l.request, rsp_at, l.response, 0};
    vesk_arg args[1] = {};
    args[0].b = {&block, sizeof(block)};
    EXPECT_EQ(tz_app_dispatch(nullptr, 0, args, vesk_counts(1, 0, 0, 0)), l.result)
        << std::hex << l.request << " " << l.response;
    uint32_t result;
    std::memcpy(&result, nw_.At(rsp_at) + 2052, 4);
    EXPECT_EQ(result, l.result == 0 ? 0u : 0xccccccccu) << std::hex << l.request;
  }
}

// A serve-loop thread: the kernel's wait answers the scripted results; the
// target hands out an object of its own, released only in the next pass.
struct Released {
  uint32_t retains = 0, releases = 0;
};
int32_t Counted(void* ctx, uint32_t op, vesk_arg*, uint32_t) {
  if (op == VESK_OP_RETAIN) ++static_cast<Released*>(ctx)->retains;
  if (op == VESK_OP_RELEASE) ++static_cast<Released*>(ctx)->releases;
  return 0;
}
struct Script {
  int32_t waits[4];
  uint32_t at = 0;
  uint32_t target_calls = 0;
  uint32_t releases_at_wait[4] = {};
  Released out;
};
int32_t Wait(void* ctx, uint32_t, vesk_arg*, uint32_t) {
  auto* s = static_cast<Script*>(ctx);
  s->releases_at_wait[s->at] = s->out.releases;
  return s->waits[s->at++];
}
int32_t Target(void* ctx, uint32_t, vesk_arg* args, uint32_t) {
  auto* s = static_cast<Script*>(ctx);
  ++s->target_calls;
  args[1].o = {Counted, &s->out};
  return 0;
}

TEST_F(ProvAppTest, ServeLoopReleasesOutputsInTheNextPass) {
  Script script;
  const int32_t waits[4] = {0, 0, 0, 1};
  std::memcpy(script.waits, waits, sizeof(waits));
  vesk_call_record r = {};
  r.wait = Wait;
  r.wait_ctx = &script;
  r.target = Target;
  r.target_ctx = &script;
  r.counts = vesk_counts(1, 0, 0, 1);
  vesk_app_serve(&r);
  EXPECT_EQ(script.at, 4u);
  // Pass 1 calls, pass 2 releases (after the kernel's answer to the wait),
  // pass 3 calls again; the fourth wait ends the loop.
  EXPECT_EQ(script.target_calls, 2u);
  EXPECT_EQ(script.releases_at_wait[1], 0u);
  EXPECT_EQ(script.releases_at_wait[2], 1u);
  EXPECT_EQ(r.pending_release, 1u);
  EXPECT_EQ(s_.env.thread_ends, 1u);
}

TEST_F(ProvAppTest, KernelObjectProxyRetainsWhatTheKernelKept) {
  Released kept, not_kept, out;
  ProvEnv& env = s_.env;
  env.object_call_mask = 0x2;  // the kernel kept the second input object
  env.object_call_output = {Counted, &out};
  vesk_arg args[4] = {};
  args[0].o = {Counted, &not_kept};
  args[1].o = {Counted, &kept};
  const uint32_t counts = vesk_counts(0, 0, 2, 1);
  EXPECT_EQ(vesk_kernel_object_invoke(reinterpret_cast<void*>(0x55), 3, args, counts), 0);
  EXPECT_EQ(env.object_calls, 1u);
  EXPECT_EQ(env.object_call_handle, 0x55u);
  EXPECT_EQ(env.object_call_op, 3u);
  EXPECT_EQ(kept.retains, 1u);
  EXPECT_EQ(not_kept.retains, 0u);
  EXPECT_EQ(out.retains, 1u);  // an object of this app handed back
  // A kernel object handed back is the kernel's reference already.
  env.object_call_output = {vesk_kernel_object_invoke, reinterpret_cast<void*>(0x66)};
  EXPECT_EQ(vesk_kernel_object_invoke(reinterpret_cast<void*>(0x55), 3, args, counts), 0);
  EXPECT_EQ(env.object_calls, 2u);
  // A failed call keeps nothing of its outputs, but the mask still holds.
  env.object_call_result = 7;
  env.object_call_output = {Counted, &out};
  EXPECT_EQ(vesk_kernel_object_invoke(reinterpret_cast<void*>(0x55), 3, args, counts), 7);
  EXPECT_EQ(out.retains, 1u);
  EXPECT_EQ(kept.retains, 3u);
}

// ----- The trusted-app library.

TEST_F(ProvAppTest, LoggingBeforeTheLibraryIsSilent) {
  vesk_log(1, "\"%s\"", "nothing");
  EXPECT_EQ(g_vortal.last_log[0], '\0');
}

TEST_F(ProvAppTest, ServiceObjectCache) {
  ASSERT_EQ(s_.Open(), 0);
  EXPECT_EQ(vesk_get_service_object(0x12).invoke, nullptr);  // no cache slot
  EXPECT_TRUE(s_.env.fetched.empty());
  const vesk_obj a = vesk_get_service_object(0x1C);
  const vesk_obj b = vesk_get_service_object(0x1C);
  EXPECT_NE(a.invoke, nullptr);
  EXPECT_EQ(a.ctx, b.ctx);
  EXPECT_EQ(s_.env.fetched.size(), 1u);
  // A failed fetch leaves the slot empty: the next lookup asks again.
  EXPECT_EQ(vesk_get_service_object(0x0B).invoke, nullptr);
  EXPECT_EQ(vesk_get_service_object(0x0B).invoke, nullptr);
  EXPECT_EQ(s_.env.fetched.size(), 3u);
}

TEST_F(ProvAppTest, SmallHelpers) {
  uint8_t dst[4] = {}, src[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(vesk_memcpy_bounded(dst, 4, src, 10), 4u);
  EXPECT_EQ(dst[3], 4);
  EXPECT_EQ(vesk_memcpy_bounded(dst, 4, src + 8, 2), 2u);
  EXPECT_EQ(vesk_memcmp_consttime("abcd", "abcd", 4), 0);
  EXPECT_EQ(vesk_memcmp_consttime("abcd", "abce", 4), 1);
  EXPECT_EQ(vesk_memcmp_consttime("\x80", "\x00", 1), 1);
  char s[8] = "ab";
  EXPECT_EQ(vesk_strlcat(s, "cdefghij", sizeof(s)), 10u);
  EXPECT_STREQ(s, "abcdefg");
  // Out-of-range GPIO settings never reach the service.
  EXPECT_EQ(vesk_tlmm_config_gpio_id(0x77, 1, 4, 2), -1);
  EXPECT_EQ(vesk_tlmm_config_gpio_id(0x77, 2, 0, 2), -1);
  EXPECT_EQ(vesk_tlmm_config_gpio_id(0x77, 1, 0, 8), -1);
  EXPECT_EQ(vesk_tlmm_select_gpio_id_out(0x77, 2), -1);
  EXPECT_TRUE(s_.env.fetched.empty());
}

TEST_F(ProvAppTest, SecureFileSystem) {
  normal_world::FileStore files(nw_);
  s_.env.listener = [this](uint32_t id, uint8_t* buffer, size_t length) {
    return nw_.ServeListener(id, buffer, length);
  };
  ASSERT_EQ(s_.Open(), 0);
  EXPECT_EQ(vesk_sfs_open("missing", 0), 0u);
  EXPECT_EQ(vesk_sfs_last_error(), 5u);
  const uint32_t h = vesk_sfs_open("f", VESK_O_RDWR | VESK_O_CREAT);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(vesk_sfs_write(h, "hello", 5), 5);
  EXPECT_EQ(vesk_sfs_seek(h, 1, 0), 1);
  char buf[8] = {};
  EXPECT_EQ(vesk_sfs_read(h, buf, 8), 4);
  EXPECT_STREQ(buf, "ello");
  EXPECT_EQ(vesk_sfs_seek(h, 0, 3), -1);
  uint32_t size = 0;
  EXPECT_EQ(vesk_sfs_getSize(h, &size), 0);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(vesk_sfs_getSize(h, nullptr), -1);
  EXPECT_EQ(vesk_sfs_read(h, buf, -1), -1);
  EXPECT_EQ(vesk_sfs_close(h), 0);
  EXPECT_NE(vesk_sfs_close(h), 0);  // not open any more
  EXPECT_NE(vesk_sfs_close(0), 0);
  const uint32_t w = vesk_sfs_open("f", VESK_O_WRONLY | VESK_O_APPEND);
  EXPECT_EQ(vesk_sfs_write(w, "!", 1), 1);
  EXPECT_EQ(vesk_sfs_read(w, buf, 1), -1);  // opened for writing only
  EXPECT_EQ(vesk_sfs_getSize(w, &size), 0);
  EXPECT_EQ(size, 6u);
  vesk_sfs_close(w);
  EXPECT_EQ(vesk_sfs_rm("f"), 0);
  EXPECT_EQ(vesk_sfs_rm("f"), 1);
  files.forced_status = 5;
  EXPECT_EQ(vesk_sfs_open("g", VESK_O_CREAT), 0u);
  EXPECT_EQ(vesk_sfs_last_error(), 4u);
}

// The file list names every object with its data size; without objects it
// is null with a count of 0, and a caller without a count is refused. The
// anti-rollback query reports the replay-protected versions' use.
TEST_F(ProvAppTest, SecureFileSystemListsItsFiles) {
  normal_world::FileStore files(nw_);
  s_.env.listener = [this](uint32_t id, uint8_t* buffer, size_t length) {
    return nw_.ServeListener(id, buffer, length);
  };
  s_.env.config["vortal_gppo_rpmb_enablement"] = std::vector<uint8_t>(4, 0);
  ASSERT_EQ(s_.Open(), 0);
  vesk_sfs_file* list = reinterpret_cast<vesk_sfs_file*>(1);
  uint32_t count = 7;
  EXPECT_EQ(vesk_sfs_get_file_list(&list, &count), 0);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(count, 0u);
  const std::string long_name(64, 'n');
  for (const auto& [name, size] :
       {std::pair<std::string, int32_t>{"a", 3}, std::pair<std::string, int32_t>{long_name, 0},
        std::pair<std::string, int32_t>{"c", 1000}}) {
    const uint32_t h = vesk_sfs_open(name.c_str(), VESK_O_RDWR | VESK_O_CREAT);
    ASSERT_NE(h, 0u) << name;
    std::vector<uint8_t> data(static_cast<size_t>(size), 0x5a);
    EXPECT_EQ(vesk_sfs_write(h, data.data(), size), size);
    EXPECT_EQ(vesk_sfs_close(h), 0);
  }
  ASSERT_EQ(vesk_sfs_get_file_list(&list, &count), 0);
  ASSERT_EQ(count, 3u);
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list[0].name, "a");
  EXPECT_EQ(list[0].data_size, 3u);
  EXPECT_EQ(std::string(list[1].name), long_name);
  EXPECT_EQ(list[1].data_size, 0u);
  EXPECT_STREQ(list[2].name, "c");
  EXPECT_EQ(list[2].data_size, 1000u);
  vesk_sfs_clean_file_list(list);
  EXPECT_EQ(vesk_sfs_get_file_list(&list, nullptr), 1);

  uint32_t enabled = 9;
  EXPECT_EQ(vesk_sfs_is_anti_rollback_enabled(&enabled), 0);
  EXPECT_EQ(enabled, 0u);
  EXPECT_EQ(vesk_sfs_is_anti_rollback_enabled(nullptr), 1);
}

// The system calls the library offers beyond this app's own: each stub
// enters the gate with its number and its argument words in order.
struct IssuedCall {
  int32_t number = 0;
  std::vector<uint64_t> args;
};
IssuedCall g_issued;
int64_t RecordCall(int32_t number, const uint64_t* args, uint32_t count, uint64_t*) {
  g_issued.number = number;
  g_issued.args.assign(args, args + count);
  return 7;
}

TEST(VeskLibTest, FurtherSystemCallStubs) {
  g_prov_syscall_hook = &RecordCall;
  uint8_t byte = 0;
  uint32_t word = 0;
  const uint8_t config[4] = {1, 2, 3, 4};
  const uint64_t at = reinterpret_cast<uint64_t>(&word);
  const struct {
    const char* what;
    std::function<int32_t()> call;
    int32_t number;
    std::vector<uint64_t> args;
  } cases[] = {
      {"rpmb config read", [&] { return vesk_rpmb_config_read(&word); }, -0x2a, {at}},
      {"rpmb config write", [&] { return vesk_rpmb_config_write(&word); }, -0x2b, {at}},
      {"wait for request", [] { return vesk_wait_for_request(); }, -0xfe, {}},
      {"fixed fuse word", [&] { return vesk_read_fixed_fuse_word(&word); }, -0xf8, {at}},
      {"store kernel word", [] { return vesk_store_kernel_word(0x1234); }, -0xf7, {0x1234}},
      {"read kernel word", [] { return vesk_read_kernel_word(); }, -0xf6, {}},
      {"check buffers",
       [] { return vesk_check_buffers(0x1000, 16, 0x2000, 32); },
       -0xf5,
       {0x1000, 16, 0x2000, 32}},
      {"seal", [] { return vesk_seal_data(1, 2, 3, 4, 5); }, -0x2f, {1, 2, 3, 4, 5}},
      {"unseal", [] { return vesk_unseal_data(1, 2, 3, 4, 5); }, -0x30, {1, 2, 3, 4, 5}},
      {"keystore service",
       [] { return vesk_keystore_service(3, 0x10, 0x20); },
       -0x5d,
       {3, 0x10, 0x20}},
      {"pipe key derive",
       [] { return vesk_pipe_key_derive(1, 2, 3, 4, 0x50); },
       -0x5e,
       {1, 2, 3, 4, 0x50}},
      {"pipe set key", [] { return vesk_pipe_set_key(5, 1); }, -0x5c, {5, 1}},
      {"pipe config", [&] { return vesk_pipe_config(6, 2, config); }, -0x5b, {6, 2, 1, 2, 3, 4}},
      {"serial and GPIO lock", [] { return vesk_serial_gpio_lock(8, 1); }, -0x7a, {8, 1}},
      {"flag unsupported", [] { return vesk_flag_unsupported(1, 2, 3, 1); }, -0x8, {1, 2, 3, 1}},
      {"read flag bit",
       [&] { return vesk_read_flag_bit(4, &byte, 1); },
       -0x9,
       {4, reinterpret_cast<uint64_t>(&byte), 1}},
      {"set flag bit", [] { return vesk_set_flag_bit(10); }, -0xa, {10}},
  };
  for (const auto& c : cases) {
    g_issued = {};
    EXPECT_EQ(c.call(), 7) << c.what;
    EXPECT_EQ(g_issued.number, c.number) << c.what;
    EXPECT_EQ(g_issued.args, c.args) << c.what;
  }
  // The keystore entry calls pass a 32-byte record built on the stack.
  uint64_t data = 0, length = 0, name = 0;
  uint8_t flag = 9;
  auto record_call = [&](int32_t number, const uint64_t* args, uint32_t count, uint64_t*) {
    g_issued.number = number;
    g_issued.args.assign(args, args + count);
    const auto* record = reinterpret_cast<const uint8_t*>(args[0]);
    std::memcpy(&data, record, 8);
    std::memcpy(&length, record + 8, 4);
    std::memcpy(&name, record + 16, 8);
    flag = record[24];
    return int64_t{0};
  };
  static std::function<int64_t(int32_t, const uint64_t*, uint32_t, uint64_t*)> hook;
  hook = record_call;
  g_prov_syscall_hook = [](int32_t n, const uint64_t* a, uint32_t c, uint64_t* h) {
    return hook(n, a, c, h);
  };
  EXPECT_EQ(vesk_keystore_entry(0xabc0, 48), 0);
  EXPECT_EQ(g_issued.number, -0x42);
  EXPECT_EQ(g_issued.args.size(), 1u);
  EXPECT_EQ(data, 0xabc0u);
  EXPECT_EQ(length, 48u);
  EXPECT_NE(name, 0u);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(vesk_keystore_entry_out(0xdef0, 16, 5, 6, 7, 8), 0);
  EXPECT_EQ(g_issued.number, -0x43);
  EXPECT_EQ(std::vector<uint64_t>(g_issued.args.begin() + 1, g_issued.args.end()),
            (std::vector<uint64_t>{5, 6, 7, 8}));
  EXPECT_EQ(data, 0xdef0u);
  EXPECT_EQ(length, 16u);
  // A null configuration record makes no call.
  g_issued = {};
  EXPECT_EQ(vesk_rpmb_config_read(nullptr), -2);
  EXPECT_EQ(vesk_rpmb_config_write(nullptr), -2);
  EXPECT_EQ(g_issued.number, 0);
  g_prov_syscall_hook = nullptr;
}

// Slots of the common library's table that no caller names: without the
// table each answers its group's missing value.
TEST(VeskLibTest, UnnamedTableSlotsWithoutTheTable) {
  const uint64_t saved = vesk_service_table_ptr;
  vesk_service_table_ptr = 0;
  EXPECT_EQ(vesk_service_slot(16, 16, 5, 0, 0, 0, 0, 0), 1);
  EXPECT_EQ(vesk_service_slot(24, 8, 5, 0, 0, 0, 0, 0), 1);
  EXPECT_EQ(vesk_service_slot(24, 64, 5, 0, 0, 0, 0, 0), 5);
  EXPECT_EQ(vesk_service_slot(32, 24, 5, 0, 0, 0, 0, 0), -1);
  vesk_service_table_ptr = saved;
}

}  // namespace
