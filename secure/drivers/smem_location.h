// Where the shared memory of all the chip's processors lies: the boot chain
// stores the address of a target-information record at a fixed word; that
// record, when present and marked, gives the region's base and size, else
// the target's defaults apply.
#ifndef SECURE_DRIVERS_SMEM_LOCATION_H_
#define SECURE_DRIVERS_SMEM_LOCATION_H_

#include <stdint.h>

#include "secure/kernel/target_layout.h"

// The word that holds the target-information record's address (the
// target's: 0x7b4000 on the phone), and the record's marker.
constexpr uint64_t TZBSP_SMEM_TARGET_INFO_PTR = tzbsp_layout::kSmemTargetInfoPtr;
constexpr uint32_t TZBSP_SMEM_TARGET_INFO_MAGIC = 0x49494953;
constexpr uint64_t TZBSP_SMEM_DEFAULT_BASE = 0x86000000;
constexpr uint32_t TZBSP_SMEM_DEFAULT_SIZE = 0x200000;

extern "C" {

// The shared memory's physical base and size.
uint64_t tzbsp_smem_base(void);
uint32_t tzbsp_smem_size(void);

}  // extern "C"

#endif  // SECURE_DRIVERS_SMEM_LOCATION_H_
