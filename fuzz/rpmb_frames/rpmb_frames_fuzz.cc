// The RPMB service over answers from a hostile normal world. The RPMB
// device of the harness answers each listener request as a device would;
// then the input changes the answer before the kernel reads it.
//
// Input: one byte choosing the operation (counter read, frame read or
// write of 1-16 frames, device query, open with the listed partitions,
// configuration read or write, a partition round trip), one byte of
// device settings (bit 0 UFS, bits 1-2 the reliable-write count, bit 3
// no version-2 answer), then edits applied one per answer: {u16 offset,
// u8 length, length bytes} written into the listener buffer.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "fuzz/common/fuzz_fail.h"
#include "platform/normal_world/normal_world.h"
#include "platform/normal_world/rpmb_device.h"
#include "platform/soc/ce_model.h"
#include "platform/soc/soc.h"
#include "secure/apps/app_listener.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/platform.h"
#include "secure/security/rpmb.h"

namespace {

constexpr uint32_t kBufferSize = 0x2000;

struct Edits {
  const uint8_t* at;
  const uint8_t* end;
  // Applies the next edit, if any, to an answer.
  void Apply(uint8_t* buffer, size_t length) {
    if (end - at < 3) return;
    const size_t offset = static_cast<size_t>(at[0] | at[1] << 8);
    size_t n = at[2];
    at += 3;
    if (static_cast<size_t>(end - at) < n) n = static_cast<size_t>(end - at);
    if (offset < length) memcpy(buffer + offset, at, n < length - offset ? n : length - offset);
    at += n;
  }
};

normal_world::NormalWorld* g_nw;
normal_world::RpmbDevice* g_dev;
Edits g_edits;
uint64_t g_buffer;

void Boot() {
  g_nw = new normal_world::NormalWorld();
  uint8_t hw[32];
  for (int i = 0; i < 32; ++i) hw[i] = static_cast<uint8_t>(i * 5 + 1);
  soc::CryptoEngine().SetHardwareKey(0, hw);
  soc::CryptoEngine().SetHardwareKey(1, hw);
  g_tzbsp_ddr_ranges[0][0] = {0x80000000, 0x3ff00000, 0, {}};
  g_buffer = (g_nw->Alloc(kBufferSize + 0x1000) + 0xfff) & ~uint64_t{0xfff};
  if (g_nw->Smc(0x32000201, {TZBSP_RPMB_LISTENER_ID, g_buffer, kBufferSize}).value != 0) {
    fuzz_fail("the RPMB listener did not register");
  }
  g_nw->RegisterListener(TZBSP_RPMB_LISTENER_ID, [](uint8_t* b, size_t n) {
    const int64_t r = g_dev->Serve(b, n);
    g_edits.Apply(b, n);
    return r;
  });
}

int Run(uint8_t op, uint8_t count) {
  std::vector<uint8_t> data(16 * 256, 0x3c), out(16 * 256);
  const uint32_t frames = 1 + count % 16;
  uint64_t device = 0, partition = 0;
  tzbsp_rpmb_config_record rec = {};
  rec.bytes[1] = count % 6;
  rec.bytes[4] = 1 + count % 3;
  switch (op % 8) {
    case 0:
      return tzbsp_rpmb_read_counter();
    case 1:
      tzbsp_rpmb_read_counter();
      return tzbsp_rpmb_read_frames(count, frames, out.data());
    case 2:
      tzbsp_rpmb_read_counter();
      return tzbsp_rpmb_write_frames(count, frames, data.data(), count & 1);
    case 3: {
      uint32_t total = 0;
      const int r = tzbsp_rpmb_query_device(&total, 2);
      if (r == 0 && (total < 256 || total > 32768)) fuzz_fail("a total of %u sectors", total);
      return r;
    }
    case 4:
      return tzbsp_rpmb_open_device(3, 0, &device);
    case 5:
      tzbsp_rpmb_read_counter();
      return tzbsp_rpmb_config_read(&rec);
    case 6:
      tzbsp_rpmb_read_counter();
      return tzbsp_rpmb_config_write(&rec);
    default: {
      int r = tzbsp_rpmb_open_device(3, 0, &device);
      if (r == 0) r = tzbsp_rpmb_add_partition(&device, 5, 4, TZBSP_RPMB_CALLER_KERNEL);
      if (r == 0 || r == -19) {
        r = tzbsp_rpmb_open_partition(&device, 5, &partition, TZBSP_RPMB_CALLER_KERNEL);
      }
      if (r == 0) r = tzbsp_rpmb_partition_write(&partition, 1, 2, data.data(), 1);
      if (r == 0) r = tzbsp_rpmb_partition_read(&partition, 1, 2, out.data(), 1);
      return r;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  if (g_nw == nullptr) Boot();
  const uint8_t op = data[0], settings = data[1];
  normal_world::RpmbDevice::Config config;
  config.type =
      (settings & 1) ? normal_world::RpmbDevice::Type::kUfs : normal_world::RpmbDevice::Type::kEmmc;
  config.rel_write = 1u << ((settings >> 1) & 3);
  config.speaks_v2 = (settings & 8) == 0;
  normal_world::RpmbDevice device(config);
  device.listed = {{"keymaster", 7, 16}, {"dpc", 9, 4}};
  tzbsp_rpmb_reset();
  uint8_t key[32];
  if (tzbsp_rpmb_get_key(key) != 0) fuzz_fail("no RPMB key");
  device.ProgramKey(key);
  g_dev = &device;
  g_edits = {data + 2, data + size};
  const uint64_t heap_before = tzbsp_heap_pool() != nullptr ? tzbsp_heap_pool()->used : 0;
  int result = 0;
  if (!g_nw->RunServing([&] { result = Run(op, settings >> 4); })) {
    fuzz_fail("the service still waits after the last answer");
  }
  (void)result;  // any listener status may come back as the result
  const uint64_t heap_after = tzbsp_heap_pool() != nullptr ? tzbsp_heap_pool()->used : 0;
  if (heap_after != heap_before) fuzz_fail("heap %lu -> %lu", heap_before, heap_after);
  // Every path out of an exchange gives the listener back.
  for (uint32_t i = 0; i < TZBSP_LISTENERS; ++i) {
    const tzbsp_listener& l = tzbsp_listener_table()[i];
    if (l.id == TZBSP_RPMB_LISTENER_ID && l.state != TZBSP_LISTENER_IDLE) {
      fuzz_fail("the RPMB listener is left in state %u", l.state);
    }
  }
  g_dev = nullptr;
  // The chip models' records of what they were asked would grow from input to
  // input.
  soc::ClearRecords();
  return 0;
}
