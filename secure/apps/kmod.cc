// The kernel service module and its small system services (kmod.h). The
// cryptographic service objects are in kmod_crypto.cc, the interrupt-mask
// and address-translation services in kmod_masks.cc, the calls to another
// app in kmod_app_call.cc, attestation in kmod_quorvel.cc.
#include "secure/apps/kmod.h"

#include <string.h>

#include "secure/access/ac_range.h"
#include "secure/access/ac_services.h"
#include "secure/apps/app_listener.h"
#include "secure/apps/app_modules.h"
#include "secure/apps/app_shared_buf.h"
#include "secure/apps/kmod_crypto.h"
#include "secure/apps/kmod_periph.h"
#include "secure/crypto/prng.h"
#include "secure/kernel/core_services.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/log.h"
#include "secure/kernel/platform.h"
#include "secure/kernel/service_classes.h"
#include "secure/kernel/timer.h"
#include "secure/monitor/mon_lib.h"
#include "secure/security/fuse_rows.h"

namespace {

// Only the low 16 bits of an op select an operation: the invoke functions here mask first, so
// 0x10002 is handled as op 2.
constexpr uint32_t kOpMask = 0xffff;
constexpr uint32_t kEvSizeTableNull = 0x7000054;
constexpr int kErrBadBuffer = -18;

// Null until tzbsp_kmod_init succeeds, and null again after tzbsp_kmod_reset.
tzbsp_app_obj g_kmod;
// One page for the whole module. Service 0x34 keeps no state per object, so bytes stored through
// one object with op 2 are read back through any other with op 1.
uint8_t g_shared_page[TZBSP_KMOD_PAGE_SIZE];

bool lifetime_op(uint32_t op) { return op == TZBSP_OP_RETAIN || op == TZBSP_OP_RELEASE; }

// One input buffer of exactly `size` bytes and nothing else.
bool one_input(const tzbsp_app_arg* args, uint32_t counts, uint64_t size) {
  // The counts are compared before args[0] is read, so a call that brought no input buffer never
  // has its first argument looked at.
  return counts == tzbsp_counts(1, 0, 0, 0) && tzbsp_svc_buf_is(args[0], size);
}
// One output buffer of exactly `size` bytes and nothing else.
bool one_output(const tzbsp_app_arg* args, uint32_t counts, uint64_t size) {
  return counts == tzbsp_counts(0, 1, 0, 0) && tzbsp_svc_buf_is(args[0], size);
}
// One input buffer of in bytes and one output buffer of out bytes.
bool in_out(const tzbsp_app_arg* args, uint32_t counts, uint64_t in, uint64_t out) {
  return counts == tzbsp_counts(1, 1, 0, 0) && tzbsp_svc_buf_is(args[0], in) &&
         tzbsp_svc_buf_is(args[1], out);
}

// Constructors of stateless services: {invoke, null}.
template <tzbsp_app_invoke_fn F>
int32_t stateless_ctor(uint32_t, const tzbsp_app_obj*, tzbsp_app_obj* out) {
  *out = {F, nullptr};
  // Nothing is allocated, so this constructor cannot fail. With a null context there is also no
  // count to keep, which is why the stateless services below answer retain and release with a
  // plain 0.
  return 0;
}

// Constructors of services whose state is only their reference count.
template <tzbsp_app_invoke_fn F>
int32_t counted_ctor(uint32_t, const tzbsp_app_obj*, tzbsp_app_obj* out) {
  // The record holds nothing but the count. Its address becomes the object's context and comes
  // back as ctx on each invoke.
  auto* rec = static_cast<tzbsp_svc_counted*>(tzbsp_malloc(sizeof(tzbsp_svc_counted)));
  if (rec == nullptr) {
    *out = {nullptr, nullptr};
    // The output was nulled first, so a caller that ignores the code still holds no half-built
    // object.
    return TZBSP_SVC_FAILED;
  }
  // The first reference belongs to whoever receives the object. If it is never retained, its first
  // release takes refs from 1 to 0 and tzbsp_svc_counted_op frees the record.
  rec->refs = 1;
  *out = {F, rec};
  return 0;
}

// 0x0E: application interrupts and the application's interrupt timer.
int32_t app_int_invoke(void*, uint32_t op, tzbsp_app_arg* args, uint32_t counts) {
  op &= kOpMask;
  if (lifetime_op(op)) return 0;
  switch (op) {
    case 0:
      // A break in any case reaches the return at the end, so wrongly shaped arguments and an
      // unknown op get the same answer.
      if (!one_input(args, counts, 4)) break;
      return tzbsp_exec_set_pending(tzbsp_svc_u32(args[0], 0)) == 0 ? 0 : TZBSP_SVC_FAILED;
    case 1:
      if (!one_input(args, counts, 4)) break;
      tzbsp_svc_set_debug_enable_regs(tzbsp_svc_u32(args[0], 0) != 0);
      return 0;
    case 2: {
      if (!in_out(args, counts, 12, 4)) break;
      // Bit 0x8000 is forced on whatever the caller passes: flags 0x1 go down as 0x8001. Op 3
      // unregisters with the same 0x8000, so change the two together.
      const int r = tzbsp_exec_int_register(
          tzbsp_svc_u32(args[0], 0), tzbsp_svc_u32(args[0], 1) | 0x8000, tzbsp_svc_u32(args[0], 2));
      // Negative results are failures and leave the output untouched; zero and above is the value
      // handed back to the caller.
      if (r < 0) return TZBSP_SVC_FAILED;
      tzbsp_svc_put_u32(args[1], static_cast<uint32_t>(r));
      return 0;
    }
    case 3:
      if (!one_input(args, counts, 4)) break;
      tzbsp_exec_int_unregister(tzbsp_svc_u32(args[0], 0), 0x8000);
      return 0;
    case 4:
      if (!one_input(args, counts, 4)) break;
      return tzbsp_exec_sgi_self(tzbsp_svc_u32(args[0], 0)) == 0 ? 0 : TZBSP_SVC_FAILED;
    case 5: {
      if (!in_out(args, counts, 8, 4)) break;
      // The second word acts as a flag: 0 selects type 1, and any other value, 1 or 7 alike,
      // selects type 3.
      const uint32_t type = tzbsp_svc_u32(args[0], 1) == 0 ? 1 : 3;
      const int r = tzbsp_exec_timer_start(tzbsp_svc_u32(args[0], 0), type);
      if (r < 0) return TZBSP_SVC_FAILED;
      tzbsp_svc_put_u32(args[1], static_cast<uint32_t>(r));
      return 0;
    }
    // Takes no arguments, so neither counts nor args is checked.
    case 6:
      tzbsp_exec_timer_stop_other();
      return 0;
    default:
      break;
  }
  return TZBSP_SVC_UNSUPPORTED;
}

// 0x1C: fuse rows. Op 0 reads a row {address, window} into {low, high,
// status}; op 1 blows {address, low, high} and answers {status}. The fuse
// layer's status goes back to the caller; its calls themselves do not fail.
int32_t fuse_rows_invoke(void*, uint32_t op, tzbsp_app_arg* args, uint32_t counts) {
  op &= kOpMask;
  if (lifetime_op(op)) return 0;
  if (op == 0 && in_out(args, counts, 8, 12)) {
    uint8_t row[8] = {};
    uint32_t status = 0;
    // Two results are kept apart here. A nonzero return ends the call with args[1] unwritten,
    // while a nonzero status still counts as success and travels in the third output word.
    if (tzbsp_fuse_read(tzbsp_svc_u32(args[0], 0), tzbsp_svc_u32(args[0], 1), row, &status) != 0)
      return TZBSP_SVC_FAILED;
    // Assembled locally and copied out whole, so the caller's buffer needs no alignment: bytes 0
    // to 7 are the row, bytes 8 to 11 the status.
    uint32_t out[3];
    memcpy(out, row, 8);
    out[2] = status;
    memcpy(args[1].b.ptr, out, sizeof(out));
    return 0;
  }
  if (op == 1 && in_out(args, counts, 12, 4)) {
    // Low word first, then high, taken in memory order. On a little-endian core a low word of
    // 0x11223344 makes the row begin 44 33 22 11.
    const uint32_t words[2] = {tzbsp_svc_u32(args[0], 1), tzbsp_svc_u32(args[0], 2)};
    uint8_t row[8];
    memcpy(row, words, 8);
    uint32_t status = 0;
    if (tzbsp_fuse_write_row(tzbsp_svc_u32(args[0], 0), row, 0, &status) != 0)
      return TZBSP_SVC_FAILED;
    tzbsp_svc_put_u32(args[1], status);
    return 0;
  }
  return TZBSP_SVC_UNSUPPORTED;
}

// 0x0F: memory ownership queries.
int32_t mem_query_invoke(void* ctx, uint32_t op, tzbsp_app_arg* args, uint32_t counts) {
  op &= kOpMask;
  // This service owns a counted record, so retain and release must reach the counter; the last
  // release frees ctx.
  if (lifetime_op(op))
    return tzbsp_svc_counted_op(static_cast<tzbsp_svc_counted*>(ctx), op, nullptr);
  switch (op) {
    case 0: {
      if (!one_input(args, counts, 20)) break;
      const uint64_t start = tzbsp_svc_u64(args[0], 0), length = tzbsp_svc_u64(args[0], 1);
      // Index 4 counts 32-bit words: the owner sits at bytes 16 to 19, right after the two 64-bit
      // values, which gives the 20-byte input.
      const uint32_t owner = tzbsp_svc_u32(args[0], 4);
      // An end that wraps would lie below its start: 0xfffffffffffff000 plus 0x2000 is 0x1000.
      // Refusing it here, with the empty range, means the query below gets a true half-open range.
      if (length == 0 || start + length < start) return TZBSP_SVC_ARG;
      // The answer is the return value itself, 1 for owned and 0 for not owned. Op 1 reads the
      // other way round: there 0 means yes.
      return tzbsp_mem_range_owned(owner, start, start + length);
    }
    case 1: {
      if (!one_input(args, counts, 16)) break;
      const uint64_t start = tzbsp_svc_u64(args[0], 0), length = tzbsp_svc_u64(args[0], 1);
      // Lengths of 4 GiB and up are refused: 0xffffffff goes on to the range check, 0x100000000
      // does not.
      if (length >> 32 != 0) return TZBSP_SVC_ARG;
      return tzbsp_is_ns_range(start, length) ? 0 : TZBSP_SVC_ARG;
    }
    case 2: {
      if (!in_out(args, counts, 4, 4)) break;
      uint32_t pages[2] = {0, 0};
      if (tzbsp_ac_count_vm_pages(tzbsp_svc_u32(args[0], 0), pages) != 0) {
        // Zeroed on failure too, so the caller never takes old buffer contents for a page count.
        tzbsp_svc_put_u32(args[1], 0);
        return TZBSP_SVC_FAILED;
      }
      tzbsp_svc_put_u32(args[1], pages[0] + pages[1]);
      return 0;
    }
    case 3:
      // A known op that is always turned down: well-formed input gets TZBSP_SVC_NOT_SUPPORTED,
      // anything else the general TZBSP_SVC_UNSUPPORTED.
      if (!one_input(args, counts, 20)) break;
      return TZBSP_SVC_NOT_SUPPORTED;
    default:
      break;
  }
  return TZBSP_SVC_UNSUPPORTED;
}

// 0x11: random bytes; the output length becomes the number delivered.
int32_t random_invoke(void*, uint32_t op, tzbsp_app_arg* args, uint32_t counts) {
  op &= kOpMask;
  if (lifetime_op(op)) return 0;
  if (op != 0 || counts != tzbsp_counts(0, 1, 0, 0)) return TZBSP_SVC_UNSUPPORTED;
  const uint64_t size = args[0].b.size;
  // The request is clamped, not cut to its low 32 bits: a size of 0x100000001 asks for 0xffffffff
  // bytes, where a bare cast would ask for 1.
  const uint32_t n = size > 0xffffffffu ? 0xffffffffu : static_cast<uint32_t>(size);
  // The call returns 0 however many bytes arrived, so a caller learns of a short delivery only
  // from this size.
  args[0].b.size = tzbsp_prng_getdata(static_cast<uint8_t*>(args[0].b.ptr), n);
  return 0;
}

// 0x12: milliseconds of the second system timer.
int32_t time_invoke(void*, uint32_t op, tzbsp_app_arg* args, uint32_t counts) {
  op &= kOpMask;
  if (lifetime_op(op)) return 0;
  if (op != 0 || !one_output(args, counts, 8)) return TZBSP_SVC_UNSUPPORTED;
  // The division rounds down: 1999 microseconds read as 1 ms.
  const uint64_t ms = tzbsp_timer_get_us(1) / 1000;
  memcpy(args[0].b.ptr, &ms, 8);
  return 0;
}

// 0x13: data-cache maintenance over a caller range.
int32_t cache_invoke(void*, uint32_t op, tzbsp_app_arg* args, uint32_t counts) {
  op &= kOpMask;
  if (lifetime_op(op)) return 0;
  // An op above 2 also gets a value here, but the next test refuses it whatever the counts are.
  const uint32_t want = op == 2 ? tzbsp_counts(1, 0, 0, 0) : tzbsp_counts(0, 1, 0, 0);
  if (op > 2 || counts != want) return TZBSP_SVC_UNSUPPORTED;
  const void* start = args[0].b.ptr;
  const size_t length = static_cast<size_t>(args[0].b.size);
  if (op == 0) tzbsp_dcache_clean_region(start, length);
  if (op == 1) tzbsp_dcache_flush_region(start, length);
  if (op == 2) tzbsp_dcache_inval_region(start, length);
  return 0;
}

// 0x14: the application timer. A timer below 1 ms is refused here: the
// kernel treats such a start as fatal, and the value is the app's.
int32_t timer_invoke(void*, uint32_t op, tzbsp_app_arg* args, uint32_t counts) {
  op &= kOpMask;
  if (lifetime_op(op)) return 0;
  if (op == 0) {
    if (!one_input(args, counts, 4)) return TZBSP_SVC_UNSUPPORTED;
    // Read as signed so that one comparison covers zero and the upper half of the range:
    // 0xffffffff becomes -1 and is refused.
    const int32_t ms = static_cast<int32_t>(tzbsp_svc_u32(args[0], 0));
    if (ms < 1) return TZBSP_SVC_FAILED;
    return tzbsp_app_timer_start(ms) == 0 ? 0 : TZBSP_SVC_FAILED;
  }
  if (op == 1) return tzbsp_app_timer_stop() == 0 ? 0 : TZBSP_SVC_FAILED;
  return TZBSP_SVC_UNSUPPORTED;
}

// 0x17: shared-buffer registration.
int32_t shared_buf_invoke(void*, uint32_t op, tzbsp_app_arg* args, uint32_t counts) {
  op &= kOpMask;
  if (lifetime_op(op)) return 0;
  if (op > 1 || !one_input(args, counts, 16)) return TZBSP_SVC_UNSUPPORTED;
  // Both ops take the same 16 bytes: the address in bytes 0 to 7 and a 32-bit value in bytes 8 to
  // 11, which op 1 does not use. The last four bytes are ignored.
  const uint64_t address = tzbsp_svc_u64(args[0], 0);
  const int r = op == 0 ? tzbsp_shared_buf_register(address, tzbsp_svc_u32(args[0], 2))
                        : tzbsp_shared_buf_deregister(address);
  // Only negative results are errors; a positive one is flattened to 0 and does not reach the
  // caller.
  return r < 0 ? TZBSP_SVC_FAILED : 0;
}

// 0x19: the access-control layer's mode byte and status word.
int32_t ac_mode_invoke(void* ctx, uint32_t op, tzbsp_app_arg* args, uint32_t counts) {
  op &= kOpMask;
  if (lifetime_op(op))
    return tzbsp_svc_counted_op(static_cast<tzbsp_svc_counted*>(ctx), op, nullptr);
  if (op == 0 && one_input(args, counts, 4)) {
    tzbsp_ac_mode_set(tzbsp_svc_u32(args[0], 0));
    return 0;
  }
  if (op == 1 && one_output(args, counts, 4)) {
    tzbsp_svc_put_u32(args[0], tzbsp_ac_status_get());
    return 0;
  }
  return TZBSP_SVC_UNSUPPORTED;
}

// 0x30: one request to a normal-world listener.
int32_t listener_invoke(void*, uint32_t op, tzbsp_app_arg* args, uint32_t counts) {
  op &= kOpMask;
  if (lifetime_op(op)) return 0;
  // The arguments are the listener id, the request buffer and the response buffer. Only the id has
  // a fixed size.
  if (op != 0 || counts != tzbsp_counts(2, 1, 0, 0) || !tzbsp_svc_buf_is(args[0], 4)) {
    return TZBSP_SVC_UNSUPPORTED;
  }
  // Checked before the casts below, which would otherwise turn a size of 0x100000004 into 4.
  if (args[1].b.size > 0xffffffffu || args[2].b.size > 0xffffffffu) return TZBSP_SVC_FAILED;
  const int r = tzbsp_listener_app_request(tzbsp_svc_u32(args[0], 0), args[1].b.ptr,
                                           static_cast<uint32_t>(args[1].b.size), args[2].b.ptr,
                                           static_cast<uint32_t>(args[2].b.size));
  return r != 0 ? TZBSP_SVC_FAILED : 0;
}

// 0x33: busy wait.
int32_t busywait_invoke(void*, uint32_t op, tzbsp_app_arg* args, uint32_t counts) {
  op &= kOpMask;
  if (lifetime_op(op)) return 0;
  if (op != 0 || !one_input(args, counts, 4)) return TZBSP_SVC_UNSUPPORTED;
  tzbsp_busywait_us(tzbsp_svc_u32(args[0], 0));
  return 0;
}
// Unlike the templates, this constructor checks the id itself and gives a null object for any
// other. Through kCtors it is reached only from the slot for 0x33.
int32_t busywait_ctor(uint32_t id, const tzbsp_app_obj*, tzbsp_app_obj* out) {
  *out = id == 0x33 ? tzbsp_app_obj{busywait_invoke, nullptr} : tzbsp_app_obj{nullptr, nullptr};
  return id == 0x33 ? 0 : TZBSP_SVC_ARG;
}

// 0x34: the shared page. Offsets are checked against the page before any
// length, and a copy never leaves the page.
int32_t shared_page_invoke(void*, uint32_t op, tzbsp_app_arg* args, uint32_t counts) {
  op &= kOpMask;
  if (lifetime_op(op)) return 0;
  if (op == 0) {
    if (!one_output(args, counts, 8)) return TZBSP_SVC_UNSUPPORTED;
    const uint64_t size = TZBSP_KMOD_PAGE_SIZE;
    memcpy(args[0].b.ptr, &size, 8);
    return 0;
  }
  if (op == 1) {
    if (counts != tzbsp_counts(1, 1, 0, 0) || !tzbsp_svc_buf_is(args[0], 8)) {
      return TZBSP_SVC_UNSUPPORTED;
    }
    const uint64_t offset = tzbsp_svc_u64(args[0], 0), length = args[1].b.size;
    // With the offset below the page size, the subtraction in the clamp below cannot underflow and
    // leaves at least one byte.
    if (offset >= TZBSP_KMOD_PAGE_SIZE) return TZBSP_SVC_ARG;
    if (offset + length < offset) return TZBSP_SVC_ARG3;
    // Reads are shortened to fit: 100 bytes asked for at 16 bytes before the page end give n = 16.
    const uint64_t n =
        length < TZBSP_KMOD_PAGE_SIZE - offset ? length : TZBSP_KMOD_PAGE_SIZE - offset;
    if (n != 0 && args[1].b.ptr == nullptr) return TZBSP_SVC_UNSUPPORTED;
    memcpy(args[1].b.ptr, g_shared_page + offset, static_cast<size_t>(n));
    // Reports the shortened length; without it the caller could not tell which of its bytes were
    // filled.
    args[1].b.size = n;
    return 0;
  }
  if (op == 2) {
    if (counts != tzbsp_counts(2, 0, 0, 0) || !tzbsp_svc_buf_is(args[0], 8)) {
      return TZBSP_SVC_UNSUPPORTED;
    }
    const uint64_t offset = tzbsp_svc_u64(args[0], 0), length = args[1].b.size;
    if (offset >= TZBSP_KMOD_PAGE_SIZE) return TZBSP_SVC_ARG;
    // The sum must be known not to wrap before it is compared with the page size; a wrapped sum
    // would be small and pass the next test.
    if (offset + length < offset) return TZBSP_SVC_ARG3;
    // Writes are not shortened as reads are: 100 bytes at 16 before the page end are refused whole
    // and the page stays as it was.
    if (offset + length > TZBSP_KMOD_PAGE_SIZE) return TZBSP_SVC_ARG2;
    if (length != 0 && args[1].b.ptr == nullptr) return TZBSP_SVC_UNSUPPORTED;
    memcpy(g_shared_page + offset, args[1].b.ptr, static_cast<size_t>(length));
    return 0;
  }
  return TZBSP_SVC_UNSUPPORTED;
}

// 0x38: the register window.
bool reg_offset_ok(uint32_t offset) { return offset < TZBSP_KMOD_REG_LIMIT && offset % 4 == 0; }

int32_t reg_window_invoke(void* ctx, uint32_t op, tzbsp_app_arg* args, uint32_t counts) {
  op &= kOpMask;
  if (lifetime_op(op))
    return tzbsp_svc_counted_op(static_cast<tzbsp_svc_counted*>(ctx), op, nullptr);
  if (op == 0 && one_output(args, counts, 4)) {
    tzbsp_svc_put_u32(args[0], tzbsp_sid_session_id());
    return 0;
  }
  if (op == 1 && one_input(args, counts, 8)) {
    const uint32_t offset = tzbsp_svc_u32(args[0], 0);
    // Offsets must be multiples of four below TZBSP_KMOD_REG_LIMIT: 0, 4 and 8 pass this part of
    // the test, 6 does not. The check has to come before the register access.
    if (!reg_offset_ok(offset)) return TZBSP_SVC_FAILED;
    hwio_write32(TZBSP_KMOD_REG_WINDOW + offset, tzbsp_svc_u32(args[0], 1));
    return 0;
  }
  if (op == 2 && in_out(args, counts, 4, 4)) {
    const uint32_t offset = tzbsp_svc_u32(args[0], 0);
    if (!reg_offset_ok(offset)) {
      // A refused read still fills the output, with a fixed value, so the buffer never keeps stale
      // data that looks like a register.
      tzbsp_svc_put_u32(args[1], TZBSP_KMOD_REG_REFUSED);
      return TZBSP_SVC_FAILED;
    }
    tzbsp_svc_put_u32(args[1], hwio_read32(TZBSP_KMOD_REG_WINDOW + offset));
    return 0;
  }
  return TZBSP_SVC_UNSUPPORTED;
}

// Constructors by id - 0x0B; null slots have no service.
constexpr uint32_t kFirstId = 0x0b, kLastId = 0x38, kSecureElementId = 0xff;
// Position decides the id, and the comments beside the slots do not: there are 0x38 - 0x0b + 1 =
// 46 slots, and adding or dropping a line shifts every later service. Ids that share a
// constructor, such as 0x23 to 0x25, can be told apart by the id passed to it.
const tzbsp_kmod_ctor_fn kCtors[kLastId - kFirstId + 1] = {
    /* 0x0b */ tzbsp_kmod_app_key_ctor,
    /* 0x0c */ tzbsp_kmod_device_id_ctor,
    /* 0x0d */ nullptr,
    /* 0x0e */ stateless_ctor<app_int_invoke>,
    /* 0x0f */ counted_ctor<mem_query_invoke>,
    /* 0x10 */ tzbsp_kmod_spi_bus_ctor,
    /* 0x11 */ stateless_ctor<random_invoke>,
    /* 0x12 */ stateless_ctor<time_invoke>,
    /* 0x13 */ stateless_ctor<cache_invoke>,
    /* 0x14 */ stateless_ctor<timer_invoke>,
    /* 0x15 */ nullptr,
    /* 0x16 */ nullptr,
    /* 0x17 */ stateless_ctor<shared_buf_invoke>,
    /* 0x18 */ nullptr,
    /* 0x19 */ counted_ctor<ac_mode_invoke>,
    /* 0x1a */ nullptr,
    /* 0x1b */ nullptr,
    /* 0x1c */ stateless_ctor<fuse_rows_invoke>,
    /* 0x1d */ nullptr,
    /* 0x1e */ nullptr,
    /* 0x1f */ nullptr,
    /* 0x20 */ tzbsp_kmod_app_call_ctor,
    /* 0x21 */ nullptr,
    /* 0x22 */ nullptr,
    /* 0x23 */ tzbsp_kmod_cipher_ctor,
    /* 0x24 */ tzbsp_kmod_cipher_ctor,
    /* 0x25 */ tzbsp_kmod_cipher_ctor,
    /* 0x26 */ tzbsp_kmod_digest_ctor,
    /* 0x27 */ tzbsp_kmod_digest_ctor,
    /* 0x28 */ tzbsp_kmod_digest_ctor,
    /* 0x29 */ tzbsp_kmod_hmac_ctor,
    /* 0x2a */ tzbsp_kmod_hmac_ctor,
    /* 0x2b */ tzbsp_kmod_i2c_bus_ctor,
    /* 0x2c */ nullptr,
    /* 0x2d */ stateless_ctor<tzbsp_kmod_gpio_invoke>,
    /* 0x2e */ nullptr,
    /* 0x2f */ nullptr,
    /* 0x30 */ stateless_ctor<listener_invoke>,
    /* 0x31 */ tzbsp_kmod_quorvel_ctor,
    /* 0x32 */ nullptr,
    /* 0x33 */ busywait_ctor,
    /* 0x34 */ stateless_ctor<shared_page_invoke>,
    /* 0x35 */ stateless_ctor<tzbsp_kmod_int_mask_invoke>,
    /* 0x36 */ stateless_ctor<tzbsp_kmod_translate_invoke>,
    /* 0x37 */ nullptr,
    /* 0x38 */ counted_ctor<reg_window_invoke>,
};

// The SMC 0x02000603 size table.
struct size_entry {
  uint32_t key;
  uint32_t value;
};
// Keys 12 and 13 have no entry, and a missing key reads as 0, the same answer as the explicit
// entry for key 8.
const size_entry kSizeTable[] = {
    {0, 0x400000},   {1, 0x400000},  {2, 0x400000},  {3, 0x400000}, {4, 0x400000},
    {5, 0x800000},   {6, 0x400000},  {7, 0x400000},  {8, 0},        {9, 0x400000},
    {10, 0x1000000}, {11, 0x800000}, {14, 0x400000},
};

}  // namespace

// A null pointer fails even for size 0. The word readers and tzbsp_svc_put_u32 do no checks of
// their own, so this test has to come before them.
bool tzbsp_svc_buf_is(const tzbsp_app_arg& a, uint64_t size) {
  return a.b.ptr != nullptr && a.b.size == size;
}
// The index counts 32-bit words, so index 2 reads bytes 8 to 11. Copying bytewise allows an
// unaligned buffer; the caller must have checked the size.
uint32_t tzbsp_svc_u32(const tzbsp_app_arg& a, uint32_t index) {
  uint32_t v;
  memcpy(&v, static_cast<const uint8_t*>(a.b.ptr) + 4 * index, 4);
  return v;
}
// The index counts 64-bit values here: index 1 covers bytes 8 to 15, the same bytes as words 2 and
// 3 of tzbsp_svc_u32.
uint64_t tzbsp_svc_u64(const tzbsp_app_arg& a, uint32_t index) {
  uint64_t v;
  memcpy(&v, static_cast<const uint8_t*>(a.b.ptr) + 8 * index, 8);
  return v;
}
void tzbsp_svc_put_u32(tzbsp_app_arg& a, uint32_t value) { memcpy(a.b.ptr, &value, 4); }

extern "C" {

// Any op other than retain is taken as a release, so callers must filter with lifetime_op first.
// After the last release the record is gone and must not be touched.
int32_t tzbsp_svc_counted_op(tzbsp_svc_counted* rec, uint32_t op, void (*destroy)(void* rec)) {
  if (rec == nullptr) return TZBSP_SVC_FAILED;
  if (op == TZBSP_OP_RETAIN) {
    ++rec->refs;
    return 0;
  }
  if (--rec->refs == 0) {
    // Runs before the free because destroy still needs the record's contents; it must not free the
    // record itself.
    if (destroy != nullptr) destroy(rec);
    tzbsp_free(rec);
  }
  return 0;
}

// The object is retained before any old one would be released, so storing
// the same object twice keeps it.
static void holder_keep(tzbsp_svc_holder* rec, const tzbsp_app_obj& obj) {
  if (!tzbsp_app_obj_null(obj)) obj.invoke(obj.ctx, TZBSP_OP_RETAIN, nullptr, 0);
  const tzbsp_app_obj old = rec->caller;
  rec->caller = obj;
  tzbsp_app_obj_release(old);
}

// Storing a null object skips the retain and releases the held one. The pointer received is that
// of the embedded count, so count has to stay the first member of tzbsp_svc_holder for this cast,
// and for the free that follows, to be right.
static void holder_destroy(void* rec) {
  holder_keep(static_cast<tzbsp_svc_holder*>(rec), {nullptr, nullptr});
}

// The holder takes its own reference on the credential, so the caller keeps the one it had. A null
// cred is allowed and gives a holder of nothing.
tzbsp_svc_holder* tzbsp_svc_holder_new(const tzbsp_app_obj* cred) {
  auto* rec = static_cast<tzbsp_svc_holder*>(tzbsp_malloc(sizeof(tzbsp_svc_holder)));
  if (rec == nullptr) return nullptr;
  rec->count.refs = 1;
  // Must precede holder_keep, which releases whatever the field held before; fresh heap memory
  // would otherwise be called as an object.
  rec->caller = {nullptr, nullptr};
  holder_keep(rec, cred != nullptr ? *cred : tzbsp_app_obj{nullptr, nullptr});
  return rec;
}

int32_t tzbsp_svc_holder_op(tzbsp_svc_holder* rec, uint32_t op) {
  // The null test avoids taking a member's address through a null pointer and lets
  // tzbsp_svc_counted_op answer TZBSP_SVC_FAILED.
  return tzbsp_svc_counted_op(rec != nullptr ? &rec->count : nullptr, op, holder_destroy);
}

int32_t tzbsp_kmod_invoke(void*, uint32_t op, tzbsp_app_arg* args, uint32_t counts) {
  op &= kOpMask;
  // Op 1 is accepted and does nothing, like retain and release, since the provider has no context.
  if (lifetime_op(op) || op == 1) return 0;
  if (op != 0) return TZBSP_SVC_UNSUPPORTED;
  // Op 0 opens a service: args[0] is the 4-byte id, args[1] the caller's credential object and
  // args[2] the slot for the new object.
  if (counts != tzbsp_counts(1, 0, 1, 1) || !tzbsp_svc_buf_is(args[0], 4)) {
    return TZBSP_SVC_UNSUPPORTED;
  }
  const uint32_t id = tzbsp_svc_u32(args[0], 0);
  const tzbsp_app_obj cred = args[1].o;
  tzbsp_app_obj* out = &args[2].o;
  *out = {nullptr, nullptr};
  // Id 0xff lies past the table, so it must be handled before the range test, which would refuse
  // it.
  if (id == kSecureElementId) return stateless_ctor<tzbsp_kmod_se_invoke>(id, &cred, out);
  // The bounds come first because the subtraction is unsigned: id 5 would index 0xfffffffa. Id
  // 0x0e gives slot 3. The output is already null when an id is refused.
  if (id < kFirstId || id > kLastId || kCtors[id - kFirstId] == nullptr) return TZBSP_SVC_ARG;
  return kCtors[id - kFirstId](id, &cred, out);
}

int tzbsp_kmod_init(void) {
  // The length passed leaves out the descriptor's terminating zero.
  tzbsp_app_obj module = tzbsp_module_create(TZBSP_KMOD_DESC, sizeof(TZBSP_KMOD_DESC) - 1);
  tzbsp_module* m = tzbsp_module_of(module);
  if (m == nullptr) return 1;
  tzbsp_module_set_provider(m, {tzbsp_kmod_invoke, nullptr});
  // Stored last, so a failed start leaves g_kmod as it was.
  g_kmod = module;
  return 0;
}

tzbsp_app_obj tzbsp_kmod_module(void) { return g_kmod; }

// The results array needs room for three values. An unknown key is not an error: it returns 0 with
// a size of 0. The whole 64-bit key is compared, so 5 gives 0x800000 but 0x100000005 finds
// nothing.
int tzbsp_size_table_smc(uint64_t key, uint64_t* results) {
  if (results == nullptr) {
    tzbsp_log(TZBSP_LOG_ERROR, "(%x)", uint64_t{kEvSizeTableNull});
    return kErrBadBuffer;
  }
  results[0] = 0;
  for (const size_entry& e : kSizeTable) {
    if (e.key == key) results[0] = e.value;
  }
  results[1] = results[2] = 0;
  return 0;
}

// The end is exclusive. A failed lookup, an owner above 24 and an empty or reversed range all
// answer 0, so 0 does not prove that someone else owns the memory.
int tzbsp_mem_range_owned(uint32_t owner, uint64_t start, uint64_t end) {
  if (owner > 24 || end <= start) return 0;
  uint8_t owned = 0;
  if (tzbsp_ac_range_vms_match(start, end - start, tzbsp_vm_bit(owner), true, &owned) != 0) {
    return 0;
  }
  return owned ? 1 : 0;
}

// Hands out the live page, not a copy: writes through this pointer show up in service 0x34 at
// once.
uint8_t* tzbsp_kmod_shared_page(void) { return g_shared_page; }

void tzbsp_kmod_reset(void) {
  g_kmod = {nullptr, nullptr};
  memset(g_shared_page, 0, sizeof(g_shared_page));
  tzbsp_kmod_periph_reset();
}

}  // extern "C"
