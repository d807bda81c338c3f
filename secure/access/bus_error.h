// Bus error handlers: the AHB-timeout blocks that watch bus slaves, the
// error loggers of the networks-on-chip and the memory controller's error
// block. Each is configured at start-up from its platform and device-maker
// property records, reports every error at level 3 and stops the kernel
// with its own fatal code.
#ifndef SECURE_ACCESS_BUS_ERROR_H_
#define SECURE_ACCESS_BUS_ERROR_H_

#include <stdint.h>

constexpr uint32_t TZBSP_ERR_ABT = 3;
constexpr uint32_t TZBSP_ERR_NOC = 6;
constexpr uint32_t TZBSP_ERR_BIMC = 7;

extern "C" {

// The report record of one timed-out slave.
struct abt_report {
  const char* name;
  uint32_t id;
  uint32_t addr0;
  uint32_t addr1;
  uint32_t hready;
  uint32_t slaves;
};

// The bus-error start-up (once, from the platform start-up): programs the
// AHB-timeout units and takes their interrupt, then sets up the NoC and
// memory-controller error reporting.
void tzbsp_abt_init(void);
int bus_error_init(void);
void noc_error_init(void);
void bimc_error_init(void);

// Interrupt handlers: they return their context. The AHB-timeout handler
// reports every timed-out unit and then stops the kernel.
void* tzbsp_abt_isr(void* context);
void* noc_error_isr(void* context);
void* bimc_error_isr(void* context);

// Property readers: the record's address or null.
const void* abt_get_propdata(void);
const void* abt_get_propdata_oem(void);
const void* noc_get_propdata(void);
const void* noc_get_propdata_oem(void);
const void* bimc_get_propdata(void);
const void* bimc_get_propdata_oem(void);

int abt_report_error(const abt_report* report);
void noc_dump_extra_regs(void);

}  // extern "C"

#endif  // SECURE_ACCESS_BUS_ERROR_H_
