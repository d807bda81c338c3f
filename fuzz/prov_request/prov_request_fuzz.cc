// provisioning_app's request entry with command buffers from the normal
// world: the command block the kernel hands in, then the command the
// request names, over the environment stand-in. Each input is a fresh load
// of the app on a fresh device.
//
// Input: one byte of settings (bits 0-1 the response length: the command's
// own, one short, 2060, 8; bit 2 the flag word set; bits 3-7 failures of the
// environment), then the request bytes (at most 2060).
//
// Each fresh device holds two key files, so that the key-store commands
// reach their ciphers: key 7, a 16-byte exportable key, and key 8, a
// 512-bit RSA key.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "apps/provisioning/prov_app.h"
#include "apps/provisioning/prov_cmds.h"
#include "apps/provisioning/testing/prov_session.h"
#include "apps/provisioning/vesk_lib.h"
#include "fuzz/common/fuzz_fail.h"
#include "platform/normal_world/host_dir.h"
#include "platform/normal_world/normal_world.h"
#include "platform/normal_world/prov_storage.h"

namespace {

const uint8_t kRsaKeyData[] = {
    0x00, 0x00, 0x00, 0x03, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x40, 0xc1, 0xc9, 0xe0, 0x78, 0x19,
    0x07, 0x08, 0xe8, 0x85, 0x39, 0x15, 0x4b, 0x72, 0x24, 0xaf, 0xcc, 0x0e, 0x62, 0x4b, 0x31, 0x1c,
    0xf1, 0x39, 0x99, 0x9b, 0x0e, 0x25, 0x82, 0x10, 0xfb, 0xe6, 0xf8, 0x08, 0xfb, 0xb9, 0x46, 0x04,
    0x08, 0x8d, 0x47, 0xb0, 0xb3, 0xa2, 0x29, 0x84, 0x9d, 0x58, 0xbd, 0x1e, 0xa7, 0x65, 0x16, 0x8c,
    0x68, 0x3a, 0x05, 0x16, 0x3b, 0x39, 0xe9, 0xe6, 0x8b, 0xb3, 0xe3, 0x00, 0x00, 0x00, 0x40, 0xbc,
    0x34, 0xb5, 0x35, 0xce, 0x90, 0xbf, 0x7d, 0x1b, 0xcd, 0xf9, 0xb9, 0x81, 0x4c, 0xd2, 0x13, 0x6b,
    0x30, 0xd9, 0x78, 0x04, 0x74, 0xdf, 0x0d, 0x28, 0xc3, 0x0f, 0x78, 0x87, 0xc8, 0x2e, 0x62, 0xab,
    0x0a, 0x6f, 0xe2, 0xb8, 0x0e, 0x36, 0xef, 0x74, 0x0e, 0xa0, 0x84, 0xfa, 0x94, 0xbe, 0xf0, 0x70,
    0xc4, 0x44, 0x31, 0x10, 0x92, 0x0c, 0x29, 0x34, 0x68, 0x93, 0x51, 0x06, 0xe2, 0x16, 0xd9, 0x00,
    0x00, 0x00, 0x20, 0xeb, 0x10, 0x10, 0x6a, 0xce, 0x68, 0x17, 0xa5, 0xa9, 0x4d, 0xb5, 0x41, 0x97,
    0x48, 0x5b, 0x15, 0x6a, 0x6e, 0x4e, 0x37, 0x51, 0x5f, 0x7c, 0x84, 0x75, 0x79, 0x41, 0xc6, 0x80,
    0x22, 0x71, 0xe5, 0x00, 0x00, 0x00, 0x20, 0xd3, 0x0c, 0xac, 0x46, 0x3f, 0xae, 0xa5, 0x35, 0x09,
    0x00, 0xab, 0xfa, 0xbd, 0xea, 0xc4, 0x24, 0x97, 0x10, 0x73, 0x5c, 0xa6, 0xc2, 0xb0, 0x6a, 0xed,
    0x39, 0xd8, 0x05, 0x0c, 0x7d, 0x52, 0x27, 0x00, 0x00, 0x00, 0x20, 0x10, 0x99, 0x6d, 0xcf, 0x5d,
    0x0c, 0x14, 0xbf, 0x6a, 0x19, 0x46, 0xb7, 0x7f, 0x0b, 0x69, 0x03, 0x36, 0x24, 0xdb, 0xf9, 0x24,
    0x11, 0xee, 0x25, 0x1c, 0x76, 0x97, 0xa2, 0x80, 0xe1, 0xed, 0xd1, 0x00, 0x00, 0x00, 0x20, 0x4e,
    0x12, 0xbe, 0x18, 0x2e, 0xae, 0xb8, 0xc6, 0xe9, 0xd1, 0xa9, 0xcd, 0x54, 0x3c, 0x68, 0xda, 0xf0,
    0x57, 0x51, 0x95, 0xd0, 0xca, 0xec, 0xe0, 0x61, 0x69, 0xa8, 0x94, 0x15, 0x8e, 0xb6, 0xb9, 0x00,
    0x00, 0x00, 0x20, 0xcc, 0x3a, 0x7b, 0x16, 0xe4, 0x62, 0x06, 0x67, 0xd6, 0xfd, 0x8e, 0xc0, 0x9b,
    0x26, 0xbd, 0xdc, 0x45, 0xa5, 0xab, 0x57, 0xe6, 0xb1, 0x26, 0x9b, 0x41, 0xe6, 0xa9, 0x1a, 0x0c,
    0x66, 0xa9, 0x2a,
};

void put_key(const char* name, const uint8_t* data, uint32_t length) {
  const uint32_t h = vesk_sfs_open(name, VESK_O_RDWR | VESK_O_CREAT | VESK_O_TRUNC);
  if (h == 0) fuzz_fail("the key file %s could not be made", name);
  const uint8_t attributes[4] = {0, 0, 0, 1};
  vesk_sfs_write(h, attributes, 4);
  vesk_sfs_write(h, data, static_cast<int32_t>(length));
  vesk_sfs_close(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static normal_world::NormalWorld* nw = new normal_world::NormalWorld();
  if (size < 1) return 0;
  const uint8_t settings = data[0];
  std::vector<uint8_t> request(data + 1, data + (size - 1 > 2060 ? 2061 : size));
  static prov_testing::ProvSession* session = new prov_testing::ProvSession(nw);
  prov_testing::ProvSession& s = *session;
  s.Reload();
  // A fresh file store each run, so that nothing the previous input stored
  // is left: a copy of the device's first store, in which the first run
  // placed the two key files.
  static std::unique_ptr<normal_world::FileStore> files;
  static std::unique_ptr<normal_world::HostDirectory> first;
  files.reset();
  files = std::make_unique<normal_world::FileStore>(*nw);
  if (first != nullptr) {
    std::filesystem::copy(first->HostPath("/"), files->HostPath("/"),
                          std::filesystem::copy_options::recursive);
  }
  s.env.listener = [](uint32_t id, uint8_t* buffer, size_t length) {
    return nw->ServeListener(id, buffer, length);
  };
  // The version table in the file store too, which the copy carries over.
  s.env.config["vortal_gppo_rpmb_enablement"] = std::vector<uint8_t>(4, 0);
  if (s.Open() != 0) fuzz_fail("the app did not open");
  if (first == nullptr) {
    static const uint8_t kAesKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    put_key("/persist/data/prov/7", kAesKey, sizeof(kAesKey));
    put_key("/persist/data/prov/8", kRsaKeyData, sizeof(kRsaKeyData));
    first = std::make_unique<normal_world::HostDirectory>("prov-request-keys");
    std::filesystem::copy(files->HostPath("/"), first->HostPath("/"),
                          std::filesystem::copy_options::recursive);
  } else {
    const uint32_t h = vesk_sfs_open("/persist/data/prov/8", 0);
    if (h == 0) fuzz_fail("the copied store lost its key files");
    vesk_sfs_close(h);
  }
  s.env.fuse_read_fails = (settings & 0x08) != 0;
  if ((settings & 0x10) != 0) s.env.fuse_write_fails = {0x703b0, 0x701c8, 0x70720};
  s.env.secure_state = (settings & 0x20) != 0 ? 0x2 : 0;
  s.env.random_limit = (settings & 0x40) != 0 ? 3 : ~0u;
  s.env.register_fails = (settings & 0x80) != 0;
  uint32_t id = 0, need_req = 0, need_rsp = 0;
  if (request.size() >= 4) memcpy(&id, request.data(), 4);
  const bool known = prov_cmd_extent(id, &need_req, &need_rsp);
  static const uint32_t kLengths[4] = {0, 0, 2060, 8};
  uint32_t rsp_len = kLengths[settings & 3];
  if ((settings & 3) == 0) rsp_len = need_rsp;
  if ((settings & 3) == 1) rsp_len = need_rsp > 0 ? need_rsp - 1 : 0;
  const uint32_t flag = (settings & 0x04) != 0 ? 5 : 0;
  // Two commands in a row: state left by the first (an open hash, a lock)
  // meets the second.
  for (int pass = 0; pass < 2; ++pass) {
    const int32_t r = s.Send(request, rsp_len, flag);
    if (r < 0 || r > 2) fuzz_fail("dispatch answered %d", r);
    const bool fits =
        request.size() >= 4 && (!known || (request.size() >= need_req && rsp_len >= need_rsp));
    if (flag == 0 && fits && r != 0) fuzz_fail("a well-formed command was refused");
    if (r != 0) {
      for (uint8_t b : s.response) {
        if (b != 0xcc) fuzz_fail("a refused command wrote its response");
      }
    }
  }
  // At most one context a pass (an open hash, or a cipher context of the
  // key store) stays open.
  if (s.env.LiveContexts() > 2) fuzz_fail("%u contexts left open", s.env.LiveContexts());
  prov_app_reset();
  if (s.env.LiveContexts() != 0) fuzz_fail("%u contexts outlived the app", s.env.LiveContexts());
  return 0;
}
