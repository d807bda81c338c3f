// The hardware random-number generator: one-time configuration of the PRNG
// block, the kernel's reads of random bytes and the two SMCs through which
// the normal world (0x02000A01) or VM 4 (0x02000A02) fetches them.
#ifndef SECURE_CRYPTO_PRNG_H_
#define SECURE_CRYPTO_PRNG_H_

#include <stdint.h>

// PRNG registers (hardware region 4).
constexpr uint64_t TZBSP_PRNG_DATA_OUT = 0x00081000;
constexpr uint64_t TZBSP_PRNG_STATUS = 0x00081004;
constexpr uint64_t TZBSP_PRNG_CONFIG_A = 0x00081100;
constexpr uint64_t TZBSP_PRNG_CONFIG_B = 0x00081104;
constexpr uint64_t TZBSP_PRNG_EXTRA_CONTROL = 0x00081144;
// Readiness of the PRNG's clock (clock group 1).
constexpr uint64_t TZBSP_PRNG_CLK_RESET = 0x00334000;
constexpr uint64_t TZBSP_PRNG_CLK_CBCR = 0x00334004;
// Largest request of the SMCs.
constexpr uint32_t TZBSP_PRNG_SMC_MAX = 512;

extern "C" {

// Configures the block once (the first call of the kernel's life).
void tzbsp_prng_config_once(void);
// Fills length bytes, each data word stored most significant byte first;
// returns the number of bytes written: length, or fewer only when the block
// stops reporting words ready; 0 for a null buffer or zero length.
uint32_t tzbsp_prng_getdata(uint8_t* buffer, uint32_t length);
// True when the PRNG clock is out of reset and running.
bool tzbsp_prng_clk_ready(void);

// SMCs 0x02000A01 (normal-world buffer) and 0x02000A02 (VM 4 buffer): fill
// [buffer, buffer + length) with random bytes; 0, -16, -18 or -23.
int tzbsp_prng_getdata_smc(uint64_t buffer, uint64_t length, uint64_t* results);
int tzbsp_prng_getdata_smc_ext(uint64_t buffer, uint64_t length, uint64_t* results);

// Back to the state at load (configuration pending); for tests.
void tzbsp_prng_reset(void);

}  // extern "C"

#endif  // SECURE_CRYPTO_PRNG_H_
