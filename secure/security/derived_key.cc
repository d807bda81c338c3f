#include "secure/security/derived_key.h"

#include "secure/crypto/ce_kernel_api.h"
#include "secure/crypto/crypto_interim.h"
#include "secure/kernel/log.h"
#include "secure/kernel/phys.h"

namespace {

constexpr char kLabel[] = "Rk2WqsN8mdXe5Hjy";
constexpr char kContext[] = "Gv7pLc3TnEa9Wz0K";
constexpr uint32_t kCipherAes256 = 1;
constexpr uint32_t kModeCbc = 1;

// SMC calls since boot. It stops at the limit so that it never wraps round
// and opens the service again.
uint8_t g_calls;

void log_event(uint32_t event) { tzbsp_log(TZBSP_LOG_ERROR, "(%x)", uint64_t{event}); }

}  // namespace

extern "C" {

int tzbsp_derived_key_crypt(const uint8_t* input, uint32_t input_length, uint8_t* output,
                            uint32_t output_length, uint32_t mode) {
  if (input == nullptr || output == nullptr || output_length < input_length) {
    log_event(TZBSP_DERIVED_KEY_EV_ARGS);
    return -16;
  }
  uint8_t key[32];
  if (tzbsp_kdf(nullptr, 32, reinterpret_cast<const uint8_t*>(kLabel), 16,
                reinterpret_cast<const uint8_t*>(kContext), 16, key, sizeof(key)) != 0) {
    tzbsp_memset_byte(key, 0, sizeof(key));
    log_event(TZBSP_DERIVED_KEY_EV_KDF);
    return -1;
  }
  const uint8_t iv[16] = {};
  const uint32_t cbc = kModeCbc;
  tzbsp_cipher_ctx* ctx = nullptr;
  int rc = tzbsp_cipher_init(kCipherAes256, &ctx);
  if (rc == 0 && mode > 1) rc = -1;
  if (rc == 0) rc = tzbsp_cipher_set_param(ctx, TZBSP_CIPHER_PARAM_MODE, &cbc, sizeof(cbc));
  if (rc == 0) rc = tzbsp_cipher_set_param(ctx, TZBSP_CIPHER_PARAM_KEY, key, sizeof(key));
  if (rc == 0) rc = tzbsp_cipher_set_param(ctx, TZBSP_CIPHER_PARAM_IV, iv, sizeof(iv));
  tzbsp_memset_byte(key, 0, sizeof(key));
  if (rc != 0) {
    log_event(TZBSP_DERIVED_KEY_EV_ARGS);
    if (ctx != nullptr) tzbsp_cipher_free_ctx(ctx);
    return -1;
  }
  uint32_t produced = input_length;
  rc = mode == 0 ? tzbsp_cipher_encrypt(ctx, input, input_length, output, &produced)
                 : tzbsp_cipher_decrypt(ctx, input, input_length, output, &produced);
  tzbsp_cipher_free_ctx(ctx);
  if (rc != 0 || produced != input_length) {
    log_event(TZBSP_DERIVED_KEY_EV_CIPHER);
    if (mode == 1) tzbsp_memset_byte(output, 0, output_length);
    return -1;
  }
  return 0;
}

int tzbsp_derived_key_crypt_smc(uint64_t input, uint64_t input_length, uint64_t output,
                                uint64_t output_length, uint64_t mode, uint64_t* results) {
  (void)results;
  if (g_calls >= TZBSP_DERIVED_KEY_SMC_CALLS) return -1;
  ++g_calls;
  if (input_length > UINT32_MAX || output_length > UINT32_MAX || mode > UINT32_MAX) {
    log_event(TZBSP_DERIVED_KEY_EV_ARGS);
    return -16;
  }
  // An empty buffer still names a pointer the service must see as given.
  auto map = [](uint64_t pa, uint64_t length) {
    return pa == 0 ? nullptr : static_cast<uint8_t*>(phys_ptr(pa, length ? length : 1));
  };
  const uint8_t* in = map(input, input_length);
  uint8_t* out = map(output, output_length);
  return tzbsp_derived_key_crypt(in, static_cast<uint32_t>(input_length), out,
                                 static_cast<uint32_t>(output_length), static_cast<uint32_t>(mode));
}

void tzbsp_derived_key_reset(void) { g_calls = 0; }

}  // extern "C"
