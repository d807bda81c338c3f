#include "secure/apps/app_modules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/normal_world/normal_world.h"
#include "secure/kernel/log.h"
#include "secure/kernel/sched.h"

namespace {

// A module made from a descriptor text, released at the end of the scope.
struct Module {
  explicit Module(const std::string& desc)
      : obj(tzbsp_module_create(desc.data(), static_cast<uint32_t>(desc.size()))),
        m(tzbsp_module_of(obj)) {}
  ~Module() { tzbsp_app_obj_release(obj); }
  tzbsp_app_obj obj;
  tzbsp_module* m;
};

class ModuleTest : public ::testing::Test {
 protected:
  normal_world::NormalWorld nw_;  // a fresh kernel heap
};

// Every attribute and id set a descriptor gives, one row per descriptor.
TEST_F(ModuleTest, Descriptors) {
  const std::string uuid32 = "0123456789abcdefFEDCBA9876543210";
  const uint8_t uuid_bytes[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                  0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
  const std::string many_ranges = [] {  // more 32-id slots than one chunk holds
    std::string s;
    for (uint32_t i = 0; i < 9; ++i) s += (i ? "," : "") + std::to_string(i * 100);
    return s;
  }();
  struct Case {
    std::string desc;
    std::string name;
    uint32_t o;
    uint8_t m;
    bool uuid;  // the UUID above, else all zero
    std::vector<uint32_t> privs, not_privs, services;
  } cases[] = {
      {"n=a%41b", "aAb", 0, 0, false, {}, {0}, {}},
      {"n=a%4", "a%4", 0, 0, false, {}, {}, {}},
      {"n=a%4g;o=12", "a%4g", 12, 0, false, {}, {}, {}},
      {"name=first;n=second", "first", 0, 0, false, {}, {}, {}},  // first key starting with n
      {"n=" + std::string(40, 'z'), std::string(31, 'z'), 0, 0, false, {}, {}, {}},
      {";;n;=q;n=late", "", 0, 0, false, {}, {}, {}},  // "n" without "=": an empty name
      {"o=99999999999", "", 0xffffffff, 0, false, {}, {}, {}},
      {"o=4294967295", "", 0xffffffff, 0, false, {}, {}, {}},
      {"o=4x", "", 0, 0, false, {}, {}, {}},
      {"o=20;o=", "", 0, 0, false, {}, {}, {}},
      {"m=x", "", 0, 1, false, {}, {}, {}},
      {"mode=xy", "", 0, 1, false, {}, {}, {}},
      {"m=y", "", 0, 0, false, {}, {}, {}},
      {"m=x;m=y", "", 0, 1, false, {}, {}, {}},  // only an x value touches the flag
      {"mode=x;m", "", 0, 1, false, {}, {}, {}},
      {"u=" + uuid32, "", 0, 0, true, {}, {}, {}},
      {"u=" + uuid32.substr(0, 30), "", 0, 0, false, {}, {}, {}},
      {"u=" + uuid32.substr(0, 30) + "zz", "", 0, 0, false, {}, {}, {}},
      {"p=0:ffffffff,32", "", 0, 0, false, {0, 1, 0x1f, 0x20, 0x32}, {0x21, 0x31, 0x33}, {}},
      {"p=10:F", "", 0, 0, false, {0x10, 0x11, 0x14}, {0x0f, 0x15}, {}},
      {"p=10:2", "", 0, 0, false, {0x10, 0x12}, {0x11, 0x13}, {}},  // bits from bit 0 up
      {"p=10:01", "", 0, 0, false, {0x10, 0x15}, {0x11, 0x14}, {}},
      {"p=2,3,A,2B;s=5,ffffffff", "", 0, 0, false, {2, 3, 0xa, 0x2b}, {4, 5}, {5, 0xffffffff}},
      {"pp=7;p=8", "", 0, 0, false, {8}, {7}, {}},  // p only as a one-letter key
      {"p=1;p=40", "", 0, 0, false, {1, 0x40}, {}, {}},
      {"p=" + many_ranges, "", 0, 0, false, {0, 0x100, 0x800}, {0x801}, {}},
  };
  for (const Case& c : cases) {
    Module mod(c.desc);
    ASSERT_NE(mod.m, nullptr) << c.desc;
    const tzbsp_module_attrs* a = tzbsp_module_get_attrs(mod.m);
    EXPECT_EQ(std::string(a->name), c.name) << c.desc;
    EXPECT_EQ(a->o, c.o) << c.desc;
    EXPECT_EQ(a->m, c.m) << c.desc;
    uint8_t zero[16] = {};
    EXPECT_EQ(std::memcmp(a->uuid, c.uuid ? uuid_bytes : zero, 16), 0) << c.desc;
    // An all-zero UUID never matches, not even itself.
    EXPECT_EQ(tzbsp_module_uuid_match(mod.m, a->uuid, 16), c.uuid ? 0 : 10) << c.desc;
    for (uint32_t id : c.privs) EXPECT_TRUE(tzbsp_module_has_priv(mod.m, id)) << c.desc << id;
    for (uint32_t id : c.not_privs) EXPECT_FALSE(tzbsp_module_has_priv(mod.m, id)) << c.desc << id;
    for (uint32_t id : c.services) EXPECT_TRUE(tzbsp_module_provides(mod.m, id)) << c.desc << id;
  }
  EXPECT_EQ(tzbsp_module_live_count(), 0u);

  Module mod("u=" + uuid32);
  EXPECT_EQ(tzbsp_module_uuid_match(mod.m, uuid_bytes, 15), 10);
  uint8_t other[16];
  std::memcpy(other, uuid_bytes, 16);
  other[15] ^= 1;
  EXPECT_EQ(tzbsp_module_uuid_match(mod.m, other, 16), 10);

  char name[8];
  EXPECT_TRUE(tzbsp_desc_get_name("o=1;nm=a%41bcdefghij", 20, name, sizeof(name)));
  EXPECT_STREQ(name, "aAbcdef");
  EXPECT_FALSE(tzbsp_desc_get_name("o=1;p=2", 7, name, sizeof(name)));
}

// A service provider: answers its service ids with an object of its own and
// keeps what the credentials object told it.
struct Provider {
  int32_t answer = 0;
  uint32_t calls = 0;
  uint32_t last_id = 0;
  uint32_t counts = 0;
  std::string requester_name;
  uint32_t refs = 1;
};
int32_t ServiceObject(void* ctx, uint32_t op, tzbsp_app_arg*, uint32_t) {
  auto* p = static_cast<Provider*>(ctx);
  if (op == TZBSP_OP_RETAIN) ++p->refs;
  if (op == TZBSP_OP_RELEASE) --p->refs;
  return 0;
}
int32_t ProviderInvoke(void* ctx, uint32_t op, tzbsp_app_arg* args, uint32_t counts) {
  auto* p = static_cast<Provider*>(ctx);
  if (op == TZBSP_OP_RETAIN || op == TZBSP_OP_RELEASE) return 0;
  ++p->calls;
  p->counts = counts;
  std::memcpy(&p->last_id, args[0].b.ptr, 4);
  char value[40] = {};
  const char key[] = "n";
  tzbsp_app_arg q[2] = {};
  q[0].b = {const_cast<char*>(key), 1};
  q[1].b = {value, sizeof(value)};
  if (args[1].o.invoke(args[1].o.ctx, TZBSP_CRED_OP_VALUE, q, tzbsp_counts(1, 1, 0, 0)) == 0) {
    p->requester_name = value;
  }
  if (p->answer == 0) {
    ++p->refs;
    args[2].o = {ServiceObject, p};
  }
  return p->answer;
}

int32_t GetService(tzbsp_module* requester, uint32_t id, tzbsp_app_obj* out) {
  tzbsp_app_arg args[2] = {};
  args[0].b = {&id, sizeof(id)};
  const int32_t r =
      tzbsp_module_invoke(requester, TZBSP_MOD_OP_GET_SERVICE, args, tzbsp_counts(1, 0, 0, 1));
  *out = args[1].o;
  return r;
}

TEST_F(ModuleTest, ServiceLookupAsksProvidersInCreationOrder) {
  Module requester("n=client%21;p=5,6,7");
  Module first("n=first;s=5,6");
  Module second("n=second;s=5,7");
  Provider a, b;
  a.answer = 10;  // "not mine": the lookup moves on
  tzbsp_module_set_provider(first.m, {ProviderInvoke, &a});
  tzbsp_module_set_provider(second.m, {ProviderInvoke, &b});

  tzbsp_app_obj got;
  EXPECT_EQ(GetService(requester.m, 5, &got), 0);
  EXPECT_EQ(got.ctx, &b);
  EXPECT_EQ(a.calls, 1u);
  EXPECT_EQ(b.calls, 1u);
  EXPECT_EQ(b.last_id, 5u);
  EXPECT_EQ(b.counts, 0x1101u);
  EXPECT_EQ(b.requester_name, "client!");
  tzbsp_app_obj_release(got);

  // Another answer than 10 ends the walk with that answer.
  a.answer = 7;
  EXPECT_EQ(GetService(requester.m, 6, &got), 7);
  EXPECT_TRUE(tzbsp_app_obj_null(got));
  // Privileged for 7, provided by second only.
  EXPECT_EQ(GetService(requester.m, 7, &got), 0);
  tzbsp_app_obj_release(got);
  // A provider exists, but the requester is not privileged for it.
  EXPECT_EQ(GetService(first.m, 5, &got), 11);
  // Privileged, but nobody provides it.
  Module lonely("p=9");
  EXPECT_EQ(GetService(lonely.m, 9, &got), 10);
  EXPECT_TRUE(tzbsp_app_obj_null(got));
  // A wrong counts word or id size.
  uint32_t id = 5;
  tzbsp_app_arg args[2] = {};
  args[0].b = {&id, 2};
  EXPECT_EQ(tzbsp_module_invoke(requester.m, 0, args, tzbsp_counts(1, 0, 0, 1)), 2);
  args[0].b = {&id, 4};
  EXPECT_EQ(tzbsp_module_invoke(requester.m, 0, args, tzbsp_counts(1, 0, 1, 1)), 2);
  EXPECT_EQ(tzbsp_module_invoke(requester.m, 9, args, 0), 2);

  tzbsp_module_clear_provider(first.m);
  tzbsp_module_clear_provider(second.m);
  EXPECT_EQ(b.refs, 1u);  // every object handed out came back
}

TEST_F(ModuleTest, CallbackAndProviderShutdown) {
  Module mod("n=x");
  static uint32_t seen;
  seen = 0;
  tzbsp_module_set_callback(
      mod.m, [](void* ctx, uint32_t v) { seen = v + *static_cast<uint32_t*>(ctx); }, &seen);
  uint32_t value = 41;
  tzbsp_app_arg arg = {};
  arg.b = {&value, 4};
  EXPECT_EQ(tzbsp_module_invoke(mod.m, TZBSP_MOD_OP_CALLBACK, &arg, 1), 0);
  EXPECT_EQ(seen, 41u);
  static uint32_t shutdowns;
  shutdowns = 0;
  tzbsp_module_set_provider(mod.m, {[](void*, uint32_t op, tzbsp_app_arg*, uint32_t) {
                                      shutdowns += op == 1;
                                      return 0;
                                    },
                                    nullptr});
  tzbsp_module_stop_provider(mod.m);
  EXPECT_EQ(shutdowns, 1u);
  EXPECT_TRUE(tzbsp_app_obj_null(tzbsp_module_provider(mod.m)));
}

// Operation 1 writes its input buffer to the app log as text; an empty
// buffer is empty text.
TEST_F(ModuleTest, LogOperationWritesTheTextToTheAppLog) {
  Module mod("n=x");
  const uint64_t ring = nw_.Alloc(256);
  std::memset(nw_.At(ring), 0, 256);
  tzbsp_app_log_set_buffer(ring, 256);
  tzbsp_app_arg arg = {};
  char text[] = "first words";
  arg.b = {text, 5};
  EXPECT_EQ(tzbsp_module_invoke(mod.m, TZBSP_MOD_OP_LOG, &arg, 1), 0);
  arg.b = {nullptr, 0};
  EXPECT_EQ(tzbsp_module_invoke(mod.m, TZBSP_MOD_OP_LOG, &arg, 1), 0);
  arg.b = {text + 5, 0};
  EXPECT_EQ(tzbsp_module_invoke(mod.m, TZBSP_MOD_OP_LOG, &arg, 1), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(nw_.At(ring)) + sizeof(tzbsp_log_header)),
            "first\r\n\r\n\r\n");  // one line per call
  EXPECT_EQ(tzbsp_module_invoke(mod.m, TZBSP_MOD_OP_LOG, &arg, 0x11), 2);
}

TEST_F(ModuleTest, Credentials) {
  g_tzbsp_app_cert_id[0] = 0xc1;
  Module mod(";n=app%3b1;;u=000102030405060708090a0b0c0d0e0f;cidx=7;flag");
  g_tzbsp_app_cert_id[0] = 0;
  auto cred = [&](uint32_t op, tzbsp_app_arg* a, uint32_t counts) {
    return tzbsp_cred_invoke(mod.m, op, a, counts);
  };
  // Entries by index: the key and the decoded value, both terminated.
  struct EntryCase {
    uint32_t index;
    uint64_t key_size, value_size;
    int32_t result;
    std::string key, value;
  } entries[] = {
      {0, 16, 16, 0, "n", "app;1"}, {3, 16, 16, 0, "flag", ""},
      {4, 16, 16, 10, "", ""},      {0, 1, 16, 11, "", ""},  // the key needs its length + 1
      {0, 2, 5, 12, "", ""},                                 // the decoded value too
      {0, 2, 6, 0, "n", "app;1"},
  };
  for (const EntryCase& c : entries) {
    uint32_t index = c.index;
    char key[16] = {}, value[16] = {};
    tzbsp_app_arg a[3] = {};
    a[0].b = {&index, 4};
    a[1].b = {key, c.key_size};
    a[2].b = {value, c.value_size};
    EXPECT_EQ(cred(TZBSP_CRED_OP_ENTRY, a, 0x21), c.result) << c.index;
    if (c.result != 0) continue;
    EXPECT_EQ(std::string(key), c.key);
    EXPECT_EQ(std::string(value), c.value);
    EXPECT_EQ(a[1].b.size, c.key.size() + 1);
    EXPECT_EQ(a[2].b.size, c.value.size() + 1);
  }
  // Values by name: "cid" and "u" from the attributes when the buffer holds
  // them; otherwise the first entry agreeing over the shorter length.
  struct ValueCase {
    std::string name;
    uint64_t size;
    int32_t result;
    std::string value;
  } values[] = {
      {"cid", 8, 0, std::string("\xc1\0\0\0\0\0\0\0", 8)},
      {"u", 16, 0,
       std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 16)},
      {"cid", 4, 0, std::string("7\0", 2)},  // too small: the descriptor's "cidx"
      {"n", 6, 0, std::string("app;1\0", 6)},
      {"n", 5, 12, ""},
      {"fl", 4, 0, std::string("\0", 1)},
      {"zz", 4, 10, ""},
  };
  for (const ValueCase& c : values) {
    char out[32] = {};
    tzbsp_app_arg a[2] = {};
    a[0].b = {const_cast<char*>(c.name.data()), c.name.size()};
    a[1].b = {out, c.size};
    EXPECT_EQ(cred(TZBSP_CRED_OP_VALUE, a, 0x11), c.result) << c.name;
    if (c.result != 0) continue;
    EXPECT_EQ(a[1].b.size, c.value.size()) << c.name;
    EXPECT_EQ(std::string(out, c.value.size()), c.value) << c.name;
  }
  EXPECT_EQ(cred(TZBSP_CRED_OP_VALUE, nullptr, 0x21), 2);
  EXPECT_EQ(cred(5, nullptr, 0), 2);
}

TEST_F(ModuleTest, Attributes) {
  Module mod("u=000102030405060708090a0b0c0d0e0f");
  tzbsp_module_attrs* a = tzbsp_module_get_attrs(mod.m);
  const uint8_t cid[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(tzbsp_attrs_set(a, "cid", 3, cid, 8), 0);
  EXPECT_EQ(tzbsp_attrs_set(a, "cid", 3, cid, 7), -23);
  EXPECT_EQ(tzbsp_attrs_set(a, "u", 1, cid, 8), -3);
  EXPECT_EQ(tzbsp_attrs_set(a, "cid", 3, nullptr, 8), -16);
  uint8_t out[16] = {};
  uint32_t length = 99;
  EXPECT_EQ(tzbsp_attrs_get(a, "cid", 3, out, 16, &length), 0);
  EXPECT_EQ(length, 8u);
  EXPECT_EQ(std::memcmp(out, cid, 8), 0);
  EXPECT_EQ(tzbsp_attrs_get(a, "u", 1, out, 16, &length), 0);
  EXPECT_EQ(length, 16u);
  EXPECT_EQ(out[15], 0x0f);
  std::memset(out, 0xee, sizeof(out));
  EXPECT_EQ(tzbsp_attrs_get(a, "u", 1, out, 4, &length), -23);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(out[3], 3);
  EXPECT_EQ(out[4], 0xee);  // only the first bytes
  EXPECT_EQ(tzbsp_attrs_get(a, "n", 1, out, 16, &length), -3);
}

}  // namespace
