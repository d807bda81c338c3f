// Kernel service objects as apps drive them: a service fetched from the
// kernel service module, then a series of calls with operations, counts
// words and buffer contents and lengths taken from the input (the buffers
// themselves are real memory of the stated length, as the object layer
// guarantees). No call may report more bytes than a buffer holds, and
// every object must be freed and the crypto engine given back at the end.
//
// Input: the service (index into the ids below, or any id when the top bit
// is set), eight bytes of "cid" for the credentials, then calls: operation,
// counts (input buffers in bits 0-1, plus 4 with bit 2; output buffers in
// bits 4-5, plus 4 with bit 3), an object byte (bit 0 one input object, bit
// 1 one output object), then per input buffer a length byte and its bytes,
// per output buffer a length byte. Calls to another app find no app here.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "fuzz/common/fuzz_fail.h"
#include "fuzz/common/fuzz_input.h"
#include "platform/soc/soc.h"
#include "secure/apps/app_deps.h"
#include "secure/apps/kmod.h"
#include "secure/crypto/ce_api.h"
#include "secure/crypto/ce_engine.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/sched.h"
#include "secure/kernel/testing/host_kernel.h"

namespace {

const uint32_t kIds[] = {0x0b, 0x0c, 0x0f, 0x11, 0x12, 0x14, 0x19, 0x23, 0x24, 0x25,
                         0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x38, 0x20};

struct Cred {
  uint8_t cid[8];
  static int32_t Invoke(void* ctx, uint32_t op, tzbsp_app_arg* args, uint32_t counts) {
    if (op != 1 || counts != tzbsp_counts(1, 1, 0, 0) || args[1].b.size < 8) return 0;
    memcpy(args[1].b.ptr, static_cast<Cred*>(ctx)->cid, 8);
    args[1].b.size = 8;
    return 0;
  }
};

int32_t Fetch(uint32_t id, tzbsp_app_obj cred, tzbsp_app_obj* out) {
  tzbsp_app_arg a[3] = {};
  a[0].b = {&id, 4};
  a[1].o = cred;
  const int32_t r = tzbsp_kmod_invoke(nullptr, 0, a, tzbsp_counts(1, 0, 1, 1));
  *out = a[2].o;
  if (r != 0 && out->invoke != nullptr) fuzz_fail("refused service %x handed out an object", id);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tzbsp_host_kernel_reset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9 || size > 4096) return 0;
  tzbsp_host_kernel_reset();
  soc::MapArena(TZBSP_KMOD_REG_WINDOW, 0x1000);
  tzbsp_heap_deinit();
  tzbsp_app_deps_reset();
  tzbsp_ce_driver_forget();
  tzbsp_ce_api_forget();
  tzbsp_sched_core_init();
  FuzzReader in = {data, size};
  const uint8_t which = in.Byte();
  const uint32_t id = which & 0x80 ? which & 0x7f : kIds[which % (sizeof(kIds) / sizeof(kIds[0]))];
  Cred cred;
  for (uint8_t& b : cred.cid) b = in.Byte();
  if (tzbsp_kmod_init() != 0) return 0;
  const uint32_t heap_base = tzbsp_heap_pool()->used;

  tzbsp_app_obj obj, cipher;
  Fetch(0x23, {nullptr, nullptr}, &cipher);
  if (Fetch(id, {Cred::Invoke, &cred}, &obj) == 0 && obj.invoke != nullptr) {
    static uint8_t bufs[16][256];
    for (int call = 0; call < 8 && in.n != 0; ++call) {
      const uint32_t op = in.Byte();
      const uint8_t shape = in.Byte();
      const uint32_t ib = (shape & 3) + (shape & 4), ob = (shape >> 4 & 3) + (shape >> 1 & 4);
      const uint8_t objects = in.Byte();
      const uint32_t io = objects & 1, oo = objects >> 1 & 1;
      tzbsp_app_arg a[16] = {};
      uint64_t capacity[16] = {};
      uint32_t k = 0;
      for (uint32_t i = 0; i < ib; ++i, ++k) {
        const uint8_t len = in.Byte();
        for (uint32_t j = 0; j < len; ++j) bufs[k][j] = in.Byte();
        a[k].b = {len != 0 || (shape & 0x80) == 0 ? bufs[k] : nullptr, len};
      }
      for (uint32_t i = 0; i < ob; ++i, ++k) {
        const uint8_t len = in.Byte();
        a[k].b = {bufs[k], len};
        capacity[k] = len;
      }
      if (io) a[k++].o = (shape & 0x40) ? obj : cipher;
      const uint32_t out_obj = k;
      if (oo) a[k++].o = {nullptr, nullptr};
      if (op == 0xff) tzbsp_app_obj_call(obj, TZBSP_OP_RETAIN, nullptr, 0);  // keep it alive
      const int32_t r = tzbsp_app_obj_call(obj, op == 0xfe || op == 0xff ? op | 0xff00 : op, a,
                                           tzbsp_counts(ib, ob, io, oo));
      if (oo && r != 0 && a[out_obj].o.invoke != nullptr) fuzz_fail("failed call gave an object");
      if (oo) tzbsp_app_obj_release(a[out_obj].o);
      for (uint32_t i = ib; i < ib + ob; ++i) {
        if (a[i].b.size > capacity[i]) fuzz_fail("output %u grew past its buffer", i);
      }
      if (op == 0xfe) tzbsp_app_obj_release(obj);  // keep the count balanced
    }
  }
  tzbsp_app_obj_release(obj);
  tzbsp_app_obj_release(cipher);
  if (tzbsp_heap_pool()->used != heap_base) fuzz_fail("service state left on the heap");
  if (tzbsp_ce_refs() != 0) fuzz_fail("crypto engine still held");
  tzbsp_app_deps_reset();
  return 0;
}
