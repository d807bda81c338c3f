// The built-in authority keys of the provisioning-certificate check. This
// default defines none: every certificate then fails verification. A
// product build points PHONE_QUORVEL_AUTHORITIES_SOURCE at a file that
// defines both keys (RSA-2048, exponent 65537) in the same form.
#include "secure/security/quorvel_cert.h"

secx509_pubkey g_quorvel_authority_secure = {SECX509_PUBKEY_RSA, 0, nullptr, 0, nullptr};
secx509_pubkey g_quorvel_authority_nonsecure = {SECX509_PUBKEY_RSA, 0, nullptr, 0, nullptr};
