// A provisioning_app session for tests and the fuzz target: the app loaded
// afresh over the environment stand-in, opened with the common library's
// stand-in, and commands sent through the command object.
#ifndef APPS_PROVISIONING_TESTING_PROV_SESSION_H_
#define APPS_PROVISIONING_TESTING_PROV_SESSION_H_

#include <stdint.h>

#include <vector>

#include "apps/provisioning/prov_app.h"
#include "apps/provisioning/testing/prov_env.h"
#include "platform/normal_world/normal_world.h"
#include "secure/apps/app_object.h"

namespace prov_testing {

class ProvSession {
 public:
  // The certificate id the app is given: the key derivations of the common
  // library run under the app key derived from it.
  static constexpr uint8_t kCertId[8] = {0x70, 0x72, 0x6f, 0x76, 0x00, 0x00, 0x00, 0x01};

  // Loads the app (its memory at its initial values); the persistent
  // objects are kept unless `wipe` is set. Command buffers are placed in
  // the normal world's memory.
  explicit ProvSession(normal_world::NormalWorld* nw, bool wipe = true);
  ~ProvSession();
  // A new load of the app on a fresh device, the environment's models
  // cleared (what the constructor with `wipe` gives).
  void Reload();

  // Opens the app with the library's routine; the opener's result.
  int32_t Open(uint64_t routine);
  int32_t Open();  // with the common library stand-in

  // Sends one command: the dispatch result; the response is kept.
  int32_t Send(const std::vector<uint8_t>& request, uint32_t response_len = 2060,
               uint32_t flag = 0);
  int32_t Send(std::initializer_list<uint32_t> words, uint32_t response_len = 2060);
  uint32_t Word(uint32_t offset) const;

  ProvEnv env;
  vesk_obj app = {nullptr, nullptr};
  vesk_obj command = {nullptr, nullptr};
  std::vector<uint8_t> response;

 private:
  normal_world::NormalWorld* nw_;
  tzbsp_app_obj module_ = {nullptr, nullptr};  // the app's module, for its credentials
  uint64_t request_at_ = 0, response_at_ = 0;  // 4096 bytes each
};

}  // namespace prov_testing

#endif  // APPS_PROVISIONING_TESTING_PROV_SESSION_H_
