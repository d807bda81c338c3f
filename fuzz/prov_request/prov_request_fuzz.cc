// provisioning_app's request entry with command buffers from the normal
// world: the command block the kernel hands in, then the command the
// request names, over the environment stand-in. Each input is a fresh load
// of the app on a fresh device.
//
// Input: one byte of settings (bits 0-1 the response length: the command's
// own, one short, 2060, 8; bit 2 the flag word set; bits 3-7 failures of the
// environment), then the request bytes (at most 2060).
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "apps/provisioning/prov_app.h"
#include "apps/provisioning/prov_cmds.h"
#include "apps/provisioning/testing/prov_session.h"
#include "fuzz/common/fuzz_fail.h"
#include "platform/normal_world/normal_world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static normal_world::NormalWorld* nw = new normal_world::NormalWorld();
  if (size < 1) return 0;
  const uint8_t settings = data[0];
  std::vector<uint8_t> request(data + 1, data + (size - 1 > 2060 ? 2061 : size));
  static prov_testing::ProvSession* session = new prov_testing::ProvSession(nw);
  prov_testing::ProvSession& s = *session;
  s.Reload();
  if (s.Open() != 0) fuzz_fail("the app did not open");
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
  if (s.env.LiveContexts() > 1) fuzz_fail("%u contexts left open", s.env.LiveContexts());
  prov_app_reset();
  if (s.env.LiveContexts() != 0) fuzz_fail("%u contexts outlived the app", s.env.LiveContexts());
  return 0;
}
