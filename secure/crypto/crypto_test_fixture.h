// Set-up of the crypto tests: the kernel's test fixture (a fresh simulated
// chip with its arenas, the log and the platform state) and a kernel heap set
// up again over its segment for every case, which must be empty again when
// the case ends (apart from the work numbers the public exponentiation keeps,
// which are given back first).
#ifndef SECURE_CRYPTO_CRYPTO_TEST_FIXTURE_H_
#define SECURE_CRYPTO_CRYPTO_TEST_FIXTURE_H_

#include <vector>

#include "platform/soc/prng_model.h"
#include "secure/crypto/ce_api.h"
#include "secure/crypto/ce_rsa.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/kernel_test_fixture.h"

class CryptoTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    tzbsp_heap_deinit();
    tzbsp_ce_driver_forget();
    tzbsp_ce_api_forget();
  }

  void TearDown() override {
    // The public exponentiation keeps its work numbers on the heap.
    ce_rsa_release_public_scratch();
    if (tzbsp_heap_pool() != nullptr) {
      EXPECT_EQ(tzbsp_heap_pool()->used, 0u) << "kernel heap blocks left allocated";
    }
    tzbsp_heap_deinit();
  }
};

// Takes every block the kernel heap can give, so that the next tzbsp_malloc
// of any size fails; the destructor gives them back.
class HeapExhausted {
 public:
  HeapExhausted() {
    for (size_t size = 0x10000; size != 0; size /= 2) {
      while (void *p = tzbsp_malloc(size)) blocks_.push_back(p);
    }
  }
  ~HeapExhausted() {
    for (void *p : blocks_) tzbsp_free(p);
  }
  HeapExhausted(const HeapExhausted &) = delete;
  HeapExhausted &operator=(const HeapExhausted &) = delete;

 private:
  std::vector<void *> blocks_;
};

// Stalls the random-number generator while it lives, so that every read of
// the kernel's random source comes back short.
class RandomSourceFails {
 public:
  RandomSourceFails() { soc::Prng().SetStalled(true); }
  ~RandomSourceFails() { soc::Prng().SetStalled(false); }
  RandomSourceFails(const RandomSourceFails &) = delete;
  RandomSourceFails &operator=(const RandomSourceFails &) = delete;
};

#endif  // SECURE_CRYPTO_CRYPTO_TEST_FIXTURE_H_
