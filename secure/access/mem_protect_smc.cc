// Memory-protection SMC handlers (mem_protect_smc.h).
#include "secure/access/mem_protect_smc.h"

#include "secure/access/ac_assign.h"
#include "secure/access/ac_lock.h"
#include "secure/access/ac_range.h"
#include "secure/access/xpu.h"
#include "secure/access/xpu2_hal.h"
#include "secure/access/xpu_report.h"
#include "secure/crypto/prng.h"
#include "secure/kernel/debug_policy.h"
#include "secure/kernel/log.h"
#include "secure/kernel/phys.h"
#include "secure/monitor/mon_lib.h"

namespace {

constexpr int kBadArgument = -16;
constexpr uint32_t kLockClient = 7;
constexpr uint64_t kPage = 0x1000;
constexpr uint32_t kNoUnit = 136;
// The only unit the normal world may switch off (with debug allowed).
constexpr uint64_t kSwitchableOff[] = {0x4b0000};

uint32_t g_token;
bool g_close_permitted;

void set_results(uint64_t* results, uint64_t word0) {
  if (results == nullptr) return;
  results[0] = word0;
  results[1] = 0;
  results[2] = 0;
}

uint64_t page_up(uint64_t v) { return (v + kPage - 1) & ~(kPage - 1); }

bool secure_vm(uint32_t vm) { return vm == 1 || vm == 20 || vm == 21; }
// VMs 2 and 15 keep partition sets of their own.
bool class1_vm(uint64_t vm) { return vm == 2 || vm == 15; }

// A list longer than 4 GiB cannot pass the buffer checks; its length is
// kept below the assignment's 32-bit lengths all the same.
uint32_t length32(uint64_t len) {
  return len > 0xffffffffu ? 0xffffffffu : static_cast<uint32_t>(len);
}

struct locked_buffer {
  uint64_t start, end;
  bool locked;
};

// Steps 4-7 of the request, over buffers already locked.
int assign_locked(const tzbsp_ac_mem_range* ranges, uint32_t ranges_len, const uint32_t* src,
                  uint32_t src_len, const tzbsp_ac_dst_vm* dst, uint32_t dst_len) {
  const uint32_t n = ranges_len / sizeof(tzbsp_ac_mem_range);
  for (uint32_t i = 0; i < n; ++i) {
    int rc = ACValidateInputParams(ranges[i].start, ranges[i].length);
    if (rc != 0) return rc;
  }
  for (uint32_t i = 0; i < src_len / sizeof(uint32_t); ++i) {
    if (secure_vm(src[i])) return TZBSP_AC_ERR_SECURE_SOURCE;
  }
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t written = 0;
    int rc = tzbsp_ac_secure_state(ranges[i].start, ranges[i].length, &written);
    if (rc != 0) return rc;
    if (written != 0) return TZBSP_AC_ERR_SECURE_PAGES;
  }
  return tzbsp_ac_assign_ranges(ranges, ranges_len, src, src_len, dst, dst_len);
}

}  // namespace

extern "C" {

uint32_t tzbsp_mem_protect_mode(void) { return g_tzbsp_xpu_violation_mode; }
uint32_t tzbsp_mem_protect_token(void) { return g_token; }
void tzbsp_mem_protect_permit_close(bool permitted) { g_close_permitted = permitted; }

void tzbsp_mem_protect_reset(void) {
  g_token = 0;
  g_close_permitted = false;
  g_tzbsp_xpu_violation_mode = 0;
}

int tzbsp_mem_protect_mode_smc(uint64_t mode, uint64_t unused, uint64_t* results) {
  (void)unused;
  if (mode != 2) {
    if (mode > 2 || (mode == 1 && !tzbsp_is_debug_allowed())) return kBadArgument;
    g_tzbsp_xpu_violation_mode = static_cast<uint32_t>(mode);
  }
  set_results(results, g_tzbsp_xpu_violation_mode);
  return 0;
}

int tzbsp_mem_protect_random_smc(uint64_t operation, uint64_t* results) {
  if (results == nullptr) return 10;
  int status = 0;
  if (operation == 1) {
    if (g_token != 0) {
      status = 19;
    } else {
      uint32_t token = 0;
      const bool drawn = tzbsp_prng_getdata(reinterpret_cast<uint8_t*>(&token), 4) == 4;
      if (drawn && token != 0) {
        g_token = token;
      } else {
        status = 19;
      }
    }
  } else if (operation == 0) {
    if (g_token == 0) {
      status = 19;
    } else if (!g_close_permitted) {
      status = 18;
    } else {
      g_token = 0;
    }
  }
  set_results(results, static_cast<uint64_t>(status));
  return status;
}

int tzbsp_assign_mem_smc(uint64_t ranges, uint64_t ranges_len, uint64_t src, uint64_t src_len,
                         uint64_t dst, uint64_t dst_len, uint64_t unused, uint64_t* results) {
  (void)unused;
  int outcome = tzbsp_ac_check_assign_args(ranges, ranges_len, src, src_len, dst, dst_len);
  locked_buffer buffers[3] = {{ranges, ranges + ranges_len, false},
                              {src, src + src_len, false},
                              {dst, dst + dst_len, false}};
  if (outcome == 0) {
    for (const locked_buffer& b : buffers) {
      if (!tzbsp_is_vm4_range(b.start, b.end - b.start)) outcome = TZBSP_AC_ERR_NOT_VM4;
    }
  }
  if (outcome == 0) {
    for (locked_buffer& b : buffers) {
      if (tzbsp_ac_lock_range(b.start, page_up(b.end), kLockClient) != 0) {
        outcome = TZBSP_AC_ERR_LOCK;
        break;
      }
      b.locked = true;
    }
  }
  if (outcome == 0) {
    const void* r = phys_ptr(ranges, ranges_len);
    const void* s = phys_ptr(src, src_len);
    const void* d = phys_ptr(dst, dst_len);
    outcome = r == nullptr || s == nullptr || d == nullptr
                  ? TZBSP_AC_ERR_NOT_VM4
                  : assign_locked(static_cast<const tzbsp_ac_mem_range*>(r), length32(ranges_len),
                                  static_cast<const uint32_t*>(s), length32(src_len),
                                  static_cast<const tzbsp_ac_dst_vm*>(d), length32(dst_len));
  }
  // Every buffer locked above goes back, whatever the outcome.
  for (const locked_buffer& b : buffers) {
    if (b.locked && tzbsp_ac_unlock_range(b.start, page_up(b.end), kLockClient, 1) != 0) {
      outcome = TZBSP_AC_ERR_UNLOCK;
    }
  }
  if (outcome != 0) tzbsp_log(TZBSP_LOG_APP, "tz_assign failed %x", static_cast<int64_t>(outcome));
  set_results(results, static_cast<uint64_t>(outcome));
  return 0;
}

int tzbsp_mem_protect_version_smc(uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e,
                                  uint64_t* results) {
  (void)a, (void)b, (void)c, (void)d, (void)e;
  set_results(results, 19);
  return 19;
}

int tzbsp_mem_protect_range_smc(uint64_t start, uint64_t end, uint64_t vm, uint64_t flags,
                                uint64_t options, uint64_t* results) {
  (void)results;
  if (end <= start || vm == 0 || vm > 23 || !class1_vm(vm)) return kBadArgument;
  if ((options & 1) == 0) return -4;
  const uint32_t unit = tzbsp_xpu_find_for_range(start, end);
  if (unit == kNoUnit || (unit == 55 && vm == 2)) return 0;
  if (tzbsp_xpu2_init_unit(unit) != 0) return kBadArgument;
  tzbsp_hal_args desc = {};
  if (tzbsp_hal_xpu2_describe(unit, &desc) != 0) return kBadArgument;
  const uint64_t grain = desc.addr_low != 0 ? ~((uint64_t{1} << desc.addr_low) - 1) : ~uint64_t{0};
  uint32_t count = 0;
  if (tzbsp_xpu_partition_count(unit, &count) != 0) return kBadArgument;
  uint32_t index = count;
  for (uint32_t i = 0; i < count; ++i) {
    tzbsp_xpu_partition p = {};
    if (tzbsp_xpu_read_partition(unit, i, &p) != 0) continue;
    const bool same = (p.start & grain) == (start & grain) && (p.end & grain) == (end & grain);
    const bool unused = p.start == ~uint64_t{0} && p.end == ~uint64_t{0};
    if (same || unused) {
      index = i;
      break;
    }
  }
  if (index == count) return -1;
  tzbsp_xpu_part_record r = {};
  r.index = static_cast<uint16_t>(index);
  r.flags = 0x0009;
  r.start = start;
  r.end = end;
  if ((flags & 0x2) != 0) {
    r.read_vms = r.write_vms = 0xffffffffu;
    r.flags |= 0x2000 | (vm == 15 ? 0x8000 : 0);
  } else if ((flags & 0x4) != 0) {
    r.read_vms = 0xffffffffu;
    r.flags |= 0x1000 | (vm == 15 ? 0x4000 : 0);
  }
  return tzbsp_xpu_set_partition(unit, &r);
}

int tzbsp_xpu_config_smc(uint64_t base, uint64_t operation, uint64_t* results) {
  (void)results;
  if (g_tzbsp_ac_mode_word != 0) return 0;
  const bool on = (operation & 1) != 0;
  if (!on) {
    bool listed = false;
    for (uint64_t b : kSwitchableOff) listed = listed || b == base;
    if (!listed || !tzbsp_is_debug_allowed()) return kBadArgument;
  }
  const uint32_t unit = tzbsp_xpu_id_by_base(base);
  if (unit == kNoUnit) return kBadArgument;
  if (tzbsp_xpu2_init_unit(unit) != 0) return -1;
  tzbsp_hal_args a = {};
  if (tzbsp_xpu2_call(unit, on ? TZBSP_XPU2_OP_ENABLE : TZBSP_XPU2_OP_DISABLE, &a) != 0) return -1;
  tzbsp_dsb();
  return 0;
}

}  // extern "C"
