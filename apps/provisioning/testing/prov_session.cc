// The test session (prov_session.h).
#include "apps/provisioning/testing/prov_session.h"

#include <string.h>

#include "apps/provisioning/gp_store.h"
#include "apps/provisioning/prov_host.h"
#include "apps/provisioning/vesk_stor.h"
#include "platform/vortal/vortal.h"
#include "secure/apps/app_listener.h"
#include "secure/apps/app_modules.h"

namespace prov_testing {

ProvSession::ProvSession(normal_world::NormalWorld* nw) : nw_(nw) {
  vortal_reset();
  prov_app_reset();
  request_at_ = nw_->Alloc(4096);
  response_at_ = nw_->Alloc(4096);
}

void ProvSession::Reload() {
  prov_app_reset();
  vortal_reset();
  env.Clear();
  app = command = {nullptr, nullptr};
}

ProvSession::~ProvSession() {
  prov_app_reset();
  vortal_reset();
  tzbsp_app_obj_release(module_);
}

int64_t ProvSession::ServeStorageThroughKernel() {
  // A file request carries up to 512000 data bytes after its 272-byte
  // header; a device transfer at most the devices' largest transfer.
  const std::pair<uint32_t, size_t> kListeners[] = {{GP_FILE_LISTENER, GP_FILE_CHUNK + 4096},
                                                    {VESK_STOR_LISTENER, 0x10000}};
  int64_t r = 0;
  for (const auto& [id, size] : kListeners) {
    bool registered = false;
    for (uint32_t i = 0; i < TZBSP_LISTENERS; ++i) registered |= tzbsp_listener_table()[i].id == id;
    if (!registered && r == 0) r = nw_->RegisterListenerBuffer(id, size);
  }
  env.through_kernel = true;
  env.config["vortal_gppo_rpmb_enablement"] = std::vector<uint8_t>(4, 0);
  return r;
}

int32_t ProvSession::InApp(const std::function<int32_t()>& fn) {
  if (!env.through_kernel) return fn();
  int32_t r = -1;
  if (!nw_->RunServing([&] { r = fn(); })) return -1;
  return r;
}

int32_t ProvSession::Open(uint64_t routine) {
  if (module_.invoke == nullptr) {
    static const char kDesc[] = "n=prov";
    module_ = tzbsp_module_create(kDesc, sizeof(kDesc) - 1);
    tzbsp_module* m = tzbsp_module_of(module_);
    if (m != nullptr) tzbsp_attrs_set(tzbsp_module_get_attrs(m), "cid", 3, kCertId, 8);
  }
  if (tzbsp_module_of(module_) != nullptr) {
    vortal_set_credentials({tzbsp_cred_invoke, tzbsp_module_of(module_)});
  }
  vesk_arg args[3] = {};
  args[0].b = {&routine, sizeof(routine)};
  args[1].o = env.Object();
  const int32_t r =
      InApp([&] { return tz_app_opener_invoke(nullptr, 0, args, vesk_counts(1, 0, 1, 1)); });
  app = args[2].o;
  if (r != 0 || app.invoke == nullptr) return r;
  uint32_t id = 0;
  vesk_arg get[3] = {};
  get[0].b = {&id, sizeof(id)};
  if (app.invoke(app.ctx, 0, get, vesk_counts(1, 0, 1, 1)) == 0) command = get[2].o;
  return r;
}

int32_t ProvSession::Open() { return Open(reinterpret_cast<uint64_t>(&vortal_entry)); }

int32_t ProvSession::Send(const std::vector<uint8_t>& request, uint32_t response_len,
                          uint32_t flag) {
  if (request.size() > 4096 || response_len > 4096) return -1;
  response.assign(response_len, 0xcc);
  const uint64_t req = request_at_, rsp = response_at_;
  if (!request.empty()) memcpy(nw_->At(req), request.data(), request.size());
  memset(nw_->At(rsp), 0xcc, 4096);
  prov_request block = {req, request.size(), rsp, response_len, flag};
  vesk_arg args[1] = {};
  args[0].b = {&block, sizeof(block)};
  const int32_t r =
      InApp([&] { return tz_app_dispatch(nullptr, 0, args, vesk_counts(1, 0, 0, 0)); });
  if (response_len != 0) memcpy(response.data(), nw_->At(rsp), response_len);
  return r;
}

int32_t ProvSession::Send(std::initializer_list<uint32_t> words, uint32_t response_len) {
  std::vector<uint8_t> req(2060, 0);
  size_t at = 0;
  for (uint32_t w : words) {
    memcpy(req.data() + at, &w, 4);
    at += 4;
  }
  return Send(req, response_len);
}

uint32_t ProvSession::Word(uint32_t offset) const {
  uint32_t v = 0;
  if (offset + 4 <= response.size()) memcpy(&v, response.data() + offset, 4);
  return v;
}

}  // namespace prov_testing
