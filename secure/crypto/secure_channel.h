// The secure channel: encrypted, authenticated, sequence-numbered messages
// between the kernel and up to three clients (1..3). Start-up gives each
// client two random keys in a 4 KB page of its own and keeps a private copy;
// wrap and unwrap work on the private copies only.
//
// Wire format (little-endian): sender, receiver, type, 0, then 1, 0, 2, 1;
// u32 sequence number; u32 body length l = 16 + ciphertext length; the
// 16-byte initial counter block; the AES-128-CTR ciphertext; HMAC-SHA-256
// over everything before it. A message is the plaintext length plus 64.
#ifndef SECURE_CRYPTO_SECURE_CHANNEL_H_
#define SECURE_CRYPTO_SECURE_CHANNEL_H_

#include <stdint.h>

constexpr uint32_t TZBSP_SC_MAGIC = 0x7363686e;
constexpr uint64_t TZBSP_SC_CLIENT_PAGE = 0x862c0000;  // client i at + 0x1000 x (i - 1)
constexpr uint32_t TZBSP_SC_CLIENTS = 3;
constexpr uint32_t TZBSP_SC_OVERHEAD = 64;

// The channel record at the start of each client page (and the kernel's
// private copy).
struct tzbsp_sc_record {
  uint32_t magic;
  uint8_t cipher_key[32];  // bytes 0-15 the AES-128 key
  uint8_t mac_key[32];
  uint32_t recv_seq;  // last accepted from the client
  uint32_t send_seq;  // last wrapped for the client
  uint8_t zero[52];
};
static_assert(sizeof(tzbsp_sc_record) == 128, "channel records are 128 bytes");

extern "C" {

int tzbsp_secure_channel_init(void);
int tzbsp_secure_channel_wrap(uint32_t client, uint8_t type, const uint8_t* plaintext,
                              uint32_t length, uint8_t* out, uint32_t* out_length);
int tzbsp_secure_channel_unwrap(uint32_t client, uint8_t type, const uint8_t* message,
                                uint32_t length, uint8_t* out, uint32_t* out_length);

// Test-only: back to load state.
void tzbsp_secure_channel_forget(void);
// Test-only: the client's IV counter (the next message's first counter block
// is 12 zero bytes and this value, big-endian).
uint32_t tzbsp_secure_channel_iv_counter(uint32_t client);

}  // extern "C"

#endif  // SECURE_CRYPTO_SECURE_CHANNEL_H_
