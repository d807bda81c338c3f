// Service 0x31 of the kernel service module (kmod.h): the attestation and
// service-key protocol's three operations for trusted apps. Every operation
// has an 8-byte output of two result words {produced length, protocol
// status}; the service itself answers 0 once the arguments have the right
// shape, and the data output's length entry keeps its capacity.
#include <string.h>

#include "secure/apps/kmod.h"
#include "secure/security/quorvel.h"

namespace {

constexpr uint32_t kOpMask = 0xffff;
constexpr uint64_t kResultWords = 8;

uint32_t len32(const tzbsp_app_arg& a) { return static_cast<uint32_t>(a.b.size); }
uint8_t* bytes(const tzbsp_app_arg& a) { return static_cast<uint8_t*>(a.b.ptr); }

// The caller's result words, read and written through a local copy.
struct result_words {
  explicit result_words(tzbsp_app_arg& a) : arg(a) { memcpy(words, a.b.ptr, sizeof(words)); }
  ~result_words() { memcpy(arg.b.ptr, words, sizeof(words)); }
  result_words(const result_words&) = delete;
  result_words& operator=(const result_words&) = delete;
  tzbsp_app_arg& arg;
  uint32_t words[2];
};

int32_t quorvel_invoke(void* ctx, uint32_t op, tzbsp_app_arg* args, uint32_t counts) {
  op &= kOpMask;
  if (op == TZBSP_OP_RETAIN || op == TZBSP_OP_RELEASE) {
    return tzbsp_svc_holder_op(static_cast<tzbsp_svc_holder*>(ctx), op);
  }
  static const uint32_t kInputs[] = {1, 3, 2};
  if (op > 2 || counts != tzbsp_counts(kInputs[op], 2, 0, 0)) return TZBSP_SVC_UNSUPPORTED;
  tzbsp_app_arg* outs = args + kInputs[op];
  if (!tzbsp_svc_buf_is(outs[0], kResultWords)) return TZBSP_SVC_UNSUPPORTED;
  result_words r(outs[0]);
  if (op == 0) {
    return tzbsp_quorvel_sign_service_data(bytes(args[0]), len32(args[0]), bytes(outs[1]),
                                           len32(outs[1]), r.words);
  }
  if (op == 1) {
    return tzbsp_quorvel_authenticate_device(bytes(args[0]), len32(args[0]), bytes(args[1]),
                                             len32(args[1]), bytes(args[2]), len32(args[2]),
                                             bytes(outs[1]), len32(outs[1]), r.words);
  }
  return tzbsp_quorvel_provision_service_key(bytes(args[0]), len32(args[0]), bytes(outs[1]),
                                             len32(outs[1]), r.words, bytes(args[1]),
                                             len32(args[1]));
}

}  // namespace

extern "C" {

int32_t tzbsp_kmod_quorvel_ctor(uint32_t, const tzbsp_app_obj* cred, tzbsp_app_obj* out) {
  tzbsp_svc_holder* rec = tzbsp_svc_holder_new(cred);
  *out = rec != nullptr ? tzbsp_app_obj{quorvel_invoke, rec} : tzbsp_app_obj{nullptr, nullptr};
  return rec != nullptr ? 0 : TZBSP_SVC_FAILED;
}

int32_t tzbsp_quorvel_sign_service_data(const uint8_t* data, uint32_t length, uint8_t* out,
                                        uint32_t capacity, uint32_t* words) {
  words[1] =
      quorvel_sign_service_data({const_cast<uint8_t*>(data), length}, {out, capacity}, &words[0]);
  return 0;
}

int32_t tzbsp_quorvel_authenticate_device(const uint8_t* service_nonce,
                                          uint32_t service_nonce_length,
                                          const uint8_t* device_nonce, uint32_t device_nonce_length,
                                          const uint8_t* opaque, uint32_t opaque_length,
                                          uint8_t* out, uint32_t capacity, uint32_t* words) {
  words[1] = quorvel_authenticate_device(
      {const_cast<uint8_t*>(service_nonce), service_nonce_length},
      {const_cast<uint8_t*>(device_nonce), device_nonce_length},
      {const_cast<uint8_t*>(opaque), opaque_length}, {out, capacity}, &words[0]);
  return 0;
}

int32_t tzbsp_quorvel_provision_service_key(const uint8_t* message, uint32_t message_length,
                                            uint8_t* out, uint32_t capacity, uint32_t* words,
                                            const uint8_t* device_nonce,
                                            uint32_t device_nonce_length) {
  words[1] = quorvel_provision_service_key(
      {const_cast<uint8_t*>(message), message_length}, {out, capacity}, &words[0],
      {const_cast<uint8_t*>(device_nonce), device_nonce_length});
  return 0;
}

}  // extern "C"
