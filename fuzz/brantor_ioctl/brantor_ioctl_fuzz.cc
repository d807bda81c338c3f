// The sensor command system call as an app drives it: a series of commands
// whose numbers, buffers and record contents come from the input, against
// the chip model on an opened link. The driver may write only into the
// caller's writable memory and its result word, never into the caller's
// read-only memory or anywhere else, and every command must write a result.
//
// Input: per command a number byte, a placement byte and a length byte,
// then that many record bytes. Placement bits 0-1 put the buffer in the
// writable region (0), the read-only region (1), outside the caller's
// memory (2) or at address 0 (3); bits 2-4 replace the 64-bit words at
// record offsets 0, 8 and 16 with addresses inside the writable region (the
// low 12 bits of the word kept as the offset), so that records point at
// buffers the checks let through. Pulse commands are bounded to a few short
// repeats: their count and wait are the caller's to choose.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "fuzz/common/fuzz_fail.h"
#include "fuzz/common/fuzz_input.h"
#include "platform/soc/bam_model.h"
#include "platform/soc/brantor_model.h"
#include "platform/soc/kwp_model.h"
#include "platform/soc/soc.h"
#include "secure/apps/app_mgr.h"
#include "secure/apps/app_objects.h"
#include "secure/drivers/bam.h"
#include "secure/drivers/brantor.h"
#include "secure/drivers/spi_kwp.h"
#include "secure/drivers/testing/brantor_rig.h"
#include "secure/drivers/tlmm.h"
#include "secure/kernel/devcfg.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/sched.h"
#include "secure/kernel/testing/host_kernel.h"

namespace {

constexpr size_t kRw = 0x4000, kRo = 0x400, kGuard = 0x400;

struct Memory {
  alignas(16) uint8_t rw[kRw];
  alignas(16) uint8_t ro[kRo];
  alignas(16) uint8_t outside[kGuard];
};
Memory g_mem;

uint64_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2048) return 0;
  static uint8_t ddr_regions[96];
  if (tzbsp_host_kernel_reset(ddr_regions) != 0) return 0;
  const std::vector<char>& blob = FuzzDevcfgOnce(BRANTOR_DEVCFG_BLOB);
  memcpy(phys_ptr(TZBSP_DEVCFG_BLOB1_ADDR, blob.size()), blob.data(), blob.size());
  if (!brantor_rig::ResetDrivers()) return 0;
  static brantor_rig::SteppedCounter counter;
  static soc::KwpI2cModel core;
  static soc::BamModel bam;
  static soc::BrantorChipModel chip;
  brantor_rig::AttachChip(&counter, &core, &bam, &chip);
  static tzbsp_app_ctx ctx;
  if (brantor_rig::CallAs(&ctx, g_mem.rw, kRw, g_mem.ro, kRo) == nullptr)
    fuzz_fail("no app thread");
  memset(&g_mem, 0xa5, sizeof(g_mem));

  // The words the driver reads sit at the end of the writable region.
  uint32_t* words = reinterpret_cast<uint32_t*>(g_mem.rw + kRw - 8);
  FuzzReader in = {data, size};
  for (int i = 0; i < 12 && in.n != 0; ++i) {
    const uint8_t command = in.Byte(), place = in.Byte(), length = in.Byte();
    uint8_t record[256] = {};
    for (uint32_t j = 0; j < length; ++j) record[j] = in.Byte();
    for (uint32_t k = 0; k < 3; ++k) {
      if (!(place & (4u << k))) continue;
      uint64_t w;
      memcpy(&w, record + 8 * k, 8);
      w = Addr(g_mem.rw) + (w & 0xfff);
      memcpy(record + 8 * k, &w, 8);
    }
    uint32_t copied = length;
    if (command == 40) {
      record[0] = record[0] & 0x3f;  // wait, us
      memset(record + 1, 0, 3);
      record[4] &= 3;  // repeats
      memset(record + 5, 0, 3);
      copied = 8;  // the whole record, whatever the buffer held before
    }
    uint8_t* buffer = nullptr;
    switch (place & 3) {
      case 0:
        buffer = g_mem.rw;
        break;
      case 1:
        buffer = g_mem.ro;
        break;
      case 2:
        buffer = g_mem.outside;
        break;
      default:
        break;
    }
    if (buffer != nullptr) memcpy(buffer, record, copied);
    uint8_t ro_before[kRo], out_before[kGuard];
    memcpy(ro_before, g_mem.ro, kRo);
    memcpy(out_before, g_mem.outside, kGuard);
    words[0] = command;
    words[1] = 0xdeadbeef;
    Brantor_Driver_Ioctl(Addr(&words[0]), Addr(buffer), Addr(&words[1]));
    if (words[1] == 0xdeadbeef) fuzz_fail("command %u wrote no result", command);
    if (words[1] > 13) fuzz_fail("command %u answered %u", command, words[1]);
    if (memcmp(ro_before, g_mem.ro, kRo) != 0)
      fuzz_fail("command %u wrote read-only memory", command);
    if (memcmp(out_before, g_mem.outside, kGuard) != 0) {
      fuzz_fail("command %u wrote outside the caller's memory", command);
    }
    soc::ClearBusLog();
  }
  tzbsp_cur_app()->app = nullptr;
  BrantorDriverReset();
  tzbsp_spi_reset();
  return 0;
}
