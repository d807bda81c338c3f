// Set-up of the kernel service module's tests: the kernel's test fixture, a
// kernel heap that must be empty again when a case ends, the crypto engine
// at power-on with a known hardware key, and the module registered.
#ifndef SECURE_APPS_KMOD_TEST_FIXTURE_H_
#define SECURE_APPS_KMOD_TEST_FIXTURE_H_

#include <cstring>
#include <vector>

#include "platform/soc/ce_model.h"
#include "secure/apps/app_deps.h"
#include "secure/apps/app_modules.h"
#include "secure/apps/kmod.h"
#include "secure/crypto/ce_api.h"
#include "secure/crypto/ce_engine.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/kernel_test_fixture.h"

class KmodTest : public KernelTest {
 public:
  static constexpr uint8_t kHwKeyByte = 0x3c;

  void SetUp() override {
    KernelTest::SetUp();
    tzbsp_heap_deinit();
    tzbsp_app_deps_reset();
    tzbsp_ce_driver_forget();
    tzbsp_ce_api_forget();
    uint8_t hw[32];
    for (int i = 0; i < 32; ++i) hw[i] = static_cast<uint8_t>(kHwKeyByte + 7 * i);
    soc::CryptoEngine().SetHardwareKey(0, hw);
    soc::CryptoEngine().SetHardwareKey(1, hw);
    ASSERT_EQ(tzbsp_kmod_init(), 0);
    heap_after_init_ = tzbsp_heap_pool()->used;  // the kmod module itself
  }

  void TearDown() override {
    if (tzbsp_heap_pool() != nullptr) {
      EXPECT_EQ(tzbsp_heap_pool()->used, heap_after_init_) << "kernel heap blocks left allocated";
    }
    tzbsp_app_deps_reset();  // the modules, kmod's among them
    EXPECT_EQ(tzbsp_ce_refs(), 0u) << "crypto engine still held";
    tzbsp_heap_deinit();
  }

  uint64_t heap_after_init_ = 0;

  static std::vector<uint8_t> HwKey() {
    std::vector<uint8_t> k(32);
    for (int i = 0; i < 32; ++i) k[i] = static_cast<uint8_t>(kHwKeyByte + 7 * i);
    return k;
  }

  // Asks kmod for a service: its result, the object in *out.
  static int32_t Fetch(uint32_t id, tzbsp_app_obj* out, tzbsp_app_obj cred = {nullptr, nullptr}) {
    tzbsp_app_arg a[3] = {};
    a[0].b = {&id, 4};
    a[1].o = cred;
    a[2].o = {reinterpret_cast<tzbsp_app_invoke_fn>(1), reinterpret_cast<void*>(1)};
    int32_t r = tzbsp_kmod_invoke(nullptr, 0, a, tzbsp_counts(1, 0, 1, 1));
    *out = a[2].o;
    return r;
  }

  // A fetched service object that is released at the end of the scope.
  struct Service {
    tzbsp_app_obj obj{nullptr, nullptr};
    explicit Service(uint32_t id, tzbsp_app_obj cred = {nullptr, nullptr}) {
      EXPECT_EQ(Fetch(id, &obj, cred), 0) << std::hex << id;
    }
    ~Service() { tzbsp_app_obj_release(obj); }
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;
    int32_t Call(uint32_t op, std::vector<tzbsp_app_arg>& args, uint32_t counts) {
      return tzbsp_app_obj_call(obj, op, args.empty() ? nullptr : args.data(), counts);
    }
  };
};

inline tzbsp_app_arg Buf(void* p, uint64_t n) {
  tzbsp_app_arg a;
  a.b = {p, n};
  return a;
}
inline tzbsp_app_arg Buf(std::vector<uint8_t>& v) { return Buf(v.data(), v.size()); }
template <typename T>
tzbsp_app_arg Val(T& v) {
  return Buf(&v, sizeof(v));
}

#endif  // SECURE_APPS_KMOD_TEST_FIXTURE_H_
