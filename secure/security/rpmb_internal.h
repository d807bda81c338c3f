// What the two layers of the RPMB service share: one listener exchange at a
// time over the RPMB listener's buffer, the frames' big-endian fields, the
// response shape checks and the event log.
#ifndef SECURE_SECURITY_RPMB_INTERNAL_H_
#define SECURE_SECURITY_RPMB_INTERNAL_H_

#include <stdint.h>

struct tzbsp_listener;

// The held RPMB listener and its buffer. Words are little-endian u32; a
// word outside the buffer reads 0 and is not written.
struct rpmb_exchange {
  tzbsp_listener* listener = nullptr;
  uint8_t* buffer = nullptr;
  uint32_t length = 0;
  uint32_t word(uint32_t i) const;
  void set_word(uint32_t i, uint32_t v);
};

// Acquire: 0 or -1. Send: 0, or -1 when the listener gave no answer.
int rpmb_acquire(rpmb_exchange* x);
int rpmb_send(rpmb_exchange* x);
void rpmb_release(rpmb_exchange* x);

uint16_t rpmb_be16(const uint8_t* p);
uint32_t rpmb_be32(const uint8_t* p);
void rpmb_put_be16(uint8_t* p, uint32_t v);
void rpmb_put_be32(uint8_t* p, uint32_t v);

bool rpmb_is_ufs(void);
void rpmb_counter_advance(void);
// The MAC of one frame's tail with the RPMB key into its MAC field: 0, -1
// no key, -15 HMAC failure.
int rpmb_mac_frame(uint8_t* frame);

// Response shapes: a read-type response of n frames (command 0x102, length
// n x 512, frames and their MAC scratch inside the buffer) and a write
// exchange's one result frame.
bool rpmb_read_response_fits(const rpmb_exchange& x, uint32_t n);
bool rpmb_write_response_fits(const rpmb_exchange& x);
// A read response's frames name the addresses asked for from sector: 0 or -17.
int rpmb_check_read_addresses(const uint8_t* frames, uint32_t m, uint32_t sector);

// One-frame request header at the start of the buffer: its first 536 bytes
// cleared, then command, one request, the frame length, the frames' offset
// and words 4 and 5 as given.
void rpmb_single_frame_request(rpmb_exchange& x, uint32_t command, uint32_t word4, uint32_t word5);
// Sends a built one-frame read request and checks the answer: the listener's
// status, the response shape and the response frame against nonce and type.
// A failed send, status or frame check logs fail_event with the error, a
// bad shape logs shape_event and gives -2. 0 sets *frame to the response.
int rpmb_read_single_frame(rpmb_exchange& x, const uint8_t* nonce, uint32_t type,
                           uint32_t fail_event, uint32_t shape_event, uint8_t** frame);

void rpmb_log(uint32_t event);
void rpmb_log(uint32_t event, int64_t value);

extern "C" {
// M: frames per exchange for a listener buffer of length bytes.
uint32_t tzbsp_rpmb_frames_per_exchange(uint32_t length);
// Boot state of the frame layer.
void tzbsp_rpmb_frames_reset(void);
}

#endif  // SECURE_SECURITY_RPMB_INTERNAL_H_
