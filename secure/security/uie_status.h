// The image-encryption (UIE) block's status word, as the crypto code's check
// of it reads it.
#ifndef SECURE_SECURITY_UIE_STATUS_H_
#define SECURE_SECURITY_UIE_STATUS_H_

#include <stdint.h>

// The 32-bit UIE status word in the fuse ROM block.
constexpr uint64_t TZBSP_UIE_STATUS_REG = 0x00072058;
constexpr uint32_t TZBSP_UIE_STATUS_FLAG = 0x80;

extern "C" {

// Bit 7 of the status word: 0x80 or 0.
uint32_t tzbsp_uie_status_read(void);

}  // extern "C"

#endif  // SECURE_SECURITY_UIE_STATUS_H_
