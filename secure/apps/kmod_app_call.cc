// Service 0x20 of the kernel service module (kmod.h): calls from one
// trusted app to another app's command object, found by its module UUID.
// The service object keeps the requester's credentials object and hands it
// to the target app, which so learns who calls it.
#include <string.h>

#include "secure/apps/app_mgr.h"
#include "secure/apps/app_objects.h"
#include "secure/apps/kmod.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/sched.h"

namespace {

constexpr uint32_t kOpMask = 0xffff;

bool lifetime_op(uint32_t op) { return op == TZBSP_OP_RETAIN || op == TZBSP_OP_RELEASE; }

// Whether the app may write the n bytes that the kernel sees at p. The
// object layer hands services kernel views of the app's addresses: the app
// address behind p is found among the ranges an app can write (its image's
// regions, its request span and its shared buffers), and the layer's own
// check decides.
bool app_may_write(const tzbsp_app_ctx* ctx, const void* p, uint64_t n) {
  const auto at = reinterpret_cast<uintptr_t>(p);
  auto check = [&](uint64_t base, uint64_t size) {
    if (base == 0 || size == 0) return false;
    const auto view = reinterpret_cast<uintptr_t>(phys_ptr(base, size));
    if (view == 0 || at < view || at - view > size || n > size - (at - view)) return false;
    return tzbsp_app_buf_writable(base + (at - view), n) == 0;
  };
  for (const tzbsp_region_record& r : ctx->regions) {
    if (check(r.virt, r.size)) return true;
  }
  for (const tzbsp_shared_buffer& b : ctx->thread.shared) {
    if (check(b.base, b.size)) return true;
  }
  const tzbsp_app_slot* s = tzbsp_find_app_slot(ctx->app_id);
  return s != nullptr && (check(s->request, s->request_len) || check(s->response, s->response_len));
}

constexpr uint32_t kCallerIns = 6, kCallerOuts = 5, kForwardIns = 5;
constexpr uint32_t kResultWordsIn = 5;  // the caller's sixth input: the callee's two result words
constexpr uint32_t kTargetOp = 1;
constexpr uint32_t kPresetFirst = 0xffff0008, kPresetSecond = 3;

// Operation 0 (counts 0x1056): inputs {u32 a, u32 b}, the target app's
// 16-byte module UUID, three buffers for the target, and the 8-byte result
// words; five output buffers and one output object, all for the target.
// The target's command object is invoked with operation 1 and counts
// 0x1155: {a, b}, the three buffers, the result words (preset to
// 0xffff0008 and 3), the five outputs, the held caller object and an
// output object. Its output lengths (never more than the caller's
// capacities), its object and its result words come back; a failed call
// hands back no object.
int32_t app_call(tzbsp_svc_holder* rec, tzbsp_app_arg* args) {
  tzbsp_app_arg* const outs = args + kCallerIns;
  tzbsp_app_arg& out_obj = args[kCallerIns + kCallerOuts];
  out_obj.o = {nullptr, nullptr};
  if (!tzbsp_svc_buf_is(args[0], 8) || !tzbsp_svc_buf_is(args[kResultWordsIn], 8)) {
    return TZBSP_SVC_UNSUPPORTED;
  }
  // The result words are written into an input buffer, which the object
  // layer has only checked for reading: a calling app must be able to
  // write it (a kernel caller's buffers are its own).
  const tzbsp_thread* t = tzbsp_cur_app();
  if (t != nullptr && t->app != nullptr &&
      !app_may_write(static_cast<const tzbsp_app_ctx*>(t->app), args[kResultWordsIn].b.ptr, 8)) {
    return TZBSP_SVC_FAILED;
  }
  uint8_t uuid[16];
  if (args[1].b.ptr == nullptr || args[1].b.size != sizeof(uuid)) return TZBSP_SVC_NO_APP;
  memcpy(uuid, args[1].b.ptr, sizeof(uuid));
  const tzbsp_app_obj target = tzbsp_app_command_object_by_uuid(uuid, sizeof(uuid));
  if (tzbsp_app_obj_null(target)) return TZBSP_SVC_NO_APP;

  uint32_t ab[2] = {tzbsp_svc_u32(args[0], 0), tzbsp_svc_u32(args[0], 1)};
  uint32_t words[2] = {kPresetFirst, kPresetSecond};
  uint64_t capacity[kCallerOuts];
  tzbsp_app_arg call[kForwardIns + kCallerOuts + 2] = {};
  call[0].b = {ab, sizeof(ab)};
  for (uint32_t i = 0; i < 3; ++i) call[1 + i] = args[2 + i];
  call[4].b = {words, sizeof(words)};
  for (uint32_t i = 0; i < kCallerOuts; ++i) {
    call[kForwardIns + i] = outs[i];
    capacity[i] = outs[i].b.size;
  }
  call[kForwardIns + kCallerOuts].o = rec->caller;
  tzbsp_app_arg& call_out = call[kForwardIns + kCallerOuts + 1];
  // The target app may be unloaded while it runs: its object is held.
  target.invoke(target.ctx, TZBSP_OP_RETAIN, nullptr, 0);
  const int32_t r =
      tzbsp_app_obj_call(target, kTargetOp, call, tzbsp_counts(kForwardIns, kCallerOuts, 1, 1));
  tzbsp_app_obj_release(target);

  for (uint32_t i = 0; i < kCallerOuts; ++i) {
    outs[i].b.size =
        call[kForwardIns + i].b.size < capacity[i] ? call[kForwardIns + i].b.size : capacity[i];
  }
  memcpy(args[kResultWordsIn].b.ptr, words, sizeof(words));
  if (r != 0) {
    tzbsp_app_obj_release(call_out.o);
    call_out.o = {nullptr, nullptr};
  }
  out_obj.o = call_out.o;
  return r;
}

int32_t app_call_invoke(void* ctx, uint32_t op, tzbsp_app_arg* args, uint32_t counts) {
  auto* rec = static_cast<tzbsp_svc_holder*>(ctx);
  op &= kOpMask;
  if (lifetime_op(op)) return tzbsp_svc_holder_op(rec, op);
  if (op != 0 || counts != tzbsp_counts(kCallerIns, kCallerOuts, 0, 1)) {
    return TZBSP_SVC_UNSUPPORTED;
  }
  return app_call(rec, args);
}

}  // namespace

int32_t tzbsp_kmod_app_call_ctor(uint32_t, const tzbsp_app_obj* cred, tzbsp_app_obj* out) {
  tzbsp_svc_holder* rec = tzbsp_svc_holder_new(cred);
  *out = rec != nullptr ? tzbsp_app_obj{app_call_invoke, rec} : tzbsp_app_obj{nullptr, nullptr};
  return rec != nullptr ? 0 : TZBSP_SVC_FAILED;
}
