// A provisioning_app session for tests and the fuzz target: the app loaded
// afresh over the environment stand-in, opened with the common library's
// stand-in, and commands sent through the command object.
#ifndef APPS_PROVISIONING_TESTING_PROV_SESSION_H_
#define APPS_PROVISIONING_TESTING_PROV_SESSION_H_

#include <stdint.h>

#include <functional>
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

  // Loads the app (its memory at its initial values). Command buffers are
  // placed in the normal world's memory; the app's stored files are the
  // normal world's (its file store, when a test gives it one).
  explicit ProvSession(normal_world::NormalWorld* nw);
  ~ProvSession();
  // A new load of the app, the environment's models cleared.
  void Reload();

  // Serves the app's storage from the normal world through the kernel:
  // registers buffers for the storage listeners (the file store 0x7000 and
  // the storage devices 0x2001) with the kernel unless this normal world
  // did already, sends the app's listener requests through the kernel, and
  // keeps the version table in the file store, which outlives the session
  // (the environment's replay-protected partitions do not). Each open and
  // command then runs on a kernel thread the normal world serves. 0, or
  // the first failed registration's answer.
  int64_t ServeStorageThroughKernel();
  // Runs fn as the app would run it: on such a thread when the storage is
  // served through the kernel, else directly; fn's answer, or -1 when it
  // waited for something the normal world does not serve.
  int32_t InApp(const std::function<int32_t()>& fn);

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
