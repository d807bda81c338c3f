// The key that derives the attestation keys of a device without the secure
// status. This default is all zero, so such keys are public knowledge and
// the responses they sign carry flag 0x10 for verifiers to refuse. A
// product build may point PHONE_QUORVEL_OPEN_DEVICE_KEY_SOURCE at a file
// that defines another key in the same form.
#include "secure/security/quorvel_crypto.h"

const uint8_t g_quorvel_open_device_key[32] = {};
