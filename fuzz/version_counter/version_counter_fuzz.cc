// The version counters over stored records from a hostile normal world: the
// counter file the file-system listener (10) hands back, and the listener's
// answers themselves (descriptors, the status record, read and write
// counts). The file service of the harness answers each request over a
// temporary directory; then the input changes the answer before the kernel
// reads it.
//
// Input: one byte of settings (bit 0: the file bytes are a plain table that
// the harness encrypts and MACs as the kernel does, so the parser behind
// the MAC is reached; bit 1: an RPMB device carrying the kernel's key binds
// the table, else the device takes no key and the counters use files
// alone), a 16-bit little-endian length and that many bytes of the counter
// file (the backup gets the same), then edits applied one per answer:
// {u16 offset, u8 length, length bytes} written into the listener buffer.
// Every input runs a get, an increment, a create and a delete of one
// counter, from a fresh boot of the module.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

#include "fuzz/common/fuzz_fail.h"
#include "platform/normal_world/kernel_files.h"
#include "platform/normal_world/normal_world.h"
#include "platform/normal_world/rpmb_device.h"
#include "platform/soc/ce_model.h"
#include "platform/soc/soc.h"
#include "secure/apps/app_listener.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/platform.h"
#include "secure/security/kernel_fs.h"
#include "secure/security/rpmb.h"
#include "secure/security/version_counter.h"

namespace {

constexpr char kFile[] = "/data/tz/tz_counter";
constexpr char kBackup[] = "/data/tz/tz_counter.bak";
const uint8_t kOwner[8] = {0x5a, 1, 2, 3, 4, 5, 6, 7};

struct Edits {
  const uint8_t* at;
  const uint8_t* end;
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
normal_world::KernelFiles* g_files;
std::unique_ptr<normal_world::RpmbDevice> g_dev;
Edits g_edits;

void Boot() {
  g_nw = new normal_world::NormalWorld();
  uint8_t hw[32];
  for (int i = 0; i < 32; ++i) hw[i] = static_cast<uint8_t>(i * 3 + 11);
  soc::CryptoEngine().SetHardwareKey(0, hw);
  soc::CryptoEngine().SetHardwareKey(1, hw);
  g_files = new normal_world::KernelFiles(*g_nw);
  g_files->MakeDirectories("/data/tz");
  g_files->tamper = [](uint32_t, uint8_t* b, size_t n) { g_edits.Apply(b, n); };
  if (g_nw->RegisterListenerBuffer(TZBSP_FS_LISTENER_ID, 0x6000) != 0 ||
      g_nw->RegisterListenerBuffer(TZBSP_RPMB_LISTENER_ID, 0x4000) != 0) {
    fuzz_fail("a listener did not register");
  }
  g_nw->RegisterListener(TZBSP_RPMB_LISTENER_ID,
                         [](uint8_t* b, size_t n) { return g_dev->Serve(b, n); });
}

uint64_t HeapUsed() { return tzbsp_heap_pool() != nullptr ? tzbsp_heap_pool()->used : 0; }

// A plain table made into a counter file as the kernel writes one (the
// module's keys derived first); the bytes unchanged when they cannot be.
std::vector<uint8_t> Sealed(std::vector<uint8_t> plain) {
  std::vector<uint8_t> file(plain);
  file.resize(plain.size() + TZBSP_VC_TRAILER);
  const uint32_t n = static_cast<uint32_t>(file.size());
  if (tzbsp_version_counter_derive_keys() != 0 || tzbsp_version_counter_crypt(file.data(), n, 0) ||
      tzbsp_version_counter_mac(file.data(), n, 0)) {
    return plain;
  }
  return file;
}

void CheckTable() {
  uint32_t length = 0;
  const uint8_t* t = tzbsp_version_counter_table(&length);
  if (t == nullptr) return;
  uint32_t count;
  memcpy(&count, t + 4, 4);
  if (length < TZBSP_VC_HEADER + TZBSP_VC_TRAILER ||
      uint64_t{count} * TZBSP_VC_ENTRY + TZBSP_VC_HEADER + TZBSP_VC_TRAILER != length) {
    fuzz_fail("a table of %u bytes with %u entries was kept", length, count);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 0x8000) return 0;
  if (g_nw == nullptr) Boot();
  const uint8_t settings = data[0];
  size_t n = static_cast<size_t>(data[1] | data[2] << 8);
  if (n > size - 3) n = size - 3;
  std::vector<uint8_t> file(data + 3, data + 3 + n);
  g_edits = {data + 3 + n, data + size};

  tzbsp_rpmb_reset();
  g_dev.reset(new normal_world::RpmbDevice({}));
  const uint64_t heap_before = HeapUsed();
  if (settings & 2) {
    uint8_t key[32];
    if (tzbsp_rpmb_get_key(key) == 0) g_dev->ProgramKey(key);
  }
  if (settings & 1) file = Sealed(file);
  g_files->Write(kFile, file);
  g_files->Write(kBackup, file);

  const uint8_t id[32] = {7, 7, 7};
  if (tzbsp_version_counter_set_dir("/data/", 7) != 0) fuzz_fail("the directory was refused");
  const bool returned = g_nw->RunServing(
      [&] {
        uint64_t value = 0;
        tzbsp_version_counter_get(id, &value);
        CheckTable();
        tzbsp_version_counter_increment(id);
        tzbsp_version_counter_create(id, 5);
        CheckTable();
        tzbsp_version_counter_delete(id);
        CheckTable();
        tzbsp_version_counter_get_rpmb(&value);
      },
      kOwner);
  if (!returned) fuzz_fail("a counter call still waits after the listener answered");
  for (uint32_t i = 0; i < TZBSP_LISTENERS; ++i) {
    const tzbsp_listener& l = tzbsp_listener_table()[i];
    if (l.id != TZBSP_LISTENER_FREE && l.state != TZBSP_LISTENER_IDLE) {
      fuzz_fail("listener %lx left in state %u", l.id, l.state);
    }
  }
  tzbsp_version_counter_release();
  tzbsp_rpmb_reset();
  if (HeapUsed() != heap_before) fuzz_fail("heap %lu -> %lu", heap_before, HeapUsed());
  // The chip models' records of what they were asked would grow from input to
  // input.
  soc::ClearRecords();
  return 0;
}
