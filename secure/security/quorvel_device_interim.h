// Device reads of the attestation protocol that the certificate check
// needs, with their final signatures. The bodies in quorvel_device_interim.cc
// are interim: they move to the protocol's own module when it lands.
#ifndef SECURE_SECURITY_QUORVEL_DEVICE_INTERIM_H_
#define SECURE_SECURITY_QUORVEL_DEVICE_INTERIM_H_

#include <stdint.h>

extern "C" {

// The SoC hardware version register.
uint32_t quorvel_get_hw_version(void);
// The OEM identifier fuse word.
uint32_t quorvel_read_oem_id(void);
// *secure = 1 when the device's secure status is set, 0 when not; 0, or 60
// when the security state cannot be read (flag untouched).
uint32_t quorvel_secure_status(uint8_t* secure);

}  // extern "C"

#endif  // SECURE_SECURITY_QUORVEL_DEVICE_INTERIM_H_
