#include "secure/apps/app_mgr.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/normal_world/normal_world.h"
#include "platform/soc/ice_model.h"
#include "platform/soc/prng_model.h"
#include "platform/soc/soc.h"
#include "platform/soc/timer_models.h"
#include "platform/vortal/vortal.h"
#include "secure/access/ac_lock.h"
#include "secure/access/ac_range.h"
#include "secure/apps/app_image_test_support.h"
#include "secure/apps/app_listener.h"
#include "secure/apps/app_seal.h"
#include "secure/apps/app_send.h"
#include "secure/apps/app_shared_buf.h"
#include "secure/apps/app_syscall.h"
#include "secure/apps/elf_loader.h"
#include "secure/apps/kmod.h"
#include "secure/crypto/ce_keys.h"
#include "secure/crypto/test_support.h"
#include "secure/kernel/core_services.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/oem_config.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/platform.h"
#include "secure/kernel/smc.h"
#include "secure/kernel/sysreg.h"
#include "secure/kernel/timer.h"
#include "secure/security/blob_cache.h"
#include "secure/security/fuse_rows.h"
#include "secure/security/keystore.h"
#include "secure/security/version_counter.h"

extern "C" {
extern tzbsp_interim_remap g_tzbsp_interim_remaps[256];
extern uint32_t g_tzbsp_interim_remap_calls;
// The kernel hash (the linker wraps its C++ symbol for this test): the one
// name whose digest starts with eight zero bytes here.
int __real__Z10tzbsp_hashjPKhjPhj(uint32_t alg, const uint8_t* data, uint32_t length,
                                  uint8_t* digest, uint32_t digest_length);
int __wrap__Z10tzbsp_hashjPKhjPhj(uint32_t alg, const uint8_t* data, uint32_t length,
                                  uint8_t* digest, uint32_t digest_length) {
  int rc = __real__Z10tzbsp_hashjPKhjPhj(alg, data, length, digest, digest_length);
  if (rc == 0 && length == 9 && std::memcmp(data, "zero-hash", 9) == 0) std::memset(digest, 0, 8);
  return rc;
}
}

namespace {

using normal_world::NormalWorld;
using normal_world::SmcAnswer;

constexpr uint64_t kNeg(int64_t v) { return static_cast<uint64_t>(v); }

// The host app's data segment: its start record, descriptor, thread-pointer
// area, stack guard, kernel work area and stack.
constexpr uint32_t kRecordAt = 0, kDescLenAt = 0xf8, kDescAt = 0x100, kTpAt = 0x200,
                   kGuardAt = 0x300, kKworkAt = 0x1000, kWorkAt = 0x2000, kDataSize = 0x4000;
constexpr char kEntryName[] = "app test entry";

// The data segment's address in a started app: its first writable region.
uint64_t DataBase(const tzbsp_app_ctx* ctx) {
  for (const tzbsp_region_record& r : ctx->regions) {
    if (r.size != 0 && (r.perm & TZBSP_PERM_W) != 0) return r.virt;
  }
  return 0;
}

// What the host app does in its start-up call.
enum class Startup { kNormal, kReturns, kAborts, kBadRecord, kStatus7, kNoGuard };
Startup g_mode = Startup::kNormal;
uint64_t g_entry_args[2];
uint32_t g_opened, g_app_shutdowns, g_opener_counts, g_next_shutdown_id;
uint64_t g_opener_lib;
bool g_opener_fails;
bool g_stall_prng;  // the random-number generator stalls once the start-up call runs

// The app's command object keeps the command block it was given and runs
// the test's step while it holds the request.
tz_app_request g_block;
uint32_t g_commands, g_command_counts;
std::function<void()> g_command_step;
// When set, the command object is this function instead.
std::function<int32_t(uint32_t op, tzbsp_app_arg* args, uint32_t counts)> g_command_call;
int32_t Command(void*, uint32_t op, tzbsp_app_arg* args, uint32_t counts) {
  if (g_command_call) return g_command_call(op, args, counts);
  ++g_commands;
  g_command_counts = counts;
  if (op == 0 && args != nullptr && args[0].b.size == sizeof(g_block)) {
    std::memcpy(&g_block, args[0].b.ptr, sizeof(g_block));
  }
  if (g_command_step) g_command_step();
  return 0;
}
uint64_t g_shutdown_spsr;  // the app's saved status when it hears of its shutdown
int32_t AppObject(void*, uint32_t op, tzbsp_app_arg* args, uint32_t counts) {
  if (op == 1) {
    ++g_app_shutdowns;
    const tzbsp_thread* t = tzbsp_find_app_by_id(g_next_shutdown_id);
    g_shutdown_spsr = t != nullptr ? t->regs.spsr : ~uint64_t{0};
  }
  if (op == 0 && counts == tzbsp_counts(1, 0, 1, 1)) args[2].o = {Command, nullptr};
  return 0;
}
int32_t Opener(void*, uint32_t op, tzbsp_app_arg* args, uint32_t counts) {
  if (op != 0) return 0;
  ++g_opened;
  g_opener_counts = counts;
  std::memcpy(&g_opener_lib, args[0].b.ptr, 8);
  if (g_opener_fails) return 5;
  args[2].o = {AppObject, nullptr};
  return 0;
}
int32_t Proxy(void*, uint32_t, tzbsp_app_arg*, uint32_t) { return 0; }
void Serve(uint64_t, uint64_t) {}

void Entry(uint64_t a0, uint64_t a1) {
  g_entry_args[0] = a0;
  g_entry_args[1] = a1;
  if (g_stall_prng) soc::Prng().SetStalled(true);
  const uint64_t base = tzbsp_host_image_base();
  uint64_t* record = static_cast<uint64_t*>(phys_ptr(base + kRecordAt, 112));
  uint64_t desc_len;
  std::memcpy(&desc_len, phys_ptr(base + kDescLenAt, 8), 8);
  const uint64_t words[14] = {0,
                              reinterpret_cast<uint64_t>(&Opener),
                              reinterpret_cast<uint64_t>(&Serve),
                              kDataSize - kWorkAt,
                              base + kWorkAt,
                              base + kKworkAt,
                              0x1000,
                              reinterpret_cast<uint64_t>(&Proxy),
                              base + kDescAt,
                              desc_len,
                              base + kTpAt,
                              64,
                              base + kGuardAt,
                              16};
  std::memcpy(record, words, sizeof(words));
  tzbsp_app_call_args regs = {};
  switch (g_mode) {
    case Startup::kReturns:
      return;
    case Startup::kAborts:
      tzbsp_app_syscall(TZBSP_SYSCALL_ABORT, regs);
      return;
    case Startup::kBadRecord:
      record[TZBSP_SR_WORK_SIZE] = 0x100000;  // the stack runs past the image
      break;
    case Startup::kStatus7:
      regs.x[0] = 7;
      break;
    case Startup::kNoGuard:
      record[TZBSP_SR_GUARD] = record[TZBSP_SR_GUARD_LEN] = 0;  // an empty range
      break;
    case Startup::kNormal:
      break;
  }
  regs.x[1] = base + kRecordAt;
  tzbsp_app_syscall(TZBSP_SYSCALL_START_DONE, regs);
}

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_mode = Startup::kNormal;
    g_opened = g_app_shutdowns = 0;
    g_commands = 0;
    g_command_step = nullptr;
    g_command_call = nullptr;
    g_tzbsp_gate_after_checks = nullptr;
    g_opener_fails = false;
    g_stall_prng = false;
    g_tzbsp_interim_remap_calls = 0;
    tzbsp_host_entry_register(kEntryName, reinterpret_cast<uint64_t>(&Entry));
    for (uint64_t code : {reinterpret_cast<uint64_t>(&Opener), reinterpret_cast<uint64_t>(&Serve),
                          reinterpret_cast<uint64_t>(&Proxy)}) {
      tzbsp_host_code_register(code);
    }
    app_image_test::FuseTestRoot();
    ASSERT_EQ(nw_.DeclareAppRegion(), 0);
    base_pages_ = tzbsp_app_region_pages_used();
  }

  // The signed image of the app: one data segment holding its descriptor.
  app_image_test::HostImage Image(const std::string& desc, uint8_t elf_class = 2) {
    std::vector<uint8_t> data(kDescAt + desc.size());
    const uint64_t len = desc.size();
    std::memcpy(data.data() + kDescLenAt, &len, 8);
    std::memcpy(data.data() + kDescAt, desc.data(), desc.size());
    return app_image_test::MakeHostImage(kEntryName, {{data, kDataSize}}, elf_class);
  }
  uint64_t AppImage(const std::string& desc, uint8_t elf_class = 2) {
    const app_image_test::HostImage image = Image(desc, elf_class);
    meta_len_ = image.meta_len;
    image_len_ = image.image_len();
    return nw_.Put(image.bytes.data(), image.bytes.size());
  }

  SmcAnswer Start(const std::string& desc, uint8_t elf_class = 2) {
    uint64_t at = AppImage(desc, elf_class);
    return nw_.Smc(0x32000101, {meta_len_, image_len_, at});
  }

  uint32_t LiveSlots() {
    uint32_t n = 0;
    for (uint32_t id = 1; id < 64; ++id) n += tzbsp_find_app_slot(id) != nullptr;
    return n;
  }

  uint64_t Text(const std::string& s) { return nw_.Put(s.data(), s.size()); }

  // Loads the common library, which registers its callback tables.
  void LoadLibrary() { ASSERT_EQ(LoadImage(0x32000107, app_image_test::VortalImage(2)).value, 0); }

  SmcAnswer LoadImage(uint32_t smc, const app_image_test::HostImage& image) {
    return nw_.Smc(
        smc, {image.meta_len, image.image_len(), nw_.Put(image.bytes.data(), image.bytes.size())});
  }

  // Bytes of the secure-app region that loaded images hold.
  uint64_t InUse() const { return (tzbsp_app_region_pages_used() - base_pages_) * 0x1000; }

  NormalWorld nw_;
  uint64_t meta_len_ = 0, image_len_ = 0;
  uint64_t base_pages_ = 0;  // the region's own pages
};

TEST_F(AppTest, ManagementSmcs) {
  SmcAnswer a = Start("n=first;u=67452301ab89efcd0123456789abcdef");
  ASSERT_EQ(a.value, 0);
  const uint64_t id = a.results[2];
  EXPECT_EQ(id, 1u);
  EXPECT_EQ(g_entry_args[0], 2u);
  EXPECT_EQ(g_entry_args[1], 1u);
  // The start record the entry handed back: its thread-pointer value and
  // stack guard (filled from the random-number generator).
  const tzbsp_app_ctx* ctx = tzbsp_app_ctx_by_id(1);
  ASSERT_NE(ctx, nullptr);
  const uint64_t base = DataBase(ctx);
  EXPECT_EQ(tzbsp_find_app_slot(1)->tp_value, base + kTpAt);
  const uint8_t* guard = static_cast<const uint8_t*>(phys_ptr(base + kGuardAt, 16));
  EXPECT_NE(std::memcmp(guard, std::string(16, '\0').data(), 16), 0);
  EXPECT_EQ(ctx->thread.stack_base, base + kWorkAt);
  EXPECT_STREQ(ctx->thread.name, "first");
  const uint64_t uuid_text = Text("01234567-89ab-cdef-0123456789abcdef");
  const uint64_t name = Text("first");
  const uint64_t log = nw_.Alloc(64);
  struct Case {
    uint32_t smc;
    std::vector<uint64_t> args;
    int64_t value;
    uint64_t results[3];
  } cases[] = {
      {0x32000104, {id}, 0, {0, 0xee03, 2}},
      {0x32000103, {uuid_text, 35}, 0, {0, 0xee01, id}},
      {0x32000103, {name, 5}, 0, {0, 0xee01, id}},
      {0x32000103, {name, 4}, 0, {0xffffffff, 0, 0}},
      {0x32000103, {uuid_text, 37}, -2, {kNeg(-1), 0, 0}},
      {0x32000106, {log, 64}, 0, {0, 0, 0}},
      {0x32000104, {99}, -2, {kNeg(-33), 0, 0}},
      {0x32000104, {0}, -2, {kNeg(-33), 0, 0}},
      {0x32000102, {0}, -2, {kNeg(-2), 0, 0}},
      {0x32000102, {id}, 0, {0, 0xee01, id}},  // the normal world calls with FIQ masked
      {0x32000104, {id}, -2, {kNeg(-33), 0, 0}},
      {0x32000108, {}, 0, {0, 0, 0}},
  };
  g_next_shutdown_id = static_cast<uint32_t>(id);
  for (const Case& c : cases) {
    sysreg_write(SYSREG_SPSR_EL2, c.smc == 0x32000102 ? 0x40 : 0);
    SmcAnswer r = nw_.Smc(c.smc, c.args);
    EXPECT_EQ(r.value, c.value) << std::hex << c.smc;
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(r.results[i], c.results[i]) << std::hex << c.smc << " " << i;
  }
  const std::string text = soc::LogText();
  EXPECT_NE(text.find("uuid_len[35] uuid_str[01234567-89ab-cdef-0123456789abcdef]"),
            std::string::npos);
  EXPECT_NE(text.find("(400001b)"), std::string::npos);
  EXPECT_NE(text.find("(400001c)"), std::string::npos);
  EXPECT_NE(text.find("(ffffffdf 63)"), std::string::npos);  // -33 for app 99
  EXPECT_NE(text.find("(fffffffe 0)"), std::string::npos);   // -2 for app 0
  EXPECT_EQ(InUse(), 0u);
  EXPECT_EQ(g_shutdown_spsr & 0xc0, 0x40u);  // the shutdown SMC's own masks
  sysreg_write(SYSREG_SPSR_EL2, 0);
}

// An app's image is authenticated, placed and checked by the ELF loader:
// its regions are the image's own segments in the secure-app region, its
// hash the signed hash segment's, and a changed byte anywhere, or an entry
// naming no host code, refuses the start with nothing left allocated.
TEST_F(AppTest, ImagesLoadThroughTheElfLoader) {
  const app_image_test::HostImage image = Image("n=loaded");
  const uint64_t at = nw_.Put(image.bytes.data(), image.bytes.size());
  SmcAnswer a = nw_.Smc(0x32000101, {image.meta_len, image.image_len(), at});
  ASSERT_EQ(a.value, 0) << soc::LogText();
  const tzbsp_app_ctx* ctx = tzbsp_app_ctx_by_id(static_cast<uint32_t>(a.results[2]));
  ASSERT_NE(ctx, nullptr);
  // Code and data stay; the dynamic table and relocations went back.
  const tzbsp_region_record* r = ctx->regions;
  EXPECT_EQ(r[0].perm, TZBSP_PERM_R | TZBSP_PERM_X);
  EXPECT_EQ(r[1].perm, TZBSP_PERM_R | TZBSP_PERM_W);
  EXPECT_EQ(r[1].size, kDataSize);
  EXPECT_EQ(r[1].virt - r[0].virt, 0x1000u);
  EXPECT_EQ(r[2].size, 0u);
  for (int i = 0; i < 2; ++i) {
    // Host app code and the kernel reach the app's memory through its own
    // addresses: on the host they are the pages' physical ones.
    EXPECT_EQ(r[i].virt, r[i].phys) << i;
    EXPECT_GE(r[i].phys, NormalWorld::kAppRegionBase) << i;
    EXPECT_LE(r[i].phys + r[i].size, NormalWorld::kAppRegionBase + NormalWorld::kAppRegionSize);
  }
  EXPECT_EQ(std::memcmp(phys_ptr(r[0].phys, sizeof(kEntryName)), kEntryName, sizeof(kEntryName)),
            0);
  EXPECT_EQ(InUse(), 0x5000u);  // a page of code, four of data
  // The hash the signature covers: SHA-256 of the hash segment's 40-byte
  // header and its table (one entry for each of the six program headers).
  const size_t hash_at = 64 + 6 * 56;
  uint8_t want[32];
  SHA256(image.bytes.data() + hash_at, 40 + 6 * 32, want);
  EXPECT_EQ(std::memcmp(ctx->image_hash, want, 32), 0);
  // The chain was read under secure boot: its APP_ID is the app module's
  // certificate id.
  uint64_t cert_id = 0;
  uint32_t cert_len = 0;
  ASSERT_EQ(tzbsp_attrs_get(tzbsp_module_get_attrs(tzbsp_module_of(
                                tzbsp_find_app_slot(static_cast<uint32_t>(a.results[2]))->module)),
                            "cid", 3, &cert_id, sizeof(cert_id), &cert_len),
            0);
  EXPECT_EQ(cert_id, app_image_test::kTestAppId);
  // The app's context keeps the same id: the app's own calls read it there.
  EXPECT_EQ(std::memcmp(ctx->cert_id, &cert_id, 8), 0);
  ASSERT_EQ(nw_.Smc(0x32000102, {a.results[2]}).value, 0);
  EXPECT_EQ(InUse(), 0u);

  // The SMC answers the loader's code, or -2 with it in the first result.
  auto code = [](const SmcAnswer& b) {
    return b.value == -2 ? static_cast<int64_t>(b.results[0]) : b.value;
  };
  struct {
    const char* name;
    size_t at;  // the byte changed
    int64_t result;
  } cases[] = {
      {"signature", hash_at + 40 + 6 * 32 + 7, -12},  // authentication
      {"code", image.segment_at(0) + 3, -13},         // the segment digests
      {"data", image.segment_at(1) + kDescAt + 2, -13},
  };
  for (const auto& c : cases) {
    app_image_test::HostImage bad = image;
    bad.bytes[c.at] ^= 0x20;
    SmcAnswer b = LoadImage(0x32000101, bad);
    EXPECT_EQ(code(b), c.result) << c.name;
    EXPECT_EQ(InUse(), 0u) << c.name;
    EXPECT_EQ(LiveSlots(), 0u) << c.name;
  }
  const app_image_test::HostImage unknown =
      app_image_test::MakeHostImage("no such entry", {{{}, kDataSize}});
  EXPECT_EQ(code(LoadImage(0x32000101, unknown)), -16);
  EXPECT_EQ(InUse(), 0u);
}

// The region is declared once, through the loader's own checks, and an app's
// pages come from its page allocator and go back to it when the app stops.
TEST_F(AppTest, TheRegionIsDeclaredOnceAndHoldsTheAppsPages) {
  EXPECT_NE(nw_.DeclareAppRegion(), 0);
  const uint64_t base = tzbsp_app_region_pages_used();
  SmcAnswer a = Start("n=paged");
  ASSERT_EQ(a.value, 0);
  const uint64_t in_use = InUse();
  ASSERT_NE(in_use, 0u);
  EXPECT_EQ(tzbsp_app_region_pages_used(), base + in_use / 0x1000);
  for (const tzbsp_region_record& r :
       tzbsp_app_ctx_by_id(static_cast<uint32_t>(a.results[2]))->regions) {
    if (r.size == 0) continue;
    EXPECT_GE(r.phys, NormalWorld::kAppRegionBase);
    EXPECT_LE(r.phys + r.size, NormalWorld::kAppRegionBase + NormalWorld::kAppRegionSize);
  }
  ASSERT_EQ(nw_.Smc(0x32000102, {a.results[2]}).value, 0);
  EXPECT_EQ(tzbsp_app_region_pages_used(), base);
  EXPECT_EQ(InUse(), 0u);
}

TEST_F(AppTest, QueryOfAStoppedApp) {
  SmcAnswer a = Start("n=stopping");
  ASSERT_EQ(a.value, 0);
  tzbsp_app_ctx_by_id(static_cast<uint32_t>(a.results[2]))->run_state = 0;
  SmcAnswer q = nw_.Smc(0x32000104, {a.results[2]});
  EXPECT_EQ(q.results[1], 0xee03u);
  EXPECT_EQ(q.results[2], 1u);
}

// An app that armed its timer is shut down before the timer expires: its
// thread record is freed, so the timer goes with it: the expiry that would
// have come signals nothing, and the timer's record is free again.
TEST_F(AppTest, ShutdownCancelsTheAppsTimer) {
  tzbsp_sw_timer_reset();
  tzbsp_core_services_reset();
  static soc::TimerFrameModel timer;
  timer = soc::TimerFrameModel();
  soc::AttachModel(TZBSP_TIMER1_BASE, 0x1000, &timer);
  SmcAnswer a = Start("n=timed");
  ASSERT_EQ(a.value, 0);
  const uint32_t id = static_cast<uint32_t>(a.results[2]);
  tzbsp_thread* app = &tzbsp_app_ctx_by_id(id)->thread;
  ASSERT_EQ(tzbsp_app_timer_start_for(app, 5), 0);
  const uint64_t expiry = timer.compare();
  g_next_shutdown_id = id;
  ASSERT_EQ(nw_.Smc(0x32000102, {id}).value, 0);

  // The software timers run past the shut-down app's expiry.
  timer.set_counter(expiry);
  tzbsp_sw_timer_expire(nullptr);
  EXPECT_EQ(app->own_event.signalled, 0) << "the freed thread record was signalled";
  tzbsp_thread others[TZBSP_APP_TIMER_RECORDS] = {};
  for (tzbsp_thread& t : others) {
    EXPECT_EQ(tzbsp_app_timer_start_for(&t, 100), 0) << "all four records are free again";
  }
  for (tzbsp_thread& t : others) EXPECT_EQ(tzbsp_app_timer_stop_for(&t), 0);
}

TEST_F(AppTest, SixteenSlots) {
  std::vector<uint64_t> ids;
  for (int i = 0; i < 16; ++i) {
    SmcAnswer a = Start("n=app" + std::to_string(i) + (i == 1 ? ";o=20" : ""));
    ASSERT_EQ(a.value, 0) << i;
    ids.push_back(a.results[2]);
  }
  EXPECT_EQ(tzbsp_process_handles(tzbsp_app_ctx_by_id(ids[0])->process), 40u);
  EXPECT_EQ(tzbsp_process_handles(tzbsp_app_ctx_by_id(ids[1])->process), 20u);
  const uint64_t in_use = InUse();
  const uint32_t processes = tzbsp_process_live_count(), modules = tzbsp_module_live_count();
  SmcAnswer full = Start("n=app16");
  EXPECT_EQ(full.results[0], kNeg(-96));

  // The same name hash as a running app: refused before anything is made.
  ASSERT_EQ(nw_.Smc(0x32000102, {ids[5]}).value, 0);
  const uint64_t after_one = InUse();
  SmcAnswer dup = Start("n=app3");
  EXPECT_EQ(dup.value, -2);
  EXPECT_EQ(dup.results[0], kNeg(-38));
  EXPECT_EQ(LiveSlots(), 15u);
  EXPECT_EQ(InUse(), after_one);
  EXPECT_EQ(tzbsp_process_live_count(), processes - 1);
  EXPECT_EQ(tzbsp_module_live_count(), modules - 1);
  EXPECT_LT(after_one, in_use);
  // The freed slot takes a new app, with the next app id.
  SmcAnswer again = Start("n=app16");
  ASSERT_EQ(again.value, 0);
  EXPECT_EQ(again.results[2], 17u);  // refused starts draw no app id
}

// A start record whose stack guard is an empty range at address 0: an
// empty range passes its check wherever it lies.
TEST_F(AppTest, StartRecordWithoutAGuard) {
  g_mode = Startup::kNoGuard;
  EXPECT_EQ(Start("n=unguarded").value, 0) << soc::LogText();
}

TEST_F(AppTest, ThreadRegistersAndRequestSpans) {
  ASSERT_EQ(Start("n=masks;p=1,30:3f").value, 0);
  ASSERT_EQ(Start("n=plain").value, 0);
  tzbsp_app_set_thread_regs(1);
  EXPECT_EQ(sysreg_read(SYSREG_TPIDRRO_EL0), tzbsp_find_app_slot(1)->tp_value);
  EXPECT_NE(sysreg_read(SYSREG_SCTLR_EL1) & (1u << 9), 0u);  // holds privilege 0x35
  tzbsp_app_set_thread_regs(2);
  EXPECT_EQ(sysreg_read(SYSREG_TPIDRRO_EL0), tzbsp_find_app_slot(2)->tp_value);
  EXPECT_EQ(sysreg_read(SYSREG_SCTLR_EL1) & (1u << 9), 0u);

  uint64_t* bufs = tzbsp_app_slot_bufs(1);
  ASSERT_NE(bufs, nullptr);
  EXPECT_EQ(tzbsp_app_slot_bufs(9), nullptr);
  EXPECT_EQ(tzbsp_app_in_request_bufs(1, 0x2000, 0x2000), 0);  // nothing recorded
  // Response below the request: the span runs from 0x1000 to 0x3100.
  bufs[0] = 0x3000, bufs[1] = 0x100, bufs[2] = 0x1000, bufs[3] = 0x80;
  struct {
    uint64_t first, last;
    int inside;
  } cases[] = {{0x1000, 0x10ff, 1}, {0x2000, 0x2fff, 1}, {0x30ff, 0x30ff, 1},
               {0xfff, 0x1000, 0},  {0x3000, 0x3100, 0}, {0x2000, 0x1fff, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(tzbsp_app_in_request_bufs(1, c.first, c.last), c.inside) << std::hex << c.first;
  }
  EXPECT_EQ(tzbsp_app_in_request_bufs(2, 0x1000, 0x1000), 0);
}

// The first 8 bytes of `sha256sum` of the name.
std::string Sha256Prefix(const std::string& name) {
  std::string cmd = "printf %s '" + name + "' | sha256sum";
  FILE* p = popen(cmd.c_str(), "r");
  char out[80] = {};
  if (p == nullptr || fgets(out, sizeof(out), p) == nullptr) return "";
  pclose(p);
  return std::string(out, 16);
}

TEST_F(AppTest, NameHash) {
  for (const std::string name : {"prov", "first", "a somewhat longer app name 31ch"}) {
    uint8_t hash[8];
    ASSERT_EQ(tzbsp_hash_app_name(name.c_str(), hash, 8), 0);
    char hex[17];
    for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02x", hash[i]);
    EXPECT_EQ(std::string(hex), Sha256Prefix(name)) << name;
  }
  // The thread's owner identifier is the name hash.
  SmcAnswer a = Start("n=prov");
  ASSERT_EQ(a.value, 0);
  uint8_t hash[8];
  tzbsp_hash_app_name("prov", hash, 8);
  EXPECT_EQ(std::memcmp(tzbsp_app_ctx_by_id(1)->thread.ident, hash, 8), 0);

  uint8_t out[8];
  struct {
    const char* name;
    uint32_t len;
    int rc;
    const char* event;
  } cases[] = {{"prov", 7, -1, "(fffffef8)"},
               {"", 8, -1, "(ffffffd2)"},
               {"zero-hash", 8, -1, "(fffffef6 8 "}};
  for (const auto& c : cases) {
    EXPECT_EQ(tzbsp_hash_app_name(c.name, out, c.len), c.rc) << c.name;
    EXPECT_NE(soc::LogText().find(c.event), std::string::npos) << c.name;
  }
  EXPECT_EQ(Start("n=zero-hash").results[0], kNeg(-263));
  EXPECT_EQ(Start("o=4").results[0], kNeg(-46));
  EXPECT_EQ(LiveSlots(), 1u);
}

TEST_F(AppTest, UuidLookup) {
  ASSERT_EQ(Start("n=plain").value, 0);
  ASSERT_EQ(Start("n=keyed;u=67452301ab89efcd0123456789abcdef").value, 0);
  ASSERT_EQ(Start("n=short;u=012345678ABCDEF012345678ABCDEF").value, 0);  // 30 digits: no UUID
  const uint8_t expected[16] = {0x67, 0x45, 0x23, 0x01, 0xab, 0x89, 0xef, 0xcd,
                                0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
  EXPECT_EQ(tzbsp_app_command_object_by_uuid(expected, 16).invoke, &Command);
  EXPECT_EQ(tzbsp_app_command_object_by_uuid(expected, 15).invoke, nullptr);
  struct {
    const char* text;
    uint64_t results[3];
  } cases[] = {
      {"01234567-89ab-cdef-0123456789abcdef", {0, 0xee01, 2}},
      {"01234567-89AB-CDEF-0123456789ABCDEF", {0, 0xee01, 2}},
      {"01234567-89ab-cdef-0123456789abcdeg", {0xffffffff, 0, 0}},   // field of all ones
      {"01234567x89ab-cdef-0123456789abcdef", {0xffffffff, 0, 0}},   // no dash
      {"01234567-89ab-cdef-0123456789abcdef0", {0xffffffff, 0, 0}},  // 36: by name only
      {"00000000-0000-0000-0000000000000000", {0xffffffff, 0, 0}},   // zero never matches
  };
  for (const auto& c : cases) {
    SmcAnswer r = nw_.Smc(0x32000103, {Text(c.text), std::strlen(c.text)});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r.results[i], c.results[i]) << c.text;
  }
}

TEST_F(AppTest, CommonLibrary) {
  app_image_test::HostImage image = app_image_test::VortalImage(2);
  const uint64_t n = image.image_len(), meta = image.meta_len;
  const uint64_t at = nw_.Put(image.bytes.data(), image.bytes.size());
  const uint32_t before = g_tzbsp_interim_remap_calls;
  ASSERT_EQ(nw_.Smc(0x32000107, {meta, n, at}).value, 0);
  const tzbsp_region_record* lib = tzbsp_lib_regions(64);
  ASSERT_NE(lib[0].size, 0u);
  // Writable segments (the two data segments) end read-only for EL0: read
  // access (0x1070) over 0x8005.
  uint32_t read_only = 0;
  for (uint32_t i = before; i < g_tzbsp_interim_remap_calls && i < 256; ++i) {
    const tzbsp_interim_remap& r = g_tzbsp_interim_remaps[i];
    if (r.va == lib[1].virt || r.va == lib[2].virt) {
      read_only += r.attr == (0x8005u | 0x1070u);
    }
  }
  EXPECT_EQ(read_only, 2u);
  for (uint32_t i = 0; i < TZBSP_IMAGE_REGIONS; ++i) {
    EXPECT_EQ(lib[i].perm & TZBSP_PERM_W, 0u) << i;
  }
  EXPECT_EQ(g_vortal.registrations, 1u);
  const uint64_t in_use = InUse();

  // A second load changes nothing.
  ASSERT_EQ(nw_.Smc(0x32000107, {meta, n, at}).value, 0);
  EXPECT_EQ(InUse(), in_use);
  EXPECT_EQ(g_vortal.registrations, 1u);

  // An app is opened with the library's entry, which gives the service table.
  uint64_t lib_size = 0;
  for (uint32_t i = 0; i < TZBSP_IMAGE_REGIONS; ++i) lib_size += (lib[i].size + 0xfff) & ~0xfffu;
  ASSERT_EQ(Start("n=user").value, 0);
  const uint64_t with_app = InUse();
  EXPECT_EQ(g_opener_lib, reinterpret_cast<uint64_t>(&vortal_entry));
  EXPECT_EQ(g_opener_counts, 0x1101u);
  uint64_t table = 0;
  vortal_entry(VORTAL_GET_SERVICE_TABLE, reinterpret_cast<uint64_t>(&table));
  EXPECT_NE(table, 0u);

  // Forgotten, then loaded again. Its callbacks go with it: the cache
  // operations fail again.
  EXPECT_EQ(tzbsp_cache_prep_secure_read(at, 16), 0);
  ASSERT_EQ(nw_.Smc(0x32000108).value, 0);
  EXPECT_EQ(tzbsp_lib_entry(64), 0u);
  EXPECT_EQ(tzbsp_vortal_table(1), 0u);
  EXPECT_EQ(tzbsp_cache_prep_secure_read(at, 16), -1);
  EXPECT_EQ(InUse(), with_app - lib_size);
  EXPECT_LT(lib_size, in_use + 1);
  ASSERT_EQ(nw_.Smc(0x32000107, {meta, n, at}).value, 0);
  EXPECT_NE(tzbsp_lib_entry(64), 0u);
  EXPECT_EQ(g_vortal.registrations, 2u);
  EXPECT_EQ(tzbsp_cache_prep_secure_read(at, 16), 0);

  // Other classes and places.
  image.bytes[4] = 3;
  EXPECT_EQ(LoadImage(0x32000107, image).results[0], kNeg(-259));
  EXPECT_EQ(nw_.Smc(0x32000107, {0, 64, 0x06680000}).results[0], kNeg(-260));
}

TEST_F(AppTest, ServiceImage) {
  LoadLibrary();
  const app_image_test::HostImage image = app_image_test::VortalImage(1);
  const uint64_t m = image.image_len(), meta = image.meta_len;
  const uint64_t at = nw_.Put(image.bytes.data(), image.bytes.size());
  SmcAnswer r = nw_.Smc(0x32000301, {meta, m, at});
  ASSERT_EQ(r.value, 0);
  EXPECT_EQ(r.results[0], 0x34u);
  EXPECT_EQ(r.results[1], reinterpret_cast<uint64_t>(&vortal_entry));
  EXPECT_EQ(g_vortal.desc[0], 56u);
  EXPECT_EQ(g_vortal.desc[4], reinterpret_cast<uint64_t>(g_vortal.desc));
  EXPECT_EQ(g_vortal.notifies, 2u);
  EXPECT_EQ(g_vortal.notify_states[0], 1u);
  EXPECT_EQ(g_vortal.notify_states[1], 2u);
  EXPECT_EQ(nw_.Smc(0x32000301, {meta, m, at}).results[0], kNeg(-38));
  EXPECT_EQ(nw_.Smc(0x32000302).value, 0);
  EXPECT_EQ(g_vortal.unloads, 1u);
  EXPECT_EQ(nw_.Smc(0x32000301, {meta, m, at}).value, 0);
  EXPECT_EQ(nw_.Smc(0x32000302).value, 0);

  // The image's object table cannot be made (one exists already): the image
  // goes back, and with it the request to launch it.
  void* other = tzbsp_nw_obj_table_create("o=4", 3, 0, nullptr);
  ASSERT_NE(other, nullptr);
  const uint64_t in_use = InUse();
  uint64_t results[7] = {};
  EXPECT_EQ(tzbsp_service_image_load_smc(meta, m, at, results), -1);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(results[i], 0u) << i;
  EXPECT_EQ(InUse(), in_use);
  tzbsp_nw_obj_table_release(other);
  EXPECT_EQ(nw_.Smc(0x32000301, {meta, m, at}).value, 0);
}

// The RPMB services the forwards reach answer from a table here (the
// services are wrapped at link time).
int g_rpmb_answer[3];
uint32_t g_rpmb_selector;
extern "C" int __wrap_tzbsp_rpmb_provision_key(uint32_t selector) {
  g_rpmb_selector = selector;
  return g_rpmb_answer[0];
}
extern "C" int __wrap_tzbsp_rpmb_erase(void) { return g_rpmb_answer[1]; }
extern "C" int __wrap_tzbsp_rpmb_read_counter(void) { return g_rpmb_answer[2]; }

TEST_F(AppTest, RpmbForwards) {
  struct {
    int r;
    int64_t translated;
  } cases[] = {{-18, -253}, {-17, -252}, {-16, -251}, {-15, -250}, {-14, -249},
               {-13, -248}, {-12, -247}, {-11, -246}, {-10, -245}, {-9, -244},
               {-8, -243},  {-7, -241},  {-3, -241},  {-2, -242},  {-1, -241},
               {1, -241},   {5, -241},   {-19, -241}, {0, 0}};
  const struct {
    uint32_t smc;
    int index;
    const char* event;
  } smcs[] = {
      {0x32000401, 0, "(ffffffd4 "}, {0x32000402, 1, "(ffffffcf "}, {0x32000403, 2, "(fffffee9 "}};
  for (const auto& s : smcs) {
    for (const auto& c : cases) {
      g_rpmb_answer[s.index] = c.r;
      SmcAnswer a =
          nw_.Smc(s.smc, s.index == 0 ? std::vector<uint64_t>{1} : std::vector<uint64_t>{});
      EXPECT_EQ(a.results[0], kNeg(c.translated)) << std::hex << s.smc << " " << std::dec << c.r;
      EXPECT_EQ(a.value, c.translated < 0 ? -2 : 0);
    }
    EXPECT_NE(soc::LogText().find(s.event), std::string::npos) << std::hex << s.smc;
  }
  EXPECT_EQ(g_rpmb_selector, 1u);
}

TEST_F(AppTest, KeyServiceForwards) {
  uint8_t request[100];
  for (int i = 0; i < 100; ++i) request[i] = static_cast<uint8_t>(i);
  const uint64_t at = nw_.Put(request, sizeof(request));
  struct {
    uint64_t smc;
    uint32_t size;
    int (*handler)(uint64_t, uint64_t, uint64_t*);
  } cases[] = {{0x32000501, 68, tzbsp_keystore_smc_501},
               {0x32000502, 68, tzbsp_keystore_smc_502},
               {0x32000505, 100, tzbsp_keystore_smc_505}};
  for (const auto& c : cases) {
    // A short request: -1 and no result words.
    uint64_t results[3] = {11, 12, 13};
    EXPECT_EQ(c.handler(at, c.size - 1, results), -1);
    EXPECT_EQ(results[0], 11u);
    // The keystore itself answers: without a store listener it cannot load.
    SmcAnswer a = nw_.Smc(static_cast<uint32_t>(c.smc), {at, c.size});
    EXPECT_EQ(a.results[0], kNeg(TZBSP_KEYSTORE_LOAD_FAILED));
  }
  // The pipe-key request (80 bytes) is forwarded the same way: the mask
  // snapshot first, a short request -1 with no result words, else the key
  // path's status as the answer and in result word 0 (engine 0x03020100 does
  // not exist).
  sysreg_write(SYSREG_SPSR_EL2, 0xc0);
  uint64_t results[3] = {11, 12, 13};
  EXPECT_EQ(tzbsp_ce_pipe_user_key_smc(at, 79, results), -1);
  EXPECT_EQ(results[0], 11u);
  EXPECT_EQ(tzbsp_ns_irq_snapshot_bits(), 0xc0u);
  sysreg_write(SYSREG_SPSR_EL2, 0);
  const int status = tzbsp_ce_pipe_user_key_smc(at, 80, results);
  EXPECT_LT(status, 0);
  EXPECT_EQ(results[0], kNeg(status));
  EXPECT_EQ(results[1], 0u);
  EXPECT_EQ(tzbsp_ns_irq_snapshot_bits(), 0u);
  SmcAnswer q = nw_.Smc(0x32000503, {3});
  EXPECT_EQ(q.value, 0);
  EXPECT_EQ(q.results[0], 0u);
  EXPECT_EQ(q.results[2], 10u);
}

TEST_F(AppTest, PipeKeySlotCallsAnswerTheirStatus) {
  const uint32_t refused[3] = {20, 40, 0};  // engine 20, slot 40
  const uint32_t fine[3] = {20, 3, 0};
  struct {
    uint32_t smc;
    std::vector<uint64_t> args;
    uint64_t result;
  } cases[] = {
      {0x32001501, {nw_.Put(refused, 12), 12}, kNeg(-4)},
      {0x32001501, {nw_.Put(fine, 12), 8}, kNeg(-1)},
      {0x32001501, {nw_.Put(fine, 12), 12}, 0},
      {0x32001502, {32, 20}, kNeg(-4)},
      {0x32001502, {3, 20}, 0},
  };
  for (const auto& c : cases) {
    SmcAnswer a = nw_.Smc(c.smc, c.args);
    EXPECT_EQ(a.results[0], c.result) << std::hex << c.smc << " " << c.args[0];
    EXPECT_EQ(a.value, c.result == 0 ? 0 : -2);
  }
}

TEST_F(AppTest, StartFailures) {
  uint8_t secure_header[64] = {};
  const uint32_t slots = LiveSlots();
  struct {
    const char* name;
    Startup mode;
    uint8_t elf_class;
    bool opener_fails;
    bool process_fails;
    bool stalled_prng;
    int64_t result;
    std::vector<const char*> events;
  } cases[] = {
      {"bad class", Startup::kNormal, 3, false, false, false, -262, {"(fffffefa)"}},
      {"returns", Startup::kReturns, 2, false, false, false, -1, {}},
      {"aborts", Startup::kAborts, 2, false, false, false, -278, {"(4000004)"}},
      {"bad record", Startup::kBadRecord, 2, false, false, false, -9, {"(4000064 ffffff00 "}},
      {"status", Startup::kStatus7, 2, false, false, false, 7, {}},
      {"opener", Startup::kNormal, 2, true, false, false, -14, {}},
      {"process", Startup::kNormal, 2, false, true, false, -94, {"(ffffffa2 "}},
      {"guard", Startup::kNormal, 2, false, false, true, -281, {"(400006f)"}},
      // No guard to fill: the sealing keys are the first random bytes drawn.
      {"sealing keys", Startup::kNoGuard, 2, false, false, true, -95, {}},
  };
  for (const auto& c : cases) {
    g_mode = c.mode;
    g_opener_fails = c.opener_fails;
    g_tzbsp_app_interim.process_create_fails = c.process_fails;
    g_stall_prng = c.stalled_prng;
    const size_t mark = soc::LogText().size();
    const uint64_t at = AppImage("n=failing", c.elf_class);
    uint64_t results[7] = {};
    EXPECT_EQ(tzbsp_app_start_smc(meta_len_, image_len_, at, results), c.result) << c.name;
    g_stall_prng = false;
    soc::Prng().SetStalled(false);
    const std::string log = soc::LogText().substr(mark);
    for (const char* e : c.events) {
      EXPECT_NE(log.find(e), std::string::npos) << c.name << " " << e;
    }
    EXPECT_EQ(LiveSlots(), slots) << c.name;
    EXPECT_EQ(InUse(), 0u) << c.name;
    EXPECT_EQ(tzbsp_process_live_count(), 0u) << c.name;
    EXPECT_EQ(tzbsp_module_live_count(), 0u) << c.name;
  }
  g_tzbsp_app_interim.process_create_fails = false;
  g_opener_fails = false;
  g_mode = Startup::kNormal;
  // The image header must be normal-world memory.
  std::memcpy(phys_ptr(0x06680000, 64), secure_header, 64);
  EXPECT_EQ(nw_.SmcWithLayout(0x32000101, 0x3, {0, 64, 0x06680000}).results[0], kNeg(-261));
  EXPECT_NE(soc::LogText().find("(fffffefb)"), std::string::npos);
  // A failed start leaves a later one unharmed.
  SmcAnswer ok = Start("n=failing");
  EXPECT_EQ(ok.value, 0);
  EXPECT_EQ(g_app_shutdowns, 0u);
}

// The gate as an app sees it: a call runs on a thread whose caller is the
// app's kernel context; the body stops where the gate ends the app.
struct AppRun {
  std::function<void()> body;
  bool returned = false;
};
void AppThread(uint64_t arg) {
  auto* run = reinterpret_cast<AppRun*>(arg);
  run->body();
  run->returned = true;
}

tzbsp_host_regs Call(int32_t number, std::vector<uint64_t> args = {}) {
  tzbsp_host_regs r = {};
  for (uint32_t i = 0; i < 31; ++i) r.x[i] = 0x1000 + i;
  for (size_t i = 0; i < args.size(); ++i) r.x[4 + i] = args[i];
  syscall(number, r);
  return r;
}
uint64_t Result(int32_t number, std::vector<uint64_t> args = {}) {
  tzbsp_host_regs r = Call(number, args);
  return r.x[0] | r.x[1] << 32;
}

class GateTest : public AppTest {
 protected:
  // Starts an app from the descriptor; answers its id.
  uint32_t App(const std::string& desc) {
    SmcAnswer a = Start(desc);
    EXPECT_EQ(a.value, 0);
    return static_cast<uint32_t>(a.results[2]);
  }
  uint64_t Base(uint32_t id) { return DataBase(tzbsp_app_ctx_by_id(id)); }

  // A client command SMC: its fourth and fifth arguments travel in a
  // normal-world block of 32-bit words.
  SmcAnswer Send(uint32_t smc, uint64_t id, uint64_t req, uint64_t req_len, uint64_t resp,
                 uint64_t resp_len) {
    const uint32_t rest[2] = {static_cast<uint32_t>(resp), static_cast<uint32_t>(resp_len)};
    return nw_.Smc(smc, {id, req, req_len, nw_.Put(rest, sizeof(rest))});
  }

  // Runs body as app id; answers whether the app was still running at its
  // end.
  bool AsApp(uint32_t id, std::function<void()> body) {
    runs_.emplace_back(new AppRun);
    AppRun* run = runs_.back().get();
    run->body = std::move(body);
    stacks_.emplace_back(64 * 1024);
    tcbs_.emplace_back(new tzbsp_thread);
    tzbsp_thread* t = tzbsp_thread_create(
        "gate", AppThread, reinterpret_cast<uint64_t>(run), 20, tcbs_.back().get(),
        stacks_.back().size(), stacks_.back().data(), 0, 0, TZBSP_THREAD_KIND_KERNEL, 1, nullptr);
    EXPECT_NE(t, nullptr);
    t->app = tzbsp_app_ctx_by_id(id);
    EXPECT_EQ(tzbsp_thread_start(t), 0);
    tzbsp_become_idle();  // the test's thread yields to the app's
    return run->returned;
  }

  std::vector<std::unique_ptr<AppRun>> runs_;
  std::vector<std::vector<uint8_t>> stacks_;
  std::vector<std::unique_ptr<tzbsp_thread>> tcbs_;
};

TEST_F(GateTest, UnassignedNumbersEndTheApp) {
  for (int32_t n : {0, 1, 0x7fffffff, -0x7b, -0xf1, -0xfd, -0x101, -0x78, -0x66, -0x31, -0x10}) {
    const uint32_t id = App("n=un" + std::to_string(n & 0xfff));
    const size_t mark = soc::LogText().size();
    EXPECT_FALSE(AsApp(id, [n] { Call(n); })) << n;
    const std::string log = soc::LogText().substr(mark);
    EXPECT_NE(log.find("(4000017)"), std::string::npos) << n;
    EXPECT_NE(log.find("(ffffffe9)"), std::string::npos) << n;  // the app's abort
  }
}

TEST_F(GateTest, RegisterConventionAndResults) {
  const uint32_t id = App("n=regs");
  // The second system timer far enough on for milliseconds above 32 bits.
  static soc::TimerFrameModel timer;
  timer = soc::TimerFrameModel();
  soc::AttachModel(TZBSP_TIMER1_BASE, 0x1000, &timer);
  timer.set_counter(uint64_t{0x100000} << 32 | 0x1234);
  const uint64_t ms = tzbsp_timer_get_us(1) / 1000;
  ASSERT_GT(ms >> 32, 0u);
  tzbsp_host_regs word = {}, nop = {}, wide = {};
  uint64_t kernel_word = 0;
  EXPECT_TRUE(AsApp(id, [&] {
    Call(-0xf7, {0x1234567890});
    word = Call(-0xf6);
    nop = Call(-0x32, {1, 2, 3, 4, 5, 6});
    wide = Call(-0x1);
    kernel_word = tzbsp_get_cur_syscall();
  }));
  EXPECT_EQ(word.x[0], 0x34567890u);  // the word is 32 bits
  EXPECT_EQ(word.x[1], 0u);
  for (int r : {2, 3, 4}) EXPECT_EQ(nop.x[r], 0u) << r;
  for (int r = 5; r <= 30; ++r) EXPECT_EQ(nop.x[r], r <= 9 ? uint64_t(r - 3) : 0x1000u + r) << r;
  EXPECT_EQ(nop.x[0], 0u);
  EXPECT_EQ(wide.x[0], ms & 0xffffffff);  // a 64-bit result arrives split
  EXPECT_EQ(wide.x[1], ms >> 32);
  EXPECT_EQ(kernel_word, 0u);                       // cleared at the common exit
  EXPECT_EQ(g_tzbsp_syscall_args.arg[3], 0x1007u);  // the last call's x7
}

// -0xf8 reads the device-identifier fuse word as a register; any other
// address is -1 without an event.
TEST_F(GateTest, DeviceIdentifierWord) {
  const uint32_t id = App("n=devid");
  soc::PokeRegister(0x760F8, 0x1234abcd);
  uint64_t word = 0, other = 0;
  const size_t mark = soc::LogText().size();
  EXPECT_TRUE(AsApp(id, [&] {
    word = Result(-0xf8, {0x760F8});
    other = Result(-0xf8, {0x760FC});
  }));
  EXPECT_EQ(word, 0x1234abcdu);
  EXPECT_EQ(other, 0xffffffffu);
  EXPECT_EQ(soc::LogText().substr(mark), "");
}

TEST_F(GateTest, HandleTable) {
  int dummy[1];
  const uint64_t owner = 7;
  uint64_t first = tzbsp_handle_alloc(dummy, 3, owner);
  EXPECT_EQ(first & TZBSP_HANDLE_ONES, TZBSP_HANDLE_ONES);
  EXPECT_EQ(first & ~(TZBSP_HANDLE_ONES | TZBSP_HANDLE_RANDOM | 0xfff), 0u);
  EXPECT_EQ(first & 0xfff, 0u);
  EXPECT_EQ(tzbsp_handle_to_object(first, 3, owner), dummy);
  EXPECT_EQ(tzbsp_handle_to_object(first, 3, owner + 1), nullptr);  // another app
  EXPECT_EQ(tzbsp_handle_to_object(first, 2, owner), nullptr);      // another type
  EXPECT_EQ(tzbsp_handle_alloc(nullptr, 3, owner), 0u);
  EXPECT_EQ(tzbsp_handle_alloc(dummy, 4, owner), 0u);
  for (uint32_t i = 1; i < TZBSP_HANDLE_SLOTS; ++i) {
    ASSERT_EQ(tzbsp_handle_alloc(dummy, 3, owner) & 0xfff, i);
  }
  EXPECT_EQ(tzbsp_handle_alloc(dummy, 3, owner), 0u);  // the 513th
  EXPECT_EQ(tzbsp_handle_cursor(), TZBSP_HANDLE_SLOTS);
  EXPECT_NE(soc::LogText().find("(ffffffb5)"), std::string::npos);
  const uint64_t h200 = tzbsp_handle_table()[200].handle;
  EXPECT_EQ(tzbsp_handle_free(h200, 3, owner + 1), -1);
  EXPECT_EQ(tzbsp_handle_free(h200, 3, owner), 0);
  EXPECT_EQ(tzbsp_handle_free(h200, 3, owner), -1);
  uint64_t again = tzbsp_handle_alloc(dummy, 3, owner);
  EXPECT_EQ(again & 0xfff, 200u);
  EXPECT_EQ(tzbsp_handle_to_object(h200 == again ? 0 : h200, 3, owner), nullptr);
  // Through the gate: with every slot taken -0x69 makes no handle.
  const uint32_t id = App("n=km");
  const uint64_t out = Base(id) + 0x3000;
  uint64_t full = 0;
  EXPECT_TRUE(AsApp(id, [&] { full = Result(-0x69, {out}); }));
  EXPECT_EQ(full, 0xffffffffu);
}

TEST_F(GateTest, SectorBuffersAndZeroLengths) {
  const uint32_t id = App("n=rpmb");
  const uint64_t base = Base(id), handle = base + 0x3000, data = base + 0x3100;
  struct Case {
    int32_t number;
    uint64_t sectors;
    bool reaches;
  } cases[] = {{-0x29, 0, true},
               {-0x29, 7, true},
               {-0x29, 8, false},
               {-0x28, 7, true},
               {-0x28, 0x800000, false}};
  for (const Case& c : cases) {
    uint64_t r = 0;
    EXPECT_TRUE(AsApp(id, [&] { r = Result(c.number, {handle, 1, c.sectors, data}); }));
    // The service, not open, refuses the handle with -2; a refused buffer
    // never reaches it.
    EXPECT_EQ(r, c.reaches ? 0xfffffffeu : 0xffffffffu) << c.number << " " << c.sectors;
  }
  // Zero lengths pass even for a null address; a null address with a length
  // never does.
  // (The blob store refuses the empty arguments it is given with -16.)
  uint64_t r = 0;
  EXPECT_TRUE(AsApp(id, [&] { r = Result(-0x72, {0, 0, 0, 0}); }));
  EXPECT_EQ(r, 0xfffffff0u);
  EXPECT_TRUE(AsApp(id, [&] { r = Result(-0x72, {0, 4, 0, 0}); }));
  EXPECT_EQ(r, 0xffffffffu);
}

// An application's own keystore image: -0x42 opens it in place under the
// app's name, -0x43 then finds entries in it; the kernel verifies and
// decrypts a copy, and refuses an image outside the app's own regions.
TEST_F(GateTest, KeystoreImagesOfTheApp) {
  const uint32_t id = App("n=keys");
  tzbsp_app_ctx* ctx = tzbsp_app_ctx_by_id(id);
  const uint64_t base = Base(id), record = base + 0x3000, image = base + 0x3400;
  const uint64_t key_id = base + 0x3100, tag = base + 0x3140, out = base + 0x3150;
  // A plain image with one entry, sealed under the app's name (that of the
  // thread the app's calls run on).
  char app_name[32] = {};
  EXPECT_TRUE(AsApp(id, [&] { tzbsp_app_get_name(app_name, sizeof(app_name)); }));
  std::vector<uint8_t> plain(1024);
  tzbsp_keystore_handle h = {plain.data(), 0, 1024, app_name, 0};
  ASSERT_EQ(tzbsp_keystore_create(&h), 0);
  uint8_t kid[32], data[40];
  for (int i = 0; i < 32; ++i) kid[i] = static_cast<uint8_t>(i + 1);
  for (int i = 0; i < 40; ++i) data[i] = static_cast<uint8_t>(0xc0 + i);
  const uint32_t seven = 7;
  ASSERT_EQ(tzbsp_keystore_add_entry(&h, data, 40, kid, &seven), 0);
  plain.resize(h.used);
  std::vector<uint8_t> sealed = plain;
  ASSERT_EQ(tzbsp_keystore_seal(sealed.data(), h.used, 0), 0);
  auto place = [&](uint64_t at, const std::vector<uint8_t>& bytes) {
    std::memcpy(phys_ptr(at, bytes.size()), bytes.data(), bytes.size());
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    std::memset(phys_ptr(record, 32), 0, 32);
    std::memcpy(phys_ptr(record, 8), &at, 8);
    std::memcpy(phys_ptr(record + 8, 4), &length, 4);
  };
  std::memcpy(phys_ptr(key_id, 32), kid, 32);
  std::memcpy(phys_ptr(tag, 4), &seven, 4);

  place(image, sealed);
  uint64_t r = 0;
  EXPECT_TRUE(AsApp(id, [&] { r = Result(-0x42, {record}); }));
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(std::memcmp(phys_ptr(image, plain.size()), plain.data(), plain.size()), 0);
  EXPECT_TRUE(AsApp(id, [&] { r = Result(-0x43, {record, key_id, tag, out, out + 8}); }));
  EXPECT_EQ(r, 0u);
  uint64_t found = 0;
  uint32_t found_length = 0;
  std::memcpy(&found, phys_ptr(out, 8), 8);
  std::memcpy(&found_length, phys_ptr(out + 8, 4), 4);
  EXPECT_EQ(found, image + TZBSP_KEYSTORE_EMPTY_IMAGE + TZBSP_KEYSTORE_ENTRY_HEADER);
  EXPECT_EQ(found_length, 40u);

  // Sealed under another name: it does not open, and stays as it was.
  std::vector<uint8_t> foreign = plain;
  std::memcpy(foreign.data() + TZBSP_KEYSTORE_NAME_OFFSET, "other", 6);
  ASSERT_EQ(tzbsp_keystore_seal(foreign.data(), h.used, 0), 0);
  place(image, foreign);
  EXPECT_TRUE(AsApp(id, [&] { r = Result(-0x42, {record}); }));
  EXPECT_EQ(r, static_cast<uint32_t>(-21));
  EXPECT_EQ(std::memcmp(phys_ptr(image, foreign.size()), foreign.data(), foreign.size()), 0);

  // An image the app can read but that is not its own memory.
  const uint64_t ro = nw_.Alloc(2048);
  ctx->regions[6] = {ro, ro, 2048, TZBSP_PERM_R, 0, 2048};
  place(ro, sealed);
  EXPECT_TRUE(AsApp(id, [&] { r = Result(-0x42, {record}); }));
  EXPECT_EQ(r, 0xffffffffu);
  EXPECT_EQ(std::memcmp(phys_ptr(ro, sealed.size()), sealed.data(), sealed.size()), 0);
}

// Each refused call: an output in a region the app may only read, the
// privileged calls without their privilege, the keystore entry with a null
// data address; none reaches its service.
TEST_F(GateTest, RefusedCalls) {
  const uint32_t id = App("n=plain;p=2,3");
  const uint32_t priv = App("n=fuses;p=b,10,1c");
  tzbsp_app_ctx* ctx = tzbsp_app_ctx_by_id(id);
  const uint64_t base = Base(id);
  const uint64_t ro = nw_.Alloc(256);  // a read-only region of the app
  ctx->regions[6] = {ro, ro, 256, TZBSP_PERM_R, 0, 256};
  const uint64_t rw = base + 0x3000;
  std::memset(phys_ptr(rw, 0x400), 0, 0x400);
  const uint64_t record = rw + 0x200;  // {data, length, name reference, flag}
  const uint64_t kSentinel = 0x5151515151515151;
  std::memcpy(phys_ptr(record + 16, 8), &kSentinel, 8);
  struct Case {
    const char* name;
    int32_t number;
    std::vector<uint64_t> args;
  } cases[] = {
      {"random into read-only memory", -0x1e, {ro, 16}},
      {"cert id into read-only memory", -0x61, {ro, 8}},
      {"secure state into read-only memory", -0x4b, {ro}},
      {"seal output length in read-only memory", -0x2f, {rw, rw, 4, rw, ro}},
      {"unseal sender name into read-only memory", -0x30, {ro, rw, 200, rw, rw + 0x300}},
      {"fuse read without privilege 0x1c", -0xe, {0x70130, 0, rw, rw + 8}},
      {"fuse write without privilege 0x1c", -0xd, {0x70130, rw, 0, rw + 8}},
      {"derived key without privilege 0xb", -0x67, {rw, 16, rw + 16, 16, 0}},
      {"sensor call without privilege 0x10", -0x4f, {rw, rw + 4, rw + 8}},
      {"keystore entry with a null data address", -0x43, {record, rw, rw, rw, rw}},
      {"key-manager key into read-only memory", -0x6c, {0, ro, 16}},
  };
  static int32_t reached;
  g_tzbsp_gate_after_checks = [](int32_t number) { reached = number; };
  for (const Case& c : cases) {
    reached = 0;
    const size_t mark = soc::LogText().size();
    uint64_t r = 0;
    EXPECT_TRUE(AsApp(id, [&] { r = Result(c.number, c.args); })) << c.name;
    EXPECT_EQ(r, 0xffffffffu) << c.name;
    EXPECT_EQ(reached, 0) << c.name;
    if (std::string(c.name).find("read-only") != std::string::npos) {
      EXPECT_NE(soc::LogText().substr(mark).find("(4000064 "), std::string::npos) << c.name;
    }
  }
  uint64_t name_ref;
  std::memcpy(&name_ref, phys_ptr(record + 16, 8), 8);
  EXPECT_EQ(name_ref, kSentinel);  // no kernel pointer was written
  // The same calls from the privileged app reach their services.
  const uint64_t prw = Base(priv) + 0x3000;
  const struct {
    int32_t number;
    std::vector<uint64_t> args;
  } allowed[] = {{-0xe, {0x70130, 0, prw, prw + 8}},
                 {-0xd, {0x70130, prw, 0, prw + 8}},
                 {-0x67, {prw, 16, prw + 16, 16, 0}}};
  for (const auto& c : allowed) {
    reached = 0;
    EXPECT_TRUE(AsApp(priv, [&] { Result(c.number, c.args); })) << c.number;
    EXPECT_EQ(reached, c.number);
  }
  g_tzbsp_gate_after_checks = nullptr;
  // The sensor call reaches the driver, which answers in the result word
  // (command 0 is no command) while the call itself returns 0.
  std::memset(phys_ptr(prw, 12), 0, 12);
  uint64_t sensor = 1;
  EXPECT_TRUE(AsApp(priv, [&] { sensor = Result(-0x4f, {prw, prw + 4, prw + 8}); }));
  EXPECT_EQ(sensor, 0u);
  uint32_t answer = 0;
  std::memcpy(&answer, phys_ptr(prw + 8, 4), 4);
  EXPECT_EQ(answer, 1u);
}

// The calls whose services are in the kernel run them and answer their
// results: fuse rows (as the fuse layer reads them), the derived-key
// service (a round trip), the download status bits, the bus lock, the
// watchdog and the keystore's key deletion; before, each answered -1.
TEST_F(GateTest, TableServicesAnswerTheirCalls) {
  const uint32_t id = App("n=plain");
  const uint32_t priv = App("n=fuses;p=b,1c");
  const uint64_t rw = Base(priv) + 0x3000;
  std::memset(phys_ptr(rw, 0x400), 0, 0x400);
  auto word = [](uint64_t at) {
    uint32_t v;
    std::memcpy(&v, phys_ptr(at, 4), 4);
    return v;
  };
  uint64_t r = 1;
  EXPECT_TRUE(AsApp(priv, [&] { r = Result(-0xe, {0x70130, 0, rw, rw + 8}); }));
  uint8_t row[8] = {};
  uint32_t fuse_status = 0;
  const int direct = tzbsp_fuse_read(0x70130, 0, row, &fuse_status);
  EXPECT_EQ(r, static_cast<uint32_t>(direct));
  EXPECT_EQ(std::memcmp(phys_ptr(rw, 8), row, 8), 0);
  EXPECT_EQ(word(rw + 8), fuse_status);

  const uint8_t plain[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                             17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
  std::memcpy(phys_ptr(rw + 0x100, 32), plain, 32);
  EXPECT_TRUE(AsApp(priv, [&] { r = Result(-0x67, {rw + 0x100, 32, rw + 0x140, 32, 0}); }));
  EXPECT_EQ(r, 0u);
  EXPECT_NE(std::memcmp(phys_ptr(rw + 0x140, 32), plain, 32), 0);
  EXPECT_TRUE(AsApp(priv, [&] { r = Result(-0x67, {rw + 0x140, 32, rw + 0x180, 32, 1}); }));
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(std::memcmp(phys_ptr(rw + 0x180, 32), plain, 32), 0);

  const uint64_t urw = Base(id) + 0x3000;
  std::memset(phys_ptr(urw, 0x100), 0, 0x100);
  struct Case {
    const char* what;
    int32_t number;
    std::vector<uint64_t> args;
    uint32_t result;
  } cases[] = {
      {"set status bit 10", -0xa, {10}, 0},
      {"set status bit 11", -0xa, {11}, static_cast<uint32_t>(-4)},
      {"read status bit 10", -0x9, {10, urw, 1}, 0},
      {"read status bit 11", -0x9, {11, urw + 1, 1}, static_cast<uint32_t>(-4)},
      {"read status bit into no room", -0x9, {10, urw + 2, 0}, static_cast<uint32_t>(-16)},
      // This binary answers the bus lock with its stand-in (kmod_periph_test.cc): 0.
      {"lock a bus", -0x7a, {3, 1}, 0},
      {"restart the watchdog", -0x3, {}, 0},
      {"restart and stop the watchdog", -0x2, {}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(AsApp(id, [&] { r = Result(c.number, c.args); })) << c.what;
    EXPECT_EQ(r, c.result) << c.what;
  }
  const uint8_t* bits = static_cast<const uint8_t*>(phys_ptr(urw, 3));
  EXPECT_EQ(bits[0], 1);
  EXPECT_EQ(bits[1], 0);
  EXPECT_EQ(bits[2], 0);

  // Deleting a key goes to the keystore, which answers as it does to SMC
  // 0x32000502 for the same key.
  std::memset(phys_ptr(urw + 0x40, 64), 0x5a, 64);
  EXPECT_TRUE(AsApp(id, [&] { r = Result(-0x5d, {0, urw + 0x40, urw + 0x60}); }));
  uint8_t key_id[32], hash[32];
  std::memset(key_id, 0x5a, 32);
  std::memset(hash, 0x5a, 32);
  EXPECT_EQ(r, static_cast<uint32_t>(tzbsp_keystore_delete_key(0, key_id, hash)));
  EXPECT_NE(r, 0xffffffffu);
}

// A length or address word in the caller's memory is read once after its
// check: the hook changes it before the service runs, and the service
// still gets the checked value.
TEST_F(GateTest, CheckedValuesReachTheService) {
  const uint32_t id = App("n=reread");
  const uint64_t rw = Base(id) + 0x3000;
  std::memset(phys_ptr(rw, 0x400), 0, 0x400);
  static uint64_t word_at;
  auto set = [](uint64_t at, uint32_t v) { std::memcpy(phys_ptr(at, 4), &v, 4); };
  g_tzbsp_gate_after_checks = [](int32_t) {
    const uint32_t huge = 0x7fffffff;
    std::memcpy(phys_ptr(word_at, 4), &huge, 4);
  };
  // The blob load's capacity: a 40-byte blob does not fit the 32 bytes
  // checked, whatever the word says when the load runs.
  tzbsp_blob_reset();
  word_at = rw;
  const uint8_t blob[40] = {1};
  std::memcpy(phys_ptr(rw + 0x40, 3), "ab", 3);
  std::memcpy(phys_ptr(rw + 0x200, 40), blob, 40);
  uint64_t r = 0;
  EXPECT_TRUE(AsApp(id, [&] { r = Result(-0x72, {rw + 0x200, 40, rw + 0x40, 3}); }));
  EXPECT_EQ(r, 0u);
  set(rw, 32);
  word_at = rw;
  EXPECT_TRUE(AsApp(id, [&] { r = Result(-0x73, {rw + 0x100, rw, rw + 0x40, 3, rw + 0x80, 16}); }));
  EXPECT_EQ(r, static_cast<uint32_t>(-114));
  // The download step over 32 bytes without metadata leaves the buffer as
  // it is and hands back the checked length, not the one the hook wrote.
  set(rw, 32);
  const uint64_t buffer = rw + 0x100;
  std::memcpy(phys_ptr(rw + 8, 8), &buffer, 8);
  word_at = rw;
  EXPECT_TRUE(AsApp(id, [&] { EXPECT_EQ(Result(-0x22, {rw + 8, rw, 0, 0, 0, 0}), 0u); }));
  uint32_t remaining;
  std::memcpy(&remaining, phys_ptr(rw, 4), 4);
  EXPECT_EQ(remaining, 32u);
  uint64_t address;
  std::memcpy(&address, phys_ptr(rw + 8, 8), 8);
  EXPECT_EQ(address, buffer);
  // The secure channel's output capacity: the wrap gets the checked value.
  set(rw, 32);
  word_at = rw;
  g_tzbsp_gate_pending = {};
  EXPECT_TRUE(AsApp(id, [&] { Result(-0x20, {0, 1, rw + 0x40, 16, rw + 0x100, rw}); }));
  EXPECT_EQ(g_tzbsp_gate_pending.values[7], 32u);
  uint32_t produced;
  std::memcpy(&produced, phys_ptr(rw, 4), 4);
  EXPECT_LE(produced, 32u);
}

// The counter directory reaches the version counters as the gate read it:
// set once, then 13; a path the module refuses gives 16.
TEST_F(GateTest, CounterDirectoryThroughTheGate) {
  tzbsp_version_counter_reset();
  const uint32_t id = App("n=vcdir");
  const uint64_t rw = Base(id) + 0x3000;
  std::memcpy(phys_ptr(rw, 7), "/data/", 7);
  std::memcpy(phys_ptr(rw + 0x10, 6), "data/", 6);
  uint64_t r[3] = {};
  EXPECT_TRUE(AsApp(id, [&] {
    r[0] = Result(-0x53, {rw + 0x10, 6});
    r[1] = Result(-0x53, {rw, 7});
    r[2] = Result(-0x53, {rw, 7});
  }));
  EXPECT_EQ(r[0], 16u);
  EXPECT_EQ(r[1], 0u);
  EXPECT_EQ(r[2], 13u);
  EXPECT_STREQ(tzbsp_version_counter_path(1), "/data/tz/tz_counter");
  tzbsp_version_counter_release();
}

// The storage key-slot calls reach the inline crypto engine: -0x5b
// configures a slot from the engine, slot and four flag bytes as SMC
// 0x32001501 takes them from its request, -0x5c disables a slot of an
// engine; both answer 0, also for a slot the engine refuses.
TEST_F(GateTest, StorageKeySlotCallsReachTheInlineCryptoEngine) {
  const uint32_t id = App("n=iceslot");
  const uint64_t config = TZBSP_ICE_UFS_BASE + 9 * TZBSP_ICE_SLOT_STRIDE + TZBSP_ICE_SLOT_CONFIG;
  uint64_t r[4] = {1, 1, 1, 1};
  EXPECT_TRUE(AsApp(id, [&] {
    r[0] = Result(-0x5b, {10, 9, 0, 5, 1, 1});
    r[1] = Result(-0x5b, {10, 32, 0, 5, 1, 1});
  }));
  EXPECT_EQ(r[0], 0u);
  EXPECT_EQ(r[1], 0u);
  EXPECT_EQ(soc::Ice(0).Slot(9, TZBSP_ICE_SLOT_CONFIG), 0x53300006u);
  hwio_write32(config, 0xf3f000feu);
  EXPECT_TRUE(AsApp(id, [&] {
    r[2] = Result(-0x5c, {9, 10});
    r[3] = Result(-0x5c, {32, 10});
  }));
  EXPECT_EQ(r[2], 0u);
  EXPECT_EQ(r[3], 0u);
  EXPECT_EQ(soc::Ice(0).Slot(9, TZBSP_ICE_SLOT_CONFIG), 0x73300006u);
}

TEST_F(GateTest, ClientCommands) {
  // The DDR channel that lending programs a partition on.
  g_tzbsp_ddr_ranges[0][0] = {0x80000000, 0x3ff00000, 0, {}};
  const uint32_t id = App("n=cmd;u=67452301ab89efcd0123456789abcdef");
  // Request and response on pages of their own, with a gap between them.
  const uint64_t pages = (nw_.Alloc(0x4000) + 0xfff) & ~uint64_t{0xfff};
  const uint64_t req = pages + 0x100, resp = pages + 0x1100;
  const uint64_t gap = req + 0x800;
  ASSERT_LT(req, resp);
  bool gap_lent = false;
  g_command_step = [&] {
    for (const tzbsp_ac_lock_slot& l : g_tzbsp_ac_lock_slots) {
      if (l.state == TZBSP_AC_SLOT_LOCKED && l.type == 2 && l.start <= req && gap < l.end &&
          resp + 64 <= l.end) {
        gap_lent = true;
      }
    }
  };
  // Before the common library has registered its cache callbacks the
  // buffers cannot be made visible to the app: the command fails, nothing
  // runs and the span goes back.
  EXPECT_EQ(Send(0x30000001, id, req, 32, resp, 64).results[0], kNeg(-1));
  EXPECT_EQ(g_commands, 0u);
  for (const tzbsp_ac_lock_slot& l : g_tzbsp_ac_lock_slots) {
    EXPECT_FALSE(l.state == TZBSP_AC_SLOT_LOCKED && l.type == 2);
  }
  LoadLibrary();
  const uint32_t cache_ops = g_vortal.cache_ops;
  SmcAnswer a = Send(0x30000001, id, req, 32, resp, 64);
  // Request and response made visible to the app before the command, and
  // both again to the normal world after it.
  EXPECT_EQ(g_vortal.cache_ops, cache_ops + 4);
  EXPECT_EQ(a.value, 0);
  EXPECT_EQ(a.results[0], 0u);
  EXPECT_EQ(a.results[1], 0xee01u);
  EXPECT_EQ(a.results[2], id);
  EXPECT_EQ(g_commands, 1u);
  EXPECT_EQ(g_command_counts, 1u);
  EXPECT_EQ(g_block.request, req);
  EXPECT_EQ(g_block.request_len, 32u);
  EXPECT_EQ(g_block.response, resp);
  EXPECT_EQ(g_block.response_len, 64u);
  EXPECT_EQ(g_block.flag, 0u);
  EXPECT_TRUE(gap_lent);  // the span runs from the lower start to the higher end
  for (const tzbsp_ac_lock_slot& l : g_tzbsp_ac_lock_slots) {
    EXPECT_FALSE(l.state == TZBSP_AC_SLOT_LOCKED && l.type == 2);  // and is given back
  }
  g_command_step = nullptr;

  // Buffers already lent (a send suspended on a listener): -17, and the
  // earlier buffers stay as they were.
  tzbsp_app_slot* slot = tzbsp_find_app_slot(id);
  slot->request = 0x80300000;
  slot->response = 0x80300100;
  slot->request_len = slot->response_len = 16;
  EXPECT_EQ(Send(0x30000001, id, req, 32, resp, 64).results[0], kNeg(-17));
  EXPECT_EQ(slot->request, 0x80300000u);
  EXPECT_NE(soc::LogText().find("(ffffffef 1 80300000 110)"), std::string::npos);
  slot->request = slot->response = slot->request_len = slot->response_len = 0;

  // An open-session send with a request that is not the app's UUID: 0,
  // nothing sent, the preset header left in the response.
  g_commands = 0;
  SmcAnswer open = Send(0x30000002, id, req, 32, resp, 64);
  EXPECT_EQ(open.value, 0);
  EXPECT_EQ(g_commands, 0u);
  uint32_t header[4];
  std::memcpy(header, nw_.At(resp), 16);
  EXPECT_EQ(header[2], 0xFFFF0008u);
  EXPECT_EQ(header[3], 3u);
  EXPECT_NE(soc::LogText().find("(400003c)"), std::string::npos);
  // With the UUID the command goes with flag 5.
  const uint8_t uuid[16] = {0x67, 0x45, 0x23, 0x01, 0xab, 0x89, 0xef, 0xcd,
                            0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
  std::memcpy(nw_.At(req), uuid, 16);
  EXPECT_EQ(Send(0x30000002, id, req, 32, resp, 64).results[1], 0xee01u);
  EXPECT_EQ(g_commands, 1u);
  EXPECT_EQ(g_block.flag, 5u);

  // Not supported: the app's code never runs.
  g_commands = 0;
  SmcAnswer reject = Send(0x30000005, id, req, 32, resp, 64);
  EXPECT_EQ(reject.value, 0);
  EXPECT_EQ(g_commands, 0u);
  std::memcpy(header, nw_.At(resp), 16);
  EXPECT_EQ(header[0], id);
  EXPECT_EQ(header[1], 0u);
  EXPECT_EQ(header[2], 0xFFFF000Au);
  EXPECT_EQ(header[3], 3u);
  EXPECT_EQ(reject.results[0], 0u);
  EXPECT_EQ(reject.results[1], 0xee01u);
  EXPECT_EQ(reject.results[2], id);
  // A stopped app still gets its header; the result words say it does not run.
  std::memset(nw_.At(resp), 0, 16);
  tzbsp_app_ctx_by_id(id)->run_state = 0;
  reject = Send(0x30000005, id, req, 32, resp, 64);
  tzbsp_app_ctx_by_id(id)->run_state = 1;
  std::memcpy(header, nw_.At(resp), 16);
  EXPECT_EQ(header[2], 0xFFFF000Au);
  EXPECT_EQ(static_cast<uint32_t>(reject.results[0]), 0xffffffffu);
  EXPECT_EQ(reject.results[1], 0u);

  // Unknown apps and bad spans.
  EXPECT_EQ(Send(0x30000001, 0, req, 32, resp, 64).results[0], kNeg(-19));
  EXPECT_EQ(Send(0x30000001, id + 5, req, 32, resp, 64).results[0], kNeg(-19));
  EXPECT_EQ(tzbsp_app_send_data_smc(id, ~uint64_t{0} - 4, 32, resp, 64, nullptr), -60);
  EXPECT_EQ(tzbsp_app_send_data_smc(id, req, 32, ~uint64_t{0} - 4, 64, nullptr), -61);
  EXPECT_EQ(tzbsp_app_send_data_smc(id, 0x06680000, 32, 0x06680100, 64, nullptr), -5);

  // An app that asks to exit is unloaded right after its answer.
  g_command_step = [id] { tzbsp_app_ctx_by_id(id)->exit_requested = 1; };
  SmcAnswer last = Send(0x30000001, id, req, 32, resp, 64);
  EXPECT_EQ(last.results[1], 0xee01u);
  EXPECT_EQ(last.results[2], id);
  EXPECT_EQ(tzbsp_find_app_slot(id), nullptr);
  for (const tzbsp_ac_lock_slot& l : g_tzbsp_ac_lock_slots) {
    EXPECT_FALSE(l.state == TZBSP_AC_SLOT_LOCKED && l.type == 2);
  }
}

// Listeners: a buffer in the normal world's memory per id, lent to the
// secure side while a kernel service fills or reads it.
class ListenerTest : public GateTest {
 protected:
  void SetUp() override {
    GateTest::SetUp();
    // The DDR channel that lending programs a partition on.
    g_tzbsp_ddr_ranges[0][0] = {0x80000000, 0x3ff00000, 0, {}};
    buffer_ = (nw_.Alloc(0x2000) + 0xfff) & ~uint64_t{0xfff};
  }
  bool Lent() {
    for (const tzbsp_ac_lock_slot& l : g_tzbsp_ac_lock_slots) {
      if (l.state == TZBSP_AC_SLOT_LOCKED && l.type == 5 && l.start <= buffer_ && buffer_ < l.end) {
        return true;
      }
    }
    return false;
  }
  // The handlers' results travel in the first result word.
  int Handler(uint32_t smc, std::vector<uint64_t> args) {
    SmcAnswer a = nw_.Smc(smc, args);
    return a.value == -2 ? static_cast<int>(a.results[0]) : a.value;
  }
  int Register(uint64_t id, uint64_t buffer, uint64_t size) {
    return Handler(0x32000201, {id, buffer, size});
  }
  // The normal world's answer, after which the woken thread runs until it
  // blocks or ends (the test's thread is the idle thread).
  int Answer(uint64_t id, uint64_t value) {
    const int r = Handler(0x32000203, {id, value});
    tzbsp_thread_yield();
    return r;
  }
  int Resume(uint64_t thread) {
    const int r = Handler(0x32000204, {thread});
    tzbsp_thread_yield();
    return r;
  }
  // Runs body on a thread of app id with a thread id of its own, as the
  // normal world's answers and resumes find their thread by id; answers
  // whether body returned without blocking.
  bool AsAppThread(uint32_t id, uint32_t thread_id, std::function<void()> body) {
    runs_.emplace_back(new AppRun);
    AppRun* run = runs_.back().get();
    run->body = std::move(body);
    stacks_.emplace_back(64 * 1024);
    tcbs_.emplace_back(new tzbsp_thread);
    tzbsp_thread* t =
        tzbsp_thread_create("lst", AppThread, reinterpret_cast<uint64_t>(run), 20,
                            tcbs_.back().get(), stacks_.back().size(), stacks_.back().data(),
                            thread_id, 0, TZBSP_THREAD_KIND_KERNEL, 1, nullptr);
    EXPECT_NE(t, nullptr);
    t->app = tzbsp_app_ctx_by_id(id);
    EXPECT_EQ(tzbsp_thread_start(t), 0);
    tzbsp_become_idle();
    return run->returned;
  }
  tzbsp_listener* Entry(uint32_t id) {
    for (uint32_t i = 0; i < TZBSP_LISTENERS; ++i) {
      if (tzbsp_listener_table()[i].id == id) return &tzbsp_listener_table()[i];
    }
    return nullptr;
  }
  uint64_t buffer_ = 0;
};

TEST_F(ListenerTest, Registration) {
  struct Case {
    const char* what;
    uint64_t id, buffer, size;
    int result;
    const char* event;
  } cases[] = {
      {"size 0", 0x10, buffer_, 0, -1, "(400002b)"},
      {"range overflows", 0x10, ~uint64_t{0} - 8, 64, -1, "(400002c ffffffffffffff"},
      {"secure memory", 0x10, 0x06680000, 64, -5, "(400002d 6680000 40)"},
      {"wait marker 0xffff0000", 0xffff0000, buffer_, 64, -1, "(400002e ffff0000)"},
      {"wait marker 0xffff0001", 0xffff0001, buffer_, 64, -1, "(400002e ffff0001)"},
      {"free marker", 0xffffffff, buffer_, 64, -1, "(400002e ffffffff)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tzbsp_listener_register(static_cast<uint32_t>(c.id), c.buffer, c.size), c.result)
        << c.what;
    EXPECT_NE(soc::LogText().find(c.event), std::string::npos) << c.what;
  }
  for (uint32_t i = 0; i < TZBSP_LISTENERS; ++i) ASSERT_EQ(Register(0x100 + i, buffer_, 64), 0);
  EXPECT_EQ(Register(0x100, buffer_, 64), -1);  // in use
  EXPECT_NE(soc::LogText().find("(400002f 100)"), std::string::npos);
  EXPECT_EQ(Register(0x200, buffer_, 64), -16);  // the seventeenth
  EXPECT_NE(soc::LogText().find("(4000030 200)"), std::string::npos);
  EXPECT_EQ(Handler(0x32000202, {0x300}), -1);
  EXPECT_EQ(Handler(0x32000202, {0x105}), 0);
  EXPECT_EQ(Entry(0x105), nullptr);
  EXPECT_EQ(Register(0x200, buffer_, 64), 0);  // the freed entry is taken
}

TEST_F(ListenerTest, KernelServiceExchange) {
  const uint32_t id = App("n=lst");
  ASSERT_EQ(Register(0xa, buffer_, 0x100), 0);
  tzbsp_listener* e = Entry(0xa);
  ASSERT_NE(e, nullptr);
  // An answer without a request changes nothing.
  EXPECT_EQ(Answer(0xa, 3), -1);
  EXPECT_NE(soc::LogText().find("(4000036 a)"), std::string::npos);
  EXPECT_EQ(e->state, TZBSP_LISTENER_IDLE);

  uint64_t results[3] = {};
  int answers[2] = {0, 0};
  bool lent_while_filling = false;
  uint32_t owner = 0;
  const bool returned = AsAppThread(id, 0x201, [&] {
    owner = tzbsp_cur_app()->id;
    tzbsp_listener* l = nullptr;
    if (tzbsp_listener_acquire(0xa, &l) != 0) return;
    lent_while_filling = Lent() && l->state == TZBSP_LISTENER_ACQUIRED;
    std::memcpy(phys_ptr(tzbsp_listener_get_buf(l), 4), "ping", 4);
    answers[0] = tzbsp_listener_send(l, results);
    answers[1] = tzbsp_listener_send(l, results);  // again, from the answered state
    tzbsp_listener_release(l);
  });
  EXPECT_FALSE(returned);
  EXPECT_TRUE(lent_while_filling);
  // The request waits in the normal world, which has its buffer back.
  EXPECT_EQ(results[0], 1u);
  EXPECT_EQ(results[1], 0xee02u);
  EXPECT_EQ(results[2], 0xau);
  EXPECT_EQ(e->state, TZBSP_LISTENER_PENDING);
  EXPECT_FALSE(Lent());
  EXPECT_EQ(std::memcmp(nw_.At(buffer_), "ping", 4), 0);
  EXPECT_EQ(tzbsp_listener_busy_id(), 0xau);
  EXPECT_EQ(tzbsp_listener_pending_owner(0xa), owner);
  EXPECT_EQ(tzbsp_listener_request_id(), owner);
  EXPECT_EQ(Handler(0x32000202, {0xa}), -1);  // not idle
  EXPECT_EQ(tzbsp_app_ctx_by_id(id)->wait_state, 0xau);

  // The first answer wakes the service, whose second send clears it first.
  // The woken app runs with the interrupt masks the answering SMC came with.
  tzbsp_app_ctx_by_id(id)->thread.regs.spsr = 0;
  sysreg_write(SYSREG_SPSR_EL2, 0xc0);
  EXPECT_EQ(Answer(0xa, 0x11), 0);
  EXPECT_EQ(tzbsp_app_ctx_by_id(id)->thread.regs.spsr & 0xc0, 0xc0u);
  sysreg_write(SYSREG_SPSR_EL2, 0);
  EXPECT_EQ(answers[0], 0x11);
  EXPECT_EQ(e->state, TZBSP_LISTENER_PENDING);
  EXPECT_EQ(e->response, 0u);
  EXPECT_EQ(Answer(0xa, 0x22), 0);
  EXPECT_EQ(answers[1], 0x22);
  EXPECT_EQ(e->state, TZBSP_LISTENER_IDLE);
  EXPECT_EQ(e->owner, 0u);
  EXPECT_FALSE(Lent());
  EXPECT_EQ(tzbsp_listener_busy_id(), ~uint64_t{0});
  EXPECT_EQ(tzbsp_listener_request_id(), 0u);
  EXPECT_EQ(Handler(0x32000202, {0xa}), 0);

  // A send on a listener that was not acquired.
  tzbsp_listener idle = *e;
  idle.id = 0xa;
  idle.state = TZBSP_LISTENER_IDLE;
  EXPECT_EQ(tzbsp_listener_send(&idle, nullptr), -1);
  EXPECT_NE(soc::LogText().find("(4000037 a 1)"), std::string::npos);
  EXPECT_EQ(tzbsp_listener_acquire(0x77, nullptr), -1);
  EXPECT_NE(soc::LogText().find("(4000033 77)"), std::string::npos);
}

TEST_F(ListenerTest, AppRequestsAndBusyListeners) {
  const uint32_t id = App("n=req"), other = App("n=req2"), quick = App("n=quick");
  ASSERT_EQ(Register(0xb, buffer_, 16), 0);
  ASSERT_EQ(Register(0xc, buffer_ + 0x1000, 16), 0);
  std::memset(nw_.At(buffer_), 0xcc, 16);

  // Lengths beyond the registered size fail before the buffer is written.
  uint8_t request[8] = {1, 2, 3, 4, 5, 6, 7, 8}, response[8] = {};
  EXPECT_TRUE(AsAppThread(id, 0x202, [&] {
    EXPECT_EQ(tzbsp_listener_app_request(0xb, request, 17, response, 8), -1);
    EXPECT_EQ(tzbsp_listener_app_request(0xb, request, 8, response, 17), -1);
    EXPECT_EQ(tzbsp_listener_app_request(0xd, request, 8, response, 8), -1);
  }));
  EXPECT_NE(soc::LogText().find("(4000066 11 b)"), std::string::npos);
  EXPECT_NE(soc::LogText().find("(4000067 11 b)"), std::string::npos);
  EXPECT_NE(soc::LogText().find("(4000027 d)"), std::string::npos);
  EXPECT_EQ(nw_.At(buffer_)[0], 0xcc);

  int first = 0, second = 0;
  uint32_t first_thread = 0, second_thread = 0;
  EXPECT_FALSE(AsAppThread(id, 0x203, [&] {
    first_thread = tzbsp_cur_app()->id;
    first = tzbsp_listener_app_request(0xb, request, 8, response, 8);
  }));
  EXPECT_EQ(std::memcmp(nw_.At(buffer_), request, 8), 0);
  EXPECT_FALSE(Lent());  // the app path never lends the buffer
  EXPECT_EQ(tzbsp_listener_pending_owner(0xb), first_thread);

  // A thread that must not block gets -1 from acquire at once.
  tzbsp_app_ctx_by_id(quick)->no_block = 1;
  int quick_result = 0;
  EXPECT_TRUE(
      AsAppThread(quick, 0x204, [&] { quick_result = tzbsp_listener_acquire(0xc, nullptr); }));
  EXPECT_EQ(quick_result, -1);
  EXPECT_NE(soc::LogText().find("(4000034)"), std::string::npos);
  EXPECT_EQ(Entry(0xc)->state, TZBSP_LISTENER_IDLE);

  // A second request waits until the normal world resumes it after the
  // first answer.
  // Asked during a client command, the SMC's result words tell the normal
  // world which listener keeps the app waiting.
  tzbsp_set_cur_smc_id(0x30000001);
  uint64_t* words = tzbsp_smc_cur_results();
  ASSERT_NE(words, nullptr);
  EXPECT_FALSE(AsAppThread(other, 0x205, [&] {
    second_thread = tzbsp_cur_app()->id;
    second = tzbsp_listener_app_request(0xb, request, 4, response, 4);
  }));
  EXPECT_EQ(words[0], 2u);
  EXPECT_EQ(words[1], 0xee02u);
  EXPECT_EQ(words[2], 0xbu);
  tzbsp_clear_cur_smc_id();
  EXPECT_EQ(tzbsp_app_ctx_by_id(other)->wait_state, TZBSP_APP_WAIT_LISTENER_BUSY);
  EXPECT_EQ(Resume(first_thread), -2);  // not waiting for a busy one
  EXPECT_NE(soc::LogText().find("(400003b)"), std::string::npos);
  EXPECT_EQ(Resume(0x7777), -2);
  EXPECT_NE(soc::LogText().find("(400003a 7777)"), std::string::npos);
  sysreg_write(SYSREG_SPSR_EL2, 0x80);
  EXPECT_EQ(Resume(second_thread), 0);  // too early: it waits again
  EXPECT_EQ(tzbsp_app_ctx_by_id(other)->wait_state, TZBSP_APP_WAIT_LISTENER_BUSY);
  EXPECT_EQ(tzbsp_app_ctx_by_id(other)->thread.regs.spsr & 0xc0, 0x80u);  // the resume's masks
  sysreg_write(SYSREG_SPSR_EL2, 0);

  std::memcpy(nw_.At(buffer_), "answer!!", 8);
  EXPECT_EQ(Answer(0xb, 0x55), 0);
  EXPECT_EQ(first, 0x55);
  EXPECT_EQ(std::memcmp(response, "answer!!", 8), 0);
  EXPECT_EQ(Entry(0xb)->state, TZBSP_LISTENER_IDLE);
  EXPECT_EQ(Resume(second_thread), 0);
  EXPECT_EQ(tzbsp_listener_pending_owner(0xb), second_thread);
  EXPECT_EQ(Answer(0xb, 0x66), 0);
  EXPECT_EQ(second, 0x66);
  EXPECT_EQ(Entry(0xb)->owner, 0u);
}

// Shared buffers: six slots per app, at most three of them unaligned.
TEST_F(GateTest, SharedBuffers) {
  LoadLibrary();
  g_tzbsp_ddr_regions = {{{0x80000000, 0x10000000}}, 1};
  const uint32_t a = App("n=shb"), b = App("n=shb2");
  const uint64_t base = 0x81000000;  // in the kernel's normal-world DDR regions
  const uint64_t mib2 = 0x200000;
  std::vector<int> got;
  EXPECT_TRUE(AsApp(a, [&] {
    for (uint64_t i = 0; i < 3; ++i)
      got.push_back(tzbsp_shared_buf_register(base + i * 0x1000, 0x1000));
    got.push_back(tzbsp_shared_buf_register(base + mib2, mib2));      // aligned: fits
    got.push_back(tzbsp_shared_buf_register(base + 0x4000, 0x1000));  // fourth unaligned
    got.push_back(tzbsp_shared_buf_register(base + 2 * mib2, mib2));
    got.push_back(tzbsp_shared_buf_register(base + 3 * mib2, mib2));
    got.push_back(tzbsp_shared_buf_register(base + 4 * mib2, mib2));  // seventh
    got.push_back(tzbsp_shared_buf_register(0xffffff000, 0x2000));    // past 64 GiB
    got.push_back(tzbsp_shared_buf_register(0x06680000, 0x1000));     // not normal-world DDR
  }));
  EXPECT_EQ(got, (std::vector<int>{0, 0, 0, 0, -1, 0, 0, -1, -53, -1})) << soc::LogText();
  EXPECT_NE(soc::LogText().find("(ffffffe6)"), std::string::npos);
  EXPECT_NE(soc::LogText().find("(ffffffcb ffffff000 2000)"), std::string::npos);
  EXPECT_NE(soc::LogText().find("(ffffffc9 6680000 1000)"), std::string::npos);
  EXPECT_EQ(tzbsp_shared_buf_overlaps(base + 0x1800, 0x10), 1);
  EXPECT_EQ(tzbsp_shared_buf_overlaps(base - 0x10, 0x20000), 1);  // covers a whole buffer
  EXPECT_EQ(tzbsp_shared_buf_overlaps(base + 0x3000, 0x1000), 0);
  EXPECT_EQ(tzbsp_shared_buf_overlaps(base, 0), 0);

  // Another app cannot register over them.
  int overlap = 0;
  EXPECT_TRUE(AsApp(b, [&] { overlap = tzbsp_shared_buf_register(base + 0x800, 0x1000); }));
  EXPECT_EQ(overlap, -1);
  EXPECT_NE(soc::LogText().find("(ffffffc0 81000800 1000)"), std::string::npos);

  // Preparing takes only the exact registered range.
  const uint32_t ops = g_vortal.cache_ops;
  std::vector<int> prep;
  const size_t log_size = soc::LogText().size();
  EXPECT_TRUE(AsApp(a, [&] {
    prep.push_back(tzbsp_shared_buf_prep_secure_read(base, 0x1000));
    prep.push_back(tzbsp_shared_buf_prep_nosecure_read(base, 0x1000));
    prep.push_back(tzbsp_shared_buf_prep_secure_read(base, 0x800));
    prep.push_back(tzbsp_shared_buf_prep_nosecure_read(base + 0x10, 0x1000));
    prep.push_back(tzbsp_shared_buf_deregister(base + 0x3000));  // never registered
    prep.push_back(tzbsp_shared_buf_deregister(base + 0x1000));
    prep.push_back(tzbsp_shared_buf_prep_secure_read(base + 0x1000, 0x1000));
  }));
  EXPECT_EQ(prep, (std::vector<int>{0, 0, -1, -1, -1, 0, -1}));
  EXPECT_EQ(g_vortal.cache_ops, ops + 2);
  EXPECT_EQ(soc::LogText().size(), log_size);  // the misses log nothing

  // When the app ends its buffers go with it.
  ASSERT_EQ(nw_.Smc(0x32000102, {a}).value, 0);
  EXPECT_TRUE(AsApp(b, [&] { overlap = tzbsp_shared_buf_register(base, 0x1000); }));
  EXPECT_EQ(overlap, 0);
}

// An app that ends through abort never passes the unload: its buffers are
// released on that path too, remapped for the kernel only.
TEST_F(GateTest, SharedBuffersOfAnAbortedApp) {
  LoadLibrary();
  g_tzbsp_ddr_regions = {{{0x80000000, 0x10000000}}, 1};
  const uint32_t a = App("n=shab"), b = App("n=shab2");
  const uint64_t base = 0x81000000;
  int reg = 1;
  EXPECT_FALSE(AsApp(a, [&] {
    reg = tzbsp_shared_buf_register(base, 0x1000);
    Call(TZBSP_SYSCALL_ABORT);
  }));
  EXPECT_EQ(reg, 0);
  EXPECT_EQ(tzbsp_shared_buf_overlaps(base, 0x1000), 0);
  int again = 1;
  EXPECT_TRUE(AsApp(b, [&] { again = tzbsp_shared_buf_register(base + 0x800, 0x1000); }));
  EXPECT_EQ(again, 0);
}

// Calls from one app to another through the kernel service module's
// service 0x20: the caller names the target by its module UUID, the target's
// command object runs with the caller's credentials, and its outputs come
// back to the caller.
class AppCallTest : public GateTest {
 protected:
  static constexpr uint8_t kUuid[16] = {0x67, 0x45, 0x23, 0x01, 0xab, 0x89, 0xef, 0xcd,
                                        0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};

  void SetUp() override {
    GateTest::SetUp();
    ASSERT_EQ(tzbsp_kmod_init(), 0);
    target_ = App("n=target;u=67452301ab89efcd0123456789abcdef");
    caller_ = App("n=caller;p=20");
    g_command_call = [this](uint32_t op, tzbsp_app_arg* a, uint32_t counts) -> int32_t {
      if (op == TZBSP_OP_RETAIN || op == TZBSP_OP_RELEASE) return 0;
      ++target_calls_;
      return target_body_(op, a, counts);
    };
  }

  tzbsp_module* CallerModule() { return tzbsp_module_of(tzbsp_find_app_slot(caller_)->module); }

  // The service as the caller app asks for it: through its own module.
  tzbsp_app_obj Fetch() {
    uint32_t id = 0x20;
    tzbsp_app_arg a[2] = {};
    a[0].b = {&id, 4};
    EXPECT_EQ(
        tzbsp_app_obj_call(tzbsp_find_app_slot(caller_)->module, 0, a, tzbsp_counts(1, 0, 0, 1)),
        0);
    return a[1].o;
  }

  // The caller's twelve arguments: {a, b}, the UUID, three inputs for the
  // target, the result words; five outputs of 16 bytes; the output object.
  struct Call {
    uint32_t ab[2] = {0x11, 0x22};
    uint8_t uuid[16];
    uint8_t in[3][4] = {{1, 2, 3, 4}, {5}, {6}};
    uint32_t words[2] = {0, 0};
    uint8_t out[5][16] = {};
    tzbsp_app_arg args[12] = {};
    Call() {
      std::memcpy(uuid, kUuid, sizeof(uuid));
      args[0].b = {ab, sizeof(ab)};
      args[1].b = {uuid, sizeof(uuid)};
      for (int i = 0; i < 3; ++i) args[2 + i].b = {in[i], sizeof(in[i])};
      args[5].b = {words, sizeof(words)};
      for (int i = 0; i < 5; ++i) args[6 + i].b = {out[i], sizeof(out[i])};
      args[11].o = {reinterpret_cast<tzbsp_app_invoke_fn>(1), this};  // whatever was there
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
  };
  static int32_t Invoke(tzbsp_app_obj svc, Call& c, uint32_t op = 0,
                        uint32_t counts = tzbsp_counts(6, 5, 0, 1)) {
    return tzbsp_app_obj_call(svc, op, c.args, counts);
  }

  // An object the target hands out, counting its references.
  struct Counted {
    int refs = 1;
    static int32_t Invoke(void* ctx, uint32_t op, tzbsp_app_arg*, uint32_t) {
      auto* c = static_cast<Counted*>(ctx);
      if (op == TZBSP_OP_RETAIN) ++c->refs;
      if (op == TZBSP_OP_RELEASE) --c->refs;
      return 0;
    }
    tzbsp_app_obj Obj() { return {Invoke, this}; }
  };

  uint32_t target_ = 0, caller_ = 0;
  uint32_t target_calls_ = 0;
  std::function<int32_t(uint32_t, tzbsp_app_arg*, uint32_t)> target_body_ =
      [](uint32_t, tzbsp_app_arg*, uint32_t) { return 0; };
};

TEST_F(AppCallTest, TheTargetRunsWithTheCallersCredentialsAndAnswers) {
  const tzbsp_app_obj svc = Fetch();
  ASSERT_NE(svc.invoke, nullptr);
  Call c;
  Counted made;
  uint32_t op = 0, counts = 0, ab[2] = {}, preset[2] = {};
  bool passed_on = true;
  std::string who;
  target_body_ = [&](uint32_t o, tzbsp_app_arg* a, uint32_t n) -> int32_t {
    op = o;
    counts = n;
    std::memcpy(ab, a[0].b.ptr, 8);
    std::memcpy(preset, a[4].b.ptr, 8);
    passed_on = a[0].b.size == 8 && a[4].b.size == 8;
    for (int i = 0; i < 3; ++i) passed_on &= a[1 + i].b.ptr == c.in[i] && a[1 + i].b.size == 4;
    for (int i = 0; i < 5; ++i) passed_on &= a[5 + i].b.ptr == c.out[i] && a[5 + i].b.size == 16;
    // Who calls: the name in the caller's descriptor, read through the
    // credentials object the target receives.
    char key[] = "n", name[16] = {};
    tzbsp_app_arg q[2];
    q[0].b = {key, 1};
    q[1].b = {name, sizeof(name)};
    if (tzbsp_app_obj_call(a[10].o, TZBSP_CRED_OP_VALUE, q, tzbsp_counts(1, 1, 0, 0)) == 0) {
      who = name;
    }
    std::memcpy(a[5].b.ptr, "answer", 6);
    a[5].b.size = 6;
    a[6].b.size = 0;
    a[7].b.size = 99;  // more than the caller's buffer holds
    const uint32_t words[2] = {7, 9};
    std::memcpy(a[4].b.ptr, words, 8);
    a[11].o = made.Obj();
    return 0;
  };
  EXPECT_EQ(Invoke(svc, c), 0);
  EXPECT_EQ(target_calls_, 1u);
  EXPECT_EQ(op, 1u);
  EXPECT_EQ(counts, 0x1155u);
  EXPECT_EQ(ab[0], 0x11u);
  EXPECT_EQ(ab[1], 0x22u);
  EXPECT_EQ(preset[0], 0xffff0008u);
  EXPECT_EQ(preset[1], 3u);
  EXPECT_TRUE(passed_on);
  EXPECT_EQ(who, "caller");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(c.out[0]), 6), "answer");
  const uint64_t sizes[5] = {6, 0, 16, 16, 16};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(c.args[6 + i].b.size, sizes[i]) << i;
  EXPECT_EQ(c.words[0], 7u);
  EXPECT_EQ(c.words[1], 9u);
  EXPECT_EQ(c.args[11].o.invoke, &Counted::Invoke);
  EXPECT_EQ(c.args[11].o.ctx, &made);
  tzbsp_app_obj_release(c.args[11].o);
  EXPECT_EQ(made.refs, 0);
  tzbsp_app_obj_release(svc);
}

TEST_F(AppCallTest, RefusedCallsNeverReachATarget) {
  const tzbsp_app_obj svc = Fetch();
  struct Case {
    const char* name;
    uint32_t op, counts;
    std::function<void(Call&)> change;
    int32_t result;
  } cases[] = {
      {"counts 0x1055", 0, 0x1055, nullptr, 2},
      {"counts 0x1156", 0, 0x1156, nullptr, 2},
      {"no output object", 0, 0x0056, nullptr, 2},
      {"operation 1", 1, 0x1056, nullptr, 2},
      {"four-byte {a, b}", 0, 0x1056, [](Call& c) { c.args[0].b.size = 4; }, 2},
      {"four-byte result words", 0, 0x1056, [](Call& c) { c.args[5].b.size = 4; }, 2},
      {"no app with the UUID", 0, 0x1056, [](Call& c) { c.uuid[15] ^= 1; }, -99},
      {"a 15-byte UUID", 0, 0x1056, [](Call& c) { c.args[1].b.size = 15; }, -99},
      {"an all-zero UUID", 0, 0x1056, [](Call& c) { std::memset(c.uuid, 0, 16); }, -99},
  };
  for (const Case& k : cases) {
    Call c;
    if (k.change) k.change(c);
    EXPECT_EQ(Invoke(svc, c, k.op, k.counts), k.result) << k.name;
    EXPECT_EQ(c.words[0], 0u) << k.name;  // nothing written back
    EXPECT_EQ(c.args[6].b.size, 16u) << k.name;
  }
  EXPECT_EQ(target_calls_, 0u);
  // A target that has stopped is no longer found.
  ASSERT_EQ(nw_.Smc(0x32000102, {target_}).value, 0);
  ASSERT_EQ(tzbsp_find_app_slot(target_), nullptr);
  Call c;
  EXPECT_EQ(Invoke(svc, c), -99);
  EXPECT_EQ(c.args[11].o.invoke, nullptr);
  EXPECT_EQ(target_calls_, 0u);
  tzbsp_app_obj_release(svc);
}

// A failed call gives its result and hands back no object; the result words
// the target left untouched come back as preset.
TEST_F(AppCallTest, AFailedCallHandsBackNoObject) {
  const tzbsp_app_obj svc = Fetch();
  Counted made;
  target_body_ = [&](uint32_t, tzbsp_app_arg* a, uint32_t) -> int32_t {
    a[11].o = made.Obj();
    a[5].b.size = 3;
    return 5;
  };
  Call c;
  EXPECT_EQ(Invoke(svc, c), 5);
  EXPECT_EQ(c.args[11].o.invoke, nullptr);
  EXPECT_EQ(c.args[11].o.ctx, nullptr);
  EXPECT_EQ(made.refs, 0);  // released by the service
  EXPECT_EQ(c.words[0], 0xffff0008u);
  EXPECT_EQ(c.words[1], 3u);
  EXPECT_EQ(c.args[6].b.size, 3u);
  tzbsp_app_obj_release(svc);
}

// The service keeps the caller's credentials object while it lives: one
// reference taken when it is made, given back when its own count reaches 0.
TEST_F(AppCallTest, TheHeldCallerObjectLivesAsLongAsTheService) {
  tzbsp_module* m = CallerModule();
  const uint32_t refs = m->refs;
  const uint64_t heap = tzbsp_heap_pool()->used;
  const tzbsp_app_obj svc = Fetch();
  EXPECT_EQ(m->refs, refs + 1);
  EXPECT_EQ(tzbsp_app_obj_call(svc, TZBSP_OP_RETAIN, nullptr, 0), 0);
  tzbsp_app_obj_release(svc);
  EXPECT_EQ(m->refs, refs + 1);  // one holder left
  // The target may keep the credentials it was given beyond the call.
  tzbsp_app_obj kept = {nullptr, nullptr};
  target_body_ = [&](uint32_t, tzbsp_app_arg* a, uint32_t) -> int32_t {
    kept = a[10].o;
    return tzbsp_app_obj_call(kept, TZBSP_OP_RETAIN, nullptr, 0);
  };
  Call c;
  EXPECT_EQ(Invoke(svc, c), 0);
  EXPECT_EQ(m->refs, refs + 2);
  tzbsp_app_obj_release(svc);
  EXPECT_EQ(m->refs, refs + 1);
  EXPECT_EQ(tzbsp_heap_pool()->used, heap);  // the service record is gone
  tzbsp_app_obj_release(kept);
  EXPECT_EQ(m->refs, refs);
}

// The result words go into one of the caller's input buffers, which the
// object layer checks only for reading: a calling app must be able to write
// them, or nothing is called. Memory of the common library, readable for
// every app, is refused.
TEST_F(AppCallTest, ResultWordsMustBeWritableForTheCallingApp) {
  LoadLibrary();
  const tzbsp_app_obj svc = Fetch();
  const tzbsp_region_record* lib = tzbsp_lib_regions(64);
  ASSERT_NE(lib, nullptr);
  ASSERT_NE(lib[0].virt, 0u);
  auto* lib_words = static_cast<uint32_t*>(phys_ptr(lib[0].virt, 8));
  auto* app_words = static_cast<uint32_t*>(phys_ptr(Base(caller_) + 0x800, 8));
  ASSERT_NE(lib_words, nullptr);
  ASSERT_NE(app_words, nullptr);
  const uint32_t lib_before = lib_words[0];
  int lib_readable = 1;
  int32_t on_stack = 0, in_lib = 0, in_app = 1;
  EXPECT_TRUE(AsApp(caller_, [&] {
    lib_readable = tzbsp_app_buf_readable(lib[0].virt, 8);
    Call c;
    on_stack = Invoke(svc, c);  // kernel memory, not the app's
    c.args[5].b.ptr = lib_words;
    in_lib = Invoke(svc, c);
    c.args[5].b.ptr = app_words;
    in_app = Invoke(svc, c);
  }));
  EXPECT_EQ(lib_readable, 0);
  EXPECT_EQ(on_stack, 1);
  EXPECT_EQ(in_lib, 1);
  EXPECT_EQ(lib_words[0], lib_before);
  EXPECT_EQ(in_app, 0);
  EXPECT_EQ(target_calls_, 1u);
  EXPECT_EQ(app_words[0], 0xffff0008u);
  tzbsp_app_obj_release(svc);
}

// Sealed app data between live apps, checked against the openssl tool with
// the receiver's own keys.
class SealTest : public GateTest {
 protected:
  struct Sealed {
    uint32_t rc;
    std::vector<uint8_t> blob;
  };
  Sealed Seal(uint32_t as, const char* to, const std::vector<uint8_t>& data,
              uint32_t capacity = 0) {
    Sealed s;
    s.blob.assign(capacity ? capacity : data.size() + 120, 0);
    uint32_t out_length = 0;
    EXPECT_TRUE(AsApp(as, [&] {
      s.rc = tzbsp_app_seal_data(to, data.data(), static_cast<uint32_t>(data.size()), s.blob.data(),
                                 static_cast<uint32_t>(s.blob.size()), &out_length);
    }));
    if (s.rc == 0) s.blob.resize(out_length);
    return s;
  }
  struct Opened {
    uint32_t rc;
    std::string sender;
    std::vector<uint8_t> data;
  };
  Opened Unseal(uint32_t as, const std::vector<uint8_t>& blob) {
    Opened o;
    char sender[32] = {};
    o.data.assign(blob.size(), 0);
    uint32_t out_length = 0;
    EXPECT_TRUE(AsApp(as, [&] {
      o.rc =
          tzbsp_app_unseal_data(sender, blob.data(), static_cast<uint32_t>(blob.size()),
                                o.data.data(), static_cast<uint32_t>(o.data.size()), &out_length);
    }));
    o.sender = sender;
    o.data.resize(o.rc == 0 ? out_length : 0);
    return o;
  }
};

TEST_F(SealTest, OneByteBlobMatchesTheReference) {
  const uint32_t alpha = App("n=alpha"), beta = App("n=beta");
  EXPECT_EQ(Seal(alpha, "beta", {0x5a}, 120).rc, 0xFF000FFDu);
  Sealed s = Seal(alpha, "beta", {0x5a});
  ASSERT_EQ(s.rc, 0u);
  ASSERT_EQ(s.blob.size(), 121u);
  EXPECT_STREQ(reinterpret_cast<const char*>(&s.blob[0]), "alpha");
  EXPECT_STREQ(reinterpret_cast<const char*>(&s.blob[32]), "beta");
  uint64_t count;
  std::memcpy(&count, &s.blob[80], 8);
  EXPECT_EQ(count, 1u) << "a seal refused before its counter step takes no number";
  const tzbsp_app_ctx* rx = tzbsp_app_ctx_by_id(beta);
  crypto_test::TempDir dir;
  crypto_test::WriteFile(dir.Path("data"), {0x5a});
  crypto_test::WriteFile(dir.Path("signed"),
                         std::vector<uint8_t>(s.blob.begin(), s.blob.begin() + 89));
  const std::string iv = crypto_test::ToHex(&s.blob[64], 16);
  crypto_test::Run(crypto_test::Openssl() + " enc -aes-128-ctr -K " +
                   crypto_test::ToHex(rx->sealing_key, 16) + " -iv " + iv + " -in " +
                   dir.Path("data") + " -out " + dir.Path("enc"));
  EXPECT_EQ(crypto_test::ReadFile(dir.Path("enc")), std::vector<uint8_t>{s.blob[88]});
  const std::string mac =
      crypto_test::Run(crypto_test::Openssl() + " dgst -sha256 -mac HMAC -macopt hexkey:" +
                       crypto_test::ToHex(rx->sealing_mac_key, 32) + " -r " + dir.Path("signed"));
  EXPECT_EQ(mac.substr(0, 64), crypto_test::ToHex(&s.blob[89], 32));

  Opened o = Unseal(beta, s.blob);
  EXPECT_EQ(o.rc, 0u);
  EXPECT_EQ(o.sender, "alpha");
  EXPECT_EQ(o.data, std::vector<uint8_t>{0x5a});
  EXPECT_EQ(Unseal(beta, s.blob).rc, 0xFF000FEFu) << "a blob opens once";
}

TEST_F(SealTest, Refusals) {
  const uint32_t alpha = App("n=alpha"), beta = App("n=beta"), gamma = App("n=gamma");
  const std::vector<uint8_t> data(40, 0x11);
  Sealed first = Seal(alpha, "beta", data), second = Seal(alpha, "beta", data);
  ASSERT_EQ(first.rc, 0u);
  ASSERT_EQ(second.rc, 0u);
  EXPECT_EQ(Unseal(gamma, second.blob).rc, 0xFF000FF2u) << "only the named receiver";
  EXPECT_EQ(Unseal(beta, second.blob).rc, 0u);
  EXPECT_EQ(Unseal(beta, first.blob).rc, 0xFF000FEFu) << "older than one already opened";
  // Any change to the authenticated bytes.
  for (size_t at : {size_t{64}, size_t{80}, size_t{88}, size_t{127}}) {
    Sealed s = Seal(alpha, "beta", data);
    s.blob[at] ^= 1;
    EXPECT_EQ(Unseal(beta, s.blob).rc, 0xFF000FF0u) << at;
  }
  // Counters forgotten (the sealer ended): the pair has no entry.
  Sealed s = Seal(alpha, "beta", data);
  tzbsp_seal_counters_clear(alpha);
  EXPECT_EQ(Unseal(beta, s.blob).rc, 0xFF000FF1u);

  const std::string unterminated(32, 'b');
  EXPECT_EQ(Seal(alpha, unterminated.c_str(), data, 200).rc, 0xFF000FFCu);
  EXPECT_EQ(Seal(alpha, "nobody", data).rc, 0xFF000FFCu);
  EXPECT_EQ(Seal(alpha, "beta", {}, 200).rc, 0xFF000FFEu);
  EXPECT_EQ(Unseal(beta, std::vector<uint8_t>(120, 0)).rc, 0xFF000FEBu);
  std::vector<uint8_t> unknown = second.blob;
  std::memcpy(&unknown[0], "delta", 6);
  EXPECT_EQ(Unseal(beta, unknown).rc, 0xFF000FF3u);
  for (tzbsp_seal_counter& c : std::vector<tzbsp_seal_counter>(
           tzbsp_seal_counter_table(), tzbsp_seal_counter_table() + TZBSP_SEAL_COUNTERS)) {
    EXPECT_NE(c.sealer, alpha & 0xffff) << "cleared entries stay cleared";
  }
}

// The working buffers come from the secure-app pool, not the kernel heap:
// a blob larger than the whole kernel heap seals and opens, and the pool
// has its pages back afterwards.
TEST_F(SealTest, WorkingBuffersComeFromTheAppPool) {
  const uint32_t alpha = App("n=alpha"), beta = App("n=beta");
  std::vector<uint8_t> data(TZBSP_HEAP_SIZE + 0x1000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  const uint64_t pages = tzbsp_app_region_pages_used();
  Sealed s = Seal(alpha, "beta", data);
  ASSERT_EQ(s.rc, 0u);
  Opened o = Unseal(beta, s.blob);
  EXPECT_EQ(o.rc, 0u);
  EXPECT_EQ(o.data, data);
  EXPECT_EQ(tzbsp_app_region_pages_used(), pages);
}

// Through the gate: the service gets the capacity that was checked, not a
// second read of the word the app may change meanwhile.
TEST_F(SealTest, GateCallsUseTheCheckedCapacity) {
  const uint32_t alpha = App("n=alpha");
  App("n=beta");
  const uint64_t rw = Base(alpha) + 0x3000;
  std::memset(phys_ptr(rw, 0x400), 0, 0x400);
  std::memcpy(phys_ptr(rw + 0x40, 5), "beta", 5);
  static uint64_t word_at;
  word_at = rw;
  g_tzbsp_gate_after_checks = [](int32_t) {
    const uint32_t huge = 0x7fffffff;
    std::memcpy(phys_ptr(word_at, 4), &huge, 4);
  };
  auto capacity = [&](uint32_t v) { std::memcpy(phys_ptr(rw, 4), &v, 4); };
  uint64_t small = 0, fits = 0;
  capacity(120);
  EXPECT_TRUE(AsApp(alpha, [&] {
    small = Result(-0x2f, {rw + 0x40, rw + 0x80, 1, rw + 0x100, rw});
  }));
  capacity(121);
  EXPECT_TRUE(AsApp(alpha, [&] {
    fits = Result(-0x2f, {rw + 0x40, rw + 0x80, 1, rw + 0x100, rw});
  }));
  g_tzbsp_gate_after_checks = nullptr;
  EXPECT_EQ(small, 0xFF000FFDu);
  EXPECT_EQ(fits, 0u);
  uint32_t produced;
  std::memcpy(&produced, phys_ptr(rw, 4), 4);
  EXPECT_EQ(produced, 121u);
  EXPECT_STREQ(static_cast<const char*>(phys_ptr(rw + 0x100 + 32, 5)), "beta");
}

}  // namespace
